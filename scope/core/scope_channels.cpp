/*
 * Translates between channel settings, raw drive values and positions in the pane, using functions
 * that keep no state between calls. The visible graphs are derived from the channel settings and
 * in turn determine how LayoutCharts divides the height. The scroll bar and cursor functions come
 * in pairs: one gives the starting state, the other turns the user's movement into a new position.
 */
#include "scope/core/scope_channels.h"

#include "drivemodel/tables/od_types.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace scope {

// Settings store a position in this table, so reordering the entries would change the meaning of
// existing scale indexes.
const std::array<ScaleEntry, kScaleCount> ScopeScaleTable{{
    {"/1000", 0.001}, {"/500", 0.002}, {"/200", 0.005}, {"/100", 0.01},    {"/50", 0.02},
    {"/20", 0.05},    {"/10", 0.1},    {"/5", 0.2},     {"/2", 0.5},       {"x1", 1.0},
    {"x2", 2.0},      {"x5", 5.0},     {"x10", 10.0},   {"x20", 20.0},     {"x50", 50.0},
    {"x100", 100.0},  {"x200", 200.0}, {"x500", 500.0}, {"x1000", 1000.0},
}};

double ScaleFactor(int scaleIndex)
{
    if (scaleIndex < 0 || scaleIndex >= kScaleCount)
        scaleIndex = kDefaultScale;
    return ScopeScaleTable[static_cast<std::size_t>(scaleIndex)].factor;
}

void ValidateChannels(ScopeChannelSettings& channels, std::size_t listSize)
{
    for (std::size_t ch = 0; ch < kChannels; ++ch) {
        if (channels.signalInList(static_cast<int>(ch), listSize))
            continue;
        // Disabling the channel matters because signal 0 is no valid choice either when the list
        // is empty.
        channels.enabled[ch] = 0;
        channels.signal[ch] = 0;
        channels.subindex[ch] = 0;
        channels.scale[ch] = kDefaultScale;
        channels.graph[ch] = 0;
    }
}

GraphVisibility VisibleGraphs(const ScopeChannelSettings& channels)
{
    GraphVisibility result;
    for (std::size_t ch = 0; ch < kChannels; ++ch) {
        const int g = channels.graph[ch];
        if (channels.enabled[ch] != 0 && g >= 0 && g < kGraphs)
            result.visible[static_cast<std::size_t>(g)] = true;
    }
    // Counting flags instead of channels makes two channels on the same graph count once.
    result.count = static_cast<int>(std::count(result.visible.begin(), result.visible.end(), true));
    return result;
}

uint32_t ChannelMapping(const TraceChannel& entry)
{
    // Index 0x6061, subindex 0 and 8 bits pack into 0x60610008.
    return (static_cast<uint32_t>(entry.index) << 16) + (static_cast<uint32_t>(entry.subIndex) << 8)
           + entry.bitLength;
}

double RawToValue(uint32_t raw, uint8_t dataType)
{
    // The narrowing restores the sign of a 16-bit value: 0xFFFF becomes -1, where the 32-bit path
    // would give 65535.
    if (dataType == odtables::kInt16)
        return static_cast<int16_t>(static_cast<uint16_t>(raw));
    return static_cast<int32_t>(raw);
}

uint32_t ColorRefToRgb(uint32_t c)
{
    return ((c >> 16) & 0xFF) + (c & 0xFF00) + ((c & 0xFF) << 16);
}

std::array<std::optional<GraphPlacement>, kGraphs>
LayoutCharts(int width, int height, const GraphVisibility& graphs, bool singleGraph, int maximised)
{
    std::array<std::optional<GraphPlacement>, kGraphs> out;
    if (singleGraph) {
        // An index out of range leaves every placement empty. Below, by contrast, hidden graphs
        // get a default placement instead of none.
        if (maximised >= 0 && maximised < kGraphs)
            out[static_cast<std::size_t>(maximised)] = GraphPlacement{
                true, {10, 50, width - 50, height - 50}, {10, height - 20, width - 30, 20}};
        return out;
    }
    int k = 0;
    for (std::size_t g = 0; g < kGraphs; ++g) {
        if (!graphs.visible[g] || graphs.count <= 0) {
            out[g] = GraphPlacement{};
            continue;
        }
        // The count was checked above, so this cannot divide by zero. Height 650 with two graphs
        // gives 300 each: tops at 50 and 350, with the 20-pixel strips at 330 and 630.
        const int each = (height - 50) / graphs.count;
        out[g] = GraphPlacement{
            true, {10, each * k + 50, width - 50, each}, {10, each * (k + 1) + 30, width - 30, 20}};
        // Only visible graphs advance k, so a hidden one leaves no gap.
        ++k;
    }
    return out;
}

Rect ProgressBarRect(int clientRight, int clientTop)
{
    return {clientRight > 385 ? clientRight - 130 : 250, clientTop + 10, 120, 20};
}

ScrollState ScrollBarFromViewPort(double left, double width)
{
    ScrollState s;
    s.enabled = width < 1.0;
    s.page = static_cast<int>(std::ceil(width * kScrollMax));
    s.maximum = std::max(0, kScrollMax - s.page);
    s.line = ScrollLineStep(s.page);
    // Adding 1.5 before truncating rounds to the nearest step and moves one further, so left 0
    // gives position 1 unless the maximum is 0.
    s.position = std::clamp(static_cast<int>(left * kScrollMax + 1.5), 0, s.maximum);
    return s;
}

ScrollMove ScrollBarToViewPort(int code, int minimum, int maximum, int page, int position,
                               int trackPosition)
{
    const int line = ScrollLineStep(page);
    // The wider type keeps a step near the int limits from overflowing before the clamp.
    long long next = position;
    switch (code) {
    case SB_LINELEFT: next -= line; break;
    case SB_LINERIGHT: next += line; break;
    case SB_PAGELEFT: next -= page; break;
    case SB_PAGERIGHT: next += page; break;
    case SB_THUMBTRACK: next = trackPosition; break;
    case SB_LEFT: next = minimum; break;
    case SB_RIGHT: next = maximum; break;
    default: break;
    }
    next = std::clamp<long long>(next, minimum, maximum);
    ScrollMove move;
    move.position = static_cast<int>(next);
    move.viewPortLeft = static_cast<double>(next - minimum) / kScrollMax;
    return move;
}

CursorPick PickCursor(int mouseX, const std::vector<int>& cursors)
{
    CursorPick pick;
    for (std::size_t c = 0; c < cursors.size(); ++c) {
        const int offset = mouseX - cursors[c];
        // The initial grabOffset acts as the exclusive pick radius, and each closer cursor narrows
        // it. On a tie the earlier cursor wins.
        if (std::abs(offset) < std::abs(pick.grabOffset)) {
            pick.picked = static_cast<int>(c);
            pick.grabOffset = offset;
        }
    }
    return pick;
}

int DragCursor(int mouseX, int grabOffset, int plotLeft, int plotRight)
{
    // Subtracting the grab offset stops the cursor from jumping to the mouse: grabbed at 103 while
    // at 100, it goes to 147 when the mouse reaches 150. The inner max keeps the bounds in order,
    // as std::clamp requires, when the plot has no width.
    return std::clamp(mouseX - grabOffset, plotLeft, std::max(plotLeft, plotRight));
}

} // namespace scope
