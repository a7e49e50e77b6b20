#pragma once

// Colours as the tagged-text mark-up and the stored data carry them.
//
// A TColor is a 32-bit value with red in the low byte, then green, then blue
// (0x00BBGGRR). A value whose high byte is 0xFF names a system colour by its
// index (clWindow, clHighlight, ...); ColorToRGB resolves it through a table
// that the drawing side fills from the application palette (SyncSystemColors in
// tagged_text/gui/drawtext.h). Until then the table holds the usual Windows
// colours, so the parser also works in the headless program.
//
//   TColor c;
//   if (ColorFromTagValue(QStringLiteral("#FF0000"), c)) ...  // c == clRed
//   ColorFromTagValue(QStringLiteral("navy"), c);             // a colour name
//   ColorToTagValue(clRed) == "#ff0000"
//   Luminance(clWindow) < 0.5                                 // a dark window

#include <QString>
#include <cstdint>

using TColor = int32_t;

// Font styles of a character, as a set of bits.
using TFontStyles = uint8_t;
constexpr TFontStyles fsBold = 1;
constexpr TFontStyles fsItalic = 2;
constexpr TFontStyles fsUnderline = 4;
constexpr TFontStyles fsStrikeOut = 8;

constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clOlive = 0x008080;
constexpr TColor clNavy = 0x800000;
constexpr TColor clPurple = 0x800080;
constexpr TColor clTeal = 0x808000;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clFuchsia = 0xFF00FF;
constexpr TColor clAqua = 0xFFFF00;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clMoneyGreen = 0xC0DCC0;
constexpr TColor clSkyBlue = 0xF0CAA6;
constexpr TColor clCream = 0xF0FBFF;
constexpr TColor clMedGray = 0xA4A0A0;
// "No colour" (no background, no calendar colour).
constexpr TColor clNone = 0x1FFFFFFF;

constexpr TColor clSystemColor = TColor(0xFF000000u);
constexpr int SystemColorCount = 31;
constexpr TColor clScrollBar = clSystemColor | 0;
constexpr TColor clBackground = clSystemColor | 1;
constexpr TColor clActiveCaption = clSystemColor | 2;
constexpr TColor clInactiveCaption = clSystemColor | 3;
constexpr TColor clMenu = clSystemColor | 4;
constexpr TColor clWindow = clSystemColor | 5;
constexpr TColor clWindowFrame = clSystemColor | 6;
constexpr TColor clMenuText = clSystemColor | 7;
constexpr TColor clWindowText = clSystemColor | 8;
constexpr TColor clCaptionText = clSystemColor | 9;
constexpr TColor clActiveBorder = clSystemColor | 10;
constexpr TColor clInactiveBorder = clSystemColor | 11;
constexpr TColor clAppWorkSpace = clSystemColor | 12;
constexpr TColor clHighlight = clSystemColor | 13;
constexpr TColor clHighlightText = clSystemColor | 14;
constexpr TColor clBtnFace = clSystemColor | 15;
constexpr TColor clBtnShadow = clSystemColor | 16;
constexpr TColor clGrayText = clSystemColor | 17;
constexpr TColor clBtnText = clSystemColor | 18;
constexpr TColor clInactiveCaptionText = clSystemColor | 19;
constexpr TColor clBtnHighlight = clSystemColor | 20;
constexpr TColor cl3DDkShadow = clSystemColor | 21;
constexpr TColor cl3DLight = clSystemColor | 22;
constexpr TColor clInfoText = clSystemColor | 23;
constexpr TColor clInfoBk = clSystemColor | 24;
constexpr TColor clHotLight = clSystemColor | 26;
constexpr TColor clGradientActiveCaption = clSystemColor | 27;
constexpr TColor clGradientInactiveCaption = clSystemColor | 28;
constexpr TColor clMenuHighlight = clSystemColor | 29;
constexpr TColor clMenuBar = clSystemColor | 30;

constexpr TColor RGBToColor(int r, int g, int b) {
    return TColor((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
constexpr int RedOf(TColor c) {
    return c & 0xFF;
}
constexpr int GreenOf(TColor c) {
    return (c >> 8) & 0xFF;
}
constexpr int BlueOf(TColor c) {
    return (c >> 16) & 0xFF;
}

// The red-green-blue value of a colour: system colours through the table,
// anything else masked to its low 24 bits.
TColor ColorToRGB(TColor color);

// The system colour table (index = the low byte of a system colour). Safe to
// call from any thread.
void SetSystemColor(int index, TColor rgb);
TColor SystemColor(int index);
// Puts the built-in Windows colours back (tests use it after changing some).
void ResetSystemColors();

// (0.299 red + 0.587 green + 0.114 blue) / 255 of the resolved colour.
double Luminance(TColor color);
// Two colours are the same when their red, green and blue values differ by
// less than 4 in sum.
bool SameColor(TColor a, TColor b);

// A colour value of the mark-up: "#" and six hexadecimal digits (red, green,
// blue), or a colour name as in "cl" + name ("red", "Navy", "window", ...).
// False leaves color unchanged.
bool ColorFromTagValue(const QString& value, TColor& color);
// "#rrggbb" in lower case, of the resolved colour.
QString ColorToTagValue(TColor color);
