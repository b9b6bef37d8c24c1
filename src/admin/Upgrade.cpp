/*
 * Brings a register's own objects up to date and reports each step with its time. runUpgrade()
 * opens the register, notes what is missing, and passes data::upgrade() a callback that prints; a
 * database error ends with code 1, and the steps finished before it are kept.
 */
#include "Upgrade.h"

#include "Terminal.h"
#include "data/Upkeep.h"

#include <QElapsedTimer>
#include <cstdio>

namespace nortap::admin {

using data::ConnectionInfo;
using data::Database;
using data::DbError;

const CommandSyntax UpgradeSyntax = {"upgrade [--database ФАЙЛ|АДРЕС]",
                                     QList<OptionSpec>{databaseOption()} + helpOptions()};

int runUpgrade(const QStringList &args) {
    CommandLine line(UpgradeSyntax.options);
    if (!line.parse(args)) return usage(line.error(), UpgradeSyntax.line);
    if (!line.positional().isEmpty())
        return usage(QStringLiteral("Лишний параметр: %1").arg(line.positional().first()),
                     UpgradeSyntax.line);
    try {
        ConnectionInfo conn;
        auto db = openRegister(line, conn);
        if (!db) return 1;
        // Both are asked before the upgrade, since afterwards nothing would be missing; the
        // closing message depends on them.
        const int missing = int(data::missingUpkeep(*db).size());
        const bool needed = data::upkeepNeeded(*db);
        QElapsedTimer all, step;
        all.start();
        QString running;
        // Each step on a line of its own, with the time it took: a step of a large register runs minutes.
        auto progress = [&](int done, int total, const QString &title) {
            // Each call closes the step before it and opens the next. With two steps, done 0
            // prints [1/2], done 1 prints the first step's time and [2/2], and done 2 prints only
            // the last time.
            if (!running.isEmpty())
                say(stdout,
                    QStringLiteral("  готово за %1 с").arg(double(step.elapsed()) / 1000.0, 0, 'f', 1));
            running = title;
            if (done < total) {
                say(stdout, QStringLiteral("[%1/%2] %3…").arg(done + 1).arg(total).arg(title));
                // Shows the step's title at once even when stdout is a buffered pipe.
                std::fflush(stdout);
                step.start();
            }
            return true;
        };
        data::upgrade(*db, progress);
        if (!needed)
            say(stdout, QStringLiteral("База данных %1 уже была обновлена; проверено за %2 с.")
                            .arg(conn.displayName())
                            .arg(double(all.elapsed()) / 1000.0, 0, 'f', 1));
        else
            say(stdout, QStringLiteral("База данных %1 обновлена (новых шагов: %2) за %3 с.")
                            .arg(conn.displayName())
                            .arg(missing)
                            .arg(double(all.elapsed()) / 1000.0, 0, 'f', 1));
    } catch (const DbError &e) {
        say(stderr, e.text());
        say(stderr,
            QStringLiteral("Шаги, выполненные до ошибки, сохранены; остальные можно выполнить снова."));
        return 1;
    }
    return 0;
}

} // namespace nortap::admin
