// The change log the database keeps: what each kind of change leaves, by whom, from the program and
// from outside it, and what a user's own server account may do with it and read of it.

#include "data/History.h"
#include "data/Schema.h"
#include "data/ServerAccounts.h"
#include "data/Upkeep.h"
#include "support/PointFixtures.h"
#include "support/TestDb.h"

#include <QBuffer>
#include <QtTest>
#include <sqlite3.h>

using namespace nortap;
using namespace nortap::data;
using test::addPoint;
using test::addUser;

namespace {

const QString Points = QStringLiteral("Точки геодезические");

struct Logged {
    QString column;
    QVariant oldValue, newValue, user;
    QString station, account;
};

// The log of one record, oldest first, as the owner reads the table itself.
QList<Logged> logOf(Database &db, qint64 key, const QString &table = Points) {
    QSqlQuery q = db.exec(
        QStringLiteral("SELECT col, old, new, user_code, station, %1 FROM nt_history WHERE "
                       "tbl = ? AND key = ? ORDER BY id")
            .arg(db.engine() == Engine::PostgreSQL ? QStringLiteral("account") : QStringLiteral("NULL")),
        {table, key});
    QList<Logged> out;
    while (q.next())
        out << Logged{q.value(0).toString(), q.value(1),           q.value(2), q.value(3),
                      q.value(4).toString(), q.value(5).toString()};
    return out;
}

const Logged *find(const QList<Logged> &log, const QString &column) {
    for (const Logged &l : log)
        if (l.column == column) return &l;
    return nullptr;
}

void update(Database &db, qint64 key, const QMap<QString, QVariant> &values) {
    QStringList sets;
    QVariantList params;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        sets << db.quote(it.key()) + QStringLiteral(" = ?");
        params << it.value();
    }
    params << key;
    Transaction tx(db);
    db.exec(QStringLiteral("UPDATE %1 SET %2 WHERE %3 = ?")
                .arg(db.quote(Points), sets.join(QStringLiteral(", ")), db.quote(QStringLiteral("Код"))),
            params);
    tx.commit();
}

bool fails(Database &db, const QString &sql) {
    return test::errorOf([&] { db.exec(sql); }) != 0;
}

bool noPostgres() {
    return qEnvironmentVariable("NORTAP_TEST_PG").isEmpty();
}

} // namespace

class TestHistory : public QObject {
    Q_OBJECT

  private slots:
    void engines_data() {
        QTest::addColumn<int>("engine");
        QTest::newRow("sqlite") << int(Engine::SQLite);
        QTest::newRow("postgresql") << int(Engine::PostgreSQL);
    }

    void eachKindOfChangeIsLogged_data() { engines_data(); }
    void eachKindOfChangeIsLogged() {
        QFETCH(int, engine);
        if (Engine(engine) == Engine::PostgreSQL && noPostgres())
            QSKIP("no PostgreSQL server (NORTAP_TEST_PG)");
        test::TestDb t{Engine(engine)};
        Database &db = t.db();
        upgrade(db);
        QVERIFY(historyKept(db));
        const qint64 user = addUser(db, QStringLiteral("Иванов"), QStringLiteral("С"));
        setHistoryActor(db, user, QStringLiteral("станция-7"));

        qint64 p = 0;
        {
            Transaction tx(db);
            p = addPoint(db, QStringLiteral("Репер 1"), {{QStringLiteral("X"), 100.5}});
            tx.commit();
        }
        QList<Logged> log = logOf(db, p);
        const Logged *name = find(log, QStringLiteral("Имя"));
        QVERIFY(name);
        QVERIFY(name->oldValue.isNull());
        QCOMPARE(name->newValue.toString(), QStringLiteral("Репер 1"));
        QCOMPARE(name->user.toLongLong(), user);
        QVERIFY(name->station.contains(QStringLiteral("станция-7")));
        QVERIFY(!find(log, QStringLiteral("Выбрано")));
        QVERIFY(!find(log, QStringLiteral("Z"))); // nothing given, nothing logged

        const int before = log.size();
        update(db, p, {{QStringLiteral("Имя"), QStringLiteral("Репер 2")}});
        log = logOf(db, p);
        QCOMPARE(log.size(), before + 1);
        QCOMPARE(log.last().column, QStringLiteral("Имя"));
        QCOMPARE(log.last().oldValue.toString(), QStringLiteral("Репер 1"));
        QCOMPARE(log.last().newValue.toString(), QStringLiteral("Репер 2"));

        // Several columns, one of them set to what it held: a row for each that changed.
        update(db, p,
               {{QStringLiteral("X"), 200.25},
                {QStringLiteral("Y"), 300.0},
                {QStringLiteral("Имя"), QStringLiteral("Репер 2")},
                {QStringLiteral("Выбрано"), true}});
        log = logOf(db, p);
        QCOMPARE(log.size(), before + 3);
        QCOMPARE(log[before + 1].column + log[before + 2].column, QStringLiteral("XY"));
        QCOMPARE(log[before + 1].oldValue.toDouble(), 100.5);
        QCOMPARE(log[before + 1].newValue.toDouble(), 200.25);
        QVERIFY(log[before + 2].oldValue.isNull());

        {
            Transaction tx(db);
            db.exec(QStringLiteral("DELETE FROM %1 WHERE %2 = ?")
                        .arg(db.quote(Points), db.quote(QStringLiteral("Код"))),
                    {p});
            tx.commit();
        }
        log = logOf(db, p);
        const Logged &gone = log.last();
        QVERIFY(gone.newValue.isNull());
        const Logged *goneName = nullptr;
        for (int i = before + 3; i < log.size(); ++i)
            if (log[i].column == QStringLiteral("Имя")) goneName = &log[i];
        QVERIFY(goneName);
        QCOMPARE(goneName->oldValue.toString(), QStringLiteral("Репер 2"));
        QCOMPARE(goneName->user.toLongLong(), user);

        // A directory and the users too; a password changes on record, its hashes are never kept.
        const qint64 other = addUser(db, QStringLiteral("Сидоров"), QStringLiteral("ДСП"));
        db.exec(QStringLiteral("UPDATE %1 SET %2 = ? WHERE %3 = ?")
                    .arg(db.quote(QStringLiteral("Пользователи")), db.quote(QStringLiteral("Пароль")),
                         db.quote(QStringLiteral("Код"))),
                {QStringLiteral("$argon2id$secret-hash"), other});
        // What a copy keeps of its user's session is no change of the register.
        db.exec(QStringLiteral("UPDATE %1 SET %2 = ?, %3 = ? WHERE %4 = ?")
                    .arg(db.quote(QStringLiteral("Пользователи")), db.quote(QStringLiteral("Работает")),
                         db.quote(QStringLiteral("Точка")), db.quote(QStringLiteral("Код"))),
                {true, 5, other});
        const QList<Logged> users = logOf(db, other, QStringLiteral("Пользователи"));
        QVERIFY(!find(users, QStringLiteral("Работает")) && !find(users, QStringLiteral("Точка")));
        const Logged *pw = find(users, QStringLiteral("Пароль"));
        QVERIFY(pw);
        QVERIFY(pw->oldValue.isNull() && pw->newValue.isNull());
        QVERIFY(find(users, QStringLiteral("Имя")));
    }

    // A change made by another client of the database, with nothing of the program's.
    void changesFromOutsideAreLogged_data() { engines_data(); }
    void changesFromOutsideAreLogged() {
        QFETCH(int, engine);
        if (Engine(engine) == Engine::PostgreSQL && noPostgres())
            QSKIP("no PostgreSQL server (NORTAP_TEST_PG)");
        test::TestDb t{Engine(engine)};
        upgrade(t.db());
        const qint64 p = addPoint(t.db(), QStringLiteral("Пункт"), {{QStringLiteral("X"), 1.0}});
        const QByteArray sql =
            QStringLiteral("UPDATE \"Точки геодезические\" SET \"X\" = 2.5 WHERE \"Код\" = %1")
                .arg(p)
                .toUtf8();
        if (Engine(engine) == Engine::SQLite) {
            sqlite3 *h = nullptr;
            QCOMPARE(sqlite3_open_v2(t.conn().path.toUtf8().constData(), &h, SQLITE_OPEN_READWRITE, nullptr),
                     SQLITE_OK);
            QCOMPARE(sqlite3_exec(h, sql.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(h);
        } else {
            auto other = Database::open(t.conn());
            other->execDirect(QString::fromUtf8(sql));
        }
        const QList<Logged> log = logOf(t.db(), p);
        QCOMPARE(log.last().column, QStringLiteral("X"));
        QCOMPARE(log.last().oldValue.toDouble(), 1.0);
        QCOMPARE(log.last().newValue.toDouble(), 2.5);
        QVERIFY(log.last().user.isNull());
        if (Engine(engine) == Engine::PostgreSQL) QVERIFY(!log.last().account.isEmpty());
    }

    void periodExportedAsCsv_data() { engines_data(); }
    void periodExportedAsCsv() {
        QFETCH(int, engine);
        if (Engine(engine) == Engine::PostgreSQL && noPostgres())
            QSKIP("no PostgreSQL server (NORTAP_TEST_PG)");
        test::TestDb t{Engine(engine)};
        Database &db = t.db();
        upgrade(db);
        addPoint(db, QStringLiteral("Репер \"Северный\", 2"));
        const QDate today = QDateTime::currentDateTimeUtc().date();
        QBuffer all;
        all.open(QIODevice::WriteOnly);
        QVERIFY(exportHistoryCsv(db, {}, {}, all) > 0);
        const QString text = QString::fromUtf8(all.data());
        QVERIFY(text.startsWith(QStringLiteral("Время (UTC),Таблица,")));
        QVERIFY(text.contains(QStringLiteral(",Имя,,\"Репер \"\"Северный\"\", 2\",")));
        QBuffer none;
        none.open(QIODevice::WriteOnly);
        QCOMPARE(exportHistoryCsv(db, today.addDays(2), {}, none), 0);
        QBuffer period;
        period.open(QIODevice::WriteOnly);
        QVERIFY(exportHistoryCsv(db, today.addDays(-1), today.addDays(1), period) > 0);
    }

    void sqliteMasksWhatTheClearanceDoesNotCover() {
        test::TestDb t;
        Database &db = t.db();
        upgrade(db);
        const qint64 p =
            addPoint(db, QStringLiteral("Секретный"),
                     {{QStringLiteral("X"), 6123456.78}, {QStringLiteral("Секрет"), QStringLiteral("С")}});
        update(db, p, {{QStringLiteral("X"), 6123457.0}});
        bool sawX = false;
        for (const HistoryRow &r : recordHistory(db, Points, p, QStringLiteral("ДСП"))) {
            if (r.column != QStringLiteral("X")) continue;
            sawX = true;
            QVERIFY(r.hidden);
            QVERIFY(r.oldValue.isNull() && r.newValue.isNull());
        }
        QVERIFY(sawX);
        const QList<HistoryRow> cleared = recordHistory(db, Points, p, QStringLiteral("С"));
        QCOMPARE(cleared.first().column, QStringLiteral("X")); // newest first
        QCOMPARE(cleared.first().newValue.toDouble(), 6123457.0);
        QVERIFY(!cleared.first().hidden);
    }

    // A user's own server account, as psql under it would.
    void serverAccountsNeitherWriteNorSeeWhatIsHidden() {
        if (noPostgres()) QSKIP("no PostgreSQL server (NORTAP_TEST_PG)");
        test::TestDb t(Engine::PostgreSQL);
        Database &db = t.db();
        upgrade(db);
        const qint64 admin = test::firstUser(db);
        const qint64 dsp = addUser(db, QStringLiteral("Петров"), QStringLiteral("ДСП"));
        const qint64 secret = addPoint(db, QStringLiteral("Секретный"),
                                       {{QStringLiteral("X"), 6123456.78},
                                        {QStringLiteral("Y"), 4312345.61},
                                        {QStringLiteral("Z"), 152.34},
                                        {QStringLiteral("Секрет"), QStringLiteral("С")}});
        const qint64 open = addPoint(db, QStringLiteral("Открытый"), {{QStringLiteral("X"), 11.5}});
        secureRegister(db);
        setServerPassword(db, admin, QStringLiteral("админ"));
        setServerPassword(db, dsp, QStringLiteral("пароль дсп"));

        // The administrator's account changes the secret point as psql under it may: kept, under his name.
        auto adm = openAsUser(t.conn(), userRoleName(db, admin), QStringLiteral("админ"));
        adm->execDirect(QStringLiteral("SELECT nortap.write_row('update', 'Точки геодезические', %1, "
                                       "'[\"X\", \"Имя\"]', '[\"6123999.5\", \"Секретный 2\"]', NULL)")
                            .arg(secret));
        const QList<Logged> log = logOf(db, secret);
        const QList<Logged> lastTwo(log.end() - 2, log.end());
        const Logged *x = find(lastTwo, QStringLiteral("X"));
        QVERIFY(x);
        QCOMPARE(x->user.toLongLong(), admin);
        QCOMPARE(x->account, userRoleName(db, admin));

        auto user = openAsUser(t.conn(), userRoleName(db, dsp), QStringLiteral("пароль дсп"));
        Database &u = *user;
        for (const char *sql :
             {"SELECT * FROM public.nt_history", "UPDATE public.nt_history SET old = NULL",
              "DELETE FROM public.nt_history", "TRUNCATE public.nt_history",
              "INSERT INTO public.nt_history (tbl, col) VALUES ('x', 'y')",
              "UPDATE nortap.history SET old = NULL", "DELETE FROM nortap.history",
              "ALTER TABLE public.nt_history DISABLE TRIGGER ALL",
              "DROP TRIGGER \"nt_history_Точки геодезические\" ON public.\"Точки геодезические\""})
            QVERIFY2(fails(u, QString::fromUtf8(sql)), sql);

        // Of the secret point the ДСП account reads which coordinate changed, never a value.
        QSqlQuery q =
            u.exec(QStringLiteral("SELECT col, old, new, hidden FROM nortap.history WHERE key = ? AND "
                                  "tbl = 'Точки геодезические'"),
                   {secret});
        int coordinates = 0;
        bool name = false;
        while (q.next()) {
            const QString col = q.value(0).toString();
            if (col == QStringLiteral("X") || col == QStringLiteral("Y") || col == QStringLiteral("Z")) {
                ++coordinates;
                QVERIFY(q.value(1).isNull() && q.value(2).isNull());
                QVERIFY(q.value(3).toBool());
            }
            if (col == QStringLiteral("Имя") && q.value(2).toString() == QStringLiteral("Секретный 2"))
                name = true;
        }
        q.finish();
        QCOMPARE(coordinates, 4); // three given, one changed
        QVERIFY(name);
        for (const HistoryRow &r : recordHistory(u, Points, secret, QStringLiteral("ДСП")))
            if (r.column == QStringLiteral("X"))
                QVERIFY(r.hidden && r.oldValue.isNull() && r.newValue.isNull());
        // An open point's coordinates it reads.
        const QList<HistoryRow> openLog = recordHistory(u, Points, open, QStringLiteral("ДСП"));
        bool openX = false;
        for (const HistoryRow &r : openLog)
            if (r.column == QStringLiteral("X")) openX = !r.hidden && r.newValue.toDouble() == 11.5;
        QVERIFY(openX);
    }
};

QTEST_GUILESS_MAIN(TestHistory)
#include "test_history.moc"
