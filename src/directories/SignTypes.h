#pragma once
// The sign types directory frmТипыЗнаков (table Типы знаков): each sign's regulation and mark type,
// chosen from their directories, which open from here as its children.

#include "MissingRow.h"
#include "forms/RecordWindow.h"

namespace nortap::directories {

class frmТипыЗнаков : public forms::RecordWindowBase {
  public:
    explicit frmТипыЗнаков(QWidget *parentWindow, QWidget *qtParent = nullptr);

    QPushButton *CmdНормативы = nullptr;
    QPushButton *cmdМарка = nullptr;
    QPushButton *CmdПримечание = nullptr;

    void UpdateControls() override;
    void CmdНормативы_Click();
    void cmdМарка_Click();
    void CmdПримечание_Click();

  protected:
    void setNewRecordDefaults() override;
    void newRecordFailed(const data::DbError &e) override;

  private:
    PlaceholderReferences references_;
};

} // namespace nortap::directories
