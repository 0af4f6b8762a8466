#pragma once
// The chart of one scope graph: built anew from the display window for the graph's view port, with
// the channels on that graph as series; the measurement cursors, their value labels, the
// difference box and the crosshair are drawn on the chart's dynamic layer, so they can be redrawn
// on the chart already shown.
#include "scope/chart_wrappers.h"
#include "scope/core/display_window.h"

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace scope {

struct GraphChartInput {
    const ScopeDisplay& display;
    const ScopeChannelSettings& channels;
    std::function<std::string(int channel)> seriesName;
    int graph = 0;
    int clientWidth = 400;
    int clientHeight = 600;
    bool singleGraph = false;
    int visibleCount = 3;
    double samplePeriodMs = 1.0;
    bool follow = false;
    bool zoomOutMode = false;
};

// Builds the graph's chart for the view port; the names of its series go into namesDrawn.
std::unique_ptr<XYChart> BuildGraphChart(const GraphChartInput& in, ViewPortManager& viewPort,
                                         std::array<std::string, kChannels>& namesDrawn);

struct CursorSet {
    std::vector<int> x; // chart pixels; two once the graph was first drawn
    bool track1 = false;
    bool track2 = false;
};

// Draws the two measurement cursors with their values and the difference box on the chart's
// dynamic layer (anything drawn there before goes); gives that layer.
DrawArea* DrawCursors(XYChart& chart, CursorSet& cursors, const ScopeDisplay& display);
// The crosshair at chart pixel (x, y), on the dynamic layer over the cursors.
void DrawTrackLine(XYChart& chart, DrawArea& dynamicLayer, int x, int y);

} // namespace scope
