#pragma once
// The SQL pieces that differ between the engines, and the text folding and alphabetical order that
// SQLite gets from functions of the layer's own (registered on each of its connections).

#include "ConnectionInfo.h"

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <memory>

struct sqlite3;

namespace nortap::data {

// The SQL pieces that differ between the engines.
class SqlDialect {
  public:
    virtual ~SqlDialect() = default;
    virtual Engine engine() const = 0;
    QString quote(const QString &identifier) const; // "name" with inner quotes doubled
    // An expression comparing texts without regard to letter case (Cyrillic included).
    virtual QString fold(const QString &expr) const = 0;
    // expr LIKE pattern, where the pattern parameter is given in the Access form (* ? # [..]).
    virtual QString like(const QString &expr, const QString &patternPlaceholder) const = 0;
    // The parameter value for such a pattern.
    virtual QVariant likeParameter(const QString &accessPattern) const = 0;
    // The whole condition "expr LIKE pattern" with its parameters appended to `params`: an engine
    // may need the pattern itself to choose its form.
    virtual QString likeCondition(const QString &expr, const QString &accessPattern,
                                  QVariantList &params) const {
        params << likeParameter(accessPattern);
        return like(expr, QStringLiteral("?"));
    }
    // ORDER BY term for a text column, alphabetic without regard to case.
    virtual QString textOrder(const QString &expr) const = 0;
    // What follows ASC or DESC so that empty values come first going up and last going down,
    // as on SQLite (and in the Access registers); PostgreSQL would put them the other way.
    virtual QString nullsOrder(bool descending) const = 0;
    virtual QString boolLiteral(bool b) const = 0;
    // expr equals the parameter, NULL equal to NULL.
    virtual QString sameAs(const QString &expr, const QString &placeholder) const = 0;
};

// A statement's text from a pattern and its pieces (quoted names, numbers, nested statements), put
// in one pass: a piece that holds "%1" stays as it is, where a chain of arg() calls would fill it in.
inline QString sqlPiece(const QString &s) {
    return s;
}
inline QString sqlPiece(qint64 n) {
    return QString::number(n);
}
template <typename... Pieces> QString sqlText(const QString &pattern, const Pieces &...pieces) {
    return pattern.arg(sqlPiece(pieces)...);
}

// The dialect of an engine.
std::unique_ptr<SqlDialect> makeDialect(Engine engine);
// Registers on a SQLite connection the functions and the collation the SQLite dialect names
// (nt_fold, nt_like, nt_sortkey, nt_nocase).
void registerSqliteFunctions(sqlite3 *h);

// Text folding used by the case-insensitive comparisons (the same on every engine).
QString foldText(const QString &s);
// The alphabetical order key of a text on SQLite (folded, ё with е): its binary order is the order.
QString orderKey(const QString &s);
} // namespace nortap::data
