/*
 * Shows a rendered chart and turns mouse input into zooming, scrolling and notifications to a
 * receiver. Mouse moves are thinned out, then ProcessMouseMove() applies the drag, notifies and
 * displays the result; view port changes go through UpdateViewPort(), which merges requests within
 * an interval. Both use m_displayState: 0 is idle, 1 is an update with nothing to show yet, 2 an
 * update with a chart copy waiting in m_pendingCopy. DisplayChart() ends such an update and
 * returns the state to 0.
 */
#include "scope/chart_viewer.h"

#include "platform/sys/clock.h"

#include <QCursor>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace scope {

namespace {

// The order counts: chartCursor() draws values up to NoZoom as magnifiers and the rest as arrows,
// and CursorCount sizes its array.
enum CursorKind { ZoomIn, ZoomOut, NoZoom, DragBoth, DragHorizontal, DragVertical, CursorCount };

// The viewer's six cursors, 32 x 32 with the hot spot at (15, 15), made on first use.
const QCursor& chartCursor(CursorKind kind)
{
    // QPixmap needs the application object, so the cursors cannot be made during static
    // initialisation.
    static std::array<QCursor, CursorCount> cursors = [] {
        std::array<QCursor, CursorCount> made;
        for (int k = 0; k < CursorCount; ++k) {
            QPixmap pixmap(32, 32);
            pixmap.fill(Qt::transparent);
            QPainter p(&pixmap);
            p.setRenderHint(QPainter::Antialiasing, true);
            if (k <= NoZoom) {
                // A magnifier: black outline filled white, with a plus, a minus or nothing.
                p.setPen(QPen(Qt::black, 3, Qt::SolidLine, Qt::RoundCap));
                p.drawLine(21, 21, 29, 29);
                p.setPen(QPen(Qt::black, 1.5));
                p.setBrush(Qt::white);
                p.drawEllipse(QPointF(15, 15), 8, 8);
                p.setPen(QPen(Qt::black, 2));
                if (k == ZoomIn || k == ZoomOut)
                    p.drawLine(11, 15, 19, 15);
                if (k == ZoomIn)
                    p.drawLine(15, 11, 15, 19);
            } else {
                // Arrowheads around a dot: black with a white outline.
                QPainterPath path;
                path.addEllipse(QPointF(15, 15), 2.5, 2.5);
                // Adds a closed triangle to path, with the tip repeated as its last point.
                auto head = [&path](QPointF tip, QPointF a, QPointF b) {
                    QPolygonF triangle;
                    triangle << tip << a << b << tip;
                    path.addPolygon(triangle);
                };
                // DragBoth passes this test and the next one, and so gets all four heads.
                if (k != DragVertical) {
                    head({3, 15}, {9, 10}, {9, 20});
                    head({27, 15}, {21, 10}, {21, 20});
                }
                if (k != DragHorizontal) {
                    head({15, 3}, {10, 9}, {20, 9});
                    head({15, 27}, {10, 21}, {20, 21});
                }
                p.setPen(QPen(Qt::white, 2));
                p.setBrush(Qt::black);
                p.drawPath(path);
            }
            // The painter has to finish with the pixmap before the cursor is made from it.
            p.end();
            made[static_cast<std::size_t>(k)] = QCursor(pixmap, 15, 15);
        }
        return made;
    }();
    return cursors[static_cast<std::size_t>(kind)];
}

// Packs buttons and modifiers into one set of bits: left button with Ctrl gives 0x0009.
// ProcessMouseMove() tests the result for zero only.
unsigned keyFlagsOf(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers)
{
    unsigned flags = 0;
    if (buttons & Qt::LeftButton)
        flags |= 0x0001;
    if (buttons & Qt::RightButton)
        flags |= 0x0002;
    if (modifiers & Qt::ShiftModifier)
        flags |= 0x0004;
    if (modifiers & Qt::ControlModifier)
        flags |= 0x0008;
    if (buttons & Qt::MiddleButton)
        flags |= 0x0010;
    return flags;
}

QColor fromColorRef(uint32_t c)
{
    // Red is in the lowest byte: 0x0000FF is red and 0xFF0000 is blue. The top byte is ignored.
    return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF),
                  static_cast<int>((c >> 16) & 0xFF));
}

} // namespace

CChartViewer::CChartViewer(QWidget* parent) : QWidget(parent), m_clock(&trelm::sys::tickMs)
{
    // Without tracking, Qt sends moves only while a button is held, and hovering would go
    // unnoticed.
    setMouseTracking(true);
    setAccessibleName(QStringLiteral("Chart"));
}

CChartViewer::~CChartViewer() = default;

void CChartViewer::SetNotifyReceiver(fw::MessageReceiver* receiver, int controlId)
{
    m_receiver = receiver;
    m_controlId = controlId;
}

void CChartViewer::SetClock(std::function<uint64_t()> clock)
{
    // An empty function selects the default clock, so Now() always has something to call.
    m_clock = clock ? std::move(clock) : std::function<uint64_t()>(&trelm::sys::tickMs);
}

uint64_t CChartViewer::Now() const { return m_clock(); }

void CChartViewer::Notify(int code)
{
    // The code goes into the high 16 bits and the control id into the low 16: code 2 from control
    // 5 gives 0x00020005.
    const fw::WPARAM wParam = (static_cast<fw::WPARAM>(code & 0xFFFF) << 16)
                              | static_cast<fw::WPARAM>(m_controlId & 0xFFFF);
    fw::SendMessage(m_receiver, kWmCommand, wParam, reinterpret_cast<fw::LPARAM>(this));
}

void CChartViewer::SetChart(BaseChart* chart)
{
    m_chart = chart;
    // The old image map describes the old chart, so its hot spots must not outlive it.
    SetImageMap(nullptr);
    if (chart) {
        commitPendingSyncAxis(chart);
        // During an update the display is put off, so the chart is made now, before
        // UpdateDisplay() copies it.
        if (m_displayState != 0)
            chart->makeChart();
    }
    UpdateDisplay();
}

void CChartViewer::SetImageMap(const char* imageMap)
{
    m_imageMap.reset();
    // -1 differs from the 0 used when there is no map, so the next move without buttons or
    // modifiers sets the tool tip afresh.
    m_hotSpot = -1;
    m_handCursor = false;
    if (imageMap && *imageMap)
        m_imageMap = std::make_unique<ImageMapHandler>(imageMap);
}

void CChartViewer::SetSelectionBorderColor(uint32_t color)
{
    m_borderColor = color;
    if (m_zoomBoxVisible)
        update();
}

bool CChartViewer::IsMouseOnPlotArea() const
{
    // m_trackingLeave is true from an enter or move event until the leave event; without it the
    // last position would still count after the mouse has gone.
    return m_trackingLeave && inExtendedPlotArea(GetChartMouseX(), GetChartMouseY());
}

void CChartViewer::UpdateViewPort(bool needUpdateChart, bool needUpdateImageMap)
{
    // A chart request sticks until it is served, while the image map flag takes the latest
    // request's value. (true, false) followed by (false, true) leaves both set.
    if (needUpdateChart)
        m_pendingChartUpdate = true;
    m_pendingImageMapUpdate = needUpdateImageMap;
    // Requests inside the update interval are merged: timer 1 runs them together.
    if (m_updateDelayRunning)
        return;
    // When called inside another update, such as from ProcessMouseMove(), the outer one keeps the
    // display and shows the result at its end.
    const bool ownsDisplay = m_displayState == 0;
    if (ownsDisplay)
        m_displayState = 1;
    // Runs before the notification, so the receiver works with the validated view port.
    validateViewPort();
    Notify(kViewPortChanged);
    if (m_pendingChartUpdate && m_viewPortControl)
        m_viewPortControl->update();
    if (ownsDisplay)
        DisplayChart();
    // The flags are cleared only after the notification and the display, which run with them still
    // set.
    m_pendingChartUpdate = false;
    m_pendingImageMapUpdate = false;
    // Without an interval, no request is held back. With one, requests made until the timer fires
    // only set the flags, and OnTimer() serves them.
    if (m_updateInterval > 0) {
        m_updateDelayRunning = true;
        SetTimer(kUpdateTimer, m_updateInterval);
    }
}

void CChartViewer::UpdateDisplay()
{
    if (m_displayState == 0) {
        DisplayChart();
        return;
    }
    // Inside an update: keep the chart alive (the receiver may delete its object) and show it
    // once when the update ends.
    m_displayState = 2;
    // A later request replaces the copy, so only the last chart is rendered. A null chart still
    // counts as a request and clears the image.
    m_pendingCopy.reset(m_chart ? new BaseChart(*m_chart) : nullptr);
}

void CChartViewer::DisplayChart()
{
    // The update ended without a request to display, so the present image stays.
    if (m_displayState == 1) {
        m_displayState = 0;
        return;
    }
    BaseChart* shown = m_displayState == 2 ? m_pendingCopy.get() : m_chart;
    if (shown) {
        m_image = chart::renderImage(shown->GetHandle());
        // The metrics change together with the image, so mouse positions are judged against the
        // chart on screen.
        setChartMetrics(shown->getChartMetrics());
    } else {
        m_image = QImage();
        setChartMetrics(nullptr);
    }
    update();
    m_displayState = 0;
    // shown may point to this copy, so it is released last.
    m_pendingCopy.reset();
}

void CChartViewer::RemoveDynamicLayer(int notificationCode)
{
    // Any code but -1 is kept until the leave notification of that code has been sent; the layer
    // is removed then.
    m_dynamicLayerEvent = notificationCode;
    if (notificationCode == -1)
        RemoveDynamicLayerNow();
}

void CChartViewer::RemoveDynamicLayerNow()
{
    if (m_chart)
        m_chart->removeDynamicLayer();
    m_dynamicLayerEvent = 0;
    UpdateDisplay();
}

int CChartViewer::GetChartMouseX() const
{
    // Before the first processed move, the right edge of the plot area stands in: left 50 and
    // width 400 give 450.
    return m_hasMousePosition ? m_lastX : getPlotAreaLeft() + getPlotAreaWidth();
}

int CChartViewer::GetChartMouseY() const
{
    return m_hasMousePosition ? m_lastY : getPlotAreaTop() + getPlotAreaHeight();
}

int CChartViewer::GetPlotAreaMouseX() const
{
    const int left = getPlotAreaLeft();
    // std::max keeps the upper bound from falling below the lower one, which std::clamp requires.
    // With left 50 and width 400, x 470 becomes 450.
    return std::clamp(GetChartMouseX(), left, left + std::max(0, getPlotAreaWidth()));
}

int CChartViewer::GetPlotAreaMouseY() const
{
    const int top = getPlotAreaTop();
    return std::clamp(GetChartMouseY(), top, top + std::max(0, getPlotAreaHeight()));
}

bool CChartViewer::OnMouseWheelZoom(int x, int y, int delta)
{
    // A ratio of 1 turns wheel zooming off; false lets wheelEvent() pass the event on.
    if (m_wheelZoomRatio == 1.0)
        return false;
    // Opposite wheel steps cancel out: ratio 1.25 gives 1.25 one way and 0.8 the other. Direction
    // 0 zooms x alone, 1 zooms y alone, other values both.
    const double factor = delta > 0 ? m_wheelZoomRatio : 1.0 / m_wheelZoomRatio;
    const double xFactor = m_zoomDirection == 1 ? 1.0 : factor;
    const double yFactor = m_zoomDirection == 0 ? 1.0 : factor;
    if (zoomAround(x, y, xFactor, yFactor)) {
        UpdateViewPort(true, false);
        // The image map is left out of this update and requested at the next processed move.
        m_wheelImageMapRefresh = true;
    }
    // True even when nothing changed, so that a wheel turn at the zoom limit does not scroll a
    // parent widget.
    return true;
}

std::array<QRect, 4> CChartViewer::ZoomBoxEdges(QPoint corner, int width, int height, int border)
{
    // Width and height may be negative when the drag went right or down: corner x 100 with width
    // -30 spans 70 to 100.
    const int x0 = std::min(corner.x(), corner.x() + width);
    const int x1 = std::max(corner.x(), corner.x() + width);
    const int y0 = std::min(corner.y(), corner.y() + height);
    const int y1 = std::max(corner.y(), corner.y() + height);
    // The lower and right strips are shifted by border - 1 to end on y1 and x1: with border 2 and
    // y1 80, the lower one covers rows 79 and 80.
    return {QRect(x0, y0, x1 - x0, border), QRect(x0, y0, border, y1 - y0),
            QRect(x0, y1 - border + 1, x1 - x0, border),
            QRect(x1 - border + 1, y0, border, y1 - y0)};
}

void CChartViewer::ShowZoomBox(QPoint corner, int width, int height)
{
    // The size is stored with its sign, and ZoomBoxEdges() sorts the corners when painting.
    m_zoomBox = QRect(corner, QSize(width, height));
    m_zoomBoxVisible = true;
    update();
}

void CChartViewer::HideZoomBox()
{
    if (m_zoomBoxVisible) {
        m_zoomBoxVisible = false;
        update();
    }
}

bool CChartViewer::DragTest(int direction, int x, int y) const
{
    // Movement along an axis the direction excludes does not count: with direction 0, a purely
    // vertical move is no drag.
    return (std::abs(x - m_press.x()) >= m_minimumDrag && direction != 1)
           || (std::abs(y - m_press.y()) >= m_minimumDrag && direction != 0);
}

void CChartViewer::DragStep(int x, int y)
{
    if (m_mouseMode == kModeScroll) {
        // The threshold applies only until the drag has begun, so moving back near the start still
        // scrolls.
        if (!m_movedWhileDown && !DragTest(m_scrollDirection, x, y))
            return;
        m_movedWhileDown = true;
        setCursor(chartCursor(m_scrollDirection == 0   ? DragHorizontal
                              : m_scrollDirection == 1 ? DragVertical
                                                       : DragBoth));
        // The offsets are measured from the press point, not from the previous move.
        if (dragTo(m_scrollDirection, x - m_press.x(), y - m_press.y()))
            UpdateViewPort(true, false);
    } else if (m_mouseMode == kModeZoomIn) {
        // Unlike scrolling, this is tested at each step: returning close to the press point hides
        // the box, and a release there zooms as a click.
        if (canZoomIn(m_zoomDirection) && DragTest(m_zoomDirection, x, y)) {
            const int top = getPlotAreaTop();
            const int left = getPlotAreaLeft();
            // A zoom along one axis shows a box across the whole plot area on the other axis.
            if (m_zoomDirection == 0)
                ShowZoomBox(QPoint(x, top), m_press.x() - x, getPlotAreaHeight());
            else if (m_zoomDirection == 1)
                ShowZoomBox(QPoint(left, y), getPlotAreaWidth(), m_press.y() - y);
            else
                ShowZoomBox(QPoint(x, y), m_press.x() - x, m_press.y() - y);
        } else {
            HideZoomBox();
        }
    }
}

void CChartViewer::ProcessMouseMove(unsigned keyFlags, int x, int y)
{
    // This move is the newest one, so a waiting older move is dropped along with its timer.
    if (m_deferredWaiting) {
        m_deferredWaiting = false;
        KillTimer(kMouseMoveTimer);
    }
    m_hasMousePosition = true;
    m_lastX = x;
    m_lastY = y;
    // Redraws that the receiver asks for during the notifications are shown once, below.
    m_displayState = 1;
    m_inMouseMove = true;
    m_onPlotArea = m_mouseDown || inPlotArea(x, y);
    // The drag comes first, so the receiver is notified with the view port already moved.
    if (m_mouseDown)
        DragStep(x, y);
    Notify(kMouseMoveChart);
    // The keyboard focus stays where it is: Qt sends the wheel to the control under the mouse,
    // and taking the focus would take typing away from the page being edited.
    if (inExtendedPlotArea(x, y)) {
        m_inExtendedPlotArea = true;
        Notify(kMouseMovePlotArea);
    } else if (m_inExtendedPlotArea) {
        // Cleared before the notification, so leaving the area is reported once.
        m_inExtendedPlotArea = false;
        Notify(kMouseLeavePlotArea);
        if (m_dynamicLayerEvent == kMouseLeavePlotArea)
            RemoveDynamicLayerNow();
    }
    DisplayChart();
    m_inMouseMove = false;
    // Placed after DisplayChart(), when the state is 0 again, so this update can display its own
    // result.
    if (m_wheelImageMapRefresh) {
        m_wheelImageMapRefresh = false;
        if (!m_mouseDown)
            UpdateViewPort(false, true);
    }
    if (keyFlags != 0) {
        setToolTip(QString());
    } else {
        const int hotSpot = m_imageMap ? m_imageMap->getHotSpot(x, y) : 0;
        // The map is queried for its values only when the hot spot changes, not on each move
        // within it.
        if (hotSpot != m_hotSpot) {
            m_hotSpot = hotSpot;
            if (hotSpot > 0) {
                const char* path = m_imageMap->getValue("path");
                const char* title = m_imageMap->getValue("title");
                // The hand appears only for a hot spot with a non-empty path.
                m_handCursor = path && *path;
                setToolTip(QString::fromUtf8(title ? title : ""));
            } else {
                m_handCursor = false;
                setToolTip(m_defaultToolTip);
            }
        }
    }
    // Taken at the end, so the interval to the next move is counted from when the work was
    // finished, however long it took.
    m_lastMoveTime = Now();
    m_hasProcessedMove = true;
    UpdateCursor();
}

// The other mouse handlers call this first, so the receiver hears of a waiting move before the
// press, release or leave that followed it.
void CChartViewer::ProcessDeferredMove()
{
    if (m_deferredWaiting)
        ProcessMouseMove(m_deferredFlags, m_deferredPos.x(), m_deferredPos.y());
}

void CChartViewer::UpdateCursor()
{
    // A held button counts as being on the plot, so the zoom cursor stays when the mouse is
    // dragged outside.
    const bool onPlot = m_mouseDown || inPlotArea(m_lastX, m_lastY);
    if (m_mouseDown && m_mouseMode == kModeScroll && m_movedWhileDown)
        return; // the drag cursor stays while dragging
    if (onPlot && m_mouseMode == kModeZoomIn)
        setCursor(chartCursor(canZoomIn(m_zoomDirection) ? ZoomIn : NoZoom));
    else if (onPlot && m_mouseMode == kModeZoomOut)
        setCursor(chartCursor(canZoomOut(m_zoomDirection) ? ZoomOut : NoZoom));
    else if (m_handCursor)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
}

void CChartViewer::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (!m_image.isNull())
        painter.drawImage(0, 0, m_image);
    // The box is painted over the stored image, so dragging it does not render the chart again.
    if (m_zoomBoxVisible) {
        const QColor color = fromColorRef(m_borderColor);
        for (const QRect& edge : ZoomBoxEdges(m_zoomBox.topLeft(), m_zoomBox.width(),
                                              m_zoomBox.height(), m_borderWidth))
            painter.fillRect(edge, color);
    }
}

void CChartViewer::mouseMoveEvent(QMouseEvent* event)
{
    m_trackingLeave = true;
    const QPoint pos = event->position().toPoint();
    const unsigned flags = keyFlagsOf(event->buttons(), event->modifiers());
    // The first move has no predecessor; the largest value makes it run at once.
    const uint64_t elapsed = m_hasProcessedMove ? Now() - m_lastMoveTime : UINT64_MAX;
    // Moves closer than 10 ms to the last one (250 ms while one waits) collapse into the latest.
    if ((m_deferredWaiting && elapsed < 250) || elapsed < 10) {
        m_deferredFlags = flags;
        m_deferredPos = pos;
        // The timer is started once for a waiting move; later moves replace the position but do
        // not postpone it.
        if (!m_deferredWaiting) {
            m_deferredWaiting = true;
            SetTimer(kMouseMoveTimer, 1);
        }
    } else {
        ProcessMouseMove(flags, pos.x(), pos.y());
    }
    QWidget::mouseMoveEvent(event);
}

void CChartViewer::mousePressEvent(QMouseEvent* event)
{
    ProcessDeferredMove();
    const QPoint pos = event->position().toPoint();
    // Presses outside the plot area, or in the default mode, start no drag and go to the base
    // class.
    if (event->button() == Qt::LeftButton && m_mouseMode != kModeDefault
        && inPlotArea(pos.x(), pos.y())) {
        m_mouseDown = true;
        m_press = pos;
        startDrag();
        UpdateCursor();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void CChartViewer::mouseReleaseEvent(QMouseEvent* event)
{
    ProcessDeferredMove();
    if (!m_mouseDown || event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    const QPoint pos = event->position().toPoint();
    // Cleared before the notifications below, so that they are sent with the drag already over.
    m_mouseDown = false;
    HideZoomBox();
    bool changed = false;
    if (m_mouseMode == kModeZoomIn) {
        if (canZoomIn(m_zoomDirection)) {
            // A real drag zooms to the box between press and release; a shorter one is a click
            // that zooms around the point by the fixed ratio.
            changed = DragTest(m_zoomDirection, pos.x(), pos.y())
                          ? zoomTo(m_zoomDirection, m_press.x(), m_press.y(), pos.x(), pos.y())
                          : zoomAt(m_zoomDirection, pos.x(), pos.y(), m_zoomInRatio);
        }
    } else if (m_mouseMode == kModeZoomOut) {
        if (canZoomOut(m_zoomDirection))
            changed = zoomAt(m_zoomDirection, pos.x(), pos.y(), m_zoomOutRatio);
    } else if (m_movedWhileDown) {
        // The chart was already redrawn during the drag, so only the image map is still out of
        // date.
        UpdateViewPort(false, true);
    } else {
        // In the zoom modes a click zooms and sends no kClicked.
        Notify(kClicked);
    }
    // Reset only after the branches above have read it, so the next press starts below the drag
    // threshold again.
    m_movedWhileDown = false;
    if (changed)
        UpdateViewPort(true, true);
    UpdateCursor();
    event->accept();
}

void CChartViewer::mouseDoubleClickEvent(QMouseEvent* event)
{
    ProcessDeferredMove();
    if (event->button() == Qt::LeftButton)
        Notify(kDoubleClicked);
    event->accept();
}

void CChartViewer::wheelEvent(QWheelEvent* event)
{
    ProcessDeferredMove();
    if (IsMouseOnPlotArea()
        && OnMouseWheelZoom(GetPlotAreaMouseX(), GetPlotAreaMouseY(), event->angleDelta().y())) {
        event->accept();
        return;
    }
    // Ignoring the event lets Qt offer it to the parent widget, which may scroll.
    event->ignore();
}

void CChartViewer::enterEvent(QEnterEvent* event)
{
    m_trackingLeave = true;
    QWidget::enterEvent(event);
}

void CChartViewer::leaveEvent(QEvent* event)
{
    // Must run before the flags are read, as the waiting move may itself have entered or left the
    // plot area.
    ProcessDeferredMove();
    m_trackingLeave = false;
    if (m_inExtendedPlotArea) {
        m_inExtendedPlotArea = false;
        Notify(kMouseLeavePlotArea);
        if (m_dynamicLayerEvent == kMouseLeavePlotArea)
            RemoveDynamicLayerNow();
    }
    Notify(kMouseLeaveChart);
    if (m_dynamicLayerEvent == kMouseLeaveChart)
        RemoveDynamicLayerNow();
    QWidget::leaveEvent(event);
}

void CChartViewer::OnTimer(int id)
{
    if (id == kMouseMoveTimer) {
        ProcessDeferredMove();
        return;
    }
    // Has to be cleared before UpdateViewPort(), which would otherwise return at once.
    m_updateDelayRunning = false;
    // Stopped before the update, because UpdateViewPort() may start the same timer again and a
    // later stop would cancel it. With nothing pending it stays off.
    KillTimer(kUpdateTimer);
    if (m_pendingChartUpdate || m_pendingImageMapUpdate)
        UpdateViewPort(m_pendingChartUpdate, m_pendingImageMapUpdate);
}

} // namespace scope
