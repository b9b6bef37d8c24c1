#include "Importer.h"

#include "data/Error.h"
#include "data/NewDatabase.h"
#include "data/Passwords.h"
#include "data/Schema.h"
#include "data/ScratchFile.h"
#include "data/ServerAccounts.h"
#include "data/Upkeep.h"
#include "data/ValueText.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

#include <libpq-fe.h>
#include <sqlite3.h>

namespace nortap::data::import {

namespace {

QString tr(const char *utf8) {
    return QString::fromUtf8(utf8);
}

const QString Key = QStringLiteral("Код");
const QString Users = QStringLiteral("Пользователи");
const QString Password = QStringLiteral("Пароль");
const QString Online = QStringLiteral("Работает");
const QString Points = QStringLiteral("Точки геодезические");

// Carries over just the four properties set here; the remaining fields of ColumnInfo keep their
// defaults.
ColumnInfo info(const schema::ColumnDef &c) {
    ColumnInfo i;
    i.name = c.name;
    i.type = c.type;
    i.size = c.size;
    i.defaultValue = c.defaultValue;
    return i;
}

// A value of the file as the register's column takes it, in the form bound to the engine.
// Dates go as text, which both engines read as the wall-clock time written, whatever the zone.
QVariant convert(Database &db, const QVariant &v, const ColumnInfo &c) {
    if (v.isNull()) return QVariant();
    QVariant x = v;
    const bool textual = c.type == FieldType::Text || c.type == FieldType::Memo;
    if (textual && (x.typeId() == QMetaType::QDateTime || x.typeId() == QMetaType::Bool)) {
        TextForm form;
        form.yes = QStringLiteral("Да");
        form.no = QStringLiteral("Нет");
        form.timeAtMidnight = true;
        x = displayText(x, form);
    } else if (x.typeId() == QMetaType::QByteArray)
        throw DbError(err::TypeMismatch, tr("Поле '%1': двоичное значение не переносится").arg(c.name));
    x = db.toEngine(x, c);
    switch (x.typeId()) {
    case QMetaType::QDate:
        return x.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    case QMetaType::QDateTime: {
        const QDateTime dt = x.toDateTime();
        return dt.time() == QTime(0, 0) ? dt.date().toString(QStringLiteral("yyyy-MM-dd"))
                                        : dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    case QMetaType::Bool:
        if (db.engine() == Engine::SQLite) return x.toBool() ? 1 : 0;
        return x;
    default:
        return x;
    }
}

// A row that the engine refused, with the number and key it had in the file.
struct RowTag {
    // Counted from 1 in the order the reader delivers rows; the key stays null when the file's
    // table has no Код column.
    qint64 row = 0;
    QVariant key;
};
// Not a DbError, so handlers for DbError let it pass and it reaches the handler in Loader::copy
// that knows the table's name.
struct RowRefused {
    RowTag tag;
    DbError error;
};

// A value in the form the writer hands the engine: texts already in UTF-8, so that the reading
// thread does the conversions and the writing one only binds or copies.
struct Field {
    enum Kind : quint8 { Null, Bool, Int, Real, Text } kind = Null;
    qint64 i = 0;
    double d = 0;
    QByteArray text;

    static Field of(const QVariant &v) {
        Field f;
        switch (v.typeId()) {
        case QMetaType::UnknownType:
            break;
        case QMetaType::Bool:
            f.kind = Bool;
            f.i = v.toBool();
            break;
        case QMetaType::Int:
        case QMetaType::LongLong:
            f.kind = Int;
            f.i = v.toLongLong();
            break;
        case QMetaType::Double:
            f.kind = Real;
            f.d = v.toDouble();
            break;
        default:
            if (v.isNull() || (v.typeId() == QMetaType::QString && v.toString().isNull())) break;
            f.kind = Text;
            f.text = v.toString().toUtf8();
        }
        return f;
    }
    QVariant variant() const {
        switch (kind) {
        case Bool:
            return bool(i);
        case Int:
            return i;
        case Real:
            return d;
        case Text:
            return QString::fromUtf8(text);
        default:
            return QVariant();
        }
    }
    // As a field of COPY's text form.
    void copyTo(QByteArray &out) const {
        switch (kind) {
        case Null:
            out += "\\N";
            return;
        case Bool:
            out += i ? 't' : 'f';
            return;
        case Int:
            out += QByteArray::number(i);
            return;
        case Real:
            out += QByteArray::number(d, 'g', 17);
            return;
        case Text:
            break;
        }
        out.reserve(out.size() + text.size());
        for (char c : text) {
            switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
            }
        }
    }
};
using Fields = std::vector<Field>;

// The INSERTs of one table. SQLite goes through its own interface, a row at a time: the import
// spends most of its time here and Qt's binding layer would double it. PostgreSQL gets its rows by
// COPY, thousands at a time; a refused batch is replayed row by row to name the row.
class Inserter {
  public:
    Inserter(Database &db, const QString &table, const QStringList &columns)
        : db_(db), columns_(int(columns.size())) {
        QStringList cols, marks;
        for (const QString &c : columns) {
            cols << db.quote(c);
            marks << QStringLiteral("?");
        }
        head_ = QStringLiteral("INSERT INTO %1 (%2) VALUES ")
                    .arg(db.quote(table), cols.join(QStringLiteral(", ")));
        one_ = QLatin1Char('(') + marks.join(QStringLiteral(", ")) + QLatin1Char(')');
        if (sqlite3 *h = db.sqliteHandle()) {
            // The order columns are written from the same values as the row.
            for (int i = 0; i < columns_; ++i)
                marks[i] = QStringLiteral("?%1").arg(i + 1);
            for (int i = 0; i < columns_; ++i)
                if (const QString k = db.orderColumn(table, columns[i]); !k.isEmpty()) {
                    cols << db.quote(k);
                    marks << QStringLiteral("?%1").arg(columns_ + int(ordered_.size()) + 1);
                    ordered_.push_back(i);
                }
            const QByteArray sql =
                QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                    .arg(db.quote(table), cols.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")))
                    .toUtf8();
            if (sqlite3_prepare_v2(h, sql.constData(), int(sql.size()), &stmt_, nullptr) != SQLITE_OK)
                throw db_.sqliteError();
            return;
        }
        copy_ = QStringLiteral("COPY %1 (%2) FROM STDIN")
                    .arg(db.quote(table), cols.join(QStringLiteral(", ")))
                    .toUtf8();
        batchRows_ = 5000;
    }
    ~Inserter() {
        if (stmt_) sqlite3_finalize(stmt_);
    }
    Inserter(const Inserter &) = delete;
    Inserter &operator=(const Inserter &) = delete;

    // The columns (by their place) whose order keys follow a row's values, on SQLite: the writer
    // appends orderKey() of each, as text, or a null.
    const std::vector<int> &orderedColumns() const { return ordered_; }

    // Stores a row (or queues it); throws RowRefused.
    void add(const RowTag &tag, Fields &&values) {
        if (stmt_) {
            for (int i = 0; i < int(values.size()); ++i)
                bindSqlite(i, values[size_t(i)]);
            const int rc = sqlite3_step(stmt_);
            sqlite3_reset(stmt_);
            if (rc != SQLITE_DONE) throw RowRefused{tag, db_.sqliteError()};
            return;
        }
        pending_.push_back({tag, std::move(values)});
        if (int(pending_.size()) >= batchRows_) flush();
    }
    void finish() {
        if (!stmt_) flush();
    }

  private:
    struct Pending {
        RowTag tag;
        Fields values;
    };

    // The row's values stay in place until the step: bound without a copy.
    void bindSqlite(int i, const Field &v) {
        int rc = SQLITE_OK;
        switch (v.kind) {
        case Field::Null:
            rc = sqlite3_bind_null(stmt_, i + 1);
            break;
        case Field::Bool:
        case Field::Int:
            rc = sqlite3_bind_int64(stmt_, i + 1, v.i);
            break;
        case Field::Real:
            rc = sqlite3_bind_double(stmt_, i + 1, v.d);
            break;
        case Field::Text:
            rc = sqlite3_bind_text(stmt_, i + 1, v.text.constData(), int(v.text.size()), SQLITE_STATIC);
            break;
        }
        if (rc != SQLITE_OK) throw db_.sqliteError();
    }

    // One row's INSERT, to name the row a batch was refused for.
    QSqlQuery &single() {
        if (!single_.isValid() && single_.lastQuery().isEmpty()) {
            single_ = QSqlQuery(db_.qt());
            if (!single_.prepare(head_ + one_)) throw db_.translate(single_.lastError());
        }
        return single_;
    }
    void run(QSqlQuery &q, const Pending *rows, int n) {
        int k = 0;
        for (int r = 0; r < n; ++r)
            for (const Field &v : rows[r].values)
                q.bindValue(k++, v.variant());
        if (!q.exec()) throw db_.translate(q.lastError());
    }
    // The pending rows in one COPY; throws DbError.
    void copyRows() {
        pg_conn *h = db_.postgresHandle();
        PGresult *r = PQexec(h, copy_.constData());
        if (PQresultStatus(r) != PGRES_COPY_IN) {
            const DbError e = db_.postgresError(r);
            PQclear(r);
            throw e;
        }
        PQclear(r);
        QByteArray buf;
        bool sent = true;
        for (const Pending &p : pending_) {
            for (size_t i = 0; i < p.values.size(); ++i) {
                if (i > 0) buf += '\t';
                p.values[i].copyTo(buf);
            }
            buf += '\n';
            if (buf.size() >= (1 << 18)) {
                sent = sent && PQputCopyData(h, buf.constData(), int(buf.size())) == 1;
                buf.clear();
            }
        }
        if (!buf.isEmpty()) sent = sent && PQputCopyData(h, buf.constData(), int(buf.size())) == 1;
        PQputCopyEnd(h, sent ? nullptr : "import: the rows could not be sent");
        r = PQgetResult(h);
        std::optional<DbError> refused;
        if (PQresultStatus(r) != PGRES_COMMAND_OK) refused = db_.postgresError(r);
        PQclear(r);
        while ((r = PQgetResult(h)))
            PQclear(r);
        if (refused) throw *refused;
    }

    void flush() {
        if (pending_.empty()) return;
        db_.execDirect(QStringLiteral("SAVEPOINT import_rows"));
        try {
            copyRows();
            db_.execDirect(QStringLiteral("RELEASE SAVEPOINT import_rows"));
        } catch (const DbError &batchError) {
            db_.execDirect(QStringLiteral("ROLLBACK TO SAVEPOINT import_rows"));
            RowRefused refused{pending_.front().tag, batchError};
            for (const Pending &p : pending_) {
                try {
                    run(single(), &p, 1);
                } catch (const DbError &e) {
                    refused = RowRefused{p.tag, e};
                    break;
                }
            }
            // Back to a working transaction, so that the statements can be released.
            db_.execDirect(QStringLiteral("ROLLBACK TO SAVEPOINT import_rows"));
            single_ = QSqlQuery();
            throw refused;
        }
        pending_.clear();
    }

    Database &db_;
    int columns_;
    std::vector<int> ordered_;
    QString head_, one_;
    QByteArray copy_;
    sqlite3_stmt *stmt_ = nullptr;
    int batchRows_ = 1;
    QSqlQuery single_;
    std::vector<Pending> pending_;
};

// A row of the file as the register's columns take it.
struct ConvertedRow {
    RowTag tag;
    Fields values;
};

// Batches of rows from the reading thread to the writing one, a few at a time.
class RowQueue {
  public:
    static constexpr size_t BatchRows = 512;

    // False once the writer stopped taking rows.
    bool push(std::vector<ConvertedRow> &&batch) {
        std::unique_lock lock(m_);
        changed_.wait(lock, [&] { return stopped_ || batches_.size() < 8; });
        if (stopped_) return false;
        if (!batch.empty()) batches_.push_back(std::move(batch));
        changed_.notify_all();
        return true;
    }
    // The reader is done.
    void close() {
        std::lock_guard lock(m_);
        closed_ = true;
        changed_.notify_all();
    }
    // The writer takes no more.
    void stop() {
        std::lock_guard lock(m_);
        stopped_ = true;
        changed_.notify_all();
    }
    // False when the reader is done and every batch was taken.
    bool pop(std::vector<ConvertedRow> &batch) {
        std::unique_lock lock(m_);
        changed_.wait(lock, [&] { return closed_ || !batches_.empty(); });
        if (batches_.empty()) return false;
        batch = std::move(batches_.front());
        batches_.pop_front();
        changed_.notify_all();
        return true;
    }

  private:
    std::mutex m_;
    std::condition_variable changed_;
    std::deque<std::vector<ConvertedRow>> batches_;
    bool closed_ = false, stopped_ = false;
};

class Loader {
  public:
    Loader(MdbReader &reader, Database &db, ImportReport &report, const Progress &progress)
        : reader_(reader), db_(db), report_(report), progress_(progress),
          sqlite_(db.engine() == Engine::SQLite) {}
    // Runs during exception unwinding too, so the collected list is overwritten whether or not the
    // accounts received their passwords.
    ~Loader() {
        for (auto &p : serverPasswords)
            p.second.fill(QChar(0));
    }

    // The clear-text passwords of the old file by user Код (a server register only).
    QList<QPair<qint64, QString>> serverPasswords;

    void run() {
        const bool sqlite = db_.engine() == Engine::SQLite;
        if (sqlite) {
            // The file is new and private until it is put in place: no journal on disk, no
            // waiting for the disk; the whole file is synced before it is renamed.
            db_.execDirect(QStringLiteral("PRAGMA foreign_keys=OFF"));
            db_.execDirect(QStringLiteral("PRAGMA journal_mode=MEMORY"));
            db_.execDirect(QStringLiteral("PRAGMA synchronous=OFF"));
        } else {
            // The indexes of a new database sorted in memory where they fit, not in files.
            db_.execDirect(QStringLiteral("SET maintenance_work_mem = '256MB'"));
        }
        {
            phaseClock_.start();
            Transaction tx(db_);
            schema::createTablesForBulkLoad(db_);
            QSet<const JetTable *> used;
            for (const schema::TableDef &td : schema::tables()) {
                const JetTable *ft = reader_.table(td.name);
                if (!ft) {
                    report_.missingTables << td.name;
                    continue;
                }
                used.insert(ft);
                copy(*ft, td);
                phase(tr("строки «%1»").arg(td.name));
            }
            for (const JetTable &ft : reader_.tables()) {
                if (used.contains(&ft)) continue;
                TableReport r;
                r.source = ft.name;
                r.read = ft.declaredRows;
                report_.tables << r;
            }
            report_.addedRows = schema::fillMissingRequiredRows(db_);
            finish();
            tx.commit();
        }
        if (sqlite) db_.execDirect(QStringLiteral("PRAGMA journal_mode=DELETE"));
    }

  private:
    // Returns false when the user wants to stop; without a callback the answer is true. Calls are
    // spaced at least 100 ms apart except for forced ones, which mark the start and end of each
    // table. The clock runs on across tables, so a small table may report nothing in between.
    bool tick(const QString &table, qint64 done, qint64 total, bool force) {
        if (!progress_) return true;
        if (!force && clock_.isValid() && clock_.elapsed() < 100) return true;
        clock_.start();
        return progress_(table, done, total);
    }

    void copy(const JetTable &ft, const schema::TableDef &td) {
        TableReport r;
        r.source = ft.name;
        r.target = td.name;
        // Which file column feeds which register column.
        struct Feed {
            int from; // column of the file; -1: a value set here
            ColumnInfo to;
        };
        std::vector<Feed> feeds;
        QSet<int> mapped;
        const bool users = td.name == Users;
        int keyFrom = -1;
        for (const schema::ColumnDef &c : td.columns) {
            const int i = ft.indexOf(c.name);
            if (users && c.name == Online) {
                feeds.push_back({-1, info(c)}); // nobody is working in a database that is not open yet
                if (i >= 0) mapped.insert(i);
                continue;
            }
            if (i < 0) {
                r.defaultColumns << c.name;
                continue;
            }
            mapped.insert(i);
            if (c.name == Key) keyFrom = i;
            feeds.push_back({i, info(c)});
        }
        for (int i = 0; i < ft.columns.size(); ++i)
            if (!mapped.contains(i)) r.skippedColumns << ft.columns[i].name;

        QStringList cols;
        for (const Feed &f : feeds)
            cols << f.to.name;
        auto refused = [&](const RowTag &tag, const QString &text) {
            return ImportError(tag.key.isNull()
                                   ? tr("Таблица «%1», строка %2: %3").arg(ft.name).arg(tag.row).arg(text)
                                   : tr("Таблица «%1», строка %2 (Код %3): %4")
                                         .arg(ft.name)
                                         .arg(tag.row)
                                         .arg(tag.key.toString(), text));
        };
        std::unique_ptr<Inserter> insert;
        try {
            insert = std::make_unique<Inserter>(db_, td.name, cols);
        } catch (const DbError &e) {
            throw ImportError(tr("Таблица «%1»: %2").arg(td.name, e.text()));
        }

        const qint64 total = ft.declaredRows;
        qint64 maxKey = 0;
        if (!tick(td.name, 0, total, true)) throw ImportCancelled();
        // The file is read and its values converted on a thread of their own while this one writes
        // them: each takes about half of the time. Rows and errors arrive in the file's order.
        RowQueue queue;
        std::exception_ptr readFailure;
        qint64 read = 0;
        std::thread reading([&] {
            std::vector<ConvertedRow> batch;
            try {
                qint64 rowNo = 0;
                read = reader_.readRows(ft, [&](const QVariantList &values) {
                    ConvertedRow row{{++rowNo, keyFrom >= 0 ? values[keyFrom] : QVariant()}, {}};
                    const RowTag &tag = row.tag;
                    row.values.reserve(feeds.size());
                    try {
                        for (const Feed &f : feeds) {
                            QVariant v = f.from >= 0 ? values[f.from] : QVariant(false);
                            // A NUL comes only from a damaged page: no engine keeps it alike (SQLite
                            // would store it, PostgreSQL refuses it), so the text ends there, and the
                            // summary says where.
                            if (v.typeId() == QMetaType::QString) {
                                const qsizetype nul = v.toString().indexOf(QChar(0));
                                if (nul >= 0) {
                                    v = v.toString().left(nul);
                                    r.cutTexts
                                        << (tag.key.isNull() ? tr("строка %1, поле «%2»")
                                                                   .arg(QString::number(tag.row), f.to.name)
                                                             : tr("строка %1 (Код %2), поле «%3»")
                                                                   .arg(QString::number(tag.row),
                                                                        tag.key.toString(), f.to.name));
                                }
                            }
                            if (users && f.to.name == Password && !v.isNull()) {
                                const QString stored = v.toString();
                                if (!stored.isEmpty() && !isHashRecord(stored)) {
                                    // A server account gets the old password; it lives here only
                                    // until the account has it.
                                    if (!sqlite_ && !tag.key.isNull())
                                        serverPasswords.append({tag.key.toLongLong(), stored});
                                    v = hashPassword(stored);
                                    ++report_.passwordsHashed;
                                }
                            }
                            row.values.push_back(Field::of(convert(db_, v, f.to)));
                        }
                        for (int k : insert->orderedColumns()) {
                            const Field &named = row.values[size_t(k)];
                            Field key;
                            if (named.kind == Field::Text) {
                                key.kind = Field::Text;
                                key.text = orderKey(QString::fromUtf8(named.text)).toUtf8();
                            }
                            row.values.push_back(std::move(key));
                        }
                    } catch (const DbError &e) {
                        throw refused(tag, e.text());
                    }
                    batch.push_back(std::move(row));
                    if (batch.size() < RowQueue::BatchRows) return true;
                    const bool go = queue.push(std::move(batch));
                    batch.clear();
                    return go;
                });
            } catch (...) {
                readFailure = std::current_exception();
            }
            queue.push(std::move(batch));
            queue.close();
        });
        struct Joined {
            RowQueue &queue;
            std::thread &thread;
            ~Joined() {
                queue.stop();
                if (thread.joinable()) thread.join();
            }
        } joined{queue, reading};
        try {
            std::vector<ConvertedRow> batch;
            while (queue.pop(batch)) {
                for (ConvertedRow &row : batch) {
                    insert->add(row.tag, std::move(row.values));
                    ++r.written;
                    if (!row.tag.key.isNull()) maxKey = std::max(maxKey, row.tag.key.toLongLong());
                    if (!tick(td.name, row.tag.row, total, false)) throw ImportCancelled();
                }
            }
            reading.join();
            if (readFailure) std::rethrow_exception(readFailure);
            insert->finish();
        } catch (const RowRefused &e) {
            throw refused(e.tag, e.error.text());
        }
        r.read = read;
        if (!tick(td.name, r.read, total, true)) throw ImportCancelled();
        if (users && r.read == 0)
            throw ImportError(
                tr("В таблице «%1» нет ни одной записи: войти в реестр было бы некому.").arg(ft.name));

        // The next key lies above every key in the file and every key Access handed out already:
        // rows deleted in the old program may still be named by references.
        qint64 last = maxKey;
        if (keyFrom >= 0 && ft.columns[keyFrom].autoNumber) last = std::max(last, ft.lastAutoNumber);
        reserveKeys(td.name, last);
        report_.tables << r;
    }

    // Makes the next generated key last + 1. Rows were inserted with explicit keys, which on
    // PostgreSQL do not move the sequence, so without this step new rows could collide with
    // imported ones.
    void reserveKeys(const QString &table, qint64 last) {
        if (db_.engine() == Engine::SQLite) {
            if (last <= 0) return;
            // sqlite_sequence has a row for a table only once something was inserted into it, so
            // the row is added or raised as needed; a higher value is left alone.
            const QVariant seq =
                db_.scalar(QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = ?"), {table});
            if (seq.isNull())
                db_.exec(QStringLiteral("INSERT INTO sqlite_sequence (name, seq) VALUES (?, ?)"),
                         {table, last});
            else if (seq.toLongLong() < last)
                db_.exec(QStringLiteral("UPDATE sqlite_sequence SET seq = ? WHERE name = ?"), {last, table});
            return;
        }
        // The last argument tells whether the value counts as used: 57 with true gives 58 next,
        // and an empty table passes 1 with false, so its first key is 1. The function parses the
        // table name as an identifier but takes the column name literally, hence quotes on the
        // first only.
        db_.exec(QStringLiteral("SELECT setval(pg_get_serial_sequence(?, ?), ?, ?)"),
                 {db_.quote(table), Key, std::max<qint64>(last, 1), last > 0});
    }

    // References and indexes after the rows. A reference that names no row in the old file is
    // kept as it was: the server then checks it for new and changed rows only (NOT VALID).
    void finish() {
        const QStringList refs = schema::referenceStatements(db_.engine());
        int k = 0;
        for (const schema::TableDef &t : schema::tables()) {
            // The references that name no row: on SQLite every column of a table counted in one
            // reading of it; the server counts each by an anti-join of its own, which is faster there.
            QStringList sums;
            for (const schema::ColumnDef &c : t.columns)
                if (!c.references.isEmpty())
                    sums << QStringLiteral(
                                "coalesce(sum(CASE WHEN c.%1 IS NOT NULL AND NOT EXISTS (SELECT 1 FROM "
                                "%2 p WHERE p.%3 = c.%1) THEN 1 ELSE 0 END), 0)")
                                .arg(db_.quote(c.name), db_.quote(c.references), db_.quote(Key));
            if (sums.isEmpty()) continue;
            std::vector<qint64> counted;
            int at = 0;
            if (sqlite_) {
                const auto r = db_.rows(QStringLiteral("SELECT %1 FROM %2 c")
                                            .arg(sums.join(QStringLiteral(", ")), db_.quote(t.name)),
                                        {}, int(sums.size()));
                for (const QVariant &v : r.at(0))
                    counted.push_back(v.toLongLong());
            } else {
                for (const schema::ColumnDef &c : t.columns)
                    if (!c.references.isEmpty())
                        counted.push_back(
                            db_.scalar(
                                   QStringLiteral("SELECT count(*) FROM %1 c WHERE c.%2 IS NOT NULL AND NOT "
                                                  "EXISTS (SELECT 1 FROM %3 p WHERE p.%4 = c.%2)")
                                       .arg(db_.quote(t.name), db_.quote(c.name), db_.quote(c.references),
                                            db_.quote(Key)))
                                .toLongLong());
            }
            for (const schema::ColumnDef &c : t.columns) {
                if (c.references.isEmpty()) continue;
                const qint64 dangling = counted[size_t(at++)];
                // Rows that name rows of a table the file does not hold: its catalog lost the table
                // (a damaged row, a garbled name), and taking the rest would lose it quietly.
                if (dangling > 0 && report_.missingTables.contains(c.references))
                    throw ImportError(
                        tr("В файле «%1» нет таблицы «%2», хотя на её записи ссылаются строки таблицы «%3» "
                           "(%4): файл поврежден.")
                            .arg(QFileInfo(reader_.path()).fileName(), c.references, t.name,
                                 QString::number(dangling)));
                if (dangling > 0)
                    report_.danglingReferences
                        << tr("%1.%2 → %3: %4").arg(t.name, c.name, c.references).arg(dangling);
                if (k < refs.size()) {
                    const QString &sql = refs[k++];
                    if (!sql.contains(db_.quote(t.name)) || !sql.contains(db_.quote(c.name)))
                        throw ImportError(tr("Связи схемы не совпадают с её таблицами (%1)").arg(sql));
                    db_.execDirect(dangling > 0 ? sql + QStringLiteral(" NOT VALID") : sql);
                }
            }
        }
        phase(tr("связи проверены"));
        for (const QString &sql : schema::indexStatements(db_.engine()))
            db_.execDirect(sql);
        db_.forgetCatalog();
        phase(tr("индексы"));
        QString step;
        upgrade(db_, [&](int, int, const QString &title) {
            if (!step.isEmpty()) phase(step);
            step = title;
            return true;
        });
    }

    // The time since the last phase, under its name.
    void phase(const QString &name) {
        report_.phases.append({name, double(phaseClock_.nsecsElapsed()) / 1e9});
        phaseClock_.start();
    }

    MdbReader &reader_;
    Database &db_;
    ImportReport &report_;
    const Progress &progress_;
    const bool sqlite_;
    QElapsedTimer clock_, phaseClock_;
};

// A file that holds no register, or not the part of one without which nobody can work in it,
// is refused before anything is written: it is damaged, foreign, or read in the wrong code page.
void checkRegister(const MdbReader &reader) {
    const QString file = QFileInfo(reader.path()).fileName();
    // Jet 3 files store text in a code page, so a wrong one garbles the table names and makes a
    // good file look foreign; the hint is added to both errors below.
    const QString hint =
        reader.jetVersion() == 3
            ? tr(" Имена таблиц файла Jet 3 прочитаны в кодовой странице %1: если она не та, попробуйте "
                 "другую (--codepage N, для русских файлов обычно 1251).")
                  .arg(reader.codePage())
            : QString();
    bool any = false;
    for (const schema::TableDef &t : schema::tables())
        any = any || reader.table(t.name);
    // Asked first so that a foreign file gets its own message instead of a complaint about one
    // absent table.
    if (!any) throw ImportError(tr("В файле «%1» нет ни одной таблицы реестра.").arg(file) + hint);
    for (const QString &needed : {Users, Points})
        if (!reader.table(needed))
            throw ImportError(
                tr("В файле «%1» нет таблицы «%2»: файл поврежден или это не реестр.").arg(file, needed) +
                hint);
}

MdbReader::Options readerOptions(int codePage) {
    MdbReader::Options o;
    o.codePage = codePage;
    for (const schema::TableDef &t : schema::tables())
        o.expectedTables << t.name;
    return o;
}

// Callers of the import handle ImportError; the text survives, the error code does not.
ImportError wrap(const DbError &e) {
    return ImportError(e.text());
}

// Writes the register into a scratch file, which stays unplaced.
void writeSqlite(MdbReader &reader, const ScratchFile &file, ImportReport &report, const Progress &progress) {
    ConnectionInfo conn;
    conn.engine = Engine::SQLite;
    conn.path = file.path();
    std::unique_ptr<Database> db = Database::open(conn);
    // The Loader goes at the end of this statement and the connection when the function returns,
    // so the file is closed by the time the caller places it.
    Loader(reader, *db, report, progress).run();
}

} // namespace

// Leaves out tables without a target, whose count is declared and not read: 120 rows from a known
// table and 15 in an unknown one give 120.
qint64 ImportReport::rowsRead() const {
    qint64 n = 0;
    for (const TableReport &t : tables)
        if (!t.target.isEmpty()) n += t.read;
    return n;
}

// Needs no such filter, as tables without a target have written nothing. Rows added by
// fillMissingRequiredRows are counted apart, in addedRows.
qint64 ImportReport::rowsWritten() const {
    qint64 n = 0;
    for (const TableReport &t : tables)
        n += t.written;
    return n;
}

ImportReport importAccess(const QString &accessFile, const ConnectionInfo &target,
                          const ImportOptions &options) {
    ImportReport report;
    report.source = accessFile;
    report.target = target.displayName();
    // Refuses before the long work starts; placeAt below repeats the refusal for a file that
    // appears in the meantime.
    if (target.engine == Engine::SQLite && QFileInfo::exists(target.path))
        throw ImportError(
            tr("База данных %1 уже существует: она не будет перезаписана.").arg(target.displayName()));

    MdbReader reader(accessFile, readerOptions(options.codePage));
    checkRegister(reader);
    report.jetVersion = reader.jetVersion();
    report.codePage = reader.codePage();

    try {
        if (target.engine == Engine::SQLite) {
            removeLeftovers(target.path);
            ScratchFile tmp(target.path, QStringLiteral("import"));
            writeSqlite(reader, tmp, report, options.progress);
            if (!tmp.placeAt(target.path))
                throw ImportError(tr("База данных %1 появилась во время переноса: она не будет перезаписана.")
                                      .arg(target.displayName()));
            return report;
        }
        // Has to be asked before createEmpty, after which the database exists in either case. The
        // answer decides whether a failure may drop it.
        const bool existed = serverDatabaseExists(target);
        std::unique_ptr<Database> db = Database::createEmpty(target);
        try {
            Loader loader(reader, *db, report, options.progress);
            // The order matters: accounts are made from the committed user rows, and a password
            // can be set only on an account that exists.
            loader.run();
            // Every user a server account; those with a password in the old file keep it.
            secureRegister(*db);
            for (const auto &[code, password] : loader.serverPasswords)
                setServerPassword(*db, code, password);
        } catch (...) {
            // The connection is closed first because PostgreSQL does not drop a database with open
            // sessions. A database that was there before the import is left standing.
            db.reset();
            if (!existed) dropServerDatabase(target);
            throw;
        }
        return report;
    } catch (const DbError &e) {
        throw wrap(e);
    }
}

// Builds the complete register beside the Access file and swaps names at the very end, so an error
// or a cancelled import leaves the old file untouched under its own name.
ImportReport convertInPlace(const QString &path, const Progress &progress, int codePage) {
    const QFileInfo fi(path);
    if (!isAccessFile(path)) throw ImportError(tr("Файл «%1» не является базой данных Access.").arg(path));
    ImportReport report;
    report.source = path;
    report.target = path;
    MdbReader reader(path, readerOptions(codePage));
    checkRegister(reader);
    report.jetVersion = reader.jetVersion();
    report.codePage = reader.codePage();

    removeLeftovers(path);
    // Declared outside the try so that the scratch file lives on until it is placed.
    std::optional<ScratchFile> tmp;
    try {
        tmp.emplace(path, QStringLiteral("convert"));
        writeSqlite(reader, *tmp, report, progress);
    } catch (const DbError &e) {
        throw wrap(e);
    }

    // The Access file keeps its bytes under a new name; the register takes the old one.
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    // For data.mdb the name is data.access-STAMP.mdb, with STAMP the current time to the second;
    // if that is taken, data.access-STAMP-2.mdb follows, then -3.
    const QString base = fi.dir().filePath(fi.completeBaseName() + QStringLiteral(".access-") + stamp);
    const QString ext = fi.suffix().isEmpty() ? QString() : QLatin1Char('.') + fi.suffix();
    QString copy = base + ext;
    for (int n = 2; QFileInfo::exists(copy); ++n)
        copy = base + QStringLiteral("-%1").arg(n) + ext;
    // From here until placeAt succeeds no file bears the original name, which is why a failure to
    // place the register moves the Access file back.
    if (!moveNoReplace(path, copy))
        throw ImportError(tr("Не удалось переименовать «%1» в «%2».").arg(path, copy));
    if (!tmp->placeAt(path)) {
        moveNoReplace(copy, path);
        throw ImportError(tr("Не удалось поставить новую базу данных на место «%1».").arg(path));
    }
    // Whoever could open the old file can open the new one (a shared folder on a server).
    QFile::setPermissions(path, QFile::permissions(copy));
    report.accessCopy = copy;
    return report;
}

} // namespace nortap::data::import
