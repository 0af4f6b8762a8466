#pragma once
// Scope channel settings (six recorded channels in eight stored slots), the scale table, the
// choice of visible graphs, and the geometry and scroll-bar arithmetic of the pane's charts.
#include "drivemodel/trace_channels.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace scope {

constexpr int kChannels = 6;
constexpr int kSlots = 8;
constexpr int kGraphs = 3;
constexpr int kScaleCount = 19;
constexpr int kDefaultScale = 9; // "x1"
constexpr int kGraphNone = 3;

struct ScaleEntry {
    const char* label;
    double factor;
};
extern const std::array<ScaleEntry, kScaleCount> ScopeScaleTable;

// The factor of a scale index; an index outside the table counts as x1.
double ScaleFactor(int scaleIndex);

// The channel settings: each array holds eight slots; slots 6 and 7 are only stored.
struct ScopeChannelSettings {
    std::array<int32_t, kSlots> enabled{0, 0, 0, 0, 0, 0, 0, 0};
    std::array<int32_t, kSlots> graph{0, 0, 1, 1, 2, 2, 3, 3};
    std::array<int32_t, kSlots> signal{};
    std::array<int32_t, kSlots> subindex{};
    std::array<int32_t, kSlots> scale{9, 9, 9, 9, 9, 9, 9, 9};
    std::array<int32_t, kSlots> color{0x0000FF, 0xC27700, 0x00FF00, 0xE4FF00,
                                      0xFF005F, 0xA7A7FF, 0x279D2F, 0xF29661};

    // Recorded: a value of 1 or more.
    bool isEnabled(int slot) const { return enabled[static_cast<std::size_t>(slot)] >= 1; }
    // True when the slot's signal index names an entry of a list of that size.
    bool signalInList(int slot, std::size_t listSize) const
    {
        return static_cast<uint32_t>(signal[static_cast<std::size_t>(slot)]) < listSize;
    }
};

// Resets every channel whose signal index lies outside a list of that size (negative indexes
// included) to disabled, signal 0, subindex 0, x1, graph 0.
void ValidateChannels(ScopeChannelSettings& channels, std::size_t listSize);

struct GraphVisibility {
    std::array<bool, kGraphs> visible{};
    int count = 0;
};
// A graph is visible when an enabled channel (non-zero) is on it.
GraphVisibility VisibleGraphs(const ScopeChannelSettings& channels);

// What buffer channel records for a trace entry: object index << 16 + subindex << 8 + bits.
uint32_t ChannelMapping(const TraceChannel& entry);

// A raw drive value as the scope shows it before scaling: signed 16-bit for Int16 entries, signed
// 32-bit for every other type (so Uint32 values above 0x7FFFFFFF show negative).
double RawToValue(uint32_t raw, uint8_t dataType);

// A COLORREF (0x00BBGGRR) as the chart engine's 0xRRGGBB.
uint32_t ColorRefToRgb(uint32_t colorRef);

// ---- Pane geometry ----

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const Rect&) const = default;
};
struct GraphPlacement {
    bool shown = false;
    Rect viewer, scrollBar;
};
// Where each graph's viewer and scroll bar go in a client area of width x height. With the
// single-graph switch on only the maximised graph moves (the others stay nullopt).
std::array<std::optional<GraphPlacement>, kGraphs>
LayoutCharts(int width, int height, const GraphVisibility& graphs, bool singleGraph, int maximised);
// The progress bar's place for a client rectangle's right edge and top.
Rect ProgressBarRect(int clientRight, int clientTop);

// ---- Scroll bars: 0 .. 0x1FFFFFFF over the full range ----

// The full range in scroll units. A bar's page lies inside it, so the highest position is the
// range less the page, and a position p means the view-port left p / kScrollMax.
constexpr int kScrollMax = 0x1FFFFFFF;
struct ScrollState {
    bool enabled = false;
    int page = 0;
    int position = 0;
    int maximum = 0; // highest position: kScrollMax less the page
    int line = 1;    // the line step
};
ScrollState ScrollBarFromViewPort(double viewPortLeft, double viewPortWidth);
// A line step: a tenth of the page, at least 1.
inline int ScrollLineStep(int page) { return page > 10 ? page / 10 : 1; }

enum ScrollCode : int {
    SB_LINELEFT = 0,
    SB_LINERIGHT = 1,
    SB_PAGELEFT = 2,
    SB_PAGERIGHT = 3,
    SB_THUMBPOSITION = 4,
    SB_THUMBTRACK = 5,
    SB_LEFT = 6,
    SB_RIGHT = 7,
    SB_ENDSCROLL = 8,
};
struct ScrollMove {
    int position = 0;
    double viewPortLeft = 0.0;
};
// The bar's new position for a scroll code, limited to minimum .. maximum (the highest position,
// the page not included), and the view-port left it means.
ScrollMove ScrollBarToViewPort(int code, int minimum, int maximum, int page, int position,
                               int trackPosition);

// ---- Measurement cursors ----

struct CursorPick {
    int picked = -1;
    int grabOffset = 11;
};
// The nearest cursor closer than 11 pixels to the mouse (the first on a tie), or none.
CursorPick PickCursor(int mouseX, const std::vector<int>& cursors);
// A dragged cursor's new position, kept on the plot area.
int DragCursor(int mouseX, int grabOffset, int plotLeft, int plotRight);

} // namespace scope
