#pragma once
// Stored-form adds whose references start on the placeholder rows: the new record's keys are noted
// as they are set, so that a refused store can name the table that lacks the referenced row.

#include "forms/RecordWindow.h"

namespace nortap::directories {

// "В таблице 'Нормативы' нет записей." for the table named.
QString NoRowsText(const QString &table);

struct PlaceholderReferences {
    QList<QPair<QString, qint64>> keys; // (referenced table, key set), in the order set
    QString emptyTable;                 // a table that holds no row at all, where that stopped it

    // Sets every placeholder lookup of the window's new record to its table's placeholder row, in
    // the order declared. Throws as PlaceholderKey does (after noting an empty table).
    void set(forms::RecordWindowBase &w);
    // The table whose row the new record referred to and which lacks it; empty when the failure
    // was something else.
    QString lacking(data::Database &db, const data::DbError &e) const;
};

} // namespace nortap::directories
