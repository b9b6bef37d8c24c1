#pragma once
// The coordinates of a list of points out to a file: CSV for spreadsheets, DXF (R12, text form) for
// drawing programs, and the GIS formats (GisExport.h). Coordinates the clearance does not cover stay
// out, as on the card.

#include "data/Database.h"
#include "data/RecordSource.h"
#include "documents/core/PointExport.h"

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
