#pragma once

#include "outlook/mapi/mapi.h"
#include "outlook/msgstore.h"

// A folder of the store by its entry id; read and write where the store
// allows it unless Access asks for less.
TMAPIPtr<IMAPIFolder> OpenFolder(TMsgStore& Store, const TSBinary& EntryID, ULONG Access = MAPI_BEST_ACCESS);

// The default folder of a kind (contacts, calendar, tasks, notes) in a
// store. Raises EORPAError when the store has no such folder, and the MAPI
// error when it cannot be opened.
TMAPIPtr<IMAPIFolder> OpenDefaultFolder(TMsgStore& Store, TOutlookDefFolder FolderType,
                                        ULONG Access = MAPI_BEST_ACCESS);

// The store's contacts folder, the one the demonstration and the tests fill.
inline TMAPIPtr<IMAPIFolder> OpenContactsFolder(TMsgStore& Store) {
    return OpenDefaultFolder(Store, TOutlookDefFolder::olFolderContacts);
}
