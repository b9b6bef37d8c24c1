#pragma once
// The settlements directory frmПоселение (table Поселения), to which points are assigned.

#include "forms/RecordWindow.h"

namespace nortap::directories {

class frmПоселение : public forms::RecordWindowBase {
  public:
    explicit frmПоселение(QWidget *parentWindow, QWidget *qtParent = nullptr);
};

} // namespace nortap::directories
