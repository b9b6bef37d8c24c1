/*
 * Turns the text of a filter condition into a tree of Condition nodes, and such a tree into SQL
 * with positional parameters. Parsing pulls tokens from the lexer one at a time through a
 * recursive descent, and knows nothing of the table: names stay as written and values keep the
 * type they were read with. Compiling walks the tree, resolves each field it meets, converts
 * values to that column's type and appends them to one list in the order their question marks
 * appear in the SQL. The builders make the same nodes by hand, so a tree need not come from text.
 * Failures in either half are thrown, with a position in the text when the syntax is at fault.
 */
#include "Criteria.h"

#include "LikePattern.h"

#include <QRegularExpression>
#include <cmath>
#include <limits>

namespace nortap::data {

// ---------------------------------------------------------------------------------------------
// Builders

Condition Condition::compare(const QString &field, Op op, const QVariant &v, bool exact) {
    // The value is stored as given. Whether it suits the field is found out only in compilation,
    // where the column's type is known.
    Condition c;
    c.kind = Kind::Compare;
    c.op = op;
    c.field = field;
    c.value = v;
    c.exact = exact;
    return c;
}

// The pattern travels in `value` as plain text and is checked for faults only when the condition
// is compiled.
Condition Condition::like(const QString &field, const QString &accessPattern) {
    Condition c;
    c.kind = Kind::Like;
    c.field = field;
    c.value = accessPattern;
    return c;
}

Condition Condition::isNull(const QString &field, bool negated) {
    Condition c;
    c.kind = Kind::IsNull;
    c.field = field;
    c.negated = negated;
    return c;
}

Condition Condition::in(const QString &field, const QVariantList &values, bool exact, bool negated) {
    Condition c;
    c.kind = Kind::In;
    c.field = field;
    c.values = values;
    c.exact = exact;
    c.negated = negated;
    return c;
}

// Copies each part into a shared immutable node, so the caller may change or drop its own
// conditions afterwards, and copying a Condition shares its subtrees instead of duplicating them.
static Condition group(Condition::Kind kind, const std::vector<Condition> &parts) {
    Condition c;
    c.kind = kind;
    for (const Condition &p : parts)
        c.children.push_back(std::make_shared<const Condition>(p));
    return c;
}

// An empty list is allowed and compiles to true, as the empty `anyOf` compiles to false; a filter
// can therefore be gathered part by part without a special case for none.
Condition Condition::allOf(const std::vector<Condition> &parts) {
    return group(Kind::And, parts);
}
Condition Condition::anyOf(const std::vector<Condition> &parts) {
    return group(Kind::Or, parts);
}

// Wraps the condition instead of flipping its `negated` flag, because the compiler reads that flag
// only for Like, IsNull and In.
Condition Condition::negate(const Condition &inner) {
    Condition c;
    c.kind = Kind::Not;
    c.children.push_back(std::make_shared<const Condition>(inner));
    return c;
}

// A Value node has three states: true, false and, when its value is null, unknown. This builder
// makes the first two; the parser clears the value afterwards to get the third.
Condition Condition::truth(bool b) {
    Condition c;
    c.kind = Kind::Value;
    c.value = b;
    return c;
}

// The position is an offset from 0 in UTF-16 units and is shown as it is. Both arguments go
// through one `arg` call, so a percent sign inside `expected` is not taken for a placeholder.
CriteriaError::CriteriaError(int position, const QString &expected, const QString &text)
    : DbError(err::SyntaxError, QStringLiteral("Синтаксическая ошибка в условии: ожидается %1 в позиции %2")
                                    .arg(expected, QString::number(position))),
      position_(position), expected_(expected), criterion_(text) {}

// ---------------------------------------------------------------------------------------------
// Parser

namespace {

// Bounds the recursion, and so the stack, that a text can cause. Parentheses and NOT each add a
// level; with depth counted from 0, 200 nested levels pass and the next one is refused.
constexpr int MaxDepth = 200;

// These phrases are put into the error message after the word for "expected", so they must read as
// the thing that was wanted at that position.
const QString kFieldName = QStringLiteral("имя поля");
const QString kConstant = QStringLiteral("константа");
const QString kCondition = QStringLiteral("условие");
const QString kOperator = QStringLiteral("оператор сравнения");
const QString kEnd = QStringLiteral("конец условия");
const QString kRParen = QStringLiteral("')'");
const QString kLParen = QStringLiteral("'('");

// An invalid variant is how the NULL keyword is held in operands and conditions.
bool isNull(const QVariant &v) {
    return !v.isValid() || v.isNull();
}

// Bad marks a character no token starts with. No parser branch accepts it, so it ends in an error
// at its own position, worded by whatever was expected there.
enum class Tok { End, Name, Keyword, Number, Text, Date, Param, LParen, RParen, Comma, Op, Sign, Bad };

struct Token {
    Tok kind = Tok::End;
    int pos = 0;
    QString text;   // Name: the name; Keyword: upper case; Op: the operator; Sign: "+" or "-"
    QVariant value; // constants
};

// Upper case, since the lexer folds a word before looking it up.
const QStringList &keywords() {
    static const QStringList k = {"AND", "OR",   "NOT",   "LIKE", "IS", "NULL",
                                  "IN",  "TRUE", "FALSE", "YES",  "NO"};
    return k;
}

// Guards the keyword lookup. Some letters outside ASCII have an ASCII upper case, such as the
// dotless i, so without this test a name like "ın" would turn into the keyword IN.
bool isAscii(const QString &s) {
    for (QChar c : s)
        if (c.unicode() > 0x7f) return false;
    return true;
}

// ASCII digits only. QChar's own test also accepts the digits of other scripts, which the number
// conversions further on are not meant to meet.
bool digit(QChar c) {
    return c >= u'0' && c <= u'9';
}

// Letters of any script may start a plain name, so Cyrillic fields need no brackets; a name with
// spaces or a leading digit does.
bool nameStart(QChar c) {
    return c.isLetter() || c == u'_';
}
bool namePart(QChar c) {
    return c.isLetterOrNumber() || c == u'_' || c.isMark();
}

// Two-digit years follow the usual window: 00-29 are 2000-2029, 30-99 are 1930-1999.
int fullYear(const QString &digits) {
    // Only a year of exactly two digits is shifted: "25" gives 2025 and "30" gives 1930, while
    // "0025" stays the year 25. `dateLiteral` relies on this by padding to four digits.
    int y = digits.toInt();
    if (digits.size() == 2) y += y < 30 ? 2000 : 1900;
    return y;
}

// The slash form is month first, the dashed form year first: 3/4/25 is 4 March 2025. Text in
// neither form and impossible dates such as 2/30/2024 both come back as an invalid QDate, so
// callers need one check.
QDate readDateLiteral(const QString &s) {
    static const QRegularExpression us(QStringLiteral("^([0-9]{1,2})/([0-9]{1,2})/([0-9]{1,4})$"));
    static const QRegularExpression iso(QStringLiteral("^([0-9]{4})-([0-9]{1,2})-([0-9]{1,2})$"));
    if (auto m = us.match(s); m.hasMatch())
        return QDate(fullYear(m.captured(3)), m.captured(1).toInt(), m.captured(2).toInt());
    if (auto m = iso.match(s); m.hasMatch())
        return QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    return {};
}

// Splits the text on demand with one token of lookahead. Each question mark takes the next
// argument at the moment it is scanned, so tokens must be scanned once and in order; the peek
// buffer sees to that.
class Lexer {
  public:
    Lexer(const QString &text, const QVariantList &args) : s_(text), args_(args) {}

    // The reference points into the single buffer, and its contents change when the next token is
    // scanned. Copy the token if it is needed beyond that.
    const Token &peek() {
        if (!hasPeek_) {
            peeked_ = scan();
            hasPeek_ = true;
        }
        return peeked_;
    }
    // Returns a copy, and leaves the buffer as it was until the following scan.
    Token next() {
        peek();
        hasPeek_ = false;
        return peeked_;
    }
    [[noreturn]] void fail(int pos, const QString &expected) const { throw CriteriaError(pos, expected, s_); }

  private:
    // Past the end it gives a null character, which matches no test here, so lookahead needs no
    // bounds checks.
    QChar at(int i) const { return i < s_.size() ? s_[i] : QChar(); }

    Token scan() {
        while (i_ < s_.size() && s_[i_].isSpace())
            ++i_;
        Token t;
        // Blanks are skipped first, so the position is that of the token itself; at the end of the
        // text it equals the length.
        t.pos = i_;
        if (i_ >= s_.size()) return t;
        const QChar c = s_[i_];
        if (nameStart(c) || c == u'[') return name(t);
        // A point begins a number only when a digit follows: .5 is a number, a lone point is Bad.
        if (digit(c) || (c == u'.' && digit(at(i_ + 1)))) return number(t);
        switch (c.unicode()) {
        case '\'':
        case '"':
            return quoted(t, c);
        case '#':
            return date(t);
        case '?':
            ++i_;
            // More question marks than arguments is reported at the first mark left without a
            // value.
            if (argNo_ >= args_.size()) fail(t.pos, QStringLiteral("значение параметра"));
            t.kind = Tok::Param;
            t.value = args_[argNo_++];
            return t;
        case '(':
            ++i_;
            t.kind = Tok::LParen;
            return t;
        case ')':
            ++i_;
            t.kind = Tok::RParen;
            return t;
        case ',':
            ++i_;
            t.kind = Tok::Comma;
            return t;
        case '+':
        case '-':
            ++i_;
            // Signs are tokens of their own and numbers are scanned unsigned; `readOperand` joins
            // the two.
            t.kind = Tok::Sign;
            t.text = c;
            return t;
        case '=':
            ++i_;
            t.kind = Tok::Op;
            t.text = QStringLiteral("=");
            return t;
        case '<':
        case '>': {
            ++i_;
            t.kind = Tok::Op;
            t.text = c;
            // The second character must follow directly: "<=", ">=" and "<>" are one operator,
            // while "< =" is two tokens and fails in the parser.
            const QChar d = at(i_);
            if (d == u'=' || (c == u'<' && d == u'>')) {
                t.text += d;
                ++i_;
            }
            return t;
        }
        default:
            // The position is not advanced, as parsing ends at this token anyway.
            t.kind = Tok::Bad;
            return t;
        }
    }

    // One part of a name: plain, or in brackets (any character but the brackets themselves).
    QString namePartAt(int &pos, bool &bracketed) {
        // `pos` is moved past the part, closing bracket included, and the text is returned without
        // brackets.
        bracketed = s_[pos] == u'[';
        if (bracketed) {
            const int start = pos + 1;
            int end = start;
            while (end < s_.size() && s_[end] != u']' && s_[end] != u'[')
                ++end;
            if (end >= s_.size() || s_[end] == u'[') fail(end, QStringLiteral("']'"));
            const QString part = s_.mid(start, end - start);
            // A blank name is refused, but blanks around a real one are kept: [ a ] names a field
            // with both spaces.
            if (part.trimmed().isEmpty()) fail(start, kFieldName);
            pos = end + 1;
            return part;
        }
        const int start = pos;
        while (pos < s_.size() && namePart(s_[pos]))
            ++pos;
        return s_.mid(start, pos - start);
    }

    // Reads a name of one part or two joined by a point. Only a plain single word can be a
    // keyword, so [Not] and Orders.In are fields. A third part is not read: its point is left
    // behind and scans as Bad.
    Token name(Token t) {
        bool bracketed = false;
        QString first = namePartAt(i_, bracketed);
        if (at(i_) == u'.') {
            const int partPos = i_ + 1;
            if (!(nameStart(at(partPos)) || at(partPos) == u'[')) fail(partPos, kFieldName);
            i_ = partPos;
            bool b2 = false;
            const QString second = namePartAt(i_, b2);
            t.kind = Tok::Name;
            t.text = first + u'.' + second;
            return t;
        }
        if (!bracketed && isAscii(first)) {
            const QString upper = first.toUpper();
            if (keywords().contains(upper)) {
                t.kind = Tok::Keyword;
                t.text = upper;
                return t;
            }
        }
        t.kind = Tok::Name;
        t.text = first;
        return t;
    }

    // Whole numbers stay 64-bit integers so that large keys keep every digit; a fraction, an
    // exponent or a value too large for that type makes a double.
    Token number(Token t) {
        const int start = i_;
        bool integral = true;
        while (digit(at(i_)))
            ++i_;
        if (at(i_) == u'.') {
            integral = false;
            ++i_;
            while (digit(at(i_)))
                ++i_;
        }
        if ((at(i_) == u'e' || at(i_) == u'E')) {
            // Looks ahead with `j` and commits only if a digit follows. In "1e" the number is 1,
            // and the letter is left to be scanned as a name.
            int j = i_ + 1;
            if (at(j) == u'+' || at(j) == u'-') ++j;
            if (digit(at(j))) {
                integral = false;
                i_ = j;
                while (digit(at(i_)))
                    ++i_;
            }
        }
        const QString digits = s_.mid(start, i_ - start);
        t.kind = Tok::Number;
        bool ok = false;
        if (integral) {
            const qlonglong n = digits.toLongLong(&ok);
            if (ok) {
                t.value = n;
                return t;
            }
        }
        const double d = digits.toDouble(&ok);
        // Refuses a literal beyond the range of a double, such as 1e999, so that infinity never
        // becomes a value.
        if (!ok || !std::isfinite(d)) fail(start, QStringLiteral("число"));
        t.value = d;
        return t;
    }

    // Either quote may delimit a text, and doubling it inside stands for one: 'it''s' gives it's.
    // The other kind of quote is an ordinary character there.
    Token quoted(Token t, QChar q) {
        QString out;
        int j = i_ + 1;
        for (;;) {
            if (j >= s_.size()) fail(j, QStringLiteral("закрывающая кавычка"));
            if (s_[j] == q) {
                if (at(j + 1) == q) {
                    out += q;
                    j += 2;
                    continue;
                }
                break;
            }
            out += s_[j++];
        }
        i_ = j + 1;
        t.kind = Tok::Text;
        t.value = out;
        return t;
    }

    Token date(Token t) {
        // Everything up to the next # is the date, blanks around it allowed. An unreadable date is
        // reported at the opening sign, a missing closing sign at the end of the text.
        const int close = s_.indexOf(u'#', i_ + 1);
        if (close < 0) fail(int(s_.size()), QStringLiteral("'#'"));
        const QDate d = readDateLiteral(s_.mid(i_ + 1, close - i_ - 1).trimmed());
        if (!d.isValid()) fail(t.pos, QStringLiteral("дата в виде #м/д/гггг#"));
        i_ = close + 1;
        t.kind = Tok::Date;
        t.value = d;
        return t;
    }

    // Held by reference, so text and arguments must outlive the lexer and the parser that owns it.
    // Within `parseCriteria` they do.
    const QString &s_;
    const QVariantList &args_;
    int i_ = 0;
    int argNo_ = 0;
    Token peeked_;
    bool hasPeek_ = false;
};

// When `isField` is false and `value` is invalid, the operand is the constant NULL.
struct Operand {
    bool isField = false;
    QString name;
    QVariant value;
};

// What a piece of a condition turned out to be: a lone operand (a field or a constant, which may
// still meet a comparison operator) or a finished condition.
struct Node {
    int pos = 0;
    bool isOperand = false;
    Operand operand;
    Condition cond;
};

// Mirrors the operator for exchanged sides: 5 < [Qty] is kept as [Qty] > 5. Equality and
// inequality read the same both ways.
Condition::Op swapped(Condition::Op op) {
    switch (op) {
    case Condition::Op::Lt:
        return Condition::Op::Gt;
    case Condition::Op::Gt:
        return Condition::Op::Lt;
    case Condition::Op::Le:
        return Condition::Op::Ge;
    case Condition::Op::Ge:
        return Condition::Op::Le;
    default:
        return op;
    }
}

// Relies on the lexer producing just six operator texts; the last return is for ">=".
Condition::Op opFromText(const QString &t) {
    if (t == u"=") return Condition::Op::Eq;
    if (t == u"<>") return Condition::Op::Ne;
    if (t == u"<") return Condition::Op::Lt;
    if (t == u">") return Condition::Op::Gt;
    if (t == u"<=") return Condition::Op::Le;
    return Condition::Op::Ge;
}

// Bool is left out on purpose for its users: the parser and the conversions below treat true and
// false before or apart from numbers.
bool isNumberValue(const QVariant &v) {
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Long:
    case QMetaType::ULong:
        return true;
    default:
        return false;
    }
}

// One method per level of precedence, loosest first: OR, AND, NOT, then a single predicate. Thus a
// = 1 OR b = 2 AND c = 3 groups the last two. Each level hands a lone operand up unchanged, and it
// becomes a condition only where one is required, which is what lets a parenthesised field still
// meet an operator.
class Parser {
  public:
    Parser(const QString &text, const QVariantList &args) : lex_(text, args) {}

    Condition parse() {
        Node n = parseOr(0);
        const Token &t = lex_.peek();
        // Anything left over is an error. After a lone operand an operator could still have come,
        // so that is what the message asks for.
        if (t.kind != Tok::End) lex_.fail(t.pos, n.isOperand ? kOperator : kEnd);
        return toCondition(n);
    }

  private:
    bool atKeyword(const char *k) {
        const Token &t = lex_.peek();
        return t.kind == Tok::Keyword && t.text == QLatin1String(k);
    }

    // Must be called before descending, so that the limit is met before the stack grows.
    void enter(int depth, int pos) {
        if (depth >= MaxDepth)
            lex_.fail(pos, QStringLiteral("не более %1 уровней вложенности").arg(MaxDepth));
    }

    Condition toCondition(const Node &n) {
        if (!n.isOperand) return n.cond;
        // A field standing alone means "not zero". For a Yes/No column the compiler turns this
        // into an equality with true; a date column cannot take the 0 and fails there with a type
        // mismatch.
        if (n.operand.isField) return Condition::compare(n.operand.name, Condition::Op::Ne, qlonglong(0));
        const QVariant &v = n.operand.value;
        if (isNull(v)) {
            // A lone NULL is neither true nor false. Clearing the value makes the node compile to
            // unknown, which stays unknown under NOT.
            Condition c = Condition::truth(false);
            c.value = QVariant();
            return c;
        }
        if (v.typeId() == QMetaType::Bool) return Condition::truth(v.toBool());
        if (isNumberValue(v)) return Condition::truth(v.toDouble() != 0);
        // A text or a date alone says nothing true or false: it wants an operator after it.
        lex_.fail(lex_.peek().pos, kOperator);
    }

    Node parseOr(int depth) {
        // The first part is converted only once an OR has been seen; otherwise it must go up still
        // able to be an operand. A run of ORs becomes one node with many children, so long runs
        // deepen neither the tree nor the recursion.
        Node first = parseAnd(depth);
        if (!atKeyword("OR")) return first;
        std::vector<Condition> parts{toCondition(first)};
        while (atKeyword("OR")) {
            lex_.next();
            parts.push_back(toCondition(parseAnd(depth)));
        }
        Node n;
        n.pos = first.pos;
        n.cond = Condition::anyOf(parts);
        return n;
    }

    Node parseAnd(int depth) {
        // Works as `parseOr` does, one level tighter.
        Node first = parseNot(depth);
        if (!atKeyword("AND")) return first;
        std::vector<Condition> parts{toCondition(first)};
        while (atKeyword("AND")) {
            lex_.next();
            parts.push_back(toCondition(parseNot(depth)));
        }
        Node n;
        n.pos = first.pos;
        n.cond = Condition::allOf(parts);
        return n;
    }

    Node parseNot(int depth) {
        if (!atKeyword("NOT")) return parsePredicate(depth);
        const Token t = lex_.next();
        // NOT takes in the whole predicate after it, so NOT a = 1 denies the comparison. Repeated
        // NOTs recurse here and count as levels.
        enter(depth, t.pos);
        Node n;
        n.pos = t.pos;
        n.cond = Condition::negate(toCondition(parseNot(depth + 1)));
        return n;
    }

    // A field or a constant; `expected` names what was wanted when neither comes.
    static QVariant negative(const QVariant &v) {
        const int type = v.typeId();
        // An unsigned value above the signed maximum does not fit a signed integer, and the signed
        // minimum has no positive counterpart. Both are negated as doubles, at the price of exact
        // digits, because integer negation would overflow.
        const bool wide = (type == QMetaType::ULongLong || type == QMetaType::ULong) &&
                          v.toULongLong() > quint64(std::numeric_limits<qlonglong>::max());
        if (type == QMetaType::Double || type == QMetaType::Float || wide ||
            v.toLongLong() == std::numeric_limits<qlonglong>::min())
            return -v.toDouble();
        return -v.toLongLong();
    }

    void readOperand(Operand &o, const QString &expected) {
        Token t = lex_.next();
        switch (t.kind) {
        case Tok::Name:
            o.isField = true;
            o.name = t.text;
            return;
        case Tok::Number:
        case Tok::Text:
        case Tok::Date:
        case Tok::Param:
            o.value = t.value;
            return;
        case Tok::Keyword:
            if (t.text == u"TRUE" || t.text == u"YES") {
                o.value = true;
                return;
            }
            if (t.text == u"FALSE" || t.text == u"NO") {
                o.value = false;
                return;
            }
            if (t.text == u"NULL") {
                o.value = QVariant();
                return;
            }
            break;
        case Tok::Sign: {
            // One sign may stand before a number or a numeric parameter. A signed field, a signed
            // text and a double sign are refused at the token after the sign.
            const Token n = lex_.next();
            if (n.kind != Tok::Number && !(n.kind == Tok::Param && isNumberValue(n.value)))
                lex_.fail(n.pos, QStringLiteral("число"));
            o.value = t.text == u"-" ? negative(n.value) : n.value;
            return;
        }
        default:
            break;
        }
        lex_.fail(t.pos, expected);
    }

    // The right-hand side of an operator: a field or a constant, possibly in parentheses.
    Operand parseValue(int depth, const QString &expected, int &pos) {
        const Token &t = lex_.peek();
        // Reports the outermost parenthesis as the position; the inner positions are dropped. So
        // an error about the kind of value points at the start of the whole right-hand side.
        pos = t.pos;
        if (t.kind == Tok::LParen) {
            enter(depth, t.pos);
            lex_.next();
            int inner = 0;
            Operand o = parseValue(depth + 1, expected, inner);
            expect(Tok::RParen, kRParen);
            return o;
        }
        Operand o;
        readOperand(o, expected);
        return o;
    }

    // Used for the members of an IN list, where a field is not accepted.
    Operand parseConstant(int depth) {
        int pos = 0;
        Operand o = parseValue(depth, kConstant, pos);
        if (o.isField) lex_.fail(pos, kConstant);
        return o;
    }

    void expect(Tok kind, const QString &expected) {
        const Token t = lex_.next();
        if (t.kind != kind) lex_.fail(t.pos, expected);
    }

    Node parsePrimary(int depth) {
        const Token &t = lex_.peek();
        Node n;
        n.pos = t.pos;
        if (t.kind == Tok::LParen) {
            enter(depth, t.pos);
            lex_.next();
            // Parentheses may hold a whole condition or just an operand, and the inner node is
            // returned as it is: ([Qty]) = 5 therefore works like [Qty] = 5.
            Node inner = parseOr(depth + 1);
            const Token &close = lex_.peek();
            if (close.kind != Tok::RParen) lex_.fail(close.pos, inner.isOperand ? kOperator : kRParen);
            lex_.next();
            // Later errors about the left side should point at the parenthesis, not inside it.
            inner.pos = n.pos;
            return inner;
        }
        n.isOperand = true;
        readOperand(n.operand, kCondition);
        return n;
    }

    // LIKE, IN and IS call this before going on, since they apply to a field and not to a constant
    // or a finished condition.
    QString fieldOf(const Node &left) {
        if (!left.isOperand || !left.operand.isField) lex_.fail(left.pos, kFieldName);
        return left.operand.name;
    }

    // Reads an operand and at most one operator after it. Without an operator the node goes up
    // unchanged, so a second one, as in a = 1 = 2, is left for the caller to reject.
    Node parsePredicate(int depth) {
        Node left = parsePrimary(depth);
        const Token &t = lex_.peek();
        Node out;
        out.pos = left.pos;
        if (t.kind == Tok::Op) {
            const Condition::Op op = opFromText(lex_.next().text);
            if (!left.isOperand) lex_.fail(left.pos, kFieldName);
            int rpos = 0;
            const Operand right = parseValue(depth, kConstant, rpos);
            // Exactly one side must be a field. A constant on the left is accepted by exchanging
            // the sides, so a Compare node always has its field on the left.
            if (left.operand.isField && right.isField) lex_.fail(rpos, kConstant);
            if (!left.operand.isField && !right.isField) lex_.fail(rpos, kFieldName);
            out.cond = left.operand.isField ? Condition::compare(left.operand.name, op, right.value)
                                            : Condition::compare(right.name, swapped(op), left.operand.value);
            return out;
        }
        if (t.kind != Tok::Keyword) return left;
        bool negated = false;
        if (t.text == u"NOT") {
            // Called for its check alone: a NOT after something that is not a field is reported at
            // that something.
            fieldOf(left);
            lex_.next();
            negated = true;
            if (!atKeyword("LIKE") && !atKeyword("IN"))
                lex_.fail(lex_.peek().pos, QStringLiteral("LIKE или IN"));
        }
        if (atKeyword("LIKE")) {
            const QString field = fieldOf(left);
            lex_.next();
            int pos = 0;
            const Operand pat = parseValue(depth, QStringLiteral("образец"), pos);
            if (pat.isField ||
                !(isNull(pat.value) || pat.value.typeId() == QMetaType::QString || isNumberValue(pat.value)))
                lex_.fail(pos, QStringLiteral("образец"));
            out.cond = Condition::like(field, pat.value.toString());
            // A null pattern must stay null. Its text form would be an empty pattern, which is a
            // real test, whereas LIKE NULL is unknown.
            if (isNull(pat.value)) out.cond.value = QVariant();
            out.cond.negated = negated;
            return out;
        }
        if (atKeyword("IN")) {
            const QString field = fieldOf(left);
            lex_.next();
            expect(Tok::LParen, kLParen);
            QVariantList values;
            for (;;) {
                // At least one member is needed, since a closing parenthesis is not a constant.
                // NULL is accepted as a member.
                values.push_back(parseConstant(depth).value);
                const Token sep = lex_.next();
                if (sep.kind == Tok::RParen) break;
                if (sep.kind != Tok::Comma) lex_.fail(sep.pos, kRParen);
            }
            out.cond = Condition::in(field, values, false, negated);
            return out;
        }
        if (atKeyword("IS")) {
            const QString field = fieldOf(left);
            lex_.next();
            bool not_ = false;
            if (atKeyword("NOT")) {
                lex_.next();
                not_ = true;
            }
            if (!atKeyword("NULL")) lex_.fail(lex_.peek().pos, QStringLiteral("NULL"));
            lex_.next();
            out.cond = Condition::isNull(field, not_);
            return out;
        }
        return left;
    }

    Lexer lex_;
};

} // namespace

// Throws CriteriaError when the text does not parse, an empty text included. Field names are not
// checked here; an unknown one surfaces in `compileCondition`.
Condition parseCriteria(const QString &text, const QVariantList &args) {
    return Parser(text, args).parse();
}

// ---------------------------------------------------------------------------------------------
// Compiler

namespace {

// The types whose comparisons are folded by the dialect unless the condition asks for an exact
// match.
bool isTextType(FieldType t) {
    return t == FieldType::Text || t == FieldType::Memo;
}

// Truth values without any constant in the text; the last one is SQL's "unknown".
const QString kTrueSql = QStringLiteral("(NULL IS NULL)");
const QString kFalseSql = QStringLiteral("(NULL IS NOT NULL)");
const QString kUnknownSql = QStringLiteral("(NULL = NULL)");

QString opSql(Condition::Op op) {
    switch (op) {
    case Condition::Op::Eq:
        return QStringLiteral("=");
    case Condition::Op::Ne:
        return QStringLiteral("<>");
    case Condition::Op::Lt:
        return QStringLiteral("<");
    case Condition::Op::Gt:
        return QStringLiteral(">");
    case Condition::Op::Le:
        return QStringLiteral("<=");
    case Condition::Op::Ge:
        return QStringLiteral(">=");
    }
    return {};
}

// The comma is taken as a decimal sign, not a separator of thousands: "1,5" is 1.5 and "1,234" is
// 1.234, while "1.234,5" ends up with two points and is refused. The finite test is needed because
// the conversion accepts words such as "inf".
std::optional<QVariant> numberFromText(const QString &text) {
    QString s = text.trimmed();
    if (s.isEmpty()) return std::nullopt;
    bool ok = false;
    const qlonglong n = s.toLongLong(&ok);
    if (ok) return QVariant(n);
    s.replace(u',', u'.');
    const double d = s.toDouble(&ok);
    if (ok && std::isfinite(d)) return QVariant(d);
    return std::nullopt;
}

// True counts as -1 and false as 0. Dates and anything else without a numeric reading give
// nothing, which the caller reports as a type mismatch.
std::optional<QVariant> asNumber(const QVariant &v) {
    switch (v.typeId()) {
    case QMetaType::Bool:
        return QVariant(qlonglong(v.toBool() ? -1 : 0));
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = v.toDouble();
        if (!std::isfinite(d)) return std::nullopt;
        return QVariant(d);
    }
    case QMetaType::ULongLong:
    case QMetaType::ULong:
        if (v.toULongLong() > quint64(std::numeric_limits<qlonglong>::max())) return QVariant(v.toDouble());
        return QVariant(v.toLongLong());
    case QMetaType::QString:
        return numberFromText(v.toString());
    default:
        if (isNumberValue(v)) return QVariant(v.toLongLong());
        return std::nullopt;
    }
}

// Accepts the words in English and Russian in any case, and the numbers 0, 1 and -1, also written
// as text. Another number, say 2, is refused instead of being taken for true.
std::optional<bool> asBool(const QVariant &v) {
    if (v.typeId() == QMetaType::Bool) return v.toBool();
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString().trimmed().toLower();
        if (s == u"true" || s == u"yes" || s == u"да" || s == u"истина") return true;
        if (s == u"false" || s == u"no" || s == u"нет" || s == u"ложь") return false;
    }
    if (v.typeId() == QMetaType::QString || isNumberValue(v)) {
        const auto n = asNumber(v);
        if (!n) return std::nullopt;
        const double d = n->toDouble();
        if (d == 0) return false;
        if (d == -1 || d == 1) return true;
    }
    return std::nullopt;
}

// The time of day is dropped. In text, points mean day first and slashes month first: 3.4.2025 is
// 3 April, 3/4/2025 is 4 March.
std::optional<QDate> asDate(const QVariant &v) {
    if (v.typeId() == QMetaType::QDate) {
        const QDate d = v.toDate();
        return d.isValid() ? std::optional<QDate>(d) : std::nullopt;
    }
    if (v.typeId() == QMetaType::QDateTime) {
        const QDate d = v.toDateTime().date();
        return d.isValid() ? std::optional<QDate>(d) : std::nullopt;
    }
    if (v.typeId() != QMetaType::QString) return std::nullopt;
    static const QRegularExpression ru(QStringLiteral("^([0-9]{1,2})\\.([0-9]{1,2})\\.([0-9]{2}|[0-9]{4})$"));
    const QString s = v.toString().trimmed();
    QDate d;
    if (auto m = ru.match(s); m.hasMatch())
        d = QDate(fullYear(m.captured(3)), m.captured(2).toInt(), m.captured(1).toInt());
    else
        d = readDateLiteral(s);
    return d.isValid() ? std::optional<QDate>(d) : std::nullopt;
}

// Gives the text to look for when a value of another type meets a text column. Fifteen digits hide
// binary rounding, so 0.1 + 0.2 is looked for as 0.3.
std::optional<QString> asText(const QVariant &v) {
    switch (v.typeId()) {
    case QMetaType::QString:
        return v.toString();
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::Double:
    case QMetaType::Float:
        return QString::number(v.toDouble(), 'g', 15);
    case QMetaType::QDate:
        return v.toDate().toString(QStringLiteral("dd.MM.yyyy"));
    default:
        if (isNumberValue(v)) return v.toString();
        return std::nullopt;
    }
}

// Serves one compilation. SQL is built strictly from left to right and a value is appended to
// `params` when its question mark is written; changing the order of either would bind values to
// the wrong places.
class Compiler {
  public:
    Compiler(const FieldResolver &fields, const SqlDialect &dialect) : fields_(fields), dialect_(dialect) {}

    QVariantList params;

    QString compile(const Condition &c) {
        switch (c.kind) {
        case Condition::Kind::And:
        case Condition::Kind::Or: {
            // No parts at all is decided here, because an empty pair of parentheses is not valid
            // SQL. A single part needs no joining.
            if (c.children.empty()) return c.kind == Condition::Kind::And ? kTrueSql : kFalseSql;
            if (c.children.size() == 1) return compile(*c.children.front());
            QStringList parts;
            for (const auto &child : c.children)
                parts << compile(*child);
            return joined(parts,
                          c.kind == Condition::Kind::And ? QStringLiteral(" AND ") : QStringLiteral(" OR "));
        }
        case Condition::Kind::Not: {
            const QString inner = c.children.empty() ? kTrueSql : compile(*c.children.front());
            return QStringLiteral("NOT (") + inner + u')';
        }
        case Condition::Kind::Value:
            if (isNull(c.value)) return kUnknownSql;
            return c.value.toBool() ? kTrueSql : kFalseSql;
        case Condition::Kind::Compare: {
            // The field is resolved before the value is looked at, so an unknown name is an error
            // even when the comparison is with NULL.
            const FieldRef f = field(c.field);
            return compare(f, c.field, c.op, c.value, c.exact);
        }
        case Condition::Kind::Like: {
            const FieldRef f = field(c.field);
            if (isNull(c.value)) return kUnknownSql;
            // Any column matches by its text: the dialect's LIKE takes care of numbers and dates.
            const QString pattern = c.value.toString();
            if (const QString fault = likePatternFault(pattern); !fault.isEmpty())
                throw DbError(err::SyntaxError, fault);
            const QString sql = dialect_.likeCondition(f.sql, pattern, params);
            // NOT around the whole test keeps an unknown result unknown, so negating does not
            // bring in rows where the test has no answer.
            return c.negated ? QStringLiteral("NOT (") + sql + u')' : sql;
        }
        case Condition::Kind::IsNull: {
            const FieldRef f = field(c.field);
            return f.sql + (c.negated ? QStringLiteral(" IS NOT NULL") : QStringLiteral(" IS NULL"));
        }
        case Condition::Kind::In:
            return in(c);
        }
        return kFalseSql;
    }

  private:
    // SQLite parses a run of ANDs or ORs into a tree as deep as the run is long and refuses one
    // past a thousand terms: long runs are nested in halves, a depth that grows with the logarithm.
    static QString joined(const QStringList &parts, const QString &op, qsizetype from = 0, qsizetype n = -1) {
        // The default means the whole list. 65 parts are split into 32 and 33, each in its own
        // parentheses; the order is kept, so the question marks still match `params`.
        if (n < 0) n = parts.size();
        constexpr qsizetype flat = 64;
        if (n <= flat) return u'(' + parts.mid(from, n).join(op) + u')';
        const qsizetype half = n / 2;
        return u'(' + joined(parts, op, from, half) + op + joined(parts, op, from + half, n - half) + u')';
    }

    // Throws for a name the resolver does not know, so callers always get a usable column.
    FieldRef field(const QString &name) {
        auto f = fields_.resolve(name);
        if (!f) throw DbError(err::UnknownName, QStringLiteral("Имя поля '%1' не найдено").arg(name));
        return *f;
    }

    [[noreturn]] static void mismatch(const QString &name) {
        throw DbError(err::TypeMismatch,
                      QStringLiteral("Несоответствие типов данных в условии: поле '%1'").arg(name));
    }

    // The value in the form the field's column holds; null stays null.
    QVariant convert(const QVariant &v, FieldType t, const QString &name) {
        // Null is let through for every type and is settled by the caller: unknown in a
        // comparison, a literal NULL in a list.
        if (isNull(v)) return QVariant();
        if (isNumeric(t)) {
            if (auto n = asNumber(v)) return *n;
        } else if (t == FieldType::Boolean) {
            if (auto b = asBool(v)) return *b;
        } else if (t == FieldType::Date) {
            if (auto d = asDate(v)) return *d;
        } else if (auto s = asText(v)) {
            return *s;
        }
        mismatch(name);
    }

    // NULL is written into the SQL and adds no parameter; any other value adds exactly one. With
    // `foldIt` the mark is wrapped in the same folding as the column, as both sides must be folded
    // alike to match.
    QString placeholder(const QVariant &v, bool foldIt) {
        if (isNull(v)) return QStringLiteral("NULL");
        // No engine stores it in a text: SQLite would cut the value there, PostgreSQL refuses it.
        if (v.typeId() == QMetaType::QString && v.toString().contains(QChar(0)))
            throw DbError(err::TypeMismatch,
                          QStringLiteral("Значение в условии содержит символ с кодом 0: такой символ в "
                                         "тексте не ищется."));
        params << v;
        return foldIt ? dialect_.fold(QStringLiteral("?")) : QStringLiteral("?");
    }

    QString compare(const FieldRef &f, const QString &name, Condition::Op op, const QVariant &raw,
                    bool exact) {
        const QVariant v = convert(raw, f.type, name);
        // Comparing with NULL is unknown whatever the operator, even for "=" and "<>"; only IS
        // NULL finds empty fields.
        if (isNull(v)) return kUnknownSql;
        if (f.type == FieldType::Boolean) return compareBool(f, op, v.toBool());
        const bool foldIt = isTextType(f.type) && !exact;
        const QString lhs = foldIt ? dialect_.fold(f.sql) : f.sql;
        return lhs + u' ' + opSql(op) + u' ' + placeholder(v, foldIt);
    }

    // Every comparison becomes an equality with true or false, which an index serves (the schema
    // holds Yes/No as 0/1 or as a boolean, never as -1). Order follows True = -1 < False = 0.
    QString compareBool(const FieldRef &f, Condition::Op op, bool b) {
        // The operator is tried on both possible column values. For "> True" the value is -1: -1 >
        // -1 fails and 0 > -1 holds, so the result is an equality with false.
        const int value = b ? -1 : 0;
        bool holdsTrue = false, holdsFalse = false;
        auto test = [&](int x) {
            switch (op) {
            case Condition::Op::Eq:
                return x == value;
            case Condition::Op::Ne:
                return x != value;
            case Condition::Op::Lt:
                return x < value;
            case Condition::Op::Gt:
                return x > value;
            case Condition::Op::Le:
                return x <= value;
            case Condition::Op::Ge:
                return x >= value;
            }
            return false;
        };
        holdsTrue = test(-1);
        holdsFalse = test(0);
        // Both hold, as for "<= False". Comparing the column with itself is true for any stored
        // value yet unknown for NULL, as the original comparison would be; a plain true would let
        // NULL rows in.
        if (holdsTrue && holdsFalse)
            return QStringLiteral("(") + f.sql + QStringLiteral(" = ") + f.sql + u')';
        // Neither holds, as for "< True": false for any stored value and again unknown for NULL.
        if (!holdsTrue && !holdsFalse)
            return QStringLiteral("(") + f.sql + QStringLiteral(" <> ") + f.sql + u')';
        // Exactly one holds here, so `holdsTrue` is itself the value to look for.
        params << holdsTrue;
        return f.sql + QStringLiteral(" = ?");
    }

    QString in(const Condition &c) {
        const FieldRef f = field(c.field);
        // SQL has no empty list. The constant answer applies to every row, those with NULL in the
        // column included.
        if (c.values.isEmpty()) return c.negated ? kTrueSql : kFalseSql;
        if (f.type == FieldType::Boolean) {
            // Each member as its own comparison, for the two forms of true; the same
            // three-valued result as IN.
            QStringList parts;
            for (const QVariant &v : c.values)
                parts << compare(f, c.field, Condition::Op::Eq, v, c.exact);
            const QString any = parts.size() == 1 ? parts.front() : u'(' + parts.join(u" OR ") + u')';
            return c.negated ? QStringLiteral("NOT (") + any + u')' : any;
        }
        const bool foldIt = isTextType(f.type) && !c.exact;
        QStringList items;
        // A NULL member stays in the list as a literal, with SQL's usual effect: NOT IN is then
        // never true.
        for (const QVariant &v : c.values)
            items << placeholder(convert(v, f.type, c.field), foldIt);
        return (foldIt ? dialect_.fold(f.sql) : f.sql) +
               (c.negated ? QStringLiteral(" NOT IN (") : QStringLiteral(" IN (")) +
               items.join(QStringLiteral(", ")) + u')';
    }

    const FieldResolver &fields_;
    const SqlDialect &dialect_;
};

} // namespace

// The field resolver and dialect are needed only during the call. The returned values stand in the
// order of the question marks in the returned SQL.
CompiledCondition compileCondition(const Condition &c, const FieldResolver &fields,
                                   const SqlDialect &dialect) {
    Compiler comp(fields, dialect);
    CompiledCondition out;
    out.sql = comp.compile(c);
    // PostgreSQL takes at most 65535 values a statement and SQLite more: one bound for both, with
    // room for those a record set adds, so that a filter either engine takes the other takes too.
    if (comp.params.size() > MaxConditionValues)
        throw DbError(
            err::Other,
            QStringLiteral("Условие слишком велико: в нем больше %1 значений.").arg(MaxConditionValues));
    out.params = comp.params;
    return out;
}

QString dateLiteral(const QDate &d) {
    // Gives an empty string for an invalid date or a year outside four digits, so check for it
    // before putting the result into a condition.
    if (!d.isValid() || d.year() < 1 || d.year() > 9999) return {};
    // Month first, as the lexer reads it: 5 March 2025 is #3/5/2025#. The year is padded to four
    // digits so that year 25 is written 0025 and not read back as 2025.
    return QStringLiteral("#%1/%2/%3#").arg(d.month()).arg(d.day()).arg(d.year(), 4, 10, QLatin1Char('0'));
}

} // namespace nortap::data
