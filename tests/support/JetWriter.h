#pragma once
// The smallest writer of Access files the tests need: Jet 4 (and Jet 3 for short rows) with
// user tables, their rows, long values inline, on one long-value page or in a chain of them,
// deleted rows and rows moved to another page. No indexes, no properties. The files it writes
// are checked with mdbtools' own mdb-export in the tests.

#include <QList>
#include <QSet>
#include <QString>
#include <QVariant>

namespace nortap::test::jet {

// Column type codes as the file stores them.
enum Type {
    Bool = 0x01,
    Byte = 0x02,
    Integer = 0x03,
    Long = 0x04,
    Money = 0x05,
    Single = 0x06,
    Double = 0x07,
    DateTime = 0x08,
    Binary = 0x09,
    Text = 0x0a,
    Ole = 0x0b,
    Memo = 0x0c,
    Guid = 0x0f,
    Numeric = 0x10
};

struct Column {
    QString name;
    int type = Text;
    int size = 50;                 // text: characters
    bool autoNumber = false;       // Long only
    int precision = 18, scale = 0; // Numeric
    bool compressed = true;        // Jet 4 text in the compressed form where it can be
};

struct Table {
    QString name;
    QList<Column> columns;
    QList<QVariantList> rows;  // one value per column; a null QVariant is a null value
    QSet<int> deleted;         // rows written but marked deleted
    QSet<int> moved;           // rows written on another page, reached through an overflow pointer
    qint64 lastAutoNumber = 0; // the last autonumber handed out (rows deleted at the end); 0: the largest
    qint64 declaredRows = -1;  // the definition's row count; -1: the live rows
    // The table's row in the catalog, as damage may leave it.
    struct CatalogRow {
        bool nullId = false, nullType = false;
        int type = 1; // a table
        qint64 flags = 0;
    } catalog;
};

struct File {
    int version = 4;          // 3 or 4
    int codePage = 1252;      // the header's code page; Jet 3 text is written in it
    int inlineMemoLimit = 64; // long values up to this many bytes stay in the row
    QList<Table> tables;
};

// Throws std::runtime_error on what it cannot write (a Jet 3 row over 256 bytes, say).
QByteArray build(const File &file);
void write(const QString &path, const File &file);

// Convenience for building columns.
inline Column col(const QString &name, int type, int size = 50) {
    Column c;
    c.name = name;
    c.type = type;
    c.size = size;
    return c;
}
inline Column key(const QString &name = QStringLiteral("Код")) {
    Column c = col(name, Long, 0);
    c.autoNumber = true;
    return c;
}

} // namespace nortap::test::jet
