#pragma once
// A register filled by one statement has its blocks of the orders' counts cut at the first place
// asked; a register in use has them already. The benchmarks cut them before anything is timed.

#include "data/Database.h"
#include "data/RecordSet.h"
#include "data/Schema.h"

#include <QElapsedTimer>
#include <cstdio>

namespace nortap::bench {

inline void cutOrderBlocks(data::Database &db, qint64 points) {
    const QString table = QStringLiteral("Точки геодезические");
    if (!db.orderBlocks(table)) return;
    QElapsedTimer t;
    t.start();
    const qint64 middle =
        db.scalar(QStringLiteral("SELECT min(\"Код\") FROM ") + db.quote(table)).toLongLong() + points / 2;
    for (bool byName : {false, true}) {
        data::RecordSource s = data::schema::navigator();
        if (byName) s.order = {data::SortKey{QStringLiteral("Имя"), false}};
        data::RecordSet::open(s, &db)->seekKey(middle);
    }
    std::printf("(blocks of the orders' counts ready in %.1f s)\n", double(t.nsecsElapsed()) / 1e9);
}

} // namespace nortap::bench
