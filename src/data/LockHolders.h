#pragma once
// Who holds what another copy waits for on a PostgreSQL server: the accounts of the other sessions
// that hold a lock a writer or a locking statement would queue behind, for the message of a wait
// that ran out. The program's connections wait a bounded time (lockWaitSeconds, Database.h) for
// any lock; a statement's own wait is told by the connection.

#include "Database.h"

#include <QString>
#include <optional>

namespace nortap::data {

// The other sessions of this database that hold an advisory lock (key1, key2: two-key form; key2
// empty: key1 is one bigint key) in a mode that excludes the shared one, as a text for a message:
// "учетная запись X (процесс N)"; empty where none is found or it cannot be asked.
QString advisoryLockHolders(Database &db, qint64 key1, std::optional<qint64> key2);

} // namespace nortap::data
