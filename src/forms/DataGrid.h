#pragma once
// The list window frmDataGrid: the records of a record window as a table, on the opener's very
// cursor (shared, not copied), with refresh, sort, filter, search, in-place changes, new rows at the
// end, deletion, and "&Принять". The opener learns the outcome only from the position of the shared
// cursor and from ListAccepted.
//
//   OpenList()                     a new list on the active window's Data1, captioned "… (список)"
//   frmDataGrid::open(opener, c, caption)   the same on any cursor control (the point card's way)
//   FilterCursor(text, control)    replaces the control's cursor by one restricted by a fixed condition
//   DateLiteral(value)             "#m/d/yyyy#" (forms/core/FormText.h)
//
// A filter typed by the user goes through the criteria parser: only the cursor's fields are names,
// every constant reaches the database as a parameter; what cannot be parsed is reported as
// "Error:" + number + " " + description, naming the position and what was expected.

#include "data/DataControl.h"
#include "forms/Controls.h"
#include "forms/RecordView.h"
#include "forms/WindowedList.h"
#include "forms/core/FormText.h"
#include "forms/core/ProgramValues.h"

#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QWidget>
#include <functional>

namespace nortap::forms {

class frmDataGrid;

frmDataGrid *OpenList();
void FilterCursor(const QString &filterText, data::DataControl &control);

inline const QString SortImpossibleText = QStringLiteral("Сортировка таблицы по этому полю невозможна!");
inline const QString SortPrompt = QStringLiteral("N колонки для сортировки:");
inline const QString FilterPrompt = QStringLiteral("Выражение-фильтр:");
inline const QString SearchPrompt = QStringLiteral("Поиск:");
inline const QString NoSearchColumnText =
    QStringLiteral("Сначала укажите колонку, в которой будет производиться поиск");
inline const QString NotFoundText = QStringLiteral("] - не обнаружено в указанной колонке");
inline const QString DeleteRowQuestion = QStringLiteral("Удалить запись?");

// "Error:" + number + " " + description.
QString errorText(int number, const QString &description);

// The rows of a record set for a grid, read without moving the cursor, with a line for a new row
// at the end; a long set is shown a window of rows at a time. Rows given to and taken from it by
// number are the set's (list rows), not the window's.
class RecordSetModel : public WindowedModel {
    Q_OBJECT
  public:
    explicit RecordSetModel(QObject *parent = nullptr) : WindowedModel(parent) {}
    void setRecordset(std::shared_ptr<data::RecordSet> rs);
    std::shared_ptr<data::RecordSet> recordset() const { return rs_; }
    // Re-reads the shape when rows came or went by other hands.
    void sync();
    // The name field of a directory whose placeholder row stays as it is; empty: no such row.
    void setGuardField(const QString &field) { guardField_ = field; }
    // Whether the row is the placeholder row, whose cells are read-only and which is not deleted.
    bool isGuarded(int row) const;
    // What a row added at the end starts with, and what follows once it is stored.
    void setNewRowRules(QList<QPair<QString, QVariant>> values,
                        std::function<void(data::Database &, qint64)> created) {
        newRowValues_ = std::move(values);
        rowCreated_ = std::move(created);
    }
    // The opener's refusal of a change, asked before a cell is stored.
    void setChangeRule(
        std::function<QString(data::Database &, qint64, const QString &, const QVariant &)> refusal) {
        changeRefusal_ = std::move(refusal);
    }

    int listRows() const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // What the cell of a row of the set shows.
    QString text(int row, int column) const;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;

  private:
    std::shared_ptr<data::RecordSet> rs_;
    int rows_ = 0;
    QString guardField_;
    QList<QPair<QString, QVariant>> newRowValues_;
    std::function<void(data::Database &, qint64)> rowCreated_;
    std::function<QString(data::Database &, qint64, const QString &, const QVariant &)> changeRefusal_;
};

class frmDataGrid : public QWidget, public RecordView {
    Q_OBJECT
  public:
    frmDataGrid(QWidget *opener, data::DataControl &source, const QString &caption,
                QWidget *qtParent = nullptr);
    // A new list window on a cursor control, shown in the main window's child area when there is one.
    static frmDataGrid *open(QWidget *opener, data::DataControl &source, const QString &caption);

    QPushButton *cmdSort, *cmdFilter, *cmdSearch, *cmdSet;
    QPushButton *cmdRefresh() const { return cmdRefresh_; }
    data::DataControl *Data1() const { return data1_; }
    DataBar *Data1Bar() const { return data1Bar_; }
    data::DataControl *recordCursor() const override { return data1_; }
    QTableView *grdDataGrid;
    QScrollBar *grdDataGridBar; // the whole list's scroll bar where the grid shows a window of it
    RecordSetModel *model() const { return model_; }

    bool accepted() const { return accepted_; }
    // Whether a list window opened by `opener` is open and not being closed.
    static bool openFor(const QWidget *opener);
    // Closes the lists opened by `opener`, as their close box would, without handing over to it:
    // a list works on its opener's cursor and has nothing left to show or return to without it.
    static void closeFor(const QWidget *opener);
    QString lastSearch() const { return lastSearch_; }
    int currentColumn() const;
    // The grid's current row (of the set) and column (moves the cursor as a click would).
    void setCurrentCell(int row, int column);

    void cmdRefresh_Click();
    void cmdSort_Click();
    void cmdFilter_Click();
    void cmdSearch_Click();
    void cmdSet_Click();
    void grdDataGrid_HeadClick(int column);
    // The grid's delete key on the selected row.
    void deleteSelectedRow();

    // Room for the toolbar and a screenful of rows.
    QSize sizeHint() const override;

  protected:
    void closeEvent(QCloseEvent *e) override;
    bool eventFilter(QObject *o, QEvent *e) override;

  private:
    data::DataControl *data1_ = nullptr;
    DataBar *data1Bar_ = nullptr;
    QPushButton *cmdRefresh_ = nullptr;
    void Data1_Reposition();
    void fitHeadings();
    void useCursor(std::shared_ptr<data::RecordSet> rs);
    void followCursor();
    // The grid's current cell on the set's current row, where the window holds it.
    void selectCurrent(bool scroll);
    void watch(QWidget *w);
    // A letter typed where no cell can take it: the current one is read-only or there is none.
    bool typesOnLockedCell(const QKeyEvent &k);

    QPointer<QWidget> opener_;
    // The opener's own rules for deleting a row (RecordWindowDecl).
    std::function<QString(qint64)> deletionRefusal_;
    std::function<void(data::Database &, qint64)> rowDeleted_;
    std::shared_ptr<data::RecordSet> original_;
    RecordSetModel *model_;
    WindowedScroll *scroll_;
    bool firstMove_ = true;
    bool haveRemembered_ = false;
    qint64 remembered_ = 0;
    bool accepted_ = false;
    bool closing_ = false;
    bool openerClosing_ = false;
    QString headerSort_;
    QString lastSearch_;
    Qt::KeyboardModifiers mouseShift_;
    bool following_ = false;
};

} // namespace nortap::forms
