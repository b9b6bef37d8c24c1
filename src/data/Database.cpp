/*
 * Runs SQL for one register over one connection, to a SQLite file or a PostgreSQL server, and
 * reports failures as DbError with the same numbers for both. open() and createEmpty() lead
 * through connect() to startSession(), which sets up the session and takes stock of the helper
 * columns, triggers and counts through readLayer(). Statements then go through run(), rows() or
 * execDirect(), which share the checks for a lost link, the translation of errors and the way back
 * through recover(). begin(), commit() and rollback() nest by a depth counter, and the flags for a
 * failed or lost transaction decide how the outermost call ends it. Row writes go either as plain
 * statements or through a function on the server, while toEngine() and fromEngine() convert values
 * between fields and engine.
 */
#include "Database.h"

#include "data/Log.h"

#include "FileAccess.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlRecord>
#include <QThread>
#include <QUuid>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <libpq-fe.h>
#include <limits>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace nortap::data {

// The prefix is the whole test. table() leaves such columns out of the catalogue, so a register's
// own column must not begin this way; nt_order_Имя, the sort key beside Имя, is one that is
// hidden.
bool isLayerColumn(const QString &column) {
    return column.startsWith(QLatin1String("nt_"));
}

namespace {

// Gives each connection its own name in Qt's process-wide list, nortap-1, nortap-2 and so on.
// Adding a connection under a name already in that list would replace the earlier one.
std::atomic<int> connectionCounter{0};
// Shared by every connection, so that no two of them ever show the same write generation.
std::atomic<quint64> writeCounter{0};
// Not owned. The destructor clears it when it points to the object being destroyed, so current()
// does not return a dangling pointer after that.
Database *currentDb = nullptr;
// Seconds, 0 for no limit. startSession() reads it, so a change reaches an open connection when
// its session is next set up, not at once.
std::atomic<int> statementSeconds{0};
std::atomic<int> rowsPerBlock{4096};

} // namespace

// Returns an empty string for a file that can be used, otherwise a whole sentence to show the
// user. The checks go from cheap to costly: kind of file, readability, the first 16 bytes, and
// then a query through SQLite itself.
QString sqliteRegisterFault(const QString &path) {
    const QString name = QDir::toNativeSeparators(path);
    const QString not_ = QStringLiteral("Файл ") + name + QStringLiteral(" не является базой данных Нортапа");
    if (const QString what = notARegularFile(path); !what.isEmpty())
        return not_ + QStringLiteral(": он ") + what + u'.';
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return QStringLiteral("Не удается прочитать файл ") + name + u'.';
    const QByteArray head = f.read(16);
    f.close();
    if (head.isEmpty()) return not_ + QStringLiteral(": файл пуст.");
    // The length 16 takes in the zero byte that ends the literal: 15 characters and the zero make
    // up the signature a SQLite file begins with. A file shorter than that yields fewer bytes and
    // fails the comparison too.
    if (head != QByteArray("SQLite format 3", 16))
        return not_ + QStringLiteral(": это файл другого формата.");
    sqlite3 *h = nullptr;
    // Read-only and without a journal of its own: a foreign file is left exactly as it was.
    const QByteArray file = QFile::encodeName(path);
    int rc = sqlite3_open_v2(file.constData(), &h, SQLITE_OPEN_READONLY, nullptr);
    // Stays -1 when opening, preparing or stepping fails, which is reported below as a damaged
    // file. A readable database gives 0, 1 or 2, and anything less than 2 means that at least one
    // of the two tables is not there.
    int found = -1;
    if (rc == SQLITE_OK) {
        sqlite3_stmt *st = nullptr;
        rc = sqlite3_prepare_v2(h,
                                "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN "
                                "('Пользователи', 'Точки геодезические')",
                                -1, &st, nullptr);
        if (rc == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) found = sqlite3_column_int(st, 0);
        // Harmless after a failed prepare, since finalizing a null statement does nothing. The
        // handle is closed below whatever rc is, because SQLite usually hands one back even when
        // opening failed.
        sqlite3_finalize(st);
    }
    sqlite3_close_v2(h);
    if (found < 0) return not_ + QStringLiteral(": файл поврежден.");
    if (found < 2) return not_ + QStringLiteral(": в нем нет таблиц пользователей и точек.");
    return {};
}

// Returns the first obstacle to writing as a sentence for the user, or an empty string. The disk
// is looked at before the file's own rights, so that a read-only mount is named as the cause
// instead of the file.
QString sqliteWriteFault(const QString &path) {
    const QString name = QDir::toNativeSeparators(path);
    const QByteArray file = QFile::encodeName(path);
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    const QString tail =
        QStringLiteral(": программа записывает в базу данных при каждом входе. Откройте копию, "
                       "доступную для записи, или попросите администратора дать права на "
                       "запись.");
    struct statvfs fs;
    // A failing statvfs() gives no verdict; the access() checks below then decide alone.
    if (::statvfs(file.constData(), &fs) == 0 && (fs.f_flag & ST_RDONLY))
        return QStringLiteral("База данных ") + name + QStringLiteral(" лежит на диске только для чтения") +
               tail;
    if (::access(file.constData(), W_OK) != 0)
        return QStringLiteral("Файл ") + name + QStringLiteral(" доступен только для чтения") + tail;
    // The journal of every write is made beside the file.
    if (::access(folder.constData(), W_OK | X_OK) != 0)
        return QStringLiteral("В папке базы данных ") + name +
               QStringLiteral(" нельзя создавать файлы (журнал записи)") + tail;
    return {};
}

// ---------------------------------------------------------------- TableInfo

const ColumnInfo *TableInfo::column(const QString &n) const {
    // The match is exact, letter case included. The pointer leads into `columns`, so it is good
    // just as long as this TableInfo stays unchanged; for one held in the catalogue,
    // forgetCatalog() ends it.
    for (const auto &c : columns)
        if (c.name == n) return &c;
    return nullptr;
}

int TableInfo::indexOf(const QString &n) const {
    // The result is the position in `columns`, which leaves out the layer's own columns, so it may
    // differ from the column's position in the table itself.
    for (int i = 0; i < columns.size(); ++i)
        if (columns[i].name == n) return i;
    return -1;
}

// ---------------------------------------------------------------- Database

Database::Database(const ConnectionInfo &conn) : conn_(conn) {
    // Nothing is connected yet: open() and createEmpty() call connect() on the finished object.
    // Until then qt() finds no connection under this name.
    connName_ = QStringLiteral("nortap-%1").arg(++connectionCounter);
    dialect_ = makeDialect(conn.engine);
    counts_ = makeCountIndex(*this);
    blocks_ = makeBlockIndex(*this);
}

// Order matters here. Qt wants no query and no handle of a connection alive when it is removed, so
// the kept and the unfreed statements are dropped first.
Database::~Database() {
    if (currentDb == this) currentDb = nullptr;
    unfreed_.clear();
    kept_.clear();
    {
        // The braces around this end the life of the local handle before removeDatabase() runs.
        // The `false` keeps database() from opening a closed connection just to close it again.
        QSqlDatabase d = QSqlDatabase::database(connName_, false);
        if (d.isOpen()) d.close();
    }
    QSqlDatabase::removeDatabase(connName_);
}

int Database::blockSize() {
    return rowsPerBlock.load();
}

void Database::setBlockSize(int rows) {
    // Anything below 2 becomes 2, so 0 or a negative number cannot give an empty block.
    rowsPerBlock.store(std::max(2, rows));
}

Database *Database::current() {
    return currentDb;
}
void Database::setCurrent(Database *db) {
    currentDb = db;
}
void Database::setStatementTimeout(int seconds) {
    // Negative values become 0, which startSession() takes as no limit.
    statementSeconds = std::max(0, seconds);
}
int Database::statementTimeout() {
    return statementSeconds;
}

// Looked up by name at each call instead of being held as a member, so that no copy of the handle
// is left over when the destructor removes the connection. The `false` means that a closed
// connection is handed back as it is, not opened.
QSqlDatabase Database::qt() const {
    return QSqlDatabase::database(connName_, false);
}

// Registers the Qt connection under connName_, opens it and sets up the session. Every failure
// ends in a DbError; the name registered by then is removed by the destructor. `mustExist` matters
// for SQLite alone.
void Database::connect(bool mustExist) {
    const QString name = conn_.displayName();
    if (conn_.engine == Engine::SQLite) {
        // SQLite would create a missing file when it opens it, so a mistyped path has to be caught
        // beforehand or the user would get a new, empty database.
        if (mustExist && !QFileInfo::exists(conn_.path))
            throw DbError(err::FileNotFound, QStringLiteral("Не найден файл базы данных %1.").arg(name));
        if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE")))
            throw DbError(err::CannotOpen, QStringLiteral("Нет драйвера SQLite (пакет libqt6sql6-sqlite)."));
        QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connName_);
        d.setDatabaseName(conn_.path);
        // A write waits for the other copy instead of failing at once.
        d.setConnectOptions(conn_.readOnly
                                ? QStringLiteral("QSQLITE_BUSY_TIMEOUT=15000;QSQLITE_OPEN_READONLY")
                                : QStringLiteral("QSQLITE_BUSY_TIMEOUT=15000"));
        if (!d.open())
            throw DbError(
                err::CannotOpen,
                QStringLiteral("Не удалось открыть базу данных %1: %2").arg(name, d.lastError().text()));
        startSession();
    } else {
        if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL")))
            throw DbError(err::ConnectionFailed,
                          QStringLiteral("Нет драйвера PostgreSQL (пакет libqt6sql6-psql)."));
        QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connName_);
        d.setDatabaseName(conn_.dbname);
        // Host, port and user are passed on only when they are set. Left out, the client library
        // falls back on its own defaults, such as the local socket and its environment variables.
        if (!conn_.host.isEmpty()) d.setHostName(conn_.host);
        if (conn_.port) d.setPort(conn_.port);
        if (!conn_.user.isEmpty()) d.setUserName(conn_.user);
        if (!password_.isEmpty()) d.setPassword(password_);
        // Each host of a list gets its own connect_timeout: a dead first server must not hold the
        // copy long before the next one is asked. Keepalives let a copy notice a server gone from
        // the network while it waits for an answer.
        QStringList options = {
            QStringLiteral("connect_timeout=%1").arg(conn_.host.contains(QLatin1Char(',')) ? 4 : 10),
            QStringLiteral("application_name=nortap"), QStringLiteral("keepalives_idle=10"),
            QStringLiteral("keepalives_interval=3"), QStringLiteral("keepalives_count=3")};
        // A list of ports for several hosts, such as 5432,5433, does not fit the single int that
        // setPort() takes, so it travels among the connection options.
        if (!conn_.ports.isEmpty()) options << QStringLiteral("port=") + conn_.ports;
        // Lets the client library pass over a host of the list whose session does not have the
        // wanted property, for example one that accepts no writes.
        if (!conn_.targetSessionAttrs.isEmpty())
            options << QStringLiteral("target_session_attrs=") + conn_.targetSessionAttrs;
        d.setConnectOptions(options.join(QLatin1Char(';')));
        const bool opened = d.open();
        // Runs before the outcome is looked at, so the password is dropped after a refused login
        // as well. connectAgain() does not need it, since it resets the client library's existing
        // connection object.
        if (!password_.isEmpty()) {
            d.setPassword(QString());
            password_.fill(QChar(0));
            password_.clear();
        }
        if (!opened)
            throw DbError(err::ConnectionFailed,
                          QStringLiteral("Не удалось подключиться к базе данных %1: %2")
                              .arg(name, d.lastError().text().trimmed()));
        startSession();
    }
}

// Holds what belongs to a session and not to the database, so it runs after the first connection
// and again from connectAgain(). A setting made elsewhere is lost at a reconnection unless it was
// handed to keepInSession().
void Database::startSession() {
    if (conn_.engine == Engine::SQLite) {
        const QString name = conn_.displayName();
        try {
            // The rollback journal works on network shares, where WAL does not.
            if (!conn_.readOnly) execDirect(QStringLiteral("PRAGMA journal_mode=DELETE"));
            execDirect(QStringLiteral("PRAGMA foreign_keys=ON"));
            // SQLite reads nothing of the file when it opens it. This first query makes it read
            // the header and the schema, so that a damaged or foreign file is reported here as
            // such and not at some later statement.
            scalar(QStringLiteral("SELECT count(*) FROM sqlite_master"));
        } catch (const DbError &e) {
            throw DbError(
                err::CannotOpen,
                QStringLiteral("Файл %1 поврежден или не является базой данных: %2").arg(name, e.text()));
        }
        struct stat st {};
        // Device and inode of the file as opened. linkDown() compares them with whatever lies
        // under the path later, and leaves the comparison out while the inode is 0.
        if (::stat(QFile::encodeName(conn_.path).constData(), &st) == 0) {
            fileId_[0] = quint64(st.st_dev);
            fileId_[1] = quint64(st.st_ino);
        }
        // SQL functions belong to a SQLite connection, so a reopened file needs them again. They
        // have to be there before readLayer() below, whose triggers call nt_sortkey().
        registerSqliteFunctions(sqliteHandle());
    } else {
        execDirect(QStringLiteral("SET client_min_messages = warning"));
        // A lock another account holds (a table locked, a transaction left open, an advisory lock)
        // costs a statement a bounded wait and a message, never a freeze.
        execDirect(QStringLiteral("SET lock_timeout = '%1s'").arg(lockWaitSeconds()));
        if (conn_.readOnly) execDirect(QStringLiteral("SET default_transaction_read_only = on"));
        // Every join the layer writes starts from the table read and reaches the rows it names by
        // key, so the order written is the plan; searching the orders of the card's eight tables
        // cost 5-20 ms of planning per page read, more than reading the page.
        execDirect(QStringLiteral("SET join_collapse_limit = 1"));
    }
    // Comes before the statement limit is set, so on a new connection the queries that take stock
    // of a large register run without that limit.
    readLayer();
    // Upkeep, which may rightly take longer on a large register, lifts it while it runs.
    if (conn_.engine == Engine::PostgreSQL)
        if (const int t = statementSeconds) {
            // PostgreSQL takes a bare number as milliseconds: 30 seconds go out as 30000.
            // statementSeconds_ keeps what this session was given, and translate() names that
            // figure when the server breaks off a query.
            execDirect(QStringLiteral("SET statement_timeout = ") + QString::number(t * 1000));
            statementSeconds_ = t;
        }
}

namespace {
// The text columns whose alphabetical order an index serves, with the index's name.
struct OrderedColumn {
    // Table, column and index are plain UTF-8 names, of which table and column are quoted where
    // they are used. `include` is a piece of finished SQL with its quotes already in it.
    const char *table;
    const char *column;
    const char *index;
    const char *include; // PostgreSQL: columns the index also carries, for the filters the counts use
};
constexpr OrderedColumn orderedColumns[] = {
    {"Точки геодезические", "Имя", "ix_order_points_name", "\"Ликвидирован\", \"Выбрано\""}};

// Имя gives nt_order_Имя. The prefix is the one isLayerColumn() looks for, which keeps the key out
// of the catalogue.
QString orderColumnName(const QString &column) {
    return QStringLiteral("nt_order_") + column;
}
} // namespace

// Returns the name of the sort key column, or an empty string when the column has none or its key
// cannot be relied on; the caller then has to work out the order itself. keepOrderColumns()
// switches a key off by writing false into the cache, so an existing column can still give an
// empty answer.
QString Database::orderColumn(const QString &table, const QString &column) {
    for (const OrderedColumn &o : orderedColumns)
        if (table == QString::fromUtf8(o.table) && column == QString::fromUtf8(o.column)) {
            const QString c = orderColumnName(column);
            const QString k = table + QLatin1Char('.') + c;
            auto it = orderColumns_.find(k);
            if (it == orderColumns_.end()) it = orderColumns_.insert(k, columnsPresent(table, {c}) > 0);
            return *it ? c : QString();
        }
    return {};
}

// True when the server itself guarantees that the column points to an existing row of
// `referenced`: a foreign key of exactly one column that is marked as validated. A key added as
// NOT VALID does not count, because older rows may break it. On SQLite the answer is false.
bool Database::referenceEnforced(const QString &table, const QString &column, const QString &referenced) {
    if (conn_.engine != Engine::PostgreSQL) return false;
    const QString k = table + QLatin1Char('.') + column + QLatin1Char('>') + referenced;
    auto it = enforced_.find(k);
    if (it == enforced_.end()) {
        bool yes = false;
        try {
            yes =
                scalar(QStringLiteral(
                           "SELECT 1 FROM pg_constraint c JOIN pg_attribute a ON a.attrelid = c.conrelid AND "
                           "a.attnum = c.conkey[1] WHERE c.contype = 'f' AND c.convalidated AND "
                           "cardinality(c.conkey) = 1 AND c.conrelid = to_regclass(?) AND c.confrelid = "
                           "to_regclass(?) AND a.attname = ?"),
                       {quote(table), quote(referenced), column})
                    .isValid();
        } catch (const DbError &e) {
            // Not known to be enforced: the slower, always right path is taken.
            NORTAP_SKIPPED(log::data, e);
        }
        // A failed query is kept as false too, so it is not asked again until forgetCatalog()
        // empties this cache.
        it = enforced_.insert(k, yes);
    }
    return *it;
}

// Upkeep of the sort keys: makes the column where it is missing, fills or repairs the keys and
// makes the index. The work on one column shares a transaction. The cache is emptied at the start
// and again at the end, since the answers held in it may have changed on the way.
void Database::prepareOrderColumns() {
    orderColumns_.clear();
    const QStringList present = tables();
    for (const OrderedColumn &o : orderedColumns) {
        const QString table = QString::fromUtf8(o.table), column = QString::fromUtf8(o.column);
        if (!present.contains(table)) continue;
        const QString t = quote(table), c = quote(column), index = QString::fromUtf8(o.index);
        const QString k = quote(orderColumnName(column));
        const bool there = columnsPresent(table, {orderColumnName(column)}) > 0;
        Transaction tx(*this);
        if (conn_.engine == Engine::PostgreSQL) {
            // The server keeps the column itself, whoever writes the name; a stored column, not an
            // index on the expression, so that counting the rows before a name reads the index alone.
            if (!there) {
                // An index of this name without the key column must be indexing something else.
                // CREATE INDEX IF NOT EXISTS compares nothing but the name, and would leave the
                // old one in place.
                execDirect(QStringLiteral("DROP INDEX IF EXISTS %1").arg(index));
                execDirect(
                    QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 text GENERATED ALWAYS AS (lower(%3)) STORED")
                        .arg(t, k, c));
            }
            // PostgreSQL sorts nulls last unless told otherwise, while SQLite puts them first;
            // NULLS FIRST gives rows without a name the same place on both. Код after the key
            // settles the order of equal names.
            execDirect(QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3 NULLS FIRST, %4) INCLUDE (%5)")
                           .arg(index, t, k, quote(QStringLiteral("Код")), QString::fromUtf8(o.include)));
        } else if (!there) {
            // SQLite gets an ordinary column instead of a generated one. It starts out null, is
            // filled by the UPDATE that follows, and is then kept up by the triggers from
            // keepOrderColumns().
            execDirect(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 TEXT").arg(t, k));
            execDirect(QStringLiteral("UPDATE %1 SET %2 = nt_sortkey(%3)").arg(t, k, c));
        } else if (scalar(QStringLiteral("SELECT 1 FROM %1 WHERE %2 IS NULL AND %3 IS NOT NULL LIMIT 1")
                              .arg(t, k, c))
                       .isValid()) {
            // Rows written by a tool that does not keep the key (the sqlite3 shell, say).
            execDirect(QStringLiteral("UPDATE %1 SET %2 = nt_sortkey(%3) WHERE %2 IS NULL AND %3 IS NOT NULL")
                           .arg(t, k, c));
        }
        // Made after the keys are filled, so that the first filling does not have to maintain the
        // index row by row.
        if (conn_.engine == Engine::SQLite)
            execDirect(QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3)").arg(index, t, k));
        tx.commit();
    }
    // Has to follow the loop: one of these indexes is built on nt_order_Имя, which the loop may
    // only just have added.
    prepareKeyIndexes();
    orderColumns_.clear();
    forgetCatalog();
}

// Adds the missing key columns and nothing more. On PostgreSQL the generated column has its values
// at once; on SQLite it stays null until prepareOrderColumns() fills it. No index is made here.
void Database::addOrderColumns() {
    const QStringList present = tables();
    for (const OrderedColumn &o : orderedColumns) {
        const QString table = QString::fromUtf8(o.table), column = QString::fromUtf8(o.column);
        if (!present.contains(table) || columnsPresent(table, {orderColumnName(column)}) > 0) continue;
        const QString t = quote(table), k = quote(orderColumnName(column)), c = quote(column);
        execDirect(
            conn_.engine == Engine::PostgreSQL
                ? QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 text GENERATED ALWAYS AS (lower(%3)) STORED")
                      .arg(t, k, c)
                : QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 TEXT").arg(t, k));
    }
    orderColumns_.clear();
    forgetCatalog();
}

// Sees to it that names written through this SQLite connection carry their sort key. PostgreSQL
// computes its generated column itself and needs none of this. Temporary triggers end with the
// connection, so they are made anew for each session.
void Database::keepOrderColumns() {
    if (conn_.engine != Engine::SQLite) return;
    const QStringList present = tables();
    for (const OrderedColumn &o : orderedColumns) {
        const QString table = QString::fromUtf8(o.table), column = QString::fromUtf8(o.column);
        if (!present.contains(table) || orderColumn(table, column).isEmpty()) continue;
        const QString t = quote(table), c = quote(column), index = QString::fromUtf8(o.index);
        const QString k = quote(orderColumnName(column));
        // Keys a tool that does not keep them left empty put those rows out of order: the order is
        // computed per query until upkeep fills them.
        if (scalar(
                QStringLiteral("SELECT 1 FROM %1 WHERE %2 IS NULL AND %3 IS NOT NULL LIMIT 1").arg(t, k, c))
                .isValid()) {
            // Overrides the cached "present", so that orderColumn() answers with an empty string
            // for this column although it exists. layerComplete_ records that upkeep has something
            // left to do.
            orderColumns_.insert(table + QLatin1Char('.') + orderColumnName(column), false);
            layerComplete_ = false;
            continue;
        }
        try {
            // Kept in this connection's temporary schema: the file itself names no function of ours.
            execDirect(
                QStringLiteral("CREATE TEMP TRIGGER IF NOT EXISTS %1_ins AFTER INSERT ON main.%2 BEGIN "
                               "UPDATE %2 SET %3 = nt_sortkey(NEW.%4) WHERE rowid = NEW.rowid; END")
                    .arg(index, t, k, c));
            // The UPDATE inside sets the key column, not the column named after OF, so the trigger
            // does not set itself off again.
            execDirect(
                QStringLiteral("CREATE TEMP TRIGGER IF NOT EXISTS %1_upd AFTER UPDATE OF %4 ON main.%2 "
                               "BEGIN UPDATE %2 SET %3 = nt_sortkey(NEW.%4) WHERE rowid = NEW.rowid; END")
                    .arg(index, t, k, c));
        } catch (const DbError &e) {
            qCDebug(log::data).noquote()
                << table << column << "sorted without its order column:" << e.number() << e.text();
            orderColumns_.insert(table + QLatin1Char('.') + orderColumnName(column), false);
        }
    }
}

void Database::keepUserNamesTrimmed() {
    const QString users = QStringLiteral("Пользователи");
    if (conn_.engine != Engine::SQLite || !hasTable(users)) return;
    // The login compares the typed name without the blanks around it: a name stored with them is
    // stored without. Kept, like the order keys, in the connection's temporary schema.
    const QString t = quote(users), n = quote(QStringLiteral("Имя"));
    try {
        // Makes nt_user_name_ins and nt_user_name_upd, named by the first three letters of the
        // operation. A name stored with spaces before or after it is written again without them.
        // The WHEN condition leaves a trimmed name alone, which also stops the correction from
        // causing another one.
        for (const char *op : {"INSERT", "UPDATE OF \"Имя\""})
            execDirect(
                QStringLiteral("CREATE TEMP TRIGGER IF NOT EXISTS nt_user_name_%1 AFTER %2 ON main.%3 WHEN "
                               "NEW.%4 <> trim(NEW.%4, ' ') BEGIN UPDATE %3 SET %4 = trim(NEW.%4, ' ') "
                               "WHERE rowid = NEW.rowid; END")
                    .arg(QString::fromLatin1(op).left(3).toLower(), QString::fromUtf8(op), t, n));
    } catch (const DbError &) {
        // A read-only file: nothing is stored through this connection anyway.
    }
}

// Takes stock of the helper structures and puts the result in layerComplete_, which starts as true
// and can only be turned to false on the way. The check for missing key columns comes before
// keepOrderColumns(), which may switch off a column that is present. The catalogue is emptied
// before and after, so that nothing read in between is kept.
void Database::readLayer() {
    orderColumns_.clear();
    layerComplete_ = true;
    forgetCatalog();
    const QStringList present = tables();
    for (const OrderedColumn &o : orderedColumns)
        if (present.contains(QString::fromUtf8(o.table)) &&
            orderColumn(QString::fromUtf8(o.table), QString::fromUtf8(o.column)).isEmpty())
            layerComplete_ = false;
    keepOrderColumns();
    keepUserNamesTrimmed();
    if (!counts_->read()) layerComplete_ = false;
    if (!blocks_->read()) layerComplete_ = false;
    forgetCatalog();
}

// Only makes a note; the work is done by catchUp() when no transaction is open. Being a set, it
// holds a table once however many writes ask for it.
void Database::noteMerge(const QString &table) {
    dueMerges_.insert(table);
}

void Database::noteLargeBlock(const QString &table, int o, qint64 b) {
    dueCuts_.insert({table, {o, b}});
}

// Does the upkeep noted by noteMerge() and noteLargeBlock(). It stays out of open transactions, so
// that a failure here cannot spoil a user's save. The flag stops it from starting again inside
// itself, since a commit made during the work calls it once more.
void Database::catchUp() {
    if (catchingUp_ || inTransaction() || (dueMerges_.isEmpty() && dueCuts_.isEmpty())) return;
    catchingUp_ = true;
    // The lists are taken out before the work starts. Notes made while it runs go into the emptied
    // ones and wait for the next call, instead of changing a container that is being walked
    // through.
    const QSet<QString> merges = std::exchange(dueMerges_, {});
    const auto cuts = std::exchange(dueCuts_, {});
    for (const QString &t : merges)
        try {
            counts_->merge(t);
            blocks_->merge(t);
        } catch (const DbError &e) {
            // Counted the slower way until a later write merges them.
            qCDebug(log::data).noquote() << t << "kept counts not merged:" << e.number() << e.text();
        }
    for (const auto &c : cuts)
        try {
            blocks_->split(c.first, c.second.first, c.second.second);
        } catch (const DbError &e) {
            qCDebug(log::data).noquote() << c.first << "large block not cut:" << e.number() << e.text();
        }
    catchingUp_ = false;
}

namespace {
// Indexes in the orders record sets read, carrying the columns of the navigator's filters and the
// card's inner join. The marked points lead theirs: "Выбранное" is a range of it, in either order,
// however far into the whole order the first marked point stands. SQLite carries no columns beside
// an index's own, and its index on "Выбрано" alone already serves the marked points by key (its
// entries end with the key); without one by name, a page of them by name sorted every marked point.
struct KeyIndex {
    // `columns` and `include` are for PostgreSQL and `sqliteColumns` is for SQLite. These are
    // pieces of finished SQL, quotes included, and go into the statement as they stand.
    const char *table;
    const char *index;
    const char *columns;
    const char *include;
    const char *sqliteColumns; // null: PostgreSQL only
};
constexpr KeyIndex keyIndexes[] = {
    {"Точки геодезические", "ix_order_points_key", "\"Код\"", "\"Ликвидирован\", \"Выбрано\", \"Оператор\"",
     nullptr},
    {"Точки геодезические", "ix_order_points_marked", "\"Выбрано\", \"Код\"", "\"Ликвидирован\"", nullptr},
    {"Точки геодезические", "ix_order_points_marked_name",
     "\"Выбрано\", \"nt_order_Имя\" NULLS FIRST, \"Код\"", "\"Ликвидирован\"",
     "\"Выбрано\", \"nt_order_Имя\""}};
} // namespace

// Tries each index separately: one that cannot be made is logged, and the next is still attempted.
// An existing index is recognised by its name alone, so a changed list of columns takes effect
// only under a new index name.
void Database::prepareKeyIndexes() {
    const bool lite = conn_.engine == Engine::SQLite;
    const QStringList present = tables();
    for (const KeyIndex &k : keyIndexes) {
        const QString table = QString::fromUtf8(k.table), index = QString::fromUtf8(k.index);
        if (!present.contains(table) || (lite && !k.sqliteColumns)) continue;
        try {
            // Asked first: CREATE INDEX IF NOT EXISTS would wait for every writer of the table.
            if (scalar(
                    lite ? QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'index' AND tbl_name = ? "
                                          "AND name = ?")
                         : QStringLiteral("SELECT 1 FROM pg_namespace n JOIN pg_class c ON c.relnamespace = "
                                          "n.oid JOIN pg_index x ON x.indrelid = c.oid JOIN pg_class i ON "
                                          "i.oid = x.indexrelid WHERE n.nspname = current_schema() AND "
                                          "c.relname = ? AND i.relname = ?"),
                    {table, index})
                    .isValid())
                continue;
            if (lite)
                execDirect(QStringLiteral("CREATE INDEX %1 ON %2 (%3)")
                               .arg(index, quote(table), QString::fromUtf8(k.sqliteColumns)));
            else
                execDirect(QStringLiteral("CREATE INDEX %1 ON %2 (%3) INCLUDE (%4)")
                               .arg(index, quote(table), QString::fromUtf8(k.columns),
                                    QString::fromUtf8(k.include)));
        } catch (const DbError &e) {
            // Without the right to add it (a register opened read-only), the rows are sorted instead.
            qCDebug(log::data).noquote()
                << table << "index" << index << "not made, rows sorted:" << e.number() << e.text();
        }
    }
}

// The driver hands out its handle as a pointer inside a QVariant. The type name is compared first
// because the cast below would accept anything. The handle stays the driver's: it must not be
// closed here, and it goes stale when the connection is reopened.
sqlite3 *Database::sqliteHandle() const {
    if (conn_.engine != Engine::SQLite) return nullptr;
    const QSqlDatabase d = qt();
    if (!d.driver()) return nullptr;
    const QVariant v = d.driver()->handle();
    if (v.isValid() && qstrcmp(v.typeName(), "sqlite3*") == 0)
        return *static_cast<sqlite3 *const *>(v.data());
    return nullptr;
}

// Null for the other engine, for a missing driver and for an unexpected handle type. linkDown()
// counts null as a lost connection.
PGconn *Database::postgresHandle() const {
    if (conn_.engine != Engine::PostgreSQL) return nullptr;
    const QSqlDatabase d = qt();
    if (!d.driver()) return nullptr;
    const QVariant h = d.driver()->handle();
    // The driver names the type by its C name.
    if (h.isValid() && (qstrcmp(h.typeName(), "PGconn*") == 0 || qstrcmp(h.typeName(), "pg_conn*") == 0))
        return *static_cast<PGconn *const *>(h.data());
    return nullptr;
}

// For work done directly on the raw handle. Message and extended code are packed the way the Qt
// driver would deliver them, so that translate() gives the same numbers. It has to be called right
// after the failure, because the next SQLite call on the handle replaces both.
DbError Database::sqliteError() const {
    sqlite3 *h = sqliteHandle();
    if (!h) return DbError(err::CannotOpen, QStringLiteral("Нет соединения с базой данных"));
    return translate(QSqlError(QString(), QString::fromUtf8(sqlite3_errmsg(h)), QSqlError::StatementError,
                               QString::number(sqlite3_extended_errcode(h))));
}

// Takes the message from the result or, when there is none, from the connection, in which case no
// SQLSTATE is known and translate() falls through to the general number. The result is not freed
// here; that is left to the caller.
DbError Database::postgresError(const PGresult *r) const {
    const char *state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    const QString text = r ? QString::fromUtf8(PQresultErrorMessage(r)).trimmed()
                           : QString::fromUtf8(PQerrorMessage(postgresHandle())).trimmed();
    return translate(
        QSqlError(QString(), text, QSqlError::StatementError, QString::fromLatin1(state ? state : "")));
}

// If connect() throws, the unique_ptr destroys the half-made object, and its destructor takes the
// name out of Qt's list again.
std::unique_ptr<Database> Database::open(const ConnectionInfo &conn) {
    std::unique_ptr<Database> db(new Database(conn));
    db->connect(true);
    return db;
}

std::unique_ptr<Database> Database::open(const ConnectionInfo &conn, const QString &password) {
    std::unique_ptr<Database> db(new Database(conn));
    // Held just until connect() has tried to open the connection, where it is overwritten and
    // emptied.
    db->password_ = password;
    db->connect(true);
    return db;
}

// Makes a new database and refuses to touch one that has content. For SQLite the file must not
// exist yet. For PostgreSQL a database that exists is accepted if it shows no tables, and a
// missing one is created first.
std::unique_ptr<Database> Database::createEmpty(const ConnectionInfo &conn) {
    if (conn.engine == Engine::SQLite) {
        if (QFileInfo::exists(conn.path))
            throw DbError(err::CannotOpen,
                          QStringLiteral("База данных %1 уже существует: она не будет перезаписана.")
                              .arg(conn.displayName()));
        // A mistyped folder would otherwise grow a new tree of folders.
        if (const QFileInfo folder(QFileInfo(conn.path).absolutePath()); !folder.isDir())
            throw DbError(err::CannotOpen, QStringLiteral("Папка %1 не найдена.")
                                               .arg(QDir::toNativeSeparators(folder.absoluteFilePath())));
        // Made by us first, readable by its owner only: SQLite would leave it to the umask, and
        // the file holds every coordinate in the clear. An empty file is an empty database.
        const int fd =
            ::open(QFile::encodeName(conn.path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        // EEXIST here means that the file appeared after the check at the top. O_EXCL makes
        // looking and creating one step, so such a file is neither opened nor emptied.
        if (fd < 0)
            throw DbError(err::CannotOpen,
                          errno == EEXIST
                              ? QStringLiteral("База данных %1 уже существует: она не будет перезаписана.")
                                    .arg(conn.displayName())
                              : QStringLiteral("Не удалось создать файл базы данных %1: %2")
                                    .arg(conn.displayName(), QString::fromLocal8Bit(std::strerror(errno))));
        ::close(fd);
        std::unique_ptr<Database> db(new Database(conn));
        db->connect(false);
        return db;
    }
    std::unique_ptr<Database> db(new Database(conn));
    try {
        db->connect(true);
    } catch (const DbError &e) {
        // A missing database is told from other failures by the server's words, in English or in
        // Russian. Any other failure, such as a refused login, is passed on unchanged.
        if (!e.text().contains(QStringLiteral("does not exist")) &&
            !e.text().contains(QStringLiteral("не существует")))
            throw;
        ConnectionInfo admin = conn;
        // CREATE DATABASE needs a connection to some other database, and postgres is the customary
        // one. The statement must not run inside a transaction, and execDirect() does not open
        // one. The block ends this connection before the new database is opened.
        admin.dbname = QStringLiteral("postgres");
        {
            auto a = open(admin);
            a->execDirect(QStringLiteral("CREATE DATABASE ") + a->quote(conn.dbname) +
                          QStringLiteral(" ENCODING 'UTF8' TEMPLATE template0"));
        }
        // Destroys the object whose connection failed and starts over with a fresh one under a new
        // connection name.
        db.reset(new Database(conn));
        db->connect(true);
    }
    if (!db->tables().isEmpty())
        throw DbError(
            err::CannotOpen,
            QStringLiteral("База данных %1 не пуста: она не будет перезаписана.").arg(conn.displayName()));
    return db;
}

namespace {
// Gives a value the form the engine stores. SQLite has no date type, so dates go in as ISO text,
// which sorts in order of time: 5 March 1999 becomes 1999-03-05, and with half past two in the
// afternoon 1999-03-05 14:30:00. A time of exactly midnight is dropped, and so are milliseconds.
// Truth values become 1 or 0.
QVariant bindable(const QVariant &v, Engine e) {
    if (!v.isValid() || v.isNull()) return QVariant();
    if (e == Engine::SQLite) {
        switch (v.typeId()) {
        case QMetaType::QDate:
            return v.toDate().toString(QStringLiteral("yyyy-MM-dd"));
        case QMetaType::QDateTime: {
            QDateTime dt = v.toDateTime();
            if (dt.time() == QTime(0, 0)) return dt.date().toString(QStringLiteral("yyyy-MM-dd"));
            return dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        }
        case QMetaType::Bool:
            return v.toBool() ? 1 : 0;
        default:
            return v;
        }
    }
    // For PostgreSQL a plain date is sent as midnight of that day; other values go to the driver
    // as they are.
    if (v.typeId() == QMetaType::QDate) return QDateTime(v.toDate(), QTime(0, 0));
    return v;
}
} // namespace

// `params` fill the question marks in their order. `deleting` does not change the statement, only
// the report of a broken reference: DeleteRefused instead of ReferenceMissing.
QSqlQuery Database::exec(const QString &sql, const QVariantList &params, bool deleting) {
    return run(sql, deleting, [&](QSqlQuery &q) {
        for (const QVariant &p : params)
            q.addBindValue(bindable(p, conn_.engine));
    });
}

// The keys are written without the colon: a key "a" fills :a in the text. Values are matched by
// name, so the order in which the hash is walked does not matter.
QSqlQuery Database::execNamed(const QString &sql, const QHash<QString, QVariant> &values) {
    return run(sql, false, [&](QSqlQuery &q) {
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            q.bindValue(QLatin1Char(':') + it.key(), bindable(*it, conn_.engine));
    });
}

// The common path of exec() and execNamed(). `bind` is a function and not a list because a
// repeated attempt builds a new query that needs its values again. What counts as a read is
// decided by the first word alone, so a statement that begins with WITH is treated as a change.
QSqlQuery Database::run(const QString &sql, bool deleting, const std::function<void(QSqlQuery &)> &bind) {
    checkTransactionLink();
    const bool read = sql.trimmed().startsWith(QLatin1String("SELECT"), Qt::CaseInsensitive);
    // Taken before the statement runs, so the generation moves on even if it fails. Cached
    // readings that compare it are then read again, which costs a query but does not show old
    // data.
    if (!read) writes_ = ++writeCounter;
    QSqlQuery q(qt());
    q.setForwardOnly(true);
    // The server parses a prepared statement at once: a lock on a table it names is waited for here.
    bool ok = q.prepare(sql);
    if (ok) {
        bind(q);
        ok = q.exec();
    }
    if (!ok) {
        const DbError e = withHolders(translate(q.lastError(), deleting), q.lastError());
        if (!reconnecting_ && lostWith(q.lastError())) {
            // Lets go of the statement of the dead connection before a new one is made. The error
            // was translated above, because q carries no error after this.
            q = QSqlQuery();
            // A read runs once more on the new connection; a change may have been done before the
            // connection went, so it is never repeated.
            recover(read && !inTransaction(), false);
            // Reached only when recover() returns, that is, for a read outside a transaction once
            // the connection is back. In the other cases recover() has thrown.
            return run(sql, deleting, bind);
        }
        if (conn_.engine == Engine::PostgreSQL && txDepth_ > 0) {
            txFailed_ = true;
            // The server now refuses everything but the rollback, the statement's DEALLOCATE
            // included: the statement is let go once the transaction has ended.
            unfreed_ << q;
        }
        throw e;
    }
    return q;
}

// For queries that come again and again: the prepared statement is kept under its text and used
// again with new values. The first `columns` values of each row are copied out. It does not move
// the write generation and repeats the query after a lost connection, so it must be given reads
// only.
std::vector<std::vector<QVariant>> Database::rows(const QString &sql, const QVariantList &params,
                                                  int columns) {
    checkTransactionLink();
    auto it = kept_.find(sql);
    if (it == kept_.end()) {
        QSqlQuery q(qt());
        q.setForwardOnly(true);
        if (!q.prepare(sql)) {
            const DbError e = withHolders(translate(q.lastError()), q.lastError());
            if (!reconnecting_ && lostWith(q.lastError())) {
                q = QSqlQuery();
                recover(!inTransaction(), false);
                return rows(sql, params, columns);
            }
            throw e;
        }
        it = kept_.insert(sql, q);
        // Bounded: a few statement texts per record set, but finds and filters make new ones.
        keptOrder_.append(sql);
        // The oldest statement goes first, by the time of its first preparation and not of its
        // last use: the 201st text pushes out the first. The one just added stands at the end of
        // the list and stays.
        while (keptOrder_.size() > 200)
            kept_.remove(keptOrder_.takeFirst());
        // A removal moves other entries of the hash: the iterator is taken again.
        it = kept_.find(sql);
    }
    QSqlQuery &q = *it;
    // Values are set by position on a statement that was used before, so the caller has to give
    // one for every question mark in the text.
    for (int i = 0; i < params.size(); ++i)
        q.bindValue(i, bindable(params[i], conn_.engine));
    if (!q.exec()) {
        const DbError e = withHolders(translate(q.lastError()), q.lastError());
        if (!reconnecting_ && lostWith(q.lastError())) {
            // Dropped before recover(), which empties kept_ while reconnecting and would leave
            // `it` pointing nowhere.
            kept_.erase(it);
            keptOrder_.removeAll(sql);
            recover(!inTransaction(), false);
            return rows(sql, params, columns);
        }
        if (conn_.engine == Engine::PostgreSQL && txDepth_ > 0) {
            txFailed_ = true;
            // The copy shares the statement, which therefore outlives its removal from kept_ below
            // and is let go when the transaction ends.
            unfreed_ << q;
        }
        // A statement that failed is not used again; the next call with the same text prepares a
        // new one.
        kept_.erase(it);
        keptOrder_.removeAll(sql);
        throw e;
    }
    std::vector<std::vector<QVariant>> out;
    while (q.next()) {
        std::vector<QVariant> r(columns);
        for (int c = 0; c < columns; ++c)
            r[c] = q.value(c);
        out.push_back(std::move(r));
    }
    // Lets go of the result at once: a SQLite statement left open holds a read lock on the file.
    q.finish();
    return out;
}

// The first value of the first row, or an invalid QVariant when there is no row. Callers that
// select a constant 1 use isValid() on the result as the answer to whether anything was found.
QVariant Database::scalar(const QString &sql, const QVariantList &params) {
    QSqlQuery q = exec(sql, params);
    return q.next() ? q.value(0) : QVariant();
}

// Sends the text as it stands, without preparing it: for schema changes, settings and transaction
// commands. Each call counts as a write, a SET included, and none is repeated, because recover()
// is called with false and so ends in an exception.
void Database::execDirect(const QString &sql) {
    checkTransactionLink();
    writes_ = ++writeCounter;
    QSqlQuery q(qt());
    if (!q.exec(sql)) {
        const DbError e = withHolders(translate(q.lastError()), q.lastError());
        if (!reconnecting_ && lostWith(q.lastError())) {
            q = QSqlQuery();
            // COMMIT is recognised by its exact text. If the connection goes during it, nobody can
            // tell whether the server finished, and the message then says so instead of claiming
            // that nothing was saved. commit() therefore has to keep this spelling.
            recover(false, sql == QLatin1String("COMMIT"));
        }
        throw e;
    }
}

namespace {

// The user's name behind a register's account, where the connection may read the users' names.
const QString UserName = QStringLiteral(
    "(SELECT u.\"Имя\" FROM \"Пользователи\" u WHERE to_regprocedure('nortap.role_prefix()') IS NOT NULL "
    "AND a.usename ~ '_u[0-9]{1,18}$' AND u.\"Код\" = substring(a.usename FROM '_u([0-9]{1,18})$')::bigint "
    "AND has_column_privilege('\"Пользователи\"', 'Имя', 'SELECT'))");

// The accounts of the sessions that the query lists (pid, usename), named in one phrase; the
// register's users by their names where this connection may read them.
QString describeAs(Database &db, const QString &sql, const QVariantList &params) {
    // The query must give the process number, the account and the user's name, in that order. At
    // most three sessions are named; further rows are not read. An account that could not be seen
    // leaves the process number alone.
    QStringList who;
    {
        QSqlQuery q = db.exec(sql, params);
        while (q.next() && who.size() < 3) {
            const QString account = q.value(1).toString();
            QString text = account.isEmpty() ? QStringLiteral("процесс %1").arg(q.value(0).toLongLong())
                                             : QStringLiteral("учетная запись %1 (процесс %2)")
                                                   .arg(account, QString::number(q.value(0).toLongLong()));
            if (!q.value(2).toString().isEmpty())
                text += QStringLiteral(", пользователь ") + q.value(2).toString();
            who << text;
        }
    }
    return who.join(QStringLiteral("; "));
}

std::atomic<int> waitSeconds{5};

} // namespace

int lockWaitSeconds() {
    return waitSeconds.load();
}

void setLockWaitSeconds(int seconds) {
    // At least 1, because PostgreSQL takes a lock_timeout of 0 as waiting without end. An open
    // session keeps its old limit until startSession() runs again.
    waitSeconds.store(std::max(1, seconds));
}

// The user names need the right to read them, which the account a copy starts with lacks.
QString Database::describeSessions(const QString &sql, const QVariantList &params) {
    // `sql` has %1 where the user's name belongs. The first attempt puts the subquery on the
    // users' table there, the second a plain NULL, so that the accounts at least are named. When
    // both fail the text is empty: this helps to word an error message and must not replace the
    // error with one of its own.
    try {
        return describeAs(*this, sql.arg(UserName), params);
    } catch (const DbError &) {
    }
    try {
        return describeAs(*this, sql.arg(QStringLiteral("NULL")), params);
    } catch (const DbError &) {
    }
    return QString();
}

// Lists the other sessions of this database that hold a table lock strong enough to stop writers,
// or that have a transaction which has been given a number, as happens when it writes. These are
// candidates, not a proven holder. Inside a transaction it does not ask, since a failing query
// would spoil that transaction.
QString Database::writeLockHolders() {
    if (conn_.engine != Engine::PostgreSQL || inTransaction()) return QString();
    return describeSessions(
        QStringLiteral("SELECT DISTINCT l.pid, a.usename, %1 FROM pg_locks l LEFT JOIN pg_stat_activity a ON "
                       "a.pid = l.pid WHERE l.granted AND l.pid <> pg_backend_pid() AND ((l.locktype = "
                       "'relation' AND l.database = (SELECT oid FROM pg_database WHERE datname = "
                       "current_database()) AND l.mode IN ('ShareLock', 'ShareRowExclusiveLock', "
                       "'ExclusiveLock', 'AccessExclusiveLock')) OR (l.locktype = 'transactionid' AND "
                       "a.datname = current_database())) ORDER BY 1"),
        {});
}

// Rewords a single case, a lock not granted within lock_timeout (55P03), adding who may be holding
// it. Any other error comes back unchanged, and the error number is kept in both cases.
DbError Database::withHolders(const DbError &e, const QSqlError &raw) {
    if (conn_.engine != Engine::PostgreSQL || raw.nativeErrorCode() != QStringLiteral("55P03")) return e;
    // Asked on this connection, which an open transaction's failure leaves unable to ask.
    const QString who = txDepth_ > 0 ? QString() : writeLockHolders();
    return DbError(e.number(), QStringLiteral("Запись или таблица занята: ожидание прервано через %1 с. %2")
                                       .arg(lockWaitSeconds())
                                       .arg(who.isEmpty() ? QStringLiteral("Ее держит другой сеанс сервера.")
                                                          : QStringLiteral("Ее держит %1.").arg(who)) +
                                   QStringLiteral(" (") + raw.databaseText().trimmed() + QLatin1Char(')'));
}

// ---------------------------------------------------------------- lost connections

namespace {
// One watcher for the whole process. It is told of a loss, of the waiting, and of success or
// failure, and it runs inside the statement that noticed the loss.
Database::LinkWatcher linkWatcher;
int reconnectWaitMs = 15000;

// The server's own words when it refused a login (class 28: a wrong password, an account dropped or
// not let in), from a verbose message ("FATAL:  28P01: password authentication failed ..."), which
// carries the code in any language of the server's; empty for any other failure (no server, one
// still starting: 57P03).
QString refusedLogin(const QString &message) {
    static const QRegularExpression re(QStringLiteral(":  28(?:000|P01): ([^\\n]*)"));
    const QRegularExpressionMatch m = re.match(message);
    return m.hasMatch() ? m.captured(1).trimmed() : QString();
}

void tell(Database::Link l, const QString &text) {
    if (linkWatcher) linkWatcher(l, text);
}
} // namespace

void Database::setLinkWatcher(LinkWatcher watcher) {
    linkWatcher = std::move(watcher);
}
int Database::reconnectWait() {
    return reconnectWaitMs;
}
void Database::setReconnectWait(int ms) {
    // The limit is looked at after an attempt, so 0 still means one try.
    reconnectWaitMs = ms;
}

// Decides whether a failed statement failed because the connection is gone. An ordinary server
// error, such as 23505, is settled by its code alone; an empty code or 57P01 leads to a small test
// query.
bool Database::lostWith(const QSqlError &e) const {
    if (linkDown()) return true;
    if (conn_.engine != Engine::PostgreSQL) return false;
    // The client library may not have seen the end of the connection yet (a server killed while
    // the statement was sent): an error the server did not give, or one of its shutdown, is asked
    // about once more. Any other error of the server's is an answer: the connection is there.
    const QString code = e.nativeErrorCode();
    if (!code.isEmpty() && !code.startsWith(QLatin1String("08")) && !code.startsWith(QLatin1String("57P")))
        return false;
    PGconn *h = postgresHandle();
    if (!h) return true;
    PGresult *r = PQexec(h, "SELECT 1");
    // An answer with an SQLSTATE proves that the server is there, even when it is a refusal.
    // Within a failed transaction SELECT 1 is refused in just this way, and that must not pass for
    // a lost connection.
    const bool answered = r && PQresultErrorField(r, PG_DIAG_SQLSTATE) != nullptr;
    const bool ok = r && PQresultStatus(r) == PGRES_TUPLES_OK;
    PQclear(r);
    return PQstatus(h) == CONNECTION_BAD || (!ok && !answered);
}

// Sends nothing to the server: for PostgreSQL it reports what the client library already knows,
// which can lag behind the truth, so lostWith() asks further. For SQLite it looks at the file
// under the path.
bool Database::linkDown() const {
    if (conn_.engine == Engine::PostgreSQL) {
        PGconn *h = postgresHandle();
        return !h || PQstatus(h) == CONNECTION_BAD;
    }
    struct stat st {};
    if (::stat(QFile::encodeName(conn_.path).constData(), &st) != 0) return true;
    // A share mounted again, or the file put back from elsewhere: the open file is not the one there.
    return fileId_[1] != 0 && (quint64(st.st_dev) != fileId_[0] || quint64(st.st_ino) != fileId_[1]);
}

// Does not run the statement, only remembers it. connectAgain() runs the remembered ones in the
// order they were added, after startSession(), to bring a new session into the same state.
void Database::keepInSession(const QString &sql, const QVariantList &params) {
    sessionState_.append({sql, params});
}

void Database::forgetInSession(const QString &sql, const QVariantList &params) {
    // Text and values must equal those given to keepInSession(). One entry is removed, so a
    // statement remembered twice has to be forgotten twice.
    sessionState_.removeOne(QPair<QString, QVariantList>(sql, params));
}

// One attempt, with failure returned as false instead of thrown so that reconnect() can go on
// trying. A refused login is also noted in refused_. Success means that the link is up and the
// session is fully set up again, remembered statements included.
bool Database::connectAgain() {
    // Statements prepared on the old connection name nothing on the new one.
    unfreed_.clear();
    kept_.clear();
    keptOrder_.clear();
    QSqlDatabase d = qt();
    if (conn_.engine == Engine::PostgreSQL) {
        PGconn *h = postgresHandle();
        if (!h) return false;
        // The client library keeps the address and the password of the connection: nothing of
        // them is held here. Its verbose messages carry the server's error code.
        const PGVerbosity was = PQsetErrorVerbosity(h, PQERRORS_VERBOSE);
        // Resets the connection within the same PGconn, so the Qt driver's pointer to it stays
        // good. The driver does not notice the new session, which is why its own settings are sent
        // by hand further down.
        PQreset(h);
        PQsetErrorVerbosity(h, was);
        refused_.clear();
        if (PQstatus(h) != CONNECTION_OK) {
            refused_ = refusedLogin(QString::fromUtf8(PQerrorMessage(h)));
            return false;
        }
    } else {
        // Checked first because opening a missing path would make SQLite create an empty file in
        // place of the register.
        if (!QFileInfo::exists(conn_.path)) return false;
        d.close();
        if (!d.open()) return false;
    }
    try {
        if (conn_.engine == Engine::PostgreSQL) {
            // What the driver sets on a connection it opens itself.
            execDirect(QStringLiteral("SET CLIENT_ENCODING TO 'UNICODE'"));
            execDirect(QStringLiteral("SET DATESTYLE TO 'ISO'"));
            execDirect(QStringLiteral("SET bytea_output TO escape"));
            execDirect(QStringLiteral("SET TIME ZONE 'UTC'"));
        }
        startSession();
        for (const auto &[sql, params] : sessionState_)
            exec(sql, params);
    } catch (const DbError &) {
        return false;
    }
    return true;
}

// Tries until the link is back, the server refuses the login or the waiting time is used up, and
// holds the calling thread meanwhile. While reconnecting_ is set, a statement that fails during
// the set-up does not start a second reconnection, and checkTransactionLink() lets the set-up
// pass.
bool Database::reconnect() {
    if (reconnecting_) return false;
    reconnecting_ = true;
    // The same words for a shared folder: it is on a file server.
    const QString lost = QStringLiteral("Соединение с сервером потеряно…");
    tell(Link::Lost, lost);
    QElapsedTimer t;
    t.start();
    int pause = 50;
    bool back = false;
    for (;;) {
        if (connectAgain()) {
            back = true;
            break;
        }
        // A server that answers and refuses the login (its session was ended on purpose) gives the
        // same answer after any wait.
        if (!refused_.isEmpty() || t.elapsed() >= reconnectWaitMs) break;
        tell(Link::Waiting, lost);
        // The pauses go 50, 100, 200, 400 and then 500 ms. The last is cut to the time left: with
        // a limit of 15000 and 14800 gone, it sleeps 200 instead of 500. At least 1 ms is kept.
        QThread::msleep(qMin<qint64>(pause, qMax<qint64>(1, reconnectWaitMs - t.elapsed())));
        pause = qMin(pause * 2, 500);
    }
    reconnecting_ = false;
    // Remembered after a failure, so that the next outermost begin() tries to reconnect before it
    // starts a save.
    linkLost_ = !back;
    if (!back) {
        tell(Link::Failed, refused_.isEmpty() ? lost : lost + QStringLiteral(" сервер отказал во входе"));
        return false;
    }
    ++reconnects_;
    // Whatever was read before may have changed meanwhile: cached readings compare this.
    writes_ = ++writeCounter;
    tell(Link::Restored, lost + QStringLiteral(" восстановлено"));
    return true;
}

// Returns only if the connection is back and `read` allows the caller to repeat its statement.
// Every other combination throws ConnectionFailed, with words that tell the user whether to save
// again or to log in anew.
void Database::recover(bool read, bool committing) {
    // Marked before reconnecting, because after success the new connection looks healthy although
    // the transaction on the old one is gone.
    if (txDepth_ > 0) txLost_ = true;
    const bool back = reconnect();
    if (back && read) return;
    const QString what = committing
                             ? QStringLiteral("Соединение с базой данных потеряно во время сохранения: "
                                              "сохранено ли изменение, неизвестно. Проверьте запись.")
                             : QStringLiteral("Соединение с базой данных было потеряно: изменения не "
                                              "сохранены.");
    throw DbError(err::ConnectionFailed,
                  back ? what + QStringLiteral(" Соединение восстановлено: сохраните их еще раз.")
                       : what + QLatin1Char(' ') + whyNotBack());
}

QString Database::whyNotBack() const {
    if (!refused_.isEmpty())
        return QStringLiteral("Сервер отказал во входе (%1): пароль учетной записи изменен или она удалена. "
                              "Войдите в программу заново.")
            .arg(refused_);
    return QStringLiteral("Восстановить соединение за %1 с не удалось.").arg(reconnectWaitMs / 1000);
}

// After a loss inside a transaction the new connection has none open. A later statement of the
// same save would then run on its own and be stored at once, leaving half a save, so it is refused
// here until begin(), commit() or rollback() clears the mark.
void Database::checkTransactionLink() const {
    if (txLost_ && !reconnecting_)
        throw DbError(err::ConnectionFailed,
                      QStringLiteral("Соединение с базой данных было потеряно: изменения "
                                     "не сохранены."));
}

// Brings the codes of both engines to one set of numbers. The helper `make` puts the engine's own
// words in brackets after the explanation, or uses them alone when there is no explanation.
DbError Database::translate(const QSqlError &e, bool deleting) const {
    const QString text = e.databaseText().isEmpty() ? e.text() : e.databaseText();
    const QString code = e.nativeErrorCode();
    auto make = [&](int n, const QString &what) {
        return DbError(n, what.isEmpty() ? text
                                         : what + QStringLiteral(" (") + text.trimmed() + QLatin1Char(')'));
    };
    if (conn_.engine == Engine::SQLite) {
        // The driver gives the extended result code; the message only tells apart what one code
        // covers (which CHECK failed, what a plain SQLITE_ERROR was about).
        const int extended = code.toInt();
        // The low byte of an extended code is the primary one: SQLITE_CONSTRAINT_FOREIGNKEY is
        // 787, and 787 & 0xff is 19, SQLITE_CONSTRAINT. A code that is not a number turns into 0
        // and ends in the default branch.
        switch (extended & 0xff) {
        case SQLITE_CONSTRAINT:
            switch (extended) {
            case SQLITE_CONSTRAINT_FOREIGNKEY:
                if (deleting)
                    return make(err::DeleteRefused,
                                QStringLiteral("Запись связана с записями другой таблицы"));
                return make(err::ReferenceMissing,
                            QStringLiteral("Ссылка указывает на несуществующую запись"));
            case SQLITE_CONSTRAINT_CHECK:
                // The layer's checks of a text's size test its length().
                if (text.contains(QStringLiteral("length")))
                    return make(err::FieldTooSmall, QStringLiteral("Текст длиннее, чем допускает поле"));
                return make(err::TypeMismatch, QStringLiteral("Значение не подходит для поля"));
            case SQLITE_CONSTRAINT_UNIQUE:
            case SQLITE_CONSTRAINT_PRIMARYKEY:
                return make(err::DuplicateKey, QStringLiteral("Такое значение уже есть"));
            default:
                return make(err::Other, QString());
            }
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return make(err::Locked, QStringLiteral("База данных занята другой копией программы"));
        case SQLITE_MISMATCH:
            return make(err::TypeMismatch, QStringLiteral("Несоответствие типа данных"));
        case SQLITE_TOOBIG:
            return make(err::Other, QStringLiteral("Условие слишком велико для базы данных: сократите его"));
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
            return make(err::CannotOpen, QStringLiteral("Файл базы данных поврежден"));
        case SQLITE_ERROR:
            // One code for every fault of a statement's text.
            if (text.contains(QStringLiteral("no such column")))
                return make(err::UnknownName, QStringLiteral("Неизвестное имя поля"));
            if (text.contains(QStringLiteral("too large")) || text.contains(QStringLiteral("too many")))
                return make(err::Other,
                            QStringLiteral("Условие слишком велико для базы данных: сократите его"));
            return make(err::Other, QString());
        default:
            return make(err::Other, QString());
        }
    }
    // From here on the code is an SQLSTATE of PostgreSQL. 23503 is a broken reference, worded as
    // in the SQLite branch according to whether a row was being deleted.
    if (code == QStringLiteral("23503")) {
        if (deleting)
            return make(err::DeleteRefused, QStringLiteral("Запись связана с записями другой таблицы"));
        return make(err::ReferenceMissing, QStringLiteral("Ссылка указывает на несуществующую запись"));
    }
    if (code == QStringLiteral("22001"))
        return make(err::FieldTooSmall, QStringLiteral("Текст длиннее, чем допускает поле"));
    // Text that does not read as the type, numbers or dates out of range, a failed CHECK and a
    // mismatched type come together under one number, since for the user each means a value that
    // does not fit the field.
    if (code == QStringLiteral("22P02") || code == QStringLiteral("22003") ||
        code == QStringLiteral("22007") || code == QStringLiteral("22008") ||
        code == QStringLiteral("23514") || code == QStringLiteral("42804"))
        return make(err::TypeMismatch, QStringLiteral("Значение не подходит для поля"));
    if (code == QStringLiteral("23505"))
        return make(err::DuplicateKey, QStringLiteral("Такое значение уже есть"));
    // A lock not granted, a deadlock and a serialization conflict. Trying again later can succeed
    // in these cases, so they share the number for a locked record.
    if (code == QStringLiteral("55P03") || code == QStringLiteral("40P01") || code == QStringLiteral("40001"))
        return make(err::Locked, QStringLiteral("Запись занята другой копией программы"));
    if (code == QStringLiteral("42703"))
        return make(err::UnknownName, QStringLiteral("Неизвестное имя поля"));
    // The server uses this code both for its time limit and for a query cancelled on request. The
    // limit is named only when the message speaks of it and this session has set one; otherwise
    // the general sentence is given.
    if (code == QStringLiteral("57014")) {
        if (text.contains(QStringLiteral("statement timeout")) && statementSeconds_ > 0)
            return DbError(err::TimedOut,
                           QStringLiteral("Запрос выполнялся дольше %1 с и прерван сервером. Уточните "
                                          "условие поиска или отбора.")
                               .arg(statementSeconds_));
        return DbError(err::TimedOut, QStringLiteral("Запрос прерван сервером."));
    }
    if (code.startsWith(QStringLiteral("08")) || e.type() == QSqlError::ConnectionError)
        return make(err::ConnectionFailed, QStringLiteral("Нет связи с сервером базы данных"));
    return make(err::Other, QString());
}

// Calls may nest: the outermost one sends BEGIN, and inner ones merely raise the depth. If it
// throws, the depth is back at 0, and a commit() or rollback() that still follows returns without
// doing anything.
void Database::begin() {
    if (txDepth_++ > 0) return;
    txFailed_ = false;
    txLost_ = false;
    try {
        // A file put back under the register's name, or a connection found gone: made again
        // before a save begins rather than half-way through it.
        if ((linkLost_ || linkDown()) && !reconnect())
            throw DbError(err::ConnectionFailed,
                          QStringLiteral("Нет соединения с базой данных %1.").arg(conn_.displayName()) +
                              (refused_.isEmpty() ? QString() : QLatin1Char(' ') + whyNotBack()));
        // IMMEDIATE takes the write lock up front, so a busy database is waited for here
        // rather than failing half-way through a save.
        execDirect(conn_.engine == Engine::SQLite ? QStringLiteral("BEGIN IMMEDIATE")
                                                  : QStringLiteral("BEGIN"));
    } catch (...) {
        txDepth_ = 0;
        throw;
    }
    if (!actor_) return;
    try {
        // Puts the acting user and workstation into nt_actor for the length of the transaction;
        // commit() deletes them before COMMIT, and a rollback undoes the insertion. A user code of
        // 0 or less is stored as null.
        exec(QStringLiteral("INSERT INTO nt_actor (user_code, station) VALUES (?, ?)"),
             {actorUser_ > 0 ? QVariant(actorUser_) : QVariant(), actorStation_});
    } catch (...) {
        // The transaction is already open on the engine, so it has to be ended here. A failure of
        // the ROLLBACK is swallowed, so that the caller sees the first error.
        txDepth_ = 0;
        try {
            execDirect(QStringLiteral("ROLLBACK"));
        } catch (...) {
        }
        throw;
    }
}

// An inner call only lowers the depth and says nothing about whether the data is stored. The
// outermost one sends COMMIT, unless the transaction was lost or has failed; in those cases it
// throws, so returning from it normally means that the changes are stored. Without an open
// transaction it does nothing.
void Database::commit() {
    if (txDepth_ == 0) return;
    if (--txDepth_ > 0) return;
    if (txLost_) {
        // The server ended the transaction with the connection: nothing of it was committed.
        txLost_ = false;
        txFailed_ = false;
        unfreed_.clear();
        throw DbError(err::ConnectionFailed,
                      QStringLiteral("Соединение с базой данных было потеряно: изменения не сохранены."));
    }
    if (txFailed_) {
        execDirect(QStringLiteral("ROLLBACK"));
        unfreed_.clear();
        throw DbError(err::Other, QStringLiteral("Транзакция отменена после ошибки"));
    }
    try {
        if (actor_) execDirect(QStringLiteral("DELETE FROM nt_actor"));
        execDirect(QStringLiteral("COMMIT"));
    } catch (const DbError &e) {
        // A COMMIT that fails with the link intact, on a busy SQLite file for example, can leave
        // the transaction open, and the next BEGIN would then fail. After a lost connection there
        // is nothing to end, as the server has dropped the transaction by itself.
        if (e.number() != err::ConnectionFailed) {
            try {
                execDirect(QStringLiteral("ROLLBACK"));
            } catch (...) {
            }
        }
        unfreed_.clear();
        throw;
    }
    unfreed_.clear();
    // The depth is 0 by now, so the upkeep put off during the transaction can run.
    catchUp();
}

// Remembers who is acting for the transactions that follow. It takes effect only on a writable
// SQLite register that has the nt_actor table at this moment; otherwise begin() writes no such
// row.
void Database::setActor(qint64 userCode, const QString &workstation) {
    actor_ = conn_.engine == Engine::SQLite && !conn_.readOnly &&
             scalar(QStringLiteral(
                        "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'nt_actor'"))
                 .toBool();
    actorUser_ = userCode;
    actorStation_ = workstation;
}

void Database::rollback() {
    if (txDepth_ == 0) return;
    // An inner rollback dooms the whole transaction.
    txFailed_ = true;
    // Example: begin, begin, rollback, commit. The inner rollback brings the depth from 2 to 1 and
    // leaves txFailed_ set; the outer commit then sends ROLLBACK and throws, so the outer caller
    // does not take its work for saved.
    if (--txDepth_ > 0) return;
    txFailed_ = false;
    // The transaction ended with the old connection, so there is nothing to undo and the call
    // returns without an error.
    if (txLost_) {
        txLost_ = false;
        unfreed_.clear();
        return;
    }
    execDirect(QStringLiteral("ROLLBACK"));
    unfreed_.clear();
}

namespace {
// The columns information_schema shows a user: of a relation he owns or may use the column of.
const QString PgColumnShown = QStringLiteral(
    "(pg_has_role(c.relowner, 'USAGE') OR has_column_privilege(c.oid, a.attnum, 'SELECT, INSERT, UPDATE, "
    "REFERENCES'))");

// Reads a declared type in the spelling of either engine. A length in brackets makes a sized text:
// VARCHAR(50) is Text with size 50, and TEXT(20) is Text with 20. Plain TEXT is a Memo, and a
// declaration it does not know becomes Text with size 0.
FieldType typeFromDecl(const QString &declIn, int *size) {
    const QString decl = declIn.trimmed().toUpper();
    *size = 0;
    static const QRegularExpression varchar(
        QStringLiteral("^(?:VARCHAR|CHARACTER VARYING|NVARCHAR|CHAR|TEXT)\\s*\\((\\d+)\\)$"));
    auto m = varchar.match(decl);
    if (m.hasMatch()) {
        *size = m.captured(1).toInt();
        return FieldType::Text;
    }
    if (decl == QStringLiteral("CHARACTER VARYING") || decl == QStringLiteral("VARCHAR"))
        return FieldType::Text;
    if (decl == QStringLiteral("TEXT") || decl == QStringLiteral("MEMO") || decl == QStringLiteral("CLOB"))
        return FieldType::Memo;
    // INT2 has to be caught here, before the prefix test on INT further down would make it a Long.
    if (decl == QStringLiteral("SMALLINT") || decl == QStringLiteral("INT2")) return FieldType::Integer;
    if (decl == QStringLiteral("TINYINT") || decl == QStringLiteral("BYTE")) return FieldType::Byte;
    if (decl.startsWith(QStringLiteral("INT")) || decl == QStringLiteral("BIGINT") ||
        decl == QStringLiteral("LONG"))
        return FieldType::Long;
    if (decl == QStringLiteral("REAL") || decl == QStringLiteral("FLOAT4") ||
        decl == QStringLiteral("SINGLE"))
        return FieldType::Single;
    if (decl.startsWith(QStringLiteral("DOUBLE")) || decl == QStringLiteral("FLOAT") ||
        decl == QStringLiteral("FLOAT8"))
        return FieldType::Double;
    if (decl.startsWith(QStringLiteral("NUMERIC")) || decl.startsWith(QStringLiteral("DECIMAL")) ||
        decl == QStringLiteral("CURRENCY") || decl == QStringLiteral("MONEY"))
        return FieldType::Currency;
    if (decl.startsWith(QStringLiteral("BOOL"))) return FieldType::Boolean;
    if (decl.startsWith(QStringLiteral("TIMESTAMP")) || decl == QStringLiteral("DATE") ||
        decl == QStringLiteral("DATETIME"))
        return FieldType::Date;
    return FieldType::Text;
}

// Turns a default written in SQL into a value: 'it''s'::text gives it's, (-1) gives -1, true gives
// a truth value. Expressions such as CURRENT_TIMESTAMP and sequences give no value, because only
// the engine can work them out.
QVariant parseDefault(const QString &d) {
    QString s = d.trimmed();
    if (s.isEmpty() || s.compare(QStringLiteral("NULL"), Qt::CaseInsensitive) == 0) return {};
    if (s.contains(QStringLiteral("nextval"))) return {};
    if (s.startsWith(QLatin1Char('\''))) {
        // The last quote, not the next one, ends the text: this jumps over doubled quotes inside
        // and cuts off a type cast behind it.
        int end = s.lastIndexOf(QLatin1Char('\''));
        return s.mid(1, end - 1).replace(QStringLiteral("''"), QStringLiteral("'"));
    }
    if (s.startsWith(QLatin1Char('('))) s = s.mid(1, s.size() - 2);
    if (s.compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0) return true;
    if (s.compare(QStringLiteral("false"), Qt::CaseInsensitive) == 0) return false;
    bool ok = false;
    qlonglong i = s.toLongLong(&ok);
    if (ok) return i;
    double dd = s.toDouble(&ok);
    if (ok) return dd;
    return {};
}
} // namespace

// Reads a table's columns once and keeps them; a name without visible columns throws 3078. The
// reference leads into the cache, so it must not be used after forgetCatalog() or anything else
// that changes the cache.
const TableInfo &Database::table(const QString &name) {
    auto it = catalog_.find(name);
    if (it != catalog_.end()) return *it;
    TableInfo ti;
    ti.name = name;
    if (conn_.engine == Engine::SQLite) {
        QSqlQuery q =
            exec(QStringLiteral("SELECT name, type, dflt_value, pk FROM pragma_table_info(?)"), {name});
        while (q.next()) {
            ColumnInfo c;
            c.name = q.value(0).toString();
            if (isLayerColumn(c.name)) continue;
            c.type = typeFromDecl(q.value(1).toString(), &c.size);
            c.key = q.value(3).toInt() > 0;
            c.defaultValue = parseDefault(q.value(2).toString());
            // Brings the default to the field's own type, so that a 0 declared for a Boolean
            // column becomes false and not a number.
            if (c.defaultValue.isValid()) c.defaultValue = fromEngine(c.defaultValue, c.type);
            ti.columns << c;
        }
    } else {
        // The register's other tables come with it: the windows of a login read a dozen of them, and
        // each reading is a round trip and a plan on the server.
        QStringList names{name};
        for (const QString &t : tables())
            if (t != name && !catalog_.contains(t)) names << t;
        // information_schema.columns' name, type, length, default and identity, read from pg_catalog
        // (the view costs several milliseconds a table); the relation the name means on this
        // connection's search path (a view in front of the table for a register's own accounts).
        QSqlQuery q = exec(
            QStringLiteral(
                "SELECT r.n, a.attname, CASE WHEN tt.typelem <> 0 AND tt.typlen = -1 THEN 'ARRAY' WHEN "
                "tn.nspname = 'pg_catalog' THEN format_type(tt.oid, NULL) ELSE 'USER-DEFINED' END, CASE "
                "WHEN m.mod = -1 THEN NULL WHEN tt.oid IN (1042, 1043) THEN m.mod - 4 WHEN tt.oid IN "
                "(1560, 1562) THEN m.mod END, CASE WHEN a.attgenerated = '' THEN pg_get_expr(d.adbin, "
                "d.adrelid) END, CASE WHEN a.attidentity IN ('a', 'd') THEN 'YES' ELSE 'NO' END "
                "FROM json_array_elements_text(CAST(? AS json)) WITH ORDINALITY r(n, o) JOIN pg_attribute a "
                "ON a.attrelid = to_regclass(quote_ident(r.n)) JOIN pg_class c ON c.oid = a.attrelid JOIN "
                "pg_type t ON t.oid = a.atttypid CROSS JOIN LATERAL (SELECT CASE WHEN t.typtype = 'd' THEN "
                "t.typbasetype ELSE a.atttypid END AS id, CASE WHEN t.typtype = 'd' THEN t.typtypmod ELSE "
                "a.atttypmod END AS mod) m JOIN pg_type tt ON tt.oid = m.id JOIN pg_namespace tn ON tn.oid "
                "= tt.typnamespace LEFT JOIN pg_attrdef d ON d.adrelid = a.attrelid AND d.adnum = a.attnum "
                "WHERE a.attnum > 0 AND NOT a.attisdropped AND c.relkind IN ('r', 'v', 'f', 'p') AND ") +
                PgColumnShown + QStringLiteral(" ORDER BY r.o, a.attnum"),
            {QString::fromUtf8(
                QJsonDocument(QJsonArray::fromStringList(names)).toJson(QJsonDocument::Compact))});
        QHash<QString, TableInfo> read;
        while (q.next()) {
            ColumnInfo c;
            c.name = q.value(1).toString();
            if (isLayerColumn(c.name)) continue;
            c.type = typeFromDecl(q.value(2).toString(), &c.size);
            // Types with a declared length are texts here, whatever their name gave. For
            // varchar(50) the stored modifier is 54, from which the query takes 4, so the size
            // becomes 50. Plain text has no length and stays the Memo that typeFromDecl() made of
            // it.
            if (!q.value(3).isNull()) {
                c.size = q.value(3).toInt();
                c.type = FieldType::Text;
            }
            // There is no look at the primary key here: a column counts as the key when the server
            // numbers it, as an identity column or through a sequence.
            c.key = q.value(5).toString() == QStringLiteral("YES") ||
                    q.value(4).toString().contains(QStringLiteral("nextval"));
            c.defaultValue = parseDefault(q.value(4).toString());
            if (c.defaultValue.isValid()) c.defaultValue = fromEngine(c.defaultValue, c.type);
            TableInfo &t = read[q.value(0).toString()];
            t.name = q.value(0).toString();
            t.columns << c;
        }
        // The other tables read along go into the cache right away. The one asked for is entered
        // at the end, after the check that it has columns at all.
        for (auto r = read.cbegin(); r != read.cend(); ++r)
            if (r.key() != name && !r->columns.isEmpty()) catalog_.insert(r.key(), *r);
        ti.columns = read.value(name).columns;
    }
    if (ti.columns.isEmpty())
        throw DbError(3078, QStringLiteral("Таблица '%1' не найдена в базе данных").arg(name));
    return *catalog_.insert(name, ti);
}

// Exact in letter case, and blind to tables whose names start with nt_, since tables() leaves them
// out. setActor() for that reason asks sqlite_master itself.
bool Database::hasTable(const QString &name) {
    return tables().contains(name);
}

// Asks the database at each call and keeps nothing, so a table made a moment ago is in the list.
QStringList Database::tables() {
    QStringList r;
    // PostgreSQL: the relations this connection's unqualified names resolve to on its search path and
    // that it may use, views included: a register's own accounts read the points through views of
    // another schema, in front of the tables of the same names.
    QSqlQuery q =
        exec(conn_.engine == Engine::SQLite
                 ? QStringLiteral(
                       "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'")
                 : QStringLiteral("SELECT c.relname FROM pg_namespace n JOIN pg_class c ON c.relnamespace = "
                                  "n.oid WHERE n.nspname = ANY (current_schemas(false)) AND c.relkind IN "
                                  "('r', 'p', 'v', 'f') AND c.oid = to_regclass(quote_ident(c.relname)) AND "
                                  "(pg_has_role(c.relowner, 'USAGE') OR has_table_privilege(c.oid, 'SELECT, "
                                  "INSERT, UPDATE, DELETE, TRUNCATE, REFERENCES, TRIGGER') OR "
                                  "has_any_column_privilege(c.oid, 'SELECT, INSERT, UPDATE, REFERENCES'))"));
    while (q.next())
        // The layer's own tables (kept counts) are no part of the register.
        if (const QString t = q.value(0).toString(); !t.startsWith(QLatin1String("nt_"))) r << t;
    return r;
}

// Counts how many of the named columns exist; compare with the length of the list to learn whether
// none is missing. The names travel as one JSON parameter, so the statement's text is the same for
// any number of them. Unlike table() it bypasses the cache and also finds nt_ columns. An unknown
// table gives 0.
int Database::columnsPresent(const QString &table, const QStringList &columns) {
    const QString list =
        QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(columns)).toJson(QJsonDocument::Compact));
    if (conn_.engine == Engine::SQLite)
        return scalar(QStringLiteral("SELECT count(*) FROM pragma_table_info(?) WHERE name IN (SELECT value "
                                     "FROM json_each(?))"),
                      {table, list})
            .toInt();
    return scalar(QStringLiteral("SELECT count(*) FROM pg_class c JOIN pg_attribute a ON a.attrelid = c.oid "
                                 "WHERE c.oid = to_regclass(quote_ident(?)) AND c.relkind IN ('r', 'v', 'f', "
                                 "'p') AND a.attnum > 0 AND NOT a.attisdropped AND a.attname = ANY (SELECT "
                                 "json_array_elements_text(CAST(? AS json))) AND ") +
                      PgColumnShown,
                  {table, list})
        .toInt();
}

// The type as the database words it, length included, such as character varying(50) on PostgreSQL.
// Empty when the table or the column is not there.
QString Database::declaredType(const QString &table, const QString &column) {
    if (conn_.engine == Engine::SQLite)
        return scalar(QStringLiteral("SELECT type FROM pragma_table_info(?) WHERE name = ?"), {table, column})
            .toString();
    return scalar(QStringLiteral("SELECT format_type(atttypid, atttypmod) FROM pg_attribute WHERE attrelid = "
                                 "to_regclass(?) AND attname = ? AND NOT attisdropped"),
                  {quote(table), column})
        .toString();
}

// To be called after a change of the schema. The cache of sort key columns is separate and has to
// be emptied beside it, as prepareOrderColumns() does.
void Database::forgetCatalog() {
    catalog_.clear();
    enforced_.clear();
}

// Tells whether rows of this table are written through the server's nortap.write_row function
// instead of plain statements. That needs the function to exist and the session to belong to a
// user with a code. It is asked once and kept; the second question is put only if the first was
// answered with yes.
bool Database::writesThrough(const QString &table) {
    if (conn_.engine != Engine::PostgreSQL) return false;
    if (!writesThrough_)
        writesThrough_ =
            scalar(QStringLiteral("SELECT to_regprocedure('nortap.write_row(text, text, bigint, json, "
                                  "json, json)') IS NOT NULL"))
                .toBool() &&
            !scalar(QStringLiteral("SELECT nortap.session_user_code()")).isNull();
    // The users' own rows keep their column grants and row rules.
    return *writesThrough_ && table != QStringLiteral("Пользователи");
}

namespace {
// A value as the owner's write function takes it: text in the column's own input form, or null.
QJsonValue asText(const QVariant &v) {
    if (!v.isValid() || v.isNull()) return QJsonValue(QJsonValue::Null);
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::Double:
    case QMetaType::Float:
        // The shortest digits that read back as the same double, so 0.1 goes out as 0.1 and not
        // with a tail of rounding digits.
        return QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QMetaType::QDate:
        return v.toDate().toString(Qt::ISODate);
    case QMetaType::QDateTime:
        return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    default:
        return v.toString();
    }
}
QString jsonText(const QJsonArray &a) {
    return QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Compact));
}
} // namespace

// Sends columns, values and expected old values as parallel JSON arrays. What the returned number
// means depends on `op`: insertReturningKey() takes it for the new key, updateRow() and
// deleteRow() for the count of rows. Without expected values a null is sent, not an empty array.
qint64 Database::writeThrough(const QString &op, const QString &table, qint64 key,
                              const QList<QPair<QString, QVariant>> &values, const QVariantList &expected) {
    QJsonArray cols, vals, was;
    for (const auto &[c, v] : values) {
        cols.append(c);
        vals.append(asText(v));
    }
    for (const QVariant &v : expected)
        was.append(asText(v));
    // Raised by hand, because the call goes out as a SELECT and run() does not raise the
    // generation for those.
    writes_ = ++writeCounter;
    const QVariant n =
        scalar(QStringLiteral("SELECT nortap.write_row(?, ?, CAST(? AS bigint), CAST(? AS json), "
                              "CAST(? AS json), CAST(? AS json))"),
               {op, table, key, jsonText(cols), jsonText(vals),
                expected.isEmpty() ? QVariant() : QVariant(jsonText(was))});
    return n.toLongLong();
}

// Writes the given columns of one row and returns the number of rows changed. `expected` holds the
// earlier values of the first columns in `values`, in the same order; if somebody has changed one
// of them since, the WHERE clause matches nothing and the result is 0.
qint64 Database::updateRow(const QString &table, qint64 key, const QList<QPair<QString, QVariant>> &values,
                           const QVariantList &expected) {
    if (writesThrough(table)) return writeThrough(QStringLiteral("update"), table, key, values, expected);
    const QString k = quote(QStringLiteral("Код"));
    QStringList sets, checks;
    QVariantList params;
    for (const auto &[c, v] : values) {
        sets << quote(c) + QStringLiteral(" = ?");
        params << v;
    }
    // With nothing to set, the key is set to itself. The statement stays valid, and its count
    // still tells whether the row is there.
    if (sets.isEmpty()) sets << k + QStringLiteral(" = ") + k;
    // The order of `params` must follow the question marks in the text: new values, then the key,
    // then the expected values.
    params << key;
    for (int i = 0; i < expected.size() && i < values.size(); ++i) {
        checks << dialect().sameAs(quote(values[i].first), QStringLiteral("?"));
        params << expected[i];
    }
    QString sql = QStringLiteral("UPDATE ") + quote(table) + QStringLiteral(" SET ") +
                  sets.join(QStringLiteral(", ")) + QStringLiteral(" WHERE ") + k + QStringLiteral(" = ?");
    for (const QString &c : std::as_const(checks))
        sql += QStringLiteral(" AND ") + c;
    return exec(sql, params).numRowsAffected();
}

qint64 Database::deleteRow(const QString &table, qint64 key) {
    if (writesThrough(table)) {
        try {
            return writeThrough(QStringLiteral("delete"), table, key, {}, {});
        } catch (const DbError &e) {
            // A refusal by a reference is a refused deletion, as the statement's would be.
            if (e.number() == err::ReferenceMissing)
                throw DbError(err::DeleteRefused, QStringLiteral("Запись связана с записями другой таблицы"));
            throw;
        }
    }
    // The `true` marks a deletion, so that a reference from another table is reported as
    // DeleteRefused, as it is on the path above.
    return exec(QStringLiteral("DELETE FROM ") + quote(table) + QStringLiteral(" WHERE ") +
                    quote(QStringLiteral("Код")) + QStringLiteral(" = ?"),
                {QVariant(key)}, true)
        .numRowsAffected();
}

// Inserts one row and returns its key, in one of three ways: from the server's write function,
// from RETURNING on PostgreSQL, or from the last row id on SQLite.
qint64 Database::insertReturningKey(const QString &tableName, const QStringList &columns,
                                    const QVariantList &values) {
    if (writesThrough(tableName)) {
        QList<QPair<QString, QVariant>> pairs;
        for (int i = 0; i < columns.size(); ++i)
            pairs.append({columns[i], values.value(i)});
        return writeThrough(QStringLiteral("insert"), tableName, 0, pairs, {});
    }
    QString sql = QStringLiteral("INSERT INTO ") + quote(tableName);
    if (columns.isEmpty()) {
        // An empty list of columns with an empty VALUES is not valid SQL on either engine, so a
        // row made of defaults needs this form.
        sql += QStringLiteral(" DEFAULT VALUES");
    } else {
        QStringList q, p;
        for (const QString &c : columns) {
            q << quote(c);
            p << QStringLiteral("?");
        }
        sql += QStringLiteral(" (") + q.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (") +
               p.join(QStringLiteral(", ")) + QLatin1Char(')');
    }
    if (conn_.engine == Engine::PostgreSQL) {
        sql += QStringLiteral(" RETURNING ") + quote(QStringLiteral("Код"));
        QSqlQuery q = exec(sql, values);
        const qint64 key = q.next() ? q.value(0).toLongLong() : 0;
        catchUp();
        return key;
    }
    QSqlQuery q = exec(sql, values);
    // Read before catchUp(), whose own statements may insert rows and so move the connection's
    // last row id.
    const qint64 key = q.lastInsertId().toLongLong();
    catchUp();
    return key;
}

qint64 Database::insertRow(const QString &tableName, const QList<QPair<QString, QVariant>> &values) {
    QStringList cols;
    QVariantList params;
    for (const auto &[c, v] : values) {
        cols << c;
        params << v;
    }
    return insertReturningKey(tableName, cols, params);
}

// Turns what a driver delivers into the type of the field, so that callers see the same kinds of
// values from both engines. Whole numbers come out as qlonglong, fractional ones and Currency as
// double, and null as an invalid QVariant.
QVariant Database::fromEngine(const QVariant &v, FieldType t) {
    if (!v.isValid() || v.isNull()) return QVariant();
    switch (t) {
    case FieldType::Boolean:
        if (v.typeId() == QMetaType::QString) {
            const QString s = v.toString().toLower();
            // Texts from either engine: true, t or a number other than 0 count as true, so "-1" is
            // true, while "0" and words it does not know are false.
            return s == QStringLiteral("true") || s == QStringLiteral("t") || (s.toLongLong() != 0);
        }
        return v.toLongLong() != 0 || v.toBool();
    case FieldType::Date: {
        QDateTime dt;
        if (v.typeId() == QMetaType::QString) {
            const QString s = v.toString();
            dt = QDateTime::fromString(s, Qt::ISODate);
            // If the whole text does not read as a date and time, its first ten characters are
            // tried as a date. When that fails too the result is null, not an error.
            if (!dt.isValid()) dt = QDateTime(QDate::fromString(s.left(10), Qt::ISODate), QTime(0, 0));
            if (!dt.isValid()) return QVariant();
        } else if (v.typeId() == QMetaType::QDate) {
            return v.toDate();
        } else {
            dt = v.toDateTime();
        }
        if (dt.time() == QTime(0, 0)) return dt.date();
        // Built anew from date and clock time, which drops any time zone the driver attached
        // without shifting the hour.
        return QDateTime(dt.date(), dt.time());
    }
    case FieldType::Byte:
    case FieldType::Integer:
    case FieldType::Long:
        return v.toLongLong();
    case FieldType::Single:
    case FieldType::Double:
    case FieldType::Currency:
        return v.toDouble();
    case FieldType::Text:
    case FieldType::Memo:
        return v.toString();
    }
    return v;
}

namespace {
// The first pattern that fits the whole text wins. 05.03.1999 and 1999-03-05 both give 5 March;
// with slashes the month comes first, so 3/5/1999 is that same day.
QDateTime parseDateText(const QString &s) {
    static const char *const formats[] = {
        "dd.MM.yyyy",          "d.M.yyyy", "yyyy-MM-dd", "dd.MM.yyyy HH:mm:ss", "yyyy-MM-dd HH:mm:ss",
        "yyyy-MM-ddTHH:mm:ss", "M/d/yyyy"};
    for (const char *f : formats) {
        QDateTime dt = QDateTime::fromString(s, QString::fromLatin1(f));
        if (dt.isValid()) return dt;
    }
    return {};
}
} // namespace

// Checks an entered value against its column and converts it, throwing an error that names the
// field. Blank input becomes null for dates, truth values and numbers, but an empty text stays an
// empty text.
QVariant Database::toEngine(const QVariant &v, const ColumnInfo &c) const {
    if (!v.isValid() || v.isNull()) return QVariant();
    const auto bad = [&](const QString &why) {
        return DbError(err::TypeMismatch, QStringLiteral("Поле '%1': %2").arg(c.name, why));
    };
    switch (c.type) {
    case FieldType::Text:
    case FieldType::Memo: {
        QString s =
            v.typeId() == QMetaType::QDate ? v.toDate().toString(QStringLiteral("dd.MM.yyyy")) : v.toString();
        // A size of 0 means that no length was declared, and Memo fields are not measured at all.
        if (c.type == FieldType::Text && c.size > 0 && s.size() > c.size)
            throw DbError(err::FieldTooSmall,
                          QStringLiteral("Поле '%1' принимает не более %2 символов, введено %3.")
                              .arg(c.name, QString::number(c.size), QString::number(s.size())));
        return s;
    }
    case FieldType::Boolean: {
        if (v.typeId() == QMetaType::Bool) return v.toBool();
        if (v.typeId() == QMetaType::QString) {
            const QString s = v.toString().trimmed().toLower();
            if (s.isEmpty()) return QVariant();
            if (s == QStringLiteral("true") || s == QStringLiteral("да") || s == QStringLiteral("yes"))
                return true;
            if (s == QStringLiteral("false") || s == QStringLiteral("нет") || s == QStringLiteral("no"))
                return false;
            bool ok = false;
            // A number is accepted as a truth value: 0 is false and anything else, -1 included, is
            // true.
            double d = s.toDouble(&ok);
            if (!ok) throw bad(QStringLiteral("значение '%1' не является логическим").arg(v.toString()));
            return d != 0;
        }
        return v.toDouble() != 0;
    }
    case FieldType::Date: {
        if (v.typeId() == QMetaType::QDate || v.typeId() == QMetaType::QDateTime) return v;
        QString s = v.toString().trimmed();
        // An unfilled date mask consists of blanks and two dots, so without its blanks it is "..".
        // This copy serves that test alone; the parser below gets the text with its inner space,
        // which separates the date from the time.
        s.remove(QLatin1Char(' '));
        if (s.isEmpty() || s == QStringLiteral("..")) return QVariant(); // the empty date mask
        QDateTime dt = parseDateText(v.toString().trimmed());
        if (!dt.isValid()) throw bad(QStringLiteral("'%1' не является датой").arg(v.toString()));
        return dt.time() == QTime(0, 0) ? QVariant(dt.date()) : QVariant(dt);
    }
    default:
        break;
    }
    // Numbers.
    double d = 0;
    if (v.typeId() == QMetaType::QString) {
        QString s = v.toString().trimmed();
        if (s.isEmpty()) return QVariant();
        // Accepts the decimal comma: 12,5 is read as 12.5.
        s.replace(QLatin1Char(','), QLatin1Char('.'));
        bool ok = false;
        d = s.toDouble(&ok);
        if (!ok || !std::isfinite(d)) throw bad(QStringLiteral("'%1' не является числом").arg(v.toString()));
    } else if (v.typeId() == QMetaType::Bool) {
        // True is stored as -1 in a number field, and fromEngine() takes any number other than 0
        // for true.
        d = v.toBool() ? -1 : 0;
    } else {
        bool ok = false;
        d = v.toDouble(&ok);
        if (!ok || !std::isfinite(d)) throw bad(QStringLiteral("'%1' не является числом").arg(v.toString()));
    }
    // Used by the whole-number types alone; the other cases return from inside the switch.
    double lo = 0, hi = 0;
    switch (c.type) {
    case FieldType::Byte:
        lo = 0;
        hi = 255;
        break;
    case FieldType::Integer:
        lo = -32768;
        hi = 32767;
        break;
    case FieldType::Long:
        lo = -2147483648.0;
        hi = 2147483647.0;
        break;
    case FieldType::Currency:
        // Four decimal places within the old engine's range; SQLite would keep any double.
        if (std::fabs(d) > 922337203685477.5807)
            throw bad(QStringLiteral("число %1 вне допустимого диапазона").arg(v.toString()));
        // Rounds to four places: 1.23456 becomes 12345.6, then 12346, and is returned as 1.2346.
        return std::nearbyint(d * 10000.0) / 10000.0;
    case FieldType::Single:
        // Only the range is checked; the value goes on as a double and is not rounded to the
        // precision of a float.
        if (std::fabs(d) > double(std::numeric_limits<float>::max()))
            throw bad(QStringLiteral("число %1 вне допустимого диапазона").arg(v.toString()));
        return d;
    default:
        return d;
    }
    // A half goes to the even neighbour: 2.5 gives 2 and 3.5 gives 4. Rounding comes before the
    // range check, so for a Byte 255.4 is accepted as 255, while 255.5 becomes 256 and is refused.
    double r = std::nearbyint(d); // banker's rounding, as the old engine converts
    if (r < lo || r > hi) throw bad(QStringLiteral("число %1 вне допустимого диапазона").arg(v.toString()));
    return qlonglong(r);
}

} // namespace nortap::data
