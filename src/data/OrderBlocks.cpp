// Counts of the points per block of an order, kept by triggers beside the kept counts, so that the
// place of a row in a set (the rows before it) and the row at a place are a sum over a few thousand
// block counts plus a walk inside one block, not a walk over every index entry before it.
//
// A block is a range of an order's values: the bounds table gives each block's lower bound, block 0
// of every order has none and keeps the points without a name. Blocks are made every blockSize()
// rows when the counts are made, and a block grown past four times that is cut where it is read
// (numbers of blocks leave gaps for that). SQLite: ordinary triggers in the file, plain SQL, rows
// changed in place. PostgreSQL: statement triggers append rows of changes, merged by one copy at a
// time; a cut locks the bounds against the triggers, which read them under a weaker lock.

#include "CountTriggers.h"
#include "Database.h"
#include "ServerRoles.h"

#include <QDateTime>
#include <QHash>
#include <QSqlQuery>
#include <limits>
#include <map>
#include <string>
#include <tuple>

#include <sqlite3.h>

namespace nortap::data {

namespace {

// One merge or cut at a time, and a truncation waits for them: a lock on the counts, which no user
// account can take (it reads them only), where an advisory lock could be held by anybody.
const QString MergeLockMode = QStringLiteral("SHARE UPDATE EXCLUSIVE");
constexpr qint64 Gap = qint64(1) << 32; // between the numbers of blocks made at once

const QString Prefix = QStringLiteral("nt_point_blocks");
// On the keep function: objects made before its mark are made again.
const QString Made = QStringLiteral("nortap blocks 3");

struct Words {
    QString base, bounds, counts, dated, countsChg, datedChg;
    QString key, order, sel, op, date, flag;
    QStringList dims;  // Выбрано, Оператор, quoted
    QStringList types; // their declared types
    QString dateType;
    // The values a statement over a range names: the first block's number, the rows per block, the
    // numbers' step, and the range's lower and upper bounds. SQLite binds them by name (:b), the
    // server's functions hold them in variables (p_b).
    struct Values {
        QString b, s, step, lv, lk, uv, uk;
    } at;
};

OrderBlocks describe(Database &db) {
    OrderBlocks k;
    k.base = QStringLiteral("Точки геодезические");
    k.columns = {QStringLiteral("Выбрано"), QStringLiteral("Оператор")};
    k.dated = QStringLiteral("Ликвидирован");
    k.flag = QStringLiteral("nt_gone");
    k.bounds = QStringLiteral("nt_point_bounds");
    k.orders = {QStringList{}, QStringList{QStringLiteral("nt_order_Имя")}};
    k.tables = {{Prefix, Prefix + QStringLiteral("_gone"), false}};
    if (db.engine() == Engine::PostgreSQL)
        k.tables.append({Prefix + QStringLiteral("_chg"), Prefix + QStringLiteral("_gone_chg"), true});
    return k;
}

Words words(Database &db, const OrderBlocks &k) {
    Words w;
    w.base = db.quote(k.base);
    w.bounds = db.quote(k.bounds);
    w.counts = db.quote(k.tables[0].counts);
    w.dated = db.quote(k.tables[0].dated);
    if (k.tables.size() > 1) {
        w.countsChg = db.quote(k.tables[1].counts);
        w.datedChg = db.quote(k.tables[1].dated);
    }
    w.key = db.quote(QStringLiteral("Код"));
    w.order = db.quote(k.orders[1][0]);
    for (const QString &c : k.columns) {
        w.dims << db.quote(c);
        w.types << db.declaredType(k.base, c);
    }
    w.sel = w.dims[0];
    w.op = w.dims[1];
    w.date = db.quote(k.dated);
    w.flag = db.quote(k.flag);
    w.dateType = db.declaredType(k.base, k.dated);
    const QString mark = db.engine() == Engine::SQLite ? QStringLiteral(":") : QStringLiteral("p_");
    w.at = {mark + u'b',
            mark + u's',
            mark + QStringLiteral("step"),
            mark + QStringLiteral("lv"),
            mark + QStringLiteral("lk"),
            mark + QStringLiteral("uv"),
            mark + QStringLiteral("uk")};
    return w;
}

QStringList triggerNames(Engine e) {
    return countTriggerNames(Prefix, e);
}

QStringList functionNames() {
    return {Prefix + QStringLiteral("_keep()"), Prefix + QStringLiteral("_merge()"),
            Prefix + QStringLiteral("_fill(integer,bigint)"),
            Prefix + QStringLiteral("_split(integer,bigint,bigint)")};
}

// The order's value of a row `p` (a table alias, NEW or OLD): the entry order has none.
QString valueOf(const Words &w, int o, const QString &p) {
    return o == 0 ? QStringLiteral("''") : p + QLatin1Char('.') + w.order;
}

// The block of a row: the last bound at or below its values. Served by the bounds' (o, v, k) index.
QString blockOfRow(const Words &w, int o, const QString &p) {
    return sqlText(
        QStringLiteral("coalesce((SELECT x.b FROM %1 x WHERE x.o = %2 AND (x.v, x.k) <= (%3, %4.%5) ORDER "
                       "BY x.v DESC, x.k DESC LIMIT 1), 0)"),
        w.bounds, o, valueOf(w, o, p), p, w.key);
}

// Statements over one range of an order, with the values of Words::at. The rows of the range with an
// order value, numbered in the order from 0 (r).
QString range(const Words &w, int o, bool upper) {
    if (o == 0)
        return sqlText(QStringLiteral("%1 >= %2"), w.key, w.at.lk) +
               (upper ? sqlText(QStringLiteral(" AND %1 < %2"), w.key, w.at.uk) : QString());
    return sqlText(QStringLiteral("%1 IS NOT NULL AND (%1, %2) >= (%3, %4)"), w.order, w.key, w.at.lv,
                   w.at.lk) +
           (upper ? sqlText(QStringLiteral(" AND (%1, %2) < (%3, %4)"), w.order, w.key, w.at.uv, w.at.uk)
                  : QString());
}

QString numbered(Database &db, const Words &w, int o, bool upper) {
    const QString v = o == 0 ? QStringLiteral("''") : w.order;
    const QString orderBy =
        o == 0 ? w.key : w.order + db.dialect().nullsOrder(false) + QStringLiteral(", ") + w.key;
    return QStringLiteral(
               "SELECT %1 AS v, %2 AS k, %3, %4, %5, row_number() OVER (ORDER BY %6) - 1 AS r FROM "
               "%7 WHERE %8")
        .arg(v, w.key, w.sel, w.op, w.date, orderBy, w.base, range(w, o, upper));
}

// Rows with the number of their new block inside the range (j), the ones without a value in j = 0.
QString withBlocks(Database &db, const Words &w, int o, bool upper, bool nulls) {
    QString s = sqlText(QStringLiteral("SELECT r / %1 AS j, %2, %3, %4 FROM (%5) w"), w.at.s, w.sel, w.op,
                        w.date, numbered(db, w, o, upper));
    if (nulls && o == 1)
        s += QStringLiteral(" UNION ALL SELECT 0, %1, %2, %3 FROM %4 WHERE %5 IS NULL")
                 .arg(w.sel, w.op, w.date, w.base, w.order);
    return s;
}

// New bounds at every s-th row of the range after its first, numbered b + j * step; the
// range's rows counted by those blocks into `counts` and `dated`.
QStringList cutStatements(Database &db, const Words &w, int o, bool upper, bool nulls, const QString &counts,
                          const QString &dated) {
    const QString rows = withBlocks(db, w, o, upper, nulls);
    return {
        sqlText(QStringLiteral("INSERT INTO %1 (o, b, v, k) SELECT %2, %4 + (r / %5) * %6, v, k FROM (%3) w "
                               "WHERE r > 0 AND r % %5 = 0"),
                w.bounds, o, numbered(db, w, o, upper), w.at.b, w.at.s, w.at.step),
        sqlText(
            QStringLiteral("INSERT INTO %1 (o, b, %2, %3, %4, n) SELECT %5, %8 + j * %9, %2, %3, %6 IS NOT "
                           "NULL, count(*) FROM (%7) x GROUP BY j, %2, %3, %6 IS NOT NULL"),
            counts, w.sel, w.op, w.flag, o, w.date, rows, w.at.b, w.at.step),
        sqlText(QStringLiteral("INSERT INTO %1 (o, b, %2, %3, %4, n) SELECT %5, %7 + j * %8, %2, %3, %4, "
                               "count(*) FROM (%6) x WHERE %2 IS NOT NULL GROUP BY j, %2, %3, %4"),
                dated, w.date, w.sel, w.op, o, rows, w.at.b, w.at.step),
    };
}

// The range's rows taken out of block b, by their values (PostgreSQL: as rows of changes).
QStringList uncountStatements(const Words &w, int o, bool upper) {
    return {
        sqlText(QStringLiteral("INSERT INTO %1 (o, b, %2, %3, %4, n) SELECT %5, %9, %2, %3, %6 IS NOT NULL, "
                               "-count(*) FROM %7 WHERE %8 GROUP BY %2, %3, %6 IS NOT NULL"),
                w.countsChg, w.sel, w.op, w.flag, o, w.date, w.base, range(w, o, upper), w.at.b),
        sqlText(
            QStringLiteral("INSERT INTO %1 (o, b, %2, %3, %4, n) SELECT %5, %8, %2, %3, %4, -count(*) FROM "
                           "%6 WHERE %7 AND %2 IS NOT NULL GROUP BY %2, %3, %4"),
            w.datedChg, w.date, w.sel, w.op, o, w.base, range(w, o, upper), w.at.b),
    };
}

void runLite(Database &db, const QStringList &statements, const QHash<QString, QVariant> &values) {
    for (const QString &s : statements)
        db.execNamed(s, values);
}

// A value of a row as SQLite holds it, kept to be bound again as it was read.
struct LiteValue {
    int type = SQLITE_NULL;
    qint64 i = 0;
    double d = 0;
    std::string bytes;

    static LiteValue of(sqlite3_stmt *st, int c) {
        LiteValue v;
        v.type = sqlite3_column_type(st, c);
        if (v.type == SQLITE_INTEGER)
            v.i = sqlite3_column_int64(st, c);
        else if (v.type == SQLITE_FLOAT)
            v.d = sqlite3_column_double(st, c);
        else if (v.type != SQLITE_NULL) {
            const void *p = v.type == SQLITE_TEXT ? static_cast<const void *>(sqlite3_column_text(st, c))
                                                  : sqlite3_column_blob(st, c);
            v.bytes.assign(static_cast<const char *>(p), size_t(sqlite3_column_bytes(st, c)));
        }
        return v;
    }
    int bind(sqlite3_stmt *st, int c) const {
        switch (type) {
        case SQLITE_INTEGER:
            return sqlite3_bind_int64(st, c, i);
        case SQLITE_FLOAT:
            return sqlite3_bind_double(st, c, d);
        case SQLITE_TEXT:
            return sqlite3_bind_text(st, c, bytes.data(), int(bytes.size()), SQLITE_TRANSIENT);
        case SQLITE_BLOB:
            return sqlite3_bind_blob(st, c, bytes.data(), int(bytes.size()), SQLITE_TRANSIENT);
        default:
            return sqlite3_bind_null(st, c);
        }
    }
    bool operator<(const LiteValue &o) const {
        return std::tie(type, i, d, bytes) < std::tie(o.type, o.i, o.d, o.bytes);
    }
};

class LiteStatement {
  public:
    LiteStatement(Database &db, const QString &sql) : db_(db) {
        const QByteArray s = sql.toUtf8();
        check(sqlite3_prepare_v2(db.sqliteHandle(), s.constData(), int(s.size()), &st_, nullptr));
    }
    ~LiteStatement() { sqlite3_finalize(st_); }
    LiteStatement(const LiteStatement &) = delete;
    LiteStatement &operator=(const LiteStatement &) = delete;
    sqlite3_stmt *get() const { return st_; }
    bool step() {
        const int rc = sqlite3_step(st_);
        if (rc == SQLITE_ROW) return true;
        check(rc, SQLITE_DONE);
        return false;
    }
    // Runs it with the bound values and makes it ready for the next ones.
    void run() {
        step();
        sqlite3_reset(st_);
    }
    void check(int rc, int expected = SQLITE_OK) const {
        if (rc != expected) throw db_.sqliteError();
    }

  private:
    Database &db_;
    sqlite3_stmt *st_ = nullptr;
};

// SQLite: the whole order made again from the rows, in one pass over them in the order: the rows
// come block after block, so each block's counts are summed while it is read and written when the
// next one begins. (The statements of a cut do the same in SQL, reading the rows once for each of
// its tables.)
void fillLite(Database &db, const Words &w, int o) {
    db.exec(QStringLiteral("DELETE FROM %1 WHERE o = ?").arg(w.bounds), {o});
    db.exec(QStringLiteral("DELETE FROM %1 WHERE o = ?").arg(w.counts), {o});
    db.exec(QStringLiteral("DELETE FROM %1 WHERE o = ?").arg(w.dated), {o});
    db.exec(QStringLiteral("INSERT INTO %1 (o, b, v, k) VALUES (?, 0, NULL, NULL)").arg(w.bounds), {o});
    const qint64 size = Database::blockSize();
    LiteStatement bound(
        db, sqlText(QStringLiteral("INSERT INTO %1 (o, b, v, k) VALUES (%2, ?, ?, ?)"), w.bounds, o));
    LiteStatement count(
        db, sqlText(QStringLiteral("INSERT INTO %1 (o, b, %2, %3, %4, n) VALUES (%5, ?, ?, ?, ?, ?)"),
                    w.counts, w.sel, w.op, w.flag, o));
    LiteStatement dated(
        db, sqlText(QStringLiteral("INSERT INTO %1 (o, b, %2, %3, %4, n) VALUES (%5, ?, ?, ?, ?, ?)"),
                    w.dated, w.date, w.sel, w.op, o));
    // Per block: (Выбрано, Оператор, destroyed) and (date, Выбрано, Оператор) with their rows.
    std::map<std::tuple<LiteValue, LiteValue, bool>, qint64> counts;
    std::map<std::tuple<LiteValue, LiteValue, LiteValue>, qint64> dates;
    auto add = [&](sqlite3_stmt *st, int c) {
        LiteValue sel = LiteValue::of(st, c), op = LiteValue::of(st, c + 1), date = LiteValue::of(st, c + 2);
        const bool gone = date.type != SQLITE_NULL;
        ++counts[{sel, op, gone}];
        if (gone) ++dates[{std::move(date), std::move(sel), std::move(op)}];
    };
    auto flush = [&](qint64 b) {
        for (const auto &[key, n] : counts) {
            sqlite3_bind_int64(count.get(), 1, b);
            std::get<0>(key).bind(count.get(), 2);
            std::get<1>(key).bind(count.get(), 3);
            sqlite3_bind_int(count.get(), 4, std::get<2>(key) ? 1 : 0);
            sqlite3_bind_int64(count.get(), 5, n);
            count.run();
        }
        for (const auto &[key, n] : dates) {
            sqlite3_bind_int64(dated.get(), 1, b);
            std::get<0>(key).bind(dated.get(), 2);
            std::get<1>(key).bind(dated.get(), 3);
            std::get<2>(key).bind(dated.get(), 4);
            sqlite3_bind_int64(dated.get(), 5, n);
            dated.run();
        }
        counts.clear();
        dates.clear();
    };
    // The rows without a name belong to block 0 of the name order.
    if (o == 1) {
        LiteStatement nameless(db, QStringLiteral("SELECT %1, %2, %3 FROM %4 WHERE %5 IS NULL")
                                       .arg(w.sel, w.op, w.date, w.base, w.order));
        while (nameless.step())
            add(nameless.get(), 0);
    }
    LiteStatement rows(db,
                       QStringLiteral("SELECT %1, %2, %3, %4, %5 FROM %6 %7 ORDER BY %8")
                           .arg(o == 0 ? QStringLiteral("NULL") : w.order, w.key, w.sel, w.op, w.date, w.base,
                                o == 0 ? QString() : QStringLiteral("WHERE %1 IS NOT NULL").arg(w.order),
                                o == 0 ? w.key : w.order + QStringLiteral(", ") + w.key));
    qint64 r = 0;
    for (; rows.step(); ++r) {
        if (r > 0 && r % size == 0) {
            const qint64 b = (r / size) * Gap;
            flush(b - Gap);
            sqlite3_bind_int64(bound.get(), 1, b);
            o == 0 ? sqlite3_bind_text(bound.get(), 2, "", 0, SQLITE_STATIC)
                   : LiteValue::of(rows.get(), 0).bind(bound.get(), 2);
            sqlite3_bind_int64(bound.get(), 3, sqlite3_column_int64(rows.get(), 1));
            bound.run();
        }
        add(rows.get(), 2);
    }
    flush((r > 0 ? (r - 1) / size : 0) * Gap);
}

// The SQLite triggers: the row `p` (NEW or OLD) joins or leaves its block in every order.
QString liteChange(const Words &w, const QString &p, bool add) {
    QString out;
    const QString by = add ? QStringLiteral("n + 1") : QStringLiteral("n - 1");
    const QString set = QStringLiteral("%1.%2 IS NOT NULL").arg(p, w.date);
    for (int o : {0, 1}) {
        const QString b = blockOfRow(w, o, p);
        const QString m = sqlText(QStringLiteral("o = %1 AND b = %2 AND %3 IS %4.%3 AND %5 IS %4.%5"), o, b,
                                  w.sel, p, w.op);
        const QString mc = m + QStringLiteral(" AND %1 = (%2)").arg(w.flag, set);
        const QString md = m + QStringLiteral(" AND %1 IS %2.%1").arg(w.date, p);
        // Made for a removal too: the program's TEMP trigger that keeps the name's order value
        // fires before these, so an inserted row may leave its first block before it has joined it.
        {
            out +=
                sqlText(QStringLiteral(
                            "INSERT INTO %1 (o, b, %2, %3, %4, n) SELECT %5, %6, %7.%2, %7.%3, %8, 0 WHERE "
                            "NOT EXISTS (SELECT 1 FROM %1 WHERE %9); "),
                        w.counts, w.sel, w.op, w.flag, o, b, p, set, mc);
            out += sqlText(
                QStringLiteral("INSERT INTO %1 (o, b, %2, %3, %4, n) SELECT %5, %6, %7.%2, %7.%3, %7.%4, 0 "
                               "WHERE %8 AND NOT EXISTS (SELECT 1 FROM %1 WHERE %9); "),
                w.dated, w.date, w.sel, w.op, o, b, p, set, md);
        }
        out += QStringLiteral("UPDATE %1 SET n = %2 WHERE %3; ").arg(w.counts, by, mc);
        out += QStringLiteral("UPDATE %1 SET n = %2 WHERE %3 AND %4; ").arg(w.dated, by, set, md);
        if (!add) out += QStringLiteral("DELETE FROM %1 WHERE n = 0 AND %2 AND %3; ").arg(w.dated, set, md);
    }
    return out;
}

QStringList dimDefinitions(const Words &w) {
    return {w.sel + QLatin1Char(' ') + w.types[0], w.op + QLatin1Char(' ') + w.types[1]};
}

QStringList liteObjects(Database &db, const Words &w) {
    const QString dims = dimDefinitions(w).join(QStringLiteral(", "));
    const QStringList tr = triggerNames(Engine::SQLite);
    QStringList changed;
    for (const QString &c : {w.key, w.order, w.sel, w.op, w.date})
        changed << QStringLiteral("OLD.%1 IS NOT NEW.%1").arg(c);
    QStringList out{
        QStringLiteral("CREATE TABLE %1 (o INTEGER NOT NULL, b INTEGER NOT NULL, v TEXT, k INTEGER, PRIMARY "
                       "KEY (o, b))")
            .arg(w.bounds),
        QStringLiteral("CREATE INDEX nt_point_bounds_value ON %1 (o, v, k)").arg(w.bounds),
        QStringLiteral("CREATE TABLE %1 (o INTEGER NOT NULL, b INTEGER NOT NULL, %2, %3 INTEGER NOT NULL, n "
                       "INTEGER NOT NULL)")
            .arg(w.counts, dims, w.flag),
        QStringLiteral("CREATE INDEX %1 ON %2 (o, b, %3, %4, %5)")
            .arg(Prefix + QStringLiteral("_key"), w.counts, w.sel, w.op, w.flag),
        QStringLiteral(
            "CREATE TABLE %1 (o INTEGER NOT NULL, b INTEGER NOT NULL, %2 %3, %4, n INTEGER NOT NULL)")
            .arg(w.dated, w.date, w.dateType, dims),
        QStringLiteral("CREATE INDEX %1 ON %2 (o, b, %3, %4, %5)")
            .arg(Prefix + QStringLiteral("_gone_key"), w.dated, w.date, w.sel, w.op),
        QStringLiteral("CREATE INDEX %1 ON %2 (o, %3, b)")
            .arg(Prefix + QStringLiteral("_gone_date"), w.dated, w.date),
        QStringLiteral("CREATE TRIGGER %1 AFTER INSERT ON %2 BEGIN %3END")
            .arg(tr[0], w.base, liteChange(w, QStringLiteral("NEW"), true)),
        QStringLiteral("CREATE TRIGGER %1 AFTER DELETE ON %2 BEGIN %3END")
            .arg(tr[1], w.base, liteChange(w, QStringLiteral("OLD"), false)),
        QStringLiteral("CREATE TRIGGER %1 AFTER UPDATE OF %2, %3, %4, %5, %6 ON %7 WHEN %8 BEGIN %9")
                .arg(tr[2], w.key, w.order, w.sel, w.op, w.date, w.base, changed.join(QStringLiteral(" OR ")),
                     liteChange(w, QStringLiteral("OLD"), false)) +
            liteChange(w, QStringLiteral("NEW"), true) + QStringLiteral("END"),
    };
    Q_UNUSED(db);
    return out;
}

// A trigger function run by its owner's rights keeps the points' table and no other one.
QString keepsOnlyPoints(const QString &points) {
    return QStringLiteral(
               "IF TG_RELID IS DISTINCT FROM '%1'::regclass OR TG_WHEN <> 'AFTER' OR TG_LEVEL <> "
               "'STATEMENT' THEN\nRAISE EXCEPTION 'Счетчики ведутся только для таблицы точек' USING "
               "ERRCODE = '42501';\nEND IF;\n")
        .arg(points);
}

const QString validArguments = QStringLiteral(
    "IF p_o IS NULL OR p_o NOT IN (0, 1) OR p_s IS NULL OR p_s < 2 THEN\nRAISE EXCEPTION 'Неверный "
    "порядок или размер блока' USING ERRCODE = '22023';\nEND IF;\n");

QStringList pgObjects(Database &db, const Words &w) {
    const QString dims = dimDefinitions(w).join(QStringLiteral(", "));
    const QString schema = db.quote(db.scalar(QStringLiteral("SELECT current_schema()")).toString());
    QString points = schema + QLatin1Char('.') + w.base;
    points.replace(QLatin1Char('\''), QStringLiteral("''"));
    const QStringList tr = triggerNames(Engine::PostgreSQL);
    const QString keep = db.quote(Prefix + QStringLiteral("_keep")),
                  merge = db.quote(Prefix + QStringLiteral("_merge")),
                  fill = db.quote(Prefix + QStringLiteral("_fill")),
                  split = db.quote(Prefix + QStringLiteral("_split"));
    const QString counted = QStringLiteral("o, b, %1, %2, %3").arg(w.sel, w.op, w.flag);
    const QString datedCols = QStringLiteral("o, b, %1, %2, %3").arg(w.date, w.sel, w.op);

    // The trigger: each row of the statement as a change of its blocks; unchanged rows of an update
    // cancel. Orders with block 0 alone (a register filled by one statement) need no look-up.
    auto changes = [&](const QString &rows, const QString &sign) {
        QStringList parts;
        for (int o : {0, 1})
            parts << sqlText(
                QStringLiteral("SELECT %1 AS o, CASE WHEN many%1 THEN %2 ELSE 0 END AS b, r.%3, r.%4, r.%5 "
                               "IS NOT NULL AS g, r.%5 AS dd, %6 AS d FROM %7 r"),
                o, blockOfRow(w, o, QStringLiteral("r")), w.sel, w.op, w.date, sign, rows);
        return parts.join(QStringLiteral(" UNION ALL "));
    };
    auto apply = [&](const QString &rowsSql) {
        return QStringLiteral(
                   "WITH ch AS MATERIALIZED (%1), c AS (INSERT INTO %2 (%3) SELECT o, b, %4, %5, g, "
                   "sum(d) FROM ch GROUP BY o, b, %4, %5, g HAVING sum(d) <> 0) INSERT INTO %6 (%7, n) "
                   "SELECT o, b, dd, %4, %5, sum(d) FROM ch WHERE dd IS NOT NULL GROUP BY o, b, dd, "
                   "%4, %5 HAVING sum(d) <> 0;\n")
            .arg(rowsSql, w.countsChg, counted + QStringLiteral(", n"), w.sel, w.op, w.datedChg, datedCols);
    };
    const QString keepBody =
        QStringLiteral("DECLARE many0 boolean; many1 boolean;\nBEGIN\n") + keepsOnlyPoints(points) +
        // A merge under way has rows the deletes cannot see yet: wait for it to end.
        QStringLiteral("IF TG_OP = 'TRUNCATE' THEN\nLOCK TABLE %1 IN %6 MODE;\nDELETE FROM %1; "
                       "DELETE FROM %2; DELETE FROM %3; DELETE FROM %4;\nRETURN NULL;\nEND IF;\n"
                       "LOCK TABLE %5 IN ROW SHARE MODE;\n"
                       "many0 := EXISTS (SELECT 1 FROM %5 WHERE o = 0 AND b <> 0);\n"
                       "many1 := EXISTS (SELECT 1 FROM %5 WHERE o = 1 AND b <> 0);\n")
            .arg(w.counts, w.dated, w.countsChg, w.datedChg, w.bounds, MergeLockMode) +
        QStringLiteral("IF TG_OP = 'INSERT' THEN\n") +
        apply(changes(QStringLiteral("new_rows"), QStringLiteral("1"))) +
        QStringLiteral("ELSIF TG_OP = 'DELETE' THEN\n") +
        apply(changes(QStringLiteral("old_rows"), QStringLiteral("-1"))) + QStringLiteral("ELSE\n") +
        apply(changes(QStringLiteral("old_rows"), QStringLiteral("-1")) + QStringLiteral(" UNION ALL ") +
              changes(QStringLiteral("new_rows"), QStringLiteral("1"))) +
        QStringLiteral("END IF;\nRETURN NULL;\nEND");

    // The whole order made again from the rows.
    QString fillBody =
        QStringLiteral("DECLARE p_b bigint := 0; p_step bigint := %1; p_lv text := ''; p_lk bigint := "
                       "-9223372036854775808;\n")
            .arg(Gap) +
        QStringLiteral("BEGIN\n") + validArguments +
        QStringLiteral("DELETE FROM %1 WHERE o = p_o; DELETE FROM %2 WHERE o = p_o; DELETE "
                       "FROM %3 WHERE o = p_o; DELETE FROM %4 WHERE o = p_o; DELETE FROM %5 WHERE "
                       "o = p_o;\nINSERT INTO %1 (o, b, v, k) VALUES (p_o, 0, NULL, NULL);\n")
            .arg(w.bounds, w.counts, w.dated, w.countsChg, w.datedChg);
    for (int o : {0, 1}) {
        fillBody += QStringLiteral("IF p_o = %1 THEN\n").arg(o);
        for (const QString &s : cutStatements(db, w, o, false, true, w.counts, w.dated))
            fillBody += s + QStringLiteral(";\n");
        fillBody += QStringLiteral("END IF;\n");
    }
    fillBody += QStringLiteral("END");

    // A block cut into blocks of p_s rows, numbered inside the gap before the next block (all of the
    // order made again where the gap is too small). Writers wait meanwhile at their triggers' lock.
    QString splitBody =
        QStringLiteral(
            "DECLARE p_b bigint := p_at; p_step bigint; p_next bigint; p_lv text := ''; p_lk bigint "
            ":= -9223372036854775808; p_uv text; p_uk bigint := 9223372036854775807; p_upper "
            "boolean; p_rows bigint;\nBEGIN\n") +
        validArguments +
        // Any account may ask for a cut: only into blocks of the size they were made with, never
        // into a thousand blocks of two rows.
        QStringLiteral(
            "IF p_s <> %1 THEN\nRAISE EXCEPTION 'Блоки этой базы данных по %1 строк' USING ERRCODE = "
            "'22023';\nEND IF;\n")
            .arg(Database::blockSize()) +
        sqlText(
            QStringLiteral(
                "IF (SELECT coalesce(sum(n), 0) FROM (SELECT n FROM %4 WHERE o = p_o AND b = p_b UNION "
                "ALL SELECT n FROM %5 WHERE o = p_o AND b = p_b) x) <= 4 * p_s THEN RETURN true; END IF;\n"
                // Writers queue behind the cut's lock: it is not waited for, the caller walks this time.
                "BEGIN\nLOCK TABLE %1 IN EXCLUSIVE MODE;\n"
                "LOCK TABLE %4 IN %2 MODE NOWAIT;\n"
                "IF (SELECT coalesce(sum(n), 0) FROM (SELECT n FROM %4 WHERE o = p_o AND b = p_b UNION "
                "ALL SELECT n FROM %5 WHERE o = p_o AND b = p_b) x) <= 4 * p_s THEN RETURN true; END IF;\n"
                "IF p_b <> 0 THEN\nSELECT v, k INTO p_lv, p_lk FROM %1 WHERE o = p_o AND b = p_b;\n"
                "IF NOT FOUND THEN RETURN true; END IF;\nEND IF;\n"
                "SELECT b, v, k INTO p_next, p_uv, p_uk FROM %1 WHERE o = p_o AND b > p_b ORDER BY b "
                "LIMIT 1;\np_upper := FOUND;\n"),
            w.bounds, MergeLockMode, w.counts, w.countsChg);
    for (int o : {0, 1})
        for (bool upper : {true, false}) {
            splitBody += sqlText(QStringLiteral("IF p_o = %1 AND p_upper = %2 THEN\n"), o,
                                 upper ? QStringLiteral("true") : QStringLiteral("false"));
            splitBody += QStringLiteral("SELECT count(*) INTO p_rows FROM %1 WHERE %2;\n")
                             .arg(w.base, range(w, o, upper));
            splitBody += QStringLiteral("IF p_rows <= p_s THEN RETURN false; END IF;\n");
            splitBody += upper ? QStringLiteral("p_step := (p_next - p_b) / ((p_rows - 1) / p_s + 1);\n")
                               : QStringLiteral("p_step := %1;\n").arg(Gap);
            splitBody +=
                QStringLiteral("IF p_step < 1 THEN PERFORM %1(p_o, p_s); RETURN true; END IF;\n").arg(fill);
            for (const QString &s : uncountStatements(w, o, upper))
                splitBody += s + QStringLiteral(";\n");
            for (const QString &s : cutStatements(db, w, o, upper, false, w.countsChg, w.datedChg))
                splitBody += s + QStringLiteral(";\n");
            splitBody += QStringLiteral("END IF;\n");
        }
    splitBody +=
        QStringLiteral("RETURN true;\nEXCEPTION WHEN lock_not_available THEN RETURN NULL;\nEND;\nEND");

    // pg_temp last: a session's own tables must not stand in for the layer's.
    const QString definer = QStringLiteral("SECURITY DEFINER SET search_path = %1, pg_temp").arg(schema);
    QStringList out{
        QStringLiteral(
            "CREATE TABLE %1 (o integer NOT NULL, b bigint NOT NULL, v text, k bigint, PRIMARY KEY "
            "(o, b))")
            .arg(w.bounds),
        QStringLiteral("CREATE INDEX nt_point_bounds_value ON %1 (o, v, k)").arg(w.bounds),
        QStringLiteral("CREATE TABLE %1 (o integer NOT NULL, b bigint NOT NULL, %2, %3 boolean NOT NULL, n "
                       "bigint NOT NULL)")
            .arg(w.counts, dims, w.flag),
        QStringLiteral("CREATE UNIQUE INDEX %1 ON %2 (%3) NULLS NOT DISTINCT")
            .arg(Prefix + QStringLiteral("_key"), w.counts, counted),
        QStringLiteral(
            "CREATE TABLE %1 (o integer NOT NULL, b bigint NOT NULL, %2 %3, %4, n bigint NOT NULL)")
            .arg(w.dated, w.date, w.dateType, dims),
        QStringLiteral("CREATE UNIQUE INDEX %1 ON %2 (%3) NULLS NOT DISTINCT")
            .arg(Prefix + QStringLiteral("_gone_key"), w.dated, datedCols),
        QStringLiteral("CREATE INDEX %1 ON %2 (o, %3, b)")
            .arg(Prefix + QStringLiteral("_gone_date"), w.dated, w.date),
        QStringLiteral("CREATE TABLE %1 (LIKE %2)").arg(w.countsChg, w.counts),
        QStringLiteral("CREATE INDEX %1 ON %2 (o, b)").arg(Prefix + QStringLiteral("_chg_key"), w.countsChg),
        QStringLiteral("CREATE TABLE %1 (LIKE %2)").arg(w.datedChg, w.dated),
        QStringLiteral("CREATE INDEX %1 ON %2 (o, %3, b)")
            .arg(Prefix + QStringLiteral("_gone_chg_key"), w.datedChg, w.date),
        QStringLiteral("CREATE OR REPLACE FUNCTION %1() RETURNS trigger LANGUAGE plpgsql %2 AS $f$\n%3 $f$")
            .arg(keep, definer, keepBody),
        QStringLiteral(
            "CREATE OR REPLACE FUNCTION %1(p_o integer, p_s bigint) RETURNS void LANGUAGE plpgsql %2 "
            "AS $f$\n%3 $f$")
            .arg(fill, definer, fillBody),
        QStringLiteral(
            "CREATE OR REPLACE FUNCTION %1(p_o integer, p_at bigint, p_s bigint) RETURNS boolean LANGUAGE "
            "plpgsql %2 SET lock_timeout = '100ms' AS $f$\n%3 $f$")
            .arg(split, definer, splitBody),
        // Rows of changes folded into the counts in one statement per table: readers see the sums
        // exact throughout, and the work is the changes', not the table's.
        sqlText(QStringLiteral(
                    "CREATE OR REPLACE FUNCTION %1() RETURNS void LANGUAGE plpgsql %2 AS $f$\nBEGIN\n"
                    "BEGIN\nLOCK TABLE %6 IN %3 MODE NOWAIT;\nEXCEPTION WHEN lock_not_available THEN "
                    "RETURN;\nEND;\n"
                    "WITH d AS (DELETE FROM %5 RETURNING *) INSERT INTO %6 (%7, n) SELECT %7, sum(n) FROM d "
                    "GROUP BY %7 ON CONFLICT (%7) DO UPDATE SET n = %6.n + EXCLUDED.n;\n"
                    "WITH d AS (DELETE FROM %8 RETURNING *) INSERT INTO %9 (%10, n) SELECT %10, sum(n) FROM "
                    "d GROUP BY %10 ON CONFLICT (%10) DO UPDATE SET n = %9.n + EXCLUDED.n;\nEND $f$"),
                merge, definer, MergeLockMode, w.countsChg, w.counts, counted, w.datedChg, w.dated,
                datedCols),
    };
    out += statementTriggers(tr, w.base, keep);
    out += QStringList{
        QStringLiteral("REVOKE ALL ON FUNCTION %1 FROM PUBLIC")
            .arg(functionNames().join(QStringLiteral(", "))),
        QStringLiteral("COMMENT ON FUNCTION %1() IS '%2'").arg(keep, Made),
    };
    return out;
}

QStringList dropObjects(Database &db, const OrderBlocks &k) {
    QStringList out;
    const bool lite = db.engine() == Engine::SQLite;
    for (const QString &t : triggerNames(db.engine()))
        out << (lite ? QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(db.quote(t))
                     : QStringLiteral("DROP TRIGGER IF EXISTS %1 ON %2").arg(db.quote(t), db.quote(k.base)));
    out << QStringLiteral("DROP TABLE IF EXISTS %1").arg(db.quote(k.bounds));
    for (const OrderBlocks::Tables &t : k.tables)
        out << QStringLiteral("DROP TABLE IF EXISTS %1").arg(db.quote(t.counts))
            << QStringLiteral("DROP TABLE IF EXISTS %1").arg(db.quote(t.dated));
    if (!lite)
        for (const QString &f : functionNames())
            out << QStringLiteral("DROP FUNCTION IF EXISTS %1").arg(f);
    return out;
}

struct State {
    bool complete = false, readable = false;
    QString datedType;
};

// Whether every object is there, made by this version, with its triggers on, and readable by this
// connection; on PostgreSQL in one statement, since a register is opened often.
State state(Database &db, const OrderBlocks &k) {
    const QStringList triggers = triggerNames(db.engine());
    QStringList tables{k.bounds};
    for (const OrderBlocks::Tables &t : k.tables)
        tables << t.counts << t.dated;
    State st;
    if (db.engine() == Engine::SQLite) {
        const QStringList names = triggers + tables;
        st.complete =
            db.scalar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name IN (SELECT value FROM "
                                     "json_each(?))"),
                      {QStringLiteral("[\"") + names.join(QStringLiteral("\",\"")) + QStringLiteral("\"]")})
                .toInt() == names.size();
        st.readable = true;
        if (st.complete) st.datedType = db.declaredType(k.base, k.dated);
        return st;
    }
    const auto r = db.rows(
        QStringLiteral(
            "WITH t AS (SELECT to_regclass(x) AS r FROM unnest(string_to_array(?, ',')) x), f AS (SELECT "
            "to_regprocedure(x) AS p FROM unnest(string_to_array(?, ';')) x), ok AS (SELECT (SELECT "
            "bool_and(r IS NOT NULL) FROM t) AND (SELECT bool_and(p IS NOT NULL) FROM f) AND (SELECT "
            "count(*) FROM pg_trigger WHERE tgrelid = ") +
            countedRelation() +
            QStringLiteral(
                " AND tgname = ANY (string_to_array(?, "
                "',')) AND tgenabled <> 'D') = ? AND obj_description(to_regprocedure(?), 'pg_proc') IS NOT "
                "DISTINCT FROM ? AS c) SELECT c, CASE WHEN c THEN (SELECT bool_and(has_table_privilege(r, "
                "'SELECT')) FROM t) AND has_function_privilege(to_regprocedure(?), 'EXECUTE') END, (SELECT "
                "format_type(atttypid, atttypmod) FROM pg_attribute WHERE attrelid = to_regclass(?) AND "
                "attname "
                "= ? AND NOT attisdropped) FROM ok"),
        {tables.join(QLatin1Char(',')), functionNames().join(QLatin1Char(';')), k.base, k.bounds,
         triggers.join(QLatin1Char(',')), int(triggers.size()), functionNames()[0], Made, functionNames()[1],
         db.quote(k.base), k.dated},
        3);
    if (r.empty()) return st;
    st.complete = r[0][0].toBool();
    st.readable = r[0][1].toBool();
    st.datedType = r[0][2].toString();
    return st;
}

bool complete(Database &db, const OrderBlocks &k) {
    return state(db, k).complete;
}

QString sumOfBlock(const OrderBlocks &k, Database &db) {
    QStringList parts;
    for (const OrderBlocks::Tables &t : k.tables)
        parts << QStringLiteral("SELECT n FROM %1 WHERE o = ? AND b = ?").arg(db.quote(t.counts));
    return QStringLiteral("SELECT coalesce(sum(n), 0) FROM (") + parts.join(QStringLiteral(" UNION ALL ")) +
           QStringLiteral(") x");
}

class OrderBlockIndex : public BlockIndex {
  public:
    explicit OrderBlockIndex(Database &db) : db_(db) {}

    bool read() override {
        blocks_.clear();
        OrderBlocks k = describe(db_);
        if (!db_.keptCounts(k.base) || db_.orderColumn(k.base, QStringLiteral("Имя")).isEmpty()) return true;
        try {
            const State st = state(db_, k);
            k.datedType = st.datedType;
            if (st.complete && st.readable) blocks_.insert(k.base, k);
            return st.complete;
        } catch (const DbError &) {
            // Made by an owner whose rights this connection lacks: places walk the index.
            return true;
        }
    }

    const OrderBlocks *find(const QString &table) const override {
        auto it = blocks_.constFind(table);
        return it == blocks_.cend() ? nullptr : &*it;
    }

    Block blockOf(const QString &table, int o, const QVariant &v, const QVariant &k) override {
        const OrderBlocks *ob = find(table);
        if (!ob || v.isNull() || k.isNull()) return {};
        const auto r =
            db_.rows(QStringLiteral("SELECT b, v, k FROM %1 WHERE o = ? AND (v, k) <= (?, ?) ORDER BY "
                                    "v DESC, k DESC LIMIT 1")
                         .arg(db_.quote(ob->bounds)),
                     {o, v, k}, 3);
        if (r.empty()) return {};
        return {r[0][0].toLongLong(), r[0][1], r[0][2]};
    }

    Block bound(const QString &table, int o, qint64 b) override {
        const OrderBlocks *ob = find(table);
        if (!ob || b == 0) return {};
        const auto r =
            db_.rows(QStringLiteral("SELECT v, k FROM %1 WHERE o = ? AND b = ?").arg(db_.quote(ob->bounds)),
                     {o, b}, 2);
        if (r.empty()) throw DbError(err::Other, QStringLiteral("Нет границы блока"));
        return {b, r[0][0], r[0][1]};
    }

    qint64 rows(const QString &table, int o, qint64 b) override {
        const OrderBlocks *ob = find(table);
        if (!ob) return 0;
        QVariantList params;
        for (int i = 0; i < ob->tables.size(); ++i)
            params << o << b;
        const auto r = db_.rows(sumOfBlock(*ob, db_), params, 1);
        return r.empty() ? 0 : r[0][0].toLongLong();
    }

    bool split(const QString &table, int o, qint64 b) override {
        const OrderBlocks *ob = find(table);
        if (!ob || db_.inTransaction()) return false;
        // A block that could not be cut (its rows all without a name) is not tried again by this
        // connection; one refused by a lock or an error (another copy writing, a read-only file) is
        // tried again after a while.
        const QString tried = QStringLiteral("%1:%2:%3").arg(table, QString::number(o), QString::number(b));
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        if (uncut_.value(tried, now) > now) return false;
        bool done = false;
        try {
            done = cut(*ob, o, b);
            if (!done) uncut_.insert(tried, std::numeric_limits<qint64>::max());
        } catch (const DbError &) {
            uncut_.insert(tried, now + 30000);
        }
        if (done) uncut_.remove(tried);
        return done;
    }

    void merge(const QString &table) override {
        if (!find(table) || db_.engine() != Engine::PostgreSQL) return;
        db_.scalar(QStringLiteral("SELECT %1()").arg(db_.quote(Prefix + QStringLiteral("_merge"))));
    }

  private:
    bool cut(const OrderBlocks &ob, int o, qint64 b) {
        const QString &table = ob.base;
        if (db_.engine() == Engine::PostgreSQL) {
            const QVariant answer = db_.scalar(
                QStringLiteral("SELECT %1(?, ?, ?)").arg(db_.quote(Prefix + QStringLiteral("_split"))),
                {o, b, Database::blockSize()});
            if (answer.isNull()) throw DbError(err::Locked, QStringLiteral("Блок занят"));
            return answer.toBool() && rows(table, o, b) <= 4 * qint64(Database::blockSize());
        }
        const Words w = words(db_, ob);
        const int s = Database::blockSize();
        Transaction tx(db_);
        // Read again under the write lock: another copy may have cut it meanwhile.
        if (rows(table, o, b) <= 4 * qint64(s)) return false;
        QHash<QString, QVariant> values{{QStringLiteral("b"), b},
                                        {QStringLiteral("s"), s},
                                        {QStringLiteral("lv"), QString(QStringLiteral(""))},
                                        {QStringLiteral("lk"), std::numeric_limits<qint64>::min()}};
        if (b != 0) {
            const Block lower = bound(table, o, b);
            values.insert(QStringLiteral("lv"), lower.v);
            values.insert(QStringLiteral("lk"), lower.k);
        }
        const auto next = db_.rows(
            QStringLiteral("SELECT b, v, k FROM %1 WHERE o = ? AND b > ? ORDER BY b LIMIT 1").arg(w.bounds),
            {o, b}, 3);
        const bool upper = !next.empty();
        if (upper) {
            values.insert(QStringLiteral("uv"), next[0][1]);
            values.insert(QStringLiteral("uk"), next[0][2]);
        }
        QSqlQuery count = db_.execNamed(
            QStringLiteral("SELECT count(*) FROM %1 WHERE %2").arg(w.base, range(w, o, upper)), values);
        const qint64 n = count.next() ? count.value(0).toLongLong() : 0;
        count.finish();
        if (n <= s) return false;
        const qint64 step = upper ? (next[0][0].toLongLong() - b) / ((n - 1) / s + 1) : Gap;
        if (step < 1) {
            fillLite(db_, w, o);
        } else {
            values.insert(QStringLiteral("step"), step);
            // A writer holds the whole file: the block's rows are counted again in place.
            db_.exec(QStringLiteral("DELETE FROM %1 WHERE o = ? AND b = ?").arg(w.counts), {o, b});
            db_.exec(QStringLiteral("DELETE FROM %1 WHERE o = ? AND b = ?").arg(w.dated), {o, b});
            runLite(db_, cutStatements(db_, w, o, upper, b == 0, w.counts, w.dated), values);
        }
        tx.commit();
        return true;
    }

    Database &db_;
    QHash<QString, OrderBlocks> blocks_;
    QHash<QString, qint64> uncut_; // blocks this connection does not try to cut before then (ms)
};

} // namespace

std::unique_ptr<BlockIndex> makeBlockIndex(Database &db) {
    return std::make_unique<OrderBlockIndex>(db);
}

void prepareOrderBlocks(Database &db) {
    OrderBlocks k = describe(db);
    // Blocks stand on the kept counts and on the name order's column.
    if (!db.keptCounts(k.base) || db.orderColumn(k.base, QStringLiteral("Имя")).isEmpty()) return;
    const auto fill = [&](int o) {
        if (db.engine() == Engine::SQLite)
            fillLite(db, words(db, k), o);
        else
            db.scalar(QStringLiteral("SELECT %1(?, ?)").arg(db.quote(Prefix + QStringLiteral("_fill"))),
                      {o, Database::blockSize()});
    };
    if (!state(db, k).complete) {
        Transaction tx(db);
        if (db.engine() == Engine::PostgreSQL)
            db.execDirect(QStringLiteral("LOCK TABLE %1 IN SHARE ROW EXCLUSIVE MODE").arg(db.quote(k.base)));
        if (!complete(db, k)) {
            for (const QString &s : dropObjects(db, k))
                db.execDirect(s);
            const Words w = words(db, k);
            for (const QString &s : db.engine() == Engine::SQLite ? liteObjects(db, w) : pgObjects(db, w))
                db.execDirect(s);
            for (int o = 0; o < k.orders.size(); ++o)
                fill(o);
            if (db.engine() == Engine::PostgreSQL && serverAccounts(db)) {
                const QString user = db.quote(rolePrefix(db) + QStringLiteral("_user"));
                QStringList tables{db.quote(k.bounds)};
                for (const OrderBlocks::Tables &t : k.tables)
                    tables << db.quote(t.counts) << db.quote(t.dated);
                db.execDirect(
                    QStringLiteral("GRANT SELECT ON %1 TO %2").arg(tables.join(QStringLiteral(", ")), user));
                db.execDirect(QStringLiteral("GRANT EXECUTE ON FUNCTION %1, %2 TO %3")
                                  .arg(functionNames()[1], functionNames()[3], user));
            }
        }
        tx.commit();
        db.forgetCatalog();
        return;
    }
    // Rows added by whole statements (a bulk fill, another tool) pile up in few blocks: an order with
    // a block past four times the size is made again at once, instead of cut piece by piece.
    db.blockIndex().read();
    if (db.engine() == Engine::PostgreSQL) db.blockIndex().merge(k.base);
    for (int o = 0; o < k.orders.size(); ++o) {
        QStringList parts;
        for (const OrderBlocks::Tables &t : k.tables)
            parts << QStringLiteral("SELECT b, n FROM %1 WHERE o = ?").arg(db.quote(t.counts));
        QVariantList params;
        for (int i = 0; i < k.tables.size(); ++i)
            params << o;
        const bool large =
            db.scalar(QStringLiteral("SELECT 1 FROM (%1) x GROUP BY b HAVING sum(n) > ? LIMIT 1")
                          .arg(parts.join(QStringLiteral(" UNION ALL "))),
                      params + QVariantList{4 * qint64(Database::blockSize())})
                .isValid();
        if (!large) continue;
        Transaction tx(db);
        if (db.engine() == Engine::PostgreSQL)
            db.execDirect(QStringLiteral("LOCK TABLE %1 IN SHARE ROW EXCLUSIVE MODE").arg(db.quote(k.base)));
        fill(o);
        tx.commit();
    }
}

} // namespace nortap::data
