#pragma once
// Whether another running copy has the database open, and this copy's own mark that it has.
//
// SQLite: every copy holds a shared lock on the lock file beside the database (Main.ldb for
// Main.mdb) for its whole run; another copy is there exactly when an exclusive lock would be
// refused. PostgreSQL: the same with a shared session advisory lock on a fixed key. In both
// cases the lock goes with the process or the connection, so a crashed copy leaves nothing behind.

#include "Database.h"

#include <QString>

namespace nortap::data {

class CopyLock {
  public:
    CopyLock() = default;
    ~CopyLock();
    CopyLock(const CopyLock &) = delete;
    CopyLock &operator=(const CopyLock &) = delete;

    // SQLite, asked before this copy takes its own lock (which would count as another copy).
    static bool otherCopyHasOpen(const ConnectionInfo &conn);
    static bool lockFileHeld(const QString &lockFile);
    // Either engine; on PostgreSQL this connection's own lock does not count.
    static bool otherCopyHasOpen(Database &db);

    // Takes the shared lock for the rest of the run. False when it cannot be had (a lock file that
    // cannot be created, for example in a read-only folder); the copy may still run.
    bool acquire(const ConnectionInfo &conn); // SQLite
    bool acquireFile(const QString &lockFile);
    bool acquire(Database &db); // either engine
    // Gives the lock up. A PostgreSQL lock must be given up while its Database is still open;
    // otherwise closing the connection drops it.
    void release();
    bool held() const { return fd_ >= 0 || db_ != nullptr; }
    // Asked while holding the lock, which does not count: two copies starting at the same instant
    // then see each other, where asking first and locking after could let both think they are alone.
    bool othersHold();

    // The advisory lock key of the register on a PostgreSQL server.
    static qint64 advisoryKey();

  private:
    int fd_ = -1;
    Database *db_ = nullptr;
};

} // namespace nortap::data
