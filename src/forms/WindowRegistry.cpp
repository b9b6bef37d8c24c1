/*
 * Names map to factories, commands and loaded windows; opening a name first looks for a live
 * window and calls the factory when there is none. The close watcher marks an entry when a close
 * event passes, and the lookup later judges from the window's visibility whether that close went
 * through. The area decides where a new window lands: in a child frame when one is set, on its own
 * otherwise.
 */
#include "WindowRegistry.h"

#include <QAction>
#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>

namespace nortap {

// A closed window lingers until its deferred deletion; opening it again in between must make a
// new one, so the registry notes every close event and forgets a window hidden after one.
class CloseWatcher : public QObject {
  public:
    explicit CloseWatcher(WindowRegistry &r) : r_(r) {}
    bool eventFilter(QObject *o, QEvent *e) override {
        if (e->type() == QEvent::Close)
            for (auto &l : r_.loaded_)
                if (l.window == o) l.closeSeen = true;
        // False passes the event on, so the window still decides whether it closes; here the close
        // is merely noted.
        return false;
    }

  private:
    WindowRegistry &r_;
};

WindowRegistry &WindowRegistry::instance() {
    static WindowRegistry r;
    if (!r.closeWatcher_) r.closeWatcher_ = new CloseWatcher(r);
    return r;
}

bool WindowRegistry::registerWindow(const QString &name, Factory factory) {
    // A second registration under the same name replaces the first, and the result is true either
    // way.
    factories_.insert(name, std::move(factory));
    return true;
}

void WindowRegistry::unregisterWindow(const QString &name) {
    factories_.remove(name);
}

bool WindowRegistry::registerCommand(const QString &name, Command command) {
    commands_.insert(name, std::move(command));
    return true;
}

void WindowRegistry::unregisterCommand(const QString &name) {
    commands_.remove(name);
}

bool WindowRegistry::run(const QString &name, const QString &argument) {
    const auto it = commands_.constFind(name);
    if (it == commands_.cend()) return false;
    const Command c = *it; // the command may register or unregister others
    c(argument);
    return true;
}

bool WindowRegistry::isRegistered(const QString &name) const {
    return factories_.contains(name);
}

QWidget *WindowRegistry::find(const QString &name) const {
    const auto it = loaded_.find(name);
    if (it == loaded_.end()) return nullptr;
    QWidget *w = it->window.data();
    if (w && it->closeSeen) {
        if (w->isHidden())
            w = nullptr;
        else
            it->closeSeen = false; // the window refused to close
    }
    // Reached when the window was deleted or its close went through; dropping the entry lets the
    // next open build a fresh window. The table is mutable because this lookup is const.
    if (!w) loaded_.erase(it);
    return w;
}

void WindowRegistry::setArea(QMdiArea *area) {
    area_ = area;
}

QWidget *WindowRegistry::activeWindow() const {
    if (!area_) return nullptr;
    QMdiSubWindow *sub = area_->activeSubWindow();
    return sub ? sub->widget() : nullptr;
}

QMdiSubWindow *WindowRegistry::frameOf(QWidget *w) {
    for (QWidget *p = w ? w->parentWidget() : nullptr; p; p = p->parentWidget())
        if (auto *sub = qobject_cast<QMdiSubWindow *>(p)) return sub;
    return nullptr;
}

QMenu *WindowRegistry::menu(const QString &name) const {
    if (!area_) return nullptr;
    return area_->window()->findChild<QMenu *>(name);
}

QAction *WindowRegistry::menuItem(const QString &name) const {
    if (!area_) return nullptr;
    const auto all = area_->window()->findChildren<QAction *>(name);
    return all.isEmpty() ? nullptr : all.first();
}

QWidget *WindowRegistry::open(const QString &name) {
    QWidget *w = find(name);
    if (!w) {
        const auto f = factories_.constFind(name);
        if (f == factories_.cend()) return nullptr;
        // Taken before the new window joins the area, so it is the window active until now and not
        // the new one.
        QWidget *parentWindow = area_ ? activeWindow() : QApplication::activeWindow();
        w = (*f)(parentWindow);
        if (!w) return nullptr;
        w->setObjectName(name);
        w->setAttribute(Qt::WA_DeleteOnClose);
        loaded_.insert(name, {w, false});
        w->installEventFilter(closeWatcher_);
        // A window that paints its own background spares its frame repainting (title bar, borders)
        // under every change inside it.
        w->setAutoFillBackground(true);
        if (area_) area_->addSubWindow(w);
    }
    // Judged by the window's own parents and not by area_, so a loaded window without a frame is
    // raised as top-level even if an area was set since.
    if (QMdiSubWindow *sub = frameOf(w)) {
        sub->show();
        w->show();
        // Done for a minimized frame alone, so a maximized one is not shrunk.
        if (sub->isMinimized()) sub->showNormal();
        if (area_) area_->setActiveSubWindow(sub);
    } else {
        w->show();
        w->raise();
        w->activateWindow();
    }
    return w;
}

} // namespace nortap
