// The inspections on real windows: the card's line of the last one, the window opened from the card
// and from "Функции", following the navigator, and a new inspection shown on the card at once.

#include "data/Inspections.h"
#include "data/Schema.h"
#include "documents/Document.h"
#include "forms/DataGrid.h"
#include "forms/WindowRegistry.h"
#include "forms/core/Pictures.h"
#include "forms/core/ProgramValues.h"
#include "points/Inspections.h"
#include "points/Navigator.h"
#include "points/NearPoints.h"
#include "points/PictureViewer.h"
#include "points/PointCard.h"
#include "shell/MainWindow.h"
#include "support/MainFixture.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

using namespace nortap;
using namespace nortap::points;

namespace {
QString q(const char *s) {
    return QString::fromUtf8(s);
}
QString pdfText(const QString &pdf) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-enc"), QStringLiteral("UTF-8"),
                                          QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    if (!p.waitForFinished(30000) || p.exitCode() != 0) return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}
// A small picture file of its own colour, in the format its ending says.
QString writePicture(const QString &path, QSize size, Qt::GlobalColor colour) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage img(size, QImage::Format_RGB32);
    img.fill(colour);
    return img.save(path) ? path : QString();
}
} // namespace

class TestUiInspections : public QObject {
    Q_OBJECT

    std::unique_ptr<test::MainFixture> f;
    QTemporaryDir home;
    qint64 alpha = 0, beta = 0, secret = 0;

    data::Database &db() { return f->db(); }
    frmНавигатор *nav() { return frmНавигатор::find(); }
    frmНортап *card() { return frmНортап::find(); }
    frmОбследования *window() {
        return dynamic_cast<frmОбследования *>(WindowRegistry::instance().find(q("frmОбследования")));
    }
    void inspect(qint64 point, const QDate &d, const char *state) {
        const qint64 s =
            db().scalar(q("SELECT \"Код\" FROM \"Состояния\" WHERE \"Наименование\" = ?"), {q(state)})
                .toLongLong();
        db().insertRow(data::schema::Inspections, {{q("Точка"), point},
                                                   {q("Дата"), QDateTime(d, QTime(0, 0))},
                                                   {q("Состояние"), s},
                                                   {q("Обследователь"), q("Иванов")}});
    }

  private slots:
    void initTestCase() { qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(q("data")))); }
    void init() {
        f = std::make_unique<test::MainFixture>();
        alpha = test::addPoint(db(), q("Альфа"),
                               {{q("X"), 6000000.0}, {q("Y"), 4000000.0}, {q("Секрет"), q("Откр")}});
        beta = test::addPoint(db(), q("Бета"),
                              {{q("X"), 6000000.0}, {q("Y"), 3999900.0}, {q("Секрет"), q("ДСП")}});
        secret = test::addPoint(db(), q("Гамма"),
                                {{q("X"), 6000050.0}, {q("Y"), 4000000.0}, {q("Секрет"), q("С")}});
        inspect(beta, QDate(2020, 4, 5), "поврежден");
        inspect(beta, QDate(2024, 7, 8), "утрачен");
        WindowRegistry::instance().open(frmНавигатор::windowName());
        WindowRegistry::instance().open(frmНортап::windowName());
    }
    void cleanup() { f.reset(); }

    void cardLineFollowsThePoint() {
        frmНортап *c = card();
        QVERIFY(c && c->CardReady);
        QVERIFY(nav()->MoveToCode(alpha));
        QCOMPARE(c->lblОбследование->text(), q("Обследований нет"));
        QVERIFY(nav()->MoveToCode(beta));
        QCOMPARE(c->lblОбследование->text(), q("Обследован: 08.07.2024, утрачен"));
        // Another copy adds one: shown at the next reading of the point.
        inspect(beta, QDate(2026, 1, 2), "сохранился");
        QVERIFY(nav()->MoveToCode(alpha));
        QVERIFY(nav()->MoveToCode(beta));
        QCOMPARE(c->lblОбследование->text(), q("Обследован: 02.01.2026, сохранился"));
    }

    void windowFollowsTheNavigatorAndFeedsTheCard() {
        frmНортап *c = card();
        QVERIFY(nav()->MoveToCode(beta));
        QPushButton *b = c->findChild<QPushButton *>(q("cmdОбследования"));
        QVERIFY(b && b->isVisible());
        b->click();
        frmОбследования *w = window();
        QVERIFY(w);
        QCOMPARE(w->point(), beta);
        // Newest first.
        QCOMPARE(w->Data1()->recordset()->totalCount(), 2);
        QCOMPARE(w->maskBox(q("MaskEdBox1"))->maskText(), q("08.07.2024"));
        QCOMPARE(w->text(3), q("Иванов"));

        QVERIFY(nav()->MoveToCode(alpha));
        QCOMPARE(w->point(), alpha);
        QCOMPARE(w->Data1()->recordset()->totalCount(), 0);
        QVERIFY(w->cmdAdd()->isEnabled());
        f->dialogs.answers = {true};
        w->cmdAdd()->click();
        QCOMPARE(db().scalar(q("SELECT count(*) FROM \"Обследования\" WHERE \"Точка\" = ?"), {alpha}).toInt(),
                 1);
        QCOMPARE(c->lblОбследование->text(),
                 q("Обследован: ") + QDate::currentDate().toString(q("dd.MM.yyyy")));
    }

    // From the card: the points near its point, nearest first; the secret one only for a clearance
    // that covers it, and a centre the user may not see gives no distances at all.
    void pointsNearFromTheCard() {
        auto clearance = [&](const char *c) {
            db().exec(q("UPDATE \"Пользователи\" SET \"Секретность\" = ? WHERE \"Код\" = ?"),
                      {q(c), f->admin});
        };
        clearance("ДСП");
        QVERIFY(nav()->MoveToCode(alpha));
        card()->findChild<QPushButton *>(q("cmdРядом"))->click();
        auto *w = dynamic_cast<frmПунктыРядом *>(WindowRegistry::instance().find(q("frmПунктыРядом")));
        QVERIFY(w);
        auto rows = [&] {
            QStringList got;
            for (int i = 0; i < w->grdПункты->rowCount(); ++i)
                got << w->grdПункты->item(i, 0)->text() + q(" ") + w->grdПункты->item(i, 1)->text() + q(" ") +
                           w->grdПункты->item(i, 2)->text();
            return got;
        };
        QCOMPARE(rows(), QStringList{q("Бета 100.00 270°00′00″")});
        clearance("СС");
        w->cmdНайти->click();
        QCOMPARE(rows(), (QStringList{q("Гамма 50.00 0°00′00″"), q("Бета 100.00 270°00′00″")}));
        w->Go(0);
        QCOMPARE(nav()->CurrentCode(), secret);
        clearance("ДСП");
        QVERIFY(!w->FromNavigator());
        QCOMPARE(w->grdПункты->rowCount(), 0);
        QCOMPARE(w->lblИтог->text(), q("Координаты текущей точки недоступны"));
    }

    // A chosen file is copied into the point's subfolder of the pictures folder; choosing it again
    // copies nothing, another file of the same name gets a free one, and a name differing in case
    // from a file with the same picture is that file.
    void photoCopiedIn_data() {
        QTest::addColumn<QString>("present"); // in the point's folder beforehand ("" none), red
        QTest::addColumn<QString>("chosen");  // in the camera's folder
        QTest::addColumn<bool>("sameColour"); // the chosen one is red too
        QTest::addColumn<QString>("expected");
        QTest::newRow("new") << QString() << q("IMG_1.JPG") << false << q("IMG_1.JPG");
        QTest::newRow("same again") << q("IMG_1.JPG") << q("IMG_1.JPG") << true << q("IMG_1.JPG");
        QTest::newRow("same, other case") << q("img_1.jpg") << q("IMG_1.JPG") << true << q("img_1.jpg");
        QTest::newRow("other picture") << q("IMG_1.JPG") << q("IMG_1.JPG") << false << q("IMG_1 (2).JPG");
        QTest::newRow("other, other case") << q("img_1.png") << q("IMG_1.PNG") << false << q("IMG_1 (2).PNG");
        QTest::newRow("no ending") << q("снимок") << q("снимок") << false << q("снимок (2)");
    }
    void photoCopiedIn() {
        QFETCH(QString, present);
        QFETCH(QString, chosen);
        QFETCH(bool, sameColour);
        QFETCH(QString, expected);
        QTemporaryDir tmp;
        PictureFolder = tmp.path() + q("/Кроки/");
        const QString folder = PhotoFolder(beta);
        QCOMPARE(folder, PictureFolder + QString::number(beta) + q("/"));
        auto save = [](const QString &path, Qt::GlobalColor c) {
            QDir().mkpath(QFileInfo(path).absolutePath());
            QImage img(8, 8, QImage::Format_RGB32);
            img.fill(c);
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QVERIFY(img.save(&f, "PNG")); // the bytes alone matter here
        };
        if (!present.isEmpty()) save(folder + present, Qt::red);
        const QString source = tmp.path() + q("/camera/") + chosen;
        save(source, sameColour ? Qt::red : Qt::blue);
        const CopiedPhoto c = CopyPhotoIn(source, beta);
        QCOMPARE(c.error, QString());
        QCOMPARE(c.file, expected);
        QVERIFY(QFileInfo(folder + expected).isFile());
        QCOMPARE(QDir(folder).entryList(QDir::Files).size(), present.isEmpty() || sameColour ? 1 : 2);
        // Chosen from the point's folder itself: the file as it is.
        QCOMPARE(CopyPhotoIn(folder + expected, beta).file, expected);
        QCOMPARE(QDir(folder).entryList(QDir::Files).size(), present.isEmpty() || sameColour ? 1 : 2);
        QVERIFY(!CopyPhotoIn(tmp.path() + q("/camera/нет.jpg"), beta).error.isEmpty());
    }

    // Photos through the window: added by the file dialog, a strip of thumbnails, 1:1 in the viewer
    // whatever the case of the name on disk, a missing file said and the rest still shown, one
    // deleted after a question, and all of them gone with their inspection.
    void photosOfTheWindow() {
        QTemporaryDir tmp;
        db().exec(q("UPDATE \"Настройка\" SET \"Кроки\" = ?"), {tmp.path() + q("/Кроки/")});
        PictureFolder = tmp.path() + q("/Кроки/");
        QVERIFY(nav()->MoveToCode(beta));
        card()->findChild<QPushButton *>(q("cmdОбследования"))->click();
        frmОбследования *w = window();
        QVERIFY(w);
        QCOMPARE(w->lstФотографии->count(), 0);
        QVERIFY(w->cmdФотоДобавить->isEnabled());
        QVERIFY(!w->cmdФотоУдалить->isEnabled());
        const QString a = writePicture(tmp.path() + q("/camera/IMG_1.JPG"), {40, 30}, Qt::red),
                      b = writePicture(tmp.path() + q("/camera/снимок.png"), {20, 50}, Qt::blue);
        f->dialogs.files = {a, b};
        w->cmdФотоДобавить->click();
        w->cmdФотоДобавить->click();
        const QString folder = PhotoFolder(beta);
        QVERIFY(QFileInfo(folder + q("IMG_1.JPG")).isFile());
        QVERIFY(QFileInfo(folder + q("снимок.png")).isFile());
        QCOMPARE(w->lstФотографии->count(), 2);
        QCOMPARE(w->lstФотографии->item(1)->text(), q("снимок"));
        QVERIFY(!w->lstФотографии->item(0)->icon().isNull());
        QCOMPARE(w->lstФотографии->currentRow(), 1);
        QVERIFY(w->cmdФотоУдалить->isEnabled());

        // Another inspection shows its own (none), the first its two again.
        w->Data1()->recordset()->moveNext();
        QCOMPARE(w->lstФотографии->count(), 0);
        w->Data1()->recordset()->moveFirst();
        QCOMPARE(w->lstФотографии->count(), 2);

        // 1:1, and on disk in another case.
        QVERIFY(QFile::rename(folder + q("IMG_1.JPG"), folder + q("img_1.jpg")));
        w->OpenPhoto(0);
        auto *viewer = dynamic_cast<frmРисунок *>(WindowRegistry::instance().find(frmРисунок::windowName()));
        QVERIFY(viewer);
        QCOMPARE(viewer->txtFields(2)->text(), q("IMG_1.JPG"));
        QCOMPARE(viewer->Picture1->picture.size(), QSize(40, 30));
        QVERIFY(!viewer->Command1->isEnabled());
        viewer->Data1()->recordset()->moveNext();
        QCOMPARE(viewer->Picture1->picture.size(), QSize(20, 50));

        // A file removed by hand: said, the other still shown, and the viewer says it too.
        QVERIFY(QFile::remove(folder + q("снимок.png")));
        StatusText.clear();
        w->ShowPhotos();
        QCOMPARE(w->lstФотографии->count(), 2);
        QVERIFY(!w->lstФотографии->item(0)->icon().isNull());
        QVERIFY(w->lstФотографии->item(1)->icon().isNull());
        QVERIFY(w->lstФотографии->item(1)->text().contains(q("нет файла")));
        QCOMPARE(StatusText, MissingPhotoText(folder, q("снимок.png")));
        w->OpenPhoto(1);
        QCOMPARE(StatusText, MissingViewerText(q("снимок.png")));
        QVERIFY(viewer->Picture1->picture.isNull());

        // Deleted after a question; the file stays.
        w->lstФотографии->setCurrentRow(0);
        f->dialogs.answers = {false, true};
        w->cmdФотоУдалить->click();
        QCOMPARE(w->lstФотографии->count(), 2);
        w->cmdФотоУдалить->click();
        QCOMPARE(w->lstФотографии->count(), 1);
        QVERIFY(QFileInfo(folder + q("img_1.jpg")).isFile());

        // The inspection deleted: its photos with it.
        f->dialogs.answers = {true};
        w->cmdDelete()->click();
        QCOMPARE(db().scalar(q("SELECT count(*) FROM \"Фотографии\"")).toInt(), 0);
    }

    // "Отбор по обследованиям" leaves in the navigator the points that need a visit and says so;
    // "Список" shows the same points, and its own filter reads the same fields when typed.
    void navigatorFilteredByVisits() {
        auto names = [&](const std::shared_ptr<data::RecordSet> &rs) {
            QStringList got;
            for (int i = 0; i < rs->totalCount(); ++i)
                got << rs->valueAt(i, rs->fieldIndex(q("Имя"))).toString();
            got.sort();
            return got;
        };
        QAction *a = f->main->findChild<QAction *>(q("mnuФункцииОтбор"));
        QVERIFY(a);
        QVERIFY(nav()->MoveToCode(beta));
        f->dialogs.choices = {1};
        a->trigger();
        QCOMPARE(names(nav()->recordset()), QStringList{q("Бета")});
        QVERIFY(nav()->lblРамка->isVisible());
        QVERIFY(nav()->lblРамка->text().contains(q("не найденные или утраченные")));
        QCOMPARE(nav()->CurrentCode(), beta);
        nav()->cmdСнятьРамку->click();
        QCOMPARE(nav()->recordset()->totalCount(), 3);
        QVERIFY(!nav()->lblРамка->isVisible());

        f->dialogs.choices = {0};
        f->dialogs.inputs = {q("01.01.2023")};
        a->trigger();
        QCOMPARE(names(nav()->recordset()), (QStringList{q("Альфа"), q("Гамма")}));
        QCOMPARE(nav()->lblРамка->text(), q("В списке только точки, не обследованные с 01.01.2023"));
        card()->cmdGrid()->click();
        auto *grid = f->main->findChild<forms::frmDataGrid *>();
        QVERIFY(grid);
        QCOMPARE(names(grid->Data1()->recordset()), (QStringList{q("Альфа"), q("Гамма")}));
        forms::closeWindow(grid);
        QTRY_VERIFY(!f->main->findChild<forms::frmDataGrid *>());
        nav()->cmdСнятьРамку->click();

        // A date not understood: said, and the list stays whole; given up: nothing happens.
        f->dialogs.clear();
        f->dialogs.choices = {0, 2};
        f->dialogs.inputs = {q("31.02.2023")};
        a->trigger();
        QVERIFY(f->dialogs.lastText().contains(q("31.02.2023")));
        a->trigger();
        QCOMPARE(nav()->recordset()->totalCount(), 3);
        QVERIFY(!nav()->Restricted());

        // The list window's own filter, typed.
        card()->cmdGrid()->click();
        grid = f->main->findChild<forms::frmDataGrid *>();
        QVERIFY(grid);
        f->dialogs.inputs = {q("[Последнее состояние] = 'утрачен' OR [Последнее обследование] IS NULL")};
        grid->cmdFilter->click();
        QCOMPARE(names(grid->Data1()->recordset()), (QStringList{q("Альфа"), q("Бета"), q("Гамма")}));
        f->dialogs.inputs = {q("[Последнее обследование] < #1/1/2024#")};
        grid->cmdFilter->click();
        QCOMPARE(grid->Data1()->recordset()->totalCount(), 0);
    }

    // "Ведомость обследования": the inspections of the period of the navigator's points, as PDF; a
    // restricted navigator gives the sheet of its points only.
    void sheetHoldsTheRowsOfTheView() {
        if (QStandardPaths::findExecutable(q("pdftotext")).isEmpty())
            QSKIP("pdftotext missing (poppler-utils)");
        QString written;
        documents::setDocumentOpener([&](const QString &path) {
            written = path;
            return true;
        });
        inspect(alpha, QDate(2019, 12, 31), "сохранился"); // before the period
        inspect(secret, QDate(2024, 12, 31), "не найден");
        QAction *a = f->main->findChild<QAction *>(q("mnuФункцииВедомость"));
        QVERIFY(a);
        f->dialogs.inputs = {q("01.01.2020"), q("31.12.2024")};
        a->trigger();
        QVERIFY(!written.isEmpty());
        QString text = pdfText(written);
        QVERIFY2(text.contains(q("Ведомость обследования")), qPrintable(text));
        QVERIFY(text.contains(q("с 01.01.2020 по 31.12.2024")));
        const QStringList lines = text.split(QLatin1Char('\n'));
        auto row = [&](const QString &name, const char *date, const char *state) {
            for (const QString &l : lines)
                if (l.contains(name) && l.contains(q(date)) && l.contains(q(state))) return true;
            return false;
        };
        QVERIFY(row(q("Бета"), "05.04.2020", "поврежден"));
        QVERIFY(row(q("Бета"), "08.07.2024", "утрачен"));
        QVERIFY(row(q("Гамма"), "31.12.2024", "не найден"));
        QVERIFY(text.contains(q("Иванов")));
        QVERIFY(!text.contains(q("31.12.2019")));
        QVERIFY(text.contains(q("Всего обследований: 3")));

        // The navigator restricted to the lost ones and the not found.
        f->dialogs.choices = {1};
        f->main->findChild<QAction *>(q("mnuФункцииОтбор"))->trigger();
        QCOMPARE(nav()->recordset()->totalCount(), 2);
        written.clear();
        f->dialogs.inputs = {q("01.01.2024"), q("31.12.2024")};
        a->trigger();
        text = pdfText(written);
        QVERIFY(text.contains(q("Всего обследований: 2")));
        QVERIFY(!text.contains(q("05.04.2020")));
        documents::setDocumentOpener({});
    }

    void openedFromTheFunctionsMenu() {
        QVERIFY(nav()->MoveToCode(beta));
        auto *a = f->main->findChild<QAction *>(q("mnuФункцииОбследования"));
        QVERIFY(a);
        a->trigger();
        QVERIFY(window());
        QCOMPARE(window()->point(), beta);
    }
};

QTEST_MAIN(TestUiInspections)
#include "test_ui_inspections.moc"
