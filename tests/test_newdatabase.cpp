// A new register on every engine: demonstration data that every window can show, the same on
// each engine, and no half-made database after a failure.

#include "data/Demo.h"
#include "data/NewDatabase.h"
#include "data/RecordSet.h"
#include "data/Schema.h"
#include "data/ScratchFile.h"
#include "support/TestDb.h"

#include <QCryptographicHash>
#include <QImage>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

using namespace nortap;
using namespace nortap::data;

namespace {

using test::errorOf;

QString q(const QString &name) {
    return QLatin1Char('"') + name + QLatin1Char('"');
}

qint64 scalarInt(Database &db, const QString &sql) {
    return db.scalar(sql).toLongLong();
}

QStringList column(Database &db, const QString &sql) {
    QStringList r;
    QSqlQuery s = db.exec(sql);
    while (s.next())
        r << s.value(0).toString();
    return r;
}

NewDatabaseOptions demoOptions(qint64 n, const QString &folder) {
    NewDatabaseOptions o;
    o.adminName = QStringLiteral("admin");
    o.adminPassword = QStringLiteral("пароль");
    o.demoPoints = n;
    o.picturesFolder = folder;
    return o;
}

// The bits per pixel of a bitmap file, read from its header.
int bitsPerPixel(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return -1;
    const QByteArray h = f.read(30);
    if (h.size() < 30 || !h.startsWith("BM")) return -1;
    return quint8(h[28]) | (quint8(h[29]) << 8);
}

} // namespace

class TestNewDatabase : public QObject {
    Q_OBJECT

  private slots:
    void demoData_data() { test::addEngineRows(); }
    void demoData() {
        QFETCH(int, engine);
        test::TestDb t(Engine(engine), false, false);
        Database &db = t.db();
        const QString folder = t.folder() + QStringLiteral("/Кроки");
        const NewDatabaseResult res = initialiseDatabase(db, demoOptions(600, folder));
        const QString points = q(QStringLiteral("Точки геодезические"));
        QCOMPARE(res.points, 600);
        QCOMPARE(scalarInt(db, QStringLiteral("SELECT COUNT(*) FROM ") + points), 600);

        // The settings row names the folder, the points and marks name its pictures.
        const QString setting = db.scalar(QStringLiteral("SELECT \"Кроки\" FROM \"Настройка\"")).toString();
        QCOMPARE(setting, res.picturesSetting);
        QVERIFY(setting.endsWith(QLatin1Char('/')));
        QCOMPARE(QFileInfo(setting).absoluteFilePath(),
                 QFileInfo(folder + QLatin1Char('/')).absoluteFilePath());
        QStringList named = column(
            db, QStringLiteral("SELECT DISTINCT \"Кроки\" FROM %1 WHERE \"Кроки\" IS NOT NULL").arg(points));
        QVERIFY(named.size() >= 3);
        named +=
            column(db, QStringLiteral("SELECT DISTINCT \"Файл\" FROM \"Марки\" WHERE \"Файл\" IS NOT NULL"));
        for (const QString &file : named) {
            QVERIFY2(file.endsWith(QStringLiteral(".bmp")), qPrintable(file)); // the card previews only these
            const QString path = setting + file;
            QCOMPARE(bitsPerPixel(path), 24);
            QImage img(path);
            QVERIFY2(!img.isNull() && img.width() > 100 && img.height() > 100, qPrintable(path));
        }

        // Every point has a creator, so the card lists them all.
        const auto card = RecordSet::open(schema::pointCard(), &db);
        card->moveLast();
        QCOMPARE(card->recordCount(), 600);

        // A few rows in every directory besides the placeholder, and points refer to several of them.
        for (const char *table : {"Нормативы", "Марки", "Типы знаков", "Поселения", "Банки", "Организации",
                                  "Отчет", "Номенклатура", "Граждане", "Пользователи"})
            QVERIFY2(scalarInt(db, QStringLiteral("SELECT COUNT(*) FROM ") + q(QString::fromUtf8(table))) >=
                         4,
                     table);
        for (const char *ref :
             {"Тип", "Марка", "Поселение", "Организация", "Отчет", "Номенклатура", "Оператор"})
            QVERIFY2(scalarInt(db, QStringLiteral("SELECT COUNT(DISTINCT %1) FROM %2")
                                       .arg(q(QString::fromUtf8(ref)), points)) >= 3,
                     ref);
        QVERIFY(scalarInt(db, QStringLiteral("SELECT COUNT(*) FROM \"Пользователи\" WHERE \"Допуск\" = 2")) >=
                2);

        // Plausible values: the region's coordinates, dates in order, every secrecy class.
        QCOMPARE(scalarInt(
                     db, QStringLiteral("SELECT COUNT(*) FROM %1 WHERE \"X\" BETWEEN 6000000 AND 6100000 AND "
                                        "\"Y\" BETWEEN 4300000 AND 4400000 AND \"Z\" BETWEEN 100 AND 300")
                             .arg(points)),
                 600);
        const auto all = RecordSet::open(schema::points(), &db);
        int destroyed = 0, before1970 = 0, selected = 0;
        QSet<QString> classes;
        for (all->moveFirst(); !all->eof(); all->moveNext()) {
            const QDate set = all->value(QStringLiteral("Установлен")).toDate();
            QVERIFY(set >= QDate(1950, 1, 1) && set <= QDate(2020, 12, 31));
            before1970 += set.year() < 1970;
            const QVariant gone = all->value(QStringLiteral("Ликвидирован"));
            if (!gone.isNull()) {
                ++destroyed;
                QVERIFY(gone.toDate() > set);
            }
            QVERIFY(all->value(QStringLiteral("Изменен")).toDate() >= set);
            selected += all->value(QStringLiteral("Выбрано")).toBool();
            classes.insert(all->value(QStringLiteral("Секрет")).toString());
            const QString name = all->value(QStringLiteral("Имя")).toString();
            QVERIFY2(QRegularExpression(QStringLiteral("^(Пп|Рп|Гп|ОМС) \\S+$")).match(name).hasMatch(),
                     qPrintable(name));
        }
        QVERIFY(before1970 > 0);
        QVERIFY(destroyed > 0 && destroyed < 100);
        QVERIFY(selected > 0 && selected < 60);
        QCOMPARE(classes, (QSet<QString>{QString(), QStringLiteral("Откр"), QStringLiteral("ДСП"),
                                         QStringLiteral("С"), QStringLiteral("СС")}));

        // The references are in force after the load.
        QCOMPARE(errorOf([&] { db.exec(QStringLiteral("DELETE FROM \"Поселения\""), {}, true); }),
                 err::DeleteRefused);
        const QString sql =
            db.engine() == Engine::SQLite
                ? QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND tbl_name = ?")
                : QStringLiteral(
                      "SELECT COUNT(*) FROM pg_indexes WHERE tablename = ? AND indexname LIKE 'ix%'");
        // One for each indexed column, one for the alphabetical order of the names, one for the marked
        // points by name and one for the map; on PostgreSQL also those of the key and of the marked
        // points that carry the filters' columns.
        QCOMPARE(db.scalar(sql, {QStringLiteral("Точки геодезические")}).toInt(),
                 db.engine() == Engine::SQLite ? 13 : 15);
    }

    // Both engines get the same points from the same count.
    void sameDataOnEveryEngine() {
        if (test::engines().size() < 2) QSKIP("needs a second engine");
        QStringList digests;
        for (Engine e : test::engines()) {
            test::TestDb t(e, false, false);
            initialiseDatabase(t.db(), demoOptions(300, t.folder() + QStringLiteral("/p")));
            const auto rs = RecordSet::open(schema::points(), &t.db());
            QCryptographicHash h(QCryptographicHash::Sha1);
            for (rs->moveFirst(); !rs->eof(); rs->moveNext())
                for (int i = 0; i < rs->fieldCount(); ++i) {
                    const QVariant v = rs->value(i);
                    h.addData((v.isNull()                             ? QStringLiteral("<null>")
                               : rs->field(i).type == FieldType::Date ? v.toDate().toString(Qt::ISODate)
                               : rs->field(i).type == FieldType::Double
                                   ? QString::number(v.toDouble(), 'f', 3)
                                   : v.toString())
                                  .toUtf8());
                }
            digests << QString::fromLatin1(h.result().toHex());
        }
        QCOMPARE(digests[1], digests[0]);
    }

    // A failure on the way leaves the database without tables, and a new file is removed again.
    void failureLeavesNothing_data() { demoData_data(); }
    void failureLeavesNothing() {
        QFETCH(int, engine);
        test::TestDb t(Engine(engine), false, false);
        QFile blocker(t.folder() + QStringLiteral("/file"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const QString impossible = blocker.fileName() + QStringLiteral("/Кроки");
        QVERIFY(errorOf([&] { initialiseDatabase(t.db(), demoOptions(10, impossible)); }) != 0);
        QVERIFY(t.db().tables().isEmpty());
        initialiseDatabase(t.db(), demoOptions(0, impossible)); // without demo data no folder is needed
        QCOMPARE(t.db().tables().size(), schema::tables().size() + schema::laterTables().size());

        if (Engine(engine) == Engine::SQLite) {
            const ConnectionInfo fresh = ConnectionInfo::parse(t.folder() + QStringLiteral("/new.mdb"));
            QVERIFY(errorOf([&] { createDatabase(fresh, demoOptions(10, impossible)); }) != 0);
            QVERIFY(!QFileInfo::exists(fresh.path));
            QCOMPARE(QDir(t.folder()).entryList({QStringLiteral("new.mdb*")}, QDir::Files), QStringList());
        }
    }

    // A create that fails half way, with the demonstration pictures written and points going in,
    // leaves neither the register nor the pictures; on a server the database it made goes again.
    void failureMidwayLeavesNothing_data() { demoData_data(); }
    void failureMidwayLeavesNothing() {
        QFETCH(int, engine);
        QTemporaryDir dir;
        ConnectionInfo target = ConnectionInfo::parse(dir.filePath(QStringLiteral("Main.mdb")));
        NewDatabaseOptions o = demoOptions(20000, {}); // the first progress report comes at 10000
        if (Engine(engine) == Engine::PostgreSQL) {
            target = ConnectionInfo::parse(qEnvironmentVariable("NORTAP_TEST_PG"));
            target.dbname =
                QStringLiteral("nortap_test_") + QUuid::createUuid().toString(QUuid::Id128).left(16);
            o.picturesFolder = dir.filePath(QStringLiteral("Кроки"));
        }
        QStringList seenThen;
        o.progress = [&](qint64, qint64) {
            seenThen = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
            throw DbError(err::Other, QStringLiteral("stopped"));
        };
        QCOMPARE(errorOf([&] { createDatabase(target, o); }), int(err::Other));
        QVERIFY(!seenThen.isEmpty()); // it was under way
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList());
        if (Engine(engine) == Engine::PostgreSQL) {
            const bool left = serverDatabaseExists(target);
            dropServerDatabase(target);
            QVERIFY(!left);
        }
    }

    // The pictures of a killed create are cleared by the next one, those of a running one stay;
    // a pictures folder that is there keeps its own files.
    void leftoverPicturesOfInterruptedRuns() {
        QTemporaryDir dir;
        const QString pictures = dir.filePath(QStringLiteral("Кроки"));
        const QString killed = pictures + QStringLiteral(".create-0badf00d.tmp");
        QVERIFY(QDir().mkpath(killed));
        QFile half(killed + QStringLiteral("/кроки1.bmp"));
        QVERIFY(half.open(QIODevice::WriteOnly));
        half.close();
        QVERIFY(QDir().mkpath(pictures));
        QFile own(pictures + QStringLiteral("/кроки2.bmp"));
        QVERIFY(own.open(QIODevice::WriteOnly));
        own.write("own");
        own.close();
        QString running;
        {
            ScratchFolder held(pictures, QStringLiteral("create"));
            running = held.path();
            createDatabase(ConnectionInfo::parse(dir.filePath(QStringLiteral("Main.mdb"))),
                           demoOptions(5, {}));
            QVERIFY(QFileInfo(running).isDir());
        }
        QVERIFY(!QFileInfo::exists(running));
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 (QStringList{QStringLiteral("Main.mdb"), QStringLiteral("Кроки")}));
        QCOMPARE(QDir(pictures).entryList(QDir::Files).size(), 9);
        QVERIFY(own.open(QIODevice::ReadOnly));
        QCOMPARE(own.readAll(), QByteArray("own"));
        QCOMPARE(bitsPerPixel(pictures + QStringLiteral("/кроки1.bmp")), 24);
    }

    // A run killed after its commit left the register and a half pictures folder: the next run,
    // refused because the register is there, still clears the folder.
    void leftoverPicturesClearedBeforeARefusal_data() { test::addEngineRows(); }
    void leftoverPicturesClearedBeforeARefusal() {
        QFETCH(int, engine);
        test::TestDb t{Engine(engine)};
        QTemporaryDir dir;
        const QString pictures = dir.filePath(QStringLiteral("Кроки"));
        const QString killed = pictures + QStringLiteral(".create-0badf00d.tmp");
        QVERIFY(QDir().mkpath(killed));
        QFile half(killed + QStringLiteral("/кроки1.bmp"));
        QVERIFY(half.open(QIODevice::WriteOnly));
        half.close();
        QVERIFY(errorOf([&] { createDatabase(t.conn(), demoOptions(5, pictures)); }) != 0);
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList());
    }

    // What a killed run left beside the register is cleared by the next run; what a running one
    // holds stays.
    void leftoversOfInterruptedRuns() {
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("Main.mdb"));
        const QStringList left = {QStringLiteral("Main.mdb.create-0badf00d.tmp"),
                                  QStringLiteral("Main.mdb.create-0badf00d.tmp-journal"),
                                  QStringLiteral("Main.mdb.import-12345678.tmp"),
                                  QStringLiteral("Main.mdb.convert-9abcdef0.tmp-journal")};
        for (const QString &name : left) {
            QFile f(dir.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("half");
        }
        const QStringList others = {QStringLiteral("Main.mdb.backup.tmp"),
                                    QStringLiteral("Other.mdb.import-1.tmp")};
        for (const QString &name : others) {
            QFile f(dir.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        {
            ScratchFile running(target, QStringLiteral("import"));
            removeLeftovers(target);
            QVERIFY(QFileInfo::exists(running.path()));
            QStringList expected = others;
            expected << QFileInfo(running.path()).fileName();
            expected.sort();
            QCOMPARE(QDir(dir.path()).entryList(QDir::Files), expected);
        }
        // Removed when left unplaced; the next create puts a whole register in place.
        createDatabase(ConnectionInfo::parse(target), demoOptions(0, {}));
        QStringList expected = others;
        expected << QStringLiteral("Main.mdb");
        expected.sort();
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), expected);
        auto db = Database::open(ConnectionInfo::parse(target));
        QCOMPARE(db->tables().size(), schema::tables().size() + schema::laterTables().size());
    }

    // An existing register is never written over.
    void refusesExisting_data() { demoData_data(); }
    void refusesExisting() {
        QFETCH(int, engine);
        test::TestDb t{Engine(engine)};
        const qint64 users = scalarInt(t.db(), QStringLiteral("SELECT COUNT(*) FROM \"Пользователи\""));
        QVERIFY(errorOf([&] { createDatabase(t.conn(), demoOptions(0, {})); }) != 0);
        QCOMPARE(scalarInt(t.db(), QStringLiteral("SELECT COUNT(*) FROM \"Пользователи\"")), users);
    }

    // Rows of a bitmap are padded to four bytes and stored bottom-up.
    void bitmapsReadBack_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("1x1") << 1 << 1;
        QTest::newRow("3x2, padded rows") << 3 << 2;
        QTest::newRow("4x4, no padding") << 4 << 4;
        QTest::newRow("5x3") << 5 << 3;
    }
    void bitmapsReadBack() {
        QFETCH(int, width);
        QFETCH(int, height);
        QTemporaryDir dir;
        std::vector<std::uint8_t> rgb;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                rgb.insert(rgb.end(), {std::uint8_t(40 * x), std::uint8_t(60 * y), std::uint8_t(7 + x + y)});
        const QString path = dir.filePath(QStringLiteral("рисунок.bmp"));
        QVERIFY(demo::writeBmp(path, width, height, rgb));
        QCOMPARE(QFileInfo(path).size(), 54 + ((width * 3 + 3) & ~3) * height);
        const QImage img(path);
        QCOMPARE(img.size(), QSize(width, height));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                QCOMPARE(img.pixel(x, y), qRgb(40 * x, 60 * y, 7 + x + y));
        QVERIFY(!demo::writeBmp(path, width, height + 1, rgb));
    }
};

QTEST_GUILESS_MAIN(TestNewDatabase)
#include "test_newdatabase.moc"
