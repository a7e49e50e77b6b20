/*
 * Tests how tagged text is laid out and painted. TDrawText splits marked-up text into visual lines
 * (FText). Each line has one tag per character, and the tags' CharSpace advances plus the line's
 * FPosX/FPosY give every character's position. Most tests either call Layout and check that
 * geometry, or draw onto a white QImage and count pixels of one colour inside rectangles taken
 * from the geometry. DrawTaggedText, MeasureTaggedText, TaggedLinkAt and the TTagText widget are
 * checked against the same numbers. Link-colour tests swap the global path-existence check through
 * a scoped guard, and widget tests run in a platform sandbox whose shell records opened URLs.
 */
#include "platformsandbox.h"
#include "tagged_text/gui/drawtext.h"
#include "tagged_text/gui/tagtext.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QtTest>

namespace {

// A 12-pixel font is what makes the line height 14 (12 plus the default spacing of 2) that many
// checks below expect.
QFont testFont() {
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(12);
    return f;
}

// RGB32 has no alpha channel, so every pixel read back is opaque and the colour predicates compare
// plain channel values.
QImage whiteImage(int w, int h, QColor fill = Qt::white) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(fill);
    return img;
}

// x of character index in a visual line of a layout.
int xOfChar(const TDrawText& d, int line, int index) {
    // Starts at the line's left offset and adds the CharSpace of each earlier character. Index 0
    // gives FPosX and index equal to the line length gives the right edge, so index must not
    // exceed the line's item count.
    int x = d.FTags[line].FPosX;
    for (int i = 0; i < index; ++i)
        x += d.FTags[line].Items[size_t(i)].CharSpace;
    return x;
}

// Visible width of a visual line.
int lineWidth(const TDrawText& d, int line) {
    // The sum of all advances on the line; for example, a line starting at 10 whose last character
    // ends at 60 gives 50.
    return xOfChar(d, line, int(d.FText[line].size())) - d.FTags[line].FPosX;
}

template <typename Pred> int countPixels(const QImage& img, const QRect& area, Pred pred) {
    int n = 0;
    // Clipping to the image keeps pixelColor in range, so boxes that run past the image edge, like
    // the 300-wide ones below, count only the visible part.
    const QRect r = area.intersected(img.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (pred(img.pixelColor(x, y))) ++n;
    return n;
}

bool isRed(const QColor& c) {
    // The loose bounds also accept anti-aliased glyph and underline pixels that are only partly
    // red, not just pure red.
    return c.red() > 150 && c.green() < 110 && c.blue() < 110;
}
bool isBlue(const QColor& c) {
    return c.blue() > 150 && c.red() < 110 && c.green() < 110;
}
bool isInk(const QColor& c) {
    // The channel sum is below 600, so the average channel is under 200: anything clearly darker
    // than the white background counts as ink.
    return c.red() + c.green() + c.blue() < 3 * 200;
}
bool isWhite(const QColor& c) {
    return c.red() > 230 && c.green() > 230 && c.blue() > 230;
}

// Columns that hold ink within a band of rows.
QList<int> inkColumns(const QImage& img, int top, int bottom, int left, int right) {
    // Each column is tested as a one-pixel-wide strip from top to bottom - 1. Columns are added in
    // ascending x, so first() is the leftmost inked column.
    QList<int> cols;
    for (int x = left; x < right; ++x)
        if (countPixels(img, QRect(x, top, 1, bottom - top), isInk) > 0) cols << x;
    return cols;
}

// SetPathExistsCheck returns the previous check, which the destructor puts back, so a replaced
// check lasts only until the enclosing scope ends.
struct TPathCheckGuard {
    TPathExistsCheck old;
    explicit TPathCheckGuard(TPathExistsCheck check) : old(SetPathExistsCheck(std::move(check))) {}
    ~TPathCheckGuard() { SetPathExistsCheck(old); }
};

} // namespace

// Qt Test runs each private slot as a test case, with initTestCase before all of them.
class TestDrawText : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void missingLocalLinkIsRed();
    void orderedListMarkersAndTabs();
    void unorderedListMarker();
    void wordWrapKeepsWords();
    void longWordBreaksOnlyWhenWider();
    void boldCharactersMeasuredBold();
    void expandTabs();
    void backgroundFillAndReadableText();
    void markedTextUsesHighlight();
    void alignment();
    void verticalPlacement();
    void maxLinesAndEllipsis();
    void linesCarryStyle();
    void hitTest();
    void emptyTextHeight();
    void measureOnly();
    void labelControl();
    void labelOpensLinkWithShellWithoutHandler();

private:
    // Set once in initTestCase and shared by every test, so all expected widths use the same font.
    QFont FFont;
};

void TestDrawText::initTestCase() {
    FFont = testFont();
    // Fails early if the font is missing, since a substitute font would change every measured
    // width and pixel position.
    QVERIFY2(QFontInfo(FFont).family().contains(QStringLiteral("DejaVu")), "the DejaVu fonts are needed");
}

void TestDrawText::missingLocalLinkIsRed() {
    // With the real path check the drive path does not exist, so the link must be drawn in the
    // missing-link red rather than the link colour.
    const QString text = QStringLiteral("See <a href=\"C:\\no\\such\\file.txt\">the file</a> now");
    QImage img = whiteImage(300, 30);
    TDrawText d;
    {
        QPainter p(&img);
        p.setFont(FFont);
        p.setPen(Qt::black);
        d.DrawText(&p, text, QRect(0, 0, 300, 30), DT_WORDBREAK);
    }
    QCOMPARE(d.FText.value(0), QStringLiteral("See the file now"));
    // Characters 4 to 11 are "the file". The box runs from the left edge of index 4 to the left
    // edge of index 12 and is 16 pixels high, so it covers the glyphs and the underline.
    const QRect link(xOfChar(d, 0, 4), 0, xOfChar(d, 0, 12) - xOfChar(d, 0, 4), 16);
    QVERIFY(countPixels(img, link, isRed) > 20);
    QCOMPARE(countPixels(img, link, isBlue), 0);
    // Red must appear only inside the link box, not in the plain text on either side.
    QCOMPARE(countPixels(img, QRect(0, 0, link.left(), 16), isRed), 0);
    QCOMPARE(countPixels(img, QRect(link.right() + 1, 0, 300, 16), isRed), 0);
    // The underline of the link is red too.
    const QRect underline(link.left(), 11, link.width(), 4);
    // The underline rows lie between 11 and 14. Needing at least width - 2 red pixels means the
    // red line runs almost unbroken across the link.
    QVERIFY(countPixels(img, underline, isRed) >= link.width() - 2);

    // When the file exists the link has the link colour.
    TPathCheckGuard guard([](const QString&) { return true; });
    // The guard lasts to the end of the function, so only this second drawing sees every path as
    // existing.
    QImage img2 = whiteImage(300, 30);
    {
        QPainter p(&img2);
        p.setFont(FFont);
        p.setPen(Qt::black);
        // The link box computed from d is reused here, which relies on DrawTaggedText laying out
        // the same text, rectangle and flags to the same positions.
        DrawTaggedText(&p, text, QRect(0, 0, 300, 30), DT_WORDBREAK, clBlue, 2);
    }
    QVERIFY(countPixels(img2, link, isBlue) > 20);
    QCOMPARE(countPixels(img2, link, isRed), 0);
}

void TestDrawText::orderedListMarkersAndTabs() {
    const int left = 10, top = 5;
    QImage img = whiteImage(300, 80);
    TDrawText d;
    {
        QPainter p(&img);
        p.setFont(FFont);
        p.setPen(Qt::black);
        // The rectangle starts at (10, 5), so marker and tab positions are checked relative to
        // left, not to zero.
        d.DrawText(&p, QStringLiteral("<ol><li>first</li><li>second</li></ol>"), QRect(left, top, 280, 70),
                   DT_WORDBREAK);
    }
    QVERIFY(d.FText.size() >= 2);
    // Each li becomes its marker, a tab and the item text, with one visual line per item.
    QCOMPARE(d.FText[0], QStringLiteral("1.\tfirst"));
    QCOMPARE(d.FText[1], QStringLiteral("2.\tsecond"));
    const int lh = d.FTags.FLineHeight;
    QCOMPARE(lh, 12 + 2);
    for (int line = 0; line < 2; ++line) {
        // Ordered-list items carry a positive ListItemID; unordered ones are negative (see
        // unorderedListMarker).
        QVERIFY(d.FTags[line].Items[0].ListItemID > 0);
        // "1." (or "2.") and the tab end at the next multiple of 24 from the line start.
        QCOMPARE(xOfChar(d, line, 3) - left, 24);
        // The marker ends before the stop and the tab takes up the rest. For example, if "1." ends
        // 14 pixels in, the tab's advance is 10.
        QVERIFY(xOfChar(d, line, 2) - left < 24);
        const int y = d.FTags.FPosY + line * lh;
        // Ink columns are collected only within this line's band of rows, so the other item's
        // glyphs do not count.
        const QList<int> cols = inkColumns(img, y, y + lh, 0, 300);
        QVERIFY(!cols.isEmpty());
        // The number is drawn at the left; the item text starts right at the tab stop.
        QVERIFY(cols.first() >= left && cols.first() < left + 4);
        // Columns before the marker's end belong to the number. The first inked column at or after
        // it is where the item text begins, allowing up to 3 pixels for the glyph's left bearing.
        const int markerEnd = xOfChar(d, line, 2);
        int textStart = -1;
        for (int c : cols)
            if (c >= markerEnd) {
                textStart = c;
                break;
            }
        QVERIFY2(textStart >= left + 24 && textStart <= left + 24 + 3,
                 qPrintable(QStringLiteral("item text starts at %1").arg(textStart)));
    }
}

void TestDrawText::unorderedListMarker() {
    TDrawText d;
    // Layout computes the geometry without a painter. The bullet and its tab must end at the same
    // 24-pixel stop as the numbered markers.
    d.Layout(FFont, clBlack, QStringLiteral("<ul><li>dot</li></ul>"), QRect(0, 0, 200, 50), DT_WORDBREAK);
    QCOMPARE(d.FText[0], QStringLiteral(u"\u25CF\tdot"));
    QVERIFY(d.FTags[0].Items[0].ListItemID < 0);
    QCOMPARE(xOfChar(d, 0, 2), 24);
}

void TestDrawText::wordWrapKeepsWords() {
    const QString text =
        QStringLiteral("The quick brown fox jumps over the lazy dog and keeps on running far away");
    const QStringList words = text.split(u' ');
    // Every word fits the narrowest rectangle, so none may be broken.
    int widest = 0;
    for (const QString& w : words)
        widest = std::max(widest, int(std::ceil(QFontMetricsF(FFont).horizontalAdvance(w))) + 1);
    // Stepping 7 pixels at a time up to 260 gives many different break points for the same
    // sentence.
    for (int width = widest; width <= 260; width += 7) {
        TDrawText d;
        d.Layout(FFont, clBlack, text, QRect(0, 0, width, 1000), DT_WORDBREAK);
        QVERIFY(d.FText.size() >= 1);
        QStringList seen;
        for (int i = 0; i < d.FText.size(); ++i) {
            // Every line must fit the width. Collecting the words line by line in order must give
            // back the original word list, so no word was split, dropped or reordered.
            QVERIFY2(lineWidth(d, i) <= width, qPrintable(d.FText[i]));
            for (const QString& w : d.FText[i].split(u' ', Qt::SkipEmptyParts))
                seen << w;
        }
        QCOMPARE(seen, words);
        // Below 200 pixels the test expects the sentence to need more than one line.
        if (width < 200) QVERIFY(d.FText.size() > 1);
    }
}

void TestDrawText::longWordBreaksOnlyWhenWider() {
    const QString word = QStringLiteral("Supercalifragilisticexpialidocious");
    const int width = 70;
    // Guards the premise that the word really is wider than the rectangle; otherwise no breaking
    // would be tested.
    QVERIFY(QFontMetrics(FFont).horizontalAdvance(word) > width);
    TDrawText d;
    d.Layout(FFont, clBlack, QStringLiteral("a ") + word + QStringLiteral(" b"), QRect(0, 0, width, 1000),
             DT_WORDBREAK);
    // "a" stays alone on the first line because the long word cannot follow it there. The word is
    // then cut into pieces that each fit the width.
    QCOMPARE(d.FText.first(), QStringLiteral("a"));
    QString pieces;
    for (int i = 1; i < d.FText.size(); ++i) {
        QVERIFY(lineWidth(d, i) <= width);
        pieces += d.FText[i];
    }
    QVERIFY(d.FText.size() > 3);
    // The pieces joined in line order start with the whole word, so breaking keeps the character
    // order.
    QVERIFY(pieces.startsWith(word));
    QVERIFY(d.FText.last().endsWith(QStringLiteral("b")));

    // A single character wider than the rectangle stands alone.
    TDrawText narrow;
    // Width 5 is narrower than one W. Each character still gets its own line, with no empty lines
    // in between.
    narrow.Layout(FFont, clBlack, QStringLiteral("WWW"), QRect(0, 0, 5, 100), DT_WORDBREAK);
    QCOMPARE(narrow.FText, QStringList({"W", "W", "W"}));
}

void TestDrawText::boldCharactersMeasuredBold() {
    TDrawText d;
    d.Layout(FFont, clBlack, QStringLiteral("a <b>bold</b> word"), QRect(0, 0, 300, 50), DT_WORDBREAK);
    QFont bold = FFont;
    bold.setBold(true);
    // Indices 2 to 5 are "bold". Their advances must match the bold font's width within a pixel
    // and exceed the regular width, so each character is measured in its own style.
    const int measured = xOfChar(d, 0, 6) - xOfChar(d, 0, 2);
    QVERIFY(qAbs(measured - QFontMetricsF(bold).horizontalAdvance(QStringLiteral("bold"))) <= 1.0);
    QVERIFY(measured > QFontMetricsF(FFont).horizontalAdvance(QStringLiteral("bold")));
    // Advances add up to the extent of the whole line.
    TDrawText plain;
    // Flags 0 means no wrapping. Even with the kerning pairs in "AVA" and "Tw", the per-character
    // advances must add up to the whole string's advance within one pixel.
    plain.Layout(FFont, clBlack, QStringLiteral("Kerning AVA Tw"), QRect(0, 0, 300, 50), 0);
    QVERIFY(qAbs(lineWidth(plain, 0) -
                 QFontMetricsF(FFont).horizontalAdvance(QStringLiteral("Kerning AVA Tw"))) <= 1.0);
}

void TestDrawText::expandTabs() {
    TDrawText d;
    // With DT_EXPANDTABS, the tab at index 2 must end at 48 and the tab at index 4 at 96: stops
    // every 48 pixels.
    d.Layout(FFont, clBlack, QStringLiteral("ab\tc\td"), QRect(0, 0, 300, 50), DT_EXPANDTABS);
    QCOMPARE(xOfChar(d, 0, 3), 48);
    QCOMPARE(xOfChar(d, 0, 5), 96);
    TDrawText e;
    e.Layout(FFont, clBlack, QStringLiteral("ab\tc"), QRect(0, 0, 300, 50), 0);
    // Without the flag the tab is an ordinary narrow character, so "c" starts before 48.
    QVERIFY(xOfChar(e, 0, 3) < 48);
}

void TestDrawText::backgroundFillAndReadableText() {
    QImage img = whiteImage(300, 30);
    TDrawText d;
    {
        QPainter p(&img);
        p.setFont(FFont);
        p.setPen(Qt::black);
        d.DrawText(&p, QStringLiteral("<fb color=navy>dark</fb> light"), QRect(0, 0, 300, 30), 0);
    }
    // FPosX is 0 here, so the box from index 0 with width xOfChar(d, 0, 4) covers exactly "dark".
    const QRect box(xOfChar(d, 0, 0), 0, xOfChar(d, 0, 4), d.FTags.FLineHeight);
    const auto isNavy = [](const QColor& c) {
        return c.red() < 10 && c.green() < 10 && c.blue() > 110 && c.blue() < 150;
    };
    // More than half the box area must be navy, so the background fills the whole line height
    // behind the text, not just the glyphs.
    QVERIFY(countPixels(img, box, isNavy) > box.width() * box.height() / 2);
    // Black text over navy would vanish: it is drawn white.
    QVERIFY(countPixels(img, box, isWhite) > 10);
    // The rest stays black on white.
    const QRect rest(xOfChar(d, 0, 5), 0, 100, d.FTags.FLineHeight);
    QCOMPARE(countPixels(img, rest, isNavy), 0);
    // The rest must still contain near-black glyph pixels, so the text was drawn there in the
    // default colour.
    QVERIFY(countPixels(img, rest, [](const QColor& c) { return c.red() + c.green() + c.blue() < 100; }) >
            10);

    // Over a dark image (read from the canvas) the default text turns white, a
    // dark blue font colour too; a light colour stays.
    QImage dark = whiteImage(300, 30, QColor(20, 20, 20));
    TDrawText e;
    {
        QPainter p(&dark);
        p.setFont(FFont);
        p.setPen(Qt::black);
        e.DrawText(&p,
                   QStringLiteral("text <font color=#000030>navy</font> <font color=yellow>yellow</font>"),
                   QRect(0, 0, 300, 30), 0);
    }
    const auto isYellow = [](const QColor& c) { return c.red() > 200 && c.green() > 200 && c.blue() < 60; };
    // "text" (indices 0 to 3) in the default colour must show white pixels over the dark canvas.
    QVERIFY(countPixels(dark, QRect(0, 0, xOfChar(e, 0, 4), 16), isWhite) > 10);
    // "navy" (indices 5 to 8) has a dark font colour and must also turn white.
    QVERIFY(countPixels(dark, QRect(xOfChar(e, 0, 5), 0, xOfChar(e, 0, 9) - xOfChar(e, 0, 5), 16), isWhite) >
            10);
    // "yellow" starts at index 10 and keeps its own light colour.
    QVERIFY(countPixels(dark, QRect(xOfChar(e, 0, 10), 0, 100, 16), isYellow) > 10);
}

void TestDrawText::markedTextUsesHighlight() {
    // The active palette's highlight colour is what <m> text uses as its background on a light
    // window.
    const QColor highlight = QGuiApplication::palette().color(QPalette::Active, QPalette::Highlight);
    QImage img = whiteImage(200, 30);
    TDrawText d;
    {
        QPainter p(&img);
        p.setFont(FFont);
        p.setPen(Qt::black);
        d.DrawText(&p, QStringLiteral("a <m>mark</m> b"), QRect(0, 0, 200, 30), 0);
    }
    const QRect box(xOfChar(d, 0, 2), 0, xOfChar(d, 0, 6) - xOfChar(d, 0, 2), d.FTags.FLineHeight);
    // An exact RGB match works because the background is a solid fill, while glyph edges differ
    // and are not counted.
    const auto isHighlight = [&](const QColor& c) { return c.rgb() == highlight.rgb(); };
    QVERIFY(countPixels(img, box, isHighlight) > box.width() * box.height() / 2);
    // Nothing left of "mark" may carry the highlight.
    QCOMPARE(countPixels(img, QRect(0, 0, box.left(), 14), isHighlight), 0);
}

void TestDrawText::alignment() {
    const QRect rect(10, 0, 200, 50);
    TDrawText right;
    right.Layout(FFont, clBlack, QStringLiteral("short"), rect, DT_RIGHT);
    // DT_RIGHT puts the line's right edge at the rectangle's right side: 10 + 200 = 210.
    QCOMPARE(right.FTags[0].FPosX + lineWidth(right, 0), 210);
    QFont bold = FFont;
    bold.setBold(true);
    right.Layout(bold, clBlack, QStringLiteral("short"), rect, DT_RIGHT);
    QCOMPARE(right.FTags[0].FPosX + lineWidth(right, 0), 209);
    TDrawText centre;
    centre.Layout(FFont, clBlack, QStringLiteral("short"), rect, DT_CENTER);
    // Centred within one pixel; for example, a 30-pixel line gives 10 + (200 - 30) / 2 = 95.
    QVERIFY(qAbs(centre.FTags[0].FPosX - (10 + (200 - lineWidth(centre, 0)) / 2)) <= 1);
}

void TestDrawText::verticalPlacement() {
    const QRect rect(0, 20, 200, 100);
    TDrawText d;
    // Layout returns the total height. "\r\n" is a single break, so two lines of 14 give 28, and
    // the block starts at the rectangle's top.
    QCOMPARE(d.Layout(FFont, clBlack, QStringLiteral("one\r\ntwo"), rect, 0), 28);
    QCOMPARE(d.FTags.FPosY, 20);
    d.Layout(FFont, clBlack, QStringLiteral("one\r\ntwo"), rect, DT_BOTTOM);
    // DT_BOTTOM makes the block end at the rectangle's bottom, 120, so it starts at 92.
    QCOMPARE(d.FTags.FPosY, 120 - 28);
    d.Layout(FFont, clBlack, QStringLiteral("one"), rect, DT_VCENTER);
    const int h = QFontMetrics(FFont).height();
    // DT_VCENTER centres the font height with rounding; if h were 14, the top would be 20 + 43 =
    // 63.
    QCOMPARE(d.FTags.FPosY, 20 + int(std::lround((100 - h) / 2.0)));
    // A trailing line break starts no further line.
    QCOMPARE(d.Layout(FFont, clBlack, QStringLiteral("one\n"), rect, 0), 14);
}

void TestDrawText::maxLinesAndEllipsis() {
    TDrawText d;
    // FMaxLines must be set before Layout; it caps the number of visual lines kept.
    d.FMaxLines = 2;
    const int h = d.Layout(FFont, clBlack, QStringLiteral("one two three four five six seven eight nine ten"),
                           QRect(0, 0, 80, 200), DT_WORDBREAK | DT_END_ELLIPSIS);
    // Only two lines remain, 2 × 14 pixels high. The second ends in dots and still fits the
    // 80-pixel width.
    QCOMPARE(d.FText.size(), 2);
    QCOMPARE(h, 2 * 14);
    QVERIFY(d.FText[1].endsWith(QStringLiteral("...")));
    QVERIFY(lineWidth(d, 1) <= 80);
    // The dots get tags too, so the line still has exactly one tag per character.
    QCOMPARE(d.FTags[1].Items.size(), size_t(d.FText[1].size()));

    // One long line without word wrap.
    TDrawText e;
    e.Layout(FFont, clBlack, QStringLiteral("<b>abcdefghijklmnopqrstuvwxyz</b>"), QRect(0, 0, 60, 20),
             DT_END_ELLIPSIS);
    // Without wrapping, the single line is cut to fit 60 pixels and keeps some letters before the
    // dots.
    QVERIFY(e.FText[0].endsWith(QStringLiteral("...")));
    QVERIFY(lineWidth(e, 0) <= 60);
    QVERIFY(e.FText[0].size() > 3);
    // The dots are in the default style, not bold.
    QCOMPARE(e.FTags[0].Items.back().Style, TFontStyles(0));

    // Text that fits gets no dots.
    TDrawText f;
    f.Layout(FFont, clBlack, QStringLiteral("fits"), QRect(0, 0, 100, 20), DT_END_ELLIPSIS);
    QCOMPARE(f.FText[0], QStringLiteral("fits"));
}

void TestDrawText::linesCarryStyle() {
    TDrawText d;
    d.Layout(FFont, clBlack, QStringLiteral("<b>one\r\ntwo</b> three"), QRect(0, 0, 300, 100), 0);
    QCOMPARE(d.FText, QStringList({"one", "two three"}));
    QVERIFY(d.FTags[1].Items[0].Style & fsBold);
    QVERIFY(!(d.FTags[1].Items[4].Style & fsBold));
}

void TestDrawText::hitTest() {
    const QString text = QStringLiteral("first line\r\nsee <a href=\"http://x\">link</a> here");
    const QRect rect(5, 10, 300, 100);
    TDrawText d;
    d.Layout(FFont, clBlack, text, rect, 0);
    // A y six pixels below the top of the second line lies inside that line.
    const int y1 = d.FTags.FPosY + d.FTags.FLineHeight + 6;
    // "link" is characters 4 to 7 of the second line; this is the midpoint of their span.
    const int linkMid = (xOfChar(d, 1, 4) + xOfChar(d, 1, 8)) / 2;
    const TTag* tag = d.TagAt(QPoint(linkMid, y1));
    QVERIFY(tag);
    QCOMPARE(tag->URL, QStringLiteral("http://x"));
    // A plain character gives a tag with an empty URL. So null means outside the text, and an
    // empty URL means text that is not a link.
    QVERIFY(d.TagAt(QPoint(xOfChar(d, 1, 1), y1)));
    QVERIFY(d.TagAt(QPoint(xOfChar(d, 1, 1), y1))->URL.isEmpty());
    QVERIFY(!d.TagAt(QPoint(linkMid, 5)));   // above the text
    QVERIFY(!d.TagAt(QPoint(linkMid, 200))); // below the last line
    QVERIFY(!d.TagAt(QPoint(280, y1)));      // right of the line
    // TaggedLinkAt lays out the text itself and returns the URL under the point, or an empty
    // string over plain text.
    QCOMPARE(TaggedLinkAt(FFont, text, rect, 0, QPoint(linkMid, y1)), QStringLiteral("http://x"));
    QCOMPARE(TaggedLinkAt(FFont, text, rect, 0, QPoint(linkMid, d.FTags.FPosY + 4)), QString());
    QImage img = whiteImage(10, 10);
    QPainter p(&img);
    p.setFont(FFont);
    // The painter overload must give the same result using the painter's font.
    QCOMPARE(TaggedLinkAt(&p, text, rect, 0, QPoint(linkMid, y1)), QStringLiteral("http://x"));
}

void TestDrawText::emptyTextHeight() {
    QImage img = whiteImage(50, 50);
    QPainter p(&img);
    p.setFont(FFont);
    // Empty text still takes one line: 12 plus spacing 3 gives 15. Measuring with spacing 2 gives
    // 14.
    QCOMPARE(DrawTaggedText(&p, QString(), QRect(0, 0, 50, 50), DT_WORDBREAK, clBlue, 3), 12 + 3);
    QCOMPARE(MeasureTaggedText(FFont, QString(), 50, DT_WORDBREAK, 2), 14);
}

void TestDrawText::measureOnly() {
    QImage img = whiteImage(200, 40);
    QPainter p(&img);
    p.setFont(FFont);
    p.setPen(Qt::black);
    TDrawText d;
    // DT_CALCRECT returns the height of one line without painting. p.end() finishes painting
    // before the image is inspected.
    QCOMPARE(d.DrawText(&p, QStringLiteral("nothing drawn"), QRect(0, 0, 200, 40), DT_CALCRECT), 14);
    p.end();
    QCOMPARE(countPixels(img, img.rect(), isInk), 0);
    // A 40-pixel width forces each of the four words onto its own line: 4 × 14 = 56.
    QCOMPARE(MeasureTaggedText(FFont, QStringLiteral("one two three four"), 40, DT_WORDBREAK), 14 * 4);
}

void TestDrawText::labelControl() {
    // The sandbox replaces the platform services; its shell records every URL it is asked to open.
    testsupport::TPlatformSandbox sandbox;
    TTagText label;
    label.setFont(FFont);
    label.resize(300, 40);
    label.setCaption(QStringLiteral("Open <a href=\"https://example.org\">the site</a> now"));
    QCOMPARE(label.lineSpacing(), 2);
    QCOMPARE(label.urlColor(), clBlue);
    QCOMPARE(label.heightForWidth(300), 14);
    // A narrower width makes the caption wrap, so the height grows past one line.
    QVERIFY(label.heightForWidth(40) > 14);
    QStringList clicked;
    QList<TTagText*> senders;
    // The callback and the urlClicked signal both record clicks, so the test can check they fire
    // together with the same URL.
    label.FOnURLClick = [&](TTagText* sender, const QString& url) {
        senders << sender;
        clicked << url;
    };
    QStringList signalled;
    connect(&label, &TTagText::urlClicked, this, [&](const QString& url) { signalled << url; });
    label.show();
    QVERIFY(QTest::qWaitForWindowExposed(&label));

    TDrawText d;
    // Laid out with the label's caption and rect so the link's character positions are known. A y
    // of 7 lies inside the first 14-pixel line.
    d.Layout(FFont, clBlack, label.caption(), label.rect(), DT_WORDBREAK, false, &label);
    // Characters 5 to 12 are "the site"; the point is the middle of their span.
    const QPoint onLink((xOfChar(d, 0, 5) + xOfChar(d, 0, 13)) / 2, 7);
    const QPoint offLink(xOfChar(d, 0, 1), 7);
    QCOMPARE(label.linkAt(onLink), QStringLiteral("https://example.org"));

    QTest::mouseMove(&label, onLink);
    // QTRY_COMPARE polls because the cursor changes only after the move event is processed.
    QTRY_COMPARE(label.cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseMove(&label, offLink);
    QTRY_COMPARE(label.cursor().shape(), Qt::ArrowCursor);

    // A click on plain text must call neither the callback nor the signal.
    QTest::mouseClick(&label, Qt::LeftButton, {}, offLink);
    QVERIFY(clicked.isEmpty());
    QTest::mouseClick(&label, Qt::LeftButton, {}, onLink);
    QCOMPARE(clicked, QStringList{QStringLiteral("https://example.org")});
    QCOMPARE(senders, QList<TTagText*>{&label});
    QCOMPARE(signalled, clicked);
    // With a handler set, the click must not reach the shell.
    QVERIFY(sandbox.shell->opened.isEmpty());

    // The painted control shows the link in its link colour.
    label.setURLColor(clRed);
    // grab() repaints with the new link colour, so the link box must now contain red and nothing
    // to its left may.
    QImage shot = label.grab().toImage();
    const QRect linkBox(xOfChar(d, 0, 5), 0, xOfChar(d, 0, 13) - xOfChar(d, 0, 5), 16);
    QVERIFY(countPixels(shot, linkBox, isRed) > 20);
    QCOMPARE(countPixels(shot, QRect(0, 0, linkBox.left(), 16), isRed), 0);
}

void TestDrawText::labelOpensLinkWithShellWithoutHandler() {
    testsupport::TPlatformSandbox sandbox;
    TTagText label;
    label.setFont(FFont);
    label.resize(300, 40);
    label.setCaption(QStringLiteral("<a href=\"mailto:someone@example.org\">write</a>"));
    label.show();
    QVERIFY(QTest::qWaitForWindowExposed(&label));
    // With no FOnURLClick handler, clicking the first character of "write" must hand the URL to
    // the platform shell.
    QTest::mouseClick(&label, Qt::LeftButton, {}, QPoint(5, 7));
    QCOMPARE(sandbox.shell->opened, QStringList{QStringLiteral("mailto:someone@example.org")});
}

QTEST_MAIN(TestDrawText)
#include "test_drawtext.moc"
