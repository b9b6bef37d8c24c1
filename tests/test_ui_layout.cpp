// Every window as it first opens on the demonstration register: captions fit their controls,
// controls lie inside the window, names fit their boxes, the card's Tab order is its Enter order.

#include "data/Demo.h"
#include "forms/DataGrid.h"
#include "forms/Notes.h"
#include "forms/RecordWindow.h"
#include "forms/WindowRegistry.h"
#include "forms/core/Dialogs.h"
#include "forms/core/Pictures.h"
#include "forms/core/Session.h"
#include "points/Navigator.h"
#include "points/PictureViewer.h"
#include "points/PointCard.h"
#include "shell/HelpViewer.h"
#include "shell/MainWindow.h"
#include "shell/ScreenLock.h"
#include "shell/core/HelpBook.h"
#include "shell/frmLogin.h"
#include "support/TestDb.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTableView>
#include <QtTest>
#include <functional>

using namespace nortap;
using namespace nortap::points;

namespace {

// Falls back to the class name, so a widget without an object name can still be told apart in a
// message. The tests also compare this result with the expected window names and Tab stops, so the
// fallback is part of what they check.
QString nameOf(const QWidget *w) {
    return w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
}

// Whether a widget is shown, and not merely part of a hidden menu, popup or tooltip.
bool shownIn(const QWidget *w, const QWidget *window) {
    // isVisibleTo asks whether the widget would show if the window did, so a control hidden
    // through its parent is left out. Widgets of zero width or height are skipped, since there is
    // nothing of them to measure.
    return w->isVisibleTo(window) && !w->isWindow() && w->width() > 0 && w->height() > 0;
}

// What the user cannot read or reach in a window at its present size.
QStringList layoutFaults(QWidget *window) {
    // Faults are gathered, not reported one at a time, so a single run lists everything wrong with
    // a window. An empty list means it passed.
    QStringList faults;
    const QRect inside = window->rect();
    const QMdiArea *area = window->findChild<QMdiArea *>();
    for (QWidget *w : window->findChildren<QWidget *>()) {
        // A child of an open popup is no window itself and gets past shownIn; comparing the
        // top-level windows drops it.
        if (!shownIn(w, window) || w->window() != window->window()) continue;
        // The child windows of the main window are windows of their own.
        if (area && area->viewport()->isAncestorOf(w)) continue;
        // Brought into the window's own coordinates, because a nested widget's position is
        // relative to its parent: at (5,5) in a frame at (100,20) it becomes (105,25).
        const QRect r(w->mapTo(window, QPoint(0, 0)), w->size());
        // Children of a scroll area's viewport move with its scrolling.
        if (!w->parentWidget() || w->parentWidget()->objectName() != QLatin1String("qt_scrollarea_viewport"))
            if (!inside.contains(r))
                faults << QStringLiteral("%1 lies outside the window (%2,%3 %4x%5 in %6x%7)")
                              .arg(nameOf(w))
                              .arg(r.x())
                              .arg(r.y())
                              .arg(r.width())
                              .arg(r.height())
                              .arg(inside.width())
                              .arg(inside.height());
        // Stays empty for anything but labels and buttons, so those other widgets get the position
        // check alone.
        QString text;
        QSize needed;
        // A word-wrapped label is left out because its height depends on its width, and a label
        // with a picture has no caption to cut.
        if (auto *l = qobject_cast<QLabel *>(w); l && !l->wordWrap() && l->pixmap().isNull()) {
            text = l->text();
            needed = l->minimumSizeHint();
        } else if (auto *b = qobject_cast<QPushButton *>(w)) {
            // The caption within the button's frame (the style's wish for wider buttons aside).
            text = b->text();
            QStyleOptionButton opt;
            opt.initFrom(b);
            const QRect contents = b->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, b);
            const QSize caption = b->fontMetrics().size(Qt::TextShowMnemonic, text);
            // The frame's share is the button's size less its contents. A 100x30 button with 90x22
            // contents and a 70x16 caption needs 80x24 and fits; a caption 95 wide needs 105 and
            // is reported.
            needed = caption + b->size() - contents.size();
        } else if (auto *c = qobject_cast<QAbstractButton *>(w)) {
            // Check boxes, radio buttons and the like. A QPushButton is a QAbstractButton too, so
            // its branch has to come first or its own measure would never be used.
            text = c->text();
            needed = c->minimumSizeHint();
        }
        if (text.trimmed().isEmpty()) continue;
        // Being short in one direction is enough for a fault; an exact fit is not one.
        if (w->width() < needed.width() || w->height() < needed.height())
            faults << QStringLiteral("\"%1\" (%2) is cut: %3x%4 for %5x%6")
                          .arg(text, nameOf(w))
                          .arg(w->width())
                          .arg(w->height())
                          .arg(needed.width())
                          .arg(needed.height());
    }
    return faults;
}

// A box shows its whole text when the text is as wide as the box's text area at most.
bool showsWhole(const QLineEdit *e) {
    // A fixed 8 pixels are added to the margins: text 150 wide with margins of 2 and 2 needs a box
    // of at least 162.
    const QMargins m = e->textMargins();
    return e->fontMetrics().horizontalAdvance(e->text()) + m.left() + m.right() + 8 <= e->width();
}

QString q(const char *s) {
    return QString::fromUtf8(s);
}

} // namespace

// One database, filled once, serves the whole run, while each test gets a fresh session and main
// window. Tests therefore share the stored data but no open windows.
class TestUiLayout : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TestDb> t;
    // Built on the database of t, so it has to go first: cleanup resets it after each test, and
    // being declared after t it is also destroyed before it.
    std::unique_ptr<frmMain> main;
    ScriptedDialogs dialogs;

    // Looked up at each call and not kept, since the card is closed at the end of every test.
    frmНортап *card() { return frmНортап::find(); }
    QWidget *open(const QString &name) { return WindowRegistry::instance().open(name); }
    void closeAllChildren() {
        // findChildren returns a list of its own, so closing windows does not disturb the loop.
        for (QMdiSubWindow *s : main->findChildren<QMdiSubWindow *>())
            s->close();
        // Deletions queued by deleteLater normally wait for the event loop; delivering them here
        // finishes them while the main window still exists.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // A failed check returns from this helper only: the test is marked failed, but its caller goes
    // on with the next statement.
    void verifyLayout(QWidget *w) {
        QVERIFY(w);
        QVERIFY(w->isVisible());
        const QStringList faults = layoutFaults(w);
        if (!faults.isEmpty())
            QFAIL(qPrintable(nameOf(w) + QStringLiteral(":\n  ") + faults.join(QStringLiteral("\n  "))));
    }

  private slots:
    void initTestCase() {
        t = std::make_unique<test::TestDb>();
        data::demo::fill(t->db(), 40, t->folder() + QStringLiteral("/Кроки"));
        setDialogs(&dialogs);
        setApplicationFolder(t->folder());
    }
    void cleanupTestCase() {
        // The global pointer to the dialogs member is withdrawn before that member is destroyed
        // with the test object.
        setDialogs(nullptr);
        setApplicationFolder({});
        t.reset();
    }
    void init() {
        // Starts from an empty session so that nothing set by the previous test carries over.
        session() = Session{};
        session().CurrentUserCode =
            QString::number(t->db()
                                .scalar(QStringLiteral("SELECT min(%1) FROM %2")
                                            .arg(t->db().quote(q("Код")), t->db().quote(q("Пользователи"))))
                                .toLongLong());
        session().CurrentUserName = QStringLiteral("admin");
        session().WorkPlace = 1;
        session().IsAdministrator = true;
        dialogs.clear();
        main = std::make_unique<frmMain>(t->db());
        main->resize(1400, 1000);
        main->show();
        // Sizes and visibility are read from real widgets, so the window has to be on screen
        // before a test measures anything.
        QVERIFY(QTest::qWaitForWindowExposed(main.get()));
    }
    void cleanup() {
        closeAllChildren();
        main.reset();
    }

    void windowsFitTheirContents_data() {
        QTest::addColumn<QString>("window");
        QTest::addColumn<bool>("editing");
        // Nine windows give nine plain rows and eight editing ones, as the navigator has no edit
        // row; with the six added below that makes 23.
        for (const char *w : {"frmНавигатор", "frmНортап", "frmНормативы", "frmПоселение", "frmБанки",
                              "frmОрганизации", "frmОтчет", "frmПользователи", "frmАнкета"}) {
            QTest::newRow(w) << q(w) << false;
            // Wrapped in QByteArray to compare the characters; two bare char pointers would be
            // compared by address.
            if (QByteArray(w) != "frmНавигатор")
                QTest::newRow((QByteArray(w) + " edit").constData()) << q(w) << true;
        }
        QTest::newRow("frmРисунок") << q("frmРисунок") << false;
        QTest::newRow("frmНастройка") << q("frmНастройка") << false;
        QTest::newRow("frmСменаПароля") << q("frmСменаПароля") << false;
        QTest::newRow("frmDataGrid") << q("frmDataGrid") << false;
        QTest::newRow("FrmПримечание2") << q("FrmПримечание2") << false;
        QTest::newRow("FrmПримечание2 edit") << q("FrmПримечание2") << true;
    }
    void windowsFitTheirContents() {
        QFETCH(QString, window);
        QFETCH(bool, editing);
        // Comes first in every row: the picture viewer below takes the current point's code from
        // the navigator.
        open(q("frmНавигатор"));
        QWidget *w = nullptr;
        if (window == q("frmРисунок")) {
            open(frmНортап::windowName());
            w = frmРисунок::ShowFor(q("Точки геодезические"), q("Кроки"),
                                    frmНавигатор::find()->CurrentCode());
        } else if (window == q("frmDataGrid") || window == q("FrmПримечание2")) {
            open(frmНортап::windowName());
            // Pressed before the note or the list is opened, so that the window opens from a card
            // already in edit mode.
            if (editing) card()->cmdUpdate()->click();
            if (window == q("frmDataGrid"))
                card()->cmdGrid()->click();
            else
                card()->CmdПримечание->click();
            // These two are opened by the card's buttons, which hand back no pointer, so the
            // window is taken as the active one; the name comparison below catches a wrong one.
            w = WindowRegistry::instance().activeWindow();
        } else {
            w = open(window);
            auto *rw = dynamic_cast<forms::RecordWindowBase *>(w);
            if (editing && rw) {
                rw->recordset()->moveLast(); // not the placeholder row, which cannot be changed
                rw->cmdUpdate()->click();
                // Without this, a refused edit would let the read-only layout pass as the editing
                // one.
                QVERIFY(rw->isEditing());
            }
        }
        QVERIFY(w);
        QCOMPARE(nameOf(w), window);
        verifyLayout(w);
        if (auto *g = dynamic_cast<forms::frmDataGrid *>(w)) {
            // A screenful of rows, every heading readable.
            QTableView *v = g->grdDataGrid;
            // Also guarantees that row 0 exists, whose height is the measure below: at 24 pixels a
            // row the viewport must be at least 240 high.
            QVERIFY(v->model()->rowCount() > 10);
            QVERIFY2(v->viewport()->height() >= 10 * v->rowHeight(0),
                     qPrintable(QString::number(v->viewport()->height())));
            for (int c = 0; c < v->model()->columnCount(); ++c)
                QVERIFY2(v->horizontalHeader()->sectionSize(c) >= v->horizontalHeader()->sectionSizeHint(c),
                         qPrintable(v->model()->headerData(c, Qt::Horizontal).toString()));
        }
    }

    void shellWindowsFitTheirContents() {
        QString build = qEnvironmentVariable("NORTAP_BINARY_DIR");
        // Without the variable, the build folder is taken as the parent of the one holding the
        // test program.
        if (build.isEmpty()) build = QCoreApplication::applicationDirPath() + QStringLiteral("/..");
        setHelpFolder(build + QStringLiteral("/help"));
        main->Form_Load();
        verifyLayout(main.get());
        main->mnuHelpContents_Click();
        verifyLayout(main->helpViewer());
        frmLogin login(t->db());
        login.show();
        verifyLayout(&login);
        frmЗаставка1 lock(t->db(), session().CurrentUserCode.toLongLong());
        lock.show();
        // Called before the check so that the controls of the prompt are measured too.
        lock.ShowPrompt();
        verifyLayout(&lock);
        QCOMPARE(lock.geometry(), lock.screen()->geometry());
        setHelpFolder(QString());
    }

    // The longest names of the demonstration directories read whole on the card.
    void cardShowsWholeNames() {
        open(q("frmНавигатор"));
        frmНортап *c = dynamic_cast<frmНортап *>(open(frmНортап::windowName()));
        QVERIFY(c);
        auto rs = c->recordset();
        // With no rows the loop below would check nothing and the test would pass.
        QVERIFY(rs && rs->totalCount() > 0);
        QStringList cut;
        for (int r = 0; r < rs->totalCount(); ++r) {
            // Moving the recordset makes the card show that row, and the boxes are then read from
            // the card itself.
            rs->setAbsolutePosition(r);
            for (int i : {0, 6, 7, 8, 9, 10, 11})
                if (auto *box = c->textBox(i); box && !showsWhole(box)) cut << box->text();
        }
        // Several points can share one directory name, which is then reported once.
        cut.removeDuplicates();
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral(", "))));
        // In edit mode a long name in its combo shows its beginning.
        c->cmdUpdate()->click();
        // A line edit scrolls to keep its cursor in view, so a cursor at position 0 is what keeps
        // the start of a long name visible.
        for (QComboBox *combo : c->findChildren<QComboBox *>())
            if (dynamic_cast<forms::LookupCombo *>(combo) && combo->isVisible() && combo->lineEdit())
                QVERIFY2(combo->lineEdit()->cursorPosition() == 0,
                         qPrintable(nameOf(combo) + QLatin1Char(' ') + combo->currentText()));
    }

    // Tab walks the card's fields in the order Enter does.
    void cardTabOrderIsItsEnterOrder() {
        open(q("frmНавигатор"));
        frmНортап *c = dynamic_cast<frmНортап *>(open(frmНортап::windowName()));
        QVERIFY(c);
        c->cmdUpdate()->click();
        QVERIFY(c->isEditing());
        QStringList seen;
        QWidget *f = c->txtFields(0);
        f->setFocus();
        // The focus chain is a ring, so the walk is limited to 40 steps in case cmdUpdate is never
        // reached.
        for (int i = 0; i < 40 && f; ++i) {
            QString n = nameOf(f);
            // The inner line edit of an editable combo counts as the combo, whose name the
            // expected list uses.
            if (f->parentWidget() && qobject_cast<QComboBox *>(f->parentWidget()))
                n = nameOf(f->parentWidget());
            // A combo and its line edit can follow each other in the chain under one name; only
            // the first is noted.
            if (seen.isEmpty() || seen.last() != n) seen << n;
            if (n == QStringLiteral("cmdUpdate")) break;
            f = f->nextInFocusChain();
            // Passes over what Tab itself would pass over: hidden or disabled widgets and those
            // that take no focus by Tab.
            while (f && (!f->isVisibleTo(c) || !f->isEnabled() || !(f->focusPolicy() & Qt::TabFocus)))
                f = f->nextInFocusChain();
        }
        const QStringList expected = {q("txtFields(0)"),  q("txtFields(1)"),   q("txtFields(2)"),
                                      q("txtFields(3)"),  q("MaskEdBox1(0)"),  q("MaskEdBox1(1)"),
                                      q("DBCТипыЗнаков"), q("DBCПоселение"),   q("DBCМарка"),
                                      q("DBCОтчет"),      q("DBCОрганизация"), q("DBCНоменклатура"),
                                      q("txtFields(12)"), q("Combo1"),         q("txtFields(13)"),
                                      q("txtFields(14)"), q("cmdUpdate")};
        QVERIFY2(seen == expected, qPrintable(seen.join(QLatin1Char(' '))));
    }
};

// Supplies the main function with a QApplication, which widgets need. The moc file is included
// after it because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestUiLayout)
#include "test_ui_layout.moc"
