#pragma once
// Measured coordinates back into the register: a CSV, GeoPackage or Shapefile read through OGR, its
// rows matched to the points by name, turned by PROJ from the file's system into each point's, shown
// as a plan (changed, new, unmatched, refused), and stored all or nothing through the record set's
// save, each point only where it still holds what the plan was made from.

#include "data/Database.h"

#include <QList>
#include <QString>
#include <optional>

namespace nortap::documents {

struct FileRow {
    QString name;
    double x = 0, y = 0; // northing and easting (or latitude and longitude) in the file's system
    std::optional<double> h;
};

struct CoordinateFile {
    QList<FileRow> rows;
    // The file's own system, as PROJ takes it (a layer's WKT); empty where the file names none (CSV).
    QString system;
    QString systemName;
    qint64 skipped = 0; // rows without a name or a coordinate
    QString error;      // why nothing was read
};

// Reads the first layer of the file: its geometry where it has one (easting first), otherwise the
// columns named X and Y (and H or Z); the name from "name" or "Имя". CSV separators and the
// Windows-1251 code page are recognised, a decimal comma taken.
CoordinateFile ReadCoordinateFile(const QString &path);

enum class ImportStatus {
    Changed,   // the point's coordinates will be replaced
    Unchanged, // it holds them already
    New,       // no point of the name: added (on the user's choice)
    Unmatched, // no point of the name, and nothing is added
    Refused,   // the clearance does not cover the point, several points share the name, or PROJ cannot
};

struct PlannedChange {
    ImportStatus status = ImportStatus::Unmatched;
    QString name;
    QString why; // Refused: in words for the preview
    qint64 code = 0;
    // As the point held them when the plan was made: the save stores nothing where they differ.
    QVariant oldX, oldY, oldH, oldClass;
    double x = 0, y = 0; // in the point's system
    std::optional<double> h;
};

struct ImportOptions {
    // The system the file's coordinates are in when it names none: empty means each point's own.
    QString fileSystem;
    bool addNew = false;
    qint64 newPointSystem = 0; // Номенклатура of added points (their coordinates turned into it)
    qint64 userCode = 0;       // Оператор of added points
    QString clearance;
};

struct ImportPlan {
    QList<PlannedChange> items;
    int count(ImportStatus s) const;
};

ImportPlan PlanImport(data::Database &db, const CoordinateFile &file, const ImportOptions &options);

struct ImportOutcome {
    int changed = 0, added = 0;
    QString error; // why nothing was stored
};

// Every Changed and New item in one transaction, through the record set's save: a point changed by
// another copy since the plan (or raised above the clearance) stores nothing at all.
ImportOutcome ApplyImport(data::Database &db, const ImportPlan &plan, const ImportOptions &options);

} // namespace nortap::documents
