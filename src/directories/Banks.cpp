/*
 * Describes the edit window for the table Банки and adds its own reactions to cursor moves and
 * data errors. The constructor fills a local declaration and hands it to build(); after that the
 * window works through overrides of the shared record window. A move of the cursor rewrites the
 * position caption, then applies the mode, then sets the buttons. The registration at the end lets
 * the window be created by its name.
 */
#include "Banks.h"

#include "data/Log.h"
#include "data/Schema.h"
#include "data/SilentSteps.h"
#include "forms/Placement.h"
#include "forms/WindowRegistry.h"
#include "forms/core/Dialogs.h"
#include "forms/core/Twips.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScreen>

namespace nortap::directories {

frmБанки::frmБанки(QWidget *parentWindow, QWidget *qtParent) : RecordWindowBase(parentWindow, qtParent) {
    forms::RecordWindowDecl s;
    s.caption = QStringLiteral("Банки");
    s.source = data::RecordSource::table(QStringLiteral("Банки"));
    using F = forms::FieldDecl;
    // The leading number is the index the rest of the class uses for a box: text(0) in
    // UpdateControls is Наименование. Renumbering an entry here means changing those uses too.
    s.fields = {
        {0, QStringLiteral("Наименование:"), QStringLiteral("Наименование"), 100},
        {1, QStringLiteral("БИК:"), QStringLiteral("БИК"), 9},
        {2, QStringLiteral("Корр счет:"), QStringLiteral("Корсчет"), 20},
        {3, QStringLiteral("ИНН:"), QStringLiteral("ИНН"), 10},
        {4, QStringLiteral("Индекс:"), QStringLiteral("Индекс"), 6},
        {5, QStringLiteral("Город:"), QStringLiteral("Город"), 25},
        {6, QStringLiteral("Адрес:"), QStringLiteral("Адрес"), 250},
        F(7, QStringLiteral("Управляющий, Фамилия, Имя, Отчество"), QStringLiteral("Директор Фамилия"), 25)
            .named(QStringLiteral("Управляющий, фамилия")),
        F(8, QString(), QStringLiteral("Директор И О"), 40)
            .beside()
            .named(QStringLiteral("Управляющий, имя и отчество")),
        F(9, QStringLiteral("Бухгалтер Фамилия Имя Отчество"), QStringLiteral("Бухгалтер Фамилия"), 25)
            .named(QStringLiteral("Бухгалтер, фамилия")),
        F(10, QString(), QStringLiteral("Бухгалтер И О"), 40)
            .beside()
            .named(QStringLiteral("Бухгалтер, имя и отчество")),
        F(11, QStringLiteral("Телефоны"), QStringLiteral("Телефон 1"), 20).named(QStringLiteral("Телефон 1")),
        F(12, QString(), QStringLiteral("Телефон 2"), 20).beside().named(QStringLiteral("Телефон 2")),
        {13, QStringLiteral("Факс:"), QStringLiteral("Факс"), 20},
        {14, QStringLiteral("E-mail:"), QStringLiteral("E-mail"), 80},
    };
    s.accessKeys = true;
    s.enterToNextField = true;
    s.guardButtons = {QStringLiteral("cmdDelete"), QStringLiteral("cmdUpdate")};
    s.keepsParent = false;
    // Both settings are needed. UpdateControls calls CmdОтказ() without a null check, so the
    // button has to exist, while cancelShown keeps it out of sight.
    s.cancelButton = true;
    s.cancelShown = false;
    build(s);
}

void frmБанки::framed(QMdiSubWindow *frame) {
    // Beside the navigator, vertically a little above the middle of the screen.
    frame->move(forms::LeftBesideNavigator(frame, 800), forms::TopAboveMiddle(frame));
}

void frmБанки::Data1_Reposition() {
    forms::MousePointer(false);
    using silent::Step;
    const QLoggingCategory &log = ::nortap::log::forms();
    // absolutePosition() counts from zero, hence the + 1: position 0 of 12 records reads "Запись:
    // 1 из 12". The caption, the mode and the buttons are wrapped one by one, so that a failure in
    // one step does not take the following ones with it.
    silent::passOver(Step::CursorMoved, log, [this] {
        if (auto rs = recordset())
            Data1()->setCaption(
                QStringLiteral("Запись: %1 из %2").arg(rs->absolutePosition() + 1).arg(rs->recordCount()));
    });
    silent::passOver(Step::CursorMoved, log, [this] { forms::ApplyMode(*this); });
    silent::passOver(Step::CursorMoved, log, [this] { UpdateControls(); });
}

void frmБанки::Data1_Error(int, const QString &text, bool *suppress) {
    silent::passOver(silent::Step::AfterRefusal, ::nortap::log::forms(), [this] {
        auto rs = recordset();
        // The cursor is moved only when there are rows and it is not already past the end. Going
        // to the last record and back to the first leaves the window on record one.
        if (rs && rs->totalCount() > 0 && !rs->eof()) {
            rs->moveLast();
            rs->moveFirst();
        }
    });
    // Stands outside the wrapped step, so the user gets the message even when moving the cursor
    // fails as well.
    dialogs().message(forms::DataErrorPrefix + text);
    *suppress = true;
}

void frmБанки::UpdateControls() {
    RecordWindowBase::UpdateControls();
    const bool editing = isEditing();
    // Set after the base call, so this decision is the one that stands: no deletion during an
    // edit, and none of the placeholder record.
    cmdDelete()->setEnabled(!editing && text(0) != data::schema::Placeholder);
    CmdОтказ()->setEnabled(false); // present, but neither shown nor usable
}

NORTAP_REGISTER_WINDOW("frmБанки", [](QWidget *p) { return new frmБанки(p); });

} // namespace nortap::directories
