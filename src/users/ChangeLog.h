#pragma once
// The change log of the whole register for the administrators' work place: filtered by user, table
// and period, newest first, a page at a time. Coordinates the user's clearance does not cover are
// hidden as in a point's history (on a register of server accounts the server never sends them). A
// change is taken back from here, and a deleted point brought back.

#include "data/History.h"

#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace nortap::users {

class frmЖурнал : public QWidget {
  public:
    explicit frmЖурнал(QWidget *parentWindow);

    static QString windowName() { return QStringLiteral("frmЖурнал"); }

    QComboBox *cboПользователь;
    QComboBox *cboТаблица;
    QLineEdit *txtС;
    QLineEdit *txtПо;
    QPushButton *cmdНайти;
    QTableWidget *grdЖурнал;
    QPushButton *cmdЕще;
    QPushButton *cmdВернуть;
    QPushButton *cmdВернутьТочку;
    QLabel *lblИтог;

    // Reads the first page for the filters; false (and a message) where a date cannot be read.
    bool cmdНайти_Click();
    void cmdЕще_Click();
    void cmdВернуть_Click();
    void cmdВернутьТочку_Click();

    // Rows a page holds.
    static constexpr int PageRows = 500;

  private:
    void append(const QList<data::HistoryRow> &rows);
    void updateControls();
    const data::HistoryRow *selected() const;

    data::Database *db_;
    data::HistoryFilter filter_;
    QList<data::HistoryRow> rows_;
    bool more_ = false;
};

} // namespace nortap::users
