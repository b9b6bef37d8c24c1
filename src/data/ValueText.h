#pragma once
// A stored value as text, the one way the windows, the card document and the import write it:
// dates as "dd.MM.yyyy" (with the time unless it is midnight), numbers with up to 15 significant
// digits, yes and no in the words the caller gives.

#include <QString>
#include <QVariant>

namespace nortap::data {

struct TextForm {
    QString yes = QStringLiteral("True");
    QString no = QStringLiteral("False");
    QString decimalPoint = QStringLiteral(".");
    bool timeAtMidnight = false; // "dd.MM.yyyy 00:00:00" rather than the date alone
};

// Empty for a null or invalid value.
QString displayText(const QVariant &v, const TextForm &form = {});

} // namespace nortap::data
