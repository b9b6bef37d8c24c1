#include "Inspections.h"

#include "data/Inspections.h"
#include "data/Schema.h"
#include "forms/WindowRegistry.h"
#include "points/PointCard.h"

#include <QMdiArea>

namespace nortap::points {

namespace {

// The card's line of the last inspection, after the inspections of its point changed.
void refreshCard() {
    if (auto *card = frmНортап::find()) card->ShowLastInspection();
}

} // namespace

frmОбследования::frmОбследования(QWidget *parentWindow, QWidget *qtParent)
    : RecordWindowBase(parentWindow, qtParent) {
    using F = forms::FieldDecl;
    if (auto *nav = frmНавигатор::find()) point_ = nav->CurrentCode();
    forms::RecordWindowDecl s;
    s.caption = QStringLiteral("Обследования");
    s.source = data::inspectionsOf(point_);
    forms::LookupDecl state{QStringLiteral("DBCСостояние"), QStringLiteral("Состояние"),
                            QStringLiteral("DatСостояния"), data::schema::InspectionStates,
                            QStringLiteral("Наименование")};
    forms::LookupDecl organisation{QStringLiteral("DBCОрганизация"), QStringLiteral("Организация"),
                                   QStringLiteral("DatОрганизация"), QStringLiteral("Организации"),
                                   QStringLiteral("Краткое наименование")};
    s.fields = {
        F::date(0, QStringLiteral("Дата:"), QStringLiteral("Дата"), QStringLiteral("MaskEdBox1")),
        F::lookupOf(1, QStringLiteral("Состояние:"), QStringLiteral("Наименование"), state),
        F::lookupOf(2, QStringLiteral("Организация:"), QStringLiteral("Краткое наименование"), organisation),
        {3, QStringLiteral("Обследователь:"), QStringLiteral("Обследователь"), 100},
        {4, QStringLiteral("Внешний знак:"), QStringLiteral("Знак"), 100},
        {5, QStringLiteral("Примечание"), QStringLiteral("Примечание"), 0, forms::FieldKind::Memo},
    };
    s.enterOrder = {
        {QStringLiteral("MaskEdBox1"), {QStringLiteral("DBCСостояние")}},
        {QStringLiteral("DBCСостояние"), {QStringLiteral("DBCОрганизация")}},
        {QStringLiteral("DBCОрганизация"), {QStringLiteral("txtFields(3)")}},
        {QStringLiteral("txtFields(3)"), {QStringLiteral("txtFields(4)")}},
        {QStringLiteral("txtFields(4)"), {QStringLiteral("txtFields(5)")}},
        {QStringLiteral("txtFields(5)"), {QStringLiteral("cmdUpdate")}},
    };
    // "Новый" stores the inspection at once, of the point and of today, and edits it.
    s.addForm = forms::AddForm::Stored;
    s.keepsParent = false;
    s.rowCreated = [](data::Database &, qint64) { refreshCard(); };
    s.rowDeleted = [](data::Database &, qint64) { refreshCard(); };
    build(s);
    if (auto *l = lookupList(QStringLiteral("DatОрганизация"))) l->setCaption(QStringLiteral("Организации"));
    if (auto *l = lookupList(QStringLiteral("DatСостояния"))) l->setCaption(QStringLiteral("Состояния"));
    showCaption();
}

void frmОбследования::showCaption() {
    QString name;
    if (auto *card = frmНортап::find())
        if (card->text(0).size()) name = card->text(0);
    setWindowTitle(name.isEmpty() ? QStringLiteral("Обследования")
                                  : QStringLiteral("Обследования нортапа '") + name + QLatin1Char('\''));
}

void frmОбследования::FollowNavigator(qint64 code) {
    // A move in the middle of an edit would put the entries on another point.
    if (code == point_ || isEditing()) return;
    point_ = code;
    Data1->setRecordSource(data::inspectionsOf(code));
    Data1->refresh();
    showCaption();
}

void frmОбследования::Data1_Reposition() {
    RecordWindowBase::Data1_Reposition();
    refreshCard();
}

void frmОбследования::UpdateControls() {
    RecordWindowBase::UpdateControls();
    // Without a point nothing can be inspected.
    if (!point_) cmdAdd->setEnabled(false);
}

void frmОбследования::setNewRecordDefaults() {
    RecordWindowBase::setNewRecordDefaults();
    recordset()->setValue(QStringLiteral("Точка"), point_);
    recordset()->setValue(QStringLiteral("Дата"), QDateTime(QDate::currentDate(), QTime(0, 0)));
}

NORTAP_REGISTER_WINDOW("frmОбследования", [](QWidget *p) { return new frmОбследования(p); });

} // namespace nortap::points
