#include "ProgramValues.h"

#include <QSettings>

namespace nortap {

namespace {
StatusShower &shower() {
    static StatusShower s;
    return s;
}
} // namespace

namespace {
// The user's store of the shell's settings ("QZV"), in a group of the card's own.
const QString SecondSystemKey = QStringLiteral("НОРТАП/Ver 1.0/Card/SecondSystem");
} // namespace

QString CardSecondSystem() {
    QSettings store(QSettings::UserScope, QStringLiteral("QZV"));
    return store.value(SecondSystemKey).toString().trimmed();
}

void SetCardSecondSystem(const QString &definition) {
    QSettings store(QSettings::UserScope, QStringLiteral("QZV"));
    store.setValue(SecondSystemKey, definition.trimmed());
    store.sync();
}

void ShowStatus(const QString &pictureKey) {
    if (shower()) shower()(pictureKey, StatusText);
}

void setStatusShower(StatusShower s) {
    shower() = std::move(s);
}

} // namespace nortap
