#pragma once
// The steps whose failure the program passes over without a word: the one list of them. Every
// other failure of what a user asked for is shown, as a refused store is (forms/core/Failures.h).
// A catch that keeps quiet names its step from here, and the step is noted on its subsystem's log
// category (data/Log.h), so that "why did nothing happen" has an answer with logging on.

#include "data/Error.h"

#include <QLoggingCategory>
#include <exception>

namespace nortap::silent {

enum class Step {
    // Record windows.
    CursorMoved,  // after a move: counter, display, mode, controls, each on its own
    Activation,   // showing and activation: reading, placing and the mode; a message there would
                  // activate the window again, and ask again
    FollowParent, // first activation: a parent's record not found leaves the window on its first
    AfterDelete,  // after a delete: the move to the last record and the mode again
    AfterSave,    // after a store: the record shown again, the mode, the stored record made current
    ZeroNumbers,  // before a store: empty number boxes set to 0 where the field can be read
    ParentList,   // closing: the parent's lookup list reads its table again
    AfterRefusal, // a refused store or add already told: the window shown as it now is
    ListReturn,   // back from the list: the window read again and on the record kept
    Reconnected,  // the connection made again: each window reads again what it shows
    FilterCursor, // a filter put on a record bar's set from outside the list
    // The point card.
    CardDisplay, // each piece of a point's display (also of coordinates as typed) on its own
    CardSave,    // each step of "Записать" on its own; a refused store is told by the data error
    // The other windows.
    Navigator,      // the navigator: each step on its own, the list shown as far as it reads
    PictureDisplay, // a picture viewer's display of its record
    MapDisplay,     // what the map shows: extent, current point, status line
    Display,        // what a window shows beyond its record (a list of tables, a mark)
    Clearance,      // a clearance that cannot be read counts as the least: nothing shown beyond it
    MenuRights,     // an administrator's menu items stay hidden when the rights cannot be read
    Shutdown,       // at the end of a session: the last point and the online mark
    PictureFolder,  // the pictures' folder read from the settings: none when they cannot be read
    DocumentStep,   // the card document: a value that cannot be read is left empty
};

constexpr const char *name(Step s) {
    switch (s) {
    case Step::CursorMoved:
        return "cursor moved";
    case Step::Activation:
        return "activation";
    case Step::FollowParent:
        return "following the parent";
    case Step::AfterDelete:
        return "after a delete";
    case Step::AfterSave:
        return "after a store";
    case Step::ZeroNumbers:
        return "empty numbers";
    case Step::ParentList:
        return "the parent's list";
    case Step::AfterRefusal:
        return "after a refusal";
    case Step::ListReturn:
        return "back from the list";
    case Step::Reconnected:
        return "connected again";
    case Step::FilterCursor:
        return "a bar's filter";
    case Step::CardDisplay:
        return "the card's display";
    case Step::CardSave:
        return "the card's save";
    case Step::Navigator:
        return "the navigator";
    case Step::PictureDisplay:
        return "the picture's display";
    case Step::MapDisplay:
        return "the map's display";
    case Step::Display:
        return "a display";
    case Step::Clearance:
        return "the clearance";
    case Step::MenuRights:
        return "the menu's rights";
    case Step::Shutdown:
        return "shutdown";
    case Step::PictureFolder:
        return "the pictures' folder";
    case Step::DocumentStep:
        return "the card document";
    }
    return "";
}

inline QString what(const std::exception &e) {
    if (auto *d = dynamic_cast<const data::DbError *>(&e))
        return QString::number(d->number()) + u' ' + d->text();
    return QString::fromLocal8Bit(e.what());
}

// Runs f; a failure is noted on the category under the step's name and goes no further.
template <class F> bool passOver(Step s, const QLoggingCategory &category, F &&f) {
    try {
        f();
        return true;
    } catch (const std::exception &e) {
        qCDebug(category).noquote() << "passed over," << name(s) << ':' << what(e);
    }
    return false;
}

} // namespace nortap::silent

// A catch of a silent step: `catch (const DbError &e) { NORTAP_PASSED_OVER(log::forms, AfterSave, e); }`.
#define NORTAP_PASSED_OVER(category, step, error)                                                            \
    qCDebug(category).noquote() << Q_FUNC_INFO << "passed over,"                                             \
                                << ::nortap::silent::name(::nortap::silent::Step::step) << ':'               \
                                << ::nortap::silent::what(error)
