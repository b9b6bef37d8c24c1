#pragma once
// Reads the rows of a record source once, front to back, in the source's order: for writing every
// row of a list to a file. Rows come a large page at a time by the order's key, each page its own
// statement finished before the next, so that nothing stays open between pages (on SQLite a read
// lock on the file; on PostgreSQL a streamed result another query on the connection would cut off).
// Rows changed by others while it reads are seen or not, as a page falls.

#include "RecordSet.h"

#include <memory>
#include <vector>

namespace nortap::data {

class RecordCursor {
  public:
    // Opens the source on the database (Database::current() when null); counts its rows. Throws
    // DbError.
    explicit RecordCursor(const RecordSource &source, Database *db = nullptr, int pageRows = 4096);

    // The fields of the source, as a record set on it has them.
    int fieldCount() const { return set_->fieldCount(); }
    const FieldInfo &field(int i) const { return set_->field(i); }
    int fieldIndex(const QString &name) const { return set_->fieldIndex(name); }
    // Rows the source held when the cursor was opened.
    int totalCount() const { return set_->totalCount(); }

    // Moves to the next row (the first on the first call); false past the last. Throws DbError.
    bool next();
    // A field of the current row, in the form a record set gives it.
    const QVariant &value(int i) const { return rows_[at_][i]; }

  private:
    void readPage();

    std::shared_ptr<RecordSet> set_; // the source's fields and its query's pieces
    int pageRows_;
    std::vector<std::vector<QVariant>> rows_; // the page: shown fields, then the order's values
    std::size_t at_ = 0;
    bool started_ = false, ended_ = false;
};

} // namespace nortap::data
