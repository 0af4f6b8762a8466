/*
 * Joins the scope engine to the pane's widgets: viewers with scroll bars, a button row and a
 * progress bar. A user action goes to the engine, after which SyncToFrame copies the engine's
 * state back into the pane's members. The engine calls back through the two interfaces the pane
 * implements, one for drive transfers and one for the view. Scrolling and zooming change a
 * viewer's view port; its notification comes back through OnMessage and OnViewerNotify to
 * ApplyViewPort, which rebuilds the chart. Cursors and crosshair skip that path and redraw the
 * dynamic layer of a chart already built.
 */
#include "scope/scope_dlg.h"
#include "app/session/drive_session.h"

#include "app/settings/app_ini.h"
#include "app/session/session_log.h"
#include "app/session/session_messages.h"
#include "controls/button_st.h"
#include "drivemodel/device_manager.h"
#include "drivemodel/drive_value.h"
#include "framework/prompter.h"
#include "framework/scroll_codes.h"
#include "scope/scope_channel_dlg.h"
#include "scope/scope_globals.h"

#include <QFileInfo>

#include <algorithm>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QProgressBar>
#include <QScrollBar>
#include <QFile>
#include <QIcon>

namespace scope {

namespace {

// The pane's bars speak the framework's scroll codes.
static_assert(SB_LINELEFT == fw::kScrollLineBack && SB_LINERIGHT == fw::kScrollLineForward
              && SB_PAGELEFT == fw::kScrollPageBack && SB_PAGERIGHT == fw::kScrollPageForward
              && SB_THUMBTRACK == fw::kScrollThumbTrack && SB_LEFT == fw::kScrollToStart
              && SB_RIGHT == fw::kScrollToEnd);
// These ids, the texts, icons and names below and m_buttons share one index. Entry 3 is id 2007,
// text ">" and icon scope_start, and the constructor connects m_buttons[3] to OnStart. Reordering
// one table alone would put a wrong id or label on a button.
constexpr int kButtonIds[7] = {2001, 2002, 2003, 2007, 2006, 2013, 2019};
// Indexed by graph. OnMessage finds the graph again from the id, so 2020 means graph 1.
constexpr int kViewerIds[3] = {2000, 2020, 2021};
// Seen only when the button's icon file is missing; otherwise the constructor clears the text.
const char* const kButtonTexts[7] = {"P", "+", "-", ">", "|", "1", "A"};
const char* const kButtonIcons[7] = {"scope_scroll",     "scope_zoom_in", "scope_zoom_out",
                                     "scope_start",      "scope_stop",    "scope_read_buffer",
                                     "scope_read_repeat"};
// Used for both the accessible name and the tool tip, so a button that shows only its icon can
// still be identified.
const char* const kButtonNames[7] = {
    "Scroll", "Zoom In", "Zoom Out", "Start", "Stop", "Read buffer", "Read buffer repeatedly "};

// One transfer on the pane's drive while the session's link answers. One that nobody answered
// tells the session, so the arming and the capture poll send nothing more over a dead link.
template <class Fn> bool OnConnectedDrive(app::session::DriveSession& session,
                                          const app::session::DeviceTarget& device, Fn transfer)
{
    // False here means that nothing was sent; the caller gets the same answer as for a failed
    // transfer.
    if (!device || !session.ConnectedDrive())
        return false;
    // Made before the transfer and asked after it, so it covers exactly this one exchange.
    app::session::LinkWatch link(session);
    const bool done = transfer(*device.axis);
    // A lost link overrides the result: even a transfer that reported success counts as failed
    // then.
    return !link.Lost() && done;
}

// One read of the pane's drive while the link answers: nothing when it failed.
template <class T> std::optional<T> ReadConnectedDrive(app::session::DriveSession& session,
                                                       const app::session::DeviceTarget& device,
                                                       bool (CDeviceManager::*read)(T*, int))
{
    // Stays empty when OnConnectedDrive turns the call down before the lambda runs, so callers see
    // no drive and a failed read alike.
    std::optional<T> value;
    OnConnectedDrive(session, device, [&](CDeviceManager& drive) {
        value = drivemodel::ReadValue(drive, read, 0).value();
        return value.has_value();
    });
    return value;
}
} // namespace

// The workers' drive access: the communication library taken when the pane was made, so no
// worker reads the program's globals.
class CScopeDlg::LibraryAccess : public ScopeDriveAccess {
public:
    // Runs on the UI thread in the pane's constructor; from then on the workers reach the library
    // through this object only.
    explicit LibraryAccess(app::session::CommLibrary& library) : m_library(library) {}
    // Hands the library's result code and abort code back unchanged; judging them is left to the
    // engine.
    int ReadSDO(int h, int drive, uint16_t index, uint8_t sub, void* value, int size,
                uint32_t* abortCode) override
    {
        return m_library.ReadSDO(h, static_cast<uint32_t>(drive), index, sub, value, size,
                                 abortCode, 0);
    }
    int ReadInt32Object(int h, int drive, uint16_t index, uint8_t sub, int32_t* value,
                        uint32_t* abortCode) override
    {
        return m_library.Read(h, static_cast<uint32_t>(drive), index, sub, value, abortCode, 0);
    }
    int WriteInt32Object(int h, int drive, uint16_t index, uint8_t sub, int32_t value,
                         uint32_t* abortCode) override
    {
        return m_library.Write<int32_t>(h, static_cast<uint32_t>(drive), index, sub, value,
                                        abortCode, 0);
    }
    // The library fills unsigned words and the scope reads the same bits as signed: 0xFFFFFFFF
    // arrives as -1. No length is passed, so the caller's array must hold everything the library
    // writes for one buffer.
    int GetBufData(int h, int drive, uint8_t buffer, int32_t* values, uint32_t* abortCode) override
    {
        return m_library.GetBufData(h, drive, buffer, reinterpret_cast<uint32_t*>(values),
                                    abortCode);
    }

private:
    // A reference only: the library must outlive the engine, whose workers call through it.
    app::session::CommLibrary& m_library;
};

// The order matters: m_access is made before the engine that refers to it, the viewers before
// anything that walks them, and the channels are loaded before the visible graphs are worked out.
// The first chart is drawn last, when all of these exist.
CScopeDlg::CScopeDlg(const app::frame::ScopeCaptureSettings& capture,
                     app::session::DriveSession& session, QWidget* parent)
    : fw::FormView("Scope", 313, parent), m_capture(capture), m_session(session),
      m_device(session.SelectedTarget()),
      m_access(std::make_unique<LibraryAccess>(app::session::commLibrary()))
{
    setObjectName("CScopeDlg");
    m_uploadPaused = true;
    // Goes null when the pane is destroyed, so the queued call below can test it at the time it
    // runs, which is later than when it was posted.
    QPointer<CScopeDlg> self(this);
    m_engine = std::make_unique<ScopeEngine>(g_scopeChannels, static_cast<ScopeDriveLink&>(*this),
                                             static_cast<ScopeView&>(*this), *m_access,
                                             [self](std::shared_ptr<CaptureResult> result) {
                                                 // A finished capture goes to the UI thread; a pane gone meanwhile gets nothing.
                                                 QMetaObject::invokeMethod(
                                                     self.data(),
                                                     [self, result] {
                                                         // This part runs on the pane's thread, so the engine
                                                         // takes in the result there and the pane's copies of
                                                         // its state follow at once.
                                                         if (self) {
                                                             self->m_engine->DeliverCapture(result);
                                                             self->SyncToFrame();
                                                         }
                                                     },
                                                     Qt::QueuedConnection);
                                             });

    auto* row = new QHBoxLayout;
    for (int k = 0; k < 7; ++k) {
        auto* b = new CButtonST(this);
        b->setText(kButtonTexts[k]);
        b->setAccessibleName(kButtonNames[k]);
        b->setToolTip(kButtonNames[k]);
        // The first three choose the mouse mode and show which one is on; the others start an
        // action and keep no state.
        b->setCheckable(k < 3);
        b->setFlat(k < 2);
        const QString iconPath = QString(":/icons/%1.svg").arg(kButtonIcons[k]);
        // Without the file the button keeps its short text, so it never ends up blank.
        if (QFile::exists(iconPath)) {
            const QIcon icon(iconPath);
            // Only the icon shows, shaded and centred.
            b->SetIcons(icon);
            b->ShadeColor(0, 30, true);
            b->SetAlignment(1, true);
            b->setText(QString());
        }
        b->setFixedSize(34, 30);
        m_buttons[static_cast<std::size_t>(k)] = b;
        row->addWidget(b);
    }
    row->addStretch();
    // Set by hand to match the scroll mode given to the viewers below; SetMouseMode cannot be used
    // yet because it walks m_viewers, which is still unfilled.
    m_buttons[0]->setChecked(true);
    connect(m_buttons[0], &CButtonST::clicked, this, [this] { SetMouseMode(1); });
    connect(m_buttons[1], &CButtonST::clicked, this, [this] { SetMouseMode(3); });
    connect(m_buttons[2], &CButtonST::clicked, this, [this] { SetMouseMode(4); });
    connect(m_buttons[3], &CButtonST::clicked, this, [this] { OnStart(); });
    connect(m_buttons[4], &CButtonST::clicked, this, [this] { OnStop(); });
    connect(m_buttons[5], &CButtonST::clicked, this, [this] { OnReadBuffer(); });
    connect(m_buttons[6], &CButtonST::clicked, this, [this] { OnReadBufferRepeatedly(); });
    // Added after the stretch, so it sits at the right end of the row.
    m_progress = new QProgressBar(this);
    m_progress->setAccessibleName("Capture progress");
    m_progress->setTextVisible(false);
    row->addWidget(m_progress);
    row->setContentsMargins(10, 5, 10, 5);
    row->setGeometry(QRect(0, 0, 400, 40));
    auto* top = new QWidget(this);
    top->setLayout(row);
    top->setGeometry(0, 0, 400, 45);

    for (int g = 0; g < kGraphs; ++g) {
        const auto gi = static_cast<std::size_t>(g);
        auto* view = new CChartViewer(this);
        view->setAccessibleName(QString("Graph %1").arg(g + 1));
        // The id comes back in the low word of the viewer's messages and tells OnMessage which
        // graph sent them.
        view->SetNotifyReceiver(this, kViewerIds[g]);
        view->SetMouseMode(CChartViewer::kModeScroll);
        view->SetZoomDirection(2);
        view->SetScrollDirection(2);
        view->SetWheelZoomRatio(1.1);
        m_viewers[gi] = view;
        auto* bar = new QScrollBar(Qt::Horizontal, this);
        bar->setAccessibleName(QString("Graph %1 scroll bar").arg(g + 1));
        connect(bar, &QScrollBar::actionTriggered, this, [this, g](int action) {
            // A negative code marks a slider action that has no scroll code; it is ignored.
            const int code = fw::ScrollCodeOfSliderAction(action);
            if (code < 0)
                return;
            OnHScroll(g, code);
        });
        // Samples that arrive while a thumb is held leave the view ports waiting; the release
        // brings them up to date.
        connect(bar, &QScrollBar::sliderReleased, this, [this] { OnThumbReleased(); });
        m_scrollBars[gi] = bar;
        // A starting range of 0 to 60, until ResetViewers or SetFullRangeX sets another.
        view->setFullRange("x", 0, 60);
        view->setZoomInHeightLimit(1e-8);
        // Reads the viewer and writes the bar of this graph, so both must already be in their
        // arrays.
        UpdateScrollBar(g);
    }

    // The channels as the settings file keeps them.
    if (app::settings::g_appIni) {
        for (std::size_t s = 0; s < kSlots; ++s) {
            g_scopeChannels.enabled[s] = app::settings::g_appIni->graphEnable[s];
            g_scopeChannels.signal[s] = app::settings::g_appIni->graphParameter[s];
            g_scopeChannels.subindex[s] = app::settings::g_appIni->graphParameterSi[s];
            g_scopeChannels.scale[s] = app::settings::g_appIni->graphScale[s];
            g_scopeChannels.graph[s] = app::settings::g_appIni->selectChart[s];
            g_scopeChannels.color[s] = app::settings::g_appIni->graphColor[s];
        }
    }
    // Needs the channels loaded above, since the visible graphs are worked out from them.
    m_engine->setGraphs(VisibleGraphs(g_scopeChannels));
    // The bar counts samples: its end is the number one capture takes with the engine's present
    // block count.
    m_progress->setRange(0, CaptureSamples(m_engine->blocksSet()));
    // From here on resizeEvent may lay out and draw; earlier it could have met missing viewers or
    // scroll bars.
    m_chartsReady = true;
    resize(420, 600);
    // Called outright because Qt holds back the resize event of a widget that has not been shown
    // yet.
    GraphsChanged();
}

CScopeDlg::~CScopeDlg()
{
    // The workers end before the pane's parts go; nothing they posted reaches a dead pane.
    m_engine.reset();
}

// A position found in kButtonIds is also the position in m_buttons. An unknown id gives nullptr,
// which the caller must test for.
CButtonST* CScopeDlg::button(int id) const
{
    for (int k = 0; k < 7; ++k)
        if (kButtonIds[k] == id)
            return m_buttons[static_cast<std::size_t>(k)];
    return nullptr;
}

// Gathers the capture settings by value for one read request, so the engine is given this copy and
// not m_capture itself.
scope::FrameCaptureSettings CScopeDlg::FrameSettings() const
{
    FrameCaptureSettings f;
    f.blocks = m_capture.bufferBlocks;
    f.interval = m_capture.interval;
    f.triggerMode = m_capture.triggerMode;
    f.triggerValue = m_capture.triggerValue;
    f.manualTuning = m_capture.manualTuning;
    return f;
}

// Each capture calls this after BasePeriodConfirmed, so a base period changed while the question
// was shown is the one used.
void CScopeDlg::SyncFromFrame() { m_engine->setBasePeriod(m_basePeriod); }

// With no question installed the base period counts as confirmed. False ends a capture request
// before the engine is touched.
bool CScopeDlg::BasePeriodConfirmed() { return !m_confirmBasePeriod || m_confirmBasePeriod(); }

// These members are copies: writing to them does not change the engine. Code that calls into the
// engine and may change its state has to call this afterwards, or the copies go stale.
void CScopeDlg::SyncToFrame()
{
    m_repeatRead = m_engine->repeat();
    m_uploadPaused = m_engine->uploadPaused();
    m_intervalTime = static_cast<int>(m_engine->interval());
    m_bufferBlocksSet = m_engine->blocksSet();
}

void CScopeDlg::OnStop()
{
    m_engine->OnStop();
    SyncToFrame();
}

// Unlike the reads below, this asks no base period question and passes no capture settings; it
// also puts all viewers into zoom-out mode first.
void CScopeDlg::OnStart()
{
    SetMouseMode(4);
    m_engine->OnStart();
    SyncToFrame();
}

// The capture requests share one order: ask, hand over the base period, run the engine, copy its
// state back. A refusal leaves everything as it was.
void CScopeDlg::OnReadBuffer()
{
    if (!BasePeriodConfirmed())
        return;
    SyncFromFrame();
    m_engine->OnReadBuffer(FrameSettings());
    SyncToFrame();
}

void CScopeDlg::OnReadBufferRepeatedly()
{
    if (!BasePeriodConfirmed())
        return;
    SyncFromFrame();
    m_engine->OnReadBufferRepeatedly(FrameSettings());
    SyncToFrame();
}

// Takes no FrameSettings, so the block count, interval and trigger set in m_capture are not passed
// along. SyncToFrame then shows the interval and block count the engine has.
void CScopeDlg::CaptureCurrentTuning()
{
    if (!BasePeriodConfirmed())
        return;
    SyncFromFrame();
    m_engine->CaptureCurrentTuning();
    SyncToFrame();
}

void CScopeDlg::CaptureVelocityTuning()
{
    if (!BasePeriodConfirmed())
        return;
    SyncFromFrame();
    m_engine->CaptureVelocityTuning();
    SyncToFrame();
}

// Applies the cursor switches to charts already built, without building them again. DrawCursors
// clears the dynamic layer first, so a crosshair drawn there goes too.
void CScopeDlg::OnRedraw()
{
    for (int g = 0; g < kGraphs; ++g) {
        const auto gi = static_cast<std::size_t>(g);
        // A graph can be visible before its first chart exists.
        if (!m_engine->graphs().visible[gi] || !m_charts[gi])
            continue;
        m_cursors[gi].track1 = m_trackLine1;
        m_cursors[gi].track2 = m_trackLine2;
        DrawCursors(*m_charts[gi], m_cursors[gi], m_engine->display());
        ShowChart(g);
    }
}

void CScopeDlg::SaveScopeFile()
{
    // The pane's timers and a capture's upload go on while the questions and the file dialog are
    // shown: the save asks about and writes what was shown when it began.
    const scope::ScopeSaveSnapshot snapshot = m_engine->SnapshotForSave();
    // With nothing unread no question is asked; an answer other than Yes ends the save before a
    // path is chosen.
    if (const int unread = snapshot.UnreadSamples();
        unread > 0
        && fw::prompter().MessageBox(
               this,
               QString("%1 samples could not be read and are saved as 0. Save anyway?").arg(unread),
               "Save File", fw::MB_YESNO | fw::MB_ICONQUESTION)
               != fw::IDYES)
        return;
    // The dialog's own overwrite question is switched off because the path still goes through
    // ScopeSavePath; the check below is made on the name that is really written.
    QString path = fw::prompter().GetSaveFileName(
        this, "Save Scope", "scope.ntsf", "scope data (*.ntsf)", fw::FD_NO_OVERWRITE_PROMPT);
    if (path.isEmpty())
        return;
    path = QString::fromStdString(ScopeSavePath(path.toStdString()));
    if (QFileInfo::exists(path)
        && fw::prompter().MessageBox(this, "File already exists. Do you want to overwrite?.",
                                     "Save File", fw::MB_YESNO | fw::MB_ICONQUESTION)
               != fw::IDYES)
        return;
    std::string error;
    if (snapshot.Save(path.toStdString(), error))
        return;
    // The error text itself picks the box's title, so this literal must stay equal to the text the
    // save gives.
    if (error == "Data is empty")
        fw::prompter().MessageBox(this, "Data is empty", "Save File", fw::MB_OK);
    else
        fw::prompter().MessageBox(this, QString::fromStdString(error), QString(), fw::MB_OK);
}

void CScopeDlg::LoadScopeFile()
{
    // Stopped before the dialog opens, so recording does not go on while a file is chosen.
    // Cancelling does not start it again, which is why that branch also calls SyncToFrame.
    m_engine->StopForOpen();
    const QString path =
        fw::prompter().GetOpenFileName(this, "Open Scope", QString(), "Scope File (*.ntsf)");
    if (path.isEmpty()) {
        SyncToFrame();
        return;
    }
    std::string message;
    // A load that succeeds may leave a message as well, and that is shown too.
    if (!m_engine->LoadFile(path.toStdString(), message) || !message.empty())
        fw::prompter().MessageBox(this, QString::fromStdString(message), QString(), fw::MB_OK);
    SyncToFrame();
}

// Changes the program-wide signal list only and redraws nothing. A channel outside the list is
// ignored.
void CScopeDlg::SetChannelSignal(int channel, int position)
{
    if (channel >= 0 && static_cast<std::size_t>(channel) < g_scopeChannelSignal.size())
        g_scopeChannelSignal[static_cast<std::size_t>(channel)] = position;
}

void CScopeDlg::OpenChannelDialog()
{
    if (m_session.drives().empty())
        return;
    // Channels change only while nothing records.
    OnStop();
    // Only an accepted dialog makes the engine take the channels over. After a cancel the
    // recording stays stopped.
    CScopeChannelDlg dialog(g_scopeChannels, m_engine->traceList(), this);
    if (fw::prompter().ExecDialog(dialog) == QDialog::Accepted)
        m_engine->ApplyChannelConfig();
}

// In a viewer's message the low word of wParam is the viewer id and the high word the notification
// code. These return before SyncToFrame; any other message ends with it.
fw::LRESULT CScopeDlg::OnMessage(unsigned msg, fw::WPARAM wParam, fw::LPARAM)
{
    if (msg == CChartViewer::kWmCommand) {
        const int id = static_cast<int>(wParam & 0xFFFF);
        for (int g = 0; g < kGraphs; ++g)
            if (kViewerIds[g] == id)
                OnViewerNotify(g, static_cast<int>((wParam >> 16) & 0xFFFF));
        return 0;
    }
    if (msg == app::session::WM_VIEW_REFRESH) {
        // The pane follows the selection here only: a capture keeps the drive it was armed on
        // until the pane is told.
        m_device = m_session.SelectedTarget();
        // Comes after m_device is set, since the drive functions the engine may call back read
        // that member.
        m_engine->OnViewRefresh();
    } else if (msg == app::session::WM_VIEW_STOP)
        m_engine->OnViewStop();
    SyncToFrame();
    return 0;
}

// The engine owns the meaning of the timer ids. A tick may change its state, so the pane's copies
// are refreshed each time.
void CScopeDlg::OnTimer(int id)
{
    m_engine->OnTimer(id);
    SyncToFrame();
}

void CScopeDlg::hideEvent(QHideEvent* event)
{
    fw::FormView::hideEvent(event);
    // Closing or toggling off the dock stops acquisition; minimising the window does not.
    if (!event->spontaneous())
        OnStop();
}

void CScopeDlg::resizeEvent(QResizeEvent* event)
{
    fw::FormView::resizeEvent(event);
    if (!m_chartsReady)
        return;
    // Only the width is used; the position comes from the button row's layout.
    const Rect bar = ProgressBarRect(width(), 0);
    m_progress->setFixedWidth(bar.w);
    GraphsChanged();
}

void CScopeDlg::OnViewerNotify(int graph, int code)
{
    CChartViewer* v = m_viewers[static_cast<std::size_t>(graph)];
    switch (code) {
    case CChartViewer::kViewPortChanged:
        // The graph that moved is brought up to date first, then the others copy its view port.
        ApplyViewPort(graph);
        // With the synchronise switch every other visible graph takes this view port.
        if (m_synchronize) {
            for (int g = 0; g < kGraphs; ++g) {
                CChartViewer* other = m_viewers[static_cast<std::size_t>(g)];
                if (g == graph || !m_engine->graphs().visible[static_cast<std::size_t>(g)])
                    continue;
                // Only the horizontal part is copied, so each graph keeps its own vertical zoom.
                // DrawChart is called directly, because UpdateViewPort on the other viewer would
                // notify in turn and start the copying again.
                other->setViewPortWidth(v->getViewPortWidth());
                other->setViewPortLeft(v->getViewPortLeft());
                DrawChart(g);
            }
        }
        break;
    case CChartViewer::kMouseMoveChart:
        OnMouseMoveChart(graph, v->GetChartMouseX(),
                         QGuiApplication::mouseButtons() & Qt::LeftButton);
        break;
    case CChartViewer::kMouseMovePlotArea:
        // No crosshair while the left button is down, as the move then belongs to a scroll, a zoom
        // or a cursor drag.
        if (!(QGuiApplication::mouseButtons() & Qt::LeftButton))
            ShowCrosshair(graph, v->GetChartMouseX(), v->GetChartMouseY());
        break;
    // A point outside the plot area makes ShowCrosshair redraw the cursors alone, which wipes the
    // old crosshair.
    case CChartViewer::kMouseLeavePlotArea: ShowCrosshair(graph, -1, -1); break;
    case CChartViewer::kDoubleClicked: OnChartDoubleClick(graph); break;
    default: break;
    }
}

// Works in two steps: moves with the button up pick the cursor under the mouse, and moves with it
// down drag the one picked. The pick is kept per graph in m_picked and m_grab between the calls.
void CScopeDlg::OnMouseMoveChart(int graph, int mx, bool leftDown)
{
    const auto g = static_cast<std::size_t>(graph);
    CursorSet& cursors = m_cursors[g];
    const int mode = m_viewers[g]->GetMouseMode();
    // Only scrolling (1) and its cursor state (0) go on; in the zoom modes a drag belongs to the
    // viewer. The positions are empty until the graph was first drawn.
    if ((mode != 0 && mode != 1) || cursors.x.empty() || !m_charts[g])
        return;
    if (!leftDown) {
        const CursorPick pick = PickCursor(mx, cursors.x);
        m_picked[g] = pick.picked;
        // Kept for the drag that may follow, so DragCursor knows where on the cursor it was taken
        // hold of.
        m_grab[g] = pick.grabOffset;
        // Over a cursor a drag moves it instead of scrolling.
        m_viewers[g]->SetMouseMode(pick.picked < 0 ? 1 : 0);
        return;
    }
    // Nothing under the mouse when the button went down, or the engine is busy: the cursors stay
    // put.
    if (m_picked[g] < 0 || m_engine->busy())
        return;
    PlotArea* plot = m_charts[g]->getPlotArea();
    cursors.x[static_cast<std::size_t>(m_picked[g])] =
        DragCursor(mx, m_grab[g], plot->getLeftX(), plot->getRightX());
    DrawCursors(*m_charts[g], cursors, m_engine->display());
    ShowChart(graph);
    if (!m_synchronize)
        return;
    for (std::size_t other = 0; other < kGraphs; ++other) {
        if (other == g || !m_engine->graphs().visible[other] || !m_charts[other])
            continue;
        // The positions are chart pixels copied as they are, so they mark the same time only where
        // both charts have the same view port and plot width.
        m_cursors[other].x = cursors.x;
        DrawCursors(*m_charts[other], m_cursors[other], m_engine->display());
        ShowChart(static_cast<int>(other));
    }
}

void CScopeDlg::ShowCrosshair(int graph, int x, int y)
{
    const auto g = static_cast<std::size_t>(graph);
    // After a capture the crosshair follows the mouse over the plot area, on the dynamic layer.
    if (!m_charts[g] || !m_engine->crosshair() || !m_engine->follow())
        return;
    PlotArea* plot = m_charts[g]->getPlotArea();
    // Clears the last crosshair and draws the cursors again, so the new crosshair always lies on a
    // fresh layer.
    DrawArea* layer = DrawCursors(*m_charts[g], m_cursors[g], m_engine->display());
    if (layer && x >= plot->getLeftX() && x <= plot->getRightX() && y >= plot->getTopY()
        && y <= plot->getBottomY())
        DrawTrackLine(*m_charts[g], *layer, x, y);
    ShowChart(graph);
}

void CScopeDlg::OnChartDoubleClick(int graph)
{
    m_singleGraph = !m_singleGraph;
    m_maximised = graph;
    if (m_singleGraph) {
        // LayoutCharts leaves a graph without a placement as it is, so all are hidden first and
        // only those the layout shows come back.
        for (std::size_t g = 0; g < kGraphs; ++g) {
            m_viewers[g]->hide();
            m_scrollBars[g]->hide();
        }
        LayoutCharts();
        DrawChart(graph);
        return;
    }
    GraphsChanged();
}

// Sets one mode on all viewers and makes the three checkable buttons act as a group: mode 4 checks
// the third and clears the others. Mode 0 counts as scrolling, because it is only the cursor state
// that OnMouseMoveChart switches to and from.
void CScopeDlg::SetMouseMode(int mode)
{
    for (CChartViewer* v : m_viewers)
        v->SetMouseMode(mode);
    m_buttons[0]->setChecked(mode == 1 || mode == 0);
    m_buttons[1]->setChecked(mode == 3);
    m_buttons[2]->setChecked(mode == 4);
}

// At least 1, because a QProgressBar with the range 0 to 0 shows a running busy bar instead of a
// position.
void CScopeDlg::SetProgressRange(int maximum) { m_progress->setRange(0, std::max(1, maximum)); }

void CScopeDlg::SetProgress(int position)
{
    // QProgressBar ignores a value outside its range; clamping makes a position of 1100 on a bar
    // of 1000 show as full.
    m_progress->setValue(std::clamp(position, m_progress->minimum(), m_progress->maximum()));
}

// View ports are fractions of the full range: left 0 with width 1 shows everything from 0 to the
// given seconds. Nothing is redrawn here.
void CScopeDlg::ResetViewers(double seconds, bool zoomOutMode)
{
    if (zoomOutMode)
        SetMouseMode(4);
    for (CChartViewer* v : m_viewers) {
        v->setFullRange("x", 0, seconds);
        v->setViewPortLeft(0);
        v->setViewPortTop(0);
        v->setViewPortWidth(1);
        v->setViewPortHeight(1);
    }
}

void CScopeDlg::SetFullRangeX(double seconds)
{
    for (CChartViewer* v : m_viewers)
        v->setFullRange("x", 0, seconds);
}

void CScopeDlg::LayoutCharts()
{
    // The scope:: prefix is needed, since this member hides the free function of the same name.
    const auto places =
        scope::LayoutCharts(width(), height(), m_engine->graphs(), m_singleGraph, m_maximised);
    for (std::size_t g = 0; g < kGraphs; ++g) {
        if (!places[g])
            continue;
        const GraphPlacement& p = *places[g];
        m_viewers[g]->setGeometry(p.viewer.x, p.viewer.y, p.viewer.w, p.viewer.h);
        m_scrollBars[g]->setGeometry(p.scrollBar.x, p.scrollBar.y, p.scrollBar.w, p.scrollBar.h);
        m_viewers[g]->setVisible(p.shown);
        m_scrollBars[g]->setVisible(p.shown);
    }
}

// To be called when the visible graphs or the pane's size change: places first, then a new chart
// for each visible graph.
void CScopeDlg::GraphsChanged()
{
    LayoutCharts();
    for (int g = 0; g < kGraphs; ++g)
        if (m_engine->graphs().visible[static_cast<std::size_t>(g)])
            DrawChart(g);
}

void CScopeDlg::DrawChart(int graph)
{
    const auto g = static_cast<std::size_t>(graph);
    if (!m_engine->graphs().visible[g])
        return;
    // Holds references to the display and the channels, so it is used within this call only and
    // not kept.
    GraphChartInput in{m_engine->display(), g_scopeChannels,
                       [this](int ch) { return m_engine->SeriesName(ch); }};
    in.graph = graph;
    in.clientWidth = width();
    in.clientHeight = height();
    in.singleGraph = m_singleGraph;
    in.visibleCount = m_engine->graphs().count;
    in.samplePeriodMs = m_engine->samplePeriodMs();
    in.follow = m_engine->follow();
    // The zoom-out button is radio-style, not a check box: its GetCheck answers 0, so a
    // following graph keeps its axes on the view port in every mouse mode.
    in.zoomOutMode = m_buttons[2]->GetCheck() != 0;
    CChartViewer* v = m_viewers[g];
    // Also writes the names of the drawn series into the engine's own array.
    auto chart = BuildGraphChart(in, *v, m_engine->namesDrawn());
    m_cursors[g].track1 = m_trackLine1;
    m_cursors[g].track2 = m_trackLine2;
    // A new chart starts without cursors, so they are drawn again from m_cursors, which outlives
    // the charts.
    DrawArea* layer = DrawCursors(*chart, m_cursors[g], m_engine->display());
    // Puts the crosshair back when new samples rebuild the chart under a resting mouse. During a
    // mouse move it is left to the move's own notification.
    if (layer && m_engine->follow() && m_engine->crosshair() && !v->IsInMouseMove()
        && v->IsMouseOnPlotArea())
        DrawTrackLine(*chart, *layer, v->GetChartMouseX(), v->GetChartMouseY());
    // The viewer takes the new chart before the old one goes.
    v->SetChart(chart.get());
    m_charts[g] = std::move(chart);
}

// Shows what was drawn on the dynamic layer without building the chart again.
void CScopeDlg::ShowChart(int graph)
{
    if (m_charts[static_cast<std::size_t>(graph)])
        m_viewers[static_cast<std::size_t>(graph)]->UpdateDisplay();
}

// Tells which graphs show the newest sample. It has to be asked before new samples are added,
// since afterwards the newest time may lie past a view that was following.
std::array<bool, kGraphs> CScopeDlg::FollowingGraphs()
{
    std::array<bool, kGraphs> out{};
    const ScopeDisplay& d = m_engine->display();
    for (std::size_t g = 0; g < kGraphs; ++g) {
        const ViewPortManager& vp = *m_viewers[g];
        // With a range of 0 to 60 s, left 0.5 and width 0.25, the right edge is at 45 s: a newest
        // sample at 45.0005 s still follows, one at 45.2 s does not. An empty display follows
        // nowhere.
        out[g] = d.count() > 0
                 && d.newestTime()
                        <= vp.getValueAtViewPort("x", vp.getViewPortLeft() + vp.getViewPortWidth())
                               + 0.001;
    }
    return out;
}

void CScopeDlg::ShowNewSamples(const std::array<bool, kGraphs>& following)
{
    // One held thumb is enough to make all graphs wait, because any bar moves all of them.
    if (std::any_of(m_scrollBars.begin(), m_scrollBars.end(),
                    [](const QScrollBar* bar) { return bar->isSliderDown(); })) {
        // The thumb stays under the mouse: the samples are drawn, the view ports wait.
        m_fullRangePending = true;
        for (CChartViewer* v : m_viewers)
            v->UpdateViewPort(true, false);
        return;
    }
    TakeNewFullRange(following, false);
}

void CScopeDlg::TakeNewFullRange(const std::array<bool, kGraphs>& following, bool followAtEnd)
{
    const ScopeDisplay& d = m_engine->display();
    const auto [t0, tEnd] = d.FullRangeX();
    for (int g = 0; g < kGraphs; ++g) {
        CChartViewer& vp = *m_viewers[static_cast<std::size_t>(g)];
        // Judged before the range grows, which would change the fractions. Left 0.75 with width
        // 0.25 is at the end, 0.74 with 0.25 is not; the small margin takes up rounding in the
        // sum.
        const bool atEnd = vp.getViewPortLeft() + vp.getViewPortWidth() >= 1.0 - 1e-9;
        vp.updateFullRangeHV("x", t0, tEnd, 1);
        if (following[static_cast<std::size_t>(g)] || (followAtEnd && atEnd)) {
            // Moves only when the newest sample lies past the right edge, and then puts it exactly
            // there: with left 0.5, width 0.25 and the sample at 0.9, left becomes 0.65.
            const double v = vp.getViewPortAtValue("x", d.newestTime());
            if (v > vp.getViewPortLeft() + vp.getViewPortWidth())
                vp.setViewPortLeft(v - vp.getViewPortWidth());
        }
        // Done for a view that did not move as well, since its curve may have new samples.
        vp.UpdateViewPort(true, false);
    }
}

// One flag stands for all batches that came while the thumb was held, as the range is read anew
// from the display. No graph is passed as following, so the test for the end of the old range
// alone decides who follows.
void CScopeDlg::OnThumbReleased()
{
    if (!m_fullRangePending)
        return;
    m_fullRangePending = false;
    // The view stays where the user let go; let go at the newest end, it follows again.
    TakeNewFullRange({}, true);
}

void CScopeDlg::ApplyViewPort(int graph)
{
    UpdateScrollBar(graph);
    // The y range takes the newest samples in before the chart is drawn on it.
    const ScopeDisplay& d = m_engine->display();
    // A fifth of the span plus 1 is added on each side: data from 0 to 100 gives -21 to 121. The 1
    // keeps a flat line at 5 on a range of 4 to 6 instead of one without height.
    const double span = std::abs(d.maximum(graph) - d.minimum(graph)) * 0.2;
    CChartViewer* v = m_viewers[static_cast<std::size_t>(graph)];
    v->setFullRange("y", d.minimum(graph) - span - 1, d.maximum(graph) + span + 1);
    // Otherwise the chart in place still serves, and only the scroll bar and y range were brought
    // up to date.
    if (v->NeedsChartUpdate())
        DrawChart(graph);
}

void CScopeDlg::UpdateScrollBar(int graph)
{
    const ViewPortManager& vp = *m_viewers[static_cast<std::size_t>(graph)];
    const ScrollState s = ScrollBarFromViewPort(vp.getViewPortLeft(), vp.getViewPortWidth());
    QScrollBar* bar = m_scrollBars[static_cast<std::size_t>(graph)];
    // Bringing the bar in line with the view port must not be signalled as if the user had moved
    // it.
    QSignalBlocker block(bar);
    bar->setEnabled(s.enabled);
    // Before setValue, because the bar limits a value to the range it has at that moment.
    bar->setRange(0, s.maximum);
    bar->setPageStep(s.page);
    bar->setSingleStep(s.line);
    bar->setValue(s.position);
}

void CScopeDlg::OnHScroll(int graph, int code)
{
    QScrollBar* bar = m_scrollBars[static_cast<std::size_t>(graph)];
    // Qt signals the action before the value changes: value() is still the old position and
    // sliderPosition() already the new one, so both are passed.
    const ScrollMove move = ScrollBarToViewPort(
        code, bar->minimum(), bar->maximum(), bar->pageStep(), bar->value(), bar->sliderPosition());
    {
        QSignalBlocker block(bar);
        bar->setValue(move.position);
    }
    // Any scroll bar moves all three graphs.
    for (int g = 0; g < kGraphs; ++g) {
        CChartViewer& vp = *m_viewers[static_cast<std::size_t>(g)];
        // A graph already at this position is not drawn again.
        if (vp.getViewPortLeft() == move.viewPortLeft)
            continue;
        vp.setViewPortLeft(move.viewPortLeft);
        vp.UpdateViewPort(true, false);
    }
}

// The counterpart of the loading in the constructor; the pairs of fields must stay the same in
// both, such as signal with graphParameter and graph with selectChart. Without settings nothing is
// kept.
void CScopeDlg::StoreChannelSettings(const ScopeChannelSettings& c)
{
    if (!app::settings::g_appIni)
        return;
    for (std::size_t ch = 0; ch < kChannels; ++ch) {
        app::settings::g_appIni->graphEnable[ch] = c.enabled[ch];
        app::settings::g_appIni->graphParameter[ch] = c.signal[ch];
        app::settings::g_appIni->graphParameterSi[ch] = c.subindex[ch];
        app::settings::g_appIni->graphScale[ch] = c.scale[ch];
        app::settings::g_appIni->selectChart[ch] = c.graph[ch];
        app::settings::g_appIni->graphColor[ch] = c.color[ch];
    }
}

void CScopeDlg::LogLine(const std::string& text)
{
    // Without a session log the line is dropped.
    if (app::session::SessionLog* log = m_session.log())
        log->AddMessageLine(QString::fromStdString(text));
}

// The way for the engine to report a dead link itself: LibraryAccess has no LinkWatch that would
// tell the session.
void CScopeDlg::LinkFailed() { m_session.LinkLost(); }

// The pane's timers can go on while the box is open, so the engine may be called again before this
// returns.
void CScopeDlg::ShowUploadFailure(const std::string& text)
{
    fw::prompter().MessageBox(this, QString::fromStdString(text), "Scope",
                              fw::MB_OK | fw::MB_ICONWARNING);
}

// A negative handle means no connection. This, the handle, the link kind and the drive count are
// asked of the session each time, while the drive's own data come from m_device as set at the last
// view refresh.
bool CScopeDlg::connected() const { return m_session.handle() >= 0; }
bool CScopeDlg::hasDrive() const { return !m_session.drives().empty() && m_device; }
int CScopeDlg::handle() const { return m_session.handle(); }
// Stands for a drive only while hasDrive() is true.
int CScopeDlg::driveNumber() const { return m_device.node; }
drivemodel::LinkKind CScopeDlg::linkKind() const { return m_session.connectionKind(); }
int CScopeDlg::driveCount() const { return m_session.nodeCount(); }

// Without a drive the version is 0, so a test for a minimum version fails.
float CScopeDlg::firmwareVersion() const
{
    return m_device ? m_device.axis->m_firmwareVersion : 0.0f;
}

// Points into the drive's own object, so it must not be kept beyond that drive; nullptr without
// one.
const TraceChannelList* CScopeDlg::traceList() const
{
    return m_device ? &m_device.axis->m_traceChannels : nullptr;
}

std::optional<int8_t> CScopeDlg::ModesOfOperationDisplay()
{
    return ReadConnectedDrive(m_session, m_device, &CDeviceManager::ReadModesOfOperationDisplay);
}

// As with the other writes here, true means that the drive took the value and the link still
// answered afterwards.
bool CScopeDlg::WriteBufferSampleInterval(uint16_t value)
{
    return OnConnectedDrive(m_session, m_device, [&](CDeviceManager& d) {
        return d.WriteBufferSampleInterval(value, 0);
    });
}

bool CScopeDlg::WriteBufferTriggerMode(uint8_t mode)
{
    return OnConnectedDrive(m_session, m_device,
                            [&](CDeviceManager& d) { return d.WriteBufferTriggerMode(mode, 0); });
}

bool CScopeDlg::WriteBufferTriggerValue(int32_t value)
{
    return OnConnectedDrive(m_session, m_device,
                            [&](CDeviceManager& d) { return d.WriteBufferTriggerValue(value, 0); });
}

// The count is read through the trigger value. Nothing is returned when the read failed, which is
// not the same as a count of 0.
std::optional<int32_t> CScopeDlg::CapturedCount()
{
    return ReadConnectedDrive(m_session, m_device, &CDeviceManager::ReadBufferTriggerValue);
}

bool CScopeDlg::WriteBufferTriggerData(int32_t value)
{
    return OnConnectedDrive(m_session, m_device,
                            [&](CDeviceManager& d) { return d.WriteBufferTriggerData(value, 0); });
}

// Besides the value this write takes the buffer channel it is meant for.
bool CScopeDlg::WriteBufferDataObjectIndex(uint32_t value, uint8_t channel)
{
    return OnConnectedDrive(m_session, m_device, [&](CDeviceManager& d) {
        return d.WriteBufferDataObjectIndex(value, channel, 0);
    });
}

} // namespace scope
