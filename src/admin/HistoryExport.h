#pragma once

#include "Arguments.h"

#include <QStringList>

namespace nortap::admin {

// nortap-admin history FILE.csv [--from DATE] [--to DATE] [--database PATH|URL]: the change log of a
// period to a CSV file.
int runHistory(const QStringList &args);
extern const CommandSyntax HistorySyntax;

// nortap-admin purge-history [--keep YEARS|всегда] [--database PATH|URL]: sets how long the log
// keeps a change (when given), then deletes what is older. The register's owner runs it: a user's
// server account may neither delete the log's rows nor change the time they are kept.
int runPurge(const QStringList &args);
extern const CommandSyntax PurgeSyntax;

} // namespace nortap::admin
