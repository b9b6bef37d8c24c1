#pragma once
// The regulations directory frmНормативы (table Нормативы), with the approval date typed in a mask.

#include "forms/RecordWindow.h"

namespace nortap::directories {

class frmНормативы : public forms::RecordWindowBase {
  public:
    explicit frmНормативы(QWidget *parentWindow, QWidget *qtParent = nullptr);
    forms::MaskedDateBox *MaskEdBox1;

    void cmdUpdate_Click() override;

  protected:
    void prepareNewRecord(bool started) override;
};

} // namespace nortap::directories
