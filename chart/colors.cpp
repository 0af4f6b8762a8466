/*
 * Converts the engine's 32-bit colour values into Qt colours and brushes. The conversions look at
 * the top 16 bits first: a gradient reference is looked up in the chart's list, a palette
 * reference in the fixed table, and what remains is read as colour channels. References with an
 * index out of range come out transparent, so a bad one draws nothing.
 */
#include "chart/colors.h"

#include <QLinearGradient>

#include <array>

namespace chart {
namespace {

// Background, lines, text, then reserved entries and the data colours from entry 8 on.
constexpr std::array<uint32_t, 16> kPalette = {
    0xFFFFFF, 0x000000, 0x000000, 0x808080, 0x808080, 0x808080, 0xFFFFFF, 0x000000,
    0xFF3333, 0x33FF33, 0x6666FF, 0xFFFF00, 0xFF66FF, 0x99FFFF, 0xFFCC33, 0xCCCCCC,
};

QColor plain(uint32_t c)
{
    // The stored alpha is inverted: 0x80FF0000 becomes red with alpha 255 - 128 = 127.
    const int alpha = 255 - static_cast<int>(c >> 24);
    return QColor(static_cast<int>((c >> 16) & 0xFF), static_cast<int>((c >> 8) & 0xFF),
                  static_cast<int>(c & 0xFF), alpha);
}

uint32_t resolvePalette(uint32_t color)
{
    if ((color & 0xFFFF0000u) == kPaletteBase) {
        const uint32_t n = color & 0xFFFF;
        return n < kPalette.size() ? kPalette[n] : kTransparent;
    }
    return color;
}

} // namespace

uint32_t dataColor(int n)
{
    // The table has 16 - 8 = 8 data colours, so data set 9 wraps to entry 9, the same as data set
    // 1; a negative n gives entry 8.
    const int count = static_cast<int>(kPalette.size()) - 8;
    return kPalette[static_cast<std::size_t>(8 + (n < 0 ? 0 : n % count))];
}

QColor toQColor(uint32_t color, const std::vector<Gradient>& gradients)
{
    if ((color & 0xFFFF0000u) == kGradientBase) {
        const uint32_t n = color & 0xFFFF;
        if (n < gradients.size())
            return plain(resolvePalette(gradients[n].color1));
        return plain(kTransparent);
    }
    return plain(resolvePalette(color));
}

bool isTransparent(uint32_t color, const std::vector<Gradient>& gradients)
{
    if ((color & 0xFFFF0000u) == kGradientBase) {
        const uint32_t n = color & 0xFFFF;
        if (n >= gradients.size())
            return true;
        // The inner calls pass no gradient list, so a gradient colour that is itself a gradient
        // reference counts as transparent and the lookup cannot loop.
        return toQColor(gradients[n].color1).alpha() == 0
               && toQColor(gradients[n].color2).alpha() == 0;
    }
    return toQColor(color).alpha() == 0;
}

QBrush toBrush(uint32_t color, const std::vector<Gradient>& gradients)
{
    if ((color & 0xFFFF0000u) == kGradientBase) {
        const uint32_t n = color & 0xFFFF;
        if (n >= gradients.size())
            return QBrush(Qt::NoBrush);
        const Gradient& g = gradients[n];
        const QColor c1 = plain(resolvePalette(g.color1));
        const QColor c2 = plain(resolvePalette(g.color2));
        // Equal end points give a gradient no direction, so the fill is flat in the first colour.
        if ((g.x1 == g.x2 && g.y1 == g.y2) || c1 == c2)
            return QBrush(c1);
        QLinearGradient linear(g.x1, g.y1, g.x2, g.y2);
        linear.setColorAt(0, c1);
        linear.setColorAt(1, c2);
        linear.setSpread(g.periodic ? QGradient::RepeatSpread : QGradient::PadSpread);
        return QBrush(linear);
    }
    const QColor c = toQColor(color);
    return c.alpha() == 0 ? QBrush(Qt::NoBrush) : QBrush(c);
}

} // namespace chart
