#pragma once
// Record windows: one record of a record source at a time, in browse or in edit mode.
//
// A window kind derives from RecordWindowBase (without a Q_OBJECT of its own), describes itself
// in a RecordWindowDecl and calls build() in its constructor:
//
//     frmПоселение::frmПоселение(QWidget *parentWindow) : RecordWindowBase(parentWindow) {
//         RecordWindowDecl s;
//         s.caption = QStringLiteral("Поселения");
//         s.source = data::RecordSource::table(QStringLiteral("Поселения"));
//         s.fields = {{0, QStringLiteral("Наименование:"), QStringLiteral("Название"), 50}};
//         s.guardButtons = {QStringLiteral("cmdDelete"), QStringLiteral("cmdUpdate")};
//         s.follow = {QStringLiteral("Поселение"), {QStringLiteral("frmНортап")}, {}};
//         s.refreshOnClose = {{QStringLiteral("frmНортап"), QStringLiteral("DatПоселения")}};
//         build(s);
//     }
//     NORTAP_REGISTER_WINDOW("frmПоселение", [](QWidget *p) { return new frmПоселение(p); });
//
// build() makes Data1 (the cursor control over the source) with its navigation bar, the boxes
// txtFields(i) with their labels lblLabels(i), the masked date boxes and lookup combos with their
// Dat… lists, and the buttons cmdUpdate, cmdAdd, cmdDelete, cmdRefresh, cmdGrid (and CmdОтказ);
// it lays them out, binds them, and reads the source. Controls carry their names as objectName;
// boxes carry their label as accessible name. More buttons: addButton().
//
// The handlers of the events are virtual and named after them (cmdAdd_Click, Data1_Reposition,
// Form_Activate, ...); their defaults are the common behaviour, including the two forms of adding
// and saving (AddForm). A window overrides what differs, UpdateControls above all, and the hooks
// showRecord, prepareNewRecord, setNewRecordDefaults, beforeSave.
//
// Other kinds of field, by declaration:
//     FieldDecl::date(4, "Утвержден:", "Утверждено", "MaskEdBox1")       date box + mask over it
//     FieldDecl::lookupOf(2, "", "Нормативы.Имя",
//         {"DBCНормативы", "Нормативы", "DatНормативы", "Нормативы", "Имя"}) name box + combo over it
//     {4, "Примечание", "Примечание", 0, FieldKind::Memo}                     note box (FrmПримечание2)
//     {5, "Изменен:", "Изменен", 0, FieldKind::Locked}                       never editable
//     FieldDecl(8, "", "Директор И О", 40).beside()                          second box of a row
//     FieldDecl(1, "X:", "X").labelled(6)                                    label lblLabels(6)
//     FieldDecl::secrecy("Доступ", "Секрет", "Combo1", true).labelNamed("Label2")
//                                      the secrecy combo, editable (false: the drop-down list, which
//                                      keeps a stored value outside the four classes unless the
//                                      user picks one); it has no txtFields index
// A lookup over a source of its own (a join, a concatenated name) and without a placeholder row:
//     LookupDecl l{"DBCГраждане", "Гражданин", "DatГраждане", "Граждане", "ФИО", false};
//     l.source = data::schema::persons();
//
// Buttons of a row, in its label cell (after the label, or alone in its place) or beside its box;
// a box without a label is named for screen readers after its label-cell button. The window
// connects them after build() through button(name); they follow the mode like the others:
//     FieldDecl::lookupOf(2, "", "Нормативы.Имя", {...}).withButton("cmdНормативы", "Нормативы", "tip")
//     FieldDecl(3, "Файл:", "Файл", 50).withButton("cmdФайл", "Файл", {}, ButtonPlace::Beside)
//
// Tab pages: the decl lists them, a field says its page (fields without one stand above the strip):
//     s.pages = {{"Лицензия", "tooltip"}, {"Руководители", "tooltip"}};
//     FieldDecl(1, "Номер:", "Лицензия", 20).onPage(0)
// build() makes tbsOptions with the pages picOptions(k); only the page shown is enabled, so Tab,
// the Enter order and EnterToNextField pass over the others; Ctrl+Tab and Ctrl+Shift+Tab change
// the page inside the window, round the ends (the child-window area would take them otherwise);
// page() and showPage(k) read and set it. A window with pages is as large as its largest page and
// never larger than the screen.
//
// Saving: on an existing row only the controls changed since the record was shown are written; a
// control the window has hidden (hide(), not a page not shown) never writes; two text boxes on one
// column show what is typed in either. A text box's limit holds for typing only: a longer stored
// value is shown and stored whole (use TextBox::setWholeText, or setText(i, ...), to put one in).
//
// The layout is a tree (forms/Layout.h) that build() attaches once the controls are made and
// bound: layoutTree() gives the standard one, and a window with controls of its own making, or
// fields declared placedApart() (made and bound, left out of the rows), states its own from the
// standard pieces:
//     layouts::Node layoutTree() override {
//         using namespace forms::layouts;
//         return Column{Row{Column{Image1, Node(txtFields(13)).stretch(1)},  // placedApart
//                           Column{fieldForm()}.stretch(1), sideButtons()}.stretch(1),
//                       bottomButtons(), Data1Bar};
//     }
// or takes the standard tree (RecordWindowBase::layoutTree()) and extends it by its nodes' names:
//     tree.find("txtFields(9)")->add(lblSystem);              // beside the boxes of a row
//     tree.find("grid")->add(FormRow{Label2, txtPassword}); // a row below the declared ones
// A control of its own that binds to Data1 is made in makeOwnControls(), before the layout.
// PicturePreview::showFile(name, enabled) shows a bitmap of the pictures folder, or clears itself
// and puts the missing-file text into StatusText; PutChosenFileName(textBox(i), chosenPath) stores
// a chosen file's name, refusing one longer than the box with a message.
//
// "Список": s.listReturn = ListReturn::ToKept keeps SavedCode (64 bits), opens the list on Data1,
// and back on the window reads the source again and finds the kept key (or the row accepted in
// the list); ListReturn::ToKeptOwnClass lists only the rows ListFilterFor(the user's clearance)
// lets through. Plain: the list moves Data1 and nothing more.
//
// With AddForm::Stored "Новый" stores the record at once, its lookups on the placeholder rows
// (setNewRecordDefaults); a store that fails leaves nothing stored and the window in browse mode on
// the record it showed, and newRecordFailed tells why (default: AddFailedText). The save then puts
// empty combos on the placeholder rows too (beforeSave). Placement: forms/Placement.h.
//
// The mode is a state of the window (isEditing, setEditing); cmdUpdate's caption follows it,
// "&Записать" in edit mode. A save the database refuses is reported, and the window stays in edit
// mode with the user's entries; nothing stored changes. A row deleted meanwhile by another copy is
// reported too, and the window reads its source again.
// Closing in edit mode with changed entries asks whether to store them.

#include "data/DataControl.h"
#include "forms/Controls.h"
#include "forms/Layout.h"
#include "forms/RecordView.h"
#include "forms/WindowActions.h"
#include "forms/core/ProgramValues.h"

#include <QHash>
#include <QPointer>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <optional>

class QBoxLayout;
class QGridLayout;
class QTabWidget;
class QMdiSubWindow;

namespace nortap::forms {

enum class FieldKind {
    Text,        // one-line text box
    Memo,        // multi-line text box (notes)
    Locked,      // text box that is never editable: button-face colour, not written back
    Date,        // text box showing the stored date in browse mode, with a masked box laid over it
                 // that takes the date in edit mode (FieldDecl::mask names it)
    Lookup,      // read-only box showing the referenced name, with a lookup combo laid over it that is
                 // shown in edit mode and stores the key (FieldDecl::lookup)
    Check,       // check box captioned with the label
    Secrecy,     // the secrecy class combo, editable (FieldDecl::secrecy)
    SecrecyList, // the secrecy class combo as a drop-down list
};

// Where a row's own button stands: in the label cell (after the label, if any) or beside the box.
enum class ButtonPlace { Label, Beside };

struct FieldButton {
    QString name;    // objectName ("cmdНормативы")
    QString caption; // also its accessible name, without the "&"
    QString tip;
    ButtonPlace place = ButtonPlace::Label;
};

struct PageDecl {
    QString caption;
    QString tip;
};

// What "Список" does on return, beyond opening the list on Data1.
enum class ListReturn {
    Plain,          // nothing: the list moves the window's own cursor
    ToKept,         // back on the window, the source is read again and the kept key found
    ToKeptOwnClass, // the same, and the list shows only the rows the user's clearance covers
};

enum class AddForm {
    Pending, // "Новый" holds the new record in the cursor until the next "&Записать" stores it
    Stored,  // "Новый" stores the new record at once and edits it
};

struct LookupDecl {
    QString combo;     // "DBCНормативы"
    QString keyColumn; // the reference field of Data1 the combo stores into ("Нормативы")
    QString list;      // the lookup list ("DatНормативы")
    QString table;     // its table ("Нормативы")
    QString listField; // the names it shows ("Имя"); it stores Код
    // New records (stored form) and combos left empty at saving take the table's placeholder row.
    bool placeholder = true;
    // The list's source where it is not the whole table (a join, a concatenated name, a filter).
    data::RecordSource source = {};
};

struct FieldDecl {
    int index = 0;
    QString label;     // caption of lblLabels(index), and the box's accessible name
    QString column;    // bound field of Data1 (Lookup: the name shown from the join)
    int maxLength = 0; // characters a text box accepts; 0: no limit
    FieldKind kind = FieldKind::Text;
    QString mask;         // Date: the masked box ("MaskEdBox1", "MaskEdBox1(0)")
    LookupDecl lookup;    // Lookup
    bool sameRow = false; // stands beside the previous field (a second box of one label)
    int labelIndex = -1;  // the label's own index in lblLabels where it is not `index`
    QString spoken;       // accessible name where the label does not tell the boxes of a row apart
    int page = -1;        // the tab page it stands on; -1: above the tab strip
    QList<FieldButton> buttons;
    QString labelName;           // the label's name where it is not lblLabels(i) ("Label2")
    QString controlName;         // Secrecy: the combo's name ("Combo1"); it has no txtFields index
    bool placedByWindow = false; // made and bound, left out of fieldForm for the window to place

    FieldDecl(int index, const QString &label, const QString &column, int maxLength = 0,
              FieldKind kind = FieldKind::Text)
        : index(index), label(label), column(column), maxLength(maxLength), kind(kind) {}
    static FieldDecl date(int index, const QString &label, const QString &column, const QString &mask) {
        FieldDecl f(index, label, column, 0, FieldKind::Date);
        f.mask = mask;
        return f;
    }
    static FieldDecl lookupOf(int index, const QString &label, const QString &nameColumn,
                              const LookupDecl &l) {
        FieldDecl f(index, label, nameColumn, 0, FieldKind::Lookup);
        f.lookup = l;
        return f;
    }
    FieldDecl labelled(int label) const {
        FieldDecl f = *this;
        f.labelIndex = label;
        return f;
    }
    FieldDecl beside() const {
        FieldDecl f = *this;
        f.sameRow = true;
        return f;
    }
    FieldDecl named(const QString &name) const {
        FieldDecl f = *this;
        f.spoken = name;
        return f;
    }
    FieldDecl onPage(int k) const {
        FieldDecl f = *this;
        f.page = k;
        return f;
    }
    FieldDecl withButton(const QString &name, const QString &caption, const QString &tip = {},
                         ButtonPlace place = ButtonPlace::Label) const {
        FieldDecl f = *this;
        f.buttons << FieldButton{name, caption, tip, place};
        return f;
    }
    FieldDecl labelNamed(const QString &name) const {
        FieldDecl f = *this;
        f.labelName = name;
        return f;
    }
    FieldDecl placedApart() const {
        FieldDecl f = *this;
        f.placedByWindow = true;
        return f;
    }
    // The secrecy combo `combo` on `column`: editable, or a drop-down list of the four classes.
    static FieldDecl secrecy(const QString &label, const QString &column, const QString &combo,
                             bool editable) {
        FieldDecl f(-1, label, column, 0, editable ? FieldKind::Secrecy : FieldKind::SecrecyList);
        f.controlName = combo;
        return f;
    }
};

// Following the parent at the first activation: find the own record whose Код is the parent's
// current value of `field`.
struct FollowDecl {
    QString field;
    QStringList parentKinds; // window names followed; empty: any parent whose cursor has the field
    QStringList exceptKinds; // never followed
};

struct RecordWindowDecl {
    QString caption;
    data::RecordSource source;
    QList<FieldDecl> fields;
    AddForm addForm = AddForm::Pending;
    bool accessKeys = false; // "&Новый", "&Изменить", ... instead of "Новый", "Изменить", ...
    QString numericFields;    // the window's NumericFields ("1,2,3"), in force while it is active
    QStringList guardButtons; // disabled on the placeholder row ("не определено" in txtFields(0))
    bool enterToNextField = false; // Enter in txtFields(i): EnterToNextField
    // Enter in a control (by name): the focus goes to the first of the candidates that is visible
    // and enabled; a control without an entry does nothing on Enter.
    QHash<QString, QStringList> enterOrder;
    bool keepsParent = true; // false: follows and refreshes nobody
    FollowDecl follow;
    QList<QPair<QString, QString>> refreshOnClose; // (parent window name, its lookup list)
    bool busyBeforeActions = false;                // hourglass before each action of the navigation bar
    bool fixedSize = true;                         // fixed border, no minimise and maximise buttons
    bool cancelButton = false;                     // CmdОтказ "&Отказ" (closes the window)
    bool cancelShown = true;
    QList<PageDecl> pages; // tab pages tbsOptions / picOptions(k), for fields with a page
    ListReturn listReturn = ListReturn::Plain;
    // A row's deletion, by the window and by its list alike: the refusal for the row of that Код
    // (the row stays; empty: none), and what outside the row follows its deletion.
    std::function<QString(qint64 code)> deletionRefusal;
    std::function<void(data::Database &db, qint64 code)> rowDeleted;
    // A row added by the window and by its list alike: the values a new row starts with (the list
    // sets those the user typed none for), and what outside the row follows once it is stored.
    QList<QPair<QString, QVariant>> newRowValues;
    std::function<void(data::Database &db, qint64 code)> rowCreated;
    // A change of one field by the window and by its list alike: the refusal for storing `value`
    // into `field` of the row of that Код (0: a new row), or empty.
    std::function<QString(data::Database &db, qint64 code, const QString &field, const QVariant &value)>
        changeRefusal;
};

class RecordWindowBase;

// The shared operations of the record windows.
// NewRecord: asks, starts a new record, enters edit mode. False when the user declined.
bool NewRecord(RecordWindowBase &w);
void DeleteRecord(RecordWindowBase &w);
// Toggles the mode; on the save path writes the bound controls into the record and stores it.
// False when the store failed (reported; the window stays in edit mode).
bool EditOrSave(RecordWindowBase &w);
// EditOrSave; after a save the stored record becomes the current one.
bool EditOrSaveNew(RecordWindowBase &w);
void ApplyMode(RecordWindowBase &w);
void ZeroEmptyNumbers(RecordWindowBase &w);
void EnterToNextField(RecordWindowBase &w, int index, int keyCode);

inline const QString EditModeCaption = QStringLiteral("&Записать");
inline const QString NewRecordQuestion = QStringLiteral("Cоздать новую запись ?"); // Latin C
inline const QString DeleteQuestion = QStringLiteral("Удалить текущую запись ?");
inline const QString NoRecordToDelete = QStringLiteral("Не указана запись для удаления");
inline const QString DeleteRefusedText =
    QStringLiteral("Нельзя удалить запись, она связана с другой таблицей");
inline const QString DataErrorPrefix = QStringLiteral("Data error event hit err:");
inline const QString SaveFailedText =
    QStringLiteral("Запись не сохранена:\n%1\n\nИсправьте данные и нажмите «Записать» ещё раз.");
inline const QString RecordDeletedText =
    QStringLiteral("Запись удалена другим пользователем: изменения не сохранены.");
inline const QString RecordChangedText = QStringLiteral(
    "Запись изменена другим пользователем после начала правки: изменения не сохранены.\n"
    "Показана запись в том виде, в каком её сохранил другой пользователь; введённые значения отброшены, "
    "внесите их заново.");
inline const QString NotInListText =
    QStringLiteral("«%1» нет в списке. Выберите значение из списка или очистите поле.");
inline const QString StoreOnCloseQuestion = QStringLiteral("Записать изменения ?");

inline const QString AddFailedText = QStringLiteral("Новая запись не создана:\n%1");
inline const QString LongFileNameText =
    QStringLiteral("Имя файла «%1» длиннее %2 знаков и не может быть сохранено. Выберите файл с более "
                   "коротким именем; прежнее имя оставлено.");

// Puts the name the chooser stores for a chosen file (ChosenPictureName) into the box; a name
// longer than the box takes is refused with a message, and the box keeps the old one.
bool PutChosenFileName(TextBox *box, const QString &chosenPath);

class RecordWindowBase : public QWidget, public RecordView {
    Q_OBJECT
  public:
    // parentWindow: the window that was active when this one was created (or null).
    explicit RecordWindowBase(QWidget *parentWindow, QWidget *qtParent = nullptr);
    ~RecordWindowBase() override;

    // Parts by their fixed names (also their objectNames); null before build() and where the
    // window has none.
    data::DataControl *Data1() const { return data1_; }
    DataBar *Data1Bar() const { return data1Bar_; }
    // By index: a TextBox, MemoBox or CheckBoxField; null for an index the window lacks.
    QWidget *txtFields(int i) const { return txtFields_.value(i); }
    int fieldCount() const { return int(txtFields_.size()); }
    const QList<QWidget *> &fieldList() const { return txtFields_; }
    QLabel *lblLabels(int i) const { return lblLabels_.value(i); } // null where a field has none
    QPushButton *cmdAdd() const { return cmdAdd_; }
    QPushButton *cmdDelete() const { return cmdDelete_; }
    QPushButton *cmdRefresh() const { return cmdRefresh_; }
    QPushButton *cmdUpdate() const { return cmdUpdate_; }
    QPushButton *cmdGrid() const { return cmdGrid_; }
    QPushButton *CmdОтказ() const { return cmdОтказ_; }
    QTabWidget *tbsOptions() const { return tbsOptions_; } // with pages picOptions(k), if any

    const RecordWindowDecl &decl() const { return decl_; }
    // A control by its name ("txtFields(2)", "MaskEdBox1", "DBCНормативы", "cmdUpdate").
    QWidget *control(const QString &name) const;
    // Text of txtFields(i) (empty for an index it lacks).
    QString text(int i) const;
    void setText(int i, const QString &s);
    TextBox *textBox(int i) const;
    MaskedDateBox *maskBox(const QString &name) const;
    LookupCombo *lookupCombo(const QString &name) const;
    data::DataControl *lookupList(const QString &name) const;
    QPushButton *button(const QString &name) const;
    SecrecyCombo *secrecyCombo(const QString &name) const;
    // The tab page shown, and the one to show (no page: -1, nothing).
    int page() const;
    void showPage(int k);
    // Whether the control stands on a tab page that is not shown.
    bool onHiddenPage(const QWidget *w) const;
    // The key kept by "Список" (ListReturn::ToKept…), 64 bits like every Код.
    qint64 SavedCode() const { return savedCode_; }
    std::shared_ptr<data::RecordSet> recordset() const { return data1_ ? data1_->recordset() : nullptr; }

    // Edit mode: the boxes take entries, the cursor stands still; cmdUpdate says "&Записать".
    bool isEditing() const override { return editing_; }
    data::DataControl *recordCursor() const override { return data1_; }
    std::optional<RowRules> rowRules() const override;
    void whenModeApplied(QObject *context, std::function<void(bool editing)> f) override;
    // Reads the records shown again and stays on the same one (after the connection to the database
    // was made again); a window with an edit in progress keeps it on the screen, to be saved.
    void reread();
    QString browseCaption() const;
    // Bound controls changed by the user since the record was shown (edit mode).
    bool hasUnsavedEntries() const;

    QWidget *parentWindow() const { return parent_; }
    QString parentName() const { return parentName_; }
    bool activatedOnce() const { return activatedOnce_; }
    // A new record started by "Новый" waits in the cursor for "&Записать" (AddForm::Pending).
    bool newRecordPending() const { return newRecordPending_; }

    // A further button beside the fields (extra buttons follow the mode like the others).
    QPushButton *addButton(const QString &name, const QString &caption);

    // Handlers.
    virtual void Form_Activate();
    virtual void Form_Deactivate();
    virtual void Form_Unload(bool *cancel);
    virtual void Data1_Reposition();
    virtual void Data1_Validate(int action, bool *cancel);
    virtual void Data1_Error(int number, const QString &text, bool *suppress);
    virtual void cmdAdd_Click();
    virtual void cmdDelete_Click();
    virtual void cmdRefresh_Click();
    virtual void cmdUpdate_Click();
    virtual void cmdGrid_Click();
    virtual void CmdОтказ_Click();
    // Enter (key code 13) or another key in a control of the window, by the control's name.
    virtual void KeyDown(const QString &control, int keyCode);
    // Runs after every ApplyMode: what the mode rules of ApplyMode do not cover. The default
    // re-locks never-editable boxes, shows the date boxes or their masks for the mode, and guards
    // the placeholder row.
    virtual void UpdateControls();

  signals:
    // After every ApplyMode.
    void modeApplied(bool editing);

  protected:
    void build(const RecordWindowDecl &decl);
    // Enters or leaves edit mode, and cmdUpdate's caption with it: "&Записать", or on leaving
    // `browse` (browseCaption() when empty).
    void setEditing(bool editing, const QString &browse = {});
    void setSavedCode(qint64 code) { savedCode_ = code; }
    void setNewRecordPending(bool pending) { newRecordPending_ = pending; }
    // Puts a control of the window's own making in the place of txtFields(i) (bind it too).
    void replaceField(int i, QWidget *box) {
        if (i >= 0 && i < txtFields_.size()) txtFields_[i] = box;
    }
    // Display of the record on a cursor move, beyond the bound controls.
    virtual void showRecord() {}
    // Pending form, after NewRecord; started: the user agreed and the cursor holds the new record.
    virtual void prepareNewRecord(bool started) { (void)started; }
    // Stored form: fields of the new record before it is stored. Default: every lookup that takes
    // the placeholder row gets its key.
    virtual void setNewRecordDefaults();
    // Stored form, a failure while storing the new record: the add is already undone and the window
    // is back in browse mode on the record it showed. Default: AddFailedText.
    virtual void newRecordFailed(const data::DbError &e);
    // Stored form, before a save: lookup combos without a name take the placeholder row.
    virtual void beforeSave();
    // The database refused to store the record (the window stays in edit mode). Default: SaveFailedText.
    virtual void saveRefused(const data::DbError &e);
    // Binds a control of the window's own making to Data1; its entries count as the others do.
    void bindControl(BoundControl *c);
    // Moves to the last and back to the first record when the source holds any.
    void moveLastFirst();
    // The steps of the first activation.
    virtual void followParent();
    // The window is shown in its child-window frame for the first time (placement at creation).
    virtual void framed(QMdiSubWindow *frame) { (void)frame; }
    // The window's layout: by default the standard tree, which a window may extend or replace.
    // It runs in build(), once every control of the declaration is made and bound:
    //     Column{                                                          "main"
    //         Row{Column{fieldForm() "grid", pageTabs()} "fields", sideButtons() "side"} "top",
    //         bottomButtons() "bottom",
    //         Data1Bar}
    virtual layouts::Node layoutTree();
    // The pieces of the standard tree. The rows of the fields outside the pages (page -1) or on
    // page k, label cell beside field cell; each field cell is named after its first box
    // ("txtFields(1)"), so a window can extend it (fieldForm().find("txtFields(1)")->add(...)).
    // Fields declared placedApart are left out, for the window to place.
    layouts::Form fieldForm(int page = -1) const;
    layouts::Node pageTabs() const;      // tbsOptions with the rows of each page, at its top
    layouts::Node sideButtons() const;   // cmdUpdate, the added buttons, the spare height
    layouts::Node bottomButtons() const; // cmdAdd, cmdDelete, cmdRefresh, cmdGrid, CmdОтказ
    // Controls of the window's own making that bind to Data1 (bindControl), made once the
    // declared ones are and before the layout; controls that bind nothing are best made before
    // build().
    virtual void makeOwnControls() {}
    // "Список" with ListReturn::ToKept…: back from the list, read again and on the kept key.
    virtual void returnFromList();

    bool event(QEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    bool eventFilter(QObject *o, QEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;

  private:
    friend bool EditOrSave(RecordWindowBase &w);
    friend void ApplyMode(RecordWindowBase &w);
    // The steps of build(): the controls made, named and bound; the layout; the handlers; the
    // first read.
    struct FieldRow {
        int page = -1;
        bool apart = false;
        QList<QWidget *> label;             // the label, the buttons in its cell
        QList<QPair<QWidget *, int>> boxes; // the boxes (or their cells) and buttons, with stretch
        QString name;                       // the name of its first box
    };
    void makeControls();
    void makePages();
    void makeFields();
    // The bound control of a field and what stands in its place (the box, or a cell with its
    // masked box or combo laid over it).
    std::pair<QWidget *, QWidget *> makeBox(const FieldDecl &f, const QString &accessible);
    void connectHandlers();
    void firstRead();
    void remember(QWidget *w, const QString &name);
    void attachFrame();
    void watchKeys(QWidget *w, const QString &name);
    // The record bar's move a key stands for (Ctrl+PgUp/PgDn, Ctrl+Home/End), in browse mode.
    std::optional<data::DataControl::Action> recordKey(const QKeyEvent &k) const;
    void addNewStored();
    void savePending();
    void saveStored();
    template <class F> void guarded(F &&f);

    data::DataControl *data1_ = nullptr;
    DataBar *data1Bar_ = nullptr;
    QList<QWidget *> txtFields_;
    QList<QLabel *> lblLabels_;
    QPushButton *cmdAdd_ = nullptr;
    QPushButton *cmdDelete_ = nullptr;
    QPushButton *cmdRefresh_ = nullptr;
    QPushButton *cmdUpdate_ = nullptr;
    QPushButton *cmdGrid_ = nullptr;
    QPushButton *cmdОтказ_ = nullptr;
    QTabWidget *tbsOptions_ = nullptr;
    RecordWindowDecl decl_;
    QPointer<QWidget> parent_;
    QString parentName_;
    bool activatedOnce_ = false;
    bool lastEditing_ = false;
    bool editing_ = false;
    bool newRecordPending_ = false;
    qint64 savedCode_ = 0;
    bool placed_ = false;
    QPointer<QMdiSubWindow> frame_;
    QHash<QString, QPointer<QWidget>> named_;
    QHash<QObject *, QString> keyNames_;
    QList<BoundControl *> bound_;
    QList<FieldRow> rows_;
    QBoxLayout *side_ = nullptr;
    QList<QWidget *> pages_;
    bool listOpen_ = false;
};

} // namespace nortap::forms
