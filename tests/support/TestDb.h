#pragma once
// Throwaway databases for tests: a SQLite file in a temporary folder, or, when NORTAP_TEST_PG
// names a server (postgresql://user@/postgres?host=/socket/dir&port=N style, see .ci/run),
// a fresh PostgreSQL database on it, dropped when the fixture goes.

#include "data/Database.h"

#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <initializer_list>
#include <memory>
#include <utility>

namespace nortap::test {

// The engines to run data-layer tests on: SQLite always, PostgreSQL when a server is given.
QList<data::Engine> engines();
QString engineName(data::Engine e);
// The number of the database error f throws; 0 when it throws none.
int errorOf(const std::function<void()> &f);
// Test data of an engine column and a yes/no column: each variant on each engine, named
// "<engine>: <label>".
void addEngineRows(const char *flag, std::initializer_list<std::pair<const char *, bool>> variants);
// Test data of an engine column alone (of type T: int or data::Engine): one row per engine, named
// after it.
template <class T = int> void addEngineRows() {
    QTest::addColumn<T>("engine");
    for (data::Engine e : engines())
        QTest::newRow(qPrintable(engineName(e))) << T(e);
}

class TestDb {
  public:
    // withSchema: every table of the register; withRows: also the required rows and user "admin"
    // (password "admin").
    explicit TestDb(data::Engine e = data::Engine::SQLite, bool withSchema = true, bool withRows = true);
    // A register with its rows on another server than NORTAP_TEST_PG's (one the test stops and starts).
    explicit TestDb(const data::ConnectionInfo &server);
    ~TestDb();
    data::Database &db() { return *db_; }
    const data::ConnectionInfo &conn() const { return conn_; }
    // A second, independent connection to the same database (another running copy).
    std::unique_ptr<data::Database> openAgain() const;
    QString folder() const { return dir_.path(); }
    // Drops the connection (to reopen or to hand the database to another process).
    void close();

  private:
    QTemporaryDir dir_;
    data::ConnectionInfo conn_;
    std::unique_ptr<data::Database> db_;
    QString pgName_;
    data::ConnectionInfo server_; // where pgName_ is
    void make(data::Engine e, bool withSchema, bool withRows);
};

} // namespace nortap::test
