// A primary and its synchronous standby; four copies save through an address naming both. The
// primary is stopped by force in the middle and the standby promoted: every copy works again within
// the bound, and every save a copy was told is done is on the new primary, once.

#include "support/PgServers.h"
#include "support/PointFixtures.h"
#include "support/TestDb.h"
#include "support/Writers.h"

#include "data/NewDatabase.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace nortap;
using namespace nortap::data;
using namespace nortap::test;

class TestFailover : public QObject {
    Q_OBJECT

  private slots:
    void standbyTakesOver() {
        if (!PgServer::available()) QSKIP("no PostgreSQL server programs here");
        QTemporaryDir root;
        PgServer primary(root.path(), QStringLiteral("primary"), 54470);
        QVERIFY2(primary.initPrimary(true), qPrintable(primary.error()));
        PgServer standby(root.path(), QStringLiteral("standby"), 54471);
        QVERIFY2(standby.initStandby(primary), qPrintable(standby.error()));

        const QString both =
            QStringLiteral("postgresql://postgres@%1:%2,%3:%4/register?target_session_attrs=read-write")
                .arg(encodedSocket(primary.socketDir()), QString::number(primary.port()),
                     encodedSocket(standby.socketDir()), QString::number(standby.port()));
        const ConnectionInfo conn = ConnectionInfo::parse(both);
        qint64 op = 0;
        {
            NewDatabaseOptions o;
            o.adminName = QStringLiteral("admin");
            o.adminPassword = QStringLiteral("admin");
            auto db = createDatabase(conn, o);
            op = firstUser(*db);
        }

        Writers w(conn, 4, op, 2);
        w.start();
        QVERIFY2(w.waitForSaves(200), qPrintable(w.errors().join(QLatin1Char('\n'))));
        QCOMPARE(w.opened(), 4);
        QVERIFY2(primary.stopForce(), qPrintable(primary.error()));
        // Gone for certain once the stop returns: a save done after it was done on the standby.
        const qint64 stoppedAt = w.now();
        QVERIFY2(standby.promote(), qPrintable(standby.error()));
        {
            // Part of the promotion: alone, the new primary would wait for a standby it does not
            // have before it reports any commit.
            auto server = Database::open(standby.conn(QStringLiteral("postgres")));
            server->execDirect(QStringLiteral("ALTER SYSTEM SET synchronous_standby_names = ''"));
            server->scalar(QStringLiteral("SELECT pg_reload_conf()"));
        }
        const int atPromotion = w.savedCount();
        // Every writer saves again: 40 more saves from four writers.
        QVERIFY2(w.waitForSaves(atPromotion + 40, 10000), qPrintable(w.errors().join(QLatin1Char('\n'))));
        w.stop();
        QStringList resumed;
        for (qint64 ms : w.resumedAfter(stoppedAt)) {
            QVERIFY(ms >= 0);
            QVERIFY2(ms < 10000, qPrintable(QString::number(ms)));
            resumed << QString::number(ms);
        }
        qInfo("from the primary's stop to each copy's next save done: %s ms; saves refused meanwhile: %d",
              qPrintable(resumed.join(QStringLiteral(", "))), w.refused());
        QVERIFY(w.refused() > 0); // the stop did land in the middle of the work

        auto after = Database::open(standby.conn(QStringLiteral("register")));
        QMap<QString, int> found;
        for (const auto &row :
             after->rows(QStringLiteral("SELECT %1 FROM %2 WHERE %1 LIKE 'w%'")
                             .arg(after->quote(QStringLiteral("Имя")), after->quote(PointsTable)),
                         {}, 1))
            ++found[row[0].toString()];
        int lost = 0, doubled = 0;
        for (const QString &n : w.saved())
            if (!found.contains(n)) ++lost;
        for (int c : found)
            if (c > 1) ++doubled;
        qInfo("saves reported done: %d, on the new primary: %d, lost: %d, doubled: %d", int(w.saved().size()),
              int(found.size()), lost, doubled);
        QCOMPARE(lost, 0);
        QCOMPARE(doubled, 0);
        // The kept counts came over with the rows.
        if (const KeptCounts *k = after->keptCounts(PointsTable))
            QCOMPARE(after->scalar(QStringLiteral("SELECT sum(n) FROM %1").arg(after->quote(k->table)))
                         .toLongLong(),
                     after->scalar(QStringLiteral("SELECT count(*) FROM %1").arg(after->quote(PointsTable)))
                         .toLongLong());
    }
};

QTEST_GUILESS_MAIN(TestFailover)
#include "test_failover.moc"
