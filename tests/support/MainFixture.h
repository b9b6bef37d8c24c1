#pragma once
// A logged-in main window over a fresh test register: the first user (an administrator) logged
// in, dialogs answered by script, the program-wide values as at a program start, the test
// register's folder as the application folder. Made in a test's init(), reset in its cleanup():
//
//     std::unique_ptr<test::MainFixture> f;
//     void init() { f = std::make_unique<test::MainFixture>(); }
//     void cleanup() { f.reset(); }
//
// A test that fills the register before the main window opens on it (the navigator and the card
// read it at the window's load) asks for the window later:
//
//     f = std::make_unique<test::MainFixture>(data::Engine::SQLite, test::MainFixture::WindowLater);
//     ... rows ...
//     f->openMainWindow();

#include "TestDb.h"
#include "Typing.h"
#include "UiTest.h"
#include "forms/WindowRegistry.h"
#include "forms/core/Dialogs.h"
#include "forms/core/Pictures.h"
#include "forms/core/ProgramValues.h"
#include "forms/core/Session.h"
#include "shell/MainWindow.h"
#include "support/PointFixtures.h"

#include <QTest>
#include <memory>

namespace nortap::test {

// The values every window reads and writes across the program, as a new run has them.
inline void resetProgramValues() {
    session() = Session{};
    StatusText.clear();
    OwnerMode = false;
    forms::NumericFields.clear();
    forms::ListAccepted = false;
    forms::ListWindowMark.clear();
    PictureFolder.clear();
}

class MainFixture {
  public:
    enum Window { WindowNow, WindowLater };

    explicit MainFixture(data::Engine e = data::Engine::SQLite, Window w = WindowNow)
        : MainFixture(std::make_unique<TestDb>(e), w) {}
    // Over a register made elsewhere (on a server of the test's own).
    MainFixture(std::unique_ptr<TestDb> t, Window w) : t_(std::move(t)) {
        resetProgramValues();
        admin = firstUser(db());
        session().CurrentUserCode = QString::number(admin);
        session().CurrentUserName = QStringLiteral("admin");
        setDialogs(&dialogs);
        setApplicationFolder(t_->folder());
        if (w == WindowNow) openMainWindow();
    }
    // The main window on the register, shown; whether it reached the screen.
    bool openMainWindow(QSize size = {1400, 1000}) {
        main = std::make_unique<frmMain>(db());
        main->resize(size);
        main->show();
        return QTest::qWaitForWindowExposed(main.get());
    }
    ~MainFixture() {
        main.reset();
        setDialogs(nullptr);
        setApplicationFolder({});
        ReturnToAppFolder();
        resetProgramValues();
    }
    data::Database &db() { return t_->db(); }
    const TestDb &testDb() const { return *t_; }
    QString folder() const { return t_->folder(); }
    // Opens (or brings to the front) a window by its name, as a menu item does.
    QWidget *open(const QString &name) { return WindowRegistry::instance().open(name); }

    NotingDialogs dialogs;
    std::unique_ptr<frmMain> main;
    qint64 admin = 0;

  private:
    std::unique_ptr<TestDb> t_;
};

} // namespace nortap::test
