/*
 * Edits the coordinate systems, hiding X, Y and Z when the record's secrecy class calls for it and
 * checking the definition text with PROJ. Showing a record masks the three boxes first and then
 * lets the class decide. The state of that mask in turn decides whether the record may be saved or
 * deleted. A save passes the PROJ check, then the base class with the change date added in
 * beforeSave, and finally shows the stored record again. The definition's name or error is updated
 * beside its box as the text changes.
 */
#include "CoordinateSystems.h"

#include "data/Geodesy.h"
#include "data/Schema.h"
#include "forms/Notes.h"
#include "forms/Placement.h"
#include "forms/SecrecyMask.h"
#include "forms/WindowRegistry.h"
#include "forms/core/Dialogs.h"
#include "forms/core/Failures.h"
#include "forms/core/Session.h"

#include <QDate>
#include <QLabel>
#include <QMdiSubWindow>

namespace nortap::directories {

using forms::FieldDecl;
using forms::FieldKind;

namespace {
// Shared by the field list and hasDefinitionColumn(), so the box and the test for its column
// cannot come to name different fields.
const QString Definition = QStringLiteral("Определение");
} // namespace

frmНоменклатура::frmНоменклатура(QWidget *parentWindow, QWidget *qtParent)
    : RecordWindowBase(parentWindow, qtParent) {
    forms::RecordWindowDecl s;
    s.caption = QStringLiteral("Номенклатура");
    s.source = data::schema::coordinateSystems();
    // The list order is the order on the form, while the number is the box's index, so 9 stands
    // between 5 and 6. Other code relies on these numbers: 1 to 3 are masked, 9 is the definition
    // and 6 the note.
    s.fields = {
        {0, QStringLiteral("Имя:"), QStringLiteral("Номенклатура.Имя"), 50},
        {1, QStringLiteral("X:"), QStringLiteral("X"), 50},
        {2, QStringLiteral("Y:"), QStringLiteral("Y"), 50},
        {3, QStringLiteral("Z:"), QStringLiteral("Z"), 50},
        {4, QStringLiteral("Угол:"), QStringLiteral("Угол"), 50},
        {5, QStringLiteral("Способ:"), QStringLiteral("Способ"), 50},
        // How PROJ knows the system; a local system without one keeps working as before.
        FieldDecl(9, QStringLiteral("Определение:"), Definition, 0),
        FieldDecl(6, QString(), QStringLiteral("Примечание"), 0, FieldKind::Memo)
            .withButton(QStringLiteral("cmdprim"), QStringLiteral("Примечание")),
        FieldDecl::secrecy(QStringLiteral("Секретность:"), QStringLiteral("Секрет"), QStringLiteral("Combo1"),
                           true),
        // The creator's name comes through the join: a box that wrote it back would rename a login.
        {8, QStringLiteral("Оператор:"), QStringLiteral("Пользователи.Имя"), 0, FieldKind::Locked},
        {7, QStringLiteral("Изменен:"), QStringLiteral("Изменен"), 0, FieldKind::Locked},
    };
    s.addForm = forms::AddForm::Stored;
    s.numericFields = QStringLiteral("1,2,3");
    s.guardButtons = {QStringLiteral("cmdDelete"), QStringLiteral("cmdUpdate")};
    auto next = [&s](int from, const QString &to) {
        s.enterOrder.insert(QStringLiteral("txtFields(%1)").arg(from), {to});
    };
    // Enter goes 0 to 1, 1 to 2 and so on up to 4 to 5. From 5 it jumps straight to the note in 6,
    // passing over the definition box; from 9 it goes to 6 as well.
    for (int i = 0; i <= 4; ++i)
        next(i, QStringLiteral("txtFields(%1)").arg(i + 1));
    next(5, QStringLiteral("txtFields(6)"));
    next(9, QStringLiteral("txtFields(6)"));
    next(6, QStringLiteral("Combo1"));
    next(7, QStringLiteral("txtFields(8)"));
    // An entry with an empty list: Enter in box 7 leads to 8, and from there no further box is
    // named.
    s.enterOrder.insert(QStringLiteral("txtFields(8)"), {});
    s.enterOrder.insert(QStringLiteral("Combo1"), {QStringLiteral("cmdUpdate")});
    s.follow = {QStringLiteral("Номенклатура"), {QStringLiteral("frmНортап")}, {}};
    s.refreshOnClose = {{QStringLiteral("frmНортап"), QStringLiteral("DatНоменклатура")}};
    s.busyBeforeActions = true;
    s.listReturn = forms::ListReturn::ToKeptOwnClass;
    // Created before build(), because layoutTree() puts this label into the layout.
    lblОпределение = new QLabel(this);
    lblОпределение->setObjectName(QStringLiteral("lblОпределение"));
    lblОпределение->setAccessibleName(QStringLiteral("Система координат по определению"));
    lblОпределение->setWordWrap(true);
    lblОпределение->setFixedWidth(240);
    lblОпределение->setTextInteractionFlags(Qt::TextSelectableByMouse);
    build(s);
    // The box exists only after build(), so text that build() put into it came before this
    // connection. The direct call that follows covers that first text.
    connect(textBox(9), &QLineEdit::textChanged, this, [this] { showDefinitionName(); });
    showDefinitionName();
    // Combo1 and cmdprim stay null until these two lines run, and UpdateControls() takes a null
    // cmdprim as the sign that the window is still being built.
    Combo1 = secrecyCombo(QStringLiteral("Combo1"));
    cmdprim = button(QStringLiteral("cmdprim"));
    connect(cmdprim, &QPushButton::clicked, this, [this] { forms::reported([this] { cmdprim_Click(); }); });
    // Checked again for the record now shown; until then nothing of X, Y and Z shows.
    showRecord();
    UpdateControls();
}

bool frmНоменклатура::masked() const {
    return forms::isMasked(textBox(1));
}

void frmНоменклатура::showRecord() {
    const QList<QLineEdit *> boxes = {textBox(1), textBox(2), textBox(3)};
    // Masked before anything is looked up, so a missing record set or an exception further down
    // leaves the asterisks in place instead of the previous record's state.
    for (QLineEdit *b : boxes)
        forms::setMasked(b, true);
    auto rs = recordset();
    if (!rs) return;
    // Without a current record the class is passed on as a null QVariant.
    const QVariant cls = rs->hasCurrent() ? rs->value(QStringLiteral("Секрет")) : QVariant();
    forms::ApplySecrecyMask(rs->database(), boxes, cls);
}

forms::layouts::Node frmНоменклатура::layoutTree() {
    using namespace forms::layouts;
    // find() returns a pointer into this tree, so adding to the row changes the tree that is
    // returned. If the definition box has no row of its own, the label gets a new row in the grid
    // with an empty first cell.
    Node tree = RecordWindowBase::layoutTree();
    // The system the definition names, beside the definition.
    if (Node *row = tree.find(QStringLiteral("txtFields(9)")))
        row->add(lblОпределение);
    else
        tree.find(QStringLiteral("grid"))->add(FormRow{Node(), lblОпределение});
    return tree;
}

// False without a record set as well as without the column. In both cases the definition box is
// disabled and a save skips the PROJ check.
bool frmНоменклатура::hasDefinitionColumn() const {
    auto rs = recordset();
    return rs && rs->hasField(Definition);
}

void frmНоменклатура::showDefinitionName() {
    if (!lblОпределение) return;
    // Trimmed exactly as in cmdUpdate_Click(), so the verdict shown here is about the same text
    // the save will test.
    const QString text = textBox(9)->text().trimmed();
    if (text.isEmpty()) {
        lblОпределение->clear();
        lblОпределение->setToolTip({});
        return;
    }
    const data::geodesy::SystemInfo s = data::geodesy::DescribeSystem(text);
    const QString shown = s.ok ? s.name : QStringLiteral("Ошибка: ") + s.error;
    lblОпределение->setText(shown);
    lblОпределение->setToolTip(shown);
    // The normal colour is taken from the window's palette, not the label's, because the label may
    // still be dark red from an earlier refusal.
    QPalette p = lblОпределение->palette();
    p.setColor(QPalette::WindowText, s.ok ? palette().color(QPalette::WindowText) : QColor(Qt::darkRed));
    lblОпределение->setPalette(p);
}

void frmНоменклатура::UpdateControls() {
    // build() already runs with this class's overrides in effect, so this can be reached before
    // cmdprim is assigned. Only the base rules apply then.
    if (!cmdprim) {
        RecordWindowBase::UpdateControls();
        return;
    }
    // A register made before the definition column, opened by whoever may not add it.
    if (!hasDefinitionColumn()) textBox(9)->setEnabled(false);
    cmdprim->setEnabled(true);
    // The X box tells: the three are masked together.
    const bool hidden = masked();
    cmdUpdate()->setEnabled(!hidden);
    // This can only take the right to delete away. A button that is already disabled stays so,
    // whatever the mask says.
    if (cmdDelete()->isEnabled()) cmdDelete()->setEnabled(!hidden);
    // The class combo for the mode, the placeholder guard, the never-editable boxes.
    RecordWindowBase::UpdateControls();
}

// Оператор receives the user's code, while the locked box 8 shows the name that the join finds for
// it.
void frmНоменклатура::setNewRecordDefaults() {
    RecordWindowBase::setNewRecordDefaults();
    auto rs = recordset();
    rs->setValue(QStringLiteral("Оператор"), session().userCode());
    rs->setValue(QStringLiteral("Изменен"), QDate::currentDate());
}

void frmНоменклатура::beforeSave() {
    RecordWindowBase::beforeSave();
    // The change date goes into the store of the entries, never into a second one of its own.
    auto rs = recordset();
    if (!rs || !rs->hasCurrent()) return;
    // edit() is called only when no edit is open, so a record being added or changed keeps its
    // mode and its entries.
    if (rs->editMode() == data::RecordSet::EditMode::None) rs->edit();
    rs->setValue(QStringLiteral("Изменен"), QDate::currentDate());
}

// The mode is read before the base call because that call changes it. A refused definition returns
// before the base is reached, so the window stays in the edit with the text still in its box. An
// empty definition is accepted without asking PROJ.
void frmНоменклатура::cmdUpdate_Click() {
    const bool saving = isEditing();
    if (saving && hasDefinitionColumn()) {
        // Stored only when PROJ understands it: every later use (the card, the exports) relies on it.
        const QString text = textBox(9)->text().trimmed();
        if (!text.isEmpty()) {
            const data::geodesy::SystemInfo s = data::geodesy::DescribeSystem(text);
            if (!s.ok) {
                dialogs().message(QStringLiteral("Определение системы координат не принято: %1.\n\nУкажите "
                                                 "код EPSG (например, EPSG:28408) или строку PROJ "
                                                 "(+proj=tmerc ...), либо оставьте поле пустым.")
                                      .arg(s.error));
                textBox(9)->setFocus();
                return;
            }
        }
    }
    RecordWindowBase::cmdUpdate_Click();
    // Goes on only after a completed save: the window was editing before the base call and no
    // longer is. Still editing means the record was not stored.
    if (!saving || isEditing()) return;
    // Stored: the mask, the date and the buttons for the entry as it is now.
    Data1_Reposition();
    if (cmdAdd()->isEnabled()) cmdAdd()->setFocus();
}

// 6 is the index of the Примечание box in the constructor's field list.
void frmНоменклатура::cmdprim_Click() {
    forms::FrmПримечание2::open(*this, 6);
}

void frmНоменклатура::framed(QMdiSubWindow *frame) {
    // Only the height is chosen here; the horizontal position stays as it was.
    frame->move(frame->x(), forms::TopAboveMiddle(frame));
}

NORTAP_REGISTER_WINDOW("frmНоменклатура", [](QWidget *p) { return new frmНоменклатура(p); });

} // namespace nortap::directories
