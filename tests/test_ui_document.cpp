// The point card document from the main window's menu: the merge file of the card's point, the
// word processor's start, the settings messages, and the card made as PDF and ODT.

#include "documents/Document.h"
#include "documents/SettingsWindow.h"
#include "documents/core/CardDocument.h"
#include "documents/core/MergeFile.h"
#include "documents/core/WordProcessor.h"
#include "forms/WindowRegistry.h"
#include "forms/core/Dialogs.h"
#include "forms/core/Pictures.h"
#include "forms/core/Session.h"
#include "points/Navigator.h"
#include "points/PointCard.h"
#include "shell/MainWindow.h"
#include "support/MainFixture.h"
#include "support/PointFixtures.h"

#include <QAction>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>

using namespace nortap;
using namespace nortap::documents;

namespace {
QString q(const char *s) {
    return QString::fromUtf8(s);
}
// A missing or unreadable file gives an empty array, so a caller's check of the contents fails in
// the ordinary way.
QByteArray readAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
// What a tool prints for a file; empty when it fails.
QString run(const QString &program, const QStringList &args) {
    QProcess p;
    p.start(program, args);
    // A program that does not start, runs longer than 30 seconds or exits with a code other than 0
    // gives an empty string, which callers take as failure.
    if (!p.waitForFinished(30000) || p.exitCode() != 0) return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}
} // namespace

class TestUiDocument : public QObject {
    Q_OBJECT

    std::unique_ptr<test::MainFixture> f;
    // This folder lasts for the whole run while the fixture is rebuilt for each test, so init has
    // to remove what an earlier test left in it.
    QTemporaryDir home;
    // Paths passed to the document opener that init installs, in the order of the calls.
    QStringList opened;
    // Record codes of the administrator and the two points, set anew by init for each fixture.
    qint64 admin = 0, open = 0, secret = 0;

    // Usable only between init and cleanup, since the fixture does not exist outside them.
    data::Database &db() { return f->db(); }
    void setSetting(const QString &column, const QVariant &v) {
        // The column name cannot be bound, so it is quoted into the statement, while the value is
        // bound. There is no WHERE: every row is changed, and an empty table stays empty.
        db().exec(QStringLiteral("UPDATE \"Настройка\" SET %1 = ?").arg(db().quote(column)), {v});
    }
    void menu(const char *item) {
        QAction *a = f->main->item(q(item));
        // A failed check here leaves only this helper; the test is marked as failed but its body
        // goes on.
        QVERIFY2(a, item);
        a->trigger();
    }
    // The point is chosen through the navigator, not the card, so the navigator is opened first
    // and moved once the card is there. The result is null if the registry does not give a window
    // of the card's type.
    points::frmНортап *showCard(qint64 point) {
        WindowRegistry::instance().open(points::frmНавигатор::windowName());
        auto *c = dynamic_cast<points::frmНортап *>(
            WindowRegistry::instance().open(points::frmНортап::windowName()));
        if (c) points::frmНавигатор::find()->MoveToCode(point);
        return c;
    }
    // A stand-in word processor that notes its arguments one a line.
    QString standIn(const QString &name) {
        const QString exe = home.filePath(name);
        QFile s(exe);
        if (!s.open(QIODevice::WriteOnly)) return {};
        const QByteArray out = QFile::encodeName(home.filePath(q("arguments.txt")));
        // The script writes to a .part file and renames it when complete, so a test polling for
        // arguments.txt never reads half a list. Two arguments give two lines, each ended by a
        // line feed.
        s.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + out + ".part' && mv '" +
                out + ".part' '" + out + "'\n");
        s.close();
        // A file newly written by QFile is not executable, so the right to run it has to be given
        // before it can be started.
        QFile::setPermissions(exe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return exe;
    }
    QString arguments() { return QString::fromUtf8(readAll(home.filePath(q("arguments.txt")))); }

  private slots:
    void initTestCase() {
        // With the C locale as default, numbers formatted through it have a decimal point whatever
        // the machine's own settings are.
        QLocale::setDefault(QLocale::c());
        // Paths that QStandardPaths derives from the user's data folder now lead into the test's
        // own folder.
        qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(q("data"))));
    }
    void init() {
        // The main window is held back until the end of init, so that it opens with the points and
        // settings already stored.
        f = std::make_unique<test::MainFixture>(data::Engine::SQLite, test::MainFixture::WindowLater);
        admin = f->admin;
        open = test::addPoint(db(), q("Альфа"), {{q("X"), 6001.5}, {q("Y"), 4301.25}, {q("Z"), 150.0}});
        // The name holds a parent folder step and quotes to try the making of file names, and the
        // long coordinates are easy to find in, or miss from, the produced text.
        secret = test::addPoint(
            db(), q("../Секретный \"пункт\""),
            {{q("X"), 5432109.87}, {q("Y"), 7654321.09}, {q("Z"), 987.65}, {q("Секрет"), q("С")}});
        session().WorkPlace = 1;
        opened.clear();
        // Noting the path and reporting success keeps a real viewer from being started.
        setDocumentOpener([this](const QString &path) {
            opened << path;
            return true;
        });
        QDir(f->folder()).mkpath(q("Бланки"));
        QFile tf(f->folder() + q("/Бланки/Карточка нортапа.doc"));
        QVERIFY(tf.open(QIODevice::WriteOnly));
        tf.close();
        setSetting(q("Бланки"), q("./Бланки/"));
        setSetting(q("Директория WinWord"), standIn(q("winword")));
        // Traces of the previous test go before the window opens; a stale arguments.txt would
        // otherwise pass for a new start of the word processor.
        QFile::remove(home.filePath(q("arguments.txt")));
        QFile::remove(MergeFilePath());
        QVERIFY(f->openMainWindow());
    }
    void cleanup() {
        f.reset();
        // The opener and the template folder are set through free functions and outlive the
        // fixture, so they are cleared for the next test.
        setDocumentOpener({});
        setTemplateFolder({});
    }

    void mergeFromTheMenu_data() {
        QTest::addColumn<QByteArray>("item");
        QTest::addColumn<QString>("macro");
        QTest::newRow("produce") << QByteArray("mnuФункцииДокументКарточка") << q("/mСлияние3");
        QTest::newRow("edit the template") << QByteArray("mnuФункцииШаблонКарточка") << q("/mШаблон");
    }
    void mergeFromTheMenu() {
        QFETCH(QByteArray, item);
        QFETCH(QString, macro);
        QVERIFY(showCard(open));
        menu(item.constData());
        const QByteArray file = readAll(MergeFilePath());
        // The file opens with the record of field names; the point's values follow on a new line,
        // separated by tabs.
        QVERIFY(file.startsWith(ToWindows1251(MergeRecord(MergeNames()))));
        QVERIFY(file.contains(ToWindows1251(q("\r\nАльфа\t"))));
        // Numbers are written in quotes in their shortest form: 150.0 becomes "150", and 6001.5
        // keeps its fraction.
        QVERIFY(file.contains("\t\"6001.5\"\t\"4301.25\"\t\"150\"\t"));
        // The word processor gets two arguments, the template's full path and the macro. The
        // setting "./Бланки/" is thus read relative to the fixture's folder.
        QTRY_COMPARE(arguments(), f->folder() + q("/Бланки/Карточка нортапа.doc\n") + macro + q("\n"));
        QVERIFY(f->dialogs.texts().isEmpty());
    }

    void theCardIsOpenedWhenClosed() {
        QVERIFY(!points::frmНортап::find());
        // With no card open the menu item opens one by itself, and the merge file then holds the
        // point Альфа.
        menu("mnuФункцииДокументКарточка");
        QVERIFY(points::frmНортап::find());
        QVERIFY(readAll(MergeFilePath()).contains(ToWindows1251(q("\r\nАльфа\t"))));
    }

    void missingSettingsWithTheFileWritten() {
        QVERIFY(showCard(open));
        // The steps build on each other: no settings row at all, then a row without a word
        // processor, then a word processor without a template folder. The third needs the row
        // inserted by the second, since setSetting changes nothing in an empty table.
        const QList<std::function<void()>> steps = {
            [&] { db().exec(q("DELETE FROM \"Настройка\"")); },
            [&] { db().exec(q("INSERT INTO \"Настройка\" (\"Бланки\") VALUES (?)"), {q("./Бланки/")}); },
            [&] {
                setSetting(q("Директория WinWord"), standIn(q("winword")));
                setSetting(q("Бланки"), QVariant());
            },
        };
        for (const auto &step : steps) {
            step();
            // Removing the file before each pass proves that the pass wrote it again, although the
            // word processor could not be started.
            QFile::remove(MergeFilePath());
            menu("mnuФункцииДокументКарточка");
            QVERIFY(QFileInfo::exists(MergeFilePath()));
        }
        QCOMPARE(f->dialogs.texts(),
                 (QStringList{SettingsEmptyText, NoWordProcessorText, NoTemplateFolderText}));
        QTest::qWait(200);
        QVERIFY(!QFileInfo::exists(home.filePath(q("arguments.txt"))));
    }

    void unwritableFileIsTold() {
        QVERIFY(showCard(open));
        QFile::remove(MergeFilePath());
        // The inner folder also keeps the outer one from being removed as an empty folder.
        QVERIFY(QDir().mkpath(MergeFilePath() + q("/inside"))); // a folder where the file should be
        menu("mnuФункцииДокументКарточка");
        QCOMPARE(f->dialogs.texts().size(), 1);
        // Only the beginning is compared, because the reason that follows depends on the system.
        QVERIFY(f->dialogs.lastText().startsWith(q("Файл данных документа ") + MergeFilePath() +
                                                 q(" не записан: ")));
        QTest::qWait(200);
        QVERIFY(!QFileInfo::exists(home.filePath(q("arguments.txt"))));
        // init clears this path with QFile::remove, which does not delete folders, so a folder
        // left here would block the merge file of later tests.
        QDir(MergeFilePath()).removeRecursively();
    }

    void savedPicturesFolderReachesTheCard() {
        const QString folder = f->folder() + q("/Кроки/");
        QDir().mkpath(folder);
        test::writeBitmap(folder + q("a.bmp"), 60, 40);
        // The first folder does not exist, so the card starts without a picture and the later
        // change can only come from the saved setting.
        setSetting(q("Кроки"), q("/nowhere/"));
        db().exec(q("UPDATE \"Точки геодезические\" SET \"Кроки\" = ? WHERE \"Код\" = ?"),
                  {q("a.bmp"), open});
        ReturnToAppFolder(); // the program keeps its folder current; relative folders are read from it
        points::frmНортап *c = showCard(open);
        QVERIFY(c && c->NoPicture);
        menu("mnuНастройка");
        auto *w = dynamic_cast<frmНастройка *>(WindowRegistry::instance().find(frmНастройка::windowName()));
        QVERIFY(w);
        // Selecting the old "/nowhere/" makes the first typed character replace it instead of
        // adding to it.
        w->txtFields(8)->selectAll();
        // Each character is sent as the event's text, which is what a line edit inserts; the key
        // code plays no part for these Cyrillic letters.
        for (QChar ch : q("./Кроки/"))
            QTest::sendKeyEvent(QTest::Click, w->txtFields(8), Qt::Key_unknown, QString(ch), Qt::NoModifier);
        QTest::mouseClick(w->cmdUpdate(), Qt::LeftButton);
        QTRY_VERIFY(!WindowRegistry::instance().isLoaded(frmНастройка::windowName()));
        QCOMPARE(PictureFolder, q("./Кроки/"));
        // This is the same card object as before: it has taken up the new folder without being
        // opened again.
        QVERIFY(!c->NoPicture);
        QCOMPARE(c->Image1->picture().size(), QSize(60, 40));
    }

    // The secret point is marked С: a user with ДСП must get its coordinates masked, one with СС
    // must see them.
    void cardAsPdfAndOdt_data() {
        QTest::addColumn<QString>("clearance");
        QTest::addColumn<bool>("masked");
        QTest::newRow("ДСП on С") << q("ДСП") << true;
        QTest::newRow("СС on С") << q("СС") << false;
    }
    void cardAsPdfAndOdt() {
        QFETCH(QString, clearance);
        QFETCH(bool, masked);
        // The produced files are read with outside tools, so a machine without them skips the test
        // instead of failing it.
        if (QStandardPaths::findExecutable(q("pdftotext")).isEmpty() ||
            QStandardPaths::findExecutable(q("unzip")).isEmpty())
            QSKIP("pdftotext or unzip missing (poppler-utils, unzip)");
        db().exec(q("UPDATE \"Пользователи\" SET \"Секретность\" = ? WHERE \"Код\" = ?"), {clearance, admin});
        QVERIFY(showCard(secret));
        menu("mnuФункцииКарточкаPDF");
        const QString folder = CardsFolder();
        // The "../" of the point's name has become "_", which keeps the file inside the cards
        // folder; the quotes stay.
        const QString pdf = folder + q("/_Секретный \"пункт\".pdf");
        QCOMPARE(opened, QStringList{pdf});
        QVERIFY(f->dialogs.texts().isEmpty());
        QCOMPARE(QFileInfo(pdf).absolutePath(), folder);

        const QString text = run(q("pdftotext"), {q("-enc"), q("UTF-8"), pdf, q("-")});
        QVERIFY(text.contains(q("Секретный \"пункт\"")));
        QVERIFY(text.contains(q("Карточка нортапа")));
        // Only whole parts are searched for, "5432109" for 5432109.87, so the way fractions are
        // written does not matter.
        for (const char *digits : {"5432109", "7654321", "987"})
            QCOMPARE(text.contains(q(digits)), !masked);
        if (masked) QVERIFY(text.contains(q("**********")));

        const QString odt = folder + q("/_Секретный \"пункт\".odt");
        // unzip -t tests every entry of the archive; an empty answer from run means that the
        // archive is damaged or missing.
        QVERIFY(!run(q("unzip"), {q("-tq"), odt}).isEmpty());
        // The whole output is compared, so even a line feed after the type would fail.
        QCOMPARE(run(q("unzip"), {q("-p"), odt, q("mimetype")}),
                 q("application/vnd.oasis.opendocument.text"));
        const QString content = run(q("unzip"), {q("-p"), odt, q("content.xml")});
        QVERIFY(content.contains(q("Секретный")));
        QCOMPARE(content.contains(q("5432109")), !masked);
    }

    // "Сформировать документ" with an office suite: the installation's template filled with the
    // card's point into a new document of the user's own, which the word processor is given.
    void filledFromTheShippedTemplate_data() {
        QTest::addColumn<QString>("clearance");
        QTest::addColumn<bool>("masked");
        QTest::newRow("ДСП on С") << q("ДСП") << true;
        QTest::newRow("СС on С") << q("СС") << false;
    }
    void filledFromTheShippedTemplate() {
        QFETCH(QString, clearance);
        QFETCH(bool, masked);
        if (QStandardPaths::findExecutable(q("unzip")).isEmpty()) QSKIP("unzip missing");
        setTemplateFolder(qEnvironmentVariable("NORTAP_BINARY_DIR") + q("/templates"));
        QVERIFY2(!ShippedTemplatePath().isEmpty(), "the build makes the template");
        db().exec(q("UPDATE \"Пользователи\" SET \"Секретность\" = ? WHERE \"Код\" = ?"), {clearance, admin});
        // The point refers to the report by its code, while the document must show the report's
        // name.
        const qint64 report = test::addRow(db(), q("Отчет"), {{q("Имя"), q("Отчет о нивелировании")}});
        db().exec(q("UPDATE \"Точки геодезические\" SET \"Квартал\" = 77, \"Отчет\" = ? WHERE \"Код\" = ?"),
                  {report, secret});
        // The same script under the name lowriter is treated as an office suite: it gets one
        // argument, the filled document, instead of a template and a macro.
        setSetting(q("Директория WinWord"), standIn(q("lowriter")));
        QVERIFY(showCard(secret));
        menu("mnuФункцииДокументКарточка");
        const QString document = FilledDocumentPath(CardsFolder(), q("../Секретный \"пункт\""));
        QTRY_COMPARE(arguments(), document + q("\n"));
        QVERIFY(f->dialogs.texts().isEmpty());
        struct stat st;
        QVERIFY(::stat(QFile::encodeName(document).constData(), &st) == 0);
        // The mask 0777 drops the file type bits and leaves the permissions: 0600 lets only the
        // owner read and write the document.
        QCOMPARE(int(st.st_mode & 0777), 0600);
        const QString content = run(q("unzip"), {q("-p"), document, q("content.xml")});
        // In the document's XML the quotes of the name appear as &quot;, so the escaped form is
        // searched for.
        QVERIFY(content.contains(q("../Секретный &quot;пункт&quot;")));
        // The angle brackets around a value require it to be the entire text of its element, so 77
        // inside a longer number would not count.
        QVERIFY(content.contains(q(">Отчет о нивелировании<")));
        QVERIFY(content.contains(q(">77<")));
        QVERIFY(!content.contains(q("«")));
        for (const char *digits : {"5432109", "7654321", "987"})
            QCOMPARE(content.contains(q(digits)), !masked);
        QCOMPARE(content.contains(q(">**********<")), masked);
    }

    // Without a template anywhere an office suite is not started on nothing: the user is told.
    void missingTemplateIsTold() {
        setTemplateFolder(home.filePath(q("nowhere")));
        setSetting(q("Директория WinWord"), standIn(q("lowriter")));
        QVERIFY(showCard(open));
        menu("mnuФункцииДокументКарточка");
        // The message names an .odt file: the .doc that init put in the same folder does not serve
        // an office suite.
        QCOMPARE(f->dialogs.texts(),
                 QStringList{MissingTemplateText(f->folder() + q("/Бланки/Карточка нортапа.odt"))});
        QTest::qWait(200);
        QVERIFY(!QFileInfo::exists(home.filePath(q("arguments.txt"))));
    }

    // The next program user of the desktop account does not find the cards of the one before.
    void cardsOfTheUserBeforeAreGone() {
        QVERIFY(showCard(secret));
        menu("mnuФункцииКарточкаPDF");
        QCOMPARE(opened.size(), 1);
        const QString first = QFileInfo(opened.first()).absolutePath();
        QVERIFY(QFileInfo::exists(opened.first()));
        // Changing the code in the session stands for a change of user, with the main window left
        // open.
        session().CurrentUserCode = QString::number(test::addUser(db(), q("оператор"), q("ДСП")));
        QVERIFY(showCard(open));
        menu("mnuФункцииКарточкаPDF");
        QCOMPARE(opened.size(), 2);
        // The new user's card lies in another folder, and the whole folder of the user before is
        // gone, not just the one file.
        QVERIFY(QFileInfo(opened.last()).absolutePath() != first);
        QVERIFY(!QFileInfo::exists(first));
        QVERIFY(QFileInfo::exists(opened.last()));
        // The next login of another user removes them too, before any card is made.
        const QString second = opened.last();
        session().CurrentUserCode = QString::number(admin);
        // The old window is destroyed before the new one is made, so the two never exist together.
        f->main.reset();
        f->main = std::make_unique<frmMain>(db());
        // Loading the form is enough to remove the other user's cards; the session must name the
        // new user before this call.
        f->main->Form_Load();
        QVERIFY(!QFileInfo::exists(second));
    }

    // The desktop finds no viewer for the card (xdg-open ends with an error): the user is told where
    // the card is.
    void noViewerTellsWhere() {
        const QString bin = home.filePath(q("bin"));
        QVERIFY(QDir().mkpath(bin));
        QFile x(bin + q("/xdg-open"));
        QVERIFY(x.open(QIODevice::WriteOnly));
        // Any exit code other than 0 would do for the desktop's opener reporting that it failed.
        x.write("#!/bin/sh\nexit 3\n");
        x.close();
        QFile::setPermissions(x.fileName(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QByteArray path = qgetenv("PATH");
        // The folder goes in front, so this xdg-open is found before an installed one; the old
        // value is put back at the end because the environment is shared by all tests.
        qputenv("PATH", QFile::encodeName(bin) + ':' + path);
        // An empty opener makes the program go to the desktop through xdg-open instead of the
        // recorder from init.
        setDocumentOpener({});
        QVERIFY(showCard(open));
        menu("mnuФункцииКарточкаPDF");
        const QString pdf = CardsFolder() + q("/Альфа.pdf");
        // The message can come only after the started script has ended, so it is polled for.
        QTRY_COMPARE(f->dialogs.texts(), QStringList{NotOpenedText(pdf)});
        QVERIFY(f->dialogs.lastText().contains(pdf));
        qputenv("PATH", path);
    }

    // The card's PDF: the mark type by the name the card shows, the quarter, the report and the
    // day of destruction (still to come: the navigator hides points destroyed); each picture's heading on the
    // page of its picture.
    void pdfCard() {
        if (QStandardPaths::findExecutable(q("pdftotext")).isEmpty() ||
            QStandardPaths::findExecutable(q("pdfimages")).isEmpty())
            QSKIP("poppler-utils missing");
        const QString pictures = f->folder() + q("/Кроки/");
        QDir().mkpath(pictures);
        test::writeBitmap(pictures + q("sketch.bmp"), 400, 330);
        test::writeBitmap(pictures + q("mark.bmp"), 400, 300);
        setSetting(q("Кроки"), pictures);
        // The setting is written straight into the database, so the folder already held in memory
        // is set as well.
        PictureFolder = pictures;
        const qint64 mark = test::addRow(
            db(), q("Марки"),
            {{q("Имя"), q("Стенная марка")}, {q("Тип"), q("стенной")}, {q("Файл"), q("mark.bmp")}});
        const qint64 report = test::addRow(db(), q("Отчет"), {{q("Имя"), q("Отчет 2001 года")}});
        db().exec(q("UPDATE \"Точки геодезические\" SET \"Марка\" = ?, \"Кроки\" = ?, \"Квартал\" = 412, "
                    "\"Отчет\" = ?, \"Ликвидирован\" = ? WHERE \"Код\" = ?"),
                  {mark, q("sketch.bmp"), report, QDate(2040, 5, 17), open});
        QVERIFY(showCard(open));
        menu("mnuФункцииКарточкаPDF");
        QCOMPARE(opened.size(), 1);
        const QString pdf = opened.first();
        // With -layout a caption and its value stay on one line of text, which rowHas relies on.
        const QString text = run(q("pdftotext"), {q("-enc"), q("UTF-8"), q("-layout"), pdf, q("-")});
        auto rowHas = [&](const char *caption, const char *value) {
            for (const QString &line : text.split(QLatin1Char('\n')))
                if (line.contains(q(caption)) && line.contains(q(value))) return true;
            return false;
        };
        QVERIFY(rowHas("Тип марки", "Стенная марка"));
        // "стенной" is the mark's type in its own table; the card must show the mark's name
        // instead.
        QVERIFY(!text.contains(q("стенной")));
        QVERIFY(rowHas("Квартал", "412"));
        QVERIFY(rowHas("Отчет", "Отчет 2001 года"));
        QVERIFY(rowHas("Уничтожен", "17.05.2040"));
        // The page of each image, in order: the sketch, the mark's drawing.
        QList<int> imagePages;
        // pdfimages -list prints two heading lines, dropped by mid(2), then one row per image with
        // the page number in its first column.
        const QStringList list = run(q("pdfimages"), {q("-list"), pdf}).split(QLatin1Char('\n'));
        for (const QString &line : list.mid(2))
            if (!line.trimmed().isEmpty())
                imagePages << line.simplified().section(QLatin1Char(' '), 0, 0).toInt();
        QCOMPARE(imagePages.size(), 2);
        // Looks for a line that consists of the heading alone, page by page from 1 to 3. Without a
        // match it gives 0, which no image's page can equal, so the comparison fails.
        auto pageOf = [&](const char *heading) {
            for (int page = 1; page <= 3; ++page) {
                const QString t = run(q("pdftotext"), {q("-enc"), q("UTF-8"), q("-f"), QString::number(page),
                                                       q("-l"), QString::number(page), pdf, q("-")});
                for (const QString &line : t.split(QLatin1Char('\n')))
                    if (line.trimmed() == q(heading)) return page;
            }
            return 0;
        };
        QCOMPARE(pageOf("Кроки"), imagePages[0]);
        QCOMPARE(pageOf("Чертёж марки"), imagePages[1]);
    }
};

QTEST_MAIN(TestUiDocument)
#include "test_ui_document.moc"
