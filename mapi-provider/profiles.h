#pragma once

// Profiles of the local provider, kept in "profiles.ini" in the folder named
// by LOCALMAPI_PROFILE_DIR (default: the user's config folder + "/localmapi").

#include "core.h"

#include <functional>
#include <string>
#include <vector>

namespace lmapi {

struct ServiceEntry {
    std::string uid; // 16 bytes
    std::string name;
    std::string displayName;
    std::string path; // empty until configured
    bool defaultStore = false;
};

struct ProfileEntry {
    std::string name;
    bool isDefault = false;
    std::vector<ServiceEntry> services;
};

std::string ProfileFolder();
std::string ProfileFile();

// Reads all profiles. False with a message when the file cannot be read.
bool LoadProfiles(std::vector<ProfileEntry>& out, std::string& error);
// Runs change on the profiles under an exclusive lock and writes them back
// when it returns S_OK.
HRESULT UpdateProfiles(const std::function<HRESULT(std::vector<ProfileEntry>&)>& change, std::string& error);
ProfileEntry* FindProfile(std::vector<ProfileEntry>& profiles, const std::string& name);
bool SameName(const std::string& a, const std::string& b);
std::string NewUid();
std::string HexOf(const std::string& bytes);
std::string BaseName(const std::string& path);

HRESULT NewProfAdmin(LPPROFADMIN* out);
HRESULT NewServiceAdmin(const std::string& profile, LPSERVICEADMIN* out);
HRESULT NewSession(const std::string& profile, LPMAPISESSION* out);

} // namespace lmapi
