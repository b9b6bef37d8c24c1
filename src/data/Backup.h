#pragma once
// Consistent copies of a register taken while copies of the program work on it, and bringing one
// back into a new register. Both are written beside their place and moved there only when complete
// and checked, so that a run stopped half way leaves nothing under the destination's name.
//
// SQLite: the copy is a register file made through the engine's online backup interface (never a
// plain file copy, which a commit in the middle would leave torn), then checked for integrity.
// PostgreSQL: a folder holding the server's own dump of the register's database in its custom
// format (`register.dump`) and the list of its server accounts (`roles.txt`, with their password
// hashes where the account taking it may read them).

#include "Database.h"

#include <QString>
#include <QStringList>

namespace nortap::data {

struct BackupResult {
    qint64 bytes = 0;
    qint64 points = 0;
    int accounts = 0;       // PostgreSQL: server accounts listed
    bool passwords = false; // PostgreSQL: with their password hashes
};

// Throws DbError (the destination there already, the register unreadable, the copy damaged).
BackupResult backupRegister(const ConnectionInfo &conn, const QString &dest);

struct RestoreResult {
    qint64 points = 0;
    QList<qint64> withoutPassword; // PostgreSQL: users whose account got no password back
    bool upgradeNeeded = false;    // a copy of a register made by an earlier version
};

// Brings a backup back as a new register `target` (an existing file or server database is never
// written), checked as checkRegister() does; a backup that fails a check leaves nothing behind.
RestoreResult restoreRegister(const QString &src, const ConnectionInfo &target);

// What is wrong with an open register (empty: nothing): a table or column of the register missing,
// the counts the database keeps differing from the rows counted, upkeep steps recorded that this
// version of the program does not know (a register of a later version).
QStringList checkRegister(Database &db);

// The newest of the server's tools installed (pg_dump, pg_restore), or the one on the PATH.
QString serverTool(const QString &name);

} // namespace nortap::data
