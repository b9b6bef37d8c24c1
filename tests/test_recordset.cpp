// The record set on both engines: moves, finds, changes, the numbered refusals, shared use.

#include "data/RecordSet.h"
#include "data/Schema.h"
#include "support/TestDb.h"

#include <QtTest>
#include <thread>

using namespace nortap;
using namespace nortap::data;

// The record sets are opened by table name or source, without a Database argument, so each test
// sets up its TestDb before it opens one. Rows are prepared and results checked with plain SQL or
// a second record set where the set under test could be showing its own copy.
class TestRecordSet : public QObject {
    Q_OBJECT

    static qint64 insert(Database &db, const QString &table, const QStringList &cols,
                         const QVariantList &vals) {
        return db.insertReturningKey(table, cols, vals);
    }
    // Odd numbers get Москва, even ones ТВЕРЬ: with n = 6, banks 1, 3, 5 and 2, 4, 6. The capitals
    // are deliberate, since the finds ask for "тверь".
    static void addBanks(Database &db, int n) {
        for (int i = 1; i <= n; ++i)
            insert(db, QStringLiteral("Банки"), {QStringLiteral("Наименование"), QStringLiteral("Город")},
                   {QStringLiteral("Банк %1").arg(i),
                    i % 2 ? QStringLiteral("Москва") : QStringLiteral("ТВЕРЬ")});
    }
    // Turns a raised error into its number, so that a refusal can be compared like a value.
    static int expectError(const std::function<void()> &f) { return test::errorOf(f); }

  private slots:
    // Without a type argument the engine column holds an int, hence QFETCH(int, engine) and the
    // Engine(engine) conversion in the tests.
    void engines_data() { test::addEngineRows(); }

    void movesAndCounts_data() { engines_data(); }
    void movesAndCounts() {
        QFETCH(int, engine);
        test::TestDb t{Engine(engine)};
        Database &db = t.db();
        // The counts and positions below are absolute, so rows the table already has must go
        // first.
        db.exec(QStringLiteral("DELETE FROM \"Банки\""));
        auto empty = RecordSet::openTable(QStringLiteral("Банки"));
        // An empty set is at both ends at once, has position -1, and refuses even moveFirst().
        QVERIFY(empty->bof() && empty->eof());
        QCOMPARE(empty->absolutePosition(), -1);
        QCOMPARE(empty->recordCount(), 0);
        QCOMPARE(expectError([&] { empty->moveFirst(); }), err::NoCurrentRecord);

        addBanks(db, 5);
        auto rs = RecordSet::openTable(QStringLiteral("Банки"));
        QCOMPARE(rs->field(0).name, QStringLiteral("Код"));
        // A newly opened set already stands on its first row; no move is needed before reading.
        QCOMPARE(rs->value(1).toString(), QStringLiteral("Банк 1"));
        QCOMPARE(rs->value(QStringLiteral("[Наименование]")).toString(), QStringLiteral("Банк 1"));
        QCOMPARE(rs->recordCount(), 1); // reached so far
        // Going to the end completes recordCount(): it was 1 after opening and is 5 now. Positions
        // count from 0, so the fifth row is at 4.
        rs->moveLast();
        QCOMPARE(rs->recordCount(), 5);
        QCOMPARE(rs->absolutePosition(), 4);
        // Stepping past the last row is allowed once and leads to eof; only a further step from
        // there is an error. The same holds for the place before the first row, where reading a
        // value is refused.
        rs->moveNext();
        QVERIFY(rs->eof());
        QCOMPARE(rs->absolutePosition(), -1);
        QCOMPARE(expectError([&] { rs->moveNext(); }), err::NoCurrentRecord);
        rs->moveFirst();
        rs->movePrevious();
        QVERIFY(rs->bof());
        QCOMPARE(expectError([&] { rs->value(1); }), err::NoCurrentRecord);
        // The set still stands before the first row here, yet the error is about the name: the
        // field is looked up before the current row is checked.
        QCOMPARE(expectError([&] { rs->value(QStringLiteral("Нет такого")); }), err::ItemNotFound);
    }

    void findsAndDerived_data() { engines_data(); }
    void findsAndDerived() {
        QFETCH(int, engine);
        test::TestDb t{Engine(engine)};
        addBanks(t.db(), 6);
        auto rs = RecordSet::openTable(QStringLiteral("Банки"));
        // Starting from the last row shows that findFirst() searches from the beginning and not
        // from the current row.
        rs->moveLast();
        const qint64 before = rs->bookmark();
        rs->findFirst(QStringLiteral("Город = ?"), {QStringLiteral("тверь")}); // Cyrillic, any case
        QVERIFY(!rs->noMatch());
        QCOMPARE(rs->value(QStringLiteral("Наименование")).toString(), QStringLiteral("Банк 2"));
        // The search goes on after the current row: from bank 2 the next match is bank 4.
        rs->findNext(QStringLiteral("Город = ?"), {QStringLiteral("тверь")});
        QCOMPARE(rs->value(QStringLiteral("Наименование")).toString(), QStringLiteral("Банк 4"));
        const qint64 at = rs->bookmark();
        rs->findFirst(QStringLiteral("Город = 'Нигде'"));
        QVERIFY(rs->noMatch());
        QCOMPARE(rs->bookmark(), at); // a failed find leaves the row
        // The bookmark is the row's Код, so a key pasted into the criterion leads back to the same
        // row.
        rs->findFirst(QStringLiteral("Код= %1").arg(before));
        QCOMPARE(rs->bookmark(), before);
        // The asterisk stands for any run of characters, and case is ignored: "*НК 3*" finds "Банк
        // 3".
        rs->findFirst(QStringLiteral("[Наименование] LIKE ?"), {QStringLiteral("*НК 3*")});
        QCOMPARE(rs->value(QStringLiteral("Наименование")).toString(), QStringLiteral("Банк 3"));

        // A name unknown in a criterion or a sort order gives UnknownName, while value() answers
        // an unknown field with ItemNotFound.
        QCOMPARE(expectError([&] { rs->findFirst(QStringLiteral("Нет = 1")); }), err::UnknownName);
        QCOMPARE(expectError([&] { rs->sorted(QStringLiteral("Нет")); }), err::UnknownName);

        auto f = rs->filtered(QStringLiteral("Город = 'Москва'"));
        f->moveLast();
        QCOMPARE(f->recordCount(), 3);
        // Sorting the filtered set gives a new one that stands on its first row in the new order:
        // of banks 1, 3 and 5 descending, that is bank 5.
        auto s = f->sorted(QStringLiteral("Наименование DESC"));
        QCOMPARE(s->value(QStringLiteral("Наименование")).toString(), QStringLiteral("Банк 5"));
        s->moveLast();
        QCOMPARE(s->recordCount(), 3); // the filter is kept
        // An injection attempt is only a value.
        auto none = rs->filtered(QStringLiteral("Город = ?"), {QStringLiteral("x' OR '1'='1")});
        QCOMPARE(none->totalCount(), 0);
    }

    // Rows without a value come first going up and last going down, on either engine.
    void emptiesInOrder_data() { engines_data(); }
    void emptiesInOrder() {
        QFETCH(int, engine);
        test::TestDb t{Engine(engine)};
        // The row without a city goes in between the other two, so the order of insertion matches
        // neither expected result.
        for (const QVariant &city :
             {QVariant(QStringLiteral("Тверь")), QVariant(), QVariant(QStringLiteral("Астрахань"))})
            insert(t.db(), QStringLiteral("Банки"), {QStringLiteral("Наименование"), QStringLiteral("Город")},
                   {QStringLiteral("Банк"), city});
        // Narrows the set to the three rows just added, whatever other banks the table holds.
        auto rs =
            RecordSet::openTable(QStringLiteral("Банки"))->filtered(QStringLiteral("Наименование = 'Банк'"));
        for (const auto &[order, expected] :
             {std::pair{QStringLiteral("Город"), QStringList{"", "Астрахань", "Тверь"}},
              std::pair{QStringLiteral("Город DESC"), QStringList{"Тверь", "Астрахань", ""}}}) {
            auto s = rs->sorted(order);
            QStringList got;
            // A missing city reads as an empty string through toString(), which is what the "" in
            // the expected lists stands for.
            for (s->moveFirst(); !s->eof(); s->moveNext())
                got << s->value(QStringLiteral("Город")).toString();
            QCOMPARE(got, expected);
        }
    }

    void changes_data() { engines_data(); }
    void changes() {
        QFETCH(int, engine);
        test::TestDb t{Engine(engine)};
        auto rs = RecordSet::openTable(QStringLiteral("Банки"));
        // Without the move to the end n would count only the rows reached so far, and the check
        // for n + 1 would mean nothing.
        rs->moveLast();
        const int n = rs->recordCount();
        rs->addNew();
        rs->setValue(QStringLiteral("Наименование"), QStringLiteral("Новый банк"));
        rs->setValue(QStringLiteral("БИК"), QStringLiteral("044525225"));
        rs->update();
        QVERIFY(rs->lastModified() > 0);
        QCOMPARE(rs->recordCount(), n + 1);
        // lastModified() gives the key of the row just written, after addNew() as well as after
        // edit(), and serves as a bookmark.
        rs->setBookmark(rs->lastModified());
        QCOMPARE(rs->value(QStringLiteral("БИК")).toString(), QStringLiteral("044525225"));

        rs->edit();
        // Nine characters fitted into БИК, ten do not. The refusal comes from setValue(), not from
        // update(), and leaves the edit open: the city set next is saved and the old БИК stays.
        QCOMPARE(expectError([&] { rs->setValue(QStringLiteral("БИК"), QStringLiteral("0123456789")); }),
                 err::FieldTooSmall);
        rs->setValue(QStringLiteral("Город"), QStringLiteral("Тула"));
        rs->update();
        // A second set reads the row from the database, so the check does not rest on values that
        // rs keeps itself.
        auto again = RecordSet::openTable(QStringLiteral("Банки"));
        again->findFirst(QStringLiteral("Код = ?"), {rs->lastModified()});
        QCOMPARE(again->value(QStringLiteral("Город")).toString(), QStringLiteral("Тула"));
        QCOMPARE(again->value(QStringLiteral("БИК")).toString(), QStringLiteral("044525225"));

        // Numbers and dates refuse what they cannot hold; nothing stored changes.
        auto pts = RecordSet::openTable(QStringLiteral("Точки геодезические"));
        pts->addNew();
        // Text that is no number and a day that does not exist are refused as they are entered.
        // The new row stays open, and the valid entries below go into it.
        QCOMPARE(expectError([&] { pts->setValue(QStringLiteral("X"), QStringLiteral("двенадцать")); }),
                 err::TypeMismatch);
        QCOMPARE(
            expectError([&] { pts->setValue(QStringLiteral("Установлен"), QStringLiteral("31.02.1999")); }),
            err::TypeMismatch);
        // Text is read with a decimal comma and with the day first: "12,5" becomes 12.5 and
        // "05.03.1999" the fifth of March.
        pts->setValue(QStringLiteral("X"), QStringLiteral("12,5"));
        pts->setValue(QStringLiteral("Установлен"), QStringLiteral("05.03.1999"));
        pts->setValue(QStringLiteral("Имя"), QStringLiteral("Пп 1"));
        pts->setValue(QStringLiteral("Выбрано"), true);
        pts->update();
        pts->requery();
        pts->setBookmark(pts->lastModified());
        QCOMPARE(pts->value(QStringLiteral("X")).toDouble(), 12.5);
        QCOMPARE(pts->value(QStringLiteral("Установлен")).toDate(), QDate(1999, 3, 5));
        QCOMPARE(pts->value(QStringLiteral("Выбрано")).toBool(), true);

        // A reference that names no row: 3101, and the row keeps its old value.
        pts->edit();
        pts->setValue(QStringLiteral("Марка"), 999999);
        // setValue() took 999999 without complaint; whether the row exists is settled only when
        // update() writes.
        QCOMPARE(expectError([&] { pts->update(); }), err::ReferenceMissing);
        QCOMPARE(pts->editMode(), RecordSet::EditMode::Edit); // the entries are still there
        pts->cancelUpdate();
        QVERIFY(pts->value(QStringLiteral("Марка")).toLongLong() != 999999);
    }

    void deletions_data() { engines_data(); }
    void deletions() {
        QFETCH(int, engine);
        test::TestDb t{Engine(engine)};
        Database &db = t.db();
        const qint64 mark =
            insert(db, QStringLiteral("Марки"), {QStringLiteral("Имя")}, {QStringLiteral("Центр 1")});
        insert(db, QStringLiteral("Точки геодезические"), {QStringLiteral("Имя"), QStringLiteral("Марка")},
               {QStringLiteral("Пп 7"), mark});
        auto marks = RecordSet::openTable(QStringLiteral("Марки"));
        QVERIFY(marks->seekKey(mark));
        // The point inserted above refers to this mark, so the mark cannot be deleted. The requery
        // below shows that it is still in the table and not merely in the set.
        QCOMPARE(expectError([&] { marks->remove(); }), err::DeleteRefused);
        QVERIFY(marks->hasCurrent()); // still there
        marks->requery();
        QVERIFY(marks->seekKey(mark));

        addBanks(db, 3);
        auto banks = RecordSet::openTable(QStringLiteral("Банки"));
        banks->moveLast();
        const int n = banks->recordCount();
        banks->movePrevious(); // the second last
        // Visits the last row for its key and steps back, so the set again stands on the second
        // last row when remove() is called.
        const qint64 last = [&] {
            banks->moveLast();
            qint64 k = banks->bookmark();
            banks->movePrevious();
            return k;
        }();
        banks->remove();
        // After a deletion there is no current row, but the place is kept: moveNext() goes to the
        // row that followed the deleted one, or to eof if there was none.
        QVERIFY(!banks->hasCurrent());
        banks->moveNext();
        QCOMPARE(banks->bookmark(), last); // the successor takes the place
        banks->remove();
        banks->moveNext();
        QVERIFY(banks->eof());
        banks->moveLast();
        QCOMPARE(banks->recordCount(), n - 2);

        // Deleted meanwhile by another copy: 3167.
        auto other = t.openAgain();
        const qint64 k = banks->bookmark();
        other->exec(QStringLiteral("DELETE FROM \"Банки\" WHERE \"Код\" = ?"), {k}, true);
        // The set still lists the row, so edit() has to look into the database to notice the
        // deletion; the refusal comes before anything can be entered.
        QCOMPARE(expectError([&] { banks->edit(); }), err::RecordDeleted);
    }

    void joinedSource_data() { engines_data(); }
    void joinedSource() {
        QFETCH(int, engine);
        test::TestDb t{Engine(engine)};
        Database &db = t.db();
        const qint64 user =
            db.scalar(QStringLiteral("SELECT min(\"Код\") FROM \"Пользователи\"")).toLongLong();
        const qint64 mark =
            insert(db, QStringLiteral("Марки"), {QStringLiteral("Имя")}, {QStringLiteral("Центр 2")});
        const qint64 p1 = insert(db, QStringLiteral("Точки геодезические"),
                                 {QStringLiteral("Имя"), QStringLiteral("Марка"), QStringLiteral("Оператор")},
                                 {QStringLiteral("Пп 1"), mark, user});
        // This point has no mark. It must still appear in the card, with the mark's columns empty.
        insert(db, QStringLiteral("Точки геодезические"), {QStringLiteral("Имя"), QStringLiteral("Оператор")},
               {QStringLiteral("Пп 2"), user});
        auto card = RecordSet::open(schema::pointCard());
        // Имя exists in both tables and is addressed with the table's name in front; a name that
        // occurs once needs none.
        QVERIFY(card->hasField(QStringLiteral("Марки.Имя")));
        QVERIFY(card->hasField(QStringLiteral("Точки геодезические.Имя")));
        QVERIFY(card->hasField(QStringLiteral("Краткое наименование")));
        QVERIFY(card->seekKey(p1));
        QCOMPARE(card->value(QStringLiteral("Марки.Имя")).toString(), QStringLiteral("Центр 2"));
        card->moveLast();
        QVERIFY(card->value(QStringLiteral("Марки.Имя")).isNull()); // no mark: still listed
        // A change of a joined column goes to the row that owns it.
        QVERIFY(card->seekKey(p1));
        card->edit();
        card->setValue(QStringLiteral("Марки.Имя"), QStringLiteral("Центр 2а"));
        card->setValue(QStringLiteral("Точки геодезические.Имя"), QStringLiteral("Пп 1а"));
        // One update() writes to two tables here, the mark's name into Марки and the point's into
        // Точки геодезические; the queries below check the two rows separately.
        card->update();
        QCOMPARE(
            db.scalar(QStringLiteral("SELECT \"Имя\" FROM \"Марки\" WHERE \"Код\" = ?"), {mark}).toString(),
            QStringLiteral("Центр 2а"));
        QCOMPARE(
            db.scalar(QStringLiteral("SELECT \"Имя\" FROM \"Точки геодезические\" WHERE \"Код\" = ?"), {p1})
                .toString(),
            QStringLiteral("Пп 1а"));
    }

    // The users source filters on Архив without showing it; a user's criterion cannot reach hidden columns.
    void hiddenColumns() {
        test::TestDb t{Engine::SQLite};
        t.db().exec(
            QStringLiteral("INSERT INTO \"Пользователи\" (\"Имя\", \"Архив\") VALUES ('ушедший', 1)"));
        auto active = RecordSet::open(schema::users(false));
        auto all = RecordSet::open(schema::users(true));
        QVERIFY(!active->hasField(QStringLiteral("Архив")));
        QVERIFY(!active->hasField(QStringLiteral("Пароль")));
        // The archived user added above is the whole difference between the two sources.
        QCOMPARE(all->totalCount(), active->totalCount() + 1);
        // A hidden column is refused just like one that does not exist, with or without the
        // table's name in front, so a criterion cannot be used to test what is stored in Пароль.
        QCOMPARE(expectError([&] { all->filtered(QStringLiteral("Пароль LIKE '*'")); }), err::UnknownName);
        QCOMPARE(expectError([&] { all->findFirst(QStringLiteral("Пользователи.Пароль = ''")); }),
                 err::UnknownName);
    }

    // A write waits for the other copy's transaction instead of failing.
    void sharedWriteWaits() {
        test::TestDb t(Engine::SQLite);
        addBanks(t.db(), 1);
        t.db().begin();
        // The write inside the open transaction takes the lock that the other thread's UPDATE has
        // to wait for.
        t.db().exec(QStringLiteral("UPDATE \"Банки\" SET \"Город\" = 'А'"));
        // -1 means that the thread got neither to success nor to a DbError. The variable needs no
        // lock, since it is read only after join().
        int result = -1;
        std::thread other([&] {
            try {
                auto db2 = t.openAgain();
                db2->exec(QStringLiteral("UPDATE \"Банки\" SET \"Город\" = 'Б'"));
                result = 0;
            } catch (const DbError &e) {
                result = e.number();
            }
        });
        // Gives the other thread time to reach its UPDATE while the transaction is still open.
        QThread::msleep(400);
        t.db().commit();
        other.join();
        QCOMPARE(result, 0);
        // 'Б' shows that the waiting write was carried out after the commit and not lost under
        // 'А'.
        QCOMPARE(t.db().scalar(QStringLiteral("SELECT \"Город\" FROM \"Банки\" LIMIT 1")).toString(),
                 QStringLiteral("Б"));
    }

    void badDatabases() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("broken.mdb"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The file exists and can be read but holds no database, which is a different error from
        // the missing file below.
        f.write(QByteArray(4096, 'x'));
        f.close();
        try {
            Database::open(ConnectionInfo::parse(path));
            QFAIL("a broken file opened");
        } catch (const DbError &e) {
            QCOMPARE(e.number(), err::CannotOpen);
            QVERIFY(e.text().contains(QStringLiteral("broken.mdb")));
        }
        QCOMPARE(expectError([&] {
                     Database::open(ConnectionInfo::parse(dir.filePath(QStringLiteral("none.mdb"))));
                 }),
                 err::FileNotFound);
        // A host that is a directory path makes the PostgreSQL client look for a local socket
        // there. The temporary directory has none, so the connection fails without any network.
        QCOMPARE(expectError([&] {
                     Database::open(
                         ConnectionInfo::parse(QStringLiteral("postgresql://u@/nonexistent?host=") +
                                               dir.path() + QStringLiteral("&port=1")));
                 }),
                 err::ConnectionFailed);
        // parse() itself refuses an address that contains a password, before any connection is
        // tried.
        QCOMPARE(expectError([&] { ConnectionInfo::parse(QStringLiteral("postgresql://u:secret@h/db")); }),
                 err::CannotOpen);
    }
};

QTEST_GUILESS_MAIN(TestRecordSet)
#include "test_recordset.moc"
