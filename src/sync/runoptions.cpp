/*
 * Copies the run's choices out of the settings into a TRunOptions and, after the run, puts back
 * only the calendar and to-do list ids a run may have replaced.
 */
#include "sync/runoptions.h"

#include "shell/settings.h"

TRunOptions TRunOptions::FromSettings() {
    const TSettings& s = Settings();
    TRunOptions options;
    options.OutlFileName = s.OutlFileName;
    options.OutlProfileName = s.OutlProfileName;
    options.SyncItems = s.SyncItems;
    options.SyncDirection = s.SyncDirection;
    options.DeleteItems = s.DeleteItems;
    options.ConflictReplace = s.ConflictReplace;
    options.idCalendar = s.idCalendar;
    options.idList = s.idList;
    options.MassDeleteLimit.Percent = s.MassDeletePercent;
    options.MassDeleteLimit.Minimum = s.MassDeleteMinimum;
    return options;
}

void WriteBackRunOptions(const TRunOptions& Options) {
    // A dry run's ids may name a scope made in a transaction that was rolled back.
    if (Options.DryRun) return;
    TSettings& s = Settings();
    s.idCalendar = Options.idCalendar;
    s.idList = Options.idList;
}
