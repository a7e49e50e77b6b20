/*
 * Holds the program's single settings record and reads and writes it through an INI file in the
 * user's application data folder. LoadSettings resets the record, derives the date formats from
 * the system, creates that folder and fills each field from the file, with defaults for missing
 * keys. SaveSettings writes the fields back into the same INI object, which stays loaded so keys
 * it does not set are kept. Login names and a remembered password are stored enciphered with RC4
 * under a key derived from the volume serial number, and numbered sections hold the recently used
 * lists.
 */
#include "shell/settings.h"

#include "platform/platform.h"
#include "util/crypto.h"
#include "util/datetime.h"
#include "util/hex.h"
#include "util/inifile.h"
#include "util/text.h"

#include <QDir>
#include <QRandomGenerator>
#include <memory>

namespace {
const QString kOptions = QStringLiteral("Options");
const QString kSync = QStringLiteral("Sync");

TSettings gSettings;
// The INI object stays loaded from start to exit so that keys this version
// does not know survive a run.
std::unique_ptr<TMemIniFile> gIni;

// Reads the keys "1", "2" and so on of a section, in order.
QStringList readList(const TMemIniFile& ini, const QString& section) {
    QStringList list;
    for (int key = 1;; ++key) {
        QString value = ini.readString(section, QString::number(key));
        if (value.isEmpty()) break; // the first gap ends the list
        list << value;
    }
    return list;
}

void writeList(TMemIniFile& ini, const QString& section, const QStringList& list, bool encipher) {
    // Erasing first drops entries beyond the new list's end; at most kMRUMaxWritten are written,
    // numbered from 1 as readList expects.
    ini.eraseSection(section);
    ini.addSection(section);
    for (int i = 0; i < list.size() && i < kMRUMaxWritten; ++i)
        ini.writeString(section, QString::number(i + 1), encipher ? EncryptSetting(list[i]) : list[i]);
}

QChar separatorOf(const QString& format) {
    // Returns the first character that is not a day, month or year letter or a quote: "dd.MM.yyyy"
    // gives "."; a null QChar when there is none.
    for (QChar c : format)
        if (c != u'd' && c != u'M' && c != u'y' && c != u'\'') return c;
    return QChar();
}
} // namespace

TSettings& Settings() {
    return gSettings;
}

QString AdjustDateFormat(const QString& systemFormat) {
    QString format = systemFormat;
    if (!format.contains(QStringLiteral("yyyy"))) {
        // Widens a two-digit year: "dd.MM.yy" becomes "dd.MM.yyyy".
        qsizetype pos = format.indexOf(QStringLiteral("yy"));
        format.insert(pos < 0 ? 0 : pos, QStringLiteral("yy"));
    }
    return format;
}

QString DateFormatWithoutYear(const QString& format) {
    QChar separator = separatorOf(format);
    QString result = format;
    qsizetype pos = result.indexOf(QStringLiteral("yyyy"));
    if (pos >= 0) result.remove(pos, 4);
    // Only one separator is trimmed from each end: "dd.MM.yyyy" becomes "dd.MM", and "yyyy-MM-dd"
    // becomes "MM-dd".
    if (!separator.isNull() && result.startsWith(separator)) result.remove(0, 1);
    if (!separator.isNull() && result.endsWith(separator)) result.chop(1);
    return result;
}

void LoadSettings() {
    // Fresh process-wide values, so that loading twice (tests) starts clean.
    gSettings = TSettings();
    (void)QRandomGenerator::global()->generate();

    const QString format = AdjustDateFormat(platform::systemInfo().shortDateFormat());
    SetShortDateFormat(format);
    gSettings.DateFormatNoYear = DateFormatWithoutYear(format);

    gSettings.AppDataDir = IncludeTrailingPathDelimiter(platform::folders().appDataFolder()) +
                           QLatin1String(kProgramName) + u'/';
    // Creates the folder if it is missing and leaves an existing one as it is.
    QDir().mkdir(gSettings.AppDataDir);
    gSettings.SettingsFile = gSettings.AppDataDir + QLatin1String(kProgramName) + QStringLiteral(".ini");

    gIni = std::make_unique<TMemIniFile>(gSettings.SettingsFile);
    const TMemIniFile& ini = *gIni;
    gSettings.LanguageFile = ini.readString(kOptions, QStringLiteral("LanguageFile"));
    gSettings.DBType = ini.readInteger(kOptions, QStringLiteral("DBType"), 0);
    gSettings.LocDBFile = ini.readString(kOptions, QStringLiteral("LocDBFile"));
    gSettings.Server = ini.readString(kOptions, QStringLiteral("Server"));
    gSettings.NetFile = ini.readString(kOptions, QStringLiteral("NetFile"));
    // SaveSettings writes these values enciphered; an empty value stays empty.
    gSettings.NetLogin = DecryptSetting(ini.readString(kOptions, QStringLiteral("NetLogin")));
    gSettings.NetPass = DecryptSetting(ini.readString(kOptions, QStringLiteral("NetPass")));
    gSettings.NetRememb = ini.readBool(kOptions, QStringLiteral("NetRememb"), false);

    gSettings.Servers = readList(ini, QStringLiteral("Servers"));
    gSettings.Files = readList(ini, QStringLiteral("Files"));
    gSettings.Logins = readList(ini, QStringLiteral("Logins"));
    gSettings.OutlSyncFiles = readList(ini, QStringLiteral("OutlSyncFiles"));

    gSettings.OutlFileName = ini.readString(kOptions, QStringLiteral("OutlFileName"));
    // Only the Logins list is stored enciphered; the other lists are plain.
    for (QString& login : gSettings.Logins)
        login = DecryptSetting(login);

    // A missing key takes the default given here, such as true for DeleteItems and 50 and 10 for
    // the mass-delete limits.
    gSettings.SyncItems = ini.readInteger(kOptions, QStringLiteral("SyncItems"), 29);
    gSettings.DeleteItems = ini.readBool(kOptions, QStringLiteral("DeleteItems"), true);
    gSettings.StatisticsAddress = ini.readString(kOptions, QStringLiteral("StatisticsAddress"));
    gSettings.ConflictReplace = ini.readBool(kSync, QStringLiteral("ConflictReplace"), false);
    gSettings.idCalendar = ini.readInteger(kSync, QStringLiteral("idCalendar"), 0);
    gSettings.idList = ini.readInteger(kSync, QStringLiteral("idList"), 0);
    gSettings.MassDeletePercent = ini.readInteger(kSync, QStringLiteral("MassDeletePercent"), 50);
    gSettings.MassDeleteMinimum = ini.readInteger(kSync, QStringLiteral("MassDeleteMinimum"), 10);
}

bool SaveSettings() {
    // Saving without a prior LoadSettings creates the INI object for SettingsFile here.
    if (!gIni) gIni = std::make_unique<TMemIniFile>(gSettings.SettingsFile);
    TMemIniFile& ini = *gIni;
    // Only the file name is kept, matching ChooseStartLanguage's lookup by name in the program's
    // language folders.
    ini.writeString(kOptions, QStringLiteral("LanguageFile"), ExtractFileName(gSettings.LanguageFile));
    ini.writeInteger(kOptions, QStringLiteral("DBType"), gSettings.DBType);
    ini.writeString(kOptions, QStringLiteral("LocDBFile"), gSettings.LocDBFile);
    ini.writeString(kOptions, QStringLiteral("Server"), gSettings.Server);
    ini.writeString(kOptions, QStringLiteral("NetFile"), gSettings.NetFile);
    // The login is enciphered and written whether or not the password is remembered.
    ini.writeString(kOptions, QStringLiteral("NetLogin"), EncryptSetting(gSettings.NetLogin));
    // A password the user asked us not to remember is never written.
    ini.writeString(kOptions, QStringLiteral("NetPass"),
                    gSettings.NetRememb ? EncryptSetting(gSettings.NetPass) : QString());
    ini.writeBool(kOptions, QStringLiteral("NetRememb"), gSettings.NetRememb);

    writeList(ini, QStringLiteral("Servers"), gSettings.Servers, false);
    writeList(ini, QStringLiteral("Files"), gSettings.Files, false);
    // Logins is the only list written enciphered, matching LoadSettings.
    writeList(ini, QStringLiteral("Logins"), gSettings.Logins, true);
    writeList(ini, QStringLiteral("OutlSyncFiles"), gSettings.OutlSyncFiles, false);

    ini.writeString(kOptions, QStringLiteral("OutlFileName"), gSettings.OutlFileName);
    ini.writeInteger(kOptions, QStringLiteral("SyncItems"), gSettings.SyncItems);
    ini.writeBool(kOptions, QStringLiteral("DeleteItems"), gSettings.DeleteItems);
    ini.writeString(kOptions, QStringLiteral("StatisticsAddress"), gSettings.StatisticsAddress);
    ini.writeBool(kSync, QStringLiteral("ConflictReplace"), gSettings.ConflictReplace);
    ini.writeInteger(kSync, QStringLiteral("idCalendar"), gSettings.idCalendar);
    ini.writeInteger(kSync, QStringLiteral("idList"), gSettings.idList);
    ini.writeInteger(kSync, QStringLiteral("MassDeletePercent"), gSettings.MassDeletePercent);
    ini.writeInteger(kSync, QStringLiteral("MassDeleteMinimum"), gSettings.MassDeleteMinimum);
    // The result tells whether the file could be written.
    return ini.updateFile();
}

void AddToMRU(QStringList& list, const QString& value) {
    // Empty values are not recorded; an entry that IndexOfText finds already is moved to the front
    // instead of being added twice.
    if (value.isEmpty()) return;
    qsizetype index = IndexOfText(list, value);
    if (index >= 0) list.removeAt(index);
    list.insert(0, value);
}

QByteArray SettingsCipherKey() {
    const uint32_t serial = platform::systemInfo().volumeSerialNumber();
    // The serial's bytes go low byte first, and their MD5 digest is the 16-byte key, so enciphered
    // values read back correctly only on a volume with the same serial.
    const char bytes[4] = {static_cast<char>(serial & 0xFF), static_cast<char>((serial >> 8) & 0xFF),
                           static_cast<char>((serial >> 16) & 0xFF),
                           static_cast<char>((serial >> 24) & 0xFF)};
    return MD5Digest(QByteArray(bytes, 4));
}

QString EncryptSetting(const QString& value) {
    // An empty value stays empty in both directions.
    if (value.isEmpty()) return {};
    TRC4 rc4(SettingsCipherKey());
    // The text becomes ANSI bytes, passes through the RC4 stream and comes out as hex;
    // DecryptSetting reverses each step with a fresh cipher under the same key.
    return BytesToHex(rc4.apply(platform::ToAnsi(value)));
}

QString DecryptSetting(const QString& value) {
    if (value.isEmpty()) return {};
    TRC4 rc4(SettingsCipherKey());
    return platform::FromAnsi(rc4.apply(HexToBytes(value)));
}
