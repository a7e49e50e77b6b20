/*
 * Keeps MAPI profiles in a line-based text file and exposes them through the profile
 * administration, service administration and session objects. Every read runs under a shared
 * advisory lock and every change under an exclusive one. UpdateProfiles reads the whole file, lets
 * a callback edit the in-memory list, then writes it back through a temporary file and a rename.
 * ProfAdmin hands out ServiceAdmin objects for one profile. Session lists that profile's store
 * services as a table and opens a store from one of the entry ids in that table, using the profile
 * only to find a display name.
 */
#include "profiles.h"

#include "objects.h"
#include "storedb.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lmapi {

namespace {

// Escapes backslashes, LF and CR so that any value fits on one "Key=value" line; Unescape reverses
// it.
std::string Escape(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

// A backslash followed by any other character yields that character, so "\\\\" gives one
// backslash; a lone backslash at the very end is kept as it is.
std::string Unescape(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            char n = s[++i];
            out += n == 'n' ? '\n' : n == 'r' ? '\r' : n;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Decodes pairs of hex digits, either case. A character that is not a hex digit counts as 0, and
// an odd last digit is dropped, so "ABC" gives the single byte 0xAB.
std::string FromHex(const std::string& hex) {
    std::string out;
    auto val = [](char c) {
        return c >= '0' && c <= '9'   ? c - '0'
               : c >= 'A' && c <= 'F' ? c - 'A' + 10
               : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                      : 0;
    };
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(char(val(hex[i]) * 16 + val(hex[i + 1])));
    return out;
}

// Creates each directory along the path, like "mkdir -p", with mode 0700. It calls mkdir at each
// '/' after the first character and at the end of the path, and ignores errors such as an existing
// directory.
void MakeFolders(const std::string& path) {
    std::string cur;
    for (size_t i = 0; i < path.size(); ++i) {
        cur += path[i];
        // For "/a/b" this calls mkdir on "/a/" and then "/a/b"; the leading '/' alone is skipped.
        if ((path[i] == '/' && i > 0) || i + 1 == path.size()) ::mkdir(cur.c_str(), 0700);
    }
}

// An advisory lock on a file beside the profiles, so that the program and
// the admin tool do not write over each other.
class ProfileLock {
public:
    // Creates the profile folder first so that the lock file can be made on the first run. If the
    // open fails, no lock is held and the caller goes on anyway.
    explicit ProfileLock(bool exclusive) {
        std::string folder = ProfileFolder();
        MakeFolders(folder);
        // The lock lives on a separate file, not on profiles.ini, because the writer replaces
        // profiles.ini by rename and a lock on the old inode would no longer guard the new file.
        FFd = ::open((folder + "/profiles.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        // flock blocks until it gets the lock: shared for readers, exclusive for UpdateProfiles.
        if (FFd >= 0) ::flock(FFd, exclusive ? LOCK_EX : LOCK_SH);
    }
    // Unlocks explicitly; closing the descriptor would also drop the flock.
    ~ProfileLock() {
        if (FFd >= 0) {
            ::flock(FFd, LOCK_UN);
            ::close(FFd);
        }
    }

private:
    int FFd = -1;
};

// Parses the INI-like file. "[Profile]" starts a profile, "[Service]" starts a service in the
// current profile, and any later "Key=value" lines go to the service if one is open, else to the
// profile. The caller must hold a ProfileLock.
bool ReadProfilesUnlocked(std::vector<ProfileEntry>& out, std::string& error) {
    out.clear();
    std::ifstream in(ProfileFile(), std::ios::binary);
    // A missing or unreadable file counts as an empty profile list, not an error.
    if (!in) return true; // no file yet: no profiles
    std::string line;
    // These point into out and its services vectors. They are refreshed after each emplace_back,
    // since growing a vector can move its elements.
    ProfileEntry* profile = nullptr;
    ServiceEntry* service = nullptr;
    // Stray lines are skipped: lines without '=' and key lines before the first "[Profile]".
    // Unknown keys are ignored as well.
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == ';') continue;
        if (line == "[Profile]") {
            out.emplace_back();
            profile = &out.back();
            service = nullptr;
            continue;
        }
        if (line == "[Service]") {
            if (!profile) {
                error = "a service without a profile in " + ProfileFile();
                return false;
            }
            profile->services.emplace_back();
            service = &profile->services.back();
            continue;
        }
        size_t eq = line.find('=');
        // Only the text after the first '=' is unescaped; the key is used as written.
        if (eq == std::string::npos || !profile) continue;
        std::string key = line.substr(0, eq), value = Unescape(line.substr(eq + 1));
        if (service) {
            if (key == "Uid")
                service->uid = FromHex(value);
            else if (key == "Name")
                service->name = value;
            else if (key == "DisplayName")
                service->displayName = value;
            else if (key == "Path")
                service->path = value;
            else if (key == "DefaultStore")
                service->defaultStore = value == "1";
        } else {
            // Name and Default are read here only while no "[Service]" has been opened in this
            // profile; after that, keys go to the service.
            if (key == "Name")
                profile->name = value;
            else if (key == "Default")
                profile->isDefault = value == "1";
        }
    }
    // Every service must have a 16-byte uid because FindService compares exactly 16 bytes. A
    // missing or malformed uid gets a fresh random one, which reaches the file only when
    // UpdateProfiles writes it back.
    for (auto& p : out)
        for (auto& s : p.services)
            if (s.uid.size() != 16) s.uid = NewUid();
    return true;
}

// Serialises the whole list in the layout ReadProfilesUnlocked expects. Booleans are written as 0
// or 1 and uids as uppercase hex. The caller must hold the exclusive lock.
bool WriteProfilesUnlocked(const std::vector<ProfileEntry>& profiles, std::string& error) {
    std::ostringstream out;
    out << "; Profiles of the local MAPI provider\n";
    for (const auto& p : profiles) {
        out << "\n[Profile]\nName=" << Escape(p.name) << "\nDefault=" << (p.isDefault ? 1 : 0) << "\n";
        for (const auto& s : p.services) {
            out << "[Service]\nUid=" << HexOf(s.uid) << "\nName=" << Escape(s.name)
                << "\nDisplayName=" << Escape(s.displayName) << "\nPath=" << Escape(s.path)
                << "\nDefaultStore=" << (s.defaultStore ? 1 : 0) << "\n";
        }
    }
    std::string file = ProfileFile();
    // Writing to a side file and renaming it over profiles.ini means a reader sees either the old
    // file or the new one, never a half-written one.
    std::string tmp = file + ".tmp";
    {
        // The inner scope closes the stream before the rename.
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        f << out.str();
        f.flush();
        // Checked after flush so that buffered write errors are caught as well.
        if (!f) {
            error = "cannot write " + tmp;
            return false;
        }
    }
    if (std::rename(tmp.c_str(), file.c_str()) != 0) {
        error = "cannot replace " + file;
        return false;
    }
    return true;
}

// Finds the service whose 16-byte uid matches. A null uid matches nothing.
ServiceEntry* FindService(ProfileEntry& p, const void* uid) {
    for (auto& s : p.services)
        if (uid && std::memcmp(s.uid.data(), uid, 16) == 0) return &s;
    return nullptr;
}

// Only these two service names are accepted by CreateMsgService and listed as stores by the
// session.
bool IsStoreService(const std::string& name) {
    return name == "MSUPST MS" || name == "MSPST MS";
}

// Display name used in tables: the stored name, or else the file's base name without its last
// extension, or "Personal Folders" when there is no path yet. "/data/mail.pst" gives "mail", and
// ".pst" stays ".pst" because a leading dot is not treated as an extension.
std::u16string StoreDisplayName(const ServiceEntry& s) {
    if (!s.displayName.empty()) return Utf8ToUtf16(s.displayName);
    if (s.path.empty()) return u"Personal Folders";
    std::string base = BaseName(s.path);
    size_t dot = base.rfind('.');
    return Utf8ToUtf16(dot == std::string::npos || dot == 0 ? base : base.substr(0, dot));
}

} // namespace

// The folder comes from LOCALMAPI_PROFILE_DIR, then $XDG_CONFIG_HOME/localmapi, then
// $HOME/.config/localmapi, or "./.config/localmapi" when HOME is unset. Empty variables are
// skipped.
std::string ProfileFolder() {
    if (const char* dir = std::getenv("LOCALMAPI_PROFILE_DIR"); dir && *dir) return dir;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) return std::string(xdg) + "/localmapi";
    const char* home = std::getenv("HOME");
    return std::string(home ? home : ".") + "/.config/localmapi";
}

std::string ProfileFile() {
    return ProfileFolder() + "/profiles.ini";
}

// Reads a snapshot under a shared lock, so several readers can proceed together but none sees a
// write in progress.
bool LoadProfiles(std::vector<ProfileEntry>& out, std::string& error) {
    ProfileLock lock(false);
    return ReadProfilesUnlocked(out, error);
}

// Does a read-modify-write under one exclusive lock, so concurrent updaters cannot lose each
// other's changes. If the callback fails, nothing is written and its HRESULT is returned; it fills
// error itself.
HRESULT UpdateProfiles(const std::function<HRESULT(std::vector<ProfileEntry>&)>& change, std::string& error) {
    ProfileLock lock(true);
    std::vector<ProfileEntry> profiles;
    // A file that cannot be parsed stops the update, so a partly read list never overwrites it.
    if (!ReadProfilesUnlocked(profiles, error)) return MAPI_E_CORRUPT_DATA;
    HRESULT hr = change(profiles);
    if (FAILED(hr)) return hr;
    if (!WriteProfilesUnlocked(profiles, error)) return MAPI_E_DISK_ERROR;
    return hr;
}

// Returns a pointer into profiles, valid only until the vector is changed. Matching is
// case-insensitive through SameName.
ProfileEntry* FindProfile(std::vector<ProfileEntry>& profiles, const std::string& name) {
    for (auto& p : profiles)
        if (SameName(p.name, name)) return &p;
    return nullptr;
}

// Compares case-insensitively for ASCII letters only; other bytes, including UTF-8 sequences, must
// match exactly. "Work" equals "wORK".
bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Fills 16 bytes with the low byte of each random_device value.
std::string NewUid() {
    std::random_device rd;
    std::string uid(16, '\0');
    for (auto& c : uid)
        c = char(rd() & 0xFF);
    return uid;
}

// Encodes each byte as two uppercase hex digits, high nibble first, so bytes 0x0A 0xFF give
// "0AFF". FromHex reads this back.
std::string HexOf(const std::string& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Splits on either '/' or '\\' so paths written in both styles work; with no separator the whole
// string is returned.
std::string BaseName(const std::string& path) {
    size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

namespace {

// The saved profiles; MAPI_E_CORRUPT_DATA, recorded in err, when they cannot be read.
HRESULT LoadProfilesInto(std::vector<ProfileEntry>& profiles, ErrorInfo& err) {
    std::string error;
    // The detail text from LoadProfiles becomes the recorded error message.
    return LoadProfiles(profiles, error) ? S_OK : err.fail(MAPI_E_CORRUPT_DATA, error);
}

// ---- message service administration ---------------------------------------------
class ServiceAdmin final : public ErrorReporting<IMsgServiceAdmin> {
public:
    // Acts on one profile by name. The profile is looked up again on every call, so deleting or
    // renaming it elsewhere shows up as MAPI_E_NOT_FOUND.
    explicit ServiceAdmin(std::string profile) : FProfile(std::move(profile)) {}

    HRESULT MAPI_STDCALL GetMsgServiceTable(ULONG, LPMAPITABLE* out) override {
        if (!out) return FErr.fail(MAPI_E_INVALID_PARAMETER, "GetMsgServiceTable needs an output pointer");
        *out = nullptr;
        std::vector<ProfileEntry> profiles;
        if (HRESULT hr = LoadProfilesInto(profiles, FErr); FAILED(hr)) return hr;
        ProfileEntry* p = FindProfile(profiles, FProfile);
        if (!p) return FErr.fail(MAPI_E_NOT_FOUND, "the profile \"" + FProfile + "\" does not exist");
        std::vector<PropMap> rows;
        for (const auto& s : p->services) {
            PropMap m;
            // The service uid also serves as the row's instance key, so each row is keyed by its
            // service.
            Put(m, MakeBinary(PR_SERVICE_UID, s.uid));
            Put(m, MakeBinary(PR_INSTANCE_KEY, s.uid));
            Put(m, MakeUnicode8(PR_SERVICE_NAME_W, s.name));
            Put(m, MakeUnicode(PR_DISPLAY_NAME_W, StoreDisplayName(s)));
            // An unconfigured service has no path, so its row has no PR_PST_PATH column.
            if (!s.path.empty()) Put(m, MakeUnicode8(PR_PST_PATH_W, s.path));
            Put(m, MakeLong(PR_RESOURCE_FLAGS, 0));
            rows.push_back(std::move(m));
        }
        *out = NewStaticTable(std::move(rows));
        return S_OK;
    }
    HRESULT MAPI_STDCALL CreateMsgService(LPTSTR service, LPTSTR displayName, ULONG_PTR,
                                          ULONG flags) override {
        // Only the two store services can be created. The new service has no path until
        // ConfigureMsgService sets one.
        std::string name = TStrArg(service, flags);
        if (!IsStoreService(name))
            return FErr.fail(MAPI_E_NOT_FOUND, "the local provider has no message service \"" + name + "\"");
        std::string disp = TStrArg(displayName, flags);
        std::string error;
        HRESULT hr = UpdateProfiles(
            [&](std::vector<ProfileEntry>& profiles) {
                ProfileEntry* p = FindProfile(profiles, FProfile);
                if (!p) {
                    error = "the profile \"" + FProfile + "\" does not exist";
                    return MAPI_E_NOT_FOUND;
                }
                ServiceEntry s;
                s.uid = NewUid();
                s.name = name;
                s.displayName = disp;
                // The new service becomes the default store only when no service in the profile is
                // one yet, so the first store added becomes the default.
                bool anyDefault = false;
                for (auto& other : p->services)
                    anyDefault = anyDefault || other.defaultStore;
                s.defaultStore = !anyDefault;
                // Pushes a copy; s was filled before the push, so no pointer into services is
                // kept.
                p->services.push_back(s);
                return S_OK;
            },
            error);
        return FAILED(hr) ? FErr.fail(hr, error) : S_OK;
    }
    HRESULT MAPI_STDCALL DeleteMsgService(LPMAPIUID uid) override {
        std::string error;
        HRESULT hr = UpdateProfiles(
            [&](std::vector<ProfileEntry>& profiles) {
                ProfileEntry* p = FindProfile(profiles, FProfile);
                ServiceEntry* s = p ? FindService(*p, uid) : nullptr;
                if (!s) {
                    error = "no such message service in the profile";
                    return MAPI_E_NOT_FOUND;
                }
                // The index is recovered from the pointer's offset into the services array, since
                // erase needs an iterator.
                p->services.erase(p->services.begin() + (s - p->services.data()));
                return S_OK;
            },
            error);
        return FAILED(hr) ? FErr.fail(hr, error) : S_OK;
    }
    HRESULT MAPI_STDCALL CopyMsgService(LPMAPIUID, LPTSTR, LPCIID, LPCIID, LPVOID, ULONG_PTR,
                                        ULONG) override {
        return noSupport("CopyMsgService");
    }
    HRESULT MAPI_STDCALL RenameMsgService(LPMAPIUID, ULONG, LPTSTR) override {
        return noSupport("RenameMsgService");
    }
    // Reads the store path and display name from props; wide and ANSI tags are both accepted, and
    // a later value overrides an earlier one. Then it points the service at the file, creating the
    // file if it does not exist.
    HRESULT MAPI_STDCALL ConfigureMsgService(LPMAPIUID uid, ULONG_PTR, ULONG, ULONG count,
                                             LPSPropValue props) override {
        std::string path, display;
        bool haveDisplay = false;
        for (ULONG i = 0; props && i < count; ++i) {
            const SPropValue& v = props[i];
            if (v.ulPropTag == PR_PST_PATH_W)
                path = Utf16ToUtf8(WStr(v.Value.lpszW));
            else if (v.ulPropTag == PR_PST_PATH_A)
                path = Cp1252ToUtf8(v.Value.lpszA ? v.Value.lpszA : "");
            else if (v.ulPropTag == PR_DISPLAY_NAME_W) {
                display = Utf16ToUtf8(WStr(v.Value.lpszW));
                haveDisplay = true;
            } else if (v.ulPropTag == PR_DISPLAY_NAME_A) {
                display = Cp1252ToUtf8(v.Value.lpszA ? v.Value.lpszA : "");
                haveDisplay = true;
            }
        }
        std::string error;
        HRESULT hr = UpdateProfiles(
            [&](std::vector<ProfileEntry>& profiles) -> HRESULT {
                ProfileEntry* p = FindProfile(profiles, FProfile);
                ServiceEntry* s = p ? FindService(*p, uid) : nullptr;
                if (!s) {
                    error = "no such message service in the profile";
                    return MAPI_E_NOT_FOUND;
                }
                // With no path given, the service's current path is checked again, so a service
                // can be reconfigured with only a new display name.
                std::string target = path.empty() ? s->path : path;
                if (target.empty()) {
                    error = "the store file path (PR_PST_PATH) is missing";
                    return MAPI_E_UNCONFIGURED;
                }
                struct stat st;
                // When stat fails, the file is taken as absent and a new store is created. It is
                // named after the given display name, else the file's base name.
                if (::stat(target.c_str(), &st) != 0) {
                    std::string name = haveDisplay && !display.empty() ? display : BaseName(target);
                    HRESULT created = StoreDb::create(target, name, error);
                    if (FAILED(created)) return created;
                } else {
                    // An existing file is opened only to check that it is a store; the handle is
                    // dropped when this block ends.
                    std::shared_ptr<StoreDb> db;
                    HRESULT opened = StoreDb::open(target, db, error);
                    if (FAILED(opened)) return opened;
                }
                // The profile records the path only after the create or open succeeded, so a
                // failure leaves the profile unchanged.
                s->path = target;
                // A display name that is given but empty clears the stored one, so
                // StoreDisplayName falls back to the file name.
                if (haveDisplay) s->displayName = display;
                return S_OK;
            },
            error);
        return FAILED(hr) ? FErr.fail(hr, error) : S_OK;
    }
    HRESULT MAPI_STDCALL OpenProfileSection(LPMAPIUID, LPCIID, ULONG, LPPROFSECT*) override {
        return noSupport("OpenProfileSection");
    }
    HRESULT MAPI_STDCALL MsgServiceTransportOrder(ULONG, LPMAPIUID, ULONG) override {
        return noSupport("MsgServiceTransportOrder");
    }
    HRESULT MAPI_STDCALL AdminProviders(LPMAPIUID, ULONG, LPPROVIDERADMIN*) override {
        return noSupport("AdminProviders");
    }
    HRESULT MAPI_STDCALL SetPrimaryIdentity(LPMAPIUID, ULONG) override {
        return noSupport("SetPrimaryIdentity");
    }
    HRESULT MAPI_STDCALL GetProviderTable(ULONG, LPMAPITABLE*) override {
        return noSupport("GetProviderTable");
    }

protected:
    bool supports(REFIID riid) const override { return riid == IID_IMsgServiceAdmin; }

private:
    std::string FProfile;
};

// ---- profile administration ---------------------------------------------------
class ProfAdmin final : public ErrorReporting<IProfAdmin> {
public:
    // Builds a snapshot table of every profile's name and default flag; later changes to the file
    // do not update it.
    HRESULT MAPI_STDCALL GetProfileTable(ULONG, LPMAPITABLE* out) override {
        if (!out) return FErr.fail(MAPI_E_INVALID_PARAMETER, "GetProfileTable needs an output pointer");
        *out = nullptr;
        std::vector<ProfileEntry> profiles;
        if (HRESULT hr = LoadProfilesInto(profiles, FErr); FAILED(hr)) return hr;
        std::vector<PropMap> rows;
        for (const auto& p : profiles) {
            PropMap m;
            Put(m, MakeUnicode8(PR_DISPLAY_NAME_W, p.name));
            Put(m, MakeBool(PR_DEFAULT_PROFILE, p.isDefault));
            rows.push_back(std::move(m));
        }
        *out = NewStaticTable(std::move(rows));
        return S_OK;
    }
    HRESULT MAPI_STDCALL CreateProfile(LPTSTR name, LPTSTR, ULONG_PTR, ULONG flags) override {
        std::string n = TStrArg(name, flags);
        // Profile names must be non-empty and on one line.
        if (n.empty() || n.find_first_of("\r\n") != std::string::npos)
            return FErr.fail(MAPI_E_INVALID_PARAMETER, "a profile needs a name on one line");
        std::string error;
        HRESULT hr = UpdateProfiles(
            [&](std::vector<ProfileEntry>& profiles) {
                // Names are compared case-insensitively, so "Work" and "work" cannot both exist. A
                // duplicate returns MAPI_E_NO_ACCESS.
                if (FindProfile(profiles, n)) {
                    error = "the profile \"" + n + "\" exists already";
                    return MAPI_E_NO_ACCESS;
                }
                ProfileEntry p;
                p.name = n;
                profiles.push_back(p);
                return S_OK;
            },
            error);
        return FAILED(hr) ? FErr.fail(hr, error) : S_OK;
    }
    HRESULT MAPI_STDCALL DeleteProfile(LPTSTR name, ULONG flags) override {
        std::string n = TStrArg(name, flags);
        std::string error;
        HRESULT hr = UpdateProfiles(
            [&](std::vector<ProfileEntry>& profiles) {
                // Only the first case-insensitive match is removed; the early return also avoids
                // looping over an erased index.
                for (size_t i = 0; i < profiles.size(); ++i)
                    if (SameName(profiles[i].name, n)) {
                        profiles.erase(profiles.begin() + i);
                        return S_OK;
                    }
                error = "the profile \"" + n + "\" does not exist";
                return MAPI_E_NOT_FOUND;
            },
            error);
        return FAILED(hr) ? FErr.fail(hr, error) : S_OK;
    }
    HRESULT MAPI_STDCALL ChangeProfilePassword(LPTSTR, LPTSTR, LPTSTR, ULONG) override {
        return noSupport("ChangeProfilePassword");
    }
    HRESULT MAPI_STDCALL CopyProfile(LPTSTR, LPTSTR, LPTSTR, ULONG_PTR, ULONG) override {
        return noSupport("CopyProfile");
    }
    HRESULT MAPI_STDCALL RenameProfile(LPTSTR, LPTSTR, LPTSTR, ULONG_PTR, ULONG) override {
        return noSupport("RenameProfile");
    }
    // An empty name clears the default flag on every profile. Otherwise only the named profile is
    // marked and all others are cleared.
    HRESULT MAPI_STDCALL SetDefaultProfile(LPTSTR name, ULONG flags) override {
        std::string n = TStrArg(name, flags);
        std::string error;
        HRESULT hr = UpdateProfiles(
            [&](std::vector<ProfileEntry>& profiles) {
                if (!n.empty() && !FindProfile(profiles, n)) {
                    error = "the profile \"" + n + "\" does not exist";
                    return MAPI_E_NOT_FOUND;
                }
                for (auto& p : profiles)
                    p.isDefault = !n.empty() && SameName(p.name, n);
                return S_OK;
            },
            error);
        return FAILED(hr) ? FErr.fail(hr, error) : S_OK;
    }
    // The profile is checked only here, when the ServiceAdmin is created; each later call looks it
    // up again.
    HRESULT MAPI_STDCALL AdminServices(LPTSTR name, LPTSTR, ULONG_PTR, ULONG flags,
                                       LPSERVICEADMIN* out) override {
        if (!out) return FErr.fail(MAPI_E_INVALID_PARAMETER, "AdminServices needs an output pointer");
        *out = nullptr;
        std::string n = TStrArg(name, flags);
        std::vector<ProfileEntry> profiles;
        if (HRESULT hr = LoadProfilesInto(profiles, FErr); FAILED(hr)) return hr;
        if (!FindProfile(profiles, n))
            return FErr.fail(MAPI_E_NOT_FOUND, "the profile \"" + n + "\" does not exist");
        *out = new ServiceAdmin(n);
        return S_OK;
    }

protected:
    bool supports(REFIID riid) const override { return riid == IID_IProfAdmin; }
};

// ---- sessions -----------------------------------------------------------------
class Session final : public ErrorReporting<IMAPISession> {
public:
    // Holds only a profile name. Store lookups read the profile file again on each call, so they
    // see changes made since logon.
    explicit Session(std::string profile) : FProfile(std::move(profile)) {}

    HRESULT MAPI_STDCALL GetMsgStoresTable(ULONG, LPMAPITABLE* out) override {
        if (!out) return FErr.fail(MAPI_E_INVALID_PARAMETER, "GetMsgStoresTable needs an output pointer");
        *out = nullptr;
        // Logoff only sets a flag, and only this method checks it.
        if (FLoggedOff) return FErr.fail(MAPI_E_END_OF_SESSION, "the session has logged off");
        std::vector<ProfileEntry> profiles;
        if (HRESULT hr = LoadProfilesInto(profiles, FErr); FAILED(hr)) return hr;
        std::vector<PropMap> rows;
        // A profile that no longer exists gives an empty table, not an error.
        if (ProfileEntry* p = FindProfile(profiles, FProfile)) {
            for (const auto& s : p->services) {
                if (!IsStoreService(s.name)) continue;
                PropMap m;
                // A store service that has no file yet still shows, with an id
                // marking it as not configured, so that the caller can find
                // the service to configure.
                std::string eid =
                    s.path.empty() ? UnconfiguredStoreEntryId(s.uid) : StoreEntryIdForPath(s.path);
                Put(m, MakeBinary(PR_ENTRYID, eid));
                Put(m, MakeBinary(PR_RECORD_KEY, s.uid));
                Put(m, MakeBinary(PR_INSTANCE_KEY, s.uid));
                Put(m, MakeBinary(PR_SERVICE_UID, s.uid));
                Put(m, MakeUnicode(PR_DISPLAY_NAME_W, StoreDisplayName(s)));
                Put(m, MakeBool(PR_DEFAULT_STORE, s.defaultStore));
                // The default store is marked both by PR_DEFAULT_STORE and by resource flag value
                // 1.
                Put(m, MakeLong(PR_RESOURCE_FLAGS, s.defaultStore ? 1 : 0));
                Put(m,
                    MakeBinary(PR_MDB_PROVIDER, std::string(reinterpret_cast<const char*>(ProviderUid), 16)));
                Put(m, MakeUnicode8(PR_PROVIDER_DISPLAY_W, "Personal Folders"));
                rows.push_back(std::move(m));
            }
        }
        *out = NewStaticTable(std::move(rows));
        return S_OK;
    }
    HRESULT MAPI_STDCALL OpenMsgStore(ULONG_PTR, ULONG cb, LPENTRYID eid, LPCIID iid, ULONG,
                                      LPMDB* out) override {
        if (!out) return FErr.fail(MAPI_E_INVALID_PARAMETER, "OpenMsgStore needs an output pointer");
        *out = nullptr;
        // A null iid is accepted; any other interface except these three is refused.
        if (iid && !(*iid == IID_IMsgStore || *iid == IID_IMAPIProp || *iid == IID_IUnknown))
            return FErr.fail(MAPI_E_INTERFACE_NOT_SUPPORTED, "stores open as IMsgStore");
        // A null entry id is read as empty bytes, which then fails the entry id check below.
        std::string bytes(reinterpret_cast<const char*>(eid), eid ? cb : 0);
        if (!bytes.empty() && uint8_t(bytes[0]) == 0xFF)
            return FErr.fail(MAPI_E_UNCONFIGURED, "the message service of this store is not configured yet");
        std::string path;
        if (!PathFromStoreEntryId(bytes, path))
            return FErr.fail(MAPI_E_INVALID_ENTRYID, "not a store entry id of the local provider");
        std::u16string display;
        std::vector<ProfileEntry> profiles;
        std::string error;
        // The profile is read only to find a display name for this path. If the read fails or
        // nothing matches, display stays empty and OpenStore uses the name stored in the file. If
        // several services share the path, the last one wins.
        if (LoadProfiles(profiles, error))
            if (ProfileEntry* p = FindProfile(profiles, FProfile))
                for (const auto& s : p->services)
                    if (s.path == path) display = StoreDisplayName(s);
        HRESULT hr = OpenStore(path, display, out, error);
        return FAILED(hr) ? FErr.fail(hr, error) : S_OK;
    }
    HRESULT MAPI_STDCALL OpenAddressBook(ULONG_PTR, LPCIID, ULONG, LPADRBOOK* out) override {
        if (out) *out = nullptr;
        return noSupport("OpenAddressBook");
    }
    HRESULT MAPI_STDCALL OpenProfileSection(LPMAPIUID, LPCIID, ULONG, LPPROFSECT*) override {
        return noSupport("OpenProfileSection");
    }
    HRESULT MAPI_STDCALL GetStatusTable(ULONG, LPMAPITABLE*) override { return noSupport("GetStatusTable"); }
    HRESULT MAPI_STDCALL OpenEntry(ULONG, LPENTRYID, LPCIID, ULONG, ULONG*, LPUNKNOWN*) override {
        return noSupport("OpenEntry on the session");
    }
    HRESULT MAPI_STDCALL CompareEntryIDs(ULONG cb1, LPENTRYID e1, ULONG cb2, LPENTRYID e2, ULONG,
                                         ULONG* result) override {
        // Entry ids are equal only when their bytes match exactly; two empty ids compare equal
        // even if both pointers are null.
        if (!result) return FErr.fail(MAPI_E_INVALID_PARAMETER, "CompareEntryIDs needs an output pointer");
        *result = cb1 == cb2 && (cb1 == 0 || (e1 && e2 && std::memcmp(e1, e2, cb1) == 0));
        return S_OK;
    }
    HRESULT MAPI_STDCALL Advise(ULONG, LPENTRYID, ULONG, LPMAPIADVISESINK, ULONG_PTR*) override {
        return noSupport("Advise");
    }
    HRESULT MAPI_STDCALL Unadvise(ULONG_PTR) override { return noSupport("Unadvise"); }
    HRESULT MAPI_STDCALL MessageOptions(ULONG_PTR, ULONG, LPTSTR, LPMESSAGE) override {
        return noSupport("MessageOptions");
    }
    HRESULT MAPI_STDCALL QueryDefaultMessageOpt(LPTSTR, ULONG, ULONG*, LPSPropValue*) override {
        return noSupport("QueryDefaultMessageOpt");
    }
    HRESULT MAPI_STDCALL EnumAdrTypes(ULONG, ULONG*, LPTSTR**) override { return noSupport("EnumAdrTypes"); }
    HRESULT MAPI_STDCALL QueryIdentity(ULONG*, LPENTRYID*) override { return noSupport("QueryIdentity"); }
    // Marks the session as ended; the object itself lives on until it is released.
    HRESULT MAPI_STDCALL Logoff(ULONG_PTR, ULONG, ULONG) override {
        FLoggedOff = true;
        return S_OK;
    }
    HRESULT MAPI_STDCALL SetDefaultStore(ULONG, ULONG, LPENTRYID) override {
        return noSupport("SetDefaultStore");
    }
    // Unlike OpenMsgStore and GetMsgStoresTable, this does not check for logoff or that the
    // profile still exists.
    HRESULT MAPI_STDCALL AdminServices(ULONG, LPSERVICEADMIN* out) override {
        if (!out) return FErr.fail(MAPI_E_INVALID_PARAMETER, "AdminServices needs an output pointer");
        *out = new ServiceAdmin(FProfile);
        return S_OK;
    }
    HRESULT MAPI_STDCALL ShowForm(ULONG_PTR, LPMDB, LPMAPIFOLDER, LPCIID, ULONG, LPMESSAGE, ULONG, ULONG,
                                  ULONG, ULONG, LPSTR) override {
        return noSupport("ShowForm");
    }
    HRESULT MAPI_STDCALL PrepareForm(LPCIID, LPMESSAGE, ULONG*) override { return noSupport("PrepareForm"); }

protected:
    bool supports(REFIID riid) const override { return riid == IID_IMAPISession; }

private:
    std::string FProfile;
    bool FLoggedOff = false;
};

} // namespace

// The factories below always return S_OK and store the new object in out without checking out
// first.
HRESULT NewProfAdmin(LPPROFADMIN* out) {
    *out = new ProfAdmin;
    return S_OK;
}

HRESULT NewServiceAdmin(const std::string& profile, LPSERVICEADMIN* out) {
    *out = new ServiceAdmin(profile);
    return S_OK;
}

HRESULT NewSession(const std::string& profile, LPMAPISESSION* out) {
    *out = new Session(profile);
    return S_OK;
}

} // namespace lmapi
