#pragma once

#include "shell/textids.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <cstdint>

// Every caption and message is a text looked up by number in the chosen
// language file ("*.lng": UTF-8 INI, sections "Info" and "Texts").
struct LanguageInfo {
    QString LanguageName;
    int32_t LanguageID = 0;
    QString FileName; // full path
    QString TranslatorName;
    QString TranslatorURL;
};

// The languages found at start, in the order found.
const QList<LanguageInfo>& Languages();
int CurrentLanguageIndex();
const LanguageInfo* CurrentLanguage();

// Lists "*.lng" in "Languages" beside the program, else beside the program.
void ListLanguages();
// Reads the "Info" of one file; false when it is not a language file.
bool ReadLanguageInfo(const QString& fileName, LanguageInfo& info);
// The "LanguageID" rule: hex digits read two at a time, a trailing odd digit ignored.
int32_t ParseLanguageID(const QString& text);

// Picks the language at start: the "LanguageFile" setting, then the user's
// locale by its 16 and 8 low bits, then LanguageID 9, then the first file.
// Returns the index chosen, or -1 when there is no language file at all.
int ChooseStartLanguage(const QString& settingFile, uint32_t localeId);
// Lists, chooses and selects. A chosen file without texts is refused with a
// warning and English (else any readable file) is loaded instead. False means
// the program must stop with kNoLanguageMessage.
bool InitLanguage();

// Loads the texts of the language at index; out of range: no change. A file
// without a "Texts" section is refused (false), with a warning when another
// language is loaded already.
bool SelectLanguage(int index);
// The warning about a refused language file (its path for the placeholder).
inline constexpr int kCorruptLanguageTextID = txCorruptLanguageFile;

// Text number id with every "|" turned into a carriage return; empty if unknown.
QString GetText(int id);
// Part `index` (from 0) of the "|"-separated raw text of id; empty if missing.
QString GetTextPart(int id, int index);
// The loaded raw text (with its "|"), for callers that split it themselves.
QString GetRawText(int id);

// The only texts built into the program: shown when no language file exists.
inline constexpr const char* kNoLanguageMessage = "Language file not found or corrupted";
inline constexpr const char* kNoLanguageCaption = "Error";

// Fills "%s"/"%d"-style placeholders of a language text in order.
QString FormatText(const QString& format, const QList<QVariant>& args);
