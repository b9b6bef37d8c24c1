#pragma once
// The connection to a register, on SQLite (embedded) or PostgreSQL (office server): the one owner of
// the engine's handle, which runs the statements, maps the engine's errors by their codes, keeps the
// catalog and comes back after a lost link. The SQL that differs between the engines is SqlDialect's.

#include "ConnectionInfo.h"
#include "Error.h"
#include "RowCounts.h"
#include "SqlDialect.h"

#include <QDate>
#include <QHash>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The engines' own connections (sqlite3.h, libpq-fe.h), named here without their headers.
struct sqlite3;
struct pg_conn;
struct pg_result;

namespace nortap::data {

// What the columns hold, as the windows see them.
enum class FieldType { Byte, Integer, Long, Currency, Single, Double, Boolean, Text, Memo, Date };
constexpr bool isNumeric(FieldType t) {
    switch (t) {
    case FieldType::Byte:
    case FieldType::Integer:
    case FieldType::Long:
    case FieldType::Currency:
    case FieldType::Single:
    case FieldType::Double:
        return true;
    default:
        return false;
    }
}

struct ColumnInfo {
    QString name;
    FieldType type = FieldType::Text;
    int size = 0; // text columns: maximum characters, 0 = no limit
    bool key = false;
    QVariant defaultValue;
};

struct TableInfo {
    QString name;
    QList<ColumnInfo> columns;
    const ColumnInfo *column(const QString &name) const; // exact name
    int indexOf(const QString &name) const;
};

// How long a statement of the program waits for a lock another session holds (connections opened
// after a change wait the new time).
int lockWaitSeconds();
void setLockWaitSeconds(int seconds); // tests: short waits

class Database {
  public:
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // Opens an existing database; throws DbError with a message naming it and the reason.
    static std::unique_ptr<Database> open(const ConnectionInfo &conn);
    // PostgreSQL with a password for the connection's account: it goes to the server and is not kept.
    static std::unique_ptr<Database> open(const ConnectionInfo &conn, const QString &password);
    // Makes a new, empty database (no tables); refuses one that exists.
    static std::unique_ptr<Database> createEmpty(const ConnectionInfo &conn);

    // The one open database of the run (set by the program at start-up, by tests per fixture).
    static Database *current();
    static void setCurrent(Database *db);
    // On PostgreSQL, a bound in seconds on every statement of the connections opened after it
    // (0: none). The program sets one, so that no search of a user's goes on for minutes on the
    // server, nor outlives a copy killed meanwhile; the administration tool's long work sets none.
    static void setStatementTimeout(int seconds);
    static int statementTimeout();

    Engine engine() const { return conn_.engine; }
    const ConnectionInfo &conn() const { return conn_; }
    const SqlDialect &dialect() const { return *dialect_; }
    QSqlDatabase qt() const;
    QString quote(const QString &identifier) const { return dialect_->quote(identifier); }

    // Runs one statement with positional parameters (?); throws DbError with the mapped number.
    // `deleting` tells a refused deletion (3200) from a missing reference (3101).
    QSqlQuery exec(const QString &sql, const QVariantList &params = {}, bool deleting = false);
    // The same with named values (:name), bound by QSqlQuery; a value the statement does not name is
    // left out, one it names twice is bound to both.
    QSqlQuery execNamed(const QString &sql, const QHash<QString, QVariant> &values);
    QVariant scalar(const QString &sql, const QVariantList &params = {});
    // A read run through a statement kept prepared for the connection's life (a record set's page,
    // count or seek runs many times with new values): every row, `columns` values each.
    std::vector<std::vector<QVariant>> rows(const QString &sql, const QVariantList &params, int columns);
    // Changes with every statement this connection runs that may write, to a value no other
    // connection has shown (cached readings compare it).
    quint64 writeGeneration() const { return writes_; }
    // Utility statements without parameters (DDL, PRAGMA, SET): not prepared.
    void execDirect(const QString &sql);

    // The columns of a table, from the database's own catalog (cached).
    const TableInfo &table(const QString &name);
    bool hasTable(const QString &name);
    QStringList tables();
    // How many of `columns` the table has, as the catalog shows them to this connection.
    int columnsPresent(const QString &table, const QStringList &columns);
    void forgetCatalog();

    // The column kept beside a text column in the form of its alphabetical order, with an ordinary
    // index (SQLite: in binary order, filled by the layer, so that no custom collation or function
    // enters the schema; PostgreSQL: lower(), kept by the server), or empty where there is none.
    QString orderColumn(const QString &table, const QString &column);
    // Upkeep (Upkeep.h runs these; an ordinary open never does): adds what serves the alphabetical
    // orders to a register that lacks it (new, imported or made by an older version) and fills the
    // keys a tool that does not keep them left empty. Idempotent.
    void prepareOrderColumns();
    // For a load into new, empty tables: adds the order columns without their indexes, which upkeep
    // makes after the rows. PostgreSQL computes them as the rows arrive; on SQLite the loader writes
    // them (orderColumn tells which), and upkeep fills any a loader left empty.
    void addOrderColumns();
    // Adds the indexes the record sets' orders read (PostgreSQL: on the key, carrying the columns the
    // usual filters and inner joins test, so that counting the rows before a key and walking to a
    // place read the index alone; both engines: the marked points by name). Idempotent; called by
    // prepareOrderColumns.
    void prepareKeyIndexes();
    // Reads what the layer's objects offer this connection (done at open, and after upkeep): nothing
    // is made or changed in the register. On SQLite, keeps the order columns filled for what this
    // connection writes.
    void readLayer();
    // Whether the layer's objects are all there and in order, as this connection last read them (a
    // register without any point table counts as in order).
    bool layerComplete() const { return layerComplete_; }
    // Reading never writes: what a reading found due (rows of changes to merge, a block grown large
    // to cut) is noted, and done after this connection's next write, outside its transaction.
    void noteMerge(const QString &table);
    void noteLargeBlock(const QString &table, int o, qint64 b);
    void catchUp();
    // The type a column is declared with, so that a copy of its values compares as it does.
    QString declaredType(const QString &table, const QString &column);
    // The counts the register keeps of its tables' rows and of the blocks of their orders, as this
    // connection reads them: a record set's counts and places come from them.
    CountIndex &countIndex() { return *counts_; }
    BlockIndex &blockIndex() { return *blocks_; }
    // The counts kept of `table`'s rows, or null where the register has none this connection can read.
    const KeptCounts *keptCounts(const QString &table) const { return counts_->find(table); }
    // The counts kept per block of `table`'s orders, or null where there are none this connection
    // can read.
    const OrderBlocks *orderBlocks(const QString &table) const { return blocks_->find(table); }
    // Rows per block when blocks are made or cut; a block of more than four times as many is cut.
    static int blockSize();
    static void setBlockSize(int rows); // tests: small blocks
    // Whether every row's `column` either is empty or names a row of `referenced` (PostgreSQL: a
    // validated foreign key; SQLite answers no: rows may have been written with the checks off).
    bool referenceEnforced(const QString &table, const QString &column, const QString &referenced);

    // A lost connection (the server restarted or replaced by its standby, a shared folder gone and
    // back) is made again by itself, trying for at most reconnectWait(). A read that failed with it
    // is run again; a change never is: it throws err::ConnectionFailed saying it was not saved, and
    // so does everything else inside a transaction the connection took with it, so that no part
    // of a save is committed alone.
    enum class Link { Lost, Waiting, Restored, Failed };
    // Told of every loss and its end (the program's status bar); Waiting between attempts, so that
    // the screen can be kept alive. One for the run.
    using LinkWatcher = std::function<void(Link, const QString &text)>;
    static void setLinkWatcher(LinkWatcher watcher);
    static int reconnectWait();
    static void setReconnectWait(int ms);
    // Tries to connect again now; true once connected. Also for a caller that saw the loss itself.
    bool reconnect();
    // Whether the connection is down (PostgreSQL: the client library says so; SQLite: the file at
    // the path is gone or is another file than the one open).
    bool linkDown() const;
    // How many times this connection was made again.
    int reconnects() const { return reconnects_; }
    // Statements that hold something in the server's session (advisory locks of the copy and its
    // user): run again on every new connection until forgotten.
    void keepInSession(const QString &sql, const QVariantList &params);
    void forgetInSession(const QString &sql, const QVariantList &params);

    // PostgreSQL: the other sessions a query lists (pid, account, and %1 in its text for the user
    // behind the account) named in one phrase for a message: "учетная запись X (процесс N)"; empty
    // where none is found or it cannot be asked.
    QString describeSessions(const QString &sql, const QVariantList &params);

    // Nested transactions collapse into the outermost one.
    void begin();
    void commit();
    void rollback();
    bool inTransaction() const { return txDepth_ > 0; }
    // SQLite: the user and workstation the change log names for this connection's transactions,
    // held in nt_actor while each one runs, so that no other client's changes are named after it.
    void setActor(qint64 userCode, const QString &workstation);

    // Maps an engine error to a numbered DbError.
    DbError translate(const QSqlError &e, bool deleting = false) const;

    // Key of the row inserted last by exec() of an INSERT (SQLite: last rowid).
    qint64 insertReturningKey(const QString &table, const QStringList &columns, const QVariantList &values);
    // The same with (column, value) pairs.
    qint64 insertRow(const QString &table, const QList<QPair<QString, QVariant>> &values);
    // Writes the columns of the row with this key where each still holds its `expected` value (none
    // given: no check); returns the rows written. `deleteRow` returns the rows deleted. On a register
    // whose users are server accounts, a user's connection holds no write grant on the register's
    // tables (with one it could lock them against every reader): these three write through the
    // owner's function, which checks the table and the columns.
    qint64 updateRow(const QString &table, qint64 key, const QList<QPair<QString, QVariant>> &values,
                     const QVariantList &expected = {});
    qint64 deleteRow(const QString &table, qint64 key);

    // Converts a value read from the engine into the form the windows get for that column type.
    static QVariant fromEngine(const QVariant &v, FieldType t);
    // Checks and converts a value for a column; throws 3163 / 3421 on values the column cannot hold.
    QVariant toEngine(const QVariant &v, const ColumnInfo &c) const;

    // The engine's own connection, for the few paths that speak its C interface (key scans, bulk
    // loads, password verifiers): null on the other engine. Owned here, never closed by a caller.
    sqlite3 *sqliteHandle() const;
    pg_conn *postgresHandle() const;
    // The failure of the last call on sqliteHandle(), or of a result of postgresHandle(), mapped as
    // translate() maps the driver's.
    DbError sqliteError() const;
    DbError postgresError(const pg_result *result) const;

  private:
    Database(const ConnectionInfo &conn);
    QSqlQuery run(const QString &sql, bool deleting, const std::function<void(QSqlQuery &)> &bind);
    void connect(bool mustExist);
    // Whether this connection writes `table` through the owner's function; asked once.
    bool writesThrough(const QString &table);
    std::optional<bool> writesThrough_;
    qint64 writeThrough(const QString &op, const QString &table, qint64 key,
                        const QList<QPair<QString, QVariant>> &values, const QVariantList &expected);
    // A lock wait that ran out, told with the accounts that hold what it waited for.
    DbError withHolders(const DbError &e, const QSqlError &raw);
    // The other sessions that hold a lock a writer queues behind (a table locked in a mode beyond
    // reading, or a transaction that has written), as describeSessions names them.
    QString writeLockHolders();
    // What a new connection sets up for the layer (settings of the session, functions, triggers).
    void startSession();
    bool connectAgain();
    // A statement failed with the connection gone: reconnects; throws unless `read` may run again.
    void recover(bool read, bool committing);
    void checkTransactionLink() const;
    QString whyNotBack() const; // after a reconnect that gave up
    bool lostWith(const QSqlError &e) const;
    int reconnects_ = 0;
    bool reconnecting_ = false;
    bool txLost_ = false;
    bool linkLost_ = false; // the last reconnect gave up
    QString refused_;       // why the server refused the last login again (empty: it did not)
    QList<QPair<QString, QVariantList>> sessionState_;
    quint64 fileId_[2] = {0, 0}; // SQLite: device and inode of the file opened

    ConnectionInfo conn_;
    QString password_;         // only until the connection is made
    int statementSeconds_ = 0; // the server's bound on each statement of this connection
    QString connName_;
    std::unique_ptr<SqlDialect> dialect_;
    QHash<QString, TableInfo> catalog_;
    int txDepth_ = 0;
    bool actor_ = false;
    qint64 actorUser_ = 0;
    QString actorStation_;
    bool txFailed_ = false;
    QList<QSqlQuery> unfreed_; // failed statements of an aborted transaction (PostgreSQL)
    QHash<QString, QSqlQuery> kept_;
    QStringList keptOrder_; // least recently used first
    quint64 writes_ = 0;
    QHash<QString, bool> orderColumns_; // table.column -> present
    QHash<QString, bool> enforced_;     // table.column>referenced -> validated reference
    std::unique_ptr<CountIndex> counts_;
    std::unique_ptr<BlockIndex> blocks_;
    void keepOrderColumns();
    void keepUserNamesTrimmed();
    bool layerComplete_ = true;
    QSet<QString> dueMerges_;
    QSet<QPair<QString, QPair<int, qint64>>> dueCuts_;
    bool catchingUp_ = false;
};

// Opens, commits on commit(), rolls back when left without commit (an exception).
class Transaction {
  public:
    explicit Transaction(Database &db) : db_(db) { db_.begin(); }
    ~Transaction() {
        if (!done_) {
            try {
                db_.rollback();
            } catch (...) {
                // Left by an exception already on its way; a connection that cannot roll back has
                // lost the transaction with it.
            }
        }
    }
    void commit() {
        done_ = true;
        db_.commit();
    }

  private:
    Database &db_;
    bool done_ = false;
};

// Why the SQLite file at `path` cannot be a register, in words for the user ("… не является базой
// данных Нортапа"), asked without writing anything beside it; empty when it holds one.
QString sqliteRegisterFault(const QString &path);
// Why the program cannot work in the SQLite file at `path`, which it writes at every login: the file,
// its folder (the journal) or the file system is read-only for this user; empty when it can.
QString sqliteWriteFault(const QString &path);

// Columns of the layer's own (order keys): never shown as fields of a table.
bool isLayerColumn(const QString &column);

} // namespace nortap::data
