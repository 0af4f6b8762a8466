/*
 * Checks the calculations behind the scope pane: channel settings, conversion of raw samples,
 * chart layout, scroll bar positions and cursor dragging. Settings are validated against the
 * length of the signal list, visibility is derived from the enabled channels and their graphs, and
 * the layout then divides the pane among the visible graphs. Scroll bar and viewport numbers are
 * tested in both directions. The functions get their whole input as arguments, so no window is
 * needed.
 */
#include "scope/core/scope_channels.h"

#include <gtest/gtest.h>

namespace {

using namespace scope;

TEST(ScopeChannels, ScaleFactorTakesIndexesOutsideTheTableAsX1)
{
    // Entry 18 is the last one in the table, so 19 and -1 are the nearest misses on either side
    // and fall back to 1.0, the same factor as entry 9.
    struct Case {
        int index;
        double factor;
    } cases[] = {{0, 0.001}, {8, 0.5}, {9, 1.0}, {18, 1000.0}, {19, 1.0}, {-1, 1.0}};
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(ScaleFactor(c.index), c.factor) << c.index;
    EXPECT_STREQ(ScopeScaleTable[9].label, "x1");
}

TEST(ScopeChannels, ValidationResetsChannelsWhoseSignalIsNotInTheList)
{
    ScopeChannelSettings ch;
    ch.enabled = {1, 1, 1, 1, 1, 1, 1, 1};
    // With a list of five signals, 0 to 4 are valid. That resets channel 0 (-1), channel 2 (5,
    // just past the end) and channel 5 (100), and leaves channel 1 (4, the last valid one) alone.
    ch.signal = {-1, 4, 5, 0, 3, 100, 99, 99};
    ch.scale = {3, 3, 3, 3, 3, 3, 3, 3};
    ch.graph = {2, 2, 2, 2, 2, 2, 2, 2};
    ch.subindex = {7, 7, 7, 7, 7, 7, 7, 7};
    ValidateChannels(ch, 5);
    const bool reset[] = {true, false, true, false, false, true};
    for (int c = 0; c < kChannels; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(ch.enabled[c], reset[c] ? 0 : 1);
        EXPECT_EQ(ch.scale[c], reset[c] ? 9 : 3);
        EXPECT_EQ(ch.graph[c], reset[c] ? 0 : 2);
        EXPECT_EQ(ch.subindex[c], reset[c] ? 0 : 7);
    }
    // Slots 6 and 7 are only stored.
    EXPECT_EQ(ch.signal[6], 99);
    EXPECT_EQ(ch.enabled[7], 1);
}

TEST(ScopeChannels, GraphVisibility)
{
    // Any non-zero enabled value counts, including 2 and -1 in the last row. A graph number
    // outside 0 to 2 shows nothing, and slots 6 and 7 never make a graph visible.
    struct Case {
        std::array<int32_t, 8> enabled, graph;
        std::array<bool, 3> visible;
        int count;
    } cases[] = {
        {{1, 1, 1, 1, 1, 1, 0, 0}, {0, 0, 1, 1, 2, 2, 3, 3}, {true, true, true}, 3},
        {{1, 0, 0, 0, 0, 1, 0, 0}, {0, 0, 1, 1, 2, 2, 3, 3}, {true, false, true}, 2},
        {{1, 1, 1, 1, 1, 1, 1, 1}, {3, 3, 5, -1, 3, 3, 0, 1}, {false, false, false}, 0},
        {{0, 0, 0, 0, 0, 0, 1, 1}, {0, 1, 2, 0, 1, 2, 0, 1}, {false, false, false}, 0},
        {{2, -1, 0, 0, 0, 0, 0, 0}, {1, 2, 0, 0, 0, 0, 0, 0}, {false, true, true}, 2},
    };
    for (const Case& c : cases) {
        ScopeChannelSettings ch;
        ch.enabled = c.enabled;
        ch.graph = c.graph;
        const GraphVisibility v = VisibleGraphs(ch);
        EXPECT_EQ(v.visible, c.visible);
        EXPECT_EQ(v.count, c.count);
    }
}

TEST(ScopeChannels, MappingAndValueConversion)
{
    TraceChannel entry;
    entry.index = 0x606C;
    entry.subIndex = 2;
    entry.bitLength = 32;
    // The mapping packs the index into the upper 16 bits, the subindex into the next 8 and the bit
    // length into the lowest 8, where 32 is 0x20.
    EXPECT_EQ(ChannelMapping(entry), 0x606C0220u);

    // Type 4 keeps the low 16 bits and extends their sign, so 0xFFFF is -1 and 0x12345 loses its
    // leading 1. Type 5 reads the same 0xFFFF as 65535.
    struct Case {
        uint32_t raw;
        uint8_t type;
        double value;
    } cases[] = {
        {0xFFFF, 4, -1.0},
        {0x7FFF, 4, 32767.0},
        {0x12345, 4, 0x2345},
        {0xFFFF, 5, 65535.0},
        {0xFFFFFFFF, 7, -1.0},
        {0x80000000, 8, -2147483648.0},
        {0x7FFFFFFF, 8, 2147483647.0},
        {5, 2, 5.0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(RawToValue(c.raw, c.type), c.value)
            << std::hex << c.raw << " type " << int(c.type);
    // A COLORREF holds red in its lowest byte, so red and blue swap places and the top byte 0x12
    // is dropped.
    EXPECT_EQ(ColorRefToRgb(0x12C27700), 0x0077C2u);
}

TEST(ScopeChannels, LayoutStacksVisibleGraphsAndHidesTheRest)
{
    GraphVisibility two{{true, false, true}, 2};
    auto out = LayoutCharts(400, 650, two, false, 0);
    ASSERT_TRUE(out[0] && out[1] && out[2]);
    // The charts share the 600 pixels below y 50, which gives two graphs 300 each. A scroll bar
    // covers the last 20 pixels of its chart: 50 + 300 - 20 = 330.
    EXPECT_EQ(out[0]->viewer, (Rect{10, 50, 350, 300}));
    EXPECT_EQ(out[0]->scrollBar, (Rect{10, 330, 370, 20}));
    EXPECT_FALSE(out[1]->shown);
    EXPECT_EQ(out[2]->viewer, (Rect{10, 350, 350, 300}));
    EXPECT_EQ(out[2]->scrollBar, (Rect{10, 630, 370, 20}));

    // No visible graph: every graph hidden, nothing divided by zero.
    out = LayoutCharts(400, 650, GraphVisibility{}, false, 0);
    for (const auto& g : out)
        EXPECT_TRUE(g && !g->shown);

    // Single graph: only the maximised one moves.
    out = LayoutCharts(400, 650, two, true, 2);
    // An empty entry means the chart is left where it is, unlike an entry with shown false, which
    // hides it.
    EXPECT_FALSE(out[0]);
    EXPECT_FALSE(out[1]);
    ASSERT_TRUE(out[2]);
    EXPECT_EQ(out[2]->viewer, (Rect{10, 50, 350, 600}));
    EXPECT_EQ(out[2]->scrollBar, (Rect{10, 630, 370, 20}));

    // At width 386 the bar starts 130 pixels left of the edge, at 256. One pixel less gives 250
    // instead of 255.
    EXPECT_EQ(ProgressBarRect(385, 0).x, 250);
    EXPECT_EQ(ProgressBarRect(386, 4), (Rect{256, 14, 120, 20}));
}

TEST(ScopeChannels, ScrollBarNumbers)
{
    EXPECT_FALSE(ScrollBarFromViewPort(0.0, 1.0).enabled);
    const ScrollState half = ScrollBarFromViewPort(0.25, 0.5);
    EXPECT_TRUE(half.enabled);
    // The page is half the scroll range, matching the viewport width of 0.5, and a line step is a
    // tenth of the page, rounded down.
    EXPECT_EQ(half.page, 268435456);
    EXPECT_EQ(half.position, 134217729);
    EXPECT_EQ(half.maximum, kScrollMax - 268435456);
    EXPECT_EQ(half.line, 26843545);
    // The newest sample in view: the thumb at the right end.
    const ScrollState atEnd = ScrollBarFromViewPort(0.5, 0.5);
    EXPECT_EQ(atEnd.position, atEnd.maximum);
    EXPECT_EQ(ScrollBarFromViewPort(0.0, 1.0).maximum, 0);

    // A line step is at least 1, so a page of 5 still moves from 100 to 101. SB_THUMBPOSITION
    // keeps the current position and ignores the track value. The last row starts 10 short of the
    // highest position, so a whole page is cut to those 10.
    struct Case {
        int code, page, position, track, expected;
    } cases[] = {
        {SB_LINERIGHT, 5, 100, 0, 101},
        {SB_LINERIGHT, 268435456, 0, 0, 26843545},
        {SB_LINELEFT, 268435456, 100, 0, 0},
        {SB_PAGERIGHT, 1000, 100, 0, 1100},
        {SB_PAGELEFT, 1000, 5000, 0, 4000},
        {SB_THUMBTRACK, 1000, 5, 777, 777},
        {SB_THUMBPOSITION, 1000, 5, 777, 5},
        {SB_LEFT, 1000, 5, 0, 0},
        {SB_RIGHT, 1000, 5, 0, kScrollMax - 1000},
        {SB_PAGERIGHT, 268435456, kScrollMax - 268435466, 0, kScrollMax - 268435456},
    };
    for (const Case& c : cases) {
        // The bar's highest position leaves room for its page.
        const ScrollMove m =
            ScrollBarToViewPort(c.code, 0, kScrollMax - c.page, c.page, c.position, c.track);
        EXPECT_EQ(m.position, c.expected) << c.code;
        EXPECT_DOUBLE_EQ(m.viewPortLeft, double(c.expected) / kScrollMax);
    }
}

TEST(ScopeChannels, CursorPickingAtTenAndElevenPixels)
{
    // The offset is mouse minus cursor, so it is negative to the left of the cursor. With nothing
    // within 10 pixels, even with no cursors at all, the pick is -1 and the offset 11.
    struct Case {
        int mouse;
        std::vector<int> cursors;
        int picked, offset;
    } cases[] = {
        {110, {100, 200}, 0, 10}, {111, {100, 200}, -1, 11},
        {90, {100, 200}, 0, -10}, {105, {100, 110}, 0, 5}, // a tie goes to the first
        {108, {100, 110}, 1, -2}, {5, {}, -1, 11},
    };
    for (const Case& c : cases) {
        const CursorPick p = PickCursor(c.mouse, c.cursors);
        EXPECT_EQ(p.picked, c.picked) << c.mouse;
        EXPECT_EQ(p.grabOffset, c.offset) << c.mouse;
    }
    // The grab offset is subtracted before the limits apply: 250 - 3 = 247 stays, while 497 and 47
    // are pulled back to 400 and 100.
    EXPECT_EQ(DragCursor(500, 3, 100, 400), 400);
    EXPECT_EQ(DragCursor(50, 3, 100, 400), 100);
    EXPECT_EQ(DragCursor(250, 3, 100, 400), 247);
}

} // namespace
