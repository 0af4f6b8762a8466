// The main frame's connection side: connect and disconnect, and the status poll's tick.
#include "app/frame/main_frame.h"

#include "app/frame/output_wnd.h"
#include "app/frame/resource_ids.h"
#include "app/frame/tool_pane.h"
#include "app/session/comm_library.h"
#include "app/session/connect_dlg.h"
#include "app/session/drive_session.h"
#include "app/session/session_messages.h"
#include "app/settings/app_ini.h"
#include "drivemodel/device_manager.h"
#include "framework/dock_pane.h"
#include "framework/prompter.h"
#include "framework/ribbon.h"
#include "framework/status_bar.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QLabel>
#include <QPointer>
#include <QProgressDialog>

#include <atomic>
#include <thread>

namespace app::frame {

namespace {

// The busy indicator of the connect scan: it stays until the scan returns, whatever the keys or
// the window manager ask, as the scan cannot be cancelled.
class ScanBusyDialog : public QProgressDialog {
public:
    ScanBusyDialog(const QString& text, QWidget* parent)
        : QProgressDialog(text, QString(), 0, 0, parent)
    {
        setWindowFlag(Qt::WindowCloseButtonHint, false);
    }

protected:
    void reject() override {}
    void closeEvent(QCloseEvent* event) override { event->ignore(); }
};

} // namespace

// ---- Connection ----

void CMainFrame::StopViewsForConnection()
{
    KillTimer(IDT_STATUS_POLL);
    SendToViews(session::WM_VIEW_STOP, false);
    SendToScopePane(session::WM_VIEW_STOP);
    SendToObjectList(session::WM_VIEW_STOP);
}

void CMainFrame::OnConnect()
{
    if (m_toolDock && !m_toolDock->isVisible())
        m_toolDock->togglePane(this);
    m_statusDisplay.ClearErrors();
    StopViewsForConnection();
    m_statusDisplay.ClearStatusWords();
    session::DriveSession& session = this->session();
    // Closed here: a cancelled dialog or a failed open must not leave "Connected" shown.
    if (session.Close())
        m_statusDisplay.ShowDisconnectedTexts();
    DeleteDrives();
    m_toolPane->FillDeviceTree(session.handle(), std::nullopt);
    m_statusBar->update();

    if (!session.reconnectAfterUpdate()) {
        session::CConnectDlg dlg(this);
        if (settings::g_appIni)
            dlg.m_values = {settings::g_appIni->linkKind(),
                            m_connection.channel,
                            settings::g_appIni->bitrate,
                            settings::g_appIni->baudrate,
                            QString::fromStdString(settings::g_appIni->TcpIpAddress),
                            settings::g_appIni->TcpIpPortNum,
                            settings::g_appIni->idBegin,
                            settings::g_appIni->idEnd};
        else
            dlg.m_values = m_connection;
        dlg.OnInitDialog();
        if (fw::prompter().ExecDialog(dlg) != QDialog::Accepted)
            return;
        m_connection = dlg.m_values;
    }

    const session::ConnectionSettings& c = m_connection;
    if (!c.kind || (c.kind == drivemodel::kLinkTcp && (c.tcpPort < 1 || c.tcpPort > 65535)))
        return;
    const int handle = OpenWhileWindowStaysLive();
    // A close asked for during the scan comes first: the new connection is closed, not shown.
    if (m_closeWhenScanEnds && handle >= 0) {
        session::commLibrary().CloseComm(handle);
        return;
    }
    // A failed open's result is kept as the library gave it.
    if (!session.Attach(handle, *c.kind))
        return;
    m_toolPane->FillDeviceTree(session.handle(), c.kind);
    if (session.drives().empty()) {
        // No node's identity could be read: connected without drives.
        m_outputWnd->ClearLines();
        LogUnknownNodes();
        return;
    }
    ShowSelectedDrive(ShownAfter::Connect);

    m_statusDisplay.ShowStatusTexts();
    m_outputWnd->ClearLines();
    m_outputWnd->AddMessageLine("Device Connected");
    LogUnknownNodes();
    m_statusBar->element(0)->setText("Connected");
    m_statusDisplay.SetCaption("Device Connected");
    if (!session.drives().empty())
        SetTimer(IDT_STATUS_POLL, kStatusPollPeriodMs);
    if (auto drive = session.SelectedDrive()) {
        session::FirmwareTargetIdentity target = session.firmwareTarget();
        target.productCode = drivemodel::ReadValue(*drive, &CDeviceManager::ReadProductCode);
        session.setFirmwareTarget(target);
    }
}

void CMainFrame::LogUnknownNodes()
{
    for (const session::UnknownNode& n : session().unknownNodes())
        m_outputWnd->AddMessageLine(
            QString::asprintf("Device %d (ID:%d): the %s could not be read, the device is not "
                              "controlled",
                              n.node + 1, n.id, n.unread.c_str()));
}

int CMainFrame::OpenWhileWindowStaysLive()
{
    const session::ConnectionSettings& c = m_connection;
    const session::OpenRequest request{
        *c.kind,   c.channel.toStdString(), c.baudrate,  c.bitrateIndex, c.ipAddress.toStdString(),
        c.tcpPort, c.firstNodeId,           c.lastNodeId};
    const QString text = QString("Scanning node ids %1..%2").arg(c.firstNodeId).arg(c.lastNodeId);

    // The open scans the node range inside one library call (about a second per silent node over
    // TCP or serial), so it runs on a worker while the window paints. The busy indicator is
    // modeless, since Qt drops a window manager's close aimed at a window that a modal one blocks;
    // every part of the window that runs commands is disabled instead until the open returns.
    ScanBusyDialog busy(text, this);
    busy.setWindowTitle("Connection");
    busy.setAccessibleName(text);
    busy.setCancelButton(nullptr);
    busy.setWindowModality(Qt::NonModal);
    busy.setMinimumDuration(0);
    const QString paneText = m_statusBar->element(0)->text();
    m_statusBar->element(0)->setText(text);
    const std::vector<QPointer<QWidget>> disabled = DisableCommandsDuringScan(&busy);
    m_connecting = true;
    m_scanBusy = &busy;
    busy.show();

    QEventLoop loop;
    std::atomic<int> handle{-1};
    session::CommLibrary& lib = session::commLibrary();
    std::thread worker([&lib, &handle, &loop, request] {
        handle = session::OpenConnection(lib, request);
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join(); // also when the loop ended early because the program is quitting

    m_connecting = false;
    m_scanBusy = nullptr;
    busy.hide();
    for (const QPointer<QWidget>& w : disabled) {
        if (w)
            w->setEnabled(true);
    }
    setContextMenuPolicy(Qt::DefaultContextMenu);
    m_statusBar->element(0)->setText(paneText);
    if (m_closeWhenScanEnds)
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    return handle;
}

std::vector<QPointer<QWidget>> CMainFrame::DisableCommandsDuringScan(const QWidget* busy)
{
    // Ribbon, docks, views, caption bar and the object list: every direct child but the status
    // bar and the busy indicator. Only those enabled now are enabled again afterwards.
    std::vector<QPointer<QWidget>> disabled;
    for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (w == busy || w == m_statusBar || !w->isEnabled())
            continue;
        w->setEnabled(false);
        disabled.emplace_back(w);
    }
    // The frame's own menu shows and hides the panes.
    setContextMenuPolicy(Qt::NoContextMenu);
    return disabled;
}

void CMainFrame::DeleteDrives() { session().Clear(); }

void CMainFrame::OnDisconnect()
{
    StopViewsForConnection();
    DeleteDrives();
    m_outputWnd->AddMessageLine("Device disconnected");
    session().Close();
    m_toolPane->FillDeviceTree(session().handle(), std::nullopt);
    m_statusDisplay.ShowDisconnectedTexts();
    m_statusBar->update();
    // The shown view finds no connection and leaves nothing of the drive on screen, whichever
    // link was lost or closed.
    SendToViews(session::WM_VIEW_REFRESH, true);
}

// ---- Status poll ----

void CMainFrame::OnStatusPoll()
{
    session::StatusReading reading = m_statusDisplay.StartPoll();
    session().PollStatus(reading);
    m_statusDisplay.TakeReading(reading);
    if (reading.linkLost) {
        KillTimer(IDT_STATUS_POLL);
        OnDisconnect();
    }
    m_statusDisplay.ShowPoll(!reading.linkLost && reading.selectedRead);
}

} // namespace app::frame
