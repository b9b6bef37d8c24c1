// LIKE on long texts: the list window's search and filter on the notes of many points, with
// patterns of every shape, beside SQLite's own LIKE read through the C interface.
// Usage: bench_like [points] [note length]   (default 20000 points, 1000 characters; temporary SQLite file)

#include "data/RecordSet.h"
#include "data/Schema.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>
#include <random>
#include <sqlite3.h>

using namespace nortap::data;

static double ms(QElapsedTimer &t) {
    return double(t.nsecsElapsed()) / 1e6;
}

// The same pattern in SQLite's own syntax (% and _), for the baseline; the patterns here use no other
// wildcard.
static QByteArray sqlitePattern(const QString &access) {
    // For example, "*о?о*" becomes "%о_о%".
    QString s = access;
    s.replace(QLatin1Char('*'), QLatin1Char('%')).replace(QLatin1Char('?'), QLatin1Char('_'));
    return s.toUtf8();
}

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int n = argc > 1 ? std::atoi(argv[1]) : 20000;
    const int length = argc > 2 ? std::atoi(argv[2]) : 1000;
    QTemporaryDir dir;
    auto db = Database::createEmpty(ConnectionInfo::parse(dir.filePath(QStringLiteral("Main.mdb"))));
    schema::createTables(*db);
    // The record set below is opened without naming a database, so the current one is set first.
    Database::setCurrent(db.get());
    // The program's own connection, borrowed: the baseline reads through the same handle as the
    // record set, and db must stay alive while it is used.
    auto *h = static_cast<sqlite3 *>(db->sqliteHandle());
    {
        const QStringList words = {"около", "знак",     "центр",   "сохранился", "на",     "опушке",
                                   "леса",  "в",        "метрах",  "от",         "дороги", "Пп",
                                   "12",    "наружный", "утрачен", "ориентир"};
        // A fixed seed: the generator's sequence is laid down by the C++ standard, so each run
        // with the same arguments gets the same notes.
        std::mt19937 rng(11);
        sqlite3_exec(h, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(h,
                           "INSERT INTO \"Точки геодезические\" (\"Имя\", \"X\", \"Y\", \"Примечание\") "
                           "VALUES (?, 0, 0, ?)",
                           -1, &st, nullptr);
        for (int i = 0; i < n; ++i) {
            QString note;
            // Whole words are added until the length is reached, so a note can run over: with 1000
            // asked, the longest word and its space can take 999 characters to 1010.
            while (note.size() < length)
                note += words[int(rng() % words.size())] + QLatin1Char(' ');
            const QByteArray name = QStringLiteral("Пп %1").arg(i).toUtf8(), text = note.toUtf8();
            sqlite3_bind_text(st, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 2, text.constData(), int(text.size()), SQLITE_TRANSIENT);
            sqlite3_step(st);
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr);
    }
    std::printf("%d points, notes of %d characters; the goal is well under 1000 ms a pattern\n", n, length);

    RecordSource source = schema::points();
    auto rs = RecordSet::open(source);
    // No word above contains Щ or an exclamation mark, so the patterns ending in them match no
    // note. These are the costly cases: a matcher that goes back to every star on failure tries
    // more splits with each star added.
    const QStringList patterns = {"*о*о*Щ*",           "*о*о*о*Щ*",       "*о*о*о*о*о*о*о*о*о*о*о*о*Щ*",
                                  "*знак*центр*леса*", "*о?о*а?а*е?е*Ж*", "*?*?*?*?*?*?*?*?*?*?*?*?*!"};
    sqlite3_stmt *raw = nullptr;
    sqlite3_prepare_v2(h, "SELECT \"Код\" FROM \"Точки геодезические\" WHERE \"Примечание\" LIKE ?", -1, &raw,
                       nullptr);
    for (const QString &p : patterns) {
        QElapsedTimer t;
        t.start();
        // Opening the filtered set and counting its rows are timed together, so the figure covers
        // finding all the matches, not just the first.
        auto f = rs->filtered(Condition::like(QStringLiteral("Примечание"), p));
        const int found = f->totalCount();
        const double filter = ms(t);

        t.restart();
        // The search may stop at its first match; a pattern without matches gives it nothing to
        // stop at.
        rs->findFirst(Condition::like(QStringLiteral("Примечание"), p));
        const double search = ms(t);

        t.restart();
        // Converting and binding the pattern count towards the baseline; preparing the statement,
        // done once above, does not.
        const QByteArray sp = sqlitePattern(p);
        sqlite3_bind_text(raw, 1, sp.constData(), int(sp.size()), SQLITE_TRANSIENT);
        int rawFound = 0;
        while (sqlite3_step(raw) == SQLITE_ROW)
            ++rawFound;
        // Without the reset the next pattern could not be bound to this statement.
        sqlite3_reset(raw);
        const double base = ms(t);
        std::printf(
            "filter %7.1f ms (%5d rows)  search %7.1f ms  raw LIKE %7.1f ms (%5d rows)  ratio %4.1f  %s\n",
            filter, found, search, base, rawFound, filter / base, qPrintable(p));
    }
    // Done while db still holds the connection open, as a statement must not outlive its
    // connection.
    sqlite3_finalize(raw);
    return 0;
}
