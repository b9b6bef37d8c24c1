// Writes the point card's template, laid out as the program lays out the cards it prints itself:
//     make_template OUTFILE   writes an ODT text document with a field in place of every value.

#include "documents/core/CardDocument.h"

#include <QCoreApplication>
#include <QSaveFile>
#include <cstdio>

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: make_template OUTFILE\n");
        return 2;
    }
    const QByteArray bytes = nortap::documents::CardTemplateOdt();
    QSaveFile file(args.first());
    if (bytes.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() ||
        !file.commit()) {
        std::fprintf(stderr, "make_template: cannot write %s\n", qPrintable(args.first()));
        return 1;
    }
    return 0;
}
