// The point card's return from its list on real windows: the list closed by Esc or by its close
// box puts the card back on its point at once, and the navigator shows its whole list again; a
// point chosen in the navigator afterwards is kept.

#include "forms/DataGrid.h"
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

#include <QLabel>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QtTest>

using namespace nortap;
using namespace nortap::points;

namespace {
QString q(const char *s) {
    return QString::fromUtf8(s);
}

// A record window whose list returns to the row it was opened on, as the coordinate systems do.
class frmTestKept : public forms::RecordWindowBase {
  public:
    explicit frmTestKept(QWidget *p) : RecordWindowBase(p) {
        forms::RecordWindowDecl s;
        s.caption = q("Системы координат");
        s.source = data::RecordSource::table(q("Номенклатура"));
        s.fields = {{0, q("Имя:"), q("Имя"), 50}};
        s.listReturn = forms::ListReturn::ToKept;
        build(s);
    }
};
} // namespace

class TestUiListReturn : public QObject {
    Q_OBJECT

    std::unique_ptr<test::MainFixture> f;
    QMap<QString, qint64> code;

    data::Database &db() { return f->db(); }
    frmНавигатор *nav() { return frmНавигатор::find(); }
    frmНортап *card() { return frmНортап::find(); }
    QWidget *active() { return WindowRegistry::instance().activeWindow(); }
    QString navName() {
        auto rs = nav()->recordset();
        return rs && rs->hasCurrent() ? rs->value(q("Имя")).toString() : QString();
    }
    frmНортап *openBoth() {
        WindowRegistry::instance().open(frmНавигатор::windowName());
        return dynamic_cast<frmНортап *>(WindowRegistry::instance().open(frmНортап::windowName()));
    }
    // "Список" on the card; the list it opens.
    forms::frmDataGrid *openList(frmНортап *c) {
        WindowRegistry::instance().open(c->objectName());
        c->cmdGrid()->click();
        return dynamic_cast<forms::frmDataGrid *>(active());
    }
    static void closeList(forms::frmDataGrid *list, const QString &how) {
        if (how == QLatin1String("Esc"))
            QTest::keyClick(list->grdDataGrid, Qt::Key_Escape);
        else if (how == QLatin1String("accept"))
            list->cmdSet->click();
        else
            WindowRegistry::frameOf(list)->close(); // its close box
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

  private slots:
    void initTestCase() {
        WindowRegistry::instance().registerWindow(q("frmTestKept"),
                                                  [](QWidget *p) { return new frmTestKept(p); });
    }
    void init() {
        if (QTest::currentTestFunction() == QLatin1String("keptRowOnTheBase") ||
            QTest::currentTestFunction() == QLatin1String("listsCloseWithTheirWindow"))
            return;
        f = std::make_unique<test::MainFixture>(data::Engine::SQLite, test::MainFixture::WindowLater);
        // Entry order; a "ДСП" user lists А, В and Д.
        for (const auto &[name, secrecy] : QList<QPair<const char *, const char *>>{
                 {"А", "Откр"}, {"Б", "С"}, {"В", "ДСП"}, {"Г", "СС"}, {"Д", "Откр"}})
            code[q(name)] = test::addPoint(db(), q(name), {{q("Секрет"), q(secrecy)}});
        db().exec(q("UPDATE \"Пользователи\" SET \"Секретность\" = ? WHERE \"Код\" = ?"),
                  {q("ДСП"), f->admin});
        QVERIFY(f->openMainWindow());
    }
    void cleanup() { f.reset(); }

    void returnsAtOnce_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("back"); // the point of card and navigator after the close
        QTest::newRow("Esc") << "Esc"
                             << "В";
        QTest::newRow("close box") << "close box"
                                   << "В";
        QTest::newRow("accepted") << "accept"
                                  << "Д";
    }
    void returnsAtOnce() {
        QFETCH(QString, how);
        QFETCH(QString, back);
        frmНортап *c = openBoth();
        QVERIFY(nav()->MoveToCode(code[q("В")]));
        forms::frmDataGrid *list = openList(c);
        QVERIFY(list);
        QCOMPARE(nav()->Всего->text(), q("3")); // only what the clearance lists
        list->Data1()->recordset()->moveLast();
        QCOMPARE(c->text(0), q("Д"));
        closeList(list, how);
        // Nothing clicked since: the card is the active window and has run its return.
        QCOMPARE(active(), c);
        QCOMPARE(forms::ListWindowMark, q("frmНортап"));
        QCOMPARE(nav()->Всего->text(), q("5"));
        QCOMPARE(nav()->recordset()->totalCount(), 5);
        QCOMPARE(navName(), back);
        QCOMPARE(c->text(0), back);
    }

    // The user moves on in the navigator after closing the list: later activations of the card
    // keep that point, and "Изменить" edits it.
    void navigatorMoveKept_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("Esc") << "Esc";
        QTest::newRow("close box") << "close box";
        QTest::newRow("accepted") << "accept";
    }
    void navigatorMoveKept() {
        QFETCH(QString, how);
        frmНортап *c = openBoth();
        QVERIFY(nav()->MoveToCode(code[q("А")]));
        closeList(openList(c), how);
        WindowRegistry::instance().open(nav()->objectName());
        QVERIFY(nav()->MoveToCode(code[q("Д")]));
        QCOMPARE(c->text(0), q("Д"));
        WindowRegistry::instance().open(c->objectName());
        QCOMPARE(navName(), q("Д"));
        QCOMPARE(c->text(0), q("Д"));
        c->cmdUpdate()->click();
        QVERIFY(c->isEditing());
        QCOMPARE(c->text(0), q("Д"));
    }

    // The card closed while its list is open: the list closes with it, the navigator is back on
    // its whole list at the card's point, and a card opened later neither throws the navigator
    // back nor keeps it restricted.
    void cardClosedMeanwhile() {
        frmНортап *c = openBoth();
        QVERIFY(nav()->MoveToCode(code[q("В")]));
        QPointer<forms::frmDataGrid> list = openList(c);
        QVERIFY(list);
        list->Data1()->recordset()->moveLast();
        QCOMPARE(navName(), q("Д"));
        QVERIFY(WindowRegistry::frameOf(c)->close());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!card());
        QVERIFY(!list);
        QCOMPARE(active(), nav());
        QCOMPARE(nav()->recordset()->totalCount(), 5);
        QCOMPARE(nav()->Всего->text(), q("5"));
        QCOMPARE(navName(), q("В"));
        QVERIFY(nav()->MoveToCode(code[q("Б")]));
        c = dynamic_cast<frmНортап *>(WindowRegistry::instance().open(frmНортап::windowName()));
        QVERIFY(c);
        QCOMPARE(navName(), q("Б"));
        QCOMPARE(c->text(0), q("Б"));
        QCOMPARE(nav()->Всего->text(), q("5"));
    }

    // A record window's own return from its list: never while the list is open, at once when it
    // closes.
    void keptRowOnTheBase() {
        test::UiFixture f;
        for (const char *name : {"СК-42", "СК-63", "МСК-50"})
            f.insert(q("Номенклатура"), {{q("Имя"), q(name)}});
        auto *w = f.open<frmTestKept>(q("frmTestKept"));
        QVERIFY(w);
        f.activate(w);
        w->cmdGrid()->click();
        auto *list = dynamic_cast<forms::frmDataGrid *>(f.area.activeSubWindow()->widget());
        QVERIFY(list);
        list->Data1()->recordset()->moveLast();
        QCOMPARE(w->text(0), q("МСК-50"));
        f.activate(w); // back to the window, the list still open: it stays on the list's row
        QCOMPARE(w->text(0), q("МСК-50"));
        QCOMPARE(w->recordset(), list->Data1()->recordset());
        f.activate(list);
        QTest::keyClick(list->grdDataGrid, Qt::Key_Escape);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(f.area.activeSubWindow()->widget(), w);
        QCOMPARE(w->text(0), q("СК-42"));
        QCOMPARE(forms::ListWindowMark, q("frmTestKept"));
    }

    // A record window closed with its lists open takes them along, whatever they were doing;
    // windows it did not open stay.
    void listsCloseWithTheirWindow() {
        test::UiFixture f;
        for (const char *name : {"СК-42", "СК-63"})
            f.insert(q("Номенклатура"), {{q("Имя"), q(name)}});
        auto *w = f.open<frmTestKept>(q("frmTestKept"));
        QVERIFY(w);
        f.activate(w);
        w->cmdGrid()->click();
        QPointer<forms::frmDataGrid> first =
            dynamic_cast<forms::frmDataGrid *>(f.area.activeSubWindow()->widget());
        QVERIFY(first);
        first->Data1()->recordset()->moveLast();
        f.activate(w);
        w->cmdGrid()->click();
        QPointer<forms::frmDataGrid> second =
            dynamic_cast<forms::frmDataGrid *>(f.area.activeSubWindow()->widget());
        QVERIFY(second && second != first);
        second->grdDataGrid_HeadClick(0); // sorted: a cursor of its own
        QPointer<forms::frmDataGrid> other = forms::frmDataGrid::open(nullptr, *w->Data1(), q("чужой"));
        QVERIFY(second->Data1()->recordset() != w->recordset());
        QVERIFY(f.closeWindow(w));
        QVERIFY(!first);
        QVERIFY(!second);
        QVERIFY(other);
        QVERIFY(f.closeWindow(other));
    }
};

QTEST_MAIN(TestUiListReturn)
#include "test_ui_listreturn.moc"
