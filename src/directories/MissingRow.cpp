/*
 * Points a new record's lookups at the placeholder rows of their tables and, when the add is
 * refused, works out which table to name in the message. set() leaves the keys it wrote in the
 * struct and lacking() reads them back, so both must run on the same object, set() first.
 */
#include "MissingRow.h"

#include "data/Log.h"
#include "data/SilentSteps.h"

#include "data/RecordSet.h"
#include "forms/core/Placeholders.h"

namespace nortap::directories {

QString NoRowsText(const QString &table) {
    return QStringLiteral("В таблице '") + table + QStringLiteral("' нет записей.");
}

void PlaceholderReferences::set(forms::RecordWindowBase &w) {
    // Notes from an earlier add go first, so that lacking() does not judge this record by them.
    keys.clear();
    emptyTable.clear();
    auto rs = w.recordset();
    for (const forms::FieldDecl &f : w.decl().fields) {
        if (f.kind != forms::FieldKind::Lookup || !f.lookup.placeholder) continue;
        qint16 key = 0;
        try {
            key = forms::PlaceholderKey(rs->database(), f.lookup.table, f.lookup.listField,
                                        QStringLiteral("Код"));
        } catch (const data::DbError &e) {
            if (e.number() == data::err::NoCurrentRecord) emptyTable = f.lookup.table;
            throw;
        }
        rs->setValue(f.lookup.keyColumn, int(key));
        if (auto *c = w.lookupCombo(f.lookup.combo)) c->showValue(int(key));
        keys << qMakePair(f.lookup.table, qint64(key));
    }
}

QString PlaceholderReferences::lacking(data::Database &db, const data::DbError &e) const {
    if (e.number() == data::err::NoCurrentRecord) return emptyTable;
    if (e.number() != data::err::ReferenceMissing) return {};
    // Each key is looked up again by its Код, and the first table with no match is the answer.
    // With (Нормативы, 3) and (Марки, 5) noted and only 5 still present, the result is Нормативы.
    for (const auto &[table, key] : keys) {
        data::RecordSource s = data::RecordSource::table(table);
        s.filter = data::Condition::compare(QStringLiteral("Код"), data::Condition::Op::Eq, key);
        try {
            if (data::RecordSet::open(s, &db)->totalCount() == 0) return table;
        } catch (const data::DbError &e) {
            NORTAP_PASSED_OVER(::nortap::log::forms, AfterRefusal, e);
        }
    }
    // Refused for a reference, but every row is there now: the first one is the likeliest.
    return keys.isEmpty() ? QString() : keys.first().first;
}

} // namespace nortap::directories
