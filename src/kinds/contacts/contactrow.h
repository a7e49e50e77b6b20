#pragma once

#include "kinds/contacts/contactkind.h"
#include "outlook/msgstore.h"
#include "shell/kindregistry.h"
#include "shell/settings.h"
#include "shell/textids.h"

// The kind registry's row for contacts.
inline constexpr TKindDescriptor ContactKindRow{
    "contacts", "contacts", siContacts,   TOutlookDefFolder::olFolderContacts,
    txContacts, 3,          "SyncContCB", &MakeContactKind,
};
