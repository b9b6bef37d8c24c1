// nortap-admin: administration of a register from the command line.

#include "Accounts.h"
#include "Create.h"
#include "Import.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>
#include <cstring>

namespace {

// One command: its name, its function and the address of its usage text pointer. Those pointers
// are defined in other source files, so the table stores addresses and follows them only when
// printing.
struct Command {
    const char *name;
    int (*run)(const QStringList &args);
    const char *const *usage;
};

// One entry per command; each lives in its own file.
const Command commands[] = {
    {"create", nortap::admin::runCreate, &nortap::admin::CreateUsage},
    {"import", nortap::admin::runImport, &nortap::admin::ImportUsage},
    {"secure", nortap::admin::runSecure, &nortap::admin::SecureUsage},
    {"password", nortap::admin::runPassword, &nortap::admin::PasswordUsage},
};

// The stream decides the exit code: help that was asked for goes to stdout and returns 0, while a
// wrong call goes to stderr and returns 2.
int usage(FILE *f) {
    std::fprintf(f, "usage:\n");
    for (const Command &c : commands)
        std::fprintf(f, "  nortap-admin %s\n", *c.usage);
    std::fprintf(f, "  nortap-admin --help | --version\n");
    return f == stdout ? 0 : 2;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    if (args.isEmpty()) return usage(stderr);
    const QString name = args.takeFirst();
    if (name == QLatin1String("--help") || name == QLatin1String("-h") || name == QLatin1String("help"))
        return usage(stdout);
    if (name == QLatin1String("--version")) {
        std::printf("nortap-admin %s\n", NORTAP_VERSION);
        return 0;
    }
    for (const Command &c : commands) {
        if (name != QLatin1String(c.name)) continue;
        // A help option anywhere among the arguments wins before the command runs, so "create
        // --admin X --help" creates nothing.
        if (args.contains(QLatin1String("--help")) || args.contains(QLatin1String("-h"))) {
            std::printf("usage: nortap-admin %s\n", *c.usage);
            return 0;
        }
        return c.run(args);
    }
    // Only the wording depends on the dash; both cases end with the full usage and code 2.
    const char *what = name.startsWith(QLatin1Char('-')) ? "option" : "command";
    std::fprintf(stderr, "nortap-admin: unknown %s '%s'\n", what, name.toLocal8Bit().constData());
    return usage(stderr);
}
