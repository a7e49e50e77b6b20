#include "sync/storefolder.h"

#include "outlook/mapi/mapiguid.h"
#include "outlook/mapisession.h"

TMAPIPtr<IMAPIFolder> OpenDefaultFolder(TMsgStore& Store, TOutlookDefFolder FolderType) {
    const TSBinary folderID = Store.GetDefaultFolder(FolderType);
    // An empty entry id would open the store's root folder instead.
    if (folderID.isEmpty()) throw EORPAError(QStringLiteral("The store has no default folder of this kind."));
    TMAPIPtr<IMAPIFolder> folder;
    ULONG type = 0;
    CheckMAPIError(Store.MsgStore()->OpenEntry(folderID.cb(), folderID.entryID(), &IID_IMAPIFolder,
                                               MAPI_BEST_ACCESS, &type, folder.putAs<IUnknown>()),
                   Store.MsgStore());
    return folder;
}
