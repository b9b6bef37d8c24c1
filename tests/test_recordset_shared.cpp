// Two running copies on one database, on both engines: their saves meet (a save of what the other
// has changed since it was read is refused), one deletes what the other stands on, the references
// between rows hold, a save is all or nothing, a write waits.

#include "data/RecordSet.h"
#include "data/Schema.h"
#include "support/TestDb.h"

#include <QtTest>
#include <thread>

using namespace nortap;
using namespace nortap::data;

namespace {

using test::errorOf;

const QString Banks = QStringLiteral("Банки");
const QString Points = QStringLiteral("Точки геодезические");
const QString Marks = QStringLiteral("Марки");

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

    // Copy A changes Город of the first bank; copy B changes `field` of bank `row`, having started its
    // edit before A's save or after it (it read the banks before, either way). Where both write the
    // same field of the same row, the later save is refused with 3197 and stores nothing; the refused
    // copy then sees what is stored, and its edit redone on that lands. Nothing else is lost.
    void bothSave_data() {
        addEngineColumn();
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("bSavesLast");
        QTest::addColumn<bool>("bEditsAfterASaves");
        QTest::addColumn<QString>("refused"); // the copy whose save is refused, if any
        QTest::addColumn<QString>("cityOfFirst");
        for (Engine e : test::engines()) {
            const QString n = test::engineName(e);
            QTest::newRow(qPrintable(n + ": different rows")) << int(e) << 1 << "Город" << true << false << ""
                                                              << "Тверь";
            QTest::newRow(qPrintable(n + ": same row, other field"))
                << int(e) << 0 << "Индекс" << true << false << ""
                << "Тверь";
            QTest::newRow(qPrintable(n + ": same row, other field, B edits late"))
                << int(e) << 0 << "Индекс" << true << true << ""
                << "Тверь";
            QTest::newRow(qPrintable(n + ": same field, B later"))
                << int(e) << 0 << "Город" << true << false << "B"
                << "Тверь";
            QTest::newRow(qPrintable(n + ": same field, B edits late"))
                << int(e) << 0 << "Город" << true << true << "B"
                << "Тверь";
            QTest::newRow(qPrintable(n + ": same field, A later"))
                << int(e) << 0 << "Город" << false << false << "A"
                << "Псков";
        }
    }
    void bothSave() {
        QFETCH(int, engine);
        QFETCH(int, row);
        QFETCH(QString, field);
        QFETCH(bool, bSavesLast);
        QFETCH(bool, bEditsAfterASaves);
        QFETCH(QString, refused);
        QFETCH(QString, cityOfFirst);
        TwoCopies c{Engine(engine)};
        const qint64 keys[2] = {
            c.a().insertRow(Banks, {{QStringLiteral("Наименование"), QStringLiteral("Первый")}}),
            c.a().insertRow(Banks, {{QStringLiteral("Наименование"), QStringLiteral("Второй")}})};
        const int banks = rows(c.a(), Banks);
        auto ra = RecordSet::openTable(Banks, &c.a());
        auto rb = RecordSet::openTable(Banks, &c.b());
        QVERIFY(ra->seekKey(keys[0]));
        QVERIFY(rb->seekKey(keys[row]));
        QVERIFY(rb->value(QStringLiteral("Город")).isNull()); // B has read its row
        ra->edit();
        if (!bEditsAfterASaves) rb->edit();
        ra->setValue(QStringLiteral("Город"), QStringLiteral("Тверь"));
        const QString bValue =
            field == QStringLiteral("Город") ? QStringLiteral("Псков") : QStringLiteral("180000");
        auto saveB = [&] {
            if (bEditsAfterASaves) rb->edit();
            rb->setValue(field, bValue);
            rb->update();
        };
        int errorA = 0, errorB = 0;
        if (bSavesLast) {
            errorA = errorOf([&] { ra->update(); });
            errorB = errorOf(saveB);
        } else {
            errorB = errorOf(saveB);
            errorA = errorOf([&] { ra->update(); });
        }
        QCOMPARE(errorA, refused == QStringLiteral("A") ? err::RecordChanged : 0);
        QCOMPARE(errorB, refused == QStringLiteral("B") ? err::RecordChanged : 0);
        QVERIFY(!c.a().inTransaction());
        QVERIFY(!c.b().inTransaction());
        QCOMPARE(columnOf(c.a(), Banks, QStringLiteral("Город"), keys[0]).toString(), cityOfFirst);
        if (refused.isEmpty()) QCOMPARE(columnOf(c.a(), Banks, field, keys[row]).toString(), bValue);
        // Each copy reads the other's change on its next look at the row.
        ra->edit();
        QCOMPARE(ra->value(QStringLiteral("Город")).toString(), cityOfFirst);
        ra->cancelUpdate();
        if (!refused.isEmpty()) {
            RecordSet &loser = refused == QStringLiteral("A") ? *ra : *rb;
            loser.cancelUpdate();
            loser.edit();
            QCOMPARE(loser.value(QStringLiteral("Город")).toString(), cityOfFirst);
            loser.setValue(QStringLiteral("Город"), QStringLiteral("Новгород"));
            loser.update();
            QCOMPARE(columnOf(c.a(), Banks, QStringLiteral("Город"), keys[0]).toString(),
                     QStringLiteral("Новгород"));
        }
        QCOMPARE(rows(c.a(), Banks), banks);
    }

    // One copy alone, on values that an engine might hand back in another form than they were
    // written (a double, a single, currency, dates with and without a time, an empty text beside a
    // null one), stored by the set itself or by another route: saving the row again and again, the
    // values written back as they were read, as a window does, is never refused.
    void aloneNeverRefused_data() {
        addEngineColumn();
        QTest::addColumn<QString>("column");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("bySet"); // else by a plain statement
        const QDate leap(2024, 2, 29);
        const struct {
            const char *name, *column;
            QVariant value;
        } cases[] = {
            {"a tenth", "Число", 0.1},
            {"a large coordinate", "Число", 7412345.678},
            {"a sum that does not round", "Число", 0.1 + 0.2},
            {"a single tenth", "Доля", 0.1},
            {"a single that rounds", "Доля", 7412345.678},
            {"currency", "Сумма", 12.3456},
            {"currency rounded to four places", "Сумма", 12.34567},
            {"currency, large", "Сумма", 1234567890.1234},
            {"a date", "Дата", leap},
            {"a date with a time", "Дата", QDateTime(leap, QTime(13, 45, 7))},
            {"an empty text", "Текст", QString(QLatin1String(""))},
            {"a null text", "Текст", QVariant()},
            {"a yes", "Флаг", true},
        };
        for (Engine e : test::engines())
            for (const auto &k : cases)
                for (bool bySet : {true, false})
                    QTest::newRow(qPrintable(
                        test::engineName(e) + QStringLiteral(": ") + QString::fromUtf8(k.name) +
                        (bySet ? QStringLiteral(", by the set") : QStringLiteral(", by a statement"))))
                        << int(e) << QString::fromUtf8(k.column) << k.value << bySet;
        // Texts the set would not write itself, but another program might have.
        for (Engine e : test::engines())
            if (e == Engine::SQLite)
                for (const char *t :
                     {"2024-02-29 00:00:00", "2024-02-29T13:45:07", "2024-02-29 13:45:07.250"})
                    QTest::newRow(qPrintable(test::engineName(e) + QStringLiteral(": date text ") +
                                             QString::fromUtf8(t)))
                        << int(e) << QStringLiteral("Дата") << QVariant(QString::fromUtf8(t)) << false;
    }
    void aloneNeverRefused() {
        QFETCH(int, engine);
        QFETCH(QString, column);
        QFETCH(QVariant, value);
        QFETCH(bool, bySet);
        test::TestDb t{Engine(engine)};
        Database &db = t.db();
        const bool pg = db.engine() == Engine::PostgreSQL;
        db.execDirect(
            QStringLiteral("CREATE TABLE \"Проба\" (\"Код\" ") +
            (pg ? QStringLiteral("INTEGER GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY")
                : QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT")) +
            QStringLiteral(", \"Число\" DOUBLE PRECISION, \"Доля\" REAL, \"Сумма\" NUMERIC(19,4), "
                           "\"Дата\" %1, \"Текст\" VARCHAR(20), \"Флаг\" BOOLEAN, \"Метка\" INTEGER)")
                .arg(pg ? QStringLiteral("TIMESTAMP(0)") : QStringLiteral("TIMESTAMP")));
        db.forgetCatalog();
        const QString table = QStringLiteral("Проба");
        const qint64 key = db.insertRow(table, {{QStringLiteral("Метка"), 0}});
        auto rs = RecordSet::openTable(table, &db);
        QVERIFY(rs->seekKey(key));
        if (bySet) {
            rs->edit();
            rs->setValue(column, value);
            rs->update();
        } else {
            db.exec(QStringLiteral("UPDATE \"Проба\" SET %1 = ? WHERE \"Код\" = ?").arg(db.quote(column)),
                    {value, key});
            rs->invalidateCache();
        }
        const QVariant stored = columnOf(db, table, column, key);
        for (int round = 1; round <= 2; ++round) {
            rs->edit();
            rs->setValue(column, rs->value(column));
            rs->setValue(QStringLiteral("Метка"), round);
            QCOMPARE(errorOf([&] { rs->update(); }), 0);
            QCOMPARE(columnOf(db, table, QStringLiteral("Метка"), key).toInt(), round);
        }
        QCOMPARE(columnOf(db, table, column, key).isNull(), stored.isNull());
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
        const qint64 gone =
            c.a().insertRow(Banks, {{QStringLiteral("Наименование"), QStringLiteral("Первый")}});
        const qint64 kept =
            c.a().insertRow(Banks, {{QStringLiteral("Наименование"), QStringLiteral("Второй")}});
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
        test::addEngineRows("adding", {{"change", false}, {"new row", true}});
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
        if (adding)
            pointsB->addNew();
        else
            pointsB->edit();
        pointsB->setValue(QStringLiteral("Марка"), mark);
        pointsB->update();
        QVERIFY(marksA->seekKey(mark));
        QCOMPARE(errorOf([&] { marksA->remove(); }), err::DeleteRefused);
        QCOMPARE(rows(c.a(), Marks), marks);
        // A deletes `doomed`; B, which has not looked again, refers to it.
        QVERIFY(marksA->seekKey(doomed));
        marksA->remove();
        if (adding)
            pointsB->addNew();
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
    void saveIsAllOrNothing_data() { test::addEngineRows(); }
    void saveIsAllOrNothing() {
        QFETCH(int, engine);
        TwoCopies c{Engine(engine)};
        const qint64 user =
            c.a().scalar(QStringLiteral("SELECT min(\"Код\") FROM \"Пользователи\"")).toLongLong();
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
        c.b().exec(QStringLiteral("UPDATE \"Точки геодезические\" SET \"Марка\" = ? WHERE \"Код\" = ?"),
                   {newMark, point});
        c.b().exec(QStringLiteral("DELETE FROM \"Марки\" WHERE \"Код\" = ?"), {oldMark}, true);
        QCOMPARE(errorOf([&] { card->update(); }), err::RecordDeleted);
        QCOMPARE(columnOf(c.a(), Points, QStringLiteral("Имя"), point).toString(), QStringLiteral("Пп 1"));
        QCOMPARE(columnOf(c.a(), Marks, QStringLiteral("Имя"), newMark).toString(),
                 QStringLiteral("Центр 2"));
        QVERIFY(!c.a().inTransaction());
        // The connection is usable at once.
        card->cancelUpdate();
        card->requery();
        QVERIFY(card->seekKey(point));
        QCOMPARE(card->value(QStringLiteral("Марки.Имя")).toString(), QStringLiteral("Центр 2"));
    }

    // Copy A saves a point's name and its mark's name through the card; copy B has changed a column of
    // that mark since A read it. Where that is the column A writes, the whole save is refused with
    // 3197 and the point keeps its old name too; another column of the mark lets both land.
    void joinedChangedByOther_data() {
        addEngineColumn();
        QTest::addColumn<QString>("otherColumn");
        QTest::addColumn<int>("error");
        for (Engine e : test::engines()) {
            const QString n = test::engineName(e);
            QTest::newRow(qPrintable(n + ": the mark's name")) << int(e) << "Имя" << err::RecordChanged;
            QTest::newRow(qPrintable(n + ": the mark's type")) << int(e) << "Тип" << 0;
        }
    }
    void joinedChangedByOther() {
        QFETCH(int, engine);
        QFETCH(QString, otherColumn);
        QFETCH(int, error);
        TwoCopies c{Engine(engine)};
        const qint64 user =
            c.a().scalar(QStringLiteral("SELECT min(\"Код\") FROM \"Пользователи\"")).toLongLong();
        const qint64 mark = c.a().insertRow(Marks, {{QStringLiteral("Имя"), QStringLiteral("Центр 1")}});
        const qint64 point = c.a().insertRow(Points, {{QStringLiteral("Имя"), QStringLiteral("Пп 1")},
                                                      {QStringLiteral("Марка"), mark},
                                                      {QStringLiteral("Оператор"), user}});
        auto card = RecordSet::open(schema::pointCard(), &c.a());
        QVERIFY(card->seekKey(point));
        QCOMPARE(card->value(QStringLiteral("Марки.Имя")).toString(), QStringLiteral("Центр 1"));
        c.b().exec(QStringLiteral("UPDATE \"Марки\" SET %1 = 'Центр 2' WHERE \"Код\" = ?")
                       .arg(c.b().quote(otherColumn)),
                   {mark});
        card->edit();
        card->setValue(QStringLiteral("Точки геодезические.Имя"), QStringLiteral("Пп 1а"));
        card->setValue(QStringLiteral("Марки.Имя"), QStringLiteral("Центр 1а"));
        QCOMPARE(errorOf([&] { card->update(); }), error);
        QVERIFY(!c.a().inTransaction());
        const bool refused = error != 0;
        QCOMPARE(columnOf(c.a(), Points, QStringLiteral("Имя"), point).toString(),
                 refused ? QStringLiteral("Пп 1") : QStringLiteral("Пп 1а"));
        QCOMPARE(columnOf(c.a(), Marks, QStringLiteral("Имя"), mark).toString(),
                 refused ? QStringLiteral("Центр 2") : QStringLiteral("Центр 1а"));
        if (!refused)
            QCOMPARE(columnOf(c.a(), Marks, otherColumn, mark).toString(), QStringLiteral("Центр 2"));
    }

    // While copy A holds a write transaction on the bank, copy B's write waits for it instead of
    // failing, and lands after it. (The record set writes another field than A: having read the bank
    // before A's commit, a save of A's field would rightly be refused.)
    void writeWaits_data() {
        test::addEngineRows("throughRecordSet", {{"statement", false}, {"record set save", true}});
    }
    void writeWaits() {
        QFETCH(int, engine);
        QFETCH(bool, throughRecordSet);
        test::TestDb t{Engine(engine)};
        const qint64 bank =
            t.db().insertRow(Banks, {{QStringLiteral("Наименование"), QStringLiteral("Первый")}});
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
                    rs->setValue(QStringLiteral("Индекс"), QStringLiteral("180000"));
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
        QCOMPARE(columnOf(t.db(), Banks, QStringLiteral("Город"), bank).toString(),
                 throughRecordSet ? QStringLiteral("А") : QStringLiteral("Б"));
        if (throughRecordSet)
            QCOMPARE(columnOf(t.db(), Banks, QStringLiteral("Индекс"), bank).toString(),
                     QStringLiteral("180000"));
    }
};

QTEST_GUILESS_MAIN(TestRecordSetShared)
#include "test_recordset_shared.moc"
