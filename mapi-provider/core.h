#pragma once

// Internals of the local MAPI provider: property values as stored, text
// conversions, the reference-counted object base and the error record every
// object keeps for GetLastError.

#include "outlook/mapi/mapi.h"

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace lmapi {

// ---- text -------------------------------------------------------------------
std::u16string Utf8ToUtf16(const std::string& s);
std::string Utf16ToUtf8(const std::u16string& s);
std::string Cp1252ToUtf8(const std::string& s);
std::string Utf8ToCp1252(const std::string& s);
// A LPTSTR argument as UTF-8, wide when MAPI_UNICODE is in the flags.
std::string TStrArg(const void* p, ULONG flags);
std::u16string WStr(const char16_t* p);

// ---- property values --------------------------------------------------------
// A value as kept in memory and in the store file: the tag with its type and
// the bytes of the value (little-endian numbers; PT_UNICODE as UTF-16LE
// without terminator; multi-valued: a 4-byte count, then each element, with a
// 4-byte length in front of variable-sized ones).
struct PropVal {
    ULONG tag = 0;
    std::string data;
};
using PropMap = std::map<ULONG, PropVal>; // keyed by property id

// Values longer than this are not handed out by GetProps or tables; callers
// read them through OpenProperty.
constexpr size_t MaxInlineValue = size_t{16} * 1024;

// Bytes of one value of a fixed-size property type; 0 for the others.
size_t FixedSize(ULONG type);
bool EncodeValue(const SPropValue& v, PropVal& out); // false: type not supported
// Fills dst (tag included) from the stored value, allocating with
// MAPIAllocateMore on root. requestedTag decides the type handed out.
void DecodeValue(const PropVal& v, ULONG requestedTag, SPropValue& dst, void* root);
// Looks up the requested tag in a map and fills dst, or an error value.
// Returns false when the value is an error (missing or too large).
bool FillValue(const PropMap& props, ULONG requestedTag, SPropValue& dst, void* root);

PropVal MakeLong(ULONG tag, int32_t v);
PropVal MakeBool(ULONG tag, bool v);
PropVal MakeBinary(ULONG tag, const std::string& bytes);
PropVal MakeUnicode(ULONG tag, const std::u16string& s);
PropVal MakeUnicode8(ULONG tag, const std::string& utf8);
PropVal MakeTime(ULONG tag, uint64_t fileTime);
PropVal MakeMVBinary(ULONG tag, const std::vector<std::string>& values);
void Put(PropMap& m, const PropVal& v);
const PropVal* Find(const PropMap& m, ULONG tagOrId);
std::u16string GetUnicode(const PropMap& m, ULONG tag);
std::string GetBinary(const PropMap& m, ULONG tag);
bool GetBool(const PropMap& m, ULONG tag);
int32_t GetLong(const PropMap& m, ULONG tag, int32_t def = 0);
uint64_t GetTime(const PropMap& m, ULONG tag);
uint64_t NowFileTime();

// ---- memory -----------------------------------------------------------------
template <class T> T* AllocMore(size_t n, void* root) {
    void* p = nullptr;
    if (n == 0) n = 1;
    MAPIAllocateMore(ULONG(n), root, &p);
    return static_cast<T*>(p);
}
LPSPropTagArray AllocTagArray(const std::vector<ULONG>& tags);

// ---- errors -----------------------------------------------------------------
// A failure with the text GetLastError answers for it.
class ErrorInfo {
public:
    HRESULT fail(HRESULT hr, const std::string& text);
    HRESULT ok() { return S_OK; }
    HRESULT lastError(HRESULT hr, ULONG flags, LPMAPIERROR* out) const;

private:
    HRESULT FLastCode = 0;
    std::string FLastText;
};
std::string ErrorName(HRESULT hr);

// ---- reference counting -------------------------------------------------------
// Implements IUnknown for a class deriving from one MAPI interface. The
// derived class answers which IIDs it supports.
template <class I> class RefCounted : public I {
public:
    HRESULT MAPI_STDCALL QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return MAPI_E_INVALID_PARAMETER;
        if (riid == IID_IUnknown || supports(riid)) {
            *ppv = static_cast<I*>(this);
            this->AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return MAPI_E_INTERFACE_NOT_SUPPORTED;
    }
    ULONG MAPI_STDCALL AddRef() override { return ++FRefs; }
    ULONG MAPI_STDCALL Release() override {
        ULONG n = --FRefs;
        if (n == 0) delete this;
        return n;
    }

protected:
    virtual ~RefCounted() = default;
    virtual bool supports(REFIID riid) const = 0;

private:
    std::atomic<ULONG> FRefs{1};
};

// Adds GetLastError, which every MAPI interface here but IStream has, over
// the object's own record of its last failure.
template <class I> class ErrorReporting : public RefCounted<I> {
public:
    HRESULT MAPI_STDCALL GetLastError(HRESULT hr, ULONG flags, LPMAPIERROR* out) override {
        return FErr.lastError(hr, flags, out);
    }

protected:
    HRESULT noSupport(const char* what) {
        return FErr.fail(MAPI_E_NO_SUPPORT, std::string(what) + " is not supported by the local provider");
    }

    ErrorInfo FErr;
};

template <class T> struct ComPtr {
    T* p = nullptr;
    ComPtr() = default;
    explicit ComPtr(T* q) : p(q) {}
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ~ComPtr() { reset(); }
    void reset(T* q = nullptr) {
        if (p) p->Release();
        p = q;
    }
    T* operator->() const { return p; }
    T** put() {
        reset();
        return &p;
    }
    T* detach() {
        T* q = p;
        p = nullptr;
        return q;
    }
};

} // namespace lmapi
