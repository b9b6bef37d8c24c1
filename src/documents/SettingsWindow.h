#pragma once
// The settings window frmНастройка: the one row of Настройка in boxes that are always editable,
// a file dialog for the box last pressed with the mouse, and a save that closes the window.

#include "data/DataControl.h"
#include "forms/Controls.h"
#include "forms/RecordView.h"

#include <QPointer>
#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QMdiSubWindow;
class QPushButton;

namespace nortap::documents {

class frmНастройка : public QWidget, public forms::RecordView {
  public:
    explicit frmНастройка(QWidget *parentWindow = nullptr);
    ~frmНастройка() override;

    static QString windowName() { return QStringLiteral("frmНастройка"); }

    // txtFields(i) for 0..3 and 6..8; null for the indices the window lacks.
    QLineEdit *txtFields(int i) const;
    QLabel *lblLabels(int i) const;
    data::DataControl *Data1() const { return data1_; }
    forms::DataBar *Data1Bar() const { return data1Bar_; }
    data::DataControl *recordCursor() const override { return data1_; }
    QPushButton *cmdRefresh() const { return cmdRefresh_; }
    QPushButton *cmdUpdate() const { return cmdUpdate_; }
    QComboBox *cboВтораяСистема; // the second coordinate system of the card, this user's
    QPushButton *Command1;
    // The box last pressed with the mouse; moving in with the keyboard leaves it.
    int BrowseTarget = 0;

    void Form_Activate();
    void Data1_Reposition();
    void txtFields_MouseDown(int i);
    void Command1_Click();
    void cmdUpdate_Click();

  protected:
    bool event(QEvent *e) override;
    bool eventFilter(QObject *o, QEvent *e) override;

  private:
    data::DataControl *data1_ = nullptr;
    forms::DataBar *data1Bar_ = nullptr;
    QPushButton *cmdRefresh_ = nullptr;
    QPushButton *cmdUpdate_ = nullptr;
    void hookFrame();
    void place();
    bool backInAppFolder();
    // The program-wide values that follow the row: the pictures folder of the open windows.
    void settingsChanged();

    QLineEdit *boxes_[9] = {};
    QLabel *labels_[9] = {};
    QList<forms::TextBox *> bound_;
    QPointer<QMdiSubWindow> frame_;
    bool placed_ = false;
};

} // namespace nortap::documents
