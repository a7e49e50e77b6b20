#pragma once

// Laying out and drawing tagged text (tagged_text/texttags.h): word wrap,
// lists, end ellipsis, colours that stay readable over the background, and a
// hit test for links.
//
//   QPainter p(&image);
//   p.setFont(font);
//   p.setPen(Qt::black);                        // the default text colour
//   int used = DrawTaggedText(&p, text, rect, DT_WORDBREAK, clBlue, 2);
//   QString url = TaggedLinkAt(font, text, rect, DT_WORDBREAK, pos, 2, widget);
//   int height = MeasureTaggedText(font, text, width, DT_WORDBREAK, 2, widget);
//
//   TDrawText draw;                             // keeps the layout for TagAt
//   draw.FMaxLines = 2;
//   draw.DrawText(&p, text, rect, DT_WORDBREAK | DT_END_ELLIPSIS);
//   if (const TTag* tag = draw.TagAt(pos)) ... tag->URL ...
//
// The flags are the usual text-drawing flags, combined with "|".

#include "tagged_text/texttags.h"

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

class QPainter;
class QPaintDevice;

constexpr int DT_CENTER = 1;
constexpr int DT_RIGHT = 2;
constexpr int DT_VCENTER = 4;
constexpr int DT_BOTTOM = 8;
constexpr int DT_WORDBREAK = 16;
constexpr int DT_EXPANDTABS = 64;
constexpr int DT_CALCRECT = 1024; // measure only, draw nothing
constexpr int DT_END_ELLIPSIS = 32768;

QColor ColorToQColor(TColor color);
TColor QColorToColor(const QColor& color);

// Fills the system colours of tagged_text/tagcolors.h from the application
// palette (window, window text, highlight, ...). TDrawText does it itself;
// call it from the GUI thread when the palette changes and text is parsed
// elsewhere.
void SyncSystemColors();

class TDrawText {
public:
    TDrawText();

    TTagsList FTags;
    QStringList FText; // the visual lines
    int FFormat = 0;   // the flags of the last layout
    int FLineSpacing = 2;
    TColor FURLColor = clBlue;
    TColor FMissedURLColor = clRed;
    int FLastWidth = 0; // the width of the widest laid-out line
    int FMaxLines = 0;  // 0: no limit
    // The colour under the text when the canvas cannot be read back (a
    // selected row painted by a delegate, say). Unset: read from an image, or
    // a widget's background role, else the window colour.
    std::optional<TColor> FBackColor;

    // Lays out and, unless flags has DT_CALCRECT, draws with the canvas's font
    // and pen colour. Returns the number of visual lines times the line height.
    int DrawText(QPainter* canvas, const QString& text, const QRect& rect, int flags,
                 bool useSemibold = false);
    // Lays out only, with the given font and default colour, measuring for
    // device (the screen when null).
    int Layout(const QFont& font, TColor color, const QString& text, const QRect& rect, int flags,
               bool useSemibold = false, QPaintDevice* device = nullptr);
    // The attributes of the character under a point of the last layout, or null.
    const TTag* TagAt(const QPoint& pt) const;

private:
    QFont fontFor(TFontStyles style) const;
    const QFontMetricsF& metricsFor(TFontStyles style);
    std::pair<int, qsizetype> measure(TTag* tags, QStringView text, int stopAbove);
    void wrap(const QString& text);
    void addEllipsis();
    void paint(QPainter* canvas);
    TColor backgroundAt(QPainter* canvas, int x, int y) const;
    TColor textColor(const TTag& tag, TColor background) const;

    QFont FFont;
    QPaintDevice* FDevice = nullptr;
    QRect FRect;
    std::array<std::optional<QFontMetricsF>, 4> FMetrics;
    std::vector<int> FWidths; // visible width of each visual line
    std::unordered_map<uint64_t, double> FAdvances;
};

// Draws with a fresh TDrawText; returns the height used, and the height of
// one line when there is no text.
int DrawTaggedText(QPainter* canvas, const QString& text, const QRect& rect, int flags, TColor urlColor,
                   int lineSpacing = 2);
// The height DrawTaggedText would use at a width, without drawing.
int MeasureTaggedText(const QFont& font, const QString& text, int width, int flags, int lineSpacing = 2,
                      QPaintDevice* device = nullptr);
// The URL of the character under a point, or empty; lays out without drawing.
QString TaggedLinkAt(QPainter* canvas, const QString& text, const QRect& rect, int flags, const QPoint& pt,
                     int lineSpacing = 2);
QString TaggedLinkAt(const QFont& font, const QString& text, const QRect& rect, int flags, const QPoint& pt,
                     int lineSpacing = 2, QPaintDevice* device = nullptr);
