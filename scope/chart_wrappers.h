/*
 * Wraps the integer handles of a C charting engine in C++ classes with scoped lifetime. A call
 * passes the stored handle to an engine function; when the answer is another engine object, it
 * usually comes back as a wrapper held in the caller's GarbageContainer list. Derived kinds store
 * one handle per class level, since the engine functions of each level take their own kind of
 * handle. BaseChart shares its engine chart between copies by a count, while TTFText,
 * ImageMapHandler and ViewPortManager destroy their own handles. Raw wrapper pointers are
 * borrowed: don't delete them or use them after their owner.
 */
#pragma once
// Object face of the chart engine: one class per engine object kind, each holding its handle and
// forwarding to the engine's C functions. Every wrapper a chart hands out is owned by that chart
// (or by the sub-object that made it) and dies with it; asking twice for the same engine object
// gives the same wrapper.
#include "chart/chart_api.h"

#include <memory>
#include <vector>

namespace scope {

// A pointer and a length, with no ownership and no copy, so the memory must outlive each use. The
// constructors are implicit, which lets a vector be passed straight to a DoubleArray parameter.
template <class T> struct ArrayRef {
    ArrayRef() = default;
    ArrayRef(const T* d, int n) : data(d), len(n) {}
    // Takes the vector's current buffer, so growing the vector afterwards can leave data dangling.
    // Three elements give len 3; an empty vector gives len 0, and data may then be null or not.
    ArrayRef(const std::vector<T>& v) : data(v.data()), len(static_cast<int>(v.size())) {}
    const T* data = nullptr;
    int len = 0;
};
using DoubleArray = ArrayRef<double>;
using MemBlock = ArrayRef<char>;

// Colour constants of the engine (alpha inverted: 0xFF.. is transparent).
namespace ChartColor {
// The value does not fit a signed int; the cast keeps the bits and gives -16777216. Compare
// colours for equality, not by size.
constexpr int Transparent = static_cast<int>(0xFF000000u);
constexpr int BackgroundColor = static_cast<int>(0xFFFF0000u);
constexpr int LineColor = static_cast<int>(0xFFFF0001u);
constexpr int TextColor = static_cast<int>(0xFFFF0002u);
} // namespace ChartColor

// Common base that lets GarbageContainer delete wrappers of different types. The virtual
// destructor makes the delete reach the real type; without it an owned Layer would not free its
// array or its own wrappers.
class AutoDestroy {
public:
    virtual ~AutoDestroy() = default;
};

// Owns wrappers: they die, newest first, with the container.
class GarbageContainer {
public:
    GarbageContainer() = default;
    // A copy owns nothing of the original's.
    GarbageContainer(const GarbageContainer&) {}
    // Refused because both containers would hold the same list and delete it twice.
    GarbageContainer& operator=(const GarbageContainer&) = delete;
    ~GarbageContainer();
    // Takes ownership of an object made with new. Add an object once: there is no duplicate check,
    // and a second entry would delete it twice. Ownership cannot be taken back.
    void AddOwned(AutoDestroy* object);

private:
    struct Node {
        AutoDestroy* object;
        Node* next;
    };
    Node* m_head = nullptr;
};

class Axis;
class DataSet;
class TextBox;
class LegendBox;
class TTFText;

// Root of the box family. Making a LegendBox converts its handle step by step, with
// LegendBox2TextBox, TextBox2Box and Box2DrawObj, and each class keeps the handle of its own
// level. All of them are plain ints, so the compiler will not notice when a function gets the
// handle of another level.
class DrawObj : public AutoDestroy {
public:
    explicit DrawObj(int handle) : m_drawObj(handle) {}
    int getDrawObjHandle() const { return m_drawObj; }

private:
    int m_drawObj;
};

class Box : public DrawObj {
public:
    explicit Box(int handle) : DrawObj(Box2DrawObj(handle)), m_box(handle) {}
    void setBackground(int color, int edgeColor = -1, int raisedEffect = 0)
    {
        CBox_setBackground(m_box, color, edgeColor, raisedEffect);
    }

private:
    int m_box;
};

class TextBox : public Box {
public:
    explicit TextBox(int handle) : Box(TextBox2Box(handle)), m_textBox(handle) {}

private:
    int m_textBox;
};

class LegendBox : public TextBox {
public:
    explicit LegendBox(int handle) : TextBox(LegendBox2TextBox(handle)), m_legend(handle) {}
    void setLineStyleKey(bool b = true) { CLegendBox_setLineStyleKey(m_legend, b); }

private:
    int m_legend;
};

// Sole owner of an engine text object. It is not an AutoDestroy and cannot go in a chart's list,
// so text3 hands it out in a unique_ptr. Copying is off because two wrappers would destroy one
// handle twice.
class TTFText {
public:
    explicit TTFText(int handle) : m_handle(handle) {}
    ~TTFText() { CTTFText_destroy(m_handle); }
    TTFText(const TTFText&) = delete;
    TTFText& operator=(const TTFText&) = delete;
    void draw(int x, int y, int color, int alignment = 7)
    {
        CTTFText_draw(m_handle, x, y, color, alignment);
    }
    int getWidth() const { return CTTFText_getWidth(m_handle); }
    int getHeight() const { return CTTFText_getHeight(m_handle); }

private:
    int m_handle;
};

class DrawArea : public AutoDestroy {
public:
    // With owns set, the destructor also destroys the engine object. Areas wrapped by BaseChart
    // use the default false; pass true just for a handle that nothing else destroys.
    explicit DrawArea(int handle, bool owns = false) : m_handle(handle), m_owns(owns) {}
    ~DrawArea() override
    {
        if (m_owns)
            CDrawArea_destroy(m_handle);
    }
    int getHandle() const { return m_handle; }
    void circle(int cx, int cy, int rx, int ry, int edgeColor, int fillColor)
    {
        CDrawArea_circle(m_handle, cx, cy, rx, ry, edgeColor, fillColor);
    }
    void hline(int x1, int x2, int y, int c) { CDrawArea_hline(m_handle, x1, x2, y, c); }
    void vline(int y1, int y2, int x, int c) { CDrawArea_vline(m_handle, y1, y2, x, c); }
    int dashLineColor(int color, int patternCode = 0x0505)
    {
        return CDrawArea_dashLineColor(m_handle, color, patternCode);
    }
    // The caller owns the text object.
    std::unique_ptr<TTFText> text3(const char* text, const char* font, double fontSize);

private:
    int m_handle;
    bool m_owns;
};

class PlotArea : public AutoDestroy {
public:
    explicit PlotArea(int handle) : m_handle(handle) {}
    int getHandle() const { return m_handle; }
    int getLeftX() const { return CPlotArea_getLeftX(m_handle); }
    int getTopY() const { return CPlotArea_getTopY(m_handle); }
    int getRightX() const { return CPlotArea_getRightX(m_handle); }
    int getBottomY() const { return CPlotArea_getBottomY(m_handle); }
    int getWidth() const { return CPlotArea_getWidth(m_handle); }

private:
    int m_handle;
};

// Both owned and owner: a chart or data set deletes it through AutoDestroy, and its
// GarbageContainer part then deletes the boxes made by setLabelStyle.
class Axis : public AutoDestroy, public GarbageContainer {
public:
    explicit Axis(int handle) : m_handle(handle) {}
    int getHandle() const { return m_handle; }
    void setAutoScale(double topExtension = 0.1, double bottomExtension = 0.1,
                      double zeroAffinity = 0.8)
    {
        CAxis_setAutoScale(m_handle, topExtension, bottomExtension, zeroAffinity);
    }
    void setColors(int axisColor, int labelColor = ChartColor::TextColor, int titleColor = -1,
                   int tickColor = -1)
    {
        CAxis_setColors(m_handle, axisColor, labelColor, titleColor, tickColor);
    }
    void setDateScale(double lowerLimit, double upperLimit, double majorTickInc = 0,
                      double minorTickInc = 0)
    {
        CAxis_setDateScale(m_handle, lowerLimit, upperLimit, majorTickInc, minorTickInc);
    }
    void setLabelFormat(const char* format) { CAxis_setLabelFormat(m_handle, format); }
    // Gives null when the engine returns handle 0. Each successful call makes another box owned by
    // the axis, so keep the pointer instead of calling again to reach it.
    TextBox* setLabelStyle(const char* font = "arialbd.ttf", double fontSize = 8,
                           int fontColor = ChartColor::TextColor, double fontAngle = 0);
    void setMinTickInc(double inc) { CAxis_setMinTickInc(m_handle, inc); }
    void setTickDensity(int majorTickSpacing, int minorTickSpacing = -1)
    {
        CAxis_setTickDensity(m_handle, majorTickSpacing, minorTickSpacing);
    }
    void setTickLength(int length) { CAxis_setTickLength(m_handle, length); }
    const char* getFormattedLabel(double v, const char* format = nullptr)
    {
        return CAxis_getFormattedLabel(m_handle, v, format);
    }

private:
    int m_handle;
};

class DataSet : public AutoDestroy, public GarbageContainer {
public:
    explicit DataSet(int handle) : m_handle(handle) {}
    int getHandle() const { return m_handle; }
    int getDataColor() const { return CDataSet_getDataColor(m_handle); }
    const char* getDataName() const { return CDataSet_getDataName(m_handle); }
    // The index goes to the engine as given; no range check is made here or in getValue.
    double getPosition(int i) const { return CDataSet_getPosition(m_handle, i); }
    double getValue(int i) const { return CDataSet_getValue(m_handle, i); }
    // The axis wrapper belongs to this data set and is a different object from the one the chart's
    // yAxis() gives, even for the same engine axis. Compare getHandle(), not pointers.
    Axis* getUseYAxis();

private:
    int m_handle;
    Axis* m_yAxis = nullptr;
};

// Finds data set wrappers by handle in m_dataSets, while the GarbageContainer base owns them.
// Copying is off because two layers would free the same array.
class Layer : public AutoDestroy, public GarbageContainer {
public:
    explicit Layer(int handle) : m_handle(handle) {}
    ~Layer() override;
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;
    int getHandle() const { return m_handle; }
    DataSet* addDataSet(DoubleArray data, int color = -1, const char* name = nullptr);
    // Shares one cache with getDataSetByZ and addDataSet, so the same handle gives the same
    // pointer whichever way it was reached. Handle 0 gives null.
    DataSet* getDataSet(int dataSet) { return WrapDataSet(CLayer_getDataSet(m_handle, dataSet)); }
    DataSet* getDataSetByZ(int z) { return WrapDataSet(CLayer_getDataSetByZ(m_handle, z)); }
    int getDataSetCount() const { return CLayer_getDataSetCount(m_handle); }
    int getXIndexOf(double xValue, double tolerance = 0)
    {
        return CLayer_getXIndexOf(m_handle, xValue, tolerance);
    }
    void setLineWidth(int w) { CLayer_setLineWidth(m_handle, w); }
    void setXData(DoubleArray data) { CLayer_setXData(m_handle, data.data, data.len); }

private:
    DataSet* WrapDataSet(int handle);
    int m_handle;
    // Room for m_dataSetCapacity pointers, of which the first m_dataSetCount are set; null until
    // the first data set is wrapped.
    DataSet** m_dataSets = nullptr;
    int m_dataSetCount = 0;
    int m_dataSetCapacity = 0;
};

class LineLayer : public Layer {
public:
    explicit LineLayer(int handle) : Layer(LineLayer2Layer(handle)), m_lineLayer(handle) {}
    void setFastLineMode(bool b = true) { CLineLayer_setFastLineMode(m_lineLayer, b); }

private:
    int m_lineLayer;
};

// Holds the engine chart that its copies share. A BaseChart made from an XYChart takes the handle
// and the count but not the wrappers: the engine chart outlives the XYChart, while wrapper
// pointers got from the XYChart die with it.
class BaseChart : public GarbageContainer {
public:
    // Starts with handle 0 and a count of 1; the derived constructor then supplies the handle
    // through SetHandle.
    BaseChart();
    // A copy keeps the engine chart alive until the last copy dies; it owns no wrappers.
    BaseChart(const BaseChart& other);
    // An assigned or moved chart would be destroyed twice or leak: neither is allowed.
    BaseChart& operator=(const BaseChart&) = delete;
    BaseChart(BaseChart&&) = delete;
    BaseChart& operator=(BaseChart&&) = delete;
    virtual ~BaseChart();

    int GetHandle() const { return m_handle; }
    void setSize(int width, int height) { CBaseChart_setSize(m_handle, width, height); }
    int getWidth() const { return CBaseChart_getWidth(m_handle); }
    int getHeight() const { return CBaseChart_getHeight(m_handle); }
    // Shares the single m_drawArea slot with initDynamicLayer and makeChart. When one of them
    // gives a different handle, a new wrapper takes the slot and the earlier one lives on until
    // the chart dies.
    DrawArea* getDrawArea() { return WrapDrawArea(CBaseChart_getDrawArea(m_handle)); }
    DrawArea* initDynamicLayer() { return WrapDrawArea(CBaseChart_initDynamicLayer(m_handle)); }
    void removeDynamicLayer() { CBaseChart_removeDynamicLayer(m_handle); }
    DrawArea* makeChart() { return WrapDrawArea(CBaseChart_makeChart3(m_handle)); }
    MemBlock makeChartImage(int format);
    const char* formatValue(double value, const char* format)
    {
        return CBaseChart_formatValue(m_handle, value, format);
    }
    int linearGradientColor(int startX, int startY, int endX, int endY, int startColor,
                            int endColor, bool periodic = false)
    {
        return CBaseChart_linearGradientColor(m_handle, startX, startY, endX, endY, startColor,
                                              endColor, periodic);
    }
    LegendBox* addLegend(int x, int y, bool vertical = true, const char* font = nullptr,
                         double fontSize = 10);
    void setOutputOptions(const char* options) { CBaseChart_setOutputOptions(m_handle, options); }
    void setTransparentColor(int c) { CBaseChart_setTransparentColor(m_handle, c); }
    const char* getChartMetrics() { return CBaseChart_getChartMetrics(m_handle); }

protected:
    // Call it before a copy is made: a copy takes the handle by value, so a later change would not
    // reach it.
    void SetHandle(int handle) { m_handle = handle; }

private:
    DrawArea* WrapDrawArea(int handle);
    int m_handle = 0;
    int* m_refCount;
    DrawArea* m_drawArea = nullptr;
};

class PieChart : public BaseChart {
public:
    PieChart(int width, int height, int bgColor = ChartColor::BackgroundColor,
             int edgeColor = ChartColor::Transparent, int raisedEffect = 0);
    PieChart(const PieChart&) = delete;
    PieChart& operator=(const PieChart&) = delete;

private:
    // Handle of the pie kind; BaseChart's functions use the one converted by PieChart2BaseChart,
    // and destruction goes through that one too.
    int m_pie;
};

// Calls to CXYChart functions take m_xy, while inherited methods use the converted base handle.
// Axes and layers are cached by handle; for the plot area just the latest wrapper is remembered.
class XYChart : public BaseChart {
public:
    XYChart(int width, int height, int bgColor = ChartColor::BackgroundColor,
            int edgeColor = ChartColor::Transparent, int raisedEffect = 0);
    ~XYChart() override;
    // Only the base chart is copied (it counts references); an XY chart's caches are its own.
    XYChart(const XYChart&) = delete;
    XYChart& operator=(const XYChart&) = delete;

    // With inverted alpha a top byte of 0 is opaque, so the default 0xC0C0C0 draws grey horizontal
    // grid lines, while the vertical ones default to transparent.
    PlotArea* setPlotArea(int x, int y, int width, int height,
                          int bgColor = ChartColor::Transparent, int altBgColor = -1,
                          int edgeColor = -1, int hGridColor = 0xC0C0C0,
                          int vGridColor = ChartColor::Transparent);
    PlotArea* getPlotArea() { return WrapPlotArea(CXYChart_getPlotArea(m_xy)); }
    Axis* xAxis() { return WrapAxis(CXYChart_xAxis(m_xy)); }
    Axis* yAxis() { return WrapAxis(CXYChart_yAxis(m_xy)); }
    LineLayer* addLineLayer2(int dataCombineMethod = 0, int depth = 0);
    int getLayerCount() const { return CXYChart_getLayerCount(m_xy); }
    // Looked up by handle, not by i, so a changed z order still leads to the right wrapper. Handle
    // 0 gives null.
    Layer* getLayerByZ(int i) { return WrapLayer(CXYChart_getLayerByZ(m_xy, i)); }
    double getNearestXValue(double xCoor) const { return CXYChart_getNearestXValue(m_xy, xCoor); }
    int getXCoor(double v) const { return CXYChart_getXCoor(m_xy, v); }
    double getXValue(int xCoor) const { return CXYChart_getXValue(m_xy, xCoor); }
    // A null axis is passed as handle 0. Use the same axis here and in getYValue when converting
    // back and forth, as each axis can have its own scale.
    int getYCoor(double v, const Axis* yAxis = nullptr) const
    {
        return CXYChart_getYCoor(m_xy, v, yAxis ? yAxis->getHandle() : 0);
    }
    double getYValue(int yCoor, const Axis* yAxis = nullptr) const
    {
        return CXYChart_getYValue(m_xy, yCoor, yAxis ? yAxis->getHandle() : 0);
    }
    void setClipping(int margin = 0) { CXYChart_setClipping(m_xy, margin); }

private:
    Axis* WrapAxis(int handle);
    Layer* WrapLayer(int handle);
    PlotArea* WrapPlotArea(int handle);
    int m_xy;
    PlotArea* m_plotArea = nullptr;
    // Lookup arrays for layers here and axes below. The wrappers in them belong to the base
    // container, which deletes them after ~XYChart has freed the arrays.
    Layer** m_layers = nullptr;
    int m_layerCount = 0;
    int m_layerCapacity = 0;
    Axis** m_axes = nullptr;
    int m_axisCount = 0;
    int m_axisCapacity = 0;
};

class Chart {
public:
    // Fractional position of a value in an ascending array, clamped to the array.
    static double bSearch(DoubleArray a, double v) { return CChart_bSearch(a.data, a.len, v); }
};

// Owns one engine handler from construction to destruction. The map text is given just at
// construction, so a new map needs a new object.
class ImageMapHandler {
public:
    explicit ImageMapHandler(const char* imageMap) : m_handle(CImageMapHandler_create(imageMap)) {}
    ~ImageMapHandler() { CImageMapHandler_destroy(m_handle); }
    ImageMapHandler(const ImageMapHandler&) = delete;
    ImageMapHandler& operator=(const ImageMapHandler&) = delete;
    int getHotSpot(int x, int y) { return CImageMapHandler_getHotSpot(m_handle, x, y); }
    const char* getValue(const char* key) { return CImageMapHandler_getValue(m_handle, key); }

private:
    int m_handle;
};

// Owns the engine's view-port state; CChartViewer takes it in as a base class. The methods forward
// to the engine and neither redraw nor notify, which is left to the derived class or the caller.
// The destructor is not virtual, so don't delete a derived object through a pointer to this class.
class ViewPortManager {
public:
    ViewPortManager() : m_vpm(CViewPortManager_create()) {}
    ~ViewPortManager() { CViewPortManager_destroy(m_vpm); }
    ViewPortManager(const ViewPortManager&) = delete;
    ViewPortManager& operator=(const ViewPortManager&) = delete;

    int getViewPortHandle() const { return m_vpm; }
    void setChartMetrics(const char* metrics) { CViewPortManager_setChartMetrics(m_vpm, metrics); }
    // Takes the base handle, so an XYChart or a PieChart will do; a null chart is passed as 0.
    void commitPendingSyncAxis(BaseChart* c)
    {
        CViewPortManager_commitPendingSyncAxis(m_vpm, c ? c->GetHandle() : 0);
    }
    void validateViewPort() { CViewPortManager_validateViewPort(m_vpm); }
    void startDrag() { CViewPortManager_startDrag(m_vpm); }
    bool dragTo(int direction, int dx, int dy)
    {
        return CViewPortManager_dragTo(m_vpm, direction, dx, dy);
    }
    bool canZoomIn(int direction) const { return CViewPortManager_canZoomIn(m_vpm, direction); }
    bool canZoomOut(int direction) const { return CViewPortManager_canZoomOut(m_vpm, direction); }
    // The result is the engine's own answer, passed on unchanged, as in dragTo, zoomTo and
    // zoomAround.
    bool zoomAt(int direction, int x, int y, double ratio)
    {
        return CViewPortManager_zoomAt(m_vpm, direction, x, y, ratio);
    }
    bool zoomTo(int direction, int x1, int y1, int x2, int y2)
    {
        return CViewPortManager_zoomTo(m_vpm, direction, x1, y1, x2, y2);
    }
    bool zoomAround(int x, int y, double xRatio, double yRatio)
    {
        return CViewPortManager_zoomAround(m_vpm, x, y, xRatio, yRatio);
    }
    bool inPlotArea(int x, int y) const { return CViewPortManager_inPlotArea(m_vpm, x, y); }
    bool inExtendedPlotArea(int x, int y) const
    {
        return CViewPortManager_inExtendedPlotArea(m_vpm, x, y);
    }
    int getPlotAreaLeft() const { return CViewPortManager_getPlotAreaLeft(m_vpm); }
    int getPlotAreaTop() const { return CViewPortManager_getPlotAreaTop(m_vpm); }
    int getPlotAreaWidth() const { return CViewPortManager_getPlotAreaWidth(m_vpm); }
    int getPlotAreaHeight() const { return CViewPortManager_getPlotAreaHeight(m_vpm); }
    // The id is passed on unchecked, so use the same spelling in later calls about this range,
    // such as getValueAtViewPort and syncLinearAxisWithViewPort.
    void setFullRange(const char* id, double minValue, double maxValue)
    {
        CViewPortManager_setFullRange(m_vpm, id, minValue, maxValue);
    }
    // Takes a new full range; a non-zero update type keeps the visible span in values.
    void updateFullRangeHV(const char* id, double minValue, double maxValue, int updateType)
    {
        CViewPortManager_updateFullRangeHV(m_vpm, id, minValue, maxValue, updateType, 1);
    }
    void setViewPortLeft(double v) { CViewPortManager_setViewPortLeft(m_vpm, v); }
    void setViewPortTop(double v) { CViewPortManager_setViewPortTop(m_vpm, v); }
    void setViewPortWidth(double v) { CViewPortManager_setViewPortWidth(m_vpm, v); }
    void setViewPortHeight(double v) { CViewPortManager_setViewPortHeight(m_vpm, v); }
    void setZoomInWidthLimit(double v) { CViewPortManager_setZoomInWidthLimit(m_vpm, v); }
    void setZoomInHeightLimit(double v) { CViewPortManager_setZoomInHeightLimit(m_vpm, v); }
    double getViewPortLeft() const { return CViewPortManager_getViewPortLeft(m_vpm); }
    double getViewPortTop() const { return CViewPortManager_getViewPortTop(m_vpm); }
    double getViewPortWidth() const { return CViewPortManager_getViewPortWidth(m_vpm); }
    double getViewPortHeight() const { return CViewPortManager_getViewPortHeight(m_vpm); }
    double getValueAtViewPort(const char* id, double ratio, bool isLog = false) const
    {
        return CViewPortManager_getValueAtViewPort(m_vpm, id, ratio, isLog);
    }
    double getViewPortAtValue(const char* id, double value, bool isLog = false) const
    {
        return CViewPortManager_getViewPortAtValue(m_vpm, id, value, isLog);
    }
    // Passes just the axis handle, with 0 for a null axis; the wrapper itself is not kept.
    void syncLinearAxisWithViewPort(const char* id, Axis* axis)
    {
        CViewPortManager_syncLinearAxisWithViewPort(m_vpm, id, axis ? axis->getHandle() : 0);
    }

private:
    int m_vpm;
};

} // namespace scope
