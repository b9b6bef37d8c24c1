#include "shell/WidgetDialogs.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    nortap::WidgetDialogs dialogs;
    nortap::setDialogs(&dialogs);
    QMainWindow w;
    w.setWindowTitle(nortap::applicationTitle());
    w.show();
    return app.exec();
}
