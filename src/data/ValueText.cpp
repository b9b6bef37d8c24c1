/*
 * Picks a text form by the value's type; the caller's TextForm affects only date-times, fractional
 * numbers and booleans.
 */
#include "ValueText.h"

#include <QDate>
#include <QDateTime>

namespace nortap::data {

QString displayText(const QVariant &v, const TextForm &form) {
    if (!v.isValid() || v.isNull()) return {};
    switch (v.typeId()) {
    case QMetaType::QDate:
        return v.toDate().toString(QStringLiteral("dd.MM.yyyy"));
    case QMetaType::QDateTime: {
        const QDateTime dt = v.toDateTime();
        // A QDateTime can't tell midnight from no time given, so 00:00:00 is dropped unless
        // timeAtMidnight asks for it.
        return dt.time() == QTime(0, 0) && !form.timeAtMidnight
                   ? dt.date().toString(QStringLiteral("dd.MM.yyyy"))
                   : dt.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
    }
    case QMetaType::Double:
    case QMetaType::Float: {
        // Fifteen digits hide binary rounding: 0.1 + 0.2 gives "0.3"; from 1e15 up the exponent
        // form appears.
        QString s = QString::number(v.toDouble(), 'g', 15);
        if (form.decimalPoint != QLatin1String(".")) s.replace(QLatin1Char('.'), form.decimalPoint);
        return s;
    }
    case QMetaType::Bool:
        return v.toBool() ? form.yes : form.no;
    default:
        return v.toString();
    }
}

} // namespace nortap::data
