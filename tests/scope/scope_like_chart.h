/*
 * makeSeries produces the samples, build turns them into a chart that the caller owns, and
 * drawCursors then draws on that chart's dynamic layer. For each of its two positions it calls
 * drawCursor, which fills a map with what it found there; the two maps carry the values over to
 * the difference box. In these maps the key "x" holds the time of the sample and the other keys
 * are data set names.
 */
#pragma once
// A chart built the way the scope pane builds one graph: size, plot area, legend, fonts, date
// axis with minute-second labels, one line layer in fast line mode, and on the dynamic layer two
// measurement cursors with value labels and their difference box. Tests and the chart benchmark
// share it.
#include "scope/chart_wrappers.h"

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace scopelike {

using namespace ::scope;

// values[c][i] belongs to time[i], so the columns have to be as long as time.
struct Series {
    std::vector<double> time;
    std::vector<std::vector<double>> values; // one column per channel
};

// A sine per channel plus a ripple of -8 to 8, without a random source, so runs are repeatable.
// Channel 0 swings by 100, channel 1 by 120 at twice the frequency; at i = 1 the ripple is 7919 %
// 17 - 8 = 6.
inline Series makeSeries(int channels, int points, double period = 0.02)
{
    Series s;
    s.time.resize(static_cast<std::size_t>(points));
    s.values.assign(static_cast<std::size_t>(channels), std::vector<double>(s.time.size()));
    for (int i = 0; i < points; ++i) {
        s.time[static_cast<std::size_t>(i)] = i * period;
        for (int c = 0; c < channels; ++c)
            s.values[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)] =
                std::sin(i * 0.01 * (c + 1)) * (100 + 20 * c) + ((i * 7919) % 17) - 8;
    }
    return s;
}

constexpr int kColors[6] = {0xFF0000, 0x00C000, 0x4060FF, 0xFFC000, 0xFF00FF, 0x00FFFF};

inline std::unique_ptr<XYChart> build(int width, int height, const Series& s)
{
    auto c = std::make_unique<XYChart>(640, 350, 0xEAEAEA, 0xEAEAEA, 0);
    c->setSize(width, height);
    // Margins are 100 px left, 30 top, 40 right and 20 bottom: a 640 x 350 chart gets a 500 x 300
    // plot.
    c->setPlotArea(100, 30, width - 140, height - 50,
                   c->linearGradientColor(0, 0, 0, 0, 0x000000, 0x000000, false), -1,
                   static_cast<int>(0xFF000000u), 0xD5D5D5, 0xD5D5D5);
    c->setClipping(0);
    LegendBox* legend = c->addLegend(0, 0, false, "arial.ttf", 9.0);
    legend->setBackground(static_cast<int>(0xFF000000u), -1, 0);
    legend->setLineStyleKey(true);
    for (Axis* a : {c->xAxis(), c->yAxis()})
        a->setColors(static_cast<int>(0xFF000000u), static_cast<int>(0xFFFF0002u), -1, -1);
    c->xAxis()->setLabelStyle("calibli.ttf", 9.0, static_cast<int>(0xFFFF0002u), 0);
    c->yAxis()->setLabelStyle("arial.ttf", 9.0, static_cast<int>(0xFFFF0002u), 0);
    c->yAxis()->setTickLength(0);
    LineLayer* layer = c->addLineLayer2(0, 0);
    layer->setLineWidth(2);
    layer->setFastLineMode(true);
    layer->setXData(s.time);
    for (std::size_t ch = 0; ch < s.values.size(); ++ch)
        layer->addDataSet(s.values[ch], kColors[ch % 6],
                          ("Channel " + std::to_string(ch + 1)).c_str());
    // front() and back() need at least one sample.
    if (!s.time.empty()) {
        c->xAxis()->setDateScale(s.time.front(), s.time.back(), 0, 0);
        c->xAxis()->setTickDensity(70, -1);
        c->yAxis()->setTickDensity(30, -1);
        c->xAxis()->setLabelFormat("{value|nn:ss.fff}");
        c->xAxis()->setMinTickInc(0.02);
        c->yAxis()->setAutoScale(0.1, 0.1, 0.6);
    }
    return c;
}

// One cursor's line, time label and value labels; fills `values` ("x" and series names).
inline void drawCursor(XYChart& c, DrawArea& d, int x, std::map<std::string, double>& values)
{
    PlotArea* p = c.getPlotArea();
    const double v = c.getNearestXValue(x);
    // The line goes to the pixel of the sample found, not to the x passed in, so it runs through
    // the circles.
    const int xc = c.getXCoor(v);
    d.vline(p->getTopY(), p->getBottomY(), xc, 0x5CD1E5);
    std::string label = std::string("<*font,bgColor=000000*> ")
                        + c.xAxis()->getFormattedLabel(v, "nn:ss.fff") + " <*/font*>";
    auto time = d.text3(label.c_str(), "arialbd.ttf", 10.0);
    values["x"] = v;
    // Centred on the cursor but kept inside the chart: with a chart 600 wide and a label 80 wide,
    // xc = 590 gives 520, and xc = 10 gives -30, drawn at 0.
    int lx = std::min(xc - time->getWidth() / 2, c.getWidth() - time->getWidth());
    time->draw(lx < 0 ? 0 : lx, p->getBottomY() + 3, 0xFFFFFF, 7);
    for (int l = 0; l < c.getLayerCount(); ++l) {
        Layer* layer = c.getLayerByZ(l);
        const int i = layer->getXIndexOf(v, 0);
        for (int k = 0; k < layer->getDataSetCount(); ++k) {
            DataSet* set = layer->getDataSetByZ(k);
            const int y = c.getYCoor(set->getPosition(i), set->getUseYAxis());
            // A point skipped here also stays out of `values`, so the difference box has no row
            // for it.
            if (y < p->getTopY() || y > p->getBottomY() || !*set->getDataName())
                continue;
            const int color = set->getDataColor();
            d.circle(xc, y, 4, 4, color, color);
            char hex[16];
            std::snprintf(hex, sizeof hex, "%x", color);
            const std::string text = std::string("<*font,bgColor=") + hex + "*> "
                                     + c.formatValue(set->getValue(i), "{value|P4}") + " <*font*>";
            values[set->getDataName()] = set->getValue(i);
            auto t = d.text3(text.c_str(), "arialbd.ttf", 10.0);
            // In the right half the label stands left of the cursor, where there is more room.
            const bool right = xc > (p->getLeftX() + p->getRightX()) / 2;
            t->draw(right ? xc - 6 : xc + 6, y, 0xFFFFFF, right ? 6 : 4);
        }
    }
}

// Both cursors and the difference box, on the chart's dynamic layer.
inline void drawCursors(XYChart& c, int x1, int x2)
{
    DrawArea* d = c.initDynamicLayer();
    std::map<std::string, double> a, b;
    drawCursor(c, *d, x1, a);
    drawCursor(c, *d, x2, b);
    std::string left = "Time: ";
    std::string right = c.formatValue(b["x"] - a["x"], "{value|P4}");
    // Iterating one map adds a line to both strings per name, so names and differences stay on the
    // same row. A name found under one cursor alone is left out.
    for (const auto& [name, value] : a) {
        if (name == "x" || !b.count(name))
            continue;
        left += "\n" + name + ": ";
        right += std::string("\n") + c.formatValue(b[name] - value, "{value|P4}");
    }
    const std::string text = "<*block,bgColor=80ffffff,margin=4*><*block*>" + left
                             + "<*/*><*block,halign=right*>" + right + "<*/*><*/*>";
    auto box = d->text3(text.c_str(), "arial.ttf", 10.0);
    PlotArea* p = c.getPlotArea();
    box->draw(p->getRightX() - box->getWidth(), p->getTopY(), 0, 7);
}

} // namespace scopelike
