// The register's change log in a window of its own: its filters, its pages, a change taken back and
// a deleted point brought back from it, and what a user's clearance leaves hidden there.

#include "data/History.h"
#include "data/Upkeep.h"
#include "support/MainFixture.h"
#include "users/ChangeLog.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

using namespace nortap;
using nortap::users::frmЖурнал;

namespace {

QString q(const char *s) {
    return QString::fromUtf8(s);
}

// Finds the first matching row from the top, which is the newest since the log lists changes
// newest first. A null `was` matches any old value, while an empty but non-null one matches only
// an empty cell. Returns -1 if nothing fits, so callers check the result before reading cells by
// it.
int rowOf(const QTableWidget *g, const QString &table, const QString &column, const QString &was = {}) {
    for (int r = 0; r < g->rowCount(); ++r)
        if (g->item(r, 2)->text() == table && g->item(r, 4)->text() == column &&
            (was.isNull() || g->item(r, 5)->text() == was))
            return r;
    return -1;
}

// A text missing from the list makes findText return -1, which clears the selection instead of
// failing here.
void pick(QComboBox *box, const QString &text) {
    box->setCurrentIndex(box->findText(text));
}

} // namespace

// Qt Test runs init before each test slot and cleanup after it, even a failed one, so every test
// starts from the same short log. The tests depend on the order in which init makes its changes
// and on their exact values.
class TestUiChangeLog : public QObject {
    Q_OBJECT

    std::unique_ptr<test::MainFixture> f;
    data::Database &db() { return f->db(); }
    qint64 other = 0, point = 0, secret = 0;

    // Makes a change as the program does, inside a transaction, so that it is logged under the
    // current actor. An open log window doesn't show it until the next search.
    void change(const char *sql, const QVariantList &params = {}) {
        data::Transaction tx(db());
        db().exec(q(sql), params);
        tx.commit();
    }

    // Goes through the menu as a user would. Null means the item is missing or hidden, or no
    // window of this type is registered under the name.
    frmЖурнал *openLog() {
        QAction *item = f->main->findChild<QAction *>(q("mnuЖурнал"));
        if (!item || !item->isVisible()) return nullptr;
        item->trigger();
        return dynamic_cast<frmЖурнал *>(WindowRegistry::instance().find(frmЖурнал::windowName()));
    }

  private slots:
    void init() {
        f = std::make_unique<test::MainFixture>(data::Engine::SQLite, test::MainFixture::WindowLater);
        data::upgrade(db());
        // The session and the data are set up before the main window opens at the end of init.
        session().WorkPlace = 1;
        session().IsAdministrator = true;
        other = test::addUser(db(), q("Орлова"), q("С"));
        // The program names its user in its own transactions.
        data::setHistoryActor(db(), other, q("станция-2"));
        {
            data::Transaction tx(db());
            point = test::addPoint(db(), q("Репер 7"), {{q("X"), 100.5}, {q("Y"), 200.25}});
            secret = test::addPoint(db(), q("Секретный"), {{q("X"), 6100.5}, {q("Секрет"), q("С")}});
            tx.commit();
        }
        data::setHistoryActor(db(), f->admin, q("станция-1"));
        // Gives the log a row with old value 100.5 and new value 111.5, which the tests find by
        // the old value.
        change("UPDATE \"Точки геодезические\" SET \"X\" = 111.5 WHERE \"Код\" = ?", {point});
        {
            // This has to stay the last change in init: the tests expect it in the top row, and
            // right after the first page once newer changes fill that page.
            data::Transaction tx(db());
            test::addRow(db(), q("Марки"), {{q("Имя"), q("Марка 3")}});
            tx.commit();
        }
        QVERIFY(f->openMainWindow());
    }
    void cleanup() { f.reset(); }

    void filtersPickTheChanges() {
        frmЖурнал *w = openLog();
        QVERIFY(w);
        QTableWidget *g = w->grdЖурнал;
        const int all = g->rowCount();
        QVERIFY(rowOf(g, q("Марки"), q("Имя")) >= 0);
        QCOMPARE(g->item(0, 2)->text(), q("Марки")); // newest first

        const struct {
            const char *user, *table, *from, *to;
            int rows; // -1: fewer than all, none from other users or tables
        } cases[] = {
            {"Орлова", "(все)", "", "", -1},         {"(все)", "Марки", "", "", -1},
            {"вне программы", "(все)", "", "", -1},  {"(все)", "(все)", "01.01.2000", "", all},
            {"(все)", "(все)", "", "01.01.2000", 0},
        };
        // Each case sets all four filters, so nothing carries over from the case before. The
        // changes were made just now, so a start of 01.01.2000 keeps them all and an end of
        // 01.01.2000 leaves none.
        for (const auto &c : cases) {
            pick(w->cboПользователь, q(c.user));
            pick(w->cboТаблица, q(c.table));
            w->txtС->setText(q(c.from));
            w->txtПо->setText(q(c.to));
            QVERIFY(w->cmdНайти_Click());
            if (c.rows >= 0) {
                QVERIFY2(g->rowCount() == c.rows, c.user);
                continue;
            }
            QVERIFY2(g->rowCount() > 0 && g->rowCount() < all, c.table);
            for (int r = 0; r < g->rowCount(); ++r) {
                if (q(c.user) != q("(все)")) QVERIFY(g->item(r, 1)->text().startsWith(q(c.user)));
                if (q(c.table) != q("(все)")) QCOMPARE(g->item(r, 2)->text(), q(c.table));
            }
        }
        // Relies on the last case being the one that finds nothing.
        QCOMPARE(w->lblИтог->text(), q("Изменений не найдено"));
        // February has no 31st, so the search is refused and the message quotes the date as typed.
        w->txtС->setText(q("31.02.2020"));
        QVERIFY(!w->cmdНайти_Click());
        QVERIFY(f->dialogs.lastText().contains(q("31.02.2020")));
        // The foreman's work place has no such window.
        session().WorkPlace = 2;
        // The main window is already open, so the new work place is applied before the menu item
        // is looked up again.
        f->main->ApplyWorkPlace();
        QVERIFY(!openLog());
    }

    void pagesReadOnDemand() {
        // Every pass stores a different Z, so each update is a real change: empty to 0, 0 to 1,
        // and so on. Together they fill exactly one page, pushing everything from init to the
        // second.
        for (int i = 0; i < frmЖурнал::PageRows; ++i)
            change("UPDATE \"Точки геодезические\" SET \"Z\" = ? WHERE \"Код\" = ?", {i, point});
        frmЖурнал *w = openLog();
        QVERIFY(w);
        QCOMPARE(w->grdЖурнал->rowCount(), frmЖурнал::PageRows);
        QVERIFY(w->cmdЕще->isEnabled());
        w->cmdЕще->click();
        QVERIFY(w->grdЖурнал->rowCount() > frmЖурнал::PageRows);
        // One click must reach the end of the log, so the changes made by init have to fit in one
        // page.
        QVERIFY(!w->cmdЕще->isEnabled());
        // Each change once: the first page ends with the first of those changes, the next goes on
        // with what came before them.
        QCOMPARE(w->grdЖурнал->item(frmЖурнал::PageRows - 1, 5)->text(), QString());
        QCOMPARE(w->grdЖурнал->item(frmЖурнал::PageRows, 2)->text(), q("Марки"));
    }

    void changeTakenBackAndPointBroughtBack() {
        frmЖурнал *w = openLog();
        QVERIFY(w);
        QTableWidget *g = w->grdЖурнал;
        const int x = rowOf(g, q("Точки геодезические"), q("X"), q("100.5"));
        QVERIFY(x >= 0);
        g->setCurrentCell(x, 0);
        QVERIFY(w->cmdВернуть->isEnabled());
        QVERIFY(!w->cmdВернутьТочку->isEnabled()); // the point is there
        // The answer must be in place before the click, because the question is asked while the
        // click is handled.
        f->dialogs.answers = {true};
        w->cmdВернуть->click();
        QCOMPARE(test::pointValue(db(), point, q("X")).toDouble(), 100.5);

        change("DELETE FROM \"Точки геодезические\" WHERE \"Код\" = ?", {point});
        // The deletion went straight to the database, so the grid needs a new search to show it.
        QVERIFY(w->cmdНайти_Click());
        // The old value picks the deletion's row: the row from when the point was added has the
        // same column but not this old name.
        g->setCurrentCell(rowOf(g, q("Точки геодезические"), q("Имя"), q("Репер 7")), 0);
        QVERIFY(w->cmdВернутьТочку->isEnabled());
        f->dialogs.answers = {true};
        w->cmdВернутьТочку->click();
        QVERIFY(f->dialogs.lastText().startsWith(q("Точка возвращена под кодом")));
        // The point comes back under a new code, taken here to be the highest. The name check
        // confirms it, since the other point is called Секретный. X is 100.5 and not 111.5 because
        // the change was taken back before the deletion.
        const qint64 back = db().scalar(q("SELECT max(\"Код\") FROM \"Точки геодезические\"")).toLongLong();
        QCOMPARE(test::pointValue(db(), back, q("Имя")).toString(), q("Репер 7"));
        QCOMPARE(test::pointValue(db(), back, q("X")).toDouble(), 100.5);
    }

    void clearanceHidesCoordinates() {
        // The secret point is graded С, and the user is given ДСП before the log opens.
        db().exec(q("UPDATE \"Пользователи\" SET \"Секретность\" = ? WHERE \"Код\" = ?"),
                  {q("ДСП"), f->admin});
        frmЖурнал *w = openLog();
        QVERIFY(w);
        QTableWidget *g = w->grdЖурнал;
        pick(w->cboТаблица, q("Точки геодезические"));
        QVERIFY(w->cmdНайти_Click());
        int hidden = 0;
        for (int r = 0; r < g->rowCount(); ++r) {
            if (g->item(r, 3)->text() != QString::number(secret) || g->item(r, 4)->text() != q("X")) continue;
            ++hidden;
            QCOMPARE(g->item(r, 6)->text(), q("********"));
            g->setCurrentCell(r, 0);
            QVERIFY(!w->cmdВернуть->isEnabled());
        }
        // Without this count the loop would also pass if the secret point's X were missing from
        // the log altogether. It must be listed, but masked.
        QCOMPARE(hidden, 1);
        // The same column of an ungraded point stays readable to the same user, so masking goes by
        // point and not by column.
        const int open = rowOf(g, q("Точки геодезические"), q("X"), q("100.5"));
        QVERIFY(open >= 0);
        QCOMPARE(g->item(open, 6)->text(), q("111.5"));
    }
};

// Supplies main with the application object that widgets need. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestUiChangeLog)
#include "test_ui_changelog.moc"
