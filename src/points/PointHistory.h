#pragma once
// The history of one point, newest first: when, who, which field, from what, to what. Coordinates
// the user's clearance does not cover are masked as on the card (on a register of server accounts
// the server never sends them).

#include "data/Database.h"

#include <QWidget>

class QTableWidget;

namespace nortap::points {

class PointHistory : public QWidget {
  public:
    // A window of its own beside the card (closed with it).
    PointHistory(data::Database &db, qint64 pointCode, const QString &pointName, QWidget *parent);

    static QString windowName() { return QStringLiteral("frmИстория"); }
    QTableWidget *grdИстория;

    // What a hidden value shows.
    static QString hiddenText() { return QStringLiteral("********"); }
};

} // namespace nortap::points
