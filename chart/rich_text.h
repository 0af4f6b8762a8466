#pragma once
// Texts with the engine's markup: <*font,bgColor=RRGGBB*> ... <*/font*>, <*block,bgColor=...,
// margin=4,edgeColor=...,halign=right*> ... <*/*>, "\n" for a new line. Blocks in a block stand
// side by side. A bare <*font*> returns to the text's own font; unknown tags are dropped.
#include <QFont>
#include <QGlyphRun>
#include <QList>
#include <QPainter>
#include <QSizeF>
#include <QTextLayout>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace chart {

// The face behind a font file name of the original platform ("arial.ttf", "arialbd.ttf", ...):
// the sans or sans-bold face; sizes are in points at 96 dots per inch. Fonts are cached.
const QFont& fontFor(std::string_view fontFile, double points);

// A run of plain text, shaped once and kept for the next draws: its width, and drawing it in
// the painter's pen with the left end of its baseline at `baseline`.
double textRunWidth(const std::string& text, const QFont& font);
void drawTextRun(QPainter& painter, QPointF baseline, const std::string& text, const QFont& font);

struct TextStyle {
    QFont font;
    uint32_t color = 0xFFFF0000u + 2; // palette text colour unless a tag sets one
    bool colorSet = false;
    uint32_t bgColor = 0xFF000000u;
};

struct TextBlock;

struct TextItem {
    std::string text; // a run of text when block is null
    TextStyle style;
    // Shaped once when measured (and kept for the same run of text in the same font): its
    // glyphs relative to the run's top left.
    std::shared_ptr<const QList<QGlyphRun>> glyphs;
    std::unique_ptr<TextBlock> block;
    QSizeF size;
    double ascent = 0;
};

struct TextLine {
    std::vector<TextItem> items;
    QSizeF size;
};

struct TextBlock {
    std::vector<TextLine> lines;
    int margin = 0;
    uint32_t bgColor = 0xFF000000u;
    uint32_t edgeColor = 0xFF000000u;
    int halign = 0; // 0 left, 1 centre, 2 right
    QSizeF size;
};

class RichText {
public:
    RichText(std::string_view markup, std::string_view fontFile, double points);
    QSizeF size() const { return m_root.size; }
    // Draws with the top-left corner at origin; `color` is the text colour of unstyled runs.
    void draw(QPainter& painter, QPointF origin, uint32_t color) const;
    // The visible text with the markup removed, lines joined by '\n' (for tests).
    std::string plainText() const;

private:
    TextBlock m_root;
};

// Top-left corner of a box of `size` placed at (x, y) by a keypad alignment code:
// 7 8 9 top, 4 5 6 middle, 1 2 3 bottom; left, centre, right columns.
QPointF alignedOrigin(int x, int y, QSizeF size, int alignment);

// Parses up to eight hexadecimal digits, "RRGGBB" or "AARRGGBB" (alpha inverted), leading zeros
// optional; false when it is not such a text.
bool parseHexColor(std::string_view text, uint32_t& color);

} // namespace chart
