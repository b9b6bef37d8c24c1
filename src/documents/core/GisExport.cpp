/*
 * Writes the points of a record view to a GeoPackage, Shapefile, GeoJSON or KML file through OGR.
 * The layer's system is fixed first, WGS 84 for GeoJSON and KML and otherwise the definition most
 * of the points share, and each row then becomes one feature whose geometry is turned into that
 * system. Points the clearance does not cover keep their attributes but lose their coordinates.
 * Features are filled in batches and reused, so each pass must overwrite or null what the previous
 * point left. The files are made in a temporary folder and moved to the chosen path after the
 * dataset has closed without an error.
 */
#include "GisExport.h"
#include "Gdal.h"

#include "data/Geodesy.h"
#include "data/Inspections.h"
#include "data/RecordCursor.h"
#include "data/Schema.h"
#include "data/Secrecy.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <cpl_conv.h>
#include <cpl_error.h>
#include <cstdio>
#include <gdal.h>
#include <mutex>
#include <ogr_api.h>
#include <ogr_srs_api.h>
#include <string>

namespace nortap::documents {

namespace {

// Table names as the register spells them; columnOf compares them with the cursor's fields.
const QString Points = QStringLiteral("Точки геодезические");
const QString Systems = QStringLiteral("Номенклатура");
// Points per batch: the size of the reused feature pool, of one read of last inspections, and the
// step between progress calls.
constexpr int Chunk = 512;

// Reads GDAL's last message, so it has to run before another GDAL call replaces or resets it. With
// no message kept, the caller's words stand alone.
QString gdalError(const QString &what) {
    const char *m = CPLGetLastErrorMsg();
    return m && *m ? what + QStringLiteral(": ") + QString::fromUtf8(m) : what;
}

// What a format fixes: the GDAL driver, the suffix of the main file, and whether coordinates must
// be WGS 84 whatever systems the points are in.
struct Format {
    const char *driver;
    const char *suffix;
    bool wgs84;
};

Format formatOf(GisFormat f) {
    switch (f) {
    case GisFormat::GeoPackage:
        return {"GPKG", "gpkg", false};
    case GisFormat::Shapefile:
        return {"ESRI Shapefile", "shp", false};
    case GisFormat::GeoJson:
        return {"GeoJSON", "geojson", true};
    case GisFormat::Kml:
        return {"KML", "kml", true};
    }
    // Reached only by a value outside the enumeration, which is then written as GeoPackage.
    return {"GPKG", "gpkg", false};
}

// Widens the usual export columns by what this layer adds: the two dates, the key of the point's
// system (needed to choose its transformation) and that system's name through a join.
data::RecordSource gisSource(const data::RecordSource &view) {
    data::RecordSource s = ExportSource(view);
    s.baseColumns << QStringLiteral("Установлен") << QStringLiteral("Ликвидирован")
                  << QStringLiteral("Номенклатура");
    s.joins << data::JoinDef{Systems, QStringLiteral("Номенклатура"), false};
    s.joinedColumns << qMakePair(Systems, QStringLiteral("Имя"));
    return s;
}

// Matches on table and column together because a column name alone is ambiguous here: "Имя" is
// read from the points, the marks and the systems. A missing column throws DbError, which ends the
// export with that error's text.
int columnOf(const data::RecordCursor &rs, const QString &table, const QString &column) {
    for (int i = 0; i < rs.fieldCount(); ++i)
        if (rs.field(i).table == table && rs.field(i).column == column) return i;
    throw data::DbError(data::err::ItemNotFound, column);
}

// The definitions of the systems that have one, by Код.
QHash<qint64, QString> definitions(data::Database &db) {
    QHash<qint64, QString> out;
    const QString d = QStringLiteral("Определение");
    // A register without the definition column gives an empty map, and commonSystem then names no
    // system either.
    if (db.columnsPresent(Systems, {d}) == 0) return out;
    QSqlQuery q = db.exec(QStringLiteral("SELECT %1, %2 FROM %3 WHERE %2 IS NOT NULL")
                              .arg(db.quote(QStringLiteral("Код")), db.quote(d), db.quote(Systems)));
    while (q.next()) {
        const QString text = q.value(1).toString().trimmed();
        // A definition that is blank or that DescribeSystem rejects is left out, so its system
        // counts as having none for both the choice of the layer's system and the turning of
        // points.
        if (!text.isEmpty() && data::geodesy::DescribeSystem(text).ok)
            out.insert(q.value(0).toLongLong(), text);
    }
    return out;
}

// The definition most points of the list are in, among the systems that have one.
QString commonSystem(const data::RecordSource &view, data::Database &db, const QHash<qint64, QString> &defs) {
    if (defs.isEmpty()) return {};
    // The same rows as the export but just two columns and no joins, since this pass only counts.
    data::RecordSource s = ExportSource(view);
    s.baseColumns = {QStringLiteral("Код"), QStringLiteral("Номенклатура")};
    s.joins.clear();
    s.joinedColumns.clear();
    data::RecordCursor rows(s, &db);
    const int system = columnOf(rows, Points, QStringLiteral("Номенклатура"));
    QHash<qint64, qint64> bySystem;
    while (rows.next())
        ++bySystem[rows.value(system).toLongLong()];
    // For example, systems 3 and 7 with one definition and 40 and 30 points make 70, and win over
    // system 5 with 60. Points whose system has no definition are not counted.
    QHash<QString, qint64> count; // systems of one definition counted together
    for (auto it = bySystem.cbegin(); it != bySystem.cend(); ++it)
        if (const auto d = defs.constFind(it.key()); d != defs.cend())
            count[data::geodesy::NormaliseDefinition(*d)] += it.value();
    QString best;
    qint64 most = 0;
    // A hash has no fixed order, so a tie goes to the smaller definition text; otherwise the same
    // list could yield a different layer system from one run to the next.
    for (auto it = count.cbegin(); it != count.cend(); ++it)
        if (it.value() > most || (it.value() == most && it.key() < best)) {
            most = it.value();
            best = it.key();
        }
    return best;
}

// Drops its reference to the spatial reference on every way out, early returns included.
struct Srs {
    OGRSpatialReferenceH h = nullptr;
    ~Srs() {
        if (h) OSRRelease(h);
    }
};

// Owns the dataset handle. A second close does nothing and returns true, so the destructor may
// follow an explicit close.
struct Dataset {
    GDALDatasetH h = nullptr;
    bool close() {
        if (!h) return true;
        // Cleared first so that the check below sees errors of the closing itself: drivers may
        // write out their last data there, and a full disk may show up no earlier. Warnings do not
        // count as failure.
        CPLErrorReset();
        GDALClose(h);
        h = nullptr;
        return CPLGetLastErrorType() < CE_Failure;
    }
    ~Dataset() { close(); }
};

// Indexes both Fields and the array of layer positions, so the order here must match the rows of
// Fields; a new entry needs its row at the same place. FieldCount stays last, as it sizes both.
enum Field {
    Name,
    X,
    Y,
    H,
    Sign,
    Mark,
    Settlement,
    Secrecy,
    SetUp,
    Destroyed,
    System,
    Inspected,
    State,
    FieldCount
};

// A width of 0 sets none here; real fields get theirs when the layer is made.
struct FieldDef {
    const char *name;
    OGRFieldType type;
    int width;
};

// ASCII names of at most ten letters: what a Shapefile's table keeps whole, the same in every format.
constexpr FieldDef Fields[FieldCount] = {
    {"name", OFTString, 50},
    {"x", OFTReal, 0},
    {"y", OFTReal, 0},
    {"h", OFTReal, 0},
    {"sign_type", OFTString, 100},
    {"mark_type", OFTString, 100},
    {"settlement", OFTString, 100},
    {"secrecy", OFTString, 20},
    {"set_up", OFTDate, 0},
    {"destroyed", OFTDate, 0},
    {"system", OFTString, 100},
    {"inspected", OFTDate, 0}, // the last inspection: its date and the state found
    {"state", OFTString, 50},
};

// A negative field means the layer lacks it, and nothing is set. Empty text is stored as null,
// which also clears the value a reused feature still holds.
void setText(OGRFeatureH f, int field, const QByteArrayView &t) {
    if (field < 0) return;
    if (t.isEmpty()) {
        OGR_F_SetFieldNull(f, field);
        return;
    }
    // One buffer for every text of the export: a NUL-terminated copy without an allocation each.
    thread_local std::string text;
    text.assign(t.data(), size_t(t.size()));
    OGR_F_SetFieldString(f, field, text.c_str());
}

// For dates that arrive as a QVariant, as those of inspections do; an empty variant ends as a null
// field.
void setDate(OGRFeatureH f, int field, const QVariant &v) {
    if (field < 0) return;
    QDate d = v.typeId() == QMetaType::QDate ? v.toDate() : v.toDateTime().date();
    // A second try for values that convert to a date but not to a date and time.
    if (!d.isValid()) d = v.toDate();
    if (!d.isValid()) {
        OGR_F_SetFieldNull(f, field);
        return;
    }
    OGR_F_SetFieldDateTime(f, field, d.year(), d.month(), d.day(), 0, 0, 0, 0);
}

// Like setDate, but reads the day straight from the cursor's row without a QVariant between. Null
// is set explicitly because the feature may carry another point's date.
void setDay(OGRFeatureH f, int field, const data::RecordCursor &rows, int column) {
    if (field < 0) return;
    QDate d;
    if (rows.date(column, &d))
        OGR_F_SetFieldDateTime(f, field, d.year(), d.month(), d.day(), 0, 0, 0, 0);
    else
        OGR_F_SetFieldNull(f, field);
}

// Every file GDAL made in the folder moved beside the path: the main one to the path itself, the
// others (a Shapefile's) under its base name.
QString moveIntoPlace(const QString &folder, const QString &mainName, const QString &path) {
    // With a path ending in points.shp, out.shp becomes points.shp and out.dbf becomes points.dbf.
    // Only the last suffix is exchanged, so a.b.shp gets a.b.dbf beside it.
    const QFileInfo target(path);
    for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden)) {
        const QString from = QDir(folder).filePath(name);
        // The moved file keeps these permissions: reading and writing for its owner, nothing for
        // others.
        QFile::setPermissions(from, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        const QString to = name == mainName
                               ? target.absoluteFilePath()
                               : target.dir().filePath(target.completeBaseName() + QLatin1Char('.') +
                                                       QFileInfo(name).suffix());
        // rename(2) replaces what stands there in one step; a link at the path is replaced, not followed.
        if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
            return QStringLiteral("Не удалось записать файл '%1'").arg(QDir::toNativeSeparators(to));
    }
    return {};
}

} // namespace

// Cancelling and failing both leave the counts at zero; success leaves the error empty. A null db
// means the current database. Points without usable coordinates are still written, as features
// with no geometry.
ExportResult ExportPointsGis(const data::RecordSource &view, const QString &clearance, GisFormat format,
                             const QString &path, const ExportProgress &progress, data::Database *db) {
    initGdal();
    QuietErrors quiet;
    ExportResult result;
    data::Database &base = db ? *db : *data::Database::current();
    const Format fmt = formatOf(format);
    const QFileInfo target(path);
    // A folder of its own beside the file, the user's alone (0700), for the files as they are made.
    QTemporaryDir work(target.absoluteDir().filePath(QStringLiteral(".nortap-export-XXXXXX")));
    // The folder sits in the target's own directory because rename works only within one file
    // system; that makes a directory that cannot be written to fail here, before any points are
    // read.
    if (!work.isValid()) {
        result.error =
            QStringLiteral("Нельзя писать в папку '%1'").arg(QDir::toNativeSeparators(target.absolutePath()));
        return result;
    }
    const QString inside = QDir(work.path()).filePath(QStringLiteral("out.") + QLatin1String(fmt.suffix));

    try {
        const QHash<qint64, QString> defs = definitions(base);
        // Empty when no point of the list has a system with a definition. The layer then carries
        // no system and plane coordinates go in unchanged, which cannot happen for GeoJSON and
        // KML.
        const QString layerSystem = fmt.wgs84 ? data::geodesy::Wgs84 : commonSystem(view, base, defs);

        GDALDriverH driver = GDALGetDriverByName(fmt.driver);
        if (!driver) {
            result.error = QStringLiteral("GDAL не умеет писать формат %1").arg(QLatin1String(fmt.driver));
            return result;
        }
        // Declared after the temporary folder and before the features, so on an early return or an
        // exception the features are freed first, then the dataset closes, and the folder is
        // removed last.
        Dataset ds;
        // Zero size, zero bands and an unknown pixel type are how GDAL is asked for a dataset
        // holding vectors alone.
        ds.h = GDALCreate(driver, inside.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr);
        if (!ds.h) {
            result.error = gdalError(QStringLiteral("Файл не создан"));
            return result;
        }
        Srs srs;
        if (!layerSystem.isEmpty()) {
            srs.h = OSRNewSpatialReference(nullptr);
            if (OSRSetFromUserInput(srs.h, layerSystem.toUtf8().constData()) != OGRERR_NONE) {
                result.error = gdalError(QStringLiteral("Система координат не понята"));
                return result;
            }
            // Easting (longitude) first, as the files keep them.
            OSRSetAxisMappingStrategy(srs.h, OAMS_TRADITIONAL_GIS_ORDER);
        }
        QList<QByteArray> options;
        if (format == GisFormat::Shapefile) options << "ENCODING=UTF-8"; // and a .cpg that says so
        if (format == GisFormat::GeoJson) options << "RFC7946=YES";
        // GDAL wants a null-terminated array of char pointers. They point into the byte arrays of
        // options, so that list must neither change nor go before the layer is created.
        std::vector<char *> opts;
        for (QByteArray &o : options)
            opts.push_back(o.data());
        opts.push_back(nullptr);
        OGRLayerH layer =
            GDALDatasetCreateLayer(ds.h, GisLayerName.toUtf8().constData(), srs.h, wkbPoint25D, opts.data());
        if (!layer) {
            result.error = gdalError(QStringLiteral("Слой не создан"));
            return result;
        }
        for (const FieldDef &d : Fields) {
            OGRFieldDefnH f = OGR_Fld_Create(d.name, d.type);
            if (d.width) OGR_Fld_SetWidth(f, d.width);
            if (d.type == OFTReal) {
                // Reals are held to four decimals, so 12.34567 is kept as 12.3457 where the format
                // stores numbers as text, as a Shapefile's table does.
                OGR_Fld_SetWidth(f, 24);
                OGR_Fld_SetPrecision(f, 4);
            }
            const OGRErr e = OGR_L_CreateField(layer, f, TRUE);
            OGR_Fld_Destroy(f);
            if (e != OGRERR_NONE) {
                result.error = gdalError(QStringLiteral("Поле не создано"));
                return result;
            }
        }

        // Where each field stands in the layer: a driver may keep fields of its own before them.
        int at[FieldCount];
        // An index of -1 marks a field the layer does not have; the code filling the features
        // checks for it.
        OGRFeatureDefnH defn = OGR_L_GetLayerDefn(layer);
        for (int i = 0; i < FieldCount; ++i)
            at[i] = OGR_FD_GetFieldIndex(defn, Fields[i].name);

        data::RecordCursor rows(gisSource(view), &base);
        const int cKey = columnOf(rows, Points, QStringLiteral("Код")),
                  cName = columnOf(rows, Points, QStringLiteral("Имя")),
                  cX = columnOf(rows, Points, QStringLiteral("X")),
                  cY = columnOf(rows, Points, QStringLiteral("Y")),
                  cH = columnOf(rows, Points, QStringLiteral("Z")),
                  cSecrecy = columnOf(rows, Points, QStringLiteral("Секрет")),
                  cSign = columnOf(rows, QStringLiteral("Типы знаков"), QStringLiteral("Наименование")),
                  cMark = columnOf(rows, QStringLiteral("Марки"), QStringLiteral("Имя")),
                  cSettlement = columnOf(rows, QStringLiteral("Поселения"), QStringLiteral("Название")),
                  cSetUp = columnOf(rows, Points, QStringLiteral("Установлен")),
                  cDestroyed = columnOf(rows, Points, QStringLiteral("Ликвидирован")),
                  cSystem = columnOf(rows, Points, QStringLiteral("Номенклатура")),
                  cSystemName = columnOf(rows, Systems, QStringLiteral("Имя"));
        const qint64 total = rows.totalCount();
        const bool inspections = data::hasInspections(base);
        // The few ways between the points' systems and the file's, found once each.
        QHash<qint64, std::shared_ptr<const data::geodesy::Transformation>> ways;
        // Systems whose definition is the layer's own, found along with ways and consulted before
        // it.
        QSet<qint64> same;
        QHash<QByteArray, bool> maskedOf;
        // One transaction for the whole file: GeoPackage writes far faster so, and a failure leaves
        // nothing to keep anyway.
        const bool transactions = format == GisFormat::GeoPackage;
        // FALSE declines an emulated transaction: the driver must support real ones.
        if (transactions && GDALDatasetStartTransaction(ds.h, FALSE) != OGRERR_NONE) {
            result.error = gdalError(QStringLiteral("Файл не записан"));
            return result;
        }
        // A batch of features made once and filled again for each batch of points: the last
        // inspections are read for a batch at once.
        struct Batch {
            std::vector<OGRFeatureH> features;
            std::vector<qint64> keys;
            ~Batch() {
                for (OGRFeatureH f : features)
                    OGR_F_Destroy(f);
            }
        } batch;
        batch.features.reserve(Chunk);
        batch.keys.reserve(Chunk);
        // Completes the filled features with their last inspections and writes them. It goes by
        // the number of keys, not of features, because the last batch is usually shorter than the
        // pool: 1200 points make batches of 512, 512 and 176, all from 512 features.
        auto flush = [&] {
            const size_t n = batch.keys.size();
            if (inspections && at[Inspected] >= 0) {
                const QHash<qint64, data::LastInspection> last = data::lastInspections(base, batch.keys);
                for (size_t i = 0; i < n; ++i) {
                    const auto it = last.constFind(batch.keys[i]);
                    // A point never inspected gets nulls, which also wipe the inspection of the
                    // point that used this feature before.
                    setDate(batch.features[i], at[Inspected], it == last.cend() ? QVariant() : it->date);
                    setText(batch.features[i], at[State],
                            it == last.cend() ? QByteArray() : it->state.toUtf8());
                }
            }
            for (size_t i = 0; i < n && result.error.isEmpty(); ++i) {
                // Creating a feature stores its new row number in it. Without the reset, point 513
                // would go out under the number given to point 1, whose feature it reuses.
                OGR_F_SetFID(batch.features[i], OGRNullFID); // each a new row of the layer
                if (OGR_L_CreateFeature(layer, batch.features[i]) != OGRERR_NONE)
                    result.error = gdalError(QStringLiteral("Точка не записана"));
            }
            // Only the keys are emptied; the features stay allocated for the next batch.
            batch.keys.clear();
        };
        // The first call comes before any row is read, so the user can cancel at once.
        if (progress && !progress(0, total)) result.cancelled = true;
        qint64 done = 0;
        while (!result.cancelled && result.error.isEmpty() && rows.next()) {
            const QByteArrayView clsText = rows.text(cSecrecy);
            // Borrows the row's bytes for the lookup alone. The key inserted below is a copy of
            // its own, so the map does not depend on the row, and each distinct secrecy text is
            // checked against the clearance once.
            const QByteArray cls = QByteArray::fromRawData(clsText.data(), clsText.size());
            auto m = maskedOf.constFind(cls);
            if (m == maskedOf.cend())
                m = maskedOf.insert(QByteArray(clsText.data(), clsText.size()),
                                    data::SecrecyMasked(clearance, QString::fromUtf8(clsText)));
            const bool masked = *m;
            // The pool grows only when all its features are taken, which happens during the first
            // batch; later batches find a feature at the same index.
            if (batch.features.size() == batch.keys.size()) batch.features.push_back(OGR_F_Create(defn));
            OGRFeatureH f = batch.features[batch.keys.size()];
            batch.keys.push_back(rows.value(cKey).toLongLong());
            setText(f, at[Name], rows.text(cName));
            setText(f, at[Sign], rows.text(cSign));
            setText(f, at[Mark], rows.text(cMark));
            setText(f, at[Settlement], rows.text(cSettlement));
            setText(f, at[Secrecy], clsText);
            setText(f, at[System], rows.text(cSystemName));
            setDay(f, at[SetUp], rows, cSetUp);
            setDay(f, at[Destroyed], rows, cDestroyed);
            double x = 0, y = 0, h = 0;
            const bool hasH = rows.number(cH, &h);
            // A place needs both coordinates, and a masked point never gets one. Height is
            // optional.
            const bool placed = !masked && rows.number(cX, &x) && rows.number(cY, &y);
            // The nulls matter beyond hiding this point's values: the reused feature may still
            // hold the coordinates of an earlier one.
            if (masked) {
                for (int field : {X, Y, H})
                    if (at[field] >= 0) OGR_F_SetFieldNull(f, at[field]);
                ++result.masked;
            } else {
                // The fields keep the register's values in the point's own system; the geometry
                // alone is turned into the layer's.
                for (int field : {X, Y, H}) {
                    double v = 0;
                    if (at[field] < 0) continue;
                    if (rows.number(field == X ? cX : field == Y ? cY : cH, &v))
                        OGR_F_SetFieldDouble(f, at[field], v);
                    else
                        OGR_F_SetFieldNull(f, at[field]);
                }
            }
            std::optional<data::geodesy::Plane> place;
            if (placed) {
                if (layerSystem.isEmpty()) {
                    place = data::geodesy::Plane{x, y}; // no system anywhere: the plane as it is
                } else {
                    const qint64 system = rows.value(cSystem).toLongLong();
                    auto w = ways.constFind(system);
                    // Each system is resolved at its first point. A null entry is remembered too,
                    // so a system without a definition or a way is not searched for again.
                    if (w == ways.cend()) {
                        const QString d = defs.value(system);
                        w = ways.insert(system, d.isEmpty()
                                                    ? nullptr
                                                    : data::geodesy::Transformation::find(d, layerSystem));
                        // The file's own system: the plane as it is, nothing to turn.
                        if (!d.isEmpty() && data::geodesy::NormaliseDefinition(d) == layerSystem)
                            same.insert(system);
                    }
                    // Asked before the transformation, so these points are placed exactly as
                    // stored, whatever find returned for them.
                    if (same.contains(system))
                        place = data::geodesy::Plane{x, y};
                    else if (*w)
                        place = (*w)->apply({x, y});
                }
                // Counts points that have coordinates but no way into the layer's system. Masked
                // points and those lacking a coordinate are not among them.
                if (!place) ++result.unplaced;
            }
            if (place) {
                // The feature's own point taken again where it has one. Easting (or longitude) first.
                OGRGeometryH g = OGR_F_GetGeometryRef(f);
                if (!g) {
                    g = OGR_G_CreateGeometry(wkbPoint25D);
                    // The feature takes ownership of the geometry and frees it with itself; it
                    // must not be destroyed here.
                    OGR_F_SetGeometryDirectly(f, g);
                }
                // X of the register is the northing and so goes second. A missing height becomes 0
                // in the geometry, while the field h stays null and tells the two apart.
                OGR_G_SetPoint(g, 0, place->y, place->x, hasH ? h : 0.0);
            } else if (OGR_F_GetGeometryRef(f)) {
                // Removes the geometry left by the feature's previous point; otherwise a masked or
                // unplaced point would appear at someone else's place.
                OGR_F_SetGeometryDirectly(f, nullptr);
            }
            ++result.written;
            // Flushing comes before the progress call, so a reported multiple of 512 has already
            // been handed to the layer.
            if (batch.keys.size() == size_t(Chunk)) flush();
            // The total was counted before reading began, so it is raised to done should more rows
            // turn up than counted.
            if (++done % Chunk == 0 && progress && !progress(done, std::max(total, done)))
                result.cancelled = true;
        }
        // Writes the remainder of fewer than 512 points; after a full last batch there is nothing
        // left to write.
        if (!result.cancelled && result.error.isEmpty()) flush();
        if (transactions && (result.cancelled || !result.error.isEmpty()))
            GDALDatasetRollbackTransaction(ds.h); // the file goes: nothing of it to write out
        else if (transactions && GDALDatasetCommitTransaction(ds.h) != OGRERR_NONE)
            result.error = gdalError(QStringLiteral("Файл не записан"));
        // Closed explicitly, because the files must be complete before they are moved and closing
        // may itself fail. An earlier error is kept, being nearer the cause.
        if (!ds.close() && result.error.isEmpty())
            result.error = gdalError(QStringLiteral("Файл не записан"));
        // The closing report of full progress; its answer is ignored, as the file is already
        // written.
        if (!result.cancelled && result.error.isEmpty() && progress)
            progress(std::max(total, done), std::max(total, done));
    } catch (const data::DbError &e) {
        result.error = e.text();
    }
    if (result.cancelled || !result.error.isEmpty()) {
        // The counts were raised as features were filled, so they are taken back when no file
        // results.
        result.written = result.masked = result.unplaced = 0;
        return result; // the folder goes with what was made in it
    }
    // The last step, so up to here a file already at the path is untouched by a cancelled or
    // failed export.
    result.error = moveIntoPlace(work.path(), QFileInfo(inside).fileName(), path);
    if (!result.error.isEmpty()) result.written = result.masked = result.unplaced = 0;
    return result;
}

} // namespace nortap::documents
