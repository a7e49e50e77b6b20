// A stand-in MAPI library for the loader tests. It answers FGetComponentPath
// with the real provider's path and forwards the MAPI entry points to that
// provider, writing one line per call of interest to a log file, so a test
// can tell whether (and how) the program asked it. The session and profile
// administration objects are wrapped to see Logoff and DeleteProfile too.
//
// Environment (read at each call):
//   COUNTING_STUB_LOG                file the lines are appended to
//   COUNTING_STUB_TARGET             path of the real provider library
//   COUNTING_STUB_FAIL_QUALIFIERS    n: FGetComponentPath answers FALSE for
//                                    the first n qualifiers (Outlook,
//                                    language resources, none)

#include "outlook/mapi/mapi.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string>

namespace {

// Opens, writes and closes the file for every line, so lines are on disk even if the process dies.
// An unset or empty COUNTING_STUB_LOG drops the line.
void Log(const std::string& line) {
    // Read on every call, so a test can change or clear the variable between calls.
    const char* path = std::getenv("COUNTING_STUB_LOG");
    if (!path || !*path) return;
    if (FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, "%s\n", line.c_str());
        std::fclose(f);
    }
}

// Handle of the provider library, opened on first need and closed by OnUnload.
void* real = nullptr;

// Opens the provider once and caches the handle. If COUNTING_STUB_TARGET is unset or empty, or
// dlopen fails, this answers null and tries again on the next call.
void* Real() {
    if (!real) {
        const char* target = std::getenv("COUNTING_STUB_TARGET");
        // RTLD_NOW resolves the provider's symbols at load time; RTLD_LOCAL keeps them out of the
        // global scope, so they are reached only through dlsym here.
        if (target && *target) real = dlopen(target, RTLD_NOW | RTLD_LOCAL);
    }
    return real;
}

// Looks up one entry point of the provider cast to the caller's function type; null when the
// provider or the symbol is missing, and every caller checks for that.
template <class F> F RealSymbol(const char* name) {
    void* lib = Real();
    return lib ? reinterpret_cast<F>(dlsym(lib, name)) : nullptr;
}

// Writes "load" when the library is loaded, so a test can count loads in the log.
__attribute__((constructor)) void OnLoad() {
    Log("load");
}
// The provider goes when the stub goes, so the next load starts afresh.
__attribute__((destructor)) void OnUnload() {
    // Closes the provider only if it was opened.
    if (real) dlclose(real);
}

// The IUnknown part of a wrapper that hands every other call to the
// provider's own object: the wrapper answers for its interface and releases
// the inner object with its last reference.
template <class I> class TForwarding : public I {
public:
    // Takes over the one reference the caller got on inner; FRefs starts at 1 to match it.
    TForwarding(I* inner, REFIID iid) : FInner(inner), FIID(iid) {}
    virtual ~TForwarding() = default;
    // Answers IUnknown and its own interface with itself, so calls stay on the wrapper; other
    // interfaces come from the inner object and are not wrapped.
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == FIID) {
            AddRef();
            *ppv = this;
            return S_OK;
        }
        return FInner->QueryInterface(riid, ppv);
    }
    ULONG AddRef() override { return ++FRefs; }
    // On the last release the inner reference is given back before the wrapper deletes itself.
    ULONG Release() override {
        ULONG refs = --FRefs;
        if (refs == 0) {
            FInner->Release();
            delete this;
        }
        return refs;
    }

protected:
    I* FInner;

private:
    // Holds a reference to the IID passed in, which here is always one of the global IID
    // constants.
    const IID& FIID;
    ULONG FRefs = 1;
};

// Forwards every IMAPISession method unchanged; only Logoff is logged.
class CountingSession final : public TForwarding<IMAPISession> {
public:
    explicit CountingSession(IMAPISession* inner) : TForwarding(inner, IID_IMAPISession) {}
    HRESULT GetLastError(HRESULT a, ULONG b, LPMAPIERROR* c) override {
        return FInner->GetLastError(a, b, c);
    }
    HRESULT GetMsgStoresTable(ULONG a, LPMAPITABLE* b) override { return FInner->GetMsgStoresTable(a, b); }
    HRESULT OpenMsgStore(ULONG_PTR a, ULONG b, LPENTRYID c, LPCIID d, ULONG e, LPMDB* f) override {
        return FInner->OpenMsgStore(a, b, c, d, e, f);
    }
    HRESULT OpenAddressBook(ULONG_PTR a, LPCIID b, ULONG c, LPADRBOOK* d) override {
        return FInner->OpenAddressBook(a, b, c, d);
    }
    HRESULT OpenProfileSection(LPMAPIUID a, LPCIID b, ULONG c, LPPROFSECT* d) override {
        return FInner->OpenProfileSection(a, b, c, d);
    }
    HRESULT GetStatusTable(ULONG a, LPMAPITABLE* b) override { return FInner->GetStatusTable(a, b); }
    HRESULT OpenEntry(ULONG a, LPENTRYID b, LPCIID c, ULONG d, ULONG* e, LPUNKNOWN* f) override {
        return FInner->OpenEntry(a, b, c, d, e, f);
    }
    HRESULT CompareEntryIDs(ULONG a, LPENTRYID b, ULONG c, LPENTRYID d, ULONG e, ULONG* f) override {
        return FInner->CompareEntryIDs(a, b, c, d, e, f);
    }
    HRESULT Advise(ULONG a, LPENTRYID b, ULONG c, LPMAPIADVISESINK d, ULONG_PTR* e) override {
        return FInner->Advise(a, b, c, d, e);
    }
    HRESULT Unadvise(ULONG_PTR a) override { return FInner->Unadvise(a); }
    HRESULT MessageOptions(ULONG_PTR a, ULONG b, LPTSTR c, LPMESSAGE d) override {
        return FInner->MessageOptions(a, b, c, d);
    }
    HRESULT QueryDefaultMessageOpt(LPTSTR a, ULONG b, ULONG* c, LPSPropValue* d) override {
        return FInner->QueryDefaultMessageOpt(a, b, c, d);
    }
    HRESULT EnumAdrTypes(ULONG a, ULONG* b, LPTSTR** c) override { return FInner->EnumAdrTypes(a, b, c); }
    HRESULT QueryIdentity(ULONG* a, LPENTRYID* b) override { return FInner->QueryIdentity(a, b); }
    // Logged before forwarding, so the line appears even if the provider's Logoff fails.
    HRESULT Logoff(ULONG_PTR a, ULONG b, ULONG c) override {
        Log("Logoff");
        return FInner->Logoff(a, b, c);
    }
    HRESULT SetDefaultStore(ULONG a, ULONG b, LPENTRYID c) override {
        return FInner->SetDefaultStore(a, b, c);
    }
    HRESULT AdminServices(ULONG a, LPSERVICEADMIN* b) override { return FInner->AdminServices(a, b); }
    HRESULT ShowForm(ULONG_PTR a, LPMDB b, LPMAPIFOLDER c, LPCIID d, ULONG e, LPMESSAGE f, ULONG g, ULONG h,
                     ULONG i, ULONG j, LPSTR k) override {
        return FInner->ShowForm(a, b, c, d, e, f, g, h, i, j, k);
    }
    HRESULT PrepareForm(LPCIID a, LPMESSAGE b, ULONG* c) override { return FInner->PrepareForm(a, b, c); }
};

// Forwards every IProfAdmin method; only CreateProfile and DeleteProfile are logged.
class CountingProfAdmin final : public TForwarding<IProfAdmin> {
public:
    explicit CountingProfAdmin(IProfAdmin* inner) : TForwarding(inner, IID_IProfAdmin) {}
    HRESULT GetLastError(HRESULT a, ULONG b, LPMAPIERROR* c) override {
        return FInner->GetLastError(a, b, c);
    }
    HRESULT GetProfileTable(ULONG a, LPMAPITABLE* b) override { return FInner->GetProfileTable(a, b); }
    HRESULT CreateProfile(LPTSTR a, LPTSTR b, ULONG_PTR c, ULONG d) override {
        // Logged after the call with the result as eight hex digits, so a test sees both the
        // profile name and whether creation worked; a null name logs as empty.
        HRESULT hr = FInner->CreateProfile(a, b, c, d);
        char result[16];
        std::snprintf(result, sizeof(result), "%08X", unsigned(hr));
        Log(std::string("CreateProfile ") + (a ? a : "") + " " + result);
        return hr;
    }
    HRESULT DeleteProfile(LPTSTR a, ULONG b) override {
        // Logged before forwarding, with the profile name, or empty when null.
        Log(std::string("DeleteProfile ") + (a ? a : ""));
        return FInner->DeleteProfile(a, b);
    }
    HRESULT ChangeProfilePassword(LPTSTR a, LPTSTR b, LPTSTR c, ULONG d) override {
        return FInner->ChangeProfilePassword(a, b, c, d);
    }
    HRESULT CopyProfile(LPTSTR a, LPTSTR b, LPTSTR c, ULONG_PTR d, ULONG e) override {
        return FInner->CopyProfile(a, b, c, d, e);
    }
    HRESULT RenameProfile(LPTSTR a, LPTSTR b, LPTSTR c, ULONG_PTR d, ULONG e) override {
        return FInner->RenameProfile(a, b, c, d, e);
    }
    HRESULT SetDefaultProfile(LPTSTR a, ULONG b) override { return FInner->SetDefaultProfile(a, b); }
    HRESULT AdminServices(LPTSTR a, LPTSTR b, ULONG_PTR c, ULONG d, LPSERVICEADMIN* e) override {
        return FInner->AdminServices(a, b, c, d, e);
    }
};

} // namespace

extern "C" {

// Logs every query with component, qualifier, buffer size and install flag, then answers the
// provider's path.
BOOL MAPI_STDCALL FGetComponentPath(LPCSTR szComponent, LPSTR szQualifier, LPSTR szDllPath,
                                    DWORD cchBufferSize, BOOL fInstallComponent) {
    Log(std::string("FGetComponentPath ") + (szComponent ? szComponent : "") + " " +
        (szQualifier ? szQualifier : "(none)") + " " + std::to_string(cchBufferSize) + " " +
        std::to_string(fInstallComponent));
    // Ranks the query: 0 for an Outlook qualifier, 1 for a qualifier containing
    // "LanguageResources", 2 for none. With COUNTING_STUB_FAIL_QUALIFIERS=2, ranks 0 and 1 fail
    // and only the query without a qualifier succeeds; 3 fails all of them.
    int kind = !szQualifier ? 2 : std::strstr(szQualifier, "LanguageResources") ? 1 : 0;
    const char* fail = std::getenv("COUNTING_STUB_FAIL_QUALIFIERS");
    if (fail && kind < std::atoi(fail)) return FALSE;
    const char* target = std::getenv("COUNTING_STUB_TARGET");
    // snprintf cuts the path to cchBufferSize and always terminates it; an unset target gives an
    // empty path while still answering TRUE.
    std::snprintf(szDllPath, cchBufferSize, "%s", target ? target : "");
    return TRUE;
}

// Logged even when the provider cannot be found, in which case the call fails with
// MAPI_E_CALL_FAILED.
HRESULT MAPI_STDCALL MAPIInitialize(LPVOID lpMapiInit) {
    Log("MAPIInitialize");
    auto f = RealSymbol<LPMAPIINITIALIZE>("MAPIInitialize");
    return f ? f(lpMapiInit) : MAPI_E_CALL_FAILED;
}

// Always logged; forwarded only if the provider has the symbol.
void MAPI_STDCALL MAPIUninitialize() {
    Log("MAPIUninitialize");
    if (auto f = RealSymbol<LPMAPIUNINITIALIZE>("MAPIUninitialize")) f();
}

// Logs the profile name, or "(none)" when null, and the flags in hex, then forwards the call.
HRESULT MAPI_STDCALL MAPILogonEx(ULONG_PTR ulUIParam, LPTSTR lpszProfileName, LPTSTR lpszPassword,
                                 ULONG flFlags, LPMAPISESSION* lppSession) {
    char flags[16];
    std::snprintf(flags, sizeof(flags), "%X", unsigned(flFlags));
    Log(std::string("MAPILogonEx ") + (lpszProfileName ? lpszProfileName : "(none)") + " " + flags);
    auto f = RealSymbol<LPMAPILOGONEX>("MAPILogonEx");
    if (!f) return MAPI_E_CALL_FAILED;
    HRESULT hr = f(ulUIParam, lpszProfileName, lpszPassword, flFlags, lppSession);
    // Any non-negative HRESULT counts as success. The returned session is wrapped so its Logoff is
    // seen, and the wrapper owns the provider's reference.
    if (hr >= 0 && *lppSession) *lppSession = new CountingSession(*lppSession);
    return hr;
}

// The allocators are forwarded without logging; without a provider they report
// MAPI_E_NOT_ENOUGH_MEMORY.
SCODE MAPI_STDCALL MAPIAllocateBuffer(ULONG cbSize, LPVOID* lppBuffer) {
    auto f = RealSymbol<LPMAPIALLOCATEBUFFER>("MAPIAllocateBuffer");
    return f ? f(cbSize, lppBuffer) : MAPI_E_NOT_ENOUGH_MEMORY;
}

SCODE MAPI_STDCALL MAPIAllocateMore(ULONG cbSize, LPVOID lpObject, LPVOID* lppBuffer) {
    auto f = RealSymbol<LPMAPIALLOCATEMORE>("MAPIAllocateMore");
    return f ? f(cbSize, lpObject, lppBuffer) : MAPI_E_NOT_ENOUGH_MEMORY;
}

// Answers 0 when the provider is missing.
ULONG MAPI_STDCALL MAPIFreeBuffer(LPVOID lpBuffer) {
    auto f = RealSymbol<LPMAPIFREEBUFFER>("MAPIFreeBuffer");
    return f ? f(lpBuffer) : 0;
}

// Not logged itself; its profile administration object is wrapped on success so CreateProfile and
// DeleteProfile show in the log.
HRESULT MAPI_STDCALL MAPIAdminProfiles(ULONG ulFlags, LPPROFADMIN* lppProfAdmin) {
    auto f = RealSymbol<LPMAPIADMINPROFILES>("MAPIAdminProfiles");
    if (!f) return MAPI_E_CALL_FAILED;
    HRESULT hr = f(ulFlags, lppProfAdmin);
    if (hr >= 0 && *lppProfAdmin) *lppProfAdmin = new CountingProfAdmin(*lppProfAdmin);
    return hr;
}

} // extern "C"
