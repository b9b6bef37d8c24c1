// Hostile search patterns (many stars, stars and question marks, wildcards of SQL itself) in the
// list window's filter on the points' notes, on SQLite and, with NORTAP_BENCH_PG, on a server through
// a user's own account with its password. Each line: the program's filter (its count of rows), the
// baseline doing the same work through the engine's C interface with the statement prepared (SQLite's
// own LIKE; on the server lower(...) LIKE lower($1)), and the floor of reading the rows at all
// (count(*) over the table).
// Usage: bench_patterns [points]   (default 100000)

#include "PgPoints.h"
#include "RawEngine.h"
#include "data/NewDatabase.h"
#include "data/RecordSet.h"
#include "data/Schema.h"
#include "data/ServerAccounts.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>
#include <sqlite3.h>

using namespace nortap;
using namespace nortap::data;

namespace {

// Reads the timer without restarting it, so each caller restarts it before the next measurement.
// Fractions are kept: 1500000 ns gives 1.5.
double ms(QElapsedTimer &t) {
    return double(t.nsecsElapsed()) / 1e6;
}

// The lowest key fills a reference column with a row known to exist. On an empty table min() is
// NULL, which comes back here as 0.
qint64 firstKey(Database &db, const char *table) {
    return db.scalar(QStringLiteral("SELECT min(\"Код\") FROM ") + db.quote(QString::fromUtf8(table)))
        .toLongLong();
}

// Access wildcards to SQL's, the SQL ones escaped: the baseline's pattern for the same rows.
QString sqlPattern(const QString &access) {
    QString s;
    for (QChar c : access) {
        // The test looks at the source character, so a % made from a star gets no backslash while
        // a literal one does: *50%* becomes %50\%%.
        if (c == QLatin1Char('%') || c == QLatin1Char('_') || c == QLatin1Char('\\')) s += QLatin1Char('\\');
        s += c == QLatin1Char('*') ? QLatin1Char('%') : c == QLatin1Char('?') ? QLatin1Char('_') : c;
    }
    return s;
}

// The generated notes end in their number and are short, so the patterns ending in Щ, and the 200
// repeats that need at least 400 characters, match none of them. These cost the matcher work
// without a hit, while *знак* and *50%* each find every tenth note.
const QStringList &patterns() {
    static const QStringList p = {
        QStringLiteral("*знак*"),
        QStringLiteral("*о?").repeated(200),
        QString(500, QLatin1Char('*')) + QStringLiteral("Щ"),
        QStringLiteral("*?").repeated(4000) + QStringLiteral("Щ"),
        QStringLiteral("*о*о*о*о*о*о*о*о*о*о*о*о*Щ*"),
        QStringLiteral("*50%*"),
        QStringLiteral("*_*"),
    };
    return p;
}

void run(Database &db, bench::RawEngine &raw, const char *engine) {
    // RecordSet::open gets only the source and no database, so the current one has to be set
    // first. The raw engine must be connected to the same database, or the two row counts cannot
    // be compared.
    Database::setCurrent(&db);
    RecordSource source = schema::points();
    auto rs = RecordSet::open(source);
    const QString table = db.quote(QStringLiteral("Точки геодезические"));
    const bool pg = db.engine() == Engine::PostgreSQL;
    // SQLite's LIKE has no escape character unless one is named, while PostgreSQL takes the
    // backslash by default. Without the ESCAPE clause the backslashes from sqlPattern would be
    // matched as text.
    const QString rawSql = QStringLiteral("SELECT \"Код\" FROM ") + table +
                           (pg ? QStringLiteral(" WHERE lower(\"Примечание\") LIKE lower(?)")
                               : QStringLiteral(" WHERE \"Примечание\" LIKE ? ESCAPE '\\'"));
    QElapsedTimer t;
    t.start();
    // Measured once, ahead of the patterns, so all their floor ratios share one divisor.
    raw.run(QStringLiteral("SELECT count(*) FROM ") + table, {}, nullptr);
    const double floor = ms(t);
    std::printf("%s: floor (count(*) over the points, raw) %.1f ms\n", engine, floor);
    for (const QString &p : patterns()) {
        t.restart();
        const int found = rs->filtered(Condition::like(QStringLiteral("Примечание"), p))->totalCount();
        const double filter = ms(t);
        // The filter's time has already been read and the timer restarts below, so this run counts
        // in neither figure.
        raw.run(rawSql, {sqlPattern(p)}, nullptr); // prepared once, then timed
        t.restart();
        const long long rawFound = raw.run(rawSql, {sqlPattern(p)}, nullptr);
        const double base = ms(t);
        // The divisors are held at 0.001 ms or more, so a reading of zero cannot divide: 5 ms over
        // 0 prints as 5000. A pattern over 40 characters is cut to its first 24 with its length
        // added.
        std::printf(
            "  filter %8.1f ms (%6d rows)  raw LIKE %8.1f ms (%6lld rows) ratio %5.1f  floor ratio %6.1f  "
            "%s\n",
            filter, found, base, rawFound, filter / std::max(base, 0.001), filter / std::max(floor, 0.001),
            qPrintable(p.size() > 40 ? p.left(24) + QStringLiteral("… (%1 characters)").arg(p.size()) : p));
        std::fflush(stdout);
    }
}

// %1 is a row source that must supply a column g, and %2 to %8 are the reference keys in column
// order. Row 10 gets X 6000010 and a note ending in "50% щебня, 10"; rows not divisible by ten get
// the other note.
const char *insertSql =
    "INSERT INTO \"Точки геодезические\" (\"Имя\", \"X\", \"Y\", \"Тип\", \"Поселение\", "
    "\"Марка\", \"Отчет\", \"Организация\", \"Номенклатура\", \"Оператор\", \"Секрет\", "
    "\"Примечание\") SELECT 'Пп ' || g, 6000000 + g, 4300000 + g, %2, %3, %4, %5, %6, %7, %8, "
    "'Откр', CASE WHEN g %% 10 = 0 THEN 'около знака 50%% щебня, ' ELSE 'центр около опушки "
    "леса, ' END || g FROM %1";

QString insertFor(Database &db, const QString &rows) {
    // A single % left by the replacement is followed by a space, not a digit, so arg() does not
    // take it for a placeholder. The strings go in through one call, which does not scan inserted
    // text again.
    return QString::fromUtf8(insertSql)
        .replace(QStringLiteral("%%"), QStringLiteral("%"))
        .arg(rows, QString::number(firstKey(db, "Типы знаков")), QString::number(firstKey(db, "Поселения")),
             QString::number(firstKey(db, "Марки")), QString::number(firstKey(db, "Отчет")),
             QString::number(firstKey(db, "Организации")), QString::number(firstKey(db, "Номенклатура")),
             QString::number(firstKey(db, "Пользователи")));
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const qint64 n = argc > 1 ? std::atoll(argv[1]) : 100000;
    NewDatabaseOptions o;
    o.adminName = QStringLiteral("admin");
    o.adminPassword = QStringLiteral("пароль бенчмарка");
    {
        // Declared before the database, so it is destroyed after it: the connection closes first,
        // then the folder with the file is removed.
        QTemporaryDir dir;
        QElapsedTimer t;
        t.start();
        auto db = createDatabase(ConnectionInfo::parse(dir.filePath(QStringLiteral("Main.mdb"))), o);
        // The recursive query counts from 1 up to n and names its column g, as insertSql expects;
        // n = 3 yields 1, 2, 3.
        db->execDirect(
            QStringLiteral("WITH RECURSIVE s(g) AS (SELECT 1 UNION ALL SELECT g + 1 FROM s WHERE g < %1) ")
                .arg(n) +
            insertFor(*db, QStringLiteral("s")));
        std::printf("SQLite, %lld points (one-time: made in %.1f s)\n", static_cast<long long>(n),
                    ms(t) / 1000);
        // Borrows the program's own connection, so both sides read through the same one, and db
        // has to outlive raw.
        bench::RawSqlite raw(static_cast<sqlite3 *>(db->sqliteHandle()));
        run(*db, raw, "SQLite");
        // The current database is a plain pointer to db, so it is cleared before the block
        // destroys db.
        Database::setCurrent(nullptr);
    }
    const QString server = qEnvironmentVariable("NORTAP_BENCH_PG");
    if (server.isEmpty()) {
        std::printf("(no NORTAP_BENCH_PG: the server's half left out)\n");
        return 0;
    }
    ConnectionInfo conn = ConnectionInfo::parse(server);
    {
        // Connects with the server's original database name, because PostgreSQL cannot drop the
        // database a session is connected to. The block closes this connection before the new
        // database is made.
        ConnectionInfo admin = conn;
        auto a = Database::open(admin);
        a->execDirect(QStringLiteral("DROP DATABASE IF EXISTS nortap_bench_patterns WITH (FORCE)"));
    }
    conn.dbname = QStringLiteral("nortap_bench_patterns");
    QElapsedTimer t;
    t.start();
    auto owner = createDatabase(conn, o);
    // The alias g names the function's column as well as its table, so the same INSERT text works
    // on the server.
    bench::generatePoints(*owner, insertFor(*owner, QStringLiteral("generate_series(1, %1) g").arg(n)));
    // The login below uses the administrator's password, so the lowest user key has to be the
    // administrator's.
    const qint64 admin = firstKey(*owner, "Пользователи");
    const QString role = userRoleName(*owner, admin);
    std::printf("PostgreSQL, %lld points (one-time: made in %.1f s)\n", static_cast<long long>(n),
                ms(t) / 1000);
    {
        // As an office works: the user's own account with its password, the program's bound on statements
        // set.
        Database::setStatementTimeout(60);
        auto user = openAsUser(owner->conn(), role, o.adminPassword);
        // The password contains spaces, and an unquoted value would end at the first one. Host and
        // port are added only when given, leaving libpq its defaults otherwise.
        QByteArray ci = "dbname=nortap_bench_patterns user=" + role.toUtf8() + " password='" +
                        o.adminPassword.toUtf8() + "'";
        if (!conn.host.isEmpty()) ci += " host=" + conn.host.toUtf8();
        if (conn.port) ci += " port=" + QByteArray::number(conn.port);
        bench::RawPq raw(ci);
        // If the raw connection fails, the measurements are skipped but the clean-up below still
        // runs.
        if (raw.ok()) run(*user, raw, qPrintable(QStringLiteral("PostgreSQL as %1").arg(role)));
        Database::setCurrent(nullptr);
    }
    // The owner's session is closed before the drop, since open sessions stand in the way of
    // dropping a database. The user's and the raw one ended with their block.
    owner.reset();
    dropServerDatabase(conn);
    return 0;
}
