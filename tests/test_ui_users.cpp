// The users window, driven as an administrator drives it.
#include "data/Passwords.h"
#include "data/Users.h"
#include "forms/DataGrid.h"
#include "forms/core/Session.h"
#include "shell/frmLogin.h"
#include "support/TempSettings.h"
#include "support/UiTest.h"
#include "users/Users.h"

#include <QAbstractItemModel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QtTest>

using namespace nortap;
using users::frmПользователи;

namespace {
// Table name for the fixture's insert and count calls. The SQL text in column() and in some tests
// spells the same table out again, so renaming it means changing those strings too.
const QString Users = QStringLiteral("Пользователи");
} // namespace

// Qt Test runs each private slot as a test, with init() before and cleanup() after it, and again
// for each row of a _data slot, so no test sees another's users. A test usually adds its users,
// opens the window, queues the answers for coming dialogs, clicks and types, and then compares
// button captions and dialog texts with what column(), VerifyPassword() and logsIn() find. The
// button captions tell browse mode from edit mode.
class UsersWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TempSettings> settings_;
    // Declared after settings_, so it would also be destroyed before it by default; cleanup()
    // keeps the same order explicitly.
    std::unique_ptr<test::UiFixture> ui_;
    // Key of the user that init() makes and puts into the session, which makes that row the "own
    // row" in the deletion tests. It is set again for every test.
    qint64 admin_ = 0;

    // Inserts the row first, because SetPassword() needs its key, and returns that key. Work place
    // ("Допуск") is 2 for everyone made here, admin included, so a test that types 1 sees a real
    // change, and one that needs an administrator at work place 1 must update the row itself. A
    // null password stands for a user without one.
    qint64 user(const QString &name, const QString &password,
                const QVariant &clearance = QStringLiteral("Откр"), bool archived = false) {
        const qint64 code = ui_->insert(Users, {{QStringLiteral("Имя"), name},
                                                {QStringLiteral("Допуск"), 2},
                                                {QStringLiteral("Секретность"), clearance},
                                                {QStringLiteral("Архив"), archived}});
        SetPassword(ui_->db(), code, password);
        return code;
    }
    // Reads one field straight from the database, so a test sees what was stored and not what the
    // window shows. The column name is pasted into the SQL because an identifier cannot be bound;
    // the key is bound as a parameter.
    QVariant column(qint64 code, const QString &c) {
        return ui_->scalar(QStringLiteral("SELECT \"%1\" FROM \"Пользователи\" WHERE \"Код\" = ?").arg(c),
                           {code});
    }
    // Returns null if no window of that type opens. The window is activated because the tests go
    // on to work with focus and keys. Tests add their users before calling this, so the window's
    // first reading already has them.
    frmПользователи *opened() {
        auto *w = ui_->open<frmПользователи>(QStringLiteral("frmПользователи"));
        if (w) ui_->activate(w);
        return w;
    }
    // Moves the window to the user of that name.
    static void goTo(frmПользователи *w, const QString &name) {
        w->recordset()->findFirst(
            data::Condition::compare(QStringLiteral("Имя"), data::Condition::Op::Eq, name));
    }
    // Replaces a box's text with key events instead of setText(), so the box reacts as it does to
    // a person typing. Focus comes first because the password box changes its behaviour with it.
    // The separate Backspace empties the box even when the new text is empty.
    static void retype(QWidget *box, const QString &text) {
        box->setFocus();
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(box, Qt::Key_Backspace);
        test::type(box, text);
    }
    // Runs a real login dialog against the fixture's database. A QDialog's result stays Rejected
    // until it is accepted, so a refused login that leaves the dialog open also gives false.
    bool logsIn(const QString &name, const QString &password) {
        frmLogin login(ui_->db());
        login.show();
        login.txtUserName->setText(name);
        login.txtPassword->setText(password);
        login.cmdOK->click();
        return login.result() == QDialog::Accepted;
    }
    // Names in the order of the window's recordset, read by row number without going through the
    // current record. The current filter applies, so archived users may be missing. List tests use
    // a name's position here as its row in the grid.
    QStringList names(frmПользователи *w) {
        QStringList n;
        auto rs = w->recordset();
        for (int r = 0; r < rs->totalCount(); ++r)
            n << rs->valueAt(r, rs->fieldIndex(QStringLiteral("Имя"))).toString();
        return n;
    }

  private slots:
    // The order matters: the settings exist before the fixture is built, and the fixture before
    // user() inserts through it. The session is reset before it is filled, so nothing set by an
    // earlier test stays in it.
    void init() {
        settings_ = std::make_unique<test::TempSettings>();
        ui_ = std::make_unique<test::UiFixture>();
        admin_ = user(QStringLiteral("admin"), QStringLiteral("admin"), QStringLiteral("СС"));
        session() = Session{};
        session().CurrentUserCode = QString::number(admin_);
        session().WorkPlace = 1;
    }
    // Tears down in the reverse order of init(): the fixture goes while its settings still exist,
    // and the session is emptied last.
    void cleanup() {
        ui_.reset();
        settings_.reset();
        session() = Session{};
    }

    // Goes through browse mode, edit mode and back, checking which controls are enabled or hidden
    // in each.
    void controlsAndModes() {
        user(QStringLiteral("Петров"), QString());
        frmПользователи *w = opened();
        QVERIFY(w);
        // Two users exist, admin and Петров, and the window stands on the first. That is why the
        // clearance box further down is expected to show "СС", the value init() gave admin.
        QCOMPARE(w->Data1Bar()->caption(), QStringLiteral("Запись: 1 из 2"));
        // A freshly opened window has this caption without an ampersand, while after a save it
        // reads "&Изменить". The tests compare the exact text, so the two spellings also tell
        // whether the window has been in edit mode.
        QCOMPARE(w->cmdUpdate()->text(), QStringLiteral("Изменить"));
        QCOMPARE(w->cmdAdd()->text(), QStringLiteral("&Новый"));
        QCOMPARE(w->cmdDelete()->text(), QStringLiteral("&Удалить"));
        QCOMPARE(w->cmdGrid()->text(), QStringLiteral("&Список"));
        QVERIFY(!w->cmdRefresh()->isVisible());
        QCOMPARE(w->CmdАнкета->text(), QStringLiteral("Анкета"));
        QCOMPARE(w->CmdАнкета->toolTip(), QStringLiteral("Открыть диалоговое окно \"Анкета\""));
        QCOMPARE(w->lblLabels(4)->text(), QStringLiteral("Системное имя"));
        QCOMPARE(w->lblLabels(4)->buddy(), w->txtFields(3));
        QCOMPARE(w->lblLabels(1)->text(), QStringLiteral("Допуск"));
        QCOMPARE(w->Label2->text(), QStringLiteral("Пароль"));
        QCOMPARE(w->Label2->buddy(), w->txtFields(0));
        QCOMPARE(w->Label3->text(), QStringLiteral("Допущен к работе с материалами"));
        QCOMPARE(w->Combo1->objectName(), QStringLiteral("Combo1"));
        QCOMPARE(w->txtFields(0)->objectName(), QStringLiteral("txtFields(0)"));
        QCOMPARE(w->txtFields(0)->accessibleName(), QStringLiteral("Пароль"));
        QVERIFY(w->Option1->isChecked());
        QCOMPARE(w->Option1->text(), QStringLiteral("Действующие"));
        QCOMPARE(w->Option2->text(), QStringLiteral("Все"));
        QCOMPARE(w->Combo1->count(), 4);
        QCOMPARE(w->Combo1->itemText(3), QStringLiteral("СС"));
        QCOMPARE(w->Combo1->currentText(), QStringLiteral("СС"));
        // browse mode: the clearance cannot be changed, the filter can
        QVERIFY(!w->Combo1->isEnabled());
        QVERIFY(w->Option1->isEnabled() && w->Option2->isEnabled());
        // isHidden() reports the widget's own hidden flag, whatever the state of its parents, so
        // the check does not depend on the window really being on screen.
        QVERIFY(w->lookupCombo(QStringLiteral("DBCГраждане"))->isHidden());
        w->cmdUpdate()->click();
        QCOMPARE(w->cmdUpdate()->text(), QStringLiteral("&Записать"));
        QVERIFY(w->Combo1->isEnabled());
        QVERIFY(!w->Option1->isEnabled() && !w->Option2->isEnabled());
        QVERIFY(!w->CmdАнкета->isEnabled());
        QVERIFY(!w->lookupCombo(QStringLiteral("DBCГраждане"))->isHidden());
        // Saving with nothing changed is enough to return to browse mode, where the clearance is
        // locked again.
        w->cmdUpdate()->click();
        QCOMPARE(w->cmdUpdate()->text(), QStringLiteral("&Изменить"));
        QVERIFY(!w->Combo1->isEnabled());
    }

    // Four kinds of user are compared: a short password, a longer one, one stored as plain text
    // and none. The first three must show the same placeholder, so the box tells neither the
    // password nor its length, only that there is one.
    void passwordBoxNeverHoldsTheRecord() {
        const qint64 longer = user(QStringLiteral("Длинный"), QStringLiteral("оченьдлинный"));
        // Inserted directly, not through user(), so that the password column holds the plain text
        // "Old1" and not what SetPassword() would write.
        const qint64 old = ui_->insert(Users, {{QStringLiteral("Имя"), QStringLiteral("Старый")},
                                               {QStringLiteral("Пароль"), QStringLiteral("Old1")}});
        user(QStringLiteral("Безпароля"), QString());
        frmПользователи *w = opened();
        auto *box = w->password();
        QCOMPARE(box->echoMode(), QLineEdit::Password);
        QStringList shown;
        for (const QString &n : QStringList{"admin", "Длинный", "Старый", "Безпароля"}) {
            goTo(w, n);
            // Proves that the window really moved; otherwise the same row could be read several
            // times and the collected texts would mean nothing.
            QCOMPARE(w->text(3), n);
            shown << box->text();
        }
        const QString p = users::PasswordBox::Placeholder;
        QCOMPARE(shown, (QStringList{p, p, p, QString()}));
        // The second half makes sure that the placeholder has not found its way into the stored
        // password.
        QVERIFY(!p.contains(QStringLiteral("Old1")) &&
                !column(longer, QStringLiteral("Пароль")).toString().contains(p));
        Q_UNUSED(old);
        // nor does the list: it has no password column at all
        forms::frmDataGrid *list = [&] {
            // The list opens as the active subwindow, and the cast gives null if some other window
            // is there. The check stands after the lambda because QVERIFY expands to a plain
            // return, which does not compile in a function that returns a pointer.
            w->cmdGrid()->click();
            return dynamic_cast<forms::frmDataGrid *>(ui_->area.activeSubWindow()->widget());
        }();
        QVERIFY(list);
        QAbstractItemModel *m = list->grdDataGrid->model();
        for (int c = 0; c < m->columnCount(); ++c)
            QVERIFY(m->headerData(c, Qt::Horizontal).toString() != QStringLiteral("Пароль"));
        for (int r = 0; r < m->rowCount(); ++r)
            for (int c = 0; c < m->columnCount(); ++c) {
                // Looks at every cell, not only at the headers, so a password shown under another
                // column's name would be caught, either as a hash record or as the old plain text.
                const QString cell = m->index(r, c).data().toString();
                QVERIFY(!cell.startsWith(QStringLiteral("$argon2id$")) && cell != QStringLiteral("Old1"));
            }
        test::UiFixture::closeWindow(list);
        // the mask is off only while the box has the focus
        goTo(w, QStringLiteral("Длинный"));
        w->cmdUpdate()->click();
        // Focus events reach a widget only in an active window, so the test waits for activation
        // before it relies on the echo mode following the focus.
        ui_->area.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&ui_->area));
        box->setFocus();
        QCOMPARE(box->echoMode(), QLineEdit::Normal);
        w->txtFields(3)->setFocus();
        QCOMPARE(box->echoMode(), QLineEdit::Password);
    }

    // Follows a new user from the question through saving to the login, and checks that the record
    // is stored under its own key with a hashed password.
    void newUserWithPasswordLogsIn() {
        frmПользователи *w = opened();
        // The question is asked inside the click, so its answer has to be queued beforehand.
        ui_->dialogs.answers << true;
        w->cmdAdd()->click();
        QCOMPARE(ui_->dialogs.lastText(), QStringLiteral("Cоздать новую запись ?"));
        QCOMPARE(w->cmdUpdate()->text(), QStringLiteral("&Записать"));
        QCOMPARE(w->Combo1->currentText(), QStringLiteral("Откр"));
        QVERIFY(w->password()->text().isEmpty());
        retype(w->txtFields(3), QStringLiteral("Сидоров"));
        retype(w->password(), QStringLiteral("тайна7"));
        w->cmdUpdate()->click();
        QCOMPARE(w->cmdUpdate()->text(), QStringLiteral("&Изменить"));
        QCOMPARE(w->text(3), QStringLiteral("Сидоров"));
        QCOMPARE(w->password()->text(), users::PasswordBox::Placeholder);
        // Taken from the window's own recordset, which shows that the window stands on the new
        // record after saving. Comparing it with admin_ keeps the checks below from passing on the
        // administrator's row.
        const qint64 code = w->recordset()->value(QStringLiteral("Код")).toLongLong();
        QVERIFY(code != admin_);
        QVERIFY(isHashRecord(column(code, QStringLiteral("Пароль")).toString()));
        QCOMPARE(column(code, QStringLiteral("Секретность")).toString(), QStringLiteral("Откр"));
        QCOMPARE(column(code, QStringLiteral("Допуск")).toInt(), 0); // left empty
        // A null would also read as 0 through toInt(), so only this check tells a stored 0 from a
        // missing value.
        QVERIFY(!column(code, QStringLiteral("Допуск")).isNull());
        QVERIFY(VerifyPassword(ui_->db(), admin_, QStringLiteral("admin"))); // nobody else's changed
        // The name was entered as "Сидоров" and is given here in lower case: login does not depend
        // on the case of the name, but it does need the password.
        QVERIFY(logsIn(QStringLiteral("сидоров"), QStringLiteral("тайна7")));
        QVERIFY(!logsIn(QStringLiteral("Сидоров"), QString()));
    }

    // A user added as a new row of the list is stored as one added in the window with the password
    // box left empty: open clearance, work place 0, no password. Such a user logs in with an empty
    // password box, as every user without a password does, until the window gives him one.
    void newUserFromTheListOrTheWindow_data() {
        QTest::addColumn<bool>("inList");
        QTest::newRow("window") << false;
        QTest::newRow("list") << true;
    }
    // The two ways of adding differ only in the first half; everything after the branch is checked
    // alike for both.
    void newUserFromTheListOrTheWindow() {
        QFETCH(bool, inList);
        frmПользователи *w = opened();
        if (inList) {
            w->cmdGrid()->click();
            auto *g = dynamic_cast<forms::frmDataGrid *>(ui_->area.activeSubWindow()->widget());
            QVERIFY(g);
            // The field's index in the recordset is used as the grid's column too, which holds as
            // long as the list shows the fields in recordset order.
            const int nameColumn = w->recordset()->fieldIndex(QStringLiteral("Имя"));
            // The model's last row is the blank line for a new record. With admin as the only user
            // there are two rows, so the new line is row 1.
            const int newLine = g->model()->rowCount() - 1;
            g->setCurrentCell(newLine, nameColumn);
            g->grdDataGrid->edit(g->model()->index(newLine, nameColumn));
            // The cell editor is a child of the grid's viewport and exists only once edit() has
            // opened it, so it has to be looked up after that call.
            auto *editor = g->grdDataGrid->viewport()->findChild<QLineEdit *>();
            QVERIFY(editor);
            test::type(editor, QStringLiteral("Сидоров"));
            QTest::keyClick(editor, Qt::Key_Return);
            QVERIFY(test::UiFixture::closeWindow(g));
        } else {
            ui_->dialogs.answers << true;
            w->cmdAdd()->click();
            retype(w->txtFields(3), QStringLiteral("Сидоров"));
            w->cmdUpdate()->click();
        }
        QCOMPARE(ui_->count(Users), 2);
        // Looked up by name in the database, because after adding in the list the window itself
        // need not stand on the new row. A missing row would turn into 0, which the next check
        // rules out.
        const qint64 code =
            ui_->scalar(QStringLiteral("SELECT \"Код\" FROM \"Пользователи\" WHERE \"Имя\" = ?"),
                        {QStringLiteral("Сидоров")})
                .toLongLong();
        QVERIFY(code != 0 && code != admin_);
        QCOMPARE(column(code, QStringLiteral("Секретность")).toString(), QStringLiteral("Откр"));
        QVERIFY(!column(code, QStringLiteral("Допуск")).isNull());
        QCOMPARE(column(code, QStringLiteral("Допуск")).toInt(), 0);
        QVERIFY(!data::UserHasPassword(ui_->db(), code));
        goTo(w, QStringLiteral("Сидоров"));
        QCOMPARE(w->password()->text(), QString());
        QVERIFY(!logsIn(QStringLiteral("Сидоров"), QStringLiteral("тайна7")));
        QVERIFY(logsIn(QStringLiteral("Сидоров"), QString()));
        // the window gives him a password; from then on only that one lets him in
        w->cmdUpdate()->click();
        retype(w->password(), QStringLiteral("тайна7"));
        w->cmdUpdate()->click();
        QCOMPARE(w->password()->text(), users::PasswordBox::Placeholder);
        QVERIFY(!logsIn(QStringLiteral("Сидоров"), QString()));
        QVERIFY(logsIn(QStringLiteral("Сидоров"), QStringLiteral("тайна7")));
    }

    // After a "no" the caption still lacks its ampersand, so the window never entered edit mode,
    // and admin remains the only row.
    void declinedNewRecordChangesNothing() {
        frmПользователи *w = opened();
        ui_->dialogs.answers << false;
        w->cmdAdd()->click();
        QCOMPARE(w->cmdUpdate()->text(), QStringLiteral("Изменить"));
        QVERIFY(!w->adding());
        QCOMPARE(ui_->count(Users), 1);
    }

    void passwordBoxOnSave_data() {
        QTest::addColumn<QString>("action"); // "keep", "empty", or the new password
        QTest::newRow("untouched") << "keep";
        QTest::newRow("emptied") << "empty";
        QTest::newRow("typed") << "новый";
        // The same characters as a mask, but typed by hand: they have to be stored as a real
        // password and not be taken for an untouched box.
        QTest::newRow("typed as the placeholder") << "********";
    }
    void passwordBoxOnSave() {
        QFETCH(QString, action);
        const qint64 code = user(QStringLiteral("Петров"), QStringLiteral("старый"));
        // The stored text itself is kept for comparison, since an untouched box must leave the
        // field exactly as it was, not merely leave a password that still verifies.
        const QString before = column(code, QStringLiteral("Пароль")).toString();
        frmПользователи *w = opened();
        goTo(w, QStringLiteral("Петров"));
        w->cmdUpdate()->click();
        // Changes the work place from 2 to 1 in every case, so each save has something to write
        // and the check after it shows that the record was stored, whatever happened to the
        // password.
        retype(w->txtFields(4), QStringLiteral("1"));
        if (action == QStringLiteral("empty")) {
            w->password()->setFocus();
            QTest::keyClick(w->password(), Qt::Key_Backspace); // the placeholder goes as a whole
            QVERIFY(w->password()->text().isEmpty());
        } else if (action != QStringLiteral("keep")) {
            w->password()->setFocus();
            test::type(w->password(), action); // typing replaces the placeholder
            QCOMPARE(w->password()->text(), action);
        }
        w->cmdUpdate()->click();
        QCOMPARE(w->cmdUpdate()->text(), QStringLiteral("&Изменить"));
        QCOMPARE(column(code, QStringLiteral("Допуск")).toInt(), 1);
        if (action == QStringLiteral("keep")) {
            QCOMPARE(column(code, QStringLiteral("Пароль")).toString(), before);
        } else if (action == QStringLiteral("empty")) {
            // Emptying the box removes the password: the box stays empty instead of showing the
            // placeholder, and the user gets in with an empty password.
            QVERIFY(!data::UserHasPassword(ui_->db(), code));
            QVERIFY(w->password()->text().isEmpty());
            QVERIFY(logsIn(QStringLiteral("Петров"), QString()));
        } else {
            QVERIFY(VerifyPassword(ui_->db(), code, action));
            QVERIFY(logsIn(QStringLiteral("Петров"), action));
            QVERIFY(!logsIn(QStringLiteral("Петров"), QStringLiteral("старый")));
        }
    }

    void failedPasswordKeepsEditMode() {
        const qint64 code = user(QStringLiteral("Петров"), QStringLiteral("старый"));
        // The trigger fires only for updates that set the password column, and RAISE(ABORT) makes
        // that statement fail. It is created after user(), whose own SetPassword() call would
        // otherwise be refused too.
        ui_->db().execDirect(
            QStringLiteral("CREATE TRIGGER refuse_password BEFORE UPDATE OF \"Пароль\" ON \"Пользователи\" "
                           "BEGIN SELECT RAISE(ABORT, 'пароль не принят'); END"));
        frmПользователи *w = opened();
        goTo(w, QStringLiteral("Петров"));
        w->cmdUpdate()->click();
        w->password()->setFocus();
        test::type(w->password(), QStringLiteral("новый"));
        w->cmdUpdate()->click();
        QCOMPARE(ui_->dialogs.texts().size(), 1);
        QVERIFY(ui_->dialogs.lastText().startsWith(QStringLiteral("Пароль не сохранён:")));
        // A refused password leaves the window in edit mode with the typed text still in the box,
        // while the old password stays valid in the database.
        QCOMPARE(w->cmdUpdate()->text(), QStringLiteral("&Записать"));
        QCOMPARE(w->password()->text(), QStringLiteral("новый"));
        QVERIFY(VerifyPassword(ui_->db(), code, QStringLiteral("старый")));
        ui_->db().execDirect(QStringLiteral("DROP TRIGGER refuse_password"));
        // Nothing is retyped: with the trigger gone, the second click has to store the text left
        // from the failed attempt.
        w->cmdUpdate()->click();
        QCOMPARE(w->cmdUpdate()->text(), QStringLiteral("&Изменить"));
        QVERIFY(VerifyPassword(ui_->db(), code, QStringLiteral("новый")));
    }

    void clearanceOutsideTheClassesIsKept_data() {
        QTest::addColumn<QVariant>("stored");
        // Differs from the class "ДСП" in case only, so matching a stored value to the list is
        // case-sensitive.
        QTest::newRow("lower case") << QVariant(QStringLiteral("дсп"));
        QTest::newRow("imported text") << QVariant(QStringLiteral("секретно"));
        QTest::newRow("empty") << QVariant(QString());
        QTest::newRow("none") << QVariant();
    }
    // Saving another field must not replace a clearance the box cannot show. With no entry
    // selected the stored value is left alone, and only an actual choice overwrites it.
    void clearanceOutsideTheClassesIsKept() {
        QFETCH(QVariant, stored);
        const qint64 code = user(QStringLiteral("Петров"), QString(), stored);
        frmПользователи *w = opened();
        goTo(w, QStringLiteral("Петров"));
        QCOMPARE(w->Combo1->currentIndex(), -1); // none of the four is shown for it
        w->cmdUpdate()->click();
        retype(w->txtFields(4), QStringLiteral("1"));
        w->cmdUpdate()->click();
        QCOMPARE(column(code, QStringLiteral("Допуск")).toInt(), 1);
        // Compared as text, so null and an empty string count as equal here.
        QCOMPARE(column(code, QStringLiteral("Секретность")).toString(), stored.toString());
        // a class picked by the user is stored
        w->cmdUpdate()->click();
        w->Combo1->setFocus();
        // Home selects entry 0 and Down moves to entry 1, which is "ДСП". Starting with Home gives
        // the same result whether or not an entry was selected before.
        QTest::keyClick(w->Combo1, Qt::Key_Home);
        QTest::keyClick(w->Combo1, Qt::Key_Down);
        w->cmdUpdate()->click();
        QCOMPARE(column(code, QStringLiteral("Секретность")).toString(), QStringLiteral("ДСП"));
    }

    void archiveAfterRefusedAndDeclinedDeletion_data() {
        QTest::addColumn<bool>("referenced"); // the database refuses the deletion
        QTest::addColumn<bool>("archive");    // the answer to the archive question
        QTest::newRow("refused, archived") << true << true;
        QTest::newRow("declined, archived") << false << true;
        QTest::newRow("declined, kept") << false << false;
    }
    // Of admin, Петров and Сидоров, the middle one is deleted. Whether the deletion is declined or
    // the database refuses it, the window then offers to archive the user instead.
    void archiveAfterRefusedAndDeclinedDeletion() {
        QFETCH(bool, referenced);
        QFETCH(bool, archive);
        const qint64 code = user(QStringLiteral("Петров"), QString());
        user(QStringLiteral("Сидоров"), QString());
        // A record that names Петров as its operator makes the database refuse to delete him.
        if (referenced)
            ui_->insert(QStringLiteral("Номенклатура"),
                        {{QStringLiteral("Имя"), QStringLiteral("МСК")}, {QStringLiteral("Оператор"), code}});
        frmПользователи *w = opened();
        goTo(w, QStringLiteral("Петров"));
        // a refused deletion is asked and refused; a declined one is asked only
        ui_->dialogs.answers << referenced << archive;
        // The queued answers go to the two questions in order: deletion, then archiving. For
        // "refused, archived" both are yes, and the refusal appears between them as a notice.
        w->cmdDelete()->click();
        QStringList expected{QStringLiteral("Удалить текущую запись ?")};
        if (referenced) expected << QStringLiteral("Нельзя удалить запись, она связана с другой таблицей");
        expected << QStringLiteral("Пометить запись как архивную?");
        QCOMPARE(ui_->dialogs.texts(), expected);
        // The archive question must have "no" as its default, so archiving takes a deliberate
        // choice.
        QCOMPARE(ui_->dialogs.defaultYes_.last(), false);
        QCOMPARE(ui_->dialogs.shown.last().icon, Icon::Question);
        QVERIFY(data::UserExists(ui_->db(), code));
        QCOMPARE(column(code, QStringLiteral("Архив")).toBool(), archive);
        // "Действующие" leaves archived users out, "Все" lists them
        QCOMPARE(names(w).contains(QStringLiteral("Петров")), !archive);
        // an archived user's window reads its source again and starts from the first row
        QCOMPARE(w->Data1Bar()->caption(),
                 archive ? QStringLiteral("Запись: 1 из 2") : QStringLiteral("Запись: 2 из 3"));
        // With "Все" all three users are listed again, archived or not, and the window starts from
        // the first row.
        w->Option2->click();
        QVERIFY(names(w).contains(QStringLiteral("Петров")));
        QCOMPARE(w->Data1Bar()->caption(), QStringLiteral("Запись: 1 из 3"));
        w->Option1->click();
        QCOMPARE(names(w).contains(QStringLiteral("Петров")), !archive);
        // an archived user can still log in
        QVERIFY(logsIn(QStringLiteral("Петров"), QString()));
    }

    // A deletion that succeeds asks one question only; the offer to archive does not follow.
    void deletedUserIsGone() {
        const qint64 code = user(QStringLiteral("Петров"), QString());
        frmПользователи *w = opened();
        goTo(w, QStringLiteral("Петров"));
        ui_->dialogs.answers << true;
        w->cmdDelete()->click();
        QCOMPARE(ui_->dialogs.texts(), QStringList{QStringLiteral("Удалить текущую запись ?")});
        QVERIFY(!data::UserExists(ui_->db(), code));
        QCOMPARE(names(w), QStringList{QStringLiteral("admin")});
    }

    void ownRowIsNeitherDeletedNorArchived() {
        user(QStringLiteral("Петров"), QString());
        frmПользователи *w = opened();
        goTo(w, QStringLiteral("admin"));
        // Two yes answers are ready, so if the window did ask to delete or archive, the row would
        // be changed. Only the refusal text may appear.
        ui_->dialogs.answers << true << true;
        w->cmdDelete()->click();
        QCOMPARE(ui_->dialogs.texts(), QStringList{users::OwnRowText});
        QVERIFY(data::UserExists(ui_->db(), admin_));
        QVERIFY(!column(admin_, QStringLiteral("Архив")).toBool());
        QVERIFY(logsIn(QStringLiteral("admin"), QStringLiteral("admin")));
    }

    // The list deletes by the window's rules: never the own row, any other one as the window does.
    void listDeletion_data() {
        QTest::addColumn<bool>("own");
        QTest::newRow("own row refused") << true;
        QTest::newRow("other row deleted") << false;
    }
    void listDeletion() {
        QFETCH(bool, own);
        const qint64 other = user(QStringLiteral("Петров"), QString());
        frmПользователи *w = opened();
        w->cmdGrid()->click();
        auto *g = dynamic_cast<forms::frmDataGrid *>(ui_->area.activeSubWindow()->widget());
        QVERIFY(g);
        const QString name = own ? QStringLiteral("admin") : QStringLiteral("Петров");
        // The position in the recordset serves as the grid row, since the list shows the same
        // records in the same order.
        const int row = names(w).indexOf(name);
        QVERIFY(row >= 0);
        g->grdDataGrid->selectRow(row);
        ui_->dialogs.answers << true;
        QTest::keyClick(g->grdDataGrid, Qt::Key_Delete);
        QCOMPARE(ui_->dialogs.texts(), QStringList{own ? users::OwnRowText : forms::DeleteRowQuestion});
        // The flag doubles as the expected result: the own row must still exist, the other one
        // must not. The next line checks that the user who was not selected is untouched either
        // way.
        QCOMPARE(data::UserExists(ui_->db(), own ? admin_ : other), own);
        QVERIFY(data::UserExists(ui_->db(), own ? other : admin_));
        QCOMPARE(names(w).contains(name), own);
        // Two users and the blank line make 3 rows; after Петров is deleted, 2 remain.
        QCOMPARE(g->model()->rowCount(), own ? 3 : 2); // with the line for a new row
    }

    // Closing in edit mode asks whether to save, and a yes has to store the password along with
    // the record, just as the save button does.
    void closingInEditStoresThePasswordToo() {
        const qint64 code = user(QStringLiteral("Петров"), QStringLiteral("старый"));
        frmПользователи *w = opened();
        goTo(w, QStringLiteral("Петров"));
        w->cmdUpdate()->click();
        w->password()->setFocus();
        test::type(w->password(), QStringLiteral("новый"));
        ui_->dialogs.answers << true;
        QVERIFY(test::UiFixture::closeWindow(w));
        QCOMPARE(ui_->dialogs.texts(), QStringList{QStringLiteral("Записать изменения ?")});
        QVERIFY(VerifyPassword(ui_->db(), code, QStringLiteral("новый")));
    }

    // The only user at work place 1 keeps it, in the window and in its list; once another has it,
    // he may leave it.
    void lastAdministratorKeepsWorkPlace_data() {
        QTest::addColumn<bool>("inList");
        QTest::newRow("window") << false;
        QTest::newRow("list") << true;
    }
    void lastAdministratorKeepsWorkPlace() {
        QFETCH(bool, inList);
        // user() gave admin work place 2, so he is moved to 1 here. Петров stays at 2, which
        // leaves admin as the only one at work place 1.
        ui_->db().exec(QStringLiteral("UPDATE \"Пользователи\" SET \"Допуск\" = 1 WHERE \"Код\" = ?"),
                       {admin_});
        const qint64 other = user(QStringLiteral("Петров"), QString());
        frmПользователи *w = opened();
        goTo(w, QStringLiteral("admin"));
        forms::frmDataGrid *g = nullptr;
        // Enters a work place for admin through the list or the window. It captures by reference,
        // so it sees the grid pointer that is assigned only after it is defined. Clearing the
        // dialogs first makes the texts checked afterwards belong to this attempt alone.
        const auto setWorkPlace = [&](const QString &value) {
            ui_->dialogs.clear();
            if (inList) {
                const int row = names(w).indexOf(QStringLiteral("admin"));
                const int col = w->recordset()->fieldIndex(QStringLiteral("Допуск"));
                // Item views delete a closed editor later, through the event loop. Running the
                // pending deletions now keeps findChild() from returning the editor of the
                // previous call.
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the last editor
                g->setCurrentCell(row, col);
                g->grdDataGrid->edit(g->model()->index(row, col));
                auto *editor = g->grdDataGrid->viewport()->findChild<QLineEdit *>();
                QVERIFY(editor);
                editor->selectAll();
                test::type(editor, value);
                QTest::keyClick(editor, Qt::Key_Return);
                QCoreApplication::processEvents();
            } else {
                w->cmdUpdate()->click();
                retype(w->txtFields(4), value);
                w->cmdUpdate()->click();
            }
        };
        if (inList) {
            w->cmdGrid()->click();
            g = dynamic_cast<forms::frmDataGrid *>(ui_->area.activeSubWindow()->widget());
            QVERIFY(g);
        }
        setWorkPlace(QStringLiteral("2"));
        QCOMPARE(ui_->dialogs.texts(), QStringList{users::LastAdministratorText});
        QCOMPARE(column(admin_, QStringLiteral("Допуск")).toInt(), 1);
        if (!inList) {
            // The entries stay for the user to mend.
            QCOMPARE(w->cmdUpdate()->text(), QStringLiteral("&Записать"));
            QCOMPARE(w->text(4), QStringLiteral("2"));
            // Typing the permitted value back lets the save through, so the window is in browse
            // mode again before the next attempt.
            retype(w->txtFields(4), QStringLiteral("1"));
            w->cmdUpdate()->click();
            QCOMPARE(w->cmdUpdate()->text(), QStringLiteral("&Изменить"));
        }
        // Puts Петров at work place 1 directly in the database. The same entry that was refused
        // before must now pass without a message.
        ui_->db().exec(QStringLiteral("UPDATE \"Пользователи\" SET \"Допуск\" = 1 WHERE \"Код\" = ?"),
                       {other});
        setWorkPlace(QStringLiteral("2"));
        QVERIFY(ui_->dialogs.texts().isEmpty());
        QCOMPARE(column(admin_, QStringLiteral("Допуск")).toInt(), 2);
    }

    // A login name another user has, whatever its letters' case, is refused on adding and on
    // renaming, in the window and in its list; a user may change the case of his own name.
    void takenLoginNameRefused_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("typed");
        QTest::newRow("window, new user") << "window new"
                                          << "ADMIN";
        QTest::newRow("window, renamed") << "window rename"
                                         << "иВАНОВ";
        // The trailing space is deliberate: the name still counts as taken, and the message is
        // expected to quote it trimmed, as "Иванов".
        QTest::newRow("list, new row") << "list new"
                                       << "Иванов ";
        QTest::newRow("list, renamed") << "list rename"
                                       << "Admin";
    }
    // The first word of "how" selects the window or the list, the last one a new record or a
    // renamed one. Each refusal must show the message and leave the stored names as they were.
    void takenLoginNameRefused() {
        QFETCH(QString, how);
        QFETCH(QString, typed);
        user(QStringLiteral("Иванов"), QString());
        const qint64 petrov = user(QStringLiteral("Петров"), QString());
        frmПользователи *w = opened();
        // Reads the names from the table in key order, independent of the window's filter and
        // position, so one comparison reveals both an added row and a renamed one.
        const auto namesStored = [&] {
            QStringList n;
            QSqlQuery q =
                ui_->db().exec(QStringLiteral("SELECT \"Имя\" FROM \"Пользователи\" ORDER BY \"Код\""));
            while (q.next())
                n << q.value(0).toString();
            return n;
        };
        const QStringList before = namesStored();
        if (how.startsWith(QLatin1String("window"))) {
            if (how.endsWith(QLatin1String("new"))) {
                ui_->dialogs.answers << true;
                w->cmdAdd()->click();
            } else {
                goTo(w, QStringLiteral("Петров"));
                w->cmdUpdate()->click();
            }
            // Drops the question asked by the add button, so that only messages from the save are
            // compared.
            ui_->dialogs.clear();
            retype(w->txtFields(3), typed);
            w->cmdUpdate()->click();
            QCOMPARE(ui_->dialogs.texts(), QStringList{users::NameTakenText.arg(typed.trimmed())});
            QCOMPARE(w->cmdUpdate()->text(), QStringLiteral("&Записать"));
            QCOMPARE(namesStored(), before);
            // Another name is taken as usual.
            retype(w->txtFields(3), QStringLiteral("Сидоров"));
            // The refused save left the window in edit mode, so correcting the name and saving
            // again completes the same record.
            w->cmdUpdate()->click();
            QCOMPARE(w->cmdUpdate()->text(), QStringLiteral("&Изменить"));
            QVERIFY(namesStored().contains(QStringLiteral("Сидоров")));
        } else {
            w->cmdGrid()->click();
            auto *g = dynamic_cast<forms::frmDataGrid *>(ui_->area.activeSubWindow()->widget());
            QVERIFY(g);
            const int col = w->recordset()->fieldIndex(QStringLiteral("Имя"));
            // A new user is typed into the blank last line; a rename edits the row where Петров
            // stands.
            const int row = how.endsWith(QLatin1String("new")) ? g->model()->rowCount() - 1
                                                               : names(w).indexOf(QStringLiteral("Петров"));
            ui_->dialogs.clear();
            g->setCurrentCell(row, col);
            g->grdDataGrid->edit(g->model()->index(row, col));
            auto *editor = g->grdDataGrid->viewport()->findChild<QLineEdit *>();
            QVERIFY(editor);
            editor->selectAll();
            test::type(editor, typed);
            QTest::keyClick(editor, Qt::Key_Return);
            QCoreApplication::processEvents();
            QCOMPARE(ui_->dialogs.texts(), QStringList{users::NameTakenText.arg(typed.trimmed())});
            QCOMPARE(namesStored(), before);
        }
        // His own name in capitals is no other user's.
        ui_->dialogs.clear();
        goTo(w, QStringLiteral("Петров"));
        if (w->cmdUpdate()->text() == QStringLiteral("&Изменить")) {
            w->cmdUpdate()->click();
            retype(w->txtFields(3), QStringLiteral("ПЕТРОВ"));
            w->cmdUpdate()->click();
            QVERIFY(ui_->dialogs.texts().isEmpty());
            // Read by key, because the name it was created with no longer identifies the row.
            QCOMPARE(column(petrov, QStringLiteral("Имя")).toString(), QStringLiteral("ПЕТРОВ"));
        }
    }
};

// Creates the QApplication that widgets need and runs the test slots. The .moc include below is
// required because a class with Q_OBJECT is defined in a source file and not in a header.
QTEST_MAIN(UsersWindowTest)
#include "test_ui_users.moc"
