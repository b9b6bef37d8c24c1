/*
 * Runs two commands on a register's change log: one writes a period of it to a CSV file, the other
 * sets how long changes are kept and deletes older ones. Both parse their arguments first and
 * return 2 through usage() before any database is opened. They then share openLoggedRegister(),
 * whose null means the reason is already printed, and turn a DbError into its text and exit code
 * 1.
 */
#include "HistoryExport.h"

#include "Terminal.h"
#include "data/History.h"
#include "data/Upkeep.h"

#include <QDate>
#include <QSaveFile>
#include <optional>

namespace nortap::admin {

using data::ConnectionInfo;
using data::Database;
using data::DbError;

const CommandSyntax HistorySyntax = {
    "history ФАЙЛ.csv [--from ДАТА] [--to ДАТА] [--database ФАЙЛ|АДРЕС]",
    QList<OptionSpec>{
        databaseOption(),
        OptionSpec(QStringLiteral("from"), QStringLiteral("ДАТА"),
                   QStringLiteral("первый день периода, ГГГГ-ММ-ДД (иначе с начала журнала)")),
        OptionSpec(QStringLiteral("to"), QStringLiteral("ДАТА"),
                   QStringLiteral("последний день периода, ГГГГ-ММ-ДД (иначе до конца журнала)"))} +
        helpOptions()};

namespace {

// The register of the command line, where it keeps a change log; null when not, which is said.
std::unique_ptr<Database> openLoggedRegister(const CommandLine &line) {
    ConnectionInfo conn;
    auto db = openRegister(line, conn);
    if (db && !data::historyKept(*db)) {
        say(stderr, QStringLiteral("В базе данных %1 нет журнала изменений: выполните %2.")
                        .arg(conn.displayName(), data::upgradeCommand(conn)));
        return nullptr;
    }
    return db;
}

} // namespace

int runHistory(const QStringList &args) {
    CommandLine line(HistorySyntax.options);
    if (!line.parse(args)) return usage(line.error(), HistorySyntax.line);
    if (line.positional().size() != 1 || line.positional().first().isEmpty())
        return usage(line.positional().isEmpty()
                         ? QStringLiteral("Не указан файл CSV")
                         : QStringLiteral("Лишний параметр: %1").arg(line.positional()[1]),
                     HistorySyntax.line);
    // Index 0 is the first day and index 1 the last. A bound not given stays an invalid QDate,
    // which is passed on as it is and stands for an open end.
    QDate bounds[2];
    const char *names[] = {"from", "to"};
    for (int i = 0; i < 2; ++i) {
        const QStringList g = line.given(QString::fromLatin1(names[i]));
        const QString v = g.size() > 1 ? g[1] : QString();
        // An empty value, as in --from "", counts as not given.
        if (v.isEmpty()) continue;
        // Days that do not exist are refused too: 2024-02-30 parses to an invalid date and ends in
        // usage().
        bounds[i] = QDate::fromString(v, Qt::ISODate);
        if (!bounds[i].isValid())
            return usage(QStringLiteral("Дата не в виде ГГГГ-ММ-ДД: %1").arg(v), HistorySyntax.line);
    }
    try {
        auto db = openLoggedRegister(line);
        if (!db) return 1;
        // Written whole or not at all: a file of half a period would pass for the period.
        QSaveFile file(line.positional().first());
        // QSaveFile writes to a temporary file, so a file already under this name stays as it was
        // until commit().
        if (!file.open(QIODevice::WriteOnly)) {
            say(stderr,
                QStringLiteral("Не удалось создать файл %1: %2").arg(file.fileName(), file.errorString()));
            return 1;
        }
        const qint64 n = data::exportHistoryCsv(*db, bounds[0], bounds[1], file);
        // commit() also reports a write that failed earlier. When exportHistoryCsv() throws, it is
        // never reached, and the destructor drops the temporary file.
        if (!file.commit()) {
            say(stderr,
                QStringLiteral("Не удалось записать файл %1: %2").arg(file.fileName(), file.errorString()));
            return 1;
        }
        say(stdout, QStringLiteral("Записано изменений: %1 (%2).").arg(n).arg(file.fileName()));
    } catch (const DbError &e) {
        say(stderr, e.text());
        return 1;
    }
    return 0;
}

const CommandSyntax PurgeSyntax = {
    "purge-history [--keep ЛЕТ|всегда] [--database ФАЙЛ|АДРЕС]",
    QList<OptionSpec>{databaseOption(),
                      OptionSpec(QStringLiteral("keep"), QStringLiteral("ЛЕТ"),
                                 QStringLiteral("сколько лет хранить изменения (всегда: не удалять); иначе "
                                                "срок, записанный в базе данных"))} +
        helpOptions()};

int runPurge(const QStringList &args) {
    CommandLine line(PurgeSyntax.options);
    if (!line.parse(args)) return usage(line.error(), PurgeSyntax.line);
    if (!line.positional().isEmpty())
        return usage(QStringLiteral("Лишний параметр: %1").arg(line.positional().first()), PurgeSyntax.line);
    // Three cases: no value leaves the stored term alone, 0 means keep for ever, and 1 to
    // MaxHistoryYears is a number of years. A typed 0 is refused, so only the word sets it.
    std::optional<int> keep;
    const QStringList g = line.given(QStringLiteral("keep"));
    if (g.size() > 1) {
        const QString v = g[1].trimmed();
        bool ok = false;
        const int years = v.toInt(&ok);
        if (v == QStringLiteral("всегда"))
            keep = 0;
        else if (ok && years >= 1 && years <= data::MaxHistoryYears)
            keep = years;
        else
            return usage(QStringLiteral("Срок хранения не число лет от 1 до %1 и не \"всегда\": %2")
                             .arg(data::MaxHistoryYears)
                             .arg(v),
                         PurgeSyntax.line);
    }
    try {
        auto db = openLoggedRegister(line);
        if (!db) return 1;
        // Stored before it is read back: purgeHistory() gets no term of its own, so with --keep 3
        // the setting must be written first for the deletion to go by it.
        if (keep) data::setHistoryYears(*db, *keep);
        const int years = data::historyYears(*db);
        // 0 is the keep-for-ever setting, so the command ends here, before anything is deleted,
        // and counts as a success.
        if (years == 0) {
            say(stdout, QStringLiteral("Журнал изменений хранится всегда: ничего не удалено."));
            return 0;
        }
        const qint64 n = data::purgeHistory(*db);
        say(stdout,
            QStringLiteral("Журнал изменений хранится %1 лет; удалено изменений: %2.").arg(years).arg(n));
    } catch (const DbError &e) {
        say(stderr, e.text());
        return 1;
    }
    return 0;
}

} // namespace nortap::admin
