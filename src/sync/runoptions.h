#pragma once

#include "sync/reconcile.h"

#include <QString>
#include <functional>

// The choices one run works with. They are taken from the settings on the
// main thread before the worker starts, so the worker never reads the
// settings while the main thread may write them; what the run changes comes
// back the same way, after the run.
struct TRunOptions {
    QString OutlFileName;    // a store file (contains "/" or "\") or a store's display name
    QString OutlProfileName; // the profile of a store given by display name
    int SyncItems = 0;       // "SyncItems" bits of the kinds to synchronize
    TRunDirection SyncDirection = TRunDirection::BothWays;
    bool DeleteItems = true;
    bool ConflictReplace = false;
    // The calendar and the to-do list that are synchronized; a run that finds
    // them gone chooses others and puts their ids here.
    int idCalendar = 0;
    int idList = 0;
    // Only work out and count what the run would do; nothing is written.
    bool DryRun = false;
    // A dry run's conflicts answered as the preview would answer them without
    // asking (the command line's --conflicts newer|orpa|outlook|skip); false
    // means none is written. Unset, a dry run counts them as found only.
    std::function<bool(TSyncItemsList&)> DryRunConflictAnswer;
    // Deletions over the limit go ahead without being put to the user.
    bool AllowMassDelete = false;
    TMassDeleteLimit MassDeleteLimit;

    // The current settings' values. Main thread only.
    static TRunOptions FromSettings();
};

// Puts what a run may have changed in its options back into the settings
// (saved at exit); a dry run changes nothing. Main thread only, once the run
// has ended.
void WriteBackRunOptions(const TRunOptions& Options);
