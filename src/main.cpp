#include "shell/Artwork.h"
#include "shell/Startup.h"
#include "shell/WidgetDialogs.h"
#include "shell/core/Translations.h"

#include <QApplication>
#include <cstdio>

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    nortap::installToolkitTranslations(app);
    QApplication::setWindowIcon(nortap::art::programIconSet());
    const QStringList args = app.arguments().mid(1);
    if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
        std::fputs(nortap::usageText().toLocal8Bit().constData(), stdout);
        return 0;
    }
    QString error;
    const auto options = nortap::parseStartOptions(args, &error);
    if (!options) {
        std::fprintf(stderr, "%s\n%s", error.toLocal8Bit().constData(),
                     nortap::usageText().toLocal8Bit().constData());
        return 2;
    }
    nortap::WidgetDialogs dialogs;
    nortap::setDialogs(&dialogs);
    nortap::Startup startup;
    if (!startup.Main(*options)) return startup.exitCode();
    const int rc = app.exec();
    startup.finish();
    return rc;
}
