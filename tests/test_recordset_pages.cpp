// A record set reads only where it is looked at: what that can get wrong. Counts that another copy
// has changed, places far from the start, the alphabetical order of names (ё, blanks, empty names)
// on either engine, and a register that the sqlite3 shell still reads and writes.

#include "data/RecordSet.h"
#include "data/Schema.h"
#include "data/Secrecy.h"
#include "data/Upkeep.h"
#include "support/PointFixtures.h"
#include "support/TestDb.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>
#include <atomic>
#include <thread>

using namespace nortap;
using namespace nortap::data;

namespace {

const QString Points = QStringLiteral("Точки геодезические");
const QString Name = QStringLiteral("Имя");

Condition selected() {
    return Condition::compare(QStringLiteral("Выбрано"), Condition::Op::Eq, true);
}

QStringList namesInOrder(RecordSet &rs) {
    QStringList got;
    if (rs.totalCount() == 0) return got;
    for (rs.moveFirst(); !rs.eof(); rs.moveNext()) {
        const QVariant v = rs.value(Name);
        got << (v.isNull() ? QStringLiteral("<null>") : v.toString());
    }
    return got;
}

// Many points named "Пп 0001" ... in entry order.
QList<qint64> addPoints(Database &db, int n) {
    QList<qint64> codes;
    Transaction tx(db);
    for (int i = 1; i <= n; ++i)
        codes << test::addPoint(db, QStringLiteral("Пп %1").arg(i, 4, 10, QLatin1Char('0')));
    tx.commit();
    return codes;
}

const QString Selected = QStringLiteral("Выбрано");
const QString Destroyed = QStringLiteral("Ликвидирован");
const QString Operator = QStringLiteral("Оператор");
const QString Secret = QStringLiteral("Секрет");

// The navigator's views: every point, "Без уничтож.", the selected ones, both; and each of them as
// the list shows it to a clearance "ДСП".
std::vector<std::optional<Condition>> viewFilters() {
    const Condition alive =
        Condition::anyOf({Condition::compare(Destroyed, Condition::Op::Gt, QDate::currentDate()),
                          Condition::isNull(Destroyed)});
    std::vector<std::optional<Condition>> views{std::nullopt, alive, selected(),
                                                Condition::allOf({alive, selected()})};
    const Condition listed = *ListFilterFor(QStringLiteral("ДСП"));
    for (int i = 0; i < 4; ++i)
        views.push_back(views[i] ? Condition::allOf({*views[i], listed}) : listed);
    return views;
}

// Each view's count in the navigator and in the card equals the number of rows a query counts (a
// filter on Код is not one the database keeps counts by, so that set counts its rows).
void checkCounts(Database &db, const QString &when) {
    QVERIFY2(db.keptCounts(Points), qPrintable(when));
    const Condition anyKey = Condition::compare(QStringLiteral("Код"), Condition::Op::Gt, 0);
    for (const RecordSource &base : {schema::navigator(), schema::pointCard()})
        for (const auto &f : viewFilters()) {
            RecordSource kept = base, counted = base;
            kept.filter = f;
            counted.filter = f ? Condition::allOf({*f, anyKey}) : anyKey;
            const int got = RecordSet::open(kept, &db)->totalCount();
            const int rows = RecordSet::open(counted, &db)->totalCount();
            QVERIFY2(got == rows,
                     qPrintable(QStringLiteral("%1: %2 counted, %3 rows").arg(when).arg(got).arg(rows)));
        }
}

// A change of the points, made through a record set or as SQL (for the sqlite3 shell).
struct Change {
    enum Kind { Set, Delete, Insert } kind;
    int point = -1; // index into the points made
    QMap<QString, QVariant> values;
};

QString literal(const QVariant &v) {
    if (!v.isValid() || v.isNull()) return QStringLiteral("NULL");
    if (v.typeId() == QMetaType::Bool) return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    if (v.typeId() == QMetaType::QDate)
        return QLatin1Char('\'') + v.toDate().toString(Qt::ISODate) + QLatin1Char('\'');
    if (v.typeId() == QMetaType::QString) return QLatin1Char('\'') + v.toString() + QLatin1Char('\'');
    return v.toString();
}

QString changeSql(const Change &c, const QList<qint64> &codes) {
    const QString t = QStringLiteral("\"Точки геодезические\"");
    QStringList cols, vals, sets;
    for (auto it = c.values.cbegin(); it != c.values.cend(); ++it) {
        cols << QLatin1Char('"') + it.key() + QLatin1Char('"');
        vals << literal(it.value());
        sets << cols.last() + QStringLiteral(" = ") + vals.last();
    }
    switch (c.kind) {
    case Change::Set:
        return QStringLiteral("UPDATE %1 SET %2 WHERE \"Код\" = %3;")
            .arg(t, sets.join(QStringLiteral(", ")))
            .arg(codes[c.point]);
    case Change::Delete:
        return QStringLiteral("DELETE FROM %1 WHERE \"Код\" = %2;").arg(t).arg(codes[c.point]);
    case Change::Insert:
        return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3);")
            .arg(t, cols.join(QStringLiteral(", ")), vals.join(QStringLiteral(", ")));
    }
    return {};
}

void applyThroughSet(Database &db, const Change &c, const QList<qint64> &codes) {
    auto rs = RecordSet::openTable(Points, &db);
    if (c.kind == Change::Insert) {
        rs->addNew();
    } else {
        QVERIFY(rs->seekKey(codes[c.point]));
        if (c.kind == Change::Delete) return rs->remove();
        rs->edit();
    }
    for (auto it = c.values.cbegin(); it != c.values.cend(); ++it)
        rs->setValue(it.key(), it.value());
    rs->update();
}

QString runShell(const QString &path, const QString &sql) {
    QProcess p;
    p.start(QStandardPaths::findExecutable(QStringLiteral("sqlite3")), {path, sql});
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed() +
           QString::fromUtf8(p.readAllStandardError()).trimmed();
}

// Points of two users and of none, some selected, some destroyed long ago or to be destroyed later.
QList<qint64> countedPoints(Database &db, qint64 second) {
    QList<qint64> codes;
    const QDate past(2001, 5, 1), later = QDate::currentDate().addDays(30);
    Transaction tx(db);
    for (int i = 0; i < 30; ++i) {
        QMap<QString, QVariant> v{{Selected, i % 3 == 0}};
        if (i % 5 == 1) v.insert(Destroyed, past.addDays(i));
        if (i % 7 == 2) v.insert(Destroyed, later);
        if (i % 4 == 3) v.insert(Operator, second);
        if (i == 29) v.insert(Operator, QVariant());
        const QVariant classes[] = {QStringLiteral("Откр"), QStringLiteral("ДСП"), QStringLiteral("С"),
                                    QVariant(QMetaType(QMetaType::QString)), QString(QStringLiteral(""))};
        v.insert(Secret, classes[i % 5]);
        codes << test::addPoint(db, QStringLiteral("Пп %1").arg(i), v);
    }
    tx.commit();
    return codes;
}

// Marks, destructions, operators and classes changed, deletes and new points.
QList<Change> changes(qint64 second) {
    const QDate past(1999, 1, 2), later = QDate::currentDate().addDays(3);
    return {
        {Change::Set, 1, {{Selected, true}}},
        {Change::Set, 3, {{Selected, false}}},
        {Change::Set, 2, {{Destroyed, past}}},
        {Change::Set, 4, {{Destroyed, later}}},
        {Change::Set, 6, {{Destroyed, QVariant(QMetaType(QMetaType::QDate))}}},
        {Change::Set, 8, {{Operator, QVariant(QMetaType(QMetaType::LongLong))}}},
        {Change::Set, 10, {{Operator, second}, {Selected, true}}},
        {Change::Set, 29, {{Operator, second}}},
        {Change::Set, 12, {{Secret, QStringLiteral("СС")}}},
        {Change::Set, 13, {{Secret, QVariant(QMetaType(QMetaType::QString))}}},
        {Change::Set, 14, {{Secret, QStringLiteral("Откр")}, {Selected, true}}},
        {Change::Delete, 0, {}},
        {Change::Delete, 11, {}},
        {Change::Insert,
         -1,
         {{Name, QStringLiteral("Новая")}, {Selected, true}, {Destroyed, past}, {Operator, second}}},
        {Change::Insert, -1, {{Name, QStringLiteral("Ничья")}, {Selected, false}}},
    };
}

// Small blocks while a test runs, so that a few hundred points make many of them.
struct SmallBlocks {
    explicit SmallBlocks(int rows) : was(Database::blockSize()) { Database::setBlockSize(rows); }
    ~SmallBlocks() { Database::setBlockSize(was); }
    int was;
};

// Points of every kind of name (empty, missing, blanks, ё and е), marked, destroyed and owned
// variously; the first 30 as countedPoints makes them, so that changes() applies.
QList<qint64> blockPoints(Database &db, qint64 second) {
    QList<qint64> codes = countedPoints(db, second);
    const QStringList names{QString(),
                            QStringLiteral(""),
                            QStringLiteral("  Ясень"),
                            QStringLiteral("ёлка"),
                            QStringLiteral("елка"),
                            QStringLiteral("Ёлка"),
                            QStringLiteral("Ель"),
                            QStringLiteral(" "),
                            QStringLiteral("Ж")};
    Transaction tx(db);
    for (int i = 0; i < 270; ++i) {
        QMap<QString, QVariant> v{{Selected, i % 4 == 1}};
        if (i % 6 == 2) v.insert(Destroyed, QDate(2003, 1, 1).addDays(i));
        if (i % 11 == 5) v.insert(Destroyed, QDate::currentDate().addDays(9));
        if (i % 5 == 3) v.insert(Operator, second);
        if (i % 13 == 7) v.insert(Operator, QVariant());
        const QString n = names[i % names.size()];
        const qint64 k = test::addPoint(db, n.isNull() ? QStringLiteral("x") : n + QString::number(i % 3), v);
        if (n.isNull())
            db.exec(QStringLiteral("UPDATE \"Точки геодезические\" SET \"Имя\" = NULL WHERE \"Код\" = ?"),
                    {k});
        codes << k;
    }
    tx.commit();
    return codes;
}

// Every row's place and the row at far places, in the navigator's views and the card's, in entry
// and name order, as counted from the blocks and as walked (a filter on Код is not kept).
void checkPlaces(Database &db, const QString &when) {
    QVERIFY2(db.orderBlocks(Points), qPrintable(when));
    const Condition anyKey = Condition::compare(QStringLiteral("Код"), Condition::Op::Gt, 0);
    for (const RecordSource &source : {schema::navigator(), schema::pointCard()})
        for (bool byName : {false, true})
            for (int f = 0; f < 4; ++f) {
                // The card is shown with every point or the living ones.
                if (!source.joins.isEmpty() && f == 2) continue;
                RecordSource kept = source;
                kept.filter = viewFilters()[f];
                if (byName)
                    kept.order = {
                        SortKey{source.joins.isEmpty() ? Name : Points + QLatin1Char('.') + Name, false}};
                RecordSource walked = kept;
                walked.filter = kept.filter ? Condition::allOf({*kept.filter, anyKey}) : anyKey;
                QList<qint64> expected;
                auto w = RecordSet::open(walked, &db);
                for (w->moveFirst(); !w->eof(); w->moveNext())
                    expected << w->value(0).toLongLong();
                const QString at =
                    QStringLiteral("%1, %2, %3, view %4")
                        .arg(when, source.joins.isEmpty() ? QStringLiteral("list") : QStringLiteral("card"),
                             byName ? QStringLiteral("by name") : QStringLiteral("by entry"))
                        .arg(f);
                auto rs = RecordSet::open(kept, &db);
                QVERIFY2(rs->totalCount() == expected.size(), qPrintable(at));
                auto one = RecordSet::open(kept, &db);
                for (int i = 0; i < expected.size(); ++i) {
                    // Every block's first rows and last, and some between.
                    if (i % 8 > 1 && i % 11 != 0 && i + 1 < expected.size()) continue;
                    one->requery(); // no page read: the place is counted
                    QVERIFY2(one->seekKey(expected[i]), qPrintable(at));
                    QVERIFY2(one->absolutePosition() == i,
                             qPrintable(at + QStringLiteral(": %1 placed at %2, walked to %3")
                                                 .arg(expected[i])
                                                 .arg(one->absolutePosition())
                                                 .arg(i)));
                }
                const int n = int(expected.size());
                for (int pos : {n - 1, n / 2, 70, n - 70, 100, 1})
                    if (pos >= 0 && pos < n) {
                        one->requery();
                        one->setAbsolutePosition(pos);
                        QVERIFY2(one->value(0).toLongLong() == expected[pos],
                                 qPrintable(at + QStringLiteral(": jump to %1").arg(pos)));
                    }
            }
}
} // namespace

class TestRecordSetPages : public QObject {
    Q_OBJECT

    void engines() { test::addEngineRows(); }

  private slots:
    // Another copy marks and deletes points: the counts read again are exact, the open set keeps its
    // places and shows a deleted row as empty.
    void countsAfterOtherCopy_data() { engines(); }
    void countsAfterOtherCopy() {
        QFETCH(int, engine);
        test::TestDb t{Engine(engine)};
        const QList<qint64> codes = addPoints(t.db(), 200);
        auto other = t.openAgain();
        auto all = RecordSet::open(schema::navigator());
        auto marked = all->filtered(selected());
        QCOMPARE(all->totalCount(), 200);
        QCOMPARE(marked->totalCount(), 0);
        QVERIFY(all->seekKey(codes[150]));

        auto theirs = RecordSet::open(schema::navigator(), other.get());
        for (int i : {3, 70, 150, 199}) {
            QVERIFY(theirs->seekKey(codes[i]));
            theirs->edit();
            theirs->setValue(QStringLiteral("Выбрано"), true);
            theirs->update();
        }
        QVERIFY(theirs->seekKey(codes[70]));
        theirs->remove();
        QVERIFY(theirs->seekKey(codes[10]));
        theirs->remove();

        // Until read again, the set holds what it counted; the row at hand is read as it is now.
        QCOMPARE(all->totalCount(), 200);
        QCOMPARE(all->absolutePosition(), 150);
        all->invalidateCache();
        QCOMPARE(all->value(QStringLiteral("Выбрано")).toBool(), true);
        QVERIFY(all->valueAt(70, 1).isNull()); // deleted: an empty row, nothing breaks
        all->requery();
        QCOMPARE(all->totalCount(), 198);
        QCOMPARE(RecordSet::open(all->source())->filtered(selected())->totalCount(), 3);
        QVERIFY(all->seekKey(codes[150]));
        QCOMPARE(all->absolutePosition(), 148);
        QVERIFY(!all->seekKey(codes[70]));
        marked->requery();
        QCOMPARE(marked->totalCount(), 3);
        QStringList names;
        for (marked->moveFirst(); !marked->eof(); marked->moveNext())
            names << marked->value(Name).toString();
        QCOMPARE(names, (QStringList{"Пп 0004", "Пп 0151", "Пп 0200"}));

        // Own deletes and additions keep the count without reading it again.
        QVERIFY(all->seekKey(codes[100]));
        all->remove();
        QCOMPARE(all->totalCount(), 197);
        all->moveNext();
        QCOMPARE(all->value(0).toLongLong(), codes[101]);
        all->addNew();
        all->setValue(Name, QStringLiteral("Новый"));
        all->update();
        QCOMPARE(all->totalCount(), 198);
        all->moveLast();
        QCOMPARE(all->value(Name).toString(), QStringLiteral("Новый"));
        QCOMPARE(all->absolutePosition(), 197);
    }

    // The card's source leaves out the points whose Оператор names no user: its count and places too.
    void innerJoinCounts_data() { engines(); }
    void innerJoinCounts() {
        QFETCH(int, engine);
        test::TestDb t{Engine(engine)};
        const QList<qint64> codes = addPoints(t.db(), 150);
        const qint64 orphan = test::addPoint(t.db(), QStringLiteral("Без оператора"),
                                             {{QStringLiteral("Оператор"), QVariant()}});
        const qint64 last = test::addPoint(t.db(), QStringLiteral("Последний"));
        auto card = RecordSet::open(schema::pointCard());
        QCOMPARE(card->totalCount(), 151);
        QVERIFY(!card->seekKey(orphan));
        QVERIFY(card->seekKey(last));
        QCOMPARE(card->absolutePosition(), 150);
        QVERIFY(card->seekKey(codes[100]));
        QCOMPARE(card->absolutePosition(), 100);
        QCOMPARE(card->value(QStringLiteral("Пользователи.Имя")).toString(), QStringLiteral("admin"));
    }

    // Jumps to any place, the last one included, and moves across pages both ways.
    void jumps_data() { engines(); }
    void jumps() {
        QFETCH(int, engine);
        test::TestDb t{Engine(engine)};
        const QList<qint64> codes = addPoints(t.db(), 300);
        for (bool alphabetical : {false, true}) {
            RecordSource src = schema::navigator();
            if (alphabetical) src.order = {SortKey{Name, true}}; // names going down: the reverse
            auto rs = RecordSet::open(src);
            auto codeAt = [&](int pos) { return alphabetical ? codes[299 - pos] : codes[pos]; };
            rs->setAbsolutePosition(299);
            QCOMPARE(rs->value(0).toLongLong(), codeAt(299));
            QCOMPARE(rs->recordCount(), 300);
            for (int pos = 298; pos >= 120; --pos) {
                rs->movePrevious();
                QCOMPARE(rs->absolutePosition(), pos);
                QCOMPARE(rs->value(0).toLongLong(), codeAt(pos));
            }
            rs->setAbsolutePosition(150);
            QCOMPARE(rs->value(0).toLongLong(), codeAt(150));
            for (int pos : {0, 63, 64, 127, 128, 200, 255, 256, 299})
                QCOMPARE(rs->valueAt(pos, 0).toLongLong(), codeAt(pos));
            QVERIFY(rs->valueAt(300, 0).isNull());
            rs->moveLast();
            QCOMPARE(rs->absolutePosition(), 299);
            QVERIFY(rs->seekKey(codeAt(77)));
            QCOMPARE(rs->absolutePosition(), 77);
            rs->moveNext();
            QCOMPARE(rs->value(0).toLongLong(), codeAt(78));

            // Finds go from the current row in the set's order.
            const Condition fives = Condition::like(Name, QStringLiteral("*5"));
            rs->setAbsolutePosition(0);
            rs->findFirst(fives);
            QCOMPARE(rs->value(Name).toString(),
                     alphabetical ? QStringLiteral("Пп 0295") : QStringLiteral("Пп 0005"));
            rs->findNext(fives);
            QCOMPARE(rs->value(Name).toString(),
                     alphabetical ? QStringLiteral("Пп 0285") : QStringLiteral("Пп 0015"));
            const int at = rs->absolutePosition();
            rs->findPrevious(fives);
            QVERIFY(rs->absolutePosition() < at);
            rs->findLast(fives);
            QCOMPARE(rs->value(Name).toString(),
                     alphabetical ? QStringLiteral("Пп 0005") : QStringLiteral("Пп 0295"));
            rs->findNext(fives);
            QVERIFY(rs->noMatch());
            QCOMPARE(rs->value(Name).toString(),
                     alphabetical ? QStringLiteral("Пп 0005") : QStringLiteral("Пп 0295"));
        }
    }

    // A jump far from the pages read lands on the row that stepping through the set reaches there,
    // from either end, in each order and filter, among equal, empty and missing names.
    void farJumps_data() {
        QTest::addColumn<int>("engine");
        QTest::addColumn<int>("order"); // 0 entry, 1 names going up, 2 names going down
        QTest::addColumn<bool>("marked");
        for (Engine e : test::engines())
            for (int order : {0, 1, 2})
                for (bool marked : {false, true})
                    QTest::newRow(qPrintable(QStringLiteral("%1, order %2%3")
                                                 .arg(test::engineName(e))
                                                 .arg(order)
                                                 .arg(marked ? QStringLiteral(", marked") : QString())))
                        << int(e) << order << marked;
    }
    void farJumps() {
        QFETCH(int, engine);
        QFETCH(int, order);
        QFETCH(bool, marked);
        test::TestDb t{Engine(engine)};
        {
            Transaction tx(t.db());
            for (int i = 0; i < 700; ++i) {
                QMap<QString, QVariant> v{{QStringLiteral("Выбрано"), i % 3 != 0}};
                const qint64 k =
                    test::addPoint(t.db(), i % 5 == 0 ? QString() : QStringLiteral("Пп %1").arg(i % 37), v);
                if (i % 7 == 0)
                    t.db().exec(
                        QStringLiteral("UPDATE \"Точки геодезические\" SET \"Имя\" = NULL WHERE \"Код\" = ?"),
                        {k});
            }
            tx.commit();
        }
        RecordSource src = schema::navigator();
        if (order) src.order = {SortKey{Name, order == 2}};
        if (marked) src.filter = selected();
        QList<qint64> expected;
        {
            auto rs = RecordSet::open(src);
            for (rs->moveFirst(); !rs->eof(); rs->moveNext())
                expected << rs->value(0).toLongLong();
        }
        QCOMPARE(expected.size(), marked ? 466 : 700);
        auto rs = RecordSet::open(src);
        const int n = int(expected.size());
        // Each place two pages or more from any read before it, near the start, the middle and the end.
        for (int pos : {n - 1, 1, n / 2, 200, n - 140, n / 2 + 140, 330, 70})
            if (pos < n) {
                rs->setAbsolutePosition(pos);
                QCOMPARE(rs->value(0).toLongLong(), expected[pos]);
                QCOMPARE(rs->valueAt(pos - 1, 0).toLongLong(), expected[pos - 1]);
            }
    }

    // Points without a name stand before every named one going up and after them going down: reading
    // on from a named point towards them, either way, reads them too.
    void namelessBesideNamed_data() { engines(); }
    void namelessBesideNamed() {
        QFETCH(int, engine);
        test::TestDb t{Engine(engine)};
        QList<qint64> nameless, named;
        {
            Transaction tx(t.db());
            for (int i = 0; i < 100; ++i) {
                nameless << test::addPoint(t.db(), QStringLiteral("x"));
                t.db().exec(
                    QStringLiteral("UPDATE \"Точки геодезические\" SET \"Имя\" = NULL WHERE \"Код\" = ?"),
                    {nameless.last()});
            }
            for (int i = 0; i < 50; ++i)
                named << test::addPoint(t.db(), QStringLiteral("Пп %1").arg(i, 3, 10, QLatin1Char('0')));
            tx.commit();
        }
        for (bool down : {false, true}) {
            RecordSource src = schema::navigator();
            src.order = {SortKey{Name, down}};
            QList<qint64> expected =
                down ? QList<qint64>(named.rbegin(), named.rend()) + nameless : nameless + named;
            const int n = int(expected.size());
            const qint64 beside = named.first(); // the nearest named point to the nameless ones, either way
            auto rs = RecordSet::open(src);
            QVERIFY(rs->seekKey(beside));
            QCOMPARE(rs->absolutePosition(), int(expected.indexOf(beside)));
            for (int i = 0; i < n; ++i)
                QCOMPARE(rs->valueAt(i, 0).toLongLong(), expected[i]);
            auto back = RecordSet::open(src);
            back->moveLast();
            for (int i = n - 1; i >= 0; --i, back->movePrevious())
                QCOMPARE(back->value(0).toLongLong(), expected[i]);
            // A find going against the order from a named point reaches a nameless one.
            auto found = RecordSet::open(src);
            QVERIFY(found->seekKey(beside));
            found->findPrevious(Condition::isNull(Name));
            if (!down) QCOMPARE(found->value(0).toLongLong(), nameless.last());
            found->seekKey(beside);
            found->findNext(Condition::isNull(Name));
            if (down) QCOMPARE(found->value(0).toLongLong(), nameless.first());
        }
    }

    // Alphabetical order: without regard to case, ё with е, blanks before letters, empty names first;
    // the order of an engine the same whichever way it is served.
    void nameOrder_data() { engines(); }
    void nameOrder() {
        QFETCH(int, engine);
        test::TestDb t{Engine(engine)};
        const QStringList names{QStringLiteral("Ель"),
                                QStringLiteral("ёж"),
                                QStringLiteral("Ежевика"),
                                QStringLiteral("Ёлка"),
                                QStringLiteral("  Ясень"),
                                QStringLiteral("дуб"),
                                QString(),
                                QStringLiteral("Ясень"),
                                QStringLiteral("Дуб"),
                                QStringLiteral("Ж 2"),
                                QStringLiteral("Ж 10"),
                                QStringLiteral("Ель")};
        for (const QString &n : names)
            test::addPoint(t.db(), n.isNull() ? QStringLiteral("") : n);
        test::addRow(t.db(), Points, {{Name, QVariant()}});
        // A point stored by plain SQL, not through a record set.
        t.db().exec(QStringLiteral("INSERT INTO \"Точки геодезические\" (\"Имя\") VALUES ('Ёж 2')"));
        const QStringList expected{QStringLiteral("<null>"),  QString(),
                                   QStringLiteral("  Ясень"), QStringLiteral("дуб"),
                                   QStringLiteral("Дуб"),     QStringLiteral("ёж"),
                                   QStringLiteral("Ёж 2"),    QStringLiteral("Ежевика"),
                                   QStringLiteral("Ёлка"),    QStringLiteral("Ель"),
                                   QStringLiteral("Ель"),     QStringLiteral("Ж 10"),
                                   QStringLiteral("Ж 2"),     QStringLiteral("Ясень")};
        RecordSource src = schema::navigator();
        src.order = {SortKey{Name, false}};
        auto rs = RecordSet::open(src);
        QCOMPARE(namesInOrder(*rs), expected);
        QStringList down = expected;
        std::reverse(down.begin(), down.end());
        // Equal names keep the order of entry both ways.
        std::swap(down[9], down[10]);
        src.order = {SortKey{Name, true}};
        QCOMPARE(namesInOrder(*RecordSet::open(src)), down);
        // The same with the whole rows of the table, as the list window sorts them.
        QCOMPARE(namesInOrder(*RecordSet::openTable(Points)->sorted(QStringLiteral("Имя"))), expected);

        // The order is the index's: no sort of every row.
        if (t.db().engine() == Engine::SQLite) {
            // All the points, and a page of the marked ones after a name ("Выбранное" by name).
            for (const QString &rest :
                 {QStringLiteral("ORDER BY \"nt_order_Имя\", \"Код\""),
                  QStringLiteral(
                      "WHERE \"Выбрано\" = 1 AND (\"nt_order_Имя\", \"Код\") > ('ель', 3) ORDER BY "
                      "\"nt_order_Имя\", \"Код\" LIMIT 64")}) {
                QString plan;
                QSqlQuery q = t.db().exec(
                    QStringLiteral("EXPLAIN QUERY PLAN SELECT \"Код\" FROM \"Точки геодезические\" ") + rest);
                while (q.next())
                    plan += q.value(3).toString() + QLatin1Char('\n');
                QVERIFY2(!plan.contains(QStringLiteral("TEMP B-TREE")), qPrintable(plan));
            }
        } else {
            // A bitmap scan of a whole index stands in for the table scan turned off.
            t.db().execDirect(QStringLiteral("SET enable_seqscan = off"));
            t.db().execDirect(QStringLiteral("SET enable_bitmapscan = off"));
            QString plan;
            QSqlQuery q(t.db().qt()); // not prepared: the server prepares no EXPLAIN
            QVERIFY(q.exec(QStringLiteral(
                "EXPLAIN SELECT \"Код\" FROM \"Точки геодезические\" ORDER BY \"nt_order_Имя\" NULLS FIRST, "
                "\"Код\" LIMIT 64")));
            while (q.next())
                plan += q.value(0).toString() + QLatin1Char('\n');
            t.db().execDirect(QStringLiteral("SET enable_seqscan = on"));
            t.db().execDirect(QStringLiteral("SET enable_bitmapscan = on"));
            QVERIFY2(!plan.contains(QStringLiteral("Sort")), qPrintable(plan));
        }
    }

    // The counts every view shows stay exact whoever changes the points: this copy through its record
    // sets, another copy, or the sqlite3 shell writing to the file.
    void keptCountsExact_data() {
        QTest::addColumn<int>("engine");
        QTest::addColumn<QString>("writer");
        for (Engine e : test::engines())
            for (const char *w : {"this copy", "another copy", "sqlite3 shell"}) {
                if (e != Engine::SQLite && QByteArray(w) == "sqlite3 shell") continue;
                QTest::newRow(qPrintable(test::engineName(e) + QStringLiteral(": ") + QLatin1String(w)))
                    << int(e) << QString::fromLatin1(w);
            }
    }
    void keptCountsExact() {
        QFETCH(int, engine);
        QFETCH(QString, writer);
        if (writer == QStringLiteral("sqlite3 shell") &&
            QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty())
            QSKIP("no sqlite3 shell");
        test::TestDb t{Engine(engine)};
        const qint64 second = test::addUser(t.db(), QStringLiteral("Второй"), 1);
        const QList<qint64> codes = countedPoints(t.db(), second);
        checkCounts(t.db(), QStringLiteral("made"));
        RecordSource marked = schema::navigator();
        marked.filter = viewFilters()[2];
        auto open = RecordSet::open(marked);
        const int before = open->totalCount();

        auto other = t.openAgain();
        for (const Change &c : changes(second)) {
            if (writer == QStringLiteral("this copy"))
                applyThroughSet(t.db(), c, codes);
            else if (writer == QStringLiteral("another copy"))
                applyThroughSet(*other, c, codes);
            else
                QCOMPARE(runShell(t.conn().path, changeSql(c, codes)), QString());
        }
        checkCounts(t.db(), writer);
        checkCounts(*other, writer);
        // A set read again counts anew; until then it keeps what it counted.
        QCOMPARE(open->totalCount(), before);
        open->requery();
        RecordSource counted = marked;
        counted.filter = Condition::allOf(
            {*counted.filter, Condition::compare(QStringLiteral("Код"), Condition::Op::Gt, 0)});
        QCOMPARE(open->totalCount(), RecordSet::open(counted)->totalCount());
        QVERIFY(open->totalCount() != before);
    }

    // The place of a row and the row at a place, from the counts kept per block of the order, equal
    // the walk's: when made, when cut as they grow, after another copy or the sqlite3 shell changed
    // the points.
    void blockPlaces_data() {
        QTest::addColumn<int>("engine");
        QTest::addColumn<QString>("writer");
        for (Engine e : test::engines())
            for (const char *w : {"another copy", "sqlite3 shell"}) {
                if (e != Engine::SQLite && QByteArray(w) == "sqlite3 shell") continue;
                QTest::newRow(qPrintable(test::engineName(e) + QStringLiteral(": ") + QLatin1String(w)))
                    << int(e) << QString::fromLatin1(w);
            }
    }
    void blockPlaces() {
        QFETCH(int, engine);
        QFETCH(QString, writer);
        const bool shell = writer == QStringLiteral("sqlite3 shell");
        if (shell && QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty())
            QSKIP("no sqlite3 shell");
        SmallBlocks small(8);
        test::TestDb t{Engine(engine)};
        const qint64 second = test::addUser(t.db(), QStringLiteral("Второй"), 1);
        const QList<qint64> codes = blockPoints(t.db(), second);
        checkPlaces(t.db(), QStringLiteral("made"));
        // The points came one by one into one block of each order: read, it was left as it was (a
        // reading never writes), and cut after this copy's next write.
        for (int o : {0, 1})
            QCOMPARE(t.db()
                         .scalar(QStringLiteral("SELECT count(*) FROM nt_point_bounds WHERE o = ?"), {o})
                         .toInt(),
                     1);
        test::addPoint(t.db(), QStringLiteral("Ель2"));
        for (int o : {0, 1})
            QVERIFY(t.db()
                        .scalar(QStringLiteral("SELECT count(*) FROM nt_point_bounds WHERE o = ?"), {o})
                        .toInt() > 20);
        auto other = t.openAgain();
        for (const Change &c : changes(second)) {
            if (shell)
                QCOMPARE(runShell(t.conn().path, changeSql(c, codes)), QString());
            else
                applyThroughSet(*other, c, codes);
        }
        checkPlaces(t.db(), writer);
        checkPlaces(*other, writer);
        // Many points with one name, added at one place of the order: that block is cut again.
        {
            Transaction tx(*other);
            for (int i = 0; i < 60; ++i)
                test::addPoint(*other, QStringLiteral("Ель1"));
            tx.commit();
        }
        checkPlaces(t.db(), QStringLiteral("grown"));
    }

    // A reading never writes: a copy that may not write (a read-only file, a read-only session) gets
    // the places and counts a walk gets, with the blocks left large as they were; and a copy that
    // only reads leaves the register as it was, byte for byte.
    void readingNeverWrites_data() { engines(); }
    void readingNeverWrites() {
        QFETCH(int, engine);
        const bool lite = Engine(engine) == Engine::SQLite;
        SmallBlocks small(8);
        test::TestDb t{Engine(engine)};
        const qint64 second = test::addUser(t.db(), QStringLiteral("Второй"), 1);
        blockPoints(t.db(), second);
        const auto state = [&] {
            if (lite) {
                QFile f(t.conn().path);
                return f.open(QIODevice::ReadOnly)
                           ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256)
                           : QByteArray();
            }
            QStringList parts;
            for (const char *table : {"nt_point_counts", "nt_point_counts_gone", "nt_point_bounds",
                                      "nt_point_blocks", "nt_point_blocks_gone", "nt_point_blocks_chg",
                                      "nt_point_blocks_gone_chg", "\"Точки геодезические\""})
                parts << QStringLiteral(
                             "(SELECT coalesce(md5(string_agg(x::text, ',' ORDER BY x::text)), '') FROM "
                             "%1 x)")
                             .arg(QString::fromUtf8(table));
            return t.db()
                .scalar(QStringLiteral("SELECT ") + parts.join(QStringLiteral(" || ")))
                .toByteArray();
        };
        const QByteArray before = state();
        ConnectionInfo ro = t.conn();
        ro.readOnly = true;
        {
            auto reader = Database::open(ro);
            QVERIFY(!mayUpkeep(*reader) || !lite);
            checkCounts(*reader, QStringLiteral("read-only"));
            checkPlaces(*reader, QStringLiteral("read-only"));
            auto copy = t.openAgain();
            checkCounts(*copy, QStringLiteral("a copy that reads"));
            checkPlaces(*copy, QStringLiteral("a copy that reads"));
        }
        QCOMPARE(state(), before);
    }

    // A register without the counts (an older one), or whose triggers were dropped while rows changed,
    // gets them right at its next open.
    void keptCountsRepaired_data() { engines(); }
    void keptCountsRepaired() {
        QFETCH(int, engine);
        const bool lite = Engine(engine) == Engine::SQLite;
        test::TestDb t{Engine(engine)};
        const qint64 second = test::addUser(t.db(), QStringLiteral("Второй"), 1);
        const QList<qint64> codes = countedPoints(t.db(), second);
        const QString points = t.db().quote(Points);
        auto mark = [&](Database &db, int i) {
            db.exec(QStringLiteral("UPDATE %1 SET %2 = ? WHERE %3 = ?")
                        .arg(points, db.quote(Selected), db.quote(QStringLiteral("Код"))),
                    {true, codes[i]});
        };
        // As an older version left it: no counts at all; points marked meanwhile.
        for (const char *tr :
             {"nt_point_counts_ins", "nt_point_counts_del", "nt_point_counts_upd", "nt_point_counts_trunc"})
            t.db().execDirect(
                lite ? QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(QLatin1String(tr))
                     : QStringLiteral("DROP TRIGGER IF EXISTS %1 ON %2").arg(QLatin1String(tr), points));
        t.db().execDirect(QStringLiteral("DROP TABLE nt_point_counts"));
        t.db().execDirect(QStringLiteral("DROP TABLE nt_point_counts_gone"));
        mark(t.db(), 4);
        // Opened, it is read as it is: counted by query, and upkeep is said to be due.
        const auto countsTable = [&](Database &db) {
            return db
                .scalar(
                    lite ? QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 'nt_point_counts'")
                         : QStringLiteral("SELECT count(*) FROM pg_class WHERE relname = 'nt_point_counts'"))
                .toInt();
        };
        {
            auto db = Database::open(t.conn());
            QVERIFY(!db->keptCounts(Points));
            QVERIFY(upkeepNeeded(*db));
            QCOMPARE(countsTable(*db), 0);
            QVERIFY(upgrade(*db));
            QVERIFY(!upkeepNeeded(*db));
            checkCounts(*db, QStringLiteral("older register"));
        }
        // One trigger gone (a tool that dropped it) while a point was marked: not trusted, made anew.
        t.db().execDirect(lite ? QStringLiteral("DROP TRIGGER nt_point_counts_upd")
                               : QStringLiteral("DROP TRIGGER nt_point_counts_upd ON %1").arg(points));
        mark(t.db(), 5);
        {
            auto db = Database::open(t.conn());
            QVERIFY(!db->keptCounts(Points));
            QVERIFY(upkeepNeeded(*db));
            QVERIFY(upgrade(*db));
        }
        auto db = Database::open(t.conn());
        QVERIFY(!upkeepNeeded(*db));
        checkCounts(*db, QStringLiteral("trigger dropped"));
        mark(*db, 7);
        checkCounts(*db, QStringLiteral("marked after the repair"));
    }

    // Copies marking and unmarking at once on one server, each in transactions of two marks in either
    // order: none waits on another's counts or deadlocks, and the counts are exact afterwards.
    void concurrentMarks() {
        if (!test::engines().contains(Engine::PostgreSQL)) QSKIP("no PostgreSQL server");
        test::TestDb t{Engine::PostgreSQL};
        const QList<qint64> codes = addPoints(t.db(), 80);
        std::atomic<int> failed{0}, done{0};
        std::vector<std::thread> copies;
        for (int c = 0; c < 4; ++c)
            copies.emplace_back([&, c] {
                try {
                    auto db = Database::open(t.conn());
                    const QString sql =
                        QStringLiteral("UPDATE %1 SET %2 = NOT %2 WHERE %3 = ?")
                            .arg(db->quote(Points), db->quote(Selected), db->quote(QStringLiteral("Код")));
                    for (int round = 0; round < 40; ++round) {
                        const qint64 a = codes[c * 20 + round % 20], b = codes[c * 20 + (round + 7) % 20];
                        Transaction tx(*db);
                        db->exec(sql, {round % 2 ? a : b});
                        db->exec(sql, {round % 2 ? b : a});
                        tx.commit();
                        RecordSource marked = schema::navigator();
                        marked.filter = selected();
                        RecordSet::open(marked, db.get());
                        ++done;
                    }
                } catch (const DbError &) {
                    ++failed;
                }
            });
        for (std::thread &c : copies)
            c.join();
        QCOMPARE(failed.load(), 0);
        QCOMPARE(done.load(), 160);
        checkCounts(t.db(), QStringLiteral("after concurrent marks"));
    }

    // The file stays a plain SQLite database: the shell reads it, checks it and writes to it, and a
    // point it adds takes its alphabetical place at the next open. A register without the order's
    // key (an older one) gets it at its first open.
    void sqliteShellReadsTheFile() {
        const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
        if (shell.isEmpty()) QSKIP("no sqlite3 shell");
        test::TestDb t{Engine::SQLite};
        test::addPoint(t.db(), QStringLiteral("Бор"));
        test::addPoint(t.db(), QStringLiteral("ёлка"));
        const QString path = t.conn().path;
        t.close();
        auto run = [&](const QString &sql) {
            QProcess p;
            p.start(shell, {path, sql});
            p.waitForFinished(10000);
            return QString::fromUtf8(p.readAllStandardOutput()).trimmed() +
                   QString::fromUtf8(p.readAllStandardError()).trimmed();
        };
        QCOMPARE(run(QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
        QCOMPARE(run(QStringLiteral("SELECT count(*) FROM \"Точки геодезические\"")), QStringLiteral("2"));
        QCOMPARE(run(QStringLiteral("INSERT INTO \"Точки геодезические\" (\"Имя\") VALUES ('Атлас')")),
                 QString());
        {
            auto db = Database::open(t.conn());
            RecordSource src = schema::points();
            src.order = {SortKey{Name, false}};
            QCOMPARE(namesInOrder(*RecordSet::open(src, db.get())),
                     (QStringList{QStringLiteral("Атлас"), QStringLiteral("Бор"), QStringLiteral("ёлка")}));
        }
        // As an older version left it.
        QCOMPARE(
            run(QStringLiteral("DROP TRIGGER nt_point_blocks_ins; DROP TRIGGER nt_point_blocks_del; DROP "
                               "TRIGGER nt_point_blocks_upd; DROP INDEX ix_order_points_name; DROP INDEX "
                               "ix_order_points_marked_name; ALTER TABLE \"Точки геодезические\" DROP COLUMN "
                               "\"nt_order_Имя\"")),
            QString());
        {
            auto db = Database::open(t.conn());
            RecordSource src = schema::points();
            src.order = {SortKey{Name, true}};
            QCOMPARE(namesInOrder(*RecordSet::open(src, db.get())),
                     (QStringList{QStringLiteral("ёлка"), QStringLiteral("Бор"), QStringLiteral("Атлас")}));
            // Opening made nothing; upkeep brings the order back.
            QCOMPARE(db->orderColumn(Points, Name), QString());
            QVERIFY(upkeepNeeded(*db));
            QVERIFY(upgrade(*db));
            QCOMPARE(db->orderColumn(Points, Name), QStringLiteral("nt_order_Имя"));
            QCOMPARE(namesInOrder(*RecordSet::open(src, db.get())),
                     (QStringList{QStringLiteral("ёлка"), QStringLiteral("Бор"), QStringLiteral("Атлас")}));
        }
        QCOMPARE(run(QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
    }
};

QTEST_GUILESS_MAIN(TestRecordSetPages)
#include "test_recordset_pages.moc"
