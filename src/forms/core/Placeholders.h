#pragma once
// The placeholder rows ("не определено") that unset references of the reference tables point to.

#include "data/Database.h"

#include <QString>
#include <QStringList>

namespace nortap::forms {

// The refusal where a list window is asked to change or delete a placeholder row: every reference
// left unset points to it, and it is found by this very text.
inline const QString PlaceholderGuardText =
    QStringLiteral("Строку «не определено» нельзя изменить или удалить: на неё указывают записи, "
                   "в которых значение не выбрано.");

// Makes sure every reference table holds its placeholder row. A table whose row cannot be
// stored is reported to the user and skipped, so that start-up goes on; those tables are returned.
QStringList EnsurePlaceholders(data::Database &db);

// Adds the placeholder row to the table unless a row's text field holds exactly "не определено".
// Throws DbError when the row cannot be stored.
void EnsurePlaceholder(data::Database &db, const QString &table, const QString &textField);

// The key of the table's first placeholder row (in the order of Код). Without one the user is told
// and the result is 1. An empty table has no first row: DbError 3021. A key beyond 16 bits: DbError 6.
qint16 PlaceholderKey(data::Database &db, const QString &table, const QString &textField,
                      const QString &keyField);

} // namespace nortap::forms
