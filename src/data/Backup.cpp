/*
 * Copies a register to a new file or folder and builds a register back from such a copy. A SQLite
 * copy is one database file with the pictures in an extra table; a PostgreSQL copy is a folder
 * with a pg_dump archive, the accounts and the picture files. backupRegister() and
 * restoreRegister() choose by engine. Each result is built under a scratch name, checked, and
 * given its real name last; an existing destination is refused. On restore PicturesInto stages the
 * pictures and moves them in just before that last step.
 */
#include "Backup.h"

#include "Log.h"
#include "NewDatabase.h"
#include "RegisterPictures.h"
#include "Schema.h"
#include "ScratchFile.h"
#include "ServerAccounts.h"
#include "Upkeep.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <sqlite3.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nortap::data {

namespace {

// These names are the layout of a server copy: backupServer() writes them and restoreServer()
// looks for them, so a changed name would leave earlier copies unreadable.
const QString DumpName = QStringLiteral("register.dump");
const QString RolesName = QStringLiteral("roles.txt");
const QString PointsTable = QStringLiteral("Точки геодезические");

DbError failure(const QString &text) {
    return DbError(err::Other, text);
}

QString native(const QString &path) {
    return QDir::toNativeSeparators(path);
}

// ---------------------------------------------------------------- SQLite

class Sqlite {
  public:
    // The callers pass no flag to create, so the file must exist already. A failed open can still
    // leave a handle holding the message: it is read first, then closed here, because the
    // destructor does not run for an object whose constructor throws.
    Sqlite(const QString &path, int flags) {
        if (sqlite3_open_v2(QFile::encodeName(path).constData(), &h, flags, nullptr) != SQLITE_OK) {
            const QString why = h ? QString::fromUtf8(sqlite3_errmsg(h)) : QStringLiteral("нет памяти");
            sqlite3_close(h);
            h = nullptr;
            throw DbError(err::CannotOpen,
                          QStringLiteral("Не удалось открыть %1: %2").arg(native(path), why));
        }
        sqlite3_busy_timeout(h, 15000);
    }
    ~Sqlite() { sqlite3_close(h); }
    Sqlite(const Sqlite &) = delete;
    Sqlite &operator=(const Sqlite &) = delete;
    sqlite3 *h = nullptr;
};

// Page by page into `to` while other copies read and write `from`. Asked for in one step, the
// engine holds a read lock on the source for the copy's time, so that no commit lands in the middle;
// writers wait for it (their own wait is 15 s) instead of starting the copy over and over.
void copySqlite(sqlite3 *from, sqlite3 *to, const QString &what) {
    sqlite3_backup *b = sqlite3_backup_init(to, "main", from, "main");
    if (!b)
        throw failure(
            QStringLiteral("Копия %1 не начата: %2").arg(what, QString::fromUtf8(sqlite3_errmsg(to))));
    int rc = SQLITE_OK;
    // A step of -1 asks for all remaining pages. Only busy or locked is tried again, up to 1200
    // times with 50 ms between, which adds at most 60 s of sleep to the engine's own waits; other
    // results end the loop.
    for (int attempt = 0; attempt < 1200; ++attempt) {
        rc = sqlite3_backup_step(b, -1);
        if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED) break;
        sqlite3_sleep(50);
    }
    sqlite3_backup_finish(b);
    // Only SQLITE_DONE is a complete copy. rc still holds the last step's result here, so a copy
    // that stayed busy through every attempt is reported as failed too.
    if (rc != SQLITE_DONE)
        throw failure(
            QStringLiteral("Копия %1 не сделана: %2").arg(what, QString::fromUtf8(sqlite3_errstr(rc))));
}

// The engine's own full check of every page, index and constraint of the file.
QStringList integrityProblems(sqlite3 *h) {
    // An empty list means the file passed. The check answers with a single row ok or with up to 20
    // problems; a check that cannot be run or breaks off adds its own error to the list, so it
    // does not pass for a good result.
    QStringList problems;
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(h, "PRAGMA integrity_check(20)", -1, &st, nullptr) != SQLITE_OK)
        return {QString::fromUtf8(sqlite3_errmsg(h))};
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        const auto *t = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
        const QString line = t ? QString::fromUtf8(t) : QString();
        if (line != QLatin1String("ok")) problems << line;
    }
    if (rc != SQLITE_DONE) problems << QString::fromUtf8(sqlite3_errmsg(h));
    sqlite3_finalize(st);
    return problems;
}

QString fileOf(const QString &path) {
    return QFileInfo(path).absoluteFilePath();
}

void refuseExisting(const QString &path) {
    // exists() follows links and is false for one that points nowhere, so links are asked about
    // separately.
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
        throw DbError(err::CannotOpen,
                      QStringLiteral("%1 уже существует: он не будет перезаписан.").arg(native(path)));
}

qint64 countPoints(Database &db) {
    if (!db.hasTable(PointsTable)) return 0;
    return db.scalar(QStringLiteral("SELECT count(*) FROM %1").arg(db.quote(PointsTable))).toLongLong();
}

// ---------------------------------------------------------------- pictures

const QString PicturesTable = QStringLiteral("nt_backup_pictures");
const QString PicturesName = QStringLiteral("pictures");

// The files the register names, found where the windows find them.
struct FoundPictures {
    QString folder;
    QList<QPair<QString, QString>> files; // the name as stored, the file
    // Names that could not be found or read. They do not stop a backup: they are handed to the
    // caller in the result.
    QStringList missing;
};

FoundPictures findPictures(const QString &stored, const QList<NamedPicture> &names, const QString &given,
                           const QStringList &bases) {
    FoundPictures f;
    // A folder given by the caller wins over the one stored in the register, which is worked out
    // with the help of bases.
    f.folder =
        given.isEmpty() ? picturesFolderPath(stored, bases) : QDir(given).absolutePath() + QLatin1Char('/');
    for (const NamedPicture &p : names) {
        const QString &n = p.name;
        const QString path = picturePath(folderFor(f.folder, p), n);
        // A name leading out of the folder is not taken: a restore could not put it back safely.
        if (pictureNameBelow(n).isEmpty() || !QFileInfo(path).isFile())
            f.missing << n;
        else
            f.files.append({n, path});
    }
    return f;
}

// The folder of a join's files: "/a/Кроки/" and "/a/Кроки" + "1.bmp" name /a/Кроки and /a.
QString folderOfJoin(const QString &joined) {
    // With /a/Кроки/ the added letter makes /a/Кроки/x, whose folder is /a/Кроки; with /a/Кроки it
    // makes /a/Крокиx, whose folder is /a. The letter gives absolutePath() a file name to drop in
    // both cases.
    return QDir::cleanPath(QFileInfo(joined + QLatin1Char('x')).absolutePath());
}

// Column 0 of every row; empty when the statement fails (a table missing).
QStringList sqliteTexts(sqlite3 *h, const QString &sql) {
    QStringList r;
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(h, sql.toUtf8().constData(), -1, &st, nullptr) != SQLITE_OK) return r;
    while (sqlite3_step(st) == SQLITE_ROW) {
        const auto *t = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
        r << (t ? QString::fromUtf8(t) : QString());
    }
    sqlite3_finalize(st);
    return r;
}

QList<NamedPicture> sqliteNamedPictures(sqlite3 *h) {
    // One list for each query, in the queries' order. A query whose table is missing adds an empty
    // list, so the later ones keep their places.
    QList<QStringList> names;
    for (const PictureQuery &q : pictureQueries())
        names << sqliteTexts(h, q.sql);
    return mergeNamedPictures(names);
}

void sqliteRun(sqlite3 *h, const QString &sql, const QString &what) {
    char *msg = nullptr;
    if (sqlite3_exec(h, sql.toUtf8().constData(), nullptr, nullptr, &msg) != SQLITE_OK) {
        const QString why = QString::fromUtf8(msg ? msg : sqlite3_errmsg(h));
        sqlite3_free(msg);
        throw failure(QStringLiteral("%1: %2").arg(what, why));
    }
}

// Into the SQLite copy, one row a file: the copy stays one file, checked whole by the engine.
void storePicturesSqlite(sqlite3 *to, FoundPictures &found, BackupResult &res) {
    // Without pictures no table is made, and restoreRegister() takes the missing table to mean
    // that the copy holds none.
    if (found.files.isEmpty()) return;
    const QString what = QStringLiteral("Рисунки не записаны в копию");
    sqliteRun(to,
              QStringLiteral("BEGIN; CREATE TABLE %1 (name TEXT PRIMARY KEY, data BLOB NOT NULL)")
                  .arg(PicturesTable),
              what);
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(
            to, QStringLiteral("INSERT INTO %1 VALUES (?, ?)").arg(PicturesTable).toUtf8().constData(), -1,
            &st, nullptr) != SQLITE_OK)
        throw failure(QStringLiteral("%1: %2").arg(what, QString::fromUtf8(sqlite3_errmsg(to))));
    for (const auto &[name, path] : std::as_const(found.files)) {
        QFile f(path);
        // The file was there when findPictures() looked; if it cannot be opened now, its name is
        // added to missing and the backup goes on.
        if (!f.open(QIODevice::ReadOnly)) {
            found.missing << name;
            continue;
        }
        const QByteArray data = f.readAll();
        const QByteArray n = name.toUtf8();
        sqlite3_bind_text(st, 1, n.constData(), int(n.size()), SQLITE_TRANSIENT);
        // The bytes are not copied: data outlives the step below, and the next round binds anew
        // before it steps again.
        sqlite3_bind_blob64(st, 2, data.constData(), sqlite3_uint64(data.size()), SQLITE_STATIC);
        const int rc = sqlite3_step(st);
        sqlite3_reset(st);
        if (rc != SQLITE_DONE) {
            sqlite3_finalize(st);
            throw failure(QStringLiteral("%1: %2").arg(what, QString::fromUtf8(sqlite3_errmsg(to))));
        }
        ++res.pictures;
        res.pictureBytes += data.size();
    }
    sqlite3_finalize(st);
    sqliteRun(to, QStringLiteral("COMMIT"), what);
}

// Into the server copy's folder, under their names.
void storePicturesFolder(const QString &into, FoundPictures &found, BackupResult &res) {
    // No pictures folder is made for none, and restoreServer() goes by whether the folder is
    // there.
    if (found.files.isEmpty()) return;
    const QDir root(QDir(into).filePath(PicturesName));
    for (const auto &[name, path] : std::as_const(found.files)) {
        // pictureNameBelow() cannot be empty here, since findPictures() put such names into
        // missing. A name may hold subfolders, which are made first.
        const QString to = root.filePath(pictureNameBelow(name));
        if (!QDir().mkpath(QFileInfo(to).absolutePath()))
            throw failure(
                QStringLiteral("Не удалось создать папку %1.").arg(native(QFileInfo(to).absolutePath())));
        if (!QFile::copy(path, to)) {
            found.missing << name;
            continue;
        }
        ++res.pictures;
        res.pictureBytes += QFileInfo(to).size();
    }
    // One flush of the file system, not one a file: a register may hold thousands of sketches.
    const int fd = ::open(QFile::encodeName(root.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::syncfs(fd);
        ::close(fd);
    }
}

// The pictures of a copy on their way into a folder: staged beside it, compared with what is there
// already, and moved in only at the end. Nothing there is replaced.
class PicturesInto {
  public:
    // A path taken by something other than a folder is refused at once, before any picture is read
    // or staged.
    PicturesInto(const QString &folder, const QString &src)
        : folder_(QDir(folder).absolutePath()), src_(src) {
        const QFileInfo fi(folder_);
        if (fi.exists() && !fi.isDir())
            throw DbError(err::CannotOpen,
                          QStringLiteral("%1 уже существует и не является папкой: рисунки копии туда не "
                                         "записываются (укажите другую папку: --pictures ПАПКА).")
                              .arg(native(folder_)));
        // Remembered from the start, because it decides how place() works: a new folder is moved
        // in whole, an existing one gets file after file.
        existed_ = fi.isDir();
    }
    ~PicturesInto() = default;
    PicturesInto(const PicturesInto &) = delete;
    PicturesInto &operator=(const PicturesInto &) = delete;

    const QString &folder() const { return folder_; }
    // All pictures of the copy, while written() counts only those staged. With 10 in the copy and
    // 3 already there with the same bytes, count() is 10 and written() is 7.
    int count() const { return count_; }
    int written() const { return int(staged_.size()); }

    // Sorts one picture into three cases: the same bytes are already there and nothing is done,
    // something else has the name and it becomes a conflict, or the name is free and the bytes are
    // staged. Nothing in the folder itself is touched yet.
    void add(const QString &name, const QByteArray &data) {
        const QString rel = pictureNameBelow(name);
        if (rel.isEmpty())
            throw failure(QStringLiteral("Копия %1 повреждена: имя рисунка «%2» ведет за пределы папки.")
                              .arg(native(src_), name));
        ++count_;
        const QString there = QDir(folder_).filePath(rel);
        // A link is a conflict even when it leads to equal bytes. Sizes are compared first, so a
        // file of another length is not read.
        if (existed_ && (QFileInfo::exists(there) || QFileInfo(there).isSymLink())) {
            QFile f(there);
            if (!QFileInfo(there).isFile() || QFileInfo(there).isSymLink() || f.size() != data.size() ||
                !f.open(QIODevice::ReadOnly) || f.readAll() != data)
                conflicts_ << name;
            return;
        }
        // Made with the first new picture, so a copy whose pictures are all there already needs no
        // scratch folder, and place() has nothing to do.
        if (!scratch_) scratch_.emplace(folder_, QStringLiteral("restore"));
        const QString to = QDir(scratch_->path()).filePath(rel);
        QDir().mkpath(QFileInfo(to).absolutePath());
        QFile f(to);
        // NewOnly makes two names that lead to the same path an error instead of letting the
        // second overwrite the first.
        if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly) || f.write(data) != data.size() || !f.flush())
            throw failure(
                QStringLiteral("Не удалось записать рисунок %1: %2").arg(native(to), f.errorString()));
        staged_ << rel;
    }

    // Refuses the restore when another file has a picture's name there.
    void checkConflicts() const {
        // Call it after the last add() and before place(). At most five names are shown: with 7
        // conflicts the list is five names and an ellipsis.
        if (conflicts_.isEmpty()) return;
        QStringList shown = conflicts_.mid(0, 5);
        if (conflicts_.size() > 5) shown << QStringLiteral("…");
        throw DbError(
            err::CannotOpen,
            QStringLiteral("В папке %1 уже есть другие файлы под именами рисунков копии (%2): они не "
                           "заменяются. Укажите для рисунков другую папку: --pictures ПАПКА.")
                .arg(native(folder_), shown.join(QStringLiteral(", "))));
    }

    void place() {
        if (!scratch_) return;
        // The staged data is flushed before the moves, so that a name does not appear ahead of its
        // contents after a power loss.
        const int fd =
            ::open(QFile::encodeName(scratch_->path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            ::syncfs(fd);
            ::close(fd);
        }
        const QString cannot =
            QStringLiteral("Не удалось перенести рисунки в папку %1.").arg(native(folder_));
        if (!existed_) {
            if (!scratch_->placeAt(folder_)) throw failure(cannot);
            placedWhole_ = true;
            return;
        }
        // The folder was there, so files go in one by one and other programs may add to it
        // meanwhile. A name taken since add() looked makes the move fail; what was already moved
        // is taken back before the error is thrown.
        for (const QString &rel : std::as_const(staged_)) {
            const QString to = QDir(folder_).filePath(rel);
            QDir().mkpath(QFileInfo(to).absolutePath());
            if (!moveNoReplace(QDir(scratch_->path()).filePath(rel), to)) {
                undo();
                throw failure(cannot);
            }
            added_ << to;
        }
    }

    // Takes back what place() put there: the register did not come.
    void undo() {
        // The whole folder is removed only when place() itself put it there; otherwise just the
        // files it added go. Both records are cleared, so a second call does nothing, as when
        // restoreServer() calls undo() after place() has already done so.
        if (placedWhole_) QDir(folder_).removeRecursively();
        for (const QString &f : std::as_const(added_))
            QFile::remove(f);
        added_.clear();
        placedWhole_ = false;
    }

  private:
    QString folder_, src_;
    bool existed_ = false, placedWhole_ = false;
    std::optional<ScratchFolder> scratch_;
    // staged_ holds paths relative to the folder, added_ full paths already moved in, conflicts_
    // the names as the copy has them.
    QStringList staged_, added_, conflicts_;
    int count_ = 0;
};

// What the new register's settings name for the folder: kept when it names it already.
QString settingFor(const QString &stored, const QString &folder, const QStringList &bases) {
    // The stored text is kept when it leads to the same folder: a setting that resolves to
    // /a/Кроки/ matches the folder /a/Кроки. A setting relative to one of the bases thus stays as
    // it was.
    if (!stored.isEmpty() && folderOfJoin(picturesFolderPath(stored, bases)) == QDir::cleanPath(folder))
        return stored;
    return picturesFolderSetting(folder);
}

// ---------------------------------------------------------------- PostgreSQL

struct Run {
    // -1 for a tool that did not start or was killed by a signal; callers test for anything but 0.
    int code = -1;
    QString err;
};

// Said before anything is written: the tools are not part of this program's package.
void requireTools(const QStringList &tools) {
    QStringList missing;
    for (const QString &t : tools)
        if (serverTool(t).isEmpty()) missing << t;
    if (missing.isEmpty()) return;
    throw DbError(err::FileNotFound,
                  QStringLiteral("Не найдена программа %1: копия базы данных на сервере делается и "
                                 "восстанавливается программами pg_dump и pg_restore из пакета "
                                 "postgresql-client (apt-get install postgresql-client).")
                      .arg(missing.join(QStringLiteral(", "))));
}

Run runTool(const QString &tool, const QStringList &args, QByteArray *out = nullptr) {
    QProcess p;
    p.setProgram(serverTool(tool));
    p.setArguments(args);
    // With no input to read, a tool that asks a question gets an end of file instead of waiting
    // for an answer.
    p.setStandardInputFile(QProcess::nullDevice());
    // A run killed meanwhile takes its tool with it: nothing goes on writing beside the destination.
    p.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    p.start();
    if (!p.waitForStarted())
        return {-1, QStringLiteral("%1 не запускается (нужен пакет postgresql-client).").arg(tool)};
    // A dump of a large register takes long; the wait ends only with the tool.
    p.waitForFinished(-1);
    if (out) *out = p.readAllStandardOutput();
    Run r;
    // exitCode() means nothing after a crash, so that case becomes -1 and cannot be read as
    // success.
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.err = QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
    return r;
}

// The account behind the tools: the one of the address, its password from PGPASSWORD or the
// password file as for the program; never asked for (-w).
QString toolAddress(const ConnectionInfo &conn) {
    return conn.libpqString();
}

const QRegularExpression &verifierShape() {
    // The form in which PostgreSQL stores a SCRAM password: iterations and salt, then two keys.
    // ALTER ROLE takes a text of this form as a ready hash; another text could be taken as a plain
    // password and hashed, so loadRoles() drops lines that do not match.
    static const QRegularExpression re(
        QStringLiteral("^SCRAM-SHA-256\\$[0-9]+:[A-Za-z0-9+/=]+\\$[A-Za-z0-9+/=]+:[A-Za-z0-9+/=]+$"));
    return re;
}

struct Roles {
    // Empty when the register has no server accounts; restoreServer() then leaves the common roles
    // alone.
    QString prefix;
    QHash<qint64, QString> verifiers; // user code -> SCRAM hash ("" when not readable)
    bool passwords = false;
};

Roles readRoles(Database &db) {
    Roles r;
    if (!serverAccounts(db)) return r;
    r.prefix = rolePrefix(db);
    // In LIKE a bare underscore matches any character; the backslash makes it a plain one.
    const QString pattern = r.prefix + QStringLiteral("\\_u%");
    bool hashes = true;
    std::vector<std::vector<QVariant>> rows;
    // A refusal is expected for an ordinary account and answered by the second query. It must not
    // happen inside an open transaction, which PostgreSQL would then abort; backupServer() calls
    // this before its BEGIN.
    try {
        // Only a superuser reads the hashes; without them the accounts come back without passwords.
        rows = db.rows(QStringLiteral("SELECT rolname::text, coalesce(rolpassword, '') FROM pg_authid WHERE "
                                      "rolname LIKE ? ORDER BY 1"),
                       {pattern}, 2);
    } catch (const DbError &) {
        hashes = false;
        rows =
            db.rows(QStringLiteral("SELECT rolname::text, '' FROM pg_roles WHERE rolname LIKE ? ORDER BY 1"),
                    {pattern}, 2);
    }
    const QString head = r.prefix + QStringLiteral("_u");
    for (const auto &row : rows) {
        bool ok = false;
        // The user's code is what follows the head: with the prefix nortap16384, the role
        // nortap16384_u12 gives 12. A tail that is not a number is no user's account and is passed
        // over.
        const qint64 code = row[0].toString().mid(head.size()).toLongLong(&ok);
        if (ok) r.verifiers.insert(code, row[1].toString());
    }
    r.passwords = hashes;
    return r;
}

void writeRoles(const Roles &r, const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw failure(QStringLiteral("Не удалось записать %1: %2").arg(native(path), f.errorString()));
    // Access is narrowed to the owner while the file is still empty, before the hashes are
    // written.
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // One line with the prefix, then one for each user: code, tab, hash. An account whose hash was
    // not readable has nothing after the tab, which loadRoles() accepts.
    QByteArray text = "prefix\t" + r.prefix.toUtf8() + '\n';
    QList<qint64> codes = r.verifiers.keys();
    std::sort(codes.begin(), codes.end());
    for (qint64 c : codes)
        text += QByteArray::number(c) + '\t' + r.verifiers.value(c).toUtf8() + '\n';
    if (f.write(text) != text.size() || !f.flush())
        throw failure(QStringLiteral("Не удалось записать %1: %2").arg(native(path), f.errorString()));
    ::fsync(f.handle());
}

Roles loadRoles(const QString &path) {
    Roles r;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return r;
    for (const QByteArray &line : f.readAll().split('\n')) {
        const QList<QByteArray> parts = line.split('\t');
        if (parts.size() != 2) continue;
        if (parts[0] == "prefix") {
            r.prefix = QString::fromUtf8(parts[1]);
            continue;
        }
        bool ok = false;
        const qint64 code = parts[0].toLongLong(&ok);
        const QString v = QString::fromUtf8(parts[1]);
        if (ok && (v.isEmpty() || verifierShape().match(v).hasMatch())) r.verifiers.insert(code, v);
    }
    return r;
}

BackupResult backupServer(const ConnectionInfo &conn, const QString &dest, const QString &picturesFolder) {
    BackupResult res;
    auto db = Database::open(conn);
    const Roles roles = readRoles(*db);
    // The dump and the names of the pictures are read from one snapshot of the register: a sketch
    // changed meanwhile is the one the dump's row names.
    db->execDirect(QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ, READ ONLY"));
    // Other sessions can use the exported snapshot only while this transaction is open. That is
    // why COMMIT comes after pg_dump has ended, although the queries here are done long before.
    const QString snapshot = db->scalar(QStringLiteral("SELECT pg_export_snapshot()")).toString();
    res.points = countPoints(*db);
    FoundPictures found =
        findPictures(storedPicturesFolder(*db), namedPictures(*db), picturesFolder, {QDir::currentPath()});
    ScratchFolder tmp(dest, QStringLiteral("backup"));
    // Only the owner may enter the folder; this is set before the dump and the hashes are written
    // into it.
    QFile::setPermissions(tmp.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString dump = QDir(tmp.path()).filePath(DumpName);
    // One snapshot of the whole database, as the server's own tool takes it while others write.
    const Run d = runTool(QStringLiteral("pg_dump"),
                          {QStringLiteral("--format=custom"), QStringLiteral("-w"),
                           QStringLiteral("--snapshot=") + snapshot, QStringLiteral("--file=") + dump,
                           QStringLiteral("--dbname=") + toolAddress(conn)});
    db->execDirect(QStringLiteral("COMMIT"));
    db.reset();
    if (d.code != 0) throw failure(QStringLiteral("pg_dump не сделал копию: %1").arg(d.err));
    // The archive reads back whole: its table of contents is at its end.
    const Run l = runTool(QStringLiteral("pg_restore"), {QStringLiteral("--list"), dump});
    if (l.code != 0) throw failure(QStringLiteral("Копия %1 не читается: %2").arg(native(dump), l.err));
    QFile::setPermissions(dump, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    {
        QFile f(dump);
        if (f.open(QIODevice::ReadOnly)) ::fsync(f.handle());
        res.bytes = f.size();
    }
    writeRoles(roles, QDir(tmp.path()).filePath(RolesName));
    storePicturesFolder(tmp.path(), found, res);
    res.picturesFolder = found.folder;
    res.missingPictures = found.missing;
    res.missingPictures.sort();
    res.accounts = int(roles.verifiers.size());
    res.passwords = roles.passwords;
    if (!tmp.placeAt(dest)) refuseExisting(dest);
    return res;
}

QString restoreName(const QString &name) {
    // At most 40 characters of the name, then .restore- and a 32-bit random number as 8 hex
    // digits, zeros in front: 1f becomes 0000001f. The search for leftovers in restoreServer()
    // goes by exactly this form, so the two must change together.
    return QStringLiteral("%1.restore-%2")
        .arg(name.left(40))
        .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
}

ConnectionInfo maintenance(const ConnectionInfo &conn) {
    // A database that does not exist yet cannot be connected to, and PostgreSQL does not rename
    // the one a session is in, so such commands run from the postgres database.
    ConnectionInfo m = conn;
    m.dbname = QStringLiteral("postgres");
    return m;
}

// The accounts of a restored register are its own, named after its new database: two registers
// sharing accounts would drop each other's users. The password hashes come along where the backup
// holds them (they do not depend on the account's name).
QList<qint64> renewAccounts(Database &db, const Roles &roles) {
    const QVariant oid =
        db.scalar(QStringLiteral("SELECT oid FROM pg_database WHERE datname = current_database()"));
    const QString prefix = rolePrefixForOid(oid.toLongLong());
    const QString users = QStringLiteral("public.") + db.quote(QStringLiteral("Пользователи"));
    const QString code = db.quote(QStringLiteral("Код")), password = db.quote(QStringLiteral("Пароль"));
    Transaction tx(db);
    db.execDirect(QStringLiteral("CREATE OR REPLACE FUNCTION nortap.role_prefix() RETURNS text LANGUAGE sql "
                                 "IMMUTABLE AS $f$ SELECT '%1'::text $f$")
                      .arg(prefix));
    // A user whose hash the backup lacks has no password until one is given.
    QList<qint64> withHash;
    for (auto it = roles.verifiers.cbegin(); it != roles.verifiers.cend(); ++it)
        if (!it.value().isEmpty()) withHash << it.key();
    QStringList keep;
    for (qint64 c : withHash)
        keep << QString::number(c);
    // With no hashes the condition is left out, since an empty NOT IN () is not valid SQL, and
    // every password is cleared. With hashes for users 3 and 7 only those two keep theirs.
    db.exec(QStringLiteral("UPDATE %1 SET %2 = NULL%3")
                .arg(users, password,
                     keep.isEmpty()
                         ? QString()
                         : QStringLiteral(" WHERE %1 NOT IN (%2)").arg(code, keep.join(QLatin1Char(',')))));
    secureRegister(db);
    for (qint64 c : withHash) {
        const QString role = prefix + QStringLiteral("_u") + QString::number(c);
        // The list may name a user for whom secureRegister() made no account; a password for a
        // missing role would fail and undo all the others.
        if (!db.scalar(QStringLiteral("SELECT 1 FROM pg_roles WHERE rolname = ?"), {role}).isValid())
            continue;
        db.execDirect(
            db.scalar(QStringLiteral("SELECT format('ALTER ROLE %I PASSWORD %L', ?::text, ?::text)"),
                      {role, roles.verifiers.value(c)})
                .toString());
    }
    tx.commit();
    QList<qint64> without;
    for (const auto &row : db.rows(QStringLiteral("SELECT %1 FROM %2 WHERE %3 IS NULL OR %3 = '' ORDER BY 1")
                                       .arg(code, users, password),
                                   {}, 1))
        without << row[0].toLongLong();
    return without;
}

RestoreResult restoreServer(const QString &src, const ConnectionInfo &target, const QString &picturesFolder) {
    const QString dump = QDir(src).filePath(DumpName);
    if (!QFileInfo(dump).isFile())
        throw DbError(err::FileNotFound,
                      QStringLiteral("В %1 нет копии базы данных (%2).").arg(native(src), DumpName));
    const Run l = runTool(QStringLiteral("pg_restore"), {QStringLiteral("--list"), dump});
    if (l.code != 0) throw failure(QStringLiteral("Копия %1 не читается: %2").arg(native(dump), l.err));
    // An early refusal that saves the work of a restore; the rename at the end settles it if the
    // name is taken later.
    if (serverDatabaseExists(target))
        throw DbError(err::CannotOpen,
                      QStringLiteral("База данных %1 уже существует (или сервер не отвечает): она не "
                                     "будет перезаписана.")
                          .arg(target.displayName()));
    // The pictures first: a folder that cannot take them refuses the restore before the server is
    // asked for anything.
    std::optional<PicturesInto> pictures;
    const QString picturesSrc = QDir(src).filePath(PicturesName);
    if (QFileInfo(picturesSrc).isDir()) {
        pictures.emplace(picturesFolder.isEmpty() ? defaultPicturesFolder(target) : picturesFolder, src);
        QDirIterator it(picturesSrc, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            // Links are passed over, so only files that lie in the copy itself are brought in.
            if (QFileInfo(file).isSymLink()) continue;
            QFile f(file);
            if (!f.open(QIODevice::ReadOnly))
                throw failure(
                    QStringLiteral("Не удалось прочитать %1: %2").arg(native(file), f.errorString()));
            pictures->add(QDir(picturesSrc).relativeFilePath(file), f.readAll());
        }
        pictures->checkConflicts();
    }
    const Roles roles = loadRoles(QDir(src).filePath(RolesName));
    // The grants of the dump name the old register's common roles: they must be there while it is
    // read in (a server that never had them gets them for that time only), and lose every right in
    // the new register once its own roles have them.
    QStringList oldGroups, madeGroups;
    if (!roles.prefix.isEmpty()) {
        // The prefix comes from a text file and becomes part of role names, so only the form
        // nortap and digits is accepted.
        if (!QRegularExpression(QStringLiteral("^nortap[0-9]+$")).match(roles.prefix).hasMatch())
            throw failure(QStringLiteral("Список учетных записей копии %1 поврежден.").arg(native(src)));
        oldGroups << roles.prefix + QStringLiteral("_user") << roles.prefix + QStringLiteral("_admin");
        auto a = Database::open(maintenance(target));
        for (const QString &g : oldGroups)
            if (!a->scalar(QStringLiteral("SELECT 1 FROM pg_roles WHERE rolname = ?"), {g}).isValid()) {
                a->execDirect(QStringLiteral("CREATE ROLE %1 NOLOGIN").arg(a->quote(g)));
                // Only roles created here are listed, so a role that another register on the
                // server uses is not dropped at the end.
                madeGroups << g;
            }
    }
    // Runs after success as well as after failure. The list is emptied, so a second call does
    // nothing.
    auto dropMade = [&] {
        if (madeGroups.isEmpty()) return;
        try {
            auto a = Database::open(maintenance(target));
            for (const QString &g : madeGroups)
                a->execDirect(QStringLiteral("DROP ROLE IF EXISTS %1").arg(a->quote(g)));
        } catch (const DbError &e) {
            // Tidying after a failed restore: its own error is the one reported.
            NORTAP_SKIPPED(log::data, e);
        }
        madeGroups.clear();
    };

    // Filled under another name and renamed at the end, when complete and checked: a run stopped
    // half way leaves no register under the target's name.
    ConnectionInfo scratch = target;
    scratch.dbname = restoreName(target.dbname);
    // A restore holds a lock named by its scratch database for its whole run (the session's, gone
    // with a killed run): one that nobody holds was left by a run killed half way, and goes.
    auto guard = Database::open(maintenance(target));
    const QString head = target.dbname.left(40) + QStringLiteral(".restore-");
    for (const auto &row :
         guard->rows(QStringLiteral("SELECT datname::text FROM pg_database WHERE left(datname, ?) = ?"),
                     {int(head.size()), head}, 1)) {
        const QString name = row[0].toString();
        // The query has matched the beginning; the rest must be exactly 8 hex digits, so that a
        // database a person named alike, such as x.restore-old, is not dropped.
        if (!QRegularExpression(QStringLiteral("^[0-9a-f]{8}$")).match(name.mid(head.size())).hasMatch())
            continue;
        // A lock not granted means that another restore is still running on that database, and it
        // is left alone.
        if (!guard->scalar(QStringLiteral("SELECT pg_try_advisory_lock(hashtext(?))"), {name}).toBool())
            continue;
        ConnectionInfo left = target;
        left.dbname = name;
        dropServerDatabase(left);
        guard->scalar(QStringLiteral("SELECT pg_advisory_unlock(hashtext(?))"), {name});
    }
    // Taken before the database is created, so that another restore cannot find it without a lock
    // and drop it as a leftover.
    guard->scalar(QStringLiteral("SELECT pg_advisory_lock(hashtext(?))"), {scratch.dbname});
    guard->execDirect(QStringLiteral("CREATE DATABASE %1 ENCODING 'UTF8' TEMPLATE template0")
                          .arg(guard->quote(scratch.dbname)));
    RestoreResult res;
    try {
        // The tool runs in one transaction and stops at the first error, so an exit code of 0
        // stands for a complete load. Owners from the old server are not set, since those roles
        // may not exist here.
        const Run r = runTool(QStringLiteral("pg_restore"),
                              {QStringLiteral("--no-owner"), QStringLiteral("--single-transaction"),
                               QStringLiteral("--exit-on-error"), QStringLiteral("-w"),
                               QStringLiteral("--dbname=") + toolAddress(scratch), dump});
        if (r.code != 0) throw failure(QStringLiteral("pg_restore не восстановил копию: %1").arg(r.err));
        {
            // This block ends the connection before the rename below, which PostgreSQL refuses
            // while a session is in the database.
            auto db = Database::open(scratch);
            if (serverAccounts(*db)) {
                // The register's own roles are set up first; then the old common roles lose their
                // grants on tables, sequences, functions and the two schemas. dropMade() needs
                // that, as PostgreSQL does not drop a role that still holds rights.
                res.withoutPassword = renewAccounts(*db, roles);
                QStringList groups;
                for (const QString &g : oldGroups)
                    groups << db->quote(g);
                const QString from = groups.join(QStringLiteral(", "));
                for (const char *what : {"TABLES", "SEQUENCES", "FUNCTIONS"})
                    db->execDirect(QStringLiteral("REVOKE ALL ON ALL %1 IN SCHEMA public, nortap FROM %2")
                                       .arg(QLatin1String(what), from));
                db->execDirect(QStringLiteral("REVOKE ALL ON SCHEMA public, nortap FROM %1").arg(from));
            }
            const QStringList problems = checkRegister(*db);
            if (!problems.isEmpty())
                throw failure(QStringLiteral("Восстановленная база данных не прошла проверку:\n") +
                              problems.join(QLatin1Char('\n')));
            res.points = countPoints(*db);
            res.upgradeNeeded = upkeepNeeded(*db);
            if (pictures) {
                // Written while the register still has its scratch name, so it appears with the
                // right folder already set.
                res.picturesSetting =
                    settingFor(storedPicturesFolder(*db), pictures->folder(), {QDir::currentPath()});
                db->exec(QStringLiteral("UPDATE %1 SET %2 = ?")
                             .arg(db->quote(QStringLiteral("Настройка")), db->quote(QStringLiteral("Кроки"))),
                         {res.picturesSetting});
            }
        }
        // Pictures before the rename: the rename is the last step that can fail the restore, and
        // until then undo() can take them back. A register under its final name therefore has its
        // pictures.
        if (pictures) pictures->place();
        auto a = Database::open(maintenance(target));
        // Fails when a database of the target's name appeared meanwhile: it is never replaced.
        a->execDirect(QStringLiteral("ALTER DATABASE %1 RENAME TO %2")
                          .arg(a->quote(scratch.dbname), a->quote(target.dbname)));
    } catch (...) {
        // Pictures, scratch database and borrowed roles are removed in this order; the roles can
        // go only once no database holds rights for them.
        if (pictures) pictures->undo();
        dropServerDatabase(scratch);
        dropMade();
        throw;
    }
    if (pictures) {
        res.pictures = pictures->count();
        res.picturesWritten = pictures->written();
        res.picturesFolder = pictures->folder();
    }
    dropMade();
    return res;
}

} // namespace

QString serverTool(const QString &name) {
    const QString given = qEnvironmentVariable("NORTAP_PG_BINDIR");
    // When the variable is set it alone decides: a tool not found there gives an empty path, with
    // no search elsewhere.
    if (!given.isEmpty()) {
        const QString tool = QDir(given).filePath(name);
        return QFileInfo(tool).isExecutable() ? tool : QString();
    }
    QStringList found;
    for (const QString &v :
         QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (QFileInfo(QStringLiteral("/usr/lib/postgresql/%1/bin/%2").arg(v, name)).isExecutable())
            found << v;
    // The newest: a dump is read by its own version and later ones, and dumps older servers.
    std::sort(found.begin(), found.end(),
              [](const QString &a, const QString &b) { return a.toInt() < b.toInt(); });
    // Versions were ordered as numbers, so 9 comes before 16; as text 16 would come first and 9 be
    // taken as the newest.
    if (!found.isEmpty()) return QStringLiteral("/usr/lib/postgresql/%1/bin/%2").arg(found.last(), name);
    return QStandardPaths::findExecutable(name);
}

QStringList checkRegister(Database &db) {
    QStringList problems;
    db.forgetCatalog();
    for (const schema::TableDef &t : schema::tables()) {
        if (!db.hasTable(t.name)) {
            problems << QStringLiteral("нет таблицы %1").arg(t.name);
            continue;
        }
        QStringList columns;
        for (const schema::ColumnDef &c : t.columns)
            columns << c.name;
        if (db.columnsPresent(t.name, columns) != columns.size())
            problems << QStringLiteral("в таблице %1 не все поля").arg(t.name);
    }
    // The register's version is the upkeep steps it records: one a later version of the program
    // made holds what this one does not know, and is not taken as a copy of this program's.
    QSet<int> known;
    for (const UpkeepStep &st : upkeepSteps())
        known.insert(st.number);
    const bool lite = db.engine() == Engine::SQLite;
    // Each engine is asked in its own way, with a result only if the table exists. A register
    // without nt_upkeep has no recorded steps, and the version is not checked.
    if (db.scalar(
              lite ? QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'nt_upkeep'")
                   : QStringLiteral("SELECT 1 WHERE to_regclass('nt_upkeep') IS NOT NULL"))
            .isValid()) {
        QStringList unknown;
        for (const auto &row : db.rows(QStringLiteral("SELECT step FROM nt_upkeep ORDER BY step"), {}, 1))
            if (!known.contains(row[0].toInt())) unknown << row[0].toString();
        if (!unknown.isEmpty())
            problems << QStringLiteral("база сделана более новой версией программы (шаги обновления %1)")
                            .arg(unknown.join(QStringLiteral(", ")));
    }
    for (const schema::TableDef &t : schema::tables()) {
        const KeptCounts *k = db.keptCounts(t.name);
        if (!k) continue;
        const QString base = db.quote(k->base);
        const qint64 rows = db.scalar(QStringLiteral("SELECT count(*) FROM %1").arg(base)).toLongLong();
        // sum() over no rows is NULL, which coalesce() turns into 0, so an empty table with empty
        // counters agrees.
        const qint64 kept =
            db.scalar(QStringLiteral("SELECT coalesce(sum(n), 0) FROM %1").arg(db.quote(k->table)))
                .toLongLong();
        const qint64 datedRows = db.scalar(QStringLiteral("SELECT count(*) FROM %1 WHERE %2 IS NOT NULL")
                                               .arg(base, db.quote(k->dated)))
                                     .toLongLong();
        const qint64 datedKept =
            db.scalar(QStringLiteral("SELECT coalesce(sum(n), 0) FROM %1").arg(db.quote(k->datedTable)))
                .toLongLong();
        // Counters and rows must agree both in total and among dated rows: 100 rows against a sum
        // of 99 is reported as 99 из 100.
        if (rows != kept || datedRows != datedKept)
            problems << QStringLiteral("счетчики таблицы %1 расходятся с записями: %2 из %3, %4 из %5")
                            .arg(k->base)
                            .arg(kept)
                            .arg(rows)
                            .arg(datedKept)
                            .arg(datedRows);
    }
    return problems;
}

BackupResult backupRegister(const ConnectionInfo &conn, const QString &destIn,
                            const QString &picturesFolder) {
    const QString dest = fileOf(destIn);
    refuseExisting(dest);
    removeLeftovers(dest);
    if (conn.engine == Engine::PostgreSQL) {
        requireTools({QStringLiteral("pg_dump"), QStringLiteral("pg_restore")});
        return backupServer(conn, dest, picturesFolder);
    }
    if (!QFileInfo::exists(conn.path))
        throw DbError(err::FileNotFound,
                      QStringLiteral("Не найден файл базы данных %1.").arg(conn.displayName()));
    if (fileOf(conn.path) == dest) refuseExisting(dest);
    BackupResult res;
    ScratchFile tmp(dest, QStringLiteral("backup"));
    {
        // Both connections close at the end of this block, so the count and the size below are
        // taken from a finished file.
        Sqlite from(conn.path, SQLITE_OPEN_READONLY);
        Sqlite to(tmp.path(), SQLITE_OPEN_READWRITE);
        copySqlite(from.h, to.h, conn.displayName());
        // The names as the copy holds them; the register's folder is the usual start folder too.
        FoundPictures found =
            findPictures(sqliteTexts(to.h, picturesFolderSql()).value(0), sqliteNamedPictures(to.h),
                         picturesFolder, {QDir::currentPath(), QFileInfo(conn.path).absolutePath()});
        // Before the integrity check, so that it covers the picture table as well.
        storePicturesSqlite(to.h, found, res);
        res.picturesFolder = found.folder;
        res.missingPictures = found.missing;
        res.missingPictures.sort();
        const QStringList problems = integrityProblems(to.h);
        if (!problems.isEmpty())
            throw failure(QStringLiteral("Копия базы данных %1 повреждена: %2")
                              .arg(conn.displayName(), problems.join(QStringLiteral("; "))));
    }
    {
        // Read as it is: opening it through the layer would add what it lacks.
        Sqlite check(tmp.path(), SQLITE_OPEN_READONLY);
        sqlite3_stmt *st = nullptr;
        const QByteArray sql = QStringLiteral("SELECT count(*) FROM \"%1\"").arg(PointsTable).toUtf8();
        if (sqlite3_prepare_v2(check.h, sql.constData(), -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            res.points = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
    }
    res.bytes = QFileInfo(tmp.path()).size();
    if (!tmp.placeAt(dest)) refuseExisting(dest);
    return res;
}

RestoreResult restoreRegister(const QString &srcIn, const ConnectionInfo &target,
                              const QString &picturesFolder) {
    const QString src = fileOf(srcIn);
    if (!QFileInfo::exists(src))
        throw DbError(err::FileNotFound, QStringLiteral("Не найдена копия %1.").arg(native(src)));
    if (target.engine == Engine::PostgreSQL) {
        if (!QFileInfo(src).isDir())
            throw DbError(err::CannotOpen,
                          QStringLiteral("Копия базы данных на сервере — папка (%1 и %2), а %3 — файл.")
                              .arg(DumpName, RolesName, native(src)));
        requireTools({QStringLiteral("pg_restore")});
        return restoreServer(src, target, picturesFolder);
    }
    if (QFileInfo(src).isDir())
        throw DbError(err::CannotOpen,
                      QStringLiteral("%1 — копия базы данных на сервере; файл SQLite из нее не делается.")
                          .arg(native(src)));
    const QString path = fileOf(target.path);
    refuseExisting(path);
    removeLeftovers(path);
    RestoreResult res;
    ScratchFile tmp(path, QStringLiteral("restore"));
    std::optional<PicturesInto> pictures;
    {
        Sqlite from(src, SQLITE_OPEN_READONLY);
        Sqlite to(tmp.path(), SQLITE_OPEN_READWRITE);
        copySqlite(from.h, to.h, native(src));
        const QStringList problems = integrityProblems(to.h);
        if (!problems.isEmpty())
            throw failure(QStringLiteral("Копия %1 повреждена: %2")
                              .arg(native(src), problems.join(QStringLiteral("; "))));
        if (!sqliteTexts(
                 to.h, QStringLiteral("SELECT name FROM sqlite_master WHERE name = '%1'").arg(PicturesTable))
                 .isEmpty()) {
            pictures.emplace(picturesFolder.isEmpty() ? defaultPicturesFolder(target) : picturesFolder, src);
            sqlite3_stmt *st = nullptr;
            if (sqlite3_prepare_v2(
                    to.h, QStringLiteral("SELECT name, data FROM %1").arg(PicturesTable).toUtf8().constData(),
                    -1, &st, nullptr) != SQLITE_OK)
                throw failure(QStringLiteral("Рисунки копии %1 не читаются: %2")
                                  .arg(native(src), QString::fromUtf8(sqlite3_errmsg(to.h))));
            int rc;
            while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
                const auto *n = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
                const auto *b = static_cast<const char *>(sqlite3_column_blob(st, 1));
                try {
                    pictures->add(QString::fromUtf8(n ? n : ""),
                                  QByteArray(b, b ? sqlite3_column_bytes(st, 1) : 0));
                } catch (...) {
                    // The statement must be finalized on this way out too, because sqlite3_close()
                    // refuses to close a connection with a live one.
                    sqlite3_finalize(st);
                    throw;
                }
            }
            sqlite3_finalize(st);
            // The loop ends on an error as well as on the last row; only SQLITE_DONE shows that
            // all pictures were read.
            if (rc != SQLITE_DONE)
                throw failure(QStringLiteral("Рисунки копии %1 не читаются: %2")
                                  .arg(native(src), QString::fromUtf8(sqlite3_errmsg(to.h))));
            pictures->checkConflicts();
            // The register holds its pictures' names; the files are in their folder now.
            res.picturesSetting =
                settingFor(sqliteTexts(to.h, picturesFolderSql()).value(0), pictures->folder(),
                           {QDir::currentPath(), QFileInfo(path).absolutePath()});
            sqlite3_stmt *up = nullptr;
            const QByteArray v = res.picturesSetting.toUtf8();
            if (sqlite3_prepare_v2(to.h, "UPDATE \"Настройка\" SET \"Кроки\" = ?", -1, &up, nullptr) !=
                SQLITE_OK)
                throw failure(QString::fromUtf8(sqlite3_errmsg(to.h)));
            sqlite3_bind_text(up, 1, v.constData(), int(v.size()), SQLITE_TRANSIENT);
            rc = sqlite3_step(up);
            sqlite3_finalize(up);
            if (rc != SQLITE_DONE) throw failure(QString::fromUtf8(sqlite3_errmsg(to.h)));
            // The pictures are staged as files by now, so the table goes from the new register.
            // DROP only marks its pages as free; VACUUM gives their space back to the disk.
            sqliteRun(to.h, QStringLiteral("DROP TABLE %1").arg(PicturesTable),
                      QStringLiteral("Копия не восстановлена"));
            sqliteRun(to.h, QStringLiteral("VACUUM"), QStringLiteral("Копия не восстановлена"));
        }
    }
    {
        auto db = Database::open(ConnectionInfo::parse(tmp.path()));
        const QStringList problems = checkRegister(*db);
        if (!problems.isEmpty())
            throw failure(QStringLiteral("Копия %1 не прошла проверку:\n").arg(native(src)) +
                          problems.join(QLatin1Char('\n')));
        res.points = countPoints(*db);
        res.upgradeNeeded = upkeepNeeded(*db);
    }
    if (pictures) {
        // Pictures go in first and the register's file last. If the pictures cannot be placed, no
        // register appears; if the file cannot, undo() takes the pictures back.
        pictures->place();
        res.pictures = pictures->count();
        res.picturesWritten = pictures->written();
        res.picturesFolder = pictures->folder();
    }
    if (!tmp.placeAt(path)) {
        if (pictures) pictures->undo();
        refuseExisting(path);
    }
    return res;
}

} // namespace nortap::data
