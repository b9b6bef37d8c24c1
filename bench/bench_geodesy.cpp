// The card's B and L on each move: the program's path (the kept way between the point's system and
// its latitude and longitude found by the definition's text, the point turned, both angles written)
// beside PROJ's own C interface with the same way made once and kept (proj_trans on a prepared
// PJ, the angles written by printf), and beside the floor (two numbers written as text). The one-time
// cost of making a way (reading PROJ's database) is printed apart. Each time is the best of three.
// Usage: bench_geodesy [moves]   (default 100000)

#include "data/Geodesy.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <functional>
#include <proj.h>

using namespace nortap::data::geodesy;

namespace {

double timeIt(const std::function<void()> &f) {
    double best = 0;
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer t;
        t.start();
        f();
        const double ms = double(t.nsecsElapsed()) / 1e6;
        if (i == 0 || ms < best) best = ms;
    }
    return best;
}

// Points spread over a zone, as the navigator's moves give them.
Plane pointAt(int i) {
    return {6200000.0 + (i % 997) * 91.3, 8400000.0 + (i % 991) * 87.7};
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int moves = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 100000;
    const QString system = QStringLiteral("EPSG:28408");
    std::printf("B, L of the card, %d moves, system %s (per move)\n", moves, qPrintable(system));

    QElapsedTimer once;
    once.start();
    const auto first = Transformation::toGeographic(system);
    const double made = double(once.nsecsElapsed()) / 1e6;
    if (!first) {
        std::fprintf(stderr, "PROJ does not know %s\n", qPrintable(system));
        return 1;
    }
    std::printf("  one-time: the way made from PROJ's database      %8.2f ms\n", made);

    volatile qsizetype sink = 0;
    const double program = timeIt([&] {
        for (int i = 0; i < moves; ++i) {
            const auto g = ToGeographic(system, pointAt(i));
            if (g) sink = sink + FormatDms(g->lat).size() + FormatDms(g->lon).size();
        }
    });

    // PROJ's C interface, the way made once.
    PJ_CONTEXT *ctx = proj_context_create();
    proj_context_set_enable_network(ctx, 0);
    PJ *crs = proj_create(ctx, "EPSG:28408");
    PJ *geo = proj_crs_get_geodetic_crs(ctx, crs);
    PJ *raw = proj_create_crs_to_crs_from_pj(ctx, crs, geo, nullptr, nullptr);
    PJ *op = proj_normalize_for_visualization(ctx, raw);
    char text[64];
    const double baseline = timeIt([&] {
        for (int i = 0; i < moves; ++i) {
            const Plane p = pointAt(i);
            const PJ_COORD c = proj_trans(op, PJ_FWD, proj_coord(p.y, p.x, 0, 0));
            sink = sink + std::snprintf(text, sizeof text, "%.10f", c.v[1]) +
                   std::snprintf(text, sizeof text, "%.10f", c.v[0]);
        }
    });
    proj_destroy(op);
    proj_destroy(raw);
    proj_destroy(geo);
    proj_destroy(crs);
    proj_context_destroy(ctx);

    const double floor = timeIt([&] {
        for (int i = 0; i < moves; ++i) {
            const Plane p = pointAt(i);
            sink = sink + QString::number(p.x, 'f', 4).size() + QString::number(p.y, 'f', 4).size();
        }
    });

    const auto perMove = [&](double ms) { return ms * 1000.0 / moves; };
    std::printf("  program (kept way by text, DMS)  %8.3f us | raw PROJ, way kept %8.3f us  x%-6.2f | "
                "floor (two numbers as text) %7.3f us  x%.2f\n",
                perMove(program), perMove(baseline), baseline > 0 ? program / baseline : 0.0, perMove(floor),
                floor > 0 ? program / floor : 0.0);
    std::printf("  target: 200 us a move\n");
    return 0;
}
