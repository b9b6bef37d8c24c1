#pragma once
// The users window frmПользователи: the rows of Пользователи with their person's full name, the
// filter "Действующие" / "Все", archiving as the way to retire a user who cannot be deleted, and
// the password box. The password column never enters the window's source nor its list: the box
// shows a fixed placeholder when the row holds a password and is empty when it holds none, and
// what is typed into it is set through SetPassword once the row is stored.

#include "forms/RecordWindow.h"

#include <QRadioButton>
#include <functional>

namespace nortap::users {

inline const QString ArchiveQuestion = QStringLiteral("Пометить запись как архивную?");
inline const QString OwnRowText =
    QStringLiteral("Нельзя удалить или пометить как архивную запись пользователя, который сейчас "
                   "работает в программе.");
inline const QString NameTakenText =
    QStringLiteral("Пользователь с системным именем «%1» уже есть (большие и малые буквы не различаются). "
                   "Выберите другое имя.");
inline const QString LastAdministratorText =
    QStringLiteral("Допуск 1 только у этого пользователя: без него никто не сможет управлять пользователями. "
                   "Сначала дайте допуск 1 другому пользователю.");
inline const QString PasswordNotSetText =
    QStringLiteral("Пароль не сохранён:\n%1\n\nЗапись пользователя сохранена; введите пароль и нажмите "
                   "«Записать» ещё раз.");

// The password box txtFields(0): bound to no field, told by the window whether the row it moved to
// holds a password. Shown with "*" except while it has the focus.
class PasswordBox : public forms::TextBox {
  public:
    static const QString Placeholder;

    explicit PasswordBox(QWidget *parent = nullptr);
    // Whether the current row holds a password; asked at every move of the cursor.
    std::function<bool()> rowHasPassword;

    void showValue(const QVariant &) override;
    bool isModified() const override { return touched_; }
    // The user changed the box since the row was shown: its text is the new password.
    bool touched() const { return touched_; }
    // Puts a typed text back after a store that did not take it.
    void restore(const QString &typed);

  protected:
    void focusInEvent(QFocusEvent *e) override;
    void focusOutEvent(QFocusEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;

  private:
    bool touched_ = false;
};

class frmПользователи : public forms::RecordWindowBase {
  public:
    explicit frmПользователи(QWidget *parentWindow, QWidget *qtParent = nullptr);

    PasswordBox *password() const { return password_; }
    QLabel *Label2 = nullptr;
    QLabel *Label3 = nullptr;
    forms::SecrecyCombo *Combo1 = nullptr;
    QRadioButton *Option1 = nullptr;
    QRadioButton *Option2 = nullptr;
    QPushButton *CmdАнкета = nullptr;
    bool adding() const { return newRecordPending(); }

    void cmdAdd_Click() override;
    void cmdUpdate_Click() override;
    void cmdDelete_Click() override;
    void Option1_Click();
    void Option2_Click();
    void CmdАнкета_Click();
    void Form_Unload(bool *cancel) override;
    void UpdateControls() override;

  protected:
    void framed(QMdiSubWindow *frame) override;
    void makeOwnControls() override;
    forms::layouts::Node layoutTree() override;

  private:
    void setFilter(bool all);
    // "&Записать" / "Изменить" with the password: false when the window stays in edit mode.
    bool save();
    qint64 currentCode() const;

    PasswordBox *password_ = nullptr;
};

} // namespace nortap::users
