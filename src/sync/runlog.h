#pragma once

#include "sync/outlsync.h"

#include <QDateTime>
#include <QString>
#include <optional>
#include <vector>

// The run log: "runs.log" in the program's data folder. Both programs add one
// line per kind and run, so that the desktop program can show what the last
// run of each kind did, whichever program made it:
//
//   2026-12-13T22:04:05+01:00 both contacts: Outlook 1 created, ... written
//
// the run's local time (ISO 8601 with its offset), the direction ("both",
// "to-outlook", "to-orpa"), then the kind's summary line as the headless
// program prints it. A run that did not finish says so at the end of the
// line ("; cancelled", "; failed"). Past RunLogMaxBytes the older half of the
// lines is dropped.

constexpr qint64 RunLogMaxBytes = qint64(1024) * 1024;

enum class TRunOutcome { Finished, Cancelled, Failed };

// The log in the data folder of the loaded settings; empty before they are
// loaded (nothing is logged then).
QString RunLogFileName();

// The direction as the log and the headless program's options name it.
QString RunDirectionWord(TRunDirection SyncDirection);

// "contacts: Outlook 1 created, 0 updated, 0 deleted; ORPA 0 created, 0 updated,
// 0 deleted; conflicts 0 found, 0 written" for a reconciled kind.
QString KindSummaryLine(int Kind, const TReconcileCounts& Counts);
// A kind that was chosen but not reconciled (its folder missing, or the run
// ended before it): "notes: not synchronized".
QString KindNotSynchronizedLine(int Kind);

// Adds the lines of one run: one per kind the run reconciled and one per
// chosen kind it did not ("SyncItems" bits in SyncItems). Writing the log must
// never fail a run: a log that cannot be written is left as it is, and false
// comes back.
bool AppendRunLog(const TRunSummary& Summary, int SyncItems, TRunDirection SyncDirection, TRunOutcome Outcome,
                  const QString& FileName = RunLogFileName());

// One line of the log, read back.
struct TRunLogEntry {
    QDateTime Time;
    TRunDirection SyncDirection = TRunDirection::BothWays;
    int Kind = 0;
    bool Synchronized = false; // false: the kind was chosen but not reconciled
    TReconcileCounts Counts;
    TRunOutcome Outcome = TRunOutcome::Finished;
};

// Reads one line; nothing for a line that is not one of ours.
std::optional<TRunLogEntry> ParseRunLogLine(const QString& Line);

// The latest entry of each kind (by its index in the kind registry), from the
// end of the log; a kind never logged has none.
using TLastRuns = std::vector<std::optional<TRunLogEntry>>;
TLastRuns ReadLastRuns(const QString& FileName = RunLogFileName());
