#pragma once
// How a handler meets a failure: what the user asked for and did not get is shown in a message
// through the one message interface, with the engine's own words, as a refused store is. Only the
// steps listed in data/SilentSteps.h pass a failure over, each catch naming its step.

#include "data/SilentSteps.h"

#include <QString>
#include <exception>

namespace nortap::forms {

inline const QString FailedText = QStringLiteral("Действие не выполнено:\n%1");
inline const QString DeleteFailedText = QStringLiteral("Запись не удалена:\n%1");

// The failure's own words: a database error's text, or what another exception says.
QString failureText(const std::exception &e);
// Its number: a database error's own, err::Other for any other.
int failureNumber(const std::exception &e);
// Shows text (with %1 for the failure's words) in a message.
void reportFailure(const std::exception &e, const QString &text = FailedText);

// Runs f; a failure is reported. Whether f ran through.
template <class F> bool reported(F &&f, const QString &text = FailedText) {
    try {
        f();
        return true;
    } catch (const std::exception &e) {
        reportFailure(e, text);
    }
    return false;
}

} // namespace nortap::forms
