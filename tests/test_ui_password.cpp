// The own password change: three steps typed into one box, for the user of this copy.
#include "data/Passwords.h"
#include "data/Users.h"
#include "forms/WindowRegistry.h"
#include "forms/core/Session.h"
#include "shell/MainWindow.h"
#include "shell/core/UserSettings.h"
#include "shell/frmLogin.h"
#include "support/TempSettings.h"
#include "support/UiTest.h"
#include "users/PasswordChange.h"
#include "users/Questionnaire.h"
#include "users/Users.h"

#include <QPushButton>
#include <QtTest>

using namespace nortap;
using users::frmСменаПароля;

// Walks the password window through its three steps and checks the result in the database and
// through the login form. Each test gets a new settings store, fixture and session from init, so
// no test leans on another. The session names Иванов while the store names Петров, so a window
// that took its user from the store would already fail at the first step. The helpers follow the
// path of a user: create the account, open the window through the registry, submit one step at a
// time, then log in.
class PasswordChangeTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TempSettings> settings_;
    // Declared after settings_, so it is destroyed first even when cleanup has not run.
    std::unique_ptr<test::UiFixture> ui_;
    qint64 own_ = 0, other_ = 0;

    // The row goes in first because SetPassword needs its code. The returned code is the key the
    // tests later pass to VerifyPassword.
    qint64 user(const QString &name, const QString &password) {
        const qint64 code = ui_->insert(QStringLiteral("Пользователи"),
                                        {{QStringLiteral("Имя"), name}, {QStringLiteral("Допуск"), 1}});
        SetPassword(ui_->db(), code, password);
        return code;
    }
    // The registry runs the window as "СменаПароля" but finds it under its form name with "frm".
    // The cast gives null if the found window is of another type.
    frmСменаПароля *opened() {
        WindowRegistry::instance().run(QStringLiteral("СменаПароля"));
        return dynamic_cast<frmСменаПароля *>(
            WindowRegistry::instance().find(QStringLiteral("frmСменаПароля")));
    }
    // Return submits the step, even with no text. A rejected entry stays in the box, so callers
    // clear it before they type again.
    void enter(frmСменаПароля *w, const QString &text) {
        test::type(w->txtPass, text);
        QTest::keyClick(w->txtPass, Qt::Key_Return);
    }
    // The form is shown without its own event loop, so the click is handled before result() is
    // read. A refused login leaves the result at Rejected, the value a new QDialog starts with.
    bool logsIn(const QString &name, const QString &password) {
        frmLogin login(ui_->db());
        login.show();
        login.txtUserName->setText(name);
        login.txtPassword->setText(password);
        login.cmdOK->click();
        return login.result() == QDialog::Accepted;
    }

  private slots:
    void init() {
        settings_ = std::make_unique<test::TempSettings>();
        ui_ = std::make_unique<test::UiFixture>();
        own_ = user(QStringLiteral("Иванов"), QStringLiteral("старый"));
        other_ = user(QStringLiteral("Петров"), QStringLiteral("чужой"));
        session() = Session{};
        session().CurrentUserCode = QString::number(own_);
        // The spaces around the name are not in the user's row, so the change must work with a
        // padded session name.
        session().CurrentUserName = QStringLiteral(" Иванов ");
        // Another copy on this desktop logged in last: the store names its user.
        SaveSetting(SectionUser, QStringLiteral("SysName"), QStringLiteral("Петров"));
        SaveSetting(SectionUser, QStringLiteral("SysKodName"), QString::number(other_));
    }
    // Takes things down in the reverse order of init. The session is shared by the whole program
    // and is emptied too.
    void cleanup() {
        ui_.reset();
        settings_.reset();
        session() = Session{};
    }

    void threeStepsChangeTheOwnPassword() {
        frmСменаПароля *w = opened();
        QVERIFY(w);
        QCOMPARE(w->windowTitle(), QStringLiteral("Пароль"));
        QCOMPARE(w->Label1->text(), QStringLiteral("Для установки нового пароля вспомните прежний"));
        QCOMPARE(w->txtPass->echoMode(), QLineEdit::Password);
        QCOMPARE(w->txtPass->accessibleName(), w->Label1->text());
        QCOMPARE(w->step(), 1);

        enter(w, QStringLiteral("чужой")); // the password of the user the store names
        QCOMPARE(ui_->dialogs.texts(), QStringList{QStringLiteral("Пароль неверен")});
        QCOMPARE(ui_->dialogs.shown.last().icon, Icon::None);
        QCOMPARE(w->step(), 1);
        QCOMPARE(w->txtPass->text(), QStringLiteral("чужой")); // the text stays
        w->txtPass->clear();
        // The log of dialogs grows with each message. Emptied here, it holds only the mismatch
        // message at the next comparison.
        ui_->dialogs.clear();

        enter(w, QStringLiteral("старый"));
        QCOMPARE(w->step(), 2);
        QCOMPARE(w->Label1->text(), QStringLiteral("Новый пароль"));
        QVERIFY(w->txtPass->text().isEmpty());
        enter(w, QStringLiteral("Новый12"));
        QCOMPARE(w->step(), 3);
        QCOMPARE(w->Label1->text(), QStringLiteral("Повторите новый пароль"));
        QVERIFY(w->txtPass->text().isEmpty());

        enter(w, QStringLiteral("Новый13"));
        QCOMPARE(ui_->dialogs.texts(), QStringList{QStringLiteral("Ошибка при повторении пароля")});
        QCOMPARE(w->step(), 3);
        QCOMPARE(w->txtPass->text(), QStringLiteral("Новый13"));
        QVERIFY(VerifyPassword(ui_->db(), own_, QStringLiteral("старый"))); // nothing changed yet
        w->txtPass->clear();

        // The last step destroys the window, so w must not be used after it. The QPointer turns
        // null by itself at that moment.
        QPointer<frmСменаПароля> alive(w);
        enter(w, QStringLiteral("Новый12"));
        // A deferred delete waits for an event loop, which this test does not enter, so it is
        // carried out by hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!alive);
        QVERIFY(!WindowRegistry::instance().isLoaded(QStringLiteral("frmСменаПароля")));
        QVERIFY(VerifyPassword(ui_->db(), own_, QStringLiteral("Новый12")));
        QVERIFY(!VerifyPassword(ui_->db(), own_, QStringLiteral("старый")));
        // Reads the column itself, to prove that a hash record is stored and not the typed text.
        QVERIFY(isHashRecord(
            ui_->scalar(QStringLiteral("SELECT \"Пароль\" FROM \"Пользователи\" WHERE \"Код\" = ?"), {own_})
                .toString()));
        // The other copy's user keeps his own.
        QVERIFY(VerifyPassword(ui_->db(), other_, QStringLiteral("чужой")));
        // The name is typed in small letters while the row has "Иванов", so the login must ignore
        // the case of the name.
        QVERIFY(logsIn(QStringLiteral("иванов"), QStringLiteral("Новый12")));
    }

    // An empty entry is accepted as the new password and an empty repeat matches it. The user then
    // has no password: an empty login works and the old password is refused.
    void emptyNewPasswordLeavesNone() {
        frmСменаПароля *w = opened();
        enter(w, QStringLiteral("старый"));
        enter(w, QString());
        QCOMPARE(w->step(), 3);
        enter(w, QString());
        QVERIFY(ui_->dialogs.shown.isEmpty());
        QVERIFY(!data::UserHasPassword(ui_->db(), own_));
        QVERIFY(logsIn(QStringLiteral("Иванов"), QString()));
        QVERIFY(!logsIn(QStringLiteral("Иванов"), QStringLiteral("старый")));
    }

    void userWhoseRowIsGone() {
        frmСменаПароля *w = opened();
        enter(w, QStringLiteral("старый"));
        QCOMPARE(w->step(), 2);
        // The row goes after the old password was accepted, so step two has to look the user up
        // again. It reports the loss and stays at step two.
        ui_->db().exec(QStringLiteral("DELETE FROM \"Пользователи\" WHERE \"Код\" = ?"), {own_});
        enter(w, QStringLiteral("новый"));
        QCOMPARE(ui_->dialogs.texts(), QStringList{QStringLiteral("Пользователь не зарегистрирован.")});
        QCOMPARE(w->step(), 2);
        QVERIFY(VerifyPassword(ui_->db(), other_, QStringLiteral("чужой")));
    }

    void mainWindowMenusOpenTheUsersWindows() {
        // Set before the main window is built and loaded, so whatever it reads from the session
        // then is already in place.
        session().WorkPlace = 1;
        session().IsAdministrator = true;
        frmMain m(ui_->db());
        m.Form_Load();
        m.show();
        m.item(QStringLiteral("mnuViewDataПользователи"))->trigger();
        QVERIFY(dynamic_cast<users::frmПользователи *>(m.activeChild()));
        m.item(QStringLiteral("mnuViewDataАнкета"))->trigger();
        QVERIFY(dynamic_cast<users::frmАнкета *>(m.activeChild()));
        m.item(QStringLiteral("mnuParol"))->trigger();
        auto *w = dynamic_cast<frmСменаПароля *>(m.activeChild());
        QVERIFY(w);
        QCOMPARE(w->step(), 1);
        enter(w, QStringLiteral("старый"));
        enter(w, QStringLiteral("из меню"));
        enter(w, QStringLiteral("из меню"));
        QVERIFY(VerifyPassword(ui_->db(), own_, QStringLiteral("из меню")));
        QVERIFY(ui_->dialogs.shown.isEmpty());
        m.close();
        // m ends with this test, so the registry is pointed back at the fixture's area, which
        // lives until cleanup.
        WindowRegistry::instance().setArea(&ui_->area);
    }

    // Step three already holds a new password to be repeated. Opening the window again must drop
    // it and ask for the old one, without making a second window.
    void openedAgainStartsOver() {
        frmСменаПароля *w = opened();
        enter(w, QStringLiteral("старый"));
        enter(w, QStringLiteral("первый"));
        QCOMPARE(w->step(), 3);
        QCOMPARE(opened(), w); // the same window, at its first step again
        QCOMPARE(w->step(), 1);
        QCOMPARE(w->Label1->text(), QStringLiteral("Для установки нового пароля вспомните прежний"));
        QVERIFY(w->txtPass->text().isEmpty());
        QCOMPARE(w->focusWidget(), w->txtPass);
        // Closing abandons the change.
        QVERIFY(test::UiFixture::closeWindow(w));
        QVERIFY(VerifyPassword(ui_->db(), own_, QStringLiteral("старый")));
    }
};

QTEST_MAIN(PasswordChangeTest)
#include "test_ui_password.moc"
