#pragma once

#include "shell/kindregistry.h"
#include "sync/reconcile.h"
#include "sync/runoptions.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

class TDB;
class TSyncItemsList;

// Per-kind figures of one run, indexed as the kind registry orders the kinds.
struct TRunSummary {
    std::vector<TReconcileCounts> Counts = std::vector<TReconcileCounts>(KindCount());
    // Whether the kind was reconciled in this run (chosen and its folder found).
    std::vector<bool> Processed = std::vector<bool>(KindCount(), false);
    // The run stopped at a check point because the user asked it to.
    bool Cancelled = false;
    // Conflicts were found and the preview was answered (true = confirmed).
    bool PreviewShown = false;
    bool PreviewConfirmed = false;
    // What the conversions could not carry over (MappingLog), in the order
    // it happened; the headless program prints it after the figures.
    QStringList Notes;
    // A dry run: the figures are what the run would write, and Changes
    // lists it item by item.
    bool DryRun = false;
    std::vector<QList<TPlannedChange>> Changes = std::vector<QList<TPlannedChange>>(KindCount());
    // The kind whose deletions were many and not let through (-1: none);
    // the run stopped there, before that kind wrote anything.
    int MassDeleteKind = -1;
    TMassDeleteCheck MassDelete;
    // In a dry run: per kind, the deletions that would stop the run there
    // (the dry run itself goes on; a kind without them has none).
    std::vector<std::optional<TMassDeleteCheck>> MassDeleteWouldStop =
        std::vector<std::optional<TMassDeleteCheck>>(KindCount());
};

// The synchronized call into the main thread that shows the preview of the
// run's conflicts; true when the user confirmed.
using TPreviewCall =
    std::function<bool(TSyncItemsList& Items, const QString& ColumnsCaption, const QString& TextStr)>;

// Asked on the worker thread when a kind's deletions are many (Kind as the
// kind registry orders them); true lets them through.
using TRunMassDeleteCall = std::function<bool(int Kind, const TMassDeleteCheck& Check)>;

// Whether the owner of the run asked it to stop before the run's status
// record existed (a cancel given then would otherwise be lost).
using TTerminatedCall = std::function<bool()>;

// Whether OutlFileName names a store file rather than the display name of a
// store in a profile. Windows paths contain a backslash; on POSIX systems a
// path contains "/", and either separator is taken as a file.
bool IsStoreFilePath(const QString& OutlFileName);

// The body of one run on the worker thread: opens MAPI and the store named by
// Options, reconciles each chosen kind, shows the conflicts through Preview,
// writes the confirmed ones and releases everything on every path. Raises on
// failure; a cancelled run returns normally with Summary->Cancelled set.
// Options is the run's own copy: the run reads nothing from the settings, and
// may change the values WriteBackRunOptions puts back afterwards.
//
// Unless Options.AllowMassDelete, a kind whose deletions are many (see
// IsMassDeletion) is put to AskMassDelete before it writes anything; without
// it, or on No, the run ends there with Summary->MassDeleteKind set.
void SynchronizeOutlook(TDB& DB, TRunOptions& Options, const TPreviewCall& Preview, TRunSummary* Summary,
                        const TTerminatedCall& Terminated = {}, const TRunMassDeleteCall& AskMassDelete = {});
