/*
 * Checks the C++ wrappers around the chart library's handles: who owns what, and that asking for
 * the same part again gives the same wrapper. Several tests compare the number of live handles
 * before and after, so a leaked object shows up as a difference. The last part renders a complete
 * scope-like picture and samples its pixels.
 */
#include "scope/chart_wrappers.h"

#include <gtest/gtest.h>

#include <memory>
#include <type_traits>
#include <vector>

using namespace scope;

namespace {

// Charts cannot be assigned, but a BaseChart can be copied; the copy then shares the chart, which
// lives until its last owner is gone.
static_assert(!std::is_copy_assignable_v<BaseChart>);
static_assert(!std::is_move_assignable_v<BaseChart>);
static_assert(!std::is_copy_assignable_v<XYChart>);
static_assert(!std::is_move_constructible_v<XYChart>);
static_assert(std::is_copy_constructible_v<BaseChart>);
// The caller owns the text object, unlike the layers and axes, which come back as plain pointers.
static_assert(
    std::is_same_v<decltype(std::declval<DrawArea&>().text3("", "", 1)), std::unique_ptr<TTFText>>);

TEST(ChartWrappers, AskingTwiceGivesTheSameWrapper)
{
    XYChart c(400, 300);
    EXPECT_EQ(c.yAxis(), c.yAxis());
    EXPECT_NE(c.xAxis(), c.yAxis());
    PlotArea* p = c.setPlotArea(50, 20, 300, 200);
    EXPECT_EQ(c.getPlotArea(), p);
    EXPECT_EQ(c.getDrawArea(), c.getDrawArea());
    EXPECT_EQ(c.makeChart(), c.getDrawArea());
    LineLayer* layer = c.addLineLayer2();
    const double y[] = {1, 2};
    DataSet* set = layer->addDataSet(DoubleArray(y, 2), 0xFF0000, "A");
    EXPECT_EQ(layer->getDataSet(0), set);
    EXPECT_EQ(set->getUseYAxis(), set->getUseYAxis());
    // Compares handles, not pointers: the data set and the chart must mean the same axis,
    // whichever wrapper each returns.
    EXPECT_EQ(set->getUseYAxis()->getHandle(), c.yAxis()->getHandle());
}

TEST(ChartWrappers, CachesGrownPastTenAndTwentyStillFindTheFirstWrappers)
{
    XYChart c(400, 300);
    std::vector<Layer*> layers;
    for (int i = 0; i < 25; ++i)
        c.addLineLayer2();
    // The pointers are collected while the cache grows to 25 entries and are asked for again
    // afterwards, so a wrapper replaced during growth would be noticed.
    for (int i = 0; i < 25; ++i)
        layers.push_back(c.getLayerByZ(i));
    for (int i = 0; i < 25; ++i)
        EXPECT_EQ(c.getLayerByZ(i), layers[static_cast<std::size_t>(i)]) << i;
    std::vector<DataSet*> sets;
    const double y[] = {1};
    for (int i = 0; i < 25; ++i)
        sets.push_back(layers[0]->addDataSet(DoubleArray(y, 1), 0, "s"));
    for (int i = 0; i < 25; ++i)
        EXPECT_EQ(layers[0]->getDataSetByZ(i), sets[static_cast<std::size_t>(i)]) << i;
}

TEST(ChartWrappers, ANullHandleGivesNoWrapperAndLeavesTheCacheAlone)
{
    XYChart c(400, 300);
    c.addLineLayer2();
    // The chart has one layer, so 0 is the only valid index. The failed lookups on both sides of
    // it must not disturb the later lookups of layer 0.
    EXPECT_EQ(c.getLayerByZ(5), nullptr);
    EXPECT_EQ(c.getLayerByZ(-1), nullptr);
    Layer* first = c.getLayerByZ(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->getDataSet(3), nullptr);
    EXPECT_EQ(c.getLayerByZ(0), first);
}

TEST(ChartWrappers, ACopyOutlivesItsOriginalAndTheChartDiesOnce)
{
    // Taken as a baseline, since other handles may already be alive in the process.
    const int before = chart::liveHandleCount();
    auto original = std::make_unique<XYChart>(200, 100);
    original->setPlotArea(10, 10, 180, 80);
    original->yAxis();
    const int handle = original->GetHandle();
    auto copy = std::make_unique<BaseChart>(*original);
    original.reset();
    EXPECT_EQ(CBaseChart_getWidth(handle), 200); // still alive through the copy
    EXPECT_EQ(copy->getWidth(), 200);
    EXPECT_NE(copy->makeChart(), nullptr);
    EXPECT_GT(copy->makeChartImage(4).len, 54);
    copy.reset();
    // A dead handle reports a width of 0. The count shows that the plot area and the axis went
    // with the chart.
    EXPECT_EQ(CBaseChart_getWidth(handle), 0);
    EXPECT_EQ(chart::liveHandleCount(), before);
}

TEST(ChartWrappers, OwnedObjectsDieWithTheirChart)
{
    const int before = chart::liveHandleCount();
    {
        XYChart c(200, 100);
        c.addLegend(0, 0, false, "arial.ttf", 9)->setLineStyleKey(true);
        c.xAxis()->setLabelStyle("calibli.ttf", 9, ChartColor::TextColor, 0);
        // Declared after the chart, so the text is destroyed first, and both are gone before the
        // count is read.
        auto text = c.getDrawArea()->text3("x", "arial.ttf", 10);
        EXPECT_GT(text->getWidth(), 0);
        text->draw(1, 1, 0);
    }
    EXPECT_EQ(chart::liveHandleCount(), before);
}

TEST(ChartWrappers, SearchAndViewPortForward)
{
    const std::vector<double> t = {0, 1, 2, 3};
    // The value lies halfway between the elements at 1 and 2, so the result is a fractional index.
    EXPECT_DOUBLE_EQ(Chart::bSearch(t, 1.5), 1.5);
    ViewPortManager vpm;
    vpm.setFullRange("x", 0, 60);
    vpm.setViewPortWidth(0.5);
    vpm.updateFullRangeHV("x", 0, 120, 1);
    // The visible span is kept: half of 60 is 30, which is a quarter of the new range of 120.
    EXPECT_DOUBLE_EQ(vpm.getViewPortWidth(), 0.25);
    ImageMapHandler map("0 0 9 9\ttitle=t");
    EXPECT_EQ(map.getHotSpot(3, 3), 1);
    EXPECT_STREQ(map.getValue("title"), "t");
}

} // namespace

#include "tests/framework/qt_test_env.h"
#include "tests/scope/scope_like_chart.h"

namespace {

TEST(ScopeLikeChart, BuildsRendersAndSavesAPicture)
{
    const auto series = scopelike::makeSeries(3, 2000);
    auto c = scopelike::build(900, 300, series);
    scopelike::drawCursors(*c, 300, 520);
    c->makeChart();
    const QImage image = chart::renderImage(c->GetHandle());
    ASSERT_EQ(image.size(), QSize(900, 300));
    EXPECT_EQ(image.pixel(5, 290) & 0xFFFFFF, 0xEAEAEAu);
    // The plot area is black where no line, grid or cursor passes.
    int black = 0;
    // Samples 95 pixels along one row, from x 101 to 759. More than 50 must be black, which leaves
    // room for lines, grid and cursors that cross the row.
    for (int x = 101; x < 760; x += 7)
        black += (image.pixel(x, 35) & 0xFFFFFF) == 0;
    EXPECT_GT(black, 50);
    image.save(testenv::outputDir() + "/scope_like_chart.png");
}

} // namespace
