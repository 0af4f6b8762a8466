#pragma once
// View-port arithmetic: the visible part of a chart as fractions 0..1 of full ranges kept per
// axis id ("x" horizontal; an id bound to a vertical axis is vertical). Fractions are clamped on
// every set; zooming and dragging use the plot-area geometry of the last chart metrics.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace chart {

class ViewPort {
public:
    uint32_t handle = 0;

    struct Range {
        double min = 0, max = 0;
        bool set = false;
        bool vertical = false;
    };

    void setChartMetrics(const std::string& metrics);
    void validate();
    void startDrag();
    bool dragTo(int direction, int dx, int dy);
    bool canZoomIn(int direction) const;
    bool canZoomOut(int direction) const;
    bool zoomAt(int direction, int x, int y, double ratio);
    bool zoomTo(int direction, int x1, int y1, int x2, int y2);
    bool zoomAround(int x, int y, double xRatio, double yRatio);
    bool inPlotArea(int x, int y) const;
    bool inExtendedPlotArea(int x, int y) const;

    void setFullRange(const std::string& id, double min, double max);
    void updateFullRange(const std::string& id, double min, double max, bool keepSpan);
    void setLeft(double v);
    void setTop(double v);
    void setWidth(double v);
    void setHeight(double v);
    void setZoomInWidthLimit(double v);
    void setZoomInHeightLimit(double v);
    double valueAt(const std::string& id, double ratio, bool log) const;
    double ratioAt(const std::string& id, double value, bool log) const;
    // The visible value range of an id: [low, high] in its own orientation.
    void visibleRange(const std::string& id, double& low, double& high) const;
    Range* range(const std::string& id);
    void markVertical(const std::string& id, bool vertical);

    double left = 0, top = 0, width = 1, height = 1;
    double widthLimit = 0.01, heightLimit = 0.01;
    bool hasMetrics = false;
    int plotLeft = 0, plotTop = 0, plotWidth = 1, plotHeight = 1;

    struct PendingSync {
        std::string id;
        uint32_t axis;
    };
    std::vector<PendingSync> pending;

private:
    void clampAll();
    std::map<std::string, Range> m_ranges;
    double m_dragLeft = 0, m_dragTop = 0;
};

} // namespace chart
