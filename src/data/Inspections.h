#pragma once
// The inspections of points (table Обследования): the last one of a point for its card, a point's
// inspections for its window, and the points near a point.

#include "Criteria.h"
#include "Database.h"
#include "RecordSource.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <optional>
#include <vector>

namespace nortap::data {

// Whether the register has had the step that makes the inspections (an older one opened without
// upgrading has not).
bool hasInspections(Database &db);

struct LastInspection {
    QVariant date; // the date of the latest inspection (null when it has none)
    QString state; // its state's name, empty when none is chosen
};
// A point's latest inspection: the latest date, of one day the last entered; an inspection without
// a date counts as older than any with one. One read of the point's range of the index.
std::optional<LastInspection> lastInspection(Database &db, qint64 point);
// The latest inspection of each of `keys` that has one, as lastInspection() picks it, a few hundred
// points a statement: for writing a list of points out.
QHash<qint64, LastInspection> lastInspections(Database &db, const std::vector<qint64> &keys);
// The line the card shows for it.
QString lastInspectionText(const std::optional<LastInspection> &last);

// Two fields every set over the points has for its filters, read from the point's inspections:
// the date of the latest (empty when it has none dated) and the state of the latest (the card's
// choice of latest). So "not inspected since" is "[Последнее обследование] < #1/1/2020# OR
// [Последнее обследование] IS NULL", and "[Последнее состояние] IN ('не найден', 'утрачен')" finds
// the lost ones; constants stay bound values like every other.
inline const QString LastInspectionField = QStringLiteral("Последнее обследование");
inline const QString LastStateField = QStringLiteral("Последнее состояние");
// The field of that name (brackets and case aside) as an expression over the point key `keySql`;
// nothing for another name, or on a register without the inspections.
std::optional<FieldRef> inspectionField(Database &db, const QString &name, const QString &keySql);
// The condition of the points not inspected on or after `since`, and of those whose latest state
// is one of `states` (names, without regard to case).
Condition notInspectedSince(const QDate &since);
Condition lastStateIn(const QStringList &states);

// A point's inspections, newest first, with the names of their state and organisation.
RecordSource inspectionsOf(qint64 point);

// Whether the register has the photos of inspections (an older one may have the inspections only).
bool hasPhotos(Database &db);
struct InspectionPhoto {
    qint64 key = 0;
    QString name; // Имя, shown with the picture
    QString file; // the file's name in the point's subfolder of the pictures folder
};
// An inspection's photos in the order they were added.
std::vector<InspectionPhoto> photosOf(Database &db, qint64 inspection);
RecordSource photosSource(qint64 inspection);
qint64 addPhoto(Database &db, qint64 inspection, const QString &file);

struct NearPoint {
    qint64 key = 0;
    QString name;
    double distance = 0;  // metres, in the plane of the coordinates
    double direction = 0; // the direction angle from the centre, degrees clockwise from north, [0, 360)
};
// The points within `radius` metres of (x, y) whose class `clearance` covers, nearest first, the
// point `except` left out. On a register whose server keeps the clearance the server alone picks
// them, for the session's own clearance.
std::vector<NearPoint> pointsNear(Database &db, const QString &clearance, double x, double y, double radius,
                                  qint64 except = 0);

} // namespace nortap::data
