// A mutation campaign against the import, run by hand: the tests' register file is damaged at random
// (bits flipped, bytes set, runs zeroed) and imported, each result set against the import of the
// undamaged file. Every run ends as one of
//   refused             the import refused the file (the message is counted by its first words);
//   accepted-equal      imported, every row of every register table as in the undamaged import;
//   accepted-different  imported, values changed or rows added, but no row of the undamaged import
//                       missing: the damage shows in the register, nothing is lost;
//   lost                imported, and a register table holds fewer rows than the undamaged import.
// A crash or a hang stops the campaign with the damaged file left as campaign-current.mdb in the
// work folder, for the run to be repeated with the same seed.
//
// Usage: campaign_import [--runs N] [--seed S] [--catalog] [--keep DIR] [--engine sqlite|pg]
//   --catalog  damage only the pages of the catalog (where one bit used to drop a whole table)
//   --keep     copies the files of lost and different runs into DIR
//   --engine pg imports into databases on NORTAP_BENCH_PG (made and dropped per run)

#include "data/Database.h"
#include "data/NewDatabase.h"
#include "data/Schema.h"
#include "data/import/Importer.h"
#include "support/JetWriter.h"
#include "support/RegisterFixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>
#include <cstdio>
#include <unistd.h>

using namespace nortap;
using data::ConnectionInfo;
using data::Database;
namespace imp = data::import;

namespace {

// Every register table's rows, each as one line of its values in key order.
using Snapshot = QMap<QString, QStringList>;

Snapshot snapshot(const ConnectionInfo &conn) {
    Snapshot s;
    auto db = Database::open(conn);
    for (const data::schema::TableDef &t : data::schema::tables()) {
        QStringList cols;
        for (const data::schema::ColumnDef &c : t.columns)
            // A password's hash record is salted anew by every import.
            if (c.name != QStringLiteral("Пароль")) cols << db->quote(c.name);
        QSqlQuery q = db->exec(QStringLiteral("SELECT ") + cols.join(QStringLiteral(", ")) +
                               QStringLiteral(" FROM ") + db->quote(t.name) + QStringLiteral(" ORDER BY 1"));
        QStringList rows;
        while (q.next()) {
            QStringList v;
            for (int i = 0; i < cols.size(); ++i)
                v << (q.value(i).isNull() ? QStringLiteral("<null>") : q.value(i).toString());
            rows << v.join(QLatin1Char('|'));
        }
        s.insert(t.name, rows);
    }
    return s;
}

enum class Outcome { Refused, Equal, Different, Lost };

Outcome compare(const Snapshot &clean, const Snapshot &got) {
    bool equal = true;
    for (auto it = clean.begin(); it != clean.end(); ++it) {
        const QStringList &want = it.value();
        const QStringList have = got.value(it.key());
        if (have == want) continue;
        equal = false;
        // A key changed by the damage is a changed value; fewer rows than there were is a loss.
        if (have.size() < want.size()) return Outcome::Lost;
    }
    return equal ? Outcome::Equal : Outcome::Different;
}

struct Target {
    ConnectionInfo conn;
    bool pg = false;
    void remove() const {
        if (pg)
            data::dropServerDatabase(conn);
        else
            for (const QString &end : {QString(), QStringLiteral("-journal")})
                QFile::remove(conn.path + end);
    }
};

Target newTarget(bool pg, const QDir &work) {
    Target t;
    t.pg = pg;
    if (pg) {
        t.conn = ConnectionInfo::parse(qEnvironmentVariable("NORTAP_BENCH_PG"));
        t.conn.dbname =
            QStringLiteral("nortap_campaign_") + QUuid::createUuid().toString(QUuid::Id128).left(12);
    } else {
        t.conn = ConnectionInfo::parse(work.filePath(QStringLiteral("campaign-target.mdb")));
    }
    return t;
}

// The data pages of the catalog (their definition is page 2).
QList<int> catalogPages(const QByteArray &b, int pageSize) {
    QList<int> r;
    for (qsizetype p = 3; (p + 1) * pageSize <= b.size(); ++p) {
        const auto *d = reinterpret_cast<const uchar *>(b.constData()) + p * pageSize;
        if (d[0] == 0x01 && (d[4] | d[5] << 8 | d[6] << 16 | quint32(d[7]) << 24) == 2) r << int(p);
    }
    return r;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    int runs = 1000;
    quint32 seed = QRandomGenerator::system()->generate();
    bool catalogOnly = false, pg = false;
    QString keep;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        const bool more = i + 1 < args.size();
        if (a == QLatin1String("--runs") && more)
            runs = args[++i].toInt();
        else if (a == QLatin1String("--seed") && more)
            seed = args[++i].toUInt();
        else if (a == QLatin1String("--catalog"))
            catalogOnly = true;
        else if (a == QLatin1String("--keep") && more)
            keep = args[++i];
        else if (a == QLatin1String("--engine") && more)
            pg = args[++i] == QLatin1String("pg");
        else {
            std::fprintf(stderr, "usage: campaign_import [--runs N] [--seed S] [--catalog] [--keep DIR] "
                                 "[--engine sqlite|pg]\n");
            return 2;
        }
    }
    if (pg && qEnvironmentVariable("NORTAP_BENCH_PG").isEmpty()) {
        std::fprintf(stderr, "--engine pg needs NORTAP_BENCH_PG naming a server\n");
        return 2;
    }
    QTemporaryDir tmp;
    const QDir work(tmp.path());
    if (!keep.isEmpty()) QDir().mkpath(keep);

    test::RegisterFixtureOptions o;
    o.points = 40;
    const test::jet::File file = test::registerFile(o);
    const QByteArray clean = test::jet::build(file);
    const int pageSize = file.version == 3 ? 2048 : 4096;
    const QString source = work.filePath(QStringLiteral("campaign-current.mdb"));
    auto writeSource = [&](const QByteArray &b) {
        QFile f(source);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(b) == b.size();
    };

    Snapshot base;
    {
        writeSource(clean);
        const Target t = newTarget(pg, work);
        imp::importAccess(source, t.conn);
        base = snapshot(t.conn);
        t.remove();
    }
    {
        // The undamaged file again: what differs between two imports of it is no damage's doing.
        const Target t = newTarget(pg, work);
        imp::importAccess(source, t.conn);
        const Snapshot again = snapshot(t.conn);
        t.remove();
        for (auto it = base.begin(); it != base.end(); ++it)
            if (again.value(it.key()) != it.value()) {
                const QStringList &a = it.value(), &b = again[it.key()];
                for (qsizetype i = 0; i < std::min(a.size(), b.size()); ++i)
                    if (a[i] != b[i]) {
                        std::fprintf(stderr, "two imports of the undamaged file differ in %s:\n  %s\n  %s\n",
                                     qPrintable(it.key()), qPrintable(a[i]), qPrintable(b[i]));
                        break;
                    }
                return 1;
            }
    }
    const QList<int> catalog = catalogPages(clean, pageSize);
    std::printf(
        "campaign_import: %d runs, seed %u, %s, %lld bytes (%lld pages, catalog on %lld), engine %s\n", runs,
        seed, catalogOnly ? "catalog pages only" : "whole file", qlonglong(clean.size()),
        qlonglong(clean.size() / pageSize), qlonglong(catalog.size()), pg ? "PostgreSQL" : "SQLite");
    std::fflush(stdout);

    QRandomGenerator rng(seed);
    int counts[4] = {};
    QMap<QString, int> reasons;
    QStringList notable;
    for (int run = 1; run <= runs; ++run) {
        QByteArray b = clean;
        // One to three damages: bits flipped, a byte set, a run of bytes zeroed.
        const int n = 1 + int(rng.bounded(3));
        QStringList what;
        for (int k = 0; k < n; ++k) {
            qsizetype at;
            if (catalogOnly && !catalog.isEmpty())
                at = qsizetype(catalog[int(rng.bounded(qsizetype(catalog.size())))]) * pageSize +
                     qsizetype(rng.bounded(pageSize));
            else
                at = qsizetype(rng.bounded(quint64(b.size())));
            switch (rng.bounded(3)) {
            case 0: {
                const int bit = int(rng.bounded(8));
                b[at] = char(b[at] ^ (1 << bit));
                what << QStringLiteral("bit %1 of byte %2").arg(bit).arg(at);
                break;
            }
            case 1: {
                const char v = char(rng.bounded(256));
                b[at] = v;
                what << QStringLiteral("byte %1 = %2").arg(at).arg(uchar(v));
                break;
            }
            default: {
                const qsizetype len = std::min<qsizetype>(1 + rng.bounded(32), b.size() - at);
                b.replace(at, len, QByteArray(len, '\0'));
                what << QStringLiteral("%1 bytes zeroed at %2").arg(len).arg(at);
            }
            }
        }
        if (!writeSource(b)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(source));
            return 1;
        }
        const Target t = newTarget(pg, work);
        Outcome out;
        alarm(120); // a hang ends the campaign, the file left for the run to be repeated
        try {
            imp::importAccess(source, t.conn);
            out = compare(base, snapshot(t.conn));
        } catch (const imp::ImportError &e) {
            out = Outcome::Refused;
            // Counted by their words, names and numbers left out.
            QString why = e.text();
            why.replace(QRegularExpression(QStringLiteral("«[^»]*»")), QStringLiteral("«…»"));
            why.replace(QRegularExpression(QStringLiteral("'[^']*'")), QStringLiteral("'…'"));
            why.replace(QRegularExpression(QStringLiteral("[0-9]+")), QStringLiteral("N"));
            ++reasons[why.left(110)];
        } catch (const data::DbError &e) {
            out = Outcome::Refused;
            ++reasons[QStringLiteral("(database) ") + e.text().left(40)];
        }
        alarm(0);
        t.remove();
        ++counts[int(out)];
        if (out == Outcome::Lost || out == Outcome::Different) {
            const char *name = out == Outcome::Lost ? "lost" : "accepted-different";
            notable << QStringLiteral("run %1 %2: %3")
                           .arg(run)
                           .arg(QLatin1String(name), what.join(QStringLiteral("; ")));
            if (!keep.isEmpty())
                QFile::copy(source, QDir(keep).filePath(
                                        QStringLiteral("%1-%2.mdb").arg(QLatin1String(name)).arg(run)));
        }
        if (run % 100 == 0) {
            std::printf("  %d runs: refused %d, accepted-equal %d, accepted-different %d, lost %d\n", run,
                        counts[0], counts[1], counts[2], counts[3]);
            std::fflush(stdout);
        }
    }
    std::printf("refused %d, accepted-equal %d, accepted-different %d, lost %d (of %d runs, seed %u)\n",
                counts[0], counts[1], counts[2], counts[3], runs, seed);
    std::printf("refusals by reason:\n");
    for (auto it = reasons.begin(); it != reasons.end(); ++it)
        std::printf("  %6d  %s\n", it.value(), qPrintable(it.key()));
    for (const QString &s : notable)
        std::printf("%s\n", qPrintable(s));
    return counts[3] > 0 ? 1 : 0;
}
