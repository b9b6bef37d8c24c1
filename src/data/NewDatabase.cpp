#include "NewDatabase.h"

#include "Demo.h"
#include "Schema.h"
#include "ScratchFile.h"
#include "ServerAccounts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace nortap::data {

namespace {

QString defaultPicturesFolder(const Database &db) {
    if (db.engine() == Engine::SQLite)
        return QFileInfo(db.conn().path).absoluteDir().filePath(QStringLiteral("Кроки"));
    return QDir::current().filePath(QStringLiteral("Кроки"));
}

} // namespace

NewDatabaseResult initialiseDatabase(Database &db, const NewDatabaseOptions &o) {
    // One transaction: a failure leaves the database as empty as it was (DDL is transactional on
    // both engines). The demonstration points load into bare tables; references and indexes follow.
    const bool demo = o.demoPoints > 0;
    NewDatabaseResult res;
    {
        Transaction tx(db);
        demo ? schema::createTablesForBulkLoad(db) : schema::createTables(db);
        schema::fillRequiredRows(db, o.adminName, o.adminPassword);
        if (demo) {
            res = demo::fill(db, o.demoPoints,
                             o.picturesFolder.isEmpty() ? defaultPicturesFolder(db) : o.picturesFolder,
                             o.progress);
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
        tx.commit();
    }
    if (demo && db.engine() == Engine::PostgreSQL) db.execDirect(QStringLiteral("ANALYZE"));
    db.forgetCatalog();
    return res;
}

std::unique_ptr<Database> createDatabase(const ConnectionInfo &conn, const NewDatabaseOptions &o,
                                         NewDatabaseResult *result) {
    if (conn.engine != Engine::SQLite) {
        std::unique_ptr<Database> db = Database::createEmpty(conn);
        NewDatabaseResult res = initialiseDatabase(*db, o);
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
    {
        ScratchFile tmp(conn.path, QStringLiteral("create"));
        {
            ConnectionInfo scratch = conn;
            scratch.path = tmp.path();
            std::unique_ptr<Database> db = Database::open(scratch);
            res = initialiseDatabase(*db, o); // pictures: beside the scratch file is beside the database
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
