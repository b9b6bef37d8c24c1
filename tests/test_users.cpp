// The rows of Пользователи as the users window and the password change reach them.
#include "data/Passwords.h"
#include "data/Users.h"
#include "support/SharedDbs.h"

#include <QtTest>

using namespace nortap;
using data::Engine;

// Runs the user functions of the data layer against real tables, for the most part once per
// database engine. A _data slot fills a table of cases, and the slot of the same name fetches one
// case, inserts its rows, calls the function and compares the answer. The engine is itself a test
// column, which is why its type is declared to the meta-type system. The slots share one set of
// databases, so the tests whose answer depends on other rows empty the table first.
Q_DECLARE_METATYPE(data::Engine)

class UsersTest : public QObject {
    Q_OBJECT

    test::SharedDbs db;

    // The name is the same for each row, so callers tell rows apart by the returned key alone. The
    // other two values are variants so that a case can store null.
    static qint64 addUser(data::Database &d, const QVariant &stored, const QVariant &archived) {
        return d.insertReturningKey(
            QStringLiteral("Пользователи"),
            {QStringLiteral("Имя"), QStringLiteral("Пароль"), QStringLiteral("Архив")},
            {QStringLiteral("user"), stored, archived});
    }
    // A null flag would read as false after toBool(), so a true result proves that a value was
    // written.
    static QVariant archived(data::Database &d, qint64 code) {
        return d.scalar(QStringLiteral("SELECT \"Архив\" FROM \"Пользователи\" WHERE \"Код\" = ?"), {code});
    }

  private slots:
    void passwordPresence_data() {
        QTest::addColumn<Engine>("engine");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("present");
        for (Engine e : test::engines()) {
            const QString n = test::engineName(e);
            QTest::newRow(qPrintable(n + ": none")) << e << QVariant() << false;
            QTest::newRow(qPrintable(n + ": empty")) << e << QVariant(QString()) << false;
            // Presence does not depend on the format: a password kept as clear text counts just as
            // a hash record does.
            QTest::newRow(qPrintable(n + ": old clear text"))
                << e << QVariant(QStringLiteral("Old123")) << true;
            QTest::newRow(qPrintable(n + ": hash record"))
                << e << QVariant(hashPassword(QStringLiteral("x"))) << true;
        }
    }
    void passwordPresence() {
        QFETCH(Engine, engine);
        QFETCH(QVariant, stored);
        QFETCH(bool, present);
        data::Database &d = db(engine);
        const qint64 code = addUser(d, stored, false);
        // UserHasPassword also answers false for a key without a row, so the row is confirmed
        // first; a false below then means that the password is missing.
        QVERIFY(data::UserExists(d, code));
        QCOMPARE(data::UserHasPassword(d, code), present);
    }

    void archive_data() { test::addEngineRows<Engine>(); }
    void archive() {
        QFETCH(Engine, engine);
        data::Database &d = db(engine);
        // The archived row starts with a null flag, which must still become true. The second row
        // shows that the change stays within the given key.
        const qint64 code = addUser(d, QVariant(), QVariant()), other = addUser(d, QVariant(), false);
        QVERIFY(data::ArchiveUser(d, code));
        QCOMPARE(archived(d, code).toBool(), true);
        QCOMPARE(archived(d, other).toBool(), false);
        // No row is expected under this key; the three calls must then answer false.
        QVERIFY(!data::ArchiveUser(d, 987654));
        QVERIFY(!data::UserExists(d, 987654));
        QVERIFY(!data::UserHasPassword(d, 987654));
    }

    // A name is taken when the login would take it for another user's: blanks around it and letter
    // case, Cyrillic included, make no difference; the row's own name is not taken from it.
    void loginNameTaken_data() {
        QTest::addColumn<Engine>("engine");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("ownRow");
        QTest::addColumn<bool>("taken");
        struct Case {
            const char *label, *stored, *typed;
            bool ownRow, taken;
        };
        const Case cases[] = {
            {"the same", "admin", "admin", false, true},
            {"Latin capitals", "admin", "ADMIN", false, true},
            {"Cyrillic capitals", "Иванов", "иВАНОВ", false, true},
            {"blanks around the typed", "Петров", "  петров ", false, true},
            {"blanks around the stored", "Петров ", "ПЕТРОВ", false, true},
            {"the row's own name", "Иванов", "ИВАНОВ", true, false},
            {"a longer name", "Иванов", "Иванова", false, false},
            {"ё is not е", "Семёнов", "Семенов", false, false},
        };
        // The literals are narrow UTF-8 strings, hence fromUtf8 for labels and names alike.
        for (Engine e : test::engines())
            for (const Case &c : cases)
                QTest::newRow(
                    qPrintable(test::engineName(e) + QStringLiteral(": ") + QString::fromUtf8(c.label)))
                    << e << QString::fromUtf8(c.stored) << QString::fromUtf8(c.typed) << c.ownRow << c.taken;
    }
    void loginNameTaken() {
        QFETCH(Engine, engine);
        QFETCH(QString, stored);
        QFETCH(QString, typed);
        QFETCH(bool, ownRow);
        QFETCH(bool, taken);
        data::Database &d = db(engine);
        // A leftover row would spoil the negative cases: an "Иванов" kept from "Cyrillic capitals"
        // has another key, so "the row's own name" would come out as taken.
        d.exec(QStringLiteral("DELETE FROM \"Пользователи\""));
        const qint64 code =
            d.insertReturningKey(QStringLiteral("Пользователи"), {QStringLiteral("Имя")}, {stored});
        // An unrelated name that must never match, so the table also holds a row other than the
        // one under test.
        d.insertReturningKey(QStringLiteral("Пользователи"), {QStringLiteral("Имя")},
                             {QStringLiteral("Другой")});
        // The key names the row to leave out of the comparison, and 0 leaves out none. With
        // "Иванов" stored and "ИВАНОВ" typed, passing code gives false, while 0 would give true.
        QCOMPARE(data::LoginNameTaken(d, typed, ownRow ? code : 0), taken);
    }

    // The login finds a user by his name without the blanks around it; stored, the name has none.
    void namesStoredTrimmed() {
        data::Database &d = db(Engine::SQLite);
        const qint64 code = d.insertReturningKey(QStringLiteral("Пользователи"), {QStringLiteral("Имя")},
                                                 {QStringLiteral("  Петров ")});
        // Reads the row afresh on each call, so the same lambda serves after the insert and after
        // the update.
        auto name = [&] {
            return d.scalar(QStringLiteral("SELECT \"Имя\" FROM \"Пользователи\" WHERE \"Код\" = ?"), {code})
                .toString();
        };
        QCOMPARE(name(), QStringLiteral("Петров"));
        // The update path must trim as the insert does, and only at the ends: the two blanks
        // inside the name survive.
        d.updateRow(QStringLiteral("Пользователи"), code,
                    {{QStringLiteral("Имя"), QStringLiteral(" Петров  Иван ")}});
        QCOMPARE(name(), QStringLiteral("Петров  Иван"));
    }

    // The last row at the administrators' work place is the only one that may not leave it.
    void lastAdministrator_data() {
        QTest::addColumn<Engine>("engine");
        QTest::addColumn<QList<int>>("workPlaces"); // of the rows; the first is asked about
        QTest::addColumn<bool>("last");
        for (Engine e : test::engines()) {
            const QString n = test::engineName(e) + QStringLiteral(": ");
            QTest::newRow(qPrintable(n + "alone at 1")) << e << QList<int>{1, 2, 0} << true;
            QTest::newRow(qPrintable(n + "another at 1")) << e << QList<int>{1, 2, 1} << false;
            // A row at 1 exists, but it is not the one asked about, so being the only one there is
            // not enough for true.
            QTest::newRow(qPrintable(n + "not at 1")) << e << QList<int>{2, 1} << false;
            QTest::newRow(qPrintable(n + "nobody at 1")) << e << QList<int>{2, 0} << false;
        }
    }
    void lastAdministrator() {
        QFETCH(Engine, engine);
        QFETCH(QList<int>, workPlaces);
        QFETCH(bool, last);
        data::Database &d = db(engine);
        // A row left at work place 1 would turn "alone at 1" into false.
        d.exec(QStringLiteral("DELETE FROM \"Пользователи\""));
        QList<qint64> codes;
        // Keys are collected in the order of workPlaces, so codes.first() belongs to
        // workPlaces[0]. For {1, 2, 1} the rows are u0, u1 and u2, and u2 keeps u0 from being the
        // last.
        for (int i = 0; i < workPlaces.size(); ++i)
            codes << d.insertReturningKey(QStringLiteral("Пользователи"),
                                          {QStringLiteral("Имя"), QStringLiteral("Допуск")},
                                          {QStringLiteral("u%1").arg(i), workPlaces[i]});
        QCOMPARE(data::LastAdministrator(d, codes.first()), last);
    }
};

// The guiless main runs the slots under a QCoreApplication, so no display is needed. The moc
// output is included below because the Q_OBJECT class is defined in this source file, not in a
// header.
QTEST_GUILESS_MAIN(UsersTest)
#include "test_users.moc"
