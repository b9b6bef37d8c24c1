// The counts a shared PostgreSQL register keeps by triggers (totals and blocks of the orders): what
// an account of the register can do to them, and how they hold while several copies write at once.

#include "data/RecordSet.h"
#include "data/Schema.h"
#include "data/ServerAccounts.h"
#include "support/PointFixtures.h"
#include "support/TestDb.h"

#include <QRegularExpression>
#include <QThread>
#include <QtTest>
#include <thread>

using namespace nortap;
using namespace nortap::data;

namespace {

// Fills a register with points, changes it through the owner, a user's account, a second
// connection or another thread, and then compares the kept counts with the rows themselves.
// disagreement makes that comparison, and most of the tests end with it. Shared adds a secured
// user account to the points; tests about arguments and locking use a plain TestDb, where the
// owner does the writing. addPoints returns the codes in the order of insertion, so a test can
// choose a marked or an unmarked point by its index.
const QString Points = QStringLiteral("Точки геодезические");
const QString Password = QStringLiteral("пароль дсп");

// Every kept sum against the rows, as the owner reads them; empty when all agree.
QString disagreement(Database &db) {
    // Seven sums in one statement, so all of them come from the same state of the data. The blocks
    // are added to the changes not yet merged into them, because only together do they match the
    // rows. A sum over no rows is null, and coalesce makes it 0, which lets an emptied register
    // agree as well.
    const auto r = db.rows(
        QStringLiteral(
            "SELECT (SELECT count(*) FROM public.\"Точки геодезические\"), (SELECT count(*) FROM "
            "public.\"Точки геодезические\" WHERE \"Выбрано\"), (SELECT coalesce(sum(n), 0) FROM "
            "public.nt_point_counts), (SELECT coalesce(sum(n), 0) FROM public.nt_point_counts WHERE "
            "\"Выбрано\"), (SELECT coalesce(sum(n), 0) FROM (SELECT n FROM public.nt_point_blocks WHERE o = "
            "0 "
            "UNION ALL SELECT n FROM public.nt_point_blocks_chg WHERE o = 0) x), (SELECT coalesce(sum(n), 0) "
            "FROM (SELECT n FROM public.nt_point_blocks WHERE o = 1 AND \"Выбрано\" UNION ALL SELECT n FROM "
            "public.nt_point_blocks_chg WHERE o = 1 AND \"Выбрано\") x), (SELECT count(*) FROM "
            "public.nt_point_bounds WHERE b < 0)"),
        {}, 7);
    // A SELECT of scalar subqueries without FROM gives exactly one row, even when the tables are
    // empty.
    const auto &v = r.at(0);
    const qint64 all = v[0].toLongLong(), marked = v[1].toLongLong();
    QString out;
    // Each mismatch adds its own piece, such as " total 11 of 12", so a failed comparison prints
    // what is wrong and by how much.
    if (v[2].toLongLong() != all) out += QStringLiteral(" total %1 of %2").arg(v[2].toLongLong()).arg(all);
    if (v[3].toLongLong() != marked)
        out += QStringLiteral(" marked %1 of %2").arg(v[3].toLongLong()).arg(marked);
    if (v[4].toLongLong() != all)
        out += QStringLiteral(" entry blocks %1 of %2").arg(v[4].toLongLong()).arg(all);
    if (v[5].toLongLong() != marked)
        out += QStringLiteral(" name blocks marked %1 of %2").arg(v[5].toLongLong()).arg(marked);
    // Checked apart from the sums, which could still agree if a bound had a block number below
    // zero.
    if (v[6].toLongLong() != 0) out += QStringLiteral(" %1 negative blocks").arg(v[6].toLongLong());
    return out;
}

// Every third point is marked, starting with the first: 12 points give 4 marked, at indexes 0, 3,
// 6 and 9. Indexes 1 and 2, which the tests change, are unmarked.
QList<qint64> addPoints(Database &db, int n) {
    QList<qint64> codes;
    for (int i = 0; i < n; ++i)
        codes << test::addPoint(db, QStringLiteral("Пункт %1").arg(i),
                                {{QStringLiteral("Выбрано"), i % 3 == 0}});
    return codes;
}

// A register whose server keeps the accounts, with one user cleared for ДСП.
struct Shared {
    test::TestDb pg{Engine::PostgreSQL};
    qint64 dsp = 0;
    QList<qint64> points;
    // The points are written before the register is secured, so the counts already hold 12 rows
    // when the account first connects. The password comes last because it needs the account.
    Shared() {
        Database &db = pg.db();
        points = addPoints(db, 12);
        dsp = test::addUser(db, QStringLiteral("Петров"), QStringLiteral("ДСП"));
        secureRegister(db);
        setServerPassword(db, dsp, Password);
    }
    std::unique_ptr<Database> asDsp() { return openAsUser(pg.conn(), userRoleName(pg.db(), dsp), Password); }
};

} // namespace

class SharedCountsTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        // A skip here skips every test of the class.
        if (!test::engines().contains(Engine::PostgreSQL)) QSKIP("no PostgreSQL server (NORTAP_TEST_PG)");
    }

    // Run by their owner's rights, the functions are the owner's to call, but for the merges and
    // the cut the users' role needs; none reads a session's own tables in place of the layer's.
    void functionsOfTheLayer() {
        Shared s;
        Database &db = s.pg.db();
        const QString user = rolePrefix(db) + QStringLiteral("_user");
        // The backslash makes the underscore in the pattern literal; alone it would stand for any
        // character. A function without settings has a null proconfig, which coalesce turns into
        // an empty text, so the search_path check below fails on it properly.
        QSqlQuery q =
            db.exec(QStringLiteral(
                        "SELECT p.proname, has_function_privilege('public', p.oid, 'EXECUTE'), "
                        "has_function_privilege(?, p.oid, 'EXECUTE'), p.prosecdef, coalesce(array_to_string("
                        "p.proconfig, ';'), '') FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace "
                        "WHERE n.nspname = 'public' AND p.proname LIKE 'nt\\_%' ORDER BY 1"),
                    {user});
        QStringList seen;
        while (q.next()) {
            const QString name = q.value(0).toString();
            seen << name;
            // PostgreSQL gives everyone the right to execute a new function, so this fails for one
            // whose right was not revoked.
            QVERIFY2(!q.value(1).toBool(), qPrintable(name));
            // The comparison works both ways: a merge or a cut that the users' role cannot call
            // fails, and so does any other function it can.
            const bool called =
                name.endsWith(QStringLiteral("_merge")) || name.endsWith(QStringLiteral("_split"));
            QCOMPARE(q.value(2).toBool(), called);
            // Unless pg_temp is listed in the path, PostgreSQL looks for tables there first, and a
            // session's temporary table would stand in for the real one. Listed last, it is
            // searched after the others. The settings were joined with semicolons, so the path
            // ends at one or at the end of the text.
            if (q.value(3).toBool())
                QVERIFY2(q.value(4).toString().contains(
                             QRegularExpression(QStringLiteral("search_path=.*, pg_temp($|;)"))),
                         qPrintable(name + QLatin1Char(' ') + q.value(4).toString()));
        }
        // An exact number, so that a query finding nothing cannot pass and an added function has
        // to be considered here.
        QCOMPARE(seen.size(), 6);
    }

    // An account sees the points through a view of another schema: its counts and places come from
    // the kept counts and blocks all the same. Rows of the owner's that no point stands behind show
    // that they are read (a count or a walk over the points would not see them).
    void anAccountUsesTheKeptCounts() {
        Shared s;
        Database &db = s.pg.db();
        for (int o : {0, 1})
            db.scalar(QStringLiteral("SELECT public.nt_point_blocks_fill(?, 4)"), {o});
        db.exec(QStringLiteral("INSERT INTO public.nt_point_counts (\"Выбрано\", nt_gone, n) VALUES (false, "
                               "false, 1000)"));
        db.exec(QStringLiteral("INSERT INTO public.nt_point_blocks (o, b, \"Выбрано\", nt_gone, n) VALUES "
                               "(0, 0, false, false, 1000)"));
        auto user = s.asDsp();
        QVERIFY(user->tables().contains(Points));
        QVERIFY(user->keptCounts(Points));
        QVERIFY(user->orderBlocks(Points));
        for (Database *d : {&db, user.get()}) {
            auto rs = RecordSet::open(schema::navigator(), d);
            QCOMPARE(rs->totalCount(), 12 + 1000);
            QVERIFY(rs->seekKey(s.points.last()));
            QCOMPARE(rs->absolutePosition(), 11 + 1000);
        }
    }

    // An account whose sessions may not write reads the same counts and places as the owner, from
    // the kept counts and blocks, and leaves them as they were.
    void aReadOnlyAccountReadsTheSame() {
        Shared s;
        Database &db = s.pg.db();
        for (int o : {0, 1})
            db.scalar(QStringLiteral("SELECT public.nt_point_blocks_fill(?, 4)"), {o});
        db.execDirect(QStringLiteral("ALTER ROLE %1 SET default_transaction_read_only = on")
                          .arg(db.quote(userRoleName(db, s.dsp))));
        const auto layer = [&] {
            return db
                .scalar(QStringLiteral(
                    "SELECT (SELECT count(*) FROM public.nt_point_blocks_chg) || ':' || (SELECT "
                    "count(*) FROM public.nt_point_bounds) || ':' || (SELECT count(*) FROM "
                    "public.nt_point_counts)"))
                .toString();
        };
        const QString before = layer();
        auto user = s.asDsp();
        QVERIFY(user->scalar(QStringLiteral("SELECT current_setting('transaction_read_only')")).toString() ==
                QStringLiteral("on"));
        QVERIFY(user->keptCounts(Points) && user->orderBlocks(Points));
        for (bool byName : {false, true}) {
            RecordSource src = schema::navigator();
            if (byName) src.order = {SortKey{QStringLiteral("Имя"), false}};
            auto mine = RecordSet::open(src, user.get()), owners = RecordSet::open(src, &db);
            QCOMPARE(mine->totalCount(), owners->totalCount());
            for (qint64 code : s.points) {
                QVERIFY(mine->seekKey(code) && owners->seekKey(code));
                QCOMPARE(mine->absolutePosition(), owners->absolutePosition());
            }
            for (int pos : {0, 5, 11}) {
                mine->setAbsolutePosition(pos);
                owners->setAbsolutePosition(pos);
                QCOMPARE(mine->value(0), owners->value(0));
            }
        }
        QCOMPARE(layer(), before);
    }

    void anAccountCannotSpoilTheCounts_data() {
        QTest::addColumn<QStringList>("statements");
        // WHERE false copies the columns without the rows. The triggers below then fire for an
        // empty table of the account's own, while the real one still has its 12 points.
        const QString columns =
            QStringLiteral("CREATE TEMP TABLE t AS SELECT * FROM public.\"Точки геодезические\" WHERE false");
        // Truncating the points empties their counts, as truncationDuringAMerge shows. The same
        // function fired by another table must not do so.
        QTest::newRow("blocks' trigger on his table")
            << QStringList{columns,
                           QStringLiteral("CREATE TRIGGER w AFTER TRUNCATE ON t FOR EACH STATEMENT "
                                          "EXECUTE FUNCTION public.nt_point_blocks_keep()"),
                           QStringLiteral("TRUNCATE t")};
        QTest::newRow("counts' trigger on his table")
            << QStringList{columns,
                           QStringLiteral("CREATE TRIGGER w AFTER TRUNCATE ON t FOR EACH STATEMENT "
                                          "EXECUTE FUNCTION public.nt_point_counts_keep()"),
                           QStringLiteral("TRUNCATE t")};
        QTest::newRow("fill with a negative size")
            << QStringList{QStringLiteral("SELECT public.nt_point_blocks_fill(1, -3)")};
        QTest::newRow("cut to one row")
            << QStringList{QStringLiteral("SELECT public.nt_point_blocks_split(0, 0, 1)")};
        QTest::newRow("cut of no order")
            << QStringList{QStringLiteral("SELECT public.nt_point_blocks_split(7, 0, 2)")};
        // These the account is allowed to run. A merge moves pending changes into the main rows,
        // so the sums must stay as they were.
        QTest::newRow("merges") << QStringList{QStringLiteral("SELECT public.nt_point_blocks_merge()"),
                                               QStringLiteral("SELECT public.nt_point_counts_merge()")};
    }
    void anAccountCannotSpoilTheCounts() {
        QFETCH(QStringList, statements);
        Shared s;
        auto dsp = s.asDsp();
        // The outcome of each statement is dropped on purpose: some are refused and the merges
        // succeed. Only the counts afterwards decide the test, and a refused statement does not
        // keep the next from running.
        for (const QString &sql : statements)
            test::errorOf([&] { dsp->execDirect(sql); });
        QCOMPARE(disagreement(s.pg.db()), QString());
    }

    void aCutTakesSoundArgumentsOnly_data() {
        QTest::addColumn<QString>("sql");
        QTest::newRow("size 1") << QStringLiteral("SELECT nt_point_blocks_split(0, 0, 1)");
        // A comparison with NULL gives neither true nor false, so a missing size is a case of its
        // own beside one that is too small.
        QTest::newRow("no size") << QStringLiteral("SELECT nt_point_blocks_split(0, 0, NULL)");
        QTest::newRow("order 2") << QStringLiteral("SELECT nt_point_blocks_split(2, 0, 8)");
        QTest::newRow("fill, negative") << QStringLiteral("SELECT nt_point_blocks_fill(1, -3)");
        QTest::newRow("fill, order -1") << QStringLiteral("SELECT nt_point_blocks_fill(-1, 8)");
    }
    void aCutTakesSoundArgumentsOnly() {
        QFETCH(QString, sql);
        test::TestDb pg{Engine::PostgreSQL};
        addPoints(pg.db(), 12);
        // The owner makes the call and has the right to it, so the error has to come from the
        // function's check of its arguments.
        QVERIFY(test::errorOf([&] { pg.db().exec(sql); }) != 0);
        QCOMPARE(disagreement(pg.db()), QString());
    }

    // An account's own tables of the layer's names take no rows of the layer and give it none.
    void temporaryTablesOfTheSameNames() {
        Shared s;
        auto dsp = s.asDsp();
        for (const char *t : {"nt_point_blocks_chg", "nt_point_blocks_gone_chg", "nt_point_blocks",
                              "nt_point_bounds", "nt_point_counts", "nt_point_counts_gone"})
            dsp->execDirect(QStringLiteral("CREATE TEMP TABLE %1 AS SELECT * FROM public.%1 WHERE false")
                                .arg(QLatin1String(t)));
        dsp->execDirect(QStringLiteral("CREATE TEMP TABLE \"Точки геодезические\" AS SELECT * FROM "
                                       "nortap.\"Точки геодезические\""));
        dsp->exec(QStringLiteral(
            "INSERT INTO pg_temp.nt_point_bounds (o, b, v, k) VALUES (0, 5, '', 1), (1, 7, 'я', 1)"));
        const bool marked =
            dsp->scalar(QStringLiteral("SELECT \"Выбрано\" FROM nortap.\"Точки геодезические\" "
                                       "WHERE \"Код\" = ?"),
                        {s.points[1]})
                .toBool();
        dsp->updateRow(test::PointsTable, s.points[1], {{QStringLiteral("Выбрано"), !marked}});
        dsp->deleteRow(test::PointsTable, s.points[2]);
        QCOMPARE(dsp->scalar(QStringLiteral("SELECT count(*) FROM pg_temp.nt_point_blocks_chg")).toInt(), 0);
        QCOMPARE(dsp->scalar(QStringLiteral("SELECT count(*) FROM pg_temp.nt_point_counts")).toInt(), 0);
        QCOMPARE(disagreement(s.pg.db()), QString());
        QCOMPARE(
            s.pg.db()
                .scalar(QStringLiteral("SELECT count(*) FROM public.nt_point_bounds WHERE b = 5 OR b = 7"))
                .toInt(),
            0);
    }

    // A copy in the middle of a write holds the blocks' bounds: the cut gives way instead of making
    // every other writer wait behind it, and is made once the write is over.
    void aCutGivesWayToAWriter() {
        // Blocks of two rows, as the cut below asks for: it cuts only into the size they were made with.
        struct TwoRowBlocks {
            int was = Database::blockSize();
            TwoRowBlocks() { Database::setBlockSize(2); }
            ~TwoRowBlocks() { Database::setBlockSize(was); }
        } small;
        test::TestDb pg{Engine::PostgreSQL};
        const QList<qint64> codes = addPoints(pg.db(), 12);
        auto other = pg.openAgain();
        const QString cut = QStringLiteral("SELECT nt_point_blocks_split(0, 0, 2)");
        {
            Transaction tx(*other);
            other->exec(
                QStringLiteral("UPDATE \"Точки геодезические\" SET \"Выбрано\" = true WHERE \"Код\" = ?"),
                {codes[1]});
            QVERIFY(pg.db().scalar(cut).isNull());
            QCOMPARE(
                pg.db().scalar(QStringLiteral("SELECT count(*) FROM nt_point_bounds WHERE o = 0")).toInt(),
                1);
            tx.commit();
        }
        QCOMPARE(pg.db().scalar(cut).toBool(), true);
        QVERIFY(pg.db().scalar(QStringLiteral("SELECT count(*) FROM nt_point_bounds WHERE o = 0")).toInt() >
                1);
        QCOMPARE(disagreement(pg.db()), QString());
    }

    // The merge's new rows are not yet seen by a truncation that runs meanwhile: it waits for them.
    void truncationDuringAMerge() {
        test::TestDb pg{Engine::PostgreSQL};
        const QList<qint64> codes = addPoints(pg.db(), 6);
        Database &db = pg.db();
        // Values no count row has yet, so that the merges add rows rather than change them.
        db.exec(QStringLiteral("UPDATE \"Точки геодезические\" SET \"Оператор\" = NULL, \"Выбрано\" = true "
                               "WHERE \"Код\" = ?"),
                {codes[1]});
        // Set in the other thread, hence atomic. The failure text is a plain string and is read
        // only after the join.
        std::atomic<bool> truncated{false};
        QString failure;
        {
            Transaction tx(db);
            // The merged rows stay uncommitted while the other thread starts, which is the moment
            // under test.
            db.exec(QStringLiteral("SELECT nt_point_blocks_merge(), nt_point_counts_merge()"));
            // The thread opens its own connection, because Qt allows a database connection to be
            // used only in the thread that made it.
            std::thread other([&] {
                try {
                    auto copy = Database::open(pg.conn());
                    // CASCADE takes along the tables that refer to the points; without it
                    // PostgreSQL refuses to truncate a table that others reference.
                    copy->execDirect(QStringLiteral("TRUNCATE \"Точки геодезические\" CASCADE"));
                    truncated = true;
                } catch (const DbError &e) {
                    // An exception leaving the thread's function would end the whole program, so
                    // its text is kept for the main thread to compare.
                    failure = e.text();
                }
            });
            // Half a second lets the other copy connect and reach its TRUNCATE while the merge is
            // still open.
            QThread::msleep(500);
            // The commit has to come before the join: the truncation waits for this transaction,
            // and joining first would leave each side waiting for the other.
            tx.commit();
            other.join();
        }
        QCOMPARE(failure, QString());
        QVERIFY(truncated);
        QCOMPARE(disagreement(db), QString());
        // Sums alone could agree at 0 while leftover rows cancel each other, so the number of rows
        // is checked too.
        QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM nt_point_counts")).toInt(), 0);
    }
};

// Runs without a display. The included moc file holds the code for the class declared above.
QTEST_GUILESS_MAIN(SharedCountsTest)
#include "test_shared_counts.moc"
