#pragma once
// What the program notes of its work, per subsystem, for finding out why something did not
// happen: an error a handler passed over, a step skipped, a slower path taken. Off by default;
// switched on by the rules of Qt's logging, e.g. QT_LOGGING_RULES="nortap.*.debug=true" (every
// subsystem) or "nortap.points.debug=true" (one), or the same lines in
// ~/.config/QtProject/qtlogging.ini. Never a password, never a masked coordinate.

#include "data/Error.h"

#include <QLoggingCategory>

namespace nortap::log {
Q_DECLARE_LOGGING_CATEGORY(data)      // nortap.data: the database, its statements and layers
Q_DECLARE_LOGGING_CATEGORY(import)    // nortap.import: Access files brought over
Q_DECLARE_LOGGING_CATEGORY(forms)     // nortap.forms: record windows, the list window, placeholders
Q_DECLARE_LOGGING_CATEGORY(points)    // nortap.points: the point card, the navigator, pictures, the map
Q_DECLARE_LOGGING_CATEGORY(documents) // nortap.documents: settings, the card document, exports
Q_DECLARE_LOGGING_CATEGORY(shell)     // nortap.shell: start-up, login, the main window, help, shutdown
} // namespace nortap::log

// An error passed over, noted with where it happened. A handler's quiet catch names its step
// instead (NORTAP_PASSED_OVER, data/SilentSteps.h).
#define NORTAP_SKIPPED(category, error)                                                                      \
    qCDebug(category).noquote() << Q_FUNC_INFO << "passed over error" << (error).number() << (error).text()
