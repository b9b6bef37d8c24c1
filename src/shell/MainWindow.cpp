/*
 * Builds the main window: menus, two status bars and an MDI area whose child windows are opened by
 * name through the window registry. The constructor only builds; Form_Load() then restores the
 * placement, applies the user's work place and opens the navigator and the point card. The first
 * showing may size the window around those two. Closing goes through closeEvent(), which asks the
 * child windows first and then stores the placement and the last point and clears the online flag.
 * Opening another database uses the same close and hands the new connection to a callback.
 */
#include "MainWindow.h"

#include "data/Log.h"
#include "data/SilentSteps.h"

#include "data/import/MdbReader.h"
#include "documents/CoordinateExport.h"
#include "documents/CoordinateImportWindow.h"
#include "documents/Document.h"
#include "forms/RecordWindow.h"
#include "forms/WindowRegistry.h"
#include "forms/core/Dialogs.h"
#include "forms/core/Placeholders.h"
#include "forms/core/Session.h"
#include "forms/core/Twips.h"
#include "points/Inspections.h"
#include "points/Navigator.h"
#include "shell/Artwork.h"
#include "shell/HelpViewer.h"
#include "shell/ScreenLock.h"
#include "shell/core/HelpBook.h"
#include "shell/core/OnlineFlag.h"
#include "shell/core/UserSettings.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

namespace nortap {

namespace {
// Set by the constructor and cleared by the destructor of the same window, so instance() gives
// null when there is no main window.
frmMain *theMain = nullptr;
const QString Navigator = QStringLiteral("frmНавигатор");
const QString PointCard = QStringLiteral("frmНортап");
// This text is also how a click on the panel is recognised, see sbStatusBar_PanelClick().
const QString LockPanelText = QStringLiteral("заставка1");
const QString NoHelpText =
    QStringLiteral("Unable to display Help Contents. There is no Help associated with this project.");

WindowRegistry &windows() {
    return WindowRegistry::instance();
}
} // namespace

frmMain *frmMain::instance() {
    return theMain;
}

QString frmMain::aboutText() {
    return QStringLiteral("Нортап: реестр геодезических пунктов региона\nВерсия %1")
        .arg(QStringLiteral(NORTAP_VERSION));
}

QPixmap frmMain::imlIcons(const QString &key) {
    return art::statusPicture(key);
}

frmMain::frmMain(data::Database &db, QWidget *parent) : QMainWindow(parent), db_(db) {
    theMain = this;
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Геодезические пункты региона"));
    setWindowIcon(art::programIconSet());

    auto *central = new QWidget(this);
    auto *v = new QVBoxLayout(central);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    mdi_ = new QMdiArea(central);
    mdi_->setObjectName(QStringLiteral("mdiArea"));
    mdi_->setAccessibleName(QStringLiteral("Окна"));
    mdi_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    mdi_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The picture viewer opens maximised; the fixed-size windows would be stretched after it.
    mdi_->setOption(QMdiArea::DontMaximizeSubWindowOnActivation);
    v->addWidget(mdi_, 1);
    StatusBar1 = new QStatusBar(central);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setAccessibleName(QStringLiteral("Сообщения"));
    StatusBar1->setSizeGripEnabled(false);
    v->addWidget(StatusBar1);
    setCentralWidget(central);
    windows().setArea(mdi_);
    // The function captures this window, so the destructor has to take it back; the same goes for
    // the link watcher below.
    setStatusShower([this](const QString &key, const QString &text) { showStatus(key, text); });
    // The connection lost and made again, told as it happens: the panel is painted at once, as the
    // copy waits for the server inside the statement that found it gone.
    msgLink_ = new QLabel(StatusBar1);
    msgLink_->setObjectName(QStringLiteral("Соединение"));
    msgLink_->setAccessibleName(QStringLiteral("Соединение с базой данных"));
    msgLink_->hide();
    StatusBar1->addPermanentWidget(msgLink_);
    linkShown_ = new QTimer(this);
    linkShown_->setSingleShot(true);
    connect(linkShown_, &QTimer::timeout, msgLink_, &QLabel::hide);
    data::Database::setLinkWatcher([this](data::Database::Link link, const QString &text) {
        // Widgets may be touched only from the thread they live in; a notice that arrives on
        // another thread is dropped.
        if (QThread::currentThread() != thread()) return;
        msgLink_->setText(text);
        msgLink_->show();
        msgLink_->repaint();
        // A hide still pending from an earlier restoration would otherwise remove the notice of a
        // new loss.
        linkShown_->stop();
        // The notice of a loss has no time limit: it stays until the link is restored.
        if (link != data::Database::Link::Restored) return;
        // The restored link is announced for 15 seconds, then the timer hides the label.
        linkShown_->start(15000);
        // What the windows show is read again once the statement that found the loss is over.
        QTimer::singleShot(0, this, [this] {
            for (forms::RecordWindowBase *w : findChildren<forms::RecordWindowBase *>())
                w->reread();
        });
    });

    buildMenus();
    buildStatusBars();
}

frmMain::~frmMain() {
    // The registry is shared by the whole program; the area is withdrawn only if it is still this
    // window's, so a main window made later keeps its own.
    if (windows().area() == mdi_) windows().setArea(nullptr);
    if (theMain == this) {
        theMain = nullptr;
        setStatusShower({});
        data::Database::setLinkWatcher({});
    }
}

// The object name given here is the key by which item() finds the action again, so it has to be
// unique among the window's actions.
QAction *frmMain::add(QMenu *m, const char *name, const QString &caption) {
    QAction *a = m->addAction(caption);
    a->setObjectName(QString::fromUtf8(name));
    return a;
}

// Searches all descendants, submenus included. An unknown name gives null, and the callers here
// use the result unchecked, so a renamed action must be renamed there as well.
QAction *frmMain::item(const QString &name) const {
    const auto all = findChildren<QAction *>(name);
    return all.isEmpty() ? nullptr : all.first();
}

void frmMain::buildMenus() {
    QMenuBar *bar = menuBar();
    // The name goes on the menu and on its action: item() looks for actions, and hiding a
    // submenu's action is what hides the submenu.
    auto menu = [&](QMenu *parentMenu, const char *name, const QString &title) {
        QMenu *m = parentMenu ? parentMenu->addMenu(title) : bar->addMenu(title);
        m->setObjectName(QString::fromUtf8(name));
        m->menuAction()->setObjectName(QString::fromUtf8(name));
        return m;
    };
    // The name is captured by value, since the inner function runs long after this one has
    // returned.
    auto opener = [](const QString &name) { return [name] { windows().open(name); }; };

    QMenu *file = menu(nullptr, "mnuFile", QStringLiteral("Данные"));
    QMenu *place = menu(file, "mnuРабочееМесто", QStringLiteral("Рабочее место"));
    // The indexes are the values of the session's WorkPlace, 1 and 2.
    mnuViewMesto_[1] = add(place, "mnuViewMesto(1)", QStringLiteral("Администратор"));
    mnuViewMesto_[2] = add(place, "mnuViewMesto(2)", QStringLiteral("Бригадир"));
    for (int i : {1, 2}) {
        mnuViewMesto_[i]->setCheckable(true);
        // triggered comes from the user alone, not from setChecked(), so ApplyWorkPlace() can set
        // the marks without calling itself again.
        connect(mnuViewMesto_[i], &QAction::triggered, this, [this, i] { mnuViewMesto_Click(i); });
    }
    connect(add(file, "mnuНастройка", QStringLiteral("Настройка ...")), &QAction::triggered, this,
            opener(QStringLiteral("frmНастройка")));
    connect(add(file, "mnuViewDataПользователи", QStringLiteral("Пользователи ...")), &QAction::triggered,
            this, opener(QStringLiteral("frmПользователи")));
    connect(add(file, "mnuViewDataАнкета", QStringLiteral("Анкета ...")), &QAction::triggered, this,
            opener(QStringLiteral("frmАнкета")));
    connect(add(file, "mnuЖурнал", QStringLiteral("Журнал изменений ...")), &QAction::triggered, this,
            opener(QStringLiteral("frmЖурнал")));
    // The same window serves as the directory of organisations in the tables menu; the argument
    // tells the two uses apart.
    connect(add(file, "mnuRekvizit", QStringLiteral("Реквизиты владельца программы ...")),
            &QAction::triggered, this, [this] { openOrganisations(true); });
    connect(add(file, "mnuParol", QStringLiteral("Пароль ...")), &QAction::triggered, this,
            [] { windows().run(QStringLiteral("СменаПароля")); });
    file->addSeparator();
    connect(add(file, "mnuНавигатор", QStringLiteral("Навигатор")), &QAction::triggered, this,
            opener(Navigator));
    QAction *points = add(file, "mnuТочкиГеодезические", QStringLiteral("Точки геодезические"));
    points->setShortcut(QKeySequence(Qt::Key_F2));
    connect(points, &QAction::triggered, this, [this] { mnuТочкиГеодезические_Click(); });
    file->addSeparator();
    connect(add(file, "mnuOpenDatabase", QStringLiteral("Открыть базу данных ...")), &QAction::triggered,
            this, [this] { mnuOpenDatabase_Click(); });
    connect(add(file, "mnuOpenServer", QStringLiteral("Открыть базу данных на сервере ...")),
            &QAction::triggered, this, [this] { mnuOpenServer_Click(); });
    recentMenu_ = menu(file, "mnuRecent", QStringLiteral("Недавние базы данных"));
    connect(recentMenu_, &QMenu::aboutToShow, this, [this] { fillRecent(); });
    // Filled at once and not only before it is shown, because fillRecent() also decides whether
    // the submenu is enabled at all.
    fillRecent();
    file->addSeparator();
    QAction *exit = add(file, "mnuFileExit", QStringLiteral("Выход"));
    // From the help window too: the program ends through the main window's close, as by the menu.
    exit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    exit->setShortcutContext(Qt::ApplicationShortcut);
    connect(exit, &QAction::triggered, this, [this] { close(); });

    QMenu *tables = menu(nullptr, "mnuViewData", QStringLiteral("Таблицы"));
    // A row without a window stands for the organisations, which need OwnerMode set before they
    // open and so cannot use the plain opener.
    const struct {
        const char *item;
        const char *caption;
        const char *window;
    } directories[] = {
        {"mnuViewDataБанки", "Банки ...", "frmБанки"},
        {"mnuViewDataНоменклатура", "Номенклатура ...", "frmНоменклатура"},
        {"mnuНормативы", "Нормативы ...", "frmНормативы"},
        {"mnuViewDataОрганизации", "Организации ...", nullptr},
        {"mnuViewDataОтчет", "Отчет ...", "frmОтчет"},
        {"mnuViewDataПоселения", "Поселения ...", "frmПоселение"},
        {"mnuViewDataТипыЗнаков", "Типы знаков ...", "frmТипыЗнаков"},
        {"mnuViewDataМарка", "Типы марок ...", "frmМарки"},
    };
    for (const auto &d : directories) {
        QAction *a = add(tables, d.item, QString::fromUtf8(d.caption));
        if (d.window)
            connect(a, &QAction::triggered, this, opener(QString::fromUtf8(d.window)));
        else
            connect(a, &QAction::triggered, this, [this] { openOrganisations(false); });
    }
    connect(add(tables, "mnuViewDataТочкигеодезические", QStringLiteral("Точки геодезические ...")),
            &QAction::triggered, this, [this] { mnuViewDataТочкигеодезические_Click(); });

    QMenu *functions = menu(nullptr, "mnuФункции", QStringLiteral("Функции"));
    QMenu *document = menu(functions, "mnuФункцииДокумент", QStringLiteral("Сформировать документ"));
    connect(add(document, "mnuФункцииДокументКарточка", QStringLiteral("Карточка нортапа")),
            &QAction::triggered, this,
            [] { windows().run(QStringLiteral("Документ"), QStringLiteral("ДокументФорм")); });
    QMenu *tmpl = menu(functions, "mnuФункцииШаблон", QStringLiteral("Редактировать шаблон документа"));
    connect(add(tmpl, "mnuФункцииШаблонКарточка", QStringLiteral("Карточка нортапа")), &QAction::triggered,
            this, [] { windows().run(QStringLiteral("Документ"), QStringLiteral("ДокументРедакт")); });
    connect(add(functions, "mnuФункцииКарточкаPDF", QStringLiteral("Карточка нортапа (PDF)")),
            &QAction::triggered, this, [] { windows().run(QStringLiteral("КарточкаPDF")); });
    functions->addSeparator();
    connect(add(functions, "mnuФункцииИмпорт", QStringLiteral("Импорт координат в файл")),
            &QAction::triggered, this, [] {
                // The list as the navigator shows it, a box of the map included; opened first
                // when it is not.
                auto *nav = points::frmНавигатор::find();
                if (!nav) nav = points::frmНавигатор::open();
                if (!nav) return;
                // The source of the open recordset is preferred, as it carries the restrictions in
                // force; without a recordset the navigator's own list source is used.
                auto rs = nav->recordset();
                documents::ExportCoordinates(rs ? rs->source() : nav->listSource());
            });
    connect(add(functions, "mnuФункцииИмпортИз", QStringLiteral("Импорт координат из файла")),
            &QAction::triggered, this, [] {
                // When the import reports that it did not take place, the navigator is left as it
                // is.
                if (!documents::ImportCoordinates()) return;
                // The points changed or added are read again where they are shown.
                if (auto *nav = points::frmНавигатор::find()) nav->Requery();
            });
    connect(add(functions, "mnuФункцииСхема", QStringLiteral("Схема пунктов")), &QAction::triggered, this,
            opener(QStringLiteral("frmСхема")));
    connect(add(functions, "mnuФункцииОбследования", QStringLiteral("Обследования пункта")),
            &QAction::triggered, this, opener(QStringLiteral("frmОбследования")));
    connect(add(functions, "mnuФункцииРядом", QStringLiteral("Пункты рядом")), &QAction::triggered, this,
            opener(QStringLiteral("frmПунктыРядом")));
    connect(add(functions, "mnuФункцииВедомость", QStringLiteral("Ведомость обследования (PDF)")),
            &QAction::triggered, this, [] {
                auto *nav = points::frmНавигатор::find();
                if (!nav) nav = points::frmНавигатор::open();
                if (!nav) return;
                auto rs = nav->recordset();
                documents::ProduceInspectionSheet(rs ? rs->source() : nav->listSource());
            });
    connect(add(functions, "mnuФункцииОтбор", QStringLiteral("Отбор по обследованиям ...")),
            &QAction::triggered, this, [] { points::FilterNavigatorByVisits(); });

    windowMenu_ = menu(nullptr, "mnuWindow", QStringLiteral("Окно"));
    // Cascading is left to Qt; tiling and icons have their own functions below, because the strips
    // there run in one direction.
    connect(add(windowMenu_, "mnuWindowCascade", QStringLiteral("Каскад")), &QAction::triggered, mdi_,
            &QMdiArea::cascadeSubWindows);
    connect(add(windowMenu_, "mnuWindowTileHorizontal", QStringLiteral("Горизонтально")), &QAction::triggered,
            this, [this] { tile(true); });
    connect(add(windowMenu_, "mnuWindowTileVertical", QStringLiteral("Вертикально")), &QAction::triggered,
            this, [this] { tile(false); });
    connect(add(windowMenu_, "mnuWindowArrangeIcons", QStringLiteral("Упорядочить иконки")),
            &QAction::triggered, this, [this] { arrangeIcons(); });
    windowMenu_->addSeparator();
    QAction *bar1 = add(windowMenu_, "mnuWindowStatusBar", QStringLiteral("Статусная &линейка"));
    bar1->setCheckable(true);
    // The mark starts in step with the bar, which is visible after construction;
    // mnuWindowStatusBar_Click() relies on the two agreeing.
    bar1->setChecked(true);
    connect(bar1, &QAction::triggered, this, [this] { mnuWindowStatusBar_Click(); });
    connect(windowMenu_, &QMenu::aboutToShow, this, [this] { fillWindowList(); });

    QMenu *help = menu(nullptr, "mnuHelp", QStringLiteral("Помощь"));
    connect(add(help, "mnuHelpContents", QStringLiteral("Содержание...")), &QAction::triggered, this,
            [this] { mnuHelpContents_Click(); });
    connect(add(help, "mnuHelpSearch", QStringLiteral("Поиск подсказки...")), &QAction::triggered, this,
            [this] { mnuHelpSearch_Click(); });
    // F1 belongs to no menu item: it opens the help at the window the user is in, whichever of the
    // program's windows that is.
    auto *onWindow = new QAction(this);
    onWindow->setObjectName(QStringLiteral("HelpOnWindow"));
    onWindow->setShortcut(QKeySequence(Qt::Key_F1));
    onWindow->setShortcutContext(Qt::ApplicationShortcut);
    // An action that sits in no menu has to be added to a widget, or its shortcut would never
    // fire.
    addAction(onWindow);
    connect(onWindow, &QAction::triggered, this, [this] { HelpOnWindow(); });
    help->addSeparator();
    connect(add(help, "mnuHelpAbout", QStringLiteral("О программе \"Нортап\"")), &QAction::triggered, this,
            [this] { mnuHelpAbout_Click(); });

    // Not in the menu bar: the point card pops it up over its sketch.
    pictureMenu_ = new QMenu(QStringLiteral("Рисунок"), this);
    pictureMenu_->setObjectName(QStringLiteral("mnuФРисунок"));
    add(pictureMenu_, "mnuФРисунок11", QStringLiteral("Просмотреть в масштабе 1:1"));
    add(pictureMenu_, "mnuФРисунокЗам", QStringLiteral("Заменить рисунок"));
    add(pictureMenu_, "mnuФРисунокРед", QStringLiteral("Редактировать рисунок"));
    add(pictureMenu_, "mnuФРисунокСкан", QStringLiteral("Сканировать рисунок"))->setEnabled(false);
}

// Two bars are filled: sbStatusBar at the window's bottom edge with user, date, time and lock, and
// StatusBar1 under the MDI area with a picture and a message.
void frmMain::buildStatusBars() {
    sbStatusBar = new QStatusBar(this);
    sbStatusBar->setObjectName(QStringLiteral("sbStatusBar"));
    sbStatusBar->setAccessibleName(QStringLiteral("Строка состояния"));
    setStatusBar(sbStatusBar);
    const char *names[] = {"Panel1", "Panel2", "Panel3", "Panel4"};
    // A panel is read out by what it shows; what it is for goes into its description.
    const QString purpose[] = {QStringLiteral("Пользователь"), QStringLiteral("Дата"),
                               QStringLiteral("Время"), QStringLiteral("Заблокировать экран")};
    for (int i = 0; i < 4; ++i) {
        auto *l = new QLabel(sbStatusBar);
        l->setObjectName(QString::fromUtf8(names[i]));
        l->setAccessibleDescription(purpose[i]);
        l->setTextFormat(Qt::PlainText); // the user name as typed, never markup
        l->setFrameShape(QFrame::Panel);
        l->setFrameShadow(QFrame::Sunken);
        l->setContentsMargins(4, 0, 4, 0);
        // A QLabel has no clicked signal, so presses on the panels are caught in eventFilter().
        l->installEventFilter(this);
        // The user panel takes the free width; the other three keep the width of their text.
        sbStatusBar->addWidget(l, i == 0 ? 1 : 0);
        panels_[i] = l;
    }
    // A long user name is cut off at the window's edge rather than widening the window.
    panels_[0]->setSizePolicy(QSizePolicy::Ignored, panels_[0]->sizePolicy().verticalPolicy());
    panels_[3]->setText(LockPanelText);
    panels_[3]->setToolTip(QStringLiteral("Заблокировать экран"));
    // Runs every second although only minutes are shown, so a new minute or a new date appears at
    // most about a second late.
    auto tick = [this] {
        const QDateTime now = QDateTime::currentDateTime();
        panels_[1]->setText(now.toString(QStringLiteral("dd.MM.yyyy")));
        panels_[2]->setText(now.toString(QStringLiteral("HH:mm")));
    };
    // Called once directly, or the panels would stay empty until the first timeout.
    tick();
    clock_ = new QTimer(this);
    clock_->setInterval(1000);
    connect(clock_, &QTimer::timeout, this, tick);
    clock_->start();

    msgPicture_ = new QLabel(StatusBar1);
    msgPicture_->setObjectName(QStringLiteral("StatusBar1Panel1"));
    msgPicture_->setAccessibleName(QStringLiteral("Значок сообщения"));
    msgPicture_->setFixedWidth(24);
    msgPicture_->setFrameShape(QFrame::Panel);
    msgPicture_->setFrameShadow(QFrame::Sunken);
    msgText_ = new QLabel(StatusBar1);
    msgText_->setObjectName(QStringLiteral("StatusBar1Panel2"));
    msgText_->setAccessibleDescription(QStringLiteral("Сообщение"));
    msgText_->setTextFormat(Qt::PlainText);
    msgText_->setFrameShape(QFrame::Panel);
    msgText_->setFrameShadow(QFrame::Sunken);
    msgText_->setSizePolicy(QSizePolicy::Ignored,
                            msgText_->sizePolicy().verticalPolicy()); // the same for messages
    StatusBar1->addWidget(msgPicture_);
    StatusBar1->addWidget(msgText_, 1);
}

// Receives the messages sent through the status shower that the constructor installed.
void frmMain::showStatus(const QString &pictureKey, const QString &text) {
    // The same picture again would lay the bar out and repaint it at every move of the card.
    if (msgPictureKey_ != pictureKey) {
        msgPicture_->setPixmap(imlIcons(pictureKey));
        msgPictureKey_ = pictureKey;
    }
    msgText_->setText(text);
}

// Gives the form inside the active MDI frame, not the frame; null when no child window is active.
QWidget *frmMain::activeChild() const {
    QMdiSubWindow *sub = mdi_->activeSubWindow();
    return sub ? sub->widget() : nullptr;
}

// A twip is 1/1440 inch, so at 96 dpi a pixel is 15 twips and a width of 800 pixels is 12000. The
// position is that of the frame and the size that of the client area, the same pair that move()
// and resize() take back in setPlacementTwips().
frmMain::Placement frmMain::placementTwips() const {
    const double dx = logicalDpiX(), dy = logicalDpiY();
    return {pixelsToTwips(x(), dx), pixelsToTwips(y(), dy), pixelsToTwips(width(), dx),
            pixelsToTwips(height(), dy)};
}

namespace {
// Tells whether the user could still grab a window placed here. With one 1920x1080 screen, a
// window at y = 1100 fails, and so does one at y = -40, whose top 30 rows end above the screen;
// one at x = 1900 passes by its left edge.
bool onSomeScreen(const QRect &r) {
    if (r.width() <= 0 || r.height() <= 0) return false;
    // The title bar must be reachable: the window's top strip lies at least partly on a screen.
    const QRect title(r.x(), r.y(), r.width(), qMin(r.height(), 30));
    const auto screens = QGuiApplication::screens();
    // With no screen known there is nothing to judge by, and the stored placement is kept.
    if (screens.isEmpty()) return true;
    for (const QScreen *s : screens)
        if (s->availableGeometry().intersects(title)) return true;
    return false;
}
} // namespace

void frmMain::setPlacementTwips(const Placement &p) {
    const double dx = logicalDpiX(), dy = logicalDpiY();
    move(twipsToPixels(p.left, dx), twipsToPixels(p.top, dy));
    resize(twipsToPixels(p.width, dx), twipsToPixels(p.height, dy));
}

// The order matters: the placement is settled before the child windows open, and the work place is
// applied before the card opens, since applying it closes child windows.
void frmMain::Form_Load() {
    Placement p;
    bool stored = false;
    // One stored key of the four is enough to count as a stored placement. A value that is no
    // number falls back to the default for that side alone, so "abc" for the width leaves the
    // other three as stored.
    auto read = [&stored](const char *key, int def) {
        const QString name = QString::fromUtf8(key);
        stored = stored || HasSetting(SectionSettings, name);
        bool ok = false;
        const int v = GetSetting(SectionSettings, name).toInt(&ok);
        return ok ? v : def;
    };
    p.left = read("MainLeft", p.left);
    p.top = read("MainTop", p.top);
    p.width = read("MainWidth", p.width);
    p.height = read("MainHeight", p.height);
    // Applied before the test below, which looks at the geometry the window really took.
    setPlacementTwips(p);
    // Nothing stored yet, or stored on a monitor that is gone, or nonsense: the window starts anew.
    firstStart_ = !stored || !onSomeScreen(QRect(x(), y(), width(), height()));
    if (firstStart_) {
        // Back to the defaults on all four sides, even if some of the stored values were usable;
        // showEvent() then fits the window to its contents.
        p = Placement{};
        setPlacementTwips(p);
    }
    // The placement is remembered in twips and in pixels. If the pixels are the same at closing,
    // the twips are written back untouched: 1000 twips at 120 dpi are 83.3 pixels, and whole
    // pixels could not give 1000 again.
    loaded_ = p;
    loadedGeometry_ = QRect(x(), y(), width(), height());
    // What a maximised window is stored with if it is never put back to normal size in this run.
    normal_ = loadedGeometry_;
    // Shown maximised as it was left; the placement above is where it goes back to.
    if (!firstStart_ && GetSetting(SectionSettings, QStringLiteral("MainMaximized")).toInt() == 1)
        setWindowState(windowState() | Qt::WindowMaximized);

    // Done before the first form opens.
    forms::EnsurePlaceholders(db_);
    // Cards hold coordinates of their user's clearance: the next user of the desktop account
    // does not find them.
    documents::RemoveOtherUsersCards();
    ApplyWorkPlace();
    windows().open(Navigator);
    windows().open(PointCard);

    const Session &s = session();
    QString who;
    // With any other work place the name is shown without a prefix.
    if (s.WorkPlace == 1)
        who = QStringLiteral("Администратор : ");
    else if (s.WorkPlace == 2)
        who = QStringLiteral("Бригадир : ");
    panels_[0]->setText(who + GetSetting(SectionUser, QStringLiteral("SysName")));
}

// Clears the desk for the session's work place: child windows are closed, the navigator is only
// hidden and then opened again, and the menus are set to what this work place and this user may
// use. Called at start and at each change of work place.
void frmMain::ApplyWorkPlace() {
    // A copy of the list, since closing a window can change the original during the loop.
    const auto subs = mdi_->subWindowList();
    for (QMdiSubWindow *sub : subs) {
        // The navigator keeps its state across a change of work place.
        if (sub->widget() && sub->widget()->objectName() == Navigator)
            sub->hide();
        else
            sub->close();
    }
    windows().open(Navigator);

    const Session &s = session();
    for (int i : {1, 2}) {
        if (i == s.WorkPlace) {
            // Needed even when the place did not change: a click on the item already marked has
            // just taken its mark off.
            mnuViewMesto_[i]->setChecked(true);
        } else {
            mnuViewMesto_[i]->setChecked(false);
            // Who is not an administrator cannot leave the current work place. An item disabled
            // here is not enabled again by this function.
            if (!s.IsAdministrator) mnuViewMesto_[i]->setEnabled(false);
        }
    }
    for (const char *name :
         {"mnuНастройка", "mnuRekvizit", "mnuViewDataАнкета", "mnuViewDataПользователи", "mnuЖурнал"})
        item(QString::fromUtf8(name))->setVisible(s.WorkPlace == 1);

    // Starts as false, so a failed reading hides the submenu instead of offering it.
    bool administrator = false;
    try {
        // The right is read from the database at each call, so a change made to the user's record
        // takes effect at the next change of work place.
        const QVariant access =
            db_.scalar(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?")
                           .arg(db_.quote(QStringLiteral("Допуск")),
                                db_.quote(QStringLiteral("Пользователи")), db_.quote(QStringLiteral("Код"))),
                       {s.CurrentUserCode.toLongLong()});
        // Only the value 1 counts; a null or any other number hides the choice of work place.
        administrator = !access.isNull() && access.toDouble() == 1.0;
    } catch (const data::DbError &e) {
        NORTAP_PASSED_OVER(::nortap::log::shell, MenuRights, e);
    }
    item(QStringLiteral("mnuРабочееМесто"))->setVisible(administrator);
}

// The session is changed first, because ApplyWorkPlace() reads the new place from it. The card is
// opened here since that call closes it along with the other windows.
void frmMain::mnuViewMesto_Click(int i) {
    session().WorkPlace = static_cast<unsigned char>(i);
    ApplyWorkPlace();
    windows().open(PointCard);
}

// Makes sure the navigator is loaded before the card opens; one already loaded is left as it is.
void frmMain::mnuТочкиГеодезические_Click() {
    if (!windows().isLoaded(Navigator)) windows().open(Navigator);
    windows().open(PointCard);
}

// Unlike the F2 item, this does nothing when the card is already loaded, even if it lies behind
// other windows.
void frmMain::mnuViewDataТочкигеодезические_Click() {
    if (!windows().isLoaded(PointCard)) windows().open(PointCard);
}

void frmMain::openOrganisations(bool owner) {
    // Set before the window opens, so that the mode is in place when its form loads.
    OwnerMode = owner;
    windows().open(QStringLiteral("frmОрганизации"));
}

// Works on the lower bar with user and clock; the message bar under the MDI area stays.
void frmMain::mnuWindowStatusBar_Click() {
    QAction *a = item(QStringLiteral("mnuWindowStatusBar"));
    // The action has already toggled its mark: the mark before the click is the opposite.
    const bool markBefore = !a->isChecked();
    // With the bar shown, the click turns the mark from on to off, markBefore comes out true and
    // the bar is hidden; the next click goes the other way.
    sbStatusBar->setVisible(!markBefore);
    // isHidden() asks about the bar itself, where isVisible() would also be false while the main
    // window is not on the screen.
    a->setChecked(!sbStatusBar->isHidden());
}

// Rebuilds the window entries each time the menu is about to show, so titles and marks are current
// without any tracking of the child windows.
void frmMain::fillWindowList() {
    for (QAction *a : std::as_const(windowList_)) {
        windowMenu_->removeAction(a);
        a->deleteLater();
    }
    windowList_.clear();
    int n = 0;
    for (QMdiSubWindow *sub : mdi_->subWindowList()) {
        if (sub->isHidden()) continue;
        // The separator is kept in the same list, so it is removed with the entries, and none is
        // left over when no window is shown.
        if (n == 0) windowList_ << windowMenu_->addSeparator();
        ++n;
        // The number is the access key; from the tenth window on it is the first digit, so 1 is
        // then shared by several entries.
        QAction *a = windowMenu_->addAction(QStringLiteral("&%1 %2").arg(n).arg(sub->windowTitle()));
        a->setCheckable(true);
        a->setChecked(sub == mdi_->activeSubWindow());
        // The entry can outlive its window until the menu is next filled; the guarded pointer is
        // null by then and the click does nothing.
        connect(a, &QAction::triggered, this, [this, sub = QPointer<QMdiSubWindow>(sub)] {
            if (!sub) return;
            if (sub->isMinimized()) sub->showNormal(); // as when the window is opened again
            mdi_->setActiveSubWindow(sub);
        });
        windowList_ << a;
    }
}

// Lays the windows out in equal strips: one above another when horizontal, side by side otherwise.
// Hidden and minimised windows are left out.
void frmMain::tile(bool horizontal) {
    QList<QMdiSubWindow *> ws;
    for (QMdiSubWindow *sub : mdi_->subWindowList())
        if (!sub->isHidden() && !sub->isMinimized()) ws << sub;
    // Also keeps the divisions by n below from dividing by zero.
    if (ws.isEmpty()) return;
    const QRect r = mdi_->viewport()->rect();
    const int n = int(ws.size());
    for (int i = 0; i < n; ++i) {
        QMdiSubWindow *sub = ws[i];
        // A maximised window has to go back to normal first, or it would not stay in its strip.
        if (sub->isMaximized()) sub->showNormal();
        if (horizontal) {
            // Three windows in a height of 601 get 200 each at 0, 200 and 400; the remaining row
            // stays free at the bottom.
            const int h = r.height() / n;
            sub->setGeometry(0, i * h, r.width(), h);
        } else {
            const int w = r.width() / n;
            sub->setGeometry(i * w, 0, w, r.height());
        }
    }
}

void frmMain::arrangeIcons() {
    // Rows along the bottom edge; a row that is full goes on above the last one.
    const QRect r = mdi_->viewport()->rect();
    // bottom is the lower edge of the current row. In an area of 500x400 with icons of 200x30 the
    // first two go to (0, 370) and (200, 370); the third would end at 600, so bottom becomes 370
    // and it goes to (0, 340).
    int x = 0, bottom = r.height(), rowHeight = 0;
    for (QMdiSubWindow *sub : mdi_->subWindowList()) {
        if (sub->isHidden() || !sub->isMinimized()) continue;
        // The test for x > 0 lets an icon wider than the area stand at the start of its row, where
        // moving up would gain nothing.
        if (x > 0 && x + sub->width() > r.width()) {
            x = 0;
            bottom -= rowHeight;
            rowHeight = 0;
        }
        sub->move(x, bottom - sub->height());
        x += sub->width();
        // Icons in a row may differ in height; the row above starts clear of the tallest.
        rowHeight = std::max(rowHeight, sub->height());
    }
}

void frmMain::sbStatusBar_PanelClick(int i) {
    // Panels are counted from 1 here and from 0 in panels_. The lock is chosen by the panel's text
    // rather than its number, so changing that text elsewhere would switch the click off.
    if (i >= 1 && i <= 4 && panels_[i - 1]->text() == LockPanelText) openScreenLock();
}

void frmMain::openScreenLock() {
    // Modal: exec() returns only when the lock window is finished, and until then the main window
    // takes no input.
    frmЗаставка1 lock(db_, session().CurrentUserCode.toLongLong(), this);
    lock.exec();
}

// Any mouse button counts. A press on a panel is consumed here; other events go on to the base
// class.
bool frmMain::eventFilter(QObject *o, QEvent *e) {
    if (e->type() == QEvent::MouseButtonPress) {
        for (int i = 0; i < 4; ++i) {
            if (o == panels_[i]) {
                sbStatusBar_PanelClick(i + 1);
                return true;
            }
        }
    }
    return QMainWindow::eventFilter(o, e);
}

void frmMain::fillRecent() {
    recentMenu_->clear();
    // The name of the open database in the form the recent list uses, so that it can be left out
    // below.
    const QString current = RecentName(db_.conn());
    int n = 0;
    for (const QString &r : RecentDatabases()) {
        if (r == current) continue;
        // Counted after the skip, so the numbers shown run on without a gap where the open
        // database stood.
        ++n;
        // The number is the access key; a name's own ampersands are shown as they are.
        QAction *a = recentMenu_->addAction(
            QStringLiteral("&%1 %2").arg(n).arg(QString(r).replace(QLatin1Char('&'), QStringLiteral("&&"))));
        a->setObjectName(QStringLiteral("mnuRecent(%1)").arg(n));
        connect(a, &QAction::triggered, this, [this, r] { OpenDatabase(r); });
    }
    // An empty submenu is greyed out instead of opening with nothing in it.
    recentMenu_->menuAction()->setEnabled(n > 0);
}

void frmMain::mnuOpenDatabase_Click() {
    // The dialog starts beside the open file; a server database has no folder, so the home folder
    // is used instead.
    const QString folder = db_.conn().engine == data::Engine::SQLite
                               ? QFileInfo(db_.conn().path).absolutePath()
                               : QDir::homePath();
    const QString path = dialogs().openFile(
        QStringLiteral("Открыть базу данных"), folder,
        QStringLiteral("Базы данных (*.mdb *.db *.sqlite)|*.mdb;*.db;*.sqlite|Все файлы (*)|*"));
    // An empty path means the user cancelled.
    if (!path.isEmpty()) OpenDatabase(path);
}

void frmMain::mnuOpenServer_Click() {
    // The scheme alone is proposed when the recent list holds no server address; otherwise the
    // first one listed is.
    QString proposed = QStringLiteral("postgresql://");
    for (const QString &r : RecentDatabases())
        if (r.startsWith(QLatin1String("postgresql://"))) {
            proposed = r;
            break;
        }
    const auto typed = dialogs().input(
        QStringLiteral("Адрес базы данных на сервере, postgresql://[пользователь@]сервер[:порт]/база\n"
                       "(пароль берется из PGPASSWORD или ~/.pgpass):"),
        QStringLiteral("Открыть базу данных на сервере"), proposed);
    // No value means the dialog was cancelled; blanks alone are treated the same way.
    if (typed && !typed->trimmed().isEmpty()) OpenDatabase(typed->trimmed());
}

// Checks the other database as far as it can before closing this one, because after the close
// there is no way back. A refusal is reported and leaves the open database in use. True means this
// window has closed and the callback, if set, has been given the new connection.
bool frmMain::OpenDatabase(const QString &pathOrAddress) {
    const QString caption = QStringLiteral("Открыть базу данных");
    data::ConnectionInfo conn;
    try {
        conn = data::ConnectionInfo::parse(pathOrAddress);
        if (conn.engine == data::Engine::SQLite) {
            // The path has to name an existing file; a folder is refused as well.
            const QFileInfo fi(conn.path);
            if (!fi.isFile())
                throw data::DbError(
                    data::err::CannotOpen,
                    QStringLiteral("Файл %1 не найден.").arg(QDir::toNativeSeparators(conn.path)));
            // Canonical paths are compared, so the open file is recognised through a symbolic link
            // or a differently written path too.
            if (db_.conn().engine == data::Engine::SQLite &&
                fi.canonicalFilePath() == QFileInfo(db_.conn().path).canonicalFilePath())
                throw data::DbError(
                    data::err::Other,
                    QStringLiteral("База данных %1 уже открыта.").arg(QDir::toNativeSeparators(conn.path)));
            // An old Access register is offered its conversion by the start-up, as on the command line.
            if (!data::import::isAccessFile(conn.path)) {
                // An empty text means no fault was found; otherwise the text is the message shown
                // to the user.
                const QString fault = data::sqliteRegisterFault(conn.path);
                if (!fault.isEmpty()) throw data::DbError(data::err::CannotOpen, fault);
            }
        } else {
            // A server database has no file to compare, so the display names decide whether it is
            // the open one.
            if (conn.displayName() == db_.conn().displayName())
                throw data::DbError(data::err::Other,
                                    QStringLiteral("База данных %1 уже открыта.").arg(conn.displayName()));
            // Reached and readable now, before this run is ended for it.
            auto probe = data::Database::open(conn);
            // A server that answers may still hold some other database; the users table is taken
            // as the sign of a register.
            if (!probe->hasTable(QStringLiteral("Пользователи")))
                throw data::DbError(data::err::CannotOpen,
                                    QStringLiteral("База данных %1 не является базой данных "
                                                   "Нортапа: в ней нет таблиц реестра.")
                                        .arg(conn.displayName()));
        }
    } catch (const data::DbError &e) {
        qCDebug(log::shell).noquote()
            << "another register refused:" << pathOrAddress << e.number() << e.text();
        dialogs().message(e.text(), caption, Icon::Critical);
        return false;
    }
    // close() is false when closeEvent() ignored the event, that is when a child window stayed
    // open. The program then goes on with its present database.
    if (!close()) {
        qCDebug(log::shell) << "another register: a child window refused to close";
        return false;
    }
    if (onOpenDatabase) onOpenDatabase(conn);
    return true;
}

// The name decides the help topic: another top-level window of the program that is active comes
// first, then the form in the active MDI frame, and the main window itself last.
QString frmMain::activeWindowName() const {
    const QWidget *top = QApplication::activeWindow();
    if (top && top != this) return top->objectName();
    if (const QMdiSubWindow *s = mdi_->activeSubWindow())
        if (s->widget()) return s->widget()->objectName();
    return objectName();
}

void frmMain::showHelp(HelpAt at) {
    // Looked up at each call, so a help file that was absent before is found without a restart.
    const QString file = locateHelpFile(QCoreApplication::applicationDirPath());
    if (file.isEmpty()) {
        dialogs().message(NoHelpText, windowTitle(), Icon::Information);
        return;
    }
    // Made at the first request and then reused, as closing the viewer only hides it.
    if (!help_) help_ = new HelpViewer(this);
    QString error;
    // Taken before the viewer opens, which would itself become the active window.
    const QString window = activeWindowName();
    // The text goes unused when the call succeeds; it is filled for the message below when the
    // file cannot be used.
    const bool ok = at == HelpAt::Search     ? help_->showSearch(file, QString(), &error)
                    : at == HelpAt::Contents ? help_->showContents(file, &error)
                                             : help_->showTopic(file, window, &error);
    if (!ok) {
        qCDebug(log::shell).noquote() << "help" << file << "unusable:" << error;
        dialogs().message(error);
    }
}

void frmMain::mnuHelpContents_Click() {
    showHelp(HelpAt::Contents);
}
void frmMain::mnuHelpSearch_Click() {
    showHelp(HelpAt::Search);
}
void frmMain::HelpOnWindow() {
    showHelp(HelpAt::Window);
}
void frmMain::mnuHelpAbout_Click() {
    dialogs().message(aboutText(), applicationTitle());
}

// Ends the window without the work of a normal close: with shutDown_ set first, closeEvent()
// accepts at once, and no placement or last point is stored and the online flag is not cleared. A
// child window that refuses to close does not hold it up.
void frmMain::endWithoutShutdown() {
    shutDown_ = true;
    mdi_->closeAllSubWindows();
    if (help_) help_->close();
    close();
}

void frmMain::showEvent(QShowEvent *e) {
    // The child windows have been shown and placed by now, and the window is not on the screen yet.
    if (firstStart_) {
        // Cleared first, so a later showing, after a minimise for instance, does not place the
        // window again.
        firstStart_ = false;
        placeForFirstStart();
    }
    QMainWindow::showEvent(e);
}

// Chooses a size that holds the navigator and the card side by side, within the screen. Shrinks
// the card and, if need be, both windows down to what their layouts allow.
void frmMain::placeForFirstStart() {
    QScreen *screenNow = screen() ? screen() : QGuiApplication::primaryScreen();
    QMdiSubWindow *navigator = WindowRegistry::frameOf(windows().find(Navigator));
    QMdiSubWindow *card = WindowRegistry::frameOf(windows().find(PointCard));
    // Without a screen or without both windows there is nothing to measure, and the default
    // placement stands.
    if (!screenNow || !navigator || !card) return;
    // The frame the desktop puts around the window is known only once it is mapped: leave room
    // for a usual one.
    const QRect outer = frameGeometry(), inner = geometry();
    // Widths of the frame on the left, top, right and bottom, as far as the desktop has told them.
    const QMargins known(inner.left() - outer.left(), inner.top() - outer.top(),
                         outer.right() - inner.right(), outer.bottom() - inner.bottom());
    const QMargins frame = outer != inner ? known : QMargins(4, 30, 4, 4);
    const QRect avail = screenNow->availableGeometry();
    // The largest client area the screen can hold: 1366x768 free with the assumed frame leaves
    // 1358x734.
    const QSize most = avail.marginsRemoved(frame).size();
    // What the window needs around the work area: menu, bars and margins, plus the MDI area's own
    // border on both sides.
    const QSize chrome = size() - mdi_->size() + 2 * QSize(mdi_->frameWidth(), mdi_->frameWidth());

    // On a narrow screen the card gives up what its layout can spare, never more.
    const int roomForCard = most.width() - chrome.width() - navigator->geometry().right() - 1;
    if (card->width() > roomForCard) {
        QWidget *w = card->widget();
        // If the card is 560 wide with room for 500, and its form is 550 wide but needs 510, then
        // 60 are wanted and 40 can be spared; the card ends at 520 and the rest is left to
        // scrolling.
        const int spare = qMin(card->width() - roomForCard, w->width() - w->minimumSizeHint().width());
        if (spare > 0) {
            // The form's width is fixed, so it is set anew and the frame is then narrowed by the
            // same amount.
            w->setFixedWidth(w->width() - spare);
            card->resize(card->width() - spare, card->height());
        }
    }
    // The smallest rectangle around both frames; its right and bottom are the last pixel inside,
    // hence the + 1 below.
    const QRect children = navigator->geometry() | card->geometry();
    // A little free room beside them where the screen has it.
    const QSize slack(8, 8);
    QSize want = QSize(children.right() + 1, children.bottom() + 1) + chrome;
    // Slack is added as far as the limit allows: a wanted width of 1000 becomes 1008, while 1355
    // on a limit of 1358 becomes 1358.
    want = (want + slack).boundedTo(most).expandedTo(want.boundedTo(most));
    want = want.expandedTo(size()); // never smaller than the defaults
    // Limited once more, because the current size just taken in may be larger than the screen.
    want = want.boundedTo(most);
    // Where the defaults put it, moved back inside the screen where the larger size would cross
    // its right or bottom edge.
    const int left =
        qMax(avail.left(), qMin(x(), avail.right() + 1 - want.width() - frame.left() - frame.right()));
    // With 768 free rows from 0, y() at 100, a height of 700 and a frame of 34, the last possible
    // top is 768 - 700 - 34 = 34, so the window moves up from 100 to 34.
    const int top =
        qMax(avail.top(), qMin(y(), avail.bottom() + 1 - want.height() - frame.top() - frame.bottom()));
    // The frame goes where it is placed: the client area lies inside it, below the title bar.
    setGeometry(QRect(QPoint(left + frame.left(), top + frame.top()), want));
    // On a low screen (1366x768 at 125 %) the two give up height the same way, to what the
    // window's work area holds now that its bars are laid out.
    if (layout()) layout()->activate();
    const int roomBelow = mdi_->contentsRect().height();
    for (QMdiSubWindow *sub : {navigator, card}) {
        // The rows by which the frame reaches below the work area; zero or less means it fits.
        const int over = sub->geometry().bottom() + 1 - roomBelow;
        if (over <= 0) continue;
        QWidget *w = sub->widget();
        // As with the width: no more than is missing, and no more than the layout can give.
        const int spare = qMin(over, w->height() - w->minimumSizeHint().height());
        if (spare <= 0) continue;
        w->setFixedHeight(w->height() - spare);
        sub->resize(sub->width(), sub->height() - spare);
    }
    // This placement now counts as the loaded one, so a window the user does not touch is stored
    // with exactly these values.
    loaded_ = placementTwips();
    loadedGeometry_ = QRect(x(), y(), width(), height());
    // The desktop's real frame is known once the window is on the screen.
    QTimer::singleShot(300, this, [this] { keepFrameOnScreen(); });
}

void frmMain::moveEvent(QMoveEvent *e) {
    QMainWindow::moveEvent(e);
    // Maximised, minimised and full-screen geometry is left out, so normal_ keeps the place the
    // window goes back to.
    if (!isMaximized() && !isMinimized() && !isFullScreen()) normal_ = QRect(x(), y(), width(), height());
}

void frmMain::resizeEvent(QResizeEvent *e) {
    QMainWindow::resizeEvent(e);
    if (!isMaximized() && !isMinimized() && !isFullScreen()) normal_ = QRect(x(), y(), width(), height());
}

// Corrects the first placement once the real frame is known, since that one may have assumed a
// frame of the wrong size.
void frmMain::keepFrameOnScreen() {
    if (isMaximized() || isFullScreen() || isMinimized()) return;
    QScreen *sc = screen();
    if (!sc) return;
    const QRect avail = sc->availableGeometry(), outer = frameGeometry();
    // Already inside: neither the window nor its remembered placement is touched.
    if (avail.contains(outer)) return;
    // The total width and height of the frame, both sides together.
    const QSize frame = outer.size() - size();
    // Only ever shrinks: a size that fits is kept.
    const QSize fits = size().boundedTo(avail.size() - frame);
    // With 1366 free columns from 0, a width of 1300 and a frame of 8, a left edge at 100 is
    // brought back to 58. The size was limited first, so the upper bound cannot fall below
    // avail.left(), as qBound() requires.
    const int left = qBound(avail.left(), outer.left(), avail.right() + 1 - fits.width() - frame.width());
    const int top = qBound(avail.top(), outer.top(), avail.bottom() + 1 - fits.height() - frame.height());
    // setGeometry() places the client area, so the offset of that area inside the frame is added
    // to the frame's corner.
    const QPoint inside = geometry().topLeft() - outer.topLeft();
    setGeometry(QRect(QPoint(left, top) + inside, fits));
    loaded_ = placementTwips();
    loadedGeometry_ = QRect(x(), y(), width(), height());
}

void frmMain::closeEvent(QCloseEvent *e) {
    // Already shut down, or told to skip it: a second close must not store or clear anything
    // again.
    if (shutDown_) {
        e->accept();
        return;
    }
    // The children are asked before anything is stored, so a refusal leaves the program as it was,
    // apart from the windows that did close.
    mdi_->closeAllSubWindows();
    for (QMdiSubWindow *sub : mdi_->subWindowList()) {
        if (sub->isVisible()) { // a child window refused to close: the program goes on
            e->ignore();
            return;
        }
    }
    // Set once no child window has refused; from here on the close goes through.
    shutDown_ = true;
    // A minimised window stores nothing, and the settings of the previous run stay in force.
    if (!isMinimized()) {
        // A maximised window keeps the place it had before, and says it was maximised.
        const bool maximised = isMaximized();
        // normal_ holds the last geometry outside the maximised state; the present one stands in
        // if that was never set.
        const QRect normal = maximised && normal_.isValid() ? normal_ : QRect(x(), y(), width(), height());
        // A window left where it was loaded keeps its stored twips, not their rounding to pixels.
        const double dx = logicalDpiX(), dy = logicalDpiY();
        const Placement p =
            normal == loadedGeometry_
                ? loaded_
                : Placement{pixelsToTwips(normal.x(), dx), pixelsToTwips(normal.y(), dy),
                            pixelsToTwips(normal.width(), dx), pixelsToTwips(normal.height(), dy)};
        SaveSetting(SectionSettings, QStringLiteral("MainMaximized"),
                    maximised ? QStringLiteral("1") : QStringLiteral("0"));
        SaveSetting(SectionSettings, QStringLiteral("MainLeft"), QString::number(p.left));
        SaveSetting(SectionSettings, QStringLiteral("MainTop"), QString::number(p.top));
        SaveSetting(SectionSettings, QStringLiteral("MainWidth"), QString::number(p.width));
        SaveSetting(SectionSettings, QStringLiteral("MainHeight"), QString::number(p.height));
    }
    // The user and the last point are taken from the session, so it must still be that of the user
    // who is leaving.
    const Session &s = session();
    const qint64 code = s.CurrentUserCode.toLongLong();
    storeLastPoint(db_, code, s.LastPointCode);
    try {
        // A database error here is logged and passed over, so a lost connection does not keep the
        // program from closing.
        clearOnlineFlag(db_, code);
    } catch (const data::DbError &e) {
        NORTAP_PASSED_OVER(::nortap::log::shell, Shutdown, e);
    }
    // The help is a window of its own outside the MDI area, so closing the child windows did not
    // reach it.
    if (help_) help_->close();
    clock_->stop();
    e->accept();
}

} // namespace nortap
