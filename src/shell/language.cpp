/*
 * Keeps the list of language files found at start and the texts of the one loaded, and answers
 * text lookups by number. ListLanguages fills the list, ChooseStartLanguage and InitLanguage pick
 * and load a file with fallbacks, and SelectLanguage swaps in a file's Texts section as two
 * parallel lists sorted by key. Lookups binary-search those lists under a mutex, so worker threads
 * can read while the main thread switches languages. FormatText fills the placeholders in
 * looked-up texts.
 */
#include "shell/language.h"

#include "platform/platform.h"
#include "shell/settings.h"
#include "shell/textids.h"
#include "shell/ui.h"
#include "util/inifile.h"
#include "util/text.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <algorithm>

namespace {
QList<LanguageInfo> gLanguages;
// Index into gLanguages of the loaded language; -1 before any has loaded.
int gCurrent = -1;
// Keys of "Texts" sorted as text, and their values in the same order.
QStringList gKeys;
QStringList gValues;
QMutex gTextMutex; // worker threads look texts up while the main thread may switch

QString languagesFolder() {
    return IncludeTrailingPathDelimiter(platform::folders().programFolder()) + QStringLiteral("Languages/");
}

void addLanguagesFrom(const QString& folder) {
    QDir dir(folder);
    // Files are taken in name order. A file already listed under the same path, compared ignoring
    // case, is skipped, and a file without an Info LanguageName is dropped.
    const QStringList names = dir.entryList({QStringLiteral("*.lng")}, QDir::Files, QDir::Name);
    for (const QString& name : names) {
        const QString path = dir.absoluteFilePath(name);
        bool known = std::any_of(gLanguages.begin(), gLanguages.end(), [&](const LanguageInfo& l) {
            return l.FileName.compare(path, Qt::CaseInsensitive) == 0;
        });
        if (known) continue;
        LanguageInfo info;
        if (ReadLanguageInfo(path, info)) gLanguages << info;
    }
}

// Adds a file named by the setting when it is a language file; returns its index.
int addNamedLanguage(const QString& path) {
    // A path that is already listed returns its existing index, so the setting's file is never
    // listed twice.
    for (int i = 0; i < gLanguages.size(); ++i)
        if (gLanguages[i].FileName.compare(path, Qt::CaseInsensitive) == 0) return i;
    LanguageInfo info;
    if (!QFileInfo(path).isFile() || !ReadLanguageInfo(path, info)) return -1;
    gLanguages << info;
    return static_cast<int>(gLanguages.size() - 1);
}

int findByID(int32_t id) {
    for (int i = 0; i < gLanguages.size(); ++i)
        if (gLanguages[i].LanguageID == id) return i;
    return -1;
}
} // namespace

const QList<LanguageInfo>& Languages() {
    return gLanguages;
}
int CurrentLanguageIndex() {
    return gCurrent;
}
const LanguageInfo* CurrentLanguage() {
    // Null before any language has loaded.
    return gCurrent >= 0 && gCurrent < gLanguages.size() ? &gLanguages[gCurrent] : nullptr;
}

int32_t ParseLanguageID(const QString& text) {
    int32_t id = 0;
    const QString t = text.trimmed();
    // Reads two hex digits per step: "0a0b" gives 10 * 256 + 11 = 2571, and "1A2" gives 26 with
    // the lone 2 ignored. A non-hex pair stops the reading and keeps what was read; empty text
    // gives 0.
    for (qsizetype i = 0; i + 1 < t.size(); i += 2) {
        bool ok = false;
        int byte = t.mid(i, 2).toInt(&ok, 16);
        if (!ok) break;
        id = id * 256 + byte;
    }
    return id;
}

bool ReadLanguageInfo(const QString& fileName, LanguageInfo& info) {
    TMemIniFile ini;
    if (!ini.load(fileName)) return false;
    info.LanguageName = ini.readString(QStringLiteral("Info"), QStringLiteral("LanguageName"));
    // A file without a LanguageName in Info is not a language file.
    if (info.LanguageName.isEmpty()) return false;
    info.LanguageID = ParseLanguageID(ini.readString(QStringLiteral("Info"), QStringLiteral("LanguageID")));
    // Stored as an absolute path, the form that the duplicate checks compare.
    info.FileName = QFileInfo(fileName).absoluteFilePath();
    info.TranslatorName = ini.readString(QStringLiteral("Info"), QStringLiteral("TranslatorName"));
    info.TranslatorURL = ini.readString(QStringLiteral("Info"), QStringLiteral("TranslatorURL"));
    return true;
}

void ListLanguages() {
    gLanguages.clear();
    gCurrent = -1;
    addLanguagesFrom(languagesFolder());
    // The program folder is searched only when the Languages folder has no language file.
    if (gLanguages.isEmpty()) addLanguagesFrom(platform::folders().programFolder());
}

int ChooseStartLanguage(const QString& settingFile, uint32_t localeId) {
    int index = -1;
    if (!settingFile.isEmpty()) {
        // Only the file name of the setting counts: it is looked for in the Languages folder, then
        // in the program folder, and added to the list if it is found and readable.
        const QString name = ExtractFileName(settingFile);
        index = addNamedLanguage(languagesFolder() + name);
        if (index < 0)
            index =
                addNamedLanguage(IncludeTrailingPathDelimiter(platform::folders().programFolder()) + name);
    }
    // With a locale of 0x1234, the IDs 0x1234 and then 0x34 are tried; a part that is zero is
    // skipped.
    if (index < 0 && (localeId & 0xFFFF) != 0) index = findByID(static_cast<int32_t>(localeId & 0xFFFF));
    if (index < 0 && (localeId & 0xFF) != 0) index = findByID(static_cast<int32_t>(localeId & 0xFF));
    if (index < 0) index = findByID(9);
    // The first file found is the last resort, so -1 remains only when the list is empty.
    if (index < 0 && !gLanguages.isEmpty()) index = 0;
    return index;
}

namespace {
// The texts of one language file, sorted by key. False when the file has no
// "Texts" section: every caption of the program would come out blank.
bool loadTexts(const QString& fileName, QStringList& keys, QStringList& values) {
    TMemIniFile ini;
    if (!ini.load(fileName) || !ini.sectionExists(QStringLiteral("Texts"))) return false;
    keys = ini.readSection(QStringLiteral("Texts"));
    // Keys are sorted as strings, so "10" comes before "9"; GetRawText searches in the same order.
    std::sort(keys.begin(), keys.end());
    values.clear();
    values.reserve(keys.size());
    // Values are read in the sorted key order, so a key's index is also its value's index.
    for (const QString& key : keys)
        values << ini.readString(QStringLiteral("Texts"), key);
    return true;
}

void warnCorruptLanguage(const QString& fileName) {
    ShowMessageBox(FormatText(GetText(kCorruptLanguageTextID), {fileName}), GetText(txWarning),
                   mbOK | mbIconWarning);
}
} // namespace

bool InitLanguage() {
    ListLanguages();
    int index = ChooseStartLanguage(Settings().LanguageFile, platform::systemInfo().userDefaultLCID());
    // A negative index means no language file exists, and false is returned without trying
    // anything else.
    if (!SelectLanguage(index) && index >= 0) {
        // English is the one other choice every installation has; any other
        // readable file is still better than blank windows.
        if (!SelectLanguage(findByID(9)))
            for (int i = 0; i < gLanguages.size() && gCurrent < 0; ++i)
                SelectLanguage(i);
        // The warning comes only once some language is loaded, since its own text comes from that
        // language; it names the file that was chosen first.
        if (gCurrent >= 0) warnCorruptLanguage(gLanguages[index].FileName);
    }
    return gCurrent >= 0;
}

bool SelectLanguage(int index) {
    if (index < 0 || index >= gLanguages.size()) return false;
    // Selecting the loaded language again does not reread its file.
    if (index == gCurrent) return true;
    QStringList keys, values;
    // The file is parsed outside the lock; only the swap of the lists and the index happens under
    // it, so lookups are not held up by disk reads.
    if (!loadTexts(gLanguages[index].FileName, keys, values)) {
        // Chosen from the menu: the loaded language stays.
        if (gCurrent >= 0) warnCorruptLanguage(gLanguages[index].FileName);
        return false;
    }
    {
        QMutexLocker lock(&gTextMutex);
        gKeys = std::move(keys);
        gValues = std::move(values);
        gCurrent = index;
    }
    // The full path is kept in the settings; SaveSettings writes only its file name.
    Settings().LanguageFile = gLanguages[index].FileName;
    return true;
}

QString GetRawText(int id) {
    const QString key = QString::number(id);
    QMutexLocker lock(&gTextMutex);
    // Binary search in the sorted keys; an unknown number gives an empty text.
    auto it = std::lower_bound(gKeys.cbegin(), gKeys.cend(), key);
    if (it == gKeys.cend() || *it != key) return {};
    return gValues[it - gKeys.cbegin()];
}

QString GetText(int id) {
    QString text = GetRawText(id);
    text.replace(u'|', u'\r');
    return text;
}

QString GetTextPart(int id, int index) {
    // "A|B|C" with index 1 gives "B"; an unknown id splits into a single empty part.
    const QStringList parts = GetRawText(id).split(u'|');
    if (index < 0 || index >= parts.size()) return {};
    return parts[index];
}

QString FormatText(const QString& format, const QList<QVariant>& args) {
    // Enough of the platform's Format for language texts: %s, %d, %u, %x
    // with optional width/precision ("%.8x"), and "%%".
    QString out;
    int next = 0;
    for (qsizetype i = 0; i < format.size(); ++i) {
        QChar c = format[i];
        // A lone % at the end is copied as it is.
        if (c != u'%' || i + 1 >= format.size()) {
            out += c;
            continue;
        }
        if (format[i + 1] == u'%') {
            out += u'%';
            ++i;
            continue;
        }
        qsizetype j = i + 1;
        bool leftAlign = false;
        if (j < format.size() && format[j] == u'-') {
            leftAlign = true;
            ++j;
        }
        int width = 0, precision = -1;
        while (j < format.size() && format[j].isDigit())
            width = width * 10 + format[j++].digitValue();
        if (j < format.size() && format[j] == u'.') {
            ++j;
            precision = 0;
            while (j < format.size() && format[j].isDigit())
                precision = precision * 10 + format[j++].digitValue();
        }
        // A specifier cut off by the end of the text is copied as it is.
        if (j >= format.size()) {
            out += format.mid(i);
            break;
        }
        QChar type = format[j].toLower();
        // A missing argument reads as an empty value, which gives 0 for numbers and an empty %s.
        // The argument is counted before the type is checked, so an unknown specifier also uses
        // one up.
        QVariant arg = next < args.size() ? args[next] : QVariant();
        ++next;
        QString piece;
        if (type == u'd' || type == u'u') {
            piece = QString::number(arg.toLongLong());
            // Precision pads numbers with zeros: "%.3d" with 7 gives "007".
            if (precision > 0) piece = piece.rightJustified(precision, u'0');
        } else if (type == u'x') {
            // Only the low 32 bits are shown, in upper case: -1 gives FFFFFFFF.
            piece = QString::number(arg.toULongLong() & 0xFFFFFFFFULL, 16).toUpper();
            if (precision > 0) piece = piece.rightJustified(precision, u'0');
        } else if (type == u's') {
            piece = arg.toString();
            // Precision cuts strings: "%.2s" with "abc" gives "ab".
            if (precision >= 0) piece.truncate(precision);
        } else {
            // An unknown type letter is copied together with its flags, width and precision.
            out += format.mid(i, j - i + 1);
            i = j;
            continue;
        }
        // Width pads with spaces, on the right after "-": "%-4s" with "ab" gives "ab" and two
        // spaces. Longer pieces are never cut.
        if (piece.size() < width)
            piece = leftAlign ? piece.leftJustified(width) : piece.rightJustified(width);
        out += piece;
        i = j;
    }
    return out;
}
