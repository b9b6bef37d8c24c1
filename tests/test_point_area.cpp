// The points of a view by area: a bounded, stable part when zoomed out, all of them when zoomed in,
// the view's filter and the clearance obeyed, the index serving the reading on a file the sqlite3
// shell still reads and writes.

#include "data/PointArea.h"
#include "data/Schema.h"
#include "support/PointFixtures.h"
#include "support/TestDb.h"

#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QtTest>

using namespace nortap;

Q_DECLARE_METATYPE(data::Engine)

namespace {

QString q(const char *s) {
    return QString::fromUtf8(s);
}

// A grid of 60 by 50 points a metre apart, X from 1000, Y from 2000; returns their keys by place.
QHash<QPair<int, int>, qint64> fillGrid(data::Database &db) {
    QHash<QPair<int, int>, qint64> keys;
    data::Transaction tx(db);
    const qint64 op = test::firstUser(db);
    for (int i = 0; i < 60; ++i)
        for (int j = 0; j < 50; ++j)
            keys.insert({i, j}, test::addPoint(db, QStringLiteral("%1-%2").arg(i).arg(j),
                                               {{q("X"), 1000.0 + i}, {q("Y"), 2000.0 + j}}, op));
    tx.commit();
    return keys;
}

QSet<qint64> keysOf(const data::AreaReading &r) {
    QSet<qint64> s;
    for (const data::AreaPoint &p : r.points)
        s.insert(p.key);
    return s;
}

} // namespace

class TestPointArea : public QObject {
    Q_OBJECT

  private slots:
    void engines_data() { test::addEngineRows<data::Engine>(); }

    void thinning_data() { engines_data(); }
    void thinning() {
        QFETCH(data::Engine, engine);
        test::TestDb t(engine);
        const auto keys = fillGrid(t.db());
        const data::PointArea area(data::schema::points(), q("СС"), &t.db());

        // Zoomed out: within the budget, exactly the points of the levels kept, the same every time.
        const data::AreaReading wide = area.read(std::nullopt, 100);
        QVERIFY(!wide.complete);
        QVERIFY(wide.points.size() <= 100);
        QVERIFY2(wide.points.size() >= 25, qPrintable(QString::number(wide.points.size())));
        QSet<qint64> expected;
        for (qint64 k : keys)
            if (data::AreaLevel(k) >= wide.level) expected.insert(k);
        QCOMPARE(keysOf(wide), expected);
        QCOMPARE(keysOf(area.read(std::nullopt, 100)), expected);
        // The next level down would not have fitted.
        int below = 0;
        for (qint64 k : keys)
            below += data::AreaLevel(k) >= wide.level - 1;
        QVERIFY(below > 100);

        // Zoomed in on 10 by 10 of them: every one, with its coordinates.
        const data::AreaReading close = area.read(data::AreaBox{1010, 1019, 2020, 2029}, 100);
        QVERIFY(close.complete);
        QCOMPARE(close.points.size(), size_t(100));
        for (const data::AreaPoint &p : close.points)
            QCOMPARE(keys.value({int(p.x) - 1000, int(p.y) - 2000}), p.key);

        // Back out again from there: the same part as before.
        QCOMPARE(keysOf(area.read(std::nullopt, 100)), expected);

        const auto all = area.extent(100);
        QVERIFY(all);
        QVERIFY(all->xMin >= 1000 && all->xMax <= 1059 && all->yMin >= 2000 && all->yMax <= 2049);
    }

    // What the card does not show is not drawn; the view's filter holds.
    void viewAndClearance_data() { engines_data(); }
    void viewAndClearance() {
        QFETCH(data::Engine, engine);
        test::TestDb t(engine);
        data::Database &db = t.db();
        const qint64 open = test::addPoint(db, q("Открытый"), {{q("X"), 10.0}, {q("Y"), 20.0}});
        const qint64 secret =
            test::addPoint(db, q("Секретный"), {{q("X"), 11.0}, {q("Y"), 21.0}, {q("Секрет"), q("С")}});
        const qint64 gone = test::addPoint(
            db, q("Уничтоженный"),
            {{q("X"), 12.0}, {q("Y"), 22.0}, {q("Ликвидирован"), QDate::currentDate().addDays(-1)}});
        test::addPoint(db, q("Без координат"), {{q("Y"), 23.0}});

        data::RecordSource alive = data::schema::points();
        alive.filter = data::Condition::anyOf(
            {data::Condition::compare(q("Ликвидирован"), data::Condition::Op::Gt, QDate::currentDate()),
             data::Condition::isNull(q("Ликвидирован"))});
        const data::AreaBox box{0, 100, 0, 100};
        QCOMPARE(keysOf(data::PointArea(alive, q("ДСП"), &db).read(box, 50)), QSet<qint64>{open});
        QCOMPARE(keysOf(data::PointArea(alive, q("С"), &db).read(box, 50)), (QSet<qint64>{open, secret}));
        QCOMPARE(keysOf(data::PointArea(data::schema::points(), q("СС"), &db).read(box, 50)),
                 (QSet<qint64>{open, secret, gone}));
        QVERIFY(!data::PointArea(alive, q("ДСП"), &db).locate(secret));
        QCOMPARE(data::PointArea(alive, q("ДСП"), &db).names({open, secret, gone}),
                 (QHash<qint64, QString>{{open, q("Открытый")}}));
        const auto at = data::PointArea(alive, q("ДСП"), &db).locate(open);
        QVERIFY(at);
        QCOMPARE(at->x, 10.0);
        QCOMPARE(at->y, 20.0);
    }

    // The index is an ordinary one: a tool writing the file keeps it, and the reading sees what it wrote.
    void indexOnTheFile() {
        const QString shell = QStandardPaths::findExecutable(q("sqlite3"));
        if (shell.isEmpty()) QSKIP("no sqlite3 shell");
        test::TestDb t;
        fillGrid(t.db());
        const QString path = t.conn().path;
        t.close();

        QProcess p;
        p.start(shell, {path});
        QVERIFY(p.waitForStarted());
        p.write(
            "INSERT INTO \"Точки геодезические\" (\"Имя\", \"X\", \"Y\", \"Выбрано\") VALUES ('Из шелла', "
            "1005.5, 2005.5, 0);\nPRAGMA integrity_check;\n.quit\n");
        p.closeWriteChannel();
        QVERIFY(p.waitForFinished());
        QVERIFY2(p.readAllStandardOutput().contains("ok"), p.readAllStandardError().constData());

        auto db = data::Database::open(t.conn());
        const data::PointArea area(data::schema::points(), q("СС"), db.get());
        const auto r = area.read(data::AreaBox{1005, 1006, 2005, 2006}, 100);
        // Four of the grid and the shell's.
        QCOMPARE(r.points.size(), size_t(5));
    }
};

QTEST_GUILESS_MAIN(TestPointArea)
#include "test_point_area.moc"
