// Measured coordinates back in, on a large register: a CSV of every point's name and coordinates
// (one point in a hundred moved, one name in a hundred unknown) read through OGR, the plan of what
// would change made (each name matched, the coordinates compared), the preview window shown with
// the plan, and the changes stored through the record set's save. Baselines in the same run: the file's
// bytes read alone (the floor of reading it), and for the plan the engine's C interface with one
// kept statement looking up every name of the file (the same matching, nothing else). Every time is
// the best of three, except the store, which runs once (it changes the register).
// Usage: bench_coordinates_in [points]   (default 1000000; a temporary SQLite database)

#include "Proc.h"
#include "data/NewDatabase.h"
#include "data/Schema.h"
#include "documents/CoordinateImportWindow.h"
#include "documents/core/CoordinateImport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <sqlite3.h>

using namespace nortap;
using namespace nortap::data;
using namespace nortap::documents;

namespace {

double timeIt(const std::function<void()> &f, int runs = 3) {
    double best = 0;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        f();
        const double ms = double(t.nsecsElapsed()) / 1e6;
        if (i == 0 || ms < best) best = ms;
    }
    return best;
}

void line(const char *what, double app, const char *baseline, double base) {
    std::printf("  %-30s %9.1f ms | %-36s %9.1f ms  x%.2f\n", what, app, baseline, base,
                base > 0 ? app / base : 0.0);
}

} // namespace

int main(int argc, char **argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("PROJ_NETWORK", "OFF");
    QApplication app(argc, argv);
    const int n = argc > 1 ? std::atoi(argv[1]) : 1000000;
    QTemporaryDir dir;
    NewDatabaseOptions o;
    o.adminName = QStringLiteral("admin");
    o.adminPassword = QStringLiteral("admin");
    auto db = createDatabase(ConnectionInfo::parse(dir.filePath(QStringLiteral("Main.mdb"))), o);
    QElapsedTimer made;
    made.start();
    const qint64 zone4 = db->insertRow(QStringLiteral("Номенклатура"),
                                       {{QStringLiteral("Имя"), QStringLiteral("СК-42, зона 4")},
                                        {QStringLiteral("Определение"), QStringLiteral("EPSG:28404")}});
    db->begin();
    db->execDirect(
        QStringLiteral("WITH RECURSIVE s(g) AS (SELECT 1 UNION ALL SELECT g + 1 FROM s WHERE g < %1) "
                       "INSERT INTO \"Точки геодезические\" (\"Имя\", \"X\", \"Y\", \"Z\", "
                       "\"Номенклатура\", \"Секрет\") SELECT 'Пп ' || g, 6000000 + (g % 100000) + "
                       "0.25 * (g % 7), 4300000 + (g % 99991) + 0.5, 100 + 0.01 * (g % 500), %2, "
                       "CASE g % 4 WHEN 0 THEN 'Откр' WHEN 1 THEN 'ДСП' WHEN 2 THEN 'С' ELSE 'СС' END "
                       "FROM s")
            .arg(n)
            .arg(zone4));
    db->commit();
    db->execDirect(QStringLiteral("ANALYZE"));
    // The file, written by SQL from the register: every point, one in a hundred moved by 0.5 m, one
    // name in a hundred not in the register.
    const QString csv = dir.filePath(QStringLiteral("measured.csv"));
    {
        QFile f(csv);
        if (!f.open(QIODevice::WriteOnly)) return 1;
        f.write("name,x,y,h\n");
        QSqlQuery q = db->exec(QStringLiteral("SELECT \"Код\", \"Имя\", \"X\", \"Y\", \"Z\" FROM \"Точки "
                                              "геодезические\" ORDER BY \"Код\""));
        QByteArray out;
        while (q.next()) {
            const qint64 k = q.value(0).toLongLong();
            const QByteArray name =
                k % 100 == 50 ? "Нет " + QByteArray::number(k) : q.value(1).toString().toUtf8();
            const double x = q.value(2).toDouble() + (k % 100 == 7 ? 0.5 : 0.0);
            out += name + ',' + QByteArray::number(x, 'f', 4) + ',' +
                   QByteArray::number(q.value(3).toDouble(), 'f', 4) + ',' +
                   QByteArray::number(q.value(4).toDouble(), 'f', 4) + '\n';
            if (out.size() > (1 << 20)) {
                f.write(out);
                out.clear();
            }
        }
        f.write(out);
    }
    std::printf("SQLite, %d points and a CSV of as many rows (made in %.0f ms)\n", n,
                double(made.nsecsElapsed()) / 1e6);

    CoordinateFile file;
    const double read = timeIt([&] { file = ReadCoordinateFile(csv); });
    const double bytes = timeIt([&] {
        QFile f(csv);
        if (f.open(QIODevice::ReadOnly)) (void)f.readAll().size();
    });
    if (!file.error.isEmpty()) std::fprintf(stderr, "read: %s\n", qPrintable(file.error));
    std::printf(" %lld rows read, %lld skipped\n", (long long)file.rows.size(), (long long)file.skipped);
    line("the file read (OGR, CSV)", read, "floor: the file's bytes read", bytes);

    ImportOptions options;
    options.clearance = QStringLiteral("СС");
    options.userCode = 1;
    ImportPlan plan;
    const double planned = timeIt([&] { plan = PlanImport(*db, file, options); });
    // The same matching through the C interface: every name looked up by one kept statement.
    auto *h = static_cast<sqlite3 *>(db->sqliteHandle());
    sqlite3_stmt *st = nullptr;
    const QByteArray sql = "SELECT \"Код\", \"X\", \"Y\", \"Z\", \"Секрет\", \"Номенклатура\" FROM \"Точки "
                           "геодезические\" WHERE \"Имя\" = ?";
    sqlite3_prepare_v2(h, sql.constData(), int(sql.size()), &st, nullptr);
    long long matched = 0;
    const double raw = timeIt([&] {
        matched = 0;
        for (const FileRow &r : file.rows) {
            const QByteArray name = r.name.toUtf8();
            sqlite3_bind_text(st, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
            while (sqlite3_step(st) == SQLITE_ROW)
                matched += sqlite3_column_int64(st, 0) > 0;
            sqlite3_reset(st);
        }
    });
    sqlite3_finalize(st);
    // And as the plan reads them: 256 names a statement.
    QByteArray batched = "SELECT \"Код\", \"X\", \"Y\", \"Z\", \"Секрет\", \"Номенклатура\", \"Имя\" FROM "
                         "\"Точки геодезические\" WHERE \"Имя\" IN (?";
    for (int i = 1; i < 256; ++i)
        batched += ",?";
    batched += ")";
    sqlite3_prepare_v2(h, batched.constData(), int(batched.size()), &st, nullptr);
    long long matchedIn = 0;
    const double rawIn = timeIt([&] {
        matchedIn = 0;
        std::vector<QByteArray> names;
        for (qsizetype at = 0; at < file.rows.size(); at += 256) {
            names.clear();
            for (qsizetype i = at; i < std::min(at + 256, file.rows.size()); ++i)
                names.push_back(file.rows[i].name.toUtf8());
            for (int i = 0; i < 256; ++i)
                if (size_t(i) < names.size())
                    sqlite3_bind_text(st, i + 1, names[size_t(i)].constData(), int(names[size_t(i)].size()),
                                      SQLITE_STATIC);
                else
                    sqlite3_bind_null(st, i + 1);
            while (sqlite3_step(st) == SQLITE_ROW)
                matchedIn += sqlite3_column_int64(st, 0) > 0;
            sqlite3_reset(st);
        }
    });
    sqlite3_finalize(st);
    std::printf(" plan: %d to change, %d unchanged, %d not in the register, %d refused (%lld matched raw)\n",
                plan.count(ImportStatus::Changed), plan.count(ImportStatus::Unchanged),
                plan.count(ImportStatus::Unmatched), plan.count(ImportStatus::Refused), matched);
    line("the plan, each point's system", planned, "raw: a kept lookup by name a row", raw);
    line("the plan, each point's system", planned, "raw: a kept lookup of 256 names", rawIn);
    ImportOptions turned = options;
    turned.fileSystem = QStringLiteral("EPSG:28405"); // every row turned by PROJ into the points' zone
    const double planTurned = timeIt([&] { plan = PlanImport(*db, file, turned); });
    line("the plan, turned by PROJ", planTurned, "raw: a kept lookup of 256 names", rawIn);

    const double shown = timeIt([&] {
        ImportPreview p(*db, file, QStringLiteral("СС"), 1);
        p.show();
        QApplication::processEvents();
        (void)p.grdPlan->model()->rowCount();
    });
    line("the preview window shown", shown, "the plan alone", planned);

    plan = PlanImport(*db, file, options);
    ImportOutcome out;
    const double stored = timeIt([&] { out = ApplyImport(*db, plan, options); }, 1);
    if (!out.error.isEmpty()) std::fprintf(stderr, "store: %s\n", qPrintable(out.error));
    std::printf("  %-30s %9.1f ms for %d points (%.3f ms a point), once\n", "the changes stored", stored,
                out.changed, out.changed ? stored / out.changed : 0.0);
    std::printf("      peak resident %lld MB\n", bench::peakMb());
    return 0;
}
