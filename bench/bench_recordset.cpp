// Record set speed on a large register, beside the raw sqlite3 read of the same query.
// Usage: bench_recordset [points]   (default 1000000; a temporary SQLite database)

#include "data/RecordSet.h"
#include "data/Schema.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <cstdio>
#include <random>
#include <sqlite3.h>

using namespace nortap::data;

// Fills a register with random points and times a record set's opening, key search, sort and
// filter, with plain sqlite3 statements as the baseline for all but the search. One timer is
// restarted before each step and read through ms, so a figure holds only the calls between the
// two. The sorted and filtered sets are derived from the one opened first. When NORTAP_BENCH_PG
// names a server, opening, search and sort are repeated there on a scratch database.
static double ms(QElapsedTimer &t) {
    return double(t.nsecsElapsed()) / 1e6;
}

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int n = argc > 1 ? std::atoi(argv[1]) : 1000000;
    QTemporaryDir dir;
    auto db = Database::createEmpty(ConnectionInfo::parse(dir.filePath(QStringLiteral("Main.mdb"))));
    schema::createTables(*db);
    // The first RecordSet::open below names no database, so the current one has to be set before
    // it.
    Database::setCurrent(db.get());
    auto *h = static_cast<sqlite3 *>(db->sqliteHandle());
    {
        QElapsedTimer t;
        t.start();
        // One transaction surrounds all the inserts; otherwise SQLite would commit each row by
        // itself, and the setup would take far longer.
        sqlite3_exec(h, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(
            h, "INSERT INTO \"Точки геодезические\" (\"Имя\", \"X\", \"Y\", \"Выбрано\") VALUES (?, ?, ?, ?)",
            -1, &st, nullptr);
        std::mt19937 rng(7);
        for (int i = 0; i < n; ++i) {
            QByteArray name = QStringLiteral("Пп %1").arg(rng() % 1000000).toUtf8();
            // A binding outlives sqlite3_reset while name dies with the loop body, so SQLite is
            // told to take its own copy.
            sqlite3_bind_text(st, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
            sqlite3_bind_double(st, 2, 6000000 + rng() % 100000);
            sqlite3_bind_double(st, 3, 4300000 + rng() % 100000);
            // True for about one row in 50, so a million points give the filter roughly 20000
            // rows.
            sqlite3_bind_int(st, 4, (rng() % 50) == 0);
            sqlite3_step(st);
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr);
        std::printf("setup: %d points in %.0f ms\n", n, ms(t));
    }

    QElapsedTimer t;
    // Baseline: the navigator's query read to its end through the C API.
    t.start();
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(h, "SELECT \"Код\", \"Имя\", \"Выбрано\" FROM \"Точки геодезические\"", -1, &st,
                       nullptr);
    long long rows = 0, sum = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        // The sum uses all three columns, and the exit code depends on it, so the reads cannot be
        // optimised away.
        sum += sqlite3_column_int64(st, 0) + sqlite3_column_bytes(st, 1) + sqlite3_column_int(st, 2);
        ++rows;
    }
    sqlite3_finalize(st);
    const double raw = ms(t);

    t.restart();
    auto rs = RecordSet::open(schema::navigator());
    // Opening alone need not reach the end of the data; moving to the last row and taking a value
    // from it gives a figure that can stand beside the full read.
    rs->moveLast();
    volatile auto last = rs->value(1);
    (void)last;
    const double open = ms(t);
    std::printf("open navigator source + last row: %8.1f ms   raw read %8.1f ms   ratio %.2f  (%lld rows)\n",
                open, raw, open / raw, rows);

    t.restart();
    const int finds = 1000;
    std::mt19937 rng(3);
    // The keys searched for lie in 1 to n: with n = 1000000 the remainder 0 to 999999 becomes 1 to
    // 1000000. Building the criterion text is part of the time.
    for (int i = 0; i < finds; ++i)
        rs->findFirst(QStringLiteral("Код= %1").arg(1 + rng() % n));
    std::printf("find by Код:                      %8.3f ms each\n", ms(t) / finds);

    t.restart();
    auto sorted = rs->sorted(QStringLiteral("Имя"));
    sorted->moveLast();
    const double sortMs = ms(t);
    t.restart();
    sqlite3_prepare_v2(h, "SELECT \"Код\" FROM \"Точки геодезические\" ORDER BY \"Имя\"", -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW)
        sum += sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    const double rawSort = ms(t);
    std::printf(
        "sort by name (alphabetic, any case): %8.1f ms   raw ORDER BY (binary) %8.1f ms   ratio %.2f\n",
        sortMs, rawSort, sortMs / rawSort);

    t.restart();
    auto f = rs->filtered(QStringLiteral("Выбрано"));
    f->moveLast();
    const double filt = ms(t);
    t.restart();
    sqlite3_prepare_v2(h, "SELECT \"Код\" FROM \"Точки геодезические\" WHERE \"Выбрано\" <> 0", -1, &st,
                       nullptr);
    while (sqlite3_step(st) == SQLITE_ROW)
        sum += sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    const double rawFilt = ms(t);
    std::printf("filter Выбрано (%d rows):           %8.1f ms   raw %8.1f ms   ratio %.2f\n",
                f->recordCount(), filt, rawFilt, filt / rawFilt);

    // The same on a PostgreSQL server, when one is named (baseline: a forward-only query read to its end).
    const QString pg = qEnvironmentVariable("NORTAP_BENCH_PG");
    if (!pg.isEmpty()) {
        ConnectionInfo conn = ConnectionInfo::parse(pg);
        // Everything below happens in this scratch database; one of the same name already on the
        // server is dropped with its contents.
        conn.dbname = QStringLiteral("nortap_bench");
        {
            // PostgreSQL will not drop the database a session is connected to, so the DROP goes
            // through the one named in the environment. The inner scope ends this connection
            // before the scratch database is created.
            auto admin = Database::open(ConnectionInfo::parse(pg));
            admin->execDirect(QStringLiteral("DROP DATABASE IF EXISTS nortap_bench WITH (FORCE)"));
        }
        auto pdb = Database::createEmpty(conn);
        schema::createTables(*pdb);
        // The rows are made on the server, so none travel over the connection. Every 50th is
        // selected: n = 1000000 gives exactly 20000.
        pdb->execDirect(
            QStringLiteral("INSERT INTO \"Точки геодезические\" (\"Имя\", \"X\", \"Y\", \"Выбрано\") "
                           "SELECT 'Пп ' || (random() * 1000000)::int, 6000000 + g, 4300000 + g, g % 50 = 0 "
                           "FROM generate_series(1, %1) g")
                .arg(n));
        // Gives the planner statistics for the rows just loaded, instead of leaving that to
        // whenever autovacuum gets there.
        pdb->execDirect(QStringLiteral("ANALYZE"));
        t.restart();
        {
            QSqlQuery q = pdb->exec(
                QStringLiteral("SELECT \"Код\", \"Имя\", \"Выбрано\" FROM \"Точки геодезические\""));
            while (q.next())
                sum += q.value(0).toLongLong();
        }
        const double praw = ms(t);
        t.restart();
        // The connection is passed explicitly because the current database is still the SQLite
        // one.
        auto prs = RecordSet::open(schema::navigator(), pdb.get());
        prs->moveLast();
        (void)prs->value(1);
        const double popen = ms(t);
        std::printf("postgresql: open navigator source + last row: %8.1f ms   forward-only read %8.1f ms   "
                    "ratio %.2f\n",
                    popen, praw, popen / praw);
        t.restart();
        for (int i = 0; i < finds; ++i)
            prs->findFirst(QStringLiteral("Код= %1").arg(1 + rng() % n));
        std::printf("postgresql: find by Код:                     %8.3f ms each\n", ms(t) / finds);
        t.restart();
        auto ps = prs->sorted(QStringLiteral("Имя"));
        ps->moveLast();
        std::printf("postgresql: sort by name:                    %8.1f ms\n", ms(t));
        pdb.reset();
        auto admin = Database::open(ConnectionInfo::parse(pg));
        admin->execDirect(QStringLiteral("DROP DATABASE IF EXISTS nortap_bench WITH (FORCE)"));
    }
    return sum == 42 ? 1 : 0;
}
