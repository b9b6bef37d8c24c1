/*
 * Lists a period's inspections for the points a view selects. The view is compiled to a subselect
 * of point keys, which limits one query over the inspections and the names joined to them. The
 * reading loop then empties placeholder names and stops at the row limit, noting whether more was
 * found.
 */
#include "InspectionSheet.h"

#include "Inspections.h"
#include "RecordSet.h"
#include "Schema.h"

namespace nortap::data {

namespace {

const QString Point = QStringLiteral("Точка");
const QString Date = QStringLiteral("Дата");
const QString Key = QStringLiteral("Код");

} // namespace

InspectionSheet inspectionSheet(Database &db, const RecordSource &view, const QDate &from, const QDate &to,
                                int most) {
    InspectionSheet out;
    if (!hasInspections(db) || !from.isValid() || !to.isValid() || from > to || most <= 0) return out;
    const SqlDialect &d = db.dialect();
    const CompiledCondition keys = RecordSet::open(view, &db)->keySelect();
    // The end is the midnight after `to`, compared with <, so the whole last day counts: 1 to 31
    // March reads up to 1 April 00:00.
    QVariantList params{QDateTime(from, QTime(0, 0)), QDateTime(to.addDays(1), QTime(0, 0))};
    params += keys.params;
    // Values bind by position: the two dates, the view's own, then the limit. One row too many is
    // asked for: with most = 2, a third row only sets `cut`.
    params << most + 1;
    const QString name = d.quote(QStringLiteral("Наименование"));
    QSqlQuery q = db.exec(
        QStringLiteral("SELECT p.%1, i.%2, s.%3, i.%4, o.%5 FROM %6 i JOIN %7 p ON p.%8 = i.%9 "
                       "LEFT JOIN %10 s ON s.%8 = i.%11 LEFT JOIN %12 o ON o.%8 = i.%13 "
                       "WHERE i.%2 >= ? AND i.%2 < ? AND i.%9 IN (%14) ORDER BY %15, i.%2, i.%8 LIMIT ?")
            .arg(d.quote(QStringLiteral("Имя")), d.quote(Date), name,
                 d.quote(QStringLiteral("Обследователь")), d.quote(QStringLiteral("Краткое наименование")),
                 d.quote(schema::Inspections), d.quote(view.base), d.quote(Key), d.quote(Point))
            .arg(d.quote(schema::InspectionStates), d.quote(QStringLiteral("Состояние")),
                 d.quote(QStringLiteral("Организации")), d.quote(QStringLiteral("Организация")), keys.sql,
                 d.textOrder(QStringLiteral("p.") + d.quote(QStringLiteral("Имя")))),
        params);
    auto named = [](const QVariant &v) {
        const QString s = v.toString();
        return s == schema::Placeholder ? QString() : s;
    };
    while (q.next()) {
        if (int(out.rows.size()) == most) {
            out.cut = true;
            break;
        }
        out.rows.push_back({q.value(0).toString(), q.value(1).toDateTime().date(), named(q.value(2)),
                            q.value(3).toString(), named(q.value(4))});
    }
    return out;
}

} // namespace nortap::data
