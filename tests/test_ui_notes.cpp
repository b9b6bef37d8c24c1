// The notes editor: read-only from browse mode, writing back into its own opener's note box.

#include "forms/Notes.h"
#include "support/TestWindows.h"
#include "support/UiTest.h"

#include <QMdiSubWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QtTest>

using namespace nortap;
using namespace nortap::forms;
using test::frmTestMarks;
using test::frmTestNumbers;

// Checks the note editor against two record windows that share one database and one MDI area. Each
// test builds a fresh Two, which fills the tables before it opens both windows, and then opens
// editors on a window's field by its number. Whether an editor can write follows from the opener's
// mode at the moment of opening, so tests that save put the opener into edit mode first. Saved
// text goes into the opener's field and reaches the table only when the opener saves its record.
class TestNotes : public QObject {
    Q_OBJECT

    struct Two {
        test::UiFixture f;
        frmTestMarks *marks;
        frmTestNumbers *numbers;
        Two() {
            f.insert(QStringLiteral("Нормативы"), {{QStringLiteral("Имя"), data::schema::Placeholder}});
            // The note spans two lines, so the comparisons also prove that a line break survives
            // the way from table to field to editor.
            f.insert(QStringLiteral("Марки"),
                     {{QStringLiteral("Имя"), QStringLiteral("Штырь")},
                      {QStringLiteral("Примечание"), QStringLiteral("бетон\nглубина 1 м")}});
            // No note is given here, which is why field 6 of the numbers window starts out empty.
            f.insert(QStringLiteral("Номенклатура"), {{QStringLiteral("Имя"), QStringLiteral("СК-42")}});
            marks = f.open<frmTestMarks>(QStringLiteral("frmTestMarks"));
            numbers = f.open<frmTestNumbers>(QStringLiteral("frmTestNumbers"));
        }
    };

  private slots:
    // QtTest runs this once before the first test; the windows must be registered under their
    // names before Two opens them by name.
    void initTestCase() {
        for (const auto &[name, factory] : test::testWindows())
            WindowRegistry::instance().registerWindow(name, factory);
    }

    void fromBrowseModeReadOnly() {
        Two t;
        FrmПримечание2 *e = FrmПримечание2::open(*t.marks, 4);
        QVERIFY(!e->writable());
        QVERIFY(e->txtprim->isReadOnly());
        QCOMPARE(e->txtprim->toPlainText(), QStringLiteral("бетон\nглубина 1 м"));
        QCOMPARE(e->txtprim->palette().color(QPalette::Base), QApplication::palette().color(QPalette::Base));
        // isVisibleTo asks whether the button would show if the editor itself were shown, so the
        // result does not depend on the window being on screen.
        QVERIFY(!e->cmdЗаписать->isVisibleTo(e));
        QVERIFY(e->cmdCancel->isVisibleTo(e));
        // Stays read-only when the caller enters edit mode afterwards.
        t.f.activate(t.marks);
        t.marks->cmdUpdate()->click();
        QVERIFY(t.marks->isEditing());
        QVERIFY(e->txtprim->isReadOnly());
        e->cmdCancel->click();
        // Deferred deletions wait for an event loop, which a test body does not run. Sending them
        // by hand removes the closed editor's frame, so the count drops from 3 to the two record
        // windows.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(t.f.area.subWindowList().size(), 2);
        QCOMPARE(t.marks->text(4), QStringLiteral("бетон\nглубина 1 м"));
    }

    void writesBackAndIsStored() {
        Two t;
        t.f.activate(t.marks);
        t.marks->cmdUpdate()->click();
        FrmПримечание2 *e = FrmПримечание2::open(*t.marks, 4);
        QVERIFY(e->writable());
        QVERIFY(!e->txtprim->isReadOnly());
        // The background colour tells the modes apart: a writable editor takes the tooltip base
        // colour, a read-only one keeps the normal base.
        QCOMPARE(e->txtprim->palette().color(QPalette::Base),
                 QApplication::palette().color(QPalette::ToolTipBase));
        e->txtprim->setPlainText(QStringLiteral("новая заметка"));
        e->cmdЗаписать->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(t.marks->text(4), QStringLiteral("новая заметка"));
        QCOMPARE(t.f.scalar(QStringLiteral("SELECT \"Примечание\" FROM \"Марки\"")).toString(),
                 QStringLiteral("бетон\nглубина 1 м")); // not before the record is saved
        t.f.activate(t.marks);
        // The same button toggles: the first click began editing, this second one saves the
        // record, and only now does the table hold the new note.
        t.marks->cmdUpdate()->click();
        QCOMPARE(t.f.scalar(QStringLiteral("SELECT \"Примечание\" FROM \"Марки\"")).toString(),
                 QStringLiteral("новая заметка"));
    }

    void twoEditorsTwoOpeners() {
        Two t;
        // The casts give both list elements one type, without which the loop could not deduce it.
        for (RecordWindowBase *w :
             {static_cast<RecordWindowBase *>(t.marks), static_cast<RecordWindowBase *>(t.numbers)}) {
            t.f.activate(w);
            w->cmdUpdate()->click();
        }
        FrmПримечание2 *a = FrmПримечание2::open(*t.marks, 4);
        FrmПримечание2 *b = FrmПримечание2::open(*t.numbers, 6);
        QCOMPARE(b->txtprim->toPlainText(), QString()); // an empty note opens empty
        b->txtprim->setPlainText(QStringLiteral("для чисел"));
        a->txtprim->setPlainText(QStringLiteral("для марок"));
        // Saved in the reverse order of opening, so a mix-up between the last opened editor and
        // the right one would put a text into the wrong window.
        b->cmdЗаписать->click();
        a->cmdЗаписать->click();
        QCOMPARE(t.marks->text(4), QStringLiteral("для марок"));
        QCOMPARE(t.numbers->text(6), QStringLiteral("для чисел"));

        // An empty text goes back empty.
        FrmПримечание2 *c = FrmПримечание2::open(*t.marks, 4);
        c->txtprim->clear();
        c->cmdЗаписать->click();
        QCOMPARE(t.marks->text(4), QString());

        // Enter on a focused button presses it.
        FrmПримечание2 *d = FrmПримечание2::open(*t.numbers, 6);
        d->txtprim->setPlainText(QStringLiteral("с клавиатуры"));
        QTest::keyClick(d->cmdЗаписать, Qt::Key_Return);
        QCOMPARE(t.numbers->text(6), QStringLiteral("с клавиатуры"));
    }

    // Editors opened one after another never lie on top of each other, and stay in the main window.
    void editorsOffset() {
        Two t;
        QList<QMdiSubWindow *> frames;
        for (int i = 0; i < 12; ++i) {
            // Even turns open from marks, odd ones from numbers, so the offset has to hold across
            // different openers.
            FrmПримечание2 *e =
                i % 2 ? FrmПримечание2::open(*t.numbers, 6) : FrmПримечание2::open(*t.marks, 4);
            frames << WindowRegistry::frameOf(e);
        }
        const QRect room = t.f.area.viewport()->rect();
        for (int i = 0; i < frames.size(); ++i) {
            QVERIFY2(room.contains(frames[i]->geometry()), qPrintable(QString::number(i)));
            // Only neighbours are compared; a position may come round again later in the row of
            // twelve.
            if (i > 0) QVERIFY(frames[i]->pos() != frames[i - 1]->pos());
        }
        QVERIFY(frames[1]->x() > frames[0]->x() && frames[1]->y() > frames[0]->y());
    }

    void openerGoneMeanwhile() {
        Two t;
        t.f.activate(t.numbers);
        t.numbers->cmdUpdate()->click();
        FrmПримечание2 *e = FrmПримечание2::open(*t.numbers, 6);
        // Set before the close, so that a question about leaving edit mode would find its answer
        // waiting.
        t.f.dialogs.answers = {false};
        QVERIFY(test::UiFixture::closeWindow(t.numbers));
        e->txtprim->setPlainText(QStringLiteral("никуда"));
        e->cmdЗаписать->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Of three frames, the opener went first and the editor closed on saving, which leaves
        // marks.
        QCOMPARE(t.f.area.subWindowList().size(), 1);
        QVERIFY(t.f.dialogs.shown.isEmpty());
    }

    void insertionMenu() {
        Two t;
        FrmПримечание2 *e = FrmПримечание2::open(*t.marks, 4);
        QCOMPARE(e->mnuВставка->title(), QStringLiteral("Вставка"));
        QStringList texts;
        // Separators become "-", so one comparison covers both the texts and the grouping.
        for (QAction *a : e->mnuВставка->actions())
            texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
        QCOMPARE(texts,
                 QStringList({QStringLiteral("С п и с о к   к о н с т а н т"),
                              QStringLiteral("(отсутствуют)"), QStringLiteral("-"),
                              QStringLiteral("С п и с о к   в в е д е н н ы х   п а р а м е т р о в"),
                              QStringLiteral("(отсутствуют)"), QStringLiteral("-"),
                              QStringLiteral("Ф  у  н  к  ц  и  и"), QStringLiteral("(отсутствуют)")}));
        QVERIFY(e->findChild<QAction *>(QStringLiteral("mnuВставка3(0)")));
    }
};

QTEST_MAIN(TestNotes)
#include "test_ui_notes.moc"
