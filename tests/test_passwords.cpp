/*
 * Runs the password functions against the engines that test::engines() lists. Which texts count as
 * hash records is checked without a database; the other tests insert a user row, pass its key to
 * VerifyPassword or SetPassword, and read the Пароль column back with plain SQL, so what was
 * stored is judged apart from what the functions answer. An accepted clear text must leave a hash
 * record behind, while a refusal must leave the column as it was. Rows are addressed by key alone,
 * so users left in the shared databases by earlier cases do not matter.
 */
#include "data/Passwords.h"
#include "support/SharedDbs.h"

#include <QtTest>

using namespace nortap;
using data::Engine;

Q_DECLARE_METATYPE(data::Engine)

class PasswordsTest : public QObject {
    Q_OBJECT

    test::SharedDbs db;

    // The name 'user' is the same in each row added here, so the returned key is the only way to
    // tell the rows apart.
    qint64 addUser(data::Database &d, const QVariant &stored) {
        return d.insertReturningKey(QStringLiteral("Пользователи"),
                                    {QStringLiteral("Имя"), QStringLiteral("Пароль")},
                                    {QStringLiteral("user"), stored});
    }
    static QVariant stored(data::Database &d, qint64 code) {
        return d.scalar(QStringLiteral("SELECT \"Пароль\" FROM \"Пользователи\" WHERE \"Код\" = ?"), {code});
    }

  private slots:
    void recognisesHashRecords_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("isRecord");
        QTest::newRow("empty") << "" << false;
        QTest::newRow("clear text") << "Secret1" << false;
        // The prefix is ten characters long and a record needs more than that: these ten are still
        // clear text, while the eleven of "$argon2id$v" below count as a record.
        QTest::newRow("ten characters that are only the prefix") << "$argon2id$" << false;
        QTest::newRow("prefix in other case") << "$ARGON2ID$v=19$m=1" << false;
        QTest::newRow("another algorithm") << "$argon2i$v=19$m=65536" << false;
        QTest::newRow("prefix and more") << "$argon2id$v" << true;
        QTest::newRow("real record") << hashPassword(QStringLiteral("Пароль")) << true;
    }
    void recognisesHashRecords() {
        QFETCH(QString, stored);
        QFETCH(bool, isRecord);
        QCOMPARE(isHashRecord(stored), isRecord);
    }

    void hashRecordsAreSaltedAndHideTheText() {
        // An empty password is not hashed but stays empty, which is how a user without a password
        // is stored.
        QVERIFY(hashPassword(QString()).isEmpty());
        const QString a = hashPassword(QStringLiteral("Пароль1")),
                      b = hashPassword(QStringLiteral("Пароль1"));
        QVERIFY(isHashRecord(a));
        // Hashing the same text twice gives different records, so a typed password cannot be
        // checked by hashing it again and comparing the texts.
        QVERIFY(a != b);
        QVERIFY(!a.contains(QStringLiteral("Пароль1")));
        QVERIFY(a.size() > 10);
    }

    void verify_data() {
        QTest::addColumn<Engine>("engine");
        QTest::addColumn<QVariant>("stored"); // "#hash:" + text: a hash record of that text
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("storedAfter"); // "=": unchanged, "#hash": a hash record of the typed text
        struct Case {
            const char *name;
            QVariant stored;
            QString typed;
            bool accepted;
            QString after;
        };
        const QList<Case> cases{
            {"no value, empty typed", QVariant(), "", true, "="},
            {"no value, something typed", QVariant(), "x", false, "="},
            {"empty, empty typed", QStringLiteral(""), "", true, "="},
            {"empty, a blank typed", QStringLiteral(""), " ", false, "="},
            {"hash, right", QStringLiteral("#hash:Пароль1"), "Пароль1", true, "="},
            {"hash, other case", QStringLiteral("#hash:Пароль1"), "пароль1", false, "="},
            {"hash, empty typed", QStringLiteral("#hash:Пароль1"), "", false, "="},
            {"hash, the record itself typed", QStringLiteral("#hash:abc"), "#record", false, "="},
            {"clear, right: upgraded", QStringLiteral("Secret"), "Secret", true, "#hash"},
            {"clear, other case", QStringLiteral("Secret"), "secret", false, "="},
            {"clear Cyrillic, other case", QStringLiteral("пароль"), "ПАРОЛЬ", false, "="},
            {"clear Cyrillic, right", QStringLiteral("пароль"), "пароль", true, "#hash"},
            {"clear, trailing blank stored", QStringLiteral("abc "), "abc", false, "="},
            {"clear, longer typed", QStringLiteral("abc"), "abcd", false, "="},
            {"clear of ten characters", QStringLiteral("1234567890"), "1234567890", true, "#hash"},
            {"clear that is only the prefix", QStringLiteral("$argon2id$"), "$argon2id$", true, "#hash"},
            {"broken record is no clear text", QStringLiteral("$argon2id$broken"), "$argon2id$broken", false,
             "="},
        };
        // Each case runs on each engine; the engine's name in the row title keeps the titles
        // distinct and shows which engine failed.
        for (Engine e : test::engines())
            for (const Case &c : cases)
                QTest::newRow(
                    qPrintable(test::engineName(e) + QStringLiteral(": ") + QString::fromUtf8(c.name)))
                    << e << c.stored << c.typed << c.accepted << c.after;
    }
    void verify() {
        QFETCH(Engine, engine);
        QFETCH(QVariant, stored);
        QFETCH(QString, typed);
        QFETCH(bool, accepted);
        QFETCH(QString, storedAfter);
        data::Database &d = db(engine);
        // The marker "#hash:" has six characters, so mid(6) of "#hash:Пароль1" leaves "Пароль1" to
        // be hashed. The salted record differs on each run and cannot stand in the table above.
        if (stored.toString().startsWith(QStringLiteral("#hash:")))
            stored = hashPassword(stored.toString().mid(6));
        const qint64 code = addUser(d, stored);
        // Must follow the hashing above: the text typed here is the very record just made, and
        // knowing the stored record must not open the account.
        if (typed == QStringLiteral("#record")) typed = stored.toString();

        QCOMPARE(VerifyPassword(d, code, typed), accepted);

        // The fetched variable stored hides the static method of that name, hence the class name
        // in front.
        const QVariant after = PasswordsTest::stored(d, code);
        if (storedAfter == QStringLiteral("=")) {
            // NULL and an empty text count as the same here; the texts themselves are compared
            // only when something was stored.
            QCOMPARE(after.isNull() || after.toString().isEmpty(),
                     stored.isNull() || stored.toString().isEmpty());
            if (!stored.toString().isEmpty()) QCOMPARE(after.toString(), stored.toString());
        } else {
            QVERIFY(isHashRecord(after.toString()));
            // The upgrade happens once: the record then verifies and stays as it is.
            QVERIFY(VerifyPassword(d, code, typed));
            QCOMPARE(PasswordsTest::stored(d, code).toString(), after.toString());
            QVERIFY(!VerifyPassword(d, code, typed + QLatin1Char('x')));
        }
    }

    void setPassword_data() { test::addEngineRows<Engine>(); }
    void setPassword() {
        QFETCH(Engine, engine);
        data::Database &d = db(engine);
        const qint64 code = addUser(d, QStringLiteral("old"));
        // A bystander row: setting one user's password must not touch another's, so this one must
        // still read 'keep', neither changed nor hashed.
        const qint64 other = addUser(d, QStringLiteral("keep"));

        // Far beyond the ten characters of the old clear texts.
        const QString longText(200, QChar(0x0416));
        SetPassword(d, code, longText);
        QVERIFY(isHashRecord(stored(d, code).toString()));
        QVERIFY(VerifyPassword(d, code, longText));
        QVERIFY(!VerifyPassword(d, code, QStringLiteral("old")));
        QCOMPARE(stored(d, other).toString(), QStringLiteral("keep"));

        // An empty password empties the column instead of storing a hash; after that the empty
        // text is accepted and the old password still is not.
        SetPassword(d, code, QString());
        QCOMPARE(stored(d, code).toString(), QString());
        QVERIFY(VerifyPassword(d, code, QString()));
        QVERIFY(!VerifyPassword(d, code, QStringLiteral("old")));
    }

    void unknownUser_data() { setPassword_data(); }
    void unknownUser() {
        QFETCH(Engine, engine);
        data::Database &d = db(engine);
        // An empty typed text is accepted for an existing user without a password, but not for a
        // key that has no row.
        QVERIFY(!VerifyPassword(d, 987654, QString()));
        try {
            SetPassword(d, 987654, QStringLiteral("x"));
            QFAIL("a password was set on a row that does not exist");
        } catch (const data::DbError &e) {
            QCOMPARE(e.number(), data::err::NoCurrentRecord);
        }
    }
};

QTEST_GUILESS_MAIN(PasswordsTest)
#include "test_passwords.moc"
