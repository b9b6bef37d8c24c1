#pragma once
// The one place where the program opens its child windows by name.
//
// A window kind registers a factory under its window name ("frmБанки") once, from its own .cpp:
//
//     NORTAP_REGISTER_WINDOW("frmБанки", [](QWidget *parent) { return new frmБанки(parent); });
//
// (the factory receives the window that was active when the new one is created, or null; the window
// keeps it as its parent record window, it is not the Qt parent). Menus and other windows then call
//
//     WindowRegistry::instance().open(QStringLiteral("frmБанки"));
//
// which creates the window as a child window of the main window if it is not loaded, and shows and
// activates it; a loaded window is brought to the front, never created twice. A name that nobody
// registered opens nothing. The window's objectName is its name. A window without a main window
// (a test) is shown as a top-level window.
//
// Operations that are not windows register a command the same way and are run by name with one
// text argument:
//     "Документ"     the point card document; argument "ДокументФорм" or "ДокументРедакт"
//     "СменаПароля"  the own password change (frmСменаПароля, at its first step)
//     "КарточкаPDF"  the point card document made by the program itself, as PDF and ODT
// A command that nobody registered does nothing.

#include <QHash>
#include <QMdiArea>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

class QAction;
class QMenu;
class QMdiSubWindow;

namespace nortap {

class WindowRegistry {
  public:
    using Factory = std::function<QWidget *(QWidget *parentWindow)>;
    using Command = std::function<void(const QString &argument)>;

    static WindowRegistry &instance();

    // Returns true so that it can initialise a static (see NORTAP_REGISTER_WINDOW).
    bool registerWindow(const QString &name, Factory factory);
    void unregisterWindow(const QString &name);
    bool isRegistered(const QString &name) const;

    bool registerCommand(const QString &name, Command command);
    void unregisterCommand(const QString &name);
    // Runs the command; false when nobody registered it.
    bool run(const QString &name, const QString &argument = {});

    // Creates if needed, shows and activates. Null when the name is not registered.
    QWidget *open(const QString &name);
    // The loaded window of that name (shown or hidden), or null.
    QWidget *find(const QString &name) const;
    bool isLoaded(const QString &name) const { return find(name) != nullptr; }

    // The child-window area the windows open in (set by the main window; null without one).
    void setArea(QMdiArea *area);
    QMdiArea *area() const { return area_; }
    // The widget of the active child window, or null.
    QWidget *activeWindow() const;
    // The child window frame around a loaded window, or null.
    static QMdiSubWindow *frameOf(QWidget *w);
    // A menu or menu item of the window holding the area, by its control name ("mnuФРисунок",
    // "mnuФРисунок11"); null without one.
    QMenu *menu(const QString &name) const;
    QAction *menuItem(const QString &name) const;

  private:
    QHash<QString, Factory> factories_;
    QHash<QString, Command> commands_;
    struct Loaded {
        QPointer<QWidget> window;
        bool closeSeen = false; // a close event went by; the window is gone once it is hidden
    };
    mutable QHash<QString, Loaded> loaded_;
    QObject *closeWatcher_ = nullptr;
    friend class CloseWatcher;
    QPointer<QMdiArea> area_;
};

} // namespace nortap

#define NORTAP_REGISTER_CAT2(a, b) a##b
#define NORTAP_REGISTER_CAT(a, b) NORTAP_REGISTER_CAT2(a, b)
#define NORTAP_REGISTER_WINDOW(name, factory)                                                                \
    static const bool NORTAP_REGISTER_CAT(nortapWindowRegistered_, __LINE__) =                               \
        ::nortap::WindowRegistry::instance().registerWindow(QStringLiteral(name), factory)
#define NORTAP_REGISTER_COMMAND(name, command)                                                               \
    static const bool NORTAP_REGISTER_CAT(nortapCommandRegistered_, __LINE__) =                              \
        ::nortap::WindowRegistry::instance().registerCommand(QStringLiteral(name), command)
