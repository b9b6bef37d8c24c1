#pragma once
// Secrecy classes of points and coordinate systems against the clearance of the logged-in user.
// Classes are compared exactly (case-sensitive); anything that is none of the four is open.

#include "Criteria.h"
#include "Database.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>

namespace nortap::data {

// "Откр", "ДСП", "С", "СС", in rising order.
const QStringList &secrecyClasses();
// Rank 0..3 of one of the four texts, -1 for any other value (empty and NULL included).
int SecrecyRank(const QVariant &cls);
// A clearance text as it counts: empty or none of the four gives "Откр".
QString NormaliseClearance(const QVariant &clearance);

// Секретность of the row of Пользователи whose Код is userCode, normalised; "Откр" when there is no
// such row or no value.
QString CurrentClearance(Database &db, qint64 userCode);

// Whether a user with this clearance may see a record of this class.
bool ClearanceCovers(const QString &clearance, const QVariant &cls);
// Whether the coordinates of such a record are shown masked.
inline bool SecrecyMasked(const QString &clearance, const QVariant &cls) {
    return !ClearanceCovers(clearance, cls);
}
// What a masked box shows: one "*" for each character of the value.
QString MaskText(const QString &shown);

// The records a clearance may list (on the field Секрет), or nothing for "СС": every record.
// A record passes exactly when the clearance covers its class.
std::optional<Condition> ListFilterFor(const QString &clearance);

} // namespace nortap::data
