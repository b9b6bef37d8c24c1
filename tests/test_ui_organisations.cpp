// The organisations and survey reports windows on real windows, opened from the menus and the
// point card as a user opens them: the two modes, the telephone in two boxes, the pages and the
// Enter order, the dates, the placeholder rows and the lists re-read at closing.

#include "data/History.h"
#include "data/Schema.h"
#include "directories/Organisations.h"
#include "directories/Reports.h"
#include "forms/RecordWindow.h"
#include "forms/WindowRegistry.h"
#include "forms/core/Dialogs.h"
#include "forms/core/Pictures.h"
#include "forms/core/Session.h"
#include "points/Navigator.h"
#include "points/PointCard.h"
#include "shell/MainWindow.h"
#include "support/MainFixture.h"
#include "support/PointFixtures.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTabWidget>
#include <QtTest>

using namespace nortap;
using namespace nortap::directories;

namespace {
// Decodes the literal as UTF-8, which the Cyrillic captions and the table, column and widget names
// need to compare equal.
QString q(const char *s) {
    return QString::fromUtf8(s);
}
// Sends each character as the text of a key event with no key code, so Cyrillic letters can be
// typed as well as digits. The events go straight to w, so it need not have the focus.
void typeText(QWidget *w, const QString &s) {
    for (const QChar c : s)
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
}
// A mouse click on a disabled button does nothing and reports nothing, so the state is checked
// first and the failure names the button. A failed check returns from this helper, not from the
// test that called it.
void press(QPushButton *b) {
    QVERIFY2(b->isEnabled(), qPrintable(b->objectName() + q(" is disabled")));
    QTest::mouseClick(b, Qt::LeftButton);
}
// Return goes to the given widget itself; the tests then read QApplication::focusWidget() to see
// where the walk led.
void enter(QWidget *w) {
    QTest::keyClick(w, Qt::Key_Return);
}
} // namespace

// Every test starts from a fixture of its own with one firm, Геодезия, and one point, Альфа, that
// refers to it. Windows are opened through menu items, buttons or the window registry and then
// looked up by name. Results are read both from the boxes on screen and, past the window, from the
// database.
class TestUiOrganisations : public QObject {
    Q_OBJECT

    std::unique_ptr<test::MainFixture> f;
    // Key of Геодезия, set anew by init() for each test; the report tests compare the stored
    // organisation key with it.
    qint64 other = 0;

    data::Database &db() { return f->db(); }
    // Reads one column of the organisation with this short name straight from the table, so a
    // check on it proves what was stored and not what a box happens to show. The identifiers are
    // quoted into the statement; the name is bound.
    QVariant value(const QString &column, const QString &name) {
        return db().scalar(
            QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?")
                .arg(db().quote(column), db().quote(q("Организации")), db().quote(q("Краткое наименование"))),
            {name});
    }
    // The result of item() is used at once, so the name has to be that of an existing menu item.
    void menu(const char *item) { f->main->item(q(item))->trigger(); }
    // Looks the window up without opening it. dynamic_cast gives null for a null pointer as well
    // as for a window of another class, so tests check the result before using it.
    frmОрганизации *organisations() {
        return dynamic_cast<frmОрганизации *>(WindowRegistry::instance().find(q("frmОрганизации")));
    }
    // Returns whichever organisations window is registered after the menu call. That may be one
    // opened earlier in the other mode, which modesKeptFromTheFirstOpening() relies on.
    frmОрганизации *openOrganisations(bool owner) {
        menu(owner ? "mnuRekvizit" : "mnuViewDataОрганизации");
        return organisations();
    }
    // The other organisations, moved with the navigation bar past the placeholder row.
    frmОрганизации *openOnFirm() {
        frmОрганизации *w = openOrganisations(false);
        // init() leaves two rows in this mode, the placeholder and Геодезия, so one step forward
        // lands on Геодезия. No step is made if the window already stands on a real row.
        if (w && w->text(0) == data::schema::Placeholder)
            w->Data1()->navigate(data::DataControl::Action::MoveNext);
        return w;
    }
    static bool close(QWidget *w) {
        // A window inside the MDI area is closed through its frame, as a user closes it; one
        // without a frame is closed itself.
        QMdiSubWindow *s = WindowRegistry::frameOf(w);
        const bool closed = s ? s->close() : w->close();
        // Deferred deletions wait for the event loop, which a test does not return to between its
        // steps. Carrying them out here lets the next line look at the state after the window has
        // really gone.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return closed;
    }
    // "Новый", agreed, then the name typed and stored.
    void addNamed(forms::RecordWindowBase *w, const QString &name) {
        f->dialogs.answers = {true};
        press(w->cmdAdd());
        QVERIFY(w->isEditing());
        typeText(w->txtFields(0), name);
        press(w->cmdUpdate());
        QVERIFY(!w->isEditing());
    }
    // cmdUpdate does two jobs: outside edit mode it starts editing, in edit mode it stores, as
    // addNamed() uses it. Call this only on a window that is not being edited, or the press would
    // store and the check fail.
    void toEdit(forms::RecordWindowBase *w) {
        press(w->cmdUpdate());
        QVERIFY(w->isEditing());
    }

  private slots:
    void init() {
        // WindowLater holds the main window back, so that the rows below are in the tables before
        // openMainWindow() builds anything on them.
        f = std::make_unique<test::MainFixture>(data::Engine::SQLite, test::MainFixture::WindowLater);
        // Тип 1 marks the other organisations; the owner's rows carry 0, as
        // modesKeptFromTheFirstOpening() checks on new rows.
        other =
            test::addRow(db(), q("Организации"), {{q("Тип"), 1}, {q("Краткое наименование"), q("Геодезия")}});
        // The point refers to Геодезия, so the card's organisation button has a firm to open in
        // newOrganisationInTheCardsCombo().
        test::addPoint(db(), q("Альфа"), {{q("Организация"), other}});
        QVERIFY(f->openMainWindow());
    }
    // Runs after each test, a failed one included, so no window or database lasts into the next
    // init().
    void cleanup() { f.reset(); }

    // Each mode lists its own rows and makes rows of its own kind, whichever opener came last.
    void modesKeptFromTheFirstOpening_data() {
        QTest::addColumn<bool>("owner");
        QTest::newRow("owner") << true;
        QTest::newRow("other organisations") << false;
    }
    void modesKeptFromTheFirstOpening() {
        QFETCH(bool, owner);
        frmОрганизации *w = openOrganisations(owner);
        QVERIFY(w);
        QCOMPARE(w->windowTitle(), q("Организации"));
        // Other organisations: the placeholder row and Геодезия; the owner: its one row.
        QCOMPARE(w->Data1()->caption(), owner ? q("Запись: 1 из 1") : q("Запись: 1 из 2"));
        QCOMPARE(w->text(0), owner ? q("Владелец установки") : data::schema::Placeholder);
        openOrganisations(!owner); // the other opener: brought to the front unchanged
        // The global follows the latest opener while the open window keeps its own mode. After
        // opening as owner and then through the other menu item, OwnerMode is false, yet the
        // window still lists the owner's rows.
        QCOMPARE(OwnerMode, !owner);
        QCOMPARE(organisations(), w);
        addNamed(w, q("Новая"));
        // The new row takes the window's mode and not the global, which by now says the opposite:
        // 0 in the owner's window, 1 in the other.
        QCOMPARE(value(q("Тип"), q("Новая")).toInt(), owner ? 0 : 1);
        QCOMPARE(w->Data1()->caption(), owner ? q("Запись: 2 из 2") : q("Запись: 3 из 3")); // its own list
        QCOMPARE(w->text(0), q("Новая"));
        QVERIFY(close(w));
        // Only after closing does the other opener give a window in its own mode. Its count shows
        // that Новая did not leak across: the other organisations still have 2 rows, the owner's
        // list still 1.
        w = openOrganisations(!owner);
        QCOMPARE(w->text(0), owner ? data::schema::Placeholder : q("Владелец установки"));
        QCOMPARE(w->Data1()->caption(), owner ? q("Запись: 1 из 2") : q("Запись: 1 из 1"));
    }

    // One telephone behind the heads' box and the postal page's box.
    void telephoneInEitherBox_data() {
        QTest::addColumn<int>("typedIn");
        QTest::addColumn<int>("shownIn");
        QTest::addColumn<int>("page");
        // Box 13 lies on page 1 and box 44 on page 3; the two rows type into each in turn and
        // expect the text in its twin.
        QTest::newRow("heads' page") << 13 << 44 << 1;
        QTest::newRow("postal page") << 44 << 13 << 3;
    }
    void telephoneInEitherBox() {
        QFETCH(int, typedIn);
        QFETCH(int, shownIn);
        QFETCH(int, page);
        frmОрганизации *w = openOnFirm();
        toEdit(w);
        w->showPage(page);
        // Emptied first, since typed characters are added to what the box already holds.
        w->textBox(typedIn)->clear();
        typeText(w->txtFields(typedIn), q("8-800-555-35-35"));
        // Checked before saving: the twin box follows the typing itself and does not wait for a
        // reload.
        QCOMPARE(w->text(shownIn), q("8-800-555-35-35"));
        press(w->cmdUpdate());
        QCOMPARE(value(q("Телефон"), q("Геодезия")).toString(), q("8-800-555-35-35"));
    }

    // Saving a change to the fax must leave a long telephone whole. The test would fail if either
    // telephone box cut the 30 characters on loading or if a shortened copy were written back with
    // the other fields.
    void longTelephoneSurvivesAnotherSave() {
        const QString phone = q("+7 (495) 123-45-67, доб. 12345"); // 30 characters
        QCOMPARE(phone.size(), 30);
        // Written by SQL before the window opens, so the full length comes from the table and not
        // through a box that might limit typing.
        db().exec(q("UPDATE \"Организации\" SET \"Телефон\" = ? WHERE \"Код\" = ?"), {phone, other});
        frmОрганизации *w = openOnFirm();
        QCOMPARE(w->text(44), phone);
        QCOMPARE(w->text(13), phone);
        toEdit(w);
        w->showPage(3);
        typeText(w->txtFields(45), q("123"));
        press(w->cmdUpdate());
        QCOMPARE(value(q("Факс"), q("Геодезия")).toString(), q("123"));
        QCOMPARE(value(q("Телефон"), q("Геодезия")).toString(), phone);
    }

    void pagesAndTheEnterOrder() {
        frmОрганизации *w = openOnFirm();
        QTabWidget *tabs = w->tbsOptions();
        QCOMPARE(tabs->count(), 5);
        // The space at the end belongs to the caption.
        QCOMPARE(tabs->tabText(3), q("Адрес "));
        QCOMPARE(tabs->tabToolTip(4), q("Set Options for Group 5"));
        toEdit(w);
        w->showPage(4);
        w->txtFields(47)->setFocus();
        // Ctrl+Tab on page 4, the last of five, wraps round to page 0.
        QTest::keyClick(w->txtFields(47), Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(w->page(), 0);
        QCOMPARE(tabs->tabText(w->page()), q("Лицензия"));
        // The short name leads onto the licence page only while it is shown.
        w->txtFields(0)->setFocus();
        enter(w->txtFields(0));
        QCOMPARE(QApplication::focusWidget(), w->txtFields(1));
        w->showPage(1);
        w->txtFields(0)->setFocus();
        // With page 1 shown, Enter in the short name has nowhere to go and the focus stays; with
        // page 0 shown it went to box 1.
        enter(w->txtFields(0));
        QCOMPARE(QApplication::focusWidget(), w->txtFields(0));
        // The last box of a page ends the walk there.
        w->txtFields(23)->setFocus();
        enter(w->txtFields(23));
        QCOMPARE(QApplication::focusWidget(), w->txtFields(24));
        enter(w->txtFields(24));
        QCOMPARE(QApplication::focusWidget(), w->txtFields(24));
        QCOMPARE(w->page(), 1);
        // Through the dates to the bank combo.
        w->showPage(0);
        w->txtFields(4)->setFocus();
        enter(w->txtFields(4));
        QCOMPARE(QApplication::focusWidget(), w->maskBox(q("MaskEdBox1(0)")));
        enter(w->maskBox(q("MaskEdBox1(0)")));
        QCOMPARE(QApplication::focusWidget(), w->maskBox(q("MaskEdBox1(1)")));
        enter(w->maskBox(q("MaskEdBox1(1)")));
        // The focus may sit on the combo or on a child of it such as its line edit; both count as
        // having arrived.
        QVERIFY(w->lookupCombo(q("DBCombo1"))->isAncestorOf(QApplication::focusWidget()) ||
                QApplication::focusWidget() == w->lookupCombo(q("DBCombo1")));
    }

    // The digits fill the mask as 31.02.2001, a day no calendar has. Saving goes through, stores
    // NULL and blanks the mask; a valid date typed afterwards into the same box is stored as
    // usual.
    void impossibleDateStoredEmpty() {
        frmОрганизации *w = openOnFirm();
        toEdit(w);
        auto *m = w->maskBox(q("MaskEdBox1(0)"));
        m->setFocus();
        // The cursor goes to the start of the mask, so that the eight digits fill it from the
        // first place; the dots belong to the mask and are not typed.
        m->home(false);
        typeText(m, q("31022001"));
        press(w->cmdUpdate());
        QVERIFY(value(q("Дата выдачи"), q("Геодезия")).isNull());
        QCOMPARE(m->maskText(), q("  .  .    "));
        toEdit(w);
        m->home(false);
        typeText(m, q("05032001"));
        press(w->cmdUpdate());
        // 05032001 is a real date read either way, 5 March or 3 May, so this comparison proves
        // that the day comes first.
        QCOMPARE(value(q("Дата выдачи"), q("Геодезия")).toDate(), QDate(2001, 3, 5));
        QCOMPARE(w->text(5), q("05.03.2001"));
    }

    // A new record saved with nothing typed gets the key of the placeholder bank, so its bank
    // reference still leads to a row and the window has a name to show.
    void emptyRecordOnThePlaceholderBank() {
        frmОрганизации *w = openOrganisations(false);
        f->dialogs.answers = {true};
        press(w->cmdAdd());
        press(w->cmdUpdate());
        const qint64 bank = db().scalar(q("SELECT \"Код\" FROM \"Банки\" WHERE \"Наименование\" = ?"),
                                        {data::schema::Placeholder})
                                .toLongLong();
        // The new row is found by its missing short name; the test accepts both NULL and an empty
        // string for it.
        QCOMPARE(db().scalar(q("SELECT \"Банк\" FROM \"Организации\" WHERE \"Краткое наименование\" IS NULL "
                               "OR \"Краткое наименование\" = ''"))
                     .toLongLong(),
                 bank);
        QCOMPARE(w->text(7), data::schema::Placeholder);
    }

    // Records without a choice of their own fall back on this row, as
    // reportWithoutOrganisationOnThePlaceholder() shows, so it can be neither edited nor deleted
    // from the window.
    void placeholderRowGuarded() {
        frmОрганизации *w = openOrganisations(false); // the placeholder row has the first key
        QCOMPARE(w->text(0), data::schema::Placeholder);
        QVERIFY(!w->cmdUpdate()->isEnabled());
        QVERIFY(!w->cmdDelete()->isEnabled());
    }

    // A register made before the accountant's second box had a column keeps working without it.
    void registerWithoutTheAccountantsColumn() {
        // The main window goes before the table is altered and a new one is built after, so
        // nothing on screen still stands on the old set of columns.
        f->main.reset();
        data::dropHistoryTriggers(db()); // nor had it the change log, whose triggers name every column
        // SQLite refuses to drop a column that a trigger names, so this has to come after the
        // triggers are dropped.
        db().execDirect(q("ALTER TABLE \"Организации\" DROP COLUMN \"Бух Отчество\""));
        // Placed between the ALTER and the new main window, so that the window is built on the
        // table as it now stands.
        db().forgetCatalog();
        f->main = std::make_unique<frmMain>(db());
        f->main->show();
        frmОрганизации *w = openOnFirm();
        toEdit(w);
        // Box 24 has no column to go to, so it stays disabled even in edit mode, and again after
        // the save below.
        QVERIFY(!w->txtFields(24)->isEnabled());
        QVERIFY(w->txtFields(23)->isEnabled() || w->page() != 1);
        w->showPage(1);
        typeText(w->txtFields(23), q("Ивановна"));
        press(w->cmdUpdate());
        QVERIFY(!w->isEditing());
        QCOMPARE(value(q("Бух Имя"), q("Геодезия")).toString(), q("Ивановна"));
        QVERIFY(!w->txtFields(24)->isEnabled());
    }

    // The counterpart of the test above: with the column present, box 24 takes typing and its text
    // reaches the table.
    void accountantsSecondName() {
        frmОрганизации *w = openOnFirm();
        toEdit(w);
        w->showPage(1);
        typeText(w->txtFields(24), q("Петровна"));
        press(w->cmdUpdate());
        QCOMPARE(value(AccountantPatronymic, q("Геодезия")).toString(), q("Петровна"));
    }

    void newOrganisationInTheCardsCombo() {
        WindowRegistry::instance().open(points::frmНавигатор::windowName());
        auto *card = dynamic_cast<points::frmНортап *>(
            WindowRegistry::instance().open(points::frmНортап::windowName()));
        QVERIFY(card && card->CardReady);
        // Set to the opposite on purpose: the card's button must open the other organisations
        // whatever mode the last opener left behind.
        OwnerMode = true;
        press(card->findChild<QPushButton *>(q("cmdОрганизация")));
        frmОрганизации *w = organisations();
        QVERIFY(w);
        QVERIFY(!w->ownerMode());
        QCOMPARE(w->text(0), q("Геодезия")); // the card's point's firm
        addNamed(w, q("Топограф"));
        auto *combo = card->lookupCombo(q("DBCОрганизация"));
        // While the organisations window is open the card keeps its old list; closing that window
        // is what makes it read the list again.
        QCOMPARE(combo->findText(q("Топограф")), -1);
        QVERIFY(close(w));
        QVERIFY(combo->findText(q("Топограф")) >= 0);
    }

    // Walks a new report through its boxes with Enter, in the order name, organisation, number,
    // date, box 5 and the save button, then checks the stored row and the boxes. It ends with an
    // organisation added from the report's own button.
    void reportRoundTrip() {
        menu("mnuViewDataОтчет");
        auto *r = dynamic_cast<frmОтчет *>(WindowRegistry::instance().find(q("frmОтчет")));
        QVERIFY(r);
        QCOMPARE(r->Data1()->caption(), q("Запись: 1 из 1")); // the placeholder report
        // On the placeholder report there is no organisation button to press; it is used further
        // down, once a report of its own is stored.
        QVERIFY(!r->cmdОрганизация->isEnabled());
        f->dialogs.answers = {true};
        press(r->cmdAdd());
        QVERIFY(r->isEditing());
        QVERIFY(r->maskBox(q("MaskEdBox1"))->isVisible());
        QVERIFY(!r->txtFields(4)->isVisible()); // the mask, not the stored date, in edit mode
        typeText(r->txtFields(0), q("Отчет 1"));
        enter(r->txtFields(0));
        auto *combo = r->lookupCombo(q("DBCОрганизации"));
        QVERIFY(combo->isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == combo);
        // All organisations, the owner included.
        QVERIFY(combo->findText(q("Владелец установки")) >= 0);
        combo->setCurrentIndex(combo->findText(q("Геодезия")));
        enter(combo);
        QCOMPARE(QApplication::focusWidget(), r->txtFields(3));
        typeText(r->txtFields(3), q("17"));
        enter(r->txtFields(3));
        auto *m = r->maskBox(q("MaskEdBox1"));
        QCOMPARE(QApplication::focusWidget(), m);
        m->home(false);
        typeText(m, q("05032001"));
        enter(m);
        QCOMPARE(QApplication::focusWidget(), r->txtFields(5));
        enter(r->txtFields(5));
        QCOMPARE(QApplication::focusWidget(), r->cmdUpdate());
        press(r->cmdUpdate());
        QVERIFY(!r->isEditing());
        const QString where = q(" FROM \"Отчет\" WHERE \"Имя\" = ?");
        // The report holds the key of the organisation, not its name; the name comes back in box 2
        // below.
        QCOMPARE(db().scalar(q("SELECT \"Организация\"") + where, {q("Отчет 1")}).toLongLong(), other);
        QCOMPARE(db().scalar(q("SELECT \"Выпущен\"") + where, {q("Отчет 1")}).toDate(), QDate(2001, 3, 5));
        QCOMPARE(db().scalar(q("SELECT \"Номер\"") + where, {q("Отчет 1")}).toString(), q("17"));
        QCOMPARE(r->text(2), q("Геодезия"));
        QCOMPARE(r->text(4), q("05.03.2001"));

        // Its organisation button opens the other organisations, and a new one is in the list after.
        OwnerMode = true;
        press(r->cmdОрганизация);
        frmОрганизации *w = organisations();
        QVERIFY(w && !w->ownerMode());
        QCOMPARE(w->text(0), q("Геодезия"));
        addNamed(w, q("Картограф"));
        QVERIFY(close(w));
        QVERIFY(combo->findText(q("Картограф")) >= 0);
    }

    void reportWithoutOrganisationOnThePlaceholder() {
        menu("mnuViewDataОтчет");
        auto *r = dynamic_cast<frmОтчет *>(WindowRegistry::instance().find(q("frmОтчет")));
        f->dialogs.answers = {true};
        press(r->cmdAdd());
        typeText(r->txtFields(0), q("Отчет 2"));
        auto *m = r->maskBox(q("MaskEdBox1"));
        m->home(false);
        // Day 00 and month 13 make an impossible date, which is stored as NULL, as in the
        // organisations window.
        typeText(m, q("00132001"));
        // An emptied organisation box is not refused like an unknown name: the report is saved and
        // shows the placeholder organisation.
        r->lookupCombo(q("DBCОрганизации"))->setEditText(QString());
        press(r->cmdUpdate());
        const QString where = q(" FROM \"Отчет\" WHERE \"Имя\" = ?");
        QVERIFY(db().scalar(q("SELECT \"Выпущен\"") + where, {q("Отчет 2")}).isNull());
        QCOMPARE(r->text(2), data::schema::Placeholder);
    }

    // A name typed into the organisation box that the list does not hold is said, and the report
    // stays in edit mode with it; a listed name in other letters' case chooses its row.
    void reportOrganisationNotInTheList_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored"); // empty: refused
        QTest::newRow("not in the list") << q("Геодезия-2") << QString();
        QTest::newRow("in other case") << q("гЕОДЕЗИЯ") << q("Геодезия");
    }
    void reportOrganisationNotInTheList() {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        menu("mnuViewDataОтчет");
        auto *r = dynamic_cast<frmОтчет *>(WindowRegistry::instance().find(q("frmОтчет")));
        QVERIFY(r);
        f->dialogs.answers = {true};
        press(r->cmdAdd());
        typeText(r->txtFields(0), q("Отчет 3"));
        auto *combo = r->lookupCombo(q("DBCОрганизации"));
        combo->setFocus();
        // Selected whole, so that the typing replaces any text already in the box.
        combo->lineEdit()->selectAll();
        typeText(combo->lineEdit(), typed);
        // Drops what was said while adding, so that the texts checked below come from the save
        // alone.
        f->dialogs.clear();
        press(r->cmdUpdate());
        const QString where = q(" FROM \"Отчет\" WHERE \"Имя\" = ?");
        const QVariant key = db().scalar(q("SELECT \"Организация\"") + where, {q("Отчет 3")});
        if (stored.isEmpty()) {
            // Exactly one message, with the name as it was typed; the focus then returns to the
            // box at fault with its text kept.
            QCOMPARE(f->dialogs.texts(), QStringList{forms::NotInListText.arg(typed)});
            QVERIFY(r->isEditing());
            QCOMPARE(combo->currentText(), typed);
            QVERIFY(combo->isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == combo);
            // Nothing of the entries is stored.
            QVERIFY(!key.isValid() || key.isNull());
        } else {
            QVERIFY(f->dialogs.texts().isEmpty());
            QVERIFY(!r->isEditing());
            // гЕОДЕЗИЯ finds the row of Геодезия: its key is stored and box 2 shows the list's own
            // spelling.
            QCOMPARE(key.toLongLong(), other);
            QCOMPARE(r->text(2), stored);
        }
    }
};

// Makes the main() that sets up the application object and runs the private slots; the moc output
// is included because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestUiOrganisations)
#include "test_ui_organisations.moc"
