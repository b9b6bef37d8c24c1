#include "Termination.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace nortap {

namespace {
int pipeEnds[2] = {-1, -1};

// Only what is safe in a signal handler: a byte into the pipe, read in the event loop.
void onSignal(int) {
    const char b = 1;
    [[maybe_unused]] const ssize_t n = ::write(pipeEnds[1], &b, 1);
}
} // namespace

void quitOnTerminationSignals() {
    if (pipeEnds[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pipeEnds) != 0) return;
    ::fcntl(pipeEnds[1], F_SETFL, O_NONBLOCK);
    auto *n = new QSocketNotifier(pipeEnds[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(n, &QSocketNotifier::activated, n, [] {
        char b[16];
        [[maybe_unused]] const ssize_t got = ::read(pipeEnds[0], b, sizeof b);
        // Every loop returns, a modal dialog's included: the run ends as from its own menu.
        QCoreApplication::exit(0);
    });
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int s : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(s, &sa, nullptr);
}

} // namespace nortap
