#pragma once
// The rows of the inspection sheet: a list of points' inspections over a period. Apart from the
// inspections themselves, since it selects its points through a record set, which reads the
// inspections' fields.

#include "Database.h"
#include "RecordSource.h"

#include <QDate>
#include <QString>
#include <vector>

namespace nortap::data {

// "Ведомость обследования": the inspections of a period, from..to (both days in), of the points of
// a view (the navigator's, its filters included), by point name and date; at most `most` rows, `cut`
// telling there were more.
struct SheetRow {
    QString point;
    QDate date;
    QString state; // empty for the placeholder
    QString inspector;
    QString organisation; // empty for the placeholder
};
struct InspectionSheet {
    std::vector<SheetRow> rows;
    bool cut = false;
};
InspectionSheet inspectionSheet(Database &db, const RecordSource &view, const QDate &from, const QDate &to,
                                int most = 20000);

} // namespace nortap::data
