/*
 * Makes a database for a test, either a SQLite file under dir_ or a randomly named database on a
 * PostgreSQL server, and drops the latter at the end. Both constructors go through make(), which
 * also sets the new database as Database::current(). The free functions repeat a test's data rows
 * for the engines at hand.
 */
#include "TestDb.h"

#include "data/Schema.h"
#include "data/ServerAccounts.h"

#include <QUuid>
#include <QtTest>

namespace nortap::test {

using data::ConnectionInfo;
using data::Database;
using data::Engine;

QList<Engine> engines() {
    QList<Engine> r{Engine::SQLite};
    if (!qEnvironmentVariable("NORTAP_TEST_PG").isEmpty()) r << Engine::PostgreSQL;
    return r;
}

int errorOf(const std::function<void()> &f) {
    try {
        f();
    } catch (const data::DbError &e) {
        return e.number();
    }
    // 0 means nothing was thrown; an exception other than DbError passes through to the caller.
    return 0;
}

void addEngineRows(const char *flag, std::initializer_list<std::pair<const char *, bool>> variants) {
    QTest::addColumn<int>("engine");
    QTest::addColumn<bool>(flag);
    // Each engine gets each variant: two engines and two variants make four rows, named like
    // "sqlite: label".
    for (Engine e : engines())
        for (const auto &[label, value] : variants)
            QTest::newRow(qPrintable(engineName(e) + QStringLiteral(": ") + QString::fromUtf8(label)))
                << int(e) << value;
}

QString engineName(Engine e) {
    return e == Engine::SQLite ? QStringLiteral("sqlite") : QStringLiteral("postgresql");
}

TestDb::TestDb(Engine e, bool withSchema, bool withRows) {
    if (e == Engine::PostgreSQL) server_ = ConnectionInfo::parse(qEnvironmentVariable("NORTAP_TEST_PG"));
    make(e, withSchema, withRows);
}

TestDb::TestDb(const ConnectionInfo &server) : server_(server) {
    make(Engine::PostgreSQL, true, true);
}

void TestDb::make(Engine e, bool withSchema, bool withRows) {
    if (e == Engine::SQLite) {
        conn_ = ConnectionInfo::parse(dir_.filePath(QStringLiteral("Main.mdb")));
    } else {
        // Only the database name differs from server_, which is kept unchanged for the connection
        // that creates and later drops the database.
        conn_ = server_;
        pgName_ = QStringLiteral("nortap_test_") + QUuid::createUuid().toString(QUuid::Id128).left(16);
        conn_.dbname = pgName_;
        auto a = Database::open(server_);
        // template0 allows an encoding other than the one template1 has.
        a->execDirect(QStringLiteral("CREATE DATABASE ") + a->quote(pgName_) +
                      QStringLiteral(" ENCODING 'UTF8' TEMPLATE template0"));
    }
    db_ = e == Engine::SQLite ? Database::createEmpty(conn_) : Database::open(conn_);
    if (withSchema) {
        data::schema::createTables(*db_);
        // Rows need the tables, so withRows has no effect without withSchema.
        if (withRows) data::schema::fillRequiredRows(*db_, QStringLiteral("admin"), QStringLiteral("admin"));
    }
    Database::setCurrent(db_.get());
}

TestDb::~TestDb() {
    // Our own connection goes first; FORCE below ends those still open, such as one from
    // openAgain().
    close();
    if (!pgName_.isEmpty()) {
        try {
            auto a = Database::open(server_);
            // Read before the drop, which removes the pg_database row; the prefix of the roles is
            // derived from this oid.
            const QVariant oid =
                a->scalar(QStringLiteral("SELECT oid FROM pg_database WHERE datname = ?"), {pgName_});
            a->execDirect(QStringLiteral("DROP DATABASE IF EXISTS ") + a->quote(pgName_) +
                          QStringLiteral(" WITH (FORCE)"));
            // Roles outlive their database: a register's server accounts go with it.
            if (oid.isValid()) data::dropRegisterRoles(*a, data::rolePrefixForOid(oid.toLongLong()));
        } catch (...) {
        }
    }
}

std::unique_ptr<Database> TestDb::openAgain() const {
    return Database::open(conn_);
}

void TestDb::close() {
    // Another TestDb made later may be the current one by now, and it stays so. A second call does
    // no harm, so a test may close before the destructor does.
    if (Database::current() == db_.get()) Database::setCurrent(nullptr);
    db_.reset();
}

} // namespace nortap::test
