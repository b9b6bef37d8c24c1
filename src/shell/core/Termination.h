#pragma once
// SIGTERM, SIGINT and SIGHUP end the program as its own Quit would: the event loops return, the
// destructors run, and what a run made for itself (a demonstration's temporary folder, the user's
// online flag, the lock file's locks) goes as at a normal exit.

namespace nortap {

// Installs the handlers; call once, after the application object exists.
void quitOnTerminationSignals();

} // namespace nortap
