/*
 * Works out where a child window opens from the screen or the child area, the frame's size hint
 * and the navigator's right edge. Twips become pixels at the logical resolution of the frame's
 * screen. A null frame gives 0, and both vertical rules raise a negative result to 0.
 */
#include "Placement.h"

#include "forms/WindowRegistry.h"
#include "forms/core/Twips.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScreen>

namespace nortap::forms {

namespace {
const QScreen *screenOf(const QMdiSubWindow *frame) {
    return frame ? frame->screen() : nullptr;
}
} // namespace

int LeftBesideNavigator(const QMdiSubWindow *frame, int twips) {
    const QScreen *sc = screenOf(frame);
    if (!sc) return 0;
    const double dpiX = sc->logicalDotsPerInchX();
    int left = twipsToPixels(twips, dpiX);
    if (QMdiSubWindow *nav =
            WindowRegistry::frameOf(WindowRegistry::instance().find(QStringLiteral("frmНавигатор"))))
        left += nav->x() + nav->width();
    return left;
}

int TopAboveMiddle(const QMdiSubWindow *frame) {
    const QScreen *sc = screenOf(frame);
    if (!sc) return 0;
    const double dpiY = sc->logicalDotsPerInchY();
    const int screenH = pixelsToTwips(sc->geometry().height(), dpiY);
    const int winH = pixelsToTwips(frame->sizeHint().height(), dpiY);
    // A screen of 15000 twips and a window of 9000 give (15000 − 9000 − 1500) / 2 = 2250 twips
    // from the top.
    return twipsToPixels(std::max(0, (screenH - winH - 1500) / 2), dpiY);
}

int TopAtQuarter(const QMdiSubWindow *frame) {
    if (!frame) return 0;
    const QMdiArea *area = frame->mdiArea();
    const int free = (area ? area->viewport()->height() : 0) - frame->sizeHint().height();
    return std::max(0, free / 4);
}

} // namespace nortap::forms
