#include "ServerAccounts.h"

#include "History.h"
#include "PointArea.h"
#include "ServerRoles.h"

#include <libpq-fe.h>
#include <sodium.h>

namespace nortap::data {

namespace {

const QString Users = QStringLiteral("Пользователи");
// secureRegister() leaves this column out of the column grants, so user roles reach it just
// through the SECURITY DEFINER functions set_password() and has_password().
const QString PasswordColumn = QStringLiteral("Пароль");
// What Пароль holds once the account has a password: shaped as a hash record that no text
// verifies, so that nothing typed ever matches it should the register be read the local way.
const QString ServerPasswordMark = QStringLiteral("$argon2id$server-account");

// The tables whose coordinates are masked, with the short names of their trigger functions.
struct Masked {
    // A table listed as Masked must have the columns Код and Секрет, which the generated view and
    // triggers refer to by name.
    QString table;
    // Stem of the function names, as in nortap.points_insert, so it has to differ between tables.
    QString tag;
};
// One list drives three things in secureRegister(): the views made, the base tables withheld from
// the common grant, and the grants on the views.
const QList<Masked> &maskedTables() {
    static const QList<Masked> t = {{QStringLiteral("Точки геодезические"), QStringLiteral("points")},
                                    {QStringLiteral("Номенклатура"), QStringLiteral("systems")}};
    return t;
}
const QStringList Coordinates = {QStringLiteral("X"), QStringLiteral("Y"), QStringLiteral("Z")};
const QString ClassColumn = QStringLiteral("Секрет");

// The statements below are templates: {P} the role prefix, {MARK} the password mark. Nothing in
// them comes from a user: names are the register's own, quoted.
QString fill(QString sql, const QString &prefix) {
    // Plain text replacement, inside SQL literals and unquoted identifiers alike. The prefix must
    // therefore be lower-case letters and digits, as rolePrefixForOid() makes it: an unquoted name
    // with capitals would be folded and no longer match the literal.
    sql.replace(QStringLiteral("{P}"), prefix);
    sql.replace(QStringLiteral("{MARK}"), ServerPasswordMark);
    return sql;
}

const char *const FunctionsSql[] = {
    // The classes in rising order; what is none of them is open, a clearance that is none is "Откр".
    R"(CREATE OR REPLACE FUNCTION nortap.covers(clearance text, cls text) RETURNS boolean
       LANGUAGE sql IMMUTABLE AS $f$
       SELECT CASE WHEN cls IN ('ДСП', 'С', 'СС')
                   THEN array_position(ARRAY['Откр', 'ДСП', 'С', 'СС'], cls)
                        <= coalesce(array_position(ARRAY['Откр', 'ДСП', 'С', 'СС'], clearance), 1)
                   ELSE true END $f$)",
    // session_user, not current_user: SET ROLE to a group role must not lend another clearance.
    R"(CREATE OR REPLACE FUNCTION nortap.session_user_code() RETURNS bigint
       LANGUAGE sql STABLE AS $f$
       SELECT CASE WHEN session_user::text ~ '^{P}_u[0-9]{1,18}$'
                   THEN substr(session_user::text, length('{P}_u') + 1)::bigint END $f$)",
    R"(CREATE OR REPLACE FUNCTION nortap.my_clearance() RETURNS text
       LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp AS $f$
       SELECT "Секретность" FROM public."Пользователи" WHERE "Код" = nortap.session_user_code() $f$)",
    R"(CREATE OR REPLACE FUNCTION nortap.login_role(name text) RETURNS text
       LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp AS $f$
       SELECT nortap.role_prefix() || '_u' || "Код" FROM public."Пользователи"
       WHERE lower(btrim("Имя", ' ')) = lower(btrim(name, ' ')) ORDER BY "Код" LIMIT 1 $f$)",
    // What an account had open ends with the change that took its password or the account away;
    // the session making the change goes on.
    R"(CREATE OR REPLACE FUNCTION nortap.end_sessions(r text) RETURNS void
       LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp AS $f$
       BEGIN
         PERFORM pg_terminate_backend(pid) FROM pg_stat_activity
         WHERE usename = r AND pid <> pg_backend_pid();
       END $f$)",
    // The login compares the typed name without the blanks around it: a name is stored without them.
    R"(CREATE OR REPLACE FUNCTION nortap.user_name_trimmed() RETURNS trigger
       LANGUAGE plpgsql SET search_path = pg_catalog, public, pg_temp AS $f$
       BEGIN
         NEW."Имя" := btrim(NEW."Имя", ' ');
         RETURN NEW;
       END $f$)",
    // An account per user row; the work place 1 adds the right to manage users.
    R"(CREATE OR REPLACE FUNCTION nortap.sync_role(code bigint, place double precision) RETURNS void
       LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp AS $f$
       DECLARE r text := '{P}_u' || code;
       BEGIN
         IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = r) THEN
           EXECUTE format('CREATE ROLE %I LOGIN IN ROLE %I', r, '{P}_user');
           EXECUTE format('ALTER ROLE %I IN DATABASE %I SET search_path = nortap, public', r,
                          current_database());
         END IF;
         -- The owner ends an account's sessions when its password changes or it goes: an owner
         -- that is no superuser may do that only to the sessions of roles it is a member of.
         IF NOT pg_has_role(current_user, r, 'USAGE') THEN
           EXECUTE format('GRANT %I TO %I', r, current_user);
         END IF;
         IF place = 1 THEN
           EXECUTE format('GRANT %I TO %I', '{P}_admin', r);
         ELSIF pg_has_role(r, '{P}_admin', 'MEMBER') THEN
           EXECUTE format('REVOKE %I FROM %I', '{P}_admin', r);
         END IF;
       END $f$)",
    R"(CREATE OR REPLACE FUNCTION nortap.users_roles() RETURNS trigger
       LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp AS $f$
       DECLARE r text;
       BEGIN
         IF TG_OP = 'DELETE' OR (TG_OP = 'UPDATE' AND NEW."Код" IS DISTINCT FROM OLD."Код") THEN
           r := '{P}_u' || OLD."Код";
           IF EXISTS (SELECT FROM pg_roles WHERE rolname = r) THEN
             PERFORM nortap.end_sessions(r);
             EXECUTE format('DROP ROLE %I', r);
           END IF;
           IF TG_OP = 'DELETE' THEN RETURN OLD; END IF;
         END IF;
         PERFORM nortap.sync_role(NEW."Код", NEW."Допуск");
         RETURN NEW;
       END $f$)",
    R"(CREATE OR REPLACE FUNCTION nortap.set_password(code bigint, verifier text) RETURNS void
       LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp AS $f$
       DECLARE r text := '{P}_u' || code;
       BEGIN
         IF code IS DISTINCT FROM nortap.session_user_code()
            AND NOT pg_has_role(session_user, '{P}_admin', 'MEMBER')
            AND NOT pg_has_role(session_user, (SELECT relowner FROM pg_class
                                               WHERE oid = 'public."Пользователи"'::regclass), 'MEMBER') THEN
           RAISE EXCEPTION 'Менять пароль другого пользователя может только администратор'
             USING ERRCODE = '42501';
         END IF;
         IF verifier IS NULL OR verifier !~ '^SCRAM-SHA-256\$' THEN
           RAISE EXCEPTION 'Пароль передается только хэшем SCRAM-SHA-256' USING ERRCODE = '22023';
         END IF;
         IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = r) THEN
           RAISE EXCEPTION 'Нет учетной записи пользователя %', code USING ERRCODE = '42704';
         END IF;
         EXECUTE format('ALTER ROLE %I PASSWORD %L', r, verifier);
         UPDATE public."Пользователи" SET "Пароль" = '{MARK}' WHERE "Код" = code;
         PERFORM nortap.end_sessions(r);
       END $f$)",
    R"(CREATE OR REPLACE FUNCTION nortap.has_password(code bigint) RETURNS boolean
       LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp AS $f$
       SELECT coalesce((SELECT "Пароль" = '{MARK}' FROM public."Пользователи" WHERE "Код" = code), false) $f$)",
};

QString quoted(Database &db, const QString &n) {
    return db.quote(n);
}

struct Column {
    QString name;
    // Empty when the column has no default or is generated.
    QString defaultSql;
    bool generated = false; // kept by the server itself: never written
};

// The base table's columns in order, with their defaults (an identity column's as nextval).
QList<Column> baseColumns(Database &db, const QString &table) {
    // Quoted and qualified, because both uses parse it as an identifier. to_regclass() gives NULL
    // for an unknown table, so a missing one yields an empty list, which maskedViewSql() reports.
    const QString reg = QStringLiteral("public.") + db.quote(table);
    // An identity column has no entry in pg_attrdef, so its nextval call is composed here. A
    // generated column does have one, but that is its expression and not a default, hence the
    // NULL. System columns have negative numbers, and dropped columns stay in pg_attribute; the
    // last conditions leave both out.
    QSqlQuery q = db.exec(
        QStringLiteral(
            "SELECT a.attname, CASE WHEN a.attgenerated <> '' THEN NULL WHEN a.attidentity <> '' "
            "THEN format('nextval(%L::regclass)', pg_get_serial_sequence(?, a.attname)) "
            "ELSE pg_get_expr(d.adbin, d.adrelid) END, a.attgenerated <> '' "
            "FROM pg_attribute a LEFT JOIN pg_attrdef d ON d.adrelid = a.attrelid AND d.adnum = a.attnum "
            "WHERE a.attrelid = to_regclass(?) AND a.attnum > 0 AND NOT a.attisdropped "
            "ORDER BY a.attnum"),
        {reg, reg});
    QList<Column> cols;
    while (q.next())
        cols.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toBool()});
    return cols;
}

// What a trigger function below does when its statement fails: the error goes on with its code and
// message only. It is raised with the owner's rights, and its detail prints the failing row whole
// (masked coordinates included); a message that may quote a value read from text says nothing more
// than its code.
const QString Rethrow = QStringLiteral(
    "EXCEPTION WHEN OTHERS THEN\n"
    " GET STACKED DIAGNOSTICS e_message = MESSAGE_TEXT, e_state = RETURNED_SQLSTATE;\n"
    " IF e_state IN ('22P02', '22007', '22008') THEN e_message := 'Значение не подходит для поля'; END IF;\n"
    " RAISE EXCEPTION USING MESSAGE = e_message, ERRCODE = e_state;\n"
    "END;\n");
const QString RethrowDeclare = QStringLiteral("e_message text; e_state text;");

// Of a record whose class the clearance does not cover, what the windows change on any record.
const QStringList OpenToAll = {QStringLiteral("Выбрано")};

// The masking view of one table, its defaults and the triggers that write through it.
QStringList maskedViewSql(Database &db, const Masked &m) {
    const QList<Column> cols = baseColumns(db, m.table);
    if (cols.isEmpty())
        throw DbError(3078, QStringLiteral("Таблица '%1' не найдена в базе данных").arg(m.table));
    const QString base = QStringLiteral("public.") + quoted(db, m.table);
    const QString view = QStringLiteral("nortap.") + quoted(db, m.table);
    const QString Key = QStringLiteral("Код");
    const QString cls = quoted(db, ClassColumn), key = quoted(db, Key);
    const QString covered = QStringLiteral("nortap.covers((SELECT nortap.my_clearance()), p.%1)").arg(cls);

    QStringList select, names, newValues, sets, maskedSets, maskedChanged;
    for (const Column &c : cols) {
        const QString n = quoted(db, c.name);
        if (c.generated) {
            select << QStringLiteral("p.") + n;
            continue;
        }
        select << (Coordinates.contains(c.name)
                       ? QStringLiteral("CASE WHEN %1 THEN p.%2 END AS %2").arg(covered, n)
                       : QStringLiteral("p.") + n);
        if (c.name == Key) continue;
        names << n;
        newValues << QStringLiteral("NEW.") + n;
        sets << QStringLiteral("%1 = NEW.%1").arg(n);
        if (OpenToAll.contains(c.name))
            maskedSets << QStringLiteral("%1 = NEW.%1").arg(n);
        else
            maskedChanged << QStringLiteral("NEW.%1 IS DISTINCT FROM OLD.%1").arg(n);
    }
    if (maskedChanged.isEmpty()) maskedChanged << QStringLiteral("false");
    const QString fn = QStringLiteral("nortap.") + m.tag;
    const QString header = QStringLiteral("RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER SET search_path "
                                          "= pg_catalog, public, pg_temp AS $f$\n");
    // The class that counts is the stored one, read under a lock, never the one the view showed.
    const QString readClass =
        QStringLiteral(
            "SELECT nortap.covers(nortap.my_clearance(), b.%1) INTO ok FROM %2 b WHERE b.%3 = OLD.%3 "
            "FOR UPDATE;\n IF NOT FOUND THEN RETURN NULL; END IF;\n")
            .arg(cls, base, key);
    const QString refuse =
        QStringLiteral("RAISE EXCEPTION 'Нет допуска к записи %', OLD.%1 USING ERRCODE = '42501';\n")
            .arg(key);
    // Every reference to a record is by its key: none is changed, and a new record's comes from
    // the table's own sequence, which no user account may use.
    const QString keepKey =
        QStringLiteral("IF NEW.%1 IS DISTINCT FROM OLD.%1 THEN\n RAISE EXCEPTION 'Код записи не меняется' "
                       "USING ERRCODE = '42501';\nEND IF;\n")
            .arg(key);
    const QString givenKey =
        QStringLiteral("IF NEW.%1 IS NOT NULL THEN\n RAISE EXCEPTION 'Код новой записи назначает база "
                       "данных' USING ERRCODE = '42501';\nEND IF;\n")
            .arg(key);
    const QString maskedUpdate = maskedSets.isEmpty()
                                     ? QString()
                                     : QStringLiteral(" UPDATE %1 b SET %2 WHERE b.%3 = OLD.%3;\n")
                                           .arg(base, maskedSets.join(QStringLiteral(", ")), key);

    QStringList out;
    out << QStringLiteral("CREATE VIEW %1 AS SELECT %2 FROM %3 p")
               .arg(view, select.join(QStringLiteral(", ")), base);
    for (const Column &c : cols)
        if (!c.defaultSql.isEmpty() && c.name != Key)
            out << QStringLiteral("ALTER VIEW %1 ALTER COLUMN %2 SET DEFAULT %3")
                       .arg(view, quoted(db, c.name), c.defaultSql);
    out << QStringLiteral(
               "CREATE OR REPLACE FUNCTION %1_insert() %2DECLARE %3\nBEGIN\n%4BEGIN\n"
               " INSERT INTO %5 (%6) VALUES (%7) RETURNING %8 INTO NEW.%8;\n%9 RETURN NEW;\nEND $f$")
               .arg(fn, header, RethrowDeclare, givenKey, base, names.join(QStringLiteral(", ")),
                    newValues.join(QStringLiteral(", ")), key, Rethrow);
    out << QStringLiteral(
               "CREATE OR REPLACE FUNCTION %1_update() %2DECLARE ok boolean; %3\nBEGIN\n%4BEGIN\n %5"
               " IF ok THEN\n UPDATE %6 b SET %7 WHERE b.%8 = OLD.%8;\n ELSE\n"
               " IF %9 THEN %10 END IF;\n%11 END IF;\n%12 RETURN NEW;\nEND $f$")
               .arg(fn, header, RethrowDeclare, keepKey, readClass, base, sets.join(QStringLiteral(", ")),
                    key, maskedChanged.join(QStringLiteral(" OR ")))
               .arg(refuse, maskedUpdate, Rethrow);
    out << QStringLiteral(
               "CREATE OR REPLACE FUNCTION %1_delete() %2DECLARE ok boolean; %3\nBEGIN\nBEGIN\n %4"
               " IF NOT ok THEN %5 END IF;\n DELETE FROM %6 WHERE %7 = OLD.%7;\n%8 RETURN OLD;\nEND $f$")
               .arg(fn, header, RethrowDeclare, readClass, refuse, base, key, Rethrow);
    for (const char *op : {"insert", "update", "delete"})
        out << QStringLiteral("CREATE TRIGGER %1 INSTEAD OF %2 ON %3 FOR EACH ROW EXECUTE FUNCTION %4_%1()")
                   .arg(QLatin1String(op), QString::fromLatin1(op).toUpper(), view, fn);
    for (const char *op : {"insert", "update", "delete"})
        out << QStringLiteral("REVOKE ALL ON FUNCTION %1_%2() FROM PUBLIC").arg(fn, QLatin1String(op));
    return out;
}

// The one way a user's account writes the register's tables other than the users': no grant to
// write them, with which it could also lock them against every reader (LOCK TABLE needs no more).
// The table must be one of the register's, the columns its own, each value text in its column's
// input form; the masked tables are written through their views, whose rules then apply as the
// session's user. `was`: what each column held when read (compared NULL-safe), or null for no check.
// Returns the new row's key (insert) or the rows written or deleted.
QString writeFunctionSql(const QStringList &tables) {
    QStringList literals;
    for (const QString &t : tables) {
        QString q = t;
        q.replace(QLatin1Char('\''), QStringLiteral("''"));
        literals << QLatin1Char('\'') + q + QLatin1Char('\'');
    }
    return QStringLiteral(
               R"(CREATE OR REPLACE FUNCTION nortap.write_row(op text, tbl text, code bigint, cols json, vals json, was json)
       RETURNS bigint LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp AS $f$
       DECLARE target text; rel regclass; c text; t text; n bigint; i int;
         names text := ''; params text := ''; sets text := ''; checks text := '';
       BEGIN
         IF tbl IN ('Точки геодезические', 'Номенклатура') THEN
           target := format('nortap.%I', tbl);
         ELSIF tbl = ANY (ARRAY[%1]::text[]) THEN
           target := format('public.%I', tbl);
         ELSE
           RAISE EXCEPTION 'Нет права на запись в таблицу %', tbl USING ERRCODE = '42501';
         END IF;
         rel := target::regclass;
         IF json_typeof(cols) IS DISTINCT FROM 'array' OR json_typeof(vals) IS DISTINCT FROM 'array'
            OR json_array_length(cols) <> json_array_length(vals)
            OR (was IS NOT NULL AND (json_typeof(was) IS DISTINCT FROM 'array'
                                     OR json_array_length(was) <> json_array_length(cols))) THEN
           RAISE EXCEPTION 'Неверный список полей' USING ERRCODE = '22023';
         END IF;
         FOR i IN 0 .. json_array_length(cols) - 1 LOOP
           c := cols->>i;
           -- The type without its size: a text too long is refused, not cut.
           SELECT format_type(atttypid, NULL) INTO t FROM pg_attribute
           WHERE attrelid = rel AND attname = c AND attnum > 0 AND NOT attisdropped;
           IF NOT FOUND THEN
             RAISE EXCEPTION 'Нет поля % в таблице %', c, tbl USING ERRCODE = '42703';
           END IF;
           names := names || format(', %I', c);
           params := params || format(', CAST($1->>%s AS %s)', i, t);
           sets := sets || format(', %I = CAST($1->>%s AS %s)', c, i, t);
           IF was IS NOT NULL THEN
             checks := checks || format(' AND %I IS NOT DISTINCT FROM CAST($2->>%s AS %s)', c, i, t);
           END IF;
         END LOOP;
         IF op = 'insert' THEN
           IF names = '' THEN
             EXECUTE format('INSERT INTO %s DEFAULT VALUES RETURNING "Код"', target) INTO n;
           ELSE
             EXECUTE format('INSERT INTO %s (%s) VALUES (%s) RETURNING "Код"', target, substr(names, 3),
                            substr(params, 3)) INTO n USING vals;
           END IF;
           RETURN n;
         ELSIF op = 'update' THEN
           IF sets = '' THEN sets := ', "Код" = "Код"'; END IF;
           EXECUTE format('UPDATE %s SET %s WHERE "Код" = $3%s', target, substr(sets, 3), checks)
             USING vals, was, code;
         ELSIF op = 'delete' THEN
           EXECUTE format('DELETE FROM %s WHERE "Код" = $1', target) USING code;
         ELSE
           RAISE EXCEPTION 'Неверная операция %', op USING ERRCODE = '22023';
         END IF;
         GET DIAGNOSTICS n = ROW_COUNT;
         RETURN n;
       END $f$)")
        .arg(literals.isEmpty() ? QStringLiteral("NULL") : literals.join(QStringLiteral(", ")));
}

void exec(Database &db, const QStringList &statements) {
    for (const QString &s : statements)
        db.execDirect(s);
}

// A refusal worded in another language gives false, and openAsUser() then passes the server's own
// error on.
bool refusedLogin(const QString &text) {
    // The server's words, in the two languages its messages come in here.
    static const char *const signs[] = {"password authentication failed", "no password supplied",
                                        "проверку подлинности", "не указан пароль", "пароль не указан"};
    for (const char *s : signs)
        if (text.contains(QString::fromUtf8(s), Qt::CaseInsensitive)) return true;
    return false;
}

// One message for an unknown name and a wrong password, so it does not tell which of them failed.
DbError refused() {
    return DbError(err::PasswordRefused, QStringLiteral("Неверное имя пользователя или пароль"));
}

} // namespace

QList<qint64> secureRegister(Database &owner) {
    if (owner.engine() != Engine::PostgreSQL)
        throw DbError(err::Other, QStringLiteral("Учетные записи сервера бывают только у базы PostgreSQL."));
    Transaction tx(owner);
    const bool first = !serverAccounts(owner);
    QString prefix;
    if (first) {
        prefix = rolePrefixForOid(
            owner.scalar(QStringLiteral("SELECT oid FROM pg_database WHERE datname = current_database()"))
                .toLongLong());
        owner.execDirect(QStringLiteral("CREATE SCHEMA IF NOT EXISTS nortap"));
        owner.execDirect(
            QStringLiteral("CREATE OR REPLACE FUNCTION nortap.role_prefix() RETURNS text LANGUAGE sql "
                           "IMMUTABLE AS $f$ SELECT '%1'::text $f$")
                .arg(prefix));
    } else {
        prefix = rolePrefix(owner);
    }
    const QString user = prefix + QStringLiteral("_user"), admin = prefix + QStringLiteral("_admin"),
                  login = prefix + QStringLiteral("_login");
    const QString database = owner.scalar(QStringLiteral("SELECT current_database()")).toString();
    owner.execDirect(
        fill(QStringLiteral("DO $d$ BEGIN "
                            "IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = '{P}_user') THEN "
                            "CREATE ROLE {P}_user NOLOGIN; END IF; "
                            "IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = '{P}_admin') THEN "
                            "CREATE ROLE {P}_admin NOLOGIN IN ROLE {P}_user; END IF; "
                            "IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = '{P}_login') THEN "
                            "CREATE ROLE {P}_login NOLOGIN; END IF; END $d$"),
             prefix));
    for (const char *f : FunctionsSql)
        owner.execDirect(fill(QString::fromUtf8(f), prefix));

    // The views are made anew: a column added to a table since shows in them too.
    for (const Masked &m : maskedTables()) {
        owner.execDirect(QStringLiteral("DROP VIEW IF EXISTS nortap.%1").arg(owner.quote(m.table)));
        exec(owner, maskedViewSql(owner, m));
    }
    // The map's reading of a box, which the masked coordinates would keep off the index.
    exec(owner, areaFunctionSql(owner, user));

    // What the common role may do: everything the windows do, except reading the masked tables
    // other than through their views, reading passwords, and changing users.
    QStringList grants;
    grants
        << QStringLiteral("REVOKE ALL ON SCHEMA nortap FROM PUBLIC")
        << QStringLiteral("GRANT USAGE ON SCHEMA nortap TO PUBLIC")
        << QStringLiteral("REVOKE ALL ON ALL TABLES IN SCHEMA public FROM %1, %2").arg(user, admin)
        // New rows take their keys from identity columns, which need no grant on the sequence;
        // one granted would let an account use up the keys of everybody.
        << QStringLiteral("REVOKE ALL ON ALL SEQUENCES IN SCHEMA public FROM PUBLIC, %1, %2").arg(user, admin)
        // The register's accounts and the accounts it is started with are the only ones let in,
        // and the only ones who may look a user's account up.
        << QStringLiteral("REVOKE CONNECT ON DATABASE %1 FROM PUBLIC").arg(owner.quote(database))
        << QStringLiteral("GRANT CONNECT ON DATABASE %1 TO %2, %3").arg(owner.quote(database), user, login)
        << QStringLiteral("REVOKE ALL ON FUNCTION nortap.login_role(text) FROM PUBLIC")
        << QStringLiteral("GRANT EXECUTE ON FUNCTION nortap.login_role(text) TO %1, %2").arg(user, login);
    QStringList plain, plainNames, layer;
    QSqlQuery t = owner.exec(
        QStringLiteral("SELECT c.relname FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
                       "WHERE n.nspname = 'public' AND c.relkind IN ('r', 'p') ORDER BY c.relname"));
    while (t.next()) {
        const QString name = t.value(0).toString();
        bool masked = name == Users;
        for (const Masked &m : maskedTables())
            masked = masked || m.table == name;
        // The layer's own tables (kept counts) are written by the owner's triggers only: a user who
        // could write them would make every list's totals wrong for everybody.
        // The change log is read through its view only, and written by the owner's triggers only.
        if (name == HistoryTable) continue;
        if (name.startsWith(QStringLiteral("nt_")))
            layer << owner.quote(name);
        else if (!masked) {
            plain << owner.quote(name);
            plainNames << name;
        }
    }
    t.finish();
    if (!plain.isEmpty())
        grants << QStringLiteral("REVOKE ALL ON %1 FROM PUBLIC, %2, %3")
                      .arg(plain.join(QStringLiteral(", ")), user, admin)
               << QStringLiteral("GRANT SELECT ON %1 TO %2").arg(plain.join(QStringLiteral(", ")), user);
    grants << writeFunctionSql(plainNames)
           << QStringLiteral(
                  "REVOKE ALL ON FUNCTION nortap.write_row(text, text, bigint, json, json, json) FROM "
                  "PUBLIC")
           << QStringLiteral(
                  "GRANT EXECUTE ON FUNCTION nortap.write_row(text, text, bigint, json, json, json) TO %1")
                  .arg(user);
    if (!layer.isEmpty())
        grants << QStringLiteral("GRANT SELECT ON %1 TO %2").arg(layer.join(QStringLiteral(", ")), user);
    // Of the layer's functions the users call its merges and cuts; its triggers' fire without a grant.
    QSqlQuery f = owner.exec(
        QStringLiteral("SELECT p.oid::regprocedure::text FROM pg_proc p JOIN pg_namespace n ON n.oid = "
                       "p.pronamespace WHERE n.nspname = 'public' AND (p.proname LIKE 'nt\\_%\\_merge' OR "
                       "p.proname LIKE 'nt\\_%\\_split') ORDER BY 1"));
    QStringList called;
    while (f.next())
        called << f.value(0).toString();
    f.finish();
    if (!called.isEmpty())
        grants << QStringLiteral("GRANT EXECUTE ON FUNCTION %1 TO %2")
                      .arg(called.join(QStringLiteral(", ")), user);
    for (const Masked &m : maskedTables())
        grants << QStringLiteral("REVOKE ALL ON nortap.%1 FROM PUBLIC, %2, %3")
                      .arg(owner.quote(m.table), user, admin)
               << QStringLiteral("GRANT SELECT ON nortap.%1 TO %2").arg(owner.quote(m.table), user);

    QStringList userColumns;
    for (const Column &c : baseColumns(owner, Users))
        if (c.name != PasswordColumn) userColumns << owner.quote(c.name);
    const QString cols = userColumns.join(QStringLiteral(", ")),
                  users = QStringLiteral("public.") + owner.quote(Users);
    grants << QStringLiteral("GRANT SELECT (%1) ON %2 TO %3").arg(cols, users, user)
           << QStringLiteral("GRANT UPDATE (%1, %2) ON %3 TO %4")
                  .arg(owner.quote(QStringLiteral("Работает")), owner.quote(QStringLiteral("Точка")), users,
                       user)
           << QStringLiteral("GRANT INSERT (%1), UPDATE (%1), DELETE ON %2 TO %3").arg(cols, users, admin)
           << QStringLiteral("ALTER TABLE %1 ENABLE ROW LEVEL SECURITY").arg(users)
           << QStringLiteral("DROP POLICY IF EXISTS users_read ON %1").arg(users)
           << QStringLiteral("DROP POLICY IF EXISTS users_self ON %1").arg(users)
           << QStringLiteral("DROP POLICY IF EXISTS users_manage ON %1").arg(users)
           << QStringLiteral("CREATE POLICY users_read ON %1 FOR SELECT TO %2 USING (true)").arg(users, user)
           << QStringLiteral(
                  "CREATE POLICY users_self ON %1 FOR UPDATE TO %2 USING (%3 = nortap.session_user_code()) "
                  "WITH CHECK (%3 = nortap.session_user_code())")
                  .arg(users, user, owner.quote(QStringLiteral("Код")))
           << QStringLiteral("CREATE POLICY users_manage ON %1 FOR ALL TO %2 USING (true) WITH CHECK (true)")
                  .arg(users, admin)
           << QStringLiteral("DROP TRIGGER IF EXISTS users_name_trimmed ON %1").arg(users)
           << QStringLiteral(
                  "CREATE TRIGGER users_name_trimmed BEFORE INSERT OR UPDATE OF %1 ON %2 FOR EACH ROW "
                  "EXECUTE FUNCTION nortap.user_name_trimmed()")
                  .arg(owner.quote(QStringLiteral("Имя")), users)
           << QStringLiteral("DROP TRIGGER IF EXISTS users_roles ON %1").arg(users)
           << QStringLiteral(
                  "CREATE TRIGGER users_roles AFTER INSERT OR DELETE OR UPDATE OF %1, %2 ON %3 FOR EACH ROW "
                  "EXECUTE FUNCTION nortap.users_roles()")
                  .arg(owner.quote(QStringLiteral("Код")), owner.quote(QStringLiteral("Допуск")), users)
           << QStringLiteral(
                  "REVOKE ALL ON FUNCTION nortap.users_roles(), nortap.sync_role(bigint, double precision), "
                  "nortap.set_password(bigint, text), nortap.has_password(bigint), "
                  "nortap.my_clearance(), nortap.end_sessions(text), nortap.user_name_trimmed() FROM PUBLIC")
           << QStringLiteral("GRANT EXECUTE ON FUNCTION nortap.set_password(bigint, text), "
                             "nortap.has_password(bigint), nortap.my_clearance() TO %1")
                  .arg(user);
    exec(owner, grants);
    if (historyKept(owner)) exec(owner, historyViewSql(owner));

    // The register's own password records are of no use to the server: a converted register's users
    // get their passwords anew.
    if (first)
        owner.exec(QStringLiteral("UPDATE %1 SET %2 = ?").arg(users, owner.quote(PasswordColumn)),
                   {QString()});
    owner.exec(QStringLiteral("SELECT nortap.sync_role(%1, %2) FROM %3")
                   .arg(owner.quote(QStringLiteral("Код")), owner.quote(QStringLiteral("Допуск")), users));
    QList<qint64> withoutPassword;
    QSqlQuery w = owner.exec(QStringLiteral("SELECT %1 FROM %2 WHERE %3 IS DISTINCT FROM ? ORDER BY %1")
                                 .arg(owner.quote(QStringLiteral("Код")), users, owner.quote(PasswordColumn)),
                             {ServerPasswordMark});
    while (w.next())
        withoutPassword << w.value(0).toLongLong();
    w.finish();
    tx.commit();
    owner.forgetCatalog();
    return withoutPassword;
}

// The name is compared without regard to case; if several rows match, the lowest Код wins. No
// match gives nullopt.
std::optional<QString> loginRole(Database &db, const QString &name) {
    const QVariant r = db.scalar(QStringLiteral("SELECT nortap.login_role(?)"), {name});
    if (r.isNull() || r.toString().isEmpty()) return std::nullopt;
    return r.toString();
}

// nullopt when the session's role is not one of this register's user roles, as with an owner whose
// role has another name.
std::optional<qint64> sessionUserCode(Database &db) {
    const QVariant r = db.scalar(QStringLiteral("SELECT nortap.session_user_code()"));
    if (r.isNull()) return std::nullopt;
    return r.toLongLong();
}

std::unique_ptr<Database> openAsUser(const ConnectionInfo &conn, const QString &role,
                                     const QString &password) {
    // An empty password would let the client library fall back on PGPASSWORD or a password file.
    if (password.isEmpty()) throw refused();
    ConnectionInfo as = conn;
    as.user = role;
    try {
        return Database::open(as, password);
    } catch (const DbError &e) {
        // Only a refused password is translated; an unreachable server and other failures keep
        // their own error, which verifyServerPassword() relies on.
        if (refusedLogin(e.text())) throw refused();
        throw;
    }
}

// Tests the password by opening a second connection as that user and dropping it at once; db
// itself is not touched. An empty text gives false without asking the server, while other failures
// are thrown, as they say nothing about the password.
bool verifyServerPassword(Database &db, qint64 userCode, const QString &typed) {
    try {
        openAsUser(db.conn(), userRoleName(db, userCode), typed);
        return true;
    } catch (const DbError &e) {
        if (e.number() == err::PasswordRefused) return false;
        throw;
    }
}

void setServerPassword(Database &db, qint64 userCode, const QString &password) {
    if (password.isEmpty())
        throw DbError(
            err::PasswordRefused,
            QStringLiteral("На сервере у учетной записи должен быть пароль: пустой пароль не принимается."));
    PGconn *pg = db.postgresHandle();
    if (!pg) throw DbError(err::ConnectionFailed, QStringLiteral("Нет связи с сервером базы данных"));
    const QString role = userRoleName(db, userCode);
    QByteArray plain = password.toUtf8();
    char *verifier = PQencryptPasswordConn(pg, plain.constData(), role.toUtf8().constData(), "scram-sha-256");
    sodium_memzero(plain.data(), size_t(plain.size()));
    if (!verifier)
        throw DbError(err::Other, QStringLiteral("Не удалось вычислить хэш пароля: %1")
                                      .arg(QString::fromUtf8(PQerrorMessage(pg)).trimmed()));
    const QString v = QString::fromLatin1(verifier);
    PQfreemem(verifier);
    db.scalar(QStringLiteral("SELECT nortap.set_password(?, ?)"), {userCode, v});
}

// Goes by the mark in Пароль and not by the role itself; an unknown code gives false.
bool hasServerPassword(Database &db, qint64 userCode) {
    return db.scalar(QStringLiteral("SELECT nortap.has_password(?)"), {userCode}).toBool();
}

void grantLoginAccount(Database &owner, const QString &account) {
    if (!owner.scalar(QStringLiteral("SELECT 1 FROM pg_roles WHERE rolname = ?"), {account}).isValid())
        throw DbError(err::Other, QStringLiteral("Нет учетной записи сервера %1").arg(account));
    owner.execDirect(
        QStringLiteral("GRANT %1 TO %2")
            .arg(owner.quote(rolePrefix(owner) + QStringLiteral("_login")), owner.quote(account)));
}

// Matching on the prefix with its underscore keeps nortap163 from catching nortap16384_u7, and
// left() avoids LIKE, where that underscore would be a wildcard. PostgreSQL refuses to drop a role
// that still holds rights in some database, so the register's own database has to be gone, or its
// grants revoked, before this is called.
void dropRegisterRoles(Database &server, const QString &prefix) {
    // Members before the roles they belong to: users, then the managers', then the common one.
    QSqlQuery q = server.exec(QStringLiteral("SELECT rolname FROM pg_roles WHERE left(rolname, ?) = ? "
                                             "ORDER BY (rolname = ?), (rolname = ?), rolname"),
                              {int(prefix.size()) + 1, prefix + QLatin1Char('_'),
                               prefix + QStringLiteral("_admin"), prefix + QStringLiteral("_user")});
    QStringList roles;
    while (q.next())
        roles << q.value(0).toString();
    q.finish();
    for (const QString &r : roles)
        server.execDirect(QStringLiteral("DROP ROLE IF EXISTS ") + server.quote(r));
}

} // namespace nortap::data
