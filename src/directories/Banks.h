#pragma once
// The banks directory frmБанки (table Банки): Enter walks the fields in order.

#include "forms/RecordWindow.h"

namespace nortap::directories {

class frmБанки : public forms::RecordWindowBase {
  public:
    explicit frmБанки(QWidget *parentWindow, QWidget *qtParent = nullptr);

    void Data1_Reposition() override;
    void Data1_Error(int number, const QString &text, bool *suppress) override;
    void UpdateControls() override;

  protected:
    void framed(QMdiSubWindow *frame) override;
};

} // namespace nortap::directories
