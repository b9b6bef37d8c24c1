#pragma once
// Small pieces the point windows are built from: a text box bound to a field chosen at run time,
// and the activation of a child window.

#include "data/DataControl.h"

#include <QLineEdit>
#include <QPointer>
#include <QWidget>
#include <functional>

namespace nortap::points {

// A text box showing (and, when it writes back, storing) one field of a data control.
class TextBinding : public data::FieldBinding {
  public:
    TextBinding(QLineEdit *box, const QString &field, bool writes = true)
        : box_(box), field_(field), writes_(writes) {}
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
void watchActivation(QWidget *window, std::function<void()> activated,
                     std::function<void()> deactivated = {});

} // namespace nortap::points
