/*
 * Tells callers when a window gains or loses activation, and carries field values between a data
 * control and a text box. An event filter owned by the window listens to its own activation events
 * until an MDI frame is found around it; from then on the area's subWindowActivated signal
 * decides. Both routes end in one setter that drops repeats.
 */
#include "PointControls.h"

#include "data/ValueText.h"

#include <QDate>
#include <QEvent>
#include <QMdiArea>
#include <QMdiSubWindow>

namespace nortap::points {

namespace {
class ActivationWatch : public QObject {
  public:
    ActivationWatch(QWidget *w, std::function<void()> a, std::function<void()> d)
        : QObject(w), window_(w), activated_(std::move(a)), deactivated_(std::move(d)) {
        w->installEventFilter(this);
    }

    bool eventFilter(QObject *o, QEvent *e) override {
        if (o != window_) return false;
        switch (e->type()) {
        case QEvent::ParentChange:
        case QEvent::Show:
            hookFrame();
            break;
        case QEvent::WindowActivate:
            if (!frame_) setActive(true);
            break;
        case QEvent::WindowDeactivate:
            if (!frame_) setActive(false);
            break;
        default:
            break;
        }
        return false;
    }

  private:
    // Climbs the parents because the window may lie several levels below its frame. It runs again
    // on each show and reparenting, and the comparison with frame_ keeps the same frame from being
    // connected twice.
    void hookFrame() {
        QMdiSubWindow *sub = nullptr;
        for (QWidget *p = window_->parentWidget(); p; p = p->parentWidget())
            if ((sub = qobject_cast<QMdiSubWindow *>(p))) break;
        if (!sub || sub == frame_) return;
        frame_ = sub;
        if (QMdiArea *area = sub->mdiArea()) {
            connect(area, &QMdiArea::subWindowActivated, this,
                    [this](QMdiSubWindow *now) { setActive(now && now == frame_); });
            // The area may have activated the frame before the connection was made, so its present
            // state is read once here.
            if (area->activeSubWindow() == sub) setActive(true);
        }
    }
    void setActive(bool on) {
        if (on == active_) return;
        active_ = on;
        if (on && activated_) activated_();
        if (!on && deactivated_) deactivated_();
    }

    QWidget *window_;
    QPointer<QMdiSubWindow> frame_;
    std::function<void()> activated_, deactivated_;
    bool active_ = false;
};
} // namespace

void watchActivation(QWidget *window, std::function<void()> activated, std::function<void()> deactivated) {
    new ActivationWatch(window, std::move(activated), std::move(deactivated));
}

QString TextBinding::display(const QVariant &v) {
    data::TextForm form;
    form.yes = QStringLiteral("Да");
    form.no = QStringLiteral("Нет");
    return data::displayText(v, form);
}

void TextBinding::showValue(const QVariant &v) {
    // The QPointer turns null when the box is destroyed, and the binding then does nothing.
    if (box_) box_->setText(display(v));
}

QVariant TextBinding::editedValue() const {
    if (!box_) return {};
    return box_->text();
}

} // namespace nortap::points
