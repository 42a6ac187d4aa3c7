#include "host/ShutdownSignals.h"

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The pipe is made once and never closed: a handler may still be running on
// another thread when an instance goes, and must not write into a reused descriptor.
int g_pipe[2] = {-1, -1};
volatile std::sig_atomic_t g_writeEnd = -1;
std::atomic<bool> g_instanceAlive{false};

void OnShutdownSignal(int Signal) {
    const int SavedErrno = errno;
    const auto Byte = static_cast<unsigned char>(Signal);
    // A full pipe already holds a wake-up: dropping this byte loses nothing.
    [[maybe_unused]] const ssize_t Written = write(g_writeEnd, &Byte, 1);
    errno = SavedErrno;
}

bool MakePipe() {
    if (g_pipe[0] >= 0)
        return true;
    if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    g_writeEnd = g_pipe[1];
    return true;
}

// Bytes of an earlier instance's signals that nobody read.
void Drain() {
    unsigned char Bytes[64];
    while (read(g_pipe[0], Bytes, sizeof Bytes) > 0) {
    }
}

} // namespace

TShutdownSignals::TShutdownSignals(QObject* parent) : QObject(parent) {
    if (g_instanceAlive.exchange(true))
        return;
    if (!MakePipe()) {
        g_instanceAlive = false;
        return;
    }
    Drain();
    FNotifier = std::make_unique<QSocketNotifier>(g_pipe[0], QSocketNotifier::Read);
    connect(FNotifier.get(), &QSocketNotifier::activated, this, &TShutdownSignals::Dispatch);

    struct sigaction Action = {};
    Action.sa_handler = OnShutdownSignal;
    sigemptyset(&Action.sa_mask);
    // Blocking calls of the worker threads and of Qt carry on instead of failing with EINTR.
    Action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &Action, &FPreviousTerm);
    sigaction(SIGINT, &Action, &FPreviousInt);
    FInstalled = true;
}

TShutdownSignals::~TShutdownSignals() {
    if (!FInstalled)
        return;
    sigaction(SIGTERM, &FPreviousTerm, nullptr);
    sigaction(SIGINT, &FPreviousInt, nullptr);
    FNotifier.reset();
    g_instanceAlive = false;
}

const char* TShutdownSignals::SignalName(int Signal) {
    switch (Signal) {
    case SIGTERM:
        return "SIGTERM";
    case SIGINT:
        return "SIGINT";
    default:
        return "signal";
    }
}

void TShutdownSignals::Dispatch() {
    // Everything is read before any handler runs: a handler processes events, and
    // the notifier must not call back into a half-read pipe.
    unsigned char Bytes[64];
    const ssize_t Count = read(g_pipe[0], Bytes, sizeof Bytes);
    for (ssize_t I = 0; I < Count; ++I) {
        FLastSignal = Bytes[I];
        if (FHandler)
            FHandler(Bytes[I]);
    }
}
