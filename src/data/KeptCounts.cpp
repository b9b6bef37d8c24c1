// Counts of the points that the database keeps by triggers, so that a view's total is a sum over a
// handful of rows instead of a walk over every point's index entry.
//
// SQLite: ordinary triggers in the file, plain SQL that any sqlite3 shell runs, so that the counts
// stay right whoever writes. One row per value; a writer holds the whole file, so rows are changed in
// place. PostgreSQL: statement triggers append rows of changes (+n, -n) and never change a row, so
// that copies marking at once neither wait on one hot row nor deadlock; the rows are merged from time
// to time by whichever copy reads many of them.

#include "CountTriggers.h"
#include "Database.h"
#include "ServerRoles.h"

#include <QHash>

namespace nortap::data {

namespace {

struct CountedTable {
    const char *table;
    const char *prefix;     // of the layer's tables and triggers
    const char *columns[3]; // counted as they are
    const char *dated;      // counted by whether it is set, and among those set by its value
};
constexpr CountedTable countedTables[] = {
    // Секрет: the list's clearance filter.
    {"Точки геодезические", "nt_point_counts", {"Выбрано", "Оператор", "Секрет"}, "Ликвидирован"}};

// On the keep function: counts made before its mark are made again.
const QString Made = QStringLiteral("nortap counts 3");
// One merge at a time (two at once would only wait on each other), and a truncation waits for it:
// a table lock no user account can take (it reads the counts only), where an advisory lock could
// be held by anybody and every merge skipped meanwhile.
const QString MergeLockMode = QStringLiteral("SHARE UPDATE EXCLUSIVE");

KeptCounts describe(const CountedTable &d) {
    KeptCounts k;
    k.base = QString::fromUtf8(d.table);
    for (const char *c : d.columns)
        k.columns << QString::fromUtf8(c);
    k.dated = QString::fromUtf8(d.dated);
    k.table = QString::fromUtf8(d.prefix);
    k.datedTable = k.table + QStringLiteral("_gone");
    k.flag = QStringLiteral("nt_gone");
    return k;
}

QStringList triggerNames(const KeptCounts &k, Engine e) {
    return countTriggerNames(k.table, e);
}

} // namespace

namespace {

// Every counted column in both tables: counts made for fewer columns are made anew.
bool columnsThere(Database &db, const KeptCounts &k) {
    for (const QString &t : {k.table, k.datedTable})
        if (db.columnsPresent(t, k.columns) != k.columns.size()) return false;
    return true;
}

bool complete(Database &db, const KeptCounts &k) {
    if (!columnsThere(db, k)) return false;
    const QStringList triggers = triggerNames(k, db.engine());
    if (db.engine() == Engine::SQLite) {
        QStringList names = triggers;
        names << k.table << k.datedTable;
        QStringList marks;
        QVariantList params;
        for (const QString &n : names) {
            marks << QStringLiteral("?");
            params << n;
        }
        return db.scalar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name IN (%1)")
                             .arg(marks.join(QLatin1Char(','))),
                         params)
                   .toInt() == names.size();
    }
    if (!db.scalar(QStringLiteral("SELECT to_regclass(?) IS NOT NULL AND to_regclass(?) IS NOT NULL AND "
                                  "to_regprocedure(?) IS NOT NULL AND obj_description(to_regprocedure(?), "
                                  "'pg_proc') IS NOT DISTINCT FROM ?"),
                   {k.table, k.datedTable, k.table + QStringLiteral("_merge()"),
                    k.table + QStringLiteral("_keep()"), Made})
             .toBool())
        return false;
    // A trigger switched off has let changes by: its counts are not to be trusted. The triggers are on
    // the table beside the counts, which an account may see only through a view of the same name.
    return db.scalar(QStringLiteral("SELECT count(*) FROM pg_trigger WHERE tgrelid = ") + countedRelation() +
                         QStringLiteral(" AND tgname = ANY (string_to_array(?, ',')) AND tgenabled <> 'D'"),
                     {k.base, k.table, triggers.join(QLatin1Char(','))})
               .toInt() == triggers.size();
}

struct Names {
    QString base, table, dated, flag;
    QStringList cols;  // counted columns, quoted
    QString date;      // the dated column, quoted
    QStringList types; // of cols
};

Names names(Database &db, const KeptCounts &k) {
    Names n;
    n.base = db.quote(k.base);
    n.table = db.quote(k.table);
    n.dated = db.quote(k.datedTable);
    n.flag = db.quote(k.flag);
    for (const QString &c : k.columns) {
        n.cols << db.quote(c);
        n.types << db.declaredType(k.base, c);
    }
    n.date = db.quote(k.dated);
    return n;
}

// The SQLite triggers: the row of the values of `p` (NEW or OLD) gains or loses one.
QString sqliteChange(const Names &n, const QString &p, bool add) {
    QStringList match, matchDated, values;
    for (const QString &c : n.cols) {
        match << QStringLiteral("%1 IS %2.%1").arg(c, p);
        values << p + QLatin1Char('.') + c;
    }
    matchDated = match;
    matchDated.prepend(QStringLiteral("%1 IS %2.%1").arg(n.date, p));
    const QString set = QStringLiteral("%1.%2 IS NOT NULL").arg(p, n.date);
    match << QStringLiteral("%1 = (%2)").arg(n.flag, set);
    const QString m = match.join(QStringLiteral(" AND ")), md = matchDated.join(QStringLiteral(" AND "));
    QString out;
    if (add) {
        out +=
            QStringLiteral("INSERT INTO %1 (%2, %3, n) SELECT %4, %5, 0 WHERE NOT EXISTS (SELECT 1 FROM %1 "
                           "WHERE %6); ")
                .arg(n.table, n.cols.join(QStringLiteral(", ")), n.flag, values.join(QStringLiteral(", ")),
                     set, m);
        out +=
            QStringLiteral("INSERT INTO %1 (%2, %3, n) SELECT %4.%2, %5, 0 WHERE %6 AND NOT EXISTS (SELECT 1 "
                           "FROM %1 WHERE %7); ")
                .arg(n.dated, n.date, n.cols.join(QStringLiteral(", ")), p, values.join(QStringLiteral(", ")),
                     set, md);
    }
    const QString by = add ? QStringLiteral("n + 1") : QStringLiteral("n - 1");
    out += QStringLiteral("UPDATE %1 SET n = %2 WHERE %3; ").arg(n.table, by, m);
    out += QStringLiteral("UPDATE %1 SET n = %2 WHERE %3 AND %4; ").arg(n.dated, by, set, md);
    // The dates of the destroyed points are many: a date no point has any more goes.
    if (!add) out += QStringLiteral("DELETE FROM %1 WHERE n = 0 AND %2 AND %3; ").arg(n.dated, set, md);
    return out;
}

QStringList columnDefinitions(const Names &n) {
    QStringList defs;
    for (int i = 0; i < n.cols.size(); ++i)
        defs << n.cols[i] + QLatin1Char(' ') + n.types[i];
    return defs;
}

// Both engines fill the new tables from the points as they stand, in the same words.
QStringList fillFromRows(const Names &n) {
    const QString cols = n.cols.join(QStringLiteral(", "));
    return {QStringLiteral("INSERT INTO %1 (%2, %3, n) SELECT %2, %4 IS NOT NULL, count(*) FROM %5 GROUP BY "
                           "%2, %4 IS NOT NULL")
                .arg(n.table, cols, n.flag, n.date, n.base),
            QStringLiteral("INSERT INTO %1 (%2, %3, n) SELECT %2, %3, count(*) FROM %4 WHERE %2 IS NOT NULL "
                           "GROUP BY %2, %3")
                .arg(n.dated, n.date, cols, n.base)};
}

QStringList sqliteObjects(const Names &n, const KeptCounts &k, const QString &dateType) {
    const QStringList colDefs = columnDefinitions(n), fill = fillFromRows(n);
    const QString cols = n.cols.join(QStringLiteral(", "));
    QStringList changed;
    for (const QString &c : n.cols + QStringList{n.date})
        changed << QStringLiteral("OLD.%1 IS NOT NEW.%1").arg(c);
    const QStringList tr = triggerNames(k, Engine::SQLite);
    return {
        QStringLiteral("CREATE TABLE %1 (%2, %3 INTEGER NOT NULL, n INTEGER NOT NULL)")
            .arg(n.table, colDefs.join(QStringLiteral(", ")), n.flag),
        QStringLiteral("CREATE INDEX %1 ON %2 (%3, %4)")
            .arg(k.table + QStringLiteral("_key"), n.table, cols, n.flag),
        QStringLiteral("CREATE TABLE %1 (%2 %3, %4, n INTEGER NOT NULL)")
            .arg(n.dated, n.date, dateType, colDefs.join(QStringLiteral(", "))),
        QStringLiteral("CREATE INDEX %1 ON %2 (%3, %4)")
            .arg(k.datedTable + QStringLiteral("_key"), n.dated, n.date, cols),
        fill[0],
        fill[1],
        QStringLiteral("CREATE TRIGGER %1 AFTER INSERT ON %2 BEGIN %3END")
            .arg(tr[0], n.base, sqliteChange(n, QStringLiteral("NEW"), true)),
        QStringLiteral("CREATE TRIGGER %1 AFTER DELETE ON %2 BEGIN %3END")
            .arg(tr[1], n.base, sqliteChange(n, QStringLiteral("OLD"), false)),
        QStringLiteral("CREATE TRIGGER %1 AFTER UPDATE OF %2, %3 ON %4 WHEN %5 BEGIN %6%7END")
            .arg(tr[2], cols, n.date, n.base, changed.join(QStringLiteral(" OR ")),
                 sqliteChange(n, QStringLiteral("OLD"), false), sqliteChange(n, QStringLiteral("NEW"), true)),
    };
}

QStringList pgObjects(Database &db, const Names &n, const KeptCounts &k, const QString &dateType) {
    const QStringList colDefs = columnDefinitions(n), fill = fillFromRows(n);
    const QString cols = n.cols.join(QStringLiteral(", "));
    const QString schema = db.quote(db.scalar(QStringLiteral("SELECT current_schema()")).toString());
    const QString fn = db.quote(k.table + QStringLiteral("_keep")),
                  merge = db.quote(k.table + QStringLiteral("_merge"));
    QString points = schema + QLatin1Char('.') + n.base;
    points.replace(QLatin1Char('\''), QStringLiteral("''"));
    // pg_temp last: a session's own tables must not stand in for the layer's.
    const QString path = schema + QStringLiteral(", pg_temp");
    const QStringList tr = triggerNames(k, Engine::PostgreSQL);
    // The rows a statement wrote, as changes per value; an update's rows that kept their values cancel.
    auto changes = [&](const QString &rows, const QString &sign) {
        return QStringLiteral("SELECT %1, %2 IS NOT NULL AS g, %3 AS d FROM %4")
            .arg(cols, n.date, sign, rows);
    };
    auto datedChanges = [&](const QString &rows, const QString &sign) {
        return QStringLiteral("SELECT %1, %2, %3 AS d FROM %4 WHERE %1 IS NOT NULL")
            .arg(n.date, cols, sign, rows);
    };
    auto apply = [&](const QString &rowsSql) {
        return QStringLiteral(
                   "INSERT INTO %1 (%2, %3, n) SELECT %2, g, sum(d) FROM (%4) x GROUP BY %2, g HAVING "
                   "sum(d) <> 0;\n")
            .arg(n.table, cols, n.flag, rowsSql);
    };
    auto applyDated = [&](const QString &rowsSql) {
        return QStringLiteral("INSERT INTO %1 (%2, %3, n) SELECT %2, %3, sum(d) FROM (%4) x GROUP BY %2, %3 "
                              "HAVING sum(d) <> 0;\n")
            .arg(n.dated, n.date, cols, rowsSql);
    };
    const QString body =
        QStringLiteral("IF TG_RELID IS DISTINCT FROM '%1'::regclass OR TG_WHEN <> 'AFTER' OR TG_LEVEL <> "
                       "'STATEMENT' THEN\nRAISE EXCEPTION 'Счетчики ведутся только для таблицы точек' USING "
                       "ERRCODE = '42501';\nEND IF;\n")
            .arg(points) +
        QStringLiteral("IF TG_OP = 'INSERT' THEN\n") +
        apply(changes(QStringLiteral("new_rows"), QStringLiteral("1"))) +
        applyDated(datedChanges(QStringLiteral("new_rows"), QStringLiteral("1"))) +
        QStringLiteral("ELSIF TG_OP = 'DELETE' THEN\n") +
        apply(changes(QStringLiteral("old_rows"), QStringLiteral("-1"))) +
        applyDated(datedChanges(QStringLiteral("old_rows"), QStringLiteral("-1"))) +
        QStringLiteral("ELSIF TG_OP = 'UPDATE' THEN\n") +
        apply(changes(QStringLiteral("old_rows"), QStringLiteral("-1")) + QStringLiteral(" UNION ALL ") +
              changes(QStringLiteral("new_rows"), QStringLiteral("1"))) +
        applyDated(datedChanges(QStringLiteral("old_rows"), QStringLiteral("-1")) +
                   QStringLiteral(" UNION ALL ") +
                   datedChanges(QStringLiteral("new_rows"), QStringLiteral("1"))) +
        // A merge under way has rows the deletes cannot see yet: wait for it to end.
        QStringLiteral("ELSE\nLOCK TABLE %1 IN %3 MODE;\nDELETE FROM %1;\nDELETE FROM %2;\nEND "
                       "IF;\nRETURN NULL;\n")
            .arg(n.table, n.dated, MergeLockMode);
    QStringList out{
        QStringLiteral("CREATE TABLE %1 (%2, %3 boolean NOT NULL, n bigint NOT NULL)")
            .arg(n.table, colDefs.join(QStringLiteral(", ")), n.flag),
        QStringLiteral("CREATE TABLE %1 (%2 %3, %4, n bigint NOT NULL)")
            .arg(n.dated, n.date, dateType, colDefs.join(QStringLiteral(", "))),
        QStringLiteral("CREATE INDEX %1 ON %2 (%3)")
            .arg(k.datedTable + QStringLiteral("_key"), n.dated, n.date),
        fill[0],
        fill[1],
        QStringLiteral(
            "CREATE OR REPLACE FUNCTION %1() RETURNS trigger LANGUAGE plpgsql SET search_path = %2 AS "
            "$f$\nBEGIN\n%3END $f$")
            .arg(fn, path, body),
    };
    out += statementTriggers(tr, n.base, fn);
    out += QStringList{
        // Rows of changes come and go in one statement each: counts read meanwhile stay exact.
        sqlText(QStringLiteral("CREATE OR REPLACE FUNCTION %1() RETURNS void LANGUAGE plpgsql SECURITY "
                               "DEFINER SET search_path "
                               "= "
                               "%2 AS $f$\nBEGIN\nBEGIN\nLOCK TABLE %5 IN %3 MODE NOWAIT;\nEXCEPTION WHEN "
                               "lock_not_available "
                               "THEN RETURN;\nEND;\n"
                               "WITH d AS (DELETE FROM %5 RETURNING *) INSERT INTO %5 (%6, %7, n) SELECT %6, "
                               "%7, sum(n) FROM d "
                               "GROUP BY %6, %7 HAVING sum(n) <> 0;\n"
                               "WITH d AS (DELETE FROM %8 RETURNING *) INSERT INTO %8 (%9, %6, n) SELECT %9, "
                               "%6, sum(n) FROM d "
                               "GROUP BY %9, %6 HAVING sum(n) <> 0;\nEND $f$"),
                merge, path, MergeLockMode, n.table, cols, n.flag, n.dated, n.date),
        QStringLiteral("REVOKE ALL ON FUNCTION %1(), %2() FROM PUBLIC").arg(fn, merge),
        QStringLiteral("COMMENT ON FUNCTION %1() IS '%2'").arg(fn, Made),
    };
    return out;
}

QStringList dropObjects(Database &db, const KeptCounts &k) {
    QStringList out;
    for (const QString &t : triggerNames(k, db.engine()))
        out << (db.engine() == Engine::SQLite
                    ? QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(db.quote(t))
                    : QStringLiteral("DROP TRIGGER IF EXISTS %1 ON %2").arg(db.quote(t), db.quote(k.base)));
    out << QStringLiteral("DROP TABLE IF EXISTS %1").arg(db.quote(k.table))
        << QStringLiteral("DROP TABLE IF EXISTS %1").arg(db.quote(k.datedTable));
    if (db.engine() == Engine::PostgreSQL)
        out << QStringLiteral("DROP FUNCTION IF EXISTS %1()").arg(db.quote(k.table + QStringLiteral("_keep")))
            << QStringLiteral("DROP FUNCTION IF EXISTS %1()")
                   .arg(db.quote(k.table + QStringLiteral("_merge")));
    return out;
}

bool readable(Database &db, const KeptCounts &k) {
    if (db.engine() == Engine::SQLite) return true;
    return db
        .scalar(
            QStringLiteral("SELECT has_table_privilege(?, 'SELECT') AND has_table_privilege(?, 'SELECT') AND "
                           "has_function_privilege(?, 'EXECUTE')"),
            {k.table, k.datedTable, k.table + QStringLiteral("_merge()")})
        .toBool();
}

class KeptCountIndex : public CountIndex {
  public:
    explicit KeptCountIndex(Database &db) : db_(db) {}

    bool read() override {
        counts_.clear();
        bool inOrder = true;
        const QStringList present = db_.tables();
        for (const CountedTable &d : countedTables) {
            KeptCounts k = describe(d);
            if (!present.contains(k.base)) continue;
            try {
                if (!complete(db_, k)) {
                    inOrder = false;
                    continue;
                }
                k.datedType = db_.declaredType(k.base, k.dated);
                if (readable(db_, k)) counts_.insert(k.base, k);
            } catch (const DbError &) {
                // Made by an owner whose rights this connection lacks: counted by query.
            }
        }
        return inOrder;
    }

    const KeptCounts *find(const QString &table) const override {
        auto it = counts_.constFind(table);
        return it == counts_.cend() ? nullptr : &*it;
    }

    void merge(const QString &table) override {
        const KeptCounts *k = find(table);
        if (!k || db_.engine() != Engine::PostgreSQL) return;
        db_.scalar(QStringLiteral("SELECT %1()").arg(db_.quote(k->table + QStringLiteral("_merge"))));
    }

  private:
    Database &db_;
    QHash<QString, KeptCounts> counts_;
};

} // namespace

std::unique_ptr<CountIndex> makeCountIndex(Database &db) {
    return std::make_unique<KeptCountIndex>(db);
}

void prepareKeptCounts(Database &db) {
    const QStringList present = db.tables();
    for (const CountedTable &d : countedTables) {
        KeptCounts k = describe(d);
        if (!present.contains(k.base) || complete(db, k)) continue;
        Transaction tx(db);
        // Writers wait while the counts are made from the rows, so that none is missed or counted
        // twice; another copy may have made them meanwhile.
        if (db.engine() == Engine::PostgreSQL)
            db.execDirect(QStringLiteral("LOCK TABLE %1 IN SHARE ROW EXCLUSIVE MODE").arg(db.quote(k.base)));
        if (!complete(db, k)) {
            for (const QString &s : dropObjects(db, k))
                db.execDirect(s);
            const Names n = names(db, k);
            const QString dateType = db.declaredType(k.base, k.dated);
            for (const QString &s : db.engine() == Engine::SQLite ? sqliteObjects(n, k, dateType)
                                                                  : pgObjects(db, n, k, dateType))
                db.execDirect(s);
            if (db.engine() == Engine::PostgreSQL && serverAccounts(db)) {
                const QString user = db.quote(rolePrefix(db) + QStringLiteral("_user"));
                db.execDirect(QStringLiteral("GRANT SELECT ON %1, %2 TO %3").arg(n.table, n.dated, user));
                db.execDirect(QStringLiteral("GRANT EXECUTE ON FUNCTION %1() TO %2")
                                  .arg(db.quote(k.table + QStringLiteral("_merge")), user));
            }
        }
        tx.commit();
    }
    db.forgetCatalog();
    // The blocks are made on the counts as this connection now reads them.
    db.countIndex().read();
}

} // namespace nortap::data
