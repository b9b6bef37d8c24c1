#pragma once
// What every command of nortap-admin reads from its command line: the options of one command in
// a table, for the parser and for its help.

#include "shell/core/CommandLine.h"

namespace nortap::admin {

struct CommandSyntax {
    const char *line; // after "nortap-admin ": "create [--database ФАЙЛ|АДРЕС] ..."
    QList<OptionSpec> options;
};

// --database, as every command that works on a register takes it.
OptionSpec databaseOption();
// --help and -h: each command answers them with its usage and options.
QList<OptionSpec> helpOptions();

// The command's usage and its options, for --help.
QString commandHelp(const CommandSyntax &syntax);

} // namespace nortap::admin
