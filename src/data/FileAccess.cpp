/*
 * Restricts a database file to its owner, or to the owner and one named group, and throws DbError
 * when a step fails. The group is looked up before the file is touched, so an unknown name changes
 * nothing.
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
    // The group changes before the mode; otherwise 0660 would briefly admit the file's former
    // group. uid_t(-1) keeps the owner.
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
    const QByteArray journal = file + "-journal";
    // SQLite's rollback journal holds pages of the database, so it gets the same access; having
    // none is normal.
    if (::access(journal.constData(), F_OK) == 0) apply(journal, gid, mode);
}

} // namespace nortap::data
