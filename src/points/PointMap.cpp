/*
 * Draws the navigator's points as a plan that can be moved and zoomed, and turns clicks, keys and
 * dragged boxes into moves and restrictions of the navigator. The view holds a centre in metres
 * and a scale in pixels per metre; a change to them marks a reading as due, a timer then reads the
 * visible box once, and painting works from the stored result without touching the database. The
 * window supplies the area to read, rebuilds it when the navigator's record set or the clearance
 * changes, and follows the current record. X is north and Y is east, so a point's Y decides its
 * horizontal place on the screen.
 */
#include "PointMap.h"

#include "data/Log.h"
#include "data/SilentSteps.h"
#include "forms/core/Failures.h"

#include "data/Geodesy.h"
#include "data/Inspections.h"
#include "data/Secrecy.h"
#include "forms/WindowRegistry.h"
#include "forms/core/Dialogs.h"
#include "forms/core/Session.h"
#include "points/Navigator.h"
#include "points/NearPoints.h"

#include <QDir>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QPushButton>
#include <QRubberBand>
#include <QSaveFile>
#include <QSet>
#include <QShortcut>
#include <QSqlQuery>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <cmath>

namespace nortap::points {

NORTAP_REGISTER_WINDOW("frmСхема", [](QWidget *parent) { return new frmСхема(parent); });

namespace {
constexpr double MinScale = 1e-7; // pixels per metre: a continent in a window
constexpr double MaxScale = 1e3;  // a millimetre a pixel
constexpr double Step = 1.5;      // one zoom step of the keys and buttons

QString number(double v) {
    return QString::number(v, 'f', 2);
}
} // namespace

// ---- the drawing ------------------------------------------------------------------------------

MapView::MapView(QWidget *parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setMinimumSize(200, 150);
    // Qt does not clear the background of an opaque widget, so paintEvent has to fill the whole
    // rectangle before it draws anything else.
    setAttribute(Qt::WA_OpaquePaintEvent);
    reader_.setSingleShot(true);
    reader_.setInterval(0);
    // Wheel turns and drags come faster than readings: one reading for all that came meanwhile.
    QObject::connect(&reader_, &QTimer::timeout, this, [this] { readNow(); });
}

void MapView::setArea(std::shared_ptr<const data::PointArea> area) {
    area_ = std::move(area);
    // The sign names belong to the area and are read again with the new one. If the view is still
    // hidden, fitting waits for resizeEvent, when the widget has its real size.
    signsRead_ = false;
    if (!fitted_ && isVisible()) fitAll();
    changed();
}

// Moves the centre only when the point lies outside the visible box, so stepping through
// neighbouring records does not make the map jump. The scale is kept. Without a place the ring
// disappears, but the key is still remembered.
void MapView::setCurrent(qint64 key, const std::optional<data::AreaPoint> &where) {
    current_ = key;
    currentAt_ = where;
    if (where && !visibleBox().contains(where->x, where->y)) {
        north_ = where->x;
        east_ = where->y;
        changed();
    }
    update();
}

void MapView::fitAll() {
    std::optional<data::AreaBox> b;
    // The callback may replace area_ when the clearance has changed, so it has to run before the
    // extent is asked for.
    if (beforeRead) beforeRead();
    try {
        if (area_) b = area_->extent(Budget);
    } catch (const data::DbError &e) {
        NORTAP_PASSED_OVER(::nortap::log::points, MapDisplay, e);
    }
    // Set even when there is no extent or the reading failed; otherwise each resize would ask the
    // database again.
    fitted_ = true;
    if (!b) {
        changed();
        return;
    }
    north_ = (b->xMin + b->xMax) / 2;
    east_ = (b->yMin + b->yMax) / 2;
    // Leaves 20 pixels free on each side. The lower limit of 10 keeps the scale positive in a very
    // small widget.
    const double w = std::max(width() - 40, 10), h = std::max(height() - 40, 10);
    // Width is matched with the Y range and height with the X range, and the smaller scale wins.
    // For 2000 m both ways in an 840 by 440 widget, 800 / 2000 = 0.4 and 400 / 2000 = 0.2, so 0.2
    // is taken and both directions fit.
    const double dx = b->xMax - b->xMin, dy = b->yMax - b->yMin;
    // One point, or all on one line: a kilometre around them.
    scale_ = std::min(dy > 0 ? w / dy : w / 1000, dx > 0 ? h / dx : h / 1000);
    scale_ = std::clamp(scale_, MinScale, MaxScale);
    changed();
}

void MapView::showPlace(double north, double east, double scale) {
    north_ = north;
    east_ = east;
    scale_ = std::clamp(scale, MinScale, MaxScale);
    fitted_ = true;
    changed();
}

// The place under the pointer is found at the old scale, then the centre is solved again for the
// new one. In a widget 400 wide with the centre at east 0 and scale 1, pointer x = 300 is east
// 100; at factor 2 the new centre is 100 - 100 / 2 = 50, and east 100 is drawn at 200 + 50 * 2 =
// 300 again. At a scale limit the centre comes out unchanged.
void MapView::zoomBy(double factor, const QPointF &about) {
    const auto [n, e] = toPlane(about);
    scale_ = std::clamp(scale_ * factor, MinScale, MaxScale);
    // The place under the pointer stays under it.
    east_ = e - (about.x() - width() / 2.0) / scale_;
    north_ = n + (about.y() - height() / 2.0) / scale_;
    changed();
}

// Dragging the picture to the right moves the centre west, and dragging it down moves the centre
// north, because screen y grows downwards.
void MapView::panBy(const QPointF &pixels) {
    east_ -= pixels.x() / scale_;
    north_ += pixels.y() / scale_;
    changed();
}

// This and toPlane are inverses of each other. North has a minus sign in both because screen y
// grows downwards; a change in one needs the same change in the other.
QPointF MapView::toScreen(double north, double east) const {
    return {width() / 2.0 + (east - east_) * scale_, height() / 2.0 - (north - north_) * scale_};
}

std::pair<double, double> MapView::toPlane(const QPointF &p) const {
    return {north_ - (p.y() - height() / 2.0) / scale_, east_ + (p.x() - width() / 2.0) / scale_};
}

// The top edge has the larger north value, so the two corners are sorted into minimum and maximum
// for each axis before the box is made.
data::AreaBox MapView::boxOf(const QRectF &screen) const {
    const QRectF r = screen.normalized();
    const auto [n1, e1] = toPlane(r.topLeft());
    const auto [n2, e2] = toPlane(r.bottomRight());
    return {std::min(n1, n2), std::max(n1, n2), std::min(e1, e2), std::max(e1, e2)};
}

// Compares squared distances in pixels, so the radius means the same at any zoom. A point exactly
// on the radius counts, and of two equally near the later one wins. Only points of the last
// reading are searched, which is why callers run readNow() first.
std::optional<qint64> MapView::pointAt(const QPointF &p, double radius) const {
    std::optional<qint64> best;
    double bestDistance = radius * radius;
    for (const data::AreaPoint &a : reading_.points) {
        const QPointF s = toScreen(a.x, a.y) - p;
        const double d = s.x() * s.x() + s.y() * s.y();
        if (d <= bestDistance) {
            bestDistance = d;
            best = a.key;
        }
    }
    return best;
}

// The repaint asked for here shows the old points at their new places at once, while the timer
// brings the new reading a moment later.
void MapView::changed() {
    due_ = true;
    reader_.start();
    update();
}

// Runs from the timer, but also directly where an answer must match the present view: before a
// pick, a measurement, a printout or a saved image. Without a change since the last reading it
// returns at once.
void MapView::readNow() {
    reader_.stop();
    if (!due_) return;
    due_ = false;
    // The old results go before the new reading starts, so a failure cannot leave points of
    // another place on the screen. If only a later query fails, the points already read stay and
    // are drawn as plain dots.
    reading_ = {};
    names_.clear();
    looks_.clear();
    states_.clear();
    error_.clear();
    if (beforeRead) beforeRead();
    try {
        if (area_) reading_ = area_->read(visibleBox(), Budget);
        // The sign directory is read once for each area given by setArea(), not with every move of
        // the map.
        if (area_ && !signsRead_) {
            signNames_ = area_->signTypes();
            signsRead_ = true;
        }
        if (area_) {
            std::vector<qint64> keys;
            for (const data::AreaPoint &a : reading_.points)
                keys.push_back(a.key);
            looks_ = area_->looks(keys);
            // An older register without the inspections draws its points without marks.
            if (data::Database *db = data::Database::current(); db && data::hasInspections(*db))
                for (const auto &[point, last] : data::lastInspections(*db, keys).asKeyValueRange())
                    if (!last.state.isEmpty()) states_.insert(point, last.state);
        }
        // Names are fetched only when few enough points are in view. Otherwise names_ stays empty
        // and labels() returns at once, which also spares its comparison of each name with every
        // dot.
        if (area_ && reading_.points.size() <= size_t(Labelled)) {
            std::vector<qint64> keys;
            for (const data::AreaPoint &a : reading_.points)
                keys.push_back(a.key);
            names_ = area_->names(keys);
        }
    } catch (const data::DbError &e) {
        // An empty map would say there are no points here.
        error_ = e.text();
    }
    update();
    // An empty text means that the view itself has news, not the pointer; the window then rebuilds
    // its status line.
    if (onState) onState({});
}

MapView::ScaleBar MapView::scaleBar() const {
    // The longest of 1, 2, 5 times a power of ten that fits in a fifth of the width.
    const double most = std::max(width() / 5.0, 40.0) / scale_;
    // In a window 1000 pixels wide at scale 0.3, a fifth is 200 pixels or about 667 m. The power
    // of ten is 100, then 5 * 100 = 500 fits, so the bar stands for 500 m and is 150 pixels long.
    // Trying 5 before 2 gives the longest that fits.
    double metres = std::pow(10.0, std::floor(std::log10(most)));
    for (double f : {5.0, 2.0})
        if (metres * f <= most) {
            metres *= f;
            break;
        }
    return {metres * scale_,
            metres >= 1000 ? QStringLiteral("%1 км").arg(metres / 1000) : QStringLiteral("%1 м").arg(metres),
            QPointF(12, height() - 14)};
}

// The space taken by the bar, its end ticks and its text, with a small margin, so that labels()
// can keep names off it. The 8 pixels between line and text must agree with drawScaleBar().
QRectF MapView::scaleBarRect() const {
    const ScaleBar b = scaleBar();
    const QFontMetricsF fm(font());
    const double w = std::max(b.length, fm.horizontalAdvance(b.text));
    const double top = b.from.y() - 8 - fm.ascent();
    return QRectF(b.from.x() - 2, top - 2, w + 4, b.from.y() - top + 4);
}

void MapView::drawScaleBar(QPainter &p) const {
    const ScaleBar bar = scaleBar();
    const QPointF a = bar.from, b(a.x() + bar.length, a.y());
    p.setPen(QPen(Qt::black, 2));
    p.drawLine(a, b);
    p.drawLine(a, a - QPointF(0, 5));
    p.drawLine(b, b - QPointF(0, 5));
    p.drawText(QPointF(a.x(), a.y() - 8), bar.text);
}

// Places names one after another and does not move a placed one. A name that fits in none of its
// four positions is left out, so crowded places show fewer names until the user zooms in.
std::vector<MapView::Label> MapView::labels() const {
    std::vector<Label> placed;
    if (names_.isEmpty()) return placed;
    const QFontMetricsF fm(font());
    const QRectF area = QRectF(rect());
    const QRectF bar = scaleBarRect();
    // The dots, so that no name hides a point; a little larger than drawn.
    std::vector<QRectF> dots;
    dots.reserve(reading_.points.size());
    for (const data::AreaPoint &a : reading_.points) {
        const QPointF s = toScreen(a.x, a.y);
        dots.emplace_back(s.x() - 2.5, s.y() - 2.5, 5, 5);
    }
    // A name must lie wholly inside the widget and clear of the scale bar, the names placed before
    // it and the dots. The point's own dot is in that list too: it reaches 2.5 pixels out, and the
    // offsets of 4 and 3 pixels used below just clear it.
    auto free = [&](const QRectF &r) {
        if (!area.contains(r) || r.intersects(bar)) return false;
        for (const Label &l : placed)
            if (l.rect.intersects(r)) return false;
        for (const QRectF &d : dots)
            if (d.intersects(r)) return false;
        return true;
    };
    // The current point's name first: it is the one looked for.
    std::vector<const data::AreaPoint *> order;
    for (const data::AreaPoint &a : reading_.points) {
        if (a.key == current_)
            order.insert(order.begin(), &a);
        else
            order.push_back(&a);
    }
    for (const data::AreaPoint *a : order) {
        const auto it = names_.constFind(a->key);
        if (it == names_.cend() || it->isEmpty()) continue;
        const QPointF s = toScreen(a->x, a->y);
        const double w = fm.horizontalAdvance(*it), h = fm.height();
        // Right above, right below, left above, left below the point.
        const QRectF tries[] = {QRectF(s.x() + 4, s.y() - 3 - h, w, h), QRectF(s.x() + 4, s.y() + 3, w, h),
                                QRectF(s.x() - 4 - w, s.y() - 3 - h, w, h),
                                QRectF(s.x() - 4 - w, s.y() + 3, w, h)};
        for (const QRectF &r : tries)
            if (free(r)) {
                placed.push_back({a->key, r, *it});
                break;
            }
    }
    return placed;
}

// Index i picks the shape by i % 6 and a colour that shifts by one after each round of shapes.
// Index 1 gets shape 1 with colour 1, index 7 shape 1 with colour (1 + 7) % 6 = 2. This gives 36
// different pairs before they repeat. A sign missing from the directory gets the plain square in
// the first colour.
MapView::Symbol MapView::signSymbol(qint64 sign) const {
    static const QColor colours[] = {QColor(30, 60, 140), QColor(180, 40, 40),  QColor(0, 120, 60),
                                     QColor(150, 80, 0),  QColor(110, 40, 150), QColor(0, 120, 140)};
    constexpr int shapes = 6, count = int(std::size(colours));
    if (sign <= 0 || !signNames_.contains(sign)) return {0, colours[0], false};
    // The same sign type the same symbol in every frame: by its place among the directory's keys.
    QList<qint64> keys = signNames_.keys();
    std::sort(keys.begin(), keys.end());
    const int i = int(keys.indexOf(sign));
    return {i % shapes, colours[(i / shapes + i) % count], false};
}

// A destroyed sign keeps the shape of its type and only loses its colour, so the type can still be
// read under the cross that drawSymbol() adds.
MapView::Symbol MapView::symbolOf(qint64 key) const {
    const auto it = looks_.constFind(key);
    if (it == looks_.cend()) return signSymbol(0);
    Symbol s = signSymbol(it->sign);
    s.destroyed = it->destroyed;
    if (s.destroyed) s.colour = QColor(140, 140, 140);
    return s;
}

void MapView::drawSymbol(QPainter &p, const QPointF &c, const Symbol &s) const {
    constexpr double r = 3.5;
    p.setPen(QPen(s.colour, 1.2));
    p.setBrush(s.colour);
    switch (s.shape) {
    case 1:
        p.drawEllipse(c, r, r);
        break;
    case 2:
        p.drawPolygon(QPolygonF{c + QPointF(0, -r), c + QPointF(r, r), c + QPointF(-r, r)});
        break;
    case 3:
        p.drawPolygon(
            QPolygonF{c + QPointF(0, -r), c + QPointF(r, 0), c + QPointF(0, r), c + QPointF(-r, 0)});
        break;
    case 4:
        p.drawLine(c + QPointF(-r, 0), c + QPointF(r, 0));
        p.drawLine(c + QPointF(0, -r), c + QPointF(0, r));
        break;
    case 5:
        p.drawPolygon(QPolygonF{c + QPointF(0, r), c + QPointF(r, -r), c + QPointF(-r, -r)});
        break;
    default:
        p.drawRect(QRectF(c.x() - r + 0.5, c.y() - r + 0.5, 2 * r - 1, 2 * r - 1));
    }
    // Shapes drawn later with the same painter, such as the ring round the current point, would
    // otherwise be filled with this colour.
    p.setBrush(Qt::NoBrush);
    if (s.destroyed) {
        // Crossed out: the sign is no longer on the ground.
        p.setPen(QPen(QColor(200, 0, 0), 1.2));
        p.drawLine(c + QPointF(-r - 1.5, -r - 1.5), c + QPointF(r + 1.5, r + 1.5));
        p.drawLine(c + QPointF(-r - 1.5, r + 1.5), c + QPointF(r + 1.5, -r - 1.5));
    }
}

// Capital letters make no difference in the comparison. A state outside the four listed gets shape
// 4, which drawStateMark() draws in its default branch as a small square.
MapView::StateMark MapView::stateMark(const QString &state) {
    static const QList<QPair<QString, StateMark>> known = {
        {QStringLiteral("сохранился"), {0, QColor(0, 150, 60)}},
        {QStringLiteral("поврежден"), {1, QColor(230, 130, 0)}},
        {QStringLiteral("не найден"), {2, QColor(210, 0, 0)}},
        {QStringLiteral("утрачен"), {3, QColor(0, 0, 0)}},
    };
    for (const auto &[name, mark] : known)
        if (name.compare(state, Qt::CaseInsensitive) == 0) return mark;
    return {4, QColor(130, 60, 170)};
}

void MapView::drawStateMark(QPainter &p, const QPointF &symbol, const StateMark &m) const {
    // Upper right of the symbol, clear of its name (written to the right at its middle).
    const QPointF c = symbol + QPointF(5.5, -5.5);
    constexpr double r = 2.4;
    p.setPen(QPen(m.colour, 1.3));
    // Shape 2 is an open ring and shape 3 a cross made of lines, so neither is filled.
    p.setBrush(m.shape == 2 || m.shape == 3 ? QBrush(Qt::NoBrush) : QBrush(m.colour));
    switch (m.shape) {
    case 0:
        p.drawEllipse(c, r, r);
        break;
    case 1:
        p.drawPolygon(QPolygonF{c + QPointF(0, -r), c + QPointF(r, r), c + QPointF(-r, r)});
        break;
    case 2:
        p.drawEllipse(c, r + 0.4, r + 0.4);
        break;
    case 3:
        p.drawLine(c + QPointF(-r, -r), c + QPointF(r, r));
        p.drawLine(c + QPointF(-r, r), c + QPointF(r, -r));
        break;
    default:
        p.drawRect(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r));
    }
    p.setBrush(Qt::NoBrush);
}

QStringList MapView::legendStates() const {
    QSet<QString> drawn;
    for (const data::AreaPoint &a : reading_.points)
        if (const auto it = states_.constFind(a.key); it != states_.cend()) drawn.insert(*it);
    // The usual four in their order of gravity, then the office's own.
    QStringList out;
    // Removing each usual state from the set while listing it leaves only the others for the
    // sorted remainder, so no state appears twice.
    for (const QString &s : {QStringLiteral("сохранился"), QStringLiteral("поврежден"),
                             QStringLiteral("не найден"), QStringLiteral("утрачен")})
        if (drawn.remove(s)) out << s;
    QStringList rest(drawn.cbegin(), drawn.cend());
    rest.sort(Qt::CaseInsensitive);
    return out + rest;
}

// Names only what occurs among the points of the last reading, so the legend changes as the map
// moves. drawLegend() depends on the order built here: sign types, then the entry for destroyed
// signs, then the states.
QStringList MapView::legend() const {
    QSet<qint64> signs;
    bool destroyed = false;
    for (const data::AreaPoint &a : reading_.points)
        if (const auto it = looks_.constFind(a.key); it != looks_.cend()) {
            if (it->sign > 0 && signNames_.contains(it->sign)) signs.insert(it->sign);
            destroyed = destroyed || it->destroyed;
        }
    QStringList out;
    for (qint64 s : signs)
        out << signNames_.value(s);
    out.sort(Qt::CaseInsensitive);
    if (destroyed) out << QStringLiteral("уничтожен");
    return out + legendStates();
}

void MapView::drawLegend(QPainter &p) const {
    // At most a dozen sign types (with "уничтожен" last), then every state drawn.
    const QStringList states = legendStates();
    QStringList items = legend();
    // The states are the tail of the list that legend() returns, so cutting off their number
    // leaves the sign types, with the entry for destroyed signs last if there is one.
    items.resize(items.size() - states.size());
    const qsizetype destroyedAt =
        !items.isEmpty() && items.last() == QStringLiteral("уничтожен") ? items.size() - 1 : -1;
    constexpr int most = 12;
    if (items.size() > most) items.resize(most);
    // Taken after the list is shortened, so that it is the true row of the first state. The
    // drawing loop tests it before destroyedAt, which may still hold a row number from the longer
    // list.
    const qsizetype firstState = items.size();
    items += states;
    if (items.isEmpty()) return;
    // The legend holds names, while signSymbol() needs the key, so the directory is turned round
    // here.
    QHash<QString, qint64> byName;
    for (auto it = signNames_.cbegin(); it != signNames_.cend(); ++it)
        byName.insert(it.value(), it.key());
    const QFontMetricsF fm(font());
    const int shown = int(items.size());
    double w = 0;
    for (int i = 0; i < shown; ++i)
        w = std::max(w, fm.horizontalAdvance(items[i]));
    const double line = fm.height() + 2, boxW = w + 28, boxH = line * shown + 8;
    const QRectF box(width() - boxW - 8, 18, boxW, boxH);
    p.setPen(QColor(180, 180, 180));
    p.setBrush(QColor(255, 255, 255, 230));
    p.drawRect(box);
    p.setBrush(Qt::NoBrush);
    p.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < shown; ++i) {
        const double y = box.top() + 4 + line * i;
        if (i >= firstState) {
            // drawStateMark() moves its mark 5.5 pixels right and up from the symbol it belongs
            // to. The opposite shift here brings the mark back to the middle of its legend row.
            drawStateMark(p, QPointF(box.left() + 12 - 5.5, y + line / 2 + 5.5), stateMark(items[i]));
            p.setPen(QColor(40, 40, 40));
            p.drawText(QPointF(box.left() + 24, y + fm.ascent() + 1), items[i]);
            continue;
        }
        Symbol s =
            i == destroyedAt ? Symbol{0, QColor(140, 140, 140), true} : signSymbol(byName.value(items[i]));
        drawSymbol(p, QPointF(box.left() + 12, y + line / 2), s);
        p.setPen(QColor(40, 40, 40));
        p.drawText(QPointF(box.left() + 24, y + fm.ascent() + 1), items[i]);
    }
    p.setRenderHint(QPainter::Antialiasing, false);
}

// Picks 1, 2, 5 or 10 times a power of ten so that lines stand at least 80 and less than 200
// pixels apart. At scale 0.3 the power is 100; 100 m is 30 pixels and 200 m is 60, both too close,
// and 500 m gives 150, so 500 is kept.
double MapView::gridStep() const {
    const double most = 100.0 / scale_; // metres in about 100 pixels
    double step = std::pow(10.0, std::floor(std::log10(most)));
    for (double f : {2.0, 5.0, 10.0})
        if (step * scale_ < 80) step = std::pow(10.0, std::floor(std::log10(most))) * f;
    return step;
}

void MapView::drawGrid(QPainter &p) const {
    const double step = gridStep();
    const auto [nTop, eLeft] = toPlane(QPointF(0, 0));
    const auto [nBottom, eRight] = toPlane(QPointF(width(), height()));
    const QColor line(225, 228, 235), text(130, 135, 150);
    const QFontMetricsF fm(font());
    // Enough decimals to tell neighbouring lines apart: a step of 0.5 gives one, a step of 0.02
    // gives two, and a step of a metre or more gives none.
    const int decimals = step < 1 ? int(std::ceil(-std::log10(step))) : 0;
    // Starts at the first multiple of the step inside the view, so lines stay on round coordinates
    // and move with the map. For a left edge of 1230 and a step of 500 the first line is at 1500.
    for (double e = std::ceil(eLeft / step) * step; e <= eRight; e += step) {
        const double x = toScreen(nTop, e).x();
        p.setPen(line);
        p.drawLine(QPointF(x, 0), QPointF(x, height()));
        p.setPen(text);
        p.drawText(QPointF(x + 2, fm.ascent() + 1), QString::number(e, 'f', decimals));
    }
    for (double n = std::ceil(nBottom / step) * step; n <= nTop; n += step) {
        const double y = toScreen(n, eLeft).y();
        p.setPen(line);
        p.drawLine(QPointF(0, y), QPointF(width(), y));
        p.setPen(text);
        p.drawText(QPointF(2, y - 2), QString::number(n, 'f', decimals));
    }
}

double MapView::Measure::distance() const {
    return std::hypot(to.x - from.x, to.y - from.y);
}

double MapView::Measure::direction() const {
    // The surveyor's direction angle: from the north (X) towards the east (Y).
    double a = std::atan2(to.y - from.y, to.x - from.x) * 180.0 / M_PI;
    // The arctangent gives -90 for a point due west, which becomes 270. Two equal points give 0.
    if (a < 0) a += 360.0;
    // A tiny negative angle plus 360 can round to exactly 360, which is shown as 0 to keep the
    // result below a full turn.
    return a >= 360.0 ? 0.0 : a;
}

QString MapView::MeasureText(const Measure &m) {
    if (!m.complete) return QStringLiteral("Измерение: укажите вторую точку (Shift и щелчок)");
    // Whole seconds of the angle, with their carry, as FormatDms gives them.
    QString angle = data::geodesy::FormatDms(m.direction(), 0);
    // An angle just under a full turn, such as 359°59′59.7″, is carried up to 360° when rounded to
    // whole seconds. It is the same direction as zero and is written so.
    if (angle.startsWith(QLatin1String("360°"))) angle = QStringLiteral("0°00′00″");
    return QStringLiteral("Расстояние: %1 м  Дирекционный угол: %2")
        .arg(QString::number(m.distance(), 'f', 3), angle);
}

// A click close to a drawn point takes that point's own coordinates, not those of the pixel, so a
// distance between two points does not depend on how exactly the user aimed. Elsewhere the place
// under the pointer is used.
void MapView::measureAt(const QPointF &screen) {
    readNow();
    data::AreaPoint at;
    if (auto key = pointAt(screen)) {
        for (const data::AreaPoint &a : reading_.points)
            if (a.key == *key) at = a;
    } else {
        const auto [n, e] = toPlane(screen);
        at.x = n;
        at.y = e;
    }
    // The first click starts a measurement, the second completes it, and a third starts a new one.
    // Both ends begin at the same place, so an unfinished measurement has a line of no length.
    if (!measure_ || measure_->complete)
        measure_ = Measure{at, at, false};
    else {
        measure_->to = at;
        measure_->complete = true;
    }
    if (onState) onState({});
    update();
}

// Draws from back to front: grid, points, names, crosshair, the current point's ring, the
// measurement, the focus frame, then the scale bar and the legend over everything else.
void MapView::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    drawGrid(p);
    const QColor dot(30, 60, 140);
    // Without any looks, because there are no points or their reading failed, the points are drawn
    // as plain squares and without state marks.
    if (looks_.isEmpty()) {
        for (const data::AreaPoint &a : reading_.points) {
            const QPointF s = toScreen(a.x, a.y);
            p.fillRect(QRectF(s.x() - 1.5, s.y() - 1.5, 3, 3), dot);
        }
    } else {
        p.setRenderHint(QPainter::Antialiasing);
        for (const data::AreaPoint &a : reading_.points) {
            const QPointF at = toScreen(a.x, a.y);
            drawSymbol(p, at, symbolOf(a.key));
            if (const auto it = states_.constFind(a.key); it != states_.cend())
                drawStateMark(p, at, stateMark(*it));
        }
        p.setRenderHint(QPainter::Antialiasing, false);
    }
    p.setPen(QColor(60, 60, 60));
    const QFontMetricsF fm(font());
    for (const Label &l : labels())
        p.drawText(QPointF(l.rect.left(), l.rect.top() + fm.ascent()), l.text);
    // The crosshair marks where Enter picks.
    const QPointF c = centreOfScreen();
    p.setPen(QPen(QColor(150, 150, 150), 1));
    p.drawLine(c - QPointF(6, 0), c + QPointF(6, 0));
    p.drawLine(c - QPointF(0, 6), c + QPointF(0, 6));
    // The ring uses the place given by setCurrent(), not the reading, so it is drawn even when the
    // current point was thinned out of the frame.
    if (currentAt_) {
        const QPointF s = toScreen(currentAt_->x, currentAt_->y);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(200, 0, 0), 2));
        p.drawEllipse(s, 6, 6);
        p.setRenderHint(QPainter::Antialiasing, false);
    }
    if (measure_) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(0, 130, 60), 2, measure_->complete ? Qt::SolidLine : Qt::DashLine));
        const QPointF a = toScreen(measure_->from.x, measure_->from.y),
                      b = toScreen(measure_->to.x, measure_->to.y);
        p.drawLine(a, b);
        p.drawEllipse(a, 3, 3);
        p.drawEllipse(b, 3, 3);
        p.setRenderHint(QPainter::Antialiasing, false);
    }
    if (hasFocus()) {
        p.setPen(QPen(palette().highlight().color(), 1, Qt::DotLine));
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
    drawScaleBar(p);
    drawLegend(p);
}

void MapView::resizeEvent(QResizeEvent *) {
    // The first fit happens here if the area was set while the view was hidden. Later resizes keep
    // the centre and scale the user has chosen and only read the new box.
    if (!fitted_ && area_) fitAll();
    changed();
}

void MapView::mousePressEvent(QMouseEvent *e) {
    setFocus(Qt::MouseFocusReason);
    pressed_ = e->position().toPoint();
    last_ = e->position();
    dragging_ = false;
    if (e->button() == Qt::LeftButton && (e->modifiers() & Qt::ShiftModifier)) {
        measureAt(e->position());
        pressed_ = QPoint(-1000000, -1000000); // no pick and no drag follow
        dragging_ = true;
        return;
    }
    if (e->button() == Qt::RightButton) {
        boxing_ = true;
        // The band is created on first use as a child of the view and then reused for later boxes.
        if (!band_) band_ = new QRubberBand(QRubberBand::Rectangle, this);
        band_->setGeometry(QRect(pressed_, QSize()));
        band_->show();
    }
}

// Mouse tracking is on, so this also runs with no button held and keeps the coordinates in the
// status line current.
void MapView::mouseMoveEvent(QMouseEvent *e) {
    const auto [n, east] = toPlane(e->position());
    if (onState) {
        QString text = QStringLiteral("X: %1  Y: %2").arg(number(n), number(east));
        if (pointerText) text += pointerText(n, east);
        onState(text);
    }
    if (boxing_) {
        band_->setGeometry(QRect(pressed_, e->position().toPoint()).normalized());
        return;
    }
    if (!(e->buttons() & Qt::LeftButton)) return;
    // Movement under 4 pixels still counts as a click, so an unsteady hand can pick a point. last_
    // keeps the press position until then, so the first pan includes those pixels and the map does
    // not lag behind the pointer.
    if (!dragging_ && (e->position().toPoint() - pressed_).manhattanLength() < 4) return;
    dragging_ = true;
    panBy(e->position() - last_);
    last_ = e->position();
}

void MapView::mouseReleaseEvent(QMouseEvent *e) {
    if (boxing_ && e->button() == Qt::RightButton) {
        boxing_ = false;
        band_->hide();
        const QRect r = QRect(pressed_, e->position().toPoint()).normalized();
        // A box less than 3 pixels wide or high is taken as a mere right click and does not touch
        // the navigator's list.
        if (r.width() >= 3 && r.height() >= 3 && onBox) onBox(boxOf(QRectF(r)));
        return;
    }
    if (e->button() != Qt::LeftButton) return;
    // The end of a drag must not also pick the point that happens to lie under the pointer.
    if (dragging_) {
        dragging_ = false;
        return;
    }
    // With Ctrl the place itself is meant, so it is tested before the search for a point and works
    // on empty ground too.
    if ((e->modifiers() & Qt::ControlModifier) && onPlace) {
        const auto [n, east] = toPlane(e->position());
        onPlace(n, east);
        return;
    }
    readNow();
    if (auto key = pointAt(e->position()); key && onPick) onPick(*key);
}

void MapView::wheelEvent(QWheelEvent *e) {
    // One notch of a usual wheel is 120 units and zooms by 1.25; two notches give about 1.56. Fine
    // devices send fractions, so 60 units give half a step, about 1.12.
    const double steps = e->angleDelta().y() / 120.0;
    if (steps == 0) return;
    zoomBy(std::pow(1.25, steps), e->position());
    e->accept();
}

void MapView::keyPressEvent(QKeyEvent *e) {
    // The arrows move by a quarter of the window. The signs are those of a drag: the left arrow
    // pushes the picture right and so shows what lies to the west.
    const double w = width() / 4.0, h = height() / 4.0;
    switch (e->key()) {
    case Qt::Key_Left:
        panBy({w, 0});
        break;
    case Qt::Key_Right:
        panBy({-w, 0});
        break;
    case Qt::Key_Up:
        panBy({0, h});
        break;
    case Qt::Key_Down:
        panBy({0, -h});
        break;
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        zoomBy(Step);
        break;
    case Qt::Key_Minus:
        zoomBy(1 / Step);
        break;
    case Qt::Key_Home:
    case Qt::Key_Asterisk:
        fitAll();
        break;
    case Qt::Key_Escape:
        // Escape is consumed only when there is a measurement to clear. Otherwise the event is
        // ignored, so that a parent can handle it.
        if (!measure_) {
            e->ignore();
            return;
        }
        measure_.reset();
        update();
        if (onState) onState({});
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // The view may have moved since the last reading, so it is brought up to date before the
        // point within 12 pixels of the crosshair is looked for.
        readNow();
        if (auto key = pointAt(centreOfScreen(), 12); key && onPick) onPick(*key);
        break;
    default:
        QWidget::keyPressEvent(e);
        return;
    }
    e->accept();
}

// ---- the window -------------------------------------------------------------------------------

frmСхема::frmСхема(QWidget *) : QWidget(nullptr) {
    // The parent given to the constructor is ignored and null is passed on, so this is a top-level
    // window of its own.
    setWindowTitle(QStringLiteral("Схема пунктов"));
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(4, 4, 4, 4);
    v->setSpacing(4);
    auto *bar = new QHBoxLayout;
    auto button = [&](const char *name, const QString &caption, const QString &tip) {
        auto *b = new QPushButton(caption, this);
        b->setObjectName(QString::fromUtf8(name));
        b->setToolTip(tip);
        b->setAutoDefault(false);
        bar->addWidget(b);
        return b;
    };
    cmdВсе = button("cmdВсе", QStringLiteral("Все точки"), QStringLiteral("Показать все точки (Home)"));
    cmdКрупнее = button("cmdКрупнее", QStringLiteral("Крупнее"), QStringLiteral("Увеличить масштаб (+)"));
    cmdМельче = button("cmdМельче", QStringLiteral("Мельче"), QStringLiteral("Уменьшить масштаб (-)"));
    cmdВыбратьВидимые = button("cmdВыбратьВидимые", QStringLiteral("Точки в окне"),
                               QStringLiteral("Оставить в навигаторе точки, видимые на схеме"));
    cmdНайти = button("cmdНайти", QStringLiteral("Найти пункт"),
                      QStringLiteral("Показать крупно пункт с указанным именем (Ctrl+F)"));
    cmdСохранить = button("cmdСохранить", QStringLiteral("Сохранить изображение"),
                          QStringLiteral("Записать схему, как она видна, в файл PNG или PDF"));
    cmdПечать = button("cmdПечать", QStringLiteral("Печать"),
                       QStringLiteral("Напечатать схему, как она видна (Ctrl+P)"));
    cmdРядом = button("cmdРядом", QStringLiteral("Пункты рядом"),
                      QStringLiteral("Пункты вокруг перекрестия; вокруг любого места — щелчок с Ctrl"));
    bar->addStretch(1);
    v->addLayout(bar);

    picСхема = new MapView(this);
    picСхема->setObjectName(QStringLiteral("picСхема"));
    picСхема->setAccessibleName(QStringLiteral("Схема пунктов"));
    picСхема->setAccessibleDescription(
        QStringLiteral("Стрелки сдвигают схему, + и - меняют масштаб, Home показывает все точки, Enter "
                       "переходит к точке в перекрестии. Рамка правой кнопкой оставляет в навигаторе "
                       "точки внутри нее. Shift и щелчок в двух местах измеряют расстояние и дирекционный "
                       "угол, Esc отменяет измерение. Ctrl и щелчок показывают пункты рядом с местом."));
    v->addWidget(picСхема, 1);
    lblСостояние = new QLabel(this);
    lblСостояние->setObjectName(QStringLiteral("lblСостояние"));
    // The name a screen reader says is the line itself; what it is, is its description.
    lblСостояние->setAccessibleDescription(QStringLiteral("Состояние схемы"));
    v->addWidget(lblСостояние);

    QObject::connect(cmdВсе, &QPushButton::clicked, this, [this] { picСхема->fitAll(); });
    QObject::connect(cmdКрупнее, &QPushButton::clicked, this, [this] { picСхема->zoomBy(Step); });
    QObject::connect(cmdМельче, &QPushButton::clicked, this, [this] { picСхема->zoomBy(1 / Step); });
    QObject::connect(cmdВыбратьВидимые, &QPushButton::clicked, this,
                     [this] { SelectBox(picСхема->visibleBox()); });
    QObject::connect(cmdНайти, &QPushButton::clicked, this, [this] { cmdНайти_Click(); });
    QObject::connect(cmdСохранить, &QPushButton::clicked, this, [this] { cmdСохранить_Click(); });
    QObject::connect(cmdПечать, &QPushButton::clicked, this, [this] { cmdПечать_Click(); });
    auto *print = new QShortcut(QKeySequence::Print, this);
    QObject::connect(print, &QShortcut::activated, this, [this] { cmdПечать_Click(); });
    QObject::connect(cmdРядом, &QPushButton::clicked, this, [this] {
        const auto [n, east] = picСхема->crosshair();
        NearPlace(n, east);
    });
    picСхема->onPlace = [this](double n, double east) { NearPlace(n, east); };
    auto *find = new QShortcut(QKeySequence::Find, this);
    QObject::connect(find, &QShortcut::activated, this, [this] { cmdНайти_Click(); });
    // Adds latitude and longitude to the pointer's coordinates. Nothing is added when the current
    // point's system has no definition or the conversion gives no result.
    picСхема->pointerText = [this](double north, double east) -> QString {
        if (system_.isEmpty()) return {};
        const auto g = data::geodesy::ToGeographic(system_, {north, east});
        if (!g) return {};
        return QStringLiteral("  B: %1  L: %2")
            .arg(data::geodesy::FormatDms(g->lat, 2), data::geodesy::FormatDms(g->lon, 2));
    };
    picСхема->onPick = [this](qint64 key) { Pick(key); };
    picСхема->onBox = [this](const data::AreaBox &b) { SelectBox(b); };
    picСхема->onState = [this](const QString &pointer) {
        // A notice stays while the mouse merely moves, and goes when the view reports something
        // else, such as a new reading or a measurement.
        if (pointer.isEmpty()) notice_.clear();
        showState(pointer);
    };
    // A clearance lowered meanwhile (here or by another copy) hides its points at the next frame.
    picСхема->beforeRead = [this] {
        // This runs inside fitAll() and readNow(), so it does not go through setArea(), which
        // could start another fit and would schedule another reading.
        if (refreshClearance()) picСхема->replaceArea(makeArea());
    };

    refreshClearance();
    // Attaching loads the area and writes the status line, so it comes after the view, the label
    // and the callbacks are in place.
    navigator();
    setFocusProxy(picСхема);
}

frmСхема::~frmСхема() {
    // Cut here while the window is still whole. QObject would drop the connections only in its own
    // destructor, after this class's members are gone.
    for (const auto &c : links_)
        QObject::disconnect(c);
}

// Uses the navigator already attached, then one that is open, then opens one. The result can still
// be null, and callers check for that.
frmНавигатор *frmСхема::navigator() {
    if (!nav_) {
        frmНавигатор *nav = frmНавигатор::find();
        if (!nav) nav = frmНавигатор::open();
        if (nav) attach(nav);
    }
    return nav_;
}

void frmСхема::attach(frmНавигатор *nav) {
    // The old links go first, so that a former navigator no longer drives this map and attaching
    // again does not make the slots run twice.
    for (const auto &c : links_)
        QObject::disconnect(c);
    links_.clear();
    nav_ = nav;
    links_ << QObject::connect(nav->Data1(), &data::DataControl::recordsetChanged, this,
                               [this] { Reload(); });
    links_ << QObject::connect(nav->Data1(), &data::DataControl::repositioned, this, [this] { Follow(); });
    // While the card is being edited the navigator's list stays where it is: so do the map's choices.
    links_ << QObject::connect(nav->Data1(), &data::DataControl::enabledChanged, cmdВыбратьВидимые,
                               &QWidget::setEnabled);
    // The signal reports only later changes, so the present state has to be copied once.
    cmdВыбратьВидимые->setEnabled(nav->Data1()->isEnabled());
    Reload();
}

// Returns true only when the clearance differs from the remembered one, which tells the caller to
// rebuild the area. With no database, a failed query or an empty answer, the value for an empty
// clearance is used.
bool frmСхема::refreshClearance() {
    QString now;
    if (data::Database *db = data::Database::current()) {
        try {
            now = data::CurrentClearance(*db, session().userCode());
        } catch (const data::DbError &e) {
            NORTAP_PASSED_OVER(::nortap::log::points, Clearance, e);
        }
    }
    // One that cannot be read shows the least.
    if (now.isEmpty()) now = data::NormaliseClearance({});
    if (now == clearance_) return false;
    clearance_ = now;
    return true;
}

// Gives null when there is no navigator or the source cannot be had. MapView takes a null area as
// nothing to read and draws an empty plan.
std::shared_ptr<data::PointArea> frmСхема::makeArea() {
    if (!nav_) return {};
    try {
        // The view as it stands: with a restriction put on it too.
        auto rs = nav_->recordset();
        return std::make_shared<data::PointArea>(rs ? rs->source() : nav_->listSource(), clearance_);
    } catch (const data::DbError &e) {
        NORTAP_PASSED_OVER(::nortap::log::points, MapDisplay, e);
        return {};
    }
}

bool frmСхема::event(QEvent *e) {
    // The clearance may have changed while another window was in front, so it is checked as soon
    // as this one becomes active.
    if (e->type() == QEvent::WindowActivate && refreshClearance()) Reload();
    return QWidget::event(e);
}

void frmСхема::Reload() {
    if (!nav_) return;
    refreshClearance();
    picСхема->setArea(makeArea());
    Follow();
}

void frmСхема::Follow() {
    if (!nav_) return;
    // A new clearance needs a new area, and Reload() calls this method again at its end. That
    // inner call normally finds the clearance unchanged and does the work, so the outer one
    // returns.
    if (refreshClearance()) {
        Reload();
        return;
    }
    const qint64 code = nav_->CurrentCode();
    std::optional<data::AreaPoint> where;
    try {
        auto rs = nav_->recordset();
        // The place is looked up through the same source and clearance as the map itself, so the
        // ring follows the rules that hold for the drawn points.
        if (code && rs) where = data::PointArea(rs->source(), clearance_).locate(code);
    } catch (const data::DbError &e) {
        NORTAP_PASSED_OVER(::nortap::log::points, MapDisplay, e);
    }
    picСхема->setCurrent(code, where);
    system_.clear();
    // The plane is the current point's: its latitude and longitude are those of its system.
    if (data::Database *db = data::Database::current(); db && code) {
        try {
            // A register without the definition column leaves system_ empty, and the status line
            // then shows X and Y alone. In the query %3 stands both for the directory table and
            // for the point's field of the same name that refers to it.
            if (db->columnsPresent(QStringLiteral("Номенклатура"), {QStringLiteral("Определение")}) > 0)
                system_ =
                    db->scalar(QStringLiteral("SELECT n.%1 FROM %2 p JOIN %3 n ON n.%4 = p.%3 WHERE p.%4 = ?")
                                   .arg(db->quote(QStringLiteral("Определение")),
                                        db->quote(QStringLiteral("Точки геодезические")),
                                        db->quote(QStringLiteral("Номенклатура")),
                                        db->quote(QStringLiteral("Код"))),
                               {code})
                        .toString()
                        .trimmed();
        } catch (const data::DbError &e) {
            NORTAP_PASSED_OVER(::nortap::log::points, MapDisplay, e);
        }
    }
    showState({});
}

void frmСхема::NearPlace(double north, double east) {
    auto *w = dynamic_cast<frmПунктыРядом *>(WindowRegistry::instance().open(frmПунктыРядом::windowName()));
    // The cast gives null when the window was not opened or is of another type, and the request is
    // then dropped.
    if (!w) return;
    w->FromPlace(north, east);
    w->show();
    w->raise();
}

void frmСхема::cmdНайти_Click() {
    const auto name = dialogs().input(QStringLiteral("Имя пункта:"), QStringLiteral("Найти пункт"));
    if (!name || name->trimmed().isEmpty()) return;
    bool found = false;
    // A failed search stops here, so the user is not told that the point is missing when it could
    // not be looked for.
    if (!forms::reported([&] { found = FindPoint(name->trimmed()); })) return;
    if (!found)
        dialogs().message(
            QStringLiteral("Пункт '%1' на схеме не показан: его нет в списке навигатора, у него нет "
                           "координат или к ним нет допуска.")
                .arg(name->trimmed()),
            QStringLiteral("Найти пункт"));
}

// Several points can share a name. Their keys are tried in ascending order, and the first that has
// a place under the current source and clearance is shown and picked. False means that none had
// one, or that there is no navigator or database.
bool frmСхема::FindPoint(const QString &name) {
    frmНавигатор *nav = navigator();
    data::Database *db = data::Database::current();
    if (!nav || !db) return false;
    refreshClearance();
    auto rs = nav->recordset();
    const data::PointArea area(rs ? rs->source() : nav->listSource(), clearance_);
    // Of the points of that name, the first the map shows.
    QSqlQuery q =
        db->exec(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ? ORDER BY %1")
                     .arg(db->quote(QStringLiteral("Код")), db->quote(QStringLiteral("Точки геодезические")),
                          db->quote(QStringLiteral("Имя"))),
                 {name});
    std::vector<qint64> keys;
    while (q.next())
        keys.push_back(q.value(0).toLongLong());
    q.finish();
    for (qint64 key : keys)
        if (const auto where = area.locate(key)) {
            // Close up: a hundred metres across the window.
            picСхема->showPlace(where->x, where->y, std::max(picСхема->width(), 100) / 100.0);
            Pick(key);
            // Pick() does nothing while the navigator is disabled during editing, so the found
            // point is marked here directly.
            picСхема->setCurrent(key, where);
            return true;
        }
    return false;
}

void frmСхема::cmdСохранить_Click() {
    int chosen = 0;
    QString path = dialogs().saveFile(QStringLiteral("Сохранить изображение"), QDir::homePath(),
                                      {QStringLiteral("PNG (*.png)"), QStringLiteral("PDF (*.pdf)")}, &chosen,
                                      QStringLiteral("Схема.png"));
    if (path.isEmpty()) return;
    const QString suffix = QFileInfo(path).suffix().toLower();
    // The suffix typed by the user decides; the chosen filter counts only when the suffix is
    // neither pdf nor png. With the PDF filter, a name without a suffix gets .pdf, while another
    // suffix is left in place and the content is PDF.
    const bool pdf = suffix == QLatin1String("pdf") || (suffix != QLatin1String("png") && chosen == 1);
    if (suffix.isEmpty()) path += pdf ? QStringLiteral(".pdf") : QStringLiteral(".png");
    if (!SaveImage(path, pdf))
        dialogs().message(QStringLiteral("Файл '%1' не записан.").arg(QDir::toNativeSeparators(path)),
                          QStringLiteral("Сохранить изображение"), Icon::Critical);
}

namespace {
// The view on a page, as large as it fits, its proportions kept.
bool paintFitted(QPaintDevice *page, const QPixmap &view) {
    QPainter p;
    if (!p.begin(page)) return false;
    // A view of 800 by 400 on a page of 2000 by 3000 becomes 2000 by 1000 and is placed in the top
    // left corner.
    const QSize fitted = view.size().scaled(QSize(page->width(), page->height()), Qt::KeepAspectRatio);
    p.drawPixmap(QRect(QPoint(0, 0), fitted), view);
    return p.end();
}
} // namespace

void frmСхема::cmdПечать_Click() {
    const QString caption = QStringLiteral("Печать схемы");
    // A pending reading is finished first, since the picture is taken from what the widget draws
    // at this moment.
    picСхема->readNow();
    const QPixmap view = picСхема->grab();
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(QStringLiteral("Схема пунктов"));
    // Set before the dialog opens, so the user sees the orientation that suits the picture and can
    // still change it.
    printer.setPageOrientation(view.width() > view.height() ? QPageLayout::Landscape : QPageLayout::Portrait);
    if (!dialogs().print(&printer, caption)) return;
    // Into a file: made the user's alone before a byte is written, as the saved images are.
    const QString file = printer.outputFileName();
    // A file name is present only when the user prints into a file. The file is created and
    // restricted first, and it is closed at the end of this block, before the printer begins to
    // write.
    if (!file.isEmpty()) {
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            !f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
            dialogs().message(QStringLiteral("Файл '%1' не записан.").arg(QDir::toNativeSeparators(file)),
                              caption, Icon::Critical);
            return;
        }
    }
    if (!paintFitted(&printer, view))
        dialogs().message(QStringLiteral("Схема не напечатана."), caption, Icon::Critical);
}

// Writes through QSaveFile: the content goes to a temporary file that replaces the target only at
// commit(). When a step before that fails, the writing is cancelled and an earlier file of that
// name is left as it was.
bool frmСхема::SaveImage(const QString &path, bool pdf) {
    picСхема->readNow();
    const QPixmap view = picСхема->grab();
    QSaveFile file(path);
    // Without this fallback, a folder where no temporary file can be made causes a failure and not
    // a direct overwrite of the target.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly)) return false;
    // The points' places are the register's coordinates: for the user alone, as the exports are.
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        file.cancelWriting();
        return false;
    }
    bool ok = false;
    if (pdf) {
        // The writer lives only in this block, so it is done with the file before commit() is
        // reached.
        QPdfWriter w(&file);
        w.setTitle(QStringLiteral("Схема пунктов"));
        w.setPageOrientation(view.width() > view.height() ? QPageLayout::Landscape : QPageLayout::Portrait);
        ok = paintFitted(&w, view);
    } else {
        ok = view.save(&file, "PNG");
    }
    if (!ok) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

void frmСхема::Pick(qint64 key) {
    // While a record is being edited the navigator is disabled, and a pick on the map must not
    // move it off that record.
    if (frmНавигатор *nav = navigator(); nav && nav->Data1()->isEnabled()) nav->MoveToCode(key);
}

// Narrows the navigator's list to the points inside the box. The box and the clearance's own
// condition are joined, so both must hold. Nothing happens without a record set or while the
// navigator is disabled.
void frmСхема::SelectBox(const data::AreaBox &box) {
    frmНавигатор *nav = navigator();
    if (!nav || !nav->recordset() || !nav->Data1()->isEnabled()) return;
    if (refreshClearance()) Reload();
    std::vector<data::Condition> parts{data::PointArea::inside(box)};
    // Points whose coordinates are not shown are not found by them either.
    if (auto allowed = data::ListFilterFor(clearance_)) parts.push_back(*allowed);
    try {
        // A budget of 1 is enough to learn whether there is anything in the box. An empty result
        // counts only if the reading is complete; then the list is left alone and a notice appears
        // in place of an empty navigator.
        const auto inside = data::PointArea(nav->recordset()->source(), clearance_).read(box, 1);
        if (inside.complete && inside.points.empty()) {
            notice_ = QStringLiteral("В рамке нет точек.");
            showState({});
            return;
        }
        nav->Restrict(data::Condition::allOf(parts));
    } catch (const data::DbError &e) {
        forms::reportFailure(e);
    }
}

// Shows one thing by rank: a reading error first, then a notice, and only without either the
// number of points with the current name, the pointer and the measurement. An error thus hides a
// notice until a later reading succeeds.
void frmСхема::showState(const QString &pointer) {
    if (!picСхема->error().isEmpty()) {
        lblСостояние->setText(QStringLiteral("Схема не прочитана: ") + picСхема->error());
        return;
    }
    if (!notice_.isEmpty()) {
        lblСостояние->setText(notice_);
        return;
    }
    const data::AreaReading &r = picСхема->reading();
    QString text = QStringLiteral("Точек на схеме: %1").arg(r.points.size());
    if (!r.complete) text += QStringLiteral(" (прорежено)");
    try {
        // The current name is an extra: if it cannot be read, the failure is logged and the rest
        // of the line is still shown.
        if (auto rs = nav_ ? nav_->recordset() : nullptr; rs && rs->hasCurrent())
            text += QStringLiteral("   Текущий пункт: ") + rs->value(QStringLiteral("Имя")).toString();
    } catch (const data::DbError &e) {
        NORTAP_PASSED_OVER(::nortap::log::points, MapDisplay, e);
    }
    if (!pointer.isEmpty()) text += QStringLiteral("   ") + pointer;
    if (const auto &m = picСхема->measure()) text += QStringLiteral("   ") + MapView::MeasureText(*m);
    lblСостояние->setText(text);
}

} // namespace nortap::points
