// The point card document from the main window's menu: the merge file of the card's point, the
// word processor's start, the settings messages, and the card made as PDF and ODT.

#include "documents/Document.h"
#include "documents/SettingsWindow.h"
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

using namespace nortap;
using namespace nortap::documents;

namespace {
QString q(const char *s) {
    return QString::fromUtf8(s);
}
// A file that cannot be opened gives the same empty result as an empty file. Callers therefore
// check for content or test existence separately.
QByteArray readAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
// What a tool prints for a file; empty when it fails.
QString run(const QString &program, const QStringList &args) {
    QProcess p;
    p.start(program, args);
    // A program that does not start, runs longer than 30 seconds or ends with a nonzero code gives
    // an empty string. Callers treat empty output as failure.
    if (!p.waitForFinished(30000) || p.exitCode() != 0) return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}
} // namespace

// Each test gets a new fixture from init(), while home lasts for the whole run. Files left in home
// by one test would be seen by the next, so init() removes them.
class TestUiDocument : public QObject {
    Q_OBJECT

    std::unique_ptr<test::MainFixture> f;
    QTemporaryDir home;
    // Paths handed to the document opener since init(), in order of opening.
    QStringList opened;
    // Codes of rows that init() adds anew for each test: the current user, a point without secrecy
    // and a point marked "С".
    qint64 admin = 0, open = 0, secret = 0;

    data::Database &db() { return f->db(); }
    // There is no WHERE, so every row of the table is set, and an empty table stays empty. A null
    // QVariant clears the column.
    void setSetting(const QString &column, const QVariant &v) {
        db().exec(QStringLiteral("UPDATE \"Настройка\" SET %1 = ?").arg(db().quote(column)), {v});
    }
    void menu(const char *item) {
        QAction *a = f->main->item(q(item));
        // On a missing item this leaves only menu(), not the test that called it. The test then
        // fails as well, as QtTest has recorded the failure.
        QVERIFY2(a, item);
        a->trigger();
    }
    // The navigator is opened first because MoveToCode is called on it once the card exists.
    // Returns null, without moving, when the window opened is not a frmНортап.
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
        // The script writes to a ".part" file and renames it when done. A test polling for
        // arguments.txt thus never reads half of the list.
        s.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + out + ".part' && mv '" +
                out + ".part' '" + out + "'\n");
        // Closed before it is run: the text must be on disk, and Linux refuses to start a program
        // that is still open for writing.
        s.close();
        QFile::setPermissions(exe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return exe;
    }
    // Empty until the script has finished, so QTRY_COMPARE can call it repeatedly.
    QString arguments() { return QString::fromUtf8(readAll(home.filePath(q("arguments.txt")))); }

  private slots:
    void initTestCase() {
        // Fixes the default locale, so numbers formatted with it do not change with the machine's
        // settings.
        QLocale::setDefault(QLocale::c());
        // Moves the QStandardPaths data folder into home, so the run does not touch the user's own
        // data.
        qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(q("data"))));
    }
    void init() {
        // WindowLater puts off the main window. Points, settings and template are prepared first,
        // and openMainWindow() comes last.
        f = std::make_unique<test::MainFixture>(data::Engine::SQLite, test::MainFixture::WindowLater);
        admin = f->admin;
        open = test::addPoint(db(), q("Альфа"), {{q("X"), 6001.5}, {q("Y"), 4301.25}, {q("Z"), 150.0}});
        // The name tries to climb out of the folder with "../" and holds quotes. cardAsPdfAndOdt
        // expects the file name to begin with "_" in place of "../" and to keep the quotes.
        secret = test::addPoint(
            db(), q("../Секретный \"пункт\""),
            {{q("X"), 5432109.87}, {q("Y"), 7654321.09}, {q("Z"), 987.65}, {q("Секрет"), q("С")}});
        session().WorkPlace = 1;
        opened.clear();
        // Takes the place of a viewer: it notes the path and reports success, so no outside
        // program starts.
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
        // Leftovers of an earlier test would pass for output of this one.
        QFile::remove(home.filePath(q("arguments.txt")));
        QFile::remove(MergeFilePath());
        QVERIFY(f->openMainWindow());
    }
    void cleanup() {
        // The fixture goes first, while the opener that captures this object is still installed;
        // the opener is then cleared.
        f.reset();
        setDocumentOpener({});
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
        // The file begins with the record of field names in Windows-1251. The point's own record
        // follows after a line break, with the name unquoted.
        QVERIFY(file.startsWith(ToWindows1251(MergeRecord(MergeNames()))));
        QVERIFY(file.contains(ToWindows1251(q("\r\nАльфа\t"))));
        // Numbers stand in quotes with a decimal point, and 150.0 is written as "150", without a
        // fraction.
        QVERIFY(file.contains("\t\"6001.5\"\t\"4301.25\"\t\"150\"\t"));
        // The program runs on its own, so the result is awaited. Two arguments are expected, one a
        // line: the template path, with "./Бланки/" resolved against the program's folder, then
        // the macro.
        QTRY_COMPARE(arguments(), f->folder() + q("/Бланки/Карточка нортапа.doc\n") + macro + q("\n"));
        QVERIFY(f->dialogs.texts().isEmpty());
    }

    void theCardIsOpenedWhenClosed() {
        QVERIFY(!points::frmНортап::find());
        menu("mnuФункцииДокументКарточка");
        QVERIFY(points::frmНортап::find());
        QVERIFY(readAll(MergeFilePath()).contains(ToWindows1251(q("\r\nАльфа\t"))));
    }

    void missingSettingsWithTheFileWritten() {
        QVERIFY(showCard(open));
        // The steps build on each other. The first empties the table, the second adds a row
        // without a word processor, the third sets the word processor and clears the template
        // folder. Each must bring its own message.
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
            // Removed before each press, so its presence afterwards proves that this press wrote
            // it, despite the missing setting.
            QFile::remove(MergeFilePath());
            menu("mnuФункцииДокументКарточка");
            QVERIFY(QFileInfo::exists(MergeFilePath()));
        }
        QCOMPARE(f->dialogs.texts(),
                 (QStringList{SettingsEmptyText, NoWordProcessorText, NoTemplateFolderText}));
        // Gives a program started by mistake time to leave its arguments; checking at once would
        // prove nothing.
        QTest::qWait(200);
        QVERIFY(!QFileInfo::exists(home.filePath(q("arguments.txt"))));
    }

    void unwritableFileIsTold() {
        QVERIFY(showCard(open));
        QFile::remove(MergeFilePath());
        // The inner folder makes it non-empty, so it can be neither replaced by a rename nor
        // removed as a plain file.
        QVERIFY(QDir().mkpath(MergeFilePath() + q("/inside"))); // a folder where the file should be
        menu("mnuФункцииДокументКарточка");
        QCOMPARE(f->dialogs.texts().size(), 1);
        QVERIFY(f->dialogs.lastText().startsWith(q("Файл данных документа ") + MergeFilePath() +
                                                 q(" не записан: ")));
        QTest::qWait(200);
        QVERIFY(!QFileInfo::exists(home.filePath(q("arguments.txt"))));
        QDir(MergeFilePath()).removeRecursively();
    }

    void savedPicturesFolderReachesTheCard() {
        const QString folder = f->folder() + q("/Кроки/");
        QDir().mkpath(folder);
        test::writeBitmap(folder + q("a.bmp"), 60, 40);
        // A folder that does not exist, so the card first shows no picture and the later change
        // can be seen.
        setSetting(q("Кроки"), q("/nowhere/"));
        db().exec(q("UPDATE \"Точки геодезические\" SET \"Кроки\" = ? WHERE \"Код\" = ?"),
                  {q("a.bmp"), open});
        ReturnToAppFolder(); // the program keeps its folder current; relative folders are read from it
        points::frmНортап *c = showCard(open);
        QVERIFY(c && c->NoPicture);
        menu("mnuНастройка");
        auto *w = dynamic_cast<frmНастройка *>(WindowRegistry::instance().find(frmНастройка::windowName()));
        QVERIFY(w);
        // Selected so that the typed path replaces "/nowhere/" instead of being added to it.
        w->txtFields(8)->selectAll();
        // Each letter travels as the text of the event with Key_unknown, so Cyrillic letters need
        // no key code.
        for (QChar ch : q("./Кроки/"))
            QTest::sendKeyEvent(QTest::Click, w->txtFields(8), Qt::Key_unknown, QString(ch), Qt::NoModifier);
        QTest::mouseClick(w->cmdUpdate, Qt::LeftButton);
        QTRY_VERIFY(!WindowRegistry::instance().isLoaded(frmНастройка::windowName()));
        QCOMPARE(PictureFolder, q("./Кроки/"));
        // The card is the one opened before the change: it must take up the new folder without
        // being reopened.
        QVERIFY(!c->NoPicture);
        QCOMPARE(c->Image1->picture().size(), QSize(60, 40));
    }

    void cardAsPdfAndOdt_data() {
        QTest::addColumn<QString>("clearance");
        QTest::addColumn<bool>("masked");
        QTest::newRow("ДСП on С") << q("ДСП") << true;
        QTest::newRow("СС on С") << q("СС") << false;
    }
    // The same secret point is exported under two clearances. "ДСП" must hide the coordinates in
    // both files, "СС" must show them.
    void cardAsPdfAndOdt() {
        QFETCH(QString, clearance);
        QFETCH(bool, masked);
        if (QStandardPaths::findExecutable(q("pdftotext")).isEmpty() ||
            QStandardPaths::findExecutable(q("unzip")).isEmpty())
            QSKIP("pdftotext or unzip missing (poppler-utils, unzip)");
        db().exec(q("UPDATE \"Пользователи\" SET \"Секретность\" = ? WHERE \"Код\" = ?"), {clearance, admin});
        QVERIFY(showCard(secret));
        menu("mnuФункцииКарточкаPDF");
        const QString folder = DocumentsFolder();
        const QString pdf = folder + q("/_Секретный \"пункт\".pdf");
        // One menu press makes both files, but only the PDF is opened.
        QCOMPARE(opened, QStringList{pdf});
        QVERIFY(f->dialogs.texts().isEmpty());
        QCOMPARE(QFileInfo(pdf).absolutePath(), folder);

        const QString text = run(q("pdftotext"), {q("-enc"), q("UTF-8"), pdf, q("-")});
        QVERIFY(text.contains(q("Секретный \"пункт\"")));
        QVERIFY(text.contains(q("Карточка нортапа")));
        // Only the whole part of each coordinate is searched, such as 987 of 987.65, so the number
        // of decimals does not matter.
        for (const char *digits : {"5432109", "7654321", "987"})
            QCOMPARE(text.contains(q(digits)), !masked);
        if (masked) QVERIFY(text.contains(q("**********")));

        const QString odt = folder + q("/_Секретный \"пункт\".odt");
        // The -t option checks the archive. Success prints a line, while a damaged archive gives a
        // nonzero code and so an empty string.
        QVERIFY(!run(q("unzip"), {q("-tq"), odt}).isEmpty());
        QCOMPARE(run(q("unzip"), {q("-p"), odt, q("mimetype")}),
                 q("application/vnd.oasis.opendocument.text"));
        const QString content = run(q("unzip"), {q("-p"), odt, q("content.xml")});
        // XML may write the quotes of the name as entities, so only the word before them is
        // searched.
        QVERIFY(content.contains(q("Секретный")));
        QCOMPARE(content.contains(q("5432109")), !masked);
    }
};

QTEST_MAIN(TestUiDocument)
#include "test_ui_document.moc"
