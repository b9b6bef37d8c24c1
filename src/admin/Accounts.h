#pragma once

#include <QStringList>

namespace nortap::admin {

// nortap-admin secure [--database URL]: a PostgreSQL register's users become server accounts.
int runSecure(const QStringList &args);
extern const char *const SecureUsage;

// nortap-admin password NAME [--database PATH|URL] [--password-stdin]
int runPassword(const QStringList &args);
extern const char *const PasswordUsage;

} // namespace nortap::admin
