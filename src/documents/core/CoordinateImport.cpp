/*
 * Reads named points from the first layer of a CSV, GeoPackage or Shapefile, compares them with
 * the points of the database by name, and writes the accepted differences back. Data goes one way:
 * ReadCoordinateFile makes the rows, PlanImport gives each row one planned change with a status
 * and changes nothing in the database, and ApplyImport writes the Changed and New items in one
 * transaction. The plan carries the old coordinates and class of each matched point, and
 * ApplyImport stops if they no longer stand. In all three steps x is the northing and y the
 * easting, the reverse of the order inside a geometry.
 */
#include "CoordinateImport.h"
#include "Gdal.h"

#include "data/Geodesy.h"
#include "data/RecordSet.h"
#include "data/Schema.h"
#include "data/Secrecy.h"

#include <QDate>
#include <QHash>
#include <QSet>
#include <QSqlQuery>
#include <cmath>
#include <cpl_conv.h>
#include <cpl_error.h>
#include <gdal.h>
#include <iconv.h>
#include <mutex>
#include <ogr_api.h>
#include <ogr_srs_api.h>

namespace nortap::documents {

namespace {

const QString Points = QStringLiteral("Точки геодезические");
// Serves twice: as the table of coordinate systems in definitions(), and as the column of a point
// that holds its system's code in PlanImport.
const QString Systems = QStringLiteral("Номенклатура");
// Coordinates closer than this are the same: the files keep what the register wrote.
constexpr double SamePlace = 0.0005;

// A text of the file: UTF-8, or the Windows-1251 of Russian spreadsheets where it is not.
QString decode(const char *s) {
    if (!s) return {};
    const QByteArrayView bytes(s, qsizetype(std::strlen(s)));
    if (bytes.isValidUtf8()) return QString::fromUtf8(bytes);
    iconv_t cd = iconv_open("UTF-8", "WINDOWS-1251");
    if (cd == iconv_t(-1)) return QString::fromLatin1(bytes);
    // A Windows-1251 character takes at most three bytes in UTF-8 ("№" is E2 84 96), so three
    // times the input is always room enough.
    QByteArray out(bytes.size() * 3 + 4, Qt::Uninitialized);
    // iconv asks for a pointer to non-const input but does not write to it.
    char *in = const_cast<char *>(bytes.data());
    char *dst = out.data();
    size_t left = size_t(bytes.size()), room = size_t(out.size());
    iconv(cd, &in, &left, &dst, &room);
    iconv_close(cd);
    // iconv has moved dst past the last byte it wrote, so its distance from the start is the
    // length of the text.
    return QString::fromUtf8(out.constData(), dst - out.constData());
}

// Gives false for empty text, which is how a blank cell or an absent column shows itself. Use *v
// after true alone: a failed parse may have overwritten it.
bool numberOf(const QString &text, double *v) {
    // Latitude and longitude as a field book writes them.
    if (text.contains(QChar(u'°'))) {
        const auto a = data::geodesy::ParseAngle(text);
        if (a) *v = *a;
        return a.has_value();
    }
    // Takes digits grouped by spaces and a decimal comma: "6 123 456,78" becomes "6123456.78".
    QString t = text.trimmed();
    t.remove(QLatin1Char(' '));
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    *v = t.toDouble(&ok);
    return ok && std::isfinite(*v);
}

// The order of `names` decides, not the order of the columns: with {"name", "Имя"} and a file that
// has both, "name" is taken even if it stands second. Case and outer spaces do not matter. Gives
// -1 for no match, which fieldText accepts.
int fieldNamed(OGRFeatureDefnH defn, std::initializer_list<const char *> names) {
    for (const char *n : names)
        for (int i = 0; i < OGR_FD_GetFieldCount(defn); ++i)
            if (decode(OGR_Fld_GetNameRef(OGR_FD_GetFieldDefn(defn, i)))
                    .trimmed()
                    .compare(QString::fromUtf8(n), Qt::CaseInsensitive) == 0)
                return i;
    return -1;
}

QString fieldText(OGRFeatureH f, int i) {
    // A column that was not found, an unset field and a null all give empty text, so callers need
    // not tell them apart.
    if (i < 0 || !OGR_F_IsFieldSetAndNotNull(f, i)) return {};
    return decode(OGR_F_GetFieldAsString(f, i));
}

// Compares two values that both come from the database, so numbers must be exactly equal, without
// the tolerance of samePlace. Null equals null alone, never zero.
bool sameValue(const QVariant &a, const QVariant &b) {
    if (a.isNull() || b.isNull()) return a.isNull() == b.isNull();
    bool okA = false, okB = false;
    const double x = a.toDouble(&okA), y = b.toDouble(&okB);
    if (okA && okB) return x == y;
    return a.toString() == b.toString();
}

// A point with no old coordinate is never in the same place, so a file that supplies one counts as
// a change. Otherwise 100.0004 is the same as 100, and 100.001 is not.
bool samePlace(const QVariant &old, double v) {
    bool ok = false;
    const double o = old.toDouble(&ok);
    return !old.isNull() && ok && std::abs(o - v) < SamePlace;
}

// The definition text of each coordinate system by its code. Systems with a blank definition are
// left out, so a lookup gives an empty string for them, as for an unknown code; place() in
// PlanImport refuses both alike.
QHash<qint64, QString> definitions(data::Database &db) {
    QHash<qint64, QString> out;
    const QString d = QStringLiteral("Определение");
    if (db.columnsPresent(Systems, {d}) == 0) return out;
    QSqlQuery q = db.exec(QStringLiteral("SELECT %1, %2 FROM %3 WHERE %2 IS NOT NULL")
                              .arg(db.quote(QStringLiteral("Код")), db.quote(d), db.quote(Systems)));
    while (q.next()) {
        const QString text = q.value(1).toString().trimmed();
        if (!text.isEmpty()) out.insert(q.value(0).toLongLong(), text);
    }
    return out;
}

} // namespace

CoordinateFile ReadCoordinateFile(const QString &path) {
    initGdal();
    QuietErrors quiet;
    CoordinateFile out;
    // Only the formats offered: a file of any other kind is not opened by whatever driver claims it.
    const char *const drivers[] = {"CSV", "GPKG", "ESRI Shapefile", nullptr};
    GDALDatasetH ds =
        GDALOpenEx(path.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers, nullptr, nullptr);
    if (!ds) {
        const char *m = CPLGetLastErrorMsg();
        out.error = QStringLiteral("Файл не читается как CSV, GeoPackage или Shapefile") +
                    (m && *m ? QStringLiteral(": ") + QString::fromUtf8(m) : QString());
        return out;
    }
    // Further layers of the file are not read.
    OGRLayerH layer = GDALDatasetGetLayerCount(ds) > 0 ? GDALDatasetGetLayer(ds, 0) : nullptr;
    if (!layer) {
        GDALClose(ds);
        out.error = QStringLiteral("В файле нет ни одного слоя");
        return out;
    }
    OGRFeatureDefnH defn = OGR_L_GetLayerDefn(layer);
    // Decides where coordinates come from for the whole file: the geometry, or the X and Y
    // columns. A layer of unknown or mixed geometry type counts as geometric, and its features
    // that are not points are skipped one by one below.
    const bool geometric = OGR_L_GetGeomType(layer) != wkbNone;
    // Without a spatial reference out.system stays empty, and PlanImport falls back on the system
    // given in its options.
    if (geometric)
        if (OGRSpatialReferenceH srs = OGR_L_GetSpatialRef(layer)) {
            char *wkt = nullptr;
            const char *const options[] = {"FORMAT=WKT2_2019", nullptr};
            if (OSRExportToWktEx(srs, &wkt, options) == OGRERR_NONE && wkt)
                out.system = QString::fromUtf8(wkt);
            // The text was allocated by GDAL and has to go back through CPLFree, which accepts
            // null.
            CPLFree(wkt);
            if (const char *n = OSRGetName(srs)) out.systemName = QString::fromUtf8(n);
        }
    const int name = fieldNamed(defn, {"name", "Имя", "Наименование", "Пункт"});
    const int fx = fieldNamed(defn, {"x"}), fy = fieldNamed(defn, {"y"});
    const int fh = fieldNamed(defn, {"h", "z", "Высота"});
    // From here on every early return has to close the dataset first.
    if (name < 0) {
        GDALClose(ds);
        out.error = QStringLiteral("В файле нет столбца с именами пунктов (name или Имя)");
        return out;
    }
    if (!geometric && (fx < 0 || fy < 0)) {
        GDALClose(ds);
        out.error = QStringLiteral("В файле нет столбцов X и Y");
        return out;
    }
    OGR_L_ResetReading(layer);
    // Each feature belongs to this loop until OGR_F_Destroy; the geometry taken from it is
    // borrowed and must not be used after that.
    while (OGRFeatureH f = OGR_L_GetNextFeature(layer)) {
        FileRow r;
        r.name = fieldText(f, name).trimmed();
        bool placed = false;
        if (geometric) {
            OGRGeometryH g = OGR_F_GetGeometryRef(f);
            // wkbFlatten drops the Z and M marks from the type, so a point with a height passes as
            // well. A multipoint does not, even with one member.
            if (g && wkbFlatten(OGR_G_GetGeometryType(g)) == wkbPoint && !OGR_G_IsEmpty(g)) {
                // POINT (500 6000) gives y = 500 and x = 6000.
                r.y = OGR_G_GetX(g, 0); // easting first
                r.x = OGR_G_GetY(g, 0);
                // The height column where there is one: a point without a height has 0 in its geometry.
                if (OGR_G_Is3D(g) && fh < 0) r.h = OGR_G_GetZ(g, 0);
                placed = std::isfinite(r.x) && std::isfinite(r.y);
            }
        } else {
            // Both coordinates must parse, but an unreadable height does not cost the row: r.h
            // just stays unset.
            placed = numberOf(fieldText(f, fx), &r.x) && numberOf(fieldText(f, fy), &r.y);
            double h = 0;
            if (placed && numberOf(fieldText(f, fh), &h)) r.h = h;
        }
        // With a height column, a blank cell means no height, and the Z of the geometry is not
        // used in its place.
        if (geometric && placed && fh >= 0) {
            double h = 0;
            if (numberOf(fieldText(f, fh), &h)) r.h = h;
        }
        OGR_F_Destroy(f);
        if (r.name.isEmpty() || !placed) {
            ++out.skipped;
            continue;
        }
        out.rows << r;
    }
    GDALClose(ds);
    return out;
}

int ImportPlan::count(ImportStatus s) const {
    return int(
        std::count_if(items.cbegin(), items.cend(), [s](const PlannedChange &c) { return c.status == s; }));
}

// Gives one item for each row, in the file's order. A name met again is refused while its first
// occurrence stands; a name borne by several points is refused; a name with no point becomes New
// or Unmatched by options.addNew; a single match becomes Changed, Unchanged or Refused.
ImportPlan PlanImport(data::Database &db, const CoordinateFile &file, const ImportOptions &options) {
    ImportPlan plan;
    plan.items.reserve(file.rows.size());
    const QHash<qint64, QString> defs = definitions(db);
    // The system stated in the file wins over the one in the options. If both are empty,
    // coordinates are taken as they are.
    const QString from = file.system.isEmpty() ? options.fileSystem : file.system;
    QSet<QString> seen;
    // The points of a few hundred names a statement, the rest of the marks given no name (which
    // matches none): one statement kept for a file of any length.
    constexpr int Chunk = 256;
    QStringList marks;
    for (int i = 0; i < Chunk; ++i)
        marks << QStringLiteral("?");
    // The rows are read by position further down: code 0, X 1, Y 2, Z 3, class 4, system 5, name
    // 6. A change to this list has to be carried there, and to the column count passed to db.rows.
    const QString sql = QStringLiteral("SELECT %1, %2, %3, %4, %5, %6, %8 FROM %7 WHERE %8 IN (%9)")
                            .arg(db.quote(QStringLiteral("Код")), db.quote(QStringLiteral("X")),
                                 db.quote(QStringLiteral("Y")), db.quote(QStringLiteral("Z")),
                                 db.quote(QStringLiteral("Секрет")), db.quote(Systems), db.quote(Points),
                                 db.quote(QStringLiteral("Имя")), marks.join(QLatin1Char(',')));
    // The way from the file's system into each point system, found once each.
    QHash<qint64, std::shared_ptr<const data::geodesy::Transformation>> ways;
    // A failed search is remembered too, as a null way with its message here, so it is not
    // repeated for each point of that system.
    QHash<qint64, QString> wayErrors;
    // Into the system of `system`, or as they are where the file's system is each point's own.
    auto place = [&](PlannedChange &c, const FileRow &r, qint64 system) {
        c.x = r.x;
        c.y = r.y;
        // The height goes through as read; the transformation below changes x and y alone.
        c.h = r.h;
        if (from.isEmpty()) return true;
        const QString to = defs.value(system);
        if (to.isEmpty()) {
            c.why = QStringLiteral("у системы координат пункта нет определения");
            return false;
        }
        auto way = ways.constFind(system);
        if (way == ways.cend()) {
            QString error;
            way = ways.insert(system, data::geodesy::Transformation::find(from, to, &error));
            wayErrors.insert(system, error);
        }
        const auto at = *way ? (*way)->apply({r.x, r.y}) : std::nullopt;
        if (!at) {
            const QString error = wayErrors.value(system);
            c.why = error.isEmpty() ? QStringLiteral("PROJ не пересчитывает координаты") : error;
            return false;
        }
        c.x = at->x;
        c.y = at->y;
        return true;
    };
    const qsizetype n = file.rows.size();
    // `at` is moved by the inner loop over the batch. Each pass starts with no names, so it takes
    // in at least one row and the loop ends.
    for (qsizetype at = 0; at < n;) {
        // The rows up to Chunk names not met before; their points read at once.
        QVariantList names;
        QSet<QString> asked;
        qsizetype end = at;
        // Repeated names take no place in the batch, so it may span more than Chunk rows. For 300
        // different names the first pass asks for 256 and the second for 44, with 212 nulls as
        // filling.
        for (; end < n && names.size() < Chunk; ++end) {
            const QString &name = file.rows[end].name;
            if (seen.contains(name) || asked.contains(name)) continue;
            asked.insert(name);
            names << name;
        }
        while (names.size() < Chunk)
            names << QVariant(); // no name: matches no point
        QHash<QString, QList<std::vector<QVariant>>> found;
        for (auto &row : db.rows(sql, names, 7)) {
            // The name is copied out before the row is moved from.
            const QString name = row[6].toString();
            found[name] << std::move(row);
        }
        for (; at < end; ++at) {
            const FileRow &r = file.rows[at];
            PlannedChange c;
            c.name = r.name;
            if (seen.contains(r.name)) {
                c.status = ImportStatus::Refused;
                c.why = QStringLiteral("имя повторяется в файле");
                plan.items << c;
                continue;
            }
            // Marked before the outcome is known, so a repeat is refused even where the first
            // occurrence was refused itself.
            seen.insert(r.name);
            const QList<std::vector<QVariant>> points = found.value(r.name);
            if (points.size() > 1) {
                c.status = ImportStatus::Refused;
                c.why = QStringLiteral("пунктов с этим именем несколько");
            } else if (points.isEmpty()) {
                c.status = options.addNew ? ImportStatus::New : ImportStatus::Unmatched;
                // A failed place() has already put its reason into c.why.
                if (options.addNew && !place(c, r, options.newPointSystem)) c.status = ImportStatus::Refused;
            } else {
                const std::vector<QVariant> &p = points.first();
                c.code = p[0].toLongLong();
                c.oldX = p[1];
                c.oldY = p[2];
                c.oldH = p[3];
                c.oldClass = p[4];
                // The class is checked before any comparison, so a masked point ends as Refused
                // whether or not its coordinates differ.
                if (data::SecrecyMasked(options.clearance, c.oldClass)) {
                    c.status = ImportStatus::Refused;
                    c.why = QStringLiteral("нет допуска к координатам пункта");
                } else if (!place(c, r, p[5].toLongLong())) {
                    c.status = ImportStatus::Refused;
                } else {
                    // A row without a height is judged by x and y alone; the old height is then
                    // left as it stands.
                    const bool same =
                        samePlace(c.oldX, c.x) && samePlace(c.oldY, c.y) && (!c.h || samePlace(c.oldH, *c.h));
                    c.status = same ? ImportStatus::Unchanged : ImportStatus::Changed;
                }
            }
            plan.items << c;
        }
    }
    return plan;
}

// All or nothing: the first DbError leaves before the commit, and the outcome then carries the
// error with both counts at zero. Items that are neither Changed nor New are passed over.
ImportOutcome ApplyImport(data::Database &db, const ImportPlan &plan, const ImportOptions &options) {
    ImportOutcome out;
    const auto changed = [](const QString &name) {
        return data::DbError(
            data::err::RecordChanged,
            QStringLiteral("пункт '%1' изменен другим пользователем после просмотра").arg(name));
    };
    try {
        data::RecordSource s = data::schema::points();
        // Holds each column that the code below looks up, reads or sets; keep it in step with
        // them.
        s.baseColumns = {QStringLiteral("Код"),      QStringLiteral("Имя"),
                         QStringLiteral("X"),        QStringLiteral("Y"),
                         QStringLiteral("Z"),        QStringLiteral("Секрет"),
                         QStringLiteral("Оператор"), QStringLiteral("Номенклатура"),
                         QStringLiteral("Изменен")};
        data::Transaction tx(db);
        // Taken once, so that an import running past midnight gives all its points one date.
        const QDate today = QDate::currentDate();
        // The changed points a few hundred at a time, each batch a record set of its points alone:
        // a point is found in it at once, however large the register.
        constexpr int Chunk = 256;
        // Pointers into plan.items, valid because the plan is not changed here.
        std::vector<const PlannedChange *> changes;
        for (const PlannedChange &c : plan.items)
            if (c.status == ImportStatus::Changed) changes.push_back(&c);
        for (size_t at = 0; at < changes.size(); at += Chunk) {
            const size_t end = std::min(changes.size(), at + Chunk);
            QVariantList codes;
            for (size_t i = at; i < end; ++i)
                codes << changes[i]->code;
            // A copy, so that `s` stays without a filter for the new points.
            data::RecordSource part = s;
            part.filter = data::Condition::in(QStringLiteral("Код"), codes);
            auto rs = data::RecordSet::open(part, &db);
            for (size_t i = at; i < end; ++i) {
                const PlannedChange &c = *changes[i];
                if (!rs->seekKey(c.code))
                    throw data::DbError(data::err::RecordDeleted,
                                        QStringLiteral("пункт '%1' удален другим пользователем").arg(c.name));
                // What the plan was made from must still stand, the class above all.
                if (!sameValue(rs->value(QStringLiteral("X")), c.oldX) ||
                    !sameValue(rs->value(QStringLiteral("Y")), c.oldY) ||
                    !sameValue(rs->value(QStringLiteral("Z")), c.oldH) ||
                    rs->value(QStringLiteral("Секрет")).toString() != c.oldClass.toString())
                    throw changed(c.name);
                // Checked again because these options are a separate argument and may carry
                // another clearance than the one the plan was made with.
                if (data::SecrecyMasked(options.clearance, rs->value(QStringLiteral("Секрет"))))
                    throw data::DbError(data::err::Other,
                                        QStringLiteral("нет допуска к координатам пункта '%1'").arg(c.name));
                rs->edit();
                rs->setValue(QStringLiteral("X"), c.x);
                rs->setValue(QStringLiteral("Y"), c.y);
                if (c.h) rs->setValue(QStringLiteral("Z"), *c.h);
                // Written as it was, so that the save's own check holds it too.
                rs->setValue(QStringLiteral("Секрет"), c.oldClass);
                rs->setValue(QStringLiteral("Изменен"), today);
                rs->update();
                ++out.changed;
            }
        }
        // Opened at the first new point, so an import of changes alone does not open it.
        std::shared_ptr<data::RecordSet> all; // for the new points
        for (const PlannedChange &c : plan.items) {
            if (c.status != ImportStatus::New) continue;
            if (!all) all = data::RecordSet::open(s, &db);
            all->addNew();
            all->setValue(QStringLiteral("Имя"), c.name);
            all->setValue(QStringLiteral("X"), c.x);
            all->setValue(QStringLiteral("Y"), c.y);
            if (c.h) all->setValue(QStringLiteral("Z"), *c.h);
            // A zero code means none was given, and the column is left unset.
            if (options.newPointSystem) all->setValue(QStringLiteral("Номенклатура"), options.newPointSystem);
            if (options.userCode) all->setValue(QStringLiteral("Оператор"), options.userCode);
            all->setValue(QStringLiteral("Изменен"), today);
            all->update();
            ++out.added;
        }
        tx.commit();
    } catch (const data::DbError &e) {
        // The counts grew before the commit, so after a failure they would tell of changes that
        // were not kept.
        out.changed = out.added = 0;
        out.error = e.text();
    }
    return out;
}

} // namespace nortap::documents
