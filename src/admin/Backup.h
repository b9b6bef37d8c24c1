#pragma once

#include "Arguments.h"

#include <QStringList>

namespace nortap::admin {

// nortap-admin backup DEST [--database PATH|URL]
int runBackup(const QStringList &args);
extern const CommandSyntax BackupSyntax;
// nortap-admin restore SRC --database PATH|URL
int runRestore(const QStringList &args);
extern const CommandSyntax RestoreSyntax;

} // namespace nortap::admin
