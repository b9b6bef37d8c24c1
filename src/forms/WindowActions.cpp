/*
 * Helpers for the wait pointer, window closing and the record caption; only the pointer keeps
 * state between calls.
 */
#include "WindowActions.h"

#include "forms/WindowRegistry.h"

#include <QApplication>
#include <QMdiSubWindow>

namespace nortap::forms {

namespace {
int hourglassDepth = 0;
} // namespace

// Two calls with true set the cursor once and bring the depth to 2; a single false returns it to
// 0.
void MousePointer(bool hourglass) {
    if (hourglass) {
        if (hourglassDepth++ == 0) QApplication::setOverrideCursor(Qt::WaitCursor);
    } else {
        while (hourglassDepth > 0) {
            --hourglassDepth;
            QApplication::restoreOverrideCursor();
        }
    }
}

void closeWindow(QWidget *w) {
    if (!w) return;
    if (QMdiSubWindow *f = WindowRegistry::frameOf(w))
        f->close();
    else
        w->close();
}

void ShowCounter(data::DataControl &c) {
    QString caption = QStringLiteral("Запись: 0/0");
    // Set once: each change of the caption lays its window out again.
    try {
        // Position 0 of 12 reads "1 из 12"; a null recordset keeps "0/0".
        if (auto rs = c.recordset())
            caption =
                QStringLiteral("Запись: %1 из %2").arg(rs->absolutePosition() + 1).arg(rs->recordCount());
    } catch (...) {
        // If reading the cursor throws, "0/0" replaces the old caption before the caller gets the
        // exception.
        c.setCaption(caption);
        throw;
    }
    c.setCaption(caption);
}

} // namespace nortap::forms
