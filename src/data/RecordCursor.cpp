#include "RecordCursor.h"

#include <QSqlDriver>
#include <QSqlError>
#include <algorithm>
#include <charconv>
#include <libpq-fe.h>
#include <sqlite3.h>

namespace nortap::data {

namespace {

// PostgreSQL's type numbers the reading tells apart.
enum : unsigned {
    BoolOid = 16,
    Int8Oid = 20,
    Int2Oid = 21,
    Int4Oid = 23,
    Float4Oid = 700,
    Float8Oid = 701,
    DateOid = 1082,
    TimestampOid = 1114,
    TimestampTzOid = 1184,
    NumericOid = 1700,
};

// A statement of its own on the connection's handle, finished however it ends.
struct Statement {
    sqlite3_stmt *st = nullptr;
    ~Statement() { sqlite3_finalize(st); }
};

DbError sqliteError(const Database &db, sqlite3 *h) {
    return db.translate(QSqlError(QString(), QString::fromUtf8(sqlite3_errmsg(h)), QSqlError::StatementError,
                                  QString::number(sqlite3_extended_errcode(h))));
}

// A value bound as the layer binds it for SQLite: dates as text, yes/no as 1 and 0.
int bindSqlite(sqlite3_stmt *st, int at, const QVariant &v, std::vector<QByteArray> &keep) {
    if (!v.isValid() || v.isNull()) return sqlite3_bind_null(st, at);
    switch (v.typeId()) {
    case QMetaType::Bool:
        return sqlite3_bind_int(st, at, v.toBool() ? 1 : 0);
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return sqlite3_bind_int64(st, at, v.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return sqlite3_bind_double(st, at, v.toDouble());
    case QMetaType::QByteArray:
        keep.push_back(v.toByteArray());
        return sqlite3_bind_blob(st, at, keep.back().constData(), int(keep.back().size()), SQLITE_STATIC);
    case QMetaType::QDate:
        keep.push_back(v.toDate().toString(QStringLiteral("yyyy-MM-dd")).toUtf8());
        break;
    case QMetaType::QDateTime: {
        const QDateTime dt = v.toDateTime();
        keep.push_back((dt.time() == QTime(0, 0) ? dt.date().toString(QStringLiteral("yyyy-MM-dd"))
                                                 : dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
                           .toUtf8());
        break;
    }
    default:
        keep.push_back(v.toString().toUtf8());
    }
    return sqlite3_bind_text(st, at, keep.back().constData(), int(keep.back().size()), SQLITE_STATIC);
}

// A value as PostgreSQL reads it from text, dates as timestamps at midnight.
QByteArray pgText(const QVariant &v) {
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool() ? "true" : "false";
    case QMetaType::Double:
    case QMetaType::Float:
        return QByteArray::number(v.toDouble(), 'g', 17);
    case QMetaType::QDate:
        return v.toDate().toString(QStringLiteral("yyyy-MM-dd 00:00:00")).toUtf8();
    case QMetaType::QDateTime:
        return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toUtf8();
    default:
        return v.toString().toUtf8();
    }
}

template <typename T> bool parse(const char *s, int n, T &out) {
    const auto r = std::from_chars(s, s + n, out);
    return r.ec == std::errc() && r.ptr == s + n;
}

} // namespace

RecordCursor::RecordCursor(const RecordSource &source, Database *db, int pageRows)
    : set_(RecordSet::open(source, db)), pageRows_(std::max(1, pageRows)) {
    width_ = std::size_t(set_->fieldCount()) + set_->orderExpr_.size();
    shown_.resize(std::size_t(set_->fieldCount()));
}

RecordCursor::~RecordCursor() = default;

bool RecordCursor::next() {
    if (started_ && at_ + 1 < rows_) {
        ++at_;
        return true;
    }
    if (ended_) return false;
    readPage();
    started_ = true;
    at_ = 0;
    return rows_ > 0;
}

void RecordCursor::readPage() {
    const RecordSet &s = *set_;
    const int nf = s.fieldCount();
    QStringList cols;
    for (int c = 0; c < nf; ++c)
        cols << s.fieldSql_[c];
    for (const QString &e : s.orderExpr_)
        cols << e;
    QVariantList params;
    QString w = s.where(QString(), params);
    if (rows_ > 0) {
        // After the last row read, by the order's values kept behind the shown fields.
        at_ = rows_ - 1;
        std::vector<QVariant> order;
        for (std::size_t c = std::size_t(nf); c < width_; ++c)
            order.push_back(engineValue(cell(int(c))));
        w += (w.isEmpty() ? QStringLiteral(" WHERE ") : QStringLiteral(" AND ")) +
             s.beyond(order, false, params);
    }
    const QString sql = QStringLiteral("SELECT ") + cols.join(QStringLiteral(", ")) +
                        QStringLiteral(" FROM ") + s.fromSql_ + w + QStringLiteral(" ORDER BY ") +
                        s.orderBy(false) + QStringLiteral(" LIMIT ?");
    params << pageRows_;
    cells_.clear();
    bytes_.clear();
    rows_ = at_ = 0;
    if (s.db_->engine() == Engine::SQLite)
        readSqlite(sql, params);
    else
        readPg(sql, params);
    ended_ = rows_ < std::size_t(pageRows_);
}

void RecordCursor::readSqlite(const QString &sql, const QVariantList &params) {
    const Database &db = *set_->db_;
    auto *h = static_cast<sqlite3 *>(db.sqliteHandle());
    Statement q;
    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v2(h, text.constData(), int(text.size()), &q.st, nullptr) != SQLITE_OK)
        throw sqliteError(db, h);
    std::vector<QByteArray> keep;
    for (int i = 0; i < params.size(); ++i)
        if (bindSqlite(q.st, i + 1, params[i], keep) != SQLITE_OK) throw sqliteError(db, h);
    const int n = int(width_);
    cells_.reserve(width_ * std::size_t(pageRows_));
    int rc;
    while ((rc = sqlite3_step(q.st)) == SQLITE_ROW) {
        for (int c = 0; c < n; ++c) {
            Cell cell;
            switch (sqlite3_column_type(q.st, c)) {
            case SQLITE_INTEGER:
                cell.kind = Cell::Integer;
                cell.integer = sqlite3_column_int64(q.st, c);
                break;
            case SQLITE_FLOAT:
                cell.kind = Cell::Real;
                cell.real = sqlite3_column_double(q.st, c);
                break;
            case SQLITE_NULL:
                break;
            default: {
                const auto *t = static_cast<const char *>(sqlite3_column_blob(q.st, c));
                cell.kind = Cell::Text;
                cell.at = bytes_.size();
                cell.size = sqlite3_column_bytes(q.st, c);
                bytes_.append(t, cell.size);
            }
            }
            cells_.push_back(cell);
        }
        ++rows_;
    }
    if (rc != SQLITE_DONE) throw sqliteError(db, h);
}

void RecordCursor::readPg(const QString &sql, const QVariantList &params) {
    const Database &db = *set_->db_;
    const QVariant handle = db.qt().driver()->handle();
    PGconn *conn = handle.isValid() ? *static_cast<PGconn *const *>(handle.constData()) : nullptr;
    if (!conn) throw DbError(err::CannotOpen, QStringLiteral("Нет соединения с сервером"));
    QString text;
    int n = 0;
    for (QChar ch : sql)
        text += ch == QLatin1Char('?') ? QStringLiteral("$%1").arg(++n) : QString(ch);
    std::vector<QByteArray> values;
    std::vector<const char *> pointers;
    for (const QVariant &v : params)
        values.push_back(v.isNull() ? QByteArray() : pgText(v));
    for (int i = 0; i < params.size(); ++i)
        pointers.push_back(params[i].isNull() ? nullptr : values[std::size_t(i)].constData());
    std::unique_ptr<PGresult, void (*)(PGresult *)> r(PQexecParams(conn, text.toUtf8().constData(),
                                                                   int(pointers.size()), nullptr,
                                                                   pointers.data(), nullptr, nullptr, 0),
                                                      PQclear);
    if (PQresultStatus(r.get()) != PGRES_TUPLES_OK) {
        const char *state = PQresultErrorField(r.get(), PG_DIAG_SQLSTATE);
        throw db.translate(QSqlError(QString(), QString::fromUtf8(PQresultErrorMessage(r.get())).trimmed(),
                                     QSqlError::StatementError, QString::fromLatin1(state ? state : "")));
    }
    const int rows = PQntuples(r.get()), width = int(width_);
    std::vector<unsigned> oids(width_);
    for (int c = 0; c < width; ++c)
        oids[std::size_t(c)] = PQftype(r.get(), c);
    cells_.reserve(width_ * std::size_t(rows));
    for (int i = 0; i < rows; ++i) {
        for (int c = 0; c < width; ++c) {
            Cell cell;
            if (!PQgetisnull(r.get(), i, c)) {
                const char *v = PQgetvalue(r.get(), i, c);
                const int len = PQgetlength(r.get(), i, c);
                cell.oid = oids[std::size_t(c)];
                if ((cell.oid == Int8Oid || cell.oid == Int4Oid || cell.oid == Int2Oid) &&
                    parse(v, len, cell.integer)) {
                    cell.kind = Cell::Integer;
                } else if ((cell.oid == Float8Oid || cell.oid == Float4Oid || cell.oid == NumericOid) &&
                           parse(v, len, cell.real)) {
                    cell.kind = Cell::Real;
                } else {
                    cell.kind = Cell::Text;
                    cell.at = bytes_.size();
                    cell.size = len;
                    bytes_.append(v, len);
                }
            }
            cells_.push_back(cell);
        }
    }
    rows_ = std::size_t(rows);
}

QVariant RecordCursor::engineValue(const Cell &c) const {
    switch (c.kind) {
    case Cell::Null:
        return {};
    case Cell::Integer:
        if (c.oid == Int4Oid || c.oid == Int2Oid) return int(c.integer);
        return qlonglong(c.integer);
    case Cell::Real:
        return c.real;
    case Cell::Text:
        break;
    }
    const QString s = QString::fromUtf8(bytes_.constData() + c.at, c.size);
    switch (c.oid) {
    case BoolOid:
        return s == QLatin1String("t");
    case DateOid:
        return QDate::fromString(s, Qt::ISODate);
    case TimestampOid:
    case TimestampTzOid:
        return QDateTime::fromString(s, Qt::ISODate);
    case Float4Oid:
    case Float8Oid:
    case NumericOid:
        return s.toDouble();
    default:
        return s;
    }
}

QVariant RecordCursor::value(int i) const {
    return Database::fromEngine(engineValue(cell(i)), set_->fields_[std::size_t(i)].type);
}

bool RecordCursor::isNull(int i) const {
    return value(i).isNull();
}

QByteArrayView RecordCursor::text(int i) const {
    const Cell &c = cell(i);
    const FieldType t = set_->fields_[std::size_t(i)].type;
    if (c.kind == Cell::Text && (t == FieldType::Text || t == FieldType::Memo))
        return QByteArrayView(bytes_.constData() + c.at, c.size);
    if (c.kind == Cell::Null) return {};
    QByteArray &s = shown_[std::size_t(i)];
    s = value(i).toString().toUtf8();
    return s;
}

bool RecordCursor::number(int i, double *v) const {
    const Cell &c = cell(i);
    const FieldType t = set_->fields_[std::size_t(i)].type;
    if (c.kind == Cell::Real && isNumeric(t)) {
        *v = c.real;
        return true;
    }
    if (c.kind == Cell::Integer && isNumeric(t)) {
        *v = double(c.integer);
        return true;
    }
    if (c.kind == Cell::Null) return false;
    const QVariant x = value(i);
    bool ok = false;
    if (!x.isNull()) *v = x.toDouble(&ok);
    return ok;
}

} // namespace nortap::data
