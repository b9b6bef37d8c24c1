// The record-window base for the windows with pages, row buttons, joined lookups and shared columns:
// Ctrl+Tab inside the window, Enter past hidden pages, an edit in either of two boxes on one column,
// long stored values kept whole, the secrecy list, the failed immediate add, a refused file name.

#include "data/Schema.h"
#include "forms/Controls.h"
#include "forms/RecordWindow.h"
#include "support/TestWindows.h"
#include "support/UiTest.h"

#include <QLineEdit>
#include <QTabWidget>
#include <QTextCursor>
#include <QtTest>

using namespace nortap;
using namespace nortap::forms;
using test::frmTestMarks;
using test::frmTestPages;

namespace {
const QString Table = QStringLiteral("Пользователи");
QString q(const char *s) {
    return QString::fromUtf8(s);
}
} // namespace

class TestRecordBase : public QObject {
    Q_OBJECT

    // One user with the name and class given; the window on it.
    struct Users {
        test::UiFixture f;
        qint64 user = 0;
        frmTestPages *w = nullptr;
        explicit Users(const QString &name = q("Иванов"), const QVariant &cls = q("С")) {
            user = f.insert(Table, {{q("Имя"), name}, {q("Секретность"), cls}, {q("Допуск"), 1}});
            w = f.open<frmTestPages>(q("frmTestPages"));
            f.area.activateWindow();
            (void)QTest::qWaitForWindowActive(&f.area);
        }
        QVariant stored(const char *column) {
            return f.scalar(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?")
                                .arg(f.db().quote(q(column)), f.db().quote(Table), f.db().quote(q("Код"))),
                            {user});
        }
        void edit() {
            w->cmdUpdate()->click();
            QVERIFY(w->isEditing());
        }
        void save() {
            w->cmdUpdate()->click();
            QVERIFY(!w->isEditing());
        }
    };

    static void retype(QWidget *box, const QString &text) {
        box->setFocus();
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(box, Qt::Key_Delete);
        test::type(box, text);
    }

  private slots:
    void initTestCase() {
        for (const auto &[name, factory] : test::testWindows())
            WindowRegistry::instance().registerWindow(name, factory);
    }

    // The record windows' boxes draw their frame from a copy: the copy looks as the platform draws
    // it, in every state, the first time and again.
    void boxesLookAsThePlatformDraws_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("tinted");
        QTest::newRow("empty") << "" << false << true << false;
        QTest::newRow("text") << "Пункт 12" << false << true << false;
        QTest::newRow("read-only") << "Пункт 12" << true << true << false;
        QTest::newRow("disabled") << "Пункт 12" << false << false << false;
        QTest::newRow("tinted") << "Пункт 12" << true << true << true;
    }
    void boxesLookAsThePlatformDraws() {
        QFETCH(QString, text);
        QFETCH(bool, readOnly);
        QFETCH(bool, enabled);
        QFETCH(bool, tinted);
        TextBox box(QStringLiteral("Имя"));
        QLineEdit plain;
        for (QLineEdit *e : {static_cast<QLineEdit *>(&box), &plain}) {
            e->resize(180, 24);
            e->setText(text);
            e->setReadOnly(readOnly);
            e->setEnabled(enabled);
            if (tinted) {
                QPalette p = e->palette();
                p.setColor(QPalette::Base, QColor(255, 255, 225));
                e->setPalette(p);
            }
        }
        const QImage expected = plain.grab().toImage();
        QCOMPARE(box.grab().toImage(), expected);
        QCOMPARE(box.grab().toImage(), expected); // from the copy
    }

    void pagesAreDeclared() {
        Users u;
        QTabWidget *tabs = u.w->tbsOptions();
        QVERIFY(tabs);
        QCOMPARE(tabs->objectName(), q("tbsOptions"));
        QCOMPARE(tabs->count(), 2);
        QCOMPARE(tabs->tabText(1), q("Вторая"));
        QCOMPARE(tabs->tabToolTip(0), q("Имя и допуск"));
        QCOMPARE(tabs->widget(1)->objectName(), q("picOptions(1)"));
        QVERIFY(tabs->widget(0)->isAncestorOf(u.w->txtFields(1)));
        QVERIFY(tabs->widget(1)->isAncestorOf(u.w->control(q("Combo1"))));
        QCOMPARE(u.w->page(), 0);
        QVERIFY(!tabs->widget(1)->isEnabled()); // only the page shown takes part
        // As large as its largest page asks.
        QVERIFY(u.w->width() >= tabs->widget(1)->sizeHint().width());
    }

    // Ctrl+Tab and Ctrl+Shift+Tab change the page, round the ends; the child-window area keeps
    // the window active rather than switching to the other one.
    void ctrlTabChangesThePage() {
        Users u;
        auto *other = u.f.open<QWidget>(q("frmTestSigns"));
        QVERIFY(other);
        u.f.activate(u.w);
        QWidget *start = u.w->txtFields(0);
        start->setFocus();
        QTest::keyClick(start, Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(u.w->page(), 1);
        QCOMPARE(WindowRegistry::instance().activeWindow(), u.w);
        QVERIFY(u.w->tbsOptions()->widget(1)->isEnabled() && !u.w->tbsOptions()->widget(0)->isEnabled());
        QWidget *focus = QApplication::focusWidget();
        QVERIFY(focus && u.w->tbsOptions()->widget(1)->isAncestorOf(focus));
        QTest::keyClick(focus, Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(u.w->page(), 0); // round to the first
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab,
                        Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(u.w->page(), 1);
        QCOMPARE(WindowRegistry::instance().activeWindow(), u.w);
    }

    // Enter from the last box of the page shown passes over the boxes of the other page.
    void enterSkipsHiddenPages() {
        Users u;
        u.edit();
        u.w->txtFields(1)->setFocus();
        QTest::keyClick(u.w->txtFields(1), Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(u.w->cmdUpdate()));
        u.w->showPage(1);
        QTest::keyClick(u.w->txtFields(2), Qt::Key_Return);
        QVERIFY(QApplication::focusWidget() != u.w->txtFields(2));
    }

    // Either of the two boxes on Имя: what is typed shows in the other and is stored; the hidden box
    // on the same column, holding something else, never writes.
    void editInEitherBoxStored_data() {
        QTest::addColumn<int>("box");
        QTest::newRow("the first page's box") << 0;
        QTest::newRow("the shorter box on the second page") << 2;
    }
    void editInEitherBoxStored() {
        QFETCH(int, box);
        Users u;
        u.edit();
        u.w->setText(4, q("Чужое"));
        if (box == 2) u.w->showPage(1);
        retype(u.w->txtFields(box), q("Петров"));
        QCOMPARE(u.w->text(box == 0 ? 2 : 0), q("Петров"));
        u.save();
        QCOMPARE(u.stored("Имя").toString(), q("Петров"));
        QCOMPARE(u.w->text(0), q("Петров"));
    }

    // A stored name longer than the second box's limit is shown whole, survives a save of another
    // field, and cannot be lengthened there; the limit holds for typing.
    void longValueShownAndStoredWhole() {
        const QString name = q("Константинопольский-Задунайский");
        Users u(name);
        QCOMPARE(u.w->text(2), name);
        u.edit();
        retype(u.w->txtFields(1), q("3"));
        u.w->showPage(1);
        auto *shortBox = u.w->textBox(2);
        shortBox->setFocus();
        shortBox->end(false);
        test::type(shortBox, q("ъ"));
        QCOMPARE(shortBox->text(), name);
        u.save();
        QCOMPARE(u.stored("Имя").toString(), name);
        QCOMPARE(u.stored("Допуск").toInt(), 3);

        u.edit();
        retype(shortBox, q("Абвгдеёжзийк"));
        QCOMPARE(shortBox->text(), q("Абвгдеёжзи")); // ten characters, as the box takes
    }

    // The drop-down list keeps a stored class that is none of the four unless the user picks one.
    void secrecyListKeepsUnknownClass_data() {
        QTest::addColumn<QVariant>("stored");
        QTest::newRow("lower case") << QVariant(q("сс"));
        QTest::newRow("empty") << QVariant(q(""));
        QTest::newRow("null") << QVariant();
    }
    void secrecyListKeepsUnknownClass() {
        QFETCH(QVariant, stored);
        Users u(q("Иванов"), stored);
        const QVariant before = u.stored("Секретность");
        QCOMPARE(before.toString(), stored.toString());
        auto *combo = u.w->secrecyCombo(q("Combo1"));
        QVERIFY(combo && !combo->isEditable());
        u.w->showPage(1);
        QVERIFY(!combo->isEnabled()); // usable in edit mode only
        u.edit();
        QVERIFY(combo->isEnabled());
        u.w->showPage(0);
        retype(u.w->txtFields(1), q("2"));
        u.save();
        QCOMPARE(u.stored("Секретность"), before);

        u.edit();
        u.w->showPage(1);
        combo->setFocus();
        QTest::keyClick(combo, Qt::Key_End); // "СС", the last of the four
        u.save();
        QCOMPARE(u.stored("Секретность").toString(), q("СС"));
    }

    // The person lookup lists ФИО of the persons' source, has no placeholder row, and stores the key.
    void lookupOverJoinedSource() {
        test::UiFixture f;
        f.insert(q("Граждане"),
                 {{q("Фамилия"), q("Сидоров")}, {q("Имя"), q("Пётр")}, {q("Отчество"), q("Ильич")}});
        const qint64 person =
            f.insert(q("Граждане"),
                     {{q("Фамилия"), q("Иванова")}, {q("Имя"), q("Анна")}, {q("Отчество"), q("Сергеевна")}});
        const qint64 user = f.insert(Table, {{q("Имя"), q("anna")}});
        auto *w = f.open<frmTestPages>(q("frmTestPages"));
        LookupCombo *c = w->lookupCombo(q("DBCГраждане"));
        QVERIFY(c);
        QCOMPARE(c->count(), 2);
        QVERIFY(c->findText(q("Иванова Анна Сергеевна")) >= 0);
        QCOMPARE(c->findText(data::schema::Placeholder), -1);
        w->cmdUpdate()->click();
        w->showPage(1);
        c->setFocus();
        c->setCurrentIndex(c->findText(q("Иванова Анна Сергеевна")));
        emit c->activated(c->currentIndex());
        w->cmdUpdate()->click();
        QVERIFY(!w->isEditing());
        QCOMPARE(
            f.scalar(q("SELECT \"Гражданин\" FROM \"Пользователи\" WHERE \"Код\" = ?"), {user}).toLongLong(),
            person);
        QCOMPARE(w->text(3), q("Иванова Анна Сергеевна"));
    }

    // The button in the label cell: named, captioned, the box named after it; it follows the mode.
    void labelCellButton() {
        Users u;
        QPushButton *b = u.w->button(q("cmdКнопка"));
        QVERIFY(b);
        QCOMPARE(b->text(), q("Кнопка"));
        QCOMPARE(b->toolTip(), q("Подсказка"));
        QCOMPARE(b->accessibleName(), q("Кнопка"));
        b->click();
        QCOMPARE(u.w->pressed, 1);
        u.edit();
        QVERIFY(!b->isEnabled());
    }

    // A failed immediate store of a new record: the reason shown, nothing stored, back in browse
    // mode on the record shown before; the next edit and save store that record.
    void failedStoredAdd() {
        test::UiFixture f;
        f.insert(q("Марки"), {{q("Имя"), q("Штырь")}});
        auto *w = f.open<frmTestMarks>(q("frmTestMarks")); // no regulation rows: no placeholder to take
        f.dialogs.answers = {true};
        w->cmdAdd()->click();
        QCOMPARE(f.dialogs.lastText(), AddFailedText.arg(q("Нет текущей записи")));
        QVERIFY(!w->isEditing());
        QCOMPARE(f.count(q("Марки")), 1);
        QCOMPARE(w->text(0), q("Штырь"));
        f.insert(q("Нормативы"), {{q("Имя"), data::schema::Placeholder}}); // what the save needs
        w->cmdUpdate()->click();
        QVERIFY(w->isEditing());
        w->setText(1, q("винт"));
        w->cmdUpdate()->click();
        QVERIFY(!w->isEditing());
        QCOMPARE(f.scalar(q("SELECT \"Тип\" FROM \"Марки\"")).toString(), q("винт"));
    }

    // A chosen file whose name is longer than its box is refused, and the box keeps the old name.
    void longFileNameRefused() {
        Users u(q("old.bmp"));
        u.edit();
        TextBox *box = u.w->textBox(2); // ten characters
        QVERIFY(!PutChosenFileName(box, q("/srv/Кроки/очень длинное имя.BMP")));
        QCOMPARE(u.f.dialogs.lastText(), LongFileNameText.arg(q("очень длинное имя.bmp")).arg(10));
        QCOMPARE(box->text(), q("old.bmp"));
        QVERIFY(PutChosenFileName(box, q("/srv/Кроки/a.BMP")));
        QCOMPARE(box->text(), q("a.bmp"));
    }

    // "Список" returns to the kept key, also after the rows were read again.
    void listReturnsToTheKeptKey() {
        test::UiFixture f;
        for (const char *n : {"a", "b", "c"})
            f.insert(Table, {{q("Имя"), q(n)}});
        auto *w = f.open<frmTestPages>(q("frmTestPages"));
        w->Data1()->navigate(data::DataControl::Action::MoveNext);
        QCOMPARE(w->text(0), q("b"));
        w->cmdGrid()->click();
        QWidget *list = WindowRegistry::instance().activeWindow();
        QVERIFY(list && list != w);
        QCOMPARE(ListWindowMark, q("frmDataGrid"));
        w->recordset()->moveLast(); // moved in the list, then left with Esc
        QVERIFY(test::UiFixture::closeWindow(list));
        f.activate(w);
        QCOMPARE(w->text(0), q("b"));
        QCOMPARE(w->SavedCode(), w->recordset()->value(q("Код")).toLongLong());
    }

    // A box shown again with the text it holds (a save, or the next record alike) forgets the edit
    // before: Ctrl+Z must not bring back the text of another value.
    void noUndoIntoAnotherValue_data() {
        QTest::addColumn<bool>("note");
        QTest::newRow("date") << false;
        QTest::newRow("note") << true;
    }
    void noUndoIntoAnotherValue() {
        QFETCH(bool, note);
        MemoBox memo(q("Примечание"));
        MaskedDateBox date(q("Установлен"));
        QWidget *box = note ? static_cast<QWidget *>(&memo) : &date;
        BoundControl *bound = note ? static_cast<BoundControl *>(&memo) : &date;
        auto text = [&] { return note ? memo.toPlainText() : date.maskText(); };
        box->show();
        bound->showValue(note ? QVariant(q("А")) : QVariant(QDate(2003, 2, 1)));
        box->setFocus();
        if (note)
            memo.moveCursor(QTextCursor::End);
        else
            date.end(false);
        QTest::keyClick(box, Qt::Key_Backspace);
        QTest::keyClick(box, note ? Qt::Key_B : Qt::Key_4);
        const QString edited = text();
        QCOMPARE(edited, note ? q("b") : q("01.02.2004"));
        bound->showValue(note ? QVariant(edited) : QVariant(QDate(2004, 2, 1)));
        QTest::keyClick(box, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(text(), edited);
        QCOMPARE(bound->editedValue(), note ? QVariant(edited) : QVariant(QDate(2004, 2, 1)));
    }

    // While the typed text is no date the box says so (red text, the tooltip), and stores an empty
    // date as before; once it is a date again, or empty, it looks as it did.
    void dateBoxSaysItHoldsNoDate_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("noDate");
        QTest::newRow("a date") << q("05032001") << false;
        QTest::newRow("the 13th month") << q("00132001") << true;
        QTest::newRow("31 February") << q("31022001") << true;
        QTest::newRow("half typed") << q("0503") << true;
        QTest::newRow("nothing") << QString() << false;
    }
    void dateBoxSaysItHoldsNoDate() {
        QFETCH(QString, typed);
        QFETCH(bool, noDate);
        MaskedDateBox date(q("Установлен"));
        date.setToolTip(q("Дата установки"));
        const QColor plain = date.palette().color(QPalette::Text);
        date.show();
        date.showValue(QVariant(QDate(2003, 2, 1)));
        date.setFocus();
        date.selectAll();
        QTest::keyClick(&date, Qt::Key_Delete);
        date.home(false);
        test::type(&date, typed);
        QCOMPARE(date.holdsNoDate(), noDate);
        QCOMPARE(date.toolTip(), noDate ? NoDateTip : q("Дата установки"));
        QCOMPARE(date.palette().color(QPalette::Text) != plain, noDate);
        QCOMPARE(date.editedValue().isValid() && !date.editedValue().isNull(), !noDate && !typed.isEmpty());
        // Mended: the box looks as before.
        date.selectAll();
        QTest::keyClick(&date, Qt::Key_Delete);
        date.home(false);
        test::type(&date, q("01022003"));
        QVERIFY(!date.holdsNoDate());
        QCOMPARE(date.toolTip(), q("Дата установки"));
        QCOMPARE(date.palette().color(QPalette::Text), plain);
        QCOMPARE(date.editedValue(), QVariant(QDate(2003, 2, 1)));
    }
};

QTEST_MAIN(TestRecordBase)
#include "test_ui_recordbase.moc"
