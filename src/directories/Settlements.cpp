/*
 * Declares the settlements directory, a window with a single name field, and leaves its behaviour
 * to RecordWindowBase through build.
 */
#include "Settlements.h"

#include "forms/WindowRegistry.h"

#include <QMdiArea>

namespace nortap::directories {

frmПоселение::frmПоселение(QWidget *parentWindow, QWidget *qtParent)
    : RecordWindowBase(parentWindow, qtParent) {
    forms::RecordWindowDecl s;
    s.caption = QStringLiteral("Поселения");
    s.source = data::RecordSource::table(QStringLiteral("Поселения"));
    s.fields = {{0, QStringLiteral("Наименование:"), QStringLiteral("Название"), 50}};
    s.guardButtons = {QStringLiteral("cmdDelete"), QStringLiteral("cmdUpdate")};
    s.follow = {QStringLiteral("Поселение"), {QStringLiteral("frmНортап")}, {}};
    // Names the list in frmНортап to refresh on closing, so that settlements added or renamed here
    // show up there.
    s.refreshOnClose = {{QStringLiteral("frmНортап"), QStringLiteral("DatПоселения")}};
    build(s);
}

NORTAP_REGISTER_WINDOW("frmПоселение", [](QWidget *p) { return new frmПоселение(p); });

} // namespace nortap::directories
