#include "ScratchFile.h"

#include "Error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nortap::data {

namespace {

// The runs whose scratch files share one pattern: a new register, an import, a conversion.
const char *const Tags[] = {"create", "import", "convert", "backup", "restore"};

// SQLite appends these to the database's own name; both the deletion and the search for leftovers
// rely on this list.
const QStringList &journalSuffixes() {
    static const QStringList s = {QStringLiteral("-journal"), QStringLiteral("-wal"), QStringLiteral("-shm")};
    return s;
}

// "<target>.<tag>-<8 hex digits>.tmp": the target is not passed through arg(), where a "%1" in a
// folder's name would take the number.
QString scratchName(const QString &target, const QString &tag) {
    return target + QLatin1Char('.') + tag + QLatin1Char('-') +
           QStringLiteral("%1").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')) +
           QStringLiteral(".tmp");
}

// A folder that is not there is refused, not made: a mistyped path would grow a new tree.
void requireFolder(const QString &target) {
    const QFileInfo folder(QFileInfo(target).absolutePath());
    if (!folder.isDir())
        throw DbError(
            err::CannotOpen,
            QStringLiteral("Папка %1 не найдена.").arg(QDir::toNativeSeparators(folder.absoluteFilePath())));
}

// Compares device and inode, since a name may have been removed or made again while the descriptor
// still holds the old file. A missing path gives false.
bool sameFile(int fd, const QByteArray &path) {
    struct stat a {
    }, b{};
    return ::fstat(fd, &a) == 0 && ::stat(path.constData(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

} // namespace

ScratchFile::ScratchFile(const QString &target, const QString &tag) {
    requireFolder(target);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString p = scratchName(target, tag);
        const QByteArray name = QFile::encodeName(p);
        // Its owner's only, as every new register starts: it will hold every coordinate in the clear.
        const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            throw DbError(err::CannotOpen, QStringLiteral("Не удалось создать файл %1: %2")
                                               .arg(QDir::toNativeSeparators(p),
                                                    QString::fromLocal8Bit(std::strerror(errno))));
        }
        // Another run's clean-up may have taken the file between its creation and this lock: then
        // the name is gone and another is tried.
        if (::flock(fd, LOCK_EX) == 0 && sameFile(fd, name)) {
            path_ = p;
            fd_ = fd;
            return;
        }
        ::close(fd);
    }
    throw DbError(err::CannotOpen, QStringLiteral("Не удалось создать временный файл рядом с %1.")
                                       .arg(QDir::toNativeSeparators(target)));
}

ScratchFile::~ScratchFile() {
    // Deleted before the descriptor is closed: the lock still holds then, so no other run takes
    // the file for a leftover meanwhile.
    if (!placed_ && !path_.isEmpty()) removeDatabaseFile(path_);
    if (fd_ >= 0) ::close(fd_);
}

bool ScratchFile::placeAt(const QString &to) {
    ::fsync(fd_);
    // On false placed_ stays unset and the destructor removes the scratch file. After a success
    // the lock stays on the placed file until this object goes, as it follows the inode.
    if (!moveNoReplace(path_, to)) return false;
    placed_ = true;
    return true;
}

ScratchFolder::ScratchFolder(const QString &target, const QString &tag) : target_(target) {
    const QFileInfo fi(target);
    if (fi.exists() && !fi.isDir())
        throw DbError(err::CannotOpen, QStringLiteral("%1 уже существует и не является папкой.")
                                           .arg(QDir::toNativeSeparators(fi.absoluteFilePath())));
    requireFolder(fi.absoluteFilePath());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString p = scratchName(fi.absoluteFilePath(), tag);
        const QByteArray name = QFile::encodeName(p);
        if (::mkdir(name.constData(), 0777) != 0) {
            if (errno == EEXIST) continue;
            throw DbError(err::CannotOpen, QStringLiteral("Не удалось создать папку %1: %2")
                                               .arg(QDir::toNativeSeparators(p),
                                                    QString::fromLocal8Bit(std::strerror(errno))));
        }
        const int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // As for files: another run's clean-up may have taken it before the lock.
        if (fd >= 0 && ::flock(fd, LOCK_EX) == 0 && sameFile(fd, name)) {
            path_ = p;
            fd_ = fd;
            return;
        }
        if (fd >= 0) ::close(fd);
    }
    throw DbError(err::CannotOpen, QStringLiteral("Не удалось создать временную папку рядом с %1.")
                                       .arg(QDir::toNativeSeparators(target)));
}

ScratchFolder::~ScratchFolder() {
    if (!placed_ && !path_.isEmpty()) QDir(path_).removeRecursively();
    if (fd_ >= 0) ::close(fd_);
}

bool ScratchFolder::place() {
    const QByteArray from = QFile::encodeName(path_), to = QFile::encodeName(target_);
    // A folder already there keeps its own modes and owners: the files join it.
    if (!QFileInfo::exists(target_) && ::rename(from.constData(), to.constData()) == 0) {
        placed_ = true;
        return true;
    }
    // Reached when the target was there or the rename failed; a folder another process made in
    // between is thus still filled.
    if (!QFileInfo(target_).isDir()) return false;
    bool all = true;
    const QDir staged(path_);
    for (const QString &name : staged.entryList(QDir::Files | QDir::Hidden | QDir::System))
        if (!moveNoReplace(staged.filePath(name), QDir(target_).filePath(name)) &&
            !QFileInfo::exists(QDir(target_).filePath(name)))
            all = false;
    // placed_ stays false even on success here: the destructor then removes the staging folder
    // with the files whose names the target already had.
    return all;
}

bool ScratchFolder::placeAt(const QString &to) {
    ::fsync(fd_);
    const QByteArray from = QFile::encodeName(path_), t = QFile::encodeName(to);
    // rename() alone would take the place of an empty folder there.
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, t.constData(), RENAME_NOREPLACE) != 0) return false;
    placed_ = true;
    const QByteArray dir = QFile::encodeName(QFileInfo(to).absolutePath());
    const int d = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d >= 0) {
        ::fsync(d);
        ::close(d);
    }
    return true;
}

void removeLeftovers(const QString &target) {
    const QFileInfo fi(target);
    QDir dir = fi.absoluteDir();
    QStringList patterns;
    for (const char *tag : Tags)
        for (const QString &end : QStringList{QString()} + journalSuffixes())
            patterns << fi.fileName() + QLatin1Char('.') + QLatin1String(tag) + QStringLiteral("-*.tmp") +
                            end;
    // Three tags with four endings give twelve patterns, among them "a.db.import-*.tmp" and
    // "a.db.import-*.tmp-wal" for a target a.db.
    const QStringList found = dir.entryList(patterns, QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System);
    for (const QString &name : found) {
        const QString p = dir.filePath(name);
        // A symbolic link to a folder goes to the file branch, where O_NOFOLLOW makes the open
        // fail and the link is left alone.
        if (QFileInfo(p).isDir() && !QFileInfo(p).isSymLink()) {
            const QByteArray n = QFile::encodeName(p);
            const int fd = ::open(n.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) continue;
            // LOCK_NB skips an entry that a running process holds, where a plain LOCK_EX would
            // wait for that run to end.
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && sameFile(fd, n)) QDir(p).removeRecursively();
            ::close(fd);
        } else if (p.endsWith(QStringLiteral(".tmp"))) {
            const QByteArray n = QFile::encodeName(p);
            const int fd = ::open(n.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
            if (fd < 0) continue;
            // Held: a run is still writing it.
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && sameFile(fd, n)) removeDatabaseFile(p);
            ::close(fd);
        } else {
            // A journal whose scratch file is gone belongs to nobody.
            QString base = p;
            // "a.db.import-0000beef.tmp-wal" is cut to "a.db.import-0000beef.tmp"; while that file
            // exists, its journal stays.
            for (const QString &end : journalSuffixes())
                if (base.endsWith(end)) base.chop(end.size());
            if (!QFileInfo::exists(base)) QFile::remove(p);
        }
    }
}

bool moveNoReplace(const QString &from, const QString &to) {
    const QByteArray f = QFile::encodeName(from), t = QFile::encodeName(to);
    // link() fails when the new name exists, so the check and the creation are one step, which
    // rename() alone does not offer because it replaces the destination.
    if (::link(f.constData(), t.constData()) == 0) {
        ::unlink(f.constData());
        return true;
    }
    if (errno == EEXIST) return false;
    // For a file system without hard links: rename() would overwrite, hence this test before it.
    if (QFileInfo::exists(to)) return false;
    return ::rename(f.constData(), t.constData()) == 0;
}

// Journals that do not exist are no error: QFile::remove just returns false for them.
void removeDatabaseFile(const QString &path) {
    QFile::remove(path);
    for (const QString &end : journalSuffixes())
        QFile::remove(path + end);
}

} // namespace nortap::data
