#pragma once
// Bringing an office's Access register over into a new database, all or nothing.
//
// Every table and column of the register that the file holds is copied with its rows, each row
// keeping its Код; the keys handed out next lie above every key the file holds or has handed
// out. Tables and columns the register does not know are reported and skipped; rows a register
// must hold are added when missing. Clear-text passwords become hash records; Работает is
// cleared. References that name no row (rows deleted in the old program) are kept as they were.

#include "MdbReader.h"
#include "data/Database.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace nortap::data::import {

// Called while the rows are copied: the table (as the register names it), the rows done and the
// rows the file declares for it (0 when unknown). Returning false cancels the import.
using Progress = std::function<bool(const QString &table, qint64 done, qint64 total)>;

struct ImportOptions {
    int codePage = 0; // Jet 3 text; 0: the header's, or Windows-1251 where the names say so
    Progress progress;
};

struct TableReport {
    QString source; // the table in the Access file
    QString target; // the register's table; empty: unknown, skipped
    qint64 read = 0, written = 0;
    QStringList skippedColumns; // columns of the file the register does not know
    QStringList defaultColumns; // columns of the register the file lacks: their defaults
    QStringList cutTexts; // "строка N (Код K), поле «F»": texts cut at a NUL (a damaged page)
};

struct ImportReport {
    QString source;     // the Access file
    QString target;     // the new database, for messages
    QString accessCopy; // convertInPlace: where the Access file now is
    int jetVersion = 0;
    int codePage = 0;                     // Jet 3 only
    QList<TableReport> tables;            // in the order they were copied; unknown ones last
    QStringList missingTables;            // tables of the register the file lacks (left empty)
    QStringList addedRows;                // required rows that were added
    int passwordsHashed = 0;              // clear-text passwords turned into hash records
    QStringList danglingReferences;       // "table.column → table: N" kept as they were
    QList<QPair<QString, double>> phases; // where the time went: a step and its seconds, in order
    qint64 rowsRead() const;
    qint64 rowsWritten() const;
};

// Imports into a new database at `target` (a SQLite file, or a PostgreSQL database that does not
// exist or holds no tables). An existing target is refused before anything is read. Throws
// ImportError (ImportCancelled when the progress callback says so); nothing is left behind then.
ImportReport importAccess(const QString &accessFile, const ConnectionInfo &target,
                          const ImportOptions &options = {});

// Converts the Access file at `path` in place: the register is written beside it, the Access file
// is renamed to "<name>.access-YYYYMMDD-HHMMSS.<ext>" byte for byte, and the new database takes
// the original name. The report's accessCopy tells the new name. On failure or cancel the Access
// file stays where it was and nothing else is left.
ImportReport convertInPlace(const QString &path, const Progress &progress = {}, int codePage = 0);

} // namespace nortap::data::import
