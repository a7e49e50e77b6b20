/*
 * Lays out and draws text whose characters carry style, colour, link and background attributes.
 * Layout splits the text into source lines, parses each one into per-character tags and measures
 * every character's advance, then breaks the line into visual lines. It can also cut the result to
 * FMaxLines, add an ellipsis and position each line in the rectangle. Visual lines are kept in
 * three parallel, equally indexed stores: FTags (attributes and position), FText (visible
 * characters) and FWidths (shown width). paint and TagAt read only these stores, so Layout must
 * run first. The font metrics and the advance cache are reset by each Layout because the font or
 * device may have changed.
 */
#include "tagged_text/gui/drawtext.h"

#include "tagged_text/taggedtext.h"

#include <QFontInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QPalette>
#include <QWidget>
#include <climits>
#include <cmath>

QColor ColorToQColor(TColor color) {
    // ColorToRGB first turns a system colour into its RGB value, so the channels are real ones.
    const TColor c = ColorToRGB(color);
    return QColor(RedOf(c), GreenOf(c), BlueOf(c));
}

TColor QColorToColor(const QColor& color) {
    const QColor c = color.toRgb();
    return RGBToColor(c.red(), c.green(), c.blue());
}

void SyncSystemColors() {
    // Without a GUI application there is no palette, and the system colours keep their previous
    // values.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
    const QPalette pal = QGuiApplication::palette();
    auto set = [&](TColor systemColor, QPalette::ColorGroup group, QPalette::ColorRole role) {
        // Only the low byte of the system colour constant is passed to SetSystemColor.
        SetSystemColor(systemColor & 0xFF, QColorToColor(pal.color(group, role)));
    };
    const QPalette::ColorGroup active = QPalette::Active;
    set(clWindow, active, QPalette::Base);
    set(clWindowText, active, QPalette::Text);
    set(clBtnFace, active, QPalette::Button);
    set(clBtnText, active, QPalette::ButtonText);
    set(clMenu, active, QPalette::Window);
    set(clMenuBar, active, QPalette::Window);
    set(clMenuText, active, QPalette::WindowText);
    set(clHighlight, active, QPalette::Highlight);
    set(clMenuHighlight, active, QPalette::Highlight);
    set(clHighlightText, active, QPalette::HighlightedText);
    set(clGrayText, QPalette::Disabled, QPalette::Text);
    set(clInfoBk, active, QPalette::ToolTipBase);
    set(clInfoText, active, QPalette::ToolTipText);
    set(clHotLight, active, QPalette::Link);
    set(clBtnHighlight, active, QPalette::Light);
    set(cl3DLight, active, QPalette::Midlight);
    set(clBtnShadow, active, QPalette::Dark);
    set(cl3DDkShadow, active, QPalette::Shadow);
}

namespace {

// Text lines as a string list splits them: at CR LF, CR or LF; a line break
// at the very end starts no further line.
QStringList splitLines(const QString& text) {
    QStringList lines;
    const qsizetype n = text.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c != u'\r' && c != u'\n') continue;
        lines << text.mid(start, i - start);
        // CR LF counts as one break. For example, "a\r\nb\n" gives "a" and "b", "a\n\nb" gives
        // "a", "" and "b", and empty text gives no lines at all.
        if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n') ++i;
        start = i + 1;
    }
    if (start < n) lines << text.mid(start);
    return lines;
}

TFontStyles styleOf(const QFont& font) {
    TFontStyles style = 0;
    if (font.bold()) style |= fsBold;
    if (font.italic()) style |= fsItalic;
    if (font.underline()) style |= fsUnderline;
    if (font.strikeOut()) style |= fsStrikeOut;
    return style;
}

// The font's em height in pixels on the device.
int fontPixelHeight(const QFont& font, const QPaintDevice* device) {
    if (font.pixelSize() > 0) return font.pixelSize();
    // Point sizes are converted with the device's logical DPI: 9 pt at 96 dpi gives qRound(12.0),
    // which is 12 px. Without a device the font is resolved as on the screen.
    if (device) return qRound(font.pointSizeF() * device->logicalDpiY() / 72.0);
    return QFontInfo(font).pixelSize();
}

int lineHeightOf(const QFont& font, const QPaintDevice* device, int lineSpacing) {
    // The absolute value keeps the height positive. For example, a 12 px font with spacing 2 gives
    // a line height of 14.
    return std::abs(fontPixelHeight(font, device)) + lineSpacing;
}

bool isBlank(QChar c) {
    return c == u' ';
}

} // namespace

TDrawText::TDrawText() {
    // Refreshing here lets tag colours that name system colours follow the current palette.
    SyncSystemColors();
}

QFont TDrawText::fontFor(TFontStyles style) const {
    QFont f = FFont;
    // The demi-bold weight is used only for Segoe UI with FUseSemibold set, and every other family
    // gets Bold. A style without bold forces Normal, even if the base font was bold.
    if (style & fsBold)
        f.setWeight(FTags.FUseSemibold && f.family() == QLatin1StringView("Segoe UI") ? QFont::DemiBold
                                                                                      : QFont::Bold);
    else
        f.setWeight(QFont::Normal);
    f.setItalic(style & fsItalic);
    f.setUnderline(style & fsUnderline);
    f.setStrikeOut(style & fsStrikeOut);
    return f;
}

const QFontMetricsF& TDrawText::metricsFor(TFontStyles style) {
    // Underline and strike-through do not change advances.
    std::optional<QFontMetricsF>& m = FMetrics[style & (fsBold | fsItalic)];
    if (!m) {
        const QFont f = fontFor(style & (fsBold | fsItalic));
        // Metrics made for the device use its resolution, so widths match what the painter on that
        // device produces.
        if (FDevice)
            m.emplace(f, FDevice);
        else
            m.emplace(f);
    }
    return *m;
}

// Sets the advances of the characters of a line from the start, until the
// width passes stopAbove; returns the width so far and where it stopped (the
// character that passed it, or the length). An advance is the growth of the
// text extent by the character (measured against the character before it in
// the same style, so kerning counts); fractions are carried so that the
// advances add up to the extent.
std::pair<int, qsizetype> TDrawText::measure(TTag* tags, QStringView text, int stopAbove) {
    const qsizetype n = text.size();
    double xf = 0;
    int x = 0;
    QString prev;
    int prevKey = -1;
    for (qsizetype k = 0; k < n; ++k) {
        TTag& tag = tags[k];
        const QChar c = text[k];
        // Tabs are expanded only inside list items (24 px stops) or with DT_EXPANDTABS (48 px
        // stops). For example, x = 30 with step 24 gives next 48 and CharSpace 18. Clearing prev
        // means the next character is measured without kerning across the tab.
        if (c == u'\t' && (tag.ListItemID != 0 || (FFormat & DT_EXPANDTABS))) {
            const int step = tag.ListItemID != 0 ? 24 : 48;
            const int next = (x / step + 1) * step;
            tag.CharSpace = next - x;
            x = next;
            xf = next;
            prev.clear();
        } else if (c.isHighSurrogate() && k + 1 < n && text[k + 1].isLowSurrogate()) {
            // The high half of a surrogate pair gets no width, and the low half is measured as the
            // whole pair.
            tag.CharSpace = 0; // the low half carries the pair's advance
        } else {
            // A tab that is not expanded is measured as a space.
            QString cur = c == u'\t' ? QStringLiteral(" ") : QString(c);
            if (c.isLowSurrogate() && k > 0 && text[k - 1].isHighSurrogate())
                cur = text.mid(k - 1, 2).toString();
            const int key = tag.Style & (fsBold | fsItalic);
            // Kerning against the previous character applies only when both share the same
            // bold/italic key.
            const bool afterSame = !prev.isEmpty() && prevKey == key;
            // Shaping is slow; the same pair of characters in the same style
            // always advances the same.
            const bool cacheable = cur.size() == 1 && (!afterSame || prev.size() == 1);
            // The key packs the style key from bit 33 up, the afterSame flag in bit 32, the
            // previous UTF-16 unit in bits 16 to 31 and the current unit in bits 0 to 15.
            // Surrogate pairs are never cached because they do not fit.
            const uint64_t cacheKey = (uint64_t(key) << 33) | (uint64_t(afterSame) << 32) |
                                      (afterSame ? uint64_t(prev[0].unicode()) << 16 : 0) | cur[0].unicode();
            double advance;
            auto cached = cacheable ? FAdvances.find(cacheKey) : FAdvances.end();
            if (cached != FAdvances.end()) {
                advance = cached->second;
            } else {
                const QFontMetricsF& fm = metricsFor(tag.Style);
                advance = afterSame ? fm.horizontalAdvance(prev + cur) - fm.horizontalAdvance(prev)
                                    : fm.horizontalAdvance(cur);
                if (cacheable) FAdvances.emplace(cacheKey, advance);
            }
            xf += advance;
            // Rounding the running total rather than each advance keeps the sum exact. For
            // example, three advances of 6.4 give totals of 6, 13 and 19, so the CharSpaces are 6,
            // 7 and 6.
            const int next = int(std::lround(xf));
            tag.CharSpace = next - x;
            x = next;
            prev = cur;
            prevKey = key;
        }
        // The character that passed the width already has its CharSpace set, and its index is
        // returned as the break candidate.
        if (x > stopAbove) return {x, k};
    }
    return {x, n};
}

// Breaks the last line of FTags (its plain text is text) to the rectangle's
// width into visual lines, added to FTags and FText. Only the characters up
// to the break are measured each time, so a long paragraph costs no more than
// measuring it once or twice.
void TDrawText::wrap(const QString& text) {
    const bool wordBreak = FFormat & DT_WORDBREAK;
    const int maxWidth = FRect.width();
    // The line's tags are taken out and replaced by one entry per visual line. The source indexes
    // match the characters of text.
    std::vector<TTag> source = std::move(FTags[FTags.count() - 1].Items);
    FTags.removeFrom(FTags.count() - 1);
    auto addLine = [&](qsizetype from, qsizetype to, qsizetype visible, int width) {
        FTags.add().Items.assign(source.begin() + from, source.begin() + to);
        FText << text.mid(from, visible);
        FWidths.push_back(width);
    };
    qsizetype start = 0;
    for (;;) {
        const QStringView rest = QStringView(text).mid(start);
        const qsizetype n = rest.size();
        TTag* tags = source.data() + start;
        // Without word break, or with one character left, the limit is INT_MAX, so the whole rest
        // becomes a single line.
        const auto [width, over] = measure(tags, rest, wordBreak && n > 1 ? maxWidth : INT_MAX);
        if (over >= n) {
            addLine(start, qsizetype(source.size()), n, width);
            return;
        }
        // The last blank up to the character that passed the width; a blank at
        // the very end does not count.
        qsizetype lastBlank = std::min(over, n - 2);
        while (lastBlank >= 0 && !isBlank(rest[lastBlank]))
            --lastBlank;
        qsizetype visible, restFrom;
        if (lastBlank >= 0) {
            // The blank stays with the first part's attributes but is not shown.
            visible = lastBlank;
            restFrom = lastBlank + 1;
        } else {
            // Without a blank, the break falls before the overflowing character, but the line
            // always keeps at least one character so the loop advances.
            restFrom = over == 0 ? 1 : over;
            // A break inside a surrogate pair moves back one unit, or forward when moving back
            // would leave an empty line.
            if (rest[restFrom].isLowSurrogate() && rest[restFrom - 1].isHighSurrogate())
                restFrom += restFrom > 1 ? -1 : 1;
            visible = restFrom;
        }
        // A break at or past the end leaves nothing for a next line, so the whole rest is one
        // line.
        if (restFrom >= n) {
            addLine(start, qsizetype(source.size()), n, width);
            return;
        }
        int shown = 0;
        // The width counts only the shown characters, so a dropped blank adds nothing. Their
        // CharSpaces were all set by measure above.
        for (qsizetype k = 0; k < visible; ++k)
            shown += tags[k].CharSpace;
        addLine(start, start + restFrom, visible, shown);
        // The next round measures again from the new start, so its first character loses any
        // kerning with the character before the break.
        start += restFrom;
    }
}

// Shortens the last line until it fits with "..." after it, and appends the
// dots in the default style and colour.
void TDrawText::addEllipsis() {
    const int last = FTags.count() - 1;
    QString& text = FText[last];
    TTags& line = FTags[last];
    const QFontMetricsF& fm = metricsFor(FTags.FDefStyle);
    const int dotsWidth = int(std::lround(fm.horizontalAdvance(QStringLiteral("..."))));
    auto widthOf = [&](qsizetype length) {
        int w = 0;
        for (qsizetype k = 0; k < length; ++k)
            w += line.Items[size_t(k)].CharSpace;
        return w;
    };
    qsizetype length = text.size();
    int width = widthOf(length);
    bool blankTried = false;
    while (length > 0 && width + dotsWidth > FRect.width()) {
        const qsizetype blank = blankTried ? -1 : text.lastIndexOf(u' ', length - 1);
        blankTried = true;
        if (blank >= 0) {
            length = blank;
            width = widthOf(length);
        } else {
            width -= line.Items[size_t(--length)].CharSpace;
            if (length > 0 && text[length].isLowSurrogate() && text[length - 1].isHighSurrogate())
                width -= line.Items[size_t(--length)].CharSpace;
        }
    }
    text.truncate(length);
    // The tags are trimmed to the remaining text so that text and tags stay index for index.
    line.Items.resize(size_t(std::max<qsizetype>(length, 0)));
    double xf = 0;
    int x = 0;
    for (int k = 1; k <= 3; ++k) {
        TTag& dot = line.Items.emplace_back();
        dot.Style = FTags.FDefStyle;
        dot.Color = FTags.FDefColor;
        // Each dot's advance comes from the rounded width of "." then ".." then "...", so the
        // three add up to the rounded width of "...".
        xf = fm.horizontalAdvance(QString(k, u'.'));
        const int next = int(std::lround(xf));
        dot.CharSpace = next - x;
        x = next;
    }
    text += QStringLiteral("...");
    FWidths[size_t(last)] = width + x;
}

int TDrawText::Layout(const QFont& font, TColor color, const QString& text, const QRect& rect, int flags,
                      bool useSemibold, QPaintDevice* device) {
    FFont = font;
    FDevice = device;
    FRect = rect;
    FFormat = flags;
    // The cached metrics and advances belong to the previous font and device, so they are cleared
    // here.
    for (auto& m : FMetrics)
        m.reset();
    FAdvances.clear();
    FTags.FURLColor = FURLColor;
    FTags.FMissedURLColor = FMissedURLColor;
    FTags.FUseSemibold = useSemibold;
    FTags.SetDefaults(color, styleOf(font));
    FText.clear();
    FWidths.clear();

    // List markers are inserted before splitting. add() creates the entry that setTagText fills
    // and wrap then replaces with visual lines.
    for (const QString& source : splitLines(InsertListMarkers(text))) {
        FTags.add();
        FTags.setTagText(source);
        wrap(FTags.FText);
    }

    bool cut = false;
    // A positive FMaxLines drops the extra visual lines from all three stores. It also sets cut,
    // which forces the ellipsis even when the last kept line fits.
    if (FMaxLines > 0 && FTags.count() > FMaxLines) {
        FTags.removeFrom(FMaxLines);
        FText.erase(FText.begin() + FMaxLines, FText.end());
        FWidths.resize(size_t(FMaxLines));
        cut = true;
    }
    // The ellipsis goes only on the last line, and only when lines were cut or that line is wider
    // than the rectangle, which can happen without word break.
    if ((flags & DT_END_ELLIPSIS) && FTags.count() > 0 && (cut || FWidths.back() > rect.width()))
        addEllipsis();

    FLastWidth = 0;
    for (int w : FWidths)
        FLastWidth = std::max(FLastWidth, w);

    // For example, 3 visual lines at a height of 14 give a total of 42, and that is the return
    // value whatever the rectangle's height.
    FTags.FLineHeight = lineHeightOf(font, device, FLineSpacing);
    const int total = FTags.count() * FTags.FLineHeight;
    int top = rect.top();
    if (flags & DT_BOTTOM) {
        top = rect.top() + rect.height() - total;
    } else if (flags & DT_VCENTER) {
        const QFontMetrics fm = device ? QFontMetrics(font, device) : QFontMetrics(font);
        // Vertical centring uses one font line height, not the whole block, so it suits
        // single-line text. For example, a rect 40 high with a font height of 16 puts the top 12
        // px down.
        top = rect.top() + int(std::lround((rect.height() - fm.height()) / 2.0));
    }
    FTags.FPosY = top;

    const int right = rect.left() + rect.width();
    for (int i = 0; i < FTags.count(); ++i) {
        const int width = FWidths[size_t(i)];
        int x = rect.left();
        if (flags & DT_RIGHT)
            x = right - width - ((FTags.FDefStyle & (fsBold | fsItalic)) ? 1 : 0);
        else if (flags & DT_CENTER)
            x = rect.left() + int(std::lround((rect.width() - width) / 2.0));
        FTags[i].FPosX = x;
    }
    return total;
}

int TDrawText::DrawText(QPainter* canvas, const QString& text, const QRect& rect, int flags,
                        bool useSemibold) {
    const int height = Layout(canvas->font(), QColorToColor(canvas->pen().color()), text, rect, flags,
                              useSemibold, canvas->device());
    // With DT_CALCRECT the layout stays available, for example for TagAt, but nothing is painted.
    if (!(flags & DT_CALCRECT)) paint(canvas);
    return height;
}

TColor TDrawText::backgroundAt(QPainter* canvas, int x, int y) const {
    // FBackColor takes precedence. Otherwise an image pixel is read at device coordinates, and a
    // transparent pixel falls back to the window colour.
    if (FBackColor) return *FBackColor;
    QPaintDevice* device = canvas->device();
    if (device && device->devType() == QInternal::Image) {
        const QImage* image = static_cast<const QImage*>(device);
        const QPoint p = canvas->deviceTransform().map(QPointF(x, y)).toPoint();
        if (image->valid(p)) {
            const QColor c = image->pixelColor(p);
            if (c.alpha() > 0) return QColorToColor(c);
        }
    } else if (device && device->devType() == QInternal::Widget) {
        const QWidget* widget = static_cast<const QWidget*>(device);
        return QColorToColor(widget->palette().color(widget->backgroundRole()));
    }
    return ColorToRGB(clWindow);
}

// Keeps text readable: highlight text on the highlight colour; a link keeps
// the link colour even on a background of similar brightness; the window-text
// and highlight-text colours, and any colour too close in brightness to the
// background, become white on dark and black on light backgrounds.
TColor TDrawText::textColor(const TTag& tag, TColor background) const {
    // Brightness differences up to 0.1 count as too close, and backgrounds below 0.5 count as
    // dark.
    if (SameColor(background, clHighlight)) return clHighlightText;
    const double bgLum = Luminance(background);
    if (!tag.URL.isEmpty() && tag.Color != FMissedURLColor && std::abs(bgLum - Luminance(FURLColor)) <= 0.1)
        return FURLColor;
    if (SameColor(tag.Color, clWindowText) || SameColor(tag.Color, clHighlightText) ||
        std::abs(Luminance(tag.Color) - bgLum) <= 0.1)
        return bgLum < 0.5 ? clWhite : clBlack;
    return tag.Color;
}

void TDrawText::paint(QPainter* canvas) {
    canvas->save();
    // Clipping keeps runs inside the rectangle, and lines that start at or below its bottom are
    // skipped altogether.
    canvas->setClipRect(FRect, Qt::IntersectClip);
    canvas->setBackgroundMode(Qt::TransparentMode);
    const int lineHeight = FTags.FLineHeight;
    const QFontMetrics baseMetrics = FDevice ? QFontMetrics(FFont, FDevice) : QFontMetrics(FFont);
    const int ascent = baseMetrics.ascent();
    const int bottom = FRect.top() + FRect.height();
    for (int i = 0; i < FTags.count(); ++i) {
        const int y = FTags.FPosY + i * lineHeight;
        if (y >= bottom) break;
        const TTags& line = FTags[i];
        const QString& text = FText[i];
        // Only characters that have both text and a tag are drawn.
        const qsizetype n = std::min(text.size(), qsizetype(line.Items.size()));
        int x = line.FPosX;
        qsizetype k = 0;
        while (k < n) {
            const qsizetype start = k;
            const TTag& run = line.Items[size_t(k)];
            const bool tab = text[k] == u'\t';
            ++k;
            if (!tab) {
                while (k < n && text[k] != u'\t') {
                    const TTag& t = line.Items[size_t(k)];
                    // A run grows only while the next character has Default set and the same
                    // style, colours and URL. A tab always forms a run of its own, which advances
                    // x without drawing.
                    if (!t.Default || t.Style != run.Style || t.Color != run.Color ||
                        t.BgColor != run.BgColor || t.URL != run.URL)
                        break;
                    ++k;
                }
            }
            int width = 0;
            for (qsizetype j = start; j < k; ++j)
                width += line.Items[size_t(j)].CharSpace;

            const TColor background =
                run.BgColor != clNone ? run.BgColor : backgroundAt(canvas, x + 2, y + 6);
            if (run.BgColor != clNone)
                canvas->fillRect(QRect(x, y, width, lineHeight), ColorToQColor(run.BgColor));
            if (!tab) {
                canvas->setFont(fontFor(run.Style));
                canvas->setPen(ColorToQColor(textColor(run, background)));
                // The run is drawn as one string on the base font's baseline, but x advances by
                // the summed CharSpaces, so each run starts where layout placed it.
                canvas->drawText(QPoint(x, y + ascent), text.mid(start, k - start));
            }
            x += width;
        }
    }
    canvas->restore();
}

const TTag* TDrawText::TagAt(const QPoint& pt) const {
    if (FTags.FLineHeight <= 0 || pt.y() < FTags.FPosY) return nullptr;
    const int index = (pt.y() - FTags.FPosY - 2) / FTags.FLineHeight;
    if (index >= FTags.count()) return nullptr;
    const TTags& line = FTags[index];
    int x = line.FPosX;
    if (pt.x() < x) return nullptr;
    for (const TTag& tag : line.Items) {
        x += tag.CharSpace;
        // The first character whose right edge reaches the point wins. A point past the end of the
        // line gives null.
        if (x >= pt.x()) return &tag;
    }
    return nullptr;
}

int DrawTaggedText(QPainter* canvas, const QString& text, const QRect& rect, int flags, TColor urlColor,
                   int lineSpacing) {
    // Empty text draws nothing and still reports one line's height.
    if (text.isEmpty()) return lineHeightOf(canvas->font(), canvas->device(), lineSpacing);
    TDrawText draw;
    draw.FURLColor = urlColor;
    draw.FLineSpacing = lineSpacing;
    return draw.DrawText(canvas, text, rect, flags);
}

int MeasureTaggedText(const QFont& font, const QString& text, int width, int flags, int lineSpacing,
                      QPaintDevice* device) {
    if (text.isEmpty()) return lineHeightOf(font, device, lineSpacing);
    TDrawText draw;
    draw.FLineSpacing = lineSpacing;
    // The returned height does not depend on the rectangle's height. The very tall rectangle only
    // affects vertical alignment, which measuring ignores.
    return draw.Layout(font, clBlack, text, QRect(0, 0, width, 1 << 24), flags | DT_CALCRECT, false, device);
}

QString TaggedLinkAt(QPainter* canvas, const QString& text, const QRect& rect, int flags, const QPoint& pt,
                     int lineSpacing) {
    // The canvas's device is passed so that layout resolution matches drawing.
    return TaggedLinkAt(canvas->font(), text, rect, flags, pt, lineSpacing, canvas->device());
}

QString TaggedLinkAt(const QFont& font, const QString& text, const QRect& rect, int flags, const QPoint& pt,
                     int lineSpacing, QPaintDevice* device) {
    TDrawText draw;
    draw.FLineSpacing = lineSpacing;
    // The colour does not affect positions, so black serves for the hit test.
    draw.Layout(font, clBlack, text, rect, flags | DT_CALCRECT, false, device);
    const TTag* tag = draw.TagAt(pt);
    return tag ? tag->URL : QString();
}
