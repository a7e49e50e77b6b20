/*
 * Implements the provider's COM objects over a shared StoreDb: a property stream, a table, the
 * PropObject template and its attachment, message, folder and store subclasses, and the factory
 * functions that hand them out. PropObject turns every IMAPIProp call into two hooks, loadProps
 * and applyChanges, so a subclass only says where values come from and where edits go. Streams
 * from OpenProperty commit back through the same applyChanges. Tables load their row keys on first
 * use and build each row on demand through a callback. OpenEntryIn turns an entry id into a Folder
 * or Message, and ObjectNumber lets free functions recover database and number from any property
 * object.
 */
#include "objects.h"

#include <algorithm>
#include <cstring>

namespace lmapi {

namespace {

// PR_HASATTACH is listed so Message::applyChanges drops it, while Message::computed leaves it out
// so SetProps does not report it as a problem.
bool IsMessageComputed(ULONG id)
{
    switch (id) {
    case PROP_ID(PR_ENTRYID):
    case PROP_ID(PR_RECORD_KEY):
    case PROP_ID(PR_INSTANCE_KEY):
    case PROP_ID(PR_PARENT_ENTRYID):
    case PROP_ID(PR_STORE_ENTRYID):
    case PROP_ID(PR_STORE_RECORD_KEY):
    case PROP_ID(PR_OBJECT_TYPE):
    case PROP_ID(PR_HASATTACH):
        return true;
    default:
        return false;
    }
}

// Returns null when there is nothing to report and also when allocation fails, so the caller gets
// no array in either case; otherwise one MAPI buffer holding a copy of every problem.
LPSPropProblemArray MakeProblems(const std::vector<SPropProblem>& problems)
{
    if (problems.empty())
        return nullptr;
    void* p = nullptr;
    if (MAPIAllocateBuffer(ULONG(CbNewSPropProblemArray(ULONG(problems.size()))), &p) != S_OK)
        return nullptr;
    auto* a = static_cast<LPSPropProblemArray>(p);
    a->cProblem = ULONG(problems.size());
    for (size_t i = 0; i < problems.size(); ++i)
        a->aProblem[i] = problems[i];
    return a;
}

// ---- streams ------------------------------------------------------------------
class PropStream final : public RefCounted<IStream> {
public:
    // Takes a reference on owner so the object stays alive while the stream may still commit into
    // it; commit always receives the whole buffer, not a changed range.
    PropStream(IUnknown* owner, std::string data, bool writable, std::function<HRESULT(const std::string&)> commit)
        : FOwner(owner), FData(std::move(data)), FWritable(writable), FCommit(std::move(commit))
    {
        FOwner->AddRef();
    }

    // Reading at or past the end succeeds with zero bytes; e.g. 10 bytes, FPos 8 and cb 5 copy 2
    // bytes and leave FPos at 10.
    HRESULT MAPI_STDCALL Read(void* pv, ULONG cb, ULONG* pcbRead) override
    {
        if (!pv && cb)
            return STG_E_INVALIDPOINTER;
        size_t n = FPos < FData.size() ? std::min<size_t>(cb, FData.size() - FPos) : 0;
        if (n)
            std::memcpy(pv, FData.data() + FPos, n);
        FPos += n;
        if (pcbRead)
            *pcbRead = ULONG(n);
        return S_OK;
    }
    // Writing past the end grows the buffer and zero-fills any gap left by a Seek beyond the end;
    // e.g. size 4, FPos 6 and cb 2 give size 8 with bytes 4 and 5 zero.
    HRESULT MAPI_STDCALL Write(const void* pv, ULONG cb, ULONG* pcbWritten) override
    {
        if (!FWritable)
            return STG_E_ACCESSDENIED;
        if (!pv && cb)
            return STG_E_INVALIDPOINTER;
        if (FPos + cb > FData.size())
            FData.resize(FPos + cb);
        if (cb)
            std::memcpy(FData.data() + FPos, pv, cb);
        FPos += cb;
        FDirty = true;
        if (pcbWritten)
            *pcbWritten = cb;
        return S_OK;
    }
    // Positions past the end are allowed and only a negative result is refused; e.g. size 10 with
    // STREAM_SEEK_END and move -3 gives 7.
    HRESULT MAPI_STDCALL Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPos) override
    {
        int64_t base = origin == STREAM_SEEK_SET ? 0 : origin == STREAM_SEEK_CUR ? int64_t(FPos) : int64_t(FData.size());
        if (origin > STREAM_SEEK_END)
            return STG_E_INVALIDFUNCTION;
        int64_t p = base + move.QuadPart;
        if (p < 0)
            return STG_E_INVALIDFUNCTION;
        FPos = size_t(p);
        if (newPos)
            newPos->QuadPart = FPos;
        return S_OK;
    }
    // Sizes above 0x7FFFFFFF are refused. Shrinking does not move FPos, so a later Read from
    // beyond the new end returns nothing and a Write grows the buffer again from FPos.
    HRESULT MAPI_STDCALL SetSize(ULARGE_INTEGER size) override
    {
        if (!FWritable)
            return STG_E_ACCESSDENIED;
        if (size.QuadPart > 0x7FFFFFFF)
            return STG_E_MEDIUMFULL;
        FData.resize(size_t(size.QuadPart));
        FDirty = true;
        return S_OK;
    }
    // Sends at most the bytes after FPos in one Write to the target; FPos advances by the bytes
    // offered whatever the target reports.
    HRESULT MAPI_STDCALL CopyTo(IStream* target, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
        ULARGE_INTEGER* pcbWritten) override
    {
        if (!target)
            return STG_E_INVALIDPOINTER;
        size_t avail = FPos < FData.size() ? FData.size() - FPos : 0;
        size_t n = size_t(std::min<uint64_t>(cb.QuadPart, avail));
        ULONG written = 0;
        HRESULT hr = n ? target->Write(FData.data() + FPos, ULONG(n), &written) : S_OK;
        FPos += n;
        if (pcbRead)
            pcbRead->QuadPart = n;
        if (pcbWritten)
            pcbWritten->QuadPart = written;
        return hr;
    }
    // Nothing is written unless the buffer changed; FDirty stays set after a failed commit, so the
    // next Commit or the destructor tries again.
    HRESULT MAPI_STDCALL Commit(DWORD) override
    {
        if (!FWritable)
            return STG_E_ACCESSDENIED;
        if (!FDirty)
            return S_OK;
        HRESULT hr = FCommit(FData);
        if (SUCCEEDED(hr))
            FDirty = false;
        return hr;
    }
    // Returns success without discarding buffered changes.
    HRESULT MAPI_STDCALL Revert() override { return S_OK; }
    HRESULT MAPI_STDCALL LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    HRESULT MAPI_STDCALL UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    HRESULT MAPI_STDCALL Stat(STATSTG* st, DWORD) override
    {
        if (!st)
            return STG_E_INVALIDPOINTER;
        std::memset(st, 0, sizeof(*st));
        st->type = STGTY_STREAM;
        st->cbSize.QuadPart = FData.size();
        st->grfMode = FWritable ? STGM_READWRITE : STGM_READ;
        return S_OK;
    }
    HRESULT MAPI_STDCALL Clone(IStream** out) override
    {
        if (out)
            *out = nullptr;
        return MAPI_E_NO_SUPPORT;
    }

protected:
    ~PropStream() override
    {
        // Like the PST provider, a written stream that is released without
        // Commit still reaches its object.
        if (FWritable && FDirty)
            FCommit(FData);
        FOwner->Release();
    }
    // Stat, Read and Write are reached through either interface id.
    bool supports(REFIID riid) const override { return riid == IID_IStream || riid == IID_ISequentialStream; }

private:
    IUnknown* FOwner;
    std::string FData;
    size_t FPos = 0;
    bool FWritable;
    bool FDirty = false;
    std::function<HRESULT(const std::string&)> FCommit;
};

// ---- tables -------------------------------------------------------------------
class Table final : public RefCounted<IMAPITable> {
public:
    // keys lists the row keys and row fills the properties for one key; neither runs until a
    // method needs the rows.
    Table(std::function<std::vector<uint32_t>()> keys, std::function<HRESULT(uint32_t, PropMap&)> row)
        : FKeysFn(std::move(keys)), FRowFn(std::move(row))
    {
    }

    HRESULT MAPI_STDCALL GetLastError(HRESULT hr, ULONG flags, LPMAPIERROR* out) override
    {
        return FErr.lastError(hr, flags, out);
    }
    HRESULT MAPI_STDCALL Advise(ULONG, LPMAPIADVISESINK, ULONG_PTR*) override { return noSupport(); }
    HRESULT MAPI_STDCALL Unadvise(ULONG_PTR) override { return noSupport(); }
    HRESULT MAPI_STDCALL GetStatus(ULONG* status, ULONG* type) override
    {
        if (status)
            *status = 0; // TBLSTAT_COMPLETE
        if (type)
            *type = 2; // TBLTYPE_DYNAMIC
        return S_OK;
    }
    // Once columns are set, each row returns exactly these tags in this order, each filled from
    // the row's properties by FillValue.
    HRESULT MAPI_STDCALL SetColumns(LPSPropTagArray tags, ULONG) override
    {
        if (!tags)
            return FErr.fail(MAPI_E_INVALID_PARAMETER, "SetColumns needs a column list");
        FColumns.assign(tags->aulPropTag, tags->aulPropTag + tags->cValues);
        FColumnsSet = true;
        return S_OK;
    }
    // Without SetColumns the columns are those of the first row, fetched through the row callback;
    // an empty table or a failing first row gives an empty list.
    HRESULT MAPI_STDCALL QueryColumns(ULONG, LPSPropTagArray* out) override
    {
        if (!out)
            return FErr.fail(MAPI_E_INVALID_PARAMETER, "QueryColumns needs an output pointer");
        std::vector<ULONG> cols = FColumns;
        if (!FColumnsSet) {
            ensureKeys();
            PropMap m;
            if (!FKeys.empty() && SUCCEEDED(FRowFn(FKeys[0], m)))
                for (auto& [id, v] : m)
                    cols.push_back(v.tag);
        }
        *out = AllocTagArray(cols);
        return *out ? S_OK : FErr.fail(MAPI_E_NOT_ENOUGH_MEMORY, "out of memory");
    }
    // The count is that of the first key load; objects added to the database later do not appear
    // in this table.
    HRESULT MAPI_STDCALL GetRowCount(ULONG, ULONG* count) override
    {
        if (!count)
            return FErr.fail(MAPI_E_INVALID_PARAMETER, "GetRowCount needs an output pointer");
        ensureKeys();
        *count = ULONG(FKeys.size());
        return S_OK;
    }
    // The target is clamped to 0 through the row count and sought reports the rows actually moved;
    // e.g. 5 rows, FPos 3 and rows +4 land on 5 and report 2.
    HRESULT MAPI_STDCALL SeekRow(BOOKMARK origin, LONG rows, LONG* sought) override
    {
        ensureKeys();
        int64_t base;
        if (origin == BOOKMARK_BEGINNING)
            base = 0;
        else if (origin == BOOKMARK_CURRENT)
            base = int64_t(FPos);
        else if (origin == BOOKMARK_END)
            base = int64_t(FKeys.size());
        else
            return FErr.fail(MAPI_E_INVALID_BOOKMARK, "unknown bookmark");
        int64_t target = std::clamp<int64_t>(base + rows, 0, int64_t(FKeys.size()));
        if (sought)
            *sought = LONG(target - base);
        FPos = size_t(target);
        return S_OK;
    }
    // Computes count times num over den in 64 bits; e.g. 10 rows at 1/3 gives row 3, and a
    // fraction above 1 stops at the end.
    HRESULT MAPI_STDCALL SeekRowApprox(ULONG num, ULONG den) override
    {
        ensureKeys();
        if (den == 0)
            return FErr.fail(MAPI_E_INVALID_PARAMETER, "zero denominator");
        FPos = std::min(FKeys.size(), size_t(uint64_t(FKeys.size()) * num / den));
        return S_OK;
    }
    // The fractional position is reported as the current row over the row count.
    HRESULT MAPI_STDCALL QueryPosition(ULONG* row, ULONG* num, ULONG* den) override
    {
        ensureKeys();
        if (row)
            *row = ULONG(FPos);
        if (num)
            *num = ULONG(FPos);
        if (den)
            *den = ULONG(FKeys.size());
        return S_OK;
    }
    HRESULT MAPI_STDCALL FindRow(LPSRestriction, BOOKMARK, ULONG) override { return noSupport(); }
    // Clearing the restriction with null succeeds; any actual restriction is refused.
    HRESULT MAPI_STDCALL Restrict(LPSRestriction r, ULONG) override { return r ? noSupport() : S_OK; }
    HRESULT MAPI_STDCALL CreateBookmark(BOOKMARK*) override { return noSupport(); }
    HRESULT MAPI_STDCALL FreeBookmark(BOOKMARK) override { return noSupport(); }
    // An empty or null sort order is accepted as a no-op; any actual sort is refused.
    HRESULT MAPI_STDCALL SortTable(LPSSortOrderSet s, ULONG) override
    {
        return !s || s->cSorts == 0 ? S_OK : noSupport();
    }
    HRESULT MAPI_STDCALL QuerySortOrder(LPSSortOrderSet*) override { return noSupport(); }
    // A positive count reads forward from FPos; a negative one reads the rows just before FPos.
    // E.g. 10 rows, FPos 4 and count -3 return rows 1 to 3.
    HRESULT MAPI_STDCALL QueryRows(LONG count, ULONG flags, LPSRowSet* out) override
    {
        if (!out)
            return FErr.fail(MAPI_E_INVALID_PARAMETER, "QueryRows needs an output pointer");
        *out = nullptr;
        ensureKeys();
        size_t from, to;
        if (count >= 0) {
            from = std::min(FPos, FKeys.size());
            to = std::min(FKeys.size(), from + size_t(count));
        } else {
            to = std::min(FPos, FKeys.size());
            from = to >= size_t(-int64_t(count)) ? to - size_t(-int64_t(count)) : 0;
        }
        void* p = nullptr;
        // Row values are separate MAPI buffers, not chained to the set, which is why an allocation
        // failure frees each counted row and then the set through freeRows.
        if (MAPIAllocateBuffer(ULONG(CbNewSRowSet(ULONG(to - from) + 1)), &p) != S_OK)
            return FErr.fail(MAPI_E_NOT_ENOUGH_MEMORY, "out of memory");
        auto* set = static_cast<LPSRowSet>(p);
        set->cRows = 0;
        for (size_t i = from; i < to; ++i) {
            PropMap m;
            if (FAILED(FRowFn(FKeys[i], m)))
                m.clear(); // deleted since the table was read: every column reads as missing
            std::vector<ULONG> cols = FColumns;
            // Without SetColumns each row reports its own properties, so rows may differ in column
            // count and order.
            if (!FColumnsSet)
                for (auto& [id, v] : m)
                    cols.push_back(v.tag);
            void* rp = nullptr;
            // At least one value slot is allocated even for a row with no columns.
            if (MAPIAllocateBuffer(ULONG(sizeof(SPropValue) * std::max<size_t>(cols.size(), 1)), &rp) != S_OK) {
                freeRows(set);
                return FErr.fail(MAPI_E_NOT_ENOUGH_MEMORY, "out of memory");
            }
            auto* props = static_cast<LPSPropValue>(rp);
            for (size_t c = 0; c < cols.size(); ++c)
                FillValue(m, cols[c], props[c], props);
            SRow& row = set->aRow[set->cRows++];
            row.ulAdrEntryPad = 0;
            row.cValues = ULONG(cols.size());
            row.lpProps = props;
        }
        // After a backward read the cursor moves to the first returned row; TBL_NOADVANCE leaves
        // it where it was.
        if (!(flags & TBL_NOADVANCE))
            FPos = count >= 0 ? to : from;
        *out = set;
        return S_OK;
    }
    HRESULT MAPI_STDCALL Abort() override { return S_OK; }
    HRESULT MAPI_STDCALL ExpandRow(ULONG, LPBYTE, ULONG, ULONG, LPSRowSet*, ULONG*) override { return noSupport(); }
    HRESULT MAPI_STDCALL CollapseRow(ULONG, LPBYTE, ULONG, ULONG*) override { return noSupport(); }
    // The table is complete when made, so there is nothing to wait for.
    HRESULT MAPI_STDCALL WaitForCompletion(ULONG, ULONG, ULONG* status) override
    {
        if (status)
            *status = 0;
        return S_OK;
    }
    HRESULT MAPI_STDCALL GetCollapseState(ULONG, ULONG, LPBYTE, ULONG*, LPBYTE*) override { return noSupport(); }
    HRESULT MAPI_STDCALL SetCollapseState(ULONG, ULONG, LPBYTE, BOOKMARK*) override { return noSupport(); }

protected:
    bool supports(REFIID riid) const override { return riid == IID_IMAPITable; }

private:
    HRESULT noSupport() { return FErr.fail(MAPI_E_NO_SUPPORT, "the local provider's tables do not support this call"); }
    // Keys load once per table, so the row set is fixed at first use; a row removed afterwards
    // keeps its key and reads as empty in QueryRows.
    void ensureKeys()
    {
        if (!FKeysLoaded) {
            FKeys = FKeysFn();
            FKeysLoaded = true;
        }
    }
    // Frees only the rows counted in cRows, which QueryRows raises only after a row's buffer is in
    // place.
    static void freeRows(LPSRowSet set)
    {
        for (ULONG i = 0; i < set->cRows; ++i)
            MAPIFreeBuffer(set->aRow[i].lpProps);
        MAPIFreeBuffer(set);
    }

    ErrorInfo FErr;
    std::function<std::vector<uint32_t>()> FKeysFn;
    std::function<HRESULT(uint32_t, PropMap&)> FRowFn;
    std::vector<uint32_t> FKeys;
    bool FKeysLoaded = false;
    std::vector<ULONG> FColumns;
    bool FColumnsSet = false;
    size_t FPos = 0;
};

// ---- property objects ---------------------------------------------------------
// Shared IMAPIProp behaviour. The derived class says where the values come
// from and where changes go.
class ObjectNumber {
public:
    virtual ~ObjectNumber() = default;
    // Non-template base that StoreDbOf, ObjectNumberOf and CopyFolder reach with dynamic_cast; it
    // returns 0 unless a subclass gives its database number.
    virtual uint32_t objectNumber() const = 0;
    virtual std::shared_ptr<StoreDb> storeDb() const = 0;
};

template <class I>
class PropObject : public RefCounted<I>, public ObjectNumber {
public:
    explicit PropObject(std::shared_ptr<StoreDb> db) : FDb(std::move(db)) {}

    std::shared_ptr<StoreDb> storeDb() const override { return FDb; }
    uint32_t objectNumber() const override { return 0; }

    HRESULT MAPI_STDCALL GetLastError(HRESULT hr, ULONG flags, LPMAPIERROR* out) override
    {
        return FErr.lastError(hr, flags, out);
    }
    // Each call reloads all properties through loadProps and fills one buffer; a tag that cannot
    // be filled still takes its slot and makes the result MAPI_W_ERRORS_RETURNED.
    HRESULT MAPI_STDCALL GetProps(LPSPropTagArray tags, ULONG flags, ULONG* count, LPSPropValue* out) override
    {
        if (!count || !out)
            return FErr.fail(MAPI_E_INVALID_PARAMETER, "GetProps needs output pointers");
        *count = 0;
        *out = nullptr;
        PropMap m;
        HRESULT hr = loadProps(m);
        if (FAILED(hr))
            return hr;
        std::vector<ULONG> wanted;
        if (tags) {
            wanted.assign(tags->aulPropTag, tags->aulPropTag + tags->cValues);
        } else {
            // Without a tag list every stored property is returned, with Unicode types narrowed
            // unless MAPI_UNICODE is set; e.g. PT_UNICODE becomes PT_STRING8 and PT_MV_UNICODE
            // becomes PT_MV_STRING8.
            for (auto& [id, v] : m) {
                ULONG t = v.tag;
                if (!(flags & MAPI_UNICODE) && PROP_TYPE(t) == PT_UNICODE)
                    t = CHANGE_PROP_TYPE(t, PT_STRING8);
                if (!(flags & MAPI_UNICODE) && PROP_TYPE(t) == PT_MV_UNICODE)
                    t = CHANGE_PROP_TYPE(t, PT_MV_STRING8);
                wanted.push_back(t);
            }
        }
        void* p = nullptr;
        // At least one slot is allocated so an empty request still returns a buffer.
        if (MAPIAllocateBuffer(ULONG(sizeof(SPropValue) * std::max<size_t>(wanted.size(), 1)), &p) != S_OK)
            return FErr.fail(MAPI_E_NOT_ENOUGH_MEMORY, "out of memory");
        auto* values = static_cast<LPSPropValue>(p);
        bool errors = false;
        for (size_t i = 0; i < wanted.size(); ++i)
            if (!FillValue(m, wanted[i], values[i], values))
                errors = true;
        *count = ULONG(wanted.size());
        *out = values;
        return errors ? MAPI_W_ERRORS_RETURNED : S_OK;
    }
    // Only single-valued PT_UNICODE tags are narrowed here; multi-valued Unicode tags are listed
    // as stored.
    HRESULT MAPI_STDCALL GetPropList(ULONG flags, LPSPropTagArray* out) override
    {
        if (!out)
            return FErr.fail(MAPI_E_INVALID_PARAMETER, "GetPropList needs an output pointer");
        PropMap m;
        HRESULT hr = loadProps(m);
        if (FAILED(hr))
            return hr;
        std::vector<ULONG> tags;
        for (auto& [id, v] : m)
            tags.push_back(!(flags & MAPI_UNICODE) && PROP_TYPE(v.tag) == PT_UNICODE ? CHANGE_PROP_TYPE(v.tag, PT_STRING8)
                                                                                     : v.tag);
        *out = AllocTagArray(tags);
        return *out ? S_OK : FErr.fail(MAPI_E_NOT_ENOUGH_MEMORY, "out of memory");
    }
    // The stream starts with a copy of the value; writes reach the object through applyChanges as
    // one whole-value set each time the stream commits or is released with changes.
    HRESULT MAPI_STDCALL OpenProperty(ULONG tag, LPCIID iid, ULONG, ULONG flags, LPUNKNOWN* out) override
    {
        if (!out || !iid)
            return FErr.fail(MAPI_E_INVALID_PARAMETER, "OpenProperty needs an interface and an output pointer");
        *out = nullptr;
        if (!(*iid == IID_IStream))
            return FErr.fail(MAPI_E_INTERFACE_NOT_SUPPORTED, "properties open only as IStream here");
        ULONG type = PROP_TYPE(tag);
        if (type != PT_BINARY && type != PT_UNICODE && type != PT_STRING8)
            return FErr.fail(MAPI_E_NO_SUPPORT, "only binary and text properties open as streams");
        // MAPI_CREATE starts an empty stream that replaces any value; without it the property must
        // exist with exactly the requested type.
        bool write = flags & (MAPI_MODIFY | MAPI_CREATE);
        if (write && !canWrite())
            return FErr.fail(MAPI_E_NO_ACCESS, "the object was opened read-only");
        PropMap m;
        HRESULT hr = loadProps(m);
        if (FAILED(hr))
            return hr;
        std::string data;
        const PropVal* v = Find(m, tag);
        if (v && PROP_TYPE(v->tag) == type && !(flags & MAPI_CREATE))
            data = v->data;
        else if (!(flags & MAPI_CREATE))
            return FErr.fail(MAPI_E_NOT_FOUND, "the property does not exist");
        // A computed property can still be opened for reading; only writing it is refused.
        if (write && computed(PROP_ID(tag)))
            return FErr.fail(MAPI_E_COMPUTED, "the property is computed and cannot be changed");
        // The lambda holds this without its own reference; the stream's AddRef on the object keeps
        // this valid while the lambda can run.
        auto commit = [this, tag](const std::string& bytes) {
            return applyChanges({PropVal{tag, bytes}}, {});
        };
        *out = new PropStream(static_cast<I*>(this), std::move(data), write, commit);
        return S_OK;
    }
    // Values are checked one at a time and all accepted ones go to applyChanges in one call;
    // rejected ones are listed in problems by index and the call still succeeds.
    HRESULT MAPI_STDCALL SetProps(ULONG count, LPSPropValue values, LPSPropProblemArray* problems) override
    {
        if (problems)
            *problems = nullptr;
        if (!values && count)
            return FErr.fail(MAPI_E_INVALID_PARAMETER, "SetProps needs values");
        if (!canWrite())
            return FErr.fail(MAPI_E_NO_ACCESS, "the object was opened read-only");
        std::vector<PropVal> sets;
        std::vector<SPropProblem> probs;
        for (ULONG i = 0; i < count; ++i) {
            const SPropValue& v = values[i];
            ULONG type = PROP_TYPE(v.ulPropTag);
            PropVal pv;
            // A zero id, or a type that carries no storable value, is rejected as invalid before
            // any other check.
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
        // When applyChanges fails the problems array is not built and nothing is returned through
        // it.
        HRESULT hr = sets.empty() ? S_OK : applyChanges(sets, {});
        if (FAILED(hr))
            return hr;
        if (problems)
            *problems = MakeProblems(probs);
        return S_OK;
    }
    // Each tag is checked with Find against freshly loaded properties; e.g. a missing tag adds a
    // MAPI_E_NOT_FOUND problem and only present, non-computed ids are deleted, together in one
    // applyChanges call.
    HRESULT MAPI_STDCALL DeleteProps(LPSPropTagArray tags, LPSPropProblemArray* problems) override
    {
        if (problems)
            *problems = nullptr;
        if (!tags)
            return FErr.fail(MAPI_E_INVALID_PARAMETER, "DeleteProps needs a tag list");
        if (!canWrite())
            return FErr.fail(MAPI_E_NO_ACCESS, "the object was opened read-only");
        PropMap m;
        HRESULT hr = loadProps(m);
        if (FAILED(hr))
            return hr;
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
        if (FAILED(hr))
            return hr;
        if (problems)
            *problems = MakeProblems(probs);
        return S_OK;
    }
    HRESULT MAPI_STDCALL CopyTo(ULONG, LPCIID, LPSPropTagArray, ULONG_PTR, LPMAPIPROGRESS, LPCIID, LPVOID, ULONG,
        LPSPropProblemArray*) override
    {
        return noSupport("CopyTo");
    }
    HRESULT MAPI_STDCALL CopyProps(LPSPropTagArray, ULONG_PTR, LPMAPIPROGRESS, LPCIID, LPVOID, ULONG,
        LPSPropProblemArray*) override
    {
        return noSupport("CopyProps");
    }
    // A tag list is required; listing every name is refused. An id the database cannot name, or
    // whose GUID differs from guid, leaves its entry null and makes the result
    // MAPI_W_ERRORS_RETURNED. Names and GUIDs are allocated with AllocMore against arr.
    HRESULT MAPI_STDCALL GetNamesFromIDs(LPSPropTagArray* tags, LPGUID guid, ULONG, ULONG* count,
        LPMAPINAMEID** names) override
    {
        if (!tags || !*tags || !count || !names)
            return FErr.fail(MAPI_E_NO_SUPPORT, "GetNamesFromIDs needs a tag list here");
        *count = 0;
        *names = nullptr;
        ULONG n = (*tags)->cValues;
        void* p = nullptr;
        if (MAPIAllocateBuffer(ULONG(sizeof(LPMAPINAMEID) * std::max<ULONG>(n, 1)), &p) != S_OK)
            return FErr.fail(MAPI_E_NOT_ENOUGH_MEMORY, "out of memory");
        auto* arr = static_cast<LPMAPINAMEID*>(p);
        bool errors = false;
        for (ULONG i = 0; i < n; ++i) {
            arr[i] = nullptr;
            NamedKey k;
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
                // String names are copied as UTF-16 with a terminating zero, (length + 1) * 2
                // bytes.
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
    // Every name is validated before the database is asked, and one incomplete name fails the
    // whole call. An id of 0 from the database comes back as PROP_TAG(PT_ERROR, 0) and makes the
    // result MAPI_W_ERRORS_RETURNED.
    HRESULT MAPI_STDCALL GetIDsFromNames(ULONG count, LPMAPINAMEID* names, ULONG flags, LPSPropTagArray* out) override
    {
        if (!out)
            return FErr.fail(MAPI_E_INVALID_PARAMETER, "GetIDsFromNames needs an output pointer");
        *out = nullptr;
        if (!FDb)
            return noSupport("GetIDsFromNames");
        if (count == 0 || !names)
            return FErr.fail(MAPI_E_NO_SUPPORT, "listing all named properties is not supported here");
        std::vector<NamedKey> keys(count);
        for (ULONG i = 0; i < count; ++i) {
            const MAPINAMEID* n = names[i];
            if (!n || !n->lpguid || (n->ulKind != MNID_ID && n->ulKind != MNID_STRING) ||
                (n->ulKind == MNID_STRING && !n->Kind.lpwstrName))
                return FErr.fail(MAPI_E_INVALID_PARAMETER, "a property name is incomplete");
            // The GUID is kept as its 16 raw bytes, the same form GetNamesFromIDs compares
            // against.
            keys[i].guid.assign(reinterpret_cast<const char*>(n->lpguid), 16);
            keys[i].kind = n->ulKind;
            if (n->ulKind == MNID_ID)
                keys[i].lid = n->Kind.lID;
            else
                keys[i].name = WStr(n->Kind.lpwstrName);
        }
        std::vector<ULONG> ids;
        HRESULT hr = FDb->idsFromNames(keys, flags & MAPI_CREATE, ids);
        if (FAILED(hr))
            return FErr.fail(hr, FDb->lastError());
        bool errors = false;
        std::vector<ULONG> tags;
        for (ULONG id : ids) {
            // Resolved ids are returned with PT_UNSPECIFIED, leaving the type to the caller.
            tags.push_back(id ? PROP_TAG(PT_UNSPECIFIED, id) : PROP_TAG(PT_ERROR, 0));
            errors = errors || !id;
        }
        *out = AllocTagArray(tags);
        if (!*out)
            return FErr.fail(MAPI_E_NOT_ENOUGH_MEMORY, "out of memory");
        return errors ? MAPI_W_ERRORS_RETURNED : S_OK;
    }

protected:
    // Must fill out with every current property; GetProps, GetPropList, OpenProperty and
    // DeleteProps each call it afresh.
    virtual HRESULT loadProps(PropMap& out) = 0;
    // Receives values that passed the SetProps checks or a stream's whole value, and the ids
    // DeleteProps found present.
    virtual HRESULT applyChanges(const std::vector<PropVal>& sets, const std::vector<ULONG>& deleteIds) = 0;
    // When false, SetProps, DeleteProps and writable OpenProperty answer MAPI_E_NO_ACCESS.
    virtual bool canWrite() const { return true; }
    virtual bool computed(ULONG) const { return false; }
    HRESULT noSupport(const char* what)
    {
        return FErr.fail(MAPI_E_NO_SUPPORT, std::string(what) + " is not supported by the local provider");
    }
    // Records the database's last error text with hr so GetLastError can report it.
    HRESULT dbFail(HRESULT hr) { return FErr.fail(hr, FDb->lastError()); }

    std::shared_ptr<StoreDb> FDb;
    ErrorInfo FErr;
};

class Message;
HRESULT OpenEntryIn(const std::shared_ptr<StoreDb>& db, ErrorInfo& err, ULONG cb, LPENTRYID eid, LPCIID iid,
    ULONG flags, ULONG* objType, LPUNKNOWN* out);

// ---- attachments ----------------------------------------------------------------
class Attach final : public PropObject<IAttach> {
public:
    Attach(Message* parent, ULONG num, PropMap props, bool writable);
    HRESULT MAPI_STDCALL SaveChanges(ULONG flags) override;

protected:
    ~Attach() override;
    bool supports(REFIID riid) const override { return riid == IID_IAttachment || riid == IID_IMAPIProp; }
    // PR_ATTACH_SIZE counts only the bytes of stored values, before the derived values are added;
    // e.g. values of 10 and 90 bytes report 100.
    HRESULT loadProps(PropMap& out) override
    {
        out = FProps;
        Put(out, MakeLong(PR_ATTACH_NUM, int32_t(FNum)));
        Put(out, MakeLong(PR_OBJECT_TYPE, MAPI_ATTACH));
        size_t size = 0;
        for (auto& [id, v] : FProps)
            size += v.data.size();
        Put(out, MakeLong(PR_ATTACH_SIZE, int32_t(size)));
        return S_OK;
    }
    // Changes stay in the copy until SaveChanges hands the map to the message.
    HRESULT applyChanges(const std::vector<PropVal>& sets, const std::vector<ULONG>& deleteIds) override
    {
        for (auto& v : sets)
            Put(FProps, v);
        for (ULONG id : deleteIds)
            FProps.erase(id);
        return S_OK;
    }
    bool canWrite() const override { return FWritable; }
    bool computed(ULONG id) const override
    {
        return id == PROP_ID(PR_ATTACH_NUM) || id == PROP_ID(PR_OBJECT_TYPE) || id == PROP_ID(PR_ATTACH_SIZE);
    }

private:
    // Referenced from construction to destruction so the message outlives each attachment opened
    // from it.
    Message* FParent;
    ULONG FNum;
    PropMap FProps;
    bool FWritable;
};

// ---- messages -------------------------------------------------------------------
class Message final : public PropObject<IMessage> {
public:
    Message(std::shared_ptr<StoreDb> db, uint32_t folder, uint32_t num, PropMap props, bool writable)
        : PropObject(std::move(db)), FFolder(folder), FNum(num), FProps(std::move(props)), FWritable(writable)
    {
        // Removes derived values from the given map so loadProps supplies them fresh; PR_HASATTACH
        // stays as the fallback while attachments are unloaded.
        for (auto it = FProps.begin(); it != FProps.end();)
            it = IsMessageComputed(it->first) && it->first != PROP_ID(PR_HASATTACH) ? FProps.erase(it) : std::next(it);
    }
    uint32_t objectNumber() const override { return FNum; }

    HRESULT MAPI_STDCALL SaveChanges(ULONG) override
    {
        if (!FWritable)
            return FErr.fail(MAPI_E_NO_ACCESS, "the message was opened read-only");
        uint64_t now = NowFileTime();
        Put(FProps, MakeTime(PR_LAST_MODIFICATION_TIME, now));
        if (!Find(FProps, PR_CREATION_TIME))
            Put(FProps, MakeTime(PR_CREATION_TIME, now));
        if (!Find(FProps, PR_MESSAGE_CLASS_W))
            Put(FProps, MakeUnicode8(PR_MESSAGE_CLASS_W, "IPM"));
        // With attachments loaded the flag follows the loaded set; otherwise a stored flag is kept
        // and only a missing one defaults to false.
        if (FAttachLoaded)
            Put(FProps, MakeBool(PR_HASATTACH, !FAttachments.empty()));
        else if (!Find(FProps, PR_HASATTACH))
            Put(FProps, MakeBool(PR_HASATTACH, false));
        // A new message passes 0 and keeps the number saveMessage returns, after which loadProps
        // gives it entry ids.
        uint32_t num = FNum;
        // Attachments go to the database only when loaded and changed since the last save;
        // otherwise the pointer is nullptr.
        HRESULT hr = FDb->saveMessage(num, FFolder, FProps, FAttachLoaded && FAttachDirty ? &FAttachments : nullptr);
        if (FAILED(hr))
            return dbFail(hr);
        FNum = num;
        FAttachDirty = false;
        return S_OK;
    }
    HRESULT MAPI_STDCALL GetAttachmentTable(ULONG, LPMAPITABLE* out) override
    {
        if (!out)
            return FErr.fail(MAPI_E_INVALID_PARAMETER, "GetAttachmentTable needs an output pointer");
        HRESULT hr = ensureAttachments();
        if (FAILED(hr))
            return hr;
        std::vector<PropMap> rows;
        for (auto& [num, att] : FAttachments) {
            PropMap m = att.props;
            Put(m, MakeLong(PR_ATTACH_NUM, int32_t(num)));
            Put(m, MakeLong(PR_OBJECT_TYPE, MAPI_ATTACH));
            // The instance key is the attachment number's four bytes in memory order.
            std::string key(4, '\0');
            std::memcpy(key.data(), &num, 4);
            Put(m, MakeBinary(PR_INSTANCE_KEY, key));
            rows.push_back(std::move(m));
        }
        *out = NewStaticTable(std::move(rows));
        return S_OK;
    }
    // A null iid is accepted as well as the listed ones. The attachment is writable only when the
    // message is and the caller asked for MAPI_MODIFY or MAPI_BEST_ACCESS.
    HRESULT MAPI_STDCALL OpenAttach(ULONG num, LPCIID iid, ULONG flags, LPATTACH* out) override
    {
        if (!out)
            return FErr.fail(MAPI_E_INVALID_PARAMETER, "OpenAttach needs an output pointer");
        *out = nullptr;
        if (iid && !(*iid == IID_IAttachment || *iid == IID_IMAPIProp || *iid == IID_IUnknown))
            return FErr.fail(MAPI_E_INTERFACE_NOT_SUPPORTED, "attachments open as IAttachment");
        HRESULT hr = ensureAttachments();
        if (FAILED(hr))
            return hr;
        auto it = FAttachments.find(num);
        if (it == FAttachments.end())
            return FErr.fail(MAPI_E_NOT_FOUND, "the message has no attachment with that number");
        *out = new Attach(this, num, it->second.props, FWritable && (flags & (MAPI_MODIFY | MAPI_BEST_ACCESS)));
        return S_OK;
    }
    HRESULT MAPI_STDCALL CreateAttach(LPCIID iid, ULONG, ULONG* num, LPATTACH* out) override
    {
        if (!out)
            return FErr.fail(MAPI_E_INVALID_PARAMETER, "CreateAttach needs an output pointer");
        *out = nullptr;
        if (iid && !(*iid == IID_IAttachment || *iid == IID_IMAPIProp || *iid == IID_IUnknown))
            return FErr.fail(MAPI_E_INTERFACE_NOT_SUPPORTED, "attachments are created as IAttachment");
        if (!FWritable)
            return FErr.fail(MAPI_E_NO_ACCESS, "the message was opened read-only");
        HRESULT hr = ensureAttachments();
        if (FAILED(hr))
            return hr;
        // Numbers continue past the highest loaded one; e.g. loaded 0, 2 and 5 give 6, then 7. The
        // attachment joins FAttachments only through its own SaveChanges.
        ULONG n = FNextAttach++;
        if (num)
            *num = n;
        *out = new Attach(this, n, PropMap(), true);
        return S_OK;
    }
    HRESULT MAPI_STDCALL DeleteAttach(ULONG num, ULONG_PTR, LPMAPIPROGRESS, ULONG) override
    {
        if (!FWritable)
            return FErr.fail(MAPI_E_NO_ACCESS, "the message was opened read-only");
        HRESULT hr = ensureAttachments();
        if (FAILED(hr))
            return hr;
        // Removal is in memory; the store sees it at the message's next SaveChanges.
        if (!FAttachments.erase(num))
            return FErr.fail(MAPI_E_NOT_FOUND, "the message has no attachment with that number");
        FAttachDirty = true;
        return S_OK;
    }
    HRESULT MAPI_STDCALL GetRecipientTable(ULONG, LPMAPITABLE* out) override
    {
        if (!out)
            return FErr.fail(MAPI_E_INVALID_PARAMETER, "GetRecipientTable needs an output pointer");
        *out = NewStaticTable({});
        return S_OK;
    }
    HRESULT MAPI_STDCALL ModifyRecipients(ULONG, LPADRLIST) override { return noSupport("ModifyRecipients"); }
    HRESULT MAPI_STDCALL SubmitMessage(ULONG) override { return noSupport("SubmitMessage"); }
    // Succeeds without changing anything.
    HRESULT MAPI_STDCALL SetReadFlag(ULONG) override { return S_OK; }

    // Inserts or replaces the entry for num and marks the set dirty for the next message
    // SaveChanges.
    void commitAttachment(ULONG num, const PropMap& props)
    {
        FAttachments[num].props = props;
        FAttachDirty = true;
    }

protected:
    bool supports(REFIID riid) const override { return riid == IID_IMessage || riid == IID_IMAPIProp; }
    HRESULT loadProps(PropMap& out) override
    {
        out = FProps;
        if (FAttachLoaded)
            Put(out, MakeBool(PR_HASATTACH, !FAttachments.empty()));
        else if (!Find(out, PR_HASATTACH))
            Put(out, MakeBool(PR_HASATTACH, false));
        Put(out, MakeLong(PR_OBJECT_TYPE, MAPI_MESSAGE));
        Put(out, MakeBinary(PR_PARENT_ENTRYID, FDb->entryId(FFolder)));
        Put(out, MakeBinary(PR_STORE_ENTRYID, FDb->storeEntryId()));
        Put(out, MakeBinary(PR_STORE_RECORD_KEY, FDb->uid()));
        // A message with number 0 has not been saved and gets no entry id, record key or instance
        // key.
        if (FNum) {
            std::string eid = FDb->entryId(FNum);
            Put(out, MakeBinary(PR_ENTRYID, eid));
            Put(out, MakeBinary(PR_RECORD_KEY, eid));
            Put(out, MakeBinary(PR_INSTANCE_KEY, eid.substr(20)));
        }
        return S_OK;
    }
    // Derived ids, PR_HASATTACH included, are dropped here without a problem being reported.
    HRESULT applyChanges(const std::vector<PropVal>& sets, const std::vector<ULONG>& deleteIds) override
    {
        for (auto& v : sets)
            if (!IsMessageComputed(PROP_ID(v.tag)))
                Put(FProps, v);
        for (ULONG id : deleteIds)
            FProps.erase(id);
        return S_OK;
    }
    bool canWrite() const override { return FWritable; }
    bool computed(ULONG id) const override { return IsMessageComputed(id) && id != PROP_ID(PR_HASATTACH); }

private:
    // Loads once per object, and a message with number 0 starts empty; every attachment method
    // calls this first so FNextAttach is set before CreateAttach uses it.
    HRESULT ensureAttachments()
    {
        if (FAttachLoaded)
            return S_OK;
        if (FNum) {
            HRESULT hr = FDb->loadAttachments(FNum, FAttachments);
            if (FAILED(hr))
                return dbFail(hr);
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
    : PropObject(parent->storeDb()), FParent(parent), FNum(num), FProps(std::move(props)), FWritable(writable)
{
    FParent->AddRef();
    // PR_ATTACH_NUM is removed because loadProps adds it from FNum.
    FProps.erase(PROP_ID(PR_ATTACH_NUM));
}
Attach::~Attach() { FParent->Release(); }
HRESULT Attach::SaveChanges(ULONG)
{
    if (!FWritable)
        return FErr.fail(MAPI_E_NO_ACCESS, "the attachment was opened read-only");
    FParent->commitAttachment(FNum, FProps);
    return S_OK;
}

// ---- folders --------------------------------------------------------------------
class Folder final : public PropObject<IMAPIFolder> {
public:
    Folder(std::shared_ptr<StoreDb> db, uint32_t num) : PropObject(std::move(db)), FNum(num) {}
    uint32_t objectNumber() const override { return FNum; }

    // A folder keeps only its number and sends every read and write straight to the database, so
    // there is nothing buffered to save.
    HRESULT MAPI_STDCALL SaveChanges(ULONG) override { return S_OK; }
    // Associated contents are answered with an empty table. The normal table captures the database
    // and folder number rather than the folder, so it stays usable after the folder is released;
    // messages are listed when the table is first queried.
    HRESULT MAPI_STDCALL GetContentsTable(ULONG flags, LPMAPITABLE* out) override
    {
        if (!out)
            return FErr.fail(MAPI_E_INVALID_PARAMETER, "GetContentsTable needs an output pointer");
        if (flags & MAPI_ASSOCIATED) {
            *out = NewStaticTable({});
            return S_OK;
        }
        auto db = FDb;
        uint32_t num = FNum;
        *out = NewTable([db, num] { return db->children(num, ObjKind::Message); },
            [db](uint32_t key, PropMap& m) { return db->messageProps(key, m); });
        return S_OK;
    }
    HRESULT MAPI_STDCALL GetHierarchyTable(ULONG flags, LPMAPITABLE* out) override
    {
        if (!out)
            return FErr.fail(MAPI_E_INVALID_PARAMETER, "GetHierarchyTable needs an output pointer");
        auto db = FDb;
        uint32_t num = FNum;
        // Without that flag only direct subfolders are listed.
        bool deep = flags & 0x1; // CONVENIENT_DEPTH
        *out = NewTable(
            [db, num, deep] {
                std::vector<uint32_t> keys;
                // Walks depth-first, each folder followed by its subfolders when deep; e.g. A with
                // child A1, then B, lists A, A1, B.
                std::function<void(uint32_t)> walk = [&](uint32_t f) {
                    for (uint32_t c : db->children(f, ObjKind::Folder)) {
                        keys.push_back(c);
                        if (deep)
                            walk(c);
                    }
                };
                walk(num);
                return keys;
            },
            [db](uint32_t key, PropMap& m) { return db->folderProps(key, m); });
        return S_OK;
    }
    HRESULT MAPI_STDCALL OpenEntry(ULONG cb, LPENTRYID eid, LPCIID iid, ULONG flags, ULONG* type, LPUNKNOWN* out) override
    {
        return OpenEntryIn(FDb, FErr, cb, eid, iid, flags, type, out);
    }
    HRESULT MAPI_STDCALL SetSearchCriteria(LPSRestriction, LPENTRYLIST, ULONG) override
    {
        return noSupport("SetSearchCriteria");
    }
    HRESULT MAPI_STDCALL GetSearchCriteria(ULONG, LPSRestriction*, LPENTRYLIST*, ULONG*) override
    {
        return noSupport("GetSearchCriteria");
    }
    // The new message has number 0 and exists only in memory until its SaveChanges stores it in
    // this folder.
    HRESULT MAPI_STDCALL CreateMessage(LPCIID iid, ULONG, LPMESSAGE* out) override
    {
        if (!out)
            return FErr.fail(MAPI_E_INVALID_PARAMETER, "CreateMessage needs an output pointer");
        *out = nullptr;
        if (iid && !(*iid == IID_IMessage || *iid == IID_IMAPIProp || *iid == IID_IUnknown))
            return FErr.fail(MAPI_E_INTERFACE_NOT_SUPPORTED, "messages are created as IMessage");
        // Refuses to start a message in a folder the database no longer holds as a folder.
        if (FDb->kindOf(FNum) != int(ObjKind::Folder))
            return FErr.fail(MAPI_E_OBJECT_DELETED, "the folder no longer exists");
        *out = new Message(FDb, FNum, 0, PropMap(), true);
        return S_OK;
    }
    HRESULT MAPI_STDCALL CopyMessages(LPENTRYLIST, LPCIID, LPVOID, ULONG_PTR, LPMAPIPROGRESS, ULONG) override
    {
        return noSupport("CopyMessages");
    }
    // Entry ids that do not parse are skipped, not fatal; the database deletes the rest and sets
    // missing for any that are not messages of this folder. Either case answers
    // MAPI_W_PARTIAL_COMPLETION, also recorded for GetLastError.
    HRESULT MAPI_STDCALL DeleteMessages(LPENTRYLIST list, ULONG_PTR, LPMAPIPROGRESS, ULONG) override
    {
        if (!list || (list->cValues && !list->lpbin))
            return FErr.fail(MAPI_E_INVALID_PARAMETER, "DeleteMessages needs an entry list");
        std::vector<uint32_t> nums;
        bool partial = false;
        for (ULONG i = 0; i < list->cValues; ++i) {
            uint32_t n = 0;
            if (FDb->parseEntryId(list->lpbin[i].lpb, list->lpbin[i].cb, n))
                nums.push_back(n);
            else
                partial = true;
        }
        bool missing = false;
        HRESULT hr = FDb->deleteMessages(FNum, nums, missing);
        if (FAILED(hr))
            return dbFail(hr);
        if (partial || missing) {
            FErr.fail(MAPI_W_PARTIAL_COMPLETION, "some entries were not messages of this folder");
            return MAPI_W_PARTIAL_COMPLETION;
        }
        return S_OK;
    }
    // Name and comment go through TStrArg with flags and then to UTF-16 for createFolder;
    // OPEN_IF_EXISTS is passed through, and the folder opened is the number createFolder returns.
    HRESULT MAPI_STDCALL CreateFolder(ULONG type, LPTSTR name, LPTSTR comment, LPCIID iid, ULONG flags,
        LPMAPIFOLDER* out) override
    {
        if (!out || !name)
            return FErr.fail(MAPI_E_INVALID_PARAMETER, "CreateFolder needs a name and an output pointer");
        *out = nullptr;
        if (type == FOLDER_SEARCH)
            return noSupport("a search folder");
        if (iid && !(*iid == IID_IMAPIFolder || *iid == IID_IMAPIContainer || *iid == IID_IMAPIProp ||
                *iid == IID_IUnknown))
            return FErr.fail(MAPI_E_INTERFACE_NOT_SUPPORTED, "folders are created as IMAPIFolder");
        uint32_t num = 0;
        HRESULT hr = FDb->createFolder(FNum, Utf8ToUtf16(TStrArg(name, flags)), Utf8ToUtf16(TStrArg(comment, flags)),
            flags & OPEN_IF_EXISTS, num);
        if (FAILED(hr))
            return dbFail(hr);
        *out = new Folder(FDb, num);
        return S_OK;
    }
    // Only moves are handled. The destination must be a property object of this provider on the
    // same database, and the moved folder must be a direct child of this folder.
    HRESULT MAPI_STDCALL CopyFolder(ULONG cb, LPENTRYID eid, LPCIID, LPVOID dest, LPTSTR newName, ULONG_PTR,
        LPMAPIPROGRESS, ULONG flags) override
    {
        if (!(flags & FOLDER_MOVE))
            return noSupport("copying folders");
        uint32_t num = 0;
        if (!FDb->parseEntryId(eid, cb, num))
            return FErr.fail(MAPI_E_INVALID_ENTRYID, "the entry id is not a folder of this store");
        // dest arrives as void*, so it is first given its interface type and then cross-cast to
        // ObjectNumber; a null result means it is not one of these objects.
        auto* target = dynamic_cast<ObjectNumber*>(static_cast<IUnknown*>(static_cast<IMAPIFolder*>(dest)));
        if (!target || target->storeDb() != FDb)
            return noSupport("moving folders to another store");
        uint32_t parent = 0;
        if (FDb->kindOf(num, &parent) != int(ObjKind::Folder) || parent != FNum)
            return FErr.fail(MAPI_E_NOT_FOUND, "the folder is not a subfolder of this folder");
        HRESULT hr = FDb->moveFolder(num, target->objectNumber(), Utf8ToUtf16(TStrArg(newName, flags)));
        return FAILED(hr) ? dbFail(hr) : S_OK;
    }
    HRESULT MAPI_STDCALL DeleteFolder(ULONG cb, LPENTRYID eid, ULONG_PTR, LPMAPIPROGRESS, ULONG flags) override
    {
        uint32_t num = 0;
        if (!FDb->parseEntryId(eid, cb, num))
            return FErr.fail(MAPI_E_INVALID_ENTRYID, "the entry id is not a folder of this store");
        // Only the DEL_FOLDERS and DEL_MESSAGES bits of flags are passed on, with this folder's
        // number alongside the target's.
        HRESULT hr = FDb->deleteFolder(FNum, num, flags & (DEL_FOLDERS | DEL_MESSAGES));
        return FAILED(hr) ? dbFail(hr) : S_OK;
    }
    // Succeeds without changing anything.
    HRESULT MAPI_STDCALL SetReadFlags(LPENTRYLIST, ULONG_PTR, LPMAPIPROGRESS, ULONG) override { return S_OK; }
    HRESULT MAPI_STDCALL GetMessageStatus(ULONG, LPENTRYID, ULONG, ULONG*) override
    {
        return noSupport("GetMessageStatus");
    }
    HRESULT MAPI_STDCALL SetMessageStatus(ULONG, LPENTRYID, ULONG, ULONG, ULONG*) override
    {
        return noSupport("SetMessageStatus");
    }
    HRESULT MAPI_STDCALL SaveContentsSort(LPSSortOrderSet, ULONG) override { return noSupport("SaveContentsSort"); }
    HRESULT MAPI_STDCALL EmptyFolder(ULONG_PTR, LPMAPIPROGRESS, ULONG) override
    {
        HRESULT hr = FDb->emptyFolder(FNum, true);
        return FAILED(hr) ? dbFail(hr) : S_OK;
    }

protected:
    bool supports(REFIID riid) const override
    {
        return riid == IID_IMAPIFolder || riid == IID_IMAPIContainer || riid == IID_IMAPIProp;
    }
    HRESULT loadProps(PropMap& out) override
    {
        HRESULT hr = FDb->folderProps(FNum, out);
        return FAILED(hr) ? dbFail(hr) : S_OK;
    }
    // Checks the folder still exists first, so a folder removed through another object answers
    // MAPI_E_OBJECT_DELETED instead of being written.
    HRESULT applyChanges(const std::vector<PropVal>& sets, const std::vector<ULONG>& deleteIds) override
    {
        if (FDb->kindOf(FNum) != int(ObjKind::Folder))
            return FErr.fail(MAPI_E_OBJECT_DELETED, "the folder no longer exists");
        HRESULT hr = FDb->writeProps(FNum, sets, deleteIds);
        return FAILED(hr) ? dbFail(hr) : S_OK;
    }
    // ComputedFolderId decides which ids SetProps and DeleteProps refuse.
    bool computed(ULONG id) const override { return ComputedFolderId(id); }

private:
    uint32_t FNum;
};

// An empty or null entry id opens the root folder, and the database decides the object's kind.
// Folders open writable whatever the flags; messages are writable only with MAPI_MODIFY or
// MAPI_BEST_ACCESS. A message takes its parent folder from kindOf and has its properties loaded
// now.
HRESULT OpenEntryIn(const std::shared_ptr<StoreDb>& db, ErrorInfo& err, ULONG cb, LPENTRYID eid, LPCIID iid,
    ULONG flags, ULONG* objType, LPUNKNOWN* out)
{
    if (!out)
        return err.fail(MAPI_E_INVALID_PARAMETER, "OpenEntry needs an output pointer");
    *out = nullptr;
    uint32_t num = 0;
    if (cb == 0 || !eid)
        num = db->rootFolder();
    else if (!db->parseEntryId(eid, cb, num))
        return err.fail(MAPI_E_INVALID_ENTRYID, "the entry id does not belong to this store");
    uint32_t parent = 0;
    int kind = db->kindOf(num, &parent);
    if (kind == int(ObjKind::Folder)) {
        if (iid && !(*iid == IID_IMAPIFolder || *iid == IID_IMAPIContainer || *iid == IID_IMAPIProp ||
                *iid == IID_IUnknown))
            return err.fail(MAPI_E_INTERFACE_NOT_SUPPORTED, "the entry is a folder");
        if (objType)
            *objType = MAPI_FOLDER;
        *out = static_cast<IMAPIFolder*>(new Folder(db, num));
        return S_OK;
    }
    if (kind == int(ObjKind::Message)) {
        if (iid && !(*iid == IID_IMessage || *iid == IID_IMAPIProp || *iid == IID_IUnknown))
            return err.fail(MAPI_E_INTERFACE_NOT_SUPPORTED, "the entry is a message");
        PropMap props;
        HRESULT hr = db->messageProps(num, props);
        if (FAILED(hr))
            return err.fail(hr, db->lastError());
        if (objType)
            *objType = MAPI_MESSAGE;
        *out = static_cast<IMessage*>(new Message(db, parent, num, std::move(props),
            flags & (MAPI_MODIFY | MAPI_BEST_ACCESS)));
        return S_OK;
    }
    // Deleted objects answer as unknown ids, which is what callers test for
    // when a remembered default-folder id has gone stale.
    return err.fail(MAPI_E_INVALID_ENTRYID, "no folder or message with that entry id exists in this store");
}

// ---- the store ------------------------------------------------------------------
class MsgStore final : public PropObject<IMsgStore> {
public:
    MsgStore(std::shared_ptr<StoreDb> db, std::u16string displayName)
        : PropObject(std::move(db)), FDisplayName(std::move(displayName))
    {
    }

    // Store property changes are written at once by applyChanges, so there is nothing left to
    // save.
    HRESULT MAPI_STDCALL SaveChanges(ULONG) override { return S_OK; }
    HRESULT MAPI_STDCALL Advise(ULONG, LPENTRYID, ULONG, LPMAPIADVISESINK, ULONG_PTR*) override
    {
        return noSupport("Advise");
    }
    HRESULT MAPI_STDCALL Unadvise(ULONG_PTR) override { return noSupport("Unadvise"); }
    // Entry ids are equal only when lengths and bytes match; two empty ids compare equal, and a
    // null pointer with a nonzero length compares unequal.
    HRESULT MAPI_STDCALL CompareEntryIDs(ULONG cb1, LPENTRYID e1, ULONG cb2, LPENTRYID e2, ULONG,
        ULONG* result) override
    {
        if (!result)
            return FErr.fail(MAPI_E_INVALID_PARAMETER, "CompareEntryIDs needs an output pointer");
        *result = cb1 == cb2 && (cb1 == 0 || (e1 && e2 && std::memcmp(e1, e2, cb1) == 0));
        return S_OK;
    }
    HRESULT MAPI_STDCALL OpenEntry(ULONG cb, LPENTRYID eid, LPCIID iid, ULONG flags, ULONG* type, LPUNKNOWN* out) override
    {
        return OpenEntryIn(FDb, FErr, cb, eid, iid, flags, type, out);
    }
    HRESULT MAPI_STDCALL SetReceiveFolder(LPTSTR, ULONG, ULONG, LPENTRYID) override
    {
        return noSupport("SetReceiveFolder");
    }
    HRESULT MAPI_STDCALL GetReceiveFolder(LPTSTR cls, ULONG flags, ULONG* cb, LPENTRYID* eid, LPTSTR* explicitClass) override
    {
        if (!cb || !eid)
            return FErr.fail(MAPI_E_INVALID_PARAMETER, "GetReceiveFolder needs output pointers");
        *cb = 0;
        *eid = nullptr;
        if (explicitClass)
            *explicitClass = nullptr;
        std::string found;
        // The matched class comes back in found; a number of 0, or an object that is not a folder,
        // means no match.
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
            // With MAPI_UNICODE the class is UTF-16 including its terminator, two bytes per unit;
            // otherwise the UTF-8 bytes plus a terminating zero.
            if (flags & MAPI_UNICODE) {
                std::u16string w = Utf8ToUtf16(found);
                MAPIAllocateBuffer(ULONG((w.size() + 1) * 2), &s);
                if (s) {
                    std::memcpy(s, w.c_str(), (w.size() + 1) * 2);
                }
            } else {
                MAPIAllocateBuffer(ULONG(found.size() + 1), &s);
                if (s)
                    std::memcpy(s, found.c_str(), found.size() + 1);
            }
            *explicitClass = static_cast<LPTSTR>(s);
        }
        return S_OK;
    }
    HRESULT MAPI_STDCALL GetReceiveFolderTable(ULONG, LPMAPITABLE*) override { return noSupport("GetReceiveFolderTable"); }
    HRESULT MAPI_STDCALL StoreLogoff(ULONG*) override { return S_OK; }
    HRESULT MAPI_STDCALL AbortSubmit(ULONG, LPENTRYID, ULONG) override { return noSupport("AbortSubmit"); }
    HRESULT MAPI_STDCALL GetOutgoingQueue(ULONG, LPMAPITABLE*) override { return noSupport("GetOutgoingQueue"); }
    HRESULT MAPI_STDCALL SetLockState(LPMESSAGE, ULONG) override { return noSupport("SetLockState"); }
    HRESULT MAPI_STDCALL FinishedMsg(ULONG, ULONG, LPENTRYID) override { return noSupport("FinishedMsg"); }
    HRESULT MAPI_STDCALL NotifyNewMail(LPNOTIFICATION) override { return noSupport("NotifyNewMail"); }

protected:
    bool supports(REFIID riid) const override { return riid == IID_IMsgStore || riid == IID_IMAPIProp; }
    HRESULT loadProps(PropMap& out) override
    {
        HRESULT hr = FDb->storeProps(out);
        if (FAILED(hr))
            return dbFail(hr);
        // The display name given at open replaces any stored one; an empty name leaves the stored
        // value.
        if (!FDisplayName.empty())
            Put(out, MakeUnicode(PR_DISPLAY_NAME_W, FDisplayName));
        return S_OK;
    }
    HRESULT applyChanges(const std::vector<PropVal>& sets, const std::vector<ULONG>& deleteIds) override
    {
        // Object number 0 addresses the store itself in writeProps.
        HRESULT hr = FDb->writeProps(0, sets, deleteIds);
        return FAILED(hr) ? dbFail(hr) : S_OK;
    }
    // SetProps and DeleteProps reject these ids with MAPI_E_COMPUTED.
    bool computed(ULONG id) const override
    {
        return id == PROP_ID(PR_ENTRYID) || id == PROP_ID(PR_STORE_ENTRYID) || id == PROP_ID(PR_RECORD_KEY) ||
            id == PROP_ID(PR_STORE_RECORD_KEY) || id == PROP_ID(PR_MDB_PROVIDER) || id == PROP_ID(PR_OBJECT_TYPE) ||
            id == PROP_ID(PR_STORE_SUPPORT_MASK);
    }

private:
    std::u16string FDisplayName;
};

} // namespace

LPMAPITABLE NewTable(std::function<std::vector<uint32_t>()> keys, std::function<HRESULT(uint32_t, PropMap&)> row)
{
    return new Table(std::move(keys), std::move(row));
}

// The rows sit behind one shared_ptr held by both callbacks, so they live as long as the table;
// keys are the row indexes, e.g. three rows give 0, 1 and 2.
LPMAPITABLE NewStaticTable(std::vector<PropMap> rows)
{
    auto shared = std::make_shared<std::vector<PropMap>>(std::move(rows));
    return new Table(
        [shared] {
            std::vector<uint32_t> keys(shared->size());
            for (size_t i = 0; i < keys.size(); ++i)
                keys[i] = uint32_t(i);
            return keys;
        },
        [shared](uint32_t key, PropMap& m) {
            m = (*shared)[key];
            return S_OK;
        });
}

// On failure out stays null and error holds the database's message; on success the store holds the
// shared database.
HRESULT OpenStore(const std::string& path, const std::u16string& displayName, LPMDB* out, std::string& error)
{
    *out = nullptr;
    std::shared_ptr<StoreDb> db;
    HRESULT hr = StoreDb::open(path, db, error);
    if (FAILED(hr))
        return hr;
    *out = new MsgStore(db, displayName);
    return S_OK;
}

// Returns null for any object that is not one of this provider's property objects.
std::shared_ptr<StoreDb> StoreDbOf(IUnknown* store)
{
    auto* o = dynamic_cast<ObjectNumber*>(store);
    return o ? o->storeDb() : nullptr;
}

// Returns 0 both for foreign objects and for objects without a number, such as the store or a
// message not yet saved.
uint32_t ObjectNumberOf(IUnknown* object)
{
    auto* o = dynamic_cast<ObjectNumber*>(object);
    return o ? o->objectNumber() : 0;
}

} // namespace lmapi
