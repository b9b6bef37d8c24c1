/*
 * Holds the list of points the program works through: a grid over a record set, with view buttons,
 * counts and temporary restrictions. Zaproc() builds the query from the check box and the captions
 * of two buttons, refr_data() reads it and returns to a point, and Data1_Reposition() passes the
 * position on to the grid, the card, the inspections window, the session and the message bar. A
 * row picked in the grid moves the record set first, and the rest follows from Data1's
 * repositioned signal. The flags quiet_, syncing_ and restricting_ keep these paths from setting
 * each other off.
 */
#include "Navigator.h"

#include "data/Log.h"
#include "data/SilentSteps.h"
#include "forms/core/Failures.h"

#include "data/Schema.h"
#include "forms/WindowRegistry.h"
#include "forms/core/Dialogs.h"
#include "forms/core/ProgramValues.h"
#include "forms/core/Session.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

namespace nortap::points {

namespace {
// The label's text for a restriction that comes without a reason of its own; see Restrict().
const QString FrameText = QStringLiteral("В списке только точки рамки схемы");
} // namespace

NORTAP_REGISTER_WINDOW("frmНавигатор", [](QWidget *parent) { return new frmНавигатор(parent); });

namespace {
const QString CodeField = QStringLiteral("Код");
const QString NameField = QStringLiteral("Имя");
const QString SelectedField = QStringLiteral("Выбрано");
const QString DestroyedField = QStringLiteral("Ликвидирован");
// The captions are also the state of the view. A button names the view it would switch to, so
// AllCaption on cmdВыбранное means that the selected points are shown now, and EntryCaption on
// cmdСортировка means that the list is sorted by name. Zaproc() compares with these strings.
const QString AllCaption = QStringLiteral("Весь список");
const QString SelectedCaption = QStringLiteral("Выбранное");
const QString AlphabetCaption = QStringLiteral("По алфавиту");
const QString EntryCaption = QStringLiteral("По дате");
const QString AlphabetTip = QStringLiteral("Сортировать точки па алфавиту");

data::Condition byCode(qint64 code) {
    return data::Condition::compare(CodeField, data::Condition::Op::Eq, code);
}
} // namespace

// ---- model and grid ---------------------------------------------------------------------------

void NavigatorModel::setRecordset(std::shared_ptr<data::RecordSet> rs) {
    // The field positions are looked up once per set, as data() needs them for each cell; -1 marks
    // a field the set lacks, and its column stays blank. Everything changes between
    // beginResetModel and endResetModel, so the view cannot read the new set with the positions of
    // the old one.
    beginResetModel();
    rs_ = std::move(rs);
    resetWindow();
    selectedField_ = rs_ ? rs_->fieldIndex(SelectedField) : -1;
    nameField_ = rs_ ? rs_->fieldIndex(NameField) : -1;
    endResetModel();
}

int NavigatorModel::listRows() const {
    // A missing or closed set counts as an empty list.
    return rs_ && rs_->isOpen() ? rs_->totalCount() : 0;
}

int NavigatorModel::columnCount(const QModelIndex &parent) const {
    // Qt may also ask about the children of a cell; a flat table answers 0 there.
    return parent.isValid() ? 0 : 2;
}

QVariant NavigatorModel::data(const QModelIndex &index, int role) const {
    // Failures end here as an empty cell, since Qt calls this while painting and an exception must
    // not travel through its event handling.
    if (role != Qt::DisplayRole || !rs_ || !index.isValid()) return {};
    try {
        // The model's rows are those of the window now loaded; listRow() gives the place in the
        // whole list, which valueAt() expects.
        const int row = listRow(index);
        if (index.column() == 0) {
            if (selectedField_ < 0) return {};
            const QVariant v = rs_->valueAt(row, selectedField_);
            // A mark never set is shown blank, not as "No".
            if (v.isNull()) return {};
            return v.toBool() ? QStringLiteral("Yes") : QStringLiteral("No");
        }
        return nameField_ < 0 ? QVariant() : rs_->valueAt(row, nameField_);
    } catch (const data::DbError &e) {
        NORTAP_PASSED_OVER(::nortap::log::points, Navigator, e);
        return {};
    }
}

QVariant NavigatorModel::headerData(int section, Qt::Orientation o, int role) const {
    if (role != Qt::DisplayRole || o != Qt::Horizontal)
        return QAbstractTableModel::headerData(section, o, role);
    return section == 0 ? QStringLiteral("Выбрано") : QStringLiteral("Имя точки");
}

void NavigatorGrid::keyPressEvent(QKeyEvent *e) {
    // A key that types a character, as well as Enter, Esc and Backspace, goes to onCharacter and
    // never reaches the table, so there is no search by typing. Arrow keys carry no text and
    // Ctrl+A gives a control character that is not printable; both fall through to QTableView.
    const QString t = e->text();
    if (t.size() == 1) {
        const QChar c = t.at(0);
        const bool character = c.isPrint() || c == QLatin1Char('\r') || c == QLatin1Char('\n') ||
                               c == QChar(0x1b) || c == QLatin1Char('\b');
        if (character && e->key() != Qt::Key_Delete) {
            if (onCharacter) onCharacter();
            e->accept();
            return;
        }
    }
    if (e->key() == Qt::Key_F7) {
        e->ignore(); // the window's
        return;
    }
    QTableView::keyPressEvent(e);
}

void NavigatorGrid::mouseDoubleClickEvent(QMouseEvent *e) {
    // The table handles the click first. The first press has by then made the clicked row current,
    // and the handler works on the current record.
    QTableView::mouseDoubleClickEvent(e);
    if (onDoubleClick) onDoubleClick();
}

// ---- window -----------------------------------------------------------------------------------

frmНавигатор::frmНавигатор(QWidget *) : QWidget(nullptr) {
    // The parent handed in is not used: the widget starts without one, and showEvent() looks up
    // its frame through WindowRegistry.
    setWindowTitle(QStringLiteral("Навигатор"));
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(4, 4, 4, 4);
    v->setSpacing(4);

    data1_ = new data::DataControl(this);
    Data1()->setObjectName(QStringLiteral("Data1"));
    DBGrid2 = new NavigatorGrid(this);
    DBGrid2->setObjectName(QStringLiteral("DBGrid2"));
    DBGrid2->setAccessibleName(QStringLiteral("Точки"));
    model_ = new NavigatorModel(this);
    DBGrid2->setModel(model_);
    DBGrid2->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid2->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid2->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid2->verticalHeader()->hide();
    DBGrid2->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    DBGrid2->verticalHeader()->setDefaultSectionSize(DBGrid2->fontMetrics().height() + 4);
    DBGrid2->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Fixed);
    DBGrid2->horizontalHeader()->resizeSection(
        0, DBGrid2->fontMetrics().horizontalAdvance(QStringLiteral("Выбрано")) + 12);
    DBGrid2->horizontalHeader()->setStretchLastSection(true);
    DBGrid2->setWordWrap(false);
    DBGrid2Bar = new forms::ListScrollBar(this);
    DBGrid2Bar->setObjectName(QStringLiteral("DBGrid2Bar"));
    DBGrid2Bar->setAccessibleName(QStringLiteral("Прокрутка точек"));
    scroll_ = new forms::WindowedScroll(DBGrid2, model_, DBGrid2Bar);
    auto *gridRow = new QHBoxLayout;
    gridRow->setSpacing(0);
    gridRow->addWidget(DBGrid2, 1);
    gridRow->addWidget(DBGrid2Bar);
    v->addLayout(gridRow, 1);

    data1Bar_ = new forms::DataBar(Data1(), this);
    Data1Bar()->setObjectName(QStringLiteral("Data1"));
    v->addWidget(Data1Bar());

    auto *g = new QGridLayout;
    Label2 = new QLabel(QStringLiteral("Всего"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Всего = new QLabel(this);
    Всего->setObjectName(QStringLiteral("Всего"));
    Label3 = new QLabel(QStringLiteral("Выбрано"), this);
    Label3->setObjectName(QStringLiteral("Label3"));
    Выбрано = new QLabel(this);
    Выбрано->setObjectName(QStringLiteral("Выбрано"));
    g->addWidget(Label2, 0, 0);
    g->addWidget(Всего, 0, 1);
    g->addWidget(Label3, 1, 0);
    g->addWidget(Выбрано, 1, 1);
    v->addLayout(g);

    Check1 = new QCheckBox(QStringLiteral("Без уничтож."), this);
    Check1->setObjectName(QStringLiteral("Check1"));
    Check1->setToolTip(QStringLiteral("Просмотр номеров/имен нортапов с/без уничтоженных"));
    // Set before toggled is connected, so it starts no reading; Zaproc() picks the state up in
    // Form_Load().
    Check1->setChecked(true);
    v->addWidget(Check1);
    cmdВыбранное = new QPushButton(this);
    cmdВыбранное->setObjectName(QStringLiteral("cmdВыбранное"));
    cmdВыбранное->setToolTip(QStringLiteral("Показать только отобранные номера"));
    v->addWidget(cmdВыбранное);
    cmdСортировка = new QPushButton(this);
    cmdСортировка->setObjectName(QStringLiteral("cmdСортировка"));
    v->addWidget(cmdСортировка);
    cmdПоиск = new QPushButton(QStringLiteral("Искать F7"), this);
    cmdПоиск->setObjectName(QStringLiteral("cmdПоиск"));
    v->addWidget(cmdПоиск);
    lblРамка = new QLabel(FrameText, this);
    lblРамка->setObjectName(QStringLiteral("lblРамка"));
    lblРамка->setWordWrap(true);
    // The label and its button stay hidden until showRestriction() finds restricted_ set.
    lblРамка->hide();
    v->addWidget(lblРамка);
    cmdСнятьРамку = new QPushButton(QStringLiteral("Снять рамку"), this);
    cmdСнятьРамку->setObjectName(QStringLiteral("cmdСнятьРамку"));
    cmdСнятьРамку->setToolTip(QStringLiteral("Вернуть в навигатор весь список"));
    cmdСнятьРамку->hide();
    v->addWidget(cmdСнятьРамку);
    setFixedSize(240, 480);

    connect(Data1(), &data::DataControl::recordsetChanged, this, [this] {
        // The model has to take over the new set first, because syncGrid() asks it for rows by
        // positions in the set that Data1 holds.
        model_->setRecordset(Data1()->recordset());
        // Any other reading of the list (a view button, a mark, "Обновить") reads it whole.
        if (!restricting_ && restricted_) {
            restricted_ = false;
            showRestriction();
        }
    });
    connect(Data1(), &data::DataControl::repositioned, this, [this] { Data1_Reposition(); });
    // While the record bar is locked (the card is being edited) nothing here may move the list:
    // the views re-read it and would carry the card away from the entries being typed.
    for (QWidget *w :
         std::initializer_list<QWidget *>{DBGrid2, Check1, cmdВыбранное, cmdСортировка, cmdСнятьРамку})
        connect(Data1(), &data::DataControl::enabledChanged, w, &QWidget::setEnabled);
    connect(DBGrid2->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &changed) {
                // Read again: a window moved by the grid's own scrolling to it has shifted the rows.
                const QModelIndex now = DBGrid2->currentIndex();
                // syncing_ is set while selectCurrent() moves the grid to the record; answering
                // that change would send the move back to the record set.
                if (syncing_ || !changed.isValid() || !now.isValid()) return;
                auto rs = Data1()->recordset();
                const int pos = model_->listRow(now);
                // The same position means there is nothing to move, and a second move would make
                // the card and the inspections read again for nothing.
                if (!rs || !Data1()->isEnabled() || rs->absolutePosition() == pos) return;
                try {
                    rs->setAbsolutePosition(pos);
                } catch (const data::DbError &e) {
                    NORTAP_PASSED_OVER(::nortap::log::points, Navigator, e);
                }
            });
    DBGrid2->onCharacter = [this] { DBGrid2_KeyPress(); };
    DBGrid2->onDoubleClick = [this] { DBGrid2_DblClick(); };
    // The scroll bar's ends move the record set itself, so the current point changes and not just
    // the visible rows.
    scroll_->onEnd = [this](bool last) {
        auto rs = Data1()->recordset();
        try {
            if (rs && Data1()->isEnabled()) last ? rs->moveLast() : rs->moveFirst();
        } catch (const data::DbError &e) {
            NORTAP_PASSED_OVER(::nortap::log::points, Navigator, e);
        }
    };
    // The list follows the box's state, however it changed: a click, Space, a screen reader's
    // toggle or code.
    connect(Check1, &QCheckBox::toggled, this, [this] { Check1_Click(); });
    connect(cmdВыбранное, &QPushButton::clicked, this, [this] { cmdВыбранное_Click(); });
    connect(cmdСортировка, &QPushButton::clicked, this, [this] { cmdСортировка_Click(); });
    connect(cmdПоиск, &QPushButton::clicked, this, [this] { cmdПоиск_Click(); });
    connect(cmdСнятьРамку, &QPushButton::clicked, this, [this] { cmdСнятьРамку_Click(); });
    watchActivation(this, [this] { Form_Activate(); });

    // Needs the check box and the buttons made above, as it sets their captions and Zaproc() reads
    // them to give Data1 its source. It must therefore come before the refresh.
    Form_Load();
    // The data control reads its source once the window is loaded; the count is complete from the start.
    quietly([this] {
        // Inside quietly() the reading and the two moves end in a single Data1_Reposition(),
        // instead of dragging the card through each stop.
        Data1()->refresh();
        takeCountFromList();
        if (auto rs = Data1()->recordset(); rs && rs->totalCount() > 0) {
            rs->moveLast();
            rs->moveFirst();
        }
    });
}

frmНавигатор::~frmНавигатор() = default;

frmНавигатор *frmНавигатор::find() {
    // The result may be null, so callers check it before use.
    return dynamic_cast<frmНавигатор *>(WindowRegistry::instance().find(windowName()));
}

frmНавигатор *frmНавигатор::open() {
    return dynamic_cast<frmНавигатор *>(WindowRegistry::instance().open(windowName()));
}

void frmНавигатор::Form_Load() {
    cmdВыбранное->setText(SelectedCaption);
    cmdСортировка->setText(AlphabetCaption);
    cmdСортировка->setToolTip(AlphabetTip);
    move(0, 0);
    Zaproc();
    // Until the first activation Data1_Reposition() leaves LastPointCode alone. Otherwise the
    // first row, current after loading, would overwrite the point that Form_Activate() is to
    // return to.
    activated_ = false;
}

void frmНавигатор::showEvent(QShowEvent *e) {
    QWidget::showEvent(e);
    if (placed_) return;
    // Set before the frame is touched: changing window flags hides a widget in Qt, and the show()
    // needed after it can bring a second show event.
    placed_ = true;
    if (QMdiSubWindow *sub = WindowRegistry::frameOf(this)) {
        // CustomizeWindowHint drops the default decorations, so the frame has a title, a system
        // menu and a close button but none to minimise or maximise.
        sub->setWindowFlags(Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                            Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
        sub->move(0, 0);
        sub->show();
    }
}

void frmНавигатор::Form_Activate() {
    if (activated_) return;
    // Set before the search, so that the position it reaches is already recorded as the last
    // point. Later activations leave the user's place in the list alone.
    activated_ = true;
    try {
        if (auto rs = Data1()->recordset(); rs && rs->totalCount() > 0)
            rs->findFirst(byCode(session().LastPointCode));
    } catch (const data::DbError &e) {
        NORTAP_PASSED_OVER(::nortap::log::points, Navigator, e);
    }
}

void frmНавигатор::quietly(const std::function<void()> &f) {
    // The earlier value is put back, so calls can be nested: an inner one ends with quiet_ still
    // true and reports nothing, and the outermost one reports the final position once.
    const bool was = quiet_;
    quiet_ = true;
    try {
        f();
    } catch (const data::DbError &e) {
        NORTAP_PASSED_OVER(::nortap::log::points, Navigator, e);
    }
    quiet_ = was;
    // Runs even when f() failed, so the grid, counts and followers match whatever the set holds
    // now.
    if (!quiet_) Data1_Reposition();
}

void frmНавигатор::syncGrid() {
    auto rs = Data1()->recordset();
    // The row must be inside the loaded window before selectCurrent() asks the model for its
    // index.
    if (rs && rs->hasCurrent()) scroll_->reach(rs->absolutePosition());
    selectCurrent(true);
    scroll_->update();
}

void frmНавигатор::selectCurrent(bool scroll) {
    auto rs = Data1()->recordset();
    // Tells the currentRowChanged handler that the change comes from the record set and not from
    // the user.
    syncing_ = true;
    const QModelIndex i =
        rs && rs->hasCurrent() ? model_->listIndex(rs->absolutePosition(), 1) : QModelIndex();
    const bool autoScroll = DBGrid2->hasAutoScroll();
    // A new current index makes the view scroll to it by itself; this is switched to what the
    // caller wants and put back afterwards.
    DBGrid2->setAutoScroll(scroll);
    if (i.isValid())
        DBGrid2->selectionModel()->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect |
                                                          QItemSelectionModel::Rows);
    else
        DBGrid2->selectionModel()->clear();
    DBGrid2->setAutoScroll(autoScroll);
    // Also on the row it was on, which the user may have scrolled out of sight.
    if (scroll && i.isValid()) DBGrid2->scrollTo(i);
    syncing_ = false;
}

void frmНавигатор::Data1_Reposition() {
    // quietly() calls this again when its work is done, so a step skipped here is not lost.
    if (quiet_) return;
    syncGrid();
    // Emptied before the followers run: the inspections window may put a message about missing
    // photos there, and the ShowStatus() at the end has to show it.
    StatusText.clear();
    auto rs = Data1()->recordset();
    const qint64 code = CurrentCode();
    try {
        if (rs && rs->hasCurrent())
            for (const QString &name : {QStringLiteral("frmНортап"), QStringLiteral("frmОбследования")})
                if (auto *w = dynamic_cast<NavigatorFollower *>(WindowRegistry::instance().find(name)))
                    w->FollowNavigator(code);
    } catch (const data::DbError &e) {
        NORTAP_PASSED_OVER(::nortap::log::points, Navigator, e);
    }
    // Every point of the list: the set holds all of their keys, reached or not.
    Всего->setText(QString::number(rs ? rs->totalCount() : 0));
    // Positions count from 0 and the caption from 1, so the first point shows 1.
    Data1()->setCaption(QString::number(rs ? rs->absolutePosition() + 1 : 0));
    // An empty list leaves the remembered point as it was.
    if (activated_ && rs && rs->hasCurrent()) session().LastPointCode = code;
    ShowStatus();
}

qint64 frmНавигатор::CurrentCode() const {
    auto rs = Data1()->recordset();
    try {
        // Column 0 is read as the point's key, so data::schema::points() must keep Код as its
        // first field. 0 means no current point.
        if (rs && rs->hasCurrent()) return rs->value(0).toLongLong();
    } catch (const data::DbError &e) {
        NORTAP_PASSED_OVER(::nortap::log::points, Navigator, e);
    }
    return 0;
}

void frmНавигатор::Zaproc() {
    // Taken before the source changes, so that the click handlers can lead refr_data() back to the
    // point the user was on.
    rememberedCode_ = CurrentCode();
    data::RecordSource base = data::schema::points();
    std::optional<data::Condition> alive;
    // A comparison with an empty date is not true in SQL, so points without one need the second
    // condition to stay in the list.
    if (Check1->isChecked())
        // Destroyed today or earlier is hidden; the date goes to the database as a value.
        alive = data::Condition::anyOf(
            {data::Condition::compare(DestroyedField, data::Condition::Op::Gt, QDate::currentDate()),
             data::Condition::isNull(DestroyedField)});
    const data::Condition selected = data::Condition::compare(SelectedField, data::Condition::Op::Eq, true);
    selectedSql_ = base;
    // The count of selected points follows the check box. With 100 points, 10 of them destroyed,
    // and 5 marked, one of those destroyed, the list shows 90 and Выбрано shows 4.
    selectedSql_.filter = alive ? data::Condition::allOf({*alive, selected}) : selected;
    if (alive) base.filter = alive;
    if (cmdВыбранное->text() == AllCaption) base = selectedSql_;
    listSql_ = base;
    if (cmdСортировка->text() == EntryCaption)
        listSql_.order = {data::SortKey{NameField, false}};
    else
        listSql_.order.clear();
    Data1()->setRecordSource(listSql_);
    // When the list is the selected points themselves, its own reading gives the count.
    countFromList_ = cmdВыбранное->text() == AllCaption;
    if (countFromList_) return;
    try {
        // When all points are listed, the selected ones are counted by a query of their own. If it
        // fails, the label keeps its former number.
        auto sel = data::RecordSet::open(selectedSql_);
        Выбрано->setText(QString::number(sel->totalCount()));
    } catch (const data::DbError &e) {
        NORTAP_PASSED_OVER(::nortap::log::points, Navigator, e);
    }
}

void frmНавигатор::takeCountFromList() {
    if (!countFromList_) return;
    // Taken once for each Zaproc(); later readings, as after a lifted restriction, leave the label
    // alone.
    countFromList_ = false;
    auto rs = Data1()->recordset();
    Выбрано->setText(QString::number(rs ? rs->totalCount() : 0));
}

void frmНавигатор::refr_data(qint64 code) {
    quietly([&] {
        // After a failed reading the count is not taken, and countFromList_ stays raised for a
        // later one.
        if (!Data1()->refresh()) return;
        takeCountFromList();
        auto rs = Data1()->recordset();
        if (!rs || rs->totalCount() == 0) return;
        rs->moveLast();
        rs->moveFirst();
        // A point that the new view hides, such as an unmarked one among the selected, is not
        // found here.
        rs->findFirst(byCode(code));
    });
}

void frmНавигатор::Check1_Click() {
    // The order matters: Zaproc() remembers the current point and sets the source, and refr_data()
    // then reads it and looks for that point.
    Zaproc();
    refr_data(rememberedCode_);
}

void frmНавигатор::cmdСортировка_Click() {
    // The caption is changed before Zaproc(), which takes the sort order from it.
    if (cmdСортировка->text() == AlphabetCaption) {
        cmdСортировка->setText(EntryCaption);
        cmdСортировка->setToolTip(QStringLiteral("Сортировать точки по дате ввода"));
    } else {
        cmdСортировка->setText(AlphabetCaption);
        cmdСортировка->setToolTip(AlphabetTip);
    }
    Zaproc();
    refr_data(rememberedCode_);
}

void frmНавигатор::cmdВыбранное_Click() {
    // The caption is switched first here too, as Zaproc() decides by it whether the selected
    // points alone are listed.
    if (cmdВыбранное->text() == SelectedCaption) {
        cmdВыбранное->setText(AllCaption);
        cmdВыбранное->setToolTip(QStringLiteral("Показать все номера"));
    } else {
        cmdВыбранное->setText(SelectedCaption);
        cmdВыбранное->setToolTip(QStringLiteral("Показать только отобранные точки"));
    }
    Zaproc();
    refr_data(rememberedCode_);
}

void frmНавигатор::cmdПоиск_Click() {
    dialogs().message(QStringLiteral("Не подключено"));
}

void frmНавигатор::keyPressEvent(QKeyEvent *e) {
    if (e->key() == Qt::Key_F7) {
        cmdПоиск_Click();
        e->accept();
        return;
    }
    QWidget::keyPressEvent(e);
}

void frmНавигатор::mark() {
    auto rs = Data1()->recordset();
    // A disabled data control means the card is being edited, and the refresh at the end would
    // carry it away from its entries.
    if (!rs || !rs->hasCurrent() || !Data1()->isEnabled()) return;
    try {
        rs->edit();
        const int f = rs->fieldIndex(SelectedField);
        // Turns the mark round; an unset mark reads as false and so becomes true.
        rs->setValue(f, !rs->value(f).toBool());
        rs->update();
    } catch (const data::DbError &e) {
        // A mark not stored is said so.
        rs->cancelUpdate();
        forms::reportFailure(e);
    }
    // Reads the list anew after success and failure alike. When the selected points are shown, one
    // just unmarked drops out of the list.
    Data1()->refresh();
}

void frmНавигатор::DBGrid2_DblClick() {
    mark();
}
void frmНавигатор::DBGrid2_KeyPress() {
    mark();
}

bool frmНавигатор::MoveToCode(qint64 code) {
    auto rs = Data1()->recordset();
    // False for an empty list, and also for a point that the current view or restriction leaves
    // out, even though it exists in the database.
    if (!rs || rs->totalCount() == 0) return false;
    rs->findFirst(byCode(code));
    return !rs->noMatch();
}

void frmНавигатор::MoveFirst() {
    if (auto rs = Data1()->recordset(); rs && rs->totalCount() > 0) rs->moveFirst();
}

void frmНавигатор::MoveLast() {
    if (auto rs = Data1()->recordset(); rs && rs->totalCount() > 0) rs->moveLast();
}

void frmНавигатор::Requery() {
    Data1()->refresh();
}

void frmНавигатор::Restrict(const data::Condition &c, const QString &why) {
    auto rs = Data1()->recordset();
    if (!rs) return;
    // Read before the set is exchanged, to return to the same point if it is among those left.
    const qint64 code = CurrentCode();
    // Filters the set now shown, so a second restriction narrows the first. It stands outside
    // quietly() and before any change of state: a failure reaches the caller with the list and the
    // label as they were.
    auto restricted = rs->filtered(c);
    if (!why.isEmpty()) {
        lblРамка->setText(why);
        cmdСнятьРамку->setText(QStringLiteral("Снять отбор"));
    } else if (!restricted_) {
        lblРамка->setText(FrameText);
        cmdСнятьРамку->setText(QStringLiteral("Снять рамку"));
    }
    restricting_ = true;
    quietly([&] {
        Data1()->setRecordset(restricted);
        if (restricted->totalCount() > 0) restricted->findFirst(byCode(code));
    });
    restricting_ = false;
    // Set after the exchange, and for an empty result too, so that the button to lift the
    // restriction is there when no point is left.
    restricted_ = true;
    showRestriction();
}

void frmНавигатор::cmdСнятьРамку_Click() {
    if (!Data1()->isEnabled()) return;
    // An ordinary reading is enough: the recordsetChanged handler clears restricted_ and hides the
    // label and this button. The current code is passed on so that the user stays on the same
    // point in the full list.
    refr_data(CurrentCode());
}

void frmНавигатор::showRestriction() {
    lblРамка->setVisible(restricted_);
    cmdСнятьРамку->setVisible(restricted_);
}

} // namespace nortap::points
