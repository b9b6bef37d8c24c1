#pragma once
// The organisations directory frmОрганизации (table Организации) in its two modes: the owner of
// the installation (Тип 0) or every other organisation (Тип 1). All but the short name stand on
// five tab pages.

#include "forms/RecordWindow.h"

namespace nortap::directories {

// The column of the accountant's second name box; a register made before it existed lacks it.
inline const QString AccountantPatronymic = QStringLiteral("Бух Отчество");

class frmОрганизации : public forms::RecordWindowBase {
  public:
    explicit frmОрганизации(QWidget *parentWindow, QWidget *qtParent = nullptr);

    // The mode the window was opened in; it keeps it for its list and its new rows, whatever
    // later openers set.
    bool ownerMode() const { return owner_; }

    void UpdateControls() override;
    void EN_CL();

  protected:
    void setNewRecordDefaults() override;
    void framed(QMdiSubWindow *frame) override;
    forms::layouts::Node layoutTree() override;

  private:
    bool owner_ = false;
};

} // namespace nortap::directories
