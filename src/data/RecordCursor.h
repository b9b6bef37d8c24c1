#pragma once
// Reads the rows of a record source once, front to back, in the source's order: for writing every
// row of a list to a file. Rows come a large page at a time by the order's key, each page its own
// statement finished before the next, so that nothing stays open between pages (on SQLite a read
// lock on the file; on PostgreSQL a result another query on the connection would cut off). The
// values stay as the engine gave them until asked for, so a text can be taken as its bytes.
// Rows changed by others while it reads are seen or not, as a page falls.

#include "RecordSet.h"

#include <QByteArray>
#include <QByteArrayView>
#include <memory>
#include <vector>

namespace nortap::data {

class RecordCursor {
  public:
    // Opens the source on the database (Database::current() when null); counts its rows. Throws
    // DbError.
    explicit RecordCursor(const RecordSource &source, Database *db = nullptr, int pageRows = 4096);
    ~RecordCursor();

    // The fields of the source, as a record set on it has them.
    int fieldCount() const { return set_->fieldCount(); }
    const FieldInfo &field(int i) const { return set_->field(i); }
    int fieldIndex(const QString &name) const { return set_->fieldIndex(name); }
    // Rows the source held when the cursor was opened.
    int totalCount() const { return set_->totalCount(); }

    // Moves to the next row (the first on the first call); false past the last. Throws DbError.
    bool next();

    // A field of the current row, in the form a record set gives it.
    QVariant value(int i) const;
    bool isNull(int i) const;
    // The field as text in UTF-8 (value(i).toString()), valid until the next move.
    QByteArrayView text(int i) const;
    // The field as a number (value(i).toDouble()); false when it is empty or not a number.
    bool number(int i, double *v) const;

  private:
    struct Cell {
        enum Kind : unsigned char { Null, Integer, Real, Text } kind = Null;
        // PostgreSQL: the column's type, for the value a record set would make of the text.
        unsigned oid = 0;
        qint64 integer = 0;
        double real = 0;
        qsizetype at = 0, size = 0; // Text: its bytes in the page's store
    };
    void readPage();
    void readSqlite(const QString &sql, const QVariantList &params);
    void readPg(const QString &sql, const QVariantList &params);
    const Cell &cell(int i) const { return cells_[at_ * width_ + std::size_t(i)]; }
    QVariant engineValue(const Cell &c) const; // as the Qt driver would give it

    std::shared_ptr<RecordSet> set_; // the source's fields and its query's pieces
    int pageRows_;
    std::size_t width_ = 0;   // cells a row: the shown fields, then the order's values
    std::vector<Cell> cells_; // the page, row after row
    QByteArray bytes_;        // the page's texts
    std::size_t rows_ = 0, at_ = 0;
    bool started_ = false, ended_ = false;
    mutable std::vector<QByteArray> shown_; // texts made from values that are not texts
};

} // namespace nortap::data
