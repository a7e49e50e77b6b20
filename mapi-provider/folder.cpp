/*
 * Serves a MAPI folder over a shared StoreDb. Each Folder holds the store handle and one object
 * number, and turns folder calls into StoreDb calls: content and hierarchy tables, and creating,
 * copying, moving and deleting messages and subfolders. Failures are recorded through FErr or
 * dbFail. Property reads and writes reach the store through the loadProps and applyChanges
 * overrides of the PropObject base. OpenEntryIn maps an entry id, or no id for the root, to a new
 * Folder or message object, and Folder::OpenEntry forwards to it.
 */
#include "propobject.h"

namespace lmapi {

namespace {

// Accepts the folder interface and its two base interfaces. supports, CreateFolder, CopyMessages
// and OpenEntryIn all use this same test, so a folder is opened or passed under any of the three.
bool IsFolderInterface(REFIID riid) {
    return riid == IID_IMAPIFolder || riid == IID_IMAPIContainer || riid == IID_IMAPIProp;
}

// The constructor does not check that the number is a folder. OpenEntryIn checks the kind before
// constructing one, and CreateFolder takes the number that createFolder returns.
class Folder final : public PropObject<IMAPIFolder> {
public:
    // The shared StoreDb is moved into the base and is reached afterwards as FDb.
    Folder(std::shared_ptr<StoreDb> db, uint32_t num) : PropObject(std::move(db)), FNum(num) {}
    // CopyMessages and CopyFolder of another Folder find the target's number through this
    // override, after a cast to ObjectNumber.
    uint32_t objectNumber() const override { return FNum; }

    // Succeeds and ignores its flags without any store access.
    HRESULT MAPI_STDCALL SaveChanges(ULONG) override { return S_OK; }
    HRESULT MAPI_STDCALL GetContentsTable(ULONG flags, LPMAPITABLE* out) override {
        if (!out) return FErr.fail(MAPI_E_INVALID_PARAMETER, "GetContentsTable needs an output pointer");
        // Associated contents always come back as an empty static table, whatever the store holds.
        if (flags & MAPI_ASSOCIATED) {
            *out = NewStaticTable({});
            return S_OK;
        }
        // Copies are captured because the table's lambdas may run after this Folder is released.
        // Capturing this would leave them dangling, while the shared_ptr copy keeps the StoreDb
        // alive.
        auto db = FDb;
        uint32_t num = FNum;
        *out = NewBatchTable(
            [db, num] { return db->children(num, ObjKind::Message); },
            [db, num](const std::vector<uint32_t>& keys, const std::vector<ULONG>* ids,
                      std::vector<PropMap>& rows) { return db->messageRows(num, keys, ids, rows); });
        return S_OK;
    }
    HRESULT MAPI_STDCALL GetHierarchyTable(ULONG flags, LPMAPITABLE* out) override {
        if (!out) return FErr.fail(MAPI_E_INVALID_PARAMETER, "GetHierarchyTable needs an output pointer");
        auto db = FDb;
        uint32_t num = FNum;
        bool deep = flags & 0x1; // CONVENIENT_DEPTH
        *out = NewTable(
            [db, num, deep] {
                std::vector<uint32_t> keys;
                // walk is a std::function because a lambda cannot call itself by name. The order
                // is pre-order: with children A (which holds A1) and B, a deep walk gives A, A1, B
                // and a shallow walk gives A, B.
                std::function<void(uint32_t)> walk = [&](uint32_t f) {
                    for (uint32_t c : db->children(f, ObjKind::Folder)) {
                        keys.push_back(c);
                        if (deep) walk(c);
                    }
                };
                walk(num);
                return keys;
            },
            [db](uint32_t key, PropMap& m) { return db->folderProps(key, m); });
        return S_OK;
    }
    HRESULT MAPI_STDCALL OpenEntry(ULONG cb, LPENTRYID eid, LPCIID iid, ULONG flags, ULONG* type,
                                   LPUNKNOWN* out) override {
        // Opens any folder or message of the store, not only entries below this folder.
        return OpenEntryIn(FDb, FErr, cb, eid, iid, flags, type, out);
    }
    HRESULT MAPI_STDCALL SetSearchCriteria(LPSRestriction, LPENTRYLIST, ULONG) override {
        return noSupport("SetSearchCriteria");
    }
    HRESULT MAPI_STDCALL GetSearchCriteria(ULONG, LPSRestriction*, LPENTRYLIST*, ULONG*) override {
        return noSupport("GetSearchCriteria");
    }
    HRESULT MAPI_STDCALL CreateMessage(LPCIID iid, ULONG, LPMESSAGE* out) override {
        if (!out) return FErr.fail(MAPI_E_INVALID_PARAMETER, "CreateMessage needs an output pointer");
        *out = nullptr;
        // The entry id is only checked for its interface here; no store access happens before the
        // save.
        if (!OpensAs(iid, IsMessageInterface))
            return FErr.fail(MAPI_E_INTERFACE_NOT_SUPPORTED, "messages are created as IMessage");
        // No look at the store here: the save checks the folder inside its
        // own transaction, where the answer holds, and a read of its own
        // for each of many new messages was a tenth of creating one.
        *out = NewMessage(FDb, FNum, 0, PropMap(), true);
        return S_OK;
    }
    // The message numbers of an entry list; true when some entry is not an
    // entry id of this store.
    bool messageNumbers(const ENTRYLIST& List, std::vector<uint32_t>& Nums) const {
        bool partial = false;
        for (ULONG i = 0; i < List.cValues; ++i) {
            uint32_t n = 0;
            if (FDb->parseEntryId(List.lpbin[i].lpb, List.lpbin[i].cb, n))
                Nums.push_back(n);
            else
                partial = true;
        }
        return partial;
    }
    // The warning code is not a failure under FAILED. Callers therefore see the call succeed,
    // while the detail text stays available through FErr.
    HRESULT partialCompletion() {
        FErr.fail(MAPI_W_PARTIAL_COMPLETION, "some entries were not messages of this folder");
        return MAPI_W_PARTIAL_COMPLETION;
    }
    HRESULT MAPI_STDCALL CopyMessages(LPENTRYLIST list, LPCIID iid, LPVOID dest, ULONG_PTR, LPMAPIPROGRESS,
                                      ULONG flags) override {
        // An empty list may carry a null lpbin; a non-empty one may not.
        if (!list || (list->cValues && !list->lpbin) || !dest)
            return FErr.fail(MAPI_E_INVALID_PARAMETER,
                             "CopyMessages needs an entry list and a target folder");
        if (flags & MESSAGE_DIALOG) return noSupport("a progress dialog");
        if (!OpensAs(iid, IsFolderInterface))
            return FErr.fail(MAPI_E_INTERFACE_NOT_SUPPORTED, "the target is passed as IMAPIFolder");
        // dest arrives as void*. It is taken as IMAPIFolder and then dynamic_cast to ObjectNumber.
        // A null pointer or an object of another provider yields null and is reported as
        // unsupported, not as an invalid parameter.
        auto* target = dynamic_cast<ObjectNumber*>(static_cast<IUnknown*>(static_cast<IMAPIFolder*>(dest)));
        // Both folders must share the very same StoreDb instance, not just the same file.
        if (!target || target->storeDb() != FDb) return noSupport("copying messages to another store");
        std::vector<uint32_t> nums;
        bool partial = messageNumbers(*list, nums);
        bool missing = false;
        // A set MESSAGE_MOVE bit moves the messages instead of copying them. missing reports
        // numbers the store could not find in this folder.
        HRESULT hr = FDb->copyMessages(FNum, nums, target->objectNumber(), flags & MESSAGE_MOVE, missing);
        if (FAILED(hr)) return dbFail(hr);
        // Unparsable ids and numbers the store could not find lead to the same warning.
        return partial || missing ? partialCompletion() : S_OK;
    }
    HRESULT MAPI_STDCALL DeleteMessages(LPENTRYLIST list, ULONG_PTR, LPMAPIPROGRESS, ULONG) override {
        if (!list || (list->cValues && !list->lpbin))
            return FErr.fail(MAPI_E_INVALID_PARAMETER, "DeleteMessages needs an entry list");
        std::vector<uint32_t> nums;
        bool partial = messageNumbers(*list, nums);
        bool missing = false;
        // The numbers that did parse are still deleted when some entries were unparsable.
        HRESULT hr = FDb->deleteMessages(FNum, nums, missing);
        if (FAILED(hr)) return dbFail(hr);
        return partial || missing ? partialCompletion() : S_OK;
    }
    HRESULT MAPI_STDCALL CreateFolder(ULONG type, LPTSTR name, LPTSTR comment, LPCIID iid, ULONG flags,
                                      LPMAPIFOLDER* out) override {
        // Only the name is required; comment may be null.
        if (!out || !name)
            return FErr.fail(MAPI_E_INVALID_PARAMETER, "CreateFolder needs a name and an output pointer");
        *out = nullptr;
        if (type == FOLDER_SEARCH) return noSupport("a search folder");
        if (!OpensAs(iid, IsFolderInterface))
            return FErr.fail(MAPI_E_INTERFACE_NOT_SUPPORTED, "folders are created as IMAPIFolder");
        uint32_t num = 0;
        // Name and comment go through TStrArg with the call's flags and then to UTF-16.
        // OPEN_IF_EXISTS is passed through so the store decides whether an existing folder of that
        // name is reused.
        HRESULT hr = FDb->createFolder(FNum, Utf8ToUtf16(TStrArg(name, flags)),
                                       Utf8ToUtf16(TStrArg(comment, flags)), flags & OPEN_IF_EXISTS, num);
        if (FAILED(hr)) return dbFail(hr);
        *out = new Folder(FDb, num);
        return S_OK;
    }
    HRESULT MAPI_STDCALL CopyFolder(ULONG cb, LPENTRYID eid, LPCIID, LPVOID dest, LPTSTR newName, ULONG_PTR,
                                    LPMAPIPROGRESS, ULONG flags) override {
        // Only moves are supported; a plain copy is refused before any argument is looked at.
        if (!(flags & FOLDER_MOVE)) return noSupport("copying folders");
        uint32_t num = 0;
        // The entry id is parsed before the target is checked, so a bad id is reported even when
        // the target is unusable.
        if (!FDb->parseEntryId(eid, cb, num))
            return FErr.fail(MAPI_E_INVALID_ENTRYID, "the entry id is not a folder of this store");
        auto* target = dynamic_cast<ObjectNumber*>(static_cast<IUnknown*>(static_cast<IMAPIFolder*>(dest)));
        if (!target || target->storeDb() != FDb) return noSupport("moving folders to another store");
        uint32_t parent = 0;
        // The folder must exist as a folder and be a direct child of this one. A grandchild or a
        // message number gives MAPI_E_NOT_FOUND.
        if (FDb->kindOf(num, &parent) != int(ObjKind::Folder) || parent != FNum)
            return FErr.fail(MAPI_E_NOT_FOUND, "the folder is not a subfolder of this folder");
        HRESULT hr = FDb->moveFolder(num, target->objectNumber(), Utf8ToUtf16(TStrArg(newName, flags)));
        return FAILED(hr) ? dbFail(hr) : S_OK;
    }
    HRESULT MAPI_STDCALL DeleteFolder(ULONG cb, LPENTRYID eid, ULONG_PTR, LPMAPIPROGRESS,
                                      ULONG flags) override {
        uint32_t num = 0;
        if (!FDb->parseEntryId(eid, cb, num))
            return FErr.fail(MAPI_E_INVALID_ENTRYID, "the entry id is not a folder of this store");
        // This folder's number goes along with the child's. Only the DEL_FOLDERS and DEL_MESSAGES
        // bits of flags reach the store.
        HRESULT hr = FDb->deleteFolder(FNum, num, flags & (DEL_FOLDERS | DEL_MESSAGES));
        return FAILED(hr) ? dbFail(hr) : S_OK;
    }
    // Read flags are accepted and not stored.
    HRESULT MAPI_STDCALL SetReadFlags(LPENTRYLIST, ULONG_PTR, LPMAPIPROGRESS, ULONG) override { return S_OK; }
    HRESULT MAPI_STDCALL GetMessageStatus(ULONG, LPENTRYID, ULONG, ULONG*) override {
        return noSupport("GetMessageStatus");
    }
    HRESULT MAPI_STDCALL SetMessageStatus(ULONG, LPENTRYID, ULONG, ULONG, ULONG*) override {
        return noSupport("SetMessageStatus");
    }
    HRESULT MAPI_STDCALL SaveContentsSort(LPSSortOrderSet, ULONG) override {
        return noSupport("SaveContentsSort");
    }
    HRESULT MAPI_STDCALL EmptyFolder(ULONG_PTR, LPMAPIPROGRESS, ULONG) override {
        HRESULT hr = FDb->emptyFolder(FNum, true);
        return FAILED(hr) ? dbFail(hr) : S_OK;
    }

protected:
    bool supports(REFIID riid) const override { return IsFolderInterface(riid); }
    HRESULT loadProps(PropMap& out) override {
        HRESULT hr = FDb->folderProps(FNum, out);
        return FAILED(hr) ? dbFail(hr) : S_OK;
    }
    HRESULT applyChanges(const std::vector<PropVal>& sets, const std::vector<ULONG>& deleteIds) override {
        // Checked first so that a write to a folder deleted since opening reports
        // MAPI_E_OBJECT_DELETED instead of the store's own error.
        if (FDb->kindOf(FNum) != int(ObjKind::Folder))
            return FErr.fail(MAPI_E_OBJECT_DELETED, "the folder no longer exists");
        HRESULT hr = FDb->writeProps(FNum, sets, deleteIds);
        return FAILED(hr) ? dbFail(hr) : S_OK;
    }
    // Which property ids count as computed is decided by ComputedFolderId.
    bool computed(ULONG id) const override { return ComputedFolderId(id); }

private:
    // Object number of this folder in the store, fixed for the object's life.
    uint32_t FNum;
};

} // namespace

// A zero size or a null id opens the store's root folder. openObject returns the kind, the parent
// and the properties in one read. A message takes the properties by move, so nothing is read
// twice, and is writable only when MAPI_MODIFY or MAPI_BEST_ACCESS was asked for. objType is
// optional. For any other kind, out stays null.
HRESULT OpenEntryIn(const std::shared_ptr<StoreDb>& db, ErrorInfo& err, ULONG cb, LPENTRYID eid, LPCIID iid,
                    ULONG flags, ULONG* objType, LPUNKNOWN* out) {
    if (!out) return err.fail(MAPI_E_INVALID_PARAMETER, "OpenEntry needs an output pointer");
    *out = nullptr;
    uint32_t num = 0;
    if (cb == 0 || !eid)
        num = db->rootFolder();
    else if (!db->parseEntryId(eid, cb, num))
        return err.fail(MAPI_E_INVALID_ENTRYID, "the entry id does not belong to this store");
    uint32_t parent = 0;
    PropMap props;
    int kind = db->openObject(num, parent, props);
    if (kind == int(ObjKind::Folder)) {
        if (!OpensAs(iid, IsFolderInterface))
            return err.fail(MAPI_E_INTERFACE_NOT_SUPPORTED, "the entry is a folder");
        if (objType) *objType = MAPI_FOLDER;
        *out = static_cast<IMAPIFolder*>(new Folder(db, num));
        return S_OK;
    }
    if (kind == int(ObjKind::Message)) {
        if (!OpensAs(iid, IsMessageInterface))
            return err.fail(MAPI_E_INTERFACE_NOT_SUPPORTED, "the entry is a message");
        if (objType) *objType = MAPI_MESSAGE;
        *out = NewMessage(db, parent, num, std::move(props), flags & (MAPI_MODIFY | MAPI_BEST_ACCESS));
        return S_OK;
    }
    // Deleted objects answer as unknown ids, which is what callers test for
    // when a remembered default-folder id has gone stale.
    return err.fail(MAPI_E_INVALID_ENTRYID, "no folder or message with that entry id exists in this store");
}

} // namespace lmapi
