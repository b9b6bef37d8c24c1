/*
 * Both functions case-fold their input before building a LikePattern, which compares characters
 * exactly and folds nothing itself.
 */
#include "LikePattern.h"

namespace nortap::data {

bool accessLike(const QString &value, const QString &pattern) {
    return LikePattern(pattern.toCaseFolded()).matches(value.toCaseFolded());
}

QString likePatternFault(const QString &pattern) {
    if (pattern.contains(QChar(0)))
        return QStringLiteral("Шаблон содержит символ с кодом 0: такой символ в тексте не ищется.");
    // Folding comes first so the range check agrees with matching: [a-Z] is reversed by character
    // code, but folds to the valid [a-z].
    const QString set = LikePattern(pattern.toCaseFolded()).reversedSet();
    if (!set.isEmpty())
        return QStringLiteral("Неверный шаблон: в наборе ") + set +
               QStringLiteral(" начало диапазона стоит после его конца.");
    return {};
}

} // namespace nortap::data
