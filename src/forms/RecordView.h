#pragma once
// What a window with records shows the other windows: the cursor over its records and whether it
// holds entries being edited. Windows read one another through it, not through one another's
// controls: a list opens on the active window's cursor, a directory follows the current row of
// the window it was opened from.

#include "data/DataControl.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QVariant>
#include <functional>
#include <optional>

namespace nortap::forms {

// A window's own rules for its rows, which hold in a list opened on its records too.
struct RowRules {
    QString guardField; // the name field of a placeholder row that stays as it is; empty: none
    std::function<QString(qint64 code)> deletionRefusal;
    std::function<void(data::Database &db, qint64 code)> rowDeleted;
    QList<QPair<QString, QVariant>> newRowValues;
    std::function<void(data::Database &db, qint64 code)> rowCreated;
    std::function<QString(data::Database &db, qint64 code, const QString &field, const QVariant &value)>
        changeRefusal;
};

class RecordView {
  public:
    virtual ~RecordView() = default;
    // The cursor over the records the window shows (its Data1).
    virtual data::DataControl *recordCursor() const = 0;
    virtual bool isEditing() const { return false; }
    // The window's rules for its rows; none for a window without its own.
    virtual std::optional<RowRules> rowRules() const { return std::nullopt; }
    // Calls `f` with the new mode each time the window enters or leaves edit mode, while `context`
    // lives; a window without modes never calls it.
    virtual void whenModeApplied(QObject *context, std::function<void(bool editing)> f) {
        Q_UNUSED(context);
        Q_UNUSED(f);
    }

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
