/*
 * Runs the ribbon's drive buttons against the frame's session, with one handler per button
 * attached through a table. Handlers that open a dialog share a sequence: stop the views, the
 * status poll and the shown scope, run the dialog, then let RefreshAfterDialog restart the poll or
 * disconnect; a firmware update may reconnect instead. Factory reset, flash write and firmware
 * update first go through AskAndSwitchOff, whose answer decides whether they go on. The class
 * keeps only a reference to the frame, through which it reaches everything else.
 */
#include "app/frame/drive_commands.h"

#include "app/frame/dialog_launchers.h"
#include "app/frame/main_frame.h"
#include "app/frame/output_wnd.h"
#include "app/frame/resource_ids.h"
#include "app/frame/scope_link.h"
#include "app/parameters/object_list_dlg.h"
#include "app/parameters/parameter_dlg.h"
#include "app/session/axis_safety.h"
#include "app/session/drive_session.h"
#include "app/session/session_messages.h"
#include "app/session/switch_off_question.h"
#include "framework/dock_pane.h"
#include "framework/prompter.h"
#include "framework/ribbon.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>

#include <utility>

namespace app::frame {

DriveCommands::DriveCommands(CMainFrame& frame) : m_frame(frame) {}

void DriveCommands::AttachCommands()
{
    const std::pair<int, void (DriveCommands::*)()> commands[] = {
        {ID_BTN_ENABLE, &DriveCommands::OnEnable},
        {ID_BTN_HALT, &DriveCommands::OnHalt},
        {ID_BTN_QUICK_STOP, &DriveCommands::OnQuickStop},
        {ID_BTN_ERROR_RESET, &DriveCommands::OnErrorReset},
        {ID_BTN_RESET, &DriveCommands::OnRestore},
        {ID_BTN_STORE_PARM, &DriveCommands::OnStoreParm},
        {ID_BTN_FIRMWARE, &DriveCommands::OnFirmware},
        {ID_BTN_PARM_EXPORT, &DriveCommands::OnParmExport},
        {ID_BTN_PARM_IMPORT, &DriveCommands::OnParmImport},
        {ID_BTN_LOG_CLEAR, &DriveCommands::OnLogClear},
    };
    // Each lambda copies the member pointer, because the table is gone when this method returns,
    // and holds this object by pointer, so the object must outlive the attached commands.
    for (const auto& [id, handler] : commands)
        m_frame.ribbon()->onCommand(id, [this, handler = handler] { (this->*handler)(); });
}

void DriveCommands::OnEnable()
{
    session::DriveSession& s = m_frame.session();
    auto axis = session::StopTarget(s);
    if (!axis)
        return;
    // The button's text serves as the state: any text but "Enable" means switch off. That branch
    // does not ask for a connected drive, while switching on does.
    if (m_frame.ribbon()->commandText(ID_BTN_ENABLE) != "Enable") {
        session::ServoOff(s, *axis);
    } else if (s.ConnectedDrive()) {
        session::EnableAxisOrLog(s, *axis);
    }
}

void DriveCommands::OnHalt()
{
    // Manual tuning ends and the views are told of the halt even when there is no axis to pulse.
    m_frame.captureCommands().captureSettings().manualTuning = false;
    if (auto axis = session::StopTarget(m_frame.session()))
        session::HaltPulse(m_frame.session(), *axis);
    m_frame.SendToViews(session::WM_VIEW_HALT, true);
}

void DriveCommands::OnQuickStop()
{
    if (auto axis = session::StopTarget(m_frame.session()))
        session::QuickStop(m_frame.session(), *axis);
    m_frame.SendToViews(session::WM_VIEW_QUICKSTOP, true);
}

void DriveCommands::OnErrorReset()
{
    if (!m_frame.session().connected())
        return;
    m_frame.session().ResetFault();
    OnLogClear();
}

void DriveCommands::OnLogClear()
{
    m_frame.outputWnd()->ClearLines();
    m_frame.statusDisplay().ClearErrors();
}

bool DriveCommands::RequireConnection()
{
    if (m_frame.session().handle() >= 0)
        return true;
    fw::prompter().MessageBox(&m_frame, session::kNoHandleText, QString(), fw::MB_OK);
    return false;
}

void DriveCommands::StopShownScope()
{
    // A hidden pane's capture is left alone here; the factory reset calls the scope directly
    // instead, shown or not.
    if (m_frame.scopeDock() && m_frame.scopeDock()->isVisible())
        if (ScopeLink* scope = m_frame.scopeLink())
            scope->OnStop();
}

void DriveCommands::ParameterStoreCommand(bool factoryReset)
{
    struct Texts {
        session::SwitchOffQuestion ask;
        const char* doneAfterServoOff;
        const char* done;
        const char* failed;
    };
    static constexpr Texts kReset = {
        {.servoOnQuestion = "WARNING: Servo On state.\n\rDo you want to proceed with Servo off?",
         .servoOnCaption = "Factory Reset",
         .question = "Do you want to reset the all parameters?",
         .questionCaption = "Factory Reset",
         .questionIcon = fw::MB_ICONWARNING,
         .noConnection = session::kNoHandleText,
         .notDone = "Nothing was reset."},
        "Factory reset is completed.",
        "Factory Reset is completed.",
        "Can't reset all parameters."};
    static constexpr Texts kFlash = {
        {.servoOnQuestion = "WARNING: Servo On state.\n\rDo you want to proceed with Servo Off "
                            "and flash writing?",
         .servoOnCaption = "flash write",
         .question = "Do you want to write the all parameters to a drive FALSH memory?",
         .questionCaption = "Falsh write",
         .questionIcon = fw::MB_ICONQUESTION,
         .noConnection = session::kNoHandleText,
         .notDone = "Nothing was written to FLASH."},
        "Writing all parameters to flash is completed.",
        "Writing all parameters to FLASH is completed.",
        "Can't write all parameters to FLASH."};
    const Texts& t = factoryReset ? kReset : kFlash;

    // The scope stops before the connection check and the question, so it is stopped even when
    // nothing is reset in the end.
    if (factoryReset)
        if (ScopeLink* scope = m_frame.scopeLink())
            scope->OnStop();
    session::DriveSession& session = m_frame.session();
    // Connected, but the scan found no drive: there is nothing to store.
    if (!RequireConnection() || !session.SelectedDrive())
        return;
    const session::SwitchOffAnswer answer =
        session::AskAndSwitchOff(session, session::AxisScope::Device, &m_frame, t.ask);
    // Any answer but Stop goes on to store; GoSwitchedOff only changes the wording of the success
    // message.
    if (answer != session::SwitchOffAnswer::Stop) {
        // The drive takes about three seconds to store its parameters.
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        // The wait cursor is set after the question and restored before the result box, so it
        // covers the store alone. Only a result of 0 counts as success.
        const int r = session.StoreParameters(factoryReset);
        QGuiApplication::restoreOverrideCursor();
        const char* done =
            answer == session::SwitchOffAnswer::GoSwitchedOff ? t.doneAfterServoOff : t.done;
        fw::prompter().MessageBox(&m_frame, r == 0 ? done : t.failed, QString(), fw::MB_OK);
    }
    // Reached after a refused question or a failed reset too, so the views and the object list
    // reload whatever the outcome.
    if (factoryReset) {
        m_frame.SendToViews(session::WM_VIEW_REFRESH, true);
        m_frame.SendToObjectList(session::WM_VIEW_REFRESH);
    }
}

void DriveCommands::OnRestore() { ParameterStoreCommand(true); }

void DriveCommands::OnStoreParm() { ParameterStoreCommand(false); }

void DriveCommands::OnFirmware()
{
    session::DriveSession& session = m_frame.session();
    if (!session.ConnectedDrive())
        return;
    const session::SwitchOffQuestion question = {
        .servoOnQuestion = "WARNING: Servo On state.\n\rDo you want to proceed with servo Off",
        .servoOnCaption = "Firmware Update",
        .notDone = "The firmware update was not started."};
    const session::SwitchOffAnswer answer =
        session::AskAndSwitchOff(session, session::AxisScope::Device, &m_frame, question);
    if (answer == session::SwitchOffAnswer::Stop)
        return;
    if (answer == session::SwitchOffAnswer::GoSwitchedOff) {
        // The poll stops for the wizard: one more tick finds a link that fell silent meanwhile.
        m_frame.OnStatusPoll();
        // The tick may have ended the connection, hence the second check.
        if (!session.ConnectedDrive())
            return;
    }
    if (m_frame.objectList())
        m_frame.objectList()->hide();
    m_frame.SendToViews(session::WM_VIEW_STOP, true);
    // Timers keep firing inside a modal dialog's event loop, so without this the status poll would
    // go on while the wizard runs.
    m_frame.KillTimer(IDT_STATUS_POLL);
    StopShownScope();
    RunFirmwareUpdateDialog(&m_frame, session);
    // When the session asks for a reconnection, it is connected anew instead of refreshed. The
    // flag is cleared once OnConnect returns, so it is still set while that runs.
    if (session.reconnectAfterUpdate()) {
        m_frame.OnConnect();
        session.setReconnectAfterUpdate(false);
        // A drive that never came back leaves the program disconnected, not open on nothing.
        if (session.handle() >= 0 && session.drives().empty())
            m_frame.OnDisconnect();
    } else if (RefreshAfterDialog(false)) {
        // The sampling rate is read again only while the connection is still open.
        m_frame.captureCommands().UpdateScopeIntervalList();
    }
}

// With true the object list is told to refresh whether connected or not; with false only while
// connected. The two sends exclude each other, so it is told at most once.
bool DriveCommands::RefreshAfterDialog(bool refreshObjectListAlways)
{
    // A dialog whose transfers went unanswered leaves a dead link: disconnect, reload nothing.
    if (m_frame.session().linkLost())
        m_frame.OnDisconnect();
    if (m_frame.session().handle() >= 0) {
        // With no drives in the session the poll stays off, though the views still refresh.
        if (!m_frame.session().drives().empty())
            m_frame.SetTimer(IDT_STATUS_POLL, kStatusPollPeriodMs);
        m_frame.SendToViews(session::WM_VIEW_REFRESH, true);
        if (!refreshObjectListAlways)
            m_frame.SendToObjectList(session::WM_VIEW_REFRESH);
    }
    if (refreshObjectListAlways)
        m_frame.SendToObjectList(session::WM_VIEW_REFRESH);
    return m_frame.session().handle() >= 0;
}

void DriveCommands::OnParmExport()
{
    if (!m_frame.session().ConnectedDrive())
        return;
    m_frame.SendToViews(session::WM_VIEW_STOP, true);
    m_frame.SendToObjectList(session::WM_VIEW_STOP);
    m_frame.KillTimer(IDT_STATUS_POLL);
    StopShownScope();
    RunParameterDialog(&m_frame, m_frame.session(), parameters::kParameterExport, QString());
    RefreshAfterDialog(true);
}

void DriveCommands::OnParmImport()
{
    // The poll stops before the file prompt, so a cancelled prompt must still reach
    // RefreshAfterDialog at the end; returning early would leave the poll stopped.
    m_frame.KillTimer(IDT_STATUS_POLL);
    m_frame.SendToViews(session::WM_VIEW_STOP, true);
    m_frame.SendToObjectList(session::WM_VIEW_STOP);
    StopShownScope();
    // A file dialog can change the process's working directory, so it is remembered here and put
    // back below.
    const QString directory = QDir::currentPath();
    const QString path =
        fw::prompter().GetOpenFileName(&m_frame, "Open", QString(), "Servo Project File (*.ntpf)");
    if (!path.isEmpty()) {
        // The suffix is the part after the last dot and its case counts: "a.b.ntpf" passes,
        // "a.NTPF" gets the message.
        if (QFileInfo(path).suffix() == "ntpf")
            RunParameterDialog(&m_frame, m_frame.session(), parameters::kParameterImport, path);
        else
            fw::prompter().MessageBox(&m_frame, "It is Not Norvak Servo Project File", QString(),
                                      fw::MB_OK);
    }
    QDir::setCurrent(directory);
    RefreshAfterDialog(false);
}

} // namespace app::frame
