#pragma once
// Conditions on the fields of a record set: parsed from the text the windows and users write
// ("Код= 5", "[Имя] LIKE '*12*' AND NOT Выбрано", "Установлен >= #3/5/1999#"), or built in code,
// and compiled to SQL in which every constant is a bound parameter.

#include "Database.h"
#include "Error.h"

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <memory>
#include <vector>

namespace nortap::data {

class Condition {
  public:
    enum class Kind { And, Or, Not, Compare, Like, IsNull, In, Value };
    enum class Op { Eq, Ne, Lt, Gt, Le, Ge };

    Kind kind = Kind::Value;
    Op op = Op::Eq;
    QString field;        // Compare, Like, IsNull, In: the field's name as written
    QVariant value;       // Compare, Like: the constant; Value: a constant truth value
    QVariantList values;  // In
    bool exact = false;   // Compare/In on texts: case-sensitive (secrecy classes)
    bool negated = false; // Like: NOT LIKE; IsNull: IS NOT NULL; In: NOT IN
    std::vector<std::shared_ptr<const Condition>> children; // And, Or, Not

    static Condition compare(const QString &field, Op op, const QVariant &v, bool exact = false);
    static Condition like(const QString &field, const QString &accessPattern);
    static Condition isNull(const QString &field, bool negated = false);
    static Condition in(const QString &field, const QVariantList &values, bool exact = false,
                        bool negated = false);
    static Condition allOf(const std::vector<Condition> &parts);
    static Condition anyOf(const std::vector<Condition> &parts);
    static Condition negate(const Condition &c);
    static Condition truth(bool b);
};

// A criterion that cannot be parsed: number 3075, with the position (0-based) and what was expected.
class CriteriaError : public DbError {
  public:
    CriteriaError(int position, const QString &expected, const QString &text);
    int position() const { return position_; }
    const QString &expected() const { return expected_; }
    const QString &criterion() const { return criterion_; } // the text that was parsed

  private:
    int position_;
    QString expected_;
    QString criterion_;
};

// Parses the criteria language: comparisons (= <> < > <= >=), [NOT] LIKE, IS [NOT] NULL,
// [NOT] IN (...), AND, OR, NOT, parentheses; names plain or in [brackets], table-qualified
// (Марки.Имя, [Типы знаков].[Наименование]); numbers, 'texts' and "texts", #m/d/yyyy# dates,
// True/False/Null; ? takes the next of `args` (a value never spliced into text).
// A bare field name stands for "field <> 0" (Yes/No fields). Throws CriteriaError.
Condition parseCriteria(const QString &text, const QVariantList &args = {});

struct FieldRef {
    QString sql; // the SQL expression of the field (qualified column)
    FieldType type = FieldType::Text;
};

class FieldResolver {
  public:
    virtual ~FieldResolver() = default;
    // The field a name in a criterion stands for, or nothing when it names no field.
    virtual std::optional<FieldRef> resolve(const QString &name) const = 0;
};

struct CompiledCondition {
    QString sql;
    QVariantList params;
};

// Compiles a condition; a name that resolves to no field throws DbError 3070 naming it.
// Constants are converted to the field's type (a text that is no number against a number
// field throws 3421). Texts compare without regard to case unless `exact`.
// A condition of more values is refused (3146), alike on every engine.
constexpr int MaxConditionValues = 65000;
CompiledCondition compileCondition(const Condition &c, const FieldResolver &fields,
                                   const SqlDialect &dialect);

// "#m/d/yyyy#", the form the criteria language reads dates in.
QString dateLiteral(const QDate &d);

} // namespace nortap::data
