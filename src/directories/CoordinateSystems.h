#pragma once
// The coordinate systems directory frmНоменклатура (table Номенклатура): X, Y and Z masked above the
// user's clearance, the list restricted to what the user may see, the creator and the change date.

#include "forms/RecordWindow.h"

class QLabel;

namespace nortap::directories {

class frmНоменклатура : public forms::RecordWindowBase {
  public:
    explicit frmНоменклатура(QWidget *parentWindow, QWidget *qtParent = nullptr);

    forms::SecrecyCombo *Combo1 = nullptr;
    QPushButton *cmdprim = nullptr;
    // Beside the definition box (txtFields(9)): the system's name from PROJ, or why PROJ refuses it.
    QLabel *lblОпределение = nullptr;

    void cmdUpdate_Click() override;
    void UpdateControls() override;
    void cmdprim_Click();
    // Whether X, Y and Z show asterisks.
    bool masked() const;

  protected:
    void showRecord() override;
    void setNewRecordDefaults() override;
    void beforeSave() override;
    void framed(QMdiSubWindow *frame) override;
    forms::layouts::Node layoutTree() override;

  private:
    bool hasDefinitionColumn() const;
    void showDefinitionName();
};

} // namespace nortap::directories
