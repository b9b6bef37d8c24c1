#pragma once
// The main window frmMain: the child-window area, the menus of the two work places, the status
// bars and the shutdown.
//
// What the other windows use of it:
//   frmMain::instance()          the one main window of the run (null before it is created)
//   mdiArea(), activeChild()     the child-window area and the window active in it
//   StatusText, ShowStatus(key)  the message bar StatusBar1: the picture of imlIcons(key) into its
//                                first panel, StatusText into its second (forms/core/ProgramValues.h)
//   mnuФРисунок()                the hidden menu "Рисунок", the point card's picture context menu;
//                                the card finds it and its actions through WindowRegistry::menu/menuItem
//   the common file dialog       nortap::dialogs().openFile(...) (shown over the active window)
//   opening other windows        WindowRegistry (forms/WindowRegistry.h)

#include "data/Database.h"
#include "forms/core/ProgramValues.h"

#include <QMainWindow>
#include <QPixmap>
#include <QRect>
#include <functional>
#include <optional>

class QAction;
class QLabel;
class QMdiArea;
class QMenu;
class QStatusBar;
class QTimer;

namespace nortap {

class HelpViewer;

class frmMain : public QMainWindow {
    Q_OBJECT
  public:
    explicit frmMain(data::Database &db, QWidget *parent = nullptr);
    ~frmMain() override;
    static frmMain *instance();
    // The two lines of the about box.
    static QString aboutText();
    static QPixmap imlIcons(const QString &key);

    // Load: placement, placeholder rows, work place, navigator and point card, user panel.
    void Form_Load();
    // Closes the child windows (hides the navigator) and sets the menus for WorkPlace.
    void ApplyWorkPlace();

    // Menu commands.
    void mnuViewMesto_Click(int i);
    void mnuТочкиГеодезические_Click();
    void mnuViewDataТочкигеодезические_Click();
    void mnuWindowStatusBar_Click();
    void mnuHelpContents_Click();
    void mnuHelpSearch_Click();
    void mnuHelpAbout_Click();
    // F1: the help at the topic of the active window.
    void HelpOnWindow();
    // "Открыть базу данных ...": a file chosen in the file dialog; "... на сервере": an address
    // typed; the recent ones from their menu. Each goes through OpenDatabase.
    void mnuOpenDatabase_Click();
    void mnuOpenServer_Click();
    // Another register instead of this one: checked here (it is there, it is a register, it can be
    // opened), with the reason when not; then the run ends as by "Выход" and starts again on it.
    // False when it is refused or the window stays (a child window refused to close).
    bool OpenDatabase(const QString &pathOrAddress);
    // Where the run goes on with the register asked for; without it the window only closes.
    std::function<void(const data::ConnectionInfo &)> onOpenDatabase;
    void openOrganisations(bool owner);
    // A click on panel i (1..4) of sbStatusBar.
    void sbStatusBar_PanelClick(int i);

    // The online check refused the user: close without storing anything.
    void endWithoutShutdown();

    QMdiArea *mdiArea() const { return mdi_; }
    QWidget *activeChild() const;
    QStatusBar *sbStatusBar;
    QStatusBar *StatusBar1;
    QLabel *panel(int i) const { return panels_[i - 1]; }  // sbStatusBar, 1..4
    QLabel *messagePicture() const { return msgPicture_; } // StatusBar1 panel 1
    QLabel *messageText() const { return msgText_; }       // StatusBar1 panel 2
    QLabel *linkText() const { return msgLink_; }          // StatusBar1, right: the connection
    void showStatus(const QString &pictureKey, const QString &text);
    QMenu *mnuФРисунок() const { return pictureMenu_; }
    // A menu item by its control name ("mnuНастройка", "mnuViewMesto(1)", "mnuРабочееМесто").
    QAction *item(const QString &name) const;
    HelpViewer *helpViewer() const { return help_; }

    struct Placement {
        int left = 1000, top = 1000, width = 6500, height = 6500;
    };
    Placement placementTwips() const;
    void setPlacementTwips(const Placement &p);

  protected:
    void closeEvent(QCloseEvent *e) override;
    void showEvent(QShowEvent *e) override;
    void moveEvent(QMoveEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    bool eventFilter(QObject *o, QEvent *e) override;

  private:
    void buildMenus();
    // Moves the window back inside the screen's available area where its frame crosses an edge.
    void keepFrameOnScreen();
    void buildStatusBars();
    void fillWindowList();
    void fillRecent();
    void tile(bool horizontal);
    void arrangeIcons();
    void openScreenLock();
    enum class HelpAt { Contents, Search, Window };
    void showHelp(HelpAt at);
    // The objectName of the window the user works in: another top-level window of the program
    // (the help itself, a viewer) when it is active, otherwise the active child window.
    QString activeWindowName() const;
    QAction *add(QMenu *m, const char *name, const QString &caption);

    data::Database &db_;
    QMdiArea *mdi_;
    QLabel *panels_[4];
    QLabel *msgPicture_;
    std::optional<QString> msgPictureKey_; // what msgPicture_ shows
    QLabel *msgText_;
    // The state of the connection to the database while it is lost and just after; the windows'
    // own messages in the panels before it do not cover it.
    QLabel *msgLink_ = nullptr;
    QTimer *linkShown_ = nullptr;
    QTimer *clock_;
    QMenu *pictureMenu_;
    QMenu *windowMenu_;
    QMenu *recentMenu_;
    QList<QAction *> windowList_;
    QAction *mnuViewMesto_[3] = {};
    HelpViewer *help_ = nullptr; // a child: lives as long as the main window
    // The first start (nothing stored, or a place on no screen): sized to the navigator and the
    // card once they are laid out, within the screen.
    void placeForFirstStart();
    Placement loaded_; // as read at load, and the geometry it gave
    QRect loadedGeometry_;
    QRect normal_; // the last place and size of the window neither maximised nor minimised
    bool firstStart_ = false;
    bool shutDown_ = false;
};

} // namespace nortap
