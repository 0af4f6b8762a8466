#pragma once
// Engine colours: 0xAARRGGBB with the alpha inverted (0x00 opaque, 0xFF transparent), palette
// references 0xFFFF0000 + n and per-chart gradient references 0xFFFE0000 + n.
#include <QBrush>
#include <QColor>

#include <cstdint>
#include <vector>

namespace chart {

constexpr uint32_t kTransparent = 0xFF000000u;
constexpr uint32_t kPaletteBase = 0xFFFF0000u;
constexpr uint32_t kGradientBase = 0xFFFE0000u;
constexpr int kPaletteBackground = 0;
constexpr int kPaletteLine = 1;
constexpr int kPaletteText = 2;

struct Gradient {
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    uint32_t color1 = 0, color2 = 0;
    bool periodic = false;
};

// The plain colour a value stands for; palette references are looked up, a gradient reference
// gives its first colour. A fully transparent result has alpha 0.
QColor toQColor(uint32_t color, const std::vector<Gradient>& gradients = {});
bool isTransparent(uint32_t color, const std::vector<Gradient>& gradients = {});
// A brush for filling: gradients become linear gradients in chart pixels.
QBrush toBrush(uint32_t color, const std::vector<Gradient>& gradients);
// Colour of data set n when the caller asks for the default (palette entries from 8 on).
uint32_t dataColor(int n);

} // namespace chart
