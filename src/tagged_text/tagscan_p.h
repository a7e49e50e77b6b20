#pragma once

// Private to tagged_text: reading one mark-up tag at a "<". The parser, the
// list-marker insertion and the link rewriting all read tags through this, so
// they agree on what is a tag and what stays text.

#include "tagged_text/tagcolors.h"

#include <QString>
#include <cstdint>

namespace tagscan {

enum class TTagKind {
    None, // not a tag of the mark-up: stays in the text
    StyleOn,
    StyleOff,
    Font,
    FontOff,
    Back,
    BackOff,
    Link,
    LinkOff,
    Mark,
    MarkOff,
    ListStart,
    ListEnd,
    Item,
    ItemEnd,
};

struct TTagInfo {
    TTagKind kind = TTagKind::None;
    qsizetype end = 0;        // index after the closing ">"
    TFontStyles style = 0;    // StyleOn / StyleOff
    TColor color = clNone;    // Font / Back
    bool ordered = false;     // ListStart
    qsizetype valueStart = 0; // Link: the href value (without quotes) in the text
    qsizetype valueLength = 0;
};

// Reads tags at increasing positions of one text. The positions of the next
// ">" and "=" are remembered and tag names are short, so a text full of "<"
// (or of tag names) with one ">" far away is still read in linear time.
class TTagReader {
public:
    explicit TTagReader(const QString& text) : FText(text) {}
    // The tag that starts at pos (where the text holds "<"); kind None when
    // there is no later ">", the brackets enclose nothing, or the tag is not
    // one of the mark-up's. Positions must not decrease between calls.
    TTagInfo read(qsizetype pos);

private:
    const QString& FText;
    qsizetype nextOf(char16_t c, qsizetype from, qsizetype& cached, bool& none);

    qsizetype FNextGt = -1;
    bool FNoMoreGt = false;
    qsizetype FNextEq = -1;
    bool FNoMoreEq = false;
};

// The marker a list item starts with when drawn.
inline QString itemMarker(bool ordered, int64_t item) {
    if (ordered) return QString::number(item) + QStringLiteral(".\t");
    return QStringLiteral(u"\u25CF\t");
}

// Writes text[i] as mark-up: "<" and ">" as entities. An "&" before "lt;" or
// "gt;" would read back as an entity, so a tag in between keeps it apart;
// "</m>" changes nothing, as written text never turns marking on. Only the
// characters before n count as following text.
inline void appendEscaped(QString& out, const QString& text, qsizetype i, qsizetype n) {
    const QChar c = text[i];
    if (c == u'<') {
        out += u"&lt;";
    } else if (c == u'>') {
        out += u"&gt;";
    } else {
        out += c;
        if (c == u'&' && i + 3 < n && text[i + 2] == u't' && text[i + 3] == u';' &&
            (text[i + 1] == u'l' || text[i + 1] == u'g'))
            out += u"</m>";
    }
}

inline bool isOpening(TTagKind kind) {
    switch (kind) {
    case TTagKind::StyleOn:
    case TTagKind::Font:
    case TTagKind::Back:
    case TTagKind::Link:
    case TTagKind::Mark:
    case TTagKind::ListStart:
    case TTagKind::Item:
        return true;
    default:
        return false;
    }
}

} // namespace tagscan
