// The exported entry points of libmapi32.so.

#include "objects.h"
#include "profiles.h"

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <mutex>

// Exported symbols stay visible when the library is built with hidden default visibility.
#define LMAPI_EXPORT __attribute__((visibility("default")))

namespace {
std::once_flag FailOnceInit;
std::atomic<bool> FailNextLogon{false};
// Counts initialize calls; nothing else in this file reads it.
std::atomic<int> InitCount{0};
} // namespace

extern "C" {

LMAPI_EXPORT HRESULT MAPI_STDCALL MAPIInitialize(LPVOID) {
    ++InitCount;
    return S_OK;
}

LMAPI_EXPORT void MAPI_STDCALL MAPIUninitialize() {
    // Extra uninitialize calls leave the count at zero instead of going negative.
    if (InitCount > 0) --InitCount;
}

LMAPI_EXPORT HRESULT MAPI_STDCALL MAPILogonEx(ULONG_PTR, LPTSTR profileName, LPTSTR, ULONG flags,
                                              LPMAPISESSION* session) {
    using namespace lmapi;
    if (!session) return MAPI_E_INVALID_PARAMETER;
    *session = nullptr;
    // Tests ask for one failing logon to exercise the caller's retry.
    std::call_once(FailOnceInit, [] {
        const char* v = std::getenv("LOCALMAPI_FAIL_LOGON_ONCE");
        FailNextLogon = v && std::strcmp(v, "1") == 0;
    });
    if (FailNextLogon.exchange(false)) return MAPI_E_CALL_FAILED;
    std::string name = TStrArg(profileName, flags);
    std::vector<ProfileEntry> profiles;
    std::string error;
    if (!LoadProfiles(profiles, error)) return MAPI_E_LOGON_FAILED;
    ProfileEntry* found = nullptr;
    // An explicit name takes precedence over MAPI_USE_DEFAULT. With neither, the logon fails.
    if (!name.empty()) {
        found = FindProfile(profiles, name);
    } else if (flags & MAPI_USE_DEFAULT) {
        // If several profiles are marked as default, the last one wins.
        for (auto& p : profiles)
            if (p.isDefault) found = &p;
    }
    if (!found) return MAPI_E_LOGON_FAILED;
    return NewSession(found->name, session);
}

LMAPI_EXPORT HRESULT MAPI_STDCALL MAPIAdminProfiles(ULONG, LPPROFADMIN* admin) {
    if (!admin) return MAPI_E_INVALID_PARAMETER;
    return lmapi::NewProfAdmin(admin);
}

// Answers this library's own path: here the stub and the MAPI library are
// the same file.
LMAPI_EXPORT BOOL MAPI_STDCALL FGetComponentPath(LPCSTR, LPSTR, LPSTR dllPath, DWORD cch, BOOL) {
    Dl_info info;
    // dladdr on one of this library's own functions gives the file it was loaded from.
    if (!dllPath || cch == 0 || !dladdr(reinterpret_cast<void*>(&FGetComponentPath), &info) ||
        !info.dli_fname)
        return FALSE;
    char resolved[PATH_MAX];
    // Falls back to the unresolved name when realpath fails.
    const char* path = realpath(info.dli_fname, resolved) ? resolved : info.dli_fname;
    size_t len = std::strlen(path);
    // When the buffer is too small, an empty string is written and FALSE is returned.
    if (len + 1 > cch) {
        dllPath[0] = 0;
        return FALSE;
    }
    std::memcpy(dllPath, path, len + 1);
    return TRUE;
}
}
