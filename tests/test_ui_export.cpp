// "Импорт координат в файл" from the main window: the navigator's list to the file the dialog names,
// in the format its filter picks, and the closing message.

#include "data/PointArea.h"
#include "documents/core/MergeFile.h"
#include "forms/core/Dialogs.h"
#include "forms/core/Session.h"
#include "points/Navigator.h"
#include "shell/MainWindow.h"
#include "support/MainFixture.h"
#include "support/PointFixtures.h"

#include <QAction>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>

using namespace nortap;

namespace {
// Decodes UTF-8 bytes of a literal, so the Cyrillic menu, field and point names reach Qt
// unchanged.
QString q(const char *s) {
    return QString::fromUtf8(s);
}
// A file that can't be opened gives the same empty array as an empty file, so a caller that needs
// to tell the two apart has to check existence itself.
QByteArray readAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
// Keeps the permission bits and drops the file type: a regular file's 0100600 comes back as 0600.
// If stat() fails the result is -1, which equals no mode, so a missing file fails the comparison
// instead of passing it.
int modeOf(const QString &path) {
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}
bool isDxf(const QByteArray &bytes) {
    return bytes.startsWith("0\r\nSECTION\r\n");
}
} // namespace

class TestUiExport : public QObject {
    Q_OBJECT

    std::unique_ptr<test::MainFixture> f;
    // One directory serves the whole run, since Qt Test calls every slot on the same object. Each
    // test therefore removes what it wrote, and cancelledDialogWritesNothing() relies on finding
    // the directory empty.
    QTemporaryDir dir;

    data::Database &db() { return f->db(); }

  private slots:
    // Three points, one for each case: one within the user's clearance, one marked above it, and
    // one destroyed. The points and the session are in place before openMainWindow(), so the
    // window opens on this data and as this user.
    void init() {
        f = std::make_unique<test::MainFixture>(data::Engine::SQLite, test::MainFixture::WindowLater);
        const qint64 user = test::addUser(db(), q("оператор"), q("ДСП"));
        test::addPoint(db(), q("Альфа"), {{q("X"), 6001.5}, {q("Y"), 4301.25}, {q("Z"), 150.0}});
        test::addPoint(db(), q("Секретный"), {{q("X"), 1}, {q("Y"), 2}, {q("Секрет"), q("С")}});
        // The date is counted back from today, so the point is already destroyed on whatever day
        // the test runs.
        test::addPoint(db(), q("Уничтоженный"),
                       {{q("X"), 3}, {q("Y"), 4}, {q("Ликвидирован"), QDate::currentDate().addDays(-1)}});
        session().CurrentUserCode = QString::number(user);
        session().CurrentUserName = q("оператор");
        session().WorkPlace = 1;
        QVERIFY(f->openMainWindow());
    }
    // Drops the fixture with its database and dialog records, so shown.first() and the dialog
    // counts concern one test or data row only. It also means that init() never builds a new
    // fixture while the old one is alive.
    void cleanup() { f.reset(); }

    void exportsTheView_data() {
        QTest::addColumn<int>("filter");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("message");
        // Of three points the destroyed one is left out. CSV keeps the masked point as a row
        // without coordinates, hence 2 written and 1 of them bare; DXF leaves it out, hence 1
        // written and 1 refused.
        QTest::newRow("CSV 1251") << 0 << q("points.csv") << q("points.csv")
                                  << q("Записано точек: 2.\nИз них без координат (нет допуска): 1.");
        QTest::newRow("DXF, suffix added")
            << 2 << q("points") << q("points.dxf")
            << q("Записано точек: 1.\nНе записано (нет допуска к координатам): 1.");
    }
    void exportsTheView() {
        QFETCH(int, filter);
        QFETCH(QString, name);
        QFETCH(QString, file);
        QFETCH(QString, message);
        QAction *a = f->main->item(q("mnuФункцииИмпорт"));
        QVERIFY(a);
        QVERIFY(a->isEnabled());
        // The answers are queued before trigger(), because the dialogs take them while the action
        // runs and the results are checked as soon as it returns.
        f->dialogs.files << dir.filePath(name);
        f->dialogs.filters << filter;
        a->trigger();
        QCOMPARE(f->dialogs.shown.first().kind, DialogRecord::SaveFile);
        QCOMPARE(f->dialogs.lastText(), message);
        // Read under the expected name, not the one given to the dialog: "points" must have become
        // "points.dxf", otherwise nothing is read and the next check fails.
        const QByteArray bytes = readAll(dir.filePath(file));
        QVERIFY(!bytes.isEmpty());
        // "Без уничтож." is ticked: the destroyed point stays out.
        QVERIFY(!bytes.contains(documents::ToWindows1251(q("Уничтоженный"))));
        QVERIFY(bytes.contains(documents::ToWindows1251(q("Альфа"))));
        // Coordinates are for the user's account alone.
        QCOMPARE(modeOf(dir.filePath(file)), 0600);
        QFile::remove(dir.filePath(file));
    }

    // A file that was there, readable by everyone, is replaced by one that is not.
    void replacedFileIsPrivate() {
        const QString path = dir.filePath(q("old.csv"));
        {
            // The inner block closes the file, which flushes it, before its mode is changed and
            // the export replaces it.
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("old");
        }
        // Set explicitly because the umask decides the mode of a new file. Starting from 0644, a
        // final 0600 can only come from the export.
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0644) == 0);
        f->dialogs.files << path;
        f->main->item(q("mnuФункцииИмпорт"))->trigger();
        // Finding the point proves that the old contents are gone, so the mode checked next
        // belongs to the exported file.
        QVERIFY(readAll(path).contains(documents::ToWindows1251(q("Альфа"))));
        QCOMPARE(modeOf(path), 0600);
        QFile::remove(path);
    }

    // The name's extension decides the format; where the filter says another, the user is asked.
    void extensionAgainstFilter_data() {
        QTest::addColumn<int>("filter");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<int>("written"); // 0 nothing, 1 CSV, 2 DXF
        QTest::newRow("dxf under the CSV filter, yes") << 0 << q("kuz.dxf") << true << true << 2;
        QTest::newRow("dxf under the CSV filter, no") << 0 << q("kuz.dxf") << true << false << 0;
        QTest::newRow("CSV under the DXF filter, yes") << 2 << q("kuz.CSV") << true << true << 1;
        QTest::newRow("dxf under the DXF filter") << 2 << q("kuz.dxf") << false << false << 2;
        // The extension names no format, so the filter decides without a question: DXF is written,
        // and under kuz.txt as given, with no suffix added.
        QTest::newRow("an extension of no format") << 2 << q("kuz.txt") << false << false << 2;
    }
    void extensionAgainstFilter() {
        QFETCH(int, filter);
        QFETCH(QString, name);
        QFETCH(bool, asked);
        QFETCH(bool, answer);
        QFETCH(int, written);
        // Only one name is queued, so when "no" brings the file dialog back, it finds none and
        // counts as cancelled.
        f->dialogs.files << dir.filePath(name);
        f->dialogs.filters << filter;
        // Queued for the rows without a question too; there it stays unused, and the count of
        // questions below shows that nobody was asked.
        f->dialogs.answers << answer;
        f->main->item(q("mnuФункцииИмпорт"))->trigger();
        int questions = 0, fileDialogs = 0;
        for (const DialogRecord &r : f->dialogs.shown) {
            questions += r.kind == DialogRecord::Question;
            fileDialogs += r.kind == DialogRecord::SaveFile;
        }
        QCOMPARE(questions, asked ? 1 : 0);
        // No: the file dialog again (cancelled here), nothing written.
        QCOMPARE(fileDialogs, asked && !answer ? 2 : 1);
        const QByteArray bytes = readAll(dir.filePath(name));
        // Existence is checked, not the bytes, as readAll() would return the same for an empty
        // file left behind.
        if (written == 0) QVERIFY(!QFileInfo::exists(dir.filePath(name)));
        if (written == 1) QVERIFY(bytes.startsWith(documents::ToWindows1251(q("Имя;X;Y"))));
        if (written == 2) QVERIFY(isDxf(bytes));
        QFile::remove(dir.filePath(name));
    }

    // A GIS format named by the extension: GeoPackage through GDAL, the masked point without
    // coordinates, the file the user's alone.
    void geoPackageByItsName() {
        const QString path = dir.filePath(q("kuz.gpkg"));
        f->dialogs.files << path;
        // Filter 0 is CSV, which disagrees with .gpkg, so the question comes up and the queued
        // "yes" lets the extension win.
        f->dialogs.filters << 0;
        f->dialogs.answers << true;
        f->main->item(q("mnuФункцииИмпорт"))->trigger();
        QCOMPARE(f->dialogs.lastText(), q("Записано точек: 2.\nИз них без координат (нет допуска): 1."));
        const QByteArray bytes = readAll(path);
        // A GeoPackage is an SQLite database, so the file begins with SQLite's own header text.
        // Names inside are UTF-8, unlike the Windows-1251 of the CSV export.
        QVERIFY(bytes.startsWith("SQLite format 3"));
        QVERIFY(bytes.contains(q("Альфа").toUtf8()));
        QCOMPARE(modeOf(path), 0600);
        QFile::remove(path);
    }

    // A box on the map restricts the navigator: the export writes the points it shows, no more.
    void restrictedNavigator() {
        // Uses the navigator if the main window has already opened it, and opens one otherwise.
        auto *nav = points::frmНавигатор::find();
        if (!nav) nav = points::frmНавигатор::open();
        QVERIFY(nav);
        // The box holds (1, 2) and (3, 4) but not Альфа at (6001.5, 4301.25). The point at (3, 4)
        // is the destroyed one and stays filtered out, so one remains.
        nav->Restrict(data::PointArea::inside({0, 10, 0, 10}));
        QCOMPARE(nav->recordset()->totalCount(), 1);
        f->dialogs.files << dir.filePath(q("box.csv"));
        f->main->item(q("mnuФункцииИмпорт"))->trigger();
        const QByteArray bytes = readAll(dir.filePath(q("box.csv")));
        QVERIFY(bytes.contains(documents::ToWindows1251(q("Секретный"))));
        QVERIFY(!bytes.contains(documents::ToWindows1251(q("Альфа"))));
        QCOMPARE(f->dialogs.lastText(), q("Записано точек: 1.\nИз них без координат (нет допуска): 1."));
        QFile::remove(dir.filePath(q("box.csv")));
    }

    void cancelledDialogWritesNothing() {
        // No file name is queued, so the dialog is cancelled. The single record below also shows
        // that no closing message followed.
        f->main->item(q("mnuФункцииИмпорт"))->trigger();
        QCOMPARE(f->dialogs.shown.size(), 1);
        QVERIFY(QDir(dir.path()).entryList(QDir::Files).isEmpty());
    }
};

QTEST_MAIN(TestUiExport)
#include "test_ui_export.moc"
