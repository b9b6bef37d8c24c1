#pragma once
// The history of one point, newest first: when, who, which field, from what, to what. Coordinates
// the user's clearance does not cover are masked as on the card (on a register of server accounts
// the server never sends them).

#include "data/Database.h"

#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;
class QTableWidget;

namespace nortap::points {

class PointHistory : public QWidget {
  public:
    // A window of its own beside the card (closed with it).
    // `restored`: told after a value is put back (the card reads the point again).
    PointHistory(data::Database &db, qint64 pointCode, const QString &pointName, QWidget *parent,
                 std::function<void()> restored = {});

    static QString windowName() { return QStringLiteral("frmИстория"); }
    QTableWidget *grdИстория;
    QPushButton *cmdВернуть;

    // Puts back the value the selected change replaced, once the user agrees.
    void cmdВернуть_Click();

    // What a hidden value shows.
    static QString hiddenText() { return QStringLiteral("********"); }

  private:
    void load();
    void updateControls();

    data::Database &db_;
    qint64 code_;
    std::function<void()> restored_;
    QLabel *status_;
};

} // namespace nortap::points
