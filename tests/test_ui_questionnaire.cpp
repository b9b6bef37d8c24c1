// The personal questionnaire, and the users window's way to it.
#include "data/Passwords.h"
#include "forms/core/Session.h"
#include "support/UiTest.h"
#include "users/Questionnaire.h"
#include "users/Users.h"

#include <QPushButton>
#include <QtTest>

using namespace nortap;
using users::frmАнкета;
using users::frmПользователи;

// Drives the questionnaire window and the users window with clicks and key presses, then checks
// both what the boxes show and what the tables hold. Rows are put in before the window that shows
// them is opened, and the tests share only the fixture and the global session, both renewed around
// each test. cmdUpdate has two roles that the tests lean on: in browse mode a click starts an
// edit, in edit mode the next click saves it. The last two tests go through the users window,
// which opens the questionnaire on a user's person and links a person to a user by name.
class QuestionnaireTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::UiFixture> ui_;

    // Returns the new row's "Код", which column() takes to find it again. The sex is left unset,
    // and the tests count on such a person being shown as "Женский".
    qint64 person(const QString &surname, const QString &name, const QString &patronymic) {
        return ui_->insert(QStringLiteral("Граждане"), {{QStringLiteral("Фамилия"), surname},
                                                        {QStringLiteral("Имя"), name},
                                                        {QStringLiteral("Отчество"), patronymic}});
    }
    // Reads the table, not the window, so it proves what was stored. A column name cannot be a
    // bound parameter and goes into the SQL text, so c must be a plain column name; only the code
    // is bound.
    QVariant column(qint64 code, const QString &c) {
        return ui_->scalar(QStringLiteral("SELECT \"%1\" FROM \"Граждане\" WHERE \"Код\" = ?").arg(c),
                           {code});
    }
    // The window is activated because the tests go on to check focus and send keys. A null from
    // open() skips that and is handed back to the caller.
    template <class W> W *opened(const QString &name) {
        auto *w = ui_->open<W>(name);
        if (w) ui_->activate(w);
        return w;
    }
    // Goes through key events because QLineEdit::setText() emits no textEdited and would not pass
    // for a user's edit. Ctrl+A and Backspace empty the box first, otherwise the new text would
    // join the old.
    static void retype(QWidget *box, const QString &text) {
        box->setFocus();
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(box, Qt::Key_Backspace);
        test::type(box, text);
    }
    // Key of the record the window stands on, taken from its recordset; a null key would come out
    // as 0.
    static qint64 current(forms::RecordWindowBase *w) {
        return w->recordset()->value(QStringLiteral("Код")).toLongLong();
    }

  private slots:
    // The session is global, so without this reset a test would start with what the one before
    // left in it.
    void init() {
        ui_ = std::make_unique<test::UiFixture>();
        session() = Session{};
    }
    // The fixture goes first, so its windows are taken down while the session is still as the test
    // left it.
    void cleanup() {
        ui_.reset();
        session() = Session{};
    }

    void pagesAndTheirKeys() {
        person(QStringLiteral("Иванов"), QStringLiteral("Иван"), QStringLiteral("Иванович"));
        auto *w = opened<frmАнкета>(QStringLiteral("frmАнкета"));
        QVERIFY(w);
        QCOMPARE(w->windowTitle(), QStringLiteral("Анкета"));
        QCOMPARE(w->tbsOptions()->count(), 4);
        QStringList tabs;
        for (int i = 0; i < 4; ++i)
            tabs << w->tbsOptions()->tabText(i);
        QCOMPARE(tabs, (QStringList{"Основные", "Рождение", "Проживание", "Другие"}));
        QCOMPARE(w->tbsOptions()->currentIndex(), 0);
        // isVisible() is also false for a box on a page not shown, which is how box 7 tells that
        // only the first page is up.
        QVERIFY(w->txtFields(1)->isVisible() && !w->txtFields(7)->isVisible());
        QCOMPARE(w->lblLabels(11)->text(), QStringLiteral("Поселение рождения:"));
        QCOMPARE(w->lblLabels(11)->buddy(), w->txtFields(11));
        QCOMPARE(w->txtFields(30)->accessibleName(), QStringLiteral("Квартира:"));
        QCOMPARE(w->text(1), QStringLiteral("Иванов"));
        // hidden boxes stay hidden on their pages
        for (int i : {4, 5, 6})
            QVERIFY(w->txtFields(i)->isHidden());
        // The page is turned before boxes 12 to 16 are checked: on a page not shown they would be
        // invisible anyway. Box 11, visible beside them, proves the page is up.
        w->tbsOptions()->setCurrentIndex(1);
        for (int i = 12; i <= 16; ++i)
            QVERIFY(!w->txtFields(i)->isVisible());
        QVERIFY(w->txtFields(11)->isVisible());
        w->tbsOptions()->setCurrentIndex(0);

        // Ctrl+Tab turns the pages inside the window instead of switching windows
        ui_->insert(QStringLiteral("Пользователи"), {{QStringLiteral("Имя"), QStringLiteral("x")}});
        // A second window gives the area something to switch to; with one window alone, the checks
        // that w stays active would pass whatever Ctrl+Tab did.
        auto *other = opened<frmПользователи>(QStringLiteral("frmПользователи"));
        QVERIFY(other);
        ui_->activate(w);
        ui_->area.activateWindow();
        // The window system activates a window in its own time, and focus takes hold only in an
        // active one, hence the wait before the keys.
        QVERIFY(QTest::qWaitForWindowActive(&ui_->area));
        w->txtFields(1)->setFocus();
        QTest::keyClick(w->txtFields(1), Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(w->tbsOptions()->currentIndex(), 1);
        QCOMPARE(ui_->area.activeSubWindow()->widget(), w);
        // From page 1 two presses lead to 3, the last of the four; one more goes round to 0, and a
        // step back from 0 goes round to 3.
        QTest::keyClick(w->tbsOptions(), Qt::Key_Tab, Qt::ControlModifier);
        QTest::keyClick(w->tbsOptions(), Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(w->tbsOptions()->currentIndex(), 3);
        QTest::keyClick(w->tbsOptions(), Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(w->tbsOptions()->currentIndex(), 0);
        // Qt reports Shift+Tab as Key_Backtab, so the backward turn needs that key together with
        // the Shift modifier.
        QTest::keyClick(w->tbsOptions(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(w->tbsOptions()->currentIndex(), 3);
        QCOMPARE(ui_->area.activeSubWindow()->widget(), w);
    }

    void firstPersonOfAnEmptyTable() {
        auto *w = opened<frmАнкета>(QStringLiteral("frmАнкета"));
        // With no record to work on, delete, update and refresh are off, while adding and the list
        // stay usable.
        QCOMPARE(w->Data1Bar()->caption(), QStringLiteral("Запись: 0 из 0"));
        QVERIFY(!w->cmdDelete()->isEnabled());
        QVERIFY(!w->cmdUpdate()->isEnabled());
        QVERIFY(!w->cmdRefresh()->isEnabled());
        QVERIFY(w->cmdAdd()->isEnabled());
        QVERIFY(w->cmdGrid()->isEnabled());

        // The answer is queued before the click, because the question is asked and answered inside
        // click().
        ui_->dialogs.answers << true;
        w->cmdAdd()->click();
        QCOMPARE(ui_->dialogs.texts(), QStringList{QStringLiteral("Cоздать новую запись ?")});
        // The caption tells the mode: "&Записать" while a record is being added, "&Изменить" once
        // it is saved.
        QCOMPARE(w->cmdUpdate()->text(), QStringLiteral("&Записать"));
        QVERIFY(w->cmdUpdate()->isEnabled());
        QCOMPARE(w->focusWidget(), w->txtFields(1));
        QVERIFY(!w->chkFields->isEnabled()); // not while adding
        QCOMPARE(w->chkFields->text(), QStringLiteral("Женский"));
        // Enter walks Фамилия -> Имя -> Отчество -> "&Записать"
        test::type(w->txtFields(1), QStringLiteral("Петрова"));
        QTest::keyClick(w->txtFields(1), Qt::Key_Return);
        QCOMPARE(w->focusWidget(), w->txtFields(2));
        test::type(w->txtFields(2), QStringLiteral("Анна"));
        QTest::keyClick(w->txtFields(2), Qt::Key_Return);
        QCOMPARE(w->focusWidget(), w->txtFields(3));
        test::type(w->txtFields(3), QStringLiteral("Сергеевна"));
        QTest::keyClick(w->txtFields(3), Qt::Key_Return);
        // Boxes 4 to 6 are hidden, so Enter in box 3 leads straight to the button.
        QCOMPARE(w->focusWidget(), w->cmdUpdate());
        QVERIFY(w->cmdUpdate()->isEnabled());
        w->cmdUpdate()->click();
        QCOMPARE(w->cmdUpdate()->text(), QStringLiteral("&Изменить"));
        QCOMPARE(ui_->count(QStringLiteral("Граждане")), 1);
        QCOMPARE(w->Data1Bar()->caption(), QStringLiteral("Запись: 1 из 1"));
        // Read only after the save, when the new row has its key and is the current record.
        const qint64 code = current(w);
        QCOMPARE(column(code, QStringLiteral("Фамилия")).toString(), QStringLiteral("Петрова"));
        QCOMPARE(column(code, QStringLiteral("Отчество")).toString(), QStringLiteral("Сергеевна"));
        // toBool() gives false for null as well as for 0, so this does not tell an unset sex from
        // a stored female one.
        QCOMPARE(column(code, QStringLiteral("Пол")).toBool(), false);
        QVERIFY(w->cmdDelete()->isEnabled() && w->cmdUpdate()->isEnabled() && w->cmdRefresh()->isEnabled());
        QCOMPARE(w->focusWidget(), w->cmdAdd());
    }

    void sexIsSetInAnEditOnly() {
        const qint64 a = person(QStringLiteral("Иванов"), QStringLiteral("Иван"), QStringLiteral("Иванович"));
        person(QStringLiteral("Петрова"), QStringLiteral("Анна"), QStringLiteral("Сергеевна"));
        auto *w = opened<frmАнкета>(QStringLiteral("frmАнкета"));
        QVERIFY(!w->chkFields->isEnabled());
        w->cmdUpdate()->click();
        QVERIFY(w->chkFields->isEnabled());
        QCOMPARE(w->focusWidget(), w->txtFields(1));
        // The person starts as "Женский", so one click turns the box to "Мужской", stored as true.
        w->chkFields->click();
        QCOMPARE(w->chkFields->text(), QStringLiteral("Мужской"));
        w->cmdUpdate()->click();
        QVERIFY(!w->chkFields->isEnabled());
        QCOMPARE(column(a, QStringLiteral("Пол")).toBool(), true);
        // moving on shows the next person's sex
        w->Data1()->navigate(data::DataControl::Action::MoveNext);
        QCOMPARE(w->text(1), QStringLiteral("Петрова"));
        QCOMPARE(w->chkFields->text(), QStringLiteral("Женский"));
        w->Data1()->navigate(data::DataControl::Action::MovePrevious);
        QCOMPARE(w->chkFields->text(), QStringLiteral("Мужской"));
    }

    // Boxes 13 to 16 show the same column as box 11 but are hidden. Were one of them to write the
    // "Тверь" it was loaded with, it would undo the "Москва" typed in box 11.
    void hiddenBoxesNeverWrite() {
        const qint64 a = person(QStringLiteral("Иванов"), QStringLiteral("Иван"), QStringLiteral("Иванович"));
        // No WHERE is needed with a single person in the table. It runs before the window opens,
        // so the boxes load these values.
        ui_->db().exec(
            QStringLiteral("UPDATE \"Граждане\" SET \"Поселение рождения\" = ?, \"Национальность\" = ?"),
            {QStringLiteral("Тверь"), QStringLiteral("длинное значение, которое не трогали")});
        auto *w = opened<frmАнкета>(QStringLiteral("frmАнкета"));
        w->cmdUpdate()->click();
        w->tbsOptions()->setCurrentIndex(1);
        retype(w->txtFields(11), QStringLiteral("Москва"));
        w->cmdUpdate()->click();
        QCOMPARE(column(a, QStringLiteral("Поселение рождения")).toString(), QStringLiteral("Москва"));
        // The save must leave a column nobody edited exactly as it was, neither cut nor cleared.
        QCOMPARE(column(a, QStringLiteral("Национальность")).toString(),
                 QStringLiteral("длинное значение, которое не трогали"));
        for (int i = 13; i <= 16; ++i)
            QCOMPARE(w->text(i), QStringLiteral("Москва"));
    }

    void questionnaireOfTheUsersPerson() {
        person(QStringLiteral("Иванов"), QStringLiteral("Иван"), QStringLiteral("Иванович"));
        // The user's person is the second of three, so landing on her cannot be mistaken for
        // opening at the first record or stopping at the last.
        const qint64 b =
            person(QStringLiteral("Петрова"), QStringLiteral("Анна"), QStringLiteral("Сергеевна"));
        person(QStringLiteral("Сидоров"), QStringLiteral("Пётр"), QStringLiteral("Ильич"));
        ui_->insert(QStringLiteral("Пользователи"),
                    {{QStringLiteral("Имя"), QStringLiteral("anna")}, {QStringLiteral("Гражданин"), b}});
        ui_->insert(QStringLiteral("Пользователи"), {{QStringLiteral("Имя"), QStringLiteral("nobody")}});
        auto *u = opened<frmПользователи>(QStringLiteral("frmПользователи"));
        QCOMPARE(u->text(1), QStringLiteral("Петрова Анна Сергеевна"));
        u->CmdАнкета->click();
        // The button opens the window itself, so the test looks it up by name; the cast gives null
        // if it is not there or is of another class.
        auto *q = dynamic_cast<frmАнкета *>(WindowRegistry::instance().find(QStringLiteral("frmАнкета")));
        QVERIFY(q);
        QCOMPARE(ui_->area.activeSubWindow()->widget(), q);
        QCOMPARE(current(q), b);
        QCOMPARE(q->text(1), QStringLiteral("Петрова"));
        QCOMPARE(q->Data1Bar()->caption(), QStringLiteral("Запись: 2 из 3"));
        // the open questionnaire is moved again; a user without a person leaves it where it is
        q->Data1()->navigate(data::DataControl::Action::MoveLast);
        ui_->activate(u);
        u->CmdАнкета->click();
        QCOMPARE(current(q), b);
        ui_->activate(u);
        u->Data1()->navigate(data::DataControl::Action::MoveNext);
        QCOMPARE(u->text(3), QStringLiteral("nobody"));
        // Moved off Петрова first: if the click still used the earlier user's person, the window
        // would go back to her instead of staying on Иванов.
        q->Data1()->navigate(data::DataControl::Action::MoveFirst);
        u->CmdАнкета->click();
        QCOMPARE(q->text(1), QStringLiteral("Иванов"));
    }

    void usersPersonIsPickedByName() {
        person(QStringLiteral("Иванов"), QStringLiteral("Иван"), QStringLiteral("Иванович"));
        const qint64 b =
            person(QStringLiteral("Петрова"), QStringLiteral("Анна"), QStringLiteral("Сергеевна"));
        const qint64 code =
            ui_->insert(QStringLiteral("Пользователи"), {{QStringLiteral("Имя"), QStringLiteral("anna")}});
        auto *u = opened<frmПользователи>(QStringLiteral("frmПользователи"));
        // Trimmed, so that a full name made up of nothing but blanks also counts as no person.
        QVERIFY(u->text(1).trimmed().isEmpty());
        u->cmdUpdate()->click();
        auto *c = u->lookupCombo(QStringLiteral("DBCГраждане"));
        QVERIFY(c->isVisible());
        // findText() returns -1 when nothing matches, and row 0 is a proper hit, hence >= 0.
        QVERIFY(c->findText(QStringLiteral("Петрова Анна Сергеевна")) >= 0);
        c->setFocus();
        // The name is typed, not picked from the list, so the save has to find the person's key
        // from the text alone.
        retype(c->lineEdit(), QStringLiteral("Петрова Анна Сергеевна"));
        u->cmdUpdate()->click();
        // The users table holds the person's key, not the name; the name shown afterwards is
        // looked up through it.
        QCOMPARE(ui_->scalar(QStringLiteral("SELECT \"Гражданин\" FROM \"Пользователи\" WHERE \"Код\" = ?"),
                             {code})
                     .toLongLong(),
                 b);
        QCOMPARE(u->text(1), QStringLiteral("Петрова Анна Сергеевна"));
        QVERIFY(!c->isVisible());
    }
};

// Makes main() with a QApplication and runs the private slots as tests, with init() and cleanup()
// around each.
QTEST_MAIN(QuestionnaireTest)
#include "test_ui_questionnaire.moc"
