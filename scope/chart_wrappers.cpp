/*
 * Turns engine handles into wrapper objects and decides how long they live. Most getters ask the
 * engine for a handle and pass it to wrapCached or wrapLatest, which reuse a wrapper with that
 * handle or make one and register it with AddOwned. The caches just borrow pointers; the
 * container's list does the deleting. The engine chart is held by a count shared between BaseChart
 * copies and is destroyed by the last copy, before that copy's own wrappers are deleted.
 */
#include "scope/chart_wrappers.h"

#include <cstring>

namespace scope {

namespace {

// Appends to a cache array; it grows to 10 first, then doubles.
template <class T> void append(T**& array, int& count, int& capacity, T* item)
{
    if (count == capacity) {
        const int grown = capacity < 10 ? 10 : capacity * 2;
        T** bigger = new T*[static_cast<std::size_t>(grown)];
        // On the first call array is still null, and memcpy must not be given a null pointer even
        // for zero bytes.
        if (count > 0)
            std::memcpy(bigger, array, sizeof(T*) * static_cast<std::size_t>(count));
        delete[] array;
        array = bigger;
        capacity = grown;
    }
    array[count++] = item;
}

// The one wrapper of a chart handle: the cached one, or a new one that the owner keeps and the
// cache remembers. A zero handle has none.
template <class T>
T* wrapCached(GarbageContainer& owner, T**& array, int& count, int& capacity, int handle)
{
    if (!handle)
        return nullptr;
    for (int i = 0; i < count; ++i)
        if (array[i]->getHandle() == handle)
            return array[i];
    auto* wrapper = new T(handle);
    owner.AddOwned(wrapper);
    append(array, count, capacity, wrapper);
    return wrapper;
}

// The wrapper of the handle a getter gave last: kept while the getter gives the same handle, else
// a new one that the owner keeps. A zero handle has none.
template <class T> T* wrapLatest(GarbageContainer& owner, T*& latest, int handle)
{
    if (!handle)
        return nullptr;
    if (latest && latest->getHandle() == handle)
        return latest;
    // The earlier wrapper is not deleted here: it stays in the owner's list, so pointers already
    // handed out remain valid until the owner dies. Handles 5, 5, 7, 5 give three wrappers, since
    // just the last one is remembered.
    latest = new T(handle);
    owner.AddOwned(latest);
    return latest;
}

} // namespace

GarbageContainer::~GarbageContainer()
{
    while (m_head) {
        Node* node = m_head;
        // Moves on before deleting, as next is gone once the node is. Deleting the object may run
        // another container's destructor, such as an Axis freeing its label boxes.
        m_head = node->next;
        delete node->object;
        delete node;
    }
}

void GarbageContainer::AddOwned(AutoDestroy* object) { m_head = new Node{object, m_head}; }

std::unique_ptr<TTFText> DrawArea::text3(const char* text, const char* font, double fontSize)
{
    const int handle = CDrawArea_text3(m_handle, text, font, fontSize);
    return handle ? std::make_unique<TTFText>(handle) : nullptr;
}

TextBox* Axis::setLabelStyle(const char* font, double fontSize, int fontColor, double fontAngle)
{
    const int handle = CAxis_setLabelStyle(m_handle, font, fontSize, fontColor, fontAngle);
    if (!handle)
        return nullptr;
    auto* box = new TextBox(handle);
    AddOwned(box);
    return box;
}

Axis* DataSet::getUseYAxis() { return wrapLatest(*this, m_yAxis, CDataSet_getUseYAxis(m_handle)); }

// Frees just the pointer array; the data set wrappers die afterwards, in the GarbageContainer base
// destructor.
Layer::~Layer() { delete[] m_dataSets; }

DataSet* Layer::addDataSet(DoubleArray data, int color, const char* name)
{
    return WrapDataSet(CLayer_addDataSet(m_handle, data.data, data.len, color, name));
}

DataSet* Layer::WrapDataSet(int handle)
{
    return wrapCached(*this, m_dataSets, m_dataSetCount, m_dataSetCapacity, handle);
}

BaseChart::BaseChart() : m_refCount(new int(1)) {}

BaseChart::BaseChart(const BaseChart& other)
    : GarbageContainer(other), m_handle(other.m_handle), m_refCount(other.m_refCount)
{
    ++*m_refCount;
}

BaseChart::~BaseChart()
{
    // With one copy the count is 2; the first of the two objects to die brings it to 1, the second
    // to 0, which destroys the engine chart. ~GarbageContainer runs after this body, so the
    // destructor of an owned wrapper must not use the chart's handles.
    if (--*m_refCount == 0) {
        if (m_handle)
            CBaseChart_destroy(m_handle);
        delete m_refCount;
    }
}

MemBlock BaseChart::makeChartImage(int format)
{
    const char* data = nullptr;
    int length = 0;
    // A failed call gives an empty block: null data, length 0. On success the block points at the
    // bytes without owning them.
    if (!CBaseChart_makeChart2(m_handle, format, &data, &length))
        return MemBlock();
    return MemBlock(data, length);
}

LegendBox* BaseChart::addLegend(int x, int y, bool vertical, const char* font, double fontSize)
{
    const int handle = CBaseChart_addLegend(m_handle, x, y, vertical, font, fontSize);
    if (!handle)
        return nullptr;
    auto* legend = new LegendBox(handle);
    AddOwned(legend);
    return legend;
}

DrawArea* BaseChart::WrapDrawArea(int handle) { return wrapLatest(*this, m_drawArea, handle); }

PieChart::PieChart(int width, int height, int bgColor, int edgeColor, int raisedEffect)
    : m_pie(CPieChart_create(width, height, bgColor, edgeColor, raisedEffect))
{
    // BaseChart is built before m_pie exists, so its handle starts at 0 and is filled in here.
    SetHandle(PieChart2BaseChart(m_pie));
}

XYChart::XYChart(int width, int height, int bgColor, int edgeColor, int raisedEffect)
    : m_xy(CXYChart_create(width, height, bgColor, edgeColor, raisedEffect))
{
    SetHandle(XYChart2BaseChart(m_xy));
}

XYChart::~XYChart()
{
    delete[] m_layers;
    delete[] m_axes;
}

PlotArea* XYChart::setPlotArea(int x, int y, int width, int height, int bgColor, int altBgColor,
                               int edgeColor, int hGridColor, int vGridColor)
{
    return WrapPlotArea(CXYChart_setPlotArea(m_xy, x, y, width, height, bgColor, altBgColor,
                                             edgeColor, hGridColor, vGridColor));
}

LineLayer* XYChart::addLineLayer2(int dataCombineMethod, int depth)
{
    const int handle = CXYChart_addLineLayer2(m_xy, dataCombineMethod, depth);
    if (!handle)
        return nullptr;
    // Owned by the chart but not entered in m_layers, so getLayerByZ does not search it.
    auto* layer = new LineLayer(handle);
    AddOwned(layer);
    return layer;
}

Axis* XYChart::WrapAxis(int handle)
{
    return wrapCached(*this, m_axes, m_axisCount, m_axisCapacity, handle);
}

Layer* XYChart::WrapLayer(int handle)
{
    return wrapCached(*this, m_layers, m_layerCount, m_layerCapacity, handle);
}

PlotArea* XYChart::WrapPlotArea(int handle) { return wrapLatest(*this, m_plotArea, handle); }

} // namespace scope
