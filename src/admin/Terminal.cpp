/*
 * Prints messages and reads passwords for the commands. readHidden() and readStdinLine() both go
 * through readLine(), which returns text or nothing; when a line came but was turned down, the
 * reason stays in refusal until the next read clears it. The terminal's state lives in globals
 * because a signal handler must reach it, so only one prompt can run at a time.
 */
#include "Terminal.h"

#include <QStringDecoder>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace nortap::admin {

namespace {

int ttyFd = -1;
termios saved{};
volatile std::sig_atomic_t echoOff = 0;
QString refusal;

// An interrupted prompt must not leave the terminal without echo.
void restoreAndExit(int sig) {
    if (echoOff) tcsetattr(ttyFd, TCSAFLUSH, &saved);
    // Default handling is put back and the signal raised again, so the process still ends by that
    // signal and its parent sees so.
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void wipe(std::string &s) {
    volatile char *p = s.data();
    for (std::size_t i = 0; i < s.size(); ++i)
        p[i] = 0;
    s.clear();
}

std::optional<QString> readLine(int fd) {
    std::string line;
    char c;
    bool any = false;
    for (;;) {
        // One byte at a time, so that nothing after the line end is taken from the stream.
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        any = true;
        if (c == '\n') break;
        line.push_back(c);
    }
    // An empty line gives an empty text; an input that ended before its first byte gives nothing.
    if (!any) {
        wipe(line);
        return std::nullopt;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find('\0') != std::string::npos) {
        wipe(line);
        refusal = QStringLiteral("В пароле символ NUL: такой пароль не принимается.");
        return std::nullopt;
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString s = utf8(QByteArrayView(line.data(), qsizetype(line.size())));
    wipe(line);
    if (utf8.hasError()) {
        s.fill(QChar(0));
        refusal = QStringLiteral("Пароль не в кодировке UTF-8: такой пароль не принимается.");
        return std::nullopt;
    }
    return s;
}

} // namespace

QString inputRefusal() {
    return refusal;
}

std::optional<QString> readHidden(const QString &prompt) {
    refusal.clear();
    const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    ttyFd = fd;
    const QByteArray p = prompt.toUtf8();
    if (::write(fd, p.constData(), size_t(p.size())) < 0) {
        ::close(fd);
        return std::nullopt;
    }
    std::optional<QString> r;
    if (tcgetattr(fd, &saved) == 0) {
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        // The Enter key still moves to a new line although other keys are not shown.
        quiet.c_lflag |= ECHONL;
        auto oldInt = std::signal(SIGINT, restoreAndExit);
        auto oldTerm = std::signal(SIGTERM, restoreAndExit);
        auto oldHup = std::signal(SIGHUP, restoreAndExit);
        // Set before echo goes off, after saved and the handlers are ready: a signal from here on
        // restores the terminal.
        echoOff = 1;
        tcsetattr(fd, TCSAFLUSH, &quiet);
        r = readLine(fd);
        tcsetattr(fd, TCSAFLUSH, &saved);
        echoOff = 0;
        std::signal(SIGINT, oldInt);
        std::signal(SIGTERM, oldTerm);
        std::signal(SIGHUP, oldHup);
    }
    ::close(fd);
    ttyFd = -1;
    return r;
}

std::optional<QString> readStdinLine() {
    refusal.clear();
    return readLine(STDIN_FILENO);
}

void say(FILE *f, const QString &text) {
    std::fputs(text.toLocal8Bit().constData(), f);
    std::fputc('\n', f);
}

int usage(const QString &why, const char *usageLine) {
    say(stderr, why);
    say(stderr, QStringLiteral("Использование: nortap-admin %1").arg(QString::fromUtf8(usageLine)));
    return 2;
}

} // namespace nortap::admin
