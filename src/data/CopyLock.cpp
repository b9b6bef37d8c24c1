#include "CopyLock.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace nortap::data {

namespace {

// Open file description locks belong to the open file, not to the process, so two copies in one
// process (and tests) see each other. Older kernels lack them: plain POSIX locks then.
int lockControl(int fd, bool set, struct flock *fl) {
#ifdef F_OFD_SETLK
    static bool ofd = true;
    if (ofd) {
        const int r = ::fcntl(fd, set ? F_OFD_SETLK : F_OFD_GETLK, fl);
        if (r == 0 || errno != EINVAL) return r;
        ofd = false;
        fl->l_pid = 0;
    }
#endif
    return ::fcntl(fd, set ? F_SETLK : F_GETLK, fl);
}

struct flock wholeFile(short type) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 0; // to the end of the file, however long
    fl.l_pid = 0; // required by the open file description locks
    return fl;
}

QByteArray nativePath(const QString &path) {
    return QFile::encodeName(path);
}

} // namespace

CopyLock::~CopyLock() {
    if (fd_ >= 0) ::close(fd_);
}

qint64 CopyLock::advisoryKey() {
    // "nortap" in ASCII, a key of the register's own on a shared server.
    return 0x6e6f72746170LL;
}

bool CopyLock::lockFileHeld(const QString &lockFile) {
    const QByteArray path = nativePath(lockFile);
    int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0 && errno == EACCES) fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false; // no lock file: nobody has ever held it, or it is gone
    struct flock fl = wholeFile(F_WRLCK);
    const bool held = lockControl(fd, false, &fl) == 0 && fl.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

bool CopyLock::otherCopyHasOpen(const ConnectionInfo &conn) {
    if (conn.engine != Engine::SQLite) return false;
    return lockFileHeld(conn.lockFilePath());
}

bool CopyLock::otherCopyHasOpen(Database &db) {
    if (db.engine() == Engine::SQLite) return otherCopyHasOpen(db.conn());
    const qint64 key = advisoryKey();
    if (!db.scalar(QStringLiteral("SELECT pg_try_advisory_lock(?)"), {key}).toBool()) return true;
    db.scalar(QStringLiteral("SELECT pg_advisory_unlock(?)"), {key});
    return false;
}

bool CopyLock::acquireFile(const QString &lockFile) {
    release();
    const QByteArray path = nativePath(lockFile);
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    struct flock fl = wholeFile(F_RDLCK);
    // Nobody holds the exclusive lock (the question only tests for it), so this is not refused
    // except by a foreign program; then this copy simply goes unnoticed.
    if (lockControl(fd, true, &fl) != 0) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

bool CopyLock::acquire(const ConnectionInfo &conn) {
    if (conn.engine != Engine::SQLite) return false;
    return acquireFile(conn.lockFilePath());
}

bool CopyLock::acquire(Database &db) {
    if (db.engine() == Engine::SQLite) return acquire(db.conn());
    release();
    db.scalar(QStringLiteral("SELECT pg_advisory_lock_shared(?)"), {advisoryKey()});
    db_ = &db;
    return true;
}

bool CopyLock::othersHold() {
    if (fd_ >= 0) {
        struct flock fl = wholeFile(F_WRLCK);
        return lockControl(fd_, false, &fl) == 0 && fl.l_type != F_UNLCK;
    }
    if (db_) return otherCopyHasOpen(*db_);
    return false;
}

void CopyLock::release() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (db_) {
        Database *db = db_;
        db_ = nullptr;
        try {
            db->scalar(QStringLiteral("SELECT pg_advisory_unlock_shared(?)"), {advisoryKey()});
        } catch (const DbError &) {
            // A connection that is gone has dropped the lock already.
        }
    }
}

} // namespace nortap::data
