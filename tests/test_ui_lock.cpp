// The screen lock: prompt, unlock through the user's password, the prompt timer, the animation.
#include "data/Passwords.h"
#include "forms/core/Dialogs.h"
#include "forms/core/Twips.h"
#include "shell/ScreenLock.h"
#include "support/TestDb.h"
#include "support/Typing.h"

#include <QLabel>
#include <QLineEdit>
#include <QTextEdit>
#include <QtTest>

using namespace nortap;

namespace {
// Compared letter for letter with the message shown. One test uses it the other way round: a check
// that fails for another reason must show some other text.
const QString Wrong = QStringLiteral("Пароль неверен, Попробуйте еще раз!");
using test::type;
} // namespace

// Each test puts one user into a fresh database, opens a lock on that user's code and drives it
// with simulated clicks and keys or by calling handlers such as Timer2_Timer() and Text1_Enter()
// directly. Calling the timer handlers by hand spares the waits of 200 ms and 30 s and makes the
// number of ticks exact. The result is read from unlocked(), from the visibility of the window and
// its two prompt boxes, and from the messages collected in dialogs_.
class ScreenLockTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TestDb> t_;
    ScriptedDialogs dialogs_;

    // Inserts a row with the name alone and lets SetPassword() write the password, so the stored
    // form is the one the program itself produces. The returned key is what a lock is opened on.
    qint64 user(const QString &name, const QString &password) {
        const qint64 code =
            t_->db().insertReturningKey(QStringLiteral("Пользователи"), {QStringLiteral("Имя")}, {name});
        SetPassword(t_->db(), code, password);
        return code;
    }
    // The lock looks up the password only when Enter is pressed, so the database must outlive it.
    // Tests keep the result in a local variable, which is gone before cleanup() drops the
    // database.
    std::unique_ptr<frmЗаставка1> shown(qint64 code) {
        auto lock = std::make_unique<frmЗаставка1>(t_->db(), code);
        lock->show();
        // Left running, a tick every 200 ms could move a picture between reading its position and
        // comparing it.
        lock->Timer1.stop(); // the test moves the pictures itself
        return lock;
    }

  private slots:
    // Qt Test calls this before each test function and again before each data row, so no row sees
    // the users or messages of another.
    void init() {
        t_ = std::make_unique<test::TestDb>();
        // The assignment empties the list of messages but keeps the object whose address goes to
        // setDialogs(). Checks such as "exactly one message" count from here.
        dialogs_ = ScriptedDialogs();
        setDialogs(&dialogs_);
    }
    void cleanup() {
        // The pointer is withdrawn here because it refers to a member of this test object.
        setDialogs(nullptr);
        t_.reset();
    }

    // Builds the lock itself instead of using shown(), which would already have stopped Timer1.
    // The prompt timer must have its interval set but stay idle until a prompt appears.
    void opensLockedWithoutPrompt() {
        frmЗаставка1 lock(t_->db(), user(QStringLiteral("Иванов"), QStringLiteral("тайна")));
        lock.show();
        QVERIFY(lock.Timer1.isActive());
        QCOMPARE(lock.Timer1.interval(), 200);
        QVERIFY(!lock.Timer2.isActive());
        QCOMPARE(lock.Timer2.interval(), 30000);
        QCOMPARE(lock.Timer1.objectName(), QStringLiteral("Timer1"));
        QCOMPARE(lock.Timer2.objectName(), QStringLiteral("Timer2"));
        QVERIFY(lock.Text1->isHidden());
        QVERIFY(lock.Text2->isHidden());
        QCOMPARE(lock.Text2->toPlainText(), QStringLiteral("ПК \"Нортап\"\nВведите пароль\n"));
        QCOMPARE(lock.Text1->echoMode(), QLineEdit::Password);
        // the password box is drawn in the window-text colour (black by default)
        lock.ShowPrompt();
        // The box is still empty, so a point 4 pixels from its right edge at half height shows
        // plain background, with no character in the way.
        const QImage box = lock.Text1->grab().toImage();
        QCOMPARE(box.pixelColor(box.width() - 4, box.height() / 2),
                 QApplication::palette().color(QPalette::WindowText));
        // Takes the prompt away again, so the checks below see the window without it.
        lock.Timer2_Timer();
        QVERIFY(lock.windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(lock.windowState() & Qt::WindowFullScreen);
        QVERIFY(lock.isModal());
        // Starting places and sizes in twips, 1440 to the inch, for pictures 1 to 4 in that order.
        const struct {
            int left, top, width, height;
        } start[] = {{1200, 3480, 1095, 1095},
                     {9240, 6840, 1455, 1575},
                     {7800, 480, 3135, 3615},
                     {3240, 720, 1575, 1365}};
        // picture() counts from 1 and the table from 0, hence the i - 1.
        for (int i = 1; i <= 4; ++i) {
            const auto &p = lock.picture(i);
            QCOMPARE(p.left, start[i - 1].left);
            QCOMPARE(p.top, start[i - 1].top);
            QCOMPARE(p.width, start[i - 1].width);
            QCOMPARE(p.height, start[i - 1].height);
            QCOMPARE(p.stepX, 100);
            QCOMPARE(p.stepY, 100);
        }
        // The widget itself is placed in pixels: at 96 dpi, 1200 twips are 80 pixels.
        QCOMPARE(lock.Picture1->x(), twipsToPixels(1200, lock.logicalDpiX()));
        QVERIFY(!lock.Image1->pixmap().isNull());
        QVERIFY(!lock.Picture3->pixmap().isNull());
    }

    // The column only names the action; promptAppears() turns it into an event. Its last branch
    // takes whatever is not named before, here "esc".
    void promptAppears_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("click on the background") << "background";
        QTest::newRow("click on a picture") << "picture3";
        QTest::newRow("click on the icon") << "image1";
        QTest::newRow("a key") << "key";
        QTest::newRow("Esc is just a key") << "esc";
    }
    void promptAppears() {
        QFETCH(QString, how);
        auto lock = shown(user(QStringLiteral("Иванов"), QStringLiteral("тайна")));
        if (how == QLatin1String("background"))
            QTest::mouseClick(lock.get(), Qt::LeftButton, {}, QPoint(5, 5));
        else if (how == QLatin1String("picture3"))
            QTest::mouseClick(lock.get(), Qt::LeftButton, {}, lock->Picture3->geometry().center());
        else if (how == QLatin1String("image1"))
            QTest::mouseClick(lock.get(), Qt::LeftButton, {}, lock->Picture1->geometry().center());
        else if (how == QLatin1String("key"))
            QTest::keyClick(lock.get(), Qt::Key_A);
        else
            QTest::keyClick(lock.get(), Qt::Key_Escape);
        // Esc would normally reject a QDialog, so the window still being visible matters most for
        // that row.
        QVERIFY(lock->isVisible());
        QVERIFY(!lock->Text1->isHidden());
        QVERIFY(!lock->Text2->isHidden());
        // focusWidget() is the focus within this window, so the check does not need the window to
        // be active.
        QCOMPARE(lock->focusWidget(), lock->Text1);
        QVERIFY(lock->Timer2.isActive());
        QVERIFY(!lock->unlocked());
    }

    // The wrong entry "тайн" is the password without its last letter, so a matching beginning must
    // not be enough. An empty box opens the lock only for a user whose password is empty too.
    void unlock_data() {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("unlocks");
        QTest::newRow("right password") << "тайна"
                                        << "тайна" << true;
        QTest::newRow("wrong password") << "тайна"
                                        << "тайн" << false;
        QTest::newRow("letter case counts") << "тайна"
                                            << "ТАЙНА" << false;
        QTest::newRow("empty box, password set") << "тайна"
                                                 << "" << false;
        QTest::newRow("no password: empty box") << ""
                                                << "" << true;
        QTest::newRow("no password: something typed") << ""
                                                      << "x" << false;
    }
    void unlock() {
        QFETCH(QString, password);
        QFETCH(QString, typed);
        QFETCH(bool, unlocks);
        auto lock = shown(user(QStringLiteral("Иванов"), password));
        // This key only raises the prompt and must not land in the box: the next check wants
        // exactly one asterisk for each character typed afterwards, five for "тайна" and none for
        // an empty entry.
        QTest::keyClick(lock.get(), Qt::Key_Space);
        type(lock->Text1, typed);
        QCOMPARE(lock->Text1->displayText(), QString(typed.size(), QLatin1Char('*')));
        QTest::keyClick(lock->Text1, Qt::Key_Return);
        QCOMPARE(lock->unlocked(), unlocks);
        QCOMPARE(lock->isVisible(), !unlocks);
        if (unlocks) {
            QCOMPARE(lock->result(), int(QDialog::Accepted));
            QVERIFY(dialogs_.shown.isEmpty());
            QVERIFY(!lock->Timer1.isActive());
        } else {
            // A refusal gives one message and leaves the entry in the box, focused and fully
            // selected, so that the next key typed replaces it.
            QCOMPARE(dialogs_.shown.size(), 1);
            QCOMPARE(dialogs_.shown[0].text, Wrong);
            QCOMPARE(dialogs_.shown[0].caption, QStringLiteral("Ошибка"));
            QCOMPARE(dialogs_.shown[0].icon, Icon::None);
            QCOMPARE(lock->focusWidget(), lock->Text1);
            QCOMPARE(lock->Text1->selectedText(), typed);
        }
    }

    // Five refusals must give five messages and leave the window open. The password is then
    // changed while the lock is up: the old one is refused and the new one accepted, which proves
    // that each attempt reads the database and not a value kept from the opening.
    void unlimitedAttemptsAndAChangedPassword() {
        const qint64 code = user(QStringLiteral("Иванов"), QStringLiteral("старый"));
        auto lock = shown(code);
        lock->ShowPrompt();
        for (int i = 0; i < 5; ++i) {
            lock->Text1->setText(QStringLiteral("нет"));
            lock->Text1_Enter();
        }
        QCOMPARE(dialogs_.shown.size(), 5);
        QVERIFY(lock->isVisible());
        SetPassword(t_->db(), code, QStringLiteral("новый"));
        lock->Text1->setText(QStringLiteral("старый"));
        lock->Text1_Enter();
        QVERIFY(lock->isVisible());
        lock->Text1->setText(QStringLiteral("новый"));
        lock->Text1_Enter();
        QVERIFY(lock->unlocked());
    }

    void aCheckThatCannotBeMadeIsNoWrongPassword() {
        auto lock = shown(user(QStringLiteral("Иванов"), QStringLiteral("тайна")));
        lock->ShowPrompt();
        type(lock->Text1, QStringLiteral("тайна"));
        // Dropped only after the lock is open and the right password typed, so the failure falls
        // in the check itself. The lock must stay closed, yet not blame the password.
        t_->db().execDirect(QStringLiteral("DROP TABLE \"Пользователи\""));
        QTest::keyClick(lock->Text1, Qt::Key_Return);
        QVERIFY(!lock->unlocked());
        QVERIFY(lock->isVisible());
        QCOMPARE(dialogs_.shown.size(), 1);
        QVERIFY(dialogs_.shown[0].text != Wrong);
        QVERIFY(!dialogs_.shown[0].text.isEmpty());
        QCOMPARE(dialogs_.shown[0].caption, QStringLiteral("Ошибка"));
        QCOMPARE(lock->focusWidget(), lock->Text1);
        QCOMPARE(lock->Text1->selectedText(), QStringLiteral("тайна"));
    }

    void onlyThePasswordCloses() {
        auto lock = shown(user(QStringLiteral("Иванов"), QStringLiteral("тайна")));
        // close() returns false when the window refuses the close event; reject() is the path a
        // QDialog takes on Esc. Both ways out are tried without a password.
        QVERIFY(!lock->close());
        lock->reject();
        QVERIFY(lock->isVisible());
        QVERIFY(!lock->Text1->isHidden()); // each attempt to leave only brings the prompt
    }

    void promptHiddenAtTheTick() {
        auto lock = shown(user(QStringLiteral("Иванов"), QStringLiteral("тайна")));
        QTest::mouseClick(lock.get(), Qt::LeftButton, {}, QPoint(5, 5));
        type(lock->Text1, QStringLiteral("тай"));
        // Called directly, since the real tick would take 30 s. It hides the prompt even with half
        // a password in the box.
        lock->Timer2_Timer(); // the tick comes while the user is typing
        QVERIFY(lock->Text1->isHidden());
        QVERIFY(lock->Text2->isHidden());
        QVERIFY(lock->Timer2.isActive()); // never switched off again
        QTest::keyClick(lock.get(), Qt::Key_B);
        QVERIFY(!lock->Text1->isHidden());
        QCOMPARE(lock->focusWidget(), lock->Text1);
        lock->Timer2_Timer();
        QVERIFY(lock->Text1->isHidden());
        lock->Timer2_Timer(); // a tick with the prompt already gone changes nothing
        QVERIFY(lock->Text1->isHidden());
        QVERIFY(lock->isVisible());
    }

    void picturesMoveAndBounce() {
        auto lock = shown(user(QStringLiteral("Иванов"), QStringLiteral("тайна")));
        // A fixed size makes the limits known: at 96 dpi, 800 pixels are 12000 twips. The area is
        // read after the resize for that reason.
        lock->resize(800, 600);
        const Area a = lock->area();
        QCOMPARE(a.width, pixelsToTwips(800, lock->logicalDpiX()));
        // one tick: every picture moves by its steps
        const int left4 = lock->picture(4).left, top4 = lock->picture(4).top;
        lock->Timer1_Timer();
        QCOMPARE(lock->picture(4).left, left4 + 100);
        QCOMPARE(lock->picture(4).top, top4 + 100);
        QCOMPARE(lock->Picture4->x(), twipsToPixels(left4 + 100, lock->logicalDpiX()));
        // a picture past the right edge turns, and one tick later it is moving back inside
        auto &p = lock->picture(1);
        // Leaves 50 twips to the right edge. The step of 100 carries the picture 50 past it and
        // the step turns to -100 in the same tick; the next tick brings it back to 50 inside. The
        // top of 2000 keeps it clear of the upper and lower edges.
        p.left = a.width - p.width - 50;
        p.top = 2000;
        p.stepX = 100;
        lock->Timer1_Timer();
        QCOMPARE(p.stepX, -100);
        const int outside = p.left;
        lock->Timer1_Timer();
        QCOMPARE(p.left, outside - 100);
        QVERIFY(p.left + p.width <= a.width);
        // a picture larger than the window: the right and bottom tests win
        auto &big = lock->picture(3);
        // After one tick the left side is at -150 and the right side 850 beyond the window, so
        // opposite edges both ask for a turn. The step must end negative, as the right and bottom
        // edges demand.
        big = {-50, -50, a.width + 1000, a.height + 1000, -100, -100};
        lock->Timer1_Timer();
        QCOMPARE(big.stepX, -100);
        QCOMPARE(big.stepY, -100);
    }
};

QTEST_MAIN(ScreenLockTest)
#include "test_ui_lock.moc"
