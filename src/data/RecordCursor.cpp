/*
 * Walks a source's rows forward, one LIMIT page at a time and without an OFFSET. The SQL pieces
 * come from a RecordSet; a page's query selects the shown fields and then the order's values, and
 * the last row of a full page leaves those values in after_ as the starting point of the next
 * page. next() drives startPage() and endPage(), so there is a current row only between a next()
 * that gave true and the following call. cell() hides which engine holds the row, and the readers
 * of values, texts, numbers and dates go through it.
 */
#include "RecordCursor.h"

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

// A kept statement's reading: reset however it ends, which lets go of the file's read lock.
struct Reading {
    sqlite3_stmt *st;
    ~Reading() {
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
    }
};

// A value bound as the layer binds it for SQLite: dates as text, yes/no as 1 and 0.
int bindSqlite(sqlite3_stmt *st, int at, const QVariant &v, std::vector<QByteArray> &keep) {
    // Texts and blobs are bound without a copy, so `keep` must outlive the statement's reading. It
    // may grow between bindings: moving a QByteArray does not move the bytes it points to.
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
    // Midnight is written as the day alone, so that it compares equal to a stored plain date:
    // 2024-03-05 00:00 becomes "2024-03-05", while 14:30 becomes "2024-03-05 14:30:00".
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
        // Seventeen significant digits bring any double back unchanged, which matters when an
        // order value read from one page is compared in the next.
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

// At least one row a page: with 0 an empty page would count as full (0 == 0) and next() would ask
// for pages forever.
RecordCursor::RecordCursor(const RecordSource &source, Database *db, int pageRows)
    : set_(RecordSet::open(source, db)), pageRows_(std::max(1, pageRows)) {
    width_ = set_->fieldCount() + int(set_->orderExpr_.size());
    shown_.resize(std::size_t(set_->fieldCount()));
}

RecordCursor::~RecordCursor() {
    // The page ends first, as statement_ is one of the kept statements and must not be reset once
    // finalized.
    endPage();
    for (void *st : std::as_const(kept_))
        sqlite3_finalize(static_cast<sqlite3_stmt *>(st));
}

// Loops because a page may turn out empty. With 4096 rows a page and 8192 rows in all, the second
// page is full too, so a third is asked for, gives nothing and ends the reading.
bool RecordCursor::next() {
    while (!ended_) {
        if (!started_) {
            startPage();
            started_ = true;
        }
        if (statement_) {
            auto *st = static_cast<sqlite3_stmt *>(statement_);
            const int rc = sqlite3_step(st);
            if (rc == SQLITE_ROW) {
                if (++inPage_ == pageRows_)
                    for (int c = set_->fieldCount(); c < width_; ++c)
                        after_.push_back(engineValue(cell(c)));
                return true;
            }
            if (rc != SQLITE_DONE) {
                // The error is taken before endPage(), since resetting the statement may change
                // what the handle reports.
                const DbError e = set_->db_->sqliteError();
                endPage();
                ended_ = true;
                throw e;
            }
        } else if (result_) {
            auto *r = static_cast<PGresult *>(result_);
            if (inPage_ < PQntuples(r)) {
                // The count goes up before the cells are read: on PostgreSQL cell() takes row
                // inPage_ - 1. The order's values are copied out here because endPage() frees the
                // memory they lie in.
                if (++inPage_ == pageRows_)
                    for (int c = set_->fieldCount(); c < width_; ++c)
                        after_.push_back(engineValue(cell(c)));
                return true;
            }
        }
        // The page is read: a full one has a next.
        const bool full = inPage_ == pageRows_;
        endPage();
        if (!full)
            ended_ = true;
        else
            startPage();
    }
    return false;
}

void RecordCursor::endPage() {
    if (statement_) {
        auto *st = static_cast<sqlite3_stmt *>(statement_);
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
        statement_ = nullptr;
    }
    if (result_) {
        PQclear(static_cast<PGresult *>(result_));
        result_ = nullptr;
    }
}

// Starts the page after after_, or the first page when that is empty. The parameters follow the
// text: the filter's, the starting point's, then the limit. endPage() must have run before, as a
// kept statement can be bound again only after a reset.
void RecordCursor::startPage() {
    const RecordSet &s = *set_;
    const Database &db = *s.db_;
    const int nf = s.fieldCount();
    QStringList cols;
    for (int c = 0; c < nf; ++c)
        cols << s.fieldSql_[c];
    for (const QString &e : s.orderExpr_)
        cols << e;
    QVariantList params;
    QString w = s.where(QString(), params);
    if (!after_.empty()) {
        // After the last row read, by the order's values kept behind the shown fields.
        w += (w.isEmpty() ? QStringLiteral(" WHERE ") : QStringLiteral(" AND ")) +
             s.beyond(after_, false, params);
        after_.clear();
    }
    const QString sql = QStringLiteral("SELECT ") + cols.join(QStringLiteral(", ")) +
                        QStringLiteral(" FROM ") + s.fromSql_ + w + QStringLiteral(" ORDER BY ") +
                        s.orderBy(false) + QStringLiteral(" LIMIT ?");
    params << pageRows_;
    inPage_ = 0;
    if (db.engine() == Engine::SQLite) {
        sqlite3 *h = db.sqliteHandle();
        // Two texts in all: the first page and the pages after a row (a few more where order values
        // are empty), each prepared once.
        auto *st = static_cast<sqlite3_stmt *>(kept_.value(sql));
        if (!st) {
            const QByteArray text = sql.toUtf8();
            if (sqlite3_prepare_v2(h, text.constData(), int(text.size()), &st, nullptr) != SQLITE_OK)
                throw db.sqliteError();
            kept_.insert(sql, st);
        }
        std::vector<QByteArray> keep;
        for (int i = 0; i < params.size(); ++i)
            if (bindSqlite(st, i + 1, params[i], keep) != SQLITE_OK) {
                const DbError e = db.sqliteError();
                sqlite3_reset(st);
                sqlite3_clear_bindings(st);
                throw e;
            }
        // SQLITE_STATIC bindings: the texts stay until the page's reading ends.
        keep_ = std::move(keep);
        statement_ = st;
        return;
    }
    PGconn *conn = db.postgresHandle();
    if (!conn) throw DbError(err::CannotOpen, QStringLiteral("Нет соединения с сервером"));
    // libpq knows numbered parameters only, so each question mark becomes $1, $2 and so on in
    // turn, which keeps the order of params.
    QString text;
    int n = 0;
    for (QChar ch : sql)
        text += ch == QLatin1Char('?') ? QStringLiteral("$%1").arg(++n) : QString(ch);
    // The values hold the texts until the query has returned; the pointers only look into them. An
    // empty value goes as a null pointer, which libpq tells apart from an empty text.
    std::vector<QByteArray> values;
    std::vector<const char *> pointers;
    for (const QVariant &v : params)
        values.push_back(v.isNull() ? QByteArray() : pgText(v));
    for (int i = 0; i < params.size(); ++i)
        pointers.push_back(params[i].isNull() ? nullptr : values[std::size_t(i)].constData());
    PGresult *r = PQexecParams(conn, text.toUtf8().constData(), int(pointers.size()), nullptr,
                               pointers.data(), nullptr, nullptr, 0);
    if (PQresultStatus(r) != PGRES_TUPLES_OK) {
        const DbError e = db.postgresError(r);
        PQclear(r);
        throw e;
    }
    result_ = r;
    // The result comes in text form, so the column types are kept for cell() to know which texts
    // are numbers.
    oids_.resize(std::size_t(width_));
    for (int c = 0; c < width_; ++c)
        oids_[std::size_t(c)] = PQftype(r, c);
}

// Data pointers in the cell lead into the engine's memory and last until the next step or the end
// of the page. A number that does not parse to its last character stays a text, and engineValue()
// then decides by the type.
RecordCursor::Cell RecordCursor::cell(int i) const {
    Cell cell;
    if (statement_) {
        auto *st = static_cast<sqlite3_stmt *>(statement_);
        switch (sqlite3_column_type(st, i)) {
        case SQLITE_INTEGER:
            cell.kind = Cell::Integer;
            cell.integer = sqlite3_column_int64(st, i);
            break;
        case SQLITE_FLOAT:
            cell.kind = Cell::Real;
            cell.real = sqlite3_column_double(st, i);
            break;
        case SQLITE_NULL:
            break;
        default:
            cell.kind = Cell::Text;
            cell.data = static_cast<const char *>(sqlite3_column_blob(st, i));
            cell.size = sqlite3_column_bytes(st, i);
        }
        return cell;
    }
    auto *r = static_cast<PGresult *>(result_);
    const int row = inPage_ - 1;
    if (!r || row < 0 || PQgetisnull(r, row, i)) return cell;
    const char *v = PQgetvalue(r, row, i);
    const int len = PQgetlength(r, row, i);
    cell.oid = oids_[std::size_t(i)];
    if ((cell.oid == Int8Oid || cell.oid == Int4Oid || cell.oid == Int2Oid) && parse(v, len, cell.integer)) {
        cell.kind = Cell::Integer;
    } else if ((cell.oid == Float8Oid || cell.oid == Float4Oid || cell.oid == NumericOid) &&
               parse(v, len, cell.real)) {
        cell.kind = Cell::Real;
    } else {
        cell.kind = Cell::Text;
        cell.data = v;
        cell.size = len;
    }
    return cell;
}

// On SQLite oid stays 0, so integers come out as 64-bit and texts as plain strings; fromEngine()
// in value() does the rest by the field's declared type.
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
    const QString s = QString::fromUtf8(c.data, c.size);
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

// Only a text in a text field is handed out where it lies. Anything else is formatted into a
// buffer of its own field, so that views of two fields of one row can be used together.
QByteArrayView RecordCursor::text(int i) const {
    const Cell c = cell(i);
    const FieldType t = set_->fields_[std::size_t(i)].type;
    if (c.kind == Cell::Text && (t == FieldType::Text || t == FieldType::Memo))
        return QByteArrayView(c.data, c.size);
    if (c.kind == Cell::Null) return {};
    QByteArray &s = shown_[std::size_t(i)];
    s = value(i).toString().toUtf8();
    return s;
}

// Numeric fields skip the way through QVariant. An empty cell leaves *v untouched; a text that is
// no number gives false as well.
bool RecordCursor::number(int i, double *v) const {
    const Cell c = cell(i);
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

bool RecordCursor::date(int i, QDate *d) const {
    const Cell c = cell(i);
    if (c.kind == Cell::Null) return false;
    // Both engines hand a date as text that starts "yyyy-MM-dd": read where it lies.
    if (c.kind == Cell::Text && c.size >= 10 && c.data[4] == '-' && c.data[7] == '-') {
        // Gives -1 at the first character that is no digit, which sends the whole date to the
        // slower conversion below. "2024-03-05 14:30:00" gives 2024, 3 and 5, and the blank at
        // index 10 is accepted as the end of the day.
        auto digits = [&](int from, int n) {
            int v = 0;
            for (int k = from; k < from + n; ++k) {
                if (c.data[k] < '0' || c.data[k] > '9') return -1;
                v = v * 10 + (c.data[k] - '0');
            }
            return v;
        };
        const int y = digits(0, 4), m = digits(5, 2), day = digits(8, 2);
        if (y >= 0 && m >= 0 && day >= 0 && (c.size == 10 || c.data[10] == ' ' || c.data[10] == 'T')) {
            *d = QDate(y, m, day);
            return d->isValid();
        }
    }
    const QVariant v = value(i);
    *d = v.typeId() == QMetaType::QDate ? v.toDate() : v.toDateTime().date();
    return d->isValid();
}

} // namespace nortap::data
