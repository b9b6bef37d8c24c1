#pragma once
// A logged-in main window over a fresh test register: the first user (an administrator) logged
// in, dialogs answered by script, the program-wide values as at a program start, the test
// register's folder as the application folder. Made in a test's init(), reset in its cleanup():
//
//     std::unique_ptr<test::MainFixture> f;
//     void init() { f = std::make_unique<test::MainFixture>(); }
//     void cleanup() { f.reset(); }

#include "TestDb.h"
#include "Typing.h"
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
    explicit MainFixture(data::Engine e = data::Engine::SQLite) : t_(std::make_unique<TestDb>(e)) {
        resetProgramValues();
        admin = firstUser(db());
        session().CurrentUserCode = QString::number(admin);
        session().CurrentUserName = QStringLiteral("admin");
        setDialogs(&dialogs);
        setApplicationFolder(t_->folder());
        main = std::make_unique<frmMain>(db());
        main->resize(1400, 1000);
        main->show();
        (void)QTest::qWaitForWindowExposed(main.get());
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

    ScriptedDialogs dialogs;
    std::unique_ptr<frmMain> main;
    qint64 admin = 0;

  private:
    std::unique_ptr<TestDb> t_;
};

} // namespace nortap::test
