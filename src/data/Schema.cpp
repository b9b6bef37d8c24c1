/*
 * Holds the register's tables as data and derives from them the SQL that creates them, the rows a
 * register must have and the record sources that join them. tables() is the basic set and
 * laterTables() the set with its own repeatable statements; in both, the first column of a table
 * is its key. createTables() makes tables and indexes in one go, while a bulk load calls
 * createTablesForBulkLoad(), loads the rows, then calls finishBulkLoad() for the references and
 * indexes. fillRequiredRows() writes the starting rows, and fillMissingRequiredRows() adds just
 * those that a register lacks.
 */
#include "Schema.h"

#include "data/PasswordHash.h"
#include "data/Upkeep.h"

namespace nortap::data::schema {

namespace {

// The key column of each table here. A reference is stored as a table name alone, and the SQL
// builders add this column as its target.
const QString Key = QStringLiteral("Код");

// Unlimited texts get the widest text column of the old file format.
constexpr int OpenText = 255;

// The type given here is not what reaches the SQL: columnSql() writes a fixed identity clause for
// the first column of a table.
ColumnDef key() {
    return {Key, FieldType::Long, 0, {}, {}};
}
// Without a size the column takes 255 characters. The limit holds on both engines, by the type on
// PostgreSQL and by a CHECK on SQLite.
ColumnDef text(const QString &n, int size = OpenText) {
    return {n, FieldType::Text, size, {}, {}};
}
ColumnDef memo(const QString &n) {
    return {n, FieldType::Memo, 0, {}, {}};
}
ColumnDef number(const QString &n) {
    return {n, FieldType::Double, 0, {}, {}};
}
ColumnDef whole(const QString &n) {
    return {n, FieldType::Long, 0, {}, {}};
}
// A null default means no DEFAULT clause at all, so a row inserted without the column holds NULL,
// not 0.
ColumnDef small(const QString &n, const QVariant &def = {}) {
    return {n, FieldType::Integer, 0, def, {}};
}
ColumnDef date(const QString &n) {
    return {n, FieldType::Date, 0, {}, {}};
}
// The default is false, so a row inserted without the column reads as "no". The column still
// accepts an explicit NULL, which is why users() tests for it.
ColumnDef yesNo(const QString &n) {
    return {n, FieldType::Boolean, 0, false, {}};
}
// A key of another table. The name in `table` leads to the REFERENCES clause and, through
// indexed(), to an index on the column.
ColumnDef ref(const QString &n, const QString &table) {
    return {n, FieldType::Long, 0, {}, table};
}

// The order of the tables is part of the schema. A table stands after those it refers to, because
// tableStatements() can write the references into CREATE TABLE and PostgreSQL wants the target to
// exist by then. The position also goes into the index names, so a table or column inserted in the
// middle renames the indexes of the ones after it. New columns belong behind the key, which must
// stay at position 0.
QList<TableDef> buildTables() {
    QList<TableDef> t;

    t.append({QStringLiteral("Граждане"),
              {key(),
               text(QStringLiteral("Фамилия"), 40),
               text(QStringLiteral("Имя"), 20),
               text(QStringLiteral("Отчество"), 25),
               yesNo(QStringLiteral("Пол")),
               text(QStringLiteral("Национальность")),
               text(QStringLiteral("Гражданство")),
               text(QStringLiteral("Идентификатор"), 30),
               text(QStringLiteral("Рожден")),
               text(QStringLiteral("Государство рождения")),
               text(QStringLiteral("Регион рождения"), 50),
               text(QStringLiteral("Район рождения"), 50),
               text(QStringLiteral("Поселение рождения"), 15),
               text(QStringLiteral("Умер"), 15),
               text(QStringLiteral("Зарегистрирован"), 40),
               text(QStringLiteral("Государство"), 50),
               text(QStringLiteral("Тип региона"), 50),
               text(QStringLiteral("Регион"), 50),
               text(QStringLiteral("Район"), 50),
               text(QStringLiteral("Тип района"), 50),
               text(QStringLiteral("Индекс"), 10),
               text(QStringLiteral("Тип поселения"), 50),
               text(QStringLiteral("Поселение"), 15),
               text(QStringLiteral("Тип улицы"), 50),
               text(QStringLiteral("Улица"), 40),
               text(QStringLiteral("Корпус"), 40),
               text(QStringLiteral("Дом"), 40),
               text(QStringLiteral("Квартира"), 40),
               text(QStringLiteral("Паспорт")),
               text(QStringLiteral("Банк")),
               text(QStringLiteral("Счет"), 30),
               text(QStringLiteral("Кредитка"), 50),
               text(QStringLiteral("Владение"))}});

    t.append(
        {QStringLiteral("Пользователи"),
         {key(), text(QStringLiteral("Имя"), 50),
          // Wide enough for an Argon2id record; older files hold up to 10 characters in clear.
          text(QStringLiteral("Пароль")), small(QStringLiteral("Допуск")),
          text(QStringLiteral("Секретность")), ref(QStringLiteral("Гражданин"), QStringLiteral("Граждане")),
          yesNo(QStringLiteral("Архив")), yesNo(QStringLiteral("Работает")),
          // The last point is kept by value: deleting that point must stay possible.
          whole(QStringLiteral("Точка"))}});

    t.append({QStringLiteral("Нормативы"),
              {key(), text(QStringLiteral("Имя"), 50), text(QStringLiteral("Издатель"), 50),
               text(QStringLiteral("Год"), 50), text(QStringLiteral("Место"), 50),
               date(QStringLiteral("Утверждено"))}});

    t.append(
        {QStringLiteral("Марки"),
         {key(), text(QStringLiteral("Имя"), 80), text(QStringLiteral("Тип"), 50),
          ref(QStringLiteral("Нормативы"), QStringLiteral("Нормативы")), text(QStringLiteral("Пункт"), 50),
          memo(QStringLiteral("Примечание")), text(QStringLiteral("Файл"), 50)}});

    t.append(
        {QStringLiteral("Типы знаков"),
         {key(), text(QStringLiteral("Наименование"), 50),
          ref(QStringLiteral("Нормативы"), QStringLiteral("Нормативы")), text(QStringLiteral("Пункт"), 50),
          ref(QStringLiteral("Марка"), QStringLiteral("Марки")), memo(QStringLiteral("Примечание"))}});

    t.append({QStringLiteral("Поселения"), {key(), text(QStringLiteral("Название"), 50)}});

    t.append({QStringLiteral("Банки"),
              {key(), text(QStringLiteral("Наименование"), 100), text(QStringLiteral("БИК"), 9),
               text(QStringLiteral("Корсчет"), 20), text(QStringLiteral("ИНН"), 10),
               text(QStringLiteral("Индекс"), 6), text(QStringLiteral("Город"), 25),
               text(QStringLiteral("Адрес"), 250), text(QStringLiteral("Директор Фамилия"), 25),
               text(QStringLiteral("Директор И О"), 40), text(QStringLiteral("Бухгалтер Фамилия"), 25),
               text(QStringLiteral("Бухгалтер И О"), 40), text(QStringLiteral("Телефон 1"), 20),
               text(QStringLiteral("Телефон 2"), 20), text(QStringLiteral("Факс"), 20),
               text(QStringLiteral("E-mail"), 80)}});

    // Тип defaults to 1, so a row inserted without it is not taken for the owner of the
    // installation, whose row holds 0.
    t.append({QStringLiteral("Организации"),
              {key(),
               small(QStringLiteral("Тип"), 1),
               text(QStringLiteral("Краткое наименование"), 100),
               text(QStringLiteral("Полное наименование"), 100),
               text(QStringLiteral("Английское наименование"), 50),
               text(QStringLiteral("Форма"), 10),
               ref(QStringLiteral("Банк"), QStringLiteral("Банки")),
               text(QStringLiteral("Лицензия"), 50),
               text(QStringLiteral("Серия-цифры"), 50),
               text(QStringLiteral("Серия-буквы"), 50),
               text(QStringLiteral("Кто выдал"), 50),
               date(QStringLiteral("Дата выдачи")),
               date(QStringLiteral("срок")),
               text(QStringLiteral("Руководитель Должность"), 30),
               text(QStringLiteral("Фамилия"), 30),
               text(QStringLiteral("Имя"), 30),
               text(QStringLiteral("Отчество"), 30),
               text(QStringLiteral("Телефон"), 50),
               text(QStringLiteral("Заместитель Должность"), 30),
               text(QStringLiteral("Зам Фамилия"), 30),
               text(QStringLiteral("Зам Имя"), 30),
               text(QStringLiteral("Зам Отчество"), 30),
               text(QStringLiteral("Зам Телефон"), 50),
               text(QStringLiteral("Бух Фамилия"), 30),
               text(QStringLiteral("Бух Имя"), 30),
               text(QStringLiteral("Бух Отчество"), 30),
               text(QStringLiteral("Бух Телефон"), 50),
               text(QStringLiteral("Ю_Государство"), 50),
               text(QStringLiteral("Ю_Регион"), 50),
               text(QStringLiteral("Ю_Район"), 50),
               text(QStringLiteral("Ю_Индекс"), 10),
               text(QStringLiteral("Ю_Поселение"), 15),
               text(QStringLiteral("Ю_Улица"), 40),
               text(QStringLiteral("Ю_Дом"), 50),
               text(QStringLiteral("Ю_Корпус"), 50),
               text(QStringLiteral("Ю_Квартира"), 50),
               text(QStringLiteral("Государство"), 50),
               text(QStringLiteral("Регион"), 50),
               text(QStringLiteral("Район"), 50),
               text(QStringLiteral("Индекс"), 10),
               text(QStringLiteral("Поселение"), 15),
               text(QStringLiteral("Улица"), 40),
               text(QStringLiteral("Дом"), 50),
               text(QStringLiteral("Корпус"), 50),
               text(QStringLiteral("Квартира"), 50),
               text(QStringLiteral("Телефон-код"), 20),
               text(QStringLiteral("Факс"), 20),
               text(QStringLiteral("E-mail"), 30),
               text(QStringLiteral("ИНН"), 10),
               text(QStringLiteral("ОКПО"), 8),
               text(QStringLiteral("ОКОНХ"), 5),
               text(QStringLiteral("КОПФ"), 2),
               text(QStringLiteral("СООГУ"), 5),
               text(QStringLiteral("СОАТО"), 10),
               text(QStringLiteral("КФС"), 2),
               text(QStringLiteral("ОКДП"), 4)}});

    t.append({QStringLiteral("Отчет"),
              {key(), text(QStringLiteral("Имя"), 50),
               ref(QStringLiteral("Организация"), QStringLiteral("Организации")),
               text(QStringLiteral("Номер"), 50), date(QStringLiteral("Выпущен")),
               text(QStringLiteral("Дело"), 50)}});

    // Определение is listed in laterColumns() as well, and addLaterColumns() takes its type from
    // this definition. A change of the name has to be made in both places.
    t.append(
        {QStringLiteral("Номенклатура"),
         {key(), text(QStringLiteral("Имя"), 50), number(QStringLiteral("X")), number(QStringLiteral("Y")),
          number(QStringLiteral("Z")), text(QStringLiteral("Угол"), 50), text(QStringLiteral("Способ"), 50),
          memo(QStringLiteral("Примечание")), text(QStringLiteral("Секрет")),
          ref(QStringLiteral("Оператор"), QStringLiteral("Пользователи")), date(QStringLiteral("Изменен")),
          // How PROJ knows the system (an EPSG code or a PROJ string); empty for a local one it does not.
          memo(QStringLiteral("Определение"))}});

    // indexed() picks Имя, Ликвидирован and Выбрано of this table by their names, so a column
    // renamed here alone would lose its index without any error.
    t.append({QStringLiteral("Точки геодезические"),
              {key(),
               text(QStringLiteral("Имя"), 50),
               number(QStringLiteral("X")),
               number(QStringLiteral("Y")),
               number(QStringLiteral("Z")),
               whole(QStringLiteral("Квартал")),
               date(QStringLiteral("Установлен")),
               date(QStringLiteral("Ликвидирован")),
               ref(QStringLiteral("Тип"), QStringLiteral("Типы знаков")),
               ref(QStringLiteral("Марка"), QStringLiteral("Марки")),
               ref(QStringLiteral("Поселение"), QStringLiteral("Поселения")),
               ref(QStringLiteral("Организация"), QStringLiteral("Организации")),
               ref(QStringLiteral("Отчет"), QStringLiteral("Отчет")),
               ref(QStringLiteral("Номенклатура"), QStringLiteral("Номенклатура")),
               ref(QStringLiteral("Оператор"), QStringLiteral("Пользователи")),
               date(QStringLiteral("Изменен")),
               text(QStringLiteral("Секрет")),
               memo(QStringLiteral("Примечание")),
               text(QStringLiteral("Кроки"), 50),
               yesNo(QStringLiteral("Выбрано"))}});

    // The pictures folder must stay the column right after the key: the card reads it by position.
    t.append({QStringLiteral("Настройка"),
              {key(), text(QStringLiteral("Кроки"), 50), text(QStringLiteral("Бланки"), 50),
               text(QStringLiteral("Директория WinWord"), 150), text(QStringLiteral("Excel"), 150),
               text(QStringLiteral("Ms_paint"), 150), text(QStringLiteral("autocad"), 150)}});
    return t;
}

// Quotes an identifier, doubling a quote inside it. The names need it: "Типы знаков" contains a
// space, and PostgreSQL would fold an unquoted X to x.
QString q(const QString &identifier) {
    QString s = identifier;
    s.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + s + QLatin1Char('"');
}

// The column type for each engine. SQLite does not enforce the length in VARCHAR, so there the
// type only describes the column and columnSql() adds the limit as a CHECK.
QString typeName(const ColumnDef &c, Engine e) {
    switch (c.type) {
    case FieldType::Byte:
    case FieldType::Integer:
        return QStringLiteral("SMALLINT");
    case FieldType::Long:
        return QStringLiteral("INTEGER");
    case FieldType::Currency:
        return QStringLiteral("NUMERIC(19,4)");
    case FieldType::Single:
        return QStringLiteral("REAL");
    case FieldType::Double:
        return QStringLiteral("DOUBLE PRECISION");
    case FieldType::Boolean:
        return QStringLiteral("BOOLEAN");
    case FieldType::Text:
        // A size of 0 falls back to 255, and the CHECK in columnSql() uses the same fallback. The
        // two must agree, or the engines would accept different lengths.
        return QStringLiteral("VARCHAR(%1)").arg(c.size > 0 ? c.size : OpenText);
    case FieldType::Memo:
        return QStringLiteral("TEXT");
    case FieldType::Date:
        // Whole seconds: an imported time of day survives, fractions never appear.
        return e == Engine::PostgreSQL ? QStringLiteral("TIMESTAMP(0)") : QStringLiteral("TIMESTAMP");
    }
    // Reached only by a value outside the cases above; the switch has no default, which lets a
    // compiler warn about a field type that was added but not handled.
    return QStringLiteral("TEXT");
}

// An empty result means that the column gets no DEFAULT clause. A default of empty text is
// different: it comes out as two single quotes and is written.
QString defaultSql(const ColumnDef &c, Engine e) {
    if (c.defaultValue.isNull()) return {};
    if (c.type == FieldType::Boolean) {
        const bool b = c.defaultValue.toBool();
        // PostgreSQL does not take a number as the default of a BOOLEAN column, while SQLite
        // stores booleans as 0 and 1, the values its CHECK allows.
        return e == Engine::PostgreSQL ? (b ? QStringLiteral("TRUE") : QStringLiteral("FALSE"))
                                       : (b ? QStringLiteral("1") : QStringLiteral("0"));
    }
    // Written as a whole number, which suits the defaults that small() passes; a fraction would
    // not survive.
    if (isNumeric(c.type)) return QString::number(c.defaultValue.toLongLong());
    QString s = c.defaultValue.toString();
    s.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + s + QLatin1Char('\'');
}

// One column of a CREATE TABLE or ADD COLUMN statement: name, type, default, checks, then
// reference. References are asked for separately because a bulk load on PostgreSQL adds them after
// the rows.
QString columnSql(const ColumnDef &c, bool isKey, Engine e, bool withReferences) {
    const QString name = q(c.name);
    // The key ignores the type, size and default of its definition. BY DEFAULT lets an insert
    // bring its own key, as SQLite does too, and AUTOINCREMENT keeps SQLite from giving the key of
    // a deleted row to a new one.
    if (isKey)
        return e == Engine::PostgreSQL
                   ? name + QStringLiteral(" INTEGER GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY")
                   : name + QStringLiteral(" INTEGER PRIMARY KEY AUTOINCREMENT");
    QString s = name + QLatin1Char(' ') + typeName(c, e);
    const QString def = defaultSql(c, e);
    if (!def.isEmpty()) s += QStringLiteral(" DEFAULT ") + def;
    // A NULL passes both checks, since SQL rejects a row only when a CHECK is false. length()
    // counts characters, not bytes, as VARCHAR does on PostgreSQL, so a Cyrillic letter counts as
    // one.
    if (e == Engine::SQLite) {
        // SQLite keeps whatever it is given; the limits the other engine enforces are checks here.
        if (c.type == FieldType::Text)
            s += QStringLiteral(" CHECK (length(%1) <= %2)").arg(name).arg(c.size > 0 ? c.size : OpenText);
        else if (c.type == FieldType::Boolean)
            s += QStringLiteral(" CHECK (%1 IN (0, 1))").arg(name);
    }
    if (withReferences && !c.references.isEmpty())
        s += QStringLiteral(" REFERENCES %1(%2)").arg(q(c.references), q(Key));
    return s;
}

// Index names stay ASCII and short: the server cuts identifiers at 63 bytes.
QString indexName(int tableNo, int columnNo) {
    // The numbers are positions counted from 0 in tables() and in the table's columns: Имя of
    // "Точки геодезические", column 1 of table 10, gets ix_10_1.
    return QStringLiteral("ix_%1_%2").arg(tableNo).arg(columnNo);
}

// Neither engine indexes a referring column by itself. Without an index, deleting a row from a
// directory would scan each table that refers to it.
bool indexed(const TableDef &t, const ColumnDef &c) {
    if (!c.references.isEmpty()) return true;
    if (t.name == QStringLiteral("Точки геодезические"))
        return c.name == QStringLiteral("Имя") || c.name == QStringLiteral("Ликвидирован") ||
               c.name == QStringLiteral("Выбрано");
    return false;
}

} // namespace

// Compares names exactly, case included. The pointer leads into this definition's own list, so it
// lasts only as long as the definition does; null where no column has the name.
const ColumnDef *TableDef::column(const QString &n) const {
    for (const ColumnDef &c : columns)
        if (c.name == n) return &c;
    return nullptr;
}

// Built on the first call and kept to the end of the program, so pointers into it that table() and
// column() return stay valid.
const QList<TableDef> &tables() {
    static const QList<TableDef> all = buildTables();
    return all;
}

// Looks through the basic set first, then the later one. Null for an unknown name, so callers have
// to test the result, as addLaterColumns() does.
const TableDef *table(const QString &name) {
    for (const TableDef &t : tables())
        if (t.name == name) return &t;
    for (const TableDef &t : laterTables())
        if (t.name == name) return &t;
    return nullptr;
}

// Directory tables with the text field that holds their placeholder. The rows are inserted in this
// order, though Марки refers to Нормативы further down: that works because a placeholder row
// leaves its references empty.
const QList<QPair<QString, QString>> &placeholderTables() {
    static const QList<QPair<QString, QString>> pairs = {
        {QStringLiteral("Марки"), QStringLiteral("Имя")},
        {QStringLiteral("Типы знаков"), QStringLiteral("Наименование")},
        {QStringLiteral("Номенклатура"), QStringLiteral("Имя")},
        {QStringLiteral("Нормативы"), QStringLiteral("Имя")},
        {QStringLiteral("Отчет"), QStringLiteral("Имя")},
        {QStringLiteral("Поселения"), QStringLiteral("Название")},
        {QStringLiteral("Банки"), QStringLiteral("Наименование")},
        {QStringLiteral("Организации"), QStringLiteral("Краткое наименование")},
    };
    return pairs;
}

QStringList tableStatements(Engine e, bool withReferences) {
    QStringList out;
    for (const TableDef &t : tables()) {
        QStringList cols;
        // SQLite gets the references here whatever the caller asked, because it cannot add a
        // foreign key to an existing table. On PostgreSQL they may be left out and added later by
        // referenceStatements().
        for (int i = 0; i < t.columns.size(); ++i)
            cols << columnSql(t.columns[i], i == 0, e, withReferences || e == Engine::SQLite);
        out << QStringLiteral("CREATE TABLE %1 (\n  %2\n)")
                   .arg(q(t.name), cols.join(QStringLiteral(",\n  ")));
    }
    return out;
}

// Columns that an existing register may lack. Each pair must also be defined in tables(), as
// addLaterColumns() skips a pair it finds no definition for.
const QList<QPair<QString, QString>> &laterColumns() {
    static const QList<QPair<QString, QString>> c = {
        {QStringLiteral("Номенклатура"), QStringLiteral("Определение")}};
    return c;
}

// In a fresh table the placeholder takes key 1 and these follow in order, so "сохранился" gets 2
// and "утрачен" gets 5. Another order would give the same key another meaning in new registers.
const QStringList &inspectionStates() {
    static const QStringList s = {QStringLiteral("сохранился"), QStringLiteral("поврежден"),
                                  QStringLiteral("не найден"), QStringLiteral("утрачен")};
    return s;
}

// Ordered by reference: states, then inspections, then photos. laterTableStatements() writes the
// references into CREATE TABLE, so the target must come first.
const QList<TableDef> &laterTables() {
    static const QList<TableDef> t = {
        {InspectionStates, {key(), text(QStringLiteral("Наименование"), 50)}},
        // No coordinates here: a row is as open as a point's name.
        {Inspections,
         {key(), ref(QStringLiteral("Точка"), QStringLiteral("Точки геодезические")),
          date(QStringLiteral("Дата")), ref(QStringLiteral("Организация"), QStringLiteral("Организации")),
          text(QStringLiteral("Обследователь"), 100), ref(QStringLiteral("Состояние"), InspectionStates),
          text(QStringLiteral("Знак"), 100), memo(QStringLiteral("Примечание"))}},
        // Имя as in the other tables of pictures, which the viewer shows; Файл the name inside the
        // point's subfolder.
        {InspectionPhotos,
         {key(), ref(QStringLiteral("Обследование"), Inspections), text(QStringLiteral("Имя"), 50),
          text(QStringLiteral("Файл"), 255)}},
    };
    return t;
}

// Statements that can run again, as each skips what already exists. For the same reason a column
// added to a definition in laterTables() does not reach a register that already has the table. The
// tables of tables() must be there before, since the references point at them. The index on a
// point's inspections asks PostgreSQL for NULLS LAST because its descending order puts NULL first,
// while SQLite counts NULL as the smallest value and has it last already.
QStringList laterTableStatements(Engine e) {
    QStringList out;
    for (const TableDef &t : laterTables()) {
        QStringList cols;
        for (int i = 0; i < t.columns.size(); ++i) {
            // References are written on both engines, as these tables are never made without them.
            // ON DELETE CASCADE is appended to the finished column, which works because the
            // REFERENCES clause is the last thing columnSql() writes.
            cols << columnSql(t.columns[i], i == 0, e, true);
            // A point's inspections go with it, and an inspection's photos with it: deleting a point
            // stays possible.
            if (t.columns[i].references == QStringLiteral("Точки геодезические") ||
                t.columns[i].references == Inspections)
                cols.last() += QStringLiteral(" ON DELETE CASCADE");
        }
        out << QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (\n  %2\n)")
                   .arg(q(t.name), cols.join(QStringLiteral(",\n  ")));
    }
    // The card reads a point's last inspection, the window its inspections newest first: one range
    // of this index each.
    out << QStringLiteral("CREATE INDEX IF NOT EXISTS ix_inspections_point ON %1 (%2, %3 DESC%4, %5 DESC)")
               .arg(q(Inspections), q(QStringLiteral("Точка")), q(QStringLiteral("Дата")),
                    e == Engine::PostgreSQL ? QStringLiteral(" NULLS LAST") : QString(), q(Key));
    out << QStringLiteral("CREATE INDEX IF NOT EXISTS ix_inspections_state ON %1 (%2)")
               .arg(q(Inspections), q(QStringLiteral("Состояние")));
    out << QStringLiteral("CREATE INDEX IF NOT EXISTS ix_inspections_org ON %1 (%2)")
               .arg(q(Inspections), q(QStringLiteral("Организация")));
    out << QStringLiteral("CREATE INDEX IF NOT EXISTS ix_photos_inspection ON %1 (%2, %3)")
               .arg(q(InspectionPhotos), q(QStringLiteral("Обследование")), q(Key));
    return out;
}

// Makes the later tables and fills the states once. The states are inserted only while their table
// is empty, so a second run adds no duplicates and leaves alone any that were renamed or removed,
// as long as one row remains.
void addLaterTables(Database &db) {
    for (const QString &s : laterTableStatements(db.engine()))
        db.execDirect(s);
    db.forgetCatalog();
    // The placeholder first, so that it gets key 1 as in every directory.
    if (db.scalar(QStringLiteral("SELECT count(*) FROM %1").arg(q(InspectionStates))).toLongLong() == 0) {
        db.insertRow(InspectionStates, {{QStringLiteral("Наименование"), Placeholder}});
        for (const QString &name : inspectionStates())
            db.insertRow(InspectionStates, {{QStringLiteral("Наименование"), name}});
    }
}

// Adds the columns of laterColumns() that the register lacks and returns them as table and column,
// such as "Номенклатура.Определение". A failure with one column is swallowed and the loop goes on,
// so an empty result can mean that nothing was lacking or that nothing could be changed.
QStringList addLaterColumns(Database &db) {
    QStringList added;
    const QStringList present = db.tables();
    for (const auto &[tableName, columnName] : laterColumns()) {
        const TableDef *t = table(tableName);
        const ColumnDef *c = t ? t->column(columnName) : nullptr;
        if (!c || !present.contains(tableName)) continue;
        try {
            if (db.engine() == Engine::PostgreSQL) {
                // The table itself, not the view a server account reads it through; and only its
                // owner may change it, the others are not to try.
                QSqlQuery r = db.exec(
                    QStringLiteral("SELECT EXISTS (SELECT FROM pg_attribute a WHERE a.attrelid = c.oid AND "
                                   "a.attname = ? AND a.attnum > 0 AND NOT a.attisdropped), "
                                   "pg_has_role(c.relowner, 'USAGE') FROM pg_class c WHERE c.oid = "
                                   "to_regclass(?)"),
                    {columnName, QStringLiteral("public.") + db.quote(tableName)});
                // True also where the column cannot be added: no row means that to_regclass()
                // found no such table, and a false second value means that the current role does
                // not have the owner's rights. next() has to be evaluated first, because the
                // values can be read only from a row it has moved to.
                const bool there = !r.next() || r.value(0).toBool() || !r.value(1).toBool();
                // Ends the read before the ALTER TABLE below changes the same table.
                r.finish();
                if (there) continue;
            } else if (db.columnsPresent(tableName, {columnName}) > 0) {
                continue;
            }
            // Written without a reference, so a referring column listed in laterColumns() would
            // get no foreign key this way. Rows already there receive the column's default, or
            // NULL when it has none.
            db.execDirect(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2")
                              .arg(q(tableName), columnSql(*c, false, db.engine(), false)));
            added << tableName + QLatin1Char('.') + columnName;
        } catch (const DbError &) {
            // A register opened read-only, or by someone who may not change it: it works without.
        }
    }
    // Forgotten only after a real change, so a register that already has the columns keeps what
    // was read about it.
    if (!added.isEmpty()) db.forgetCatalog();
    return added;
}

// One foreign key for each referring column. PostgreSQL checks the rows already present when a key
// is added, so a loaded row that points at a missing key makes its statement fail. Empty for
// SQLite, whose references tableStatements() has already written.
QStringList referenceStatements(Engine e) {
    QStringList out;
    if (e == Engine::SQLite) return out;
    for (const TableDef &t : tables())
        for (const ColumnDef &c : t.columns)
            if (!c.references.isEmpty())
                out << QStringLiteral("ALTER TABLE %1 ADD FOREIGN KEY (%2) REFERENCES %3(%4)")
                           .arg(q(t.name), q(c.name), q(c.references), q(Key));
    return out;
}

// The indexes of one table, or of all when `tableName` is empty; a name that matches no table
// gives an empty list. The SQL is the same on both engines, so the engine is not used. The
// statements have no IF NOT EXISTS and fail where an index of that name is present.
QStringList indexStatements(Engine, const QString &tableName) {
    QStringList out;
    const QList<TableDef> &all = tables();
    for (int ti = 0; ti < all.size(); ++ti) {
        const TableDef &t = all[ti];
        // Other tables are passed over but still counted, so an index has the same name whether it
        // is made alone or with the rest.
        if (!tableName.isEmpty() && t.name != tableName) continue;
        // Starts behind the key, which has an index already as the primary key.
        for (int ci = 1; ci < t.columns.size(); ++ci)
            if (indexed(t, t.columns[ci]))
                out << QStringLiteral("CREATE INDEX %1 ON %2 (%3)")
                           .arg(indexName(ti, ci), q(t.name), q(t.columns[ci].name));
    }
    return out;
}

namespace {

// Runs the statements in one transaction, which both engines allow for creating tables and
// indexes. An error leaves before commit(), so a half-made set is not committed. The catalog is
// forgotten only once the new tables are really there.
void run(Database &db, const QStringList &statements) {
    Transaction tx(db);
    for (const QString &s : statements)
        db.execDirect(s);
    tx.commit();
    db.forgetCatalog();
}

} // namespace

// The references go into the tables at once, so rows inserted afterwards must find their targets
// present. upgrade() starts when the transaction of run() is already committed.
void createTables(Database &db) {
    run(db, tableStatements(db.engine()) + indexStatements(db.engine()));
    upgrade(db);
}

// First half of a bulk load: tables without indexes and, on PostgreSQL, without references, so
// that there the rows may arrive in any order of tables. finishBulkLoad() has to follow once they
// are in.
void createTablesForBulkLoad(Database &db) {
    run(db, tableStatements(db.engine(), false));
    // Filled as the rows arrive: made after them, they would be a second pass over every row.
    db.addOrderColumns();
}

// Second half of a bulk load. Building an index over the finished rows costs less than updating it
// with each insert, and the foreign keys are checked in one pass per column. Bad references in the
// loaded data therefore show up here and not while loading.
void finishBulkLoad(Database &db) {
    run(db, referenceStatements(db.engine()) + indexStatements(db.engine()));
    upgrade(db);
}

namespace {

qint64 insertRow(Database &db, const QString &table, const QList<QPair<QString, QVariant>> &values) {
    return db.insertRow(table, values);
}

} // namespace

namespace {

// Folders end with the separator: readers put a file name right after them.
void insertSettingsRow(Database &db) {
    // The two folders are relative and get their place from the reader: picturesFolderPath() takes
    // "Кроки/" from the first base that has it, and the name "1.bmp" then gives "Кроки/1.bmp"
    // below that base.
    insertRow(db, QStringLiteral("Настройка"),
              {{QStringLiteral("Кроки"), QStringLiteral("Кроки/")},
               {QStringLiteral("Бланки"), QStringLiteral("Бланки/")},
               {QStringLiteral("Директория WinWord"), QString()},
               {QStringLiteral("Excel"), QString()},
               {QStringLiteral("Ms_paint"), QString()},
               {QStringLiteral("autocad"), QString()}});
}

// The bank is left unchosen, as the organisations window leaves it in a new row.
void insertOwnerRow(Database &db) {
    // Тип 0 is what marks the owner. It must be written out, because the column's default is 1 and
    // fillMissingRequiredRows() looks for 0.
    insertRow(db, QStringLiteral("Организации"),
              {{QStringLiteral("Тип"), 0},
               {QStringLiteral("Краткое наименование"), QStringLiteral("Владелец установки")}});
}

// Whether a row's text field is exactly the placeholder text (the engine's = may ignore case).
bool hasPlaceholder(Database &db, const QString &table, const QString &field) {
    // Walks through all the matches, as the first may differ from the placeholder in case and the
    // exact one come later. The query variable hides the function q() here, so names are quoted
    // with db.quote().
    QSqlQuery q = db.exec(QStringLiteral("SELECT %1, %2 FROM %3 WHERE %2 = ? ORDER BY %1")
                              .arg(db.quote(Key), db.quote(field), db.quote(table)),
                          {Placeholder});
    while (q.next())
        if (q.value(1).toString() == Placeholder) return true;
    return false;
}

} // namespace

// Meant for tables that are still empty: it inserts without looking, so a second call would double
// the rows. For a register that already has rows there is fillMissingRequiredRows().
void fillRequiredRows(Database &db, const QString &adminName, const QString &adminPassword) {
    // Hashing takes a while: done before the transaction holds the database.
    const QString record = hashPassword(adminPassword);
    Transaction tx(db);
    // Placeholders come first so that each gets key 1, the key that stands in when one is missing.
    for (const auto &[t, field] : placeholderTables())
        insertRow(db, t, {{field, Placeholder}});
    insertSettingsRow(db);
    insertOwnerRow(db);

    // Точка can hold 0, which is no point's key, only because that column is not a reference.
    // Гражданин is left out and stays NULL, so the user has no person attached. Архив is false,
    // which keeps the user in the list of users(false).
    insertRow(db, QStringLiteral("Пользователи"),
              {{QStringLiteral("Имя"), adminName},
               {QStringLiteral("Пароль"), record},
               {QStringLiteral("Допуск"), 1},
               {QStringLiteral("Секретность"), QStringLiteral("СС")},
               {QStringLiteral("Архив"), false},
               {QStringLiteral("Работает"), false},
               {QStringLiteral("Точка"), 0}});
    tx.commit();
}

// Adds each required row that is lacking and returns a line of text for each one; a complete
// register is left unchanged and gives an empty list. A placeholder added to a table that has rows
// gets the next key the database gives, not necessarily 1.
QStringList fillMissingRequiredRows(Database &db) {
    QStringList added;
    Transaction tx(db);
    for (const auto &[t, field] : placeholderTables()) {
        if (!hasPlaceholder(db, t, field)) {
            insertRow(db, t, {{field, Placeholder}});
            added << QStringLiteral("%1: «%2»").arg(t, Placeholder);
        }
    }
    // One row of any content is enough: a settings row with empty folders is not filled in.
    if (db.scalar(QStringLiteral("SELECT count(*) FROM %1").arg(db.quote(QStringLiteral("Настройка"))))
            .toLongLong() == 0) {
        insertSettingsRow(db);
        added << QStringLiteral("Настройка");
    }
    // Counts rows by Тип alone, so an owner whose name was changed is still recognised. A row with
    // an empty Тип does not count, since NULL = 0 is not true in SQL.
    if (db.scalar(QStringLiteral("SELECT count(*) FROM %1 WHERE %2 = 0")
                      .arg(db.quote(QStringLiteral("Организации")), db.quote(QStringLiteral("Тип"))))
            .toLongLong() == 0) {
        insertOwnerRow(db);
        added << QStringLiteral("Организации: владелец установки");
    }
    tx.commit();
    return added;
}

// ---- record sources -------------------------------------------------------------------------

namespace {

const QString Points = QStringLiteral("Точки геодезические");

// The starting point of each source below: a single table with no joins, columns or filter set
// yet.
RecordSource base(const QString &table) {
    RecordSource s;
    s.base = table;
    return s;
}

// Combines the three name fields of Граждане, in this order, into one column ФИО. users() and
// persons() share it, so a person is written the same way in both.
QList<ConcatField> fullName() {
    return {{QStringLiteral("ФИО"),
             QStringLiteral("Граждане"),
             {QStringLiteral("Фамилия"), QStringLiteral("Имя"), QStringLiteral("Отчество")}}};
}

} // namespace

RecordSource points() {
    return base(Points);
}

// A join names the other table, the column of the base table that refers to it and whether a match
// is required. All but the operator are optional, so a point with no Поселение still shows, with
// that name empty. The joined columns carry their table because four of them are called Имя.
RecordSource pointCard() {
    RecordSource s = base(Points);
    s.joins = {{QStringLiteral("Поселения"), QStringLiteral("Поселение"), false},
               {QStringLiteral("Организации"), QStringLiteral("Организация"), false},
               {QStringLiteral("Марки"), QStringLiteral("Марка"), false},
               {QStringLiteral("Номенклатура"), QStringLiteral("Номенклатура"), false},
               {QStringLiteral("Отчет"), QStringLiteral("Отчет"), false},
               // A point whose creator is unknown is left out of the card.
               {QStringLiteral("Пользователи"), QStringLiteral("Оператор"), true},
               {QStringLiteral("Типы знаков"), QStringLiteral("Тип"), false}};
    s.joinedColumns = {{QStringLiteral("Организации"), QStringLiteral("Краткое наименование")},
                       {QStringLiteral("Номенклатура"), QStringLiteral("Имя")},
                       {QStringLiteral("Отчет"), QStringLiteral("Имя")},
                       {QStringLiteral("Марки"), QStringLiteral("Имя")},
                       {QStringLiteral("Пользователи"), QStringLiteral("Имя")},
                       {QStringLiteral("Поселения"), QStringLiteral("Название")},
                       {QStringLiteral("Типы знаков"), QStringLiteral("Наименование")}};
    return s;
}

// Only three columns and no joins, which keeps each row small when the list of points is long.
RecordSource navigator() {
    RecordSource s = base(Points);
    s.baseColumns = {Key, QStringLiteral("Имя"), QStringLiteral("Выбрано")};
    return s;
}

// The joined table and the column that refers to it have the same name here: the first Нормативы
// is the table, the second the column. A mark that names none stays in the list.
RecordSource markTypes() {
    RecordSource s = base(QStringLiteral("Марки"));
    s.joins = {{QStringLiteral("Нормативы"), QStringLiteral("Нормативы"), false}};
    s.joinedColumns = {{QStringLiteral("Нормативы"), QStringLiteral("Имя")}};
    return s;
}

// Нормативы is joined through the sign type's own column, not through its mark, so the two may
// name different ones.
RecordSource signTypes() {
    RecordSource s = base(QStringLiteral("Типы знаков"));
    s.joins = {{QStringLiteral("Марки"), QStringLiteral("Марка"), false},
               {QStringLiteral("Нормативы"), QStringLiteral("Нормативы"), false}};
    s.joinedColumns = {{QStringLiteral("Марки"), QStringLiteral("Имя")},
                       {QStringLiteral("Нормативы"), QStringLiteral("Имя")}};
    return s;
}

// The operator is optional here, unlike in pointCard(): the placeholder row is inserted without
// one and would otherwise vanish from the list.
RecordSource coordinateSystems() {
    RecordSource s = base(QStringLiteral("Номенклатура"));
    s.joins = {{QStringLiteral("Пользователи"), QStringLiteral("Оператор"), false}};
    s.joinedColumns = {{QStringLiteral("Пользователи"), QStringLiteral("Имя")}};
    return s;
}

// The organisation is optional, so the placeholder report, which has none, stays in the list.
RecordSource reports() {
    RecordSource s = base(QStringLiteral("Отчет"));
    s.joins = {{QStringLiteral("Организации"), QStringLiteral("Организация"), false}};
    s.joinedColumns = {{QStringLiteral("Организации"), QStringLiteral("Краткое наименование")}};
    return s;
}

// Type 0 gives the owner of the installation, and 1 the rows saved without a type of their own. A
// row whose Тип is NULL appears under no type. The bank is optional because the owner row starts
// without one.
RecordSource organisations(int type) {
    RecordSource s = base(QStringLiteral("Организации"));
    s.joins = {{QStringLiteral("Банки"), QStringLiteral("Банк"), false}};
    s.joinedColumns = {{QStringLiteral("Банки"), QStringLiteral("Наименование")}};
    s.filter = Condition::compare(QStringLiteral("Тип"), Condition::Op::Eq, type);
    return s;
}

// The base columns are listed so that Пароль is not among them. The person is joined as optional,
// since the first user is created without one and must still appear.
RecordSource users(bool all) {
    RecordSource s = base(QStringLiteral("Пользователи"));
    s.baseColumns = {Key, QStringLiteral("Гражданин"), QStringLiteral("Имя"), QStringLiteral("Допуск"),
                     QStringLiteral("Секретность")};
    s.joins = {{QStringLiteral("Граждане"), QStringLiteral("Гражданин"), false}};
    s.concat = fullName();
    // Without the second condition a NULL flag would drop the user, as comparing NULL with false
    // is not true in SQL. The column is written with its table because the source also joins
    // Граждане.
    if (!all)
        // A row written without the flag is a working user too.
        s.filter = Condition::anyOf(
            {Condition::compare(QStringLiteral("Пользователи.Архив"), Condition::Op::Eq, false),
             Condition::isNull(QStringLiteral("Пользователи.Архив"))});
    return s;
}

// Just the key and the combined name; the other fields of a person, such as the passport and the
// bank account, are not asked for.
RecordSource persons() {
    RecordSource s = base(QStringLiteral("Граждане"));
    s.baseColumns = {Key};
    s.concat = fullName();
    return s;
}

} // namespace nortap::data::schema
