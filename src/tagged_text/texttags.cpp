/*
 * Reads the mark-up into per-character formatting and writes it back. TTagReader::read decides at
 * each "<" whether a tag from the name table starts there, and decodes its single attribute.
 * TTagsList::setTagText walks the text with the reader and tracks style, colours, link, marking
 * and list state. It appends one TTag per plain character to the last entry of FItems, and carries
 * the state into the next part through the FLast fields. tagText writes the first entry back, and
 * TTagWriter emits tags only where a character's format differs from its neighbour's.
 */
#include "tagged_text/texttags.h"

#include "tagged_text/tagscan_p.h"

#include <QFileInfo>
#include <algorithm>
#include <mutex>

using namespace tagscan;

// ---------------------------------------------------------------------------
// Reading one tag

namespace {

// style is the bit a style tag turns on or off; for "ol" a non-zero value marks an ordered list.
struct TTagName {
    const char* name;
    TTagKind kind;
    TFontStyles style;
};

// Searched in order and case-insensitively. Closing tags are separate names with a leading "/", so
// they go through the same lookup.
constexpr TTagName TagNames[] = {
    {"b", TTagKind::StyleOn, fsBold},
    {"bold", TTagKind::StyleOn, fsBold},
    {"strong", TTagKind::StyleOn, fsBold},
    {"/b", TTagKind::StyleOff, fsBold},
    {"/bold", TTagKind::StyleOff, fsBold},
    {"/strong", TTagKind::StyleOff, fsBold},
    {"i", TTagKind::StyleOn, fsItalic},
    {"italic", TTagKind::StyleOn, fsItalic},
    {"/i", TTagKind::StyleOff, fsItalic},
    {"/italic", TTagKind::StyleOff, fsItalic},
    {"u", TTagKind::StyleOn, fsUnderline},
    {"underline", TTagKind::StyleOn, fsUnderline},
    {"/u", TTagKind::StyleOff, fsUnderline},
    {"/underline", TTagKind::StyleOff, fsUnderline},
    {"s", TTagKind::StyleOn, fsStrikeOut},
    {"strike", TTagKind::StyleOn, fsStrikeOut},
    {"/s", TTagKind::StyleOff, fsStrikeOut},
    {"/strike", TTagKind::StyleOff, fsStrikeOut},
    {"font", TTagKind::Font, 0},
    {"/font", TTagKind::FontOff, 0},
    {"fb", TTagKind::Back, 0},
    {"/fb", TTagKind::BackOff, 0},
    {"a", TTagKind::Link, 0},
    {"/a", TTagKind::LinkOff, 0},
    {"m", TTagKind::Mark, 0},
    {"/m", TTagKind::MarkOff, 0},
    {"ul", TTagKind::ListStart, 0},
    {"ol", TTagKind::ListStart, 1},
    {"/ul", TTagKind::ListEnd, 0},
    {"/ol", TTagKind::ListEnd, 0},
    {"li", TTagKind::Item, 0},
    {"/li", TTagKind::ItemEnd, 0},
};

} // namespace

namespace tagscan {

// The next c at or after from, or -1. The answer is kept: callers ask from
// increasing positions, and a kept answer beyond from stays right because no
// c lies between (the characters passed over belong to a tag name).
qsizetype TTagReader::nextOf(char16_t c, qsizetype from, qsizetype& cached, bool& none) {
    // Once the character has not been found, later calls answer -1 at once without searching
    // again.
    if (none) return -1;
    // Searches only when the kept position lies before from; otherwise the kept answer is still
    // the next occurrence.
    if (cached < from) {
        cached = FText.indexOf(QChar(c), from);
        if (cached < 0) {
            none = true;
            return -1;
        }
    }
    return cached;
}

TTagInfo TTagReader::read(qsizetype pos) {
    TTagInfo info;
    // The ">" is searched from after the "<". A "<" with no later ">", and "<>" with nothing
    // enclosed, are no tags.
    const qsizetype gt = nextOf(u'>', pos + 1, FNextGt, FNoMoreGt);
    if (gt < 0 || gt == pos + 1) return info;

    // No known name is longer than this; a longer one is no tag.
    constexpr qsizetype MaxNameLength = 10;
    // The name ends at the first blank or at ">", and at most 11 characters are scanned. Example:
    // "<underline>" is found within the limit; in "<abcdefghijkl>" the scan reaches the limit
    // before ">" and the tag is rejected, so a long run of letters is not rescanned for every "<".
    const qsizetype limit = std::min(gt, pos + 1 + MaxNameLength + 1);
    qsizetype nameEnd = pos + 1;
    while (nameEnd < limit && FText[nameEnd] != u' ')
        ++nameEnd;
    if (nameEnd == limit && limit < gt) return info;
    const QStringView name = QStringView(FText).mid(pos + 1, nameEnd - pos - 1);
    const TTagName* known = nullptr;
    for (const TTagName& entry : TagNames) {
        if (name.compare(QLatin1StringView(entry.name), Qt::CaseInsensitive) == 0) {
            known = &entry;
            break;
        }
    }
    if (!known) return info;

    // One attribute after the first blank: name "=" value, the value maybe in
    // double quotes.
    QStringView attrName;
    // With no blank, or no "=" before ">", the value stays empty (start and end both at ">").
    qsizetype valueStart = gt, valueEnd = gt;
    if (nameEnd < gt) {
        // An "=" found after ">" belongs to later text and counts as absent; the attribute name
        // then runs up to ">".
        qsizetype eq = nextOf(u'=', nameEnd + 1, FNextEq, FNoMoreEq);
        if (eq < 0 || eq > gt) eq = gt;
        attrName = QStringView(FText).mid(nameEnd + 1, eq - nameEnd - 1).trimmed();
        if (eq < gt) {
            // The value runs from after "=" to ">", with one double quote dropped at each end.
            // Example: '<a href="x.txt">' gives attribute name "href" and value x.txt.
            valueStart = eq + 1;
            if (valueStart < valueEnd && FText[valueStart] == u'"') ++valueStart;
            if (valueStart < valueEnd && FText[valueEnd - 1] == u'"') --valueEnd;
        }
    }
    const QStringView value = QStringView(FText).mid(valueStart, valueEnd - valueStart);

    // Only font, fb and a need their attribute; every other tag ignores whatever follows its name.
    switch (known->kind) {
    // Needs the attribute color and a value that ColorFromTagValue accepts, at most 32 characters
    // once trimmed, such as '<font color="#FF0000">' or '<fb color=navy>'. Anything else returns
    // kind None, so the tag stays text.
    case TTagKind::Font:
    case TTagKind::Back:
        // Colour values are short; a long one is no colour and not worth copying.
        if (attrName.compare(u"color", Qt::CaseInsensitive) != 0 || value.trimmed().size() > 32 ||
            !ColorFromTagValue(value.trimmed().toString(), info.color))
            return info;
        break;
    case TTagKind::Link:
        // A link needs href and a non-empty value. The value is kept as a position in the text,
        // which lets TaggedLinks and ReplaceTaggedLinks read it and splice it.
        if (attrName.compare(u"href", Qt::CaseInsensitive) != 0 || value.isEmpty()) return info;
        info.valueStart = valueStart;
        info.valueLength = valueEnd - valueStart;
        break;
    default:
        break;
    }
    info.kind = known->kind;
    info.style = known->style;
    // "ol" is the only list name with a non-zero style in the table, so it alone gives an ordered
    // list.
    info.ordered = known->kind == TTagKind::ListStart && known->style != 0;
    // Callers resume reading at end, just past ">".
    info.end = gt + 1;
    return info;
}

} // namespace tagscan

// ---------------------------------------------------------------------------
// Local links

namespace {
// This mutex guards the check below, so SetPathExistsCheck and LinkPathExists can run on different
// threads.
std::mutex& pathCheckMutex() {
    static std::mutex m;
    return m;
}
TPathExistsCheck& pathCheck() {
    static TPathExistsCheck check;
    return check;
}
} // namespace

bool IsLocalPathLink(const QString& url) {
    if (url.startsWith(QLatin1StringView("\\\\"))) return true;
    if (url.size() < 2 || url[1] != u':') return false;
    const char16_t c = url[0].unicode();
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Swaps under the lock and returns the previous check, so the caller can put it back later.
TPathExistsCheck SetPathExistsCheck(TPathExistsCheck check) {
    std::lock_guard<std::mutex> lock(pathCheckMutex());
    std::swap(pathCheck(), check);
    return check;
}

// Copies the check under the lock and calls it outside the lock, so a slow check does not block
// SetPathExistsCheck. Without a check set, QFileInfo::exists decides.
bool LinkPathExists(const QString& path) {
    TPathExistsCheck check;
    {
        std::lock_guard<std::mutex> lock(pathCheckMutex());
        check = pathCheck();
    }
    if (check) return check(path);
    return QFileInfo::exists(path);
}

// ---------------------------------------------------------------------------
// Parsing

namespace {

// Wraps like the stored 32-bit value does when a text holds absurdly many lists.
int32_t listItemID(int64_t list, int64_t item, bool ordered) {
    // Puts the list number above the low 16 bits and the item number's magnitude below them; the
    // sign then tells ordered (positive) from unordered. Example: list 2, item 3, ordered gives
    // 2*65536+3 = 131075; unordered gives -131075.
    const int64_t v = list * 65536 + (item < 0 ? -item : item);
    return int32_t(uint32_t(uint64_t(ordered ? v : -v)));
}

// The list an item belongs to, with the sign of its kind; 0 outside lists.
int64_t listKey(int32_t id) {
    if (id == 0) return 0;
    // Inverts the list part: shifts the magnitude right by 16 and restores the sign, so all items
    // of one list share a key. Example: -131075 gives -2.
    return id > 0 ? int64_t(id) >> 16 : -((-int64_t(id)) >> 16);
}

} // namespace

void TTagsList::clear() {
    FItems.clear();
}

// Clearing FItems makes the next setTagText start over from these defaults.
void TTagsList::SetDefaults(TColor color, TFontStyles style) {
    FDefColor = color;
    FDefStyle = style;
    clear();
}

void TTagsList::setTagText(const QString& text) {
    // Text is appended to the last entry of FItems.
    if (FItems.empty()) FItems.emplace_back();
    std::vector<TTag>& out = FItems.back().Items;

    TFontStyles style;
    TColor color, bgColor;
    QString url;
    bool marked;
    // When FItems holds more than one entry, the state left by the previous call carries on, so a
    // tag opened in one part stays in force in the next. Otherwise the defaults apply and list
    // numbering restarts.
    if (FItems.size() > 1) {
        style = FLastStyle;
        color = FLastColor;
        bgColor = FLastBgColor;
        url = FLastURL;
        marked = FLastMarked;
    } else {
        style = FDefStyle;
        color = FDefColor;
        bgColor = clNone;
        FPrevColor = FDefColor;
        marked = false;
        FListCount = 0;
        FListNumber = 0;
        FItemNumber = 0;
        FInItem = false;
    }

    // Where list items begin in the plain text, with the marker they would start with.
    struct TItemStart {
        qsizetype pos;
        QString marker;
    };
    std::vector<TItemStart> itemStarts;

    const qsizetype n = text.size();
    QString plain;
    plain.reserve(n);
    TTagReader reader(text);
    qsizetype i = 0;
    while (i < n) {
        QChar c = text[i];
        qsizetype next = i + 1;
        if (c == u'<') {
            const TTagInfo tag = reader.read(i);
            // A recognised tag only changes the state and adds no character; an unrecognised "<"
            // falls through and is kept as text.
            if (tag.kind != TTagKind::None) {
                switch (tag.kind) {
                case TTagKind::StyleOn:
                    style |= tag.style;
                    break;
                case TTagKind::StyleOff:
                    style &= TFontStyles(~tag.style);
                    break;
                case TTagKind::Font:
                    color = tag.color;
                    break;
                case TTagKind::FontOff:
                    color = FDefColor;
                    break;
                case TTagKind::Back:
                    bgColor = tag.color;
                    break;
                case TTagKind::BackOff:
                    bgColor = clNone;
                    break;
                case TTagKind::Link:
                    url = text.mid(tag.valueStart, tag.valueLength);
                    style |= fsUnderline;
                    FPrevColor = color;
                    // The colour before the link is saved for "</a>". A local path that does not
                    // exist gets FMissedURLColor; every other link gets FURLColor.
                    color = IsLocalPathLink(url) && !LinkPathExists(url) ? FMissedURLColor : FURLColor;
                    break;
                case TTagKind::LinkOff:
                    style &= TFontStyles(~fsUnderline);
                    color = FPrevColor;
                    url.clear();
                    break;
                case TTagKind::Mark:
                    marked = true;
                    break;
                case TTagKind::MarkOff:
                    marked = false;
                    break;
                case TTagKind::ListStart:
                    // Lists are numbered from 1 in order of appearance, and the item count
                    // restarts with each list.
                    FListNumber = ++FListCount;
                    FListOrdered = tag.ordered;
                    FItemNumber = 0;
                    FInItem = false;
                    break;
                case TTagKind::ListEnd:
                    FListNumber = 0;
                    FInItem = false;
                    break;
                case TTagKind::Item:
                    // An item outside any list is not an item.
                    if (FListNumber != 0) {
                        // Ordered items count 1, 2, 3 and unordered ones -1, -2, -3; listItemID
                        // uses only the magnitude.
                        FItemNumber += FListOrdered ? 1 : -1;
                        FInItem = true;
                        // Records where the item's plain text begins, and the marker
                        // InsertListMarkers would have placed there, for the pass after the loop.
                        itemStarts.push_back({plain.size(), itemMarker(FListOrdered, FItemNumber)});
                    }
                    break;
                case TTagKind::ItemEnd:
                    FInItem = false;
                    break;
                case TTagKind::None:
                    break;
                }
                i = tag.end;
                continue;
            }
        } else if (c == u'&' && i + 3 < n && text[i + 2] == u't' && text[i + 3] == u';') {
            // Only "&lt;" and "&gt;" are decoded, each to one character and skipping four
            // positions; any other "&" stays a plain character.
            if (text[i + 1] == u'l') {
                c = u'<';
                next = i + 4;
            } else if (text[i + 1] == u'g') {
                c = u'>';
                next = i + 4;
            }
        }

        // Each plain character gets exactly one TTag, so this part's tags line up with plain.
        TTag& tag = out.emplace_back();
        tag.Style = style;
        tag.URL = url;
        tag.ListItemID = FInItem ? listItemID(FListNumber, FItemNumber, FListOrdered) : 0;
        if (marked) {
            // Marked text gets fixed colours chosen by the window's brightness. A dark window
            // (luminance below 0.5) gets black on MarkedBgColorDark; otherwise the highlight pair
            // is used.
            if (Luminance(clWindow) < 0.5) {
                tag.Color = clBlack;
                tag.BgColor = MarkedBgColorDark;
            } else {
                tag.Color = clHighlightText;
                tag.BgColor = clHighlight;
            }
        } else {
            tag.Color = color;
            tag.BgColor = bgColor;
        }
        plain += c;
        i = next;
    }

    // The index in out of this part's first character; tags from earlier parts come before it.
    const size_t first = out.size() - size_t(plain.size());
    for (const TItemStart& start : itemStarts) {
        // When the text at an item start already begins with its marker, as in text from
        // InsertListMarkers, the marker characters lose their background, so a background or
        // marking does not cover the bullet or number.
        if (QStringView(plain).mid(start.pos).startsWith(start.marker))
            for (qsizetype k = 0; k < start.marker.size(); ++k)
                out[first + size_t(start.pos + k)].BgColor = clNone;
    }

    // An empty part still gets one TTag holding the state at its end, so the format in force is
    // recorded.
    if (plain.isEmpty()) {
        TTag& tag = out.emplace_back();
        tag.Style = style;
        tag.Color = color;
        tag.BgColor = bgColor;
        tag.URL = url;
        tag.ListItemID = FInItem ? listItemID(FListNumber, FItemNumber, FListOrdered) : 0;
    }

    // Default is set when style, colour and background equal the previous TTag's. The very first
    // TTag is compared with the defaults and no background instead. URL and list item are not
    // compared.
    for (size_t k = first; k < out.size(); ++k) {
        TTag& tag = out[k];
        if (k == 0)
            tag.Default = tag.Style == FDefStyle && tag.Color == FDefColor && tag.BgColor == clNone;
        else
            tag.Default = tag.Style == out[k - 1].Style && tag.Color == out[k - 1].Color &&
                          tag.BgColor == out[k - 1].BgColor;
    }

    // Saves the end state for a following part; FText holds only this part's plain text.
    FText = plain;
    FLastStyle = style;
    FLastColor = color;
    FLastBgColor = bgColor;
    FLastURL = url;
    FLastMarked = marked;
}

// ---------------------------------------------------------------------------
// Writing

namespace {

struct TStyleTag {
    TFontStyles style;
    const char16_t* open;
    const char16_t* close;
};
// Listed in opening order; closing walks the table backwards, so nested tags close inside out, as
// in "<b><i>x</i></b>".
constexpr TStyleTag StyleTags[] = {
    {fsBold, u"<b>", u"</b>"},
    {fsItalic, u"<i>", u"</i>"},
    {fsUnderline, u"<u>", u"</u>"},
    {fsStrikeOut, u"<s>", u"</s>"},
};

// Writes the tags around one character by comparing it with its neighbours: opening looks at the
// previous TTag, closing at the next. A null neighbour is the text's edge, where everything in
// force opens or closes.
class TTagWriter {
public:
    TTagWriter(const TTagsList& list, QString& out) : L(list), Out(out) {}

    void opening(const TTag* prev, const TTag& cur) {
        const int32_t id = cur.ListItemID;
        if (id != 0) {
            // A list tag opens when the list key changes, and "<li>" when the item ID changes, so
            // the characters of one item share a single item tag.
            if (!prev || listKey(prev->ListItemID) != listKey(id)) Out += id < 0 ? u"<ul>" : u"<ol>";
            if (!prev || prev->ListItemID != id) Out += u"<li>";
        }
        const TFontStyles style = written(cur);
        for (const TStyleTag& s : StyleTags)
            if ((style & s.style) && (!prev || !(written(*prev) & s.style))) Out += s.open;
        // Tags open in the order list, item, styles, font, fb, a; closing reverses that order. A
        // colour change between two coloured characters closes and reopens the font tag.
        if (fontTagged(cur) && (!prev || !fontTagged(*prev) || prev->Color != cur.Color))
            colourTag(style,
                      QStringLiteral("<font color=\"") + ColorToTagValue(cur.Color) + QStringLiteral("\">"));
        if (cur.BgColor != clNone && (!prev || prev->BgColor != cur.BgColor))
            Out += QStringLiteral("<fb color=\"") + ColorToTagValue(cur.BgColor) + QStringLiteral("\">");
        if (!cur.URL.isEmpty() && (!prev || prev->URL != cur.URL))
            Out += QStringLiteral("<a href=\"") + cur.URL + QStringLiteral("\">");
    }

    void closing(const TTag& cur, const TTag* next) {
        if (!cur.URL.isEmpty() && (!next || next->URL != cur.URL)) Out += u"</a>";
        if (cur.BgColor != clNone && (!next || next->BgColor != cur.BgColor)) Out += u"</fb>";
        const TFontStyles style = written(cur);
        if (fontTagged(cur) && (!next || !fontTagged(*next) || next->Color != cur.Color))
            colourTag(style, QStringLiteral("</font>"));
        for (auto s = std::rbegin(StyleTags); s != std::rend(StyleTags); ++s)
            if ((style & s->style) && (!next || !(written(*next) & s->style))) Out += s->close;
        const int32_t id = cur.ListItemID;
        if (id != 0) {
            if (!next || next->ListItemID != id) Out += u"</li>";
            // id is non-zero here, so id < 1 means negative, that is, an unordered list.
            if (!next || listKey(next->ListItemID) != listKey(id)) Out += id < 1 ? u"</ul>" : u"</ol>";
        }
    }

private:
    // A link underlines by itself, so underline inside a link is not written.
    static TFontStyles written(const TTag& tag) {
        // Only the four known style bits are written.
        TFontStyles style = tag.Style & (fsBold | fsItalic | fsUnderline | fsStrikeOut);
        if (!tag.URL.isEmpty()) style &= TFontStyles(~fsUnderline);
        return style;
    }

    // Whether the character's colour needs a font tag; a link's own colour
    // comes back with the link.
    bool fontTagged(const TTag& tag) const {
        // Black and the default colour get no tag. Inside a link, the link colours and blue get
        // none either.
        if (tag.Color == clBlack || tag.Color == L.FDefColor) return false;
        if (!tag.URL.isEmpty() &&
            (tag.Color == L.FURLColor || tag.Color == L.FMissedURLColor || tag.Color == clBlue))
            return false;
        return true;
    }

    void colourTag(TFontStyles inForce, const QString& tag) {
        // When FFontCloseTags is set and styles are in force, they are closed before the colour
        // tag and reopened after it, for example "</b><font color=\"#ff0000\"><b>", so the font
        // tag never sits inside a style tag.
        if (!L.FFontCloseTags || !inForce) {
            Out += tag;
            return;
        }
        for (auto s = std::rbegin(StyleTags); s != std::rend(StyleTags); ++s)
            if (inForce & s->style) Out += s->close;
        Out += tag;
        for (const TStyleTag& s : StyleTags)
            if (inForce & s.style) Out += s.open;
    }

    const TTagsList& L;
    QString& Out;
};

bool isLineBreak(QChar c) {
    return c == u'\r' || c == u'\n';
}

} // namespace

QString TTagsList::tagText() const {
    if (FItems.empty()) return {};
    const std::vector<TTag>& tags = FItems.front().Items;
    // Writes only the first entry of FItems, up to the shorter of FText and that entry's tags.
    const qsizetype n = std::min(FText.size(), qsizetype(tags.size()));
    QString out;
    out.reserve(n + n / 4);
    TTagWriter writer(*this, out);
    QString breaks;
    const TTag* prev = nullptr;
    qsizetype k = 0;
    while (k < n) {
        const TTag& cur = tags[size_t(k)];
        writer.opening(prev, cur);
        // Escaped the same way as TextToTags, with n as the look-ahead limit.
        appendEscaped(out, FText, k, n);
        // Line breaks go after the closing tags of the character before them.
        qsizetype j = k + 1;
        // Line breaks after a character are gathered first, and the character after them counts as
        // next. Formatting that runs across a line break is therefore not closed and reopened.
        while (j < n && isLineBreak(FText[j]))
            breaks += FText[j++];
        const TTag* next = j < n ? &tags[size_t(j)] : nullptr;
        writer.closing(cur, next);
        // The gathered breaks go after the closing tags. At the end of the text they are written
        // after the final closing tags.
        if (next) {
            out += breaks;
            breaks.clear();
        }
        prev = &cur;
        // k skips the gathered breaks, so their own TTags are never read and the breaks are
        // written bare.
        k = j;
    }
    out += breaks;
    return out;
}
