#include "History.h"

#include "Schema.h"
#include "Secrecy.h"
#include "ServerAccounts.h"

#include <QSqlQuery>
#include <QTimeZone>

namespace nortap::data {

namespace {

const QString Actor = QStringLiteral("nt_actor");
// What is state of the screens or of the layer, not of the register: a mark in the list changes on
// every click, and the layer's order columns follow the names.
const QString Selected = QStringLiteral("Выбрано");
// Logged as changed, never with its values: they are password hashes.
const QString Secret = QStringLiteral("Пароль");
const QString ClassColumn = QStringLiteral("Секрет");
const QStringList CoordinateColumns = {QStringLiteral("X"), QStringLiteral("Y"), QStringLiteral("Z"),
                                       QStringLiteral("H")};
const QStringList MaskedTables = {QStringLiteral("Точки геодезические"), QStringLiteral("Номенклатура")};

// Of the users, the copy's own state: whether he is at work, and the point he last stood on (stored
// at every step of the navigator).
QStringList sessionColumns(const QString &table) {
    if (table == QStringLiteral("Пользователи")) return {QStringLiteral("Работает"), QStringLiteral("Точка")};
    return {};
}

bool logged(const QString &table, const QString &column) {
    return !isLayerColumn(column) && column != Selected && !sessionColumns(table).contains(column);
}

QString literal(QString s) {
    s.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + s + QLatin1Char('\'');
}

QString triggerName(const QString &table, const char *op) {
    return QStringLiteral("nt_history_%1_%2").arg(QLatin1String(op), table);
}

// The present columns of a register table, key first.
QStringList columnsOf(Database &db, const schema::TableDef &t) {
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

QStringList sqliteTriggers(Database &db, const schema::TableDef &t) {
    const QStringList cols = columnsOf(db, t);
    if (cols.isEmpty()) return {};
    const QString table = db.quote(t.name), key = db.quote(t.columns.first().name);
    auto rows = [&](const char *op) {
        const bool ins = qstrcmp(op, "ins") == 0, del = qstrcmp(op, "del") == 0;
        QStringList parts;
        for (const QString &c : cols) {
            if (!logged(t.name, c)) continue;
            const QString n = db.quote(c);
            const QString o = del || !ins ? QStringLiteral("OLD.") + n : QStringLiteral("NULL");
            const QString v = ins || !del ? QStringLiteral("NEW.") + n : QStringLiteral("NULL");
            const QString changed = ins   ? v + QStringLiteral(" IS NOT NULL")
                                    : del ? o + QStringLiteral(" IS NOT NULL")
                                          : o + QStringLiteral(" IS NOT ") + v;
            const bool hide = c == Secret;
            parts << QStringLiteral("SELECT %1 AS c, %2 AS o, %3 AS v, %4 AS ch")
                         .arg(literal(c), hide ? QStringLiteral("NULL") : o,
                              hide ? QStringLiteral("NULL") : v, changed);
        }
        return parts.join(QStringLiteral(" UNION ALL "));
    };
    QStringList out;
    const struct {
        const char *op, *when, *row;
    } kinds[] = {{"ins", "INSERT", "NEW"}, {"upd", "UPDATE", "NEW"}, {"del", "DELETE", "OLD"}};
    for (const auto &k : kinds) {
        const QString name = db.quote(triggerName(t.name, k.op));
        out << QStringLiteral("DROP TRIGGER IF EXISTS ") + name;
        out << QStringLiteral("CREATE TRIGGER %1 AFTER %2 ON %3 BEGIN INSERT INTO nt_history (tbl, key, col, "
                              "old, new, at, user_code, station) SELECT %4, %5.%6, c, o, v, "
                              "strftime('%Y-%m-%d %H:%M:%f', 'now'), (SELECT user_code FROM nt_actor), "
                              "(SELECT station FROM nt_actor) FROM (%7) WHERE ch; END")
                   .arg(name, QLatin1String(k.when), table, literal(t.name), QLatin1String(k.row), key,
                        rows(k.op));
    }
    return out;
}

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
                   ELSE (r -> c) <> 'null'::jsonb END;
  RETURN NULL;
END $f$)";

} // namespace

bool historyKept(Database &db) {
    // Not among the register's tables (the layer's own are not): asked of the catalog itself.
    return db
        .scalar(db.engine() == Engine::SQLite
                    ? QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?")
                    : QStringLiteral("SELECT to_regclass('public.' || quote_ident(?)) IS NOT NULL"),
                {HistoryTable})
        .toBool();
}

void installHistory(Database &db) {
    Transaction tx(db);
    QStringList sql;
    if (db.engine() == Engine::SQLite) {
        sql << QStringLiteral(
                   "CREATE TABLE IF NOT EXISTS nt_history (id INTEGER PRIMARY KEY, tbl TEXT NOT NULL, "
                   "key INTEGER, col TEXT NOT NULL, old, new, at TEXT NOT NULL, user_code INTEGER, "
                   "station TEXT)")
            << QStringLiteral("CREATE INDEX IF NOT EXISTS nt_history_record ON nt_history (tbl, key, id)")
            << QStringLiteral("CREATE TABLE IF NOT EXISTS nt_actor (user_code INTEGER, station TEXT)");
        for (const schema::TableDef &t : schema::tables())
            if (db.hasTable(t.name)) sql << sqliteTriggers(db, t);
    } else {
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
        for (const schema::TableDef &t : schema::tables()) {
            if (!db.hasTable(t.name)) continue;
            const QString name = db.quote(QStringLiteral("nt_history_") + t.name);
            sql << QStringLiteral("DROP TRIGGER IF EXISTS %1 ON public.%2").arg(name, db.quote(t.name))
                << QStringLiteral(
                       "CREATE TRIGGER %1 AFTER INSERT OR UPDATE OR DELETE ON public.%2 FOR EACH ROW "
                       "EXECUTE FUNCTION public.nortap_history_log(%3)")
                       .arg(name, db.quote(t.name),
                            (QStringList{literal(t.columns.first().name)} <<
                             [&] {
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
    if (serverAccounts(db))
        for (const QString &s : historyViewSql(db))
            db.execDirect(s);
    tx.commit();
}

void dropHistoryTriggers(Database &db) {
    Transaction tx(db);
    for (const schema::TableDef &t : schema::tables()) {
        if (!db.hasTable(t.name)) continue;
        if (db.engine() == Engine::SQLite) {
            for (const char *op : {"ins", "upd", "del"})
                db.execDirect(QStringLiteral("DROP TRIGGER IF EXISTS ") + db.quote(triggerName(t.name, op)));
        } else {
            db.execDirect(QStringLiteral("DROP TRIGGER IF EXISTS %1 ON public.%2")
                              .arg(db.quote(QStringLiteral("nt_history_") + t.name), db.quote(t.name)));
        }
    }
    tx.commit();
}

QStringList historyViewSql(Database &owner) {
    const QString cls = owner.quote(ClassColumn);
    QStringList current;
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
    return {
        QStringLiteral("DROP VIEW IF EXISTS nortap.history"),
        QStringLiteral(
            "CREATE VIEW nortap.history AS SELECT h.id, h.tbl, h.key, h.col, CASE WHEN x.hide THEN NULL "
            "ELSE h.old END AS old, CASE WHEN x.hide THEN NULL ELSE h.new END AS new, x.hide AS hidden, "
            "h.at, h.user_code, h.station, h.account FROM public.nt_history h CROSS JOIN (SELECT "
            "nortap.my_clearance() AS c) m CROSS JOIN LATERAL (SELECT %1 AS hide) x")
            .arg(hide),
        QStringLiteral("REVOKE ALL ON nortap.history FROM PUBLIC"),
        QStringLiteral("GRANT SELECT ON nortap.history TO %1").arg(user),
    };
}

void setHistoryActor(Database &db, qint64 userCode, const QString &workstation) {
    db.setActor(userCode, workstation);
    if (db.engine() == Engine::PostgreSQL) {
        db.scalar(QStringLiteral("SELECT set_config('nortap.user_code', ?, false)"),
                  {userCode > 0 ? QString::number(userCode) : QString()});
        db.scalar(QStringLiteral("SELECT set_config('nortap.station', ?, false)"), {workstation});
    }
}

QList<HistoryRow> recordHistory(Database &db, const QString &table, qint64 key, const QString &clearance,
                                int limit) {
    QList<HistoryRow> out;
    if (!historyKept(db)) return out;
    const bool server = serverAccounts(db);
    const QString users = db.quote(QStringLiteral("Пользователи")), code = db.quote(QStringLiteral("Код")),
                  name = db.quote(QStringLiteral("Имя"));
    const QString source = server ? QStringLiteral("nortap.history") : QStringLiteral("nt_history");
    const QString hidden = server ? QStringLiteral("h.hidden") : QStringLiteral("NULL");
    const QString account =
        db.engine() == Engine::PostgreSQL ? QStringLiteral("h.account") : QStringLiteral("NULL");
    QSqlQuery q =
        db.exec(QStringLiteral("SELECT h.id, h.col, h.old, h.new, h.at, h.user_code, u.%1, h.station, %2, "
                               "%3 FROM %4 h LEFT JOIN %5 u ON u.%6 = h.user_code WHERE h.tbl = ? AND "
                               "h.key = ? ORDER BY h.id DESC LIMIT %7")
                    .arg(name, account, hidden, source, users, code)
                    .arg(limit),
                {table, key});
    while (q.next()) {
        HistoryRow r;
        r.id = q.value(0).toLongLong();
        r.table = table;
        r.key = key;
        r.column = q.value(1).toString();
        r.oldValue = q.value(2);
        r.newValue = q.value(3);
        const QVariant at = q.value(4);
        r.at = at.metaType().id() == QMetaType::QDateTime
                   ? at.toDateTime().toUTC()
                   : QDateTime::fromString(at.toString(), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
        if (at.metaType().id() != QMetaType::QDateTime) r.at.setTimeZone(QTimeZone::utc());
        r.userCode = q.value(5);
        r.userName = q.value(6).toString();
        r.station = q.value(7).toString();
        r.account = q.value(8).toString();
        r.hidden = q.value(9).toBool();
        out << r;
    }
    q.finish();
    if (server) return out;
    // Here the program masks as the card does, by the same rule as the server's view.
    if (!MaskedTables.contains(table)) return out;
    bool covered = true;
    const QVariant now = db.scalar(
        QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?").arg(db.quote(ClassColumn), db.quote(table), code),
        {key});
    if (now.isValid()) covered = ClearanceCovers(clearance, now);
    for (const HistoryRow &r : out)
        if (r.column == ClassColumn)
            covered =
                covered && ClearanceCovers(clearance, r.oldValue) && ClearanceCovers(clearance, r.newValue);
    if (covered) return out;
    for (HistoryRow &r : out)
        if (CoordinateColumns.contains(r.column)) {
            r.oldValue = r.newValue = QVariant();
            r.hidden = true;
        }
    return out;
}

namespace {
QString csvField(const QString &v) {
    if (!v.contains(QLatin1Char('"')) && !v.contains(QLatin1Char(',')) && !v.contains(QLatin1Char('\n')) &&
        !v.contains(QLatin1Char('\r')))
        return v;
    QString q = v;
    q.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}
} // namespace

qint64 exportHistoryCsv(Database &db, const QDate &from, const QDate &to, QIODevice &out) {
    QStringList where;
    QVariantList params;
    const bool pg = db.engine() == Engine::PostgreSQL;
    if (from.isValid()) {
        where << (pg ? QStringLiteral("at >= CAST(? AS date)") : QStringLiteral("at >= ?"));
        params << from.toString(Qt::ISODate);
    }
    if (to.isValid()) {
        where << (pg ? QStringLiteral("at < CAST(? AS date)") : QStringLiteral("at < ?"));
        params << to.addDays(1).toString(Qt::ISODate);
    }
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
        for (int i = 0; i < 9; ++i)
            f << csvField(q.value(i).isNull() ? QString() : q.value(i).toString());
        if (out.write((f.join(QLatin1Char(',')) + QStringLiteral("\r\n")).toUtf8()) < 0)
            throw DbError(err::Other, QStringLiteral("Не удалось записать файл: %1").arg(out.errorString()));
        ++n;
    }
    return n;
}

} // namespace nortap::data
