#pragma once
// An updatable, scrollable record set over a RecordSource.
// It reads what is looked at, not what it holds: its count by a COUNT query, and its rows a page at a
// time where the user is, by the order's key from a neighbouring page or by position; a row's place
// comes from counting the rows before it. Rows its own copy adds stand at its end until a re-read.

#include "Database.h"
#include "RecordSource.h"

#include <QHash>
#include <QObject>
#include <QVariant>
#include <memory>
#include <vector>

namespace nortap::data {

struct FieldInfo {
    QString name;   // as addressed: plain, or table-qualified where a join repeats the name
    QString table;  // owning table
    QString column; // column in that table
    FieldType type = FieldType::Text;
    int size = 0;
    bool readOnly = false; // computed fields
};

class RecordSet : public QObject {
    Q_OBJECT
  public:
    enum class EditMode { None, Edit, AddNew };

    // Opens the source on the database (Database::current() when null). Throws DbError.
    explicit RecordSet(const RecordSource &source, Database *db = nullptr);
    static std::shared_ptr<RecordSet> open(const RecordSource &source, Database *db = nullptr);
    static std::shared_ptr<RecordSet> openTable(const QString &table, Database *db = nullptr);
    ~RecordSet() override;

    const RecordSource &source() const { return source_; }
    Database &database() const { return *db_; }

    // Fields
    int fieldCount() const { return int(fields_.size()); }
    const FieldInfo &field(int i) const;
    int fieldIndex(const QString &name) const; // -1 when no such field
    bool hasField(const QString &name) const { return fieldIndex(name) >= 0; }
    QVariant value(int i) const;               // of the current row (or the edit buffer)
    QVariant value(const QString &name) const; // throws 3265 for an unknown name
    void setValue(int i, const QVariant &v);   // only while editing; throws 3020 otherwise
    // A field of any row by its index, without moving (grids, lookup lists); null past the ends
    // and for a row deleted by another copy.
    QVariant valueAt(int row, int i) const;
    void setValue(const QString &name, const QVariant &v);

    // Moves (each emits repositioned()). Moving past the ends leaves BOF / EOF.
    void moveFirst();
    void moveLast();
    void moveNext();
    void movePrevious();
    bool bof() const;
    bool eof() const;
    bool hasCurrent() const; // a row is current (not BOF, EOF or deleted)
    // Rows reached so far (all of them once moveLast has run).
    int recordCount() const;
    // The number of rows the set holds, whether reached or not.
    int totalCount() const { return baseCount_ + int(appended_.size()); }
    int absolutePosition() const; // zero-based; -1 without a current row
    void setAbsolutePosition(int pos);

    // Finds (a failed find leaves the current row and sets noMatch()).
    void findFirst(const Condition &c);
    void findNext(const Condition &c);
    void findLast(const Condition &c);
    void findPrevious(const Condition &c);
    void findFirst(const QString &criteria, const QVariantList &args = {});
    void findNext(const QString &criteria, const QVariantList &args = {});
    bool noMatch() const { return noMatch_; }
    // Moves to the row with this key; false (and unchanged) when the set holds none.
    bool seekKey(qint64 key);

    // Changes
    void edit();
    void addNew();
    // Stores the edit buffer: one transaction. Refused as a whole with 3167 when an owning row is
    // gone, with 3197 when another copy has changed a column this save writes since the row was read;
    // either ends the edit, and the next edit starts from the row as it is stored then.
    void update();
    void cancelUpdate();
    void remove(); // deletes the current row; the set then stands on the deleted place
    EditMode editMode() const { return mode_; }

    // Bookmarks are row keys.
    qint64 bookmark() const;      // throws 3021 without a current row
    void setBookmark(qint64 key); // throws 3167 when the row is not in the set
    qint64 lastModified() const { return lastModified_; }

    // A query of the keys of every row of the set, in no order, for use inside another query.
    CompiledCondition keySelect() const;

    // Derived record sets (the filter is ANDed with this set's own; sort fields must exist: 3070).
    std::shared_ptr<RecordSet> filtered(const Condition &c) const;
    std::shared_ptr<RecordSet> filtered(const QString &criteria, const QVariantList &args = {}) const;
    std::shared_ptr<RecordSet> sorted(const QList<SortKey> &order) const;
    std::shared_ptr<RecordSet> sorted(const QString &orderText) const; // "Имя", "[Имя] DESC, Код"

    // Reads the source again and stands on the first row.
    void requery();
    void close();
    bool isOpen() const { return open_; }

    // Drops cached rows so that the next read sees other copies' changes.
    void invalidateCache();

  signals:
    void aboutToMove();
    void repositioned();
    void requeried();

  private:
    friend class RecordCursor; // the same query read forward in large pages
    using Row = std::vector<QVariant>;
    // Rows at positions [no * PageSize, ...): their keys, and the rows themselves unless dropped to be
    // read again (an empty row: gone from the database).
    struct Page {
        std::vector<qint64> keys;
        std::vector<Row> rows;
        bool hasRows = false;
    };
    void build();
    void countRows();
    // The count as a sum over the counts the database keeps, where the set's filter and inner joins
    // name only what they are kept by; false where they do not (the count is then read by COUNT).
    bool countFromKept();
    // The rows of counts tables (alias c) that the set's filter and inner joins keep, as SELECTs of
    // `select` and a column q telling rows of changes; false where they name what is not kept.
    bool keptRows(const KeptShape &k, const QList<OrderBlocks::Tables> &tables, const QString &select,
                  const QString &extra, const QVariantList &extraParams, QString &sql,
                  QVariantList &params) const;
    // The kept order blocks of the set's order (-1 where it is not one of them, or rows were added).
    int blockOrder() const;
    QString fromBound(const BlockIndex::Block &bound, QVariantList &params) const;
    void noteIfLarge(int o, qint64 b) const;
    void mergeIfMany(qint64 changes) const;
    // A place and the values at a place from the blocks' counts; false where they cannot serve.
    bool placeFromBlocks(const Row &order, int &place) const;
    bool valuesFromBlocks(int offset, bool reversed, Row &order) const;
    void clearPages();
    Row *rowAt(int index) const;
    Page &page(int pageNo) const;
    void readPage(int pageNo) const;
    void readRowsByKey(Page &p) const;
    // A row as read (the select list's values, then the order's) as the set holds it: the shown
    // values converted, the engine's own kept after them.
    Row heldRow(Row &&read) const;
    void storePage(int pageNo, std::vector<Row> rows) const;
    qint64 keyAt(int index) const;
    void dropRow(int pos) const;
    void setPos(int pos, bool notify = true);
    void ensureCurrent() const;
    // Names resolve to the set's fields; the source's own filter may also name columns it does not show.
    CompiledCondition compile(const Condition &c, bool hiddenColumns = false) const;
    void find(const Condition &c, int start, int step);
    QString orderSql(const QList<SortKey> &order) const;
    QString orderBy(bool reversed) const;
    QString selectList() const;
    // WHERE text: the set's filter, the rows its copy added left out, and `extra`; params appended.
    QString where(const QString &extra, QVariantList &params) const;
    QString countSql(const QString &whereText) const;
    // The FROM text for a query that reads only what `uses` names; adds to `whereText` what the
    // joins it leaves out would have tested.
    QString leanFrom(const QString &uses, QString &whereText) const;
    // The order's values of the row at this place (counted from the end when reversed).
    bool orderValuesAt(int offset, bool reversed, Row &order) const;
    // Rows strictly after (reversed: before) the given order values, in the set's order.
    QString beyond(const Row &order, bool reversed, QVariantList &params) const;
    Row orderValues(const Row &row) const;
    std::vector<Row> select(const QString &extra, const QVariantList &extraParams, bool reversed, int limit,
                            int offset = 0) const;
    int countBefore(const Row &order) const;
    int emptyBefore(const Row &order) const; // rows with an empty first order value before these
    // Whether rows with an empty first order value lie beyond these values in that direction,
    // where a row comparison leaves them out.
    bool towardEmpty(const Row &order, bool reversed) const;
    // Up to `limit` rows beyond the order values (and meeting `cond`), the empty ones included.
    std::vector<Row> selectBeyond(const Row &order, bool reversed, int limit, const QString &cond = {},
                                  const QVariantList &condParams = {}) const;
    int positionOf(qint64 key) const; // -1 when the set holds no such row
    int cachedPosition(qint64 key) const;
    int appendedIndex(qint64 key) const;

    Database *db_;
    RecordSource source_;
    std::vector<FieldInfo> fields_;
    std::vector<QString> fieldSql_;  // select expression per field, then the joined tables' keys
    std::vector<QString> orderExpr_; // the order's terms, Код last
    std::vector<bool> orderDesc_;
    QHash<QString, int> nameIndex_;
    QHash<QString, QString> tableAlias_; // table -> alias in the FROM clause
    QString fromSql_;
    QStringList joinSql_; // each join's FROM piece
    QString whereSql_;
    QVariantList whereParams_;
    QString orderSql_;
    int baseCount_ = 0;              // rows of the query at the last reading
    std::vector<qint64> appended_;   // keys this set added since, at its end
    mutable QHash<int, Page> pages_; // page number -> page
    mutable QList<int> pageLru_;
    mutable QHash<qint64, Row> appendedRows_;
    int pos_ = -1; // -1 BOF, totalCount() EOF
    bool onDeleted_ = false;
    int reached_ = 0;
    bool noMatch_ = false;
    EditMode mode_ = EditMode::None;
    std::vector<QVariant> buffer_;
    std::vector<bool> dirty_;
    // The edited row as it was read (a cached row: shown values, joined keys, values as the engine
    // gave them); a save applies only where the stored values of what it writes are still these.
    std::vector<QVariant> read_;
    qint64 editKey_ = 0;
    qint64 lastModified_ = 0;
    bool open_ = true;
};

} // namespace nortap::data
