/*
 * Builds the record source for exports from the points table, with three joins that turn
 * references into names, and takes only the filter and the order from the caller's view. The
 * filter is handed over unchanged, while the sort keys are qualified first.
 */
#include "PointExport.h"

#include "data/Schema.h"

namespace nortap::documents {

namespace {

const QString Points = QStringLiteral("Точки геодезические");
const QString SignTypes = QStringLiteral("Типы знаков");
const QString MarkTypes = QStringLiteral("Марки");
const QString Settlements = QStringLiteral("Поселения");

} // namespace

data::RecordSource ExportSource(const data::RecordSource &view) {
    data::RecordSource s = data::schema::points();
    s.baseColumns = {QStringLiteral("Код"), QStringLiteral("Имя"), QStringLiteral("X"),
                     QStringLiteral("Y"),   QStringLiteral("Z"),   QStringLiteral("Секрет")};
    s.joins = {{SignTypes, QStringLiteral("Тип"), false},
               {MarkTypes, QStringLiteral("Марка"), false},
               {Settlements, QStringLiteral("Поселение"), false}};
    s.joinedColumns = {{SignTypes, QStringLiteral("Наименование")},
                       {MarkTypes, QStringLiteral("Имя")},
                       {Settlements, QStringLiteral("Название")}};
    s.filter = view.filter;
    // The mark type's Имя stands beside the point's: the view's plain names mean the point's.
    for (data::SortKey k : view.order) {
        // Имя becomes Точки геодезические.Имя, since a bare Имя could also mean the mark type's. A
        // key that already holds a dot names its table and is kept.
        if (!k.field.contains(QLatin1Char('.'))) k.field = Points + QLatin1Char('.') + k.field;
        s.order << k;
    }
    return s;
}

} // namespace nortap::documents
