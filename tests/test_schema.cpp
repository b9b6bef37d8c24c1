// The register's tables on every engine: what the catalog reports, the references and limits the
// database enforces, the rows a new register holds, and the record sources the windows bind to.

#include "data/History.h"
#include "data/Passwords.h"
#include "data/RecordSet.h"
#include "data/Schema.h"
#include "data/Upkeep.h"
#include "support/TestDb.h"

#include <QtTest>

using namespace nortap;
using namespace nortap::data;

namespace {

using test::errorOf;

// Puts an SQL identifier in double quotes, which both engines need here because table and column
// names hold blanks, hyphens and mixed-case Cyrillic. A quote inside the name is not doubled, so
// pass plain names only, and never a value: values go through `?`.
QString q(const QString &name) {
    return QLatin1Char('"') + name + QLatin1Char('"');
}

// Only the table name is quoted here. `where` goes into the statement as it stands, so its columns
// must already be passed through q() and its values left as `?`, bound in order from `args`. With
// an empty `where` the whole table is counted.
qint64 count(Database &db, const QString &table, const QString &where = {}, const QVariantList &args = {}) {
    return db
        .scalar(QStringLiteral("SELECT COUNT(*) FROM ") + q(table) +
                    (where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where),
                args)
        .toLongLong();
}

// Inserts one row and gives back its key, which the tests later bind to "Код". Called with a table
// alone it inserts a row without naming any column, so it also relies on no column of that table
// being mandatory.
qint64 add(Database &db, const QString &table, const QStringList &cols = {}, const QVariantList &vals = {}) {
    return db.insertReturningKey(table, cols, vals);
}

// The columns that have an index of their own, from the engine's catalog.
QStringList indexedColumns(Database &db, const QString &table) {
    // Both queries return the text of each index definition, not a column list, so one parser
    // serves both engines. SQLite has no text for the indexes it makes by itself; that null
    // becomes an empty string and matches nothing. PostgreSQL does list the index of the primary
    // key, which is why "Код" is skipped further down.
    const QString sql =
        db.engine() == Engine::SQLite
            ? QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'index' AND tbl_name = ?")
            : QStringLiteral("SELECT indexdef FROM pg_indexes WHERE tablename = ?");
    // Matches only when the last bracket of the definition holds one quoted name: `("Марка")`
    // gives Марка, while `("Марка", "Имя")` gives no match, so indexes over several columns are
    // left out. PostgreSQL prints these names in quotes because they are not plain lower-case
    // ASCII.
    static const QRegularExpression single(QStringLiteral("\\(\"([^\"]+)\"\\)\\s*$"));
    QStringList r;
    QSqlQuery s = db.exec(sql, {table});
    // An INCLUDE clause would stand last and hide the real column from the pattern above. With it
    // cut off, `("Имя") INCLUDE ("Код")` becomes `("Имя")` and is counted as an index on Имя.
    static const QRegularExpression carried(QStringLiteral("\\s+INCLUDE\\s*\\(.*\\)\\s*$"));
    while (s.next()) {
        // Columns an index only carries are not what it is on.
        const auto m = single.match(s.value(0).toString().remove(carried));
        // The key's own index, and the order keys' that the layer keeps beside the columns.
        if (m.hasMatch() && m.captured(1) != QStringLiteral("Код") && !isLayerColumn(m.captured(1)))
            r << m.captured(1);
    }
    // The queries set no order, so the names are sorted and callers must compare with a sorted
    // list. Duplicates stay in: two single-column indexes on one column give its name twice and
    // fail the comparison.
    r.sort();
    return r;
}

// Keeps the fields in the order the source selects them, which lets a test check positions as well
// as names.
QStringList fieldNames(const RecordSet &rs) {
    QStringList r;
    for (int i = 0; i < rs.fieldCount(); ++i)
        r << rs.field(i).name;
    return r;
}

} // namespace

// Qt Test runs each private slot as a test, once for every row that the slot of the same name with
// `_data` has added; QFETCH reads the row by column name. perEngine() stands above `private slots`
// and so is not run as a test itself. Each run makes its own TestDb, so no test sees the rows of
// another. The short TestDb form starts with the rows a new register holds, while the form with
// `true, false` starts with empty tables, on which the row counts in several tests depend.
class TestSchema : public QObject {
    Q_OBJECT

    void perEngine() { test::addEngineRows(); }

  private slots:
    // A register made before a column was added gets it by upkeep, its rows kept.
    void olderRegisterGetsLaterColumns_data() { perEngine(); }
    // Takes a current register back to an older state by hand, then lets upkeep bring it forward.
    // The steps back depend on their order: triggers, column, remembered catalog, then the record
    // that the step was done.
    void olderRegisterGetsLaterColumns() {
        QFETCH(int, engine);
        // The braces matter. `TestDb t(Engine(engine))` would be read as the declaration of a
        // function with a parameter called engine; the calls with `true, false` cannot be read
        // that way and may use round brackets.
        test::TestDb t{Engine(engine)};
        const QString systems = QStringLiteral("Номенклатура"), column = QStringLiteral("Определение");
        t.db().exec(QStringLiteral("INSERT INTO \"Номенклатура\" (\"Имя\") VALUES ('СК-42')"));
        // Has to come before the column is dropped: SQLite refuses to drop a column that a trigger
        // still names.
        dropHistoryTriggers(t.db()); // nor had it the change log, whose triggers name every column
        t.db().execDirect(QStringLiteral("ALTER TABLE \"Номенклатура\" DROP COLUMN \"Определение\""));
        t.db().forgetCatalog();
        // columnsPresent() tells how many of the listed columns exist, so with one name it is 0 or
        // 1. Checking for 0 here shows that the column really went; otherwise the check after the
        // upgrade would prove nothing.
        QCOMPARE(t.db().columnsPresent(systems, {column}), 0);
        // As a register of an older version: the step that adds it not had.
        t.db().exec(QStringLiteral("DELETE FROM nt_upkeep WHERE step = 3"));
        auto again = t.openAgain();
        // Opening a register must not change its tables by itself. The column is still absent on
        // the new connection, and upkeepNeeded() only reports the work; upgrade() is what does it.
        QCOMPARE(again->columnsPresent(systems, {column}), 0);
        QVERIFY(upkeepNeeded(*again));
        QVERIFY(upgrade(*again));
        QCOMPARE(again->columnsPresent(systems, {column}), 1);
        // The row written before the upgrade is the one updated, so this covers two things at
        // once: the new column takes a value, and the old row is still there. Had the row been
        // lost, the UPDATE would touch nothing and the SELECT would find no value.
        again->exec(QStringLiteral(
            "UPDATE \"Номенклатура\" SET \"Определение\" = 'EPSG:28408' WHERE \"Имя\" = 'СК-42'"));
        QCOMPARE(again
                     ->scalar(QStringLiteral(
                         "SELECT \"Определение\" FROM \"Номенклатура\" WHERE \"Имя\" = 'СК-42'"))
                     .toString(),
                 QStringLiteral("EPSG:28408"));
        // With the column in place the same step can be run once more and must come back empty.
        QVERIFY(schema::addLaterColumns(*again).isEmpty());
    }

    void catalogMatchesDefinition_data() { perEngine(); }
    // Compares three sources: the counts written here, the definition in the code and what the
    // engine's catalog reports. The written counts are needed because a column lost from the
    // definition would be missing from the created table too, and those two would still agree.
    // Adding a table or column therefore means changing this list as well.
    void catalogMatchesDefinition() {
        QFETCH(int, engine);
        test::TestDb t(Engine(engine), true, false);
        Database &db = t.db();
        // What the windows address, counted from the table descriptions, columns in their order.
        const QList<QPair<QString, int>> expected = {{QStringLiteral("Точки геодезические"), 20},
                                                     {QStringLiteral("Номенклатура"), 12},
                                                     {QStringLiteral("Нормативы"), 6},
                                                     {QStringLiteral("Марки"), 7},
                                                     {QStringLiteral("Типы знаков"), 6},
                                                     {QStringLiteral("Поселения"), 2},
                                                     {QStringLiteral("Отчет"), 6},
                                                     {QStringLiteral("Банки"), 16},
                                                     {QStringLiteral("Организации"), 56},
                                                     {QStringLiteral("Пользователи"), 9},
                                                     {QStringLiteral("Граждане"), 33},
                                                     {QStringLiteral("Настройка"), 7},
                                                     {QStringLiteral("Состояния"), 2},
                                                     {QStringLiteral("Обследования"), 8},
                                                     {QStringLiteral("Фотографии"), 4}};
        // Both name lists are sorted and compared whole, so a table too many fails just as a
        // missing one does.
        QStringList names = db.tables();
        names.sort();
        QStringList wanted;
        for (const auto &[n, c] : expected)
            wanted << n;
        wanted.sort();
        QCOMPARE(names, wanted);
        for (const auto &[name, columns] : expected) {
            const TableInfo &info = db.table(name);
            const schema::TableDef *def = schema::table(name);
            QVERIFY2(def, qPrintable(name));
            // The two size checks guard the loop below. QCOMPARE leaves the function when it
            // fails, so neither `info.columns[i]` nor `def->columns[i]` can be read past its end.
            QCOMPARE(info.columns.size(), columns);
            QCOMPARE(def->columns.size(), columns);
            for (int i = 0; i < columns; ++i) {
                const ColumnInfo &c = info.columns[i];
                const schema::ColumnDef &d = def->columns[i];
                const QString where = name + QLatin1Char('.') + d.name;
                QVERIFY2(c.name == d.name, qPrintable(where + QStringLiteral(" is ") + c.name));
                QVERIFY2(c.type == d.type, qPrintable(where));
                QVERIFY2(c.size == d.size, qPrintable(where));
                // The key is the first column of each table and the only one marked as key.
                QCOMPARE(c.key, i == 0);
            }
        }
        // requiredRows reads this column by its position, 1, so its place matters and not only its
        // presence.
        QCOMPARE(db.table(QStringLiteral("Настройка")).columns[1].name, QStringLiteral("Кроки"));
    }

    // Columns whose name, kind or width is easy to get wrong.
    void awkwardColumns_data() {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("column");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("size");
        // Names the data row "table.column", for example "Банки.E-mail". The field type travels as
        // an int and is compared as one. A size of 0 is what the catalog reports for kinds without
        // a width, such as dates, numbers, Yes/No and memo.
        auto row = [](const char *t, const char *c, FieldType ft, int size) {
            QTest::newRow((QByteArray(t) + '.' + c).constData())
                << QString::fromUtf8(t) << QString::fromUtf8(c) << int(ft) << size;
        };
        row("Банки", "E-mail", FieldType::Text, 80);
        row("Банки", "Директор И О", FieldType::Text, 40);
        row("Организации", "E-mail", FieldType::Text, 30);
        row("Организации", "Телефон-код", FieldType::Text, 20);
        row("Организации", "Серия-цифры", FieldType::Text, 50);
        row("Организации", "Ю_Индекс", FieldType::Text, 10);
        row("Организации", "срок", FieldType::Date, 0);
        row("Организации", "Телефон", FieldType::Text, 50); // the wider of its two boxes
        row("Организации", "Тип", FieldType::Integer, 0);
        row("Пользователи", "Пароль", FieldType::Text, 255); // holds a hash record
        row("Пользователи", "Архив", FieldType::Boolean, 0);
        row("Пользователи", "Точка", FieldType::Long, 0);
        row("Точки геодезические", "X", FieldType::Double, 0);
        row("Точки геодезические", "Выбрано", FieldType::Boolean, 0);
        row("Точки геодезические", "Ликвидирован", FieldType::Date, 0);
        row("Точки геодезические", "Примечание", FieldType::Memo, 0);
        row("Номенклатура", "Угол", FieldType::Text, 50);
        row("Граждане", "Умер", FieldType::Text, 15);
        row("Настройка", "Директория WinWord", FieldType::Text, 150);
    }
    void awkwardColumns() {
        QFETCH(QString, table);
        QFETCH(QString, column);
        QFETCH(int, type);
        QFETCH(int, size);
        // The engines are looped over inside the test, so one data row covers them all and its
        // name does not tell which engine failed. The first failure ends the row, leaving later
        // engines untried for that column.
        for (Engine e : test::engines()) {
            test::TestDb t(e, true, false);
            // column() gives a null pointer for an unknown name, so the check on the next line
            // must stay ahead of the two reads through `c`.
            const ColumnInfo *c = t.db().table(table).column(column);
            QVERIFY2(c, qPrintable(test::engineName(e)));
            QCOMPARE(int(c->type), type);
            QCOMPARE(c->size, size);
        }
    }

    // The navigator sorts and filters on these; every reference is looked up on deletion.
    void indexes_data() { perEngine(); }
    void indexes() {
        QFETCH(int, engine);
        test::TestDb t(Engine(engine), true, false);
        // Listed by subject, then sorted by the same rule as in indexedColumns(). The comparison
        // is exact: an index added on another single column of this table has to be entered here.
        QStringList points = {"Имя",       "Ликвидирован", "Выбрано", "Тип",          "Марка",
                              "Поселение", "Организация",  "Отчет",   "Номенклатура", "Оператор"};
        points.sort();
        QCOMPARE(indexedColumns(t.db(), QStringLiteral("Точки геодезические")), points);
        // This list is not sorted in code, so it must be written in sorted order. The brackets
        // around the QStringList keep the macro from taking the comma between the names as the end
        // of an argument.
        QCOMPARE(indexedColumns(t.db(), QStringLiteral("Типы знаков")),
                 (QStringList{QStringLiteral("Марка"), QStringLiteral("Нормативы")}));
        QCOMPARE(indexedColumns(t.db(), QStringLiteral("Пользователи")),
                 QStringList{QStringLiteral("Гражданин")});
    }

    // Every reference the windows rely on: deleting a row still referred to is refused and the
    // row stays; a reference to no row is refused as well.
    void referencesAreEnforced_data() {
        QTest::addColumn<int>("engine");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("to");
        // Each entry reads: table, its column, table referred to. "Пользователи"."Точка" is not
        // among them, since it holds a point's key without being a reference;
        // lastPointIsNoReference covers it.
        const char *refs[][3] = {{"Точки геодезические", "Тип", "Типы знаков"},
                                 {"Точки геодезические", "Марка", "Марки"},
                                 {"Точки геодезические", "Поселение", "Поселения"},
                                 {"Точки геодезические", "Организация", "Организации"},
                                 {"Точки геодезические", "Отчет", "Отчет"},
                                 {"Точки геодезические", "Номенклатура", "Номенклатура"},
                                 {"Точки геодезические", "Оператор", "Пользователи"},
                                 {"Номенклатура", "Оператор", "Пользователи"},
                                 {"Марки", "Нормативы", "Нормативы"},
                                 {"Типы знаков", "Нормативы", "Нормативы"},
                                 {"Типы знаков", "Марка", "Марки"},
                                 {"Отчет", "Организация", "Организации"},
                                 {"Организации", "Банк", "Банки"},
                                 {"Пользователи", "Гражданин", "Граждане"}};
        // Every reference gets its own row per engine, named by engine, table and column, so a
        // failure points at one constraint and the others still run.
        for (Engine e : test::engines())
            for (const auto &r : refs)
                QTest::newRow(qPrintable(test::engineName(e) + QLatin1Char(' ') + QString::fromUtf8(r[0]) +
                                         QLatin1Char('.') + QString::fromUtf8(r[1])))
                    << int(e) << QString::fromUtf8(r[0]) << QString::fromUtf8(r[1])
                    << QString::fromUtf8(r[2]);
    }
    void referencesAreEnforced() {
        QFETCH(int, engine);
        QFETCH(QString, from);
        QFETCH(QString, column);
        QFETCH(QString, to);
        test::TestDb t(Engine(engine), true, false);
        Database &db = t.db();
        // Two rows of the same table: `target` gets a row referring to it and must resist
        // deletion, `spare` stays unused and must go. Without the spare, a table that refused
        // every deletion would pass too.
        const qint64 target = add(db, to), spare = add(db, to);
        add(db, from, {column}, {target});
        const QString del =
            QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(q(to), q(QStringLiteral("Код")));
        // errorOf() gives 0 when the call succeeds and the error number when it fails. The same
        // constraint yields two numbers, depending on the side that breaks it: DeleteRefused for
        // deleting the row referred to, ReferenceMissing for an insert that points nowhere.
        QCOMPARE(errorOf([&] { db.exec(del, {target}, true); }), err::DeleteRefused);
        QCOMPARE(count(db, to, q(QStringLiteral("Код")) + QStringLiteral(" = ?"), {target}), 1);
        QCOMPARE(errorOf([&] { db.exec(del, {spare}, true); }), 0);
        // Relies on the deletion just above. The key of `spare` was valid until then and now
        // belongs to no row, so it is a dangling number without having to make one up.
        QCOMPARE(errorOf([&] { add(db, from, {column}, {spare}); }), err::ReferenceMissing);
        QCOMPARE(errorOf([&] { add(db, from, {column}, {QVariant()}); }), 0); // not chosen yet
    }

    // The last point of a user is kept by value: the point may go, and any number is taken.
    void lastPointIsNoReference_data() { perEngine(); }
    // The counterpart of referencesAreEnforced. A foreign key on "Точка" would break both halves:
    // deleting a point that a user was last on, and storing a number that no point has.
    void lastPointIsNoReference() {
        QFETCH(int, engine);
        test::TestDb t(Engine(engine), true, false);
        Database &db = t.db();
        const qint64 point = add(db, QStringLiteral("Точки геодезические"));
        add(db, QStringLiteral("Пользователи"), {QStringLiteral("Точка")}, {point});
        QCOMPARE(errorOf([&] {
                     db.exec(QStringLiteral("DELETE FROM \"Точки геодезические\" WHERE \"Код\" = ?"), {point},
                             true);
                 }),
                 0);
        // The only point was deleted just before, so 987654 cannot belong to any row.
        QCOMPARE(
            errorOf([&] { add(db, QStringLiteral("Пользователи"), {QStringLiteral("Точка")}, {987654}); }),
            0);
    }

    // Limits count characters, not bytes: Cyrillic text fills a column exactly.
    void textLimits_data() {
        QTest::addColumn<int>("engine");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("column");
        QTest::addColumn<int>("limit");
        // The limits are written out again instead of being taken from the definition, so a width
        // changed there by mistake fails here.
        const std::tuple<const char *, const char *, int> cols[] = {{"Точки геодезические", "Имя", 50},
                                                                    {"Марки", "Имя", 80},
                                                                    {"Банки", "БИК", 9},
                                                                    {"Банки", "Адрес", 250},
                                                                    {"Организации", "КОПФ", 2},
                                                                    {"Организации", "Телефон", 50},
                                                                    {"Граждане", "Умер", 15},
                                                                    {"Пользователи", "Пароль", 255},
                                                                    {"Точки геодезические", "Секрет", 255},
                                                                    {"Настройка", "Кроки", 50}};
        for (Engine e : test::engines())
            for (const auto &[t, c, n] : cols)
                QTest::newRow(qPrintable(test::engineName(e) + QLatin1Char(' ') + QString::fromUtf8(t) +
                                         QLatin1Char('.') + QString::fromUtf8(c)))
                    << int(e) << QString::fromUtf8(t) << QString::fromUtf8(c) << n;
    }
    // Fills a column to its limit, then goes one character over, by insert and by update, since
    // both ways must be refused. SQLite does not enforce the width in a declared type, so on that
    // engine the limit has to be kept by other means, and this test shows that it is.
    void textLimits() {
        QFETCH(int, engine);
        QFETCH(QString, table);
        QFETCH(QString, column);
        QFETCH(int, limit);
        test::TestDb t(Engine(engine), true, false);
        Database &db = t.db();
        // This letter takes two bytes in UTF-8. For the limit of 9 on "БИК" the text is 9
        // characters but 18 bytes, so a limit counted in bytes would already refuse it.
        const QString full(limit, QChar(0x0416)); // Ж
        const qint64 k = add(db, table, {column}, {full});
        QCOMPARE(
            db.scalar(QStringLiteral("SELECT %1 FROM %2 WHERE \"Код\" = ?").arg(q(column), q(table)), {k})
                .toString(),
            full);
        // One Latin letter more is enough: 51 characters where 50 fit. The text must be refused
        // with an error, not cut to size silently.
        QCOMPARE(errorOf([&] { add(db, table, {column}, {full + QLatin1Char('x')}); }), err::FieldTooSmall);
        QCOMPARE(errorOf([&] {
                     db.exec(
                         QStringLiteral("UPDATE %1 SET %2 = ? WHERE \"Код\" = ?").arg(q(table), q(column)),
                         {full + QChar(0x0416), k});
                 }),
                 err::FieldTooSmall);
        // The tables start empty, so 1 means that the full-width row is there and the refused
        // insert left nothing behind. This also holds for "Настройка", which in a new register has
        // a row of its own.
        QCOMPARE(count(db, table), 1);
    }

    // Yes/No holds yes or no only; a date keeps a time of day (imported rows have them).
    void yesNoAndDates_data() { perEngine(); }
    void yesNoAndDates() {
        QFETCH(int, engine);
        test::TestDb t(Engine(engine), true, false);
        Database &db = t.db();
        const QString points = QStringLiteral("Точки геодезические");
        const qint64 plain = add(db, points);
        // No database is passed here, unlike in the calls of RecordSet::open() below. The set must
        // work on the register that `t` has just made, or the key of `plain` would not be found.
        const auto rs = RecordSet::openTable(points);
        QVERIFY(rs->seekKey(plain));
        // The value must be false and not null, so the default comes from the table itself: add()
        // named no column. The date, by contrast, stays null until it is given.
        QCOMPARE(rs->value(QStringLiteral("Выбрано")), QVariant(false)); // a new row is not selected
        QVERIFY(rs->value(QStringLiteral("Установлен")).isNull());

        // 2 stands for a number that is neither yes nor no. Only the failure is required, not a
        // particular error number, and the count afterwards shows that no row was left.
        QVERIFY(errorOf([&] { add(db, points, {QStringLiteral("Выбрано")}, {2}); }) != 0);
        QCOMPARE(count(db, points), 1);
        // The seconds and the single-digit minutes are there to show any rounding: a time cut to
        // the day or to the minute would not compare equal. "Изменен" is given a bare date in the
        // same insert, so both forms are covered.
        const QDateTime stamp(QDate(1961, 4, 12), QTime(9, 7, 5));
        const qint64 k = add(
            db, points, {QStringLiteral("Выбрано"), QStringLiteral("Установлен"), QStringLiteral("Изменен")},
            {true, stamp, QDate(2003, 2, 1)});
        // The set was opened before this row was added, so it is read again before seeking the new
        // key.
        rs->requery();
        QVERIFY(rs->seekKey(k));
        QCOMPARE(rs->value(QStringLiteral("Выбрано")), QVariant(true));
        QCOMPARE(rs->value(QStringLiteral("Установлен")).toDateTime(), stamp);
        QCOMPARE(rs->value(QStringLiteral("Изменен")).toDate(), QDate(2003, 2, 1));
    }

    // An import keeps its keys; the engine goes on numbering after them.
    void keysMayBeGiven_data() { perEngine(); }
    void keysMayBeGiven() {
        QFETCH(int, engine);
        test::TestDb t(Engine(engine), true, false);
        Database &db = t.db();
        // Writes "Код" explicitly through exec(), since add() is for rows whose key the engine
        // gives out. 41 must come back as given and not be replaced by the first free number.
        db.exec(QStringLiteral("INSERT INTO \"Поселения\" (\"Код\", \"Название\") VALUES (?, ?)"),
                {41, QStringLiteral("А")});
        QCOMPARE(
            db.scalar(QStringLiteral("SELECT \"Название\" FROM \"Поселения\" WHERE \"Код\" = 41")).toString(),
            QStringLiteral("А"));
        // The second insert names nothing but the key, so the repeated 41 is the only thing that
        // can be refused.
        QCOMPARE(
            errorOf([&] { db.exec(QStringLiteral("INSERT INTO \"Поселения\" (\"Код\") VALUES (?)"), {41}); }),
            err::DuplicateKey);
    }

    void requiredRows_data() { perEngine(); }
    void requiredRows() {
        QFETCH(int, engine);
        test::TestDb t{Engine(engine)}; // user "admin", password "admin"
        Database &db = t.db();

        QCOMPARE(count(db, QStringLiteral("Настройка")), 1);
        const auto settings = RecordSet::openTable(QStringLiteral("Настройка"));
        QCOMPARE(settings->field(1).name, QStringLiteral("Кроки"));
        // Readers put a file name right after the folders.
        QVERIFY(settings->value(1).toString().endsWith(QLatin1Char('/')));
        QVERIFY(settings->value(QStringLiteral("Бланки")).toString().endsWith(QLatin1Char('/')));

        // Each placeholder exactly once, and with key 1, the key that stands in for a missing one.
        for (const auto &[table, field] : schema::placeholderTables()) {
            QCOMPARE(count(db, table, q(field) + QStringLiteral(" = ?"), {schema::Placeholder}), 1);
            QCOMPARE(db.scalar(QStringLiteral("SELECT \"Код\" FROM %1 WHERE %2 = ?").arg(q(table), q(field)),
                               {schema::Placeholder})
                         .toLongLong(),
                     1);
        }
        // Guards the loop above, which would pass without checking anything if the list were
        // empty.
        QCOMPARE(schema::placeholderTables().size(), 8);

        // "Тип" 0 marks a single organisation, and everything else is 1. A row added without a
        // type gets 1 from the table, so a new organisation cannot become a second one of type 0
        // by omission.
        QCOMPARE(count(db, QStringLiteral("Организации"), QStringLiteral("\"Тип\" = 0")), 1);
        // The placeholder organisation is one of the others, as is any new one.
        QCOMPARE(db.scalar(QStringLiteral(
                               "SELECT \"Тип\" FROM \"Организации\" WHERE \"Краткое наименование\" = ?"),
                           {schema::Placeholder})
                     .toInt(),
                 1);
        const qint64 org = add(db, QStringLiteral("Организации"));
        QCOMPARE(
            db.scalar(QStringLiteral("SELECT \"Тип\" FROM \"Организации\" WHERE \"Код\" = ?"), {org}).toInt(),
            1);

        QCOMPARE(count(db, QStringLiteral("Пользователи")), 1);
        // The columns are read by position below, so the order of this SELECT and the indexes 0 to
        // 6 must be changed together.
        QSqlQuery u = db.exec(
            QStringLiteral("SELECT \"Код\", \"Имя\", \"Пароль\", \"Допуск\", \"Секретность\", \"Архив\", "
                           "\"Работает\" FROM \"Пользователи\""));
        QVERIFY(u.next());
        QCOMPARE(u.value(1).toString(), QStringLiteral("admin"));
        // The column must hold a hash record, not the password as typed; the comparison with
        // "admin" is left to VerifyPassword() at the end.
        QVERIFY(isHashRecord(u.value(2).toString()));
        QCOMPARE(u.value(3).toInt(), 1);
        QCOMPARE(u.value(4).toString(), QStringLiteral("СС"));
        // A plain query hands out Yes/No as the engine's driver does, as a number on SQLite, so
        // the value goes through fromEngine() before it can be compared with false on every
        // engine.
        QCOMPARE(Database::fromEngine(u.value(5), FieldType::Boolean), QVariant(false));
        QCOMPARE(Database::fromEngine(u.value(6), FieldType::Boolean), QVariant(false));
        // The key is read before finish(), after which the query has no current row. Finishing it
        // releases the statement before VerifyPassword() uses the same connection; on SQLite an
        // open SELECT keeps its read lock.
        const qint64 admin = u.value(0).toLongLong();
        u.finish();
        QVERIFY(VerifyPassword(db, admin, QStringLiteral("admin")));
        // The same word with a capital letter must fail, so the check minds case.
        QVERIFY(!VerifyPassword(db, admin, QStringLiteral("Admin")));
    }

    // Every source opens on the tables and names its fields as the windows bind them.
    void sourcesOpen_data() {
        QTest::addColumn<int>("engine");
        QTest::addColumn<int>("source");
        QTest::addColumn<QStringList>("fields");
        // `names`, `fields` and the `sources` array in sourcesOpen() are matched by index alone. A
        // new source goes to the same position in all three.
        const QStringList names = {
            "points",  "pointCard",     "navigator", "markTypes", "signTypes", "coordinateSystems",
            "reports", "organisations", "users",     "persons"};
        // A name with a dot is one that several joined tables share, told apart by its table: the
        // card has "Марки.Имя" next to "Отчет.Имя". The lists name what must be present and may
        // leave out other fields of the source.
        const QList<QStringList> fields = {{"Код", "Имя", "X", "Кроки", "Выбрано"},
                                           {"Код", "Точки геодезические.Имя", "Кроки", "Краткое наименование",
                                            "Номенклатура.Имя", "Отчет.Имя", "Марки.Имя", "Пользователи.Имя",
                                            "Название", "Наименование"},
                                           {"Код", "Имя", "Выбрано"},
                                           {"Код", "Марки.Имя", "Файл", "Нормативы.Имя"},
                                           {"Код", "Наименование", "Марка", "Марки.Имя", "Нормативы.Имя"},
                                           {"Код", "Номенклатура.Имя", "Угол", "Пользователи.Имя"},
                                           {"Код", "Отчет.Имя", "Организация", "Краткое наименование"},
                                           {"Код", "Тип", "Краткое наименование", "Банк", "Наименование"},
                                           {"Код", "Гражданин", "Имя", "Допуск", "Секретность", "ФИО"},
                                           {"Код", "ФИО"}};
        for (Engine e : test::engines())
            for (int i = 0; i < names.size(); ++i)
                QTest::newRow(qPrintable(test::engineName(e) + QLatin1Char(' ') + names[i]))
                    << int(e) << i << fields[i];
    }
    void sourcesOpen() {
        QFETCH(int, engine);
        QFETCH(int, source);
        QFETCH(QStringList, fields);
        test::TestDb t{Engine(engine)};
        // Built in the order of `names` above. `source` picks one entry, and only that one is
        // opened.
        const RecordSource sources[] = {schema::points(),     schema::pointCard(),
                                        schema::navigator(),  schema::markTypes(),
                                        schema::signTypes(),  schema::coordinateSystems(),
                                        schema::reports(),    schema::organisations(1),
                                        schema::users(false), schema::persons()};
        // `t` is declared first and so destroyed last, which keeps the database alive for as long
        // as the record set refers to it.
        const auto rs = RecordSet::open(sources[source], &t.db());
        const QStringList names = fieldNames(*rs);
        QCOMPARE(names.first(), QStringLiteral("Код"));
        for (const QString &f : fields)
            QVERIFY2(rs->hasField(f),
                     qPrintable(f + QStringLiteral(" not in ") + names.join(QStringLiteral(", "))));
        // Checked for every source, the list of users included: none of them may hand the password
        // column to a window.
        QVERIFY(!rs->hasField(QStringLiteral("Пароль")));
    }

    void navigatorHasItsThreeColumns_data() { perEngine(); }
    void navigatorHasItsThreeColumns() {
        QFETCH(int, engine);
        test::TestDb t{Engine(engine)};
        const auto rs = RecordSet::open(schema::navigator(), &t.db());
        // Compares the whole list in order, where sourcesOpen() only asks for presence, so an
        // extra or moved column fails here.
        QCOMPARE(fieldNames(*rs),
                 (QStringList{QStringLiteral("Код"), QStringLiteral("Имя"), QStringLiteral("Выбрано")}));
    }

    // The card lists a point whose directories find no row, with their names empty, and leaves
    // out a point without a known creator.
    void pointCardJoins_data() { perEngine(); }
    // Three points show how the card joins its tables: `full` has a mark and a settlement, `bare`
    // only a creator, `orphan` no creator. The directories must be joined so that a missing row
    // leaves nulls, the users so that a missing one drops the point.
    void pointCardJoins() {
        QFETCH(int, engine);
        test::TestDb t{Engine(engine)};
        Database &db = t.db();
        const QString points = QStringLiteral("Точки геодезические");
        // A new register has one user, so the lowest key is that of admin.
        const qint64 admin =
            db.scalar(QStringLiteral("SELECT MIN(\"Код\") FROM \"Пользователи\"")).toLongLong();
        const qint64 mark =
            add(db, QStringLiteral("Марки"), {QStringLiteral("Имя")}, {QStringLiteral("Стенной репер")});
        const qint64 full = add(db, points,
                                {QStringLiteral("Имя"), QStringLiteral("Марка"), QStringLiteral("Поселение"),
                                 QStringLiteral("Оператор")},
                                {QStringLiteral("Пп 12"), mark, 1, admin});
        const qint64 bare = add(db, points, {QStringLiteral("Имя"), QStringLiteral("Оператор")},
                                {QStringLiteral("Рп 3"), admin});
        const qint64 orphan = add(db, points, {QStringLiteral("Имя")}, {QStringLiteral("Гп Озерки")});

        const auto rs = RecordSet::open(schema::pointCard(), &db);
        // The counts in these tests are read after moveLast(), when the set has been run through
        // to its end. Here 2 means `full` and `bare`, without `orphan`.
        rs->moveLast();
        QCOMPARE(rs->recordCount(), 2);
        QVERIFY(!rs->seekKey(orphan));
        QVERIFY(rs->seekKey(full));
        QCOMPARE(rs->value(QStringLiteral("Точки геодезические.Имя")).toString(), QStringLiteral("Пп 12"));
        QCOMPARE(rs->value(QStringLiteral("Марки.Имя")).toString(), QStringLiteral("Стенной репер"));
        // The settlement was given as 1, the key of the placeholder row, so its text appears here.
        // A chosen placeholder is thus a found row with a name, while the fields of `bare` below
        // are null.
        QCOMPARE(rs->value(QStringLiteral("Название")).toString(), schema::Placeholder);
        QCOMPARE(rs->value(QStringLiteral("Пользователи.Имя")).toString(), QStringLiteral("admin"));
        QVERIFY(rs->seekKey(bare));
        QVERIFY(rs->value(QStringLiteral("Марки.Имя")).isNull());
        QVERIFY(rs->value(QStringLiteral("Наименование")).isNull());
        QVERIFY(rs->value(QStringLiteral("Краткое наименование")).isNull());
    }

    // "Действующие" hides archived users; a row without the flag counts as working. ФИО joins
    // the person's three names by blanks.
    void usersFilterAndFullName_data() { perEngine(); }
    void usersFilterAndFullName() {
        QFETCH(int, engine);
        test::TestDb t{Engine(engine)};
        Database &db = t.db();
        const qint64 person =
            add(db, QStringLiteral("Граждане"),
                {QStringLiteral("Фамилия"), QStringLiteral("Имя"), QStringLiteral("Отчество")},
                {QStringLiteral("Петров"), QStringLiteral("Иван"), QStringLiteral("Сергеевич")});
        // All three users are added with the same columns, so the values must follow this order:
        // name, person, archived.
        const QStringList cols = {QStringLiteral("Имя"), QStringLiteral("Гражданин"),
                                  QStringLiteral("Архив")};
        const qint64 working =
            add(db, QStringLiteral("Пользователи"), cols, {QStringLiteral("Петров"), person, false});
        const qint64 retired =
            add(db, QStringLiteral("Пользователи"), cols, {QStringLiteral("Старый"), QVariant(), true});
        // The flag is written as null instead of being left out, so that no default can fill it
        // in.
        const qint64 unset = add(db, QStringLiteral("Пользователи"), cols,
                                 {QStringLiteral("Без флага"), QVariant(), QVariant()});

        const auto active = RecordSet::open(schema::users(false), &db);
        active->moveLast();
        // Four users exist, with the flags false, false, true and null, and only the true one is
        // hidden. A plain comparison with false would drop the null row as well, since in SQL null
        // equals nothing, and give 2.
        QCOMPARE(active->recordCount(), 3); // admin, working, unset
        QVERIFY(!active->seekKey(retired));
        QVERIFY(active->seekKey(unset));
        QVERIFY(active->seekKey(working));
        QCOMPARE(active->value(QStringLiteral("ФИО")).toString(), QStringLiteral("Петров Иван Сергеевич"));
        // Both joined tables have a column "Имя". The field must be the user's own, "Петров", and
        // not the person's, "Иван".
        QCOMPARE(active->value(QStringLiteral("Имя")).toString(), QStringLiteral("Петров"));

        const auto all = RecordSet::open(schema::users(true), &db);
        all->moveLast();
        QCOMPARE(all->recordCount(), 4);
        QVERIFY(all->seekKey(retired));

        const auto persons = RecordSet::open(schema::persons(), &db);
        QCOMPARE(persons->fieldCount(), 2);
        // Read without a move, since a set just opened stands on its first row.
        QCOMPARE(persons->value(QStringLiteral("ФИО")).toString(), QStringLiteral("Петров Иван Сергеевич"));
    }

    void organisationsByType_data() { perEngine(); }
    void organisationsByType() {
        QFETCH(int, engine);
        test::TestDb t{Engine(engine)};
        Database &db = t.db();
        const qint64 bank =
            add(db, QStringLiteral("Банки"), {QStringLiteral("Наименование")}, {QStringLiteral("Сбербанк")});
        // "Тип" is not given, so the row takes the table's default of 1 and must turn up in the
        // second list below, not in the first.
        add(db, QStringLiteral("Организации"),
            {QStringLiteral("Краткое наименование"), QStringLiteral("Банк")},
            {QStringLiteral("Топоплан"), bank});

        const auto owner = RecordSet::open(schema::organisations(0), &db);
        owner->moveLast();
        QCOMPARE(owner->recordCount(), 1);
        QCOMPARE(owner->value(QStringLiteral("Тип")).toInt(), 0);

        const auto others = RecordSet::open(schema::organisations(1), &db);
        others->moveLast();
        QCOMPARE(others->recordCount(), 2); // the placeholder and the new one
        // moveLast() left the set on its last row, so the new organisation must come after the
        // placeholder in the order of the source. "Наименование" is the name of its bank, brought
        // in by the join on "Банк".
        QCOMPARE(others->value(QStringLiteral("Краткое наименование")).toString(),
                 QStringLiteral("Топоплан"));
        QCOMPARE(others->value(QStringLiteral("Наименование")).toString(), QStringLiteral("Сбербанк"));
    }
};

// Makes a main() with a core application only, so the tests run without a display. The moc file is
// included after the class because Q_OBJECT is used in a .cpp file, where its generated code needs
// the class definition above it.
QTEST_GUILESS_MAIN(TestSchema)
#include "test_schema.moc"
