// A copy whose connection goes (the server restarted, the shared folder away and back) connects
// again by itself; a change the server did not commit is never reported as saved, and no part of
// a save is committed alone. Addresses naming several servers, in libpq's own form.

#include "support/PgServers.h"
#include "support/PointFixtures.h"
#include "support/TestDb.h"

#include "data/NewDatabase.h"
#include "data/ServerAccounts.h"

#include <QDir>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>
#include <QtTest>

using namespace nortap;
using namespace nortap::data;
using namespace nortap::test;

namespace {

qint64 pointsNamed(Database &db, const QString &name) {
    return db
        .scalar(QStringLiteral("SELECT count(*) FROM %1 WHERE %2 = ?")
                    .arg(db.quote(PointsTable), db.quote(QStringLiteral("Имя"))),
                {name})
        .toLongLong();
}

// What the status bar was told.
struct Told {
    QStringList texts;
    QList<Database::Link> links;
    int waits = 0;
    Told() {
        Database::setLinkWatcher([this](Database::Link l, const QString &t) {
            if (l == Database::Link::Waiting) {
                ++waits;
                return;
            }
            links << l;
            texts << t;
        });
    }
    ~Told() { Database::setLinkWatcher({}); }
};

std::unique_ptr<Database> newRegister(const ConnectionInfo &conn) {
    NewDatabaseOptions o;
    o.adminName = QStringLiteral("admin");
    o.adminPassword = QStringLiteral("admin");
    return createDatabase(conn, o);
}

} // namespace

class TestConnectionLoss : public QObject {
    Q_OBJECT

  private slots:
    void addresses_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("ports");
        QTest::addColumn<QString>("attrs");
        QTest::addColumn<QString>("libpq");
        QTest::newRow("two servers, the primary wanted")
            << "postgresql://surveyor@h1:5432,h2:5433/register?target_session_attrs=read-write"
            << "h1,h2" << 0 << "5432,5433"
            << "read-write"
            << "host='h1,h2' port='5432,5433' user='surveyor' dbname='register' "
               "target_session_attrs='read-write'";
        QTest::newRow("two socket folders")
            << "postgresql://postgres@%2Ftmp%2Fa:54470,%2Ftmp%2Fb:54471/register"
            << "/tmp/a,/tmp/b" << 0 << "54470,54471"
            << ""
            << "host='/tmp/a,/tmp/b' port='54470,54471' user='postgres' dbname='register'";
        QTest::newRow("default ports") << "postgresql://h1,h2/register"
                                       << "h1,h2" << 0 << ""
                                       << ""
                                       << "host='h1,h2' dbname='register'";
        QTest::newRow("one server") << "postgresql://u@dbserver:5432/register"
                                    << "dbserver" << 5432 << ""
                                    << ""
                                    << "host='dbserver' port=5432 user='u' dbname='register'";
        QTest::newRow("IPv6") << "postgresql://[::1]:5433,[fe80::2]:5434/register"
                              << "::1,fe80::2" << 0 << "5433,5434"
                              << ""
                              << "host='::1,fe80::2' port='5433,5434' dbname='register'";
        QTest::newRow("a quote in the name") << "postgresql://o%27neil@h/reg"
                                             << "h" << 0 << ""
                                             << ""
                                             << "host='h' user='o\\'neil' dbname='reg'";
    }
    void addresses() {
        QFETCH(QString, text);
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(QString, ports);
        QFETCH(QString, attrs);
        QFETCH(QString, libpq);
        const ConnectionInfo c = ConnectionInfo::parse(text);
        QCOMPARE(c.engine, Engine::PostgreSQL);
        QCOMPARE(c.host, host);
        QCOMPARE(c.port, port);
        QCOMPARE(c.ports, ports);
        QCOMPARE(c.targetSessionAttrs, attrs);
        QCOMPARE(c.libpqString(), libpq);
        // Shown as written, and read back the same.
        const ConnectionInfo again = ConnectionInfo::parse(c.displayName());
        QCOMPARE(again.host, c.host);
        QCOMPARE(again.ports, c.ports);
        QCOMPARE(again.port, c.port);
        QCOMPARE(again.targetSessionAttrs, c.targetSessionAttrs);
    }

    void badAddresses_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("a port that is no number") << "postgresql://h1:x,h2/register";
        QTest::newRow("an empty host in the list") << "postgresql://h1,/register";
        QTest::newRow("unknown session kind") << "postgresql://h1,h2/register?target_session_attrs=any-old";
        QTest::newRow("password in the list") << "postgresql://u:secret@h1,h2/register";
    }
    void badAddresses() {
        QFETCH(QString, text);
        QCOMPARE(errorOf([&] { ConnectionInfo::parse(text); }), err::CannotOpen);
    }

    // The server restarted under a working copy: its next read works on a new connection, the
    // status bar said so, and the locks the copy held in the session are held again.
    void serverRestart() {
        if (!PgServer::available()) QSKIP("no PostgreSQL server programs here");
        QTemporaryDir root;
        PgServer server(root.path(), QStringLiteral("primary"), 54470);
        QVERIFY2(server.initPrimary(false), qPrintable(server.error()));
        auto db = newRegister(server.conn(QStringLiteral("register")));
        db->keepInSession(QStringLiteral("SELECT pg_advisory_lock_shared(?)"), {qint64(4242)});
        db->scalar(QStringLiteral("SELECT pg_advisory_lock_shared(?)"), {qint64(4242)});
        addPoint(*db, QStringLiteral("до"));
        Told told;
        QVERIFY2(server.restart(), qPrintable(server.error()));
        QCOMPARE(pointsNamed(*db, QStringLiteral("до")), 1);
        QCOMPARE(db->reconnects(), 1);
        QCOMPARE(told.texts.value(1), QStringLiteral("Соединение с сервером потеряно… восстановлено"));
        QCOMPARE(told.links, (QList<Database::Link>{Database::Link::Lost, Database::Link::Restored}));
        auto other = Database::open(server.conn(QStringLiteral("register")));
        QVERIFY(!other->scalar(QStringLiteral("SELECT pg_try_advisory_lock(?)"), {qint64(4242)}).toBool());
        // Dates still read as written: the session's settings came back with it.
        QCOMPARE(db->scalar(QStringLiteral("SELECT CAST('2024-03-01' AS date)")).toDate(), QDate(2024, 3, 1));
    }

    // A change sent when the connection was gone is reported not saved, and is not there; one
    // inside a transaction takes the whole transaction with it, the parts done before included.
    void unsavedNeverReportedSaved_data() {
        QTest::addColumn<bool>("inTransaction");
        QTest::newRow("a single change") << false;
        QTest::newRow("a transaction") << true;
    }
    void unsavedNeverReportedSaved() {
        QFETCH(bool, inTransaction);
        if (!PgServer::available()) QSKIP("no PostgreSQL server programs here");
        QTemporaryDir root;
        PgServer server(root.path(), QStringLiteral("primary"), 54470);
        QVERIFY2(server.initPrimary(false), qPrintable(server.error()));
        auto db = newRegister(server.conn(QStringLiteral("register")));
        const qint64 op = firstUser(*db);
        bool reported = false;
        try {
            Transaction tx(*db);
            if (inTransaction) addPoint(*db, QStringLiteral("первая"), {}, op);
            QVERIFY2(server.restart(), qPrintable(server.error()));
            addPoint(*db, QStringLiteral("вторая"), {}, op);
            tx.commit();
            reported = true;
        } catch (const DbError &e) {
            QCOMPARE(e.number(), err::ConnectionFailed);
            QVERIFY2(e.text().contains(QStringLiteral("не сохранены")), qPrintable(e.text()));
        }
        QVERIFY(!reported);
        QCOMPARE(pointsNamed(*db, QStringLiteral("первая")), 0);
        QCOMPARE(pointsNamed(*db, QStringLiteral("вторая")), 0);
        // Saved again, it is there once.
        {
            Transaction tx(*db);
            addPoint(*db, QStringLiteral("вторая"), {}, op);
            tx.commit();
        }
        QCOMPARE(pointsNamed(*db, QStringLiteral("вторая")), 1);
    }

    // A user's session ended on purpose, the account's password changed or the account dropped: the
    // server refuses the login again, and the copy says so at once instead of waiting for the bound.
    void refusedLoginToldAtOnce_data() {
        QTest::addColumn<bool>("dropped");
        QTest::newRow("password changed") << false;
        QTest::newRow("account dropped") << true;
    }
    void refusedLoginToldAtOnce() {
        QFETCH(bool, dropped);
        if (!engines().contains(Engine::PostgreSQL)) QSKIP("no PostgreSQL server given");
        TestDb t(Engine::PostgreSQL);
        const QString role =
            QStringLiteral("nortap_t_") + QUuid::createUuid().toString(QUuid::Id128).left(12);
        Database &owner = t.db();
        owner.execDirect(QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD 'первый'").arg(owner.quote(role)));
        const auto dropRole = qScopeGuard([&] {
            try {
                owner.execDirect(QStringLiteral("DROP ROLE IF EXISTS %1").arg(owner.quote(role)));
            } catch (const DbError &) {
            }
        });
        auto user = openAsUser(t.conn(), role, QStringLiteral("первый"));
        QCOMPARE(user->scalar(QStringLiteral("SELECT 1")).toInt(), 1);
        const int wait = Database::reconnectWait();
        // Long enough that a copy waiting for the bound would be told to wait many times.
        Database::setReconnectWait(60000);
        const auto back = qScopeGuard([wait] { Database::setReconnectWait(wait); });
        Told told;
        {
            // Ended as an administrator ends it; an account may end its own sessions.
            const qint64 pid = user->scalar(QStringLiteral("SELECT pg_backend_pid()")).toLongLong();
            auto same = openAsUser(t.conn(), role, QStringLiteral("первый"));
            QVERIFY(same->scalar(QStringLiteral("SELECT pg_terminate_backend(?)"), {pid}).toBool());
        }
        owner.execDirect(dropped ? QStringLiteral("DROP ROLE %1").arg(owner.quote(role))
                                 : QStringLiteral("ALTER ROLE %1 PASSWORD 'второй'").arg(owner.quote(role)));
        try {
            user->scalar(QStringLiteral("SELECT 1"));
            QFAIL("a copy whose login is refused went on reading");
        } catch (const DbError &e) {
            QCOMPARE(e.number(), err::ConnectionFailed);
            QVERIFY2(e.text().contains(QStringLiteral("отказал во входе")), qPrintable(e.text()));
        }
        QCOMPARE(told.waits, 0);
        QCOMPARE(told.links, (QList<Database::Link>{Database::Link::Lost, Database::Link::Failed}));
        // The next save says the same, and as soon.
        try {
            Transaction tx(*user);
            QFAIL("a save began without a connection");
        } catch (const DbError &e) {
            QVERIFY2(e.text().contains(QStringLiteral("отказал во входе")), qPrintable(e.text()));
        }
        QCOMPARE(told.waits, 0);
    }

    // No server within the bound: the copy says it could not connect, and works once it is back.
    void serverAwayLongerThanTheBound() {
        if (!PgServer::available()) QSKIP("no PostgreSQL server programs here");
        QTemporaryDir root;
        PgServer server(root.path(), QStringLiteral("primary"), 54470);
        QVERIFY2(server.initPrimary(false), qPrintable(server.error()));
        auto db = newRegister(server.conn(QStringLiteral("register")));
        const int wait = Database::reconnectWait();
        Database::setReconnectWait(300);
        Told told;
        QVERIFY(server.stopForce());
        QCOMPARE(errorOf([&] { pointsNamed(*db, QStringLiteral("до")); }), err::ConnectionFailed);
        QCOMPARE(told.links.value(1), Database::Link::Failed);
        QVERIFY(server.start());
        QCOMPARE(pointsNamed(*db, QStringLiteral("до")), 0);
        Database::setReconnectWait(wait);
    }

    // The shared folder of a SQLite register goes away and comes back: a change made meanwhile is
    // reported not saved; the copy then works on the file that is there again.
    void sharedFolderAwayAndBack_data() {
        QTest::addColumn<bool>("copied");
        QTest::newRow("the same folder back") << false;
        QTest::newRow("put back from a copy") << true;
    }
    void sharedFolderAwayAndBack() {
        QFETCH(bool, copied);
        QTemporaryDir root;
        const QString share = QDir(root.path()).filePath(QStringLiteral("share"));
        const QString away = share + QStringLiteral(".away");
        QVERIFY(QDir().mkpath(share));
        auto db = newRegister(ConnectionInfo::parse(QDir(share).filePath(QStringLiteral("Main.mdb"))));
        const qint64 op = firstUser(*db);
        addPoint(*db, QStringLiteral("до"), {}, op);
        Told told;
        QVERIFY(QDir().rename(share, away));
        std::unique_ptr<QThread> back(QThread::create([&] {
            QThread::msleep(300);
            if (copied) {
                // Another file under the same name, as a share restored from elsewhere.
                QDir().mkpath(share);
                QFile::copy(QDir(away).filePath(QStringLiteral("Main.mdb")),
                            QDir(share).filePath(QStringLiteral("Main.mdb")));
            } else {
                QDir().rename(away, share);
            }
        }));
        back->start();
        bool reported = false;
        try {
            Transaction tx(*db);
            addPoint(*db, QStringLiteral("пока нет папки"), {}, op);
            tx.commit();
            reported = true;
        } catch (const DbError &e) {
            QCOMPARE(e.number(), err::ConnectionFailed);
        }
        back->wait();
        // Either the loss was seen before the save began (it then went to the file that is back)
        // or the save was refused; a save reported done is in the file at the register's place.
        QCOMPARE(pointsNamed(*db, QStringLiteral("пока нет папки")), reported ? 1 : 0);
        addPoint(*db, QStringLiteral("после"), {}, op);
        auto fresh = Database::open(ConnectionInfo::parse(QDir(share).filePath(QStringLiteral("Main.mdb"))));
        QCOMPARE(pointsNamed(*fresh, QStringLiteral("после")), 1);
        QCOMPARE(pointsNamed(*fresh, QStringLiteral("до")), 1);
        QVERIFY(told.texts.contains(QStringLiteral("Соединение с сервером потеряно… восстановлено")));
    }
};

QTEST_GUILESS_MAIN(TestConnectionLoss)
#include "test_connection_loss.moc"
