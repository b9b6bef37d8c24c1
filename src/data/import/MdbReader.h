#pragma once
// Read-only access to an Access (Jet 3 / Jet 4) file through libmdb: the user tables, their
// columns and their rows as Qt values. The file is opened read-only and never written.
//
// libmdb reads the pages; rows, text and long values are decoded here because libmdb 1.0
// returns deleted rows, skips relocated (overflow) rows, stops silently at a truncated page
// and decodes Jet 3 text only in the code page the header names.

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <stdexcept>

namespace nortap::data::import {

// A file that cannot be read, a row that cannot be converted, a target that is in the way.
// The text names the file, table and row concerned and is meant for the user.
class ImportError : public std::runtime_error {
  public:
    explicit ImportError(const QString &text) : std::runtime_error(text.toStdString()), text_(text) {}
    const QString &text() const { return text_; }

  private:
    QString text_;
};

// The progress callback asked to stop.
class ImportCancelled : public ImportError {
  public:
    ImportCancelled() : ImportError(QStringLiteral("Преобразование прервано.")) {}
};

// The file starts with the Jet signature ("Standard Jet DB" / "Standard ACE DB" at byte 4).
bool isAccessFile(const QString &path);

// Column types as the file stores them (libmdb's codes).
namespace jet {
constexpr int Bool = 0x01, Byte = 0x02, Integer = 0x03, Long = 0x04, Money = 0x05, Single = 0x06,
              Double = 0x07, DateTime = 0x08, Binary = 0x09, Text = 0x0a, Ole = 0x0b, Memo = 0x0c,
              Guid = 0x0f, Numeric = 0x10;
QString typeName(int type);
} // namespace jet

struct JetColumn {
    QString name;
    int type = 0;
    int size = 0; // text: characters; fixed types: bytes; long values: 0
    int precision = 0, scale = 0;
    bool autoNumber = false;
};

struct JetTable {
    QString name;
    QList<JetColumn> columns;
    qint64 declaredRows = 0;   // the count the definition holds (0 after an unclean close)
    qint64 lastAutoNumber = 0; // the last key Access handed out for the autonumber column, 0 when unknown
    int indexOf(const QString &column) const; // exact name, else without regard to case; -1
};

class MdbReader {
  public:
    struct Options {
        // Code page of Jet 3 text; 0 chooses: the header's, unless `expectedTables` read right
        // only in Windows-1251 (a Cyrillic file whose header names a Latin code page).
        int codePage = 0;
        QStringList expectedTables;
    };

    // Throws ImportError for a missing, foreign, truncated or damaged file.
    explicit MdbReader(const QString &path, const Options &options);
    explicit MdbReader(const QString &path) : MdbReader(path, Options{}) {}
    ~MdbReader();
    MdbReader(const MdbReader &) = delete;
    MdbReader &operator=(const MdbReader &) = delete;

    QString path() const;
    int jetVersion() const;                           // 3, 4; 5 and above for the ACE formats
    int headerCodePage() const;                       // as the header says (Jet 3 only)
    int codePage() const;                             // applied to Jet 3 text
    const QList<JetTable> &tables() const;            // the user tables, in catalog order
    const JetTable *table(const QString &name) const; // exact, else without regard to case

    // Calls `row` with one value per column (a null QVariant for a null value) for every live
    // row, in file order; `row` returns false to stop. Returns the number of rows delivered.
    // Values: Bool bool; Byte, Integer, Long int; Money, Single, Double double; DateTime QDate
    // (no time of day) or QDateTime (UTC conn, meaning the wall-clock time stored); Text, Memo
    // QString; Numeric qint64 or double; Binary, Ole QByteArray; Guid "{...}" text.
    // Throws ImportError naming the table and the row for a row that cannot be read.
    qint64 readRows(const JetTable &table, const std::function<bool(const QVariantList &)> &row);

  private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace nortap::data::import
