/*
 * Checks the export of a register's points to CSV (UTF-8 and Windows-1251) and DXF, from single
 * fields, layer names and numbers up to whole files compared byte for byte. The larger tests fill
 * a TestDb, usually with the four points of fillRegister, run ExportPoints under a given
 * clearance, then compare the returned counts and the bytes read back with text built by the
 * helpers. A point above the clearance counts as masked: CSV keeps its row with blank coordinates,
 * DXF leaves it out. The tests share one temporary folder, and csv and cancelled list it whole, so
 * a test must remove the file it leaves there.
 */
#include "data/Schema.h"
#include "documents/core/CoordinateExport.h"
#include "documents/core/MergeFile.h"
#include "support/PointFixtures.h"
#include "support/TestDb.h"

#include <QtTest>

using namespace nortap;
using documents::ExportFormat;

// addColumn and QFETCH carry these enums through Qt's meta-type system. The macro has to stand at
// global scope, outside the unnamed namespace below.
Q_DECLARE_METATYPE(data::Engine)
Q_DECLARE_METATYPE(documents::ExportFormat)

namespace {

const QString Crlf = QStringLiteral("\r\n");

// Ends the last line with CRLF as well as those between, so blocks built by separate calls can be
// joined with + and still form whole lines. The expected CSV and DXF files both end in a line
// break for the same reason.
QString lines(const QStringList &l) {
    return l.join(Crlf) + Crlf;
}

// A file that cannot be opened reads as empty bytes, so a missing export shows up as a failed
// comparison in the caller. An empty file gives the same result, which is why the callers check
// for content.
QByteArray readAll(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

// Four points: an open one with every name, one whose name needs quoting, one above a "ДСП"
// clearance and one without a sign type whose name the code page lacks.
void fillRegister(data::Database &db) {
    // Emptying the table first leaves the two types added below as the only ones. They are also
    // the only layers dxf expects besides "0".
    db.exec(QStringLiteral("DELETE FROM %1").arg(db.quote(QStringLiteral("Типы знаков"))));
    // The ids returned by addRow go into the points' lookup columns, while the exported files are
    // expected to hold the names behind them.
    const qint64 ground = test::addRow(db, QStringLiteral("Типы знаков"),
                                       {{QStringLiteral("Наименование"), QStringLiteral("Репер грунтовый")}});
    // The slash is there for DXF: CSV writes this name as it stands, but the layer has to become
    // "Марка_стенная".
    const qint64 wall = test::addRow(db, QStringLiteral("Типы знаков"),
                                     {{QStringLiteral("Наименование"), QStringLiteral("Марка/стенная")}});
    const qint64 mark =
        test::addRow(db, QStringLiteral("Марки"), {{QStringLiteral("Имя"), QStringLiteral("Ж/б пилон")}});
    const qint64 town = test::addRow(db, QStringLiteral("Поселения"),
                                     {{QStringLiteral("Название"), QStringLiteral("Нижний Новгород")}});
    test::addPoint(db, QStringLiteral("Пп 1"),
                   {{QStringLiteral("X"), 6000000.5},
                    {QStringLiteral("Y"), 2300000.25},
                    {QStringLiteral("Z"), 120.75},
                    {QStringLiteral("Тип"), ground},
                    {QStringLiteral("Марка"), mark},
                    {QStringLiteral("Поселение"), town},
                    {QStringLiteral("Секрет"), QStringLiteral("Откр")}});
    // No Z is given here. CSV is expected to leave H blank, DXF to write 0.
    test::addPoint(db, QStringLiteral("Пункт \"Угол\"; южный"),
                   {{QStringLiteral("X"), 6000100},
                    {QStringLiteral("Y"), 2300100},
                    {QStringLiteral("Тип"), wall},
                    {QStringLiteral("Секрет"), QStringLiteral("ДСП")}});
    // The one point above "ДСП". Its coordinates are small and plain, so clearanceCoversAll can
    // look for "1,2,3" in the row once the clearance is high enough.
    test::addPoint(db, QStringLiteral("Секретный"),
                   {{QStringLiteral("X"), 1},
                    {QStringLiteral("Y"), 2},
                    {QStringLiteral("Z"), 3},
                    {QStringLiteral("Тип"), ground},
                    {QStringLiteral("Секрет"), QStringLiteral("С")}});
    // Neither a sign type nor a secrecy mark: the point is exported unmasked, goes to DXF layer
    // "0", and its first letter turns into "?" in Windows-1251.
    test::addPoint(db, QStringLiteral("Ωmega"),
                   {{QStringLiteral("X"), 10}, {QStringLiteral("Y"), 20}, {QStringLiteral("Z"), 30}});
}

// A DXF file is a run of line pairs, a group code and then its value. Code 10 takes e, the
// register's Y, and code 20 takes n, its X: the first point, X 6000000.5 and Y 2300000.25, has
// 2300000.25 under 10. Swapping the two would mirror the drawing.
QString dxfEntity(const QString &kind, const QString &layer, const QString &e, const QString &n,
                  const QString &z) {
    return lines({QStringLiteral("0"), kind, QStringLiteral("8"), layer, QStringLiteral("10"), e,
                  QStringLiteral("20"), n, QStringLiteral("30"), z});
}

// Each register point becomes two entities at the same place and on the same layer: the POINT
// itself and a TEXT, 2 units high, that shows its name.
QString dxfPoint(const QString &layer, const QString &e, const QString &n, const QString &z,
                 const QString &name) {
    return dxfEntity(QStringLiteral("POINT"), layer, e, n, z) +
           dxfEntity(QStringLiteral("TEXT"), layer, e, n, z) +
           lines({QStringLiteral("40"), QStringLiteral("2"), QStringLiteral("1"), name});
}

QString dxfLayer(const QString &name) {
    return lines({QStringLiteral("0"), QStringLiteral("LAYER"), QStringLiteral("2"), name,
                  QStringLiteral("70"), QStringLiteral("0"), QStringLiteral("62"), QStringLiteral("7"),
                  QStringLiteral("6"), QStringLiteral("CONTINUOUS")});
}

} // namespace

// QtTest runs all the slots on one object, so dir lives through the whole run and is deleted with
// its contents at the end. A slot named x_data supplies the rows for the slot x.
class CoordinateExportTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    static void engineRows() { test::addEngineRows<data::Engine>(); }

  private slots:
    // A field is expected in quotes when it holds the separator in use, a quote or a line break,
    // and bare otherwise. "а;б" is thus quoted for ";" but not for ",".
    void csvField_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("separator");
        QTest::addColumn<QString>("field");
        QTest::newRow("plain") << "Пп 1"
                               << ";"
                               << "Пп 1";
        QTest::newRow("separator") << "а;б"
                                   << ";"
                                   << "\"а;б\"";
        QTest::newRow("other separator") << "а;б"
                                         << ","
                                         << "а;б";
        // Each quote inside is doubled and the whole is enclosed, so a name already in quotes ends
        // up with three on either side.
        QTest::newRow("quotes") << "\"Угол\""
                                << ","
                                << "\"\"\"Угол\"\"\"";
        QTest::newRow("line break") << "а\r\nб"
                                    << ";"
                                    << "\"а\r\nб\"";
        QTest::newRow("empty") << ""
                               << ";"
                               << "";
    }
    void csvField() {
        QFETCH(QString, text);
        QFETCH(QString, separator);
        QFETCH(QString, field);
        // The table holds the separator as a string while CsvField takes a single character, so a
        // new row must not leave that column empty.
        QCOMPARE(documents::CsvField(text, separator.at(0)), field);
    }

    // Blank names fall back to "0", the default DXF layer. Letters of the code page, digits, "-"
    // and "$" stay; each other character becomes one "_", so " <1>" turns into "__1_".
    void layerName_data() {
        QTest::addColumn<QString>("sign");
        QTest::addColumn<QString>("layer");
        QTest::newRow("none") << ""
                              << "0";
        QTest::newRow("blank") << "  "
                               << "0";
        QTest::newRow("Cyrillic") << "Репер грунтовый"
                                  << "Репер_грунтовый";
        QTest::newRow("punctuation") << "Марка/стенная <1>"
                                     << "Марка_стенная__1_";
        QTest::newRow("outside the code page") << "Ω-1$"
                                               << "_-1$";
        // Forty letters are cut to 31, the longest layer name that DXF of the AC1009 kind allows.
        QTest::newRow("long") << QString(40, QLatin1Char('a')) << QString(31, QLatin1Char('a'));
    }
    void layerName() {
        QFETCH(QString, sign);
        QFETCH(QString, layer);
        QCOMPARE(documents::DxfLayerName(sign), layer);
    }

    // The shortest text that reads back as the same number, never in exponent form.
    void number_data() {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("point");
        QTest::addColumn<QString>("comma");
        QTest::newRow("half") << QVariant(6000000.5) << "6000000.5"
                              << "6000000,5";
        QTest::newRow("whole") << QVariant(2300100.0) << "2300100"
                               << "2300100";
        QTest::newRow("tenth") << QVariant(0.1) << "0.1"
                               << "0,1";
        QTest::newRow("negative") << QVariant(-12.25) << "-12.25"
                                  << "-12,25";
        // Negative zero compares equal to zero but would print with its sign, so it has a row of
        // its own.
        QTest::newRow("negative zero") << QVariant(-0.0) << "0"
                                       << "0";
        // At this size and at 1e20 the shortest form of a double would normally use an exponent;
        // all the digits are expected instead.
        QTest::newRow("small") << QVariant(1e-7) << "0.0000001"
                               << "0,0000001";
        QTest::newRow("large") << QVariant(1e20) << "100000000000000000000"
                               << "100000000000000000000";
        // Text that reads as a number is treated as one, so its decimal point follows the chosen
        // mark too. Text that does not, like a null value, gives an empty string rather than 0.
        QTest::newRow("text") << QVariant(QStringLiteral("12.5")) << "12.5"
                              << "12,5";
        QTest::newRow("not a number") << QVariant(QStringLiteral("нет")) << ""
                                      << "";
        QTest::newRow("empty") << QVariant() << ""
                               << "";
    }
    void number() {
        QFETCH(QVariant, value);
        QFETCH(QString, point);
        QFETCH(QString, comma);
        QCOMPARE(documents::ExportNumber(value, QLatin1Char('.')), point);
        QCOMPARE(documents::ExportNumber(value, QLatin1Char(',')), comma);
    }

    void csv_data() {
        QTest::addColumn<data::Engine>("engine");
        QTest::addColumn<ExportFormat>("format");
        for (data::Engine e : test::engines()) {
            QTest::newRow(qPrintable(test::engineName(e) + QStringLiteral(": UTF-8")))
                << e << ExportFormat::CsvUtf8;
            QTest::newRow(qPrintable(test::engineName(e) + QStringLiteral(": 1251")))
                << e << ExportFormat::Csv1251;
        }
    }
    void csv() {
        QFETCH(data::Engine, engine);
        QFETCH(ExportFormat, format);
        test::TestDb t(engine);
        fillRegister(t.db());
        const QString path = dir.filePath(QStringLiteral("points.csv"));
        const auto r =
            documents::ExportPoints(data::schema::points(), QStringLiteral("ДСП"), format, path, {}, &t.db());
        QVERIFY2(r.ok(), qPrintable(r.error));
        // The masked point counts among the four written, since its row stays in the file with the
        // name, type and secrecy mark. In dxf the same register gives three written.
        QCOMPARE(r.written, 4);
        QCOMPARE(r.masked, 1);
        if (format == ExportFormat::CsvUtf8) {
            // UTF-8 goes with "," between fields and a decimal point, 1251 with ";" and a decimal
            // comma. The decimal mark must differ from the separator, or each fraction would need
            // quotes.
            const QString text = lines(
                {QStringLiteral("Имя,X,Y,H,Тип знака,Тип марки,Поселение,Секретность"),
                 QStringLiteral(
                     "Пп 1,6000000.5,2300000.25,120.75,Репер грунтовый,Ж/б пилон,Нижний Новгород,Откр"),
                 QStringLiteral("\"Пункт \"\"Угол\"\"; южный\",6000100,2300100,,Марка/стенная,,,ДСП"),
                 QStringLiteral("Секретный,,,,Репер грунтовый,,,С"), QStringLiteral("Ωmega,10,20,30,,,,")});
            // The byte order mark comes before the header and appears in the UTF-8 form only.
            QCOMPARE(readAll(path), QByteArray("\xEF\xBB\xBF") + text.toUtf8());
        } else {
            const QString text = lines(
                {QStringLiteral("Имя;X;Y;H;Тип знака;Тип марки;Поселение;Секретность"),
                 QStringLiteral(
                     "Пп 1;6000000,5;2300000,25;120,75;Репер грунтовый;Ж/б пилон;Нижний Новгород;Откр"),
                 QStringLiteral("\"Пункт \"\"Угол\"\"; южный\";6000100;2300100;;Марка/стенная;;;ДСП"),
                 QStringLiteral("Секретный;;;;Репер грунтовый;;;С"), QStringLiteral("?mega;10;20;30;;;;")});
            const QByteArray bytes = readAll(path);
            QCOMPARE(bytes, documents::ToWindows1251(text));
            // The line above takes its expected bytes from the program's own ToWindows1251. These
            // three are literal, so they hold the code page independently of it and show that no
            // byte order mark precedes the header.
            QCOMPARE(bytes.left(3), QByteArray("\xC8\xEC\xFF")); // "Имя"
        }
        // The finished file must be alone in the folder, with no working file left beside it.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("points.csv")});
        QFile::remove(path);
    }

    void clearanceCoversAll_data() { engineRows(); }
    void clearanceCoversAll() {
        QFETCH(data::Engine, engine);
        test::TestDb t(engine);
        fillRegister(t.db());
        const QString path = dir.filePath(QStringLiteral("all.csv"));
        // "СС" stands above "С", so nothing is masked and the third point keeps its coordinates.
        const auto r = documents::ExportPoints(data::schema::points(), QStringLiteral("СС"),
                                               ExportFormat::CsvUtf8, path, {}, &t.db());
        QCOMPARE(r.masked, 0);
        QVERIFY(QString::fromUtf8(readAll(path))
                    .contains(QStringLiteral("Секретный,1,2,3,Репер грунтовый,,,С\r\n")));
        QFile::remove(path);
    }

    void dxf_data() { engineRows(); }
    void dxf() {
        QFETCH(data::Engine, engine);
        test::TestDb t(engine);
        fillRegister(t.db());
        const QString path = dir.filePath(QStringLiteral("points.dxf"));
        const auto r = documents::ExportPoints(data::schema::points(), QStringLiteral("ДСП"),
                                               ExportFormat::Dxf, path, {}, &t.db());
        QVERIFY2(r.ok(), qPrintable(r.error));
        QCOMPARE(r.written, 3);
        QCOMPARE(r.masked, 1);
        // The 3 after code 70 is the number of layers that follow. Layer "0" is listed first
        // although only the last point uses it; the other two follow in the order the points need
        // them.
        const QString text = lines({"0", "SECTION",      "2", "HEADER",    "9", "$ACADVER", "1",  "AC1009",
                                    "9", "$DWGCODEPAGE", "3", "ANSI_1251", "0", "ENDSEC",   "0",  "SECTION",
                                    "2", "TABLES",       "0", "TABLE",     "2", "LAYER",    "70", "3"}) +
                             dxfLayer(QStringLiteral("0")) + dxfLayer(QStringLiteral("Репер_грунтовый")) +
                             dxfLayer(QStringLiteral("Марка_стенная")) +
                             lines({"0", "ENDTAB", "0", "ENDSEC", "0", "SECTION", "2", "ENTITIES"}) +
                             dxfPoint(QStringLiteral("Репер_грунтовый"), "2300000.25", "6000000.5", "120.75",
                                      QStringLiteral("Пп 1")) +
                             dxfPoint(QStringLiteral("Марка_стенная"), "2300100", "6000100", "0",
                                      QStringLiteral("Пункт \"Угол\"; южный")) +
                             dxfPoint(QStringLiteral("0"), "20", "10", "30", QStringLiteral("Ωmega")) +
                             lines({"0", "ENDSEC", "0", "EOF"});
        QCOMPARE(readAll(path), documents::ToWindows1251(text));
        QFile::remove(path);
    }

    // Stopped after the first rows or before any: the file at the path is the one that was there.
    void cancelled_data() {
        QTest::addColumn<data::Engine>("engine");
        QTest::addColumn<int>("stopAt");
        QTest::addColumn<bool>("existing");
        for (data::Engine e : test::engines()) {
            const QString n = test::engineName(e);
            // The progress callback returns calls++ < stopAt: with 0 the first call already stops
            // the export, with 1 the first goes on (0 < 1) and the second stops it (1 < 1 is
            // false).
            QTest::newRow(qPrintable(n + ": at once")) << e << 0 << false;
            QTest::newRow(qPrintable(n + ": midway")) << e << 1 << false;
            QTest::newRow(qPrintable(n + ": midway, over a file")) << e << 1 << true;
        }
    }
    void cancelled() {
        QFETCH(data::Engine, engine);
        QFETCH(int, stopAt);
        QFETCH(bool, existing);
        test::TestDb t(engine);
        {
            // One transaction for all 1200 rows spares a commit for each. The number must stay
            // large enough for a second progress call to come before the last row, or the midway
            // rows would not stop midway.
            data::Transaction tx(t.db());
            for (int i = 0; i < 1200; ++i)
                test::addPoint(t.db(), QStringLiteral("П%1").arg(i),
                               {{QStringLiteral("X"), i}, {QStringLiteral("Y"), i}});
            tx.commit();
        }
        const QString path = dir.filePath(QStringLiteral("stopped.dxf"));
        // The block closes the file, and so flushes "old" to disk, before the export starts.
        if (existing) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("old");
        }
        int calls = 0;
        qint64 lastDone = -1;
        const auto r = documents::ExportPoints(
            data::schema::points(), QStringLiteral("СС"), ExportFormat::Dxf, path,
            [&](qint64 done, qint64 total) {
                lastDone = done;
                // On failure QCOMPARE returns without a value, which a callback returning bool
                // cannot do. The inner lambda takes that return; the failure is recorded and the
                // export goes on.
                [&] { QCOMPARE(total, 1200); }();
                return calls++ < stopAt;
            },
            &t.db());
        QVERIFY(r.cancelled);
        QVERIFY(!r.ok());
        // Rows handled before the stop do not count, as none of them reaches the file at the path.
        QCOMPARE(r.written, 0);
        // Proves that the stop came before the last row was reported, not after the work was done.
        QVERIFY(lastDone < 1200);
        const QStringList left = QDir(dir.path()).entryList(QDir::Files);
        if (existing) {
            QCOMPARE(left, QStringList{QStringLiteral("stopped.dxf")});
            QCOMPARE(readAll(path), QByteArray("old"));
            QFile::remove(path);
        } else {
            QVERIFY2(left.isEmpty(), qPrintable(left.join(' ')));
        }
    }

    // The view's filter and order are the export's.
    void followsTheView_data() { engineRows(); }
    void followsTheView() {
        QFETCH(data::Engine, engine);
        test::TestDb t(engine);
        fillRegister(t.db());
        data::RecordSource view = data::schema::points();
        // This drops the third point, and also the fourth: its secrecy is null, and in SQL a
        // comparison with null is not true. Two points are left.
        view.filter =
            data::Condition::compare(QStringLiteral("Секрет"), data::Condition::Op::Ne, QStringLiteral("С"));
        // The true asks for descending order, so "Пункт…" comes before "Пп 1", the reverse of the
        // order in which they were added.
        view.order = {data::SortKey{QStringLiteral("Имя"), true}};
        const QString path = dir.filePath(QStringLiteral("view.csv"));
        const auto r =
            documents::ExportPoints(view, QStringLiteral("Откр"), ExportFormat::CsvUtf8, path, {}, &t.db());
        QVERIFY2(r.ok(), qPrintable(r.error));
        QCOMPARE(r.written, 2);
        QCOMPARE(r.masked, 1);
        const QStringList rows = QString::fromUtf8(readAll(path)).split(Crlf, Qt::SkipEmptyParts);
        // The header and two points; the empty part after the final line break is skipped.
        QCOMPARE(rows.size(), 3);
        QVERIFY(rows[2].startsWith(QStringLiteral("Пп 1,6000000.5")));
        // Under "Откр" this "ДСП" point is masked. The four commas in a row are its blank X, Y and
        // H, followed by the start of the type field.
        QVERIFY(rows[1].startsWith(QStringLiteral("\"Пункт \"\"Угол\"\"; южный\",,,,")));
        QFile::remove(path);
    }

    // Names a file format has to take care of: a line break inside a CSV field or a DXF label, a
    // character the code page lacks (one "?" for it, also outside the basic plane).
    void awkwardName_data() {
        QTest::addColumn<ExportFormat>("format");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("written");
        const QString broken = QStringLiteral("Пп\r\nюг");
        const QString smile = QStringLiteral("Ё") + QString::fromUcs4(U"\U0001F600") + QStringLiteral(";1");
        QTest::newRow("CSV UTF-8, line break")
            << ExportFormat::CsvUtf8 << broken << QStringLiteral("\r\n\"Пп\r\nюг\",10,20,,,,,\r\n");
        QTest::newRow("CSV 1251, line break")
            << ExportFormat::Csv1251 << broken << QStringLiteral("\r\n\"Пп\r\nюг\";10;20;;;;;\r\n");
        QTest::newRow("CSV UTF-8, outside the basic plane")
            << ExportFormat::CsvUtf8 << smile
            << QStringLiteral("\r\nЁ") + QString::fromUcs4(U"\U0001F600") +
                   QStringLiteral(";1,10,20,,,,,\r\n");
        QTest::newRow("CSV 1251, outside the basic plane")
            << ExportFormat::Csv1251 << smile << QStringLiteral("\r\n\"Ё?;1\";10;20;;;;;\r\n");
        // A DXF value has to fit on one line, so the CR and the LF each become a space, hence the
        // two spaces in the label.
        QTest::newRow("DXF, line break")
            << ExportFormat::Dxf << broken << QStringLiteral("\r\n1\r\nПп  юг\r\n");
        QTest::newRow("DXF, outside the basic plane")
            << ExportFormat::Dxf << smile << QStringLiteral("\r\n1\r\nЁ?;1\r\n");
    }
    void awkwardName() {
        QFETCH(ExportFormat, format);
        QFETCH(QString, name);
        QFETCH(QString, written);
        test::TestDb t;
        test::addPoint(t.db(), name, {{QStringLiteral("X"), 10}, {QStringLiteral("Y"), 20}});
        // The name has no extension: the format comes from the argument, not from the path.
        const QString path = dir.filePath(QStringLiteral("awkward"));
        const auto r = documents::ExportPoints(data::schema::points(), QStringLiteral("Откр"), format, path,
                                               {}, &t.db());
        QVERIFY2(r.ok(), qPrintable(r.error));
        QCOMPARE(r.written, 1);
        const QByteArray bytes = readAll(path);
        // Each expected piece begins with a line break, and for DXF with the group code 1 as well,
        // so the name is matched from the start of its field and not somewhere inside it.
        const QByteArray expected =
            format == ExportFormat::CsvUtf8 ? written.toUtf8() : documents::ToWindows1251(written);
        QVERIFY2(bytes.contains(expected), bytes.constData());
        QFile::remove(path);
    }

    void unwritableFolder() {
        test::TestDb t;
        // The folders on the path do not exist and the export is not expected to create them. The
        // failure comes back in the result with a text, apart from a cancelled export and without
        // an exception.
        const auto r =
            documents::ExportPoints(data::schema::points(), QStringLiteral("СС"), ExportFormat::CsvUtf8,
                                    dir.filePath(QStringLiteral("no/such/folder/x.csv")), {}, &t.db());
        QVERIFY(!r.ok());
        QVERIFY(!r.cancelled);
        QVERIFY(!r.error.isEmpty());
    }
};

QTEST_GUILESS_MAIN(CoordinateExportTest)
#include "test_coordinate_export.moc"
