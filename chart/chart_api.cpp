/*
 * Flat C entry points over the chart objects, which callers know only as integer handles. A call
 * turns its handle into a typed pointer through the shared handle table and asserts the engine
 * thread on the way; when nothing is found it does nothing or returns a neutral value. Setters
 * store checked values and mostly end in invalidate(), while getters that depend on geometry call
 * ensureLayout() first, so several changes can share one layout. Returned strings and image bytes
 * live in buffers of the object asked. Charts, texts, image maps and view ports have a destroy
 * call here; layers, data sets, axes and legends belong to their chart.
 */
#include "chart/chart_api.h"

#include "chart/chart_model.h"
#include "chart/handle_table.h"
#include "chart/image_map.h"
#include "chart/value_format.h"
#include "chart/view_port.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

using namespace chart;

namespace {

// The static_cast is only as good as the Kind passed in: T must be the type that objects of that
// kind are registered under. Pairing a kind with the wrong T compiles and then reads foreign
// memory, so callers go through the named helpers below where one exists.
template <class T> T* find(int handle, Kind kind)
{
    assertEngineThread();
    return static_cast<T*>(handles().find(static_cast<uint32_t>(handle), kind));
}

// Serves the calls that work on XY and pie charts alike; calls that need axes, layers or a plot
// area use xyChart instead.
Chart* chartOf(int handle)
{
    assertEngineThread();
    return findChart(static_cast<uint32_t>(handle));
}

Chart* xyChart(int handle) { return find<Chart>(handle, Kind::XYChart); }
Axis* axisOf(int handle) { return find<Axis>(handle, Kind::Axis); }
Layer* layerOf(int handle) { return find<Layer>(handle, Kind::Layer); }
DataSet* dataSetOf(int handle) { return find<DataSet>(handle, Kind::DataSet); }
PlotArea* plotAreaOf(int handle) { return find<PlotArea>(handle, Kind::PlotArea); }
Box* boxOf(int handle) { return find<Box>(handle, Kind::Box); }
DrawArea* drawAreaOf(int handle) { return find<DrawArea>(handle, Kind::DrawArea); }
TTFText* textOf(int handle) { return find<TTFText>(handle, Kind::TTFText); }
ViewPort* viewPortOf(int handle) { return find<ViewPort>(handle, Kind::ViewPortManager); }
ImageMap* imageMapOf(int handle) { return find<ImageMap>(handle, Kind::ImageMapHandler); }

// Colours cross the C interface as signed int but are unsigned 32-bit inside. The bits are kept:
// 0x80FF0000 arrives as -2130771968 and becomes 0x80FF0000 again.
uint32_t color(int c) { return static_cast<uint32_t>(c); }
int toInt(uint32_t h) { return static_cast<int>(h); }
// Maps null to an empty string, since building a std::string from a null pointer is undefined.
// Callers therefore cannot tell null from "".
std::string text(const char* s) { return s ? std::string(s) : std::string(); }

// An upcast makes no new handle: it returns the same number if the object is of the given kind,
// else 0. The result needs no release of its own.
int castTo(int handle, Kind from)
{
    assertEngineThread();
    return handles().find(static_cast<uint32_t>(handle), from) ? handle : 0;
}

// Rounds to the nearest pixel, halves away from zero: 12.5 gives 13 and -12.5 gives -13. The clamp
// keeps infinities and huge values within int. NaN has to be caught first, because std::clamp
// passes it through and lround of NaN has no defined result; it lands on the lower bound.
int pixel(double p)
{
    if (std::isnan(p))
        return -10000000;
    return static_cast<int>(std::lround(std::clamp(p, -1.0e7, 1.0e7)));
}

// Writes v low byte first, whatever the host's byte order: 0x01020304 is stored as 04 03 02 01.
// The string must already reach at + 4 bytes, as nothing grows it here.
void put32(std::string& out, std::size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

void put16(std::string& out, std::size_t at, uint16_t v)
{
    out[at] = static_cast<char>(v & 0xFF);
    out[at + 1] = static_cast<char>(v >> 8);
}

// A BMP file image: file header, 40-byte info header, bottom-up rows of 32-bit BGRA.
void encodeBmp(const QImage& image, std::string& out)
{
    // Format_ARGB32 is a 32-bit word with alpha on top, which lies in memory as B, G, R, A on a
    // little-endian host. That is the order the file needs, so the rows below can be copied whole.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    const uint32_t w = static_cast<uint32_t>(argb.width());
    const uint32_t h = static_cast<uint32_t>(argb.height());
    const uint32_t imageSize = w * h * 4;
    // 54 is the 14-byte file header plus the 40-byte info header; a 2 by 1 image gives 54 + 8 = 62
    // bytes. Filling with zeros also sets the header fields that are not written below, such as
    // the reserved words and the palette counts.
    out.assign(54 + imageSize, '\0');
    out[0] = 'B';
    out[1] = 'M';
    put32(out, 2, 54 + imageSize);
    put32(out, 10, 54);
    put32(out, 14, 40);
    put32(out, 18, w);
    // A positive height tells readers that the rows run bottom-up, so it must agree with the row
    // order of the loop below.
    put32(out, 22, h);
    put16(out, 26, 1);
    put16(out, 28, 32);
    put32(out, 30, 0);
    put32(out, 34, imageSize);
    // Resolution in pixels per metre, across and then down; 2835 is about 72 dots per inch.
    put32(out, 38, 2835);
    put32(out, 42, 2835);
    for (uint32_t row = 0; row < h; ++row) {
        // Row 0 of the file is the last scan line of the image: with h = 3 the lines are copied in
        // the order 2, 1, 0. Rows need no padding, as four bytes per pixel already meet the
        // format's 4-byte alignment.
        const uchar* line = argb.constScanLine(static_cast<int>(h - 1 - row));
        std::memcpy(out.data() + 54 + static_cast<std::size_t>(row) * w * 4, line, w * 4);
    }
}

// Runs f on the view port behind a handle; the fallback answers for a bad handle.
template <class R, class F> auto onViewPort(int handle, R fallback, F f)
    -> std::invoke_result_t<F, ViewPort&>
{
    using Result = std::invoke_result_t<F, ViewPort&>;
    ViewPort* vp = viewPortOf(handle);
    // The cast gives both branches the type f returns, so an int 0 can be the fallback for a bool
    // or double getter.
    return vp ? f(*vp) : static_cast<Result>(fallback);
}

// Reads one number of the plot area after bringing the chart's layout up to date, so a size or
// scale changed just before is taken into account. A bad handle gives 0, which a caller cannot
// tell from a real coordinate of 0.
template <class F> int plotValue(int plotArea, F f)
{
    PlotArea* p = plotAreaOf(plotArea);
    if (!p)
        return 0;
    p->chart->ensureLayout();
    return f(*p);
}

} // namespace

namespace chart {

int liveHandleCount() { return handles().liveCount(); }

QImage renderImage(int handle)
{
    Chart* c = chartOf(handle);
    return c ? c->render() : QImage();
}

} // namespace chart

extern "C" {

// The raw pointer is dropped on return, so the handle is the caller's only hold on the chart,
// which lives until CBaseChart_destroy. The thread is asserted here because there is no handle
// lookup to do it.
int CXYChart_create(int width, int height, int bg, int edge, int raised)
{
    assertEngineThread();
    auto* c = new Chart(Kind::XYChart, width, height, color(bg), color(edge), raised);
    return toInt(c->handle);
}

int CPieChart_create(int width, int height, int bg, int edge, int raised)
{
    assertEngineThread();
    auto* c = new Chart(Kind::PieChart, width, height, color(bg), color(edge), raised);
    return toInt(c->handle);
}

// When no chart is found the delete gets a null pointer and does nothing.
void CBaseChart_destroy(int chart) { delete chartOf(chart); }

int XYChart2BaseChart(int h) { return castTo(h, Kind::XYChart); }
int PieChart2BaseChart(int h) { return castTo(h, Kind::PieChart); }
int LineLayer2Layer(int h) { return castTo(h, Kind::LineLayer); }
int TextBox2Box(int h) { return castTo(h, Kind::TextBox); }
int LegendBox2TextBox(int h) { return castTo(h, Kind::LegendBox); }
int Box2DrawObj(int h) { return castTo(h, Kind::Box); }

void CBaseChart_setSize(int chart, int width, int height)
{
    if (Chart* c = chartOf(chart)) {
        // A pane too small for its chart still gets a one-pixel chart, never an empty image.
        c->width = std::max(1, width);
        c->height = std::max(1, height);
        c->invalidate();
    }
}

int CBaseChart_getWidth(int chart)
{
    Chart* c = chartOf(chart);
    return c ? c->width : 0;
}

int CBaseChart_getHeight(int chart)
{
    Chart* c = chartOf(chart);
    return c ? c->height : 0;
}

int CBaseChart_getDrawArea(int chart)
{
    Chart* c = chartOf(chart);
    return c ? toInt(c->drawArea.handle) : 0;
}

int CBaseChart_initDynamicLayer(int chart)
{
    Chart* c = chartOf(chart);
    if (!c)
        return 0;
    // The dynamic layer is made once and then reused, so repeated calls return the same handle and
    // only empty its drawing list. After CBaseChart_removeDynamicLayer the next call makes a new
    // draw area.
    if (!c->dynamicLayer)
        c->dynamicLayer = std::make_unique<DrawArea>(c, true);
    c->dynamicLayer->ops.clear();
    // Reported through dynamicChanged() rather than invalidate(), because only the overlay's
    // drawing changed and not the chart's own settings.
    c->dynamicChanged();
    return toInt(c->dynamicLayer->handle);
}

void CBaseChart_removeDynamicLayer(int chart)
{
    Chart* c = chartOf(chart);
    if (c && c->dynamicLayer) {
        c->dynamicLayer.reset();
        c->dynamicChanged();
    }
}

// Renders for the effect on the chart and drops the image; the handle returned is that of the
// chart's own draw area, not of the dynamic layer.
int CBaseChart_makeChart3(int chart)
{
    Chart* c = chartOf(chart);
    if (!c)
        return 0;
    c->render();
    return toInt(c->drawArea.handle);
}

// Only format 4, the BMP image, is produced. The bytes belong to the chart: they stay valid until
// the next successful call for the same chart or its destruction, so a caller that needs them
// longer must copy them. Either output pointer may be null.
bool CBaseChart_makeChart2(int chart, int format, const char** data, int* length)
{
    Chart* c = chartOf(chart);
    // The outputs are cleared before anything is checked, so a failed call leaves null and 0
    // rather than whatever the caller had there.
    if (data)
        *data = nullptr;
    if (length)
        *length = 0;
    if (!c || format != 4)
        return false;
    encodeBmp(c->render(), c->bmp);
    if (data)
        *data = c->bmp.data();
    if (length)
        *length = static_cast<int>(c->bmp.size());
    return true;
}

const char* CBaseChart_formatValue(int chart, double value, const char* format)
{
    Chart* c = chartOf(chart);
    if (!c)
        return "";
    // The returned pointer refers to the chart's single text buffer, so a second call for the same
    // chart overwrites the first result.
    c->textBuffer = formatTemplate(value, text(format));
    return c->textBuffer.c_str();
}

// Stores the gradient in the chart and returns a code that can be passed where a colour is
// expected: kGradientBase plus its index. The code has meaning only with the chart that made it.
// Entries are appended on every call, equal ones included.
int CBaseChart_linearGradientColor(int chart, int x1, int y1, int x2, int y2, int color1,
                                   int color2, bool periodic)
{
    Chart* c = chartOf(chart);
    // The index must stay within the low 16 bits of the code, so the table stops at 0xFFFF
    // entries. A full table or a bad handle falls back to the plain first colour.
    if (!c || c->gradients.size() >= 0xFFFF)
        return color1;
    c->gradients.push_back({x1, y1, x2, y2, color(color1), color(color2), periodic});
    return static_cast<int>(kGradientBase + static_cast<uint32_t>(c->gradients.size() - 1));
}

int CBaseChart_addLegend(int chart, int x, int y, bool vertical, const char* font, double fontSize)
{
    Chart* c = chartOf(chart);
    if (!c)
        return 0;
    auto legend = std::make_unique<LegendBox>(c);
    legend->x = x;
    legend->y = y;
    legend->vertical = vertical;
    legend->font = text(font);
    legend->fontSize = fontSize;
    // The handle is read before the move, which leaves legend null.
    const int h = toInt(legend->handle);
    c->legends.push_back(std::move(legend));
    c->invalidate();
    return h;
}

// The image is always made with straight alpha and without a transparent key colour.
void CBaseChart_setOutputOptions(int chart, const char*) { chartOf(chart); }
// The lookup result is unused; the call still asserts the engine thread.
void CBaseChart_setTransparentColor(int chart, int) { chartOf(chart); }

const char* CBaseChart_getChartMetrics(int chart)
{
    Chart* c = chartOf(chart);
    if (!c)
        return "";
    // Metrics have a buffer apart from textBuffer, so CBaseChart_formatValue does not disturb a
    // metrics string still in use. The next metrics call does.
    c->metricsBuffer = c->metrics();
    return c->metricsBuffer.c_str();
}

int CXYChart_setPlotArea(int chart, int x, int y, int width, int height, int bg, int altBg,
                         int edge, int hGrid, int vGrid)
{
    Chart* c = xyChart(chart);
    if (!c)
        return 0;
    PlotArea& p = c->plotArea;
    // Marks the rectangle as given by the caller; width and height are then kept at 1 or more.
    p.set = true;
    p.x = x;
    p.y = y;
    p.width = std::max(1, width);
    p.height = std::max(1, height);
    p.bgColor = color(bg);
    p.altBgColor = color(altBg);
    p.edgeColor = color(edge);
    p.hGridColor = color(hGrid);
    p.vGridColor = color(vGrid);
    c->invalidate();
    return toInt(p.handle);
}

int CXYChart_getPlotArea(int chart)
{
    Chart* c = xyChart(chart);
    return c ? toInt(c->plotArea.handle) : 0;
}

int CXYChart_xAxis(int chart)
{
    Chart* c = xyChart(chart);
    return c ? toInt(c->xAxis.handle) : 0;
}

int CXYChart_yAxis(int chart)
{
    Chart* c = xyChart(chart);
    return c ? toInt(c->yAxis.handle) : 0;
}

// Appends the layer, so its position in the list, which CXYChart_getLayerByZ uses as index, is the
// order of creation. The two unnamed arguments have no effect.
int CXYChart_addLineLayer2(int chart, int, int)
{
    Chart* c = xyChart(chart);
    if (!c)
        return 0;
    c->layers.push_back(std::make_unique<Layer>(c, Kind::LineLayer));
    c->invalidate();
    return toInt(c->layers.back()->handle);
}

int CXYChart_getLayerCount(int chart)
{
    Chart* c = xyChart(chart);
    return c ? static_cast<int>(c->layers.size()) : 0;
}

int CXYChart_getLayerByZ(int chart, int i)
{
    Chart* c = xyChart(chart);
    if (!c || i < 0 || i >= static_cast<int>(c->layers.size()))
        return 0;
    return toInt(c->layers[static_cast<std::size_t>(i)]->handle);
}

// Converts the pixel to an x value, asks each layer for its point nearest to that value and
// returns the closest of these. With target 10.4 and candidates 10 and 10.5 the result is 10.5. If
// no layer has a point, the converted value itself comes back.
double CXYChart_getNearestXValue(int chart, double xCoor)
{
    Chart* c = xyChart(chart);
    if (!c)
        return 0;
    c->ensureLayout();
    const double target = c->pixelToX(xCoor);
    double best = target;
    // Negative means no candidate yet, which no real distance can be. The strict comparison below
    // keeps the earlier layer on a tie.
    double bestDistance = -1;
    for (const auto& layer : c->layers) {
        const int i = layer->nearestIndex(target, layer->pointCount());
        if (i < 0)
            continue;
        const double x = layer->xAt(i);
        const double d = std::fabs(x - target);
        if (bestDistance < 0 || d < bestDistance) {
            best = x;
            bestDistance = d;
        }
    }
    return best;
}

int CXYChart_getXCoor(int chart, double value)
{
    Chart* c = xyChart(chart);
    if (!c)
        return 0;
    c->ensureLayout();
    // A missing or non-finite value maps to -10000000 through pixel(), so it falls far off the
    // image instead of at a plausible position.
    if (!std::isfinite(value) || value == kNoValue)
        return pixel(std::nan(""));
    return pixel(c->xToPixel(value));
}

double CXYChart_getXValue(int chart, int xCoor)
{
    Chart* c = xyChart(chart);
    if (!c)
        return 0;
    c->ensureLayout();
    return c->pixelToX(xCoor);
}

int CXYChart_getYCoor(int chart, double value, int yAxis)
{
    Chart* c = xyChart(chart);
    if (!c)
        return 0;
    c->ensureLayout();
    Axis* a = yAxis ? axisOf(yAxis) : &c->yAxis;
    // An axis of another chart is replaced by this chart's own y axis, as 0 or a bad handle is;
    // its scale would not fit this plot area.
    if (!a || a->chart != c)
        a = &c->yAxis;
    if (!std::isfinite(value) || value == kNoValue)
        return pixel(std::nan("")); // far outside any plot area
    return pixel(c->yToPixel(value, *a));
}

double CXYChart_getYValue(int chart, int yCoor, int yAxis)
{
    Chart* c = xyChart(chart);
    if (!c)
        return 0;
    c->ensureLayout();
    Axis* a = yAxis ? axisOf(yAxis) : &c->yAxis;
    // Same axis choice as in CXYChart_getYCoor, so that the two calls convert with the same scale.
    if (!a || a->chart != c)
        a = &c->yAxis;
    return c->pixelToY(yCoor, *a);
}

void CXYChart_setClipping(int chart, int margin)
{
    if (Chart* c = xyChart(chart)) {
        c->clipMargin = std::max(0, margin);
        c->invalidate();
    }
}

void CAxis_setAutoScale(int axis, double top, double bottom, double zeroAffinity)
{
    if (Axis* a = axisOf(axis)) {
        a->autoScaleSet = true;
        // Auto scale and explicit scale exclude each other by this flag: this call undoes an
        // earlier CAxis_setDateScale or view port sync, and a later one of those overrides it
        // again.
        a->explicitScale = false;
        // Extensions can only widen the range: negative and non-finite ones count as 0. A
        // non-finite zero affinity becomes 0.8.
        a->topExtension = std::isfinite(top) ? std::max(0.0, top) : 0;
        a->bottomExtension = std::isfinite(bottom) ? std::max(0.0, bottom) : 0;
        a->zeroAffinity = std::isfinite(zeroAffinity) ? zeroAffinity : 0.8;
        a->chart->invalidate();
    }
}

void CAxis_setColors(int axis, int axisColor, int labelColor, int, int tickColor)
{
    if (Axis* a = axisOf(axis)) {
        a->axisColor = color(axisColor);
        a->labelColor = color(labelColor);
        a->tickColor = color(tickColor);
        a->chart->invalidate();
    }
}

void CAxis_setDateScale(int axis, double lower, double upper, double major, double)
{
    Axis* a = axisOf(axis);
    // A limit that is not finite rejects the whole call and leaves the previous scale in force.
    if (!a || !std::isfinite(lower) || !std::isfinite(upper))
        return;
    a->explicitScale = true;
    a->explicitLow = lower;
    a->explicitHigh = upper;
    // 0 stands for no step given; a negative, zero or non-finite major step ends up there.
    a->explicitStep = std::isfinite(major) && major > 0 ? major : 0;
    a->chart->invalidate();
}

void CAxis_setLabelFormat(int axis, const char* format)
{
    if (Axis* a = axisOf(axis)) {
        a->labelFormat = text(format);
        a->chart->invalidate();
    }
}

int CAxis_setLabelStyle(int axis, const char* font, double fontSize, int fontColor, double)
{
    Axis* a = axisOf(axis);
    if (!a)
        return 0;
    a->labelFont = text(font);
    a->labelSize = fontSize;
    a->labelColor = color(fontColor);
    // The font settings live on the axis; the box only gives the caller a handle to style. Each
    // call adds another box, so handles from earlier calls keep pointing at theirs.
    a->labelStyles.push_back(std::make_unique<Box>(a->chart, Kind::TextBox));
    a->chart->invalidate();
    return toInt(a->labelStyles.back()->handle);
}

void CAxis_setMinTickInc(int axis, double inc)
{
    if (Axis* a = axisOf(axis)) {
        a->minTickInc = std::isfinite(inc) && inc > 0 ? inc : 0;
        a->chart->invalidate();
    }
}

void CAxis_setTickDensity(int axis, int major, int)
{
    if (Axis* a = axisOf(axis)) {
        a->majorSpacing = std::max(0, major);
        a->chart->invalidate();
    }
}

void CAxis_setTickLength(int axis, int length)
{
    if (Axis* a = axisOf(axis)) {
        a->tickLength = std::max(0, length);
        a->chart->invalidate();
    }
}

// Without a format the axis writes the label in its own way, which depends on the laid-out scale,
// hence ensureLayout(). With a format the value alone decides and no layout is needed. The result
// lasts until the next call for the same axis.
const char* CAxis_getFormattedLabel(int axis, double value, const char* format)
{
    Axis* a = axisOf(axis);
    if (!a)
        return "";
    const std::string f = text(format);
    if (f.empty()) {
        a->chart->ensureLayout();
        a->textBuffer = a->label(value);
    } else {
        a->textBuffer = formatTemplate(value, f);
    }
    return a->textBuffer.c_str();
}

// Copies the values, so the caller may free its array at once. Null data or a count of 0 or less
// still makes a data set, only an empty one. The set starts on the chart's main y axis.
int CLayer_addDataSet(int layer, const double* data, int count, int c, const char* name)
{
    Layer* l = layerOf(layer);
    if (!l)
        return 0;
    auto set = std::make_unique<DataSet>(l->chart, l);
    if (data && count > 0)
        set->values.assign(data, data + count);
    set->color = color(c);
    set->name = text(name);
    set->yAxis = &l->chart->yAxis;
    const int h = toInt(set->handle);
    l->dataSets.push_back(std::move(set));
    l->chart->invalidate();
    return h;
}

int CLayer_getDataSet(int layer, int i)
{
    Layer* l = layerOf(layer);
    if (!l || i < 0 || i >= static_cast<int>(l->dataSets.size()))
        return 0;
    return toInt(l->dataSets[static_cast<std::size_t>(i)]->handle);
}

// Z order and creation order are the same here, so both calls take the same index.
int CLayer_getDataSetByZ(int layer, int i) { return CLayer_getDataSet(layer, i); }

int CLayer_getDataSetCount(int layer)
{
    Layer* l = layerOf(layer);
    return l ? static_cast<int>(l->dataSets.size()) : 0;
}

// Returns -1 only for a bad handle or a layer without points. The last argument, which has no
// name, does not limit how far the nearest point may be.
int CLayer_getXIndexOf(int layer, double xValue, double)
{
    Layer* l = layerOf(layer);
    if (!l)
        return -1;
    const int n = l->pointCount();
    if (n <= 0)
        return -1;
    // The index of the nearest point: a value outside the data gives the first or last index.
    return std::max(0, l->nearestIndex(xValue, n));
}

void CLayer_setLineWidth(int layer, int width)
{
    if (Layer* l = layerOf(layer)) {
        l->lineWidth = std::clamp(width, 0, 100);
        l->chart->invalidate();
    }
}

// Copies the x values; null or an empty array removes those set before.
void CLayer_setXData(int layer, const double* data, int count)
{
    if (Layer* l = layerOf(layer)) {
        if (data && count > 0)
            l->xData.assign(data, data + count);
        else
            l->xData.clear();
        // Has to follow the change of xData and come before the chart is laid out again, so that
        // the layer does not go on with state taken from the old values.
        l->xDataChanged();
        l->chart->invalidate();
    }
}

void CLineLayer_setFastLineMode(int lineLayer, bool fast)
{
    if (Layer* l = find<Layer>(lineLayer, Kind::LineLayer)) {
        l->fastLine = fast;
        l->chart->invalidate();
    }
}

int CDataSet_getDataColor(int dataSet)
{
    DataSet* d = dataSetOf(dataSet);
    return d ? static_cast<int>(d->color) : static_cast<int>(kTransparent);
}

const char* CDataSet_getDataName(int dataSet)
{
    DataSet* d = dataSetOf(dataSet);
    // Points into the data set's own name, not into a scratch buffer, so names of several data
    // sets can be held at once while those sets live.
    return d ? d->name.c_str() : "";
}

double CDataSet_getValue(int dataSet, int i)
{
    DataSet* d = dataSetOf(dataSet);
    // An index outside the values gives kNoValue, which the coordinate calls send far off the
    // image.
    if (!d || i < 0 || i >= static_cast<int>(d->values.size()))
        return kNoValue;
    return d->values[static_cast<std::size_t>(i)];
}

// Gives the plain value: data sets of a layer are not stacked on each other.
double CDataSet_getPosition(int dataSet, int i) { return CDataSet_getValue(dataSet, i); }

int CDataSet_getUseYAxis(int dataSet)
{
    DataSet* d = dataSetOf(dataSet);
    return d && d->yAxis ? toInt(d->yAxis->handle) : 0;
}

int CPlotArea_getLeftX(int h)
{
    return plotValue(h, [](PlotArea& p) { return p.x; });
}
int CPlotArea_getTopY(int h)
{
    return plotValue(h, [](PlotArea& p) { return p.y; });
}
int CPlotArea_getRightX(int h)
{
    return plotValue(h, [](PlotArea& p) { return p.right(); });
}
int CPlotArea_getBottomY(int h)
{
    return plotValue(h, [](PlotArea& p) { return p.bottom(); });
}
int CPlotArea_getWidth(int h)
{
    return plotValue(h, [](PlotArea& p) { return p.width; });
}

void CBox_setBackground(int box, int c, int edge, int raised)
{
    if (Box* b = boxOf(box)) {
        b->bgColor = color(c);
        b->edgeColor = color(edge);
        b->raised = raised;
        b->chart->invalidate();
    }
}

void CLegendBox_setLineStyleKey(int legendBox, bool lineStyle)
{
    if (Box* b = find<Box>(legendBox, Kind::LegendBox)) {
        // The downcast holds because the handle was looked up as Kind::LegendBox; boxOf would also
        // admit boxes of other sorts.
        static_cast<LegendBox*>(b)->lineStyleKey = lineStyle;
        b->chart->invalidate();
    }
}

// Draw areas belong to their chart; there is nothing for a caller to free.
void CDrawArea_destroy(int drawArea) { drawAreaOf(drawArea); }

void CDrawArea_circle(int drawArea, int cx, int cy, int rx, int ry, int edge, int fill)
{
    if (DrawArea* d = drawAreaOf(drawArea)) {
        DrawOp op;
        // The operands a to d change meaning with the operation type: for a circle they are the
        // centre x and y, then the two radii.
        op.type = DrawOp::Circle;
        op.a = cx;
        op.b = cy;
        op.c = rx;
        op.d = ry;
        op.color = color(edge);
        op.fill = color(fill);
        d->add(std::move(op));
    }
}

void CDrawArea_hline(int drawArea, int x1, int x2, int y, int c)
{
    if (DrawArea* d = drawAreaOf(drawArea)) {
        DrawOp op;
        op.type = DrawOp::HLine;
        // For a horizontal line a and b are the two x ends and c is the y; the vertical line below
        // swaps the roles.
        op.a = x1;
        op.b = x2;
        op.c = y;
        op.color = color(c);
        d->add(std::move(op));
    }
}

void CDrawArea_vline(int drawArea, int y1, int y2, int x, int c)
{
    if (DrawArea* d = drawAreaOf(drawArea)) {
        DrawOp op;
        op.type = DrawOp::VLine;
        op.a = y1;
        op.b = y2;
        op.c = x;
        op.color = color(c);
        d->add(std::move(op));
    }
}

// The pattern's bytes, low first, are the lengths of dashes and gaps in pixels.
int CDrawArea_dashLineColor(int drawArea, int c, int patternCode)
{
    DrawArea* d = drawAreaOf(drawArea);
    // As with gradients, the index has to fit the low 16 bits of the returned code. Otherwise the
    // plain colour comes back and the line is drawn solid.
    if (!d || d->chart->dashes.size() >= 0xFFFF)
        return c;
    DashStyle style;
    style.color = color(c);
    uint32_t code = static_cast<uint32_t>(patternCode);
    // Takes up to four bytes from the low end and stops once the remaining ones are all zero.
    // 0x0305 gives a dash of 5 and a gap of 3. A zero byte below a non-zero one counts as 1 pixel,
    // so 0x050005 gives 5, 1, 5.
    while (code != 0 && style.pattern.size() < 4) {
        const uint32_t length = code & 0xFF;
        style.pattern.push_back(length == 0 ? 1 : length);
        code >>= 8;
    }
    // Dashes and gaps must come in pairs, so an odd list repeats its last length: 5, 1, 5 becomes
    // 5, 1, 5, 5. Pattern code 0 leaves the list empty.
    if (style.pattern.size() % 2 == 1)
        style.pattern.push_back(style.pattern.back());
    d->chart->dashes.push_back(style);
    // The first style of a chart gets 0xFFFD0000, the next 0xFFFD0001. The code refers to this
    // chart's dash table and means nothing to another chart.
    return static_cast<int>(0xFFFD0000u + static_cast<uint32_t>(d->chart->dashes.size() - 1));
}

// The caller owns the text object and ends it with CTTFText_destroy. It remembers its draw area by
// handle, not by pointer, so it can outlive the chart and CTTFText_draw can find out that the area
// is gone.
int CDrawArea_text3(int drawArea, const char* markup, const char* font, double fontSize)
{
    DrawArea* d = drawAreaOf(drawArea);
    if (!d)
        return 0;
    auto rich = std::make_shared<const RichText>(text(markup), text(font), fontSize);
    return toInt((new TTFText(d->handle, std::move(rich)))->handle);
}

void CTTFText_destroy(int t) { delete textOf(t); }

void CTTFText_draw(int t, int x, int y, int c, int alignment)
{
    TTFText* tt = textOf(t);
    if (!tt)
        return;
    DrawArea* d = drawAreaOf(toInt(tt->drawArea));
    if (!d)
        return; // its chart is gone
    DrawOp op;
    op.type = DrawOp::Text;
    op.a = x;
    op.b = y;
    op.color = color(c);
    // The operation shares the immutable rich text, so the caller may destroy the text object
    // right after drawing it.
    op.text = tt->text;
    op.alignment = alignment;
    d->add(std::move(op));
}

int CTTFText_getWidth(int t)
{
    TTFText* tt = textOf(t);
    // Rounded up so that the box is never narrower than the text: 20.1 gives 21.
    return tt ? static_cast<int>(std::ceil(tt->text->size().width())) : 0;
}

int CTTFText_getHeight(int t)
{
    TTFText* tt = textOf(t);
    return tt ? static_cast<int>(std::ceil(tt->text->size().height())) : 0;
}

// Finds the fractional index of a value in ascending data by linear interpolation. In 10, 20, 40
// the value 25 lies a quarter of the way from index 1 to 2 and gives 1.25. Values beyond the ends
// give 0 or count - 1, and null or empty data or NaN gives 0.
double CChart_bSearch(const double* data, int count, double value)
{
    if (!data || count <= 0 || std::isnan(value))
        return 0;
    if (value <= data[0])
        return 0;
    if (value >= data[count - 1])
        return count - 1;
    // The end checks above guarantee that an element greater than value exists and that it is not
    // the first, so both i and i + 1 are valid indexes. With repeated values i is the last of the
    // equal ones.
    const double* hit = std::upper_bound(data, data + count, value);
    const int i = static_cast<int>(hit - data) - 1;
    const double span = data[i + 1] - data[i];
    return span > 0 ? i + (value - data[i]) / span : i;
}

int CImageMapHandler_create(const char* imageMap)
{
    assertEngineThread();
    auto* map = new ImageMap(text(imageMap));
    // Image maps and view ports are entered in the handle table here, and their destroy calls take
    // them out again; both steps must stay paired.
    map->handle = handles().add(map, Kind::ImageMapHandler);
    return toInt(map->handle);
}

void CImageMapHandler_destroy(int h)
{
    if (ImageMap* map = imageMapOf(h)) {
        // The handle is withdrawn before the object is freed, so the table does not keep a pointer
        // to freed memory.
        handles().remove(map->handle);
        delete map;
    }
}

int CImageMapHandler_getHotSpot(int h, int x, int y)
{
    ImageMap* map = imageMapOf(h);
    return map ? map->hotSpotAt(x, y) : 0;
}

const char* CImageMapHandler_getValue(int h, const char* key)
{
    ImageMap* map = imageMapOf(h);
    // A bad handle gives null here, unlike the chart and axis string calls, which give an empty
    // string.
    return map ? map->value(text(key)) : nullptr;
}

int CViewPortManager_create()
{
    assertEngineThread();
    auto* vp = new ViewPort;
    vp->handle = handles().add(vp, Kind::ViewPortManager);
    return toInt(vp->handle);
}

void CViewPortManager_destroy(int h)
{
    if (ViewPort* vp = viewPortOf(h)) {
        handles().remove(vp->handle);
        delete vp;
    }
}

void CViewPortManager_setChartMetrics(int h, const char* metrics)
{
    onViewPort(h, 0, [&](ViewPort& vp) {
        vp.setChartMetrics(text(metrics));
        return 0;
    });
}

// Completes the bindings that CViewPortManager_syncLinearAxisWithViewPort had to postpone. Entries
// whose axis is gone are dropped, entries on the given chart set their range from the axis and are
// dropped, and those of other charts wait. With a bad chart handle only the dead entries go.
void CViewPortManager_commitPendingSyncAxis(int h, int chart)
{
    ViewPort* vp = viewPortOf(h);
    Chart* c = xyChart(chart);
    if (!vp)
        return;
    // An axis bound before its range was known gives the range its own auto scale.
    auto& pending = vp->pending;
    for (auto it = pending.begin(); it != pending.end();) {
        Axis* a = axisOf(toInt(it->axis));
        if (!a) {
            it = pending.erase(it);
            continue;
        }
        if (c && a->chart == c) {
            // low and high are results of the layout, so they are read only after it.
            c->ensureLayout();
            vp->setFullRange(it->id, a->low, a->high);
            // erase() returns the next entry, so the loop moves on by itself only when an entry is
            // kept.
            it = pending.erase(it);
            continue;
        }
        ++it;
    }
}

void CViewPortManager_validateViewPort(int h)
{
    onViewPort(h, 0, [&](ViewPort& vp) {
        vp.validate();
        return 0;
    });
}

void CViewPortManager_startDrag(int h)
{
    onViewPort(h, 0, [&](ViewPort& vp) {
        vp.startDrag();
        return 0;
    });
}

bool CViewPortManager_dragTo(int h, int direction, int dx, int dy)
{
    return onViewPort(h, false, [&](ViewPort& vp) { return vp.dragTo(direction, dx, dy); });
}

bool CViewPortManager_canZoomIn(int h, int direction)
{
    return onViewPort(h, false, [&](ViewPort& vp) { return vp.canZoomIn(direction); });
}

bool CViewPortManager_canZoomOut(int h, int direction)
{
    return onViewPort(h, false, [&](ViewPort& vp) { return vp.canZoomOut(direction); });
}

bool CViewPortManager_zoomAt(int h, int direction, int x, int y, double ratio)
{
    return onViewPort(h, false, [&](ViewPort& vp) { return vp.zoomAt(direction, x, y, ratio); });
}

bool CViewPortManager_zoomTo(int h, int direction, int x1, int y1, int x2, int y2)
{
    return onViewPort(h, false, [&](ViewPort& vp) { return vp.zoomTo(direction, x1, y1, x2, y2); });
}

bool CViewPortManager_zoomAround(int h, int x, int y, double xRatio, double yRatio)
{
    return onViewPort(h, false, [&](ViewPort& vp) { return vp.zoomAround(x, y, xRatio, yRatio); });
}

bool CViewPortManager_inPlotArea(int h, int x, int y)
{
    return onViewPort(h, false, [&](ViewPort& vp) { return vp.inPlotArea(x, y); });
}

bool CViewPortManager_inExtendedPlotArea(int h, int x, int y)
{
    return onViewPort(h, false, [&](ViewPort& vp) { return vp.inExtendedPlotArea(x, y); });
}

int CViewPortManager_getPlotAreaLeft(int h)
{
    return onViewPort(h, 0, [&](ViewPort& vp) { return vp.plotLeft; });
}

int CViewPortManager_getPlotAreaTop(int h)
{
    return onViewPort(h, 0, [&](ViewPort& vp) { return vp.plotTop; });
}

int CViewPortManager_getPlotAreaWidth(int h)
{
    // Width and height read as 0 until chart metrics have been set, while left and top are
    // returned as stored.
    return onViewPort(h, 0, [](ViewPort& vp) { return vp.hasMetrics ? vp.plotWidth : 0; });
}

int CViewPortManager_getPlotAreaHeight(int h)
{
    return onViewPort(h, 0, [](ViewPort& vp) { return vp.hasMetrics ? vp.plotHeight : 0; });
}

void CViewPortManager_setFullRange(int h, const char* id, double minValue, double maxValue)
{
    onViewPort(h, 0, [&](ViewPort& vp) {
        vp.setFullRange(text(id), minValue, maxValue);
        return 0;
    });
}

void CViewPortManager_updateFullRangeHV(int h, const char* id, double minValue, double maxValue,
                                        int keepSpan, int)
{
    onViewPort(h, 0, [&](ViewPort& vp) {
        // keepSpan counts as true for any non-zero value; the unnamed last argument is ignored.
        vp.updateFullRange(text(id), minValue, maxValue, keepSpan != 0);
        return 0;
    });
}

void CViewPortManager_setViewPortLeft(int h, double v)
{
    onViewPort(h, 0, [&](ViewPort& vp) {
        vp.setLeft(v);
        return 0;
    });
}

void CViewPortManager_setViewPortTop(int h, double v)
{
    onViewPort(h, 0, [&](ViewPort& vp) {
        vp.setTop(v);
        return 0;
    });
}

void CViewPortManager_setViewPortWidth(int h, double v)
{
    onViewPort(h, 0, [&](ViewPort& vp) {
        vp.setWidth(v);
        return 0;
    });
}

void CViewPortManager_setViewPortHeight(int h, double v)
{
    onViewPort(h, 0, [&](ViewPort& vp) {
        vp.setHeight(v);
        return 0;
    });
}

void CViewPortManager_setZoomInWidthLimit(int h, double v)
{
    onViewPort(h, 0, [&](ViewPort& vp) {
        vp.setZoomInWidthLimit(v);
        return 0;
    });
}

void CViewPortManager_setZoomInHeightLimit(int h, double v)
{
    onViewPort(h, 0, [&](ViewPort& vp) {
        vp.setZoomInHeightLimit(v);
        return 0;
    });
}

double CViewPortManager_getViewPortLeft(int h)
{
    return onViewPort(h, 0, [&](ViewPort& vp) { return vp.left; });
}

double CViewPortManager_getViewPortTop(int h)
{
    return onViewPort(h, 0, [&](ViewPort& vp) { return vp.top; });
}

double CViewPortManager_getViewPortWidth(int h)
{
    // The fallback for width and height is 1 and not 0, so a caller can still divide by the result
    // after a bad handle.
    return onViewPort(h, 1, [&](ViewPort& vp) { return vp.width; });
}

double CViewPortManager_getViewPortHeight(int h)
{
    return onViewPort(h, 1, [&](ViewPort& vp) { return vp.height; });
}

double CViewPortManager_getValueAtViewPort(int h, const char* id, double ratio, bool isLog)
{
    return onViewPort(h, 0, [&](ViewPort& vp) { return vp.valueAt(text(id), ratio, isLog); });
}

double CViewPortManager_getViewPortAtValue(int h, const char* id, double value, bool isLog)
{
    return onViewPort(h, 0, [&](ViewPort& vp) { return vp.ratioAt(text(id), value, isLog); });
}

// Copies the visible range of the view port into the axis as an explicit scale. It is a snapshot:
// after a zoom or scroll the call has to be made again for the axis to follow.
void CViewPortManager_syncLinearAxisWithViewPort(int h, const char* id, int axis)
{
    ViewPort* vp = viewPortOf(h);
    Axis* a = axisOf(axis);
    if (!vp || !a)
        return;
    const std::string key = text(id);
    // Done before the range is looked up, so the direction is recorded even when the binding
    // itself is postponed.
    vp->markVertical(key, a->vertical);
    ViewPort::Range* r = vp->range(key);
    // Nothing can be shown yet for an unknown range, so the axis is remembered by handle and keeps
    // its current scale until CViewPortManager_commitPendingSyncAxis. It may be destroyed in the
    // meantime, which that call checks.
    if (!r || !r->set) {
        vp->pending.push_back({key, a->handle});
        return;
    }
    double low = 0, high = 0;
    vp->visibleRange(key, low, high);
    a->explicitScale = true;
    a->explicitLow = low;
    a->explicitHigh = high;
    // 0 is what CAxis_setDateScale stores for no step given; a step left from an earlier range
    // could be far too coarse or fine for this one.
    a->explicitStep = 0;
    a->chart->invalidate();
}

} // extern "C"
