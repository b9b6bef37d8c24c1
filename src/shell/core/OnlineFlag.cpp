/*
 * Keeps one running copy per user name by means of a flag in the user's row. claimOnlineFlag()
 * first clears flags that no live copy stands behind, then tries to set the user's own and judges
 * by the number of rows changed whether it won. At shutdown clearOnlineFlag() gives the flag back
 * and storeLastPoint() saves the position that the next login reads.
 */
#include "OnlineFlag.h"

#include "data/Log.h"
#include "data/SilentSteps.h"

namespace nortap {

namespace {
QString q(data::Database &db, const char *name) {
    return db.quote(QString::fromUtf8(name));
}
} // namespace

QString onlineRefusalText(const QString &userName, const QString &databaseName) {
    return QStringLiteral("В сети уже работает пользователь с именем ") + userName +
           QStringLiteral("\nЗайдите в программу с другой фамилией или закройте файл ") + databaseName +
           QStringLiteral(".");
}

std::optional<QString> claimOnlineFlag(data::Database &db, qint64 userCode, bool otherCopyOpen,
                                       const QString &databaseName,
                                       const std::function<bool(qint64 user)> &lockedElsewhere) {
    const QString users = q(db, "Пользователи"), online = q(db, "Работает"), code = q(db, "Код"),
                  name = q(db, "Имя");
    // Clearing and claiming share one transaction, so a failure between them does not reach the
    // commit.
    data::Transaction tx(db);
    if (!otherCopyOpen) {
        // With no other copy open no flag can be live, so all are cleared, the user's own
        // included. With another copy open and no lockedElsewhere, none are.
        db.exec(QStringLiteral("UPDATE %1 SET %2 = ?").arg(users, online), {false});
    } else if (lockedElsewhere) {
        // A flag no running copy's lock stands behind was left by a copy that crashed or was killed.
        QList<qint64> set;
        {
            // The codes are collected first and the query ends with its block, so no select is
            // still open on this connection when the updates run. If user 7 crashed,
            // lockedElsewhere(7) is false, the flag is cleared and the claim below succeeds.
            QSqlQuery q =
                db.exec(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?").arg(code, users, online), {true});
            while (q.next())
                set << q.value(0).toLongLong();
        }
        for (qint64 user : set)
            if (!lockedElsewhere(user))
                db.exec(QStringLiteral("UPDATE %1 SET %2 = ? WHERE %3 = ?").arg(users, online, code),
                        {false, user});
    }
    // Set only where not set, in one statement: of two copies claiming at once, one wins.
    const QSqlQuery claim =
        db.exec(QStringLiteral("UPDATE %1 SET %2 = ? WHERE %3 = ? AND (%2 IS NULL OR %2 = ?)")
                    .arg(users, online, code),
                {true, userCode, false});
    // No row changed means either that the flag was already set or that no user has this code. The
    // select tells them apart: only an existing row leads to a refusal.
    if (claim.numRowsAffected() == 0) {
        QSqlQuery row =
            db.exec(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?").arg(name, users, code), {userCode});
        if (row.next()) {
            const QString who = row.value(0).toString();
            // Releases the select before the commit; the name has been copied out by then.
            row.finish();
            tx.commit(); // the stale flags cleared above stay cleared
            return onlineRefusalText(who, databaseName);
        }
    }
    tx.commit();
    return std::nullopt;
}

// Unlike storeLastPoint(), this lets a database error through to the caller.
void clearOnlineFlag(data::Database &db, qint64 userCode) {
    db.exec(QStringLiteral("UPDATE %1 SET %2 = ? WHERE %3 = ?")
                .arg(q(db, "Пользователи"), q(db, "Работает"), q(db, "Код")),
            {false, userCode});
}

void storeLastPoint(data::Database &db, qint64 userCode, qint64 lastPoint) noexcept {
    // The function is noexcept, so an exception that got past this block would end the program in
    // the middle of its shutdown.
    try {
        db.exec(QStringLiteral("UPDATE %1 SET %2 = ? WHERE %3 = ?")
                    .arg(q(db, "Пользователи"), q(db, "Точка"), q(db, "Код")),
                {lastPoint, userCode});
    } catch (const std::exception &e) {
        NORTAP_PASSED_OVER(::nortap::log::shell, Shutdown, e);
    }
}

} // namespace nortap
