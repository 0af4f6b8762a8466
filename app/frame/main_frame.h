#pragma once
// The main window: ribbon, status bar, caption bar, the device tree, scope and log panes, the four
// views it switches between, and the order in which all of it is built and torn down.
#include "app/frame/capture_commands.h"
#include "app/frame/drive_commands.h"
#include "app/frame/frame_view_host.h"
#include "app/frame/status_display.h"
#include "app/frame/window_commands.h"
#include "app/session/connect_dlg.h"
#include "app/session/drive_session.h"
#include "framework/messages.h"
#include "framework/timer_host.h"

#include <QMainWindow>
#include <QPointer>

#include <array>
#include <functional>
#include <vector>

namespace app::parameters {
class CObjectListDlg;
}
class QProgressDialog;
class QToolBar;
namespace fw {
class CaptionBar;
class DockPane;
class FormView;
class Ribbon;
class RibbonStatusBar;
} // namespace fw

namespace app::frame {

class ScopeLink;
class COutputWnd;
class CToolPane;

// Makers of the parts that other folders of the program supply; any left empty gives a
// placeholder.
struct FrameParts {
    // The view of an index (0 motion, 1 drive set-up, 2 I/O monitor, 3 motion list); null
    // gives the placeholder. The host stays valid for the view's life.
    std::function<fw::FormView*(int index, ViewHost& host, QWidget* parent)> makeView;
    // The scope pane; it reads the frame's capture settings when it arms a capture and works on
    // the drive selected at its last refresh.
    std::function<fw::FormView*(const ScopeCaptureSettings& capture, session::DriveSession& session,
                                QWidget* parent)>
        makeScopePane;
};

// The ribbon's commands, the status display and what the views ask of the frame live in small
// objects of their own (capture, drive and window commands, status display, view host), which
// reach the window's parts through the accessors below.
class CMainFrame : public QMainWindow, public fw::TimerHost, public fw::MessageReceiver {
    Q_OBJECT
public:
    explicit CMainFrame(FrameParts parts = {});
    ~CMainFrame() override;

    // Builds the window's parts in order; false when a part cannot be made.
    bool OnCreate();
    // Creates the four views and makes view 0 the active one.
    void CreateViews();
    // Moves the window, and makes it smaller where its screen's available area is too small, so
    // that the whole frame, decorations included, lies within that area (after a restored
    // layout, and once the window system's decorations are known); a maximised window is kept.
    void KeepWithinScreen();
    // Makes the view of the index the active one (shown; the previous one hidden).
    void SwitchView(int index);

    // Connection (connect, disconnect, the drive list).
    void OnConnect();
    void OnDisconnect();
    // Frees the drive objects.
    virtual void DeleteDrives();
    // One tick of the status poll: reads the drives' state and shows it.
    void OnStatusPoll();

    fw::LRESULT OnMessage(unsigned msg, fw::WPARAM wParam, fw::LPARAM lParam) override;

    // Sends a message to the views (all four, or only the visible ones), in index order.
    void SendToViews(unsigned msg, bool visibleOnly);
    void SendToObjectList(unsigned msg);
    void SendToScopePane(unsigned msg);

    // Parts, for the rest of the program and for tests.
    fw::Ribbon* ribbon() const { return m_ribbon; }
    fw::RibbonStatusBar* ribbonStatusBar() const { return m_statusBar; }
    fw::CaptionBar* captionBar() const { return m_captionBar; }
    QToolBar* captionBarHolder() const { return m_captionHolder; }
    fw::DockPane* toolDock() const { return m_toolDock; }
    fw::DockPane* scopeDock() const { return m_scopeDock; }
    fw::DockPane* outputDock() const { return m_outputDock; }
    CToolPane* toolPane() const { return m_toolPane; }
    fw::FormView* scopePane() const { return m_scopePane; }
    COutputWnd* outputWnd() const { return m_outputWnd; }
    parameters::CObjectListDlg* objectList() const { return m_objectList; }
    fw::FormView* view(int index) const;
    fw::FormView* activeView() const { return m_activeView; }
    int activeViewIndex() const { return m_activeViewIndex; }
    bool scopePaneCreated() const { return m_scopeCreated; }
    double screenScale() const { return m_screenScale; }
    const session::ConnectionSettings& connectionSettings() const { return m_connection; }
    void setConnectionSettings(const session::ConnectionSettings& s) { m_connection = s; }
    // The scope pane's commands (null when the pane is gone).
    ScopeLink* scopeLink() const;
    // The connection and drive list this window works on; it lives as long as the window.
    session::DriveSession& session() { return m_session; }
    CaptureCommands& captureCommands() { return m_captureCommands; }
    StatusDisplay& statusDisplay() { return m_statusDisplay; }
    DriveCommands& driveCommands() { return m_driveCommands; }
    WindowCommands& windowCommands() { return m_windowCommands; }

protected:
    // Tears down in order: the panes and views, then the settings save, then the drive objects.
    virtual void OnDestroy();
    void OnTimer(int id) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    // The first showing, move, resize, expose or activation that knows the window system's
    // decorations fits the frame once: a window manager frames the window after it shows, and
    // nothing else tells the program of it.
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FitOnceDecorationsAreKnown();
    void CreateStatusBar();
    void CreateToolPane();
    void CreateCaptionBar();
    void CreateScopePane();
    void CreateOutputPane();
    void AttachCommands();
    fw::LRESULT OnDriveSelected();
    // Shows the selected drive wherever the window shows one: while connected the ribbon's
    // trigger and unit texts, the views, then after a connect the scope pane and the object list
    // (the order of the stop), after a selection the object list and the scope pane; always the
    // interval list (the drive's, or none).
    enum class ShownAfter { Connect, Selection };
    void ShowSelectedDrive(ShownAfter after);
    void StopViewsForConnection();
    // Runs the library's open (and its node scan) on a worker while the window stays live;
    // returns the handle or a negative result.
    int OpenWhileWindowStaysLive();
    // Disables every part of the window that runs a command, for the scan; returns what it
    // disabled.
    std::vector<QPointer<QWidget>> DisableCommandsDuringScan(const QWidget* busy);
    // Names in the log each scanned node that got no drive object.
    void LogUnknownNodes();
    void SwapActiveView(fw::FormView* next);

    FrameParts m_parts;
    fw::Ribbon* m_ribbon = nullptr;
    fw::RibbonStatusBar* m_statusBar = nullptr;
    COutputWnd* m_outputWnd = nullptr;
    fw::DockPane* m_outputDock = nullptr;
    fw::CaptionBar* m_captionBar = nullptr;
    QToolBar* m_captionHolder = nullptr;
    CToolPane* m_toolPane = nullptr;
    fw::DockPane* m_toolDock = nullptr;
    fw::FormView* m_scopePane = nullptr;
    fw::DockPane* m_scopeDock = nullptr;
    bool m_scopeCreated = false;
    QWidget* m_viewArea = nullptr;
    fw::FormView* m_placeholderView = nullptr;
    std::array<fw::FormView*, 4> m_views{};
    fw::FormView* m_activeView = nullptr;
    int m_activeViewIndex = 0;

    session::DriveSession m_session;
    session::ConnectionSettings m_connection;
    CaptureCommands m_captureCommands{*this};
    StatusDisplay m_statusDisplay{*this};
    DriveCommands m_driveCommands{*this};
    WindowCommands m_windowCommands{*this};
    FrameViewHost m_viewHost{*this};

    parameters::CObjectListDlg* m_objectList = nullptr;
    double m_screenScale = 1.0;
    bool m_destroyed = false;
    bool m_fittedWithDecorations = false;
    bool m_connecting = false; // the open runs on its worker
    // A close asked for while the open runs: carried out when it returns.
    bool m_closeWhenScanEnds = false;
    QProgressDialog* m_scanBusy = nullptr; // the busy indicator while the open runs
};

} // namespace app::frame
