#pragma once
// Whether another running copy has the database open, and this copy's own mark that it has.
//
// SQLite: every copy holds a shared lock on the lock file beside the database (Main.ldb for
// Main.mdb) for its whole run; another copy is there exactly when an exclusive lock would be
// refused. PostgreSQL: the same with a shared session advisory lock on a fixed key. In both
// cases the lock goes with the process or the connection, so a crashed copy leaves nothing behind.
// After the login a copy also holds a lock of its user (a byte of the lock file by the user's key,
// an advisory lock by the user's key): a user's online flag that nobody's lock stands behind was
// left by a copy that ended abnormally.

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
    // cannot be created, for example in a read-only folder); error() says why.
    bool acquire(const ConnectionInfo &conn); // SQLite
    bool acquireFile(const QString &lockFile);
    // On PostgreSQL a lock another session holds is waited for lockWaitSeconds() at most; then
    // DbError err::Locked names who holds it.
    bool acquire(Database &db); // either engine
    // Gives the lock up. A PostgreSQL lock must be given up while its Database is still open;
    // otherwise closing the connection drops it.
    void release();
    bool held() const { return fd_ >= 0 || db_ != nullptr; }
    QString error() const { return error_; }

    // The user's own lock, taken after the login while the copy's lock is held; given up with it.
    // Waited for as the copy's.
    bool acquireUser(qint64 userCode);
    // Whether another copy holds the lock of that user (this copy's own does not count).
    bool userHeldElsewhere(qint64 userCode);
    // Asked while holding the lock, which does not count: two copies starting at the same instant
    // then see each other, where asking first and locking after could let both think they are alone.
    bool othersHold();

    // The advisory lock key of the register on a PostgreSQL server.
    static qint64 advisoryKey();

  private:
    // The first key of the two-key advisory locks of the users ("ntap").
    static constexpr qint32 UserSpace = 0x6e746170;

    int fd_ = -1;
    Database *db_ = nullptr;
    qint64 user_ = 0;
    QString error_;
};

} // namespace nortap::data
