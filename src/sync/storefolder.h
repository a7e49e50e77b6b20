#pragma once

#include "outlook/mapi/mapi.h"
#include "outlook/msgstore.h"

// The default folder of a kind (contacts, calendar, tasks, notes) in a
// store, opened for reading and writing. Raises EORPAError when the store has
// no such folder, and the MAPI error when it cannot be opened.
TMAPIPtr<IMAPIFolder> OpenDefaultFolder(TMsgStore& Store, TOutlookDefFolder FolderType);

// The store's contacts folder, the one the demonstration and the tests fill.
inline TMAPIPtr<IMAPIFolder> OpenContactsFolder(TMsgStore& Store) {
    return OpenDefaultFolder(Store, TOutlookDefFolder::olFolderContacts);
}
