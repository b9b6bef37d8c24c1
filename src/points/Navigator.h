#pragma once
// The navigator: the list of points by name that steers the point card.

#include "data/DataControl.h"
#include "forms/Controls.h"
#include "forms/RecordView.h"
#include "forms/WindowedList.h"
#include "points/PointControls.h"

#include <QTableView>
#include <QWidget>
#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QPushButton;
class QScrollBar;

namespace nortap::points {

// A window that stands on the navigator's point (the point card).
class NavigatorFollower {
  public:
    virtual ~NavigatorFollower() = default;
    virtual void FollowNavigator(qint64 code) = 0;
};

// The two columns of the navigator over its record set, read by position a page at a time; a long
// set is shown a window of rows at a time.
class NavigatorModel : public forms::WindowedModel {
  public:
    explicit NavigatorModel(QObject *parent) : forms::WindowedModel(parent) {}
    void setRecordset(std::shared_ptr<data::RecordSet> rs);
    int listRows() const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;

  private:
    std::shared_ptr<data::RecordSet> rs_;
    int selectedField_ = -1;
    int nameField_ = -1;
};

class NavigatorGrid : public QTableView {
  public:
    explicit NavigatorGrid(QWidget *parent) : QTableView(parent) {}
    std::function<void()> onCharacter; // a key that gives a character
    std::function<void()> onDoubleClick;

  protected:
    void keyPressEvent(QKeyEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
};

class frmНавигатор : public QWidget, public forms::RecordView {
  public:
    explicit frmНавигатор(QWidget *parentWindow = nullptr);
    ~frmНавигатор() override;

    static QString windowName() { return QStringLiteral("frmНавигатор"); }
    static frmНавигатор *find(); // the loaded navigator, or null
    static frmНавигатор *open(); // loads it if needed, shows and activates it

    NavigatorGrid *DBGrid2;
    QScrollBar *DBGrid2Bar; // the whole list's scroll bar where the grid shows a window of it
    data::DataControl *Data1() const { return data1_; }
    forms::DataBar *Data1Bar() const { return data1Bar_; }
    data::DataControl *recordCursor() const override { return data1_; }
    QLabel *Label2;
    QLabel *Всего;
    QLabel *Label3;
    QLabel *Выбрано;
    QCheckBox *Check1;
    QPushButton *cmdВыбранное;
    QPushButton *cmdСортировка;
    QPushButton *cmdПоиск;
    // Shown while a box of the map restricts the list; the button takes the restriction back.
    QLabel *lblРамка;
    QPushButton *cmdСнятьРамку;

    void Form_Load();
    void Form_Activate();
    void Data1_Reposition();
    void DBGrid2_DblClick();
    void DBGrid2_KeyPress();
    void Check1_Click();
    void cmdВыбранное_Click();
    void cmdСортировка_Click();
    void cmdПоиск_Click();
    void Zaproc();
    void refr_data(qint64 code);

    // What the point card uses.
    qint64 CurrentCode() const;   // 0 without a current point
    bool MoveToCode(qint64 code); // the first point with that Код; false (unmoved) when none
    void MoveFirst();
    void MoveLast();
    void Requery(); // reads the list's source again: any filter put on the set is gone
    // Restricts the set to the rows that also satisfy the condition, on the same Код when it is there.
    // `why` is what the list says of itself then; without it a box of the map is meant (or, when
    // the list is restricted already, whatever it said).
    void Restrict(const data::Condition &c, const QString &why = {});
    bool Restricted() const { return restricted_; }
    void cmdСнятьРамку_Click();
    std::shared_ptr<data::RecordSet> recordset() const { return data1_->recordset(); }
    // What Data1 reads, before any restriction, and its selected points that pass the
    // destroyed-filter; whether the window has been activated once.
    data::RecordSource listSource() const { return listSql_; }
    data::RecordSource selectedSource() const { return selectedSql_; }
    bool activated() const { return activated_; }

  protected:
    void keyPressEvent(QKeyEvent *e) override;
    void showEvent(QShowEvent *e) override;

  private:
    data::DataControl *data1_ = nullptr;
    forms::DataBar *data1Bar_ = nullptr;
    void syncGrid();
    void selectCurrent(bool scroll); // the grid's current row: the set's, where the window holds it
    void takeCountFromList();
    void mark();
    // Runs f with the reposition steps held back, then runs them once.
    void quietly(const std::function<void()> &f);

    qint64 rememberedCode_ = 0;
    data::RecordSource listSql_;     // what Data1 reads
    data::RecordSource selectedSql_; // the selected points that pass the destroyed-filter
    bool activated_ = false;
    NavigatorModel *model_;
    forms::WindowedScroll *scroll_;
    bool quiet_ = false;
    bool syncing_ = false;
    bool placed_ = false;
    bool countFromList_ = false;
    bool restricted_ = false;
    bool restricting_ = false;
    void showRestriction();
};

} // namespace nortap::points
