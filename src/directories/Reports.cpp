/*
 * Sets up the survey reports window, whose issuing organisation is picked from a lookup list. The
 * button beside the list opens the organisations window by name through WindowRegistry. That
 * window takes its mode from the global OwnerMode, which is therefore set just before.
 */
#include "Reports.h"

#include "data/Schema.h"
#include "forms/WindowRegistry.h"
#include "forms/core/ProgramValues.h"

#include <QMdiArea>

namespace nortap::directories {

frmОтчет::frmОтчет(QWidget *parentWindow, QWidget *qtParent) : RecordWindowBase(parentWindow, qtParent) {
    using F = forms::FieldDecl;
    forms::RecordWindowDecl s;
    s.caption = QStringLiteral("Отчет");
    s.source = data::schema::reports();
    forms::LookupDecl issuer{QStringLiteral("DBCОрганизации"), QStringLiteral("Организация"),
                             QStringLiteral("DatОрганизация"), QStringLiteral("Организации"),
                             QStringLiteral("Краткое наименование")};
    // Number 1 is not used, so a field's number is not its position in this list: the issuer comes
    // second and is number 2.
    s.fields = {
        {0, QStringLiteral("Наименование:"), QStringLiteral("Имя"), 50},
        F::lookupOf(2, QString(), QStringLiteral("Краткое наименование"), issuer)
            .withButton(QStringLiteral("cmdОрганизация"), QStringLiteral("Организация")),
        {3, QStringLiteral("Номер:"), QStringLiteral("Номер"), 50},
        F::date(4, QStringLiteral("Выпущен:"), QStringLiteral("Выпущен"), QStringLiteral("MaskEdBox1")),
        {5, QStringLiteral("Дело:"), QStringLiteral("Дело"), 50},
    };
    // The issuer and the date have entries both for their own control and for the text box of the
    // same number; either way Enter goes on to the same next field.
    s.enterOrder = {
        {QStringLiteral("txtFields(0)"), {QStringLiteral("DBCОрганизации")}},
        {QStringLiteral("DBCОрганизации"), {QStringLiteral("txtFields(3)")}},
        {QStringLiteral("txtFields(2)"), {QStringLiteral("txtFields(3)")}},
        {QStringLiteral("txtFields(3)"), {QStringLiteral("MaskEdBox1")}},
        {QStringLiteral("txtFields(4)"), {QStringLiteral("txtFields(5)")}},
        {QStringLiteral("MaskEdBox1"), {QStringLiteral("txtFields(5)")}},
        {QStringLiteral("txtFields(5)"), {QStringLiteral("cmdUpdate")}},
    };
    s.addForm = forms::AddForm::Stored;
    s.guardButtons = {QStringLiteral("cmdDelete"), QStringLiteral("cmdUpdate"),
                      QStringLiteral("cmdОрганизация")};
    s.busyBeforeActions = true;
    s.follow = {QStringLiteral("Отчет"), {QStringLiteral("frmНортап")}, {}};
    s.refreshOnClose = {{QStringLiteral("frmНортап"), QStringLiteral("DatОтчет")}};
    build(s);
    if (auto *l = lookupList(QStringLiteral("DatОрганизация"))) l->setCaption(QStringLiteral("Организации"));
    // button finds the control by name, so this has to follow build.
    cmdОрганизация = button(QStringLiteral("cmdОрганизация"));
    connect(cmdОрганизация, &QPushButton::clicked, this, [this] { cmdОрганизация_Click(); });
}

void frmОтчет::cmdОрганизация_Click() {
    // Has to precede open, as the frmОрганизации constructor copies the flag. A window already
    // built keeps its own mode.
    OwnerMode = false;
    if (QWidget *w = WindowRegistry::instance().open(QStringLiteral("frmОрганизации"))) {
        w->show();
        w->raise();
    }
}

NORTAP_REGISTER_WINDOW("frmОтчет", [](QWidget *p) { return new frmОтчет(p); });

} // namespace nortap::directories
