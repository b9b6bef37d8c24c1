/*
 * Lists the points near a centre with their distance and direction, and moves the navigator to the
 * one picked. A centre comes from the navigator's point, from a place given in code or from
 * typing. The first two write it into the X and Y boxes and call Find, which reads the boxes back,
 * so what is shown is what is searched. Beside the boxes, centre_ holds the code of the point to
 * leave out and has to be set before Find runs. A found point's key travels in its row's name
 * cell, where Go picks it up.
 */
#include "NearPoints.h"

#include "data/Inspections.h"
#include "data/Log.h"
#include "data/PointArea.h"
#include "data/Schema.h"
#include "data/Secrecy.h"
#include "data/SilentSteps.h"
#include "forms/WindowRegistry.h"
#include "forms/core/Session.h"
#include "points/Navigator.h"

#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace nortap::points {

namespace {

// Read afresh for every search, so a changed clearance counts from the next one. A failed read is
// logged and leaves c empty, which ends in the same value as no clearance.
QString clearanceNow(data::Database &db) {
    QString c;
    try {
        c = data::CurrentClearance(db, session().userCode());
    } catch (const data::DbError &e) {
        NORTAP_PASSED_OVER(::nortap::log::points, Clearance, e);
    }
    // One that cannot be read shows the least.
    return c.isEmpty() ? data::NormaliseClearance({}) : c;
}

// A direction angle as degrees, minutes and seconds.
QString angleText(double degrees) {
    // Rounds to whole seconds before splitting, so that 60 never appears as seconds or minutes.
    // 45.5125 gives 163845 seconds, shown as 45°30′45″; 359.99995 rounds to 1296000, which the
    // remainder turns into 0°00′00″.
    int s = int(std::lround(degrees * 3600)) % (360 * 3600);
    return QStringLiteral("%1°%2′%3″")
        .arg(s / 3600)
        .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

// Takes a comma or a point as the decimal sign: "12,5" and "12.5" both give 12.5. Empty text gives
// no value rather than 0, so Find can tell a missing coordinate from a real zero.
std::optional<double> number(const QLineEdit *e) {
    bool ok = false;
    QString t = e->text().trimmed();
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    const double v = t.toDouble(&ok);
    return ok ? std::optional<double>(v) : std::nullopt;
}

} // namespace

frmПунктыРядом::frmПунктыРядом(QWidget *) {
    setObjectName(windowName());
    setWindowTitle(QStringLiteral("Пункты рядом"));
    auto named = [](QWidget *w, const QString &name, const QString &spoken) {
        w->setObjectName(name);
        w->setAccessibleName(spoken);
    };
    txtX = new QLineEdit(this);
    named(txtX, QStringLiteral("txtX"), QStringLiteral("X центра"));
    txtY = new QLineEdit(this);
    named(txtY, QStringLiteral("txtY"), QStringLiteral("Y центра"));
    txtРадиус = new QDoubleSpinBox(this);
    named(txtРадиус, QStringLiteral("txtРадиус"), QStringLiteral("Радиус, м"));
    txtРадиус->setRange(1, 100000);
    txtРадиус->setDecimals(0);
    txtРадиус->setValue(2000);
    cmdТочка = new QPushButton(QStringLiteral("От текущей точки"), this);
    named(cmdТочка, QStringLiteral("cmdТочка"), QStringLiteral("От текущей точки"));
    cmdНайти = new QPushButton(QStringLiteral("Найти"), this);
    named(cmdНайти, QStringLiteral("cmdНайти"), QStringLiteral("Найти"));
    cmdНайти->setDefault(true);
    grdПункты = new QTableWidget(0, 3, this);
    named(grdПункты, QStringLiteral("grdПункты"), QStringLiteral("Пункты рядом"));
    grdПункты->setHorizontalHeaderLabels(
        {QStringLiteral("Пункт"), QStringLiteral("Расстояние, м"), QStringLiteral("Дирекционный угол")});
    // A double click has to reach Go and not open a cell editor.
    grdПункты->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdПункты->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdПункты->setSelectionMode(QAbstractItemView::SingleSelection);
    grdПункты->horizontalHeader()->setStretchLastSection(true);
    grdПункты->verticalHeader()->hide();
    lblИтог = new QLabel(this);
    lblИтог->setObjectName(QStringLiteral("lblИтог"));

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("X:"), txtX);
    form->addRow(QStringLiteral("Y:"), txtY);
    form->addRow(QStringLiteral("Радиус, м:"), txtРадиус);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(cmdТочка);
    buttons->addWidget(cmdНайти);
    buttons->addStretch(1);
    auto *all = new QVBoxLayout(this);
    all->addLayout(form);
    all->addLayout(buttons);
    all->addWidget(grdПункты, 1);
    all->addWidget(lblИтог);
    resize(480, 420);

    connect(cmdТочка, &QPushButton::clicked, this, [this] { FromNavigator(); });
    connect(cmdНайти, &QPushButton::clicked, this, [this] { Find(); });
    // A typed centre is no point of the register: nothing is left out then.
    for (QLineEdit *e : {txtX, txtY})
        connect(e, &QLineEdit::textEdited, this, [this] { centre_ = 0; });
    // Fires on Enter and when the box loses the focus. centre_ stays as it was, since a new radius
    // does not change the centre.
    connect(txtРадиус, &QDoubleSpinBox::editingFinished, this, [this] { Find(); });
    connect(grdПункты, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { Go(row); });
    // Activation covers Enter. Where a double click also counts as activation, Go runs twice for
    // the same row, and the second run asks for the same point.
    connect(grdПункты, &QTableWidget::cellActivated, this, [this](int row, int) { Go(row); });
    // Comes last because it fills the boxes, the table and the label made above. Without a
    // navigator or a current point the window opens empty, ready for typing.
    FromNavigator();
}

// The result tells whether a centre was found, not whether the search worked: Find reports its own
// errors in the label. Without a database or a current point, nothing in the window changes.
bool frmПунктыРядом::FromNavigator() {
    data::Database *db = data::Database::current();
    frmНавигатор *nav = frmНавигатор::find();
    const qint64 code = nav ? nav->CurrentCode() : 0;
    if (!db || !code) return false;
    std::optional<data::AreaPoint> at;
    try {
        at = data::PointArea(data::schema::points(), clearanceNow(*db), db).locate(code);
    } catch (const data::DbError &e) {
        lblИтог->setText(e.text());
        return false;
    }
    // The old rows go too, since they belong to another centre than the one asked for.
    if (!at) {
        grdПункты->setRowCount(0);
        lblИтог->setText(QStringLiteral("Координаты текущей точки недоступны"));
        return false;
    }
    // setText does not emit textEdited, so filling the boxes does not reset centre_ to 0 through
    // the handler in the constructor.
    centre_ = code;
    // Find searches from these rounded figures: 1234.567 is searched as 1234.57.
    txtX->setText(QString::number(at->x, 'f', 2));
    txtY->setText(QString::number(at->y, 'f', 2));
    Find();
    return true;
}

void frmПунктыРядом::FromPlace(double x, double y) {
    centre_ = 0;
    txtX->setText(QString::number(x, 'f', 2));
    txtY->setText(QString::number(y, 'f', 2));
    Find();
}

// Clears the table first, so that an early return never leaves rows of an earlier search beside a
// new message.
void frmПунктыРядом::Find() {
    grdПункты->setRowCount(0);
    data::Database *db = data::Database::current();
    const auto x = number(txtX), y = number(txtY);
    if (!db) return;
    if (!x || !y) {
        lblИтог->setText(QStringLiteral("Введите координаты X и Y центра"));
        return;
    }
    std::vector<data::NearPoint> near;
    try {
        near = data::pointsNear(*db, clearanceNow(*db), *x, *y, txtРадиус->value(), centre_);
    } catch (const data::DbError &e) {
        lblИтог->setText(e.text());
        return;
    }
    // The rows must exist before setItem, which ignores a cell outside the table.
    grdПункты->setRowCount(int(near.size()));
    for (int i = 0; i < int(near.size()); ++i) {
        auto *name = new QTableWidgetItem(near[i].name);
        name->setData(Qt::UserRole, near[i].key);
        grdПункты->setItem(i, 0, name);
        auto *d = new QTableWidgetItem(QString::number(near[i].distance, 'f', 2));
        d->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grdПункты->setItem(i, 1, d);
        grdПункты->setItem(i, 2, new QTableWidgetItem(angleText(near[i].direction)));
    }
    lblИтог->setText(QStringLiteral("Найдено пунктов: %1").arg(near.size()));
}

// Looks the navigator up at each call, as it may not be loaded; then nothing happens. A point that
// is not in the navigator's present list leaves it unmoved.
void frmПунктыРядом::Go(int row) {
    const QTableWidgetItem *it = grdПункты->item(row, 0);
    if (!it) return;
    if (frmНавигатор *nav = frmНавигатор::find()) nav->MoveToCode(it->data(Qt::UserRole).toLongLong());
}

NORTAP_REGISTER_WINDOW("frmПунктыРядом", [](QWidget *parent) { return new frmПунктыРядом(parent); });

} // namespace nortap::points
