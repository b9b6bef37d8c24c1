// The coordinate systems window in a logged-in main window: the secrecy mask and the buttons per
// clearance, the list restricted to the clearance and the way back from it, adding with the
// creator and the change date, the Enter order, and the card's way there and back.

#include "directories/CoordinateSystems.h"
#include "forms/DataGrid.h"
#include "forms/SecrecyMask.h"
#include "forms/core/Dialogs.h"
#include "forms/core/Pictures.h"
#include "forms/core/Session.h"
#include "points/Navigator.h"
#include "points/PointCard.h"
#include "shell/MainWindow.h"
#include "support/MainFixture.h"
#include "support/PointFixtures.h"

#include <QAction>
#include <QMdiSubWindow>
#include <QtTest>

using namespace nortap;
using nortap::directories::frmНоменклатура;
using nortap::forms::isMasked;
using nortap::forms::MaskShownEmpty;
using nortap::points::frmНавигатор;
using nortap::points::frmНортап;

namespace {
// Decodes the literal as UTF-8 at run time, which keeps the Cyrillic column and entry names
// readable where they are used.
QString q(const char *s) {
    return QString::fromUtf8(s);
}
// The window's name in the registry; list() also expects ListWindowMark to hold it again once the
// list has closed.
const QString Window = QStringLiteral("frmНоменклатура");
const QString Table = QStringLiteral("Номенклатура");
} // namespace

class TestUiCoordinateSystems : public QObject {
    Q_OBJECT

    std::unique_ptr<test::MainFixture> f;
    // Key of each entry by its name, filled by init(). Look up only names added there: operator[]
    // would insert an unknown one with key 0.
    QMap<QString, qint64> code;
    qint64 admin = 0;

    data::Database &db() { return f->db(); }
    // Inserts one system and returns its key. Y is derived from X and Z is fixed, so x = 1.5 gives
    // 1.5, 2.5 and 12.5. An invalid class or a key of 0 leaves that column out of the insert, so
    // the database fills it in.
    qint64 addSystem(const QString &name, const QVariant &cls, double x, qint64 key = 0) {
        QMap<QString, QVariant> v{{q("Имя"), name}, {q("X"), x}, {q("Y"), x + 1}, {q("Z"), 12.5}};
        if (cls.isValid()) v.insert(q("Секрет"), cls);
        if (key) v.insert(q("Код"), key);
        return test::addRow(db(), Table, v);
    }
    // Changes the clearance in the logged-in user's own row. Tests call it before the window
    // opens; definition() calls it afterwards and therefore refreshes the window.
    void setClearance(const QVariant &c) {
        db().exec(QStringLiteral("UPDATE \"Пользователи\" SET \"Секретность\" = ? WHERE \"Код\" = ?"),
                  {c, admin});
    }
    // From the menu, as the user opens it.
    frmНоменклатура *openFromMenu() {
        // Triggers the real menu action, then looks the window up by name. The result is null if
        // nothing of that type is registered, which is why callers check it.
        WindowRegistry::instance().menuItem(q("mnuViewDataНоменклатура"))->trigger();
        return dynamic_cast<frmНоменклатура *>(WindowRegistry::instance().find(Window));
    }
    // Presses "next" on the navigation bar until the entry shows.
    static bool goTo(frmНоменклатура *w, const QString &name) {
        // Starting from the first entry makes the search independent of where the window stood
        // before.
        w->Data1Bar()->button(data::DataControl::Action::MoveFirst)->click();
        // The bound is well above the 8 entries of the table, so a name that is not there ends in
        // false and not in an endless loop.
        for (int i = 0; i < 20; ++i) {
            if (w->text(0) == name) return true;
            w->Data1Bar()->button(data::DataControl::Action::MoveNext)->click();
        }
        return w->text(0) == name;
    }
    // Reads one column straight from the table by key, so a check sees what was really saved and
    // not what the window shows.
    QVariant stored(qint64 key, const QString &column) {
        return db().scalar(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?")
                               .arg(db().quote(column), db().quote(Table), db().quote(q("Код"))),
                           {key});
    }
    static void pressEnter(QWidget *w) { QTest::keyClick(w, Qt::Key_Return); }

  private slots:
    void init() {
        // The main window is put off with WindowLater, so the entries below are in the table
        // before anything reads it.
        f = std::make_unique<test::MainFixture>(data::Engine::SQLite, test::MainFixture::WindowLater);
        admin = f->admin;
        // The classes are spread so that each clearance sees a different part of the table: two
        // open entries, one each of ДСП, С and СС, one without a class and one whose class is
        // written in small letters.
        code[q("СК-42")] = addSystem(q("СК-42"), q("Откр"), 1.5);
        code[q("СК-63")] = addSystem(q("СК-63"), q("С"), 2.5);
        code[q("МСК")] = addSystem(q("МСК"), q("ДСП"), 3.5);
        code[q("Местная")] = addSystem(q("Местная"), QVariant(), 4.5);
        code[q("Особая")] = addSystem(q("Особая"), q("СС"), 5.5);
        code[q("Прочая")] = addSystem(q("Прочая"), q("сс"), 6.5);
        // A key beyond 16 bits: the way back from the list must still find it.
        code[q("Дальняя")] = addSystem(q("Дальняя"), q("Откр"), 7.5, 70000);
        QVERIFY(f->openMainWindow());
    }
    // Runs after every data row too, so no test sees the entries or the clearance left by another.
    void cleanup() { f.reset(); }

    void openedFromTheMenu() {
        frmНоменклатура *w = openFromMenu();
        QVERIFY(w);
        QCOMPARE(w->windowTitle(), q("Номенклатура"));
        QCOMPARE(WindowRegistry::instance().activeWindow(), static_cast<QWidget *>(w));
        // Seven entries from init() and the placeholder make 8.
        QCOMPARE(w->Data1()->caption(), q("Запись: 1 из 8")); // the placeholder entry first
        QCOMPARE(w->text(0), q("не определено"));
        // The placeholder entry can be neither changed nor deleted.
        QVERIFY(!w->cmdUpdate()->isEnabled());
        QVERIFY(!w->cmdDelete()->isEnabled());
        // The same three box numbers that the mask tests below go through.
        QCOMPARE(forms::NumericFields, q("1,2,3"));
        // Fixed size, no minimise and maximise buttons.
        QMdiSubWindow *f = WindowRegistry::frameOf(w);
        // The window buttons belong to the MDI frame, not to the form inside it, so the flags are
        // read from the frame.
        QVERIFY(!(f->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        QCOMPARE(w->minimumSize(), w->maximumSize());
        // Opened again: the same window, on the entry it was on.
        QVERIFY(goTo(w, q("МСК")));
        // The same pointer proves that the window was brought back and not built anew.
        QCOMPARE(openFromMenu(), w);
        QCOMPARE(w->text(0), q("МСК"));
    }

    // An entry is masked when its class lies above the user's clearance, in the order Откр, ДСП,
    // С, СС. With ДСП, СК-63 (С) is hidden while МСК (ДСП) is open.
    void maskPerClearance_data() {
        // The column type is QVariant so that a row can also stand for a user without clearance;
        // the values must therefore be wrapped explicitly.
        QTest::addColumn<QVariant>("clearance");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<bool>("masked");
        QTest::newRow("ДСП on С") << QVariant(q("ДСП")) << "СК-63" << true;
        QTest::newRow("СС on С") << QVariant(q("СС")) << "СК-63" << false;
        QTest::newRow("ДСП on ДСП") << QVariant(q("ДСП")) << "МСК" << false;
        QTest::newRow("Откр on an empty class") << QVariant(q("Откр")) << "Местная" << false;
        // Прочая carries the class in small letters, which matches none of the known ones and
        // counts as open.
        QTest::newRow("Откр on an unknown class") << QVariant(q("Откр")) << "Прочая" << false;
        // A user without clearance ranks below ДСП.
        QTest::newRow("no clearance on ДСП") << QVariant() << "МСК" << true;
        QTest::newRow("С on СС") << QVariant(q("С")) << "Особая" << true;
    }
    void maskPerClearance() {
        QFETCH(QVariant, clearance);
        QFETCH(QString, entry);
        QFETCH(bool, masked);
        setClearance(clearance);
        frmНоменклатура *w = openFromMenu();
        QVERIFY(goTo(w, entry));
        for (int i : {1, 2, 3}) {
            QCOMPARE(isMasked(w->textBox(i)), masked);
            const QString shown = w->textBox(i)->displayText();
            // The text is compared with a run of asterisks of its own length. An empty text would
            // equal an empty run, so the unmasked rows also prove that a value is visible.
            QCOMPARE(shown == QString(shown.size(), QLatin1Char('*')), masked);
        }
        // Box 4 holds the angle, which is no coordinate and stays readable under the mask.
        QVERIFY(!isMasked(w->textBox(4)));
        // A masked entry must not be edited or deleted, since the user would be working on values
        // he cannot see.
        QCOMPARE(w->cmdUpdate()->isEnabled(), !masked);
        QCOMPARE(w->cmdDelete()->isEnabled(), !masked);
        QVERIFY(w->cmdprim->isEnabled());
        // An open entry next shows everything at once.
        QVERIFY(goTo(w, q("СК-42")));
        for (int i : {1, 2, 3})
            QVERIFY(!isMasked(w->textBox(i)));
        QCOMPARE(w->text(1), q("1.5"));
        QVERIFY(w->cmdUpdate()->isEnabled());
        QVERIFY(w->cmdDelete()->isEnabled());
    }

    // On a server that keeps the coordinates back they arrive as none: the boxes still show the
    // mask, so that hidden is not taken for empty; an entry shown next has its own empty boxes.
    void maskShownWhereNoValueArrived() {
        // With ДСП the first of the two entries is hidden and the second is open, although both
        // lose their coordinates below.
        setClearance(q("ДСП"));
        db().exec(QStringLiteral("UPDATE \"Номенклатура\" SET \"X\" = NULL, \"Y\" = NULL, \"Z\" = NULL WHERE "
                                 "\"Имя\" IN (?, ?)"),
                  {q("СК-63"), q("МСК")});
        frmНоменклатура *w = openFromMenu();
        QVERIFY(goTo(w, q("СК-63")));
        for (int i : {1, 2, 3}) {
            // There is no value to cover with asterisks, so the placeholder text has to carry the
            // mask.
            QCOMPARE(w->textBox(i)->displayText(), QString());
            QCOMPARE(w->textBox(i)->placeholderText(), MaskShownEmpty);
        }
        // This entry is just as empty but open to the user, so the mask text of the entry before
        // it must be gone.
        QVERIFY(goTo(w, q("МСК")));
        for (int i : {1, 2, 3})
            QCOMPARE(w->textBox(i)->placeholderText(), QString());
    }

    void maskedBeforeTheFirstDisplay() {
        setClearance(q("Откр"));
        // The placeholder is the entry shown first, so raising its class makes the very first
        // display a hidden one.
        db().exec(QStringLiteral("UPDATE \"Номенклатура\" SET \"Секрет\" = 'СС' WHERE \"Имя\" = ?"),
                  {q("не определено")});
        // Built directly and never shown, so the boxes are examined in the state the constructor
        // leaves them in.
        auto w = std::make_unique<frmНоменклатура>(nullptr);
        for (int i : {1, 2, 3})
            QVERIFY(isMasked(w->textBox(i)));
        QVERIFY(!w->cmdUpdate()->isEnabled());
    }

    void list_data() {
        QTest::addColumn<QString>("clearance");
        QTest::addColumn<bool>("accept");
        QTest::addColumn<int>("rows");
        // The placeholder, СК-42, МСК, Местная, Прочая, Дальняя.
        QTest::newRow("ДСП, Esc") << "ДСП" << false << 6;
        QTest::newRow("ДСП, accepted") << "ДСП" << true << 6;
        // Откр also loses МСК, which leaves 5 of the 6 above; СС sees the whole table of 8.
        QTest::newRow("Откр, Esc") << "Откр" << false << 5;
        QTest::newRow("СС, Esc") << "СС" << false << 8;
        QTest::newRow("СС, accepted") << "СС" << true << 8;
    }
    // Opens the list from the last entry, moves it to the first and leaves it both ways. The
    // opener follows the shared cursor meanwhile; accepting keeps the new row, Esc returns to the
    // old one.
    void list() {
        QFETCH(QString, clearance);
        QFETCH(bool, accept);
        QFETCH(int, rows);
        setClearance(clearance);
        frmНоменклатура *w = openFromMenu();
        QVERIFY(goTo(w, q("Дальняя")));
        w->cmdGrid()->click();
        // The mark names the list while it is open and must go back to the opener's name
        // afterwards.
        QCOMPARE(forms::ListWindowMark, q("frmDataGrid"));
        auto *grid = dynamic_cast<forms::frmDataGrid *>(WindowRegistry::instance().activeWindow());
        QVERIFY(grid);
        QCOMPARE(grid->windowTitle(), q("Номенклатура (список)"));
        QCOMPARE(grid->Data1()->recordset()->totalCount(), rows);
        QCOMPARE(w->text(0), q("Дальняя")); // still on it in the restricted cursor
        // Another row chosen in the list, then accepted or left with Esc.
        grid->Data1Bar()->button(data::DataControl::Action::MoveFirst)->click();
        QCOMPARE(w->text(0), q("не определено"));
        if (accept)
            grid->cmdSet->click();
        else
            QTest::keyClick(grid->grdDataGrid, Qt::Key_Escape);
        // The closed list is destroyed through a deferred delete, which has to be carried out here
        // before the registry is asked about it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!WindowRegistry::instance().isLoaded(q("frmDataGrid")));
        WindowRegistry::instance().open(Window);
        QCOMPARE(w->text(0), accept ? q("не определено") : q("Дальняя"));
        QCOMPARE(w->recordset()->totalCount(), 8); // the whole table again
        QCOMPARE(forms::ListWindowMark, Window);
    }

    // A new entry is inserted as soon as the question is answered, and saving updates that same
    // row: the count rises by one at the click on add and stays there after the save.
    void newThenSave() {
        frmНоменклатура *w = openFromMenu();
        QVERIFY(goTo(w, q("МСК")));
        const int rows = db().scalar(QStringLiteral("SELECT COUNT(*) FROM \"Номенклатура\"")).toInt();
        // The scripted answer to the confirmation that the next click brings up.
        f->dialogs.answers = {true};
        w->cmdAdd()->click();
        QCOMPARE(f->dialogs.lastText(), q("Cоздать новую запись ?"));
        QVERIFY(w->isEditing());
        QCOMPARE(db().scalar(QStringLiteral("SELECT COUNT(*) FROM \"Номенклатура\"")).toInt(), rows + 1);
        QCOMPARE(w->text(8), q("admin")); // stamped and shown at once
        QVERIFY(w->textBox(8)->isReadOnly());
        QCOMPARE(QApplication::focusWidget(), w->txtFields(0));
        test::type(w->txtFields(0), q("Новая"));
        QVERIFY(w->Combo1->isEnabled());
        w->cmdUpdate()->click();
        QVERIFY(!w->isEditing());
        QCOMPARE(db().scalar(QStringLiteral("SELECT COUNT(*) FROM \"Номенклатура\"")).toInt(), rows + 1);
        // The database assigned the key, so it is taken from the cursor, which still stands on the
        // new entry.
        const qint64 key = w->recordset()->value(q("Код")).toLongLong();
        QCOMPARE(stored(key, q("Имя")).toString(), q("Новая"));
        // Coordinates left untouched are stored as zero.
        QCOMPARE(stored(key, q("X")).toDouble(), 0.0);
        QCOMPARE(stored(key, q("Y")).toDouble(), 0.0);
        // The table keeps the user's key, while box 8 shows the name joined to it.
        QCOMPARE(stored(key, q("Оператор")).toLongLong(), admin);
        QCOMPARE(stored(key, q("Изменен")).toDate(), QDate::currentDate());
        QCOMPARE(w->text(7), QDate::currentDate().toString(q("dd.MM.yyyy")));
        QCOMPARE(w->text(8), q("admin"));
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(w->cmdAdd()));
        // The joined name is never written back: a save leaves the login as it is.
        QCOMPARE(
            db().scalar(QStringLiteral("SELECT \"Имя\" FROM \"Пользователи\" WHERE \"Код\" = ?"), {admin})
                .toString(),
            q("admin"));
    }

    void changeDateInTheSameStore() {
        frmНоменклатура *w = openFromMenu();
        QVERIFY(goTo(w, q("СК-42")));
        // One button does both jobs: the first click starts editing, the second saves, and its
        // caption must then be back to the first.
        w->cmdUpdate()->click();
        QVERIFY(w->isEditing());
        w->textBox(4)->selectAll();
        test::type(w->textBox(4), q("30°"));
        w->cmdUpdate()->click();
        QVERIFY(!w->isEditing());
        QCOMPARE(stored(code[q("СК-42")], q("Угол")).toString(), q("30°"));
        QCOMPARE(stored(code[q("СК-42")], q("Изменен")).toDate(), QDate::currentDate());
        QCOMPARE(w->cmdUpdate()->text(), q("&Изменить"));
    }

    void enterOrder() {
        frmНоменклатура *w = openFromMenu();
        QVERIFY(goTo(w, q("СК-42")));
        w->txtFields(6)->setFocus();
        pressEnter(w->txtFields(6));
        QCOMPARE(QApplication::focusWidget(), w->txtFields(6)); // browsing: nothing
        w->cmdUpdate()->click();
        w->txtFields(0)->setFocus();
        for (int i = 0; i < 6; ++i) {
            // Six presses lead from box 0 to box 6; the combo box and the save button follow.
            pressEnter(w->txtFields(i));
            QCOMPARE(QApplication::focusWidget(), w->txtFields(i + 1));
        }
        pressEnter(w->txtFields(6));
        // The focus may sit on the combo box itself or on a child widget of it, so both count.
        QVERIFY(w->Combo1->isAncestorOf(QApplication::focusWidget()) ||
                QApplication::focusWidget() == w->Combo1);
        pressEnter(QApplication::focusWidget());
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(w->cmdUpdate()));
    }

    // The definition: PROJ's name beside it as it is typed, stored when PROJ understands it,
    // refused with the window kept in edit mode when not; shown whatever the class, being no coordinate.
    void definition() {
        frmНоменклатура *w = openFromMenu();
        QVERIFY(goTo(w, q("СК-42")));
        QLineEdit *box = w->textBox(9);
        QVERIFY(box);
        QCOMPARE(box->accessibleName(), q("Определение:"));
        QVERIFY(box->isReadOnly());
        w->cmdUpdate()->click();
        box->setFocus();
        test::type(box, q("EPSG:28408"));
        QCOMPARE(w->lblОпределение->text(), q("Pulkovo 1942 / Gauss-Kruger zone 8"));
        pressEnter(box);
        // Enter in box 9 continues at box 6, so its place in the order does not follow its number.
        QCOMPARE(QApplication::focusWidget(), w->txtFields(6));
        w->cmdUpdate()->click();
        QVERIFY(!w->isEditing());
        QCOMPARE(stored(code[q("СК-42")], q("Определение")).toString(), q("EPSG:28408"));

        w->cmdUpdate()->click();
        box->selectAll();
        test::type(box, q("+proj=tmerc +lon_0=44 +ellps=nosuch"));
        QVERIFY(w->lblОпределение->text().startsWith(q("Ошибка: ")));
        // Forgets earlier messages, so the text checked below can only come from this refusal.
        f->dialogs.clear();
        w->cmdUpdate()->click();
        QVERIFY(w->isEditing());
        QVERIFY(f->dialogs.lastText().startsWith(q("Определение системы координат не принято")));
        // The refused text did not replace the definition saved before.
        QCOMPARE(stored(code[q("СК-42")], q("Определение")).toString(), q("EPSG:28408"));
        // Emptied: a local system again.
        box->clear();
        QVERIFY(w->lblОпределение->text().isEmpty());
        w->cmdUpdate()->click();
        QVERIFY(!w->isEditing());
        QVERIFY(stored(code[q("СК-42")], q("Определение")).toString().isEmpty());

        // Written past the window as a bare number; it is resolved like the EPSG form above, 28409
        // giving zone 9.
        db().exec(QStringLiteral("UPDATE \"Номенклатура\" SET \"Определение\" = '28409' WHERE \"Код\" = ?"),
                  {code[q("СК-63")]});
        setClearance(q("ДСП"));
        // Both the row and the clearance changed behind the window's back, so it has to read them
        // again.
        w->cmdRefresh()->click();
        QVERIFY(goTo(w, q("СК-63")));
        QVERIFY(w->masked());
        QCOMPARE(box->text(), q("28409"));
        QCOMPARE(w->lblОпределение->text(), q("Pulkovo 1942 / Gauss-Kruger zone 9"));
    }

    void fromTheCardAndBack() {
        test::addPoint(db(), q("Альфа"), {{q("Номенклатура"), code[q("МСК")]}});
        // The navigator is opened before the card, which then shows the point Альфа.
        WindowRegistry::instance().open(frmНавигатор::windowName());
        auto *card = dynamic_cast<frmНортап *>(WindowRegistry::instance().open(frmНортап::windowName()));
        QVERIFY(card);
        QCOMPARE(card->text(0), q("Альфа"));
        card->cmdНоменклатура->click();
        auto *w = dynamic_cast<frmНоменклатура *>(WindowRegistry::instance().find(Window));
        QVERIFY(w);
        QCOMPARE(w->windowTitle(), q("Номенклатура системы координат точки 'Альфа'"));
        QCOMPARE(w->parentName(), q("frmНортап"));
        QCOMPARE(w->text(0), q("МСК")); // the point's system
        w->cmdUpdate()->click();
        w->textBox(0)->selectAll();
        test::type(w->textBox(0), q("МСК-2000"));
        w->cmdUpdate()->click();
        // Closing the window is what the card reacts to: its combo box must then offer the new
        // name.
        QVERIFY(test::UiFixture::closeWindow(w));
        auto *combo = card->lookupCombo(q("DBCНоменклатура"));
        QVERIFY(combo->findText(q("МСК-2000")) >= 0);
        // findText compares whole texts by default, so МСК-2000 does not count as a match for МСК.
        QVERIFY(combo->findText(q("МСК")) < 0);
    }
};

QTEST_MAIN(TestUiCoordinateSystems)
#include "test_ui_coordinatesystems.moc"
