/*
 * Turns text with "<*...*>" tags into a tree of blocks, lines and items, measures it and draws it.
 * The RichText constructor parses and then measures, which stores sizes and shaped glyphs in the
 * tree; draw and plainText only read it. Shaped runs come from one shared cache, which also serves
 * textRunWidth and drawTextRun for text without markup. The default text colour is not stored but
 * passed to draw, so one RichText can be drawn in several colours.
 */
#include "chart/rich_text.h"

#include "chart/colors.h"
#include "platform/sys/numbers.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImage>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <tuple>

namespace chart {
namespace {

// Loads the font files once, on first use, which needs a running QGuiApplication. If the regular
// file cannot be loaded, the family is asked for by name and Qt picks what the system has.
QString sansFamily()
{
    static const QString family = [] {
        const int id =
            QFontDatabase::addApplicationFont("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
        QFontDatabase::addApplicationFont("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf");
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        return families.isEmpty() ? QString("DejaVu Sans") : families.front();
    }();
    return family;
}

std::string lower(std::string_view text)
{
    std::string out(text);
    // std::tolower is undefined for negative values, so each byte goes through unsigned char
    // first.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Font metrics by family, pixel size and weight. Entries are not removed and std::map does not
// move its nodes, so the returned references stay valid as the cache grows.
struct FontMetricsCache {
    std::map<std::tuple<QString, int, bool>, QFontMetricsF> metrics;
    const QFontMetricsF& of(const QFont& font)
    {
        const auto key = std::make_tuple(font.family(), font.pixelSize(), font.bold());
        auto it = metrics.find(key);
        if (it == metrics.end())
            it = metrics.emplace(key, QFontMetricsF(font)).first;
        return it->second;
    }
};

FontMetricsCache& metricsCache()
{
    static FontMetricsCache cache;
    return cache;
}

// Shaped runs by text and font. Cursor labels, legends and the difference box repeat the same
// runs on every redraw; shaping them again cost more than drawing them.
class ShapedRuns {
public:
    struct Run {
        std::shared_ptr<const QList<QGlyphRun>> glyphs; // top left at (0, 0)
        double width = 0;
        double ascent = 0;
    };
    Run get(const std::string& text, const QFont& font)
    {
        // Held during shaping too, so two callers asking for the same new run do not both shape
        // it.
        std::lock_guard lock(m_lock);
        const auto key = std::make_tuple(text, font.pixelSize(), font.bold(), font.family());
        auto it = m_runs.find(key);
        if (it != m_runs.end())
            return it->second;
        if (m_runs.size() >= kMaxRuns)
            m_runs.clear(); // simpler than least-recently-used, and rare
        Run run;
        QTextLayout layout(QString::fromUtf8(text), font);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        // Only one line is laid out, so it gets a width no normal run reaches and does not wrap;
        // the real width is read from naturalTextWidth.
        line.setLineWidth(1e6);
        line.setPosition(QPointF(0, 0));
        layout.endLayout();
        run.glyphs = std::make_shared<const QList<QGlyphRun>>(layout.glyphRuns());
        run.width = line.naturalTextWidth();
        run.ascent = line.ascent();
        // Returned by value: the copy shares the glyph list, so items that hold it survive a
        // clearing of the cache.
        return m_runs.emplace(key, run).first->second;
    }

private:
    static constexpr std::size_t kMaxRuns = 4096;
    std::mutex m_lock;
    std::map<std::tuple<std::string, int, bool, QString>, Run> m_runs;
};

ShapedRuns& shapedRuns()
{
    static ShapedRuns runs;
    return runs;
}

// A shaped run in the painter's pen with its top left at `topLeft`.
void drawGlyphs(QPainter& painter, QPointF topLeft, const QList<QGlyphRun>& glyphs)
{
    for (const QGlyphRun& run : glyphs)
        painter.drawGlyphRun(topLeft, run);
}

// Text runs and blocks, built by walking the markup with a stack of open elements. Every tag
// takes constant time, and nesting is capped so that measuring and drawing stay shallow.
class Parser {
public:
    // Open elements at most; an opening tag beyond is dropped with its closing tag, its text kept.
    static constexpr std::size_t kMaxDepth = 1000;

    // The root block starts with one line and the stack with one entry for it. The closing tags
    // leave that entry in place, so m_stack.back() and lines.back() are valid throughout parsing.
    Parser(TextBlock& root, const TextStyle& base) : m_base(base)
    {
        root.lines.emplace_back();
        m_stack.push_back({&root, base, true, 0, 0});
    }

    void parse(std::string_view text)
    {
        std::size_t i = 0;
        while (i < text.size()) {
            const std::size_t tag = text.find("<*", i);
            const std::size_t end =
                tag == std::string_view::npos ? std::string_view::npos : text.find("*>", tag + 2);
            // A "<*" without a closing "*>" is no tag: the rest of the text, marker included, is
            // shown as it is.
            if (tag == std::string_view::npos || end == std::string_view::npos) {
                addText(text.substr(i));
                break;
            }
            addText(text.substr(i, tag - i));
            handleTag(text.substr(tag + 2, end - tag - 2));
            i = end + 2;
        }
    }

private:
    struct Open {
        TextBlock* block; // a block's own, a font's enclosing block: the innermost block
        TextStyle style;
        bool isBlock;
        // Where the innermost font and block at or below this element stand (0: none but the
        // root block).
        std::size_t lastFont, lastBlock;
    };
    // An opening tag dropped beyond the cap, kept only to match its closing tag.
    struct Dropped {
        bool isBlock;
        std::ptrdiff_t lastFont, lastBlock; // -1: none among the dropped
    };

    TextBlock* currentBlock() { return m_stack.back().block; }

    // Each entry records where the innermost font and block stand, so popTo finds its target
    // without a search. With a font at 1 and a block at 2, the block's entry holds lastFont 1 and
    // lastBlock 2, and "/font" then cuts the stack to 1 entry, closing both.
    void push(TextBlock* block, const TextStyle& style, bool isBlock)
    {
        const Open& top = m_stack.back();
        const std::size_t at = m_stack.size();
        m_stack.push_back(
            {block, style, isBlock, isBlock ? top.lastFont : at, isBlock ? at : top.lastBlock});
    }

    // True when an opening tag is dropped: the nesting is at its cap.
    bool dropOpening(bool isBlock)
    {
        // The stack size includes the root entry, so exactly kMaxDepth tags can be open besides
        // it.
        if (m_stack.size() <= kMaxDepth)
            return false;
        const auto at = static_cast<std::ptrdiff_t>(m_dropped.size());
        // Position 0 is a real entry in this list, unlike in m_stack where it is the root, hence
        // -1 for none.
        const Dropped below = m_dropped.empty() ? Dropped{false, -1, -1} : m_dropped.back();
        m_dropped.push_back(
            {isBlock, isBlock ? below.lastFont : at, isBlock ? at : below.lastBlock});
        return true;
    }

    // Splits at newlines and adds each piece to the current block's last line in the style now in
    // force. Empty pieces add no item, so "a\n\nb" gives three lines, the middle one without
    // items.
    void addText(std::string_view text)
    {
        std::size_t i = 0;
        while (i <= text.size()) {
            const std::size_t nl = text.find('\n', i);
            const std::string_view piece =
                text.substr(i, nl == std::string_view::npos ? std::string_view::npos : nl - i);
            if (!piece.empty()) {
                TextItem item;
                item.text = std::string(piece);
                item.style = m_stack.back().style;
                currentBlock()->lines.back().items.push_back(std::move(item));
            }
            if (nl == std::string_view::npos)
                break;
            currentBlock()->lines.emplace_back();
            i = nl + 1;
        }
    }

    // Applies one key and value. block is null for a font tag, which makes bgcolor colour only the
    // text runs and leaves edgecolor, margin and halign without effect. Unknown keys and
    // unreadable colours change nothing.
    void applyAttribute(TextStyle& style, TextBlock* block, std::string_view key,
                        std::string_view value)
    {
        const std::string k = lower(key);
        uint32_t color = 0;
        if (k == "bgcolor" && parseHexColor(value, color)) {
            if (block)
                block->bgColor = color;
            else
                style.bgColor = color;
        } else if (k == "color" && parseHexColor(value, color)) {
            style.color = color;
            // Tells drawBlock to prefer this colour to the one passed to draw.
            style.colorSet = true;
        } else if (k == "edgecolor" && block && parseHexColor(value, color)) {
            block->edgeColor = color;
        } else if (k == "margin" && block) {
            int margin = 0;
            // An unreadable number leaves the margin at 0; 500 is cut to 200.
            std::from_chars(value.data(), value.data() + value.size(), margin);
            block->margin = std::clamp(margin, 0, 200);
        } else if (k == "halign" && block) {
            const std::string v = lower(value);
            // 0 is left, 1 centre and 2 right; an unknown word means left.
            block->halign = v == "right" ? 2 : v == "center" ? 1 : 0;
        } else if (k == "size") {
            double size = 0;
            std::from_chars(value.data(), value.data() + value.size(), size);
            // An unreadable size is still 0 here and is refused, so the current font stays. A new
            // size keeps the weight.
            if (size > 0 && size < 500)
                style.font = fontFor(style.font.bold() ? "arialbd.ttf" : "arial.ttf", size);
        } else if (k == "font") {
            // Turns the pixel size back into points so that a new face keeps its size: 11 pixels
            // give 8.25 points, which fontFor rounds to 11 pixels again.
            const double points = style.font.pixelSize() * 72.0 / 96.0;
            style.font = fontFor(value, points);
        }
    }

    void handleTag(std::string_view tag)
    {
        std::vector<std::string_view> parts;
        std::size_t i = 0;
        while (true) {
            const std::size_t comma = tag.find(',', i);
            // At least one part is stored, even for an empty tag, so parts[0] below exists.
            parts.push_back(tag.substr(i, comma == std::string_view::npos ? comma : comma - i));
            if (comma == std::string_view::npos)
                break;
            i = comma + 1;
        }
        const std::string name = lower(parts[0]);
        // Closes the innermost element of either kind. Dropped tags lie deeper than those on the
        // stack, so they are matched first.
        if (name == "/") {
            if (!m_dropped.empty())
                m_dropped.pop_back();
            else if (m_stack.size() > 1)
                m_stack.pop_back();
        } else if (name == "/font") {
            popTo(false);
        } else if (name == "/block") {
            popTo(true);
        } else if (name == "br") {
            currentBlock()->lines.emplace_back();
        } else if ((name == "font" || name == "block") && dropOpening(name == "block")) {
            return;
        } else if (name == "font") {
            TextStyle style = m_stack.back().style;
            if (parts.size() == 1) {
                // A bare font tag returns to the text's own font and colours.
                style = m_base;
            }
            // Attributes act in order on the style left by the one before: size=12 and then
            // font=arialbd.ttf gives the bold face at 16 pixels.
            for (std::size_t p = 1; p < parts.size(); ++p)
                attribute(style, nullptr, parts[p]);
            // A font opens no block of its own, so its text continues on the enclosing block's
            // current line.
            push(currentBlock(), style, false);
        } else if (name == "block") {
            TextItem item;
            item.block = std::make_unique<TextBlock>();
            item.block->lines.emplace_back();
            TextStyle style = m_stack.back().style;
            for (std::size_t p = 1; p < parts.size(); ++p)
                attribute(style, item.block.get(), parts[p]);
            // The block lives on the heap, so this pointer stays good when the item is moved into
            // the line and when the line's items are moved later.
            TextBlock* block = item.block.get();
            currentBlock()->lines.back().items.push_back(std::move(item));
            push(block, style, true);
        }
        // Any other tag is dropped: it is neither drawn nor does it change the style.
    }

    void attribute(TextStyle& style, TextBlock* block, std::string_view part)
    {
        const std::size_t eq = part.find('=');
        if (eq == std::string_view::npos)
            return;
        applyAttribute(style, block, part.substr(0, eq), part.substr(eq + 1));
    }

    // Closes the innermost element of the kind and everything inside it; nothing without one.
    void popTo(bool block)
    {
        // A match among the dropped tags is the innermost one, so it is closed there and the stack
        // stays as it is.
        if (!m_dropped.empty()) {
            const Dropped& top = m_dropped.back();
            const std::ptrdiff_t at = block ? top.lastBlock : top.lastFont;
            if (at >= 0) {
                m_dropped.resize(static_cast<std::size_t>(at));
                return;
            }
        }
        const std::size_t at = block ? m_stack.back().lastBlock : m_stack.back().lastFont;
        // Only the root is left, so a stray closing tag is ignored.
        if (at == 0)
            return;
        // The element being closed lies on the stack, and every dropped tag was opened inside it,
        // so they all close with it.
        m_dropped.clear();
        m_stack.resize(at);
    }

    TextStyle m_base;
    std::vector<Open> m_stack;
    std::vector<Dropped> m_dropped;
};

// Fills in sizes, glyphs and ascents from the innermost blocks outwards. A line is as wide as its
// items together and as high as the tallest. The recursion is bounded by the parser's depth cap.
void measure(TextBlock& block)
{
    double width = 0;
    double height = 0;
    for (TextLine& line : block.lines) {
        double lw = 0;
        double lh = 0;
        for (TextItem& item : line.items) {
            if (item.block) {
                measure(*item.block);
                item.size = item.block->size;
            } else {
                const QFontMetricsF& fm = metricsCache().of(item.style.font);
                const ShapedRuns::Run run = shapedRuns().get(item.text, item.style.font);
                item.glyphs = run.glyphs;
                // The height comes from the font and not from the glyphs, so runs of one font are
                // equally high whatever letters they hold.
                item.size = QSizeF(run.width, fm.height());
                item.ascent = fm.ascent();
            }
            lw += item.size.width();
            lh = std::max(lh, item.size.height());
        }
        if (line.items.empty()) {
            // A line without items gets the height of the 8 point sans font, whatever font the
            // text around it uses.
            const QFontMetricsF& fm = metricsCache().of(fontFor("arial.ttf", 8));
            lh = fm.height();
        }
        line.size = QSizeF(lw, lh);
        width = std::max(width, lw);
        height += lh;
    }
    // Rounded up before the margins are added: a width of 40.2 with margin 3 gives 41 + 6 = 47.
    block.size = QSizeF(std::ceil(width) + 2 * block.margin, std::ceil(height) + 2 * block.margin);
}

// A text's background. QPainter hands fills of some size to its thread pool, and for these
// small boxes the hand-over costs more than the fill: on a plain image they are blended here.
void fillBackground(QPainter& painter, const QRectF& box, const QColor& color)
{
    auto* image = dynamic_cast<QImage*>(painter.device());
    // The direct path writes device pixels itself, so any transform beyond a shift, clipping,
    // opacity or other blend mode is left to QPainter.
    if (!image || image->format() != QImage::Format_ARGB32_Premultiplied
        || painter.transform().type() != QTransform::TxNone || painter.hasClipping()
        || painter.opacity() != 1.0
        || painter.compositionMode() != QPainter::CompositionMode_SourceOver) {
        painter.fillRect(box, color);
        return;
    }
    // QRect's right and bottom are inclusive, hence the - 1: a box from 10.4 to 20.6 fills columns
    // 10 to 20. The intersection keeps the writes inside the image.
    const QRect r = QRect(QPoint(qRound(box.left()), qRound(box.top())),
                          QPoint(qRound(box.right()) - 1, qRound(box.bottom()) - 1))
                    & image->rect();
    const uint32_t source = qPremultiply(color.rgba());
    const uint32_t inverse = 255 - qAlpha(source);
    // Source over on premultiplied pixels: the source plus the destination scaled by what the
    // source leaves; two pixels at a time, each channel in a 16-bit lane.
    constexpr uint64_t kLanes = 0x00ff00ff00ff00ffull;
    constexpr uint64_t kHalf = 0x0080008000800080ull;
    // Multiplies every channel by inverse / 255 with rounding. Channels are split into two sets so
    // that each product, at most 65025, fits its 16-bit lane. For 200 and 127: 25400 + 99 + 128 =
    // 25627, and shifted right by 8 that is 100.
    auto scaled = [inverse](uint64_t x) {
        uint64_t t = (x & kLanes) * inverse;
        t = ((t + ((t >> 8) & kLanes) + kHalf) >> 8) & kLanes;
        x = ((x >> 8) & kLanes) * inverse;
        x = (x + ((x >> 8) & kLanes) + kHalf) & ~kLanes;
        return x | t;
    };
    const uint64_t source2 = (uint64_t(source) << 32) | source;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        auto* line = reinterpret_cast<uint32_t*>(image->scanLine(y));
        int x = r.left();
        if (inverse == 0) {
            std::fill(line + x, line + r.right() + 1, source);
            continue;
        }
        for (; x + 1 <= r.right(); x += 2) {
            uint64_t pair;
            // Copied with memcpy because a pair may start at an address that is not a multiple of
            // 8.
            std::memcpy(&pair, line + x, sizeof pair);
            // No channel carries into the next: a premultiplied source channel is at most its
            // alpha, and the scaled destination at most 255 minus that alpha.
            pair = source2 + scaled(pair);
            std::memcpy(line + x, &pair, sizeof pair);
        }
        // The pixel left over when the width is odd.
        if (x <= r.right())
            line[x] = static_cast<uint32_t>(source + scaled(line[x]));
    }
}

// Paints background, edge and then the items from top to bottom, using the sizes and glyphs that
// measure stored. color passes down to nested blocks as the default for runs that set none.
void drawBlock(QPainter& painter, const TextBlock& block, QPointF origin, uint32_t color)
{
    const QRectF box(origin, block.size);
    if (!isTransparent(block.bgColor))
        fillBackground(painter, box, toQColor(block.bgColor));
    if (!isTransparent(block.edgeColor)) {
        painter.setPen(QPen(toQColor(block.edgeColor), 1));
        painter.setBrush(Qt::NoBrush);
        // A one pixel pen draws one pixel beyond the rectangle's right and bottom, so it is shrunk
        // to keep the edge inside the box.
        painter.drawRect(box.adjusted(0, 0, -1, -1));
    }
    const double inner = block.size.width() - 2 * block.margin;
    double y = origin.y() + block.margin;
    for (const TextLine& line : block.lines) {
        double x = origin.x() + block.margin;
        if (block.halign == 2)
            x += inner - line.size.width();
        else if (block.halign == 1)
            x += (inner - line.size.width()) / 2;
        for (const TextItem& item : line.items) {
            // Items are centred on the line's height and do not share a baseline: a 14 pixel run
            // in a 20 pixel line starts 3 pixels down.
            const double top = y + (line.size.height() - item.size.height()) / 2;
            if (item.block) {
                drawBlock(painter, *item.block, QPointF(x, top), color);
            } else {
                const QRectF run(x, top, item.size.width(), item.size.height());
                if (!isTransparent(item.style.bgColor))
                    fillBackground(painter, run, toQColor(item.style.bgColor));
                painter.setPen(toQColor(item.style.colorSet ? item.style.color : color));
                drawGlyphs(painter, QPointF(x, top), *item.glyphs);
            }
            x += item.size.width();
        }
        y += line.size.height();
    }
}

// Joins lines with newlines and puts a nested block's text where the block stands, including that
// block's own line breaks.
void collectText(const TextBlock& block, std::string& out)
{
    for (std::size_t l = 0; l < block.lines.size(); ++l) {
        if (l > 0)
            out += '\n';
        for (const TextItem& item : block.lines[l].items) {
            if (item.block)
                collectText(*item.block, out);
            else
                out += item.text;
        }
    }
}

} // namespace

// Uses the same cache as drawTextRun, so measuring a run first and then drawing it usually shapes
// it once.
double textRunWidth(const std::string& text, const QFont& font)
{
    return shapedRuns().get(text, font).width;
}

void drawTextRun(QPainter& painter, QPointF baseline, const std::string& text, const QFont& font)
{
    const ShapedRuns::Run run = shapedRuns().get(text, font);
    // Cached glyphs are placed from their top left, so the ascent is taken off to turn the
    // baseline into a top.
    drawGlyphs(painter, QPointF(baseline.x(), baseline.y() - run.ascent), *run.glyphs);
}

// Returns a reference into a static map that only grows, so it stays valid for later callers.
// Sizes that round to the same pixels share one font, such as 8 and 8.25 points.
const QFont& fontFor(std::string_view fontFile, double points)
{
    static std::map<std::pair<bool, int>, QFont> cache;
    const std::string name = lower(fontFile);
    // "arialbd.ttf" and other "...bd" / "bold" files are the bold face; the rest the sans face.
    const bool bold = name.find("bd.") != std::string::npos
                      || name.find("bold") != std::string::npos
                      || name.find("bi.") != std::string::npos;
    // Written as a negation so that NaN also falls back to 8 points.
    if (!(points > 0) || points > 500)
        points = 8;
    // At 96 pixels per inch 8 points are 10.67, rounded to 11; tiny sizes still get 1 pixel.
    const int pixels = std::max(1, static_cast<int>(std::lround(points * 96.0 / 72.0)));
    auto it = cache.find({bold, pixels});
    if (it == cache.end()) {
        QFont font(sansFamily());
        font.setPixelSize(pixels);
        font.setBold(bold);
        font.setStyleStrategy(QFont::PreferAntialias);
        it = cache.emplace(std::make_pair(bold, pixels), font).first;
    }
    return it->second;
}

bool parseHexColor(std::string_view text, uint32_t& color)
{
    // The scope writes colours without leading zeros ("c000" is 0x00C000).
    if (text.size() > 8)
        return false;
    const auto value = trelm::sys::parseHex(text, 0xFFFFFFFFu, trelm::sys::HexPrefix::None);
    if (!value)
        return false;
    // Written only on success, so a caller's earlier colour survives bad input.
    color = *value;
    return true;
}

RichText::RichText(std::string_view markup, std::string_view fontFile, double points)
{
    TextStyle base;
    base.font = fontFor(fontFile, points);
    Parser parser(m_root, base);
    parser.parse(markup);
    // Must follow parsing and precede any draw, since text items get their glyphs only here.
    measure(m_root);
}

void RichText::draw(QPainter& painter, QPointF origin, uint32_t color) const
{
    drawBlock(painter, m_root, origin, color);
}

std::string RichText::plainText() const
{
    std::string out;
    collectText(m_root, out);
    return out;
}

// Alignment follows the numeric keypad: 7 puts the box's top left on the point, 5 its centre and 3
// its bottom right. Other values act like 7.
QPointF alignedOrigin(int x, int y, QSizeF size, int alignment)
{
    double left = x;
    double top = y;
    switch (alignment) {
    case 8:
    case 5:
    case 2: left -= size.width() / 2; break;
    case 9:
    case 6:
    case 3: left -= size.width(); break;
    default: break;
    }
    switch (alignment) {
    case 4:
    case 5:
    case 6: top -= size.height() / 2; break;
    case 1:
    case 2:
    case 3: top -= size.height(); break;
    default: break;
    }
    // Whole pixels keep edges and text sharp: a box 41 wide centred on x = 100 starts at 79.5,
    // rounded to 80.
    return QPointF(std::round(left), std::round(top));
}

} // namespace chart
