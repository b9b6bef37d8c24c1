// "Импорт координат в файл" from the main window: the navigator's list to the file the dialog names,
// in the format its filter picks, and the closing message.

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

using namespace nortap;

namespace {
QString q(const char *s) {
    return QString::fromUtf8(s);
}
QByteArray readAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

class TestUiExport : public QObject {
    Q_OBJECT

    std::unique_ptr<test::MainFixture> f;
    // Shared by all tests here. exportsTheView removes its file at the end because
    // cancelledDialogWritesNothing expects the folder to be empty.
    QTemporaryDir dir;

    data::Database &db() { return f->db(); }

  private slots:
    void init() {
        f = std::make_unique<test::MainFixture>(data::Engine::SQLite, test::MainFixture::WindowLater);
        // The clearance "ДСП" is below the "С" of one point, so that point's coordinates are
        // withheld from this user.
        const qint64 user = test::addUser(db(), q("оператор"), q("ДСП"));
        test::addPoint(db(), q("Альфа"), {{q("X"), 6001.5}, {q("Y"), 4301.25}, {q("Z"), 150.0}});
        test::addPoint(db(), q("Секретный"), {{q("X"), 1}, {q("Y"), 2}, {q("Секрет"), q("С")}});
        // Yesterday's date, counted from the day of the run, keeps the point destroyed whenever
        // the test runs.
        test::addPoint(db(), q("Уничтоженный"),
                       {{q("X"), 3}, {q("Y"), 4}, {q("Ликвидирован"), QDate::currentDate().addDays(-1)}});
        // The session is set before the window opens, so the window starts with this user.
        session().CurrentUserCode = QString::number(user);
        session().CurrentUserName = q("оператор");
        session().WorkPlace = 1;
        QVERIFY(f->openMainWindow());
    }
    void cleanup() { f.reset(); }

    void exportsTheView_data() {
        QTest::addColumn<int>("filter");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("message");
        // Three points are stored and the destroyed one stays out. CSV still lists the secret
        // point without coordinates, giving 2 written, 1 of them bare.
        QTest::newRow("CSV 1251") << 0 << q("points.csv") << q("points.csv")
                                  << q("Записано точек: 2.\nИз них без координат (нет допуска): 1.");
        // DXF leaves out the point without coordinates, so 1 is written and 1 is reported as not
        // written. The name "points" gains the suffix of the chosen filter.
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
        // The answers are queued before the trigger, because the scripted dialog takes them while
        // the action runs.
        f->dialogs.files << dir.filePath(name);
        f->dialogs.filters << filter;
        a->trigger();
        QCOMPARE(f->dialogs.shown.first().kind, DialogRecord::SaveFile);
        QCOMPARE(f->dialogs.lastText(), message);
        const QByteArray bytes = readAll(dir.filePath(file));
        QVERIFY(!bytes.isEmpty());
        // "Без уничтож." is ticked: the destroyed point stays out.
        QVERIFY(!bytes.contains(documents::ToWindows1251(q("Уничтоженный"))));
        // The name is looked for in Windows-1251 bytes in both formats, DXF included.
        QVERIFY(bytes.contains(documents::ToWindows1251(q("Альфа"))));
        QFile::remove(dir.filePath(file));
    }

    void cancelledDialogWritesNothing() {
        // No file name is queued, which the scripted dialog treats as cancelling. A single dialog
        // shown means that no closing message followed.
        f->main->item(q("mnuФункцииИмпорт"))->trigger();
        QCOMPARE(f->dialogs.shown.size(), 1);
        QVERIFY(QDir(dir.path()).entryList(QDir::Files).isEmpty());
    }
};

QTEST_MAIN(TestUiExport)
#include "test_ui_export.moc"
