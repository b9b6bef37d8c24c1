#pragma once
// An updatable, scrollable record set over a RecordSource.
// It holds the keys of its rows in order and fetches the rows it shows by key, a page at a time,
// so a million rows cost a vector of keys, not a copy of the table.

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
    int totalCount() const { return int(keys_.size()); }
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
    struct Page;
    void build();
    void loadKeys();
    std::vector<QVariant> *rowAt(int index) const;
    void fetchPage(int pageNo) const;
    void setPos(int pos, bool notify = true);
    void ensureCurrent() const;
    QString fieldSql(int i) const;
    // Names resolve to the set's fields; the source's own filter may also name columns it does not show.
    CompiledCondition compile(const Condition &c, bool hiddenColumns = false) const;
    std::vector<qint64> matchingKeys(const Condition &c) const;
    int indexOfKey(qint64 key) const;
    void find(const Condition &c, int start, int step);
    QString orderSql(const QList<SortKey> &order) const;

    Database *db_;
    RecordSource source_;
    std::vector<FieldInfo> fields_;
    std::vector<QString> fieldSql_; // select expression per field
    QHash<QString, int> nameIndex_;
    QHash<QString, QString> tableAlias_; // table -> alias in the FROM clause
    QString fromSql_;
    QString whereSql_;
    QVariantList whereParams_;
    QString orderSql_;
    std::vector<qint64> keys_;
    mutable QHash<qint64, int> keyIndex_;
    mutable bool keyIndexValid_ = false;
    mutable QHash<int, std::vector<std::vector<QVariant>>> pages_; // page number -> rows
    mutable QList<int> pageLru_;
    mutable QHash<int, bool> missing_; // rows found deleted by another copy
    int pos_ = -1;                     // -1 BOF, keys_.size() EOF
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
