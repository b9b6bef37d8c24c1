#include "data/Database.h"
#include "shell/Artwork.h"
#include "shell/Startup.h"
#include "shell/WidgetDialogs.h"
#include "shell/core/Termination.h"
#include "shell/core/Translations.h"

#include <QApplication>
#include <cstdio>

int main(int argc, char **argv) {
    // The command line is read before the toolkit starts: --help, --version and a wrong option
    // need no display and must not fail for the want of one.
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    QString error;
    const auto options = nortap::parseStartOptions(args, &error);
    if (!options) {
        std::fprintf(stderr, "nortap: %s\n%s", error.toLocal8Bit().constData(),
                     nortap::usageText().toLocal8Bit().constData());
        return 2;
    }
    if (options->help || options->version) {
        const QString text = options->help ? nortap::usageText() : nortap::versionText();
        std::fputs(text.toLocal8Bit().constData(), stdout);
        return 0;
    }

    nortap::useRussianLocale();
    QApplication app(argc, argv);
    nortap::quitOnTerminationSignals();
    nortap::installToolkitTranslations(app);
    QApplication::setWindowIcon(nortap::art::programIconSet());
    nortap::WidgetDialogs dialogs;
    nortap::setDialogs(&dialogs);
    // A user's search or filter on the server stops after a minute with a message, not after hours.
    nortap::data::Database::setStatementTimeout(60);
    nortap::Startup startup;
    nortap::StartOptions start = *options;
    for (;;) {
        if (!startup.Main(start)) return startup.exitCode();
        const int rc = app.exec();
        startup.finish();
        // "Открыть базу данных ..." ended the run to start it again on another register.
        const auto next = startup.takeNext();
        if (!next) return rc;
        start.conn = *next;
        start.named = true;
        start.demo = false;
    }
}
