/*
 * Passes StatusText and a picture key to the installed callback, which is built on first use.
 */
#include "ProgramValues.h"

namespace nortap {

namespace {
StatusShower &shower() {
    static StatusShower s;
    return s;
}
} // namespace

void ShowStatus(const QString &pictureKey) {
    if (shower()) shower()(pictureKey, StatusText);
}

void setStatusShower(StatusShower s) {
    shower() = std::move(s);
}

} // namespace nortap
