// Backups taken while copies write, brought back into new registers: consistent, checked, never
// over an existing register, and nothing left under the destination's name by a run cut short.

#include "support/PointFixtures.h"
#include "support/TestDb.h"
#include "support/Writers.h"

#include "data/Backup.h"
#include "data/Inspections.h"
#include "data/NewDatabase.h"
#include "data/RegisterPictures.h"
#include "data/Schema.h"

#include <QDir>
#include <QProcess>
#include <QUuid>
#include <QtTest>

#include <csignal>
#include <sqlite3.h>

using namespace nortap;
using namespace nortap::data;
using namespace nortap::test;

namespace {

// A new register's address beside the test's own: a file in its folder, or a database on its server.
ConnectionInfo newTarget(const TestDb &t, Engine e) {
    if (e == Engine::SQLite)
        return ConnectionInfo::parse(QDir(t.folder()).filePath(QStringLiteral("Restored.mdb")));
    ConnectionInfo c = t.conn();
    c.dbname = QStringLiteral("nortap_test_restore_") + QUuid::createUuid().toString(QUuid::Id128).left(12);
    return c;
}

// Drops a restored server database with its accounts when the test ends.
struct Dropped {
    ConnectionInfo conn;
    ~Dropped() {
        if (conn.engine == Engine::PostgreSQL) dropServerDatabase(conn);
    }
};

QStringList names(Database &db) {
    QStringList r;
    for (const auto &row : db.rows(QStringLiteral("SELECT %1 FROM %2 WHERE %1 LIKE 'w%'")
                                       .arg(db.quote(QStringLiteral("Имя")), db.quote(PointsTable)),
                                   {}, 1))
        r << row[0].toString();
    return r;
}

void writeFile(const QString &path, const QByteArray &data) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(data), data.size());
}

QByteArray contents(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString admin() {
    return qEnvironmentVariable("NORTAP_BINARY_DIR") + QStringLiteral("/nortap-admin");
}

QStringList leftovers(const QString &dest) {
    const QFileInfo fi(dest);
    return fi.absoluteDir().entryList({fi.fileName() + QStringLiteral(".*.tmp*")},
                                      QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
}

} // namespace

class TestBackup : public QObject {
    Q_OBJECT

  private slots:
    void engine_data() { addEngineRows(); }

    // Four copies save points while the backup is taken; the copy restores to a register that
    // passes every check and holds every point saved before the backup began, each once.
    void backupWhileWriting_data() { engine_data(); }
    void backupWhileWriting() {
        QFETCH(int, engine);
        const Engine e = Engine(engine);
        TestDb t(e);
        const qint64 op = firstUser(t.db());
        Writers w(t.conn(), 4, op, 2);
        w.start();
        QVERIFY2(w.waitForSaves(40), qPrintable(w.errors().join(QLatin1Char('\n'))));
        const QStringList before = w.saved();
        const QString dest = QDir(t.folder()).filePath(QStringLiteral("copy"));
        const BackupResult b = backupRegister(t.conn(), dest);
        const int afterCount = w.savedCount();
        QVERIFY(w.waitForSaves(afterCount + 20));
        w.stop();
        QVERIFY(b.bytes > 0);
        QVERIFY(leftovers(dest).isEmpty());

        const ConnectionInfo target = newTarget(t, e);
        Dropped drop{target};
        const RestoreResult r = restoreRegister(dest, target);
        auto db = Database::open(target);
        QCOMPARE(checkRegister(*db), QStringList());
        const QStringList restored = names(*db);
        QCOMPARE(QSet<QString>(restored.begin(), restored.end()).size(), restored.size()); // none doubled
        for (const QString &n : before)
            QVERIFY2(restored.contains(n), qPrintable(n));
        QVERIFY(restored.size() <= w.savedCount());
        QCOMPARE(
            r.points,
            db->scalar(QStringLiteral("SELECT count(*) FROM %1").arg(db->quote(PointsTable))).toLongLong());
        // Counted the way the windows count: by the kept counts.
        if (const KeptCounts *k = db->keptCounts(PointsTable))
            QCOMPARE(
                db->scalar(QStringLiteral("SELECT sum(n) FROM %1").arg(db->quote(k->table))).toLongLong(),
                r.points);
    }

    // The pictures the register names come with it: a restore puts them into the new register's
    // folder, which its settings then name, as the windows look them up; a name no file answers is
    // told, a file no row names stays out. A folder holding the same files takes the copy as it is;
    // another file under a picture's name is never replaced.
    void picturesComeAlong_data() { engine_data(); }
    void picturesComeAlong() {
        QFETCH(int, engine);
        const Engine e = Engine(engine);
        TestDb t(e);
        const QString folder = QDir(t.folder()).filePath(QStringLiteral("Кроки"));
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/марки")));
        const QMap<QString, QByteArray> files{{QStringLiteral("a.bmp"), QByteArray(3000, 'a')},
                                              {QStringLiteral("SKETCH.BMP"), QByteArray("BM\0\1", 4)},
                                              {QStringLiteral("марки/м1.bmp"), QByteArray(10, 'm')},
                                              {QStringLiteral("лишний.bmp"), QByteArray("x")}};
        for (auto it = files.cbegin(); it != files.cend(); ++it)
            writeFile(QDir(folder).filePath(it.key()), it.value());
        setSettings(t.db(), folder + QLatin1Char('/'));
        addPoint(t.db(), QStringLiteral("с кроки"), {{QStringLiteral("Кроки"), QStringLiteral("a.bmp")}});
        addPoint(t.db(), QStringLiteral("еще"), {{QStringLiteral("Кроки"), QStringLiteral("a.bmp")}});
        // As a chooser stored it for the file on disk.
        addPoint(t.db(), QStringLiteral("регистр"),
                 {{QStringLiteral("Кроки"), QStringLiteral("SKETCH.bmp")}});
        addPoint(t.db(), QStringLiteral("потерян"), {{QStringLiteral("Кроки"), QStringLiteral("нет.bmp")}});
        addPoint(t.db(), QStringLiteral("за папкой"),
                 {{QStringLiteral("Кроки"), QStringLiteral("../Main.mdb")}});
        // A photo of an inspection, in the subfolder of its point.
        const qint64 seen = addPoint(t.db(), QStringLiteral("обследован"));
        addPhoto(t.db(), addRow(t.db(), schema::Inspections, {{QStringLiteral("Точка"), seen}}),
                 QStringLiteral("фото 1.jpg"));
        const QString photo = QString::number(seen) + QStringLiteral("/фото 1.jpg");
        QVERIFY(QDir().mkpath(QDir(folder).filePath(QString::number(seen))));
        writeFile(QDir(folder).filePath(photo), QByteArray(5000, 'f'));
        addRow(t.db(), QStringLiteral("Марки"),
               {{QStringLiteral("Имя"), QStringLiteral("м1")},
                {QStringLiteral("Файл"), QStringLiteral("марки/м1.bmp")}});

        const QString dest = QDir(t.folder()).filePath(QStringLiteral("copy"));
        const BackupResult b = backupRegister(t.conn(), dest);
        QCOMPARE(b.pictures, 4);
        QCOMPARE(b.missingPictures, (QStringList{QStringLiteral("../Main.mdb"), QStringLiteral("нет.bmp")}));
        // Gone with the register's machine.
        QVERIFY(QDir(folder).removeRecursively());

        const QString into = QDir(t.folder()).filePath(QStringLiteral("новые рисунки"));
        const ConnectionInfo target = newTarget(t, e);
        Dropped drop{target};
        const RestoreResult r = restoreRegister(dest, target, into);
        QCOMPARE(r.pictures, 4);
        QCOMPARE(r.picturesWritten, 4);
        auto db = Database::open(target);
        QCOMPARE(db->hasTable(QStringLiteral("nt_backup_pictures")), false);
        const QString found = picturesFolderPath(storedPicturesFolder(*db), {QDir::currentPath()});
        QCOMPARE(contents(picturePath(found, QStringLiteral("a.bmp"))), files.value(QStringLiteral("a.bmp")));
        QCOMPARE(contents(picturePath(found, QStringLiteral("SKETCH.bmp"))),
                 files.value(QStringLiteral("SKETCH.BMP")));
        QCOMPARE(contents(picturePath(found, QStringLiteral("марки/м1.bmp"))),
                 files.value(QStringLiteral("марки/м1.bmp")));
        QCOMPARE(contents(found + photo), QByteArray(5000, 'f'));
        QVERIFY(!QFileInfo::exists(QDir(into).filePath(QStringLiteral("лишний.bmp"))));

        // Into the folder that holds them already: nothing written, the register made.
        const ConnectionInfo second = newTarget(t, e);
        ConnectionInfo secondTarget = second;
        if (e == Engine::SQLite) secondTarget.path = QDir(t.folder()).filePath(QStringLiteral("Second.mdb"));
        Dropped drop2{secondTarget};
        QCOMPARE(restoreRegister(dest, secondTarget, into).picturesWritten, 0);

        // One of them changed there: refused, the file kept, no register made.
        writeFile(QDir(into).filePath(QStringLiteral("a.bmp")), "правка");
        ConnectionInfo third = newTarget(t, e);
        if (e == Engine::SQLite) third.path = QDir(t.folder()).filePath(QStringLiteral("Third.mdb"));
        Dropped drop3{third};
        try {
            restoreRegister(dest, third, into);
            QFAIL("a picture was written over");
        } catch (const DbError &err) {
            QVERIFY2(err.text().contains(QStringLiteral("a.bmp")), qPrintable(err.text()));
        }
        QCOMPARE(contents(QDir(into).filePath(QStringLiteral("a.bmp"))), QByteArray("правка"));
        if (e == Engine::SQLite)
            QVERIFY(!QFileInfo::exists(third.path));
        else
            QVERIFY(!serverDatabaseExists(third));
        QVERIFY(leftovers(into).isEmpty());
    }

    // Without the server's tools a server's register is neither copied nor restored, nothing is
    // begun, and the message names the package that brings them.
    void withoutServerTools() {
        if (!engines().contains(Engine::PostgreSQL)) QSKIP("no PostgreSQL server given");
        TestDb t(Engine::PostgreSQL);
        const QString dest = QDir(t.folder()).filePath(QStringLiteral("copy"));
        backupRegister(t.conn(), dest);
        QTemporaryDir empty;
        qputenv("NORTAP_PG_BINDIR", QFile::encodeName(empty.path()));
        const auto back = qScopeGuard([] { qunsetenv("NORTAP_PG_BINDIR"); });
        const QString again = QDir(t.folder()).filePath(QStringLiteral("again"));
        const ConnectionInfo target = newTarget(t, Engine::PostgreSQL);
        Dropped drop{target};
        for (const auto &run : std::initializer_list<std::function<void()>>{
                 [&] { backupRegister(t.conn(), again); }, [&] { restoreRegister(dest, target); }}) {
            try {
                run();
                QFAIL("done without pg_dump and pg_restore");
            } catch (const DbError &e) {
                QVERIFY2(e.text().contains(QStringLiteral("postgresql-client")), qPrintable(e.text()));
            }
        }
        QVERIFY(!QFileInfo::exists(again));
        QVERIFY(leftovers(again).isEmpty());
        QVERIFY(!serverDatabaseExists(target));
    }

    // What a restore killed half way left on the server (its scratch database) goes with the next
    // restore of that name; the one another restore is still filling stays.
    void killedRestoreLeftoverCleared() {
        if (!engines().contains(Engine::PostgreSQL)) QSKIP("no PostgreSQL server given");
        TestDb t(Engine::PostgreSQL);
        const QString dest = QDir(t.folder()).filePath(QStringLiteral("copy"));
        backupRegister(t.conn(), dest);
        const ConnectionInfo target = newTarget(t, Engine::PostgreSQL);
        Dropped drop{target};
        ConnectionInfo server = t.conn(), killed = target, filling = target;
        server.dbname = QStringLiteral("postgres");
        killed.dbname = target.dbname + QStringLiteral(".restore-0badf00d");
        filling.dbname = target.dbname + QStringLiteral(".restore-0000beef");
        Dropped dropKilled{killed}, dropFilling{filling};
        auto owner = Database::open(server);
        for (const ConnectionInfo &c : {killed, filling})
            owner->execDirect(QStringLiteral("CREATE DATABASE %1").arg(owner->quote(c.dbname)));
        auto other = Database::open(server);
        other->scalar(QStringLiteral("SELECT pg_advisory_lock(hashtext(?))"), {filling.dbname});
        restoreRegister(dest, target);
        auto exists = [&](const QString &name) {
            return owner->scalar(QStringLiteral("SELECT 1 FROM pg_database WHERE datname = ?"), {name})
                .isValid();
        };
        QVERIFY(exists(target.dbname));
        QVERIFY(!exists(killed.dbname));
        QVERIFY(exists(filling.dbname));
    }

    // Nothing is written over: not a backup over a file there, not a restore over a register.
    void neverOverExisting_data() { engine_data(); }
    void neverOverExisting() {
        QFETCH(int, engine);
        const Engine e = Engine(engine);
        TestDb t(e);
        const QString taken = QDir(t.folder()).filePath(QStringLiteral("taken"));
        QVERIFY(QDir().mkdir(taken));
        QCOMPARE(errorOf([&] { backupRegister(t.conn(), taken); }), err::CannotOpen);
        QVERIFY(QDir(taken).isEmpty());

        const QString dest = QDir(t.folder()).filePath(QStringLiteral("copy"));
        backupRegister(t.conn(), dest);
        addPoint(t.db(), QStringLiteral("после копии"));
        // The register itself as the target: refused, and the point saved after the copy is still there.
        QCOMPARE(errorOf([&] { restoreRegister(dest, t.conn()); }), err::CannotOpen);
        QCOMPARE(t.db()
                     .scalar(QStringLiteral("SELECT count(*) FROM %1 WHERE %2 = ?")
                                 .arg(t.db().quote(PointsTable), t.db().quote(QStringLiteral("Имя"))),
                             {QStringLiteral("после копии")})
                     .toInt(),
                 1);
    }

    // A copy damaged on its way, one whose kept counts no longer match its rows, or one of a later
    // version of the program is refused and leaves no register behind.
    void damagedCopyRefused_data() {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("told"); // in the message; empty: any
        QTest::newRow("torn pages") << "pages"
                                    << "";
        QTest::newRow("counts off") << "UPDATE \"%1\" SET n = n + 1"
                                    << "счетчики";
        QTest::newRow("a later version")
            << "CREATE TABLE IF NOT EXISTS nt_upkeep (step integer PRIMARY KEY, made text); INSERT INTO "
               "nt_upkeep VALUES (999999, 'later')"
            << "более новой версией";
    }
    void damagedCopyRefused() {
        QFETCH(QString, damage);
        QFETCH(QString, told);
        TestDb t(Engine::SQLite);
        {
            Transaction tx(t.db());
            for (int i = 0; i < 300; ++i)
                addPoint(t.db(), QStringLiteral("точка %1").arg(i));
            tx.commit();
        }
        const QString dest = QDir(t.folder()).filePath(QStringLiteral("copy.mdb"));
        backupRegister(t.conn(), dest);
        if (damage == QLatin1String("pages")) {
            QFile f(dest);
            QVERIFY(f.open(QIODevice::ReadWrite));
            f.seek(f.size() / 2);
            f.write(QByteArray(8192, '\x5a'));
        } else {
            const KeptCounts *k = t.db().keptCounts(PointsTable);
            QVERIFY(k);
            sqlite3 *h = nullptr;
            QCOMPARE(sqlite3_open(QFile::encodeName(dest).constData(), &h), SQLITE_OK);
            const QByteArray sql =
                (damage.contains(QLatin1String("%1")) ? damage.arg(k->table) : damage).toUtf8();
            QCOMPARE(sqlite3_exec(h, sql.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(h);
        }
        const ConnectionInfo target = newTarget(t, Engine::SQLite);
        try {
            restoreRegister(dest, target);
            QFAIL("a damaged copy was restored");
        } catch (const DbError &e) {
            QVERIFY2(e.text().contains(told), qPrintable(e.text()));
        }
        QVERIFY(!QFileInfo::exists(target.path));
        QVERIFY(leftovers(target.path).isEmpty());
    }

    // nortap-admin backup killed at any moment: the destination is either absent or a whole,
    // checked copy, and what the killed run left beside it goes with the next run.
    void killedHalfWay_data() { engine_data(); }
    void killedHalfWay() {
        QFETCH(int, engine);
        const Engine e = Engine(engine);
        TestDb t(e, false);
        t.close();
        {
            NewDatabaseOptions o;
            o.adminName = QStringLiteral("admin");
            o.adminPassword = QStringLiteral("admin");
            o.demoPoints = e == Engine::SQLite ? 30000 : 5000;
            o.picturesFolder = QDir(t.folder()).filePath(QStringLiteral("Кроки"));
            initialiseDatabase(*Database::open(t.conn()), o);
        }
        int cut = 0;
        for (int delay : {5, 15, 30, 50, 80, 120, 200}) {
            const QString dest = QDir(t.folder()).filePath(QStringLiteral("copy-%1").arg(delay));
            QProcess p;
            p.start(admin(),
                    {QStringLiteral("backup"), dest, QStringLiteral("--database"), t.conn().displayName()});
            QVERIFY(p.waitForStarted());
            QThread::msleep(delay);
            ::kill(pid_t(p.processId()), SIGKILL);
            p.waitForFinished();
            if (!QFileInfo::exists(dest)) {
                ++cut;
                // The next run clears what the killed one left, and makes the copy.
                QProcess again;
                again.start(admin(), {QStringLiteral("backup"), dest, QStringLiteral("--database"),
                                      t.conn().displayName()});
                QVERIFY(again.waitForFinished(60000));
                QCOMPARE(again.exitCode(), 0);
                QVERIFY2(leftovers(dest).isEmpty(), qPrintable(leftovers(dest).join(QLatin1Char(' '))));
            }
            const ConnectionInfo target = newTarget(t, e);
            Dropped drop{target};
            const RestoreResult r = restoreRegister(dest, target);
            QCOMPARE(r.points, qint64(e == Engine::SQLite ? 30000 : 5000));
            if (e == Engine::SQLite) QFile::remove(target.path);
        }
        QVERIFY2(cut > 0, "every run ended before it was killed: nothing was cut short");
    }
};

QTEST_GUILESS_MAIN(TestBackup)
#include "test_backup.moc"
