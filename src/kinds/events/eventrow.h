#pragma once

#include "kinds/events/eventkind.h"
#include "outlook/msgstore.h"
#include "shell/kindregistry.h"
#include "shell/settings.h"

// The language text that names calendar events to the user.
constexpr int kTextEvents = 121;

// The kind registry's row for calendar events.
inline constexpr TKindDescriptor EventKindRow{
    "events",    "events", siEvents,      TOutlookDefFolder::olFolderCalendar,
    kTextEvents, 0,        "SyncTasksCB", &MakeEventKind,
};
