#pragma once
// The own password change ("Пароль ..."): the old password, the new one, the new one again, all
// typed into txtPass and each taken by Enter. It changes the password of the user logged in in
// this copy (CurrentUserCode), whoever the settings store names.
//
// A window of its own rather than a second layout of the users window: an open users window keeps
// its mode, its row and its entries. Closing it at any step abandons the change. The command
// "СменаПароля" opens it (or brings it to the front) at its first step.

#include <QLabel>
#include <QLineEdit>
#include <QWidget>

namespace nortap::users {

inline const QString RecallOldPasswordText = QStringLiteral("Для установки нового пароля вспомните прежний");
inline const QString NewPasswordText = QStringLiteral("Новый пароль");
inline const QString RepeatPasswordText = QStringLiteral("Повторите новый пароль");
inline const QString PasswordWrongText = QStringLiteral("Пароль неверен");
inline const QString RepeatMismatchText = QStringLiteral("Ошибка при повторении пароля");
inline const QString UserNotRegisteredText = QStringLiteral("Пользователь не зарегистрирован.");

class frmСменаПароля : public QWidget {
  public:
    explicit frmСменаПароля(QWidget *parentWindow = nullptr);
    ~frmСменаПароля() override;

    QLabel *Label1;
    QLineEdit *txtPass;

    int step() const { return step_; }
    // Back to the first step: the label asks for the old password, the box is empty and focused.
    void Start();
    // A key typed into txtPass; 13 (Enter) takes the text for the current step.
    void txtPass_KeyPress(int keyAscii);

  protected:
    bool event(QEvent *e) override;

  private:
    void setPrompt(const QString &text);
    void forgetNewPassword();

    int step_ = 1;
    QString newPassword_;
    bool placed_ = false;
};

} // namespace nortap::users
