/*
 * Reads the inspections of points in several forms that must agree on which one is the latest: a
 * single read for one point, a chunked read for many, and SQL expressions that filters evaluate
 * per point. All of them rank by date and then by key, with undated inspections last, so a change
 * to that order belongs in each. Record sources and direct queries serve a point's inspections and
 * their photos. The search for near points stands apart: it reads a box of the map, then measures
 * and sorts in memory.
 */
#include "Inspections.h"

#include "PointArea.h"
#include "Schema.h"

#include <QtMath>
#include <algorithm>

namespace nortap::data {

namespace {

const QString Point = QStringLiteral("Точка");
const QString Date = QStringLiteral("Дата");
const QString Key = QStringLiteral("Код");

} // namespace

// Both tables are required because the queries for the latest state join the second one; with
// either missing, the inspection fields are not offered at all.
bool hasInspections(Database &db) {
    return db.hasTable(schema::Inspections) && db.hasTable(schema::InspectionStates);
}

std::optional<LastInspection> lastInspection(Database &db, qint64 point) {
    // The server puts nulls first in a descending order, SQLite last; the index is made to match.
    const QString nullsLast = db.engine() == Engine::PostgreSQL ? QStringLiteral(" NULLS LAST") : QString();
    QSqlQuery q =
        db.exec(QStringLiteral("SELECT i.%1, s.%2 FROM %3 i LEFT JOIN %4 s ON s.%5 = i.%6 "
                               "WHERE i.%7 = ? ORDER BY i.%1 DESC%8, i.%5 DESC LIMIT 1")
                    .arg(db.quote(Date), db.quote(QStringLiteral("Наименование")),
                         db.quote(schema::Inspections), db.quote(schema::InspectionStates), db.quote(Key),
                         db.quote(QStringLiteral("Состояние")), db.quote(Point), nullsLast),
                {point});
    if (!q.next()) return std::nullopt;
    // The date stays a null variant when even the latest inspection has none, which differs from
    // the empty optional returned above for a point without inspections.
    LastInspection last{q.value(0), q.value(1).toString()};
    if (last.state == schema::Placeholder) last.state.clear();
    return last;
}

QHash<qint64, LastInspection> lastInspections(Database &db, const std::vector<qint64> &keys) {
    // A fixed number of keys a statement, the rest filled with none, so that one statement is kept.
    // Each point's inspections come newest first (the index's order); the first of a point is its latest.
    constexpr int Chunk = 256;
    const QString nullsLast = db.engine() == Engine::PostgreSQL ? QStringLiteral(" NULLS LAST") : QString();
    QStringList marks;
    for (int i = 0; i < Chunk; ++i)
        marks << QStringLiteral("?");
    const QString sql =
        QStringLiteral("SELECT i.%1, i.%2, s.%3 FROM %4 i LEFT JOIN %5 s ON s.%6 = i.%7 "
                       "WHERE i.%1 IN (%8) ORDER BY i.%1, i.%2 DESC%9, i.%6 DESC")
            .arg(db.quote(Point), db.quote(Date), db.quote(QStringLiteral("Наименование")),
                 db.quote(schema::Inspections), db.quote(schema::InspectionStates), db.quote(Key),
                 db.quote(QStringLiteral("Состояние")), marks.join(QLatin1Char(',')), nullsLast);
    QHash<qint64, LastInspection> out;
    // 600 keys make three statements, the last with 88 keys and 168 zeros. The filler relies on no
    // point having the key 0.
    for (size_t at = 0; at < keys.size(); at += Chunk) {
        QVariantList params;
        params.reserve(Chunk);
        for (size_t i = at; i < at + Chunk; ++i)
            params << (i < keys.size() ? keys[i] : qint64(0));
        for (const auto &row : db.rows(sql, params, 3)) {
            const qint64 point = row[0].toLongLong();
            // The statement returns every inspection of its points, so the later rows of a point
            // are older and are passed over. A key given twice is harmless for the same reason.
            if (out.contains(point)) continue;
            LastInspection last{row[1], row[2].toString()};
            if (last.state == schema::Placeholder) last.state.clear();
            out.insert(point, last);
        }
    }
    return out;
}

QString lastInspectionText(const std::optional<LastInspection> &last) {
    if (!last) return QStringLiteral("Обследований нет");
    const QDateTime when = last->date.toDateTime();
    // Gives, for example, "Обследован: 05.03.2020, утрачен"; without a state the comma goes too,
    // and a null date reads "без даты".
    QString s =
        QStringLiteral("Обследован: ") +
        (when.isValid() ? when.date().toString(QStringLiteral("dd.MM.yyyy")) : QStringLiteral("без даты"));
    if (!last->state.isEmpty()) s += QStringLiteral(", ") + last->state;
    return s;
}

// `keySql` is placed in the text as it stands, so it must be a finished SQL expression for the
// outer row's point key. It must not use the names vi or vs, which mean the subselect's own tables
// here.
std::optional<FieldRef> inspectionField(Database &db, const QString &name, const QString &keySql) {
    QString n = name;
    n.remove(QLatin1Char('['));
    n.remove(QLatin1Char(']'));
    n = n.trimmed();
    const bool date = n.compare(LastInspectionField, Qt::CaseInsensitive) == 0;
    const bool state = !date && n.compare(LastStateField, Qt::CaseInsensitive) == 0;
    // The name is tested first, so any other field name is turned down without asking about the
    // tables.
    if ((!date && !state) || !hasInspections(db)) return std::nullopt;
    const SqlDialect &d = db.dialect();
    // Both read one range of the index (Точка, Дата DESC, Код DESC) per point.
    const QString from = QStringLiteral(" FROM %1 vi WHERE vi.%2 = %3")
                             .arg(d.quote(schema::Inspections), d.quote(Point), keySql);
    // max() passes over nulls, so undated inspections do not affect the result, and a point with
    // none dated gives null.
    if (date)
        return FieldRef{QStringLiteral("(SELECT max(vi.%1)").arg(d.quote(Date)) + from + QLatin1Char(')'),
                        FieldType::Date};
    // Here an undated inspection can be chosen, but only when the point has no dated one. Such a
    // point has a latest state while its latest date is null.
    return FieldRef{QStringLiteral("(SELECT vs.%1").arg(d.quote(QStringLiteral("Наименование"))) +
                        QStringLiteral(" FROM %1 vi LEFT JOIN %2 vs ON vs.%3 = vi.%4 WHERE vi.%5 = %6 ORDER "
                                       "BY vi.%7 DESC%8, vi.%3 DESC LIMIT 1)")
                            .arg(d.quote(schema::Inspections), d.quote(schema::InspectionStates),
                                 d.quote(Key), d.quote(QStringLiteral("Состояние")), d.quote(Point), keySql,
                                 d.quote(Date), d.nullsOrder(true)),
                    FieldType::Text};
}

// A null date never satisfies <, so points without a dated inspection need the second condition.
// With `since` at 1 January 2020, a latest inspection on 31 December 2019 matches and one on 1
// January does not.
Condition notInspectedSince(const QDate &since) {
    return Condition::anyOf(
        {Condition::compare(LastInspectionField, Condition::Op::Lt, QDateTime(since, QTime(0, 0))),
         Condition::isNull(LastInspectionField)});
}

Condition lastStateIn(const QStringList &states) {
    QVariantList v;
    for (const QString &s : states)
        v << s;
    return Condition::in(LastStateField, v);
}

RecordSource inspectionsOf(qint64 point) {
    RecordSource s = RecordSource::table(schema::Inspections);
    s.joins = {{schema::InspectionStates, QStringLiteral("Состояние"), false},
               {QStringLiteral("Организации"), QStringLiteral("Организация"), false}};
    s.joinedColumns = {{schema::InspectionStates, QStringLiteral("Наименование")},
                       {QStringLiteral("Организации"), QStringLiteral("Краткое наименование")}};
    // Only this point's rows are taken; within one date the higher key comes first, the same
    // tie-break lastInspection() uses.
    s.filter = Condition::compare(Point, Condition::Op::Eq, point);
    s.order = {{Date, true}, {Key, true}};
    return s;
}

bool hasPhotos(Database &db) {
    return db.hasTable(schema::InspectionPhotos);
}

// Selects the same photos in the same key order as photosOf(), as a record source instead of a
// finished list; keep the two in step.
RecordSource photosSource(qint64 inspection) {
    RecordSource s = RecordSource::table(schema::InspectionPhotos);
    s.filter = Condition::compare(QStringLiteral("Обследование"), Condition::Op::Eq, inspection);
    s.order = {{Key, false}};
    return s;
}

std::vector<InspectionPhoto> photosOf(Database &db, qint64 inspection) {
    std::vector<InspectionPhoto> out;
    QSqlQuery q =
        db.exec(QStringLiteral("SELECT %1, %2, %3 FROM %4 WHERE %5 = ? ORDER BY %1")
                    .arg(db.quote(Key), db.quote(QStringLiteral("Имя")), db.quote(QStringLiteral("Файл")),
                         db.quote(schema::InspectionPhotos), db.quote(QStringLiteral("Обследование"))),
                {inspection});
    while (q.next())
        out.push_back({q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toString()});
    return out;
}

qint64 addPhoto(Database &db, qint64 inspection, const QString &file) {
    // The name shown is the file's, without its ending, as long as the column takes.
    QString name = file;
    // Only the last ending goes: "a.b.jpg" becomes "a.b". A dot in first place is left alone,
    // since cutting there would leave an empty name. The full file name is still stored in its own
    // column.
    if (const qsizetype dot = name.lastIndexOf(QLatin1Char('.')); dot > 0) name.truncate(dot);
    return db.insertRow(schema::InspectionPhotos, {{QStringLiteral("Обследование"), inspection},
                                                   {QStringLiteral("Имя"), name.left(50)},
                                                   {QStringLiteral("Файл"), file}});
}

std::vector<NearPoint> pointsNear(Database &db, const QString &clearance, double x, double y, double radius,
                                  qint64 except) {
    std::vector<NearPoint> out;
    // Written as a negation so that a radius that is not a number is refused along with zero and
    // negative ones.
    if (!(radius > 0)) return out;
    // The map's reading of a box: masked points are not in it for whoever may not see them, on the
    // server by the server's own choice.
    const PointArea area(schema::points(), clearance, &db);
    // The box encloses the circle, so its corners hold points that are too far: with a radius of
    // 10, a point 8 off on both axes is read, but its distance of about 11.3 drops it below.
    const AreaBox box{x - radius, x + radius, y - radius, y + radius};
    constexpr int Budget = 1 << 20;
    const AreaReading r = area.read(box, Budget);
    std::vector<qint64> keys;
    for (const AreaPoint &p : r.points) {
        if (p.key == except) continue;
        const double dx = p.x - x, dy = p.y - y, d = std::hypot(dx, dy);
        if (d > radius) continue;
        // x runs north and y east, so atan2 takes dy first and the angle grows clockwise from
        // north. A point due west has dx = 0 and dy < 0, giving -90, which becomes 270.
        double a = qRadiansToDegrees(std::atan2(dy, dx));
        if (a < 0) a += 360;
        // A tiny negative angle plus 360 can round to exactly 360; this brings it back to 0 and
        // keeps the range half-open.
        if (a >= 360) a -= 360;
        out.push_back({p.key, {}, d, a});
        keys.push_back(p.key);
    }
    // Equal distances fall back to the key, so the order does not depend on how the area was read.
    std::sort(out.begin(), out.end(), [](const NearPoint &a, const NearPoint &b) {
        return a.distance != b.distance ? a.distance < b.distance : a.key < b.key;
    });
    // Names are fetched in one call and only for the points kept, after the distance test. They
    // are matched by key, since the sort has moved `out` out of step with `keys`; a key without a
    // name gets an empty one.
    const QHash<qint64, QString> names = area.names(keys);
    for (NearPoint &p : out)
        p.name = names.value(p.key);
    return out;
}

} // namespace nortap::data
