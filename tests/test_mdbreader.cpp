// Reading Access files: real files from Debian packages and files written by the test writer,
// each checked against mdbtools' own mdb-export, and damaged files refused.

#include "data/import/MdbReader.h"
#include "support/JetWriter.h"
#include "support/MdbExport.h"

#include <QtTest>
#include <cmath>
#include <sys/stat.h>

using namespace nortap;
using data::import::ImportError;
using data::import::JetTable;
using data::import::MdbReader;
namespace jw = test::jet;

namespace {

// Collects the rows in the order the reader delivers them. Errors thrown by readRows pass straight
// through, which damagedFilesRefused relies on to see damage that only shows while rows are read.
QList<QVariantList> readAll(MdbReader &r, const JetTable &t) {
    QList<QVariantList> rows;
    r.readRows(t, [&](const QVariantList &v) {
        rows << v;
        return true;
    });
    return rows;
}

// Whether a value read here is what mdb-export printed for it.
bool sameAsExport(const QVariant &v, int type, const QString &e, QString *why) {
    *why =
        QStringLiteral("read %1, mdb-export %2").arg(v.toString(), e.isNull() ? QStringLiteral("NULL") : e);
    // Null and empty text count as one state here, because the export cannot tell them apart.
    const bool empty = v.isNull() || (v.typeId() == QMetaType::QString && v.toString().isEmpty());
    // Yes/No columns are decided before the empty test: the expected text is 1 or 0, never null,
    // and a null value read here would count as 0.
    if (type == jw::Bool) return e == (v.toBool() ? QLatin1String("1") : QLatin1String("0"));
    // From here on, one side empty means a match only if the other is too, so the number and date
    // branches below never see a null.
    if (empty || e.isNull()) return empty && e.isNull(); // mdb-export prints an empty text as null
    switch (type) {
    case jw::Byte:
    case jw::Integer:
    case jw::Long:
        return e == QString::number(v.toLongLong());
    case jw::Numeric:
        // Whole decimals are compared as text because a double cannot hold 18 digits:
        // 999999999999999999 would round to 1e18 and a wrong last digit would pass. Decimals with
        // a fraction fall through to the tolerance below.
        if (v.typeId() == QMetaType::LongLong) return e == QString::number(v.toLongLong());
        [[fallthrough]];
    case jw::Money:
    case jw::Double:
    case jw::Single: {
        const double x = v.toDouble(), y = e.toDouble();
        // The tolerance is relative above 1 and absolute below it. For the Double 6543210.125 it
        // is about 6.5e-6, for 1e-7 it stays 1e-12, and a Single of 1e30 may differ by 1e24.
        return std::fabs(x - y) <= (type == jw::Single ? 1e-6 : 1e-12) * std::max(1.0, std::fabs(x));
    }
    case jw::DateTime:
        // The reader may give a bare date where the export always prints a time, so midnight is
        // added to the expected text. A value read as date and time is compared down to the
        // second.
        if (v.typeId() == QMetaType::QDate)
            return e == v.toDate().toString(QStringLiteral("yyyy-MM-dd 00:00:00"));
        return e == v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    default:
        return e == v.toString();
    }
}

// Compares each table cell by cell, in row order. QCOMPARE and QFAIL return only from this helper,
// not from the test that called it, so the callers make it their last step.
void compareWithExport(MdbReader &r, const QByteArray &charset = {}) {
    for (const JetTable &t : r.tables()) {
        const QList<QVariantList> rows = readAll(r, t);
        const QList<QStringList> exported = test::mdbExport(r.path(), t.name, charset);
        // The sizes are checked before indexing: a missing row or column then fails cleanly
        // instead of reading past the end of the exported lists.
        QCOMPARE(rows.size(), exported.size());
        for (int i = 0; i < rows.size(); ++i) {
            QCOMPARE(exported[i].size(), t.columns.size());
            for (int c = 0; c < t.columns.size(); ++c) {
                QString why;
                if (!sameAsExport(rows[i][c], t.columns[c].type, exported[i][c], &why))
                    QFAIL(qPrintable(QStringLiteral("%1, row %2, %3: %4")
                                         .arg(t.name)
                                         .arg(i + 1)
                                         .arg(t.columns[c].name, why)));
            }
        }
    }
}

// Builds exactly n characters of Cyrillic text. The running number makes each sentence differ, so
// a long note whose pieces are lost, repeated or joined in the wrong order does not compare equal.
QString longText(int n) {
    QString s;
    for (int i = 0; s.size() < n; ++i)
        s += QStringLiteral("Абзац %1 — съешь же ещё этих мягких булок. ").arg(i);
    return s.left(n);
}

// One table of every type the register uses, values chosen for their edges.
jw::Table allTypes(int version) {
    // Serves both as what writeFile stores and as what writtenFilesMatchMdbExport expects back, so
    // it must give the same result on each call.
    jw::Table t;
    t.name = QStringLiteral("Точки геодезические");
    // Column order is part of the contract: the cells of each row below follow it, and the tests
    // address the note as column 2 and the Single as column 7.
    t.columns = {jw::key(),
                 jw::col(QStringLiteral("Имя"), jw::Text, 50),
                 jw::col(QStringLiteral("Примечание"), jw::Memo, 0),
                 jw::col(QStringLiteral("Выбрано"), jw::Bool, 0),
                 jw::col(QStringLiteral("Байт"), jw::Byte, 0),
                 jw::col(QStringLiteral("Целое"), jw::Integer, 0),
                 jw::col(QStringLiteral("Деньги"), jw::Money, 0),
                 jw::col(QStringLiteral("Одинарное"), jw::Single, 0),
                 jw::col(QStringLiteral("X"), jw::Double, 0),
                 jw::col(QStringLiteral("Установлен"), jw::DateTime, 0)};
    // The decimal column is added for Jet 4 only, giving 11 columns against 10. With precision 18
    // and scale 0 it holds whole numbers up to 999999999999999999, the value in the last row.
    if (version == 4) {
        jw::Column n = jw::col(QStringLiteral("Десятичное"), jw::Numeric, 0);
        n.precision = 18;
        n.scale = 0;
        t.columns << n;
    }
    // Jet 3 rows stay under 256 bytes: its long notes go to long-value pages.
    const int inlineNote = version == 3 ? 40 : 60;
    // Row 3 has a null name and row 4 an empty one. The long notes differ in kind: 1500 characters
    // fit on one page even at two bytes each, while 6000 exceed a 4096-byte page even at one byte
    // each and have to be split. Numbers sit at their type's limits, such as -32768, 32767 and
    // 2147483647.
    QList<QVariantList> rows = {
        {1, QStringLiteral("Север-1"), QStringLiteral("Короткая"), true, 0, -32768, 1234.5678, 0.1,
         6543210.125, QDate(2001, 2, 3), qint64(1234567890)},
        {2, QStringLiteral("Ёлка \"Юг\", №2"), longText(inlineNote), false, 255, 32767, -0.0001, -1.5e10,
         -0.1, QDateTime(QDate(1999, 12, 31), QTime(23, 59, 58), Qt::UTC), qint64(-42)},
        {3, QString(), longText(1500), true, 7, 0, 0.0, 3.25, 1e-7, QDate(1900, 3, 1), QVariant()},
        {4, QStringLiteral(""), longText(6000), false, QVariant(), QVariant(), QVariant(), QVariant(),
         QVariant(), QVariant(), qint64(0)},
        {2147483647, QStringLiteral("ΔΣ Latin é"), QVariant(), true, 1, 1, 922337203685.4775, 1e30f, 1e300,
         QDateTime(QDate(2038, 1, 19), QTime(3, 14, 7), Qt::UTC), qint64(999999999999999999)},
    };
    // Fits the rows to Jet 3: the last cell goes because the decimal column does not exist there,
    // and the name with Greek letters (0x394 is Δ) is replaced because Windows-1251 cannot encode
    // them.
    for (QVariantList &r : rows) {
        if (version == 3) {
            r.removeLast();
            if (r[1].toString().contains(QChar(0x394))) r[1] = QStringLiteral("Латиница №5");
        }
    }
    t.rows = rows;
    return t;
}

// Writes the allTypes table as the only table of a file. The compressed flag is set on all columns
// alike, and the code page defaults to 1251, which the Cyrillic names need in Jet 3.
void writeFile(const QString &path, int version, bool compressed, int codePage = 1251) {
    jw::File f;
    f.version = version;
    f.codePage = codePage;
    jw::Table t = allTypes(version);
    for (jw::Column &c : t.columns)
        c.compressed = compressed;
    f.tables = {t};
    jw::write(path, f);
}

} // namespace

// The slots share one temporary folder, deleted with the object. Tests that reuse a file name
// there write it anew for each data row, so no test depends on what another left behind.
class MdbReaderTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

  private slots:
    // A skip here skips the whole class, including the tests that never call mdb-export.
    void initTestCase() {
        if (!test::haveMdbExport()) QSKIP("mdb-export (mdbtools) is not installed");
    }

    void isAccessFile_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("access");
        const QByteArray pad(100, '\0');
        // The explicit length keeps the zero bytes, at which a plain string literal would end: 4
        // leading bytes, 15 of signature and a closing zero make 20.
        QTest::newRow("Jet") << QByteArray("\x00\x01\x00\x00Standard Jet DB\x00", 20) + pad << true;
        QTest::newRow("ACE") << QByteArray("\x00\x01\x00\x00Standard ACE DB\x00", 20) + pad << true;
        // No padding here: 4 + 12 bytes end the file inside the signature, so a reader that takes
        // a short read for a match would fail.
        QTest::newRow("signature cut short") << QByteArray("\x00\x01\x00\x00Standard Jet", 16) << false;
        // The right words at offset 0 instead of 4 must not count.
        QTest::newRow("signature elsewhere")
            << QByteArray("Standard Jet DB\x00\x00\x00\x00\x00", 20) + pad << false;
        QTest::newRow("SQLite") << QByteArray("SQLite format 3\x00", 16) + pad << false;
        QTest::newRow("empty") << QByteArray() << false;
    }
    void isAccessFile() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, access);
        // All rows use the same file, so Truncate matters: the 16-byte and empty cases would
        // otherwise keep the tail of a longer one.
        const QString path = dir_.filePath(QStringLiteral("sig.mdb"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        f.close();
        QCOMPARE(data::import::isAccessFile(path), access);
        // A missing file gives false, not an exception.
        QVERIFY(!data::import::isAccessFile(dir_.filePath(QStringLiteral("missing.mdb"))));
    }

    // What is no regular file is named for what it is, and never waited on (a FIFO would block a read).
    void notAFileSaysWhatItIs_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("says");
        QTest::newRow("missing") << "missing"
                                 << "не найден.";
        QTest::newRow("folder") << "folder"
                                << "является папкой, а не файлом.";
        QTest::newRow("FIFO") << "fifo"
                              << "является каналом (FIFO), а не файлом.";
        QTest::newRow("/dev/null") << "device"
                                   << "является устройством, а не файлом.";
    }
    void notAFileSaysWhatItIs() {
        QFETCH(QString, kind);
        QFETCH(QString, says);
        // A folder of its own for each row keeps Main.mdb absent at the start; the missing case
        // needs that, and mkdir and mkfifo would fail on an existing name.
        QTemporaryDir dir;
        QString path = dir.filePath(QStringLiteral("Main.mdb"));
        if (kind == QLatin1String("folder")) QVERIFY(QDir().mkdir(path));
        if (kind == QLatin1String("fifo")) QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        if (kind == QLatin1String("device")) path = QStringLiteral("/dev/null");
        // Asked before the reader is built, so the quick check is also shown to return on a FIFO
        // that has no writer.
        QVERIFY(!data::import::isAccessFile(path));
        try {
            MdbReader r(path);
            QFAIL("opened");
        } catch (const data::import::ImportError &e) {
            // The whole message is compared, path included, not just a fragment as in
            // damagedFilesRefused.
            QCOMPARE(e.text(), QStringLiteral("Файл «%1» ").arg(path) + says);
        }
    }

    void realFilesMatchMdbExport_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("version");
        QTest::addColumn<QString>("table");
        QTest::addColumn<int>("rows");
        QTest::newRow("Jet 3") << "testodbc.mdb" << 3 << "FPdev" << 8;
        QTest::newRow("Jet 4") << "Monitor.mdb" << 4 << "Monitor_Authenticate" << 1;
    }
    void realFilesMatchMdbExport() {
        QFETCH(QString, file);
        QFETCH(int, version);
        QFETCH(QString, table);
        QFETCH(int, rows);
        const QString dir = test::jetFixtures();
        // The real files are fetched separately, so without them the test is skipped rather than
        // failed.
        if (dir.isEmpty()) QSKIP("no real Jet files: run tests/fixtures/fetch_jet.sh");
        MdbReader r(QDir(dir).filePath(file));
        QCOMPARE(r.jetVersion(), version);
        // These checks pin down table name and row count independently of mdb-export, so an empty
        // result on both sides cannot pass as agreement.
        QCOMPARE(r.tables().size(), 1);
        QCOMPARE(r.tables()[0].name, table);
        QCOMPARE(readAll(r, r.tables()[0]).size(), rows);
        compareWithExport(r);
    }

    void realJet4Decimal() {
        const QString dir = test::jetFixtures();
        if (dir.isEmpty()) QSKIP("no real Jet files: run tests/fixtures/fetch_jet.sh");
        MdbReader r(QDir(dir).filePath(QStringLiteral("Monitor.mdb")));
        const JetTable &t = r.tables()[0];
        // value() gives an empty list when there are no rows, and later an invalid cell when a
        // column is not found, so the comparisons fail instead of indexing out of range.
        const QVariantList row = readAll(r, t).value(0);
        QCOMPARE(row.value(t.indexOf(QStringLiteral("LineNumber"))), QVariant(qint64(1234567890)));
        // The trailing Z shows that the reader marks the time as UTC; a local time would print
        // without it, and would depend on the machine's time zone.
        QCOMPARE(row.value(t.indexOf(QStringLiteral("LastVisit"))).toDateTime().toString(Qt::ISODate),
                 QStringLiteral("2000-06-17T20:36:24Z"));
        QCOMPARE(t.columns[t.indexOf(QStringLiteral("ID"))].autoNumber, true);
        QCOMPARE(t.lastAutoNumber, 1);
    }

    void writtenFilesMatchMdbExport_data() {
        QTest::addColumn<int>("version");
        QTest::addColumn<bool>("compressed");
        QTest::newRow("Jet 4, compressed text") << 4 << true;
        QTest::newRow("Jet 4, UCS-2 text") << 4 << false;
        QTest::newRow("Jet 3, Windows-1251") << 3 << false;
    }
    void writtenFilesMatchMdbExport() {
        QFETCH(int, version);
        QFETCH(bool, compressed);
        // Gives each data row its own file: types41, types40 and types30.
        const QString path = dir_.filePath(QStringLiteral("types%1%2.mdb").arg(version).arg(compressed));
        writeFile(path, version, compressed);
        MdbReader r(path);
        QCOMPARE(r.jetVersion(), version);
        QCOMPARE(r.tables().size(), 1);
        const JetTable &t = r.tables()[0];
        QCOMPARE(t.name, QStringLiteral("Точки геодезические"));
        QCOMPARE(t.columns[2].name, QStringLiteral("Примечание"));

        // Exactly the values written, types included.
        const QList<QVariantList> want = allTypes(version).rows;
        // Checked directly against the input as well as the export, since sameAsExport treats null
        // and empty text alike and knows nothing of what was meant to be stored.
        const QList<QVariantList> got = readAll(r, t);
        QCOMPARE(got.size(), want.size());
        for (int i = 0; i < want.size(); ++i)
            for (int c = 0; c < t.columns.size(); ++c) {
                QVariant w = want[i][c];
                const QVariant g = got[i][c];
                // The null branch must precede the conversions, which would turn a missing number
                // into 0 and let it pass. Text written empty passes whether it reads as null or
                // empty, as toString gives the same for both. For Money the 1e-4 limit is one unit
                // of the last decimal; near 922337203685.4775 neighbouring doubles lie about
                // 1.2e-4 apart, so there the match must be exact.
                if (t.columns[c].type == jw::Bool)
                    QCOMPARE(g, QVariant(w.toBool()));
                else if (w.isNull())
                    QVERIFY2(g.isNull(), qPrintable(t.columns[c].name));
                else if (t.columns[c].type == jw::Single)
                    QCOMPARE(float(g.toDouble()), w.toFloat());
                else if (t.columns[c].type == jw::Text || t.columns[c].type == jw::Memo)
                    QCOMPARE(g.toString(), w.toString());
                else if (t.columns[c].type == jw::DateTime && w.typeId() == QMetaType::QDate)
                    QCOMPARE(g.toDate(), w.toDate());
                else if (t.columns[c].type == jw::DateTime)
                    QCOMPARE(g.toDateTime(), w.toDateTime());
                else if (t.columns[c].type == jw::Money)
                    QVERIFY(std::fabs(g.toDouble() - w.toDouble()) < 1e-4);
                else if (t.columns[c].type == jw::Double)
                    QCOMPARE(g.toDouble(), w.toDouble());
                else
                    QCOMPARE(g.toLongLong(), w.toLongLong());
            }
        // 0.1 as a Single reads as 0.1, not 0.100000001490116.
        QCOMPARE(got[0][7].toDouble(), 0.1);
        // Jet 3 keeps text in a single-byte code page, so the export is told which; Jet 4 text is
        // Unicode and needs no charset.
        compareWithExport(r, version == 3 ? QByteArray("CP1251") : QByteArray());
    }

    // mdbtools 1.0 returns deleted rows and reads a moved row where it was moved to; the reader
    // leaves deleted rows out and reads a moved row in its place.
    void deletedRowsStayDeletedMovedRowsStayInPlace_data() {
        QTest::addColumn<int>("version");
        QTest::newRow("Jet 4") << 4;
        QTest::newRow("Jet 3") << 3;
    }
    // Checks against the rows handed to the writer and does not call compareWithExport, because
    // the export differs on just these rows.
    void deletedRowsStayDeletedMovedRowsStayInPlace() {
        QFETCH(int, version);
        jw::File f;
        f.version = version;
        f.codePage = 1251;
        jw::Table t;
        t.name = QStringLiteral("Пользователи");
        t.columns = {jw::key(), jw::col(QStringLiteral("Имя"), jw::Text, 50),
                     jw::col(QStringLiteral("Примечание"), jw::Memo, 0)};
        // Note lengths run from 300 to 2400 characters, each derived from its key, so every note
        // can be recomputed when read back.
        for (int i = 1; i <= 8; ++i)
            t.rows << QVariantList{i, QStringLiteral("Пользователь %1").arg(i), longText(i * 300)};
        // Positions count from 0 while keys count from 1: deleting positions 1 and 6 removes keys
        // 2 and 7, and moving positions 2 and 5 relocates keys 3 and 6.
        t.deleted = {1, 6};
        t.moved = {2, 5};
        f.tables = {t};
        const QString path = dir_.filePath(QStringLiteral("moved%1.mdb").arg(version));
        jw::write(path, f);

        MdbReader r(path);
        QList<qint64> keys;
        for (const QVariantList &row : readAll(r, r.tables()[0])) {
            keys << row[0].toLongLong();
            // Ties the note to its key, so a moved row that picks up another row's note is caught.
            QCOMPARE(row[2].toString(), longText(int(row[0].toLongLong()) * 300));
        }
        // The order matters here: keys 3 and 6 must stand where they were before the move, not at
        // the end.
        QCOMPARE(keys, (QList<qint64>{1, 3, 4, 5, 6, 8}));
        // The count stored in the file leaves out deleted rows too: 8 - 2 = 6.
        QCOMPARE(r.tables()[0].declaredRows, 6);
    }

    // Here header is the code page the file claims, written the one its bytes are really in,
    // option the one asked for (0 leaves the choice to the reader) and chosen the one that must be
    // used.
    void codePages_data() {
        QTest::addColumn<int>("header");
        QTest::addColumn<int>("written");
        QTest::addColumn<int>("option");
        QTest::addColumn<int>("chosen");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        const QString users = QStringLiteral("Пользователи"), cyr = QStringLiteral("Иванов Ёж");
        QTest::newRow("header 1251") << 1251 << 1251 << 0 << 1251 << users << cyr;
        QTest::newRow("Cyrillic under a 1252 header") << 1252 << 1251 << 0 << 1251 << users << cyr;
        QTest::newRow("Latin file stays 1252") << 1252 << 1252 << 0 << 1252 << "Users"
                                               << "Café Müller";
        // Code page 866 under a 1252 header is tested only with the option set; no row expects the
        // reader to find it by itself.
        QTest::newRow("option 866") << 1252 << 866 << 866 << 866 << users << cyr;
        // The expected text is the 1251 bytes read as 1252: П is byte 0xCF, which is Ï there, and
        // Ё is 0xA8, which is ¨. The option is obeyed even when it garbles.
        QTest::newRow("option wins over a right header")
            << 1251 << 1251 << 1252 << 1252 << QStringLiteral("Ïîëüçîâàòåëè") << QStringLiteral("Èâàíîâ ¨æ");
    }
    void codePages() {
        QFETCH(int, header);
        QFETCH(int, written);
        QFETCH(int, option);
        QFETCH(int, chosen);
        QFETCH(QString, name);
        QFETCH(QString, text);
        const bool latin = written == 1252;
        jw::File f;
        f.version = 3;
        // The file is first built consistent, with text and header both in the written code page;
        // only the header is changed afterwards.
        f.codePage = written;
        jw::Table t;
        t.name = latin ? QStringLiteral("Users") : QStringLiteral("Пользователи");
        const QString original = latin ? QStringLiteral("Café Müller") : QStringLiteral("Иванов Ёж");
        t.columns = {jw::key(latin ? QStringLiteral("ID") : QStringLiteral("Код")),
                     jw::col(latin ? QStringLiteral("Name") : QStringLiteral("Имя"), jw::Text, 50),
                     jw::col(QStringLiteral("Note"), jw::Memo, 0)};
        // The note repeats the name 100 times, 900 or 1100 characters, so the code page is also
        // tested on text too long to sit in the row.
        t.rows = {{1, original, original.repeated(100)}};
        f.tables = {t};
        QByteArray bytes = jw::build(f);
        // The header's code page, under the header's fixed RC4 stream: patched by XOR.
        const quint16 delta = quint16(written ^ header);
        // XOR on the encrypted bytes changes the decrypted number by the same bits, so no key is
        // needed. The low byte comes first: 1251 is 0x04E3 and 1252 is 0x04E4, so delta is 0x0007
        // and only the first byte changes. When both are equal, delta is 0 and nothing changes.
        bytes[0x3c] = char(bytes[0x3c] ^ (delta & 0xff));
        bytes[0x3d] = char(bytes[0x3d] ^ (delta >> 8));
        const QString path = dir_.filePath(QStringLiteral("cp.mdb"));
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes);
        out.close();

        MdbReader::Options o;
        o.codePage = option;
        // The Latin file gets the same expected names although it has no such table, and must
        // still stay 1252.
        o.expectedTables = {QStringLiteral("Пользователи"), QStringLiteral("Поселения")};
        MdbReader r(path, o);
        // Reading the claimed number back also proves that the patch above hit the right bytes.
        QCOMPARE(r.headerCodePage(), header);
        QCOMPARE(r.codePage(), chosen);
        QCOMPARE(r.tables()[0].name, name);
        const QVariantList row = readAll(r, r.tables()[0]).value(0);
        QCOMPARE(row.value(1).toString(), text);
        QCOMPARE(row.value(2).toString(), text.repeated(100));
        // With another code page chosen the Cyrillic column names come out garbled too, so they
        // are compared only when the choice matches the bytes.
        if (chosen == written)
            QCOMPARE(r.tables()[0].columns[1].name, latin ? QStringLiteral("Name") : QStringLiteral("Имя"));
    }

    void damagedFilesRefused_data() {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("message");
        const QString damaged = QStringLiteral("повреждён или обрезан");
        QTest::newRow("empty file") << "empty"
                                    << "не является базой данных Access";
        QTest::newRow("text file") << "text"
                                   << "не является базой данных Access";
        QTest::newRow("header page only") << "cut:1p" << damaged;
        QTest::newRow("cut in half") << "cut:half" << damaged;
        QTest::newRow("last page missing") << "cut:-1p" << damaged;
        QTest::newRow("cut inside the last page") << "cut:-100" << damaged;
        QTest::newRow("definition page overwritten") << "tdef" << damaged;
        QTest::newRow("usage map beyond the end") << "map" << damaged;
        // Damage to a long note shows only when its row is read, so the message is expected to
        // speak of a row, not of the file as a whole.
        QTest::newRow("long value page overwritten") << "lval" << QStringLiteral("строка");
        QTest::newRow("row count garbage") << "rows" << damaged;
    }
    void damagedFilesRefused() {
        QFETCH(QString, damage);
        QFETCH(QString, message);
        const QString good = dir_.filePath(QStringLiteral("good.mdb"));
        // Each data row starts from a freshly written whole file and damages a copy in memory. Jet
        // 4 fixes the page size of 4096 that all the offsets below assume.
        writeFile(good, 4, true);
        QFile in(good);
        QVERIFY(in.open(QIODevice::ReadOnly));
        QByteArray b = in.readAll();
        in.close();
        const int ps = 4096;
        // Finds the first page whose bytes satisfy the test, skipping the header page 0. It
        // returns -1 when none does, so callers check before using it as an offset.
        auto pageOf = [&](auto pred) {
            for (int p = 1; p * ps < b.size(); ++p)
                if (pred(b.constData() + p * ps)) return p;
            return -1;
        };
        // Cuts of whole pages leave a size that is still a multiple of 4096, while the 100-byte
        // cut does not, so both page count and page alignment are tested. The tdef case gives page
        // 3, the table's definition, the type byte of a data page.
        if (damage == QLatin1String("empty"))
            b.clear();
        else if (damage == QLatin1String("text"))
            b = "Код;Имя\n1;Север\n";
        else if (damage == QLatin1String("cut:1p"))
            b.truncate(ps);
        else if (damage == QLatin1String("cut:half"))
            b.truncate(b.size() / 2);
        else if (damage == QLatin1String("cut:-1p"))
            b.truncate(b.size() - ps);
        else if (damage == QLatin1String("cut:-100"))
            b.truncate(b.size() - 100);
        else if (damage == QLatin1String("tdef"))
            b[3 * ps] = 0x01;
        else if (damage == QLatin1String("map")) {
            // The user table's usage map (third row on page 1) starts far beyond the end.
            const int at = quint8(b[ps + 14 + 4]) | quint8(b[ps + 14 + 5]) << 8;
            // The map's start page is a little-endian number after one type byte, so this is its
            // third byte: 0x7f there puts the start at page 8323072 or later.
            b[ps + at + 3] = 0x7f;
        } else if (damage == QLatin1String("lval")) {
            // Long-value pages carry the letters LVAL at offset 4, where other data pages name
            // their table.
            const int p = pageOf([](const char *pg) { return std::memcmp(pg + 4, "LVAL", 4) == 0; });
            QVERIFY(p > 0);
            // Wipes the page type and the LVAL mark but leaves the file size and the row's pointer
            // to the page intact.
            std::memset(b.data() + p * ps, 0, 16);
        } else if (damage == QLatin1String("rows")) {
            // A data page (type 1) that belongs to the table defined on page 3.
            const int p = pageOf([](const char *pg) { return pg[0] == 1 && pg[4] == 3; });
            QVERIFY(p > 0);
            // Sets the page's row count to 0x7FFF = 32767. Two bytes of offset for each row would
            // already need 65534 bytes, far more than the page holds.
            b[p * ps + 12] = char(0xff), b[p * ps + 13] = char(0x7f);
        }
        const QString path = dir_.filePath(QStringLiteral("bad.mdb"));
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(b);
        out.close();
        // Some damage stops the constructor and some only the reading of rows, so both are inside
        // the try and either may throw.
        try {
            MdbReader r(path);
            for (const JetTable &t : r.tables())
                readAll(r, t);
            QFAIL("the damaged file was read without complaint");
        } catch (const ImportError &e) {
            // The message must give the expected reason and also name the file, so a user can tell
            // which one is bad.
            QVERIFY2(e.text().contains(message), qPrintable(e.text()));
            QVERIFY2(e.text().contains(QStringLiteral("bad.mdb")), qPrintable(e.text()));
        }
    }
};

// Runs the tests on a core application, so no display is needed.
QTEST_GUILESS_MAIN(MdbReaderTest)
#include "test_mdbreader.moc"
