// A PostgreSQL register whose server keeps the clearance: what each account reads and changes by
// any query, as psql under that account would, and how accounts follow the users' rows.

#include "data/Passwords.h"
#include "data/PointArea.h"
#include "data/RecordSet.h"
#include "data/Schema.h"
#include "data/Secrecy.h"
#include "data/ServerAccounts.h"
#include "support/PointFixtures.h"
#include "support/TestDb.h"

#include <QSqlRecord>
#include <QtTest>

using namespace nortap;
using namespace nortap::data;
using test::addPoint;
using test::addRow;
using test::addUser;

namespace {

const QString Secret = QStringLiteral("С");
const double SecretX = 6123456.78, SecretY = 4312345.61, SecretZ = 152.34;

struct Register {
    test::TestDb pg{Engine::PostgreSQL};
    qint64 admin = 0, dsp = 0;
    qint64 openPoint = 0, dspPoint = 0, secretPoint = 0, topPoint = 0;
    qint64 dspSystem = 0, secretSystem = 0;

    Register() {
        Database &db = pg.db();
        admin = test::firstUser(db);
        dsp = addUser(db, QStringLiteral("Петров"), QStringLiteral("ДСП"));
        auto point = [&](const char *name, const QVariant &cls, double k) {
            return addPoint(db, QString::fromUtf8(name),
                            {{QStringLiteral("X"), SecretX * k},
                             {QStringLiteral("Y"), SecretY * k},
                             {QStringLiteral("Z"), SecretZ * k},
                             {QStringLiteral("Секрет"), cls}});
        };
        openPoint = point("Открытый", QStringLiteral("Откр"), 0.5);
        dspPoint = point("Служебный", QStringLiteral("ДСП"), 0.25);
        secretPoint = point("Секретный", Secret, 1);
        topPoint = point("Совсекретный", QStringLiteral("СС"), 2);
        auto system = [&](const char *name, const QString &cls, double k) {
            return addRow(db, QStringLiteral("Номенклатура"),
                          {{QStringLiteral("Имя"), QString::fromUtf8(name)},
                           {QStringLiteral("X"), SecretX * k},
                           {QStringLiteral("Y"), SecretY * k},
                           {QStringLiteral("Z"), SecretZ * k},
                           {QStringLiteral("Секрет"), cls}});
        };
        dspSystem = system("МСК служебная", QStringLiteral("ДСП"), 3);
        secretSystem = system("МСК секретная", Secret, 1);
        try {
            secureRegister(db);
            setServerPassword(db, admin, QStringLiteral("админ"));
            setServerPassword(db, dsp, QStringLiteral("пароль дсп"));
        } catch (const DbError &e) {
            qWarning("%s", qPrintable(e.text()));
            throw;
        }
    }
    std::unique_ptr<Database> as(qint64 code, const QString &password) {
        return openAsUser(pg.conn(), userRoleName(pg.db(), code), password);
    }
    std::unique_ptr<Database> asDsp() { return as(dsp, QStringLiteral("пароль дсп")); }
    std::unique_ptr<Database> asAdmin() { return as(admin, QStringLiteral("админ")); }
};

bool fails(Database &db, const QString &sql) {
    return test::errorOf([&] { db.exec(sql); }) != 0;
}

// Whether any value the query returns is one of the secret point's or system's coordinates.
bool leaks(Database &db, const QString &sql) {
    QSqlQuery q = db.exec(sql);
    while (q.next())
        for (int i = 0; i < q.record().count(); ++i) {
            bool ok = false;
            const double v = q.value(i).toDouble(&ok);
            if (ok && (qFuzzyCompare(v, SecretX) || qFuzzyCompare(v, SecretY) || qFuzzyCompare(v, SecretZ)))
                return true;
            const QString s = q.value(i).toString();
            if (s.contains(QStringLiteral("6123456")) || s.contains(QStringLiteral("4312345"))) return true;
        }
    return false;
}

} // namespace

class ServerAccountsTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        if (qEnvironmentVariable("NORTAP_TEST_PG").isEmpty()) QSKIP("no PostgreSQL server (NORTAP_TEST_PG)");
    }

    void dspReadsNoSecretCoordinate_data() {
        QTest::addColumn<QString>("sql");
        QTest::newRow("the table") << QStringLiteral("SELECT * FROM \"Точки геодезические\"");
        QTest::newRow("by class") << QStringLiteral(
            "SELECT \"X\", \"Y\", \"Z\" FROM \"Точки геодезические\" WHERE \"Секрет\" = 'С'");
        QTest::newRow("aggregates") << QStringLiteral(
            "SELECT max(\"X\"), sum(\"Y\"), avg(\"Z\"), min(\"X\") FROM \"Точки геодезические\" WHERE "
            "\"Секрет\" <> 'СС'");
        QTest::newRow("as text") << QStringLiteral(
            "SELECT string_agg(\"X\"::text || ' ' || \"Y\"::text, ',') FROM \"Точки геодезические\"");
        QTest::newRow("the card's join")
            << QStringLiteral("SELECT p.*, n.* FROM \"Точки геодезические\" p LEFT JOIN \"Номенклатура\" n "
                              "ON n.\"Код\" = p.\"Номенклатура\"");
        QTest::newRow("coordinate systems") << QStringLiteral("SELECT * FROM \"Номенклатура\"");
        QTest::newRow("row as json") << QStringLiteral(
            "SELECT row_to_json(p)::text FROM \"Точки геодезические\" p");
    }
    void dspReadsNoSecretCoordinate() {
        QFETCH(QString, sql);
        Register r;
        auto dsp = r.asDsp();
        QVERIFY(!leaks(*dsp, sql));
    }

    void dspReadsWhatHeIsClearedFor() {
        Register r;
        auto dsp = r.asDsp();
        QSqlQuery q =
            dsp->exec(QStringLiteral("SELECT \"Код\", \"X\", \"Y\", \"Z\" FROM \"Точки геодезические\""));
        QHash<qint64, QVariant> x;
        while (q.next())
            x.insert(q.value(0).toLongLong(), q.value(1));
        QCOMPARE(x.size(), 4); // every point is listed, as the navigator lists them
        QCOMPARE(x.value(r.openPoint).toDouble(), SecretX * 0.5);
        QCOMPARE(x.value(r.dspPoint).toDouble(), SecretX * 0.25);
        QVERIFY(x.value(r.secretPoint).isNull());
        QVERIFY(x.value(r.topPoint).isNull());
        QCOMPARE(
            dsp->scalar(QStringLiteral("SELECT \"X\" FROM \"Номенклатура\" WHERE \"Код\" = ?"), {r.dspSystem})
                .toDouble(),
            SecretX * 3);
        // Nor does a filter on the value find the secret point.
        QCOMPARE(
            dsp->scalar(QStringLiteral("SELECT count(*) FROM \"Точки геодезические\" WHERE \"X\" > 6000000"))
                .toInt(),
            0);
    }

    void dspReachesNoStoredTable_data() {
        QTest::addColumn<QString>("sql");
        QTest::newRow("points") << QStringLiteral("SELECT \"X\" FROM public.\"Точки геодезические\"");
        QTest::newRow("systems") << QStringLiteral("SELECT \"X\" FROM public.\"Номенклатура\"");
        QTest::newRow("passwords") << QStringLiteral("SELECT \"Пароль\" FROM \"Пользователи\"");
        QTest::newRow("whole users row") << QStringLiteral("SELECT * FROM \"Пользователи\"");
        QTest::newRow("own clearance up")
            << QStringLiteral("UPDATE \"Пользователи\" SET \"Секретность\" = 'СС'");
        QTest::newRow("own work place") << QStringLiteral("UPDATE \"Пользователи\" SET \"Допуск\" = 1");
        QTest::newRow("archive") << QStringLiteral("UPDATE \"Пользователи\" SET \"Архив\" = true");
        QTest::newRow("new user") << QStringLiteral(
            "INSERT INTO \"Пользователи\" (\"Имя\", \"Допуск\", \"Секретность\") VALUES ('Сам', 1, 'СС')");
        QTest::newRow("secret point moved")
            << QStringLiteral("UPDATE \"Точки геодезические\" SET \"X\" = 1 WHERE \"Секрет\" = 'С'");
        QTest::newRow("secret point declassified") << QStringLiteral(
            "UPDATE \"Точки геодезические\" SET \"Секрет\" = 'Откр' WHERE \"Секрет\" = 'С'");
        QTest::newRow("secret point deleted")
            << QStringLiteral("DELETE FROM \"Точки геодезические\" WHERE \"Секрет\" = 'С'");
        QTest::newRow("secret system moved")
            << QStringLiteral("UPDATE \"Номенклатура\" SET \"Y\" = 1 WHERE \"Секрет\" = 'С'");
        QTest::newRow("another's password")
            << QStringLiteral("SELECT nortap.set_password(1, 'SCRAM-SHA-256$4096:AAAA$AAAA:AAAA')");
        QTest::newRow("a role of one's own") << QStringLiteral("CREATE ROLE nortap_intruder LOGIN");
        QTest::newRow("the users trigger") << QStringLiteral("SELECT nortap.sync_role(1, 1)");
        QTest::newRow("kept counts raised") << QStringLiteral("UPDATE public.nt_point_counts SET n = n + 1");
        QTest::newRow("kept counts emptied") << QStringLiteral("DELETE FROM public.nt_point_counts_gone");
    }
    void dspReachesNoStoredTable() {
        QFETCH(QString, sql);
        Register r;
        auto dsp = r.asDsp();
        QVERIFY(fails(*dsp, sql));
        // Nothing changed, as the owner reads it.
        Database &db = r.pg.db();
        QCOMPARE(
            db.scalar(QStringLiteral(
                          "SELECT \"Секретность\" || \"Допуск\" FROM \"Пользователи\" WHERE \"Код\" = ?"),
                      {r.dsp})
                .toString(),
            QStringLiteral("ДСП2"));
        QCOMPARE(test::pointValue(db, r.secretPoint, QStringLiteral("X")).toDouble(), SecretX);
        QCOMPARE(test::pointValue(db, r.secretPoint, QStringLiteral("Секрет")).toString(), Secret);
        QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM \"Пользователи\"")).toInt(), 2);
    }

    // What the windows write: covered points freely; of a masked one only what the navigator sets.
    void dspWritesWhatTheWindowsWrite() {
        Register r;
        auto dsp = r.asDsp();
        QCOMPARE(
            dsp->exec(
                   QStringLiteral(
                       "UPDATE \"Точки геодезические\" SET \"X\" = 5, \"Имя\" = 'Новое' WHERE \"Код\" = ?"),
                   {r.dspPoint})
                .numRowsAffected(),
            1);
        QCOMPARE(dsp->exec(QStringLiteral(
                               "UPDATE \"Точки геодезические\" SET \"Выбрано\" = true WHERE \"Код\" = ?"),
                           {r.secretPoint})
                     .numRowsAffected(),
                 1);
        QCOMPARE(test::pointValue(r.pg.db(), r.secretPoint, QStringLiteral("X")).toDouble(), SecretX);
        QVERIFY(test::pointValue(r.pg.db(), r.secretPoint, QStringLiteral("Выбрано")).toBool());
        const qint64 added =
            dsp->insertRow(test::PointsTable, {{QStringLiteral("Имя"), QStringLiteral("Свой")},
                                               {QStringLiteral("X"), 7.5},
                                               {QStringLiteral("Секрет"), QStringLiteral("ДСП")},
                                               {QStringLiteral("Оператор"), r.dsp}});
        QVERIFY(added > r.topPoint);
        QCOMPARE(test::pointValue(r.pg.db(), added, QStringLiteral("X")).toDouble(), 7.5);
        QCOMPARE(dsp->exec(QStringLiteral("DELETE FROM \"Точки геодезические\" WHERE \"Код\" = ?"), {added})
                     .numRowsAffected(),
                 1);
        // His own row: the online flag and the last point, nothing of anyone else's.
        dsp->exec(QStringLiteral("UPDATE \"Пользователи\" SET \"Точка\" = ?, \"Работает\" = true"),
                  {r.dspPoint});
        QCOMPARE(r.pg.db()
                     .scalar(QStringLiteral("SELECT count(*) FROM \"Пользователи\" WHERE \"Работает\""))
                     .toInt(),
                 1);
        QCOMPARE(
            r.pg.db()
                .scalar(QStringLiteral("SELECT \"Точка\" FROM \"Пользователи\" WHERE \"Код\" = ?"), {r.dsp})
                .toLongLong(),
            r.dspPoint);
    }

    // The program's record sets on the account's connection: the rule the windows apply and what
    // the server returns agree.
    void programSeesWhatTheServerGives() {
        Register r;
        auto dsp = r.asDsp();
        QCOMPARE(sessionUserCode(*dsp), std::optional<qint64>(r.dsp));
        const QString clearance = NormaliseClearance(dsp->scalar(
            QStringLiteral("SELECT \"Секретность\" FROM \"Пользователи\" WHERE \"Код\" = ?"), {r.dsp}));
        QCOMPARE(clearance, QStringLiteral("ДСП"));
        auto card = RecordSet::open(schema::pointCard(), dsp.get());
        int rows = 0;
        for (card->moveFirst(); !card->eof(); card->moveNext()) {
            ++rows;
            const bool masked = SecrecyMasked(clearance, card->value(QStringLiteral("Секрет")));
            QCOMPARE(card->value(QStringLiteral("X")).isNull(), masked);
        }
        QCOMPARE(rows, 4);
        auto listed = card->filtered(*ListFilterFor(clearance));
        int visible = 0;
        for (listed->moveFirst(); !listed->eof(); listed->moveNext()) {
            ++visible;
            QVERIFY(!listed->value(QStringLiteral("X")).isNull());
        }
        QCOMPARE(visible, 2);
        // A save through the card's record set goes through the server's rules too.
        card->moveFirst();
        while (!card->eof() && card->value(QStringLiteral("Код")).toLongLong() != r.dspPoint)
            card->moveNext();
        card->edit();
        card->setValue(QStringLiteral("Y"), 12.5);
        card->update();
        QCOMPARE(test::pointValue(r.pg.db(), r.dspPoint, QStringLiteral("Y")).toDouble(), 12.5);
    }

    // The map reads a box through the owner's function; what it gives is what the views give.
    void mapReadsOnlyWhatTheClearanceCovers_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("the function") << QStringLiteral("function");
        QTest::newRow("the map's box") << QStringLiteral("box");
        QTest::newRow("the map's box, a list filtered") << QStringLiteral("filtered");
        QTest::newRow("the map claiming СС") << QStringLiteral("claim");
        QTest::newRow("after SET ROLE to the common role") << QStringLiteral("role");
        QTest::newRow("after SET ROLE to the managers") << QStringLiteral("admin role");
    }
    void mapReadsOnlyWhatTheClearanceCovers() {
        QFETCH(QString, how);
        Register r;
        auto dsp = r.asDsp();
        if (how == QLatin1String("role"))
            dsp->execDirect(QStringLiteral("SET ROLE ") + rolePrefix(*dsp) + "_user");
        if (how == QLatin1String("admin role")) {
            r.pg.db().execDirect(QStringLiteral("GRANT %1_admin TO %2")
                                     .arg(rolePrefix(r.pg.db()), userRoleName(r.pg.db(), r.dsp)));
            dsp->execDirect(QStringLiteral("SET ROLE ") + rolePrefix(*dsp) + "_admin");
        }
        QSet<qint64> keys;
        const AreaBox all{-1e9, 1e9, -1e9, 1e9};
        if (how == QLatin1String("function")) {
            const QString sql =
                QStringLiteral("SELECT * FROM nortap.area_points(ARRAY[0,1,2,3,4,5,6,7,8,9,10,11,"
                               "12,13,14,15,16], -1e300, 1e300, -1e300, 1e300, 100)");
            QVERIFY(!leaks(*dsp, sql));
            QSqlQuery q = dsp->exec(sql);
            while (q.next())
                keys.insert(q.value(0).toLongLong());
        } else {
            RecordSource view = schema::points();
            if (how == QLatin1String("filtered"))
                view.filter =
                    Condition::compare(QStringLiteral("Имя"), Condition::Op::Ne, QStringLiteral("Служебный"));
            const QString claimed =
                how == QLatin1String("claim") ? QStringLiteral("СС") : QStringLiteral("ДСП");
            PointArea area(view, claimed, dsp.get());
            for (const AreaPoint &p : area.read(all, 100).points)
                keys.insert(p.key);
            for (const AreaPoint &p :
                 area.read(AreaBox{SecretX - 1, SecretX + 1, SecretY - 1, SecretY + 1}, 100).points)
                keys.insert(p.key);
            QVERIFY(!area.locate(r.secretPoint));
        }
        QSet<qint64> covered{r.openPoint, r.dspPoint};
        if (how == QLatin1String("filtered")) covered.remove(r.dspPoint);
        QCOMPARE(keys, covered);

        // The administrator, cleared for every class, reads them all by the same function.
        auto admin = r.asAdmin();
        QSet<qint64> every;
        for (const AreaPoint &p :
             PointArea(schema::points(), QStringLiteral("СС"), admin.get()).read(all, 100).points)
            every.insert(p.key);
        QCOMPARE(every, (QSet<qint64>{r.openPoint, r.dspPoint, r.secretPoint, r.topPoint}));
    }

    // A filter that keeps few of many covered points: what the function gives is cut at its limit,
    // and the reading still equals the one of the view itself.
    void mapFilterKeepingFewOfMany() {
        Register r;
        Database &db = r.pg.db();
        for (int i = 0; i < 40; ++i)
            addPoint(db, QStringLiteral("Рядовой %1").arg(i),
                     {{QStringLiteral("X"), 100.0 + i},
                      {QStringLiteral("Y"), 200.0 + i},
                      {QStringLiteral("Секрет"), QStringLiteral("Откр")}});
        auto dsp = r.asDsp();
        RecordSource view = schema::points();
        view.filter =
            Condition::compare(QStringLiteral("Имя"), Condition::Op::Eq, QStringLiteral("Открытый"));
        const QString clearance = QStringLiteral("ДСП");
        for (int budget : {1, 2, 100}) {
            const AreaReading served = PointArea(view, clearance, dsp.get()).read(std::nullopt, budget);
            const AreaReading stored = PointArea(view, clearance, &db).read(std::nullopt, budget);
            QSet<qint64> a, b;
            for (const AreaPoint &p : served.points)
                a.insert(p.key);
            for (const AreaPoint &p : stored.points)
                b.insert(p.key);
            QCOMPARE(a, b);
            QCOMPARE(a, QSet<qint64>{r.openPoint});
            QCOMPARE(served.complete, stored.complete);
        }
    }

    void onlyTheCommonRoleCallsTheAreaFunction() {
        Register r;
        const QString fn = QStringLiteral("nortap.area_points(integer[], double precision, double precision, "
                                          "double precision, double precision, integer)");
        Database &db = r.pg.db();
        QVERIFY(!db.scalar(QStringLiteral("SELECT has_function_privilege('public', ?, 'EXECUTE')"), {fn})
                     .toBool());
        QVERIFY(db.scalar(QStringLiteral("SELECT has_function_privilege(?, ?, 'EXECUTE')"),
                          {rolePrefix(db) + QStringLiteral("_user"), fn})
                    .toBool());
        // It takes no clearance: none but the session user's own can be asked for.
        QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM pg_proc WHERE oid = to_regprocedure(?) AND "
                                          "prosecdef AND proconfig::text LIKE '%search_path%'"),
                           {fn})
                     .toInt(),
                 1);
    }

    void passwords() {
        Register r;
        QCOMPARE(test::errorOf([&] { r.as(r.dsp, QStringLiteral("неверный")); }), 0 + err::PasswordRefused);
        QCOMPARE(test::errorOf([&] { r.as(r.dsp, QString()); }), 0 + err::PasswordRefused);
        QVERIFY(verifyServerPassword(r.pg.db(), r.dsp, QStringLiteral("пароль дсп")));
        QVERIFY(!verifyServerPassword(r.pg.db(), r.dsp, QStringLiteral("пароль")));
        // His own password he changes himself; the register's column holds no record of it.
        auto dsp = r.asDsp();
        setServerPassword(*dsp, r.dsp, QStringLiteral("новый"));
        QVERIFY(r.as(r.dsp, QStringLiteral("новый")));
        QVERIFY(hasServerPassword(*dsp, r.dsp));
        QVERIFY(
            !r.pg.db()
                 .scalar(QStringLiteral("SELECT \"Пароль\" FROM \"Пользователи\" WHERE \"Код\" = ?"), {r.dsp})
                 .toString()
                 .contains(QStringLiteral("SCRAM")));
        QCOMPARE(test::errorOf([&] { setServerPassword(*dsp, r.admin, QStringLiteral("чужой")); }) != 0,
                 true);
        QCOMPARE(test::errorOf([&] { setServerPassword(*dsp, r.dsp, QString()); }), 0 + err::PasswordRefused);
    }

    void loginFindsTheAccount() {
        Register r;
        QCOMPARE(loginRole(r.pg.db(), QStringLiteral("пЕТРОВ")),
                 std::optional<QString>(userRoleName(r.pg.db(), r.dsp)));
        QCOMPARE(loginRole(r.pg.db(), QStringLiteral("Сидоров")), std::nullopt);
        // A name that looks like SQL is a name like any other.
        QCOMPARE(loginRole(r.pg.db(), QStringLiteral("x' OR '1'='1")), std::nullopt);
    }

    // The administrator's account adds a user; the user logs in with the password it gave him and
    // is gone with his row.
    void administratorManagesUsers() {
        Register r;
        auto admin = r.asAdmin();
        const qint64 added = addUser(*admin, QStringLiteral("Сидоров"), QStringLiteral("Откр"));
        setServerPassword(*admin, added, QStringLiteral("сидоров1"));
        {
            auto sidorov = r.as(added, QStringLiteral("сидоров1"));
            QCOMPARE(sessionUserCode(*sidorov), std::optional<qint64>(added));
            QVERIFY(!leaks(*sidorov, QStringLiteral("SELECT * FROM \"Точки геодезические\"")));
            QVERIFY(
                sidorov
                    ->scalar(QStringLiteral("SELECT \"X\" FROM \"Точки геодезические\" WHERE \"Код\" = ?"),
                             {r.dspPoint})
                    .isNull());
        }
        // Raised to "С" and to the administrators' work place by the administrator.
        admin->exec(
            QStringLiteral(
                "UPDATE \"Пользователи\" SET \"Секретность\" = 'С', \"Допуск\" = 1 WHERE \"Код\" = ?"),
            {added});
        {
            auto sidorov = r.as(added, QStringLiteral("сидоров1"));
            QVERIFY(leaks(*sidorov, QStringLiteral("SELECT * FROM \"Точки геодезические\"")));
            addUser(*sidorov, QStringLiteral("Третий"), QStringLiteral("Откр"));
        }
        admin->exec(QStringLiteral("DELETE FROM \"Пользователи\" WHERE \"Код\" = ?"), {added});
        QCOMPARE(test::errorOf([&] { r.as(added, QStringLiteral("сидоров1")); }), 0 + err::PasswordRefused);
        QCOMPARE(r.pg.db()
                     .scalar(QStringLiteral("SELECT count(*) FROM pg_roles WHERE rolname = ?"),
                             {rolePrefix(r.pg.db()) + QStringLiteral("_u") + QString::number(added)})
                     .toInt(),
                 0);
    }

    // A register secured before systems had a definition: its users open it as it is, and once the
    // owner has opened it the column is there for them too, through the view, coordinates still masked.
    void olderRegisterGetsTheDefinition() {
        Register r;
        Database &owner = r.pg.db();
        const QString view = QStringLiteral("nortap.\"Номенклатура\"");
        owner.execDirect(QStringLiteral("DROP VIEW ") + view);
        owner.execDirect(QStringLiteral("ALTER TABLE public.\"Номенклатура\" DROP COLUMN \"Определение\""));
        secureRegister(owner);
        const QString column = QStringLiteral("Определение");
        QCOMPARE(r.asDsp()->columnsPresent(QStringLiteral("Номенклатура"), {column}), 0);
        r.pg.openAgain();
        auto dsp = r.asDsp();
        QCOMPARE(dsp->columnsPresent(QStringLiteral("Номенклатура"), {column}), 1);
        dsp->exec(QStringLiteral("UPDATE \"Номенклатура\" SET \"Определение\" = ? WHERE \"Код\" = ?"),
                  {QStringLiteral("EPSG:28408"), r.dspSystem});
        QCOMPARE(owner
                     .scalar(QStringLiteral("SELECT \"Определение\" FROM \"Номенклатура\" WHERE \"Код\" = ?"),
                             {r.dspSystem})
                     .toString(),
                 QStringLiteral("EPSG:28408"));
        // Not a coordinate: shown whatever the class, and the coordinates stay out as before.
        owner.exec(
            QStringLiteral("UPDATE \"Номенклатура\" SET \"Определение\" = 'EPSG:28409' WHERE \"Код\" = ?"),
            {r.secretSystem});
        QCOMPARE(dsp->scalar(QStringLiteral("SELECT \"Определение\" FROM \"Номенклатура\" WHERE \"Код\" = ?"),
                             {r.secretSystem})
                     .toString(),
                 QStringLiteral("EPSG:28409"));
        QVERIFY(!leaks(*dsp, QStringLiteral("SELECT * FROM \"Номенклатура\"")));
    }

    // A register made before: converted, its users get passwords, and it keeps working; converting
    // again changes nothing of the accounts.
    void conversion() {
        test::TestDb pg(Engine::PostgreSQL);
        Database &db = pg.db();
        const qint64 admin = test::firstUser(db);
        const qint64 user = addUser(db, QStringLiteral("Иванов"), QStringLiteral("Откр"));
        const qint64 point =
            addPoint(db, QStringLiteral("Старый"),
                     {{QStringLiteral("X"), SecretX}, {QStringLiteral("Секрет"), QStringLiteral("ДСП")}});
        QVERIFY(!serverAccounts(db));
        QCOMPARE(secureRegister(db), (QList<qint64>{admin, user}));
        QVERIFY(serverAccounts(db));
        QVERIFY(!VerifyPassword(db, admin, QStringLiteral("admin"))); // the old record is of no use there
        setServerPassword(db, user, QStringLiteral("иванов"));
        QCOMPARE(secureRegister(db), QList<qint64>{admin});
        auto ivanov = openAsUser(pg.conn(), userRoleName(db, user), QStringLiteral("иванов"));
        QVERIFY(ivanov
                    ->scalar(QStringLiteral("SELECT \"X\" FROM \"Точки геодезические\" WHERE \"Код\" = ?"),
                             {point})
                    .isNull());
        QCOMPARE(ivanov
                     ->scalar(QStringLiteral("SELECT \"Имя\" FROM \"Точки геодезические\" WHERE \"Код\" = ?"),
                              {point})
                     .toString(),
                 QStringLiteral("Старый"));
        ivanov->exec(QStringLiteral("UPDATE \"Нормативы\" SET \"Издатель\" = 'ГУГК'"));
        QCOMPARE(
            db.scalar(QStringLiteral("SELECT \"X\" FROM \"Точки геодезические\" WHERE \"Код\" = ?"), {point})
                .toDouble(),
            SecretX);
    }
};

QTEST_GUILESS_MAIN(ServerAccountsTest)
#include "test_server_accounts.moc"
