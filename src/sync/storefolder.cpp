/*
 * Opens store folders through MAPI's OpenEntry, with CheckMAPIError turning a failing result into
 * an error raised against the store. A default folder's entry id is looked up first and refused
 * when empty, then opened the same way.
 */
#include "sync/storefolder.h"

#include "outlook/mapi/mapiguid.h"
#include "outlook/mapisession.h"

TMAPIPtr<IMAPIFolder> OpenFolder(TMsgStore& Store, const TSBinary& EntryID, ULONG Access) {
    TMAPIPtr<IMAPIFolder> folder;
    ULONG type = 0;
    CheckMAPIError(Store.MsgStore()->OpenEntry(EntryID.cb(), EntryID.entryID(), &IID_IMAPIFolder, Access,
                                               &type, folder.putAs<IUnknown>()),
                   Store.MsgStore());
    return folder;
}

TMAPIPtr<IMAPIFolder> OpenDefaultFolder(TMsgStore& Store, TOutlookDefFolder FolderType, ULONG Access) {
    const TSBinary folderID = Store.GetDefaultFolder(FolderType);
    // An empty entry id would open the store's root folder instead.
    if (folderID.isEmpty()) throw EORPAError(QStringLiteral("The store has no default folder of this kind."));
    return OpenFolder(Store, folderID, Access);
}
