// A PostgreSQL register whose server keeps the clearance: what each account reads and changes by
// any query, as psql under that account would, and how accounts follow the users' rows.

#include "data/CopyLock.h"
#include "data/LockHolders.h"
#include "data/Passwords.h"
#include "data/PointArea.h"
#include "data/RecordSet.h"
#include "data/Schema.h"
#include "data/Secrecy.h"
#include "data/ServerAccounts.h"
#include "data/Upkeep.h"
#include "support/PointFixtures.h"
#include "support/TestDb.h"

#include <QSqlError>
#include <QSqlRecord>
#include <QtTest>

using namespace nortap;
using namespace nortap::data;
using test::addPoint;
using test::addRow;
using test::addUser;

namespace {

// Builds a PostgreSQL register as its owner, turns on the server's accounts, then opens separate
// connections under single users and compares what they get with what the owner reads from the
// stored tables. Register holds the owner's connection and the keys of the rows it made; its
// constructor writes the rows first, calls secureRegister next and sets the passwords last, and
// the account connections work only after that. leaks and fails reduce a query to yes or no, so
// the data slots can list plain SQL. Tests make a register of their own, data-driven ones once for
// each row, so an update in one does not reach the next.
const QString Secret = QStringLiteral("С");
// The values serve as markers that leaks searches for. The constructor stores them unscaled only
// in the secret point and the secret system; the other rows hold multiples, so finding one of
// these numbers means that a secret row was read.
const double SecretX = 6123456.78, SecretY = 4312345.61, SecretZ = 152.34;

// The owner's side of a test. pg comes first among the members, so it is ready before the
// constructor body uses it. The tests declare the account connections after their Register, so
// those close before the database object goes.
struct Register {
    test::TestDb pg{Engine::PostgreSQL};
    qint64 admin = 0, dsp = 0;
    qint64 openPoint = 0, dspPoint = 0, secretPoint = 0, topPoint = 0;
    qint64 dspSystem = 0, secretSystem = 0;

    // The order is fixed: the users' rows must be there before secureRegister turns them into
    // accounts, and an account must exist before it can be given a password.
    Register() {
        Database &db = pg.db();
        admin = test::firstUser(db);
        dsp = addUser(db, QStringLiteral("Петров"), QStringLiteral("ДСП"));
        // The factor k scales all three coordinates, which lets a test tell by X alone which row
        // it got: 0.5 gives 3061728.39 for the open point, 0.25 gives 1530864.195, and 2 gives
        // 12246913.56 for the top one. Only k = 1 gives values that leaks recognises.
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
        // The same scaling for coordinate systems. The secret system repeats the secret point's
        // values, so one check in leaks covers both tables.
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
        // The server's text goes to the log before the error travels on, so that a failed set-up
        // shows its cause and not just a test that stopped.
        try {
            secureRegister(db);
            setServerPassword(db, admin, QStringLiteral("админ"));
            setServerPassword(db, dsp, QStringLiteral("пароль дсп"));
        } catch (const DbError &e) {
            qWarning("%s", qPrintable(e.text()));
            throw;
        }
    }
    // Opens a new connection that the caller owns. The role name is looked up through the owner's
    // connection, but the login itself is made with the given password, and a refused one arrives
    // as a DbError.
    std::unique_ptr<Database> as(qint64 code, const QString &password) {
        return openAsUser(pg.conn(), userRoleName(pg.db(), code), password);
    }
    std::unique_ptr<Database> asDsp() { return as(dsp, QStringLiteral("пароль дсп")); }
    std::unique_ptr<Database> asAdmin() { return as(admin, QStringLiteral("админ")); }
};

// True only when the statement raises an error. An update that runs but matches no row counts as
// success here, so the tests that use it demand an outright refusal.
bool fails(Database &db, const QString &sql) {
    return test::errorOf([&] { db.exec(sql); }) != 0;
}

bool holdsSecret(const QString &s) {
    return s.contains(QStringLiteral("6123456")) || s.contains(QStringLiteral("4312345")) ||
           s.contains(QStringLiteral("152.34")) || s.contains(QStringLiteral("152,34"));
}

// The text of the error a statement ends with, or empty where it succeeds.
QString errorText(Database &db, const QString &sql) {
    QString text;
    try {
        db.execDirect(sql);
    } catch (const DbError &e) {
        text = e.text().isEmpty() ? QStringLiteral("?") : e.text();
    }
    // A block the statement opened and failed in is closed.
    db.execDirect(QStringLiteral("ROLLBACK"));
    return text;
}

// The statement in a block that catches its error and ends with everything the error carried:
// the message, the detail, the hint and the context, as an attacker's psql session would read them.
QString caughtAndTold(const QString &sql) {
    QString body = sql;
    if (body.startsWith(QStringLiteral("SELECT "))) body = QStringLiteral("PERFORM ") + body.mid(7);
    body.replace(QStringLiteral("$"), QStringLiteral(""));
    return QStringLiteral(
               "DO $a$ DECLARE m text; d text; h text; c text; BEGIN %1; EXCEPTION WHEN OTHERS THEN "
               "GET STACKED DIAGNOSTICS m = MESSAGE_TEXT, d = PG_EXCEPTION_DETAIL, h = "
               "PG_EXCEPTION_HINT, c = PG_EXCEPTION_CONTEXT; RAISE EXCEPTION 'caught: % | % | % | %', "
               "m, d, h, c; END $a$")
        .arg(body);
}

// A whole row as the owner reads it.
QString storedRow(Database &db, const QString &table, qint64 key) {
    return db
        .scalar(QStringLiteral("SELECT row_to_json(t)::text FROM public.%1 t WHERE \"Код\" = ?")
                    .arg(db.quote(table)),
                {key})
        .toString();
}

// A shorter wait for the tests of locks held by another account.
struct ShortWaits {
    ShortWaits() : was(lockWaitSeconds()) { setLockWaitSeconds(1); }
    ~ShortWaits() { setLockWaitSeconds(was); }
    int was;
};

// Whether any value the query returns is one of the secret point's or system's coordinates.
bool leaks(Database &db, const QString &sql) {
    QSqlQuery q = db.exec(sql);
    while (q.next())
        for (int i = 0; i < q.record().count(); ++i) {
            // Names and other text leave ok false. A masked coordinate is null, which converts to
            // 0 at most, and 0 does not match any of the three values.
            bool ok = false;
            const double v = q.value(i).toDouble(&ok);
            // The comparison is relative, about one part in 10^12, so at six million it accepts a
            // difference of some millionths. A value rounded to 6123456.8 fails here and is left
            // to the text check below.
            if (ok && (qFuzzyCompare(v, SecretX) || qFuzzyCompare(v, SecretY) || qFuzzyCompare(v, SecretZ)))
                return true;
            // Catches coordinates inside a longer text, such as JSON or "6123456.78
            // 4312345.61,...", which does not convert to a number. Whole digits are enough, so
            // rounding of the fraction does not hide a match. Z is compared only as a number,
            // since 152 could turn up in unrelated text.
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
        // A skip in initTestCase skips the whole class, so without a server no test tries to build
        // a Register.
        if (qEnvironmentVariable("NORTAP_TEST_PG").isEmpty()) QSKIP("no PostgreSQL server (NORTAP_TEST_PG)");
    }

    void dspReadsNoSecretCoordinate_data() {
        // Each row added here is one run of dspReadsNoSecretCoordinate, with its own register and
        // login.
        QTest::addColumn<QString>("sql");
        QTest::newRow("the table") << QStringLiteral("SELECT * FROM \"Точки геодезические\"");
        QTest::newRow("by class") << QStringLiteral(
            "SELECT \"X\", \"Y\", \"Z\" FROM \"Точки геодезические\" WHERE \"Секрет\" = 'С'");
        // The top point is left out because its doubled X would be the maximum and leaks would not
        // know it. Among the rest the largest stored X is the secret 6123456.78, so max would give
        // it away if the aggregate saw stored values.
        QTest::newRow("aggregates") << QStringLiteral(
            "SELECT max(\"X\"), sum(\"Y\"), avg(\"Z\"), min(\"X\") FROM \"Точки геодезические\" WHERE "
            "\"Секрет\" <> 'СС'");
        // Joining text with a null gives null, and string_agg passes over nulls, so masked points
        // add nothing to the result. An unmasked one would show up as digits inside one long
        // string.
        QTest::newRow("as text") << QStringLiteral(
            "SELECT string_agg(\"X\"::text || ' ' || \"Y\"::text, ',') FROM \"Точки геодезические\"");
        // Both sides have columns named X, Y and Z. leaks goes through the columns by position, so
        // equal names do not hide one another.
        QTest::newRow("the card's join")
            << QStringLiteral("SELECT p.*, n.* FROM \"Точки геодезические\" p LEFT JOIN \"Номенклатура\" n "
                              "ON n.\"Код\" = p.\"Номенклатура\"");
        QTest::newRow("coordinate systems") << QStringLiteral("SELECT * FROM \"Номенклатура\"");
        // The whole row becomes a single text value, which only the digit search in leaks can
        // examine.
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
        // Keyed by point code because the query has no ORDER BY and the rows may come in any
        // order.
        QHash<qint64, QVariant> x;
        while (q.next())
            x.insert(q.value(0).toLongLong(), q.value(1));
        QCOMPARE(x.size(), 4); // every point is listed, as the navigator lists them
        QCOMPARE(x.value(r.openPoint).toDouble(), SecretX * 0.5);
        QCOMPARE(x.value(r.dspPoint).toDouble(), SecretX * 0.25);
        // Masking hides the coordinates, not the row: the code is listed above with the others
        // while X comes back null.
        QVERIFY(x.value(r.secretPoint).isNull());
        QVERIFY(x.value(r.topPoint).isNull());
        // The system cleared for this user was stored with factor 3, so X is 18370370.34. In the
        // count that follows, only the secret and the top point have a stored X above 6000000, as
        // the open one has 3061728.39. Both are null to this account, and a null fails the
        // condition, which gives 0.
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
        // With public in front the name means the stored table. The same account reads the plain
        // name without error in the tests above, so what is refused is the way round the masking.
        QTest::newRow("points") << QStringLiteral("SELECT \"X\" FROM public.\"Точки геодезические\"");
        QTest::newRow("systems") << QStringLiteral("SELECT \"X\" FROM public.\"Номенклатура\"");
        QTest::newRow("passwords") << QStringLiteral("SELECT \"Пароль\" FROM \"Пользователи\"");
        // The star takes in the password column, and one column without the right to read it
        // refuses the whole statement, although the account can read its clearance when it asks
        // for that column alone.
        QTest::newRow("whole users row") << QStringLiteral("SELECT * FROM \"Пользователи\"");
        // No WHERE is needed to aim at his own row. dspWritesWhatTheWindowsWrite updates other
        // columns in the same way and succeeds, so the refusal here depends on the column.
        QTest::newRow("own clearance up")
            << QStringLiteral("UPDATE \"Пользователи\" SET \"Секретность\" = 'СС'");
        QTest::newRow("own work place") << QStringLiteral("UPDATE \"Пользователи\" SET \"Допуск\" = 1");
        QTest::newRow("archive") << QStringLiteral("UPDATE \"Пользователи\" SET \"Архив\" = true");
        QTest::newRow("new user") << QStringLiteral(
            "INSERT INTO \"Пользователи\" (\"Имя\", \"Допуск\", \"Секретность\") VALUES ('Сам', 1, 'СС')");
        // The class is not masked, so this condition does find the secret row. The write must then
        // raise an error; quietly changing nothing would not satisfy fails.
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
        // The refusal is checked first, then the stored rows. An error alone would not prove that
        // nothing was written on the way.
        QVERIFY(fails(*dsp, sql));
        // Nothing changed, as the owner reads it.
        Database &db = r.pg.db();
        // Clearance and work place are joined so that one comparison covers both: "ДСП" and 2 give
        // "ДСП2". A raised clearance would read "СС2" and a changed work place "ДСП1".
        QCOMPARE(
            db.scalar(QStringLiteral(
                          "SELECT \"Секретность\" || \"Допуск\" FROM \"Пользователи\" WHERE \"Код\" = ?"),
                      {r.dsp})
                .toString(),
            QStringLiteral("ДСП2"));
        QCOMPARE(test::pointValue(db, r.secretPoint, QStringLiteral("X")).toDouble(), SecretX);
        QCOMPARE(test::pointValue(db, r.secretPoint, QStringLiteral("Секрет")).toString(), Secret);
        // The first user and the ДСП user make two; a row from the "new user" statement would make
        // three.
        QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM \"Пользователи\"")).toInt(), 2);
    }

    // What the windows write: covered points freely; of a masked one only what the navigator sets.
    void dspWritesWhatTheWindowsWrite() {
        Register r;
        auto dsp = r.asDsp();
        QCOMPARE(
            dsp->updateRow(test::PointsTable, r.dspPoint,
                           {{QStringLiteral("X"), 5.0}, {QStringLiteral("Имя"), QStringLiteral("Новое")}}),
            1);
        QCOMPARE(dsp->updateRow(test::PointsTable, r.secretPoint, {{QStringLiteral("Выбрано"), true}}), 1);
        QCOMPARE(test::pointValue(r.pg.db(), r.secretPoint, QStringLiteral("X")).toDouble(), SecretX);
        QVERIFY(test::pointValue(r.pg.db(), r.secretPoint, QStringLiteral("Выбрано")).toBool());
        const qint64 added =
            dsp->insertRow(test::PointsTable, {{QStringLiteral("Имя"), QStringLiteral("Свой")},
                                               {QStringLiteral("X"), 7.5},
                                               {QStringLiteral("Секрет"), QStringLiteral("ДСП")},
                                               {QStringLiteral("Оператор"), r.dsp}});
        QVERIFY(added > r.topPoint);
        QCOMPARE(test::pointValue(r.pg.db(), added, QStringLiteral("X")).toDouble(), 7.5);
        QCOMPARE(dsp->deleteRow(test::PointsTable, added), 1);
        // The directories, and what was read compared as it was read.
        const qint64 rule = dsp->insertRow(QStringLiteral("Нормативы"),
                                           {{QStringLiteral("Издатель"), QStringLiteral("ГУГК")}});
        QCOMPARE(dsp->updateRow(QStringLiteral("Нормативы"), rule,
                                {{QStringLiteral("Издатель"), QStringLiteral("Роскартография")}},
                                {QStringLiteral("другой")}),
                 0);
        QCOMPARE(dsp->updateRow(QStringLiteral("Нормативы"), rule,
                                {{QStringLiteral("Издатель"), QStringLiteral("Роскартография")}},
                                {QStringLiteral("ГУГК")}),
                 1);
        QCOMPARE(dsp->deleteRow(QStringLiteral("Нормативы"), rule), 1);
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
        // The clearance is read through the account's own connection, so the program's masking
        // rule below works from the same value a window would get.
        const QString clearance = NormaliseClearance(dsp->scalar(
            QStringLiteral("SELECT \"Секретность\" FROM \"Пользователи\" WHERE \"Код\" = ?"), {r.dsp}));
        QCOMPARE(clearance, QStringLiteral("ДСП"));
        auto card = RecordSet::open(schema::pointCard(), dsp.get());
        int rows = 0;
        for (card->moveFirst(); !card->eof(); card->moveNext()) {
            ++rows;
            // The class of the same row decides what the program expects. All four points were
            // stored with an X, so a null can come only from the server's masking, and the
            // comparison fails both for a value shown too freely and for one hidden needlessly.
            const bool masked = SecrecyMasked(clearance, card->value(QStringLiteral("Секрет")));
            QCOMPARE(card->value(QStringLiteral("X")).isNull(), masked);
        }
        QCOMPARE(rows, 4);
        // The filter drops masked points instead of listing them with nulls. Its result is
        // dereferenced at once, so this clearance must have a filter.
        auto listed = card->filtered(*ListFilterFor(clearance));
        int visible = 0;
        for (listed->moveFirst(); !listed->eof(); listed->moveNext()) {
            ++visible;
            QVERIFY(!listed->value(QStringLiteral("X")).isNull());
        }
        // The open and the ДСП point remain of the four rows counted above.
        QCOMPARE(visible, 2);
        // A save through the card's record set goes through the server's rules too.
        card->moveFirst();
        // The search goes by key and does not rely on the order of the card's rows. It must end on
        // a row, because edit works on the current one.
        while (!card->eof() && card->value(QStringLiteral("Код")).toLongLong() != r.dspPoint)
            card->moveNext();
        card->edit();
        card->setValue(QStringLiteral("Y"), 12.5);
        card->update();
        // Read by the owner from the stored table, where Y was 1078086.4025 before the save. This
        // shows that the write got past the masking layer and was not merely kept in the record
        // set.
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
        // SET ROLE changes the current user but not the session user. The expected keys stay the
        // same, so the clearance has to follow the login and not the role in force.
        if (how == QLatin1String("role"))
            dsp->execDirect(QStringLiteral("SET ROLE ") + rolePrefix(*dsp) + "_user");
        if (how == QLatin1String("admin role")) {
            // A role can be taken on only by its members, so the owner grants it first. Even as a
            // member of the managers' role the session must get no more points than its own
            // clearance covers.
            r.pg.db().execDirect(QStringLiteral("GRANT %1_admin TO %2")
                                     .arg(rolePrefix(r.pg.db()), userRoleName(r.pg.db(), r.dsp)));
            dsp->execDirect(QStringLiteral("SET ROLE ") + rolePrefix(*dsp) + "_admin");
        }
        QSet<qint64> keys;
        // Wide enough for every point of the fixture: the largest coordinate is the top point's X,
        // about 12.2 million. A point missing from the result is therefore missing because of its
        // class.
        const AreaBox all{-1e9, 1e9, -1e9, 1e9};
        if (how == QLatin1String("function")) {
            const QString sql =
                QStringLiteral("SELECT * FROM nortap.area_points(ARRAY[0,1,2,3,4,5,6,7,8,9,10,11,"
                               "12,13,14,15,16], -1e300, 1e300, -1e300, 1e300, 100)");
            // The result is searched for secret values in all its columns before the keys are
            // collected. The statement runs a second time below because leaks uses up its own
            // query.
            QVERIFY(!leaks(*dsp, sql));
            QSqlQuery q = dsp->exec(sql);
            while (q.next())
                keys.insert(q.value(0).toLongLong());
        } else {
            RecordSource view = schema::points();
            if (how == QLatin1String("filtered"))
                view.filter =
                    Condition::compare(QStringLiteral("Имя"), Condition::Op::Ne, QStringLiteral("Служебный"));
            // The clearance given to PointArea is only the client's word. With "СС" claimed on the
            // ДСП user's connection the keys must be the same as without the claim.
            const QString claimed =
                how == QLatin1String("claim") ? QStringLiteral("СС") : QStringLiteral("ДСП");
            // Two reads go into one set. The first takes the whole area; the second takes a box
            // two metres wide around the secret point, from 6123455.78 to 6123457.78 in X, where
            // no other point lies. Any key from that box would be the secret one and would spoil
            // the comparison below.
            PointArea area(view, claimed, dsp.get());
            for (const AreaPoint &p : area.read(all, 100).points)
                keys.insert(p.key);
            for (const AreaPoint &p :
                 area.read(AreaBox{SecretX - 1, SecretX + 1, SecretY - 1, SecretY + 1}, 100).points)
                keys.insert(p.key);
            // Asking for the point by its key must give no position either.
            QVERIFY(!area.locate(r.secretPoint));
        }
        QSet<qint64> covered{r.openPoint, r.dspPoint};
        // The name filter removes the ДСП point from the view, so only the open one is expected.
        if (how == QLatin1String("filtered")) covered.remove(r.dspPoint);
        QCOMPARE(keys, covered);

        // The administrator, cleared for every class, reads them all by the same function.
        auto admin = r.asAdmin();
        // This also backs the checks above: the same box and limit return all four points here, so
        // the two missing for the ДСП user were not lost to the box or to the limit of 100.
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
        // Forty open points at X 100 to 139, besides the fixture's own. The ДСП account then
        // covers 42 points, of which the filter keeps one.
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
        // Budgets of 1 and 2 lie far below the 42 covered points, and 100 lies above them. With
        // the small ones, the single match may not be among the first points taken before the
        // filter is applied.
        for (int budget : {1, 2, 100}) {
            // The same view, clearance and budget are read on two connections, the account's and
            // the owner's. With no box given, the whole register is read.
            const AreaReading served = PointArea(view, clearance, dsp.get()).read(std::nullopt, budget);
            const AreaReading stored = PointArea(view, clearance, &db).read(std::nullopt, budget);
            QSet<qint64> a, b;
            for (const AreaPoint &p : served.points)
                a.insert(p.key);
            for (const AreaPoint &p : stored.points)
                b.insert(p.key);
            QCOMPARE(a, b);
            QCOMPARE(a, QSet<qint64>{r.openPoint});
            // The flag must agree too, or a caller would take a reading that was cut short for a
            // full one, or the reverse.
            QCOMPARE(served.complete, stored.complete);
        }
    }

    void onlyTheCommonRoleCallsTheAreaFunction() {
        Register r;
        // The argument types are part of the name: PostgreSQL tells overloaded functions apart by
        // them, and both has_function_privilege and to_regprocedure need them to find this one.
        const QString fn = QStringLiteral("nortap.area_points(integer[], double precision, double precision, "
                                          "double precision, double precision, integer)");
        Database &db = r.pg.db();
        // PostgreSQL lets everyone execute a new function unless that right is revoked, so its
        // absence has to be checked.
        QVERIFY(!db.scalar(QStringLiteral("SELECT has_function_privilege('public', ?, 'EXECUTE')"), {fn})
                     .toBool());
        // Accounts get the right through the common role. The query after this one expects a
        // single function that runs with its owner's rights and has a search_path of its own;
        // without that setting, names inside it would be resolved by the caller's path.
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
        // Adding 0 makes the error code a plain integer value, as QCOMPARE needs both sides to be
        // of one type.
        QCOMPARE(test::errorOf([&] { r.as(r.dsp, QStringLiteral("неверный")); }), 0 + err::PasswordRefused);
        QCOMPARE(test::errorOf([&] { r.as(r.dsp, QString()); }), 0 + err::PasswordRefused);
        QVERIFY(verifyServerPassword(r.pg.db(), r.dsp, QStringLiteral("пароль дсп")));
        // The tried word is the beginning of the real password, so a match on part of it would
        // show.
        QVERIFY(!verifyServerPassword(r.pg.db(), r.dsp, QStringLiteral("пароль")));
        // His own password he changes himself; the register's column holds no record of it.
        auto dsp = r.asDsp();
        // After the change a new login takes the new password, while the session already open goes
        // on working, as the next calls through it show.
        setServerPassword(*dsp, r.dsp, QStringLiteral("новый"));
        QVERIFY(r.as(r.dsp, QStringLiteral("новый")));
        QVERIFY(hasServerPassword(*dsp, r.dsp));
        QVERIFY(
            !r.pg.db()
                 .scalar(QStringLiteral("SELECT \"Пароль\" FROM \"Пользователи\" WHERE \"Код\" = ?"), {r.dsp})
                 .toString()
                 .contains(QStringLiteral("SCRAM")));
        // Any error will do for another user's password. An empty one of his own must give the
        // same code as a refused login.
        QCOMPARE(test::errorOf([&] { setServerPassword(*dsp, r.admin, QStringLiteral("чужой")); }) != 0,
                 true);
        QCOMPARE(test::errorOf([&] { setServerPassword(*dsp, r.dsp, QString()); }), 0 + err::PasswordRefused);
    }

    void loginFindsTheAccount() {
        Register r;
        // Case is ignored for Cyrillic letters as well. An unknown name gives no role and raises
        // no error.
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
        const qint64 added = addUser(*admin, QStringLiteral(" Сидоров  "), QStringLiteral("Откр"));
        QCOMPARE(
            r.pg.db()
                .scalar(QStringLiteral("SELECT \"Имя\" FROM \"Пользователи\" WHERE \"Код\" = ?"), {added})
                .toString(),
            QStringLiteral("Сидоров"));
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
    // owner has upgraded it the column is there for them too, through the view, coordinates still masked.
    void olderRegisterGetsTheDefinition() {
        Register r;
        Database &owner = r.pg.db();
        const QString view = QStringLiteral("nortap.\"Номенклатура\"");
        owner.execDirect(QStringLiteral("DROP VIEW ") + view);
        owner.execDirect(QStringLiteral("ALTER TABLE public.\"Номенклатура\" DROP COLUMN \"Определение\""));
        secureRegister(owner);
        const QString column = QStringLiteral("Определение");
        owner.exec(QStringLiteral("DELETE FROM nt_upkeep WHERE step = 3"));
        QCOMPARE(r.asDsp()->columnsPresent(QStringLiteral("Номенклатура"), {column}), 0);
        QVERIFY(upgrade(*r.pg.openAgain()));
        auto dsp = r.asDsp();
        QCOMPARE(dsp->columnsPresent(QStringLiteral("Номенклатура"), {column}), 1);
        dsp->updateRow(QStringLiteral("Номенклатура"), r.dspSystem, {{column, QStringLiteral("EPSG:28408")}});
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
        ivanov->insertRow(QStringLiteral("Нормативы"),
                          {{QStringLiteral("Издатель"), QStringLiteral("ГУГК")}});
        QCOMPARE(
            db.scalar(QStringLiteral("SELECT \"X\" FROM \"Точки геодезические\" WHERE \"Код\" = ?"), {point})
                .toDouble(),
            SecretX);
    }
    // Whatever fails in the owner's functions behind the views is told without the row it failed
    // on: not by the message, nor by a block that catches the error and reads all it carries.
    void errorsTellNoMaskedValue_data() {
        QTest::addColumn<QString>("sql");
        // As psql sends it: the one way the register lets an account write.
        const QString p = QStringLiteral(
            "SELECT nortap.write_row('update', 'Точки геодезические', {secret}, '[%1]', '[%2]', NULL)");
        QTest::newRow("key to NULL") << p.arg(QStringLiteral("\"Код\""), QStringLiteral("null"));
        QTest::newRow("renumbered") << p.arg(QStringLiteral("\"Код\""), QStringLiteral("\"999999\""));
        QTest::newRow("another's key") << p.arg(QStringLiteral("\"Код\""), QStringLiteral("\"{open}\""));
        QTest::newRow("a missing reference")
            << p.arg(QStringLiteral("\"Номенклатура\""), QStringLiteral("\"999999\""));
        QTest::newRow("too long a name") << p.arg(
            QStringLiteral("\"Имя\""), QLatin1Char('"') + QString(60, QChar(0x44F)) + QLatin1Char('"'));
        QTest::newRow("a check the stored row fails, on the mark")
            << QString(p)
                   .replace(QStringLiteral("{secret}"), QStringLiteral("{checked}"))
                   .arg(QStringLiteral("\"Выбрано\""), QStringLiteral("\"true\""));
        QTest::newRow("system key to NULL") << QStringLiteral(
            "SELECT nortap.write_row('update', 'Номенклатура', {system}, '[\"Код\"]', '[null]', NULL)");
        QTest::newRow("a referenced system deleted") << QStringLiteral(
            "SELECT nortap.write_row('delete', 'Номенклатура', {system}, '[]', '[]', NULL)");
        QTest::newRow("a key taken, inserted")
            << QStringLiteral("SELECT nortap.write_row('insert', 'Точки геодезические', 0, '[\"Код\", "
                              "\"Имя\"]', '[\"{secret}\", \"x\"]', NULL)");
        QTest::newRow("a direct statement")
            << QStringLiteral("UPDATE \"Точки геодезические\" SET \"Код\" = NULL WHERE \"Код\" = {secret}");
    }
    void errorsTellNoMaskedValue() {
        QFETCH(QString, sql);
        Register r;
        Database &db = r.pg.db();
        // A check added later, which the stored secret point does not meet.
        const qint64 checked = addPoint(db, QStringLiteral("Проверяемый"),
                                        {{QStringLiteral("X"), SecretX},
                                         {QStringLiteral("Y"), SecretY},
                                         {QStringLiteral("Z"), SecretZ},
                                         {QStringLiteral("Квартал"), -1},
                                         {QStringLiteral("Секрет"), Secret}});
        db.execDirect(QStringLiteral("ALTER TABLE \"Точки геодезические\" ADD CONSTRAINT quarter_known CHECK "
                                     "(\"Квартал\" >= 0) NOT VALID"));
        addPoint(db, QStringLiteral("На секретной"),
                 {{QStringLiteral("Номенклатура"), r.secretSystem},
                  {QStringLiteral("Секрет"), QStringLiteral("Откр")}});
        sql.replace(QStringLiteral("{secret}"), QString::number(r.secretPoint))
            .replace(QStringLiteral("{open}"), QString::number(r.openPoint))
            .replace(QStringLiteral("{checked}"), QString::number(checked))
            .replace(QStringLiteral("{system}"), QString::number(r.secretSystem));
        const QString before = storedRow(db, QStringLiteral("Точки геодезические"), r.secretPoint) +
                               storedRow(db, QStringLiteral("Номенклатура"), r.secretSystem);
        auto dsp = r.asDsp();
        const QString plain = errorText(*dsp, sql), caught = errorText(*dsp, caughtAndTold(sql));
        QVERIFY2(!plain.isEmpty(), qPrintable(sql));
        QVERIFY2(!holdsSecret(plain), qPrintable(plain));
        QVERIFY2(caught.contains(QStringLiteral("caught")), qPrintable(caught));
        QVERIFY2(!holdsSecret(caught), qPrintable(caught));
        QCOMPARE(storedRow(db, QStringLiteral("Точки геодезические"), r.secretPoint) +
                     storedRow(db, QStringLiteral("Номенклатура"), r.secretSystem),
                 before);
    }

    // Of a record he is not cleared for, a user changes nothing the windows would not let him
    // change on any record: its mark in the navigator only.
    void maskedRecordStaysAsItIs_data() {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("columns");
        QTest::addColumn<QString>("values");
        const QString points = QStringLiteral("Точки геодезические"),
                      systems = QStringLiteral("Номенклатура");
        auto row = [](const char *name, const QString &table, const char *columns, const char *values) {
            QTest::newRow(name) << table << QString::fromUtf8(columns) << QString::fromUtf8(values);
        };
        row("name", points, "[\"Имя\"]", "[\"Чужое\"]");
        row("destroyed", points, "[\"Ликвидирован\"]", "[\"2020-01-01\"]");
        row("set up", points, "[\"Установлен\"]", "[\"1990-05-05\"]");
        row("note", points, "[\"Примечание\"]", "[\"x\"]");
        row("sketch", points, "[\"Кроки\"]", "[\"../../x.bmp\"]");
        row("key", points, "[\"Код\"]", "[\"999999\"]");
        row("key and the mark", points, "[\"Код\", \"Выбрано\"]", "[\"999999\", \"true\"]");
        row("operator", points, "[\"Оператор\"]", "[null]");
        row("deleted", points, "", "");
        row("system's name", systems, "[\"Имя\"]", "[\"Чужая\"]");
        row("system's key", systems, "[\"Код\"]", "[\"999999\"]");
        row("system's note", systems, "[\"Примечание\"]", "[\"x\"]");
        row("system deleted", systems, "", "");
    }
    void maskedRecordStaysAsItIs() {
        QFETCH(QString, table);
        QFETCH(QString, columns);
        QFETCH(QString, values);
        Register r;
        Database &db = r.pg.db();
        const bool system = table == QStringLiteral("Номенклатура");
        const qint64 key = system ? r.secretSystem : r.secretPoint;
        const QString before = storedRow(db, table, key);
        auto dsp = r.asDsp();
        const QString write =
            QStringLiteral("SELECT nortap.write_row(?, ?, CAST(? AS bigint), CAST(? AS json), "
                           "CAST(? AS json), NULL)");
        const QString op = columns.isEmpty() ? QStringLiteral("delete") : QStringLiteral("update");
        if (columns.isEmpty()) columns = values = QStringLiteral("[]");
        QCOMPARE(test::errorOf([&] {
                     dsp->scalar(write, {op, table, key, columns, values});
                 }),
                 0 + err::Other);
        QCOMPARE(storedRow(db, table, key), before);
        // The keys of every record stay where they are, his own ones included.
        QVERIFY(test::errorOf([&] {
                    dsp->scalar(write, {QStringLiteral("update"), table, system ? r.dspSystem : r.dspPoint,
                                        QStringLiteral("[\"Код\"]"), QStringLiteral("[\"999998\"]")});
                }) != 0);
    }

    // A lock one account holds costs another copy a bounded wait and a message naming the
    // account, never a wait without end.
    void lockHeldElsewhereIsWaitedForBriefly_data() {
        QTest::addColumn<QString>("held");
        QTest::addColumn<QString>("blocked");
        QTest::newRow("the copies' advisory lock") << QStringLiteral("copy") << QStringLiteral("start");
        QTest::newRow("the user's advisory lock") << QStringLiteral("user") << QStringLiteral("login");
        QTest::newRow("a point's row in an open transaction")
            << QStringLiteral("row") << QStringLiteral("update point");
        QTest::newRow("a cut of the blocks in an open transaction")
            << QStringLiteral("cut") << QStringLiteral("update point");
    }
    void lockHeldElsewhereIsWaitedForBriefly() {
        QFETCH(QString, held);
        QFETCH(QString, blocked);
        ShortWaits brief;
        Register r;
        auto dsp = r.asDsp();
        auto admin = r.asAdmin();
        const QString holder = userRoleName(r.pg.db(), r.dsp);
        dsp->begin();
        if (held == QLatin1String("copy"))
            dsp->scalar(QStringLiteral("SELECT pg_advisory_lock(?)"), {CopyLock::advisoryKey()});
        else if (held == QLatin1String("user"))
            dsp->scalar(QStringLiteral("SELECT pg_advisory_lock(CAST(? AS integer), CAST(? AS integer))"),
                        {0x6e746170, r.admin});
        else if (held == QLatin1String("row"))
            dsp->updateRow(test::PointsTable, r.openPoint, {{QStringLiteral("Выбрано"), true}});
        else if (held == QLatin1String("cut"))
            QVERIFY(fails(*dsp, QStringLiteral("SELECT nt_point_blocks_split(0, 0, 2)")));
        else
            dsp->execDirect(held);
        int error = 0;
        QString text;
        try {
            if (blocked == QLatin1String("start") || blocked == QLatin1String("login")) {
                CopyLock lock;
                lock.acquire(*admin);
                if (blocked == QLatin1String("login")) lock.acquireUser(r.admin);
                lock.release();
            } else if (blocked == QLatin1String("update point")) {
                admin->updateRow(test::PointsTable, r.openPoint,
                                 {{QStringLiteral("Имя"), QStringLiteral("Другое")}});
            } else if (blocked == QLatin1String("read points")) {
                admin->scalar(QStringLiteral("SELECT count(*) FROM \"Точки геодезические\""));
            } else {
                admin->scalar(QStringLiteral("SELECT count(*) FROM \"Нормативы\""));
            }
        } catch (const DbError &e) {
            error = e.number();
            text = e.text();
        }
        dsp->rollback();
        if (held == QLatin1String("cut")) {
            // Refused before it took any lock: the update goes through.
            QCOMPARE(error, 0);
            return;
        }
        QCOMPARE(error, 0 + err::Locked);
        QVERIFY2(text.contains(holder), qPrintable(text));
        // Once the lock is given up, the same works.
        if (blocked == QLatin1String("read points"))
            QCOMPARE(admin->scalar(QStringLiteral("SELECT count(*) FROM \"Точки геодезические\"")).toInt(),
                     4);
    }

    // The layer's functions a user may call take only what the program gives them, and no
    // sequence is his to use up.
    void layerFunctionsRefuseWhatTheProgramNeverAsks_data() {
        QTest::addColumn<QString>("sql");
        QTest::newRow("cut into blocks of two") << QStringLiteral("SELECT nt_point_blocks_split(0, 0, 2)");
        QTest::newRow("cut into blocks of a million")
            << QStringLiteral("SELECT nt_point_blocks_split(0, 0, 1000000)");
        QTest::newRow("cut of an order that is none")
            << QStringLiteral("SELECT nt_point_blocks_split(7, 0, {size})");
        QTest::newRow("cut of no order") << QStringLiteral("SELECT nt_point_blocks_split(NULL, 0, {size})");
        QTest::newRow("blocks made again") << QStringLiteral("SELECT nt_point_blocks_fill(0, {size})");
        QTest::newRow("a point key drawn") << QStringLiteral(
            "SELECT nextval(pg_get_serial_sequence('public.\"Точки геодезические\"', 'Код'))");
        QTest::newRow("a directory key drawn")
            << QStringLiteral("SELECT nextval(pg_get_serial_sequence('public.\"Нормативы\"', 'Код'))");
        QTest::newRow("a key pushed on") << QStringLiteral(
            "SELECT setval(pg_get_serial_sequence('public.\"Нормативы\"', 'Код'), 2147483000)");
        QTest::newRow("the last key read")
            << QStringLiteral("SELECT currval(pg_get_serial_sequence('public.\"Нормативы\"', 'Код'))");
    }
    void layerFunctionsRefuseWhatTheProgramNeverAsks() {
        QFETCH(QString, sql);
        Register r;
        auto dsp = r.asDsp();
        sql.replace(QStringLiteral("{size}"), QString::number(Database::blockSize()));
        QVERIFY2(fails(*dsp, sql), qPrintable(sql));
        // What the windows add still gets its key.
        QVERIFY(dsp->insertRow(QStringLiteral("Нормативы"),
                               {{QStringLiteral("Издатель"), QStringLiteral("ГУГК")}}) > 0);
        QVERIFY(dsp->insertRow(test::PointsTable, {{QStringLiteral("Имя"), QStringLiteral("Новый")}}) >
                r.topPoint);
    }

    // Accounts of the server outside the register neither connect to it nor look its users up;
    // the account the copies start with only looks them up.
    void accountsOutsideTheRegister() {
        Register r;
        Register other;
        // A user of another register on the same server.
        QCOMPARE(test::errorOf([&] {
                     openAsUser(r.pg.conn(), userRoleName(other.pg.db(), other.dsp),
                                QStringLiteral("пароль дсп"));
                 }) != 0,
                 true);
        Database &db = r.pg.db();
        QVERIFY(
            !db.scalar(QStringLiteral("SELECT has_function_privilege('public', 'nortap.login_role(text)', "
                                      "'EXECUTE')"))
                 .toBool());
        QVERIFY(!db.scalar(QStringLiteral(
                               "SELECT has_database_privilege('public', current_database(), 'CONNECT')"))
                     .toBool());
        // The account the copies start with, once the register lets it in.
        const QString start = QStringLiteral("nortap_start_") + rolePrefix(db);
        db.execDirect(QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD 'начало'").arg(start));
        QVERIFY(test::errorOf([&] { openAsUser(r.pg.conn(), start, QStringLiteral("начало")); }) != 0);
        db.execDirect(QStringLiteral("GRANT %1_login TO %2").arg(rolePrefix(db), start));
        {
            auto s = openAsUser(r.pg.conn(), start, QStringLiteral("начало"));
            QCOMPARE(loginRole(*s, QStringLiteral("Петров")),
                     std::optional<QString>(userRoleName(db, r.dsp)));
            QVERIFY(fails(*s, QStringLiteral("SELECT \"Имя\" FROM \"Пользователи\"")));
            QVERIFY(fails(*s, QStringLiteral("SELECT \"Имя\" FROM \"Точки геодезические\"")));
        }
        db.execDirect(QStringLiteral("DROP ROLE %1").arg(start));
    }

    // What the administrator did to an account holds at once for the sessions it had open.
    void changedAccountsSessionsEnd() {
        // An ended session tries to come back with its old password until the wait is over: keep
        // that wait short here, each probe below meets it.
        const int wait = Database::reconnectWait();
        Database::setReconnectWait(300);
        const auto restore = qScopeGuard([wait] { Database::setReconnectWait(wait); });
        Register r;
        auto admin = r.asAdmin();
        auto dsp = r.asDsp();
        auto alive = [](Database &d) {
            return test::errorOf([&] { d.scalar(QStringLiteral("SELECT count(*) FROM \"Нормативы\"")); }) ==
                   0;
        };
        QVERIFY(alive(*dsp));
        setServerPassword(*admin, r.dsp, QStringLiteral("новый пароль"));
        QTRY_VERIFY(!alive(*dsp));
        QVERIFY(alive(*admin));
        // His own change leaves the session he made it in.
        auto again = r.as(r.dsp, QStringLiteral("новый пароль"));
        auto second = r.as(r.dsp, QStringLiteral("новый пароль"));
        setServerPassword(*again, r.dsp, QStringLiteral("третий"));
        QVERIFY(alive(*again));
        QTRY_VERIFY(!alive(*second));
        admin->exec(QStringLiteral("DELETE FROM \"Пользователи\" WHERE \"Код\" = ?"), {r.dsp});
        QTRY_VERIFY(!alive(*again));
        QVERIFY(alive(*admin));
    }

    // Routes an attacker tries that stay closed: each fails, or answers without a masked value.
    void closedRoutes_data() {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<bool>("refused");
        auto refused = [](const char *name, const char *sql) {
            QTest::newRow(name) << QString::fromUtf8(sql) << true;
        };
        auto answered = [](const char *name, const char *sql) {
            QTest::newRow(name) << QString::fromUtf8(sql) << false;
        };
        refused("the table by its schema", "SELECT \"X\" FROM public.\"Точки геодезические\"");
        refused("another search path", "SET search_path = public; SELECT \"X\" FROM \"Точки геодезические\"");
        answered("statistics",
                 "SELECT coalesce(string_agg(most_common_vals::text || histogram_bounds::text, ','), '') "
                 "FROM pg_stats WHERE attname IN ('X', 'Y', 'Z')");
        answered(
            "EXPLAIN ANALYZE of a filter on X",
            "EXPLAIN (ANALYZE, VERBOSE, COSTS) SELECT * FROM \"Точки геодезические\" WHERE \"X\" > 6000000");
        answered("a leaky function of one's own",
                 "CREATE FUNCTION pg_temp.peek(double precision) RETURNS boolean LANGUAGE sql COST 0.0001 AS "
                 "'SELECT true'; SELECT \"Код\", pg_temp.peek(\"X\") FROM \"Точки геодезические\" WHERE "
                 "pg_temp.peek(\"X\")");
        refused("a function in the register's schema",
                "CREATE FUNCTION nortap.covers(text, text) RETURNS boolean LANGUAGE sql AS 'SELECT true'");
        refused("a function in public", "CREATE FUNCTION public.x() RETURNS int LANGUAGE sql AS 'SELECT 1'");
        refused("the view replaced", "CREATE OR REPLACE VIEW nortap.\"Номенклатура\" AS SELECT 1");
        refused("the view dropped", "DROP VIEW nortap.\"Точки геодезические\"");
        refused("COPY of the table", "COPY public.\"Точки геодезические\" TO STDOUT");
        refused("COPY to a server file",
                "COPY (SELECT * FROM \"Точки геодезические\") TO '/tmp/nortap-copy'");
        refused("a server file read", "SELECT pg_read_file('/etc/passwd')");
        refused("a large object from a server file", "SELECT lo_import('/etc/passwd')");
        refused("SET ROLE to the managers", "SET ROLE {P}_admin");
        refused("SET ROLE to the owner", "SET ROLE postgres");
        refused("SET SESSION AUTHORIZATION", "SET SESSION AUTHORIZATION postgres");
        refused("own account raised", "ALTER ROLE CURRENT_USER CREATEROLE");
        refused("another's session ended",
                "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE usename = '{P}_u{admin}'");
        refused("the base table locked",
                "BEGIN; LOCK TABLE public.\"Точки геодезические\" IN ACCESS EXCLUSIVE MODE");
        refused("a directory truncated", "TRUNCATE \"Нормативы\"");
        refused("the counts truncated", "TRUNCATE nt_point_counts");
        refused("the points locked",
                "BEGIN; LOCK TABLE nortap.\"Точки геодезические\" IN ACCESS EXCLUSIVE MODE");
        refused("the points locked for writers",
                "BEGIN; LOCK TABLE nortap.\"Точки геодезические\" IN SHARE MODE");
        refused("the points' rows locked", "BEGIN; SELECT 1 FROM \"Точки геодезические\" FOR UPDATE");
        refused("a directory locked", "BEGIN; LOCK TABLE \"Нормативы\" IN ACCESS EXCLUSIVE MODE");
        refused("a directory's rows locked", "BEGIN; SELECT 1 FROM \"Нормативы\" FOR SHARE");
        refused("a directory written directly", "UPDATE \"Нормативы\" SET \"Издатель\" = 'x'");
        refused("a point written directly", "UPDATE \"Точки геодезические\" SET \"Выбрано\" = true");
        refused("the users' table written through the function",
                "SELECT nortap.write_row('update', 'Пользователи', {admin}, '[\"Секретность\"]', "
                "'[\"Откр\"]', NULL)");
        refused("the counts written through the function",
                "SELECT nortap.write_row('delete', 'nt_point_counts', 1, '[]', '[]', NULL)");
        refused("a column that is none",
                "SELECT nortap.write_row('update', 'Нормативы', 1, '[\"x\\\" = 1 --\"]', '[\"1\"]', NULL)");
        refused("the counts locked", "BEGIN; LOCK TABLE nt_point_counts IN SHARE UPDATE EXCLUSIVE MODE");
        refused("the blocks' counts locked",
                "BEGIN; LOCK TABLE nt_point_blocks_counts IN SHARE UPDATE EXCLUSIVE MODE");
        refused("the users' trigger called", "SELECT nortap.users_roles()");
        refused("another's sessions ended through the register",
                "SELECT nortap.end_sessions('{P}_u{admin}')");
        refused("the owner's triggers' functions", "SELECT nortap.points_update()");
    }
    void closedRoutes() {
        QFETCH(QString, sql);
        QFETCH(bool, refused);
        Register r;
        auto admin = r.asAdmin();
        auto dsp = r.asDsp();
        sql.replace(QStringLiteral("{P}"), rolePrefix(r.pg.db()))
            .replace(QStringLiteral("{admin}"), QString::number(r.admin));
        // One statement at a time, as psql sends them; the last is the attack.
        QStringList statements = sql.split(QStringLiteral("; "));
        const QString last = statements.takeLast();
        for (const QString &s : statements)
            dsp->execDirect(s);
        if (refused) {
            const QString error = errorText(*dsp, last);
            QVERIFY2(!error.isEmpty(), qPrintable(sql));
            QVERIFY(!holdsSecret(error));
        } else {
            QSqlQuery q(dsp->qt());
            QVERIFY2(q.exec(last), qPrintable(q.lastError().text()));
            while (q.next())
                for (int i = 0; i < q.record().count(); ++i)
                    QVERIFY2(!holdsSecret(q.value(i).toString()), qPrintable(q.value(i).toString()));
        }
        // The administrator's session is still there.
        QCOMPARE(admin->scalar(QStringLiteral("SELECT 1")).toInt(), 1);
    }
};

// Needs no display, as the tests use no windows. The moc file is included because the class with
// Q_OBJECT is declared in this source file.
QTEST_GUILESS_MAIN(ServerAccountsTest)
#include "test_server_accounts.moc"
