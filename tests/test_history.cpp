// The change log the database keeps: what each kind of change leaves, by whom, from the program and
// from outside it, and what a user's own server account may do with it and read of it.

#include "data/Error.h"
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

// Makes changes in a register and checks what the nt_history table keeps of them, what can be
// taken back from it, and who may read it. The helpers at the top change records in committed
// transactions and read the log straight from the table as the owner, while the tests compare this
// with what the program's own functions return. A test first calls upgrade, then makes its
// changes, because the log is expected from then on. Most tests run on both SQLite and PostgreSQL;
// those with server accounts need PostgreSQL, and also secureRegister and a password before an
// account can connect.
const QString Points = QStringLiteral("Точки геодезические");

// One changed field of one record. The values stay QVariants so that null, meaning nothing was
// there before or nothing is left after, differs from an empty text.
struct Logged {
    QString column;
    QVariant oldValue, newValue, user;
    QString station, account;
};

// The log of one record, oldest first, as the owner reads the table itself.
QList<Logged> logOf(Database &db, qint64 key, const QString &table = Points) {
    // Only the PostgreSQL table is asked for an account. On SQLite a NULL takes its place, so the
    // column numbers below hold for both engines and account comes out empty.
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

// Gives the oldest row for the column, so after several changes to one field this is not the
// latest. The pointer leads into the caller's list and dies with it or when the list is assigned
// anew.
const Logged *find(const QList<Logged> &log, const QString &column) {
    for (const Logged &l : log)
        if (l.column == column) return &l;
    return nullptr;
}

// Sets several fields of one point in a single statement, which lets a test check that one UPDATE
// leaves one log row for each field that changed. Names are quoted into the text and values are
// bound; the key goes last because its placeholder stands last.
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

// True when the statement is refused for whatever reason: errorOf gives 0 when nothing went wrong.
bool fails(Database &db, const QString &sql) {
    return test::errorOf([&] { db.exec(sql); }) != 0;
}

// An unset variable and an empty one count the same.
bool noPostgres() {
    return qEnvironmentVariable("NORTAP_TEST_PG").isEmpty();
}

// The id of the last logged change of one field of a record.
qint64 lastChange(Database &db, qint64 key, const QString &column, const QString &table = Points) {
    // Ids grow as changes are logged, so the largest is the newest. Tests hand this id to
    // restoreHistoryValue to say which change to take back.
    return db
        .scalar(QStringLiteral("SELECT max(id) FROM nt_history WHERE tbl = ? AND key = ? AND col = ?"),
                {table, key, column})
        .toLongLong();
}

// The point's key column has the same name in the other tables used here, so one statement serves
// for points, marks and inspections.
void remove(Database &db, const QString &table, qint64 key) {
    Transaction tx(db);
    db.exec(
        QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(db.quote(table), db.quote(QStringLiteral("Код"))),
        {key});
    tx.commit();
}

// A stored value against what it should be, as the engine gives it back.
bool same(const QVariant &stored, const QVariant &expected) {
    // Null is settled first. Otherwise a missing number would convert to 0 and pass for a stored
    // zero.
    if (expected.isNull()) return stored.isNull();
    // The expected value's type decides the comparison, since engines may hand back the same field
    // in different types, a date as text for example.
    switch (expected.typeId()) {
    case QMetaType::QDate:
        return stored.toDate() == expected.toDate();
    case QMetaType::Double:
        return stored.toDouble() == expected.toDouble();
    case QMetaType::Int:
    case QMetaType::LongLong:
        return stored.toLongLong() == expected.toLongLong();
    default:
        return stored.toString() == expected.toString();
    }
}

// A record that is gone gives an invalid value. deletedPointComesBack relies on this to see that
// an inspection went away with its point.
QVariant valueOf(Database &db, const QString &table, qint64 key, const QString &column) {
    return db.scalar(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?")
                         .arg(db.quote(column), db.quote(table), db.quote(QStringLiteral("Код"))),
                     {key});
}

} // namespace

// Tests for both engines take their rows from engines_data. The ones named after SQLite or server
// accounts run on one engine, because clearance is enforced in different places: by the program on
// SQLite, by the server for a user's own account.
class TestHistory : public QObject {
    Q_OBJECT

  private slots:
    // Supplies the rows for the tests below. Qt does not run a slot whose name ends in _data as a
    // test of its own. The engine travels as an int, so no metatype has to be declared for it.
    void engines_data() {
        QTest::addColumn<int>("engine");
        QTest::newRow("sqlite") << int(Engine::SQLite);
        QTest::newRow("postgresql") << int(Engine::PostgreSQL);
    }

    void eachKindOfChangeIsLogged_data() { engines_data(); }
    void eachKindOfChangeIsLogged() {
        QFETCH(int, engine);
        // A skip in a test with data rows ends only the current row, so the SQLite row still runs
        // without a server.
        if (Engine(engine) == Engine::PostgreSQL && noPostgres())
            QSKIP("no PostgreSQL server (NORTAP_TEST_PG)");
        test::TestDb t{Engine(engine)};
        Database &db = t.db();
        upgrade(db);
        QVERIFY(historyKept(db));
        const qint64 user = addUser(db, QStringLiteral("Иванов"), QStringLiteral("С"));
        // From here on, changes made through this connection are logged under this user and
        // station; the rows checked below carry both.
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
        // An insert is logged as a change from nothing: the old value is null and the new one is
        // what was given.
        QVERIFY(name->oldValue.isNull());
        QCOMPARE(name->newValue.toString(), QStringLiteral("Репер 1"));
        QCOMPARE(name->user.toLongLong(), user);
        QVERIFY(name->station.contains(QStringLiteral("станция-7")));
        QVERIFY(!find(log, QStringLiteral("Выбрано")));
        QVERIFY(!find(log, QStringLiteral("Z"))); // nothing given, nothing logged

        // The number of rows the insert left. Later checks count from it: the rename is at index
        // before, and X and Y of the next update are at before + 1 and before + 2.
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
        // Four columns were set but only two rows are added: "Имя" already held "Репер 2", and
        // "Выбрано" is not logged at all.
        QCOMPARE(log.size(), before + 3);
        // Joining the two names checks both the columns and their order in one comparison.
        QCOMPARE(log[before + 1].column + log[before + 2].column, QStringLiteral("XY"));
        QCOMPARE(log[before + 1].oldValue.toDouble(), 100.5);
        QCOMPARE(log[before + 1].newValue.toDouble(), 200.25);
        // Y was not given when the point was made, so its first value replaces null.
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
        // The search starts after the rows already accounted for. find would return the insert's
        // row for "Имя", not the one the deletion left.
        for (int i = before + 3; i < log.size(); ++i)
            if (log[i].column == QStringLiteral("Имя")) goneName = &log[i];
        QVERIFY(goneName);
        QCOMPARE(goneName->oldValue.toString(), QStringLiteral("Репер 2"));
        QCOMPARE(goneName->user.toLongLong(), user);

        // A directory and the users too; a password changes on record, its hashes are never kept.
        const qint64 other = addUser(db, QStringLiteral("Сидоров"), QStringLiteral("ДСП"));
        // A plain UPDATE, not the program's way to set a password, so hiding the hash must be the
        // work of the log itself.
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
        // The row shows that the password changed and when, with both values left null.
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
        // sqlite3_exec takes no bound parameters, so the key is written into the text. It is an
        // integer from addPoint and needs no quoting.
        const QByteArray sql =
            QStringLiteral("UPDATE \"Точки геодезические\" SET \"X\" = 2.5 WHERE \"Код\" = %1")
                .arg(p)
                .toUtf8();
        if (Engine(engine) == Engine::SQLite) {
            // A bare SQLite handle has none of the functions or settings a program may add to its
            // own connections. Logging that depended on such an addition would fail here.
            sqlite3 *h = nullptr;
            QCOMPARE(sqlite3_open_v2(t.conn().path.toUtf8().constData(), &h, SQLITE_OPEN_READWRITE, nullptr),
                     SQLITE_OK);
            QCOMPARE(sqlite3_exec(h, sql.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(h);
        } else {
            // A separate connection on which setHistoryActor is never called, so the log gets no
            // user from the program.
            auto other = Database::open(t.conn());
            other->execDirect(QString::fromUtf8(sql));
        }
        const QList<Logged> log = logOf(t.db(), p);
        QCOMPARE(log.last().column, QStringLiteral("X"));
        QCOMPARE(log.last().oldValue.toDouble(), 1.0);
        QCOMPARE(log.last().newValue.toDouble(), 2.5);
        // With no actor set there is no user to name. On PostgreSQL the server account still tells
        // who made the change.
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
        // A quotation mark and a comma in one value: the two characters that would break a CSV
        // line if written as they are.
        addPoint(db, QStringLiteral("Репер \"Северный\", 2"));
        // The log's times are in UTC, as the heading of the export says, so the day is taken in
        // UTC as well.
        const QDate today = QDateTime::currentDateTimeUtc().date();
        QBuffer all;
        all.open(QIODevice::WriteOnly);
        // Two empty dates mean no limit on either side. The result is the number of rows exported.
        QVERIFY(exportHistoryCsv(db, {}, {}, all) > 0);
        const QString text = QString::fromUtf8(all.data());
        QVERIFY(text.startsWith(QStringLiteral("Время (UTC),Таблица,")));
        // The field between the two commas after "Имя" is the empty old value. The new one is
        // enclosed in quotation marks, with its inner marks doubled: Репер "Северный", 2 becomes
        // "Репер ""Северный"", 2".
        QVERIFY(text.contains(QStringLiteral(",Имя,,\"Репер \"\"Северный\"\", 2\",")));
        QBuffer none;
        none.open(QIODevice::WriteOnly);
        // The period starts two days ahead, so the test does not fail if midnight passes while it
        // runs.
        QCOMPARE(exportHistoryCsv(db, today.addDays(2), {}, none), 0);
        QBuffer period;
        period.open(QIODevice::WriteOnly);
        // A day on either side of today, again so that midnight does not matter.
        QVERIFY(exportHistoryCsv(db, today.addDays(-1), today.addDays(1), period) > 0);
    }

    // Taking a change back: a save of that field, under the save's check against other copies.
    void changeTakenBack_data() { engines_data(); }
    void changeTakenBack() {
        QFETCH(int, engine);
        if (Engine(engine) == Engine::PostgreSQL && noPostgres())
            QSKIP("no PostgreSQL server (NORTAP_TEST_PG)");
        test::TestDb t{Engine(engine)};
        Database &db = t.db();
        upgrade(db);
        const qint64 p =
            addPoint(db, QStringLiteral("Пункт"),
                     {{QStringLiteral("X"), 10.25}, {QStringLiteral("Установлен"), QDate(2001, 5, 7)}});
        update(db, p, {{QStringLiteral("X"), 20.5}, {QStringLiteral("Установлен"), QDate(2002, 6, 8)}});
        // The ids are taken before anything is restored: taking a change back logs a newer change
        // of the same field, and lastChange would then find that one.
        const qint64 x = lastChange(db, p, QStringLiteral("X"));
        const qint64 date = lastChange(db, p, QStringLiteral("Установлен"));
        // Puts back the old value of the given change: X went from 10.25 to 20.5, so 10.25
        // returns.
        restoreHistoryValue(db, x, QStringLiteral("Откр"));
        restoreHistoryValue(db, date, QStringLiteral("Откр"));
        QCOMPARE(test::pointValue(db, p, QStringLiteral("X")).toDouble(), 10.25);
        QCOMPARE(test::pointValue(db, p, QStringLiteral("Установлен")).toDate(), QDate(2001, 5, 7));
        // Taking a change back also marks the point as modified today, as a save does.
        QCOMPARE(test::pointValue(db, p, QStringLiteral("Изменен")).toDate(), QDate::currentDate());
        // The taking back is a change of its own, in the log like any other.
        const QList<Logged> log = logOf(db, p);
        QCOMPARE(log[log.size() - 2].column + log.last().column, QStringLiteral("ИзмененУстановлен"));
        QCOMPARE(log.last().newValue.toDate(), QDate(2001, 5, 7));

        // Another copy changed the field since the change: refused as a save would be, nothing written.
        update(db, p, {{QStringLiteral("X"), 30.0}});
        // This change went from 10.25 to 30. It can be taken back only while the field still holds
        // 30.
        const qint64 thirty = lastChange(db, p, QStringLiteral("X"));
        {
            // A second connection plays the other copy and leaves X at 31.5, which the first
            // connection has not been told.
            auto other = t.openAgain();
            Transaction tx(*other);
            other->exec(
                QStringLiteral("UPDATE %1 SET %2 = 31.5 WHERE %3 = ?")
                    .arg(db.quote(Points), db.quote(QStringLiteral("X")), db.quote(QStringLiteral("Код"))),
                {p});
            tx.commit();
        }
        QCOMPARE(test::errorOf([&] { restoreHistoryValue(db, thirty, QStringLiteral("Откр")); }),
                 err::RecordChanged);
        // The other copy's value must survive the refusal.
        QCOMPARE(test::pointValue(db, p, QStringLiteral("X")).toDouble(), 31.5);

        const qint64 user = addUser(db, QStringLiteral("Кузнецов"), QStringLiteral("ДСП"));
        db.exec(QStringLiteral("UPDATE %1 SET %2 = ? WHERE %3 = ?")
                    .arg(db.quote(QStringLiteral("Пользователи")), db.quote(QStringLiteral("Имя")),
                         db.quote(QStringLiteral("Код"))),
                {QStringLiteral("Кузнецова"), user});
        // Each refusal has its own error code, which tells a caller whether the change is unknown
        // or may not be taken back.
        const struct {
            const char *what;
            qint64 id;
            int error;
        } refused[] = {
            {"a user's row", lastChange(db, user, QStringLiteral("Имя"), QStringLiteral("Пользователи")),
             err::ReadOnly},
            {"no such change", 987654321, err::ItemNotFound},
        };
        // The СС clearance is passed, so neither refusal can be put down to a clearance that is
        // too low.
        for (const auto &r : refused)
            QVERIFY2(test::errorOf([&] { restoreHistoryValue(db, r.id, QStringLiteral("СС")); }) == r.error,
                     r.what);
        // The change itself is still in the log, but the record it belongs to is gone, which is a
        // different error from an unknown change.
        remove(db, Points, p);
        QCOMPARE(test::errorOf([&] { restoreHistoryValue(db, x, QStringLiteral("Откр")); }),
                 err::RecordDeleted);
    }

    void sqliteTakesNothingBackPastTheClearance() {
        test::TestDb t;
        Database &db = t.db();
        upgrade(db);
        const qint64 p =
            addPoint(db, QStringLiteral("Секретный"),
                     {{QStringLiteral("X"), 5.5}, {QStringLiteral("Секрет"), QStringLiteral("С")}});
        // Both a coordinate and an ordinary field are changed, because the refusal below covers
        // the whole secret point and not just its place.
        update(db, p, {{QStringLiteral("X"), 6.5}, {QStringLiteral("Имя"), QStringLiteral("Секретный 2")}});
        for (const char *column : {"X", "Имя"})
            QVERIFY2(test::errorOf([&] {
                         restoreHistoryValue(db, lastChange(db, p, QString::fromUtf8(column)),
                                             QStringLiteral("ДСП"));
                     }) == err::ReadOnly,
                     column);
        // A refusal must leave the value as it was.
        QCOMPARE(test::pointValue(db, p, QStringLiteral("X")).toDouble(), 6.5);
        // The refused attempts logged nothing new, so the last change of X is still the one from
        // 5.5 to 6.5, and С is enough to take it back.
        restoreHistoryValue(db, lastChange(db, p, QStringLiteral("X")), QStringLiteral("С"));
        QCOMPARE(test::pointValue(db, p, QStringLiteral("X")).toDouble(), 5.5);
    }

    // A deleted point comes back with what it held and its inspections; a reference to a record
    // gone since is left empty and named.
    void deletedPointComesBack_data() { engines_data(); }
    void deletedPointComesBack() {
        QFETCH(int, engine);
        if (Engine(engine) == Engine::PostgreSQL && noPostgres())
            QSKIP("no PostgreSQL server (NORTAP_TEST_PG)");
        test::TestDb t{Engine(engine)};
        Database &db = t.db();
        upgrade(db);
        // Two references with different fates: the mark is deleted after the point, the
        // organisation stays. One must come back empty and the other filled.
        const qint64 mark =
            test::addRow(db, QStringLiteral("Марки"), {{QStringLiteral("Имя"), QStringLiteral("Марка 9")}});
        const qint64 org =
            test::addRow(db, QStringLiteral("Организации"),
                         {{QStringLiteral("Краткое наименование"), QStringLiteral("Геослужба")}});
        const qint64 p = addPoint(db, QStringLiteral("Репер 5"),
                                  {{QStringLiteral("X"), 6100000.125},
                                   {QStringLiteral("Y"), 4300000.5},
                                   {QStringLiteral("Z"), 120.0},
                                   {QStringLiteral("Марка"), mark},
                                   {QStringLiteral("Организация"), org},
                                   {QStringLiteral("Установлен"), QDate(1999, 3, 4)}});
        // The point is changed after it was made, so what comes back must be its state at
        // deletion: the second name, and no Z although 120 was once there.
        update(db, p,
               {{QStringLiteral("Имя"), QStringLiteral("Репер 5а")}, {QStringLiteral("Z"), QVariant()}});
        const qint64 insp = test::addRow(db, schema::Inspections,
                                         {{QStringLiteral("Точка"), p},
                                          {QStringLiteral("Дата"), QDate(2020, 7, 1)},
                                          {QStringLiteral("Обследователь"), QStringLiteral("Орлов")}});
        // One deleted on its own before, which stays deleted.
        const qint64 earlier = test::addRow(db, schema::Inspections, {{QStringLiteral("Точка"), p}});
        remove(db, schema::Inspections, earlier);
        // Puts another logged change between the deletion of that inspection and the deletion of
        // the point.
        update(db, p, {{QStringLiteral("Примечание"), QStringLiteral("перед удалением")}});
        remove(db, Points, p);
        // Deleting the point takes its inspections with it, so the restore has to bring them back
        // from the log.
        QVERIFY(!valueOf(db, schema::Inspections, insp, QStringLiteral("Код")).isValid());
        // Deleted only after the point, so the log still names a mark that no longer exists.
        remove(db, QStringLiteral("Марки"), mark);

        // The point returns as a new record with a key of its own. The old key now lives only in
        // the log.
        const RestoredPoint back = restoreDeletedPoint(db, p, QStringLiteral("Откр"), test::firstUser(db));
        QVERIFY(back.key != p);
        // What the restored point must hold. Z and "Марка" are null for different reasons: Z was
        // emptied before the deletion, while the mark no longer exists.
        const struct {
            const char *column;
            QVariant value;
        } held[] = {
            {"Имя", QStringLiteral("Репер 5а")},
            {"X", 6100000.125},
            {"Y", 4300000.5},
            {"Z", QVariant()},
            {"Организация", org},
            {"Марка", QVariant()},
            {"Установлен", QDate(1999, 3, 4)},
            {"Примечание", QStringLiteral("перед удалением")},
        };
        for (const auto &h : held)
            QVERIFY2(same(test::pointValue(db, back.key, QString::fromUtf8(h.column)), h.value), h.column);
        // A reference that could not be restored is reported with the key it had, so that someone
        // can fill it in by hand.
        QCOMPARE(back.missing, QStringList{QStringLiteral("Марка: %1").arg(mark)});
        // One and not two: the inspection deleted earlier on its own is not brought back.
        QCOMPARE(back.inspections, 1);
        // Found through the new key, which shows that the restored inspection points at the
        // restored point and not at the old one.
        QCOMPARE(db.scalar(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?")
                               .arg(db.quote(QStringLiteral("Обследователь")), db.quote(schema::Inspections),
                                    db.quote(QStringLiteral("Точка"))),
                           {back.key})
                     .toString(),
                 QStringLiteral("Орлов"));

        // Once only; a point never deleted, or deleted before the log, has nothing to come back from.
        QCOMPARE(test::errorOf([&] { restoreDeletedPoint(db, p, QStringLiteral("Откр"), 0); }),
                 err::ReadOnly);
        // This point exists, so there is nothing to restore and the answer is ReadOnly, the same
        // as for a point already restored. A key the log does not know gives RecordDeleted, below.
        QCOMPARE(test::errorOf([&] { restoreDeletedPoint(db, back.key, QStringLiteral("Откр"), 0); }),
                 err::ReadOnly);
        QCOMPARE(test::errorOf([&] { restoreDeletedPoint(db, 99999, QStringLiteral("Откр"), 0); }),
                 err::RecordDeleted);
    }

    // Kept for as many years as the register says, for ever unless it says; the purge takes away
    // only what is older.
    void purgeKeepsWhatIsYoungEnough_data() { engines_data(); }
    void purgeKeepsWhatIsYoungEnough() {
        QFETCH(int, engine);
        if (Engine(engine) == Engine::PostgreSQL && noPostgres())
            QSKIP("no PostgreSQL server (NORTAP_TEST_PG)");
        test::TestDb t{Engine(engine)};
        Database &db = t.db();
        upgrade(db);
        const qint64 p = addPoint(db, QStringLiteral("Старый"), {{QStringLiteral("X"), 1.0}});
        update(db, p, {{QStringLiteral("X"), 2.0}});
        // Marks the border between the ages set below: the change of X from 1 to 2 is this row,
        // and the rows made by the inserts before it have smaller ids.
        const qint64 old = lastChange(db, p, QStringLiteral("X"));
        const bool pg = Engine(engine) == Engine::PostgreSQL;
        // The owner dates some changes back, as years of work would have.
        db.exec(pg ? QStringLiteral("UPDATE nt_history SET at = now() - interval '6 years' WHERE id <= ?")
                   : QStringLiteral("UPDATE nt_history SET at = strftime('%Y-%m-%d %H:%M:%f', 'now', "
                                    "'-6 years') WHERE id <= ?"),
                {old});
        // The first update dates this row six years back together with the older ones; this one
        // brings it alone to four. The log then has three ages: six years, four years, and today
        // for the change to 3 that follows.
        db.exec(pg ? QStringLiteral("UPDATE nt_history SET at = now() - interval '4 years' WHERE id = ?")
                   : QStringLiteral("UPDATE nt_history SET at = strftime('%Y-%m-%d %H:%M:%f', 'now', "
                                    "'-4 years') WHERE id = ?"),
                {old});
        update(db, p, {{QStringLiteral("X"), 3.0}});
        const qint64 all = db.scalar(QStringLiteral("SELECT count(*) FROM nt_history")).toLongLong();
        // Rows below the border, the six-year-old ones. The border row itself is not counted.
        const qint64 older =
            db.scalar(QStringLiteral("SELECT count(*) FROM nt_history WHERE id < ?"), {old}).toLongLong();

        QCOMPARE(historyYears(db), 0);
        // Zero years means nothing is ever purged, even with rows six years old in the log.
        QCOMPARE(purgeHistory(db), 0);
        // With 10 years nothing is old enough. With 5 the six-year-old rows go, and a second purge
        // finds no more. With 3 the single four-year-old row goes as well.
        const struct {
            int years;
            qint64 deleted;
        } steps[] = {{10, 0}, {5, older}, {5, 0}, {3, 1}};
        for (const auto &s : steps) {
            setHistoryYears(db, s.years);
            QCOMPARE(historyYears(db), s.years);
            QCOMPARE(purgeHistory(db), s.deleted);
        }
        // What is left is the total without the older rows and without the four-year-old one.
        QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM nt_history")).toLongLong(), all - older - 1);
        QCOMPARE(logOf(db, p).last().newValue.toDouble(), 3.0);
        // Going back to zero is allowed; only values below it or above MaxHistoryYears are
        // refused.
        setHistoryYears(db, 0);
        QCOMPARE(historyYears(db), 0);
        for (int bad : {-1, MaxHistoryYears + 1})
            QCOMPARE(test::errorOf([&] { setHistoryYears(db, bad); }), err::TypeMismatch);
    }

    void sqliteMasksWhatTheClearanceDoesNotCover() {
        test::TestDb t;
        Database &db = t.db();
        upgrade(db);
        const qint64 p =
            addPoint(db, QStringLiteral("Секретный"),
                     {{QStringLiteral("X"), 6123456.78}, {QStringLiteral("Секрет"), QStringLiteral("С")}});
        update(db, p, {{QStringLiteral("X"), 6123457.0}});
        // Makes sure the loop met a row for X. Without it, a log that left X out altogether would
        // pass the checks inside.
        bool sawX = false;
        for (const HistoryRow &r : recordHistory(db, Points, p, QStringLiteral("ДСП"))) {
            if (r.column != QStringLiteral("X")) continue;
            sawX = true;
            // The row itself stays visible: a reader learns that X changed, but gets neither
            // value, and hidden tells him why they are empty.
            QVERIFY(r.hidden);
            QVERIFY(r.oldValue.isNull() && r.newValue.isNull());
        }
        QVERIFY(sawX);
        // С covers the point, so the same call now gives the values.
        const QList<HistoryRow> cleared = recordHistory(db, Points, p, QStringLiteral("С"));
        QCOMPARE(cleared.first().column, QStringLiteral("X")); // newest first
        QCOMPARE(cleared.first().newValue.toDouble(), 6123457.0);
        QVERIFY(!cleared.first().hidden);
    }

    // As psql under a user's own account would: his clearance decides what he takes back.
    void serverAccountsTakeBackWhatTheirClearanceCovers() {
        if (noPostgres()) QSKIP("no PostgreSQL server (NORTAP_TEST_PG)");
        test::TestDb t(Engine::PostgreSQL);
        Database &db = t.db();
        upgrade(db);
        const qint64 c = addUser(db, QStringLiteral("Смирнов"), QStringLiteral("С"));
        const qint64 dsp = addUser(db, QStringLiteral("Петров"), QStringLiteral("ДСП"));
        const qint64 secret = addPoint(db, QStringLiteral("Секретный"),
                                       {{QStringLiteral("X"), 6123456.78},
                                        {QStringLiteral("Y"), 4312345.61},
                                        {QStringLiteral("Секрет"), QStringLiteral("С")}});
        // A second secret point, deleted below, to try restoring a whole record under both
        // accounts.
        const qint64 gone =
            addPoint(db, QStringLiteral("Удаленный"),
                     {{QStringLiteral("X"), 7.0}, {QStringLiteral("Секрет"), QStringLiteral("С")}});
        update(db, secret,
               {{QStringLiteral("X"), 6123999.5}, {QStringLiteral("Имя"), QStringLiteral("Секретный 2")}});
        // Deleted by the owner before the accounts are set up, so the deletion is in the log when
        // they connect.
        remove(db, Points, gone);
        secureRegister(db);
        setServerPassword(db, c, QStringLiteral("пароль с"));
        setServerPassword(db, dsp, QStringLiteral("пароль дсп"));
        // The ids are read through the owner's connection, since a user's account may not read
        // nt_history itself.
        const qint64 x = lastChange(db, secret, QStringLiteral("X"));
        const qint64 name = lastChange(db, secret, QStringLiteral("Имя"));

        auto low = openAsUser(t.conn(), userRoleName(db, dsp), QStringLiteral("пароль дсп"));
        // Both fields are refused: "Имя" is no coordinate, but it belongs to a point above this
        // user's clearance.
        for (qint64 id : {x, name})
            QCOMPARE(test::errorOf([&] { restoreHistoryValue(*low, id, QStringLiteral("ДСП")); }) != 0, true);
        // Claiming a clearance he has not changes nothing: the server reads his own.
        QVERIFY(test::errorOf([&] { restoreHistoryValue(*low, x, QStringLiteral("СС")); }) != 0);
        // Restoring a deleted point would reveal its coordinates through the copy, so the deleted
        // record keeps its protection too.
        QVERIFY(test::errorOf([&] { restoreDeletedPoint(*low, gone, QStringLiteral("СС"), dsp); }) != 0);
        // Checked through the owner's connection, which sees the real values and not masked ones.
        QCOMPARE(test::pointValue(db, secret, QStringLiteral("X")).toDouble(), 6123999.5);
        QCOMPARE(test::pointValue(db, secret, QStringLiteral("Имя")).toString(),
                 QStringLiteral("Секретный 2"));

        // The same change that was refused above goes through for an account whose own clearance
        // is С.
        auto high = openAsUser(t.conn(), userRoleName(db, c), QStringLiteral("пароль с"));
        restoreHistoryValue(*high, x, QStringLiteral("С"));
        QCOMPARE(test::pointValue(db, secret, QStringLiteral("X")).toDouble(), 6123456.78);
        const QList<Logged> log = logOf(db, secret);
        // Writing under his own account leaves his role name in the log. The row is taken from the
        // end because find gives the oldest one, which the owner's insert left.
        QCOMPARE(find(log, QStringLiteral("X")) ? log[log.size() - 2].account : QString(),
                 userRoleName(db, c));
        const RestoredPoint back = restoreDeletedPoint(*high, gone, QStringLiteral("С"), c);
        QCOMPARE(test::pointValue(db, back.key, QStringLiteral("X")).toDouble(), 7.0);
        // The secrecy returns with the point; otherwise restoring a secret point would open it to
        // everyone.
        QCOMPARE(test::pointValue(db, back.key, QStringLiteral("Секрет")).toString(), QStringLiteral("С"));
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
        // The counterpart without secrecy. The last check uses it to show that the masking follows
        // the point and not the account alone.
        const qint64 open = addPoint(db, QStringLiteral("Открытый"), {{QStringLiteral("X"), 11.5}});
        secureRegister(db);
        // Both accounts get a password only after secureRegister, as in the other tests that
        // connect as a user.
        setServerPassword(db, admin, QStringLiteral("админ"));
        setServerPassword(db, dsp, QStringLiteral("пароль дсп"));

        // The administrator's account changes the secret point as psql under it may: kept, under his name.
        auto adm = openAsUser(t.conn(), userRoleName(db, admin), QStringLiteral("админ"));
        // The columns and the values are two JSON arrays matched by position: "X" gets "6123999.5"
        // and "Имя" gets "Секретный 2".
        adm->execDirect(QStringLiteral("SELECT nortap.write_row('update', 'Точки геодезические', %1, "
                                       "'[\"X\", \"Имя\"]', '[\"6123999.5\", \"Секретный 2\"]', NULL)")
                            .arg(secret));
        const QList<Logged> log = logOf(db, secret);
        // Narrowed to the rows of this change, because find over the whole log would return the X
        // from the insert, which the owner made.
        const QList<Logged> lastTwo(log.end() - 2, log.end());
        const Logged *x = find(lastTwo, QStringLiteral("X"));
        QVERIFY(x);
        // setHistoryActor was not called on this connection, so the user was worked out from the
        // server account.
        QCOMPARE(x->user.toLongLong(), admin);
        QCOMPARE(x->account, userRoleName(db, admin));

        auto user = openAsUser(t.conn(), userRoleName(db, dsp), QStringLiteral("пароль дсп"));
        Database &u = *user;
        // The attempts cover the log table, the view over it, the setting that decides how long
        // the log is kept, and the triggers that write it. Leaving one of them open would be
        // enough to hide or erase a change.
        for (const char *sql :
             {"SELECT * FROM public.nt_history", "UPDATE public.nt_history SET old = NULL",
              "DELETE FROM public.nt_history", "TRUNCATE public.nt_history",
              "INSERT INTO public.nt_history (tbl, col) VALUES ('x', 'y')",
              "UPDATE nortap.history SET old = NULL", "DELETE FROM nortap.history",
              "INSERT INTO public.nt_settings VALUES ('history_years', '1')",
              "UPDATE public.nt_settings SET value = '1'", "DELETE FROM public.nt_settings",
              "ALTER TABLE public.nt_history DISABLE TRIGGER ALL",
              "DROP TRIGGER \"nt_history_Точки геодезические\" ON public.\"Точки геодезические\""})
            QVERIFY2(fails(u, QString::fromUtf8(sql)), sql);
        QVERIFY(test::errorOf([&] { setHistoryYears(u, 1); }) != 0);
        // With zero years a purge has nothing to do and might end without an error. The owner sets
        // one year first so that the refusal comes from the account's rights.
        setHistoryYears(db, 1);
        QVERIFY(test::errorOf([&] { purgeHistory(u); }) != 0);
        setHistoryYears(db, 0);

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
                // The log must not give away what the point itself hides, so both the old and the
                // new value are checked.
                QVERIFY(q.value(1).isNull() && q.value(2).isNull());
                QVERIFY(q.value(3).toBool());
            }
            // The name is readable even on a secret point; the administrator's rename must
            // therefore appear with its value.
            if (col == QStringLiteral("Имя") && q.value(2).toString() == QStringLiteral("Секретный 2"))
                name = true;
        }
        // Releases the result before the same connection is used for further queries.
        q.finish();
        QCOMPARE(coordinates, 4); // three given, one changed
        QVERIFY(name);
        // The program's own reading of one record must agree with the view queried directly above.
        for (const HistoryRow &r : recordHistory(u, Points, secret, QStringLiteral("ДСП")))
            if (r.column == QStringLiteral("X"))
                QVERIFY(r.hidden && r.oldValue.isNull() && r.newValue.isNull());
        // Nor through the register's whole log, whatever it is filtered by.
        HistoryFilter byPeriod;
        // The filter names a table and a starting date but no record, so the secret point turns up
        // among the others.
        byPeriod.table = Points;
        byPeriod.from = QDate(2000, 1, 1);
        int seen = 0;
        // СС is claimed although the account has ДСП. On the server the claim must not uncover
        // anything.
        for (const HistoryRow &r : findHistory(u, byPeriod, QStringLiteral("СС")))
            if (r.key == secret && r.column == QStringLiteral("X")) {
                ++seen;
                QVERIFY(r.hidden && r.oldValue.isNull() && r.newValue.isNull());
            }
        // The insert and the administrator's change: two rows for X. The count also proves that
        // the loop had something to check.
        QCOMPARE(seen, 2);
        // An open point's coordinates it reads.
        const QList<HistoryRow> openLog = recordHistory(u, Points, open, QStringLiteral("ДСП"));
        bool openX = false;
        // The only X of this point is the 11.5 it was made with, and it must come out in full.
        for (const HistoryRow &r : openLog)
            if (r.column == QStringLiteral("X")) openX = !r.hidden && r.newValue.toDouble() == 11.5;
        QVERIFY(openX);
    }
};

// Runs without a window system, since the tests use databases and buffers only.
QTEST_GUILESS_MAIN(TestHistory)
#include "test_history.moc"
