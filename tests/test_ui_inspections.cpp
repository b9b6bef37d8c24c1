// The inspections on real windows: the card's line of the last one, the window opened from the card
// and from "Функции", following the navigator, and a new inspection shown on the card at once.

#include "data/Inspections.h"
#include "data/Schema.h"
#include "forms/WindowRegistry.h"
#include "points/Inspections.h"
#include "points/Navigator.h"
#include "points/PointCard.h"
#include "shell/MainWindow.h"
#include "support/MainFixture.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

using namespace nortap;
using namespace nortap::points;

namespace {
QString q(const char *s) {
    return QString::fromUtf8(s);
}
} // namespace

class TestUiInspections : public QObject {
    Q_OBJECT

    std::unique_ptr<test::MainFixture> f;
    qint64 alpha = 0, beta = 0;

    data::Database &db() { return f->db(); }
    frmНавигатор *nav() { return frmНавигатор::find(); }
    frmНортап *card() { return frmНортап::find(); }
    frmОбследования *window() {
        return dynamic_cast<frmОбследования *>(WindowRegistry::instance().find(q("frmОбследования")));
    }
    void inspect(qint64 point, const QDate &d, const char *state) {
        const qint64 s =
            db().scalar(q("SELECT \"Код\" FROM \"Состояния\" WHERE \"Наименование\" = ?"), {q(state)})
                .toLongLong();
        db().insertRow(data::schema::Inspections, {{q("Точка"), point},
                                                   {q("Дата"), QDateTime(d, QTime(0, 0))},
                                                   {q("Состояние"), s},
                                                   {q("Обследователь"), q("Иванов")}});
    }

  private slots:
    void init() {
        f = std::make_unique<test::MainFixture>();
        alpha = test::addPoint(db(), q("Альфа"));
        beta = test::addPoint(db(), q("Бета"));
        inspect(beta, QDate(2020, 4, 5), "поврежден");
        inspect(beta, QDate(2024, 7, 8), "утрачен");
        WindowRegistry::instance().open(frmНавигатор::windowName());
        WindowRegistry::instance().open(frmНортап::windowName());
    }
    void cleanup() { f.reset(); }

    void cardLineFollowsThePoint() {
        frmНортап *c = card();
        QVERIFY(c && c->CardReady);
        QVERIFY(nav()->MoveToCode(alpha));
        QCOMPARE(c->lblОбследование->text(), q("Обследований нет"));
        QVERIFY(nav()->MoveToCode(beta));
        QCOMPARE(c->lblОбследование->text(), q("Обследован: 08.07.2024, утрачен"));
        // Another copy adds one: shown at the next reading of the point.
        inspect(beta, QDate(2026, 1, 2), "сохранился");
        QVERIFY(nav()->MoveToCode(alpha));
        QVERIFY(nav()->MoveToCode(beta));
        QCOMPARE(c->lblОбследование->text(), q("Обследован: 02.01.2026, сохранился"));
    }

    void windowFollowsTheNavigatorAndFeedsTheCard() {
        frmНортап *c = card();
        QVERIFY(nav()->MoveToCode(beta));
        QPushButton *b = c->findChild<QPushButton *>(q("cmdОбследования"));
        QVERIFY(b && b->isVisible());
        b->click();
        frmОбследования *w = window();
        QVERIFY(w);
        QCOMPARE(w->point(), beta);
        // Newest first.
        QCOMPARE(w->Data1->recordset()->totalCount(), 2);
        QCOMPARE(w->maskBox(q("MaskEdBox1"))->maskText(), q("08.07.2024"));
        QCOMPARE(w->text(3), q("Иванов"));

        QVERIFY(nav()->MoveToCode(alpha));
        QCOMPARE(w->point(), alpha);
        QCOMPARE(w->Data1->recordset()->totalCount(), 0);
        QVERIFY(w->cmdAdd->isEnabled());
        f->dialogs.answers = {true};
        w->cmdAdd->click();
        QCOMPARE(db().scalar(q("SELECT count(*) FROM \"Обследования\" WHERE \"Точка\" = ?"), {alpha}).toInt(),
                 1);
        QCOMPARE(c->lblОбследование->text(),
                 q("Обследован: ") + QDate::currentDate().toString(q("dd.MM.yyyy")));
    }

    void openedFromTheFunctionsMenu() {
        QVERIFY(nav()->MoveToCode(beta));
        auto *a = f->main->findChild<QAction *>(q("mnuФункцииОбследования"));
        QVERIFY(a);
        a->trigger();
        QVERIFY(window());
        QCOMPARE(window()->point(), beta);
    }
};

QTEST_MAIN(TestUiInspections)
#include "test_ui_inspections.moc"
