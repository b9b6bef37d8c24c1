// The navigator on a real window: its three views, the counts, marking, search and the last point.

#include "forms/core/Dialogs.h"
#include "forms/core/Failures.h"
#include "forms/core/Session.h"
#include "points/Navigator.h"
#include "shell/MainWindow.h"
#include "support/MainFixture.h"
#include "support/PointFixtures.h"

#include <QAccessible>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QtTest>

using namespace nortap;
using namespace nortap::points;

namespace {
// Reads the names from the model's second column in row order, so rows scrolled out of sight are
// included. The result shows both which points a view lists and how it sorts them.
QStringList listed(frmНавигатор *n) {
    QStringList r;
    QAbstractItemModel *m = n->DBGrid2->model();
    for (int i = 0; i < m->rowCount(); ++i)
        r << m->data(m->index(i, 1)).toString();
    return r;
}
// Gives an empty string when there is no recordset or no current row, so a comparison fails
// cleanly instead of reading a missing record.
QString currentName(frmНавигатор *n) {
    auto rs = n->recordset();
    return rs && rs->hasCurrent() ? rs->value(QStringLiteral("Имя")).toString() : QString();
}
// Sends a press and a release that carry only the text, with an unknown key code. Cyrillic letters
// can be typed this way, and the grid has to react to the character itself.
void typeChar(QWidget *w, const QString &ch) {
    QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, ch, Qt::NoModifier);
}
} // namespace

// Every test starts from the same five points, chosen so that each view lists a different set or
// order. The navigator is a window onto one recordset, so the tests compare three things that have
// to agree: the current record, the row current in the grid, and the position shown on the record
// bar. Marks are checked in the database, since the grid alone could show a value that was not
// stored.
class TestUiNavigator : public QObject {
    Q_OBJECT

    std::unique_ptr<test::MainFixture> f;
    // Key of each point by its name, filled by init(); the tests use it to move to a point and to
    // read its stored mark.
    QMap<QString, qint64> code;

  private slots:
    void init() {
        f = std::make_unique<test::MainFixture>(data::Engine::SQLite, test::MainFixture::WindowLater);
        data::Database &db = f->db();
        // The dates are set relative to the current day, so the border between standing and
        // destroyed points is tested whenever the test runs.
        const QDate today = QDate::currentDate();
        // Entry order: Вяз, Бук, Акация, Дуб, ель.
        code[QStringLiteral("Вяз")] = test::addPoint(db, QStringLiteral("Вяз"));
        // A destruction date of tomorrow has not come yet, so Бук still counts as standing and is
        // listed at the start.
        code[QStringLiteral("Бук")] = test::addPoint(
            db, QStringLiteral("Бук"),
            {{QStringLiteral("Ликвидирован"), today.addDays(1)}, {QStringLiteral("Выбрано"), true}});
        // The border case: a point destroyed today is already hidden at the start. It is marked,
        // so it changes the count of marked points as soon as destroyed points are listed.
        code[QStringLiteral("Акация")] =
            test::addPoint(db, QStringLiteral("Акация"),
                           {{QStringLiteral("Ликвидирован"), today}, {QStringLiteral("Выбрано"), true}});
        code[QStringLiteral("Дуб")] =
            test::addPoint(db, QStringLiteral("Дуб"), {{QStringLiteral("Ликвидирован"), today.addDays(-1)}});
        code[QStringLiteral("ель")] =
            test::addPoint(db, QStringLiteral("ель"), {{QStringLiteral("Выбрано"), true}});
        QVERIFY(f->openMainWindow({1000, 800}));
    }
    void cleanup() { f.reset(); }

    void views_data() {
        QTest::addColumn<bool>("withDestroyed");
        QTest::addColumn<bool>("selectedOnly");
        QTest::addColumn<bool>("alphabetical");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<int>("selected");
        // At the start Акация and Дуб are hidden. The marked count leaves out hidden points too:
        // only Бук and ель count here, and Акация makes it three once destroyed points are listed.
        QTest::newRow("at start") << false << false << false << QStringList{"Вяз", "Бук", "ель"} << 2;
        QTest::newRow("with destroyed")
            << true << false << false << QStringList{"Вяз", "Бук", "Акация", "Дуб", "ель"} << 3;
        QTest::newRow("selected") << false << true << false << QStringList{"Бук", "ель"} << 2;
        QTest::newRow("selected, by name") << false << true << true << QStringList{"Бук", "ель"} << 2;
        // The filters work together: of the five points, the three marked ones remain, and Дуб is
        // left out because it is unmarked, not because it is destroyed.
        QTest::newRow("selected with destroyed, by name")
            << true << true << true << QStringList{"Акация", "Бук", "ель"} << 3;
        QTest::newRow("all, by name")
            << true << false << true << QStringList{"Акация", "Бук", "Вяз", "Дуб", "ель"} << 3;
        QTest::newRow("by name") << false << false << true << QStringList{"Бук", "Вяз", "ель"} << 2;
    }
    void views() {
        QFETCH(bool, withDestroyed);
        QFETCH(bool, selectedOnly);
        QFETCH(bool, alphabetical);
        QFETCH(QStringList, names);
        QFETCH(int, selected);
        auto *n = frmНавигатор::open();
        QVERIFY(n);
        QCOMPARE(n->cmdВыбранное->text(), QStringLiteral("Выбранное"));
        QCOMPARE(n->cmdСортировка->text(), QStringLiteral("По алфавиту"));
        QCOMPARE(n->cmdСортировка->toolTip(), QStringLiteral("Сортировать точки па алфавиту"));
        // The box starts ticked and ticked means that destroyed points are hidden, so this click
        // removes the tick and lists them.
        if (withDestroyed) n->Check1->click();
        if (selectedOnly) n->cmdВыбранное->click();
        if (alphabetical) n->cmdСортировка->click();
        QCOMPARE(listed(n), names);
        // The total follows the rows listed and not the whole register, so in the marked-only view
        // it equals the marked count.
        QCOMPARE(n->Всего->text(), QString::number(names.size()));
        QCOMPARE(n->Выбрано->text(), QString::number(selected));
        // Each button's text names the view that the next click will bring, not the one on screen.
        QCOMPARE(n->cmdВыбранное->text(),
                 selectedOnly ? QStringLiteral("Весь список") : QStringLiteral("Выбранное"));
        QCOMPARE(n->cmdСортировка->text(),
                 alphabetical ? QStringLiteral("По дате") : QStringLiteral("По алфавиту"));
        QCOMPARE(n->cmdСортировка->toolTip(), alphabetical ? QStringLiteral("Сортировать точки по дате ввода")
                                                           : QStringLiteral("Сортировать точки па алфавиту"));
        if (selectedOnly) QCOMPARE(n->cmdВыбранное->toolTip(), QStringLiteral("Показать все номера"));
        // Back to where it began: the second click of each button undoes the first.
        if (selectedOnly) n->cmdВыбранное->click();
        if (alphabetical) n->cmdСортировка->click();
        if (withDestroyed) n->Check1->click();
        QCOMPARE(listed(n), (QStringList{"Вяз", "Бук", "ель"}));
        if (selectedOnly)
            QCOMPARE(n->cmdВыбранное->toolTip(), QStringLiteral("Показать только отобранные точки"));
    }

    // "Без уничтож." rebuilds the list whichever way its state changes; the buttons likewise when a
    // screen reader presses them.
    void viewFollowsTheControl_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("code") << "code";
        QTest::newRow("screen reader") << "accessible";
        QTest::newRow("keyboard") << "Space";
    }
    void viewFollowsTheControl() {
        QFETCH(QString, how);
        auto *n = frmНавигатор::open();
        // Brings the box to the given state in the way under test. Only the code path sets the
        // state; the key and the screen reader toggle it, so the calls have to alternate, first
        // false and then true.
        const auto untick = [&](bool checked) {
            if (how == QLatin1String("code")) {
                n->Check1->setChecked(checked);
            } else if (how == QLatin1String("Space")) {
                QTest::keyClick(n->Check1, Qt::Key_Space);
            } else {
                QAccessibleInterface *a = QAccessible::queryAccessibleInterface(n->Check1);
                QVERIFY(a && a->actionInterface());
                a->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
            }
            QCOMPARE(n->Check1->isChecked(), checked);
        };
        untick(false);
        QCOMPARE(listed(n), (QStringList{"Вяз", "Бук", "Акация", "Дуб", "ель"}));
        QCOMPARE(n->Всего->text(), QStringLiteral("5"));
        QCOMPARE(n->Выбрано->text(), QStringLiteral("3"));
        untick(true);
        QCOMPARE(listed(n), (QStringList{"Вяз", "Бук", "ель"}));
        QCOMPARE(n->Выбрано->text(), QStringLiteral("2"));

        // The other two buttons are tried only in the screen reader row, starting again from the
        // initial view.
        if (how != QLatin1String("accessible")) return;
        for (QAbstractButton *b :
             std::initializer_list<QAbstractButton *>{n->cmdВыбранное, n->cmdСортировка}) {
            QAccessibleInterface *a = QAccessible::queryAccessibleInterface(b);
            QVERIFY(a && a->actionInterface());
            a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        }
        // A press through the accessibility interface may finish only after events are handled, so
        // the comparison is repeated while the event loop runs. Both presses together give the
        // marked points by name.
        QTRY_COMPARE(listed(n), (QStringList{"Бук", "ель"}));
        QCOMPARE(n->cmdВыбранное->text(), QStringLiteral("Весь список"));
        QCOMPARE(n->cmdСортировка->text(), QStringLiteral("По дате"));
    }

    void viewChangeKeepsThePoint() {
        auto *n = frmНавигатор::open();
        QVERIFY(n->MoveToCode(code[QStringLiteral("ель")]));
        n->cmdСортировка->click();
        QCOMPARE(currentName(n), QStringLiteral("ель"));
        // The bar shows the position counted from one: by name the list is Бук, Вяз, ель, so ель
        // is third. With only the marked points it becomes second.
        QCOMPARE(n->Data1Bar()->caption(), QStringLiteral("3"));
        n->cmdВыбранное->click();
        QCOMPARE(currentName(n), QStringLiteral("ель"));
        QCOMPARE(n->Data1Bar()->caption(), QStringLiteral("2"));
        // A point the new view leaves out: the first point.
        n->cmdВыбранное->click();
        // Вяз is not marked, so the marked view can't keep it and falls back to its first point,
        // Бук.
        QVERIFY(n->MoveToCode(code[QStringLiteral("Вяз")]));
        n->cmdВыбранное->click();
        QCOMPARE(currentName(n), QStringLiteral("Бук"));
        QCOMPARE(n->Data1Bar()->caption(), QStringLiteral("1"));
    }

    void marking_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("marks");
        QTest::newRow("double click") << "dbl" << true;
        QTest::newRow("letter") << "ж" << true;
        QTest::newRow("digit") << "7" << true;
        QTest::newRow("blank") << " " << true;
        // Keys that produce a control character mark the point just as letters do; only keys
        // without a character, such as arrows and function keys, leave the mark alone.
        QTest::newRow("enter") << "enter" << true;
        QTest::newRow("escape") << "esc" << true;
        QTest::newRow("backspace") << "bs" << true;
        QTest::newRow("arrow") << "down" << false;
        QTest::newRow("function key") << "f2" << false;
    }
    void marking() {
        QFETCH(QString, how);
        QFETCH(bool, marks);
        auto *n = frmНавигатор::open();
        // ель is marked and is the last of the three listed points, so a successful action has to
        // remove its mark and also visibly move the list back to the start.
        QVERIFY(n->MoveToCode(code[QStringLiteral("ель")]));
        QWidget *grid = n->DBGrid2->viewport();
        if (how == QLatin1String("dbl")) {
            // Row 2 counted from zero is ель, the point moved to above; the double click has to
            // hit its cell.
            const QRect r = n->DBGrid2->visualRect(n->DBGrid2->model()->index(2, 1));
            QTest::mouseDClick(grid, Qt::LeftButton, {}, r.center());
        } else if (how == QLatin1String("enter")) {
            QTest::keyClick(n->DBGrid2, Qt::Key_Return);
        } else if (how == QLatin1String("esc")) {
            QTest::keyClick(n->DBGrid2, Qt::Key_Escape);
        } else if (how == QLatin1String("bs")) {
            QTest::keyClick(n->DBGrid2, Qt::Key_Backspace);
        } else if (how == QLatin1String("down")) {
            // Whatever the tag says, the key sent is Up. ель is the last row, so only upwards is
            // there a neighbour to move to, and the test expects Бук.
            QTest::keyClick(n->DBGrid2, Qt::Key_Up);
        } else if (how == QLatin1String("f2")) {
            QTest::keyClick(n->DBGrid2, Qt::Key_F2);
        } else {
            typeChar(n->DBGrid2, how);
        }
        const bool now =
            test::pointValue(f->db(), code[QStringLiteral("ель")], QStringLiteral("Выбрано")).toBool();
        // The mark starts as set, so marking turns it off, and an ignored key leaves it on.
        QCOMPARE(now, !marks);
        if (marks) {
            QCOMPARE(currentName(n), QStringLiteral("Вяз")); // the list starts again at its first point
            // The cell shows the change at once, although the count beside the list keeps its old
            // value until the view changes.
            QCOMPARE(n->DBGrid2->model()->data(n->DBGrid2->model()->index(2, 0)).toString(),
                     QStringLiteral("No"));
            QCOMPARE(n->Выбрано->text(), QStringLiteral("2")); // counted again only by a view change
            // Now the destroyed points are listed too. The count stays at two, but for other
            // points: ель has dropped out and Акация has come in.
            n->Check1->click();
            QCOMPARE(n->Выбрано->text(), QStringLiteral("2")); // Бук, Акация
        } else {
            QCOMPARE(currentName(n),
                     how == QLatin1String("down") ? QStringLiteral("Бук") : QStringLiteral("ель"));
        }
    }

    // A mark the register refuses (another copy holds it past the wait) is said so, and the point
    // keeps its mark.
    void refusedMarkTold() {
        auto *n = frmНавигатор::open();
        QVERIFY(n->MoveToCode(code[QStringLiteral("ель")]));
        // Shortens the wait for a locked database to 100 milliseconds, so the refusal comes
        // quickly instead of after the normal wait.
        f->db().execDirect(QStringLiteral("PRAGMA busy_timeout = 100"));
        auto other = f->testDb().openAgain();
        // The second connection's open transaction keeps the register locked while the key is
        // typed. It is rolled back before the checks, so it can't get in the way of reading the
        // mark.
        other->begin();
        f->dialogs.clear();
        typeChar(n->DBGrid2, QStringLiteral(" "));
        other->rollback();
        QCOMPARE(f->dialogs.shown.size(), 1);
        // With an empty argument the text ends where the reason would start, so only the fixed
        // beginning is compared and the database's own wording stays open.
        QVERIFY2(f->dialogs.lastText().startsWith(forms::FailedText.arg(QString())),
                 qPrintable(f->dialogs.lastText()));
        QVERIFY(test::pointValue(f->db(), code[QStringLiteral("ель")], QStringLiteral("Выбрано")).toBool());
    }

    void controls_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("tip");
        QTest::addColumn<QString>("accessible");
        // The grid has no caption of its own, so a screen reader depends on the name set for it.
        QTest::newRow("list") << "DBGrid2"
                              << ""
                              << ""
                              << "Точки";
        QTest::newRow("Без уничтож.") << "Check1"
                                      << "Без уничтож."
                                      << "Просмотр номеров/имен нортапов с/без уничтоженных"
                                      << "Без уничтож.";
        QTest::newRow("Выбранное") << "cmdВыбранное"
                                   << "Выбранное"
                                   << "Показать только отобранные номера"
                                   << "Выбранное";
        QTest::newRow("По алфавиту") << "cmdСортировка"
                                     << "По алфавиту"
                                     << "Сортировать точки па алфавиту"
                                     << "По алфавиту";
        QTest::newRow("Искать F7") << "cmdПоиск"
                                   << "Искать F7"
                                   << ""
                                   << "Искать F7";
        // These rows are the captions beside the counts; the numbers are in other widgets, which
        // the tests above read.
        QTest::newRow("Всего") << "Label2"
                               << "Всего"
                               << ""
                               << "Всего";
        QTest::newRow("Выбрано") << "Label3"
                                 << "Выбрано"
                                 << ""
                                 << "Выбрано";
    }
    void controls() {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        QFETCH(QString, tip);
        QFETCH(QString, accessible);
        auto *n = frmНавигатор::open();
        QCOMPARE(n->windowTitle(), QStringLiteral("Навигатор"));
        // Looks the control up by its object name and insists on a single match, so a renamed or
        // doubled control fails here.
        const QList<QWidget *> found = n->findChildren<QWidget *>(name);
        QCOMPARE(found.size(), 1);
        QWidget *w = found.first();
        // Captions exist only for buttons and labels. The grid matches neither cast, so its
        // caption column is not compared.
        if (auto *b = qobject_cast<QAbstractButton *>(w)) QCOMPARE(b->text(), caption);
        if (auto *l = qobject_cast<QLabel *>(w)) QCOMPARE(l->text(), caption);
        QCOMPARE(w->toolTip(), tip);
        QAccessibleInterface *ai = QAccessible::queryAccessibleInterface(w);
        QVERIFY(ai);
        QCOMPARE(ai->text(QAccessible::Name), accessible);
    }

    // A list longer than the grid's window: the bar beside the grid covers the whole list, and the
    // bar, the mouse and the keys reach every point, each shown where the list has it.
    void aLongList() {
        {
            // One transaction around all the inserts spares a commit for each of the 3000 points.
            data::Transaction tx(f->db());
            for (int i = 1; i <= 3000; ++i)
                test::addPoint(f->db(), QStringLiteral("Т %1").arg(i, 4, 10, QLatin1Char('0')));
            tx.commit();
        }
        auto *n = frmНавигатор::open();
        // Вяз, Бук and ель, then the new points in entry order.
        auto name = [](int pos) { return QStringLiteral("Т %1").arg(pos - 2, 4, 10, QLatin1Char('0')); };
        // Takes a row of the model, which need not equal the position in the list. That is why the
        // checks compare the names shown and not row numbers.
        auto shown = [&](int row) { return n->DBGrid2->model()->index(row, 1).data().toString(); };
        auto topRow = [&] { return n->DBGrid2->indexAt(QPoint(2, 2)).row(); };
        // The 3000 new points plus Вяз, Бук and ель; the two destroyed points are not listed.
        QCOMPARE(n->Всего->text(), QStringLiteral("3003"));
        QScrollBar *bar = n->DBGrid2Bar;
        QVERIFY(bar->isVisible());
        // A scroll bar's highest value is the top row of the last page, so that value plus one
        // page has to equal the whole list.
        QCOMPARE(bar->maximum() + bar->pageStep(), 3003);

        bar->setValue(bar->maximum());
        QCOMPARE(shown(topRow()), name(bar->maximum()));
        bar->setValue(1500);
        // The bar's value is the position of the top row, counted from zero. Three points come
        // before the new ones, so position 1500 holds "Т 1498".
        QCOMPARE(shown(topRow()), name(1500));
        // One row below the top is clicked, so the current point has to become position 1501, "Т
        // 1499".
        const QRect r = n->DBGrid2->visualRect(n->DBGrid2->model()->index(topRow() + 1, 1));
        QTest::mouseClick(n->DBGrid2->viewport(), Qt::LeftButton, {}, r.center());
        QCOMPARE(currentName(n), name(1501));

        QTest::keyClick(n->DBGrid2, Qt::Key_End, Qt::ControlModifier);
        // The last position is 3002, which holds "Т 3000".
        QCOMPARE(currentName(n), name(3002));
        // The recordset and the grid keep their own idea of the current row; this checks that the
        // grid's row shows the same point.
        QCOMPARE(n->DBGrid2->currentIndex().sibling(n->DBGrid2->currentIndex().row(), 1).data().toString(),
                 name(3002));
        QCOMPARE(bar->value(), bar->maximum());
        QTest::keyClick(n->DBGrid2, Qt::Key_Home, Qt::ControlModifier);
        QCOMPARE(currentName(n), QStringLiteral("Вяз"));
        QCOMPARE(bar->value(), 0);

        // Key by key across the window's edge and back.
        n->recordset()->setAbsolutePosition(2030);
        // Forty single steps from position 2030 have to end at exactly 2070; a row skipped or
        // repeated on the way would shift the name.
        for (int i = 0; i < 40; ++i)
            QTest::keyClick(n->DBGrid2, Qt::Key_Down);
        QCOMPARE(currentName(n), name(2070));
        QCOMPARE(n->DBGrid2->currentIndex().sibling(n->DBGrid2->currentIndex().row(), 1).data().toString(),
                 name(2070));
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(n->DBGrid2, Qt::Key_PageUp);
        const int at = n->recordset()->absolutePosition();
        // The height of a page depends on the layout, so only bounds are checked: three pages must
        // go up, but by fewer than 170 rows.
        QVERIFY(at < 2070 && at > 1900);
        QCOMPARE(n->DBGrid2->currentIndex().sibling(n->DBGrid2->currentIndex().row(), 1).data().toString(),
                 name(at));
    }

    // Keys up across the top of the window of rows go a row or a page at a time.
    void keysUpAcrossTheWindowsTop_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("presses");
        QTest::addColumn<int>("step");
        QTest::newRow("Up") << int(Qt::Key_Up) << 400 << 1;
        // Every press has to move, so the start must lie far enough down: 40 pages of 30 rows take
        // 1200 of the 1220 positions above it. The step is an upper limit, not the exact page
        // size.
        QTest::newRow("PageUp") << int(Qt::Key_PageUp) << 40 << 40;
    }
    void keysUpAcrossTheWindowsTop() {
        QFETCH(int, key);
        QFETCH(int, presses);
        QFETCH(int, step);
        {
            data::Transaction tx(f->db());
            for (int i = 1; i <= 3000; ++i)
                test::addPoint(f->db(), QStringLiteral("Т %1").arg(i, 4, 10, QLatin1Char('0')));
            tx.commit();
        }
        auto *n = frmНавигатор::open();
        n->DBGrid2->setFocus();
        QTest::keyClick(n->DBGrid2, Qt::Key_End, Qt::ControlModifier); // the window at the list's end
        n->recordset()->setAbsolutePosition(1220);
        int at = 1220;
        for (int i = 0; i < presses; ++i) {
            QTest::keyClick(n->DBGrid2, Qt::Key(key));
            const int now = n->recordset()->absolutePosition();
            // Each press must go up, and by no more than the allowed step. From 1220 a single Up
            // can only give 1219, while PageUp may land between 1180 and 1219; a jump to either
            // end of the list fails at once.
            QVERIFY2(now < at && now >= at - step,
                     qPrintable(QStringLiteral("from %1 to %2").arg(at).arg(now)));
            // Checked after each press, because the grid could lose the current row at one step
            // and find it again at a later one.
            QCOMPARE(
                n->DBGrid2->currentIndex().sibling(n->DBGrid2->currentIndex().row(), 1).data().toString(),
                currentName(n));
            at = now;
        }
    }

    // The list scrolled away from the current point shows it again when the point is looked up.
    void lookedUpPointShown() {
        {
            data::Transaction tx(f->db());
            for (int i = 1; i <= 3000; ++i)
                test::addPoint(f->db(), QStringLiteral("Т %1").arg(i, 4, 10, QLatin1Char('0')));
            tx.commit();
        }
        auto *n = frmНавигатор::open();
        n->recordset()->setAbsolutePosition(1500);
        auto visible = [&] {
            // The current row counts as visible when its rectangle overlaps the viewport, even
            // partly.
            return n->DBGrid2->viewport()->rect().intersects(
                n->DBGrid2->visualRect(n->DBGrid2->currentIndex()));
        };
        QVERIFY(visible());
        // Scrolling by 100 rows takes the current point out of view without changing which point
        // is current.
        n->DBGrid2Bar->setValue(n->DBGrid2Bar->value() + 100);
        QVERIFY(!visible());
        // The point looked up is already the current one, so the recordset has no move to make,
        // and the grid must still scroll back to it.
        QVERIFY(n->MoveToCode(n->CurrentCode()));
        QVERIFY(visible());
        QCOMPARE(n->DBGrid2->currentIndex().sibling(n->DBGrid2->currentIndex().row(), 1).data().toString(),
                 currentName(n));
    }

    void marksInTheGridAreYesNo() {
        auto *n = frmНавигатор::open();
        QAbstractItemModel *m = n->DBGrid2->model();
        QCOMPARE(m->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Выбрано"));
        QCOMPARE(m->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Имя точки"));
        // Row 0 is Вяз, unmarked, and row 1 is Бук, marked; the words are expected in English
        // although the headings are Russian.
        QCOMPARE(m->data(m->index(0, 0)).toString(), QStringLiteral("No"));
        QCOMPARE(m->data(m->index(1, 0)).toString(), QStringLiteral("Yes"));
    }

    void searchIsNotProvided() {
        auto *n = frmНавигатор::open();
        QTest::keyClick(n->DBGrid2, Qt::Key_F7);
        n->cmdПоиск->click();
        QTest::keyClick(n->Check1, Qt::Key_F7);
        // The key in the grid, the button, and the key pressed in another control of the window
        // each give one message, three in all.
        QCOMPARE(f->dialogs.texts(), QStringList(3, QStringLiteral("Не подключено")));
        QCOMPARE(f->dialogs.shown.first().icon, Icon::None);
        QCOMPARE(n->cmdПоиск->text(), QStringLiteral("Искать F7"));
        // F7 was also typed in the grid while Вяз was current, and it must not have marked that
        // point.
        QVERIFY(!test::pointValue(f->db(), code[QStringLiteral("Вяз")], QStringLiteral("Выбрано")).toBool());
    }

    void lastPointRestored_data() {
        QTest::addColumn<QString>("last");
        QTest::addColumn<QString>("expected");
        QTest::newRow("listed") << "ель"
                                << "ель";
        // Дуб was destroyed yesterday and the window opens without destroyed points, so the
        // remembered point can't be shown and the first one is taken.
        QTest::newRow("hidden as destroyed") << "Дуб"
                                             << "Вяз";
        QTest::newRow("none") << ""
                              << "Вяз";
    }
    void lastPointRestored() {
        QFETCH(QString, last);
        QFETCH(QString, expected);
        // Set before the window opens, because the starting point is chosen on opening. A name
        // that is not in the map gives the code 0.
        session().LastPointCode = code.value(last, 0);
        auto *n = frmНавигатор::open();
        QVERIFY(n->activated());
        QCOMPARE(currentName(n), expected);
        // Every move is remembered; the next run starts there.
        QVERIFY(n->MoveToCode(code[QStringLiteral("Бук")]));
        QCOMPARE(session().LastPointCode, code[QStringLiteral("Бук")]);
        // The window is deleted so that the next one has to find its place from the session, not
        // from a position it still holds.
        delete n;
        n = frmНавигатор::open();
        QCOMPARE(currentName(n), QStringLiteral("Бук"));
        QCOMPARE(n->Data1Bar()->caption(), QStringLiteral("2"));
    }

    void emptyRegister() {
        // The register is emptied before the navigator opens, so it starts with no current record
        // at all.
        f->db().exec(QStringLiteral("DELETE FROM \"Точки геодезические\""));
        auto *n = frmНавигатор::open();
        QCOMPARE(n->Всего->text(), QStringLiteral("0"));
        QCOMPARE(n->Выбрано->text(), QStringLiteral("0"));
        QCOMPARE(n->Data1Bar()->caption(), QStringLiteral("0"));
        // Typing and both view changes run without a current point here; they must neither fail
        // nor change the counts.
        typeChar(n->DBGrid2, QStringLiteral("а"));
        n->cmdСортировка->click();
        n->cmdВыбранное->click();
        QCOMPARE(n->Всего->text(), QStringLiteral("0"));
    }

    void recordBarLockedLocksTheGrid() {
        auto *n = frmНавигатор::open();
        // Locking the record control has to reach everything that could move the current record,
        // since the bar's buttons are not the only way to do that.
        n->Data1()->setEnabled(false);
        QVERIFY(!n->Data1Bar()->button(data::DataControl::Action::MoveNext)->isEnabled());
        QVERIFY(!n->DBGrid2->isEnabled());
        // The views would re-read the list and move it as well.
        for (QWidget *w : std::initializer_list<QWidget *>{n->Check1, n->cmdВыбранное, n->cmdСортировка})
            QVERIFY(!w->isEnabled());
        // Search stays available, as it does not move the list.
        QVERIFY(n->cmdПоиск->isEnabled());
        // The character is sent to the locked grid directly. Вяз is current and unmarked, so a
        // mark in the database would show that the lock was passed.
        typeChar(n->DBGrid2, QStringLiteral("а"));
        QVERIFY(!test::pointValue(f->db(), code[QStringLiteral("Вяз")], QStringLiteral("Выбрано")).toBool());
        n->Data1()->setEnabled(true);
        QVERIFY(n->DBGrid2->isEnabled());
        for (QWidget *w : std::initializer_list<QWidget *>{n->Check1, n->cmdВыбранное, n->cmdСортировка})
            QVERIFY(w->isEnabled());
    }
};

QTEST_MAIN(TestUiNavigator)
#include "test_ui_navigator.moc"
