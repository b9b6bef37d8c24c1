#pragma once
// Small readings of the texts that the record and list windows take from users and declarations.

#include <QDate>
#include <QList>
#include <QString>
#include <QVariant>
#include <optional>

namespace nortap::forms {

// The indices of a NumericFields list ("1,2,3"): each piece read as its leading digits (blanks
// before them skipped); a piece without digits reads as 0.
QList<int> numericFieldIndices(const QString &list);

// An answer to the sort prompt: a field name, with or without square brackets, optionally
// followed by a blank and "desc" (any case). Nothing for an empty or malformed answer.
struct SortAnswer {
    QString field;
    bool descending = false;
};
std::optional<SortAnswer> parseSortAnswer(const QString &answer);

// A date value as the criteria language writes it, "#m/d/yyyy#"; empty for a value that is no date.
QString DateLiteral(const QVariant &value);

// Whether a value's text contains the sought text, without regard to letter case.
bool containsFolded(const QString &value, const QString &sought);

// Whether a text as shown matches a LIKE pattern of the criteria language (* ? # [set] [!set]),
// without regard to letter case, as the database matches the stored values.
bool likeFolded(const QString &text, const QString &accessPattern);

} // namespace nortap::forms
