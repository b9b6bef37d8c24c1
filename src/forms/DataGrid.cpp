/*
 * Keeps a table view and a record set's cursor on the same row in both directions. A new current
 * cell moves the cursor through the currentChanged slot, and a moved cursor comes back through
 * Data1_Reposition and followCursor, with following_ breaking the loop. The model caches the row
 * count, so sync() has to run after rows come or go. Cell edits and deletions first ask the rules
 * copied from the opener in the constructor, then write through the cursor. Sorting and filtering
 * give Data1 another set through useCursor, while original_ keeps the one the list started on,
 * which closeEvent needs to put the opener back on its record.
 */
#include "DataGrid.h"

#include "data/Log.h"

#include <QMdiArea>

#include "data/Schema.h"
#include "forms/RecordView.h"
#include "forms/WindowActions.h"
#include "forms/WindowRegistry.h"
#include "forms/core/Dialogs.h"
#include "forms/core/Failures.h"
#include "forms/core/Placeholders.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace nortap::forms {

using data::DbError;
using data::RecordSet;

// No space follows the colon: number 91 with the text "abc" gives "Error:91 abc".
QString errorText(int number, const QString &description) {
    return QStringLiteral("Error:") + QString::number(number) + QLatin1Char(' ') + description;
}

namespace {

// The records the opener shows, to tell whether this list is on the same set.
std::shared_ptr<data::RecordSet> openerSet(RecordView *v) {
    // The view itself must not be null. A view without a cursor control yields null, the same as a
    // control without a set.
    data::DataControl *c = v->recordCursor();
    return c ? c->recordset() : nullptr;
}
// What the user asked of the list: a failure is told in the list's own words.
template <class F> void reportedInList(F &&f) {
    // Nothing derived from std::exception gets past this point, so the slots wrapped in it do not
    // throw such errors into Qt's event loop. Handlers inside f that catch DbError come first and
    // choose their own wording.
    try {
        f();
    } catch (const std::exception &e) {
        dialogs().message(errorText(failureNumber(e), failureText(e)));
    }
}
// Binds the shared helper to the forms log, so the callers here name only the step and the action.
template <class F> void passOver(silent::Step s, F &&f) {
    silent::passOver(s, ::nortap::log::forms(), std::forward<F>(f));
}
} // namespace

// ---- model -----------------------------------------------------------------------------------

void RecordSetModel::setRecordset(std::shared_ptr<RecordSet> rs) {
    // The count is taken once and kept in rows_. The window is reset after rows_ is known and
    // before endResetModel, when views start asking for rows again.
    beginResetModel();
    rs_ = std::move(rs);
    rows_ = rs_ ? rs_->totalCount() : 0;
    resetWindow();
    endResetModel();
}

void RecordSetModel::sync() {
    const int n = rs_ ? rs_->totalCount() : 0;
    if (n != rows_) {
        beginResetModel();
        rows_ = n;
        clampWindow();
        endResetModel();
    } else if (const int stored = std::min(rowCount(), rows_ - offset()); stored > 0 && columnCount() > 0) {
        // Not the line for a new row: an editor open there would be emptied.
        emit dataChanged(index(0, 0), index(stored - 1, columnCount() - 1));
    }
}

// An empty set still gives one line, so that a first record can be typed. Without a set there is
// none.
int RecordSetModel::listRows() const {
    return rs_ ? rows_ + 1 : 0; // the line for a new row
}

int RecordSetModel::columnCount(const QModelIndex &parent) const {
    if (parent.isValid() || !rs_) return 0;
    return rs_->fieldCount();
}

// The bound is the cached rows_, not the live count, so the line for a new row reads as empty.
// Display and edit roles give the same text, which means an editor opens with the shown words and
// setData can compare against them.
QVariant RecordSetModel::data(const QModelIndex &index, int role) const {
    if (!rs_ || !index.isValid() || listRow(index) >= rows_) return {};
    if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
    return text(listRow(index), index.column());
}

// Needs a set and a row that exists in it; neither is checked here. A null value reads as an empty
// string. The search uses this too, so it compares against what the user sees.
QString RecordSetModel::text(int row, int column) const {
    const QVariant v = rs_->valueAt(row, column);
    if (v.isNull()) return QString();
    // Yes/No fields read as the words.
    if (rs_->field(column).type == data::FieldType::Boolean)
        return v.toBool() ? QStringLiteral("Yes") : QStringLiteral("No");
    return displayText(v);
}

// Stored rows get a blank row heading and the line for a new row gets the star: with offset 20 and
// 25 records, section 5 is the first to show it.
QVariant RecordSetModel::headerData(int section, Qt::Orientation o, int role) const {
    if (role != Qt::DisplayRole || !rs_) return {};
    if (o == Qt::Horizontal) return section < rs_->fieldCount() ? rs_->field(section).name : QString();
    return offset() + section >= rows_ ? QStringLiteral("*") : QString();
}

// The line for a new row is not guarded, nor is any row when the set lacks the guard field. The
// whole value has to equal the placeholder text.
bool RecordSetModel::isGuarded(int row) const {
    if (!rs_ || guardField_.isEmpty() || row < 0 || row >= rows_) return false;
    const int f = rs_->fieldIndex(guardField_);
    return f >= 0 && rs_->valueAt(row, f).toString() == data::schema::Placeholder;
}

// A cell is editable only if it is outside column 0, not read-only and from the set's base table,
// so columns joined in from other tables stay locked. The line for a new row follows the same
// column rules.
Qt::ItemFlags RecordSetModel::flags(const QModelIndex &index) const {
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (!rs_ || !index.isValid() || isGuarded(listRow(index))) return f;
    const data::FieldInfo &fi = rs_->field(index.column());
    if (index.column() > 0 && !fi.readOnly && fi.table == rs_->source().base) f |= Qt::ItemIsEditable;
    return f;
}

// Stores one cell, either in an existing record or as the first value of a new one. The checks run
// before anything is written, and each of them leaves the record as it was. Once update() has
// succeeded the result is true, even if a later step reports an error.
bool RecordSetModel::setData(const QModelIndex &index, const QVariant &value, int role) {
    if (!rs_ || role != Qt::EditRole || !index.isValid()) return false;
    const int row = listRow(index);
    const bool isNew = row >= rows_;
    // Leaving an editor without changing the text ends here, with no write and no question to the
    // opener's rule. A new row has no old value to compare with.
    if (!isNew && data(index, Qt::EditRole) == value) return false;
    if (isGuarded(row)) {
        dialogs().message(PlaceholderGuardText);
        return false;
    }
    if (changeRefusal_) {
        const int key = rs_->fieldIndex(QStringLiteral("Код"));
        // The rule gets 0 as the code for a new row and for a set without the key field, so it has
        // to accept 0 as "no stored record".
        const qint64 code = isNew || key < 0 ? 0 : rs_->valueAt(row, key).toLongLong();
        try {
            if (const QString refusal = changeRefusal_(rs_->database(), code, rs_->field(index.column()).name,
                                                       value.toString().isEmpty() ? QVariant() : value);
                !refusal.isEmpty()) {
                dialogs().message(refusal);
                return false;
            }
        } catch (const DbError &e) {
            // A rule that fails to answer counts as a refusal: the change is not stored.
            dialogs().message(e.text());
            return false;
        }
    }
    try {
        if (isNew) {
            // The starting values go in before the typed one, and the edited column is left out of
            // them, so a default does not compete with what the user typed. Names the set does not
            // have are skipped.
            rs_->addNew();
            for (const auto &[field, v] : newRowValues_)
                if (const int f = rs_->fieldIndex(field); f >= 0 && f != index.column()) rs_->setValue(f, v);
        } else {
            // edit() works on the current record, so the cursor has to be on the row first. As the
            // cursor may be shared, this can move the opener as well.
            if (rs_->absolutePosition() != row) rs_->setAbsolutePosition(row);
            rs_->edit();
        }
        // Cleared text is stored as null, not as an empty string; the opener's rule above was
        // asked about the same value.
        rs_->setValue(index.column(), value.toString().isEmpty() ? QVariant() : value);
        rs_->update();
    } catch (const DbError &e) {
        // Ends the pending edit or new record before the message appears, so that the cursor is
        // not left in the middle of a change.
        rs_->cancelUpdate();
        dialogs().message(e.text());
        return false;
    }
    // Comes before the follow-up, so that the grid already counts the new row and has a fresh line
    // below it.
    sync();
    if (isNew && rowCreated_) {
        try {
            // The record is already stored when this runs; a failure is shown but does not take
            // the row back.
            rowCreated_(rs_->database(), rs_->lastModified());
        } catch (const DbError &e) {
            dialogs().message(e.text());
        }
    }
    // The opener shows the changed row too.
    passOver(silent::Step::AfterSave,
             [&] { rs_->setBookmark(isNew ? rs_->lastModified() : rs_->valueAt(row, 0).toLongLong()); });
    return true;
}

// ---- window ----------------------------------------------------------------------------------

frmDataGrid::frmDataGrid(QWidget *opener, data::DataControl &source, const QString &caption,
                         QWidget *qtParent)
    : QWidget(qtParent), opener_(opener) {
    setObjectName(QStringLiteral("frmDataGrid"));
    setAttribute(Qt::WA_DeleteOnClose);
    // Cleared for each new list. In this window only cmdSet_Click sets it again, so a list closed
    // in another way leaves it false.
    ListAccepted = false;

    auto button = [this](const char *name, const QString &caption, const QString &tip) {
        auto *b = new QPushButton(caption, this);
        b->setObjectName(QString::fromUtf8(name));
        b->setToolTip(tip);
        b->setAutoDefault(true); // Enter presses a focused button
        return b;
    };
    cmdRefresh_ = button("cmdRefresh", QStringLiteral("&Обновить"),
                         QStringLiteral("Перечитать (обновить) данные с диска"));
    cmdSort = button("cmdSort", QStringLiteral("&Сортировать"),
                     QStringLiteral("Отcортировать данные в текущей колонке"));
    cmdFilter = button("cmdFilter", QStringLiteral("&Фильтровать"),
                       QStringLiteral("Ограничить содержание просматриваемых данных с помощью фильтра"));
    cmdSearch =
        button("cmdSearch", QStringLiteral("&Искать"), QStringLiteral("Искать образец в выделенном столбце"));
    // The list has a control of its own. Sorting and filtering exchange the set on this one and do
    // not touch the control the list was opened from.
    data1_ = new data::DataControl(this);
    Data1()->setObjectName(QStringLiteral("Data1"));
    data1Bar_ = new DataBar(Data1(), this);
    cmdSet = button("cmdSet", QStringLiteral("&Принять"),
                    QStringLiteral("Передать текущую строку в родительское окно"));

    grdDataGrid = new QTableView(this);
    grdDataGrid->setObjectName(QStringLiteral("grdDataGrid"));
    grdDataGrid->setAccessibleName(caption);
    model_ = new RecordSetModel(this);
    grdDataGrid->setModel(model_);
    grdDataGrid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    grdDataGrid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                 QAbstractItemView::AnyKeyPressed);
    // A heading click sorts; it must not first move the shared cursor by selecting the column.
    QObject::disconnect(grdDataGrid->horizontalHeader(), SIGNAL(sectionPressed(int)), grdDataGrid, nullptr);
    // Dragging across the headings would select columns in the same way, so this connection goes
    // too. The headings stay clickable for sectionClicked, which does the sorting.
    QObject::disconnect(grdDataGrid->horizontalHeader(), SIGNAL(sectionEntered(int)), grdDataGrid, nullptr);
    grdDataGrid->horizontalHeader()->setSectionsClickable(true);
    grdDataGrid->horizontalHeader()->setSortIndicatorShown(false);
    // Rows as tall as a line of text, as in the navigator's list.
    grdDataGrid->verticalHeader()->setDefaultSectionSize(grdDataGrid->fontMetrics().height() + 6);
    grdDataGridBar = new ListScrollBar(this);
    grdDataGridBar->setObjectName(QStringLiteral("grdDataGridBar"));
    grdDataGridBar->setAccessibleName(QStringLiteral("Прокрутка списка"));
    scroll_ = new WindowedScroll(grdDataGrid, model_, grdDataGridBar);
    // Reaching an end with the scroll bar moves the cursor to that end. A disabled list leaves it
    // alone, because the opener may be editing on the same cursor.
    scroll_->onEnd = [this](bool last) {
        auto rs = Data1()->recordset();
        if (!rs || !isEnabled()) return;
        try {
            last ? rs->moveLast() : rs->moveFirst();
        } catch (const DbError &e) {
            dialogs().message(errorText(e.number(), e.text()));
        }
    };

    auto *bar = new QHBoxLayout;
    for (QWidget *w :
         std::initializer_list<QWidget *>{cmdRefresh(), cmdSort, cmdFilter, cmdSearch, Data1Bar(), cmdSet})
        bar->addWidget(w, w == Data1Bar() ? 1 : 0);
    auto *lay = new QVBoxLayout(this);
    lay->addLayout(bar);
    auto *gridRow = new QHBoxLayout;
    gridRow->setSpacing(0);
    gridRow->addWidget(grdDataGrid, 1);
    gridRow->addWidget(grdDataGridBar);
    lay->addLayout(gridRow, 1);

    // Turns a member function into a slot whose failures end in a message.
    auto guard = [this](void (frmDataGrid::*f)()) {
        return [this, f] { reportedInList([&] { (this->*f)(); }); };
    };
    connect(cmdRefresh(), &QPushButton::clicked, this, guard(&frmDataGrid::cmdRefresh_Click));
    connect(cmdSort, &QPushButton::clicked, this, guard(&frmDataGrid::cmdSort_Click));
    connect(cmdFilter, &QPushButton::clicked, this, guard(&frmDataGrid::cmdFilter_Click));
    connect(cmdSearch, &QPushButton::clicked, this, guard(&frmDataGrid::cmdSearch_Click));
    connect(cmdSet, &QPushButton::clicked, this, guard(&frmDataGrid::cmdSet_Click));
    connect(grdDataGrid->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int c) { reportedInList([&] { grdDataGrid_HeadClick(c); }); });
    connect(grdDataGrid->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &changed, const QModelIndex &) {
                // Read again: a window moved by the view's own scrolling to it has shifted the rows.
                const QModelIndex now = grdDataGrid->currentIndex();
                // While following_ is set, the grid is being moved to match the cursor. Acting on
                // that change would send the cursor to whatever row the grid passes through.
                if (following_ || !changed.isValid() || !now.isValid()) return;
                auto rs = model_->recordset();
                const int row = model_->listRow(now);
                // The line for a new row has no record: with 10 records it is row 10, and the
                // cursor stays where it was until the row is stored.
                if (!rs || row >= rs->totalCount() || row == rs->absolutePosition()) return;
                try {
                    rs->setAbsolutePosition(row);
                } catch (const DbError &e) {
                    dialogs().message(errorText(e.number(), e.text()));
                }
            });
    // The model takes the new set first, since the headings are measured from its columns.
    connect(Data1(), &data::DataControl::recordsetChanged, this, [this] {
        model_->setRecordset(Data1()->recordset());
        fitHeadings();
    });
    connect(Data1(), &data::DataControl::repositioned, this, [this] { Data1_Reposition(); });
    connect(Data1(), &data::DataControl::dataError, this, [](int n, const QString &t, bool *suppress) {
        dialogs().message(errorText(n, t));
        *suppress = true;
    });

    // While the opener edits a record of the shared cursor, moving it here would drop the edit.
    if (auto *rw = dynamic_cast<RecordView *>(opener)) {
        // The opener's rules for its rows hold here too: its placeholder row, a row it refuses to
        // delete, and what a row added here starts as.
        if (std::optional<RowRules> rules = rw->rowRules()) {
            // The model takes the rules that concern cells and new rows. The two for deletion stay
            // in the window, where deleteSelectedRow uses them.
            model_->setGuardField(rules->guardField);
            deletionRefusal_ = rules->deletionRefusal;
            rowDeleted_ = rules->rowDeleted;
            model_->setNewRowRules(rules->newRowValues, rules->rowCreated);
            model_->setChangeRule(rules->changeRefusal);
        }
        rw->whenModeApplied(this, [this, rw](bool editing) {
            // Only a list on the very set being edited is disabled. After a sort or filter has
            // given Data1 a different set, the list stays usable during the opener's edit.
            setEnabled(!(editing && Data1()->recordset() == openerSet(rw)));
            // The opener may have added or removed records by the time its mode changes.
            model_->sync();
        });
        // Data1 has no set yet to compare, so the opener's mode alone decides here.
        if (rw->isEditing()) setEnabled(false);
    }

    // Esc in a cell's editor reaches its delegate first, which reverts the cell (and only then
    // asks to revert the model's cache); the window closes as for Esc anywhere else.
    connect(grdDataGrid->itemDelegate(), &QAbstractItemDelegate::closeEditor, this,
            [this](QWidget *, QAbstractItemDelegate::EndEditHint hint) {
                // Only the revert hint closes the window; an editor closed by Enter or Tab carries
                // another one and leaves the list open.
                if (hint == QAbstractItemDelegate::RevertModelCache) closeWindow(this);
            });

    // Esc and Delete have to be caught whichever child has the focus. Installing the same filter
    // again on a viewport already covered does not make it run twice. Cell editors are created
    // later and are not among these, which is why closeEditor is handled separately.
    for (QWidget *w : findChildren<QWidget *>())
        watch(w);
    watch(this);
    watch(grdDataGrid->viewport());
    watch(grdDataGrid->horizontalHeader()->viewport());

    setWindowTitle(caption);
    // The opener's set is kept before Data1 takes it, and Data1 takes it only after the
    // connections above exist, so that its signals can fill the model and place the grid.
    original_ = source.recordset();
    Data1()->setRecordset(original_);
    resize(640, 360);
}

QSize frmDataGrid::sizeHint() const {
    return QWidget::sizeHint().expandedTo(QSize(640, 360));
}

void frmDataGrid::fitHeadings() {
    // Every column at least as wide as its heading.
    QHeaderView *h = grdDataGrid->horizontalHeader();
    // Only the heading and the default width count. The cells are not measured, so longer values
    // are cut off until the user widens the column.
    for (int c = 0; c < model_->columnCount(); ++c)
        h->resizeSection(c, std::max(h->defaultSectionSize(), h->sectionSizeHint(c)));
}

// The window deletes itself when closed, so the caller must not delete it, and a pointer kept
// beyond that should be a QPointer.
frmDataGrid *frmDataGrid::open(QWidget *opener, data::DataControl &source, const QString &caption) {
    auto *g = new frmDataGrid(opener, source, caption);
    if (QMdiArea *area = WindowRegistry::instance().area()) {
        QMdiSubWindow *sub = area->addSubWindow(g);
        sub->show();
        area->setActiveSubWindow(sub);
    } else {
        g->show();
    }
    return g;
}

// Returns null after a message, either when the active window has no cursor or when the database
// fails while the list is being built.
frmDataGrid *OpenList() {
    QWidget *active = WindowRegistry::instance().area() ? WindowRegistry::instance().activeWindow()
                                                        : QApplication::activeWindow();
    data::DataControl *c = RecordView::cursorOf(active);
    if (!c) {
        dialogs().message(errorText(91, QStringLiteral("Нет активного окна с записями")));
        return nullptr;
    }
    try {
        return frmDataGrid::open(active, *c, active->windowTitle() + QStringLiteral(" (список)"));
    } catch (const DbError &e) {
        dialogs().message(errorText(e.number(), e.text()));
        return nullptr;
    }
}

// Empty text means no restriction and leaves the control alone. Parsing and filtering both finish
// before setRecordset is called, so a failure in either leaves the control on its previous set.
// The user gets no message.
void FilterCursor(const QString &filterText, data::DataControl &control) {
    if (filterText.isEmpty()) return;
    auto rs = control.recordset();
    if (!rs) return;
    MousePointer(true);
    passOver(silent::Step::FilterCursor,
             [&] { control.setRecordset(rs->filtered(data::parseCriteria(filterText))); });
    MousePointer(false);
}

void frmDataGrid::watch(QWidget *w) {
    w->installEventFilter(this);
}

// Returning true keeps the key from the widget. Esc is tested first, so it closes the list from
// any watched child; keys not claimed here go on to their normal handling.
bool frmDataGrid::eventFilter(QObject *o, QEvent *e) {
    if (e->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(e);
        if (k->key() == Qt::Key_Escape) {
            closeWindow(this);
            return true;
        }
        // An open editor gets its keys first; only what reaches the grid itself is guarded.
        if (o == grdDataGrid && typesOnLockedCell(*k)) {
            // The grid would take the letters as a search for another row and edit that one.
            QApplication::beep();
            return true;
        }
        if (k->key() == Qt::Key_Delete && (o == grdDataGrid || o == grdDataGrid->viewport())) {
            // The rows selected where the bar has taken the window away from them.
            scroll_->bringBack();
        }
        // With only single cells selected the key goes on to the grid; a deletion needs a whole
        // selected row.
        if (k->key() == Qt::Key_Delete && (o == grdDataGrid || o == grdDataGrid->viewport()) &&
            grdDataGrid->selectionModel()->hasSelection() &&
            !grdDataGrid->selectionModel()->selectedRows().isEmpty()) {
            reportedInList([this] { deleteSelectedRow(); });
            return true;
        }
    } else if (e->type() == QEvent::MouseButtonRelease &&
               (o == grdDataGrid->viewport() || o == grdDataGrid->horizontalHeader()->viewport())) {
        // sectionClicked does not carry the modifier keys, so they are noted here. The filter sees
        // the release before the header does, so the value is ready when grdDataGrid_HeadClick
        // runs.
        mouseShift_ = static_cast<QMouseEvent *>(e)->modifiers() &
                      (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    }
    return QWidget::eventFilter(o, e);
}

bool frmDataGrid::typesOnLockedCell(const QKeyEvent &k) {
    // Shift is not in this list, since it belongs to typing capitals. The other modifiers mark
    // shortcuts, which the grid should still receive.
    if (k.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    const QString t = k.text();
    // Enter, Tab and the arrow keys have no printable text and pass through, so moving about on a
    // locked cell still works.
    if (t.isEmpty() || !t.at(0).isPrint()) return false;
    scroll_->bringBack(); // the current cell, wherever the bar took the window
    const QModelIndex at = grdDataGrid->currentIndex();
    return !at.isValid() || !(model_->flags(at) & Qt::ItemIsEditable);
}

int frmDataGrid::currentColumn() const {
    return scroll_->currentColumn();
}

// The window has to contain the row before listIndex can give a usable index for it. The change of
// index then moves the cursor through the currentChanged slot.
void frmDataGrid::setCurrentCell(int row, int column) {
    scroll_->reach(row);
    grdDataGrid->setCurrentIndex(model_->listIndex(row, column));
}

void frmDataGrid::followCursor() {
    auto rs = Data1()->recordset();
    if (!rs) return;
    // sync() may reset the model and reach() may shift the window; both can change the current
    // index without the user having chosen a row.
    following_ = true;
    model_->sync();
    const int row = rs->absolutePosition();
    if (row >= 0) scroll_->reach(row);
    // Lowered here because selectCurrent raises and lowers the flag itself.
    following_ = false;
    selectCurrent(true);
}

// Keeps the current column and changes only the row; without a current column it takes the first.
// A negative position, when there is no current record, changes nothing.
void frmDataGrid::selectCurrent(bool scroll) {
    auto rs = Data1()->recordset();
    if (!rs) return;
    following_ = true;
    int col = currentColumn();
    if (col < 0) col = 0;
    const int row = rs->absolutePosition();
    const QModelIndex now = grdDataGrid->currentIndex();
    // The grid already on that row keeps its selection (a selected row for the delete key).
    if (row >= 0 && (!now.isValid() || model_->listRow(now) != row)) {
        // setCurrentIndex scrolls by itself when auto-scroll is on, so the setting is switched for
        // this one call and then put back.
        const bool autoScroll = grdDataGrid->hasAutoScroll();
        grdDataGrid->setAutoScroll(scroll);
        if (const QModelIndex to = model_->listIndex(row, col); to.isValid())
            grdDataGrid->setCurrentIndex(to);
        grdDataGrid->setAutoScroll(autoScroll);
    } else if (row >= 0 && scroll) {
        grdDataGrid->scrollTo(now);
    }
    following_ = false;
}

void frmDataGrid::Data1_Reposition() {
    followCursor();
    auto rs = Data1()->recordset();
    if (!rs || !rs->hasCurrent()) {
        Data1()->setCaption(QStringLiteral("Запись: 0 из 0"));
        return;
    }
    // The first record the list lands on is where the opener stood, and closeEvent returns there.
    // An empty set does not use up the flag, and later sets do not overwrite the bookmark.
    if (firstMove_) {
        firstMove_ = false;
        remembered_ = rs->bookmark();
        haveRemembered_ = true;
    }
    ShowCounter(*Data1());
}

// The set must not be null. A filled set ends on its first record; an empty one has nothing to
// move to.
void frmDataGrid::useCursor(std::shared_ptr<RecordSet> rs) {
    Data1()->setRecordset(rs);
    if (rs->totalCount() > 0) {
        rs->moveLast();
        rs->moveFirst();
    }
}

// Puts the cursor back if the list was not accepted. An opener on record 5 whose list was browsed
// to record 9 returns to 5 on an ordinary close and stays on 9 after cmdSet. This applies only
// while Data1 is still on original_.
void frmDataGrid::closeEvent(QCloseEvent *e) {
    auto rs = Data1()->recordset();
    // Moving the cursor under an opener in edit mode would drop its entries and its new record.
    auto *rw = dynamic_cast<RecordView *>(opener_.data());
    const bool openerEdits = rw && rw->isEditing() && openerSet(rw) == rs;
    if (!accepted_ && haveRemembered_ && rs && rs == original_ && !openerEdits) {
        try {
            rs->setBookmark(remembered_);
        } catch (const DbError &err) {
            // The remembered record can have been deleted in this very list; the first record then
            // takes its place. Other errors are only logged, and the window closes all the same.
            if (err.number() == data::err::RecordDeleted)
                passOver(silent::Step::ListReturn, [&] { rs->moveFirst(); });
            else
                NORTAP_PASSED_OVER(::nortap::log::forms, ListReturn, err);
        }
    }
    QWidget::closeEvent(e);
    // Set before the opener is activated, so that openFor and closeFor no longer count this list
    // if the opener asks during its return.
    closing_ = true;
    // The opener takes over at once, so that its return from the list runs now rather than at
    // whatever later click reaches it, when the user may have moved on.
    if (QMdiSubWindow *f = opener_ && !openerClosing_ ? WindowRegistry::frameOf(opener_) : nullptr)
        if (QMdiArea *area = f->mdiArea(); area && f->isVisible() && area->activeSubWindow() != f)
            area->setActiveSubWindow(f);
}

void frmDataGrid::closeFor(const QWidget *opener) {
    if (!opener) return;
    // The lists are collected first because closing one can destroy others; a QPointer that has
    // become null is skipped.
    QList<QPointer<frmDataGrid>> lists;
    for (QWidget *w : QApplication::allWidgets())
        if (auto *g = qobject_cast<frmDataGrid *>(w); g && !g->closing_ && g->opener_ == opener)
            lists.append(g);
    for (const QPointer<frmDataGrid> &g : lists)
        if (g) {
            // Has to be set before closing, since closeEvent reads it to decide whether to
            // activate the opener.
            g->openerClosing_ = true;
            closeWindow(g);
        }
}

// Looks only at lists inside the main window's area; without an area the answer is false.
bool frmDataGrid::openFor(const QWidget *opener) {
    QMdiArea *area = WindowRegistry::instance().area();
    if (!area || !opener) return false;
    for (QMdiSubWindow *s : area->subWindowList())
        if (auto *g = qobject_cast<frmDataGrid *>(s->widget()); g && !g->closing_ && g->opener_ == opener)
            return true;
    return false;
}

void frmDataGrid::cmdSet_Click() {
    // Both flags are set before closing, because closeEvent reads accepted_ to decide whether the
    // cursor stays on the chosen row.
    accepted_ = true;
    ListAccepted = true;
    closeWindow(this);
}

void frmDataGrid::cmdRefresh_Click() {
    auto rs = Data1()->recordset();
    if (!rs) return;
    try {
        // Re-reads the same set instead of replacing it, so a window sharing the cursor is
        // affected too, and the position goes to the first record.
        rs->requery();
        if (rs->totalCount() > 0) {
            rs->moveLast();
            rs->moveFirst();
        }
    } catch (const DbError &e) {
        dialogs().message(errorText(e.number(), e.text()));
    }
}

// The order comes from a clicked heading, otherwise from the current column, and only without
// either from a question to the user. Fewer than two rows need no sorting.
void frmDataGrid::cmdSort_Click() {
    auto rs = Data1()->recordset();
    if (!rs || rs->totalCount() < 2) return;
    QString order = headerSort_;
    const int col = currentColumn();
    if (order.isEmpty() && col >= 0 && col < rs->fieldCount())
        order = QLatin1Char('[') + rs->field(col).name + QLatin1Char(']');
    if (order.isEmpty()) {
        const auto answer = dialogs().input(SortPrompt, {}, QString());
        if (!answer || answer->isEmpty()) return;
        order = *answer;
    }
    const auto a = parseSortAnswer(order);
    // A typed answer may name no field of this set, so it is checked before the database is asked.
    if (!a || rs->fieldIndex(a->field) < 0) {
        dialogs().message(SortImpossibleText, {}, Icon::Warning);
        return;
    }
    try {
        useCursor(rs->sorted({data::SortKey{a->field, a->descending}}));
    } catch (const DbError &e) {
        if (e.number() == data::err::UnknownName)
            dialogs().message(SortImpossibleText, {}, Icon::Warning);
        else
            dialogs().message(errorText(e.number(), e.text()));
    }
}

void frmDataGrid::grdDataGrid_HeadClick(int column) {
    auto rs = Data1()->recordset();
    if (!rs || column < 0 || column >= rs->fieldCount()) return;
    // A click on the heading Name gives "[Name]"; with Shift, Ctrl or Alt held it gives "[Name]
    // desc". cmdSort_Click reads the order from this field.
    headerSort_ = QLatin1Char('[') + rs->field(column).name + QLatin1Char(']') +
                  (mouseShift_ != Qt::NoModifier ? QStringLiteral(" desc") : QString());
    mouseShift_ = Qt::NoModifier;
    try {
        cmdSort_Click();
    } catch (...) {
        // Cleared on failure as on success, otherwise the next press of the sort button would
        // repeat this heading instead of using the current column.
        headerSort_.clear();
        throw;
    }
    headerSort_.clear();
}

void frmDataGrid::cmdFilter_Click() {
    auto rs = Data1()->recordset();
    if (!rs || rs->totalCount() < 2) return;
    const auto answer = dialogs().input(FilterPrompt, {}, QString());
    if (!answer || answer->isEmpty()) return;
    try {
        // The filter is parsed and applied before useCursor runs, so a mistyped expression leaves
        // the shown rows in place.
        useCursor(rs->filtered(data::parseCriteria(*answer)));
    } catch (const DbError &e) {
        dialogs().message(errorText(e.number(), e.text()));
    }
}

void frmDataGrid::cmdSearch_Click() {
    auto rs = Data1()->recordset();
    if (!rs || rs->totalCount() < 2) return;
    const int col = currentColumn();
    if (col < 0 || col >= rs->fieldCount()) {
        dialogs().message(NoSearchColumnText);
        return;
    }
    const QString answer = dialogs().input(SearchPrompt, {}, lastSearch_).value_or(QString());
    lastSearch_ = answer;
    // The stars let the answer match anywhere in the value: "ab" becomes "*ab*". The answer is
    // also offered as the starting text of the next search.
    const QString field = rs->field(col).name, pattern = QLatin1Char('*') + answer + QLatin1Char('*');
    data::Condition c = data::Condition::like(field, pattern);
    // A Yes/No column is searched by the words it shows, not by the stored 1 and 0.
    if (rs->field(col).type == data::FieldType::Boolean) {
        // For example, "ye" fits only Yes and searches for true, "o" fits only No and searches for
        // false, and "x" fits neither, so the condition matches no row.
        const bool yes = likeFolded(QStringLiteral("Yes"), pattern),
                   no = likeFolded(QStringLiteral("No"), pattern);
        c = yes && no   ? data::Condition::isNull(field, true)
            : yes || no ? data::Condition::compare(field, data::Condition::Op::Eq, yes)
                        : data::Condition::truth(false);
    }
    try {
        // If the current row already fits, the search goes on from it, so repeating the same
        // search steps through the matches. Otherwise it starts from the top.
        const bool here =
            rs->hasCurrent() && containsFolded(model_->text(rs->absolutePosition(), col), answer);
        if (here)
            rs->findNext(c);
        else
            rs->findFirst(c);
        // Wraps round: with matches in rows 2 and 7 and the cursor on 7, findNext fails and this
        // goes to 2. The message below therefore appears only when no row fits.
        if (rs->noMatch()) rs->findFirst(c);
        if (rs->noMatch()) dialogs().message(QLatin1Char('[') + answer + NotFoundText);
    } catch (const DbError &e) {
        dialogs().message(errorText(e.number(), e.text()));
    }
}

// Deletes one record, even when several rows are selected. Refusals come before the question, so
// the user is not asked to confirm something that is then denied.
void frmDataGrid::deleteSelectedRow() {
    auto rs = Data1()->recordset();
    const QModelIndexList rows = grdDataGrid->selectionModel()->selectedRows();
    if (!rs || rows.isEmpty()) return;
    // Of several selected rows the topmost, whichever way the selection was made.
    const int row = model_->listRow(
        *std::min_element(rows.begin(), rows.end(),
                          [](const QModelIndex &a, const QModelIndex &b) { return a.row() < b.row(); }));
    // The line for a new row can be selected but has no record behind it.
    if (row >= rs->totalCount()) return;
    const int key = rs->fieldIndex(QStringLiteral("Код"));
    const QVariant value = key >= 0 ? rs->valueAt(row, key) : QVariant();
    // Code 0 stands for a missing or null key; the opener's refusal and its follow-up are then
    // both skipped.
    const qint64 code = value.isNull() ? 0 : value.toLongLong();
    QString refusal = model_->isGuarded(row) ? PlaceholderGuardText : QString();
    if (refusal.isEmpty() && deletionRefusal_ && code != 0) refusal = deletionRefusal_(code);
    if (!refusal.isEmpty()) {
        dialogs().message(refusal);
        return;
    }
    if (!dialogs().ask(DeleteRowQuestion, {}, true)) return;
    try {
        // remove() deletes the current record, so the cursor has to be on the selected row first.
        if (rs->absolutePosition() != row) rs->setAbsolutePosition(row);
        rs->remove();
    } catch (const DbError &e) {
        dialogs().message(e.text());
        return;
    }
    // The row leaves the grid before the follow-up runs; if that fails, the deletion still stands
    // and only a message is shown.
    model_->sync();
    if (rowDeleted_ && code != 0) {
        try {
            rowDeleted_(rs->database(), code);
        } catch (const DbError &e) {
            dialogs().message(e.text());
        }
    }
    try {
        // The record after the deleted one becomes current, or the last one if the deleted row was
        // at the end.
        rs->moveNext();
        if (!rs->hasCurrent()) rs->moveLast();
    } catch (const DbError &e) {
        NORTAP_PASSED_OVER(::nortap::log::forms, AfterDelete, e);
        // After a failed move the grid and the counter are renewed directly instead of waiting for
        // the cursor's signal.
        Data1_Reposition();
    }
}

} // namespace nortap::forms
