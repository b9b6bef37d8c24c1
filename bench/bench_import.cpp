// Import speed beside mdbtools' own mdb-export of the same tables to CSV, in the same run.
// Usage: bench_import [points]   (default 200000; a register file written by the test writer)
// With NORTAP_TEST_PG set, the import into PostgreSQL is timed too.

#include "data/import/Importer.h"
#include "support/JetWriter.h"
#include "support/RegisterFixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>
#include <cstdio>

using namespace nortap;
using namespace nortap::data;

static double secs(const QElapsedTimer &t) {
    return double(t.nsecsElapsed()) / 1e9;
}

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    test::RegisterFixtureOptions o;
    o.points = argc > 1 ? std::atoi(argv[1]) : 200000;
    o.longNoteEvery = 50;
    QTemporaryDir dir;
    const QString access = dir.filePath(QStringLiteral("Main.mdb"));
    const test::jet::File file = test::registerFile(o);
    test::jet::write(access, file);
    std::printf("file: %d points, %.1f MiB\n", o.points, double(QFileInfo(access).size()) / (1 << 20));

    QElapsedTimer t;
    t.start();
    qint64 exported = 0;
    for (const test::jet::Table &tb : file.tables) {
        QProcess p;
        p.setStandardOutputFile(dir.filePath(QStringLiteral("export.csv")));
        p.start(QStringLiteral("mdb-export"), {access, tb.name});
        if (!p.waitForFinished(-1) || p.exitCode() != 0) {
            std::fprintf(stderr, "mdb-export failed on %s\n", qPrintable(tb.name));
            return 1;
        }
        exported += QFileInfo(dir.filePath(QStringLiteral("export.csv"))).size();
    }
    const double exportTime = secs(t);
    std::printf("mdb-export, every table to CSV: %.2f s (%.1f MiB of CSV)\n", exportTime,
                double(exported) / (1 << 20));

    auto run = [&](const ConnectionInfo &target, const char *name) {
        QElapsedTimer ti;
        ti.start();
        const import::ImportReport r = import::importAccess(access, target);
        const double s = secs(ti);
        std::printf("import into %s: %.2f s, %lld rows; ratio to mdb-export %.2f\n", name, s,
                    static_cast<long long>(r.rowsWritten()), s / exportTime);
        for (const auto &[what, sec] : r.phases)
            if (sec >= 0.005) std::printf("    %-60s %6.3f s\n", qPrintable(what), sec);
    };
    try {
        run(ConnectionInfo::parse(dir.filePath(QStringLiteral("Новый.mdb"))), "SQLite");
        const QString pg = qEnvironmentVariable("NORTAP_TEST_PG");
        if (!pg.isEmpty()) {
            ConnectionInfo target = ConnectionInfo::parse(pg);
            const QString admin = target.dbname;
            target.dbname =
                QStringLiteral("nortap_bench_") + QUuid::createUuid().toString(QUuid::Id128).left(12);
            run(target, "PostgreSQL");
            ConnectionInfo a = target;
            a.dbname = admin;
            Database::open(a)->execDirect(QStringLiteral("DROP DATABASE IF EXISTS ") + target.dbname +
                                          QStringLiteral(" WITH (FORCE)"));
        }
    } catch (const import::ImportError &e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.text()));
        return 1;
    }
    return 0;
}
