#pragma once
// Coordinate systems as PROJ knows them: a system's definition (an EPSG code or a PROJ string)
// checked and named, plane coordinates turned into latitude and longitude or into another system,
// and angles written in degrees, minutes and seconds. PROJ never reaches the network here: its
// grids are what the machine has.
//
// The register writes plane coordinates as surveyors do: X is the northing, Y the easting. In a
// geographic system X is the latitude and Y the longitude, in degrees.

#include <QString>
#include <memory>
#include <optional>

namespace nortap::data::geodesy {

enum class SystemKind { Projected, Geographic };

struct SystemInfo {
    bool ok = false;
    QString name;  // PROJ's name of the system, or what it is made of when it has none
    QString error; // why the definition is refused; empty when ok
    SystemKind kind = SystemKind::Projected;
};

// What PROJ makes of a definition: "EPSG:28408", a bare EPSG number, a PROJ string
// ("+proj=tmerc ..."), WKT. Only plane and geographic systems are taken.
SystemInfo DescribeSystem(const QString &definition);

struct Plane {
    double x = 0; // northing, or latitude
    double y = 0; // easting, or longitude
};

struct LatLon {
    double lat = 0, lon = 0; // degrees
};

// One way between two systems, made once and then applied to as many points as asked. Made through
// Transformation::find, which keeps the ones made lately, since making one reads PROJ's database.
class Transformation {
  public:
    ~Transformation();
    Transformation(const Transformation &) = delete;
    Transformation &operator=(const Transformation &) = delete;

    // Plane coordinates of the first system into the second; nothing where PROJ cannot.
    std::optional<Plane> apply(Plane p) const;
    // The reverse way.
    std::optional<Plane> reverse(Plane p) const;

    // From `from` to `to` (both definitions as DescribeSystem takes them). A null pointer, with the
    // reason in *error, when either is refused or PROJ finds no way between them.
    static std::shared_ptr<const Transformation> find(const QString &from, const QString &to,
                                                      QString *error = nullptr);
    // From `system` to the latitude and longitude on its own ellipsoid and datum (a pure inverse
    // projection, whatever shift to WGS 84 the definition carries).
    static std::shared_ptr<const Transformation> toGeographic(const QString &system,
                                                              QString *error = nullptr);

    struct Impl;
    explicit Transformation(std::unique_ptr<Impl> impl);

  private:
    std::unique_ptr<Impl> d;
};

// The latitude and longitude on the system's own datum of a plane point.
std::optional<LatLon> ToGeographic(const QString &system, Plane p, QString *error = nullptr);

// An angle in degrees as 55°45′12.3456″ (seconds to the given decimals, rounded with the carry into
// minutes and degrees; a minus sign before a negative angle).
QString FormatDms(double degrees, int secondDecimals = 4);
// A latitude and longitude with their hemispheres: "56°19′51.8125″ с.ш.", "43°58′55.7330″ в.д.".
QString FormatLatitude(double degrees, int secondDecimals = 4);
QString FormatLongitude(double degrees, int secondDecimals = 4);
// An angle written in degrees, minutes and seconds, as those write it and as spreadsheets and field
// books do: "56°19′51.8124″", "56°19'51,8124\" с.ш.", "43° 58.9′ E", "-0°30′"; a southern or
// western hemisphere makes it negative. Nothing for a text without the degree sign or out of range
// (minutes or seconds of 60 and more, a fraction before a further part, a sign and a hemisphere).
std::optional<double> ParseAngle(const QString &text);

// The definition as PROJ reads it: a bare number becomes an EPSG code, a PROJ string is read as a
// system (+type=crs). Also the key under which made transformations are kept.
QString NormaliseDefinition(const QString &definition);

// "EPSG:4326", the system KML and GeoJSON are written in.
inline const QString Wgs84 = QStringLiteral("EPSG:4326");

} // namespace nortap::data::geodesy
