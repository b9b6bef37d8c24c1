#pragma once
// The screen lock: a full-screen moving picture display released only by the user's password.

#include "data/Database.h"
#include "shell/core/Bounce.h"

#include <QDialog>
#include <QTimer>
#include <array>

class QLabel;
class QLineEdit;
class QTextEdit;

namespace nortap {

class frmЗаставка1 : public QDialog {
  public:
    frmЗаставка1(data::Database &db, qint64 userCode, QWidget *parent = nullptr);

    QTextEdit *Text2;
    QLineEdit *Text1;
    QLabel *Picture1, *Picture2, *Picture3, *Picture4;
    QLabel *Image1, *imgLogo;
    QTimer Timer1; // animation, 200 ms
    QTimer Timer2; // hides the prompt, 30 s

    // The timer handlers, public so that a test can fire them.
    void Timer1_Timer();
    void Timer2_Timer();
    // A click or a key: the prompt appears with the focus in the password box.
    void ShowPrompt();
    // Enter in the password box.
    void Text1_Enter();

    bool unlocked() const { return unlocked_; }
    // Position and steps of picture i (1..4), in twips.
    const BouncingPicture &picture(int i) const { return pics_[i - 1]; }
    BouncingPicture &picture(int i) { return pics_[i - 1]; }
    // The window's inner area in twips.
    Area area() const;

  protected:
    void keyPressEvent(QKeyEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    bool eventFilter(QObject *o, QEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    void showEvent(QShowEvent *e) override;
    void reject() override;

  private:
    void place(QWidget *w, int left, int top, int width, int height) const;
    void placePictures();

    data::Database &db_;
    qint64 userCode_;
    std::array<BouncingPicture, 4> pics_;
    bool unlocked_ = false;
};

} // namespace nortap
