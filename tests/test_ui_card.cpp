// The point card on real windows: following the navigator, display, secrecy, the list, adding,
// saving (one store, refusals kept in edit mode), deleting, pictures and the Enter order.

#include "data/Schema.h"
#include "forms/DataGrid.h"
#include "forms/Notes.h"
#include "forms/RecordWindow.h"
#include "forms/SecrecyMask.h"
#include "forms/WindowRegistry.h"
#include "forms/core/Dialogs.h"
#include "forms/core/Pictures.h"
#include "forms/core/Session.h"
#include "points/Navigator.h"
#include "points/PictureViewer.h"
#include "points/PointCard.h"
#include "points/PointHistory.h"
#include "shell/MainWindow.h"
#include "support/MainFixture.h"

#include "data/Geodesy.h"
#include "forms/core/ProgramValues.h"
#include "support/TempSettings.h"
#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QtTest>

using namespace nortap;
using namespace nortap::points;
using nortap::forms::isMasked;

namespace {
// Turns a narrow literal into a QString by reading its bytes as UTF-8. The window, column and
// table names here are Cyrillic, so the source file has to be saved in UTF-8 or the lookups by
// name would miss.
QString q(const char *s) {
    return QString::fromUtf8(s);
}
} // namespace

// Each test slot runs on a fresh fixture with the same six points, so a test may delete rows,
// leave a window in edit mode or change the clearance without touching the next one. A slot ending
// in _data feeds the slot of the same name: Qt Test runs init, the test and cleanup once for each
// data row. The tests work the real windows by clicks, keys and direct calls, then compare what
// the card shows with what the database holds.
class TestUiCard : public QObject {
    Q_OBJECT

    std::unique_ptr<test::MainFixture> f;
    // Borrowed from the fixture, which owns the window. It is valid from init to cleanup.
    frmMain *main = nullptr;
    // Maps a point's name to its "Код", as filled by init. Looking up a name that was not added
    // quietly inserts 0 instead of failing, so a misspelt name shows up as a point that cannot be
    // found.
    QMap<QString, qint64> code;
    qint64 admin = 0;

    // The helpers below look up the database and the windows on each call, so no pointer to a
    // window that has since been closed is kept between steps.
    data::Database &db() { return f->db(); }
    frmНавигатор *nav() { return frmНавигатор::find(); }
    frmНортап *card() { return frmНортап::find(); }
    // As the main window opens them at its load.
    frmНортап *openBoth() {
        // The navigator goes first, then the card, which follows it and is placed at its right
        // edge (see placedBesideTheNavigator).
        WindowRegistry::instance().open(frmНавигатор::windowName());
        // The cast yields null if the registry returns nothing or a window of another type.
        // followsTheNavigator checks that result; the other tests use the pointer straight away.
        auto *c = dynamic_cast<frmНортап *>(WindowRegistry::instance().open(frmНортап::windowName()));
        return c;
    }
    // Brings an open window to the front by asking the registry for its object name again, so the
    // name must be the one the window is registered under.
    void activate(QWidget *w) { WindowRegistry::instance().open(w->objectName()); }
    QString shownName() { return card()->text(0); }
    // Writes the administrator's clearance straight into the user row. An invalid QVariant is
    // bound as NULL, which stands for a user without a clearance and differs from the empty text.
    // The secrecy tests call it before the windows open.
    void setClearance(const QVariant &c) {
        db().exec(QStringLiteral("UPDATE \"Пользователи\" SET \"Секретность\" = ? WHERE \"Код\" = ?"),
                  {c, admin});
    }

  private slots:
    // The order of insertion matters: the tests expect the points in this order, with Альфа first
    // and Зета last. The six cover the secrecy classes in use, a point without a class and one
    // with an unknown class.
    void init() {
        f = std::make_unique<test::MainFixture>();
        main = f->main.get();
        admin = f->admin;
        // Альфа is the point the card opens on. It has coordinates and the open class but no
        // change date, so a test can tell from a filled "Изменен" that a save reached the row.
        code[q("Альфа")] =
            test::addPoint(db(), q("Альфа"),
                           {{q("X"), 6001.5}, {q("Y"), 4301.25}, {q("Z"), 150.0}, {q("Секрет"), q("Откр")}});
        // Бета carries both dates and a class above ДСП. It serves the date display, the masking
        // and the history.
        code[q("Бета")] = test::addPoint(
            db(), q("Бета"),
            {{q("Секрет"), q("С")}, {q("Установлен"), QDate(1999, 3, 5)}, {q("Изменен"), QDate(2001, 2, 3)}});
        // The explicit null leaves Гамма without a creator. The navigator can stand on it, but the
        // card does not include it, which is why the card counts five points where the navigator
        // counts six.
        code[q("Гамма")] = test::addPoint(db(), q("Гамма"), {{q("Оператор"), QVariant()}});
        code[q("Дельта")] = test::addPoint(db(), q("Дельта"), {{q("Секрет"), q("ДСП")}});
        // The class is written in lower case on purpose: "сс" is not the known class "СС", so this
        // point tests how an unrecognised class is treated.
        code[q("Эпсилон")] = test::addPoint(db(), q("Эпсилон"), {{q("Секрет"), q("сс")}});
        code[q("Зета")] = test::addPoint(db(), q("Зета"), {{q("Секрет"), q("СС")}});
    }
    void cleanup() {
        // The pointer is dropped before the fixture that owns the window is destroyed, so it never
        // dangles.
        main = nullptr;
        f.reset();
    }

    void followsTheNavigator() {
        frmНортап *c = openBoth();
        QVERIFY(c && c->CardReady);
        QCOMPARE(shownName(), q("Альфа"));
        QCOMPARE(c->windowTitle(), q("Карточка нортапа 'Альфа'"));
        // Moving by code is the navigator's own operation. The card is not called here; that its
        // name changes as well shows that it follows.
        QVERIFY(nav()->MoveToCode(code[q("Дельта")]));
        QCOMPARE(shownName(), q("Дельта"));
        QCOMPARE(c->Data1()->caption(), q("Запись: 3 из 5")); // Гамма has no creator: not on the card
        // No matching creator: the card stays where it was.
        QVERIFY(nav()->MoveToCode(code[q("Гамма")]));
        QCOMPARE(shownName(), q("Дельта"));
        // The two windows now stand on different points: the navigator on Гамма, the card still on
        // Дельта. The next move has to bring them together again.
        QCOMPARE(nav()->CurrentCode(), code[q("Гамма")]);
        QVERIFY(nav()->MoveToCode(code[q("Бета")]));
        QCOMPARE(shownName(), q("Бета"));
        QCOMPARE(c->StatusPanel1->text(), q("Оператор: admin"));
        QCOMPARE(c->StatusPanel2->text(), q("Изменен: 03.02.2001"));
        // The stored date 1999-03-05 appears as day, month and year. The second box has no stored
        // date and keeps the bare mask, blanks with the two dots, rather than an empty string.
        QCOMPARE(c->maskBox(q("MaskEdBox1(0)"))->maskText(), q("05.03.1999"));
        QCOMPARE(c->maskBox(q("MaskEdBox1(1)"))->maskText(), q("  .  .    "));
        QVERIFY(nav()->MoveToCode(code[q("Альфа")]));
        // Альфа has no change date, so the label stays with nothing after it. The date of Бета,
        // shown a moment ago, must not linger.
        QCOMPARE(c->StatusPanel2->text(), q("Изменен: "));
        QCOMPARE(c->text(1), q("6001.5"));
    }

    void placedBesideTheNavigator() {
        openBoth();
        QMdiSubWindow *nf = WindowRegistry::frameOf(nav());
        QMdiSubWindow *cf = WindowRegistry::frameOf(card());
        QVERIFY(nf && cf);
        QCOMPARE(nf->pos(), QPoint(0, 0));
        // QRect::right() is the last column inside the frame, so the first free column is right()
        // + 1. The frames therefore touch without a gap or an overlap.
        QCOMPARE(cf->geometry().left(), nf->geometry().right() + 1);
        QCOMPARE(cf->geometry().top(), nf->geometry().top());
    }

    // Each row gives a clearance, a point and whether its coordinates must be hidden. An equal
    // class is enough: ДСП opens Дельта but not Бета. An empty, missing or unknown clearance hides
    // a classified point, while a point with no class or an unknown one stays visible even to
    // Откр.
    void secrecy_data() {
        QTest::addColumn<QVariant>("clearance");
        QTest::addColumn<QString>("point");
        QTest::addColumn<bool>("masked");
        QTest::newRow("ДСП on С") << QVariant(q("ДСП")) << "Бета" << true;
        QTest::newRow("ДСП on ДСП") << QVariant(q("ДСП")) << "Дельта" << false;
        QTest::newRow("ДСП on Откр") << QVariant(q("ДСП")) << "Альфа" << false;
        QTest::newRow("СС on СС") << QVariant(q("СС")) << "Зета" << false;
        QTest::newRow("empty clearance on ДСП") << QVariant(q("")) << "Дельта" << true;
        QTest::newRow("no clearance on СС") << QVariant() << "Зета" << true;
        QTest::newRow("unknown clearance text on С") << QVariant(q("секретно")) << "Бета" << true;
        QTest::newRow("Откр on an unknown class") << QVariant(q("Откр")) << "Эпсилон" << false;
        QTest::newRow("Откр on no class") << QVariant(q("Откр")) << "Гамма" << false;
    }
    void secrecy() {
        QFETCH(QVariant, clearance);
        QFETCH(QString, point);
        QFETCH(bool, masked);
        setClearance(clearance);
        // Гамма has no creator, so the card would refuse to move to it and the checks would look
        // at another point. Giving it one first lets the row test the missing class alone.
        if (point == q("Гамма"))
            db().exec(QStringLiteral("UPDATE \"Точки геодезические\" SET \"Оператор\" = ? WHERE \"Код\" = ?"),
                      {admin, code[point]});
        frmНортап *c = openBoth();
        QVERIFY(nav()->MoveToCode(code[point]));
        QCOMPARE(shownName(), point);
        // Boxes 1 to 3 are X, Y and H. Latitude and longitude are derived from them and would give
        // them away, so they must be masked together with them.
        for (int i : {1, 2, 3})
            QCOMPARE(isMasked(c->box(i)), masked);
        QCOMPARE(isMasked(c->txtB), masked);
        QCOMPARE(isMasked(c->txtL), masked);
        // Changing and deleting are barred along with the sight of the coordinates, so a user
        // below the class can neither edit nor remove the point.
        QCOMPARE(c->cmdUpdate()->isEnabled(), !masked);
        QCOMPARE(c->cmdDelete()->isEnabled(), !masked);
        // The mask never stays from the previous point.
        QVERIFY(nav()->MoveToCode(code[q("Альфа")]));
        for (int i : {1, 2, 3})
            QVERIFY(!isMasked(c->box(i)));
        QVERIFY(c->cmdUpdate()->isEnabled());
        // Above the clearance, "Заменить рисунок" switches nothing into edit mode.
        QVERIFY(nav()->MoveToCode(code[point]));
        // No file has been set for the dialog in this test. For a visible point the card enters
        // edit mode all the same, and for a masked one the command must do nothing.
        main->item(q("mnuФРисунокЗам"))->trigger();
        QCOMPARE(c->isEditing(), !masked);
    }

    // The point's history, newest first, its coordinates masked as on the card.
    void historyFromTheCard_data() {
        QTest::addColumn<QVariant>("clearance");
        QTest::addColumn<bool>("masked");
        QTest::newRow("ДСП on С") << QVariant(q("ДСП")) << true;
        QTest::newRow("С on С") << QVariant(q("С")) << false;
    }
    void historyFromTheCard() {
        QFETCH(QVariant, clearance);
        QFETCH(bool, masked);
        setClearance(clearance);
        // This direct update gives the history its newest entry: X going from no value to 7123.5.
        // It has to happen before the card opens the history window.
        db().exec(q("UPDATE \"Точки геодезические\" SET \"X\" = 7123.5 WHERE \"Код\" = ?"),
                  {code[q("Бета")]});
        frmНортап *c = openBoth();
        QVERIFY(nav()->MoveToCode(code[q("Бета")]));
        QVERIFY(c->cmdИстория->isVisible());
        c->cmdИстория->click();
        // The history is found as a child of the card and not through the window registry.
        auto *h = c->findChild<PointHistory *>(PointHistory::windowName());
        QVERIFY(h);
        QTableWidget *g = h->grdИстория;
        // At least three entries are expected: the X just written and those from the creation of
        // Бета. The exact number is left open.
        QVERIFY(g->rowCount() >= 3);
        QCOMPARE(g->item(0, 2)->text(), q("X"));
        // Column 2 holds the field, 3 the old value and 4 the new one. The old X was empty, yet
        // under the mask it shows the hidden text too, so the list does not even tell that there
        // was no value.
        QCOMPARE(g->item(0, 3)->text(), masked ? PointHistory::hiddenText() : QString());
        QCOMPARE(g->item(0, 4)->text(), masked ? PointHistory::hiddenText() : q("7123.5"));
        // The entry with the name has to be readable in both data rows, since hiding applies to
        // the coordinates and not to the whole history. Its position is not fixed, so the rows are
        // searched.
        bool name = false;
        for (int r = 0; r < g->rowCount(); ++r)
            name = name || (g->item(r, 2)->text() == q("Имя") && g->item(r, 4)->text() == q("Бета"));
        QVERIFY(name);
        // A hidden value is not offered back; one taken back shows on the card at once.
        g->setCurrentCell(0, 0);
        QCOMPARE(h->cmdВернуть->isEnabled(), !masked);
        if (!masked) {
            QVERIFY(c->box(1)->text().startsWith(q("7123")));
            // Taking a value back asks first, and the prepared answer is yes.
            f->dialogs.answers = {true};
            h->cmdВернуть->click();
            // The old value was no value, so the column must return to NULL and the box on the
            // card must become empty, not 0.
            QVERIFY(test::pointValue(db(), code[q("Бета")], q("X")).isNull());
            QCOMPARE(c->box(1)->text(), QString());
            // Newest first: the change date, then the value put back.
            QCOMPARE(g->item(0, 2)->text() + g->item(1, 2)->text(), q("ИзмененX"));
            // Taking back is itself recorded: its old value is the 7123.5 that was just removed,
            // so the step can be seen in the history and traced.
            QCOMPARE(g->item(1, 3)->text(), q("7123.5"));
        }
        h->close();
    }

    // B and L of a point whose system has a definition (the values cs2cs gives for EPSG:28408),
    // none where the system has none or the point lacks a coordinate, at once for typed ones, and
    // under the mask of X, Y and H.
    void latitudeAndLongitude() {
        // Two systems are needed: one with a definition that can be computed and one that has only
        // a name. Both are rows of the same directory, and a point refers to one by its code.
        const qint64 zone8 = test::addRow(
            db(), q("Номенклатура"), {{q("Имя"), q("СК-42, зона 8")}, {q("Определение"), q("EPSG:28408")}});
        const qint64 local = test::addRow(db(), q("Номенклатура"), {{q("Имя"), q("Местная")}});
        const auto point = [&](const char *name, const QVariant &x, const QVariant &y, qint64 system,
                               const char *cls) {
            return test::addPoint(
                db(), q(name),
                {{q("X"), x}, {q("Y"), y}, {q("Номенклатура"), system}, {q("Секрет"), q(cls)}});
        };
        // The four points share X, and all but the last share Y, so a difference in the result
        // comes from the system, the class or the missing coordinate alone.
        const qint64 inZone = point("В зоне", 6246000.123, 8437000.456, zone8, "Откр");
        const qint64 secret = point("Секретный в зоне", 6246000.123, 8437000.456, zone8, "С");
        const qint64 inLocal = point("В местной", 6246000.123, 8437000.456, local, "Откр");
        const qint64 noY = point("Без Y", 6246000.123, QVariant(), zone8, "Откр");
        // ДСП lies below the class С of the second point and above the open class of the others.
        setClearance(q("ДСП"));
        frmНортап *c = openBoth();
        QVERIFY(nav()->MoveToCode(inZone));
        // Northing 6246000.123 and easting 8437000.456 in zone 8 give these values. They are
        // compared to a ten-thousandth of a second, about 3 mm in latitude, so a small change in
        // the projection or the rounding fails here.
        QCOMPARE(c->txtB->text(), q("56°19′51.8124″"));
        QCOMPARE(c->txtL->text(), q("43°58′53.5730″"));
        QVERIFY(!isMasked(c->txtB));
        QVERIFY(c->txtB->isReadOnly());
        QVERIFY(nav()->MoveToCode(secret));
        QVERIFY(isMasked(c->txtB) && isMasked(c->txtL));
        QVERIFY(nav()->MoveToCode(inLocal));
        // Without a definition there is nothing to compute from. The boxes must be emptied, or the
        // values of the point shown before would appear to belong to this one.
        QVERIFY(c->txtB->text().isEmpty() && c->txtL->text().isEmpty());
        QVERIFY(nav()->MoveToCode(noY));
        QVERIFY(c->txtB->text().isEmpty());
        // Typed: the latitude follows the box.
        QVERIFY(nav()->MoveToCode(inZone));
        c->cmdUpdate()->click();
        QVERIFY(c->isEditing());
        c->box(1)->selectAll();
        // The number is typed with a decimal comma, which the box has to accept. X grows by 1000
        // m, about 32 seconds of latitude, so 56°19′51.8″ becomes roughly 56°20′24″. The check
        // therefore looks at the degrees and minutes only.
        test::type(c->box(1), q("6247000,123"));
        QVERIFY(c->txtB->text().startsWith(q("56°20′")));
        // Latitude stays read-only even in edit mode, because it is derived from the coordinates
        // and is not an entry.
        QVERIFY(c->txtB->isReadOnly());
        c->cmdUpdate()->click();
        QVERIFY(!c->isEditing());
        // A definition given in the directory counts once the card is back in front.
        db().exec(QStringLiteral("UPDATE \"Номенклатура\" SET \"Определение\" = '28408' WHERE \"Код\" = ?"),
                  {local});
        // Going to the navigator and back is what makes the card read the changed definition. Here
        // it is the bare number 28408, which has to work like "EPSG:28408": the result equals that
        // of the first point before its X was edited.
        activate(nav());
        activate(c);
        QVERIFY(nav()->MoveToCode(inLocal));
        QCOMPARE(c->txtB->text(), q("56°19′51.8124″"));
    }

    // The second system the user picked: the point turned into it (cs2cs EPSG:28408 EPSG:28409),
    // masked with X, Y and H; the row hidden while none is picked.
    void secondSystem() {
        // Declared first so that it is destroyed last and covers both changes of the second system
        // made below.
        test::TempSettings store;
        const qint64 zone8 = test::addRow(
            db(), q("Номенклатура"), {{q("Имя"), q("СК-42, зона 8")}, {q("Определение"), q("EPSG:28408")}});
        const qint64 open = test::addPoint(
            db(), q("В зоне"), {{q("X"), 6246000.123}, {q("Y"), 8437000.456}, {q("Номенклатура"), zone8}});
        const qint64 secret = test::addPoint(db(), q("Секретный в зоне"),
                                             {{q("X"), 6246000.123},
                                              {q("Y"), 8437000.456},
                                              {q("Номенклатура"), zone8},
                                              {q("Секрет"), q("С")}});
        setClearance(q("ДСП"));
        frmНортап *c = openBoth();
        QVERIFY(nav()->MoveToCode(open));
        // isVisibleTo asks whether the box would show if the card did, so the result depends on
        // the row itself being hidden and not on the state of the windows around it.
        QVERIFY(!c->txtX2->isVisibleTo(c));
        // The choice alone does not redraw the card. The switch to the navigator and back,
        // followed by a move, brings it onto the display.
        SetCardSecondSystem(q("EPSG:28409"));
        activate(nav());
        activate(c);
        QVERIFY(nav()->MoveToCode(open));
        QVERIFY(c->txtX2->isVisibleTo(c));
        // The caption is the name of the system and not the code that was picked.
        QCOMPARE(c->lblВтораяСистема->text(), q("Pulkovo 1942 / Gauss-Kruger zone 9:"));
        // The same point expressed in the neighbouring zone. In these systems the leading digit of
        // Y is the zone number, so 8437000.456 turns into a value beginning with 9.
        QCOMPARE(c->txtX2->text(), q("6267688.078"));
        QCOMPARE(c->txtY2->text(), q("9066262.830"));
        QVERIFY(nav()->MoveToCode(secret));
        QVERIFY(isMasked(c->txtX2) && isMasked(c->txtY2));
        // WGS 84: latitude and longitude.
        SetCardSecondSystem(q("EPSG:4326"));
        activate(nav());
        activate(c);
        QVERIFY(nav()->MoveToCode(open));
        // For a geographic system the first box holds latitude in degrees, minutes and seconds.
        // 56.33121920785 degrees is 56°19′52.389″, about 0.58 seconds more than the 51.8124″ of
        // the Pulkovo system: the shift between the two datums must not be lost.
        QCOMPARE(c->txtX2->text(), data::geodesy::FormatDms(56.33121920785));
    }

    void coordinatesMaskedUntilTheFirstDisplay() {
        // The boxes hold the first point's values before its class has been looked at.
        db().exec(QStringLiteral("UPDATE \"Точки геодезические\" SET \"Секрет\" = 'СС' WHERE \"Код\" = ?"),
                  {code[q("Альфа")]});
        // Built directly and not through the registry, so the usual opening steps do not run and
        // the state before the first display can be seen. The test owns this card and deletes it
        // itself.
        auto *c = new frmНортап;
        // The value is already in the box; the mask hides how it looks, not what it holds. That is
        // why the mask has to be there from the start.
        QCOMPARE(c->text(2), q("4301.25"));
        for (int i : {1, 2, 3})
            QVERIFY(isMasked(c->box(i)));
        QVERIFY(isMasked(c->txtB) && isMasked(c->txtL));
        delete c;
    }

    // The row count depends on the clearance: Откр sees three points, while СС sees all six. Esc
    // and accepting are both tried because they must leave the navigator on different points.
    void list_data() {
        QTest::addColumn<QString>("clearance");
        QTest::addColumn<bool>("accept");
        QTest::addColumn<int>("rows");
        QTest::newRow("Откр, Esc") << "Откр" << false << 3; // Альфа, Гамма, Эпсилон
        QTest::newRow("Откр, accepted") << "Откр" << true << 3;
        QTest::newRow("СС, accepted") << "СС" << true << 6;
    }
    void list() {
        QFETCH(QString, clearance);
        QFETCH(bool, accept);
        QFETCH(int, rows);
        setClearance(clearance);
        frmНортап *c = openBoth();
        nav()->Check1->click(); // every point, Гамма included
        QVERIFY(nav()->MoveToCode(code[q("Альфа")]));
        c->cmdGrid()->click();
        // The mark names the window that the list mode belongs to. It must change when the list
        // opens and return to the card afterwards, as the last line of this test checks.
        QCOMPARE(forms::ListWindowMark, q("frmDataGrid"));
        auto *list = dynamic_cast<forms::frmDataGrid *>(WindowRegistry::instance().activeWindow());
        QVERIFY(list);
        QCOMPARE(list->windowTitle(), q("Карточка нортапа 'Альфа'"));
        // Opening the list narrows the navigator's own set to the points within the clearance.
        // Since the set is shared, the filter has to be removed when the list closes.
        QCOMPARE(nav()->recordset()->totalCount(), rows);
        QCOMPARE(list->Data1()->recordset(), nav()->recordset()); // the same set, not a copy
        // Moving in the list moves the navigator and the card.
        list->Data1()->recordset()->moveLast();
        // The last point depends on the filter: Зета for all six, Эпсилон for the three that Откр
        // may see. The card follows there before anything is accepted.
        const QString chosen = rows == 6 ? q("Зета") : q("Эпсилон");
        QCOMPARE(nav()->recordset()->value(q("Имя")).toString(), chosen);
        QCOMPARE(shownName(), chosen);
        if (accept)
            list->cmdSet_Click();
        else
            QTest::keyClick(list->grdDataGrid, Qt::Key_Escape);
        // A window closed through deleteLater is destroyed when its deferred delete event is
        // handled. No event loop runs between these calls, so the events are sent by hand before
        // the card is activated.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        activate(c);
        // Accepting keeps the point chosen in the list; Esc goes back to the one that was current
        // before, Альфа. In both cases the position has to survive the removal of the filter.
        const QString expected = accept ? chosen : q("Альфа");
        QCOMPARE(nav()->recordset()->value(q("Имя")).toString(), expected);
        QCOMPARE(shownName(), expected);
        QCOMPARE(nav()->recordset()->totalCount(), 6); // unfiltered again
        QCOMPARE(forms::ListWindowMark, q("frmНортап"));
    }

    void newThenSaveUntouched() {
        frmНортап *c = openBoth();
        f->dialogs.answers = {true};
        c->cmdAdd()->click();
        QCOMPARE(f->dialogs.texts(), QStringList{q("Cоздать новую запись ?")});
        QVERIFY(c->isEditing());
        QVERIFY(c->NewPointPending);
        // Column 0 is the point's code. It is available right after the click, because the new row
        // is inserted when editing begins and not when it is saved.
        const qint64 created = c->recordset()->value(0).toLongLong();
        // Stored at once with the placeholders and the creator.
        QCOMPARE(test::pointValue(db(), created, q("Оператор")).toLongLong(), admin);
        QCOMPARE(c->maskBox(q("MaskEdBox1(0)"))->maskText(), q("  .  .    "));
        // The navigator is locked for the length of the edit and must be free again after the
        // save.
        QVERIFY(!nav()->Data1()->isEnabled());
        c->cmdUpdate()->click();
        QVERIFY(!c->isEditing());
        QVERIFY(!c->NewPointPending);
        QVERIFY(nav()->Data1()->isEnabled());
        QCOMPARE(nav()->CurrentCode(), created);
        QCOMPARE(c->recordset()->value(0).toLongLong(), created);
        QCOMPARE(test::pointValue(db(), created, q("Имя")).toString(), QString());
        // Numbers left empty are stored as 0, while the dates below stay NULL. The two kinds of
        // empty entry are treated differently on purpose, so both are checked.
        for (const char *n : {"X", "Y", "Z", "Квартал"})
            QCOMPARE(test::pointValue(db(), created, q(n)).toDouble(), 0.0);
        for (const char *n : {"Установлен", "Ликвидирован"})
            QVERIFY(test::pointValue(db(), created, q(n)).isNull());
        // The first ten characters are the date in ISO form, so the comparison holds whether or
        // not a time follows it.
        QCOMPARE(test::pointValue(db(), created, q("Изменен")).toString().left(10),
                 QDate::currentDate().toString(Qt::ISODate));
        // Each triple gives the column of the point, the directory it refers to and the field with
        // the directory's name. The names do not follow one pattern, so they are written out. An
        // untouched reference must lead to the placeholder row and not be left empty.
        for (const auto &[column, table, field] : {std::tuple{"Марка", "Марки", "Имя"},
                                                   {"Тип", "Типы знаков", "Наименование"},
                                                   {"Поселение", "Поселения", "Название"},
                                                   {"Отчет", "Отчет", "Имя"},
                                                   {"Организация", "Организации", "Краткое наименование"},
                                                   {"Номенклатура", "Номенклатура", "Имя"}}) {
            const QVariant name = db().scalar(QStringLiteral("SELECT %1 FROM %2 WHERE \"Код\" = ?")
                                                  .arg(db().quote(q(field)), db().quote(q(table))),
                                              {test::pointValue(db(), created, q(column))});
            QCOMPARE(name.toString(), data::schema::Placeholder);
        }
        QCOMPARE(c->windowTitle(), q("Карточка нортапа ''"));
        QCOMPARE(c->text(6), data::schema::Placeholder); // the joined names after the display
    }

    void newDeclined() {
        frmНортап *c = openBoth();
        // Counted on the card's set, so a row inserted before the question was answered would show
        // up as a difference.
        const int before = c->recordset()->totalCount();
        f->dialogs.answers = {false};
        c->cmdAdd()->click();
        QVERIFY(!c->isEditing());
        QCOMPARE(c->recordset()->totalCount(), before);
        QCOMPARE(shownName(), q("Альфа"));
    }

    void newWithoutADirectoryRow() {
        frmНортап *c = openBoth();
        // The references to the marks are cleared first, so that no point still refers to a row of
        // that directory when it is emptied.
        db().exec(QStringLiteral("UPDATE \"Точки геодезические\" SET \"Марка\" = NULL"));
        db().exec(QStringLiteral("DELETE FROM \"Типы знаков\""));
        db().exec(QStringLiteral("DELETE FROM \"Марки\""));
        // Counted after the directories were emptied. The failed attempt must leave this number
        // unchanged, which means no half-made point stays behind.
        const QVariant before = db().scalar(QStringLiteral("SELECT count(*) FROM \"Точки геодезические\""));
        f->dialogs.answers = {true};
        c->cmdAdd()->click();
        // The failure is reported in the status line with the procedure and the window, and the
        // card returns to browsing on the point it had.
        QCOMPARE(main->messageText()->text(), q("Ошибка N 3021 в процедуре 'cmdAdd_Click' 'frmНортап'."));
        QCOMPARE(db().scalar(QStringLiteral("SELECT count(*) FROM \"Точки геодезические\"")), before);
        QVERIFY(!c->isEditing());
        QVERIFY(!c->NewPointPending);
        QCOMPARE(shownName(), q("Альфа"));
    }

    // An invalid QDate means that NULL is expected. A day that does not exist, an unfinished entry
    // and an empty mask all end there and are not refused. Бета starts with an installation date,
    // so these rows also prove that an old date is really cleared.
    void dates_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QDate>("stored");
        QTest::newRow("fifth of March") << "05031999" << QDate(1999, 3, 5);
        QTest::newRow("no such day") << "31021999" << QDate();
        QTest::newRow("half typed") << "0503" << QDate();
        QTest::newRow("empty mask") << "" << QDate();
    }
    void dates() {
        QFETCH(QString, typed);
        QFETCH(QDate, stored);
        frmНортап *c = openBoth();
        QVERIFY(nav()->MoveToCode(code[q("Бета")]));
        setClearance(q("СС"));
        c->cmdUpdate()->click();
        QVERIFY(c->isEditing());
        for (const char *m : {"MaskEdBox1(0)", "MaskEdBox1(1)"}) {
            forms::MaskedDateBox *b = c->maskBox(q(m));
            // Emptied first, then typed from position 0, so the digits fill the mask from the
            // start. The dots are not typed: 05031999 becomes 05.03.1999.
            b->setMaskText(forms::EmptyDateMask);
            b->setFocus();
            b->setCursorPosition(0);
            test::type(b, typed);
        }
        c->cmdUpdate()->click();
        QVERIFY(!c->isEditing());
        for (const char *n : {"Установлен", "Ликвидирован"}) {
            const QVariant v = test::pointValue(db(), code[q("Бета")], q(n));
            // The third argument of fromString is the ISO format, matching the stored text. For
            // the invalid rows the column itself must be NULL; a stored blank mask or empty text
            // would fail.
            if (stored.isValid())
                QCOMPARE(QDate::fromString(v.toString().left(10), Qt::ISODate), stored);
            else
                QVERIFY(v.isNull());
        }
        // After the save the box shows what was stored. An unfinished "05.03" is therefore gone
        // and the blank mask is back.
        QCOMPARE(c->maskBox(q("MaskEdBox1(0)"))->maskText(),
                 stored.isValid() ? stored.toString(q("dd.MM.yyyy")) : q("  .  .    "));
    }

    void refusedSaveStoresNothing() {
        frmНортап *c = openBoth();
        // The database refuses this name; nothing of the save may reach the row.
        db().execDirect(
            QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON \"Точки геодезические\" "
                           "WHEN NEW.\"Имя\" = 'запрет' BEGIN SELECT RAISE(ABORT, 'отказано'); END"));
        // The refusal comes from the row itself through an SQLite trigger that aborts the update
        // when the name is "запрет". The other two entries are valid, so they show whether part of
        // a refused save slips through.
        c->cmdUpdate()->click();
        c->setText(0, q("запрет"));
        c->setText(2, q("77"));
        c->maskBox(q("MaskEdBox1(0)"))->setMaskText(q("05.03.1999"));
        c->cmdUpdate()->click();
        QVERIFY(c->isEditing());
        QCOMPARE(c->text(0), q("запрет"));
        QCOMPARE(c->text(2), q("77"));
        // One message is allowed: a save that was split into several writes or reported twice
        // would show more.
        QCOMPARE(f->dialogs.shown.size(), 1);
        QVERIFY(f->dialogs.lastText().contains(q("отказано")));
        const qint64 a = code[q("Альфа")];
        QCOMPARE(test::pointValue(db(), a, q("Имя")).toString(), q("Альфа"));
        // The change date is set by the save and not by the user, so it is the first thing to look
        // wrong if the card wrote it separately from the entries.
        QVERIFY(test::pointValue(db(), a, q("Изменен")).isNull());
        QVERIFY(test::pointValue(db(), a, q("Установлен")).isNull());
        QCOMPARE(test::pointValue(db(), a, q("Y")).toDouble(), 4301.25);
        // Editing continues after the refusal, so the navigator has to stay locked as well.
        QVERIFY(!nav()->Data1()->isEnabled());
        // Corrected, it goes through.
        c->setText(0, q("Альфа-2"));
        c->cmdUpdate()->click();
        QVERIFY(!c->isEditing());
        QCOMPARE(test::pointValue(db(), a, q("Имя")).toString(), q("Альфа-2"));
        // The 77 was typed before the refused attempt and not entered again. That it is stored now
        // proves that the entries survived the refusal.
        QCOMPARE(test::pointValue(db(), a, q("Y")).toDouble(), 77.0);
        QVERIFY(!test::pointValue(db(), a, q("Изменен")).isNull());
        QCOMPARE(c->windowTitle(), q("Карточка нортапа 'Альфа-2'"));
    }

    // Another copy deleted the point while the card edited it, or changed its name: the save says
    // so and stores nothing. A deleted point makes the card and the navigator read the points again
    // and stand on one that exists; a changed one is shown as the other copy stored it.
    void pointChangedByAnotherCopy_data() {
        QTest::addColumn<bool>("deleted");
        QTest::newRow("deleted") << true;
        QTest::newRow("renamed") << false;
    }
    void pointChangedByAnotherCopy() {
        QFETCH(bool, deleted);
        frmНортап *c = openBoth();
        c->cmdUpdate()->click();
        c->setText(0, q("Альфа-2"));
        // A second connection to the same database plays the other copy. Its write goes past the
        // card's set, so the card can learn of it only when it saves.
        auto other = f->testDb().openAgain();
        const qint64 alpha = code[q("Альфа")];
        if (deleted)
            other->exec(QStringLiteral("DELETE FROM \"Точки геодезические\" WHERE \"Код\" = ?"), {alpha},
                        true);
        else
            other->exec(QStringLiteral("UPDATE \"Точки геодезические\" SET \"Имя\" = ? WHERE \"Код\" = ?"),
                        {q("Альфа-Б"), alpha});
        c->cmdUpdate()->click();
        // The two cases have their own texts, and exactly one message is expected in each.
        QCOMPARE(f->dialogs.texts(),
                 QStringList({deleted ? forms::RecordDeletedText : forms::RecordChangedText}));
        QVERIFY(!c->isEditing());
        QVERIFY(nav()->Data1()->isEnabled());
        // Compares the navigator's point, read from the database, with the name on the card. The
        // two windows must agree on a point that exists.
        QCOMPARE(test::pointValue(db(), nav()->CurrentCode(), q("Имя")).toString(), shownName());
        if (deleted) {
            // Six points less the deleted one. The entry "Альфа-2" must not remain on the card, as
            // there is no row left for it to belong to.
            QCOMPARE(nav()->recordset()->totalCount(), 5);
            QVERIFY(shownName() != q("Альфа-2"));
            QVERIFY(test::pointValue(db(), alpha, q("Имя")).isNull());
        } else {
            QCOMPARE(nav()->CurrentCode(), alpha);
            QCOMPARE(shownName(), q("Альфа-Б"));
            QVERIFY(test::pointValue(db(), alpha, q("Изменен")).isNull()); // nothing of the save is stored
        }
    }

    void textInANumberIsRefused() {
        frmНортап *c = openBoth();
        c->cmdUpdate()->click();
        c->setText(1, q("abc"));
        c->cmdUpdate()->click();
        // Told as the data control's error, followed by the database's text.
        QCOMPARE(f->dialogs.shown.size(), 1);
        QVERIFY2(f->dialogs.lastText().startsWith(q("Data error event hit err:")) &&
                     f->dialogs.lastText().contains(q("abc")),
                 qPrintable(f->dialogs.lastText()));
        // The message is shown without an icon, which is part of how this kind of error is told
        // apart from the others.
        QCOMPARE(f->dialogs.shown.last().icon, Icon::None);
        QVERIFY(c->isEditing());
        QCOMPARE(c->text(1), q("abc"));
        QCOMPARE(test::pointValue(db(), code[q("Альфа")], q("X")).toDouble(), 6001.5);
        QVERIFY(test::pointValue(db(), code[q("Альфа")], q("Изменен")).isNull());
    }

    void editModeLooks() {
        frmНортап *c = openBoth();
        // A directory column has two faces: a text field with the name while browsing and a combo
        // while editing. Exactly one of them may be visible at a time.
        QVERIFY(!c->lookupCombo(q("DBCМарка"))->isVisible());
        QVERIFY(c->txtFields(4)->isVisible());
        // The picture preview switch works the other way round from the fields: it is available
        // while browsing and off while editing.
        QVERIFY(!c->cmdКроки->isEnabled() && !c->Combo1->isEnabled() && c->Check1->isEnabled());
        c->cmdUpdate()->click();
        QCOMPARE(c->cmdUpdate()->text(), q("&Записать"));
        QVERIFY(c->lookupCombo(q("DBCМарка"))->isVisible());
        QVERIFY(!c->txtFields(4)->isVisible());
        QVERIFY(c->cmdКроки->isEnabled() && c->Combo1->isEnabled() && !c->Check1->isEnabled());
        QVERIFY(c->CmdПримечание->isEnabled());
        // Buttons that would leave the point, or open another window on it, are off until the edit
        // ends.
        QVERIFY(!c->cmdAdd()->isEnabled() && !c->cmdDelete()->isEnabled() && !c->cmdGrid()->isEnabled() &&
                !c->CmdТип->isEnabled());
        QVERIFY(!nav()->Data1()->isEnabled());
        c->cmdUpdate()->click();
        QCOMPARE(c->cmdUpdate()->text(), q("&Изменить"));
        QVERIFY(!c->lookupCombo(q("DBCМарка"))->isVisible());
        QVERIFY(nav()->Data1()->isEnabled());
    }

    void enterOrder() {
        frmНортап *c = openBoth();
        c->cmdUpdate()->click();
        // Enter steps through the entries in this order and finishes on the save button. The
        // combos stand where the read-only name fields 6 to 11 are while browsing, so those
        // numbers are missing here.
        const QStringList order{"txtFields(0)",  "txtFields(1)",  "txtFields(2)",   "txtFields(3)",
                                "MaskEdBox1(0)", "MaskEdBox1(1)", "DBCТипыЗнаков",  "DBCПоселение",
                                "DBCМарка",      "DBCОтчет",      "DBCОрганизация", "DBCНоменклатура",
                                "txtFields(12)", "Combo1",        "txtFields(13)",  "txtFields(14)",
                                "cmdUpdate"};
        QWidget *w = c->control(order.first());
        w->setFocus();
        for (int i = 1; i < order.size(); ++i) {
            // This local f hides the fixture member of the same name inside the loop. The key goes
            // to whatever has the focus, so one wrong step makes the following ones fail as well.
            QWidget *f = QApplication::focusWidget();
            QVERIFY(f);
            QTest::keyClick(f, Qt::Key_Return);
            QWidget *now = QApplication::focusWidget();
            QWidget *expected =
                order[i] == q("Combo1") ? static_cast<QWidget *>(c->Combo1) : c->control(order[i]);
            // An editable combo can pass the focus to its inner line edit, so a child of the
            // expected control is accepted too. The control's name is printed when the step fails.
            QVERIFY2(now == expected || (expected && expected->isAncestorOf(now)), qPrintable(order[i]));
        }
    }

    // Declining keeps the row, yet both windows end on the last point and not on the one that was
    // asked about. The checks fix that position along with the survival of Бета.
    void deleteAnsweredNo() {
        frmНортап *c = openBoth();
        nav()->Check1->click();
        QVERIFY(nav()->MoveToCode(code[q("Бета")]));
        f->dialogs.answers = {false};
        c->cmdDelete()->click();
        QCOMPARE(f->dialogs.texts(), QStringList{q("Удалить текущую запись ?")});
        QCOMPARE(nav()->recordset()->value(q("Имя")).toString(), q("Зета"));
        QCOMPARE(shownName(), q("Зета"));
        QVERIFY(!test::pointValue(db(), code[q("Бета")], q("Имя")).isNull());
    }

    // After a real deletion the windows also stand on the last point, with five left in the
    // navigator.
    void deleteAnsweredYes() {
        frmНортап *c = openBoth();
        QVERIFY(nav()->MoveToCode(code[q("Бета")]));
        f->dialogs.answers = {true};
        c->cmdDelete()->click();
        QVERIFY(test::pointValue(db(), code[q("Бета")], q("Имя")).isNull());
        QCOMPARE(nav()->recordset()->totalCount(), 5);
        QCOMPARE(shownName(), q("Зета"));
    }

    void refreshGoesToTheFirstPoint() {
        frmНортап *c = openBoth();
        QVERIFY(nav()->MoveToCode(code[q("Зета")]));
        // Inserted straight into the database, so the open sets do not know of it until they are
        // read again: six points become seven on refreshing.
        test::addPoint(db(), q("Новая"));
        c->cmdRefresh()->click();
        QCOMPARE(nav()->recordset()->totalCount(), 7);
        QCOMPARE(nav()->Всего->text(), q("7"));
        // The card stood on Зета. Refreshing does not keep the position, and the navigator and the
        // card must both land on the first point.
        QCOMPARE(shownName(), q("Альфа"));
        QCOMPARE(nav()->CurrentCode(), code[q("Альфа")]);
    }

    // Neighbours on one sketch both show it; a sketch replaced on disk under its name is read anew.
    void aSketchReplacedOnDisk() {
        // The trailing slash is needed because file names are appended to the folder as they are.
        const QString folder = f->folder() + q("/Кроки/");
        QDir().mkpath(folder);
        test::setSettings(db(), folder);
        // The file is 60 by 40 now and 30 by 20 later, so the size tells which content was read. A
        // picture kept under its file name would still report the old size.
        test::writeBitmap(folder + q("a.bmp"), 60, 40);
        for (const char *point : {"Альфа", "Бета"})
            db().exec(QStringLiteral("UPDATE \"Точки геодезические\" SET \"Кроки\" = ? WHERE \"Код\" = ?"),
                      {q("a.bmp"), code[q(point)]});
        frmНортап *c = openBoth();
        QVERIFY(nav()->MoveToCode(code[q("Альфа")]));
        QCOMPARE(c->Image1->picture().size(), QSize(60, 40));
        QVERIFY(nav()->MoveToCode(code[q("Бета")]));
        QVERIFY(!c->NoPicture);
        QCOMPARE(c->Image1->picture().size(), QSize(60, 40));
        test::writeBitmap(folder + q("a.bmp"), 30, 20);
        QVERIFY(nav()->MoveToCode(code[q("Альфа")]));
        QCOMPARE(c->Image1->picture().size(), QSize(30, 20));
    }

    void pictures() {
        // The settings and the point's file names are written before the windows open. Three cases
        // follow: a bitmap that exists, a name without a file, and a drawing that exists but
        // cannot be shown as a picture.
        const QString folder = f->folder() + q("/Кроки/");
        QDir().mkpath(folder);
        test::setSettings(db(), folder);
        test::writeBitmap(folder + q("a.bmp"), 60, 40);
        // Opening for writing creates an empty file; the temporary QFile closes it at the end of
        // the statement. The drawing needs to exist, not to have any content.
        QFile(folder + q("plan.dwf")).open(QIODevice::WriteOnly);
        QFile(folder + q("A.Bmp")).open(QIODevice::WriteOnly);
        db().exec(QStringLiteral("UPDATE \"Точки геодезические\" SET \"Кроки\" = ? WHERE \"Код\" = ?"),
                  {q("a.bmp"), code[q("Альфа")]});
        db().exec(QStringLiteral("UPDATE \"Точки геодезические\" SET \"Кроки\" = ? WHERE \"Код\" = ?"),
                  {q("нет.bmp"), code[q("Бета")]});
        db().exec(QStringLiteral("UPDATE \"Точки геодезические\" SET \"Кроки\" = ? WHERE \"Код\" = ?"),
                  {q("plan.dwf"), code[q("Дельта")]});
        frmНортап *c = openBoth();
        QCOMPARE(PictureFolder, folder);
        QVERIFY(!c->NoPicture);
        QCOMPARE(c->Image1->picture().size(), QSize(60, 40));
        QVERIFY(c->Command4->isEnabled());

        QVERIFY(nav()->MoveToCode(code[q("Бета")]));
        QVERIFY(c->NoPicture);
        // The picture of Альфа must be gone, or Бета would appear with a sketch that is not its
        // own.
        QVERIFY(c->Image1->picture().isNull());
        QVERIFY(!c->Command4->isEnabled());
        QCOMPARE(main->messageText()->text(),
                 q("Файл для рисунка ") + folder +
                     q("нет.bmp не найден. Посмотрите настройки или измените название файла."));

        QVERIFY(nav()->MoveToCode(code[q("Дельта")]));
        QVERIFY(c->NoPicture);
        // The drawing's file is there, so nothing is reported, and the message about the missing
        // file of Бета must have been cleared.
        QVERIFY(main->messageText()->text().isEmpty());

        // The picture menu offers viewing and editing only with a picture shown.
        QTest::mouseClick(c->Image1, Qt::RightButton, {}, QPoint(10, 10));
        // The right click prepares the menu items for the current picture, so they are checked
        // while the menu is open. Replacing stays possible without a picture, since that is how a
        // point gets one. The menu is hidden afterwards so that it does not catch the next clicks.
        QVERIFY(!main->item(q("mnuФРисунок11"))->isEnabled());
        QVERIFY(!main->item(q("mnuФРисунокРед"))->isEnabled());
        QVERIFY(main->item(q("mnuФРисунокЗам"))->isEnabled());
        QVERIFY(!main->item(q("mnuФРисунокСкан"))->isEnabled());
        main->mnuФРисунок()->hide();

        QVERIFY(nav()->MoveToCode(code[q("Альфа")]));
        // Switching the preview off drops the picture and the 1:1 button with it; switching it on
        // loads the same file again without moving to another point.
        c->Check1->click();
        QVERIFY(c->NoPicture && c->Image1->picture().isNull() && !c->Command4->isEnabled());
        c->Check1->click();
        QVERIFY(!c->NoPicture && !c->Image1->picture().isNull());
        QTest::mouseClick(c->Image1, Qt::RightButton, {}, QPoint(10, 10));
        QVERIFY(main->item(q("mnuФРисунок11"))->isEnabled());
        main->mnuФРисунок()->hide();

        // The 1:1 viewer on the card's point.
        c->Command4->click();
        auto *v = dynamic_cast<frmРисунок *>(WindowRegistry::instance().find(frmРисунок::windowName()));
        QVERIFY(v);
        QCOMPARE(v->txtFields(1)->text(), q("Альфа"));
        QCOMPARE(v->txtFields(2)->text(), q("a.bmp"));
        QCOMPARE(v->Picture1->picture.size(), QSize(60, 40));
    }

    // The folder of the chosen file is dropped and its ending turned to lower case, while the rest
    // of the name stays: "/где/то/A.BMP" becomes "A.bmp". The same holds for a drawing. A
    // cancelled dialog is given as an empty name and must leave the old file name in place.
    void chooser_data() {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("status");
        QTest::newRow("upper-case ending") << "/где/то/A.BMP"
                                           << "A.bmp"
                                           << "";
        QTest::newRow("drawing") << "/где/то/plan.DWF"
                                 << "plan.dwf"
                                 << "";
        QTest::newRow("cancelled") << ""
                                   << "a.bmp"
                                   << "Ошибка N 32755 в процедуре 'cmdКроки_Click' 'frmНортап'.";
    }
    void chooser() {
        QFETCH(QString, chosen);
        QFETCH(QString, stored);
        QFETCH(QString, status);
        const QString folder = f->folder() + q("/");
        test::setSettings(db(), folder);
        test::writeBitmap(folder + q("a.bmp"), 20, 20);
        // On a file system that tells upper from lower case this is a second file beside a.bmp, so
        // the name expected in the first row exists in the picture folder.
        test::writeBitmap(folder + q("A.bmp"), 20, 20);
        db().exec(QStringLiteral("UPDATE \"Точки геодезические\" SET \"Кроки\" = 'a.bmp' WHERE \"Код\" = ?"),
                  {code[q("Альфа")]});
        frmНортап *c = openBoth();
        c->cmdUpdate()->click();
        f->dialogs.files = {chosen};
        c->cmdКроки->click();
        QCOMPARE(f->dialogs.shown.last().kind, DialogRecord::OpenFile);
        QCOMPARE(f->dialogs.shown.last().caption, q("Открыть для просмотра"));
        QCOMPARE(f->dialogs.shown.last().text, q("Файлы (*.bmp)|*.bmp|Все файлы(*.*)|*.*"));
        QCOMPARE(c->text(14), stored);
        QCOMPARE(main->messageText()->text(), status);
        QCOMPARE(QDir::currentPath(), QDir(f->folder()).absolutePath());
        // Saving after the dialog proves that the name in the box is the one stored, and that a
        // cancelled choice does not end the edit or clear the column.
        c->cmdUpdate()->click();
        QCOMPARE(test::pointValue(db(), code[q("Альфа")], q("Кроки")).toString(), stored);
    }

    void replacePicture_data() {
        QTest::addColumn<bool>("editing");
        QTest::newRow("from browse mode") << false;
        QTest::newRow("in edit mode") << true;
    }
    // From browsing, the menu command has to start the edit itself. While editing, it must not
    // restart it, because that would throw away the name already typed.
    void replacePicture() {
        QFETCH(bool, editing);
        const QString folder = f->folder() + q("/");
        test::setSettings(db(), folder);
        test::writeBitmap(folder + q("new.bmp"), 20, 20);
        frmНортап *c = openBoth();
        if (editing) {
            c->cmdUpdate()->click();
            c->setText(0, q("Альфа-2"));
        }
        f->dialogs.files = {folder + q("new.bmp")};
        main->item(q("mnuФРисунокЗам"))->trigger();
        // The card is (still) editing, the chosen name waiting in its box for "Записать".
        QVERIFY(c->isEditing());
        QCOMPARE(c->text(14), q("new.bmp"));
        QCOMPARE(c->text(0), editing ? q("Альфа-2") : q("Альфа"));
        c->cmdUpdate()->click();
        QVERIFY(!c->isEditing());
        QCOMPARE(test::pointValue(db(), code[q("Альфа")], q("Кроки")).toString(), q("new.bmp"));
        QCOMPARE(test::pointValue(db(), code[q("Альфа")], q("Имя")).toString(),
                 editing ? q("Альфа-2") : q("Альфа"));
    }

    // The chooser turns the ending to lower case, but a name typed by hand is stored as it stands.
    // With the ending "Bmp" the file is there and the name is kept, yet no picture is shown.
    void bmpTypedByHandIsNotShown() {
        const QString folder = f->folder() + q("/");
        test::setSettings(db(), folder);
        test::writeBitmap(folder + q("b.Bmp"), 20, 20);
        frmНортап *c = openBoth();
        c->cmdUpdate()->click();
        c->setText(14, q("b.Bmp"));
        c->cmdUpdate()->click();
        QCOMPARE(test::pointValue(db(), code[q("Альфа")], q("Кроки")).toString(), q("b.Bmp"));
        QVERIFY(c->NoPicture);
        QVERIFY(c->Image1->picture().isNull());
    }

    void noteEditor() {
        frmНортап *c = openBoth();
        c->CmdПримечание->click();
        auto *e = dynamic_cast<forms::FrmПримечание2 *>(WindowRegistry::instance().activeWindow());
        QVERIFY(e);
        // The editor takes its mode from the card: opened while browsing it is for reading, opened
        // during an edit it can be written in. It is closed and opened again because the mode
        // belongs to the opening.
        QVERIFY(!e->writable());
        e->close();
        c->cmdUpdate()->click();
        c->CmdПримечание->click();
        e = dynamic_cast<forms::FrmПримечание2 *>(WindowRegistry::instance().activeWindow());
        QVERIFY(e && e->writable());
        e->txtprim->setPlainText(q("под камнем"));
        e->cmdЗаписать_Click();
        // The note goes into the card's own box first. It is then saved with the other entries by
        // the card's button.
        QCOMPARE(c->text(13), q("под камнем"));
        c->cmdUpdate()->click();
        QCOMPARE(test::pointValue(db(), code[q("Альфа")], q("Примечание")).toString(), q("под камнем"));
    }

    void navigatorHeldWhileEditing() {
        frmНортап *c = openBoth();
        c->cmdUpdate()->click();
        c->setText(0, q("Альфа-правка"));
        // The pointers are collected once and used again after the save, so the same controls are
        // seen to be locked and then released.
        QList<QWidget *> views{nav()->Data1Bar()->button(data::DataControl::Action::MoveNext), nav()->DBGrid2,
                               nav()->Check1, nav()->cmdВыбранное, nav()->cmdСортировка};
        for (QWidget *w : views)
            QVERIFY2(!w->isEnabled(), qPrintable(w->objectName()));
        // click() on a disabled button does nothing. That the box is still checked shows both that
        // it was checked at the start and that the lock holds.
        nav()->Check1->click();
        nav()->cmdВыбранное->click();
        nav()->cmdСортировка->click();
        QVERIFY(nav()->Check1->isChecked());
        // Nor does a move made from elsewhere carry the card away from the entries.
        QVERIFY(nav()->MoveToCode(code[q("Бета")]));
        QVERIFY(c->isEditing());
        QCOMPARE(c->text(0), q("Альфа-правка"));
        c->cmdUpdate()->click();
        // The navigator stands on Бета by now, but the save must go to Альфа, the point the edit
        // was begun on.
        QCOMPARE(test::pointValue(db(), code[q("Альфа")], q("Имя")).toString(), q("Альфа-правка"));
        for (QWidget *w : views)
            QVERIFY2(w->isEnabled(), qPrintable(w->objectName()));
    }

    // One copy writing a point through the navigator, the list and the card never refuses itself
    // as if another copy had changed it.
    void oneCopyWritesThroughEveryWindow() {
        frmНортап *c = openBoth();
        const qint64 a = code[q("Альфа")];
        // The first write goes through the navigator's set and changes the row beneath the card's
        // own set. The card must take this as its own copy's change and save without a message.
        nav()->DBGrid2_DblClick(); // marked through the navigator's set
        QVERIFY(test::pointValue(db(), a, q("Выбрано")).toBool());
        c->cmdUpdate()->click();
        c->setText(1, q("7001"));
        c->cmdUpdate()->click();
        QVERIFY2(f->dialogs.texts().isEmpty(), qPrintable(f->dialogs.texts().join('|')));
        QVERIFY(!c->isEditing());
        // renamed in the list, on the navigator's set, then edited on the card twice
        c->cmdGrid()->click();
        auto *list = dynamic_cast<forms::frmDataGrid *>(WindowRegistry::instance().activeWindow());
        QVERIFY(list);
        int nameColumn = -1;
        // The column is found by its heading, so the test does not depend on the order of columns
        // in the list.
        for (int i = 0; i < list->model()->columnCount(); ++i)
            if (list->model()->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString() == q("Имя"))
                nameColumn = i;
        QVERIFY(nameColumn >= 0);
        // The list shares the navigator's set, so the position there is also the row in the list's
        // model.
        const int row = nav()->recordset()->absolutePosition();
        QVERIFY(
            list->model()->setData(list->model()->index(row, nameColumn), q("Альфа-список"), Qt::EditRole));
        list->cmdSet_Click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        activate(c);
        QCOMPARE(test::pointValue(db(), a, q("Имя")).toString(), q("Альфа-список"));
        QCOMPARE(shownName(), q("Альфа-список"));
        QCOMPARE(c->windowTitle(), q("Карточка нортапа 'Альфа-список'"));
        // Two saves in a row on purpose: the second one meets a row that the card itself has just
        // changed and must not take that for a stranger's work.
        for (const char *z : {"151", "152"}) {
            c->cmdUpdate()->click();
            c->setText(3, q(z));
            c->cmdUpdate()->click();
            QVERIFY2(f->dialogs.texts().isEmpty(), qPrintable(f->dialogs.texts().join('|')));
            QCOMPARE(test::pointValue(db(), a, q("Z")).toString(), q(z));
        }
        QCOMPARE(test::pointValue(db(), a, q("Имя")).toString(), q("Альфа-список"));
        // The earlier writes are read once more at the end. A save that wrote back old values of
        // the whole row would have undone the name, X or the mark.
        QCOMPARE(test::pointValue(db(), a, q("X")).toDouble(), 7001.0);
        QVERIFY(test::pointValue(db(), a, q("Выбрано")).toBool());
    }

    void closedInEditModeAsks() {
        // Only the secrecy class changed: asked like any other entry, and stored.
        frmНортап *c = openBoth();
        c->cmdUpdate()->click();
        c->Combo1->setFocus();
        // One step down from Откр gives ДСП. The key changes the combo as a user would, without
        // touching any text box, so the card has to notice this change by itself.
        QTest::keyClick(c->Combo1, Qt::Key_Down);
        QCOMPARE(c->Combo1->currentText(), q("ДСП"));
        f->dialogs.answers = {true};
        // The frame in the main window is closed, not the card inside it, which is the way the
        // user closes it. close() returns true only if the card agreed.
        QVERIFY(WindowRegistry::frameOf(c)->close());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(f->dialogs.texts(), QStringList{q("Записать изменения ?")});
        QCOMPARE(test::pointValue(db(), code[q("Альфа")], q("Секрет")).toString(), q("ДСП"));
    }

    // Answering yes on closing must do the same work as the save button: fill the empty reference,
    // turn the empty number into 0 and set the change date.
    void closedInEditModeStoresAsASave() {
        frmНортап *c = openBoth();
        c->cmdUpdate()->click();
        c->lookupCombo(q("DBCМарка"))->setEditText(QString());
        c->setText(0, q("Закрыта"));
        c->setText(2, QString());
        // Closed while the navigator is the active window: the card's empty numbers still become 0.
        activate(nav());
        // A shared value that belongs to whichever window uses it. It is given a recognisable
        // content here, and the closing card has to leave it as it found it, as checked below.
        forms::NumericFields = QStringLiteral("7");
        f->dialogs.answers = {true};
        QVERIFY(WindowRegistry::frameOf(c)->close());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(f->dialogs.texts(), QStringList{q("Записать изменения ?")});
        QCOMPARE(forms::NumericFields, QStringLiteral("7"));
        const qint64 a = code[q("Альфа")];
        QCOMPARE(test::pointValue(db(), a, q("Имя")).toString(), q("Закрыта"));
        QCOMPARE(test::pointValue(db(), a, q("Y")).toDouble(), 0.0);
        // Needed beside the comparison with 0.0, because converting a NULL gives 0.0 as well.
        QVERIFY(!test::pointValue(db(), a, q("Y")).isNull());
        const QVariant mark = test::pointValue(db(), a, q("Марка"));
        QCOMPARE(
            db().scalar(QStringLiteral("SELECT \"Имя\" FROM \"Марки\" WHERE \"Код\" = ?"), {mark}).toString(),
            data::schema::Placeholder);
        QCOMPARE(test::pointValue(db(), a, q("Изменен")).toString().left(10),
                 QDate::currentDate().toString(Qt::ISODate));
    }

    // An empty caption in a row is not checked unless the control is a button or a label, and an
    // empty accessible name ends the test early. An empty tip is checked and means that the
    // control must have none.
    void controls_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("tip");
        QTest::addColumn<QString>("accessible");
        auto row = [](const char *n, const char *c, const char *t, const char *a) {
            QTest::newRow(n) << q(n) << q(c) << q(t) << q(a);
        };
        row("cmdКроки", "Кроки", "Изменение файла рисунка", "Кроки");
        row("Check1", "Просмотр", "Вкл./Выкл. возможности просмотра рисунков кроков", "Просмотр");
        row("Command4", "1:1", "Просмотр рисунка кроков (абриса) нортапа в масштабе 1:1", "1:1");
        row("CmdПримечание", "Примечание", "Просмотр или редактирование примечаний", "Примечание");
        row("CmdТип", "Тип", "Просмотр/редактирование типов нортапов", "Тип");
        row("CmdПоселение", "Поселение", "Просмотр/редактирование поселения, к которому приписан нортап ",
            "Поселение");
        row("cmdМарка", "Марка", "Просмотр/редактирование типа центра (марки) нортапа", "Марка");
        row("cmdОтчет", "Отчет",
            "Просмотр/редактирование выходных данных отчета об установке/восстановлении нортапа", "Отчет");
        row("cmdОрганизация", "Организация",
            "Просмотр/редактирование данных об геофирме, установившей нортап", "Организация");
        row("cmdНоменклатура", "Номенклатура",
            "Просмотр/редактирование системы координат, в которой исчислены координаты и высота нортапа",
            "Номенклатура");
        row("CmdКвартал", "Квартал", "Кадастровый квартал, к которому приписан нортап", "Квартал");
        // The caption is compared as it is on opening, without the ampersand that editModeLooks
        // finds after an edit has ended.
        row("cmdUpdate", "Изменить", "Вкл./Выкл. режима редактирования данных", "Изменить");
        row("cmdAdd", "Новый", "Создать новую запись", "Новый");
        row("cmdDelete", "Удалить", "Удалить текущую запись", "Удалить");
        row("cmdRefresh", "Обновить", "Перечитать данные заново непосредственно из базы", "Обновить");
        row("cmdGrid", "Список", "Просмотр данных в форме таблицы", "Список");
        row("lblLabels(1)", "Наименование:", "", "");
        row("lblLabels(6)", "X:", "", "");
        row("lblLabels(7)", "Y:", "", "");
        row("lblLabels(8)", "H:", "", "");
        row("lblLabels(9)", "Установлен:", "", "");
        row("lblLabels(10)", "Уничтожен:", "", "");
        row("Label2", "Доступ", "", "");
        row("txtFields(0)", "", "", "Наименование:");
        row("txtFields(1)", "", "", "X:");
        row("txtFields(3)", "", "", "H:");
        row("MaskEdBox1(1)", "", "", "Уничтожен:");
        row("txtFields(6)", "", "", "Тип");
        row("DBCТипыЗнаков", "", "", "Тип");
        row("txtFields(7)", "", "", "Поселение");
        row("DBCПоселение", "", "", "Поселение");
        row("DBCМарка", "", "", "Марка");
        row("DBCОтчет", "", "", "Отчет");
        row("DBCОрганизация", "", "", "Организация");
        row("txtFields(11)", "", "", "Номенклатура");
        row("DBCНоменклатура", "", "", "Номенклатура");
        row("txtFields(12)", "", "", "Квартал");
        row("txtFields(13)", "", "", "Примечание");
        row("txtFields(14)", "", "", "Кроки");
        row("Combo1", "", "", "Доступ");
        row("Image1", "", "", "Рисунок кроков");
        row("StatusBar1", "", "Статус и системное имя специалиста, редактировавшего текущую запись", "");
    }
    void controls() {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        QFETCH(QString, tip);
        QFETCH(QString, accessible);
        frmНортап *c = openBoth();
        // Searched by object name through the whole card. Exactly one match is required, so a
        // doubled name fails as well as a missing one.
        QList<QWidget *> found = c->findChildren<QWidget *>(name);
        QCOMPARE(found.size(), 1);
        QWidget *w = found.first();
        if (auto *b = qobject_cast<QAbstractButton *>(w)) QCOMPARE(b->text(), caption);
        if (auto *l = qobject_cast<QLabel *>(w)) {
            QCOMPARE(l->text(), caption);
            if (name.startsWith(q("lbl")) || name == q("Label2"))
                QVERIFY(l->buddy()); // its box is named after it
        }
        QCOMPARE(w->toolTip(), tip);
        if (accessible.isEmpty()) return;
        // On this platform a combo's accessible name is its text; the name given stands beside it.
        if (qobject_cast<QComboBox *>(w)) {
            // For a combo the property set on the widget is compared, and the query through the
            // accessibility interface below is skipped.
            QCOMPARE(w->accessibleName(), accessible);
            return;
        }
        QAccessibleInterface *ai = QAccessible::queryAccessibleInterface(w);
        QVERIFY(ai);
        QCOMPARE(ai->text(QAccessible::Name), accessible);
    }

    void emptyRegister() {
        // With no points there is no current record to show. The card still has to open, count 0
        // of 0 and offer the two commands that make sense: a new point and a refresh.
        db().exec(QStringLiteral("DELETE FROM \"Точки геодезические\""));
        frmНортап *c = openBoth();
        QVERIFY(c->CardReady);
        QCOMPARE(c->Data1()->caption(), q("Запись: 0 из 0"));
        QCOMPARE(c->windowTitle(), q("Карточка нортапа ''"));
        QVERIFY(c->cmdAdd()->isEnabled() && c->cmdRefresh()->isEnabled());
        f->dialogs.answers = {true};
        c->cmdAdd()->click();
        QVERIFY(c->isEditing());
        c->setText(0, q("Первая"));
        c->cmdUpdate()->click();
        QVERIFY(!c->isEditing());
        QCOMPARE(c->recordset()->totalCount(), 1);
        // The navigator started empty too and must pick up the first point on its own, without a
        // refresh.
        QCOMPARE(nav()->recordset()->totalCount(), 1);
        QCOMPARE(nav()->recordset()->value(q("Имя")).toString(), q("Первая"));
        QCOMPARE(shownName(), q("Первая"));
        QCOMPARE(c->windowTitle(), q("Карточка нортапа 'Первая'"));
    }

    // Each row pairs a button with the window it opens and the caption that window gets. The
    // caption carries the name of the current point, so it also shows that the button passed the
    // point on.
    void directoryButtons_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("caption");
        QTest::newRow("sign type") << "CmdТип"
                                   << "frmТипыЗнаков"
                                   << "Тип точки 'Альфа'";
        QTest::newRow("settlement") << "CmdПоселение"
                                    << "frmПоселение"
                                    << "Поселение приписки точки 'Альфа'";
        QTest::newRow("mark") << "cmdМарка"
                              << "frmМарки"
                              << "Тип марки точки 'Альфа'";
        QTest::newRow("report") << "cmdОтчет"
                                << "frmОтчет"
                                << "Отчет с точкой 'Альфа'";
        QTest::newRow("firm") << "cmdОрганизация"
                              << "frmОрганизации"
                              << "Фирма, установившая точку 'Альфа'";
        QTest::newRow("coordinate system") << "cmdНоменклатура"
                                           << "frmНоменклатура"
                                           << "Номенклатура системы координат точки 'Альфа'";
    }
    void directoryButtons() {
        QFETCH(QString, button);
        QFETCH(QString, window);
        QFETCH(QString, caption);
        frmНортап *c = openBoth();
        // Switched on for all the rows, because opening the firms window has to switch it off, as
        // the last check shows.
        OwnerMode = true;
        c->findChild<QPushButton *>(button)->click();
        QWidget *w = WindowRegistry::instance().find(window);
        QVERIFY(w);
        QCOMPARE(w->windowTitle(), caption);
        QCOMPARE(WindowRegistry::instance().activeWindow(), w);
        auto *directory = dynamic_cast<forms::RecordWindowBase *>(w);
        QVERIFY(directory);
        // The directory window must know the card as the window it was opened from.
        QCOMPARE(directory->parentWindow(), static_cast<QWidget *>(c));
        if (window == q("frmОрганизации")) QVERIFY(!OwnerMode);
    }
};

// Supplies main() with a QApplication and runs the slots. The class is declared in a source file,
// not a header, so the generated moc code has to be included after it for Q_OBJECT to link.
QTEST_MAIN(TestUiCard)
#include "test_ui_card.moc"
