#include "WindowedList.h"

#include <QEvent>
#include <QHeaderView>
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

QModelIndex WindowedModel::listIndex(int row, int column) const {
    const int r = row - offset_;
    if (r < 0 || r >= rowCount()) return {};
    return index(r, column);
}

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
    offset_ = to;
    if (rowCount() > 0 && columnCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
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
    connect(model_, &QAbstractItemModel::modelReset, this, [this] { update(); });
    connect(model_, &QAbstractItemModel::rowsInserted, this, [this] { update(); });
    connect(model_, &QAbstractItemModel::rowsRemoved, this, [this] { update(); });
    view_->installEventFilter(this);
    view_->viewport()->installEventFilter(this);
}

bool WindowedScroll::eventFilter(QObject *o, QEvent *e) {
    if (o == view_->viewport() && e->type() == QEvent::Resize) {
        update();
    } else if (o == view_ && e->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(e);
        if ((k->key() == Qt::Key_End || k->key() == Qt::Key_Home) && (k->modifiers() & Qt::ControlModifier) &&
            model_->windowed() && onEnd) {
            onEnd(k->key() == Qt::Key_End); // the list's own end, not the window's
            return true;
        }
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
    syncing_ = true;
    bar_->setRange(0, std::max(0, model_->listRows() - page));
    bar_->setPageStep(page);
    bar_->setValue(model_->offset() + view_->verticalScrollBar()->value());
    syncing_ = false;
}

void WindowedScroll::closeEditors() {
    for (QWidget *w : view_->viewport()->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        if (w->isVisible()) {
            QMetaObject::invokeMethod(view_, "commitData", Q_ARG(QWidget *, w));
            QMetaObject::invokeMethod(
                view_, "closeEditor", Q_ARG(QWidget *, w),
                Q_ARG(QAbstractItemDelegate::EndEditHint, QAbstractItemDelegate::NoHint));
        }
}

bool WindowedScroll::place(int row) {
    if (model_->placeFor(row) == model_->offset()) return false;
    closeEditors();
    return model_->placeWindow(row);
}

void WindowedScroll::reach(int row) {
    if (place(row)) update();
}

void WindowedScroll::viewScrolled(int value) {
    if (syncing_ || !model_->windowed()) return;
    const int top = model_->offset() + value;
    syncing_ = true;
    const bool moved = place(top);
    if (moved) view_->verticalScrollBar()->setValue(top - model_->offset());
    bar_->setValue(top);
    syncing_ = false;
    if (moved && onWindowMoved) onWindowMoved();
}

void WindowedScroll::barMoved(int value) {
    if (syncing_) return;
    syncing_ = true;
    const bool moved = place(value);
    view_->verticalScrollBar()->setValue(value - model_->offset());
    syncing_ = false;
    if (moved && onWindowMoved) onWindowMoved();
}

} // namespace nortap::forms
