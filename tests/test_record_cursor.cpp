// Reading a record source forward in pages: the rows of a record set on the same source, in its
// order, whatever the page size.

#include "data/RecordCursor.h"
#include "data/Schema.h"
#include "support/PointFixtures.h"
#include "support/TestDb.h"

#include <QtTest>

using namespace nortap;
using namespace nortap::data;

Q_DECLARE_METATYPE(data::Engine)

namespace {

// Names that tie, differ only in case, are empty or missing; a few points destroyed; no sign type
// on some, so that a left join gives empty values.
void fill(Database &db) {
    const qint64 sign = test::addRow(db, QStringLiteral("Типы знаков"),
                                     {{QStringLiteral("Наименование"), QStringLiteral("Репер")}});
    // Ten names over thirty points give each name three times, so an order by name has ties to
    // settle. QString() is a null string and the later "" an empty one.
    const QStringList names{QStringLiteral("ель"),  QStringLiteral("Ёлка"),  QStringLiteral("Пп 2"),
                            QStringLiteral("пп 2"), QStringLiteral("Пп 10"), QString(),
                            QStringLiteral("Ель"),  QStringLiteral(""),      QStringLiteral("а"),
                            QStringLiteral("Я")};
    Transaction tx(db);
    for (int i = 0; i < 30; ++i) {
        QMap<QString, QVariant> v{{QStringLiteral("X"), 1000 + i * 0.5}, {QStringLiteral("Y"), 2000 - i}};
        // Every third point, ten in all, has no sign type and gets an empty joined column.
        if (i % 3) v.insert(QStringLiteral("Тип"), sign);
        // This hits i = 0, 7, 14, 21 and 28, so five points drop out under the filter and 25
        // remain.
        if (i % 7 == 0) v.insert(QStringLiteral("Ликвидирован"), QDate(2001, 1, 1));
        if (i % 5 == 0) v.insert(QStringLiteral("Изменен"), QDateTime(QDate(2020, 5, 6), QTime(12, 30, 15)));
        v.insert(QStringLiteral("Выбрано"), i % 4 == 0);
        const QString name = names[i % names.size()];
        const qint64 key = test::addPoint(db, name, v);
        // The separate UPDATE makes sure that the stored name is NULL, whatever addPoint makes of
        // a null string. The empty name is not null and skips this.
        if (name.isNull())
            db.exec(QStringLiteral("UPDATE \"Точки геодезические\" SET \"Имя\" = NULL WHERE \"Код\" = ?"),
                    {key});
    }
    tx.commit();
}

RecordSource source(const QString &order, bool descending, bool alive) {
    RecordSource s = schema::points();
    // Five base columns take the indexes 0 to 4, which puts the joined Наименование at 5, the
    // index the test expects.
    s.baseColumns = {QStringLiteral("Код"), QStringLiteral("Имя"), QStringLiteral("X"),
                     QStringLiteral("Изменен"), QStringLiteral("Выбрано")};
    s.joins = {{QStringLiteral("Типы знаков"), QStringLiteral("Тип"), false}};
    s.joinedColumns = {{QStringLiteral("Типы знаков"), QStringLiteral("Наименование")}};
    // Without an order name the source keeps the order that schema::points() gave it.
    if (!order.isEmpty()) s.order = {SortKey{order, descending}};
    // A point is alive when its date lies after today or is missing; the date of 2001 set by fill
    // fails both.
    if (alive)
        s.filter = Condition::anyOf(
            {Condition::compare(QStringLiteral("Ликвидирован"), Condition::Op::Gt, QDate::currentDate()),
             Condition::isNull(QStringLiteral("Ликвидирован"))});
    return s;
}

} // namespace

class RecordCursorTest : public QObject {
    Q_OBJECT

  private slots:
    void sameRowsAsTheSet_data() {
        QTest::addColumn<data::Engine>("engine");
        QTest::addColumn<QString>("order");
        QTest::addColumn<bool>("descending");
        QTest::addColumn<bool>("alive");
        QTest::addColumn<int>("pageRows");
        for (data::Engine e : test::engines()) {
            const QString n = test::engineName(e);
            // With one row a page, every step crosses a page boundary. The other sizes make pages
            // end inside runs of equal names, leave a last page that is full (30 rows by 3) or
            // holds one row (25 by 4), or take everything at once (1000).
            QTest::newRow(qPrintable(n + ": by key, a row a page")) << e << QString() << false << false << 1;
            QTest::newRow(qPrintable(n + ": by key, filtered")) << e << QString() << false << true << 4;
            QTest::newRow(qPrintable(n + ": by name")) << e << QStringLiteral("Имя") << false << false << 3;
            QTest::newRow(qPrintable(n + ": by name down, filtered"))
                << e << QStringLiteral("Имя") << true << true << 2;
            QTest::newRow(qPrintable(n + ": by a joined name"))
                << e << QStringLiteral("Наименование") << false << false << 4;
            QTest::newRow(qPrintable(n + ": one page"))
                << e << QStringLiteral("Имя") << false << true << 1000;
        }
    }
    void sameRowsAsTheSet() {
        QFETCH(data::Engine, engine);
        QFETCH(QString, order);
        QFETCH(bool, descending);
        QFETCH(bool, alive);
        QFETCH(int, pageRows);
        test::TestDb t(engine);
        fill(t.db());
        const RecordSource s = source(order, descending, alive);
        auto set = RecordSet::open(s, &t.db());
        RecordCursor cursor(s, &t.db(), pageRows);
        QCOMPARE(cursor.totalCount(), set->totalCount());
        QCOMPARE(cursor.fieldCount(), set->fieldCount());
        QCOMPARE(cursor.fieldIndex(QStringLiteral("Наименование")), 5);
        int row = 0;
        while (cursor.next()) {
            // Keeps valueAt within the set's rows should the cursor deliver too many.
            QVERIFY(row < set->totalCount());
            for (int f = 0; f < set->fieldCount(); ++f) {
                const QVariant v = set->valueAt(row, f);
                QCOMPARE(cursor.value(f), v);
                QCOMPARE(cursor.text(f).toByteArray(), v.toString().toUtf8());
                double d = -1;
                bool ok = false;
                // ok stays false for a null value and turns false for text such as a name; number
                // must then return false as well, and d is not compared.
                const double expected = v.isNull() ? 0.0 : v.toDouble(&ok);
                QCOMPARE(cursor.number(f, &d), ok);
                if (ok) QCOMPARE(d, expected);
            }
            ++row;
        }
        // Fixed numbers are needed besides the comparison with the set: if both readers lost the
        // same rows, they would still agree.
        QCOMPARE(row, alive ? 25 : 30);
        QCOMPARE(row, set->totalCount());
        QVERIFY(!cursor.next());
    }

    // Nothing is filled in, so the first page is already empty. The second call of next checks
    // that the end is stable.
    void emptySource() {
        test::TestDb t;
        RecordCursor cursor(source(QStringLiteral("Имя"), false, true), &t.db());
        QCOMPARE(cursor.totalCount(), 0);
        QVERIFY(!cursor.next());
        QVERIFY(!cursor.next());
    }
};

QTEST_GUILESS_MAIN(RecordCursorTest)
#include "test_record_cursor.moc"
