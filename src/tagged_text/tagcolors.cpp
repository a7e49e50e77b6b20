/*
 * Converts between colour values, their red-green-blue form and the mark-up's colour strings.
 * System colours (high byte 0xFF) resolve through one process-wide table of atomics, built with
 * the defaults on first use. SetSystemColor and ResetSystemColors write that table; ColorToRGB,
 * SystemColor, Luminance, SameColor and ColorToTagValue read it. Every entry is stored and loaded
 * on its own with relaxed ordering, so a reader may see part of a palette change and not the rest.
 * ColorFromTagValue parses "#rrggbb" or a name from the name table, and ColorToTagValue writes the
 * resolved colour back as "#rrggbb".
 */
#include "tagged_text/tagcolors.h"

#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>

namespace {

// Windows' default system colours (as red, green, blue), used until the
// drawing side reads the application palette.
constexpr std::array<TColor, SystemColorCount> DefaultSystemColors = {
    RGBToColor(0xC8, 0xC8, 0xC8), // scroll bar
    RGBToColor(0x00, 0x00, 0x00), // background
    RGBToColor(0x99, 0xB4, 0xD1), // active caption
    RGBToColor(0xBF, 0xCD, 0xDB), // inactive caption
    RGBToColor(0xF0, 0xF0, 0xF0), // menu
    RGBToColor(0xFF, 0xFF, 0xFF), // window
    RGBToColor(0x64, 0x64, 0x64), // window frame
    RGBToColor(0x00, 0x00, 0x00), // menu text
    RGBToColor(0x00, 0x00, 0x00), // window text
    RGBToColor(0x00, 0x00, 0x00), // caption text
    RGBToColor(0xB4, 0xB4, 0xB4), // active border
    RGBToColor(0xF4, 0xF7, 0xFC), // inactive border
    RGBToColor(0xAB, 0xAB, 0xAB), // application workspace
    RGBToColor(0x00, 0x78, 0xD7), // highlight
    RGBToColor(0xFF, 0xFF, 0xFF), // highlight text
    RGBToColor(0xF0, 0xF0, 0xF0), // button face
    RGBToColor(0xA0, 0xA0, 0xA0), // button shadow
    RGBToColor(0x6D, 0x6D, 0x6D), // gray text
    RGBToColor(0x00, 0x00, 0x00), // button text
    RGBToColor(0x00, 0x00, 0x00), // inactive caption text
    RGBToColor(0xFF, 0xFF, 0xFF), // button highlight
    RGBToColor(0x69, 0x69, 0x69), // 3D dark shadow
    RGBToColor(0xE3, 0xE3, 0xE3), // 3D light
    RGBToColor(0x00, 0x00, 0x00), // info text
    RGBToColor(0xFF, 0xFF, 0xE1), // info background
    RGBToColor(0x00, 0x00, 0x00), // (unused index)
    RGBToColor(0x00, 0x66, 0xCC), // hot light
    RGBToColor(0xB9, 0xD1, 0xEA), // gradient active caption
    RGBToColor(0xD7, 0xE4, 0xF2), // gradient inactive caption
    RGBToColor(0x33, 0x99, 0xFF), // menu highlight
    RGBToColor(0xF0, 0xF0, 0xF0), // menu bar
};

// Written by the GUI thread, read by whichever thread parses.
struct TSystemColorTable {
    // One atomic per system colour, so the GUI thread can store an entry and a parsing thread can
    // load one without a lock; the index is the low byte of the matching system colour constant.
    std::array<std::atomic<TColor>, SystemColorCount> colors;
    TSystemColorTable() {
        for (int i = 0; i < SystemColorCount; ++i)
            colors[i].store(DefaultSystemColors[i], std::memory_order_relaxed);
    }
};

// A function-local static, so the table is built before its first use, whatever order other files'
// statics are initialised in.
std::array<std::atomic<TColor>, SystemColorCount>& systemColors() {
    static TSystemColorTable table;
    return table.colors;
}

// Table names are lower case and are compared case-insensitively, so "Navy" matches too; "ltgray"
// and "dkgray" are aliases of silver and gray.
struct TColorName {
    const char* name;
    TColor color;
};

// The names accepted after "cl": the sixteen basic colours, the four extra
// ones and the system colours.
constexpr TColorName ColorNames[] = {
    {"black", clBlack},
    {"maroon", clMaroon},
    {"green", clGreen},
    {"olive", clOlive},
    {"navy", clNavy},
    {"purple", clPurple},
    {"teal", clTeal},
    {"gray", clGray},
    {"silver", clSilver},
    {"red", clRed},
    {"lime", clLime},
    {"yellow", clYellow},
    {"blue", clBlue},
    {"fuchsia", clFuchsia},
    {"aqua", clAqua},
    {"white", clWhite},
    {"ltgray", clSilver},
    {"dkgray", clGray},
    {"moneygreen", clMoneyGreen},
    {"skyblue", clSkyBlue},
    {"cream", clCream},
    {"medgray", clMedGray},
    {"scrollbar", clScrollBar},
    {"background", clBackground},
    {"activecaption", clActiveCaption},
    {"inactivecaption", clInactiveCaption},
    {"menu", clMenu},
    {"window", clWindow},
    {"windowframe", clWindowFrame},
    {"menutext", clMenuText},
    {"windowtext", clWindowText},
    {"captiontext", clCaptionText},
    {"activeborder", clActiveBorder},
    {"inactiveborder", clInactiveBorder},
    {"appworkspace", clAppWorkSpace},
    {"highlight", clHighlight},
    {"highlighttext", clHighlightText},
    {"btnface", clBtnFace},
    {"btnshadow", clBtnShadow},
    {"graytext", clGrayText},
    {"btntext", clBtnText},
    {"inactivecaptiontext", clInactiveCaptionText},
    {"btnhighlight", clBtnHighlight},
    {"3ddkshadow", cl3DDkShadow},
    {"3dlight", cl3DLight},
    {"infotext", clInfoText},
    {"infobk", clInfoBk},
    {"hotlight", clHotLight},
    {"gradientactivecaption", clGradientActiveCaption},
    {"gradientinactivecaption", clGradientInactiveCaption},
    {"menuhighlight", clMenuHighlight},
    {"menubar", clMenuBar},
};

// Either case is accepted; any other character gives -1, which makes ColorFromTagValue reject the
// whole value.
int hexDigit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    return -1;
}

} // namespace

TColor ColorToRGB(TColor color) {
    // All eight high bits must be set, so clNone (high byte 0x1F) is not a system colour; it is
    // masked to 0xFFFFFF. Example: clWindow is 0xFF000005, index 5, whose default is 0xFFFFFF. An
    // index past the table gives black.
    if ((color & clSystemColor) == clSystemColor) {
        const int index = color & 0xFF;
        if (index < SystemColorCount) return systemColors()[index].load(std::memory_order_relaxed);
        return clBlack;
    }
    return color & 0xFFFFFF;
}

// Out-of-range indexes are ignored. The high byte is masked off, so a stored entry is always plain
// red-green-blue and ColorToRGB never hands back another system colour.
void SetSystemColor(int index, TColor rgb) {
    if (index >= 0 && index < SystemColorCount)
        systemColors()[index].store(rgb & 0xFFFFFF, std::memory_order_relaxed);
}

// Returns the stored entry as it is; an index outside 0..30 gives black.
TColor SystemColor(int index) {
    if (index >= 0 && index < SystemColorCount) return systemColors()[index].load(std::memory_order_relaxed);
    return clBlack;
}

// Entries are restored one at a time, so a concurrent reader may briefly see a mix of old and
// default entries.
void ResetSystemColors() {
    for (int i = 0; i < SystemColorCount; ++i)
        systemColors()[i].store(DefaultSystemColors[i], std::memory_order_relaxed);
}

// A weighted sum of the resolved channels, scaled to 0..1: black gives 0, and white gives 0.299 +
// 0.587 + 0.114 = 1.0.
double Luminance(TColor color) {
    const TColor c = ColorToRGB(color);
    return (0.299 * RedOf(c) + 0.587 * GreenOf(c) + 0.114 * BlueOf(c)) / 255.0;
}

// Compares the resolved colours, so a system colour equals its current table value. Example:
// 0x000000 and 0x010101 differ by 3 in sum and match; 0x000002 and 0x000200 differ by 4 and do
// not.
bool SameColor(TColor a, TColor b) {
    const TColor x = ColorToRGB(a);
    const TColor y = ColorToRGB(b);
    return std::abs(RedOf(x) - RedOf(y)) + std::abs(GreenOf(x) - GreenOf(y)) +
               std::abs(BlueOf(x) - BlueOf(y)) <
           4;
}

bool ColorFromTagValue(const QString& value, TColor& color) {
    // Accepts only "#" and exactly six hex digits, with no blanks and no short form. The pairs are
    // read as red, green, blue, so "#FF8000" gives RGBToColor(255, 128, 0) = 0x0080FF. color is
    // written only on success.
    if (value.startsWith(u'#')) {
        if (value.size() != 7) return false;
        int digits[6];
        for (int i = 0; i < 6; ++i) {
            digits[i] = hexDigit(value[i + 1]);
            if (digits[i] < 0) return false;
        }
        color =
            RGBToColor(digits[0] * 16 + digits[1], digits[2] * 16 + digits[3], digits[4] * 16 + digits[5]);
        return true;
    }
    // Otherwise the name table is searched in order, case-insensitively.
    for (const TColorName& entry : ColorNames) {
        if (value.compare(QLatin1StringView(entry.name), Qt::CaseInsensitive) == 0) {
            color = entry.color;
            return true;
        }
    }
    return false;
}

// Reverses the stored byte order, because TColor keeps red in the low byte and the string puts red
// first. Example: clRed (0x0000FF) gives rgb 0xFF0000 and "#ff0000"; clBlack gives "0", padded to
// "#000000". A system colour is written as its current table value.
QString ColorToTagValue(TColor color) {
    const TColor c = ColorToRGB(color);
    const uint32_t rgb = (uint32_t(RedOf(c)) << 16) | (uint32_t(GreenOf(c)) << 8) | uint32_t(BlueOf(c));
    return u'#' + QString::number(rgb, 16).rightJustified(6, u'0');
}
