/*
 * Implements the tagged-text helpers on the shared tag reader, so every function sees the same
 * tags the parser does. The plain-text conversion runs the full parser, and escaping uses
 * appendEscaped. The link and list functions walk the tags with forEachTag. They copy the text in
 * slices between edit points, tracking how much is already copied in a position variable.
 */
#include "tagged_text/taggedtext.h"

#include "tagged_text/tagscan_p.h"
#include "tagged_text/texttags.h"

using namespace tagscan;

namespace {

// Calls visit for every tag of the mark-up in the text, in order, the way the
// parser meets them.
template <typename Visit> void forEachTag(const QString& text, Visit visit) {
    // One reader serves the whole walk; it needs non-decreasing positions, and i only ever moves
    // forward.
    TTagReader reader(text);
    const qsizetype n = text.size();
    qsizetype i = text.indexOf(u'<');
    while (i >= 0 && i < n) {
        const TTagInfo tag = reader.read(i);
        if (tag.kind == TTagKind::None) {
            // A "<" that is no tag stays text, so the search resumes at the very next character.
            i = text.indexOf(u'<', i + 1);
            continue;
        }
        visit(i, tag);
        // Resumes after the tag's ">", so a "<" inside a tag's value is never read as a tag of its
        // own.
        i = text.indexOf(u'<', tag.end);
    }
}

} // namespace

QString TagsToText(const QString& tagged) {
    // Without "<" or "&" the parser would neither drop mark-up nor decode an entity, so the text
    // is returned as it is.
    if (!tagged.contains(u'<') && !tagged.contains(u'&')) return tagged;
    TTagsList tags;
    tags.setTagText(tagged);
    return tags.FText;
}

// Every character goes through appendEscaped, with the whole text as look-ahead. Example: a plain
// "&lt;" becomes "&</m>lt;".
QString TextToTags(const QString& plain) {
    QString out;
    out.reserve(plain.size());
    const qsizetype n = plain.size();
    for (qsizetype i = 0; i < n; ++i)
        appendEscaped(out, plain, i, n);
    return out;
}

QStringList TaggedLinks(const QString& tagged) {
    QStringList links;
    forEachTag(tagged, [&](qsizetype, const TTagInfo& tag) {
        if (tag.kind == TTagKind::Link) links << tagged.mid(tag.valueStart, tag.valueLength);
    });
    return links;
}

// Only values that change are spliced in. If none changes, copied stays 0 and the input itself is
// returned, without building a copy.
QString ReplaceTaggedLinks(const QString& tagged, const std::function<QString(const QString& url)>& replace) {
    QString out;
    qsizetype copied = 0;
    forEachTag(tagged, [&](qsizetype, const TTagInfo& tag) {
        if (tag.kind != TTagKind::Link) return;
        const QString url = tagged.mid(tag.valueStart, tag.valueLength);
        const QString replaced = replace(url);
        if (replaced == url) return;
        out += QStringView(tagged).mid(copied, tag.valueStart - copied);
        out += replaced;
        copied = tag.valueStart + tag.valueLength;
    });
    if (copied == 0) return tagged;
    out += QStringView(tagged).mid(copied);
    return out;
}

// Mirrors the parser's list handling. listCount numbers every list opened, list is the current
// list with its kind in the sign, and item counts that list's items.
QString InsertListMarkers(const QString& tagged) {
    if (!tagged.contains(QLatin1StringView("<li>"), Qt::CaseInsensitive)) return tagged;
    QString out;
    out.reserve(tagged.size() + 64);
    qsizetype copied = 0;
    int64_t listCount = 0;
    int64_t list = 0; // the current list: positive ordered, negative unordered, 0 none
    int64_t item = 0;
    // Where the marker of the last "<li>" goes: after it and the opening tags that follow.
    qsizetype markerAt = -1;
    QString marker;
    // Writes the text up to the marker position and then the marker, and sets copied there, so
    // later slices continue after it.
    auto flushMarker = [&]() {
        if (markerAt < 0) return;
        out += QStringView(tagged).mid(copied, markerAt - copied);
        out += marker;
        copied = markerAt;
        markerAt = -1;
    };
    forEachTag(tagged, [&](qsizetype start, const TTagInfo& tag) {
        // A pending marker moves past each opening tag that starts exactly where it stands, so
        // "<li><b>x" becomes "<li><b>●\tx" and the marker is drawn bold. Any other tag, or text in
        // between, fixes the marker where it is.
        if (markerAt >= 0) {
            if (start == markerAt && isOpening(tag.kind) && tag.kind != TTagKind::ListStart &&
                tag.kind != TTagKind::Item) {
                markerAt = tag.end;
                return;
            }
            flushMarker();
        }
        switch (tag.kind) {
        case TTagKind::ListStart:
            ++listCount;
            // "</ul>" and "</ol>" clear the current list outright, and each new list takes the
            // next number.
            list = tag.ordered ? listCount : -listCount;
            item = 0;
            break;
        case TTagKind::ListEnd:
            list = 0;
            break;
        case TTagKind::Item:
            // As in the parser, an item outside any list is not an item.
            if (list != 0) {
                ++item;
                marker = itemMarker(list > 0, item);
                markerAt = tag.end;
            }
            break;
        case TTagKind::ItemEnd:
            // The line break goes right before "</li>", and the closing tag stays after it.
            out += QStringView(tagged).mid(copied, start - copied);
            out += u"\r\n";
            copied = start;
            break;
        default:
            break;
        }
    });
    // Writes a marker still pending at the end, for an "<li>" followed by no further tag.
    flushMarker();
    out += QStringView(tagged).mid(copied);
    return out;
}
