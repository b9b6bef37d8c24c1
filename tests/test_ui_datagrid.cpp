// The list window on the banks window's cursor: the shared cursor, accept and return, deletion,
// sorting, filtering through the criteria parser (constants only as parameters), searching.

#include "directories/Banks.h"
#include "forms/DataGrid.h"
#include "forms/RecordWindow.h"
#include "forms/core/Placeholders.h"
#include "support/UiTest.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QtTest>
#include <sqlite3.h>

using namespace nortap;
using namespace nortap::forms;
using nortap::directories::frmБанки;

namespace {

// Every statement SQLite prepares while it lives: its text as written, and with the parameters in.
class SqlTrace {
  public:
    // Hooks into the raw connection, with this object as the callback's context, so it must stay
    // at its address while it is registered. A connection has one trace callback, and setting this
    // one replaces any earlier one.
    explicit SqlTrace(data::Database &db) : h_(static_cast<sqlite3 *>(db.sqliteHandle())) {
        sqlite3_trace_v2(h_, SQLITE_TRACE_STMT, &SqlTrace::callback, this);
    }
    // An empty mask and a null callback switch tracing off. This has to happen before the object
    // goes, or SQLite would call into freed memory, and the database must still be open at that
    // moment.
    ~SqlTrace() { sqlite3_trace_v2(h_, 0, nullptr, nullptr); }
    // Filled in step: the same index in both lists belongs to the same run of a statement.
    QStringList sql, expanded;

  private:
    // For this event SQLite passes the statement itself in the third argument. The return value
    // has no effect on the run and is expected to be 0.
    static int callback(unsigned, void *ctx, void *p, void *) {
        auto *t = static_cast<SqlTrace *>(ctx);
        auto *st = static_cast<sqlite3_stmt *>(p);
        // The text as it was prepared, with its parameter marks still in place.
        t->sql << QString::fromUtf8(sqlite3_sql(st));
        // The expanded text is allocated by SQLite and must be released with its own sqlite3_free.
        // It can be null, for example when memory runs out, hence the fallback to an empty string.
        char *e = sqlite3_expanded_sql(st);
        t->expanded << QString::fromUtf8(e ? e : "");
        sqlite3_free(e);
        return 0;
    }
    sqlite3 *h_;
};

// Collects one field over the whole set by row number, without navigating the cursor that the
// windows share. NULL comes out as an empty string.
QStringList column(const std::shared_ptr<data::RecordSet> &rs, const QString &field) {
    QStringList out;
    const int f = rs->fieldIndex(field);
    for (int r = 0; r < rs->totalCount(); ++r)
        out << rs->valueAt(r, f).toString();
    return out;
}

} // namespace

class TestDataGrid : public QObject {
    Q_OBJECT

    struct Banks {
        // Declared before the window pointer and built first, since the rows and the window both
        // go through it.
        test::UiFixture f;
        frmБанки *w = nullptr;
        // Inserts the rows before the window opens, so its cursor holds them from the start. They
        // are added in the order given, which the tests rely on for record numbers and keys.
        explicit Banks(const QList<QPair<QString, QVariant>> &rows) {
            for (const auto &[name, town] : rows)
                f.insert(QStringLiteral("Банки"),
                         {{QStringLiteral("Наименование"), name}, {QStringLiteral("Город"), town}});
            w = f.open<frmБанки>(QStringLiteral("frmБанки"));
        }
        // Opens the list the way a user does. The opener is activated first, and after the click
        // the active subwindow is the list itself. Null means that something else came to the
        // front.
        frmDataGrid *list() {
            f.activate(w);
            w->cmdGrid()->click();
            return dynamic_cast<frmDataGrid *>(f.area.activeSubWindow()->widget());
        }
        // Column number in the cursor, which is also the grid's column.
        int col(const QString &field) const { return w->recordset()->fieldIndex(field); }
    };
    // The table order differs from the alphabetical one, so a sort is visible, and Альфа has no
    // town, which the tests of empty values use. The tests count on record 1 being Вега, 2 Альфа,
    // 3 Гамма and 4 Бета.
    static QList<QPair<QString, QVariant>> four() {
        return {{QStringLiteral("Вега"), QStringLiteral("Москва")},
                {QStringLiteral("Альфа"), QVariant()},
                {QStringLiteral("Гамма"), QStringLiteral("Тверь")},
                {QStringLiteral("Бета"), QStringLiteral("Клин")}};
    }
    // The banks window over 3000 banks «Банк 0001»… and its list, a window of rows at a time.
    struct LongList {
        // The fixture comes first because the constructor below fills the database through it.
        test::UiFixture f;
        frmБанки *w = nullptr;
        frmDataGrid *g = nullptr;
        QTableView *grid = nullptr;
        std::shared_ptr<data::RecordSet> rs;
        int name = -1, bik = -1;
        LongList() {
            {
                // One transaction around the 3000 inserts spares a commit for each. The block ends
                // it before the window opens and reads the table.
                data::Transaction tx(f.db());
                for (int i = 1; i <= 3000; ++i)
                    f.insert(QStringLiteral("Банки"), {{QStringLiteral("Наименование"), bank(i - 1)}});
                tx.commit();
            }
            w = f.open<frmБанки>(QStringLiteral("frmБанки"));
            f.activate(w);
            w->cmdGrid()->click();
            g = dynamic_cast<frmDataGrid *>(f.area.activeSubWindow()->widget());
            grid = g->grdDataGrid;
            // Holding the opener's set here lets a test tell later whether the list still works on
            // it or has got one of its own.
            rs = w->recordset();
            name = rs->fieldIndex(QStringLiteral("Наименование"));
            bik = rs->fieldIndex(QStringLiteral("БИК"));
            // The key tests send their presses to the grid, so it needs the focus from the start.
            grid->setFocus();
        }
        // Turns a row counted from 0 into the name stored there: row 49 is «Банк 0050». The
        // leading zeros make the order of the names the same as the order of the rows.
        static QString bank(int row) {
            return QStringLiteral("Банк %1").arg(row + 1, 4, 10, QLatin1Char('0'));
        }
        // The name on the grid's current row, as a user reads it.
        QString shown() const {
            // Goes through the grid's model and not the record set, so comparing it with the
            // opener's text shows whether grid and cursor agree. Without a current cell the result
            // is empty.
            const QModelIndex i = grid->currentIndex();
            return i.isValid() ? i.sibling(i.row(), name).data().toString() : QString();
        }
        // The selection as row numbers of the whole list. The grid's own numbers count from the
        // start of its window of rows and change when that window moves, so listRow() translates
        // them.
        QList<int> selectedRows() const {
            QList<int> rows;
            // A selected row reports one index per cell, so repeated rows are dropped.
            for (const QModelIndex &i : grid->selectionModel()->selectedIndexes())
                if (!rows.contains(g->model()->listRow(i))) rows << g->model()->listRow(i);
            // The selection model promises no order, while the tests compare with ascending lists.
            std::sort(rows.begin(), rows.end());
            return rows;
        }
        // The names are unique here, so a count of zero means that this very row was deleted.
        bool stored(int row) {
            return f.scalar(QStringLiteral("SELECT COUNT(*) FROM \"Банки\" WHERE \"Наименование\" = ?"),
                            {bank(row)})
                       .toInt() > 0;
        }
        // Takes a row of the whole list, which the window of rows must currently hold. Subtracting
        // the offset gives the grid's row: with an offset of 1500, row 1790 would be 290.
        void clickRowHeader(int row, Qt::KeyboardModifiers mods) {
            QHeaderView *h = grid->verticalHeader();
            const int r = row - g->model()->offset();
            // Scrolling has to come first, because the click position below is measured in the
            // viewport and is valid only for a visible heading.
            grid->scrollTo(g->model()->index(r, name));
            QTest::mouseClick(h->viewport(), Qt::LeftButton, mods,
                              QPoint(h->width() / 2, h->sectionViewportPosition(r) + h->sectionSize(r) / 2));
        }
    };

    // Clicks the middle of a heading, away from its edges, where a press would begin resizing the
    // column.
    static void clickHeader(frmDataGrid *g, int section, Qt::KeyboardModifiers mods) {
        QHeaderView *h = g->grdDataGrid->horizontalHeader();
        const QPoint at(h->sectionViewportPosition(section) + h->sectionSize(section) / 2, h->height() / 2);
        QTest::mouseClick(h->viewport(), Qt::LeftButton, mods, at);
    }

  private slots:
    void opensOnTheOpenersCursor() {
        Banks b(four());
        frmDataGrid *g = b.list();
        QVERIFY(g);
        QCOMPARE(g->windowTitle(), QStringLiteral("Банки (список)"));
        // Compares the pointers, not the contents: list and opener move one and the same cursor
        // until the list sorts or filters.
        QCOMPARE(g->Data1()->recordset(), b.w->recordset()); // the very cursor
        // Opening the list clears the flag; it is set again only if the list is accepted.
        QVERIFY(!ListAccepted);
        QCOMPARE(g->Data1()->caption(), QStringLiteral("Запись: 1 из 4"));
        QCOMPARE(g->model()->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(),
                 QStringLiteral("Наименование"));
        QCOMPARE(g->cmdSort->toolTip(), QStringLiteral("Отcортировать данные в текущей колонке"));
        QVERIFY(g->cmdSort->toolTip().contains(QStringLiteral("Отc"))); // Latin c
        g->setCurrentCell(2, b.col(QStringLiteral("Наименование")));
        // Moving the current cell moved the shared cursor, so the opener shows the third record
        // and both captions count alike.
        QCOMPARE(b.w->text(0), QStringLiteral("Гамма"));
        QCOMPARE(b.w->Data1()->caption(), QStringLiteral("Запись: 3 из 4"));
        QCOMPARE(g->Data1()->caption(), QStringLiteral("Запись: 3 из 4"));
    }

    // The opener stands on Альфа and the list is moved to Гамма. Accepting leaves the opener on
    // Гамма, any other way out takes it back to Альфа.
    void closing_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("opener");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("accept") << "accept"
                                << "Гамма" << true;
        QTest::newRow("Enter on accept") << "enter"
                                         << "Гамма" << true;
        QTest::newRow("escape") << "escape"
                                << "Альфа" << false;
        QTest::newRow("close box") << "close"
                                   << "Альфа" << false;
        // A single Esc must both discard the typed text and close the list, even though the editor
        // has the focus.
        QTest::newRow("escape in a cell's editor") << "escape in editor"
                                                   << "Альфа" << false;
    }
    void closing() {
        QFETCH(QString, how);
        QFETCH(QString, opener);
        QFETCH(bool, accepted);
        Banks b(four());
        // Moves to record 2 before the list opens; that is the position a cancelled list has to
        // return to.
        b.w->Data1()->navigate(data::DataControl::Action::MoveNext);
        frmDataGrid *g = b.list();
        g->setCurrentCell(2, 1);
        QCOMPARE(b.w->text(0), QStringLiteral("Гамма"));
        if (how == QLatin1String("accept"))
            g->cmdSet->click();
        else if (how == QLatin1String("enter"))
            QTest::keyClick(g->cmdSet, Qt::Key_Return);
        else if (how == QLatin1String("escape"))
            QTest::keyClick(g->grdDataGrid, Qt::Key_Escape);
        else if (how == QLatin1String("escape in editor")) {
            g->grdDataGrid->edit(g->model()->index(2, 1));
            // The view creates its cell editor as a child of the viewport, which is where it can
            // be found.
            auto *editor = g->grdDataGrid->viewport()->findChild<QLineEdit *>();
            QVERIFY(editor);
            test::type(editor, QStringLiteral("x"));
            QTest::keyClick(editor, Qt::Key_Escape);
            // The typed letter was dropped: the name is still in the table as it was.
            QCOMPARE(b.f.scalar(QStringLiteral("SELECT COUNT(*) FROM \"Банки\" WHERE \"Наименование\" = ?"),
                                {QStringLiteral("Гамма")})
                         .toInt(),
                     1);
        } else
            QVERIFY(test::UiFixture::closeWindow(g));
        // The closed subwindow is removed by a deferred delete, so that is carried out before the
        // windows are counted.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(b.f.area.subWindowList().size(), 1);
        QCOMPARE(b.w->text(0), opener);
        QCOMPARE(ListAccepted, accepted);
    }

    // The remembered record deleted in the grid: the return goes to the first record.
    void deletedRememberedRecord() {
        Banks b(four());
        // Бета, the last record, is the one the list remembers and the test then deletes.
        b.w->Data1()->navigate(data::DataControl::Action::MoveLast);
        frmDataGrid *g = b.list();
        // The delete key works on a selected row, so a current cell alone would not do here.
        g->grdDataGrid->selectRow(3);
        b.f.dialogs.answers = {true};
        QTest::keyClick(g->grdDataGrid, Qt::Key_Delete);
        QCOMPARE(b.f.dialogs.texts(), QStringList({DeleteRowQuestion}));
        // The question is put with Yes as the default button.
        QCOMPARE(b.f.dialogs.defaultYes_, QList<bool>({true}));
        QCOMPARE(b.f.count(QStringLiteral("Банки")), 3);
        // Three records and the line for a new one.
        QCOMPARE(g->model()->rowCount(), 3 + 1);
        QCOMPARE(b.w->text(0), QStringLiteral("Гамма")); // the new last
        QTest::keyClick(g, Qt::Key_Escape);
        // Бета can no longer be found, so Esc leads to record 1 and not to where the cursor
        // happened to stand.
        QCOMPARE(b.w->text(0), QStringLiteral("Вега"));

        // Declined: nothing goes.
        g = b.list();
        // The second list is a new window, so the pointer has to be fetched again.
        g->grdDataGrid->selectRow(0);
        b.f.dialogs.answers = {false};
        QTest::keyClick(g->grdDataGrid, Qt::Key_Delete);
        QCOMPARE(b.f.count(QStringLiteral("Банки")), 3);
    }

    // A directory's placeholder row stays as it is in its list: its cells take no typing and its
    // deletion is refused, while the other rows are changed and deleted as before.
    void placeholderRowGuarded_data() {
        // Three directories whose name fields are called differently, so the guard cannot depend
        // on one window or one column name.
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("field");
        QTest::newRow("banks") << "frmБанки"
                               << "Банки"
                               << "Наименование";
        QTest::newRow("settlements") << "frmПоселение"
                                     << "Поселения"
                                     << "Название";
        QTest::newRow("regulations") << "frmНормативы"
                                     << "Нормативы"
                                     << "Имя";
    }
    void placeholderRowGuarded() {
        QFETCH(QString, window);
        QFETCH(QString, table);
        QFETCH(QString, field);
        test::UiFixture f;
        // Row 0 becomes the ordinary record and row 1 the placeholder; the row numbers below rely
        // on this order.
        for (const QString &name : {QStringLiteral("Вега"), QStringLiteral("не определено")})
            f.insert(table, {{field, name}});
        // Opened through the common base class, since the window's type changes with the data row.
        auto *w = f.open<RecordWindowBase>(window);
        f.activate(w);
        w->cmdGrid()->click();
        auto *g = dynamic_cast<frmDataGrid *>(f.area.activeSubWindow()->widget());
        QVERIFY(g);
        const int name = w->recordset()->fieldIndex(field);
        // Counts the placeholder directly in the table, so it serves after each attempt to show
        // that the row is intact.
        const auto stored = [&] {
            return f
                .scalar(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 = ?")
                            .arg(f.db().quote(table), f.db().quote(field)),
                        {QStringLiteral("не определено")})
                .toInt();
        };

        // Typing into its name cell opens no editor and changes nothing.
        g->setCurrentCell(1, name);
        QCOMPARE(w->text(0), QStringLiteral("не определено"));
        // Keys reach the grid as from a user; the checks that follow also try the model's own way,
        // which bypasses the grid.
        test::type(g->grdDataGrid, QStringLiteral("Х"));
        QVERIFY(!g->grdDataGrid->findChild<QLineEdit *>());
        QVERIFY(!(g->model()->flags(g->model()->index(1, name)) & Qt::ItemIsEditable));
        QVERIFY(!g->model()->setData(g->model()->index(1, name), QStringLiteral("Банк"), Qt::EditRole));
        // Typing and the direct write together bring up exactly one message.
        QCOMPARE(f.dialogs.texts(), QStringList({PlaceholderGuardText}));
        QCOMPARE(stored(), 1);

        // Its deletion is refused before any question.
        f.dialogs.clear();
        f.dialogs.answers = {true};
        // The answer Yes is ready, but the refusal must come before the question, so it stays
        // unused.
        g->grdDataGrid->selectRow(1);
        QTest::keyClick(g->grdDataGrid, Qt::Key_Delete);
        QCOMPARE(f.dialogs.texts(), QStringList({PlaceholderGuardText}));
        QCOMPARE(f.count(table), 2);
        QCOMPARE(stored(), 1);

        // Another row takes a change and goes when asked.
        f.dialogs.clear();
        // The guard is tied to the one row: its neighbour in the same column still allows editing.
        QVERIFY(g->model()->flags(g->model()->index(0, name)) & Qt::ItemIsEditable);
        QVERIFY(g->model()->setData(g->model()->index(0, name), QStringLiteral("Лира"), Qt::EditRole));
        g->grdDataGrid->selectRow(0);
        QTest::keyClick(g->grdDataGrid, Qt::Key_Delete);
        QCOMPARE(f.dialogs.texts(), QStringList({DeleteRowQuestion}));
        QCOMPARE(f.count(table), 1);
        // After the neighbour was changed and deleted, the placeholder is the row that is left.
        QCOMPARE(stored(), 1);
    }

    // Letters typed on a cell that takes none (the placeholder row's name, the key column) must not
    // become the grid's search for another row, whose cell the rest of the word would then edit.
    void typingOnLockedCell_data() {
        // The body needs an engine number beside the flag, so both cases are run on the engines
        // that this helper adds.
        test::addEngineRows("keyColumn", {{"placeholder row", false}, {"key column", true}});
    }
    void typingOnLockedCell() {
        QFETCH(int, engine);
        QFETCH(bool, keyColumn);
        test::UiFixture f{data::Engine(engine)};
        const QString table = QStringLiteral("Поселения"), field = QStringLiteral("Название");
        // The ordinary row's key serves twice: as the text typed on the key column and to read
        // that row back.
        const qint64 other = f.insert(table, {{field, QStringLiteral("Ивановка")}});
        f.insert(table, {{field, QStringLiteral("не определено")}});
        auto *w = f.open<RecordWindowBase>(QStringLiteral("frmПоселение"));
        f.activate(w);
        w->cmdGrid()->click();
        auto *g = dynamic_cast<frmDataGrid *>(f.area.activeSubWindow()->widget());
        QVERIFY(g);
        auto rs = w->recordset();
        const int name = rs->fieldIndex(field);
        // The placeholder was inserted last and is expected last; the next line confirms it before
        // the test relies on it.
        const int row = int(rs->totalCount()) - 1;
        QCOMPARE(rs->valueAt(row, name).toString(), QStringLiteral("не определено"));
        // Column 0 is the key. Neither it nor the placeholder's name accepts typing, so both lead
        // to the same expectations.
        g->setCurrentCell(row, keyColumn ? 0 : name);
        g->grdDataGrid->setFocus();
        // On the key column the other row's key is what the search would find.
        test::type(g->grdDataGrid, keyColumn ? QString::number(other) : QStringLiteral("Иванов"));
        // Had the typing jumped to the other row, the first Return could store an entry there, so
        // the keys are pressed before anything is checked.
        QTest::keyClick(g->grdDataGrid, Qt::Key_Return);
        QTest::keyClick(g->grdDataGrid, Qt::Key_Return);

        QVERIFY(!g->grdDataGrid->findChild<QLineEdit *>());
        // Grid, cursor and opener are checked separately, since a jump could move one without the
        // others.
        QCOMPARE(g->model()->listRow(g->grdDataGrid->currentIndex()), row);
        QCOMPARE(rs->absolutePosition(), row);
        QCOMPARE(w->text(0), QStringLiteral("не определено"));
        QCOMPARE(f.scalar(QStringLiteral("SELECT \"Название\" FROM \"Поселения\" WHERE \"Код\" = ?"), {other})
                     .toString(),
                 QStringLiteral("Ивановка"));
        // The typed text did not end up in the line for a new row either.
        QCOMPARE(f.count(table), 2);
        QVERIFY(f.dialogs.texts().isEmpty());

        // An editable cell still takes a word typed on it.
        g->setCurrentCell(0, name);
        // The first letter opens the editor on the ordinary row; the rest of the word then goes to
        // that editor.
        test::type(g->grdDataGrid, QStringLiteral("И"));
        auto *editor = g->grdDataGrid->viewport()->findChild<QLineEdit *>();
        QVERIFY(editor);
        test::type(editor, QStringLiteral("вня"));
        QTest::keyClick(editor, Qt::Key_Return);
        // The entry is stored from the event loop, not within the key press, so the loop must run
        // before the table is read.
        QCoreApplication::processEvents();
        QCOMPARE(f.scalar(QStringLiteral("SELECT \"Название\" FROM \"Поселения\" WHERE \"Код\" = ?"), {other})
                     .toString(),
                 QStringLiteral("Ивня"));
    }

    // Without records there is no current position: the cursor stays at -1 before and after the
    // list, and neither opening nor leaving it asks or reports anything.
    void emptySource() {
        Banks b({});
        frmDataGrid *g = b.list();
        QVERIFY(g);
        QCOMPARE(g->Data1()->caption(), QStringLiteral("Запись: 0 из 0"));
        QTest::keyClick(g->grdDataGrid, Qt::Key_Escape);
        QCOMPARE(b.w->recordset()->absolutePosition(), -1);
        QCOMPARE(b.w->Data1()->caption(), QStringLiteral("Запись: 0 из 0"));
        QVERIFY(b.f.dialogs.shown.isEmpty());
    }

    void oneRecordAsksNothing() {
        Banks b({{QStringLiteral("Вега"), QStringLiteral("Москва")}});
        frmDataGrid *g = b.list();
        g->setCurrentCell(0, 1);
        // Answers are laid ready, so a prompt that did come up would be recorded and noticed, not
        // left waiting.
        b.f.dialogs.inputs = {QStringLiteral("Вега"), QStringLiteral("Город = 'x'"), QStringLiteral("Город")};
        for (QPushButton *p : {g->cmdSearch, g->cmdSort, g->cmdFilter})
            p->click();
        clickHeader(g, 1, Qt::NoModifier);
        QVERIFY(b.f.dialogs.shown.isEmpty());
        // No button and no heading click replaced the set: with one record the list still works on
        // the opener's cursor.
        QCOMPARE(g->Data1()->recordset(), b.w->recordset());
    }

    // A heading click sorts ascending, with Shift (Ctrl, Alt) descending; the opener does not move.
    void headerSort() {
        Banks b(four());
        // Puts the opener on Альфа, a place that sorting would change if it touched the opener's
        // cursor.
        b.w->Data1()->navigate(data::DataControl::Action::MoveNext);
        frmDataGrid *g = b.list();
        const int name = b.col(QStringLiteral("Наименование"));
        // Asks for the set anew at every call, because a sort gives the list a different one.
        auto names = [&] { return column(g->Data1()->recordset(), QStringLiteral("Наименование")); };
        clickHeader(g, name, Qt::NoModifier);
        QCOMPARE(names(), QStringList({"Альфа", "Бета", "Вега", "Гамма"}));
        // From the first sort on the list has its own set, so its moves no longer reach the
        // opener.
        QVERIFY(g->Data1()->recordset() != b.w->recordset());
        QCOMPARE(b.w->text(0), QStringLiteral("Альфа")); // where it was: second in table order
        QCOMPARE(b.w->Data1()->caption(), QStringLiteral("Запись: 2 из 4"));
        // The sorted set starts at its first record, while the opener is still on record 2.
        QCOMPARE(g->Data1()->caption(), QStringLiteral("Запись: 1 из 4"));
        clickHeader(g, name, Qt::ShiftModifier);
        QCOMPARE(names(), QStringList({"Гамма", "Вега", "Бета", "Альфа"}));
        clickHeader(g, name, Qt::NoModifier);
        QCOMPARE(names(), QStringList({"Альфа", "Бета", "Вега", "Гамма"}));
        // Ctrl asks for descending order, and Тверь comes before Москва and Клин.
        clickHeader(g, b.col(QStringLiteral("Город")), Qt::ControlModifier);
        QCOMPARE(column(g->Data1()->recordset(), QStringLiteral("Город")).first(), QStringLiteral("Тверь"));
        QVERIFY(b.f.dialogs.shown.isEmpty());
        // Even an accepted list leaves the opener alone once the list has been sorted.
        g->cmdSet->click();
        QCOMPARE(b.w->text(0), QStringLiteral("Альфа"));
    }

    // "&Сортировать" without a current column asks for the field.
    void sortPrompt_data() {
        // The answer is a field name, with or without brackets, optionally followed by desc in any
        // case. Anything else is refused with a warning, and an empty answer is dropped without
        // one.
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("first");   // first name after the sort; empty: not sorted
        QTest::addColumn<QString>("message"); // expected message, if any
        QTest::newRow("name") << "Наименование"
                              << "Альфа"
                              << "";
        QTest::newRow("brackets, desc") << "[Наименование] desc"
                                        << "Гамма"
                                        << "";
        QTest::newRow("DESC in capitals") << "Наименование DESC"
                                          << "Гамма"
                                          << "";
        QTest::newRow("no such field") << "Нет такого"
                                       << "" << SortImpossibleText;
        // The whole answer is taken as a field name, which does not exist; the row count at the
        // end confirms that the table is still there.
        QTest::newRow("sql in the answer") << "Наименование; DROP TABLE Банки"
                                           << "" << SortImpossibleText;
        QTest::newRow("empty") << ""
                               << ""
                               << "";
    }
    void sortPrompt() {
        QFETCH(QString, answer);
        QFETCH(QString, first);
        QFETCH(QString, message);
        Banks b(four());
        frmDataGrid *g = b.list();
        // Clears the current cell, so the sort has no column to take and must ask.
        g->grdDataGrid->setCurrentIndex(QModelIndex());
        b.f.dialogs.inputs = {answer};
        g->cmdSort->click();
        QCOMPARE(b.f.dialogs.shown.first().text, SortPrompt);
        if (message.isEmpty()) {
            // The prompt itself is the one dialog; nothing is reported after it.
            QCOMPARE(b.f.dialogs.shown.size(), 1);
        } else {
            QCOMPARE(b.f.dialogs.lastText(), message);
            QCOMPARE(b.f.dialogs.shown.last().icon, Icon::Warning);
        }
        // Without a sort the list keeps the shared set, so the same pointer is expected and not
        // just the same order.
        if (first.isEmpty())
            QCOMPARE(g->Data1()->recordset(), b.w->recordset());
        else
            QCOMPARE(column(g->Data1()->recordset(), QStringLiteral("Наименование")).first(), first);
        QCOMPARE(b.f.count(QStringLiteral("Банки")), 4);
    }

    // Conditions typed into "Выражение-фильтр:": the rows they keep, and that every constant went to
    // the database as a parameter, never into the statement's text.
    void filter_data() {
        // The constants are the pieces that must be missing from the statement's text and present
        // once the parameters are filled in.
        QTest::addColumn<QString>("condition");
        QTest::addColumn<QStringList>("kept");
        QTest::addColumn<QStringList>("constants");
        QTest::newRow("equal") << "Город = 'Москва'" << QStringList{"Альфа-Банк", "Сбербанк"}
                               << QStringList{"Москва"};
        // Equality ignores case for Cyrillic letters too.
        QTest::newRow("equal, other case")
            << "Город = 'москва'" << QStringList{"Альфа-Банк", "Сбербанк"} << QStringList{"москва"};
        QTest::newRow("double quotes")
            << "Город = \"Тверь\"" << QStringList{"O'Brien Bank", "Тверьуниверсалбанк"}
            << QStringList{"Тверь"};
        // Comparing with NULL is not true in SQL, so Клинский, which has no town, is not among the
        // rows kept.
        QTest::newRow("not equal leaves out empty")
            << "[Город] <> 'Москва'" << QStringList{"O'Brien Bank", "Тверьуниверсалбанк"}
            << QStringList{"Москва"};
        // The pattern is handed over with its asterisks, as the expected constant shows.
        QTest::newRow("like") << "Наименование LIKE '*банк*'"
                              << QStringList{"Альфа-Банк", "Сбербанк", "Тверьуниверсалбанк"}
                              << QStringList{"*банк*"};
        // A doubled quote inside the constant stands for one, so the pattern begins with O'B.
        QTest::newRow("quote inside")
            << "Наименование LIKE 'O''B*'" << QStringList{"O'Brien Bank"} << QStringList{"O'B"};
        // O'Brien Bank passes the first half but has its "Bank" in Latin letters, so the Cyrillic
        // pattern leaves it out.
        QTest::newRow("not, and") << "NOT (Город = 'Москва') AND Наименование LIKE '*банк*'"
                                  << QStringList{"Тверьуниверсалбанк"} << QStringList{"Москва", "*банк*"};
        // Клинский qualifies by its empty town. The codes are compared as text: 042809679 comes
        // before 0430 because 2 precedes 3 in the third place, and the other codes do not.
        QTest::newRow("is null, or") << "Город IS NULL OR БИК < '0430'"
                                     << QStringList{"Клинский", "Тверьуниверсалбанк"} << QStringList{"0430"};
        // The keys follow the order of insertion, so 4 and 5 are the last two banks. No constants
        // are listed, so only the result is checked.
        QTest::newRow("numbers") << "Код > 3 AND Код <= 5" << QStringList{"Клинский", "O'Brien Bank"}
                                 << QStringList{};
        // The doubled quotes keep the whole text one constant, x' OR '1'='1, and no bank has that
        // name.
        QTest::newRow("injection stays a constant")
            << "Наименование = 'x'' OR ''1''=''1'" << QStringList{} << QStringList{"OR '1'='1"};
    }
    void filter() {
        QFETCH(QString, condition);
        QFETCH(QStringList, kept);
        QFETCH(QStringList, constants);
        // Opened on an empty table; the rows follow below and the refresh makes the window read
        // them.
        Banks b({});
        const QList<QPair<QString, QString>> rows = {{"Альфа-Банк", "Москва"},
                                                     {"Сбербанк", "Москва"},
                                                     {"Тверьуниверсалбанк", "Тверь"},
                                                     {"Клинский", ""},
                                                     {"O'Brien Bank", "Тверь"}};
        const QStringList bik = {"044525593", "044525225", "042809679", "046000001", "044000000"};
        for (int i = 0; i < rows.size(); ++i)
            b.f.insert(QStringLiteral("Банки"),
                       {{QStringLiteral("Наименование"), rows[i].first},
                        {QStringLiteral("Город"), rows[i].second.isEmpty() ? QVariant() : rows[i].second},
                        {QStringLiteral("БИК"), bik[i]}});
        b.w->cmdRefresh()->click();
        frmDataGrid *g = b.list();
        b.f.dialogs.inputs = {condition};
        // Starts after the list has been opened, so that its loading is not recorded. Declared
        // after b, it is also destroyed before the database it is attached to.
        SqlTrace trace(b.f.db());
        g->cmdFilter->click();
        QCOMPARE(b.f.dialogs.texts(), QStringList({FilterPrompt}));
        QStringList got = column(g->Data1()->recordset(), QStringLiteral("Наименование"));
        // Both sides are sorted because the test is about which rows remain, not about their
        // order.
        got.sort();
        kept.sort();
        QCOMPARE(got, kept);
        // The filter gave the list its own set and left the opener's alone, which still counts 5
        // at the end.
        QVERIFY(g->Data1()->recordset() != b.w->recordset());
        // With nothing recorded, the search through the statements would pass without having
        // looked at any.
        QVERIFY(!trace.sql.isEmpty());
        for (const QString &c : constants) {
            // Compared without regard to case, so a constant is noticed even if its letters were
            // changed on the way.
            for (const QString &s : trace.sql)
                QVERIFY2(!s.contains(c, Qt::CaseInsensitive), qPrintable(s));
            // In the expanded text SQLite doubles a quote inside a string, so O'B has to be looked
            // for as O''B.
            const QString literal = QString(c).replace(QLatin1Char('\''), QStringLiteral("''"));
            // One statement with the constant filled in is enough, since others may run beside the
            // filter's own.
            bool bound = false;
            for (const QString &e : trace.expanded)
                bound = bound || e.contains(literal, Qt::CaseInsensitive);
            QVERIFY2(bound, qPrintable(trace.expanded.join(QLatin1Char('\n'))));
        }
        QCOMPARE(b.f.count(QStringLiteral("Банки")), 5);
        QCOMPARE(b.w->recordset()->totalCount(), 5);
    }

    // Conditions that must be refused, through "Error:" with the number, the position and what was
    // expected; the list keeps its cursor and nothing reaches the table.
    void refusedFilter_data() {
        // The number is the one shown after "Error:", and the mentions are pieces that the message
        // must contain, among them the position of the fault.
        QTest::addColumn<QString>("condition");
        QTest::addColumn<int>("number");
        QTest::addColumn<QStringList>("mentions");
        // Positions count from 0: the field, two spaces and the equals sign fill 0 to 7, so the
        // constant was expected at 8.
        QTest::newRow("constant missing") << "Город = " << 3075 << QStringList{"константа", "8"};
        QTest::newRow("bare word for a constant")
            << "Город = Москва" << 3075 << QStringList{"константа", "8"};
        // The quoted word takes positions 8 to 15, so the semicolon at 16 is where the condition
        // should have ended.
        QTest::newRow("statement after it")
            << "Город = 'Москва'; DELETE FROM Банки" << 3075 << QStringList{"конец условия", "16"};
        // The text is 12 characters long, so the closing parenthesis is found lacking at position
        // 12.
        QTest::newRow("unclosed parenthesis") << "(Город = 'a'" << 3075 << QStringList{"')'", "12"};
        QTest::newRow("constant against constant") << "1 = 1" << 3075 << QStringList{"имя поля"};
        QTest::newRow("parameter mark") << "Город = ?" << 3075 << QStringList{"8"};
        // A well-formed condition on a field that the list does not have gets a number of its own,
        // as does a qualified name from another table.
        QTest::newRow("no such field") << "Нет = 1" << 3070 << QStringList{"Нет"};
        QTest::newRow("another table's field")
            << "Пользователи.Имя = 'a'" << 3070 << QStringList{"Пользователи.Имя"};
        // The field exists and the syntax is right, but the key is a number and the constant is
        // not.
        QTest::newRow("text for a number") << "Код = 'abc'" << 3421 << QStringList{"Код"};
    }
    void refusedFilter() {
        QFETCH(QString, condition);
        QFETCH(int, number);
        QFETCH(QStringList, mentions);
        Banks b(four());
        frmDataGrid *g = b.list();
        b.f.dialogs.inputs = {condition};
        g->cmdFilter->click();
        // The prompt and the error message, nothing else.
        QCOMPARE(b.f.dialogs.shown.size(), 2);
        const QString msg = b.f.dialogs.lastText();
        QVERIFY2(msg.startsWith(QStringLiteral("Error:%1 ").arg(number)), qPrintable(msg));
        for (const QString &m : mentions)
            QVERIFY2(msg.contains(m), qPrintable(msg));
        QCOMPARE(b.f.dialogs.shown.last().icon, Icon::None);
        // A refused condition leaves the list on the shared cursor, so it still moves together
        // with the opener.
        QCOMPARE(g->Data1()->recordset(), b.w->recordset());
        QCOMPARE(b.f.count(QStringLiteral("Банки")), 4);
    }

    // Filters narrow one after another; "&Принять" then leaves the opener where it was at the filter.
    void filtersNarrow() {
        Banks b(four());
        frmDataGrid *g = b.list();
        // Puts the shared cursor on Альфа. The first filter separates list and opener, so this is
        // where the opener stays.
        g->setCurrentCell(1, 1);
        // The two answers are used up one per click.
        b.f.dialogs.inputs = {QStringLiteral("Код > 1"), QStringLiteral("Город IS NOT NULL")};
        g->cmdFilter->click();
        // The first condition drops Вега, which has key 1.
        QCOMPARE(column(g->Data1()->recordset(), QStringLiteral("Наименование")),
                 QStringList({"Альфа", "Гамма", "Бета"}));
        g->cmdFilter->click();
        // The second is applied on top of the first: Альфа goes for want of a town, and Вега does
        // not come back although it has one.
        QCOMPARE(column(g->Data1()->recordset(), QStringLiteral("Наименование")),
                 QStringList({"Гамма", "Бета"}));
        // Moves the list's own cursor only, as the opener's text shows further down.
        g->setCurrentCell(1, 1);
        QCOMPARE(g->Data1()->caption(), QStringLiteral("Запись: 2 из 2"));
        g->cmdRefresh()->click(); // keeps the filter
        QCOMPARE(g->Data1()->recordset()->totalCount(), 2);
        g->cmdSet->click();
        // The opener keeps Альфа although the narrowed list no longer contains it.
        QCOMPARE(b.w->text(0), QStringLiteral("Альфа"));
        QVERIFY(ListAccepted);
    }

    void search() {
        // The text stands in the first and third names, in different case, with a name between
        // them that does not match.
        Banks b({{QStringLiteral("ABC первый"), QStringLiteral("Москва")},
                 {QStringLiteral("xyz"), QVariant()},
                 {QStringLiteral("второй abc"), QStringLiteral("Тверь")},
                 {QStringLiteral("ничего"), QStringLiteral("Клин")}});
        frmDataGrid *g = b.list();
        const int name = b.col(QStringLiteral("Наименование"));
        g->setCurrentCell(0, name);
        auto &d = b.f.dialogs;
        // One answer for each of the three presses that follow.
        d.inputs = {QStringLiteral("abc"), QStringLiteral("abc"), QStringLiteral("zzz")};
        g->cmdSearch->click(); // the current row holds it in capitals: on to the next
        QCOMPARE(b.w->text(0), QStringLiteral("второй abc"));
        // The search starts below the current row and wraps round, so from row 2 it passes the
        // last row and ends on row 0.
        g->cmdSearch->click(); // no further match: from the top again
        QCOMPARE(b.w->text(0), QStringLiteral("ABC первый"));
        QCOMPARE(d.initials.last(), QStringLiteral("abc")); // the last search text is offered
        g->cmdSearch->click();
        // When nothing matches, the message names the text and the cursor stays where it was, but
        // the text is still remembered for next time.
        QCOMPARE(d.lastText(), QStringLiteral("[zzz] - не обнаружено в указанной колонке"));
        QCOMPARE(b.w->text(0), QStringLiteral("ABC первый"));
        QCOMPARE(g->lastSearch(), QStringLiteral("zzz"));

        // A cancelled prompt searches "**": the next row whose value is not empty.
        g->setCurrentCell(0, b.col(QStringLiteral("Город")));
        d.clear();
        // No value stands for a cancelled prompt, as distinct from an empty answer.
        d.inputs = {std::nullopt};
        g->cmdSearch->click();
        QCOMPARE(d.texts(), QStringList({SearchPrompt}));
        // Row 1 has no town and is passed over, so the search stops on row 2.
        QCOMPARE(b.w->text(0), QStringLiteral("второй abc"));
        QCOMPARE(g->lastSearch(), QString());

        // The pattern's own wildcards keep their meaning.
        g->setCurrentCell(0, name);
        // The question mark stands for exactly one character.
        d.inputs = {QStringLiteral("в?орой")};
        g->cmdSearch->click();
        QCOMPARE(b.w->text(0), QStringLiteral("второй abc"));

        // Without a current cell there is no column to search, and the message comes in place of
        // the prompt.
        g->grdDataGrid->setCurrentIndex(QModelIndex());
        d.clear();
        g->cmdSearch->click();
        QCOMPARE(d.texts(), QStringList({NoSearchColumnText}));
    }

    void yesNoColumn() {
        test::UiFixture f;
        f.insert(QStringLiteral("Пользователи"),
                 {{QStringLiteral("Имя"), QStringLiteral("a")}, {QStringLiteral("Архив"), true}});
        f.insert(QStringLiteral("Пользователи"),
                 {{QStringLiteral("Имя"), QStringLiteral("b")}, {QStringLiteral("Архив"), false}});
        data::DataControl users;
        // The list is opened here on a bare control, without a record window behind it.
        users.setObjectName(QStringLiteral("Data1"));
        users.setRecordSource(data::RecordSource::table(QStringLiteral("Пользователи")));
        users.refresh();
        frmDataGrid *g = frmDataGrid::open(nullptr, users, QStringLiteral("Пользователи"));
        const int archive = users.recordset()->fieldIndex(QStringLiteral("Архив"));
        // The model turns the stored truth values into words, and the write below turns a word
        // back.
        QCOMPARE(g->model()->index(0, archive).data().toString(), QStringLiteral("Yes"));
        QCOMPARE(g->model()->index(1, archive).data().toString(), QStringLiteral("No"));
        QVERIFY(g->model()->setData(g->model()->index(1, archive), QStringLiteral("Yes"), Qt::EditRole));
        // Bound as a truth value, which finds both rows, so the word was converted and not stored
        // as text.
        QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM \"Пользователи\" WHERE \"Архив\" = ?"), {true})
                     .toInt(),
                 2);
        // The list works on the local control's cursor, so it is closed before that control goes
        // out of scope.
        test::UiFixture::closeWindow(g);
    }

    // A Yes/No column is searched by the words it shows.
    void yesNoSearch_data() {
        // The rows are а No, б Yes, в Yes and г No, and the search starts on а.
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QStringList>("found"); // the names reached by pressing "&Искать" again and again
        // The third press finds nothing below в and starts again from the top.
        QTest::newRow("Yes") << "Yes" << QStringList{"б", "в", "б"};
        // Part of the word is enough, in any case.
        QTest::newRow("any case, a part") << "eS" << QStringList{"б", "в"};
        // Row а matches already, so the first press goes on to г, and the next wraps round to а.
        QTest::newRow("No") << "No" << QStringList{"г", "а", "г"};
        // An empty answer matches whatever is not empty, so each press moves one row down.
        QTest::newRow("both words") << "" << QStringList{"б", "в", "г"};
        // The current row's own value is compared as it is typed, so a pattern stays on the first match.
        QTest::newRow("wildcard") << "Y?s" << QStringList{"б", "б"};
    }
    void yesNoSearch() {
        QFETCH(QString, answer);
        QFETCH(QStringList, found);
        test::UiFixture f;
        const QString points = QStringLiteral("Точки геодезические");
        for (const auto &[name, chosen] :
             QList<QPair<QString, bool>>{{"а", false}, {"б", true}, {"в", true}, {"г", false}})
            f.insert(points, {{QStringLiteral("Имя"), name}, {QStringLiteral("Выбрано"), chosen}});
        data::DataControl c;
        c.setObjectName(QStringLiteral("Data1"));
        c.setRecordSource(data::RecordSource::table(points));
        c.refresh();
        frmDataGrid *g = frmDataGrid::open(nullptr, c, points);
        const int chosen = c.recordset()->fieldIndex(QStringLiteral("Выбрано")),
                  name = c.recordset()->fieldIndex(QStringLiteral("Имя"));
        // Making the Yes/No column current is what directs the search to it.
        g->setCurrentCell(0, chosen);
        for (const QString &expected : found) {
            // Set again before each press, because an answer is used up by the prompt it serves.
            f.dialogs.inputs = {answer};
            g->cmdSearch->click();
            QCOMPARE(c.recordset()->value(name).toString(), expected);
        }
        // The whole walk ran without a single "not found" message.
        QCOMPARE(f.dialogs.texts().filter(NotFoundText), QStringList());

        // The stored values are no words of the column.
        f.dialogs.inputs = {QStringLiteral("1")};
        g->cmdSearch->click();
        QCOMPARE(f.dialogs.lastText(), QStringLiteral("[1] - не обнаружено в указанной колонке"));
        // The failed search left the cursor on the last row that was found.
        QCOMPARE(c.recordset()->value(name).toString(), found.last());
        test::UiFixture::closeWindow(g);
    }

    // Changes in the grid reach the table and the opener; a refused one is reported and undone.
    void inPlaceChanges() {
        Banks b(four());
        frmDataGrid *g = b.list();
        RecordSetModel *m = g->model();
        const int bik = b.col(QStringLiteral("БИК")), name = b.col(QStringLiteral("Наименование"));
        // A write through the model goes to the table at once; there is no separate save.
        QVERIFY(m->setData(m->index(2, bik), QStringLiteral("111"), Qt::EditRole));
        QCOMPARE(b.f.scalar(QStringLiteral("SELECT \"БИК\" FROM \"Банки\" WHERE \"Наименование\" = ?"),
                            {QStringLiteral("Гамма")})
                     .toString(),
                 QStringLiteral("111"));
        // The write also made the changed row the current one, so the opener shows it.
        QCOMPARE(b.w->text(0), QStringLiteral("Гамма"));
        QCOMPARE(b.w->text(1), QStringLiteral("111"));
        // Ten characters are refused, with 9 named in the message, and the cell goes back to its
        // former value.
        QVERIFY(!m->setData(m->index(2, bik), QStringLiteral("1234567890"), Qt::EditRole));
        QVERIFY(b.f.dialogs.lastText().contains(QStringLiteral("9")));
        QCOMPARE(m->index(2, bik).data().toString(), QStringLiteral("111"));
        QVERIFY(!(m->flags(m->index(0, 0)) & Qt::ItemIsEditable)); // the key
        // The line after the last row takes a new row.
        QCOMPARE(m->headerData(4, Qt::Vertical, Qt::DisplayRole).toString(), QStringLiteral("*"));
        // Row 4 is no record yet: writing into it inserts one, after which a fresh empty line
        // follows, making 5 + 1 rows.
        QVERIFY(m->setData(m->index(4, name), QStringLiteral("Дельта"), Qt::EditRole));
        QCOMPARE(b.f.count(QStringLiteral("Банки")), 5);
        QCOMPARE(m->rowCount(), 6);
        // The cursor moves to the new record, and the opener with it.
        QCOMPARE(b.w->text(0), QStringLiteral("Дельта"));
        QCOMPARE(g->Data1()->caption(), QStringLiteral("Запись: 5 из 5"));
    }

    // While the opener edits a record of the shared cursor the list cannot move it.
    void disabledWhileOpenerEdits() {
        Banks b(four());
        frmDataGrid *g = b.list();
        b.f.activate(b.w);
        // The first click starts editing and locks the list; the second saves and releases it.
        b.w->cmdUpdate()->click();
        QVERIFY(!g->isEnabled());
        b.w->cmdUpdate()->click();
        QVERIFY(g->isEnabled());
    }

    // Closing the list while the opener edits (a stored record or a new one) must not move the
    // shared cursor: the entries stay and the next "&Записать" stores them.
    void closedWhileOpenerEdits_data() {
        // Both kinds of editing are covered, since a new record is in a different state from a
        // stored one.
        QTest::addColumn<bool>("newRecord");
        QTest::newRow("stored record") << false;
        QTest::newRow("new record") << true;
    }
    void closedWhileOpenerEdits() {
        QFETCH(bool, newRecord);
        Banks b(four());
        frmDataGrid *g = b.list();
        // Гамма becomes the record being edited. It differs from the first record, to which the
        // list would return if closed without accepting.
        g->setCurrentCell(2, b.col(QStringLiteral("Наименование")));
        b.f.activate(b.w);
        if (newRecord) {
            // Confirms the question that adding a record asks.
            b.f.dialogs.answers = {true};
            b.w->cmdAdd()->click();
            test::type(b.w->txtFields(0), QStringLiteral("Дельта"));
        } else {
            b.w->cmdUpdate()->click();
        }
        // Sends the caret to the end, so the stored town Тверь is continued and not overwritten;
        // on a new record the box is empty anyway.
        QTest::keyClick(b.w->txtFields(5), Qt::Key_End);
        test::type(b.w->txtFields(5), QStringLiteral("Ржев"));
        // Closing without accepting normally puts the cursor back. Here that would pull the record
        // away under the opener's entries.
        QVERIFY(test::UiFixture::closeWindow(g));
        QVERIFY(b.w->isEditing());
        QCOMPARE(b.w->text(0), newRecord ? QStringLiteral("Дельта") : QStringLiteral("Гамма"));
        // The appended text gives ТверьРжев on Гамма, and Ржев alone on the new record.
        QCOMPARE(b.w->text(5), newRecord ? QStringLiteral("Ржев") : QStringLiteral("ТверьРжев"));
        b.w->cmdUpdate()->click();
        QVERIFY(!b.w->isEditing());
        QCOMPARE(b.f.count(QStringLiteral("Банки")), newRecord ? 5 : 4);
        // Found by the name the window shows, so name and town must have been saved to the same
        // row.
        QCOMPARE(b.f.scalar(QStringLiteral("SELECT \"Город\" FROM \"Банки\" WHERE \"Наименование\" = ?"),
                            {b.w->text(0)})
                     .toString(),
                 b.w->text(5));
    }

    // A list longer than the grid's window of rows: the bar beside the grid stands for the whole
    // list, its end shows the set's last row and the line for a new one, the current row stays the
    // set's while the window moves, and a cell being typed in is stored on its own row.
    void aLongList() {
        test::UiFixture f;
        const int n = 3000;
        {
            // As in LongList, one transaction carries the many inserts and ends before the window
            // reads them.
            data::Transaction tx(f.db());
            for (int i = 1; i <= n; ++i)
                f.insert(QStringLiteral("Банки"),
                         {{QStringLiteral("Наименование"),
                           QStringLiteral("Банк %1").arg(i, 4, 10, QLatin1Char('0'))}});
            tx.commit();
        }
        auto *w = f.open<frmБанки>(QStringLiteral("frmБанки"));
        f.activate(w);
        w->cmdGrid()->click();
        auto *g = dynamic_cast<frmDataGrid *>(f.area.activeSubWindow()->widget());
        QVERIFY(g);
        auto rs = w->recordset();
        const int name = rs->fieldIndex(QStringLiteral("Наименование")),
                  bik = rs->fieldIndex(QStringLiteral("БИК"));
        QTableView *grid = g->grdDataGrid;
        QScrollBar *bar = g->grdDataGridBar;
        QVERIFY(bar->isVisible());
        QCOMPARE(bar->accessibleName(), QStringLiteral("Прокрутка списка"));
        // The model holds a part of the list only, so its row numbers are not those of the whole
        // list.
        QVERIFY(g->model()->rowCount() < n);
        // The length a scroll bar stands for is its maximum plus one page: here 3000 records and
        // the extra line make 3001.
        QCOMPARE(bar->maximum() + bar->pageStep(), n + 1); // and the line for a new row
        // Takes the name from any row of the grid, whichever column the index is in.
        auto shown = [&](const QModelIndex &i) { return i.sibling(i.row(), name).data().toString(); };
        // The row at the lower edge of the viewport, found by a point just inside its corner.
        auto bottomRow = [&] { return grid->indexAt(QPoint(2, grid->viewport()->height() - 2)); };

        bar->setValue(bar->maximum());
        QModelIndex last = bottomRow();
        // With the bar at its end the window of rows has moved along, so its last row is the line
        // for a new record.
        QCOMPARE(last.row(), g->model()->rowCount() - 1);
        QCOMPARE(g->model()->headerData(last.row(), Qt::Vertical, Qt::DisplayRole).toString(),
                 QStringLiteral("*"));
        // The line above it must be record 3000, compared with the set itself and then with the
        // known name.
        QCOMPARE(shown(last.sibling(last.row() - 1, name)), rs->valueAt(n - 1, name).toString());
        QCOMPARE(shown(last.sibling(last.row() - 1, name)), QStringLiteral("Банк 3000"));

        // The list's own ends, not the window's.
        grid->setFocus();
        QTest::keyClick(grid, Qt::Key_Home, Qt::ControlModifier);
        QCOMPARE(rs->absolutePosition(), 0);
        QCOMPARE(shown(grid->currentIndex()), QStringLiteral("Банк 0001"));
        QCOMPARE(bar->value(), 0);
        QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
        // Ctrl+End stops on the last record, not on the line for a new one below it.
        QCOMPARE(rs->absolutePosition(), n - 1);
        QCOMPARE(w->text(0), QStringLiteral("Банк 3000"));
        QCOMPARE(shown(grid->currentIndex()), QStringLiteral("Банк 3000"));

        // Key by key across the window's edge, and back by pages.
        g->setCurrentCell(1000, name);
        QCOMPARE(w->text(0), QStringLiteral("Банк 1001"));
        // Remembered to prove afterwards that the window really moved; otherwise the loop would
        // not have crossed its edge.
        const int offset = g->model()->offset();
        // From row 1000, 1200 steps lead to row 2200, which is record 2201. Grid and opener are
        // compared after every step, so a slip at the edge is caught where it happens.
        for (int i = 0; i < 1200; ++i) {
            QTest::keyClick(grid, Qt::Key_Down);
            QCOMPARE(shown(grid->currentIndex()), w->text(0));
        }
        QVERIFY(g->model()->offset() != offset);
        QCOMPARE(rs->absolutePosition(), 2200);
        QCOMPARE(w->text(0), QStringLiteral("Банк 2201"));
        QCOMPARE(g->Data1()->caption(), QStringLiteral("Запись: 2201 из 3000"));
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(grid, Qt::Key_PageUp);
        // The page length depends on the grid's height, so only a range is demanded: upwards, and
        // by less than 200 rows in three pages.
        QVERIFY(rs->absolutePosition() < 2200 && rs->absolutePosition() > 2000);
        QCOMPARE(shown(grid->currentIndex()), w->text(0));

        // The opener moves the cursor far away: the grid follows.
        w->Data1()->navigate(data::DataControl::Action::MoveFirst);
        QCOMPARE(shown(grid->currentIndex()), QStringLiteral("Банк 0001"));

        // Typing in a cell, then the bar carries the window off: the entry stays with its row.
        g->setCurrentCell(100, bik);
        // The first key typed opens an editor on row 100, and it is left open on purpose.
        test::type(grid, QStringLiteral("7"));
        QVERIFY(grid->viewport()->findChild<QLineEdit *>());
        // Moving the window takes row 100 out of the grid. The open entry has to be stored first,
        // on «Банк 0101» and not on the row that takes its place.
        bar->setValue(2800);
        QCOMPARE(
            f.scalar(QStringLiteral("SELECT \"Наименование\" FROM \"Банки\" WHERE \"БИК\" = '7'")).toString(),
            QStringLiteral("Банк 0101"));
        // No second row received the value.
        QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM \"Банки\" WHERE \"БИК\" IS NOT NULL")).toInt(),
                 1);
        // A cell changed far into the list is stored on the row it shows.
        g->setCurrentCell(2900, bik);
        // Clears away the earlier editor, which findChild could otherwise return in place of the
        // new one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        test::type(grid, QStringLiteral("8"));
        auto *editor = grid->viewport()->findChild<QLineEdit *>();
        QVERIFY(editor);
        // The editor belongs to the new cell: it holds the typed digit and nothing of the earlier
        // entry.
        QCOMPARE(editor->text(), QStringLiteral("8"));
        QTest::keyClick(editor, Qt::Key_Return);
        QCoreApplication::processEvents(); // the delegate stores a cell a moment after Enter
        // Row 2900 counted from 0 is «Банк 2901».
        QCOMPARE(
            f.scalar(QStringLiteral("SELECT \"Наименование\" FROM \"Банки\" WHERE \"БИК\" = '8'")).toString(),
            QStringLiteral("Банк 2901"));
        QCOMPARE(w->text(0), QStringLiteral("Банк 2901"));
    }

    // Keys up across the top of the window of rows go a row or a page at a time, and the grid's
    // current row stays the one the opener shows.
    void keysUpAcrossTheWindowsTop_data() {
        // Step is the most rows that one press may cover: exactly 1 for Up, at most 40 for PageUp.
        // Up goes 400 rows, from 1209 to 809.
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("presses");
        QTest::addColumn<int>("step");
        QTest::newRow("Up") << int(Qt::Key_Up) << 1209 << 400 << 1;
        QTest::newRow("PageUp") << int(Qt::Key_PageUp) << 1220 << 40 << 40;
    }
    void keysUpAcrossTheWindowsTop() {
        QFETCH(int, key);
        QFETCH(int, from);
        QFETCH(int, presses);
        QFETCH(int, step);
        LongList l;
        // Jumping to the end and then far back makes the window load anew around the starting row,
        // which leaves its top edge above that row for the keys to cross.
        QTest::keyClick(l.grid, Qt::Key_End, Qt::ControlModifier); // the window at the list's end
        l.g->setCurrentCell(from, l.name);
        QCOMPARE(l.rs->absolutePosition(), from);
        int at = from;
        for (int i = 0; i < presses; ++i) {
            QTest::keyClick(l.grid, Qt::Key(key));
            const int now = l.rs->absolutePosition();
            // The position must move up with each press and by no more than a step; standing still
            // or leaping at the edge both fail, and the message shows where.
            QVERIFY2(now < at && now >= at - step,
                     qPrintable(QStringLiteral("from %1 to %2").arg(at).arg(now)));
            QCOMPARE(l.shown(), l.w->text(0));
            // Crossing the edge must not lose the column either.
            QCOMPARE(l.g->currentColumn(), l.name);
            at = now;
        }
    }

    // The bar takes the window away from the current cell: the cell is still the current one, for
    // the keys, the buttons and the way back.
    void currentCellKeptWhileScrolledAway_data() {
        // Ways to go on after scrolling away, each needing the cell that is out of sight: its row,
        // its column or both.
        QTest::addColumn<QString>("action");
        QTest::newRow("Down") << "Down";
        QTest::newRow("bar back") << "bar back";
        QTest::newRow("search") << "search";
        QTest::newRow("sort") << "sort";
        QTest::newRow("typing") << "typing";
    }
    void currentCellKeptWhileScrolledAway() {
        QFETCH(QString, action);
        LongList l;
        // Search and sort need a column with different values, so they run on the names; the
        // others use the empty code column, where a typed value stands out.
        const int column =
            action == QLatin1String("search") || action == QLatin1String("sort") ? l.name : l.bik;
        l.g->setCurrentCell(100, column);
        // Row 100 is then far outside the window of rows, yet its column must still be reported.
        l.g->grdDataGridBar->setValue(2500);
        QCOMPARE(l.g->currentColumn(), column);
        if (action == QLatin1String("Down")) {
            QTest::keyClick(l.grid, Qt::Key_Down);
            // Down counts from the remembered row 100, not from the rows on display.
            QCOMPARE(l.rs->absolutePosition(), 101);
            QCOMPARE(l.shown(), LongList::bank(101));
            QCOMPARE(l.g->currentColumn(), column);
        } else if (action == QLatin1String("bar back")) {
            l.g->grdDataGridBar->setValue(0);
            // Scrolling back makes the same cell current again; listRow() turns the grid's row
            // into the list's.
            QCOMPARE(l.g->model()->listRow(l.grid->currentIndex()), 100);
            QCOMPARE(l.g->currentColumn(), column);
            QCOMPARE(l.shown(), l.w->text(0));
        } else if (action == QLatin1String("search")) {
            // Row 49 lies above the current row 100, so it is reached only by wrapping round at
            // the end of the list.
            l.f.dialogs.inputs = {QStringLiteral("Банк 0050")};
            l.g->cmdSearch->click();
            QCOMPARE(l.f.dialogs.texts(), QStringList{SearchPrompt});
            QCOMPARE(l.rs->absolutePosition(), 49);
            QCOMPARE(l.shown(), LongList::bank(49));
        } else if (action == QLatin1String("sort")) {
            l.g->cmdSort->click();
            QVERIFY(l.f.dialogs.shown.isEmpty()); // no question which column
            // The sort took the remembered column and gave the list a set of its own.
            QVERIFY(l.g->Data1()->recordset() != l.rs);
        } else {
            test::type(l.grid, QStringLiteral("7"));
            auto *editor = l.grid->viewport()->findChild<QLineEdit *>();
            QVERIFY(editor);
            QTest::keyClick(editor, Qt::Key_Return);
            QCoreApplication::processEvents();
            // The typed value was stored on the current row 100, not on a row that was on display
            // when the key was pressed.
            QCOMPARE(l.f.scalar(QStringLiteral("SELECT \"Наименование\" FROM \"Банки\" WHERE \"БИК\" = '7'"))
                         .toString(),
                     LongList::bank(100));
        }
    }

    // A row selected for the delete key stays selected while the bar moves the window, whether the
    // window still holds it or not, and Delete deletes that row.
    void selectedRowKeptWhileScrolled_data() {
        // Two places for the bar: at the first the moved window still contains row 1000, at the
        // second it no longer does.
        QTest::addColumn<int>("barAt");
        QTest::newRow("window holds it") << 1900;
        QTest::newRow("window left it") << 2800;
    }
    void selectedRowKeptWhileScrolled() {
        QFETCH(int, barAt);
        LongList l;
        l.g->setCurrentCell(1000, l.name);
        // selectRow() takes a row of the grid, so it gets the current index's row and not 1000.
        l.grid->selectRow(l.grid->currentIndex().row());
        const int offset = l.g->model()->offset();
        l.g->grdDataGridBar->setValue(barAt);
        // Makes sure that the window of rows was replaced, since scrolling within it would prove
        // nothing.
        QVERIFY(l.g->model()->offset() != offset);
        // The selection can be read from the grid only while the row is in it; in the other case
        // the deletion below is the proof.
        if (barAt < 2000) QCOMPARE(l.selectedRows(), QList<int>{1000});
        l.f.dialogs.answers = {true};
        QTest::keyClick(l.grid, Qt::Key_Delete);
        QCOMPARE(l.f.dialogs.texts(), QStringList{DeleteRowQuestion});
        QCOMPARE(l.f.count(QStringLiteral("Банки")), 2999);
        // Row 1000 itself was deleted, and not the row that took its number in the moved window.
        QVERIFY(!l.stored(1000));
        QCOMPARE(l.shown(), l.w->text(0));
    }

    // A selection made across the window's edge covers the rows it was made over.
    void selectionAcrossTheWindowsEdge_data() {
        // The selection is extended once with the keys and once with two clicks, between which the
        // window of rows is moved.
        QTest::addColumn<QString>("how");
        QTest::newRow("Shift+Down") << "keys";
        QTest::newRow("Shift+click on row headings") << "headings";
    }
    void selectionAcrossTheWindowsEdge() {
        QFETCH(QString, how);
        LongList l;
        l.g->setCurrentCell(1780, l.name);
        QList<int> expected;
        if (how == QLatin1String("keys")) {
            // Twenty presses from row 1780 end on row 1800, so 21 rows are selected, both ends
            // included.
            for (int i = 0; i < 20; ++i)
                QTest::keyClick(l.grid, Qt::Key_Down, Qt::ShiftModifier);
            QCOMPARE(l.rs->absolutePosition(), 1800);
            for (int r = 1780; r <= 1800; ++r)
                expected << r;
        } else {
            // The plain click sets the row from which the later Shift+click extends the selection.
            l.clickRowHeader(1780, {});
            const int offset = l.g->model()->offset();
            l.g->grdDataGridBar->setValue(1900);
            QVERIFY(l.g->model()->offset() != offset);
            // The starting row must be remembered by its place in the list, as the grid's numbers
            // changed in between. Rows 1780 to 1790 make 11.
            l.clickRowHeader(1790, Qt::ShiftModifier);
            QCOMPARE(l.rs->absolutePosition(), 1790);
            for (int r = 1780; r <= 1790; ++r)
                expected << r;
        }
        QCOMPARE(l.selectedRows(), expected);
        QCOMPARE(l.shown(), l.w->text(0));
        // The deletion is tried once, on the selection made with the headings.
        if (how == QLatin1String("keys")) return;
        // The delete key takes the topmost selected row.
        l.f.dialogs.answers = {true};
        QTest::keyClick(l.grid, Qt::Key_Delete);
        // One row goes although eleven are selected.
        QCOMPARE(l.f.count(QStringLiteral("Банки")), 2999);
        QVERIFY(!l.stored(1780));
    }

    // With no window open there is nothing to list: the call returns a false value and reports
    // error 91 to the user.
    void openListWithoutWindow() {
        test::UiFixture f;
        QVERIFY(!OpenList());
        QVERIFY(f.dialogs.lastText().startsWith(QStringLiteral("Error:91 ")));
    }

    // FilterCursor with the fixed conditions of its callers.
    void filterCursor() {
        Banks b(four());
        // An empty condition leaves the cursor with its four records.
        FilterCursor(QString(), *b.w->Data1());
        QCOMPARE(b.w->recordset()->totalCount(), 4);
        FilterCursor(QStringLiteral("Город = "), *b.w->Data1()); // silently nothing
        QCOMPARE(b.w->recordset()->totalCount(), 4);
        // Here the condition is applied to the opener's own control, so the window itself is
        // narrowed, unlike with the list's filter button.
        FilterCursor(QStringLiteral("Город IS NULL"), *b.w->Data1());
        QCOMPARE(b.w->recordset()->totalCount(), 1);
        QCOMPARE(b.w->text(0), QStringLiteral("Альфа"));
        // The refused condition in the middle brought up no dialog either, in contrast to the same
        // text typed into the list's filter.
        QVERIFY(b.f.dialogs.shown.isEmpty());
    }
};

QTEST_MAIN(TestDataGrid)
#include "test_ui_datagrid.moc"
