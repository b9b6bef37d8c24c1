/*
 * Compares the list of upkeep steps with the numbers recorded in the register's own table, and
 * runs those that are due. The reading side (missing steps, whether upkeep is needed, who may do
 * it) changes nothing and can be asked on any connection. The upgrade checks the right first,
 * makes the record table if need be, then takes each step and its record through one transaction,
 * so the table never names a step that did not finish. The last functions word the advice and the
 * shell command for the owner.
 */
#include "Upkeep.h"

#include "Log.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <sqlite3.h>

namespace nortap::data {

namespace {

// One row per step the register has had. Readable by every account of a server: it tells only
// which version made the register's objects.
const QString Table = QStringLiteral("nt_upkeep");

// A missing table and one this connection may not read both answer false; on PostgreSQL the CASE
// turns the NULL of an absent table into false.
bool tableReadable(Database &db) {
    if (db.engine() == Engine::SQLite)
        return db
            .scalar(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?"), {Table})
            .isValid();
    return db
        .scalar(QStringLiteral("SELECT CASE WHEN to_regclass(?) IS NULL THEN false ELSE "
                               "has_table_privilege(to_regclass(?), 'SELECT') END"),
                {Table, Table})
        .toBool();
}

// Without a readable table the set is empty, and every step counts as missing.
QSet<int> stepsDone(Database &db) {
    QSet<int> done;
    if (!tableReadable(db)) return done;
    for (const auto &r : db.rows(QStringLiteral("SELECT step FROM %1").arg(Table), {}, 1))
        done.insert(r[0].toInt());
    return done;
}

// A shell word: quoted where it holds anything a shell would read otherwise.
QString shellWord(const QString &s) {
    // Only listed characters go unquoted, so a space, a Cyrillic letter or an empty text leads to
    // quoting. A quote inside closes the word, adds an escaped quote and opens it again: it's
    // becomes 'it'\''s'.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./:%@+=,-]+$"));
    if (plain.match(s).hasMatch()) return s;
    QString q = s;
    q.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + q + QLatin1Char('\'');
}

} // namespace

QList<int> missingUpkeep(Database &db) {
    const QSet<int> done = stepsDone(db);
    QList<int> out;
    // A renewed step counts as missing only while it has no record; otherwise no register would
    // ever be up to date.
    for (const UpkeepStep &s : upkeepSteps())
        if (!done.contains(s.number)) out << s.number;
    return out;
}

bool upkeepNeeded(Database &db) {
    return !db.layerComplete() || !missingUpkeep(db).isEmpty();
}

// On PostgreSQL a role that inherits the owner's rights passes as well as the owner. Of several
// tables of that name the first on the search path decides.
bool mayUpkeep(Database &db) {
    if (db.engine() == Engine::SQLite) {
        sqlite3 *h = db.sqliteHandle();
        // The call gives 1 for a read-only database and -1 for an unknown name, so only 0 means it
        // can be written.
        return h && sqlite3_db_readonly(h, "main") == 0;
    }
    // The owner of the points' table (the tables of a register have one owner), or of the database
    // while it has none.
    return db
        .scalar(
            QStringLiteral(
                "SELECT coalesce((SELECT pg_has_role(c.relowner, 'USAGE') FROM pg_class c JOIN pg_namespace "
                "n "
                "ON n.oid = c.relnamespace WHERE c.relname = ? AND c.relkind IN ('r', 'p') AND n.nspname = "
                "ANY "
                "(current_schemas(false)) ORDER BY array_position(current_schemas(false), n.nspname) LIMIT "
                "1), "
                "(SELECT pg_has_role(datdba, 'USAGE') FROM pg_database WHERE datname = current_database()))"),
            {QStringLiteral("Точки геодезические")})
        .toBool();
}

bool upgrade(Database &db, const UpkeepProgress &progress) {
    if (!mayUpkeep(db))
        throw DbError(
            err::Other,
            db.engine() == Engine::SQLite
                ? QStringLiteral("Файл базы данных %1 открыт только для чтения: обновить его нельзя.")
                      .arg(db.conn().displayName())
                : QStringLiteral("Обновить базу данных %1 может только ее владелец.")
                      .arg(db.conn().displayName()));
    if (!tableReadable(db)) {
        // Made in a transaction of its own, ahead of the steps, as each of them writes its record
        // there. The grant lets ordinary accounts see which steps are done; without it they would
        // find all of them missing.
        Transaction tx(db);
        db.execDirect(
            QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (step integer PRIMARY KEY, made text)").arg(Table));
        if (db.engine() == Engine::PostgreSQL)
            db.execDirect(QStringLiteral("GRANT SELECT ON %1 TO PUBLIC").arg(Table));
        tx.commit();
    }
    // A step on a large register rightly takes longer than any statement of the windows may.
    struct NoStatementBound {
        Database &db;
        // Stays empty on SQLite, which tells the destructor there is nothing to put back.
        QString was;
        explicit NoStatementBound(Database &d) : db(d) {
            if (db.engine() != Engine::PostgreSQL) return;
            was = db.scalar(QStringLiteral("SELECT current_setting('statement_timeout')")).toString();
            db.execDirect(QStringLiteral("SET statement_timeout = 0"));
        }
        ~NoStatementBound() {
            if (was.isEmpty() || db.inTransaction()) return;
            // Nothing may leave a destructor: an exception here, perhaps while another is under
            // way, would end the program.
            try {
                db.scalar(QStringLiteral("SELECT set_config('statement_timeout', ?, false)"), {was});
            } catch (const DbError &e) {
                // A lost connection takes its setting with it; the next one starts with the server's.
                NORTAP_SKIPPED(log::data, e);
            }
        }
    } unbounded(db);
    const QSet<int> done = stepsDone(db);
    std::vector<const UpkeepStep *> due;
    // With steps 1 to 7 recorded, the renewed 1, 2 and 5 are due together with the new 8 and 9:
    // total is 5.
    for (const UpkeepStep &s : upkeepSteps())
        if (s.renewed || !done.contains(s.number)) due.push_back(&s);
    const int total = int(due.size());
    // A renewed step usually has its row already; the conflict is ignored, so the row keeps the
    // version and time of the first run.
    const QString record =
        db.engine() == Engine::SQLite
            ? QStringLiteral("INSERT OR IGNORE INTO %1 (step, made) VALUES (?, ?)").arg(Table)
            : QStringLiteral("INSERT INTO %1 (step, made) VALUES (?, ?) ON CONFLICT DO NOTHING").arg(Table);
    for (int i = 0; i < total; ++i) {
        const UpkeepStep &s = *due[size_t(i)];
        if (progress && !progress(i, total, s.title)) {
            // Steps finished before the stop are committed, so the layer is read again to take in
            // what they made.
            db.readLayer();
            return false;
        }
        // If a statement, the function or the record fails, the whole step is undone and stays due
        // for the next upgrade.
        Transaction tx(db);
        for (const QString &sql : db.engine() == Engine::SQLite ? s.sqlite : s.postgres)
            db.execDirect(sql);
        if (s.run) s.run(db);
        db.exec(record, {s.number, QStringLiteral(NORTAP_VERSION " ") +
                                       QDateTime::currentDateTimeUtc().toString(Qt::ISODate)});
        tx.commit();
        // The step may have added tables or columns, which the next step must find when it looks.
        db.forgetCatalog();
    }
    db.readLayer();
    // The answer to this last call is not looked at: there is nothing left to stop.
    if (progress) progress(total, total, QString());
    return true;
}

QString upgradeCommand(const ConnectionInfo &conn) {
    // An absolute path, so that the command works from whatever folder it is typed in.
    const QString where = conn.engine == Engine::SQLite
                              ? QDir::toNativeSeparators(QFileInfo(conn.path).absoluteFilePath())
                              : conn.displayName();
    return QStringLiteral("nortap-admin upgrade --database ") + shellWord(where);
}

QString upkeepAdvice(const ConnectionInfo &conn) {
    return QStringLiteral("База данных %1 подготовлена прежней версией программы: счетчики и порядки точек "
                          "в ней не обновлены, поэтому списки и переходы по ним могут быть медленными.\n"
                          "Обновить ее может владелец базы данных командой:\n%2")
        .arg(conn.displayName(), upgradeCommand(conn));
}

} // namespace nortap::data
