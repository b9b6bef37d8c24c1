// Renders the program icon, as the program itself draws it, into PNG files of an icon theme:
//     render_icon OUTDIR SIZE...   writes OUTDIR/SIZExSIZE/apps/nortap.png for each size.
// Runs during the build, so on a machine without a display.

#include "shell/Artwork.h"

#include <QDir>
#include <QGuiApplication>
#include <cstdio>

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: render_icon OUTDIR SIZE...\n");
        return 2;
    }
    for (const QString &arg : args.mid(1)) {
        bool ok = false;
        const int size = arg.toInt(&ok);
        if (!ok || size <= 0) {
            std::fprintf(stderr, "render_icon: not a size: %s\n", qPrintable(arg));
            return 2;
        }
        const QString dir = QStringLiteral("%1/%2x%2/apps").arg(args.first()).arg(size);
        const QString file = dir + QStringLiteral("/nortap.png");
        if (!QDir().mkpath(dir) || !nortap::art::programIcon(size).save(file, "PNG")) {
            std::fprintf(stderr, "render_icon: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
