/*
 * Covers the language layer: parsing language ids, choosing the starting language from the saved
 * file name and the system locale, reading and formatting texts, and handling a language file that
 * is missing or has no texts. Each test builds .lng files in a sandboxed program folder, mostly
 * with the lng helper, then calls ListLanguages or InitLanguage. The warning tests swap in
 * scripted UI services that record each message box, so the shown text, caption and flags can be
 * compared.
 */
#include "platformsandbox.h"
#include "scriptedui.h"
#include "shell/language.h"
#include "shell/settings.h"
#include "testfiles.h"

#include <QtTest>

using testsupport::TPlatformSandbox;

namespace {
// Builds the text of a language file: the Info header with the given name and id, then a Texts
// section holding texts exactly as given.
QByteArray lng(const char* name, const char* id, const QByteArray& texts = {}) {
    return QByteArray("[Info]\nLanguageName=") + name + "\nLanguageID=" + id + "\n[Texts]\n" + texts;
}
} // namespace

class TestLanguage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void languageIds_data();
    void languageIds();
    void startChoice_data();
    void startChoice();
    void settingNamesAMissingFile();
    void textsAndParts();
    void noLanguageFileStopsTheProgram();
    void fallsBackToProgramFolder();
    void fileWithoutTextsFallsBackToEnglish();
    void menuKeepsTheLanguageWhenTheChoiceHasNoTexts();
};

void TestLanguage::languageIds_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("id");
    QTest::newRow("0409") << "0409" << 0x0409;
    QTest::newRow("09") << "09" << 9;
    // A trailing fifth digit is ignored, so "04071" reads as 0x0407.
    QTest::newRow("odd digit ignored") << "04071" << 0x0407;
    QTest::newRow("empty") << "" << 0;
}

void TestLanguage::languageIds() {
    QFETCH(QString, text);
    QFETCH(int, id);
    QCOMPARE(ParseLanguageID(text), id);
}

void TestLanguage::startChoice_data() {
    QTest::addColumn<QStringList>("ids"); // files A.lng, B.lng, C.lng ... in that order
    QTest::addColumn<uint>("locale");
    QTest::addColumn<int>("expected");
    QTest::newRow("full id") << QStringList{"09", "0407"} << 0x0407u << 1;
    // Locale 0x0409 matches no id exactly, but its low 8 bits, 0x09, match the file with id 09 at
    // index 1.
    QTest::newRow("low 8 bits") << QStringList{"0407", "09"} << 0x0409u << 1;
    // Neither 0x0807 nor its low byte 0x07 matches an id, so the file with id 9 is taken; without
    // one, the first file is chosen, as the next row shows.
    QTest::newRow("swiss falls to 9") << QStringList{"0407", "0409", "09"} << 0x0807u << 2;
    QTest::newRow("swiss falls to first") << QStringList{"0407", "0409"} << 0x0807u << 0;
}

void TestLanguage::startChoice() {
    QFETCH(QStringList, ids);
    QFETCH(uint, locale);
    QFETCH(int, expected);
    TPlatformSandbox box;
    for (int i = 0; i < ids.size(); ++i)
        testsupport::writeFile(box.folders->program + QStringLiteral("/Languages/%1.lng").arg(QChar('A' + i)),
                               lng("L", ids[i].toLatin1()));
    ListLanguages();
    QCOMPARE(ChooseStartLanguage(QString(), locale), expected);
}

void TestLanguage::settingNamesAMissingFile() {
    TPlatformSandbox box;
    testsupport::writeFile(box.folders->program + "/Languages/Deutsch.lng", lng("Deutsch", "0407"));
    testsupport::writeFile(box.folders->program + "/Languages/English.lng", lng("English", "09"));
    ListLanguages();
    // A saved file that no longer exists is passed over and locale 0x0407 picks Deutsch, while a
    // saved file that exists wins over the locale.
    QCOMPARE(Languages()[ChooseStartLanguage("Gone.lng", 0x0407)].LanguageName, QStringLiteral("Deutsch"));
    QCOMPARE(Languages()[ChooseStartLanguage("English.lng", 0x0407)].LanguageName, QStringLiteral("English"));
}

void TestLanguage::textsAndParts() {
    TPlatformSandbox box;
    LoadSettings();
    testsupport::writeFile(box.folders->program + "/Languages/English.lng",
                           lng("English", "09", "9=nine\n10=ten\n100=first|second\n"));
    QVERIFY(InitLanguage());
    QCOMPARE(GetText(9), QStringLiteral("nine"));
    QCOMPARE(GetText(10), QStringLiteral("ten"));
    // Parts joined by | come back joined by \r, and GetTextPart counts parts from 0.
    QCOMPARE(GetText(100), QStringLiteral("first\rsecond"));
    QCOMPARE(GetTextPart(100, 1), QStringLiteral("second"));
    // A part index past the last part and an unknown id both give an empty string.
    QCOMPARE(GetTextPart(100, 2), QString());
    QCOMPARE(GetText(11), QString());
    QCOMPARE(Settings().LanguageFile, box.folders->program + "/Languages/English.lng");
    // %.8x prints the 32-bit value in hex: -2147467259 read as unsigned is 0x80004005, eight
    // digits.
    QCOMPARE(FormatText("Mapi Error: %.8x.\r\n%s", {QVariant(-2147467259), QString("detail")}),
             QStringLiteral("Mapi Error: 80004005.\r\ndetail"));
    // %% prints a single %.
    QCOMPARE(FormatText("%d of %d (100%%)", {3, 4}), QStringLiteral("3 of 4 (100%)"));
}

void TestLanguage::noLanguageFileStopsTheProgram() {
    TPlatformSandbox box;
    LoadSettings();
    testsupport::writeFile(box.folders->program + "/Languages/Broken.lng", "[Info]\nLanguageID=09\n");
    // The only file has an id but no name and no Texts section, so InitLanguage fails and no
    // language is current.
    QVERIFY(!InitLanguage());
    QCOMPARE(CurrentLanguageIndex(), -1);
}

void TestLanguage::fallsBackToProgramFolder() {
    TPlatformSandbox box;
    LoadSettings();
    // With no Languages folder, a .lng file in the program folder itself is used.
    testsupport::writeFile(box.folders->program + "/Here.lng", lng("Here", "09", "1=one\n"));
    QVERIFY(InitLanguage());
    QCOMPARE(GetText(1), QStringLiteral("one"));
}

namespace {
// Scripted UI services for one test, restored afterwards.
struct TScriptedScope {
    std::shared_ptr<TScriptedUI> ui = std::make_shared<TScriptedUI>();
    // old is set from ui, so ui must stay declared first, since members are initialised in
    // declaration order.
    std::shared_ptr<IUIServices> old = SetUI(ui);
    ~TScriptedScope() { SetUI(old); }
};

// A German file that has lost its texts (cut off after the header, say) next
// to a sound English one.
QString writeBrokenGerman(TPlatformSandbox& box) {
    // Returns the German path so tests can find it in the warning text; English texts 81 and 95
    // supply the warning's caption and text, with %s replaced by the path.
    const QString broken = box.folders->program + "/Languages/Deutsch.lng";
    testsupport::writeFile(broken, "[Info]\nLanguageName=Deutsch\nLanguageID=0407\n");
    testsupport::writeFile(box.folders->program + "/Languages/English.lng",
                           lng("English", "09", "1=one\n81=Warning\n95=Language file %s has no texts\n"));
    return broken;
}
} // namespace

void TestLanguage::fileWithoutTextsFallsBackToEnglish() {
    TPlatformSandbox box;
    LoadSettings();
    // With locale 0x0407 the German file is the one picked first.
    box.systemInfo->lcid = 0x0407;
    const QString broken = writeBrokenGerman(box);
    TScriptedScope scope;
    QVERIFY(InitLanguage());
    QCOMPARE(CurrentLanguage()->LanguageName, QStringLiteral("English"));
    QCOMPARE(GetText(1), QStringLiteral("one"));
    // Exactly one warning is shown, built from English texts 95 and 81.
    QCOMPARE(scope.ui->Shown.size(), 1);
    const TScriptedUI::TShown& warning = scope.ui->Shown[0];
    QCOMPARE(warning.Text, "Language file " + broken + " has no texts");
    QCOMPARE(warning.Caption, QStringLiteral("Warning"));
    QCOMPARE(warning.Flags, unsigned(mbOK | mbIconWarning));
    // The refused file is not remembered as the user's choice.
    QVERIFY(Settings().LanguageFile.endsWith(QStringLiteral("English.lng")));
}

void TestLanguage::menuKeepsTheLanguageWhenTheChoiceHasNoTexts() {
    TPlatformSandbox box;
    LoadSettings();
    const QString broken = writeBrokenGerman(box);
    QVERIFY(InitLanguage());
    const int english = CurrentLanguageIndex();
    // The scope starts after InitLanguage, so only the warning from SelectLanguage is recorded.
    TScriptedScope scope;

    int german = -1;
    for (int i = 0; i < Languages().size(); ++i)
        if (Languages()[i].LanguageName == QLatin1String("Deutsch")) german = i;
    QVERIFY(german >= 0);
    // Selecting a file with no texts fails and keeps the English index and texts.
    QVERIFY(!SelectLanguage(german));
    QCOMPARE(CurrentLanguageIndex(), english);
    QCOMPARE(GetText(1), QStringLiteral("one"));
    QCOMPARE(scope.ui->Shown.size(), 1);
    QVERIFY(scope.ui->Shown[0].Text.contains(broken));
}

QTEST_GUILESS_MAIN(TestLanguage)
#include "test_language.moc"
