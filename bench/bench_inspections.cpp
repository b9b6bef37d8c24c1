// The inspections as a user works with them on a server, through his own account with its password:
// the card's line of the last inspection per move, the inspections window's records read when it
// opens, and "Пункты рядом" within 2 km from the map's index. Each line names its baseline: the same
// query through libpq on the same account, prepared once, and the floor of what the screen needs (one
// round trip to the server; for the points near, the map's area reading of the box alone).
// Usage: bench_inspections [points]   (default 1000000; one inspection a point, a third more on some)
// Needs NORTAP_BENCH_PG (bench/pg-server.sh starts a throwaway server).

#include "PgPoints.h"
#include "RawEngine.h"
#include "data/Inspections.h"
#include "data/NewDatabase.h"
#include "data/PointArea.h"
#include "data/RecordSet.h"
#include "data/Schema.h"
#include "data/ServerAccounts.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

using namespace nortap;
using namespace nortap::data;

namespace {

double ms(QElapsedTimer &t) {
    return double(t.nsecsElapsed()) / 1e6;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

qint64 firstKey(Database &db, const char *table) {
    return db.scalar(QStringLiteral("SELECT min(\"Код\") FROM ") + db.quote(QString::fromUtf8(table)))
        .toLongLong();
}

// Points on a grid 100 m apart, a thousand to a row: some 1,250 of them within 2 km of any.
QString insertFor(Database &db, qint64 n) {
    return QStringLiteral(
               "INSERT INTO \"Точки геодезические\" (\"Имя\", \"X\", \"Y\", \"Тип\", \"Поселение\", "
               "\"Марка\", "
               "\"Отчет\", \"Организация\", \"Номенклатура\", \"Оператор\", \"Секрет\") SELECT 'Пп ' || g, "
               "6000000 + (g / 1000) * 100, 4300000 + (g % 1000) * 100, %2, %3, %4, %5, %6, %7, %8, CASE "
               "WHEN "
               "g % 10 = 0 THEN 'С' ELSE 'ДСП' END FROM generate_series(0, %1 - 1) g")
        .arg(n)
        .arg(firstKey(db, "Типы знаков"))
        .arg(firstKey(db, "Поселения"))
        .arg(firstKey(db, "Марки"))
        .arg(firstKey(db, "Отчет"))
        .arg(firstKey(db, "Организации"))
        .arg(firstKey(db, "Номенклатура"))
        .arg(firstKey(db, "Пользователи"));
}

// One inspection of every point, and a second of every third, of dates over 25 years; the
// inspections' indexes made after the rows, as a bulk load does.
void fillInspections(Database &db) {
    for (const char *ix : {"ix_inspections_point", "ix_inspections_state", "ix_inspections_org"})
        db.execDirect(QStringLiteral("DROP INDEX IF EXISTS ") + QString::fromUtf8(ix));
    const QString org = QString::number(firstKey(db, "Организации"));
    for (const char *where : {"true", "p.\"Код\" % 3 = 0"})
        db.execDirect(
            QStringLiteral("INSERT INTO \"Обследования\" (\"Точка\", \"Дата\", \"Организация\", "
                           "\"Обследователь\", \"Состояние\", \"Знак\") SELECT p.\"Код\", "
                           "timestamp '2000-01-01' + make_interval(days => CAST((p.\"Код\"::bigint * 7919) % "
                           "9000 AS integer)), ") +
            org +
            QStringLiteral(", 'Иванов', 2 + p.\"Код\" % 4, 'пирамида' FROM \"Точки геодезические\" p "
                           "WHERE ") +
            QString::fromUtf8(where));
    db.execDirect(QStringLiteral("SET maintenance_work_mem = '256MB'"));
    schema::addLaterTables(db);
    db.execDirect(QStringLiteral("RESET maintenance_work_mem"));
    db.execDirect(QStringLiteral("VACUUM ANALYZE \"Обследования\""));
}

QByteArray conninfo(const ConnectionInfo &conn, const QString &role, const QString &password) {
    QByteArray ci =
        "dbname=" + conn.dbname.toUtf8() + " user=" + role.toUtf8() + " password='" + password.toUtf8() + "'";
    if (!conn.host.isEmpty()) ci += " host=" + conn.host.toUtf8();
    if (conn.port) ci += " port=" + QByteArray::number(conn.port);
    return ci;
}

void line(const char *what, double program, double raw, double floor, const char *target) {
    std::printf(
        "  %-34s %8.3f ms (target %s); raw same query %8.3f ms ratio %5.2f; floor %8.3f ms ratio %6.2f\n",
        what, program, target, raw, program / raw, floor, program / floor);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const qint64 n = argc > 1 ? std::atoll(argv[1]) : 1000000;
    const QString server = qEnvironmentVariable("NORTAP_BENCH_PG");
    if (server.isEmpty()) {
        std::printf("NORTAP_BENCH_PG names no server: nothing measured (see bench/README.md)\n");
        return 0;
    }
    NewDatabaseOptions o;
    o.adminName = QStringLiteral("admin");
    o.adminPassword = QStringLiteral("пароль бенчмарка");
    ConnectionInfo conn = ConnectionInfo::parse(server);
    {
        auto a = Database::open(conn);
        a->execDirect(QStringLiteral("DROP DATABASE IF EXISTS nortap_bench_inspections WITH (FORCE)"));
    }
    conn.dbname = QStringLiteral("nortap_bench_inspections");
    QElapsedTimer t;
    t.start();
    auto owner = createDatabase(conn, o);
    bench::generatePoints(*owner, insertFor(*owner, n));
    const double made = ms(t) / 1000;
    t.restart();
    fillInspections(*owner);
    const double filled = ms(t) / 1000;
    const qint64 inspections =
        owner->scalar(QStringLiteral("SELECT count(*) FROM \"Обследования\"")).toLongLong();
    const qint64 admin = firstKey(*owner, "Пользователи");
    const QString role = userRoleName(*owner, admin);
    std::printf("PostgreSQL, %lld points, %lld inspections (one-time: points %.1f s, inspections and their "
                "indexes %.1f s)\n",
                static_cast<long long>(n), static_cast<long long>(inspections), made, filled);
    Database::setStatementTimeout(60);
    t.restart();
    auto user = openAsUser(owner->conn(), role, o.adminPassword);
    std::printf("(one-time: the real login of %s %.1f ms)\n", qPrintable(role), ms(t));
    bench::RawPq rawConnection(conninfo(conn, role, o.adminPassword));
    if (!rawConnection.ok()) return 1;
    bench::RawEngine &raw = rawConnection;
    const qint64 lo = firstKey(*owner, "Точки геодезические");
    std::mt19937_64 rnd(7);
    std::uniform_int_distribution<qint64> anyPoint(lo, lo + n - 1);
    std::vector<qint64> keys(400);
    for (qint64 &k : keys)
        k = anyPoint(rnd);
    std::printf("As %s (clearance СС), %zu points at random, medians:\n", qPrintable(role), keys.size());

    // The card's line, per move.
    {
        const QString sql = QStringLiteral("SELECT i.\"Дата\", s.\"Наименование\" FROM \"Обследования\" i "
                                           "LEFT JOIN \"Состояния\" s ON s.\"Код\" "
                                           "= i.\"Состояние\" WHERE i.\"Точка\" = CAST(? AS bigint) ORDER BY "
                                           "i.\"Дата\" DESC NULLS LAST, i.\"Код\" "
                                           "DESC LIMIT 1");
        std::vector<double> p, r, f;
        for (qint64 k : keys) {
            t.restart();
            lastInspectionText(lastInspection(*user, k));
            p.push_back(ms(t));
            t.restart();
            raw.run(sql, {k});
            r.push_back(ms(t));
            t.restart();
            raw.run(QStringLiteral("SELECT 1"), {});
            f.push_back(ms(t));
        }
        line("card's last-inspection line", median(p), median(r), median(f), "<= 1 ms a move");
    }
    // The window: its record set opened on the point and its first record read.
    {
        const QString sql = QStringLiteral(
            "SELECT t0.*, t1.\"Наименование\", t2.\"Краткое наименование\" FROM \"Обследования\" t0 LEFT "
            "JOIN "
            "\"Состояния\" t1 ON t1.\"Код\" = t0.\"Состояние\" LEFT JOIN \"Организации\" t2 ON t2.\"Код\" = "
            "t0.\"Организация\" WHERE t0.\"Точка\" = CAST(? AS bigint) ORDER BY t0.\"Дата\" DESC NULLS LAST, "
            "t0.\"Код\" DESC LIMIT 64");
        const QString count =
            QStringLiteral("SELECT count(*) FROM \"Обследования\" WHERE \"Точка\" = CAST(? AS bigint)");
        std::vector<double> p, r, f;
        for (qint64 k : keys) {
            t.restart();
            auto rs = RecordSet::open(inspectionsOf(k), user.get());
            if (rs->totalCount() > 0) {
                rs->moveFirst();
                rs->value(QStringLiteral("Дата"));
            }
            p.push_back(ms(t));
            t.restart();
            raw.run(count, {k});
            raw.run(sql, {k});
            r.push_back(ms(t));
            t.restart();
            raw.run(QStringLiteral("SELECT 1"), {});
            f.push_back(ms(t));
        }
        line("inspections window's records", median(p), median(r), median(f), "<= 50 ms to open");
    }
    // The points near, within 2 km.
    {
        const QString areaSql = QStringLiteral("SELECT a.area_key, a.area_x, a.area_y FROM "
                                               "nortap.area_points(ARRAY[0,1,2,3,4,5,6,7,8,9,10,11,12,13,"
                                               "14,15,16]::integer[], ?, ?, ?, ?, 1048577) a");
        const QString namesSql = QStringLiteral(
            "SELECT \"Код\", \"Имя\" FROM \"Точки геодезические\" WHERE \"Код\" = ANY (CAST(? AS bigint[]))");
        std::vector<double> p, r, f;
        size_t found = 0;
        const PointArea area(schema::points(), QStringLiteral("СС"), user.get());
        for (qint64 k : keys) {
            const auto at = area.locate(k);
            if (!at) continue;
            const double x = at->x, y = at->y, radius = 2000;
            t.restart();
            found += pointsNear(*user, QStringLiteral("СС"), x, y, radius, k).size();
            p.push_back(ms(t));
            // The same work by hand: the box from the area function, then the names of those within
            // the circle (which keys those are is found beforehand, untimed).
            const auto rows = user->rows(areaSql, {x - radius, x + radius, y - radius, y + radius}, 3);
            QStringList within;
            for (const auto &row : rows)
                if (std::hypot(row[1].toDouble() - x, row[2].toDouble() - y) <= radius)
                    within << row[0].toString();
            const QString names = QLatin1Char('{') + within.join(QLatin1Char(',')) + QLatin1Char('}');
            t.restart();
            raw.run(areaSql, {x - radius, x + radius, y - radius, y + radius});
            raw.run(namesSql, {names});
            r.push_back(ms(t));
            t.restart();
            raw.run(areaSql, {x - radius, x + radius, y - radius, y + radius});
            f.push_back(ms(t));
        }
        std::printf("  (points near: %.0f a point on average)\n",
                    double(found) / double(std::max<size_t>(1, p.size())));
        line("\"Пункты рядом\" within 2 km", median(p), median(r), median(f), "<= 50 ms");
    }
    user.reset();
    owner.reset();
    if (qEnvironmentVariable("NORTAP_BENCH_KEEP").isEmpty()) dropServerDatabase(conn);
    return 0;
}
