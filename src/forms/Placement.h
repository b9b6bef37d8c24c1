#pragma once
// Where record windows open, by the rules the windows share. Each gives a coordinate in pixels of
// the child-window area for the window's frame; the window moves its frame in framed():
//
//     void framed(QMdiSubWindow *f) override {
//         f->move(LeftBesideNavigator(f, 800), TopAboveMiddle(f));
//     }

class QMdiSubWindow;

namespace nortap::forms {

// The navigator's right edge plus `twips` (just `twips` when no navigator is open).
int LeftBesideNavigator(const QMdiSubWindow *frame, int twips);
// (screen height − window height − 1500 twips) / 2, never above the top.
int TopAboveMiddle(const QMdiSubWindow *frame);
// A quarter of the height the child-window area leaves free below the window, never above the top.
int TopAtQuarter(const QMdiSubWindow *frame);

} // namespace nortap::forms
