// Bad and awkward input reaching the data layer: values a column cannot hold are refused by number
// with a text naming the column; awkward texts are stored and found exactly, on both engines.

#include "data/RecordSet.h"
#include "support/SharedDbs.h"

#include <QSqlError>
#include <QtTest>
#include <cmath>
#include <limits>

using namespace nortap;
using namespace nortap::data;

// The columnLimits table carries this enum as a test data column, which goes through Qt's metatype
// system. The macro has to stand outside any namespace and spell the type in full.
Q_DECLARE_METATYPE(nortap::data::FieldType)

namespace {

// storedExactly adds its rows to the first table and leaves them there; awkwardTexts empties the
// second before each of its rows.
const QString Points = QStringLiteral("Точки геодезические");
const QString Banks = QStringLiteral("Банки");

} // namespace

// Qt Test calls each _data function once to fill a table, then the slot of the same name once per
// row. The dbs member belongs to the test object, so all the tests work through the same one and
// cannot count on finding a table empty.
class TestDatabaseInput : public QObject {
    Q_OBJECT

    test::SharedDbs dbs{true, true};

  private slots:
    // A failed statement must not leave the driver complaining (an unfreed statement, say).
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral("."))); }

    // What a column of each kind makes of a value: the stored form, or the refusal.
    void columnLimits_data() {
        // The values streamed into a row must follow this order and these exact types, since
        // QFETCH looks them up by name and type. An error of 0 means the value is accepted; any
        // other number is what the DbError must carry.
        QTest::addColumn<FieldType>("type");
        QTest::addColumn<int>("size");
        QTest::addColumn<QVariant>("input");
        QTest::addColumn<int>("error");
        QTest::addColumn<QVariant>("stored");
        using T = FieldType;
        // An invalid variant has two uses below: with error 0 it says the stored form must be
        // null, with any other error it merely fills the column.
        const QVariant none;
        // A Byte runs from 0 to 255. The number arrives as text and has to leave as a number.
        QTest::newRow("byte top") << T::Byte << 0 << QVariant("255") << 0 << QVariant(255LL);
        QTest::newRow("byte over") << T::Byte << 0 << QVariant("256") << err::TypeMismatch << none;
        QTest::newRow("byte negative") << T::Byte << 0 << QVariant(-1) << err::TypeMismatch << none;
        // The signed 16-bit range: 32767 passes, while 32768 and -32769, one step past either end,
        // are refused instead of wrapping round.
        QTest::newRow("integer top") << T::Integer << 0 << QVariant("32767") << 0 << QVariant(32767LL);
        QTest::newRow("integer over") << T::Integer << 0 << QVariant("32768") << err::TypeMismatch << none;
        QTest::newRow("integer under") << T::Integer << 0 << QVariant("-32769") << err::TypeMismatch << none;
        // The lower end of the signed 32-bit range is still a legal value; its mirror image
        // 2147483648 in the next row is one too many.
        QTest::newRow("long bottom") << T::Long << 0 << QVariant("-2147483648") << 0
                                     << QVariant(-2147483648LL);
        QTest::newRow("long over") << T::Long << 0 << QVariant("2147483648") << err::TypeMismatch << none;
        // This means 10000000000, far past 2147483647, so exponent notation opens no way round the
        // range.
        QTest::newRow("long exponent") << T::Long << 0 << QVariant("1e10") << err::TypeMismatch << none;
        // Twenty nines do not fit a signed 64-bit integer either (its top has nineteen digits), so
        // an overflow while reading the text must end as a refusal and not as some wrapped number.
        QTest::newRow("long twenty digits")
            << T::Long << 0 << QVariant("99999999999999999999") << err::TypeMismatch << none;
        // The comma is read as the decimal sign, and 12.5 ends as 12, where rounding a half
        // upwards would give 13.
        QTest::newRow("long rounds") << T::Long << 0 << QVariant("12,5") << 0 << QVariant(12LL);
        // The leading 12 does not save the text: a number must be the whole of it.
        QTest::newRow("long with letters") << T::Long << 0 << QVariant("12abc") << err::TypeMismatch << none;
        QTest::newRow("long hex") << T::Long << 0 << QVariant("0x10") << err::TypeMismatch << none;
        // An empty text is no fault in a number column. It becomes null, which columnLimits checks
        // by isNull.
        QTest::newRow("long empty") << T::Long << 0 << QVariant("") << 0 << none;
        // An amount held as a 64-bit count of ten-thousandths ends at 922337203685477.5807, so
        // this is the largest whole amount that fits.
        QTest::newRow("currency top")
            << T::Currency << 0 << QVariant("922337203685477") << 0 << QVariant(922337203685477.0);
        QTest::newRow("currency over") << T::Currency << 0 << QVariant("1e16") << err::TypeMismatch << none;
        // The lower side is checked with a double as input, not a text: -1000000000000000 lies
        // below -922337203685477.
        QTest::newRow("currency under") << T::Currency << 0 << QVariant(-1e15) << err::TypeMismatch << none;
        // A fifth decimal is rounded, not cut: 12.34567 gives 12.3457, while cutting would give
        // 12.3456.
        QTest::newRow("currency four places")
            << T::Currency << 0 << QVariant("12,34567") << 0 << QVariant(12.3457);
        QTest::newRow("single") << T::Single << 0 << QVariant("3,5") << 0 << QVariant(3.5);
        // A single precision number ends near 3.4e38, so 1e39 is refused although a double could
        // hold it.
        QTest::newRow("single over") << T::Single << 0 << QVariant("1e39") << err::TypeMismatch << none;
        QTest::newRow("double top") << T::Double << 0 << QVariant("1e308") << 0 << QVariant(1e308);
        // A double ends near 1.8e308. Past that a parser may answer with infinity, which the row
        // given infinity directly refuses too.
        QTest::newRow("double over") << T::Double << 0 << QVariant("1e400") << err::TypeMismatch << none;
        QTest::newRow("double nan text") << T::Double << 0 << QVariant("nan") << err::TypeMismatch << none;
        QTest::newRow("double infinity")
            << T::Double << 0 << QVariant(std::numeric_limits<double>::infinity()) << err::TypeMismatch
            << none;
        // NaN compares unequal even to itself, so a range check written as "below the minimum or
        // above the maximum" would let it through.
        QTest::newRow("double nan") << T::Double << 0 << QVariant(std::numeric_limits<double>::quiet_NaN())
                                    << err::TypeMismatch << none;
        // The size counts characters, not bytes: this text has 5 characters but takes 9 bytes in
        // UTF-8. The apostrophe counts once, not doubled as in an SQL literal.
        QTest::newRow("text fits") << T::Text << 5 << QVariant("абв'д") << 0 << QVariant("абв'д");
        // Six letters into five places are refused with an error number of their own, not silently
        // cut to five.
        QTest::newRow("text too long") << T::Text << 5 << QVariant("абвгде") << err::FieldTooSmall << none;
        // 2000 is a leap year because 400 divides it; 1999 in the next row is not one, and the
        // date is refused rather than moved to 1 March.
        QTest::newRow("date leap day")
            << T::Date << 0 << QVariant("29.02.2000") << 0 << QVariant(QDate(2000, 2, 29));
        QTest::newRow("date no leap day")
            << T::Date << 0 << QVariant("29.02.1999") << err::TypeMismatch << none;
        // The day comes first. Read month first this would be a valid 13 December, so the row
        // shows that the parts are not swapped to rescue a date.
        QTest::newRow("date month 13") << T::Date << 0 << QVariant("12.13.2020") << err::TypeMismatch << none;
        QTest::newRow("date zeros") << T::Date << 0 << QVariant("00.00.0000") << err::TypeMismatch << none;
        // A mask with nothing but its dots filled in counts as no entry and gives null, whereas
        // the zeros of the row above are an entry and are refused.
        QTest::newRow("date empty mask") << T::Date << 0 << QVariant("  .  .    ") << 0 << none;
        QTest::newRow("date words") << T::Date << 0 << QVariant("вчера") << err::TypeMismatch << none;
        QTest::newRow("yes/no word") << T::Boolean << 0 << QVariant("да") << 0 << QVariant(true);
        // A word that is not understood is refused; taking it for "no" would hide a typing
        // mistake.
        QTest::newRow("yes/no other")
            << T::Boolean << 0 << QVariant("может быть") << err::TypeMismatch << none;
    }
    // toEngine converts a value for a column description made up here, so no table is touched. The
    // call either returns the stored form or throws, and each row expects exactly one of the two.
    void columnLimits() {
        QFETCH(FieldType, type);
        QFETCH(int, size);
        QFETCH(QVariant, input);
        QFETCH(int, error);
        QFETCH(QVariant, stored);
        ColumnInfo c;
        // The refusal's text is searched for this name further down, so both places must keep the
        // same word.
        c.name = QStringLiteral("Поле");
        c.type = type;
        c.size = size;
        try {
            const QVariant v = dbs(Engine::SQLite).toEngine(input, c);
            // Reached when nothing was thrown. A row that expects a refusal fails here, before its
            // filler value could be taken for an expected null.
            QCOMPARE(0, error);
            if (!stored.isValid()) {
                QVERIFY(v.isNull());
            } else if (stored.typeId() == QMetaType::Double) {
                // qFuzzyCompare is relative, about one part in 10^12, and does not work against
                // zero; none of the doubles expected in the table is zero.
                QVERIFY2(qFuzzyCompare(v.toDouble(), stored.toDouble()), qPrintable(v.toString()));
            } else {
                QCOMPARE(v, stored);
            }
        } catch (const DbError &e) {
            // A row that expects acceptance has error 0, so an unexpected throw fails here.
            QCOMPARE(e.number(), error);
            QVERIFY2(e.text().contains(QStringLiteral("Поле")), qPrintable(e.text()));
        }
    }

    // Values at the edges of what a column holds come back exactly as they went in.
    void storedExactly_data() {
        QTest::addColumn<int>("engine");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QVariant>("value");
        const QString longName = QString(50, QChar(0x0416)); // Ж ×50
        // 4000 lines make a text of about 150000 characters, full of quotes, backslashes and
        // wildcards. QString::arg gives %% no special meaning, so both percent signs stay in the
        // text.
        QString note;
        for (int i = 0; i < 4000; ++i)
            note += QStringLiteral("Строка %1 'кавычки' \"двойные\" \\ %% _\n").arg(i);
        // Each value is tried on each engine. The engine's name in front keeps the row names
        // apart, and the engine travels as an int that the test turns back into an Engine.
        for (Engine e : test::engines()) {
            const QString n = test::engineName(e) + QStringLiteral(": ");
            QTest::newRow(qPrintable(n + "name of 50 Cyrillic letters"))
                << int(e) << "Имя" << QVariant(longName);
            QTest::newRow(qPrintable(n + "name with quotes"))
                << int(e) << "Имя" << QVariant("O'Брайен \"мл.\" \\ 5% a_b");
            QTest::newRow(qPrintable(n + "long note")) << int(e) << "Примечание" << QVariant(note);
            QTest::newRow(qPrintable(n + "quarter top")) << int(e) << "Квартал" << QVariant(2147483647LL);
            QTest::newRow(qPrintable(n + "quarter bottom")) << int(e) << "Квартал" << QVariant(-2147483648LL);
            QTest::newRow(qPrintable(n + "x huge")) << int(e) << "X" << QVariant(1e308);
            // -0.1 has no exact binary form, so a detour through a text with too few digits would
            // show.
            QTest::newRow(qPrintable(n + "x fraction")) << int(e) << "X" << QVariant(-0.1);
            QTest::newRow(qPrintable(n + "date early"))
                << int(e) << "Установлен" << QVariant(QDate(1900, 1, 1));
            QTest::newRow(qPrintable(n + "date late"))
                << int(e) << "Установлен" << QVariant(QDate(9999, 12, 31));
        }
    }
    void storedExactly() {
        QFETCH(int, engine);
        QFETCH(QString, column);
        QFETCH(QVariant, value);
        Database &db = dbs(Engine(engine));
        // The row is written through one record set and read through another opened afterwards, so
        // the value compared comes from the table and not from the first set's edit buffer.
        auto rs = RecordSet::openTable(Points, &db);
        rs->addNew();
        rs->setValue(column, value);
        rs->update();
        auto again = RecordSet::openTable(Points, &db);
        // The table keeps rows from earlier runs of this test, so the new one is looked up by the
        // key that the writing set reports.
        QVERIFY(again->seekKey(rs->lastModified()));
        const QVariant back = again->value(column);
        // The comparison goes by the type that was sent in, after converting what came back, so an
        // engine may return a date or a number in another variant type.
        if (value.typeId() == QMetaType::Double)
            QCOMPARE(back.toDouble(), value.toDouble());
        else if (value.typeId() == QMetaType::QDate)
            QCOMPARE(back.toDate(), value.toDate());
        else
            QCOMPARE(back.toString(), value.toString());
    }

    // Awkward texts are only values: found by equality and by a pattern around them, and the
    // pattern's neighbours (a wildcard of another engine) are not.
    void awkwardTexts_data() {
        // Each row gives the text to store, the same text as a user might type it in another case,
        // and a near miss that is stored beside it and must not be found.
        QTest::addColumn<int>("engine");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("typedInOtherCase");
        QTest::addColumn<QString>("lookalike");
        for (Engine e : test::engines()) {
            const QString n = test::engineName(e) + QStringLiteral(": ");
            // The near miss has the apostrophe doubled, which is what a literal's escape would
            // leave if it were stored or searched as it stands.
            QTest::newRow(qPrintable(n + "apostrophe")) << int(e) << "д'Артаньян"
                                                        << "Д'АРТАНЬЯН"
                                                        << "д''Артаньян";
            QTest::newRow(qPrintable(n + "double quotes")) << int(e) << "\"Рога\""
                                                           << "\"рога\""
                                                           << "Рога";
            // If backslashes were swallowed as escape signs, the text would turn into its near
            // miss.
            QTest::newRow(qPrintable(n + "backslash")) << int(e) << "C:\\Кроки\\1"
                                                       << "c:\\кроки\\1"
                                                       << "C:Кроки1";
            // In SQL's LIKE a bare % stands for any run of characters, so an unescaped 100% would
            // find 1000 as well.
            QTest::newRow(qPrintable(n + "percent")) << int(e) << "100%"
                                                     << "100%"
                                                     << "1000";
            // A bare _ in LIKE stands for one character of any kind and would match the x of the
            // near miss.
            QTest::newRow(qPrintable(n + "underscore")) << int(e) << "а_б"
                                                        << "А_Б"
                                                        << "аxб";
            // Ё and ё must be matched as one letter in two cases, which SQLite's built-in folding
            // of ASCII letters does not do, yet Е remains a different letter.
            QTest::newRow(qPrintable(n + "yo")) << int(e) << "Ёлкино"
                                                << "ёЛКИНО"
                                                << "Елкино";
            QTest::newRow(qPrintable(n + "regex signs")) << int(e) << "$^.(+)|{}"
                                                         << "$^.(+)|{}"
                                                         << "x^.(+)|{}";
            QTest::newRow(qPrintable(n + "sql comment")) << int(e) << "'; --"
                                                         << "'; --"
                                                         << "' --";
        }
    }
    void awkwardTexts() {
        QFETCH(int, engine);
        QFETCH(QString, value);
        QFETCH(QString, typedInOtherCase);
        QFETCH(QString, lookalike);
        Database &db = dbs(Engine(engine));
        // Leaves the table with just the two rows inserted next, so that a count of 1 below proves
        // the near miss was left out.
        db.exec(QStringLiteral("DELETE FROM \"Банки\""));
        const qint64 key = db.insertRow(Banks, {{QStringLiteral("Город"), value}});
        db.insertRow(Banks, {{QStringLiteral("Город"), lookalike}});
        auto rs = RecordSet::openTable(Banks, &db);
        // The search is by the text in its other case, but the value read back must be the one
        // stored, with its own case.
        rs->findFirst(QStringLiteral("Город = ?"), {typedInOtherCase});
        QVERIFY(!rs->noMatch());
        QCOMPARE(rs->bookmark(), key);
        QCOMPARE(rs->value(QStringLiteral("Город")).toString(), value);
        // The asterisks are the criterion's wildcards; whatever stands between them has to match
        // as plain text.
        auto like = rs->filtered(QStringLiteral("Город LIKE ?"),
                                 {QStringLiteral("*") + typedInOtherCase + QStringLiteral("*")});
        QCOMPARE(like->totalCount(), 1);
        QCOMPARE(like->bookmark(), key);
        // The same value written into a criterion as a quoted literal finds the same row.
        QString literal = typedInOtherCase;
        // Д'АРТАНЬЯН becomes Д''АРТАНЬЯН. For the text '; -- the whole criterion reads Город =
        // '''; --', where the first and last quotes enclose the literal and the middle pair is one
        // apostrophe.
        literal.replace(QLatin1Char('\''), QStringLiteral("''"));
        // Moves the current row before searching again, so that the position left by the first
        // search does not pass for the result of this one.
        rs->moveLast();
        rs->findFirst(QStringLiteral("Город = '") + literal + QLatin1Char('\''));
        QVERIFY(!rs->noMatch());
        QCOMPARE(rs->bookmark(), key);
    }

    // SQLite's failures are told apart by their result codes: what a message happens to say (a
    // column named after a fault, another language) does not decide.
    void sqliteFaults_data() {
        // The probe table's columns are named malformed and busy on purpose: SQLite puts column
        // names into its constraint messages, where a search for those words would mistake a plain
        // constraint failure for damage or a lock.
        QTest::addColumn<QString>("sql");
        QTest::addColumn<int>("error");
        QTest::newRow("empty column named malformed")
            << "INSERT INTO nt_probe (malformed) VALUES (NULL)" << int(err::Other);
        QTest::newRow("malformed JSON") << "SELECT json('{')" << int(err::Other);
        // Both rows carry the same value for the unique column, so the statement fails whatever
        // the table held before. SQLite undoes the whole statement, and neither row stays behind.
        QTest::newRow("duplicate") << "INSERT INTO nt_probe (malformed, busy) VALUES ('a', 'b'), ('c', 'b')"
                                   << int(err::DuplicateKey);
        QTest::newRow("unknown column") << "SELECT nope FROM nt_probe" << int(err::UnknownName);
        // Seven letters break the CHECK of at most three, and the failed check is reported as a
        // text that is too long.
        QTest::newRow("text too long")
            << "INSERT INTO nt_probe (malformed, short) VALUES ('a', 'длинный')" << int(err::FieldTooSmall);
    }
    void sqliteFaults() {
        QFETCH(QString, sql);
        QFETCH(int, error);
        Database &db = dbs(Engine::SQLite);
        // This runs again for every row of the data table, hence IF NOT EXISTS. A TEMP table
        // belongs to the connection and leaves the database file as it was.
        db.execDirect(QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS nt_probe (id INTEGER PRIMARY KEY, "
                                     "malformed TEXT NOT NULL, busy TEXT UNIQUE, short TEXT CHECK "
                                     "(length(short) <= 3))"));
        try {
            db.exec(sql);
            QFAIL("the statement ran");
        } catch (const DbError &e) {
            QCOMPARE(e.number(), error);
        }
    }

    // The codes a statement cannot be made to fail with at will here (another copy's lock).
    void sqliteCodes_data() {
        // The code is a text because QSqlError keeps the native error code as one.
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("deleting");
        QTest::addColumn<int>("error");
        QTest::newRow("busy in any words") << "5"
                                           << "база данных заблокирована" << false << int(err::Locked);
        // 517 is 5 + 2 × 256, an extended code: its low byte is the basic code for busy, and the
        // result must be the same as for a plain 5.
        QTest::newRow("busy snapshot") << "517"
                                       << "database is locked" << false << int(err::Locked);
        QTest::newRow("table locked") << "6"
                                      << "database table is locked" << false << int(err::Locked);
        // 787 is 19 + 3 × 256, a failed foreign key. SQLite gives the same code and message for a
        // delete and for a write, so the deleting flag alone separates this row from the next.
        QTest::newRow("reference on delete")
            << "787"
            << "FOREIGN KEY constraint failed" << true << int(err::DeleteRefused);
        QTest::newRow("reference on write")
            << "787"
            << "FOREIGN KEY constraint failed" << false << int(err::ReferenceMissing);
        // Here the word malformed does come with damage, and it is the code 11 that makes it
        // CannotOpen.
        QTest::newRow("damaged file") << "11"
                                      << "database disk image is malformed" << false << int(err::CannotOpen);
        QTest::newRow("not a register") << "26"
                                        << "file is not a database" << false << int(err::CannotOpen);
        QTest::newRow("read-only file") << "8"
                                        << "attempt to write a readonly database" << false << int(err::Other);
    }
    void sqliteCodes() {
        QFETCH(QString, code);
        QFETCH(QString, text);
        QFETCH(bool, deleting);
        QFETCH(int, error);
        // A hand-made driver error goes straight into translate, without running a statement. The
        // message takes the place of the database's text and the driver's own text stays empty.
        const DbError e =
            dbs(Engine::SQLite)
                .translate(QSqlError(QString(), text, QSqlError::StatementError, code), deleting);
        QCOMPARE(e.number(), error);
        // Whatever number was chosen, the engine's own words must survive in the text shown.
        QVERIFY2(e.text().contains(text), qPrintable(e.text()));
    }
};

// The main function made here starts a QCoreApplication, so the tests need no display. The moc
// include after it is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestDatabaseInput)
#include "test_database_input.moc"
