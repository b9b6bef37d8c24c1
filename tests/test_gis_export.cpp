// The points out to GeoPackage, Shapefile, GeoJSON and KML, read back with GDAL's own ogrinfo: the
// layer, the count, the system, a point's geometry and attributes, the masked point without
// coordinates; the coordinates in WGS 84 are those cs2cs gives for the same points.

#include "data/Schema.h"
#include "data/ServerAccounts.h"
#include "documents/core/CoordinateExport.h"
#include "documents/core/GisExport.h"
#include "support/PointFixtures.h"
#include "support/TestDb.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>

using namespace nortap;
using documents::ExportFormat;

// Exports a small register of points through ExportPoints and checks the result from outside, with
// what ogrinfo prints. fillRegister puts in five points, each for a different case, and the counts
// and names the tests expect depend on it. readLayer runs ogrinfo and parses its text into a Layer
// of Features, which the tests look up by name. The readBack test goes through each engine and
// format; the remaining exports use GeoPackage alone to pin one rule each: server-side masking, a
// register without definitions, and cancelling.
Q_DECLARE_METATYPE(data::Engine)
Q_DECLARE_METATYPE(documents::ExportFormat)

namespace {

// The names in the register are Cyrillic, so literals are decoded as UTF-8 here and not left to a
// Latin-1 conversion.
QString q(const char *s) {
    return QString::fromUtf8(s);
}

// A point of zone 8 and where cs2cs puts it: in zone 9, and in WGS 84.
constexpr double X8 = 6246000.123, Y8 = 8437000.456;
// The same ground point as X8 and Y8, so a feature exported from these values into zone 8 must
// land on X8 and Y8 again. X is the northing and Y the easting, with the zone number as its
// leading digit.
constexpr double X9 = 6267688.0778, Y9 = 9066262.8298;
constexpr double Lat = 56.33121920785, Lon = 43.97976262286;

// The counts in readBack follow from these five points: one above the ДСП clearance (masked 1),
// one in a system without a definition (unplaced 1), and both still among the five written.
void fillRegister(data::Database &db) {
    const qint64 zone8 = test::addRow(db, q("Номенклатура"),
                                      {{q("Имя"), q("СК-42, зона 8")}, {q("Определение"), q("EPSG:28408")}});
    const qint64 zone9 = test::addRow(db, q("Номенклатура"),
                                      {{q("Имя"), q("СК-42, зона 9")}, {q("Определение"), q("EPSG:28409")}});
    // This system gets no "Определение", which is what makes its point impossible to place.
    const qint64 local = test::addRow(db, q("Номенклатура"), {{q("Имя"), q("Местная")}});
    const qint64 ground = test::addRow(db, q("Типы знаков"), {{q("Наименование"), q("Репер грунтовый")}});
    const qint64 town = test::addRow(db, q("Поселения"), {{q("Название"), q("Нижний Новгород")}});
    const qint64 p1 = test::addPoint(db, q("Пп 1"),
                                     {{q("X"), X8},
                                      {q("Y"), Y8},
                                      {q("Z"), 120.75},
                                      {q("Номенклатура"), zone8},
                                      {q("Тип"), ground},
                                      {q("Поселение"), town},
                                      {q("Установлен"), QDate(1999, 3, 5)},
                                      {q("Секрет"), q("Откр")}});
    // No height, sign type or inspection: the case for attributes that must come out as null.
    test::addPoint(db, q("Пп 2"), {{q("X"), X8 + 100}, {q("Y"), Y8 + 100}, {q("Номенклатура"), zone8}});
    test::addPoint(db, q("В зоне 9"),
                   {{q("X"), X9}, {q("Y"), Y9}, {q("Z"), 5.0}, {q("Номенклатура"), zone9}});
    // It has the same place as the first point, so only its secrecy can explain a missing
    // geometry.
    const qint64 secret = test::addPoint(
        db, q("Секретный"),
        {{q("X"), X8}, {q("Y"), Y8}, {q("Z"), 3.0}, {q("Номенклатура"), zone8}, {q("Секрет"), q("С")}});
    test::addPoint(db, q("Местный"), {{q("X"), 10.0}, {q("Y"), 20.0}, {q("Номенклатура"), local}});
    // The last inspection goes out with the point, masked or not: it holds no coordinates.
    auto inspect = [&](qint64 point, const QDate &d, const QString &state) {
        // The state is found by its name. fillRegister adds no states, so the names used below
        // must already be in the new register's directory.
        const qint64 s = db.scalar(q("SELECT \"Код\" FROM \"Состояния\" WHERE \"Наименование\" = ?"), {state})
                             .toLongLong();
        db.insertRow(data::schema::Inspections,
                     {{q("Точка"), point}, {q("Дата"), QDateTime(d, QTime(0, 0))}, {q("Состояние"), s}});
    };
    // The newer inspection is inserted first, so an export that took the last row added instead of
    // the latest date would give "поврежден" and fail.
    inspect(p1, QDate(2023, 7, 8), q("утрачен"));
    inspect(p1, QDate(2019, 5, 4), q("поврежден"));
    inspect(secret, QDate(2022, 2, 2), q("сохранился"));
}

// A date as ogrinfo prints it, in either of its forms.
bool isDay(const QString &printed, const char *day) {
    // For "1999-03-05" both "1999/03/05" and "1999-03-05" are accepted, and only as a beginning,
    // so a time printed after the day does not matter.
    QString slashed = q(day);
    slashed.replace(QLatin1Char('-'), QLatin1Char('/'));
    return printed.startsWith(slashed) || printed.startsWith(q(day));
}

// Gives the permission bits alone, without the file type. A path that cannot be examined gives -1,
// which no comparison with 0600 can take for a match.
int modeOf(const QString &path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// The numbers follow the order in the file, easting or longitude first. They stay 0 when there is
// no geometry, so geometry has to be looked at before they mean anything.
struct Feature {
    QMap<QString, QString> fields; // as ogrinfo prints them; "(null)" for none
    QString geometry;              // empty: none
    double e = 0, n = 0, z = 0;
};

struct Layer {
    QString summary; // ogrinfo -so: count, system
    QList<Feature> features;
    // A name that is not there gives an empty Feature, which looks just like a point without
    // geometry. That is why the tests check the secret point's fields before they check that its
    // geometry is empty.
    Feature byName(const QString &name) const {
        for (const Feature &f : features)
            // KML keeps the name as the placemark's own, which reads back as "Name".
            if (f.fields.value(QStringLiteral("name"), f.fields.value(QStringLiteral("Name"))) == name)
                return f;
        return {};
    }
};

// Two runs: a summary with the count and the system, then the features themselves. In the second,
// a line with "OGRFeature(" opens a new feature and the lines after it belong to that one until
// the next such line.
Layer readLayer(const QString &path) {
    Layer l;
    auto run = [](const QStringList &args) {
        QProcess p;
        p.start(QStringLiteral("ogrinfo"), args);
        // Exit codes are not examined. If ogrinfo cannot start, the text is empty and the checks
        // on the count of features fail.
        p.waitForFinished(60000);
        return QString::fromUtf8(p.readAllStandardOutput());
    };
    l.summary = run({QStringLiteral("-ro"), QStringLiteral("-so"), QStringLiteral("-al"), path});
    const QString all = run({QStringLiteral("-ro"), QStringLiteral("-al"), QStringLiteral("-q"), path});
    // A line such as "  x (Real) = 6246000.123" gives the field x and its value as text. The \w
    // here matches ASCII only, so a field with a Cyrillic name would be passed over.
    static const QRegularExpression field(QStringLiteral("^  (\\w+) \\([^)]*\\) = (.*)$"));
    // Only points with a height match. A plain POINT would leave the geometry empty, as if there
    // were none.
    static const QRegularExpression point(
        QStringLiteral("^  POINT Z \\(([-0-9.e+]+) ([-0-9.e+]+) ([-0-9.e+]+)\\)"));
    for (const QString &line : all.split(QLatin1Char('\n'))) {
        if (line.startsWith(QStringLiteral("OGRFeature("))) {
            l.features << Feature{};
            continue;
        }
        // Headings before the first feature have nothing to belong to, and last() must not be
        // called on an empty list.
        if (l.features.isEmpty()) continue;
        Feature &f = l.features.last();
        if (const auto m = field.match(line); m.hasMatch()) f.fields.insert(m.captured(1), m.captured(2));
        if (const auto m = point.match(line); m.hasMatch()) {
            f.geometry = line.trimmed();
            f.e = m.captured(1).toDouble();
            f.n = m.captured(2).toDouble();
            f.z = m.captured(3).toDouble();
        }
    }
    return l;
}

} // namespace

class TestGisExport : public QObject {
    Q_OBJECT

  private slots:
    // A skip in initTestCase skips the whole class, including the test of cancelling, which does
    // not call ogrinfo itself.
    void initTestCase() {
        if (QStandardPaths::findExecutable(QStringLiteral("ogrinfo")).isEmpty())
            QSKIP("no ogrinfo (Debian's gdal-bin)");
    }

    // One row for each pair of engine and format; the suffix completes the file name, as in
    // "Координаты.shp".
    void readBack_data() {
        QTest::addColumn<data::Engine>("engine");
        QTest::addColumn<ExportFormat>("format");
        QTest::addColumn<QString>("suffix");
        for (data::Engine e : test::engines()) {
            const QString n = test::engineName(e);
            QTest::newRow(qPrintable(n + q(": GeoPackage"))) << e << ExportFormat::GeoPackage << "gpkg";
            QTest::newRow(qPrintable(n + q(": Shapefile"))) << e << ExportFormat::Shapefile << "shp";
            QTest::newRow(qPrintable(n + q(": GeoJSON"))) << e << ExportFormat::GeoJson << "geojson";
            QTest::newRow(qPrintable(n + q(": KML"))) << e << ExportFormat::Kml << "kml";
        }
    }
    void readBack() {
        QFETCH(data::Engine, engine);
        QFETCH(ExportFormat, format);
        QFETCH(QString, suffix);
        test::TestDb t(engine);
        fillRegister(t.db());
        QTemporaryDir dir;
        const QString path = dir.filePath(q("Координаты.") + suffix);
        // The clearance is ДСП, below the secret point's С. The empty argument stands where
        // cancelledLeavesTheOldFile passes its progress callback.
        const documents::ExportResult r =
            documents::ExportPoints(data::schema::navigator(), q("ДСП"), format, path, {}, &t.db());
        QVERIFY2(r.ok(), qPrintable(r.error));
        // Masked and unplaced points count as written too: they go out as features with attributes
        // but no geometry.
        QCOMPARE(r.written, 5);
        QCOMPARE(r.masked, 1);
        QCOMPARE(r.unplaced, 1); // the local system's point: no definition to place it by
        QCOMPARE(modeOf(path), 0600);
        // Nothing of the work left beside it.
        QCOMPARE(QDir(dir.path())
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                     .filter(q(".nortap")),
                 QStringList());

        const Layer l = readLayer(path);
        QVERIFY2(l.summary.contains(q("Feature Count: 5")), qPrintable(l.summary));
        // GeoJSON and KML come out in WGS 84. The other two keep the plane of zone 8, although the
        // register also holds a point of zone 9.
        const bool wgs84 = format == ExportFormat::GeoJson || format == ExportFormat::Kml;
        QVERIFY2(l.summary.contains(wgs84 ? q("WGS 84") : q("Pulkovo 1942 / Gauss-Kruger zone 8")),
                 qPrintable(l.summary));
        QCOMPARE(l.features.size(), 5);

        const Feature p1 = l.byName(q("Пп 1"));
        QVERIFY2(!p1.geometry.isEmpty(), qPrintable(l.summary));
        if (wgs84) {
            // GeoJSON keeps seven decimals of a degree (about 1 cm).
            QVERIFY2(std::abs(p1.e - Lon) < 2e-7 && std::abs(p1.n - Lat) < 2e-7, qPrintable(p1.geometry));
        } else {
            // The axes change places: the register's X is the northing, which the file puts
            // second.
            QVERIFY2(std::abs(p1.e - Y8) < 0.001 && std::abs(p1.n - X8) < 0.001, qPrintable(p1.geometry));
            // The point of zone 9 turned into the layer's zone 8, where cs2cs had it from.
            const Feature z9 = l.byName(q("В зоне 9"));
            // Left as it was, the easting would be 9066262.8298, about 629 km away from Y8.
            QVERIFY2(std::abs(z9.e - Y8) < 0.002 && std::abs(z9.n - X8) < 0.002, qPrintable(z9.geometry));
            QCOMPARE(z9.fields.value(q("x")).toDouble(), X9); // its own X stays in the attributes
        }
        QCOMPARE(p1.z, 120.75);
        // The register holds codes here; the file must carry the names they refer to.
        QCOMPARE(p1.fields.value(q("sign_type")), q("Репер грунтовый"));
        QCOMPARE(p1.fields.value(q("settlement")), q("Нижний Новгород"));
        QCOMPARE(p1.fields.value(q("system")), q("СК-42, зона 8"));
        QVERIFY2(isDay(p1.fields.value(q("set_up")), "1999-03-05"), qPrintable(p1.fields.value(q("set_up"))));
        QVERIFY2(isDay(p1.fields.value(q("inspected")), "2023-07-08"),
                 qPrintable(p1.fields.value(q("inspected"))));
        QCOMPARE(p1.fields.value(q("state")), q("утрачен"));
        const Feature p2 = l.byName(q("Пп 2"));
        // Formats differ in how they show a missing value: the field is either left out or printed
        // as "(null)".
        for (const char *c : {"inspected", "state"})
            QVERIFY2(!p2.fields.contains(q(c)) || p2.fields.value(q(c)) == q("(null)"),
                     qPrintable(p2.fields.value(q(c))));

        const Feature secret = l.byName(q("Секретный"));
        QVERIFY(!secret.fields.isEmpty());
        QVERIFY(secret.geometry.isEmpty());
        // The coordinates must be gone from the attributes as well, or the masked geometry could
        // be rebuilt from them.
        for (const char *c : {"x", "y", "h"})
            QVERIFY2(!secret.fields.contains(q(c)) || secret.fields.value(q(c)) == q("(null)"),
                     qPrintable(secret.fields.value(q(c))));
        QCOMPARE(secret.fields.value(q("secrecy")), q("С"));
        QVERIFY2(isDay(secret.fields.value(q("inspected")), "2022-02-02"),
                 qPrintable(secret.fields.value(q("inspected"))));
        QCOMPARE(secret.fields.value(q("state")), q("сохранился"));
        QVERIFY(l.byName(q("Местный")).geometry.isEmpty());

        if (format == ExportFormat::Shapefile) {
            // The attributes are in the dbf and the system in the prj, so these files need the
            // same narrow permissions as the shp.
            for (const char *ext : {"shx", "dbf", "prj", "cpg"}) {
                const QString side = dir.filePath(q("Координаты.") + QLatin1String(ext));
                QVERIFY2(QFile::exists(side), ext);
                QCOMPARE(modeOf(side), 0600);
            }
            QFile cpg(dir.filePath(q("Координаты.cpg")));
            QVERIFY(cpg.open(QIODevice::ReadOnly));
            // Readers take the encoding of the dbf from this file; the Cyrillic attributes depend
            // on it.
            QCOMPARE(cpg.readAll().trimmed(), QByteArray("UTF-8"));
        }
    }

    // A user's own server account exports what the server lets it read, whatever clearance the
    // program is told: the secret point's place stays out, its last inspection goes out.
    void serverMasksForTheUsersAccount() {
        if (!test::engines().contains(data::Engine::PostgreSQL)) QSKIP("no PostgreSQL server given");
        test::TestDb t(data::Engine::PostgreSQL);
        fillRegister(t.db());
        const qint64 dsp = test::addUser(t.db(), q("Петров"), q("ДСП"));
        // The account is set up in this order: secure the register, give the user a password, then
        // connect under his role.
        data::secureRegister(t.db());
        data::setServerPassword(t.db(), dsp, q("пароль дсп"));
        auto user = data::openAsUser(t.conn(), data::userRoleName(t.db(), dsp), q("пароль дсп"));
        QTemporaryDir dir;
        const QString path = dir.filePath(q("as-user.gpkg"));
        // СС is claimed here, above the user's own ДСП. The masking must therefore come from what
        // his connection may read.
        const auto r = documents::ExportPoints(data::schema::navigator(), q("СС"), ExportFormat::GeoPackage,
                                               path, {}, user.get());
        QVERIFY2(r.ok(), qPrintable(r.error));
        QCOMPARE(r.written, 5);
        const Layer l = readLayer(path);
        const Feature secret = l.byName(q("Секретный"));
        QVERIFY(!secret.fields.isEmpty());
        QVERIFY(secret.geometry.isEmpty());
        for (const char *c : {"x", "y", "h"})
            QCOMPARE(secret.fields.value(q(c)), q("(null)"));
        QCOMPARE(secret.fields.value(q("state")), q("сохранился"));
        // An open point keeps its place, so the account is not simply cut off from coordinates.
        QVERIFY(!l.byName(q("Пп 1")).geometry.isEmpty());
    }

    // Without any system that has a definition: no system in the file, the plane as it is.
    void withoutDefinitions() {
        test::TestDb t;
        test::addPoint(t.db(), q("Пп"), {{q("X"), 6000.5}, {q("Y"), 4300.25}, {q("Z"), 1.0}});
        QTemporaryDir dir;
        const QString path = dir.filePath(q("plane.gpkg"));
        const auto r = documents::ExportPoints(data::schema::navigator(), q("СС"), ExportFormat::GeoPackage,
                                               path, {}, &t.db());
        QVERIFY2(r.ok(), qPrintable(r.error));
        // Unlike the local point in readBack, this one is not unplaced: with no definition in the
        // register, there is no other plane to turn it into.
        QCOMPARE(r.unplaced, 0);
        const Layer l = readLayer(path);
        QCOMPARE(l.features.size(), 1);
        // Y again comes first, and 4300.25 survives unchanged because nothing is transformed.
        QCOMPARE(l.features[0].e, 4300.25);
        QCOMPARE(l.features[0].n, 6000.5);
    }

    // A cancelled export leaves what stood at the path, and nothing beside it.
    void cancelledLeavesTheOldFile() {
        test::TestDb t;
        {
            // One transaction for the lot, so the 1200 inserts are not committed one by one.
            data::Transaction tx(t.db());
            for (int i = 0; i < 1200; ++i)
                test::addPoint(t.db(), QString::number(i), {{q("X"), 6000.0 + i}, {q("Y"), 4300.0}});
            tx.commit();
        }
        QTemporaryDir dir;
        const QString path = dir.filePath(q("old.gpkg"));
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("old");
        }
        // The callback returns false once 600 points are done, which asks for a stop. With 1200
        // points the export is then well under way but not finished.
        const auto r = documents::ExportPoints(
            data::schema::navigator(), q("СС"), ExportFormat::GeoPackage, path,
            [](qint64 done, qint64) { return done < 600; }, &t.db());
        QVERIFY(r.cancelled);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("old"));
        // The listing includes hidden files, so a leftover working file under any name would show.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{q("old.gpkg")});
    }
};

// No window system is needed; QProcess works with the core application this macro creates.
QTEST_GUILESS_MAIN(TestGisExport)
#include "test_gis_export.moc"
