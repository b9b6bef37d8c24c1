#include "data/CopyLock.h"
#include "support/TestDb.h"

#include <QProcess>
#include <QtTest>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

using namespace nortap;
using data::ConnectionInfo;
using data::CopyLock;

class CopyLockTest : public QObject {
    Q_OBJECT

  private slots:
    void sqliteCopiesInOneProcess() {
        test::TestDb t(data::Engine::SQLite, false, false);
        const ConnectionInfo &conn = t.conn();
        QCOMPARE(QFileInfo(conn.lockFilePath()).fileName(), QStringLiteral("Main.ldb"));
        QCOMPARE(QFileInfo(conn.lockFilePath()).absolutePath(), QFileInfo(conn.path).absolutePath());
        QVERIFY(!CopyLock::otherCopyHasOpen(conn));
        QVERIFY(!CopyLock::otherCopyHasOpen(t.db()));

        CopyLock first, second;
        QVERIFY(first.acquire(t.db()));
        QVERIFY(first.held());
        QVERIFY(CopyLock::otherCopyHasOpen(conn));
        QVERIFY(CopyLock::otherCopyHasOpen(t.db()));
        QVERIFY(second.acquire(conn)); // shared: a second copy is let in
        first.release();
        QVERIFY(CopyLock::otherCopyHasOpen(conn));
        second.release();
        QVERIFY(!second.held());
        // The file stays behind; it is the lock, not the file, that tells.
        QVERIFY(QFileInfo::exists(conn.lockFilePath()));
        QVERIFY(!CopyLock::otherCopyHasOpen(conn));

        // Two copies that lock first and then ask see each other, and neither counts itself.
        CopyLock early, late;
        QVERIFY(early.acquire(conn));
        QVERIFY(!early.othersHold());
        QVERIFY(late.acquire(conn));
        QVERIFY(early.othersHold());
        QVERIFY(late.othersHold());
        early.release();
        QVERIFY(!late.othersHold());
        late.release();

        {
            CopyLock scoped;
            QVERIFY(scoped.acquire(conn));
            QVERIFY(CopyLock::otherCopyHasOpen(conn));
        }
        QVERIFY(!CopyLock::otherCopyHasOpen(conn));
    }

    // A user's lock: held by one copy, seen by every other, gone with the copy.
    void userLocks_data() { test::addEngineRows(); }
    void userLocks() {
        QFETCH(int, engine);
        test::TestDb t(data::Engine(engine), false, false);
        auto other = t.openAgain();
        CopyLock a, b;
        QVERIFY(a.acquire(t.db()));
        QVERIFY(b.acquire(*other));
        QVERIFY(!a.userHeldElsewhere(7));
        QVERIFY(a.acquireUser(7));
        QVERIFY(!a.userHeldElsewhere(7)); // its own does not count
        QVERIFY(b.userHeldElsewhere(7));
        QVERIFY(!b.userHeldElsewhere(8));
        QVERIFY(a.othersHold()); // b is there
        QVERIFY(b.acquireUser(8));
        QVERIFY(a.userHeldElsewhere(8));
        a.release();
        QVERIFY(!b.userHeldElsewhere(7));
        QVERIFY(!b.othersHold());
        b.release();
    }

    // A copy that opens the register through a symbolic link, to the file or to its folder, shares
    // the lock of the others: the same user cannot log in twice that way.
    void symbolicLinksShareTheLock_data() {
        QTest::addColumn<bool>("linkTheFolder");
        QTest::newRow("a link to the file") << false;
        QTest::newRow("a link to the folder") << true;
    }
    void symbolicLinksShareTheLock() {
        QFETCH(bool, linkTheFolder);
        test::TestDb t(data::Engine::SQLite, false, false);
        QTemporaryDir elsewhere;
        const QString real = t.conn().path;
        const QString via = linkTheFolder
                                ? elsewhere.filePath(QStringLiteral("папка")) + QStringLiteral("/Main.mdb")
                                : elsewhere.filePath(QStringLiteral("ссылка.mdb"));
        QVERIFY(QFile::link(linkTheFolder ? QFileInfo(real).absolutePath() : real,
                            linkTheFolder ? QFileInfo(via).absolutePath() : via));
        const ConnectionInfo link = ConnectionInfo::parse(via);
        QCOMPARE(link.lockFilePath(), t.conn().lockFilePath());

        CopyLock first, second;
        QVERIFY(first.acquire(t.conn()));
        QVERIFY(first.acquireUser(5));
        QVERIFY(CopyLock::otherCopyHasOpen(link));
        QVERIFY(second.acquire(link));
        QVERIFY(second.othersHold());
        QVERIFY(second.userHeldElsewhere(5));
        QCOMPARE(QDir(elsewhere.path()).entryList(QDir::Files | QDir::Hidden),
                 linkTheFolder ? QStringList() : QStringList{QStringLiteral("ссылка.mdb")});
    }

    // The lock file is made for everyone who may work in the folder, whatever the umask.
    void lockFileOpenToTheFolder() {
        QTemporaryDir dir;
        QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                      QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                                      QFile::ReadOther | QFile::ExeOther));
        const ConnectionInfo conn = ConnectionInfo::parse(dir.filePath(QStringLiteral("Main.mdb")));
        const mode_t old = ::umask(077);
        CopyLock lock;
        const bool ok = lock.acquire(conn);
        ::umask(old);
        QVERIFY(ok);
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(conn.lockFilePath()).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0664);
    }

    void sqliteLockFileCannotBeMade() {
        QTemporaryDir dir;
        const ConnectionInfo conn = ConnectionInfo::parse(dir.filePath(QStringLiteral("missing/Main.mdb")));
        CopyLock lock;
        QVERIFY(!lock.acquire(conn));
        QVERIFY(!lock.held());
        QVERIFY(!CopyLock::otherCopyHasOpen(conn));
    }

    // Another process holds the lock; killed, it leaves no stale answer behind.
    void sqliteCopyInAnotherProcess() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Main.mdb"));
        const ConnectionInfo conn = ConnectionInfo::parse(path);
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--hold-lock"), path});
        QVERIFY(child.waitForStarted());
        QByteArray said;
        while (!said.contains('\n') && child.waitForReadyRead(-1))
            said += child.readAllStandardOutput();
        QCOMPARE(said, QByteArray("held\n"));

        QVERIFY(CopyLock::otherCopyHasOpen(conn));
        CopyLock mine;
        QVERIFY(mine.acquire(conn));
        mine.release();
        QVERIFY(CopyLock::otherCopyHasOpen(conn));

        child.kill();
        QVERIFY(child.waitForFinished(-1));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        QVERIFY(!CopyLock::otherCopyHasOpen(conn));
    }

    void postgresCopies() {
        if (!test::engines().contains(data::Engine::PostgreSQL)) QSKIP("NORTAP_TEST_PG is not set");
        test::TestDb t(data::Engine::PostgreSQL, false, false);
        data::Database &a = t.db();
        auto b = t.openAgain();
        QVERIFY(!CopyLock::otherCopyHasOpen(a));
        QVERIFY(!CopyLock::otherCopyHasOpen(*b));

        CopyLock lockA, lockB;
        QVERIFY(lockA.acquire(a));
        QVERIFY(CopyLock::otherCopyHasOpen(*b));
        QVERIFY(!CopyLock::otherCopyHasOpen(a)); // its own lock does not count
        QVERIFY(lockB.acquire(*b));
        QVERIFY(CopyLock::otherCopyHasOpen(a));
        lockA.release();
        QVERIFY(!CopyLock::otherCopyHasOpen(*b));
        QVERIFY(CopyLock::otherCopyHasOpen(a));
        lockB.release();
        QVERIFY(!CopyLock::otherCopyHasOpen(a));
        QVERIFY(lockA.acquire(a));
        QVERIFY(!lockA.othersHold());
        QVERIFY(lockB.acquire(*b));
        QVERIFY(lockA.othersHold());
        QVERIFY(lockB.othersHold());
        lockA.release();
        lockB.release();

        // A copy whose connection dies (a crash, a lost network) leaves nothing behind.
        auto c = t.openAgain();
        CopyLock lockC;
        QVERIFY(lockC.acquire(*c));
        QVERIFY(CopyLock::otherCopyHasOpen(a));
        const qint64 pid = c->scalar(QStringLiteral("SELECT pg_backend_pid()")).toLongLong();
        // The second argument makes the server wait until the backend is gone.
        QVERIFY(a.scalar(QStringLiteral("SELECT pg_terminate_backend(?, 600000)"), {pid}).toBool());
        QVERIFY(!CopyLock::otherCopyHasOpen(a));
        lockC.release(); // on a dead connection: no error
        QVERIFY(!lockC.held());
    }
};

// Run as "--hold-lock PATH": another running copy that holds the lock until it is killed
// or its standard input closes.
int main(int argc, char **argv) {
    if (argc == 3 && std::strcmp(argv[1], "--hold-lock") == 0) {
        QCoreApplication app(argc, argv);
        CopyLock lock;
        const bool ok = lock.acquire(ConnectionInfo::parse(QString::fromLocal8Bit(argv[2])));
        std::fputs(ok ? "held\n" : "failed\n", stdout);
        std::fflush(stdout);
        char buf[64];
        while (::read(0, buf, sizeof buf) > 0) {
        }
        return ok ? 0 : 1;
    }
    QCoreApplication app(argc, argv);
    CopyLockTest t;
    return QTest::qExec(&t, argc, argv);
}

#include "test_copylock.moc"
