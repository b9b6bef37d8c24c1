/*
 * Shows the full-screen login window and turns a press of OK into a filled session. cmdOK_Click
 * finds the user, has the password checked, counts failures in attempts_ and calls completeLogin
 * before it accepts. A successful login and endProgram both set done_, which keeps a later click
 * or close event from acting again. On a register with server accounts the user's own connection
 * waits in userDb_ until takeUserDatabase hands it over.
 */
#include "frmLogin.h"

#include "data/Passwords.h"
#include "data/ServerAccounts.h"
#include "forms/core/Dialogs.h"
#include "shell/Artwork.h"
#include "shell/MainWindow.h"
#include "shell/core/UserSettings.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace nortap {

frmLogin::frmLogin(data::Database &db, QWidget *parent)
    : QDialog(parent, Qt::Window | Qt::FramelessWindowHint), db_(db) {
    setObjectName(QStringLiteral("frmLogin"));
    setWindowTitle(applicationTitle());
    setWindowIcon(art::programIconSet());
    setAutoFillBackground(true);
    QPalette pal = palette();
    // The window is filled with its own text colour, which is dark in a light theme. Child widgets
    // inherit the palette, which is why Pict1 gets the application's colours back below.
    pal.setColor(QPalette::Window, pal.color(QPalette::WindowText));
    setPalette(pal);

    Pict1 = new QFrame(this);
    Pict1->setObjectName(QStringLiteral("Pict1"));
    Pict1->setAutoFillBackground(true);
    Pict1->setFrameShape(QFrame::Panel);
    Pict1->setFrameShadow(QFrame::Raised);
    // The panel keeps the ordinary colours on the dark background.
    QPalette panel = Pict1->palette();
    const QPalette standard = QApplication::palette();
    for (auto role : {QPalette::Window, QPalette::WindowText, QPalette::Base, QPalette::Text,
                      QPalette::Button, QPalette::ButtonText})
        panel.setColor(role, standard.color(role));
    Pict1->setPalette(panel);

    Picture2 = new QFrame(Pict1);
    Picture2->setObjectName(QStringLiteral("Picture2"));
    Picture2->setFrameShape(QFrame::StyledPanel);
    Picture1 = new QLabel(Picture2);
    Picture1->setObjectName(QStringLiteral("Picture1"));
    Picture1->setAccessibleName(QStringLiteral("Значок программы"));
    Picture1->setPixmap(art::programIcon(64));
    // QLabel has no double-click signal, so eventFilter watches the label's events instead.
    Picture1->installEventFilter(this);
    (new QVBoxLayout(Picture2))->addWidget(Picture1);

    Label1 = new QLabel(applicationTitle(), Pict1);
    Label1->setObjectName(QStringLiteral("Label1"));
    QFont big(QStringLiteral("Times New Roman"));
    big.setPointSize(24);
    Label1->setFont(big);

    lblLabels[0] = new QLabel(QStringLiteral("Имя:"), Pict1);
    lblLabels[0]->setObjectName(QStringLiteral("lblLabels(0)"));
    txtUserName = new QLineEdit(Pict1);
    txtUserName->setObjectName(QStringLiteral("txtUserName"));
    txtUserName->setAccessibleName(QStringLiteral("Имя"));
    lblLabels[0]->setBuddy(txtUserName);

    lblLabels[1] = new QLabel(QStringLiteral("Пароль"), Pict1);
    lblLabels[1]->setObjectName(QStringLiteral("lblLabels(1)"));
    txtPassword = new QLineEdit(Pict1);
    txtPassword->setObjectName(QStringLiteral("txtPassword"));
    txtPassword->setAccessibleName(QStringLiteral("Пароль"));
    txtPassword->setEchoMode(QLineEdit::Password);
    txtPassword->setStyleSheet(QStringLiteral("lineedit-password-character: 42")); // '*', not the style's dot
    lblLabels[1]->setBuddy(txtPassword);

    cmdOK = new QPushButton(QStringLiteral("OK"), Pict1);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setAccessibleName(QStringLiteral("OK"));
    cmdOK->setDefault(true);
    cmdOK->setAutoDefault(true);
    cmdCancel = new QPushButton(QStringLiteral("Отказ"), Pict1);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    cmdCancel->setAccessibleName(QStringLiteral("Отказ"));
    cmdCancel->setAutoDefault(true); // Enter on a focused Отказ cancels; in the boxes it still presses OK

    auto *grid = new QGridLayout(Pict1);
    grid->setContentsMargins(18, 18, 18, 18);
    grid->addWidget(Picture2, 0, 0, 1, 1);
    grid->addWidget(Label1, 0, 1, 1, 2);
    grid->addWidget(lblLabels[0], 1, 0);
    grid->addWidget(txtUserName, 1, 1, 1, 2);
    grid->addWidget(lblLabels[1], 2, 0);
    grid->addWidget(txtPassword, 2, 1, 1, 2);
    grid->addWidget(cmdOK, 3, 1);
    grid->addWidget(cmdCancel, 3, 2);
    Pict1->adjustSize();
    // At least 340 pixels wide and fixed from here on, so that centrePanel only has to move it.
    Pict1->setFixedSize(std::max(Pict1->sizeHint().width(), 340), Pict1->sizeHint().height());

    connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });

    // Load
    txtUserName->setText(GetSetting(SectionUser, QStringLiteral("SysName")));
    setWindowState(Qt::WindowMaximized);
    // The maximised size arrives only when the window is shown; resizeEvent then centres the panel
    // again.
    centrePanel();
}

void frmLogin::centrePanel() {
    // A window 1000 wide with a panel of 340 puts it at x = 330. In a window smaller than the
    // panel the offset turns negative and both sides are cut alike.
    Pict1->move((width() - Pict1->width()) / 2, (height() - Pict1->height()) / 2);
}

void frmLogin::resizeEvent(QResizeEvent *e) {
    QDialog::resizeEvent(e);
    centrePanel();
}

void frmLogin::showEvent(QShowEvent *e) {
    QDialog::showEvent(e);
    // Activate: a remembered name leaves only the password to type.
    if (!txtUserName->text().isEmpty())
        txtPassword->setFocus();
    else
        txtUserName->setFocus();
}

void frmLogin::endProgram() {
    // Set before done(), so that a close event raised while the dialog ends does not come back
    // here through closeEvent.
    done_ = true;
    done(QDialog::Rejected);
}

void frmLogin::cmdCancel_Click() {
    endProgram();
}

void frmLogin::closeEvent(QCloseEvent *e) {
    // Closing the window counts as a cancel: exec() returns Rejected.
    if (!done_) endProgram();
    QDialog::closeEvent(e);
}

void frmLogin::cmdOK_Click() {
    if (done_) return;
    std::optional<UserRow> row;
    // Together with row this gives three outcomes: no row is an unknown name, a row with verified
    // false a wrong password, a row with verified true a login.
    bool verified = false;
    try {
        if (data::serverAccounts(db_)) {
            ServerLogin login = loginOnServer(db_, txtUserName->text(), txtPassword->text());
            row = login.row;
            // Has to be read before the next line moves the connection out and leaves login.db
            // null.
            verified = bool(login.db);
            // Assigned on each attempt, so a failed one leaves userDb_ empty.
            userDb_ = std::move(login.db);
        } else {
            row = findUserByName(db_, txtUserName->text());
            if (row) verified = VerifyPassword(db_, row->code, txtPassword->text());
        }
    } catch (const data::DbError &e) {
        // A database failure says nothing about name or password: it is not counted as an attempt
        // and the window stays open for another try.
        dialogs().message(e.text(), {}, Icon::Critical);
        return;
    }
    if (!row) {
        // One counter serves both kinds of failure: two unknown names and a wrong password use up
        // the three reports, and a fourth failure of either kind ends the program without a
        // message.
        if (!attempts_.count()) return endProgram();
        dialogs().message(NameNotFoundText);
        return;
    }
    if (!verified) {
        if (!attempts_.count()) return endProgram();
        dialogs().message(WrongPasswordText, QStringLiteral("Login"));
        txtPassword->setFocus();
        // The refused text is selected, so typing replaces it.
        txtPassword->selectAll();
        return;
    }
    // Comes before accept(), so that the session and the remembered name are in place when exec()
    // returns.
    completeLogin(*row, txtUserName->text());
    done_ = true;
    accept();
}

void frmLogin::Picture1_DblClick() {
    dialogs().message(frmMain::aboutText(), applicationTitle());
}

bool frmLogin::eventFilter(QObject *o, QEvent *e) {
    if (o == Picture1 && e->type() == QEvent::MouseButtonDblClick) {
        Picture1_DblClick();
        // Returning true ends the handling of the double click here; other events take the base
        // class's path.
        return true;
    }
    return QDialog::eventFilter(o, e);
}

} // namespace nortap
