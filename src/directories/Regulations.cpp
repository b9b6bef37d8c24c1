/*
 * Declares the regulations window with four text fields and an approval date, and lets the base
 * class build and run it. The overrides look after the date mask and the keyboard focus, so that
 * several regulations can be typed in a row without the mouse.
 */
#include "Regulations.h"

#include "forms/WindowRegistry.h"

#include <QMdiArea>

namespace nortap::directories {

frmНормативы::frmНормативы(QWidget *parentWindow, QWidget *qtParent)
    : RecordWindowBase(parentWindow, qtParent) {
    forms::RecordWindowDecl s;
    s.caption = QStringLiteral("Нормативы");
    s.source = data::RecordSource::table(QStringLiteral("Нормативы"));
    s.fields = {
        {0, QStringLiteral("Наименование:"), QStringLiteral("Имя"), 50},
        {1, QStringLiteral("Издатель:"), QStringLiteral("Издатель"), 50},
        {2, QStringLiteral("Год:"), QStringLiteral("Год"), 50},
        {3, QStringLiteral("Место:"), QStringLiteral("Место"), 50},
        forms::FieldDecl::date(4, QStringLiteral("Утвержден:"), QStringLiteral("Утверждено"),
                               QStringLiteral("MaskEdBox1")),
    };
    s.guardButtons = {QStringLiteral("cmdDelete"), QStringLiteral("cmdUpdate")};
    // The date is field 4, but Enter goes to its mask box rather than to txtFields(4), and from
    // there to the save button.
    s.enterOrder = {
        {QStringLiteral("txtFields(0)"), {QStringLiteral("txtFields(1)")}},
        {QStringLiteral("txtFields(1)"), {QStringLiteral("txtFields(2)")}},
        {QStringLiteral("txtFields(2)"), {QStringLiteral("txtFields(3)")}},
        {QStringLiteral("txtFields(3)"), {QStringLiteral("MaskEdBox1")}},
        {QStringLiteral("MaskEdBox1"), {QStringLiteral("cmdUpdate")}},
    };
    s.follow = {QStringLiteral("Нормативы"), {}, {QStringLiteral("frmНавигатор")}};
    s.refreshOnClose = {{QStringLiteral("frmМарки"), QStringLiteral("DatНормативы")},
                        {QStringLiteral("frmТипыЗнаков"), QStringLiteral("DatНормативы")}};
    s.busyBeforeActions = true;
    build(s);
    // The box is looked up by the name given in field 4, so this has to follow build();
    // prepareNewRecord() writes through the pointer.
    MaskEdBox1 = maskBox(QStringLiteral("MaskEdBox1"));
}

void frmНормативы::prepareNewRecord(bool started) {
    // Only a started record empties the mask: after a declined question the mask still holds the
    // current record's date, which the next save stores.
    if (started) MaskEdBox1->setMaskText(forms::EmptyDateMask);
    txtFields(0)->setFocus();
}

// If the window is still editing after the base class has tried to save, the focus returns to the
// first box for correction. Otherwise it goes to the add button, unless that is disabled.
void frmНормативы::cmdUpdate_Click() {
    RecordWindowBase::cmdUpdate_Click();
    if (isEditing())
        txtFields(0)->setFocus();
    else if (cmdAdd()->isEnabled())
        cmdAdd()->setFocus();
}

NORTAP_REGISTER_WINDOW("frmНормативы", [](QWidget *p) { return new frmНормативы(p); });

} // namespace nortap::directories
