#pragma once
// From launch to the running program: the command line, the database (made on the first start,
// converted from an Access file, or a throwaway demo), the login, the main window and the online
// flag.

#include "data/CopyLock.h"
#include "data/Database.h"
#include "shell/MainWindow.h"

#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <optional>
#include <utility>

namespace nortap {

struct StartOptions {
    data::ConnectionInfo conn;
    // The database was named (by --database or NORTAP_DATABASE): a missing one is offered to be
    // made there. Otherwise a folder without its Main.mdb offers the choice of another.
    bool named = false;
    bool demo = false;
    int demoPoints = 500;
    // Print the usage or the version and end: nothing else of the line is looked at.
    bool help = false;
    bool version = false;
};

// The command line without the program name: [--database PATH|URL] [--demo], or --help, or
// --version. The toolkit's own options (-platform NAME, -style NAME, ...) are passed over: the
// toolkit takes them later. Nothing, with the reason, for anything else. NORTAP_DATABASE stands in
// for a missing --database. Reads no display, so that it can run before the toolkit starts.
std::optional<StartOptions> parseStartOptions(const QStringList &args, QString *error);
QString usageText();
QString versionText();

class Startup {
  public:
    Startup() = default;
    ~Startup();
    Startup(const Startup &) = delete;
    Startup &operator=(const Startup &) = delete;

    // Main: prepares and opens the database, then StartWork. False when the program is to end
    // now (declined, cancelled, refused, failed); exitCode() then tells how.
    bool Main(const StartOptions &options);
    // The login, the main window and the online check.
    bool StartWork();

    int exitCode() const { return exitCode_; }
    // The register the user asked for from the main window ("Открыть базу данных ..."), once its
    // run has ended: the next Main is to start on it. Nothing otherwise.
    std::optional<data::ConnectionInfo> takeNext() { return std::exchange(next_, std::nullopt); }
    frmMain *mainWindow() const { return main_.get(); }
    data::Database *database() const { return db_.get(); }
    // Ends the run: the main window goes first (its shutdown needs the database), then the lock
    // and the database.
    void finish();

  private:
    bool prepareDemo(StartOptions &o);
    bool offerCreate(const data::ConnectionInfo &conn, bool ask = true);
    // The first start in a folder without a register: another one, a new one here, or the demo.
    // False when the user leaves.
    bool firstStartChoice(StartOptions &o);
    bool offerConversion(const data::ConnectionInfo &conn);
    void offerUpkeep();
    bool fail(int code) {
        exitCode_ = code;
        finish();
        return false;
    }

    std::unique_ptr<QTemporaryDir> demoDir_;
    QString demoPassword_; // of the throwaway demonstration only
    std::unique_ptr<data::Database> db_;
    // Where the users are server accounts: the connection the program started on, which holds the
    // copy's lock while the run works on the user's own connection in db_.
    std::unique_ptr<data::Database> start_;
    data::CopyLock lock_;
    std::unique_ptr<frmMain> main_;
    std::optional<data::ConnectionInfo> next_;
    int exitCode_ = 0;
};

// The name by which messages call the database: the file name, or the server database.
QString databaseName(const data::ConnectionInfo &conn);

} // namespace nortap
