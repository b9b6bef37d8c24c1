#pragma once
// The personal questionnaire frmАнкета: one person of Граждане per record, on the four pages
// "Основные", "Рождение", "Проживание", "Другие" of the tab strip tbsOptions. Ctrl+Tab and
// Ctrl+Shift+Tab turn the pages. The sex check box reads "Мужской" ticked and "Женский" not, and is
// usable only in an edit entered through "Изменить". Boxes kept hidden (nationality, citizenship,
// identifier, the death date, the further boxes on the birth place) never write their column.

#include "forms/RecordWindow.h"

namespace nortap::users {

class frmАнкета : public forms::RecordWindowBase {
  public:
    explicit frmАнкета(QWidget *parentWindow, QWidget *qtParent = nullptr);

    forms::CheckBoxField *chkFields = nullptr;
    bool adding() const { return newRecordPending(); }

    void cmdAdd_Click() override;
    void cmdUpdate_Click() override;
    void UpdateControls() override;

  protected:
    void showRecord() override;
    void framed(QMdiSubWindow *frame) override;
    void makeOwnControls() override;
    forms::layouts::Node layoutTree() override;

  private:
    void showSex();
    QLabel *sexLabel_ = nullptr;
};

} // namespace nortap::users
