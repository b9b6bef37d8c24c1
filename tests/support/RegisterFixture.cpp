/*
 * Describes an old Access register in memory, as a jet::File for the writer to encode. Each table
 * of the program's schema becomes a jet table, is altered where the old file differs, and is
 * filled with values computed from the row index alone, so equal options give equal contents. The
 * users and the settings are spelled out by hand instead. References draw on one map of keys,
 * which also sets how many rows the other tables get, and a table outside the schema is appended
 * last.
 */
#include "RegisterFixture.h"

#include "data/Schema.h"

#include <QDate>
#include <QDateTime>
#include <QHash>

namespace nortap::test {

using data::FieldType;
namespace schema = data::schema;

namespace fixture {
// Gives 2, 5, 8 and so on: the gaps keep a point's key from equalling its index or its ordinal, so
// code that mixes them up shows.
qint64 pointKey(int i) {
    return 2 + qint64(i) * 3;
}
} // namespace fixture

namespace {

const QString Key = QStringLiteral("Код");

// The switch has no default; a value outside the listed ones falls through to the text type below
// it.
int jetType(FieldType t) {
    switch (t) {
    case FieldType::Boolean:
        return jet::Bool;
    case FieldType::Byte:
        return jet::Byte;
    case FieldType::Integer:
        return jet::Integer;
    case FieldType::Long:
        return jet::Long;
    case FieldType::Currency:
        return jet::Money;
    case FieldType::Single:
        return jet::Single;
    case FieldType::Double:
        return jet::Double;
    case FieldType::Date:
        return jet::DateTime;
    case FieldType::Memo:
        return jet::Memo;
    case FieldType::Text:
        return jet::Text;
    }
    return jet::Text;
}

// A text column without a size gets 255 characters. Other types get size 0, which fit() reads as
// no limit. The autonumber is recognised by the key's name, not by its type.
jet::Table tableLike(const schema::TableDef &td) {
    jet::Table t;
    t.name = td.name;
    for (const schema::ColumnDef &c : td.columns) {
        jet::Column jc =
            jet::col(c.name, jetType(c.type), c.type == FieldType::Text ? (c.size > 0 ? c.size : 255) : 0);
        if (c.name == Key) jc.autoNumber = true;
        t.columns << jc;
    }
    return t;
}

// Gives -1 for an absent name. The callers use the result as an index unchecked, so they may ask
// only for columns the table has at that moment.
int columnIndex(const jet::Table &t, const QString &name) {
    for (int i = 0; i < t.columns.size(); ++i)
        if (t.columns[i].name == name) return i;
    return -1;
}

void dropColumn(jet::Table &t, const QString &name) {
    t.columns.removeAt(columnIndex(t, name));
}

QString fit(const QString &s, int size) {
    return size > 0 ? s.left(size) : s;
}

// Each repeated sentence carries the offset at which it starts, so a lost or swapped piece of a
// long value is visible: for i = 1 the numbers run 0, 50, 101. The last sentence is cut to give
// exactly `length` characters.
QString longNote(int i, int length) {
    QString s;
    while (s.size() < length)
        s += QStringLiteral("Заметка %1: знак восстановлен, центр «%2» осмотрен; ").arg(i).arg(s.size());
    return s.left(length);
}

} // namespace

jet::File registerFile(const RegisterFixtureOptions &o) {
    // The keys of live rows, by table. A list's length is also the row count of a table filled by
    // the general loop, and a table without a list stays empty unless it holds the points.
    QHash<QString, QList<qint64>> keys;
    keys[QStringLiteral("Граждане")] = {1, 2, 3};
    keys[QStringLiteral("Пользователи")] = {1, 2, 4}; // 3, 5 and 6 were deleted
    keys[QStringLiteral("Нормативы")] = {1, 2, 3};
    keys[QStringLiteral("Марки")] = {1, 2, 3};
    keys[QStringLiteral("Типы знаков")] = {1, 2, 3};
    keys[QStringLiteral("Поселения")] = {1, 2, 4};
    keys[QStringLiteral("Банки")] = {1, 2};
    keys[QStringLiteral("Организации")] = {1, 2, 3};
    keys[QStringLiteral("Отчет")] = {1, 2};
    keys[QStringLiteral("Номенклатура")] = {1, 2};
    // Which row holds the placeholder text, where the file has one.
    const QHash<QString, QPair<QString, int>> placeholders = {
        {QStringLiteral("Марки"), {QStringLiteral("Имя"), 0}},
        {QStringLiteral("Типы знаков"), {QStringLiteral("Наименование"), 0}},
        {QStringLiteral("Номенклатура"), {QStringLiteral("Имя"), 0}},
        {QStringLiteral("Нормативы"), {QStringLiteral("Имя"), 1}},
    };
    const QStringList classes = {QStringLiteral("Откр"), QStringLiteral("ДСП"), QStringLiteral("С"),
                                 QStringLiteral("СС"), QString()};

    jet::File f;
    f.version = 4;
    for (const schema::TableDef &td : schema::tables()) {
        jet::Table t = tableLike(td);
        const QString &name = td.name;

        if (name == QStringLiteral("Пользователи")) {
            using fixture::DeletedUser;
            // Код, Имя, Пароль, Допуск, Секретность, Гражданин, Архив, Работает, Точка
            t.columns[columnIndex(t, QStringLiteral("Пароль"))].size = 10;
            // Values go by position, in the column order listed above, so a change of that order
            // in the schema must be followed here. The last column shows both forms of "no point",
            // 0 and null; the administrator's point is the third, which exists only with three or
            // more points.
            t.rows = {
                {1, fixture::AdminName, fixture::AdminPassword, 1, QStringLiteral("СС"), 1, false, true,
                 fixture::pointKey(2)},
                {2, QStringLiteral("Бригадир"), QString(), 2, QStringLiteral("ДСП"), 2, false, false, 0},
                {DeletedUser, QStringLiteral("Уволенный"), QStringLiteral("старый"), 2,
                 QStringLiteral("Откр"), QVariant(), true, true, QVariant()},
                {4, fixture::ArchivedName, fixture::ArchivedPassword, 2, QStringLiteral("С"), 3, true, true,
                 QVariant()},
                {5, QStringLiteral("Стажер"), QStringLiteral("x"), 2, QString(), QVariant(), false, false, 0},
            };
            // These are row indexes, not keys: they mark DeletedUser and key 5, which leaves 1, 2
            // and 4, the list in `keys`.
            t.deleted = {2, 4};
            // Key 6 has no row, not even a deleted one, so only this counter can tell that it was
            // handed out.
            t.lastAutoNumber = fixture::LastUserKey;
            f.tables << t;
            continue;
        }
        if (name == QStringLiteral("Настройка")) {
            // The old table: no key, the pictures folder last.
            jet::Table s;
            s.name = name;
            for (const QString &c :
                 {QStringLiteral("Бланки"), QStringLiteral("Директория WinWord"), QStringLiteral("Excel"),
                  QStringLiteral("Ms_paint"), QStringLiteral("autocad"), QStringLiteral("Кроки")})
                s.columns << jet::col(
                    c, jet::Text, c == QStringLiteral("Бланки") || c == QStringLiteral("Кроки") ? 50 : 150);
            // Without this option the table is still written, but empty. The six values follow the
            // column order above.
            if (o.settingsRow)
                s.rows = {{QStringLiteral("C:\\Нортап\\Бланки\\"),
                           QStringLiteral("C:\\Program Files\\Microsoft Office\\Office"),
                           QStringLiteral("C:\\Program Files\\Microsoft Office\\Office\\EXCEL.EXE"),
                           QStringLiteral("C:\\WINDOWS\\PBRUSH.EXE"), QString(),
                           QStringLiteral("D:\\Кроки\\")}};
            f.tables << s;
            continue;
        }
        // Changes to the columns must come before the rows are made, because the loop below
        // produces one value per column of `t`, not of the schema.
        if (name == QStringLiteral("Номенклатура")) dropColumn(t, fixture::MissingColumn);
        if (name == QStringLiteral("Граждане"))
            t.columns[columnIndex(t, QStringLiteral("Рожден"))] =
                jet::col(QStringLiteral("Рожден"), jet::DateTime, 0);
        const bool points = name == QStringLiteral("Точки геодезические");
        // The schema has no definition for this column, hence the test of `def` below; its values
        // come from the general text case.
        if (points) t.columns << jet::col(fixture::UnknownColumn, jet::Text, 20);

        const int n = points ? o.points : int(keys.value(name).size());
        for (int i = 0; i < n; ++i) {
            QVariantList row;
            for (const jet::Column &c : t.columns) {
                const schema::ColumnDef *def = td.column(c.name);
                QVariant v;
                if (c.name == Key) {
                    v = points ? fixture::pointKey(i) : keys.value(name)[i];
                } else if (def && !def->references.isEmpty()) {
                    // A referenced table needs a list that is not empty in `keys`, since the index
                    // is taken modulo its length.
                    const QList<qint64> &k = keys.value(def->references);
                    // Points 2, 6, 10 and so on name the deleted user, so the file holds
                    // references that lead to no live row.
                    if (points && c.name == QStringLiteral("Оператор"))
                        v = QList<qint64>{1, 2, fixture::DeletedUser, 4}[i % 4];
                    else
                        v = k[i % k.size()];
                } else if (c.name == QStringLiteral("Секрет") || c.name == QStringLiteral("Секретность")) {
                    v = classes[i % classes.size()];
                } else if (name == QStringLiteral("Организации") && c.name == QStringLiteral("Тип")) {
                    // Only the first organisation can get type 0, and only when an owner is asked
                    // for.
                    v = o.ownerRow && i == 0 ? 0 : 1;
                } else {
                    switch (c.type) {
                    case jet::Bool:
                        v = i % 2 == 1;
                        break;
                    case jet::Integer:
                        v = i % 3;
                        break;
                    case jet::Long:
                        v = i * 7 + 1;
                        break;
                    case jet::Double:
                        // The steps for X and Y are exact in binary, so their values can be
                        // compared for equality: X for i = 1 is 6543220.625. The hundredths in the
                        // remaining columns are not exact.
                        v = c.name == QLatin1String("X")   ? 6543210.125 + i * 10.5
                            : c.name == QLatin1String("Y") ? 2300000.5 - i
                                                           : 150.25 + i * 0.01;
                        break;
                    case jet::DateTime:
                        // The order of the cases matters. Point 0 gets a day before 1899-12-30,
                        // the zero of Access dates, so its stored number is negative. The column
                        // tested third is filled only for i = 4, 9, 14 and so on. Of the rest, i =
                        // 3, 7, 11 carry a time of day (i = 3 gives 2003-07-04 13:45:10), and the
                        // others are whole days 37 apart.
                        if (points && i == 0 && c.name == QStringLiteral("Установлен"))
                            v = QDate(1890, 5, 17);
                        else if (c.name == QStringLiteral("Рожден"))
                            v = QDate(1960 + i, 3, 15);
                        else if (c.name == QStringLiteral("Ликвидирован") && i % 5 != 4)
                            v = QVariant();
                        else if (i % 4 == 3)
                            v = QDateTime(QDate(2003, 7, 1).addDays(i), QTime(13, 45, 10), Qt::UTC);
                        else
                            v = QDate(1995, 1, 1).addDays(i * 37);
                        break;
                    case jet::Memo:
                        // Null wins over a long note: with longNoteEvery = 10, rows 1 and 11 get
                        // 1500 characters and rows 2 and 12 get 6000, but row 41 is null. Zero
                        // turns long notes off and must be tested before the modulo. The longer
                        // note exceeds a 4096-byte Jet 4 page even at one byte a character, so it
                        // needs a chain of pages.
                        if (i % 7 == 6)
                            v = QVariant();
                        else if (o.longNoteEvery && i % o.longNoteEvery == 1)
                            v = longNote(i, 1500);
                        else if (o.longNoteEvery && i % o.longNoteEvery == 2)
                            v = longNote(i, 6000);
                        else
                            v = QStringLiteral("Строка 1\r\nСтрока 2, \"в кавычках\"");
                        break;
                    default: {
                        QString s = QStringLiteral("%1 №%2").arg(c.name).arg(i + 1);
                        if (points && c.name == QStringLiteral("Имя"))
                            s = QStringLiteral("Пункт «Север-%1», 'д'").arg(i);
                        // The cut can take off the number at the end in a narrow column, so these
                        // texts are not sure to differ from row to row.
                        v = fit(s, c.size);
                    }
                    }
                }
                row << v;
            }
            // Done once the row is complete, so the placeholder replaces one generated text while
            // the key and the other values stay.
            if (placeholders.contains(name) && placeholders[name].second == i)
                row[columnIndex(t, placeholders[name].first)] = schema::Placeholder;
            t.rows << row;
        }
        f.tables << t;
    }

    // Built by hand because the schema has no such table; it gives a reader of the file something
    // it does not know.
    jet::Table extra;
    extra.name = fixture::UnknownTable;
    extra.columns = {jet::key(), jet::col(QStringLiteral("Текст"), jet::Text, 20)};
    extra.rows = {{1, QStringLiteral("черновик")}, {2, QStringLiteral("копия")}};
    f.tables << extra;
    return f;
}

} // namespace nortap::test
