// Two running copies on one database, on both engines: their saves meet, one deletes what the
// other stands on, the references between rows hold, a save is all or nothing, a write waits.

#include "data/RecordSet.h"
#include "data/Schema.h"
#include "support/TestDb.h"

#include <QtTest>
#include <thread>

using namespace nortap;
using namespace nortap::data;

namespace {

const QString Banks = QStringLiteral("Банки");
const QString Points = QStringLiteral("Точки геодезические");
const QString Marks = QStringLiteral("Марки");

int errorOf(const std::function<void()> &f) {
    try {
        f();
    } catch (const DbError &e) {
        return e.number();
    }
    return 0;
}

QVariant columnOf(Database &db, const QString &table, const QString &column, qint64 key) {
    return db.scalar(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?")
                         .arg(db.quote(column), db.quote(table), db.quote(QStringLiteral("Код"))),
                     {key});
}

int rows(Database &db, const QString &table) {
    return db.scalar(QStringLiteral("SELECT count(*) FROM ") + db.quote(table)).toInt();
}

// The first copy's database and a second copy on it.
struct TwoCopies {
    explicit TwoCopies(Engine e) : t(e), other(t.openAgain()) {}
    Database &a() { return t.db(); }
    Database &b() { return *other; }
    test::TestDb t;
    std::unique_ptr<Database> other;
};

void addEngineColumn() {
    QTest::addColumn<int>("engine");
}

} // namespace

class TestRecordSetShared : public QObject {
    Q_OBJECT

  private slots:
    // A failed statement must not leave the driver complaining (an unfreed statement, say).
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral("."))); }

    // Copy A changes Город of the first bank; copy B changes `field` of bank `row`. Both saves are
    // reported; the later one wins where they touch the same field, and nothing else is lost.
    void bothSave_data() {
        addEngineColumn();
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("bSavesLast");
        QTest::addColumn<QString>("cityOfFirst");
        for (Engine e : test::engines()) {
            const QString n = test::engineName(e);
            QTest::newRow(qPrintable(n + ": different rows")) << int(e) << 1 << "Город" << true << "Тверь";
            QTest::newRow(qPrintable(n + ": same row, other field")) << int(e) << 0 << "Индекс" << true << "Тверь";
            QTest::newRow(qPrintable(n + ": same field, B later")) << int(e) << 0 << "Город" << true << "Псков";
            QTest::newRow(qPrintable(n + ": same field, A later")) << int(e) << 0 << "Город" << false << "Тверь";
        }
    }
    void bothSave() {
        QFETCH(int, engine);
        QFETCH(int, row);
        QFETCH(QString, field);
        QFETCH(bool, bSavesLast);
        QFETCH(QString, cityOfFirst);
        TwoCopies c{Engine(engine)};
        const qint64 keys[2] = {c.a().insertRow(Banks, {{QStringLiteral("Наименование"), QStringLiteral("Первый")}}),
                                c.a().insertRow(Banks, {{QStringLiteral("Наименование"), QStringLiteral("Второй")}})};
        const int banks = rows(c.a(), Banks);
        auto ra = RecordSet::openTable(Banks, &c.a());
        auto rb = RecordSet::openTable(Banks, &c.b());
        QVERIFY(ra->seekKey(keys[0]));
        QVERIFY(rb->seekKey(keys[row]));
        ra->edit();
        rb->edit();
        ra->setValue(QStringLiteral("Город"), QStringLiteral("Тверь"));
        const QString bValue = field == QStringLiteral("Город") ? QStringLiteral("Псков") : QStringLiteral("180000");
        rb->setValue(field, bValue);
        if (bSavesLast) {
            ra->update();
            rb->update();
        } else {
            rb->update();
            ra->update();
        }
        QCOMPARE(columnOf(c.a(), Banks, QStringLiteral("Город"), keys[0]).toString(), cityOfFirst);
        if (row == 1 || field != QStringLiteral("Город"))
            QCOMPARE(columnOf(c.a(), Banks, field, keys[row]).toString(), bValue);
        // Each copy reads the other's change on its next look at the row.
        ra->edit();
        QCOMPARE(ra->value(QStringLiteral("Город")).toString(), cityOfFirst);
        ra->cancelUpdate();
        QCOMPARE(rows(c.a(), Banks), banks);
    }

    // Copy B deletes the bank copy A stands on: whatever A does next is refused with 3167, stores
    // nothing, and A goes on after a re-read.
    void deletedByOther_data() {
        addEngineColumn();
        QTest::addColumn<QString>("when");
        for (Engine e : test::engines()) {
            const QString n = test::engineName(e);
            QTest::newRow(qPrintable(n + ": before the edit")) << int(e) << "edit";
            QTest::newRow(qPrintable(n + ": during the edit")) << int(e) << "update";
            QTest::newRow(qPrintable(n + ": then a move to it")) << int(e) << "bookmark";
        }
    }
    void deletedByOther() {
        QFETCH(int, engine);
        QFETCH(QString, when);
        TwoCopies c{Engine(engine)};
        const qint64 gone = c.a().insertRow(Banks, {{QStringLiteral("Наименование"), QStringLiteral("Первый")}});
        const qint64 kept = c.a().insertRow(Banks, {{QStringLiteral("Наименование"), QStringLiteral("Второй")}});
        const int banks = rows(c.a(), Banks);
        auto ra = RecordSet::openTable(Banks, &c.a());
        QVERIFY(ra->seekKey(gone));
        auto deleteInB = [&] {
            auto rb = RecordSet::openTable(Banks, &c.b());
            QVERIFY(rb->seekKey(gone));
            rb->remove();
        };
        if (when == QStringLiteral("edit")) {
            deleteInB();
            QCOMPARE(errorOf([&] { ra->edit(); }), err::RecordDeleted);
        } else if (when == QStringLiteral("update")) {
            ra->edit();
            ra->setValue(QStringLiteral("Город"), QStringLiteral("Тверь"));
            deleteInB();
            QCOMPARE(errorOf([&] { ra->update(); }), err::RecordDeleted);
        } else {
            QVERIFY(ra->seekKey(kept));
            deleteInB();
            ra->invalidateCache();
            QVERIFY(ra->valueAt(banks - 2, 1).isNull()); // a grid shows an empty row, nothing breaks
            QVERIFY(ra->seekKey(gone));
            QCOMPARE(errorOf([&] { ra->value(1); }), err::RecordDeleted);
        }
        QCOMPARE(rows(c.a(), Banks), banks - 1); // nothing came back
        ra->cancelUpdate();
        ra->requery();
        QCOMPARE(ra->totalCount(), banks - 1);
        QVERIFY(ra->seekKey(kept));
        QCOMPARE(errorOf([&] { ra->setBookmark(gone); }), err::RecordDeleted);
    }

    // The references hold between copies: a row that the other copy has just referred to cannot be
    // deleted (3200); a reference to a row the other copy has just deleted is refused (3101).
    void referencesAcrossCopies_data() {
        addEngineColumn();
        QTest::addColumn<bool>("adding");
        for (Engine e : test::engines()) {
            const QString n = test::engineName(e);
            QTest::newRow(qPrintable(n + ": change")) << int(e) << false;
            QTest::newRow(qPrintable(n + ": new row")) << int(e) << true;
        }
    }
    void referencesAcrossCopies() {
        QFETCH(int, engine);
        QFETCH(bool, adding);
        TwoCopies c{Engine(engine)};
        const qint64 mark = c.a().insertRow(Marks, {{QStringLiteral("Имя"), QStringLiteral("Центр 1")}});
        const qint64 doomed = c.a().insertRow(Marks, {{QStringLiteral("Имя"), QStringLiteral("Центр 2")}});
        const qint64 point = c.a().insertRow(Points, {{QStringLiteral("Имя"), QStringLiteral("Пп 1")}});
        const int marks = rows(c.a(), Marks);
        auto marksA = RecordSet::openTable(Marks, &c.a());
        auto pointsB = RecordSet::openTable(Points, &c.b());
        // B refers to `mark`; A, which read the marks before, tries to delete it.
        QVERIFY(pointsB->seekKey(point));
        if (adding) pointsB->addNew();
        else pointsB->edit();
        pointsB->setValue(QStringLiteral("Марка"), mark);
        pointsB->update();
        QVERIFY(marksA->seekKey(mark));
        QCOMPARE(errorOf([&] { marksA->remove(); }), err::DeleteRefused);
        QCOMPARE(rows(c.a(), Marks), marks);
        // A deletes `doomed`; B, which has not looked again, refers to it.
        QVERIFY(marksA->seekKey(doomed));
        marksA->remove();
        if (adding) pointsB->addNew();
        else {
            QVERIFY(pointsB->seekKey(point));
            pointsB->edit();
        }
        pointsB->setValue(QStringLiteral("Марка"), doomed);
        QCOMPARE(errorOf([&] { pointsB->update(); }), err::ReferenceMissing);
        QCOMPARE(columnOf(c.a(), Points, QStringLiteral("Марка"), point).toLongLong(), adding ? 0 : mark);
        QCOMPARE(rows(c.a(), Points), adding ? 2 : 1);
    }

    // A save that changes the point and the name of its mark is one transaction: when the mark row
    // is gone by the time of the save, the point keeps its old name too.
    void saveIsAllOrNothing_data() {
        addEngineColumn();
        for (Engine e : test::engines()) QTest::newRow(qPrintable(test::engineName(e))) << int(e);
    }
    void saveIsAllOrNothing() {
        QFETCH(int, engine);
        TwoCopies c{Engine(engine)};
        const qint64 user = c.a().scalar(QStringLiteral("SELECT min(\"Код\") FROM \"Пользователи\"")).toLongLong();
        const qint64 oldMark = c.a().insertRow(Marks, {{QStringLiteral("Имя"), QStringLiteral("Центр 1")}});
        const qint64 newMark = c.a().insertRow(Marks, {{QStringLiteral("Имя"), QStringLiteral("Центр 2")}});
        const qint64 point = c.a().insertRow(Points, {{QStringLiteral("Имя"), QStringLiteral("Пп 1")},
                                                      {QStringLiteral("Марка"), oldMark},
                                                      {QStringLiteral("Оператор"), user}});
        auto card = RecordSet::open(schema::pointCard(), &c.a());
        QVERIFY(card->seekKey(point));
        card->edit();
        card->setValue(QStringLiteral("Точки геодезические.Имя"), QStringLiteral("Пп 1а"));
        card->setValue(QStringLiteral("Марки.Имя"), QStringLiteral("Центр 1а"));
        c.b().exec(QStringLiteral("UPDATE \"Точки геодезические\" SET \"Марка\" = ? WHERE \"Код\" = ?"), {newMark, point});
        c.b().exec(QStringLiteral("DELETE FROM \"Марки\" WHERE \"Код\" = ?"), {oldMark}, true);
        QCOMPARE(errorOf([&] { card->update(); }), err::RecordDeleted);
        QCOMPARE(columnOf(c.a(), Points, QStringLiteral("Имя"), point).toString(), QStringLiteral("Пп 1"));
        QCOMPARE(columnOf(c.a(), Marks, QStringLiteral("Имя"), newMark).toString(), QStringLiteral("Центр 2"));
        QVERIFY(!c.a().inTransaction());
        // The connection is usable at once.
        card->cancelUpdate();
        card->requery();
        QVERIFY(card->seekKey(point));
        QCOMPARE(card->value(QStringLiteral("Марки.Имя")).toString(), QStringLiteral("Центр 2"));
    }

    // While copy A holds a write transaction on the bank, copy B's write waits for it instead of
    // failing, and lands after it.
    void writeWaits_data() {
        addEngineColumn();
        QTest::addColumn<bool>("throughRecordSet");
        for (Engine e : test::engines()) {
            const QString n = test::engineName(e);
            QTest::newRow(qPrintable(n + ": statement")) << int(e) << false;
            QTest::newRow(qPrintable(n + ": record set save")) << int(e) << true;
        }
    }
    void writeWaits() {
        QFETCH(int, engine);
        QFETCH(bool, throughRecordSet);
        test::TestDb t{Engine(engine)};
        const qint64 bank = t.db().insertRow(Banks, {{QStringLiteral("Наименование"), QStringLiteral("Первый")}});
        t.db().begin();
        t.db().exec(QStringLiteral("UPDATE \"Банки\" SET \"Город\" = 'А'"));
        int result = -1;
        std::thread other([&] {
            try {
                auto db2 = t.openAgain();
                if (throughRecordSet) {
                    auto rs = RecordSet::openTable(Banks, db2.get());
                    if (!rs->seekKey(bank)) throw DbError(err::RecordDeleted, QStringLiteral("no bank"));
                    rs->edit();
                    rs->setValue(QStringLiteral("Город"), QStringLiteral("Б"));
                    rs->update();
                } else {
                    db2->exec(QStringLiteral("UPDATE \"Банки\" SET \"Город\" = 'Б'"));
                }
                result = 0;
            } catch (const DbError &e) {
                result = e.number();
            }
        });
        QThread::msleep(400);
        t.db().commit();
        other.join();
        QCOMPARE(result, 0);
        QCOMPARE(columnOf(t.db(), Banks, QStringLiteral("Город"), bank).toString(), QStringLiteral("Б"));
    }
};

QTEST_GUILESS_MAIN(TestRecordSetShared)
#include "test_recordset_shared.moc"
