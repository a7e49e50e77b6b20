/*
 * Implements the MAPI table as a read-only, unsorted and unrestricted view over a list of row
 * keys. The keys are fetched once through a key function, the first time any call needs them. Rows
 * are then read on demand through a batch reader that maps keys to PropMaps. A cursor position,
 * the chosen columns and the set of distinct column ids are shared state: SeekRow, SeekRowApprox
 * and QueryRows move the cursor, and QueryRows turns each PropMap into an SRow of the chosen
 * columns. NewTable, NewBatchTable and NewStaticTable build the table from a per-row reader, a
 * batch reader or a fixed list of rows.
 */
#include "objects.h"

#include <algorithm>

namespace lmapi {

namespace {

class Table final : public ErrorReporting<IMAPITable> {
public:
    Table(std::function<std::vector<uint32_t>()> keys, RowsReader rows)
        : FKeysFn(std::move(keys)), FRowsFn(std::move(rows)) {}

    HRESULT MAPI_STDCALL Advise(ULONG, LPMAPIADVISESINK, ULONG_PTR*) override { return noSupport(); }
    HRESULT MAPI_STDCALL Unadvise(ULONG_PTR) override { return noSupport(); }
    HRESULT MAPI_STDCALL GetStatus(ULONG* status, ULONG* type) override {
        if (status) *status = 0; // TBLSTAT_COMPLETE
        if (type) *type = 2;     // TBLTYPE_DYNAMIC
        return S_OK;
    }
    HRESULT MAPI_STDCALL SetColumns(LPSPropTagArray tags, ULONG) override {
        if (!tags) return FErr.fail(MAPI_E_INVALID_PARAMETER, "SetColumns needs a column list");
        // Columns are kept as full tags in the caller's order; a tag may appear twice.
        FColumns.assign(tags->aulPropTag, tags->aulPropTag + tags->cValues);
        FColumnIds.clear();
        // Only distinct ids are passed to the reader, so it can skip every value no column asks
        // for; two tags with the same id share one entry.
        for (ULONG tag : FColumns)
            if (std::find(FColumnIds.begin(), FColumnIds.end(), PROP_ID(tag)) == FColumnIds.end())
                FColumnIds.push_back(PROP_ID(tag));
        FColumnsSet = true;
        return S_OK;
    }
    HRESULT MAPI_STDCALL QueryColumns(ULONG, LPSPropTagArray* out) override {
        if (!out) return FErr.fail(MAPI_E_INVALID_PARAMETER, "QueryColumns needs an output pointer");
        std::vector<ULONG> cols = FColumns;
        // Without SetColumns, the columns reported are the tags of the first row's values. An
        // empty table, or a first row that cannot be read, reports no columns.
        if (!FColumnsSet) {
            ensureKeys();
            std::vector<PropMap> first;
            if (!FKeys.empty() && SUCCEEDED(FRowsFn({FKeys[0]}, nullptr, first)) && !first.empty())
                for (auto& [id, v] : first[0])
                    cols.push_back(v.tag);
        }
        *out = AllocTagArray(cols);
        return *out ? S_OK : FErr.fail(MAPI_E_NOT_ENOUGH_MEMORY, "out of memory");
    }
    HRESULT MAPI_STDCALL GetRowCount(ULONG, ULONG* count) override {
        if (!count) return FErr.fail(MAPI_E_INVALID_PARAMETER, "GetRowCount needs an output pointer");
        ensureKeys();
        *count = ULONG(FKeys.size());
        return S_OK;
    }
    HRESULT MAPI_STDCALL SeekRow(BOOKMARK origin, LONG rows, LONG* sought) override {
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
        // The target is clamped to the table. For example, with 10 keys, FPos 8 and rows +5, the
        // target is 10 and sought is 2.
        int64_t target = std::clamp<int64_t>(base + rows, 0, int64_t(FKeys.size()));
        if (sought) *sought = LONG(target - base);
        FPos = size_t(target);
        return S_OK;
    }
    HRESULT MAPI_STDCALL SeekRowApprox(ULONG num, ULONG den) override {
        ensureKeys();
        if (den == 0) return FErr.fail(MAPI_E_INVALID_PARAMETER, "zero denominator");
        // The product is taken in 64 bits before dividing. For example, 10 keys with 1/3 give row
        // 3, and any fraction above 1 stops at the end.
        FPos = std::min(FKeys.size(), size_t(uint64_t(FKeys.size()) * num / den));
        return S_OK;
    }
    HRESULT MAPI_STDCALL QueryPosition(ULONG* row, ULONG* num, ULONG* den) override {
        ensureKeys();
        // The position also serves as the numerator over the row count, so SeekRowApprox with
        // these two values comes back to the same row.
        if (row) *row = ULONG(FPos);
        if (num) *num = ULONG(FPos);
        if (den) *den = ULONG(FKeys.size());
        return S_OK;
    }
    HRESULT MAPI_STDCALL FindRow(LPSRestriction, BOOKMARK, ULONG) override { return noSupport(); }
    // A null restriction or an empty sort order asks for no change, so it succeeds; anything else
    // is refused.
    HRESULT MAPI_STDCALL Restrict(LPSRestriction r, ULONG) override { return r ? noSupport() : S_OK; }
    HRESULT MAPI_STDCALL CreateBookmark(BOOKMARK*) override { return noSupport(); }
    HRESULT MAPI_STDCALL FreeBookmark(BOOKMARK) override { return noSupport(); }
    HRESULT MAPI_STDCALL SortTable(LPSSortOrderSet s, ULONG) override {
        return !s || s->cSorts == 0 ? S_OK : noSupport();
    }
    HRESULT MAPI_STDCALL QuerySortOrder(LPSSortOrderSet*) override { return noSupport(); }
    HRESULT MAPI_STDCALL QueryRows(LONG count, ULONG flags, LPSRowSet* out) override {
        if (!out) return FErr.fail(MAPI_E_INVALID_PARAMETER, "QueryRows needs an output pointer");
        *out = nullptr;
        ensureKeys();
        size_t from, to;
        // A forward read takes up to count rows from the cursor on. A backward read takes the
        // count rows just before it. For example, FPos 5 and count -3 read rows 2 to 4, and a
        // count larger than FPos stops at row 0.
        if (count >= 0) {
            from = std::min(FPos, FKeys.size());
            to = std::min(FKeys.size(), from + size_t(count));
        } else {
            to = std::min(FPos, FKeys.size());
            from = to >= size_t(-int64_t(count)) ? to - size_t(-int64_t(count)) : 0;
        }
        void* p = nullptr;
        // Room is allocated for every row of the range plus one.
        if (MAPIAllocateBuffer(ULONG(CbNewSRowSet(ULONG(to - from) + 1)), &p) != S_OK)
            return FErr.fail(MAPI_E_NOT_ENOUGH_MEMORY, "out of memory");
        auto* set = static_cast<LPSRowSet>(p);
        set->cRows = 0;
        // A batch at a time: one read serves many rows, and a long table is
        // never held twice in memory, once as values and once as rows.
        constexpr size_t Batch = 512;
        std::vector<uint32_t> keys;
        std::vector<PropMap> maps;
        for (size_t start = from; start < to; start += Batch) {
            keys.assign(FKeys.begin() + std::ptrdiff_t(start),
                        FKeys.begin() + std::ptrdiff_t(std::min(to, start + Batch)));
            // With columns set, only their ids are asked for. Otherwise the reader returns every
            // value and each row shows all of them.
            HRESULT hr = FRowsFn(keys, FColumnsSet ? &FColumnIds : nullptr, maps);
            if (FAILED(hr)) {
                freeRows(set);
                return FErr.fail(hr, "the rows of the table cannot be read");
            }
            // One map per key is guaranteed whatever the reader returned; a missing map gives a
            // row whose columns all read as missing.
            maps.resize(keys.size());
            for (PropMap& m : maps) {
                std::vector<ULONG> all;
                if (!FColumnsSet)
                    for (auto& [id, v] : m)
                        all.push_back(v.tag);
                const std::vector<ULONG>& cols = FColumnsSet ? FColumns : all;
                void* rp = nullptr;
                // At least one SPropValue is allocated, so a row with no columns still gets a
                // buffer of its own.
                if (MAPIAllocateBuffer(ULONG(sizeof(SPropValue) * std::max<size_t>(cols.size(), 1)), &rp) !=
                    S_OK) {
                    freeRows(set);
                    return FErr.fail(MAPI_E_NOT_ENOUGH_MEMORY, "out of memory");
                }
                auto* props = static_cast<LPSPropValue>(rp);
                for (size_t c = 0; c < cols.size(); ++c)
                    FillValue(m, cols[c], props[c], props);
                // cRows is raised only after a row's buffer exists, so freeRows on failure
                // releases exactly the rows already built.
                SRow& row = set->aRow[set->cRows++];
                row.ulAdrEntryPad = 0;
                row.cValues = ULONG(cols.size());
                row.lpProps = props;
            }
        }
        // TBL_NOADVANCE leaves the cursor where it was. Otherwise a forward read moves the cursor
        // past the rows it returned, and a backward read moves it onto the first of them.
        if (!(flags & TBL_NOADVANCE)) FPos = count >= 0 ? to : from;
        *out = set;
        return S_OK;
    }
    HRESULT MAPI_STDCALL Abort() override { return S_OK; }
    HRESULT MAPI_STDCALL ExpandRow(ULONG, LPBYTE, ULONG, ULONG, LPSRowSet*, ULONG*) override {
        return noSupport();
    }
    HRESULT MAPI_STDCALL CollapseRow(ULONG, LPBYTE, ULONG, ULONG*) override { return noSupport(); }
    HRESULT MAPI_STDCALL WaitForCompletion(ULONG, ULONG, ULONG* status) override {
        if (status) *status = 0;
        return S_OK;
    }
    HRESULT MAPI_STDCALL GetCollapseState(ULONG, ULONG, LPBYTE, ULONG*, LPBYTE*) override {
        return noSupport();
    }
    HRESULT MAPI_STDCALL SetCollapseState(ULONG, ULONG, LPBYTE, BOOKMARK*) override { return noSupport(); }

protected:
    bool supports(REFIID riid) const override { return riid == IID_IMAPITable; }

private:
    HRESULT noSupport() {
        return FErr.fail(MAPI_E_NO_SUPPORT, "the local provider's tables do not support this call");
    }
    void ensureKeys() {
        // The keys are read on the first call that needs them and never again, so rows added to or
        // removed from the store later do not change the table's length.
        if (!FKeysLoaded) {
            FKeys = FKeysFn();
            FKeysLoaded = true;
        }
    }
    static void freeRows(LPSRowSet set) {
        for (ULONG i = 0; i < set->cRows; ++i)
            MAPIFreeBuffer(set->aRow[i].lpProps);
        MAPIFreeBuffer(set);
    }

    // The key function and the row reader are the only links to the data; the table owns neither
    // the store nor the rows.
    std::function<std::vector<uint32_t>()> FKeysFn;
    RowsReader FRowsFn;
    std::vector<uint32_t> FKeys;
    bool FKeysLoaded = false;
    std::vector<ULONG> FColumns;
    std::vector<ULONG> FColumnIds;
    bool FColumnsSet = false;
    size_t FPos = 0;
};

} // namespace

LPMAPITABLE NewTable(std::function<std::vector<uint32_t>()> keys,
                     std::function<HRESULT(uint32_t, PropMap&)> row) {
    // Adapts a per-row reader to the batch form. It ignores the column ids and reads each key on
    // its own, so one failed key blanks that row instead of the whole batch.
    return new Table(std::move(keys), [row = std::move(row)](const std::vector<uint32_t>& batch,
                                                             const std::vector<ULONG>*,
                                                             std::vector<PropMap>& rows) {
        rows.assign(batch.size(), PropMap());
        for (size_t i = 0; i < batch.size(); ++i)
            if (FAILED(row(batch[i], rows[i])))
                rows[i].clear(); // gone since the table was read: every column reads as missing
        return S_OK;
    });
}

LPMAPITABLE NewBatchTable(std::function<std::vector<uint32_t>()> keys, RowsReader rows) {
    return new Table(std::move(keys), std::move(rows));
}

LPMAPITABLE NewStaticTable(std::vector<PropMap> rows) {
    // The rows are held behind a shared pointer that both functions keep alive for as long as the
    // table lives. The keys are simply the indexes 0 to n-1, so each read copies the map at that
    // index.
    auto shared = std::make_shared<std::vector<PropMap>>(std::move(rows));
    return NewTable(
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

} // namespace lmapi
