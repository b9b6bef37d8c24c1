#pragma once
// The personal questionnaire frmАнкета: one person of Граждане per record, on the four pages
// "Основные", "Рождение", "Проживание", "Другие" of the tab strip tbsOptions. Ctrl+Tab and
// Ctrl+Shift+Tab turn the pages. The sex check box reads "Мужской" ticked and "Женский" not, and is
// usable only in an edit entered through "Изменить". Boxes kept hidden (nationality, citizenship,
// identifier, the death date, the further boxes on the birth place) never write their column.

#include "forms/RecordWindow.h"

#include <QTabWidget>

namespace nortap::users {

class frmАнкета : public forms::RecordWindowBase {
  public:
    explicit frmАнкета(QWidget *parentWindow, QWidget *qtParent = nullptr);
    ~frmАнкета() override;

    QTabWidget *tbsOptions = nullptr;
    QList<QWidget *> picOptions;
    forms::CheckBoxField *chkFields = nullptr;
    bool adding() const { return newRecordPending; }

    void cmdAdd_Click() override;
    void cmdUpdate_Click() override;
    void KeyDown(const QString &control, int keyCode) override;
    void UpdateControls() override;

  protected:
    void showRecord() override;
    void framed(QMdiSubWindow *frame) override;
    bool eventFilter(QObject *o, QEvent *e) override;

  private:
    void showSex();
};

} // namespace nortap::users
