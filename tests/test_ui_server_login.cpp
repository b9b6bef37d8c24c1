// A register whose users are server accounts, on real windows: the login connects as the user's
// account with the typed password, the card shows the masks it always showed, and a user the
// administrator adds logs in.

#include "data/Passwords.h"
#include "data/RecordSet.h"
#include "data/Schema.h"
#include "data/ServerAccounts.h"
#include "data/Users.h"
#include "forms/SecrecyMask.h"
#include "forms/WindowRegistry.h"
#include "forms/core/Dialogs.h"
#include "forms/core/Pictures.h"
#include "forms/core/Session.h"
#include "points/Navigator.h"
#include "points/PointCard.h"
#include "shell/MainWindow.h"
#include "shell/core/UserSettings.h"
#include "shell/frmLogin.h"
#include "support/PointFixtures.h"
#include "support/TempSettings.h"
#include "support/TestDb.h"
#include "users/Users.h"

#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QtTest>

using namespace nortap;
using namespace nortap::points;

namespace {
// The tests compare dialog texts in full, so the line break and the six spaces after it are part
// of the match.
const QString NotFound = QStringLiteral("Нет в списке такой фамилии\n      Попробуйте еще раз");
const QString Wrong = QStringLiteral("Пароль неверен, Попробуйте еще раз!");

QString q(const char *s) {
    return QString::fromUtf8(s);
}
} // namespace

// Each test works on a fresh PostgreSQL register built by init(). Two kinds of connection are in
// play: db() belongs to the fixture and serves for setup and as the login form's connection, while
// login() hands back one opened for the user. Tests that show windows make the user's connection
// current and keep the windows in an inner block, so that these are gone before the connection is.
class TestUiServerLogin : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TempSettings> settings_;
    // Exists only between init() and cleanup(); db() dereferences it without a check.
    std::unique_ptr<test::TestDb> t_;
    ScriptedDialogs dialogs_;
    // Codes of the two users in the table "Пользователи", fetched anew for each test because each
    // test has its own database.
    qint64 admin_ = 0, dsp_ = 0;
    QMap<QString, qint64> point_;

    data::Database &db() { return t_->db(); }

    // Logs in as a user does; the user's own connection when the login went through.
    std::unique_ptr<data::Database> login(const QString &name, const QString &password,
                                          bool *accepted = nullptr) {
        // The form is shown without exec(), so the click runs the login within mouseClick() and
        // the outcome can be read on the next line. The connection is taken out before the form, a
        // local, is destroyed; after a refused login the returned pointer is null.
        frmLogin w(db());
        w.show();
        w.txtUserName->setText(name);
        w.txtPassword->setText(password);
        QTest::mouseClick(w.cmdOK, Qt::LeftButton);
        // Both conditions are needed: the dialog must have finished with Accepted and must also
        // have left the screen.
        if (accepted) *accepted = w.result() == QDialog::Accepted && !w.isVisible();
        return w.takeUserDatabase();
    }

  private slots:
    void initTestCase() {
        // A skip in initTestCase() makes Qt Test skip the whole class, so init() never tries to
        // reach a server that is not configured.
        if (qEnvironmentVariable("NORTAP_TEST_PG").isEmpty()) QSKIP("no PostgreSQL server (NORTAP_TEST_PG)");
    }

    // The rows come first, then the server side: setServerPassword() needs the codes of users that
    // already exist. The three points differ in "Секрет" ("Откр", "С", "ДСП"), which is what the
    // masking checks rest on. The dialogs and the session are global, so they are reset here;
    // otherwise a login from the previous test would still show in session().
    void init() {
        settings_ = std::make_unique<test::TempSettings>();
        t_ = std::make_unique<test::TestDb>(data::Engine::PostgreSQL);
        admin_ = test::firstUser(db());
        dsp_ = test::addUser(db(), q("Петров"), q("ДСП"));
        point_[q("Альфа")] =
            test::addPoint(db(), q("Альфа"),
                           {{q("X"), 6001.5}, {q("Y"), 4301.25}, {q("Z"), 150.0}, {q("Секрет"), q("Откр")}});
        point_[q("Бета")] = test::addPoint(
            db(), q("Бета"),
            {{q("X"), 6123456.5}, {q("Y"), 4312345.5}, {q("Z"), 152.5}, {q("Секрет"), q("С")}});
        point_[q("Дельта")] = test::addPoint(
            db(), q("Дельта"), {{q("X"), 7001.5}, {q("Y"), 5301.5}, {q("Z"), 10.0}, {q("Секрет"), q("ДСП")}});
        data::secureRegister(db());
        data::setServerPassword(db(), admin_, q("админ"));
        data::setServerPassword(db(), dsp_, q("пароль"));
        dialogs_ = ScriptedDialogs();
        setDialogs(&dialogs_);
        session() = Session{};
    }
    // A failed QVERIFY returns from the test at once and destroys its local connection, so the
    // current database is cleared here as well as in the tests. The dialogs and the connection are
    // unhooked before the database itself goes.
    void cleanup() {
        data::Database::setCurrent(nullptr);
        setDialogs(nullptr);
        t_.reset();
        settings_.reset();
    }

    // The name is matched regardless of case and surrounding blanks, so "  петров " finds
    // "Петров". The password is exact: "Пароль" is refused where "пароль" is right.
    void attempts_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("message"); // empty: accepted
        QTest::newRow("right password") << q("  петров ") << q("пароль") << QString();
        QTest::newRow("wrong password") << q("Петров") << q("Пароль") << Wrong;
        QTest::newRow("empty password") << q("Петров") << QString() << Wrong;
        QTest::newRow("unknown name") << q("Кузнецов") << q("пароль") << NotFound;
        // The name is found, hence the message about the password; init() has set "админ" for this
        // user.
        QTest::newRow("the register's old password is of no use") << q("admin") << q("admin") << Wrong;
    }
    // An empty message stands for success and drives three checks together: the form accepted, a
    // connection came back, and no dialog was shown. For a refusal all three turn round, with
    // exactly one dialog carrying the message.
    void attempts() {
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(QString, message);
        bool accepted = false;
        auto own = login(name, password, &accepted);
        QCOMPARE(accepted, message.isEmpty());
        QCOMPARE(bool(own), message.isEmpty());
        QCOMPARE(dialogs_.texts(), message.isEmpty() ? QStringList() : QStringList{message});
        if (message.isEmpty()) {
            QCOMPARE(session().CurrentUserCode, QString::number(dsp_));
            // The session keeps the name as typed, blanks and small letters included, not as the
            // table spells it.
            QCOMPARE(session().CurrentUserName, name);
            QCOMPARE(int(session().WorkPlace), 2);
            // Asks through the returned connection who is logged in, so the check does not depend
            // on what the form wrote into session().
            QCOMPARE(data::sessionUserCode(*own), std::optional<qint64>(dsp_));
        } else {
            QVERIFY(session().CurrentUserCode.isEmpty());
        }
    }

    // Under the account of a "ДСП" user the card masks what it masked before, and the server gives
    // it nothing to unmask.
    void cardUnderTheAccount() {
        auto own = login(q("Петров"), q("пароль"));
        QVERIFY(own);
        // The connection is declared outside the inner block, so it outlives the main window that
        // works on it.
        data::Database::setCurrent(own.get());
        setApplicationFolder(t_->folder());
        {
            frmMain main(*own);
            main.resize(1400, 1000);
            main.show();
            QVERIFY(QTest::qWaitForWindowExposed(&main));
            // The navigator is opened before the card because the loop moves from point to point
            // through it and the card is expected to follow.
            WindowRegistry::instance().open(frmНавигатор::windowName());
            auto *card = dynamic_cast<frmНортап *>(WindowRegistry::instance().open(frmНортап::windowName()));
            QVERIFY(card);
            // "Бета" comes first and last, so the card has to go from masked to open and back
            // again. For "Бета" boxes 1 to 3 are masked, box 1 reads empty and both buttons are
            // off; for "Дельта", with X 7001.5, the boxes are open and the buttons on.
            for (const char *name : {"Бета", "Дельта", "Альфа", "Бета"}) {
                const bool masked = q(name) == q("Бета");
                QVERIFY(frmНавигатор::find()->MoveToCode(point_[q(name)]));
                QCOMPARE(card->text(0), q(name));
                for (int i : {1, 2, 3})
                    QCOMPARE(forms::isMasked(card->box(i)), masked);
                QCOMPARE(card->cmdUpdate()->isEnabled(), !masked);
                QCOMPARE(card->cmdDelete()->isEnabled(), !masked);
                QCOMPARE(card->text(1).isEmpty(), masked);
                // Checked for the open points too: digits of the X of "Бета", 6123456.5, must not
                // linger after a move.
                QVERIFY(!card->text(1).contains(q("6123456")));
            }
        }
        setApplicationFolder({});
        ReturnToAppFolder();
    }

    // The administrator adds a user in the users window under his own account; the new user logs
    // in with the password typed there.
    void usersWindowAddsAUserWhoLogsIn() {
        auto admin = login(q("admin"), q("админ"));
        QVERIFY(admin);
        data::Database::setCurrent(admin.get());
        {
            QMdiArea area;
            area.resize(1000, 800);
            area.show();
            // The registry is given a pointer to a local area, so it has to be taken back before
            // the block ends.
            WindowRegistry::instance().setArea(&area);
            auto *w =
                dynamic_cast<users::frmПользователи *>(WindowRegistry::instance().open(q("frmПользователи")));
            QVERIFY(w);
            // The answer is queued before the click, because cmdAdd asks for confirmation while
            // the click is still being handled.
            dialogs_.answers << true;
            w->cmdAdd()->click();
            for (auto [box, text] : {std::pair<QWidget *, QString>{w->txtFields(3), q("Сидоров")},
                                     std::pair<QWidget *, QString>{w->password(), q("тайна7")}}) {
                // Characters go in one by one as key events carrying their text, since the
                // Cyrillic letters have no key code to name here. The boxes thus see typing rather
                // than a setText() call.
                box->setFocus();
                for (const QChar ch : text)
                    QTest::sendKeyEvent(QTest::Click, box, Qt::Key_unknown, QString(ch), Qt::NoModifier);
            }
            w->cmdUpdate()->click();
            // The caption tells the state: "&Изменить" means the record was saved and editing is
            // over, "&Записать" that it is still open.
            QCOMPARE(w->cmdUpdate()->text(), q("&Изменить"));
            QCOMPARE(w->password()->text(), users::PasswordBox::Placeholder);
            QCOMPARE(dialogs_.texts(), QStringList{q("Cоздать новую запись ?")});
            for (QMdiSubWindow *sub : area.subWindowList()) {
                if (sub->widget()) sub->widget()->setAttribute(Qt::WA_DeleteOnClose);
                sub->close();
            }
            // deleteLater() normally waits for the event loop, which does not run here. Sending
            // the deferred deletes by hand destroys the windows while their area and connection
            // still exist.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            WindowRegistry::instance().setArea(nullptr);
        }
        data::Database::setCurrent(nullptr);
        // Drops the confirmation recorded above, so that the empty list expected below speaks for
        // the login alone.
        dialogs_.clear();
        bool accepted = false;
        auto own = login(q("сидоров"), q("тайна7"), &accepted);
        QVERIFY(accepted && own);
        QCOMPARE(dialogs_.texts(), QStringList());
        // Read over the new user's own connection. Nothing was typed for the secrecy, yet the
        // saved row holds "Откр".
        QCOMPARE(own->scalar(QStringLiteral("SELECT \"Секретность\" FROM \"Пользователи\" WHERE \"Код\" = ?"),
                             {session().CurrentUserCode.toLongLong()})
                     .toString(),
                 q("Откр"));
    }

    // Under the administrator's own account the users window still sees the other users' names and
    // work places: a taken name in other letters is refused, and so is his leaving work place 1 alone.
    void usersWindowGuardsUnderTheAccount() {
        // The starting point for the second half: the administrator holds work place 1, so
        // changing it to 2 would leave nobody there.
        QCOMPARE(
            db().scalar(QStringLiteral("SELECT \"Допуск\" FROM \"Пользователи\" WHERE \"Код\" = ?"), {admin_})
                .toInt(),
            1);
        auto admin = login(q("admin"), q("админ"));
        QVERIFY(admin);
        data::Database::setCurrent(admin.get());
        {
            QMdiArea area;
            area.resize(1000, 800);
            area.show();
            WindowRegistry::instance().setArea(&area);
            auto *w =
                dynamic_cast<users::frmПользователи *>(WindowRegistry::instance().open(q("frmПользователи")));
            QVERIFY(w);
            // Selects everything and deletes it before typing, so the new text replaces the old
            // instead of being added to it.
            const auto retype = [](QWidget *box, const QString &text) {
                box->setFocus();
                QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
                QTest::keyClick(box, Qt::Key_Backspace);
                for (const QChar ch : text)
                    QTest::sendKeyEvent(QTest::Click, box, Qt::Key_unknown, QString(ch), Qt::NoModifier);
            };
            dialogs_.answers << true;
            w->cmdAdd()->click();
            dialogs_.clear();
            // The table holds "Петров"; only the case differs, and that must be enough for a
            // refusal.
            retype(w->txtFields(3), q("ПЕТРОВ"));
            w->cmdUpdate()->click();
            QCOMPARE(dialogs_.texts(), QStringList{users::NameTakenText.arg(q("ПЕТРОВ"))});
            QCOMPARE(w->cmdUpdate()->text(), q("&Записать"));
            // Closes the window with the refused record still unsaved; the count of 2 at the end
            // shows that it left no row behind.
            for (QMdiSubWindow *sub : area.subWindowList()) {
                if (sub->widget()) sub->widget()->setAttribute(Qt::WA_DeleteOnClose);
                sub->close();
            }
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            dialogs_.clear();
            // The earlier window was destroyed by the deferred deletes, so the old pointer is dead
            // and a new window is opened.
            w = dynamic_cast<users::frmПользователи *>(WindowRegistry::instance().open(q("frmПользователи")));
            QVERIFY(w);
            w->recordset()->findFirst(data::Condition::compare(q("Код"), data::Condition::Op::Eq, admin_));
            // The first click starts editing and the second tries to save. Work place 2 is refused
            // and the record stays open, so 1 can be typed over it and the third click saves.
            w->cmdUpdate()->click();
            retype(w->txtFields(4), q("2"));
            w->cmdUpdate()->click();
            QCOMPARE(dialogs_.texts(), QStringList{users::LastAdministratorText});
            retype(w->txtFields(4), q("1"));
            w->cmdUpdate()->click();
            QCOMPARE(w->cmdUpdate()->text(), q("&Изменить"));
            for (QMdiSubWindow *sub : area.subWindowList()) {
                if (sub->widget()) sub->widget()->setAttribute(Qt::WA_DeleteOnClose);
                sub->close();
            }
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            WindowRegistry::instance().setArea(nullptr);
        }
        data::Database::setCurrent(nullptr);
        QCOMPARE(db().scalar(QStringLiteral("SELECT count(*) FROM \"Пользователи\"")).toInt(), 2);
        QCOMPARE(
            db().scalar(QStringLiteral("SELECT \"Допуск\" FROM \"Пользователи\" WHERE \"Код\" = ?"), {admin_})
                .toInt(),
            1);
    }

    // The administrator adds a user as the users window does (a row, then its password); the new
    // user logs in at once with that password.
    void administratorAddsAUserWhoLogsIn() {
        auto admin = login(q("admin"), q("админ"));
        QVERIFY(admin);
        QVERIFY(session().IsAdministrator);
        auto users = data::RecordSet::open(data::schema::users(true), admin.get());
        users->addNew();
        users->setValue(q("Имя"), q("Сидоров"));
        users->setValue(q("Допуск"), 2);
        users->setValue(q("Секретность"), q("Откр"));
        users->update();
        // Takes the highest code as that of the new row, which holds as long as codes grow and
        // nobody else adds a user in between. The password can only be set after update(), once
        // the row has a code.
        const qint64 added =
            admin->scalar(QStringLiteral("SELECT max(\"Код\") FROM \"Пользователи\"")).toLongLong();
        SetPassword(*admin, added, q("сидоров1"));
        QVERIFY(data::UserHasPassword(*admin, added));
        dialogs_.clear();
        bool accepted = false;
        auto own = login(q("Сидоров"), q("сидоров1"), &accepted);
        QVERIFY(accepted && own);
        QCOMPARE(session().CurrentUserCode, QString::number(added));
        // "Дельта" has X 7001.5 and the secrecy "ДСП"; an account with "Откр" gets null for it
        // even when it asks the server directly.
        QVERIFY(own->scalar(QStringLiteral("SELECT \"X\" FROM \"Точки геодезические\" WHERE \"Код\" = ?"),
                            {point_[q("Дельта")]})
                    .isNull());
        // And a user who is no administrator adds nobody.
        auto dsp = login(q("Петров"), q("пароль"));
        QVERIFY(dsp);
        auto mine = data::RecordSet::open(data::schema::users(true), dsp.get());
        mine->addNew();
        mine->setValue(q("Имя"), q("Самозванец"));
        // The refusal is expected from update(), where the row is sent; addNew() and setValue()
        // before it are expected to pass.
        QVERIFY(test::errorOf([&] { mine->update(); }) != 0);
    }
};

// QTEST_MAIN supplies the application object that the widgets need. The moc output is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestUiServerLogin)
#include "test_ui_server_login.moc"
