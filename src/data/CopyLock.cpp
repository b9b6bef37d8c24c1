#include "CopyLock.h"

#include "LockHolders.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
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

// The presence of a copy is a shared lock on the first byte; a user working in a copy, a shared
// lock on the byte at UserBase + the user's key. Asking whether anyone else holds one is asking
// whether an exclusive lock on it would be refused: nobody ever takes one.
constexpr off_t UserBase = off_t(1) << 20;

struct flock byteRange(short type, off_t at) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = at;
    fl.l_len = 1;
    fl.l_pid = 0; // required by the open file description locks
    return fl;
}

bool heldByOthers(int fd, off_t at) {
    struct flock fl = byteRange(F_WRLCK, at);
    return lockControl(fd, false, &fl) == 0 && fl.l_type != F_UNLCK;
}

// Every user who may work in the register's folder must be able to lock the file, whatever the
// umask of whoever made it first: writable for whom the folder is writable, readable for whom it
// is readable (a shared lock needs only a read-only open).
void openToTheFolder(int fd, const QString &lockFile) {
    struct stat dir {};
    if (::stat(QFile::encodeName(QFileInfo(lockFile).absolutePath()).constData(), &dir) != 0) return;
    mode_t mode = S_IRUSR | S_IWUSR;
    if (dir.st_mode & S_IWGRP)
        mode |= S_IRGRP | S_IWGRP;
    else if (dir.st_mode & (S_IRGRP | S_IXGRP))
        mode |= S_IRGRP;
    if (dir.st_mode & S_IWOTH)
        mode |= S_IROTH | S_IWOTH;
    else if (dir.st_mode & (S_IROTH | S_IXOTH))
        mode |= S_IROTH;
    ::fchmod(fd, mode);
}

QByteArray nativePath(const QString &path) {
    return QFile::encodeName(path);
}

// A shared advisory lock that nobody but a copy of the program takes exclusively; any account may
// take it so, though, and a wait for it would have no end: it is tried for a bounded time, then
// refused with the name of whoever holds it.
void takeShared(Database &db, const QString &trySql, const QVariantList &key, const QString &what,
                qint64 key1, std::optional<qint64> key2) {
    const int tries = lockWaitSeconds() * 10;
    for (int i = 0;; ++i) {
        if (db.scalar(trySql, key).toBool()) return;
        if (i + 1 >= tries) break;
        QThread::msleep(100);
    }
    const QString who = advisoryLockHolders(db, key1, key2);
    throw DbError(err::Locked, QStringLiteral("%1 не удалось получить за %2 с: ее держит %3.")
                                   .arg(what)
                                   .arg(lockWaitSeconds())
                                   .arg(who.isEmpty() ? QStringLiteral("другой сеанс сервера") : who));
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
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false; // no lock file: nobody has ever held it, or it is gone
    const bool held = heldByOthers(fd, 0);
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
    error_.clear();
    const QByteArray path = nativePath(lockFile);
    int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0)
        openToTheFolder(fd, lockFile);
    else if (errno == EEXIST)
        fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error_ = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    struct flock fl = byteRange(F_RDLCK, 0);
    // Nobody holds an exclusive lock (the questions only test for one), so this is refused only
    // where the file system has no locks at all.
    if (lockControl(fd, true, &fl) != 0) {
        error_ = QString::fromLocal8Bit(std::strerror(errno));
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
    takeShared(db, QStringLiteral("SELECT pg_try_advisory_lock_shared(?)"), {advisoryKey()},
               QStringLiteral("Отметку работающей копии программы"), advisoryKey(), std::nullopt);
    // The lock goes with a lost connection; the new one takes it again.
    db.keepInSession(QStringLiteral("SELECT pg_try_advisory_lock_shared(?)"), {advisoryKey()});
    db_ = &db;
    return true;
}

bool CopyLock::othersHold() {
    if (fd_ >= 0) return heldByOthers(fd_, 0);
    if (db_) return otherCopyHasOpen(*db_);
    return false;
}

bool CopyLock::acquireUser(qint64 userCode) {
    if (userCode <= 0 || userCode > std::numeric_limits<qint32>::max()) return false;
    if (fd_ >= 0) {
        struct flock fl = byteRange(F_RDLCK, UserBase + off_t(userCode));
        if (lockControl(fd_, true, &fl) != 0) return false;
        user_ = userCode;
        return true;
    }
    if (!db_) return false;
    takeShared(*db_,
               QStringLiteral("SELECT pg_try_advisory_lock_shared(CAST(? AS integer), CAST(? AS integer))"),
               {UserSpace, userCode}, QStringLiteral("Отметку пользователя в работе"), UserSpace, userCode);
    db_->keepInSession(
        QStringLiteral("SELECT pg_try_advisory_lock_shared(CAST(? AS integer), CAST(? AS integer))"),
        {UserSpace, userCode});
    user_ = userCode;
    return true;
}

bool CopyLock::userHeldElsewhere(qint64 userCode) {
    if (userCode <= 0 || userCode > std::numeric_limits<qint32>::max()) return false;
    if (fd_ >= 0) return heldByOthers(fd_, UserBase + off_t(userCode));
    if (!db_) return false;
    const QVariantList key = {UserSpace, userCode};
    if (!db_->scalar(QStringLiteral("SELECT pg_try_advisory_lock(CAST(? AS integer), CAST(? AS integer))"),
                     key)
             .toBool())
        return true;
    db_->scalar(QStringLiteral("SELECT pg_advisory_unlock(CAST(? AS integer), CAST(? AS integer))"), key);
    return false;
}

void CopyLock::release() {
    const qint64 user = user_;
    user_ = 0;
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (db_) {
        Database *db = db_;
        db_ = nullptr;
        db->forgetInSession(
            QStringLiteral("SELECT pg_try_advisory_lock_shared(CAST(? AS integer), CAST(? AS integer))"),
            {UserSpace, user});
        db->forgetInSession(QStringLiteral("SELECT pg_try_advisory_lock_shared(?)"), {advisoryKey()});
        try {
            if (user > 0)
                db->scalar(QStringLiteral(
                               "SELECT pg_advisory_unlock_shared(CAST(? AS integer), CAST(? AS integer))"),
                           {UserSpace, user});
            db->scalar(QStringLiteral("SELECT pg_advisory_unlock_shared(?)"), {advisoryKey()});
        } catch (const DbError &) {
            // A connection that is gone has dropped the lock already.
        }
    }
}

} // namespace nortap::data
