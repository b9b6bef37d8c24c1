#pragma once
// The tables of the register, their columns, references, required rows and record sources.

#include "Database.h"
#include "RecordSource.h"

#include <QList>
#include <QString>
#include <QVariant>

namespace nortap::data::schema {

struct ColumnDef {
    QString name;
    FieldType type = FieldType::Text;
    int size = 0;          // text: maximum characters (0: no limit)
    QVariant defaultValue; // for a new row
    QString references;    // table whose Код this column holds, when the database enforces it
};

struct TableDef {
    QString name;
    QList<ColumnDef> columns; // Код first
    const ColumnDef *column(const QString &name) const;
};

// Every table, in creation order (referenced tables first).
const QList<TableDef> &tables();
// The definition of a table of either list (tables() or laterTables()).
const TableDef *table(const QString &name);

// The placeholder text and the (table, text field) pairs, in EnsurePlaceholders order.
inline const QString Placeholder = QStringLiteral("не определено");
const QList<QPair<QString, QString>> &placeholderTables();

// Creates every table on an empty database (one transaction).
void createTables(Database &db);
// For loading many rows: the tables without indexes and, where the engine can add them afterwards
// (PostgreSQL), without references, whose checks cost more than the load itself; finishBulkLoad()
// adds both. Each runs in one transaction (or in the caller's).
void createTablesForBulkLoad(Database &db);
void finishBulkLoad(Database &db);
// The DDL, generated from tables() for an engine: CREATE TABLE statements in creation order, the
// ALTER TABLE statements that add the references afterwards (none on SQLite, which declares them
// only in CREATE TABLE), and the CREATE INDEX statements of every table (or of one).
QStringList tableStatements(Engine e, bool withReferences = true);
QStringList referenceStatements(Engine e);
QStringList indexStatements(Engine e, const QString &table = {});
// The rows a new database holds: the placeholder rows (each with key 1), the settings row, the
// owner organisation (Тип 0), and the first user (Допуск 1, clearance "СС") with that password.
void fillRequiredRows(Database &db, const QString &adminName, const QString &adminPassword);
// For a register filled from elsewhere (an imported file): adds those of the settings row, the
// owner organisation and the placeholder rows that are missing, as a new database holds them
// (no user). Returns what was added, for the report.
QStringList fillMissingRequiredRows(Database &db);

// Columns added to the register after its first version: a register made before lacks them.
// addLaterColumns adds the missing ones where the connection may change the tables (the owner on a
// server); returns "table.column" of each added.
const QList<QPair<QString, QString>> &laterColumns();
QStringList addLaterColumns(Database &db);

// Tables a register gets from an upkeep step rather than at its making (an older register gets them
// by the same step): the inspections of points and the directory of their states. The statements
// make only what is missing.
inline const QString Inspections = QStringLiteral("Обследования");
inline const QString InspectionStates = QStringLiteral("Состояния");
// The photos of an inspection: files of the pictures folder's subfolder of the point.
inline const QString InspectionPhotos = QStringLiteral("Фотографии");
// The states a new directory holds after its placeholder row, in this order (keys 2 to 5).
const QStringList &inspectionStates();
const QList<TableDef> &laterTables();
QStringList laterTableStatements(Engine e);
// Makes what of laterTables() is missing, its indexes, and the directory's rows when it is empty.
void addLaterTables(Database &db);

// Record sources the windows bind to.
RecordSource points();            // whole table "Точки геодезические"
RecordSource pointCard();         // points with their referenced names (inner join on Оператор)
RecordSource navigator();         // Код, Имя, Выбрано of the points
RecordSource markTypes();         // Марки.*, Нормативы.Имя
RecordSource signTypes();         // [Типы знаков].*, Марки.Имя, Нормативы.Имя
RecordSource coordinateSystems(); // Номенклатура.*, Пользователи.Имя
RecordSource reports(); // Отчет.*, Организации.[Краткое наименование]
RecordSource organisations(int type); // Организации.*, Банки.Наименование; Тип = type
RecordSource
users(bool all); // Код, Гражданин, Имя, Допуск, Секретность, Архив, ФИО; Архив = False unless all
RecordSource persons(); // Код, ФИО of Граждане

} // namespace nortap::data::schema
