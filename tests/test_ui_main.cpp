// The main window: work places and their menus, the window commands, status bars, placement,
// help and about, the window registry and the shutdown.
#include "forms/WindowRegistry.h"
#include "forms/core/Dialogs.h"
#include "forms/core/Session.h"
#include "forms/core/Twips.h"
#include "shell/HelpViewer.h"
#include "shell/MainWindow.h"
#include "shell/ScreenLock.h"
#include "shell/core/HelpBook.h"
#include "shell/core/Login.h"
#include "shell/core/UserSettings.h"
#include "support/TempSettings.h"
#include "support/TestDb.h"

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextBrowser>
#include <QtTest>

using namespace nortap;

namespace {
// A child window standing in for the real ones: remembers its parent window, may refuse to close.
class FakeWindow : public QWidget {
  public:
    // The parent is only recorded and not handed to QWidget, so the fake has no Qt parent from
    // this constructor. The registry test reads the recorded pointer to learn which window was
    // active when this one was made. A QPointer turns null if that window is deleted first.
    explicit FakeWindow(QWidget *parentWindow) : parentWindow(parentWindow) {}
    QPointer<QWidget> parentWindow;
    bool refuseClose = false;

  protected:
    // An ignored close event makes QWidget::close() return false. The shutdown test relies on this
    // to see a refusal by one child stop the close of the main window. With refuseClose at its
    // default the window closes as usual.
    void closeEvent(QCloseEvent *e) override {
        if (refuseClose)
            e->ignore();
        else
            e->accept();
    }
};

// The names that initTestCase ties to a FakeWindow factory. A test that opens another window has
// to register it first, or expect that nothing opens.
const QStringList FakeNames = {QStringLiteral("frmНавигатор"), QStringLiteral("frmНортап"),
                               QStringLiteral("frmБанки"), QStringLiteral("frmОрганизации"),
                               QStringLiteral("frmНастройка")};

// Names come from the object name of the inner widget, not from the title. The factory in
// initTestCase sets only the title, so the object name is given outside it. Hidden sub-windows are
// skipped, so a navigator that is loaded but hidden does not appear in the result.
QStringList openWindows(frmMain &m) {
    QStringList r;
    for (QMdiSubWindow *s : m.mdiArea()->subWindowList())
        if (!s->isHidden()) r << s->widget()->objectName();
    // Sorted so that callers can compare with a fixed list whatever the stacking or creation
    // order. Expected lists must therefore be written in sorted order, such as frmБанки,
    // frmНавигатор, frmНортап.
    r.sort();
    return r;
}
} // namespace

// Each test gets fresh settings, a fresh database and an empty dialog record from init, then
// usually calls loaded to log a user in and show the main window. The window works on the database
// owned by t_, so it must be gone before cleanup; the tests ensure this by holding it in a local
// unique_ptr. The window registry is shared by the whole run, so changes to its registrations last
// beyond one test.
class MainWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TempSettings> settings_;
    std::unique_ptr<test::TestDb> t_;
    ScriptedDialogs dialogs_;
    // Counts factory calls by window name. This tells a window that was closed and made again from
    // one that was only activated, which a look at the open windows cannot do.
    QHash<QString, int> created_;
    // Key 0 is special: it stands for the user whose stored access is NULL. The other keys equal
    // the stored access.
    QHash<int, qint64> users_; // Допуск -> Код

    // Returns the key of the new row, which init keeps in users_. The access is a QVariant rather
    // than an int so that an invalid one can store NULL.
    qint64 addUser(const QString &name, const QVariant &access) {
        return t_->db().insertReturningKey(
            QStringLiteral("Пользователи"),
            {QStringLiteral("Имя"), QStringLiteral("Допуск"), QStringLiteral("Пароль")},
            {name, access, QString()});
    }
    // The login values as the login leaves them.
    void logIn(int access, const QString &typedName) {
        // The session is one shared object, so it is changed through a reference. Assigning a
        // fresh Session first drops what an earlier test left there, for instance LastPointCode.
        Session &s = session();
        s = Session{};
        // An access level that is not a key of users_ would give code 0 here, so a test or data
        // row may only use levels that init has filled in.
        s.CurrentUserCode = QString::number(users_.value(access));
        s.CurrentUserName = typedName;
        s.WorkPlace = workPlaceOf(access);
        s.IsAdministrator = access == 1;
        SaveSetting(SectionUser, QStringLiteral("SysName"), typedName);
    }
    // The login comes first because Form_Load builds menus and panels for the user in the session.
    // As logIn replaces the whole session, a test that wants its own LastPointCode must set it
    // after this call. The caller owns the window, which is destroyed at the end of the caller's
    // scope.
    std::unique_ptr<frmMain> loaded(int access, const QString &name = QStringLiteral("Тестов")) {
        logIn(access, name);
        auto m = std::make_unique<frmMain>(t_->db());
        m->Form_Load();
        m->show();
        return m;
    }
    // A name that does not exist gives false, just like a hidden item. Checks that an item is
    // hidden therefore lean on menusAsWritten, which proves that the names exist.
    static bool visibleItem(frmMain &m, const char *name) {
        QAction *a = m.item(QString::fromUtf8(name));
        return a && a->isVisible();
    }
    // The column name is pasted into the statement because SQL parameters can stand only for
    // values, while the code is bound as a parameter. Reading from the database shows what was
    // really stored, not what the session holds.
    QVariant userValue(const char *column, qint64 code) {
        return t_->db().scalar(QStringLiteral("SELECT \"%1\" FROM \"Пользователи\" WHERE \"Код\" = ?")
                                   .arg(QString::fromUtf8(column)),
                               {code});
    }

  private slots:
    // Runs once, before the first init, so the factories serve all the tests. The lambda copies
    // the name, since the loop reference ends with the loop, and captures this to reach created_.
    void initTestCase() {
        for (const QString &name : FakeNames)
            WindowRegistry::instance().registerWindow(name, [this, name](QWidget *parent) {
                // operator[] inserts a zero for a name not seen before, so the first creation
                // gives 1.
                ++created_[name];
                auto *w = new FakeWindow(parent);
                w->setWindowTitle(name);
                return w;
            });
    }
    // QtTest calls this before each test function and again before each row of a data-driven one,
    // so no row sees what another has written.
    void init() {
        settings_ = std::make_unique<test::TempSettings>();
        t_ = std::make_unique<test::TestDb>();
        users_.clear();
        // The query has no WHERE clause, so it has to run before the addUser calls below, while
        // the administrator is the row it finds.
        users_[1] =
            t_->db().scalar(QStringLiteral("SELECT \"Код\" FROM \"Пользователи\"")).toLongLong(); // admin
        users_[2] = addUser(QStringLiteral("Бригадиров"), 2);
        users_[5] = addUser(QStringLiteral("Прочий"), 5);
        // The invalid QVariant is stored as NULL, which is not the same as a stored 0. It is filed
        // under key 0 so that logIn can find it.
        users_[0] = addUser(QStringLiteral("Пустой"), QVariant());
        // 257 and -1 do not fit in an unsigned byte. Cut to eight bits, 257 would become 1, the
        // access of the administrator, and -1 would become 255. The rows of workPlaces that use
        // them expect no work place at all.
        users_[257] = addUser(QStringLiteral("Сверх"), 257);
        users_[-1] = addUser(QStringLiteral("Минус"), -1);
        created_.clear();
        // The object is overwritten in place, which empties the list of shown dialogs. Tests can
        // then count from zero, and the address given to setDialogs stays the same throughout the
        // run.
        dialogs_ = ScriptedDialogs();
        setDialogs(&dialogs_);
        setHelpFolder(QString());
    }
    void cleanup() {
        // The pointer to the member is taken back first. The database and the settings then go in
        // the reverse order of their creation in init.
        setDialogs(nullptr);
        setHelpFolder(QString());
        t_.reset();
        settings_.reset();
    }

    // Looks each item up by its internal name and compares its caption. The null check stands
    // before the caption check because a missing item would otherwise be dereferenced, and it
    // prints the name that was not found.
    void menusAsWritten() {
        auto m = loaded(1);
        QCOMPARE(m->windowTitle(), QStringLiteral("Геодезические пункты региона"));
        QStringList bar;
        for (QAction *a : m->menuBar()->actions())
            bar << a->text();
        QCOMPARE(bar, (QStringList{"Данные", "Таблицы", "Функции", "Окно", "Помощь"}));
        const QList<QPair<const char *, const char *>> items = {
            {"mnuРабочееМесто", "Рабочее место"},
            {"mnuViewMesto(1)", "Администратор"},
            {"mnuViewMesto(2)", "Бригадир"},
            {"mnuНастройка", "Настройка ..."},
            {"mnuViewDataПользователи", "Пользователи ..."},
            {"mnuViewDataАнкета", "Анкета ..."},
            {"mnuRekvizit", "Реквизиты владельца программы ..."},
            {"mnuParol", "Пароль ..."},
            {"mnuНавигатор", "Навигатор"},
            {"mnuТочкиГеодезические", "Точки геодезические"},
            {"mnuOpenDatabase", "Открыть базу данных ..."},
            {"mnuOpenServer", "Открыть базу данных на сервере ..."},
            {"mnuRecent", "Недавние базы данных"},
            {"mnuFileExit", "Выход"},
            {"mnuViewDataБанки", "Банки ..."},
            {"mnuViewDataНоменклатура", "Номенклатура ..."},
            {"mnuНормативы", "Нормативы ..."},
            {"mnuViewDataОрганизации", "Организации ..."},
            {"mnuViewDataОтчет", "Отчет ..."},
            {"mnuViewDataПоселения", "Поселения ..."},
            {"mnuViewDataТипыЗнаков", "Типы знаков ..."},
            {"mnuViewDataМарка", "Типы марок ..."},
            {"mnuViewDataТочкигеодезические", "Точки геодезические ..."},
            {"mnuФункцииДокумент", "Сформировать документ"},
            {"mnuФункцииДокументКарточка", "Карточка нортапа"},
            {"mnuФункцииШаблон", "Редактировать шаблон документа"},
            {"mnuФункцииШаблонКарточка", "Карточка нортапа"},
            {"mnuФункцииКарточкаPDF", "Карточка нортапа (PDF)"},
            {"mnuФункцииИмпорт", "Импорт координат в файл"},
            {"mnuФункцииИмпортИз", "Импорт координат из файла"},
            {"mnuФункцииСхема", "Схема пунктов"},
            {"mnuWindowCascade", "Каскад"},
            {"mnuWindowTileHorizontal", "Горизонтально"},
            {"mnuWindowTileVertical", "Вертикально"},
            {"mnuWindowArrangeIcons", "Упорядочить иконки"},
            {"mnuWindowStatusBar", "Статусная &линейка"},
            {"mnuHelpContents", "Содержание..."},
            {"mnuHelpSearch", "Поиск подсказки..."},
            {"mnuHelpAbout", "О программе \"Нортап\""},
            {"mnuФРисунок11", "Просмотреть в масштабе 1:1"},
            {"mnuФРисунокЗам", "Заменить рисунок"},
            {"mnuФРисунокРед", "Редактировать рисунок"},
            {"mnuФРисунокСкан", "Сканировать рисунок"},
        };
        for (const auto &[name, caption] : items) {
            QAction *a = m->item(QString::fromUtf8(name));
            QVERIFY2(a, name);
            QCOMPARE(a->text(), QString::fromUtf8(caption));
        }
        QCOMPARE(m->item(QStringLiteral("mnuТочкиГеодезические"))->shortcut(), QKeySequence(Qt::Key_F2));
        QVERIFY(m->item(QStringLiteral("mnuФункцииИмпорт"))->isEnabled());
        // Scanning is present in the menu but greyed, so it has to be found by name and still be
        // disabled. The import command above it is the enabled counterpart.
        QVERIFY(!m->item(QStringLiteral("mnuФРисунокСкан"))->isEnabled());
        QVERIFY(m->item(QStringLiteral("mnuWindowStatusBar"))->isChecked());
        // "Рисунок" is a context menu only
        QCOMPARE(m->mnuФРисунок()->title(), QStringLiteral("Рисунок"));
        QVERIFY(!m->menuBar()->actions().contains(m->mnuФРисунок()->menuAction()));
    }

    // The first two columns say what is visible; the check and enabled columns describe the two
    // work place items. An administrator has both places enabled, a foreman only the second, and
    // other access levels neither.
    void workPlaces_data() {
        QTest::addColumn<int>("access");
        QTest::addColumn<bool>("placeMenu");
        QTest::addColumn<bool>("adminItems");
        QTest::addColumn<bool>("check1");
        QTest::addColumn<bool>("check2");
        QTest::addColumn<bool>("enabled1");
        QTest::addColumn<bool>("enabled2");
        QTest::addColumn<QString>("panel");
        QTest::newRow("administrator")
            << 1 << true << true << true << false << true << true << "Администратор : Тестов";
        QTest::newRow("foreman") << 2 << false << false << false << true << false << true
                                 << "Бригадир : Тестов";
        // This row and the three after it expect the same outcome: no place menu, no administrator
        // items, nothing checked or enabled, and a panel that shows the bare name without a place
        // in front.
        QTest::newRow("other access") << 5 << false << false << false << false << false << false << "Тестов";
        QTest::newRow("empty access") << 0 << false << false << false << false << false << false << "Тестов";
        QTest::newRow("access beyond a byte")
            << 257 << false << false << false << false << false << false << "Тестов";
        QTest::newRow("negative access")
            << -1 << false << false << false << false << false << false << "Тестов";
    }
    void workPlaces() {
        QFETCH(int, access);
        QFETCH(bool, placeMenu);
        QFETCH(bool, adminItems);
        QFETCH(bool, check1);
        QFETCH(bool, check2);
        QFETCH(bool, enabled1);
        QFETCH(bool, enabled2);
        QFETCH(QString, panel);
        // Logs in with the access of the row, so a new row also needs a user with that key in
        // init.
        auto m = loaded(access);
        QCOMPARE(visibleItem(*m, "mnuРабочееМесто"), placeMenu);
        for (const char *name :
             {"mnuНастройка", "mnuViewDataПользователи", "mnuViewDataАнкета", "mnuRekvizit"})
            QCOMPARE(visibleItem(*m, name), adminItems);
        // These items must be visible whatever the access, so the expectation is fixed here and
        // not taken from a data column.
        for (const char *name : {"mnuParol", "mnuНавигатор", "mnuТочкиГеодезические", "mnuViewDataБанки",
                                 "mnuViewDataНоменклатура", "mnuНормативы", "mnuViewDataОрганизации",
                                 "mnuViewDataОтчет", "mnuViewDataПоселения", "mnuViewDataТипыЗнаков",
                                 "mnuViewDataМарка", "mnuViewDataТочкигеодезические"})
            QVERIFY2(visibleItem(*m, name), name);
        QCOMPARE(m->item(QStringLiteral("mnuViewMesto(1)"))->isChecked(), check1);
        QCOMPARE(m->item(QStringLiteral("mnuViewMesto(2)"))->isChecked(), check2);
        QCOMPARE(m->item(QStringLiteral("mnuViewMesto(1)"))->isEnabled(), enabled1);
        QCOMPARE(m->item(QStringLiteral("mnuViewMesto(2)"))->isEnabled(), enabled2);
        QCOMPARE(m->panel(1)->text(), panel);
        QCOMPARE(m->panel(4)->text(), QStringLiteral("заставка1"));
        QCOMPARE(m->panel(1)->textFormat(), Qt::PlainText); // a name is never read as markup
        QCOMPARE(m->panel(2)->text(), QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")));
        // the navigator and the point card open at load
        QCOMPARE(openWindows(*m), (QStringList{"frmНавигатор", "frmНортап"}));
        QVERIFY(m->messageText()->text().isEmpty());
    }

    // Switching to the foreman's place has to leave the navigator object alive, drop the other
    // child windows and open a new point card. The test keeps the navigator's address from before
    // the switch and compares it afterwards, together with the creation counts.
    void administratorSwitchesWorkPlaces() {
        auto m = loaded(1);
        auto &reg = WindowRegistry::instance();
        QWidget *navigator = reg.find(QStringLiteral("frmНавигатор"));
        reg.open(QStringLiteral("frmБанки"));
        QCOMPARE(openWindows(*m), (QStringList{"frmБанки", "frmНавигатор", "frmНортап"}));

        // The administrator items disappear, but the place menu and its first item stay usable.
        // Otherwise the administrator could not get back.
        m->item(QStringLiteral("mnuViewMesto(2)"))->trigger();
        QCOMPARE(int(session().WorkPlace), 2);
        for (const char *name :
             {"mnuНастройка", "mnuViewDataПользователи", "mnuViewDataАнкета", "mnuRekvizit"})
            QVERIFY2(!visibleItem(*m, name), name);
        QVERIFY(visibleItem(*m, "mnuРабочееМесто"));
        QVERIFY(m->item(QStringLiteral("mnuViewMesto(1)"))->isEnabled());
        QVERIFY(m->item(QStringLiteral("mnuViewMesto(2)"))->isChecked());
        QVERIFY(!m->item(QStringLiteral("mnuViewMesto(1)"))->isChecked());
        QCOMPARE(m->panel(1)->text(), QStringLiteral("Администратор : Тестов")); // the place chosen at login
        // A widget set to be deleted on close goes through deleteLater, and that event waits until
        // an event loop takes it. The test runs no loop of its own, so it delivers the pending
        // deletions by hand before asking the registry what is still loaded.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!reg.isLoaded(QStringLiteral("frmБанки")));
        QCOMPARE(reg.find(QStringLiteral("frmНавигатор")),
                 navigator); // hidden, not closed: its state survives
        // One creation for the navigator against two for the card: the first comes from loading
        // the main window, the second from the switch.
        QCOMPARE(created_.value(QStringLiteral("frmНавигатор")), 1);
        QCOMPARE(created_.value(QStringLiteral("frmНортап")), 2); // closed and opened again
        QCOMPARE(openWindows(*m), (QStringList{"frmНавигатор", "frmНортап"}));

        m->item(QStringLiteral("mnuViewMesto(1)"))->trigger();
        QCOMPARE(int(session().WorkPlace), 1);
        QVERIFY(visibleItem(*m, "mnuНастройка"));
        QVERIFY(m->item(QStringLiteral("mnuViewMesto(1)"))->isChecked());
        QVERIFY(!m->item(QStringLiteral("mnuViewMesto(2)"))->isChecked());
    }

    // Compares two commands for the same card. F2 brings the card to the front and also opens the
    // navigator if that is not loaded; the item in the tables menu acts only when the card is not
    // loaded.
    void pointCardCommands() {
        auto m = loaded(2);
        auto &reg = WindowRegistry::instance();
        // F2 with the navigator closed opens both
        QMdiSubWindow *nav = WindowRegistry::frameOf(reg.find(QStringLiteral("frmНавигатор")));
        nav->close();
        WindowRegistry::frameOf(reg.find(QStringLiteral("frmНортап")))->close();
        // Closing alone leaves the deletion pending. It is carried out here so that the F2 press
        // starts with both windows really gone, not just hidden.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(openWindows(*m), QStringList{});
        m->activateWindow();
        // Qt delivers a shortcut only to the active window, and activation is asynchronous.
        // Without the wait the key press could come too early and open nothing.
        QVERIFY(QTest::qWaitForWindowActive(m.get()));
        QTest::keyClick(m.get(), Qt::Key_F2); // the shortcut, as a user presses it
        QCOMPARE(openWindows(*m), (QStringList{"frmНавигатор", "frmНортап"}));
        QCOMPARE(m->activeChild()->objectName(), QStringLiteral("frmНортап"));

        // a hidden navigator is loaded: F2 leaves it hidden and shows the card
        WindowRegistry::frameOf(reg.find(QStringLiteral("frmНавигатор")))->hide();
        m->mnuТочкиГеодезические_Click();
        QCOMPARE(openWindows(*m), QStringList{"frmНортап"});

        // "Точки геодезические ..." changes nothing while the card is loaded...
        reg.open(QStringLiteral("frmБанки"));
        // The banks window was opened just before, so it is the active one. It must stay active,
        // which shows that the command did not bring the loaded card forward as F2 would.
        m->item(QStringLiteral("mnuViewDataТочкигеодезические"))->trigger();
        QCOMPARE(m->activeChild()->objectName(), QStringLiteral("frmБанки"));
        // ...and loads it when it is not
        WindowRegistry::frameOf(reg.find(QStringLiteral("frmНортап")))->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m->item(QStringLiteral("mnuViewDataТочкигеодезические"))->trigger();
        QCOMPARE(m->activeChild()->objectName(), QStringLiteral("frmНортап"));
    }

    // Follows one window through creation, activation, minimising and the window list, checking by
    // address and by creation count that no second copy is made.
    void registryOpensOneWindowOfEachKind() {
        auto m = loaded(1);
        auto &reg = WindowRegistry::instance();
        QWidget *card = reg.find(QStringLiteral("frmНортап"));
        // Makes sure that the card is active before the banks window is made, since the check of
        // the recorded parent further down depends on it.
        QCOMPARE(m->activeChild(), card);
        m->item(QStringLiteral("mnuViewDataБанки"))->trigger();
        auto *banks = dynamic_cast<FakeWindow *>(reg.find(QStringLiteral("frmБанки")));
        QVERIFY(banks);
        QCOMPARE(banks->parentWindow.data(), card); // the window active at creation
        QCOMPARE(m->activeChild(), banks);
        // Puts the card in front again. If the banks window were still active, the second trigger
        // would have nothing visible to do and the check would prove nothing.
        m->mdiArea()->setActiveSubWindow(WindowRegistry::frameOf(card));
        m->item(QStringLiteral("mnuViewDataБанки"))->trigger();
        QCOMPARE(reg.find(QStringLiteral("frmБанки")), banks); // brought to the front, not made again
        QCOMPARE(m->activeChild(), banks);
        QCOMPARE(created_.value(QStringLiteral("frmБанки")), 1);
        // a minimised window comes back when opened
        WindowRegistry::frameOf(banks)->showMinimized();
        reg.open(QStringLiteral("frmБанки"));
        QVERIFY(!WindowRegistry::frameOf(banks)->isMinimized());
        // windows nobody registered open nothing
        reg.unregisterWindow(QStringLiteral("frmОтчет"));
        reg.unregisterWindow(QStringLiteral("frmАнкета"));
        const int before = int(m->mdiArea()->subWindowList().size());
        m->item(QStringLiteral("mnuViewDataОтчет"))->trigger();
        m->item(QStringLiteral("mnuViewDataАнкета"))->trigger();
        // An unknown name gives a null result. As the count and the dialog check below show, this
        // adds no sub-window and raises no message.
        QVERIFY(!reg.open(QStringLiteral("frmНетТакого")));
        QCOMPARE(int(m->mdiArea()->subWindowList().size()), before);
        QVERIFY(dialogs_.shown.isEmpty());
        // the window list names the open windows and activates the chosen one
        QMenu *windowMenu = m->findChild<QMenu *>(QStringLiteral("mnuWindow"));
        // The list is filled when the menu is about to show. The menu is never popped up here, so
        // the signal is sent by hand.
        emit windowMenu->aboutToShow();
        QStringList listed;
        QAction *cardItem = nullptr;
        // Window entries begin with an ampersand and a digit, which sets them apart from the fixed
        // commands such as the cascade. Dropping the first three characters leaves the window
        // name. The entry of the card is kept aside to be triggered below.
        for (QAction *a : windowMenu->actions())
            if (a->text().startsWith(QLatin1Char('&')) && a->text().at(1).isDigit()) {
                listed << a->text().mid(3);
                if (a->text().endsWith(QStringLiteral("frmНортап"))) cardItem = a;
            }
        listed.sort();
        QCOMPARE(listed, (QStringList{"frmБанки", "frmНавигатор", "frmНортап"}));
        // Minimised first, so that choosing the entry must both restore the card and make it
        // active.
        WindowRegistry::frameOf(card)->showMinimized();
        cardItem->trigger();
        QCOMPARE(m->activeChild(), card);
        QVERIFY(!WindowRegistry::frameOf(card)->isMinimized()); // a minimised window comes back
        emit windowMenu->aboutToShow();                         // filled afresh, not appended
        int items = 0;
        // Each comparison adds 0 or 1. The same three windows are open, so the total must be 3; a
        // list that was appended to would give 6.
        for (QAction *a : windowMenu->actions())
            items += a->text().startsWith(QLatin1Char('&')) && a->text().at(1).isDigit();
        QCOMPARE(items, 3);
    }

    // Two menu items lead to the same organisations window and differ only in the global
    // OwnerMode: the first sets it, the second clears it. The window is made once and serves both.
    void organisationsModeAndCommands() {
        auto m = loaded(1);
        m->item(QStringLiteral("mnuRekvizit"))->trigger();
        QVERIFY(OwnerMode);
        QVERIFY(WindowRegistry::instance().isLoaded(QStringLiteral("frmОрганизации")));
        m->item(QStringLiteral("mnuViewDataОрганизации"))->trigger();
        QVERIFY(!OwnerMode);
        QCOMPARE(created_.value(QStringLiteral("frmОрганизации")), 1); // activated unchanged

        QStringList ran;
        auto &reg = WindowRegistry::instance();
        // The handlers hold a reference to the local list, and the registry outlives this test.
        // They must be unregistered before the function ends, or a later trigger would write to a
        // list that no longer exists.
        reg.registerCommand(QStringLiteral("Документ"), [&](const QString &mode) { ran << mode; });
        reg.registerCommand(QStringLiteral("СменаПароля"),
                            [&](const QString &) { ran << QStringLiteral("пароль"); });
        // Creating and editing a document run the same registered command. Only the mode passed to
        // it differs, and the recorded list shows both modes in the order of the triggers.
        m->item(QStringLiteral("mnuФункцииДокументКарточка"))->trigger();
        m->item(QStringLiteral("mnuФункцииШаблонКарточка"))->trigger();
        m->item(QStringLiteral("mnuParol"))->trigger();
        reg.unregisterCommand(QStringLiteral("Документ"));
        reg.unregisterCommand(QStringLiteral("СменаПароля"));
        m->item(QStringLiteral("mnuФункцииДокументКарточка"))->trigger(); // nobody there: nothing happens
        QCOMPARE(ran, (QStringList{"ДокументФорм", "ДокументРедакт", "пароль"}));
        m->item(QStringLiteral("mnuНастройка"))->trigger();
        QCOMPARE(m->activeChild()->objectName(), QStringLiteral("frmНастройка"));
    }

    // Toggles the status bar off and on through its menu item, checking the tick and the bar
    // together. The separate message bar must stay visible in both states and keep its place
    // above.
    void statusBarToggle() {
        auto m = loaded(1);
        QAction *a = m->item(QStringLiteral("mnuWindowStatusBar"));
        QVERIFY(m->sbStatusBar->isVisible());
        a->trigger();
        QVERIFY(!m->sbStatusBar->isVisible());
        QVERIFY(!a->isChecked());
        QVERIFY(m->StatusBar1->isVisible()); // the message bar stays
        a->trigger();
        QVERIFY(m->sbStatusBar->isVisible());
        QVERIFY(a->isChecked());
        QVERIFY(m->StatusBar1->isVisible());
        // the message bar sits directly above the status bar
        QVERIFY(m->StatusBar1->mapTo(m.get(), QPoint(0, m->StatusBar1->height())).y() <= m->sbStatusBar->y());
    }

    void showStatusWritesTheMessageBar() {
        auto m = loaded(1);
        // StatusText is a global that ShowStatus copies to the message bar, so the text has to be
        // set before the call. The test clears it at the end, and the second call has to empty the
        // label.
        StatusText = QStringLiteral("Файл не найден.");
        ShowStatus();
        QCOMPARE(m->messageText()->text(), QStringLiteral("Файл не найден."));
        QVERIFY(!m->messagePicture()->pixmap().isNull());
        for (const char *key : {"Krit_coob", "Face", "lt"})
            QVERIFY(!frmMain::imlIcons(QString::fromUtf8(key)).isNull());
        StatusText.clear();
        ShowStatus();
        QVERIFY(m->messageText()->text().isEmpty());
    }

    void panelClicks() {
        auto m = loaded(1); // admin, password "admin"
        bool lockSeen = false;
        for (int i : {1, 2, 3}) {
            // Queued before the click, because a click that opened a modal window would not
            // return. The timer fires in that window's own event loop, or else in processEvents
            // below. Or-ing with the old value keeps a lock seen on one panel from being forgotten
            // on the next.
            QTimer::singleShot(0, [&] { lockSeen = lockSeen || QApplication::activeModalWidget(); });
            QTest::mouseClick(m->panel(i), Qt::LeftButton);
            QCoreApplication::processEvents();
        }
        QVERIFY(!lockSeen);
        QString lockName;
        // This has to be queued first as well: the click on panel 4 blocks while the lock is open,
        // so the unlocking must run inside the lock's event loop. If no lock appears, the cast
        // gives null, lockName stays empty and the comparison after the click fails.
        QTimer::singleShot(0, [&] {
            auto *lock = dynamic_cast<frmЗаставка1 *>(QApplication::activeModalWidget());
            if (!lock) return;
            lockName = lock->objectName();
            lock->ShowPrompt();
            lock->Text1->setText(QStringLiteral("admin"));
            QTest::keyClick(lock->Text1, Qt::Key_Return);
        });
        QTest::mouseClick(m->panel(4), Qt::LeftButton); // returns when the lock is released
        QCOMPARE(lockName, QStringLiteral("frmЗаставка1"));
        QVERIFY(dialogs_.shown.isEmpty());
        QVERIFY(!QApplication::activeModalWidget());
    }

    // Each block or loop pass loads its own main window, which is destroyed before the next one is
    // loaded. The stored settings are thus the only link between them, as between two runs of the
    // program.
    void placement() {
        // nothing stored, and child windows that the defaults hold: the defaults
        {
            auto m = loaded(1);
            const auto p = m->placementTwips();
            const double dpi = m->logicalDpiX();
            QCOMPARE(m->x(), twipsToPixels(1000, dpi));
            QCOMPARE(m->width(), twipsToPixels(6500, dpi));
            // A pixel is 15 twips at 96 dpi, because an inch has 1440 twips. The default 1000
            // falls at 66.67 pixels, so converting there and back may be off by less than one
            // pixel, and the tolerance allows for that.
            QVERIFY(qAbs(p.left - 1000) <= 15 && qAbs(p.width - 6500) <= 15);
            // The order is left, top, width, height. At 96 dpi these values are whole pixels (100,
            // 200, 600 and 500), so they can be compared exactly after the close and after the
            // next load.
            m->setPlacementTwips({1500, 3000, 9000, 7500});
            m->close();
        }
        QCOMPARE(GetSetting(SectionSettings, QStringLiteral("MainLeft")), QStringLiteral("1500"));
        QCOMPARE(GetSetting(SectionSettings, QStringLiteral("MainTop")), QStringLiteral("3000"));
        QCOMPARE(GetSetting(SectionSettings, QStringLiteral("MainWidth")), QStringLiteral("9000"));
        QCOMPARE(GetSetting(SectionSettings, QStringLiteral("MainHeight")), QStringLiteral("7500"));
        // restored at the next load; a minimised window stores nothing
        {
            auto m = loaded(1);
            const auto p = m->placementTwips();
            QCOMPARE(p.left, 1500);
            QCOMPARE(p.top, 3000);
            QCOMPARE(p.width, 9000);
            QCOMPARE(p.height, 7500);
            // A different place is set on purpose before minimising. If the close stored anything,
            // the 1500 and 9000 kept from the first block would be overwritten and the checks
            // below would notice.
            m->setPlacementTwips({100, 100, 3000, 3000});
            m->showMinimized();
            m->close();
        }
        QCOMPARE(GetSetting(SectionSettings, QStringLiteral("MainLeft")), QStringLiteral("1500"));
        QCOMPARE(GetSetting(SectionSettings, QStringLiteral("MainWidth")), QStringLiteral("9000"));
        // a maximised window stores the place it goes back to, and that it was maximised
        {
            auto m = loaded(1);
            const auto before = m->placementTwips();
            m->showMaximized();
            QCoreApplication::processEvents();
            // Proves that maximising really changed the width. Without this, the stored values
            // would equal the old ones even if the maximised size had been written.
            QVERIFY(m->placementTwips().width != before.width);
            m->close();
            QCOMPARE(GetSetting(SectionSettings, QStringLiteral("MainWidth")), QString::number(before.width));
            QCOMPARE(GetSetting(SectionSettings, QStringLiteral("MainHeight")),
                     QString::number(before.height));
            QCOMPARE(GetSetting(SectionSettings, QStringLiteral("MainMaximized")), QStringLiteral("1"));
        }
        // The following blocks reuse these settings, so the flag left by the maximised window is
        // cleared for them to load a normal one.
        SaveSetting(SectionSettings, QStringLiteral("MainMaximized"), QStringLiteral("0"));
        // a stored value that is no number falls back to its default
        SaveSetting(SectionSettings, QStringLiteral("MainLeft"), QStringLiteral("abc"));
        {
            auto m = loaded(1);
            // The default is sent through pixels and back in the expected value too, since 1000
            // twips need not be a whole number of pixels.
            QCOMPARE(m->placementTwips().left,
                     pixelsToTwips(twipsToPixels(1000, m->logicalDpiX()), m->logicalDpiX()));
        }
        // a place on no screen (a monitor that is gone) or no size at all: as at the first start
        const QList<QStringList> offScreen = {{"-400000", "1000", "6500", "6500"},
                                              {"1000", "900000", "6500", "6500"},
                                              {"1000", "1000", "0", "6500"},
                                              {"1000", "1000", "6500", "-20"}};
        // Each row spoils one value: left, top, width, then height. At 96 dpi the left of -400000
        // twips is about 26667 pixels off to the left, and the top of 900000 is 60000 pixels down.
        // The expected position and width are the same for all four.
        for (const QStringList &v : offScreen) {
            SaveSetting(SectionSettings, QStringLiteral("MainLeft"), v[0]);
            SaveSetting(SectionSettings, QStringLiteral("MainTop"), v[1]);
            SaveSetting(SectionSettings, QStringLiteral("MainWidth"), v[2]);
            SaveSetting(SectionSettings, QStringLiteral("MainHeight"), v[3]);
            auto m = loaded(1);
            const double dpi = m->logicalDpiX();
            QCOMPARE(m->x(), twipsToPixels(1000, dpi));
            QCOMPARE(m->y(), twipsToPixels(1000, m->logicalDpiY()));
            QCOMPARE(m->width(), twipsToPixels(6500, dpi));
        }
    }

    // A long name or message does not widen the window; a window left where it was loaded keeps
    // the stored values exactly (not rounded to pixels and back).
    void aLongNameAndAnUnmovedWindowKeepThePlacement() {
        const QString name = QString(50, QChar(u'Щ'));
        // The values are stored before loading so that the window reads them as its own placement.
        // The check at the end is about stored values, not about defaults.
        for (const char *key : {"MainLeft", "MainTop"})
            SaveSetting(SectionSettings, QString::fromUtf8(key), QStringLiteral("1000"));
        for (const char *key : {"MainWidth", "MainHeight"})
            SaveSetting(SectionSettings, QString::fromUtf8(key), QStringLiteral("6500"));
        {
            auto m = loaded(1, name);
            // Lets pending layout work run before the width is measured; a label that pushes the
            // window wider would do so only then.
            QCoreApplication::processEvents();
            QCOMPARE(m->panel(1)->text(), QStringLiteral("Администратор : ") + name);
            QCOMPARE(m->width(), twipsToPixels(6500, m->logicalDpiX()));
            StatusText = QStringLiteral("Ошибка N 3021 в процедуре 'Form_Load' 'frmНортап'.").repeated(4);
            ShowStatus();
            QCoreApplication::processEvents();
            QCOMPARE(m->messageText()->text(), StatusText);
            QCOMPARE(m->width(), twipsToPixels(6500, m->logicalDpiX()));
            StatusText.clear();
            m->close();
        }
        // 1000 and 6500 are chosen because they are not whole pixels at 96 dpi: 66.67 and 433.33.
        // Rounded to the nearest pixel and converted back, they would be stored as 1005 and 6495,
        // so exact values show that no such round trip took place.
        const QList<QPair<const char *, const char *>> stored = {
            {"MainLeft", "1000"}, {"MainTop", "1000"}, {"MainWidth", "6500"}, {"MainHeight", "6500"}};
        for (const auto &[key, value] : stored)
            QCOMPARE(GetSetting(SectionSettings, QString::fromUtf8(key)), QString::fromUtf8(value));
    }

    // A screen reader reads the status panels by what they show.
    void panelsReadOutWhatTheyShow() {
        auto m = loaded(2);
        StatusText = QStringLiteral("Файл не найден.");
        ShowStatus();
        // The label keeps the text it has been given, so the global can be emptied at once and
        // does not carry over into later tests.
        StatusText.clear();
        const QList<QPair<QLabel *, QString>> panels = {{m->panel(1), QStringLiteral("Пользователь")},
                                                        {m->panel(2), QStringLiteral("Дата")},
                                                        {m->panel(3), QStringLiteral("Время")},
                                                        {m->panel(4), QStringLiteral("Заблокировать экран")},
                                                        {m->messageText(), QStringLiteral("Сообщение")}};
        for (const auto &[label, purpose] : panels) {
            QAccessibleInterface *a = QAccessible::queryAccessibleInterface(label);
            QVERIFY(a);
            // Without this check, an empty label would match an empty accessible name and the
            // comparison below would pass without showing anything.
            QVERIFY(!label->text().isEmpty());
            QCOMPARE(a->text(QAccessible::Name), label->text());
            QCOMPARE(a->text(QAccessible::Description), purpose);
        }
        QCOMPARE(QAccessible::queryAccessibleInterface(m->panel(1))->text(QAccessible::Name),
                 QStringLiteral("Бригадир : Тестов"));
    }

    void shutdownStoresTheLastPointAndClearsTheFlag() {
        const qint64 code = users_.value(2);
        // The flag is set to true beforehand, so that finding it false at the end can only come
        // from the run of the window.
        t_->db().exec(QStringLiteral("UPDATE \"Пользователи\" SET \"Работает\" = ? WHERE \"Код\" = ?"),
                      {true, code});
        auto m = loaded(2);
        // Set after loaded, because the login replaces the session and would discard it.
        session().LastPointCode = 4321;
        m->item(QStringLiteral("mnuFileExit"))->trigger();
        QVERIFY(!m->isVisible());
        QCOMPARE(userValue("Точка", code).toLongLong(), 4321);
        QVERIFY(!userValue("Работает", code).toBool());
        QVERIFY(HasSetting(SectionSettings, QStringLiteral("MainLeft")));
    }

    void aChildWindowThatRefusesKeepsTheProgramRunning() {
        const qint64 code = users_.value(2);
        // The stored point starts at 5 and the session gets 99. The value found later tells
        // whether the shutdown has written: 5 means not yet, 99 means it has.
        t_->db().exec(
            QStringLiteral("UPDATE \"Пользователи\" SET \"Работает\" = ?, \"Точка\" = 5 WHERE \"Код\" = ?"),
            {true, code});
        auto m = loaded(2);
        session().LastPointCode = 99;
        auto *banks = dynamic_cast<FakeWindow *>(WindowRegistry::instance().open(QStringLiteral("frmБанки")));
        banks->refuseClose = true;
        // A refused close must leave everything as it was: the window visible, the old point, the
        // flag still set and no placement stored. The child's consent therefore has to be settled
        // before the first write.
        QVERIFY(!m->close());
        QVERIFY(m->isVisible());
        QCOMPARE(userValue("Точка", code).toLongLong(), 5);
        QVERIFY(userValue("Работает", code).toBool());
        QVERIFY(!HasSetting(SectionSettings, QStringLiteral("MainLeft")));
        banks->refuseClose = false;
        // The same window closes normally once the child agrees, and only then are the point and
        // the flag written. A refusal must not leave the window in a state that blocks the next
        // attempt.
        QVERIFY(m->close());
        QCOMPARE(userValue("Точка", code).toLongLong(), 99);
        QVERIFY(!userValue("Работает", code).toBool());
    }

    void refusedRunEndsWithoutWriting() {
        const qint64 code = users_.value(2);
        t_->db().exec(
            QStringLiteral("UPDATE \"Пользователи\" SET \"Работает\" = ?, \"Точка\" = 5 WHERE \"Код\" = ?"),
            {true, code});
        auto m = loaded(2);
        session().LastPointCode = 99;
        // Ends the run without the writes that a normal close makes. The point stays 5, the flag
        // stays set and no placement is stored, although the window is gone from the screen.
        m->endWithoutShutdown();
        QVERIFY(!m->isVisible());
        QCOMPARE(userValue("Точка", code).toLongLong(), 5);
        QVERIFY(userValue("Работает", code).toBool());
        QVERIFY(!HasSetting(SectionSettings, QStringLiteral("MainLeft")));
    }

    void windowArrangement() {
        auto m = loaded(1);
        m->resize(900, 700);
        WindowRegistry::instance().open(QStringLiteral("frmБанки"));
        // The list is taken once and its indices are used to the end, so each index means the same
        // window throughout, whichever one is active later.
        QList<QMdiSubWindow *> subs = m->mdiArea()->subWindowList();
        QCOMPARE(subs.size(), 3);
        const QRect area = m->mdiArea()->viewport()->rect();
        m->item(QStringLiteral("mnuWindowTileHorizontal"))->trigger();
        for (QMdiSubWindow *s : subs) {
            QCOMPARE(s->width(), area.width());
            // Three windows share the height by integer division, so up to two pixels may remain
            // at the bottom: an area 650 high gives 216 each.
            QCOMPARE(s->height(), area.height() / 3);
        }
        m->item(QStringLiteral("mnuWindowTileVertical"))->trigger();
        for (QMdiSubWindow *s : subs) {
            QCOMPARE(s->height(), area.height());
            QCOMPARE(s->width(), area.width() / 3);
        }
        subs[0]->showMinimized();
        subs[1]->showMinimized();
        m->item(QStringLiteral("mnuWindowArrangeIcons"))->trigger();
        // Icons are lined up along the bottom edge from the left: the first one ends at the bottom
        // of the area, and the second begins where the first one stops.
        QCOMPARE(subs[0]->y() + subs[0]->height(), area.height());
        QCOMPARE(subs[1]->x(), subs[0]->x() + subs[0]->width());
        m->item(QStringLiteral("mnuWindowCascade"))->trigger();
        // Only the third window is checked, the one that was not minimised.
        QVERIFY(subs[2]->isVisible());
        // more icons than fit in a row: the next row goes on above, nothing leaves the area
        for (QMdiSubWindow *s : subs)
            s->showMinimized();
        // The difference between the window and the viewport is the width lost to frames. Adding
        // it to two icon widths and 10 pixels gives a viewport that holds two icons but not three.
        // With icons 200 wide and 4 lost, the window becomes 414 and the viewport 410.
        m->resize(subs[0]->width() * 2 + m->width() - m->mdiArea()->viewport()->width() + 10, 700);
        QCoreApplication::processEvents();
        m->item(QStringLiteral("mnuWindowArrangeIcons"))->trigger();
        const QRect narrow = m->mdiArea()->viewport()->rect();
        for (QMdiSubWindow *s : subs)
            QVERIFY(narrow.contains(s->geometry()));
        // The third icon starts a new row at the left edge, and its bottom touches the top of the
        // first icon.
        QCOMPARE(subs[2]->x(), 0);
        QCOMPARE(subs[2]->y() + subs[2]->height(), subs[0]->y());
    }

    void aboutBox() {
        auto m = loaded(1);
        m->item(QStringLiteral("mnuHelpAbout"))->trigger();
        QCOMPARE(dialogs_.shown.size(), 1);
        QCOMPARE(dialogs_.shown[0].caption, QStringLiteral("Нортап"));
        QCOMPARE(dialogs_.shown[0].icon, Icon::None);
        // Two parts after splitting means that the text has exactly one line break. The scripted
        // dialogs only record what would have been shown, so the test can read it afterwards.
        QCOMPARE(dialogs_.shown[0].text.split(QLatin1Char('\n')).size(), 2);
    }

    void helpWithoutHelpFile_data() {
        QTest::addColumn<QString>("item");
        QTest::newRow("contents") << "mnuHelpContents";
        QTest::newRow("search") << "mnuHelpSearch";
    }
    void helpWithoutHelpFile() {
        QFETCH(QString, item);
        // The folder exists only until the function returns, while the help folder is a global
        // setting. That is why cleanup resets it. The main window is declared later and so is
        // destroyed before the folder.
        QTemporaryDir empty;
        setHelpFolder(empty.path());
        auto m = loaded(1);
        m->item(item)->trigger();
        QCOMPARE(dialogs_.shown.size(), 1);
        QCOMPARE(dialogs_.shown[0].text,
                 QStringLiteral(
                     "Unable to display Help Contents. There is no Help associated with this project."));
        QCOMPARE(dialogs_.shown[0].caption, m->windowTitle());
        QCOMPARE(dialogs_.shown[0].icon, Icon::Information);
        // The viewer may not exist at all, or may exist but stay hidden; both are accepted here.
        QVERIFY(!m->helpViewer() || !m->helpViewer()->isVisible());
    }

    void helpContentsAndSearch() {
        QString build = qEnvironmentVariable("NORTAP_BINARY_DIR");
        // Without the environment variable, the help is looked for beside the directory that holds
        // the test program, so the built help folder must be there for this test.
        if (build.isEmpty()) build = QCoreApplication::applicationDirPath() + QStringLiteral("/..");
        setHelpFolder(build + QStringLiteral("/help"));
        auto m = loaded(1);
        m->item(QStringLiteral("mnuHelpContents"))->trigger();
        QVERIFY(dialogs_.shown.isEmpty());
        HelpViewer *v = m->helpViewer();
        QVERIFY(v && v->isVisible());
        QCOMPARE(v->tabs()->currentIndex(), 0);
        QVERIFY(v->page()->source().toLocalFile().endsWith(QStringLiteral("contents.html")));
        QVERIFY(v->page()->toPlainText().contains(QStringLiteral("Начало работы")));
        QVERIFY(v->topics()->count() >= 6);
        // Changing the current row is enough to load the page of that topic; no click or
        // activation is needed.
        v->topics()->setCurrentRow(1);
        QVERIFY(v->page()->source().toLocalFile().endsWith(QStringLiteral("start.html")));

        m->item(QStringLiteral("mnuHelpSearch"))->trigger();
        QCOMPARE(v->tabs()->currentIndex(), 1);
        QVERIFY(v->searchBox()->text().isEmpty());
        // With nothing typed, the keyword list holds the whole index of the help book.
        QCOMPARE(v->keywords()->count(), int(v->book().index.size()));
        // Typed in capitals on purpose: the index entry found is in lower case, so the search must
        // ignore case for Cyrillic as well.
        v->searchBox()->setText(QStringLiteral("ЗАСТ"));
        QVERIFY(v->keywords()->count() >= 1);
        QCOMPARE(v->keywords()->item(0)->text(), QStringLiteral("заставка"));
        QTest::keyClick(v->searchBox(), Qt::Key_Return);
        QCOMPARE(v->page()->source().fragment(), QStringLiteral("lock"));
        QVERIFY(v->page()->source().toLocalFile().endsWith(QStringLiteral("start.html")));

        // The contents list marks the page shown however it was reached, so a topic chosen before
        // is shown again when chosen again.
        QCOMPARE(v->topics()->currentRow(), 1);
        const int directories = v->topics()->row(
            v->topics()->findItems(QStringLiteral("Справочники"), Qt::MatchExactly).value(0));
        v->topics()->setCurrentRow(directories);
        QVERIFY(v->page()->source().toLocalFile().endsWith(QStringLiteral("directories.html")));
        // Leaves the directories page without using the list. If the list did not follow, its
        // current row would still be the directories, and choosing that row again would be no
        // change, send no signal and leave the wrong page on screen.
        v->showTarget(QStringLiteral("start.html#lock"));
        QCOMPARE(v->topics()->currentRow(), 1);
        v->topics()->setCurrentRow(directories);
        QVERIFY(v->page()->source().toLocalFile().endsWith(QStringLiteral("directories.html")));

        // a help file that cannot be used: its reason in a message, the program goes on
        QTemporaryDir broken;
        QFile f(broken.filePath(HelpFileName));
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The topic line names a page that is not in the folder, so the book cannot be used. The
        // file is closed before the command runs, so that the line is written out and not left in
        // a buffer.
        f.write("topic: missing.html | Нет\n");
        f.close();
        setHelpFolder(broken.path());
        // The window that has already shown the good help is used again, so the command has to
        // notice the new folder instead of keeping the book it has.
        m->item(QStringLiteral("mnuHelpContents"))->trigger();
        QCOMPARE(dialogs_.shown.size(), 1);
        QVERIFY(dialogs_.shown[0].text.contains(QStringLiteral("missing.html")));
    }

    // F1 opens the help at the window the user is in, Esc closes it, Ctrl+Q ends the run the way
    // "Выход" does.
    void helpKeys() {
        QString build = qEnvironmentVariable("NORTAP_BINARY_DIR");
        if (build.isEmpty()) build = QCoreApplication::applicationDirPath() + QStringLiteral("/..");
        setHelpFolder(build + QStringLiteral("/help"));
        const qint64 code = users_.value(1);
        auto m = loaded(1);
        m->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m.get()));
        QWidget *settings = WindowRegistry::instance().open(QStringLiteral("frmНастройка"));
        QVERIFY(settings);
        m->mdiArea()->setActiveSubWindow(WindowRegistry::frameOf(settings));
        // The key goes to the child window, not to the main one, yet the help must open. The topic
        // follows the child's object name, here to a place inside the document page.
        QTest::keyClick(settings, Qt::Key_F1);
        HelpViewer *v = m->helpViewer();
        QVERIFY(v && v->isVisible());
        QVERIFY(v->page()->source().toLocalFile().endsWith(QStringLiteral("document.html")));
        QCOMPARE(v->page()->source().fragment(), QStringLiteral("settings"));

        // In the help, F1 is the help's own topic; Esc puts it away.
        v->activateWindow();
        // Activation by the window system takes time, so the comparison is repeated until it holds
        // or times out. F1 depends on which window is active.
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget *>(v));
        QTest::keyClick(v->page(), Qt::Key_F1);
        QVERIFY(v->page()->source().toLocalFile().endsWith(QStringLiteral("start.html")));
        QCOMPARE(v->page()->source().fragment(), QStringLiteral("help"));
        QTest::keyClick(v->searchBox(), Qt::Key_Escape);
        QVERIFY(!v->isVisible());

        // A window without a topic of its own: the contents.
        m->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m.get()));
        QWidget *banks = WindowRegistry::instance().open(QStringLiteral("frmБанки"));
        m->mdiArea()->setActiveSubWindow(WindowRegistry::frameOf(banks));
        // The object name is what leads F1 to a topic, so renaming the open window is enough to
        // get one that the help does not know. No extra factory has to be registered for this.
        banks->setObjectName(QStringLiteral("frmБезРаздела"));
        QTest::keyClick(banks, Qt::Key_F1);
        QVERIFY(v->isVisible());
        QVERIFY(v->page()->source().toLocalFile().endsWith(QStringLiteral("contents.html")));
        QVERIFY(dialogs_.shown.isEmpty());

        session().LastPointCode = 77;
        // Pressed while the focus is in the help, not in the main window. Both windows must go,
        // and the stored 77 shows that the normal shutdown ran and did not just hide them.
        QTest::keyClick(v->page(), Qt::Key_Q, Qt::ControlModifier);
        QVERIFY(!m->isVisible());
        QVERIFY(!v->isVisible());
        QCOMPARE(userValue("Точка", code).toLongLong(), 77);
    }
};

// Defines main with an application object and runs the private slots as tests. Because the class
// with Q_OBJECT stands in this source file, its generated meta-object code is included after it,
// where the class is already known.
QTEST_MAIN(MainWindowTest)
#include "test_ui_main.moc"
