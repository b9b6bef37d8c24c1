#pragma once
// The points of a view by area, for the map of points. Every point has a level of detail that follows
// from its key alone (half of the keys level 0, a quarter level 1, ... up to AreaTopLevel), and an
// ordinary index on (level, X, Y) serves a box at one level; a zoomed-out view reads the highest
// levels only, as many as keep the count within its budget, so the same box gives the same points.

#include "Database.h"
#include "RecordSource.h"

#include <QHash>
#include <QString>
#include <optional>
#include <vector>

namespace nortap::data {

constexpr int AreaTopLevel = 16;

struct AreaPoint {
    qint64 key = 0;
    double x = 0; // north
    double y = 0; // east
};

struct AreaBox {
    double xMin = 0, xMax = 0; // north
    double yMin = 0, yMax = 0; // east
    bool contains(double x, double y) const { return x >= xMin && x <= xMax && y >= yMin && y <= yMax; }
};

struct AreaReading {
    std::vector<AreaPoint> points;
    int level = 0;         // every point read has this level or a higher one
    bool complete = false; // every point of the view inside the box is there
};

// The level of a key, as the index computes it.
int AreaLevel(qint64 key);

class PointArea {
  public:
    // The points of `view` (a source on the points table, with its filter as it stands) that have
    // both coordinates and whose class `clearance` covers. Throws DbError for a filter naming a
    // column the points table lacks.
    PointArea(const RecordSource &view, const QString &clearance, Database *db = nullptr);

    // At most `budget` of the points inside the box (the whole plane without one): every one of them
    // when they are that few, else those of the lowest level that keeps the count within it and of
    // every level above.
    AreaReading read(const std::optional<AreaBox> &box, int budget) const;
    // The box around what a reading of the whole plane at this budget gives; none without points.
    std::optional<AreaBox> extent(int budget) const;
    // The names of those of these points that the view holds and draws, by key.
    QHash<qint64, QString> names(const std::vector<qint64> &keys) const;
    // How the map draws these points: their sign type (Тип) and whether they are destroyed, by key,
    // for those the view holds and draws.
    struct Look {
        qint64 sign = 0;
        bool destroyed = false;
    };
    QHash<qint64, Look> looks(const std::vector<qint64> &keys) const;
    // The sign types' names by Код, for the legend.
    QHash<qint64, QString> signTypes() const;
    // The point of this key, when the view holds it and it is drawn.
    std::optional<AreaPoint> locate(qint64 key) const;

    // The condition of the points inside a box, as a filter on the points' fields.
    static Condition inside(const AreaBox &box);

  private:
    std::vector<std::vector<QVariant>> boxRows(int from, int to, const std::optional<AreaBox> &box,
                                               int limit) const;

    Database *db_;
    QString table_;                   // quoted
    QString conditions_;              // the view's filter and the clearance, each as " AND (...)"
    QString from_;                    // FROM and WHERE without the box
    QVariantList args_;               // its parameters
    bool served_ = false;             // the server's area function reads the points for this session
    bool filtered_ = false;           // the view has a filter of its own
    mutable int hint_ = AreaTopLevel; // the level the last reading ended on
};

// Adds the index the readings use to a register that lacks it (new, imported or older). Only
// built-in operators enter it, so every tool that reads the file keeps it. Idempotent; a register
// that may not be changed stays without it and is read by a scan.
void prepareAreaIndex(Database &db);

// On a register whose server keeps the clearance the masked coordinates cannot be matched against
// the index, so the server reads a box for the session through a function of the register's owner
// that gives only the points the session user's clearance covers. The statements that make it
// (anew) and let `role` alone call it; run by the owner.
QStringList areaFunctionSql(Database &db, const QString &role);

} // namespace nortap::data
