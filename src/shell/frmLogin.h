#pragma once
// The login window: the first window the user sees, full screen.

#include "data/Database.h"
#include "shell/core/Login.h"

#include <QDialog>
#include <memory>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

namespace nortap {

class frmLogin : public QDialog {
  public:
    explicit frmLogin(data::Database &db, QWidget *parent = nullptr);

    QFrame *Pict1;
    QFrame *Picture2;
    QLabel *Picture1;
    QLabel *Label1;
    QLabel *lblLabels[2];
    QLineEdit *txtUserName;
    QLineEdit *txtPassword;
    QPushButton *cmdOK;
    QPushButton *cmdCancel;

    void cmdOK_Click();
    void cmdCancel_Click();
    void Picture1_DblClick();

    // exec() gives Accepted after a successful login (the login values are filled); otherwise the
    // program is to end: cancelled, or the fourth failure.
    int failures() const { return attempts_.value(); }
    // On a register whose users are server accounts: the logged-in user's own connection, which the
    // run works on from then on (nothing otherwise).
    std::unique_ptr<data::Database> takeUserDatabase() { return std::move(userDb_); }

  protected:
    void showEvent(QShowEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    bool eventFilter(QObject *o, QEvent *e) override;

  private:
    void endProgram();
    void centrePanel();

    data::Database &db_;
    std::unique_ptr<data::Database> userDb_;
    FailedAttempts attempts_;
    bool done_ = false;
};

} // namespace nortap
