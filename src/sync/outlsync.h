#pragma once

#include <QString>
#include <functional>

class TDB;
class TSyncItemsList;
struct TReconcileCounts;

// Per-kind figures of one run (contacts, events, to-dos, notes).
struct TRunSummary;

// The synchronized call into the main thread that shows the preview of the
// run's conflicts; true when the user confirmed.
using TPreviewCall = std::function<bool(TSyncItemsList& Items, const QString& ColumnsCaption, const QString& TextStr)>;

// The body of one run on the worker thread: opens MAPI and the store,
// reconciles each chosen kind, shows the conflicts through Preview, writes the
// confirmed ones and releases everything on every path. Raises on failure.
void SynchronizeOutlook(TDB& DB, const QString& OutlFileName, const QString& OutlProfileName, int SyncItems,
                        int SyncDirection, bool DeleteItems, const TPreviewCall& Preview, TRunSummary* Summary);
