/*
 * Turns termination signals into calls from the event loop and lets connected windows save before
 * the program ends. The handler writes the signal's number as one byte into a socket pair; the
 * notifier at the other end wakes readSignals, which calls the owner's callback. The handler
 * reaches the pair only through a global descriptor, so that is set before the handlers go in.
 */
#include "platform/os/session_end.h"

#include "platform/os/logging.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace zv::os {

SessionEnd &SessionEnd::instance()
{
    static SessionEnd end;
    return end;
}

bool SessionEnd::SaveAll()
{
    bool saved = true;
    // Directly connected receivers share this one flag by reference, so a single one that clears
    // it makes the result false. With no receiver it stays true.
    emit saveRequested(saved);
    return saved;
}

namespace {

constexpr int kSignals[] = {SIGTERM, SIGHUP};

// The writing end for the handler; one set of handlers per process.
volatile sig_atomic_t gWriteFd = -1;

extern "C" void onTerminationSignal(int signal)
{
    // The write may change errno while the interrupted code is about to read it.
    const int saved = errno;
    const int fd = gWriteFd;
    if (fd >= 0) {
        const char byte = static_cast<char>(signal);
        // Non-blocking: a full pipe already holds a wake-up.
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = saved;
}

} // namespace

TerminationSignals::TerminationSignals(std::function<void(int signal)> onSignal, QObject *parent)
    : QObject(parent), FOnSignal(std::move(onSignal))
{
    // A second object stays without a notifier, and by that its destructor knows to leave the
    // first one's handlers in place.
    if (gWriteFd >= 0) {
        qCWarning(zvLogOs) << "the termination signals are already caught";
        return;
    }
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, FFds) != 0) {
        qCWarning(zvLogOs) << "no socket pair for the termination signals:" << strerror(errno);
        FFds[0] = FFds[1] = -1;
        return;
    }
    gWriteFd = FFds[0];
    FNotifier = new QSocketNotifier(FFds[1], QSocketNotifier::Read, this);
    connect(FNotifier, &QSocketNotifier::activated, this, [this] { readSignals(); });
    struct sigaction action
    {
    };
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : kSignals)
        ::sigaction(signal, &action, nullptr);
}

TerminationSignals::~TerminationSignals()
{
    if (!FNotifier)
        return;
    struct sigaction action
    {
    };
    // A burst of signals would otherwise cut the teardown short.
    action.sa_handler = SessionEnd::instance().Begun() ? SIG_IGN : SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int signal : kSignals)
        ::sigaction(signal, &action, nullptr);
    // Cleared and closed only after the handlers are out; a late signal could otherwise write to a
    // closed or reused descriptor.
    gWriteFd = -1;
    delete FNotifier;
    FNotifier = nullptr;
    ::close(FFds[0]);
    ::close(FFds[1]);
}

void TerminationSignals::readSignals()
{
    char bytes[16];
    // Signals that pile up are read together and the first one is passed on: SIGTERM then SIGHUP
    // waiting give one call, with SIGTERM.
    const ssize_t n = ::read(FFds[1], bytes, sizeof bytes);
    if (n <= 0 || FRunning || SessionEnd::instance().Begun())
        return; // the end already under way (saving runs the event loop) is the answer
    FRunning = true;
    qCInfo(zvLogOs) << "signal" << int(bytes[0]) << "ends the session";
    if (FOnSignal)
        FOnSignal(bytes[0]);
    FRunning = false;
}

} // namespace zv::os
