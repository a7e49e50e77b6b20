#pragma once

#include "kinds/contacts/contactkind.h"
#include "outlook/msgstore.h"
#include "shell/kindregistry.h"
#include "shell/settings.h"

// The language text that names contacts to the user.
constexpr int kTextContacts = 124;

// The kind registry's row for contacts.
inline constexpr TKindDescriptor ContactKindRow{
    "contacts",    "contacts", siContacts,   TOutlookDefFolder::olFolderContacts,
    kTextContacts, 3,          "SyncContCB", &MakeContactKind,
};
