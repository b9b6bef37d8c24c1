#pragma once
// Reading secrets for the command line tool: from the terminal without echo, or one line of
// standard input. Never from an argument, where other users could read it in the process list.

#include <QString>
#include <cstdio>
#include <optional>

namespace nortap::admin {

// Asks on the controlling terminal with echo off; nothing when there is no terminal or the
// input ends.
std::optional<QString> readHidden(const QString &prompt);
// The first line of standard input without its line end; nothing when the input is empty.
std::optional<QString> readStdinLine();
// Why the last read gave nothing although a line came: a NUL or bytes that are no UTF-8 text, which
// a password would lose on the way (cut at the NUL, replaced by other characters). Empty otherwise.
QString inputRefusal();

// One line of text to a stream, in the terminal's encoding.
void say(FILE *f, const QString &text);
// The reason, then the command's usage line; the exit code for bad arguments.
int usage(const QString &why, const char *usageLine);

} // namespace nortap::admin
