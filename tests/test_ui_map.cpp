// "Схема пунктов" from the main window: a click on a point moves the navigator and the card to it and
// the highlight follows the navigator; points the clearance does not cover are not drawn; a box drawn
// with the right button leaves the points inside it in the navigator; the keys move and pick.

#include "data/Schema.h"
#include "forms/WindowRegistry.h"
#include "forms/core/Dialogs.h"
#include "forms/core/Session.h"
#include "points/Navigator.h"
#include "points/NearPoints.h"
#include "points/PointCard.h"
#include "points/PointMap.h"
#include "shell/MainWindow.h"
#include "support/PointFixtures.h"
#include "support/TestDb.h"

#include <QAccessible>
#include <QAction>
#include <QLineEdit>
#include <QPrinter>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

using namespace nortap;
using points::frmНавигатор;
using points::frmСхема;
using points::MapView;

namespace {
QString q(const char *s) {
    return QString::fromUtf8(s);
}

QStringList listed(frmНавигатор *n) {
    QStringList names;
    auto rs = n->recordset();
    for (int i = 0; i < rs->totalCount(); ++i)
        names << rs->valueAt(i, rs->fieldIndex(q("Имя"))).toString();
    return names;
}
} // namespace

class TestUiMap : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TestDb> t;
    std::unique_ptr<frmMain> main;
    ScriptedDialogs dialogs;
    QMap<QString, qint64> code;

    data::Database &db() { return t->db(); }

    frmСхема *openMap() {
        QAction *a = main->item(q("mnuФункцииСхема"));
        if (!a) return nullptr;
        a->trigger();
        auto *m = dynamic_cast<frmСхема *>(WindowRegistry::instance().find(q("frmСхема")));
        if (!m) return nullptr;
        m->picСхема->fitAll();
        m->picСхема->readNow();
        return m;
    }
    QPoint at(frmСхема *m, const char *name) {
        const auto p = data::PointArea(data::schema::points(), q("СС"), &db()).locate(code[q(name)]);
        return p ? m->picСхема->toScreen(p->x, p->y).toPoint() : QPoint();
    }

  private slots:
    void init() {
        t = std::make_unique<test::TestDb>();
        // A clearance "ДСП": the class "С" is above it.
        const qint64 user = test::addUser(db(), q("оператор"), q("ДСП"));
        code[q("Север")] = test::addPoint(db(), q("Север"), {{q("X"), 6000900.0}, {q("Y"), 4300100.0}});
        code[q("Юг")] = test::addPoint(db(), q("Юг"), {{q("X"), 6000100.0}, {q("Y"), 4300150.0}});
        code[q("Восток")] = test::addPoint(db(), q("Восток"), {{q("X"), 6000500.0}, {q("Y"), 4300900.0}});
        code[q("Секретный")] = test::addPoint(
            db(), q("Секретный"), {{q("X"), 6000500.0}, {q("Y"), 4300500.0}, {q("Секрет"), q("С")}});
        session() = Session{};
        session().CurrentUserCode = QString::number(user);
        session().CurrentUserName = q("оператор");
        session().WorkPlace = 1;
        dialogs.clear();
        setDialogs(&dialogs);
        main = std::make_unique<frmMain>(db());
        main->resize(1400, 1000);
        main->show();
        QVERIFY(QTest::qWaitForWindowExposed(main.get()));
    }
    void cleanup() {
        main.reset();
        setDialogs(nullptr);
        t.reset();
    }

    void clickMovesNavigatorAndCard() {
        auto *card = dynamic_cast<points::frmНортап *>(WindowRegistry::instance().open(q("frmНортап")));
        QVERIFY(card);
        frmСхема *m = openMap();
        QVERIFY(m);
        QCOMPARE(m->windowTitle(), q("Схема пунктов"));
        // North is up, east to the right.
        QVERIFY(at(m, "Север").y() < at(m, "Юг").y());
        QVERIFY(at(m, "Восток").x() > at(m, "Север").x());
        QTest::mouseClick(m->picСхема, Qt::LeftButton, {}, at(m, "Восток"));
        auto *nav = frmНавигатор::find();
        QVERIFY(nav);
        QCOMPARE(nav->CurrentCode(), code[q("Восток")]);
        QCOMPARE(card->box(0)->text(), q("Восток"));
        QCOMPARE(m->picСхема->current(), code[q("Восток")]);
        // The highlight follows the navigator.
        QVERIFY(nav->MoveToCode(code[q("Юг")]));
        QCOMPARE(m->picСхема->current(), code[q("Юг")]);
    }

    void maskedPointIsAbsent() {
        frmСхема *m = openMap();
        QVERIFY(m);
        QCOMPARE(m->picСхема->reading().points.size(), size_t(3));
        QVERIFY(m->picСхема->reading().complete);
        QVERIFY(!m->picСхема->pointAt(at(m, "Секретный")));
        const qint64 before = frmНавигатор::find()->CurrentCode();
        QTest::mouseClick(m->picСхема, Qt::LeftButton, {}, at(m, "Секретный"));
        QCOMPARE(frmНавигатор::find()->CurrentCode(), before);
    }

    // A clearance lowered while the map is open hides its points at the next frame, and a box no
    // longer finds them.
    void loweredClearanceHides() {
        const auto setClearance = [this](const char *c) {
            db().exec(q("UPDATE \"Пользователи\" SET \"Секретность\" = ? WHERE \"Код\" = ?"),
                      {q(c), session().CurrentUserCode.toLongLong()});
        };
        setClearance("С");
        frmСхема *m = openMap();
        QVERIFY(m);
        QCOMPARE(m->picСхема->reading().points.size(), size_t(4));
        QVERIFY(m->picСхема->pointAt(at(m, "Секретный")));
        setClearance("ДСП");
        m->picСхема->panBy(QPointF(1, 0));
        m->picСхема->readNow();
        QCOMPARE(m->picСхема->reading().points.size(), size_t(3));
        QVERIFY(!m->picСхема->pointAt(at(m, "Секретный")));
        const QPoint s = at(m, "Секретный");
        QTest::mousePress(m->picСхема, Qt::RightButton, {}, s - QPoint(5, 5));
        QTest::mouseRelease(m->picСхема, Qt::RightButton, {}, s + QPoint(5, 5));
        QCOMPARE(listed(frmНавигатор::find()).size(), 4);
        // Said until the next reading, not replaced by the pointer's place.
        QCOMPARE(m->lblСостояние->text(), q("В рамке нет точек."));
        QTest::mouseMove(m->picСхема, s + QPoint(20, 20));
        QCOMPARE(m->lblСостояние->text(), q("В рамке нет точек."));
    }

    // The box takes the points of the view inside it, not only the ones drawn, and never a masked one.
    void rightBoxSelects() {
        frmСхема *m = openMap();
        QVERIFY(m);
        const QPoint north = at(m, "Север"), east = at(m, "Восток");
        QTest::mousePress(m->picСхема, Qt::RightButton, {}, north - QPoint(5, 5));
        QTest::mouseMove(m->picСхема, east + QPoint(5, 5));
        QTest::mouseRelease(m->picСхема, Qt::RightButton, {}, east + QPoint(5, 5));
        auto *nav = frmНавигатор::find();
        QCOMPARE(listed(nav), (QStringList{q("Север"), q("Восток")}));
        QCOMPARE(nav->Всего->text(), q("2"));
        m->picСхема->readNow();
        QCOMPARE(m->picСхема->reading().points.size(), size_t(2));
        // The navigator says it is restricted, and takes it back at once, on the same point.
        QVERIFY(nav->Restricted());
        QVERIFY(nav->lblРамка->isVisibleTo(nav));
        QVERIFY(nav->cmdСнятьРамку->isVisibleTo(nav));
        QVERIFY(nav->MoveToCode(code[q("Восток")]));
        nav->cmdСнятьРамку->click();
        QCOMPARE(listed(nav).size(), 4);
        QCOMPARE(nav->CurrentCode(), code[q("Восток")]);
        QVERIFY(!nav->Restricted());
        QVERIFY(!nav->lblРамка->isVisibleTo(nav));
        QVERIFY(!nav->cmdСнятьРамку->isVisibleTo(nav));
        // A view button brings the whole list back too, and the sign goes with the restriction.
        QTest::mousePress(m->picСхема, Qt::RightButton, {}, north - QPoint(5, 5));
        QTest::mouseRelease(m->picСхема, Qt::RightButton, {}, east + QPoint(5, 5));
        QVERIFY(nav->Restricted());
        nav->Check1->click();
        QCOMPARE(listed(nav).size(), 4);
        QVERIFY(!nav->Restricted());
        QVERIFY(!nav->cmdСнятьРамку->isVisibleTo(nav));
    }

    // Many points close together: each name is written where it covers no other name, no point
    // and not the scale bar, or it is left out.
    void labelsDoNotOverlap() {
        frmСхема *m = openMap();
        QVERIFY(m);
        // Apart, every name is written.
        QCOMPARE(m->picСхема->labels().size(), size_t(3));
        for (int i = 0; i < 60; ++i)
            test::addPoint(db(), q("Густой пункт ") + QString::number(i),
                           {{q("X"), 6000100.0 + (i % 8) * 6.0}, {q("Y"), 4300100.0 + (i / 8) * 9.0}});
        frmНавигатор::find()->Requery();
        m->picСхема->fitAll();
        m->picСхема->readNow();
        const auto &points = m->picСхема->reading().points;
        QCOMPARE(points.size(), size_t(63));
        const auto labels = m->picСхема->labels();
        QVERIFY(!labels.empty());
        QVERIFY(labels.size() < points.size());
        const QRectF bar = m->picСхема->scaleBarRect();
        QVERIFY(!bar.isEmpty());
        for (size_t i = 0; i < labels.size(); ++i) {
            QVERIFY(QRectF(m->picСхема->rect()).contains(labels[i].rect));
            QVERIFY(!labels[i].rect.intersects(bar));
            for (size_t j = i + 1; j < labels.size(); ++j)
                QVERIFY2(!labels[i].rect.intersects(labels[j].rect),
                         qPrintable(labels[i].text + labels[j].text));
            for (const auto &p : points)
                QVERIFY(!labels[i].rect.contains(m->picСхема->toScreen(p.x, p.y)));
        }
    }

    // A screen reader reads the status line's text, not a name in its place.
    void statusLineIsRead() {
        frmСхема *m = openMap();
        QVERIFY(m);
        QVERIFY(!m->lblСостояние->text().isEmpty());
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(m->lblСостояние);
        QVERIFY(a);
        QCOMPARE(a->text(QAccessible::Name), m->lblСостояние->text());
    }

    // While the card is being edited its navigator is locked: the map moves nothing either.
    void lockedNavigatorStays() {
        frmСхема *m = openMap();
        QVERIFY(m);
        auto *nav = frmНавигатор::find();
        const qint64 before = nav->CurrentCode();
        QVERIFY(before != code[q("Восток")]);
        nav->Data1()->setEnabled(false);
        QVERIFY(!m->cmdВыбратьВидимые->isEnabled());
        QTest::mouseClick(m->picСхема, Qt::LeftButton, {}, at(m, "Восток"));
        QTest::mousePress(m->picСхема, Qt::RightButton, {}, at(m, "Восток") - QPoint(5, 5));
        QTest::mouseRelease(m->picСхема, Qt::RightButton, {}, at(m, "Восток") + QPoint(5, 5));
        QCOMPARE(nav->CurrentCode(), before);
        QCOMPARE(listed(nav).size(), 4);
        nav->Data1()->setEnabled(true);
        QVERIFY(m->cmdВыбратьВидимые->isEnabled());
    }

    // Without a mouse: Home fits all, the arrows and +/- move and zoom, Enter picks at the crosshair.
    void keyboard() {
        frmСхема *m = openMap();
        QVERIFY(m);
        QCOMPARE(m->picСхема->accessibleName(), q("Схема пунктов"));
        m->picСхема->setFocus();
        const double scale = m->picСхема->scale();
        QTest::keyClick(m->picСхема, Qt::Key_Plus);
        QVERIFY(m->picСхема->scale() > scale);
        QTest::keyClick(m->picСхема, Qt::Key_Minus);
        QTest::keyClick(m->picСхема, Qt::Key_Minus);
        QVERIFY(m->picСхема->scale() < scale);
        QTest::keyClick(m->picСхема, Qt::Key_Home);
        QCOMPARE(m->picСхема->scale(), scale);
        // Move "Восток" under the crosshair: it lies right of the centre; Right moves a quarter width.
        const QPoint centre(m->picСхема->width() / 2, m->picСхема->height() / 2);
        const QPoint before = at(m, "Восток");
        QTest::keyClick(m->picСхема, Qt::Key_Right);
        QVERIFY(at(m, "Восток").x() < before.x());
        m->picСхема->panBy(centre - at(m, "Восток"));
        QTest::keyClick(m->picСхема, Qt::Key_Return);
        QCOMPARE(frmНавигатор::find()->CurrentCode(), code[q("Восток")]);
    }

    // "Найти пункт": the named point close up, with the navigator on it; one the map does not show
    // (above the clearance here) is said to be not shown.
    void findPoint() {
        frmСхема *m = openMap();
        QVERIFY(m);
        dialogs.inputs << std::optional<QString>(q("Восток"));
        m->cmdНайти->click();
        auto *nav = frmНавигатор::find();
        QCOMPARE(nav->CurrentCode(), code[q("Восток")]);
        QCOMPARE(m->picСхема->current(), code[q("Восток")]);
        QVERIFY(std::abs(m->picСхема->scale() - m->picСхема->width() / 100.0) < 1e-9);
        dialogs.clear();
        dialogs.inputs << std::optional<QString>(q("Секретный"));
        m->cmdНайти->click();
        QVERIFY(dialogs.lastText().startsWith(q("Пункт 'Секретный' на схеме не показан")));
        QCOMPARE(nav->CurrentCode(), code[q("Восток")]);
    }

    // B and L of the place under the pointer, in the current point's system where it has a definition.
    void latitudeUnderThePointer() {
        const qint64 zone4 = test::addRow(
            db(), q("Номенклатура"), {{q("Имя"), q("СК-42, зона 4")}, {q("Определение"), q("EPSG:28404")}});
        db().exec(QStringLiteral("UPDATE \"Точки геодезические\" SET \"Номенклатура\" = ? WHERE \"Код\" = ?"),
                  {zone4, code[q("Север")]});
        frmСхема *m = openMap();
        QVERIFY(m);
        auto *nav = frmНавигатор::find();
        QVERIFY(nav->MoveToCode(code[q("Север")]));
        QTest::mouseMove(m->picСхема, at(m, "Север"));
        QVERIFY2(m->lblСостояние->text().contains(q("B: 54°")), qPrintable(m->lblСостояние->text()));
        QVERIFY(m->lblСостояние->text().contains(q("L: ")));
        QVERIFY(nav->MoveToCode(code[q("Юг")])); // a system without a definition
        QTest::mouseMove(m->picСхема, at(m, "Юг") + QPoint(1, 1));
        QVERIFY(!m->lblСостояние->text().contains(q("B: ")));
    }

    void saveImage() {
        frmСхема *m = openMap();
        QVERIFY(m);
        QTemporaryDir dir;
        const QString png = dir.filePath(q("схема.png")), pdf = dir.filePath(q("схема.pdf"));
        QVERIFY(m->SaveImage(png, false));
        QVERIFY(m->SaveImage(pdf, true));
        QFile a(png), b(pdf);
        QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
        QVERIFY(a.read(8).startsWith("\x89PNG"));
        QVERIFY(b.read(5).startsWith("%PDF"));
        QCOMPARE(a.permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
                 QFileDevice::Permissions());
        // Chosen in the file dialog, the suffix added after the filter.
        dialogs.files << dir.filePath(q("выбрано"));
        dialogs.filters << 1;
        m->cmdСохранить->click();
        QVERIFY(QFile::exists(dir.filePath(q("выбрано.pdf"))));
    }

    // "Печать" through the print dialog: into the PDF file chosen there, made the user's alone
    // (also where a readable file stood); Ctrl+P the same; a cancelled dialog writes nothing.
    void print() {
        frmСхема *m = openMap();
        QVERIFY(m);
        QTemporaryDir dir;
        const QString pdf = dir.filePath(q("печать.pdf"));
        {
            QFile old(pdf);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("old");
            QVERIFY(old.setPermissions(old.permissions() | QFileDevice::ReadOther | QFileDevice::ReadGroup));
        }
        int asked = 0;
        dialogs.printer = [&](QPrinter *p) {
            ++asked;
            p->setOutputFormat(QPrinter::PdfFormat);
            p->setOutputFileName(pdf);
            return true;
        };
        m->cmdПечать->click();
        QCOMPARE(asked, 1);
        QCOMPARE(dialogs.shown.last().kind, DialogRecord::Print);
        QFile f(pdf);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.read(5).startsWith("%PDF"));
        QVERIFY(f.size() > 10000); // the view itself, not an empty page
        QCOMPARE(f.permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
                 QFileDevice::Permissions());
        f.close();

        QFile::remove(pdf);
        m->picСхема->setFocus();
        QTest::keyClick(m->picСхема, Qt::Key_P, Qt::ControlModifier);
        QCOMPARE(asked, 2);
        QVERIFY(QFile::exists(pdf));

        QFile::remove(pdf);
        dialogs.printer = nullptr; // the dialog cancelled
        const qsizetype shown = dialogs.shown.size();
        m->cmdПечать->click();
        QCOMPARE(dialogs.shown.size(), shown + 1); // the dialog and no message after it
        QVERIFY(!QFile::exists(pdf));
    }

    // The grid's lines some 100 pixels apart at a round step, whatever the scale.
    void grid() {
        frmСхема *m = openMap();
        QVERIFY(m);
        for (double factor : {1.0, 7.0, 0.03, 250.0}) {
            m->picСхема->zoomBy(factor);
            const double step = m->picСхема->gridStep(), pixels = step * m->picСхема->scale();
            QVERIFY2(pixels >= 80 && pixels <= 800, qPrintable(QString::number(pixels)));
            const double mantissa = step / std::pow(10.0, std::floor(std::log10(step) + 1e-9));
            QVERIFY2(std::abs(mantissa - 1) < 1e-6 || std::abs(mantissa - 2) < 1e-6 ||
                         std::abs(mantissa - 5) < 1e-6,
                     qPrintable(QString::number(step)));
        }
    }

    // Distance and direction angle between two points (Shift and a click at each, the clicks taken
    // to the points near them): Север (6000900, 4300100) to Восток (6000500, 4300900).
    void measure() {
        frmСхема *m = openMap();
        QVERIFY(m);
        QTest::mouseClick(m->picСхема, Qt::LeftButton, Qt::ShiftModifier, at(m, "Север") + QPoint(2, 1));
        QVERIFY(m->picСхема->measure() && !m->picСхема->measure()->complete);
        QTest::mouseClick(m->picСхема, Qt::LeftButton, Qt::ShiftModifier, at(m, "Восток"));
        const auto &r = m->picСхема->measure();
        QVERIFY(r && r->complete);
        QCOMPARE(r->distance(), std::hypot(400.0, 800.0));
        // atan2(800, -400): 116°33′54″
        QVERIFY(m->lblСостояние->text().contains(q("Расстояние: 894.427 м  Дирекционный угол: 116°33′54″")));
        // No pick: the navigator stays where it was.
        QVERIFY(frmНавигатор::find()->CurrentCode() != code[q("Восток")]);
        QTest::keyClick(m->picСхема, Qt::Key_Escape);
        QVERIFY(!m->picСхема->measure());
        QVERIFY(!m->lblСостояние->text().contains(q("Расстояние")));
    }

    // Symbols by sign type, the same type the same symbol; a destroyed point crossed out; the
    // legend names what is drawn, and nothing of a point the clearance does not cover.
    void symbolsAndLegend() {
        const qint64 pyramid = test::addRow(db(), q("Типы знаков"), {{q("Наименование"), q("Пирамида")}});
        const qint64 bench = test::addRow(db(), q("Типы знаков"), {{q("Наименование"), q("Репер стенной")}});
        const qint64 hidden =
            test::addRow(db(), q("Типы знаков"), {{q("Наименование"), q("Секретный знак")}});
        const auto set = [&](const char *point, qint64 sign, const QVariant &destroyed) {
            db().exec(QStringLiteral("UPDATE \"Точки геодезические\" SET \"Тип\" = ?, \"Ликвидирован\" = ? "
                                     "WHERE \"Код\" = ?"),
                      {sign, destroyed, code[q(point)]});
        };
        set("Север", pyramid, QVariant());
        set("Восток", pyramid, QVariant());
        set("Юг", bench, QDate(2020, 5, 1));
        set("Секретный", hidden, QVariant());
        frmСхема *m = openMap();
        QVERIFY(m);
        // "Без уничтож.": the destroyed point is not in the navigator's list, nor on the map.
        QCOMPARE(m->picСхема->legend(), QStringList{q("Пирамида")});
        frmНавигатор::find()->Check1->click();
        m->picСхема->fitAll();
        m->picСхема->readNow();
        QCOMPARE(m->picСхема->legend(), (QStringList{q("Пирамида"), q("Репер стенной"), q("уничтожен")}));
        const auto north = m->picСхема->symbolOf(code[q("Север")]),
                   east = m->picСхема->symbolOf(code[q("Восток")]),
                   south = m->picСхема->symbolOf(code[q("Юг")]);
        QCOMPARE(north.shape, east.shape);
        QCOMPARE(north.colour, east.colour);
        QVERIFY(north.shape != south.shape);
        QVERIFY(south.destroyed && !north.destroyed);
    }

    // "Пункты рядом" from the map: around a place clicked with Ctrl, or around the crosshair; the
    // point the clearance does not cover is not among them.
    void pointsNearAPlace() {
        frmСхема *m = openMap();
        QVERIFY(m);
        MapView *v = m->picСхема;
        QTest::mouseClick(v, Qt::LeftButton, Qt::ControlModifier, at(m, "Восток"));
        auto *w =
            dynamic_cast<points::frmПунктыРядом *>(WindowRegistry::instance().find(q("frmПунктыРядом")));
        QVERIFY(w);
        auto names = [&] {
            QStringList got;
            for (int i = 0; i < w->grdПункты->rowCount(); ++i)
                got << w->grdПункты->item(i, 0)->text();
            return got;
        };
        QCOMPARE(names(), (QStringList{q("Восток"), q("Юг"), q("Север")}));
        const double metresPerPixel = 1 / v->scale();
        QVERIFY(std::abs(w->txtX->text().toDouble() - 6000500.0) <= metresPerPixel);
        QVERIFY(std::abs(w->txtY->text().toDouble() - 4300900.0) <= metresPerPixel);
        QVERIFY(w->grdПункты->item(0, 1)->text().toDouble() <= 2 * metresPerPixel);

        v->showPlace(6000900.0, 4300100.0, v->scale());
        m->cmdРядом->click();
        QCOMPARE(names(), (QStringList{q("Север"), q("Юг"), q("Восток")}));
        QCOMPARE(w->grdПункты->item(0, 1)->text(), q("0.00"));
    }

    // The state of each drawn point's latest inspection, by a mark of its colour beside the symbol
    // and in the legend after the sign types; none for the placeholder state or no inspection, and
    // nothing of a point the clearance does not cover.
    void lastStateMarks() {
        auto inspect = [&](const char *point, const QDate &d, const char *state) {
            const qint64 s =
                db().scalar(q("SELECT \"Код\" FROM \"Состояния\" WHERE \"Наименование\" = ?"), {q(state)})
                    .toLongLong();
            db().insertRow(
                data::schema::Inspections,
                {{q("Точка"), code[q(point)]}, {q("Дата"), QDateTime(d, QTime(0, 0))}, {q("Состояние"), s}});
        };
        inspect("Север", QDate(2020, 1, 1), "сохранился");
        inspect("Север", QDate(2024, 1, 1), "утрачен");
        inspect("Восток", QDate(2023, 1, 1), "сохранился");
        inspect("Юг", QDate(2023, 1, 1), "не определено");
        inspect("Секретный", QDate(2023, 1, 1), "не найден");
        frmСхема *m = openMap();
        QVERIFY(m);
        MapView *v = m->picСхема;
        QCOMPARE(v->stateOf(code[q("Север")]), q("утрачен"));
        QCOMPARE(v->stateOf(code[q("Восток")]), q("сохранился"));
        QCOMPARE(v->stateOf(code[q("Юг")]), QString());
        QCOMPARE(v->stateOf(code[q("Секретный")]), QString());
        const QStringList legend = v->legend();
        QCOMPARE(legend.mid(legend.size() - 2), (QStringList{q("сохранился"), q("утрачен")}));

        // Drawn: the mark's colour stands at the upper right of the symbol.
        QImage shot(v->size(), QImage::Format_RGB32);
        v->render(&shot);
        const QPoint north = v->toScreen(6000900.0, 4300100.0).toPoint() + QPoint(6, -6);
        const QColor c = shot.pixelColor(north);
        QVERIFY2(c.lightness() < 110, qPrintable(c.name()));
        // Four marks told apart by shape and colour alike; an office's own state by a fifth.
        QSet<int> shapes;
        QSet<QRgb> colours;
        for (const char *st : {"сохранился", "поврежден", "не найден", "утрачен", "проверить знак"}) {
            shapes << MapView::stateMark(q(st)).shape;
            colours << MapView::stateMark(q(st)).colour.rgb();
        }
        QCOMPARE(shapes.size(), 5);
        QCOMPARE(colours.size(), 5);
    }
};

QTEST_MAIN(TestUiMap)
#include "test_ui_map.moc"
