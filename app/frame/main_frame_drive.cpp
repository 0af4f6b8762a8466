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
#include "app/session/drive_session.h"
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

// Wherever this code starts the status timer it passes this period, and does so only when the
// session holds at least one drive.
constexpr int kPollPeriodMs = 100;

// The busy indicator of the connect scan: it stays until the scan returns, whatever the keys or
// the window manager ask, as the scan cannot be cancelled.
class ScanBusyDialog : public QProgressDialog {
public:
    // The range 0 to 0 turns the bar into a busy indicator without a percentage, as the library
    // call reports no progress.
    ScanBusyDialog(const QString& text, QWidget* parent)
        : QProgressDialog(text, QString(), 0, 0, parent)
    {
        setWindowFlag(Qt::WindowCloseButtonHint, false);
    }

protected:
    // Escape ends a QDialog through reject(), so an empty body keeps the indicator up.
    void reject() override {}
    void closeEvent(QCloseEvent* event) override { event->ignore(); }
};

} // namespace

// Ties each ribbon command to its member function through one table, then sets how the ribbon
// refreshes the combo and check boxes.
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
    // The handler is copied into the lambda, because the ribbon keeps the lambda after this
    // function's table is gone.
    for (const auto& [id, handler] : commands)
        m_ribbon->onCommand(id, [this, handler = handler] { (this->*handler)(); });
    // The combo boxes stay enabled; the check boxes show the scope pane's switches.
    for (int id : {ID_CMB_TRIGGER, ID_CMB_INTERVAL_TIME, ID_CMB_BUF_SIZE})
        m_ribbon->onUpdate(id, [](fw::CommandUi&) {});
    // The switch lives in the scope, not in the check box, so the ribbon reads it back on each
    // update. With no scope the box shows unchecked.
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
    // The timer goes first: the callers delete the drives next, and a poll must not run against
    // them.
    KillTimer(IDT_STATUS_POLL);
    SendToViews(WM_VIEW_STOP, false);
    SendToScopePane(WM_VIEW_STOP);
    SendToObjectList(WM_VIEW_STOP);
}

// Tears down the present connection, asks for settings, opens the new one on a worker and then
// fills the window from it. Each early return after the teardown leaves the program disconnected,
// so the old connection is gone even when the dialog is cancelled.
void CMainFrame::OnConnect()
{
    if (m_toolDock && !m_toolDock->isVisible())
        m_toolDock->togglePane(this);
    // A cleared last code lets PollErrorCode log an error again on the new connection, even if it
    // is the one logged last on the old one.
    m_poll.errorCount = 0;
    m_poll.lastErrorCode = 0;
    StopViewsForConnection();
    m_poll.lastMaskedStatus = 0;
    m_poll.statusWord = 0;
    m_poll.captionStatus = 0;
    m_poll.lastCaptionStatus = 0;
    DriveSession& session = this->session();
    session.m_curNode = 0;
    session.m_curDrive = 0;
    // Closed here: a cancelled dialog or a failed open must not leave "Connected" shown.
    if (session.Close())
        ShowDisconnectedTexts();
    DeleteDrives();
    // The tree is filled again right after the drives are deleted, so that it stops showing them
    // while the dialog is open. OnDisconnect passes the same -1 in place of a connection kind.
    m_toolPane->FillDeviceTree(session.handle(), -1);
    m_statusBar->update();

    // After a firmware update the dialog is skipped and the settings in m_connection are used
    // again. OnFirmware clears the flag once this call has returned.
    if (!session.m_reconnectAfterUpdate) {
        CConnectDlg dlg(this);
        // The stored settings fill the dialog, except for the channel, which comes from the last
        // accepted connection. Without stored settings all of it comes from there.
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
        // Taken over only after the dialog is accepted, so a cancel keeps the last settings for
        // the next attempt.
        m_connection = dlg.m_values;
        session.m_connectionKind = m_connection.kind;
    }

    const ConnectionSettings& c = m_connection;
    // The port counts only for kind 5: kind 5 with port 0 or 65536 stops here, while kind 3 with
    // port 0 goes on.
    if (c.kind < 0 || c.kind > 5 || (c.kind == 5 && (c.tcpPort < 1 || c.tcpPort > 65535)))
        return;
    // Events are handled during this call, so the user may ask to close the window before it
    // returns; the next test deals with that.
    const int handle = OpenWhileWindowStaysLive();
    // A close asked for during the scan comes first: the new connection is closed, not shown.
    if (m_closeWhenScanEnds && handle >= 0) {
        // The session has not attached this handle yet, so its own Close would not reach it; the
        // library has to close it directly.
        commLibrary().CloseComm(handle);
        return;
    }
    if (handle < 0) {
        session.setHandle(handle); // the failed open's result, as the library gave it
        return;
    }
    if (!session.Attach(handle, c.kind))
        return;
    m_toolPane->FillDeviceTree(session.handle(), c.kind);
    // The lists and unit strings are brought up to the new drive before the refresh messages go
    // out, so pages that redraw find the new values.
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
    if (!session.m_drives.empty())
        SetTimer(IDT_STATUS_POLL, kPollPeriodMs);
    if (CDeviceManager* drive = session.SelectedDrive())
        drive->ReadProductCode(&session.m_firmwareTarget.productCode);
}

// Runs the blocking open on a worker thread while a local event loop keeps the window painting.
// Returns the library's handle, negative on failure, and puts the ribbon, device pane and status
// text back before it does. The session is not touched here; OnConnect attaches the handle.
int CMainFrame::OpenWhileWindowStaysLive()
{
    const ConnectionSettings& c = m_connection;
    // The worker gets its own copy of the settings, so it never reads m_connection while the UI
    // thread is running.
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
    // QProgressDialog otherwise holds itself back for a few seconds; zero lets it appear at once.
    busy.setMinimumDuration(0);
    // Kept so that a failed open leaves the pane as it was; after a good one OnConnect writes
    // "Connected" over it.
    const QString paneText = m_statusBar->element(0)->text();
    m_statusBar->element(0)->setText(text);
    m_ribbon->setEnabled(false);
    if (m_toolDock)
        m_toolDock->setEnabled(false);
    m_connecting = true;
    // Points to a dialog on this function's stack, so it must be null again before the function
    // returns.
    m_scanBusy = &busy;
    busy.show();

    // The loop and the handle are locals that the worker uses by reference. That holds only
    // because the worker is joined before this function returns.
    QEventLoop loop;
    std::atomic<int> handle{-1};
    CommLibrary& lib = commLibrary();
    std::thread worker([&lib, &handle, &loop, request] {
        handle = OpenConnection(lib, request);
        // Posted rather than called: a direct quit() before exec() has started would be lost and
        // the loop would never end. A posted one waits until the loop runs, so even an open that
        // fails at once gets through.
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
    // Posted, so that OnConnect gets control back first and closes the new handle before the
    // window handles the close.
    if (m_closeWhenScanEnds)
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    return handle;
}

void CMainFrame::DeleteDrives() { session().DeleteDrives(); }

// Serves the Disconnect button, a link lost during the status poll, and a firmware update after
// which no drive was found.
void CMainFrame::OnDisconnect()
{
    StopViewsForConnection();
    DeleteDrives();
    session().m_curNode = 0;
    session().m_curDrive = 0;
    m_outputWnd->AddMessageLine("Device disconnected");
    session().Close();
    m_toolPane->FillDeviceTree(session().handle(), -1);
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
    // The current and last values are zeroed in pairs, so OnStatusPoll sees no change and writes
    // nothing over the disconnected texts. The first differing status of the next connection
    // brings the display up to date.
    m_poll.lastMaskedStatus = 0;
    m_poll.captionStatus = 0;
    m_poll.lastCaptionStatus = 0;
    m_poll.temperature = 0;
    m_poll.dcLinkVoltage = 0;
    m_statusBar->element(1)->setText(QString());
    m_statusBar->extendedElement(0)->setText("Servo Off");
    m_statusBar->extendedElement(1)->setText(" ");
    // More than looks: OnEnable reads this button's text to decide which way to switch.
    SetEnableButton(false);
    m_ribbon->update();
}

// ---- Status poll ----

void CMainFrame::ShowStatusTexts()
{
    QLabel* pane = m_statusBar->element(1);
    // The voltage is held in thousandths: a temperature of 25 and a reading of 48250 show as 25
    // degrees and "48.25V".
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

// The text names what the next click will do, not the present state. OnEnable compares it with
// "Enable", so changing the wording here means changing it there.
void CMainFrame::SetEnableButton(bool servoOn)
{
    m_ribbon->setCommandText(ID_BTN_ENABLE, servoOn ? "Disable" : "Enable");
    m_ribbon->setCommandIcon(ID_BTN_ENABLE, IconPath(servoOn ? "disable" : "enable"));
}

// Logs an error code when it differs from the last one logged, so a lasting fault gives one line
// and not one per poll. The codes A, A, B, A give three lines. A zero is skipped and does not
// clear the last code; OnLogClear and OnConnect do that.
void CMainFrame::PollErrorCode()
{
    CDeviceManager* drive = session().SelectedDrive();
    if (!drive)
        return;
    const uint16_t code = session().ReadErrorCode();
    if (code == 0 || code == m_poll.lastErrorCode)
        return;
    // Node and axis are counted from zero inside and from one in the log: node 0 with axis index 1
    // reads "[ Device 1 - Axis 2 ]".
    const QString line = QString::asprintf("[ Device %d - Axis %u ] ", session().m_curNode + 1,
                                           drive->m_axisIndex + 1)
                         + DriveErrorText(code);
    m_outputWnd->AddErrorLine(code, line);
    ++m_poll.errorCount;
    m_poll.lastErrorCode = code;
}

// One tick of the status timer: logs a new error code, reads the status, and then updates the
// display only where something changed. Two separate comparisons are made, one on the whole status
// word for the caption and one on the state bits for the servo texts. OnFirmware also calls it
// directly, to show the state after a switch-off.
void CMainFrame::OnStatusPoll()
{
    PollErrorCode();
    StatusReading reading;
    // The reading starts from the last values, so whatever PollStatus leaves unset stays as it was
    // instead of dropping to zero.
    reading.statusWord = m_poll.statusWord;
    reading.temperature = m_poll.temperature;
    reading.dcLinkVoltage = m_poll.dcLinkVoltage;
    session().PollStatus(reading);
    m_poll.lastResult = reading.lastResult;
    m_poll.statusWord = reading.statusWord;
    m_poll.temperature = reading.temperature;
    m_poll.dcLinkVoltage = reading.dcLinkVoltage;
    if (reading.linkLost) {
        KillTimer(IDT_STATUS_POLL);
        // OnDisconnect zeroes the status values in m_poll, so both comparisons below find nothing
        // changed and the "Device Disconnected" caption stays.
        OnDisconnect();
    } else if (reading.selectedRead) {
        // Taken before the word is masked below, because the caption tests need bits beyond the
        // drive state. It changes only when the selected drive was read.
        m_poll.captionStatus = m_poll.statusWord;
        ShowStatusTexts();
    }
    if (m_poll.captionStatus != m_poll.lastCaptionStatus) {
        // Tested first, since a drive that has reached its target is normally still switched on
        // and would otherwise show "Moving".
        if (cia402::isTargetReached(m_poll.captionStatus))
            SetCaption("Target Reached");
        else if (cia402::isServoOn(m_poll.captionStatus))
            SetCaption("Moving");
        else
            SetCaption("Servo Off");
        m_poll.lastCaptionStatus = m_poll.captionStatus;
    }
    // From here on only the state bits count, so other bits that come and go do not redraw the
    // button and the servo texts on each poll.
    m_poll.statusWord &= cia402::kStateBitsMask;
    if (m_poll.statusWord != m_poll.lastMaskedStatus) {
        const uint16_t masked = m_poll.statusWord;
        const bool on = cia402::isServoOn(masked);
        m_statusBar->extendedElement(0)->setText(on ? "Servo On" : "Servo Off");
        SetEnableButton(on);
        m_ribbon->update();
        m_statusBar->extendedElement(1)->setText(cia402::isQuickStopActive(masked) ? "Quick STOP"
                                                                                   : " ");
        // Comes last so that a fault replaces both the quick stop text and the caption set earlier
        // in the same poll.
        if (cia402::isFault(masked)) {
            m_statusBar->extendedElement(1)->setText("Error");
            SetCaption("Error");
        }
        m_poll.lastMaskedStatus = masked;
    }
    m_statusBar->update();
}

// ---- Servo commands ----

void CMainFrame::OnEnable()
{
    // The button's text holds the direction: "Enable" asks for servo on, anything else for servo
    // off.
    session().SetServoState(m_ribbon->commandText(ID_BTN_ENABLE) == "Enable");
}

void CMainFrame::OnHalt()
{
    m_capture.manualTuning = false;
    // The drive is told first and the pages afterwards, so a page reacting to the message finds
    // the halt already requested.
    session().HaltPulse();
    SendToViews(WM_VIEW_HALT, true);
}

void CMainFrame::OnQuickStop()
{
    session().SetQuickStop(true);
    SendToViews(WM_VIEW_QUICKSTOP, true);
}

void CMainFrame::OnErrorReset()
{
    if (!session().connected())
        return;
    session().ResetFault();
    // This also forgets the last logged code, so a fault that survives the reset is logged again
    // at the next poll.
    OnLogClear();
}

void CMainFrame::OnLogClear()
{
    m_outputWnd->ClearLines();
    m_poll.errorCount = 0;
    m_poll.lastErrorCode = 0;
}

// Tests only the handle, not whether a drive was found. It tells the user itself, so a caller just
// returns on false.
bool CMainFrame::RequireConnection()
{
    if (session().handle() >= 0)
        return true;
    fw::prompter().MessageBox(this, "The handle of CANOpen is not created.", QString(), fw::MB_OK);
    return false;
}

// Factory reset and flash write share one sequence and differ in their texts and in the flag given
// to StoreParameters. With an axis enabled, the user is asked to accept a switch-off first;
// otherwise a plain question is put, provided a drive is selected. Nothing is stored without a Yes
// and a connection that is still there.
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

    // Only the factory reset stops the scope; writing to flash leaves a running capture alone.
    if (factoryReset)
        if (ScopeLink* scope = scopeLink())
            scope->OnStop();
    if (!RequireConnection())
        return;
    // The poll keeps running while a question is open and may disconnect meanwhile, so the
    // connection and the selected drive are checked again after every answer.
    auto stillConnected = [this] { return session().ConnectedDrive() != nullptr; };
    auto store = [&](const char* done) {
        // The drive takes about three seconds to store its parameters.
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        const int r = session().StoreParameters(factoryReset);
        // Put back before the message box opens, so the user does not face the box with a wait
        // cursor. A result of 0 counts as success.
        QGuiApplication::restoreOverrideCursor();
        fw::prompter().MessageBox(this, r == 0 ? done : t.failed, QString(), fw::MB_OK);
    };
    if (session().IsAnyAxisEnabled()) {
        if (fw::prompter().MessageBox(this, t.servoOnQuestion, t.servoOnCaption,
                                      fw::MB_YESNO | fw::MB_ICONQUESTION)
                == fw::IDYES
            && stillConnected()) {
            // The question covers any axis, so all of them are switched off, not just the selected
            // one. After the wait the connection is checked once more before storing.
            session().SetServoStateAllAxes(false);
            servoSleep(200);
            if (stillConnected())
                store(t.doneAfterServoOff);
        }
    } else if (session().SelectedDrive()) {
        if (fw::prompter().MessageBox(this, t.question, t.questionCaption,
                                      fw::MB_YESNO | t.questionIcon)
                == fw::IDYES
            && stillConnected())
            store(t.done);
    }
    // Reached whatever the answers were, so the pages and the object list show the drive's values
    // again after a reset.
    if (factoryReset) {
        SendToViews(WM_VIEW_REFRESH, true);
        SendToObjectList(WM_VIEW_REFRESH);
    }
}

void CMainFrame::OnRestore() { ParameterStoreCommand(true); }

void CMainFrame::OnStoreParm() { ParameterStoreCommand(false); }

// Switches the servos off if needed, quiets everything that talks to the drive, runs the update
// dialog and then either reconnects or resumes. The connection is checked again after each step
// that may have lost it.
void CMainFrame::OnFirmware()
{
    if (!session().ConnectedDrive())
        return;
    if (session().IsAnyAxisEnabled()) {
        if (fw::prompter().MessageBox(
                this, "WARNING: Servo On state.\n\rDo you want to proceed with servo Off",
                "Firmware Update", fw::MB_YESNO | fw::MB_ICONQUESTION)
            != fw::IDYES)
            return;
        // The poll may have lost the link while the question was open.
        if (!session().ConnectedDrive())
            return;
        session().SetServoStateAllAxes(false);
        servoSleep(200);
        // The poll stops for the wizard: show the state the switch-off left.
        OnStatusPoll();
        // The poll just made disconnects by itself when the link is lost, so the drive may be gone
        // by now.
        if (!session().ConnectedDrive())
            return;
    }
    if (m_objectList)
        m_objectList->hide();
    SendToViews(WM_VIEW_STOP, true);
    // The timer stays off while the dialog runs. OnConnect or the last branch below starts it
    // again.
    KillTimer(IDT_STATUS_POLL);
    if (m_scopeDock && m_scopeDock->isVisible())
        if (ScopeLink* scope = scopeLink())
            scope->OnStop();
    RunFirmwareUpdateDialog(this, session());
    if (session().m_reconnectAfterUpdate) {
        // OnConnect reads the flag to skip its dialog, so the flag may be cleared only afterwards.
        // OnConnect also restarts the poll and refreshes the pages, which is why this branch does
        // neither.
        OnConnect();
        session().m_reconnectAfterUpdate = false;
        // A drive that never came back leaves the program disconnected, not open on nothing.
        if (session().handle() >= 0 && session().m_drives.empty())
            OnDisconnect();
    } else if (session().handle() >= 0) {
        if (!session().m_drives.empty())
            SetTimer(IDT_STATUS_POLL, kPollPeriodMs);
        SendToViews(WM_VIEW_REFRESH, true);
        SendToObjectList(WM_VIEW_REFRESH);
        UpdateScopeIntervalList();
    }
}

// Resumes what the parameter commands stopped. The poll and the pages resume only with an open
// handle. The object list is refreshed exactly once when connected; when disconnected it is
// refreshed only if the argument is true.
void CMainFrame::RefreshAfterDialog(bool refreshObjectListAlways)
{
    if (session().handle() >= 0) {
        if (!session().m_drives.empty())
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
    // Export reads from the drive and so needs one; import has no such test and can be started
    // without a connection.
    if (!session().ConnectedDrive())
        return;
    SendToViews(WM_VIEW_STOP, true);
    SendToObjectList(WM_VIEW_STOP);
    KillTimer(IDT_STATUS_POLL);
    if (m_scopeDock && m_scopeDock->isVisible())
        if (ScopeLink* scope = scopeLink())
            scope->OnStop();
    RunParameterDialog(this, session(), kParameterExport, QString());
    RefreshAfterDialog(true);
}

void CMainFrame::OnParmImport()
{
    // Stopped before the file dialog opens, as timers go on firing while it is up.
    // RefreshAfterDialog restarts the poll, also after a cancel.
    KillTimer(IDT_STATUS_POLL);
    SendToViews(WM_VIEW_STOP, true);
    SendToObjectList(WM_VIEW_STOP);
    if (m_scopeDock && m_scopeDock->isVisible())
        if (ScopeLink* scope = scopeLink())
            scope->OnStop();
    // A file dialog can change the process's current directory. It is saved here and set back
    // below, so relative paths used elsewhere keep their meaning.
    const QString directory = QDir::currentPath();
    const QString path =
        fw::prompter().GetOpenFileName(this, "Open", QString(), "Servo Project File (*.ntpf)");
    if (!path.isEmpty()) {
        // suffix() is the part after the last dot, so "axis.v2.ntpf" is accepted and
        // "axis.ntpf.bak" is refused.
        if (QFileInfo(path).suffix() == "ntpf")
            RunParameterDialog(this, session(), kParameterImport, path);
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
    // Zero means that no abort took place, so callers may pass on a result without testing it
    // first.
    if (abortCode == 0)
        return;
    LogAbortForObject(
        entry.m_index, entry.m_subIndex, abortCode,
        QString::fromUtf8(entry.m_name.data(), static_cast<qsizetype>(entry.m_name.size())));
}

void CMainFrame::LogAbortForObject(uint16_t index, uint8_t subIndex, uint32_t abortCode,
                                   const QString& name)
{
    const CDeviceManager* drive = session().SelectedDrive();
    // With no drive selected the line names axis 1. Index 0x6040, subindex 0 on the first device
    // then starts "[ Device 1 - Axis 1 ] Index 0x6040 SubIndex 0x00( ".
    const unsigned axis = drive ? drive->m_axisIndex + 1 : 1;
    const QString line =
        QString::asprintf("[ Device %d - Axis %u ] Index 0x%4X SubIndex 0x%02X( ",
                          session().m_curNode + 1, axis, index, subIndex)
        + name + " ) : " + QString::fromUtf8(commLibrary().GetAbortCodeMessage(abortCode));
    m_outputWnd->AddAbortLine(abortCode, line);
}

// ---- Capture, trigger and unit settings ----

void CMainFrame::UpdateScopeIntervalList()
{
    uint16_t rate = 0;
    uint32_t abort = 0;
    // IntervalListFor is told whether the read succeeded, so the initial 0 in rate is not mistaken
    // for the drive's answer.
    const bool read = commLibrary().ReadUint16Object(session().handle(),
                                                     static_cast<uint32_t>(session().m_curNode),
                                                     0x51FA, 0, &rate, &abort, 0)
                      >= 0;
    m_intervals = IntervalListFor(read, rate);
    QComboBox* combo = m_ribbon->comboBox(ID_CMB_INTERVAL_TIME);
    // Refilling would otherwise signal index changes as if the user had chosen an interval, and
    // that handler restarts a capture. This is why m_capture.interval is set by hand below.
    const QSignalBlocker block(combo);
    combo->clear();
    QStringList texts;
    // An entry is a multiple of the base period: entry 4 with a base period of 0.0625 shows as
    // "0.25000".
    for (int entry : m_intervals.entries)
        texts << QString::asprintf("%.5f", entry * m_intervals.basePeriod);
    combo->addItems(texts);
    fw::FitComboToTexts(combo, texts); // a slow drive's longer intervals show whole
    // The fourth entry is the default, so the list must hold at least four.
    combo->setCurrentIndex(3);
    m_capture.interval = m_intervals.entries[3];
    // The scope multiplies its interval by the base period of this list.
    if (ScopeLink* scope = scopeLink())
        scope->m_basePeriod = m_intervals.basePeriod;
}

void CMainFrame::UpdateTriggerList()
{
    CDeviceManager* drive = session().SelectedDrive();
    QComboBox* combo = m_ribbon->comboBox(ID_CMB_TRIGGER);
    const QSignalBlocker block(combo);
    combo->clear();
    // Without a drive the list still offers two entries, with "No Trigger" chosen.
    if (!drive) {
        combo->addItems({"New Target", "No Trigger"});
        combo->setCurrentIndex(1);
        return;
    }
    combo->addItems(TriggerTexts(drive->m_firmwareVersion));
    uint8_t mode = 0;
    // The low four bits of the mode are the list index: a mode of 0x13 selects entry 3. A failed
    // read selects entry 1. The entries must already be in the list, or the index would not take.
    combo->setCurrentIndex(drive->ReadBufferTriggerMode(&mode, 0) ? (mode & 0x0F) : 1);
    QLineEdit* edit = m_ribbon->edit(ID_EDIT_TRIGGER_DATA);
    if (HasEdgeTriggers(drive->m_firmwareVersion)) {
        // Starts from the value in use, so a failed read shows and keeps that value.
        int32_t value = m_capture.triggerValue;
        if (drive->ReadBufferTriggerData(&value, 0))
            m_capture.triggerValue = value;
        edit->setText(QString::asprintf("%d", m_capture.triggerValue));
    } else {
        edit->setText("0");
        m_capture.triggerValue = 0;
    }
}

// Moves the shown entry without signalling a choice; m_capture.triggerMode stays as it is.
void CMainFrame::SelectTriggerItem(int n)
{
    QComboBox* combo = m_ribbon->comboBox(ID_CMB_TRIGGER);
    const QSignalBlocker block(combo);
    combo->setCurrentIndex(n);
}

void CMainFrame::UpdateUnitStrings()
{
    CDeviceManager* drive = session().SelectedDrive();
    // Without a connection or a drive the last unit texts stay in use.
    if (session().handle() < 0 || !drive)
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
    // There may be no object table at the moment. The texts stay in m_units, so this can be called
    // again once there is one.
    if (session().m_curObjectTable)
        AssignUnits(*session().m_curObjectTable, m_units);
}

// Shows the new recording time and restarts a running capture with the new settings. The scope's
// own values come first and m_capture serves only when there is no scope, so callers must update
// the scope before calling this.
void CMainFrame::ApplyCaptureChange()
{
    ScopeLink* scope = scopeLink();
    const int interval = scope ? scope->m_intervalTime : m_capture.interval;
    const int blocks = scope ? scope->m_bufferBlocksSet : m_capture.bufferBlocks;
    // Interval 4, base period 0.0625 and 2 blocks give 4 * 0.0625 * 2 * 250, shown as "125.00".
    const double time = static_cast<double>(interval) * m_intervals.basePeriod * blocks * 250;
    m_ribbon->edit(ID_EDIT_RECORDING_TIME)->setText(QString::asprintf("%.2f", time));
    // A paused scope is left alone and takes no new capture here. Otherwise the running one is
    // stopped first and started again in the same mode, repeated or single.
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
    // The list counts from zero and the blocks from one: entry 0 means 1 block, entry 3 means 4.
    m_capture.bufferBlocks = index + 1;
    if (ScopeLink* scope = scopeLink())
        scope->m_bufferBlocksSet = index + 1;
    ApplyCaptureChange();
}

void CMainFrame::OnCmbIntervalTime()
{
    const int index = m_ribbon->comboBox(ID_CMB_INTERVAL_TIME)->currentIndex();
    // Covers both an empty selection, which is -1, and an index beyond the current interval list.
    if (index < 0 || index >= static_cast<int>(m_intervals.entries.size()))
        return;
    const int entry = m_intervals.entries[static_cast<std::size_t>(index)];
    m_capture.interval = entry;
    if (ScopeLink* scope = scopeLink()) {
        // Both are set together, because the scope's time step is their product and a mix of old
        // and new would be wrong.
        scope->m_basePeriod = m_intervals.basePeriod;
        scope->m_intervalTime = entry;
    }
    ApplyCaptureChange();
}

void CMainFrame::OnCmbTrigger()
{
    // The list index is the mode itself, matching the low four bits that UpdateTriggerList reads
    // from the drive.
    m_capture.triggerMode = m_ribbon->comboBox(ID_CMB_TRIGGER)->currentIndex();
}

void CMainFrame::OnEditTriggerData()
{
    // atoi reads leading digits only: "12ab" gives 12, and an empty or non-numeric text gives 0.
    m_capture.triggerValue =
        std::atoi(m_ribbon->edit(ID_EDIT_TRIGGER_DATA)->text().toStdString().c_str());
}

void CMainFrame::OnChkTrack1()
{
    if (ScopeLink* scope = scopeLink()) {
        // Flips the scope's switch rather than reading the check box, which follows at the
        // ribbon's next update. Without a scope the click has no effect.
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
    // A tuning result is captured only while the scope pane is on screen; when hidden, the message
    // is answered and nothing more happens.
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
    // Asks whether the scope was created, not whether it is visible, so a hidden scope is stopped
    // too.
    if (m_scopeCreated)
        if (ScopeLink* scope = scopeLink())
            scope->OnStop();
    return 0;
}

fw::LRESULT CMainFrame::OnScopeRearm()
{
    ScopeLink* scope = scopeLink();
    // Only a scope in repeated reading is armed again; a single capture stays finished.
    if (m_scopeDock && m_scopeDock->isVisible() && scope && scope->m_repeatRead)
        scope->OnReadBufferRepeatedly();
    return 0;
}
