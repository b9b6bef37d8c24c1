#pragma once
// What every command of nortap-admin reads from its command line: the options of one command in
// a table, for the parser and for its help.

#include "data/ConnectionInfo.h"
#include "data/Database.h"
#include "shell/core/CommandLine.h"

namespace nortap::admin {

struct CommandSyntax {
    const char *line; // after "nortap-admin ": "create [--database ФАЙЛ|АДРЕС] ..."
    QList<OptionSpec> options;
};

// --database, as every command that works on a register takes it.
OptionSpec databaseOption();
// --group, for the commands that make a register's SQLite file.
OptionSpec groupOption();
// Why --database or --group was given without a value; empty when neither was.
QString emptyDatabaseFault(const CommandLine &line);
QString emptyGroupFault(const CommandLine &line);
// The register a command that makes one is to write (its --database) and whether its file may go to
// `group`: the address, or why not (`usage`: the command line is at fault, its usage is shown).
struct NewRegister {
    data::ConnectionInfo conn;
    QString error;
    bool usage = false;
};
NewRegister newRegisterTarget(const CommandLine &line, const QString &group);

// The register a command works on (its --database) opened, its address in `conn`; null when its
// SQLite file is not there, which is said. Other failures to open throw DbError.
std::unique_ptr<data::Database> openRegister(const CommandLine &line, data::ConnectionInfo &conn);

// --help and -h: each command answers them with its usage and options.
QList<OptionSpec> helpOptions();

// The command's usage and its options, for --help.
QString commandHelp(const CommandSyntax &syntax);

} // namespace nortap::admin
