#include "Placeholders.h"

#include "data/Error.h"
#include "data/Schema.h"
#include "forms/core/Dialogs.h"

#include <limits>

namespace nortap::forms {

namespace {

constexpr int Overflow = 6;

// The key of the first row (in the order of Код) whose text field is exactly the placeholder.
// The engine narrows the rows with its own comparison, which may ignore letter case; the exact
// test is made here so that "Не определено" or a trailing blank never counts.
std::optional<QVariant> findPlaceholder(data::Database &db, const QString &table, const QString &textField,
                                        const QString &keyField) {
    // Names are quoted into the statement, while the sought text is bound as a value.
    QSqlQuery q = db.exec(
        QStringLiteral("SELECT %1, %2 FROM %3 WHERE %2 = ? ORDER BY %4")
            .arg(db.quote(keyField), db.quote(textField), db.quote(table), db.quote(QStringLiteral("Код"))),
        {data::schema::Placeholder});
    while (q.next())
        if (q.value(1).toString() == data::schema::Placeholder) return q.value(0);
    return std::nullopt;
}

} // namespace

QStringList EnsurePlaceholders(data::Database &db) {
    QStringList failed;
    // The error is caught inside the loop, so one failing table does not keep the later ones from
    // being tried.
    for (const auto &[table, field] : data::schema::placeholderTables()) {
        try {
            EnsurePlaceholder(db, table, field);
        } catch (const data::DbError &e) {
            failed << table;
            dialogs().message(QStringLiteral("В таблицу '") + table +
                              QStringLiteral("' не удалось добавить запись '") + data::schema::Placeholder +
                              QStringLiteral("': ") + e.text());
        }
    }
    return failed;
}

void EnsurePlaceholder(data::Database &db, const QString &table, const QString &textField) {
    if (findPlaceholder(db, table, textField, QStringLiteral("Код"))) return;
    db.insertRow(table, {{textField, data::schema::Placeholder}});
}

qint16 PlaceholderKey(data::Database &db, const QString &table, const QString &textField,
                      const QString &keyField) {
    if (const auto key = findPlaceholder(db, table, textField, keyField)) {
        bool ok = false;
        const qlonglong k = key->toLongLong(&ok);
        // The result has 16 bits: 32767 still passes, 32768 is refused instead of being cut to
        // another key. A key that is no number is refused the same way.
        if (!ok || k < std::numeric_limits<qint16>::min() || k > std::numeric_limits<qint16>::max())
            throw data::DbError(Overflow, QStringLiteral("Переполнение"));
        return qint16(k);
    }
    // This probe tells an empty table, which is an error, from one that has rows but no
    // placeholder, which only brings the message and the result 1.
    if (!db.exec(QStringLiteral("SELECT 1 FROM %1 LIMIT 1").arg(db.quote(table))).next())
        throw data::DbError(data::err::NoCurrentRecord, QStringLiteral("Нет текущей записи"));
    dialogs().message(QStringLiteral("В таблице '") + table +
                      QStringLiteral("' не содержится записи с содержанием в поле '") + textField +
                      QStringLiteral("' - 'не определено'. Обратитесь к администратору!"));
    return 1;
}

} // namespace nortap::forms
