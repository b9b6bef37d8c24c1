// Two users at once, on both engines: the banks window open in two running copies (two windows on
// two connections to one database), editing, saving and deleting under each other.

#include "data/LockHolders.h"
#include "directories/Banks.h"
#include "forms/RecordWindow.h"
#include "forms/core/Failures.h"
#include "support/UiTest.h"

#include <QDir>
#include <QScopeGuard>
#include <QtTest>

using namespace nortap;
using namespace nortap::forms;
using nortap::directories::frmБанки;

namespace {

void click(QPushButton *b) {
    QVERIFY2(b->isEnabled(), qPrintable(b->objectName() + QStringLiteral(" is disabled")));
    b->click();
}

constexpr int City = 5;  // txtFields(5): Город
constexpr int Index = 4; // txtFields(4): Индекс

// The second copy: its own connection, its own banks window.
struct OtherCopy {
    explicit OtherCopy(test::UiFixture &f) : db(f.testDb().openAgain()) {
        data::Database *mine = data::Database::current();
        data::Database::setCurrent(db.get());
        w = new frmБанки(nullptr);
        data::Database::setCurrent(mine);
        w->Data1()->setDatabase(db.get());
        f.area.addSubWindow(w)->show();
        f.activate(w);
    }
    std::unique_ptr<data::Database> db;
    frmБанки *w = nullptr;
};

} // namespace

class TestUiEngines : public QObject {
    Q_OBJECT

    static QString cityOf(test::UiFixture &f, const QString &bank) {
        return f.scalar(QStringLiteral("SELECT \"Город\" FROM \"Банки\" WHERE \"Наименование\" = ?"), {bank})
            .toString();
    }

  private slots:
    // A edits the first bank; B edits `bRow` (0 or 1), both having read the banks before either
    // saves, and B saves after A. On different rows both land. On the same row B's save is refused
    // with the message: A's record stands whole, B is in browse mode showing the bank as A stored it,
    // and B's edit redone on that lands.
    void bothSave_data() {
        QTest::addColumn<int>("engine");
        QTest::addColumn<int>("bRow");
        for (data::Engine e : test::engines()) {
            QTest::newRow(qPrintable(test::engineName(e) + QStringLiteral(": different rows")))
                << int(e) << 1;
            QTest::newRow(qPrintable(test::engineName(e) + QStringLiteral(": same row"))) << int(e) << 0;
        }
    }
    void bothSave() {
        QFETCH(int, engine);
        QFETCH(int, bRow);
        test::UiFixture f{data::Engine(engine)};
        for (const QString &n : {QStringLiteral("Первый"), QStringLiteral("Второй")})
            f.insert(QStringLiteral("Банки"), {{QStringLiteral("Наименование"), n}});
        auto *a = f.open<frmБанки>(QStringLiteral("frmБанки"));
        OtherCopy b(f);
        if (bRow == 1) b.w->Data1()->navigate(data::DataControl::Action::MoveNext);
        f.activate(a);
        click(a->cmdUpdate());
        test::type(a->txtFields(City), QStringLiteral("Тверь"));
        test::type(a->txtFields(Index), QStringLiteral("170000"));
        f.activate(b.w);
        click(b.w->cmdUpdate());
        test::type(b.w->txtFields(City), QStringLiteral("Псков"));
        click(a->cmdUpdate());
        QVERIFY(f.dialogs.texts().isEmpty());
        click(b.w->cmdUpdate());
        const bool sameRow = bRow == 0;
        QCOMPARE(f.dialogs.texts(), sameRow ? QStringList({RecordChangedText}) : QStringList());
        QVERIFY(!a->isEditing());
        QVERIFY(!b.w->isEditing());
        auto indexOfFirst = [&] {
            return f
                .scalar(QStringLiteral("SELECT \"Индекс\" FROM \"Банки\" WHERE \"Наименование\" = 'Первый'"))
                .toString();
        };
        QCOMPARE(cityOf(f, QStringLiteral("Первый")), QStringLiteral("Тверь"));
        QCOMPARE(indexOfFirst(), QStringLiteral("170000"));
        if (sameRow) {
            QCOMPARE(b.w->text(0), QStringLiteral("Первый"));
            QCOMPARE(b.w->text(City), QStringLiteral("Тверь"));
            QCOMPARE(b.w->text(Index), QStringLiteral("170000"));
            f.dialogs.clear();
            click(b.w->cmdUpdate());
            auto *city = qobject_cast<QLineEdit *>(b.w->txtFields(City));
            QVERIFY(city);
            city->selectAll();
            test::type(city, QStringLiteral("Псков"));
            click(b.w->cmdUpdate());
            QVERIFY(f.dialogs.texts().isEmpty());
            QCOMPARE(indexOfFirst(), QStringLiteral("170000")); // A's other entry survives the redo
        }
        QCOMPARE(cityOf(f, sameRow ? QStringLiteral("Первый") : QStringLiteral("Второй")),
                 QStringLiteral("Псков"));
        // A sees what is stored once it reads again.
        click(a->cmdRefresh());
        QCOMPARE(a->text(City), cityOf(f, QStringLiteral("Первый")));
        QCOMPARE(f.count(QStringLiteral("Банки")), 2);
    }

    // B deletes the bank A stands on, while A edits it or before A moves there. A's save says that the
    // row is gone; A reads the banks again and is in browse mode on one that exists.
    void rowDeletedByOther_data() {
        test::addEngineRows("whileEditing", {{"while editing", true}, {"then moved onto", false}});
    }
    void rowDeletedByOther() {
        QFETCH(int, engine);
        QFETCH(bool, whileEditing);
        test::UiFixture f{data::Engine(engine)};
        for (const QString &n : {QStringLiteral("Первый"), QStringLiteral("Второй")})
            f.insert(QStringLiteral("Банки"), {{QStringLiteral("Наименование"), n}});
        auto *a = f.open<frmБанки>(QStringLiteral("frmБанки"));
        OtherCopy b(f);
        const QString doomed = whileEditing ? QStringLiteral("Первый") : QStringLiteral("Второй");
        if (!whileEditing) b.w->Data1()->navigate(data::DataControl::Action::MoveNext);
        f.activate(a);
        if (whileEditing) {
            click(a->cmdUpdate());
            test::type(a->txtFields(City), QStringLiteral("Тверь"));
        }
        f.activate(b.w);
        QCOMPARE(b.w->text(0), doomed);
        f.dialogs.answers = {true};
        click(b.w->cmdDelete());
        QCOMPARE(f.dialogs.texts(), QStringList({DeleteQuestion}));
        f.dialogs.clear();
        f.activate(a);
        if (!whileEditing) {
            a->Data1()->navigate(data::DataControl::Action::MoveNext);
            QVERIFY(f.dialogs.texts().isEmpty());
            click(a->cmdUpdate());
            test::type(a->txtFields(City), QStringLiteral("Тверь"));
        }
        click(a->cmdUpdate());
        QCOMPARE(f.dialogs.texts(), QStringList({RecordDeletedText}));
        QVERIFY(!a->isEditing());
        const QString kept = whileEditing ? QStringLiteral("Второй") : QStringLiteral("Первый");
        QCOMPARE(a->text(0), kept);
        QCOMPARE(a->Data1()->caption(), QStringLiteral("Запись: 1 из 1"));
        QCOMPARE(f.count(QStringLiteral("Банки")), 1);
        QCOMPARE(cityOf(f, kept), QString());
        // The window goes on: an edit of the remaining bank is stored, and closing asks nothing.
        f.dialogs.clear();
        click(a->cmdUpdate());
        test::type(a->txtFields(City), QStringLiteral("Тула"));
        click(a->cmdUpdate());
        QCOMPARE(cityOf(f, kept), QStringLiteral("Тула"));
        QVERIFY(test::UiFixture::closeWindow(a));
        QVERIFY(f.dialogs.texts().isEmpty());
    }

    // A closes with changed entries on a bank B has deleted, or whose city B has changed meanwhile,
    // and agrees to store them: the store says why it is refused, and the window closes all the same
    // (there is nothing left to correct); B's change stands.
    void closingOnAChangedRow_data() {
        test::addEngineRows("deleted", {{"deleted", true}, {"changed", false}});
    }
    void closingOnAChangedRow() {
        QFETCH(int, engine);
        QFETCH(bool, deleted);
        test::UiFixture f{data::Engine(engine)};
        f.insert(QStringLiteral("Банки"), {{QStringLiteral("Наименование"), QStringLiteral("Первый")}});
        auto *a = f.open<frmБанки>(QStringLiteral("frmБанки"));
        OtherCopy b(f);
        f.activate(a);
        click(a->cmdUpdate());
        test::type(a->txtFields(City), QStringLiteral("Тверь"));
        if (deleted)
            b.db->exec(QStringLiteral("DELETE FROM \"Банки\""), {}, true);
        else
            b.db->exec(QStringLiteral("UPDATE \"Банки\" SET \"Город\" = 'Псков'"));
        f.dialogs.answers = {true};
        QVERIFY(test::UiFixture::closeWindow(a));
        QCOMPARE(f.dialogs.texts(),
                 QStringList({StoreOnCloseQuestion, deleted ? RecordDeletedText : RecordChangedText}));
        QCOMPARE(f.count(QStringLiteral("Банки")), deleted ? 0 : 1);
        if (!deleted) QCOMPARE(cityOf(f, QStringLiteral("Первый")), QStringLiteral("Псков"));
    }

    // B's organisation refers to the bank A deletes: refused with the message on both engines, the
    // bank stays, and A moves on to the next bank.
    void deletionRefused_data() { test::addEngineRows(); }
    void deletionRefused() {
        QFETCH(int, engine);
        test::UiFixture f{data::Engine(engine)};
        const qint64 bank =
            f.insert(QStringLiteral("Банки"), {{QStringLiteral("Наименование"), QStringLiteral("Первый")}});
        f.insert(QStringLiteral("Банки"), {{QStringLiteral("Наименование"), QStringLiteral("Второй")}});
        auto *a = f.open<frmБанки>(QStringLiteral("frmБанки"));
        OtherCopy b(f);
        b.db->insertRow(QStringLiteral("Организации"),
                        {{QStringLiteral("Краткое наименование"), QStringLiteral("Геодезия")},
                         {QStringLiteral("Банк"), bank}});
        f.activate(a);
        f.dialogs.answers = {true};
        click(a->cmdDelete());
        QCOMPARE(f.dialogs.texts(), QStringList({DeleteQuestion, DeleteRefusedText}));
        QCOMPARE(f.count(QStringLiteral("Банки")), 2);
        QCOMPARE(a->text(0), QStringLiteral("Второй"));
        QVERIFY(!a->isEditing());
    }

    // A deletion that fails for another reason, the bank held by another copy past the wait or the
    // connection lost (the register's folder gone, the server's session ended), is said so: the
    // bank stays, and stays on the screen.
    void deletionFailed_data() { test::addEngineRows("lost", {{"held", false}, {"connection lost", true}}); }
    void deletionFailed() {
        QFETCH(int, engine);
        QFETCH(bool, lost);
        const data::Engine e = data::Engine(engine);
        const int lockWait = data::lockWaitSeconds(), reconnectWait = data::Database::reconnectWait();
        const auto restore = qScopeGuard([&] {
            data::setLockWaitSeconds(lockWait);
            data::Database::setReconnectWait(reconnectWait);
        });
        data::setLockWaitSeconds(1);
        data::Database::setReconnectWait(300);
        test::UiFixture f{e};
        for (const char *name : {"Первый", "Второй"})
            f.insert(QStringLiteral("Банки"), {{QStringLiteral("Наименование"), QString::fromUtf8(name)}});
        auto *a = f.open<frmБанки>(QStringLiteral("frmБанки"));
        auto other = f.testDb().openAgain();
        const QString folder = f.testDb().folder(), away = folder + QStringLiteral(".away");
        if (!lost) {
            if (e == data::Engine::SQLite) f.db().execDirect(QStringLiteral("PRAGMA busy_timeout = 100"));
            other->begin();
            other->exec(QStringLiteral("UPDATE \"Банки\" SET \"Город\" = ? WHERE \"Наименование\" = ?"),
                        {QStringLiteral("Псков"), QStringLiteral("Первый")});
        } else if (e == data::Engine::SQLite) {
            QVERIFY(QDir().rename(folder, away));
        } else {
            other->exec(QStringLiteral("SELECT pg_terminate_backend(?)"),
                        {f.db().scalar(QStringLiteral("SELECT pg_backend_pid()"))});
        }
        f.dialogs.answers = {true};
        click(a->cmdDelete());
        if (!lost)
            other->rollback();
        else if (e == data::Engine::SQLite)
            QVERIFY(QDir().rename(away, folder));
        QCOMPARE(f.dialogs.shown.size(), 2);
        QCOMPARE(f.dialogs.texts().first(), DeleteQuestion);
        QVERIFY2(f.dialogs.lastText().startsWith(DeleteFailedText.arg(QString())),
                 qPrintable(f.dialogs.lastText()));
        QCOMPARE(other->scalar(QStringLiteral("SELECT COUNT(*) FROM \"Банки\"")).toInt(), 2);
        QCOMPARE(a->text(0), QStringLiteral("Первый"));
        QVERIFY(!a->isEditing());
    }
};

QTEST_MAIN(TestUiEngines)
#include "test_ui_engines.moc"
