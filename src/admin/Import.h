#pragma once

#include "Arguments.h"

#include <QStringList>

namespace nortap::admin {

// nortap-admin import OLD.mdb [--database PATH|URL] [--codepage N] [--group GROUP]
int runImport(const QStringList &args);
extern const CommandSyntax ImportSyntax;

} // namespace nortap::admin
