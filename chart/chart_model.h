#pragma once
// The engine's objects behind the handles: charts with their plot area, axes, layers, data sets,
// legends and draw areas. A chart owns everything it hands out and frees those handles with it.
#include "chart/colors.h"
#include "chart/handle_table.h"
#include "chart/rich_text.h"

#include <QImage>
#include <QRect>
#include <QVector>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace chart {

class Chart;

// Marks a missing value in a data set; such points are not drawn.
constexpr double kNoValue = 1.7e308;

struct DrawOp {
    enum Type { Circle, HLine, VLine, Text } type = HLine;
    int a = 0, b = 0, c = 0, d = 0;
    uint32_t color = 0, fill = 0;
    std::shared_ptr<const RichText> text;
    int alignment = 7;
};

struct DashStyle {
    uint32_t color = 0;
    QVector<qreal> pattern;
};

class DrawArea {
public:
    DrawArea(Chart* owner, bool dynamic);
    ~DrawArea();
    uint32_t handle = 0;
    Chart* chart;
    bool dynamic;
    std::vector<DrawOp> ops;
    void add(DrawOp op);
    void paint(QPainter& painter) const;
};

class TTFText {
public:
    TTFText(uint32_t drawArea, std::shared_ptr<const RichText> text);
    ~TTFText();
    uint32_t handle = 0;
    uint32_t drawArea;
    std::shared_ptr<const RichText> text;
};

class Box {
public:
    Box(Chart* owner, Kind kind);
    virtual ~Box();
    uint32_t handle = 0;
    Chart* chart;
    uint32_t bgColor = kTransparent;
    uint32_t edgeColor = kTransparent;
    int raised = 0;
};

class LegendBox : public Box {
public:
    explicit LegendBox(Chart* owner) : Box(owner, Kind::LegendBox) {}
    int x = 0, y = 0;
    bool vertical = false;
    std::string font;
    double fontSize = 8;
    bool lineStyleKey = false;
};

class Axis {
public:
    Axis(Chart* owner, bool vertical);
    ~Axis();
    uint32_t handle = 0;
    Chart* chart;
    bool vertical;
    uint32_t axisColor = kPaletteBase + kPaletteLine;
    uint32_t labelColor = kPaletteBase + kPaletteText;
    uint32_t tickColor = 0xFFFFFFFFu; // -1: the axis colour
    std::string labelFont = "arial.ttf";
    double labelSize = 8;
    int majorSpacing = 0; // pixels between major ticks at least; 0 = default
    double minTickInc = 0;
    bool autoScaleSet = false;
    double topExtension = 0.1, bottomExtension = 0.1, zeroAffinity = 0.8;
    bool explicitScale = false;
    double explicitLow = 0, explicitHigh = 0, explicitStep = 0;
    std::string labelFormat;
    int tickLength = 3;
    std::vector<std::unique_ptr<Box>> labelStyles;
    std::string textBuffer;

    // Set by the layout.
    double low = 0, high = 1, step = 0.1;
    std::vector<double> ticks;
    std::string label(double value) const;
};

class DataSet {
public:
    DataSet(Chart* owner, class Layer* layer);
    ~DataSet();
    uint32_t handle = 0;
    Chart* chart;
    Layer* layer;
    std::vector<double> values;
    uint32_t color = 0;
    std::string name;
    Axis* yAxis = nullptr;
};

class Layer {
public:
    Layer(Chart* owner, Kind kind);
    ~Layer();
    uint32_t handle = 0;
    Chart* chart;
    std::vector<std::unique_ptr<DataSet>> dataSets;
    std::vector<double> xData;
    int lineWidth = 1;
    bool fastLine = false;
    // The x value of point i: its x data, or its index without x data.
    double xAt(int i) const;
    int pointCount() const;
    // The index of the point nearest to x (the first on a tie) among the first n, or -1 when
    // none has a value.
    int nearestIndex(double x, int n) const;
    // The x data changed.
    void xDataChanged() { m_xOrder = Order::Unknown; }

private:
    enum class Order { Unknown, Ascending, Other };
    mutable Order m_xOrder = Order::Unknown;
};

class PlotArea {
public:
    explicit PlotArea(Chart* owner);
    ~PlotArea();
    uint32_t handle = 0;
    Chart* chart;
    bool set = false;
    int x = 0, y = 0, width = 1, height = 1;
    uint32_t bgColor = kTransparent, altBgColor = kTransparent, edgeColor = kTransparent;
    uint32_t hGridColor = kTransparent, vGridColor = kTransparent;
    int right() const { return x + width - 1; }
    int bottom() const { return y + height - 1; }
};

class Chart {
public:
    Chart(Kind kind, int width, int height, uint32_t bg, uint32_t edge, int raised);
    ~Chart();
    Chart(const Chart&) = delete;
    Chart& operator=(const Chart&) = delete;

    uint32_t handle = 0;
    Kind kind;
    int width, height;
    uint32_t bgColor, edgeColor;
    int raised;
    PlotArea plotArea{this};
    Axis xAxis{this, false};
    Axis yAxis{this, true};
    std::vector<std::unique_ptr<Layer>> layers;
    std::vector<std::unique_ptr<LegendBox>> legends;
    DrawArea drawArea{this, false};
    std::unique_ptr<DrawArea> dynamicLayer;
    std::vector<Gradient> gradients;
    std::vector<DashStyle> dashes;
    int clipMargin = -1; // below 0: layers are not clipped
    std::string textBuffer;
    std::string metricsBuffer;
    std::string bmp;

    // Anything but the dynamic layer changed: layout and base image must be made again.
    void invalidate();
    void ensureLayout();
    // The full image: the base (remade only when invalid) with the dynamic layer over it.
    const QImage& render();

    // One transform for conversions and drawing.
    double xToPixel(double value) const;
    double yToPixel(double value, const Axis& axis) const;
    double pixelToX(double pixel) const;
    double pixelToY(double pixel, const Axis& axis) const;
    std::string metrics();
    // One axis label as drawn: its text, its value and the box it fills in chart pixels.
    struct AxisLabel {
        std::string text;
        double value = 0;
        double left = 0, top = 0, width = 0, height = 0;
    };
    // The labels an axis draws, in tick order. Labels of the horizontal axis never overprint
    // each other and stay over the plot area's width: an end label moves inwards, and the last
    // one is kept in place of an inner label it would overprint.
    std::vector<AxisLabel> axisLabels(const Axis& axis);
    void paintOps(QPainter& painter, const DrawArea& area) const;
    // The dynamic layer changed: only the composition of base and layer is made again.
    void dynamicChanged() { m_outputValid = false; }
    bool baseValid() const { return m_baseValid; }

private:
    void layoutAxis(Axis& axis, bool horizontal);
    void renderBase();
    void paintAxes(QPainter& painter);
    void paintLegends(QPainter& painter);
    void paintLayers(QPainter& painter);

    bool m_layoutValid = false;
    bool m_baseValid = false;
    bool m_outputValid = false;
    QImage m_base;
    QImage m_output;
};

Chart* findChart(uint32_t handle); // an XY or pie chart
double nice125(double raw, bool up);

} // namespace chart
