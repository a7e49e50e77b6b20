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
    return options;
}

void WriteBackRunOptions(const TRunOptions& Options) {
    TSettings& s = Settings();
    s.idCalendar = Options.idCalendar;
    s.idList = Options.idList;
}
