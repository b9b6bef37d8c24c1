// The navigator and the point card on a demo register: a move until the card shows the same point,
// each view change until the list and both counts are complete, and the card's "Список" with the
// clearance "Откр" — each beside the raw SQL that gives the same rows, as a ratio.
// Usage: bench_points [points ...]   (default 100000 1000000; temporary SQLite databases)

#include "data/NewDatabase.h"
#include "data/RecordSet.h"
#include "forms/DataGrid.h"
#include "forms/WindowRegistry.h"
#include "forms/core/Dialogs.h"
#include "forms/core/Session.h"
#include "points/Navigator.h"
#include "points/PointCard.h"
#include "shell/MainWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <sqlite3.h>

using namespace nortap;
using namespace nortap::data;
using namespace nortap::points;

namespace {

// Measures user actions in the real windows and sets each time against the same rows read straight
// from the engine. main calls run once per register size; run builds a database, opens the main
// window, the navigator and the card, and then drives them through record set moves, button clicks
// and the card's list. These steps share the database, session and windows, so their order
// matters: a view change starts from the state the one before left. timeIt takes the application's
// time, raw the engine's, and line prints both with their ratio.
double ms(const QElapsedTimer &t) {
    return double(t.nsecsElapsed()) / 1e6;
}

double timeIt(const std::function<void()> &f) {
    QElapsedTimer t;
    t.start();
    f();
    return ms(t);
}

// Takes its argument by value, so sorting leaves the caller's series alone. With an even count the
// upper of the two middle values is returned: 200 timings give index 100, the 101st smallest. An
// empty series gives 0.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Reads a statement to its end through the C API: what the engine itself needs for those rows.
double raw(sqlite3 *h, const QString &sql, const std::vector<QVariant> &params = {}) {
    QElapsedTimer t;
    t.start();
    sqlite3_stmt *st = nullptr;
    const QByteArray s = sql.toUtf8();
    if (sqlite3_prepare_v2(h, s.constData(), int(s.size()), &st, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "raw query failed: %s\n%s\n", sqlite3_errmsg(h), s.constData());
        return 0;
    }
    // SQLITE_STATIC tells SQLite not to copy the text, so keep must own the bytes until the
    // statement is finalized. A growing vector moves the QByteArray objects, but their heap
    // buffers stay put and the bound pointers remain valid.
    std::vector<QByteArray> keep;
    for (int i = 0; i < int(params.size()); ++i) {
        const QVariant &p = params[i];
        if (p.typeId() == QMetaType::LongLong || p.typeId() == QMetaType::Int)
            sqlite3_bind_int64(st, i + 1, p.toLongLong());
        else {
            keep.push_back(p.toString().toUtf8());
            sqlite3_bind_text(st, i + 1, keep.back().constData(), int(keep.back().size()), SQLITE_STATIC);
        }
    }
    // Asking for the byte count makes SQLite fetch each value, and turn a number into text, so
    // rows are really read and not merely stepped over.
    long long sum = 0;
    while (sqlite3_step(st) == SQLITE_ROW)
        for (int c = 0; c < sqlite3_column_count(st); ++c)
            sum += sqlite3_column_bytes(st, c);
    sqlite3_finalize(st);
    (void)sum;
    return ms(t);
}

void line(const char *what, double app, double base) {
    std::printf("  %-44s %9.2f ms   raw %9.2f ms   ratio %6.2f\n", what, app, base,
                base > 0 ? app / base : 0.0);
}

void run(qint64 n) {
    // Declared first so that it is destroyed last: the folder is removed only after db, which
    // lives in it, is gone.
    QTemporaryDir dir;
    const ConnectionInfo conn = ConnectionInfo::parse(dir.filePath(QStringLiteral("Main.mdb")));
    NewDatabaseOptions o;
    o.adminName = QStringLiteral("admin");
    o.adminPassword = QStringLiteral("admin");
    o.demoPoints = n;
    o.picturesFolder = dir.filePath(QStringLiteral("Кроки"));
    QElapsedTimer setup;
    setup.start();
    auto db = createDatabase(conn, o);
    std::printf("%lld points (demo database made in %.1f s)\n", static_cast<long long>(n), ms(setup) / 1000);
    Database::setCurrent(db.get());
    // The raw queries run on the application's own connection, so they see the same data and can
    // call nt_sortkey, which plain SQLite does not have.
    auto *h = static_cast<sqlite3 *>(db->sqliteHandle());
    const qint64 admin = db->scalar(QStringLiteral("SELECT min(\"Код\") FROM \"Пользователи\"")).toLongLong();
    // Starts from a blank session, since run may be called again for the next size and must not
    // inherit the former state.
    session() = Session{};
    session().CurrentUserCode = QString::number(admin);

    auto main = std::make_unique<frmMain>(*db);
    main->resize(1400, 1000);
    main->show();
    // Lets the main window handle its pending show and paint events first, so they do not count in
    // the opening time below.
    QCoreApplication::processEvents();

    frmНавигатор *nav = nullptr;
    frmНортап *card = nullptr;
    const double opening = timeIt([&] {
        nav = frmНавигатор::open();
        card = dynamic_cast<frmНортап *>(WindowRegistry::instance().open(frmНортап::windowName()));
    });
    std::printf("  opening navigator and card                   %9.2f ms\n", opening);
    if (!nav || !card || !card->CardReady) {
        std::printf("  the windows did not open\n");
        return;
    }

    // A move: the navigator stands on a point and the card has displayed the same point.
    const QString cardCols = QStringLiteral("t0.*, t1.\"Название\", t2.\"Краткое наименование\", t3.\"Имя\", "
                                            "t4.\"Имя\", t5.\"Имя\", t6.\"Имя\", t7.\"Наименование\"");
    // The left joins keep a point whose town, mark or other reference is empty. The inner join on
    // the operator does not: a point without a matching user gives no row here.
    const QString cardFrom = QStringLiteral(
        " FROM \"Точки геодезические\" t0 LEFT JOIN \"Поселения\" t1 ON t1.\"Код\" = t0.\"Поселение\""
        " LEFT JOIN \"Организации\" t2 ON t2.\"Код\" = t0.\"Организация\" LEFT JOIN \"Марки\" t3 ON "
        "t3.\"Код\" = t0.\"Марка\""
        " LEFT JOIN \"Номенклатура\" t4 ON t4.\"Код\" = t0.\"Номенклатура\" LEFT JOIN \"Отчет\" t5 ON "
        "t5.\"Код\" = t0.\"Отчет\""
        " INNER JOIN \"Пользователи\" t6 ON t6.\"Код\" = t0.\"Оператор\" LEFT JOIN \"Типы знаков\" t7 ON "
        "t7.\"Код\" = t0.\"Тип\"");
    // A fixed seed repeats the same positions on every run with the same total, so two runs can be
    // compared.
    std::mt19937 rng(11);
    auto rs = nav->recordset();
    const int total = rs->totalCount();
    std::vector<double> jumps, steps, rawRow;
    int wrong = 0;
    for (int i = 0; i < 200; ++i) {
        const int pos = int(rng() % unsigned(total));
        jumps.push_back(timeIt([&] {
            rs->setAbsolutePosition(pos);
            QCoreApplication::processEvents(); // painted too
        }));
        if (card->recordset()->value(0).toLongLong() != nav->CurrentCode() &&
            card->text(0) != rs->value(QStringLiteral("Имя")).toString())
            ++wrong;
        rawRow.push_back(
            raw(h, QStringLiteral("SELECT ") + cardCols + cardFrom + QStringLiteral(" WHERE t0.\"Код\" = ?"),
                {QVariant(nav->CurrentCode())}));
    }
    // Starting halfway keeps the 200 steps clear of the end of a large list: with 100000 points
    // they run from 50000 to 50200.
    rs->setAbsolutePosition(total / 2);
    for (int i = 0; i < 200; ++i)
        steps.push_back(timeIt([&] {
            rs->moveNext();
            QCoreApplication::processEvents();
        }));
    line("move to a random point, card shown (median)", median(jumps), median(rawRow));
    line("move to the next point, card shown (median)", median(steps), median(rawRow));
    std::printf("  slowest random move %.2f ms; card off its point %d times\n",
                *std::max_element(jumps.begin(), jumps.end()), wrong);

    // View changes: the list and both counts complete when the handler returns.
    const QString pts = QStringLiteral(" FROM \"Точки геодезические\" t0");
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    const QString alive = QStringLiteral("(t0.\"Ликвидирован\" > '") + today +
                          QStringLiteral("' OR t0.\"Ликвидирован\" IS NULL)");
    const QString selected = QStringLiteral("t0.\"Выбрано\" = 1");
    // Sets one click against two raw reads added together: the ordered keys of the list and the
    // selected rows. where and alpha must describe the view after the click, since nothing here
    // checks them against the window.
    auto view = [&](const char *what, QAbstractButton *b, const QString &where, bool alpha) {
        const double app = timeIt([&] { b->click(); });
        const QString order = alpha ? QStringLiteral(" ORDER BY nt_sortkey(t0.\"Имя\"), t0.\"Код\"")
                                    : QStringLiteral(" ORDER BY t0.\"Код\"");
        const QString selWhere = where.contains(QLatin1String("Ликвидирован"))
                                     ? QStringLiteral(" WHERE ") + alive + QStringLiteral(" AND ") + selected
                                     : QStringLiteral(" WHERE ") + selected;
        const double base = raw(h, QStringLiteral("SELECT t0.\"Код\"") + pts + where + order) +
                            raw(h, QStringLiteral("SELECT t0.\"Код\"") + pts + selWhere);
        line(what, app, base);
        std::printf("      listed %s, selected %s\n", qPrintable(nav->Всего->text()),
                    qPrintable(nav->Выбрано->text()));
    };
    const QString whereAlive = QStringLiteral(" WHERE ") + alive;
    // The buttons toggle, so the order of these calls is part of the measurement: each of the
    // three is clicked twice, and adding or dropping a click shifts the view that the later calls
    // describe.
    view("\"Без уничтож.\" off", nav->Check1, QString(), false);
    view("\"Без уничтож.\" on", nav->Check1, whereAlive, false);
    view("order by name (\"По алфавиту\")", nav->cmdСортировка, whereAlive, true);
    view("only selected (\"Выбранное\"), by name", nav->cmdВыбранное,
         whereAlive + QStringLiteral(" AND ") + selected, true);
    view("all again (\"Весь список\"), by name", nav->cmdВыбранное, whereAlive, true);
    view("entry order (\"По дате\")", nav->cmdСортировка, whereAlive, false);

    // The card's list with the clearance "Откр".
    db->exec(QStringLiteral("UPDATE \"Пользователи\" SET \"Секретность\" = 'Откр' WHERE \"Код\" = ?"),
             {admin});
    forms::frmDataGrid *list = nullptr;
    const double listing = timeIt([&] {
        card->cmdGrid_Click();
        list = dynamic_cast<forms::frmDataGrid *>(WindowRegistry::instance().activeWindow());
        QCoreApplication::processEvents();
    });
    // NULL NOT IN (...) yields NULL, not true, so points with a null "Секрет" need their own IS
    // NULL test to stay in the list. A point marked 'С' fails all three tests and drops out.
    const double listRaw =
        raw(h, QStringLiteral("SELECT t0.\"Код\"") + pts + whereAlive +
                   QStringLiteral(" AND (t0.\"Секрет\" IS NULL OR t0.\"Секрет\" = '' OR t0.\"Секрет\" NOT IN "
                                  "('ДСП', 'С', 'СС')) ORDER BY t0.\"Код\""));
    line("\"Список\" with clearance \"Откр\"", listing, listRaw);
    std::printf("      listed %d\n", nav->recordset()->totalCount());
    if (list) list->close();
    // The main window was built on *db, so it goes before the current database is cleared and
    // before db itself is destroyed at the end of run.
    main.reset();
    Database::setCurrent(nullptr);
}

} // namespace

int main(int argc, char **argv) {
    // Must come before QApplication, whose constructor loads the platform plugin. A platform
    // already set in the environment wins, so the windows can also be watched on a real screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::vector<qint64> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(std::atoll(argv[i]));
    if (sizes.empty()) sizes = {100000, 1000000};
    for (qint64 n : sizes)
        run(n);
    return 0;
}
