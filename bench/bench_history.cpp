// The change log's cost to the users: a save of a point with the log's triggers against the same save
// without them, on SQLite and, with NORTAP_BENCH_PG, on a server through a user's own account with its
// password; then, on the server, the card's history of a point with 1,000 changes among many points and
// many logged changes, opened as that account. Each line names its baseline: the same work through the
// engine's C interface with the statements prepared (on the server the owner's write function, which
// is the one way a user's account writes), and the floor of what the screen needs.
// Usage: bench_history [points] [logged changes]   (default 100000 points, 200000 changes)

#include "PgPoints.h"
#include "RawEngine.h"
#include "data/History.h"
#include "data/NewDatabase.h"
#include "data/RecordSet.h"
#include "data/Schema.h"
#include "data/ServerAccounts.h"
#include "data/Users.h"

#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <sqlite3.h>

using namespace nortap;
using namespace nortap::data;

namespace {

// Each way timed twice (with the log and without), 20 first to warm up: the point's log then holds
// about 1,000 changes.
const int Saves = 480;

double ms(QElapsedTimer &t) {
    return double(t.nsecsElapsed()) / 1e6;
}

qint64 firstKey(Database &db, const char *table) {
    return db.scalar(QStringLiteral("SELECT min(\"Код\") FROM ") + db.quote(QString::fromUtf8(table)))
        .toLongLong();
}

const char *insertSql =
    "INSERT INTO \"Точки геодезические\" (\"Имя\", \"X\", \"Y\", \"Тип\", \"Поселение\", "
    "\"Марка\", \"Отчет\", \"Организация\", \"Номенклатура\", \"Оператор\", \"Секрет\") "
    "SELECT 'Пп ' || g, 6000000 + g, 4300000 + g, %2, %3, %4, %5, %6, %7, %8, 'ДСП' FROM %1";

QString insertFor(Database &db, const QString &rows) {
    return QString::fromUtf8(insertSql).arg(
        rows, QString::number(firstKey(db, "Типы знаков")), QString::number(firstKey(db, "Поселения")),
        QString::number(firstKey(db, "Марки")), QString::number(firstKey(db, "Отчет")),
        QString::number(firstKey(db, "Организации")), QString::number(firstKey(db, "Номенклатура")),
        QString::number(firstKey(db, "Пользователи")));
}

// The card's save of one point, `n` times: the coordinate typed, the change date, one store each.
double programSaves(Database &db, qint64 key, int n, double start) {
    RecordSource s = schema::points();
    s.filter = Condition::compare(QStringLiteral("Код"), Condition::Op::Eq, key);
    auto rs = RecordSet::open(s, &db);
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < n; ++i) {
        rs->moveFirst();
        rs->edit();
        rs->setValue(QStringLiteral("X"), start + i * 0.001);
        rs->setValue(QStringLiteral("Изменен"), QDate::currentDate());
        rs->update();
    }
    return ms(t) / n;
}

// The same stores through the engine's C interface: on SQLite a write transaction around the
// UPDATE; on the server the owner's write function with what was read to compare.
double rawSaves(bench::RawEngine &raw, bool pg, qint64 key, int n, double start) {
    QElapsedTimer t;
    t.start();
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    for (int i = 0; i < n; ++i) {
        const double x = start + i * 0.001;
        if (pg) {
            raw.run(
                QStringLiteral("SELECT nortap.write_row('update', 'Точки геодезические', CAST(? AS bigint), "
                               "'[\"X\", \"Изменен\"]', CAST(? AS json), NULL)"),
                {key, QStringLiteral("[\"%1\", \"%2\"]").arg(x, 0, 'g', 17).arg(today)});
        } else {
            raw.run(QStringLiteral("BEGIN IMMEDIATE"));
            raw.run(QStringLiteral(
                        "UPDATE \"Точки геодезические\" SET \"X\" = ?, \"Изменен\" = ? WHERE \"Код\" = ?"),
                    {x, today, key});
            raw.run(QStringLiteral("COMMIT"));
        }
    }
    return ms(t) / n;
}

void compareSaves(Database &owner, Database &user, bench::RawEngine &raw, qint64 key, const char *engine) {
    const bool pg = owner.engine() == Engine::PostgreSQL;
    programSaves(user, key, 20, 1); // statements prepared, pages read once
    rawSaves(raw, pg, key, 20, 2);
    // In rounds, with and without the triggers in turn: what warms up or grows on the way falls on
    // both alike.
    const int rounds = 4, each = Saves / rounds;
    double with = 0, without = 0, rawWith = 0, rawWithout = 0;
    for (int r = 0; r < rounds; ++r) {
        with += programSaves(user, key, each, 1000 + r) / rounds;
        rawWith += rawSaves(raw, pg, key, each, 2000 + r) / rounds;
        dropHistoryTriggers(owner);
        without += programSaves(user, key, each, 3000 + r) / rounds;
        rawWithout += rawSaves(raw, pg, key, each, 4000 + r) / rounds;
        installHistory(owner);
    }
    std::printf("%s: a save of a point (%d each, in %d rounds)\n", engine, Saves, rounds);
    std::printf("  program with the log    %7.3f ms  / without %7.3f ms  ratio %5.2f (target <= 1.2)\n", with,
                without, with / without);
    std::printf("  raw C interface with    %7.3f ms  / without %7.3f ms  ratio %5.2f (the triggers alone)\n",
                rawWith, rawWithout, rawWith / rawWithout);
    std::printf("  program / raw same work: with the log %5.2f, without %5.2f\n", with / rawWith,
                without / rawWithout);
    if (!pg) {
        // The commit's wait for the disk left out (one transaction around them all): the triggers'
        // own work, which a shared or a fast disk leaves standing alone.
        auto inOne = [&](double start) {
            raw.run(QStringLiteral("BEGIN IMMEDIATE"));
            QElapsedTimer t;
            t.start();
            for (int i = 0; i < Saves; ++i)
                raw.run(QStringLiteral("UPDATE \"Точки геодезические\" SET \"X\" = ?, \"Изменен\" = ? WHERE "
                                       "\"Код\" = ?"),
                        {start + i * 0.001, QDate::currentDate().toString(Qt::ISODate), key});
            const double each = ms(t) / Saves;
            raw.run(QStringLiteral("COMMIT"));
            return each;
        };
        const double a = inOne(5000);
        dropHistoryTriggers(owner);
        const double b = inOne(6000);
        installHistory(owner);
        std::printf("  raw, the stores alone (no commit each) with %7.4f ms / without %7.4f ms ratio %5.2f\n",
                    a, b, a / b);
    }
    std::fflush(stdout);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The card's history window: the point's log newest first as the reader may see it.
void openHistory(Database &user, bench::RawEngine &raw, qint64 key, const QString &clearance,
                 const char *who) {
    const QString points = QStringLiteral("Точки геодезические");
    QElapsedTimer t;
    t.start();
    const int shown = int(recordHistory(user, points, key, clearance).size());
    const double cold = ms(t);
    std::vector<double> prog, base, floor;
    const QString rawSql = QStringLiteral(
        "SELECT h.id, h.col, h.old, h.new, h.at, h.user_code, u.\"Имя\", h.station, h.account, h.hidden FROM "
        "nortap.history h LEFT JOIN \"Пользователи\" u ON u.\"Код\" = h.user_code WHERE h.tbl = ? AND "
        "h.key = CAST(? AS bigint) ORDER BY h.id DESC LIMIT 5000");
    const QString floorSql = rawSql.left(rawSql.size() - 4) + QStringLiteral("25");
    long long rawRows = 0;
    for (int i = 0; i < 15; ++i) {
        t.restart();
        recordHistory(user, points, key, clearance);
        prog.push_back(ms(t));
        t.restart();
        rawRows = raw.run(rawSql, {points, key});
        base.push_back(ms(t));
        t.restart();
        raw.run(floorSql, {points, key});
        floor.push_back(ms(t));
    }
    const double p = median(prog), b = median(base), f = median(floor);
    std::printf(
        "  %s: history of the point (%d rows; raw %lld) first %.1f ms, then %.2f ms (target <= 50); raw "
        "same query %.2f ms ratio %.2f; floor (its first 25 rows, raw) %.2f ms ratio %.2f\n",
        who, shown, rawRows, cold, p, b, p / b, f, p / f);
    std::fflush(stdout);
}

QByteArray conninfo(const ConnectionInfo &conn, const QString &role, const QString &password) {
    QByteArray ci =
        "dbname=" + conn.dbname.toUtf8() + " user=" + role.toUtf8() + " password='" + password.toUtf8() + "'";
    if (!conn.host.isEmpty()) ci += " host=" + conn.host.toUtf8();
    if (conn.port) ci += " port=" + QByteArray::number(conn.port);
    return ci;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const qint64 n = argc > 1 ? std::atoll(argv[1]) : 100000;
    const qint64 logged = argc > 2 ? std::atoll(argv[2]) : 200000;
    NewDatabaseOptions o;
    o.adminName = QStringLiteral("admin");
    o.adminPassword = QStringLiteral("пароль бенчмарка");
    if (qEnvironmentVariable("NORTAP_BENCH_ENGINES") != QStringLiteral("pg")) {
        QTemporaryDir dir;
        QElapsedTimer t;
        t.start();
        auto db = createDatabase(ConnectionInfo::parse(dir.filePath(QStringLiteral("Main.mdb"))), o);
        dropHistoryTriggers(*db); // the fill is no change of anybody's
        db->execDirect(
            QStringLiteral("WITH RECURSIVE s(g) AS (SELECT 1 UNION ALL SELECT g + 1 FROM s WHERE g < %1) ")
                .arg(n) +
            insertFor(*db, QStringLiteral("s")));
        installHistory(*db);
        setHistoryActor(*db, firstKey(*db, "Пользователи"), QStringLiteral("bench"));
        std::printf("SQLite, %lld points (one-time: made in %.1f s)\n", static_cast<long long>(n),
                    ms(t) / 1000);
        bench::RawSqlite raw(static_cast<sqlite3 *>(db->sqliteHandle()));
        compareSaves(*db, *db, raw, n / 2, "SQLite");
    }
    const QString server = qEnvironmentVariable("NORTAP_BENCH_PG");
    if (server.isEmpty()) {
        std::printf("(no NORTAP_BENCH_PG: the server's half left out)\n");
        return 0;
    }
    ConnectionInfo conn = ConnectionInfo::parse(server);
    {
        auto a = Database::open(conn);
        a->execDirect(QStringLiteral("DROP DATABASE IF EXISTS nortap_bench_history WITH (FORCE)"));
    }
    conn.dbname = QStringLiteral("nortap_bench_history");
    QElapsedTimer t;
    t.start();
    auto owner = createDatabase(conn, o);
    dropHistoryTriggers(*owner);
    bench::generatePoints(*owner, insertFor(*owner, QStringLiteral("generate_series(1, %1) g").arg(n)));
    const double made = ms(t) / 1000;
    // Logged changes of other points, spread over them and over the years, as a register of long use
    // holds; the log's own indexes made after.
    t.restart();
    owner->execDirect(QStringLiteral("DROP INDEX IF EXISTS nt_history_record"));
    owner->execDirect(QStringLiteral("DROP INDEX IF EXISTS nt_history_at"));
    owner->execDirect(
        QStringLiteral("INSERT INTO nt_history (tbl, key, col, old, new, at, user_code, station) "
                       "SELECT 'Точки геодезические', 1 + (g::bigint * 7919) % %1, CASE g % 3 WHEN 0 "
                       "THEN 'X' WHEN 1 THEN 'Y' ELSE 'Имя' END, (6000000 + g)::text, "
                       "(6000001 + g)::text, now() - make_interval(secs => %2 - g), 1, 'bench' "
                       "FROM generate_series(1, %2) g")
            .arg(n)
            .arg(logged));
    owner->execDirect(QStringLiteral("SET maintenance_work_mem = '256MB'"));
    installHistory(*owner);
    indexHistoryTime(*owner);
    indexHistoryClasses(*owner);
    owner->execDirect(QStringLiteral("RESET maintenance_work_mem"));
    owner->execDirect(QStringLiteral("VACUUM ANALYZE nt_history"));
    const double filled = ms(t) / 1000;
    const qint64 admin = firstKey(*owner, "Пользователи");
    const QString role = userRoleName(*owner, admin);
    // A point once secret, now for official use: its coordinates' history is hidden from "ДСП".
    const qint64 target = n / 2;
    owner->exec(QStringLiteral("UPDATE \"Точки геодезические\" SET \"Секрет\" = 'С' WHERE \"Код\" = ?"),
                {target});
    owner->exec(QStringLiteral("UPDATE \"Точки геодезические\" SET \"Секрет\" = 'ДСП' WHERE \"Код\" = ?"),
                {target});
    Transaction tx(*owner);
    const qint64 dsp = owner->insertReturningKey(QStringLiteral("Пользователи"),
                                                 {QStringLiteral("Имя"), QStringLiteral("Допуск"),
                                                  QStringLiteral("Секретность"), QStringLiteral("Архив")},
                                                 {QStringLiteral("Петров"), 2, QStringLiteral("ДСП"), false});
    tx.commit();
    UserCreated(*owner, dsp);
    setServerPassword(*owner, dsp, QStringLiteral("пароль дсп"));
    std::printf("PostgreSQL, %lld points, %lld logged changes (one-time: points %.1f s, log %.1f s)\n",
                static_cast<long long>(n), static_cast<long long>(logged), made, filled);
    {
        Database::setStatementTimeout(60);
        t.restart();
        auto user = openAsUser(owner->conn(), role, o.adminPassword);
        std::printf("(one-time: the real login of %s %.1f ms)\n", qPrintable(role), ms(t));
        bench::RawPq raw(conninfo(conn, role, o.adminPassword));
        if (!raw.ok()) return 1;
        // The first run's saves are the point's 1,000 logged changes.
        compareSaves(*owner, *user, raw, target, qPrintable(QStringLiteral("PostgreSQL as %1").arg(role)));
        std::printf(
            "PostgreSQL: the card's history of a point with %lld logged changes\n",
            owner
                ->scalar(QStringLiteral("SELECT count(*) FROM nt_history WHERE tbl = 'Точки геодезические' "
                                        "AND key = ?"),
                         {target})
                .toLongLong());
        openHistory(*user, raw, target, QStringLiteral("СС"), qPrintable(role + QStringLiteral(" (СС)")));
        auto low = openAsUser(owner->conn(), userRoleName(*owner, dsp), QStringLiteral("пароль дсп"));
        bench::RawPq rawLow(conninfo(conn, userRoleName(*owner, dsp), QStringLiteral("пароль дсп")));
        openHistory(*low, rawLow, target, QStringLiteral("ДСП"),
                    qPrintable(userRoleName(*owner, dsp) + QStringLiteral(" (ДСП, coordinates hidden)")));
    }
    owner.reset();
    // NORTAP_BENCH_KEEP: left on the server, to look at the plans.
    if (qEnvironmentVariable("NORTAP_BENCH_KEEP").isEmpty()) dropServerDatabase(conn);
    return 0;
}
