// The inspections of points: the tables every register gets (an older one by its upgrade), writing
// them as a user does on either engine (on a server, as the user's own account), the last one a card
// shows, and the points near a point, which leave out whatever the reader may not see.

#include "data/InspectionSheet.h"
#include "data/Inspections.h"
#include "data/RecordSet.h"
#include "data/Schema.h"
#include "data/ServerAccounts.h"
#include "data/Upkeep.h"
#include "support/PointFixtures.h"
#include "support/TestDb.h"

#include <QtTest>

using namespace nortap;
using namespace nortap::data;

namespace {

const QString States = schema::InspectionStates;
const QString Inspections = schema::Inspections;

void engineRows() {
    test::addEngineRows();
}

qint64 stateKey(Database &db, const QString &name) {
    return db
        .scalar(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?")
                    .arg(db.quote(QStringLiteral("Код")), db.quote(States),
                         db.quote(QStringLiteral("Наименование"))),
                {name})
        .toLongLong();
}

QList<QPair<QString, QVariant>> inspection(qint64 point, const QDate &d, qint64 state, const QString &who) {
    return {{QStringLiteral("Точка"), point},
            {QStringLiteral("Дата"), d.isValid() ? QVariant(QDateTime(d, QTime(0, 0))) : QVariant()},
            {QStringLiteral("Организация"), 1},
            {QStringLiteral("Обследователь"), who},
            {QStringLiteral("Состояние"), state},
            {QStringLiteral("Знак"), QStringLiteral("пирамида цела")},
            {QStringLiteral("Примечание"), QStringLiteral("окопка заросла")}};
}

// A register whose users are server accounts on PostgreSQL; a plain one on SQLite. `reader` is how a
// user of the given code works: his own account there, the register's connection here.
struct Office {
    test::TestDb t;
    qint64 admin = 0, dsp = 0;
    explicit Office(Engine e) : t(e) {
        admin = test::firstUser(t.db());
        dsp = test::addUser(t.db(), QStringLiteral("Петров"), QStringLiteral("ДСП"));
        if (e == Engine::PostgreSQL) {
            secureRegister(t.db());
            setServerPassword(t.db(), admin, QStringLiteral("админ"));
            setServerPassword(t.db(), dsp, QStringLiteral("пароль дсп"));
        }
    }
    bool server() const { return t.conn().engine == Engine::PostgreSQL; }
    std::unique_ptr<Database> as(qint64 code) {
        if (!server()) return t.openAgain();
        return openAsUser(t.conn(), userRoleName(t.db(), code),
                          code == admin ? QStringLiteral("админ") : QStringLiteral("пароль дсп"));
    }
};

} // namespace

class InspectionsTest : public QObject {
    Q_OBJECT

  private slots:
    // A new register holds the directory of states with its placeholder at key 1; one made before
    // the inspections gets both tables from its upgrade, and nothing from an ordinary open.
    void tablesOnNewAndOlderRegisters_data() { engineRows(); }
    void tablesOnNewAndOlderRegisters() {
        QFETCH(int, engine);
        test::TestDb t{Engine(engine)};
        auto names = [](Database &db) {
            QStringList got;
            QSqlQuery q = db.exec(QStringLiteral("SELECT %1 FROM %2 ORDER BY %3")
                                      .arg(db.quote(QStringLiteral("Наименование")), db.quote(States),
                                           db.quote(QStringLiteral("Код"))));
            while (q.next())
                got << q.value(0).toString();
            return got;
        };
        const QStringList expected = QStringList{schema::Placeholder} + schema::inspectionStates();
        QVERIFY(hasInspections(t.db()));
        QCOMPARE(names(t.db()), expected);
        QCOMPARE(stateKey(t.db(), schema::Placeholder), 1);

        const qint64 point = test::addPoint(t.db(), QStringLiteral("Старый"));
        t.db().execDirect(QStringLiteral("DROP TABLE %1").arg(t.db().quote(schema::InspectionPhotos)));
        t.db().execDirect(QStringLiteral("DROP TABLE %1").arg(t.db().quote(Inspections)));
        t.db().execDirect(QStringLiteral("DROP TABLE %1").arg(t.db().quote(States)));
        t.db().execDirect(QStringLiteral("DELETE FROM nt_upkeep WHERE step IN (4, 6)"));
        t.db().forgetCatalog();
        {
            auto db = t.openAgain();
            QVERIFY(!hasInspections(*db));
            QVERIFY(upkeepNeeded(*db));
            QVERIFY(missingUpkeep(*db).contains(4));
            QVERIFY(!hasInspections(*db));
            QVERIFY(upgrade(*db));
            QVERIFY(!upkeepNeeded(*db));
            QVERIFY(hasInspections(*db));
            QVERIFY(hasPhotos(*db));
            QCOMPARE(names(*db), expected);
            db->insertRow(Inspections,
                          inspection(point, QDate(2026, 5, 1), stateKey(*db, QStringLiteral("утрачен")),
                                     QStringLiteral("Иванов")));
            QCOMPARE(lastInspection(*db, point)->state, QStringLiteral("утрачен"));
        }
        // Run again (a second upgrade, a copy that had it): the rows stay as they are.
        auto db = t.openAgain();
        QVERIFY(upgrade(*db));
        QCOMPARE(names(*db), expected);
        // Deleting a point takes its inspections with it.
        db->deleteRow(test::PointsTable, point);
        QCOMPARE(db->scalar(QStringLiteral("SELECT count(*) FROM %1").arg(db->quote(Inspections))).toInt(),
                 0);
    }

    // A register of server accounts made before the inspections: its upgrade by the owner lets the
    // users' accounts read and write the new tables as they do the others.
    void upgradedServerRegisterGrantsTheUsers() {
        if (!test::engines().contains(Engine::PostgreSQL)) QSKIP("no PostgreSQL server given");
        Office o{Engine::PostgreSQL};
        Database &owner = o.t.db();
        const qint64 point = test::addPoint(owner, QStringLiteral("Старый"));
        owner.execDirect(QStringLiteral("DROP TABLE %1").arg(owner.quote(schema::InspectionPhotos)));
        owner.execDirect(QStringLiteral("DROP TABLE %1").arg(owner.quote(Inspections)));
        owner.execDirect(QStringLiteral("DROP TABLE %1").arg(owner.quote(States)));
        owner.execDirect(QStringLiteral("DELETE FROM nt_upkeep WHERE step IN (4, 6)"));
        owner.forgetCatalog();
        {
            auto user = o.as(o.dsp);
            QVERIFY(!hasInspections(*user));
        }
        QVERIFY(upgrade(owner));
        auto user = o.as(o.dsp);
        QVERIFY(hasInspections(*user));
        const qint64 key = user->insertRow(
            Inspections, inspection(point, QDate(2026, 2, 3), stateKey(*user, QStringLiteral("поврежден")),
                                    QStringLiteral("Петров")));
        QCOMPARE(lastInspectionText(lastInspection(*user, point)),
                 QStringLiteral("Обследован: 03.02.2026, поврежден"));
        QVERIFY(hasPhotos(*user));
        const qint64 photo = addPhoto(*user, key, QStringLiteral("IMG_0001.jpg"));
        QCOMPARE(photosOf(*user, key).size(), size_t(1));
        QCOMPARE(user->deleteRow(schema::InspectionPhotos, photo), 1);
        QCOMPARE(user->deleteRow(Inspections, key), 1);
        QVERIFY(test::errorOf([&] {
                    user->execDirect(
                        QStringLiteral("UPDATE public.%1 SET %2 = 'x'")
                            .arg(user->quote(States), user->quote(QStringLiteral("Наименование"))));
                }) != 0);
    }

    // A user adds, changes and deletes inspections (on the server through his own account, of a
    // point his clearance does not cover too), and the card's line follows the latest.
    void addEditDelete_data() { engineRows(); }
    void addEditDelete() {
        QFETCH(int, engine);
        Office o{Engine(engine)};
        const qint64 open = test::addPoint(o.t.db(), QStringLiteral("Открытый"),
                                           {{QStringLiteral("Секрет"), QStringLiteral("Откр")}});
        const qint64 secret = test::addPoint(
            o.t.db(), QStringLiteral("Секретный"),
            {{QStringLiteral("X"), 6123456.78}, {QStringLiteral("Секрет"), QStringLiteral("С")}});
        auto user = o.as(o.dsp);
        auto other = o.as(o.admin); // another copy, which sees what the first one adds
        Database &db = *user;
        QCOMPARE(lastInspectionText(lastInspection(db, open)), QStringLiteral("Обследований нет"));

        const qint64 found = stateKey(db, QStringLiteral("сохранился")),
                     lost = stateKey(db, QStringLiteral("не найден"));
        const qint64 first =
            db.insertRow(Inspections, inspection(open, QDate(2025, 6, 10), found, QStringLiteral("Иванов")));
        db.insertRow(Inspections, inspection(open, QDate(), lost, QStringLiteral("без даты")));
        QCOMPARE(lastInspectionText(lastInspection(*other, open)),
                 QStringLiteral("Обследован: 10.06.2025, сохранился"));
        const qint64 second =
            db.insertRow(Inspections, inspection(open, QDate(2026, 9, 1), lost, QStringLiteral("Сидоров")));
        QCOMPARE(lastInspectionText(lastInspection(*other, open)),
                 QStringLiteral("Обследован: 01.09.2026, не найден"));
        // Of one day the one entered last.
        db.insertRow(Inspections, inspection(open, QDate(2026, 9, 1), 1, QStringLiteral("Петров")));
        QCOMPARE(lastInspectionText(lastInspection(db, open)), QStringLiteral("Обследован: 01.09.2026"));

        QCOMPARE(db.updateRow(Inspections, second,
                              {{QStringLiteral("Дата"), QDateTime(QDate(2027, 1, 2), QTime())}}),
                 1);
        QCOMPARE(lastInspectionText(lastInspection(*other, open)),
                 QStringLiteral("Обследован: 02.01.2027, не найден"));
        QCOMPARE(db.deleteRow(Inspections, second), 1);
        QCOMPARE(db.deleteRow(Inspections, first), 1);
        QCOMPARE(lastInspectionText(lastInspection(*other, open)), QStringLiteral("Обследован: 01.09.2026"));

        // A masked point may be inspected; the point itself stays as it was.
        db.insertRow(Inspections, inspection(secret, QDate(2026, 3, 3), found, QStringLiteral("Иванов")));
        QCOMPARE(lastInspection(db, secret)->state, QStringLiteral("сохранился"));
        QCOMPARE(o.t.db()
                     .scalar(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?")
                                 .arg(o.t.db().quote(QStringLiteral("X")), o.t.db().quote(test::PointsTable),
                                      o.t.db().quote(QStringLiteral("Код"))),
                             {secret})
                     .toDouble(),
                 6123456.78);
        if (o.server()) {
            // The users' role reads the directory and writes it only through the owner's function.
            QVERIFY(test::errorOf([&] {
                        db.execDirect(QStringLiteral("INSERT INTO public.%1 (%2) VALUES ('x')")
                                          .arg(db.quote(States), db.quote(QStringLiteral("Наименование"))));
                    }) != 0);
            QVERIFY(test::errorOf([&] {
                        db.execDirect(QStringLiteral("DELETE FROM public.%1").arg(db.quote(Inspections)));
                    }) != 0);
        }
    }

    // Photos of an inspection as its user writes them (on the server his own account): kept in the
    // order added, the name without its ending and cut to its column; deleting one leaves the others,
    // deleting the inspection takes the rest; raw writes past the owner's function are refused.
    void photosOfAnInspection_data() { engineRows(); }
    void photosOfAnInspection() {
        QFETCH(int, engine);
        Office o{Engine(engine)};
        const qint64 point = test::addPoint(o.t.db(), QStringLiteral("С фото"),
                                            {{QStringLiteral("Секрет"), QStringLiteral("С")}});
        auto user = o.as(o.dsp);
        Database &db = *user;
        const qint64 insp = db.insertRow(Inspections, inspection(point, QDate(2026, 4, 1),
                                                                 stateKey(db, QStringLiteral("поврежден")),
                                                                 QStringLiteral("Иванов")));
        const QString longName = QString(60, QChar(u'ф')) + QStringLiteral(".jpeg");
        const qint64 a = addPhoto(db, insp, QStringLiteral("IMG_0001.JPG"));
        const qint64 b = addPhoto(db, insp, longName);
        addPhoto(db, insp, QStringLiteral("без окончания"));
        auto files = [&](Database &d) {
            QStringList got;
            for (const InspectionPhoto &p : photosOf(d, insp))
                got << p.name + QLatin1Char('|') + p.file;
            return got;
        };
        auto other = o.as(o.admin);
        QCOMPARE(files(*other), (QStringList{QStringLiteral("IMG_0001|IMG_0001.JPG"),
                                             QString(50, QChar(u'ф')) + QLatin1Char('|') + longName,
                                             QStringLiteral("без окончания|без окончания")}));
        QCOMPARE(db.deleteRow(schema::InspectionPhotos, b), 1);
        QCOMPARE(photosOf(db, insp).size(), size_t(2));
        QCOMPARE(photosOf(db, insp).front().key, a);
        if (o.server())
            QVERIFY(test::errorOf([&] {
                        db.execDirect(
                            QStringLiteral("DELETE FROM public.%1").arg(db.quote(schema::InspectionPhotos)));
                    }) != 0);
        QCOMPARE(db.deleteRow(Inspections, insp), 1);
        QCOMPARE(
            o.t.db()
                .scalar(
                    QStringLiteral("SELECT count(*) FROM %1").arg(o.t.db().quote(schema::InspectionPhotos)))
                .toInt(),
            0);
    }

    // The latest inspections of many points at once (a list written out) are those the card picks
    // one point at a time: undated older than dated, of one day the last entered, the placeholder
    // state as none, a point without inspections absent; more points than one statement takes.
    void lastOfManyAsOfOne_data() { engineRows(); }
    void lastOfManyAsOfOne() {
        QFETCH(int, engine);
        test::TestDb t{Engine(engine)};
        Database &db = t.db();
        const qint64 found = stateKey(db, QStringLiteral("сохранился")),
                     lost = stateKey(db, QStringLiteral("утрачен"));
        struct Case {
            QDate date;
            qint64 state;
        };
        const QList<QList<Case>> cases = {
            {},
            {{QDate(), lost}},
            {{QDate(), lost}, {QDate(2020, 1, 5), found}},
            {{QDate(2021, 3, 1), found}, {QDate(2021, 3, 1), lost}},
            {{QDate(2021, 3, 1), lost}, {QDate(2021, 3, 1), 1}},
            {{QDate(2024, 1, 1), lost}, {QDate(2019, 1, 1), found}},
        };
        std::vector<qint64> keys;
        {
            Transaction tx(db);
            for (int i = 0; i < 600; ++i) {
                const qint64 p = test::addPoint(db, QStringLiteral("Пп %1").arg(i));
                keys.push_back(p);
                for (const Case &c : cases[i % cases.size()])
                    db.insertRow(Inspections, inspection(p, c.date, c.state, QStringLiteral("Иванов")));
            }
            tx.commit();
        }
        keys.push_back(0); // no such point
        const QHash<qint64, LastInspection> many = lastInspections(db, keys);
        QCOMPARE(many.size(), 500);
        for (size_t i = 0; i + 1 < keys.size(); ++i) {
            const auto one = lastInspection(db, keys[i]);
            QCOMPARE(many.contains(keys[i]), one.has_value());
            if (!one) continue;
            const LastInspection &m = many.value(keys[i]);
            QCOMPARE(m.state, one->state);
            QCOMPARE(m.date.toDateTime().date(), one->date.toDateTime().date());
        }
        QCOMPARE(many.value(keys[3]).state, QStringLiteral("утрачен"));
        QCOMPARE(many.value(keys[4]).state, QString());
        QCOMPARE(many.value(keys[5]).date.toDateTime().date(), QDate(2024, 1, 1));
    }

    // The points that need a visit, on the navigator's set as its user reads it (on the server his
    // own account, through the masking view): not inspected since a date, last state lost or not found,
    // also as typed criteria; a value that tries to be SQL is a value.
    void pointsThatNeedAVisit_data() {
        QTest::addColumn<int>("engine");
        QTest::addColumn<QString>("criteria"); // empty: the condition built in code, by `built`
        QTest::addColumn<int>("built");        // 0 not inspected since 1.1.2020, 1 lost or not found
        QTest::addColumn<QStringList>("expected");
        for (Engine e : test::engines()) {
            const QString n = test::engineName(e);
            auto row = [&](const char *name) -> QTestData & {
                return QTest::newRow(qPrintable(n + QLatin1Char(' ') + QLatin1String(name))) << int(e);
            };
            row("not since") << QString() << 0 << QStringList{"Без даты", "Давний", "Нетронутый", "Тайный"};
            row("lost") << QString() << 1 << QStringList{"Тайный", "Утраченный"};
            row("typed, any case")
                << QStringLiteral("[последнее СОСТОЯНИЕ] IN ('НЕ НАЙДЕН', 'утрачен') AND Имя <> 'Тайный'")
                << 0 << QStringList{"Утраченный"};
            row("typed date") << QStringLiteral("[Последнее обследование] >= #1/1/2023#") << 0
                              << QStringList{"Найденный", "Утраченный"};
            row("state of the latest") << QStringLiteral("[Последнее состояние] = 'сохранился'") << 0
                                       << QStringList{"Давний", "Найденный"};
            row("never inspected") << QStringLiteral("[Последнее состояние] IS NULL") << 0
                                   << QStringList{"Нетронутый"};
            row("hostile") << QStringLiteral("[Последнее состояние] = 'x'' OR 1=1 --'") << 0 << QStringList{};
        }
    }
    void pointsThatNeedAVisit() {
        QFETCH(int, engine);
        QFETCH(QString, criteria);
        QFETCH(int, built);
        QFETCH(QStringList, expected);
        Office o{Engine(engine)};
        Database &owner = o.t.db();
        auto point = [&](const char *name, const char *cls = "Откр") {
            return test::addPoint(owner, QString::fromUtf8(name),
                                  {{QStringLiteral("Секрет"), QString::fromUtf8(cls)}});
        };
        auto inspect = [&](qint64 p, const QDate &d, const char *state) {
            owner.insertRow(Inspections, inspection(p, d, stateKey(owner, QString::fromUtf8(state)),
                                                    QStringLiteral("Иванов")));
        };
        point("Нетронутый");
        inspect(point("Давний"), QDate(2019, 12, 31), "сохранился");
        const qint64 found = point("Найденный");
        inspect(found, QDate(2018, 5, 5), "не найден");
        inspect(found, QDate(2023, 6, 1), "сохранился");
        inspect(point("Утраченный"), QDate(2024, 2, 2), "утрачен");
        inspect(point("Без даты"), QDate(), "поврежден");
        inspect(point("Тайный", "С"), QDate(2017, 1, 1), "не найден");

        auto user = o.as(o.dsp);
        const auto all = RecordSet::open(schema::navigator(), user.get());
        const auto set =
            criteria.isEmpty()
                ? all->filtered(built == 0
                                    ? notInspectedSince(QDate(2020, 1, 1))
                                    : lastStateIn({QStringLiteral("не найден"), QStringLiteral("утрачен")}))
                : all->filtered(criteria);
        QStringList got;
        for (set->totalCount() ? set->moveFirst() : void(); !set->eof(); set->moveNext())
            got << set->value(QStringLiteral("Имя")).toString();
        got.sort();
        QCOMPARE(got, expected);
        QCOMPARE(set->totalCount(), expected.size());
    }

    // The sheet of a period over a view of the points, as its user reads it: both days in, by point
    // name and date, the view's filter kept, and cut at the most asked for.
    void sheetOfAPeriod_data() { engineRows(); }
    void sheetOfAPeriod() {
        QFETCH(int, engine);
        Office o{Engine(engine)};
        Database &owner = o.t.db();
        const qint64 b = test::addPoint(owner, QStringLiteral("Б-2")),
                     a = test::addPoint(owner, QStringLiteral("а-1"),
                                        {{QStringLiteral("Секрет"), QStringLiteral("С")}});
        auto inspect = [&](qint64 p, const QDate &d, const char *state) {
            owner.insertRow(Inspections, inspection(p, d, stateKey(owner, QString::fromUtf8(state)),
                                                    QStringLiteral("Иванов")));
        };
        inspect(b, QDate(2024, 1, 1), "сохранился");
        inspect(a, QDate(2024, 12, 31), "утрачен");
        inspect(a, QDate(2024, 3, 3), "поврежден");
        inspect(a, QDate(2023, 12, 31), "сохранился");
        inspect(b, QDate(2025, 1, 1), "не найден");
        inspect(b, QDate(), "не найден");
        auto user = o.as(o.dsp);
        auto rows = [&](const RecordSource &view, int most = 20000) {
            QStringList got;
            const InspectionSheet s =
                inspectionSheet(*user, view, QDate(2024, 1, 1), QDate(2024, 12, 31), most);
            for (const SheetRow &r : s.rows)
                got << r.point + QLatin1Char(' ') + r.date.toString(Qt::ISODate) + QLatin1Char(' ') + r.state;
            if (s.cut) got << QStringLiteral("...");
            return got;
        };
        QCOMPARE(rows(schema::navigator()), (QStringList{QStringLiteral("а-1 2024-03-03 поврежден"),
                                                         QStringLiteral("а-1 2024-12-31 утрачен"),
                                                         QStringLiteral("Б-2 2024-01-01 сохранился")}));
        RecordSource lost = schema::navigator();
        lost.filter = lastStateIn({QStringLiteral("не найден")});
        QCOMPARE(rows(lost), QStringList{QStringLiteral("Б-2 2024-01-01 сохранился")});
        QCOMPARE(rows(schema::navigator(), 2),
                 (QStringList{QStringLiteral("а-1 2024-03-03 поврежден"),
                              QStringLiteral("а-1 2024-12-31 утрачен"), QStringLiteral("...")}));
    }

    // A register that has not had the inspections knows no such field: the filter is refused by name.
    void visitFieldsNeedTheInspections() {
        test::TestDb t{Engine::SQLite};
        t.db().execDirect(QStringLiteral("DROP TABLE %1").arg(t.db().quote(schema::InspectionPhotos)));
        t.db().execDirect(QStringLiteral("DROP TABLE %1").arg(t.db().quote(Inspections)));
        t.db().forgetCatalog();
        test::addPoint(t.db(), QStringLiteral("Один"));
        const auto all = RecordSet::open(schema::navigator(), &t.db());
        QCOMPARE(test::errorOf([&] { all->filtered(notInspectedSince(QDate(2020, 1, 1))); }),
                 int(err::UnknownName));
    }

    // The points within a radius, nearest first with distance and direction angle; a point of a
    // class the reader's clearance does not cover is not among them at all.
    void pointsNearLeaveOutMasked_data() { engineRows(); }
    void pointsNearLeaveOutMasked() {
        QFETCH(int, engine);
        Office o{Engine(engine)};
        Database &owner = o.t.db();
        auto at = [&](const char *name, double x, double y, const char *cls) {
            return test::addPoint(owner, QString::fromUtf8(name),
                                  {{QStringLiteral("X"), x},
                                   {QStringLiteral("Y"), y},
                                   {QStringLiteral("Секрет"), QString::fromUtf8(cls)}});
        };
        const qint64 centre = at("Центр", 6000000, 4000000, "Откр");
        const qint64 north = at("Север", 6000300, 4000000, "Откр");
        const qint64 east = at("Восток", 6000000, 4000100, "ДСП");
        const qint64 secret = at("Тайный", 5999800, 4000000, "С");
        at("Далекий", 6003000, 4000000, "Откр");
        at("В углу", 6000900, 4000900, "Откр"); // inside the box, outside the circle

        struct Case {
            qint64 reader;
            QString clearance;
            QList<qint64> expected;
        };
        const QList<Case> cases = {{o.dsp, QStringLiteral("ДСП"), {east, north}},
                                   {o.admin, QStringLiteral("СС"), {east, secret, north}}};
        for (const Case &c : cases) {
            auto db = o.as(c.reader);
            const auto near = pointsNear(*db, c.clearance, 6000000, 4000000, 1000, centre);
            QList<qint64> got;
            for (const NearPoint &p : near)
                got << p.key;
            QCOMPARE(got, c.expected);
            QCOMPARE(near[0].name, QStringLiteral("Восток"));
            QCOMPARE(near[0].distance, 100.0);
            QCOMPARE(near[0].direction, 90.0);
            QCOMPARE(near.back().distance, 300.0);
            QCOMPARE(near.back().direction, 0.0);
            if (c.expected.contains(secret)) QCOMPARE(near[1].direction, 180.0);
        }
        // On the server the account's own clearance decides, whatever the program claims.
        if (o.server()) {
            auto db = o.as(o.dsp);
            for (const NearPoint &p : pointsNear(*db, QStringLiteral("СС"), 6000000, 4000000, 1000, centre))
                QVERIFY(p.key != secret);
        }
    }
};

QTEST_GUILESS_MAIN(InspectionsTest)
#include "test_inspections.moc"
