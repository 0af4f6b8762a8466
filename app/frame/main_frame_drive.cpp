// The main frame's drive side: connect and disconnect, the drive list, the status poll, the servo
// and parameter commands, and the capture, trigger and unit settings held for the pages and the
// scope.
#include "app/frame/main_frame.h"

#include "app/frame/app_globals.h"
#include "app/settings/app_ini.h"
#include "app/session/comm_library.h"
#include "app/session/connect_dlg.h"
#include "app/frame/frame_messages.h"
#include "app/frame/dialog_launchers.h"
#include "app/parameters/object_list_dlg.h"
#include "app/frame/output_wnd.h"
#include "app/frame/resource_ids.h"
#include "app/frame/ribbon_layout.h"
#include "app/frame/scope_link.h"
#include "app/session/servo_functions.h"
#include "app/frame/tool_pane.h"
#include "drivemodel/cia402_state.h"
#include "drivemodel/device_manager.h"
#include "drivemodel/firmware_version.h"
#include "drivemodel/servo_drive_v1.h"
#include "drivemodel/servo_drive_v2.h"
#include "framework/caption_bar.h"
#include "framework/dock_pane.h"
#include "framework/form_view.h"
#include "framework/prompter.h"
#include "framework/ribbon.h"
#include "framework/status_bar.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

namespace cia402 = drivemodel::cia402;

constexpr int kPollPeriodMs = 100;
constexpr int kTransferFailed = -5;
constexpr uint16_t kVersionCapacity = 64;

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

// Reads the software version text with a bounded buffer; empty on failure.
std::string readVersionText(int handle, uint32_t node)
{
    char buffer[kVersionCapacity] = {};
    uint16_t length = kVersionCapacity;
    uint32_t abort = 0;
    if (commLibrary().ReadStringObject(handle, node, 0x100A, 0, buffer, &length, &abort, 0) < 0)
        return {};
    return std::string(buffer, length <= kVersionCapacity ? length : kVersionCapacity);
}

// Axis count of a device by its product code; 0 for a first-generation drive.
unsigned secondGenerationAxes(uint32_t code)
{
    if (code < 0x10000000u)
        return 0;
    switch (code & 0xF0000000u) {
    case 0x20000000u: return 2;
    case 0x30000000u: return 3;
    case 0x40000000u: return 4;
    default: return 1;
    }
}

// What the open needs, copied before the worker starts (it reads no frame member or global).
struct OpenRequest {
    int kind = 0;
    std::string channel;
    int baudrate = 0;
    int bitrateIndex = 0;
    std::string ipAddress;
    int tcpPort = 0;
    int firstNodeId = 0;
    int lastNodeId = 0;
};

// Opens the connection by kind; the library scans the node range inside this call.
int openConnection(CommLibrary& lib, const OpenRequest& r)
{
    switch (r.kind) {
    case 0:
        // The library takes the port's device path; a Windows-style "\\.\" prefix is also accepted.
        return lib.OpenCommSerial(r.channel.c_str(), r.baudrate, 8, 0, 0, 0, r.firstNodeId,
                                  r.lastNodeId);
    case 1:
    case 2:
    case 3:
    case 4:
        // The chosen channel's text: its leading number selects a Kvaser-kind channel.
        return lib.OpenCommCan(static_cast<uint8_t>(r.kind), r.channel.c_str(), r.bitrateIndex, 0,
                               0, 0, r.firstNodeId, r.lastNodeId);
    case 5:
        return lib.OpenCommTcpSock(r.ipAddress.c_str(), static_cast<uint16_t>(r.tcpPort),
                                   r.firstNodeId, r.lastNodeId);
    default: return -1;
    }
}

} // namespace

void CMainFrame::AttachDriveCommands()
{
    const std::pair<int, void (CMainFrame::*)()> commands[] = {
        {ID_CONNECT_BTN, &CMainFrame::OnConnect},
        {ID_DISCONNECT_BTN, &CMainFrame::OnDisconnect},
        {ID_BTN_ENABLE, &CMainFrame::OnEnable},
        {ID_BTN_HALT, &CMainFrame::OnHalt},
        {ID_BTN_QUICK_STOP, &CMainFrame::OnQuickStop},
        {ID_BTN_ERROR_RESET, &CMainFrame::OnErrorReset},
        {ID_BTN_RESET, &CMainFrame::OnRestore},
        {ID_BTN_STORE_PARM, &CMainFrame::OnStoreParm},
        {ID_BTN_FIRMWARE, &CMainFrame::OnFirmware},
        {ID_BTN_PARM_EXPORT, &CMainFrame::OnParmExport},
        {ID_BTN_PARM_IMPORT, &CMainFrame::OnParmImport},
        {ID_BTN_LOG_CLEAR, &CMainFrame::OnLogClear},
        {ID_CMB_BUF_SIZE, &CMainFrame::OnCmbBufSize},
        {ID_CMB_INTERVAL_TIME, &CMainFrame::OnCmbIntervalTime},
        {ID_CMB_TRIGGER, &CMainFrame::OnCmbTrigger},
        {ID_EDIT_TRIGGER_DATA, &CMainFrame::OnEditTriggerData},
        {ID_CHK_TRACK1, &CMainFrame::OnChkTrack1},
        {ID_CHK_TRACK2, &CMainFrame::OnChkTrack2},
        {ID_CHK_SYNC_LINE, &CMainFrame::OnChkSyncLine},
        {ID_BTN_SAVE, &CMainFrame::OnSaveScope},
        {ID_BTN_OPEN_SCOPE2, &CMainFrame::OnOpenScope},
        {ID_CAHNNEL_BTN, &CMainFrame::OnChannel},
    };
    for (const auto& [id, handler] : commands)
        m_ribbon->onCommand(id, [this, handler = handler] { (this->*handler)(); });
    // The combo boxes stay enabled; the check boxes show the scope pane's switches.
    for (int id : {ID_CMB_TRIGGER, ID_CMB_INTERVAL_TIME, ID_CMB_BUF_SIZE})
        m_ribbon->onUpdate(id, [](fw::CommandUi&) {});
    m_ribbon->onUpdate(ID_CHK_TRACK1, [this](fw::CommandUi& ui) {
        ui.checked = scopeLink() && scopeLink()->m_trackLine1;
    });
    m_ribbon->onUpdate(ID_CHK_TRACK2, [this](fw::CommandUi& ui) {
        ui.checked = scopeLink() && scopeLink()->m_trackLine2;
    });
    m_ribbon->onUpdate(ID_CHK_SYNC_LINE, [this](fw::CommandUi& ui) {
        ui.checked = scopeLink() && scopeLink()->m_synchronize;
    });
}

// ---- Connection ----

void CMainFrame::StopViewsForConnection()
{
    KillTimer(IDT_STATUS_POLL);
    SendToViews(WM_VIEW_STOP, false);
    SendToScopePane(WM_VIEW_STOP);
    SendToObjectList(WM_VIEW_STOP);
}

void CMainFrame::OnConnect()
{
    if (m_toolDock && !m_toolDock->isVisible())
        m_toolDock->togglePane(this);
    m_poll.errorCount = 0;
    m_poll.lastErrorCode = 0;
    StopViewsForConnection();
    m_poll.lastMaskedStatus = 0;
    m_poll.statusWord = 0;
    m_poll.captionStatus = 0;
    m_poll.lastCaptionStatus = 0;
    g_curNode = 0;
    g_curDrive = 0;
    if (g_commHandle >= 0) {
        commLibrary().CloseComm(g_commHandle);
        g_commHandle = -1;
        g_nodeCount = 0;
        // Closed here: a cancelled dialog or a failed open must not leave "Connected" shown.
        ShowDisconnectedTexts();
    }
    DeleteDrives();
    m_toolPane->FillDeviceTree(g_commHandle, -1);
    m_statusBar->update();

    if (!g_reconnectAfterUpdate) {
        CConnectDlg dlg(this);
        if (g_appIni)
            dlg.m_values = {g_appIni->deviceType,
                            m_connection.channel,
                            g_appIni->bitrate,
                            g_appIni->baudrate,
                            QString::fromStdString(g_appIni->TcpIpAddress),
                            g_appIni->TcpIpPortNum,
                            g_appIni->idBegin,
                            g_appIni->idEnd};
        else
            dlg.m_values = m_connection;
        dlg.OnInitDialog();
        if (fw::prompter().ExecDialog(dlg) != QDialog::Accepted)
            return;
        m_connection = dlg.m_values;
        g_connectionKind = m_connection.kind;
    }

    const ConnectionSettings& c = m_connection;
    if (c.kind < 0 || c.kind > 5 || (c.kind == 5 && (c.tcpPort < 1 || c.tcpPort > 65535)))
        return;
    g_commHandle = OpenWhileWindowStaysLive();
    // A close asked for during the scan comes first: the new connection is closed, not shown.
    if (m_closeWhenScanEnds && g_commHandle >= 0) {
        commLibrary().CloseComm(g_commHandle);
        g_commHandle = -1;
    }
    if (g_commHandle < 0)
        return;

    CommLibrary& lib = commLibrary();
    g_nodeCount = 0;
    if (lib.GetNumberOfAxes(g_commHandle, &g_nodeCount) != 0 || g_nodeCount == 0)
        return;
    if (c.kind != 0) {
        for (unsigned i = 0; i < static_cast<unsigned>(g_nodeCount); ++i) {
            uint32_t abort = 0;
            lib.WriteUint16Object(g_commHandle, i, 0x1017, 0, 0, &abort, 0);
        }
    }
    BuildDriveList();
    g_connectionKind = c.kind;
    m_toolPane->FillDeviceTree(g_commHandle, c.kind);
    UpdateTriggerList();
    UpdateScopeIntervalList();
    UpdateUnitStrings();
    SendToViews(WM_VIEW_REFRESH, true);
    SendToScopePane(WM_VIEW_REFRESH);
    SendToObjectList(WM_VIEW_REFRESH);

    ShowStatusTexts();
    m_outputWnd->ClearLines();
    m_outputWnd->AddMessageLine("Device Connected");
    m_statusBar->element(0)->setText("Connected");
    SetCaption("Device Connected");
    if (!g_drives.empty())
        SetTimer(IDT_STATUS_POLL, kPollPeriodMs);
    if (CDeviceManager* drive = SelectedDrive())
        drive->ReadProductCode(&g_targetProductCode);
}

int CMainFrame::OpenWhileWindowStaysLive()
{
    const ConnectionSettings& c = m_connection;
    const OpenRequest request{
        c.kind,    c.channel.toStdString(), c.baudrate,  c.bitrateIndex, c.ipAddress.toStdString(),
        c.tcpPort, c.firstNodeId,           c.lastNodeId};
    const QString text = QString("Scanning node ids %1..%2").arg(c.firstNodeId).arg(c.lastNodeId);

    // The open scans the node range inside one library call (about a second per silent node over
    // TCP or serial), so it runs on a worker while the window paints. A modal busy dialog and a
    // disabled ribbon and device pane keep every other command out until it returns.
    ScanBusyDialog busy(text, this);
    busy.setWindowTitle("Connection");
    busy.setAccessibleName(text);
    busy.setCancelButton(nullptr);
    busy.setWindowModality(Qt::ApplicationModal);
    busy.setMinimumDuration(0);
    const QString paneText = m_statusBar->element(0)->text();
    m_statusBar->element(0)->setText(text);
    m_ribbon->setEnabled(false);
    if (m_toolDock)
        m_toolDock->setEnabled(false);
    m_connecting = true;
    m_scanBusy = &busy;
    busy.show();

    QEventLoop loop;
    std::atomic<int> handle{-1};
    CommLibrary& lib = commLibrary();
    std::thread worker([&lib, &handle, &loop, request] {
        handle = openConnection(lib, request);
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join(); // also when the loop ended early because the program is quitting

    m_connecting = false;
    m_scanBusy = nullptr;
    busy.hide();
    if (m_toolDock)
        m_toolDock->setEnabled(true);
    m_ribbon->setEnabled(true);
    m_statusBar->element(0)->setText(paneText);
    if (m_closeWhenScanEnds)
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    return handle;
}

void CMainFrame::BuildDriveList()
{
    CommLibrary& lib = commLibrary();
    if (lib.GetNumberOfAxes(g_commHandle, &g_nodeCount) == 0 && g_nodeCount == 0)
        return;
    for (unsigned i = 0; i < static_cast<unsigned>(g_nodeCount); ++i) {
        // Reset for every node, so a failed read never takes the previous node's generation.
        uint32_t code = 0;
        uint32_t revision = 0;
        uint32_t abort = 0;
        lib.ReadUint32Object(g_commHandle, i, 0x1018, 2, &code, &abort, 0);
        lib.ReadUint32Object(g_commHandle, i, 0x1018, 3, &revision, &abort, 0);
        const std::string version = readVersionText(g_commHandle, i);
        const float firmware = drivemodel::parseFirmwareVersion(version);
        const int node = static_cast<int>(i);
        const unsigned axes = secondGenerationAxes(code);
        if (axes == 0) {
            if (auto d = CServoDriveV1::create(g_commHandle, node, code, firmware, 1, 0,
                                               SdoErrorCallback))
                g_drives.push_back(std::move(d));
            continue;
        }
        for (unsigned a = 0; a < axes; ++a) {
            if (auto d = CServoDriveV2::create(g_commHandle, node, code, firmware, axes, a,
                                               SdoErrorCallback))
                g_drives.push_back(std::move(d));
        }
    }
    g_curObjectTable = g_drives.empty() ? nullptr : g_drives.front()->GetObjectList(0);
}

void CMainFrame::DeleteDrives()
{
    for (auto& d : g_drives)
        d.reset();
    g_drives.clear();
    g_curObjectTable = nullptr;
}

void CMainFrame::OnDisconnect()
{
    StopViewsForConnection();
    DeleteDrives();
    g_curNode = 0;
    g_curDrive = 0;
    m_outputWnd->AddMessageLine("Device disconnected");
    if (g_commHandle >= 0) {
        commLibrary().CloseComm(g_commHandle);
        g_commHandle = -1;
        g_nodeCount = 0;
    }
    m_toolPane->FillDeviceTree(g_commHandle, -1);
    ShowDisconnectedTexts();
    m_statusBar->update();
    // The shown view finds no connection and leaves nothing of the drive on screen, whichever
    // link was lost or closed.
    SendToViews(WM_VIEW_REFRESH, true);
}

void CMainFrame::ShowDisconnectedTexts()
{
    m_statusBar->element(0)->setText("Disconnected");
    SetCaption("Device Disconnected");
    // Nothing of the last drive's state stays on screen: servo state, quick stop or fault,
    // temperature and voltage, the Enable button.
    m_poll.statusWord = 0;
    m_poll.lastMaskedStatus = 0;
    m_poll.captionStatus = 0;
    m_poll.lastCaptionStatus = 0;
    m_poll.temperature = 0;
    m_poll.dcLinkVoltage = 0;
    m_statusBar->element(1)->setText(QString());
    m_statusBar->extendedElement(0)->setText("Servo Off");
    m_statusBar->extendedElement(1)->setText(" ");
    SetEnableButton(false);
    m_ribbon->update();
}

// ---- Status poll ----

void CMainFrame::ShowStatusTexts()
{
    QLabel* pane = m_statusBar->element(1);
    pane->setText(QString::asprintf("%d", m_poll.temperature) + QChar(0x00BA) + "C | "
                  + QString::asprintf("%.2fV", m_poll.dcLinkVoltage / 1000.0));
    // The pane grows with its text (it was made for an empty one), never shrinks back and forth.
    pane->setMinimumWidth(std::max(pane->minimumWidth(), pane->sizeHint().width()));
}

void CMainFrame::SetCaption(const QString& text)
{
    m_captionBar->setText(text);
    m_captionBar->update();
}

void CMainFrame::SetEnableButton(bool servoOn)
{
    m_ribbon->setCommandText(ID_BTN_ENABLE, servoOn ? "Disable" : "Enable");
    m_ribbon->setCommandIcon(ID_BTN_ENABLE, IconPath(servoOn ? "disable" : "enable"));
}

void CMainFrame::PollErrorCode()
{
    CDeviceManager* drive = SelectedDrive();
    if (!drive)
        return;
    uint16_t code = 0;
    if (!drive->ReadErrorCode(&code, 0))
        code = 0;
    if (code == 0 || code == m_poll.lastErrorCode)
        return;
    const QString line =
        QString::asprintf("[ Device %d - Axis %u ] ", g_curNode + 1, drive->m_axisIndex + 1)
        + DriveErrorText(code);
    m_outputWnd->AddErrorLine(code, line);
    ++m_poll.errorCount;
    m_poll.lastErrorCode = code;
}

void CMainFrame::OnStatusPoll()
{
    PollErrorCode();
    m_poll.lastResult = 0;
    for (std::size_t i = 0; i < g_drives.size(); ++i) {
        m_poll.lastResult = g_drives[i]->ReadStatusWord(&m_poll.statusWord, 0);
        if (m_poll.lastResult == kTransferFailed) {
            KillTimer(IDT_STATUS_POLL);
            OnDisconnect();
            break;
        }
    }
    if (m_poll.lastResult != kTransferFailed) {
        if (CDeviceManager* drive = SelectedDrive()) {
            drive->ReadStatusWord(&m_poll.statusWord, 0);
            m_poll.captionStatus = m_poll.statusWord;
            drive->ReadTemperature(&m_poll.temperature, 0);
            drive->ReadDcLinkVoltage(&m_poll.dcLinkVoltage, 0);
            ShowStatusTexts();
        }
    }
    if (m_poll.captionStatus != m_poll.lastCaptionStatus) {
        if (cia402::isTargetReached(m_poll.captionStatus))
            SetCaption("Target Reached");
        else if (cia402::isServoOn(m_poll.captionStatus))
            SetCaption("Moving");
        else
            SetCaption("Servo Off");
        m_poll.lastCaptionStatus = m_poll.captionStatus;
    }
    m_poll.statusWord &= cia402::kStateBitsMask;
    if (m_poll.statusWord != m_poll.lastMaskedStatus) {
        const uint16_t masked = m_poll.statusWord;
        const bool on = cia402::isServoOn(masked);
        m_statusBar->extendedElement(0)->setText(on ? "Servo On" : "Servo Off");
        SetEnableButton(on);
        m_ribbon->update();
        m_statusBar->extendedElement(1)->setText(cia402::isQuickStopActive(masked) ? "Quick STOP"
                                                                                   : " ");
        if (cia402::isFault(masked)) {
            m_statusBar->extendedElement(1)->setText("Error");
            SetCaption("Error");
        }
        m_poll.lastMaskedStatus = masked;
    }
    m_statusBar->update();
}

// ---- Servo commands ----

void CMainFrame::OnEnable() { SetServoState(m_ribbon->commandText(ID_BTN_ENABLE) == "Enable"); }

void CMainFrame::OnHalt()
{
    m_capture.manualTuning = false;
    HaltPulse();
    SendToViews(WM_VIEW_HALT, true);
}

void CMainFrame::OnQuickStop()
{
    SetQuickStop(true);
    SendToViews(WM_VIEW_QUICKSTOP, true);
}

void CMainFrame::OnErrorReset()
{
    if (g_commHandle < 0)
        return;
    if (CDeviceManager* drive = SelectedDrive())
        drive->WriteControlWord(cia402::kCommandFaultReset, 0);
    OnLogClear();
}

void CMainFrame::OnLogClear()
{
    m_outputWnd->ClearLines();
    m_poll.errorCount = 0;
    m_poll.lastErrorCode = 0;
}

bool CMainFrame::RequireConnection()
{
    if (g_commHandle >= 0)
        return true;
    fw::prompter().MessageBox(this, "The handle of CANOpen is not created.", QString(), fw::MB_OK);
    return false;
}

void CMainFrame::ParameterStoreCommand(bool factoryReset)
{
    struct Texts {
        const char* servoOnQuestion;
        const char* servoOnCaption;
        const char* question;
        const char* questionCaption;
        unsigned questionIcon;
        const char* doneAfterServoOff;
        const char* done;
        const char* failed;
    };
    static constexpr Texts kReset = {
        "WARNING: Servo On state.\n\rDo you want to proceed with Servo off?",
        "Factory Reset",
        "Do you want to reset the all parameters?",
        "Factory Reset",
        fw::MB_ICONWARNING,
        "Factory reset is completed.",
        "Factory Reset is completed.",
        "Can't reset all parameters."};
    static constexpr Texts kFlash = {
        "WARNING: Servo On state.\n\rDo you want to proceed with Servo Off and flash writing?",
        "flash write",
        "Do you want to write the all parameters to a drive FALSH memory?",
        "Falsh write",
        fw::MB_ICONQUESTION,
        "Writing all parameters to flash is completed.",
        "Writing all parameters to FLASH is completed.",
        "Can't write all parameters to FLASH."};
    const Texts& t = factoryReset ? kReset : kFlash;

    if (factoryReset)
        if (ScopeLink* scope = scopeLink())
            scope->OnStop();
    if (!RequireConnection())
        return;
    // The poll keeps running while a question is open and may disconnect meanwhile, so the
    // connection and the selected drive are checked again after every answer.
    auto stillConnected = [] { return g_commHandle >= 0 && SelectedDrive(); };
    auto store = [&](const char* done) {
        uint32_t abort = 0;
        // The drive takes about three seconds to store its parameters.
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        const int r = factoryReset ? commLibrary().LoadParameters(g_commHandle, g_curNode, &abort)
                                   : commLibrary().SaveParameters(g_commHandle, g_curNode, &abort);
        QGuiApplication::restoreOverrideCursor();
        fw::prompter().MessageBox(this, r == 0 ? done : t.failed, QString(), fw::MB_OK);
    };
    if (IsAnyAxisEnabled()) {
        if (fw::prompter().MessageBox(this, t.servoOnQuestion, t.servoOnCaption,
                                      fw::MB_YESNO | fw::MB_ICONQUESTION)
                == fw::IDYES
            && stillConnected()) {
            SetServoStateAllAxes(false);
            servoSleep(200);
            if (stillConnected())
                store(t.doneAfterServoOff);
        }
    } else if (SelectedDrive()) {
        if (fw::prompter().MessageBox(this, t.question, t.questionCaption,
                                      fw::MB_YESNO | t.questionIcon)
                == fw::IDYES
            && stillConnected())
            store(t.done);
    }
    if (factoryReset) {
        SendToViews(WM_VIEW_REFRESH, true);
        SendToObjectList(WM_VIEW_REFRESH);
    }
}

void CMainFrame::OnRestore() { ParameterStoreCommand(true); }

void CMainFrame::OnStoreParm() { ParameterStoreCommand(false); }

void CMainFrame::OnFirmware()
{
    if (g_commHandle < 0 || !SelectedDrive())
        return;
    if (IsAnyAxisEnabled()) {
        if (fw::prompter().MessageBox(
                this, "WARNING: Servo On state.\n\rDo you want to proceed with servo Off",
                "Firmware Update", fw::MB_YESNO | fw::MB_ICONQUESTION)
            != fw::IDYES)
            return;
        // The poll may have lost the link while the question was open.
        if (g_commHandle < 0 || !SelectedDrive())
            return;
        SetServoStateAllAxes(false);
        servoSleep(200);
        // The poll stops for the wizard: show the state the switch-off left.
        OnStatusPoll();
        if (g_commHandle < 0 || !SelectedDrive())
            return;
    }
    if (m_objectList)
        m_objectList->hide();
    SendToViews(WM_VIEW_STOP, true);
    KillTimer(IDT_STATUS_POLL);
    if (m_scopeDock && m_scopeDock->isVisible())
        if (ScopeLink* scope = scopeLink())
            scope->OnStop();
    RunFirmwareUpdateDialog(this);
    if (g_reconnectAfterUpdate) {
        OnConnect();
        g_reconnectAfterUpdate = false;
        // A drive that never came back leaves the program disconnected, not open on nothing.
        if (g_commHandle >= 0 && g_drives.empty())
            OnDisconnect();
    } else if (g_commHandle >= 0) {
        if (!g_drives.empty())
            SetTimer(IDT_STATUS_POLL, kPollPeriodMs);
        SendToViews(WM_VIEW_REFRESH, true);
        SendToObjectList(WM_VIEW_REFRESH);
        UpdateScopeIntervalList();
    }
}

void CMainFrame::RefreshAfterDialog(bool refreshObjectListAlways)
{
    if (g_commHandle >= 0) {
        if (!g_drives.empty())
            SetTimer(IDT_STATUS_POLL, kPollPeriodMs);
        SendToViews(WM_VIEW_REFRESH, true);
        if (!refreshObjectListAlways)
            SendToObjectList(WM_VIEW_REFRESH);
    }
    if (refreshObjectListAlways)
        SendToObjectList(WM_VIEW_REFRESH);
}

void CMainFrame::OnParmExport()
{
    if (g_commHandle < 0 || !SelectedDrive())
        return;
    SendToViews(WM_VIEW_STOP, true);
    SendToObjectList(WM_VIEW_STOP);
    KillTimer(IDT_STATUS_POLL);
    if (m_scopeDock && m_scopeDock->isVisible())
        if (ScopeLink* scope = scopeLink())
            scope->OnStop();
    RunParameterDialog(this, kParameterExport, QString());
    RefreshAfterDialog(true);
}

void CMainFrame::OnParmImport()
{
    KillTimer(IDT_STATUS_POLL);
    SendToViews(WM_VIEW_STOP, true);
    SendToObjectList(WM_VIEW_STOP);
    if (m_scopeDock && m_scopeDock->isVisible())
        if (ScopeLink* scope = scopeLink())
            scope->OnStop();
    const QString directory = QDir::currentPath();
    const QString path =
        fw::prompter().GetOpenFileName(this, "Open", QString(), "Servo Project File (*.ntpf)");
    if (!path.isEmpty()) {
        if (QFileInfo(path).suffix() == "ntpf")
            RunParameterDialog(this, kParameterImport, path);
        else
            fw::prompter().MessageBox(this, "It is Not Norvak Servo Project File", QString(),
                                      fw::MB_OK);
    }
    QDir::setCurrent(directory);
    RefreshAfterDialog(false);
}

// ---- Log lines for other windows ----

void CMainFrame::LogObjectAbort(const CanOpenSdoInfo& entry, uint32_t abortCode)
{
    if (abortCode == 0)
        return;
    LogAbortForObject(
        entry.m_index, entry.m_subIndex, abortCode,
        QString::fromUtf8(entry.m_name.data(), static_cast<qsizetype>(entry.m_name.size())));
}

void CMainFrame::LogAbortForObject(uint16_t index, uint8_t subIndex, uint32_t abortCode,
                                   const QString& name)
{
    const CDeviceManager* drive = SelectedDrive();
    const unsigned axis = drive ? drive->m_axisIndex + 1 : 1;
    const QString line =
        QString::asprintf("[ Device %d - Axis %u ] Index 0x%4X SubIndex 0x%02X( ", g_curNode + 1,
                          axis, index, subIndex)
        + name + " ) : " + QString::fromUtf8(commLibrary().GetAbortCodeMessage(abortCode));
    m_outputWnd->AddAbortLine(abortCode, line);
}

// ---- Capture, trigger and unit settings ----

void CMainFrame::UpdateScopeIntervalList()
{
    uint16_t rate = 0;
    uint32_t abort = 0;
    const bool read = commLibrary().ReadUint16Object(g_commHandle, static_cast<uint32_t>(g_curNode),
                                                     0x51FA, 0, &rate, &abort, 0)
                      >= 0;
    m_intervals = IntervalListFor(read, rate);
    QComboBox* combo = m_ribbon->comboBox(ID_CMB_INTERVAL_TIME);
    const QSignalBlocker block(combo);
    combo->clear();
    QStringList texts;
    for (int entry : m_intervals.entries)
        texts << QString::asprintf("%.5f", entry * m_intervals.basePeriod);
    combo->addItems(texts);
    fw::FitComboToTexts(combo, texts); // a slow drive's longer intervals show whole
    combo->setCurrentIndex(3);
    m_capture.interval = m_intervals.entries[3];
    // The scope multiplies its interval by the base period of this list.
    if (ScopeLink* scope = scopeLink())
        scope->m_basePeriod = m_intervals.basePeriod;
}

void CMainFrame::UpdateTriggerList()
{
    CDeviceManager* drive = SelectedDrive();
    QComboBox* combo = m_ribbon->comboBox(ID_CMB_TRIGGER);
    const QSignalBlocker block(combo);
    combo->clear();
    if (!drive) {
        combo->addItems({"New Target", "No Trigger"});
        combo->setCurrentIndex(1);
        return;
    }
    combo->addItems(TriggerTexts(drive->m_firmwareVersion));
    uint8_t mode = 0;
    combo->setCurrentIndex(drive->ReadBufferTriggerMode(&mode, 0) ? (mode & 0x0F) : 1);
    QLineEdit* edit = m_ribbon->edit(ID_EDIT_TRIGGER_DATA);
    if (HasEdgeTriggers(drive->m_firmwareVersion)) {
        int32_t value = m_capture.triggerValue;
        if (drive->ReadBufferTriggerData(&value, 0))
            m_capture.triggerValue = value;
        edit->setText(QString::asprintf("%d", m_capture.triggerValue));
    } else {
        edit->setText("0");
        m_capture.triggerValue = 0;
    }
}

void CMainFrame::SelectTriggerItem(int n)
{
    QComboBox* combo = m_ribbon->comboBox(ID_CMB_TRIGGER);
    const QSignalBlocker block(combo);
    combo->setCurrentIndex(n);
}

void CMainFrame::UpdateUnitStrings()
{
    CDeviceManager* drive = SelectedDrive();
    if (g_commHandle < 0 || !drive)
        return;
    UnitIndexes u;
    drive->ReadPositionDimensionIndex(&u.positionDimension, 0);
    drive->ReadVelocityDimensionIndex(&u.velocityDimension, 0);
    drive->ReadAccelerationDimensionIndex(&u.accelerationDimension, 0);
    drive->ReadPositionNotationIndex(&u.positionNotation, 0);
    drive->ReadVelocityNotationIndex(&u.velocityNotation, 0);
    drive->ReadAccelerationNotationIndex(&u.accelerationNotation, 0);
    m_units = UnitTextsFor(u, m_units);
    AssignUnitsToObjectTable();
}

void CMainFrame::AssignUnitsToObjectTable()
{
    if (g_curObjectTable)
        AssignUnits(*g_curObjectTable, m_units);
}

void CMainFrame::ApplyCaptureChange()
{
    ScopeLink* scope = scopeLink();
    const int interval = scope ? scope->m_intervalTime : m_capture.interval;
    const int blocks = scope ? scope->m_bufferBlocksSet : m_capture.bufferBlocks;
    const double time = static_cast<double>(interval) * m_intervals.basePeriod * blocks * 250;
    m_ribbon->edit(ID_EDIT_RECORDING_TIME)->setText(QString::asprintf("%.2f", time));
    if (scope && !scope->m_uploadPaused) {
        scope->OnStop();
        if (scope->m_repeatRead)
            scope->OnReadBufferRepeatedly();
        else
            scope->OnReadBuffer();
    }
}

void CMainFrame::OnCmbBufSize()
{
    const int index = m_ribbon->comboBox(ID_CMB_BUF_SIZE)->currentIndex();
    if (index < 0)
        return;
    m_capture.bufferBlocks = index + 1;
    if (ScopeLink* scope = scopeLink())
        scope->m_bufferBlocksSet = index + 1;
    ApplyCaptureChange();
}

void CMainFrame::OnCmbIntervalTime()
{
    const int index = m_ribbon->comboBox(ID_CMB_INTERVAL_TIME)->currentIndex();
    if (index < 0 || index >= static_cast<int>(m_intervals.entries.size()))
        return;
    const int entry = m_intervals.entries[static_cast<std::size_t>(index)];
    m_capture.interval = entry;
    if (ScopeLink* scope = scopeLink()) {
        scope->m_basePeriod = m_intervals.basePeriod;
        scope->m_intervalTime = entry;
    }
    ApplyCaptureChange();
}

void CMainFrame::OnCmbTrigger()
{
    m_capture.triggerMode = m_ribbon->comboBox(ID_CMB_TRIGGER)->currentIndex();
}

void CMainFrame::OnEditTriggerData()
{
    m_capture.triggerValue =
        std::atoi(m_ribbon->edit(ID_EDIT_TRIGGER_DATA)->text().toStdString().c_str());
}

void CMainFrame::OnChkTrack1()
{
    if (ScopeLink* scope = scopeLink()) {
        scope->m_trackLine1 = !scope->m_trackLine1;
        scope->OnRedraw();
    }
}

void CMainFrame::OnChkTrack2()
{
    if (ScopeLink* scope = scopeLink()) {
        scope->m_trackLine2 = !scope->m_trackLine2;
        scope->OnRedraw();
    }
}

void CMainFrame::OnChkSyncLine()
{
    if (ScopeLink* scope = scopeLink())
        scope->m_synchronize = !scope->m_synchronize;
}

void CMainFrame::OnSaveScope()
{
    if (ScopeLink* scope = scopeLink())
        scope->SaveScopeFile();
}

void CMainFrame::OnOpenScope()
{
    if (ScopeLink* scope = scopeLink())
        scope->LoadScopeFile();
}

void CMainFrame::OnChannel()
{
    if (ScopeLink* scope = scopeLink())
        scope->OpenChannelDialog();
}

fw::LRESULT CMainFrame::OnScopeCurrentTuned()
{
    if (m_scopeDock && m_scopeDock->isVisible())
        if (ScopeLink* scope = scopeLink())
            scope->CaptureCurrentTuning();
    return 0;
}

fw::LRESULT CMainFrame::OnScopeVelocityTuned()
{
    if (m_scopeDock && m_scopeDock->isVisible())
        if (ScopeLink* scope = scopeLink())
            scope->CaptureVelocityTuning();
    return 0;
}

fw::LRESULT CMainFrame::OnScopeStop()
{
    if (m_scopeCreated)
        if (ScopeLink* scope = scopeLink())
            scope->OnStop();
    return 0;
}

fw::LRESULT CMainFrame::OnScopeRearm()
{
    ScopeLink* scope = scopeLink();
    if (m_scopeDock && m_scopeDock->isVisible() && scope && scope->m_repeatRead)
        scope->OnReadBufferRepeatedly();
    return 0;
}
