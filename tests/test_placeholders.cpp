/*
 * Checks the rows with the text 'не определено' that stand for a missing value: that
 * EnsurePlaceholders and EnsurePlaceholder add them just where they are lacking, and that
 * PlaceholderKey finds the right one. The tests over all placeholder tables open a database of
 * their own, while those on a single table use Поселения in the shared databases, which
 * settlements() empties and refills first. Messages go to a scripted dialog object that init()
 * installs and cleanup() takes out again, so a test can count and read what the user would have
 * seen.
 */
#include "data/Schema.h"
#include "forms/core/Dialogs.h"
#include "forms/core/Placeholders.h"
#include "support/SharedDbs.h"

#include <QtTest>

using namespace nortap;
using data::Engine;

Q_DECLARE_METATYPE(data::Engine)

namespace {
using Rows = QList<QPair<int, QString>>; // Код, Название; 0: the key the database gives
const QString Table = QStringLiteral("Поселения");
const QString Field = QStringLiteral("Название");
// The rows follow the schema's constant, but the CHECK constraint and the message expected in
// key() spell the text out; a change of the constant has to be carried over to both.
const QString P = data::schema::Placeholder;
} // namespace

class PlaceholdersTest : public QObject {
    Q_OBJECT

    test::SharedDbs db;
    ScriptedDialogs dialogs_;

    // Leaves exactly the given rows in the table, inserted in list order. A key of 0 is left out
    // of the INSERT so that the database numbers the row itself.
    data::Database &settlements(Engine e, const Rows &rows) {
        data::Database &d = db(e);
        d.exec(QStringLiteral("DELETE FROM \"Поселения\""));
        for (const auto &[key, name] : rows) {
            if (key)
                d.exec(QStringLiteral("INSERT INTO \"Поселения\" (\"Код\", \"Название\") VALUES (?, ?)"),
                       {key, name});
            else
                d.exec(QStringLiteral("INSERT INTO \"Поселения\" (\"Название\") VALUES (?)"), {name});
        }
        return d;
    }
    // The text is bound as a parameter; table and field names cannot be bound, so they go through
    // quote().
    static int count(data::Database &d, const QString &table, const QString &field, const QString &text) {
        return d
            .scalar(
                QStringLiteral("SELECT count(*) FROM %1 WHERE %2 = ?").arg(d.quote(table), d.quote(field)),
                {text})
            .toInt();
    }
    static int count(data::Database &d, const QString &table) {
        return d.scalar(QStringLiteral("SELECT count(*) FROM %1").arg(d.quote(table))).toInt();
    }

  private slots:
    void init() {
        // Emptied before each test, and before each data row, so that shown.size() counts only the
        // messages of the case at hand.
        dialogs_.clear();
        setDialogs(&dialogs_);
    }
    void cleanup() { setDialogs(nullptr); }

    void ensureAll_data() { test::addEngineRows<Engine>(); }
    void ensureAll() {
        QFETCH(Engine, engine);
        test::TestDb t(engine, true, false);
        data::Database &d = t.db();
        // Pins the length of the list, since the loops below would also pass on an empty one.
        QCOMPARE(data::schema::placeholderTables().size(), 8);
        // The first run adds the rows, the second must find them: adding again would make the
        // count 2.
        for (int run = 0; run < 2; ++run) {
            QCOMPARE(forms::EnsurePlaceholders(d), QStringList());
            for (const auto &[table, field] : data::schema::placeholderTables()) {
                QCOMPARE(count(d, table), 1);
                QCOMPARE(count(d, table, field, P), 1);
            }
        }
        QCOMPARE(dialogs_.shown.size(), 0);
    }

    // A table that refuses the row is reported; the tables after it still get theirs.
    void ensureAllGoesOnAfterARefusal_data() { ensureAll_data(); }
    void ensureAllGoesOnAfterARefusal() {
        QFETCH(Engine, engine);
        test::TestDb t(engine, true, false);
        data::Database &d = t.db();
        // Both ways leave the table in place and make only the insert fail: the trigger refuses
        // any new row, the constraint just one with the placeholder's text.
        if (engine == Engine::SQLite)
            d.execDirect(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON \"Отчет\" "
                                        "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
        else
            d.execDirect(QStringLiteral(
                "ALTER TABLE \"Отчет\" ADD CONSTRAINT refuse CHECK (\"Имя\" <> 'не определено')"));

        QCOMPARE(forms::EnsurePlaceholders(d), QStringList{QStringLiteral("Отчет")});
        QCOMPARE(dialogs_.shown.size(), 1);
        QVERIFY(dialogs_.lastText().contains(QStringLiteral("'Отчет'")));
        QCOMPARE(count(d, QStringLiteral("Отчет")), 0);
        for (const auto &[table, field] : data::schema::placeholderTables())
            if (table != QStringLiteral("Отчет")) QCOMPARE(count(d, table, field, P), 1);
    }

    void ensureOne_data() {
        QTest::addColumn<Engine>("engine");
        QTest::addColumn<Rows>("rows");
        // Only the exact text counts as the placeholder. With "Не определено" alone the table goes
        // from 1 row to 2 and the exact matches from 0 to 1; two placeholders already there are
        // left as they are.
        QTest::addColumn<bool>("added");
        const QList<std::tuple<const char *, Rows, bool>> cases{
            {"empty table", {}, true},
            {"placeholder only", {{0, P}}, false},
            {"placeholder after others", {{0, "Абакан"}, {0, "Бийск"}, {0, P}}, false},
            {"two placeholders", {{0, P}, {0, P}}, false},
            {"capital first letter", {{0, "Не определено"}}, true},
            {"upper case", {{0, "НЕ ОПРЕДЕЛЕНО"}}, true},
            {"trailing blank", {{0, P + " "}}, true},
            {"leading blank", {{0, " " + P}}, true},
            {"other rows only", {{0, "Абакан"}}, true},
        };
        for (Engine e : test::engines())
            for (const auto &[name, rows, added] : cases)
                QTest::newRow(
                    qPrintable(test::engineName(e) + QStringLiteral(": ") + QString::fromUtf8(name)))
                    << e << rows << added;
    }
    void ensureOne() {
        QFETCH(Engine, engine);
        QFETCH(Rows, rows);
        QFETCH(bool, added);
        data::Database &d = settlements(engine, rows);
        const int before = count(d, Table), placeholdersBefore = count(d, Table, Field, P);
        forms::EnsurePlaceholder(d, Table, Field);
        QCOMPARE(count(d, Table), before + (added ? 1 : 0));
        QCOMPARE(count(d, Table, Field, P), placeholdersBefore + (added ? 1 : 0));
        // The second call must change nothing, also in the cases where the first one added the
        // row.
        forms::EnsurePlaceholder(d, Table, Field);
        QCOMPARE(count(d, Table), before + (added ? 1 : 0));
    }

    void key_data() {
        QTest::addColumn<Engine>("engine");
        QTest::addColumn<Rows>("rows");
        // Other spellings are passed over even when they have the lower key: 1100 "Не определено"
        // and 1400 with the exact text give 1400. Of two exact rows the lower key wins, so 1700
        // and 1500 give 1500 although 1700 went in first.
        QTest::addColumn<int>("expected"); // -1: the missing-row message and 1
        const QList<std::tuple<const char *, Rows, int>> cases{
            {"only row", {{1200, P}}, 1200},
            {"after others", {{1200, "Абакан"}, {1300, P}}, 1300},
            {"first of two by key, not by insertion", {{1700, P}, {1500, P}}, 1500},
            {"case variant before the placeholder", {{1100, "Не определено"}, {1400, P}}, 1400},
            {"trailing blank before the placeholder", {{1100, P + " "}, {1400, P}}, 1400},
            {"largest 16-bit key", {{32767, P}}, 32767},
            {"case variant only", {{1100, "НЕ ОПРЕДЕЛЕНО"}}, -1},
            {"other rows only", {{1100, "Абакан"}, {1101, "Бийск"}}, -1},
        };
        for (Engine e : test::engines())
            for (const auto &[name, rows, expected] : cases)
                QTest::newRow(
                    qPrintable(test::engineName(e) + QStringLiteral(": ") + QString::fromUtf8(name)))
                    << e << rows << expected;
    }
    void key() {
        QFETCH(Engine, engine);
        QFETCH(Rows, rows);
        QFETCH(int, expected);
        data::Database &d = settlements(engine, rows);
        const qint16 k = forms::PlaceholderKey(d, Table, Field, QStringLiteral("Код"));
        if (expected > 0) {
            QCOMPARE(int(k), expected);
            QCOMPARE(dialogs_.shown.size(), 0);
        } else {
            // The fallback is a fixed 1, not a key that was looked up: the rows in these cases
            // have the keys 1100 and 1101. The caller gets a number and the user gets the message.
            QCOMPARE(int(k), 1);
            QCOMPARE(dialogs_.shown.size(), 1);
            QCOMPARE(dialogs_.shown[0].text,
                     QStringLiteral("В таблице 'Поселения' не содержится записи с содержанием "
                                    "в поле 'Название' - 'не определено'. Обратитесь к "
                                    "администратору!"));
            QCOMPARE(dialogs_.shown[0].caption, applicationTitle());
            QCOMPARE(dialogs_.shown[0].icon, Icon::None);
        }
    }

    void keyFailures_data() {
        QTest::addColumn<Engine>("engine");
        QTest::addColumn<Rows>("rows");
        QTest::addColumn<int>("error");
        for (Engine e : test::engines()) {
            const QString n = test::engineName(e) + QStringLiteral(": ");
            // An empty table is not treated like one that merely lacks the placeholder: it raises
            // an error instead of showing the message and returning 1.
            QTest::newRow(qPrintable(n + "empty table")) << e << Rows{} << int(data::err::NoCurrentRecord);
            // The key is returned as a qint16, which ends at 32767. 40000 must raise error 6
            // rather than wrap round to -25536.
            QTest::newRow(qPrintable(n + "key beyond 16 bits")) << e << Rows{{40000, P}} << 6;
        }
    }
    void keyFailures() {
        QFETCH(Engine, engine);
        QFETCH(Rows, rows);
        QFETCH(int, error);
        data::Database &d = settlements(engine, rows);
        try {
            forms::PlaceholderKey(d, Table, Field, QStringLiteral("Код"));
            QFAIL("no error");
        } catch (const data::DbError &e) {
            QCOMPARE(e.number(), error);
        }
        // These failures reach the caller as exceptions only; no dialog is shown as well.
        QCOMPARE(dialogs_.shown.size(), 0);
    }
};

QTEST_GUILESS_MAIN(PlaceholdersTest)
#include "test_placeholders.moc"
