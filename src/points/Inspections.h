#pragma once
// The inspections of the navigator's point (table Обследования), newest first: the date, the state
// from its directory, the organisation, the inspector, the state of the outer sign and a note. The
// window follows the navigator as the card does; what it stores shows on the card's line at once.

#include "forms/RecordWindow.h"
#include "points/Navigator.h"

namespace nortap::points {

class frmОбследования : public forms::RecordWindowBase, public NavigatorFollower {
  public:
    explicit frmОбследования(QWidget *parentWindow, QWidget *qtParent = nullptr);

    static QString windowName() { return QStringLiteral("frmОбследования"); }
    // The point whose inspections are shown (0: none).
    qint64 point() const { return point_; }

    void FollowNavigator(qint64 code) override;
    void Data1_Reposition() override;
    void UpdateControls() override;

  protected:
    void setNewRecordDefaults() override;

  private:
    void showCaption();
    qint64 point_ = 0;
};

} // namespace nortap::points
