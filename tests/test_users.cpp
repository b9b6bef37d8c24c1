// The rows of Пользователи as the users window and the password change reach them.
#include "data/Passwords.h"
#include "data/Users.h"
#include "support/SharedDbs.h"

#include <QtTest>

using namespace nortap;
using data::Engine;

// Lets Engine travel in a QVariant, as the data columns and QFETCH require. The macro has to stand
// outside any namespace.
Q_DECLARE_METATYPE(data::Engine)

class UsersTest : public QObject {
    Q_OBJECT

    test::SharedDbs db;

    // Writes the password column as given, without hashing, so that null, empty and clear text can
    // be stored. Every row has the same name; only the returned key tells them apart.
    static qint64 addUser(data::Database &d, const QVariant &stored, const QVariant &archived) {
        return d.insertReturningKey(
            QStringLiteral("Пользователи"),
            {QStringLiteral("Имя"), QStringLiteral("Пароль"), QStringLiteral("Архив")},
            {QStringLiteral("user"), stored, archived});
    }
    static QVariant archived(data::Database &d, qint64 code) {
        return d.scalar(QStringLiteral("SELECT \"Архив\" FROM \"Пользователи\" WHERE \"Код\" = ?"), {code});
    }

  private slots:
    // Null and empty both count as no password, while old clear text counts as one just like a
    // hash record. The engine name in front keeps the row names distinct.
    void passwordPresence_data() {
        QTest::addColumn<Engine>("engine");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("present");
        for (Engine e : test::engines()) {
            const QString n = test::engineName(e);
            QTest::newRow(qPrintable(n + ": none")) << e << QVariant() << false;
            QTest::newRow(qPrintable(n + ": empty")) << e << QVariant(QString()) << false;
            QTest::newRow(qPrintable(n + ": old clear text"))
                << e << QVariant(QStringLiteral("Old123")) << true;
            QTest::newRow(qPrintable(n + ": hash record"))
                << e << QVariant(hashPassword(QStringLiteral("x"))) << true;
        }
    }
    // The user exists in all four cases, whatever his password.
    void passwordPresence() {
        QFETCH(Engine, engine);
        QFETCH(QVariant, stored);
        QFETCH(bool, present);
        data::Database &d = db(engine);
        const qint64 code = addUser(d, stored, false);
        QVERIFY(data::UserExists(d, code));
        QCOMPARE(data::UserHasPassword(d, code), present);
    }

    void archive_data() {
        QTest::addColumn<Engine>("engine");
        for (Engine e : test::engines())
            QTest::newRow(qPrintable(test::engineName(e))) << e;
    }
    void archive() {
        QFETCH(Engine, engine);
        data::Database &d = db(engine);
        // One row starts with Архив null and the other with false: archiving must turn the null
        // into true and leave the other row alone.
        const qint64 code = addUser(d, QVariant(), QVariant()), other = addUser(d, QVariant(), false);
        QVERIFY(data::ArchiveUser(d, code));
        QCOMPARE(archived(d, code).toBool(), true);
        QCOMPARE(archived(d, other).toBool(), false);
        // For a key that no row has, all three functions answer false.
        QVERIFY(!data::ArchiveUser(d, 987654));
        QVERIFY(!data::UserExists(d, 987654));
        QVERIFY(!data::UserHasPassword(d, 987654));
    }
};

// No widgets are used here, so a core application without a GUI is enough.
QTEST_GUILESS_MAIN(UsersTest)
#include "test_users.moc"
