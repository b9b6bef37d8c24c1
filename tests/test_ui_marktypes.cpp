// The mark types and sign types windows in a logged-in main window: the drawing's preview and its
// file, the 1:1 viewer, adding without the referenced rows, the placeholders of the lookups, the
// child windows that follow and refresh, and the card's way there and back.

#include "directories/MarkTypes.h"
#include "directories/Regulations.h"
#include "directories/SignTypes.h"
#include "forms/core/Dialogs.h"
#include "forms/core/Pictures.h"
#include "forms/core/Session.h"
#include "points/Navigator.h"
#include "points/PictureViewer.h"
#include "points/PointCard.h"
#include "shell/MainWindow.h"
#include "support/MainFixture.h"
#include "support/PointFixtures.h"

#include <QAction>
#include <QDir>
#include <QLineEdit>
#include <QtTest>

using namespace nortap;
using nortap::directories::frmМарки;
using nortap::directories::frmНормативы;
using nortap::directories::frmТипыЗнаков;
using nortap::points::frmНавигатор;
using nortap::points::frmНортап;
using nortap::points::frmРисунок;

namespace {
// Converts through UTF-8, so the Cyrillic literals in this source become the same text that the
// windows and the database use, and exact comparisons hold.
QString q(const char *s) {
    return QString::fromUtf8(s);
}
// The expected refusals are compared whole with the last recorded dialog, so a changed quote mark
// or full stop in the application's message fails the tests that use them.
const QString NoRegulations = QStringLiteral("В таблице 'Нормативы' нет записей.");
const QString NoMarks = QStringLiteral("В таблице 'Марки' нет записей.");
} // namespace

// Every test runs on its own fixture: init() fills the database and the pictures folder before the
// main window opens, and cleanup() drops it all. The tests drive the windows through their real
// buttons, find them by name in the WindowRegistry, and read the messages from the dialogs
// recorded by the fixture, which also plays back scripted answers and file choices.
class TestUiMarkTypes : public QObject {
    Q_OBJECT

    std::unique_ptr<test::MainFixture> f;
    QString pictures; // the pictures folder, with its separator
    qint64 admin = 0;
    // Keys of the rows added by init(). The mark steel refers to regulation and names a bitmap;
    // pin has no regulation and names a dwf.
    qint64 regulation = 0, steel = 0, pin = 0;

    data::Database &db() { return f->db(); }
    // The name is quoted because a table such as "Типы знаков" contains a space.
    int count(const QString &table) {
        return db().scalar(QStringLiteral("SELECT COUNT(*) FROM ") + db().quote(table)).toInt();
    }
    // Goes through the menu action, so the menu wiring is tested too. The result is null when no
    // window of that name is registered or when it is of another class than W; the item itself
    // must exist, since it is triggered unchecked.
    template <class W> W *openFromMenu(const char *item, const char *window) {
        WindowRegistry::instance().menuItem(q(item))->trigger();
        return dynamic_cast<W *>(WindowRegistry::instance().find(q(window)));
    }
    frmМарки *openMarks() { return openFromMenu<frmМарки>("mnuViewDataМарка", "frmМарки"); }
    frmТипыЗнаков *openSigns() {
        return openFromMenu<frmТипыЗнаков>("mnuViewDataТипыЗнаков", "frmТипыЗнаков");
    }
    // Searches from the first record by clicking the record bar, so the window runs its normal
    // display steps on the way. The text is compared before each of the 20 moves and once after
    // the last, which covers 21 entries. When the name is not found, the window stays where the
    // search ended.
    static bool goTo(forms::RecordWindowBase *w, const QString &name) {
        w->Data1Bar()->button(data::DataControl::Action::MoveFirst)->click();
        for (int i = 0; i < 20; ++i) {
            if (w->text(0) == name) return true;
            w->Data1Bar()->button(data::DataControl::Action::MoveNext)->click();
        }
        return w->text(0) == name;
    }
    // Writes straight to the table, past the window. The tests call it before they open the
    // window, so the first read already has the new name.
    void setFile(qint64 mark, const QString &file) {
        db().exec(QStringLiteral("UPDATE \"Марки\" SET \"Файл\" = ? WHERE \"Код\" = ?"), {file, mark});
    }
    // The missing-file messages come once the display steps of a move are over.
    void settle() {
        QCoreApplication::processEvents();
        // Deferred deletions are sent by hand because processEvents() leaves them pending when it
        // is called outside a running event loop, as it is in a test function.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // The folder already ends in its separator, so the name follows it directly. The whole
    // sentence is matched, which also checks that the message gives the full path.
    QString missingText(const QString &name) const {
        return q("Файл для рисунка ") + pictures + name +
               q(" не найден. Посмотрите настройки или измените название файла.");
    }

  private slots:
    // WindowLater holds the main window back until the rows, the bitmaps and the settings exist.
    // The regulation has to be added before the steel mark, which stores its key.
    void init() {
        f = std::make_unique<test::MainFixture>(data::Engine::SQLite, test::MainFixture::WindowLater);
        admin = f->admin;
        regulation = test::addRow(db(), q("Нормативы"), {{q("Имя"), q("Инструкция 1985")}});
        steel = test::addRow(
            db(), q("Марки"),
            {{q("Имя"), q("Стальная")}, {q("Нормативы"), regulation}, {q("Файл"), q("сталь.bmp")}});
        pin = test::addRow(db(), q("Марки"), {{q("Имя"), q("Штырь")}, {q("Файл"), q("штырь.dwf")}});
        QDir(f->folder()).mkdir(q("Кроки"));
        pictures = f->folder() + q("/Кроки/");
        // The three bitmaps differ in size and in the case of their names: 40 x 30 is expected
        // again in the viewer test, and the upper-case extensions serve the tests on how names are
        // matched and stored.
        test::writeBitmap(pictures + q("сталь.bmp"), 40, 30);
        test::writeBitmap(pictures + q("SKETCH.BMP"), 30, 20);
        test::writeBitmap(pictures + q("ЗНАК.BMP"), 20, 20);
        test::setSettings(db(), pictures);
        QVERIFY(f->openMainWindow());
    }
    // QtTest calls this after a failed test as well, so no window or database is carried into the
    // next one.
    void cleanup() { f.reset(); }

    void marksOpenedFromTheMenu() {
        frmМарки *w = openMarks();
        QVERIFY(w);
        QCOMPARE(w->windowTitle(), q("Типы марок (Справочник)"));
        QVERIFY(w->Check1->isChecked());
        // The first entry is the placeholder, which init() did not add. It can't be deleted or
        // edited and leads to no regulation, but its note can still be opened.
        QCOMPARE(w->text(0), q("не определено"));
        for (QPushButton *b : {w->cmdDelete(), w->cmdUpdate(), w->CmdНормативы})
            QVERIFY(!b->isEnabled());
        QVERIFY(w->CmdПримечание->isEnabled());
        QVERIFY(goTo(w, q("Стальная")));
        QCOMPARE(w->text(2), q("Инструкция 1985"));
        QVERIFY(w->CmdНормативы->isEnabled());
        // Browsing for a file belongs to editing: fileChosen() finds the same button enabled after
        // the edit has begun.
        QVERIFY(!w->CmdОбзор->isEnabled());
    }

    void preview_data() {
        QTest::addColumn<bool>("ticked");
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<bool>("reported");
        // Each file name is tried with the preview on and off. With the preview off nothing is
        // loaded, so no picture is shown and a missing file is not reported either.
        for (bool ticked : {true, false}) {
            const char *t = ticked ? "ticked" : "not ticked";
            QTest::addRow("%s, bmp", t) << ticked << "сталь.bmp" << ticked << false;
            // The file exists under exactly this name, yet an upper-case extension in the stored
            // name gives neither a picture nor a message.
            QTest::addRow("%s, BMP typed", t) << ticked << "ЗНАК.BMP" << false << false;
            QTest::addRow("%s, dwf", t) << ticked << "штырь.dwf" << false << false;
            QTest::addRow("%s, missing", t) << ticked << "нет.bmp" << false << ticked;
            // Here the stored extension is lower case and only the file on disk has BMP, so the
            // picture is expected; the lookup must not depend on the case of the disk name.
            QTest::addRow("%s, bmp stored, BMP on disk", t) << ticked << "SKETCH.bmp" << ticked << false;
        }
    }
    void preview() {
        QFETCH(bool, ticked);
        QFETCH(QString, file);
        QFETCH(bool, shown);
        QFETCH(bool, reported);
        setFile(steel, file);
        frmМарки *w = openMarks();
        settle();
        // Messages from opening the window are dropped here, so the count below covers only the
        // visit to the steel entry.
        f->dialogs.clear();
        if (!ticked) w->Check1->click();
        QCOMPARE(w->Check1->isChecked(), ticked);
        QVERIFY(goTo(w, q("Стальная")));
        settle();
        QCOMPARE(w->text(5), file);
        QCOMPARE(!w->Image1->picture().isNull(), shown);
        QCOMPARE(w->NoPicture, !shown);
        QCOMPARE(w->cmdРисунок->isEnabled(), shown);
        QCOMPARE(f->dialogs.count(missingText(file)), reported ? 1 : 0);
        // Ticked again, the drawing of the entry shown is loaded.
        if (!ticked) {
            w->Check1->click();
            settle();
            // The suffix test is case-sensitive: "сталь.bmp" and "SKETCH.bmp" expect a picture,
            // "ЗНАК.BMP" and "штырь.dwf" fail the suffix, and "нет.bmp" passes it but has no file.
            QCOMPARE(w->NoPicture, !(file.endsWith(q("bmp"))) || file == q("нет.bmp"));
        }
    }

    void missingReportedOncePerMove() {
        setFile(steel, q("нет.bmp"));
        // Added after pin, so the third entry lies two moves beyond steel, with the dwf between
        // the two missing bitmaps.
        const qint64 third =
            test::addRow(db(), q("Марки"), {{q("Имя"), q("Третья")}, {q("Файл"), q("нет2.bmp")}});
        (void)third;
        frmМарки *w = openMarks();
        settle();
        QCOMPARE(f->dialogs.shown.size(), 0); // the first entry has no file
        QVERIFY(goTo(w, q("Стальная")));
        settle();
        QCOMPARE(f->dialogs.count(missingText(q("нет.bmp"))), 1);
        w->Data1Bar()->button(data::DataControl::Action::MoveNext)->click(); // Штырь: a dwf
        w->Data1Bar()->button(data::DataControl::Action::MoveNext)->click();
        settle();
        QCOMPARE(f->dialogs.count(missingText(q("нет2.bmp"))), 1);
        // A save shows the entry again: still one message for it.
        f->dialogs.clear();
        // The first click starts editing and the second saves. Events are processed only after
        // both, and the redisplay must still add up to one message.
        w->cmdUpdate()->click();
        w->cmdUpdate()->click();
        settle();
        QCOMPARE(f->dialogs.count(missingText(q("нет2.bmp"))), 1);
    }

    void fileChosen_data() {
        QTest::addColumn<QString>("folder"); // "" the pictures folder, else a folder of its own
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("shown");
        // The stored name loses its folder and gets a lower-case extension: "ЗНАК.BMP" becomes
        // "ЗНАК.bmp", which still finds the file on disk.
        QTest::newRow("BMP from the pictures folder") << ""
                                                      << "ЗНАК.BMP"
                                                      << "ЗНАК.bmp" << true;
        // Only the bare name is kept, so the drawing is then looked for in the pictures folder,
        // where it does not exist, and no picture appears.
        QTest::newRow("another folder") << "другие"
                                        << "чужой.BMP"
                                        << "чужой.bmp" << false;
        // No such file is written; the scripted dialog returns the path and only the stored name
        // matters. A dwf brings no picture and no message.
        QTest::newRow("DWF") << ""
                             << "план.DWF"
                             << "план.dwf" << false;
    }
    void fileChosen() {
        QFETCH(QString, folder);
        QFETCH(QString, chosen);
        QFETCH(QString, stored);
        QFETCH(bool, shown);
        QString dir = pictures;
        if (!folder.isEmpty()) {
            QDir(f->folder()).mkdir(folder);
            dir = f->folder() + q("/") + folder + q("/");
            // The bitmap really exists in the other folder, so the missing-file message can come
            // only from the lookup in the pictures folder.
            test::writeBitmap(dir + chosen, 10, 10);
        }
        frmМарки *w = openMarks();
        QVERIFY(goTo(w, q("Стальная")));
        settle();
        // Starts editing, which enables the browse button and locks the preview box until the
        // save.
        w->cmdUpdate()->click();
        QVERIFY(w->CmdОбзор->isEnabled());
        QVERIFY(!w->Check1->isEnabled());
        f->dialogs.clear();
        // The scripted choice replaces the user's. The record was cleared just before, so its
        // first item must be the file dialog itself; a missing-file message can only follow it.
        f->dialogs.files = {dir + chosen};
        w->CmdОбзор->click();
        settle();
        QCOMPARE(f->dialogs.shown.first().kind, DialogRecord::OpenFile);
        QCOMPARE(f->dialogs.shown.first().caption, q("Открыть для просмотра"));
        QCOMPARE(w->text(5), stored);
        QCOMPARE(!w->Image1->picture().isNull(), shown);
        // "чужой.bmp" is not shown and ends in bmp, so one message is expected; "план.dwf" is not
        // shown but gives none, and "ЗНАК.bmp" is shown.
        QCOMPARE(f->dialogs.count(missingText(stored)), !shown && stored.endsWith(q("bmp")) ? 1 : 0);
        // Choosing a file must leave the process's current folder at the fixture's folder, even
        // when the file lies elsewhere.
        QCOMPARE(QDir::currentPath(), QDir(f->folder()).absolutePath());
        // This click saves, and the value is then read from the table instead of the window, to
        // prove that the new name was stored.
        w->cmdUpdate()->click();
        QCOMPARE(db().scalar(QStringLiteral("SELECT \"Файл\" FROM \"Марки\" WHERE \"Код\" = ?"), {steel})
                     .toString(),
                 stored);
    }

    void fileDialogCancelled() {
        frmМарки *w = openMarks();
        QVERIFY(goTo(w, q("Стальная")));
        w->cmdUpdate()->click();
        w->CmdОбзор->click(); // no file scripted: cancelled
        // A cancelled dialog must neither clear the name nor end the edit.
        QCOMPARE(w->text(5), q("сталь.bmp"));
        QVERIFY(w->isEditing());
    }

    void actualSizeViewer() {
        frmМарки *w = openMarks();
        QVERIFY(goTo(w, q("Стальная")));
        settle();
        QVERIFY(w->cmdРисунок->isEnabled());
        w->cmdРисунок->click();
        auto *v = dynamic_cast<frmРисунок *>(WindowRegistry::instance().find(frmРисунок::windowName()));
        QVERIFY(v);
        QCOMPARE(v->txtFields(1)->text(), q("Стальная"));
        QCOMPARE(v->txtFields(2)->text(), q("сталь.bmp"));
        // The size equals that of the bitmap written by init(), which shows that the viewer holds
        // the drawing unscaled.
        QCOMPARE(v->Picture1->picture.size(), QSize(40, 30));
    }

    void addWithoutRows_data() {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("emptied"); // the table left without rows
        QTest::addColumn<QString>("message");
        QTest::newRow("mark types, no regulations") << "frmМарки"
                                                    << "Нормативы" << NoRegulations;
        QTest::newRow("sign types, no regulations") << "frmТипыЗнаков"
                                                    << "Нормативы" << NoRegulations;
        QTest::newRow("sign types, no marks") << "frmТипыЗнаков"
                                              << "Марки" << NoMarks;
    }
    void addWithoutRows() {
        QFETCH(QString, window);
        QFETCH(QString, emptied);
        QFETCH(QString, message);
        // Rows that refer to others go first: points, then sign types, then the marks' references
        // or the marks themselves. Only then is the table in question emptied, with nothing left
        // pointing into it.
        db().exec(QStringLiteral("DELETE FROM \"Точки геодезические\""));
        db().exec(QStringLiteral("DELETE FROM \"Типы знаков\""));
        if (emptied == q("Нормативы")) db().exec(QStringLiteral("UPDATE \"Марки\" SET \"Нормативы\" = NULL"));
        if (emptied == q("Марки")) db().exec(QStringLiteral("DELETE FROM \"Марки\""));
        db().exec(QStringLiteral("DELETE FROM ") + db().quote(emptied));
        WindowRegistry::instance().open(window);
        auto *w = dynamic_cast<forms::RecordWindowBase *>(WindowRegistry::instance().find(window));
        QVERIFY(w);
        const QString table = window == q("frmМарки") ? q("Марки") : q("Типы знаков");
        // The row count and the entry shown are taken before the click, to prove that the refused
        // add neither leaves a new row behind nor moves the window.
        const int rows = count(table);
        const QString shown = w->text(0);
        f->dialogs.answers = {true};
        w->cmdAdd()->click();
        QCOMPARE(f->dialogs.lastText(), message);
        QVERIFY(!w->isEditing());
        QCOMPARE(count(table), rows);
        QCOMPARE(w->text(0), shown);
    }

    void missingPlaceholderRowNamed() {
        // The mark placeholder is gone and no mark has the key 1: the store names Марки.
        db().exec(QStringLiteral("DELETE FROM \"Точки геодезические\""));
        db().exec(QStringLiteral("DELETE FROM \"Типы знаков\""));
        db().exec(QStringLiteral("DELETE FROM \"Марки\" WHERE \"Имя\" = ?"), {q("не определено")});
        frmТипыЗнаков *w = openSigns();
        const int rows = count(q("Типы знаков"));
        f->dialogs.answers = {true};
        w->cmdAdd()->click();
        QCOMPARE(f->dialogs.count(q("В таблице 'Марки' не содержится записи с содержанием в поле 'Имя' - 'не "
                                    "определено'. Обратитесь к администратору!")),
                 1);
        // The message about having no marks closes the attempt although steel and pin are still in
        // the table: without its placeholder the lookup gives no key to start a new sign type
        // with.
        QCOMPARE(f->dialogs.lastText(), NoMarks);
        QVERIFY(!w->isEditing());
        QCOMPARE(count(q("Типы знаков")), rows);
    }

    void signTypeNewAndSaved() {
        frmТипыЗнаков *w = openSigns();
        QVERIFY(w);
        QCOMPARE(w->windowTitle(), q("Типы Знаков (справочник)"));
        f->dialogs.answers = {true};
        w->cmdAdd()->click();
        QVERIFY(w->isEditing());
        // Both references on the placeholders, their names shown at once.
        QCOMPARE(w->lookupCombo(q("DBCНормативы"))->currentText(), q("не определено"));
        QCOMPARE(w->lookupCombo(q("DBCМарка"))->currentText(), q("не определено"));
        // While the new entry is being edited, the ways to the child windows are closed; only the
        // note can be opened.
        QVERIFY(!w->CmdНормативы->isEnabled());
        QVERIFY(!w->cmdМарка->isEnabled());
        QVERIFY(w->CmdПримечание->isEnabled());
        test::type(w->txtFields(0), q("Пирамида"));
        // Only the mark chosen; the regulation cleared: it becomes the placeholder.
        auto *marks = w->lookupCombo(q("DBCМарка"));
        marks->setCurrentIndex(marks->findText(q("Стальная")));
        // Clearing the text stands for a user who empties the field. The save has to store a
        // reference all the same, and the check on the stored key below shows which one.
        w->lookupCombo(q("DBCНормативы"))->setEditText(QString());
        w->cmdUpdate()->click();
        QVERIFY(!w->isEditing());
        // The window stays on the entry it saved, so its recordset gives the new row's key.
        const qint64 key = w->recordset()->value(q("Код")).toLongLong();
        // Reads one column of the saved row from the database. The column name goes in as a quoted
        // identifier because only values can be bound as parameters.
        auto value = [&](const char *c) {
            return db().scalar(
                QStringLiteral("SELECT %1 FROM \"Типы знаков\" WHERE \"Код\" = ?").arg(db().quote(q(c))),
                {key});
        };
        QCOMPARE(value("Наименование").toString(), q("Пирамида"));
        QCOMPARE(value("Марка").toLongLong(), steel);
        // The key is looked up by name, so the test does not rely on a fixed number for the
        // placeholder.
        const qint64 placeholder =
            db().scalar(QStringLiteral("SELECT \"Код\" FROM \"Нормативы\" WHERE \"Имя\" = ?"),
                        {q("не определено")})
                .toLongLong();
        QCOMPARE(value("Нормативы").toLongLong(), placeholder);
        QCOMPARE(w->text(3), q("Стальная"));
        QCOMPARE(w->text(1), q("не определено"));
        // The regulations button is enabled although this entry's regulation is the placeholder.
        // What disables the buttons below is standing on the placeholder entry itself.
        QVERIFY(w->CmdНормативы->isEnabled());
        QVERIFY(w->cmdМарка->isEnabled());
        // The placeholder entry guards its buttons, the note stays readable.
        QVERIFY(goTo(w, q("не определено")));
        for (QPushButton *b : {w->cmdDelete(), w->cmdUpdate(), w->CmdНормативы, w->cmdМарка})
            QVERIFY(!b->isEnabled());
        QVERIFY(w->CmdПримечание->isEnabled());
    }

    void markRenamedFromSignTypes() {
        // The sign type refers to both pin and regulation, so each child window opened from it has
        // a definite entry to show.
        const qint64 sign =
            test::addRow(db(), q("Типы знаков"),
                         {{q("Наименование"), q("Тур")}, {q("Марка"), pin}, {q("Нормативы"), regulation}});
        (void)sign;
        frmТипыЗнаков *s = openSigns();
        QVERIFY(goTo(s, q("Тур")));
        s->cmdМарка->click();
        auto *m = dynamic_cast<frmМарки *>(WindowRegistry::instance().find(q("frmМарки")));
        QVERIFY(m);
        QCOMPARE(m->parentName(), q("frmТипыЗнаков"));
        QCOMPARE(m->text(0), q("Штырь")); // the sign type's mark
        m->cmdUpdate()->click();
        // Selecting everything first makes the typed text replace the old name instead of being
        // inserted into it.
        m->textBox(0)->selectAll();
        test::type(m->textBox(0), q("Штырь ГУГК"));
        m->cmdUpdate()->click();
        // The parent's list is examined only after the child has closed, and it must offer the new
        // name without the parent being reopened.
        QVERIFY(test::UiFixture::closeWindow(m));
        QVERIFY(s->lookupCombo(q("DBCМарка"))->findText(q("Штырь ГУГК")) >= 0);
        // The regulations' window as a child too: it follows the sign type.
        WindowRegistry::instance().open(q("frmТипыЗнаков"));
        s->CmdНормативы->click();
        auto *r = dynamic_cast<frmНормативы *>(WindowRegistry::instance().find(q("frmНормативы")));
        QVERIFY(r);
        QCOMPARE(r->parentName(), q("frmТипыЗнаков"));
        QCOMPARE(r->text(0), q("Инструкция 1985"));
        r->cmdUpdate()->click();
        r->textBox(0)->selectAll();
        test::type(r->textBox(0), q("Инструкция 1990"));
        r->cmdUpdate()->click();
        QVERIFY(test::UiFixture::closeWindow(r));
        QVERIFY(s->lookupCombo(q("DBCНормативы"))->findText(q("Инструкция 1990")) >= 0);
    }

    void regulationsFromMarkTypes() {
        frmМарки *m = openMarks();
        QVERIFY(goTo(m, q("Стальная")));
        m->CmdНормативы->click();
        auto *r = dynamic_cast<frmНормативы *>(WindowRegistry::instance().find(q("frmНормативы")));
        QVERIFY(r);
        // The same regulations window names the mark types window as its parent here, and the sign
        // types window in the test before: the parent is whichever window opened it.
        QCOMPARE(r->parentName(), q("frmМарки"));
        QCOMPARE(r->text(0), q("Инструкция 1985"));
        r->cmdUpdate()->click();
        r->textBox(0)->selectAll();
        test::type(r->textBox(0), q("Наставление"));
        r->cmdUpdate()->click();
        QVERIFY(test::UiFixture::closeWindow(r));
        QVERIFY(m->lookupCombo(q("DBCНормативы"))->findText(q("Наставление")) >= 0);
    }

    void fromTheCardAndBack_data() {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("shown");
        // Opened from the card, the window's title names the point it serves, in place of the
        // directory title it has when opened from the menu.
        QTest::newRow("mark") << "frmМарки"
                              << "DBCМарка"
                              << "Тип марки точки 'Альфа'"
                              << "Штырь";
        QTest::newRow("sign type") << "frmТипыЗнаков"
                                   << "DBCТипыЗнаков"
                                   << "Тип точки 'Альфа'"
                                   << "Тур";
    }
    void fromTheCardAndBack() {
        QFETCH(QString, window);
        QFETCH(QString, list);
        QFETCH(QString, caption);
        QFETCH(QString, shown);
        const qint64 sign =
            test::addRow(db(), q("Типы знаков"), {{q("Наименование"), q("Тур")}, {q("Марка"), pin}});
        // The point refers to the mark directly and to the sign type, so both card buttons lead to
        // a known entry. It is added before the navigator opens, so that the list contains it.
        test::addPoint(db(), q("Альфа"), {{q("Марка"), pin}, {q("Тип"), sign}});
        WindowRegistry::instance().open(frmНавигатор::windowName());
        auto *card = dynamic_cast<frmНортап *>(WindowRegistry::instance().open(frmНортап::windowName()));
        QVERIFY(card);
        (window == q("frmМарки") ? card->cmdМарка : card->CmdТип)->click();
        auto *w = dynamic_cast<forms::RecordWindowBase *>(WindowRegistry::instance().find(window));
        QVERIFY(w);
        QCOMPARE(w->windowTitle(), caption);
        QCOMPARE(w->parentName(), q("frmНортап"));
        QCOMPARE(w->text(0), shown);
        w->cmdUpdate()->click();
        w->textBox(0)->selectAll();
        // The suffix makes a name that was not in the list before, such as "Штырь новый", so
        // finding it on the card proves the refresh.
        test::type(w->textBox(0), shown + q(" новый"));
        w->cmdUpdate()->click();
        QVERIFY(test::UiFixture::closeWindow(w));
        QVERIFY(card->lookupCombo(list)->findText(shown + q(" новый")) >= 0);
    }
};

// Supplies main() with the application object that widgets need. The moc file is included below
// because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestUiMarkTypes)
#include "test_ui_marktypes.moc"
