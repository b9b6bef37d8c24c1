// Criteria: the texts that become SQL with bound parameters, the texts that are refused with
// the place of the fault, and the compiled SQL run against a real table.

#include "data/Criteria.h"
#include "data/LikePattern.h"
#include "support/TestDb.h"

#include <QtTest>

using namespace nortap;
using namespace nortap::data;

// Follows a criterion from text to rows. parseCriteria turns the text and its arguments into a
// Condition, and compileCondition resolves the fields, converts the values to their types and
// writes SQL with a list of parameters. A fault of grammar is thrown by the first step, an unknown
// field or an unfit value by the second, and the tests keep the two apart. The earlier tests
// compare the SQL as text, using a stand-alone dialect and a fixed field list; the later ones run
// it on the engines set up for testing. Condition is registered here because one data table
// carries ready conditions in a column.
Q_DECLARE_METATYPE(nortap::data::Condition)

namespace {

// Marks what the engine would do, so the expected SQL does not depend on an engine.
class MarkDialect : public SqlDialect {
  public:
    Engine engine() const override { return Engine::SQLite; }
    // A visible FOLD shows where upper and lower case are made equal. In an ordinary text
    // comparison it must stand on both sides, as in FOLD(t."Имя") = FOLD(?).
    QString fold(const QString &e) const override { return "FOLD(" + e + ")"; }
    // The column arrives here unfolded, since ignoring case in LIKE is left to the dialect.
    QString like(const QString &e, const QString &p) const override { return e + " LIKE_A " + p; }
    // The prefix proves that a pattern went through this call: '*12*' is expected as "L:*12*",
    // while the value of a plain comparison has no prefix.
    QVariant likeParameter(const QString &p) const override { return "L:" + p; }
    QString textOrder(const QString &e) const override { return e; }
    QString nullsOrder(bool) const override { return {}; }
    // None of the expected texts holds TRUE or FALSE. Yes/No values are bound as parameters, and
    // constant conditions are written as tests on NULL, which need no boolean literal.
    QString boolLiteral(bool b) const override { return b ? "TRUE" : "FALSE"; }
    QString sameAs(const QString &e, const QString &p) const override { return e + " SAME " + p; }
};

struct Field {
    const char *name;
    const char *sql;
    FieldType type;
};

// The fields of a point list joined with its mark type, as a record set would resolve them.
class PointFields : public FieldResolver {
  public:
    // The parser hands over names without brackets and with a dot between table and field, so
    // "[Точки геодезические].[Имя]" is looked up as "Точки геодезические.Имя".
    std::optional<FieldRef> resolve(const QString &name) const override {
        // "Имя" alone and with its table lead to the same column, while "Марки.Имя" leads to the
        // joined table, so a lost qualifier shows up as the wrong alias in the SQL.
        static const Field fields[] = {
            {"Код", "t.\"Код\"", FieldType::Long},
            {"Имя", "t.\"Имя\"", FieldType::Text},
            {"Точки геодезические.Имя", "t.\"Имя\"", FieldType::Text},
            {"Марки.Имя", "m.\"Имя\"", FieldType::Text},
            {"Выбрано", "t.\"Выбрано\"", FieldType::Boolean},
            {"Установлен", "t.\"Установлен\"", FieldType::Date},
            {"X", "t.\"X\"", FieldType::Double},
            {"E-mail", "t.\"E-mail\"", FieldType::Text},
            {"Примечание", "t.\"Примечание\"", FieldType::Memo},
        };
        // Ignoring case lets "код" find "Код", as the row with lower-case words needs.
        for (const Field &f : fields)
            if (name.compare(QString::fromUtf8(f.name), Qt::CaseInsensitive) == 0)
                return FieldRef{QString::fromUtf8(f.sql), f.type};
        // An empty answer is how a resolver says that it does not know the name; compileCondition
        // turns it into the error UnknownName.
        return std::nullopt;
    }
};

// "type:value" for each parameter, so that 5 and "5" are told apart.
QStringList describe(const QVariantList &params) {
    QStringList out;
    for (const QVariant &v : params) {
        // Dates are written out in ISO form so that the expected texts, such as QDate:1999-03-05,
        // do not hang on the default format of QVariant.
        QString text = v.typeId() == QMetaType::QDate ? v.toDate().toString(Qt::ISODate) : v.toString();
        out << QString::fromLatin1(v.typeName()) + ':' + text;
    }
    return out;
}

// The dialect and the field list hold no changing state, so one of each serves all the rows.
CompiledCondition compile(const Condition &c) {
    static const MarkDialect dialect;
    static const PointFields fields;
    return compileCondition(c, fields, dialect);
}

} // namespace

class TestCriteria : public QObject {
    Q_OBJECT

  private slots:
    // Each row gives a criterion, its arguments, the exact SQL and the parameters in order. A
    // change in the brackets or blanks of the generated SQL has to be carried over here even when
    // the meaning stays the same.
    void compiles_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QVariantList>("args");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QStringList>("params");
        const QString code = "t.\"Код\"", name = "FOLD(t.\"Имя\")", sel = "t.\"Выбрано\"";
        const QString fq = "FOLD(?)";
        // The arguments come last in the helper, where they can be left out, but second in the
        // table; the order inside the helper must follow the columns added above.
        auto row = [](const char *tag, const QString &text, const QString &sql, const QStringList &params,
                      const QVariantList &args = {}) { QTest::newRow(tag) << text << args << sql << params; };

        // Comparisons, both ways round, as the windows write them.
        row("windows' find", "Код= 5", code + " = ?", {"qlonglong:5"});
        row("leading blank", "[Код] =  5", code + " = ?", {"qlonglong:5"});
        // The field is always put on the left, so the operator has to be mirrored: 5 < Код becomes
        // Код > 5, and <= becomes >=.
        row("constant first", "5 < Код", code + " > ?", {"qlonglong:5"});
        // Between # signs the month comes first, so #3/5/1999# is the 5th of March.
        row("constant first le", "#3/5/1999# <= Установлен", "t.\"Установлен\" >= ?", {"QDate:1999-03-05"});
        // The minus sign becomes part of the bound number; it does not stay in the SQL as an
        // operator.
        row("negative", "Код <> -7", code + " <> ?", {"qlonglong:-7"});
        row("decimal", "X >= 2.5", "t.\"X\" >= ?", {"double:2.5"});
        row("bare decimal", "X < .5", "t.\"X\" < ?", {"double:0.5"});
        // The number is beyond the largest 64-bit integer, 9223372036854775807, so it is bound as
        // a double instead of wrapping round or being refused.
        row("too big for integer", "Код = 99999999999999999999", code + " = ?", {"double:1e+20"});
        row("no blanks", "Код<=3", code + " <= ?", {"qlonglong:3"});
        row("line break", "Код = 1\nOR\tКод = 2", "(" + code + " = ? OR " + code + " = ?)",
            {"qlonglong:1", "qlonglong:2"});

        // Texts: case-insensitive on both sides, quotes doubled inside.
        row("text", "Имя = 'Пункт 1'", name + " = " + fq, {"QString:Пункт 1"});
        row("doubled single", "Имя = 'O''Brien'", name + " = " + fq, {"QString:O'Brien"});
        row("doubled double", "Имя = \"It\"\"s\"", name + " = " + fq, {"QString:It\"s"});
        row("other quote inside", "Имя = \"a'b\"", name + " = " + fq, {"QString:a'b"});
        row("empty text", "Имя <> ''", name + " <> " + fq, {"QString:"});
        row("memo", "Примечание > 'м'", "FOLD(t.\"Примечание\") > " + fq, {"QString:м"});
        // The doubled quote is one quote inside the text, so all that follows belongs to the value
        // and is bound as a whole.
        row("injection stays a value", "Имя = 'x'' OR 1=1 --'", name + " = " + fq, {"QString:x' OR 1=1 --"});

        // LIKE with Access patterns, on texts and on other columns.
        row("like", "[Имя] LIKE '*12*'", "t.\"Имя\" LIKE_A ?", {"QString:L:*12*"});
        // NOT is written around the whole comparison, so a dialect has to supply just the positive
        // form of LIKE.
        row("not like", "Имя NOT LIKE 'А?#[!0-9]*'", "NOT (t.\"Имя\" LIKE_A ?)", {"QString:L:А?#[!0-9]*"});
        row("like on number", "Код LIKE '1*'", code + " LIKE_A ?", {"QString:L:1*"});
        // A number is accepted as a pattern and used as its text, whereas a date is refused; see
        // "like date" among the refused texts.
        row("like number pattern", "Имя like 12", "t.\"Имя\" LIKE_A ?", {"QString:L:12"});

        // Yes/No fields: always against false, whichever form true was stored in.
        row("bare yes/no", "Выбрано", sel + " = ?", {"bool:true"});
        row("not bare", "NOT Выбрано", "NOT (" + sel + " = ?)", {"bool:true"});
        row("navigator's form", "(( Выбрано )=True)", sel + " = ?", {"bool:true"});
        row("= False", "Выбрано = False", sel + " = ?", {"bool:false"});
        // True counts as -1, as in Access, so a comparison with -1 is the same as one with True.
        row("= -1", "Выбрано = -1", sel + " = ?", {"bool:true"});
        // "Not yes" is turned into "equals false" by changing the bound value. A null field
        // matches neither form.
        row("<> Yes", "Выбрано <> Yes", sel + " = ?", {"bool:false"});
        row("text yes", "Выбрано = 'Да'", sel + " = ?", {"bool:true"});
        // With True as -1 and False as 0, the one value below False is True, so the comparison
        // becomes an equality with true.
        row("True < False", "Выбрано < False", sel + " = ?", {"bool:true"});
        // Both -1 and 0 are at least -1, so the condition holds for any known value. Comparing the
        // column with itself says this and still leaves a null field unmatched.
        row("always if known", "Выбрано >= True", "(" + sel + " = " + sel + ")", {});
        // Neither -1 nor 0 is greater than 0. The column compared as unequal to itself is false
        // for a known value and unknown for null, so no row is taken.
        row("never", "Выбрано > False", "(" + sel + " <> " + sel + ")", {});
        // A number field standing alone as a condition is true when it is not zero.
        row("bare number field", "Код", code + " <> ?", {"qlonglong:0"});

        // IS NULL, IN.
        row("is null", "Имя IS NULL", "t.\"Имя\" IS NULL", {});
        row("is not null", "Имя is not null", "t.\"Имя\" IS NOT NULL", {});
        row("in", "Код IN (1, 2, 3)", code + " IN (?, ?, ?)", {"qlonglong:1", "qlonglong:2", "qlonglong:3"});
        row("not in texts", "Имя NOT IN ('а', \"Б\")", name + " NOT IN (" + fq + ", " + fq + ")",
            {"QString:а", "QString:Б"});
        // A null in the list is written into the SQL as NULL, not bound, so there is one parameter
        // for two members.
        row("in with null", "Код IN (1, Null)", code + " IN (?, NULL)", {"qlonglong:1"});
        // A Yes/No list becomes separate comparisons joined by OR, and its null member becomes
        // (NULL = NULL), which is unknown and matches nothing.
        row("yes/no in", "Выбрано IN (True, Null)", "(" + sel + " = ? OR (NULL = NULL))", {"bool:true"});
        row("in parenthesised", "Код IN ((1), -2)", code + " IN (?, ?)", {"qlonglong:1", "qlonglong:-2"});

        // AND before OR, NOT before both; one level per group.
        row("precedence", "Код = 1 OR Код = 2 AND NOT Выбрано",
            "(" + code + " = ? OR (" + code + " = ? AND NOT (" + sel + " = ?)))",
            {"qlonglong:1", "qlonglong:2", "bool:true"});
        // The brackets typed by the user must survive in meaning: without them AND would bind to
        // the second comparison and the first would stand alone.
        row("parentheses", "(Код = 1 OR Код = 2) AND Имя = 'x'",
            "((" + code + " = ? OR " + code + " = ?) AND " + name + " = " + fq + ")",
            {"qlonglong:1", "qlonglong:2", "QString:x"});
        // Three terms share one pair of brackets instead of being nested pair by pair, so the
        // depth of the SQL does not grow with the length of the chain.
        row("flat chain", "Код = 1 AND Код = 2 AND Код = 3",
            "(" + code + " = ? AND " + code + " = ? AND " + code + " = ?)",
            {"qlonglong:1", "qlonglong:2", "qlonglong:3"});
        // The key words and the field names are read in any case, and NOT, AND, OR keep their
        // order of binding: the AND pair is grouped first, then joined by OR.
        row("lower-case words", "код = 1 and not выбрано or имя like 'a*'",
            "((" + code + " = ? AND NOT (" + sel + " = ?)) OR t.\"Имя\" LIKE_A ?)",
            {"qlonglong:1", "bool:true", "QString:L:a*"});
        // A double NOT is kept as written and not cancelled.
        row("not not", "NOT NOT Код = 1", "NOT (NOT (" + code + " = ?))", {"qlonglong:1"});
        row("parenthesised field", "(Код) = (5)", code + " = ?", {"qlonglong:5"});

        // Names: qualified, bracketed, with blanks and hyphens.
        row("qualified", "Марки.Имя = 'Пирамида'", "FOLD(m.\"Имя\") = " + fq, {"QString:Пирамида"});
        row("qualified brackets", "[Точки геодезические].[Имя] = 'А'", name + " = " + fq, {"QString:А"});
        row("qualified mixed", "[Точки геодезические].Имя = 'А'", name + " = " + fq, {"QString:А"});
        // The brackets keep the hyphen inside the name, so it is not read as a minus sign.
        row("hyphen in brackets", "[E-mail] = 'a@b'", "FOLD(t.\"E-mail\") = " + fq, {"QString:a@b"});
        row("bracketed keyword-like", "[Код] IS NULL", code + " IS NULL", {});

        // Dates and the conversions to the field's type.
        row("date", "Установлен > #12/31/1999#", "t.\"Установлен\" > ?", {"QDate:1999-12-31"});
        row("iso date", "Установлен = #1999-03-05#", "t.\"Установлен\" = ?", {"QDate:1999-03-05"});
        // Two-digit years are placed in a century: 99 gives 1999, and 29 in the next row gives
        // 2029.
        row("two-digit year", "Установлен = #3/5/99#", "t.\"Установлен\" = ?", {"QDate:1999-03-05"});
        row("two-digit year 20xx", "Установлен = #1/1/29#", "t.\"Установлен\" = ?", {"QDate:2029-01-01"});
        row("leap day", "Установлен = #2/29/2000#", "t.\"Установлен\" = ?", {"QDate:2000-02-29"});
        // A text compared with a date field is converted by its shape: with dots the day comes
        // first, with slashes the month, so '05.03.1999' and '3/5/1999' are the same day.
        row("date as russian text", "Установлен = '05.03.1999'", "t.\"Установлен\" = ?",
            {"QDate:1999-03-05"});
        row("date as us text", "Установлен = '3/5/1999'", "t.\"Установлен\" = ?", {"QDate:1999-03-05"});
        // Blanks around a number in a text are dropped before it is converted for a number field.
        row("number text", "Код = ' 12 '", code + " = ?", {"qlonglong:12"});
        // A comma is taken as the decimal sign, so '2,5' is bound as 2.5.
        row("decimal comma text", "X = '2,5'", "t.\"X\" = ?", {"double:2.5"});
        row("number to text", "Имя = 12", name + " = " + fq, {"QString:12"});
        // For a text field the date takes the Russian form, 05.03.1999, not the month-first form
        // in which the literal was typed.
        row("date to text", "Имя = #3/5/1999#", name + " = " + fq, {"QString:05.03.1999"});
        row("true as number", "Код = True", code + " = ?", {"qlonglong:-1"});

        // Null compares as SQL does: never true, even under NOT.
        row("= null", "Код = Null", "(NULL = NULL)", {});
        // A comparison with null drops the field from the SQL altogether and leaves (NULL = NULL),
        // which is neither true nor false.
        row("null first", "Null <> Имя", "(NULL = NULL)", {});
        row("like null", "Имя LIKE Null", "(NULL = NULL)", {});
        // NOT of an unknown is still unknown, so putting NOT in front of a comparison with null
        // does not bring the rows back.
        row("not = null", "NOT Код = Null", "NOT ((NULL = NULL))", {});

        // Constants alone.
        row("true", "True", "(NULL IS NULL)", {});
        row("false", "false", "(NULL IS NOT NULL)", {});
        // A constant number is a condition too: zero is false, so its NOT holds for every row.
        row("not zero", "NOT 0", "NOT ((NULL IS NOT NULL))", {});

        // ? takes the arguments in order; nothing of them reaches the text.
        row("params", "Код = ? AND Имя LIKE ?", "(" + code + " = ? AND t.\"Имя\" LIKE_A ?)",
            {"qlonglong:5", "QString:L:*а*"}, {5, QString("*а*")});
        row("param text", "Имя = ?", name + " = " + fq, {"QString:x' OR 1=1 --"}, {QString("x' OR 1=1 --")});
        // A null argument gives the same SQL as the word Null, and no parameter is bound for it.
        row("param null", "Код > ?", "(NULL = NULL)", {}, {QVariant()});
        row("param date", "? = Установлен", "t.\"Установлен\" = ?", {"QDate:2001-02-03"},
            {QDate(2001, 2, 3)});
        // The sign before the question mark is applied to the argument, so 4 is bound as -4.
        row("param negated", "Код = -?", code + " = ?", {"qlonglong:-4"}, {4});
        // Arguments are converted to the field's type just like constants, so the text "2" becomes
        // the number 2.
        row("param in", "Код IN (?, ?)", code + " IN (?, ?)", {"qlonglong:1", "qlonglong:2"},
            {1, QString("2")});
        // A question mark inside quotes is plain text and uses up no argument.
        row("question mark in text", "Имя = '?'", name + " = " + fq, {"QString:?"});
    }
    void compiles() {
        QFETCH(QString, text);
        QFETCH(QVariantList, args);
        QFETCH(QString, sql);
        QFETCH(QStringList, params);
        // Parsing and compiling run one after the other here, so a row passes when both steps
        // accept the text and the second gives exactly this SQL.
        const CompiledCondition c = compile(parseCriteria(text, args));
        QCOMPARE(c.sql, sql);
        QCOMPARE(describe(c.params), params);
    }

    // Each row names what the parser expected and where, counted from zero in characters of the
    // text as typed. When something is lacking at the end, the position is the length of the text.
    void refuses_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QVariantList>("args");
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("expected");
        auto row = [](const char *tag, const QString &text, int pos, const char *expected,
                      const QVariantList &args = {}) {
            QTest::newRow(tag) << text << args << pos << QString::fromUtf8(expected);
        };
        row("empty", "", 0, "условие");
        // Blanks are passed over before the fault is placed, so the position is 3, the end of the
        // text, and not 0.
        row("blanks", "   ", 3, "условие");
        row("no constant", "Код =", 5, "константа");
        // The right side must be a constant, so two fields cannot be compared; the position is
        // that of the second name.
        row("field to field", "Код = Имя", 6, "константа");
        row("constant to constant", "5 = 5", 4, "имя поля");
        // A constant may stand on the left, but then a field has to follow the operator. In 1=1
        // the second 1, at position 15, breaks that rule, so the text after it is not reached.
        row("or 1=1", "Имя = 'x' OR 1=1 --", 15, "имя поля");
        row("comment", "Имя = 'x' --", 10, "конец условия");
        // One condition is the whole of the language: after a complete comparison nothing but AND,
        // OR or the end may follow, and a semicolon is none of these.
        row("second statement", "Имя = 'a'; DROP TABLE x", 9, "конец условия");
        row("block comment", "Имя = 'x' /* */", 10, "конец условия");
        row("!=", "Код != 5", 4, "оператор сравнения");
        // The first "=" is already a whole operator, so the second one, at position 5, is met
        // where a constant should begin.
        row("==", "Код == 5", 5, "константа");
        row("typographic quotes", "Имя = ‘x’", 6, "константа");
        row("backquotes", "Имя = `x`", 6, "константа");
        row("unclosed text", "Имя = 'abc", 10, "закрывающая кавычка");
        // The two quotes at the end read as one quote inside the text, so the text is still open
        // when the input ends.
        row("doubled quote at end", "Имя = 'x''", 10, "закрывающая кавычка");
        row("unclosed double", "Имя = \"abc", 10, "закрывающая кавычка");
        row("unclosed bracket", "[Имя = 'x'", 10, "']'");
        row("bracket in bracket", "[Им[я] = 1", 3, "']'");
        // Doubling does not escape a closing bracket. The name ends at the first one, and the
        // second, at position 5, stands where an operator should be.
        row("]] inside", "[Имя]] = 'x'", 5, "оператор сравнения");
        row("empty brackets", "[] = 1", 1, "имя поля");
        row("blank brackets", "[  ] = 1", 1, "имя поля");
        row("dot without name", "Марки. = 1", 6, "имя поля");
        row("name with quote", "Им'я' = 1", 2, "оператор сравнения");
        // The quote opens a text that runs to the end, and this is reported before the missing
        // operator. In the row above the text is closed, so there the operator is the fault.
        row("name with one quote", "Им'я = 1", 8, "закрывающая кавычка");
        row("dangling and", "Код = 1 AND", 11, "условие");
        row("and and", "Код = 1 AND AND Код = 2", 12, "условие");
        row("unclosed paren", "(Код = 1", 8, "')'");
        row("unopened paren", "Код = 1)", 7, "конец условия");
        row("empty parens", "()", 1, "условие");
        row("empty in", "Код IN ()", 8, "константа");
        row("unclosed in", "Код IN (1, 2", 12, "')'");
        row("in without comma", "Код IN (1 2)", 10, "')'");
        row("in without parens", "Код IN 1", 7, "'('");
        // Members of a list must be constants, as on the right side of a comparison.
        row("field in list", "Код IN (1, Имя)", 11, "константа");
        row("is five", "Код IS 5", 7, "NULL");
        row("not five", "Код NOT 5", 8, "LIKE или IN");
        // Here the fault lies at the start: the left side of LIKE must be a field, so the position
        // is 0, that of the constant.
        row("constant like field", "5 LIKE Имя", 0, "имя поля");
        row("like field", "Имя LIKE Код", 9, "образец");
        row("like date", "Имя LIKE #1/1/2000#", 9, "образец");
        row("like nothing", "Имя LIKE", 8, "образец");
        // Brackets around a whole comparison make it a condition, which can be joined but not
        // compared, and the fault is placed at its opening bracket.
        row("condition compared", "(Код = 1) = 5", 0, "имя поля");
        row("condition like", "(Код = 1) LIKE 'a'", 0, "имя поля");
        // True and a number can stand alone as conditions, but a text cannot; it needs an operator
        // after it.
        row("text alone", "'abc'", 5, "оператор сравнения");
        row("text before and", "'abc' AND Выбрано", 6, "оператор сравнения");
        row("field then field", "Выбрано Код", 8, "оператор сравнения");
        row("not alone", "NOT", 3, "условие");
        row("sign before text", "Код = -'x'", 7, "число");
        // The value does not fit a double and is refused, not bound as infinity.
        row("number overflow", "Код = 1e999", 6, "число");
        row("trailing value", "Код = Null Null", 11, "конец условия");
        // The form is right but the day does not exist. The position is that of the opening #
        // sign, since the date is at fault as a whole.
        row("no such date", "Установлен = #2/30/1999#", 13, "дата в виде #м/д/гггг#");
        row("month 13", "Установлен = #13/1/1999#", 13, "дата в виде #м/д/гггг#");
        row("not a date", "Установлен = #вчера#", 13, "дата в виде #м/д/гггг#");
        row("unclosed date", "Установлен = #3/5/1999", 22, "'#'");
        row("no argument", "Имя = ?", 6, "значение параметра");
        // Arguments are used up in order: the first question mark takes the 1, and the second, at
        // position 17, finds none left.
        row("too few arguments", "Код = ? OR Код = ?", 17, "значение параметра", {1});
        row("text after comparison", "Имя = 'x' Имя", 10, "конец условия");
        row("keyword as value", "Код = AND", 6, "константа");
        row("unclosed after words", "(Код = 1 AND Выбрано", 20, "')'");
        row("operand in parens then junk", "(Код 5)", 5, "оператор сравнения");

        // Nesting is bounded, whatever the form.
        const QString deep = QString(300, '(') + "Код = 1" + QString(300, ')');
        // The limit of 200 levels is met at the 201st bracket, which has offset 200. Without a
        // limit such a text would recurse as deep as its author likes.
        QTest::newRow("deep parentheses")
            << deep << QVariantList{} << 200 << QString("не более 200 уровней вложенности");
        // Each "NOT " is four characters long, so the 201st begins at 200 × 4 = 800.
        QTest::newRow("deep not") << QString("NOT ").repeated(300) + "Выбрано" << QVariantList{} << 800
                                  << QString("не более 200 уровней вложенности");
        // Brackets around a value count as well: six characters of "Код = " and 200 brackets give
        // position 206.
        QTest::newRow("deep value") << "Код = " + QString(300, '(') + "1" + QString(300, ')')
                                    << QVariantList{} << 206 << QString("не более 200 уровней вложенности");
    }
    void refuses() {
        QFETCH(QString, text);
        QFETCH(QVariantList, args);
        QFETCH(int, position);
        QFETCH(QString, expected);
        try {
            const Condition c = parseCriteria(text, args);
            // If the text is accepted by mistake, the failure message shows the SQL it would have
            // become.
            QFAIL(qPrintable("accepted: " + compile(c).sql));
        } catch (const CriteriaError &e) {
            QCOMPARE(e.number(), err::SyntaxError);
            QCOMPARE(e.expected(), expected);
            QCOMPARE(e.position(), position);
            // The error carries the whole criterion, which lets a caller show the position within
            // the text.
            QCOMPARE(e.criterion(), text);
        }
    }

    void errorMessage() {
        try {
            parseCriteria("Код =");
            QFAIL("accepted");
        } catch (const DbError &e) {
            // Caught through the base class, as a caller that knows nothing of criteria would do:
            // the number and the ready sentence must be there too.
            QCOMPARE(e.number(), 3075);
            QCOMPARE(e.text(), QString("Синтаксическая ошибка в условии: ожидается константа в позиции 5"));
        }
    }

    void nestingWithinLimit() {
        // Brackets reach 150 levels and close before the 40 NOTs begin, so the text stays under
        // the limit of 200 even if the two were added up.
        const QString text = QString(150, '(') + "Код = 1" + QString(150, ')') + " AND " +
                             QString("NOT ").repeated(40) + "Выбрано";
        const CompiledCondition c = compile(parseCriteria(text));
        QCOMPARE(c.params.size(), 2);
        // Brackets around a single comparison leave no trace in the SQL, while every NOT does.
        QVERIFY(c.sql.startsWith("(t.\"Код\" = ? AND NOT (NOT ("));
    }

    // These texts are sound as grammar. The fault shows when the fields are known, so it is found
    // while compiling, and the message must name the field concerned.
    void refusedOnCompile_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("named");
        auto row = [](const char *tag, const QString &text, int number, const QString &named) {
            QTest::newRow(tag) << text << number << named;
        };
        row("unknown field", "Нет = 1", err::UnknownName, "Нет");
        // The message gives the name as it was looked up, without the brackets that were typed.
        row("unknown qualified", "[Точки].Нет = 1", err::UnknownName, "Точки.Нет");
        row("unknown bare", "NOT Пропало", err::UnknownName, "Пропало");
        row("unknown later", "Код = 1 OR Нет IS NULL", err::UnknownName, "Нет");
        row("unknown in like", "Нет LIKE 'a'", err::UnknownName, "Нет");
        // The SQL would not mention the field at all, since the comparison with null replaces it,
        // yet the name must still be checked.
        row("unknown against null", "Нет = Null", err::UnknownName, "Нет");
        row("text to number", "Код = 'abc'", err::TypeMismatch, "Код");
        row("empty text to number", "Код = ''", err::TypeMismatch, "Код");
        // One comma passes as a decimal sign, as in '2,5', but two cannot make a number.
        row("list of numbers", "X = '1,2,3'", err::TypeMismatch, "X");
        // A Yes/No field takes -1 as true but has no meaning for 5, which is refused instead of
        // being read as true.
        row("five to yes/no", "Выбрано = 5", err::TypeMismatch, "Выбрано");
        row("word to yes/no", "Выбрано = 'может быть'", err::TypeMismatch, "Выбрано");
        row("number to date", "Установлен = 5", err::TypeMismatch, "Установлен");
        row("no such day", "Установлен = '31.02.1999'", err::TypeMismatch, "Установлен");
        row("date to number", "Код = #3/5/1999#", err::TypeMismatch, "Код");
        // One member that does not convert refuses the list as a whole; it is not quietly left
        // out.
        row("one bad member", "Код IN (1, 'x')", err::TypeMismatch, "Код");
        row("bad yes/no member", "Выбрано IN (True, 7)", err::TypeMismatch, "Выбрано");
    }
    void refusedOnCompile() {
        QFETCH(QString, text);
        QFETCH(int, number);
        QFETCH(QString, named);
        // Parsed outside the try block, so an error of grammar fails the test and is not taken for
        // the refusal expected from compiling.
        const Condition c = parseCriteria(text);
        try {
            compile(c);
            QFAIL("compiled");
        } catch (const DbError &e) {
            QCOMPARE(e.number(), number);
            QVERIFY2(e.text().contains("'" + named + "'"), qPrintable(e.text()));
        }
    }

    // Conditions put together in code, without a text, go through the same compiler. These rows
    // also fix what the empty and one-member cases mean.
    void builders_data() {
        QTest::addColumn<Condition>("condition");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QStringList>("params");
        using Op = Condition::Op;
        const QString name = "t.\"Имя\"";
        // The last argument asks for an exact match, so neither side is folded and the column is
        // compared as stored.
        QTest::newRow("exact") << Condition::compare("Имя", Op::Eq, "АБВ", true) << name + " = ?"
                               << QStringList{"QString:АБВ"};
        QTest::newRow("exact in") << Condition::in("Имя", {"СС", "С"}, true) << name + " IN (?, ?)"
                                  << QStringList{"QString:СС", "QString:С"};
        // The two flags are separate: the third argument is the exact match, here off, and the
        // fourth the negation. Folding must then reach each member of the list as well as the
        // column.
        QTest::newRow("not in, folded")
            << Condition::in("Имя", {"дсп"}, false, true) << "FOLD(" + name + ") NOT IN (FOLD(?))"
            << QStringList{"QString:дсп"};
        // An empty list would give "IN ()", which is not standard SQL, so it becomes a condition
        // that is false for every row.
        QTest::newRow("empty in") << Condition::in("Имя", {}) << "(NULL IS NOT NULL)" << QStringList{};
        // Nothing can be in an empty list, so the negated form is true for every row, those with a
        // null in the field included.
        QTest::newRow("empty not in")
            << Condition::in("Имя", {}, false, true) << "(NULL IS NULL)" << QStringList{};
        // "All of nothing" is true and "any of nothing" false, so a filter collected in a loop
        // needs no special case when no part was added.
        QTest::newRow("no parts all") << Condition::allOf({}) << "(NULL IS NULL)" << QStringList{};
        QTest::newRow("no parts any") << Condition::anyOf({}) << "(NULL IS NOT NULL)" << QStringList{};
        // A single part is written without brackets or a joining word.
        QTest::newRow("one part") << Condition::anyOf({Condition::isNull("Имя")}) << name + " IS NULL"
                                  << QStringList{};
        QTest::newRow("like") << Condition::like("Имя", "*x*") << name + " LIKE_A ?"
                              << QStringList{"QString:L:*x*"};
        QTest::newRow("negate") << Condition::negate(Condition::isNull("Имя", true))
                                << "NOT (" + name + " IS NOT NULL)" << QStringList{};
        QTest::newRow("truth") << Condition::allOf({Condition::truth(true), Condition::truth(false)})
                               << "((NULL IS NULL) AND (NULL IS NOT NULL))" << QStringList{};
        // The secrecy filter's shape: empty, or none of the classes above the clearance.
        QTest::newRow("nested") << Condition::anyOf({Condition::isNull("Имя"),
                                                     Condition::in("Имя", {"С", "СС"}, true, true)})
                                << "(" + name + " IS NULL OR " + name + " NOT IN (?, ?))"
                                << QStringList{"QString:С", "QString:СС"};
    }
    void builders() {
        QFETCH(Condition, condition);
        QFETCH(QString, sql);
        QFETCH(QStringList, params);
        const CompiledCondition c = compile(condition);
        QCOMPARE(c.sql, sql);
        QCOMPARE(describe(c.params), params);
    }

    void dateLiterals_data() {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QString>("literal");
        QTest::newRow("5th of March") << QDate(1999, 3, 5) << "#3/5/1999#";
        QTest::newRow("two-digit parts") << QDate(2024, 12, 31) << "#12/31/2024#";
        QTest::newRow("leap day") << QDate(2000, 2, 29) << "#2/29/2000#";
        // The year is filled up to four digits. Written as a bare 5 it could be taken for a short
        // year and moved into another century when read back.
        QTest::newRow("early year") << QDate(5, 1, 2) << "#1/2/0005#";
        QTest::newRow("no date") << QDate() << "";
        // A year before 1 has no literal and gives an empty text, the same answer as for an
        // invalid date.
        QTest::newRow("before year 1") << QDate(-3, 1, 1) << "";
    }
    void dateLiterals() {
        QFETCH(QDate, date);
        QFETCH(QString, literal);
        QCOMPARE(dateLiteral(date), literal);
        if (!literal.isEmpty()) // it reads back as the same date
            QCOMPARE(parseCriteria("Установлен = " + literal).value.toDate(), date);
    }

    // The matcher behind LIKE on SQLite: Access wildcards, any case.
    void accessLikeMatches_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<bool>("matches");
        auto row = [](const char *tag, const QString &v, const QString &p, bool m) {
            QTest::newRow(tag) << v << p << m;
        };
        row("exact", "Пункт", "пункт", true);
        row("empty both", "", "", true);
        // An empty pattern matches an empty text and nothing else.
        row("empty pattern", "a", "", false);
        row("star alone", "", "*", true);
        row("stars only", "abc", "***", true);
        row("inner star", "Пункт 12", "п*2", true);
        // Without a star at its end the pattern must use up the whole value: here "1" would have
        // to be the last character, and that is "2".
        row("star must reach the end", "Пункт 12", "п*1", false);
        // The first "ab" is followed by "cabd", too much for one question mark, so the star has to
        // stretch on to the second "ab", where "d" fits.
        row("star reached twice", "abcabd", "*ab?", true);
        // Starting at the first letter, "aab" fails on the third "a". The matcher must go back to
        // the second letter and not continue from where it failed.
        row("backtrack past a partial match", "aaab", "*aab", true);
        row("one of each", "А7x", "?#[x-z]", true);
        row("digit is no letter", "Аx", "?#", false);
        row("question mark needs a character", "ab", "ab?", false);
        row("set", "сигнал", "[сm]*", true);
        row("negated set", "сигнал", "[!с]*", false);
        row("range", "м", "[а-я]", true);
        // A dash with nothing after it is an ordinary member of the set, not an unfinished range.
        row("trailing dash in a set", "-", "[a-]", true);
        // A bracket that is never closed does not open a set and stands for itself.
        row("unclosed bracket is itself", "[a", "[a", true);
        // Ten letters can be placed among 200 in more than 10^16 ways, so a matcher that tried
        // every split between the stars would not end. The case checks the running time as much as
        // the answer.
        row("many stars, no match", QString(200, QChar(0x043E)), "*о*о*о*о*о*о*о*о*о*о*Щ*", false);
        row("many stars, match at the end", QString(200, QChar(0x043E)) + "щ", "*о*о*о*о*о*о*о*о*о*о*Щ",
            true);
        // Sets, question marks and digits between the stars must not bring back the slow search,
        // and the missing digit makes the answer no.
        row("many stars and sets", QString(300, 'a') + "b", "*[a]*?*[!c]*#*a*b", false);
    }
    void accessLikeMatches() {
        QFETCH(QString, value);
        QFETCH(QString, pattern);
        QFETCH(bool, matches);
        QCOMPARE(accessLike(value, pattern), matches);
    }

    // Search and filter both end on long texts with many stars, on every engine, with the same rows.
    void manyStarsOnLongTexts_data() {
        QTest::addColumn<int>("engine");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QList<int>>("codes");
        // The engines are listed when the test runs, and the engine's name goes into the tag so
        // that a failure tells where it happened.
        for (Engine e : test::engines()) {
            auto row = [&](const char *tag, const QString &pattern, const QList<int> &codes) {
                QTest::newRow(qPrintable(test::engineName(e) + ": " + tag)) << int(e) << pattern << codes;
            };
            row("search wrapped in stars", "*о*о*о*о*о*о*о*Щ*", {7});
            row("no match at all", "*о*о*о*о*о*о*о*о*о*о*о*о*Ж*", {});
            row("every row", "*о*о*о*о*о*о*о*о*", {1, 2, 3, 4, 5, 6, 7, 8});
            // The pattern asks for eight digits, with anything between them, and a "!" at the very
            // end. Row 8 ends in "1234567 89!", nine digits, and is the one row that has any.
            row("digits and stars", "*#*#*#*#*#*#*#*#*!", {8});
        }
    }
    void manyStarsOnLongTexts() {
        QFETCH(int, engine);
        QFETCH(QString, pattern);
        QFETCH(QList<int>, codes);
        test::TestDb t(Engine(engine), false, false);
        Database &db = t.db();
        db.execDirect("CREATE TABLE \"Точки\" (\"Код\" INTEGER PRIMARY KEY, \"Примечание\" TEXT)");
        // Twelve thousand characters with six thousand letters "о", enough to make repeated
        // retries at each star show in the time taken.
        const QString base = QString("около ").repeated(2000);
        for (int i = 1; i <= 8; ++i) {
            QString note = base;
            if (i == 7) note += "щ";
            if (i == 8) note += "1234567 89!";
            db.exec("INSERT INTO \"Точки\" VALUES (?, ?)", {i, note});
        }
        class Columns : public FieldResolver {
          public:
            std::optional<FieldRef> resolve(const QString &name) const override {
                // The alias in the answer must be the one the query below gives the table, since
                // the compiled SQL is pasted into it unchanged.
                if (name != "Примечание") return std::nullopt;
                return FieldRef{"p.\"Примечание\"", FieldType::Memo};
            }
        } columns;
        // The list window's search builds the condition; its filter parses one the user typed.
        for (const Condition &c :
             {Condition::like("Примечание", pattern), parseCriteria("Примечание LIKE ?", {pattern})}) {
            // Compiled with the dialect of the open database, not the marking one, so the SQL that
            // runs is what the program itself would send.
            const CompiledCondition cc = compileCondition(c, columns, db.dialect());
            // The order by key makes the result a fixed list that can be compared directly.
            QSqlQuery q = db.exec("SELECT p.\"Код\" FROM \"Точки\" p WHERE " + cc.sql + " ORDER BY p.\"Код\"",
                                  cc.params);
            QList<int> found;
            while (q.next())
                found << q.value(0).toInt();
            QCOMPARE(found, codes);
        }
    }

    // Hostile and awkward patterns: the same rows on every engine, and in no time worth a timeout
    // (the server's regular expressions took minutes on such patterns).
    void hostilePatterns_data() {
        QTest::addColumn<int>("engine");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QList<int>>("codes");
        for (Engine e : test::engines()) {
            auto row = [&](const char *tag, const QString &pattern, const QList<int> &codes) {
                QTest::newRow(qPrintable(test::engineName(e) + ": " + tag)) << int(e) << pattern << codes;
            };
            // The pattern needs at least 400 characters, 200 of them "о", so just the rows with
            // 500 and 5000 letters are long enough.
            row("star, letter, one ×200", QString("*о?").repeated(200), {7, 8});
            row("500 stars", QString(500, '*') + "Щ", {4, 8});
            // At least 4000 characters must come before the closing letter; row 8 has 5000 and row
            // 4 just 30.
            row("star-one ×4000", QString("*?").repeated(4000) + "Щ", {8});
            row("one-star ×4000", QString("?*").repeated(4000) + "Щ", {8});
            row("digits among stars", QString("*#").repeated(2) + "*", {1});
            // The percent sign and, below, the underscore are wildcards of SQL but not of Access,
            // so they must match themselves and not the whole group of similar names.
            row("percent is itself", "a%b", {9});
            row("underscore is itself", "a_b", {11});
            row("backslash is itself", "a\\b", {12});
            row("one of any", "a?b", {9, 10, 11, 12});
            row("set of wildcards", "a[%_]b", {9, 11});
            row("set without them", "a[!%_]b", {10, 12});
            row("set with a backslash", "a[\\]b", {12});
            // The set holds a single opening bracket, and the closing one after "a" is an ordinary
            // character, so the pattern is the text "[a]" of row 5.
            row("set of a bracket", "[[]a]", {5});
            // An empty set allows no character at all, while its negation in the next row excludes
            // none and so accepts any first character.
            row("empty set takes nothing", "[]*", {});
            row("empty negated set takes any", "[!]*", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
            row("unclosed bracket is itself", "[a-", {});
            row("range, any case", "П[А-Я]нкт*", {1});
            // The range runs by character code from "#" to "/", which takes in "%" but not "x",
            // "_" or the backslash.
            row("range of signs", "a[#-/]b", {9});
            row("upper case", "ПУНКТ*", {1});
            // The star is the one wildcard here: the name must begin with "(." and end with ")+".
            // Taken as a regular expression, the same text would match every row.
            row("regex signs are themselves", "(.*)+", {6});
            row("regex signs beside a set", "[(].*)+", {6});
        }
    }
    void hostilePatterns() {
        QFETCH(int, engine);
        QFETCH(QString, pattern);
        QFETCH(QList<int>, codes);
        test::TestDb t(Engine(engine), false, false);
        Database &db = t.db();
        db.execDirect("CREATE TABLE \"Точки\" (\"Код\" INTEGER PRIMARY KEY, \"Имя\" TEXT)");
        // The position in this list plus one is the key used in the expected codes, so new names
        // belong at the end.
        const QStringList names = {"Пункт 12",
                                   "о",
                                   QString(20, QChar(0x043E)),
                                   QString(30, QChar(0x043E)) + "щ",
                                   "[a]",
                                   "(.*)+",
                                   QString(500, QChar(0x043E)),
                                   QString(5000, QChar(0x043E)) + "щ",
                                   "a%b",
                                   "axb",
                                   "a_b",
                                   "a\\b"};
        for (int i = 0; i < names.size(); ++i)
            db.exec("INSERT INTO \"Точки\" VALUES (?, ?)", {i + 1, names[i]});
        // A row without a name, to be left out of both LIKE and NOT LIKE.
        db.exec("INSERT INTO \"Точки\" VALUES (13, NULL)");
        class Columns : public FieldResolver {
          public:
            std::optional<FieldRef> resolve(const QString &name) const override {
                if (name != "Имя") return std::nullopt;
                return FieldRef{"p.\"Имя\"", FieldType::Text};
            }
        } columns;
        const CompiledCondition cc = compileCondition(Condition::like("Имя", pattern), columns, db.dialect());
        QSqlQuery q =
            db.exec("SELECT p.\"Код\" FROM \"Точки\" p WHERE " + cc.sql + " ORDER BY p.\"Код\"", cc.params);
        QList<int> found;
        while (q.next())
            found << q.value(0).toInt();
        QCOMPARE(found, codes);
        // NOT LIKE keeps the rows LIKE does not, the empty name on neither side.
        const CompiledCondition nc =
            compileCondition(Condition::negate(Condition::like("Имя", pattern)), columns, db.dialect());
        // The 12 counts the rows with a name. For "a?b" four rows match, so eight must remain
        // here, and the null row would make it nine if it slipped in.
        QCOMPARE(db.scalar("SELECT count(*) FROM \"Точки\" p WHERE " + nc.sql, nc.params).toInt(),
                 12 - codes.size());
    }

    // What no engine can search for is refused in words before any statement, alike on each.
    void unsearchableRefused_data() {
        QTest::addColumn<int>("engine");
        QTest::addColumn<QString>("criterion");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("words");
        for (Engine e : test::engines()) {
            auto row = [&](const char *tag, const QString &criterion, const QString &value, int error,
                           const QString &words) {
                QTest::newRow(qPrintable(test::engineName(e) + ": " + tag))
                    << int(e) << criterion << value << error << words;
            };
            // In a pattern the NUL character is an error of syntax, in a compared value an error
            // of type, though the wording about the character is shared.
            row("NUL in a pattern", "Имя LIKE ?", QString("пун") + QChar(0) + "*", err::SyntaxError,
                "символ с кодом 0");
            row("NUL in a value", "Имя = ?", QString("a") + QChar(0), err::TypeMismatch, "символ с кодом 0");
            row("NUL in a list", "Имя IN ('a', ?)", QString(QChar(0)), err::TypeMismatch, "символ с кодом 0");
            row("reversed range", "Имя LIKE ?", "[я-а]*", err::SyntaxError, "в наборе [я-а] начало");
            // By character code "Z" comes before "a", so the range looks right as typed. Once
            // folded to lower case it runs from "z" to "a", and the message shows that folded
            // form.
            row("reversed range, folded", "Имя LIKE ?", "*[Z-a]", err::SyntaxError, "в наборе [z-a]");
        }
    }
    void unsearchableRefused() {
        QFETCH(int, engine);
        QFETCH(QString, criterion);
        QFETCH(QString, value);
        QFETCH(int, error);
        QFETCH(QString, words);
        test::TestDb t(Engine(engine), false, false);
        class Columns : public FieldResolver {
          public:
            std::optional<FieldRef> resolve(const QString &name) const override {
                if (name != "Имя") return std::nullopt;
                return FieldRef{"p.\"Имя\"", FieldType::Text};
            }
        } columns;
        try {
            // Both steps stand inside the try block, as this test asks for the number and the
            // words of the refusal and not which step gave it.
            compileCondition(parseCriteria(criterion, {value}), columns, t.db().dialect());
            QFAIL("compiled");
        } catch (const DbError &e) {
            QCOMPARE(e.number(), error);
            QVERIFY2(e.text().contains(words), qPrintable(e.text()));
        }
    }

    // The largest list of values runs on the engine with the lower limit (SQLite takes 250000); one
    // more is refused in words on each.
    void valuesBoundAlike_data() {
        QTest::addColumn<int>("engine");
        QTest::addColumn<int>("values");
        for (Engine e : test::engines()) {
            // On SQLite the largest list is not run, and the row for one value too many is still
            // added for every engine.
            if (e == Engine::PostgreSQL)
                QTest::newRow(qPrintable(test::engineName(e) + ": the most")) << int(e) << MaxConditionValues;
            QTest::newRow(qPrintable(test::engineName(e) + ": one more")) << int(e) << MaxConditionValues + 1;
        }
    }
    void valuesBoundAlike() {
        QFETCH(int, engine);
        QFETCH(int, values);
        test::TestDb t(Engine(engine), false, false);
        Database &db = t.db();
        db.execDirect("CREATE TABLE \"Точки\" (\"Код\" INTEGER PRIMARY KEY, \"Имя\" TEXT)");
        db.exec("INSERT INTO \"Точки\" VALUES (7, 'a')");
        QVariantList list;
        // The list counts up from 0, so it holds the 7 of the one stored row, and a statement that
        // runs must count exactly one.
        for (int i = 0; i < values; ++i)
            list << i;
        class Columns : public FieldResolver {
          public:
            std::optional<FieldRef> resolve(const QString &name) const override {
                if (name != "Код") return std::nullopt;
                return FieldRef{"p.\"Код\"", FieldType::Long};
            }
        } columns;
        try {
            const CompiledCondition c = compileCondition(Condition::in("Код", list), columns, db.dialect());
            // Reaching this line means that the list was accepted, which is right for the limit
            // itself and wrong for one more.
            QCOMPARE(values, MaxConditionValues);
            QCOMPARE(db.scalar("SELECT count(*) FROM \"Точки\" p WHERE " + c.sql, c.params).toInt(), 1);
        } catch (const DbError &e) {
            // A failure of the statement at the limit also lands here and is caught by this
            // comparison, so it cannot pass for the expected refusal.
            QCOMPARE(values, MaxConditionValues + 1);
            QVERIFY2(e.text().startsWith("Условие слишком велико"), qPrintable(e.text()));
        }
    }

    // A statement that runs too long on the server is stopped there and told in words.
    void serverStatementBounded() {
        if (!test::engines().contains(Engine::PostgreSQL)) QSKIP("no PostgreSQL server given");
        test::TestDb t(Engine::PostgreSQL, false, false);
        // The limit is shared by the whole program and is picked up by a connection when it opens.
        // The one in the fixture was opened before and keeps none.
        Database::setStatementTimeout(1);
        std::unique_ptr<Database> user;
        try {
            user = t.openAgain();
        } catch (...) {
            // The limit is put back before the error goes on; otherwise the tests that follow
            // would open their connections with one second.
            Database::setStatementTimeout(0);
            throw;
        }
        // Set back at once. The connection opened above keeps its second, as the next statement
        // shows.
        Database::setStatementTimeout(0);
        try {
            // Five seconds against a limit of one leaves no doubt about which ends first.
            user->scalar("SELECT pg_sleep(5)");
            QFAIL("ran to its end");
        } catch (const DbError &e) {
            QCOMPARE(e.number(), err::TimedOut);
            QVERIFY2(e.text().startsWith("Запрос выполнялся дольше 1 с и прерван сервером."),
                     qPrintable(e.text()));
        }
        QCOMPARE(user->scalar("SELECT 1").toInt(), 1); // the connection goes on
    }

    // The compiled SQL on a real table: parameters bind, Cyrillic folds in = and LIKE, yes/no
    // columns answer for true and false, and nulls behave as in SQL.
    void runsOnDatabase_data() {
        QTest::addColumn<int>("engine");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QVariantList>("args");
        QTest::addColumn<QList<int>>("codes");
        for (Engine e : test::engines()) {
            // The expected codes are the same for every engine; a difference between engines is
            // what these rows are there to find.
            auto row = [&](const char *tag, const QString &text, const QList<int> &codes,
                           const QVariantList &args = {}) {
                QTest::newRow(qPrintable(test::engineName(e) + ": " + tag))
                    << int(e) << text << args << codes;
            };
            row("folded equality", "Имя = 'пункт'", {1, 2});
            row("folded like", "Имя LIKE '*УНК*'", {1, 2});
            row("like digit", "Имя LIKE '*#'", {3, 4});
            // The set mixes a Cyrillic and a Latin letter; "сигнал 7" begins with the Cyrillic
            // one.
            row("like set", "Имя LIKE '[сm]*'", {3});
            row("like on numbers", "Код LIKE '1*'", {1});
            row("exact text stays a value", "Имя = ?", {5}, {QString("x' OR 1=1 --")});
            // Both sides are folded before they are compared, so the capital and the small
            // spelling fall into the same place in the order.
            row("order of texts", "Имя > 'Па' AND Имя < 'Пя'", {1, 2});
            row("yes", "Выбрано", {1, 3});
            // Row 4 has no value in this column, so it appears neither here nor among the rows
            // that answer yes.
            row("no", "NOT Выбрано", {2, 5});
            row("= True", "Выбрано = True", {1, 3});
            row("date", "Установлен >= #3/5/1999#", {2, 3});
            row("date text", "Установлен = '05.03.1999'", {2});
            row("null never equal", "Установлен = Null OR NOT Установлен = Null", {});
            row("is null", "Установлен IS NULL", {4, 5});
            // The null in the list might be equal to any code, so NOT IN is unknown for every row
            // but 1, and for 1 it is false.
            row("not in with null", "Код NOT IN (1, Null)", {});
            row("in", "Код IN (2, 4, 9)", {2, 4});
            row("number against text", "Код = '3'", {3});
            // The first bracket takes rows 1, 2 and 5, and the second condition then drops row 1,
            // which is selected.
            row("mixed", "(Имя LIKE 'п*' OR Код > 4) AND NOT Выбрано", {2, 5});
            QStringList ors, ands;
            // The codes asked for are the even numbers from 2 to 2000, of which the table has 2
            // and 4.
            for (int i = 1; i <= 1000; ++i)
                ors << QString("Код = %1").arg(i * 2);
            for (int i = 0; i < 3000; ++i)
                ands << QString("Имя <> 'x%1'").arg(i);
            row("a thousand ORs", ors.join(" OR "), {2, 4});
            // No name equals any of the 3000 texts, so the first comparison alone decides. Long
            // chains must pass the parser, the compiler and the engine without meeting a limit on
            // depth.
            row("three thousand ANDs", "Код < 4 AND " + ands.join(" AND "), {1, 2, 3});
        }
    }
    void runsOnDatabase() {
        QFETCH(int, engine);
        QFETCH(QString, text);
        QFETCH(QVariantList, args);
        QFETCH(QList<int>, codes);
        test::TestDb t(Engine(engine), false, false);
        Database &db = t.db();
        // SQLite has no types of its own for yes/no and dates and keeps them here as a number and
        // a text. The criteria must answer alike over both ways of storing.
        const bool pg = Engine(engine) == Engine::PostgreSQL;
        db.execDirect(
            QString("CREATE TABLE \"Точки\" (\"Код\" INTEGER PRIMARY KEY, \"Имя\" TEXT, \"Выбрано\" %1, "
                    "\"Установлен\" %2)")
                .arg(pg ? "BOOLEAN" : "INTEGER", pg ? "DATE" : "TEXT"));
        // Row 4 is null in both the yes/no and the date column, and row 5 has a name made of
        // quotes and SQL words, to show that values stay values.
        const QVariantList rows[] = {
            {1, "ПУНКТ", true, QDate(1998, 1, 1)},    {2, "пункт", false, QDate(1999, 3, 5)},
            {3, "сигнал 7", true, QDate(2005, 6, 7)}, {4, "Ярус 9", QVariant(), QVariant()},
            {5, "x' OR 1=1 --", false, QVariant()},
        };
        for (const QVariantList &r : rows)
            db.exec("INSERT INTO \"Точки\" VALUES (?, ?, ?, ?)", r);

        class Columns : public FieldResolver {
          public:
            std::optional<FieldRef> resolve(const QString &name) const override {
                static const QHash<QString, FieldType> types = {{"Код", FieldType::Long},
                                                                {"Имя", FieldType::Text},
                                                                {"Выбрано", FieldType::Boolean},
                                                                {"Установлен", FieldType::Date}};
                if (!types.contains(name)) return std::nullopt;
                // The name is quoted into the SQL only after it was found in the fixed list above,
                // so no text from a criterion gets there.
                return FieldRef{"p.\"" + name + "\"", types.value(name)};
            }
        } columns;
        const CompiledCondition c = compileCondition(parseCriteria(text, args), columns, db.dialect());
        QSqlQuery q =
            db.exec("SELECT p.\"Код\" FROM \"Точки\" p WHERE " + c.sql + " ORDER BY p.\"Код\"", c.params);
        QList<int> found;
        while (q.next())
            found << q.value(0).toInt();
        QCOMPARE(found, codes);
    }
};

QTEST_GUILESS_MAIN(TestCriteria)
#include "test_criteria.moc"
