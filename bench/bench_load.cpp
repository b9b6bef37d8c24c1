// Many workstations on one PostgreSQL server: client processes, each with the navigator's record set
// and the card's following it, in four phases that all clients keep together: moves, jumps, marks
// and view changes. Per phase: actions done, the server's time per action (pg_stat_statements, when
// the server loads it) and the latency the clients saw.
// The clients work through a user's server account with its password, as the program does.
// Usage: NORTAP_BENCH_PG=postgresql://user@host:port/postgres bench_load [clients] [seconds] [points]
//   (default 50 clients, 60 s, 1000000 points, made on the server in database nortap_load)

#include "Blocks.h"
#include "PgPoints.h"
#include "data/NewDatabase.h"
#include "data/RecordSet.h"
#include "data/Schema.h"
#include "data/ServerAccounts.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <random>

using namespace nortap::data;

namespace {

// The order is shared: an index here is the case number in client() and the place in the parent's
// sums, and the word itself is how the parent recognises a client's line.
const char *const Phases[] = {"move", "jump", "mark", "view"};
constexpr int PhaseCount = 4;

// Wall-clock time, because the parent and its client processes compare it with the same start
// moment; single actions are timed by QElapsedTimer instead.
qint64 now() {
    return QDateTime::currentMSecsSinceEpoch();
}

// Only the database name is replaced. The address as given still leads to the database from which
// nortap_load is created and dropped.
ConnectionInfo loadDb(const QString &url) {
    ConnectionInfo c = ConnectionInfo::parse(url);
    c.dbname = QStringLiteral("nortap_load");
    return c;
}

// Builds the navigator's source with up to two conditions, both of which must hold. With alive
// set, a point dated 2001-01-01 in "Ликвидирован" drops out, while one with no date or a date
// after today stays.
RecordSource view(bool byName, bool alive, bool onlySelected) {
    RecordSource s = schema::navigator();
    std::vector<Condition> parts;
    if (alive)
        parts.push_back(Condition::anyOf(
            {Condition::compare(QStringLiteral("Ликвидирован"), Condition::Op::Gt, QDate::currentDate()),
             Condition::isNull(QStringLiteral("Ликвидирован"))}));
    if (onlySelected) parts.push_back(Condition::compare(QStringLiteral("Выбрано"), Condition::Op::Eq, true));
    // With no conditions the filter stays as schema::navigator() gives it, and so does the order
    // unless byName is set.
    if (!parts.empty()) s.filter = Condition::allOf(parts);
    if (byName) s.order = {SortKey{QStringLiteral("Имя"), false}};
    return s;
}

// One workstation: prints "phase count total_ms p50 p95 max" per phase. Logged in as an office's
// user is, through his own server account (the role named; its password from the environment, not
// the command line other users could read).
int client(const QString &url, const QString &role, qint64 start, int seconds, unsigned seed) {
    auto db = openAsUser(loadDb(url), role, qEnvironmentVariable("NORTAP_BENCH_PASSWORD"));
    // The record sets below are opened without naming a database, so the current one is set first.
    // db is declared before them and is therefore destroyed after them.
    Database::setCurrent(db.get());
    std::mt19937 rng(seed);
    bool byName = false, alive = true;
    auto nav = RecordSet::open(view(byName, alive, false));
    auto card = RecordSet::open(schema::pointCard());
    // Moves the card to the navigator's row by key, then reads a value of it, so each action's
    // time includes the card's reading. With no current row the card stays where it was.
    auto follow = [&] {
        if (nav->hasCurrent())
            card->findFirst(Condition::compare(QStringLiteral("Код"), Condition::Op::Eq, nav->value(0)));
        (void)card->value(1);
    };
    // Each client begins at its own random row, before the common start, so opening the record
    // sets is not in the figures. The remainder needs at least one row in the view.
    nav->setAbsolutePosition(int(rng() % unsigned(nav->totalCount())));
    follow();
    const qint64 phaseMs = qint64(seconds) * 1000 / PhaseCount;
    while (now() < start)
        QThread::msleep(5);
    for (int ph = 0; ph < PhaseCount; ++ph) {
        std::vector<double> lat;
        // Ends are counted from the common start, not from the previous phase, so a slow action
        // does not shift later phases. With 60 s each phase has 15000 ms, and the second ends at
        // start + 30000.
        const qint64 end = start + (ph + 1) * phaseMs;
        while (now() < end) {
            QElapsedTimer t;
            t.start();
            try {
                switch (ph) {
                case 0:
                    // Goes back to the first row after the last, so the phase can go on however
                    // few rows there are.
                    if (nav->absolutePosition() + 1 >= nav->totalCount())
                        nav->moveFirst();
                    else
                        nav->moveNext();
                    (void)nav->value(1);
                    follow();
                    break;
                case 1:
                    nav->setAbsolutePosition(int(rng() % unsigned(nav->totalCount())));
                    follow();
                    break;
                case 2: {
                    nav->edit();
                    const int f = nav->fieldIndex(QStringLiteral("Выбрано"));
                    nav->setValue(f, !nav->value(f).toBool());
                    nav->update();
                    // The key is read before the requery, since the place is found again by key in
                    // the rows read anew.
                    const qint64 code = nav->value(0).toLongLong();
                    nav->requery();
                    nav->seekKey(code);
                    follow();
                    break;
                }
                default: {
                    // Remembers the row by key, because changing the order or the filter changes
                    // its position. Then one of the two settings, picked at random, is flipped.
                    const qint64 code = nav->hasCurrent() ? nav->value(0).toLongLong() : 0;
                    if (rng() % 2)
                        byName = !byName;
                    else
                        alive = !alive;
                    // A view change is two openings: the navigator's new view, and a second one of
                    // the selected points only, wanted just for its count.
                    nav = RecordSet::open(view(byName, alive, false));
                    (void)RecordSet::open(view(false, alive, true))->totalCount();
                    nav->seekKey(code);
                    (void)nav->value(1);
                    follow();
                }
                }
            } catch (const DbError &e) {
                // Another client may have changed the same row, so this error belongs to the load
                // and is not printed. The action still counts, with the time it took.
                if (e.number() != err::RecordChanged)
                    std::fprintf(stderr, "client: %s\n", qPrintable(e.text()));
                // Drops an edit that update() did not finish, so the next action does not begin in
                // the middle of it.
                nav->cancelUpdate();
            }
            lat.push_back(double(t.nsecsElapsed()) / 1e6);
            // The pause comes after the latency is stored and so is not part of it. Moves have no
            // pause: that phase runs as fast as the server answers.
            if (ph != 0) QThread::msleep(20); // a person does not click faster
        }
        std::sort(lat.begin(), lat.end());
        double sum = 0;
        for (double l : lat)
            sum += l;
        // Takes the value at position f * n of the sorted times: of 5 values, q(0.5) reads index
        // 2, the middle one. min keeps the index inside the list, and a phase without actions
        // gives 0.
        auto q = [&](double f) {
            return lat.empty() ? 0.0 : lat[std::min(lat.size() - 1, size_t(f * lat.size()))];
        };
        // Six fields divided by spaces, which the parent splits by place; the order here and there
        // must agree.
        std::printf("%s %zu %.3f %.3f %.3f %.3f\n", Phases[ph], lat.size(), sum, q(0.5), q(0.95),
                    lat.empty() ? 0.0 : lat.back());
        std::fflush(stdout);
    }
    return 0;
}

// A running total over the whole database, so only the difference of two readings says what a
// phase cost. -1 means the statistics could not be read.
double serverMs(Database &db) {
    try {
        return db
            .scalar(QStringLiteral(
                "SELECT COALESCE(sum(total_exec_time), 0) FROM pg_stat_statements WHERE dbid = "
                "(SELECT oid FROM pg_database WHERE datname = 'nortap_load')"))
            .toDouble();
    } catch (const DbError &) {
        return -1;
    }
}

} // namespace

int main(int argc, char **argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // each line as it comes, also when a run is cut off
    QCoreApplication app(argc, argv);
    const QString url = qEnvironmentVariable("NORTAP_BENCH_PG");
    const QStringList args = app.arguments();
    // The program starts itself again as its clients. This comes before the setup below, so a
    // client never drops or creates the database.
    if (args.size() >= 7 && args[1] == QStringLiteral("--client"))
        return client(args[2], args[3], args[4].toLongLong(), args[5].toInt(), args[6].toUInt());
    if (url.isEmpty()) {
        std::fprintf(stderr, "NORTAP_BENCH_PG names no server\n");
        return 2;
    }
    const int clients = args.size() > 1 ? args[1].toInt() : 50;
    const int seconds = args.size() > 2 ? args[2].toInt() : 60;
    const qint64 points = args.size() > 3 ? args[3].toLongLong() : 1000000;
    {
        auto admin = Database::open(ConnectionInfo::parse(url));
        admin->execDirect(QStringLiteral("DROP DATABASE IF EXISTS nortap_load WITH (FORCE)"));
    }
    NewDatabaseOptions o;
    o.adminName = QStringLiteral("admin");
    o.adminPassword = QStringLiteral("admin");
    auto db = createDatabase(loadDb(url), o);
    // Gives an existing key of a lookup table as text, ready to be put into the INSERT as a
    // reference.
    auto first = [&](const char *t) {
        return QString::number(
            db->scalar(QStringLiteral("SELECT min(\"Код\") FROM ") + db->quote(QString::fromUtf8(t)))
                .toLongLong());
    };
    // Multiplying by 7919 scatters the names, so order by name differs from order by key: rows 1
    // and 2 get 7919 and 15838. bigint is needed because a million times 7919 exceeds a 32-bit
    // integer. At a million points 20000 are selected and 10309 carry the 2001 date.
    nortap::bench::generatePoints(
        *db, QStringLiteral(
                 "INSERT INTO \"Точки геодезические\" (\"Имя\", \"Тип\", \"Поселение\", \"Марка\", "
                 "\"Отчет\", \"Организация\", \"Номенклатура\", \"Оператор\", \"Выбрано\", "
                 "\"Ликвидирован\") SELECT 'Пп ' || ((g::bigint * 7919) % %1), %2, %3, %4, %5, %6, %7, %8, "
                 "g % 50 = 0, CASE WHEN g % 97 = 0 THEN timestamp '2001-01-01' END "
                 "FROM generate_series(1, %1) g")
                 .arg(points)
                 .arg(first("Типы знаков"), first("Поселения"), first("Марки"), first("Отчет"),
                      first("Организации"), first("Номенклатура"), first("Пользователи")));
    // Else the clients' first places would all wait for one of them cutting the blocks.
    nortap::bench::cutOrderBlocks(*db, points);
    // A server without the extension is no reason to stop: serverMs then gives -1 and the table
    // goes without server times.
    try {
        db->execDirect(QStringLiteral("CREATE EXTENSION IF NOT EXISTS pg_stat_statements"));
    } catch (const DbError &) {
    }
    // The clients log in as the administrator does, through his server account and its password.
    QElapsedTimer secure;
    secure.start();
    secureRegister(*db);
    const qint64 adminCode = first("Пользователи").toLongLong();
    const QString password = QStringLiteral("пароль нагрузки");
    setServerPassword(*db, adminCode, password);
    const QString role = userRoleName(*db, adminCode);
    // Set before the first client starts, because a child process gets its copy of the environment
    // at that moment.
    qputenv("NORTAP_BENCH_PASSWORD", password.toUtf8());
    std::printf("(one-time: the register's server accounts made in %.1f s)\n",
                double(secure.elapsed()) / 1000.0);
    std::printf("%lld points, %d clients, %d s, each through the server account %s with its password\n",
                static_cast<long long>(points), clients, seconds, qPrintable(role));

    // Leaves the clients time to log in and open their record sets: 3 s plus 50 ms each, so 5.5 s
    // for 50 clients.
    const qint64 start = now() + 3000 + clients * 50;
    std::vector<std::unique_ptr<QProcess>> procs;
    for (int i = 0; i < clients; ++i) {
        auto p = std::make_unique<QProcess>();
        // The clients' errors go straight to this program's stderr, while their stdout is kept for
        // reading the result lines.
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--client"), url, role, QString::number(start), QString::number(seconds),
                  QString::number(1000 + i)});
        procs.push_back(std::move(p));
    }
    // One reading before the first phase and one after each, so phase ph cost server[ph + 1] -
    // server[ph].
    double server[PhaseCount + 1];
    while (now() < start)
        QThread::msleep(2);
    try {
        // Done after the wait, so the clients' logins and first readings stay out. If it is
        // refused the differences still hold, as they need no zero to start from.
        db->execDirect(QStringLiteral("SELECT pg_stat_statements_reset()"));
    } catch (const DbError &) {
    }
    server[0] = serverMs(*db);
    for (int ph = 0; ph < PhaseCount; ++ph) {
        const qint64 end = start + (ph + 1) * (qint64(seconds) * 1000 / PhaseCount);
        while (now() < end)
            QThread::msleep(2);
        server[ph + 1] = serverMs(*db);
    }
    struct Sum {
        long long n = 0;
        double total = 0, p50 = 0, p95 = 0, max = 0;
    } sums[PhaseCount];
    for (auto &p : procs) {
        p->waitForFinished(seconds * 1000 + 60000);
        for (const QByteArray &l : p->readAllStandardOutput().split('\n')) {
            const QList<QByteArray> f = l.split(' ');
            // Skips the empty piece after the last newline and lines that are not results.
            if (f.size() < 6) continue;
            for (int ph = 0; ph < PhaseCount; ++ph)
                if (f[0] == Phases[ph]) {
                    Sum &s = sums[ph];
                    s.n += f[1].toLongLong();
                    s.total += f[2].toDouble();
                    // Counts and totals are added up, but percentiles of separate clients cannot
                    // be, so the largest is kept: 12 ms and 30 ms give 30.
                    s.p50 = std::max(s.p50, f[3].toDouble());
                    s.p95 = std::max(s.p95, f[4].toDouble());
                    s.max = std::max(s.max, f[5].toDouble());
                }
        }
    }
    std::printf("%-6s %9s %14s %14s %16s %16s %12s\n", "phase", "actions", "server ms/act", "client mean ms",
                "worst client p50", "worst client p95", "max ms");
    for (int ph = 0; ph < PhaseCount; ++ph) {
        const Sum &s = sums[ph];
        // For example, readings of 500 and 1700 ms around a phase with 400 actions give 3 ms an
        // action. -1 stands for no statistics or no actions.
        const double srv = server[0] < 0 || s.n == 0 ? -1 : (server[ph + 1] - server[ph]) / double(s.n);
        std::printf("%-6s %9lld %14.3f %14.2f %16.2f %16.2f %12.2f\n", Phases[ph], s.n, srv,
                    s.n ? s.total / double(s.n) : 0.0, s.p50, s.p95, s.max);
    }
    if (server[0] < 0) std::printf("(no pg_stat_statements on the server: no server times)\n");
    // This program's own connection is closed first, and the drop is sent from the other database,
    // since PostgreSQL does not drop the one a session is connected to.
    db.reset();
    auto admin = Database::open(ConnectionInfo::parse(url));
    admin->execDirect(QStringLiteral("DROP DATABASE IF EXISTS nortap_load WITH (FORCE)"));
    return 0;
}
