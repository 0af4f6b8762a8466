#pragma once
// A control that shows a chart as one image and turns the mouse into view-port commands:
// dragging scrolls, clicking or dragging a box zooms in, clicking zooms out, the wheel zooms
// about the mouse, and image-map hot spots show tooltips and a hand cursor. It never draws a
// chart itself: on every view-port change it notifies its receiver (WM_COMMAND, code 1000), and
// the receiver builds a new chart for the new view port and hands it over with SetChart.
#include "framework/messages.h"
#include "framework/timer_host.h"
#include "scope/chart_wrappers.h"

#include <QImage>
#include <QRect>
#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

namespace scope {

class CChartViewer : public QWidget, public ViewPortManager, public fw::TimerHost {
public:
    static constexpr unsigned kWmCommand = 0x0111;
    // Notification codes, in the high word of the WM_COMMAND wParam.
    static constexpr int kClicked = 0;
    static constexpr int kDoubleClicked = 1;
    static constexpr int kViewPortChanged = 1000;
    static constexpr int kMouseMoveChart = 1001;
    static constexpr int kMouseLeaveChart = 1002;
    static constexpr int kMouseMovePlotArea = 1003;
    static constexpr int kMouseLeavePlotArea = 1004;
    // Mouse modes.
    static constexpr int kModeDefault = 0;
    static constexpr int kModeScroll = 1;
    static constexpr int kModeZoomIn = 3;
    static constexpr int kModeZoomOut = 4;
    static constexpr int kUpdateTimer = 1;
    static constexpr int kMouseMoveTimer = 2;

    explicit CChartViewer(QWidget* parent = nullptr);
    ~CChartViewer() override;
    CChartViewer(const CChartViewer&) = delete;
    CChartViewer& operator=(const CChartViewer&) = delete;

    // Where notifications go: WM_COMMAND with wParam = (code << 16) | control id and lParam =
    // this viewer, each sent synchronously.
    void SetNotifyReceiver(fw::MessageReceiver* receiver, int controlId);
    int GetControlId() const { return m_controlId; }
    // Milliseconds of a monotonic clock; tests give their own.
    void SetClock(std::function<uint64_t()> clock);

    virtual void SetChart(BaseChart* chart);
    virtual BaseChart* GetChart() const { return m_chart; }
    // A second control repainted on every view-port change of the chart (none by default).
    virtual void SetViewPortControl(QWidget* control) { m_viewPortControl = control; }
    virtual QWidget* GetViewPortControl() const { return m_viewPortControl; }
    virtual void SetImageMap(const char* imageMap);
    virtual ImageMapHandler* GetImageMapHandler() const { return m_imageMap.get(); }
    virtual void SetDefaultToolTip(const QString& text) { m_defaultToolTip = text; }
    virtual QString GetDefaultToolTip() const { return m_defaultToolTip; }
    virtual void SetSelectionBorderWidth(int width) { m_borderWidth = width; }
    virtual int GetSelectionBorderWidth() const { return m_borderWidth; }
    // A COLORREF (0x00BBGGRR).
    virtual void SetSelectionBorderColor(uint32_t color);
    virtual uint32_t GetSelectionBorderColor() const { return m_borderColor; }
    virtual void SetMouseMode(int mode) { m_mouseMode = mode; }
    virtual int GetMouseMode() const { return m_mouseMode; }
    virtual void SetZoomDirection(int direction) { m_zoomDirection = direction; }
    virtual int GetZoomDirection() const { return m_zoomDirection; }
    virtual void SetScrollDirection(int direction) { m_scrollDirection = direction; }
    virtual int GetScrollDirection() const { return m_scrollDirection; }
    virtual void SetZoomInRatio(double ratio) { m_zoomInRatio = ratio; }
    virtual double GetZoomInRatio() const { return m_zoomInRatio; }
    virtual void SetZoomOutRatio(double ratio) { m_zoomOutRatio = ratio; }
    virtual double GetZoomOutRatio() const { return m_zoomOutRatio; }
    virtual void SetWheelZoomRatio(double ratio) { m_wheelZoomRatio = ratio; }
    virtual double GetWheelZoomRatio() const { return m_wheelZoomRatio; }
    virtual void SetMinimumDrag(int pixels) { m_minimumDrag = pixels; }
    virtual int GetMinimumDrag() const { return m_minimumDrag; }
    virtual void SetUpdateInterval(int ms) { m_updateInterval = ms; }
    virtual int GetUpdateInterval() const { return m_updateInterval; }
    virtual bool NeedsChartUpdate() const { return m_pendingChartUpdate; }
    virtual bool NeedsImageMapUpdate() const { return m_pendingImageMapUpdate; }
    virtual bool IsMouseOnPlotArea() const;
    virtual bool IsInMouseMove() const { return m_inMouseMove; }
    virtual bool IsMouseDown() const { return m_mouseDown; }
    virtual void UpdateViewPort(bool needUpdateChart, bool needUpdateImageMap);
    virtual void UpdateDisplay();
    virtual bool OnMouseWheelZoom(int x, int y, int delta);
    // The notification code on which the chart's dynamic layer is removed (1002 leaving the
    // control, 1004 leaving the plot area); -1 removes it now.
    virtual void RemoveDynamicLayer(int notificationCode);
    virtual int GetChartMouseX() const;
    virtual int GetChartMouseY() const;
    virtual int GetPlotAreaMouseX() const;
    virtual int GetPlotAreaMouseY() const;

    // The edges of a zoom box given by a corner and a signed width and height, each `border`
    // pixels wide: top, left, bottom, right.
    static std::array<QRect, 4> ZoomBoxEdges(QPoint corner, int width, int height, int border);

    // What is on screen, for tests and the scope's own checks.
    const QImage& DisplayedImage() const { return m_image; }
    bool IsZoomBoxVisible() const { return m_zoomBoxVisible; }
    QRect ZoomBoxRect() const { return m_zoomBox; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void OnTimer(int id) override;

private:
    void Notify(int code);
    void DisplayChart();
    void ProcessMouseMove(unsigned keyFlags, int x, int y);
    void ProcessDeferredMove();
    void DragStep(int x, int y);
    bool DragTest(int direction, int x, int y) const;
    void ShowZoomBox(QPoint corner, int width, int height);
    void HideZoomBox();
    void RemoveDynamicLayerNow();
    void UpdateCursor();
    uint64_t Now() const;

    fw::MessageReceiver* m_receiver = nullptr;
    int m_controlId = 0;
    std::function<uint64_t()> m_clock;

    BaseChart* m_chart = nullptr;
    std::unique_ptr<ImageMapHandler> m_imageMap;
    QString m_defaultToolTip;
    uint32_t m_borderColor = 0;
    int m_borderWidth = 2;
    int m_mouseMode = kModeDefault;
    int m_zoomDirection = 0;
    int m_scrollDirection = 0;
    double m_zoomInRatio = 2.0;
    double m_zoomOutRatio = 0.5;
    double m_wheelZoomRatio = 1.0;
    int m_minimumDrag = 5;
    int m_updateInterval = 20;
    bool m_pendingChartUpdate = false;
    bool m_pendingImageMapUpdate = false;
    int m_hotSpot = -1;
    bool m_handCursor = false;
    bool m_onPlotArea = false;
    bool m_mouseDown = false;
    bool m_movedWhileDown = false;
    bool m_trackingLeave = false;
    bool m_inMouseMove = false;
    QPoint m_press;
    bool m_zoomBoxVisible = false;
    QRect m_zoomBox;
    bool m_updateDelayRunning = false;
    int m_displayState = 0; // 0 normal, 1 inside an update, 2 a chart waits to be shown
    std::unique_ptr<BaseChart> m_pendingCopy;
    bool m_hasProcessedMove = false;
    uint64_t m_lastMoveTime = 0;
    bool m_deferredWaiting = false;
    unsigned m_deferredFlags = 0;
    QPoint m_deferredPos;
    bool m_wheelImageMapRefresh = false;
    bool m_hasMousePosition = false;
    int m_lastX = -1;
    int m_lastY = -1;
    bool m_inExtendedPlotArea = false;
    int m_dynamicLayerEvent = 0;
    QWidget* m_viewPortControl = nullptr;
    QImage m_image;
};

} // namespace scope
