/*
 * Changes the current user's password in three steps through a single text box. Each Enter arrives
 * in txtPass_KeyPress, where step_ decides whether the text is the old password, the new one or
 * its repetition; a wrong entry or a database error leaves the step as it is. newPassword_ carries
 * the new password from step 2 to step 3 and is wiped on a restart, after the change and in the
 * destructor.
 */
#include "PasswordChange.h"

#include "data/Database.h"
#include "data/Passwords.h"
#include "data/Users.h"
#include "forms/WindowRegistry.h"
#include "forms/core/Dialogs.h"
#include "forms/core/Session.h"
#include "forms/core/Twips.h"

#include <QEvent>
#include <QMdiSubWindow>
#include <QScreen>
#include <QVBoxLayout>

namespace nortap::users {

namespace {

// A twip is 1/1440 inch, so at 96 dpi the window is about 333 by 133 pixels. Both are lower
// limits: event() takes the frame's minimum size hint where that is larger.
constexpr int HeightTwips = 2000;
constexpr int WidthTwips = 5000;

const QString WindowName = QStringLiteral("frmСменаПароля");

} // namespace

frmСменаПароля::frmСменаПароля(QWidget *) {
    setWindowTitle(QStringLiteral("Пароль"));
    Label1 = new QLabel(RecallOldPasswordText, this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setWordWrap(true);
    txtPass = new QLineEdit(this);
    txtPass->setObjectName(QStringLiteral("txtPass"));
    txtPass->setEchoMode(QLineEdit::Password);
    txtPass->setStyleSheet(QStringLiteral("lineedit-password-character: 42")); // '*', not the style's dot
    Label1->setBuddy(txtPass);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(txtPass);
    layout->addStretch(1);
    connect(txtPass, &QLineEdit::returnPressed, this, [this] { txtPass_KeyPress(13); });
    // The command calls Start() again after opening the window; that does no harm, since it resets
    // the whole state.
    Start();
}

frmСменаПароля::~frmСменаПароля() {
    forgetNewPassword();
}

void frmСменаПароля::setPrompt(const QString &text) {
    Label1->setText(text);
    // Follows the label, so that a screen reader names what the box asks for at the current step.
    txtPass->setAccessibleName(text);
}

void frmСменаПароля::forgetNewPassword() {
    // The characters are overwritten first, because clear() by itself merely drops the buffer.
    newPassword_.fill(QChar(0));
    newPassword_.clear();
}

void frmСменаПароля::Start() {
    step_ = 1;
    forgetNewPassword();
    setPrompt(RecallOldPasswordText);
    txtPass->setReadOnly(false);
    txtPass->clear();
    txtPass->setFocus();
}

void frmСменаПароля::txtPass_KeyPress(int keyAscii) {
    if (keyAscii != 13) return;
    data::Database *db = data::Database::current();
    bool numeric = false;
    // An empty or non-numeric code clears numeric and ends in the same message as a user missing
    // from the database.
    const qint64 code = session().CurrentUserCode.toLongLong(&numeric);
    try {
        // Checked at each Enter, so a user deleted between two steps is noticed. The order
        // matters: db must be tested before it is dereferenced.
        if (!db || !numeric || !data::UserExists(*db, code)) {
            dialogs().message(UserNotRegisteredText);
            return;
        }
        const QString typed = txtPass->text();
        switch (step_) {
        case 1:
            if (!VerifyPassword(*db, code, typed)) {
                dialogs().message(PasswordWrongText);
                return;
            }
            setPrompt(NewPasswordText);
            step_ = 2;
            txtPass->clear();
            break;
        case 2:
            // Held in memory only; the database is not written before the repetition matches.
            newPassword_ = typed;
            setPrompt(RepeatPasswordText);
            step_ = 3;
            txtPass->clear();
            break;
        default:
            // After a mismatch step 3 and newPassword_ both stay, so only the repetition is typed
            // again; choosing another new password takes a restart.
            if (typed != newPassword_) {
                dialogs().message(RepeatMismatchText);
                return;
            }
            // Must precede forgetNewPassword(), which empties the very string being stored.
            SetPassword(*db, code, newPassword_);
            forgetNewPassword();
            txtPass->clear();
            // Inside an MDI frame the frame is what gets closed; without one it is the widget
            // itself.
            if (QMdiSubWindow *f = WindowRegistry::frameOf(this))
                f->close();
            else
                close();
            break;
        }
    } catch (const data::DbError &e) {
        // The step stays: nothing was changed, and the same text can be given again.
        dialogs().message(QStringLiteral("Пароль не изменён: %1").arg(e.text()));
    }
}

bool frmСменаПароля::event(QEvent *e) {
    if (e->type() == QEvent::Show && !placed_) {
        if (QMdiSubWindow *f = WindowRegistry::frameOf(this)) {
            // Set before the flags change, because setWindowFlags can hide and show the frame
            // again and so bring a further Show event. Later shows leave the window where the user
            // put it; without a frame placed_ stays false and the next Show tries again.
            placed_ = true;
            f->setWindowFlags(Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
            // As the users window is placed: beside the navigator, a quarter of the free height down.
            const QScreen *sc = screen();
            const double dpiX = sc ? sc->logicalDotsPerInchX() : 96,
                         dpiY = sc ? sc->logicalDotsPerInchY() : 96;
            const int height = std::max(twipsToPixels(HeightTwips, dpiY), f->minimumSizeHint().height());
            f->resize(std::max(twipsToPixels(WidthTwips, dpiX), f->minimumSizeHint().width()), height);
            int left = 0;
            if (QMdiSubWindow *nav =
                    WindowRegistry::frameOf(WindowRegistry::instance().find(QStringLiteral("frmНавигатор"))))
                left = nav->x() + nav->width() + twipsToPixels(200, dpiX);
            const int screenH = sc ? sc->geometry().height() : 0;
            // A screen 1080 high and a frame of 133 give (1080 - 133) / 4 = 236. The lower limit
            // of 0 keeps the title bar reachable when the frame is taller than the screen; without
            // a navigator left stays 0.
            f->move(left, std::max(0, (screenH - height) / 4));
        }
    }
    return QWidget::event(e);
}

NORTAP_REGISTER_WINDOW("frmСменаПароля", [](QWidget *p) { return new frmСменаПароля(p); });
NORTAP_REGISTER_COMMAND("СменаПароля", [](const QString &) {
    // A window already open goes back to step 1 as well, dropping what was typed so far.
    if (auto *w = dynamic_cast<frmСменаПароля *>(WindowRegistry::instance().open(WindowName))) w->Start();
});

} // namespace nortap::users
