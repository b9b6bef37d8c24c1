#pragma once
// The coordinates of a list of points out to a file: CSV for spreadsheets, DXF (R12, text form) for
// drawing programs, and the GIS formats (GisExport.h). Coordinates the clearance does not cover stay
// out, as on the card.

#include "data/Database.h"
#include "data/RecordSource.h"

#include <QString>
#include <functional>

namespace nortap::documents {

enum class ExportFormat {
    CsvUtf8, // UTF-8, "," between fields, "." in numbers
    Csv1251, // Windows-1251, ";" between fields, "," in numbers, as Russian spreadsheets read it
    Dxf,     // AutoCAD R12 DXF in Windows-1251: a POINT and a TEXT per point, a layer per sign type
    // Through GDAL/OGR (GisExport.h): in the points' plane system, or in WGS 84.
    GeoPackage,
    Shapefile, // .shp with its .shx, .dbf, .prj and .cpg
    GeoJson,   // WGS 84
    Kml,       // WGS 84
};

struct ExportResult {
    qint64 written = 0;  // points in the file (CSV: masked ones included)
    qint64 masked = 0;   // CSV: written without coordinates; DXF: left out
    qint64 unplaced = 0; // DXF: no X or Y to draw it at, left out; GIS formats: written without geometry
    bool cancelled = false;
    QString error; // why nothing was written; empty on success and on cancel
    bool ok() const { return !cancelled && error.isEmpty(); }
};

// Called now and then with the points done and their number; false stops the export.
using ExportProgress = std::function<bool(qint64 done, qint64 total)>;

// The export's record source: the points of `view` (its filter and order) with the names of their
// sign type, mark type and settlement.
data::RecordSource ExportSource(const data::RecordSource &view);

// Writes the points of `view` to `path` through a temporary file beside it, renamed into place
// only when complete: a cancelled or failed export leaves the path as it was.
ExportResult ExportPoints(const data::RecordSource &view, const QString &clearance, ExportFormat format,
                          const QString &path, const ExportProgress &progress = {},
                          data::Database *db = nullptr);

// Pieces of the formats, shared with the tests.
QString CsvField(const QString &text, QChar separator);
QString DxfLayerName(const QString &signType); // "0" for none
QString ExportNumber(const QVariant &v, QChar decimal);

} // namespace nortap::documents
