#pragma once

#include <QStringList>

namespace nortap::admin {

// nortap-admin import OLD.mdb [--database PATH|URL] [--codepage N]
int runImport(const QStringList &args);
extern const char *const ImportUsage;

} // namespace nortap::admin
