// Making a demonstration register, beside the plain sqlite3 load of as many rows into a bare table.
// Usage: bench_demo [points]   (default 1000000; temporary files; with NORTAP_TEST_PG also on that server)

#include "data/NewDatabase.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QUuid>
#include <cstdio>
#include <sqlite3.h>

using namespace nortap::data;

namespace {

double seconds(const QElapsedTimer &t) {
    return double(t.nsecsElapsed()) / 1e9;
}

// The floor: one prepared statement, one transaction, no checks, references or indexes.
double rawLoad(const QString &path, qint64 n) {
    sqlite3 *h = nullptr;
    sqlite3_open(path.toUtf8().constData(), &h);
    sqlite3_exec(
        h,
        "CREATE TABLE p (k INTEGER PRIMARY KEY, a TEXT, x REAL, y REAL, z REAL, q INTEGER, s TEXT, d TEXT,"
        " r1 INTEGER, r2 INTEGER, r3 INTEGER, r4 INTEGER, r5 INTEGER, r6 INTEGER, r7 INTEGER, c TEXT,"
        " sc TEXT, nt TEXT, kr TEXT, sel INTEGER)",
        nullptr, nullptr, nullptr);
    // Started after the file and table are made, so only the rows and their commit are timed.
    QElapsedTimer t;
    t.start();
    // One transaction around all the rows; otherwise each INSERT would be committed by itself, and
    // the commits would dominate the time.
    sqlite3_exec(h, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(h,
                       "INSERT INTO p (a,x,y,z,q,s,d,r1,r2,r3,r4,r5,r6,r7,c,sc,nt,kr,sel) "
                       "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
                       -1, &st, nullptr);
    char name[32];
    for (qint64 i = 0; i < n; ++i) {
        // Names repeat after 10000 rows. The longest is five bytes of letters and space, four
        // digits and the closing zero, well within the buffer.
        std::snprintf(name, sizeof name, "Пп %lld", static_cast<long long>(i % 10000));
        // The buffer may be bound without a copy because the row is stepped before the next turn
        // of the loop overwrites it.
        sqlite3_bind_text(st, 1, name, -1, SQLITE_STATIC);
        // The two remainders have different periods, so coordinate pairs do not repeat together:
        // rows 0 and 100000 share x = 6000000, but y is 4300000 for the first and 4300009 for the
        // second.
        sqlite3_bind_double(st, 2, 6000000.0 + double(i % 100000));
        sqlite3_bind_double(st, 3, 4300000.0 + double(i % 99991));
        sqlite3_bind_double(st, 4, 100.0 + double(i % 200));
        sqlite3_bind_int(st, 5, int(i % 999));
        sqlite3_bind_text(st, 6, "1987-06-05", -1, SQLITE_STATIC);
        sqlite3_bind_null(st, 7);
        // Parameters 8 to 14 are r1 to r7, all given the same value from 1 to 5.
        for (int r = 8; r <= 14; ++r)
            sqlite3_bind_int64(st, r, 1 + i % 5);
        sqlite3_bind_text(st, 15, "2010-01-02", -1, SQLITE_STATIC);
        sqlite3_bind_text(st, 16, "Откр", -1, SQLITE_STATIC);
        sqlite3_bind_null(st, 17);
        sqlite3_bind_null(st, 18);
        sqlite3_bind_int(st, 19, 0);
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    // The statement has to be finalized before sqlite3_close, which refuses to close a connection
    // with statements left.
    sqlite3_finalize(st);
    sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr);
    // Taken after COMMIT, so writing the transaction out is part of the result.
    const double s = seconds(t);
    sqlite3_close(h);
    return s;
}

double demo(const ConnectionInfo &conn, qint64 n, const QString &pictures) {
    NewDatabaseOptions o;
    o.adminName = QStringLiteral("admin");
    o.adminPassword = QStringLiteral("admin");
    o.demoPoints = n;
    o.picturesFolder = pictures;
    QElapsedTimer t;
    // The whole of createDatabase is timed, not only the insertion of the points, while the raw
    // load leaves its table creation out.
    t.start();
    createDatabase(conn, o);
    return seconds(t);
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const qint64 n = argc > 1 ? std::atoll(argv[1]) : 1000000;
    QTemporaryDir dir;
    try {
        // The raw load runs first because its time is the divisor of both ratios below.
        const double raw = rawLoad(dir.filePath(QStringLiteral("raw.db")), n);
        std::printf("raw sqlite3 load, bare table:     %8.2f s\n", raw);
        const double lite = demo(ConnectionInfo::parse(dir.filePath(QStringLiteral("Main.mdb"))), n,
                                 dir.filePath(QStringLiteral("Кроки")));
        std::printf("demo register on SQLite:          %8.2f s   %5.2fx raw   (%lld points)\n", lite,
                    lite / raw, static_cast<long long>(n));
        const QString server = qEnvironmentVariable("NORTAP_TEST_PG");
        if (!server.isEmpty()) {
            ConnectionInfo conn = ConnectionInfo::parse(server);
            // Copied before the name is replaced: PostgreSQL cannot drop the database a session is
            // connected to, so the drop below goes through the one named in the variable.
            const ConnectionInfo admin = conn;
            // Twelve random hexadecimal digits keep separate runs on one server from meeting in
            // the same database.
            conn.dbname =
                QStringLiteral("nortap_bench_") + QUuid::createUuid().toString(QUuid::Id128).left(12);
            const double pg = demo(conn, n, dir.filePath(QStringLiteral("Кроки-pg")));
            std::printf("demo register on PostgreSQL:      %8.2f s   %5.2fx raw\n", pg, pg / raw);
            auto a = Database::open(admin);
            // FORCE ends sessions still connected to the database, which would otherwise make the
            // drop fail.
            a->execDirect(QStringLiteral("DROP DATABASE IF EXISTS ") + a->quote(conn.dbname) +
                          QStringLiteral(" WITH (FORCE)"));
        }
    } catch (const DbError &e) {
        std::fprintf(stderr, "%s\n", e.text().toLocal8Bit().constData());
        return 1;
    }
    return 0;
}
