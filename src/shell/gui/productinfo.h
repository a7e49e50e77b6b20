#pragma once

// The maker's details shown in the about box and used for support mail. The
// addresses are placeholders under example.com until the real ones are known;
// this is the one place to change them.
inline constexpr const char* kProductLegalNotice = "Copyright \u00A9 the ORPA-Outlook Sync developers";
inline constexpr const char* kProductWebAddress = "https://www.example.com/orpa-outlook-sync/";
inline constexpr const char* kProductSupportMail = "support@example.com";
