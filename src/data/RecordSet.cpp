/*
 * Turns a record source into an ordered, editable list of rows addressed by place. Construction
 * assembles the SQL pieces and counts the rows; rows are then read in pages when looked at, a page
 * being found by the order values of a row next to it rather than by a long offset. Where kept
 * counts fit the filter and the order, counting and far jumps use them, and otherwise the table is
 * walked. Rows added here stand after the counted ones until requery(). An edit fills a buffer
 * from the row as it was read, and update() stores it only where the database still holds those
 * values.
 */
#include "RecordSet.h"

#include "Inspections.h"
#include "data/Log.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlRecord>
#include <algorithm>

namespace nortap::data {

namespace {

// The sets over it know the fields read from a point's inspections.
const QString PointsBase = QStringLiteral("Точки геодезические");

// A filter as the table of dated counts reads it, where the date is never empty: its tests for an
// empty date decided, so that what remains of the date's test is a range its index serves ("Без
// уничтож." is "after today, or none": after today alone reads the few rows of later dates, not
// every date of every block).
Condition datedForm(const Condition &c, const QString &dated) {
    using K = Condition::Kind;
    // Compares the bare column name: brackets go first, then everything up to the last dot, so
    // "[Таблица].[Поле]" and "поле" name the same column.
    const auto isDated = [&](const QString &field) {
        QString n = field;
        n.remove(QLatin1Char('['));
        n.remove(QLatin1Char(']'));
        if (const int dot = n.lastIndexOf(QLatin1Char('.')); dot >= 0) n = n.mid(dot + 1);
        return foldText(n.trimmed()) == foldText(dated);
    };
    switch (c.kind) {
    case K::IsNull:
        // In a table where the date is never empty, "is empty" is false and "is not empty" is
        // true, which is just the value of the negated flag.
        return isDated(c.field) ? Condition::truth(c.negated) : c;
    case K::And:
    case K::Or: {
        const bool isAnd = c.kind == K::And;
        std::vector<Condition> kept;
        for (const auto &child : c.children) {
            Condition d = datedForm(*child, dated);
            // A false child decides an And and a true child decides an Or, so the whole becomes
            // that constant. The opposite constant changes nothing and is dropped below. For "date
            // > today Or date Is Null" the second test turns false and is dropped, and the first
            // remains alone.
            if (d.kind == K::Value && d.value.toBool() != isAnd) return Condition::truth(!isAnd);
            if (d.kind == K::Value) continue;
            kept.push_back(std::move(d));
        }
        // Every child was dropped: an And of true tests is true, an Or of false ones is false.
        if (kept.empty()) return Condition::truth(isAnd);
        if (kept.size() == 1) return kept.front();
        return isAnd ? Condition::allOf(kept) : Condition::anyOf(kept);
    }
    case K::Not: {
        if (c.children.size() != 1) return c;
        Condition d = datedForm(*c.children.front(), dated);
        if (d.kind == K::Value) return Condition::truth(!d.value.toBool());
        return Condition::negate(d);
    }
    default:
        return c;
    }
}
// Rows are read and kept 64 at a time, at most 64 pages, so up to 4096 counted rows are in memory.
// A row's page is its place divided by PageSize.
constexpr int PageSize = 64;
constexpr int MaxPages = 64;

QString normName(QString n) {
    n.remove(QLatin1Char('['));
    n.remove(QLatin1Char(']'));
    return foldText(n.trimmed());
}

// Lets a lambda answer the condition compiler's questions about names, so that one filter can be
// compiled against the joined tables or against a counts table.
class SetResolver : public FieldResolver {
  public:
    explicit SetResolver(std::function<std::optional<FieldRef>(const QString &)> f) : f_(std::move(f)) {}
    std::optional<FieldRef> resolve(const QString &name) const override { return f_(name); }

  private:
    std::function<std::optional<FieldRef>(const QString &)> f_;
};
} // namespace

// Throws without a database and for names the source gets wrong, before any row is read. A set
// with rows opens on its first row with one row reached; an empty one opens at -1.
RecordSet::RecordSet(const RecordSource &source, Database *db)
    : db_(db ? db : Database::current()), source_(source) {
    if (!db_) throw DbError(err::CannotOpen, QStringLiteral("База данных не открыта"));
    build();
    countRows();
    pos_ = baseCount_ == 0 ? -1 : 0;
    reached_ = baseCount_ == 0 ? 0 : 1;
}

RecordSet::~RecordSet() = default;

std::shared_ptr<RecordSet> RecordSet::open(const RecordSource &source, Database *db) {
    return std::make_shared<RecordSet>(source, db);
}

std::shared_ptr<RecordSet> RecordSet::openTable(const QString &table, Database *db) {
    return open(RecordSource::table(table), db);
}

// Builds the pieces every later query is put together from. Fields come before the filter and the
// order, because those find their columns through nameIndex_ and fieldSql_. At the end fieldSql_
// is longer than fields_ by one key for each join.
void RecordSet::build() {
    const SqlDialect &d = db_->dialect();
    const TableInfo &base = db_->table(source_.base);
    const QString t0 = QStringLiteral("t0");
    fromSql_ = d.quote(source_.base) + QStringLiteral(" t0");
    joinSql_.clear();
    QHash<QString, QString> alias; // table -> alias
    alias.insert(source_.base, t0);
    for (int j = 0; j < source_.joins.size(); ++j) {
        const JoinDef &jn = source_.joins[j];
        const QString a = QStringLiteral("t%1").arg(j + 1);
        if (!base.column(jn.onColumn))
            throw DbError(err::UnknownName,
                          QStringLiteral("Нет поля '%1' в таблице '%2'").arg(jn.onColumn, source_.base));
        db_->table(jn.table);
        // A join goes by the joined table's key, so a row of the base table meets at most one row
        // of it. Each piece is also kept alone in joinSql_, so that leanFrom() can leave joins out
        // one by one.
        const QString piece = (jn.inner ? QStringLiteral(" INNER JOIN ") : QStringLiteral(" LEFT JOIN ")) +
                              d.quote(jn.table) + QLatin1Char(' ') + a + QStringLiteral(" ON ") + a +
                              QLatin1Char('.') + d.quote(QStringLiteral("Код")) + QStringLiteral(" = t0.") +
                              d.quote(jn.onColumn);
        fromSql_ += piece;
        joinSql_ << piece;
        alias.insert(jn.table, a);
    }
    tableAlias_ = alias;

    fields_.clear();
    fieldSql_.clear();
    auto addColumn = [&](const QString &table, const ColumnInfo &c) {
        FieldInfo f;
        f.name = c.name;
        f.table = table;
        f.column = c.name;
        f.type = c.type;
        f.size = c.size;
        fields_.push_back(f);
        fieldSql_.push_back(alias.value(table) + QLatin1Char('.') + d.quote(c.name));
    };
    if (source_.baseColumns.isEmpty()) {
        for (const ColumnInfo &c : base.columns)
            addColumn(source_.base, c);
    } else {
        // Код always comes first: position 0 is the key.
        QStringList cols = source_.baseColumns;
        if (!cols.contains(QStringLiteral("Код"))) cols.prepend(QStringLiteral("Код"));
        for (const QString &n : cols) {
            const ColumnInfo *c = base.column(n);
            if (!c)
                throw DbError(err::UnknownName,
                              QStringLiteral("Нет поля '%1' в таблице '%2'").arg(n, source_.base));
            addColumn(source_.base, *c);
        }
    }
    for (const auto &[table, column] : source_.joinedColumns) {
        if (!alias.contains(table))
            throw DbError(err::UnknownName, QStringLiteral("Таблица '%1' не присоединена").arg(table));
        const ColumnInfo *c = db_->table(table).column(column);
        if (!c)
            throw DbError(err::UnknownName,
                          QStringLiteral("Нет поля '%1' в таблице '%2'").arg(column, table));
        addColumn(table, *c);
    }
    for (const ConcatField &cf : source_.concat) {
        if (!alias.contains(cf.table))
            throw DbError(err::UnknownName, QStringLiteral("Таблица '%1' не присоединена").arg(cf.table));
        QStringList parts;
        // An empty column counts as an empty text; without that, a single empty one would make the
        // whole joined text empty. Two columns holding "A" and nothing give "A " with the blank.
        for (const QString &c : cf.columns)
            parts << QStringLiteral("COALESCE(") + alias.value(cf.table) + QLatin1Char('.') + d.quote(c) +
                         QStringLiteral(", '')");
        FieldInfo f;
        f.name = cf.name;
        f.table = cf.table;
        f.type = FieldType::Text;
        f.readOnly = true;
        fields_.push_back(f);
        fieldSql_.push_back(QLatin1Char('(') + parts.join(QStringLiteral(" || ' ' || ")) + QLatin1Char(')'));
    }
    // Names repeated across tables are addressed table-qualified.
    QHash<QString, int> plainCount;
    for (const auto &f : fields_)
        plainCount[foldText(f.name)]++;
    nameIndex_.clear();
    for (int i = 0; i < int(fields_.size()); ++i) {
        FieldInfo &f = fields_[i];
        const QString qualified = f.table + QLatin1Char('.') + f.name;
        if (plainCount.value(foldText(f.name)) > 1) f.name = qualified;
        if (!nameIndex_.contains(foldText(f.name))) nameIndex_.insert(foldText(f.name), i);
        if (!nameIndex_.contains(foldText(qualified))) nameIndex_.insert(foldText(qualified), i);
    }
    // The joined tables' keys, so that a change of a joined column reaches its own row.
    for (int j = 0; j < source_.joins.size(); ++j)
        fieldSql_.push_back(QStringLiteral("t%1.").arg(j + 1) + d.quote(QStringLiteral("Код")));

    whereSql_.clear();
    whereParams_.clear();
    if (source_.filter) {
        // The source's own filter may name columns that are not shown. It is compiled once, and
        // where() puts its text and parameters into each query.
        CompiledCondition cc = compile(*source_.filter, true);
        whereSql_ = cc.sql;
        whereParams_ = cc.params;
    }
    // Run for its check: an unknown name throws here, while the loop below would index fields_
    // with -1.
    orderSql_ = orderSql(source_.order);
    orderExpr_.clear();
    orderDesc_.clear();
    for (const SortKey &k : source_.order) {
        const int i = fieldIndex(k.field);
        const FieldInfo &f = fields_[i];
        QString e = fieldSql_[i];
        if (f.type == FieldType::Text || f.type == FieldType::Memo) {
            // A column kept in its order's binary form is read as it is, so that its index serves.
            const QString oc = f.column.isEmpty() ? QString() : db_->orderColumn(f.table, f.column);
            e = oc.isEmpty() ? d.textOrder(e) : alias.value(f.table) + QLatin1Char('.') + d.quote(oc);
        }
        orderExpr_.push_back(e);
        orderDesc_.push_back(k.descending);
    }
    // The key as the last term makes the order total. Rows with equal values would otherwise have
    // no fixed order between queries, and a page read after a given row could repeat rows or leave
    // some out.
    orderExpr_.push_back(QStringLiteral("t0.") + d.quote(QStringLiteral("Код")));
    orderDesc_.push_back(false);
}

// The answer is an empty text; what the callers need is the throw for a sort field the set lacks.
// The clause itself comes from orderBy().
QString RecordSet::orderSql(const QList<SortKey> &order) const {
    for (const SortKey &k : order)
        if (fieldIndex(k.field) < 0)
            throw DbError(err::UnknownName,
                          QStringLiteral("Поле '%1' для сортировки не найдено").arg(k.field));
    return {};
}

// Reversing turns every term, the key included, so the reversed list is the exact mirror of the
// set's order. For "X descending, key" the reversed order is X ascending, key descending.
QString RecordSet::orderBy(bool reversed) const {
    QStringList terms;
    const int last = int(orderExpr_.size()) - 1;
    for (int i = 0; i <= last; ++i) {
        const bool desc = orderDesc_[i] != reversed;
        // Код, the last term, is never empty; a nulls clause on it would keep its index from serving.
        terms << orderExpr_[i] + (desc ? QStringLiteral(" DESC") : QString()) +
                     (i < last ? db_->dialect().nullsOrder(desc) : QString());
    }
    return terms.join(QStringLiteral(", "));
}

// The fields and joined keys come first and the order's values after them. heldRow() takes the
// columns by these positions, so both must change together.
QString RecordSet::selectList() const {
    QStringList cols;
    for (const QString &c : fieldSql_)
        cols << c;
    for (const QString &c : orderExpr_)
        cols << c;
    return cols.join(QStringLiteral(", "));
}

// Parameters are appended in the order of the text: the filter's, then the added keys. `extra`
// stands last, so its own parameters must be added by the caller after this call. The filter is
// put in parentheses because an Or inside it would otherwise swallow the terms joined by AND.
QString RecordSet::where(const QString &extra, QVariantList &params) const {
    QStringList parts;
    if (!whereSql_.isEmpty()) {
        parts << QLatin1Char('(') + whereSql_ + QLatin1Char(')');
        params += whereParams_;
    }
    if (!appended_.empty()) {
        // The rows this set added stand at its end, not in their place of the order.
        QStringList marks;
        for (qint64 k : appended_) {
            marks << QStringLiteral("?");
            params << QVariant(qlonglong(k));
        }
        parts << QStringLiteral("t0.") + db_->quote(QStringLiteral("Код")) + QStringLiteral(" NOT IN (") +
                     marks.join(QLatin1Char(',')) + QLatin1Char(')');
    }
    if (!extra.isEmpty()) parts << QLatin1Char('(') + extra + QLatin1Char(')');
    return parts.isEmpty() ? QString() : QStringLiteral(" WHERE ") + parts.join(QStringLiteral(" AND "));
}

// A query for the keys of the rows the source's filter lets through, without an order. Unlike
// where() it does not leave out the rows this set has added.
CompiledCondition RecordSet::keySelect() const {
    CompiledCondition c;
    c.sql = QStringLiteral("SELECT t0.") + db_->quote(QStringLiteral("Код")) + QStringLiteral(" FROM ") +
            fromSql_;
    if (!whereSql_.isEmpty()) {
        c.sql += QStringLiteral(" WHERE (") + whereSql_ + QLatin1Char(')');
        c.params = whereParams_;
    }
    return c;
}

// `uses` is the text of everything the query reads, and whereText receives a test for each inner
// join replaced by one. The caller must therefore put the query together only after this call.
QString RecordSet::leanFrom(const QString &uses, QString &whereText) const {
    // A left join on a key neither adds nor drops rows: a query that reads none of its columns leaves
    // it out. So does an inner join whose reference the database enforces for every row (a validated
    // foreign key): it drops exactly the rows without a reference.
    QString from = db_->quote(source_.base) + QStringLiteral(" t0");
    QStringList refs;
    for (int j = 0; j < source_.joins.size(); ++j) {
        static const QRegularExpression word(QStringLiteral("[A-Za-z0-9_]"));
        const JoinDef &jn = source_.joins[j];
        const QString a = QStringLiteral("t%1.").arg(j + 1);
        bool used = false;
        // Looks for the alias with its dot, not counting a hit inside a longer word: "t1." is also
        // the end of "part1.". The dot keeps t1 from matching t11. A false hit would only keep a
        // join that could have gone.
        for (int at = uses.indexOf(a); at >= 0 && !used; at = uses.indexOf(a, at + 1))
            used = at == 0 || !word.match(uses.mid(at - 1, 1)).hasMatch();
        if (used || (jn.inner && !db_->referenceEnforced(source_.base, jn.onColumn, jn.table)))
            from += joinSql_[j];
        else if (jn.inner)
            refs << QStringLiteral("t0.") + db_->quote(jn.onColumn) + QStringLiteral(" IS NOT NULL");
    }
    if (!refs.isEmpty())
        whereText += (whereText.isEmpty() ? QStringLiteral(" WHERE ") : QStringLiteral(" AND ")) +
                     refs.join(QStringLiteral(" AND "));
    return from;
}

QString RecordSet::countSql(const QString &whereText) const {
    QString w = whereText;
    const QString from = leanFrom(whereText, w);
    return QStringLiteral("SELECT COUNT(*) FROM ") + from + w;
}

// Gives the order values of the row at `offset`, counted from the end when reversed. The kept
// blocks are tried first; without them the engine passes over `offset` rows. False means there is
// no such row, which happens when rows have gone since the count.
bool RecordSet::orderValuesAt(int offset, bool reversed, Row &order) const {
    if (valuesFromBlocks(offset, reversed, order)) return true;
    // Only the order's values, from the tables they need: walking to a far place then passes over
    // index entries, not over whole rows with their joins.
    QVariantList params;
    QString w = where(QString(), params);
    QStringList cols;
    for (const QString &e : orderExpr_)
        cols << e;
    const QString list = cols.join(QStringLiteral(", "));
    const QString from = leanFrom(w + QLatin1Char(' ') + list, w);
    params << 1 << offset;
    auto r =
        db_->rows(QStringLiteral("SELECT ") + list + QStringLiteral(" FROM ") + from + w +
                      QStringLiteral(" ORDER BY ") + orderBy(reversed) + QStringLiteral(" LIMIT ? OFFSET ?"),
                  params, int(orderExpr_.size()));
    if (r.empty()) return false;
    order = std::move(r[0]);
    return true;
}

RecordSet::Row RecordSet::orderValues(const Row &row) const {
    const int at = int(fieldSql_.size() + fields_.size());
    return Row(row.begin() + at, row.begin() + at + orderExpr_.size());
}

// Gives the condition for the rows that come strictly after `order` in the set's order, or before
// it when reversed, and appends its parameters. After the row ('B', 7) in an ascending order by X
// and key it is (X, key) > (?, ?).
QString RecordSet::beyond(const Row &order, bool reversed, QVariantList &params) const {
    const int n = int(orderExpr_.size());
    bool plain = true;
    // A row comparison fits only when all terms run the same way and no value is empty, as
    // comparing with NULL gives neither true nor false.
    for (int i = 0; i < n; ++i)
        plain = plain && !order[i].isNull() && orderDesc_[i] == orderDesc_[0];
    // Towards the empty values a row comparison would leave out rows with an empty middle term.
    if (n > 2 && orderDesc_[0] != reversed) plain = false;
    if (plain) {
        // One row comparison, which an index on the same terms serves directly.
        const bool desc = orderDesc_[0] != reversed;
        QStringList l, r;
        for (int i = 0; i < n; ++i) {
            l << orderExpr_[i];
            r << QStringLiteral("?");
            params << order[i];
        }
        if (n == 1) return l[0] + (desc ? QStringLiteral(" < ?") : QStringLiteral(" > ?"));
        return QLatin1Char('(') + l.join(QStringLiteral(", ")) +
               (desc ? QStringLiteral(") < (") : QStringLiteral(") > (")) + r.join(QStringLiteral(", ")) +
               QLatin1Char(')');
    }
    // Term by term; an empty value is the smallest, as the engines sort it.
    std::function<QString(int)> from = [&](int i) -> QString {
        const QString &e = orderExpr_[i];
        const bool desc = orderDesc_[i] != reversed;
        const QVariant &v = order[i];
        QString after;
        if (v.isNull())
            after = desc ? QStringLiteral("1 = 0") : e + QStringLiteral(" IS NOT NULL");
        else {
            after = desc ? QLatin1Char('(') + e + QStringLiteral(" < ? OR ") + e + QStringLiteral(" IS NULL)")
                         : e + QStringLiteral(" > ?");
            // A value is bound twice, once for "further" and once for "equal", and before the
            // deeper terms are built, which is the order of the marks in the text.
            params << v;
        }
        if (i == n - 1) return after;
        QString same;
        if (v.isNull())
            same = e + QStringLiteral(" IS NULL");
        else {
            same = e + QStringLiteral(" = ?");
            params << v;
        }
        return QStringLiteral("(") + after + QStringLiteral(" OR (") + same + QStringLiteral(" AND ") +
               from(i + 1) + QStringLiteral("))");
    };
    return from(0);
}

// Reads rows from one end of what the conditions leave and gives them back in the set's order
// whichever end that was. Reversed with a limit of 3 before place 10, the engine gives 9, 8, 7 and
// the caller gets 7, 8, 9.
std::vector<RecordSet::Row> RecordSet::select(const QString &extra, const QVariantList &extraParams,
                                              bool reversed, int limit, int offset) const {
    QVariantList params;
    QString w;
    {
        QVariantList p;
        w = where(QString(), p);
        params = p;
    }
    if (!extra.isEmpty()) {
        w += (w.isEmpty() ? QStringLiteral(" WHERE (") : QStringLiteral(" AND (")) + extra + QLatin1Char(')');
        params += extraParams;
    }
    const QString sql = QStringLiteral("SELECT ") + selectList() + QStringLiteral(" FROM ") + fromSql_ + w +
                        QStringLiteral(" ORDER BY ") + orderBy(reversed) +
                        QStringLiteral(" LIMIT ? OFFSET ?");
    params << limit << offset;
    const int n = int(fieldSql_.size()), no = int(orderExpr_.size());
    std::vector<Row> raw = db_->rows(sql, params, n + no);
    std::vector<Row> out;
    out.reserve(raw.size());
    for (Row &r : raw)
        out.push_back(heldRow(std::move(r)));
    if (reversed) std::reverse(out.begin(), out.end());
    return out;
}

// Lays out a row in four stretches: shown values, joined keys, the engine's own values, order
// values. With 5 fields, 2 joins and 2 order terms those are 0-4, 5-6, 7-11 and 12-13.
// orderValues(), edit() and update() all count on this layout.
RecordSet::Row RecordSet::heldRow(Row &&r) const {
    const int n = int(fieldSql_.size()), nf = int(fields_.size()), no = int(orderExpr_.size());
    // The engine's own values go after the shown ones: a save compares with them unchanged, as
    // a converted double, currency or date might not come back equal.
    Row row(n + nf + no);
    for (int c = 0; c < n; ++c) {
        if (c < nf) {
            row[c] = Database::fromEngine(r[c], fields_[c].type);
            row[n + c] = std::move(r[c]);
        } else {
            row[c] = std::move(r[c]);
        }
    }
    for (int c = 0; c < no; ++c)
        row[n + nf + c] = std::move(r[n + c]);
    return row;
}

// Counts the rows without those this set added, which where() leaves out. The kept counts answer
// when the filter can be read on them; otherwise the table is counted.
void RecordSet::countRows() {
    if (countFromKept()) return;
    QVariantList params;
    const QString w = where(QString(), params);
    const auto r = db_->rows(countSql(w), params, 1);
    baseCount_ = r.empty() ? 0 : r[0][0].toInt();
}

bool RecordSet::countFromKept() {
    const KeptCounts *k = db_->countIndex().find(source_.base);
    // The kept counts include the rows this set has added, which baseCount_ must not, so they
    // serve only while there are none.
    if (!k || !appended_.empty()) return false;
    QVariantList params;
    QString sql;
    int summed = 0;
    try {
        // The inner query gives partial counts, and their sum is the number of rows. Over no rows
        // SUM gives an empty value, which reads as 0. COUNT tells how many partial counts were
        // added up, for the decision about merging below.
        if (!keptRows(*k, {{k->table, k->datedTable, false}}, QStringLiteral("c.n"), QString(), {}, sql,
                      params))
            return false;
        const auto r = db_->rows(
            QStringLiteral("SELECT SUM(n), COUNT(*) FROM (") + sql + QStringLiteral(") x"), params, 2);
        baseCount_ = r.empty() ? 0 : r[0][0].toInt();
        summed = r.empty() ? 0 : r[0][1].toInt();
    } catch (const DbError &e) {
        // The kept counts are a shortcut, so a failure here is only logged and the caller counts
        // the table itself.
        qCDebug(log::data).noquote() << source_.base
                                     << "counted row by row, the kept count unreadable:" << e.number()
                                     << e.text();
        return false;
    }
    // Rows of changes pile up on PostgreSQL until merged: merged after this copy's next write when a
    // count read many (a reading never writes).
    if (summed > 128) db_->noteMerge(source_.base);
    return true;
}

// Writes into `sql` a union over the given counts tables, restricted by the joins, `extra` and the
// filter, with a column q that is 1 for rows of a table of changes. Returns false when the filter
// or a join needs a column that is not counted. `params` must come in empty, as a second pass
// clears it.
bool RecordSet::keptRows(const KeptShape &k, const QList<OrderBlocks::Tables> &tables, const QString &select,
                         const QString &extra, const QVariantList &extraParams, QString &sql,
                         QVariantList &params) const {
    const SqlDialect &d = db_->dialect();
    // The inner joins drop the rows whose reference is empty or names no row: so do the counts'.
    QString from;
    QStringList refs;
    for (int j = 0; j < source_.joins.size(); ++j) {
        const JoinDef &jn = source_.joins[j];
        // Left joins neither add nor drop rows and are passed over. An inner join can be applied
        // only if its reference is among the kept columns.
        if (!jn.inner) continue;
        if (!k.columns.contains(jn.onColumn)) return false;
        const QString a = QStringLiteral("j%1").arg(j);
        if (db_->referenceEnforced(source_.base, jn.onColumn, jn.table))
            refs << QStringLiteral("c.") + d.quote(jn.onColumn) + QStringLiteral(" IS NOT NULL");
        else
            from += QStringLiteral(" INNER JOIN ") + d.quote(jn.table) + QLatin1Char(' ') + a +
                    QStringLiteral(" ON ") + a + QLatin1Char('.') + d.quote(QStringLiteral("Код")) +
                    QStringLiteral(" = c.") + d.quote(jn.onColumn);
    }
    // The filter read against a counts table: its names must be the base table's kept columns. In
    // the table of every point the date is empty for the points without one and stands for nothing
    // otherwise, so a filter on it reads that table for the first, the dated table for the others.
    bool usable = true, dated = false;
    // Resolving a name also sets the two flags above, so they mean something only after the parts
    // have been compiled. An unusable name still gets an answer, which lets the compiling finish
    // before the result is thrown away.
    auto against = [&](bool datedTable) {
        return SetResolver([&, datedTable](const QString &name) -> std::optional<FieldRef> {
            QString table = source_.base, column;
            FieldType type = FieldType::Text;
            // A field read from the inspections is no kept column.
            if (source_.base == PointsBase)
                if (auto f =
                        inspectionField(*db_, name, QStringLiteral("c.") + d.quote(QStringLiteral("Код")))) {
                    usable = false;
                    return f;
                }
            if (const int i = fieldIndex(name); i >= 0) {
                table = fields_[i].table;
                column = fields_[i].column;
                type = fields_[i].type;
            } else {
                QString n = name;
                n.remove(QLatin1Char('['));
                n.remove(QLatin1Char(']'));
                column = n.trimmed();
                if (const int dot = column.indexOf(QLatin1Char('.')); dot > 0) {
                    table = column.left(dot).trimmed();
                    column = column.mid(dot + 1).trimmed();
                }
                const ColumnInfo *c = nullptr;
                if (foldText(table) == foldText(source_.base))
                    for (const ColumnInfo &ci : db_->table(source_.base).columns)
                        if (foldText(ci.name) == foldText(column)) c = &ci;
                if (!c) return std::nullopt;
                table = source_.base;
                column = c->name;
                type = c->type;
            }
            if (table != source_.base) usable = false;
            if (column == k.dated) {
                // In the table of every point a typed NULL takes the date's place. A test for an
                // empty date is then true and a comparison with a day is not, which is right for
                // the rows without a date.
                dated = true;
                return FieldRef{datedTable ? QStringLiteral("c.") + d.quote(column)
                                           : QStringLiteral("CAST(NULL AS ") + k.datedType + QLatin1Char(')'),
                                type};
            }
            if (!k.columns.contains(column)) usable = false;
            return FieldRef{QStringLiteral("c.") + d.quote(column), type};
        });
    };
    // Builds one SELECT of the union and appends its parameters: first those of `extra`, then the
    // filter's, as they stand in the text. The parts have to be built in the order in which they
    // are joined.
    auto part = [&](const QString &table, bool datedTable, const QString &cond, bool changes) {
        QStringList w = refs;
        if (!cond.isEmpty()) w << cond;
        if (!extra.isEmpty()) {
            w << extra;
            params += extraParams;
        }
        if (source_.filter) {
            const CompiledCondition cc = compileCondition(
                datedTable ? datedForm(*source_.filter, k.dated) : *source_.filter, against(datedTable), d);
            w << QLatin1Char('(') + cc.sql + QLatin1Char(')');
            params += cc.params;
        }
        return QStringLiteral("SELECT ") + select +
               (changes ? QStringLiteral(", 1") : QStringLiteral(", 0")) + QStringLiteral(" AS q FROM ") +
               d.quote(table) + QStringLiteral(" c") + from +
               (w.isEmpty() ? QString() : QStringLiteral(" WHERE ") + w.join(QStringLiteral(" AND ")));
    };
    // The first pass supposes that the filter leaves the date alone, and one SELECT for each
    // counts table is then enough. Only compiling it shows whether the date was named.
    QStringList parts;
    for (const OrderBlocks::Tables &t : tables)
        parts << part(t.counts, false, QString(), t.changes);
    if (!usable) return false;
    // The date was named, so the work starts over. The flagged rows are left out of the first
    // table and read from the dated one instead, so that no row counts twice.
    if (dated) {
        params.clear();
        parts.clear();
        for (const OrderBlocks::Tables &t : tables)
            parts << part(t.counts, false, QStringLiteral("NOT c.") + d.quote(k.flag), t.changes)
                  << part(t.dated, true, QString(), t.changes);
    }
    if (!usable) return false;
    sql = parts.join(QStringLiteral(" UNION ALL "));
    return true;
}

// Finds the kept order that is exactly this set's: the same columns, the key last, everything
// ascending. Any other order, a descending one included, gives -1, and so do rows added by this
// set, since the blocks count them in their sorted places.
int RecordSet::blockOrder() const {
    const OrderBlocks *ob = db_->blockIndex().find(source_.base);
    if (!ob || !appended_.empty()) return -1;
    for (int o = 0; o < ob->orders.size(); ++o) {
        QStringList terms;
        for (const QString &c : ob->orders[o])
            terms << QStringLiteral("t0.") + db_->quote(c);
        terms << QStringLiteral("t0.") + db_->quote(QStringLiteral("Код"));
        if (int(orderExpr_.size()) != terms.size()) continue;
        bool same = true;
        for (int i = 0; i < terms.size(); ++i)
            same = same && orderExpr_[i] == terms[i] && !orderDesc_[i];
        if (same) return o;
    }
    return -1;
}

// The condition that starts a reading at the block's first row. Block 0 has no lower limit and
// gives an empty text. The parameters go in after those already there, so the text has to follow
// them as well.
QString RecordSet::fromBound(const BlockIndex::Block &bound, QVariantList &params) const {
    if (bound.b == 0) return {};
    if (orderExpr_.size() == 1) {
        params << bound.k;
        return orderExpr_[0] + QStringLiteral(" >= ?");
    }
    params << bound.v << bound.k;
    return QLatin1Char('(') + orderExpr_[0] + QStringLiteral(", ") + orderExpr_[1] +
           QStringLiteral(") >= (?, ?)");
}

// Blocks kept too large (rows added by one statement, or many in one place) are cut after this
// copy's next write, so that the count inside a block stays short; until then it is walked.
void RecordSet::noteIfLarge(int o, qint64 b) const {
    if (db_->blockIndex().rows(source_.base, o, b) > 4 * qint64(Database::blockSize()))
        db_->noteLargeBlock(source_.base, o, b);
}

// A row's place is the sum of the blocks before its own plus the rows ahead of it inside its
// block. With 100 and 120 rows in the first two blocks and 14 ahead of it in the third, the place
// is 234. The filter applies to both numbers.
bool RecordSet::placeFromBlocks(const Row &order, int &place) const {
    const int o = blockOrder();
    if (o < 0) return false;
    const OrderBlocks *ob = db_->blockIndex().find(source_.base);
    try {
        const QVariant v = o == 0 ? QVariant(QString(QStringLiteral(""))) : order[0];
        const BlockIndex::Block blk = db_->blockIndex().blockOf(source_.base, o, v, order.back());
        noteIfLarge(o, blk.b);
        QString sql;
        QVariantList params;
        if (!keptRows(*ob, ob->tables, QStringLiteral("c.n"), QStringLiteral("c.o = ? AND c.b < ?"),
                      {o, blk.b}, sql, params))
            return false;
        const auto r = db_->rows(QStringLiteral("SELECT SUM(n), SUM(q) FROM (") + sql + QStringLiteral(") x"),
                                 params, 2);
        const qint64 before = r.empty() ? 0 : r[0][0].toLongLong();
        // The walk runs between the block's start and the row. The marks stand in the order
        // where(), beyond(), fromBound(), and the parameters are collected in the same order.
        QVariantList p;
        QString w = where(QString(), p);
        QString inside = beyond(order, true, p);
        const QString lower = fromBound(blk, p);
        if (!lower.isEmpty()) inside += QStringLiteral(" AND ") + lower;
        w += (w.isEmpty() ? QStringLiteral(" WHERE ") : QStringLiteral(" AND ")) + inside;
        const auto c = db_->rows(countSql(w), p, 1);
        place = int(before + (c.empty() ? 0 : c[0][0].toLongLong()));
        // beyond() going backwards leaves out the rows whose first order value is empty. In block
        // 0 nothing has counted them yet; for a later block the sum of the blocks before it is
        // relied on to hold them.
        if (blk.b == 0) place += emptyBefore(order);
        mergeIfMany(r.empty() ? 0 : r[0][1].toLongLong());
        return true;
    } catch (const DbError &e) {
        qCDebug(log::data).noquote() << source_.base
                                     << "place counted by a walk, the blocks unreadable:" << e.number()
                                     << e.text();
        return false;
    }
}

void RecordSet::mergeIfMany(qint64 changes) const {
    if (changes > 128) db_->noteMerge(source_.base);
}

// The reverse of placeFromBlocks(): finds the block where the running sum passes the wanted place,
// then walks only inside it. False sends the caller to the plain walk with an offset.
bool RecordSet::valuesFromBlocks(int offset, bool reversed, Row &order) const {
    const int o = blockOrder();
    if (o < 0) return false;
    const OrderBlocks *ob = db_->blockIndex().find(source_.base);
    try {
        {
            QString sql;
            QVariantList params;
            if (!keptRows(*ob, ob->tables, QStringLiteral("c.b, c.n"), QStringLiteral("c.o = ?"), {o}, sql,
                          params))
                return false;
            const auto sums = db_->rows(QStringLiteral("SELECT b, SUM(n), SUM(q) FROM (") + sql +
                                            QStringLiteral(") x GROUP BY b ORDER BY b"),
                                        params, 3);
            qint64 total = 0, changes = 0;
            for (const Row &s : sums) {
                total += s[1].toLongLong();
                changes += s[2].toLongLong();
            }
            mergeIfMany(changes);
            // A place from the end is turned into one from the front, because the blocks are
            // numbered in ascending order; the query below is therefore never reversed.
            const qint64 at = reversed ? total - 1 - offset : offset;
            if (at < 0 || at >= total) return false;
            // With blocks of 100, 120 and 90 rows, place 150 falls into the second: the sum before
            // it is 100, and the row is read at offset 50 from the block's start. Reversed with
            // offset 0 the place is 309, offset 89 in the third block.
            qint64 cum = 0, b = 0;
            for (const Row &s : sums) {
                const qint64 n = s[1].toLongLong();
                if (at < cum + n) {
                    b = s[0].toLongLong();
                    break;
                }
                cum += n;
            }
            noteIfLarge(o, b);
            // The row at its place inside the block: a walk of at most a block's rows.
            QVariantList p;
            QString w = where(QString(), p);
            const QString lower = fromBound(db_->blockIndex().bound(source_.base, o, b), p);
            if (!lower.isEmpty())
                w += (w.isEmpty() ? QStringLiteral(" WHERE ") : QStringLiteral(" AND ")) + lower;
            QStringList cols;
            for (const QString &e : orderExpr_)
                cols << e;
            const QString list = cols.join(QStringLiteral(", "));
            const QString from = leanFrom(w + QLatin1Char(' ') + list, w);
            p << 1 << (at - cum);
            auto r = db_->rows(QStringLiteral("SELECT ") + list + QStringLiteral(" FROM ") + from + w +
                                   QStringLiteral(" ORDER BY ") + orderBy(false) +
                                   QStringLiteral(" LIMIT ? OFFSET ?"),
                               p, int(orderExpr_.size()));
            if (r.empty()) return false;
            order = std::move(r[0]);
            return true;
        }
    } catch (const DbError &e) {
        qCDebug(log::data).noquote() << source_.base << "jump walked, the blocks unreadable:" << e.number()
                                     << e.text();
    }
    return false;
}

// The number of rows before these order values, which is the row's place counted from 0. Going up
// by X and key, with 10 valued rows before it and 3 whose X is empty, the comparison counts 10 and
// emptyBefore() adds 3.
int RecordSet::countBefore(const Row &order) const {
    if (int place = 0; placeFromBlocks(order, place)) return place;
    QVariantList params;
    QString w = where(QString(), params);
    const QString b = beyond(order, true, params);
    w += (w.isEmpty() ? QStringLiteral(" WHERE ") : QStringLiteral(" AND ")) + b;
    const auto r = db_->rows(countSql(w), params, 1);
    return (r.empty() ? 0 : r[0][0].toInt()) + emptyBefore(order);
}

bool RecordSet::towardEmpty(const Row &order, bool reversed) const {
    // An order of one term is the key alone, which is never empty. With three or more terms
    // beyond() goes term by term in this direction and takes in the empty rows itself.
    return orderExpr_.size() == 2 && !order[0].isNull() && orderDesc_[0] != reversed;
}

// Up to `limit` rows next to the given place, on the far side when not reversed, on the near side
// when reversed, and in both cases in the set's order. `cond` narrows them further, as a search
// does.
std::vector<RecordSet::Row> RecordSet::selectBeyond(const Row &order, bool reversed, int limit,
                                                    const QString &cond,
                                                    const QVariantList &condParams) const {
    auto with = [&](const QString &x) {
        return cond.isEmpty() ? x : QLatin1Char('(') + cond + QStringLiteral(") AND ") + x;
    };
    // The marks of `cond` stand first in the text, so its parameters go in before those of
    // beyond().
    QVariantList p = condParams;
    const QString b = beyond(order, reversed, p);
    std::vector<Row> rows = select(with(b), p, reversed, limit);
    if (int(rows.size()) < limit && towardEmpty(order, reversed)) {
        // Past the last row with a value come the empty ones, which the row comparison left out.
        std::vector<Row> more = select(with(orderExpr_[0] + QStringLiteral(" IS NULL")), condParams, reversed,
                                       limit - int(rows.size()));
        // Going backwards up an ascending order, the empty rows stand before the valued ones, so
        // they go to the front of the result.
        if (reversed) {
            std::move(rows.begin(), rows.end(), std::back_inserter(more));
            return more;
        }
        std::move(more.begin(), more.end(), std::back_inserter(rows));
    }
    return rows;
}

int RecordSet::emptyBefore(const Row &order) const {
    // The row comparison that seeks a row's place leaves out the rows whose first order value is
    // empty; going up they stand before every other, and are counted apart (an index range too).
    if (!towardEmpty(order, true)) return 0;
    QVariantList params;
    QString w = where(QString(), params);
    w += (w.isEmpty() ? QStringLiteral(" WHERE ") : QStringLiteral(" AND ")) + orderExpr_[0] +
         QStringLiteral(" IS NULL");
    const auto r = db_->rows(countSql(w), params, 1);
    return r.empty() ? 0 : r[0][0].toInt();
}

CompiledCondition RecordSet::compile(const Condition &c, bool hiddenColumns) const {
    // A name is looked for among the shown fields first, then among the fields read from
    // inspections, and only then, if allowed, among the hidden columns of the source's tables. A
    // shown field thus wins over a hidden column of the same name.
    SetResolver r([this, hiddenColumns](const QString &name) -> std::optional<FieldRef> {
        int i = fieldIndex(name);
        if (i >= 0) return FieldRef{fieldSql_[i], fields_[i].type};
        if (source_.base == PointsBase)
            if (auto f =
                    inspectionField(*db_, name, QStringLiteral("t0.") + db_->quote(QStringLiteral("Код"))))
                return f;
        if (!hiddenColumns) return std::nullopt;
        // A column of the source's tables that is not shown (a filter on Архив, say).
        QString n = name;
        n.remove(QLatin1Char('['));
        n.remove(QLatin1Char(']'));
        QString table = source_.base, column = n.trimmed();
        const int dot = column.indexOf(QLatin1Char('.'));
        // "Table.Column" is looked for in that table; a bare column name belongs to the base
        // table.
        if (dot > 0) {
            table = column.left(dot).trimmed();
            column = column.mid(dot + 1).trimmed();
        }
        for (auto it = tableAlias_.cbegin(); it != tableAlias_.cend(); ++it) {
            if (foldText(it.key()) != foldText(table)) continue;
            for (const ColumnInfo &c : db_->table(it.key()).columns)
                if (foldText(c.name) == foldText(column))
                    return FieldRef{it.value() + QLatin1Char('.') + db_->quote(c.name), c.type};
        }
        return std::nullopt;
    });
    return compileCondition(c, r, db_->dialect());
}

const FieldInfo &RecordSet::field(int i) const {
    if (i < 0 || i >= int(fields_.size()))
        throw DbError(err::ItemNotFound, QStringLiteral("Нет поля с номером %1").arg(i));
    return fields_[i];
}

int RecordSet::fieldIndex(const QString &name) const {
    return nameIndex_.value(normName(name), -1);
}

// An empty set is at both ends at once: bof() and eof() are both true.
bool RecordSet::bof() const {
    return totalCount() == 0 || pos_ < 0;
}
bool RecordSet::eof() const {
    return totalCount() == 0 || pos_ >= totalCount();
}
// After remove() the place number still stands but no row is current, until a move puts the set on
// a neighbour.
bool RecordSet::hasCurrent() const {
    return !onDeleted_ && pos_ >= 0 && pos_ < totalCount();
}
// The rows reached so far, not the size of the set: a set of 1000 rows gives 1 after opening and
// 1000 after moveLast(). totalCount() has the full number.
int RecordSet::recordCount() const {
    return std::min<int>(reached_, totalCount());
}
int RecordSet::absolutePosition() const {
    return hasCurrent() ? pos_ : -1;
}

void RecordSet::ensureCurrent() const {
    if (!open_) throw DbError(err::Other, QStringLiteral("Набор записей закрыт"));
    if (!hasCurrent()) throw DbError(err::NoCurrentRecord, QStringLiteral("Нет текущей записи"));
}

void RecordSet::clearPages() {
    pages_.clear();
    pageLru_.clear();
    appendedRows_.clear();
}

// Makes the page exactly as long as the count says, whatever was read. With 130 rows, page 2
// starts at 128 and has 2. Places without a row keep key 0 and an empty row, which rowAt() reports
// as missing.
void RecordSet::storePage(int pageNo, std::vector<Row> rows) const {
    const int from = pageNo * PageSize;
    const int len = std::clamp(baseCount_ - from, 0, PageSize);
    Page p;
    rows.resize(len); // fewer than counted: rows gone since the count stand empty
    p.keys.resize(len, 0);
    for (int i = 0; i < len; ++i)
        if (!rows[i].empty()) p.keys[i] = rows[i][0].toLongLong();
    p.rows = std::move(rows);
    p.hasRows = true;
    pages_.insert(pageNo, std::move(p));
    // Pages leave in the order in which they were stored; looking at one does not move it back.
    // The page just stored is last in line and so stays.
    pageLru_.removeAll(pageNo);
    pageLru_.append(pageNo);
    while (pageLru_.size() > MaxPages)
        pages_.remove(pageLru_.takeFirst());
}

// Fills a page again for the keys it already has, so the rows keep their places. The set's filter
// is not asked, so a row an edit has taken out of the filter is still shown. A key that finds no
// row leaves an empty row.
void RecordSet::readRowsByKey(Page &p) const {
    QStringList marks;
    QVariantList params;
    const qint64 pad = p.keys.empty() ? -1 : p.keys.front();
    for (int i = 0; i < PageSize; ++i) {
        marks << QStringLiteral("?");
        // Padding keeps one statement text for every page.
        params << QVariant(qlonglong(i < int(p.keys.size()) ? p.keys[i] : pad));
    }
    const QString extra = QStringLiteral("t0.") + db_->quote(QStringLiteral("Код")) +
                          QStringLiteral(" IN (") + marks.join(QLatin1Char(',')) + QLatin1Char(')');
    const QString sql = QStringLiteral("SELECT ") + selectList() + QStringLiteral(" FROM ") + fromSql_ +
                        QStringLiteral(" WHERE ") + extra;
    const int n = int(fieldSql_.size()), no = int(orderExpr_.size());
    QHash<qint64, Row> byKey;
    for (Row &r : db_->rows(sql, params, n + no)) {
        Row row = heldRow(std::move(r));
        const qint64 k = row[0].toLongLong();
        byKey.insert(k, std::move(row));
    }
    p.rows.assign(p.keys.size(), Row());
    for (size_t i = 0; i < p.keys.size(); ++i) {
        auto it = byKey.find(p.keys[i]);
        if (it != byKey.end()) p.rows[i] = std::move(*it); // keys are unique: each row is taken once
    }
    p.hasRows = true;
}

// Reads a page the cheapest way at hand: after the page before it, before the page after it, or
// from an end of the set. The neighbour's edge row must be there, since its order values are the
// starting point.
void RecordSet::readPage(int pageNo) const {
    const int from = pageNo * PageSize;
    const int len = std::clamp(baseCount_ - from, 0, PageSize);
    std::vector<Row> rows;
    auto prev = pages_.find(pageNo - 1);
    auto next = pages_.find(pageNo + 1);
    QVariantList params;
    if (len == 0) {
    } else if (prev != pages_.end() && prev->hasRows && !prev->rows.empty() && !prev->rows.back().empty()) {
        // Moving on from a page already read: by the order's key, which the index seeks at once.
        rows = selectBeyond(orderValues(prev->rows.back()), false, len);
    } else if (next != pages_.end() && next->hasRows && !next->rows.empty() && !next->rows.front().empty()) {
        rows = selectBeyond(orderValues(next->rows.front()), true, len);
    } else {
        // From the nearer end, so that the last page costs what the first does: the row next to the
        // page is found by its place, then the page is read after it by the order's key.
        const bool reversed = from > baseCount_ - (from + len);
        const int skip = reversed ? baseCount_ - (from + len) : from;
        Row anchor;
        if (skip == 0)
            rows = select(QString(), {}, reversed, len);
        else if (orderValuesAt(skip - 1, reversed, anchor))
            rows = selectBeyond(anchor, reversed, len);
    }
    storePage(pageNo, std::move(rows));
}

// A page whose rows were dropped still has its keys and is filled by them; only an unknown page is
// read by place. The page is looked up again after reading, as storing it can move the others.
RecordSet::Page &RecordSet::page(int pageNo) const {
    auto it = pages_.find(pageNo);
    if (it == pages_.end()) {
        readPage(pageNo);
        it = pages_.find(pageNo);
    } else if (!it->hasRows) {
        readRowsByKey(*it);
    }
    return *it;
}

// The pointer leads into the cached rows and must be used or copied before another page is read or
// dropped. It is null for a place outside the set and for a row that no longer exists.
RecordSet::Row *RecordSet::rowAt(int index) const {
    if (index < 0 || index >= totalCount()) return nullptr;
    if (index >= baseCount_) {
        const qint64 k = appended_[index - baseCount_];
        auto it = appendedRows_.find(k);
        if (it == appendedRows_.end()) {
            Page p;
            p.keys = {k};
            readRowsByKey(p);
            it = appendedRows_.insert(k, std::move(p.rows[0]));
        }
        return it->empty() ? nullptr : &*it;
    }
    Page &p = page(index / PageSize);
    Row &r = p.rows[index % PageSize];
    return r.empty() ? nullptr : &r;
}

// Needs only the keys, so it also works for a page whose rows were dropped. The index is not
// checked here: it must be a place inside the set.
qint64 RecordSet::keyAt(int index) const {
    if (index >= baseCount_) return appended_[index - baseCount_];
    auto it = pages_.find(index / PageSize);
    if (it == pages_.end()) {
        readPage(index / PageSize);
        it = pages_.find(index / PageSize);
    }
    return it->keys[index % PageSize];
}

QVariant RecordSet::value(int i) const {
    field(i);
    // During an edit or an addition the buffer answers, and no current row is needed. valueAt()
    // always reads the held rows instead, so a list goes on showing the stored values while one
    // row is being edited.
    if (mode_ != EditMode::None) return buffer_[i];
    ensureCurrent();
    auto *row = rowAt(pos_);
    if (!row) throw DbError(err::RecordDeleted, QStringLiteral("Запись удалена другим пользователем"));
    return (*row)[i];
}

QVariant RecordSet::valueAt(int row, int i) const {
    field(i);
    if (!open_ || row < 0 || row >= totalCount()) return QVariant();
    auto *r = rowAt(row);
    return r ? (*r)[i] : QVariant();
}

QVariant RecordSet::value(const QString &name) const {
    int i = fieldIndex(name);
    if (i < 0) throw DbError(err::ItemNotFound, QStringLiteral("Поле '%1' не найдено").arg(name));
    return value(i);
}

void RecordSet::setValue(int i, const QVariant &v) {
    const FieldInfo &f = field(i);
    if (mode_ == EditMode::None)
        throw DbError(err::NotEditing, QStringLiteral("Запись не открыта для изменения"));
    if (f.readOnly || i == 0)
        throw DbError(err::ReadOnly, QStringLiteral("Поле '%1' изменить нельзя").arg(f.name));
    const ColumnInfo *c = db_->table(f.table).column(f.column);
    // The value goes to the engine's form and back, so that the buffer shows what will be stored
    // and not what was typed.
    QVariant ev = db_->toEngine(v, *c);
    buffer_[i] = Database::fromEngine(ev, f.type);
    dirty_[i] = true;
}

void RecordSet::setValue(const QString &name, const QVariant &v) {
    int i = fieldIndex(name);
    if (i < 0) throw DbError(err::ItemNotFound, QStringLiteral("Поле '%1' не найдено").arg(name));
    setValue(i, v);
}

// Any move gives up an open edit. aboutToMove comes first, while the old place and the buffer are
// still there for a directly connected listener.
void RecordSet::setPos(int pos, bool notify) {
    if (notify) emit aboutToMove();
    pos_ = pos;
    onDeleted_ = false;
    if (pos_ >= 0 && pos_ < totalCount()) reached_ = std::max(reached_, pos_ + 1);
    if (mode_ != EditMode::None) cancelUpdate();
    if (notify) emit repositioned();
}

void RecordSet::moveFirst() {
    if (totalCount() == 0) throw DbError(err::NoCurrentRecord, QStringLiteral("Нет текущей записи"));
    setPos(0);
}

void RecordSet::moveLast() {
    if (totalCount() == 0) throw DbError(err::NoCurrentRecord, QStringLiteral("Нет текущей записи"));
    reached_ = totalCount();
    setPos(totalCount() - 1);
}

void RecordSet::moveNext() {
    const int n = totalCount();
    if (onDeleted_) { // the deleted row's successor now sits at its place
        // If the deleted row was the last, its place now equals the count and the set stands at
        // its end: of 5 rows the one at 4 goes, 4 remain, and place 4 is past them.
        setPos(std::min(pos_, n));
        return;
    }
    if (eof()) throw DbError(err::NoCurrentRecord, QStringLiteral("Нет текущей записи"));
    // Stepping onto the place after the last row is allowed; only a step from there throws.
    // movePrevious() does the same at the front with -1.
    setPos(pos_ + 1);
}

void RecordSet::movePrevious() {
    if (onDeleted_) {
        setPos(std::max(pos_ - 1, -1));
        return;
    }
    if (bof()) throw DbError(err::NoCurrentRecord, QStringLiteral("Нет текущей записи"));
    setPos(pos_ - 1);
}

void RecordSet::setAbsolutePosition(int pos) {
    if (pos < 0 || pos >= totalCount())
        throw DbError(err::NoCurrentRecord, QStringLiteral("Нет такой записи"));
    setPos(pos);
}

int RecordSet::appendedIndex(qint64 key) const {
    auto it = std::find(appended_.begin(), appended_.end(), key);
    return it == appended_.end() ? -1 : int(it - appended_.begin());
}

// Searches the keys of the pages held, also of those whose rows were dropped, at the cost of some
// thousand comparisons and no query.
int RecordSet::cachedPosition(qint64 key) const {
    for (auto it = pages_.cbegin(); it != pages_.cend(); ++it) {
        auto k = std::find(it->keys.begin(), it->keys.end(), key);
        if (k != it->keys.end()) return it.key() * PageSize + int(k - it->keys.begin());
    }
    return -1;
}

// Finds a key's place, trying the cheap ways first: the added rows, the pages held, the two pages
// next to the current one, and last a count of the rows before it. Gives -1 for a key the set does
// not hold.
int RecordSet::positionOf(qint64 key) const {
    if (int a = appendedIndex(key); a >= 0) return baseCount_ + a;
    if (int c = cachedPosition(key); c >= 0) return c;
    // A step past the pages read so far (the card following the navigator): the next pages are
    // read by the order's key, which costs less than counting.
    if (pos_ >= 0 && pos_ < baseCount_)
        for (int nb : {pos_ / PageSize + 1, pos_ / PageSize - 1})
            if (nb >= 0 && nb * PageSize < baseCount_ && !pages_.contains(nb)) {
                readPage(nb);
                if (int c = cachedPosition(key); c >= 0) return c;
            }
    // The row's order values, if the set holds it; its place is the number of rows before them.
    QVariantList params;
    const QString w =
        where(QStringLiteral("t0.") + db_->quote(QStringLiteral("Код")) + QStringLiteral(" = ?"), params);
    params << QVariant(qlonglong(key));
    QStringList cols;
    for (const QString &e : orderExpr_)
        cols << e;
    const auto found = db_->rows(QStringLiteral("SELECT ") + cols.join(QStringLiteral(", ")) +
                                     QStringLiteral(" FROM ") + fromSql_ + w,
                                 params, int(orderExpr_.size()));
    if (found.empty()) return -1;
    // These values are read from the database now, so the place is where the row sorts at present.
    const Row &order = found[0];
    const int pos = countBefore(order);
    if (pos >= baseCount_) return -1; // added by another copy since the count
    // Its page is read around it, so that the row stands where it was counted.
    const int pageNo = pos / PageSize, from = pageNo * PageSize;
    // The page is put together from the rows before, the row itself and the rows after. Place 200
    // in a set of 256 or more is on page 3, from 192: 8 rows before, the row, and 55 after make
    // 64.
    const int len = std::clamp(baseCount_ - from, 0, PageSize);
    std::vector<Row> rows;
    if (pos > from) {
        rows = selectBeyond(order, true, pos - from);
        // If fewer rows were found before it, empty ones fill the front, so that the row still
        // lands at its counted index.
        rows.insert(rows.begin(), (pos - from) - int(rows.size()), Row());
    }
    {
        QVariantList p{QVariant(qlonglong(key))};
        auto self = select(QStringLiteral("t0.") + db_->quote(QStringLiteral("Код")) + QStringLiteral(" = ?"),
                           p, false, 1);
        if (self.empty()) return -1;
        rows.push_back(std::move(self[0]));
    }
    if (pos + 1 < from + len)
        for (Row &r : selectBeyond(order, false, from + len - pos - 1))
            rows.push_back(std::move(r));
    storePage(pageNo, std::move(rows));
    return pos;
}

// When the key is not found, the place and any open edit stay as they were.
bool RecordSet::seekKey(qint64 key) {
    const int i = positionOf(key);
    if (i < 0) return false;
    setPos(i);
    return true;
}

qint64 RecordSet::bookmark() const {
    ensureCurrent();
    return keyAt(pos_);
}

void RecordSet::setBookmark(qint64 key) {
    if (!seekKey(key))
        throw DbError(err::RecordDeleted, QStringLiteral("Запись не найдена: возможно, она удалена"));
}

// Moves to the nearest match at or beyond `start` in the direction of `step`. Without a match the
// set stays where it is and noMatch_ stays true. A start outside the set finds nothing, yet the
// condition is still compiled, so that a wrong name is reported.
void RecordSet::find(const Condition &c, int start, int step) {
    noMatch_ = true;
    const int n = totalCount();
    if (start < 0 || start >= n) {
        compile(c);
        return;
    }
    // A find by key is a lookup, not a scan.
    if (c.kind == Condition::Kind::Compare && c.op == Condition::Op::Eq && fieldIndex(c.field) == 0) {
        bool ok = false;
        qint64 k = c.value.toLongLong(&ok);
        compile(c); // same errors as the general path
        if (ok) {
            const int i = positionOf(k);
            // The place must lie on the searched side of the start, and rowAt() makes sure that
            // the row still exists.
            if (i >= 0 && (step > 0 ? i >= start : i <= start) && rowAt(i)) {
                noMatch_ = false;
                setPos(i);
            }
            return;
        }
    }
    const CompiledCondition cc = compile(c);
    const QString key = QStringLiteral("t0.") + db_->quote(QStringLiteral("Код")) + QStringLiteral(" = ?");
    // The rows this set added, at its end, one by one (they are few).
    auto inAppended = [&](int j) {
        QVariantList p{QVariant(qlonglong(appended_[j]))};
        p += cc.params;
        const auto r = db_->rows(QStringLiteral("SELECT 1 FROM ") + fromSql_ + QStringLiteral(" WHERE ") +
                                     key + QStringLiteral(" AND (") + cc.sql + QLatin1Char(')'),
                                 p, 1);
        return !r.empty();
    };
    auto found = [&](int i) {
        noMatch_ = false;
        setPos(i);
    };
    // The first match beyond the row next to the start, in the set's order or against it.
    auto inBase = [&](int anchor, bool reversed) -> bool {
        const Row *r = anchor >= 0 ? rowAt(anchor) : nullptr;
        auto rows = r ? selectBeyond(orderValues(*r), reversed, 1, cc.sql, cc.params)
                      : select(cc.sql, cc.params, reversed, 1);
        if (rows.empty()) return false;
        const int i = positionOf(rows[0][0].toLongLong());
        if (i < 0 || (reversed ? i > start : i < start)) return false;
        found(i);
        return true;
    };
    // Added rows stand behind all the others, so a forward search looks at them last and a
    // backward one first. With 100 counted rows and a backward start at 102, the added rows 2, 1
    // and 0 are tried, then the counted ones from their end.
    if (step > 0) {
        if (start < baseCount_ && inBase(start - 1, false)) return;
        for (int j = std::max(0, start - baseCount_); j < int(appended_.size()); ++j)
            if (inAppended(j)) return found(baseCount_ + j);
    } else {
        for (int j = start - baseCount_; j >= 0; --j)
            if (inAppended(j)) return found(baseCount_ + j);
        const int top = std::min(start, baseCount_ - 1);
        if (top >= 0) inBase(top + 1 < baseCount_ ? top + 1 : -1, true);
    }
}

void RecordSet::findFirst(const Condition &c) {
    find(c, 0, 1);
}
void RecordSet::findLast(const Condition &c) {
    find(c, totalCount() - 1, -1);
}
void RecordSet::findNext(const Condition &c) {
    // After a deletion the next row has already moved to pos_, so the search begins there and not
    // one further.
    find(c, onDeleted_ ? pos_ : (pos_ < 0 ? 0 : pos_ + 1), 1);
}
void RecordSet::findPrevious(const Condition &c) {
    find(c, pos_ >= totalCount() ? totalCount() - 1 : pos_ - 1, -1);
}
void RecordSet::findFirst(const QString &criteria, const QVariantList &args) {
    findFirst(parseCriteria(criteria, args));
}
void RecordSet::findNext(const QString &criteria, const QVariantList &args) {
    findNext(parseCriteria(criteria, args));
}

// Forgets the rows of the whole page but keeps its keys, so the next look reads them again at the
// same places. For an added row just that row is forgotten.
void RecordSet::dropRow(int pos) const {
    if (pos >= baseCount_) {
        if (pos < totalCount()) appendedRows_.remove(appended_[pos - baseCount_]);
        return;
    }
    auto it = pages_.find(pos / PageSize);
    if (it == pages_.end()) return;
    it->rows.clear();
    it->hasRows = false;
}

void RecordSet::edit() {
    ensureCurrent();
    const qint64 k = keyAt(pos_);
    // The edit starts from the row as it was read, which is what the caller has seen; editing the
    // same row again (a refused store being corrected) keeps the first reading.
    Row seen;
    if (mode_ == EditMode::Edit && editKey_ == k)
        seen = read_;
    else if (auto *row = rowAt(pos_))
        seen = *row;
    if (mode_ != EditMode::None) cancelUpdate();
    // Read again: a row another copy deleted is refused now, and the set shows their changes after this edit.
    dropRow(pos_);
    auto *row = rowAt(pos_);
    if (!row) throw DbError(err::RecordDeleted, QStringLiteral("Запись удалена другим пользователем"));
    if (seen.empty()) seen = *row;
    buffer_.assign(seen.begin(), seen.begin() + fields_.size());
    dirty_.assign(fields_.size(), false);
    // The whole held row is kept, not only the shown part, because update() needs the engine's
    // values and the joined keys from it.
    read_ = std::move(seen);
    editKey_ = k;
    mode_ = EditMode::Edit;
}

void RecordSet::addNew() {
    if (!open_) throw DbError(err::Other, QStringLiteral("Набор записей закрыт"));
    buffer_.assign(fields_.size(), QVariant());
    dirty_.assign(fields_.size(), false);
    const TableInfo &base = db_->table(source_.base);
    // Only the base table's columns get their defaults, as an addition writes to that table alone.
    // The defaults are not marked dirty; update() stores them because they are valid values.
    for (int i = 0; i < int(fields_.size()); ++i) {
        if (fields_[i].table != source_.base || fields_[i].readOnly) continue;
        if (const ColumnInfo *c = base.column(fields_[i].column)) buffer_[i] = c->defaultValue;
    }
    mode_ = EditMode::AddNew;
}

void RecordSet::cancelUpdate() {
    mode_ = EditMode::None;
    buffer_.clear();
    dirty_.clear();
    read_.clear();
}

// Stores the buffer within one transaction, so a change that touches several tables is kept whole
// or not at all. For an existing row only the fields that were set are written.
void RecordSet::update() {
    if (mode_ == EditMode::None)
        throw DbError(err::NotEditing, QStringLiteral("Запись не открыта для изменения"));
    const TableInfo &base = db_->table(source_.base);
    const QString key = db_->quote(QStringLiteral("Код"));
    Transaction tx(*db_);
    if (mode_ == EditMode::AddNew) {
        QStringList cols;
        QVariantList vals;
        for (int i = 1; i < int(fields_.size()); ++i) {
            if (fields_[i].table != source_.base || fields_[i].readOnly) continue;
            // A column that was neither set nor given a default is left to the database. One set
            // to empty on purpose is dirty and is written as empty.
            if (!dirty_[i] && !buffer_[i].isValid()) continue;
            const ColumnInfo *c = base.column(fields_[i].column);
            cols << fields_[i].column;
            vals << db_->toEngine(buffer_[i], *c);
        }
        const qint64 k = db_->insertReturningKey(source_.base, cols, vals);
        tx.commit();
        // Only after the commit does the key join the added rows; from then on where() keeps it
        // out of the counted part, so it is not shown twice. The current place does not move to
        // it.
        appended_.push_back(k);
        ++reached_;
        lastModified_ = k;
    } else {
        const qint64 k = keyAt(pos_);
        const int n = int(fieldSql_.size());
        struct Part {
            QList<QPair<QString, QVariant>> values;
            QVariantList read;
        };
        QHash<QString, Part> perTable;
        for (int i = 1; i < int(fields_.size()); ++i) {
            if (!dirty_[i]) continue;
            const FieldInfo &f = fields_[i];
            const ColumnInfo *c = db_->table(f.table).column(f.column);
            Part &p = perTable[f.table];
            // The new values and the engine's values as read are collected side by side, in the
            // same order of columns, for the comparison made when writing.
            p.values.append({f.column, db_->toEngine(buffer_[i], *c)});
            p.read << read_[n + i];
        }
        // Writes one owning row where it still holds what was read of the columns written; else the
        // whole save is refused, the edit ends (there is nothing to correct in it), and the set reads
        // the row again on its next look.
        auto store = [&](const QString &table, const QVariant &rowKey, const QString &gone,
                         const QString &changed) {
            const Part p = perTable.value(table);
            if (db_->updateRow(table, rowKey.toLongLong(), p.values, p.read) != 0) return;
            // No row was written, so either it is gone or it holds other values. Asking for its
            // key alone tells which of the two to report.
            const bool there = db_->scalar(QStringLiteral("SELECT 1 FROM ") + db_->quote(table) +
                                               QStringLiteral(" WHERE ") + key + QStringLiteral(" = ?"),
                                           {rowKey})
                                   .isValid();
            dropRow(pos_);
            cancelUpdate();
            if (there) throw DbError(err::RecordChanged, changed);
            throw DbError(err::RecordDeleted, gone);
        };
        // Base row first: its absence means another copy deleted it.
        store(source_.base, QVariant(k), QStringLiteral("Запись удалена другим пользователем"),
              QStringLiteral("Запись изменена другим пользователем после начала правки"));
        for (int j = 0; j < source_.joins.size(); ++j) {
            const QString &t = source_.joins[j].table;
            if (!perTable.contains(t)) continue;
            // The joined row that was read, even if another copy has since pointed the base row elsewhere.
            const QVariant jk = read_[fields_.size() + j];
            // The base row refers to nothing, so there is no joined row to change. Unlike a
            // refused store this leaves the edit open, and the caller can correct it.
            if (!jk.isValid() || jk.isNull())
                throw DbError(err::ReferenceMissing,
                              QStringLiteral("Нет связанной записи в таблице '%1'").arg(t));
            store(t, jk,
                  QStringLiteral("Связанная запись в таблице '%1' удалена другим пользователем").arg(t),
                  QStringLiteral(
                      "Связанная запись в таблице '%1' изменена другим пользователем после начала правки")
                      .arg(t));
        }
        tx.commit();
        // The next look reads the stored row, with whatever the new reference joins to it. The row
        // keeps its place even if its new values would sort elsewhere, until its page is read by
        // the order again.
        dropRow(pos_);
        lastModified_ = k;
    }
    cancelUpdate();
}

void RecordSet::remove() {
    ensureCurrent();
    if (mode_ != EditMode::None) cancelUpdate();
    const qint64 k = keyAt(pos_);
    // Gone already (no row deleted): dropped here too.
    db_->deleteRow(source_.base, k);
    db_->catchUp();
    // Added rows are addressed relative to baseCount_, so those behind a removed row move up by
    // themselves. Pages before the row's own are untouched and stay valid.
    if (pos_ >= baseCount_) {
        appendedRows_.remove(k);
        appended_.erase(appended_.begin() + (pos_ - baseCount_));
    } else {
        // The rows after it move up one place: their pages are read again when looked at.
        --baseCount_;
        const int first = pos_ / PageSize;
        for (auto it = pages_.begin(); it != pages_.end();)
            if (it.key() >= first) {
                pageLru_.removeAll(it.key());
                it = pages_.erase(it);
            } else {
                ++it;
            }
    }
    if (reached_ > pos_) --reached_;
    // pos_ keeps pointing at the gap, and this flag tells moveNext(), movePrevious() and
    // findNext() that the following row now stands there.
    onDeleted_ = true;
}

// Opens a new set and leaves this one as it is. The condition is added to the source's filter with
// And, so filtering a filtered set narrows it further.
std::shared_ptr<RecordSet> RecordSet::filtered(const Condition &c) const {
    compile(c); // a derived filter names only the set's own fields
    RecordSource s = source_;
    if (s.filter)
        s.filter = Condition::allOf({*s.filter, c});
    else
        s.filter = c;
    return open(s, db_);
}

std::shared_ptr<RecordSet> RecordSet::filtered(const QString &criteria, const QVariantList &args) const {
    return filtered(parseCriteria(criteria, args));
}

std::shared_ptr<RecordSet> RecordSet::sorted(const QList<SortKey> &order) const {
    orderSql(order); // unknown names: 3070 before anything is opened
    RecordSource s = source_;
    // The new order replaces the old one and is not added to it; the filter stays.
    s.order = order;
    return open(s, db_);
}

std::shared_ptr<RecordSet> RecordSet::sorted(const QString &orderText) const {
    QList<SortKey> order;
    const QStringList parts = orderText.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (QString p : parts) {
        p = p.trimmed();
        SortKey k;
        // The blank before the word is part of the test, so a field whose name merely ends in
        // these letters is not cut. "[Номер] desc, Класс" gives Номер descending and Класс
        // ascending.
        if (p.endsWith(QStringLiteral(" DESC"), Qt::CaseInsensitive)) {
            k.descending = true;
            p.chop(5);
        } else if (p.endsWith(QStringLiteral(" ASC"), Qt::CaseInsensitive)) {
            p.chop(4);
        }
        k.field = p.trimmed();
        k.field.remove(QLatin1Char('['));
        k.field.remove(QLatin1Char(']'));
        order << k;
    }
    return sorted(order);
}

// Starts over with a fresh count at the first row. The added rows are forgotten before counting,
// which lets them take their sorted places, or drop out if the filter does not admit them, and
// lets the kept counts serve again.
void RecordSet::requery() {
    if (!open_) throw DbError(err::Other, QStringLiteral("Набор записей закрыт"));
    cancelUpdate();
    appended_.clear();
    clearPages();
    countRows();
    reached_ = baseCount_ == 0 ? 0 : 1;
    emit aboutToMove();
    pos_ = baseCount_ == 0 ? -1 : 0;
    onDeleted_ = false;
    emit requeried();
    emit repositioned();
}

// Afterwards the calls that need a current row throw, while valueAt() gives empty values, so a
// view still attached can go on painting.
void RecordSet::close() {
    open_ = false;
    appended_.clear();
    clearPages();
    baseCount_ = 0;
    pos_ = -1;
}

// Lighter than requery(): the count, the keys and the current place stay. New values show up at
// the next look, but rows others have added or that would sort elsewhere do not move in.
void RecordSet::invalidateCache() {
    // The places stay as they were read; the rows are read again.
    for (Page &p : pages_) {
        p.rows.clear();
        p.hasRows = false;
    }
    appendedRows_.clear();
}

// A plain table: every column, no joins, no filter, and the key as the only order.
RecordSource RecordSource::table(const QString &name) {
    RecordSource s;
    s.base = name;
    return s;
}

} // namespace nortap::data
