// The inspections on real windows: the card's line of the last one, the window opened from the card
// and from "Функции", following the navigator, and a new inspection shown on the card at once.

#include "data/Inspections.h"
#include "data/Schema.h"
#include "forms/WindowRegistry.h"
#include "points/Inspections.h"
#include "points/Navigator.h"
#include "points/NearPoints.h"
#include "points/PointCard.h"
#include "shell/MainWindow.h"
#include "support/MainFixture.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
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
    qint64 alpha = 0, beta = 0, secret = 0;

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
        alpha = test::addPoint(db(), q("Альфа"),
                               {{q("X"), 6000000.0}, {q("Y"), 4000000.0}, {q("Секрет"), q("Откр")}});
        beta = test::addPoint(db(), q("Бета"),
                              {{q("X"), 6000000.0}, {q("Y"), 3999900.0}, {q("Секрет"), q("ДСП")}});
        secret = test::addPoint(db(), q("Гамма"),
                                {{q("X"), 6000050.0}, {q("Y"), 4000000.0}, {q("Секрет"), q("С")}});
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

    // From the card: the points near its point, nearest first; the secret one only for a clearance
    // that covers it, and a centre the user may not see gives no distances at all.
    void pointsNearFromTheCard() {
        auto clearance = [&](const char *c) {
            db().exec(q("UPDATE \"Пользователи\" SET \"Секретность\" = ? WHERE \"Код\" = ?"),
                      {q(c), f->admin});
        };
        clearance("ДСП");
        QVERIFY(nav()->MoveToCode(alpha));
        card()->findChild<QPushButton *>(q("cmdРядом"))->click();
        auto *w = dynamic_cast<frmПунктыРядом *>(WindowRegistry::instance().find(q("frmПунктыРядом")));
        QVERIFY(w);
        auto rows = [&] {
            QStringList got;
            for (int i = 0; i < w->grdПункты->rowCount(); ++i)
                got << w->grdПункты->item(i, 0)->text() + q(" ") + w->grdПункты->item(i, 1)->text() + q(" ") +
                           w->grdПункты->item(i, 2)->text();
            return got;
        };
        QCOMPARE(rows(), QStringList{q("Бета 100.00 270°00′00″")});
        clearance("СС");
        w->cmdНайти->click();
        QCOMPARE(rows(), (QStringList{q("Гамма 50.00 0°00′00″"), q("Бета 100.00 270°00′00″")}));
        w->Go(0);
        QCOMPARE(nav()->CurrentCode(), secret);
        clearance("ДСП");
        QVERIFY(!w->FromNavigator());
        QCOMPARE(w->grdПункты->rowCount(), 0);
        QCOMPARE(w->lblИтог->text(), q("Координаты текущей точки недоступны"));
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
