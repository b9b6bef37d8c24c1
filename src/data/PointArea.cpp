#include "PointArea.h"

#include "Secrecy.h"

#include <algorithm>

namespace nortap::data {

namespace {

const QString Points = QStringLiteral("Точки геодезические");
const QString AreaIndex = QStringLiteral("ix_area_points");
const QString AreaFunction =
    QStringLiteral("nortap.area_points(integer[], double precision, double precision, "
                   "double precision, double precision, integer)");

// The key scrambled into 16 bits (a multiplier that keeps the product within 32 bits on every
// engine), then its level: 0 for the upper half of the values, 1 for the next quarter and so on.
// The text is the same in the index and in the readings, which is what lets the engines match them.
QString levelSql(const SqlDialect &d) {
    const QString h = QStringLiteral("(%1 % 65536 * 25173 % 65536)").arg(d.quote(QStringLiteral("Код")));
    QString s = QStringLiteral("(CASE");
    for (int k = 0; k < AreaTopLevel; ++k)
        s += QStringLiteral(" WHEN %1 >= %2 THEN %3").arg(h).arg(1 << (AreaTopLevel - 1 - k)).arg(k);
    s += QStringLiteral(" ELSE %1 END)").arg(AreaTopLevel);
    return s;
}

class TableResolver : public FieldResolver {
  public:
    TableResolver(Database &db, const QString &table) : db_(db), table_(table) {}
    std::optional<FieldRef> resolve(const QString &name) const override {
        QString n = name;
        n.remove(QLatin1Char('['));
        n.remove(QLatin1Char(']'));
        n = n.trimmed();
        if (const int dot = n.indexOf(QLatin1Char('.')); dot > 0) {
            if (foldText(n.left(dot).trimmed()) != foldText(table_)) return std::nullopt;
            n = n.mid(dot + 1).trimmed();
        }
        for (const ColumnInfo &c : db_.table(table_).columns)
            if (foldText(c.name) == foldText(n)) return FieldRef{db_.quote(c.name), c.type};
        return std::nullopt;
    }

  private:
    Database &db_;
    QString table_;
};

AreaPoint pointOf(const std::vector<QVariant> &row) {
    return {row[0].toLongLong(), row[1].toDouble(), row[2].toDouble()};
}

} // namespace

int AreaLevel(qint64 key) {
    const qint64 h = key % 65536 * 25173 % 65536;
    for (int k = 0; k < AreaTopLevel; ++k)
        if (h >= (qint64(1) << (AreaTopLevel - 1 - k))) return k;
    return AreaTopLevel;
}

PointArea::PointArea(const RecordSource &view, const QString &clearance, Database *db)
    : db_(db ? db : Database::current()) {
    if (!db_) throw DbError(err::CannotOpen, QStringLiteral("База данных не открыта"));
    const QString table = view.base.isEmpty() ? Points : view.base;
    table_ = db_->quote(table);
    const QString x = db_->quote(QStringLiteral("X")), y = db_->quote(QStringLiteral("Y"));
    TableResolver fields(*db_, table);
    std::vector<Condition> parts;
    if (view.filter) parts.push_back(*view.filter);
    if (auto allowed = ListFilterFor(clearance)) parts.push_back(*allowed);
    for (const Condition &c : parts) {
        const CompiledCondition cc = compileCondition(c, fields, db_->dialect());
        conditions_ += QStringLiteral(" AND (%1)").arg(cc.sql);
        args_ += cc.params;
    }
    from_ =
        QStringLiteral(" FROM %1 WHERE %2 IS NOT NULL AND %3 IS NOT NULL").arg(table_, x, y) + conditions_;
    filtered_ = view.filter.has_value();
    if (db_->engine() == Engine::PostgreSQL && table == Points) {
        // Only a session that reads the points through the masking view: the owner reads the table.
        try {
            served_ = db_->scalar(QStringLiteral("SELECT to_regprocedure(?) IS NOT NULL AND "
                                                 "to_regclass(?) = to_regclass(?)"),
                                  {AreaFunction, table_, QStringLiteral("nortap.") + table_})
                          .toBool();
        } catch (const DbError &) {
            served_ = false;
        }
    }
}

std::vector<std::vector<QVariant>> PointArea::boxRows(int from, int to, const std::optional<AreaBox> &box,
                                                      int limit) const {
    const SqlDialect &d = db_->dialect();
    QStringList levels;
    for (int k = from; k <= to; ++k)
        levels << QString::number(k);
    if (served_) {
        // The server's function gives the covered points of the box; the view's own filter is applied
        // to what it gives, from a few times the rows wanted, and only when those turn out too few for
        // the answer is the box read the slow way through the view.
        constexpr double Far = 1e300;
        const int wanted = filtered_ ? limit * 4 : limit;
        QVariantList params;
        if (box)
            params << box->xMin << box->xMax << box->yMin << box->yMax;
        else
            params << -Far << Far << -Far << Far;
        params << wanted;
        const QString call = QStringLiteral("nortap.area_points(ARRAY[%1]::integer[], ?, ?, ?, ?, ?) a")
                                 .arg(levels.join(QLatin1Char(',')));
        if (!filtered_)
            return db_->rows(QStringLiteral("SELECT a.area_key, a.area_x, a.area_y FROM ") + call, params, 3);
        // The count of what the function gave comes as a last row without a key.
        QVariantList joined = params + args_;
        joined << limit;
        const auto rows = db_->rows(
            QStringLiteral("WITH a AS MATERIALIZED (SELECT * FROM %1) SELECT * FROM (SELECT a.area_key, "
                           "a.area_x, a.area_y FROM a JOIN %2 t ON t.%3 = a.area_key WHERE true")
                    .arg(call, table_, d.quote(QStringLiteral("Код"))) +
                conditions_ + QStringLiteral(" LIMIT ?) s UNION ALL SELECT NULL, NULL, count(*) FROM a"),
            joined, 3);
        std::vector<std::vector<QVariant>> kept;
        int given = 0;
        for (const auto &row : rows)
            if (row[0].isNull())
                given = row[2].toInt();
            else
                kept.push_back(row);
        if (int(kept.size()) >= limit || given < wanted) return kept;
    }
    const QString x = d.quote(QStringLiteral("X")), y = d.quote(QStringLiteral("Y"));
    QVariantList params = args_;
    if (box) params << box->xMin << box->xMax << box->yMin << box->yMax;
    params << limit;
    return db_->rows(
        QStringLiteral("SELECT %1, %2, %3").arg(d.quote(QStringLiteral("Код")), x, y) + from_ +
            QStringLiteral(" AND %1 IN (%2)").arg(levelSql(d), levels.join(QLatin1Char(','))) +
            (box ? QStringLiteral(" AND %1 BETWEEN ? AND ? AND %2 BETWEEN ? AND ?").arg(x, y) : QString()) +
            QStringLiteral(" LIMIT ?"),
        params, 3);
}

AreaReading PointArea::read(const std::optional<AreaBox> &box, int budget) const {
    auto run = [&](int from, int to, int limit) { return boxRows(from, to, box, limit); };

    AreaReading r;
    budget = std::max(budget, 0);
    // The answer is the lowest level whose points and those above it still fit. A view moved a little
    // ends near the level the last reading ended on: that and everything above it in one statement,
    // one level higher while that is too many, then one level lower at a time while they fit.
    int level = std::clamp(hint_, 0, AreaTopLevel);
    const int first = level;
    for (;; ++level) {
        if (level > AreaTopLevel) {
            r.level = AreaTopLevel + 1;
            hint_ = AreaTopLevel;
            return r;
        }
        const auto rows = run(level, AreaTopLevel, budget + 1);
        if (int(rows.size()) <= budget) {
            for (const auto &row : rows)
                r.points.push_back(pointOf(row));
            break;
        }
    }
    // After a climb the level below is the one just found too many.
    const bool climbed = level > first;
    while (!climbed && level > 0) {
        const int room = budget - int(r.points.size());
        const auto rows = run(level - 1, level - 1, room + 1);
        if (int(rows.size()) > room) break;
        for (const auto &row : rows)
            r.points.push_back(pointOf(row));
        --level;
    }
    r.level = level;
    r.complete = r.level == 0;
    hint_ = r.level;
    return r;
}

std::optional<AreaBox> PointArea::extent(int budget) const {
    const AreaReading r = read(std::nullopt, budget);
    if (r.points.empty()) return std::nullopt;
    AreaBox b{r.points[0].x, r.points[0].x, r.points[0].y, r.points[0].y};
    for (const AreaPoint &p : r.points) {
        b.xMin = std::min(b.xMin, p.x);
        b.xMax = std::max(b.xMax, p.x);
        b.yMin = std::min(b.yMin, p.y);
        b.yMax = std::max(b.yMax, p.y);
    }
    return b;
}

QHash<qint64, QString> PointArea::names(const std::vector<qint64> &keys) const {
    // A fixed number of keys a statement, the rest filled with none, so that one statement is kept.
    constexpr int Chunk = 50;
    const SqlDialect &d = db_->dialect();
    const QString k = d.quote(QStringLiteral("Код"));
    QStringList marks;
    for (int i = 0; i < Chunk; ++i)
        marks << QStringLiteral("?");
    const QString sql = QStringLiteral("SELECT %1, %2").arg(k, d.quote(QStringLiteral("Имя"))) + from_ +
                        QStringLiteral(" AND %1 IN (%2)").arg(k, marks.join(QLatin1Char(',')));
    QHash<qint64, QString> out;
    for (size_t at = 0; at < keys.size(); at += Chunk) {
        QVariantList params = args_;
        for (size_t i = at; i < at + Chunk; ++i)
            params << (i < keys.size() ? keys[i] : qint64(0));
        for (const auto &row : db_->rows(sql, params, 2))
            out.insert(row[0].toLongLong(), row[1].toString());
    }
    return out;
}

QHash<qint64, PointArea::Look> PointArea::looks(const std::vector<qint64> &keys) const {
    // As the names are read, in statements of a fixed number of keys, but fewer of them: a frame
    // may draw a few thousand points.
    constexpr int Chunk = 500;
    const SqlDialect &d = db_->dialect();
    const QString k = d.quote(QStringLiteral("Код"));
    QStringList marks;
    for (int i = 0; i < Chunk; ++i)
        marks << QStringLiteral("?");
    const QString sql = QStringLiteral("SELECT %1, %2, %3")
                            .arg(k, d.quote(QStringLiteral("Тип")), d.quote(QStringLiteral("Ликвидирован"))) +
                        from_ + QStringLiteral(" AND %1 IN (%2)").arg(k, marks.join(QLatin1Char(',')));
    QHash<qint64, Look> out;
    for (size_t at = 0; at < keys.size(); at += Chunk) {
        QVariantList params = args_;
        for (size_t i = at; i < at + Chunk; ++i)
            params << (i < keys.size() ? keys[i] : qint64(0));
        for (const auto &row : db_->rows(sql, params, 3))
            out.insert(row[0].toLongLong(), Look{row[1].toLongLong(), !row[2].isNull()});
    }
    return out;
}

QHash<qint64, QString> PointArea::signTypes() const {
    const SqlDialect &d = db_->dialect();
    QHash<qint64, QString> out;
    for (const auto &row :
         db_->rows(QStringLiteral("SELECT %1, %2 FROM %3")
                       .arg(d.quote(QStringLiteral("Код")), d.quote(QStringLiteral("Наименование")),
                            d.quote(QStringLiteral("Типы знаков"))),
                   {}, 2))
        out.insert(row[0].toLongLong(), row[1].toString());
    return out;
}

std::optional<AreaPoint> PointArea::locate(qint64 key) const {
    const SqlDialect &d = db_->dialect();
    const QString k = d.quote(QStringLiteral("Код"));
    const QString sql = QStringLiteral("SELECT %1, %2, %3")
                            .arg(k, d.quote(QStringLiteral("X")), d.quote(QStringLiteral("Y"))) +
                        from_ + QStringLiteral(" AND %1 = ?").arg(k);
    QVariantList params = args_;
    params << key;
    const auto rows = db_->rows(sql, params, 3);
    if (rows.empty()) return std::nullopt;
    return pointOf(rows.front());
}

Condition PointArea::inside(const AreaBox &box) {
    using Op = Condition::Op;
    const QString x = QStringLiteral("X"), y = QStringLiteral("Y");
    return Condition::allOf({Condition::compare(x, Op::Ge, box.xMin), Condition::compare(x, Op::Le, box.xMax),
                             Condition::compare(y, Op::Ge, box.yMin),
                             Condition::compare(y, Op::Le, box.yMax)});
}

void prepareAreaIndex(Database &db) {
    try {
        if (!db.hasTable(Points)) return;
        const bool there =
            db.engine() == Engine::SQLite
                ? db.scalar(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ?"),
                            {AreaIndex})
                      .isValid()
                : db.scalar(QStringLiteral("SELECT 1 FROM pg_class WHERE relkind = 'i' AND relname = ?"),
                            {AreaIndex})
                      .isValid();
        if (there) return;
        const SqlDialect &d = db.dialect();
        const QString filters =
            QStringList{d.quote(QStringLiteral("Ликвидирован")), d.quote(QStringLiteral("Выбрано")),
                        d.quote(QStringLiteral("Секрет"))}
                .join(QStringLiteral(", "));
        const QString head = QStringLiteral("CREATE INDEX %1 ON %2 (%3, %4, %5")
                                 .arg(AreaIndex, d.quote(Points), levelSql(d), d.quote(QStringLiteral("X")),
                                      d.quote(QStringLiteral("Y")));
        // The columns the navigator's views filter on ride along, so that a reading stays in the index.
        if (db.engine() == Engine::SQLite)
            db.execDirect(head + QStringLiteral(", %1)").arg(filters));
        else
            db.execDirect(head +
                          QStringLiteral(") INCLUDE (%1, %2)").arg(d.quote(QStringLiteral("Код")), filters));
    } catch (const DbError &) {
        // Read only, or not the register's owner: read without the index.
    }
}

QStringList areaFunctionSql(Database &db, const QString &role) {
    const SqlDialect &d = db.dialect();
    const QString x = d.quote(QStringLiteral("X")), y = d.quote(QStringLiteral("Y"));
    // The clearance test is the masking views' own, of the session user (whom SET ROLE does not change).
    const QString body =
        QStringLiteral("SELECT p.%1::bigint, p.%2, p.%3 FROM public.%4 p WHERE %5 = ANY (levels) AND p.%2 "
                       "BETWEEN x0 AND x1 AND p.%3 BETWEEN y0 AND y1 AND "
                       "nortap.covers((SELECT nortap.my_clearance()), p.%6) LIMIT lim")
            .arg(d.quote(QStringLiteral("Код")), x, y, d.quote(Points), levelSql(d),
                 d.quote(QStringLiteral("Секрет")));
    return {QStringLiteral("DROP FUNCTION IF EXISTS %1").arg(AreaFunction),
            QStringLiteral(
                "CREATE FUNCTION nortap.area_points(levels integer[], x0 double precision, x1 double "
                "precision, y0 double precision, y1 double precision, lim integer) RETURNS "
                "TABLE(area_key bigint, area_x double precision, area_y double precision) LANGUAGE "
                "sql STABLE SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp AS $f$ %1 $f$")
                .arg(body),
            QStringLiteral("REVOKE ALL ON FUNCTION %1 FROM PUBLIC").arg(AreaFunction),
            QStringLiteral("GRANT EXECUTE ON FUNCTION %1 TO %2").arg(AreaFunction, role)};
}

} // namespace nortap::data
