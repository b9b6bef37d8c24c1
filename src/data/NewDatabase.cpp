#include "NewDatabase.h"

#include "Demo.h"
#include "Log.h"
#include "RegisterPictures.h"
#include "Schema.h"
#include "ScratchFile.h"
#include "ServerAccounts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <optional>

namespace nortap::data {

namespace {

QString picturesFolder(const ConnectionInfo &conn, const NewDatabaseOptions &o) {
    return o.picturesFolder.isEmpty() ? defaultPicturesFolder(conn) : o.picturesFolder;
}

void placePictures(std::optional<ScratchFolder> &pictures, const NewDatabaseResult &res) {
    if (pictures && !pictures->place())
        throw DbError(err::Other,
                      QStringLiteral("Не удалось перенести рисунки в папку %1.").arg(res.picturesFolder));
}

// Fills the database in one transaction: a failure leaves it as empty as it was (DDL is
// transactional on both engines). The demonstration pictures are written into a folder beside
// theirs and put in place just before the commit: a run stopped after it leaves a register with
// its pictures, one stopped before leaves only a folder, which the next run clears.
NewDatabaseResult fillNew(Database &db, const NewDatabaseOptions &o, std::optional<ScratchFolder> &pictures) {
    // The demonstration points load into bare tables; references and indexes follow.
    const bool demo = o.demoPoints > 0;
    NewDatabaseResult res;
    const QString folder = picturesFolder(db.conn(), o);
    removeLeftovers(folder);
    if (demo) pictures.emplace(folder, QStringLiteral("create"));
    {
        Transaction tx(db);
        demo ? schema::createTablesForBulkLoad(db) : schema::createTables(db);
        schema::fillRequiredRows(db, o.adminName, o.adminPassword);
        if (demo) {
            res = demo::fill(db, o.demoPoints, folder, o.progress, pictures->path());
            schema::finishBulkLoad(db);
        }
        if (o.serverAccounts && db.engine() == Engine::PostgreSQL) {
            secureRegister(db);
            const qint64 admin =
                db.scalar(QStringLiteral("SELECT min(%1) FROM %2")
                              .arg(db.quote(QStringLiteral("Код")), db.quote(QStringLiteral("Пользователи"))))
                    .toLongLong();
            setServerPassword(db, admin, o.adminPassword);
        }
        placePictures(pictures, res);
        tx.commit();
    }
    if (demo && db.engine() == Engine::PostgreSQL) db.execDirect(QStringLiteral("ANALYZE"));
    db.forgetCatalog();
    return res;
}

ConnectionInfo serverMaintenance(const ConnectionInfo &conn) {
    ConnectionInfo admin = conn;
    admin.dbname = QStringLiteral("postgres");
    return admin;
}

} // namespace

NewDatabaseResult initialiseDatabase(Database &db, const NewDatabaseOptions &o) {
    std::optional<ScratchFolder> pictures;
    return fillNew(db, o, pictures);
}

bool serverDatabaseExists(const ConnectionInfo &conn) {
    try {
        auto a = Database::open(serverMaintenance(conn));
        return a->scalar(QStringLiteral("SELECT 1 FROM pg_database WHERE datname = ?"), {conn.dbname})
            .isValid();
    } catch (const DbError &) {
        return true;
    }
}

void dropServerDatabase(const ConnectionInfo &conn) {
    try {
        auto a = Database::open(serverMaintenance(conn));
        const QVariant oid =
            a->scalar(QStringLiteral("SELECT oid FROM pg_database WHERE datname = ?"), {conn.dbname});
        if (!oid.isValid()) return;
        a->execDirect(QStringLiteral("DROP DATABASE IF EXISTS ") + a->quote(conn.dbname));
        // Accounts outlive their database.
        dropRegisterRoles(*a, rolePrefixForOid(oid.toLongLong()));
    } catch (const DbError &e) {
        // The error that made the run fail is the one the caller reports.
        NORTAP_SKIPPED(log::data, e);
    }
}

std::unique_ptr<Database> createDatabase(const ConnectionInfo &conn, const NewDatabaseOptions &o,
                                         NewDatabaseResult *result) {
    // Before any refusal: a run killed between its commit and its pictures' move would otherwise
    // keep its half folder for good, the register being there now.
    removeLeftovers(picturesFolder(conn, o));
    if (conn.engine != Engine::SQLite) {
        // A database made here and not filled goes again; one that was there stays as it was.
        const bool existed = serverDatabaseExists(conn);
        std::unique_ptr<Database> db = Database::createEmpty(conn);
        std::optional<ScratchFolder> pictures;
        NewDatabaseResult res;
        try {
            res = fillNew(*db, o, pictures);
        } catch (...) {
            db.reset();
            if (!existed) dropServerDatabase(conn);
            throw;
        }
        if (result) *result = res;
        return db;
    }
    // Made beside its place and moved there complete: a run stopped half way leaves no register
    // without tables under the register's name, and the next run clears what it left.
    if (QFileInfo::exists(conn.path))
        throw DbError(err::CannotOpen,
                      QStringLiteral("База данных %1 уже существует: она не будет перезаписана.")
                          .arg(conn.displayName()));
    removeLeftovers(conn.path);
    NewDatabaseResult res;
    std::optional<ScratchFolder> pictures;
    {
        ScratchFile tmp(conn.path, QStringLiteral("create"));
        {
            ConnectionInfo scratch = conn;
            scratch.path = tmp.path();
            std::unique_ptr<Database> db = Database::open(scratch);
            res = fillNew(*db, o, pictures); // pictures: beside the scratch file is beside the database
        }
        if (!tmp.placeAt(conn.path))
            throw DbError(err::CannotOpen,
                          QStringLiteral("База данных %1 появилась, пока создавалась новая: она не будет "
                                         "перезаписана.")
                              .arg(conn.displayName()));
    }
    if (result) *result = res;
    return Database::open(conn);
}

} // namespace nortap::data
