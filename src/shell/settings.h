#pragma once

#include "shell/rundirection.h"

#include <QString>
#include <QStringList>

// The user's choices between runs, read once before any window exists and
// written once at exit. Every value is named by its key in the settings file.
struct TSettings {
    // "Options"
    QString LanguageFile; // full path while running; only the file name is stored
    int DBType = 0;       // 0 local database, 1 network database
    QString LocDBFile;
    QString Server;
    QString NetFile;
    QString NetLogin;
    QString NetPass;
    bool NetRememb = false;
    QString OutlFileName;
    int SyncItems = 29;
    bool DeleteItems = true;
    // Address of the usage statistics service; empty (the default): nothing is sent.
    QString StatisticsAddress;
    // "Sync" (no window edits these; they take effect when set in the file)
    bool ConflictReplace = false;
    int idCalendar = 0;
    int idList = 0;
    // A run's deletions of one kind count as many, and are put to the user
    // before anything is written, when they are more than this percentage of
    // one side's items and at least this many.
    int MassDeletePercent = 50;
    int MassDeleteMinimum = 10;

    // Most-recently-used lists, most recent first.
    QStringList Servers;
    QStringList Files;
    QStringList Logins; // "login" or "login|password", deciphered in memory
    QStringList OutlSyncFiles;

    // Run-time values, never stored.
    QString DBLogin;
    QString DBPassword;
    QString OutlProfileName;
    TRunDirection SyncDirection = TRunDirection::BothWays;
    QString DateFormatNoYear;
    QString AppDataDir; // with a trailing separator
    QString SettingsFile;
};

// "SyncItems" bits.
enum TSyncItemBits : int {
    siContacts = 1,
    siUnused = 2,
    siNotes = 4,
    siEvents = 8,
    siToDos = 16,
};

constexpr const char* kProgramName = "ORPA-Outlook Sync";
constexpr int kMRUMaxWritten = 10;

// The process-wide settings.
TSettings& Settings();

// Loads the file (missing file or keys give the defaults), adjusts the
// program's short date format and creates the settings folder.
void LoadSettings();
// Writes every value into the file in one go. Returns false when the file
// could not be written.
bool SaveSettings();

// Moves value to the front of the list (compared without case); empty values
// are ignored. Lists are trimmed to ten only when written.
void AddToMRU(QStringList& list, const QString& value);

// Per-machine enciphering of remembered logins and passwords: RC4 keyed with
// the MD5 digest of the system volume's serial number, as upper-case hex.
QString EncryptSetting(const QString& value);
QString DecryptSetting(const QString& value);
QByteArray SettingsCipherKey(); // the 16-byte key of this machine

// The date-format rule: a format without "yyyy" gets a four-digit year; the
// no-year form drops "yyyy" and a separator left at either end.
QString AdjustDateFormat(const QString& systemFormat);
QString DateFormatWithoutYear(const QString& format);
