/*
 * Fills a new register from an old Access file and prints what came over. runImport() checks the
 * arguments, has newRegisterTarget() settle the destination, hands both to importAccess() and
 * shows its progress on stderr; the ImportReport that comes back goes to stdout through
 * printReport(). Exit code 2 means bad arguments, 1 a refused destination or a failed import, 0
 * success. A SQLite register gets its file access set before the report is printed.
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

const CommandSyntax ImportSyntax = {
    "import СТАРЫЙ.mdb [--database ФАЙЛ|АДРЕС] [--codepage N] [--group ГРУППА]",
    QList<OptionSpec>{
        databaseOption(),
        {QStringLiteral("codepage"), QStringLiteral("N"),
         QStringLiteral("кодовая страница текста файла Jet 3, например 1251 (иначе из заголовка файла)"),
         QStringLiteral("После --codepage нужен номер кодовой страницы.")},
        groupOption(),
    } + helpOptions()};

namespace {

// Adds the import line to each refusal below. The call is qualified because inside this unnamed
// namespace the one-argument function hides admin::usage().
int usage(const QString &why) {
    return admin::usage(why, ImportSyntax.line);
}

// Text longer than the width is returned whole, never cut, so a long name pushes its row out
// rather than losing letters.
QString pad(const QString &s, int width) {
    return s.size() >= width ? s : s + QString(width - s.size(), QLatin1Char(' '));
}
QString num(qint64 n, int width) {
    return QString::number(n).rightJustified(width);
}

void printReport(const ImportReport &r) {
    int width = 10;
    for (const TableReport &t : r.tables)
        width = std::max(width, int((t.target.isEmpty() ? t.source : t.target).size()));
    say(stdout, QStringLiteral("  %1 %2 %3")
                    .arg(pad(QStringLiteral("Таблица"), width), QStringLiteral(" прочитано"),
                         QStringLiteral("  записано")));
    for (const QString &m : r.missingTables)
        width = std::max(width, int(m.size()));
    // Counts the tables that have a place in the register; the closing line sets it against copied
    // plus missing, so 12 copied and 2 missing read as 12 of 14.
    int copied = 0;
    for (const TableReport &t : r.tables) {
        if (t.target.isEmpty()) continue;
        ++copied;
        say(stdout,
            QStringLiteral("  %1 %2 %3").arg(pad(t.target, width), num(t.read, 10), num(t.written, 10)));
    }
    // Every table of the register has its line: one that is not there is seen at a glance.
    for (const QString &m : r.missingTables)
        say(stdout, QStringLiteral("  %1 %2 %3")
                        .arg(pad(m, width), QStringLiteral("нет в файле").rightJustified(10), num(0, 10)));
    for (const TableReport &t : r.tables) {
        if (t.target.isEmpty())
            say(stdout, QStringLiteral("Пропущена таблица «%1», которой нет в реестре (%2 строк).")
                            .arg(t.source, QString::number(t.read)));
        if (!t.skippedColumns.isEmpty())
            say(stdout, QStringLiteral("Пропущены столбцы «%1», которых нет в реестре: %2.")
                            .arg(t.source, t.skippedColumns.join(QStringLiteral(", "))));
        if (!t.cutTexts.isEmpty())
            say(stdout,
                QStringLiteral("Тексты обрезаны на символе с кодом 0 (поврежденная страница): %1: %2.")
                    .arg(t.target, t.cutTexts.join(QStringLiteral("; "))));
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
    // All values go to one arg() call, which fills the places in a single pass: a percent sign and
    // digit inside the target's name are not taken for a place.
    say(stdout,
        QStringLiteral("Перенесено строк: %1 из %2, таблиц: %3 из %4, в %5.")
            .arg(QString::number(r.rowsWritten()), QString::number(r.rowsRead()), QString::number(copied),
                 QString::number(copied + r.missingTables.size()), r.target));
}

} // namespace

int runImport(const QStringList &args) {
    CommandLine line(ImportSyntax.options);
    if (!line.parse(args)) return usage(line.error());
    if (const QString fault = emptyDatabaseFault(line); !fault.isEmpty()) return usage(fault);
    // 0 stands for no code page given, which is why a typed 0 is refused below along with text
    // that is no number.
    int codePage = 0;
    if (line.isSet(QStringLiteral("codepage"))) {
        bool ok = false;
        codePage = line.value(QStringLiteral("codepage")).toInt(&ok);
        if (!ok || codePage <= 0 || codePage > 65535)
            return usage(QStringLiteral("После --codepage нужен номер кодовой страницы, например 1251."));
    }
    const QString group = line.value(QStringLiteral("group"));
    if (const QString fault = emptyGroupFault(line); !fault.isEmpty()) return usage(fault);
    const QStringList rest = line.positional();
    // An empty argument is told apart from a missing one, so that a shell variable that expanded
    // to nothing gets its own message.
    if (!rest.isEmpty() && rest.first().isEmpty()) return usage(QStringLiteral("Пустое имя файла Access."));
    if (rest.size() > 1) return usage(QStringLiteral("Лишний параметр: %1").arg(rest[1]));
    const QString source = rest.value(0);
    if (source.isEmpty()) return usage(QStringLiteral("Не задан файл Access, из которого переносить."));

    const NewRegister target = newRegisterTarget(line, group);
    // One failure, two exits: with the usage flag set the arguments are at fault and the code is
    // 2; an error text alone gives 1.
    if (target.usage) return usage(target.error);
    if (!target.error.isEmpty()) {
        say(stderr, target.error);
        return 1;
    }
    const ConnectionInfo &conn = target.conn;

    ImportOptions o;
    o.codePage = codePage;
    // stderr decides, since that is where progress goes; redirecting stdout to a file keeps the
    // live line.
    const bool tty = isatty(STDERR_FILENO);
    QString shown;
    // On a terminal one line is rewritten in place: \r returns to its start and \033[K clears the
    // rest of a longer earlier text. Elsewhere a table is named when it differs from the one in
    // shown. The locals are captured by reference, so the callback must not be called after this
    // function returns.
    o.progress = [&](const QString &table, qint64 done, qint64 total) {
        if (tty) {
            const QString line = total > 0 ? QStringLiteral("%1: %2 из %3").arg(table).arg(done).arg(total)
                                           : QStringLiteral("%1: %2").arg(table).arg(done);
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
        // The progress line has no line end of its own; without this the error would be printed
        // onto it.
        if (tty && !shown.isEmpty()) std::fputc('\n', stderr);
        say(stderr, e.text());
        say(stderr, QStringLiteral("Ничего не записано."));
        return 1;
    }
    // On success the progress line is wiped instead of kept.
    if (tty && !shown.isEmpty()) std::fprintf(stderr, "\r\033[K");
    if (conn.engine == data::Engine::SQLite) {
        try {
            data::setRegisterFileAccess(conn.path, group);
        } catch (const DbError &e) {
            say(stderr, e.text());
            return 1;
        }
    }
    say(stdout, report.jetVersion == 3
                    ? QStringLiteral("Файл Jet 3, кодовая страница %1.").arg(report.codePage)
                    : QStringLiteral("Файл Jet %1.").arg(report.jetVersion));
    printReport(report);
    return 0;
}

} // namespace nortap::admin
