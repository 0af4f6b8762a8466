/*
 * Tests the chart library through its C-style calls: integer handles for charts, axes, layers and
 * draw areas, the conversion between values and pixels, tick and label choice, data search,
 * painted output and image maps. A test builds a chart, often with Fixture, sets scales and then
 * asks for a coordinate or an image, and either of these makes the chart lay itself out. Where the
 * calls do not show enough, chart::findChart gives the object behind a handle so that its ticks or
 * labels can be read. Handles are shared by the whole process, so a test destroys what it creates,
 * and pointers or lists taken from a chart must not be used after its destruction.
 */
#include "chart/chart_api.h"
#include "chart/chart_model.h"
#include "tests/chart/images_near.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Colours are 0xRRGGBB with a zero top byte for opaque. A pixel read from a QImage carries its own
// alpha there, so comparisons mask it off with 0xFFFFFF first.
constexpr int kRed = 0xFF0000;

// A chart with one line layer over the given points, plot area (50, 20, 300 x 150).
struct Fixture {
    Fixture(std::vector<double> x, std::vector<double> y, int width = 400, int height = 200)
    {
        chart = CXYChart_create(width, height, 0xFFFFFF, -1, 0);
        // The plot covers columns 50..349 and rows 20..169. The tests below use these edge pixels
        // as literal numbers, so moving the plot breaks them.
        CXYChart_setPlotArea(chart, 50, 20, 300, 150, 0xFFFFFF, -1, -1, -1, -1);
        layer = CXYChart_addLineLayer2(chart, 0, 0);
        CLayer_setXData(layer, x.data(), static_cast<int>(x.size()));
        set = CLayer_addDataSet(layer, y.data(), static_cast<int>(y.size()), kRed, "A");
    }
    // Destroying the chart also ends the layer and set handles, so neither is destroyed by itself.
    // A test that uses a Fixture must not destroy its chart on its own.
    ~Fixture() { CBaseChart_destroy(chart); }
    int chart, layer, set;
};

TEST(ChartHandles, StaleAndWrongKindHandlesAreRefused)
{
    // The count is compared with this starting value and not with zero, so handles that are
    // already alive do not disturb the test.
    const int before = chart::liveHandleCount();
    const int c = CXYChart_create(100, 100, 0xFFFFFF, -1, 0);
    const int axis = CXYChart_yAxis(c);
    const int layer = CXYChart_addLineLayer2(c, 0, 0);
    EXPECT_NE(axis, 0);
    EXPECT_EQ(XYChart2BaseChart(c), c);
    // A conversion hands back the same number when the object is of the wanted kind and 0
    // otherwise, so a result can go straight into the next call, which refuses 0.
    EXPECT_EQ(XYChart2BaseChart(axis), 0);
    EXPECT_EQ(LineLayer2Layer(layer), layer);
    EXPECT_EQ(CXYChart_setPlotArea(axis, 0, 0, 10, 10, 0, 0, 0, 0, 0), 0); // an axis is no chart
    EXPECT_EQ(CLayer_addDataSet(axis, nullptr, 0, 0, "x"), 0);
    EXPECT_EQ(CXYChart_getLayerCount(0), 0);
    CBaseChart_destroy(c);
    EXPECT_EQ(chart::liveHandleCount(), before); // the chart took its sub-objects with it
    // Old handles now point at nothing: every call is refused, nothing is dereferenced.
    EXPECT_EQ(CBaseChart_getWidth(c), 0);
    // This call has no result to check; the test is that it returns at all with an axis that went
    // away with its chart.
    CAxis_setTickLength(axis, 4);
    EXPECT_EQ(CLayer_getDataSetCount(layer), 0);
    CBaseChart_destroy(c);
    // A new object in the same slot does not answer to the old handle.
    const int again = CXYChart_create(100, 100, 0xFFFFFF, -1, 0);
    // The handle must hold more than the slot's index. With the index alone, c would name the new
    // chart and the next line would read 100 instead of 0.
    EXPECT_NE(again, c);
    EXPECT_EQ(CBaseChart_getWidth(c), 0);
    EXPECT_EQ(CBaseChart_getWidth(again), 100);
    CBaseChart_destroy(again);
}

TEST(ChartHandles, TextsOutliveTheirChartSafely)
{
    const int c = CXYChart_create(100, 100, 0xFFFFFF, -1, 0);
    // Unlike layers and axes, a text is destroyed by its own call, even after its chart. The calls
    // below check that order, which would fail if the text relied on a chart that is gone.
    const int text = CDrawArea_text3(CBaseChart_getDrawArea(c), "abc", "arial.ttf", 10);
    EXPECT_GT(CTTFText_getWidth(text), 0);
    CBaseChart_destroy(c);
    CTTFText_draw(text, 0, 0, 0, 7); // its chart is gone: nothing happens
    CTTFText_destroy(text);
    EXPECT_EQ(CTTFText_getWidth(text), 0);
}

TEST(ChartLayout, ConversionsBeforeRenderEqualThoseAfterAndRoundTrip)
{
    Fixture f({0, 1, 2, 3, 4}, {0, 10, 5, 8, 2});
    const int axis = CXYChart_xAxis(f.chart);
    // Fixing the range to 0..4 puts its ends on the plot's first and last columns, 50 and 349. One
    // unit is then 299 / 4 = 74.75 px, so inner values need rounding.
    CAxis_setDateScale(axis, 0, 4, 0, 0);
    std::vector<int> before;
    for (double v : {0.0, 1.0, 2.5, 4.0})
        before.push_back(CXYChart_getXCoor(f.chart, v));
    // Nothing has been rendered yet, so this call has to do the layout itself. A cursor placed
    // before the first paint would otherwise jump once the chart is drawn.
    const int yBefore = CXYChart_getYCoor(f.chart, 5, 0);
    const QImage image = chart::renderImage(f.chart);
    ASSERT_FALSE(image.isNull());
    std::vector<int> after;
    for (double v : {0.0, 1.0, 2.5, 4.0})
        after.push_back(CXYChart_getXCoor(f.chart, v));
    EXPECT_EQ(before, after);
    EXPECT_EQ(yBefore, CXYChart_getYCoor(f.chart, 5, 0));
    EXPECT_EQ(before.front(), 50);
    EXPECT_EQ(before.back(), 349);
    // The round trip starts from a pixel because a pixel's value is exact enough to come back to
    // it. Starting from a value would not work, since many values share one pixel.
    for (int px : {50, 120, 349})
        EXPECT_EQ(CXYChart_getXCoor(f.chart, CXYChart_getXValue(f.chart, px)), px);
    for (int py : {20, 77, 169})
        EXPECT_EQ(CXYChart_getYCoor(f.chart, CXYChart_getYValue(f.chart, py, 0), 0), py);
    // The line passes through the pixel the conversions name.
    const QRgb at = image.pixel(CXYChart_getXCoor(f.chart, 1), CXYChart_getYCoor(f.chart, 10, 0));
    // The sample (1, 10) is a corner of the line, so this pixel is painted however the stretches
    // between samples are drawn.
    EXPECT_EQ(at & 0xFFFFFF, static_cast<QRgb>(kRed));
}

TEST(ChartLayout, AutoScaleUsesNiceStepsAndZeroAffinity)
{
    Fixture f({0, 1, 2}, {1, 7, 3});
    CAxis_setAutoScale(CXYChart_yAxis(f.chart), 0.1, 0.1, 0.6);
    const int pa = CXYChart_getPlotArea(f.chart);
    // 1..7 extended by 10 % is 0.4..7.6: zero is near enough, the top rounds up to a step.
    EXPECT_NEAR(CXYChart_getYValue(f.chart, CPlotArea_getBottomY(pa), 0), 0, 1e-9);
    const double top = CXYChart_getYValue(f.chart, CPlotArea_getTopY(pa), 0);
    // Both tops are multiples of a nice step above 7.6: steps of 1 or 2 give 8, a step of 5 gives
    // 10. The test leaves that choice open.
    EXPECT_TRUE(top == 8 || top == 10) << top;
}

// The y axis's ticks of a chart whose plot is `height` px high and whose y axis is bound to a view
// port over low .. high, as the scope binds a following graph.
std::vector<double> boundYTicks(double low, double high, int height)
{
    const int c = CXYChart_create(400, height + 50, 0xFFFFFF, -1, 0);
    CXYChart_setPlotArea(c, 100, 30, 260, height, 0, -1, -1, -1, -1);
    const int y = CXYChart_yAxis(c);
    CAxis_setTickDensity(y, 30, -1);
    CAxis_setAutoScale(y, 0.1, 0.1, 0.6);
    const int vp = CViewPortManager_create();
    // The chart has no layer, so its y range can come only from this view port and not from data.
    CViewPortManager_setFullRange(vp, "y", low, high);
    CViewPortManager_syncLinearAxisWithViewPort(vp, "y", y);
    CXYChart_getYCoor(c, 0, 0); // lays the chart out
    // The ticks belong to the chart object, so they are copied before the chart is destroyed. The
    // cast is needed because the calls use int handles while findChart takes an unsigned one.
    std::vector<double> ticks = chart::findChart(uint32_t(c))->yAxis.ticks;
    CViewPortManager_destroy(vp);
    CBaseChart_destroy(c);
    return ticks;
}

TEST(ChartLayout, EveryValueAxisWithARangeShowsAtLeastTwoLabels)
{
    struct Case {
        double low, high;
    } cases[] = {
        {-342, 321}, // a current over a move with the scope's margin
        {-1.2, 0.9}, {0.3, 1.7}, {99.5, 100.4}, {-20600, -19990}, {1e-6, 3e-6}, {-5001, 4999},
    };
    for (const Case& r : cases)
        for (int height : {20, 46, 60, 80, 150}) {
            const std::vector<double> ticks = boundYTicks(r.low, r.high, height);
            // Ticks can lie beyond the range and those do not count. The tolerance grows with the
            // bound, so a tick that misses the edge by rounding still counts even for 1e-6, where
            // a fixed 1e-9 would be coarse.
            const auto inside = std::count_if(ticks.begin(), ticks.end(), [&](double t) {
                return t >= r.low - 1e-9 * std::fabs(r.low)
                       && t <= r.high + 1e-9 * std::fabs(r.high);
            });
            EXPECT_GE(inside, 2) << r.low << " .. " << r.high << " at " << height << " px";
            // Still a readable scale: no more labels than fit one per 10 px.
            EXPECT_LE(int(ticks.size()), std::max(2, height / 10) + 1)
                << r.low << " .. " << r.high << " at " << height << " px";
        }
    // -342 .. 321 on the scope's lowest graph: 200 steps, not 500 with "0" alone.
    EXPECT_EQ(boundYTicks(-342, 321, 46), (std::vector<double>{-200, 0, 200}));

    // The time axis keeps its minimum tick increment, even where one label falls inside.
    Fixture f({0, 0.01, 0.02}, {1, 2, 3});
    const int x = CXYChart_xAxis(f.chart);
    // The range is 0.0006 wide, less than the increment of 0.001, so two ticks cannot fit. Here
    // the increment wins over the rule of two labels that value axes follow.
    CAxis_setDateScale(x, 0.0003, 0.0009, 0, 0);
    CAxis_setMinTickInc(x, 0.001);
    CXYChart_getYCoor(f.chart, 0, 0);
    EXPECT_GE(chart::findChart(uint32_t(f.chart))->xAxis.step, 0.001);
}

TEST(ChartLayout, TimeLabelsAtTheEndsAreWholeOverThePlot)
{
    struct Case {
        double low, high;
        int plotWidth;
        const char* first;
        const char* last;
    } cases[] = {
        {0, 60, 250, "00:00.000", "01:00.000"}, // the last label takes the inner one's place
        {8e-8, 60 + 8e-8, 250, "00:00.000", "01:00.000"}, // live samples start just after 0
        {0, 60, 430, "00:00.000", "01:00.000"},
        {0, 0.5, 250, "00:00.000", "00:00.400"},
    };
    // In the last case a step of 0.2 gives ticks at 0, 0.2 and 0.4, so the last label is 00:00.400
    // and the range's end at 0.5 gets none.
    for (const Case& k : cases) {
        const int c = CXYChart_create(k.plotWidth + 140, 150, 0xFFFFFF, -1, 0);
        CXYChart_setPlotArea(c, 100, 30, k.plotWidth, 100, 0, -1, -1, -1, -1);
        const int x = CXYChart_xAxis(c);
        CAxis_setDateScale(x, k.low, k.high, 0, 0);
        CAxis_setTickDensity(x, 70, -1);
        CAxis_setLabelFormat(x, "{value|nn:ss.fff}");
        CAxis_setMinTickInc(x, 0.02);
        chart::Chart* m = chart::findChart(uint32_t(c));
        const auto labels = m->axisLabels(m->xAxis);
        // This must be an ASSERT, because front() and back() below are undefined on an empty list.
        ASSERT_GE(labels.size(), 2u) << k.high << " at " << k.plotWidth;
        EXPECT_EQ(labels.front().text, k.first) << k.high << " at " << k.plotWidth;
        EXPECT_EQ(labels.back().text, k.last) << k.high << " at " << k.plotWidth;
        for (std::size_t i = 0; i < labels.size(); ++i) {
            // Labels are centred on their ticks in a plain layout, so one at the very edge would
            // stick out by half its width; here both ends must stay over the plot.
            EXPECT_GE(labels[i].left, m->plotArea.x) << labels[i].text;
            EXPECT_LE(labels[i].left + labels[i].width, m->plotArea.right() + 1) << labels[i].text;
            if (i > 0) { // none overprints the one before
                EXPECT_GE(labels[i].left, labels[i - 1].left + labels[i - 1].width)
                    << labels[i].text;
            }
        }
        CBaseChart_destroy(c);
    }
}

TEST(ChartLayout, SmallPanesAndEmptyDataStayDefined)
{
    const int c = CXYChart_create(640, 350, 0xEAEAEA, 0xEAEAEA, 0);
    // The sizes come out as -10 and -23 (the integer division gives -3), as a window squeezed very
    // small can produce. They are raised to 1, so that an image can still be made.
    CBaseChart_setSize(c, 20 - 30, (40 - 50) / 3 - 20);
    EXPECT_EQ(CBaseChart_getWidth(c), 1);
    EXPECT_EQ(CBaseChart_getHeight(c), 1);
    const int pa = CXYChart_setPlotArea(c, 100, 30, 1 - 140, 1 - 50, 0, -1, -1, -1, -1);
    EXPECT_EQ(CPlotArea_getWidth(pa), 1);
    const int layer = CXYChart_addLineLayer2(c, 0, 0);
    CLayer_addDataSet(layer, nullptr, 0, kRed, "empty");
    EXPECT_EQ(CLayer_getXIndexOf(layer, 3, 0), -1);
    EXPECT_TRUE(std::isfinite(CXYChart_getNearestXValue(c, 5)));
    // A missing value is reported as a huge number and not as NaN, so callers test for it by size.
    // Index -1 is what the search above returns for empty data.
    EXPECT_GT(CDataSet_getValue(CLayer_getDataSet(layer, 0), -1), 1e300); // no value
    // Rows grow downwards, so a huge value lies far above the plot at a negative row. Converting
    // such a double to int unchecked is undefined, so the result has to be limited first.
    EXPECT_EQ(CXYChart_getYCoor(c, 1.7e308, 0) < -1000, true);
    EXPECT_EQ(chart::renderImage(c).size(), QSize(1, 1));
    CBaseChart_destroy(c);
}

TEST(ChartLayout, NearestValuesClampToTheData)
{
    Fixture f({1, 2, 3, 4}, {5, 6, 7, 8});
    EXPECT_EQ(CLayer_getXIndexOf(f.layer, 3, 0), 2);
    EXPECT_EQ(CLayer_getXIndexOf(f.layer, -100, 0), 0);
    EXPECT_EQ(CLayer_getXIndexOf(f.layer, 100, 0), 3);
    // This call takes a pixel column, while CLayer_getXIndexOf above takes an x value. Column -500
    // lies left of the plot and gives the first sample's x.
    EXPECT_EQ(CXYChart_getNearestXValue(f.chart, -500), 1);
    EXPECT_EQ(CXYChart_getNearestXValue(f.chart, 5000), 4);
    EXPECT_EQ(CXYChart_getNearestXValue(f.chart, CXYChart_getXCoor(f.chart, 2.2)), 2);
}

TEST(ChartLayout, NearestIndexIsTheFirstNearestInSortedAndUnsortedData)
{
    const double nan = std::nan("");
    // The expected index follows from the distances. For {0, nan, 2, 3} at 0.9 they are 0.9, none,
    // 1.1 and 2.1, so index 0 wins. For {3, 1, 2, 0} a binary search would go astray, which is why
    // unsorted data need a full scan.
    struct Case {
        std::vector<double> x;
        double at;
        int expected;
    } cases[] = {
        {{0, 1, 1, 2}, 1.4, 1}, // equal values: the first of them
        {{0, 1, 1, 2}, 1.5, 1}, // halfway: the lower one
        {{0, 1, 2, 3}, 2.5, 2},       {{0, 1, 2, 3}, 2.51, 3},
        {{0, 1, 2, 3}, nan, 0},       {{3, 1, 2, 0}, 0.9, 1}, // unsorted data are scanned
        {{0, nan, 2, 3}, 0.9, 0},                             // a missing value is passed over
        {{0, 1.7e308, 2, 3}, 1e9, 3},
    };
    for (const Case& c : cases) {
        Fixture f(c.x, std::vector<double>(c.x.size(), 1.0));
        EXPECT_EQ(CLayer_getXIndexOf(f.layer, c.at, 0), c.expected) << c.at;
    }
    // New x data are searched anew.
    Fixture f({0, 1, 2, 3}, {1, 1, 1, 1});
    EXPECT_EQ(CLayer_getXIndexOf(f.layer, 2.9, 0), 3);
    const double reversed[] = {3, 2, 1, 0};
    // The same value now belongs to index 0, as x = 3 comes first. Anything remembered about the
    // order of the old data would give a wrong index here.
    CLayer_setXData(f.layer, reversed, 4);
    EXPECT_EQ(CLayer_getXIndexOf(f.layer, 2.9, 0), 0);
}

TEST(ChartSearch, BSearchEdges)
{
    // The result is a fractional index: 3 lies halfway between a[3] = 2 and a[4] = 4 and gives
    // 3.5. Values outside the data give the first or last index, and empty data give 0.
    const double a[] = {0, 1, 2, 2, 4};
    struct Case {
        const double* data;
        int count;
        double value;
        double expected;
    } const cases[] = {
        {nullptr, 0, 1, 0}, {a, 5, -1, 0}, {a, 5, 0, 0},  {a, 5, 0.5, 0.5},
        {a, 5, 3, 3.5},     {a, 5, 4, 4},  {a, 5, 99, 4}, {a, 1, 5, 0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(CChart_bSearch(c.data, c.count, c.value), c.expected) << c.value;
    // The value 2 stands at indexes 2 and 3, and a binary search may land on either, so both and
    // anything between are accepted.
    const double at = CChart_bSearch(a, 5, 2);
    EXPECT_TRUE(at >= 2 && at <= 3);
}

TEST(ChartRender, DynamicLayerIsReplacedNotAccumulated)
{
    Fixture f({0, 1}, {0, 0});
    const int first = CBaseChart_initDynamicLayer(f.chart);
    // The arguments are first row, last row and column, so the line crosses the pixel (100, 40)
    // read below.
    CDrawArea_vline(first, 30, 60, 100, 0x0000FF);
    QImage image = chart::renderImage(f.chart);
    EXPECT_EQ(image.pixel(100, 40) & 0xFFFFFF, 0x0000FFu);
    // Starting the dynamic layer again drops what the previous one held. Moving cursors depend on
    // this, or each move would leave its old line behind.
    const int second = CBaseChart_initDynamicLayer(f.chart);
    CDrawArea_vline(second, 30, 60, 200, 0x0000FF);
    image = chart::renderImage(f.chart);
    EXPECT_EQ(image.pixel(100, 40) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(image.pixel(200, 40) & 0xFFFFFF, 0x0000FFu);
    CBaseChart_removeDynamicLayer(f.chart);
    image = chart::renderImage(f.chart);
    EXPECT_EQ(image.pixel(200, 40) & 0xFFFFFF, 0xFFFFFFu);
}

TEST(ChartRender, CirclesLookAsIfDrawnInPlace)
{
    // Circles of the cursors' size, edge and fill alike or not, a colour with alpha among them.
    struct Case {
        int x, y, r, edge, fill;
    } cases[] = {
        {100, 60, 4, 0xFF0000, 0xFF0000},
        {140, 61, 4, 0x00C000, 0x4060FF},
        {180, 62, 7, int(0x800000FFu), int(0xFF000000u)}, // half-transparent edge, no fill
        {220, 63, 0, 0x000000, 0x000000},
    };
    Fixture f({0, 1}, {0, 0});
    // The deep copy keeps these pixels apart from any buffer that the later render of the same
    // chart writes to.
    const QImage base = chart::renderImage(f.chart).copy();
    const int layer = CBaseChart_initDynamicLayer(f.chart);
    QImage expected = base;
    {
        // The painter lives in its own block so that it has finished with the image before the
        // comparison reads it.
        QPainter painter(&expected);
        painter.setRenderHint(QPainter::Antialiasing, true);
        for (const Case& c : cases) {
            CDrawArea_circle(layer, c.x, c.y, c.r, c.r, c.edge, c.fill);
            // The chart's top byte is transparency while Qt's is opacity, so it is inverted:
            // 0x800000FF becomes 0x7F0000FF, alpha 127, and 0xFF000000 becomes alpha 0, which is
            // drawn with no pen or brush at all.
            const QColor edge = QColor::fromRgba(uint32_t(c.edge) ^ 0xFF000000u);
            const QColor fill = QColor::fromRgba(uint32_t(c.fill) ^ 0xFF000000u);
            painter.setPen(edge.alpha() ? QPen(edge, 1) : QPen(Qt::NoPen));
            painter.setBrush(fill.alpha() ? QBrush(fill) : QBrush(Qt::NoBrush));
            painter.drawEllipse(QPointF(c.x, c.y), c.r, c.r);
        }
    }
    const QImage drawn = chart::renderImage(f.chart);
    EXPECT_TRUE(ImagesNear(drawn, expected, 1));
}

TEST(ChartRender, MainDrawAreaKeepsItsDrawingsAndDashesAlternate)
{
    Fixture f({0, 1}, {0, 0});
    const int area = CBaseChart_getDrawArea(f.chart);
    const int dash = CDrawArea_dashLineColor(area, 0x00FF00, 0x0101);
    CDrawArea_hline(area, 60, 200, 40, dash);
    CDrawArea_circle(area, 300, 100, 4, 4, kRed, kRed);
    const QImage image = chart::renderImage(f.chart);
    int green = 0;
    for (int x = 60; x < 200; ++x)
        green += (image.pixel(x, 40) & 0xFFFFFF) == 0x00FF00u;
    // Of the 140 columns counted, about 70 should be green. The bounds leave room for where the
    // pattern starts but rule out both a solid line and a missing one.
    EXPECT_GT(green, 50);
    EXPECT_LT(green, 100); // one pixel on, one off
    EXPECT_EQ(image.pixel(300, 100) & 0xFFFFFF, static_cast<QRgb>(kRed));
}

TEST(ChartRender, BmpImageHasItsHeaderAndBottomUpRows)
{
    Fixture f({0, 1}, {0, 0}, 64, 32);
    // The blue line marks the top row alone, so the check at the end can tell whether the rows
    // were written bottom up.
    CDrawArea_hline(CBaseChart_getDrawArea(f.chart), 0, 63, 0, 0x0000FF);
    const char* data = nullptr;
    int length = 0;
    ASSERT_TRUE(CBaseChart_makeChart2(f.chart, 4, &data, &length));
    // A BMP file header takes 14 bytes and the info header 40; the pixels follow with 4 bytes
    // each, so 54 + 8192 = 8246 bytes.
    ASSERT_EQ(length, 54 + 64 * 32 * 4);
    // The fields sit at offsets such as 10 and 18 that are not aligned for a 32-bit read, so they
    // are copied out. BMP numbers are little-endian, and the copy reads them as such only on a
    // little-endian machine.
    auto u32 = [data](int at) {
        uint32_t v = 0;
        std::memcpy(&v, data + at, 4);
        return v;
    };
    EXPECT_EQ(std::string(data, 2), "BM");
    EXPECT_EQ(u32(10), 54u);
    EXPECT_EQ(u32(14), 40u);
    EXPECT_EQ(u32(18), 64u);
    // A positive height is what tells a BMP reader that the rows are stored bottom up.
    EXPECT_EQ(u32(22), 32u);
    EXPECT_EQ(static_cast<unsigned char>(data[28]), 32);
    EXPECT_EQ(u32(34), 64u * 32u * 4u);
    // The top row is the last row of the file, as BGRA.
    const unsigned char* top = reinterpret_cast<const unsigned char*>(data) + 54 + 31 * 64 * 4;
    EXPECT_EQ(top[0], 0xFF);
    EXPECT_EQ(top[1], 0x00);
    EXPECT_EQ(top[2], 0x00);
    EXPECT_EQ(top[3], 0xFF);
    // A refused format also resets the length, so a caller that overlooks the result does not go
    // on with the size of the earlier image.
    EXPECT_FALSE(CBaseChart_makeChart2(f.chart, 1, &data, &length));
    EXPECT_EQ(length, 0);
}

// Rows of the first and last painted pixel of a colour in every column.
std::vector<std::pair<int, int>> columnExtents(const QImage& image, QRgb color, int x0, int x1)
{
    // Entry i stands for column x0 + i, so callers subtract x0 from a pixel column. A column
    // without the colour gives (-1, -1).
    std::vector<std::pair<int, int>> extents;
    for (int x = x0; x <= x1; ++x) {
        int lo = -1, hi = -1;
        for (int y = 0; y < image.height(); ++y) {
            if ((image.pixel(x, y) & 0xFFFFFF) == color) {
                if (lo < 0)
                    lo = y;
                hi = y;
            }
        }
        extents.emplace_back(lo, hi);
    }
    return extents;
}

TEST(ChartRender, FastLineModeKeepsEveryColumnsExtremesAndDrawsNothingBeyond)
{
    std::vector<double> x, y;
    for (int i = 0; i < 10000; ++i) {
        x.push_back(i);
        // The remainder adds a repeatable jitter of 0..12 to the sine, so the values stay within
        // -40..52 and the spike of 58 stands clear of them. About 33 samples share a column.
        y.push_back(std::sin(i * 0.05) * 40 + ((i * 7919) % 13));
    }
    y[5000] = 58; // a one-sample spike must survive the reduction
    Fixture slow(x, y);
    Fixture fast(x, y);
    CLineLayer_setFastLineMode(fast.layer, true);
    for (const Fixture* f : {&slow, &fast}) {
        // Both charts get the same fixed scales; otherwise their columns and rows could not be
        // compared.
        CAxis_setDateScale(CXYChart_xAxis(f->chart), 0, 9999, 0, 0);
        CAxis_setDateScale(CXYChart_yAxis(f->chart), -60, 60, 0, 0);
    }
    // Two columns at either side of the plot are left out, which is where the 52 subtracted below
    // comes from.
    const auto a = columnExtents(chart::renderImage(slow.chart), kRed, 52, 347);
    const auto b = columnExtents(chart::renderImage(fast.chart), kRed, 52, 347);
    ASSERT_EQ(a.size(), b.size());
    // The first and last columns are skipped because the comparison needs a neighbour on both
    // sides.
    for (std::size_t i = 1; i + 1 < a.size(); ++i) {
        // The reduced line joins neighbouring columns at their centres, so it stays within what
        // the full line paints in the column and its neighbours.
        const int lo = std::min({a[i - 1].first, a[i].first, a[i + 1].first});
        const int hi = std::max({a[i - 1].second, a[i].second, a[i + 1].second});
        EXPECT_GE(b[i].first, lo - 1) << i;
        EXPECT_LE(b[i].second, hi + 1) << i;
    }
    const int spikeColumn = CXYChart_getXCoor(fast.chart, 5000) - 52;
    const int spikeRow = CXYChart_getYCoor(fast.chart, 58, 0);
    // A smaller row is higher up, so the column's first painted row must reach the spike, give or
    // take one pixel.
    EXPECT_LE(b[static_cast<std::size_t>(spikeColumn)].first, spikeRow + 1);
    // Starting at 100 keeps the column at 53 or more. Sample 0 lies at column 50, and its index of
    // -2 would wrap round to a huge one in the cast.
    for (int i = 100; i < 9900; i += 37) {
        const auto& e = b[static_cast<std::size_t>(CXYChart_getXCoor(fast.chart, i) - 52)];
        const int row = CXYChart_getYCoor(fast.chart, y[static_cast<std::size_t>(i)], 0);
        EXPECT_LE(e.first, row + 1) << i;
        EXPECT_GE(e.second, row - 1) << i;
    }
}

TEST(ChartText, MetricsAndFormattedLabels)
{
    Fixture f({0, 1}, {0, 1});
    const std::string metrics = CBaseChart_getChartMetrics(f.chart);
    EXPECT_NE(metrics.find("plot=50,20,300,150"), std::string::npos) << metrics;
    EXPECT_STREQ(CAxis_getFormattedLabel(CXYChart_xAxis(f.chart), 61.5, "nn:ss.fff"), "01:01.500");
    // P4 asks for four significant digits, not four decimals, so 3.14159 becomes 3.142.
    EXPECT_STREQ(CBaseChart_formatValue(f.chart, 3.14159, "{value|P4}"), "3.142");
    const int legend = CBaseChart_addLegend(f.chart, 0, 0, false, "arial.ttf", 9);
    // A legend box also counts as a text box, a box and a drawing object, and every conversion
    // keeps its handle. An axis is none of these and gives 0.
    EXPECT_EQ(LegendBox2TextBox(legend), legend);
    EXPECT_EQ(TextBox2Box(legend), legend);
    EXPECT_EQ(Box2DrawObj(legend), legend);
    EXPECT_EQ(TextBox2Box(CXYChart_xAxis(f.chart)), 0);
}

// The y axis's tick labels of a chart over the given values.
std::vector<std::string> yLabels(std::vector<double> y)
{
    Fixture f({0, 1}, std::move(y));
    CAxis_setAutoScale(CXYChart_yAxis(f.chart), 0.1, 0.1, 0.6);
    chart::Chart* c = chart::findChart(uint32_t(f.chart));
    // The ticks are filled in by the layout, which nothing has triggered up to here.
    c->ensureLayout();
    std::vector<std::string> out;
    for (double t : c->yAxis.ticks)
        out.push_back(c->yAxis.label(t));
    return out;
}

TEST(ChartText, HugeAxisValuesAreLabelledInExponentForm)
{
    const auto huge = yLabels({-1e300, 1e300});
    ASSERT_FALSE(huge.empty());
    for (const std::string& label : huge) {
        // Written out in full, 1e300 would take 301 characters and leave no room for the plot.
        EXPECT_LE(label.size(), 12u) << label;
        EXPECT_TRUE(label == "0" || label.find("e+") != std::string::npos) << label;
    }
    // The top of 4e15 is extended by 10 % to 4.4e15 and then rounded up to the step at 5e15. In
    // the same way 1 becomes 1.5 and 400000 becomes 500000.
    EXPECT_EQ(yLabels({0, 4e15}).back(), "5e+15");
    // Ordinary values keep their digits and decimals.
    EXPECT_EQ(yLabels({0, 1}).back(), "1.5");
    EXPECT_EQ(yLabels({0, 400000}).back(), "500000");
}

TEST(ChartImageMap, HotSpotsAndValues)
{
    // A line holds the rectangle's corners and then tab-separated key=value fields. The malformed
    // line is skipped without using up a number, so the third line is hot spot 2.
    const int map = CImageMapHandler_create("10 10 20 20\ttitle=First\tpath=a\n"
                                            "bad line\n"
                                            "15 15 40 40\ttitle=Second");
    EXPECT_EQ(CImageMapHandler_getHotSpot(map, 12, 12), 1);
    EXPECT_STREQ(CImageMapHandler_getValue(map, "path"), "a");
    // The handler remembers the last spot asked for, and getValue reads from that one, so
    // getHotSpot has to come first.
    EXPECT_EQ(CImageMapHandler_getHotSpot(map, 30, 30), 2);
    EXPECT_STREQ(CImageMapHandler_getValue(map, "title"), "Second");
    // The second spot has no path. The null shows that nothing is left over from the first one.
    EXPECT_EQ(CImageMapHandler_getValue(map, "path"), nullptr);
    // A miss also clears the remembered spot, so the title read next is null and not that of the
    // second spot.
    EXPECT_EQ(CImageMapHandler_getHotSpot(map, 0, 0), 0);
    EXPECT_EQ(CImageMapHandler_getValue(map, "title"), nullptr);
    CImageMapHandler_destroy(map);
    EXPECT_EQ(CImageMapHandler_getHotSpot(map, 12, 12), 0);
}

} // namespace
