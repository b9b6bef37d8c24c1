#pragma once
// The inspections of the navigator's point (table Обследования), newest first: the date, the state
// from its directory, the organisation, the inspector, the state of the outer sign and a note. The
// window follows the navigator as the card does; what it stores shows on the card's line at once.
// Below the fields, a strip of the inspection's photos: added by the file dialog (copied into the
// point's subfolder of the pictures folder), opened 1:1 in the picture viewer.

#include "forms/RecordWindow.h"
#include "points/Navigator.h"

class QListWidget;
class QPushButton;

namespace nortap::points {

// "Отбор по обследованиям": leaves in the navigator (and so in its list window) the points not
// inspected since a date the user gives, or those last found lost or not found. False when the
// user gave it up or nothing could be restricted.
bool FilterNavigatorByVisits();

class frmОбследования : public forms::RecordWindowBase, public NavigatorFollower {
  public:
    explicit frmОбследования(QWidget *parentWindow, QWidget *qtParent = nullptr);

    static QString windowName() { return QStringLiteral("frmОбследования"); }
    // The point whose inspections are shown (0: none).
    qint64 point() const { return point_; }

    void FollowNavigator(qint64 code) override;
    void Data1_Reposition() override;
    void UpdateControls() override;

    QListWidget *lstФотографии = nullptr;
    QPushButton *cmdФотоДобавить = nullptr;
    QPushButton *cmdФотоУдалить = nullptr;
    // The inspection shown (0: none) and its photos, read again.
    qint64 inspection() const;
    void ShowPhotos();
    void cmdФотоДобавить_Click();
    void cmdФотоУдалить_Click();
    // Opens the photo at `row` of the strip 1:1.
    void OpenPhoto(int row);

  protected:
    void setNewRecordDefaults() override;
    forms::layouts::Node layoutTree() override;

  private:
    void showCaption();
    qint64 point_ = 0;
    bool hasPhotos_ = false; // a register upgraded before the photos has none to show
};

} // namespace nortap::points
