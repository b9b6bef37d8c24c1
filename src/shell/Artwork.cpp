/*
 * Paints the program's pictures at run time with QPainter, so no image files have to be found on
 * disk. The icon and the two larger pictures place their shapes by fractions of the requested
 * size, so one set of numbers serves different sizes; the status pictures are laid out in fixed
 * pixels on a 16 by 16 square. Later shapes cover earlier ones, so the order of the drawing calls
 * is part of the picture.
 */
#include "Artwork.h"

#include <QPainter>
#include <QPainterPath>

namespace nortap::art {

QPixmap programIcon(int size) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = size;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x1f, 0x4e, 0x8c));
    p.drawEllipse(QRectF(0.02 * s, 0.02 * s, 0.96 * s, 0.96 * s));
    // the pyramid of the signal
    QPen frame(QColor(0xf4, 0xe9, 0xc8), std::max(1.0, s / 24));
    // The frame pen is s / 24 wide but never below one pixel: 48 gives 2, while 16 would give 0.67
    // and gets 1, so the lines survive at the smallest size.
    p.setPen(frame);
    p.drawLine(QPointF(0.5 * s, 0.16 * s), QPointF(0.22 * s, 0.78 * s));
    p.drawLine(QPointF(0.5 * s, 0.16 * s), QPointF(0.78 * s, 0.78 * s));
    p.drawLine(QPointF(0.5 * s, 0.16 * s), QPointF(0.5 * s, 0.82 * s));
    p.drawLine(QPointF(0.31 * s, 0.58 * s), QPointF(0.69 * s, 0.58 * s));
    // the mark in the ground
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xd9, 0x3b, 0x2b));
    // The two dots come after the lines so that they cover the ends meeting at the apex (0.16) and
    // at the foot of the centre post (0.82).
    p.drawEllipse(QPointF(0.5 * s, 0.82 * s), s / 14, s / 14);
    p.drawEllipse(QPointF(0.5 * s, 0.16 * s), s / 18, s / 18);
    return pm;
}

QIcon programIconSet() {
    QIcon icon;
    // Each size is drawn afresh instead of scaling one bitmap, which keeps the minimum line width
    // effective in the small icons.
    for (int s : {16, 24, 32, 48, 64, 128})
        icon.addPixmap(programIcon(s));
    return icon;
}

QPixmap surveyPlan(const QSize &size) {
    QPixmap pm(size);
    pm.fill(QColor(0xf7, 0xf3, 0xe3));
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = size.width(), h = size.height();
    p.setPen(QPen(QColor(0xc8, 0xbf, 0xa0), 1));
    for (int i = 1; i < 6; ++i) {
        p.drawLine(QPointF(w * i / 6, 0), QPointF(w * i / 6, h));
        p.drawLine(QPointF(0, h * i / 6), QPointF(w, h * i / 6));
    }
    p.setPen(QPen(QColor(0xa0, 0x6a, 0x2c), 1.5));
    p.setBrush(Qt::NoBrush);
    for (int i = 1; i <= 5; ++i) {
        QPainterPath c;
        // The contour radii grow in equal steps: i = 1 gives 0.096 of the width and 0.08 of the
        // height, i = 5 gives 0.48 and 0.40. The widest ring reaches 1.03 of the width and is
        // clipped at the right edge.
        const double r = i * 0.08;
        c.addEllipse(QPointF(w * 0.55, h * 0.45), w * r * 1.2, h * r);
        p.drawPath(c);
    }
    p.setPen(QPen(QColor(0x2c, 0x6e, 0xa8), 3));
    QPainterPath river;
    river.moveTo(0, h * 0.85);
    river.cubicTo(w * 0.3, h * 0.7, w * 0.6, h * 0.95, w, h * 0.78);
    p.drawPath(river);
    const QPointF pts[] = {
        {w * 0.2, h * 0.2}, {w * 0.55, h * 0.45}, {w * 0.82, h * 0.25}, {w * 0.3, h * 0.62}};
    p.setPen(QPen(QColor(0x40, 0x40, 0x40), 1, Qt::DashLine));
    p.drawPolyline(pts, 4);
    p.setPen(QPen(Qt::black, 1.5));
    p.setBrush(QColor(0xd9, 0x3b, 0x2b));
    for (const QPointF &pt : pts) {
        const double r = std::max(3.0, w / 40);
        const QPointF tri[] = {
            {pt.x(), pt.y() - r}, {pt.x() - r, pt.y() + r * 0.7}, {pt.x() + r, pt.y() + r * 0.7}};
        p.drawPolygon(tri, 3);
    }
    return pm;
}

QPixmap theodolite(const QSize &size) {
    QPixmap pm(size);
    pm.fill(QColor(0x23, 0x2b, 0x36));
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = size.width(), h = size.height();
    p.setPen(QPen(QColor(0xc9, 0x9a, 0x52), std::max(2.0, w / 40)));
    const QPointF head(w * 0.5, h * 0.42);
    p.drawLine(head, QPointF(w * 0.18, h * 0.95));
    p.drawLine(head, QPointF(w * 0.82, h * 0.95));
    p.drawLine(head, QPointF(w * 0.5, h * 0.97));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xe6, 0xc2, 0x2e));
    p.drawRoundedRect(QRectF(w * 0.34, h * 0.2, w * 0.32, h * 0.22), w * 0.04, w * 0.04);
    p.setBrush(QColor(0x55, 0x5b, 0x66));
    p.drawRect(QRectF(w * 0.2, h * 0.24, w * 0.6, h * 0.07));
    p.setBrush(QColor(0x9f, 0xd3, 0xf0));
    p.drawEllipse(QPointF(w * 0.2, h * 0.275), w * 0.05, h * 0.05);
    return pm;
}

QPixmap statusPicture(const QString &key) {
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    if (key == QLatin1String("Krit_coob")) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xc6, 0x28, 0x28));
        p.drawEllipse(QRectF(1, 1, 14, 14));
        p.setPen(QPen(Qt::white, 2));
        p.drawLine(QPointF(5, 5), QPointF(11, 11));
        p.drawLine(QPointF(11, 5), QPointF(5, 11));
    } else if (key == QLatin1String("Face")) {
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(QColor(0xff, 0xd5, 0x4f));
        p.drawEllipse(QRectF(1, 1, 14, 14));
        p.setBrush(Qt::black);
        p.drawEllipse(QPointF(5.5, 6), 1, 1);
        p.drawEllipse(QPointF(10.5, 6), 1, 1);
        p.setBrush(Qt::NoBrush);
        // Qt measures arc angles in sixteenths of a degree, counterclockwise from three o'clock.
        // Starting at 200 degrees and spanning 140 therefore runs through the bottom of the
        // ellipse and gives a smile.
        p.drawArc(QRectF(4, 6, 8, 6), 200 * 16, 140 * 16);
    } else if (key == QLatin1String("lt")) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x2e, 0x7d, 0x32));
        const QPointF arrow[] = {{11, 2}, {11, 14}, {3, 8}};
        p.drawPolygon(arrow, 3);
    } else {
        // An unknown key, the empty one included, gives a null pixmap, which leaves a label
        // without a picture.
        return {};
    }
    return pm;
}

} // namespace nortap::art
