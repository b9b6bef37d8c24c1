#pragma once
// A register filled by one statement has its blocks of the orders' counts in few large blocks until
// upkeep makes them again (nortap-admin upgrade); a register in use has them already. The benchmarks
// run the upkeep before anything is timed, and print what it cost.

#include "data/Database.h"
#include "data/RecordSet.h"
#include "data/Schema.h"
#include "data/Upkeep.h"

#include <QElapsedTimer>
#include <cstdio>

namespace nortap::bench {

inline void cutOrderBlocks(data::Database &db, qint64 points) {
    Q_UNUSED(points);
    if (!data::mayUpkeep(db)) return;
    QElapsedTimer t;
    t.start();
    data::upgrade(db);
    std::printf("(one-time: upkeep of the register, blocks of the orders made again where grown large, "
                "%.1f s)\n",
                double(t.nsecsElapsed()) / 1e9);
}

} // namespace nortap::bench
