#pragma once
// Reading secrets for the command line tool: from the terminal without echo, or one line of
// standard input. Never from an argument, where other users could read it in the process list.

#include <QString>
#include <optional>

namespace nortap::admin {

// Asks on the controlling terminal with echo off; nothing when there is no terminal or the
// input ends.
std::optional<QString> readHidden(const QString &prompt);
// The first line of standard input without its line end; nothing when the input is empty.
std::optional<QString> readStdinLine();

} // namespace nortap::admin
