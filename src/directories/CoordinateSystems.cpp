/*
 * Shows the entries of Номенклатура with X, Y and Z masked according to the class in Секрет.
 * showRecord sets the mask, and UpdateControls then reads it back from the X box to decide on
 * saving and deleting, so the mask has to be settled first. The change date is written when an
 * entry is added and again before it is saved.
 */
#include "CoordinateSystems.h"

#include "data/Schema.h"
#include "forms/Notes.h"
#include "forms/Placement.h"
#include "forms/SecrecyMask.h"
#include "forms/WindowRegistry.h"
#include "forms/core/Session.h"

#include <QDate>
#include <QMdiSubWindow>

namespace nortap::directories {

using forms::FieldDecl;
using forms::FieldKind;

frmНоменклатура::frmНоменклатура(QWidget *parentWindow, QWidget *qtParent)
    : RecordWindowBase(parentWindow, qtParent) {
    forms::RecordWindowDecl s;
    s.caption = QStringLiteral("Номенклатура");
    s.source = data::schema::coordinateSystems();
    s.fields = {
        {0, QStringLiteral("Имя:"), QStringLiteral("Номенклатура.Имя"), 50},
        {1, QStringLiteral("X:"), QStringLiteral("X"), 50},
        {2, QStringLiteral("Y:"), QStringLiteral("Y"), 50},
        {3, QStringLiteral("Z:"), QStringLiteral("Z"), 50},
        {4, QStringLiteral("Угол:"), QStringLiteral("Угол"), 50},
        {5, QStringLiteral("Способ:"), QStringLiteral("Способ"), 50},
        FieldDecl(6, QString(), QStringLiteral("Примечание"), 0, FieldKind::Memo)
            .withButton(QStringLiteral("cmdprim"), QStringLiteral("Примечание")),
        FieldDecl::secrecy(QStringLiteral("Секретность:"), QStringLiteral("Секрет"), QStringLiteral("Combo1"),
                           true),
        // The creator's name comes through the join: a box that wrote it back would rename a login.
        {8, QStringLiteral("Оператор:"), QStringLiteral("Пользователи.Имя"), 0, FieldKind::Locked},
        {7, QStringLiteral("Изменен:"), QStringLiteral("Изменен"), 0, FieldKind::Locked},
    };
    s.addForm = forms::AddForm::Stored;
    // Box indexes of X, Y and Z; Угол, index 4, is not among them.
    s.numericFields = QStringLiteral("1,2,3");
    s.guardButtons = {QStringLiteral("cmdDelete"), QStringLiteral("cmdUpdate")};
    auto next = [&s](int from, const QString &to) {
        s.enterOrder.insert(QStringLiteral("txtFields(%1)").arg(from), {to});
    };
    // Chains the first boxes: i = 0 leads from txtFields(0) to txtFields(1), i = 4 from
    // txtFields(4) to txtFields(5).
    for (int i = 0; i <= 4; ++i)
        next(i, QStringLiteral("txtFields(%1)").arg(i + 1));
    next(5, QStringLiteral("txtFields(6)"));
    next(6, QStringLiteral("Combo1"));
    next(7, QStringLiteral("txtFields(8)"));
    // An empty target list ends the chain of the two locked boxes; the editable ones go on from
    // Combo1 to cmdUpdate.
    s.enterOrder.insert(QStringLiteral("txtFields(8)"), {});
    s.enterOrder.insert(QStringLiteral("Combo1"), {QStringLiteral("cmdUpdate")});
    s.follow = {QStringLiteral("Номенклатура"), {QStringLiteral("frmНортап")}, {}};
    s.refreshOnClose = {{QStringLiteral("frmНортап"), QStringLiteral("DatНоменклатура")}};
    s.busyBeforeActions = true;
    s.listReturn = forms::ListReturn::ToKeptOwnClass;
    // Virtual calls made from here already reach the overrides of this class, while Combo1 and
    // cmdprim are still null. UpdateControls tests cmdprim for that reason.
    build(s);
    Combo1 = secrecyCombo(QStringLiteral("Combo1"));
    cmdprim = button(QStringLiteral("cmdprim"));
    // The handler swallows exceptions because Qt does not support one leaving a slot into the
    // event loop.
    connect(cmdprim, &QPushButton::clicked, this, [this] {
        try {
            cmdprim_Click();
        } catch (...) {
        }
    });
    // Checked again for the record now shown; until then nothing of X, Y and Z shows.
    showRecord();
    // Has to follow showRecord(), since it reads the mask from the X box.
    UpdateControls();
}

bool frmНоменклатура::masked() const {
    return forms::isMasked(textBox(1));
}

// Masks before looking at the record, so leaving early without a record set keeps the values
// hidden. Without a current row an invalid QVariant is passed as the class.
void frmНоменклатура::showRecord() {
    const QList<QLineEdit *> boxes = {textBox(1), textBox(2), textBox(3)};
    for (QLineEdit *b : boxes)
        forms::setMasked(b, true);
    auto rs = recordset();
    if (!rs) return;
    const QVariant cls = rs->hasCurrent() ? rs->value(QStringLiteral("Секрет")) : QVariant();
    forms::ApplySecrecyMask(rs->database(), boxes, cls);
}

void frmНоменклатура::UpdateControls() {
    if (!cmdprim) {
        RecordWindowBase::UpdateControls();
        return;
    }
    cmdprim->setEnabled(true);
    // The X box tells: the three are masked together.
    const bool hidden = masked();
    cmdUpdate->setEnabled(!hidden);
    // Only takes the permission away: a cmdDelete that is already disabled stays so, even when
    // nothing is masked.
    if (cmdDelete->isEnabled()) cmdDelete->setEnabled(!hidden);
    // The class combo for the mode, the placeholder guard, the never-editable boxes.
    RecordWindowBase::UpdateControls();
}

// Оператор receives the user's code, while box 8 shows the name that the join finds for it.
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
    // An edit or addition in progress keeps its mode; edit() is called only when none is open,
    // before the value is set. An entry begun before midnight and saved after it gets the later
    // date.
    if (rs->editMode() == data::RecordSet::EditMode::None) rs->edit();
    rs->setValue(QStringLiteral("Изменен"), QDate::currentDate());
}

void frmНоменклатура::cmdUpdate_Click() {
    // Taken before the base call, which may end the editing. Still editing afterwards means that
    // nothing was stored, so the display is left alone.
    const bool saving = isEditing();
    RecordWindowBase::cmdUpdate_Click();
    if (!saving || isEditing()) return;
    // Stored: the mask, the date and the buttons for the entry as it is now.
    Data1_Reposition();
    if (cmdAdd->isEnabled()) cmdAdd->setFocus();
}

void frmНоменклатура::cmdprim_Click() {
    // 6 is the box index of Примечание in the field list.
    forms::FrmПримечание2::open(*this, 6);
}

void frmНоменклатура::framed(QMdiSubWindow *frame) {
    frame->move(frame->x(), forms::TopAboveMiddle(frame));
}

NORTAP_REGISTER_WINDOW("frmНоменклатура", [](QWidget *p) { return new frmНоменклатура(p); });

} // namespace nortap::directories
