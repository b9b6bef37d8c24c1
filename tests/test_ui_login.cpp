// The login window, driven as a user drives it.
#include "data/Passwords.h"
#include "forms/core/Dialogs.h"
#include "forms/core/Session.h"
#include "shell/core/UserSettings.h"
#include "shell/frmLogin.h"
#include "support/TempSettings.h"
#include "support/TestDb.h"
#include "support/Typing.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using namespace nortap;

namespace {
// The line break and the six blanks are part of the text; the messages are compared exactly.
const QString NotFound = QStringLiteral("Нет в списке такой фамилии\n      Попробуйте еще раз");
// Also decides which caption attempts() expects, because the two refusals come under different
// captions.
const QString Wrong = QStringLiteral("Пароль неверен, Попробуйте еще раз!");
// Fifty letters, stored whole for one user. Typed twice over, as 100 letters, it must simply not
// be found.
const QString LongName = QString(50, QChar(u'Щ'));

using test::type;
} // namespace

// Each test fills a fresh database with users that differ in stored password, access and point,
// then opens the login window, fills its boxes and presses its buttons. The outcome is checked in
// four places that must agree: the dialog result, the messages in dialogs_, the global session()
// and the user settings. A login writes the session and the settings; a refusal or a cancel must
// leave both untouched. The settings, database and session are renewed before each data row.
class LoginTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TempSettings> settings_;
    std::unique_ptr<test::TestDb> t_;
    ScriptedDialogs dialogs_;
    // Keyed by a label of the test, which is not always the stored name: two users share one name
    // apart from letter case, and the fifty-letter name goes under a short key.
    QHash<QString, qint64> codes_;

    // Writes the password column exactly as given, without SetPassword(), so a test can plant a
    // null, an empty text, clear text or a hash record. Access is a QVariant for the same reason:
    // it may be null or outside the range of a byte.
    qint64 user(const QString &name, const QVariant &access, const QVariant &stored, bool archived = false,
                const QVariant &point = QVariant()) {
        return t_->db().insertReturningKey(QStringLiteral("Пользователи"),
                                           {QStringLiteral("Имя"), QStringLiteral("Допуск"),
                                            QStringLiteral("Пароль"), QStringLiteral("Архив"),
                                            QStringLiteral("Точка")},
                                           {name, access, stored, archived, point});
    }
    // The raw column, not a check of it. A null comes back as an empty string.
    QString storedPassword(qint64 code) {
        return t_->db()
            .scalar(QStringLiteral("SELECT \"Пароль\" FROM \"Пользователи\" WHERE \"Код\" = ?"), {code})
            .toString();
    }

  private slots:
    void init() {
        // Holds the remembered user name, which would otherwise pass from one row to the next;
        // rememberedNameAndFocus() starts from an empty name box.
        settings_ = std::make_unique<test::TempSettings>();
        t_ = std::make_unique<test::TestDb>();
        codes_.clear();
        codes_[QStringLiteral("Иванов")] =
            user(QStringLiteral("Иванов"), 2, hashPassword(QStringLiteral("Пароль1")), false, 77);
        // A null password here and an empty text in the next row: both must count as "no
        // password".
        codes_[QStringLiteral("Петров")] = user(QStringLiteral("Петров"), 2, QVariant());
        codes_[QStringLiteral("Пустов")] = user(QStringLiteral("Пустов"), 1, QString());
        // Clear text in the password column. Login must accept it, and
        // clearTextIsReplacedByAHashRecord() checks what becomes of it.
        codes_[QStringLiteral("Сидоров")] = user(QStringLiteral("Сидоров"), 1, QStringLiteral("Old123"));
        codes_[QStringLiteral("Архивов")] =
            user(QStringLiteral("Архивов"), 2, hashPassword(QStringLiteral("a")), true);
        // The order of these two inserts matters: the login must take the first. Their access
        // differs, 2 and 1, so a wrong choice would show in the work place as well as in the code.
        codes_[QStringLiteral("Двойник1")] = user(QStringLiteral("Двойник"), 2, QVariant());
        codes_[QStringLiteral("Двойник2")] = user(QStringLiteral("двойник"), 1, QVariant());
        codes_[QStringLiteral("Странный")] = user(QStringLiteral("Странный"), QVariant(), QVariant());
        // 257 cut down to one byte would be 1, the administrator's value. This user must get no
        // work place instead.
        codes_[QStringLiteral("Сверх")] = user(QStringLiteral("Сверх"), 257, QVariant());
        codes_[QStringLiteral("Минус")] = user(QStringLiteral("Минус"), -1, QVariant());
        // The target of the wildcard rows: "adm_n" or "adm*" with the password "a" would log in
        // here if the name were used as a pattern.
        codes_[QStringLiteral("admin")] = user(QStringLiteral("admin"), 1, hashPassword(QStringLiteral("a")));
        codes_[QStringLiteral("Длинный")] = user(LongName, 2, QVariant());
        dialogs_ = ScriptedDialogs();
        setDialogs(&dialogs_);
        // The session is global, so without this the user code of an earlier login would fail the
        // checks that it is empty.
        session() = Session{};
    }
    void cleanup() {
        // The dialogs are detached first, then the database and the settings go, in the reverse
        // order of init().
        setDialogs(nullptr);
        t_.reset();
        settings_.reset();
    }

    // Each row is a whole sitting at one window: attempts in order, the messages they must bring,
    // and the state at the end. For rows that end without a login, "who" is empty and the work
    // place 0 is not looked at.
    void attempts_data() {
        QTest::addColumn<QStringList>("attempts"); // "name|password", in order
        QTest::addColumn<QString>("outcome");      // accepted, ended, open
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QString>("who"); // key of codes_ for an accepted login
        QTest::addColumn<int>("workPlace");

        QTest::newRow("found") << QStringList{"Иванов|Пароль1"} << "accepted" << QStringList{} << "Иванов"
                               << 2;
        // Blanks around the name are ignored in the search, though the session keeps the name as
        // typed.
        QTest::newRow("blanks around the name")
            << QStringList{"  Иванов  |Пароль1"} << "accepted" << QStringList{} << "Иванов" << 2;
        QTest::newRow("name in other case")
            << QStringList{"иВАНОВ|Пароль1"} << "accepted" << QStringList{} << "Иванов" << 2;
        QTest::newRow("password in other case")
            << QStringList{"Иванов|пароль1"} << "open" << QStringList{Wrong} << "" << 0;
        QTest::newRow("not found") << QStringList{"Кузнецов|x"} << "open" << QStringList{NotFound} << "" << 0;
        QTest::newRow("part of a name is not found")
            << QStringList{"Иван|Пароль1"} << "open" << QStringList{NotFound} << "" << 0;
        QTest::newRow("empty name") << QStringList{"|"} << "open" << QStringList{NotFound} << "" << 0;
        QTest::newRow("no password: empty box")
            << QStringList{"Петров|"} << "accepted" << QStringList{} << "Петров" << 2;
        // Access 1 here gives work place 1, the only one that makes an administrator.
        QTest::newRow("empty password text: empty box")
            << QStringList{"Пустов|"} << "accepted" << QStringList{} << "Пустов" << 1;
        QTest::newRow("no password: something typed")
            << QStringList{"Петров|x"} << "open" << QStringList{Wrong} << "" << 0;
        QTest::newRow("password: empty box refused")
            << QStringList{"Иванов|"} << "open" << QStringList{Wrong} << "" << 0;
        QTest::newRow("clear text of an older database")
            << QStringList{"Сидоров|Old123"} << "accepted" << QStringList{} << "Сидоров" << 1;
        QTest::newRow("clear text compared exactly")
            << QStringList{"Сидоров|old123"} << "open" << QStringList{Wrong} << "" << 0;
        // The archive mark does not bar a login.
        QTest::newRow("archived user logs in")
            << QStringList{"Архивов|a"} << "accepted" << QStringList{} << "Архивов" << 2;
        // The upper-case entry fits both rows of that name, so only their order decides.
        QTest::newRow("same name twice: the first row")
            << QStringList{"ДВОЙНИК|"} << "accepted" << QStringList{} << "Двойник1" << 2;
        QTest::newRow("empty access: no work place")
            << QStringList{"Странный|"} << "accepted" << QStringList{} << "Странный" << 0;
        QTest::newRow("access beyond a byte: no work place, no administrator")
            << QStringList{"Сверх|"} << "accepted" << QStringList{} << "Сверх" << 0;
        QTest::newRow("negative access: no work place")
            << QStringList{"Минус|"} << "accepted" << QStringList{} << "Минус" << 0;
        // In an SQL LIKE the underscore stands for any one character, so "adm_n" would find
        // "admin". The name must be compared as plain text.
        QTest::newRow("wildcard _ matches no other name")
            << QStringList{"adm_n|a"} << "open" << QStringList{NotFound} << "" << 0;
        QTest::newRow("wildcard % matches no name")
            << QStringList{"%|a"} << "open" << QStringList{NotFound} << "" << 0;
        // Three attempts fit in one row because three failures still leave the window open; a
        // fourth pattern here would end it.
        QTest::newRow("Access wildcards match no name")
            << QStringList{"adm*|a", "adm?n|a", "[a]dmin|a"} << "open"
            << QStringList{NotFound, NotFound, NotFound} << "" << 0;
        QTest::newRow("the longest name")
            << QStringList{LongName + "|"} << "accepted" << QStringList{} << "Длинный" << 2;
        QTest::newRow("a name longer than any stored")
            << QStringList{LongName + LongName + "|"} << "open" << QStringList{NotFound} << "" << 0;
        // A failure does not spoil a later success: the messages stay on record and the login is
        // complete.
        QTest::newRow("two failures then success")
            << QStringList{"Кузнецов|", "Иванов|нет", "Иванов|Пароль1"} << "accepted"
            << QStringList{NotFound, Wrong} << "Иванов" << 2;
        // Unknown names and wrong passwords count towards the same limit. Three failures of mixed
        // kind are still allowed, and the next attempt can succeed.
        QTest::newRow("three failures, then success")
            << QStringList{"Иванов|1", "Кузнецов|", "Иванов|2", "Иванов|Пароль1"} << "accepted"
            << QStringList{Wrong, NotFound, Wrong} << "Иванов" << 2;
        // Four failures but only three messages: the last one closes the window silently.
        QTest::newRow("the fourth failure ends without a message")
            << QStringList{"Иванов|1", "Кузнецов|", "Иванов|2", "Кузнецов|"} << "ended"
            << QStringList{Wrong, NotFound, Wrong} << "" << 0;
        QTest::newRow("the fourth failure ends: wrong password")
            << QStringList{"a|", "b|", "c|", "Иванов|x"} << "ended"
            << QStringList{NotFound, NotFound, NotFound} << "" << 0;
    }
    void attempts() {
        QFETCH(QStringList, attempts);
        QFETCH(QString, outcome);
        QFETCH(QStringList, messages);
        QFETCH(QString, who);
        QFETCH(int, workPlace);

        frmLogin w(t_->db());
        w.show();
        QString typedName;
        for (const QString &a : attempts) {
            // Catches a window that ends too early, for example after the third failure, before
            // the next entry would go into a closed window.
            QVERIFY2(w.isVisible(), "the window closed before the attempt");
            // Splits at the first bar: "Петров|" gives an empty password, and "|" leaves both
            // boxes empty.
            const qsizetype bar = a.indexOf(QLatin1Char('|'));
            typedName = a.left(bar);
            w.txtUserName->setText(typedName);
            w.txtPassword->setText(a.mid(bar + 1));
            QTest::mouseClick(w.cmdOK, Qt::LeftButton);
        }
        QCOMPARE(dialogs_.texts(), messages);
        // Runs over the messages actually shown, after their texts and order have been compared as
        // a whole.
        for (const auto &d : dialogs_.shown)
            QCOMPARE(d.caption, d.text == Wrong ? QStringLiteral("Login") : QStringLiteral("Нортап"));
        // Failed attempts with the window still open must leave no trace: no user in the session,
        // and no remembered name.
        if (outcome == QLatin1String("open")) {
            QVERIFY(w.isVisible());
            QVERIFY(session().CurrentUserCode.isEmpty());
            QVERIFY(!HasSetting(SectionUser, QStringLiteral("SysName")));
        } else if (outcome == QLatin1String("ended")) {
            QVERIFY(!w.isVisible());
            QCOMPARE(w.result(), int(QDialog::Rejected));
            QVERIFY(session().CurrentUserCode.isEmpty());
            QVERIFY(!HasSetting(SectionUser, QStringLiteral("SysName")));
            QVERIFY(!HasSetting(SectionUser, QStringLiteral("SysKodName")));
        } else {
            QVERIFY(!w.isVisible());
            QCOMPARE(w.result(), int(QDialog::Accepted));
            // Compares the code, not the name, so for the doubled name this tells which of the two
            // rows was taken.
            QCOMPARE(session().CurrentUserCode, QString::number(codes_.value(who)));
            QCOMPARE(session().CurrentUserName, typedName); // as typed, blanks included
            QCOMPARE(int(session().WorkPlace), workPlace);
            // Follows from the work place alone, so access 257 and -1, which give 0, must not make
            // an administrator.
            QCOMPARE(session().IsAdministrator, workPlace == 1);
            QCOMPARE(GetSetting(SectionUser, QStringLiteral("SysName")), typedName);
            QCOMPARE(GetSetting(SectionUser, QStringLiteral("SysKodName")), session().CurrentUserCode);
        }
    }

    // The second login follows in the same session, where 77 is still set. An empty point must
    // overwrite it with 0 and not leave the previous user's point standing.
    void lastPointComesFromTheUser() {
        frmLogin w(t_->db());
        w.show();
        w.txtUserName->setText(QStringLiteral("Иванов"));
        w.txtPassword->setText(QStringLiteral("Пароль1"));
        w.cmdOK->click();
        QCOMPARE(session().LastPointCode, 77);
        frmLogin w2(t_->db());
        w2.show();
        w2.txtUserName->setText(QStringLiteral("Петров"));
        w2.cmdOK->click();
        QCOMPARE(session().LastPointCode, 0); // an empty Точка
    }

    void clearTextIsReplacedByAHashRecord() {
        const qint64 code = codes_.value(QStringLiteral("Сидоров"));
        // Fixes the starting state, so the hash record found later can only come from this login.
        QCOMPARE(storedPassword(code), QStringLiteral("Old123"));
        frmLogin w(t_->db());
        w.show();
        w.txtUserName->setText(QStringLiteral("Сидоров"));
        w.txtPassword->setText(QStringLiteral("Old123"));
        w.cmdOK->click();
        QCOMPARE(w.result(), int(QDialog::Accepted));
        QVERIFY(isHashRecord(storedPassword(code)));
        QVERIFY(!storedPassword(code).contains(QStringLiteral("Old123")));
        // The new record must still accept the same password, or the user would be shut out at the
        // next login.
        QVERIFY(VerifyPassword(t_->db(), code, QStringLiteral("Old123")));
    }

    // The first window logs in and is destroyed before the second is built, so the name can reach
    // the second only through the saved settings. The leading blank shows that it is saved as
    // typed. With a name already filled in, the focus starts in the password box.
    void rememberedNameAndFocus() {
        {
            frmLogin w(t_->db());
            w.show();
            QVERIFY(w.txtUserName->text().isEmpty());
            QCOMPARE(w.focusWidget(), w.txtUserName);
            type(w.txtUserName, QStringLiteral(" Петров"));
            QTest::keyClick(w.txtUserName, Qt::Key_Return); // Enter presses OK
            QCOMPARE(w.result(), int(QDialog::Accepted));
        }
        frmLogin next(t_->db());
        next.show();
        QCOMPARE(next.txtUserName->text(), QStringLiteral(" Петров"));
        QCOMPARE(next.focusWidget(), next.txtPassword);
    }

    void wrongPasswordSelectsTheTypedText() {
        frmLogin w(t_->db());
        w.show();
        w.txtUserName->setText(QStringLiteral("Иванов"));
        w.activateWindow();
        // The focus changes below need a window that is really active, so the test waits for it.
        QVERIFY(QTest::qWaitForWindowActive(&w));
        // In a QDialog a focused button can take over as the default one. If Отказ kept that role,
        // Enter in the password box would cancel the login and no message would come.
        w.cmdCancel->setFocus(); // a visit to Отказ leaves Enter in the boxes with OK
        w.txtPassword->setFocus();
        type(w.txtPassword, QStringLiteral("неверный"));
        QTest::keyClick(w.txtPassword, Qt::Key_Return);
        QCOMPARE(dialogs_.texts(), QStringList{Wrong});
        QCOMPARE(w.focusWidget(), w.txtPassword);
        // The entry stays and is selected, so typing again replaces it; the name is not touched.
        QCOMPARE(w.txtPassword->selectedText(), QStringLiteral("неверный"));
        QCOMPARE(w.txtUserName->text(), QStringLiteral("Иванов"));
        // an unknown name leaves the boxes as they are
        w.txtUserName->setText(QStringLiteral("Кузнецов"));
        w.txtUserName->setFocus();
        w.cmdOK->click();
        // lastText() is used because the refusal from the first half of the test is still in the
        // list.
        QCOMPARE(dialogs_.lastText(), NotFound);
        QCOMPARE(w.txtUserName->text(), QStringLiteral("Кузнецов"));
        QCOMPARE(w.txtPassword->text(), QStringLiteral("неверный"));
    }

    void cancelEndsWithNothingWritten_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("Отказ") << "click";
        QTest::newRow("Esc") << "esc";
        QTest::newRow("Enter on Отказ") << "enter";
        QTest::newRow("Space on Отказ") << "space";
    }
    void cancelEndsWithNothingWritten() {
        QFETCH(QString, how);
        frmLogin w(t_->db());
        w.show();
        // A valid name and password are filled in on purpose: if the key or click reached OK, the
        // login would succeed and the checks below would fail.
        w.txtUserName->setText(QStringLiteral("Иванов"));
        w.txtPassword->setText(QStringLiteral("Пароль1"));
        if (how == QLatin1String("esc")) {
            QTest::keyClick(w.txtPassword, Qt::Key_Escape);
        } else if (how == QLatin1String("click")) {
            QTest::mouseClick(w.cmdCancel, Qt::LeftButton);
        } else {
            // Tab from the password box reaches OK, then Отказ
            w.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&w));
            w.txtPassword->setFocus();
            QTest::keyClick(w.txtPassword, Qt::Key_Tab);
            QCOMPARE(w.focusWidget(), w.cmdOK);
            QTest::keyClick(w.cmdOK, Qt::Key_Tab);
            QCOMPARE(w.focusWidget(), w.cmdCancel);
            // Space presses the focused button, while Enter goes through the dialog's handling of
            // default buttons, so the two are separate cases.
            QTest::keyClick(w.cmdCancel, how == QLatin1String("enter") ? Qt::Key_Return : Qt::Key_Space);
        }
        QCOMPARE(w.result(), int(QDialog::Rejected));
        QVERIFY(!w.isVisible());
        QVERIFY(dialogs_.shown.isEmpty());
        QVERIFY(session().CurrentUserCode.isEmpty());
        // Stricter than looking for a missing key: the settings file itself must not have been
        // created.
        QVERIFY(!QFileInfo::exists(settings_->file()));
    }

    void controlsAsTheUserSeesThem() {
        frmLogin w(t_->db());
        w.show();
        QCOMPARE(w.Label1->text(), QStringLiteral("Нортап"));
        QCOMPARE(w.Label1->font().pointSize(), 24);
        QCOMPARE(w.lblLabels[0]->text(), QStringLiteral("Имя:"));
        // The buddy is the field that a label's shortcut leads to, so each label must be tied to
        // its own box.
        QCOMPARE(w.lblLabels[0]->buddy(), w.txtUserName);
        QCOMPARE(w.lblLabels[1]->text(), QStringLiteral("Пароль"));
        QCOMPARE(w.lblLabels[1]->buddy(), w.txtPassword);
        QCOMPARE(w.txtPassword->echoMode(), QLineEdit::Password);
        type(w.txtPassword, QStringLiteral("тайна"));
        QCOMPARE(w.txtPassword->displayText(), QStringLiteral("*****"));
        QCOMPARE(w.cmdOK->text(), QStringLiteral("OK"));
        QVERIFY(w.cmdOK->isDefault());
        QCOMPARE(w.cmdCancel->text(), QStringLiteral("Отказ"));
        // findChild() searches by object name. The parentheses in "lblLabels(0)" are simply part
        // of that name.
        for (const char *name : {"txtUserName", "txtPassword", "cmdOK", "cmdCancel", "Label1", "Pict1",
                                 "Picture1", "Picture2", "lblLabels(0)", "lblLabels(1)"})
            QVERIFY2(w.findChild<QWidget *>(QString::fromUtf8(name)), name);
        QCOMPARE(w.txtUserName->accessibleName(), QStringLiteral("Имя"));
        QCOMPARE(w.cmdCancel->accessibleName(), QStringLiteral("Отказ"));
        QVERIFY(w.windowState() & Qt::WindowMaximized);
        // the panel sits in the middle of the window
        const QPoint centre = w.Pict1->geometry().center();
        // One pixel is allowed for whole-number rounding: a panel 200 wide placed at 300 in a
        // window 800 wide covers 300 to 499, and its centre is given as 399 against 400.
        QVERIFY(qAbs(centre.x() - w.width() / 2) <= 1);
        QVERIFY(qAbs(centre.y() - w.height() / 2) <= 1);
    }

    void iconDoubleClickShowsTheAboutBox() {
        frmLogin w(t_->db());
        w.show();
        // Sent to the picture itself; no login is needed for it.
        QTest::mouseDClick(w.Picture1, Qt::LeftButton);
        QCOMPARE(dialogs_.shown.size(), 1);
        QCOMPARE(dialogs_.shown[0].caption, QStringLiteral("Нортап"));
        QCOMPARE(dialogs_.shown[0].icon, Icon::None);
        // One line break means a text of exactly two lines; their wording is left open.
        QCOMPARE(dialogs_.shown[0].text.count(QLatin1Char('\n')), 1);
    }
};

QTEST_MAIN(LoginTest)
#include "test_ui_login.moc"
