#pragma once

#include "kinds/events/eventkind.h"
#include "outlook/msgstore.h"
#include "shell/kindregistry.h"
#include "shell/settings.h"
#include "shell/textids.h"

// The kind registry's row for calendar events.
inline constexpr TKindDescriptor EventKindRow{
    "events",   "events", siEvents,      TOutlookDefFolder::olFolderCalendar,
    txCalendar, 0,        "SyncTasksCB", &MakeEventKind,
};
