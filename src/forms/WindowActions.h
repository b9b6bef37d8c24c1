#pragma once
// The small operations every window shares, record window or list: the hourglass, closing with the
// frame, the record counter of a navigation bar.

#include "data/DataControl.h"

#include <QWidget>

namespace nortap::forms {

// The hourglass pointer on or off (nested requests collapse into one).
void MousePointer(bool hourglass);
// Closes a window together with its child-window frame.
void closeWindow(QWidget *w);
// The bar's caption "Запись: n из m" for its cursor's place.
void ShowCounter(data::DataControl &c);

} // namespace nortap::forms
