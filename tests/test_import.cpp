// Bringing an Access register over: every row and value kept, keys and references intact,
// passwords hashed, required rows added, and nothing left behind when anything goes wrong.

#include "data/Passwords.h"
#include "data/RecordSet.h"
#include "data/Schema.h"
#include "data/ServerAccounts.h"
#include "data/Upkeep.h"
#include "data/import/Importer.h"
#include "support/JetWriter.h"
#include "support/RegisterFixture.h"
#include "support/TestDb.h"

#include <QProcess>
#include <QSqlRecord>
#include <QUuid>
#include <QtTest>

using namespace nortap;
using data::ConnectionInfo;
using data::Database;
using data::Engine;
using data::FieldType;
using data::import::ImportCancelled;
using data::import::ImportError;
using data::import::ImportReport;
namespace schema = data::schema;
namespace jw = test::jet;

// Qt Test carries the values of a data row in QVariants, so Engine has to be known to the
// meta-type system before addColumn<Engine> and QFETCH(Engine, ...) can use it.
Q_DECLARE_METATYPE(data::Engine)

namespace {

// The key column's name, used both to find the key among a fixture table's columns and, quoted, in
// the SQL against the imported register.
const QString Key = QStringLiteral("Код");

// A new database to import into: a file in a fresh folder, or a database name on the test server
// that does not exist yet (dropped again at the end).
struct Target {
    // Nothing is created here: conn merely names a place that is still free. On the server the
    // connection settings come from NORTAP_TEST_PG and just the database name is replaced, so the
    // database named in that variable is not the one imported into.
    explicit Target(Engine e) {
        if (e == Engine::SQLite) {
            conn = ConnectionInfo::parse(dir.filePath(QStringLiteral("Новый.mdb")));
        } else {
            conn = ConnectionInfo::parse(qEnvironmentVariable("NORTAP_TEST_PG"));
            // Id128 gives 32 hex digits without braces or hyphens; 16 of them after the 14
            // characters of the prefix make a name of 30, well under PostgreSQL's limit of 63
            // bytes. Being random, the name keeps parallel or aborted runs from meeting.
            conn.dbname =
                QStringLiteral("nortap_import_") + QUuid::createUuid().toString(QUuid::Id128).left(16);
        }
    }
    // Runs also when a failed QCOMPARE leaves the test early, so a server database does not
    // outlive its test. Errors are swallowed because an exception leaving a destructor would end
    // the whole test program.
    ~Target() {
        if (conn.engine == Engine::PostgreSQL) {
            try {
                auto a = adminDb();
                // The oid has to be read while the database still exists, since the prefix of its
                // roles is derived from it. When the import never made the database there is no
                // oid, DROP ... IF EXISTS does nothing and the roles are skipped.
                const QVariant oid =
                    a->scalar(QStringLiteral("SELECT oid FROM pg_database WHERE datname = ?"), {conn.dbname});
                // A database name cannot be a bound parameter, so it goes in quoted. FORCE ends
                // sessions still connected, which would otherwise make the server refuse the drop.
                a->execDirect(QStringLiteral("DROP DATABASE IF EXISTS ") + a->quote(conn.dbname) +
                              QStringLiteral(" WITH (FORCE)"));
                // The roles go after the database: PostgreSQL refuses to drop a role while objects
                // in a database still depend on it.
                if (oid.isValid()) data::dropRegisterRoles(*a, data::rolePrefixForOid(oid.toLongLong()));
            } catch (...) {
            }
        }
    }
    // Connects to the server's own postgres database with the same account. The target may not
    // exist yet, and a session cannot drop the database it is connected to.
    std::unique_ptr<Database> adminDb() const {
        ConnectionInfo a = conn;
        a.dbname = QStringLiteral("postgres");
        return Database::open(a);
    }
    // Asks for existence without opening the target, since opening a missing SQLite file could
    // itself create it. On the server the catalog is queried, and an invalid QVariant stands for
    // no row.
    bool exists() const {
        if (conn.engine == Engine::SQLite) return QFileInfo::exists(conn.path);
        return adminDb()
            ->scalar(QStringLiteral("SELECT 1 FROM pg_database WHERE datname = ?"), {conn.dbname})
            .isValid();
    }
    // What the folder holds besides the Access files the test put there.
    QStringList leftovers(const QStringList &own) const {
        // Hidden files are listed too, so a temporary file whose name starts with a dot is also
        // noticed. This looks at the folder alone; a database left on the server is found by
        // exists().
        QStringList r = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
        for (const QString &o : own)
            r.removeAll(o);
        return r;
    }
    QString access(const QString &name = QStringLiteral("Main.mdb")) const { return dir.filePath(name); }

    // The folder and whatever is in it are removed when the Target goes, after the destructor's
    // body has run. A Database opened on it should be declared later than the Target so that it
    // closes first, as the tests here do.
    QTemporaryDir dir;
    ConnectionInfo conn;
};

// A value of the fixture as the register holds it, in a form both sides are compared in.
QString expectedText(const QVariant &v, const schema::ColumnDef &c) {
    // The form follows the register's column type, not the type of the value in the file, because
    // the import may convert between them. It has to stay in step with storedText, or equal values
    // would compare as different.
    if (v.isNull()) return QStringLiteral("<null>");
    switch (c.type) {
    case FieldType::Text:
    case FieldType::Memo:
        // A date that lands in a text column is expected in the day-first form: 7 May 2003 becomes
        // "07.05.2003", not the ISO form a date column is compared in.
        if (v.typeId() == QMetaType::QDate) return v.toDate().toString(QStringLiteral("dd.MM.yyyy"));
        return v.toString();
    case FieldType::Boolean:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case FieldType::Date:
        // A pure date is compared without a time, "2003-05-07", and a date with time as
        // "2003-05-07 00:00:00". If the import lost or added a time part, the two texts would
        // differ.
        if (v.typeId() == QMetaType::QDate) return v.toDate().toString(Qt::ISODate);
        return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    case FieldType::Double:
    case FieldType::Single:
    case FieldType::Currency:
        // Seventeen significant digits tell any two doubles apart, so a value rounded on its way
        // through the import shows up: 0.1 is written as 0.10000000000000001.
        return QString::number(v.toDouble(), 'g', 17);
    default:
        return QString::number(v.toLongLong());
    }
}
QString storedText(const QVariant &raw, const schema::ColumnDef &c) {
    // The engines' drivers may hand the same value back in different types; converting by the
    // column's type first lets one expected text serve both engines.
    const QVariant v = Database::fromEngine(raw, c.type);
    if (v.isNull()) return QStringLiteral("<null>");
    if (c.type == FieldType::Date && v.typeId() == QMetaType::QDateTime)
        return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (c.type == FieldType::Date) return v.toDate().toString(Qt::ISODate);
    if (c.type == FieldType::Boolean) return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (c.type == FieldType::Double || c.type == FieldType::Single)
        return QString::number(v.toDouble(), 'g', 17);
    return v.toString();
}

// Gives -1 when the table has no such column. The value comparison relies on that to recognise a
// table without a key; callers that use the result as an index directly need the column to be
// there.
int columnOf(const jw::Table &t, const QString &name) {
    for (int i = 0; i < t.columns.size(); ++i)
        if (t.columns[i].name == name) return i;
    return -1;
}

// Returns the path it was given so that the call can stand as the argument of importAccess.
QString writeFile(const QString &path, const jw::File &f) {
    jw::write(path, f);
    return path;
}

// An unreadable file gives an empty array, so comparing it with the non-empty bytes kept from
// before fails the test instead of passing unnoticed.
QByteArray bytesOf(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The condition is put into the statement as it stands: callers quote the names in it and pass the
// values through args. Left out, it counts the whole table.
qint64 count(Database &db, const QString &table, const QString &where = {}, const QVariantList &args = {}) {
    return db.scalar(QStringLiteral("SELECT count(*) FROM %1 %2").arg(db.quote(table), where), args)
        .toLongLong();
}

} // namespace

// Qt Test calls the private slots by name and runs a test once for each row its _data twin adds.
// Most twins add a row per engine under test, and the tests make a Target of their own for each
// run, so no run depends on what another left behind.
class ImportTest : public QObject {
    Q_OBJECT

    static void addEngines() { test::addEngineRows<Engine>(); }

  private slots:
    void importsEveryRowAndValue_data() { addEngines(); }
    // The description the file was written from serves as the truth: each of its tables is matched
    // with the import's report and then, row by row and column by column, with what the register
    // holds. The file is not read a second time, so a reading error cannot hide on both sides.
    void importsEveryRowAndValue() {
        QFETCH(Engine, engine);
        Target t(engine);
        const jw::File f = test::registerFile();
        const ImportReport rep = data::import::importAccess(writeFile(t.access(), f), t.conn);
        QCOMPARE(rep.jetVersion, 4);
        QVERIFY(rep.missingTables.isEmpty());
        auto db = Database::open(t.conn);

        for (const jw::Table &ft : f.tables) {
            const schema::TableDef *td = schema::table(ft.name);
            // Looked up by source name, since a table the register does not know is reported with
            // an empty target.
            const data::import::TableReport *tr = nullptr;
            for (const auto &x : rep.tables)
                if (x.source == ft.name) tr = &x;
            QVERIFY2(tr, qPrintable(ft.name));
            if (!td) {
                // A null definition means the schema has no such table. Exactly one name may come
                // this way; it has to appear in the report but must not be created in the
                // register.
                QCOMPARE(ft.name, test::fixture::UnknownTable);
                QVERIFY(tr->target.isEmpty());
                QVERIFY(!db->hasTable(ft.name));
                continue;
            }
            // The fixture's deleted list holds indexes into rows, and those rows are in the file
            // marked as deleted. With 10 rows and 1 deleted, 9 must be both read and written.
            const qint64 live = ft.rows.size() - ft.deleted.size();
            QCOMPARE(tr->read, live);
            QCOMPARE(tr->written, live);

            // Every live row by its key (Настройка has none in the old file: by order).
            const int keyCol = columnOf(ft, Key);
            QSqlQuery q = db->exec(
                QStringLiteral("SELECT * FROM %1 ORDER BY %2").arg(db->quote(ft.name), db->quote(Key)));
            // The rows are kept in two ways: by key, taken from the first column, for tables that
            // had one, and in key order for a table that had none, whose new keys are expected to
            // follow the order of the file.
            QHash<qint64, QSqlRecord> stored;
            QList<QSqlRecord> inOrder;
            while (q.next()) {
                stored.insert(q.value(0).toLongLong(), q.record());
                inOrder << q.record();
            }
            int ordinal = 0;
            for (int r = 0; r < ft.rows.size(); ++r) {
                if (ft.deleted.contains(r)) continue;
                const QVariantList &row = ft.rows[r];
                // The ordinal moves on for live rows of the keyless table alone, as deleted ones
                // were passed over above. A key or position that is not there yields an empty
                // record, which the next check turns into a message naming the row.
                const QSqlRecord rec =
                    keyCol >= 0 ? stored.value(row[keyCol].toLongLong()) : inOrder.value(ordinal++);
                QVERIFY2(!rec.isEmpty(),
                         qPrintable(QStringLiteral("%1: row %2 missing").arg(ft.name).arg(r)));
                for (int c = 0; c < ft.columns.size(); ++c) {
                    // A column the register does not have has nothing to be compared with; that it
                    // was reported as skipped is checked after the loop.
                    const schema::ColumnDef *cd = td->column(ft.columns[c].name);
                    if (!cd) continue;
                    const QString where = QStringLiteral("%1.%2, row %3").arg(ft.name, cd->name).arg(r);
                    const QVariant got = rec.value(cd->name);
                    // Passwords cannot be compared as text because the register holds hashes. A
                    // user with a password must have a hash record, one without must not.
                    if (ft.name == QStringLiteral("Пользователи") && cd->name == QStringLiteral("Пароль")) {
                        const QString clear = row[c].toString();
                        QCOMPARE(isHashRecord(got.toString()), !clear.isEmpty());
                        // A server account has no empty password: without one in the old file,
                        // the user waits for the administrator to give him one.
                        const bool waits = clear.isEmpty() && data::serverAccounts(*db);
                        // The result is compared with the expected refusal first: a waiting user
                        // must not get in with the empty password. The further checks apply to the
                        // others, who must get in with the old password and not with the same
                        // password plus one letter.
                        QCOMPARE(VerifyPassword(*db, row[0].toLongLong(), clear), !waits);
                        if (waits) continue;
                        QVERIFY2(VerifyPassword(*db, row[0].toLongLong(), clear), qPrintable(where));
                        QVERIFY(!VerifyPassword(*db, row[0].toLongLong(), clear + QStringLiteral("x")));
                        continue;
                    }
                    // The file's value of this field is not carried over: false is expected for
                    // each user, whatever the old file says.
                    if (ft.name == QStringLiteral("Пользователи") && cd->name == QStringLiteral("Работает")) {
                        QCOMPARE(storedText(got, *cd), QStringLiteral("false"));
                        continue;
                    }
                    // Both sides go through the register's column definition, so a field whose
                    // type changed between file and register is compared in its new type.
                    QCOMPARE(storedText(got, *cd), expectedText(row[c], *cd));
                }
            }
        }

        // What was skipped, defaulted and added is reported.
        bool skipped = false, defaulted = false;
        for (const auto &x : rep.tables) {
            if (x.target == QStringLiteral("Точки геодезические"))
                skipped = x.skippedColumns == QStringList{test::fixture::UnknownColumn};
            if (x.target == QStringLiteral("Номенклатура"))
                defaulted = x.defaultColumns == QStringList{test::fixture::MissingColumn};
        }
        QVERIFY(skipped);
        QVERIFY(defaulted);
        QCOMPARE(rep.passwordsHashed, 2);
        QCOMPARE(rep.addedRows.size(), 5); // four placeholders and the owner
        // One entry is expected for the reference as a whole. Just its beginning is compared, the
        // two ends of the reference, so the rest of the wording may change.
        QCOMPARE(rep.danglingReferences.size(), 1);
        QVERIFY2(rep.danglingReferences[0].startsWith(
                     QStringLiteral("Точки геодезические.Оператор → Пользователи")),
                 qPrintable(rep.danglingReferences[0]));
    }

    void keysAndReferencesStayIntact_data() { addEngines(); }
    // Imports 12 points, some of which name a user deleted in the old file, then works on the
    // result as the program would: counting, inserting, changing and deleting. The order matters,
    // because the counts are taken before the inserts change them.
    void keysAndReferencesStayIntact() {
        QFETCH(Engine, engine);
        Target t(engine);
        test::RegisterFixtureOptions o;
        o.points = 12;
        data::import::importAccess(writeFile(t.access(), test::registerFile(o)), t.conn);
        auto db = Database::open(t.conn);
        const QString points = QStringLiteral("Точки геодезические"), users = QStringLiteral("Пользователи");

        // The points of the deleted user still name it; the card leaves them out, as it did before.
        const qint64 orphans =
            count(*db, points, QStringLiteral("WHERE %1 = ?").arg(db->quote(QStringLiteral("Оператор"))),
                  {test::fixture::DeletedUser});
        QCOMPARE(orphans, 3);
        // The views' counts are kept from the import on; the card's leaves those points out.
        QVERIFY(db->keptCounts(points));
        // totalCount gives an int and count a qint64; QCOMPARE wants both sides of one type, hence
        // the casts.
        QCOMPARE(data::RecordSet::open(schema::points(), db.get())->totalCount(), int(count(*db, points)));
        // IN leaves out the 3 points whose user is gone, and would leave out a point with no user
        // at all, since a null is in no list.
        QCOMPARE(
            data::RecordSet::open(schema::pointCard(), db.get())->totalCount(),
            int(count(*db, points,
                      QStringLiteral("WHERE %1 IN (SELECT %2 FROM %3)")
                          .arg(db->quote(QStringLiteral("Оператор")), db->quote(Key), db->quote(users)))));
        // The import must not have made up a user to satisfy the dangling reference.
        QCOMPARE(count(*db, users, QStringLiteral("WHERE %1 = ?").arg(db->quote(Key)),
                       {test::fixture::DeletedUser}),
                 0);

        // New keys lie above the file's keys and above the keys Access handed out already.
        const qint64 user = db->insertReturningKey(users, {QStringLiteral("Имя")}, {QStringLiteral("Новый")});
        // The user's key is used for the point below, so that insert also shows that a reference
        // to a freshly added row is accepted.
        QCOMPARE(user, test::fixture::LastUserKey + 1);
        const qint64 point = db->insertReturningKey(
            points, {QStringLiteral("Имя"), QStringLiteral("Оператор")}, {QStringLiteral("Новая"), user});
        // Points are numbered from 0 in the fixture, so pointKey(11) is the key of the last of the
        // 12 and the new point must come directly after it.
        QCOMPARE(point, test::fixture::pointKey(o.points - 1) + 1);
        // The placeholder added to Поселения (keys 1, 2, 4) took a key above them.
        QCOMPARE(db->scalar(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?")
                                .arg(db->quote(Key), db->quote(QStringLiteral("Поселения")),
                                     db->quote(QStringLiteral("Название"))),
                            {schema::Placeholder})
                     .toLongLong(),
                 5);

        // The references are enforced for new rows; an old row with its dangling reference can
        // still be changed in its other fields.
        try {
            // No user has the key 999, so the engine itself has to refuse the row. Should it be
            // stored, QFAIL records the failure and returns from the test.
            db->insertReturningKey(points, {QStringLiteral("Имя"), QStringLiteral("Оператор")},
                                   {QStringLiteral("x"), 999});
            QFAIL("a reference to no row was stored");
        } catch (const data::DbError &e) {
            QCOMPARE(e.number(), data::err::ReferenceMissing);
        }
        // This changes the three points of the deleted user. An engine that checked the untouched
        // reference again would throw here, and the exception would fail the test.
        db->exec(QStringLiteral("UPDATE %1 SET %2 = ? WHERE %3 = ?")
                     .arg(db->quote(points), db->quote(QStringLiteral("Имя")),
                          db->quote(QStringLiteral("Оператор"))),
                 {QStringLiteral("Исправлено"), test::fixture::DeletedUser});
        try {
            // User 1 is named by points, so the delete must be refused with the layer's own error
            // number, the same on both engines.
            db->exec(QStringLiteral("DELETE FROM %1 WHERE %2 = 1").arg(db->quote(users), db->quote(Key)), {},
                     true);
            QFAIL("a user named by points was deleted");
        } catch (const data::DbError &e) {
            QCOMPARE(e.number(), data::err::DeleteRefused);
        }
    }

    // The names' order keys go in with the rows and the blocks are made after them: the register
    // needs no upkeep, every key is the one the layer writes, and each block's bound has as many
    // points before it as the blocks before it count.
    void orderAndBlocksMadeWithTheRows_data() { addEngines(); }
    // With blocks of 4 rather than the normal size, 41 points are enough to fill a good number of
    // blocks, so the bounds between them can be checked against counts made directly on the table.
    void orderAndBlocksMadeWithTheRows() {
        QFETCH(Engine, engine);
        // The block size is a setting of the whole process. The old value is taken by the member's
        // initialiser, which runs before the constructor's body sets 4, and is put back on any way
        // out, so a failed check here does not change the block size for later tests.
        struct SmallBlocks {
            int was = Database::blockSize();
            SmallBlocks() { Database::setBlockSize(4); }
            ~SmallBlocks() { Database::setBlockSize(was); }
        } small;
        Target t(engine);
        test::RegisterFixtureOptions o;
        o.points = 41;
        data::import::importAccess(writeFile(t.access(), test::registerFile(o)), t.conn);
        auto db = Database::open(t.conn);
        QVERIFY(!data::upkeepNeeded(*db));
        const QString points = db->quote(QStringLiteral("Точки геодезические")),
                      name = db->quote(QStringLiteral("Имя")),
                      order = db->quote(QStringLiteral("nt_order_Имя")),
                      gone = db->quote(QStringLiteral("Ликвидирован"));
        QSqlQuery q = db->exec(QStringLiteral("SELECT %1, %2 FROM %3").arg(name, order, points));
        int named = 0;
        while (q.next()) {
            const QString n = q.value(0).toString();
            // The two engines keep different order keys: SQLite the one data::orderKey makes, the
            // server the name in lower case. A null name reads as an empty text here.
            QCOMPARE(q.value(1).toString(), engine == Engine::SQLite ? data::orderKey(n) : n.toLower());
            named += q.value(0).isNull() ? 0 : 1;
        }
        // Makes sure the loop compared real names: with mostly null names or no rows it would have
        // passed without proving much.
        QVERIFY(named > 20);
        // On the server the counts are spread over a base table and a table of changes, and the
        // two have to be summed together to give the present number. UNION ALL is needed because a
        // plain UNION would merge equal rows and lose part of the sum.
        const QString blocks = engine == Engine::SQLite
                                   ? QStringLiteral("nt_point_blocks")
                                   : QStringLiteral("(SELECT o, b, n, nt_gone FROM nt_point_blocks UNION ALL "
                                                    "SELECT o, b, n, nt_gone FROM nt_point_blocks_chg)");
        // The counts of destroyed points are split in the same way on the server.
        const QString dated =
            engine == Engine::SQLite
                ? QStringLiteral("nt_point_blocks_gone")
                : QStringLiteral("(SELECT o, n FROM nt_point_blocks_gone UNION ALL SELECT o, n "
                                 "FROM nt_point_blocks_gone_chg)");
        const qint64 all = count(*db, QStringLiteral("Точки геодезические"));
        const qint64 destroyed = count(*db, QStringLiteral("Точки геодезические"),
                                       QStringLiteral("WHERE %1 IS NOT NULL").arg(gone));
        // Without a destroyed point the sums below would be null, read as 0 and equal to 0, and
        // the checks would prove nothing.
        QVERIFY(destroyed > 0);
        // The blocks are kept for two orders: 0 goes by key, 1 by the name's order key and then by
        // key, as the conditions built below show. This o hides the fixture options of the same
        // name.
        for (int o : {0, 1}) {
            const QString at = QStringLiteral("order %1").arg(o);
            // The blocks must account for all points in each order. The alias x is there for the
            // server, where a subquery in FROM has traditionally needed a name.
            QCOMPARE(db->scalar(QStringLiteral("SELECT sum(n) FROM %1 x WHERE o = ?").arg(blocks), {o})
                         .toLongLong(),
                     all);
            // The flag is a number in SQLite and a boolean on the server, which does not compare a
            // boolean with an integer, so the bound value has to differ by engine.
            QCOMPARE(
                db->scalar(QStringLiteral("SELECT sum(n) FROM %1 x WHERE o = ? AND nt_gone = ?").arg(blocks),
                           {o, db->engine() == Engine::SQLite ? QVariant(1) : QVariant(true)})
                    .toLongLong(),
                destroyed);
            QCOMPARE(db->scalar(QStringLiteral("SELECT sum(n) FROM %1 x WHERE o = ?").arg(dated), {o})
                         .toLongLong(),
                     destroyed);
            // Read whole before the counts are asked: another query cuts a server's result short.
            QList<QVariantList> bounds;
            for (QSqlQuery b = db->exec(
                     QStringLiteral("SELECT b, v, k FROM nt_point_bounds WHERE o = ? AND b > 0 ORDER BY b"),
                     {o});
                 b.next();)
                bounds << QVariantList{b.value(0), b.value(1), b.value(2)};
            // Full blocks of 4 would make 11 blocks of 41 points and so 10 bounds above block 0.
            // Asking for at least 5 leaves room for other ways of filling while making sure the
            // loop has bounds to check.
            QVERIFY2(bounds.size() >= 5, qPrintable(at));
            for (const QVariantList &b : bounds) {
                // Selects the points that stand before a bound. By key, k alone decides. By name,
                // points without an order key come first, and equal names are told apart by key:
                // with a bound of ("а", 7), the point ("а", 5) lies before it and ("а", 7) does
                // not.
                const QString before =
                    o == 0 ? QStringLiteral("WHERE %1 < ?").arg(db->quote(Key))
                           : QStringLiteral("WHERE %1 IS NULL OR (%1 IS NOT NULL AND (%1, %2) < (?, ?))")
                                 .arg(order, db->quote(Key));
                const QVariantList args = o == 0 ? QVariantList{b[2]} : QVariantList{b[1], b[2]};
                // If the blocks before block 2 hold 4 points each, their counts add up to 8 and
                // exactly 8 points must lie before its bound. A point filed in the wrong block, or
                // a bound placed wrongly, makes the two numbers differ.
                QCOMPARE(
                    db->scalar(QStringLiteral("SELECT sum(n) FROM %1 x WHERE o = ? AND b < ?").arg(blocks),
                               {o, b[0]})
                        .toLongLong(),
                    count(*db, QStringLiteral("Точки геодезические"), before, args));
            }
        }
    }

    // Characters a bulk load's own text form escapes, and texts that look like its null, come
    // over as they were.
    void textsKeptCharacterForCharacter_data() { addEngines(); }
    // Puts awkward texts into the names of the first points before the file is written and reads
    // them back one by one by key, as the order of rows in a table is not to be relied on.
    void textsKeptCharacterForCharacter() {
        QFETCH(Engine, engine);
        // In the text form of PostgreSQL's COPY a tab ends a field, a line break ends a row, \N is
        // null and \. alone ends the data; a backslash starts an escape. Left unescaped, these
        // would shift fields, vanish or cut the load short. The empty text must not be mixed up
        // with null either.
        const QStringList texts{
            QStringLiteral("таб\tи\nстрока\r"), QStringLiteral("\\N"), QStringLiteral("\\"),
            QStringLiteral("C:\\Кроки\\1.bmp"), QStringLiteral(""),    QStringLiteral("\\.")};
        Target t(engine);
        test::RegisterFixtureOptions o;
        o.points = 10;
        jw::File f = test::registerFile(o);
        QList<qint64> keys;
        for (jw::Table &tb : f.tables) {
            if (tb.name != QStringLiteral("Точки геодезические")) continue;
            const int name = columnOf(tb, QStringLiteral("Имя")), key = columnOf(tb, Key);
            for (int i = 0; i < texts.size(); ++i) {
                // The texts go to rows 0 to 5, so the fixture needs at least six live points; it
                // is asked for 10.
                tb.rows[i][name] = texts[i];
                keys << tb.rows[i][key].toLongLong();
            }
        }
        data::import::importAccess(writeFile(t.access(), f), t.conn);
        auto db = Database::open(t.conn);
        for (int i = 0; i < texts.size(); ++i)
            QCOMPARE(db->scalar(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?")
                                    .arg(db->quote(QStringLiteral("Имя")),
                                         db->quote(QStringLiteral("Точки геодезические")), db->quote(Key)),
                                {keys[i]}),
                     QVariant(texts[i]));
    }

    // The two flags say whether the old file has the settings row and the owner's row. They are
    // varied together: both there or both missing.
    void requiredRowsAddedOnlyWhenMissing_data() {
        QTest::addColumn<Engine>("engine");
        QTest::addColumn<bool>("settings");
        QTest::addColumn<bool>("owner");
        for (Engine e : test::engines()) {
            const QString n = test::engineName(e);
            QTest::newRow(qPrintable(n + ", both present")) << e << true << true;
            QTest::newRow(qPrintable(n + ", both missing")) << e << false << false;
        }
    }
    // Each row must be reported as added exactly when the file lacked it, and in either case the
    // table must end with one such row: not none, and not a second beside the old one.
    void requiredRowsAddedOnlyWhenMissing() {
        QFETCH(Engine, engine);
        QFETCH(bool, settings);
        QFETCH(bool, owner);
        Target t(engine);
        test::RegisterFixtureOptions o;
        o.points = 4;
        o.settingsRow = settings;
        o.ownerRow = owner;
        const ImportReport rep =
            data::import::importAccess(writeFile(t.access(), test::registerFile(o)), t.conn);
        auto db = Database::open(t.conn);
        QCOMPARE(rep.addedRows.contains(QStringLiteral("Настройка")), !settings);
        QCOMPARE(rep.addedRows.contains(QStringLiteral("Организации: владелец установки")), !owner);
        QCOMPARE(count(*db, QStringLiteral("Настройка")), 1);
        QCOMPARE(count(*db, QStringLiteral("Организации"),
                       QStringLiteral("WHERE %1 = 0").arg(db->quote(QStringLiteral("Тип")))),
                 1);
        // Every reference table holds exactly one placeholder: kept where the file had it.
        for (const auto &[table, field] : schema::placeholderTables())
            QCOMPARE(count(*db, table, QStringLiteral("WHERE %1 = ?").arg(db->quote(field)),
                           {schema::Placeholder}),
                     1);
        // In this table the placeholder must have the key 1, with the optional rows and without
        // them.
        QCOMPARE(db->scalar(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?")
                                .arg(db->quote(Key), db->quote(QStringLiteral("Марки")),
                                     db->quote(QStringLiteral("Имя"))),
                            {schema::Placeholder})
                     .toLongLong(),
                 1);
        // The pictures folder is the column after the key, whatever order the old table had.
        QSqlQuery q =
            db->exec(QStringLiteral("SELECT * FROM %1").arg(db->quote(QStringLiteral("Настройка"))));
        QVERIFY(q.next());
        // Read by position on purpose, to check the order of columns. A path from the old file is
        // kept as written, backslashes included, while the row added by the import has the
        // relative folder.
        QCOMPARE(q.value(1).toString(), settings ? QStringLiteral("D:\\Кроки\\") : QStringLiteral("Кроки/"));
        if (!owner) // added as a new register has it: the bank left unchosen
            QVERIFY(db->scalar(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = 0")
                                   .arg(db->quote(QStringLiteral("Банк")),
                                        db->quote(QStringLiteral("Организации")),
                                        db->quote(QStringLiteral("Тип"))))
                        .isNull());
    }

    // Jet 3 text in Windows-1251, also when the header names the Latin code page.
    void jet3Cyrillic_data() {
        QTest::addColumn<Engine>("engine");
        QTest::addColumn<int>("header");
        QTest::addColumn<int>("option");
        for (Engine e : test::engines()) {
            const QString n = test::engineName(e);
            QTest::newRow(qPrintable(n + ", header 1251")) << e << 1251 << 0;
            QTest::newRow(qPrintable(n + ", header 1252")) << e << 1252 << 0;
            QTest::newRow(qPrintable(n + ", header 1252, --codepage 1251")) << e << 1252 << 1251;
        }
    }
    // Builds a small Jet 3 file by hand with users, towns and points. Jet 3 stores text in single
    // bytes, so a wrong code page garbles the names of tables and columns as well as the values,
    // and nothing would be found by name.
    void jet3Cyrillic() {
        QFETCH(Engine, engine);
        QFETCH(int, header);
        QFETCH(int, option);
        Target t(engine);
        jw::File f;
        f.version = 3;
        f.codePage = 1251;
        jw::Table users;
        users.name = QStringLiteral("Пользователи");
        users.columns = {jw::key(), jw::col(QStringLiteral("Имя"), jw::Text, 50),
                         jw::col(QStringLiteral("Пароль"), jw::Text, 10),
                         jw::col(QStringLiteral("Допуск"), jw::Integer, 0),
                         jw::col(QStringLiteral("Работает"), jw::Bool, 0)};
        users.rows = {{1, QStringLiteral("Ёжиков Щ."), QStringLiteral("ПарольЖ1"), 1, true}};
        jw::Table towns;
        towns.name = QStringLiteral("Поселения");
        towns.columns = {jw::key(), jw::col(QStringLiteral("Название"), jw::Text, 50)};
        towns.rows = {{1, QStringLiteral("не определено")}, {7, QStringLiteral("Пос. Юрьевка «Ъ»")}};
        jw::Table points;
        points.name = QStringLiteral("Точки геодезические");
        points.columns = {jw::key(), jw::col(QStringLiteral("Имя"), jw::Text, 50)};
        points.rows = {{1, QStringLiteral("Пп Ёлкино")}};
        f.tables = {users, towns, points};
        QByteArray bytes = jw::build(f);
        // The header holds the code page masked, low byte first. XOR with the difference turns one
        // value into the other without knowing the mask. 1251 is 0x04E3 and 1252 is 0x04E4, so
        // delta is 0x0007: the byte at 0x3c changes by 7 and the one at 0x3d stays. For a header
        // of 1251 delta is 0.
        const quint16 delta = quint16(header ^ f.codePage);
        bytes[0x3c] = char(bytes[0x3c] ^ (delta & 0xff));
        bytes[0x3d] = char(bytes[0x3d] ^ (delta >> 8));
        QFile out(t.access());
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        out.close();

        data::import::ImportOptions io;
        io.codePage = option;
        const ImportReport rep = data::import::importAccess(t.access(), t.conn, io);
        QCOMPARE(rep.jetVersion, 3);
        // Expected in all three cases, so where the header says 1252 and no option is given the
        // importer has to settle on 1251 by itself.
        QCOMPARE(rep.codePage, 1251);
        // A missing table is merely reported here, as no row in this file refers to it. Where rows
        // do refer to it, damagedCatalogRows expects the import to be refused.
        QVERIFY(rep.missingTables.contains(QStringLiteral("Банки")));
        auto db = Database::open(t.conn);
        QCOMPARE(db->scalar(QStringLiteral("SELECT %1 FROM %2")
                                .arg(db->quote(QStringLiteral("Имя")), db->quote(users.name)))
                     .toString(),
                 QStringLiteral("Ёжиков Щ."));
        // The hash is made from the decoded text, so this fails if the password was read in the
        // wrong code page.
        QVERIFY(VerifyPassword(*db, 1, QStringLiteral("ПарольЖ1")));
        // Key 7 must come over as 7, not be renumbered to 2 after the first row.
        QCOMPARE(
            db->scalar(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = 7")
                           .arg(db->quote(QStringLiteral("Название")), db->quote(towns.name), db->quote(Key)))
                .toString(),
            QStringLiteral("Пос. Юрьевка «Ъ»"));
        QCOMPARE(count(*db, towns.name), 2); // the placeholder was there already
    }

    void refusesAnExistingTarget_data() { addEngines(); }
    // What already lies at the target is not a register in either case: a file of plain text, or a
    // database with one strange table. The refusal therefore has to rest on the target existing,
    // not on what it contains.
    void refusesAnExistingTarget() {
        QFETCH(Engine, engine);
        Target t(engine);
        writeFile(t.access(), test::registerFile({4, true, false, 0}));
        QByteArray before;
        if (engine == Engine::SQLite) {
            QFile f(t.conn.path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("an existing register");
            f.close();
            before = bytesOf(t.conn.path);
        } else {
            // The connection is closed at the end of this block, before the import looks at the
            // database.
            auto d = Database::createEmpty(t.conn);
            d->execDirect(QStringLiteral("CREATE TABLE keep (a integer)"));
        }
        try {
            data::import::importAccess(t.access(), t.conn);
            QFAIL("an existing database was overwritten");
        } catch (const ImportError &e) {
            // ImportError is also thrown for damaged or unsuitable files, so the message is
            // checked to make sure the existing target was the reason.
            QVERIFY2(e.text().contains(QStringLiteral("не будет перезаписана")), qPrintable(e.text()));
        }
        if (engine == Engine::SQLite) {
            // Beyond the message, the old content must be untouched and no half-made file may lie
            // beside it; on the server the one table must still be the only one.
            QCOMPARE(bytesOf(t.conn.path), before);
            QCOMPARE(t.leftovers({QStringLiteral("Main.mdb")}),
                     QStringList{QFileInfo(t.conn.path).fileName()});
        } else {
            auto d = Database::open(t.conn);
            QCOMPARE(d->tables(), QStringList{QStringLiteral("keep")});
        }
    }

    // The failure names the damage to do and the message is a part of the error expected for it.
    // Row numbers in messages count from 1: the text put in rows[1] is reported as row 2. For a
    // cancelled import the type of the exception is checked instead of the message.
    void failuresLeaveNothingBehind_data() {
        QTest::addColumn<Engine>("engine");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("message");
        for (Engine e : test::engines()) {
            const QString n = test::engineName(e) + QStringLiteral(", ");
            QTest::newRow(qPrintable(n + "truncated file")) << e << "truncated"
                                                            << "обрезан";
            QTest::newRow(qPrintable(n + "text too long for the register"))
                << e << "long"
                << QStringLiteral(
                       "Таблица «Поселения», строка 2 (Код 2): Поле 'Название' принимает не более 50");
            QTest::newRow(qPrintable(n + "not a number"))
                << e << "number" << QStringLiteral("Таблица «Точки геодезические», строка 3 (Код 8)");
            QTest::newRow(qPrintable(n + "two rows with one key"))
                << e << "duplicate" << QStringLiteral("Таблица «Банки», строка 2");
            // Takes 150 points instead of 20, so that the refused row lies inside a larger load
            // and the message still has to name exactly that row and its key.
            QTest::newRow(qPrintable(n + "a refused row among many"))
                << e << "duplicate point"
                << QStringLiteral("Таблица «Точки геодезические», строка 61 (Код 32)");
            QTest::newRow(qPrintable(n + "cancelled")) << e << "cancel" << QStringLiteral("прервано");
            // Damage that once came out as an empty register, or one nobody could log in to.
            QTest::newRow(qPrintable(n + "catalog page zeroed"))
                << e << "catalog zeroed" << QStringLiteral("в системном каталоге записано");
            QTest::newRow(qPrintable(n + "catalog page swapped with another"))
                << e << "catalog swapped" << QStringLiteral("в системном каталоге записано");
            QTest::newRow(qPrintable(n + "a table's page zeroed"))
                << e << "table zeroed" << QStringLiteral("прочитано только");
            QTest::newRow(qPrintable(n + "no register table"))
                << e << "foreign" << QStringLiteral("нет ни одной таблицы реестра");
            QTest::newRow(qPrintable(n + "no users table"))
                << e << "no users" << QStringLiteral("нет таблицы «Пользователи»");
            QTest::newRow(qPrintable(n + "no points table"))
                << e << "no points" << QStringLiteral("нет таблицы «Точки геодезические»");
            QTest::newRow(qPrintable(n + "users table empty"))
                << e << "users empty" << QStringLiteral("некому");
            QTest::newRow(qPrintable(n + "Jet 3 in a code page no name reads in"))
                << e << "code page" << QStringLiteral("попробуйте другую");
        }
    }

    // The data pages of the table whose definition is at `tdef` (2: the catalog).
    static QList<int> dataPages(const QByteArray &bytes, int pageSize, quint32 tdef) {
        QList<int> r;
        for (int p = 1; p * pageSize < bytes.size(); ++p) {
            const auto *b = reinterpret_cast<const uchar *>(bytes.constData()) + qsizetype(p) * pageSize;
            if (b[0] == 0x01 && quint32(b[4] | b[5] << 8 | b[6] << 16 | quint32(b[7]) << 24) == tdef) r << p;
        }
        return r;
    }
    // Damage comes at two levels. Wrong content is put into the description before jw::build,
    // giving a well-formed file with bad data; broken pages are made in the finished bytes. Then
    // the import must throw the right error and leave neither a target nor other files, with the
    // source unchanged.
    void failuresLeaveNothingBehind() {
        QFETCH(Engine, engine);
        QFETCH(QString, failure);
        QFETCH(QString, message);
        Target t(engine);
        test::RegisterFixtureOptions o;
        // The duplicated point is placed in rows[60], which 20 points would not reach.
        o.points = failure == QLatin1String("duplicate point") ? 150 : 20;
        jw::File f = test::registerFile(o);
        for (jw::Table &tb : f.tables) {
            if (failure == QLatin1String("long") && tb.name == QStringLiteral("Поселения")) {
                // The column in the file is widened to 255 so that the file itself is valid and it
                // is the register's limit of 50 characters that refuses the text.
                tb.columns[1].size = 255;
                tb.rows[1][1] = QStringLiteral(
                    "Очень длинное название поселения, которое не помещается в пятьдесят знаков");
            }
            if (failure == QLatin1String("number") && tb.name == QStringLiteral("Точки геодезические")) {
                // The whole column becomes text with a decimal comma, such as "1234,500". The
                // error is expected at row 3, so the two rows before it have to be accepted:
                // numbers kept as text are converted, and just the one that is not a number is
                // refused.
                const int x = columnOf(tb, QStringLiteral("X"));
                tb.columns[x] = jw::col(QStringLiteral("X"), jw::Text, 20);
                for (QVariantList &r : tb.rows)
                    r[x] =
                        QString::number(r[x].toDouble(), 'f', 3).replace(QLatin1Char('.'), QLatin1Char(','));
                tb.rows[2][x] = QStringLiteral("12 345,6 м");
            }
            if (failure == QLatin1String("duplicate") && tb.name == QStringLiteral("Банки"))
                tb.rows[1][0] = tb.rows[0][0];
            if (failure == QLatin1String("duplicate point") &&
                tb.name == QStringLiteral("Точки геодезические"))
                tb.rows[60][0] = tb.rows[10][0];
        }
        auto drop = [&](const QString &name) {
            f.tables.erase(std::remove_if(f.tables.begin(), f.tables.end(),
                                          [&](const jw::Table &tb) { return tb.name == name; }),
                           f.tables.end());
        };
        if (failure == QLatin1String("foreign")) {
            jw::Table other;
            other.name = QStringLiteral("Склад");
            other.columns = {jw::key(), jw::col(QStringLiteral("Товар"), jw::Text, 50)};
            other.rows = {{1, QStringLiteral("Тахеометр")}};
            f.tables = {other};
        }
        if (failure == QLatin1String("no users")) drop(QStringLiteral("Пользователи"));
        if (failure == QLatin1String("no points")) drop(QStringLiteral("Точки геодезические"));
        if (failure == QLatin1String("users empty"))
            for (jw::Table &tb : f.tables)
                if (tb.name == QStringLiteral("Пользователи")) {
                    // The deleted list points into rows by index, so it has to be emptied together
                    // with them, and so is moved.
                    tb.rows.clear();
                    tb.deleted.clear();
                    tb.moved.clear();
                }
        if (failure == QLatin1String("code page")) {
            // A Jet 3 register, read as UTF-8: no name of it reads.
            jw::File j3;
            // Jet 3 is needed because Jet 4 keeps its text in Unicode, where the code page option
            // would make no difference. Cyrillic letters in Windows-1251 are bytes that do not
            // form valid UTF-8 in a row, so no table name can be recognised.
            j3.version = 3;
            j3.codePage = 1251;
            for (const jw::Table &tb : f.tables)
                if (tb.name == QStringLiteral("Поселения")) j3.tables << tb;
            jw::Table users;
            users.name = QStringLiteral("Пользователи");
            users.columns = {jw::key(), jw::col(QStringLiteral("Имя"), jw::Text, 50)};
            users.rows = {{1, QStringLiteral("Ёжиков")}};
            j3.tables << users;
            f = j3;
        }
        QByteArray bytes = jw::build(f);
        // Taken from f after it may have been replaced by the Jet 3 file: pages are 2048 bytes
        // there and 4096 in Jet 4.
        const int pageSize = f.version == 3 ? 2048 : 4096;
        if (failure == QLatin1String("truncated")) bytes.truncate(bytes.size() * 2 / 3);
        if (failure.startsWith(QLatin1String("catalog")) || failure == QLatin1String("table zeroed")) {
            // The catalog's definition is at page 2; the first user table's right after it.
            const QList<int> pages =
                dataPages(bytes, pageSize, failure == QLatin1String("table zeroed") ? 3 : 2);
            // If no page matched, nothing would be damaged and the test would check an intact
            // file.
            QVERIFY(!pages.isEmpty());
            const qsizetype at = qsizetype(pages.first()) * pageSize;
            if (failure == QLatin1String("catalog swapped")) {
                const QList<int> other = dataPages(bytes, pageSize, 3);
                QVERIFY(!other.isEmpty());
                const qsizetype to = qsizetype(other.first()) * pageSize;
                // Both pages are copied out before either is overwritten, otherwise the second
                // would get its own content back. Each remains a well-formed data page, but stands
                // in the place of the other and names the other's table.
                const QByteArray a = bytes.mid(at, pageSize), b = bytes.mid(to, pageSize);
                bytes.replace(at, pageSize, b);
                bytes.replace(to, pageSize, a);
            } else {
                // The replacement is as long as the page, so the file keeps its size and the
                // damage cannot be noticed by length.
                bytes.replace(at, pageSize, QByteArray(pageSize, '\0'));
            }
        }
        // Written here rather than through writeFile, which would build an undamaged file from the
        // description.
        QFile out(t.access());
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        out.close();

        data::import::ImportOptions io;
        if (failure == QLatin1String("code page")) io.codePage = 65001;
        qint64 seen = 0;
        // Returning false stops the import. It is done once points have been written, not at the
        // start, so that there is something in the target to be cleared away; seen proves that
        // this stage was reached.
        if (failure == QLatin1String("cancel"))
            io.progress = [&](const QString &table, qint64 done, qint64) {
                seen = done;
                return !(table == QStringLiteral("Точки геодезические") && done > 0);
            };
        try {
            data::import::importAccess(t.access(), t.conn, io);
            // Handlers are tried in order, so a cancellation is caught here before the general
            // handler below could judge it by its message.
            QFAIL("the import went through");
        } catch (const ImportCancelled &) {
            QCOMPARE(failure, QStringLiteral("cancel"));
            QVERIFY(seen > 0);
        } catch (const ImportError &e) {
            QVERIFY2(e.text().contains(message), qPrintable(e.text()));
        }
        // Checked after each kind of failure: no target, nothing but the Access file in the
        // folder, and that file byte for byte as it was written.
        QVERIFY(!t.exists());
        QCOMPARE(t.leftovers({QStringLiteral("Main.mdb")}), QStringList());
        QCOMPARE(bytesOf(t.access()), bytes);
    }

    // A NUL in a text (a damaged page) ends the text on both engines alike, and the report says where.
    void nulInTextsCutAlike_data() { addEngines(); }
    // Puts a NUL into a text field of the first two points, one short and one long, and expects
    // the part before it in the register and a line for each in the report.
    void nulInTextsCutAlike() {
        QFETCH(Engine, engine);
        Target t(engine);
        jw::File f = test::registerFile();
        QString table, column;
        QList<qint64> keys;
        for (jw::Table &tb : f.tables) {
            if (tb.name != QStringLiteral("Точки геодезические")) continue;
            // The condition on column ends the search at the first memo field, so both rows are
            // changed in the same one.
            for (int c = 0; c < tb.columns.size() && column.isEmpty(); ++c)
                if (tb.columns[c].type == jw::Memo) {
                    column = tb.columns[c].name;
                    tb.rows[0][c] = QStringLiteral("до") + QChar(0) + QStringLiteral("после");
                    // 3000 Cyrillic letters take 6000 bytes in Jet 4, more than a page of 4096, so
                    // this text cannot be read from a single page as the short one can.
                    tb.rows[1][c] = QString(3000, QChar(0x0416)) + QChar(0) + QStringLiteral("хвост");
                }
            table = tb.name;
            keys = {tb.rows[0][0].toLongLong(), tb.rows[1][0].toLongLong()};
        }
        QVERIFY(!column.isEmpty());
        writeFile(t.access(), f);
        const ImportReport r = data::import::importAccess(t.access(), t.conn);
        QStringList cut;
        for (const data::import::TableReport &tr : r.tables)
            if (tr.target == table) cut = tr.cutTexts;
        // The row is counted from 1 and followed by its key and field, so the place can be found
        // in the old program. The additional parentheses keep QCOMPARE from splitting the braced
        // list at its commas.
        QCOMPARE(cut, (QStringList{QStringLiteral("строка 1 (Код %1), поле «%2»").arg(keys[0]).arg(column),
                                   QStringLiteral("строка 2 (Код %1), поле «%2»").arg(keys[1]).arg(column)}));
        auto db = Database::open(t.conn);
        const QString sql = QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?")
                                .arg(db->quote(column), db->quote(table), db->quote(Key));
        QCOMPARE(db->scalar(sql, {keys[0]}).toString(), QStringLiteral("до"));
        QCOMPARE(db->scalar(sql, {keys[1]}).toString(), QString(3000, QChar(0x0416)));
    }

    // A catalog row damaged or a table's name garbled must not lose a table of the register: the file
    // is refused, or the table comes over whole.
    void damagedCatalogRows_data() {
        // Each case names the damage, the table it is done to and a part of the expected error; an
        // empty message means that the table must come over whole.
        QTest::addColumn<Engine>("engine");
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("message"); // empty: imported whole
        for (Engine e : test::engines()) {
            auto row = [&](const char *tag, const char *damage, const QString &table,
                           const QString &message) {
                QTest::newRow(qPrintable(test::engineName(e) + ": " + tag))
                    << e << damage << table << message;
            };
            row("a table's type null", "null type", "Банки", "без номера, типа или имени");
            row("a table's number null", "null id", "Номенклатура", "без номера, типа или имени");
            row("a type no object has", "type 77", "Отчет", "неизвестный тип объекта 77");
            // Taken for a query, the table simply seems absent. What gives it away is the rows of
            // another table that refer to its records, and the same goes for the garbled name and
            // the missing table below.
            row("a table taken for a query", "type 5", "Банки",
                "нет таблицы «Банки», хотя на её записи ссылаются строки таблицы «Организации»");
            row("a name garbled", "name", "Типы знаков",
                "нет таблицы «Типы знаков», хотя на её записи ссылаются строки таблицы «Точки "
                "геодезические»");
            row("a referenced table missing", "drop", "Номенклатура",
                "нет таблицы «Номенклатура», хотя на её записи ссылаются");
            row("flags marking a table as the system's", "system flags", "Банки", "");
        }
    }
    // The damage is put into the description of one table's catalog entry, so the file is
    // otherwise well formed and the importer has nothing but the entry, or the references to the
    // table, to notice it by.
    void damagedCatalogRows() {
        QFETCH(Engine, engine);
        QFETCH(QString, damage);
        QFETCH(QString, table);
        QFETCH(QString, message);
        Target t(engine);
        jw::File f = test::registerFile();
        // Stays -1 if no fixture table has the given name, so a misspelt case fails below instead
        // of importing an undamaged file.
        qint64 rows = -1;
        for (qsizetype i = 0; i < f.tables.size(); ++i) {
            jw::Table &tb = f.tables[i];
            if (tb.name != table) continue;
            rows = tb.rows.size() - tb.deleted.size();
            if (damage == "null type") tb.catalog.nullType = true;
            if (damage == "null id") tb.catalog.nullId = true;
            if (damage == "type 77") tb.catalog.type = 77;
            if (damage == "type 5") tb.catalog.type = 5;
            // Exchanges the first letter for an Arabic one and keeps the rest, so the name has its
            // old length but matches no table of the register.
            if (damage == "name") tb.name = QString(QChar(0x0622)) + tb.name.mid(1);
            if (damage == "system flags") tb.catalog.flags = qint64(0x80000002);
            // Removing the table leaves the reference tb pointing at nothing valid, so this comes
            // last and the loop is left directly afterwards.
            if (damage == "drop") f.tables.removeAt(i);
            break;
        }
        QVERIFY(rows >= 0);
        writeFile(t.access(), f);
        if (message.isEmpty()) {
            const ImportReport r = data::import::importAccess(t.access(), t.conn);
            QVERIFY(r.missingTables.isEmpty());
            // Starts at -1 so that a table absent from the report cannot pass for one with no
            // rows.
            qint64 written = -1;
            for (const data::import::TableReport &tr : r.tables)
                if (tr.target == table) written = tr.written;
            QCOMPARE(written, rows);
            return;
        }
        try {
            data::import::importAccess(t.access(), t.conn);
            QFAIL("the import went through");
        } catch (const ImportError &e) {
            QVERIFY2(e.text().contains(message), qPrintable(e.text()));
        }
        QVERIFY(!t.exists());
    }

    // The start-up conversion of an Access Main.mdb.
    void convertInPlace_data() {
        QTest::addColumn<QString>("outcome");
        QTest::newRow("converted") << "converted";
        QTest::newRow("cancelled") << "cancel";
        QTest::newRow("damaged file") << "damaged";
        QTest::newRow("not an Access file") << "foreign";
    }
    // Runs on SQLite alone, since the conversion puts the new register in the place of the file
    // itself. On success the old file lives on under another name; on any failure Main.mdb must be
    // as before and alone in its folder.
    void convertInPlace() {
        QFETCH(QString, outcome);
        Target t(Engine::SQLite);
        test::RegisterFixtureOptions o;
        o.points = 10;
        QByteArray original = jw::build(test::registerFile(o));
        // Cuts one Jet 4 page off the end, so the remaining file still consists of whole pages.
        if (outcome == QLatin1String("damaged")) original.truncate(original.size() - 4096);
        // The text an SQLite file begins with: it is not an Access file, and the conversion has to
        // refuse it rather than replace it.
        if (outcome == QLatin1String("foreign")) original = "SQLite format 3";
        const QString main = t.access();
        {
            // The inner block closes the file, so all bytes are written and no handle is open when
            // the conversion replaces it.
            QFile f(main);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(original);
        }
        QStringList tables;
        // Notes the tables in the order they are first reported. When cancelling, the first two go
        // through and the third gets false, so the conversion is stopped midway and not before it
        // began.
        auto progress = [&](const QString &table, qint64, qint64) {
            if (!tables.contains(table)) tables << table;
            return outcome != QLatin1String("cancel") || tables.size() < 3;
        };
        if (outcome == QLatin1String("converted")) {
            const ImportReport rep = data::import::convertInPlace(main, progress);
            QVERIFY(!data::import::isAccessFile(main));
            QVERIFY(data::import::isAccessFile(rep.accessCopy));
            QCOMPARE(QFileInfo(rep.accessCopy).dir(), QFileInfo(main).dir());
            QVERIFY2(QFileInfo(rep.accessCopy).fileName().startsWith(QStringLiteral("Main.access-")),
                     qPrintable(rep.accessCopy));
            QVERIFY(rep.accessCopy.endsWith(QStringLiteral(".mdb")));
            QCOMPARE(bytesOf(rep.accessCopy), original);
            // The copy's name has a part that is not known beforehand, so it is taken from the
            // report; sorting brings the list into the order the folder is listed in.
            QStringList files{QStringLiteral("Main.mdb"), QFileInfo(rep.accessCopy).fileName()};
            files.sort();
            QCOMPARE(t.leftovers({}), files);
            // The import starts with the first table of the schema, whatever table comes first in
            // the file.
            QCOMPARE(tables.first(), schema::tables().first().name);
            auto db = Database::open(ConnectionInfo::parse(main));
            QCOMPARE(count(*db, QStringLiteral("Точки геодезические")), 10);
            QVERIFY(VerifyPassword(*db, 1, test::fixture::AdminPassword));
            return;
        }
        try {
            data::import::convertInPlace(main, progress);
            QFAIL("converted anyway");
        } catch (const ImportError &e) {
            QVERIFY(!e.text().isEmpty());
        }
        // The same holds for a cancelled, a damaged and a foreign file: the original bytes are in
        // place, and neither a copy nor a half-made register remains.
        QCOMPARE(bytesOf(main), original);
        QCOMPARE(t.leftovers({}), QStringList{QStringLiteral("Main.mdb")});
    }

    void adminCommand_data() {
        QTest::addColumn<QStringList>("args"); // %A: the Access file, %T: the target
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("output");
        QTest::addColumn<bool>("created");
        // Checks the line of the report with its column spacing, so a change to the table's layout
        // needs a change here. The fixture is made with 6 points, and both numbers must show them.
        QTest::newRow("imports") << QStringList{"import", "%A", "--database", "%T"} << 0
                                 << QStringLiteral("Точки геодезические          6          6") << true;
        QTest::newRow("reports the unknown table") << QStringList{"import", "%A", "--database=%T"} << 0
                                                   << QStringLiteral("Пропущена таблица «Временная»") << true;
        QTest::newRow("code page option")
            << QStringList{"import", "--codepage", "1251", "%A", "--database", "%T"} << 0
            << QStringLiteral("Перенесено строк") << true;
        // Names the Access file as its own target. The exit code is 1, as for an import that
        // fails; a command line that cannot be understood gives 2. The created column concerns %T,
        // which is not used here and must not appear.
        QTest::newRow("existing target") << QStringList{"import", "%A", "--database", "%A"} << 1
                                         << QStringLiteral("уже существует") << false;
        QTest::newRow("no file given")
            << QStringList{"import", "--database", "%T"} << 2 << QStringLiteral("Использование") << false;
        QTest::newRow("bad code page")
            << QStringList{"import", "%A", "--codepage", "кп"} << 2 << QStringLiteral("1251") << false;
        QTest::newRow("missing file") << QStringList{"import", "нет.mdb", "--database", "%T"} << 1
                                      << QStringLiteral("не найден") << false;
    }
    // Runs the real program as a process of its own and judges it by exit code, output and the
    // files it leaves.
    void adminCommand() {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, output);
        QFETCH(bool, created);
        const QString bin =
            QDir(qEnvironmentVariable("NORTAP_BINARY_DIR")).filePath(QStringLiteral("nortap-admin"));
        // The program is a separate build target, so its absence skips the test and does not count
        // as a failure.
        if (!QFileInfo::exists(bin)) QSKIP("nortap-admin is not built");
        Target t(Engine::SQLite);
        writeFile(t.access(), test::registerFile({6, true, false, 0}));
        // Replaces within the argument, so that the form --database=%T works as well as a path
        // standing alone.
        for (QString &a : args)
            a.replace(QStringLiteral("%A"), t.access()).replace(QStringLiteral("%T"), t.conn.path);
        QProcess p;
        // The relative name нет.mdb is looked for in the test's folder, and anything the program
        // writes to its working directory is counted by leftovers below.
        p.setWorkingDirectory(t.dir.path());
        p.start(bin, args);
        // Allows two minutes. It is also false when the program could not be started at all.
        QVERIFY(p.waitForFinished(120000));
        // Both streams are joined, so the test does not depend on which of them a message goes to.
        const QString all = QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError());
        QCOMPARE(p.exitCode(), exitCode);
        QVERIFY2(all.contains(output), qPrintable(all));
        QCOMPARE(QFileInfo::exists(t.conn.path), created);
        // Either the new register is the one additional file or there is none: no journal or
        // temporary file may remain in either case.
        QCOMPARE(t.leftovers({QStringLiteral("Main.mdb")}).size(), created ? 1 : 0);
    }
};

// Runs without a GUI, so the tests need no display. The class with Q_OBJECT stands in this .cpp,
// which is why moc's output has to be included after it.
QTEST_GUILESS_MAIN(ImportTest)
#include "test_import.moc"
