#pragma once

#include "Arguments.h"

#include <QStringList>

namespace nortap::admin {

// nortap-admin rights NAME [--work-place 1|2] [--clearance CLASS] [--database PATH|URL]: shows or
// sets a user's work place and clearance, run as the register's owner; the way back in when no
// user of the program can manage the users any more.
int runRights(const QStringList &args);
extern const CommandSyntax RightsSyntax;

} // namespace nortap::admin
