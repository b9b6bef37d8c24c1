#pragma once

#include "Arguments.h"

#include <QStringList>

namespace nortap::admin {

// nortap-admin secure [--database URL]: a PostgreSQL register's users become server accounts.
int runSecure(const QStringList &args);
extern const CommandSyntax SecureSyntax;

// nortap-admin password NAME [--database PATH|URL] [--password-stdin]
int runPassword(const QStringList &args);
extern const CommandSyntax PasswordSyntax;

} // namespace nortap::admin
