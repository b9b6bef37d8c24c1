// Record windows on a real database: modes, adding and saving in both forms, deletion, numbers,
// Enter order, the placeholder guard, parents, failed saves and closing in edit mode.

#include "data/Schema.h"
#include "directories/Banks.h"
#include "directories/MarkTypes.h"
#include "directories/Regulations.h"
#include "directories/Settlements.h"
#include "forms/RecordWindow.h"
#include "support/TestWindows.h"
#include "support/UiTest.h"

#include "forms/core/Twips.h"

#include <QScreen>
#include <QtTest>

using namespace nortap;
using namespace nortap::forms;
using nortap::directories::frmБанки;
using nortap::directories::frmНормативы;
using nortap::directories::frmПоселение;

namespace {

// The name of the reference row that means "nothing chosen". The guard test, the stored form and
// the cleared combo all compare with this one value, and the match is exact in letter case.
const QString Placeholder = data::schema::Placeholder;
using test::frmTestMarks;
using test::frmTestNumbers;
using test::frmTestSigns;
using test::testWindows;

// Reads the widget's own palette, so a colour set on one box is seen. sys() reads the application
// palette instead, and modeLook compares the two so that it depends on colour roles, not on fixed
// colours of a desktop theme.
QColor base(QWidget *w) {
    return w->palette().color(QPalette::Base);
}
QColor sys(QPalette::ColorRole r) {
    return QApplication::palette().color(r);
}

// QPushButton::click() does nothing on a disabled button, so without the check a wrong enabled
// state would only show later as a puzzling mismatch. QVERIFY2 returns from this helper alone: the
// test is marked failed, but the calling function runs on.
void click(QPushButton *b) {
    QVERIFY2(b->isEnabled(), qPrintable(b->objectName() + QStringLiteral(" is disabled")));
    b->click();
}

} // namespace

// Each test creates its own UiFixture, fills the tables, and only then opens windows by name
// through the registry. Answers to questions are queued in f.dialogs before the click that asks
// them, and the texts shown are read back from there. NumericFields is the state that outlives a
// fixture, so cleanup() resets it.
class TestRecordWindow : public QObject {
    Q_OBJECT

    static void addBanks(test::UiFixture &f, const QStringList &names) {
        // Rows go in one at a time in list order, and the tests rely on that order for record
        // positions: with "Первый", "Второй" the second name is expected at "2 из 2".
        for (const QString &n : names)
            f.insert(QStringLiteral("Банки"), {{QStringLiteral("Наименование"), n}});
    }

  private slots:
    // Records move by keyboard as the record bar moves them, from a box, a note, a button; in edit
    // mode the keys move no record.
    void recordBarKeys_data() {
        QTest::addColumn<QString>("focus"); // the control with the focus
        QTest::newRow("name box") << "txtFields(0)";
        QTest::newRow("lookup's name box") << "txtFields(1)";
        QTest::newRow("button") << "cmdAdd";
        QTest::newRow("note box") << "txtFields(4)";
    }
    // The expected walk over four records is 1, 2, 3, 2, 4, 1. Four are needed to tell the keys
    // apart: from record 2 End must reach 4 where PageDown would reach 3, and from 4 Home must
    // reach 1 where PageUp would reach 3.
    void recordBarKeys() {
        QFETCH(QString, focus);
        test::UiFixture f;
        for (const char *n : {"Первый", "Второй", "Третий", "Четвёртый"})
            f.insert(QStringLiteral("Типы знаков"),
                     {{QStringLiteral("Наименование"), QString::fromUtf8(n)},
                      {QStringLiteral("Примечание"), QStringLiteral("строка 1\nстрока 2")}});
        auto *w = f.open<RecordWindowBase>(QStringLiteral("frmТипыЗнаков"));
        QVERIFY(w);
        // Keyboard focus and window shortcuts work in Qt only inside the active window, so
        // activation has to come before setFocus() and the first key.
        f.activate(w);
        QWidget *at = w->control(focus);
        QVERIFY(at);
        at->setFocus();
        // The lambda below captures this pointer by reference. Assigning it again later sends the
        // same key() calls to another widget, which the edit mode part uses.
        QWidget *keys = at;
        const auto key = [&](Qt::Key k) { QTest::keyClick(keys, k, Qt::ControlModifier); };
        key(Qt::Key_PageDown);
        QCOMPARE(w->text(0), QStringLiteral("Второй"));
        key(Qt::Key_PageDown);
        QCOMPARE(w->text(0), QStringLiteral("Третий"));
        key(Qt::Key_PageUp);
        QCOMPARE(w->text(0), QStringLiteral("Второй"));
        key(Qt::Key_End);
        QCOMPARE(w->text(0), QStringLiteral("Четвёртый"));
        key(Qt::Key_Home);
        QCOMPARE(w->text(0), QStringLiteral("Первый"));
        QCOMPARE(w->Data1Bar()->caption(), QStringLiteral("Запись: 1 из 4"));

        // In edit mode they move nothing.
        w->cmdUpdate()->click();
        QVERIFY(w->isEditing());
        // The walk ended on record 1, so both Ctrl+End and Ctrl+PageDown would change the name if
        // they still moved records. From the last record the check would prove nothing.
        const QString before = w->text(0);
        auto *name = qobject_cast<QLineEdit *>(w->txtFields(0));
        name->setFocus();
        name->setCursorPosition(0);
        keys = name;
        key(Qt::Key_End);
        key(Qt::Key_PageDown);
        QCOMPARE(w->text(0), before);
    }

    // The bar's tooltips name the keys; the list window's bar, where the grid has keys of its own,
    // does not.
    void recordBarKeysNamed() {
        test::UiFixture f;
        auto *w = f.open<frmБанки>(QStringLiteral("frmБанки"));
        QVERIFY(w);
        using A = data::DataControl::Action;
        QCOMPARE(w->Data1Bar()->button(A::MoveFirst)->toolTip(), QStringLiteral("Первая запись (Ctrl+Home)"));
        QCOMPARE(w->Data1Bar()->button(A::MovePrevious)->toolTip(),
                 QStringLiteral("Предыдущая запись (Ctrl+PgUp)"));
        QCOMPARE(w->Data1Bar()->button(A::MoveNext)->toolTip(),
                 QStringLiteral("Следующая запись (Ctrl+PgDn)"));
        QCOMPARE(w->Data1Bar()->button(A::MoveLast)->toolTip(),
                 QStringLiteral("Последняя запись (Ctrl+End)"));
        // The accessible name carries the action alone; the key hint belongs to the tooltip.
        QCOMPARE(w->Data1Bar()->button(A::MoveLast)->accessibleName(), QStringLiteral("Последняя запись"));
    }

    // Qt Test runs this once before the first test. The frmTest... windows are opened by name like
    // the real ones, so their factories must be registered by then.
    void initTestCase() {
        for (const auto &[name, factory] : testWindows())
            WindowRegistry::instance().registerWindow(name, factory);
    }
    // Qt Test runs this after each test function and each data row. NumericFields is shared by the
    // windows, and a list left by frmTestNumbers would otherwise reach the next test.
    void cleanup() { NumericFields.clear(); }

    // With no record the caption counts from 0, adding and refreshing stay possible, and the
    // delete button stays enabled but answers with a message. That message asks nothing, so no
    // answer is queued.
    void emptySource() {
        test::UiFixture f;
        auto *w = f.open<frmБанки>(QStringLiteral("frmБанки"));
        QVERIFY(w);
        QCOMPARE(w->Data1()->caption(), QStringLiteral("Запись: 0 из 0"));
        QCOMPARE(w->Data1Bar()->caption(), QStringLiteral("Запись: 0 из 0"));
        QVERIFY(w->cmdAdd()->isEnabled());
        QVERIFY(w->cmdRefresh()->isEnabled());
        click(w->cmdDelete());
        QCOMPARE(f.dialogs.lastText(), NoRecordToDelete);
        QCOMPARE(f.dialogs.shown.last().kind, DialogRecord::Message);

        click(w->cmdUpdate()); // edit mode on nothing
        QVERIFY(w->isEditing());
        // Editing without a record leaves these two buttons enabled. On a real record edit mode
        // disables them, as modeLook checks.
        QVERIFY(w->cmdAdd()->isEnabled());
        QVERIFY(w->cmdRefresh()->isEnabled());
        QVERIFY(!w->cmdDelete()->isEnabled());
        click(w->cmdUpdate()); // nothing to store: back to browse without a message
        QVERIFY(!w->isEditing());
        // The one dialog is the earlier deletion message, so neither entering edit mode nor
        // leaving it showed another.
        QCOMPARE(f.dialogs.shown.size(), 1);
        QCOMPARE(f.count(QStringLiteral("Банки")), 0);
    }

    // The forms differ in when a new row reaches the table: the pending form holds it in the
    // cursor until the save, the stored form inserts it at once. The question comes before either,
    // so declining must leave both alike.
    void addDeclined_data() {
        QTest::addColumn<QString>("window");
        QTest::newRow("pending form") << "frmБанки";
        QTest::newRow("stored form") << "frmTestMarks";
    }
    void addDeclined() {
        QFETCH(QString, window);
        test::UiFixture f;
        // Both tables get the same two names, so one set of checks serves either window; only the
        // table to count differs.
        addBanks(f, {QStringLiteral("Первый"), QStringLiteral("Второй")});
        f.insert(QStringLiteral("Марки"), {{QStringLiteral("Имя"), QStringLiteral("Первый")}});
        f.insert(QStringLiteral("Марки"), {{QStringLiteral("Имя"), QStringLiteral("Второй")}});
        auto *w = f.open<RecordWindowBase>(window);
        const QString table =
            window == QLatin1String("frmБанки") ? QStringLiteral("Банки") : QStringLiteral("Марки");
        // Starting from the second record shows that declining keeps the position. On the first
        // record a jump back to the start would go unnoticed.
        w->Data1()->navigate(data::DataControl::Action::MoveNext);
        f.dialogs.answers = {false};
        click(w->cmdAdd());
        QCOMPARE(f.dialogs.shown.last().text, NewRecordQuestion);
        QCOMPARE(f.dialogs.shown.last().kind, DialogRecord::Question);
        // The question must offer "no" as its default, so that a stray Enter creates no record.
        QCOMPARE(f.dialogs.defaultYes_.last(), false);
        // The Latin and the Cyrillic letter look the same on screen, and comparing the shown text
        // with the constant above cannot tell which one the constant holds.
        QVERIFY(NewRecordQuestion.startsWith(QLatin1Char('C'))); // the Latin letter
        QVERIFY(!w->isEditing());
        QCOMPARE(w->text(0), QStringLiteral("Второй"));
        QCOMPARE(w->Data1()->caption(), QStringLiteral("Запись: 2 из 2"));
        // Were the cursor already put into adding before the question, it would be left with an
        // unfinished new record here.
        QCOMPARE(w->recordset()->editMode(), data::RecordSet::EditMode::None);
        QCOMPARE(f.count(table), 2);
    }

    // The pending form from start to end: the question, an empty record in the cursor, typing,
    // then a save that inserts the row and makes it current. The table count is 2 before the save
    // and 3 after it.
    void addAndSavePending() {
        test::UiFixture f;
        addBanks(f, {QStringLiteral("Первый"), QStringLiteral("Второй")});
        auto *w = f.open<frmБанки>(QStringLiteral("frmБанки"));
        QCOMPARE(w->cmdUpdate()->text(), QStringLiteral("&Изменить"));
        // The answer is taken while the click is handled, so it has to be queued first.
        f.dialogs.answers = {true};
        click(w->cmdAdd());
        QVERIFY(w->isEditing());
        QVERIFY(w->newRecordPending());
        QCOMPARE(w->text(0), QString());
        QCOMPARE(f.count(QStringLiteral("Банки")), 2); // held in the cursor only
        test::type(w->txtFields(0), QStringLiteral("Сбербанк"));
        test::type(w->txtFields(1), QStringLiteral("044525225"));
        click(w->cmdUpdate());
        QVERIFY(!w->isEditing());
        QCOMPARE(w->cmdUpdate()->text(), QStringLiteral("&Изменить"));
        QVERIFY(!w->newRecordPending());
        QCOMPARE(f.count(QStringLiteral("Банки")), 3);
        QCOMPARE(w->text(0), QStringLiteral("Сбербанк"));
        QCOMPARE(w->Data1()->caption(), QStringLiteral("Запись: 3 из 3"));
        // Reading the column back as text also shows that the leading zero of "044525225"
        // survives; stored as a number it would be lost.
        QCOMPARE(
            f.scalar(QStringLiteral("SELECT \"БИК\" FROM \"Банки\" WHERE \"Наименование\" = ?"), {w->text(0)})
                .toString(),
            QStringLiteral("044525225"));
    }

    // The approval date is typed in the mask; what is no date is stored as an empty date.
    void regulationDate_data() {
        // Only digits are typed, the dots belong to the mask: "05031999" fills it as 05.03.1999,
        // which is 5 March 1999. "31022000" fills it too but names no calendar day, and "1203"
        // leaves the year blank. QDate() stands for the empty date.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QDate>("stored");
        QTest::newRow("valid") << "05031999" << QDate(1999, 3, 5);
        QTest::newRow("31st of February") << "31022000" << QDate();
        QTest::newRow("half filled") << "1203" << QDate();
        QTest::newRow("empty mask") << "" << QDate();
    }
    // Follows the date through three places that have to agree after the save: the database
    // column, the browse box txtFields(4) and the mask. The existing regulation has no date, which
    // gives the empty look before anything is typed.
    void regulationDate() {
        QFETCH(QString, typed);
        QFETCH(QDate, stored);
        test::UiFixture f;
        f.insert(QStringLiteral("Нормативы"), {{QStringLiteral("Имя"), QStringLiteral("ГОСТ")}});
        auto *w = f.open<frmНормативы>(QStringLiteral("frmНормативы"));
        // An empty date: the mask in edit mode, an empty box in browse mode.
        QVERIFY(w->txtFields(4)->isVisible());
        // The mask keeps its blank pattern even while the plain box is shown, so switching to edit
        // mode starts from a valid mask text.
        QCOMPARE(w->text(4), QString());
        QCOMPARE(w->MaskEdBox1->maskText(), EmptyDateMask);
        f.dialogs.answers = {true};
        click(w->cmdAdd());
        QVERIFY(!w->txtFields(4)->isVisible());
        QVERIFY(w->MaskEdBox1->isVisible());
        QCOMPARE(w->MaskEdBox1->maskText(), QStringLiteral("  .  .    "));
        // Add puts the focus in the first box, so the user can type the name straight away.
        QCOMPARE(w->focusWidget(), w->txtFields(0));
        test::type(w->txtFields(0), QStringLiteral("СНиП"));
        w->MaskEdBox1->setFocus();
        // Typed characters enter a masked field at the caret, so it must stand at the first
        // position or the digits would fall into the wrong parts of the date.
        w->MaskEdBox1->setCursorPosition(0);
        QTest::keyClicks(w->MaskEdBox1, typed);
        click(w->cmdUpdate());
        QVERIFY(!w->isEditing());
        QCOMPARE(f.count(QStringLiteral("Нормативы")), 2);
        QCOMPARE(w->text(0), QStringLiteral("СНиП"));
        const QVariant v =
            f.scalar(QStringLiteral("SELECT \"Утверждено\" FROM \"Нормативы\" WHERE \"Имя\" = ?"),
                     {QStringLiteral("СНиП")});
        // The engine's own value goes through fromEngine first. An empty column becomes an invalid
        // QDate, which equals the QDate() expected in the three rows without a valid date.
        QCOMPARE(data::Database::fromEngine(v, data::FieldType::Date).toDate(), stored);
        QCOMPARE(w->text(4), stored.isValid() ? stored.toString(QStringLiteral("dd.MM.yyyy")) : QString());
        QCOMPARE(w->MaskEdBox1->maskText(),
                 stored.isValid() ? stored.toString(QStringLiteral("dd.MM.yyyy")) : EmptyDateMask);
    }

    // A declined "Новый" must not cost the current regulation its date at the next save.
    void regulationDeclinedKeepsDate() {
        test::UiFixture f;
        f.insert(QStringLiteral("Нормативы"), {{QStringLiteral("Имя"), QStringLiteral("ГОСТ")},
                                               {QStringLiteral("Утверждено"), QDate(2001, 7, 9)}});
        auto *w = f.open<frmНормативы>(QStringLiteral("frmНормативы"));
        f.dialogs.answers = {false};
        click(w->cmdAdd());
        click(w->cmdUpdate()); // pending without a record: enters edit mode
        QVERIFY(w->isEditing());
        // The date must still be in the mask after the declined question, because the next click
        // saves what the mask holds. Were the mask cleared before the answer came, this would fail
        // here and the save would then wipe the date.
        QCOMPARE(w->MaskEdBox1->maskText(), QStringLiteral("09.07.2001"));
        click(w->cmdUpdate());
        QCOMPARE(f.count(QStringLiteral("Нормативы")), 1);
        QCOMPARE(
            data::Database::fromEngine(f.scalar(QStringLiteral("SELECT \"Утверждено\" FROM \"Нормативы\"")),
                                       data::FieldType::Date)
                .toDate(),
            QDate(2001, 7, 9));
    }

    // The stored form inserts the row as soon as the question is answered, so the save only
    // updates it: the count is 2 right after Add and still 2 at the end.
    void addAndSaveStored() {
        test::UiFixture f;
        f.insert(QStringLiteral("Нормативы"), {{QStringLiteral("Имя"), QStringLiteral("ГОСТ")}});
        // The placeholder goes in as the second regulation, so a form that simply took the first
        // row would be caught: its key would be that of "ГОСТ".
        const qint64 none = f.insert(QStringLiteral("Нормативы"), {{QStringLiteral("Имя"), Placeholder}});
        f.insert(QStringLiteral("Марки"), {{QStringLiteral("Имя"), QStringLiteral("Штырь")}});
        auto *w = f.open<frmTestMarks>(QStringLiteral("frmTestMarks"));
        f.dialogs.answers = {true};
        click(w->cmdAdd());
        // Stored at once on the placeholder regulation, and edited in place.
        QCOMPARE(f.count(QStringLiteral("Марки")), 2);
        QVERIFY(w->isEditing());
        QCOMPARE(w->Data1()->caption(), QStringLiteral("Запись: 2 из 2"));
        // The key is read before the name is changed, so the same row can be found afterwards
        // whatever it is called by then.
        const qint64 key = w->recordset()->value(0).toLongLong();
        QCOMPARE(f.scalar(QStringLiteral("SELECT \"Нормативы\" FROM \"Марки\" WHERE \"Код\" = ?"), {key})
                     .toLongLong(),
                 none);
        QCOMPARE(w->lookupCombo(QStringLiteral("DBCНормативы"))->currentText(), Placeholder);
        QCOMPARE(w->focusWidget(), w->txtFields(0));
        test::type(w->txtFields(0), QStringLiteral("Пилон"));
        click(w->cmdUpdate());
        QVERIFY(!w->isEditing());
        QCOMPARE(f.count(QStringLiteral("Марки")), 2);
        QCOMPARE(
            f.scalar(QStringLiteral("SELECT \"Имя\" FROM \"Марки\" WHERE \"Код\" = ?"), {key}).toString(),
            QStringLiteral("Пилон"));
        QCOMPARE(w->text(2), Placeholder); // the joined name, read again
    }

    // Cleared combo: the placeholder row; a chosen name: that row. Shown only in edit mode, over the name.
    void lookupCombo_data() {
        // The combo's text decides the key to store. An empty text and a single blank both count
        // as nothing chosen and lead to the placeholder row.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        QTest::newRow("cleared") << "" << Placeholder;
        QTest::newRow("single blank") << " " << Placeholder;
        QTest::newRow("a name") << "СНиП"
                                << "СНиП";
    }
    void lookupCombo() {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        test::UiFixture f;
        const qint64 gost =
            f.insert(QStringLiteral("Нормативы"), {{QStringLiteral("Имя"), QStringLiteral("ГОСТ")}});
        // The placeholder stands between two other regulations, so picking simply the first or the
        // last row cannot give the right result by chance.
        f.insert(QStringLiteral("Нормативы"), {{QStringLiteral("Имя"), Placeholder}});
        f.insert(QStringLiteral("Нормативы"), {{QStringLiteral("Имя"), QStringLiteral("СНиП")}});
        f.insert(QStringLiteral("Марки"),
                 {{QStringLiteral("Имя"), QStringLiteral("Штырь")}, {QStringLiteral("Нормативы"), gost}});
        // The mark starts on "ГОСТ", which none of the data rows expects at the end, so a save
        // that leaves the reference untouched fails in each of them.
        auto *w = f.open<frmTestMarks>(QStringLiteral("frmTestMarks"));
        LookupCombo *c = w->lookupCombo(QStringLiteral("DBCНормативы"));
        QCOMPARE(w->text(2), QStringLiteral("ГОСТ"));
        QVERIFY(!c->isVisible());
        QVERIFY(w->txtFields(2)->isVisible());
        click(w->cmdUpdate());
        QVERIFY(c->isVisible());
        // The combo covers the name box exactly from left to right, so the form does not shift
        // when the mode changes.
        QCOMPARE(c->x(), w->txtFields(2)->x());
        QCOMPARE(c->width(), w->txtFields(2)->width());
        QCOMPARE(c->currentText(), QStringLiteral("ГОСТ"));
        // The list offers the placeholder as well as the two real regulations.
        QCOMPARE(c->count(), 3);
        // Sets the text without choosing an item from the list, as typing would, so the save has
        // to find the row by its name.
        c->setEditText(typed);
        click(w->cmdUpdate());
        QVERIFY(!c->isVisible());
        // The mark stores only a key. The join turns it back into a name, so the check does not
        // depend on key values.
        QCOMPARE(
            f
                .scalar(QStringLiteral(
                    "SELECT n.\"Имя\" FROM \"Марки\" m JOIN \"Нормативы\" n ON n.\"Код\" = m.\"Нормативы\""))
                .toString(),
            stored);
        QCOMPARE(w->text(2), stored);
    }

    // With no regulation at all the empty combo has no row to take: the save is reported, the
    // entries stay in edit mode.
    void storedSaveWithoutReferencedRows() {
        test::UiFixture f;
        f.insert(QStringLiteral("Марки"), {{QStringLiteral("Имя"), QStringLiteral("Штырь")}});
        auto *w = f.open<frmTestMarks>(QStringLiteral("frmTestMarks"));
        click(w->cmdUpdate());
        // A change in a box unrelated to the regulation shows that the refused save keeps what was
        // entered and writes none of it.
        w->setText(1, QStringLiteral("забивной"));
        click(w->cmdUpdate());
        QVERIFY(w->isEditing());
        QCOMPARE(f.dialogs.shown.size(), 1);
        QVERIFY(f.dialogs.lastText().startsWith(QStringLiteral("Запись не сохранена")));
        QCOMPARE(w->text(1), QStringLiteral("забивной"));
        QVERIFY(f.scalar(QStringLiteral("SELECT \"Тип\" FROM \"Марки\"")).isNull());
    }

    // The database refuses to delete a bank that an organisation refers to; the window moves on.
    void refusedDeletion_data() {
        // The position counts from 0: 1 is "Второй", 2 is "Третий". After a refusal in the middle
        // the window moves from 1 to 2; at the last record there is nothing further, so it stays
        // on "Третий".
        QTest::addColumn<int>("at");
        QTest::addColumn<QString>("after");
        QTest::newRow("in the middle") << 1 << "Третий";
        QTest::newRow("the last") << 2 << "Третий";
    }
    void refusedDeletion() {
        QFETCH(int, at);
        QFETCH(QString, after);
        test::UiFixture f;
        addBanks(f, {QStringLiteral("Первый"), QStringLiteral("Второй"), QStringLiteral("Третий")});
        // The organisation must refer to the very bank that is current when deletion is tried, so
        // this name follows the position in the data row.
        const QString referenced = at == 1 ? QStringLiteral("Второй") : QStringLiteral("Третий");
        const qint64 bank =
            f.scalar(QStringLiteral("SELECT \"Код\" FROM \"Банки\" WHERE \"Наименование\" = ?"), {referenced})
                .toLongLong();
        // This reference is what makes the database refuse the deletion.
        f.insert(QStringLiteral("Организации"),
                 {{QStringLiteral("Краткое наименование"), QStringLiteral("ООО")},
                  {QStringLiteral("Банк"), bank}});
        auto *w = f.open<frmБанки>(QStringLiteral("frmБанки"));
        w->recordset()->setAbsolutePosition(at);
        f.dialogs.answers = {true};
        click(w->cmdDelete());
        // The user confirms first and hears of the refusal afterwards, so the order of the two
        // texts matters.
        QCOMPARE(f.dialogs.texts(), QStringList({DeleteQuestion, DeleteRefusedText}));
        QCOMPARE(f.count(QStringLiteral("Банки")), 3);
        QCOMPARE(w->text(0), after);
        QVERIFY(!w->isEditing());
    }

    // Deleting the last of two records has to step back to the one before it, and deleting the
    // only one has to leave an empty window at "0 из 0" that can still add.
    void deleteLastAndOnly() {
        test::UiFixture f;
        addBanks(f, {QStringLiteral("Первый"), QStringLiteral("Второй")});
        auto *w = f.open<frmБанки>(QStringLiteral("frmБанки"));
        w->Data1()->navigate(data::DataControl::Action::MoveLast);
        // One answer for each of the two deletions. The third click finds no record and asks
        // nothing.
        f.dialogs.answers = {true, true};
        click(w->cmdDelete());
        QCOMPARE(w->text(0), QStringLiteral("Первый"));
        QCOMPARE(w->Data1()->caption(), QStringLiteral("Запись: 1 из 1"));
        click(w->cmdDelete());
        QCOMPARE(f.count(QStringLiteral("Банки")), 0);
        QCOMPARE(w->text(0), QString());
        QCOMPARE(w->Data1()->caption(), QStringLiteral("Запись: 0 из 0"));
        QVERIFY(w->cmdAdd()->isEnabled());
        // Drops the two earlier questions, so the comparison below sees only what the last click
        // showed.
        f.dialogs.clear();
        click(w->cmdDelete());
        QCOMPARE(f.dialogs.texts(), QStringList({NoRecordToDelete}));
    }

    // Empty boxes in NumericFields bound to numbers store 0; others stay empty.
    void zeroEmptyNumbers() {
        test::UiFixture f;
        f.insert(QStringLiteral("Номенклатура"), {{QStringLiteral("Имя"), QStringLiteral("СК-42")}});
        auto *w = f.open<frmTestNumbers>(QStringLiteral("frmTestNumbers"));
        // The list holds box numbers. Opening frmTestNumbers put it there; the test itself does
        // not set it.
        QCOMPARE(NumericFields, QStringLiteral("1,2,3"));
        click(w->cmdUpdate());
        w->setText(2, QStringLiteral("7.5"));
        click(w->cmdUpdate());
        QCOMPARE(w->text(1), QStringLiteral("0"));
        QCOMPARE(w->text(2), QStringLiteral("7.5"));
        QCOMPARE(w->text(3), QString()); // a text column, though listed
        QCOMPARE(w->text(4), QString()); // a number, not listed
        // The columns are in box order: "X" is box 1, "Y" box 2, "Угол" box 3 and "Z" box 4.
        // Results 0 to 3 can thus be read against the four box checks above.
        QSqlQuery r =
            f.db().exec(QStringLiteral("SELECT \"X\", \"Y\", \"Угол\", \"Z\" FROM \"Номенклатура\""));
        QVERIFY(r.next());
        QCOMPARE(r.value(0).toDouble(), 0.0);
        // The null check is needed beside the comparison, because a null value also converts to
        // 0.0 and would pass the line above.
        QVERIFY(!r.value(0).isNull());
        QCOMPARE(r.value(1).toDouble(), 7.5);
        QVERIFY(r.value(2).isNull());
        QVERIFY(r.value(3).isNull());

        // Withdrawn while another window is active: saving there leaves empty numbers empty.
        auto *banks = f.open<frmБанки>(QStringLiteral("frmБанки"));
        QVERIFY(banks);
        QCOMPARE(NumericFields, QString());
        // The list follows the active window: opening the banks window emptied it, and coming back
        // must restore it, or a later save here would no longer turn empty numbers into 0.
        f.activate(w);
        QCOMPARE(NumericFields, QStringLiteral("1,2,3"));
    }

    void enterOrder_data() {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to"); // empty: the focus stays
        // Gives 14 rows, from box 0 to 1 up to box 13 to 14. The last box, 14, leads to the button
        // and has its own row below.
        for (int i = 0; i < 14; ++i)
            QTest::addRow("banks %d", i) << "frmБанки" << QStringLiteral("txtFields(%1)").arg(i)
                                         << QStringLiteral("txtFields(%1)").arg(i + 1);
        QTest::newRow("banks last") << "frmБанки"
                                    << "txtFields(14)"
                                    << "cmdUpdate";
        QTest::newRow("regulations 0") << "frmНормативы"
                                       << "txtFields(0)"
                                       << "txtFields(1)";
        QTest::newRow("regulations 2") << "frmНормативы"
                                       << "txtFields(2)"
                                       << "txtFields(3)";
        // In edit mode the mask takes the place of box 4, so Enter goes from box 3 to the mask and
        // not to the hidden box.
        QTest::newRow("regulations 3") << "frmНормативы"
                                       << "txtFields(3)"
                                       << "MaskEdBox1";
        QTest::newRow("regulations mask") << "frmНормативы"
                                          << "MaskEdBox1"
                                          << "cmdUpdate";
        QTest::newRow("settlements") << "frmПоселение"
                                     << "txtFields(0)"
                                     << "";
    }
    // Enter moves the focus without saving until it reaches the save button, where a second Enter
    // saves. One record in each table gives whichever window is opened something to edit.
    void enterOrder() {
        QFETCH(QString, window);
        QFETCH(QString, from);
        QFETCH(QString, to);
        test::UiFixture f;
        addBanks(f, {QStringLiteral("Первый")});
        f.insert(QStringLiteral("Нормативы"), {{QStringLiteral("Имя"), QStringLiteral("ГОСТ")}});
        f.insert(QStringLiteral("Поселения"), {{QStringLiteral("Название"), QStringLiteral("Тверь")}});
        auto *w = f.open<RecordWindowBase>(window);
        // Checks that the name opened one of the three real window classes and not merely
        // something sharing their base.
        QVERIFY(dynamic_cast<frmБанки *>(w) || dynamic_cast<frmНормативы *>(w) ||
                dynamic_cast<frmПоселение *>(w));
        click(w->cmdUpdate());
        QWidget *start = w->control(from);
        QVERIFY(start);
        start->setFocus();
        QTest::keyClick(start, Qt::Key_Return);
        QCOMPARE(w->focusWidget()->objectName(), to.isEmpty() ? from : to);
        QVERIFY(w->isEditing()); // moving on stores nothing
        // Only the rows that end on the save button go on; in the others the focus is still in a
        // field and there is nothing to press.
        if (to != QLatin1String("cmdUpdate")) return;
        // Enter on the button it reached stores, as a click would.
        QTest::keyClick(w->focusWidget(), Qt::Key_Return);
        QVERIFY(!w->isEditing());
    }

    // On the "не определено" row the guard disables deleting and changing; another row enables them.
    void placeholderGuard_data() {
        // The column is the one shown in the first box, since the test reads the placeholder there
        // through text(0).
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("column");
        QTest::newRow("regulations") << "frmНормативы"
                                     << "Нормативы"
                                     << "Имя";
        QTest::newRow("settlements") << "frmПоселение"
                                     << "Поселения"
                                     << "Название";
        QTest::newRow("banks") << "frmБанки"
                               << "Банки"
                               << "Наименование";
    }
    void placeholderGuard() {
        QFETCH(QString, window);
        QFETCH(QString, table);
        QFETCH(QString, column);
        test::UiFixture f;
        // The placeholder is inserted first so that it is the current record when the window
        // opens, and the guard must act without any move.
        f.insert(table, {{column, Placeholder}});
        f.insert(table, {{column, QStringLiteral("Не определено")}}); // another case: no placeholder
        auto *w = f.open<RecordWindowBase>(window);
        QCOMPARE(w->text(0), Placeholder);
        QVERIFY(!w->cmdDelete()->isEnabled());
        QVERIFY(!w->cmdUpdate()->isEnabled());
        QVERIFY(w->cmdAdd()->isEnabled());
        w->Data1()->navigate(data::DataControl::Action::MoveNext);
        QVERIFY(w->cmdDelete()->isEnabled());
        QVERIFY(w->cmdUpdate()->isEnabled());
        // Going back shows that the guard is applied again at each move, not only once at opening.
        w->Data1()->navigate(data::DataControl::Action::MoveFirst);
        QVERIFY(!w->cmdUpdate()->isEnabled());
    }

    // Follows one editable and one locked box through browse, edit and browse again. Colour and
    // read-only state must change together in the first box and not at all in the second.
    void modeLook() {
        test::UiFixture f;
        f.insert(QStringLiteral("Номенклатура"), {{QStringLiteral("Имя"), QStringLiteral("СК-42")}});
        auto *w = f.open<frmTestNumbers>(QStringLiteral("frmTestNumbers"));
        auto *box = w->textBox(0);
        // This box stays read-only with the button colour in both modes, so the user can see that
        // it never takes input.
        auto *locked = w->textBox(5);
        QVERIFY(box->isReadOnly());
        QCOMPARE(base(box), sys(QPalette::Base));
        QCOMPARE(base(locked), sys(QPalette::Button));
        QVERIFY(w->Data1()->isEnabled());
        click(w->cmdUpdate());
        QCOMPARE(w->cmdUpdate()->text(), EditModeCaption);
        QVERIFY(!box->isReadOnly());
        QCOMPARE(base(box), sys(QPalette::ToolTipBase));
        QVERIFY(locked->isReadOnly());
        QCOMPARE(base(locked), sys(QPalette::Button));
        // Moving is blocked while editing, both in the data control and on its bar, so the entries
        // cannot lose the record they belong to.
        QVERIFY(!w->Data1()->isEnabled());
        QVERIFY(!w->Data1Bar()->button(data::DataControl::Action::MoveNext)->isEnabled());
        for (QPushButton *b : {w->cmdAdd(), w->cmdDelete(), w->cmdRefresh(), w->cmdGrid()})
            QVERIFY(!b->isEnabled());
        QVERIFY(w->cmdUpdate()->isEnabled());
        // "Изменить" then at once "&Записать": unchanged values, browse mode.
        click(w->cmdUpdate());
        QCOMPARE(w->cmdUpdate()->text(), QStringLiteral("&Изменить"));
        QCOMPARE(w->text(0), QStringLiteral("СК-42"));
        QVERIFY(box->isReadOnly());
        // The accessible name is the label's text with its colon, which ties the box to its label
        // for screen readers.
        QCOMPARE(box->accessibleName(), QStringLiteral("Имя:"));
        QCOMPARE(w->lblLabels(0)->text(), QStringLiteral("Имя:"));
        QCOMPARE(w->lblLabels(0)->objectName(), QStringLiteral("lblLabels(0)"));
    }

    // Every box can be told apart by its accessible name, the second box of a row too.
    void boxesHaveDistinctNames_data() {
        // The window name serves both as the row's label and, decoded from UTF-8, as the value to
        // open.
        QTest::addColumn<QString>("window");
        for (const char *w : {"frmБанки", "frmНормативы", "frmПоселение"})
            QTest::newRow(w) << QString::fromUtf8(w);
    }
    // The tables stay empty, since the names come from the window's layout and not from its data.
    // A name that is missing or used twice is reported with the box's object name.
    void boxesHaveDistinctNames() {
        QFETCH(QString, window);
        test::UiFixture f;
        auto *w = f.open<RecordWindowBase>(window);
        QSet<QString> seen;
        for (QWidget *box : w->fieldList()) {
            // The field list may have gaps where no box belongs to an index.
            if (!box) continue;
            const QString n = box->accessibleName();
            QVERIFY2(!n.isEmpty(), qPrintable(box->objectName()));
            QVERIFY2(!seen.contains(n), qPrintable(box->objectName() + QStringLiteral(": ") + n));
            seen.insert(n);
        }
    }

    // Thirteen digits are typed into box 1 and nine stay, "123456789". The rest is dropped at the
    // keyboard, so nothing too long gets as far as the save.
    void maxLength() {
        test::UiFixture f;
        addBanks(f, {QStringLiteral("Первый")});
        auto *w = f.open<frmБанки>(QStringLiteral("frmБанки"));
        click(w->cmdUpdate());
        w->textBox(1)->clear();
        QTest::keyClicks(w->txtFields(1), QStringLiteral("1234567890123"));
        QCOMPARE(w->text(1), QStringLiteral("123456789"));
    }

    // Six calls to open() must leave three sub-windows, because a second call for the same name
    // returns the existing widget.
    void oneWindowPerKind() {
        test::UiFixture f;
        for (const char *n : {"frmБанки", "frmНормативы", "frmПоселение"}) {
            const QString name = QString::fromUtf8(n);
            QVERIFY2(WindowRegistry::instance().isRegistered(name), n);
            QWidget *a = WindowRegistry::instance().open(name);
            QWidget *b = WindowRegistry::instance().open(name);
            QVERIFY(a && a == b);
            QCOMPARE(a->objectName(), name);
        }
        QCOMPARE(f.area.subWindowList().size(), 3);
        // The banks window was opened first and two others came after it, so opening it again has
        // to bring it to the front as well as find it.
        QCOMPARE(f.open<QWidget>(QStringLiteral("frmБанки"))->windowTitle(), QStringLiteral("Банки"));
        QCOMPARE(f.area.activeSubWindow()->widget()->objectName(), QStringLiteral("frmБанки"));
    }

    // Opened from a mark type, the regulations window shows its regulation; renamed and closed, the
    // mark type's combo lists the new name.
    void followsAndRefreshesParent() {
        test::UiFixture f;
        f.insert(QStringLiteral("Нормативы"), {{QStringLiteral("Имя"), QStringLiteral("ГОСТ")}});
        const qint64 snip =
            f.insert(QStringLiteral("Нормативы"), {{QStringLiteral("Имя"), QStringLiteral("СНиП")}});
        // This mark has no regulation and the next one refers to the second regulation. With the
        // window on the last mark, the regulations window can show "СНиП" only by following the
        // reference; by default it would start on "ГОСТ".
        f.insert(QStringLiteral("Марки"), {{QStringLiteral("Имя"), QStringLiteral("Штырь")}});
        f.insert(QStringLiteral("Марки"),
                 {{QStringLiteral("Имя"), QStringLiteral("Пилон")}, {QStringLiteral("Нормативы"), snip}});
        const QString marksName = QStringLiteral("frmМарки");
        auto *marks = f.open<directories::frmМарки>(marksName);
        QVERIFY(marks);
        marks->Data1()->navigate(data::DataControl::Action::MoveLast);
        auto *regs = f.open<frmНормативы>(QStringLiteral("frmНормативы"));
        // The window that was active at the moment of opening becomes the parent, so the order of
        // the two open calls matters.
        QCOMPARE(regs->parentWindow(), marks);
        QCOMPARE(regs->parentName(), marksName);
        QCOMPARE(regs->text(0), QStringLiteral("СНиП"));
        QCOMPARE(regs->Data1()->caption(), QStringLiteral("Запись: 2 из 2"));
        click(regs->cmdUpdate());
        regs->setText(0, QStringLiteral("СНиП 2.01"));
        click(regs->cmdUpdate());
        // The window was saved and is in browse mode, so closing asks nothing. The parent's combo
        // is checked only after this, because closing is what the refresh is tied to.
        QVERIFY(test::UiFixture::closeWindow(regs));
        LookupCombo *c = marks->lookupCombo(QStringLiteral("DBCНормативы"));
        QVERIFY(c->findText(QStringLiteral("СНиП 2.01")) >= 0);
        // The mark still holds the same key, so the combo has to show the new name of that row and
        // not lose its selection.
        QCOMPARE(c->currentText(), QStringLiteral("СНиП 2.01"));

        // A parent without that field is not followed.
        f.insert(QStringLiteral("Поселения"), {{QStringLiteral("Название"), QStringLiteral("Тверь")}});
        auto *town = f.open<frmПоселение>(QStringLiteral("frmПоселение"));
        QVERIFY(test::UiFixture::closeWindow(town));
        auto *banks = f.open<frmБанки>(QStringLiteral("frmБанки"));
        QVERIFY(banks);
        auto *again = f.open<frmНормативы>(QStringLiteral("frmНормативы"));
        QCOMPARE(again->parentName(), QStringLiteral("frmБанки"));
        // With nothing to follow, the window starts on its first record.
        QCOMPARE(again->text(0), QStringLiteral("ГОСТ"));
        QCOMPARE(banks->parentWindow(), nullptr); // the banks window keeps no parent
    }

    // Opened from the point card the settlements window shows the point's settlement; closing it
    // makes the card's list read the table again.
    void settlementsFollowTheCard() {
        test::UiFixture f;
        f.insert(QStringLiteral("Поселения"), {{QStringLiteral("Название"), QStringLiteral("Тверь")}});
        // The point refers to the second settlement, so showing "Клин" cannot be mistaken for
        // simply starting on the first row.
        const qint64 town =
            f.insert(QStringLiteral("Поселения"), {{QStringLiteral("Название"), QStringLiteral("Клин")}});
        f.insert(QStringLiteral("Точки геодезические"),
                 {{QStringLiteral("Имя"), QStringLiteral("П-1")}, {QStringLiteral("Поселение"), town}});
        // A plain widget plays the card here, with just the object names and the two data
        // controls. The settlements window therefore has to work from those names and not from the
        // card's class.
        auto *card = new QWidget;
        card->setObjectName(QStringLiteral("frmНортап"));
        // The controls are children of the card, so Qt deletes them together with it.
        auto *cardData = new data::DataControl(card);
        cardData->setObjectName(QStringLiteral("Data1"));
        cardData->setRecordSource(data::RecordSource::table(QStringLiteral("Точки геодезические")));
        cardData->refresh();
        auto *cardList = new data::DataControl(card);
        cardList->setObjectName(QStringLiteral("DatПоселения"));
        cardList->setRecordSource(data::RecordSource::table(QStringLiteral("Поселения")));
        cardList->refresh();
        // The card must be the active sub-window before the settlements window opens, as that is
        // how it becomes the parent.
        f.area.setActiveSubWindow(f.area.addSubWindow(card));
        card->show();

        auto *w = f.open<frmПоселение>(QStringLiteral("frmПоселение"));
        QCOMPARE(w->text(0), QStringLiteral("Клин"));
        f.dialogs.answers = {true};
        click(w->cmdAdd());
        w->setText(0, QStringLiteral("Дмитров"));
        click(w->cmdUpdate());
        QCOMPARE(w->text(0), QStringLiteral("Дмитров"));
        // The new settlement is already saved, but the card's list still holds the 2 rows it read
        // earlier. It reaches 3 only once the window is closed.
        QCOMPARE(cardList->recordset()->totalCount(), 2);
        QVERIFY(test::UiFixture::closeWindow(w));
        QCOMPARE(cardList->recordset()->totalCount(), 3);
    }

    // A save the database refuses: reported, still edit mode with the entries, nothing stored changed.
    void failedSaveStaysInEditMode() {
        test::UiFixture f;
        f.insert(QStringLiteral("Номенклатура"),
                 {{QStringLiteral("Имя"), QStringLiteral("СК-42")}, {QStringLiteral("X"), 1.0}});
        auto *w = f.open<frmTestNumbers>(QStringLiteral("frmTestNumbers"));
        click(w->cmdUpdate());
        // The name is valid and only the number is not. Since "СК-42" must remain in the table,
        // the save has to be all or nothing and not store the boxes one by one.
        w->setText(0, QStringLiteral("СК-63"));
        w->setText(1, QStringLiteral("abc"));
        click(w->cmdUpdate());
        QCOMPARE(f.dialogs.shown.size(), 1);
        QVERIFY(f.dialogs.lastText().startsWith(QStringLiteral("Запись не сохранена")));
        QVERIFY(f.dialogs.lastText().contains(QStringLiteral("'abc' не является числом")));
        QVERIFY(w->isEditing());
        QCOMPARE(w->text(0), QStringLiteral("СК-63"));
        QCOMPARE(w->text(1), QStringLiteral("abc"));
        QCOMPARE(f.scalar(QStringLiteral("SELECT \"Имя\" FROM \"Номенклатура\"")).toString(),
                 QStringLiteral("СК-42"));
        QCOMPARE(f.scalar(QStringLiteral("SELECT \"X\" FROM \"Номенклатура\"")).toDouble(), 1.0);
        // A decimal comma is accepted and stored as 2.5. The corrected save also writes the new
        // name kept from the first try.
        w->setText(1, QStringLiteral("2,5"));
        click(w->cmdUpdate());
        QVERIFY(!w->isEditing());
        QCOMPARE(f.scalar(QStringLiteral("SELECT \"Имя\" FROM \"Номенклатура\"")).toString(),
                 QStringLiteral("СК-63"));
        QCOMPARE(f.scalar(QStringLiteral("SELECT \"X\" FROM \"Номенклатура\"")).toDouble(), 2.5);
    }

    // The database refuses the save (a mark that does not exist): closing offers to store, a failed
    // store keeps the window open in edit mode, declining closes it and stores nothing.
    void failedSaveThenClose() {
        test::UiFixture f;
        f.insert(QStringLiteral("Типы знаков"), {{QStringLiteral("Наименование"), QStringLiteral("Тур")}});
        auto *w = f.open<frmTestSigns>(QStringLiteral("frmTestSigns"));
        click(w->cmdUpdate());
        // Moves the caret to the end of the box before typing, so the digits go after whatever it
        // shows.
        QTest::keyClick(w->txtFields(1), Qt::Key_End);
        // No marks are inserted in this test, so key 999 refers to nothing. The value is a proper
        // number and fails only in the database, unlike "abc" in the test above.
        test::type(w->txtFields(1), QStringLiteral("999"));
        click(w->cmdUpdate());
        QVERIFY(w->isEditing());
        QVERIFY(f.dialogs.lastText().startsWith(QStringLiteral("Запись не сохранена")));
        // The report of the failed save must go, so that the first text recorded next is the
        // question asked on closing.
        f.dialogs.clear();
        f.dialogs.answers = {true};
        // Answering yes runs the save again, it fails again, and the close is refused. Only the
        // first text is compared, as the report of that failure may follow the question.
        QVERIFY(!test::UiFixture::closeWindow(w));
        QCOMPARE(f.dialogs.texts().first(), StoreOnCloseQuestion);
        QVERIFY(w->isEditing());
        f.dialogs.answers = {false};
        QVERIFY(test::UiFixture::closeWindow(w));
        // The window is closed by now, so the outcome is read from the database alone: the mark
        // was never written.
        QVERIFY(f.scalar(QStringLiteral("SELECT \"Марка\" FROM \"Типы знаков\"")).isNull());
    }

    // A pending new record the database refuses stays pending and in the window.
    void failedSaveOfNewRecord() {
        test::UiFixture f;
        auto *w = f.open<frmTestSigns>(QStringLiteral("frmTestSigns"));
        f.dialogs.answers = {true};
        click(w->cmdAdd());
        w->setText(0, QStringLiteral("Тур"));
        w->setText(1, QStringLiteral("999")); // no such mark
        click(w->cmdUpdate());
        QVERIFY(w->isEditing());
        QVERIFY(w->newRecordPending());
        QCOMPARE(f.count(QStringLiteral("Типы знаков")), 0);
        QCOMPARE(w->text(0), QStringLiteral("Тур"));
        // An empty mark is allowed and refers to nothing, so the same pending record now goes
        // through. The count rises from 0 to exactly 1, which shows that the failed try left no
        // row behind.
        w->setText(1, QString());
        click(w->cmdUpdate());
        QVERIFY(!w->isEditing());
        QCOMPARE(f.count(QStringLiteral("Типы знаков")), 1);
        QCOMPARE(w->text(0), QStringLiteral("Тур"));
        QCOMPARE(w->Data1()->caption(), QStringLiteral("Запись: 1 из 1"));
    }

    void closeInEditMode_data() {
        QTest::addColumn<bool>("change");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<QString>("stored");
        // The answer in this row is not used, because without a change no question is asked.
        QTest::newRow("unchanged: no question") << false << false << "ГОСТ";
        QTest::newRow("changed, dropped") << true << false << "ГОСТ";
        QTest::newRow("changed, stored") << true << true << "ГОСТ 2";
    }
    // Closing succeeds in all three rows; they differ in whether the question appears and in what
    // is stored.
    void closeInEditMode() {
        QFETCH(bool, change);
        QFETCH(bool, answer);
        QFETCH(QString, stored);
        test::UiFixture f;
        f.insert(QStringLiteral("Нормативы"), {{QStringLiteral("Имя"), QStringLiteral("ГОСТ")}});
        auto *w = f.open<frmНормативы>(QStringLiteral("frmНормативы"));
        click(w->cmdUpdate());
        if (change) {
            // With the caret at the end, typing " 2" turns "ГОСТ" into "ГОСТ 2". Real key input
            // makes the change as a user would.
            QTest::keyClick(w->txtFields(0), Qt::Key_End);
            test::type(w->txtFields(0), QStringLiteral(" 2"));
        }
        f.dialogs.answers = {answer};
        QVERIFY(test::UiFixture::closeWindow(w));
        QCOMPARE(f.dialogs.texts(), change ? QStringList({StoreOnCloseQuestion}) : QStringList());
        QCOMPARE(f.scalar(QStringLiteral("SELECT \"Имя\" FROM \"Нормативы\"")).toString(), stored);
        QCOMPARE(f.count(QStringLiteral("Нормативы")), 1);
    }

    // Created beside the navigator: its right edge plus 800 twips.
    void bankPlacement() {
        test::UiFixture f;
        auto *nav = new QWidget;
        nav->setObjectName(QStringLiteral("frmНавигатор"));
        // The factory returns the widget made above, so the navigator is found under its usual
        // name without the real window.
        WindowRegistry::instance().registerWindow(QStringLiteral("frmНавигатор"),
                                                  [nav](QWidget *) { return nav; });
        QMdiSubWindow *navFrame =
            WindowRegistry::frameOf(WindowRegistry::instance().open(QStringLiteral("frmНавигатор")));
        // The factory holds a bare pointer to this test's widget. Left registered, it could hand a
        // later test a widget that no longer exists. The open window itself is not affected.
        WindowRegistry::instance().unregisterWindow(QStringLiteral("frmНавигатор"));
        // The right edge is 30 + 200 = 230 pixels, the number used in the checks below.
        navFrame->setGeometry(30, 0, 200, 300);
        auto *w = f.open<frmБанки>(QStringLiteral("frmБанки"));
        QMdiSubWindow *frame = WindowRegistry::frameOf(w);
        const double dpi = w->screen()->logicalDotsPerInchX();
        // A twip is 1/1440 inch. At 96 dpi a pixel is 15 twips, so 230 pixels are 3450 twips, plus
        // 800 makes 4250, or about 283 pixels. The same conversion functions are used for the
        // expected value, so rounding agrees at other resolutions too.
        QCOMPARE(frame->x(), twipsToPixels(pixelsToTwips(230, dpi) + 800, dpi));
        QVERIFY(frame->y() >= 0);
        // A plain bound that does not go through the conversion functions, so an error in them
        // cannot hide an overlap with the navigator.
        QVERIFY(frame->x() > 230);
    }

    // A data error while on a record: back to the first record, then the message.
    void bankDataError() {
        test::UiFixture f;
        addBanks(f, {QStringLiteral("Первый"), QStringLiteral("Второй"), QStringLiteral("Третий")});
        auto *w = f.open<frmБанки>(QStringLiteral("frmБанки"));
        // Starting from the last record makes the return to the first one visible.
        w->Data1()->navigate(data::DataControl::Action::MoveLast);
        bool suppress = false;
        // The signal is raised by hand instead of causing a real failure. The handler reports back
        // through the pointer to a local variable, so it has to run directly, before emit returns.
        emit w->Data1()->dataError(data::err::RecordDeleted, QStringLiteral("Запись удалена"), &suppress);
        QVERIFY(suppress);
        QCOMPARE(f.dialogs.texts(), QStringList({QStringLiteral("Data error event hit err:Запись удалена")}));
        QCOMPARE(w->text(0), QStringLiteral("Первый"));
        // The button exists but is neither shown nor usable. isVisibleTo(w) asks about the
        // button's own state, so the result does not depend on whether the window is on screen.
        QVERIFY(w->CmdОтказ() && !w->CmdОтказ()->isVisibleTo(w) && !w->CmdОтказ()->isEnabled());
    }
};

// Provides main() with a QApplication, which widgets need, and runs the private slots as tests.
// The .moc include after it is required because the Q_OBJECT class is defined in a source file and
// not in a header.
QTEST_MAIN(TestRecordWindow)
#include "test_ui_recordwindow.moc"
