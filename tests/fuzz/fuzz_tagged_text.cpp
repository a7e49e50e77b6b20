// Tagged-text mark-up: parsing, writing back, escaping and link rewriting
// never crash or hang, and writing loses no text: the plain text of
// parse(write(parse(x))) is that of parse(x).

#include "tagged_text/taggedtext.h"
#include "tagged_text/texttags.h"

#include <QString>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {
void fail(const char* what, const QString& input, const QString& a, const QString& b) {
    std::fprintf(stderr, "%s\ninput: %s\nfirst: %s\nsecond: %s\n", what, qPrintable(input), qPrintable(a),
                 qPrintable(b));
    std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 64 * 1024) return 0;
    // Local links would ask the file system; keep runs independent of it.
    static const bool noFileSystem = [] {
        SetPathExistsCheck([](const QString& path) { return path.size() % 2 == 0; });
        return true;
    }();
    (void)noFileSystem;

    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));

    TTagsList first;
    first.setTagText(text);
    if (first.count() != 1 || first[0].Items.empty()) fail("no line", text, QString(), QString());
    if (qsizetype(first[0].Items.size()) != std::max<qsizetype>(first.FText.size(), 1))
        fail("one tag per character", text, first.FText, QString());
    if (TagsToText(text) != first.FText) fail("TagsToText", text, first.FText, TagsToText(text));

    const QString written = first.tagText();
    TTagsList second;
    second.setTagText(written);
    if (second.FText != first.FText) fail("plain text changed by writing", text, first.FText, second.FText);

    // Escaped plain text reads back as itself.
    const QString escaped = TextToTags(first.FText);
    if (TagsToText(escaped) != first.FText) fail("escaping", text, first.FText, TagsToText(escaped));

    // Rewriting links to themselves changes nothing; rewriting them to
    // something else keeps the plain text.
    if (ReplaceTaggedLinks(text, [](const QString& url) { return url; }) != text)
        fail("identity link rewrite", text, QString(), QString());
    const QString renamed = ReplaceTaggedLinks(text, [](const QString&) { return QStringLiteral("42"); });
    if (TagsToText(renamed) != first.FText) fail("link rewrite", text, first.FText, TagsToText(renamed));
    if (TaggedLinks(renamed).size() != TaggedLinks(text).size()) fail("link count", text, renamed, QString());

    // Drawing first inserts list markers; parse that too, line by line as drawing does.
    const QString marked = InsertListMarkers(text);
    TTagsList lines;
    for (const QString& line : marked.split(u'\n')) {
        lines.add();
        lines.setTagText(line);
    }
    return 0;
}
