// Import speed beside mdbtools' own mdb-export of the same tables to CSV (the floor: the file read
// and written out as text), and beside a raw load of that CSV into the same tables with the same
// indexes (the baseline: libsqlite3 with one prepared INSERT per table in one transaction; on the
// server COPY through libpq), in the same run. The import does more than the raw load (the names'
// order keys, the kept counts and blocks, the change log, the passwords hashed): where its time
// went is printed below it.
// Usage: bench_import [points]   (default 200000; a register file written by the test writer)
// With NORTAP_TEST_PG set, the import into PostgreSQL is timed too.

#include "data/Schema.h"
#include "data/import/Importer.h"
#include "support/JetWriter.h"
#include "support/RegisterFixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>
#include <cstdio>
#include <libpq-fe.h>
#include <sqlite3.h>

using namespace nortap;
using namespace nortap::data;

static double secs(const QElapsedTimer &t) {
    return double(t.nsecsElapsed()) / 1e9;
}

// The records of mdb-export's CSV: fields split at commas outside quotes, "" inside them a quote;
// an empty field outside quotes is a null.
struct CsvField {
    QByteArray text;
    bool null = false;
};
// Walks the bytes once as a small state machine. For example, 1,"a ""b""",,"" followed by a
// newline gives one row of four fields: 1, then a "b", then a null, then an empty string that is
// not null. The header comes back as row 0, so callers start their data at row 1.
static std::vector<std::vector<CsvField>> parseCsv(const QByteArray &csv) {
    std::vector<std::vector<CsvField>> rows;
    std::vector<CsvField> row;
    CsvField f;
    // inQuotes says where the scan stands, while quoted remembers that the field had quotes at
    // all. The closing quote clears only the first, so endField can still tell "" from nothing.
    bool quoted = false, inQuotes = false;
    auto endField = [&] {
        f.null = !quoted && f.text.isEmpty();
        row.push_back(std::move(f));
        // The moved-from field has no guaranteed content, so it is replaced by a fresh one before
        // the next character is added.
        f = CsvField();
        quoted = false;
    };
    for (qsizetype i = 0; i < csv.size(); ++i) {
        const char c = csv[i];
        if (inQuotes) {
            // The doubled quote has to be tested before the closing one, or "" inside a value
            // would end the field. The extra step of i passes over its second half.
            if (c == '"' && i + 1 < csv.size() && csv[i + 1] == '"') {
                f.text += '"';
                ++i;
            } else if (c == '"') {
                inQuotes = false;
            } else {
                f.text += c;
            }
        } else if (c == '"') {
            inQuotes = quoted = true;
        } else if (c == ',') {
            endField();
        } else if (c == '\n') {
            // Only a newline outside quotes ends a record. One inside quotes is added to the text
            // above, so a note of several lines stays one field.
            endField();
            rows.push_back(std::move(row));
            row.clear();
        } else if (c != '\r') {
            // Carriage returns outside quotes are dropped, so records ending in CR LF and in LF
            // read alike.
            f.text += c;
        }
    }
    // Keeps a last record that has no newline after it. After a final newline both row and text
    // are empty, and no extra row is made.
    if (!row.empty() || !f.text.isEmpty()) {
        endField();
        rows.push_back(std::move(row));
    }
    return rows;
}

// One table exported by mdb-export with dates both engines read.
static QByteArray exportTable(const QString &access, const QString &table) {
    QProcess p;
    p.start(QStringLiteral("mdb-export"),
            {QStringLiteral("-D"), QStringLiteral("%Y-%m-%d"), QStringLiteral("-T"),
             QStringLiteral("%Y-%m-%d %H:%M:%S"), access, table});
    // Waits without a time limit while QProcess gathers the output, so a whole table's CSV is held
    // in memory. Empty output becomes no rows in parseCsv, and both loaders then pass the table
    // over.
    p.waitForFinished(-1);
    return p.readAllStandardOutput();
}

// The CSV's columns the register knows, by their place in the CSV.
static std::vector<int> knownColumns(const std::vector<CsvField> &header, const data::schema::TableDef &td,
                                     QStringList &names) {
    // The returned places and names run in parallel: with a CSV header A,B,C of which td has only
    // A and C, the result is {0, 2} and names gets A and C.
    std::vector<int> at;
    for (int i = 0; i < int(header.size()); ++i) {
        const QString n = QString::fromUtf8(header[size_t(i)].text);
        // A column td does not have must stay out of the statement, which would otherwise name a
        // column the table lacks and fail.
        if (!td.column(n)) continue;
        at.push_back(i);
        names << n;
    }
    return at;
}

// Makes an SQL identifier for either engine: a quote inside the name is doubled, so a"b becomes
// "a""b".
static QString quoted(const QString &name) {
    return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QStringLiteral("\"\"")) +
           QLatin1Char('"');
}

// mdb-export, then the rows into the register's tables by libsqlite3 (one prepared INSERT per table,
// bound as text, one transaction), then the same indexes. Returns seconds; negative on failure.
static double rawSqlite(const QString &access, const test::jet::File &file, const QString &target) {
    // The clock starts before the database is opened and runs through mdb-export, the parsing, the
    // indexes and the commit, so the figure compares with an import that starts from the same
    // Access file.
    QElapsedTimer t;
    t.start();
    sqlite3 *h = nullptr;
    if (sqlite3_open(QFile::encodeName(target).constData(), &h) != SQLITE_OK) return -1;
    auto exec = [&](const QString &sql) {
        char *err = nullptr;
        if (sqlite3_exec(h, sql.toUtf8().constData(), nullptr, nullptr, &err) != SQLITE_OK) {
            std::fprintf(stderr, "raw sqlite: %s\n", err);
            sqlite3_free(err);
            return false;
        }
        return true;
    };
    bool ok = exec(QStringLiteral("PRAGMA journal_mode=MEMORY")) &&
              exec(QStringLiteral("PRAGMA synchronous=OFF")) && exec(QStringLiteral("BEGIN"));
    for (const QString &sql : data::schema::tableStatements(data::Engine::SQLite, false))
        ok = ok && exec(sql);
    for (const test::jet::Table &tb : file.tables) {
        const data::schema::TableDef *td = data::schema::table(tb.name);
        // After a failure the remaining tables are only passed over. Tables without a definition
        // in the schema are skipped without counting as a failure.
        if (!ok || !td) continue;
        const auto rows = parseCsv(exportTable(access, tb.name));
        if (rows.empty()) continue;
        QStringList names, marks;
        const std::vector<int> at = knownColumns(rows[0], *td, names);
        // One mark per known column keeps names, marks, cols and at the same length, so parameter
        // i + 1 belongs to names[i].
        for (const QString &n : names) {
            Q_UNUSED(n);
            marks << QStringLiteral("?");
        }
        QStringList cols;
        for (const QString &n : names)
            cols << quoted(n);
        // The three texts go into one arg call, which replaces them in a single pass; a % sign
        // inside a name is therefore not taken for a placeholder.
        const QByteArray sql =
            QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                .arg(quoted(td->name), cols.join(QLatin1Char(',')), marks.join(QLatin1Char(',')))
                .toUtf8();
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(h, sql.constData(), int(sql.size()), &st, nullptr) != SQLITE_OK) {
            std::fprintf(stderr, "raw sqlite: %s\n", sqlite3_errmsg(h));
            ok = false;
            continue;
        }
        for (size_t r = 1; r < rows.size(); ++r) {
            for (int i = 0; i < int(at.size()); ++i) {
                // at leads from the statement's column to the CSV's: with at = {0, 2}, parameter 2
                // is read from field 2. This relies on each record having as many fields as the
                // header.
                const CsvField &f = rows[r][size_t(at[size_t(i)])];
                // SQLite numbers parameters from 1. SQLITE_STATIC makes it keep the pointer
                // without copying the text, which holds because rows is not changed and outlives
                // the statement.
                f.null ? sqlite3_bind_null(st, i + 1)
                       : sqlite3_bind_text(st, i + 1, f.text.constData(), int(f.text.size()), SQLITE_STATIC);
            }
            if (sqlite3_step(st) != SQLITE_DONE) {
                std::fprintf(stderr, "raw sqlite: %s\n", sqlite3_errmsg(h));
                // The loop goes on after a failed row, so later errors are printed too, but the
                // transaction is not committed and the result is -1.
                ok = false;
            }
            // A statement must be reset before it can be bound and stepped again. Old bindings
            // survive the reset, but the loop above sets each parameter anew, nulls included.
            sqlite3_reset(st);
        }
        // Finalized here because sqlite3_close refuses to close a connection that still has
        // prepared statements.
        sqlite3_finalize(st);
    }
    // Made after the rows, each index is built once over the full table instead of being updated
    // at each INSERT.
    for (const QString &sql : data::schema::indexStatements(data::Engine::SQLite))
        ok = ok && exec(sql);
    // Skipped after a failure; closing the connection then rolls the open transaction back.
    ok = ok && exec(QStringLiteral("COMMIT"));
    sqlite3_close(h);
    return ok ? secs(t) : -1;
}

// mdb-export, then the rows by COPY through libpq into the register's tables in a new database, then
// the same indexes and references. Returns seconds; negative on failure.
static double rawPostgres(const QString &access, const test::jet::File &file, const QString &conninfo) {
    QElapsedTimer t;
    t.start();
    PGconn *c = PQconnectdb(conninfo.toUtf8().constData());
    // A failed connection still leaves an object to be released, so there is no early return: ok
    // turns false, the steps are skipped and PQfinish runs at the end.
    bool ok = PQstatus(c) == CONNECTION_OK;
    auto exec = [&](const QString &sql) {
        PGresult *r = PQexec(c, sql.toUtf8().constData());
        const bool done = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
        if (!done) std::fprintf(stderr, "raw libpq: %s\n", PQresultErrorMessage(r));
        // The error message belongs to the result, so it is printed before the result is cleared.
        PQclear(r);
        return done;
    };
    // The larger memory serves the index builds at the end, which run in this same session.
    ok = ok && exec(QStringLiteral("SET maintenance_work_mem = '256MB'")) && exec(QStringLiteral("BEGIN"));
    for (const QString &sql : data::schema::tableStatements(data::Engine::PostgreSQL, false))
        ok = ok && exec(sql);
    for (const test::jet::Table &tb : file.tables) {
        const data::schema::TableDef *td = data::schema::table(tb.name);
        if (!ok || !td) continue;
        const auto rows = parseCsv(exportTable(access, tb.name));
        if (rows.empty()) continue;
        QStringList names;
        const std::vector<int> at = knownColumns(rows[0], *td, names);
        QStringList cols;
        for (const QString &n : names)
            cols << quoted(n);
        PGresult *r = PQexec(c, QStringLiteral("COPY %1 (%2) FROM STDIN (FORMAT csv)")
                                    .arg(quoted(td->name), cols.join(QLatin1Char(',')))
                                    .toUtf8()
                                    .constData());
        // PGRES_COPY_IN means the server now waits for data. On anything else no rows may be sent,
        // so the table is left.
        ok = PQresultStatus(r) == PGRES_COPY_IN;
        if (!ok) std::fprintf(stderr, "raw libpq: %s\n", PQresultErrorMessage(r));
        PQclear(r);
        if (!ok) continue;
        QByteArray buf;
        for (size_t row = 1; row < rows.size(); ++row) {
            for (int i = 0; i < int(at.size()); ++i) {
                // The comma is written before the null check, so a skipped value still holds its
                // place and later values stay in their columns.
                if (i > 0) buf += ',';
                const CsvField &f = rows[row][size_t(at[size_t(i)])];
                // mdb-export writes Access's day zero as "1900-01-00", which no server reads.
                if (f.null || f.text.startsWith("1900-01-00")) continue;
                // Each value that is not null is quoted, because COPY's csv format reads an
                // unquoted empty field as null and "" as an empty string. A, null and x"y go out
                // as "A",,"x""y".
                buf += '"';
                buf += QByteArray(f.text).replace("\"", "\"\"");
                buf += '"';
            }
            buf += '\n';
            // Sends the rows in pieces of just over 256 KiB (1 << 18 bytes), so the table's text
            // is not built up a second time in full.
            if (buf.size() > (1 << 18)) {
                PQputCopyData(c, buf.constData(), int(buf.size()));
                buf.clear();
            }
        }
        if (!buf.isEmpty()) PQputCopyData(c, buf.constData(), int(buf.size()));
        PQputCopyEnd(c, nullptr);
        // The outcome of the COPY arrives only after PQputCopyEnd. Results are read until null,
        // which marks the command finished and the connection ready for the next table.
        while ((r = PQgetResult(c))) {
            if (PQresultStatus(r) != PGRES_COMMAND_OK) {
                std::fprintf(stderr, "raw libpq: %s\n", PQresultErrorMessage(r));
                ok = false;
            }
            PQclear(r);
        }
    }
    for (const QString &sql : data::schema::indexStatements(data::Engine::PostgreSQL))
        ok = ok && exec(sql);
    // NOT VALID adds the references without checking the rows already loaded, so a row pointing at
    // nothing does not stop the load.
    for (const QString &sql : data::schema::referenceStatements(data::Engine::PostgreSQL))
        ok = ok && exec(sql + QStringLiteral(" NOT VALID"));
    ok = ok && exec(QStringLiteral("COMMIT"));
    PQfinish(c);
    return ok ? secs(t) : -1;
}

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    test::RegisterFixtureOptions o;
    o.points = argc > 1 ? std::atoi(argv[1]) : 200000;
    o.longNoteEvery = 50;
    QTemporaryDir dir;
    const QString access = dir.filePath(QStringLiteral("Main.mdb"));
    // The description stays in memory after the file is written: its tables give the names that
    // the floor and both raw loads export.
    const test::jet::File file = test::registerFile(o);
    test::jet::write(access, file);
    std::printf("file: %d points, %.1f MiB\n", o.points, double(QFileInfo(access).size()) / (1 << 20));

    QElapsedTimer t;
    t.start();
    qint64 exported = 0;
    for (const test::jet::Table &tb : file.tables) {
        QProcess p;
        // mdb-export writes straight to the file, not through this process. Each table overwrites
        // the last one's CSV, so the size is added up after each run.
        p.setStandardOutputFile(dir.filePath(QStringLiteral("export.csv")));
        p.start(QStringLiteral("mdb-export"), {access, tb.name});
        // The run ends here on failure because exportTime divides the ratio printed for each
        // import.
        if (!p.waitForFinished(-1) || p.exitCode() != 0) {
            std::fprintf(stderr, "mdb-export failed on %s\n", qPrintable(tb.name));
            return 1;
        }
        exported += QFileInfo(dir.filePath(QStringLiteral("export.csv"))).size();
    }
    const double exportTime = secs(t);
    std::printf("floor: mdb-export, every table to CSV: %.2f s (%.1f MiB of CSV)\n", exportTime,
                double(exported) / (1 << 20));

    // With an export of 2 s, a raw load of 4 s and an import of 6 s it prints the ratios 3.00 and
    // 1.50. A raw load that failed comes in as -1, and its ratio is left out.
    auto run = [&](const ConnectionInfo &target, const char *name, double raw, const char *rawName) {
        QElapsedTimer ti;
        ti.start();
        const import::ImportReport r = import::importAccess(access, target);
        const double s = secs(ti);
        std::printf("import into %s: %.2f s, %lld rows; ratio to mdb-export %.2f", name, s,
                    static_cast<long long>(r.rowsWritten()), s / exportTime);
        if (raw > 0) std::printf(", to %s %.2f", rawName, s / raw);
        std::printf("\n");
        for (const auto &[what, sec] : r.phases)
            if (sec >= 0.005) std::printf("    %-60s %6.3f s\n", qPrintable(what), sec);
        std::printf("    (one-time inside it: %d passwords hashed by Argon2id)\n", r.passwordsHashed);
    };
    try {
        const double rawLite = rawSqlite(access, file, dir.filePath(QStringLiteral("raw.sqlite")));
        std::printf("raw same work: mdb-export, then libsqlite3 (one prepared INSERT per table, one "
                    "transaction) and the same indexes: %.2f s\n",
                    rawLite);
        QFile::remove(dir.filePath(QStringLiteral("raw.sqlite")));
        run(ConnectionInfo::parse(dir.filePath(QStringLiteral("Новый.mdb"))), "SQLite", rawLite,
            "mdb-export + libsqlite3");
        QFile::remove(dir.filePath(QStringLiteral("Новый.mdb")));
        const QString pg = qEnvironmentVariable("NORTAP_TEST_PG");
        if (!pg.isEmpty()) {
            ConnectionInfo target = ConnectionInfo::parse(pg);
            const QString admin = target.dbname;
            // Twelve hexadecimal digits of a new UUID keep runs on one server apart, and the names
            // they form need no quoting in SQL.
            const QString suffix = QUuid::createUuid().toString(QUuid::Id128).left(12);
            ConnectionInfo a = target;
            a.dbname = admin;
            ConnectionInfo raw = target;
            raw.dbname = QStringLiteral("nortap_bench_raw_") + suffix;
            // Sent through the database named in NORTAP_TEST_PG, since the new one does not exist
            // yet. It happens outside rawPostgres, so creating the database is not in the raw
            // time.
            Database::open(a)->execDirect(QStringLiteral("CREATE DATABASE ") + raw.dbname);
            const double rawPg = rawPostgres(access, file, raw.libpqString());
            Database::open(a)->execDirect(QStringLiteral("DROP DATABASE IF EXISTS ") + raw.dbname +
                                          QStringLiteral(" WITH (FORCE)"));
            std::printf("raw same work: mdb-export, then COPY through libpq and the same indexes and "
                        "references: %.2f s\n",
                        rawPg);
            // Nothing here creates this database beforehand, so making it falls to importAccess
            // and inside the time measured.
            target.dbname = QStringLiteral("nortap_bench_") + suffix;
            run(target, "PostgreSQL", rawPg, "mdb-export + COPY");
            Database::open(a)->execDirect(QStringLiteral("DROP DATABASE IF EXISTS ") + target.dbname +
                                          QStringLiteral(" WITH (FORCE)"));
        }
    } catch (const import::ImportError &e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.text()));
        return 1;
    }
    return 0;
}
