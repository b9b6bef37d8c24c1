// Coordinates in from a file: the plan (changed, unchanged, new, unmatched, refused), the systems
// turned by PROJ (the values cs2cs gives), and the all-or-nothing save that a point changed by
// another copy since the plan, or a point above the clearance, stops whole.

#include "data/Geodesy.h"
#include "data/Schema.h"
#include "documents/core/CoordinateExport.h"
#include "documents/core/CoordinateImport.h"
#include "support/PointFixtures.h"
#include "support/TestDb.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace nortap;
using namespace nortap::documents;

// Takes coordinate files through ReadCoordinateFile, PlanImport and ApplyImport and checks what
// lands in a small test register. Reading gives rows and an error text, planning compares the rows
// with the points stored at that moment and gives each planned item a status, and applying writes
// the plan. The plan is therefore a snapshot, and several tests alter the database between
// planning and applying. The tests of saving run once per engine; those of coordinate systems and
// of the spreadsheet format use SQLite alone.
Q_DECLARE_METATYPE(data::Engine)

namespace {

QString q(const char *s) {
    return QString::fromUtf8(s);
}

// X is the northing and Y the easting. In this zone the false easting is 8500000, so Y8 lies about
// 63 km west of the central meridian at 45° east, which agrees with Lon.
constexpr double X8 = 6246000.123, Y8 = 8437000.456;
// Eleven decimals of a degree are about a micrometre on the ground, so writing these values to a
// file costs nothing against the 1 mm tolerance used below.
constexpr double Lat = 56.33121920785, Lon = 43.97976262286; // cs2cs EPSG:28408 EPSG:4326

// The points that every register test starts from. The database member is built before the
// constructor body runs, so the rows go into an open database and their keys are kept for later
// lookups.
struct Register {
    test::TestDb t;
    qint64 zone8 = 0, local = 0, open = 0, secret = 0;
    explicit Register(data::Engine e) : t(e) {
        data::Database &db = t.db();
        zone8 = test::addRow(db, q("Номенклатура"),
                             {{q("Имя"), q("СК-42, зона 8")}, {q("Определение"), q("EPSG:28408")}});
        // This system has a name but no definition, so coordinates can be stored in it but not
        // turned into it from another system.
        local = test::addRow(db, q("Номенклатура"), {{q("Имя"), q("Местная")}});
        open = test::addPoint(db, q("Пп 1"),
                              {{q("X"), X8}, {q("Y"), Y8}, {q("Z"), 120.75}, {q("Номенклатура"), zone8}});
        // It stands at the same place as the open point but carries the class "С": refused under
        // the clearance "ДСП", planned like the others under "СС".
        secret =
            test::addPoint(db, q("Секретный"),
                           {{q("X"), X8}, {q("Y"), Y8}, {q("Номенклатура"), zone8}, {q("Секрет"), q("С")}});
        // Two points share this name, so a file row that gives the name alone cannot tell which
        // one is meant and has to be refused.
        test::addPoint(db, q("Двойник"), {{q("X"), 1.0}, {q("Y"), 2.0}});
        test::addPoint(db, q("Двойник"), {{q("X"), 3.0}, {q("Y"), 4.0}});
        test::addPoint(db, q("Местный"), {{q("X"), 10.0}, {q("Y"), 20.0}, {q("Номенклатура"), local}});
    }
    data::Database &db() { return t.db(); }
    // Reads straight from the table, past the import code. The column name is quoted into the text
    // because an identifier cannot be bound; the key is bound.
    QVariant stored(qint64 code, const char *column) {
        return db().scalar(
            QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?")
                .arg(db().quote(q(column)), db().quote(q("Точки геодезические")), db().quote(q("Код"))),
            {code});
    }
    qint64 countNamed(const QString &name) {
        return db()
            .scalar(QStringLiteral("SELECT count(*) FROM %1 WHERE %2 = ?")
                        .arg(db().quote(q("Точки геодезические")), db().quote(q("Имя"))),
                    {name})
            .toLongLong();
    }
};

// The QFile goes out of scope on return, which flushes and closes it, so a caller that reads the
// path at once finds all the bytes.
QString writeFile(const QTemporaryDir &dir, const char *name, const QByteArray &bytes) {
    const QString path = dir.filePath(q(name));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return path;
}

// Gives the first item of that name, or null. The pointer leads into the plan and is good for as
// long as the plan lives; a name that stands twice in the file has a second item that this does
// not reach.
const PlannedChange *item(const ImportPlan &p, const QString &name) {
    for (const PlannedChange &c : p.items)
        if (c.name == name) return &c;
    return nullptr;
}

} // namespace

class TestCoordinateImport : public QObject {
    Q_OBJECT

    static void perEngine() { test::addEngineRows<data::Engine>(); }

  private slots:
    void planAndSave_data() { perEngine(); }
    void planAndSave() {
        QFETCH(data::Engine, engine);
        Register r(engine);
        QTemporaryDir dir;
        // Seven data rows: the last two lack a name or a Y and are skipped while reading, so five
        // rows reach the plan. The second "Пп 1" is complete and is turned away later, by the
        // plan.
        const QString path = writeFile(dir, "измерено.csv",
                                       q("Имя,X,Y,H\nПп 1,6246010.5,8437010.25,121\nНовый,6246100,8437100,\n"
                                         "Секретный,1,2,3\nДвойник,5,6,\nПп 1,7,8,\n,1,2,\nБез Y,1,,\n")
                                           .toUtf8());
        const CoordinateFile file = ReadCoordinateFile(path);
        QVERIFY2(file.error.isEmpty(), qPrintable(file.error));
        QCOMPARE(file.rows.size(), 5);
        QCOMPARE(file.skipped, 2);
        ImportOptions o;
        o.clearance = q("ДСП");
        o.addNew = true;
        // A new point has no stored system to follow, so the options name the one it is entered
        // in.
        o.newPointSystem = r.zone8;
        o.userCode = test::firstUser(r.db());
        const ImportPlan plan = PlanImport(r.db(), file, o);
        QCOMPARE(item(plan, q("Пп 1"))->status, ImportStatus::Changed);
        QCOMPARE(item(plan, q("Новый"))->status, ImportStatus::New);
        QCOMPARE(item(plan, q("Секретный"))->status, ImportStatus::Refused);
        QCOMPARE(item(plan, q("Двойник"))->status, ImportStatus::Refused);
        QCOMPARE(plan.count(ImportStatus::Refused), 3); // and the second "Пп 1" of the file
        const ImportOutcome out = ApplyImport(r.db(), plan, o);
        QVERIFY2(out.error.isEmpty(), qPrintable(out.error));
        QCOMPARE(out.changed, 1);
        QCOMPARE(out.added, 1);
        QCOMPARE(r.stored(r.open, "X").toDouble(), 6246010.5);
        // The column H of the file is stored as Z, so 120.75 becomes 121.
        QCOMPARE(r.stored(r.open, "Z").toDouble(), 121.0);
        QCOMPARE(r.stored(r.secret, "X").toDouble(), X8); // never written above the clearance
        QCOMPARE(r.countNamed(q("Новый")), 1);
        // Read again, the same file changes nothing more.
        o.addNew = false;
        // The plan is made afresh from the same parsed rows. "Новый" is now found in the register,
        // so it counts as unchanged even with the adding of new points turned off.
        const ImportPlan again = PlanImport(r.db(), file, o);
        QCOMPARE(item(again, q("Пп 1"))->status, ImportStatus::Unchanged);
        QCOMPARE(item(again, q("Новый"))->status, ImportStatus::Unchanged);
    }

    // Another copy changed a point after the preview: nothing of the file is stored, the new
    // points neither.
    // A file of many points: all of them stored, or, when one near the end was changed by another
    // copy since the preview, none of them, those before it included.
    void manyPointsAllOrNothing_data() { perEngine(); }
    void manyPointsAllOrNothing() {
        QFETCH(data::Engine, engine);
        Register r(engine);
        std::vector<qint64> keys;
        QByteArray csv = "name;x;y\n";
        {
            // One transaction around all 600 inserts saves a commit per point, and its block ends
            // before the import begins its own work.
            data::Transaction tx(r.db());
            for (int i = 0; i < 600; ++i) {
                // The register holds X = 1000 + i and the file 5000 + i, so every point differs by
                // 4000 and is planned as changed.
                keys.push_back(test::addPoint(r.db(), QStringLiteral("М%1").arg(i),
                                              {{q("X"), 1000.0 + i}, {q("Y"), 2000.0}}));
                csv += QStringLiteral("М%1;%2;2000\n").arg(i).arg(5000 + i).toUtf8();
            }
            tx.commit();
        }
        QTemporaryDir dir;
        const CoordinateFile file = ReadCoordinateFile(writeFile(dir, "many.csv", csv));
        ImportOptions o;
        o.clearance = q("СС");
        const ImportPlan plan = PlanImport(r.db(), file, o);
        QCOMPARE(plan.count(ImportStatus::Changed), 600);
        auto other = r.t.openAgain();
        // The second connection plays the other copy. Point 590 of 600 comes late, so a save that
        // wrote row by row without undoing would leave hundreds of points altered.
        other->exec(
            QStringLiteral("UPDATE %1 SET %2 = 7.5 WHERE %3 = ?")
                .arg(other->quote(q("Точки геодезические")), other->quote(q("X")), other->quote(q("Код"))),
            {keys[590]});
        const ImportOutcome refused = ApplyImport(r.db(), plan, o);
        QVERIFY(!refused.error.isEmpty());
        QCOMPARE(r.stored(keys[0], "X").toDouble(), 1000.0);
        // The value of the other copy must survive as well: 7.5, neither the old 1590 nor the 5590
        // of the file.
        QCOMPARE(r.stored(keys[590], "X").toDouble(), 7.5);

        // A new plan sees 7.5 as the stored value, so nothing has changed since it was made and
        // all 600 points go in.
        const ImportPlan again = PlanImport(r.db(), file, o);
        const ImportOutcome out = ApplyImport(r.db(), again, o);
        QVERIFY2(out.error.isEmpty(), qPrintable(out.error));
        QCOMPARE(out.changed, 600);
        // Samples both ends, two neighbours in the middle and the point the other copy had
        // touched; point 590, for example, must now hold 5590.
        for (size_t i : {size_t(0), size_t(255), size_t(256), size_t(590), size_t(599)})
            QCOMPARE(r.stored(keys[i], "X").toDouble(), 5000.0 + double(i));
    }

    void changedMeanwhileStoresNothing_data() { perEngine(); }
    void changedMeanwhileStoresNothing() {
        QFETCH(data::Engine, engine);
        Register r(engine);
        QTemporaryDir dir;
        // The new point stands before the changed one in the file, so its absence afterwards shows
        // that the conflict further down stopped it too. The decimal comma works here because the
        // separator is ";".
        const QString path = writeFile(
            dir, "a.csv", QByteArray("name;x;y\nNew one;1;2\n") + q("Пп 1;6246020,5;8437020\n").toUtf8());
        ImportOptions o;
        o.clearance = q("СС");
        o.addNew = true;
        const ImportPlan plan = PlanImport(r.db(), ReadCoordinateFile(path), o);
        QCOMPARE(plan.count(ImportStatus::Changed), 1);
        QCOMPARE(plan.count(ImportStatus::New), 1);
        auto other = r.t.openAgain();
        other->exec(
            QStringLiteral("UPDATE %1 SET %2 = 1.5 WHERE %3 = ?")
                .arg(other->quote(q("Точки геодезические")), other->quote(q("X")), other->quote(q("Код"))),
            {r.open});
        const ImportOutcome out = ApplyImport(r.db(), plan, o);
        QVERIFY(!out.error.isEmpty());
        // A refused save reports zero for both counts, so the outcome never claims work that was
        // not kept.
        QCOMPARE(out.changed + out.added, 0);
        QCOMPARE(r.stored(r.open, "X").toDouble(), 1.5);
        QCOMPARE(r.countNamed(q("New one")), 0);
    }

    // The file's system named by the user (CSV) or by the file (GeoPackage): turned by PROJ into the
    // point's; a point whose system has no definition is refused then.
    void systemsTurned() {
        Register r(data::Engine::SQLite);
        QTemporaryDir dir;
        // For a geographic system the X column holds the latitude and the Y column the longitude,
        // both in degrees.
        const QString path = writeFile(dir, "wgs.csv",
                                       q("Имя;X;Y\nПп 1;%1;%2\nМестный;56.3;44.0\n")
                                           .arg(QString::number(Lat, 'f', 11), QString::number(Lon, 'f', 11))
                                           .toUtf8());
        ImportOptions o;
        o.clearance = q("СС");
        o.fileSystem = q("EPSG:4326");
        const ImportPlan plan = PlanImport(r.db(), ReadCoordinateFile(path), o);
        const PlannedChange *p1 = item(plan, q("Пп 1"));
        QVERIFY(p1);
        QVERIFY2(
            std::abs(p1->x - X8) < 0.001 && std::abs(p1->y - Y8) < 0.001,
            qPrintable(QString::number(p1->x, 'f', 4) + QLatin1Char(' ') + QString::number(p1->y, 'f', 4)));
        // The projected values need not equal the stored ones to the last bit, yet the point must
        // count as unchanged, or each import of turned coordinates would rewrite points for
        // rounding alone.
        QCOMPARE(p1->status, ImportStatus::Unchanged);
        QCOMPARE(item(plan, q("Местный"))->status, ImportStatus::Refused);
        // The same point as a field book writes it, in degrees, minutes and seconds.
        const QString dms = writeFile(dir, "dms.csv",
                                      (q("Имя;X;Y\nПп 1;") + data::geodesy::FormatLatitude(Lat, 5) + q(";") +
                                       data::geodesy::FormatLongitude(Lon, 5) + q("\n"))
                                          .toUtf8());
        const ImportPlan fromDms = PlanImport(r.db(), ReadCoordinateFile(dms), o);
        const PlannedChange *d1 = item(fromDms, q("Пп 1"));
        QVERIFY(d1);
        QCOMPARE(d1->status, ImportStatus::Unchanged);

        // A GeoPackage of the register itself: its system read from the file, everything in place.
        const QString gpkg = dir.filePath(q("own.gpkg"));
        // Exported with the clearance "СС" so that the secret point is in the file as well and can
        // be looked for in the plan.
        const ExportResult e =
            ExportPoints(data::schema::navigator(), q("СС"), ExportFormat::GeoPackage, gpkg, {}, &r.db());
        QVERIFY2(e.ok(), qPrintable(e.error));
        const CoordinateFile file = ReadCoordinateFile(gpkg);
        QVERIFY2(file.error.isEmpty(), qPrintable(file.error));
        QCOMPARE(file.systemName, q("Pulkovo 1942 / Gauss-Kruger zone 8"));
        // The options are given by position, so a new order of the fields in ImportOptions would
        // change their meaning here. The empty first value leaves the system to the one named in
        // the file.
        const ImportPlan own = PlanImport(r.db(), file, {QString(), false, 0, 0, q("СС")});
        QCOMPARE(item(own, q("Пп 1"))->status, ImportStatus::Unchanged);
        QCOMPARE(item(own, q("Секретный"))->status, ImportStatus::Unchanged);
    }

    // What Russian spreadsheets write: Windows-1251, ";" and a decimal comma (the register's own CSV).
    void spreadsheetCsv() {
        Register r(data::Engine::SQLite);
        QTemporaryDir dir;
        const QString path = dir.filePath(q("1251.csv"));
        QVERIFY(
            ExportPoints(data::schema::navigator(), q("СС"), ExportFormat::Csv1251, path, {}, &r.db()).ok());
        const CoordinateFile file = ReadCoordinateFile(path);
        QVERIFY2(file.error.isEmpty(), qPrintable(file.error));
        bool found = false;
        for (const FileRow &row : file.rows)
            if (row.name == q("Пп 1")) {
                found = true;
                // QCOMPARE on doubles allows a relative difference of about 1e-12, here some
                // micrometres, so the text form must keep the millimetres but need not be exact in
                // the last bit.
                QCOMPARE(row.x, X8);
                QCOMPARE(row.y, Y8);
                QCOMPARE(*row.h, 120.75);
            }
        // Without this check a file that gave no row of that name would pass, because the
        // comparisons inside the loop would not run.
        QVERIFY(found);
    }

    // Bad input is reported through the error text, not by an exception: bytes that are no table,
    // a table whose headings name neither a point nor coordinates, and a path with no file.
    void refusedFiles() {
        QTemporaryDir dir;
        QVERIFY(!ReadCoordinateFile(writeFile(dir, "a.txt", "not a table at all\x01\x02")).error.isEmpty());
        QVERIFY(!ReadCoordinateFile(writeFile(dir, "b.csv", "a,b\n1,2\n")).error.isEmpty());
        QVERIFY(!ReadCoordinateFile(dir.filePath(q("missing.gpkg"))).error.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestCoordinateImport)
#include "test_coordinate_import.moc"
