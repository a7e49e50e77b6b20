/*
 * Tests the tag parser and writer. TTagsList::setTagText turns a line of mark-up into plain text
 * (FText) plus one TTag per character, holding Style, Color, BgColor, URL, ListItemID and Default,
 * and tagText writes those tags back as mark-up. The string helpers TagsToText, TextToTags,
 * TaggedLinks, ReplaceTaggedLinks and InsertListMarkers are checked alongside, as are the colour
 * helpers that map names, system colours and hex values. Most tests parse a text, inspect single
 * character tags, and check that writing and reading again gives the same plain text. System
 * colours and the path-existence check are process-wide, so cleanup resets the colours after each
 * test and a guard restores the path check.
 */
#include "tagged_text/tagcolors.h"
#include "tagged_text/taggedtext.h"
#include "tagged_text/texttags.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Parses one text in a fresh list, as the data model does.
struct TParsed {
    // A fresh list holds one line after setTagText. tags() and at() read that line's tags: one per
    // plain character, and one even for empty text.
    TTagsList list;
    explicit TParsed(const QString& text) { list.setTagText(text); }
    const std::vector<TTag>& tags() const { return list[0].Items; }
    const TTag& at(int i) const { return list[0].Items[size_t(i)]; }
};

// Restores the file-existence check when a test ends.
struct TPathCheckGuard {
    // SetPathExistsCheck returns the previous check, and the destructor puts it back.
    TPathExistsCheck old;
    explicit TPathCheckGuard(TPathExistsCheck check) : old(SetPathExistsCheck(std::move(check))) {}
    ~TPathCheckGuard() { SetPathExistsCheck(old); }
};

} // namespace

class TestTextTags : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs after every test, so a SetSystemColor call in one test cannot change the colours
    // expected by the next.
    void cleanup() { ResetSystemColors(); }

    void boldWordInSentence();
    void tagNamesAreCaseInsensitive();
    void unknownTagsStayInText_data();
    void unknownTagsStayInText();
    void entitiesRoundTrip();
    void fontColourHexWrittenLowerCase();
    void colourNames();
    void backgroundColour();
    void linkAttributes();
    void localLinkColours();
    void markedTextColours();
    void listItemIds();
    void listMarkerLosesBackground();
    void stateCarriesIntoNextLine();
    void emptyLineHasOneTag();
    void defaultFlag();
    void writeNestedStylesAndLinks();
    void writeLineBreaksAfterClosingTags();
    void writeLists();
    void writeFontCloseTags();
    void writeKeepsAmpersandApart();
    void plainTextHelpers();
    void linkHelpers();
    void insertListMarkers();
    void colourHelpers();
    void randomRoundTrip();
};

void TestTextTags::boldWordInSentence() {
    // "This is a " is 10 characters, so "bold" takes indices 10 to 13 and only those carry fsBold.
    TParsed p(QStringLiteral("This is a <b>bold</b> word."));
    QCOMPARE(p.list.FText, QStringLiteral("This is a bold word."));
    // One tag per plain character.
    QCOMPARE(int(p.tags().size()), p.list.FText.size());
    for (int i = 0; i < p.list.FText.size(); ++i)
        QCOMPARE(bool(p.at(i).Style & fsBold), i >= 10 && i < 14);
    QCOMPARE(TagsToText(QStringLiteral("This is a <b>bold</b> word.")),
             QStringLiteral("This is a bold word."));
    // Writing the tags back gives exactly the original mark-up.
    QCOMPARE(p.list.tagText(), QStringLiteral("This is a <b>bold</b> word."));
}

void TestTextTags::tagNamesAreCaseInsensitive() {
    // Tag names match in any case, and the aliases strong/bold, italic and strike map to the same
    // styles as b, i and s.
    TParsed p(QStringLiteral("<STRONG>a</Strong><Italic>b</ITALIC><U>c</u><STRIKE>d</strike><BOLD>e</bold>"));
    QCOMPARE(p.list.FText, QStringLiteral("abcde"));
    QCOMPARE(p.at(0).Style, fsBold);
    QCOMPARE(p.at(1).Style, fsItalic);
    QCOMPARE(p.at(2).Style, fsUnderline);
    QCOMPARE(p.at(3).Style, fsStrikeOut);
    QCOMPARE(p.at(4).Style, fsBold);
    TParsed q(QStringLiteral("<FONT COLOR=\"#00FF00\">g</FONT>"));
    QCOMPARE(q.list.FText, QStringLiteral("g"));
    // Hex colours are also read in any case.
    QCOMPARE(q.at(0).Color, clLime);
}

void TestTextTags::unknownTagsStayInText_data() {
    // Each row pairs a text with the plain text TagsToText must give. Malformed or unknown tags
    // stay as literal text. A known closing tag that closes nothing, such as </font> or </a>, is
    // dropped. In "<<b>x</b>" only the first bracket is literal.
    QTest::addColumn<QString>("tagged");
    QTest::addColumn<QString>("plain");
    QTest::newRow("single letter") << "a <x>b</x> c"
                                   << "a <x>b</x> c";
    QTest::newRow("letter p") << "<p>para"
                              << "<p>para";
    QTest::newRow("no closing bracket") << "a < b"
                                        << "a < b";
    QTest::newRow("empty brackets") << "<>"
                                    << "<>";
    QTest::newRow("blank first") << "< b>x"
                                 << "< b>x";
    QTest::newRow("font without colour") << "<font>x</font>"
                                         << "<font>x";
    QTest::newRow("font with bad colour") << "<font color=nocolour>x"
                                          << "<font color=nocolour>x";
    QTest::newRow("font with short hex") << "<font color=#fff>x"
                                         << "<font color=#fff>x";
    QTest::newRow("fb without colour") << "<fb size=3>x"
                                       << "<fb size=3>x";
    QTest::newRow("a without href") << "<a>x</a>"
                                    << "<a>x";
    QTest::newRow("a with empty href") << "<a href=\"\">x</a>"
                                       << "<a href=\"\">x";
    QTest::newRow("a with other attribute") << "<a name=x>y</a>"
                                            << "<a name=x>y";
    QTest::newRow("bracket inside") << "<<b>x</b>"
                                    << "<x";
    QTest::newRow("other entity") << "&amp; &nbsp;"
                                  << "&amp; &nbsp;";
}

void TestTextTags::unknownTagsStayInText() {
    QFETCH(QString, tagged);
    QFETCH(QString, plain);
    QCOMPARE(TagsToText(tagged), plain);
    // Written back and read again, the text is the same.
    TParsed p(tagged);
    // The mark-up written from the parsed list, read again, yields the same plain text.
    QCOMPARE(TagsToText(p.list.tagText()), plain);
}

void TestTextTags::entitiesRoundTrip() {
    // Only the lt and gt entities are decoded; the "other entity" row shows that amp and nbsp stay
    // as they are.
    TParsed p(QStringLiteral("a &lt; b &gt; c"));
    QCOMPARE(p.list.FText, QStringLiteral("a < b > c"));
    QCOMPARE(p.list.tagText(), QStringLiteral("a &lt; b &gt; c"));
    TParsed q(QStringLiteral("&lt;b&gt;not bold&lt;/b&gt;"));
    QCOMPARE(q.list.FText, QStringLiteral("<b>not bold</b>"));
    // The decoded "<b>" is plain text, so "not bold" (starting at index 3) has no style.
    QCOMPARE(q.at(3).Style, TFontStyles(0));
    QCOMPARE(q.list.tagText(), QStringLiteral("&lt;b&gt;not bold&lt;/b&gt;"));
    // An unknown tag is written back with its brackets escaped.
    TParsed r(QStringLiteral("<x>"));
    QCOMPARE(r.list.tagText(), QStringLiteral("&lt;x&gt;"));
}

void TestTextTags::fontColourHexWrittenLowerCase() {
    // "plain " is 6 characters, so red covers indices 6 to 8 and the space at 9 returns to the
    // default black.
    TParsed p(QStringLiteral("plain <font color=\"#FF0000\">red</font> plain"));
    QCOMPARE(p.list.FText, QStringLiteral("plain red plain"));
    QCOMPARE(p.at(6).Color, clRed);
    QCOMPARE(p.at(8).Color, clRed);
    QCOMPARE(p.at(9).Color, clBlack);
    // Colours are written quoted, as lower-case six-digit hex.
    QCOMPARE(p.list.tagText(), QStringLiteral("plain <font color=\"#ff0000\">red</font> plain"));
    // Green and blue are in their places.
    TParsed q(QStringLiteral("<font color=#123456>x</font>"));
    // The three byte pairs are red, green and blue in that order, and write back the same.
    QCOMPARE(q.at(0).Color, RGBToColor(0x12, 0x34, 0x56));
    QCOMPARE(q.list.tagText(), QStringLiteral("<font color=\"#123456\">x</font>"));
}

void TestTextTags::colourNames() {
    TColor c = 0;
    // Colour names match in any case and include system colours. The cl prefix, non-hex digits,
    // seven digits and an empty string all fail.
    QVERIFY(ColorFromTagValue(QStringLiteral("red"), c));
    QCOMPARE(c, clRed);
    QVERIFY(ColorFromTagValue(QStringLiteral("NAVY"), c));
    QCOMPARE(c, clNavy);
    QVERIFY(ColorFromTagValue(QStringLiteral("Highlight"), c));
    QCOMPARE(c, clHighlight);
    QVERIFY(!ColorFromTagValue(QStringLiteral("clRed"), c));
    QVERIFY(!ColorFromTagValue(QStringLiteral("#12345G"), c));
    QVERIFY(!ColorFromTagValue(QStringLiteral("#1234567"), c));
    QVERIFY(!ColorFromTagValue(QString(), c));
    TParsed p(QStringLiteral("<font color=Blue>b</font><font color=\"window\">w</font>"));
    QCOMPARE(p.list.FText, QStringLiteral("bw"));
    QCOMPARE(p.at(0).Color, clBlue);
    QCOMPARE(p.at(1).Color, clWindow);
    // A system colour is written as its current value.
    QCOMPARE(p.list.tagText(),
             QStringLiteral("<font color=\"#0000ff\">b</font><font color=\"#ffffff\">w</font>"));
}

void TestTextTags::backgroundColour() {
    // fb sets BgColor only for the enclosed character; characters outside have clNone.
    TParsed p(QStringLiteral("a<fb color=yellow>b</fb>c"));
    QCOMPARE(p.list.FText, QStringLiteral("abc"));
    QCOMPARE(p.at(0).BgColor, clNone);
    QCOMPARE(p.at(1).BgColor, clYellow);
    QCOMPARE(p.at(2).BgColor, clNone);
    // A named background colour is written back as hex.
    QCOMPARE(p.list.tagText(), QStringLiteral("a<fb color=\"#ffff00\">b</fb>c"));
}

void TestTextTags::linkAttributes() {
    TParsed p(
        QStringLiteral("<font color=green>go <a href=\"https://example.org/x?a=1\">here</a> now</font>"));
    QCOMPARE(p.list.FText, QStringLiteral("go here now"));
    QCOMPARE(p.at(0).Color, clGreen);
    QVERIFY(p.at(0).URL.isEmpty());
    for (int i = 3; i < 7; ++i) {
        QCOMPARE(p.at(i).URL, QStringLiteral("https://example.org/x?a=1"));
        QVERIFY(p.at(i).Style & fsUnderline);
        QCOMPARE(p.at(i).Color, clBlue);
    }
    // Closing the link brings back the colour before it.
    QCOMPARE(p.at(8).Color, clGreen);
    QVERIFY(!(p.at(8).Style & fsUnderline));
    QVERIFY(p.at(8).URL.isEmpty());
    // An unquoted href is taken up to the closing bracket, colon and slashes included.
    QCOMPARE(TParsed(QStringLiteral("<a href=orpa://db/contacts/5>x</a>")).at(0).URL,
             QStringLiteral("orpa://db/contacts/5"));
    // The link colour is the list's.
    TTagsList list;
    // FURLColor must be set before setTagText, since links take their colour while being parsed.
    list.FURLColor = clPurple;
    list.setTagText(QStringLiteral("<a href=x>y</a>"));
    QCOMPARE(list[0].Items[0].Color, clPurple);
}

void TestTextTags::localLinkColours() {
    // A local path is a letter followed by a colon, or a name starting with two backslashes. A
    // digit before the colon, or a single backslash, does not count.
    QVERIFY(IsLocalPathLink(QStringLiteral("C:\\docs\\a.txt")));
    QVERIFY(IsLocalPathLink(QStringLiteral("d:")));
    QVERIFY(IsLocalPathLink(QStringLiteral("\\\\server\\share\\file")));
    QVERIFY(!IsLocalPathLink(QStringLiteral("https://example.org")));
    QVERIFY(!IsLocalPathLink(QStringLiteral("1:x")));
    QVERIFY(!IsLocalPathLink(QStringLiteral("\\single")));

    // With the real file system: a drive path does not exist here.
    TParsed missing(QStringLiteral("<a href=\"C:\\no\\such\\file.txt\">f</a>"));
    QCOMPARE(missing.at(0).Color, clRed);
    TParsed web(QStringLiteral("<a href=\"https://example.org\">f</a>"));
    QCOMPARE(web.at(0).Color, clBlue);

    QStringList asked;
    // The replacement check records every path it is asked about; only paths ending in "here.txt"
    // exist.
    TPathCheckGuard guard([&](const QString& path) {
        asked << path;
        return path.endsWith(QStringLiteral("here.txt"));
    });
    QCOMPARE(TParsed(QStringLiteral("<a href=\"C:\\here.txt\">f</a>")).at(0).Color, clBlue);
    QCOMPARE(TParsed(QStringLiteral("<a href=\"\\\\srv\\gone.txt\">f</a>")).at(0).Color, clRed);
    QCOMPARE(TParsed(QStringLiteral("<a href=\"http://x/here.txt\">f</a>")).at(0).Color, clBlue);
    // The http link is never checked: only local path links consult the check, in parse order.
    QCOMPARE(asked, QStringList({QStringLiteral("C:\\here.txt"), QStringLiteral("\\\\srv\\gone.txt")}));
    // The missing-link colour is not written back as a font colour.
    QCOMPARE(TParsed(QStringLiteral("<a href=\"d:\\x\">f</a>")).list.tagText(),
             QStringLiteral("<a href=\"d:\\x\">f</a>"));
}

void TestTextTags::markedTextColours() {
    // With the default light window, marked text uses the highlight text colour on the highlight
    // background.
    TParsed light(QStringLiteral("a<m>b</m>c"));
    QCOMPARE(light.list.FText, QStringLiteral("abc"));
    QCOMPARE(light.at(1).Color, clHighlightText);
    QCOMPARE(light.at(1).BgColor, clHighlight);
    QCOMPARE(light.at(2).BgColor, clNone);

    // The system-colour index is the low byte of clWindow. A dark window switches marked text to
    // black on MarkedBgColorDark.
    SetSystemColor(clWindow & 0xFF, RGBToColor(30, 30, 30));
    TParsed dark(QStringLiteral("a<m>b</m>c"));
    QCOMPARE(dark.at(1).Color, clBlack);
    QCOMPARE(dark.at(1).BgColor, MarkedBgColorDark);
    QCOMPARE(MarkedBgColorDark, RGBToColor(255, 238, 128));
}

void TestTextTags::listItemIds() {
    // ListItemID is the list number × 65536 + the item number. Lists are numbered in order across
    // the text, positive for ol and negative for ul, and text outside items gets 0. For example,
    // "d" is item 2 of list 2, an unordered list: -(2 × 65536 + 2).
    TParsed p(QStringLiteral("x<ol><li>a</li><li>b</li></ol>y<ul><li>c</li><li>d</li></ul>"));
    QCOMPARE(p.list.FText, QStringLiteral("xabycd"));
    QCOMPARE(p.at(0).ListItemID, 0);
    QCOMPARE(p.at(1).ListItemID, 1 * 65536 + 1);
    QCOMPARE(p.at(2).ListItemID, 1 * 65536 + 2);
    QCOMPARE(p.at(3).ListItemID, 0);
    QCOMPARE(p.at(4).ListItemID, -(2 * 65536 + 1));
    QCOMPARE(p.at(5).ListItemID, -(2 * 65536 + 2));
    // An item outside a list is no item.
    TParsed q(QStringLiteral("<li>a</li>"));
    QCOMPARE(q.list.FText, QStringLiteral("a"));
    QCOMPARE(q.at(0).ListItemID, 0);
}

void TestTextTags::listMarkerLosesBackground() {
    // In an item that starts with its marker, the marker characters "1.\t" (indices 0 to 2) lose
    // the fb background and the item text keeps it.
    TParsed p(QStringLiteral("<fb color=red><ol><li>1.\tone</li><li>x2.\ttwo</li></ol></fb>"));
    QCOMPARE(p.list.FText, QStringLiteral("1.\tonex2.\ttwo"));
    QCOMPARE(p.at(0).BgColor, clNone);
    QCOMPARE(p.at(1).BgColor, clNone);
    QCOMPARE(p.at(2).BgColor, clNone);
    QCOMPARE(p.at(3).BgColor, clRed);
    // The second item does not start with its marker: nothing changes.
    QCOMPARE(p.at(6).BgColor, clRed);
    QCOMPARE(p.at(8).BgColor, clRed);
    // A bullet marker inside bold loses the background the same way; the text after it keeps red.
    TParsed u(QStringLiteral(u"<fb color=red><ul><li><b>\u25CF\tx</b></li></ul>"));
    QCOMPARE(u.at(0).BgColor, clNone);
    QCOMPARE(u.at(1).BgColor, clNone);
    QCOMPARE(u.at(2).BgColor, clRed);
}

void TestTextTags::stateCarriesIntoNextLine() {
    TTagsList list;
    list.SetDefaults(clGray, fsItalic);
    // Each add() starts a new line. setTagText on a later line continues from the state where the
    // previous line ended, so unclosed bold, font and fb carry over.
    list.add();
    list.setTagText(QStringLiteral("a<b><font color=red><fb color=navy>b"));
    QCOMPARE(list[0].Items[0].Style, fsItalic);
    QCOMPARE(list[0].Items[0].Color, clGray);
    list.add();
    list.setTagText(QStringLiteral("c</b>d"));
    QCOMPARE(list.FText, QStringLiteral("cd"));
    // "c" keeps the default italic plus the carried bold, red and navy; after </b>, "d" is back to
    // italic only.
    QCOMPARE(list[1].Items[0].Style, TFontStyles(fsItalic | fsBold));
    QCOMPARE(list[1].Items[0].Color, clRed);
    QCOMPARE(list[1].Items[0].BgColor, clNavy);
    QCOMPARE(list[1].Items[1].Style, fsItalic);
    // A single line starts from the defaults again.
    list.SetDefaults(clGray, 0);
    list.setTagText(QStringLiteral("e"));
    QCOMPARE(list[0].Items[0].Style, TFontStyles(0));
    QCOMPARE(list[0].Items[0].Color, clGray);
}

void TestTextTags::emptyLineHasOneTag() {
    // Empty text, or tags around nothing, still leave one tag and write back as an empty string.
    TParsed p(QString{});
    QCOMPARE(p.list.FText, QString());
    QCOMPARE(int(p.tags().size()), 1);
    TParsed q(QStringLiteral("<b></b>"));
    QCOMPARE(int(q.tags().size()), 1);
    QCOMPARE(q.list.tagText(), QString());
    QCOMPARE(TagsToText(QString()), QString());
}

void TestTextTags::defaultFlag() {
    // Default is true only for characters in the default style. Bold "cd" and link "f" are not
    // default, and "e" after </b> is default again.
    TParsed p(QStringLiteral("ab<b>cd</b>e<a href=x>f</a>"));
    QVERIFY(p.at(0).Default);
    QVERIFY(p.at(1).Default);
    QVERIFY(!p.at(2).Default);
    QVERIFY(p.at(3).Default);
    QVERIFY(!p.at(4).Default);
    QVERIFY(!p.at(5).Default);
    // An italic tag that is never closed still makes its text non-default.
    TParsed q(QStringLiteral("<i>x"));
    QVERIFY(!q.at(0).Default);
}

void TestTextTags::writeNestedStylesAndLinks() {
    const QString text = QStringLiteral("<b>bold <i>both</i></b> <u>under</u> <s>gone</s> "
                                        "<a href=\"http://x\">link</a><a href=\"http://y\">other</a>");
    // Nested styles and adjacent links are written back exactly as they were read.
    TParsed p(text);
    QCOMPARE(p.list.tagText(), text);
    // Underline inside a link is the link's own and not written.
    TParsed q(QStringLiteral("<u>ab<a href=x>cd</a>ef</u>"));
    QCOMPARE(q.list.FText, QStringLiteral("abcdef"));
    QVERIFY(!(q.at(4).Style & fsUnderline));
    // After the link closes, "e" and "f" have no underline, so the writer closes <u> before the
    // link and leaves "ef" plain.
    QCOMPARE(q.list.tagText(), QStringLiteral("<u>ab</u><a href=\"x\">cd</a>ef"));
    QCOMPARE(TagsToText(q.list.tagText()), q.list.FText);
}

void TestTextTags::writeLineBreaksAfterClosingTags() {
    // Line breaks stay in the plain text, and the writer keeps closing tags before each break.
    TParsed p(QStringLiteral("<b>one</b>\r\ntwo\r\n"));
    QCOMPARE(p.list.FText, QStringLiteral("one\r\ntwo\r\n"));
    QCOMPARE(p.list.tagText(), QStringLiteral("<b>one</b>\r\ntwo\r\n"));
    TParsed q(QStringLiteral("<b>one\r\n</b>"));
    // A </b> that follows a break is written before it.
    QCOMPARE(q.list.tagText(), QStringLiteral("<b>one</b>\r\n"));
    TParsed r(QStringLiteral("<b>one\ntwo</b>"));
    // A lone "\n" is written inside the bold run, not split around it.
    QCOMPARE(r.list.tagText(), QStringLiteral("<b>one\ntwo</b>"));
}

void TestTextTags::writeLists() {
    TParsed p(QStringLiteral("<ol><li>a</li><li>b</li></ol><ul><li>c</li></ul>"));
    QCOMPARE(p.list.tagText(), QStringLiteral("<ol><li>a</li><li>b</li></ol><ul><li>c</li></ul>"));
}

void TestTextTags::writeFontCloseTags() {
    TTagsList list;
    // With FFontCloseTags set, style tags are closed before a font tag and reopened inside it, so
    // a font tag never overlaps a style tag.
    list.FFontCloseTags = true;
    list.setTagText(QStringLiteral("<b>a<font color=red>b</font>c</b>"));
    QCOMPARE(list.tagText(), QStringLiteral("<b>a</b><font color=\"#ff0000\"><b>b</b></font><b>c</b>"));
    QCOMPARE(TagsToText(list.tagText()), QStringLiteral("abc"));
}

void TestTextTags::writeKeepsAmpersandApart() {
    // "/b" is a tag that changes nothing here, so the plain text holds "&lt;".
    TParsed p(QStringLiteral("&</b>lt;"));
    QCOMPARE(p.list.FText, QStringLiteral("&lt;"));
    QCOMPARE(TagsToText(p.list.tagText()), QStringLiteral("&lt;"));
    // TextToTags puts a "</m>" between "&" and "gt;", so the plain "&gt;" is not read back as an
    // entity; that closing tag changes nothing when parsed.
    QCOMPARE(TextToTags(QStringLiteral("a&gt;b")), QStringLiteral("a&</m>gt;b"));
    QCOMPARE(TagsToText(TextToTags(QStringLiteral("a&gt;b &lt;"))), QStringLiteral("a&gt;b &lt;"));
}

void TestTextTags::plainTextHelpers() {
    // TextToTags escapes both angle brackets but leaves "&" alone.
    QCOMPARE(TextToTags(QStringLiteral("a < b > c & d")), QStringLiteral("a &lt; b &gt; c & d"));
    QCOMPARE(TagsToText(TextToTags(QStringLiteral("<b>x</b>"))), QStringLiteral("<b>x</b>"));
    QCOMPARE(TagsToText(QStringLiteral("no mark-up at all")), QStringLiteral("no mark-up at all"));
    // Tags are removed while the line break is kept.
    QCOMPARE(TagsToText(QStringLiteral("line 1\r\n<i>line</i> 2")), QStringLiteral("line 1\r\nline 2"));
}

void TestTextTags::linkHelpers() {
    const QString text = QStringLiteral("<a href=\"orpa://C:\\db.orpa/contacts/12\">Ann</a>, <x href=1>, "
                                        "<a href=7>Bob</a> <a href=\"\">none</a> <A HREF=\"http://w\">w</a>");
    // Only href values of a tags are listed, matched in any case. Empty hrefs and other tags are
    // skipped.
    QCOMPARE(TaggedLinks(text), QStringList({QStringLiteral("orpa://C:\\db.orpa/contacts/12"),
                                             QStringLiteral("7"), QStringLiteral("http://w")}));
    // Each URL is passed through the function and the result is written in place. A quoted href
    // stays quoted and a bare href stays bare.
    const QString ids = ReplaceTaggedLinks(text, [](const QString& url) {
        return url.startsWith(QStringLiteral("orpa://")) ? QStringLiteral("42") : url;
    });
    QCOMPARE(ids,
             QStringLiteral("<a href=\"42\">Ann</a>, <x href=1>, <a href=7>Bob</a> <a href=\"\">none</a> "
                            "<A HREF=\"http://w\">w</a>"));
    const QString back = ReplaceTaggedLinks(ids, [](const QString& url) {
        return url == QStringLiteral("7") ? QStringLiteral("orpa://db/notes/3") : url;
    });
    QCOMPARE(back, QStringLiteral("<a href=\"42\">Ann</a>, <x href=1>, <a href=orpa://db/notes/3>Bob</a> "
                                  "<a href=\"\">none</a> <A HREF=\"http://w\">w</a>"));
    // Replacing links never changes the plain text.
    QCOMPARE(TagsToText(back), TagsToText(text));
    // Unchanged links leave the very same text.
    QCOMPARE(ReplaceTaggedLinks(text, [](const QString& url) { return url; }), text);
    // An escaped tag is text, not a link.
    QVERIFY(TaggedLinks(QStringLiteral("&lt;a href=x>y")).isEmpty());
}

void TestTextTags::insertListMarkers() {
    // Each li gets "n." or a bullet plus a tab after the opening tags that follow it, and "\r\n"
    // before its closing tag. The case of the tag names is kept.
    QCOMPARE(InsertListMarkers(QStringLiteral("<ol><li>a</li><LI><b>b</b></li></ol><ul><li>c</li></ul>")),
             QStringLiteral(
                 u"<ol><li>1.\ta\r\n</li><LI><b>2.\tb</b>\r\n</li></ol><ul><li>\u25CF\tc\r\n</li></ul>"));
    // Text with no li is returned unchanged.
    QCOMPARE(InsertListMarkers(QStringLiteral("no items <ol>")), QStringLiteral("no items <ol>"));
    // The marker comes after the opening tags that follow the item, not after text.
    QCOMPARE(InsertListMarkers(QStringLiteral("<ol><li>x<b>y</b></li></ol>")),
             QStringLiteral("<ol><li>1.\tx<b>y</b>\r\n</li></ol>"));
    // Numbering starts again in each ordered list.
    QCOMPARE(TagsToText(InsertListMarkers(QStringLiteral("<ol><li>a</ol><ol><li>b<li>c</ol>"))),
             QStringLiteral("1.\ta1.\tb2.\tc"));
}

void TestTextTags::colourHelpers() {
    // Luminance weights red by 0.299, giving 1 for white and 0 for black.
    QCOMPARE(Luminance(clWhite), 1.0);
    QCOMPARE(Luminance(clBlack), 0.0);
    QVERIFY(qAbs(Luminance(clRed) - 0.299) < 1e-9);
    // A difference of one in each channel counts as the same colour; two in one channel does not.
    QVERIFY(SameColor(RGBToColor(10, 10, 10), RGBToColor(11, 11, 11)));
    QVERIFY(!SameColor(RGBToColor(10, 10, 10), RGBToColor(12, 11, 11)));
    // System colours resolve through the current table, so after SetSystemColor both ColorToRGB
    // and ColorToTagValue give the new value.
    QCOMPARE(ColorToRGB(clWindowText), clBlack);
    SetSystemColor(clWindowText & 0xFF, RGBToColor(1, 2, 3));
    QCOMPARE(ColorToRGB(clWindowText), RGBToColor(1, 2, 3));
    QCOMPARE(ColorToTagValue(clWindowText), QStringLiteral("#010203"));
    // clNone resolves to white.
    QCOMPARE(ColorToRGB(clNone), TColor(0xFFFFFF));
}

// Random texts built from mark-up pieces: the plain text survives writing
// and reading again.
void TestTextTags::randomRoundTrip() {
    // Pieces mix valid tags, entity halves, stray brackets, quotes, line breaks and list markers,
    // so random joins produce broken and nested mark-up.
    const QStringList pieces = {
        "<b>",
        "</b>",
        "<i>",
        "</i>",
        "<u>",
        "</u>",
        "<s>",
        "</s>",
        "<m>",
        "</m>",
        "<font color=red>",
        "<font color=\"#00ff00\">",
        "</font>",
        "<fb color=navy>",
        "</fb>",
        "<a href=\"http://x\">",
        "<a href=C:\\nope>",
        "</a>",
        "<ol>",
        "<ul>",
        "<li>",
        "</li>",
        "</ol>",
        "</ul>",
        "&lt;",
        "&gt;",
        "&",
        "lt;",
        "<",
        ">",
        "x",
        "y z",
        "\r\n",
        "\n",
        "<x>",
        "\"",
        "=",
        QStringLiteral(u"\u25CF\t"),
        "1.\t",
    };
    // A fixed seed makes every run build the same texts, so a failure can be reproduced.
    QRandomGenerator rng(12345);
    for (int round = 0; round < 3000; ++round) {
        QString text;
        // Each text has between 1 and 19 pieces.
        const int count = int(rng.bounded(1, 20));
        for (int i = 0; i < count; ++i)
            text += pieces[int(rng.bounded(qsizetype(pieces.size())))];
        TTagsList first;
        first.setTagText(text);
        const QString written = first.tagText();
        TTagsList second;
        second.setTagText(written);
        // Only the plain text must survive; the tags themselves may differ after rewriting. On
        // failure all four strings are printed.
        if (second.FText != first.FText)
            QFAIL(qPrintable(QStringLiteral("text: %1\nwritten: %2\nplain: %3\nagain: %4")
                                 .arg(text, written, first.FText, second.FText)));
        // Plain text escaped with TextToTags must read back unchanged.
        QCOMPARE(TagsToText(TextToTags(first.FText)), first.FText);
    }
}

QTEST_GUILESS_MAIN(TestTextTags)
#include "test_texttags.moc"
