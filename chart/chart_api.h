#pragma once
// The chart engine's C functions. Every engine object is an opaque 32-bit handle (0 = none); a
// stale handle or one of the wrong kind is refused (the call does nothing and answers 0, false or
// an empty text). Charts, view-port managers, image maps and texts are created and destroyed by
// the caller; everything else belongs to its chart. All calls run on the UI thread.
//
// Colours are 0xAARRGGBB with the alpha inverted: 0x00 opaque, 0xFF transparent (so -1 is
// transparent). 0xFFFF0000 + n refers to palette entry n (0 background, 1 lines, 2 text);
// 0xFFFE0000 + n is a gradient made by CBaseChart_linearGradientColor on that chart.
#include <QImage>

#include <cstdint>

extern "C" {

// Charts.
int CXYChart_create(int width, int height, int bgColor, int edgeColor, int raisedEffect);
int CPieChart_create(int width, int height, int bgColor, int edgeColor, int raisedEffect);
void CBaseChart_destroy(int chart);
int XYChart2BaseChart(int xyChart);
int PieChart2BaseChart(int pieChart);
int LineLayer2Layer(int lineLayer);
int TextBox2Box(int textBox);
int LegendBox2TextBox(int legendBox);
int Box2DrawObj(int box);

void CBaseChart_setSize(int chart, int width, int height);
int CBaseChart_getWidth(int chart);
int CBaseChart_getHeight(int chart);
int CBaseChart_getDrawArea(int chart);
int CBaseChart_initDynamicLayer(int chart);
void CBaseChart_removeDynamicLayer(int chart);
int CBaseChart_makeChart3(int chart);
// Renders and hands out an image; format 4 is a BMP file image (bottom-up, 32-bit BGRA), valid
// until the chart is rendered again or destroyed. False for other formats or a bad handle.
bool CBaseChart_makeChart2(int chart, int format, const char** data, int* length);
const char* CBaseChart_formatValue(int chart, double value, const char* format);
int CBaseChart_linearGradientColor(int chart, int x1, int y1, int x2, int y2, int color1,
                                   int color2, bool periodic);
int CBaseChart_addLegend(int chart, int x, int y, bool vertical, const char* font, double fontSize);
void CBaseChart_setOutputOptions(int chart, const char* options);
void CBaseChart_setTransparentColor(int chart, int color);
const char* CBaseChart_getChartMetrics(int chart);

// XY charts.
int CXYChart_setPlotArea(int chart, int x, int y, int width, int height, int bgColor,
                         int altBgColor, int edgeColor, int hGridColor, int vGridColor);
int CXYChart_getPlotArea(int chart);
int CXYChart_xAxis(int chart);
int CXYChart_yAxis(int chart);
int CXYChart_addLineLayer2(int chart, int dataCombineMethod, int depth);
int CXYChart_getLayerCount(int chart);
int CXYChart_getLayerByZ(int chart, int i);
double CXYChart_getNearestXValue(int chart, double xCoor);
int CXYChart_getXCoor(int chart, double value);
double CXYChart_getXValue(int chart, int xCoor);
int CXYChart_getYCoor(int chart, double value, int yAxis);
double CXYChart_getYValue(int chart, int yCoor, int yAxis);
void CXYChart_setClipping(int chart, int margin);

// Axes.
void CAxis_setAutoScale(int axis, double topExtension, double bottomExtension, double zeroAffinity);
void CAxis_setColors(int axis, int axisColor, int labelColor, int titleColor, int tickColor);
void CAxis_setDateScale(int axis, double lowerLimit, double upperLimit, double majorTickInc,
                        double minorTickInc);
void CAxis_setLabelFormat(int axis, const char* format);
int CAxis_setLabelStyle(int axis, const char* font, double fontSize, int fontColor,
                        double fontAngle);
void CAxis_setMinTickInc(int axis, double inc);
void CAxis_setTickDensity(int axis, int majorTickSpacing, int minorTickSpacing);
void CAxis_setTickLength(int axis, int length);
const char* CAxis_getFormattedLabel(int axis, double value, const char* format);

// Layers and data sets.
int CLayer_addDataSet(int layer, const double* data, int count, int color, const char* name);
int CLayer_getDataSet(int layer, int i);
int CLayer_getDataSetByZ(int layer, int i);
int CLayer_getDataSetCount(int layer);
int CLayer_getXIndexOf(int layer, double xValue, double tolerance);
void CLayer_setLineWidth(int layer, int width);
void CLayer_setXData(int layer, const double* data, int count);
void CLineLayer_setFastLineMode(int lineLayer, bool fast);
int CDataSet_getDataColor(int dataSet);
const char* CDataSet_getDataName(int dataSet);
double CDataSet_getPosition(int dataSet, int i);
double CDataSet_getValue(int dataSet, int i);
int CDataSet_getUseYAxis(int dataSet);

// Plot area, boxes, legend.
int CPlotArea_getLeftX(int plotArea);
int CPlotArea_getTopY(int plotArea);
int CPlotArea_getRightX(int plotArea);
int CPlotArea_getBottomY(int plotArea);
int CPlotArea_getWidth(int plotArea);
void CBox_setBackground(int box, int color, int edgeColor, int raisedEffect);
void CLegendBox_setLineStyleKey(int legendBox, bool lineStyle);

// Drawing on a chart.
void CDrawArea_destroy(int drawArea);
void CDrawArea_circle(int drawArea, int cx, int cy, int rx, int ry, int edgeColor, int fillColor);
void CDrawArea_hline(int drawArea, int x1, int x2, int y, int color);
void CDrawArea_vline(int drawArea, int y1, int y2, int x, int color);
int CDrawArea_dashLineColor(int drawArea, int color, int patternCode);
int CDrawArea_text3(int drawArea, const char* text, const char* font, double fontSize);
void CTTFText_destroy(int text);
void CTTFText_draw(int text, int x, int y, int color, int alignment);
int CTTFText_getWidth(int text);
int CTTFText_getHeight(int text);

// Fractional position of value in an ascending array, clamped to 0 .. count - 1 (0 when empty).
double CChart_bSearch(const double* data, int count, double value);

// Image maps.
int CImageMapHandler_create(const char* imageMap);
void CImageMapHandler_destroy(int handler);
int CImageMapHandler_getHotSpot(int handler, int x, int y);
const char* CImageMapHandler_getValue(int handler, const char* key);

// View-port managers.
int CViewPortManager_create();
void CViewPortManager_destroy(int vpm);
void CViewPortManager_setChartMetrics(int vpm, const char* metrics);
void CViewPortManager_commitPendingSyncAxis(int vpm, int chart);
void CViewPortManager_validateViewPort(int vpm);
void CViewPortManager_startDrag(int vpm);
bool CViewPortManager_dragTo(int vpm, int direction, int dx, int dy);
bool CViewPortManager_canZoomIn(int vpm, int direction);
bool CViewPortManager_canZoomOut(int vpm, int direction);
bool CViewPortManager_zoomAt(int vpm, int direction, int x, int y, double ratio);
bool CViewPortManager_zoomTo(int vpm, int direction, int x1, int y1, int x2, int y2);
bool CViewPortManager_zoomAround(int vpm, int x, int y, double xRatio, double yRatio);
bool CViewPortManager_inPlotArea(int vpm, int x, int y);
bool CViewPortManager_inExtendedPlotArea(int vpm, int x, int y);
int CViewPortManager_getPlotAreaLeft(int vpm);
int CViewPortManager_getPlotAreaTop(int vpm);
int CViewPortManager_getPlotAreaWidth(int vpm);
int CViewPortManager_getPlotAreaHeight(int vpm);
void CViewPortManager_setFullRange(int vpm, const char* id, double minValue, double maxValue);
void CViewPortManager_updateFullRangeHV(int vpm, const char* id, double minValue, double maxValue,
                                        int keepSpan, int clampViewPort);
void CViewPortManager_setViewPortLeft(int vpm, double left);
void CViewPortManager_setViewPortTop(int vpm, double top);
void CViewPortManager_setViewPortWidth(int vpm, double width);
void CViewPortManager_setViewPortHeight(int vpm, double height);
void CViewPortManager_setZoomInWidthLimit(int vpm, double limit);
void CViewPortManager_setZoomInHeightLimit(int vpm, double limit);
double CViewPortManager_getViewPortLeft(int vpm);
double CViewPortManager_getViewPortTop(int vpm);
double CViewPortManager_getViewPortWidth(int vpm);
double CViewPortManager_getViewPortHeight(int vpm);
double CViewPortManager_getValueAtViewPort(int vpm, const char* id, double ratio, bool isLog);
double CViewPortManager_getViewPortAtValue(int vpm, const char* id, double value, bool isLog);
void CViewPortManager_syncLinearAxisWithViewPort(int vpm, const char* id, int axis);

} // extern "C"

namespace chart {

// Number of live handles of every kind; tests use it to see that nothing leaks.
int liveHandleCount();

// The rendered chart (made when needed) as an image that shares the engine's pixels; a null
// image for a bad handle.
QImage renderImage(int chart);

} // namespace chart
