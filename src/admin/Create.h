#pragma once

#include "Arguments.h"

#include <QStringList>

namespace nortap::admin {

// nortap-admin create [--database PATH|URL] --admin NAME [--demo N] [--password-stdin] [--group GROUP]
int runCreate(const QStringList &args);
extern const CommandSyntax CreateSyntax;

} // namespace nortap::admin
