/*
 * Keeps one progress record per thread in a locked process-wide list and, on the main thread,
 * mirrors that record into the progress window of the current UI services. Each reporting call
 * finds the caller's record by thread id and updates it under the record's own lock. It then
 * pushes the new text or position to the window outside that lock. On a worker, StatusEnd only
 * marks the record Finished, so the owning window can still poll it; on the main thread it closes
 * the window and drops the record. Progress and the bar share one scale, with 100 per step.
 */
#include "shell/status.h"

#include "shell/ui.h"

#include <QThread>
#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// A record is written by its own thread and read (and its Cancel set) by the
// main thread; its own small lock keeps the texts whole while they are copied.
struct TStatusRecord {
    std::mutex Lock;
    TStatus Data;
};

// The process-wide list. Records are shared so that a reader keeps the one it
// found even when the main thread's record is removed meanwhile.
std::mutex gListLock;
std::vector<std::shared_ptr<TStatusRecord>>& records() {
    static std::vector<std::shared_ptr<TStatusRecord>> list;
    return list;
}

// The calling thread's progress hook.
thread_local TStatusProgressHook tProgressHook;

// Whether the main thread's progress window is up (only touched on the main thread).
bool gWindowShown = false;

// The shared pointer keeps the record alive after the list lock is dropped; its fields are then
// read under the record's own lock.
std::shared_ptr<TStatusRecord> find(TThreadID thread) {
    std::lock_guard<std::mutex> guard(gListLock);
    for (const auto& record : records())
        if (record->Data.ThreadID == thread) return record;
    return nullptr;
}

// A thread that begins again gets its existing record back, so each id has at most one record; a
// new one starts with the TStatus defaults.
std::shared_ptr<TStatusRecord> findOrAdd(TThreadID thread) {
    std::lock_guard<std::mutex> guard(gListLock);
    for (const auto& record : records())
        if (record->Data.ThreadID == thread) return record;
    auto record = std::make_shared<TStatusRecord>();
    record->Data.ThreadID = thread;
    records().push_back(record);
    return record;
}

// Removes by pointer identity; a reader that already holds the record keeps a valid object.
void removeRecord(const std::shared_ptr<TStatusRecord>& record) {
    std::lock_guard<std::mutex> guard(gListLock);
    auto& list = records();
    for (auto it = list.begin(); it != list.end(); ++it)
        if (*it == record) {
            list.erase(it);
            break;
        }
}

// The window reflects the main thread's record only while it is shown.
bool drivesWindow() {
    return gWindowShown && IsMainThread();
}

void showWindow(const TStatus& status, bool showCancel) {
    TProgressRequest request;
    request.Title = status.Title;
    request.Text = status.Text;
    request.ProgressCount = status.ProgressCount;
    request.ShowCancel = showCancel;
    const TThreadID mainThread = status.ThreadID;
    // Captures the id rather than the record, so a Cancel click after the record is removed finds
    // nothing and StatusSetCancel returns false.
    request.OnCancel = [mainThread] { StatusSetCancel(mainThread, true); };
    gWindowShown = true;
    UI().progressBegin(request);
    UI().processEvents();
}

} // namespace

TThreadID CurrentThreadID() {
    return reinterpret_cast<TThreadID>(QThread::currentThreadId());
}

// Example: ProgressCount 4, ProgressStep 2, Pos 30, Max 120 gives (0.25 + 2 - 1) / 4 = 0.3125. It
// returns -1 while no range is set (Max 0), and 1 once a worker has finished, whatever the
// position.
double Progress(const TStatus& status) {
    if (status.ProgressCount <= 0 || status.Max == 0) return -1;
    if (status.Finished) return 1;
    return (double(status.Pos) / status.Max + status.ProgressStep - 1) / status.ProgressCount;
}

void StatusBegin(const QString& title, const QString& text, int progressCount, bool showCancel) {
    const auto record = findOrAdd(CurrentThreadID());
    TStatus copy;
    {
        std::lock_guard<std::mutex> guard(record->Lock);
        record->Data.Title = title;
        record->Data.Text = text;
        record->Data.Section.clear();
        record->Data.ProgressCount = progressCount;
        record->Data.Cancel = false;
        // A thread id can come back for a later thread; a record that is
        // begun again is running, whatever an earlier thread left in it.
        record->Data.Finished = false;
        // The window is opened from this copy after the lock is released, because processEvents
        // can run the Cancel callback, which takes this same non-recursive lock.
        copy = record->Data;
    }
    // Only the first begin on the main thread opens the window; a nested begin updates the record,
    // but the window keeps its title and range.
    if (IsMainThread() && !gWindowShown) showWindow(copy, showCancel);
}

void StatusBegin(const QString& title, int progressCount, bool showCancel) {
    StatusBegin(title, QString(), progressCount, showCancel);
}

void StatusBegin(const QString& title, const QString& text, bool showCancel) {
    // -1 steps makes a text-only record, so Progress reports -1.
    StatusBegin(title, text, -1, showCancel);
}

void StatusEnd() {
    const auto record = find(CurrentThreadID());
    // A thread without a record does nothing.
    if (!record) return;
    if (!IsMainThread()) {
        std::lock_guard<std::mutex> guard(record->Lock);
        // The record stays in the list so the owner can still read its final state through
        // StatusOf.
        record->Data.Finished = true;
        return;
    }
    if (gWindowShown) {
        gWindowShown = false;
        UI().progressEnd();
    }
    // No nesting count is kept: the first StatusEnd on the main thread removes the record, and
    // later calls of an outer status then do nothing.
    removeRecord(record);
}

void StatusText(const QString& text) {
    const auto record = find(CurrentThreadID());
    if (!record) return;
    {
        std::lock_guard<std::mutex> guard(record->Lock);
        // Every text advances the step like StatusNextStep, but keeps Pos and Max.
        record->Data.ProgressStep += 1;
        record->Data.Text = text;
    }
    if (drivesWindow()) {
        UI().progressText(text);
        UI().processEvents();
    }
}

void StatusSection(const QString& section) {
    const auto record = find(CurrentThreadID());
    if (!record) return;
    std::lock_guard<std::mutex> guard(record->Lock);
    record->Data.Section = section;
}

void StatusNextStep() {
    const auto record = find(CurrentThreadID());
    if (!record) return;
    int left = 0;
    {
        std::lock_guard<std::mutex> guard(record->Lock);
        // Example: with ProgressStep 2 the bar goes to 200 and the step becomes 3, with Pos 0 and
        // Max 1. Progress then gives (0 + 3 - 1) / count, which matches the bar.
        left = record->Data.ProgressStep;
        record->Data.ProgressStep += 1;
        record->Data.Pos = 0;
        record->Data.Max = 1;
    }
    // The bar shows the step just left as done.
    if (drivesWindow()) {
        UI().progressPosition(left * 100);
        UI().processEvents();
    }
}

void StatusProgress(int pos, int max) {
    const auto record = find(CurrentThreadID());
    if (!record) return;
    int step = 0;
    {
        std::lock_guard<std::mutex> guard(record->Lock);
        record->Data.Pos = pos;
        record->Data.Max = max;
        step = record->Data.ProgressStep;
    }
    // Max 0 skips the division, but the record is still stored and the hook still runs. Example:
    // pos 30, max 120, step 2 gives round(1.25 × 100) = 125.
    if (drivesWindow() && max != 0) {
        UI().progressPosition(int(std::lround((double(pos) / max + step - 1) * 100)));
        UI().processEvents();
    }
    // The hook runs after every lock is released, so it may call these functions itself.
    if (tProgressHook) tProgressHook(pos, max);
}

void StatusSetProgressHook(TStatusProgressHook hook) {
    // The hook is thread_local, so only the calling thread's reports reach it.
    tProgressHook = std::move(hook);
}

void StatusSetSteps(int count) {
    const auto record = find(CurrentThreadID());
    if (!record) return;
    {
        std::lock_guard<std::mutex> guard(record->Lock);
        record->Data.ProgressCount = count;
        // Resetting to 0 makes the next StatusNextStep or StatusText begin step 1.
        record->Data.ProgressStep = 0;
    }
    if (drivesWindow()) {
        UI().progressRange(count * 100);
        UI().processEvents();
    }
}

bool StatusCancelled() {
    const auto record = find(CurrentThreadID());
    // Code that runs outside any status is never cancelled.
    if (!record) return false;
    std::lock_guard<std::mutex> guard(record->Lock);
    return record->Data.Cancel;
}

std::optional<TStatus> StatusOf(TThreadID thread) {
    const auto record = find(thread);
    if (!record) return std::nullopt;
    std::lock_guard<std::mutex> guard(record->Lock);
    // The copy is taken under the record's lock, so its texts are whole even while the worker
    // writes.
    return record->Data;
}

bool StatusSetCancel(TThreadID thread, bool cancel) {
    const auto record = find(thread);
    if (!record) return false;
    std::lock_guard<std::mutex> guard(record->Lock);
    record->Data.Cancel = cancel;
    return true;
}

bool IsEndlessStatusText(const QString& text) {
    const qsizetype at = text.indexOf(QStringLiteral("..."));
    // Only the first "..." counts: "Loading..." gives true, "a...b..." gives false, and a text
    // without one gives false.
    return at >= 0 && at == text.size() - 3;
}
