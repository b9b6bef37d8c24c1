// Readings of declared and typed texts: NumericFields lists, sort answers, date literals, masks,
// and stored values as text.

#include "data/ValueText.h"
#include "forms/Controls.h"
#include "forms/core/FormText.h"

#include <QtTest>

using namespace nortap::forms;

// Checks small text readers and writers by table: index lists, wildcard matches, sort answers,
// date literals, date masks and stored values shown as text. Qt Test runs a slot once for each row
// that the slot of the same name ending in _data has added, and QFETCH takes that row's cells by
// column name and type. A renamed or retyped column therefore has to change in both slots of the
// pair. Rows share no state, so one can be added or dropped without touching the others.
class TestFormText : public QObject {
    Q_OBJECT

  private slots:
    void numericFields_data() {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QList<int>>("indices");
        QTest::newRow("plain") << "1,2,3" << QList<int>{1, 2, 3};
        QTest::newRow("one") << "4" << QList<int>{4};
        QTest::newRow("blanks before digits") << "1, 2,  12" << QList<int>{1, 2, 12};
        // Reading stops at the first character that is not a digit: "12abc" gives 12 and "3x"
        // gives 3.
        QTest::newRow("digits then text") << "12abc,3x" << QList<int>{12, 3};
        // An item without digits keeps its place as 0, so the indices after it do not shift.
        QTest::newRow("no digits reads 0") << "x,2" << QList<int>{0, 2};
        QTest::newRow("empty") << "" << QList<int>{};
        // The comma opens a second, empty item, which reads as 0; only a wholly empty list gives
        // no indices.
        QTest::newRow("trailing comma") << "1," << QList<int>{1, 0};
    }
    void numericFields() {
        QFETCH(QString, list);
        QFETCH(QList<int>, indices);
        QCOMPARE(numericFieldIndices(list), indices);
    }

    // The words a Yes/No column shows, matched as the database matches stored texts.
    void likeFolded_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<bool>("matches");
        QTest::newRow("contained") << "Yes"
                                   << "*Yes*" << true;
        QTest::newRow("any case") << "Yes"
                                  << "*yES*" << true;
        QTest::newRow("part") << "Yes"
                              << "*e*" << true;
        QTest::newRow("other word") << "No"
                                    << "*Yes*" << false;
        // An empty answer set between two asterisks matches any text.
        QTest::newRow("empty answer") << "No"
                                      << "**" << true;
        QTest::newRow("one character") << "Yes"
                                       << "Y?s" << true;
        QTest::newRow("set") << "No"
                             << "[mn]o" << true;
        // The exclamation mark negates the set, and case is folded here too: N counts as n, so
        // "No" is refused although its o fits.
        QTest::newRow("not in set") << "No"
                                    << "[!n]o" << false;
        // The # stands for a digit, and "No" has none.
        QTest::newRow("digit") << "No"
                               << "*#*" << false;
        // The pattern has to cover the whole text: "Ye" leaves the s over.
        QTest::newRow("anchored") << "Yes"
                                  << "Ye" << false;
        // Would match if the dot passed into a regular expression unescaped.
        QTest::newRow("dot is a dot") << "Yes"
                                      << "Y.s" << false;
        QTest::newRow("Cyrillic case") << "Выбрано"
                                       << "*ВЫБ*" << true;
    }
    void likeFolded() {
        QFETCH(QString, text);
        QFETCH(QString, pattern);
        QFETCH(bool, matches);
        // The full qualification is needed: inside the class the plain name finds this slot, which
        // hides the free function.
        QCOMPARE(nortap::forms::likeFolded(text, pattern), matches);
    }

    void sortAnswer_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("descending");
        QTest::newRow("bare") << "Имя" << true << "Имя" << false;
        QTest::newRow("brackets") << "[Имя]" << true << "Имя" << false;
        QTest::newRow("desc") << "[Имя] desc" << true << "Имя" << true;
        QTest::newRow("DESC, no brackets") << "Имя DESC" << true << "Имя" << true;
        QTest::newRow("asc") << "Имя asc" << true << "Имя" << false;
        QTest::newRow("blank inside the name") << "[Телефон 1] desc" << true << "Телефон 1" << true;
        // The dot is kept and the name comes back whole, not split into table and field.
        QTest::newRow("qualified") << "[Марки.Имя]" << true << "Марки.Имя" << false;
        QTest::newRow("blanks around") << "  Имя  " << true << "Имя" << false;
        QTest::newRow("empty") << "" << false << "" << false;
        // A direction word counts only after a name; alone it is the field itself, sorted
        // ascending.
        QTest::newRow("only desc") << " desc" << true << "desc" << false;
        QTest::newRow("stray bracket") << "[Имя" << false << "" << false;
        QTest::newRow("empty brackets") << "[]" << false << "" << false;
    }
    void sortAnswer() {
        QFETCH(QString, answer);
        QFETCH(bool, valid);
        QFETCH(QString, field);
        QFETCH(bool, descending);
        const auto a = parseSortAnswer(answer);
        QCOMPARE(a.has_value(), valid);
        // A refused answer holds nothing to compare, so the field and descending cells of invalid
        // rows are never read.
        if (!a) return;
        QCOMPARE(a->field, field);
        QCOMPARE(a->descending, descending);
    }

    void dateLiteral_data() {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("literal");
        // Month first and without leading zeros, whereas typed text is read day first:
        // "05.03.1999" below gives the same literal.
        QTest::newRow("5th of March") << QVariant(QDate(1999, 3, 5)) << "#3/5/1999#";
        // The time of day, 13:05, is dropped.
        QTest::newRow("date and time")
            << QVariant(QDateTime(QDate(2004, 12, 31), QTime(13, 5))) << "#12/31/2004#";
        QTest::newRow("typed text") << QVariant(QStringLiteral("05.03.1999")) << "#3/5/1999#";
        // An impossible day gives an empty literal instead of rolling over into March.
        QTest::newRow("no date") << QVariant(QStringLiteral("31.02.1999")) << "";
        QTest::newRow("null") << QVariant() << "";
        QTest::newRow("number") << QVariant(42) << "";
    }
    void dateLiteral() {
        QFETCH(QVariant, value);
        QFETCH(QString, literal);
        QCOMPARE(DateLiteral(value), literal);
    }

    void dateMask_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDate>("date");
        QTest::newRow("valid") << "05.03.1999" << QDate(1999, 3, 5);
        QTest::newRow("empty mask") << "  .  .    " << QDate();
        QTest::newRow("half filled") << "12.03.    " << QDate();
        QTest::newRow("31st of February") << "31.02.2000" << QDate();
        QTest::newRow("29th of February, leap year") << "29.02.2000" << QDate(2000, 2, 29);
        // A blank in place of a digit makes the date invalid; it is not trimmed to 5.
        QTest::newRow("blank inside a number") << " 5.03.1999" << QDate();
    }
    void dateMask() {
        QFETCH(QString, text);
        QFETCH(QDate, date);
        QCOMPARE(dateFromMask(text), date);
        // Only valid dates make the round trip: an invalid one cannot give back a half-filled text
        // such as "12.03." with a blank year.
        if (date.isValid()) QCOMPARE(dateMaskText(date), text);
    }

    // One reading of stored values for boxes, the card's yes/no words, the document and the import.
    void valueText_data() {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("form"); // "" the boxes', "ru" Да/Нет with the time kept, "comma"
        QTest::addColumn<QString>("text");
        const QDateTime midnight(QDate(1999, 3, 5), QTime(0, 0));
        QTest::newRow("null") << QVariant() << ""
                              << "";
        QTest::newRow("date") << QVariant(QDate(1999, 3, 5)) << ""
                              << "05.03.1999";
        // In the default form a time of exactly 00:00:00 is left out; the next row keeps it
        // through timeAtMidnight.
        QTest::newRow("midnight is a date") << QVariant(midnight) << ""
                                            << "05.03.1999";
        QTest::newRow("midnight kept") << QVariant(midnight) << "ru"
                                       << "05.03.1999 00:00:00";
        QTest::newRow("time") << QVariant(QDateTime(QDate(1999, 3, 5), QTime(7, 8, 9))) << ""
                              << "05.03.1999 07:08:09";
        // In doubles this sum is 0.30000000000000004, so the text has to be rounded.
        QTest::newRow("no exponent noise") << QVariant(0.1 + 0.2) << ""
                                           << "0.3";
        // Seven digits before the point guard against a switch to an exponent or a loss of digits;
        // .125 is exact in binary, so no rounding blurs the result.
        QTest::newRow("decimal comma") << QVariant(6543210.125) << "comma"
                                       << "6543210,125";
        QTest::newRow("yes") << QVariant(true) << ""
                             << "True";
        QTest::newRow("нет") << QVariant(false) << "ru"
                             << "Нет";
        QTest::newRow("text") << QVariant(QStringLiteral("Пункт 1")) << "ru"
                              << "Пункт 1";
    }
    void valueText() {
        QFETCH(QVariant, value);
        QFETCH(QString, form);
        QFETCH(QString, text);
        // Starts from the defaults, which an empty form name leaves untouched; "comma" changes the
        // decimal point alone.
        nortap::data::TextForm f;
        if (form == QLatin1String("ru")) {
            f.yes = QStringLiteral("Да");
            f.no = QStringLiteral("Нет");
            f.timeAtMidnight = true;
        } else if (form == QLatin1String("comma")) {
            f.decimalPoint = QStringLiteral(",");
        }
        QCOMPARE(nortap::data::displayText(value, f), text);
        // The call without a form has to agree with a default TextForm, so the two cannot drift
        // apart.
        if (form.isEmpty()) QCOMPARE(displayText(value), text);
    }
};

QTEST_MAIN(TestFormText)
#include "test_formtext.moc"
