/*
 * Sets the group and permission bits of a SQLite register file, and tells whether a path names a
 * regular file. Setting access resolves the group first, then changes the file, then the rollback
 * journal if one lies beside it; the first step that fails throws DbError and leaves the earlier
 * ones in place. The regular-file test returns its answer as text instead.
 */
#include "FileAccess.h"

#include "Error.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nortap::data {

namespace {

[[noreturn]] void fail(const QString &what, int code) {
    throw DbError(err::Other,
                  QStringLiteral("%1: %2").arg(what, QString::fromLocal8Bit(std::strerror(code))));
}

void apply(const QByteArray &file, gid_t gid, mode_t mode) {
    // Group before mode: 0660 is set only once the intended group holds the file, so the former
    // group is not given write access on the way. The uid of -1 leaves the owner alone.
    if (gid != gid_t(-1) && ::chown(file.constData(), uid_t(-1), gid) != 0)
        fail(QStringLiteral("Не удалось передать файл %1 группе").arg(QFile::decodeName(file)), errno);
    if (::chmod(file.constData(), mode) != 0)
        fail(QStringLiteral("Не удалось изменить права на файл %1").arg(QFile::decodeName(file)), errno);
}

} // namespace

void checkGroup(const QString &group) {
    if (!group.isEmpty() && !::getgrnam(group.toLocal8Bit().constData()))
        throw DbError(err::Other, QStringLiteral("Нет группы %1.").arg(group));
}

void setRegisterFileAccess(const QString &path, const QString &group) {
    gid_t gid = gid_t(-1);
    if (!group.isEmpty()) {
        const struct group *g = ::getgrnam(group.toLocal8Bit().constData());
        if (!g) throw DbError(err::Other, QStringLiteral("Нет группы %1.").arg(group));
        gid = g->gr_gid;
    }
    const mode_t mode = group.isEmpty() ? 0600 : 0660;
    const QByteArray file = QFile::encodeName(path);
    apply(file, gid, mode);
    // SQLite's rollback journal holds copies of database pages, so it needs the same limits as the
    // file.
    const QByteArray journal = file + "-journal";
    if (::access(journal.constData(), F_OK) == 0) apply(journal, gid, mode);
}

QString notARegularFile(const QString &path) {
    struct stat st {};
    // stat follows symbolic links, so a link to a regular file passes.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR
                   ? QStringLiteral("не найден")
                   : QStringLiteral("не читается: ") + QString::fromLocal8Bit(std::strerror(errno));
    if (S_ISREG(st.st_mode)) return {};
    if (S_ISDIR(st.st_mode)) return QStringLiteral("является папкой, а не файлом");
    if (S_ISFIFO(st.st_mode)) return QStringLiteral("является каналом (FIFO), а не файлом");
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        return QStringLiteral("является устройством, а не файлом");
    if (S_ISSOCK(st.st_mode)) return QStringLiteral("является сокетом, а не файлом");
    return QStringLiteral("не является обычным файлом");
}

} // namespace nortap::data
