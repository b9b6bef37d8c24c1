#pragma once
// What a record set is opened on: a table, or a table with the rows it refers to joined in.
// Every source of the program is declared here in this form, never as engine SQL.

#include "Criteria.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace nortap::data {

struct JoinDef {
    QString table;      // the referenced table, joined on its Код
    QString onColumn;   // the reference column of the base table
    bool inner = false; // INNER JOIN: rows without a match are left out; otherwise LEFT JOIN
};

// Read-only field made of columns of one table joined by blanks (ФИО).
struct ConcatField {
    QString name;
    QString table;
    QStringList columns;
};

struct SortKey {
    QString field;
    bool descending = false;
};

struct RecordSource {
    QString base;            // the table that owns the rows; its Код is the row key
    QStringList baseColumns; // empty: every column of the base table
    QList<JoinDef> joins;
    QList<QPair<QString, QString>> joinedColumns; // (table, column) shown from the joins
    QList<ConcatField> concat;
    std::optional<Condition> filter;
    QList<SortKey> order; // empty: the table's order (by Код)

    static RecordSource table(const QString &name);
    bool isValid() const { return !base.isEmpty(); }
};

} // namespace nortap::data
