/*
 * Runs the backup and restore commands: parse checks the arguments and gathers them into a Parsed,
 * the data layer copies or rebuilds the register, and the counts in its result become the messages
 * printed. Faults in the arguments are shown with the command's usage; a DbError is printed alone
 * and gives exit code 1. Notes about missing pictures, absent passwords or a needed upgrade do not
 * change the exit code, which stays 0.
 */
#include "Backup.h"

#include "Terminal.h"
#include "data/Backup.h"
#include "data/Upkeep.h"

#include <QDir>

namespace nortap::admin {

using data::ConnectionInfo;
using data::DbError;

namespace {

// The help differs by command because the folder is read from in a backup and written to in a
// restore.
OptionSpec picturesOption(const QString &help) {
    return {QStringLiteral("pictures"), QStringLiteral("ПАПКА"), help,
            QStringLiteral("После --pictures нужна папка рисунков.")};
}

} // namespace

// Stands outside the unnamed namespaces because the header declares it extern for use elsewhere.
const CommandSyntax BackupSyntax = {
    "backup КОПИЯ [--database ФАЙЛ|АДРЕС] [--pictures ПАПКА]",
    QList<OptionSpec>{databaseOption(), picturesOption(QStringLiteral(
                                            "папка рисунков базы (иначе та, что задана в ее настройке)"))} +
        helpOptions()};
const CommandSyntax RestoreSyntax = {
    "restore КОПИЯ --database ФАЙЛ|АДРЕС [--pictures ПАПКА]",
    QList<OptionSpec>{databaseOption(), picturesOption(QStringLiteral(
                                            "куда записать рисунки копии (иначе папка Кроки рядом с "
                                            "файлом новой базы, для базы на сервере — в текущей папке)"))} +
        helpOptions()};

namespace {

// Names shown in full up to a few, then counted.
QString someOf(const QStringList &names) {
    // Seven names give the first five and then "…"; five or fewer are shown whole. The caller
    // prints the total itself.
    QStringList shown = names.mid(0, 5);
    if (names.size() > 5) shown << QStringLiteral("…");
    return shown.join(QStringLiteral(", "));
}

// The one place named (DEST or SRC) and the database's option; a reason when they are not right.
struct Parsed {
    // The other fields are filled only when `error` is empty. The database stays a list, which
    // fromArguments takes as it is and which shows whether the option was given at all.
    QString place;
    QStringList database; // {"--database", value}, or empty
    QString pictures;
    QString error;
};

// The first fault found is the one reported. `missing` is the command's own text for an absent
// place, since the place is a destination in one command and a source in the other.
Parsed parse(const CommandSyntax &syntax, const QStringList &args, const QString &missing) {
    Parsed p;
    CommandLine line(syntax.options);
    if (!line.parse(args)) {
        p.error = line.error();
        return p;
    }
    if (line.isSet(QStringLiteral("database")) && line.value(QStringLiteral("database")).isEmpty()) {
        p.error = QStringLiteral("Пустое значение --database: нужен путь или адрес базы данных.");
        return p;
    }
    const QStringList rest = line.positional();
    if (rest.size() > 1) {
        p.error = QStringLiteral("Лишний параметр: %1").arg(rest[1]);
        return p;
    }
    // An empty string given as the argument counts as no place at all.
    if (rest.isEmpty() || rest[0].isEmpty()) {
        p.error = missing;
        return p;
    }
    // An absent --pictures also leaves an empty string, which asks the data layer for its default
    // folder. An explicit empty value would look the same further on, so it is refused here.
    if (line.isSet(QStringLiteral("pictures")) && line.value(QStringLiteral("pictures")).isEmpty()) {
        p.error = QStringLiteral("Пустое значение --pictures: нужна папка рисунков.");
        return p;
    }
    p.place = rest[0];
    p.database = line.given(QStringLiteral("database"));
    p.pictures = line.value(QStringLiteral("pictures"));
    return p;
}

} // namespace

int runBackup(const QStringList &args) {
    const Parsed p = parse(BackupSyntax, args, QStringLiteral("Не задано, куда записать копию (КОПИЯ)."));
    if (!p.error.isEmpty()) return usage(p.error, BackupSyntax.line);
    try {
        const ConnectionInfo conn = ConnectionInfo::fromArguments(p.database);
        const data::BackupResult r = data::backupRegister(conn, p.place, p.pictures);
        // The size is rounded up to whole kilobytes: 1 byte shows as 1, 1024 as 1 and 1025 as 2.
        say(stdout,
            QStringLiteral("Копия базы данных %1 записана в %2: точек %3, %4 КБ.")
                .arg(conn.displayName(), QDir::toNativeSeparators(QFileInfo(p.place).absoluteFilePath()))
                .arg(r.points)
                .arg((r.bytes + 1023) / 1024));
        // Whether the passwords went into the copy comes from the result; if they did not, the
        // user is told now that they must be set again after a restore.
        if (conn.engine == data::Engine::PostgreSQL && r.accounts > 0)
            say(stdout, r.passwords
                            ? QStringLiteral("Учетных записей пользователей: %1, с паролями.").arg(r.accounts)
                            : QStringLiteral("Учетных записей пользователей: %1; их пароли в копию не вошли "
                                             "(их читает только суперпользователь сервера): после "
                                             "восстановления пароли задаются заново.")
                                  .arg(r.accounts));
        // absolutePath() drops the last component, so the added letter stands in for a file name:
        // "/data/pics/" becomes "/data/pics/x" and is shown as "/data/pics". Without it, the
        // result would depend on how a path ending in a slash is split.
        const QString folder =
            QDir::toNativeSeparators(QFileInfo(r.picturesFolder + QLatin1Char('x')).absolutePath());
        if (r.pictures > 0)
            say(stdout, QStringLiteral("Рисунков из папки %1: %2, %3 КБ.")
                            .arg(folder)
                            .arg(r.pictures)
                            .arg((r.pictureBytes + 1023) / 1024));
        // Pictures that the register names but the folder lacks do not fail the backup; they are
        // counted and the first few are listed.
        if (!r.missingPictures.isEmpty())
            say(stdout,
                QStringLiteral("Рисунков, названных в базе, нет в папке %1, в копию они не вошли: %2 (%3).")
                    .arg(folder)
                    .arg(r.missingPictures.size())
                    .arg(someOf(r.missingPictures)));
    } catch (const DbError &e) {
        say(stderr, e.text());
        return 1;
    }
    return 0;
}

// Works like runBackup, except that --database is mandatory and the place named is the source.
int runRestore(const QStringList &args) {
    const Parsed p = parse(RestoreSyntax, args,
                           QStringLiteral("Не задана копия, из которой восстановить базу данных (КОПИЯ)."));
    if (!p.error.isEmpty()) return usage(p.error, RestoreSyntax.line);
    // Never the default register: the new one is named on purpose.
    if (p.database.isEmpty())
        return usage(QStringLiteral("Не задана новая база данных (--database ФАЙЛ|АДРЕС)."),
                     RestoreSyntax.line);
    try {
        const ConnectionInfo conn = ConnectionInfo::fromArguments(p.database);
        const data::RestoreResult r = data::restoreRegister(p.place, conn, p.pictures);
        say(stdout,
            QStringLiteral("База данных %1 восстановлена из %2 и проверена: точек %3.")
                .arg(conn.displayName(), QDir::toNativeSeparators(QFileInfo(p.place).absoluteFilePath()))
                .arg(r.points));
        // With 10 pictures of which 7 were written, the note says that 3 were already there; when
        // all were written it is empty. The last three strings are filled in by one arg() call, so
        // a percent sign in the folder name is not taken for a place to fill.
        if (r.pictures > 0)
            say(stdout,
                QStringLiteral("Рисунков: %1 в папке %2%3; в настройке базы: %4")
                    .arg(r.pictures)
                    .arg(
                        QDir::toNativeSeparators(r.picturesFolder),
                        r.picturesWritten < r.pictures
                            ? QStringLiteral(" (из них там уже были: %1)").arg(r.pictures - r.picturesWritten)
                            : QString(),
                        r.picturesSetting));
        // The restore has succeeded even so; the message gives the command that upgrades the new
        // register.
        if (r.upgradeNeeded)
            say(stdout, QStringLiteral("Копия сделана прежней версией программы: %1")
                            .arg(data::upgradeCommand(conn)));
        // Users are shown by code because no Database is open here to look up their names.
        if (!r.withoutPassword.isEmpty()) {
            QStringList codes;
            for (qint64 c : r.withoutPassword)
                codes << QString::number(c);
            say(stdout,
                QStringLiteral("Без пароля (задайте его: nortap-admin password): пользователи с кодами %1.")
                    .arg(codes.join(QStringLiteral(", "))));
        }
    } catch (const DbError &e) {
        say(stderr, e.text());
        return 1;
    }
    return 0;
}

} // namespace nortap::admin
