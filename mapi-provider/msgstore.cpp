/*
 * Supplies the message-store object returned by OpenStore, which opens the StoreDb at a path and
 * wraps it. Property reads come from the database's store properties plus an optional display
 * name, and property writes go to object number 0 of the database. Entry ids are resolved to
 * folders or messages by OpenEntryIn. Notification, submission and receive-folder setting answer
 * MAPI_E_NO_SUPPORT.
 */
#include "propobject.h"

namespace lmapi {

namespace {

class MsgStore final : public PropObject<IMsgStore> {
public:
    MsgStore(std::shared_ptr<StoreDb> db, std::u16string displayName)
        : PropObject(std::move(db)), FDisplayName(std::move(displayName)) {}

    // Store property changes are written at once by applyChanges, so there is nothing left to
    // save.
    HRESULT MAPI_STDCALL SaveChanges(ULONG) override { return S_OK; }
    HRESULT MAPI_STDCALL Advise(ULONG, LPENTRYID, ULONG, LPMAPIADVISESINK, ULONG_PTR*) override {
        return noSupport("Advise");
    }
    HRESULT MAPI_STDCALL Unadvise(ULONG_PTR) override { return noSupport("Unadvise"); }
    // Entry ids are equal only when lengths match and bytes match; two empty ids compare equal,
    // and a null pointer with a nonzero length compares unequal.
    HRESULT MAPI_STDCALL CompareEntryIDs(ULONG cb1, LPENTRYID e1, ULONG cb2, LPENTRYID e2, ULONG,
                                         ULONG* result) override {
        if (!result) return FErr.fail(MAPI_E_INVALID_PARAMETER, "CompareEntryIDs needs an output pointer");
        *result = cb1 == cb2 && (cb1 == 0 || (e1 && e2 && std::memcmp(e1, e2, cb1) == 0));
        return S_OK;
    }
    HRESULT MAPI_STDCALL OpenEntry(ULONG cb, LPENTRYID eid, LPCIID iid, ULONG flags, ULONG* type,
                                   LPUNKNOWN* out) override {
        return OpenEntryIn(FDb, FErr, cb, eid, iid, flags, type, out);
    }
    HRESULT MAPI_STDCALL SetReceiveFolder(LPTSTR, ULONG, ULONG, LPENTRYID) override {
        return noSupport("SetReceiveFolder");
    }
    HRESULT MAPI_STDCALL GetReceiveFolder(LPTSTR cls, ULONG flags, ULONG* cb, LPENTRYID* eid,
                                          LPTSTR* explicitClass) override {
        if (!cb || !eid) return FErr.fail(MAPI_E_INVALID_PARAMETER, "GetReceiveFolder needs output pointers");
        *cb = 0;
        *eid = nullptr;
        if (explicitClass) *explicitClass = nullptr;
        std::string found;
        // The matched message class comes back in found and is copied to explicitClass below; a
        // number of 0, or an object that is not a folder, means no match.
        uint32_t folder = FDb->receiveFolder(TStrArg(cls, flags), found);
        if (!folder || FDb->kindOf(folder) != int(ObjKind::Folder))
            return FErr.fail(MAPI_E_NOT_FOUND, "no receive folder for that message class");
        std::string id = FDb->entryId(folder);
        void* p = nullptr;
        if (MAPIAllocateBuffer(ULONG(id.size()), &p) != S_OK)
            return FErr.fail(MAPI_E_NOT_ENOUGH_MEMORY, "out of memory");
        std::memcpy(p, id.data(), id.size());
        *cb = ULONG(id.size());
        *eid = static_cast<LPENTRYID>(p);
        if (explicitClass) {
            void* s = nullptr;
            // With MAPI_UNICODE the class is returned as UTF-16 including its terminator, two
            // bytes per unit; otherwise as the UTF-8 bytes plus a terminating zero.
            if (flags & MAPI_UNICODE) {
                std::u16string w = Utf8ToUtf16(found);
                MAPIAllocateBuffer(ULONG((w.size() + 1) * 2), &s);
                if (s) {
                    std::memcpy(s, w.c_str(), (w.size() + 1) * 2);
                }
            } else {
                MAPIAllocateBuffer(ULONG(found.size() + 1), &s);
                if (s) std::memcpy(s, found.c_str(), found.size() + 1);
            }
            *explicitClass = static_cast<LPTSTR>(s);
        }
        return S_OK;
    }
    HRESULT MAPI_STDCALL GetReceiveFolderTable(ULONG, LPMAPITABLE*) override {
        return noSupport("GetReceiveFolderTable");
    }
    HRESULT MAPI_STDCALL StoreLogoff(ULONG*) override { return S_OK; }
    HRESULT MAPI_STDCALL AbortSubmit(ULONG, LPENTRYID, ULONG) override { return noSupport("AbortSubmit"); }
    HRESULT MAPI_STDCALL GetOutgoingQueue(ULONG, LPMAPITABLE*) override {
        return noSupport("GetOutgoingQueue");
    }
    HRESULT MAPI_STDCALL SetLockState(LPMESSAGE, ULONG) override { return noSupport("SetLockState"); }
    HRESULT MAPI_STDCALL FinishedMsg(ULONG, ULONG, LPENTRYID) override { return noSupport("FinishedMsg"); }
    HRESULT MAPI_STDCALL NotifyNewMail(LPNOTIFICATION) override { return noSupport("NotifyNewMail"); }

protected:
    bool supports(REFIID riid) const override { return riid == IID_IMsgStore || riid == IID_IMAPIProp; }
    HRESULT loadProps(PropMap& out) override {
        HRESULT hr = FDb->storeProps(out);
        if (FAILED(hr)) return dbFail(hr);
        // The display name given when the store was opened replaces the stored PR_DISPLAY_NAME_W;
        // an empty name leaves the stored one.
        if (!FDisplayName.empty()) Put(out, MakeUnicode(PR_DISPLAY_NAME_W, FDisplayName));
        return S_OK;
    }
    HRESULT applyChanges(const std::vector<PropVal>& sets, const std::vector<ULONG>& deleteIds) override {
        // Object number 0 addresses the store itself in writeProps.
        HRESULT hr = FDb->writeProps(0, sets, deleteIds);
        return FAILED(hr) ? dbFail(hr) : S_OK;
    }
    // SetProps and DeleteProps reject these ids with MAPI_E_COMPUTED.
    bool computed(ULONG id) const override {
        return id == PROP_ID(PR_ENTRYID) || id == PROP_ID(PR_STORE_ENTRYID) || id == PROP_ID(PR_RECORD_KEY) ||
               id == PROP_ID(PR_STORE_RECORD_KEY) || id == PROP_ID(PR_MDB_PROVIDER) ||
               id == PROP_ID(PR_OBJECT_TYPE) || id == PROP_ID(PR_STORE_SUPPORT_MASK);
    }

private:
    std::u16string FDisplayName;
};

} // namespace

// On failure out stays null and error holds the database's message; on success the new store holds
// the shared database.
HRESULT OpenStore(const std::string& path, const std::u16string& displayName, LPMDB* out,
                  std::string& error) {
    *out = nullptr;
    std::shared_ptr<StoreDb> db;
    HRESULT hr = StoreDb::open(path, db, error);
    if (FAILED(hr)) return hr;
    *out = new MsgStore(db, displayName);
    return S_OK;
}

} // namespace lmapi
