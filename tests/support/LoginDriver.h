#pragma once
// Answers the login window of a start-up run by a test: when one shows, the name and password
// are typed into it and OK is pressed.

#include "shell/frmLogin.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace nortap::test {

inline void answerNextLogin(const QString &name, const QString &password, bool cancel = false) {
    auto *poll = new QTimer;
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [poll, name, password, cancel] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *login = dynamic_cast<frmLogin *>(w);
            if (!login || !login->isVisible()) continue;
            poll->stop();
            poll->deleteLater();
            if (cancel) {
                login->cmdCancel->click();
                return;
            }
            login->txtUserName->setText(name);
            login->txtPassword->setText(password);
            login->cmdOK->click();
            return;
        }
    });
    poll->start();
}

} // namespace nortap::test
