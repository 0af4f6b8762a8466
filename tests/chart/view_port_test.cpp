/*
 * Drives the view port manager through its C interface of integer handles. The view port is a
 * window on the full range, held as left, top, width and height in fractions from 0 to 1. The plot
 * area turns mouse pixels into such fractions, and ranges registered by name turn fractions into
 * axis values. Each test creates its own Manager, so no zoom or range carries over to the next.
 */
#include "chart/chart_api.h"

#include <gtest/gtest.h>

namespace {

// A manager told of a plot area at (100, 30), 400 x 200.
struct Manager {
    Manager()
    {
        vpm = CViewPortManager_create();
        // The plot rectangle must be known before any call that takes pixels: with it, x = 300 is
        // (300 - 100) / 400 = 0.5 of the width.
        CViewPortManager_setChartMetrics(vpm, "chart=640,350;plot=100,30,400,200;x=0,1;y=0,1");
    }
    // The struct owns its handle, so it must not be copied: both copies would destroy the same
    // manager.
    ~Manager() { CViewPortManager_destroy(vpm); }
    double left() const { return CViewPortManager_getViewPortLeft(vpm); }
    double width() const { return CViewPortManager_getViewPortWidth(vpm); }
    double top() const { return CViewPortManager_getViewPortTop(vpm); }
    double height() const { return CViewPortManager_getViewPortHeight(vpm); }
    int vpm;
};

TEST(ViewPort, SettersClampToTheFullRange)
{
    Manager m;
    CViewPortManager_setViewPortLeft(m.vpm, 0);
    CViewPortManager_setViewPortTop(m.vpm, 0);
    CViewPortManager_setViewPortWidth(m.vpm, 1000);
    CViewPortManager_setViewPortHeight(m.vpm, 10);
    EXPECT_EQ(m.width(), 1);
    EXPECT_EQ(m.height(), 1);
    CViewPortManager_setViewPortWidth(m.vpm, 0.25);
    // The width is set first because it bounds the left edge: with 0.25 visible, left can reach 1
    // - 0.25 = 0.75 at most.
    CViewPortManager_setViewPortLeft(m.vpm, 0.9);
    EXPECT_DOUBLE_EQ(m.left(), 0.75);
    CViewPortManager_setViewPortLeft(m.vpm, -3);
    EXPECT_EQ(m.left(), 0);
    CViewPortManager_setViewPortWidth(m.vpm, -1);
    // Even a negative width leaves something visible; the exact minimum is not fixed here.
    EXPECT_GT(m.width(), 0);
}

TEST(ViewPort, ValuesAndFractionsAreInverses)
{
    Manager m;
    CViewPortManager_setFullRange(m.vpm, "x", 10, 70);
    for (double f : {0.0, 0.25, 0.5, 1.0}) {
        const double v = CViewPortManager_getValueAtViewPort(m.vpm, "x", f, false);
        EXPECT_DOUBLE_EQ(CViewPortManager_getViewPortAtValue(m.vpm, "x", v, false), f);
    }
    // Linear: 10 + 0.5 * (70 - 10) = 40. With the last argument true the scale is logarithmic, and
    // the middle of 1 to 1000 is the square root of 1000.
    EXPECT_DOUBLE_EQ(CViewPortManager_getValueAtViewPort(m.vpm, "x", 0.5, false), 40);
    CViewPortManager_setFullRange(m.vpm, "z", 1, 1000);
    EXPECT_NEAR(CViewPortManager_getValueAtViewPort(m.vpm, "z", 0.5, true), 31.6227766, 1e-6);
    CViewPortManager_setFullRange(m.vpm, "flat", 5, 5);
    EXPECT_EQ(CViewPortManager_getViewPortAtValue(m.vpm, "flat", 7, false), 0); // no 0 division
}

TEST(ViewPort, ZoomsKeepThePointUnderTheMouseAndStopAtTheLimits)
{
    Manager m;
    // Zoom in by 2 at the middle of the plot area: the middle stays the middle.
    EXPECT_TRUE(CViewPortManager_zoomAt(m.vpm, 0, 300, 130, 2.0));
    EXPECT_DOUBLE_EQ(m.width(), 0.5);
    // The mouse is at fraction 0.5 and half of the new width lies to its left: 0.5 - 0.5 * 0.5 =
    // 0.25.
    EXPECT_DOUBLE_EQ(m.left(), 0.25);
    EXPECT_EQ(m.height(), 1); // direction 0 is horizontal only
    CViewPortManager_setZoomInWidthLimit(m.vpm, 0.1);
    for (int i = 0; i < 10; ++i)
        CViewPortManager_zoomAt(m.vpm, 0, 100, 130, 2.0);
    // Halving 0.5 gives 0.25 and 0.125; the next step would give 0.0625 and is cut to the limit,
    // where the remaining calls change nothing.
    EXPECT_DOUBLE_EQ(m.width(), 0.1);
    EXPECT_FALSE(CViewPortManager_canZoomIn(m.vpm, 0));
    // The limit was set for the width alone, so the vertical direction can still zoom in.
    EXPECT_TRUE(CViewPortManager_canZoomIn(m.vpm, 1));
    EXPECT_FALSE(CViewPortManager_zoomAt(m.vpm, 0, 100, 130, 2.0));
    // Zooming out never passes the full range.
    for (int i = 0; i < 10; ++i)
        CViewPortManager_zoomAt(m.vpm, 2, 300, 130, 0.5);
    EXPECT_EQ(m.width(), 1);
    EXPECT_EQ(m.height(), 1);
    EXPECT_FALSE(CViewPortManager_canZoomOut(m.vpm, 2));
    // A box zoom picks the box's fractions.
    EXPECT_TRUE(CViewPortManager_zoomTo(m.vpm, 2, 300, 130, 200, 80));
    // The corners are given in reverse, from (300, 130) back to (200, 80). Left is (200 - 100) /
    // 400 and width 100 / 400; top is (80 - 30) / 200 and height 50 / 200.
    EXPECT_DOUBLE_EQ(m.left(), 0.25);
    EXPECT_DOUBLE_EQ(m.width(), 0.25);
    EXPECT_DOUBLE_EQ(m.top(), 0.25);
    EXPECT_DOUBLE_EQ(m.height(), 0.25);
    // The wheel zooms both ways about the point with its own ratios.
    EXPECT_FALSE(CViewPortManager_zoomAround(m.vpm, 200, 100, 1.0, 1.0));
}

TEST(ViewPort, DragMovesByPlotPixelsAndStopsAtTheEdges)
{
    Manager m;
    CViewPortManager_setViewPortWidth(m.vpm, 0.5);
    CViewPortManager_setViewPortLeft(m.vpm, 0.25);
    CViewPortManager_startDrag(m.vpm);
    EXPECT_TRUE(CViewPortManager_dragTo(m.vpm, 0, -80, 0)); // 80 px = 0.2 of the plot
    // Dragging to the left moves the view port to the right. The 0.2 is scaled by the visible
    // width of 0.5, so left grows by 0.1 to 0.35.
    EXPECT_DOUBLE_EQ(m.left(), 0.25 + 0.2 * 0.5);
    EXPECT_TRUE(CViewPortManager_dragTo(m.vpm, 0, -4000, 0));
    EXPECT_DOUBLE_EQ(m.left(), 0.5);
    // The full height is visible, so there is no room to move vertically and the call reports no
    // change.
    EXPECT_FALSE(CViewPortManager_dragTo(m.vpm, 1, -4000, 0)); // vertical only: no change
}

TEST(ViewPort, UpdatedFullRangeKeepsTheVisibleSpan)
{
    Manager m;
    CViewPortManager_setFullRange(m.vpm, "x", 0, 60);
    CViewPortManager_setViewPortWidth(m.vpm, 0.5); // 30 s visible
    CViewPortManager_setViewPortLeft(m.vpm, 0.5);  // 30 .. 60
    CViewPortManager_updateFullRangeHV(m.vpm, "x", 0, 120, 1, 1);
    // The 30 units that were visible are now 30 / 120 = 0.25 of the range, and left becomes 30 /
    // 120 as well, so the same values stay in view.
    EXPECT_DOUBLE_EQ(m.width(), 0.25);
    EXPECT_DOUBLE_EQ(CViewPortManager_getValueAtViewPort(m.vpm, "x", m.left(), false), 30);
    // A span wider than the new range is cut to the whole range.
    CViewPortManager_setViewPortWidth(m.vpm, 1);
    CViewPortManager_updateFullRangeHV(m.vpm, "x", 0, 10, 1, 1);
    EXPECT_EQ(m.width(), 1);
    EXPECT_EQ(m.left(), 0);
}

TEST(ViewPort, PlotAreaTestsAndSyncedAxes)
{
    Manager m;
    // The left and top edges belong to the plot area. The extended area reaches at least 1 pixel
    // further left, but not 50.
    EXPECT_TRUE(CViewPortManager_inPlotArea(m.vpm, 100, 30));
    EXPECT_FALSE(CViewPortManager_inPlotArea(m.vpm, 99, 30));
    EXPECT_TRUE(CViewPortManager_inExtendedPlotArea(m.vpm, 99, 30));
    EXPECT_FALSE(CViewPortManager_inExtendedPlotArea(m.vpm, 50, 30));
    EXPECT_EQ(CViewPortManager_getPlotAreaWidth(m.vpm), 400);

    CViewPortManager_setFullRange(m.vpm, "x", 0, 100);
    CViewPortManager_setViewPortWidth(m.vpm, 0.2);
    CViewPortManager_setViewPortLeft(m.vpm, 0.5);
    const int c = CXYChart_create(640, 350, 0xFFFFFF, -1, 0);
    CXYChart_setPlotArea(c, 100, 30, 400, 200, 0xFFFFFF, -1, -1, -1, -1);
    // The axis receives the visible part of the range, so the range, width and left are set before
    // this call: 0.5 * 100 = 50 up to 50 + 0.2 * 100 = 70.
    CViewPortManager_syncLinearAxisWithViewPort(m.vpm, "x", CXYChart_xAxis(c));
    EXPECT_DOUBLE_EQ(CXYChart_getXValue(c, 100), 50);
    // A plot 400 pixels wide starting at 100 has its last pixel at 499, and the upper end of the
    // axis falls there.
    EXPECT_DOUBLE_EQ(CXYChart_getXValue(c, 499), 70);
    // A range not yet known takes the axis's own scale at the commit.
    const int layer = CXYChart_addLineLayer2(c, 0, 0);
    const double y[] = {2, 4};
    CLayer_addDataSet(layer, y, 2, 0, "y");
    // With no margins and no pull towards zero, the automatic scale fits the data exactly, from 2
    // to 4.
    CAxis_setAutoScale(CXYChart_yAxis(c), 0, 0, 0);
    // No range named "y" has been set, so this call only leaves the axis pending. The commit needs
    // the data and scale settings above in place, and then registers 2 to 4 as the range.
    CViewPortManager_syncLinearAxisWithViewPort(m.vpm, "y", CXYChart_yAxis(c));
    CViewPortManager_commitPendingSyncAxis(m.vpm, c);
    EXPECT_DOUBLE_EQ(CViewPortManager_getValueAtViewPort(m.vpm, "y", 0, false), 2);
    EXPECT_DOUBLE_EQ(CViewPortManager_getValueAtViewPort(m.vpm, "y", 1, false), 4);
    CBaseChart_destroy(c);
}

} // namespace
