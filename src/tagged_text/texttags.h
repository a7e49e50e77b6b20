#pragma once

// The tagged-text mark-up parsed into per-character attributes, and written
// back. Most callers want the helpers of tagged_text/taggedtext.h
// (TagsToText, TextToTags, links); this is the layer under them and under the
// drawing code.
//
//   TTagsList tags;
//   tags.setTagText(QStringLiteral("A <b>bold</b> word"));
//   tags.FText;              // "A bold word"
//   tags[0].Items[2].Style;  // fsBold
//   tags.tagText();          // "A <b>bold</b> word"
//
// Mark-up: <b> <bold> <strong>, <i> <italic>, <u> <underline>, <s> <strike>
// and their closing tags; <font color="#rrggbb"> or a colour name, </font>;
// <fb color=...> (background), </fb>; <a href="...">, </a>; <m> (marked),
// </m>; <ul>, <ol>, <li> and their closing tags. Names are case-insensitive.
// "&lt;" and "&gt;" stand for "<" and ">". Anything else between "<" and ">"
// stays in the text as it is.

#include "tagged_text/tagcolors.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

// Attributes of one character.
struct TTag {
    TFontStyles Style = 0;
    TColor Color = clBlack;
    // Same style and colours as the character before, so drawing need not switch.
    bool Default = false;
    // Advance width in pixels, set by measuring.
    int32_t CharSpace = 0;
    QString URL;
    // 0 outside lists; for item k of list n: n * 65536 + k in an ordered list,
    // -(n * 65536 + k) in an unordered one.
    int32_t ListItemID = 0;
    TColor BgColor = clNone;
};

// One line: one TTag per character (an empty line has one).
struct TTags {
    std::vector<TTag> Items;
    // x of the first character when drawn.
    int32_t FPosX = 0;
};

// Background of marked (<m>) text over a dark window, under black text: red 255, green 238, blue 128.
constexpr TColor MarkedBgColorDark = 8449791;

class TTagsList {
public:
    TColor FDefColor = clBlack;
    TFontStyles FDefStyle = 0;
    // The state at the end of the last parsed line, carried into the next.
    TColor FLastColor = clBlack;
    TColor FLastBgColor = clNone;
    TFontStyles FLastStyle = 0;
    // Text colour before the current link.
    TColor FPrevColor = clBlack;
    int32_t FPosY = 0;
    int32_t FLineHeight = 0;
    // The last parsed line without its mark-up, entities decoded.
    QString FText;
    TColor FURLColor = clBlue;
    TColor FMissedURLColor = clRed;
    // Draw bold with the "Segoe UI Semibold" face when the font is "Segoe UI".
    bool FUseSemibold = false;
    // When writing, close and reopen the style tags around colour tags.
    bool FFontCloseTags = false;

    // Sets the defaults for text without tags and empties the list.
    void SetDefaults(TColor color, TFontStyles style);

    // Parses one line and appends its characters' attributes to the last line
    // (a first line is created when the list is empty). With more than one
    // line in the list, the style and colours go on from the previous line.
    void setTagText(const QString& text);
    // The mark-up for the characters of the first line (their text is FText).
    QString tagText() const;

    int count() const { return int(FItems.size()); }
    TTags& operator[](int index) { return FItems[size_t(index)]; }
    const TTags& operator[](int index) const { return FItems[size_t(index)]; }
    TTags& add() { return FItems.emplace_back(); }
    void insert(int index, TTags line) { FItems.insert(FItems.begin() + index, std::move(line)); }
    void removeFrom(int index) { FItems.erase(FItems.begin() + index, FItems.end()); }
    void clear();

private:
    std::vector<TTags> FItems;
    // Parse state beyond the one above that also goes on into the next line.
    QString FLastURL;
    bool FLastMarked = false;
    int64_t FListCount = 0;  // lists seen so far in this text
    int64_t FListNumber = 0; // the current list, 0 outside lists
    bool FListOrdered = false;
    int64_t FItemNumber = 0; // counts up (ordered) or down (unordered)
    bool FInItem = false;
};

// A link to a local file or folder: a drive letter and ":", or "\\" first.
bool IsLocalPathLink(const QString& url);

// Tells whether a local file or folder exists; links to local paths that do
// not exist get the missing-link colour. The default asks the file system
// (QFileInfo::exists on the path as written). Returns the previous check.
using TPathExistsCheck = std::function<bool(const QString& path)>;
TPathExistsCheck SetPathExistsCheck(TPathExistsCheck check);
bool LinkPathExists(const QString& path);
