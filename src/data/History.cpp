/*
 * Keeps a change log of the register's tables on SQLite and PostgreSQL: database triggers write
 * one nt_history row for each changed column, and the C++ code installs, indexes, purges, reads
 * and exports those rows. Readers fetch through readRows and then maskRows, so coordinates beyond
 * the user's clearance come back empty and flagged. Restoring goes through the ordinary update and
 * insert, so a restoration is itself logged while the triggers stand. installHistory has to run
 * before the indexes mean anything, since most functions do nothing or return an empty result
 * until historyKept finds the table. On PostgreSQL, setHistoryActor gives the session the user and
 * station that the trigger function reads.
 */
#include "History.h"

#include "Schema.h"
#include "Secrecy.h"
#include "ServerRoles.h"

#include <QHash>
#include <QSqlQuery>
#include <QTimeZone>
#include <algorithm>

namespace nortap::data {

namespace {

const QString Actor = QStringLiteral("nt_actor");
// What is state of the screens or of the layer, not of the register: a mark in the list changes on
// every click, and the layer's order columns follow the names.
const QString Selected = QStringLiteral("Выбрано");
// Logged as changed, never with its values: they are password hashes.
const QString Secret = QStringLiteral("Пароль");
// The log rows of this column are evidence as well as history: the masking rule reads past classes
// from them, in the server's view and in coversEverClass alike.
const QString ClassColumn = QStringLiteral("Секрет");
// Hidden only together with a table of MaskedTables; a column of the same name in another table is
// shown to everyone.
const QStringList CoordinateColumns = {QStringLiteral("X"), QStringLiteral("Y"), QStringLiteral("Z"),
                                       QStringLiteral("H")};
// Each table here must have the columns Код and Секрет, because historyViewSql and coversEverClass
// look up the record's present class by them.
const QStringList MaskedTables = {QStringLiteral("Точки геодезические"), QStringLiteral("Номенклатура")};

// Of the users, the copy's own state: whether he is at work, and the point he last stood on (stored
// at every step of the navigator).
QStringList sessionColumns(const QString &table) {
    // SQLite applies this list through logged() while the triggers are built; PostgreSQL receives
    // it as trigger arguments. Either way a change to it takes effect only after installHistory
    // has run again.
    if (table == QStringLiteral("Пользователи")) return {QStringLiteral("Работает"), QStringLiteral("Точка")};
    return {};
}

// Decides which columns the SQLite triggers cover and which may be restored. PostgresFunction
// repeats the rule in SQL, so a column excluded here by name has to be excluded there too.
bool logged(const QString &table, const QString &column) {
    return !isLayerColumn(column) && column != Selected && !sessionColumns(table).contains(column);
}

// Makes an SQL string constant by doubling inner quotes: O'Neil becomes 'O''Neil'. Needed for
// trigger bodies and view text, which cannot take bound parameters.
QString literal(QString s) {
    s.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + s + QLatin1Char('\'');
}

// Gives nt_history_ins_ or nt_history_del_ plus the table's name; the update triggers add the
// column after it. sqliteTriggersOf finds triggers by the nt_history_ prefix, so changing it would
// leave the old ones in place, logging each change twice.
QString triggerName(const QString &table, const char *op) {
    return QStringLiteral("nt_history_%1_%2").arg(QLatin1String(op), table);
}

// The present columns of a register table, key first.
QStringList columnsOf(Database &db, const schema::TableDef &t) {
    // Asks the database, not the schema definition, so columns added to or absent from this
    // particular file are treated as they really are. On SQLite a missing table gives an empty
    // list.
    QStringList cols;
    if (db.engine() == Engine::SQLite) {
        QSqlQuery q = db.exec(QStringLiteral("SELECT name FROM pragma_table_info(?)"), {t.name});
        while (q.next())
            cols << q.value(0).toString();
    } else {
        for (const ColumnInfo &c : db.table(t.name).columns)
            cols << c.name;
    }
    return cols;
}

// The log's triggers a table has, whatever columns they were made for.
QStringList sqliteTriggersOf(Database &db, const QString &table) {
    QStringList names;
    // The underscores are escaped because LIKE reads a bare one as any single character.
    QSqlQuery q =
        db.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'trigger' AND tbl_name = ? "
                               "AND name LIKE 'nt\\_history\\_%' ESCAPE '\\'"),
                {table});
    while (q.next())
        names << q.value(0).toString();
    return names;
}

// Only returns statements, drops first and creates after, for the caller to run in that order. The
// old triggers are found by prefix, so one made for a column that has since gone is removed too.
QStringList sqliteTriggers(Database &db, const schema::TableDef &t) {
    const QStringList cols = columnsOf(db, t);
    if (cols.isEmpty()) return {};
    const QString table = db.quote(t.name), key = db.quote(t.columns.first().name);
    // The places are the table's name, NEW or OLD, the key column and a subquery yielding c, o, v
    // and ch. The strftime codes survive arg() because a letter follows their percent signs. The
    // time is UTC text with milliseconds, year first, so comparing it as text orders it by time,
    // which purgeHistory and periodWhere rely on.
    const QString insert =
        QStringLiteral("INSERT INTO nt_history (tbl, key, col, old, new, at, user_code, station) "
                       "SELECT %1, %2.%3, c, o, v, strftime('%Y-%m-%d %H:%M:%f', 'now'), "
                       "(SELECT user_code FROM nt_actor), (SELECT station FROM nt_actor) FROM "
                       "(%4) WHERE ch");
    QStringList out;
    for (const QString &old : sqliteTriggersOf(db, t.name))
        out << QStringLiteral("DROP TRIGGER ") + db.quote(old);
    // A new or a deleted row: a log row for each value it has.
    for (const bool ins : {true, false}) {
        // One SELECT for each logged column, joined by UNION ALL into a single insert. The parts
        // follow the columns' order, key first, and lastHeld depends on a deletion's key row
        // having the lowest id of its rows.
        QStringList parts;
        for (const QString &c : cols) {
            if (!logged(t.name, c)) continue;
            const QString v = (ins ? QStringLiteral("NEW.") : QStringLiteral("OLD.")) + db.quote(c);
            // What is shown and what is tested differ for the password: both values are logged as
            // NULL, but ch still looks at the real value, so the log tells that a password was
            // there without telling which. For any other column, inserting 'A' logs old NULL and
            // new 'A', and deleting it the reverse.
            const QString shown = c == Secret ? QStringLiteral("NULL") : v;
            parts << QStringLiteral("SELECT %1 AS c, %2 AS o, %3 AS v, %4 IS NOT NULL AS ch")
                         .arg(literal(c), ins ? QStringLiteral("NULL") : shown,
                              ins ? shown : QStringLiteral("NULL"), v);
        }
        out << QStringLiteral("CREATE TRIGGER %1 AFTER %2 ON %3 BEGIN %4; END")
                   .arg(db.quote(triggerName(t.name, ins ? "ins" : "del")),
                        ins ? QStringLiteral("INSERT") : QStringLiteral("DELETE"), table,
                        insert.arg(literal(t.name), ins ? QStringLiteral("NEW") : QStringLiteral("OLD"), key,
                                   parts.join(QStringLiteral(" UNION ALL "))));
    }
    // A change: a trigger of each column, which SQLite runs only where a statement sets that column, so
    // that a save pays for the fields it writes, not for every column of the table. Made last column
    // first: SQLite runs the latest made first, and a change is then logged in the columns' order.
    for (auto it = cols.crbegin(); it != cols.crend(); ++it) {
        const QString &c = *it;
        if (!logged(t.name, c)) continue;
        const QString n = db.quote(c);
        // ch is a constant 1 below because the trigger's own WHEN has already established that the
        // value changed.
        const bool hide = c == Secret;
        const QString row = QStringLiteral("SELECT %1 AS c, %2 AS o, %3 AS v, 1 AS ch")
                                .arg(literal(c), hide ? QStringLiteral("NULL") : QStringLiteral("OLD.") + n,
                                     hide ? QStringLiteral("NULL") : QStringLiteral("NEW.") + n);
        // IS NOT compares NULL as a value: NULL to 5 is logged and NULL to NULL is not, whereas <>
        // would yield NULL for the first and lose the change.
        out << QStringLiteral(
                   "CREATE TRIGGER %1 AFTER UPDATE OF %2 ON %3 WHEN OLD.%2 IS NOT NEW.%2 BEGIN %4; END")
                   .arg(db.quote(triggerName(t.name, "upd") + QLatin1Char('_') + c), n, table,
                        insert.arg(literal(t.name), QStringLiteral("NEW"), key, row));
    }
    return out;
}

// One function serves every table: its first trigger argument names the key column, the rest are
// columns to leave out. Rows are compared as jsonb, so it needs no column list. SECURITY DEFINER
// lets accounts without rights on nt_history still be logged, and session_user is asked because
// current_user would be the function's owner there. The 18-digit limits keep the casts within
// bigint. The key's row is inserted first because deletionOf returns its id and lastHeld counts
// the deletion's rows from it. The NULL returned is ignored, as the trigger fires AFTER.
const char *const PostgresFunction = R"(
CREATE OR REPLACE FUNCTION public.nortap_history_log() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp AS $f$
DECLARE o jsonb; n jsonb; r jsonb; k text; u text; who bigint; place text;
BEGIN
  IF TG_OP <> 'INSERT' THEN o := to_jsonb(OLD); END IF;
  IF TG_OP <> 'DELETE' THEN n := to_jsonb(NEW); END IF;
  r := coalesce(n, o);
  k := r ->> TG_ARGV[0];
  -- A register's own account names its user; any other session may name one for itself.
  IF session_user::text ~ ('^nortap' || (SELECT oid FROM pg_database WHERE datname = current_database())
                           || '_u[0-9]{1,18}$') THEN
    who := substring(session_user::text FROM '_u([0-9]+)$')::bigint;
  ELSE
    u := current_setting('nortap.user_code', true);
    IF u ~ '^[0-9]{1,18}$' THEN who := u::bigint; END IF;
  END IF;
  place := concat_ws(' ', coalesce(nullif(current_setting('nortap.station', true), ''),
                                   nullif(current_setting('application_name', true), '')),
                     host(inet_client_addr()));
  INSERT INTO public.nt_history (tbl, key, col, old, new, user_code, station)
  SELECT TG_TABLE_NAME, CASE WHEN k ~ '^-?[0-9]{1,18}$' THEN k::bigint END, c,
         CASE WHEN c = 'Пароль' THEN NULL ELSE o ->> c END,
         CASE WHEN c = 'Пароль' THEN NULL ELSE n ->> c END, who, nullif(place, '')
  FROM jsonb_object_keys(r) AS c
  WHERE c NOT LIKE 'nt\_%' AND c <> 'Выбрано' AND c <> ALL (TG_ARGV[1:])
    AND CASE TG_OP WHEN 'UPDATE' THEN (o -> c) IS DISTINCT FROM (n -> c)
                   ELSE (r -> c) <> 'null'::jsonb END
  -- The key's row first: a deletion is told by the rows from it on.
  ORDER BY c <> TG_ARGV[0], c;
  RETURN NULL;
END $f$)";

// Every table of the register, those upkeep adds later too.
QList<schema::TableDef> loggedTables() {
    // A table listed here may not exist in a given database yet, so users of the list check
    // hasTable first.
    return schema::tables() + schema::laterTables();
}

} // namespace

// The guard of the readers and of upkeep. It asks about the table only, so a log whose triggers
// were dropped can still be read. The count of 0 or 1 and PostgreSQL's boolean both convert
// through toBool.
bool historyKept(Database &db) {
    // Not among the register's tables (the layer's own are not): asked of the catalog itself.
    return db
        .scalar(db.engine() == Engine::SQLite
                    ? QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?")
                    : QStringLiteral("SELECT to_regclass('public.' || quote_ident(?)) IS NOT NULL"),
                {HistoryTable})
        .toBool();
}

// Can be run again at any time: tables and indexes are made only if absent, existing log rows
// stay, and the triggers are dropped and made anew. On SQLite it must be run again after a table
// gains a column, since the triggers there name their columns.
void installHistory(Database &db) {
    Transaction tx(db);
    QStringList sql;
    if (db.engine() == Engine::SQLite) {
        // old and new have no declared type, so SQLite stores each value as it came, a number as a
        // number and text as text. Searches on them must therefore bind the right type, as
        // restoreDeletedPoint does.
        sql << QStringLiteral(
                   "CREATE TABLE IF NOT EXISTS nt_history (id INTEGER PRIMARY KEY, tbl TEXT NOT NULL, "
                   "key INTEGER, col TEXT NOT NULL, old, new, at TEXT NOT NULL, user_code INTEGER, "
                   "station TEXT)")
            << QStringLiteral("CREATE INDEX IF NOT EXISTS nt_history_record ON nt_history (tbl, key, id)")
            << QStringLiteral("CREATE TABLE IF NOT EXISTS nt_actor (user_code INTEGER, station TEXT)");
        for (const schema::TableDef &t : loggedTables())
            if (db.hasTable(t.name)) sql << sqliteTriggers(db, t);
    } else {
        // The trigger function leaves out id, at and account, which are filled here by default.
        // clock_timestamp() is the moment of the row itself, not the start of its transaction, and
        // session_user stays the login account even inside the SECURITY DEFINER function.
        sql << QStringLiteral(
                   "CREATE TABLE IF NOT EXISTS public.nt_history (id bigint GENERATED ALWAYS AS "
                   "IDENTITY PRIMARY KEY, tbl text NOT NULL, key bigint, col text NOT NULL, old text, "
                   "new text, at timestamptz NOT NULL DEFAULT clock_timestamp(), user_code bigint, "
                   "station text, account text NOT NULL DEFAULT session_user)")
            << QStringLiteral(
                   "CREATE INDEX IF NOT EXISTS nt_history_record ON public.nt_history (tbl, key, id)")
            << QStringLiteral("REVOKE ALL ON public.nt_history FROM PUBLIC")
            << QString::fromUtf8(PostgresFunction)
            << QStringLiteral("REVOKE ALL ON FUNCTION public.nortap_history_log() FROM PUBLIC");
        for (const schema::TableDef &t : loggedTables()) {
            if (!db.hasTable(t.name)) continue;
            // A single trigger per table for all three operations. It names no columns, so a
            // column added later is logged without a new installation.
            const QString name = db.quote(QStringLiteral("nt_history_") + t.name);
            sql << QStringLiteral("DROP TRIGGER IF EXISTS %1 ON public.%2").arg(name, db.quote(t.name))
                << QStringLiteral(
                       "CREATE TRIGGER %1 AFTER INSERT OR UPDATE OR DELETE ON public.%2 FOR EACH ROW "
                       "EXECUTE FUNCTION public.nortap_history_log(%3)")
                       .arg(name, db.quote(t.name),
                            (QStringList{literal(t.columns.first().name)} <<
                             [&] {
                                 // For Пользователи the arguments become the key's name,
                                 // 'Работает' and 'Точка'. For other tables only the key's name is
                                 // passed; the function's test against the remaining arguments
                                 // then runs over an empty array and excludes nothing.
                                 QStringList l;
                                 for (const QString &c : sessionColumns(t.name))
                                     l << literal(c);
                                 return l;
                             }())
                                .join(QStringLiteral(", ")));
        }
    }
    for (const QString &s : sql)
        db.execDirect(s);
    db.forgetCatalog();
    // The view comes after the log table because it selects from it, and only with server
    // accounts, as its text calls the clearance functions of the nortap schema.
    if (serverAccounts(db))
        for (const QString &s : historyViewSql(db))
            db.execDirect(s);
    tx.commit();
}

// Serves the purge and the period filters, both of which compare the time column; without a log
// there is nothing to index and the call does nothing.
void indexHistoryTime(Database &db) {
    if (!historyKept(db)) return;
    db.execDirect(db.engine() == Engine::SQLite
                      ? QStringLiteral("CREATE INDEX IF NOT EXISTS nt_history_at ON nt_history (at)")
                      : QStringLiteral("CREATE INDEX IF NOT EXISTS nt_history_at ON public.nt_history (at)"));
}

// A plain table of names and text values. On PostgreSQL the rights of PUBLIC are taken away, so
// other accounts need an explicit grant to read it.
void makeHistorySettings(Database &db) {
    const bool pg = db.engine() == Engine::PostgreSQL;
    db.execDirect(
        pg ? QStringLiteral("CREATE TABLE IF NOT EXISTS public.nt_settings (name text PRIMARY KEY, "
                            "value text)")
           : QStringLiteral("CREATE TABLE IF NOT EXISTS nt_settings (name TEXT PRIMARY KEY, value TEXT)"));
    if (pg) db.execDirect(QStringLiteral("REVOKE ALL ON public.nt_settings FROM PUBLIC"));
    db.forgetCatalog();
}

namespace {
const QString YearsSetting = QStringLiteral("history_years");

// Asked before the table is read, because a SELECT from a missing table would raise an error,
// while a missing table here simply means that nothing was set.
bool settingsThere(Database &db) {
    return db
        .scalar(db.engine() == Engine::SQLite
                    ? QStringLiteral(
                          "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'nt_settings'")
                    : QStringLiteral("SELECT to_regclass('public.nt_settings') IS NOT NULL"))
        .toBool();
}
} // namespace

// Returns 0 for "keep for ever". That covers a missing table, a missing row (an empty string,
// which toInt refuses), text such as "abc", a negative number and one above MaxHistoryYears.
int historyYears(Database &db) {
    if (!settingsThere(db)) return 0;
    const QString table =
        db.engine() == Engine::SQLite ? QStringLiteral("nt_settings") : QStringLiteral("public.nt_settings");
    bool ok = false;
    const int years =
        db.scalar(QStringLiteral("SELECT value FROM %1 WHERE name = ?").arg(table), {YearsSetting})
            .toString()
            .toInt(&ok);
    // Anything else stored there keeps the log for ever, the safe reading.
    return ok && years > 0 && years <= MaxHistoryYears ? years : 0;
}

// Takes 0 for "keep for ever" and refuses anything outside 0 to MaxHistoryYears before a write is
// made.
void setHistoryYears(Database &db, int years) {
    if (years < 0 || years > MaxHistoryYears)
        throw DbError(
            err::TypeMismatch,
            QStringLiteral("Срок хранения журнала: от 1 до %1 лет или всегда").arg(MaxHistoryYears));
    Transaction tx(db);
    if (!settingsThere(db)) makeHistorySettings(db);
    const QString table =
        db.engine() == Engine::SQLite ? QStringLiteral("nt_settings") : QStringLiteral("public.nt_settings");
    // Deleting and then inserting replaces the value with the same SQL on both engines. For 0 only
    // the deletion happens, and historyYears reads the absent row as no limit.
    db.exec(QStringLiteral("DELETE FROM %1 WHERE name = ?").arg(table), {YearsSetting});
    if (years > 0)
        db.exec(QStringLiteral("INSERT INTO %1 (name, value) VALUES (?, ?)").arg(table),
                {YearsSetting, QString::number(years)});
    tx.commit();
}

// Returns how many log rows were deleted, 0 also when there is no log or no limit. The cutoff
// moves with the current time, so it has to be called again from time to time to keep the log
// within its term.
qint64 purgeHistory(Database &db) {
    if (!historyKept(db)) return 0;
    const int years = historyYears(db);
    if (years == 0) return 0;
    Transaction tx(db);
    // With 5 years SQLite gets the modifier "-5 years" and compares text of the same format the
    // triggers write; PostgreSQL gets the number 5 and compares timestamps.
    const qint64 n =
        db.exec(
              db.engine() == Engine::SQLite
                  ? QStringLiteral(
                        "DELETE FROM nt_history WHERE at < strftime('%Y-%m-%d %H:%M:%f', 'now', ?)")
                  : QStringLiteral("DELETE FROM public.nt_history WHERE at < now() - make_interval(years => "
                                   "CAST(? AS integer))"),
              {db.engine() == Engine::SQLite ? QVariant(QStringLiteral("-%1 years").arg(years))
                                             : QVariant(years)})
            .numRowsAffected();
    tx.commit();
    return n;
}

// A partial index holding only the log rows of class changes. The server's view looks these up by
// table and key to decide on a record's coordinates, so the lookup stays small however long the
// log grows.
void indexHistoryClasses(Database &db) {
    if (!historyKept(db)) return;
    db.execDirect(
        QStringLiteral("CREATE INDEX IF NOT EXISTS nt_history_class ON %1 (tbl, key) WHERE col = %2")
            .arg(db.engine() == Engine::SQLite ? QStringLiteral("nt_history")
                                               : QStringLiteral("public.nt_history"),
                 literal(ClassColumn)));
}

// Stops the logging but leaves nt_history and its rows, so the past can still be read.
// installHistory puts the triggers back; what changes in between is not logged.
void dropHistoryTriggers(Database &db) {
    Transaction tx(db);
    for (const schema::TableDef &t : loggedTables()) {
        if (!db.hasTable(t.name)) continue;
        if (db.engine() == Engine::SQLite) {
            for (const QString &name : sqliteTriggersOf(db, t.name))
                db.execDirect(QStringLiteral("DROP TRIGGER ") + db.quote(name));
        } else {
            db.execDirect(QStringLiteral("DROP TRIGGER IF EXISTS %1 ON public.%2")
                              .arg(db.quote(QStringLiteral("nt_history_") + t.name), db.quote(t.name)));
        }
    }
    tx.commit();
}

// Returns the statements that build the view anew, to be run in order by an account allowed to
// create it. Dropping the view loses its grants, which is why the rights are set again at the end.
QStringList historyViewSql(Database &owner) {
    const QString cls = owner.quote(ClassColumn);
    QStringList current;
    // One CASE branch for each masked table, comparing the clearance with the record's present
    // class. For a deleted record the subquery finds no row and gives NULL, which the coalesce
    // below turns into true, leaving the decision to the logged classes.
    for (const QString &t : MaskedTables)
        current << QStringLiteral(
                       "WHEN %1 THEN (SELECT nortap.covers(m.c, b.%2) FROM public.%3 b WHERE b.%4 = h.key)")
                       .arg(literal(t), cls, owner.quote(t), owner.quote(QStringLiteral("Код")));
    QStringList tables, columns;
    for (const QString &t : MaskedTables)
        tables << literal(t);
    for (const QString &c : CoordinateColumns)
        columns << literal(c);
    // Hidden unless the clearance covers the record's class now and every class it ever had: a
    // point once secret keeps its coordinates of then from those cleared for what it is now.
    const QString hide =
        QStringLiteral(
            "(h.tbl IN (%1) AND h.col IN (%2) AND NOT (coalesce(CASE h.tbl %3 END, true) AND NOT EXISTS "
            "(SELECT FROM public.nt_history s WHERE s.tbl = h.tbl AND s.key = h.key AND s.col = %4 AND "
            "NOT (nortap.covers(m.c, s.old) AND nortap.covers(m.c, s.new)))))")
            .arg(tables.join(QStringLiteral(", ")), columns.join(QStringLiteral(", ")),
                 current.join(QLatin1Char(' ')), literal(ClassColumn));
    const QString user = rolePrefix(owner) + QStringLiteral("_user");
    // OFFSET 0 keeps the planner from folding the two subqueries in: the clearance is then read once,
    // not in every row's test, and the test made once a row, not once for each column it hides.
    return {
        QStringLiteral("DROP VIEW IF EXISTS nortap.history"),
        QStringLiteral(
            "CREATE VIEW nortap.history AS SELECT h.id, h.tbl, h.key, h.col, CASE WHEN x.hide THEN NULL "
            "ELSE h.old END AS old, CASE WHEN x.hide THEN NULL ELSE h.new END AS new, x.hide AS hidden, "
            "h.at, h.user_code, h.station, h.account FROM public.nt_history h CROSS JOIN (SELECT "
            "nortap.my_clearance() AS c OFFSET 0) m CROSS JOIN LATERAL (SELECT %1 AS hide OFFSET 0) x")
            .arg(hide),
        QStringLiteral("REVOKE ALL ON nortap.history FROM PUBLIC"),
        QStringLiteral("GRANT SELECT ON nortap.history TO %1").arg(user),
    };
}

// To be called for a connection before its changes, or the log cannot tell who made them. The
// PostgreSQL function ignores the code given here when the login is one of the register's own user
// accounts.
void setHistoryActor(Database &db, qint64 userCode, const QString &workstation) {
    db.setActor(userCode, workstation);
    if (db.engine() == Engine::PostgreSQL) {
        // The last argument false makes the setting last for the session, not just the
        // transaction. A code of 0 or less is sent without digits, so the function's digit test
        // fails and the row's user stays empty.
        db.scalar(QStringLiteral("SELECT set_config('nortap.user_code', ?, false)"),
                  {userCode > 0 ? QString::number(userCode) : QString()});
        db.scalar(QStringLiteral("SELECT set_config('nortap.station', ?, false)"), {workstation});
    }
}

namespace {

// With server accounts reading goes through the view, which applies the clearance by itself;
// otherwise the table is read directly and maskRows must follow.
QString historySource(bool server) {
    return server ? QStringLiteral("nortap.history") : HistoryTable;
}

// The log's rows that `where` (on alias h) picks, in `order`, with their users' names.
QList<HistoryRow> readRows(Database &db, bool server, const QString &where, const QVariantList &params,
                           const QString &order, int limit) {
    QList<HistoryRow> out;
    const QString users = db.quote(QStringLiteral("Пользователи")), code = db.quote(QStringLiteral("Код")),
                  name = db.quote(QStringLiteral("Имя"));
    // A NULL stands in for a column the source does not have, so the positions read below are the
    // same for every engine. Read as a boolean, it gives hidden = false.
    const QString hidden = server ? QStringLiteral("h.hidden") : QStringLiteral("NULL");
    const QString account =
        db.engine() == Engine::PostgreSQL ? QStringLiteral("h.account") : QStringLiteral("NULL");
    // The LEFT JOIN keeps changes that name no user or a user since deleted. where and order go
    // into the text as they are, so they must come from the code, with values passed through
    // params; a limit of 0 or less means all rows.
    QSqlQuery q = db.exec(QStringLiteral("SELECT h.id, h.tbl, h.key, h.col, h.old, h.new, h.at, h.user_code, "
                                         "u.%1, h.station, %2, %3 FROM %4 h LEFT JOIN %5 u ON u.%6 = "
                                         "h.user_code WHERE %7 ORDER BY %8%9")
                              .arg(name, account, hidden, historySource(server), users, code, where, order,
                                   limit > 0 ? QStringLiteral(" LIMIT %1").arg(limit) : QString()),
                          params);
    while (q.next()) {
        HistoryRow r;
        r.id = q.value(0).toLongLong();
        r.table = q.value(1).toString();
        r.key = q.value(2).toLongLong();
        r.column = q.value(3).toString();
        r.oldValue = q.value(4);
        r.newValue = q.value(5);
        // SQLite returns text such as 2024-03-05 07:08:09.123, which fromString takes for local
        // time. Setting the zone afterwards keeps the digits and only marks them as UTC;
        // converting would shift them. PostgreSQL's driver may hand over a QDateTime, which needs
        // the real conversion.
        const QVariant at = q.value(6);
        r.at = at.metaType().id() == QMetaType::QDateTime
                   ? at.toDateTime().toUTC()
                   : QDateTime::fromString(at.toString(), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
        if (at.metaType().id() != QMetaType::QDateTime) r.at.setTimeZone(QTimeZone::utc());
        r.userCode = q.value(7);
        r.userName = q.value(8).toString();
        r.station = q.value(9).toString();
        r.account = q.value(10).toString();
        r.hidden = q.value(11).toBool();
        out << r;
    }
    return out;
}

// The server's view's rule, kept by the program where no server keeps it: the clearance covers the
// record's class now and every class the log says it had.
bool coversEverClass(Database &db, const QString &table, qint64 key, const QString &clearance) {
    const QString code = db.quote(QStringLiteral("Код"));
    const QVariant now = db.scalar(
        QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?").arg(db.quote(ClassColumn), db.quote(table), code),
        {key});
    // A deleted record gives no value at all, and then its logged classes alone decide. A standing
    // record is always tested, even when its class is empty.
    if (now.isValid() && !ClearanceCovers(clearance, now)) return false;
    QSqlQuery q =
        db.exec(QStringLiteral("SELECT old, new FROM nt_history WHERE tbl = ? AND key = ? AND col = ?"),
                {table, key, ClassColumn});
    while (q.next())
        if (!ClearanceCovers(clearance, q.value(0)) || !ClearanceCovers(clearance, q.value(1))) return false;
    return true;
}

void maskRows(Database &db, bool server, QList<HistoryRow> &rows, const QString &clearance) {
    if (server) return; // the server's view has left them out
    // Remembers the answer for each record, so fifty log rows of one point cost one check instead
    // of fifty.
    QHash<QPair<QString, qint64>, bool> covered;
    for (HistoryRow &r : rows) {
        if (!MaskedTables.contains(r.table) || !CoordinateColumns.contains(r.column)) continue;
        const auto record = qMakePair(r.table, r.key);
        auto it = covered.find(record);
        if (it == covered.end()) it = covered.insert(record, coversEverClass(db, r.table, r.key, clearance));
        if (*it) continue;
        // The row itself stays in the list, so the user sees that a coordinate changed, when and
        // by whom. The hidden flag is what the restoring functions refuse on.
        r.oldValue = r.newValue = QVariant();
        r.hidden = true;
    }
}

// Selects a constant 1, so a valid result means the row exists whatever its columns hold. Works
// only for tables whose key column is Код.
bool recordThere(Database &db, const QString &table, qint64 key) {
    return db
        .scalar(QStringLiteral("SELECT 1 FROM %1 WHERE %2 = ?")
                    .arg(db.quote(table), db.quote(QStringLiteral("Код"))),
                {key})
        .isValid();
}

DbError refusedRestore(const QString &why) {
    return DbError(err::ReadOnly, why);
}

} // namespace

// Newest first. The limit is applied in the query, before masking, and still holds afterwards
// because masking blanks values but removes no rows.
QList<HistoryRow> recordHistory(Database &db, const QString &table, qint64 key, const QString &clearance,
                                int limit) {
    if (!historyKept(db)) return {};
    const bool server = serverAccounts(db);
    QList<HistoryRow> out = readRows(db, server, QStringLiteral("h.tbl = ? AND h.key = ?"), {table, key},
                                     QStringLiteral("h.id DESC"), limit);
    maskRows(db, server, out, clearance);
    return out;
}

namespace {
// A bound of days as the log's time is compared: UTC text on SQLite, the server's zone on PostgreSQL.
void periodWhere(Database &db, const QDate &from, const QDate &to, const QString &column, QStringList &where,
                 QVariantList &params) {
    const bool pg = db.engine() == Engine::PostgreSQL;
    if (from.isValid()) {
        where << column + (pg ? QStringLiteral(" >= CAST(? AS date)") : QStringLiteral(" >= ?"));
        params << from.toString(Qt::ISODate);
    }
    // The last day is included by comparing with the day after: for 2024-03-31 the condition is <
    // 2024-04-01, which takes in 23:59:59.999. An invalid date leaves that end open. Conditions
    // and parameters are appended in step, since the placeholders are matched by position.
    if (to.isValid()) {
        where << column + (pg ? QStringLiteral(" < CAST(? AS date)") : QStringLiteral(" < ?"));
        params << to.addDays(1).toString(Qt::ISODate);
    }
}
} // namespace

// The fields that are set narrow the search together. For paging, the caller passes the smallest
// id of the last page as beforeId; ids only go down in this order, so rows logged meanwhile do not
// shift the pages.
QList<HistoryRow> findHistory(Database &db, const HistoryFilter &filter, const QString &clearance,
                              int limit) {
    if (!historyKept(db)) return {};
    const bool server = serverAccounts(db);
    QStringList where;
    QVariantList params;
    // Three cases: an invalid variant means any user, a valid but null one means changes without a
    // known user, and a value means that user's code.
    if (filter.userCode.isValid()) {
        if (filter.userCode.isNull()) {
            where << QStringLiteral("h.user_code IS NULL");
        } else {
            where << QStringLiteral("h.user_code = ?");
            params << filter.userCode.toLongLong();
        }
    }
    if (!filter.table.isEmpty()) {
        where << QStringLiteral("h.tbl = ?");
        params << filter.table;
    }
    periodWhere(db, filter.from, filter.to, QStringLiteral("h.at"), where, params);
    if (filter.beforeId > 0) {
        where << QStringLiteral("h.id < ?");
        params << filter.beforeId;
    }
    // readRows always writes a WHERE, so an empty filter still needs a condition.
    if (where.isEmpty()) where << QStringLiteral("true");
    QList<HistoryRow> out =
        readRows(db, server, where.join(QStringLiteral(" AND ")), params, QStringLiteral("h.id DESC"), limit);
    maskRows(db, server, out, clearance);
    return out;
}

// Lists the tables that can be logged and exist here, whether or not they have log rows, sorted by
// the locale's alphabet for display.
QStringList historyTables(Database &db) {
    QStringList out;
    if (!historyKept(db)) return out;
    for (const schema::TableDef &t : loggedTables())
        if (db.hasTable(t.name)) out << t.name;
    std::sort(out.begin(), out.end(),
              [](const QString &a, const QString &b) { return a.localeAwareCompare(b) < 0; });
    return out;
}

// The order of the tests matters: the record is looked for only once the table is known to the
// schema and present, so a log row naming an unknown table gives false instead of an SQL error.
bool recordGone(Database &db, const QString &table, qint64 key) {
    return schema::table(table) && db.hasTable(table) && !recordThere(db, table, key);
}

// When no such row exists, a default HistoryRow is returned; restoreHistoryValue recognises that
// by an id of 0.
HistoryRow historyRow(Database &db, qint64 id, const QString &clearance) {
    if (!historyKept(db)) return {};
    const bool server = serverAccounts(db);
    QList<HistoryRow> rows =
        readRows(db, server, QStringLiteral("h.id = ?"), {id}, QStringLiteral("h.id"), 1);
    maskRows(db, server, rows, clearance);
    return rows.isEmpty() ? HistoryRow{} : rows.first();
}

// Puts back the old value of one logged change, provided the record still holds the new one. If
// the log says Имя went from A to B, A is written only while the field is B; if it has since
// become C, nothing is overwritten and RecordChanged is thrown. All the refusals are made before
// the transaction starts.
void restoreHistoryValue(Database &db, qint64 historyId, const QString &clearance) {
    const HistoryRow r = historyRow(db, historyId, clearance);
    if (r.id == 0) throw DbError(err::ItemNotFound, QStringLiteral("Такой записи в журнале нет"));
    if (r.hidden) throw refusedRestore(QStringLiteral("Значение скрыто: допуск не позволяет его вернуть"));
    // The users' rows have rules of their own (passwords, access), and a key is never changed.
    const bool known =
        schema::table(r.table) && r.table != QStringLiteral("Пользователи") && db.hasTable(r.table);
    // Stays null for an unknown or barred table and also for a column the table no longer has; the
    // test below refuses all of these together.
    const ColumnInfo *c = known ? db.table(r.table).column(r.column) : nullptr;
    if (!c || c->key || r.column == Secret || !logged(r.table, r.column))
        throw refusedRestore(QStringLiteral("Значение поля '%1' вернуть нельзя").arg(r.column));
    if (!recordThere(db, r.table, r.key))
        throw DbError(err::RecordDeleted, QStringLiteral("Запись удалена другим пользователем"));
    // Where no server keeps the rule, the program does: an uncleared user changes no such record.
    if (!serverAccounts(db) && MaskedTables.contains(r.table) &&
        !ClearanceCovers(clearance, db.scalar(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?")
                                                  .arg(db.quote(ClassColumn), db.quote(r.table),
                                                       db.quote(QStringLiteral("Код"))),
                                              {r.key})))
        throw refusedRestore(QStringLiteral("Нет допуска к записи %1").arg(r.key));
    Transaction tx(db);
    if (db.updateRow(r.table, r.key, {{r.column, db.toEngine(r.oldValue, *c)}},
                     {db.toEngine(r.newValue, *c)}) == 0) {
        // No row updated has two possible causes, so the record is looked up again to tell a
        // changed field from a deleted record.
        if (recordThere(db, r.table, r.key))
            throw DbError(err::RecordChanged, QStringLiteral("Запись изменена другим пользователем после "
                                                             "начала правки"));
        throw DbError(err::RecordDeleted, QStringLiteral("Запись удалена другим пользователем"));
    }
    const QString changedOn = QStringLiteral("Изменен");
    // Marks the record as changed today, as a separate update with no old value to match. Skipped
    // when Изменен is the restored field itself, as today's date would overwrite the value just
    // put back.
    if (r.column != changedOn && db.table(r.table).column(changedOn))
        db.updateRow(r.table, r.key, {{changedOn, QDate::currentDate()}}, {});
    tx.commit();
}

namespace {

// The values a deleted record last held, as its log tells: of the rows of its deletion (from the
// one of its key on), each column's value then; of a column that deletion left out (empty then),
// what its last change before made it.
QHash<QString, QVariant> lastHeld(const QList<HistoryRow> &rowsOldestFirst, qint64 deletion, bool &hidden) {
    // The rows must come oldest first: before keeps the last value written ahead of the deletion,
    // at the first old value from the deletion on. If X was set to 12 in row 8 and the deletion
    // starts at row 20, its X row gives 12; if row 9 emptied X, the deletion has no X row and
    // before supplies the empty value. hidden is only ever set, so the caller starts it at false.
    QHash<QString, QVariant> before, at;
    for (const HistoryRow &r : rowsOldestFirst) {
        if (r.hidden) hidden = true;
        if (r.id < deletion)
            before[r.column] = r.newValue;
        else if (!at.contains(r.column))
            at[r.column] = r.oldValue;
    }
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        if (!at.contains(it.key())) at[it.key()] = it.value();
    return at;
}

// The id of the last logged deletion of a record (the row of its key), 0 when none is logged.
qint64 deletionOf(Database &db, bool server, const QString &table, qint64 key) {
    // max() over no rows is NULL, which becomes 0. Only a deletion empties the key column, so
    // these conditions do not match an ordinary change; and the key is not a masked column, so the
    // view gives it in full.
    return db
        .scalar(QStringLiteral("SELECT max(id) FROM %1 WHERE tbl = ? AND key = ? AND col = ? AND new IS NULL "
                               "AND old IS NOT NULL")
                    .arg(historySource(server)),
                {table, key, QStringLiteral("Код")})
        .toLongLong();
}

// Inserts a record of `table` with the values held, through the ordinary insert; references to
// records gone are left empty and named in `missing`.
qint64 insertAgain(Database &db, const QString &table, const QHash<QString, QVariant> &held,
                   const QHash<QString, QVariant> &given, QStringList &missing, qint64 userCode) {
    const schema::TableDef *def = schema::table(table);
    const TableInfo &info = db.table(table);
    QStringList cols;
    QVariantList vals;
    for (const ColumnInfo &c : info.columns) {
        // The old key is not reused: the record gets a new one, which the function returns.
        // Walking the table's present columns also drops logged values whose column no longer
        // exists.
        if (c.key || c.name == QStringLiteral("Код") || !logged(table, c.name)) continue;
        // given takes precedence over the logged value and is not checked as a reference; that is
        // how an inspection is attached to the point's new key.
        QVariant v = given.contains(c.name) ? given.value(c.name) : held.value(c.name);
        // Left out of the insert rather than written as NULL, so a column's default applies if it
        // has one.
        if (v.isNull()) continue;
        const schema::ColumnDef *d = nullptr;
        for (const schema::ColumnDef &cd : def->columns)
            if (cd.name == c.name) d = &cd;
        if (d && !d->references.isEmpty() && !given.contains(c.name) &&
            !recordThere(db, d->references, v.toLongLong())) {
            missing << QStringLiteral("%1: %2").arg(c.name, v.toString());
            // The lost operator is named in missing in either case; with a known user code that
            // user takes the place, without one the field stays empty like other lost references.
            if (c.name != QStringLiteral("Оператор") || userCode <= 0) continue;
            v = userCode; // the card shows a point with its creator only
        }
        cols << c.name;
        vals << db.toEngine(v, c);
    }
    return db.insertReturningKey(table, cols, vals);
}

} // namespace

// Rebuilds a deleted point from its log under a new key, together with the inspections deleted
// along with it. Checks come first and throw without writing: the log must exist, the point must
// be gone, its deletion logged, its coordinates visible to the user, and no equal point present.
// The result carries the new key, the number of inspections and the references that could not be
// restored.
RestoredPoint restoreDeletedPoint(Database &db, qint64 oldKey, const QString &clearance, qint64 userCode) {
    const QString points = QStringLiteral("Точки геодезические");
    if (!historyKept(db)) throw DbError(err::RecordDeleted, QStringLiteral("Журнал изменений не ведется"));
    if (recordThere(db, points, oldKey))
        throw refusedRestore(QStringLiteral("Точка %1 не удалена").arg(oldKey));
    const bool server = serverAccounts(db);
    const qint64 deletion = deletionOf(db, server, points, oldKey);
    if (deletion == 0)
        throw DbError(err::RecordDeleted,
                      QStringLiteral("Удаление точки %1 в журнале не записано").arg(oldKey));
    // All rows, oldest first: both lastHeld and the search for lastChange depend on this order.
    QList<HistoryRow> rows = readRows(db, server, QStringLiteral("h.tbl = ? AND h.key = ?"), {points, oldKey},
                                      QStringLiteral("h.id"), 0);
    maskRows(db, server, rows, clearance);
    bool hidden = false;
    const QHash<QString, QVariant> held = lastHeld(rows, deletion, hidden);
    // A masked value would read as empty here, and the point would be inserted without its
    // coordinates, so a single hidden row is enough to refuse.
    if (hidden)
        throw refusedRestore(QStringLiteral("Точку вернет только пользователь с допуском к ее координатам"));
    // Brought back once already: a point of that name at those coordinates stands there.
    QStringList same;
    QVariantList params;
    for (const QString &c : {QStringLiteral("Имя"), QStringLiteral("X"), QStringLiteral("Y")}) {
        same << db.dialect().sameAs(db.quote(c), QStringLiteral("?"));
        params << db.toEngine(held.value(c), *db.table(points).column(c));
    }
    const QVariant twin = db.scalar(
        QStringLiteral("SELECT min(%1) FROM %2 WHERE %3")
            .arg(db.quote(QStringLiteral("Код")), db.quote(points), same.join(QStringLiteral(" AND "))),
        params);
    if (!twin.isNull())
        throw refusedRestore(QStringLiteral("Такая точка уже есть: код %1").arg(twin.toLongLong()));
    // The rows ascend, so this ends as the id of the last change before the deletion, or 0. With a
    // last change at 40 and the deletion at 52, inspections deleted at 45 come back, while one
    // deleted at 30 was removed earlier on its own and stays gone.
    qint64 lastChange = 0;
    for (const HistoryRow &r : rows)
        if (r.id < deletion) lastChange = r.id;

    RestoredPoint out;
    // The point and its inspections are committed together, so a failure on an inspection is not
    // followed by a commit of the point alone.
    Transaction tx(db);
    out.key = insertAgain(db, points, held, {{QStringLiteral("Изменен"), QDate::currentDate()}}, out.missing,
                          userCode);
    // Its inspections went with it: those whose deletion came after its last change before its own.
    if (db.hasTable(schema::Inspections)) {
        QList<qint64> gone;
        // Finds inspections whose reference to the point was emptied, which a deletion logs as old
        // = the key and new NULL. On PostgreSQL old is text, so the key is bound as a string;
        // SQLite kept the number, and there text would not equal it.
        QSqlQuery q =
            db.exec(QStringLiteral(
                        "SELECT DISTINCT key FROM %1 WHERE tbl = ? AND col = ? AND old = ? AND new IS NULL "
                        "AND id > ?")
                        .arg(historySource(server)),
                    {schema::Inspections, QStringLiteral("Точка"),
                     db.engine() == Engine::PostgreSQL ? QVariant(QString::number(oldKey)) : QVariant(oldKey),
                     lastChange});
        while (q.next())
            gone << q.value(0).toLongLong();
        // Ends the read before the inserts below write to the same database.
        q.finish();
        std::sort(gone.begin(), gone.end());
        for (qint64 k : gone) {
            // An inspection that merely had its point cleared matches the query too; it still
            // exists, so it must not be inserted a second time.
            if (recordThere(db, schema::Inspections, k)) continue;
            const qint64 d = deletionOf(db, server, schema::Inspections, k);
            if (d == 0) continue;
            QList<HistoryRow> its = readRows(db, server, QStringLiteral("h.tbl = ? AND h.key = ?"),
                                             {schema::Inspections, k}, QStringLiteral("h.id"), 0);
            bool none = false;
            QStringList missing;
            // The point's new key replaces the logged one, which no longer leads anywhere.
            insertAgain(db, schema::Inspections, lastHeld(its, d, none), {{QStringLiteral("Точка"), out.key}},
                        missing, userCode);
            for (const QString &m : std::as_const(missing))
                out.missing << QStringLiteral("Обследование %1, %2").arg(k).arg(m);
            ++out.inspections;
        }
    }
    tx.commit();
    return out;
}

namespace {
// Quotes a field only if it contains a quote, a comma or a line break, and doubles inner quotes:
// a"b becomes "a""b".
QString csvField(const QString &v) {
    if (!v.contains(QLatin1Char('"')) && !v.contains(QLatin1Char(',')) && !v.contains(QLatin1Char('\n')) &&
        !v.contains(QLatin1Char('\r')))
        return v;
    QString q = v;
    q.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}
} // namespace

// Writes the log oldest first and returns the number of rows, the header not counted. An invalid
// date leaves that end of the period open. It reads nt_history itself, so on PostgreSQL the
// account needs rights that installHistory takes away from PUBLIC.
qint64 exportHistoryCsv(Database &db, const QDate &from, const QDate &to, QIODevice &out) {
    QStringList where;
    QVariantList params;
    const bool pg = db.engine() == Engine::PostgreSQL;
    periodWhere(db, from, to, QStringLiteral("at"), where, params);
    // PostgreSQL's time is formatted to the UTC text with milliseconds that SQLite already stores,
    // so files from both engines look alike. SQLite has no account column and fills its place with
    // NULL.
    QSqlQuery q =
        db.exec(QStringLiteral("SELECT %1, tbl, key, col, old, new, user_code, station, %2 FROM nt_history%3 "
                               "ORDER BY id")
                    .arg(pg ? QStringLiteral("to_char(at AT TIME ZONE 'UTC', 'YYYY-MM-DD HH24:MI:SS.MS')")
                            : QStringLiteral("at"),
                         pg ? QStringLiteral("account") : QStringLiteral("NULL"),
                         where.isEmpty() ? QString()
                                         : QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "))),
                params);
    out.write(QStringLiteral(
                  "Время (UTC),Таблица,Код,Поле,Было,Стало,Пользователь,Рабочее место,Учетная запись\r\n")
                  .toUtf8());
    qint64 n = 0;
    while (q.next()) {
        QStringList f;
        // The 9 has to match both the SELECT list and the header. NULL is written as an empty
        // field, so the file does not tell it from an empty string.
        for (int i = 0; i < 9; ++i)
            f << csvField(q.value(i).isNull() ? QString() : q.value(i).toString());
        if (out.write((f.join(QLatin1Char(',')) + QStringLiteral("\r\n")).toUtf8()) < 0)
            throw DbError(err::Other, QStringLiteral("Не удалось записать файл: %1").arg(out.errorString()));
        ++n;
    }
    return n;
}

} // namespace nortap::data
