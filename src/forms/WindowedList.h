#pragma once
// A long list in a table view, a window of rows at a time. A view keeps a few bytes for every row its
// model has (80 MB for ten million), so a model over a long list holds only `Window` rows, placed
// around the rows looked at, and a scroll bar beside the view stands for the whole list.

#include <QAbstractTableModel>
#include <QList>
#include <QObject>
#include <QRect>
#include <QScrollBar>
#include <functional>

class QTableView;

namespace nortap::forms {

// A table model whose rows are a window of a list of `listRows()` rows, from `offset()` on.
class WindowedModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    static constexpr int Window = 2048;
    using QAbstractTableModel::QAbstractTableModel;

    virtual int listRows() const = 0; // the whole list's rows
    int rowCount(const QModelIndex &parent = {}) const override;

    bool windowed() const { return listRows() > Window; }
    int offset() const { return offset_; } // the list's row of the model's first row
    int listRow(const QModelIndex &i) const { return offset_ + i.row(); }
    // The model's index of a list row; invalid where the window does not hold it.
    QModelIndex listIndex(int row, int column) const;
    // Where the window starts once placed for `row`: where it is while it holds the row away from its
    // edges.
    int placeFor(int row) const;
    // Places the window so that it holds `row` away from its edges; true when it moved. The indexes
    // views keep (current, selected, the anchor of a selection) follow their list rows; those the
    // window no longer holds become invalid.
    bool placeWindow(int row);

  protected:
    // Back to the list's start; inside a model reset.
    void resetWindow() { offset_ = 0; }
    // Keeps the window inside a list that became shorter; inside a model reset.
    void clampWindow();

  private:
    int offset_ = 0;
};

// The scroll bar of a whole list: a step of the current row moves its value by one, which on a
// long list leaves the slider on the same pixels; it is not painted again for that.
class ListScrollBar : public QScrollBar {
  public:
    explicit ListScrollBar(QWidget *parent) : QScrollBar(Qt::Vertical, parent) {}

  protected:
    void sliderChange(SliderChange change) override;
    void paintEvent(QPaintEvent *e) override;

  private:
    QRect sliderRect() const;
    QRect painted_; // the slider's place when last painted
};

// Couples a view over a windowed model with the scroll bar of the whole list: the bar's value is the
// list's row at the view's top, whether the bar, the wheel or the keys moved it. The current cell and
// the selected rows stay on their list rows while the window moves; those it carries off are kept and
// given back when it holds them again, or at the next key.
class WindowedScroll : public QObject {
    Q_OBJECT
  public:
    WindowedScroll(QTableView *view, WindowedModel *model, QScrollBar *bar);
    // Ctrl+End / Ctrl+Home on a windowed list: the owner goes to the list's own end.
    std::function<void(bool last)> onEnd;

    // The bar's range, page and value from the list and the view; hidden for a list shown whole.
    void update();
    // Places the window around a list row the owner is about to make current.
    void reach(int row);
    // The current cell's list row and column, also while the window does not hold it; -1 without one.
    int currentRow() const;
    int currentColumn() const;
    // Brings the window back to a current cell it carried off, with the selection kept there.
    void bringBack();

  protected:
    bool eventFilter(QObject *o, QEvent *e) override;

  private:
    // Stores and closes a cell's editor before the window moves under it: its index would then name
    // another row.
    void closeEditors();
    bool place(int row);
    void viewScrolled(int value);
    void barMoved(int value);

    struct Rows { // list rows top..bottom, columns left..right
        int top, bottom, left, right;
    };
    QTableView *view_;
    QObject *viewport_ = nullptr;
    WindowedModel *model_;
    QScrollBar *bar_;
    bool syncing_ = false;
    bool moving_ = false;
    int keptRow_ = -1, keptColumn_ = -1; // the current cell while the window does not hold it
    QList<Rows> keptSelection_;          // selected rows the window does not hold
};

} // namespace nortap::forms
