// The steps of upkeep, in ascending order of their numbers (see Upkeep.h). A number once given
// stays with its step: registers record the numbers they have had.

#include "Upkeep.h"

#include "History.h"
#include "PointArea.h"
#include "Schema.h"
#include "ServerAccounts.h"

namespace nortap::data {

const std::vector<UpkeepStep> &upkeepSteps() {
    static const std::vector<UpkeepStep> steps{
        {1,
         QStringLiteral("Порядок точек по имени, индексы списков и карты"),
         {},
         {},
         [](Database &db) {
             db.prepareOrderColumns();
             prepareAreaIndex(db);
         },
         true},
        {2,
         QStringLiteral("Счетчики точек и блоки порядков"),
         {},
         {},
         [](Database &db) {
             prepareKeptCounts(db);
             prepareOrderBlocks(db);
             db.readLayer();
         },
         true},
        // On a register of server accounts the views its users read show a new column only once they
        // are made anew.
        {3,
         QStringLiteral("Определение систем координат"),
         {},
         {},
         [](Database &db) {
             if (!schema::addLaterColumns(db).isEmpty() && serverAccounts(db)) secureRegister(db);
         }},
        {4,
         QStringLiteral("Обследования пунктов"),
         {},
         {},
         [](Database &db) {
             schema::addLaterTables(db);
             // The users' role reads the new tables and writes them through the owner's function.
             if (serverAccounts(db)) secureRegister(db);
         }},
        // Renewed: the triggers list the columns, and a column added since must be logged too.
        {5, QStringLiteral("Журнал изменений"), {}, {}, [](Database &db) { installHistory(db); }, true},
        {6,
         QStringLiteral("Фотографии обследований"),
         {},
         {},
         [](Database &db) {
             schema::addLaterTables(db);
             if (serverAccounts(db)) secureRegister(db);
         }},
        // The log read by period (its window, its export, its purge) without a pass over all of it.
        {7,
         QStringLiteral("Журнал изменений по времени"),
         {},
         {},
         [](Database &db) { indexHistoryTime(db); }},
        {8, QStringLiteral("Срок хранения журнала"), {}, {}, [](Database &db) { makeHistorySettings(db); }},
        // A history shown asks, row by row, what classes its record ever had.
        {9,
         QStringLiteral("Журнал изменений: классы записей"),
         {},
         {},
         [](Database &db) { indexHistoryClasses(db); }},
    };
    return steps;
}

void addColumnIfMissing(Database &db, const QString &table, const QString &column, const QString &sqliteType,
                        const QString &postgresType) {
    if (!db.hasTable(table) || db.columnsPresent(table, {column}) > 0) return;
    db.execDirect(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3")
                      .arg(db.quote(table), db.quote(column),
                           db.engine() == Engine::SQLite ? sqliteType : postgresType));
    db.forgetCatalog();
}

} // namespace nortap::data
