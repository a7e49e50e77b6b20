#pragma once

#include <functional>

class QProcess;

// Ctrl+C (SIGINT) and SIGTERM in the headless program.
//
// While a run is under way the first of them asks the run to stop (it ends
// at its next check point, rolls back the ORPA writes of the kind it was
// working on and reports "cancelled"); a second one, or one while no run is
// under way, ends the process at once with 128 + the signal's number (130
// for Ctrl+C), for a stop that does not come back.

// Blocks both signals and starts the thread that takes them. Must be called
// first thing in main, before any other thread exists, so that every thread
// started later (Qt's, the database engine's, the run's) inherits the block.
void StartInterruptWatch();

// The run now under way: onCancel is called (on the watching thread) with
// the first signal, and must do no more than raise the run's cancel flags.
// Only one run at a time; the scope must end before what onCancel reaches.
class TInterruptScope {
public:
    explicit TInterruptScope(std::function<void()> onCancel);
    ~TInterruptScope();
    TInterruptScope(const TInterruptScope&) = delete;
    TInterruptScope& operator=(const TInterruptScope&) = delete;

    // Whether a signal (or RequestInterrupt) asked the run to stop.
    bool requested() const;
};

// Does what the first signal does, from the program itself: the test aid
// that cancels a run after a number of items goes the same way as Ctrl+C.
void RequestInterrupt();

// Child processes inherit the blocked signals; this gives them the usual
// ones back, so that a tool started by the program still stops on Ctrl+C.
void RestoreInterruptsInChild(QProcess& process);
