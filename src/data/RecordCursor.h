#pragma once
// Reads the rows of a record source once, front to back, in the source's order: for writing every
// row of a list to a file. Rows come a large page at a time by the order's key, each page its own
// statement ended before the next, so that nothing stays open from one page to the next (on SQLite
// a read lock on the file; on PostgreSQL a result another query on the connection would cut off).
// A row's values are read where the engine holds them, nothing copied: a text can be taken as its
// bytes. Rows changed by others while it reads are seen or not, as a page falls.

#include "RecordSet.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDate>
#include <QHash>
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
    // The field as a date (the day of a date and time); false when it is empty or no date.
    bool date(int i, QDate *d) const;

  private:
    struct Cell {
        enum Kind : unsigned char { Null, Integer, Real, Text } kind = Null;
        // PostgreSQL: the column's type, for the value a record set would make of the text.
        unsigned oid = 0;
        qint64 integer = 0;
        double real = 0;
        const char *data = nullptr; // Text: its bytes where the engine holds them
        qsizetype size = 0;
    };
    void startPage();
    void endPage();
    Cell cell(int i) const;
    QVariant engineValue(const Cell &c) const; // as the Qt driver would give it

    std::shared_ptr<RecordSet> set_; // the source's fields and its query's pieces
    int pageRows_;
    int width_ = 0;               // columns a row: the shown fields, then the order's values
    std::vector<QVariant> after_; // the order's values of the last row of a full page
    int inPage_ = 0;              // rows of the page reached
    bool started_ = false, ended_ = false;
    void *statement_ = nullptr;             // SQLite: the page's statement, while it is read
    QHash<QString, void *> kept_;           // SQLite: the statements of the pages, kept prepared
    std::vector<QByteArray> keep_;          // SQLite: the texts bound to the page's statement
    void *result_ = nullptr;                // PostgreSQL: the page's rows
    std::vector<unsigned> oids_;            // PostgreSQL: the type of each column of the page
    mutable std::vector<QByteArray> shown_; // texts made from values that are not texts
};

} // namespace nortap::data
