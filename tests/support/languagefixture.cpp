/*
 * Installs language files into the sandbox's Languages folder and reloads settings and texts so a
 * test runs under them. The source tree's English file, a file a test writes, and two prebuilt
 * files for the dialogs and the conflict preview all go through this path.
 */
#include "languagefixture.h"

#include "shell/language.h"
#include "shell/settings.h"
#include "testfiles.h"
#include "util/datetime.h"

namespace testsupport {

bool loadEnglish(TPlatformSandbox& box) {
    writeFile(box.folders->program + QStringLiteral("/Languages/English.lng"),
              readFile(sourceDir() + QStringLiteral("/languages/English.lng")));
    // Settings are loaded before the texts, and the result of InitLanguage is handed back so a
    // test can stop early.
    LoadSettings();
    return InitLanguage();
}

void installLanguage(TPlatformSandbox& box, const QByteArray& file) {
    // Every call writes to the same name, Test.lng, and the result of InitLanguage is dropped
    // here, unlike in loadEnglish.
    writeFile(box.folders->program + QStringLiteral("/Languages/Test.lng"), file);
    LoadSettings();
    InitLanguage();
}

QByteArray dialogLanguageFile(const char* name, const char* id, const char* translator,
                              const char* translatorUrl) {
    // Plain byte concatenation: the Info section takes the four given values, each on its own
    // line, then a fixed Texts section keyed by number; with the default empty translator the line
    // reads TranslatorName= and a newline.
    return QByteArray("[Info]\nLanguageName=") + name + "\nLanguageID=" + id +
           "\nTranslatorName=" + translator + "\nTranslatorURL=" + translatorUrl +
           "\n[Texts]\n"
           "1=Translated by\n10=OK\n11=Cancel\n25=Yes\n26=No\n"
           "91=Password\n94=Remember password\n97=Login\n"
           "121=Calendar events\n122=To-dos\n123=Notes\n124=Contacts\n"
           "1400=Options\n1471=Synchronize\n1472=Kinds to synchronize\n"
           "4225=Carry deletions over\n5011=About\n8912=Do not show this again\n8913=Never again\n";
}

void installPreviewLanguage(TPlatformSandbox& box) {
    installLanguage(box, "[Info]\nLanguageName=Test\nLanguageID=9\n[Texts]\n"
                         "11=Cancel\n41=Close\n186=Changed:\n1200=Conflicting changes\n"
                         "1204=Changed on both sides.|Click an arrow.\n1205=Synchronize\n"
                         "1206=Type|ORPA|Direction|Outlook\n1207=Compare versions\n");
    // Fixes the short date format after the language is installed, so the dates the preview shows
    // follow one pattern whatever the machine's settings.
    SetShortDateFormat(QStringLiteral("M/d/yyyy"));
}

} // namespace testsupport
