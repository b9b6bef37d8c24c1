#pragma once
// Small widgets the point windows are built from: the record bar over a data control and the
// binding of a text box to a field.

#include "data/DataControl.h"

#include <QLineEdit>
#include <QPointer>
#include <QWidget>
#include <functional>

class QLabel;
class QToolButton;

namespace nortap::points {

// The navigation bar of a data control: first, previous, caption, next, last. It follows the
// control's caption and enabled state.
class RecordBar : public QWidget {
  public:
    RecordBar(data::DataControl *control, QWidget *parent);
    data::DataControl *control() const { return control_; }
    QString caption() const;
    // Run around every move the user asks for (the windows clear and show their status there).
    std::function<void()> beforeMove, afterMove;
    void press(data::DataControl::Action a);

  private:
    QPointer<data::DataControl> control_;
    QLabel *caption_;
};

// A text box showing (and, when it writes back, storing) one field of a data control.
class TextBinding : public data::FieldBinding {
  public:
    TextBinding(QLineEdit *box, const QString &field, bool writes = true) : box_(box), field_(field), writes_(writes) {}
    QString dataField() const override { return field_; }
    void setDataField(const QString &f) { field_ = f; }
    void showValue(const QVariant &v) override;
    QVariant editedValue() const override;
    bool writesBack() const override { return writes_; }
    // How the windows show a value of a field in a text box.
    static QString display(const QVariant &v);

  private:
    QPointer<QLineEdit> box_;
    QString field_;
    bool writes_;
};

// Runs `activated` each time the window becomes the active window (its child-window frame in the
// main window's area, or the window itself when it stands alone) and `deactivated` when it stops
// being it.
void watchActivation(QWidget *window, std::function<void()> activated, std::function<void()> deactivated = {});

} // namespace nortap::points
