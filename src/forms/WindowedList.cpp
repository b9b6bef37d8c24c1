/*
 * Maps a long list onto a model of at most Window rows by an offset: list row = offset + model
 * row. The coupling object turns scrolling of either bar into a list row, moves the window when
 * that row comes near its edge, and then sets both bars to match. Two flags guard this: syncing_
 * stops the bars from answering each other, and moving_ marks current-cell and selection changes
 * that come from a window move. State that must outlive a move is kept in list rows, since model
 * rows change meaning with the offset.
 */
#include "WindowedList.h"

#include <QEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTableView>
#include <algorithm>

namespace nortap::forms {

int WindowedModel::rowCount(const QModelIndex &parent) const {
    if (parent.isValid()) return 0;
    return std::min(listRows(), Window);
}

// With offset 5000, list row 5100 is model row 100, while 4999 gives an invalid index.
QModelIndex WindowedModel::listIndex(int row, int column) const {
    const int r = row - offset_;
    if (r < 0 || r >= rowCount()) return {};
    return index(r, column);
}

// The margin is 2048 / 8 = 256 rows, dropped at an end of the list, where the window can go no
// further. For 10000 rows last is 7952; at offset 1000 rows 1256 to 2791 leave the window alone,
// and row 2792 centres it at 2792 - 1024 = 1768. An offset beyond last, after the list shrank, is
// never kept.
int WindowedModel::placeFor(int row) const {
    const int last = windowed() ? listRows() - Window : 0; // the window's last place
    const int margin = Window / 8;
    if (offset_ <= last && row >= offset_ + (offset_ > 0 ? margin : 0) &&
        row < offset_ + Window - (offset_ < last ? margin : 0))
        return offset_;
    return std::clamp(row - Window / 2, 0, last);
}

bool WindowedModel::placeWindow(int row) {
    const int to = placeFor(row);
    if (to == offset_) return false;
    // Every column moves alike: the views keep one index a row.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Moving from 1000 to 1768 gives a shift of -768: list row 1800 goes from model row 800 to 32.
    // The row count does not depend on the offset, so it holds before and after.
    const int shift = offset_ - to, rows = rowCount();
    offset_ = to;
    // Read after the signal above, because selection models may create persistent indexes in
    // answer to it.
    const QModelIndexList from = persistentIndexList();
    QModelIndexList onto;
    onto.reserve(from.size());
    for (const QModelIndex &i : from) {
        const int r = i.row() + shift;
        onto << (r >= 0 && r < rows ? index(r, i.column()) : QModelIndex());
    }
    changePersistentIndexList(from, onto);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    return true;
}

void WindowedModel::clampWindow() {
    offset_ = std::clamp(offset_, 0, windowed() ? listRows() - Window : 0);
}

QRect ListScrollBar::sliderRect() const {
    QStyleOptionSlider o;
    initStyleOption(&o);
    return style()->subControlRect(QStyle::CC_ScrollBar, &o, QStyle::SC_ScrollBarSlider, this);
}

void ListScrollBar::sliderChange(SliderChange change) {
    // The value itself has changed (and a screen reader was told so); only the pixels have not.
    if (change == SliderValueChange && !isSliderDown() && !painted_.isNull() && sliderRect() == painted_)
        return;
    // A drag, a first paint or a slider that really moved takes the normal path and repaints.
    QScrollBar::sliderChange(change);
}

void ListScrollBar::paintEvent(QPaintEvent *e) {
    painted_ = sliderRect();
    QScrollBar::paintEvent(e);
}

WindowedScroll::WindowedScroll(QTableView *view, WindowedModel *model, QScrollBar *bar)
    : QObject(view), view_(view), model_(model), bar_(bar) {
    // The bar's value counts rows: the view scrolls a row at a time.
    view_->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    bar_->hide();
    connect(view_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int v) { viewScrolled(v); });
    connect(bar_, &QScrollBar::valueChanged, this, [this](int v) { barMoved(v); });
    connect(model_, &QAbstractItemModel::modelReset, this, [this] {
        // After a reset a list row may hold another record, so nothing kept by row number may
        // survive it.
        keptRow_ = keptColumn_ = -1;
        keptSelection_.clear();
        update();
    });
    // Whoever sets a current cell or a selection other than a window move replaces what was kept.
    connect(view_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &now) {
                if (!moving_ && now.isValid()) keptRow_ = -1;
            });
    connect(view_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (!moving_) keptSelection_.clear();
    });
    connect(model_, &QAbstractItemModel::rowsInserted, this, [this] { update(); });
    connect(model_, &QAbstractItemModel::rowsRemoved, this, [this] { update(); });
    view_->installEventFilter(this);
    viewport_ = view_->viewport();
    viewport_->installEventFilter(this);
}

bool WindowedScroll::eventFilter(QObject *o, QEvent *e) {
    // Compared, not asked of the view: the viewport's last events come from the view's destructor,
    // when it is a scroll area no more.
    if (o == viewport_ && e->type() == QEvent::Resize) {
        // The height decides how many rows make a page, and with it the bar's range.
        update();
    } else if (o == view_ && e->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(e);
        if ((k->key() == Qt::Key_End || k->key() == Qt::Key_Home) && (k->modifiers() & Qt::ControlModifier) &&
            model_->windowed() && onEnd) {
            onEnd(k->key() == Qt::Key_End); // the list's own end, not the window's
            return true;
        }
        // A key acts on the current cell, wherever the bar took the window meanwhile.
        if (k->key() != Qt::Key_Shift && k->key() != Qt::Key_Control && k->key() != Qt::Key_Alt &&
            k->key() != Qt::Key_Meta)
            bringBack();
    }
    return QObject::eventFilter(o, e);
}

void WindowedScroll::update() {
    const bool windowed = model_->windowed();
    view_->setVerticalScrollBarPolicy(windowed ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    bar_->setVisible(windowed);
    if (!windowed) return;
    const int page =
        std::max(1, view_->viewport()->height() / std::max(1, view_->verticalHeader()->defaultSectionSize()));
    // Without the flag, setting the range or value would come back through barMoved and move the
    // window. With 25 rows to a page, a list of 10000 gets the range 0 to 9975, so the last value
    // shows the last page.
    syncing_ = true;
    bar_->setRange(0, std::max(0, model_->listRows() - page));
    bar_->setPageStep(page);
    bar_->setValue(model_->offset() + view_->verticalScrollBar()->value());
    syncing_ = false;
}

void WindowedScroll::closeEditors() {
    for (QWidget *w : view_->viewport()->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        if (w->isVisible()) {
            // Called by name because these slots are protected in the view. The data is committed
            // first, while the editor still belongs to its cell.
            QMetaObject::invokeMethod(view_, "commitData", Q_ARG(QWidget *, w));
            QMetaObject::invokeMethod(
                view_, "closeEditor", Q_ARG(QWidget *, w),
                Q_ARG(QAbstractItemDelegate::EndEditHint, QAbstractItemDelegate::NoHint));
        }
}

bool WindowedScroll::place(int row) {
    // Tested before anything else, so an editor stays open when the window need not move.
    if (model_->placeFor(row) == model_->offset()) return false;
    closeEditors();
    QItemSelectionModel *sm = view_->selectionModel();
    const int from = model_->offset(), rows = model_->rowCount();
    // A plain index, so it keeps the old model row after the move; with the old offset it still
    // yields the list row.
    const QModelIndex current = sm->currentIndex();
    const QItemSelection selection = sm->selection();
    const bool wasSyncing = syncing_, autoScroll = view_->hasAutoScroll();
    moving_ = syncing_ = true;
    view_->setAutoScroll(false); // the caller says where the view stands
    model_->placeWindow(row);
    const int top = model_->offset(), bottom = top + rows - 1;

    if (current.isValid() && !sm->currentIndex().isValid()) {
        keptRow_ = from + current.row();
        keptColumn_ = current.column();
    } else if (keptRow_ >= 0) {
        if (const QModelIndex i = model_->listIndex(keptRow_, keptColumn_); i.isValid()) {
            // NoUpdate leaves the selection as it is while the current cell returns.
            sm->setCurrentIndex(i, QItemSelectionModel::NoUpdate);
            keptRow_ = -1;
        }
    }
    // The selected rows the window carried off are kept; those kept it holds again are selected.
    QList<Rows> kept;
    // Works in list rows. For a window over 1768 to 3815, the range 1700 to 1800 leaves 1700 to
    // 1767 to keep; a range reaching past both ends leaves two pieces.
    const auto keepOutside = [&](const Rows &r) {
        if (r.top < top) kept << Rows{r.top, std::min(r.bottom, top - 1), r.left, r.right};
        if (r.bottom > bottom) kept << Rows{std::max(r.top, bottom + 1), r.bottom, r.left, r.right};
    };
    for (const QItemSelectionRange &r : selection)
        keepOutside(Rows{from + r.top(), from + r.bottom(), r.left(), r.right()});
    QItemSelection back;
    for (const Rows &r : std::as_const(keptSelection_)) {
        keepOutside(r);
        const int a = std::max(r.top, top), b = std::min(r.bottom, bottom);
        if (a <= b) back.select(model_->index(a - top, r.left), model_->index(b - top, r.right));
    }
    keptSelection_ = kept;
    if (!back.isEmpty()) sm->select(back, QItemSelectionModel::Select);

    view_->setAutoScroll(autoScroll);
    // Restored and not cleared, since the scroll handlers call this with the flag already set and
    // still have a bar to adjust.
    syncing_ = wasSyncing;
    moving_ = false;
    return true;
}

void WindowedScroll::reach(int row) {
    // Cleared before the move, or place would make the old kept cell current again if the new
    // window held it.
    keptRow_ = -1; // the owner's row becomes current instead
    if (place(row)) update();
}

int WindowedScroll::currentRow() const {
    const QModelIndex i = view_->currentIndex();
    return i.isValid() ? model_->listRow(i) : keptRow_;
}

int WindowedScroll::currentColumn() const {
    const QModelIndex i = view_->currentIndex();
    return i.isValid() ? i.column() : keptColumn_;
}

void WindowedScroll::bringBack() {
    if (keptRow_ < 0 || view_->currentIndex().isValid()) return;
    place(keptRow_);
    // place switches auto-scrolling off, so the view must be scrolled to the cell explicitly.
    if (const QModelIndex i = view_->currentIndex(); i.isValid()) view_->scrollTo(i);
    update();
}

void WindowedScroll::viewScrolled(int value) {
    if (syncing_ || !model_->windowed()) return;
    // Computed before the move, which changes the offset. At offset 1000 a value of 1800 means
    // list row 2800; the window goes to 1776 and the view's bar to 1024, so the same row stays on
    // top.
    const int top = model_->offset() + value;
    syncing_ = true;
    if (place(top)) view_->verticalScrollBar()->setValue(top - model_->offset());
    bar_->setValue(top);
    syncing_ = false;
}

void WindowedScroll::barMoved(int value) {
    if (syncing_) return;
    syncing_ = true;
    place(value);
    // Uses the offset after the move: in a list of 10000, value 9000 puts the window at 7952 and
    // the view at row 1048.
    view_->verticalScrollBar()->setValue(value - model_->offset());
    syncing_ = false;
}

} // namespace nortap::forms
