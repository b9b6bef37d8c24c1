// Geodesy against PROJ's own tools: every expected value below is what cs2cs (or proj -I for a pure
// inverse projection) printed for the same definitions and points on this machine's PROJ database.

#include "data/Geodesy.h"

#include <QtTest>

using namespace nortap::data::geodesy;

namespace {

// A local system of the kind offices keep: a Gauss-Krüger strip on Krassowsky's ellipsoid with its
// own origin and the shift to WGS 84.
const QString Local = QStringLiteral(
    "+proj=tmerc +lat_0=0 +lon_0=43.03333333333 +k=1 +x_0=2250000 +y_0=-5714743.504 +ellps=krass "
    "+towgs84=23.57,-140.95,-79.8,0,0.35,0.79,-0.22 +units=m +no_defs");

// 1 mm on the plane; 0.00001″ of an angle.
constexpr double Millimetre = 0.001;
constexpr double Arcsecond5 = 0.00001 / 3600.0;

struct Way {
    const char *label;
    QString from;
    QString to; // empty: the system's own latitude and longitude
    double x, y;
    double expectX, expectY; // northing and easting, or latitude and longitude
    bool angular;
};

} // namespace

Q_DECLARE_METATYPE(Way)

class TestGeodesy : public QObject {
    Q_OBJECT

  private slots:
    void describe_data() {
        QTest::addColumn<QString>("definition");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("geographic");
        QTest::newRow("EPSG code") << "EPSG:28408" << true << "Pulkovo 1942 / Gauss-Kruger zone 8" << false;
        QTest::newRow("lower case, blanks")
            << "  epsg:28408 " << true << "Pulkovo 1942 / Gauss-Kruger zone 8" << false;
        QTest::newRow("bare number") << "4326" << true << "WGS 84" << true;
        QTest::newRow("PROJ string without type")
            << Local << true << "Transverse Mercator, Krassovsky, 1942" << false;
        QTest::newRow("geographic PROJ string")
            << "+proj=longlat +ellps=krass" << true << "Географическая, Krassovsky, 1942" << true;
        QTest::newRow("compound, plane part")
            << "EPSG:28408+5705" << true << "Pulkovo 1942 / Gauss-Kruger zone 8 + Baltic 1977 height"
            << false;
        QTest::newRow("empty") << "" << false << "" << false;
        QTest::newRow("unknown code") << "EPSG:999999" << false << "" << false;
        QTest::newRow("nonsense") << "+proj=nosuch" << false << "" << false;
        QTest::newRow("geocentric") << "EPSG:4978" << false << "" << false;
        QTest::newRow("heights only") << "EPSG:5705" << false << "" << false;
        QTest::newRow("an operation, not a system")
            << "+proj=pipeline +step +proj=axisswap +order=2,1" << false << "" << false;
    }
    void describe() {
        QFETCH(QString, definition);
        QFETCH(bool, ok);
        QFETCH(QString, name);
        QFETCH(bool, geographic);
        const SystemInfo s = DescribeSystem(definition);
        QCOMPARE(s.ok, ok);
        QCOMPARE(s.error.isEmpty(), ok);
        if (!ok) return;
        QCOMPARE(s.name, name);
        QCOMPARE(s.kind == SystemKind::Geographic, geographic);
    }

    void transform_data() {
        QTest::addColumn<Way>("way");
        const Way ways[] = {
            // cs2cs EPSG:28408 EPSG:4284
            {"zone 8, own latitude and longitude",
             QStringLiteral("EPSG:28408"),
             {},
             6246000.123,
             8437000.456,
             56.33105901352,
             43.98154804826,
             true},
            {"bare number, own latitude and longitude",
             QStringLiteral("28408"),
             {},
             6246000.123,
             8437000.456,
             56.33105901352,
             43.98154804826,
             true},
            // cs2cs EPSG:28408 EPSG:4326 (the shift to WGS 84 of EPSG's database)
            {"zone 8 to WGS 84", QStringLiteral("EPSG:28408"), Wgs84, 6246000.123, 8437000.456,
             56.33121920785, 43.97976262286, true},
            // cs2cs EPSG:28408 EPSG:32638 (easting, northing there)
            {"zone 8 to UTM 38N", QStringLiteral("EPSG:28408"), QStringLiteral("EPSG:32638"), 6246000.123,
             8437000.456, 6243411.8379, 436916.5728, false},
            // cs2cs EPSG:28408 EPSG:28409: the next zone over
            {"zone 8 to zone 9", QStringLiteral("EPSG:28408"), QStringLiteral("EPSG:28409"), 6246000.123,
             8437000.456, 6267688.0778, 9066262.8298, false},
            // proj -I with the projection alone: the towgs84 shift plays no part
            {"local, own latitude and longitude",
             Local,
             {},
             528765.432,
             2312345.678,
             56.30877621086,
             44.04062759647,
             true},
            // cs2cs (WKT of the local system) EPSG:4326
            {"local to WGS 84", Local, Wgs84, 528765.432, 2312345.678, 56.30893700103, 44.03884460615, true},
            // cs2cs (WKT of the local system) EPSG:28408
            {"local to zone 8", Local, QStringLiteral("EPSG:28408"), 528765.432, 2312345.678, 6243466.6606,
             8440622.2582, false},
        };
        for (const Way &w : ways)
            QTest::newRow(w.label) << w;
    }
    void transform() {
        QFETCH(Way, way);
        QString error;
        const auto t = way.to.isEmpty() ? Transformation::toGeographic(way.from, &error)
                                        : Transformation::find(way.from, way.to, &error);
        QVERIFY2(t, qPrintable(error));
        const auto out = t->apply({way.x, way.y});
        QVERIFY(out);
        const double tolerance = way.angular ? Arcsecond5 : Millimetre;
        QVERIFY2(std::abs(out->x - way.expectX) < tolerance, qPrintable(QString::number(out->x, 'f', 11)));
        QVERIFY2(std::abs(out->y - way.expectY) < tolerance, qPrintable(QString::number(out->y, 'f', 11)));
        // And back to the same point on the plane.
        const auto back = t->reverse(*out);
        QVERIFY(back);
        QVERIFY(std::abs(back->x - way.x) < Millimetre);
        QVERIFY(std::abs(back->y - way.y) < Millimetre);
    }

    void refusedWays() {
        QString error;
        QVERIFY(!Transformation::find(QStringLiteral("EPSG:28408"), QStringLiteral("nonsense"), &error));
        QVERIFY(!error.isEmpty());
        // Asked again, the refusal is remembered with its reason.
        QString again;
        QVERIFY(!Transformation::find(QStringLiteral("EPSG:28408"), QStringLiteral("nonsense"), &again));
        QCOMPARE(again, error);
        QVERIFY(!ToGeographic(QStringLiteral("EPSG:4978"), {1, 2}, &error));
        QVERIFY(!error.isEmpty());
    }

    void pointsPastTheSystem() {
        const auto t = Transformation::toGeographic(QStringLiteral("EPSG:28408"));
        QVERIFY(t);
        QVERIFY(!t->apply({qQNaN(), 8437000.0}));
        QVERIFY(!t->apply({6246000.0, qInf()}));
        // Far past the ellipsoid: no latitude to give, and no garbage either.
        QVERIFY(!t->apply({1e12, 1e12}));
    }

    void keptWaysAreShared() {
        const auto a = Transformation::find(QStringLiteral("EPSG:28408"), Wgs84);
        const auto b = Transformation::find(QStringLiteral(" epsg: 28408"), Wgs84);
        QVERIFY(a);
        QCOMPARE(a.get(), b.get());
    }

    void dms_data() {
        QTest::addColumn<double>("degrees");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<QString>("text");
        QTest::newRow("latitude of zone 8 point") << 56.33105901352 << 4 << "56°19′51.8124″";
        QTest::newRow("longitude") << 43.98154804826 << 4 << "43°58′53.5730″";
        QTest::newRow("seconds carry into the degree") << 10.99999999999 << 4 << "11°00′00.0000″";
        QTest::newRow("rounded at the last decimal") << (1.0 + 0.00006 / 3600.0) << 4 << "1°00′00.0001″";
        QTest::newRow("negative") << -0.5 << 4 << "-0°30′00.0000″";
        QTest::newRow("negative zero after rounding") << -1e-12 << 4 << "0°00′00.0000″";
        QTest::newRow("no decimals") << 12.5 << 0 << "12°30′00″";
        QTest::newRow("five decimals") << 56.33105901352 << 5 << "56°19′51.81245″";
        QTest::newRow("not a number") << qQNaN() << 4 << "";
    }
    void dms() {
        QFETCH(double, degrees);
        QFETCH(int, decimals);
        QFETCH(QString, text);
        QCOMPARE(FormatDms(degrees, decimals), text);
    }

    // Angles as they come in files: what FormatDms and FormatLatitude write, and the usual hand forms.
    void parseAngle_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("degrees"); // NaN: refused
        const double no = qQNaN();
        QTest::newRow("as written here") << "56°19′51.8124″" << 56.0 + 19 / 60.0 + 51.8124 / 3600;
        QTest::newRow("with its hemisphere") << "33°30′00.0000″ ю.ш." << -33.5;
        QTest::newRow("western") << "70°15′00.0000″ з.д." << -70.25;
        QTest::newRow("keyboard marks, decimal comma")
            << "56°19'51,8124\"" << 56.0 + 19 / 60.0 + 51.8124 / 3600;
        QTest::newRow("two apostrophes, blanks")
            << " 43° 58' 53.573'' E " << 43.0 + 58 / 60.0 + 53.573 / 3600;
        QTest::newRow("minutes with a fraction") << "43°58.5′" << 43.975;
        QTest::newRow("degrees alone") << "12.25°" << 12.25;
        QTest::newRow("minus sign") << "-0°30′" << -0.5;
        QTest::newRow("latin south") << "10°S" << -10.0;
        QTest::newRow("sixty minutes") << "10°60′" << no;
        QTest::newRow("sixty seconds") << "10°10′60″" << no;
        QTest::newRow("fraction before minutes") << "10.5°10′" << no;
        QTest::newRow("seconds without minutes") << "10°10″" << no;
        QTest::newRow("sign and hemisphere") << "-10°S" << no;
        QTest::newRow("unknown hemisphere") << "10°Q" << no;
        QTest::newRow("no degree sign") << "56.5" << no;
    }
    void parseAngle() {
        QFETCH(QString, text);
        QFETCH(double, degrees);
        const auto a = ParseAngle(text);
        QCOMPARE(a.has_value(), !qIsNaN(degrees));
        if (a) QVERIFY2(std::abs(*a - degrees) < 1e-12, qPrintable(QString::number(*a, 'f', 12)));
        // What is written here is read back to the last decimal.
        if (a) QVERIFY(std::abs(*ParseAngle(FormatLatitude(*a)) - *a) < 0.00005 / 3600);
    }

    void hemispheres() {
        QCOMPARE(FormatLatitude(-33.5), QStringLiteral("33°30′00.0000″ ю.ш."));
        QCOMPARE(FormatLatitude(56.5), QStringLiteral("56°30′00.0000″ с.ш."));
        QCOMPARE(FormatLongitude(-70.25), QStringLiteral("70°15′00.0000″ з.д."));
        QCOMPARE(FormatLongitude(-1e-12), QStringLiteral("0°00′00.0000″ в.д."));
    }
};

QTEST_GUILESS_MAIN(TestGeodesy)
#include "test_geodesy.moc"
