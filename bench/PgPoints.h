#pragma once
// Points generated on a PostgreSQL server by one INSERT ... SELECT: the points table's own indexes and
// references are set aside meanwhile and made again after, so that ten million rows take minutes, not
// an hour of row-by-row index inserts and reference look-ups. The references are then checked once over
// the whole table, as ALTER TABLE validates them: the schema's constraints hold as before.

#include "data/Database.h"

#include <QElapsedTimer>
#include <QStringList>
#include <cstdio>

namespace nortap::bench {

inline void generatePoints(data::Database &db, const QString &insertSql) {
    const QString table = QStringLiteral("\"Точки геодезические\"");
    const QString rel = QStringLiteral("'") + table + QStringLiteral("'::regclass");
    QElapsedTimer t;
    t.start();
    std::vector<std::vector<QVariant>> refs = db.rows(
        QStringLiteral("SELECT conname, pg_get_constraintdef(oid) FROM pg_constraint WHERE conrelid = ") +
            rel + QStringLiteral(" AND contype = 'f' ORDER BY conname"),
        {}, 2);
    // Indexes that back no constraint (the key stays: other tables refer to it).
    std::vector<std::vector<QVariant>> indexes = db.rows(
        QStringLiteral("SELECT c.relname, pg_get_indexdef(i.indexrelid) FROM pg_index i JOIN pg_class c ON "
                       "c.oid = i.indexrelid WHERE i.indrelid = ") +
            rel +
            QStringLiteral(" AND NOT EXISTS (SELECT 1 FROM pg_constraint k WHERE k.conindid = i.indexrelid) "
                           "ORDER BY c.relname"),
        {}, 2);
    for (const auto &r : refs)
        db.execDirect(QStringLiteral("ALTER TABLE ") + table + QStringLiteral(" DROP CONSTRAINT ") +
                      db.quote(r[0].toString()));
    for (const auto &r : indexes)
        db.execDirect(QStringLiteral("DROP INDEX ") + db.quote(r[0].toString()));
    db.execDirect(insertSql);
    const double inserted = double(t.nsecsElapsed()) / 1e9;
    // Moderate memory: the machine is shared.
    db.execDirect(QStringLiteral("SET maintenance_work_mem = '256MB'"));
    db.execDirect(QStringLiteral("SET max_parallel_maintenance_workers = 2"));
    for (const auto &r : indexes)
        db.execDirect(r[1].toString());
    const double indexed = double(t.nsecsElapsed()) / 1e9;
    for (const auto &r : refs)
        db.execDirect(QStringLiteral("ALTER TABLE ") + table + QStringLiteral(" ADD CONSTRAINT ") +
                      db.quote(r[0].toString()) + QLatin1Char(' ') + r[1].toString());
    db.execDirect(QStringLiteral("RESET maintenance_work_mem"));
    db.execDirect(QStringLiteral("RESET max_parallel_maintenance_workers"));
    db.execDirect(QStringLiteral("VACUUM ANALYZE"));
    std::printf("(generated: rows %.1f s, %zu indexes %.1f s, %zu references checked and vacuum %.1f s)\n",
                inserted, indexes.size(), indexed - inserted, refs.size(),
                double(t.nsecsElapsed()) / 1e9 - indexed);
}

} // namespace nortap::bench
