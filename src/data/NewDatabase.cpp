#include "NewDatabase.h"

#include "Demo.h"
#include "Schema.h"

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
        tx.commit();
    }
    if (demo && db.engine() == Engine::PostgreSQL) db.execDirect(QStringLiteral("ANALYZE"));
    db.forgetCatalog();
    return res;
}

std::unique_ptr<Database> createDatabase(const ConnectionInfo &conn, const NewDatabaseOptions &o,
                                         NewDatabaseResult *result) {
    std::unique_ptr<Database> db = Database::createEmpty(conn);
    try {
        NewDatabaseResult res = initialiseDatabase(*db, o);
        if (result) *result = res;
    } catch (...) {
        if (conn.engine == Engine::SQLite) {
            db.reset();
            QFile::remove(conn.path);
            QFile::remove(conn.path + QStringLiteral("-journal"));
        }
        throw;
    }
    return db;
}

} // namespace nortap::data
