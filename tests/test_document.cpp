// The point card document without windows: the merge values of a point, the merge file byte for
// byte, the private folder and its file, the settings row, and the word processor's start.

#include "data/Database.h"
#include "documents/core/CardDocument.h"
#include "documents/core/MergeFile.h"
#include "documents/core/Settings.h"
#include "documents/core/WordProcessor.h"
#include "forms/core/Dialogs.h"
#include "support/PointFixtures.h"
#include "support/TestDb.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace nortap;
using namespace nortap::documents;

namespace {
// Turns the UTF-8 literals of this source into QString; it keeps the long tables below readable.
QString q(const char *s) {
    return QString::fromUtf8(s);
}

// Windows-1251 of the texts these tests write: ASCII, А..я and Ё ё; anything else is a test error.
QByteArray cp1251(const QString &s) {
    // The expected bytes are worked out here without calling the merge code, so a mistake in its
    // encoding is not repeated in the expectation.
    QByteArray b;
    for (QChar c : s) {
        // The letters А to я lie in one run in both encodings, so an offset is enough: а is U+0430
        // and gives 0xC0 + 0x20 = 0xE0. Ё and ё lie outside that run and need their own branches.
        const ushort u = c.unicode();
        if (u < 0x80)
            b += char(u);
        else if (u >= 0x410 && u <= 0x44f)
            b += char(0xc0 + (u - 0x410));
        else if (u == 0x401)
            b += char(0xa8);
        else if (u == 0x451)
            b += char(0xb8);
        else
            qFatal("cp1251 helper: unexpected character");
    }
    return b;
}

// The columns of one record: the bare first one, then the quoted ones.
QStringList columnsOf(const QString &record) {
    // Undoes what MergeRecord did, as far as splitting and outer quotes go. A value with a tab in
    // it would be split in two, so this suits records whose values have none.
    QString line = record;
    if (line.endsWith(QLatin1String("\r\n"))) line.chop(2);
    QStringList parts = line.split(QLatin1Char('\t'));
    // The first column is skipped because it is written without quotes. Any later column lacking
    // its quotes gets a mark in front, so that the comparison fails and shows which one it was.
    for (int i = 1; i < parts.size(); ++i) {
        QString &p = parts[i];
        // A single quote character both starts and ends with a quote; the length check keeps it
        // from passing for an empty quoted column.
        if (p.startsWith(QLatin1Char('"')) && p.endsWith(QLatin1Char('"')) && p.size() >= 2)
            p = p.mid(1, p.size() - 2);
        else
            p = QStringLiteral("<unquoted>") + p;
    }
    return parts;
}

// A file that cannot be opened reads as an empty text, so callers compare against some content and
// do not use this to prove that a file is empty.
QString readText(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}
} // namespace

// Each run of a test gets a new database and cleared dialogs from init, while the temporary folder
// and the run counter live as long as the test object. The dialogs and the program starter are
// installed through global setters, so cleanup has to take them out again.
class TestDocument : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TestDb> t;
    // Shared by all the tests, so files of an earlier test are still there. Tests that depend on a
    // file being absent remove it first or use a folder of their own.
    QTemporaryDir home;
    ScriptedDialogs dialogs;
    // Numbers the folders that tests make for each data row, since they all land in the same home.
    int run = 0;
    data::Database &db() { return t->db(); }

    // The UPDATE has no WHERE and makes no row: on an empty settings table it changes nothing and
    // reports no error. A test that empties the table must call EnsureSettingsRow before it comes
    // here.
    void setSetting(const QString &column, const QVariant &v) {
        db().exec(QStringLiteral("UPDATE %1 SET %2 = ?").arg(db().quote(SettingsTable), db().quote(column)),
                  {v});
    }
    qint64 row(const QString &table, const QMap<QString, QVariant> &v) {
        return test::addRow(db(), table, v);
    }

  private slots:
    // The C locale fixes the decimal point, whatever the machine is set to. XDG_DATA_HOME must be
    // set before the first call of DocumentsFolder, or the tests would write to the real user's
    // data folder.
    void initTestCase() {
        QLocale::setDefault(QLocale::c());
        qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));
    }
    void init() {
        t = std::make_unique<test::TestDb>();
        dialogs.clear();
        // The code under test now reports to this object, whose collected texts the tests compare;
        // they were cleared just before, so messages of an earlier row do not count.
        setDialogs(&dialogs);
    }
    // Qt Test runs this after a failed row too. That matters for the starters that capture a
    // test's local variables by reference: they must not be called once that test has returned.
    void cleanup() {
        setDialogs(nullptr);
        // With an empty starter the program named in the settings is really started, which
        // wordProcessorGetsSeparateArguments relies on.
        setProgramStarter({});
        t.reset();
    }

    void mergeValues_data() {
        // A row describes a point and its surroundings: whether texts carry double quotes, what it
        // refers to, the pictures folder, whether an owner exists, and the secrecy of the point
        // against the clearance of the reader. The expected list has one entry per merge column,
        // in the order of the merge file's header.
        QTest::addColumn<bool>("quoted");
        QTest::addColumn<int>("refs"); // 0 none, 1 rows that exist, 2 keys of no row
        QTest::addColumn<QString>("kroki");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("owner");
        QTest::addColumn<QString>("secret");
        QTest::addColumn<QString>("clearance");
        QTest::addColumn<QStringList>("expected");
        // mergeValues passes the same folder to MergeValues as a literal of its own; the two must
        // stay equal for the relative folder row.
        const QString app = QStringLiteral("/opt/nortap");
        // The plain case the other rows vary. The date comes out as day, month, year, 150.0 loses
        // its empty fraction, and both picture files get the pictures folder in front.
        QTest::newRow("every column")
            << false << 1 << q("к1.bmp") << q("/srv/Кроки/") << true << q("Откр") << q("Откр")
            << QStringList{q("Пункт 7"),
                           q("СК-63"),
                           q("Геофирма"),
                           q("05.04.2003"),
                           q("/srv/Кроки/к1.bmp"),
                           q("М1"),
                           q("/srv/Кроки/марка.bmp"),
                           q("Откр"),
                           q("6001.5"),
                           q("4301.25"),
                           q("150"),
                           q("Под дубом"),
                           q("Пирамида"),
                           q("Лесное"),
                           q("Владелец")};
        // A double quote would end a quoted column early, so each one becomes two apostrophes, in
        // the unquoted first column and in picture paths as well: к"1.bmp gives к''1.bmp.
        QTest::newRow("quotes in every column")
            << true << 1 << q("к\"1.bmp") << q("/srv/\"К\"/") << true << q("Откр") << q("Откр")
            << QStringList{q("Пункт '' 7"),
                           q("СК''63"),
                           q("Гео''фирма"),
                           q("05.04.2003"),
                           q("/srv/''К''/к''1.bmp"),
                           q("М''1"),
                           q("/srv/''К''/мар''ка.bmp"),
                           q("Откр"),
                           q("6001.5"),
                           q("4301.25"),
                           q("150"),
                           q("Под ''дубом''"),
                           q("Пира''мида"),
                           q("Лес''ное"),
                           q("Вла''делец")};
        // Without a sketch the column stays empty and does not show the bare pictures folder. A
        // point with no secrecy set keeps its coordinates readable.
        QTest::newRow("no references")
            << false << 0 << QString() << q("/srv/Кроки/") << true << QString() << q("Откр")
            << QStringList{q("Пункт 7"), {},           {},       q("05.04.2003"), {}, {}, {},           {},
                           q("6001.5"),  q("4301.25"), q("150"), q("Под дубом"),  {}, {}, q("Владелец")};
        // A key that leads to no row gives an empty column and does not stop the record. The
        // sketch remains, because its name is stored with the point itself.
        QTest::newRow("references to no row")
            << false << 2 << q("к1.bmp") << q("/srv/Кроки/") << true << q("Откр") << q("Откр")
            << QStringList{
                   q("Пункт 7"), {},          {},           q("05.04.2003"), q("/srv/Кроки/к1.bmp"), {}, {},
                   q("Откр"),    q("6001.5"), q("4301.25"), q("150"),        q("Под дубом"),         {}, {},
                   q("Владелец")};
        // The ending is compared with regard to case: к1.BMP gives an empty column, while the
        // mark's lower case марка.bmp still gets its path.
        QTest::newRow("BMP is no bitmap")
            << false << 1 << q("к1.BMP") << q("/srv/Кроки/") << true << q("Откр") << q("Откр")
            << QStringList{q("Пункт 7"),
                           q("СК-63"),
                           q("Геофирма"),
                           q("05.04.2003"),
                           {},
                           q("М1"),
                           q("/srv/Кроки/марка.bmp"),
                           q("Откр"),
                           q("6001.5"),
                           q("4301.25"),
                           q("150"),
                           q("Под дубом"),
                           q("Пирамида"),
                           q("Лесное"),
                           q("Владелец")};
        QTest::newRow("relative pictures folder")
            << false << 1 << q("к1.bmp") << q(".\\Кроки\\") << true << q("Откр") << q("Откр")
            << QStringList{q("Пункт 7"),
                           q("СК-63"),
                           q("Геофирма"),
                           q("05.04.2003"),
                           app + q("/Кроки/к1.bmp"),
                           q("М1"),
                           app + q("/Кроки/марка.bmp"),
                           q("Откр"),
                           q("6001.5"),
                           q("4301.25"),
                           q("150"),
                           q("Под дубом"),
                           q("Пирамида"),
                           q("Лесное"),
                           q("Владелец")};
        // The last column comes from the organisation whose type is 0, not from the point, so
        // without such a row it is empty for any point.
        QTest::newRow("no owner row")
            << false << 1 << q("к1.bmp") << q("/srv/Кроки/") << false << q("Откр") << q("Откр")
            << QStringList{q("Пункт 7"),
                           q("СК-63"),
                           q("Геофирма"),
                           q("05.04.2003"),
                           q("/srv/Кроки/к1.bmp"),
                           q("М1"),
                           q("/srv/Кроки/марка.bmp"),
                           q("Откр"),
                           q("6001.5"),
                           q("4301.25"),
                           q("150"),
                           q("Под дубом"),
                           q("Пирамида"),
                           q("Лесное"),
                           {}};
        // This clearance does not cover the point's secrecy, so the coordinates and the height are
        // masked with one asterisk per character: 6001.5 gives six, 4301.25 seven, 150 three. The
        // other columns stay as they are.
        QTest::newRow("ДСП on С") << false << 1 << q("к1.bmp") << q("/srv/Кроки/") << true << q("С")
                                  << q("ДСП")
                                  << QStringList{q("Пункт 7"),
                                                 q("СК-63"),
                                                 q("Геофирма"),
                                                 q("05.04.2003"),
                                                 q("/srv/Кроки/к1.bmp"),
                                                 q("М1"),
                                                 q("/srv/Кроки/марка.bmp"),
                                                 q("С"),
                                                 q("******"),
                                                 q("*******"),
                                                 q("***"),
                                                 q("Под дубом"),
                                                 q("Пирамида"),
                                                 q("Лесное"),
                                                 q("Владелец")};
        // The same point under a clearance that does cover it: the three numbers appear unmasked.
        QTest::newRow("СС on С") << false << 1 << q("к1.bmp") << q("/srv/Кроки/") << true << q("С") << q("СС")
                                 << QStringList{q("Пункт 7"),
                                                q("СК-63"),
                                                q("Геофирма"),
                                                q("05.04.2003"),
                                                q("/srv/Кроки/к1.bmp"),
                                                q("М1"),
                                                q("/srv/Кроки/марка.bmp"),
                                                q("С"),
                                                q("6001.5"),
                                                q("4301.25"),
                                                q("150"),
                                                q("Под дубом"),
                                                q("Пирамида"),
                                                q("Лесное"),
                                                q("Владелец")};
    }
    void mergeValues() {
        QFETCH(bool, quoted);
        QFETCH(int, refs);
        QFETCH(QString, kroki);
        QFETCH(QString, folder);
        QFETCH(bool, owner);
        QFETCH(QString, secret);
        QFETCH(QString, clearance);
        QFETCH(QStringList, expected);
        // Picks the plain or the quoted spelling for the whole row, so both variants go through
        // the same inserts.
        auto txt = [quoted](const char *plain, const char *withQuote) {
            return q(quoted ? withQuote : plain);
        };

        // Removes any owner already in the new database, so the last column can come from the row
        // added below or stay empty.
        db().exec(QStringLiteral("DELETE FROM %1 WHERE %2 = 0")
                      .arg(db().quote(q("Организации")), db().quote(q("Тип"))));
        if (owner)
            row(q("Организации"),
                {{q("Тип"), 0}, {q("Краткое наименование"), txt("Владелец", "Вла\"делец")}});
        QMap<QString, QVariant> point{{q("Установлен"), QDate(2003, 4, 5)},
                                      {q("X"), 6001.5},
                                      {q("Y"), 4301.25},
                                      {q("Z"), 150.0},
                                      {q("Примечание"), txt("Под дубом", "Под \"дубом\"")}};
        // An empty text in the table means the column is left out of the insert altogether, so the
        // point holds null there and not an empty text.
        if (!kroki.isEmpty()) point.insert(q("Кроки"), kroki);
        if (!secret.isEmpty()) point.insert(q("Секрет"), secret);
        if (refs) {
            const bool real = refs == 1;
            // The referred row is made in both cases. For dangling references the point gets a key
            // 100000 higher, past the rows of a freshly made database.
            auto key = [&](qint64 k) { return real ? k : k + 100000; };
            point.insert(q("Номенклатура"),
                         key(row(q("Номенклатура"), {{q("Имя"), txt("СК-63", "СК\"63")}})));
            point.insert(
                q("Организация"),
                key(row(q("Организации"),
                        {{q("Тип"), 1}, {q("Краткое наименование"), txt("Геофирма", "Гео\"фирма")}})));
            point.insert(q("Марка"), key(row(q("Марки"), {{q("Имя"), q("Марка")},
                                                          {q("Тип"), txt("М1", "М\"1")},
                                                          {q("Файл"), txt("марка.bmp", "мар\"ка.bmp")}})));
            point.insert(q("Тип"),
                         key(row(q("Типы знаков"), {{q("Наименование"), txt("Пирамида", "Пира\"мида")}})));
            point.insert(q("Поселение"),
                         key(row(q("Поселения"), {{q("Название"), txt("Лесное", "Лес\"ное")}})));
        }
        // Rows of an old register may name rows that are gone; the engine would refuse to make them.
        if (refs == 2) db().execDirect(QStringLiteral("PRAGMA foreign_keys = OFF"));
        const qint64 code = test::addPoint(db(), txt("Пункт 7", "Пункт \" 7"), point);
        if (refs == 2) db().execDirect(QStringLiteral("PRAGMA foreign_keys = ON"));

        const QStringList values =
            MergeValues(db(), code, {clearance, folder, QStringLiteral("/opt/nortap")});
        // The count comes first, so that a missing column is reported as such and not as a
        // difference between two long lists.
        QCOMPARE(values.size(), MergeColumnCount);
        // The values pass through MergeRecord and are split again, so this checks the quoting of
        // the record along with the values.
        QCOMPARE(columnsOf(MergeRecord(values)), expected);
        // The header must split into as many columns as the data, or fields and values would no
        // longer line up.
        QCOMPARE(columnsOf(MergeRecord(MergeNames())).size(), MergeColumnCount);
    }

    void mergeFileByteForByte() {
        QStringList values(MergeColumnCount);
        // The first column has no quotes to protect a separator, so each tab, carriage return and
        // line feed in it must turn into a blank: one blank after Имя, two after с.
        values[0] = q("Имя\tс\r\nразрывом\"");
        // Neither character exists in the target encoding. The second is a surrogate pair, two
        // QChars, and must still give one question mark and not two.
        values[1] = q("Ω и 😀");
        // Inside quotes a tab and a line break are kept as they are, unlike in the first column.
        values[11] = q("две\r\nстроки\tи таб");
        const QByteArray bytes = MergeFileBytes(values);

        // The header record comes first, in the same form as a data record: first name bare, the
        // others quoted, CR LF at the end.
        QByteArray expected = cp1251(q("Имя\t\"Номенклатура\"\t\"Организация\"\t\"Установлен\"\t\"Кроки\"\t"
                                       "\"Марка/тип\"\t\"Марки/Файл\"\t\"Секрет\"\t\"X\"\t\"Y\"\t\"Z\"\t"
                                       "\"Примечание\"\t\"Тип\"\t\"Поселение\"\t\"ОргВлад\"\r\n"));
        expected += cp1251(q("Имя с  разрывом''\t\"? и ?\""));
        // Empty columns are still written as a pair of quotes. With columns 0, 1 and 11 filled,
        // this loop gives nine and the later one three, fifteen in all.
        for (int i = 2; i < 11; ++i)
            expected += "\t\"\"";
        expected += cp1251(q("\t\"две\r\nстроки\tи таб\""));
        for (int i = 12; i < 15; ++i)
            expected += "\t\"\"";
        expected += "\r\n";
        QCOMPARE(bytes, expected);
    }

    void fileInThePrivateFolder() {
        // Covers where the folder lies, that a second write replaces the first, and which rights
        // both get. The folder is made before the first write because WriteFileSafely does not
        // create a missing one, as failureIsToldWithItsReason shows.
        const QString folder = DocumentsFolder();
        QCOMPARE(folder, home.filePath(QStringLiteral("data/nortap")));
        QCOMPARE(MergeFilePath(), folder + q("/TEMP.TXT"));
        QVERIFY(EnsurePrivateFolder(folder));
        QVERIFY(WriteFileSafely(MergeFilePath(), "first"));
        QVERIFY(WriteFileSafely(MergeFilePath(), "second"));
        QCOMPARE(readText(MergeFilePath()), q("second"));
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(folder).constData(), &st), 0);
        // The mask drops the file type bits of st_mode and leaves the permissions: everything for
        // the owner, nothing for group and others.
        QCOMPARE(int(st.st_mode & 0777), 0700);
        QCOMPARE(::stat(QFile::encodeName(MergeFilePath()).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0600);
        // Hidden files are listed too, so a temporary file left over from a write would show. The
        // folder is shared with the tests that fill documents, so this one has to run before them;
        // Qt Test keeps the order of declaration.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{q("TEMP.TXT")});

        // A folder opened to others is closed again.
        ::chmod(QFile::encodeName(folder).constData(), 0777);
        // The folder exists by now, so this proves that the rights are set on an existing folder
        // as well, not just when it is created.
        QVERIFY(EnsurePrivateFolder(folder));
        QCOMPARE(::stat(QFile::encodeName(folder).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0700);
    }

    void plantedLinkIsReplaced() {
        // A link waiting under the merge file's name must not lead the write to another file: the
        // link itself is replaced and its target keeps its content.
        const QString folder = DocumentsFolder();
        QVERIFY(EnsurePrivateFolder(folder));
        const QString victim = home.filePath(QStringLiteral("victim.txt"));
        {
            QFile v(victim);
            QVERIFY(v.open(QIODevice::WriteOnly));
            v.write("precious");
        }
        // An earlier test may have left the merge file, and QFile::link fails when the name is
        // taken.
        QFile::remove(MergeFilePath());
        QVERIFY(QFile::link(victim, MergeFilePath()));
        QVERIFY(WriteFileSafely(MergeFilePath(), "merge data"));
        // Had the file been opened through the link, this text would have been overwritten.
        QCOMPARE(readText(victim), q("precious"));
        QVERIFY(!QFileInfo(MergeFilePath()).isSymLink());
        QCOMPARE(readText(MergeFilePath()), q("merge data"));
    }

    void linkedFolderIsRefused() {
        // The target is an ordinary, usable folder, so the refusal can be due to nothing but the
        // link.
        QTemporaryDir other;
        const QString folder = home.filePath(QStringLiteral("linked"));
        QVERIFY(QFile::link(other.path(), folder));
        WriteFailure f;
        QVERIFY(!EnsurePrivateFolder(folder, &f));
        QVERIFY(!f.reason.isEmpty());
        // The refusal comes before anything is put into the folder behind the link.
        QVERIFY(QDir(other.path()).isEmpty());
    }

    void failureIsToldWithItsReason() {
        WriteFailure f;
        // The parent folder does not exist. That is a failure with a reason, but not one of
        // missing rights, so denied stays false.
        QVERIFY(!WriteFileSafely(home.filePath(QStringLiteral("missing/TEMP.TXT")), "x", &f));
        QVERIFY(!f.denied);
        QVERIFY(!f.reason.isEmpty());
        // Root may write into a folder whatever its permission bits say, so the second half would
        // find no failure to check.
        if (::geteuid() != 0) {
            QTemporaryDir locked;
            ::chmod(QFile::encodeName(locked.path()).constData(), 0500);
            // The same WriteFailure is used again, so the call has to set denied anew: it was
            // false after the missing folder and must be true now.
            QVERIFY(!WriteFileSafely(locked.filePath(QStringLiteral("TEMP.TXT")), "x", &f));
            QVERIFY(f.denied);
            ::chmod(QFile::encodeName(locked.path()).constData(), 0700);
        }
    }

    void cardFileNameStaysInItsFolder_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("file");
        QTest::newRow("plain") << q("Пункт 7") << q("Пункт 7");
        // Slashes become underscores, giving .._.._etc_passwd, and the leading dots go, which
        // leaves _.._etc_passwd: no way up and no hidden file.
        QTest::newRow("up and out") << q("../../etc/passwd") << q("_.._etc_passwd");
        // Once the leading dots are gone nothing is left, so the standard name takes over, as it
        // does for an empty name.
        QTest::newRow("dots only") << q("..") << q("Карточка нортапа");
        QTest::newRow("empty") << QString() << q("Карточка нортапа");
        QTest::newRow("backslash and line break") << q("a\\b\nc") << q("a_b_c");
        // The name is cut to 100 characters. In UTF-8 these letters take two bytes each, so 200
        // bytes, which still leaves room for an ending under the usual limit of 255.
        QTest::newRow("long") << QString(300, QChar(0x416)) << QString(100, QChar(0x416));
    }
    void cardFileNameStaysInItsFolder() {
        QFETCH(QString, name);
        QFETCH(QString, file);
        QCOMPARE(CardFileName(name), file);
        QVERIFY(!CardFileName(name).contains(QLatin1Char('/')));
    }

    void oneSettingsRow_data() { test::addEngineRows(); }
    void oneSettingsRow() {
        QFETCH(int, engine);
        // This test makes a database of its own for the engine of the row and leaves the fixture's
        // t alone.
        test::TestDb d{data::Engine(engine)};
        data::Database &db = d.db();
        const QString count = QStringLiteral("SELECT count(*) FROM %1").arg(db.quote(SettingsTable));
        db.exec(QStringLiteral("DELETE FROM %1").arg(db.quote(SettingsTable)));
        // A second connection to the same database plays the other running copy of the program.
        auto other = d.openAgain();
        // The result tells whether this very call added the row, so one call gets true and the
        // later ones, on either connection, get false.
        QVERIFY(EnsureSettingsRow(db));
        QVERIFY(!EnsureSettingsRow(*other));
        QVERIFY(!EnsureSettingsRow(db));
        QCOMPARE(db.scalar(count).toInt(), 1);
        // The other copy saw the table empty as well, and adds its row just after: refused, not doubled.
        db.exec(QStringLiteral("DELETE FROM %1").arg(db.quote(SettingsTable)));
        // The row is added behind the other connection's back under key 1.
        db.exec(QStringLiteral("INSERT INTO %1 (%2) VALUES (1)")
                    .arg(db.quote(SettingsTable), db.quote(q("Код"))));
        // The answer is false and not an error: finding that another copy was first is a normal
        // outcome.
        QVERIFY(!EnsureSettingsRow(*other));
        QCOMPARE(db.scalar(count).toInt(), 1);
    }

    void browseValues_data() {
        // The number of the box decides what is kept of the chosen file: boxes 2 and 6 keep the
        // full path, while 1, 3 and 8 keep its folder with a slash at the end.
        QTest::addColumn<int>("box");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("stored");
        QTest::newRow("templates outside") << 1 << q("/srv/Бланки/Карточка нортапа.odt") << q("/srv/Бланки/");
        // A folder inside the start folder is stored relative to it, beginning with a dot, which
        // is the form MergeValues and StartWordProcessor resolve again.
        QTest::newRow("templates inside") << 1 << q("/opt/nortap/Бланки/a.doc") << q("./Бланки/");
        QTest::newRow("word processor") << 2 << q("/usr/bin/libreoffice") << q("/usr/bin/libreoffice");
        QTest::newRow("spreadsheet") << 3 << q("/usr/bin/localc") << q("/usr/bin/");
        QTest::newRow("picture editor") << 6 << q("/usr/bin/mtpaint") << q("/usr/bin/mtpaint");
        QTest::newRow("pictures inside") << 8 << q("/opt/nortap/Кроки/к.bmp") << q("./Кроки/");
        // With the file directly in the start folder the relative part is empty and ./ remains,
        // not an empty text that would read as no folder set.
        QTest::newRow("start folder itself") << 8 << q("/opt/nortap/к.bmp") << q("./");
        // /opt/nortap2 begins with the same characters as /opt/nortap but does not lie inside it,
        // so the comparison has to reach up to the separator.
        QTest::newRow("a sibling is outside") << 8 << q("/opt/nortap2/к.bmp") << q("/opt/nortap2/");
    }
    void browseValues() {
        QFETCH(int, box);
        QFETCH(QString, chosen);
        QFETCH(QString, stored);
        QCOMPARE(BrowseValue(box, chosen, q("/opt/nortap")), stored);
    }

    void missingSettingsInOrder() {
        // The three calls below meet three different gaps: no settings row, no word processor, no
        // templates folder. Each gap closes off the next check, so the texts must appear in this
        // order.
        db().exec(QStringLiteral("DELETE FROM %1").arg(db().quote(SettingsTable)));
        int started = 0;
        // Counts and reports success in one expression. The count must still be 0 at the end,
        // since no call may get as far as starting a program.
        setProgramStarter(
            [&](const QString &, const QStringList &, const QString &) { return ++started > 0; });
        QVERIFY(!StartWordProcessor(db(), MergeMode, home.path(), MergeFilePath()));
        EnsureSettingsRow(db());
        // The templates folder is filled in and the program is not, so the message must be about
        // the program; after that the two are swapped.
        setSetting(q("Бланки"), home.path() + q("/"));
        QVERIFY(!StartWordProcessor(db(), MergeMode, home.path(), MergeFilePath()));
        setSetting(q("Бланки"), QString());
        setSetting(q("Директория WinWord"), q("/usr/bin/true"));
        QVERIFY(!StartWordProcessor(db(), MergeMode, home.path(), MergeFilePath()));
        // The dialogs were not cleared between the calls, so the list holds one text per attempt.
        QCOMPARE(dialogs.texts(),
                 (QStringList{SettingsEmptyText, NoWordProcessorText, NoTemplateFolderText}));
        QCOMPARE(started, 0);
    }

    void wordProcessorGetsSeparateArguments_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("templateFile");
        QTest::addColumn<QStringList>("extra"); // before and after the template
        // This word processor gets the template itself, followed by a switch that names what it is
        // to run; the other programs get no such switch.
        QTest::newRow("merge") << q("winword") << MergeMode << q("Карточка нортапа.doc")
                               << QStringList{QString(), q("/mСлияние3")};
        // The program is recognised by its file name regardless of case and with or without .exe.
        QTest::newRow("template") << q("WinWord.exe") << TemplateMode << q("Карточка нортапа.doc")
                                  << QStringList{QString(), q("/mШаблон")};
        // Any mode other than the merge is handled as editing the template.
        QTest::newRow("any other mode") << q("winword") << q("что-то") << q("Карточка нортапа.doc")
                                        << QStringList{QString(), q("/mШаблон")};
        // The others get the document filled from the template in its place.
        QTest::newRow("office suite merge") << q("libreoffice") << MergeMode << q("Карточка нортапа.odt")
                                            << QStringList{q("filled"), QString()};
        // An office suite makes a new document from a template it is given; -o tells it to open
        // the template itself for editing.
        QTest::newRow("office suite template")
            << q("soffice") << TemplateMode << q("Карточка нортапа.ott") << QStringList{q("-o"), QString()};
        QTest::newRow("no switch for others")
            << q("editor") << MergeMode << q("Карточка нортапа.odt") << QStringList{q("filled"), QString()};
        QTest::newRow("others edit the template")
            << q("editor") << TemplateMode << q("Карточка нортапа.odt") << QStringList{QString(), QString()};
    }
    void wordProcessorGetsSeparateArguments() {
        QFETCH(QString, program);
        QFETCH(QString, mode);
        QFETCH(QString, templateFile);
        QFETCH(QStringList, extra);
        // A folder name a shell would act on.
        const QString dir =
            home.filePath(q("Про\"грамма $(touch pwned) `touch pwned2` 'x' ") + QString::number(++run));
        // The folder name holds quotes, blanks, a command substitution and backticks. If the
        // command line went through a shell, the arguments would fall apart and the embedded
        // commands would create files.
        QVERIFY(QDir().mkpath(dir + q("/Бланки")));
        const QString folder = dir + q("/Бланки/");
        QFile tf(folder + templateFile);
        QVERIFY(tf.open(QIODevice::WriteOnly));
        // A .doc template is handed over unread, so an empty file will do. The ODT ones need real
        // content, because the merge fills a document from them.
        if (!templateFile.endsWith(q(".doc"))) tf.write(CardTemplateOdt());
        tf.close();
        const bool filled = extra[0] == q("filled");
        const QString document = FilledDocumentPath(DocumentsFolder(), QString());
        // Takes away the document of an earlier row, which has the same path because no point name
        // is given.
        QFile::remove(document);
        const QString out = home.filePath(q("arguments.txt"));
        // The test waits for this file to appear, so one left from the row before would end the
        // wait too soon.
        QFile::remove(out);
        const QString exe = dir + q("/") + program;
        {
            // The inner block closes the script before it is run; on Linux, executing a file that
            // is still open for writing fails.
            QFile s(exe);
            QVERIFY(s.open(QIODevice::WriteOnly));
            s.write(QByteArray("#!/bin/sh\n{ for a in \"$@\"; do printf '%s\\n' \"$a\"; done; "
                               "printf 'merge=%s\\n' \"$NORTAP_MERGE_FILE\"; } > '") +
                    QFile::encodeName(out) + "'.part && mv '" + QFile::encodeName(out) + ".part' '" +
                    QFile::encodeName(out) + "'\n");
        }
        QFile::setPermissions(exe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        setSetting(q("Директория WinWord"), exe);
        // Relative to the start folder passed in the next call, so the awkward folder name also
        // goes through the path resolution.
        setSetting(q("Бланки"), q("./Бланки/"));
        QVERIFY(StartWordProcessor(db(), mode, dir, q("/some/TEMP.TXT")));
        // The program runs on its own after the call has returned, so the test polls for its
        // output until a time limit.
        QTRY_VERIFY(QFileInfo::exists(out));
        QStringList expected;
        // The word filled in the table is a marker and not an argument: it means that the filled
        // document takes the template's place.
        if (!extra[0].isEmpty() && !filled) expected << extra[0];
        expected << (filled ? document : folder + templateFile);
        if (!extra[1].isEmpty()) expected << extra[1];
        // The path of the merge file reaches the program through its environment, not as an
        // argument.
        expected << q("merge=/some/TEMP.TXT");
        QCOMPARE(readText(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts), expected);
        QVERIFY(dialogs.texts().isEmpty());
        // A command run by a shell would leave its file in the working directory of whichever
        // process ran it, so both the home folder and the test's own directory are looked at.
        QVERIFY(!QFileInfo::exists(home.filePath(q("pwned"))) && !QFileInfo::exists(q("pwned")));
        QVERIFY(!QFileInfo::exists(home.filePath(q("pwned2"))) && !QFileInfo::exists(q("pwned2")));
    }

    // An office suite without an ODT template anywhere is told so, and nothing starts; one of the
    // installation is filled for the merge and copied into the templates folder for editing.
    void templateOfTheInstallation_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("shipped");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("given"); // the file the program gets, in the templates folder or filled
        // The word missing merely says that a message is expected; its actual text is put together
        // in the test from the folder of the row.
        QTest::newRow("merge, none") << MergeMode << false << q("missing") << QString();
        QTest::newRow("edit, none") << TemplateMode << false << q("missing") << QString();
        QTest::newRow("merge, shipped") << MergeMode << true << QString() << q("filled");
        QTest::newRow("edit, shipped") << TemplateMode << true << QString() << q("copy");
    }
    void templateOfTheInstallation() {
        QFETCH(QString, mode);
        QFETCH(bool, shipped);
        QFETCH(QString, message);
        QFETCH(QString, given);
        const QString dir = home.filePath(q("install") + QString::number(++run));
        QVERIFY(QDir().mkpath(dir + q("/share")));
        if (shipped) {
            // The t of this block hides the fixture's member of the same name; the database is not
            // reachable by that name in here.
            QFile t(dir + q("/share/") + CardTemplateName);
            QVERIFY(t.open(QIODevice::WriteOnly));
            t.write(CardTemplateOdt());
        }
        setTemplateFolder(dir + q("/share"));
        // The other system's template alone does not do for this one.
        QVERIFY(QDir().mkpath(dir + q("/Бланки")));
        QFile doc(dir + q("/Бланки/Карточка нортапа.doc"));
        QVERIFY(doc.open(QIODevice::WriteOnly));
        doc.close();
        setSetting(q("Директория WinWord"), q("/usr/bin/lowriter"));
        setSetting(q("Бланки"), q("./Бланки/"));
        QStringList arguments;
        // The starter keeps the arguments instead of running anything, so the configured program
        // need not exist as an office suite on the machine.
        setProgramStarter([&](const QString &, const QStringList &a, const QString &) {
            arguments = a;
            return true;
        });
        const bool started = StartWordProcessor(db(), mode, dir, MergeFilePath(), {q("Альфа")});
        // The template folder is a global setting that cleanup does not reset, so it is put back
        // here, before the checks that may leave the test early.
        setTemplateFolder({});
        QCOMPARE(started, message.isEmpty());
        if (!message.isEmpty()) {
            // The message names the file that was looked for in the user's templates folder, with
            // the .odt ending, although a .doc lies there.
            QCOMPARE(dialogs.texts(),
                     QStringList{MissingTemplateText(dir + q("/Бланки/Карточка нортапа.odt"))});
            QVERIFY(arguments.isEmpty());
            return;
        }
        QVERIFY(dialogs.texts().isEmpty());
        if (given == q("filled")) {
            // The merge gets a document named after the point and kept in the private folder; the
            // shipped template is read and not handed out.
            QCOMPARE(arguments, QStringList{FilledDocumentPath(DocumentsFolder(), q("Альфа"))});
            QVERIFY(readText(arguments.last()).size() > 0);
        } else {
            const QString copy = dir + q("/Бланки/") + CardTemplateName;
            // For editing, the shipped template is first copied to the user's folder, and the copy
            // is what opens, so changes do not touch the installation.
            QCOMPARE(arguments, (QStringList{q("-o"), copy}));
            QFile c(copy), t(dir + q("/share/") + CardTemplateName);
            QVERIFY(c.open(QIODevice::ReadOnly) && t.open(QIODevice::ReadOnly));
            QCOMPARE(c.readAll(), t.readAll());
        }
    }

    // The template's fields become the values as the word processor's own text: no markup of the
    // values' own, line breaks and runs of blanks kept, the sketch embedded.
    void fillsTheTemplate() {
        // The result is read back with an outside program, which proves that the package is a real
        // zip file and not just something FillOdt itself understands.
        if (QStandardPaths::findExecutable(q("unzip")).isEmpty()) QSKIP("unzip missing");
        const QByteArray tpl = CardTemplateOdt();
        QVERIFY(!tpl.isEmpty());
        const QString bmp = home.filePath(q("к.bmp"));
        test::writeBitmap(bmp, 80, 40);
        // One value per field name, at the same index; those not set below stay empty and their
        // fields must vanish all the same.
        QStringList values(CardNames().size());
        values[0] = q("Пункт <1> & \"2\"");
        values[4] = bmp;
        // This file is not made, so it stands for a picture that cannot be read.
        values[6] = home.filePath(q("нет.bmp"));
        values[8] = q("*******");
        values[11] = q("первая строка\nвторая   с пробелами\tи табуляцией");
        // The last argument lists the columns that hold picture paths; their values are turned
        // into embedded images instead of text.
        const FilledDocument d = FillOdt(tpl, CardNames(), values, {4, 6});
        QVERIFY2(d.error.isEmpty(), qPrintable(d.error));
        const QString path = home.filePath(q("filled.odt"));
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(d.bytes);
        out.close();
        // unzip -p writes one entry of the package to standard output. The arguments go as a list,
        // without a shell.
        auto entry = [&](const char *name) {
            QProcess p;
            p.start(q("unzip"), {q("-p"), path, q(name)});
            p.waitForFinished();
            return QString::fromUtf8(p.readAllStandardOutput());
        };
        QCOMPARE(entry("mimetype"), q("application/vnd.oasis.opendocument.text"));
        const QString content = entry("content.xml");
        // The reader stops at the first fault and then reports that it is at the end, so the loop
        // finishes either way and hasError tells the two apart.
        QXmlStreamReader xml(content);
        while (!xml.atEnd())
            xml.readNext();
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        // Characters that mean something in XML must arrive escaped, or a point's name could break
        // the document.
        QVERIFY(content.contains(q("Пункт &lt;1&gt; &amp; &quot;2&quot;")));
        // OpenDocument folds a run of blanks into one, so three blanks are written as one plain
        // blank and an element that counts the other two. Line break and tab have elements of
        // their own for the same reason.
        QVERIFY(content.contains(q("первая строка<text:line-break/>вторая <text:s text:c=\"2\"/>с "
                                   "пробелами<text:tab/>и табуляцией")));
        QVERIFY(content.contains(q(">*******<")));
        // Every field is gone, the one of a picture that cannot be read too.
        QVERIFY(!content.contains(q("«")));
        // The picture's name inside the package carries its column's index, here 4. The unreadable
        // one of column 6 leaves no trace in the text.
        QVERIFY(content.contains(q("xlink:href=\"Pictures/picture4.bmp\"")));
        QVERIFY(!content.contains(q("picture6")));
        // OpenDocument requires each file of the package to be listed in its manifest.
        QVERIFY(entry("META-INF/manifest.xml").contains(q("Pictures/picture4.bmp")));
        // The helper decodes the output as text, which garbles a picture's bytes, so it is just
        // checked that there is something.
        QCOMPARE(entry("Pictures/picture4.bmp").size() > 0, true);
        // Not a package at all: said, nothing made.
        const FilledDocument bad = FillOdt("not a zip", CardNames(), values, {});
        QVERIFY(bad.bytes.isEmpty() && !bad.error.isEmpty());
    }

    void failedStartIsTold_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("message");
        QTest::newRow("folder of the other system")
            << q("C:\\Office\\")
            << q("Вызов WinWord неудачен.\nВозможно путь [C:\\Office\\WinWord.exe] указан неверно.");
        // Without a separator at the end the value is taken for the program itself and shown as
        // stored.
        QTest::newRow("folder without its separator")
            << q("/opt/office") << q("Вызов WinWord неудачен.\nВозможно путь [/opt/office] указан неверно.");
        QTest::newRow("missing program")
            << q("/nowhere/libreoffice")
            << q("Вызов WinWord неудачен.\nВозможно путь [/nowhere/libreoffice] указан неверно.");
    }
    void failedStartIsTold() {
        QFETCH(QString, stored);
        QFETCH(QString, message);
        setSetting(q("Директория WinWord"), stored);
        // The templates folder is set so that the check for a missing setting passes and the start
        // is attempted.
        setSetting(q("Бланки"), home.path() + q("/"));
        QVERIFY(!StartWordProcessor(db(), MergeMode, home.path(), MergeFilePath()));
        // One text is expected and it concerns the program, although no template was put into that
        // folder: the program's path is judged first.
        QCOMPARE(dialogs.texts(), QStringList{message});
    }
};

// A main without a GUI is enough here, since the scripted dialogs stand in for message windows.
QTEST_GUILESS_MAIN(TestDocument)
#include "test_document.moc"
