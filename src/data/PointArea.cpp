#include "PointArea.h"

#include "Secrecy.h"

#include <algorithm>

namespace nortap::data {

namespace {

const QString Points = QStringLiteral("Точки геодезические");
const QString AreaIndex = QStringLiteral("ix_area_points");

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
    const QString x = db_->quote(QStringLiteral("X")), y = db_->quote(QStringLiteral("Y"));
    from_ = QStringLiteral(" FROM %1 WHERE %2 IS NOT NULL AND %3 IS NOT NULL").arg(db_->quote(table), x, y);
    TableResolver fields(*db_, table);
    std::vector<Condition> parts;
    if (view.filter) parts.push_back(*view.filter);
    if (auto allowed = ListFilterFor(clearance)) parts.push_back(*allowed);
    for (const Condition &c : parts) {
        const CompiledCondition cc = compileCondition(c, fields, db_->dialect());
        from_ += QStringLiteral(" AND (%1)").arg(cc.sql);
        args_ += cc.params;
    }
}

AreaReading PointArea::read(const std::optional<AreaBox> &box, int budget) const {
    const SqlDialect &d = db_->dialect();
    const QString x = d.quote(QStringLiteral("X")), y = d.quote(QStringLiteral("Y"));
    const QString head =
        QStringLiteral("SELECT %1, %2, %3").arg(d.quote(QStringLiteral("Код")), x, y) + from_;
    const QString tail =
        (box ? QStringLiteral(" AND %1 BETWEEN ? AND ? AND %2 BETWEEN ? AND ?").arg(x, y) : QString()) +
        QStringLiteral(" LIMIT ?");
    auto run = [&](const QString &levels, const QVariantList &levelArgs, int limit) {
        QVariantList params = args_ + levelArgs;
        if (box) params << box->xMin << box->xMax << box->yMin << box->yMax;
        params << limit;
        return db_->rows(head + QStringLiteral(" AND %1 %2").arg(levelSql(d), levels) + tail, params, 3);
    };
    // Levels `from` and above at once, as a list the index seeks each member of.
    auto levelsFrom = [&](int from) {
        QStringList l;
        for (int k = from; k <= AreaTopLevel; ++k)
            l << QString::number(k);
        return QStringLiteral("IN (%1)").arg(l.join(QLatin1Char(',')));
    };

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
        const auto rows = run(levelsFrom(level), {}, budget + 1);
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
        const auto rows = run(QStringLiteral("= ?"), {level - 1}, room + 1);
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

} // namespace nortap::data
