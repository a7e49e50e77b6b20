#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

// Progress and cancellation of long operations, per thread. Every call works
// on the calling thread's record, so reporting code need not know where it
// runs; a thread that has not begun a status makes every call do nothing.
// On the main thread the calls drive the progress window of the current UI
// services; on a worker thread they only record, and the window that owns the
// worker polls the record through StatusOf.

// Identifies a thread: the platform's handle of the thread (pointer-sized,
// so wider than the 32 bits a Windows thread id needs). A worker hands its
// own CurrentThreadID() to the window that owns it; on POSIX systems it is
// also the native handle of a std::thread.
using TThreadID = uint64_t;
TThreadID CurrentThreadID();

struct TStatus {
    TThreadID ThreadID = 0;
    QString Title;             // caption of the progress window; empty: the application title
    QString Text;              // what is being done now
    QString Section;           // the part of the work under way (the kind a run works on)
    int32_t ProgressStep = 0;  // current step, from 1 once the first step has begun
    int32_t ProgressCount = 0; // steps; 0 or less: no step progress (-1: text only)
    int32_t Pos = 0;           // position within the current step
    int32_t Max = 0;           // end of the current step's range
    bool Cancel = false;       // the user asked to stop
    bool Finished = false;     // a worker ended its status
};

// The overall fraction 0..1 of a record; -1 when there is no step progress.
double Progress(const TStatus& status);

void StatusBegin(const QString& title, const QString& text, int progressCount, bool showCancel);
void StatusBegin(const QString& title, int progressCount, bool showCancel);   // no text
void StatusBegin(const QString& title, const QString& text, bool showCancel); // text only
void StatusEnd();

// A status begun for the length of a scope: it ends on every way out, an
// exception included, so no record is left behind for the window to poll.
// The constructors take what the StatusBegin overloads take.
class TScopedStatus {
public:
    TScopedStatus(const QString& title, const QString& text, int progressCount, bool showCancel) {
        StatusBegin(title, text, progressCount, showCancel);
    }
    TScopedStatus(const QString& title, int progressCount, bool showCancel) {
        StatusBegin(title, progressCount, showCancel);
    }
    TScopedStatus(const QString& title, const QString& text, bool showCancel) {
        StatusBegin(title, text, showCancel);
    }
    ~TScopedStatus() { StatusEnd(); }
    TScopedStatus(const TScopedStatus&) = delete;
    TScopedStatus& operator=(const TScopedStatus&) = delete;
};

void StatusText(const QString& text);
// Names the part of the work that follows (kept until the next one); it does
// not count as a step.
void StatusSection(const QString& section);
void StatusNextStep();
void StatusProgress(int pos, int max);
void StatusSetSteps(int count);
bool StatusCancelled();

// Called on the calling thread after each of its StatusProgress reports (one
// item of a run), outside every lock; an empty function removes it. The
// headless program's test aids use it to stop a run at a known item rather
// than whenever a timer comes round.
using TStatusProgressHook = std::function<void(int pos, int max)>;
void StatusSetProgressHook(TStatusProgressHook hook);

// For the window that owns a worker: a copy of the worker's record (none when
// it never began a status), and the way to ask it to stop.
std::optional<TStatus> StatusOf(TThreadID thread);
// False when the thread has no record.
bool StatusSetCancel(TThreadID thread, bool cancel = true);

// Whether a status text asks for an endless bar: its first "..." stands at
// the very end.
bool IsEndlessStatusText(const QString& text);
