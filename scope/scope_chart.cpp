/*
 * Draws one graph of the scope with ChartDirector: first the static chart, then the cursors and
 * the mouse cross on its dynamic layer. The view port gives the visible time range, and only the
 * samples in and next to it are handed to the chart. The cursor code then works from the finished
 * chart, turning pixels into samples and collecting values under the series names. The difference
 * box is made from those collected values, so it comes after both cursors.
 */
#include "scope/scope_chart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace scope {

namespace {
// In COLORREF order, blue high and red low: red 0x5C, green 0xD1, blue 0xE5. It goes through
// ColorRefToRgb before drawing.
constexpr int kCursorColorRef = 0xE5D15C;
}

// Fills namesDrawn only for the channels drawn in this graph; the other entries keep what they
// held.
std::unique_ptr<XYChart> BuildGraphChart(const GraphChartInput& in, ViewPortManager& vp,
                                         std::array<std::string, kChannels>& namesDrawn)
{
    const ScopeDisplay& d = in.display;
    const double tStart = vp.getValueAtViewPort("x", vp.getViewPortLeft());
    const double tEnd = vp.getValueAtViewPort("x", vp.getViewPortLeft() + vp.getViewPortWidth());

    int first = 0, n = 0;
    if (d.count() > 0) {
        const DoubleArray times(d.times(), d.count());
        // bSearch gives a fractional index. Rounding outwards takes in the neighbour on either
        // side, so lines reach the plot's edges. With times 0, 1, 2, 3, 4 and a view from 1.4 to
        // 2.6, first is 1, last is 3 and n is 3.
        first = static_cast<int>(std::floor(Chart::bSearch(times, tStart)));
        const int last = static_cast<int>(std::ceil(Chart::bSearch(times, tEnd)));
        first = std::clamp(first, 0, d.count() - 1);
        // Using first as the lower bound keeps n at 1 or more, even when the view lies outside the
        // recorded times.
        n = std::clamp(last, first, d.count() - 1) - first + 1;
    }

    auto chart = std::make_unique<XYChart>(640, 350, 0xEAEAEA, 0xEAEAEA, 0);
    const int w = in.clientWidth - 30;
    // Stacked graphs share the height: 650 pixels and three graphs give (650 - 50) / 3 - 20 = 180
    // each. The max avoids a division by zero when no graph is visible.
    const int h = in.singleGraph ? in.clientHeight - 70
                                 : (in.clientHeight - 50) / std::max(1, in.visibleCount) - 20;
    chart->setSize(std::max(w, 160), std::max(h, 80));
    // Leaves 100 pixels on the left for the value labels, 40 on the right, 30 above and 20 below.
    // A chart 180 high gets a plot 130 high.
    chart->setPlotArea(100, 30, chart->getWidth() - 140, chart->getHeight() - 50,
                       chart->linearGradientColor(0, 0, 0, 0, 0x000000, 0x000000, false), -1,
                       ChartColor::Transparent, 0xD5D5D5, 0xD5D5D5);
    // Cuts the lines off at the plot's edge, which matters because the data include samples just
    // outside the view.
    chart->setClipping(0);
    if (LegendBox* legend = chart->addLegend(0, 0, false, "arial.ttf", 9.0)) {
        legend->setBackground(ChartColor::Transparent, -1, 0);
        legend->setLineStyleKey(true);
    }
    Axis* x = chart->xAxis();
    Axis* y = chart->yAxis();
    x->setColors(ChartColor::Transparent, ChartColor::TextColor, -1, -1);
    y->setColors(ChartColor::Transparent, ChartColor::TextColor, -1, -1);
    x->setLabelStyle("calibli.ttf", 9.0, ChartColor::TextColor, 0);
    y->setLabelStyle("arial.ttf", 9.0, ChartColor::TextColor, 0);
    y->setTickLength(0);

    LineLayer* layer = chart->addLineLayer2(0, 0);
    layer->setLineWidth(2);
    layer->setFastLineMode(true);
    // Same offset and length as the values below, so that an index means the same sample in both.
    layer->setXData(DoubleArray(d.times() + first, n));
    for (int ch = 0; ch < kChannels; ++ch) {
        const auto c = static_cast<std::size_t>(ch);
        if (!in.channels.isEnabled(ch) || in.channels.graph[c] != in.graph)
            continue;
        // The name is also the key under which DrawCursorValues() stores a reading and
        // DrawCursorDelta() pairs two of them.
        namesDrawn[c] = in.seriesName(ch);
        layer->addDataSet(
            DoubleArray(d.values(ch) + first, n),
            static_cast<int>(ColorRefToRgb(static_cast<uint32_t>(in.channels.color[c]))),
            namesDrawn[c].c_str());
    }
    // Without samples n is 0 and the data sets are empty, so no time range is imposed.
    if (d.count() > 0)
        x->setDateScale(tStart, tEnd, 0, 0);
    x->setTickDensity(70, -1);
    y->setTickDensity(30, -1);
    x->setLabelFormat("{value|nn:ss.fff}");
    // Milliseconds to the axis's seconds: a 1 ms period gives 0.001, so ticks never stand closer
    // than one sample.
    x->setMinTickInc(in.samplePeriodMs / 1000.0);
    y->setAutoScale(0.1, 0.1, 0.6);
    if (in.follow && !in.zoomOutMode) {
        vp.syncLinearAxisWithViewPort("y", y);
        vp.syncLinearAxisWithViewPort("x", x);
    }
    return chart;
}

namespace {

// Hex digits without prefix or leading zeros, for the bgColor of the text markup: 0x00FF80 becomes
// "ff80".
std::string hexColor(int color)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%x", static_cast<unsigned>(color));
    return buf;
}

// Moves the cursor from pixel x to the nearest sample, marks each series there and records the
// readings in values, with the time under "x".
void DrawCursorValues(XYChart& chart, DrawArea& area, int x, std::map<std::string, double>& values,
                      const ScopeDisplay& display)
{
    PlotArea* plot = chart.getPlotArea();
    const int color = static_cast<int>(ColorRefToRgb(kCursorColorRef));
    const double v = chart.getNearestXValue(x);
    const int xc = chart.getXCoor(v);
    // The cursor stands to the right of its nearest sample, at the end of the data: it gets a
    // plain line at its own pixel. values stays empty, which also suppresses the difference box.
    if (display.count() == 0 || (xc < x && v >= display.timeBeforeNewest())) {
        area.vline(plot->getTopY(), plot->getBottomY(), x, color);
        return;
    }
    area.vline(plot->getTopY(), plot->getBottomY(), xc, color);
    const std::string label = std::string("<*font,bgColor=000000*> ")
                              + chart.xAxis()->getFormattedLabel(v, "nn:ss.fff") + " <*/font*>";
    if (auto t = area.text3(label.c_str(), "arialbd.ttf", 10.0)) {
        values["x"] = v;
        // Centres the label under the line but keeps it inside the chart: 60 wide at xc 630 in a
        // 640 wide chart, it starts at 580 instead of 600.
        int lx = std::min(xc - t->getWidth() / 2, chart.getWidth() - t->getWidth());
        t->draw(std::max(lx, 0), plot->getBottomY() + 3, 0xFFFFFF, 7);
    }
    const int middle = (plot->getLeftX() + plot->getRightX()) / 2;
    for (int z = 0; z < chart.getLayerCount(); ++z) {
        Layer* layer = chart.getLayerByZ(z);
        if (!layer)
            continue;
        const int i = layer->getXIndexOf(v, 0);
        for (int s = 0; s < layer->getDataSetCount(); ++s) {
            DataSet* set = layer->getDataSetByZ(s);
            if (!set)
                continue;
            const int yc = chart.getYCoor(set->getPosition(i), set->getUseYAxis());
            const char* name = set->getDataName();
            const int c = set->getDataColor();
            // A skipped point leaves no entry in values either, so its series is missing from the
            // difference box.
            if (yc < plot->getTopY() || yc > plot->getBottomY() || c == ChartColor::Transparent
                || !name || !*name)
                continue;
            area.circle(xc, yc, 4, 4, c, c);
            const double value = set->getValue(i);
            const std::string text = "<*font,bgColor=" + hexColor(c) + "*> "
                                     + chart.formatValue(value, "{value|P4}") + " <*font*>";
            values[name] = value;
            if (auto t = area.text3(text.c_str(), "arialbd.ttf", 10.0)) {
                // Right of the middle the text goes to the left of the point, otherwise to the
                // right, so it stays clear of the plot's edges.
                if (xc > middle)
                    t->draw(xc - 6, yc, 0xFFFFFF, 6);
                else
                    t->draw(xc + 6, yc, 0xFFFFFF, 4);
            }
        }
    }
}

// Shows cursor 2 minus cursor 1: times 1.25 and 1.75 give 0.5, and the sign turns negative when
// cursor 2 is on the left. Needs a time from both cursors.
void DrawCursorDelta(XYChart& chart, DrawArea& area, std::map<std::string, double>& m1,
                     std::map<std::string, double>& m2)
{
    if (!m1.count("x") || !m2.count("x"))
        return;
    std::string left = "Time: ";
    std::string right = chart.formatValue(m2["x"] - m1["x"], "{value|P4}");
    for (int z = 0; z < chart.getLayerCount(); ++z) {
        Layer* layer = chart.getLayerByZ(z);
        if (!layer)
            continue;
        for (int s = 0; s < layer->getDataSetCount(); ++s) {
            DataSet* set = layer->getDataSet(s);
            const char* name = set ? set->getDataName() : nullptr;
            // Tested with count() first, because operator[] would insert a zero for a series that
            // one cursor did not read.
            if (!name || !m1.count(name) || !m2.count(name))
                continue;
            // Both strings gain one line per series, which keeps names and numbers level in the
            // two columns.
            left += std::string("\n") + name + ": ";
            right += std::string("\n") + chart.formatValue(m2[name] - m1[name], "{value|P4}");
        }
    }
    const std::string text = "<*block,bgColor=80ffffff,margin=4*><*block*>" + left
                             + "<*/*><*block,halign=right*>" + right + "<*/*><*/*>";
    PlotArea* plot = chart.getPlotArea();
    if (auto t = area.text3(text.c_str(), "arial.ttf", 10.0))
        t->draw(plot->getRightX() - t->getWidth(), plot->getTopY(), 0, 7);
}

} // namespace

// Returns the dynamic layer so that more can be drawn on it, or null when there is no plot area or
// layer.
DrawArea* DrawCursors(XYChart& chart, CursorSet& cursors, const ScopeDisplay& display)
{
    PlotArea* plot = chart.getPlotArea();
    if (!plot)
        return nullptr;
    // First use: places the cursors 5 and 15 pixels inside the plot and keeps them in the caller's
    // set. A set that is not empty must hold two positions, as both indexes are used below.
    if (cursors.x.empty())
        cursors.x = {plot->getLeftX() + 5, plot->getLeftX() + 15};
    // Starts the dynamic layer afresh, so earlier cursor drawings vanish while the chart beneath
    // stays.
    DrawArea* area = chart.initDynamicLayer();
    if (!area)
        return nullptr;
    // A cursor that is switched off leaves its map empty, and then no difference is drawn.
    std::map<std::string, double> m1, m2;
    if (cursors.track1)
        DrawCursorValues(chart, *area, cursors.x[0], m1, display);
    if (cursors.track2)
        DrawCursorValues(chart, *area, cursors.x[1], m2, display);
    DrawCursorDelta(chart, *area, m1, m2);
    return area;
}

// Draws a dashed cross at pixel x, y with the axis values at its ends. Unlike the cursors it
// doesn't move to a sample: the labels give the values of the pixel itself.
void DrawTrackLine(XYChart& chart, DrawArea& layer, int x, int y)
{
    PlotArea* plot = chart.getPlotArea();
    DrawArea* area = &layer;
    if (!plot)
        return;
    const int dash = area->dashLineColor(0xFFFFFF, 0x0101);
    area->vline(plot->getTopY(), plot->getBottomY(), x, dash);
    area->hline(plot->getLeftX(), plot->getRightX(), y, dash);
    const std::string yLabel = std::string("<*block,bgColor=FFFFDD,margin=3,edgeColor=000000*>")
                               + chart.formatValue(chart.getYValue(y, chart.yAxis()), "{value|P4}")
                               + "<*/*>";
    if (auto t = area->text3(yLabel.c_str(), "arialbd.ttf", 8.0))
        t->draw(plot->getLeftX() - 5, y, 0, 6);
    const std::string xLabel = std::string("<*block,bgColor=FFFFDD,margin=3,edgeColor=000000*>")
                               + chart.formatValue(chart.getXValue(x), "{value|P4}") + "<*/*>";
    if (auto t = area->text3(xLabel.c_str(), "arialbd.ttf", 8.0))
        t->draw(x, plot->getBottomY() + 5, 0, 8);
}

} // namespace scope
