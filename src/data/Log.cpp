#include "Log.h"

namespace nortap::log {
// Info and debug are off unless the logging rules switch them on; warnings stay on.
Q_LOGGING_CATEGORY(data, "nortap.data", QtWarningMsg)
Q_LOGGING_CATEGORY(import, "nortap.import", QtWarningMsg)
Q_LOGGING_CATEGORY(forms, "nortap.forms", QtWarningMsg)
Q_LOGGING_CATEGORY(points, "nortap.points", QtWarningMsg)
Q_LOGGING_CATEGORY(documents, "nortap.documents", QtWarningMsg)
Q_LOGGING_CATEGORY(shell, "nortap.shell", QtWarningMsg)
} // namespace nortap::log
