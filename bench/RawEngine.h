/*
 * Runs SQL text straight through the C interface of SQLite or PostgreSQL behind one virtual run(),
 * so that a benchmark can put either engine beside the program's own data layer. Both classes keep
 * a hash from the SQL text to its prepared statement: the first run of a text prepares it, later
 * runs only pass new values. Every row is then walked, and a sum over its columns is added to a
 * member. Neither class throws: a statement that cannot be prepared is reported on stderr and
 * gives 0 rows.
 */
#pragma once
// The baselines of the benchmarks: the engines' own C interfaces (libsqlite3, libpq), each statement
// prepared once and run again with new values, every column read in its binary form.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVariant>
#include <cstdio>
#include <libpq-fe.h>
#include <memory>
#include <sqlite3.h>
#include <vector>

namespace nortap::bench {

class RawEngine {
  public:
    virtual ~RawEngine() = default;
    // Runs a statement (SQL with ? placeholders) and reads every row; returns the rows read and
    // puts the first column of the first row in `first` (0 without rows).
    virtual long long run(const QString &sql, const std::vector<QVariant> &params = {},
                          long long *first = nullptr) = 0;
};

class RawSqlite : public RawEngine {
  public:
    // The connection is borrowed. The destructor finalizes the statements but does not close the
    // handle, so the connection has to outlive this object.
    explicit RawSqlite(sqlite3 *h) : h_(h) {}
    ~RawSqlite() override {
        for (sqlite3_stmt *s : std::as_const(kept_))
            sqlite3_finalize(s);
    }
    long long run(const QString &sql, const std::vector<QVariant> &params, long long *first) override {
        // A reference to the hash's own slot: a new text inserts a null pointer, and the prepare
        // below writes the statement straight into the hash. After a failed prepare the slot
        // should still be null, so the next run with that text tries again.
        sqlite3_stmt *&st = kept_[sql];
        if (!st) {
            const QByteArray s = sql.toUtf8();
            if (sqlite3_prepare_v2(h_, s.constData(), int(s.size()), &st, nullptr) != SQLITE_OK) {
                std::fprintf(stderr, "raw sqlite: %s\n%s\n", sqlite3_errmsg(h_), s.constData());
                return 0;
            }
        }
        // Holds the UTF-8 bytes of text values until the rows are read: SQLITE_STATIC makes SQLite
        // keep the bare pointer instead of a copy.
        std::vector<QByteArray> keep;
        for (int i = 0; i < int(params.size()); ++i) {
            const QVariant &p = params[i];
            if (p.typeId() == QMetaType::LongLong || p.typeId() == QMetaType::Int)
                sqlite3_bind_int64(st, i + 1, p.toLongLong());
            else if (p.typeId() == QMetaType::Double)
                sqlite3_bind_double(st, i + 1, p.toDouble());
            else {
                keep.push_back(p.toString().toUtf8());
                sqlite3_bind_text(st, i + 1, keep.back().constData(), int(keep.back().size()), SQLITE_STATIC);
            }
        }
        long long rows = 0, sum = 0;
        if (first) *first = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            if (rows == 0 && first) *first = sqlite3_column_int64(st, 0);
            for (int c = 0; c < sqlite3_column_count(st); ++c)
                switch (sqlite3_column_type(st, c)) {
                case SQLITE_INTEGER:
                    sum += sqlite3_column_int64(st, c);
                    break;
                case SQLITE_FLOAT:
                    sum += (long long)sqlite3_column_double(st, c);
                    break;
                // Text and blobs count by their length in bytes, NULL as 0.
                default:
                    sum += sqlite3_column_bytes(st, c);
                }
            ++rows;
        }
        // Ends the read, so that the kept statement can take new values on the next run; SQLite
        // refuses to bind to one still in progress.
        sqlite3_reset(st);
        sink_ += sum;
        return rows;
    }

  private:
    sqlite3 *h_;
    QHash<QString, sqlite3_stmt *> kept_;
    long long sink_ = 0;
};

class RawPq : public RawEngine {
  public:
    // conninfo in libpq's form: "host=/socket/dir port=5432 dbname=x user=y"
    explicit RawPq(const QByteArray &conninfo) : c_(PQconnectdb(conninfo.constData())) {
        if (PQstatus(c_) != CONNECTION_OK) std::fprintf(stderr, "raw libpq: %s\n", PQerrorMessage(c_));
    }
    // libpq returns a connection object even when connecting fails, and it has to be freed all the
    // same.
    ~RawPq() override { PQfinish(c_); }
    bool ok() const { return PQstatus(c_) == CONNECTION_OK; }
    long long run(const QString &sqlIn, const std::vector<QVariant> &params, long long *first) override {
        auto it = names_.find(sqlIn);
        if (it == names_.end()) {
            QString sql;
            int n = 0;
            // Numbers the placeholders in libpq's way: "a = ? AND b = ?" becomes "a = $1 AND b =
            // $2". Each question mark is replaced, so the text may use them for placeholders only.
            for (QChar ch : sqlIn)
                sql += ch == QLatin1Char('?') ? QStringLiteral("$%1").arg(++n) : QString(ch);
            // Names run raw0, raw1 and so on; they stay unique on the connection because no entry
            // is ever removed from the hash.
            const QByteArray name = "raw" + QByteArray::number(int(names_.size()));
            PGresult *r = PQprepare(c_, name.constData(), sql.toUtf8().constData(), 0, nullptr);
            if (PQresultStatus(r) != PGRES_COMMAND_OK)
                std::fprintf(stderr, "raw libpq: %s\n%s\n", PQerrorMessage(c_), sql.toUtf8().constData());
            PQclear(r);
            it = names_.insert(sqlIn, name);
        }
        // Values go out as zero-terminated text, which is why no lengths or formats are passed;
        // the server infers the parameter types. The byte arrays must live until the statement has
        // run.
        std::vector<QByteArray> text;
        std::vector<const char *> values;
        for (const QVariant &p : params)
            text.push_back(p.toString().toUtf8());
        for (const QByteArray &t : text)
            values.push_back(t.constData());
        // Binary results: no text conversion of the values on either side.
        PGresult *r =
            PQexecPrepared(c_, it->constData(), int(values.size()), values.data(), nullptr, nullptr, 1);
        long long rows = 0, sum = 0;
        if (first) *first = 0;
        if (PQresultStatus(r) == PGRES_TUPLES_OK) {
            rows = PQntuples(r);
            for (int i = 0; i < rows; ++i)
                for (int c = 0; c < PQnfields(r); ++c)
                    sum += PQgetlength(r, i, c);
            // Binary integers arrive with the highest byte first: the eight bytes 0 0 0 0 0 0 1 2
            // give 1 * 256 + 2 = 258. A NULL has length 0 and leaves `first` at 0, as does any
            // width other than 8 or 4.
            if (rows > 0 && first && PQgetlength(r, 0, 0) == 8) {
                const auto *b = reinterpret_cast<const unsigned char *>(PQgetvalue(r, 0, 0));
                long long v = 0;
                for (int k = 0; k < 8; ++k)
                    v = (v << 8) | b[k];
                *first = v;
            } else if (rows > 0 && first && PQgetlength(r, 0, 0) == 4) {
                const auto *b = reinterpret_cast<const unsigned char *>(PQgetvalue(r, 0, 0));
                *first = (long long)((b[0] << 24) | (b[1] << 16) | (b[2] << 8) | b[3]);
            }
        } else if (PQresultStatus(r) != PGRES_COMMAND_OK) {
            std::fprintf(stderr, "raw libpq: %s", PQerrorMessage(c_));
        }
        PQclear(r);
        sink_ += sum;
        return rows;
    }
    PGconn *handle() const { return c_; }

  private:
    PGconn *c_;
    QHash<QString, QByteArray> names_;
    long long sink_ = 0;
};

} // namespace nortap::bench
