/*
 * Builds the settings window from a table of boxes, binds those with a column to a data control on
 * SettingsTable, and stores what is entered. Command1_Click writes a single column with the path
 * picked in a dialog, while cmdUpdate_Click stores the bound boxes together and closes the window.
 * Both check lengths first and finish in settingsChanged. The dialog works for the box kept in
 * BrowseTarget, which eventFilter sets on a mouse press. The combo box stands apart from the
 * record and is stored when its choice changes. Activation runs Form_Activate, which calls
 * EnsureSettingsRow and shows the program folder.
 */
#include "SettingsWindow.h"

#include "data/Log.h"
#include "data/SilentSteps.h"
#include "forms/core/ProgramValues.h"

#include "documents/core/Settings.h"
#include "forms/RecordWindow.h"
#include "forms/WindowRegistry.h"
#include "forms/core/Dialogs.h"
#include "forms/core/Pictures.h"

#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QSqlQuery>
#include <QVBoxLayout>

namespace nortap::documents {

NORTAP_REGISTER_WINDOW("frmНастройка", [](QWidget *parent) { return new frmНастройка(parent); });

namespace {
struct Box {
    // Serves as the slot in boxes_ and labels_, as the number in the object names and as the
    // argument of SettingsColumn, so it must stay below 9.
    int index;
    const char *label;
    int maxLength; // 0: the start folder, bound to nothing
};
// The order here is the order of the rows in the grid. No entry has 4 or 5, so those slots of
// boxes_ and labels_ stay null and code that walks the arrays has to test for it.
const Box Boxes[] = {
    {0, "Базовый каталог ", 0},          {1, "Каталог бланков", 50},
    {2, "Размещение Ms Word'97", 150},   {3, "Размещение Ms Exсel'97", 150},
    {6, "Редактор рисунков *.bmp", 150}, {7, "Размещение AutoCAD", 150},
    {8, "Размещение рисунков", 50},
};

// Dereferences the current database without a test, so a database must be open when this is
// called. The constructor, which may run without one, tests the pointer itself.
data::Database &database() {
    return *data::Database::current();
}

// After a refused store, already told.
template <class F> void quietly(F &&f) {
    silent::passOver(silent::Step::AfterRefusal, ::nortap::log::documents(), std::forward<F>(f));
}
} // namespace

// The parent passed in is not used: the widget starts without one and meets its MDI frame later,
// through the ParentChange and Show events.
frmНастройка::frmНастройка(QWidget *) : QWidget(nullptr) {
    setWindowTitle(QStringLiteral("Настройка"));
    auto *grid = new QGridLayout;
    int row = 0;
    for (const Box &b : Boxes) {
        auto *label = new QLabel(QString::fromUtf8(b.label), this);
        label->setObjectName(QStringLiteral("lblLabels(%1)").arg(b.index));
        QLineEdit *box;
        if (b.maxLength > 0) {
            auto *t = new forms::TextBox(SettingsColumn(b.index), this);
            t->setMaxLength(b.maxLength);
            // Kept in grid order, so cmdUpdate_Click reports the topmost value that is too long
            // first.
            bound_ << t;
            box = t;
        } else {
            box = new QLineEdit(this);
        }
        box->setObjectName(QStringLiteral("txtFields(%1)").arg(b.index));
        box->setAccessibleName(label->text().trimmed());
        box->setMinimumWidth(box->fontMetrics().horizontalAdvance(QLatin1Char('W')) * 34);
        label->setBuddy(box);
        // Lets eventFilter see the mouse presses that go to the box.
        box->installEventFilter(this);
        boxes_[b.index] = box;
        labels_[b.index] = label;
        grid->addWidget(label, row, 0);
        grid->addWidget(box, row, 1);
        ++row;
    }

    data1_ = new data::DataControl(this);
    Data1()->setObjectName(QStringLiteral("Data1"));
    data1Bar_ = new forms::DataBar(Data1(), this);
    Data1Bar()->setObjectName(QStringLiteral("Data1"));
    Data1Bar()->setAccessibleName(QStringLiteral("Запись"));
    for (forms::TextBox *t : bound_)
        Data1()->bind(t);
    connect(Data1(), &data::DataControl::repositioned, this, [this] { Data1_Reposition(); });

    cmdRefresh_ = new QPushButton(QStringLiteral("&Обновить"), this);
    cmdRefresh()->setObjectName(QStringLiteral("cmdRefresh"));
    cmdRefresh()->setEnabled(false);
    cmdUpdate_ = new QPushButton(QStringLiteral("&Записать"), this);
    cmdUpdate()->setObjectName(QStringLiteral("cmdUpdate"));
    Command1 = new QPushButton(QStringLiteral("Обзор"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setToolTip(QStringLiteral("Выбрать путь для поля, в котором последним щёлкнули мышью"));
    // text() returns a copy, so the ampersand is removed from the accessible name alone and the
    // caption keeps its shortcut: "&Записать" is announced as "Записать".
    for (QPushButton *b : {cmdRefresh(), cmdUpdate(), Command1})
        b->setAccessibleName(b->text().remove(QLatin1Char('&')));
    connect(cmdUpdate(), &QPushButton::clicked, this, [this] { cmdUpdate_Click(); });
    connect(Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });

    // The user's own choice, not the register's: stored in his settings at once.
    auto *second = new QLabel(QStringLiteral("Вторая система карточки:"), this);
    cboВтораяСистема = new QComboBox(this);
    cboВтораяСистема->setObjectName(QStringLiteral("cboВтораяСистема"));
    cboВтораяСистема->setAccessibleName(QStringLiteral("Вторая система координат карточки"));
    cboВтораяСистема->setToolTip(
        QStringLiteral("Система координат, в которой карточка показывает точку рядом с ее собственной (для "
                       "этого пользователя)"));
    second->setBuddy(cboВтораяСистема);
    // Empty data stands for no second system. This item is at index 0, which is also the fallback
    // when nothing is stored.
    cboВтораяСистема->addItem(QStringLiteral("нет"), QString());
    quietly([this] {
        data::Database *db = data::Database::current();
        // Without a database or the column the query is left out, and the list keeps its fixed
        // entries.
        if (!db || db->columnsPresent(QStringLiteral("Номенклатура"), {QStringLiteral("Определение")}) == 0)
            return;
        QSqlQuery q =
            db->exec(QStringLiteral("SELECT %1, %2 FROM %3 WHERE %2 IS NOT NULL ORDER BY %1")
                         .arg(db->quote(QStringLiteral("Имя")), db->quote(QStringLiteral("Определение")),
                              db->quote(QStringLiteral("Номенклатура"))));
        while (q.next())
            if (const QString d = q.value(1).toString().trimmed(); !d.isEmpty())
                cboВтораяСистема->addItem(q.value(0).toString(), d);
    });
    cboВтораяСистема->addItem(QStringLiteral("WGS 84, широта и долгота"), QStringLiteral("EPSG:4326"));
    const QString current = CardSecondSystem();
    // A stored system that the list lacks comes back as -1 and gets an item of its own, so opening
    // the window does not lose it. With nothing stored, the index ends as 0.
    int at = cboВтораяСистема->findData(current);
    if (at < 0 && !current.isEmpty()) {
        cboВтораяСистема->addItem(current, current); // chosen from a register opened before
        at = cboВтораяСистема->count() - 1;
    }
    cboВтораяСистема->setCurrentIndex(std::max(at, 0));
    // Connected only after the list is filled and the stored choice selected. Adding the first
    // item already emits currentIndexChanged, and a connection made earlier would store the empty
    // choice before CardSecondSystem was read.
    connect(cboВтораяСистема, &QComboBox::currentIndexChanged, this,
            [this] { SetCardSecondSystem(cboВтораяСистема->currentData().toString()); });
    grid->addWidget(second, row, 0);
    grid->addWidget(cboВтораяСистема, row, 1);
    ++row;

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(Data1Bar(), 1);
    buttons->addWidget(cmdRefresh());
    buttons->addWidget(cmdUpdate());
    buttons->addWidget(Command1);
    auto *v = new QVBoxLayout(this);
    v->addLayout(grid);
    v->addLayout(buttons);

    setTabOrder(boxes_[8], cmdUpdate());
    setTabOrder(cmdUpdate(), Command1);

    Data1()->setDatabase(data::Database::current());
    Data1()->setRecordSource(data::RecordSource::table(SettingsTable));
    quietly([this] { Data1()->refresh(); });
    BrowseTarget = 0;
}

// Unbinds while the boxes and the control are both alive; as children of this widget they are
// deleted later, in the base destructor.
frmНастройка::~frmНастройка() {
    for (forms::TextBox *t : bound_)
        Data1()->unbind(t);
}

QLineEdit *frmНастройка::txtFields(int i) const {
    return i >= 0 && i < 9 ? boxes_[i] : nullptr;
}

QLabel *frmНастройка::lblLabels(int i) const {
    return i >= 0 && i < 9 ? labels_[i] : nullptr;
}

bool frmНастройка::event(QEvent *e) {
    switch (e->type()) {
    case QEvent::ParentChange:
        hookFrame();
        break;
    case QEvent::Show:
        hookFrame();
        // Placed once, on the first show with a frame, so that a later show leaves the window
        // where the user moved it.
        if (!placed_ && frame_) {
            placed_ = true;
            place();
        }
        break;
    case QEvent::WindowActivate:
        // With a frame, the windowStateChanged handler from hookFrame does this instead; the test
        // keeps one activation from being handled in both places.
        if (!frame_) quietly([this] { Form_Activate(); });
        break;
    default:
        break;
    }
    return QWidget::event(e);
}

void frmНастройка::hookFrame() {
    QMdiSubWindow *f = WindowRegistry::frameOf(this);
    // Called on each ParentChange and Show, so a frame already hooked is passed over; otherwise
    // its signal would be connected again and Form_Activate would run several times.
    if (!f || f == frame_) return;
    frame_ = f;
    f->setWindowFlags(Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                      Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(sizeHint());
    connect(f, &QMdiSubWindow::windowStateChanged, this, [this](Qt::WindowStates was, Qt::WindowStates is) {
        // Acts on the change from inactive to active, not on other state changes of a window that
        // is active already.
        if (!was.testFlag(Qt::WindowActive) && is.testFlag(Qt::WindowActive))
            quietly([this] { Form_Activate(); });
    });
}

// Centred across, its top at a quarter of the height the window leaves free.
void frmНастройка::place() {
    QMdiArea *area = frame_->mdiArea();
    if (!area) return;
    // A viewport of 1000 by 800 and a frame of 400 by 400 leave 600 by 400, which puts the frame
    // at 300, 100. A frame larger than the viewport gives negative numbers, which are raised to 0
    // so that its title bar stays in view.
    const QSize free = area->viewport()->size() - frame_->size();
    frame_->move(std::max(0, free.width() / 2), std::max(0, free.height() / 4));
}

bool frmНастройка::eventFilter(QObject *o, QEvent *e) {
    if (e->type() == QEvent::MouseButtonPress)
        for (int i = 0; i < 9; ++i)
            if (boxes_[i] && o == boxes_[i]) txtFields_MouseDown(i);
    // The press is noted, not consumed: the base returns false and the box still gets its click.
    return QWidget::eventFilter(o, e);
}

void frmНастройка::Form_Activate() {
    boxes_[0]->setText(QDir::toNativeSeparators(ApplicationFolder()));
    // Refreshes only when EnsureSettingsRow returns true. Doing so on every activation could
    // replace text typed but not yet stored when the user merely switches windows.
    if (EnsureSettingsRow(database())) Data1()->refresh();
}

void frmНастройка::Data1_Reposition() {
    forms::ShowCounter(*Data1());
}

void frmНастройка::txtFields_MouseDown(int i) {
    BrowseTarget = i;
}

bool frmНастройка::backInAppFolder() {
    ReturnToAppFolder();
    const QString app = ApplicationFolder();
    // Canonical paths are compared, so a link or another spelling of the same folder still counts
    // as being back.
    if (QFileInfo(QDir::currentPath()).canonicalFilePath() == QFileInfo(app).canonicalFilePath()) return true;
    dialogs().message(QStringLiteral("Не удалось снова сделать текущей папку программы %1.\n"
                                     "Выбранный путь не записан.")
                          .arg(QDir::toNativeSeparators(app)));
    return false;
}

void frmНастройка::Command1_Click() {
    // Read once, so the dialog, the column and the box refer to the same target to the end.
    const int target = BrowseTarget;
    QLineEdit *box = txtFields(target);
    if (!box) return;
    const QString app = ApplicationFolder();
    const BrowseOffer offer = BrowseOfferFor(target);
    const QString chosen = dialogs().openFile(BrowseTitle, BrowseStartFolder(target, box->text(), app),
                                              offer.filter, offer.proposed);
    // Done before the result is looked at, so the current folder is put back after a cancelled
    // dialog too.
    const bool back = backInAppFolder();
    box->setFocus();
    const QString column = SettingsColumn(target);
    // An empty path means the dialog was cancelled, and a box without a column has nowhere to
    // store one.
    if (!back || chosen.isEmpty() || column.isEmpty()) return;

    // Only the chosen column is stored: what was typed into the other boxes stays as typed, for
    // "Записать" to store or the close box to drop.
    const QString value = BrowseValue(target, chosen, app);
    // Checked on the converted value, which is what gets stored, and before edit() so that a
    // refusal leaves no edit open.
    if (const auto tooLong = ValueTooLong(database(), column, value)) {
        dialogs().message(*tooLong);
        return;
    }
    auto rs = Data1()->recordset();
    try {
        // Thrown here so that a missing record takes the same path to the user as a store that
        // failed.
        if (!rs || !rs->hasCurrent())
            throw data::DbError(data::err::NoCurrentRecord, QStringLiteral("Нет текущей записи"));
        rs->edit();
        rs->setValue(column, value);
        rs->update();
    } catch (const data::DbError &e) {
        // The failure may have left the record in edit mode, which is cancelled before the
        // message. The recordset can be null here, when the throw above was the cause.
        quietly([&] {
            if (rs && rs->editMode() != data::RecordSet::EditMode::None) rs->cancelUpdate();
        });
        dialogs().message(forms::SaveFailedText.arg(e.text()));
        return;
    }
    // The box still shows the old text, as the store went round it. The cast leaves out the plain
    // box 0.
    if (auto *t = dynamic_cast<forms::TextBox *>(box)) t->showValue(value);
    settingsChanged();
}

void frmНастройка::cmdUpdate_Click() {
    // All bound boxes are checked before anything is written: the first value too long gets the
    // focus and the window stays open.
    for (forms::TextBox *t : bound_)
        if (const auto tooLong = ValueTooLong(database(), t->dataField(), t->text())) {
            dialogs().message(*tooLong);
            t->setFocus();
            return;
        }
    // Fetched outside the try block so that the handler can cancel an edit left open.
    auto rs = Data1()->recordset();
    try {
        Data1()->updateRecord();
    } catch (const data::DbError &e) {
        quietly([&] {
            if (rs && rs->editMode() != data::RecordSet::EditMode::None) rs->cancelUpdate();
        });
        dialogs().message(forms::SaveFailedText.arg(e.text()));
        return;
    }
    quietly([this] { Data1()->refresh(); });
    settingsChanged();
    // Comes last, after the steps that still use the window and its data control.
    forms::closeWindow(this);
}

void frmНастройка::settingsChanged() {
    // Loaded before the card is repositioned, because the card draws its sketch from this folder.
    LoadPictureFolder(database());
    // The card shows its sketch from the new folder at once, unless it holds entries being edited.
    auto *card =
        dynamic_cast<forms::RecordWindowBase *>(WindowRegistry::instance().find(QStringLiteral("frmНортап")));
    if (card && !card->isEditing()) quietly([card] { card->Data1_Reposition(); });
}

} // namespace nortap::documents
