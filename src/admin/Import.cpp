/*
 * Carries an old Access file over into a register and reports what was moved. The arguments, the
 * connection and the group are checked first, then importAccess does the work and calls back with
 * its progress. For an SQLite target the file's access is set afterwards, and the report is
 * printed last. Progress and errors go to stderr and the report to stdout, so the report can be
 * redirected by itself.
 */
#include "Import.h"
#include "Terminal.h"

#include "data/Error.h"
#include "data/FileAccess.h"
#include "data/import/Importer.h"

#include <QDir>
#include <QFileInfo>
#include <cstdio>
#include <unistd.h>

namespace nortap::admin {

using data::ConnectionInfo;
using data::DbError;
using namespace data::import;

const char *const ImportUsage = "import OLD.mdb [--database PATH|URL] [--codepage N] [--group GROUP]";

namespace {

int usage(const QString &why) {
    return admin::usage(why, ImportUsage);
}

// Text at or over the width is returned whole, never cut, which also keeps the count of added
// spaces from going negative.
QString pad(const QString &s, int width) {
    return s.size() >= width ? s : s + QString(width - s.size(), QLatin1Char(' '));
}
QString num(qint64 n, int width) {
    return QString::number(n).rightJustified(width);
}

void printReport(const ImportReport &r) {
    // The name column is at least 10 wide and grows to the longest table name, with skipped tables
    // counted under their source names.
    int width = 10;
    for (const TableReport &t : r.tables)
        width = std::max(width, int((t.target.isEmpty() ? t.source : t.target).size()));
    // Both number headings are padded by hand to 10 characters, matching the width given to num
    // below; change them together.
    say(stdout, QStringLiteral("  %1 %2 %3")
                    .arg(pad(QStringLiteral("Таблица"), width), QStringLiteral(" прочитано"),
                         QStringLiteral("  записано")));
    int copied = 0;
    for (const TableReport &t : r.tables) {
        // An empty target marks a source table that has no place in the register. It is left out
        // of the table and of the count, and is named in the notes below.
        if (t.target.isEmpty()) continue;
        ++copied;
        say(stdout,
            QStringLiteral("  %1 %2 %3").arg(pad(t.target, width), num(t.read, 10), num(t.written, 10)));
    }
    // A second pass keeps the notes on skipped and defaulted columns from breaking up the table of
    // counts.
    for (const TableReport &t : r.tables) {
        if (t.target.isEmpty())
            say(stdout, QStringLiteral("Пропущена таблица «%1», которой нет в реестре (%2 строк).")
                            .arg(t.source)
                            .arg(t.read));
        if (!t.skippedColumns.isEmpty())
            say(stdout, QStringLiteral("Пропущены столбцы «%1», которых нет в реестре: %2.")
                            .arg(t.source, t.skippedColumns.join(QStringLiteral(", "))));
        if (!t.defaultColumns.isEmpty())
            say(stdout, QStringLiteral("Нет в файле, заполнены значениями по умолчанию: %1: %2.")
                            .arg(t.target, t.defaultColumns.join(QStringLiteral(", "))));
    }
    if (!r.missingTables.isEmpty())
        say(stdout, QStringLiteral("Нет в файле, оставлены пустыми: %1.")
                        .arg(r.missingTables.join(QStringLiteral(", "))));
    if (!r.addedRows.isEmpty())
        say(stdout,
            QStringLiteral("Добавлены обязательные записи: %1.").arg(r.addedRows.join(QStringLiteral("; "))));
    if (r.passwordsHashed > 0)
        say(stdout, QStringLiteral("Открытых паролей заменено хэш-записями: %1.").arg(r.passwordsHashed));
    if (!r.danglingReferences.isEmpty())
        say(stdout, QStringLiteral("Ссылки на несуществующие записи перенесены как были: %1.")
                        .arg(r.danglingReferences.join(QStringLiteral("; "))));
    say(stdout, QStringLiteral("Перенесено строк: %1 из %2, таблиц: %3, в %4.")
                    .arg(r.rowsWritten())
                    .arg(r.rowsRead())
                    .arg(copied)
                    .arg(r.target));
}

} // namespace

int runImport(const QStringList &args) {
    QString source, group;
    bool haveSource = false;
    // Zero means that no code page was given; one from the command line must lie between 1 and
    // 65535.
    int codePage = 0;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        if (a == QLatin1String("--database") || a.startsWith(QLatin1String("--database="))) {
            // The index moves only for the separate form, because the joined form carries its
            // value in the same argument. The reference still names the option afterwards, so the
            // next test can tell the forms apart. 11 is the length of "--database=".
            if (a == QLatin1String("--database") && ++i >= args.size())
                return usage(QStringLiteral("После --database нужен путь или адрес базы данных."));
            if ((a == QLatin1String("--database") ? args[i] : a.mid(11)).isEmpty())
                return usage(QStringLiteral("Пустое значение --database: нужен путь или адрес базы данных."));
        } else if (a == QLatin1String("--codepage") || a.startsWith(QLatin1String("--codepage="))) {
            QString v;
            if (a == QLatin1String("--codepage")) {
                if (++i >= args.size())
                    return usage(QStringLiteral("После --codepage нужен номер кодовой страницы."));
                v = args[i];
            } else {
                v = a.mid(11);
            }
            bool ok = false;
            codePage = v.toInt(&ok);
            if (!ok || codePage <= 0 || codePage > 65535)
                return usage(QStringLiteral("После --codepage нужен номер кодовой страницы, например 1251."));
        } else if (a == QLatin1String("--group")) {
            if (++i >= args.size() || args[i].isEmpty())
                return usage(QStringLiteral("После --group нужно имя группы."));
            group = args[i];
        } else if (a.startsWith(QLatin1String("--group="))) {
            group = a.mid(8);
            if (group.isEmpty()) return usage(QStringLiteral("После --group нужно имя группы."));
        } else if (a.startsWith(QLatin1String("--"))) {
            // This test comes before the one for the source file, so a file name starting with two
            // dashes is taken for an option. Written as "./--old.mdb" it gets through.
            return usage(QStringLiteral("Неизвестный параметр: %1").arg(a));
        } else if (!haveSource) {
            if (a.isEmpty()) return usage(QStringLiteral("Пустое имя файла Access."));
            source = a;
            haveSource = true;
        } else {
            return usage(QStringLiteral("Лишний параметр: %1").arg(a));
        }
    }
    if (source.isEmpty()) return usage(QStringLiteral("Не задан файл Access, из которого переносить."));

    ConnectionInfo conn;
    try {
        conn = ConnectionInfo::fromArguments(args);
    } catch (const DbError &e) {
        say(stderr, e.text());
        return 1;
    }
    if (!group.isEmpty() && conn.engine != data::Engine::SQLite)
        return usage(QStringLiteral("--group относится только к файлу SQLite."));
    // Checked before the import, so that a bad group name does not surface only after a long
    // transfer.
    try {
        data::checkGroup(group);
    } catch (const DbError &e) {
        say(stderr, e.text());
        return 1;
    }

    ImportOptions o;
    o.codePage = codePage;
    const bool tty = isatty(STDERR_FILENO);
    // The last table reported. Without a terminal it limits the output to one line when the table
    // changes; with one, a non-empty value tells the code after the import that a progress line is
    // on the screen.
    QString shown;
    o.progress = [&](const QString &table, qint64 done, qint64 total) {
        if (tty) {
            // Without a positive total only the running count is shown.
            const QString line = total > 0 ? QStringLiteral("%1: %2 из %3").arg(table).arg(done).arg(total)
                                           : QStringLiteral("%1: %2").arg(table).arg(done);
            // The carriage return goes back to the start of the line and the escape sequence
            // erases to its end, so a shorter text leaves no remains of a longer one.
            std::fprintf(stderr, "\r%s\033[K", line.toLocal8Bit().constData());
        } else if (table != shown) {
            say(stderr, QStringLiteral("%1...").arg(table));
        }
        shown = table;
        return true;
    };
    say(stderr, QStringLiteral("Перенос %1 в %2").arg(QDir::toNativeSeparators(source), conn.displayName()));
    ImportReport report;
    try {
        report = importAccess(source, conn, o);
    } catch (const ImportError &e) {
        // On failure the progress line is kept and the error starts below it; on success it is
        // erased instead.
        if (tty && !shown.isEmpty()) std::fputc('\n', stderr);
        say(stderr, e.text());
        say(stderr, QStringLiteral("Ничего не записано."));
        return 1;
    }
    if (tty && !shown.isEmpty()) std::fprintf(stderr, "\r\033[K");
    if (conn.engine == data::Engine::SQLite) {
        try {
            data::setRegisterFileAccess(conn.path, group);
        } catch (const DbError &e) {
            say(stderr, e.text());
            return 1;
        }
    }
    // The code page matters only for Jet 3, whose text is in a code page; later formats store
    // Unicode.
    say(stdout, report.jetVersion == 3
                    ? QStringLiteral("Файл Jet 3, кодовая страница %1.").arg(report.codePage)
                    : QStringLiteral("Файл Jet %1.").arg(report.jetVersion));
    printReport(report);
    return 0;
}

} // namespace nortap::admin
