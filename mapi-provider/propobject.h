/*
 * Declares the IMAPIProp machinery that store-side objects share. PropObject implements GetProps,
 * GetPropList, OpenProperty, SetProps, DeleteProps and the named-property calls once, over a
 * PropMap that the derived class supplies through loadProps. Every change goes back through
 * applyChanges. The canWrite and computed hooks let the derived class refuse writes for a whole
 * object or for single property ids. Named properties are mapped to ids through the shared
 * StoreDb. ObjectNumber lets free helpers reach that StoreDb and an object's number from a plain
 * IUnknown by dynamic_cast.
 */
#pragma once

// What the store-side objects of the provider share: the IMAPIProp behaviour
// over a property map, and how one object makes another.

#include "objects.h"

#include <algorithm>
#include <cstring>

namespace lmapi {

LPSPropProblemArray MakeProblems(const std::vector<SPropProblem>& problems);

// The tags of the values in m as a caller reads them: text as 8-bit strings
// unless flags ask for MAPI_UNICODE.
std::vector<ULONG> PresentTags(const PropMap& m, ULONG flags);

// A property opened as a stream over a copy of its bytes; commit hands the
// bytes back to the owner, which the stream keeps alive.
IStream* NewPropStream(IUnknown* owner, std::string data, bool writable,
                       std::function<HRESULT(const std::string&)> commit);

// Shared IMAPIProp behaviour. The derived class says where the values come
// from and where changes go.
class ObjectNumber {
public:
    virtual ~ObjectNumber() = default;
    // PropObject returns 0 here unless a derived class overrides it; ObjectNumberOf also gives 0
    // for objects outside this hierarchy.
    virtual uint32_t objectNumber() const = 0;
    virtual std::shared_ptr<StoreDb> storeDb() const = 0;
};

template <class I> class PropObject : public ErrorReporting<I>, public ObjectNumber {
public:
    // The database may be null; GetNamesFromIDs and GetIDsFromNames check for that before using
    // it.
    explicit PropObject(std::shared_ptr<StoreDb> db) : FDb(std::move(db)) {}

    std::shared_ptr<StoreDb> storeDb() const override { return FDb; }
    uint32_t objectNumber() const override { return 0; }

    // Loads the whole map on each call, then answers either the requested tags in their given
    // order or, with no tag list, every present tag in the form PresentTags gives.
    HRESULT MAPI_STDCALL GetProps(LPSPropTagArray tags, ULONG flags, ULONG* count,
                                  LPSPropValue* out) override {
        if (!count || !out) return FErr.fail(MAPI_E_INVALID_PARAMETER, "GetProps needs output pointers");
        *count = 0;
        *out = nullptr;
        PropMap m;
        HRESULT hr = loadProps(m);
        if (FAILED(hr)) return hr;
        std::vector<ULONG> wanted =
            tags ? std::vector<ULONG>(tags->aulPropTag, tags->aulPropTag + tags->cValues)
                 : PresentTags(m, flags);
        // At least one element is allocated, so an empty request still hands back a real buffer
        // rather than null.
        void* p = nullptr;
        if (MAPIAllocateBuffer(ULONG(sizeof(SPropValue) * std::max<size_t>(wanted.size(), 1)), &p) != S_OK)
            return FErr.fail(MAPI_E_NOT_ENOUGH_MEMORY, "out of memory");
        auto* values = static_cast<LPSPropValue>(p);
        bool errors = false;
        // An entry that FillValue cannot fill only turns the result into a warning; the array
        // still holds one entry per wanted tag.
        for (size_t i = 0; i < wanted.size(); ++i)
            if (!FillValue(m, wanted[i], values[i], values)) errors = true;
        *count = ULONG(wanted.size());
        *out = values;
        return errors ? MAPI_W_ERRORS_RETURNED : S_OK;
    }
    // Uses the same PresentTags conversion as GetProps with no tag list, so for the same flags the
    // two report the same tags.
    HRESULT MAPI_STDCALL GetPropList(ULONG flags, LPSPropTagArray* out) override {
        if (!out) return FErr.fail(MAPI_E_INVALID_PARAMETER, "GetPropList needs an output pointer");
        PropMap m;
        HRESULT hr = loadProps(m);
        if (FAILED(hr)) return hr;
        *out = AllocTagArray(PresentTags(m, flags));
        return *out ? S_OK : FErr.fail(MAPI_E_NOT_ENOUGH_MEMORY, "out of memory");
    }
    // The interface options argument is ignored.
    HRESULT MAPI_STDCALL OpenProperty(ULONG tag, LPCIID iid, ULONG, ULONG flags, LPUNKNOWN* out) override {
        if (!out || !iid)
            return FErr.fail(MAPI_E_INVALID_PARAMETER,
                             "OpenProperty needs an interface and an output pointer");
        *out = nullptr;
        // Only IStream is offered; any other interface fails with MAPI_E_INTERFACE_NOT_SUPPORTED.
        if (!(*iid == IID_IStream))
            return FErr.fail(MAPI_E_INTERFACE_NOT_SUPPORTED, "properties open only as IStream here");
        ULONG type = PROP_TYPE(tag);
        if (type != PT_BINARY && type != PT_UNICODE && type != PT_STRING8)
            return FErr.fail(MAPI_E_NO_SUPPORT, "only binary and text properties open as streams");
        // MAPI_CREATE counts as a write, so it also needs canWrite.
        bool write = flags & (MAPI_MODIFY | MAPI_CREATE);
        if (write && !canWrite()) return FErr.fail(MAPI_E_NO_ACCESS, "the object was opened read-only");
        PropMap m;
        HRESULT hr = loadProps(m);
        if (FAILED(hr)) return hr;
        std::string data;
        const PropVal* v = Find(m, tag);
        // Without MAPI_CREATE the value must exist under the same type. For example, opening a
        // PT_UNICODE tag whose stored value is PT_STRING8 fails with MAPI_E_NOT_FOUND. With
        // MAPI_CREATE the stream starts empty even when a value exists, so a commit replaces that
        // value.
        if (v && PROP_TYPE(v->tag) == type && !(flags & MAPI_CREATE))
            data = v->data;
        else if (!(flags & MAPI_CREATE))
            return FErr.fail(MAPI_E_NOT_FOUND, "the property does not exist");
        // This check applies only to writes, so a read-only stream on a computed property still
        // opens.
        if (write && computed(PROP_ID(tag)))
            return FErr.fail(MAPI_E_COMPUTED, "the property is computed and cannot be changed");
        // The lambda captures this without a reference of its own; the stream AddRefs its owner,
        // which is this same object, and so keeps this valid for every commit.
        auto commit = [this, tag](const std::string& bytes) {
            return applyChanges({PropVal{tag, bytes}}, {});
        };
        *out = NewPropStream(static_cast<I*>(this), std::move(data), write, commit);
        return S_OK;
    }
    // Problems are collected value by value, and the accepted values go to applyChanges in one
    // call, so a bad value does not block the others. Only a failure of applyChanges fails the
    // call, and then no problem array is returned.
    HRESULT MAPI_STDCALL SetProps(ULONG count, LPSPropValue values, LPSPropProblemArray* problems) override {
        if (problems) *problems = nullptr;
        if (!values && count) return FErr.fail(MAPI_E_INVALID_PARAMETER, "SetProps needs values");
        if (!canWrite()) return FErr.fail(MAPI_E_NO_ACCESS, "the object was opened read-only");
        std::vector<PropVal> sets;
        std::vector<SPropProblem> probs;
        for (ULONG i = 0; i < count; ++i) {
            const SPropValue& v = values[i];
            ULONG type = PROP_TYPE(v.ulPropTag);
            PropVal pv;
            // Id 0 and the types that carry no storable value, PT_OBJECT among them, are reported
            // as invalid parameters.
            if (PROP_ID(v.ulPropTag) == 0 || type == PT_ERROR || type == PT_NULL || type == PT_UNSPECIFIED ||
                type == PT_OBJECT) {
                probs.push_back({i, v.ulPropTag, MAPI_E_INVALID_PARAMETER});
            } else if (computed(PROP_ID(v.ulPropTag))) {
                probs.push_back({i, v.ulPropTag, MAPI_E_COMPUTED});
            } else if (!EncodeValue(v, pv)) {
                probs.push_back({i, v.ulPropTag, MAPI_E_BAD_VALUE});
            } else {
                sets.push_back(std::move(pv));
            }
        }
        // When every value is rejected, applyChanges is not called, and the call still returns
        // S_OK with the full problem array.
        HRESULT hr = sets.empty() ? S_OK : applyChanges(sets, {});
        if (FAILED(hr)) return hr;
        if (problems) *problems = MakeProblems(probs);
        return S_OK;
    }
    // The map is loaded only so that tags Find cannot locate are reported as MAPI_E_NOT_FOUND; the
    // deletion itself goes by property id.
    HRESULT MAPI_STDCALL DeleteProps(LPSPropTagArray tags, LPSPropProblemArray* problems) override {
        if (problems) *problems = nullptr;
        if (!tags) return FErr.fail(MAPI_E_INVALID_PARAMETER, "DeleteProps needs a tag list");
        if (!canWrite()) return FErr.fail(MAPI_E_NO_ACCESS, "the object was opened read-only");
        PropMap m;
        HRESULT hr = loadProps(m);
        if (FAILED(hr)) return hr;
        std::vector<ULONG> ids;
        std::vector<SPropProblem> probs;
        for (ULONG i = 0; i < tags->cValues; ++i) {
            ULONG tag = tags->aulPropTag[i];
            if (computed(PROP_ID(tag)))
                probs.push_back({i, tag, MAPI_E_COMPUTED});
            else if (!Find(m, tag))
                probs.push_back({i, tag, MAPI_E_NOT_FOUND});
            else
                ids.push_back(PROP_ID(tag));
        }
        hr = ids.empty() ? S_OK : applyChanges({}, ids);
        if (FAILED(hr)) return hr;
        if (problems) *problems = MakeProblems(probs);
        return S_OK;
    }
    // Neither copy call is offered; both answer through noSupport.
    HRESULT MAPI_STDCALL CopyTo(ULONG, LPCIID, LPSPropTagArray, ULONG_PTR, LPMAPIPROGRESS, LPCIID, LPVOID,
                                ULONG, LPSPropProblemArray*) override {
        return noSupport("CopyTo");
    }
    HRESULT MAPI_STDCALL CopyProps(LPSPropTagArray, ULONG_PTR, LPMAPIPROGRESS, LPCIID, LPVOID, ULONG,
                                   LPSPropProblemArray*) override {
        return noSupport("CopyProps");
    }
    // A null tag list, which in MAPI asks for every named property, is refused as unsupported
    // rather than as invalid.
    HRESULT MAPI_STDCALL GetNamesFromIDs(LPSPropTagArray* tags, LPGUID guid, ULONG, ULONG* count,
                                         LPMAPINAMEID** names) override {
        if (!tags || !*tags || !count || !names)
            return FErr.fail(MAPI_E_NO_SUPPORT, "GetNamesFromIDs needs a tag list here");
        *count = 0;
        *names = nullptr;
        ULONG n = (*tags)->cValues;
        void* p = nullptr;
        // An array of pointers, one per tag.
        // NOLINTNEXTLINE(bugprone-sizeof-expression)
        if (MAPIAllocateBuffer(ULONG(sizeof(LPMAPINAMEID) * std::max<ULONG>(n, 1)), &p) != S_OK)
            return FErr.fail(MAPI_E_NOT_ENOUGH_MEMORY, "out of memory");
        auto* arr = static_cast<LPMAPINAMEID*>(p);
        bool errors = false;
        for (ULONG i = 0; i < n; ++i) {
            // Each slot is cleared first, so an id with no name, or a name outside the guid
            // filter, stays null while later slots are filled.
            arr[i] = nullptr;
            NamedKey k;
            // With a guid given, only names in that property set are returned; any other name
            // counts as an error and makes the result MAPI_W_ERRORS_RETURNED.
            if (!FDb || !FDb->nameFromId(PROP_ID((*tags)->aulPropTag[i]), k) ||
                (guid && std::memcmp(guid, k.guid.data(), 16) != 0)) {
                errors = true;
                continue;
            }
            auto* id = AllocMore<MAPINAMEID>(sizeof(MAPINAMEID), arr);
            auto* g = AllocMore<GUID>(sizeof(GUID), arr);
            std::memcpy(g, k.guid.data(), 16);
            id->lpguid = g;
            id->ulKind = k.kind;
            if (k.kind == MNID_ID) {
                id->Kind.lID = k.lid;
            } else {
                // The name is copied as 16-bit units plus a terminating zero: a 5-character name
                // takes (5+1)*2 = 12 bytes.
                auto* s = AllocMore<char16_t>((k.name.size() + 1) * 2, arr);
                std::memcpy(s, k.name.data(), k.name.size() * 2);
                s[k.name.size()] = 0;
                id->Kind.lpwstrName = s;
            }
            arr[i] = id;
        }
        *count = n;
        *names = arr;
        return errors ? MAPI_W_ERRORS_RETURNED : S_OK;
    }
    HRESULT MAPI_STDCALL GetIDsFromNames(ULONG count, LPMAPINAMEID* names, ULONG flags,
                                         LPSPropTagArray* out) override {
        if (!out) return FErr.fail(MAPI_E_INVALID_PARAMETER, "GetIDsFromNames needs an output pointer");
        *out = nullptr;
        if (!FDb) return noSupport("GetIDsFromNames");
        // Count 0 or a null array would ask for every mapping, and that is refused.
        if (count == 0 || !names)
            return FErr.fail(MAPI_E_NO_SUPPORT, "listing all named properties is not supported here");
        std::vector<NamedKey> keys(count);
        for (ULONG i = 0; i < count; ++i) {
            const MAPINAMEID* n = names[i];
            // One incomplete name fails the whole call before the database is touched, unlike
            // names the database cannot map, which are reported one by one below.
            if (!n || !n->lpguid || (n->ulKind != MNID_ID && n->ulKind != MNID_STRING) ||
                (n->ulKind == MNID_STRING && !n->Kind.lpwstrName))
                return FErr.fail(MAPI_E_INVALID_PARAMETER, "a property name is incomplete");
            keys[i].guid.assign(reinterpret_cast<const char*>(n->lpguid), 16);
            keys[i].kind = n->ulKind;
            if (n->ulKind == MNID_ID)
                keys[i].lid = n->Kind.lID;
            else
                keys[i].name = WStr(n->Kind.lpwstrName);
        }
        std::vector<ULONG> ids;
        // Only MAPI_CREATE is passed on from flags; in the result, an id of 0 marks a name that
        // was not mapped.
        HRESULT hr = FDb->idsFromNames(keys, flags & MAPI_CREATE, ids);
        if (FAILED(hr)) return FErr.fail(hr, FDb->lastError());
        bool errors = false;
        std::vector<ULONG> tags;
        for (ULONG id : ids) {
            // Mapped names get PT_UNSPECIFIED tags because the id carries no type; an unmapped
            // name gets PROP_TAG(PT_ERROR, 0) and turns the result into a warning.
            tags.push_back(id ? PROP_TAG(PT_UNSPECIFIED, id) : PROP_TAG(PT_ERROR, 0));
            errors = errors || !id;
        }
        *out = AllocTagArray(tags);
        if (!*out) return FErr.fail(MAPI_E_NOT_ENOUGH_MEMORY, "out of memory");
        return errors ? MAPI_W_ERRORS_RETURNED : S_OK;
    }

protected:
    // Fills out with all values of the object. Each call above reloads through this, so nothing is
    // cached between calls.
    virtual HRESULT loadProps(PropMap& out) = 0;
    // Writes sets and removes deleteIds as one change; SetProps, DeleteProps and stream commits
    // all end here.
    virtual HRESULT applyChanges(const std::vector<PropVal>& sets, const std::vector<ULONG>& deleteIds) = 0;
    // Overriding this to return false makes SetProps, DeleteProps and writable OpenProperty fail
    // with MAPI_E_NO_ACCESS.
    virtual bool canWrite() const { return true; }
    // Ids that return true here are refused by SetProps, DeleteProps and writable streams with
    // MAPI_E_COMPUTED.
    virtual bool computed(ULONG) const { return false; }
    // Reports a database failure with the database's last message; it dereferences FDb, so it
    // needs a store.
    HRESULT dbFail(HRESULT hr) { return FErr.fail(hr, FDb->lastError()); }

    using ErrorReporting<I>::FErr;
    using ErrorReporting<I>::noSupport;
    std::shared_ptr<StoreDb> FDb;
};

// Opens a folder or message of the store by entry id (the root folder for an
// empty one).
HRESULT OpenEntryIn(const std::shared_ptr<StoreDb>& db, ErrorInfo& err, ULONG cb, LPENTRYID eid, LPCIID iid,
                    ULONG flags, ULONG* objType, LPUNKNOWN* out);

// Whether an object whose own interfaces `is` answers for can be handed out
// as iid; no iid asks for the object's own interface.
inline bool OpensAs(LPCIID iid, bool (*is)(REFIID)) {
    // A null iid or IID_IUnknown is always accepted; any other interface depends on is.
    return !iid || *iid == IID_IUnknown || is(*iid);
}

bool IsMessageInterface(REFIID riid);
IMessage* NewMessage(std::shared_ptr<StoreDb> db, uint32_t folder, uint32_t num, PropMap props,
                     bool writable);

} // namespace lmapi
