#pragma once
// What a window with records shows the other windows: the cursor over its records and whether it
// holds entries being edited. Windows read one another through it, not through one another's
// controls: a list opens on the active window's cursor, a directory follows the current row of
// the window it was opened from.

#include "data/DataControl.h"

#include <QObject>

namespace nortap::forms {

class RecordView {
  public:
    virtual ~RecordView() = default;
    // The cursor over the records the window shows (its Data1).
    virtual data::DataControl *recordCursor() const = 0;
    virtual bool isEditing() const { return false; }

    // The cursor of a window: its view's, or for a window without one (a plain widget holding a
    // cursor) its own child named Data1; null for a window without records.
    static data::DataControl *cursorOf(QObject *window) {
        if (auto *v = dynamic_cast<RecordView *>(window)) return v->recordCursor();
        return window ? window->findChild<data::DataControl *>(QStringLiteral("Data1"),
                                                               Qt::FindDirectChildrenOnly)
                      : nullptr;
    }
};

} // namespace nortap::forms
