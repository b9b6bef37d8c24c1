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
// Either holds the picture files the register names, read from its pictures folder: the SQLite copy
// in a table of its own (`nt_backup_pictures`), the server's in a folder `pictures`.

#include "Database.h"

#include <QString>
#include <QStringList>

namespace nortap::data {

struct BackupResult {
    qint64 bytes = 0;
    qint64 points = 0;
    int accounts = 0;       // PostgreSQL: server accounts listed
    bool passwords = false; // PostgreSQL: with their password hashes
    int pictures = 0;       // picture files in the copy
    qint64 pictureBytes = 0;
    QString picturesFolder;      // where they were read
    QStringList missingPictures; // named by the register, and no file there (or outside the folder)
};

// Throws DbError (the destination there already, the register unreadable, the copy damaged).
// `picturesFolder`: where the pictures are, in place of the folder the register's settings give
// (a relative one is found from the current folder, else from a register file's folder).
BackupResult backupRegister(const ConnectionInfo &conn, const QString &dest,
                            const QString &picturesFolder = QString());

struct RestoreResult {
    qint64 points = 0;
    QList<qint64> withoutPassword; // PostgreSQL: users whose account got no password back
    bool upgradeNeeded = false;    // a copy of a register made by an earlier version
    int pictures = 0;              // picture files in the copy
    int picturesWritten = 0;       // of them, not in the folder already
    QString picturesFolder;        // where they are now
    QString picturesSetting;       // the new register's setting for it
};

// Brings a backup back as a new register `target` (an existing file or server database is never
// written), checked as checkRegister() does; a backup that fails a check leaves nothing behind.
// Its pictures go to `picturesFolder` (empty: defaultPicturesFolder()), which the new register's
// settings then name; a file of the same name there is never replaced: the same file is taken as it
// is, another one refuses the restore.
RestoreResult restoreRegister(const QString &src, const ConnectionInfo &target,
                              const QString &picturesFolder = QString());

// What is wrong with an open register (empty: nothing): a table or column of the register missing,
// the counts the database keeps differing from the rows counted, upkeep steps recorded that this
// version of the program does not know (a register of a later version).
QStringList checkRegister(Database &db);

// The server's tool `name` (pg_dump, pg_restore): in the folder NORTAP_PG_BINDIR names when it is
// set, else the newest installed, else the one on the PATH; empty when there is none.
QString serverTool(const QString &name);

} // namespace nortap::data
