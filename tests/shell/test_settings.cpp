/*
 * Checks loading and saving of the settings INI file in the sandbox's app-data folder. The tests
 * cover defaults, recent-entry lists, date formats, the machine-bound cipher for logins and
 * passwords, and keys the program only carries through. Each test loads with LoadSettings, edits
 * the shared Settings() object and saves with SaveSettings, then reads the file back through
 * TMemIniFile or a second LoadSettings.
 */
#include "platformsandbox.h"
#include "shell/settings.h"
#include "testfiles.h"
#include "util/datetime.h"
#include "util/hex.h"
#include "util/inifile.h"

#include <QtTest>

using testsupport::TPlatformSandbox;

class TestSettings : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void freshUserGetsDefaultsAndFullFile();
    void mruKeepsTenMostRecentFirst();
    void listGapEndsTheList();
    void dateFormats_data();
    void dateFormats();
    void cipherIsBoundToTheMachine();
    void cipherKeyVector();
    void handSetSyncKeysSurvive();
    void byteOrderMarkReadsTheSame();
    void passwordNotRememberedIsNotStored();

private:
    // Path of the settings file below the sandbox's app-data folder.
    static QString iniPath(const TPlatformSandbox& box) {
        return box.folders->appData + QStringLiteral("/ORPA-Outlook Sync/ORPA-Outlook Sync.ini");
    }
};

void TestSettings::freshUserGetsDefaultsAndFullFile() {
    TPlatformSandbox box;
    LoadSettings();
    // With no INI file, defaults are used and the app-data folder is created.
    QCOMPARE(Settings().SyncItems, 29);
    QVERIFY(Settings().DeleteItems);
    QVERIFY(QFileInfo(Settings().AppDataDir).isDir());
    QVERIFY(SaveSettings());

    // Saving writes every listed key, defaults included, and each list section even when it is
    // empty.
    TMemIniFile ini(iniPath(box));
    for (const char* key : {"LanguageFile", "DBType", "LocDBFile", "Server", "NetFile", "NetLogin", "NetPass",
                            "NetRememb", "OutlFileName", "SyncItems", "DeleteItems"})
        QVERIFY2(ini.valueExists("Options", key), key);
    for (const char* key : {"ConflictReplace", "idCalendar", "idList"})
        QVERIFY2(ini.valueExists("Sync", key), key);
    for (const char* section : {"Servers", "Files", "Logins", "OutlSyncFiles"}) {
        QVERIFY2(ini.sectionExists(section), section);
        QVERIFY(ini.readSection(section).isEmpty());
    }
}

void TestSettings::mruKeepsTenMostRecentFirst() {
    TPlatformSandbox box;
    LoadSettings();
    for (int i = 1; i <= 12; ++i)
        AddToMRU(Settings().Servers, QStringLiteral("server%1").arg(i));
    // An entry equal apart from case moves to the front with the new spelling instead of being
    // added twice, and an empty entry is ignored.
    AddToMRU(Settings().Servers, QStringLiteral("SERVER12")); // same entry, other case
    AddToMRU(Settings().Servers, QString());
    // In memory the list keeps all 12, and the cut to 10 happens across saving and loading.
    QCOMPARE(Settings().Servers.size(), 12);
    QCOMPARE(Settings().Servers.first(), QStringLiteral("SERVER12"));
    QVERIFY(SaveSettings());
    LoadSettings();
    QCOMPARE(Settings().Servers.size(), 10);
    QCOMPARE(Settings().Servers.first(), QStringLiteral("SERVER12"));
    // What is kept is SERVER12, then server11 down to server3: ten entries, so server1 and server2
    // drop out.
    QCOMPARE(Settings().Servers.last(), QStringLiteral("server3"));
}

void TestSettings::listGapEndsTheList() {
    TPlatformSandbox box;
    testsupport::writeFile(iniPath(box), "[Files]\n1=/a.orpa\n2=/b.orpa\n4=/d.orpa\n");
    LoadSettings();
    // Key 3 is missing, so reading stops after key 2 and /d.orpa is lost.
    QCOMPARE(Settings().Files, (QStringList{"/a.orpa", "/b.orpa"}));
    QVERIFY(SaveSettings());
    TMemIniFile ini(iniPath(box));
    // Saving rewrites the section from the list, so key 4 is gone.
    QCOMPARE(ini.readSection("Files"), (QStringList{"1", "2"}));
}

void TestSettings::dateFormats_data() {
    QTest::addColumn<QString>("system");
    QTest::addColumn<QString>("adjusted");
    QTest::addColumn<QString>("noYear");
    // A two-digit year is widened to four digits, and the no-year format drops the year with its
    // separator: dd.MM.yy gives dd.MM.yyyy and dd.MM.
    QTest::newRow("german two-digit") << "dd.MM.yy"
                                      << "dd.MM.yyyy"
                                      << "dd.MM";
    QTest::newRow("us") << "M/d/yyyy"
                        << "M/d/yyyy"
                        << "M/d";
    QTest::newRow("iso") << "yyyy-MM-dd"
                         << "yyyy-MM-dd"
                         << "MM-dd";
    QTest::newRow("no year at all") << "dd.MM"
                                    << "yydd.MM"
                                    << "yydd.MM";
}

void TestSettings::dateFormats() {
    QFETCH(QString, system);
    QFETCH(QString, adjusted);
    QFETCH(QString, noYear);
    TPlatformSandbox box;
    box.systemInfo->dateFormat = system;
    LoadSettings();
    QCOMPARE(ShortDateFormat(), adjusted);
    QCOMPARE(Settings().DateFormatNoYear, noYear);
}

void TestSettings::cipherIsBoundToTheMachine() {
    TPlatformSandbox box;
    LoadSettings();
    Settings().NetLogin = QStringLiteral("anna");
    Settings().NetPass = QStringLiteral("S\u00E9cret \u20AC");
    Settings().NetRememb = true;
    Settings().Logins = {QStringLiteral("anna|S\u00E9cret"), QStringLiteral("bob")};
    QVERIFY(SaveSettings());
    const QByteArray stored = testsupport::readFile(iniPath(box));
    // Neither the login nor any part of the password appears as plain text in the file.
    QVERIFY(!stored.contains("anna"));
    QVERIFY(!stored.contains("cret"));

    LoadSettings();
    QCOMPARE(Settings().NetPass, QStringLiteral("S\u00E9cret \u20AC"));
    QCOMPARE(Settings().Logins.first(), QStringLiteral("anna|S\u00E9cret"));

    box.systemInfo->serial = 0x0BADF00D; // the same file on another machine
    LoadSettings();
    // With another serial, the stored password no longer decrypts to the original.
    QVERIFY(Settings().NetPass != QStringLiteral("S\u00E9cret \u20AC"));
    // Empty text stays empty in both directions.
    QCOMPARE(EncryptSetting(QString()), QString());
    QCOMPARE(DecryptSetting(QString()), QString());
}

void TestSettings::cipherKeyVector() {
    TPlatformSandbox box;
    // No LoadSettings call comes first, because the key and the cipher depend here only on the
    // sandbox serial.
    box.systemInfo->serial = 0x12345678;
    // MD5 of the serial's bytes 78 56 34 12, and RC4 of "abc" under it.
    QCOMPARE(BytesToHex(SettingsCipherKey()), QStringLiteral("F6532621685700B88AECBF202DC8F9D2"));
    QCOMPARE(EncryptSetting(QStringLiteral("abc")), QStringLiteral("832B93"));
}

void TestSettings::handSetSyncKeysSurvive() {
    TPlatformSandbox box;
    testsupport::writeFile(iniPath(box), "[Sync]\nConflictReplace=1\nidCalendar=1234\nidList=77\n"
                                         "[Options]\nSyncItems=3\n");
    LoadSettings();
    // ConflictReplace=1 reads as true, and SyncItems takes the file's 3 over the default of 29.
    QVERIFY(Settings().ConflictReplace);
    QCOMPARE(Settings().SyncItems, 3);
    QVERIFY(SaveSettings());
    TMemIniFile ini(iniPath(box));
    // The Sync keys come back unchanged after a load and a save.
    QCOMPARE(ini.readString("Sync", "ConflictReplace"), QStringLiteral("1"));
    QCOMPARE(ini.readInteger("Sync", "idCalendar", 0), 1234);
    QCOMPARE(ini.readInteger("Sync", "idList", 0), 77);
}

void TestSettings::byteOrderMarkReadsTheSame() {
    TPlatformSandbox box;
    // The file starts with a UTF-8 byte order mark and holds a UTF-8 path, and both values read as
    // if the mark were absent.
    testsupport::writeFile(iniPath(box), "\xEF\xBB\xBF[Options]\nLocDBFile=/data/Gr\xC3\xBC\xC3\x9F"
                                         "e.orpa\nDBType=1\n");
    LoadSettings();
    QCOMPARE(Settings().LocDBFile, QStringLiteral("/data/Gr\u00FC\u00DFe.orpa"));
    QCOMPARE(Settings().DBType, 1);
}

void TestSettings::passwordNotRememberedIsNotStored() {
    TPlatformSandbox box;
    LoadSettings();
    Settings().NetLogin = QStringLiteral("anna");
    Settings().NetPass = QStringLiteral("secret");
    Settings().NetRememb = false;
    QVERIFY(SaveSettings());
    TMemIniFile ini(iniPath(box));
    // With NetRememb false, the password is written empty while the login is still stored.
    QCOMPARE(ini.readString("Options", "NetPass"), QString());
    QVERIFY(!ini.readString("Options", "NetLogin").isEmpty());
}

QTEST_GUILESS_MAIN(TestSettings)
#include "test_settings.moc"
