/*
 * Carries signals from handler context to Qt code through a pipe: the handler writes a byte, the
 * notifier wakes the event loop, and readPipe() emits one received() per byte. gWriteFd is the
 * handler's only link to the object, so setup makes it valid before installing handlers and
 * teardown works in the reverse order.
 */
#include "app/shell/exit_signals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace velvane::app {
namespace {

constexpr std::array<int, 3> kSignals = {SIGTERM, SIGINT, SIGHUP};

// The pipe's writing end, read by the handler. A plain int of sig_atomic_t width: set before
// the handlers are installed and cleared after they are removed.
volatile sig_atomic_t gWriteFd = -1;

extern "C" void onExitSignal(int signal) {
    const int savedErrno = errno;
    const int fd = gWriteFd;
    if (fd >= 0) {
        // Signal numbers fit in one byte: SIGTERM is 15, so readPipe() emits received(15).
        const auto byte = static_cast<unsigned char>(signal);
        // A full pipe already holds a request to end: dropping this one loses nothing.
        [[maybe_unused]] const ssize_t wrote = ::write(fd, &byte, 1);
    }
    errno = savedErrno;
}

}  // namespace

ExitSignals::ExitSignals(QObject* parent) : QObject(parent) {
    int fds[2];
    // Non-blocking at both ends: the handler cannot stall on a full pipe, and readPipe() can read
    // until nothing is left without blocking the GUI thread.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        qWarning("Exit signals: cannot make a pipe (%s); SIGTERM and SIGINT end the process at once",
                 std::strerror(errno));
        return;
    }
    readFd_ = fds[0];
    writeFd_ = fds[1];
    gWriteFd = writeFd_;
    notifier_ = new QSocketNotifier(readFd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &ExitSignals::readPipe);

    struct sigaction action {};
    action.sa_handler = onExitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < kSignals.size(); ++i) ::sigaction(kSignals[i], &action, &previous_[i]);
}

ExitSignals::~ExitSignals() {
    // No notifier means the constructor returned early: there are no handlers or descriptors to
    // undo.
    if (!notifier_) return;
    // Handlers go first, so that no later signal writes to a closed descriptor or one reused for
    // something else.
    for (std::size_t i = 0; i < kSignals.size(); ++i) ::sigaction(kSignals[i], &previous_[i], nullptr);
    gWriteFd = -1;
    delete notifier_;
    notifier_ = nullptr;
    ::close(readFd_);
    ::close(writeFd_);
}

QString ExitSignals::name(int signal) {
    switch (signal) {
        case SIGTERM: return QStringLiteral("SIGTERM");
        case SIGINT: return QStringLiteral("SIGINT");
        case SIGHUP: return QStringLiteral("SIGHUP");
        default: return QStringLiteral("signal %1").arg(signal);
    }
}

void ExitSignals::readPipe() {
    unsigned char bytes[16];
    for (;;) {
        const ssize_t got = ::read(readFd_, bytes, sizeof bytes);
        if (got < 0 && errno == EINTR) continue;
        // An empty pipe gives -1 with EAGAIN and ends the loop. With 20 bytes waiting, the reads
        // return 16, then 4, then this.
        if (got <= 0) return;
        for (ssize_t i = 0; i < got; ++i) emit received(bytes[i]);
    }
}

}  // namespace velvane::app
