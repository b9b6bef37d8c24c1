#include "data/RecordSet.h"
#include "data/Schema.h"
#include "data/Secrecy.h"
#include "forms/core/Session.h"
#include "support/SharedDbs.h"

#include <QtTest>

using namespace nortap;
using data::Engine;

// Lets an Engine be kept in a QVariant, which addColumn and QFETCH need. It has to stand outside
// any namespace and before the first use.
Q_DECLARE_METATYPE(data::Engine)

namespace {

// The classes a field may hold: the four, and what a typed combo box lets through.
const QList<QPair<const char *, QVariant>> &classCases() {
    // The position of an entry counts: flag i in each string of coverage belongs to entry i here.
    // A new class therefore needs one more flag in every string. Latin C looks like the Cyrillic С
    // but is a different character, so it is no known class.
    static const QList<QPair<const char *, QVariant>> c{
        {"null", QVariant()},
        {"empty", QStringLiteral("")},
        {"Откр", QStringLiteral("Откр")},
        {"ДСП", QStringLiteral("ДСП")},
        {"С", QStringLiteral("С")},
        {"СС", QStringLiteral("СС")},
        {"lower дсп", QStringLiteral("дсп")},
        {"lower сс", QStringLiteral("сс")},
        {"Latin C", QStringLiteral("C")},
        {"С and a blank", QStringLiteral("С ")},
        {"other text", QStringLiteral("Совсекретно")},
    };
    return c;
}

// Per clearance: whether it covers each class of classCases(), in that order.
const QList<QPair<QString, const char *>> &coverage() {
    // For ДСП the string 11110011111 has zeros at 4 and 5, so С and СС are hidden and the rest is
    // open. Values outside the four known classes are open to everyone, while a clearance outside
    // the four counts as Откр, the lowest.
    static const QList<QPair<QString, const char *>> c{
        {QStringLiteral("Откр"), "11100011111"}, {QStringLiteral("ДСП"), "11110011111"},
        {QStringLiteral("С"), "11111011111"},    {QStringLiteral("СС"), "11111111111"},
        {QStringLiteral(""), "11100011111"},     {QStringLiteral("сс"), "11100011111"},
        {QStringLiteral("CC"), "11100011111"}, // Latin letters
        {QStringLiteral(" СС"), "11100011111"},  {QStringLiteral("Секретно"), "11100011111"},
    };
    return c;
}

} // namespace

class SecrecyTest : public QObject {
    Q_OBJECT

    test::SharedDbs db;

    static void engineRows() { test::addEngineRows<Engine>(); }

  private slots:
    void covers_data() {
        QTest::addColumn<QString>("clearance");
        QTest::addColumn<QVariant>("cls");
        QTest::addColumn<bool>("covered");
        // Pairs each of the 9 clearances with each of the 11 classes, which gives 99 rows.
        for (const auto &[clearance, row] : coverage())
            for (int i = 0; i < classCases().size(); ++i)
                QTest::newRow(qPrintable(QStringLiteral("'%1' / %2").arg(clearance, classCases()[i].first)))
                    << clearance << classCases()[i].second << (row[i] == '1');
    }
    void covers() {
        QFETCH(QString, clearance);
        QFETCH(QVariant, cls);
        QFETCH(bool, covered);
        QCOMPARE(data::ClearanceCovers(clearance, cls), covered);
        // Masking must be the exact opposite of covering, with no value for which both or neither
        // hold.
        QCOMPARE(data::SecrecyMasked(clearance, cls), !covered);
    }

    void maskText_data() {
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("masked");
        QTest::newRow("empty") << ""
                               << "";
        // One star for each character, the decimal point and, below, the minus sign and comma
        // included, so the mask shows the length and nothing else.
        QTest::newRow("number") << "6543210.25"
                                << "**********";
        QTest::newRow("negative with comma") << "-12,5"
                                             << "*****";
        // The first character lies beyond U+FFFF and takes two units in a QString. With the digit
        // 2 after it the text is three units long but must give two stars, so characters are
        // counted and not units.
        QTest::newRow("outside the basic plane") << QString::fromUcs4(U"\U0001D7D92") << "**";
    }
    void maskText() {
        QFETCH(QString, shown);
        QFETCH(QString, masked);
        QCOMPARE(data::MaskText(shown), masked);
    }

    void currentClearance_data() {
        QTest::addColumn<Engine>("engine");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("expected");
        // What the column holds and the clearance it must lead to. Null, unknown text, a wrong
        // case or a trailing blank all fall back to Откр and never to a higher clearance.
        const QList<QPair<const char *, QPair<QVariant, QString>>> cases{
            {"null", {QVariant(), QStringLiteral("Откр")}},
            {"empty", {QStringLiteral(""), QStringLiteral("Откр")}},
            {"ДСП", {QStringLiteral("ДСП"), QStringLiteral("ДСП")}},
            {"С", {QStringLiteral("С"), QStringLiteral("С")}},
            {"СС", {QStringLiteral("СС"), QStringLiteral("СС")}},
            {"lower сс", {QStringLiteral("сс"), QStringLiteral("Откр")}},
            {"trailing blank", {QStringLiteral("С "), QStringLiteral("Откр")}},
            {"unknown text", {QStringLiteral("Секретно"), QStringLiteral("Откр")}},
        };
        for (Engine e : test::engines())
            for (const auto &[name, c] : cases)
                QTest::newRow(
                    qPrintable(test::engineName(e) + QStringLiteral(": ") + QString::fromUtf8(name)))
                    << e << c.first << c.second;
    }
    void currentClearance() {
        QFETCH(Engine, engine);
        QFETCH(QVariant, stored);
        QFETCH(QString, expected);
        data::Database &d = db(engine);
        const QStringList cols{QStringLiteral("Имя"), QStringLiteral("Секретность")};
        // A neighbour with the highest clearance on either side: only the user's own row counts.
        d.insertReturningKey(QStringLiteral("Пользователи"), cols,
                             {QStringLiteral("before"), QStringLiteral("СС")});
        const qint64 code =
            d.insertReturningKey(QStringLiteral("Пользователи"), cols, {QStringLiteral("u"), stored});
        d.insertReturningKey(QStringLiteral("Пользователи"), cols,
                             {QStringLiteral("after"), QStringLiteral("СС")});
        // The session keeps the user's key as text; userCode() passes it on to the lookup.
        session().CurrentUserCode = QString::number(code);
        QCOMPARE(data::CurrentClearance(d, session().userCode()), expected);
    }

    void currentClearanceWithoutUser_data() { engineRows(); }
    void currentClearanceWithoutUser() {
        QFETCH(Engine, engine);
        data::Database &d = db(engine);
        d.insertReturningKey(QStringLiteral("Пользователи"),
                             {QStringLiteral("Имя"), QStringLiteral("Секретность")},
                             {QStringLiteral("top"), QStringLiteral("СС")});
        // A number no user has, no number at all, and text that would match every row if it became
        // part of the statement. Each must give Откр although a user with СС is in the table.
        for (const QString &code : {QStringLiteral("987654"), QString(), QStringLiteral("1 OR 1=1")}) {
            session().CurrentUserCode = code;
            QCOMPARE(data::CurrentClearance(d, session().userCode()), QStringLiteral("Откр"));
        }
    }

    // A record is in the list exactly when the clearance covers its class.
    void listFilter_data() {
        QTest::addColumn<Engine>("engine");
        QTest::addColumn<QString>("clearance");
        for (Engine e : test::engines())
            for (const auto &c : coverage())
                QTest::newRow(qPrintable(QStringLiteral("%1: '%2'").arg(test::engineName(e), c.first)))
                    << e << c.first;
    }
    void listFilter() {
        QFETCH(Engine, engine);
        QFETCH(QString, clearance);
        data::Database &d = db(engine);
        // The database outlives a single row of test data, so the 11 records are added on the
        // first run for an engine and used again by the later clearances.
        if (d.scalar(QStringLiteral("SELECT count(*) FROM \"Номенклатура\"")).toInt() == 0)
            for (const auto &c : classCases())
                d.insertReturningKey(QStringLiteral("Номенклатура"),
                                     {QStringLiteral("Имя"), QStringLiteral("Секрет")},
                                     {QString::fromUtf8(c.first), c.second});

        // The joined source the coordinate-systems window restricts.
        auto all = data::RecordSet::open(data::schema::coordinateSystems(), &d);
        // The expected list is worked out record by record with ClearanceCovers, which the test
        // covers checks on its own. It keeps the order of the unfiltered source.
        QStringList expected;
        for (all->moveFirst(); !all->eof(); all->moveNext())
            if (data::ClearanceCovers(clearance, all->value(QStringLiteral("Секрет"))))
                expected << all->value(QStringLiteral("Номенклатура.Имя")).toString();

        // Without this, two empty lists would compare as equal. The 8 are null, empty, Откр and
        // the five values outside the known classes.
        QVERIFY(expected.size() >= 8); // the open classes at least

        const auto filter = data::ListFilterFor(clearance);
        // СС covers everything, so there is nothing to filter by and no filter is returned.
        QCOMPARE(filter.has_value(), clearance != QStringLiteral("СС"));
        // Without a filter this is the same set the loop above left at its end, so moveFirst below
        // is needed to read it again.
        auto listed = filter ? all->filtered(*filter) : all;
        QStringList got;
        for (listed->moveFirst(); !listed->eof(); listed->moveNext())
            got << listed->value(QStringLiteral("Номенклатура.Имя")).toString();
        // Lists are compared in order, so the filter must leave out the right records and also
        // keep the rest in the order of the source.
        QCOMPARE(got, expected);
    }
};

QTEST_GUILESS_MAIN(SecrecyTest)
#include "test_secrecy.moc"
