/*
 * Turns a caught exception into words, a number or a message, testing at run time for the database
 * error type, which carries its own text and number.
 */
#include "Failures.h"

#include "forms/core/Dialogs.h"

namespace nortap::forms {

QString failureText(const std::exception &e) {
    if (auto *d = dynamic_cast<const data::DbError *>(&e)) return d->text();
    return QString::fromLocal8Bit(e.what());
}

int failureNumber(const std::exception &e) {
    if (auto *d = dynamic_cast<const data::DbError *>(&e)) return d->number();
    return data::err::Other;
}

void reportFailure(const std::exception &e, const QString &text) {
    dialogs().message(text.arg(failureText(e)));
}

} // namespace nortap::forms
