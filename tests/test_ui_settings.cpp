// The settings window on a real child-window area: the one row, "Обзор" for the box last pressed
// with the mouse, typed entries kept, refusals reported with the window left open.

#include "documents/SettingsWindow.h"
#include "documents/core/Settings.h"
#include "forms/core/Pictures.h"
#include "support/UiTest.h"

#include "forms/core/ProgramValues.h"
#include "support/PointFixtures.h"
#include "support/TempSettings.h"
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using namespace nortap;
using namespace nortap::documents;

namespace {
QString q(const char *s) {
    return QString::fromUtf8(s);
}

struct BrowseDialogs : test::NotingDialogs {
    QString openFile(const QString &caption, const QString &folder, const QString &filter,
                     const QString &proposed) override {
        folders << folder;
        proposals << proposed;
        return NotingDialogs::openFile(caption, folder, filter, proposed);
    }
    QStringList folders, proposals;
};
} // namespace

class TestUiSettings : public QObject {
    Q_OBJECT

    std::unique_ptr<test::UiFixture> f;
    BrowseDialogs dialogs;
    QTemporaryDir app;

    frmНастройка *open() { return f->open<frmНастройка>(frmНастройка::windowName()); }
    QVariant stored(const QString &column) {
        return f->scalar(
            QStringLiteral("SELECT %1 FROM %2").arg(f->db().quote(column), f->db().quote(SettingsTable)));
    }
    void press(QWidget *w) { QTest::mouseClick(w, Qt::LeftButton); }

  private slots:
    void init() {
        f = std::make_unique<test::UiFixture>();
        dialogs = BrowseDialogs();
        setDialogs(&dialogs);
        setApplicationFolder(app.path());
    }
    void cleanup() {
        f.reset();
        setApplicationFolder({});
        ReturnToAppFolder();
        PictureFolder.clear();
    }

    void oneRowAfterTwoActivations() {
        QCOMPARE(f->count(SettingsTable), 0);
        frmНастройка *w = open();
        QVERIFY(w);
        QCOMPARE(f->count(SettingsTable), 1);
        QCOMPARE(w->windowTitle(), q("Настройка"));
        QCOMPARE(w->txtFields(0)->text(), app.path());
        QCOMPARE(w->lblLabels(0)->text(), q("Базовый каталог "));
        QCOMPARE(w->lblLabels(3)->text(), q("Размещение Ms Ex") + QChar(0x441) + q("el'97"));
        QCOMPARE(w->lblLabels(8)->buddy(), w->txtFields(8));
        QCOMPARE(w->txtFields(8)->accessibleName(), q("Размещение рисунков"));
        QVERIFY(!w->txtFields(4) && !w->txtFields(5));
        QCOMPARE(w->Data1()->caption(), q("Запись: 1 из 1"));
        QVERIFY(!w->cmdRefresh()->isEnabled());
        QVERIFY(test::UiFixture::closeWindow(w));

        // Another copy on the same database finds the row made; so does the window opened again.
        auto other = f->testDb().openAgain();
        QVERIFY(!EnsureSettingsRow(*other));
        w = open();
        QVERIFY(w);
        f->activate(w);
        QCOMPARE(f->count(SettingsTable), 1);
        QCOMPARE(w->Data1()->caption(), q("Запись: 1 из 1"));
    }

    void browsePerBox_data() {
        QTest::addColumn<int>("box");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("proposed");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("value");
        const QString all = q("|Все файлы(*.*)|*");
        QTest::newRow("start folder") << 0 << q("/srv/Main.mdb") << q("Файлы (*.mdb)|*.mdb") + all
                                      << QString() << QString() << QString();
        QTest::newRow("templates") << 1 << q("/srv/Бланки/Карточка нортапа.odt")
                                   << q("Файлы (*.doc *.odt *.ott)|*.doc *.odt *.ott") + all << QString()
                                   << q("Бланки") << q("/srv/Бланки/");
        QTest::newRow("word processor")
            << 2 << q("/usr/bin/libreoffice") << q("Программы (*)|*") << q("libreoffice")
            << q("Директория WinWord") << q("/usr/bin/libreoffice");
        QTest::newRow("spreadsheet") << 3 << q("/usr/bin/localc") << q("Программы (*)|*") << q("localc")
                                     << q("Excel") << q("/usr/bin/");
        QTest::newRow("drawing program") << 7 << q("/usr/bin/librecad") << q("Программы (*)|*")
                                         << q("librecad") << q("autocad") << q("/usr/bin/");
        QTest::newRow("pictures under the start folder")
            << 8 << q("@/Кроки/к1.bmp") << q("Файлы (*.bmp)|*.bmp") + all << QString() << q("Кроки")
            << q("./Кроки/");
    }
    void browsePerBox() {
        QFETCH(int, box);
        QFETCH(QString, chosen);
        QFETCH(QString, filter);
        QFETCH(QString, proposed);
        QFETCH(QString, column);
        QFETCH(QString, value);
        chosen.replace(q("@"), app.path());
        frmНастройка *w = open();
        QVERIFY(w);
        QCOMPARE(w->BrowseTarget, 0);
        press(w->txtFields(box));
        QCOMPARE(w->BrowseTarget, box);
        dialogs.files = {chosen};
        press(w->Command1);
        QCOMPARE(dialogs.shown.size(), 1);
        QCOMPARE(dialogs.shown[0].kind, DialogRecord::OpenFile);
        QCOMPARE(dialogs.shown[0].caption, q("Открыть для просмотра"));
        QCOMPARE(dialogs.shown[0].text, filter);
        QCOMPARE(dialogs.proposals.value(0), proposed);
        if (column.isEmpty()) {
            QCOMPARE(w->txtFields(0)->text(), app.path());
            for (int i : {1, 2, 3, 6, 7, 8})
                QVERIFY(stored(SettingsColumn(i)).isNull());
        } else {
            QCOMPARE(stored(column).toString(), value);
            QCOMPARE(w->txtFields(box)->text(), value);
        }
        QCOMPARE(w->focusWidget(), w->txtFields(box));
        QCOMPARE(f->count(SettingsTable), 1);
    }

    void pictureEditorProposed() {
        frmНастройка *w = open();
        press(w->txtFields(6));
        dialogs.files = {q("/usr/bin/kolourpaint")};
        press(w->Command1);
        QVERIFY(dialogs.proposals.value(0) == q("mtpaint") || dialogs.proposals.value(0) == q("kolourpaint"));
        QCOMPARE(dialogs.folders.value(0), q("/usr/bin"));
        QCOMPARE(stored(q("Ms_paint")).toString(), q("/usr/bin/kolourpaint"));
    }

    void keyboardLeavesTheTarget() {
        frmНастройка *w = open();
        press(w->txtFields(8));
        w->txtFields(2)->setFocus();
        QTest::keyClick(w->txtFields(2), Qt::Key_Tab);
        QCOMPARE(w->BrowseTarget, 8);
        dialogs.files = {app.filePath(q("Кроки/к.bmp"))};
        press(w->Command1);
        QCOMPARE(dialogs.shown.value(0).text, q("Файлы (*.bmp)|*.bmp|Все файлы(*.*)|*"));
        QCOMPARE(stored(q("Кроки")).toString(), q("./Кроки/"));
        QVERIFY(stored(q("Директория WinWord")).isNull());
    }

    void typedTextInAnotherBoxIsKept() {
        frmНастройка *w = open();
        press(w->txtFields(1));
        test::type(w->txtFields(1), q("/srv/Бланки/"));
        press(w->txtFields(8));
        dialogs.files = {q("/srv/Кроки/к.bmp")};
        press(w->Command1);
        QCOMPARE(stored(q("Кроки")).toString(), q("/srv/Кроки/"));
        QVERIFY(stored(q("Бланки")).isNull());
        QCOMPARE(w->txtFields(1)->text(), q("/srv/Бланки/"));
        QCOMPARE(PictureFolder, q("/srv/Кроки/"));

        press(w->cmdUpdate());
        QTRY_VERIFY(!WindowRegistry::instance().isLoaded(frmНастройка::windowName()));
        QCOMPARE(stored(q("Бланки")).toString(), q("/srv/Бланки/"));
        QCOMPARE(stored(q("Кроки")).toString(), q("/srv/Кроки/"));
        QVERIFY(dialogs.texts().size() == 1); // the file dialog only
    }

    void cancelledDialogStoresNothing() {
        frmНастройка *w = open();
        press(w->txtFields(8));
        test::type(w->txtFields(8), q("/typed/"));
        press(w->Command1);
        QVERIFY(stored(q("Кроки")).isNull());
        QCOMPARE(w->txtFields(8)->text(), q("/typed/"));
        QCOMPARE(w->focusWidget(), w->txtFields(8));
    }

    void tooLongFolderIsRefused() {
        frmНастройка *w = open();
        press(w->txtFields(1));
        test::type(w->txtFields(1), q("/b/"));
        press(w->txtFields(8));
        const QString deep = q("/srv/") + QString(60, QChar(0x43a)) + q("/к.bmp");
        dialogs.files = {deep};
        press(w->Command1);
        QCOMPARE(dialogs.shown.size(), 2);
        QVERIFY(dialogs.lastText().contains(q("Кроки")));
        QVERIFY(dialogs.lastText().contains(q("50")));
        QVERIFY(stored(q("Кроки")).isNull());
        QVERIFY(WindowRegistry::instance().isLoaded(frmНастройка::windowName()));
        QCOMPARE(w->txtFields(1)->text(), q("/b/"));
        QVERIFY(w->txtFields(8)->text().isEmpty());
    }

    void refusedSaveKeepsTheWindow() {
        frmНастройка *w = open();
        press(w->txtFields(8));
        test::type(w->txtFields(8), q("/mine/"));
        // Another copy stores the same column meanwhile.
        auto other = f->testDb().openAgain();
        other->exec(
            QStringLiteral("UPDATE %1 SET %2 = ?").arg(other->quote(SettingsTable), other->quote(q("Кроки"))),
            {q("/theirs/")});
        press(w->cmdUpdate());
        QCOMPARE(dialogs.texts().size(), 1);
        QVERIFY(WindowRegistry::instance().isLoaded(frmНастройка::windowName()));
        QCOMPARE(w->txtFields(8)->text(), q("/mine/"));
        QCOMPARE(stored(q("Кроки")).toString(), q("/theirs/"));
    }

    void placedCentredAcross() {
        frmНастройка *w = open();
        QMdiSubWindow *s = WindowRegistry::frameOf(w);
        QVERIFY(s);
        const QSize area = f->area.viewport()->size();
        QVERIFY(qAbs(s->x() - (area.width() - s->width()) / 2) <= 1);
        QVERIFY(qAbs(s->y() - (area.height() - s->height()) / 4) <= 1);
        QVERIFY(!(s->windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(!(s->windowFlags() & Qt::WindowMinimizeButtonHint));
    }

    // The card's second system: the register's systems with a definition and WGS 84, the user's own
    // choice, stored at once in his settings and shown again next time.
    void secondSystemOfTheCard() {
        test::TempSettings store;
        test::addRow(f->db(), QStringLiteral("Номенклатура"),
                     {{QStringLiteral("Имя"), QStringLiteral("СК-42, зона 9")},
                      {QStringLiteral("Определение"), QStringLiteral("EPSG:28409")}});
        test::addRow(f->db(), QStringLiteral("Номенклатура"),
                     {{QStringLiteral("Имя"), QStringLiteral("Местная")}});
        frmНастройка *w = open();
        QComboBox *c = w->cboВтораяСистема;
        QCOMPARE(c->count(), 3); // "нет", the zone, WGS 84; the local system has no definition
        QCOMPARE(c->currentText(), QStringLiteral("нет"));
        c->setCurrentIndex(c->findText(QStringLiteral("СК-42, зона 9")));
        QCOMPARE(CardSecondSystem(), QStringLiteral("EPSG:28409"));
    }
};

QTEST_MAIN(TestUiSettings)
#include "test_ui_settings.moc"
