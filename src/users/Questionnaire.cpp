/*
 * Turns a table of boxes, one list for each page, into the declaration of a record window and
 * leaves the work on the record to RecordWindowBase. The sex check box stands outside that table:
 * makeOwnControls makes it, layoutTree places it and cmdUpdate_Click opens it for an edit.
 * cmdAdd_Click and cmdUpdate_Click share the base's pending flag, which decides whether a press
 * stores a new person or works on a stored one.
 */
#include "Questionnaire.h"

#include "data/Log.h"
#include "data/SilentSteps.h"
#include "forms/Placement.h"
#include "forms/WindowRegistry.h"
#include "forms/core/Twips.h"

#include <QLabel>
#include <QMdiSubWindow>
#include <QScreen>
#include <QTabWidget>

namespace nortap::users {

namespace {

struct Box {
    // Unique over the pages, 1 to 35 without a gap; the constructor finds the finished box and its
    // label by it.
    int index;
    const char *label; // empty: no label of its own
    const char *column;
    int maxLength;
    bool hidden = false;
    const char *spoken = nullptr; // accessible name where there is no label
};

// By page, in the order the boxes stand; txtFields(index).
const QList<QList<Box>> &pages() {
    // Built on the first call and shared by later windows. Boxes 13 to 16 name the same column as
    // box 11, so they must stay hidden: of the five, 11 is the one to be typed into.
    static const QList<QList<Box>> p = {
        {{1, "Фамилия:", "Фамилия", 40},
         {2, "Имя:", "Имя", 20},
         {3, "Отчество:", "Отчество", 25},
         {4, "Национальность:", "Национальность", 0, true},
         {5, "Гражданство:", "Гражданство", 0, true},
         {6, "Идентификатор:", "Идентификатор", 30, true}},
        {{7, "Рожден:", "Рожден", 0},
         {8, "Государство рождения:", "Государство рождения", 0},
         {9, "Регион рождения:", "Регион рождения", 50},
         {10, "Район рождения:", "Район рождения", 50},
         {11, "Поселение рождения:", "Поселение рождения", 15},
         {12, "Умер:", "Умер", 15, true},
         {13, "Отец:", "Поселение рождения", 15, true},
         {14, "Мать:", "Поселение рождения", 15, true},
         {15, "", "Поселение рождения", 15, true, "Поселение рождения"},
         {16, "", "Поселение рождения", 15, true, "Поселение рождения"}},
        {{17, "Зарегистрирован:", "Зарегистрирован", 40},
         {18, "Государство:", "Государство", 50},
         {19, "Тип региона:", "Тип региона", 50},
         {20, "Регион:", "Регион", 50},
         {21, "Район:", "Район", 50},
         {22, "Тип района:", "Тип района", 50},
         {23, "Индекс:", "Индекс", 10},
         {24, "Тип поселения:", "Тип поселения", 50},
         {25, "Поселение:", "Поселение", 15},
         {26, "Тип улицы:", "Тип улицы", 50},
         {27, "Улица:", "Улица", 40},
         {28, "Корпус:", "Корпус", 40},
         {29, "Дом:", "Дом", 40},
         {30, "Квартира:", "Квартира", 40}},
        {{31, "Паспорт:", "Паспорт", 0},
         {32, "Банк:", "Банк", 0},
         {33, "Счет:", "Счет", 30},
         {34, "Кредитка:", "Кредитка", 50},
         {35, "Владение:", "Владение", 0}},
    };
    return p;
}

// Taken by the position of the page in pages(); a page added there needs a caption here, or the
// constructor reads past the end of the array.
const char *const PageCaptions[] = {"Основные", "Рождение", "Проживание", "Другие"};

const QString Male = QStringLiteral("Мужской");
const QString Female = QStringLiteral("Женский");

} // namespace

frmАнкета::frmАнкета(QWidget *parentWindow, QWidget *qtParent) : RecordWindowBase(parentWindow, qtParent) {
    forms::RecordWindowDecl s;
    s.caption = QStringLiteral("Анкета");
    s.source = data::RecordSource::table(QStringLiteral("Граждане"));
    for (int p = 0; p < pages().size(); ++p) {
        s.pages << forms::PageDecl{QString::fromUtf8(PageCaptions[p]), {}};
        for (const Box &b : pages()[p]) {
            forms::FieldDecl f(b.index, QString::fromUtf8(b.label), QString::fromUtf8(b.column), b.maxLength);
            if (b.spoken) f = f.named(QString::fromUtf8(b.spoken));
            s.fields << f.onPage(p);
        }
    }
    // Enter leads from surname to name to patronymic and then to the button, so these three can be
    // filled and stored from the keyboard.
    s.enterOrder = {{QStringLiteral("txtFields(1)"), {QStringLiteral("txtFields(2)")}},
                    {QStringLiteral("txtFields(2)"), {QStringLiteral("txtFields(3)")}},
                    {QStringLiteral("txtFields(3)"), {QStringLiteral("cmdUpdate")}}};
    // Called here and not in the base's constructor, where the virtual makeOwnControls and
    // layoutTree would not yet reach this class.
    build(s);

    for (const QList<Box> &page : pages())
        for (const Box &b : page) {
            if (!b.hidden) continue;
            // Kept out of view; a hidden box never writes, so the visible box of the same column
            // is what is stored.
            txtFields(b.index)->hide();
            if (QLabel *l = lblLabels(b.index)) l->hide();
        }
    silent::passOver(silent::Step::Activation, ::nortap::log::forms(), [this] {
        UpdateControls();
        showSex();
    });
}

void frmАнкета::makeOwnControls() {
    sexLabel_ = new QLabel(QStringLiteral("Пол:"), this);
    sexLabel_->setObjectName(QStringLiteral("lblПол"));
    // Starts unticked, so the caption starts as Female to match.
    chkFields = new forms::CheckBoxField(QStringLiteral("Пол"), Female, this);
    chkFields->setObjectName(QStringLiteral("chkFields"));
    chkFields->setAccessibleName(QStringLiteral("Пол"));
    chkFields->setEnabled(false);
    sexLabel_->setBuddy(chkFields);
    // Covers a tick set by the user as well as one set by code. A record with the same sex as the
    // one before sends no signal, which is why showRecord calls showSex too.
    connect(chkFields, &QCheckBox::toggled, this, [this] { showSex(); });
    bindControl(chkFields);
}

forms::layouts::Node frmАнкета::layoutTree() {
    using namespace forms::layouts;
    Node tree = RecordWindowBase::layoutTree();
    // The sex below the patronymic; its caption says the value.
    if (Node *first = tree.find(QStringLiteral("picOptions(0)"))) first->add(FormRow{sexLabel_, chkFields});
    return tree;
}

void frmАнкета::framed(QMdiSubWindow *frame) {
    // Beside the navigator, near the top.
    const QScreen *sc = screen();
    // A twip is 1/1440 inch: 100 of them at 96 dots per inch come to between 6 and 7 pixels. 96
    // also stands in where there is no screen to ask.
    frame->move(forms::LeftBesideNavigator(frame, 200),
                twipsToPixels(100, sc ? sc->logicalDotsPerInchY() : 96));
}

void frmАнкета::showSex() {
    // chkFields is null until makeOwnControls has run; a call before that does nothing.
    if (chkFields) chkFields->setText(chkFields->isChecked() ? Male : Female);
}

void frmАнкета::showRecord() {
    showSex();
}

void frmАнкета::UpdateControls() {
    RecordWindowBase::UpdateControls();
    const bool editing = isEditing();
    // Comes after the base has set the boxes for the current mode. A box that does not write back
    // is made read-only again, or the user could type text that is never stored.
    for (QWidget *w : fieldList())
        if (auto *t = dynamic_cast<forms::TextBox *>(w); t && !t->writesBack()) t->setReadOnly(true);
    if (editing) {
        // Never disabled while editing: the first person of an empty table is stored by it.
        cmdUpdate()->setEnabled(true);
        return;
    }
    // Without a record set, or with an empty one, there is nothing to delete, change or read
    // again, so the three buttons go off together.
    auto rs = recordset();
    const bool rows = rs && rs->totalCount() > 0;
    cmdDelete()->setEnabled(rows);
    cmdUpdate()->setEnabled(rows);
    cmdRefresh()->setEnabled(rows);
}

void frmАнкета::cmdAdd_Click() {
    // Taken back if no new record is started; otherwise the next cmdUpdate_Click would go the way
    // of a new record.
    setNewRecordPending(true);
    const bool started = forms::NewRecord(*this);
    if (!started) setNewRecordPending(false);
    UpdateControls();
    if (started) {
        showPage(0);
        txtFields(1)->setFocus();
    }
}

void frmАнкета::cmdUpdate_Click() {
    // One button opens the edit and stores it, so the state before the call tells which press this
    // is. On the first, the sex box is enabled for a stored person; on the second, it is closed
    // before the store.
    const bool entering = !isEditing();
    // The sex is set in an edit of a stored person only.
    chkFields->setEnabled(entering && !newRecordPending());
    const bool ok = newRecordPending() ? forms::EditOrSaveNew(*this) : forms::EditOrSave(*this);
    if (ok) setNewRecordPending(false);
    UpdateControls();
    if (!isEditing()) {
        // Reached after a store, and also when the edit could not be opened, where the box was
        // already enabled above.
        chkFields->setEnabled(false);
        cmdAdd()->setFocus();
    } else {
        if (!entering) chkFields->setEnabled(true); // a refused store: the edit goes on as it was
        showPage(0);
        txtFields(1)->setFocus();
    }
}

NORTAP_REGISTER_WINDOW("frmАнкета", [](QWidget *p) { return new frmАнкета(p); });

} // namespace nortap::users
