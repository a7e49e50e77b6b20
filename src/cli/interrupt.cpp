#include "cli/interrupt.h"

#include <QProcess>
#include <atomic>
#include <csignal>
#include <cstring>
#include <mutex>
#include <thread>

#ifndef _WIN32
#include <pthread.h>
#include <unistd.h>
#endif

// Why a thread that waits for the signals rather than a signal handler: the
// Firebird client library installs its own SIGINT and SIGTERM handler on the
// first attachment, and that handler shuts down every attachment of the
// process from a thread of its own ("connection shutdown"), racing the run's
// own rollback and detach (a run so disturbed was seen spinning inside the
// detach for good). Whether a handler of ours replaced that one, or was
// chained by it, depended on whether it was installed before or after the
// first attachment. With both signals blocked in every thread no handler of
// any library ever runs, whatever it installs and whenever; the signals wait
// until sigwait takes them here, where the reaction is ordinary code: it
// raises the run's cancel flags and nothing else, and the engine is only ever
// called by the threads that own its connections. (Vetoing the library's
// shutdown through its shutdown callback would also work, but only once the
// library is loaded and attached; before that a signal would still kill the
// process the default way.)

namespace {

std::mutex gLock;
std::function<void()> gOnCancel; // the run under way, if any
bool gInRun = false;
std::atomic<bool> gRequested{false};

void writeNote(const char* text) {
#ifndef _WIN32
    const ssize_t written = ::write(STDERR_FILENO, text, std::strlen(text));
    (void)written;
#endif
}

// Called with gLock held. True when the process must end now.
bool interruptLocked() {
    if (!gInRun || gRequested) return true;
    gRequested = true;
    writeNote("orpa-sync: stopping; Ctrl+C again ends the program at once\n");
    if (gOnCancel) gOnCancel();
    return false;
}

#ifndef _WIN32
sigset_t interruptSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}
#endif

} // namespace

void StartInterruptWatch() {
#ifndef _WIN32
    static bool started = false;
    if (started) return;
    started = true;
    const sigset_t set = interruptSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread([set] {
        for (;;) {
            int signal = 0;
            if (sigwait(&set, &signal) != 0) continue;
            std::lock_guard<std::mutex> guard(gLock);
            // _exit: no exit handlers, the engine's included, which could
            // wait on the very connection that did not stop.
            if (interruptLocked()) ::_exit(128 + signal);
        }
    }).detach();
#else
    // Windows hands Ctrl+C to a thread of its own through
    // SetConsoleCtrlHandler, which would call interruptLocked the same way.
#endif
}

TInterruptScope::TInterruptScope(std::function<void()> onCancel) {
    std::lock_guard<std::mutex> guard(gLock);
    gOnCancel = std::move(onCancel);
    gInRun = true;
    gRequested = false;
}

TInterruptScope::~TInterruptScope() {
    // Taking the lock waits for a cancel being handed over right now.
    std::lock_guard<std::mutex> guard(gLock);
    gOnCancel = nullptr;
    // From here on, as outside any run, a signal ends the process at once.
    gInRun = false;
}

bool TInterruptScope::requested() const {
    return gRequested;
}

void RequestInterrupt() {
    std::lock_guard<std::mutex> guard(gLock);
    if (gInRun && !gRequested) interruptLocked();
}

void RestoreInterruptsInChild(QProcess& process) {
#ifndef _WIN32
    process.setChildProcessModifier([] {
        const sigset_t set = interruptSignals();
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    });
#else
    (void)process;
#endif
}
