#pragma once
// The counts a register keeps of its tables' rows and of the blocks of their orders (tables and
// triggers of the layer's own): their shapes, what a record set asks of them, and their upkeep.
// A connection holds one index of each, read at open and after upkeep; the upkeep steps make them.

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>

namespace nortap::data {

class Database;

// Row counts of a table that the database keeps itself, by triggers, whoever writes: `table` holds one
// row per value of `columns` and of whether `dated` is set (`flag`), `datedTable` one per value of
// `dated` and `columns` among the rows where it is set. A count is the sum of `n` over the rows
// a filter on those columns keeps.
struct KeptShape {
    QString base;
    QStringList columns;
    QString dated, datedType, flag;
};
struct KeptCounts : KeptShape {
    QString table, datedTable;
};

// Counts of a table's rows per block of one of its orders, split like the kept counts, so that the
// place of a row is a sum over the blocks before its own plus a count inside its block. `bounds`
// holds (o, b, v, k): block b of order o holds the rows whose order values (v, Код) are at least
// its bound and below the next block's (block 0 has none and holds the empty order values).
// `orders` names each order's terms before Код; `tables` the counts and dated counts, and on
// PostgreSQL the rows of changes not yet merged into them (tagged so that a reader sees how many).
struct OrderBlocks : KeptShape {
    struct Tables {
        QString counts, dated;
        bool changes = false;
    };
    QString bounds;
    QList<QStringList> orders;
    QList<Tables> tables;
};

// The kept counts as one connection may read them.
class CountIndex {
  public:
    virtual ~CountIndex() = default;
    // Reads which counts the register holds and this connection may read; false where a counted
    // table lacks its counts or they are not in order. Nothing is written.
    virtual bool read() = 0;
    // The counts kept of `table`'s rows, or null where there are none this connection can read.
    virtual const KeptCounts *find(const QString &table) const = 0;
    // PostgreSQL: merges the counts' rows of changes into one row per value (one copy at a time).
    virtual void merge(const QString &table) = 0;
};

// The blocks of the orders, kept beside the counts, as one connection may read them.
class BlockIndex {
  public:
    // A block of an order: its number and its lower bound (empty for block 0).
    struct Block {
        qint64 b = 0;
        QVariant v, k;
    };
    virtual ~BlockIndex() = default;
    // Reads which blocks the register holds and this connection may read (after the counts: the
    // blocks stand on them); false where they are not in order.
    virtual bool read() = 0;
    virtual const OrderBlocks *find(const QString &table) const = 0;
    // The block of order `o` that holds a row of these order values (v, Код; v empty for the entry
    // order).
    virtual Block blockOf(const QString &table, int o, const QVariant &v, const QVariant &k) = 0;
    virtual Block bound(const QString &table, int o, qint64 b) = 0;
    // Every row that block holds, whatever its values.
    virtual qint64 rows(const QString &table, int o, qint64 b) = 0;
    // Cuts a block into blocks of Database::blockSize() rows; false where this connection cannot
    // (inside a transaction, read-only) or need not. Throws DbError.
    virtual bool split(const QString &table, int o, qint64 b) = 0;
    // PostgreSQL: merges the blocks' rows of changes.
    virtual void merge(const QString &table) = 0;
};

// The indexes of a connection (Database makes its own).
std::unique_ptr<CountIndex> makeCountIndex(Database &db);
std::unique_ptr<BlockIndex> makeBlockIndex(Database &db);

// Upkeep (an upkeep step runs these, in this order; an ordinary open never does): adds the counts
// the database keeps of a table's rows (tables and triggers) to a register that lacks them or whose
// triggers are gone, filled from the rows; then the blocks of the orders beside them, where an order
// whose blocks grew past four times their size is made again. Idempotent.
void prepareKeptCounts(Database &db);
void prepareOrderBlocks(Database &db);

} // namespace nortap::data
