#pragma once

#include "Arguments.h"

#include <QStringList>

namespace nortap::admin {

// nortap-admin history FILE.csv [--from DATE] [--to DATE] [--database PATH|URL]: the change log of a
// period to a CSV file.
int runHistory(const QStringList &args);
extern const CommandSyntax HistorySyntax;

} // namespace nortap::admin
