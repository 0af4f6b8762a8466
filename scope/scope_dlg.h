#pragma once
// The scope pane: three graphs of up to six channels, sampled live or captured in the drive's
// buffers, with scroll bars, a progress bar, scope files and the channel dialog. Its logic is the
// scope engine; the pane gives it the selected drive, the connection and the window.
#include "app/frame/capture_settings.h"
#include "app/session/comm_library.h"
#include "app/session/drive_session.h"
#include "app/frame/scope_link.h"
#include "framework/form_view.h"
#include "framework/timer_host.h"
#include "scope/chart_viewer.h"
#include "scope/chart_wrappers.h"
#include "scope/core/scope_engine.h"
#include "scope/scope_chart.h"

#include <array>
#include <memory>

class QProgressBar;
class QScrollBar;
class CButtonST;
namespace app::session {
class DriveSession;
}

namespace scope {

class CScopeDlg : public fw::FormView,
                  public fw::TimerHost,
                  public app::frame::ScopeLink,
                  private scope::ScopeView,
                  private scope::ScopeDriveLink {
    Q_OBJECT
public:
    // capture: the frame's capture settings, read when a capture is armed; session: the
    // connection and drive list whose selected drive the pane records.
    CScopeDlg(const app::frame::ScopeCaptureSettings& capture, app::session::DriveSession& session,
              QWidget* parent = nullptr);
    ~CScopeDlg() override;

    // ScopeLink: the frame's commands.
    void OnStop() override;
    void OnReadBuffer() override;
    void OnReadBufferRepeatedly() override;
    void CaptureCurrentTuning() override;
    void CaptureVelocityTuning() override;
    void OnRedraw() override;
    void SaveScopeFile() override;
    void LoadScopeFile() override;
    void OpenChannelDialog() override;
    void SetChannelSignal(int channel, int position) override;

    void OnStart();
    fw::LRESULT OnMessage(unsigned msg, fw::WPARAM wParam, fw::LPARAM lParam) override;
    void OnHScroll(int graph, int code);
    // The mouse on a graph at chart pixel x, with the left button down or up: picks the cursor
    // under it, or drags the picked one (all graphs alike with the synchronise switch).
    void OnMouseMoveChart(int graph, int mouseX, bool leftDown);
    // The crosshair at chart pixel (x, y) while it is on and the mouse is over the plot area.
    void ShowCrosshair(int graph, int x, int y);
    // Shows one graph over the whole pane, or all again.
    void OnChartDoubleClick(int graph);
    int mouseMode() const { return m_viewers[0]->GetMouseMode(); }
    bool singleGraph() const { return m_singleGraph; }

    scope::ScopeEngine& engine() { return *m_engine; }
    CButtonST* button(int id) const;
    QProgressBar* progressBar() const { return m_progress; }
    QScrollBar* scrollBar(int graph) const { return m_scrollBars[static_cast<std::size_t>(graph)]; }
    CChartViewer* viewer(int graph) const { return m_viewers[static_cast<std::size_t>(graph)]; }
    ViewPortManager& viewPort(int graph) { return *m_viewers[static_cast<std::size_t>(graph)]; }
    XYChart* chart(int graph) const { return m_charts[static_cast<std::size_t>(graph)].get(); }
    scope::CursorSet& cursors(int graph) { return m_cursors[static_cast<std::size_t>(graph)]; }

protected:
    void OnTimer(int id) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // ScopeView
    void SetTimer(int id, int ms) override { fw::TimerHost::SetTimer(id, ms); }
    void KillTimer(int id) override { fw::TimerHost::KillTimer(id); }
    void SetProgressRange(int maximum) override;
    void SetProgress(int position) override;
    void ResetViewers(double fullRangeSeconds, bool zoomOutMode) override;
    void SetFullRangeX(double seconds) override;
    void GraphsChanged() override;
    std::array<bool, scope::kGraphs> FollowingGraphs() override;
    void ShowNewSamples(const std::array<bool, scope::kGraphs>& following) override;
    void StoreChannelSettings(const scope::ScopeChannelSettings& channels) override;
    void ShowUploadFailure(const std::string& text) override;
    void LogLine(const std::string& text) override;
    void LinkFailed() override;
    // ScopeDriveLink
    bool connected() const override;
    bool hasDrive() const override;
    int handle() const override;
    int driveNumber() const override;
    drivemodel::LinkKind linkKind() const override;
    int driveCount() const override;
    float firmwareVersion() const override;
    const TraceChannelList* traceList() const override;
    std::optional<int8_t> ModesOfOperationDisplay() override;
    bool WriteBufferSampleInterval(uint16_t value) override;
    bool WriteBufferTriggerMode(uint8_t mode) override;
    bool WriteBufferTriggerValue(int32_t value) override;
    std::optional<int32_t> CapturedCount() override;
    bool WriteBufferTriggerData(int32_t value) override;
    bool WriteBufferDataObjectIndex(uint32_t value, uint8_t channel) override;

    scope::FrameCaptureSettings FrameSettings() const;
    // Takes the frame's direct writes in and shows the flags it reads.
    void SyncFromFrame();
    // Whether a capture may start on the frame's base period (the frame says why not).
    bool BasePeriodConfirmed();
    void SyncToFrame();
    void LayoutCharts();
    void DrawChart(int graph);
    void ShowChart(int graph);
    void ApplyViewPort(int graph);
    void UpdateScrollBar(int graph);
    void SetMouseMode(int mode);
    // A viewer's notification: view port changed, mouse moves, double click.
    void OnViewerNotify(int graph, int code);
    // New samples on every graph's x full range; a following graph keeps its newest sample in
    // view (also one whose view ends at its full range's end when `followAtEnd`).
    void TakeNewFullRange(const std::array<bool, scope::kGraphs>& following, bool followAtEnd);
    // The user lets go of a scroll bar's thumb: what came meanwhile reaches the full ranges.
    void OnThumbReleased();

    class LibraryAccess;
    const app::frame::ScopeCaptureSettings& m_capture;
    app::session::DriveSession& m_session;
    // The drive the pane samples and captures: the selection at its last refresh.
    app::session::DeviceTarget m_device;
    std::unique_ptr<LibraryAccess> m_access;
    std::array<std::unique_ptr<XYChart>, scope::kGraphs> m_charts;
    std::array<scope::CursorSet, scope::kGraphs> m_cursors;
    std::array<CChartViewer*, scope::kGraphs> m_viewers{};
    std::array<QScrollBar*, scope::kGraphs> m_scrollBars{};
    std::array<CButtonST*, 7> m_buttons{};
    QProgressBar* m_progress = nullptr;
    std::array<int, scope::kGraphs> m_picked{-1, -1, -1};
    std::array<int, scope::kGraphs> m_grab{11, 11, 11};
    bool m_singleGraph = false;
    int m_maximised = 0;
    bool m_chartsReady = false;
    // New samples came while the user held a scroll bar's thumb (the view ports waited).
    bool m_fullRangePending = false;
    std::unique_ptr<scope::ScopeEngine> m_engine; // last: its workers stop first
};

} // namespace scope
