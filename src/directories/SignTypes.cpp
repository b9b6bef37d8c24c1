/*
 * Declares the sign types window, where each sign refers to a regulation and a mark type, and
 * gives it buttons that open those two directories and the note. A new record starts on the
 * placeholder rows through references_, which keeps the keys it set. If the add fails,
 * newRecordFailed() asks the same object which table was short of a row and names it to the user.
 */
#include "SignTypes.h"

#include "data/Schema.h"
#include "forms/Notes.h"
#include "forms/WindowRegistry.h"
#include "forms/core/Dialogs.h"
#include "forms/core/Failures.h"

namespace nortap::directories {

using forms::FieldDecl;
using forms::FieldKind;
using forms::LookupDecl;

frmТипыЗнаков::frmТипыЗнаков(QWidget *parentWindow, QWidget *qtParent)
    : RecordWindowBase(parentWindow, qtParent) {
    forms::RecordWindowDecl s;
    s.caption = QStringLiteral("Типы Знаков (справочник)");
    s.source = data::schema::signTypes();
    // The regulation first: a new record and a save take its placeholder before the mark's.
    s.fields = {
        {0, QStringLiteral("Наименование:"), QStringLiteral("Наименование"), 50},
        FieldDecl::lookupOf(1, QString(), QStringLiteral("Нормативы.Имя"),
                            LookupDecl{QStringLiteral("DBCНормативы"), QStringLiteral("Нормативы"),
                                       QStringLiteral("DatНормативы"), QStringLiteral("Нормативы"),
                                       QStringLiteral("Имя")})
            .withButton(QStringLiteral("CmdНормативы"), QStringLiteral("Нормативы")),
        {2, QStringLiteral("Пункт:"), QStringLiteral("Пункт"), 50},
        FieldDecl::lookupOf(3, QString(), QStringLiteral("Марки.Имя"),
                            LookupDecl{QStringLiteral("DBCМарка"), QStringLiteral("Марка"),
                                       QStringLiteral("DatМарки"), QStringLiteral("Марки"),
                                       QStringLiteral("Имя")})
            .withButton(QStringLiteral("cmdМарка"), QStringLiteral("Марка")),
        FieldDecl(4, QString(), QStringLiteral("Примечание"), 0, FieldKind::Memo)
            .withButton(QStringLiteral("CmdПримечание"), QStringLiteral("Примечание")),
    };
    s.addForm = forms::AddForm::Stored;
    s.guardButtons = {QStringLiteral("cmdDelete"), QStringLiteral("cmdUpdate"),
                      QStringLiteral("CmdНормативы"), QStringLiteral("cmdМарка")};
    auto order = [&s](const QString &from, const QStringList &to) { s.enterOrder.insert(from, to); };
    // Enter passes through the combo boxes, not the text boxes of fields 1 and 3. Those two still
    // get an entry with the same successor as their combo box, so the walk goes on from whichever
    // of the pair has the focus.
    order(QStringLiteral("txtFields(0)"), {QStringLiteral("DBCНормативы")});
    order(QStringLiteral("DBCНормативы"), {QStringLiteral("txtFields(2)")});
    order(QStringLiteral("txtFields(1)"), {QStringLiteral("txtFields(2)")});
    order(QStringLiteral("txtFields(2)"), {QStringLiteral("DBCМарка")});
    order(QStringLiteral("DBCМарка"), {QStringLiteral("txtFields(4)")});
    order(QStringLiteral("txtFields(3)"), {QStringLiteral("txtFields(4)")});
    order(QStringLiteral("txtFields(4)"), {QStringLiteral("cmdUpdate")});
    s.follow = {QStringLiteral("Тип"), {QStringLiteral("frmНортап")}, {}};
    s.refreshOnClose = {{QStringLiteral("frmНортап"), QStringLiteral("DatТипыЗнаков")}};
    build(s);
    // The buttons are found by the names used in withButton() and guardButtons, so a renamed
    // button must be changed in each place.
    CmdНормативы = button(QStringLiteral("CmdНормативы"));
    cmdМарка = button(QStringLiteral("cmdМарка"));
    CmdПримечание = button(QStringLiteral("CmdПримечание"));
    // Every click runs inside forms::reported, so a new button handler should be connected through
    // this helper too.
    auto handle = [this](QPushButton *b, void (frmТипыЗнаков::*h)()) {
        connect(b, &QPushButton::clicked, this, [this, h] { forms::reported([&] { (this->*h)(); }); });
    };
    handle(CmdНормативы, &frmТипыЗнаков::CmdНормативы_Click);
    handle(cmdМарка, &frmТипыЗнаков::cmdМарка_Click);
    handle(CmdПримечание, &frmТипыЗнаков::CmdПримечание_Click);
    // Run again now that the pointers are set: until then UpdateControls() finds CmdПримечание
    // null and leaves the button alone.
    UpdateControls();
}

void frmТипыЗнаков::UpdateControls() {
    // The placeholder guard, which takes the two directories' buttons too.
    RecordWindowBase::UpdateControls();
    // The note button is left out of guardButtons and switched on after the base call, so the note
    // can be opened on the placeholder row as well.
    if (CmdПримечание) CmdПримечание->setEnabled(true);
}

void frmТипыЗнаков::CmdНормативы_Click() {
    WindowRegistry::instance().open(QStringLiteral("frmНормативы"));
}

void frmТипыЗнаков::cmdМарка_Click() {
    WindowRegistry::instance().open(QStringLiteral("frmМарки"));
}

// The 4 is the number of the memo field Примечание in the declaration and must follow it if the
// fields are renumbered.
void frmТипыЗнаков::CmdПримечание_Click() {
    forms::FrmПримечание2::open(*this, 4);
}

// The lookups are set in declaration order, so when both directories are empty the failure is
// noted for Нормативы and Марки is not reached.
void frmТипыЗнаков::setNewRecordDefaults() {
    references_.set(*this);
}

// An empty name means the failure had nothing to do with a missing row, and the base class reports
// it. Otherwise the user sees, for example, "В таблице 'Марки' нет записей."
void frmТипыЗнаков::newRecordFailed(const data::DbError &e) {
    const QString table = references_.lacking(recordset()->database(), e);
    if (table.isEmpty())
        RecordWindowBase::newRecordFailed(e);
    else
        dialogs().message(NoRowsText(table));
}

NORTAP_REGISTER_WINDOW("frmТипыЗнаков", [](QWidget *p) { return new frmТипыЗнаков(p); });

} // namespace nortap::directories
