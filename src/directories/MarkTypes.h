#pragma once
// The mark types directory frmМарки (table Марки): the drawing of each mark previewed and shown at
// 1:1, the regulation it follows chosen from Нормативы.

#include "MissingRow.h"
#include "forms/RecordWindow.h"

#include <QCheckBox>

namespace nortap::directories {

class frmМарки : public forms::RecordWindowBase {
  public:
    explicit frmМарки(QWidget *parentWindow, QWidget *qtParent = nullptr);

    QPushButton *CmdОбзор = nullptr;
    QPushButton *CmdНормативы = nullptr;
    QPushButton *CmdПримечание = nullptr;
    QPushButton *cmdРисунок = nullptr;
    QCheckBox *Check1 = nullptr;
    forms::PicturePreview *Image1 = nullptr;
    bool NoPicture = true;

    void ShowMarkPicture();
    void UpdateControls() override;
    void cmdUpdate_Click() override;
    void Check1_Click();
    void CmdОбзор_Click();
    void cmdРисунок_Click();
    void CmdНормативы_Click();
    void CmdПримечание_Click();

  protected:
    void showRecord() override;
    void setNewRecordDefaults() override;
    void newRecordFailed(const data::DbError &e) override;
    forms::layouts::Node layoutTree() override;

  private:
    void reportMissingLater(const QString &text);
    PlaceholderReferences references_;
    QString missing_; // the missing-file message the current display step leaves to report
    bool reportQueued_ = false;
};

} // namespace nortap::directories
