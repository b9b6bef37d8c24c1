#include "LockHolders.h"

#include <QStringList>
#include <algorithm>
#include <atomic>

namespace nortap::data {

namespace {

// The user's name behind a register's account, where the connection may read the users' names.
const QString UserName = QStringLiteral(
    "(SELECT u.\"Имя\" FROM \"Пользователи\" u WHERE to_regprocedure('nortap.role_prefix()') IS NOT NULL "
    "AND a.usename ~ '_u[0-9]{1,18}$' AND u.\"Код\" = substring(a.usename FROM '_u([0-9]{1,18})$')::bigint "
    "AND has_column_privilege('\"Пользователи\"', 'Имя', 'SELECT'))");

// The accounts of the sessions that the query lists (pid, usename), named in one phrase; the
// register's users by their names where this connection may read them.
QString describeAs(Database &db, const QString &sql, const QVariantList &params) {
    QStringList who;
    {
        QSqlQuery q = db.exec(sql, params);
        while (q.next() && who.size() < 3) {
            const QString account = q.value(1).toString();
            QString text = account.isEmpty() ? QStringLiteral("процесс %1").arg(q.value(0).toLongLong())
                                             : QStringLiteral("учетная запись %1 (процесс %2)")
                                                   .arg(account)
                                                   .arg(q.value(0).toLongLong());
            if (!q.value(2).toString().isEmpty())
                text += QStringLiteral(", пользователь ") + q.value(2).toString();
            who << text;
        }
    }
    return who.join(QStringLiteral("; "));
}

// The user names need the right to read them, which the account a copy starts with lacks.
QString describe(Database &db, const QString &sql, const QVariantList &params) {
    try {
        return describeAs(db, sql.arg(UserName), params);
    } catch (const DbError &) {
    }
    try {
        return describeAs(db, sql.arg(QStringLiteral("NULL")), params);
    } catch (const DbError &) {
    }
    return QString();
}

} // namespace

namespace {
std::atomic<int> waitSeconds{5};
}

int lockWaitSeconds() {
    return waitSeconds.load();
}

void setLockWaitSeconds(int seconds) {
    waitSeconds.store(std::max(1, seconds));
}

QString advisoryLockHolders(Database &db, qint64 key1, std::optional<qint64> key2) {
    if (db.engine() != Engine::PostgreSQL || db.inTransaction()) return QString();
    // A one-key lock is kept as its high and low halves.
    const qint64 classid = key2 ? key1 : (quint64(key1) >> 32);
    const qint64 objid = key2 ? *key2 : (quint64(key1) & 0xffffffffULL);
    return describe(db,
                    QStringLiteral("SELECT DISTINCT l.pid, a.usename, %1 FROM pg_locks l LEFT JOIN "
                                   "pg_stat_activity a ON a.pid = l.pid WHERE l.locktype = 'advisory' AND "
                                   "l.granted AND l.mode = 'ExclusiveLock' AND l.pid <> pg_backend_pid() AND "
                                   "l.database = (SELECT oid FROM pg_database WHERE datname = "
                                   "current_database()) AND l.classid = CAST(? AS bigint) AND l.objid = "
                                   "CAST(? AS bigint) AND l.objsubid = ? ORDER BY 1"),
                    {classid, objid, key2 ? 2 : 1});
}

QString writeLockHolders(Database &db) {
    if (db.engine() != Engine::PostgreSQL || db.inTransaction()) return QString();
    return describe(
        db,
        QStringLiteral("SELECT DISTINCT l.pid, a.usename, %1 FROM pg_locks l LEFT JOIN pg_stat_activity a ON "
                       "a.pid = l.pid WHERE l.granted AND l.pid <> pg_backend_pid() AND ((l.locktype = "
                       "'relation' AND l.database = (SELECT oid FROM pg_database WHERE datname = "
                       "current_database()) AND l.mode IN ('ShareLock', 'ShareRowExclusiveLock', "
                       "'ExclusiveLock', 'AccessExclusiveLock')) OR (l.locktype = 'transactionid' AND "
                       "a.datname = current_database())) ORDER BY 1"),
        {});
}

} // namespace nortap::data
