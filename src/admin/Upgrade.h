#pragma once

#include "Arguments.h"

#include <QStringList>

namespace nortap::admin {

// nortap-admin upgrade [--database PATH|URL]: the register's objects made or renewed by this version.
int runUpgrade(const QStringList &args);
extern const CommandSyntax UpgradeSyntax;

} // namespace nortap::admin
