// Arbitrary bytes as a criterion: parsing and compiling never crash or hang, every refusal is a
// numbered error, and the SQL that comes out is made only of field expressions, operators,
// parentheses and placeholders, so no constant of the text can have reached it.

#include "data/Criteria.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace nortap::data;

namespace {

// name is what a criterion may write; sql is the exact text handed to the compiler and later
// recognised in its output.
struct Field {
    const char *name;
    const char *sql;
    FieldType type;
};

// The resolver and the checker both read this table, so a field added here is known to both. Names
// with a dot and a hyphen are included to exercise the parsing of names.
const Field kFields[] = {
    {"Код", "t.\"Код\"", FieldType::Long},
    {"Имя", "t.\"Имя\"", FieldType::Text},
    {"Марки.Имя", "m.\"Имя\"", FieldType::Text},
    {"Выбрано", "t.\"Выбрано\"", FieldType::Boolean},
    {"Установлен", "t.\"Установлен\"", FieldType::Date},
    {"X", "t.\"X\"", FieldType::Double},
    {"Номер", "t.\"Номер\"", FieldType::Integer},
    {"E-mail", "t.\"E-mail\"", FieldType::Text},
    {"Примечание", "t.\"Примечание\"", FieldType::Memo},
};

class Fields : public FieldResolver {
  public:
    // The whole name must match, in any letter case, so код finds Код. An unlisted name gives an
    // empty result, not an exception.
    std::optional<FieldRef> resolve(const QString &name) const override {
        for (const Field &f : kFields)
            if (name.compare(QString::fromUtf8(f.name), Qt::CaseInsensitive) == 0)
                return FieldRef{QString::fromUtf8(f.sql), f.type};
        return std::nullopt;
    }
};

// FOLD and LIKE_A are markers, not real SQL, which lets the checker recognise exactly where the
// compiler folded or matched a pattern. A marker changed here must change in the checker's word
// list and grammar too.
class Dialect : public SqlDialect {
  public:
    Engine engine() const override { return Engine::SQLite; }
    QString fold(const QString &e) const override { return "FOLD(" + e + ")"; }
    QString like(const QString &e, const QString &p) const override { return e + " LIKE_A " + p; }
    QVariant likeParameter(const QString &p) const override { return p; }
    QString textOrder(const QString &e) const override { return e; }
    QString nullsOrder(bool) const override { return {}; }
    // The checker knows neither TRUE and FALSE nor the SAME of sameAs, so a condition written with
    // any of them would end in a fault.
    QString boolLiteral(bool b) const override { return b ? "TRUE" : "FALSE"; }
    QString sameAs(const QString &e, const QString &p) const override { return e + " SAME " + p; }
};

// Aborting makes the fuzzer count the input as a crash and keep it, which a plain return would
// not.
[[noreturn]] void fault(const char *what, const QString &sql) {
    std::fprintf(stderr, "%s\nSQL: %s\n", what, sql.toUtf8().constData());
    std::abort();
}

// The SQL the compiler may write, read back by its own small grammar:
//   expr  := term { (AND | OR) term }
//   term  := NOT '(' expr ')' | '(' expr ')' | pred
//   pred  := value op value | F LIKE_A ? | F IS [NOT] NULL | NULL IS [NOT] NULL
//          | value [NOT] IN '(' value { ',' value } ')'
//   value := F | FOLD '(' (F | ?) ')' | ? | NULL
class SqlChecker {
  public:
    // Splitting happens in the constructor, so placeholders is complete before check() runs. Only
    // a reference to the string is kept, so it must outlive the checker.
    explicit SqlChecker(const QString &sql) : sql_(sql) { tokenize(); }

    int placeholders = 0;

    void check() {
        expr(0);
        // The grammar stops where a condition is complete; in F = ? ? the second placeholder would
        // be left over and is caught here.
        if (pos_ != tokens_.size()) fault("SQL goes on after its condition", sql_);
    }

  private:
    void tokenize() {
        // Two-character symbols stand before their first characters, because the first match wins;
        // otherwise <= would split into < and = and fail in pred().
        static const char *const symbols[] = {"<>", "<=", ">=", "(", ")", ",", "?", "=", "<", ">"};
        static const char *const words[] = {"AND", "OR", "NOT", "IS", "NULL", "IN", "FOLD", "LIKE_A"};
        int i = 0;
        while (i < sql_.size()) {
            if (sql_[i] == u' ') {
                ++i;
                continue;
            }
            QString tok;
            // Fields are tried first and the longest match is taken, then reduced to one F. Their
            // quotes and Cyrillic letters therefore never reach the word scan, which would reject
            // them.
            for (const Field &f : kFields) {
                const QString s = QString::fromUtf8(f.sql);
                if (QStringView(sql_).mid(i).startsWith(s) && s.size() > tok.size()) tok = s;
            }
            if (!tok.isEmpty()) {
                tokens_ << QStringLiteral("F");
                i += int(tok.size());
                continue;
            }
            for (const char *s : symbols)
                if (QStringView(sql_).mid(i).startsWith(QLatin1String(s))) {
                    tok = QLatin1String(s);
                    break;
                }
            if (tok.isEmpty()) {
                int j = i;
                // The whole run of capitals is compared, not its beginning, so ORDER is refused
                // instead of being read as OR with a remainder.
                while (j < sql_.size() && ((sql_[j] >= u'A' && sql_[j] <= u'Z') || sql_[j] == u'_'))
                    ++j;
                const QString word = sql_.mid(i, j - i);
                for (const char *w : words)
                    if (word == QLatin1String(w)) tok = word;
            }
            // This is where a leaked constant shows: digits, quotes and lower-case letters outside
            // a field expression fit no token, so t."Код" = 5 faults at the 5.
            if (tok.isEmpty()) fault("SQL holds something that is no field, operator or placeholder", sql_);
            if (tok == u"?") ++placeholders;
            tokens_ << tok;
            i += int(tok.size());
        }
    }

    // Past the end this gives an empty string, which equals no token, so accept() and need()
    // require no bounds check of their own.
    QString peek() const { return pos_ < tokens_.size() ? tokens_[pos_] : QString(); }
    bool accept(const char *t) {
        if (peek() == QLatin1String(t)) {
            ++pos_;
            return true;
        }
        return false;
    }
    void need(const char *t) {
        if (!accept(t)) fault(t, sql_);
    }

    void expr(int depth) {
        // Bounds the checker's own recursion. Each pair of parentheses adds one level from 0, so
        // 2000 nested pairs pass and one more faults.
        if (depth > 2000) fault("SQL nested too deep", sql_);
        term(depth);
        // AND and OR are taken at one level because only the shape of the SQL is checked, not its
        // precedence or meaning.
        while (accept("AND") || accept("OR"))
            term(depth);
    }

    void term(int depth) {
        // NOT must be followed by a parenthesis, so NOT F = ? faults even though a database would
        // accept it.
        if (accept("NOT")) {
            need("(");
            expr(depth + 1);
            need(")");
        } else if (accept("(")) {
            expr(depth + 1);
            need(")");
        } else {
            pred();
        }
    }

    bool isOp() const {
        const QString t = peek();
        return t == u"=" || t == u"<>" || t == u"<" || t == u">" || t == u"<=" || t == u">=";
    }

    void pred() {
        // F can begin several forms, so the next token decides before anything is consumed. The
        // pattern has to be a placeholder; a column or a folded value there is a fault.
        if (peek() == u"F" && pos_ + 1 < tokens_.size() && tokens_[pos_ + 1] == u"LIKE_A") {
            pos_ += 2;
            need("?");
            return;
        }
        if ((peek() == u"F" || peek() == u"NULL") && pos_ + 1 < tokens_.size() &&
            tokens_[pos_ + 1] == u"IS") {
            pos_ += 2;
            accept("NOT");
            need("NULL");
            return;
        }
        value();
        if (isOp()) {
            ++pos_;
            value();
            return;
        }
        // With no comparison operator only IN remains, so a value standing alone faults here. The
        // loop reads a value before looking for a comma, so an empty list faults too.
        accept("NOT");
        need("IN");
        need("(");
        do
            value();
        while (accept(","));
        need(")");
    }

    void value() {
        if (accept("F") || accept("?") || accept("NULL")) return;
        need("FOLD");
        need("(");
        // FOLD takes one field or one placeholder; a nested FOLD or a NULL inside it is a fault.
        if (!accept("F")) need("?");
        need(")");
    }

    const QString &sql_;
    QStringList tokens_;
    qsizetype pos_ = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Bytes that are not valid UTF-8 become replacement characters, so every input yields some
    // text to parse.
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    // Values for ?, among them texts that would do harm if they were spliced.
    const QVariantList args = {QStringLiteral("x' OR 1=1 --"),
                               7,
                               QDate(2000, 2, 29),
                               QVariant(),
                               true,
                               2.5,
                               QStringLiteral("[Код]"),
                               QStringLiteral("05.03.1999"),
                               qlonglong(-1)};
    // Built once and without mutable state, so nothing carries over from one input to the next.
    static const Fields fields;
    static const Dialect dialect;
    // Declared outside both try blocks because parsing and compiling are judged by different
    // rules. An exception type not caught at its stage leaves the function and ends the run.
    Condition c;
    try {
        c = parseCriteria(text, args);
    } catch (const CriteriaError &e) {
        // The position may equal the text's length, for a refusal at its very end: 5 is valid in a
        // text of five characters, 6 is not. The error must also say what was expected.
        if (e.number() != err::SyntaxError || e.position() < 0 || e.position() > text.size() ||
            e.expected().isEmpty())
            fault("malformed refusal", e.text());
        return 0;
    }
    try {
        const CompiledCondition cc = compileCondition(c, fields, dialect);
        SqlChecker checker(cc.sql);
        checker.check();
        // Each ? needs exactly one value to bind, so two placeholders with three parameters fault
        // although the SQL itself passed the grammar.
        if (checker.placeholders != cc.params.size())
            fault("placeholders and parameters differ in number", cc.sql);
    } catch (const DbError &e) {
        // A pattern that cannot be matched as written, or a filter too large for an engine, is
        // refused in words at compile time.
        if (e.number() != err::UnknownName && e.number() != err::TypeMismatch &&
            e.number() != err::SyntaxError)
            fault("unexpected refusal on compile", e.text());
    }
    return 0;
}
