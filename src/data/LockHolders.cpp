/*
 * Looks up in pg_locks which other sessions of the current database hold a given advisory lock
 * exclusively, splitting the key into the columns where PostgreSQL keeps it.
 */
#include "LockHolders.h"

namespace nortap::data {

QString advisoryLockHolders(Database &db, qint64 key1, std::optional<qint64> key2) {
    if (db.engine() != Engine::PostgreSQL || db.inTransaction()) return QString();
    // A one-key lock is kept as its high and low halves.
    const qint64 classid = key2 ? key1 : (quint64(key1) >> 32);
    // For example, key1 = 4294967303 without key2 gives classid 1 and objid 7. The objsubid bound
    // below keeps the two forms apart: 1 for one bigint key, 2 for a pair.
    const qint64 objid = key2 ? *key2 : (quint64(key1) & 0xffffffffULL);
    return db.describeSessions(
        QStringLiteral("SELECT DISTINCT l.pid, a.usename, %1 FROM pg_locks l LEFT JOIN "
                       "pg_stat_activity a ON a.pid = l.pid WHERE l.locktype = 'advisory' AND "
                       "l.granted AND l.mode = 'ExclusiveLock' AND l.pid <> pg_backend_pid() AND "
                       "l.database = (SELECT oid FROM pg_database WHERE datname = "
                       "current_database()) AND l.classid = CAST(? AS bigint) AND l.objid = "
                       "CAST(? AS bigint) AND l.objsubid = ? ORDER BY 1"),
        {classid, objid, key2 ? 2 : 1});
}

} // namespace nortap::data
