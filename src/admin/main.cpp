// nortap-admin: administration of a register from the command line.

#include "Accounts.h"
#include "Backup.h"
#include "Create.h"
#include "HistoryExport.h"
#include "Import.h"
#include "Rights.h"
#include "Terminal.h"
#include "Upgrade.h"

#include <QCoreApplication>
#include <QStringList>
#include <algorithm>
#include <cstdio>

namespace {

using nortap::admin::CommandSyntax;

// Ties a command's word to the function that runs it and to the syntax printed for it.
struct Command {
    const char *name;
    int (*run)(const QStringList &args);
    // A pointer, not a copy: the syntax objects are built at start-up in other source files, in no
    // set order, while their addresses are valid from the beginning.
    const CommandSyntax *syntax;
};

// One entry per command; each lives in its own file.
const Command commands[] = {
    {"create", nortap::admin::runCreate, &nortap::admin::CreateSyntax},
    {"import", nortap::admin::runImport, &nortap::admin::ImportSyntax},
    {"secure", nortap::admin::runSecure, &nortap::admin::SecureSyntax},
    {"password", nortap::admin::runPassword, &nortap::admin::PasswordSyntax},
    {"upgrade", nortap::admin::runUpgrade, &nortap::admin::UpgradeSyntax},
    {"rights", nortap::admin::runRights, &nortap::admin::RightsSyntax},
    {"backup", nortap::admin::runBackup, &nortap::admin::BackupSyntax},
    {"restore", nortap::admin::runRestore, &nortap::admin::RestoreSyntax},
    {"history", nortap::admin::runHistory, &nortap::admin::HistorySyntax},
    {"purge-history", nortap::admin::runPurge, &nortap::admin::PurgeSyntax},
};

int usage(FILE *f) {
    QString text = QStringLiteral("Использование:\n");
    for (const Command &c : commands)
        text += QStringLiteral("  nortap-admin %1\n").arg(QString::fromUtf8(c.syntax->line));
    text += QStringLiteral("  nortap-admin --help | --version\n"
                           "Параметры команды: nortap-admin КОМАНДА --help.");
    nortap::admin::say(f, text);
    // Help that was asked for goes to stdout and succeeds; the same text on stderr means a bad
    // call and gives 2.
    return f == stdout ? 0 : 2;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const QStringList all = QCoreApplication::arguments().mid(1);
    // The command is the first word; what follows it is the command's own line. Options before it
    // are the program's.
    nortap::CommandLine line({{QStringLiteral("help"), {}, {}},
                              {QStringLiteral("h"), {}, {}},
                              {QStringLiteral("version"), {}, {}}});
    // The index of the first word without a leading dash, or the list's size when there is none.
    // For --version create x it is 1, so only --version is parsed here.
    const qsizetype first = std::find_if(all.begin(), all.end(),
                                         [](const QString &a) { return !a.startsWith(QLatin1Char('-')); }) -
                            all.begin();
    const bool parsed = line.parse(all.mid(0, first));
    // Asked before the parse result is looked at, so that a wrong option beside --help need not
    // hide the help.
    if (line.isSet(QStringLiteral("help")) || line.isSet(QStringLiteral("h"))) return usage(stdout);
    if (line.isSet(QStringLiteral("version"))) {
        std::printf("nortap-admin %s\n", NORTAP_VERSION);
        return 0;
    }
    if (!parsed) {
        nortap::admin::say(stderr, QStringLiteral("nortap-admin: %1").arg(line.error()));
        return usage(stderr);
    }
    // No command word was found; without this test all[first] would read past the end.
    if (first == all.size()) return usage(stderr);
    const QString name = all[first];
    const QStringList args = all.mid(first + 1);
    if (name == QLatin1String("help")) return usage(stdout);
    for (const Command &c : commands) {
        if (name != QLatin1String(c.name)) continue;
        // Words after -- are plain arguments, so --help counts only before it: import -- --help
        // hands --help on to the command. Help is printed without running anything.
        const auto end = std::find(args.begin(), args.end(), QStringLiteral("--"));
        if (std::find_if(args.begin(), end, [](const QString &a) {
                return a == QLatin1String("--help") || a == QLatin1String("-h");
            }) != end) {
            std::fputs(nortap::admin::commandHelp(*c.syntax).toLocal8Bit().constData(), stdout);
            return 0;
        }
        return c.run(args);
    }
    nortap::admin::say(stderr, QStringLiteral("nortap-admin: неизвестная команда: %1").arg(name));
    return usage(stderr);
}
