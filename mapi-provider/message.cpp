/*
 * Implements message and attachment objects over a StoreDb. A Message keeps its property map in
 * memory. It loads the message's attachments only when an attachment method first asks, and
 * SaveChanges writes both through one StoreDb::saveMessage call. An Attach works on a copy of one
 * attachment's properties and holds a reference on its Message. Its SaveChanges only copies that
 * set back through commitAttachment, so attachment edits reach storage only when the message is
 * saved afterwards. Values derived from the message's location are added on each read in loadProps
 * and are not kept from what callers set.
 */
#include "propobject.h"

namespace lmapi {

// Declared outside the anonymous namespace so other code can test interface ids against it;
// IID_IUnknown is not matched here.
bool IsMessageInterface(REFIID riid) {
    return riid == IID_IMessage || riid == IID_IMAPIProp;
}

namespace {

bool IsAttachInterface(REFIID riid) {
    return riid == IID_IAttachment || riid == IID_IMAPIProp;
}

// What the store adds from where the message is, and whether it has
// attachments, which the message works out itself.
bool IsMessageComputed(ULONG id) {
    return ComputedMessageId(id) || id == PROP_ID(PR_HASATTACH);
}

class Message;

// An attachment works on a copy of its properties; SaveChanges hands them to
// the message, which writes them with its own SaveChanges.
class Attach final : public PropObject<IAttach> {
public:
    Attach(Message* parent, ULONG num, PropMap props, bool writable);
    HRESULT MAPI_STDCALL SaveChanges(ULONG flags) override;

protected:
    ~Attach() override;
    bool supports(REFIID riid) const override { return IsAttachInterface(riid); }
    // PR_ATTACH_SIZE is the sum of the byte lengths of the stored values only, counted before the
    // three derived values are added; e.g. a 10-byte name and a 90-byte data value report 100.
    HRESULT loadProps(PropMap& out) override {
        out = FProps;
        Put(out, MakeLong(PR_ATTACH_NUM, int32_t(FNum)));
        Put(out, MakeLong(PR_OBJECT_TYPE, MAPI_ATTACH));
        size_t size = 0;
        for (auto& [id, v] : FProps)
            size += v.data.size();
        Put(out, MakeLong(PR_ATTACH_SIZE, int32_t(size)));
        return S_OK;
    }
    // Edits stay in this copy; the message sees them only when SaveChanges hands the whole map to
    // commitAttachment.
    HRESULT applyChanges(const std::vector<PropVal>& sets, const std::vector<ULONG>& deleteIds) override {
        for (auto& v : sets)
            Put(FProps, v);
        for (ULONG id : deleteIds)
            FProps.erase(id);
        return S_OK;
    }
    bool canWrite() const override { return FWritable; }
    bool computed(ULONG id) const override {
        return id == PROP_ID(PR_ATTACH_NUM) || id == PROP_ID(PR_OBJECT_TYPE) || id == PROP_ID(PR_ATTACH_SIZE);
    }

private:
    // Held with AddRef in the constructor and released in the destructor, so the message stays
    // alive while any attachment opened from it exists.
    Message* FParent;
    ULONG FNum;
    PropMap FProps;
    bool FWritable;
};

class Message final : public PropObject<IMessage> {
public:
    Message(std::shared_ptr<StoreDb> db, uint32_t folder, uint32_t num, PropMap props, bool writable)
        : PropObject(std::move(db)), FFolder(folder), FNum(num), FProps(std::move(props)),
          FWritable(writable) {
        // Drops derived values handed in by the caller so loadProps supplies them fresh;
        // PR_HASATTACH is kept because it is the fallback value while attachments are not loaded.
        for (auto it = FProps.begin(); it != FProps.end();)
            it = IsMessageComputed(it->first) && it->first != PROP_ID(PR_HASATTACH) ? FProps.erase(it)
                                                                                    : std::next(it);
    }
    uint32_t objectNumber() const override { return FNum; }

    HRESULT MAPI_STDCALL SaveChanges(ULONG) override {
        if (!FWritable) return FErr.fail(MAPI_E_NO_ACCESS, "the message was opened read-only");
        uint64_t now = NowFileTime();
        Put(FProps, MakeTime(PR_LAST_MODIFICATION_TIME, now));
        if (!Find(FProps, PR_CREATION_TIME)) Put(FProps, MakeTime(PR_CREATION_TIME, now));
        if (!Find(FProps, PR_MESSAGE_CLASS_W)) Put(FProps, MakeUnicode8(PR_MESSAGE_CLASS_W, "IPM"));
        // With attachments loaded the flag follows the loaded set; otherwise a stored flag is kept
        // and only a missing one defaults to false.
        if (FAttachLoaded)
            Put(FProps, MakeBool(PR_HASATTACH, !FAttachments.empty()));
        else if (!Find(FProps, PR_HASATTACH))
            Put(FProps, MakeBool(PR_HASATTACH, false));
        // saveMessage takes the number by reference; a new message starts at 0 and takes whatever
        // number comes back, after which loadProps emits entry ids for it.
        uint32_t num = FNum;
        // Attachments are passed only when loaded and changed since the last save; otherwise the
        // pointer is nullptr.
        HRESULT hr =
            FDb->saveMessage(num, FFolder, FProps, FAttachLoaded && FAttachDirty ? &FAttachments : nullptr);
        if (FAILED(hr)) return dbFail(hr);
        FNum = num;
        FAttachDirty = false;
        return S_OK;
    }
    HRESULT MAPI_STDCALL GetAttachmentTable(ULONG, LPMAPITABLE* out) override {
        if (!out) return FErr.fail(MAPI_E_INVALID_PARAMETER, "GetAttachmentTable needs an output pointer");
        HRESULT hr = ensureAttachments();
        if (FAILED(hr)) return hr;
        std::vector<PropMap> rows;
        for (auto& [num, att] : FAttachments) {
            PropMap m = att.props;
            Put(m, MakeLong(PR_ATTACH_NUM, int32_t(num)));
            Put(m, MakeLong(PR_OBJECT_TYPE, MAPI_ATTACH));
            // The instance key is the four bytes of the attachment number in memory order, so each
            // row's key differs by number.
            std::string key(4, '\0');
            std::memcpy(key.data(), &num, 4);
            Put(m, MakeBinary(PR_INSTANCE_KEY, key));
            rows.push_back(std::move(m));
        }
        *out = NewStaticTable(std::move(rows));
        return S_OK;
    }
    HRESULT MAPI_STDCALL OpenAttach(ULONG num, LPCIID iid, ULONG flags, LPATTACH* out) override {
        if (!out) return FErr.fail(MAPI_E_INVALID_PARAMETER, "OpenAttach needs an output pointer");
        *out = nullptr;
        if (!OpensAs(iid, IsAttachInterface))
            return FErr.fail(MAPI_E_INTERFACE_NOT_SUPPORTED, "attachments open as IAttachment");
        HRESULT hr = ensureAttachments();
        if (FAILED(hr)) return hr;
        auto it = FAttachments.find(num);
        if (it == FAttachments.end())
            return FErr.fail(MAPI_E_NOT_FOUND, "the message has no attachment with that number");
        *out =
            new Attach(this, num, it->second.props, FWritable && (flags & (MAPI_MODIFY | MAPI_BEST_ACCESS)));
        return S_OK;
    }
    HRESULT MAPI_STDCALL CreateAttach(LPCIID iid, ULONG, ULONG* num, LPATTACH* out) override {
        if (!out) return FErr.fail(MAPI_E_INVALID_PARAMETER, "CreateAttach needs an output pointer");
        *out = nullptr;
        if (!OpensAs(iid, IsAttachInterface))
            return FErr.fail(MAPI_E_INTERFACE_NOT_SUPPORTED, "attachments are created as IAttachment");
        if (!FWritable) return FErr.fail(MAPI_E_NO_ACCESS, "the message was opened read-only");
        HRESULT hr = ensureAttachments();
        if (FAILED(hr)) return hr;
        // Numbers continue past the highest loaded one; e.g. loaded attachments 0, 2 and 5 give 6,
        // then 7. The new attachment joins FAttachments only when its SaveChanges calls
        // commitAttachment.
        ULONG n = FNextAttach++;
        if (num) *num = n;
        *out = new Attach(this, n, PropMap(), true);
        return S_OK;
    }
    HRESULT MAPI_STDCALL DeleteAttach(ULONG num, ULONG_PTR, LPMAPIPROGRESS, ULONG) override {
        if (!FWritable) return FErr.fail(MAPI_E_NO_ACCESS, "the message was opened read-only");
        HRESULT hr = ensureAttachments();
        if (FAILED(hr)) return hr;
        // Removal is in memory; the store sees it at the message's next SaveChanges.
        if (!FAttachments.erase(num))
            return FErr.fail(MAPI_E_NOT_FOUND, "the message has no attachment with that number");
        FAttachDirty = true;
        return S_OK;
    }
    HRESULT MAPI_STDCALL GetRecipientTable(ULONG, LPMAPITABLE* out) override {
        if (!out) return FErr.fail(MAPI_E_INVALID_PARAMETER, "GetRecipientTable needs an output pointer");
        *out = NewStaticTable({});
        return S_OK;
    }
    HRESULT MAPI_STDCALL ModifyRecipients(ULONG, LPADRLIST) override { return noSupport("ModifyRecipients"); }
    HRESULT MAPI_STDCALL SubmitMessage(ULONG) override { return noSupport("SubmitMessage"); }
    HRESULT MAPI_STDCALL SetReadFlag(ULONG) override { return S_OK; }

    // Inserts or replaces the entry for num and marks the set dirty, so the next SaveChanges
    // passes the attachments to saveMessage.
    void commitAttachment(ULONG num, const PropMap& props) {
        FAttachments[num].props = props;
        FAttachDirty = true;
    }

protected:
    bool supports(REFIID riid) const override { return IsMessageInterface(riid); }
    HRESULT loadProps(PropMap& out) override {
        out = FProps;
        if (FAttachLoaded)
            Put(out, MakeBool(PR_HASATTACH, !FAttachments.empty()));
        else if (!Find(out, PR_HASATTACH))
            Put(out, MakeBool(PR_HASATTACH, false));
        Put(out, MakeLong(PR_OBJECT_TYPE, MAPI_MESSAGE));
        Put(out, MakeBinary(PR_PARENT_ENTRYID, FDb->entryId(FFolder)));
        Put(out, MakeBinary(PR_STORE_ENTRYID, FDb->storeEntryId()));
        Put(out, MakeBinary(PR_STORE_RECORD_KEY, FDb->uid()));
        // A message not yet saved has number 0 and gets no entry id, record key or instance key.
        if (FNum) {
            std::string eid = FDb->entryId(FNum);
            Put(out, MakeBinary(PR_ENTRYID, eid));
            Put(out, MakeBinary(PR_RECORD_KEY, eid));
            Put(out, MakeBinary(PR_INSTANCE_KEY, eid.substr(20)));
        }
        return S_OK;
    }
    // Sets of derived ids, PR_HASATTACH included, are dropped here without a problem being
    // reported.
    HRESULT applyChanges(const std::vector<PropVal>& sets, const std::vector<ULONG>& deleteIds) override {
        for (auto& v : sets)
            if (!IsMessageComputed(PROP_ID(v.tag))) Put(FProps, v);
        for (ULONG id : deleteIds)
            FProps.erase(id);
        return S_OK;
    }
    bool canWrite() const override { return FWritable; }
    bool computed(ULONG id) const override { return IsMessageComputed(id) && id != PROP_ID(PR_HASATTACH); }

private:
    // Loads once per object; a message with number 0 starts with an empty set. Every attachment
    // method calls this first, so FNextAttach is set before CreateAttach uses it.
    HRESULT ensureAttachments() {
        if (FAttachLoaded) return S_OK;
        if (FNum) {
            HRESULT hr = FDb->loadAttachments(FNum, FAttachments);
            if (FAILED(hr)) return dbFail(hr);
        }
        FNextAttach = FAttachments.empty() ? 0 : FAttachments.rbegin()->first + 1;
        FAttachLoaded = true;
        return S_OK;
    }

    uint32_t FFolder;
    uint32_t FNum;
    PropMap FProps;
    bool FWritable;
    AttachmentMap FAttachments;
    bool FAttachLoaded = false;
    bool FAttachDirty = false;
    ULONG FNextAttach = 0;
};

Attach::Attach(Message* parent, ULONG num, PropMap props, bool writable)
    : PropObject(parent->storeDb()), FParent(parent), FNum(num), FProps(std::move(props)),
      FWritable(writable) {
    FParent->AddRef();
    // PR_ATTACH_NUM is removed from the copy because loadProps adds it from FNum.
    FProps.erase(PROP_ID(PR_ATTACH_NUM));
}
Attach::~Attach() {
    FParent->Release();
}
HRESULT Attach::SaveChanges(ULONG) {
    if (!FWritable) return FErr.fail(MAPI_E_NO_ACCESS, "the attachment was opened read-only");
    FParent->commitAttachment(FNum, FProps);
    return S_OK;
}

} // namespace

// folder is the parent used for PR_PARENT_ENTRYID and for saving; num is 0 for a message not yet
// stored.
IMessage* NewMessage(std::shared_ptr<StoreDb> db, uint32_t folder, uint32_t num, PropMap props,
                     bool writable) {
    return new Message(std::move(db), folder, num, std::move(props), writable);
}

} // namespace lmapi
