// Sketch pictures: folder, names, the editor launch and the 1:1 viewer on generated bitmaps.

#include "forms/core/Dialogs.h"
#include "forms/core/Pictures.h"
#include "points/PictureViewer.h"
#include "shell/MainWindow.h"
#include "support/PointFixtures.h"
#include "support/TestDb.h"

#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>

using namespace nortap;
using namespace nortap::points;

namespace {
// The current folder as the program started, before any test moves it.
const QString StartedIn = QDir::currentPath();

// A stand-in picture editor: writes each argument it gets on a line of its own.
QString writeStandIn(const QString &folder, const QString &out) {
    const QString path = folder + QStringLiteral("/editor.sh");
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    // The quoted "$@" and "$a" keep an argument with spaces or quotes in one piece, so one line of
    // output means one argument. The output path stands in single quotes in the script and
    // therefore must not contain one.
    f.write(("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + out + "'\n").toUtf8());
    f.close();
    // A file made by QFile has no execute permission; without it the script could not be started
    // as a program.
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}
// Gives an empty list while the file cannot be opened, so QTRY_COMPARE can call it again and again
// until the editor process has written its output.
QStringList readLines(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}
// Whole pixels for a length in centimetres, used for window and bitmap sizes and for the expected
// offsets alike. At 96 dpi, 2 cm is 75.59 pixels and gives 76.
int px(double cm, double dpi) {
    return int(std::lround(CmToPixels(cm, dpi)));
}
} // namespace

class TestUiPictures : public QObject {
    Q_OBJECT

  private slots:
    // StatusText is global and several viewer checks expect it empty, so a message left by one
    // test must not reach the next.
    void init() { StatusText.clear(); }

    void roundsHalfToEven_data() {
        QTest::addColumn<double>("x");
        QTest::addColumn<int>("expected");
        // The differences are exact halves, 5.5 and 4.5, and go to the even neighbour: 6 up, 4
        // down. Ordinary rounding would give 5 for the second. The same numbers come back in
        // scrollLayout_data() as scroll ranges.
        QTest::newRow("25.7 in 20.2") << 25.7 - 20.2 << 6;
        QTest::newRow("24.7 in 20.2") << 24.7 - 20.2 << 4;
        QTest::newRow("0.5") << 0.5 << 0;
        QTest::newRow("1.5") << 1.5 << 2;
        QTest::newRow("-0.5") << -0.5 << 0;
        QTest::newRow("-1.5") << -1.5 << -2;
        QTest::newRow("2.49") << 2.49 << 2;
        QTest::newRow("2.51") << 2.51 << 3;
        QTest::newRow("20.2") << 20.2 << 20;
    }
    void roundsHalfToEven() {
        QFETCH(double, x);
        QFETCH(int, expected);
        QCOMPARE(RoundHalfEven(x), expected);
    }

    // Sizes are in centimetres. A bar's maximum is the picture's size less the view's, rounded
    // half to even, and the bar shows only when that is above zero; the large step across is the
    // rounded view width, 20.2 giving 20.
    void scrollLayout_data() {
        QTest::addColumn<QSizeF>("picture");
        QTest::addColumn<QSizeF>("view");
        QTest::addColumn<int>("hMax");
        QTest::addColumn<int>("vMax");
        QTest::addColumn<bool>("hVisible");
        QTest::addColumn<bool>("vVisible");
        QTest::addColumn<int>("hLarge");
        // Across 25.7 - 20.2 = 5.5 gives 6 and a visible bar; down 5 - 10 = -5 leaves the bar
        // hidden.
        QTest::newRow("wide, half up to even")
            << QSizeF(25.7, 5) << QSizeF(20.2, 10) << 6 << -5 << true << false << 20;
        // Across 24.7 - 20.2 = 4.5 gives 4, so half a centimetre of the picture lies beyond the
        // range of the bar.
        QTest::newRow("wide, half down to even")
            << QSizeF(24.7, 5) << QSizeF(20.2, 10) << 4 << -5 << true << false << 20;
        // The maxima stay negative, 3 - 20 = -17 and 2 - 10 = -8, and are not raised to zero; code
        // that uses them has to look at the visible flags.
        QTest::newRow("smaller both ways")
            << QSizeF(3, 2) << QSizeF(20, 10) << -17 << -8 << false << false << 20;
        // 20.6 - 20.2 = 0.4 rounds to 0, so there is no bar across although the picture is a
        // little wider than the view. Down, 30 - 10 = 20 shows one.
        QTest::newRow("just under one cm over")
            << QSizeF(20.6, 30) << QSizeF(20.2, 10) << 0 << 20 << false << true << 20;
    }
    void scrollLayout() {
        QFETCH(QSizeF, picture);
        QFETCH(QSizeF, view);
        const ScrollLayout l = LayoutScrollBars(picture, view);
        QTEST(l.hMax, "hMax");
        QTEST(l.vMax, "vMax");
        QTEST(l.hVisible, "hVisible");
        QTEST(l.vVisible, "vVisible");
        QTEST(l.hLarge, "hLarge");
    }

    // After a file dialog the program goes back to the folder it was started in (where Main.mdb and
    // a relative pictures folder are), not to the folder of its program file (run from another one).
    void appFolderIsWhereTheProgramStarted() {
        // An empty folder takes away any folder set by another test, so that ApplicationFolder()
        // falls back on the one the program started in.
        setApplicationFolder({});
        // A condition of the test itself: it has to be run from a folder other than the one
        // holding its program file, or the two answers could not be told apart.
        QVERIFY(StartedIn != QDir(QCoreApplication::applicationDirPath()).absolutePath());
        QTemporaryDir elsewhere;
        QVERIFY(QDir::setCurrent(elsewhere.path()));
        // Besides being the call under test, this leaves the temporary folder before its
        // destructor removes it.
        ReturnToAppFolder();
        QCOMPARE(QDir::currentPath(), StartedIn);
        QCOMPARE(ApplicationFolder(), StartedIn);
    }

    // The folder is cut off at either kind of slash. An ending in full capitals, BMP or DWF, is
    // made lower case and every other spelling is kept. Whether the result counts as a bitmap is
    // then asked of the stored name, not of the chosen one.
    void names_data() {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("bitmap");
        QTest::newRow("upper BMP") << "/data/Кроки/Пункт 12.BMP"
                                   << "Пункт 12.bmp" << true;
        QTest::newRow("upper DWF") << "/data/Кроки/plan.DWF"
                                   << "plan.dwf" << false;
        QTest::newRow("lower bmp kept") << "/x/a.bmp"
                                        << "a.bmp" << true;
        // Mixed case is neither changed nor taken for a bitmap: only the exact letters bmp at the
        // end count. editorFailures() relies on the same rule for a.Bmp.
        QTest::newRow("mixed case kept") << "/x/a.Bmp"
                                         << "a.Bmp" << false;
        QTest::newRow("other kind kept") << "/x/a.jpg"
                                         << "a.jpg" << false;
        QTest::newRow("folder of another system") << "C:\\Кроки\\b.BMP"
                                                  << "b.bmp" << true;
        // Only the last three letters are looked at, so a name without a dot is treated like one
        // with an ending.
        QTest::newRow("ending without a dot") << "/x/SKETCHBMP"
                                              << "SKETCHbmp" << true;
        QTest::newRow("DWF without a dot") << "/x/ПланDWF"
                                           << "Планdwf" << false;
    }
    void names() {
        QFETCH(QString, chosen);
        QFETCH(QString, stored);
        QCOMPARE(ChosenPictureName(chosen), stored);
        QTEST(EndsInBmp(ChosenPictureName(chosen)), "bitmap");
    }

    // The exact name wins; failing that, a single name that differs only in case, Cyrillic letters
    // included, is taken. The rows need a file system that tells a.bmp from A.BMP, or the two
    // files would be one.
    void foundWhateverTheCase_data() {
        QTest::addColumn<QStringList>("onDisk");
        QTest::addColumn<QString>("asked");
        QTest::addColumn<QString>("found"); // empty: none
        QTest::newRow("exact") << QStringList{"Пункт.bmp"} << "Пункт.bmp"
                               << "Пункт.bmp";
        QTest::newRow("ending in capitals on disk") << QStringList{"SKETCH.BMP"} << "SKETCH.bmp"
                                                    << "SKETCH.BMP";
        QTest::newRow("Cyrillic in another case") << QStringList{"ПУНКТ 7.bmp"} << "пункт 7.bmp"
                                                  << "ПУНКТ 7.bmp";
        QTest::newRow("exact before another case") << QStringList{"a.bmp", "A.BMP"} << "a.bmp"
                                                   << "a.bmp";
        // Two files fit equally well and neither is the exact name, so no guess is made between
        // them.
        QTest::newRow("two others: neither") << QStringList{"a.BMP", "A.bmp"} << "a.bmp"
                                             << "";
        QTest::newRow("none") << QStringList{"b.bmp"} << "a.bmp"
                              << "";
    }
    void foundWhateverTheCase() {
        QFETCH(QStringList, onDisk);
        QFETCH(QString, asked);
        QFETCH(QString, found);
        QTemporaryDir dir;
        for (const QString &n : onDisk)
            test::writeBitmap(dir.path() + QStringLiteral("/") + n, 2, 2);
        const QString folder = dir.path() + QStringLiteral("/");
        const QString path = PicturePath(folder, asked);
        // When nothing fits, the path is still the folder and the name as asked. It names no
        // existing file, which the next check confirms, but it can be shown in a message.
        QCOMPARE(path, folder + (found.isEmpty() ? asked : found));
        QCOMPARE(QFileInfo::exists(path), !found.isEmpty());
    }

    void pictureFolder_data() {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("folder");
        QTest::newRow("own system") << QVariant(QStringLiteral("Кроки/")) << "Кроки/";
        QTest::newRow("written on another system") << QVariant(QStringLiteral(".\\Кроки\\")) << "./Кроки/";
        QTest::newRow("empty value") << QVariant(QStringLiteral("")) << "";
        QTest::newRow("no value") << QVariant() << "";
    }
    // An empty value and NULL both give an empty folder. The global is compared second because
    // LoadPictureFolder() is what fills it as well as returning it.
    void pictureFolder() {
        QFETCH(QVariant, stored);
        test::TestDb t;
        test::setSettings(t.db(), stored);
        QTEST(LoadPictureFolder(t.db()), "folder");
        QTEST(PictureFolder, "folder");
    }

    void pictureFolderIsTheSecondColumn() {
        // The folder is read by position: a settings table with other column names still works.
        test::TestDb t(data::Engine::SQLite, false);
        t.db().execDirect(QStringLiteral(
            "CREATE TABLE \"Настройка\" (\"Код\" INTEGER PRIMARY KEY, \"Папка\" TEXT, \"Кроки\" TEXT)"));
        // The third column is a decoy: it bears the name Кроки but holds a wrong value, so a read
        // by that name would return 'не то' instead of the folder.
        t.db().exec(
            QStringLiteral("INSERT INTO \"Настройка\" (\"Папка\", \"Кроки\") VALUES ('рисунки/', 'не то')"));
        QCOMPARE(LoadPictureFolder(t.db()), QStringLiteral("рисунки/"));
        t.db().exec(QStringLiteral("DELETE FROM \"Настройка\""));
        // A leftover folder is planted first, so that an empty table is seen to give an empty
        // folder and not the last one loaded.
        PictureFolder = QStringLiteral("старое");
        QCOMPARE(LoadPictureFolder(t.db()), QString());
    }

    // The names in the last two rows hold quotes, &, $() and backquotes, all legal in a Unix file
    // name. If a shell read the command line, touch would run and leave a file PWNED.
    void editorGetsProgramAndPathApart_data() {
        QTest::addColumn<QString>("file");
        QTest::newRow("plain") << "Пункт 1.bmp";
        QTest::newRow("quotes and a command") << "a\" & touch PWNED & \".bmp";
        QTest::newRow("substitution") << "$(touch PWNED) `touch PWNED`.bmp";
    }
    void editorGetsProgramAndPathApart() {
        QFETCH(QString, file);
        test::TestDb t;
        const QString folder = t.folder() + QStringLiteral("/Кроки/");
        QDir().mkpath(folder);
        // Opening for writing creates the empty file, and the temporary object closes it at once;
        // the editor is asked to open a file that exists.
        QFile(folder + file).open(QIODevice::WriteOnly);
        const QString out = t.folder() + QStringLiteral("/args.txt");
        test::setSettings(t.db(), folder, writeStandIn(t.folder(), out));
        ScriptedDialogs d;
        // d is a local object, so the global pointer to it has to be cleared before the function
        // ends.
        setDialogs(&d);
        setApplicationFolder(t.folder());
        EditPicture(t.db(), file);
        QTRY_VERIFY(QFile::exists(out));
        // The shell creates the output file before the loop writes to it, so existence alone is
        // not enough and the contents are waited for as well.
        QTRY_COMPARE(readLines(out), QStringList{folder + file});
        QVERIFY(d.shown.isEmpty());
        // Looked for in both places where a command could have left it, the test's folder and the
        // current one.
        QVERIFY(!QFile::exists(t.folder() + QStringLiteral("/PWNED")));
        QVERIFY(!QFile::exists(QDir::current().filePath(QStringLiteral("PWNED"))));
        QCOMPARE(QDir::currentPath(), QDir(t.folder()).absolutePath()); // back in the application folder
        setDialogs(nullptr);
        setApplicationFolder({});
        ReturnToAppFolder();
    }

    void editorFailures_data() {
        QTest::addColumn<bool>("settingsRow");
        QTest::addColumn<QString>("folder"); // relative to the application folder
        QTest::addColumn<bool>("program");
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("started");
        QTest::addColumn<QString>("message"); // %1: the application folder
        QTest::newRow("empty settings")
            << false << "" << true << "a.bmp" << false
            << "Таблица 'Настройка' пуста. Местонахождение рисунка не определено.";
        // The stored folder is relative and has backslashes; the editor must still receive the
        // full path under the application folder.
        QTest::newRow("relative folder of another system")
            << true << ".\\Кроки\\" << true << "a.bmp" << true << "";
        QTest::newRow("editor missing") << true << ".\\Кроки\\" << false << "a.bmp" << false
                                        << "Посмотрите настройки или уточните имя файла %1/Кроки/a.bmp.";
        QTest::newRow("file missing") << true << ".\\Кроки\\" << true << "нет.bmp" << false
                                      << "Посмотрите настройки или уточните имя файла %1/Кроки/нет.bmp.";
        // Nothing is started and nothing is said: for a name that does not end in bmp the request
        // is passed over in silence, unlike for a missing file.
        QTest::newRow("a drawing is not edited") << true << ".\\Кроки\\" << true << "plan.dwf" << false << "";
        QTest::newRow("Bmp typed by hand") << true << ".\\Кроки\\" << true << "a.Bmp" << false << "";
    }
    void editorFailures() {
        QFETCH(bool, settingsRow);
        QFETCH(QString, folder);
        QFETCH(bool, program);
        QFETCH(QString, file);
        QFETCH(bool, started);
        QFETCH(QString, message);
        test::TestDb t;
        QDir().mkpath(t.folder() + QStringLiteral("/Кроки"));
        // All three files exist, so the refusal of plan.dwf and a.Bmp comes from their names and
        // not from a file that cannot be found.
        for (const char *n : {"a.bmp", "plan.dwf", "a.Bmp"})
            QFile(t.folder() + QStringLiteral("/Кроки/") + QString::fromUtf8(n)).open(QIODevice::WriteOnly);
        const QString out = t.folder() + QStringLiteral("/args.txt");
        const QString editor =
            program ? writeStandIn(t.folder(), out) : t.folder() + QStringLiteral("/нет-редактора");
        test::setSettings(t.db(), folder, editor);
        // The row is written and then deleted, so the table is there but empty, which is the case
        // the message speaks of.
        if (!settingsRow) t.db().exec(QStringLiteral("DELETE FROM \"Настройка\""));
        ScriptedDialogs d;
        setDialogs(&d);
        setApplicationFolder(t.folder());
        EditPicture(t.db(), file);
        if (started) {
            QTRY_COMPARE(readLines(out), QStringList{t.folder() + QStringLiteral("/Кроки/") + file});
        } else {
            QTest::qWait(200); // a wrongly started editor would have written by now
            QVERIFY(!QFile::exists(out));
        }
        // The folder is known only at run time. arg() is called only where there is a %1 to fill,
        // since Qt warns when there is none.
        if (message.contains(QLatin1String("%1"))) message = message.arg(t.folder());
        QCOMPARE(d.texts(), message.isEmpty() ? QStringList{} : QStringList{message});
        setDialogs(nullptr);
        setApplicationFolder({});
        ReturnToAppFolder();
    }

    // The viewer over generated bitmaps.
    void viewer() {
        test::TestDb t;
        frmMain main(t.db());
        main.resize(1400, 1000);
        main.show();
        // Sizes and visibility are measured below, so the window has to be on screen first.
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        const QString folder = t.folder() + QStringLiteral("/");
        test::setSettings(t.db(), folder);
        LoadPictureFolder(t.db());
        const qint64 wide = test::addPoint(t.db(), QStringLiteral("Широкий"),
                                           {{QStringLiteral("Кроки"), QStringLiteral("wide.bmp")}});
        const qint64 small = test::addPoint(t.db(), QStringLiteral("Малый"),
                                            {{QStringLiteral("Кроки"), QStringLiteral("small.bmp")}});
        const qint64 missing = test::addPoint(t.db(), QStringLiteral("Без файла"),
                                              {{QStringLiteral("Кроки"), QStringLiteral("нет.bmp")}});
        const qint64 drawing = test::addPoint(t.db(), QStringLiteral("Чертеж"),
                                              {{QStringLiteral("Кроки"), QStringLiteral("plan.dwf")}});
        // An empty file is enough: the drawing exists, so the blank picture below is due to its
        // kind and not to a missing file.
        QFile(folder + QStringLiteral("plan.dwf")).open(QIODevice::WriteOnly);

        // small.bmp is not written yet at this moment; cmdRefresh_Click() below is the first load
        // that finds it.
        auto *v = frmРисунок::ShowFor(test::PointsTable, QStringLiteral("Кроки"), small);
        QVERIFY(v);
        // A maximised window would not take the size given below, so both the viewer and its frame
        // are set to normal first.
        v->showNormal();
        if (QWidget *f = v->parentWidget()) f->showNormal();
        const double dpi = v->Picture2->dpiX();
        // A window whose picture area is a whole number of pixels, and pictures 5.7 cm wider and 3 cm lower.
        v->resize(px(20.2, dpi) + int(std::lround(TwipsToPixels(400, dpi))),
                  px(12, dpi) + int(std::lround(TwipsToPixels(1600, dpi))));
        // Lets the layout take the new size before Picture2 is measured on the next line.
        QCoreApplication::processEvents();
        const QSize view = v->Picture2->size();
        // The bitmap is measured from the real picture area, so it is larger by 5.7 cm across
        // whatever size the layout gave. Being 3 cm lower than the area, it needs no bar down.
        test::writeBitmap(folder + QStringLiteral("wide.bmp"), view.width() + px(5.7, dpi),
                          view.height() - px(3, dpi));
        test::writeBitmap(folder + QStringLiteral("small.bmp"), 40, 30);

        // Smaller than the window: no bars, drawn at the top left at its own size.
        v->cmdRefresh_Click();
        QCOMPARE(v->txtFields(1)->text(), QStringLiteral("Малый"));
        QCOMPARE(v->txtFields(2)->text(), QStringLiteral("small.bmp"));
        QVERIFY(v->Picture2->isVisibleTo(v));
        QVERIFY(!v->HScroll1->isVisibleTo(v) && !v->VScroll1->isVisibleTo(v));
        // bitmapX() reads the column of the generated bitmap back from a pixel's colour. Column
        // 39, the last of 40, found at x = 39 shows that nothing was scaled or shifted.
        QCOMPARE(test::bitmapX(v->Picture2->drawing.pixel(39, 0)), 39);
        // x = 45 lies past the 40 columns of the bitmap, so the window's background must show
        // there.
        QCOMPARE(v->Picture2->drawing.pixel(45, 5), v->palette().color(QPalette::Window).rgb());
        QVERIFY(StatusText.isEmpty());

        // Wider than the window: whole centimetres, the copy starts at the bar's value.
        v->Data1()->recordset()->seekKey(wide);
        QVERIFY(v->HScroll1->isVisibleTo(v));
        QVERIFY(!v->VScroll1->isVisibleTo(v));
        // An excess of 5.7 cm rounds to 6, and the view of about 20.2 cm gives a large step of 20,
        // as in scrollLayout_data().
        QCOMPARE(v->HScroll1->maximum(), 6);
        QCOMPARE(v->HScroll1->pageStep(), 20);
        QCOMPARE(v->HScroll1->width(), view.width()); // the full width without the vertical bar
        QCOMPARE(test::bitmapX(v->Picture2->drawing.pixel(0, 0)), 0);
        v->HScroll1->setValue(2);
        // The bar counts in centimetres: at value 2 the left edge shows the column 2 cm into the
        // bitmap, and ten pixels further on the column is ten higher, so the picture is moved but
        // not stretched.
        QCOMPARE(test::bitmapX(v->Picture2->drawing.pixel(0, 0)), px(2, dpi));
        QCOMPARE(test::bitmapX(v->Picture2->drawing.pixel(10, 0)), px(2, dpi) + 10);

        // A missing file: cleared, the status names it.
        StatusText.clear();
        v->Data1()->recordset()->seekKey(missing);
        QCOMPARE(StatusText, QStringLiteral("Файл \"нет.bmp\" не найден."));
        QVERIFY(!v->HScroll1->isVisibleTo(v) && !v->VScroll1->isVisibleTo(v));
        // The wide picture was on show before, so a background pixel here proves that the drawing
        // was cleared and not left standing.
        QCOMPARE(v->Picture2->drawing.pixel(0, 0), v->palette().color(QPalette::Window).rgb());

        // A drawing exists but is not shown.
        StatusText.clear();
        v->Data1()->recordset()->seekKey(drawing);
        // Unlike a missing file, a drawing gives no message; the viewer just stays empty.
        QVERIFY(StatusText.isEmpty());
        QVERIFY(!v->HScroll1->isVisibleTo(v));
        QCOMPARE(v->Picture2->drawing.pixel(0, 0), v->palette().color(QPalette::Window).rgb());

        // The caller's status is shown in the main window; a new opening finds the asked point.
        frmРисунок::ShowFor(test::PointsTable, QStringLiteral("Кроки"), missing);
        QCOMPARE(main.messageText()->text(), QStringLiteral("Файл \"нет.bmp\" не найден."));
        // ShowFor() returned the same viewer's window to another record: v, opened on Малый, now
        // shows the point asked for last.
        QCOMPARE(v->txtFields(1)->text(), QStringLiteral("Без файла"));
        QVERIFY(!v->CmdОбзор->isEnabled());
        // Deleted while main and the database are still alive; both are locals that go at the end
        // of the function.
        delete v;
    }

    // Esc leaves the viewer, wherever the focus is in it; the main window stays.
    void viewerClosesOnEsc() {
        test::TestDb t;
        frmMain main(t.db());
        main.show();
        main.activateWindow();
        // Keyboard focus belongs to the active window, so the test waits for that before setting
        // it.
        QVERIFY(QTest::qWaitForWindowActive(&main));
        test::setSettings(t.db(), t.folder() + QStringLiteral("/"));
        LoadPictureFolder(t.db());
        const qint64 p = test::addPoint(t.db(), QStringLiteral("П"),
                                        {{QStringLiteral("Кроки"), QStringLiteral("нет.bmp")}});
        // Esc may hide the viewer or destroy it together with its frame. The QPointers turn null
        // in the second case, so the checks below can accept either without touching a dead
        // object.
        QPointer<frmРисунок> v = frmРисунок::ShowFor(test::PointsTable, QStringLiteral("Кроки"), p);
        QVERIFY(v);
        QPointer<QWidget> frame = v->parentWidget();
        v->txtFields(1)->setFocus();
        QTest::keyClick(v->txtFields(1), Qt::Key_Escape);
        QVERIFY(!v || !v->isVisible());
        QVERIFY(!frame || !frame->isVisible());
        QVERIFY(main.isVisible());
        // Does nothing if Esc has already destroyed the viewer, since the QPointer is null by
        // then.
        delete v;
    }

    void viewerWaitsUntilArmed() {
        test::TestDb t;
        test::setSettings(t.db(), t.folder() + QStringLiteral("/"));
        LoadPictureFolder(t.db());
        const qint64 p = test::addPoint(t.db(), QStringLiteral("П"),
                                        {{QStringLiteral("Кроки"), QStringLiteral("нет.bmp")}});
        auto *v = frmРисунок::ShowFor(test::PointsTable, QStringLiteral("Кроки"), p);
        // ShowFor() ends with the viewer armed. The flag is global and outlives this viewer, so
        // the one made below starts with it still set.
        QVERIFY(ViewerArmed);
        delete v;
        // A new viewer is disarmed by its load: nothing is loaded before its caller arms it.
        auto *fresh = new frmРисунок;
        QVERIFY(!ViewerArmed);
        StatusText.clear();
        // Even a direct refresh must do nothing while disarmed; had it tried to load a picture, a
        // message might have been left in StatusText.
        fresh->cmdRefresh_Click();
        QVERIFY(StatusText.isEmpty());
        delete fresh;
    }

    // The empty captions belong to widgets that are not buttons and are not compared. The boxes,
    // the picture and the bars have no caption of their own, so a screen reader depends on the
    // accessible names listed here.
    void viewerControls_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("accessible");
        QTest::newRow("name box") << "txtFields(1)"
                                  << "" << true << "Имя:";
        QTest::newRow("file box") << "txtFields(2)"
                                  << "" << true << "Файл рисунка";
        QTest::newRow("Файл") << "CmdОбзор"
                              << "Файл" << false << "Файл";
        QTest::newRow("Редактировать") << "Command1"
                                       << "Редактировать" << true << "Редактировать";
        QTest::newRow("Обновить") << "cmdRefresh"
                                  << "Обновить" << true << "Обновить";
        QTest::newRow("picture") << "Picture2"
                                 << "" << true << "Рисунок";
        QTest::newRow("across") << "HScroll1"
                                << "" << true << "Прокрутка по горизонтали";
        QTest::newRow("down") << "VScroll1"
                              << "" << true << "Прокрутка по вертикали";
    }
    void viewerControls() {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        QFETCH(bool, enabled);
        QFETCH(QString, accessible);
        // Built on its own, without a database, main window or caller: the controls and their
        // names come from the constructor.
        frmРисунок v;
        QCOMPARE(v.windowTitle(), QStringLiteral("Рисунок"));
        QWidget *w = v.findChild<QWidget *>(name);
        QVERIFY(w);
        if (auto *b = qobject_cast<QPushButton *>(w)) QCOMPARE(b->text(), caption);
        // Both boxes only show the record, so they must refuse typing although they are enabled.
        if (auto *e = qobject_cast<QLineEdit *>(w)) QVERIFY(e->isReadOnly());
        QCOMPARE(w->isEnabled(), enabled);
        // Asks through Qt's accessibility interface, the way a screen reader does, so the name is
        // checked as it is given out and not as a property of the widget.
        QAccessibleInterface *ai = QAccessible::queryAccessibleInterface(w);
        QVERIFY(ai);
        QCOMPARE(ai->text(QAccessible::Name), accessible);
    }
};

// The viewer and the main window are widgets, so the tests need the full application object that
// this main() creates before running the slots.
QTEST_MAIN(TestUiPictures)
#include "test_ui_pictures.moc"
