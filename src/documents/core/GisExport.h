#pragma once
// The points of a list out to the files GIS programs read, through GDAL/OGR: GeoPackage and ESRI
// Shapefile in the points' plane system, GeoJSON and KML in WGS 84 (turned by PROJ). A point whose
// class the clearance does not cover is written without geometry and without X, Y and H.

#include "data/Database.h"
#include "documents/core/PointExport.h"

namespace nortap::documents {

enum class GisFormat { GeoPackage, Shapefile, GeoJson, Kml };

// GeoPackage and Shapefile take the system with a definition that most points of the list are in;
// points of another system with a definition are turned into it, points of a system without one
// have no geometry there (`unplaced`). When no point's system has a definition the file has no
// system and the plane coordinates as they are (easting first). GeoJSON and KML: WGS 84, and no
// geometry for a point whose system has no definition.
// The files (a Shapefile's .shp, .shx, .dbf, .prj, .cpg) are made in a folder of their own beside
// the path, readable by the user alone, and moved into place only when complete.
ExportResult ExportPointsGis(const data::RecordSource &view, const QString &clearance, GisFormat format,
                             const QString &path, const ExportProgress &progress = {},
                             data::Database *db = nullptr);

// The layer's name in the files.
inline const QString GisLayerName = QStringLiteral("points");

} // namespace nortap::documents
