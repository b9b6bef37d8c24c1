// The two engines' forms of the SQL the layer writes, and the functions that give SQLite the same
// case folding, pattern matching and alphabetical order as the server.

#include "SqlDialect.h"

#include "LikePattern.h"

#include <sqlite3.h>

namespace nortap::data {

QString foldText(const QString &s) {
    return s.toCaseFolded();
}

// Folding comes first, so that one replacement serves both cases of ё: "Ёлка" folds to "ёлка" and
// gives the key "елка".
QString orderKey(const QString &s) {
    QString f = foldText(s);
    f.replace(QChar(0x0451), QChar(0x0435));
    return f;
}

namespace {

// Alphabetic order without regard to case; ё sorts with е.
int compareFolded(const QString &a, const QString &b) {
    // Three passes, each deciding only what the one before left equal: ё as е, then ё apart from
    // е, then letter case. "Ёлка" and "елка" tie in the first and part in the second; "Елка" and
    // "елка" part only in the third. So 0 comes back for identical texts alone, and the order
    // stays the same from run to run.
    QString fa = a.toCaseFolded(), fb = b.toCaseFolded();
    QString pa = fa, pb = fb;
    pa.replace(QChar(0x0451), QChar(0x0435));
    pb.replace(QChar(0x0451), QChar(0x0435));
    int c = pa.compare(pb);
    if (c == 0) c = fa.compare(fb);
    if (c == 0) c = a.compare(b);
    return c;
}

// The text must be asked for before its length: the first call may convert the value to UTF-8, and
// the byte count is then that of the converted text. A NULL value gives a null QString.
QString sqliteText(sqlite3_value *v) {
    const auto *t = reinterpret_cast<const char *>(sqlite3_value_text(v));
    return t ? QString::fromUtf8(t, sqlite3_value_bytes(v)) : QString();
}

void sqlFold(sqlite3_context *ctx, int, sqlite3_value **argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    QByteArray r = foldText(sqliteText(argv[0])).toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes, which die with r on return.
    sqlite3_result_text(ctx, r.constData(), int(r.size()), SQLITE_TRANSIENT);
}

// nt_like(value, pattern)
void sqlLike(sqlite3_context *ctx, int, sqlite3_value **argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    // The pattern is the same for every row of a statement: read it once and keep it with the statement.
    const auto *pattern = static_cast<const LikePattern *>(sqlite3_get_auxdata(ctx, 1));
    // SQLite keeps this data between rows only for an argument that is constant in the statement;
    // a pattern read from a column is parsed again for each row.
    if (!pattern) {
        sqlite3_set_auxdata(ctx, 1, new LikePattern(sqliteText(argv[1]).toCaseFolded()),
                            [](void *p) { delete static_cast<LikePattern *>(p); });
        // Read back rather than kept from the new above: SQLite owns the object from then on and
        // may already have deleted it, for want of memory say.
        pattern = static_cast<const LikePattern *>(sqlite3_get_auxdata(ctx, 1));
    }
    if (pattern) {
        sqlite3_result_int(ctx, pattern->matches(sqliteText(argv[0]).toCaseFolded()) ? 1 : 0);
        return;
    }
    // Reached when SQLite did not keep the parsed pattern; the row is still answered, without the
    // cache.
    sqlite3_result_int(ctx, accessLike(sqliteText(argv[0]), sqliteText(argv[1])) ? 1 : 0);
}

// A key whose binary order is the alphabetic order without regard to case (ё with е).
void sqlSortKey(sqlite3_context *ctx, int, sqlite3_value **argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    // Unlike the collation, the key has no tie-break: "Ёлка" and "елка" get the same one, and
    // their order among themselves is left open.
    QByteArray r = orderKey(sqliteText(argv[0])).toUtf8();
    sqlite3_result_text(ctx, r.constData(), int(r.size()), SQLITE_TRANSIENT);
}

// SQLite passes lengths in bytes and texts that need not end in a zero, hence the explicit sizes.
int sqlCollate(void *, int la, const void *a, int lb, const void *b) {
    return compareFolded(QString::fromUtf8(static_cast<const char *>(a), la),
                         QString::fromUtf8(static_cast<const char *>(b), lb));
}

// The nt_ functions named here exist only on a connection that went through
// registerSqliteFunctions; on another one the statements fail.
class SqliteDialect : public SqlDialect {
  public:
    Engine engine() const override { return Engine::SQLite; }
    QString fold(const QString &e) const override {
        return QStringLiteral("nt_fold(") + e + QLatin1Char(')');
    }
    QString like(const QString &e, const QString &p) const override {
        return QStringLiteral("nt_like(") + e + QStringLiteral(", ") + p + QLatin1Char(')');
    }
    // Passed on in the Access form, since nt_like folds and parses it itself.
    QVariant likeParameter(const QString &pattern) const override { return pattern; }
    QString textOrder(const QString &e) const override {
        return QStringLiteral("nt_sortkey(") + e + QLatin1Char(')');
    }
    // SQLite counts NULL as less than any value, so it already comes first going up and last going
    // down.
    QString nullsOrder(bool) const override { return {}; }
    QString boolLiteral(bool b) const override { return b ? QStringLiteral("1") : QStringLiteral("0"); }
    QString sameAs(const QString &e, const QString &p) const override {
        return e + QStringLiteral(" IS ") + p;
    }
};

// Uses the server's own lower() for folding and turns Access patterns into regular expressions or
// LIKE patterns before they are sent.
class PgDialect : public SqlDialect {
  public:
    Engine engine() const override { return Engine::PostgreSQL; }
    QString fold(const QString &e) const override { return QStringLiteral("lower(") + e + QLatin1Char(')'); }
    QString like(const QString &e, const QString &p) const override {
        return QStringLiteral("(lower(CAST(") + e + QStringLiteral(" AS text)) ~ CAST(") + p +
               QStringLiteral(" AS text))");
    }
    QVariant likeParameter(const QString &pattern) const override {
        // Lowered before translation because the other side of the comparison is lowered too; a
        // capital in the pattern would otherwise match nothing.
        return LikePattern(pattern.toLower()).regex();
    }
    // LIKE where it says the same; otherwise LIKE first, whose matcher never backtracks further than
    // the last %, and the regular expression only on the rows it lets through.
    QString likeCondition(const QString &e, const QString &pattern, QVariantList &params) const override {
        // The parameters must be appended in the order of the question marks: the LIKE pattern,
        // then the regular expression if there is one. In the longer form the expression stands
        // twice, so it must hold no placeholder of its own.
        const LikePattern p(pattern.toLower());
        const QString text = QStringLiteral("lower(CAST(") + e + QStringLiteral(" AS text))");
        params << p.sqlLike();
        if (p.plain()) return QStringLiteral("(") + text + QStringLiteral(" LIKE ?)");
        params << p.regex();
        return QStringLiteral("(") + text + QStringLiteral(" LIKE ? AND ") + text + QStringLiteral(" ~ ?)");
    }
    QString textOrder(const QString &e) const override {
        return QStringLiteral("lower(") + e + QLatin1Char(')');
    }
    QString nullsOrder(bool descending) const override {
        return descending ? QStringLiteral(" NULLS LAST") : QStringLiteral(" NULLS FIRST");
    }
    QString boolLiteral(bool b) const override {
        return b ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    }
    // A plain = would give NULL, not true, for two NULLs.
    QString sameAs(const QString &e, const QString &p) const override {
        return e + QStringLiteral(" IS NOT DISTINCT FROM ") + p;
    }
};

} // namespace

QString SqlDialect::quote(const QString &identifier) const {
    QString s = identifier;
    // Inner quotes are doubled before the outer ones are added: a"b becomes "a""b", and the name
    // cannot end early.
    s.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + s + QLatin1Char('"');
}

std::unique_ptr<SqlDialect> makeDialect(Engine engine) {
    if (engine == Engine::SQLite) return std::make_unique<SqliteDialect>();
    return std::make_unique<PgDialect>();
}

void registerSqliteFunctions(sqlite3 *h) {
    if (!h) return;
    // SQLITE_DETERMINISTIC allows these functions in indexes on expressions. An index holds the
    // results it was built with, so a change to the folding or to the sort key calls for
    // rebuilding such indexes; the same goes for indexes under the collation.
    sqlite3_create_function_v2(h, "nt_fold", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, sqlFold, nullptr,
                               nullptr, nullptr);
    sqlite3_create_function_v2(h, "nt_like", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, sqlLike, nullptr,
                               nullptr, nullptr);
    sqlite3_create_function_v2(h, "nt_sortkey", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, sqlSortKey,
                               nullptr, nullptr, nullptr);
    sqlite3_create_collation_v2(h, "nt_nocase", SQLITE_UTF8, nullptr, sqlCollate, nullptr);
}

} // namespace nortap::data
