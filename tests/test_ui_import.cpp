// "Импорт координат из файла": the preview shows what would change and what is refused (with no
// coordinates of a point above the clearance), follows the user's choices, and stores on "Записать".

#include "documents/CoordinateImportWindow.h"
#include "support/MainFixture.h"
#include "support/PointFixtures.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

using namespace nortap;
using namespace nortap::documents;

namespace {
QString q(const char *s) {
    return QString::fromUtf8(s);
}
} // namespace

class TestUiImport : public QObject {
    Q_OBJECT

    std::unique_ptr<test::MainFixture> f;
    QTemporaryDir dir;
    // Codes of the rows added by init(), kept so that the tests can look up the stored values
    // directly.
    qint64 open = 0, secret = 0, zone8 = 0;

    data::Database &db() { return f->db(); }
    // The text as the grid displays it, so the checks cover the formatting and masking the user
    // sees, not the values behind them.
    static QString cell(QTableView *g, int row, int column) {
        return g->model()->index(row, column).data().toString();
    }
    // Finds a row by the name in column 0, or returns -1. The tests don't depend on the order of
    // the plan, and must search again after a choice that may rebuild it.
    int rowOf(QTableView *g, const QString &name) {
        for (int i = 0; i < g->model()->rowCount(); ++i)
            if (cell(g, i, 0) == name) return i;
        return -1;
    }

  private slots:
    void init() {
        f = std::make_unique<test::MainFixture>();
        // The coordinate system comes first because both points refer to it by its code.
        zone8 = test::addRow(db(), q("Номенклатура"),
                             {{q("Имя"), q("СК-42, зона 8")}, {q("Определение"), q("EPSG:28408")}});
        open = test::addPoint(db(), q("Пп 1"),
                              {{q("X"), 6246000.123}, {q("Y"), 8437000.456}, {q("Номенклатура"), zone8}});
        secret = test::addPoint(
            db(), q("Секретный"),
            {{q("X"), 6246000.5}, {q("Y"), 8437000.5}, {q("Секрет"), q("С")}, {q("Номенклатура"), zone8}});
    }
    void cleanup() { f.reset(); }

    // Takes one file through three outcomes: a known point that changes, one refused for its
    // clearance, and one the register lacks. It then allows new points, saves, and checks the
    // database as well as the message.
    void previewAndSave() {
        const QString path = dir.filePath(q("m.csv"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(q("Имя,X,Y\nПп 1,6246001,8437001\nСекретный,1,2\nНовый,6246500,8437500\n").toUtf8());
        // Closing flushes the buffered text; the preview reads the file by its path and would
        // otherwise find it incomplete.
        file.close();
        // The clearance passed is ДСП, and Секретный is marked С, above it.
        ImportPreview p(db(), ReadCoordinateFile(path), q("ДСП"), f->admin);
        QCOMPARE(p.grdPlan->model()->rowCount(), 3);
        const int r1 = rowOf(p.grdPlan, q("Пп 1")), rs = rowOf(p.grdPlan, q("Секретный")),
                  rn = rowOf(p.grdPlan, q("Новый"));
        QCOMPARE(cell(p.grdPlan, r1, 1), q("Изменится"));
        // Column 2 holds the stored X and column 4 the one from the file, both shown with four
        // decimals: 6246000.123 becomes 6246000.1230.
        QCOMPARE(cell(p.grdPlan, r1, 2), q("6246000.1230"));
        QCOMPARE(cell(p.grdPlan, r1, 4), q("6246001.0000"));
        QCOMPARE(cell(p.grdPlan, rs, 1), q("Отказ"));
        // Nothing of the point above the clearance shows, neither its coordinates nor the file's.
        for (int k = 2; k <= 5; ++k)
            QVERIFY(cell(p.grdPlan, rs, k).isEmpty());
        QCOMPARE(cell(p.grdPlan, rn, 1), q("Нет в реестре"));
        // Новый isn't counted as new yet: until the box below is ticked, a name missing from the
        // register is only reported.
        QVERIFY(p.lblSummary->text().startsWith(q("Изменится: 1, новых: 0")));
        p.chkAddNew->setChecked(true);
        QVERIFY(p.cboNewSystem->isEnabled());
        // Items are found by the system's code. A new point needs a system, since the file gives
        // bare X and Y.
        p.cboNewSystem->setCurrentIndex(p.cboNewSystem->findData(zone8));
        QCOMPARE(cell(p.grdPlan, rowOf(p.grdPlan, q("Новый")), 1), q("Новый пункт"));
        QVERIFY(p.cmdSave->isEnabled());
        p.cmdSave->click();
        QCOMPARE(f->dialogs.lastText(), q("Записано. Изменено пунктов: 1, добавлено: 1."));
        QCOMPARE(
            db().scalar(QStringLiteral("SELECT \"X\" FROM \"Точки геодезические\" WHERE \"Код\" = ?"), {open})
                .toDouble(),
            6246001.0);
        // The refused row must leave its point alone: X is still 6246000.5, not the 1 from the
        // file.
        QCOMPARE(db().scalar(QStringLiteral("SELECT \"X\" FROM \"Точки геодезические\" WHERE \"Код\" = ?"),
                             {secret})
                     .toDouble(),
                 6246000.5);
        QCOMPARE(db().scalar(QStringLiteral(
                                 "SELECT \"Номенклатура\" FROM \"Точки геодезические\" WHERE \"Имя\" = ?"),
                             {q("Новый")})
                     .toLongLong(),
                 zone8);
    }

    // The file holds the position of Пп 1 in degrees, with decimal commas and so semicolons
    // between fields. Read in the right system, it must match the stored plane coordinates.
    void fileInAnotherSystem() {
        const QString path = dir.filePath(q("wgs.csv"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(q("name;x;y\nПп 1;56,33121920785;43,97976262286\n").toUtf8());
        file.close();
        ImportPreview p(db(), ReadCoordinateFile(path), q("СС"), f->admin);
        QVERIFY(p.cboFileSystem);
        QCOMPARE(cell(p.grdPlan, 0, 1), q("Изменится")); // read as zone 8 plane coordinates
        // Choosing the system recalculates the plan at once: 56.33 and 43.98 degrees convert to
        // the stored zone 8 values closely enough to count as unchanged.
        p.cboFileSystem->setCurrentIndex(p.cboFileSystem->findData(q("EPSG:4326")));
        QCOMPARE(cell(p.grdPlan, 0, 1), q("Без изменений"));
        // With no row to change or add, there is nothing to save.
        QVERIFY(!p.cmdSave->isEnabled());
    }
};

QTEST_MAIN(TestUiImport)
#include "test_ui_import.moc"
