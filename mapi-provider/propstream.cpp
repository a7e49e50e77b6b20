/*
 * An IStream over an in-memory copy of one property's bytes, made by NewPropStream for
 * PropObject::OpenProperty. Reads, writes, seeks and size changes touch only the copy. Commit, and
 * the release of a stream with unsaved writes, pass the bytes to the commit function. The stream
 * holds a reference on its owner, so that function keeps a live object to write to.
 */
#include "propobject.h"

namespace lmapi {

namespace {

class PropStream final : public RefCounted<IStream> {
public:
    PropStream(IUnknown* owner, std::string data, bool writable,
               std::function<HRESULT(const std::string&)> commit)
        : FOwner(owner), FData(std::move(data)), FWritable(writable), FCommit(std::move(commit)) {
        // This reference is dropped in the destructor only after the final commit.
        FOwner->AddRef();
    }

    HRESULT MAPI_STDCALL Read(void* pv, ULONG cb, ULONG* pcbRead) override {
        if (!pv && cb) return STG_E_INVALIDPOINTER;
        // Reading at or past the end returns S_OK with zero bytes, which tells the caller the
        // stream has ended.
        size_t n = FPos < FData.size() ? std::min<size_t>(cb, FData.size() - FPos) : 0;
        if (n) std::memcpy(pv, FData.data() + FPos, n);
        FPos += n;
        if (pcbRead) *pcbRead = ULONG(n);
        return S_OK;
    }
    HRESULT MAPI_STDCALL Write(const void* pv, ULONG cb, ULONG* pcbWritten) override {
        if (!FWritable) return STG_E_ACCESSDENIED;
        if (!pv && cb) return STG_E_INVALIDPOINTER;
        // Writing past the end grows the data and zero-fills any gap left by seeking beyond it:
        // with 4 bytes, a seek to 10 and a 2-byte write give 12 bytes, with bytes 4 to 9 set to
        // zero.
        if (FPos + cb > FData.size()) FData.resize(FPos + cb);
        if (cb) std::memcpy(FData.data() + FPos, pv, cb);
        FPos += cb;
        FDirty = true;
        if (pcbWritten) *pcbWritten = cb;
        return S_OK;
    }
    HRESULT MAPI_STDCALL Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPos) override {
        int64_t base = origin == STREAM_SEEK_SET   ? 0
                       : origin == STREAM_SEEK_CUR ? int64_t(FPos)
                                                   : int64_t(FData.size());
        if (origin > STREAM_SEEK_END) return STG_E_INVALIDFUNCTION;
        int64_t p = base + move.QuadPart;
        if (p < 0) return STG_E_INVALIDFUNCTION;
        // Positions beyond the end are allowed; a read there returns nothing, and a write extends
        // the data.
        FPos = size_t(p);
        if (newPos) newPos->QuadPart = FPos;
        return S_OK;
    }
    HRESULT MAPI_STDCALL SetSize(ULARGE_INTEGER size) override {
        if (!FWritable) return STG_E_ACCESSDENIED;
        // Sizes above 0x7FFFFFFF are refused, so the length fits a signed 32-bit count.
        if (size.QuadPart > 0x7FFFFFFF) return STG_E_MEDIUMFULL;
        FData.resize(size_t(size.QuadPart));
        FDirty = true;
        return S_OK;
    }
    HRESULT MAPI_STDCALL CopyTo(IStream* target, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                                ULARGE_INTEGER* pcbWritten) override {
        if (!target) return STG_E_INVALIDPOINTER;
        // The position moves by the bytes taken from this stream, even when the target writes
        // fewer of them or fails.
        size_t avail = FPos < FData.size() ? FData.size() - FPos : 0;
        size_t n = size_t(std::min<uint64_t>(cb.QuadPart, avail));
        ULONG written = 0;
        HRESULT hr = n ? target->Write(FData.data() + FPos, ULONG(n), &written) : S_OK;
        FPos += n;
        if (pcbRead) pcbRead->QuadPart = n;
        if (pcbWritten) pcbWritten->QuadPart = written;
        return hr;
    }
    HRESULT MAPI_STDCALL Commit(DWORD) override {
        if (!FWritable) return STG_E_ACCESSDENIED;
        // Unchanged data is not sent again, so two Commits in a row write once; a failed commit
        // leaves the data dirty for another Commit or for the destructor.
        if (!FDirty) return S_OK;
        HRESULT hr = FCommit(FData);
        if (SUCCEEDED(hr)) FDirty = false;
        return hr;
    }
    // Nothing is undone, because writes are already in the copy.
    HRESULT MAPI_STDCALL Revert() override { return S_OK; }
    HRESULT MAPI_STDCALL LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
        return STG_E_INVALIDFUNCTION;
    }
    HRESULT MAPI_STDCALL UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
        return STG_E_INVALIDFUNCTION;
    }
    HRESULT MAPI_STDCALL Stat(STATSTG* st, DWORD) override {
        if (!st) return STG_E_INVALIDPOINTER;
        std::memset(st, 0, sizeof(*st));
        st->type = STGTY_STREAM;
        st->cbSize.QuadPart = FData.size();
        st->grfMode = FWritable ? STGM_READWRITE : STGM_READ;
        return S_OK;
    }
    HRESULT MAPI_STDCALL Clone(IStream** out) override {
        if (out) *out = nullptr;
        return MAPI_E_NO_SUPPORT;
    }

protected:
    // The result of that final commit is dropped, since a destructor cannot return it.
    ~PropStream() override {
        // Like the PST provider, a written stream that is released without
        // Commit still reaches its object.
        if (FWritable && FDirty) FCommit(FData);
        FOwner->Release();
    }
    bool supports(REFIID riid) const override { return riid == IID_IStream || riid == IID_ISequentialStream; }

private:
    IUnknown* FOwner;
    std::string FData;
    size_t FPos = 0;
    bool FWritable;
    bool FDirty = false;
    std::function<HRESULT(const std::string&)> FCommit;
};

} // namespace

IStream* NewPropStream(IUnknown* owner, std::string data, bool writable,
                       std::function<HRESULT(const std::string&)> commit) {
    return new PropStream(owner, std::move(data), writable, std::move(commit));
}

} // namespace lmapi
