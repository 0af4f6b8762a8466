/*
 * Builds the main window, switches its views and takes it all down again. OnCreate makes the
 * ribbon, bars, panes and a placeholder view and then attaches the commands; CreateViews must
 * follow it, as it puts the four views into the same grid cell and swaps the placeholder out.
 * Messages to the frame arrive in OnMessage, which hands them to the capture commands or to
 * ShowSelectedDrive, and from there refreshes go on to the views, the object list and the scope
 * pane. OnDestroy runs from closeEvent, or else from the destructor, with m_destroyed keeping it
 * to one run, and clears the pointers to what it deletes.
 */
#include "app/frame/main_frame.h"
#include "app/session/drive_session.h"

#include "app/frame/app_globals.h"
#include "app/settings/app_ini.h"
#include "app/frame/frame_geometry.h"
#include "app/frame/frame_messages.h"
#include "app/session/session_messages.h"
#include "app/frame/look_settings.h"
#include "app/parameters/object_list_dlg.h"
#include "app/frame/output_wnd.h"
#include "app/frame/placeholder_view.h"
#include "app/frame/product.h"
#include "app/frame/resource_ids.h"
#include "app/frame/scope_link.h"
#include "app/frame/ribbon_layout.h"
#include "app/frame/tool_pane.h"
#include "framework/caption_bar.h"
#include "framework/dock_pane.h"
#include "framework/form_view.h"
#include "framework/ribbon.h"
#include "framework/status_bar.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QProgressDialog>
#include <QGridLayout>
#include <QScreen>
#include <QScrollArea>
#include <QToolBar>
#include <QWindow>

// The resource initialiser lives in the global namespace, so it is called from outside ours.
static void initFrameResources() { Q_INIT_RESOURCE(trelm); }

namespace app::frame {

namespace {

struct ViewInfo {
    const char* name;
    const char* title;
    int templateId;
};
// The row number is the view index used by view(), SwitchView and makeView. A further row needs a
// larger kViewCount and also a larger m_views, which is declared with a fixed size of 4. Name and
// title serve the placeholder only, while templateId is also the view's first window id.
constexpr ViewInfo kViews[kViewCount] = {
    {"CMotionDlg", "Motion", IDD_MOTION_VIEW},
    {"CSetupDlg", "Drive Setup", IDD_SETUP_VIEW},
    {"CIOMonitorDlg", "I/O Monitor", IDD_IOMONITOR_VIEW},
    {"CMotionListDlg", "Motion List", IDD_MOTIONLIST_VIEW},
};

// Can still be null when the program has no screen at all, so both callers check the result.
const QScreen* screenOf(const QWidget* w)
{
    return w->screen() ? w->screen() : QGuiApplication::primaryScreen();
}

double scaleOf(const QWidget* w)
{
    const QScreen* s = screenOf(w);
    return ScreenScale(s ? s->logicalDotsPerInchX() : 96.0);
}

// What the window system adds around the window (title bar, borders); none before it shows.
QMargins decorationsOf(const QWidget* w)
{
    const QRect inner = w->geometry();
    const QRect outer = w->frameGeometry();
    // QRect's right and bottom are one less than left plus width and top plus height, but that
    // offset is in both rectangles and cancels out. An inner left of 108 and an outer left of 100
    // give a left border of 8.
    return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
            outer.bottom() - inner.bottom()};
}

QRect availableAreaOf(const QWidget* w)
{
    const QScreen* s = screenOf(w);
    return s ? s->availableGeometry() : QRect(0, 0, 1600, 900);
}

} // namespace

CMainFrame::CMainFrame(FrameParts parts)
    : fw::MessageReceiver("CMainFrame"), m_parts(std::move(parts))
{
    initFrameResources();
    setObjectName("CMainFrame");
    // Failed transfers of the drive objects the session builds are logged in the log pane.
    session().setErrorCallback(SdoErrorCallback);
    // A switch-off shows the state it read back at once, also while the poll is stopped.
    session().setSwitchOffObserver([this](std::optional<uint16_t> selectedStatusWord) {
        m_statusDisplay.ShowSwitchOff(selectedStatusWord);
    });
}

CMainFrame::~CMainFrame()
{
    // A window destroyed without a close gets its teardown here. Inside a destructor the virtual
    // call reaches CMainFrame's own OnDestroy and DeleteDrives, so overrides in a derived class do
    // not run on this path.
    if (!m_destroyed)
        OnDestroy();
    KillTimer(IDT_STATUS_POLL);
    if (settings::g_appIni)
        settings::g_appIni->SaveSettings();
}

// The order matters: m_screenScale comes first because the pane widths are computed from it, and
// the ribbon must exist before AttachCommands registers handlers on it.
bool CMainFrame::OnCreate()
{
    // Size and place by the screen's dots per inch, centred in the screen's available area and
    // within it; the decorations are known once the window shows (FitOnceDecorationsAreKnown).
    m_screenScale = scaleOf(this);
    const QRect r = FrameRect(m_screenScale, availableAreaOf(this), decorationsOf(this));
    // Qt enlarges a window to its minimum size, so the minimum is capped before the geometry is
    // set. If the minimum were 1000 x 700 and the fitted size 900 x 650, the minimum would become
    // 900 x 650 too.
    setMinimumSize(MinTrackSize(m_screenScale).boundedTo(r.size()));
    setGeometry(r);

    m_connection = session::ConnectionSettings{};

    m_ribbon = new fw::Ribbon(this);
    BuildRibbon(*m_ribbon);
    setMenuWidget(m_ribbon);

    CreateStatusBar();
    CreateToolPane();
    // Both bottom corners go to the side areas, so the device tree and the scope keep the full
    // height and the log pane lies between them.
    setCorner(Qt::BottomLeftCorner, Qt::LeftDockWidgetArea);
    setCorner(Qt::BottomRightCorner, Qt::RightDockWidgetArea);
    // This replaces Qt's default options. AllowTabbedDocks is left out, so the user cannot drop
    // one pane on another to stack them as tabs.
    setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowNestedDocks);
    CreateCaptionBar();
    CreateScopePane();
    CreateOutputPane();

    // The active view until the four views exist.
    // A view taller or wider than the space left by the panes scrolls instead of being squeezed.
    auto* viewScroll = new QScrollArea(this);
    viewScroll->setObjectName("viewScroll");
    viewScroll->setFrameShape(QFrame::NoFrame);
    // The view area follows the viewport's size but does not shrink below its own minimum; from
    // there on the scroll bars appear.
    viewScroll->setWidgetResizable(true);
    m_viewArea = new QWidget(viewScroll);
    auto* grid = new QGridLayout(m_viewArea);
    grid->setContentsMargins(0, 0, 0, 0);
    viewScroll->setWidget(m_viewArea);
    setCentralWidget(viewScroll);
    m_placeholderView = new CNorvakTorvaneView(m_viewArea);
    // This id marks the active view. SwapActiveView hands it on to each view that becomes active.
    m_placeholderView->setWindowId(fw::kIdFirstPane);
    grid->addWidget(m_placeholderView, 0, 0);
    m_activeView = m_placeholderView;

    AttachCommands();
    m_windowCommands.OnApplicationLook(g_applicationLook);
    m_captureCommands.FillCaptureCombos();
    setWindowTitle(MainTitle(kProductVersion));

    m_objectList =
        new parameters::CObjectListDlg(session(), this, [this] { m_driveCommands.OnStoreParm(); });
    m_objectList->hide();
    return true;
}

void CMainFrame::CreateStatusBar()
{
    m_statusBar = new fw::RibbonStatusBar(this);
    // Two elements share each pane id, so the id alone does not tell them apart. The connection
    // code reaches this text by position, as element(0), so it has to stay first.
    m_statusBar->addElement(ID_STATUSBAR_PANE1, "Disconnected");
    m_statusBar->addSeparator();
    m_statusBar->addElement(ID_STATUSBAR_PANE1, QString());
    m_statusBar->addExtendedElement(ID_STATUSBAR_PANE2, "Servo Off");
    m_statusBar->addExtendedElement(ID_STATUSBAR_PANE2, " ");
    setStatusBar(m_statusBar);
}

// Null when the pane is gone, and also when the supplied pane does not implement ScopeLink, so
// callers must check it even while a scope pane is shown.
ScopeLink* CMainFrame::scopeLink() const { return dynamic_cast<ScopeLink*>(m_scopePane); }

void CMainFrame::CreateToolPane()
{
    m_toolDock = new fw::DockPane("ToolPane", IDD_TOOL_PANE, Qt::LeftDockWidgetArea, false, this);
    m_toolPane = new CToolPane(session(), m_toolDock);
    m_toolPane->setSwitchViewHandler([this](int index) { SwitchView(index); });
    m_toolPane->setFrame(this);
    m_toolDock->setWidget(m_toolPane);
    m_toolDock->dockTo(this);
    // The width grows with the screen's scale: 150 at scale 1.0, 225 at 1.5.
    resizeDocks({m_toolDock}, {static_cast<int>(150 * m_screenScale)}, Qt::Horizontal);
}

void CMainFrame::CreateCaptionBar()
{
    m_captionHolder = new QToolBar("Caption", this);
    // QMainWindow's saveState and restoreState recognise a toolbar by its object name, so a new
    // name would lose its place in a layout stored that way.
    m_captionHolder->setObjectName("CaptionBarHolder");
    m_captionHolder->setMovable(false);
    m_captionHolder->setFloatable(false);
    // The main window's context menu lists this action; disabled, it cannot be used to hide the
    // caption bar.
    m_captionHolder->toggleViewAction()->setEnabled(false);
    m_captionBar = new fw::CaptionBar(m_captionHolder);
    m_captionBar->setProperty("paneId", ID_VIEW_CAPTION_BAR);
    m_captionBar->setText("Device disconnected");
    m_captionBar->setImage(fw::svgIcon(IconPath("info"), 16).pixmap(16, 16));
    m_captionBar->setImageToolTip("Important", "Here is an informational message for the user.");
    m_captionHolder->addWidget(m_captionBar);
    addToolBar(Qt::TopToolBarArea, m_captionHolder);
}

void CMainFrame::CreateScopePane()
{
    m_scopeDock = new fw::DockPane("Scope", ID_BTN_SOCPE, Qt::RightDockWidgetArea, true, this);
    m_scopePane = m_parts.makeScopePane ? m_parts.makeScopePane(m_captureCommands.captureSettings(),
                                                                session(), m_scopeDock)
                                        : new ScopeStandIn(m_scopeDock);
    // Gives the pane a way to ask the frame's capture commands to confirm the interval list
    // without knowing the frame itself.
    if (ScopeLink* link = scopeLink())
        link->m_confirmBasePeriod = [this] { return m_captureCommands.ConfirmIntervalList(); };
    m_scopeDock->setWidget(m_scopePane);
    m_scopeDock->dockTo(this);
    resizeDocks({m_scopeDock}, {static_cast<int>(420 * m_screenScale)}, Qt::Horizontal);
    m_scopeCreated = true;
}

void CMainFrame::CreateOutputPane()
{
    m_outputDock =
        new fw::DockPane("Log Message", ID_VIEW_OUTPUTWND, Qt::BottomDockWidgetArea, true, this);
    m_outputDock->setWindowIcon(fw::svgIcon(IconPath("log"), 16));
    m_outputWnd = new COutputWnd(m_outputDock);
    m_outputDock->setWidget(m_outputWnd);
    m_outputDock->dockTo(this);
    // The log pane is now reachable through the global and through the session. OnDestroy has to
    // clear both, since both keep a plain pointer to it.
    g_outputWnd = m_outputWnd;
    session().setLog(m_outputWnd);
    // A settings file refused at the start is told here, where the user can read it.
    if (settings::g_appIni) {
        if (const std::string notice = settings::g_appIni->TakeLoadNotice(); !notice.empty())
            m_outputWnd->AddMessageLine(QString::fromStdString(notice));
    }
}

void CMainFrame::AttachCommands()
{
    m_windowCommands.AttachCommands();
    m_ribbon->onCommand(ID_CONNECT_BTN, [this] { OnConnect(); });
    m_ribbon->onCommand(ID_DISCONNECT_BTN, [this] { OnDisconnect(); });
    m_driveCommands.AttachCommands();
    m_captureCommands.AttachCommands();
}

// Null for an index out of range, and for every index before CreateViews and after OnDestroy.
fw::FormView* CMainFrame::view(int index) const
{
    return index >= 0 && index < kViewCount ? m_views[static_cast<std::size_t>(index)] : nullptr;
}

// Needs OnCreate first, for the view area, its grid and the tool pane. It is meant to run once, as
// a second run would overwrite the pointers in m_views without deleting the views.
void CMainFrame::CreateViews()
{
    fw::FormView* previous = m_activeView;
    auto* grid = static_cast<QGridLayout*>(m_viewArea->layout());
    for (int i = 0; i < kViewCount; ++i) {
        const ViewInfo& info = kViews[i];
        fw::FormView* v = m_parts.makeView ? m_parts.makeView(i, m_viewHost, m_viewArea) : nullptr;
        if (!v)
            v = new PlaceholderView(info.name, info.title, info.templateId, m_viewArea);
        v->setWindowId(info.templateId);
        // Qt shows a widget added to the layout of a visible parent unless it was hidden
        // explicitly. Without this, all the views would appear on top of each other in the one
        // cell.
        v->hide();
        grid->addWidget(v, 0, 0);
        // Runs before the view is entered in m_views, so view(i) is still null for it during its
        // own initial update.
        v->OnInitialUpdate();
        m_views[static_cast<std::size_t>(i)] = v;
    }
    m_activeViewIndex = 0;
    m_toolPane->setViewIndex(0);
    m_toolPane->UpdateViewButtons();
    // The placeholder is only hidden by the swap; it stays in the grid as a child of the view
    // area.
    if (previous && previous != m_views[0])
        SwapActiveView(m_views[0]);
}

void CMainFrame::SwapActiveView(fw::FormView* next)
{
    fw::FormView* old = m_activeView;
    // The new view takes the id under which the frame lays out its active view.
    const int id = old->windowId();
    // The two views exchange ids, so a hidden view does not keep its template id. After the first
    // swap the placeholder holds IDD_MOTION_VIEW; switching from motion to set-up then gives the
    // motion view IDD_SETUP_VIEW. Look views up by index, not by window id.
    old->setWindowId(next->windowId());
    next->setWindowId(id);
    old->ShowView(false);
    next->ShowView(true);
    m_activeView = next;
}

void CMainFrame::SwitchView(int index)
{
    fw::FormView* next = view(index);
    // The buttons are set before the early return, so they are also brought up to date when the
    // active view is chosen again. m_activeViewIndex changes only with a real swap.
    m_toolPane->setViewIndex(index);
    m_toolPane->UpdateViewButtons();
    if (!m_activeView || !next || m_activeView == next)
        return;
    m_activeViewIndex = index;
    SwapActiveView(next);
}

void CMainFrame::SendToViews(unsigned msg, bool visibleOnly)
{
    // Entries are null before CreateViews and after OnDestroy, and are skipped then.
    for (fw::FormView* v : m_views) {
        // The visible view is the one shown by the frame, minimised window or not.
        if (v && (!visibleOnly || v->IsViewShown()))
            fw::SendMessage(v, msg);
    }
}

void CMainFrame::SendToObjectList(unsigned msg) { fw::SendMessage(m_objectList, msg); }

void CMainFrame::SendToScopePane(unsigned msg) { fw::SendMessage(m_scopePane, msg); }

fw::LRESULT CMainFrame::OnMessage(unsigned msg, fw::WPARAM, fw::LPARAM)
{
    switch (msg) {
    case WM_DRIVE_SELECTED: return OnDriveSelected();
    case WM_SCOPE_CURRENT_TUNED: return m_captureCommands.OnScopeCurrentTuned();
    case WM_SCOPE_VELOCITY_TUNED: return m_captureCommands.OnScopeVelocityTuned();
    case WM_SCOPE_STOP: return m_captureCommands.OnScopeStop();
    case WM_SCOPE_REARM: return m_captureCommands.OnScopeRearm();
    default: return 0;
    }
}

fw::LRESULT CMainFrame::OnDriveSelected()
{
    ShowSelectedDrive(ShownAfter::Selection);
    return 0;
}

void CMainFrame::ShowSelectedDrive(ShownAfter after)
{
    // A negative handle means no connection; then only the interval list below is updated.
    if (session().handle() >= 0) {
        m_captureCommands.UpdateTriggerList();
        m_captureCommands.UpdateUnitStrings();
        SendToViews(session::WM_VIEW_REFRESH, true);
        if (after == ShownAfter::Selection)
            SendToObjectList(session::WM_VIEW_REFRESH);
        SendToScopePane(session::WM_VIEW_REFRESH);
        if (after == ShownAfter::Connect)
            SendToObjectList(session::WM_VIEW_REFRESH);
    }
    m_captureCommands.UpdateScopeIntervalList();
}

void CMainFrame::OnTimer(int id)
{
    if (id == IDT_STATUS_POLL)
        OnStatusPoll();
}

// The panes and views work on the session's drives, so they are deleted first and the drives last.
void CMainFrame::OnDestroy()
{
    m_destroyed = true;
    // Kept while the panes still exist, for the next start.
    SaveWindowLayout(*this);
    if (m_objectList)
        m_objectList->hide();
    // Panes first: the scope pane stops its workers when it is deleted.
    delete m_scopeDock;
    // The dock owns the pane set as its widget and deletes it too, so m_scopePane is only cleared,
    // not deleted. The log and tool panes below work the same way.
    m_scopeDock = nullptr;
    m_scopePane = nullptr;
    m_scopeCreated = false;
    delete m_outputDock;
    m_outputDock = nullptr;
    m_outputWnd = nullptr;
    g_outputWnd = nullptr;
    // The session outlives the log pane, so it must let go of it before DeleteDrives runs below.
    session().setLog(nullptr);
    delete m_toolDock;
    m_toolDock = nullptr;
    m_toolPane = nullptr;
    for (auto& v : m_views) {
        delete v;
        v = nullptr;
    }
    m_activeView = nullptr;
    if (settings::g_appIni)
        settings::g_appIni->SaveSettings();
    DeleteDrives();
}

void CMainFrame::closeEvent(QCloseEvent* event)
{
    // The open's worker uses the library until it returns; the window closes after that, and
    // the busy indicator says so.
    if (m_connecting) {
        // Only noted here. When the worker has returned, OpenWhileWindowStaysLive queues a new
        // close, OnConnect closes the freshly opened handle, and that second close event passes
        // this block because m_connecting is false again.
        m_closeWhenScanEnds = true;
        const QString text = "Closing when the scan ends";
        if (m_scanBusy) {
            m_scanBusy->setLabelText(text);
            m_scanBusy->setAccessibleName(text);
        }
        m_statusBar->element(0)->setText(text);
        event->ignore();
        return;
    }
    // A window can be closed more than once; the teardown must not run again on parts already
    // deleted.
    if (!m_destroyed)
        OnDestroy();
    event->accept();
}

void CMainFrame::KeepWithinScreen()
{
    if (isMaximized() || isFullScreen())
        return;
    const QRect fitted = FitFrameRect(geometry(), availableAreaOf(this), decorationsOf(this));
    if (fitted == geometry())
        return;
    // The minimum is lowered first, as otherwise Qt would enlarge the window beyond the fitted
    // size again.
    setMinimumSize(minimumSize().boundedTo(fitted.size()));
    setGeometry(fitted);
}

void CMainFrame::FitOnceDecorationsAreKnown()
{
    // Empty margins mean that the window manager has not framed the window yet, so the flag stays
    // false and the next event tries again.
    if (m_fittedWithDecorations || !isVisible() || decorationsOf(this).isNull())
        return;
    // Set before the fit because setGeometry can send move and resize events at once, and their
    // handlers call this method again.
    m_fittedWithDecorations = true;
    KeepWithinScreen();
}

void CMainFrame::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // The window system's window exists now; its exposes tell when the window manager has
    // mapped its frame.
    if (QWindow* native = windowHandle(); native && !m_fittedWithDecorations)
        native->installEventFilter(this);
    FitOnceDecorationsAreKnown();
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == windowHandle() && event->type() == QEvent::Expose) {
        FitOnceDecorationsAreKnown();
        // The filter has done its work once the fit is made. If a move or resize made it, the
        // filter goes at the next expose.
        if (m_fittedWithDecorations)
            watched->removeEventFilter(this);
    }
    // The event is passed on to the base class, so the expose still reaches the window and it gets
    // painted.
    return QMainWindow::eventFilter(watched, event);
}

void CMainFrame::moveEvent(QMoveEvent* event)
{
    QMainWindow::moveEvent(event);
    FitOnceDecorationsAreKnown();
}

void CMainFrame::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    FitOnceDecorationsAreKnown();
}

void CMainFrame::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange)
        FitOnceDecorationsAreKnown();
    // Font changes can arrive before the log pane is made and after OnDestroy has cleared it.
    if (m_outputWnd
        && (event->type() == QEvent::ApplicationFontChange || event->type() == QEvent::FontChange))
        m_outputWnd->UpdateFonts();
}

} // namespace app::frame
