/*
 * Runs a window that shows and edits one record at a time, built from a declaration. build makes
 * the controls, lays them out, connects them and reads the source; afterwards the cursor's
 * signals, the buttons and window activation drive it. setEditing changes just the flag and a
 * caption, ApplyMode makes the controls follow, and UpdateControls then corrects single fields, so
 * the two run in that order. A new record is either stored at once or kept pending until the user
 * saves. NumericFields is shared between windows and is switched as they gain and lose activation.
 */
#include "RecordWindow.h"

#include "data/Log.h"
#include "forms/core/Failures.h"

#include <QMdiArea>

#include "data/Schema.h"
#include "data/Secrecy.h"
#include "forms/DataGrid.h"
#include "forms/WindowActions.h"
#include "forms/WindowRegistry.h"
#include "forms/core/Dialogs.h"
#include "forms/core/FormText.h"
#include "forms/core/Pictures.h"
#include "forms/core/Placeholders.h"
#include "forms/core/Session.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMdiSubWindow>
#include <QScreen>
#include <QShortcut>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace nortap::forms {

using data::DbError;
using data::RecordSet;
using silent::Step;

namespace {

// Colours the background of a box, skipping the work when its Base colour is already the wanted
// one in the active, inactive and disabled groups. An equal colour counts as the same just where
// the palette has it set explicitly.
void setBackground(QWidget *w, QPalette::ColorRole role) {
    const QColor c = QApplication::palette().color(role);
    const QPalette &now = w->palette();
    // Set at every move of the record: the same colour again is not worth a palette's resolution.
    bool same = true;
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        same = same && now.isBrushSet(g, QPalette::Base) && now.color(g, QPalette::Base) == c;
    if (same) return;
    QPalette p = now;
    p.setColor(QPalette::Base, c);
    w->setPalette(p);
}

data::Condition byCode(qint64 code) {
    return data::Condition::compare(QStringLiteral("Код"), data::Condition::Op::Eq, code);
}

// Tells that the set has rows, not that it stands on one, so callers that read a value test
// hasCurrent() as well.
bool holdsRecords(const std::shared_ptr<RecordSet> &rs) {
    return rs && rs->totalCount() > 0;
}

bool addingNew(const std::shared_ptr<RecordSet> &rs) {
    return rs && rs->editMode() == RecordSet::EditMode::AddNew;
}

template <class F> void passOver(Step s, F &&f) {
    silent::passOver(s, ::nortap::log::forms(), std::forward<F>(f));
}

// A name box shows a whole name of this many characters (a longer one scrolls).
constexpr int NameBoxChars = 42;

int nameBoxWidth(const QWidget *box) {
    // Measured on Cyrillic letters: the font's average width is that of Latin ones.
    return box->fontMetrics().horizontalAdvance(QString(NameBoxChars, QChar(0x043E)));
}

// Picks the boxes that get the wide minimum width: lookups, and text fields declared for 42
// characters or more. A limit of 40 or none at all (0) does not qualify, nor does a second box
// that shares a row.
bool isNameBox(const FieldDecl &f) {
    return !f.sameRow &&
           (f.kind == FieldKind::Lookup || (f.kind == FieldKind::Text && f.maxLength >= NameBoxChars));
}

// Enter on a focused button presses it, as Space does: the Enter order ends on cmdUpdate. Qt does
// this by itself only for buttons of dialogs.
QPushButton *pressedByEnter(QPushButton *b) {
    b->setAutoDefault(true);
    return b;
}

} // namespace

// The length is tested before the box is touched, so a refused name leaves the old text in place.
// A limit of 0 means no limit; with a limit of 12, a name of 15 characters brings the message and
// false.
bool PutChosenFileName(TextBox *box, const QString &chosenPath) {
    if (!box) return false;
    const QString name = ChosenPictureName(chosenPath);
    if (box->limit() > 0 && name.size() > box->limit()) {
        dialogs().message(LongFileNameText.arg(name, QString::number(box->limit())));
        return false;
    }
    box->setWholeText(name);
    return true;
}

// ---- shared operations -----------------------------------------------------------------------

bool NewRecord(RecordWindowBase &w) {
    if (!dialogs().ask(NewRecordQuestion)) return false;
    auto rs = w.recordset();
    // Thrown rather than shown here: the button handlers run inside guarded, which reports it.
    if (!rs) throw DbError(data::err::NoCurrentRecord, QStringLiteral("Нет текущей записи"));
    rs->addNew();
    // The boxes take over the blank record before edit mode opens them; otherwise they would still
    // show the record that was current.
    w.Data1()->showCurrent();
    // Already in edit mode (an empty source keeps "Новый" usable there): stay in it rather than
    // store the blank record at once.
    if (w.isEditing())
        ApplyMode(w);
    else
        EditOrSaveNew(w);
    w.cmdUpdate()->setEnabled(true);
    return true;
}

// Asks, removes the current record and settles on a neighbour: the next one, or the last one if
// nothing follows. When the third of three is deleted, the step forward finds no row and the
// cursor goes to the new last record.
void DeleteRecord(RecordWindowBase &w) {
    auto rs = w.recordset();
    if (!rs || rs->absolutePosition() < 0) {
        dialogs().message(NoRecordToDelete);
        return;
    }
    if (!dialogs().ask(DeleteQuestion)) return;
    try {
        rs->remove();
    } catch (const DbError &e) {
        // Any other refusal (a file busy past the wait, a connection lost) keeps the record where
        // it is, on the screen, and says why.
        if (e.number() != data::err::DeleteRefused) {
            reportFailure(e, DeleteFailedText);
            return;
        }
        dialogs().message(DeleteRefusedText);
    }
    // A failed move is reported and ends the deletion here, before the mode is applied again.
    if (!reported([&] { rs->moveNext(); })) return;
    passOver(Step::AfterDelete, [&] {
        if (!rs->hasCurrent()) rs->moveLast();
    });
    passOver(Step::AfterDelete, [&] { ApplyMode(w); });
}

// One button with two meanings: outside edit mode it opens the boxes, in edit mode it checks,
// stores and closes them. False is returned both when the entries stay for correction and when the
// row was gone or changed and edit mode was left, so a caller that must tell these apart tests
// isEditing(), as Form_Unload does.
bool EditOrSave(RecordWindowBase &w) {
    if (w.isEditing()) {
        // A name the list does not hold would otherwise be dropped for the key chosen before.
        // (LookupCombo has no meta-object of its own: findChildren would take any combo for one.)
        for (QComboBox *box : w.findChildren<QComboBox *>())
            if (auto *c = dynamic_cast<LookupCombo *>(box);
                c && c->isVisibleTo(&w) && c->isEnabled() && !c->holdsListedName()) {
                dialogs().message(NotInListText.arg(c->currentText()));
                c->setFocus();
                if (c->lineEdit()) c->lineEdit()->selectAll();
                return false;
            }
        // Must come before updateRecord, because the zeros put into empty boxes are part of what
        // gets stored.
        ZeroEmptyNumbers(w);
        auto rs = w.recordset();
        // Edit mode on an empty source has nothing to store.
        const bool somethingToStore = rs && (rs->hasCurrent() || rs->editMode() != RecordSet::EditMode::None);
        if (somethingToStore) {
            try {
                w.Data1()->updateRecord();
            } catch (const DbError &e) {
                const bool gone = e.number() == data::err::RecordDeleted;
                if (!gone && e.number() != data::err::RecordChanged) {
                    // Edit mode is not left on this path, so the entries stay in the boxes and the
                    // user can correct them and save again.
                    w.saveRefused(e);
                    return false;
                }
                // Nothing to correct: the row is gone, or another copy changed it and the entries
                // were made against what it held before. Leave edit mode; a gone row makes the window
                // read the source again, a changed one is shown as it is now stored (the refused save
                // has made the set read it again), so the user redoes the edit on what is there.
                dialogs().message(gone ? RecordDeletedText : RecordChangedText);
                // The refused entries are dropped before the window reads or shows the record
                // again.
                if (rs) rs->cancelUpdate();
                // The new record, if there was one, has been given up, so the next save must not
                // be treated as storing a new one.
                w.newRecordPending_ = false;
                w.setEditing(false, QStringLiteral("&Изменить"));
                passOver(Step::AfterRefusal, [&] {
                    if (gone)
                        w.cmdRefresh_Click();
                    else if (rs && rs->hasCurrent())
                        w.Data1()->showCurrent();
                });
                passOver(Step::AfterRefusal, [&] { ApplyMode(w); });
                return false;
            }
        }
        w.setEditing(false, QStringLiteral("&Изменить"));
        passOver(Step::AfterSave, [&] {
            // Shows the record as the set now holds it, which may differ from what was typed.
            if (rs && rs->hasCurrent()) w.Data1()->showCurrent();
            ApplyMode(w);
        });
        return true;
    }
    w.setEditing(true);
    ApplyMode(w);
    return true;
}

bool EditOrSaveNew(RecordWindowBase &w) {
    // Read before the call, because EditOrSave flips the mode: afterwards a finished save and a
    // finished entry into edit mode both return true.
    const bool saving = w.isEditing();
    if (!EditOrSave(w)) return false;
    if (saving)
        passOver(Step::AfterSave, [&] {
            // Moves the cursor to the row just stored by its bookmark. A bookmark of 0 means there
            // is none to go to, and the cursor stays.
            if (auto rs = w.recordset(); rs && rs->lastModified() != 0) rs->setBookmark(rs->lastModified());
        });
    return true;
}

// Makes the controls match the edit flag. It sets them from scratch, so it can be repeated at
// every move of the record, but it also overrides what UpdateControls did to single fields;
// callers run UpdateControls after it.
void ApplyMode(RecordWindowBase &w) {
    const bool editing = w.isEditing();
    const QPalette::ColorRole back = editing ? QPalette::ToolTipBase : QPalette::Base;
    // The search is recursive, so it also reaches boxes on tab pages and those inside the overlay
    // cells built by makeBox.
    for (QWidget *c : w.findChildren<QWidget *>()) {
        if (auto *t = dynamic_cast<TextBox *>(c)) {
            t->setReadOnly(!editing);
            setBackground(t, back);
        } else if (auto *m = dynamic_cast<MemoBox *>(c)) {
            m->setReadOnly(!editing);
            setBackground(m, back);
        } else if (auto *l = dynamic_cast<LookupCombo *>(c)) {
            // The combo lies over the text box of the same cell: shown, it offers the choice;
            // hidden, it uncovers the name in the box beneath.
            l->setVisible(editing);
            setBackground(l, back);
        } else if (auto *b = qobject_cast<QPushButton *>(c)) {
            // Push buttons go off while editing, including those a window added itself. cmdUpdate
            // is switched on again below, since it is the button that ends the edit.
            b->setEnabled(!editing);
        }
    }
    // recordKey reads this same flag, so disabling the cursor control also stops the record keys.
    w.Data1()->setEnabled(!editing);
    w.cmdUpdate()->setEnabled(true);
    auto rs = w.recordset();
    // With no records and no new one begun, adding and rereading stay possible even in edit mode.
    // This is the case in which NewRecord finds the window already editing.
    if (!addingNew(rs) && !holdsRecords(rs)) {
        w.cmdAdd()->setEnabled(true);
        w.cmdRefresh()->setEnabled(true);
    }
    w.lastEditing_ = editing;
    // Sent last, when the controls already match the mode. It is sent at every call, not just on a
    // change, so a listener must bear the same value twice in a row.
    emit w.modeApplied(editing);
}

// Fills empty boxes on numeric columns with "0" before a save. The fields come from NumericFields,
// the shared list that the active window sets, so with an empty list nothing happens.
void ZeroEmptyNumbers(RecordWindowBase &w) {
    passOver(Step::ZeroNumbers, [&] {
        if (NumericFields.isEmpty()) return;
        auto rs = w.recordset();
        if (!rs) return;
        for (int i : numericFieldIndices(NumericFields)) {
            if (i < 0 || i >= w.fieldCount()) return;
            auto *box = dynamic_cast<TextBox *>(w.txtFields(i));
            if (!box || !box->text().isEmpty()) continue;
            const int f = rs->fieldIndex(box->dataField());
            if (f < 0) return;
            // The type of the column decides, not the list alone: a listed field on a text column
            // stays empty.
            if (data::isNumeric(rs->field(f).type)) box->setText(QStringLiteral("0"));
        }
    });
}

// Moves the focus by field index. With five fields, Enter in field 4 goes to cmdUpdate, because
// next is 5; Enter in field 1, with 2 and 3 on a hidden page, goes to field 4. Where the next
// index has no control, the focus stays.
void EnterToNextField(RecordWindowBase &w, int index, int keyCode) {
    if (keyCode != 13) return;
    // Boxes on a page not shown are passed over.
    int next = index + 1;
    while (next >= 0 && next < w.fieldCount() && w.txtFields(next) && w.onHiddenPage(w.txtFields(next)))
        ++next;
    if (index >= 0 && next >= w.fieldCount())
        w.cmdUpdate()->setFocus();
    else if (index >= 0 && w.txtFields(next))
        w.txtFields(next)->setFocus();
}

// ---- the window ------------------------------------------------------------------------------

RecordWindowBase::RecordWindowBase(QWidget *parentWindow, QWidget *qtParent)
    : QWidget(qtParent), parent_(parentWindow),
      parentName_(parentWindow ? parentWindow->objectName() : QString()) {}

// data1_ is a child object and is destroyed by the base class, after the members of this class are
// gone. Without the disconnect, a signal it sends at that point would run handlers on a
// half-destroyed window.
RecordWindowBase::~RecordWindowBase() {
    if (data1_) data1_->disconnect(this);
}

template <class F> void RecordWindowBase::guarded(F &&f) {
    // What a handler does not report itself is reported here.
    reported(std::forward<F>(f));
}

QString RecordWindowBase::browseCaption() const {
    return decl_.accessKeys ? QStringLiteral("&Изменить") : QStringLiteral("Изменить");
}

// Changes the flag and the caption, nothing else; the controls follow at the next ApplyMode. An
// empty browse text means the window's usual caption, with or without an access key.
void RecordWindowBase::setEditing(bool editing, const QString &browse) {
    editing_ = editing;
    cmdUpdate_->setText(editing ? EditModeCaption : browse.isEmpty() ? browseCaption() : browse);
}

// An unknown name gives null, and the casts in maskBox, lookupCombo, secrecyCombo and button pass
// the null on, so their callers test the result.
QWidget *RecordWindowBase::control(const QString &name) const {
    auto it = named_.constFind(name);
    return it == named_.cend() ? nullptr : it->data();
}

// Null for a field of another kind as well as for an index out of range: a memo has text here in
// text(), but no TextBox.
TextBox *RecordWindowBase::textBox(int i) const {
    return i >= 0 && i < txtFields_.size() ? dynamic_cast<TextBox *>(txtFields_[i]) : nullptr;
}

// A missing field, or one that is neither a line edit nor a memo, reads as an empty string, so
// callers need not check the index first.
QString RecordWindowBase::text(int i) const {
    if (i < 0 || i >= txtFields_.size() || !txtFields_[i]) return {};
    if (auto *t = dynamic_cast<QLineEdit *>(txtFields_[i])) return t->text();
    if (auto *m = dynamic_cast<MemoBox *>(txtFields_[i])) return m->text();
    return {};
}

// TextBox is tested before QLineEdit because it is one too: in the other order its own
// setWholeText would never be reached.
void RecordWindowBase::setText(int i, const QString &s) {
    if (i < 0 || i >= txtFields_.size() || !txtFields_[i]) return;
    if (auto *b = dynamic_cast<TextBox *>(txtFields_[i]))
        b->setWholeText(s);
    else if (auto *t = dynamic_cast<QLineEdit *>(txtFields_[i]))
        t->setText(s);
    else if (auto *m = dynamic_cast<MemoBox *>(txtFields_[i]))
        m->setText(s);
}

MaskedDateBox *RecordWindowBase::maskBox(const QString &name) const {
    return dynamic_cast<MaskedDateBox *>(control(name));
}
LookupCombo *RecordWindowBase::lookupCombo(const QString &name) const {
    return dynamic_cast<LookupCombo *>(control(name));
}

// Lookup lists are created in makeBox as direct children of the window and carry the declared list
// name, which is what this search relies on.
data::DataControl *RecordWindowBase::lookupList(const QString &name) const {
    return findChild<data::DataControl *>(name, Qt::FindDirectChildrenOnly);
}

// Passes the declared rules on to a list opened on the same records. guardField is the column of
// field 0, the same field whose text UpdateControls compares with the placeholder.
std::optional<RowRules> RecordWindowBase::rowRules() const {
    RowRules r;
    // The guard of the placeholder row holds in the list too: that row is found by its name.
    if (!decl_.guardButtons.isEmpty())
        for (const FieldDecl &fd : decl_.fields)
            if (fd.index == 0) r.guardField = fd.column;
    r.deletionRefusal = decl_.deletionRefusal;
    r.rowDeleted = decl_.rowDeleted;
    r.newRowValues = decl_.newRowValues;
    r.rowCreated = decl_.rowCreated;
    r.changeRefusal = decl_.changeRefusal;
    return r;
}

// Tied to context by the connection itself: Qt drops it when context is destroyed, so the listener
// need not unsubscribe.
void RecordWindowBase::whenModeApplied(QObject *context, std::function<void(bool editing)> f) {
    connect(this, &RecordWindowBase::modeApplied, context, std::move(f));
}

// Controls that do not write back are left out, so a name or date box that merely displays a value
// cannot make the window ask about saving.
bool RecordWindowBase::hasUnsavedEntries() const {
    if (!isEditing()) return false;
    for (BoundControl *b : bound_)
        if (b->writesBack() && b->isModified()) return true;
    return false;
}

// The order matters. The layout tree holds pointers to the controls, so these are made first, and
// the handlers are connected before the first read so that the cursor's signals from it already
// reach the window.
void RecordWindowBase::build(const RecordWindowDecl &decl) {
    decl_ = decl;
    setWindowTitle(decl.caption);
    // A window that does not keep its parent forgets it here, which leaves followParent and the
    // refresh on closing nothing to act on.
    if (!decl.keepsParent) {
        parent_ = nullptr;
        parentName_.clear();
    }
    makeControls();
    makeOwnControls();
    const layouts::Node::Made made = layoutTree().attachTo(this);
    // Null when the window's own tree has no box named "side"; addButton then leaves the placing
    // of its buttons to that tree.
    side_ = qobject_cast<QBoxLayout *>(made.value(QStringLiteral("side")));
    connectHandlers();
    firstRead();
}

// The name given here is the one control() looks up. A second control with the same name replaces
// the first in that table.
void RecordWindowBase::remember(QWidget *w, const QString &name) {
    w->setObjectName(name);
    named_.insert(name, w);
}

// data1_ comes first because the bar and the bound controls attach to it. The pages come before
// the fields, since makeFields checks page numbers against pages_.
void RecordWindowBase::makeControls() {
    data1_ = new data::DataControl(this);
    data1_->setObjectName(QStringLiteral("Data1"));
    data1_->setRecordSource(decl_.source);
    data1Bar_ = new DataBar(data1_, this);
    makePages();
    makeFields();
    auto button = [this](const char *n, const QString &plain) {
        auto *b = pressedByEnter(new QPushButton(decl_.accessKeys ? QLatin1Char('&') + plain : plain, this));
        remember(b, QString::fromUtf8(n));
        return b;
    };
    cmdUpdate_ = button("cmdUpdate", QStringLiteral("Изменить"));
    cmdAdd_ = button("cmdAdd", QStringLiteral("Новый"));
    cmdDelete_ = button("cmdDelete", QStringLiteral("Удалить"));
    cmdRefresh_ = button("cmdRefresh", QStringLiteral("Обновить"));
    cmdGrid_ = button("cmdGrid", QStringLiteral("Список"));
    if (decl_.cancelButton) {
        cmdОтказ_ = pressedByEnter(new QPushButton(QStringLiteral("&Отказ"), this));
        remember(cmdОтказ_, QStringLiteral("CmdОтказ"));
        if (!decl_.cancelShown) {
            // A cancel button declared as not shown still exists under its name, so control()
            // finds it.
            cmdОтказ_->hide();
            cmdОтказ_->setEnabled(false);
        }
    }
}

void RecordWindowBase::makePages() {
    if (decl_.pages.isEmpty()) return;
    tbsOptions_ = new QTabWidget(this);
    remember(tbsOptions_, QStringLiteral("tbsOptions"));
    for (int k = 0; k < decl_.pages.size(); ++k) {
        auto *page = new QWidget;
        // Created without a parent; addTab below hands the page to the tab widget, which then owns
        // it. pageTabs uses the same object name for the form laid out on this page.
        page->setObjectName(QStringLiteral("picOptions(%1)").arg(k));
        pages_ << page;
        named_.insert(page->objectName(), page);
        tbsOptions_->addTab(page, decl_.pages[k].caption);
        tbsOptions_->setTabToolTip(k, decl_.pages[k].tip);
    }
    tbsOptions_->setAccessibleName(QStringLiteral("Страницы"));
    connect(tbsOptions_, &QTabWidget::currentChanged, this, [this](int k) {
        // Only the page shown takes part: the focus and the Enter order never reach the others.
        for (int i = 0; i < pages_.size(); ++i)
            pages_[i]->setEnabled(i == k);
    });
    // The tab widget chose its first page while the pages were being added, before the handler
    // above was connected, so the starting state is set by hand.
    for (int i = 1; i < pages_.size(); ++i)
        pages_[i]->setEnabled(false);
    // The child-window area takes these keys for itself before any child sees them.
    auto pageKeys = [this](const QKeySequence &keys, int step) {
        auto *sc = new QShortcut(keys, this);
        sc->setContext(Qt::WidgetWithChildrenShortcut);
        connect(sc, &QShortcut::activated, this, [this, step] {
            const int n = tbsOptions_->count();
            // Wraps around at both ends. With three pages, page 2 plus 1 gives (2 + 1 + 3) % 3 =
            // 0, and page 0 minus 1 gives (0 - 1 + 3) % 3 = 2; without the added n the second sum
            // would be negative.
            if (n > 0) showPage((tbsOptions_->currentIndex() + step + n) % n);
        });
    };
    pageKeys(QKeySequence(Qt::CTRL | Qt::Key_Tab), 1);
    // Both spellings are needed: with Shift held, Qt usually reports the Tab key as Backtab.
    pageKeys(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), -1);
    pageKeys(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), -1);
}

// One pass over the declarations, in their order: a field starts a row (its label and the
// buttons of the label cell) or joins the one before it (beside()), and its box is made, named,
// bound and watched for keys where it is declared, so the Tab order is the declaration's.
void RecordWindowBase::makeFields() {
    // A first pass finds the highest indices so that both lists can be sized before controls are
    // put in by index. Fields 0, 1 and 4 give five places, with 2 and 3 left null, which is why
    // users of txtFields_ test the pointer.
    int maxIndex = -1;
    int maxLabel = -1;
    for (const FieldDecl &f : decl_.fields) {
        maxIndex = std::max(maxIndex, f.index);
        maxLabel = std::max(maxLabel, f.labelIndex >= 0 ? f.labelIndex : f.index);
    }
    txtFields_.resize(maxIndex + 1);
    lblLabels_.resize(maxLabel + 1);

    QString rowLabel;
    QHash<QString, QList<TextBox *>> byColumn;
    for (const FieldDecl &f : decl_.fields) {
        QLabel *ownLabel = nullptr;
        // A second box of a row stands where the row does.
        if (!f.sameRow || rows_.isEmpty()) {
            FieldRow r;
            // A page number out of range becomes -1, meaning no page: with two pages, 5 turns into
            // -1 and the row is left out of the page forms.
            r.page = f.page >= 0 && f.page < pages_.size() ? f.page : -1;
            r.apart = f.placedByWindow;
            rows_ << r;
            rowLabel = f.label;
            // A check box gets no label of its own, since it carries the caption itself.
            if (!f.label.isEmpty() && f.kind != FieldKind::Check) {
                auto *l = new QLabel(f.label, this);
                const int li = f.labelIndex >= 0 ? f.labelIndex : f.index;
                if (!f.labelName.isEmpty())
                    remember(l, f.labelName);
                else if (li >= 0) {
                    remember(l, QStringLiteral("lblLabels(%1)").arg(li));
                    lblLabels_[li] = l;
                }
                ownLabel = l;
                rows_.last().label << l;
            }
        }
        // The reference stays valid for the rest of this turn because rows_ grows just at the top
        // of the loop.
        FieldRow &row = rows_.last();
        // True while the row has no box yet. A button meant for the label cell goes there just
        // with the first box; one declared with a later box stands beside that box instead.
        const bool newRow = row.boxes.isEmpty() && row.name.isEmpty();
        QList<QPushButton *> beside;
        for (const FieldButton &fb : f.buttons) {
            auto *b = pressedByEnter(new QPushButton(fb.caption, this));
            remember(b, fb.name);
            b->setToolTip(fb.tip);
            b->setAccessibleName(QString(fb.caption).remove(QLatin1Char('&')));
            if (fb.place == ButtonPlace::Label && newRow) {
                row.label << b;
                // Where the row has no label text, its first label button lends the row its
                // caption, so the box still has an accessible name.
                if (rowLabel.isEmpty()) rowLabel = b->accessibleName();
            } else {
                beside << b;
            }
        }
        // The spoken text comes first, then the field's own label, then the label of the row,
        // which serves a second box that has none.
        const QString accessible = !f.spoken.isEmpty() ? f.spoken : f.label.isEmpty() ? rowLabel : f.label;
        auto [box, placed] = makeBox(f, accessible);
        // Locked boxes are collected too, so they follow what is typed in an editable box on the
        // same column. The cast holds because makeBox makes a TextBox for both kinds.
        if (f.kind == FieldKind::Text || f.kind == FieldKind::Locked)
            byColumn[f.column] << static_cast<TextBox *>(box);
        // KeyDown takes the index back out of this name, so the form "txtFields(3)" must stay the
        // same in both places.
        const QString boxName = f.index >= 0 ? QStringLiteral("txtFields(%1)").arg(f.index) : f.controlName;
        remember(box, boxName);
        box->setAccessibleName(accessible);
        if (ownLabel) ownLabel->setBuddy(box);
        if (f.index >= 0) txtFields_[f.index] = box;
        auto *bc = dynamic_cast<BoundControl *>(box);
        bindControl(bc);
        watchKeys(box, boxName);
        // In an editable combo the keys go to the inner line edit, so that is watched as well,
        // under the name of the box.
        if (auto *combo = dynamic_cast<QComboBox *>(box); combo && combo->lineEdit())
            watchKeys(combo->lineEdit(), boxName);
        if (isNameBox(f)) box->setMinimumWidth(nameBoxWidth(box));
        if (row.name.isEmpty()) row.name = boxName;
        // Check boxes and buttons get stretch 0 and other boxes 1, so the spare width of a row
        // goes to the boxes with text.
        row.boxes << qMakePair(placed, f.kind == FieldKind::Check ? 0 : 1);
        for (QPushButton *b : beside)
            row.boxes << qMakePair(static_cast<QWidget *>(b), 0);
    }

    // Two boxes on one column show one value: what is typed in either shows in the other.
    for (const QList<TextBox *> &boxes : std::as_const(byColumn)) {
        if (boxes.size() < 2) continue;
        // textEdited comes from the user's typing and not from text set by code, so the boxes copy
        // the value without answering one another in a loop.
        for (TextBox *from : boxes)
            connect(from, &QLineEdit::textEdited, this, [from, boxes](const QString &t) {
                // Read back: the box may have refused the edit.
                const QString now = from->text();
                (void)t;
                for (TextBox *to : boxes)
                    if (to != from && to->text() != now) to->setWholeText(now);
            });
    }
}

// Returns two widgets: first the control that stands in txtFields_, then the one the layout
// places. They differ for dates and lookups, where a cell holds a plain box and an editing control
// in the same grid position.
std::pair<QWidget *, QWidget *> RecordWindowBase::makeBox(const FieldDecl &f, const QString &accessible) {
    // A box under (or over) the control that edits it, in one cell.
    auto overlay = [this](QWidget *under, QWidget *over) {
        auto *cell = new QWidget(this);
        auto *g = new QGridLayout(cell);
        g->setContentsMargins(0, 0, 0, 0);
        under->setParent(cell);
        over->setParent(cell);
        g->addWidget(under, 0, 0);
        g->addWidget(over, 0, 0);
        over->raise();
        // As tall as its boxes: a spare height of the window is no reason to stretch this row.
        cell->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        return cell;
    };
    switch (f.kind) {
    case FieldKind::Text:
    case FieldKind::Locked: {
        auto *t = new TextBox(f.column, this);
        // A declared length of 0 sets no limit.
        if (f.maxLength > 0) t->setLimit(f.maxLength);
        if (f.kind == FieldKind::Locked) t->setWritesBack(false);
        return {t, t};
    }
    case FieldKind::Memo: {
        auto *m = new MemoBox(f.column, this);
        return {m, m};
    }
    case FieldKind::Check: {
        auto *c = new CheckBoxField(f.column, f.label, this);
        return {c, c};
    }
    case FieldKind::Secrecy:
    case FieldKind::SecrecyList: {
        auto *c = new SecrecyCombo(f.column, f.kind == FieldKind::Secrecy, this);
        return {c, c};
    }
    case FieldKind::Date: {
        auto *t = new TextBox(f.column, this);
        // Both boxes are bound to the column, but the plain one just displays it and the masked
        // one does the writing. The plain box lies on top; UpdateControls hides it in edit mode,
        // which uncovers the mask.
        t->setWritesBack(false);
        auto *m = new MaskedDateBox(f.column, this);
        remember(m, f.mask);
        m->setAccessibleName(accessible);
        setBackground(m, QPalette::ToolTipBase);
        bindControl(m);
        watchKeys(m, f.mask);
        return {t, overlay(m, t)};
    }
    case FieldKind::Lookup: {
        auto *t = new TextBox(f.column, this);
        // The text box shows the name and does not write; the combo stores the chosen key in
        // keyColumn.
        t->setWritesBack(false);
        auto *list = new data::DataControl(this);
        // This name lets other code find the list: lookupList in this window, and another window's
        // refreshOnClose when it closes and wants the list read again.
        list->setObjectName(f.lookup.list);
        // Without a valid source of its own, the lookup reads the whole table.
        list->setRecordSource(f.lookup.source.isValid() ? f.lookup.source
                                                        : data::RecordSource::table(f.lookup.table));
        auto *c = new LookupCombo(f.lookup.keyColumn, this);
        remember(c, f.lookup.combo);
        c->setAccessibleName(accessible);
        // Hidden from the start, as the window opens in browse mode; ApplyMode shows it when
        // editing begins.
        c->hide();
        list->refresh();
        c->setList(list, f.lookup.listField, QStringLiteral("Код"));
        bindControl(c);
        watchKeys(c, f.lookup.combo);
        if (c->lineEdit()) watchKeys(c->lineEdit(), f.lookup.combo);
        return {t, overlay(t, c)};
    }
    }
    return {nullptr, nullptr};
}

// Collects the rows of one page into a form. Rows marked apart are left out, because the window's
// own tree places them.
layouts::Form RecordWindowBase::fieldForm(int page) const {
    using namespace layouts;
    Form form{};
    for (const FieldRow &r : rows_) {
        if (r.apart || r.page != page) continue;
        Row label{};
        for (QWidget *w : r.label)
            label.add(w);
        Row boxes{};
        for (const auto &[w, stretch] : r.boxes)
            boxes.add(Node(w).stretch(stretch));
        // An empty label row is still passed on, which keeps the boxes in the second column. The
        // boxes take the name of the first one, such as "txtFields(2)", so a window can find that
        // row in the tree and extend it.
        form.add(FormRow{label, boxes.named(r.name)});
    }
    return form;
}

layouts::Node RecordWindowBase::pageTabs() const {
    using namespace layouts;
    // Without pages an Empty node is returned, which the layout builders skip.
    if (!tbsOptions_) return {};
    Tabs tabs{tbsOptions_, {}};
    for (int k = 0; k < pages_.size(); ++k)
        // The rows at the top of a taller page.
        tabs.add(Tab{pages_[k], fieldForm(k).rowsAtTop().named(pages_[k]->objectName())});
    return tabs;
}

layouts::Node RecordWindowBase::sideButtons() const {
    // The stretch has to stay the last item: addButton puts new buttons just before it.
    return layouts::Column{cmdUpdate_, layouts::Stretch{}}.named(QStringLiteral("side"));
}

layouts::Node RecordWindowBase::bottomButtons() const {
    // cmdОтказ_ is null where no cancel button was declared; it then becomes an Empty node and
    // takes no place.
    return layouts::Row{cmdAdd_, cmdDelete_, cmdRefresh_, cmdGrid_, cmdОтказ_}.named(
        QStringLiteral("bottom"));
}

// Fields and side buttons share the upper row, which takes the spare height; the bottom buttons
// and the record bar stay below it. The names let a window find a part of this tree and change it
// before it is attached.
layouts::Node RecordWindowBase::layoutTree() {
    using namespace layouts;
    Node fields = Column{fieldForm().named(QStringLiteral("grid"))};
    // With pages, the tab widget takes the spare height, and the rows that belong to no page stay
    // above it.
    if (tbsOptions_) fields.add(pageTabs().stretch(1));
    return Column{
        Row{fields.stretch(1).named(QStringLiteral("fields")), sideButtons()}.stretch(1).named(
            QStringLiteral("top")),
        bottomButtons(),
        data1Bar_,
    }
        .named(QStringLiteral("main"));
}

void RecordWindowBase::connectHandlers() {
    // Clicks go through guarded, because an exception must not travel through Qt's signal
    // delivery. The cursor signals further down call their handlers directly.
    connect(cmdAdd_, &QPushButton::clicked, this, [this] { guarded([this] { cmdAdd_Click(); }); });
    connect(cmdDelete_, &QPushButton::clicked, this, [this] { guarded([this] { cmdDelete_Click(); }); });
    connect(cmdRefresh_, &QPushButton::clicked, this, [this] { guarded([this] { cmdRefresh_Click(); }); });
    connect(cmdUpdate_, &QPushButton::clicked, this, [this] { guarded([this] { cmdUpdate_Click(); }); });
    connect(cmdGrid_, &QPushButton::clicked, this, [this] { guarded([this] { cmdGrid_Click(); }); });
    if (cmdОтказ_)
        connect(cmdОтказ_, &QPushButton::clicked, this, [this] { guarded([this] { CmdОтказ_Click(); }); });
    connect(data1_, &data::DataControl::repositioned, this, [this] { Data1_Reposition(); });
    connect(data1_, &data::DataControl::validate, this,
            [this](int a, bool *cancel) { Data1_Validate(a, cancel); });
    connect(data1_, &data::DataControl::dataError, this,
            [this](int n, const QString &t, bool *suppress) { Data1_Error(n, t, suppress); });
    // The record bar's keys reach the window from whichever of its controls has the focus.
    for (QWidget *c : findChildren<QWidget *>())
        c->installEventFilter(this);
    data1Bar_->nameKeys();
}

void RecordWindowBase::firstRead() {
    // Browse mode is set before the read, because a reposition during refresh already runs
    // ApplyMode, which reads the flag.
    setEditing(false);
    data1_->refresh();
    // Applied here explicitly instead of relying on the read to bring a reposition.
    passOver(Step::Activation, [this] { ApplyMode(*this); });
    passOver(Step::Activation, [this] { UpdateControls(); });
}

int RecordWindowBase::page() const {
    return tbsOptions_ ? tbsOptions_->currentIndex() : -1;
}

// Changes the page and takes the focus along if it stood on a page or nowhere. A focus outside the
// pages, for instance on a button, stays where it is.
void RecordWindowBase::showPage(int k) {
    if (!tbsOptions_ || k < 0 || k >= tbsOptions_->count()) return;
    // Asked before the switch, because hiding the old page can move the focus away from it.
    QWidget *before = focusWidget();
    const bool wasOnPage = !before || std::any_of(pages_.cbegin(), pages_.cend(),
                                                  [before](QWidget *p) { return p->isAncestorOf(before); });
    tbsOptions_->setCurrentIndex(k);
    if (!wasOnPage) return;
    // The focus follows onto the page shown: its first control that takes the focus.
    QWidget *page = pages_[k];
    // The focus chain is a ring that leads back to the window; the count puts a bound on the walk
    // should it never get there.
    int steps = 0;
    for (QWidget *w = nextInFocusChain(); w && w != this && steps < 10000;
         w = w->nextInFocusChain(), ++steps) {
        // The handler of currentChanged has already run inside setCurrentIndex, so the controls of
        // the new page are enabled by this point.
        if (page->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && w->isEnabled() &&
            w->isVisibleTo(this)) {
            w->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

// Climbs from the control towards the window until it meets a page. Controls that stand on no page
// count as not hidden.
bool RecordWindowBase::onHiddenPage(const QWidget *w) const {
    for (const QWidget *p = w; p && p != this; p = p->parentWidget()) {
        const int k = int(pages_.indexOf(const_cast<QWidget *>(p)));
        if (k >= 0) return tbsOptions_ && k != tbsOptions_->currentIndex();
    }
    return false;
}

QPushButton *RecordWindowBase::button(const QString &name) const {
    return qobject_cast<QPushButton *>(control(name));
}

SecrecyCombo *RecordWindowBase::secrecyCombo(const QString &name) const {
    return dynamic_cast<SecrecyCombo *>(control(name));
}

// In the standard side column, which holds cmdUpdate and the stretch, the first added button goes
// in at 2 - 1 = 1 and the next at 3 - 1 = 2, so they stand in the order of the calls.
QPushButton *RecordWindowBase::addButton(const QString &name, const QString &caption) {
    auto *b = pressedByEnter(new QPushButton(caption, this));
    b->setObjectName(name);
    named_.insert(name, b);
    // Above the stretch of the standard side column; a window with a tree of its own places it.
    if (side_) side_->insertWidget(side_->count() - 1, b);
    return b;
}

void RecordWindowBase::watchKeys(QWidget *w, const QString &name) {
    keyNames_.insert(w, name);
    w->installEventFilter(this);
}

// The keypad bit is masked out, so Ctrl+PgUp works from the numeric pad as well. Another modifier,
// as in Ctrl+Shift+Home, makes the comparison fail and the key stays with the box.
std::optional<data::DataControl::Action> RecordWindowBase::recordKey(const QKeyEvent &k) const {
    using A = data::DataControl::Action;
    // In edit mode the bar stands still and the keys are the boxes' own.
    if ((k.modifiers() & ~Qt::KeypadModifier) != Qt::ControlModifier || !data1_->isEnabled())
        return std::nullopt;
    switch (k.key()) {
    case Qt::Key_PageUp:
        return A::MovePrevious;
    case Qt::Key_PageDown:
        return A::MoveNext;
    case Qt::Key_Home:
        return A::MoveFirst;
    case Qt::Key_End:
        return A::MoveLast;
    default:
        return std::nullopt;
    }
}

void RecordWindowBase::keyPressEvent(QKeyEvent *e) {
    // What the control with the focus left alone (a button, a check box).
    if (const auto a = recordKey(*e)) {
        guarded([&] { data1_->navigate(*a); });
        return;
    }
    QWidget::keyPressEvent(e);
}

// Record keys are taken first, before the control with the focus can use them, then Enter in the
// watched controls. Returning true ends the event here; otherwise the control receives it as
// usual.
bool RecordWindowBase::eventFilter(QObject *o, QEvent *e) {
    if (e->type() == QEvent::ShortcutOverride || e->type() == QEvent::KeyPress) {
        // The boxes take Ctrl+Home/End for their own text, the combos PgUp/PgDn for their rows.
        if (const auto a = recordKey(*static_cast<QKeyEvent *>(e))) {
            if (e->type() == QEvent::ShortcutOverride)
                e->accept(); // comes back as a key press, here
            else
                guarded([&] { data1_->navigate(*a); });
            return true;
        }
    }
    if (e->type() == QEvent::KeyPress) {
        auto it = keyNames_.constFind(o);
        if (it != keyNames_.cend()) {
            auto *k = static_cast<QKeyEvent *>(e);
            // Return is the main key and Enter the one on the numeric pad; both reach KeyDown as
            // 13.
            if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
                const QString n = *it;
                // Depends on whether the name takes part in the Enter order, not on whether the
                // focus moved. For other watched names KeyDown is still called, but the key then
                // goes on to the control, so a memo outside the order can start a new line.
                const bool handled = decl_.enterToNextField ? n.startsWith(QStringLiteral("txtFields("))
                                                            : decl_.enterOrder.contains(n);
                guarded([&] { KeyDown(n, 13); });
                if (handled) return true;
            }
        }
    }
    return QWidget::eventFilter(o, e);
}

void RecordWindowBase::KeyDown(const QString &name, int keyCode) {
    if (keyCode != 13) return;
    if (decl_.enterToNextField && name.startsWith(QStringLiteral("txtFields("))) {
        // "txtFields(" has 10 characters and the closing bracket one more: "txtFields(12)" is 13
        // long, so mid(10, 2) gives "12".
        EnterToNextField(*this, name.mid(10, name.size() - 11).toInt(), keyCode);
        return;
    }
    const auto it = decl_.enterOrder.constFind(name);
    if (it == decl_.enterOrder.cend()) return;
    // The names are candidates in order of preference: the first that is visible and enabled takes
    // the focus, and if none is, the focus stays.
    for (const QString &next : *it) {
        QWidget *w = control(next);
        if (w && w->isVisibleTo(this) && w->isEnabled()) {
            w->setFocus();
            return;
        }
    }
}

// ---- activation, closing ---------------------------------------------------------------------

bool RecordWindowBase::event(QEvent *e) {
    switch (e->type()) {
    case QEvent::ParentChange:
        // A window put into the child area, or taken out of it, changes its parent, and this is
        // where it finds its new frame.
        attachFrame();
        break;
    case QEvent::Show:
        // Placed once shown: the child area places new windows itself as they appear.
        if (frame_ && !placed_) {
            // Set before framed runs and not reset here, so hiding and showing the window again
            // does not move it from where the user put it.
            placed_ = true;
            passOver(Step::Activation, [this] { framed(frame_); });
        }
        break;
    case QEvent::WindowActivate:
        // Just for a window without a frame. With one, the handler in attachFrame reports
        // activation, and acting on both would run Form_Activate twice.
        if (!frame_) passOver(Step::Activation, [this] { Form_Activate(); });
        break;
    case QEvent::WindowDeactivate:
        if (!frame_) passOver(Step::Activation, [this] { Form_Deactivate(); });
        break;
    default:
        break;
    }
    return QWidget::event(e);
}

void RecordWindowBase::attachFrame() {
    QMdiSubWindow *f = WindowRegistry::frameOf(this);
    if (f == frame_) return;
    if (frame_) frame_->disconnect(this);
    // Stored even when null, so a window taken out of the child area goes back to its own
    // activation events.
    frame_ = f;
    if (!f) return;
    connect(f, &QMdiSubWindow::windowStateChanged, this, [this](Qt::WindowStates was, Qt::WindowStates is) {
        // The signal also comes when the frame is minimised or maximised, so the active flag is
        // compared before and after.
        const bool before = was.testFlag(Qt::WindowActive), now = is.testFlag(Qt::WindowActive);
        if (!before && now)
            passOver(Step::Activation, [this] { Form_Activate(); });
        else if (before && !now)
            passOver(Step::Activation, [this] { Form_Deactivate(); });
    });
    if (decl_.fixedSize) {
        // Leaves the frame a title, a system menu and a close button but none for maximising,
        // which fits the fixed size set below.
        f->setWindowFlags(Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
        // A window with pages: as large as its largest page asks, never beyond the screen.
        QSize size = sizeHint();
        if (QScreen *sc = screen(); sc && tbsOptions_) size = size.boundedTo(sc->availableGeometry().size());
        setFixedSize(size);
    }
}

void RecordWindowBase::bindControl(BoundControl *c) {
    data1_->bind(c);
    // Kept here as well as in the cursor, because hasUnsavedEntries goes through this list.
    bound_ << c;
}

// Ends on the first record wherever the cursor stood before, so a caller that wants another row
// has to search after this call.
void RecordWindowBase::moveLastFirst() {
    auto rs = recordset();
    if (!holdsRecords(rs)) return;
    rs->moveLast();
    rs->moveFirst();
}

// Puts this window on the record that the parent's current row refers to. The parent's value in
// follow.field is looked up in "Код" here: a value of 12 there finds the record with code 12. If a
// condition fails, the cursor stays where it is.
void RecordWindowBase::followParent() {
    if (!decl_.keepsParent || decl_.follow.field.isEmpty() || !parent_) return;
    // An empty parentKinds admits any kind of parent; exceptKinds on the next line can still rule
    // one out.
    if (!decl_.follow.parentKinds.isEmpty() && !decl_.follow.parentKinds.contains(parentName_)) return;
    if (decl_.follow.exceptKinds.contains(parentName_)) return;
    data::DataControl *pc = RecordView::cursorOf(parent_);
    if (!pc) return;
    auto prs = pc->recordset();
    if (!holdsRecords(prs) || !prs->hasField(decl_.follow.field) || !prs->hasCurrent()) return;
    const QVariant v = prs->value(decl_.follow.field);
    if (v.isNull() || v.toString().isEmpty()) return;
    if (auto rs = recordset())
        rs->findFirst(data::Condition::compare(QStringLiteral("Код"), data::Condition::Op::Eq, v));
}

void RecordWindowBase::Form_Activate() {
    if (!activatedOnce_) {
        // The order matters: moveLastFirst after followParent would lose the row just found.
        passOver(Step::Activation, [this] { moveLastFirst(); });
        passOver(Step::FollowParent, [this] { followParent(); });
        activatedOnce_ = true;
    }
    // This is how the closing of the list is noticed: the flag is still set, but no list is open
    // for this window any more.
    if (listOpen_ && !frmDataGrid::openFor(this)) {
        // Cleared before the reread, so another activation during it does not start the return
        // again.
        listOpen_ = false;
        passOver(Step::ListReturn, [this] { returnFromList(); });
        ListWindowMark = objectName();
    }
    // A window without numeric fields of its own leaves the shared list as it is.
    if (!decl_.numericFields.isEmpty()) NumericFields = decl_.numericFields;
    passOver(Step::Activation, [this] { ApplyMode(*this); });
    passOver(Step::Activation, [this] { UpdateControls(); });
}

void RecordWindowBase::Form_Deactivate() {
    if (!decl_.numericFields.isEmpty()) NumericFields.clear();
}

void RecordWindowBase::closeEvent(QCloseEvent *e) {
    bool cancel = false;
    // Form_Unload can veto the closing, so the list that belongs to the window is closed just
    // after it has agreed.
    Form_Unload(&cancel);
    if (cancel) {
        e->ignore();
        return;
    }
    frmDataGrid::closeFor(this);
    QWidget::closeEvent(e);
}

// Settles unsaved entries before closing. A yes stores them, and a refusal that leaves the window
// in edit mode cancels the closing; a no lets it go on, and the edit is dropped further down.
void RecordWindowBase::Form_Unload(bool *cancel) {
    if (hasUnsavedEntries() && dialogs().ask(StoreOnCloseQuestion)) {
        // Stored the way "&Записать" stores it, with this window's numbers in force even when
        // another window is the active one (then its list comes back afterwards).
        const QString inForce = NumericFields;
        if (!decl_.numericFields.isEmpty()) NumericFields = decl_.numericFields;
        // Part of the store: a failure is told as a refused store is, and the entries stay.
        if (decl_.addForm == AddForm::Stored && !reported([this] { beforeSave(); }, SaveFailedText)) {
            NumericFields = inForce;
            *cancel = true;
            return;
        }
        const bool ok = newRecordPending_ ? EditOrSaveNew(*this) : EditOrSave(*this);
        NumericFields = inForce;
        // A refused store keeps the entries for correction; one that left edit mode has none left.
        if (!ok && isEditing()) {
            *cancel = true;
            return;
        }
        newRecordPending_ = false;
    }
    // Reached with an edit still open when the user chose not to store it; the set must not keep a
    // half-finished edit.
    if (auto rs = recordset(); rs && rs->editMode() != RecordSet::EditMode::None) rs->cancelUpdate();
    // Cleared just when the list in force equals this window's own, so closing an inactive window
    // does not take away another one's numbers.
    if (decl_.numericFields == NumericFields && !NumericFields.isEmpty()) NumericFields.clear();
    MousePointer(false);
    if (!decl_.keepsParent || !parent_) return;
    // Pairs a kind of parent with one of its lists. On a match the list is read again in the
    // parent, so that it can show what was added or changed here.
    for (const auto &[kind, list] : decl_.refreshOnClose) {
        if (kind != parentName_) continue;
        if (auto *l = parent_->findChild<data::DataControl *>(list, Qt::FindDirectChildrenOnly))
            passOver(Step::ParentList, [l] { l->refresh(); });
    }
}

// ---- cursor events ---------------------------------------------------------------------------

void RecordWindowBase::Data1_Reposition() {
    MousePointer(false);
    // From here the order counts: the boxes are filled first, then set to the mode, then corrected
    // field by field.
    passOver(Step::CursorMoved, [this] { ShowCounter(*data1_); });
    passOver(Step::CursorMoved, [this] { showRecord(); });
    passOver(Step::CursorMoved, [this] { ApplyMode(*this); });
    passOver(Step::CursorMoved, [this] { UpdateControls(); });
}

void RecordWindowBase::Data1_Validate(int, bool *) {
    if (!decl_.busyBeforeActions) return;
    // Normally Data1_Reposition takes the busy pointer off again; the timer covers the moves that
    // bring none, once control is back in the event loop.
    MousePointer(true);
    // An action that moves nothing (the bar at the end of an empty set) brings no reposition.
    QTimer::singleShot(0, this, [] { MousePointer(false); });
}

void RecordWindowBase::Data1_Error(int, const QString &text, bool *suppress) {
    MousePointer(false);
    dialogs().message(DataErrorPrefix + text);
    *suppress = true;
}

// ---- buttons ---------------------------------------------------------------------------------

void RecordWindowBase::cmdAdd_Click() {
    if (decl_.addForm == AddForm::Stored) {
        addNewStored();
        return;
    }
    newRecordPending_ = true;
    const bool started = NewRecord(*this);
    // Called also when the user declined; started tells whether a new record was really begun.
    guarded([this, started] { prepareNewRecord(started); });
    UpdateControls();
}

// Stores the new record at once with its default values and leaves the window in edit mode on the
// stored row. What the user types next is therefore saved as a change to an existing record.
void RecordWindowBase::addNewStored() {
    if (!NewRecord(*this)) return;
    auto rs = recordset();
    try {
        setNewRecordDefaults();
        rs->update();
        // Moves from the finished addition to the row it produced; the next save then works on
        // that row.
        rs->setBookmark(rs->lastModified());
    } catch (const DbError &e) {
        // Nothing of the new record is stored: the window is back in browse mode where it was.
        passOver(Step::AfterRefusal, [&] {
            if (rs && rs->editMode() != RecordSet::EditMode::None) rs->cancelUpdate();
        });
        // The window is put back in order step by step, and the message comes last, so the user
        // reads it over a window already in browse mode.
        newRecordPending_ = false;
        setEditing(false);
        passOver(Step::AfterRefusal, [this] { data1_->showCurrent(); });
        passOver(Step::AfterRefusal, [this] { ApplyMode(*this); });
        passOver(Step::AfterRefusal, [this] { UpdateControls(); });
        guarded([&] { newRecordFailed(e); });
        return;
    }
    UpdateControls();
    if (!txtFields_.isEmpty() && txtFields_[0]) txtFields_[0]->setFocus();
}

void RecordWindowBase::newRecordFailed(const DbError &e) {
    dialogs().message(AddFailedText.arg(e.text()));
}

// Gives the lookups that have a placeholder its key, so the record can be stored before the user
// has chosen anything. The value goes into the set, and the combo is made to show the same key.
void RecordWindowBase::setNewRecordDefaults() {
    auto rs = recordset();
    for (const FieldDecl &f : decl_.fields) {
        if (f.kind != FieldKind::Lookup || !f.lookup.placeholder) continue;
        const qint16 key =
            PlaceholderKey(rs->database(), f.lookup.table, f.lookup.listField, QStringLiteral("Код"));
        rs->setValue(f.lookup.keyColumn, int(key));
        if (auto *c = lookupCombo(f.lookup.combo)) c->showValue(int(key));
    }
}

// Replaces lookups the user left blank by the key of the placeholder. Unlike setNewRecordDefaults
// it sets the combo and not the set, since the save that follows takes its values from the bound
// controls.
void RecordWindowBase::beforeSave() {
    auto rs = recordset();
    for (const FieldDecl &f : decl_.fields) {
        if (f.kind != FieldKind::Lookup || !f.lookup.placeholder) continue;
        LookupCombo *c = lookupCombo(f.lookup.combo);
        if (!c) continue;
        const QString t = c->currentText();
        // A text of one space counts as blank too, while " a" does not.
        if (t.isEmpty() || t == QStringLiteral(" "))
            c->setBoundValue(int(PlaceholderKey(rs ? rs->database() : *data::Database::current(),
                                                f.lookup.table, f.lookup.listField, QStringLiteral("Код"))));
    }
}

void RecordWindowBase::saveRefused(const DbError &e) {
    dialogs().message(SaveFailedText.arg(e.text()));
}

void RecordWindowBase::cmdUpdate_Click() {
    if (decl_.addForm == AddForm::Stored)
        saveStored();
    else
        savePending();
}

void RecordWindowBase::savePending() {
    const bool ok = newRecordPending_ ? EditOrSaveNew(*this) : EditOrSave(*this);
    // After a refused save the flag stays, so the next attempt still counts as storing a new
    // record and ends on its row.
    if (ok) newRecordPending_ = false;
    UpdateControls();
}

void RecordWindowBase::saveStored() {
    // Read before EditOrSave, which changes the mode; the focus and the call of beforeSave depend
    // on what the press meant.
    const bool saving = isEditing();
    bool ok = true;
    try {
        if (saving) beforeSave();
        ok = EditOrSave(*this);
    } catch (const DbError &e) {
        // Part of the save: reported like a refused store, the entries stay.
        dialogs().message(SaveFailedText.arg(e.text()));
        ok = false;
    }
    if (!saving) {
        if (!txtFields_.isEmpty() && txtFields_[0]) txtFields_[0]->setFocus();
    } else if (ok && cmdAdd_->isEnabled()) {
        // After a save the focus goes to the add button, so the next record can be started by
        // Enter; on entering edit mode it goes to field 0 instead.
        cmdAdd_->setFocus();
    }
    UpdateControls();
}

void RecordWindowBase::cmdDelete_Click() {
    DeleteRecord(*this);
    UpdateControls();
}

// Reads the source again and returns to the same record by its code. It does nothing while entries
// are being edited or the list is open, as a reread would pull the cursor away from under them.
void RecordWindowBase::reread() {
    if (isEditing() || listOpen_) return;
    auto rs = recordset();
    if (!rs) return;
    // 0 stands for no row to return to, and the search below is then left out.
    const qint64 code =
        holdsRecords(rs) && rs->hasCurrent() ? rs->value(QStringLiteral("Код")).toLongLong() : 0;
    passOver(Step::Reconnected, [&] {
        if (!data1_->refresh()) return;
        if (auto now = recordset(); code && holdsRecords(now)) now->findFirst(byCode(code));
        UpdateControls();
    });
}

void RecordWindowBase::cmdRefresh_Click() {
    if (data1_->refresh()) moveLastFirst();
}

void RecordWindowBase::cmdGrid_Click() {
    if (decl_.listReturn == ListReturn::Plain) {
        OpenList();
        return;
    }
    auto rs = recordset();
    if (!rs) return;
    // The code is kept and not a bookmark, because returnFromList reads the source again and has
    // to find the row in a new set.
    savedCode_ = rs->hasCurrent() ? rs->value(QStringLiteral("Код")).toLongLong() : 0;
    if (decl_.listReturn == ListReturn::ToKeptOwnClass)
        if (auto f = data::ListFilterFor(data::CurrentClearance(rs->database(), session().userCode()))) {
            auto restricted = rs->filtered(*f);
            // The window itself stands on the narrowed set while the list is open; the refresh in
            // returnFromList brings the full source back.
            data1_->setRecordset(restricted);
            if (restricted->totalCount() > 0) restricted->findFirst(byCode(savedCode_));
        }
    frmDataGrid::open(this, *data1_, windowTitle() + QStringLiteral(" (список)"));
    ListWindowMark = QStringLiteral("frmDataGrid");
    // Set after the list exists: if it were set earlier, an activation in between would find no
    // list and take it for closed.
    listOpen_ = true;
}

// Decides which row the window shows after the list. Opened on code 15 and accepted on 40, it goes
// to 40; closed without accepting, it goes back to 15. The accepted code must be read before
// refresh replaces the set.
void RecordWindowBase::returnFromList() {
    auto rs = recordset();
    if (ListAccepted && rs && rs->hasCurrent()) savedCode_ = rs->value(QStringLiteral("Код")).toLongLong();
    // The whole source again, as the list may have edited it; then the row kept or accepted.
    if (!data1_->refresh()) return;
    moveLastFirst();
    if (auto now = recordset(); holdsRecords(now)) now->findFirst(byCode(savedCode_));
}

void RecordWindowBase::CmdОтказ_Click() {
    closeWindow(this);
}

// Corrects what ApplyMode set in bulk. In edit mode ApplyMode makes the text boxes writable, so
// locked fields and the name boxes of lookups are made read-only again here.
void RecordWindowBase::UpdateControls() {
    const bool editing = isEditing();
    for (const FieldDecl &f : decl_.fields) {
        TextBox *t = textBox(f.index);
        switch (f.kind) {
        case FieldKind::Locked:
            if (t) {
                t->setReadOnly(true);
                setBackground(t, QPalette::Button);
            }
            break;
        case FieldKind::Lookup:
            if (t) {
                t->setReadOnly(true);
                // While editing, the combo covers this box, so Tab and clicks must not put the
                // focus on it.
                t->setFocusPolicy(editing ? Qt::NoFocus : Qt::StrongFocus);
            }
            break;
        case FieldKind::Date:
            // Hiding the plain box uncovers the masked one beneath it. In browse mode the mask
            // stays covered and takes no focus.
            if (t) t->setVisible(!editing);
            if (auto *m = maskBox(f.mask)) {
                m->setReadOnly(!editing);
                m->setFocusPolicy(editing ? Qt::StrongFocus : Qt::NoFocus);
            }
            break;
        case FieldKind::Check:
            if (txtFields_[f.index]) txtFields_[f.index]->setEnabled(editing);
            break;
        case FieldKind::Secrecy:
        case FieldKind::SecrecyList:
            if (SecrecyCombo *c = secrecyCombo(f.controlName)) {
                c->setEnabled(editing);
                setBackground(c, editing ? QPalette::ToolTipBase : QPalette::Base);
            }
            break;
        default:
            break;
        }
    }
    // Comes last because ApplyMode has just enabled the buttons in browse mode. On the placeholder
    // record, recognised by the text of field 0, the guarded ones go off again.
    if (text(0) == data::schema::Placeholder)
        for (const QString &b : decl_.guardButtons)
            if (QWidget *w = control(b)) w->setEnabled(false);
}

} // namespace nortap::forms
