#pragma once
// The notes editor FrmПримечание2: a long note of a record in a larger box. It takes a copy of the
// opener's note box and, on "Записать", puts the text back into that very box; the opener stores
// it with its record. Writable only when the opener was in edit mode at the opening.

#include <QPointer>
#include <QWidget>

class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QPushButton;

namespace nortap::forms {

class RecordWindowBase;

class FrmПримечание2 : public QWidget {
  public:
    FrmПримечание2(RecordWindowBase *opener, const QString &text, int noteIndex, bool writable,
                   QWidget *qtParent = nullptr);
    // A new editor on txtFields(noteIndex) of the caller, shown beside it (not modal), offset from
    // the last editor still open and inside the main window.
    static FrmПримечание2 *open(RecordWindowBase &caller, int noteIndex);

    QPlainTextEdit *txtprim;
    QPushButton *cmdЗаписать;
    QPushButton *cmdCancel;
    QMenuBar *menuBar;
    QMenu *mnuВставка;

    bool writable() const { return writable_; }
    RecordWindowBase *opener() const { return opener_; }
    void cmdЗаписать_Click();
    void cmdCancel_Click();

  private:
    static void place(QMdiArea *area, QMdiSubWindow *sub);

    QPointer<RecordWindowBase> opener_;
    int index_;
    bool writable_;
};

} // namespace nortap::forms
