/*
 * Drives the chart viewer with synthetic mouse, wheel and leave events and checks its view port,
 * its notifications and the image it displays. The fixture puts a viewer in a window, and a
 * Receiver stands in for the pane: when the viewer reports a changed view port, it builds a new
 * chart and hands it back. Time does not pass by itself: the viewer's clock reads a counter of the
 * fixture, and its timers run only when a test fires them. Notification codes are recorded in
 * order, so a test can count them or compare their sequence.
 */
#include "scope/chart_viewer.h"

#include "framework/timer_host.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

using namespace scope;

namespace {

// The pane's part: answers view-port changes with a new chart of the view port, as the scope
// does, and records every notification code.
class Receiver : public fw::MessageReceiver {
public:
    explicit Receiver(CChartViewer& viewer) : fw::MessageReceiver("receiver"), m_viewer(viewer) {}
    // Runs before the chart member is destroyed, so the viewer lets go of the chart first. The
    // viewer must still exist at this point.
    ~Receiver() override { m_viewer.SetChart(nullptr); }

    fw::LRESULT OnMessage(unsigned msg, fw::WPARAM wParam, fw::LPARAM lParam) override
    {
        if (msg != CChartViewer::kWmCommand)
            return 0;
        // The low 16 bits of wParam hold the id given to SetNotifyReceiver, the bits above them
        // the notification code, and lParam the viewer's address.
        EXPECT_EQ(wParam & 0xFFFF, 2000u);
        EXPECT_EQ(lParam, reinterpret_cast<fw::LPARAM>(&m_viewer));
        const int code = static_cast<int>(wParam >> 16);
        codes.push_back(code);
        if (code == CChartViewer::kViewPortChanged && m_viewer.NeedsChartUpdate())
            Build();
        if (onCode)
            onCode(code);
        return 0;
    }

    void Build()
    {
        auto next = std::make_unique<XYChart>(400, 300, 0xFFFFFF);
        next->setPlotArea(50, 20, 300, 200, 0xFFFFFF, -1, -1, 0xD5D5D5, 0xD5D5D5);
        LineLayer* layer = next->addLineLayer2();
        const std::vector<double> t = {0, 50, 100}, y = {0, 1, 0};
        layer->setXData(t);
        layer->addDataSet(y, 0xFF0000, "A");
        m_viewer.syncLinearAxisWithViewPort("x", next->xAxis());
        ++builds;
        // The viewer gets the new chart before the assignment below frees the old one. In the
        // other order it would hold a deleted chart in between.
        m_viewer.SetChart(next.get());
        chart = std::move(next);
    }

    int count(int code) const
    {
        return static_cast<int>(std::count(codes.begin(), codes.end(), code));
    }

    std::vector<int> codes;
    std::unique_ptr<XYChart> chart;
    // Optional hook of a test. It runs after the receiver's own answer, so on a view-port change
    // it already sees the rebuilt chart.
    std::function<void(int)> onCode;
    int builds = 0;

private:
    CChartViewer& m_viewer;
};

// Shows a viewer under a line edit that can hold the focus. The viewer has the size of the chart,
// 400 by 300, so the positions given to mouse events are also pixel positions in the chart.
class ChartViewerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fw::TimerHost::SetManualTimers(true);
        window.resize(420, 360);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        edit = new QLineEdit(&window);
        layout->addWidget(edit);
        viewer = new CChartViewer(&window);
        viewer->setFixedSize(400, 300);
        layout->addWidget(viewer);
        viewer->SetClock([this] { return now; });
        receiver = std::make_unique<Receiver>(*viewer);
        viewer->SetNotifyReceiver(receiver.get(), 2000);
        viewer->setFullRange("x", 0, 100);
        window.show();
        // The first update goes out at once and makes the receiver build its chart. Firing the
        // timer then ends the merging interval, so that a test's first update is not held back,
        // and clearing the codes starts its counts at zero.
        viewer->UpdateViewPort(true, true);
        viewer->FireTimer(CChartViewer::kUpdateTimer);
        receiver->codes.clear();
    }
    void TearDown() override
    {
        // The receiver goes first because its destructor calls the viewer, which lives as a child
        // of the window until the fixture itself is destroyed. The manual timer setting is static
        // and would otherwise carry over into later tests.
        receiver.reset();
        fw::TimerHost::SetManualTimers(false);
    }

    // A move that is processed at once: the clock is past the collapsing interval.
    void moveTo(QPoint p, Qt::MouseButtons held = Qt::NoButton)
    {
        now += 300;
        QMouseEvent move(QEvent::MouseMove, QPointF(p), viewer->mapToGlobal(QPointF(p)),
                         Qt::NoButton, held, Qt::NoModifier);
        QApplication::sendEvent(viewer, &move);
    }
    void press(QPoint p) { QTest::mousePress(viewer, Qt::LeftButton, {}, p); }
    void release(QPoint p) { QTest::mouseRelease(viewer, Qt::LeftButton, {}, p); }

    QWidget window;
    QLineEdit* edit = nullptr;
    CChartViewer* viewer = nullptr;
    std::unique_ptr<Receiver> receiver;
    // The viewer's clock in milliseconds. It stands still unless a test or moveTo advances it.
    uint64_t now = 1000;
};

TEST_F(ChartViewerTest, ChartAndMetricsAreShownAfterTheFirstUpdate)
{
    EXPECT_EQ(viewer->DisplayedImage().size(), QSize(400, 300));
    // Build places the plot area at 50, 20 with a size of 300 by 200, so its right edge is at 350
    // and its bottom edge at 220.
    EXPECT_EQ(viewer->getPlotAreaLeft(), 50);
    EXPECT_EQ(viewer->getPlotAreaWidth(), 300);
    // Before any mouse move the mouse counts as at the plot area's right and bottom edges.
    EXPECT_EQ(viewer->GetPlotAreaMouseX(), 350);
    EXPECT_EQ(viewer->GetPlotAreaMouseY(), 220);
    EXPECT_FALSE(viewer->IsMouseOnPlotArea());
}

TEST_F(ChartViewerTest, ModeZeroLeavesPressesToTheControl)
{
    viewer->SetMouseMode(CChartViewer::kModeDefault);
    moveTo({100, 100});
    press({100, 100});
    EXPECT_FALSE(viewer->IsMouseDown());
    // A move of 100 pixels with the button held would be a drag in the zoom-in mode; here it must
    // draw no box, and the release must not count as a click.
    moveTo({200, 150}, Qt::LeftButton);
    EXPECT_FALSE(viewer->IsZoomBoxVisible());
    release({200, 150});
    EXPECT_EQ(receiver->count(CChartViewer::kClicked), 0);
    EXPECT_DOUBLE_EQ(viewer->getViewPortWidth(), 1);
}

TEST_F(ChartViewerTest, ZoomInClickZoomsAtThePointAndADragZoomsToTheBox)
{
    viewer->SetMouseMode(CChartViewer::kModeZoomIn);
    moveTo({200, 100});
    press({200, 100});
    moveTo({203, 102}, Qt::LeftButton); // closer than the minimum drag
    EXPECT_FALSE(viewer->IsZoomBoxVisible());
    release({203, 102});
    // A press and release without a real drag is a click, which halves the width from 1 to 0.5.
    EXPECT_DOUBLE_EQ(viewer->getViewPortWidth(), 0.5);
    EXPECT_EQ(receiver->count(CChartViewer::kViewPortChanged), 1);
    // Ends the merging interval that the click's update started, before the drag causes another.
    viewer->FireTimer(CChartViewer::kUpdateTimer);

    viewer->setViewPortWidth(1);
    viewer->setViewPortLeft(0);
    press({110, 100});
    moveTo({170, 100}, Qt::LeftButton);
    EXPECT_TRUE(viewer->IsZoomBoxVisible());
    // The box runs from the mouse at x 170 back to the press at 110, hence the negative width. It
    // covers the full plot height, 20 to 220, although the mouse stayed at y 100.
    EXPECT_EQ(viewer->ZoomBoxRect(), QRect(QPoint(170, 20), QSize(-60, 200)));
    release({170, 100});
    EXPECT_FALSE(viewer->IsZoomBoxVisible());
    // The box is 170 - 110 = 60 of the 300 plot pixels wide, and its left side is 110 - 50 = 60
    // pixels into the plot area, so both width and left become 0.2.
    EXPECT_DOUBLE_EQ(viewer->getViewPortWidth(), 60.0 / 300);
    EXPECT_DOUBLE_EQ(viewer->getViewPortLeft(), 60.0 / 300);
}

TEST_F(ChartViewerTest, ZoomInThatIsNotPossibleDoesNothingOnRelease)
{
    viewer->SetMouseMode(CChartViewer::kModeZoomIn);
    // The width already equals the limit, so a click that halved it to 0.25 would break the limit.
    // The release must then neither zoom nor fall back to a click notification.
    viewer->setZoomInWidthLimit(0.5);
    viewer->setViewPortWidth(0.5);
    receiver->codes.clear();
    moveTo({200, 100});
    press({200, 100});
    release({200, 100});
    EXPECT_EQ(receiver->count(CChartViewer::kViewPortChanged), 0);
    EXPECT_EQ(receiver->count(CChartViewer::kClicked), 0);
    EXPECT_DOUBLE_EQ(viewer->getViewPortWidth(), 0.5);
}

TEST_F(ChartViewerTest, ScrollModeClickNotifiesAndDragScrolls)
{
    viewer->SetMouseMode(CChartViewer::kModeScroll);
    moveTo({200, 100});
    press({200, 100});
    release({200, 100});
    EXPECT_EQ(receiver->count(CChartViewer::kClicked), 1);

    viewer->setViewPortWidth(0.5);
    viewer->setViewPortLeft(0.25);
    press({200, 100});
    moveTo({203, 100}, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(viewer->getViewPortLeft(), 0.25); // not yet a drag
    moveTo({140, 100}, Qt::LeftButton);
    // The scroll is measured from the press at 200, not from the move to 203: 60 of 300 pixels is
    // a fifth of the visible half, which takes the left side from 0.25 to 0.35.
    EXPECT_DOUBLE_EQ(viewer->getViewPortLeft(), 0.25 + 60.0 / 300 * 0.5);
    release({140, 100});
    // Still the one click from above: the release that ends a drag adds none.
    EXPECT_EQ(receiver->count(CChartViewer::kClicked), 1);
}

TEST_F(ChartViewerTest, ZoomOutClickZoomsOut)
{
    viewer->SetMouseMode(CChartViewer::kModeZoomOut);
    viewer->setViewPortWidth(0.25);
    moveTo({200, 100});
    press({200, 100});
    release({200, 100});
    // The reverse of a zoom-in click: the width doubles from 0.25 to 0.5.
    EXPECT_DOUBLE_EQ(viewer->getViewPortWidth(), 0.5);
}

TEST_F(ChartViewerTest, WheelWithRatioOneDoesNothingAndTheFocusStaysOnThePage)
{
    // A widget has the focus only in the active window, so without this the focus checks below
    // could not hold.
    QApplication::setActiveWindow(&window);
    edit->setFocus();
    moveTo({200, 100});
    QWheelEvent wheel(QPointF(200, 100), viewer->mapToGlobal(QPointF(200, 100)), QPoint(),
                      QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewer, &wheel);
    EXPECT_EQ(receiver->count(CChartViewer::kViewPortChanged), 0);
    EXPECT_DOUBLE_EQ(viewer->getViewPortWidth(), 1);

    viewer->SetWheelZoomRatio(2.0);
    moveTo({200, 110});
    EXPECT_TRUE(edit->hasFocus());
    EXPECT_FALSE(viewer->hasFocus());
    // One wheel notch is 120 units, and with a ratio of 2 it halves the width. Neither the move
    // before it nor the zoom may take the focus from the line edit.
    EXPECT_TRUE(viewer->OnMouseWheelZoom(200, 110, 120));
    EXPECT_DOUBLE_EQ(viewer->getViewPortWidth(), 0.5);
    EXPECT_EQ(receiver->count(CChartViewer::kViewPortChanged), 1);
    EXPECT_FALSE(viewer->hasFocus());
}

TEST_F(ChartViewerTest, UpdatesWithinTheIntervalAreMergedIntoOneMore)
{
    // The first update is notified at once and the second is held back. The first firing delivers
    // the held one, which makes two; the second firing finds nothing pending, and the timer is off
    // afterwards.
    viewer->UpdateViewPort(true, false);
    viewer->UpdateViewPort(true, false);
    EXPECT_EQ(receiver->count(CChartViewer::kViewPortChanged), 1);
    EXPECT_TRUE(viewer->IsTimerSet(CChartViewer::kUpdateTimer));
    viewer->FireTimer(CChartViewer::kUpdateTimer);
    EXPECT_EQ(receiver->count(CChartViewer::kViewPortChanged), 2);
    viewer->FireTimer(CChartViewer::kUpdateTimer);
    EXPECT_EQ(receiver->count(CChartViewer::kViewPortChanged), 2);
    EXPECT_FALSE(viewer->IsTimerSet(CChartViewer::kUpdateTimer));
}

TEST_F(ChartViewerTest, CloseMovesCollapseIntoTheLatest)
{
    moveTo({100, 100});
    EXPECT_EQ(receiver->count(CChartViewer::kMouseMoveChart), 1);
    for (QPoint p : {QPoint(110, 100), QPoint(120, 100), QPoint(130, 105)}) {
        // The three moves come 3, 6 and 9 ms after the processed one, too close to be handled on
        // their own. They wait for the timer, which then reports just the last position, 130, 105.
        now += 3;
        QMouseEvent move(QEvent::MouseMove, QPointF(p), viewer->mapToGlobal(QPointF(p)),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(viewer, &move);
    }
    EXPECT_EQ(receiver->count(CChartViewer::kMouseMoveChart), 1);
    EXPECT_EQ(viewer->TimerInterval(CChartViewer::kMouseMoveTimer), 1);
    viewer->FireTimer(CChartViewer::kMouseMoveTimer);
    EXPECT_EQ(receiver->count(CChartViewer::kMouseMoveChart), 2);
    EXPECT_EQ(viewer->GetChartMouseX(), 130);
    EXPECT_EQ(viewer->GetChartMouseY(), 105);
}

TEST_F(ChartViewerTest, RedrawsInsideAMoveHandlerAreShownOnceAtItsEnd)
{
    receiver->onCode = [this](int code) {
        if (code != CChartViewer::kMouseMoveChart)
            return;
        // Starts the dynamic layer afresh on each move, which is why the line at 150 is gone once
        // the mouse is at 250.
        DrawArea* d = receiver->chart->initDynamicLayer();
        d->vline(20, 220, viewer->GetChartMouseX(), 0x0000FF);
        viewer->UpdateDisplay();
        EXPECT_TRUE(viewer->IsInMouseMove());
        // Not on screen yet: the move shows it when the handlers are done.
        EXPECT_NE(viewer->DisplayedImage().pixel(viewer->GetChartMouseX(), 100) & 0xFFFFFF,
                  0x0000FFu);
    };
    moveTo({150, 100});
    EXPECT_FALSE(viewer->IsInMouseMove());
    EXPECT_EQ(viewer->DisplayedImage().pixel(150, 100) & 0xFFFFFF, 0x0000FFu);
    moveTo({250, 100});
    EXPECT_NE(viewer->DisplayedImage().pixel(150, 100) & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(viewer->DisplayedImage().pixel(250, 100) & 0xFFFFFF, 0x0000FFu);
}

TEST_F(ChartViewerTest, AChartDeletedInsideAHandlerIsStillShownFromTheViewersCopy)
{
    receiver->onCode = [this](int code) {
        if (code != CChartViewer::kMouseMoveChart || !receiver->chart)
            return;
        receiver->chart->initDynamicLayer()->vline(20, 220, 150, 0x0000FF);
        viewer->UpdateDisplay();
        receiver->chart.reset(); // the pane frees its chart before the move ends
    };
    moveTo({150, 100});
    // The chart object is gone by the time the move ends, so the blue line can only come from what
    // the viewer kept for itself.
    EXPECT_EQ(viewer->DisplayedImage().pixel(150, 100) & 0xFFFFFF, 0x0000FFu);
    receiver->onCode = nullptr;
    viewer->SetChart(nullptr);
    EXPECT_TRUE(viewer->DisplayedImage().isNull());
}

TEST_F(ChartViewerTest, TheViewerNeverDeletesTheChartItShows)
{
    const int handle = receiver->chart->GetHandle();
    {
        CChartViewer other;
        other.SetChart(receiver->chart.get());
        EXPECT_FALSE(other.DisplayedImage().isNull());
    }
    // Reads the width through the raw handle after the second viewer is destroyed. A freed chart
    // would report 0 here.
    EXPECT_EQ(CBaseChart_getWidth(handle), 400);
}

TEST_F(ChartViewerTest, DoubleClickNotifiesOne)
{
    moveTo({150, 100});
    QTest::mouseDClick(viewer, Qt::LeftButton, {}, {150, 100});
    EXPECT_EQ(receiver->count(CChartViewer::kDoubleClicked), 1);
}

TEST_F(ChartViewerTest, LeavingTellsThePlotAreaThenTheControlAndDropsTheDynamicLayer)
{
    moveTo({150, 100});
    receiver->chart->initDynamicLayer()->vline(20, 220, 150, 0x0000FF);
    viewer->UpdateDisplay();
    EXPECT_EQ(viewer->DisplayedImage().pixel(150, 100) & 0xFFFFFF, 0x0000FFu);
    // Names the notification on which the viewer drops the layer, so it has to be set before the
    // leave event is sent.
    viewer->RemoveDynamicLayer(CChartViewer::kMouseLeaveChart);
    receiver->codes.clear();
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(viewer, &leave);
    EXPECT_EQ(receiver->codes, (std::vector<int>{CChartViewer::kMouseLeavePlotArea,
                                                 CChartViewer::kMouseLeaveChart}));
    EXPECT_NE(viewer->DisplayedImage().pixel(150, 100) & 0xFFFFFF, 0x0000FFu);
    EXPECT_FALSE(viewer->IsMouseOnPlotArea());
}

TEST_F(ChartViewerTest, HotSpotsGiveTooltipAndHandCursor)
{
    viewer->SetDefaultToolTip("plain");
    // The hot spot is the rectangle from 60, 30 to 120, 80, followed by attributes separated by
    // tabs. The point 70, 40 lies inside it and 200, 150 outside, where the default tooltip
    // returns.
    viewer->SetImageMap("60 30 120 80\ttitle=Hot spot\tpath=go");
    moveTo({70, 40});
    EXPECT_EQ(viewer->toolTip(), "Hot spot");
    EXPECT_EQ(viewer->cursor().shape(), Qt::PointingHandCursor);
    moveTo({200, 150});
    EXPECT_EQ(viewer->toolTip(), "plain");
    EXPECT_NE(viewer->cursor().shape(), Qt::PointingHandCursor);
}

TEST(ChartViewerZoomBox, EdgesOfANormalisedBox)
{
    // The negative width is turned round first, so the left side is 170 - 60 = 110. The bottom and
    // right edges start on the box's last row and column, 20 + 200 - 1 = 219 and 110 + 60 - 1 =
    // 169, and with a thickness of 2 reach one pixel beyond.
    const auto edges = CChartViewer::ZoomBoxEdges({170, 20}, -60, 200, 2);
    EXPECT_EQ(edges[0], QRect(110, 20, 60, 2));  // top
    EXPECT_EQ(edges[1], QRect(110, 20, 2, 200)); // left
    EXPECT_EQ(edges[2], QRect(110, 219, 60, 2)); // bottom
    EXPECT_EQ(edges[3], QRect(169, 20, 2, 200)); // right
}

} // namespace
