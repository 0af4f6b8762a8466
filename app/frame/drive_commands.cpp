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
    for (const auto& [id, handler] : commands)
        m_frame.ribbon()->onCommand(id, [this, handler = handler] { (this->*handler)(); });
}

void DriveCommands::OnEnable()
{
    session::DriveSession& s = m_frame.session();
    CDeviceManager* axis = session::StopTarget(s);
    if (!axis)
        return;
    if (m_frame.ribbon()->commandText(ID_BTN_ENABLE) != "Enable") {
        session::ServoOff(s, *axis);
    } else if (s.ConnectedDrive() && !session::EnableAxis(s, *axis)) {
        // The next poll shows the state; the log says that the enable did not take.
        s.LogAxis(*axis, "The axis did not reach operation enabled.");
    }
}

void DriveCommands::OnHalt()
{
    m_frame.captureCommands().captureSettings().manualTuning = false;
    if (CDeviceManager* axis = session::StopTarget(m_frame.session()))
        session::HaltPulse(m_frame.session(), *axis);
    m_frame.SendToViews(session::WM_VIEW_HALT, true);
}

void DriveCommands::OnQuickStop()
{
    if (CDeviceManager* axis = session::StopTarget(m_frame.session()))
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
    fw::prompter().MessageBox(&m_frame, "The handle of CANOpen is not created.", QString(),
                              fw::MB_OK);
    return false;
}

void DriveCommands::refuseWithAxesOn(const std::vector<int>& axes, const char* notDone)
{
    fw::prompter().MessageBox(&m_frame, session::AxesLeftOnText(axes, notDone), QString(),
                              fw::MB_OK | fw::MB_ICONWARNING);
}

void DriveCommands::StopShownScope()
{
    if (m_frame.scopeDock() && m_frame.scopeDock()->isVisible())
        if (ScopeLink* scope = m_frame.scopeLink())
            scope->OnStop();
}

void DriveCommands::ParameterStoreCommand(bool factoryReset)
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
        const char* notDone; // after axes that could not be switched off
    };
    static constexpr Texts kReset = {
        "WARNING: Servo On state.\n\rDo you want to proceed with Servo off?",
        "Factory Reset",
        "Do you want to reset the all parameters?",
        "Factory Reset",
        fw::MB_ICONWARNING,
        "Factory reset is completed.",
        "Factory Reset is completed.",
        "Can't reset all parameters.",
        "Nothing was reset."};
    static constexpr Texts kFlash = {
        "WARNING: Servo On state.\n\rDo you want to proceed with Servo Off and flash writing?",
        "flash write",
        "Do you want to write the all parameters to a drive FALSH memory?",
        "Falsh write",
        fw::MB_ICONQUESTION,
        "Writing all parameters to flash is completed.",
        "Writing all parameters to FLASH is completed.",
        "Can't write all parameters to FLASH.",
        "Nothing was written to FLASH."};
    const Texts& t = factoryReset ? kReset : kFlash;

    if (factoryReset)
        if (ScopeLink* scope = m_frame.scopeLink())
            scope->OnStop();
    if (!RequireConnection())
        return;
    session::DriveSession& session = m_frame.session();
    // The poll keeps running while a question is open and may disconnect meanwhile, so the
    // connection and the selected drive are checked again after every answer.
    auto stillConnected = [&session] { return session.ConnectedDrive() != nullptr; };
    auto store = [&](const char* done) {
        // The drive takes about three seconds to store its parameters.
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        const int r = session.StoreParameters(factoryReset);
        QGuiApplication::restoreOverrideCursor();
        fw::prompter().MessageBox(&m_frame, r == 0 ? done : t.failed, QString(), fw::MB_OK);
    };
    if (session.IsAnyAxisEnabled()) {
        if (fw::prompter().MessageBox(&m_frame, t.servoOnQuestion, t.servoOnCaption,
                                      fw::MB_YESNO | fw::MB_ICONQUESTION)
                == fw::IDYES
            && stillConnected()) {
            const std::vector<int> left = session.SwitchAllAxesOff();
            if (!left.empty())
                refuseWithAxesOn(left, t.notDone);
            else if (stillConnected())
                store(t.doneAfterServoOff);
        }
    } else if (session.SelectedDrive()) {
        if (fw::prompter().MessageBox(&m_frame, t.question, t.questionCaption,
                                      fw::MB_YESNO | t.questionIcon)
                == fw::IDYES
            && stillConnected())
            store(t.done);
    }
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
    if (session.IsAnyAxisEnabled()) {
        if (fw::prompter().MessageBox(
                &m_frame, "WARNING: Servo On state.\n\rDo you want to proceed with servo Off",
                "Firmware Update", fw::MB_YESNO | fw::MB_ICONQUESTION)
            != fw::IDYES)
            return;
        // The poll may have lost the link while the question was open.
        if (!session.ConnectedDrive())
            return;
        const std::vector<int> left = session.SwitchAllAxesOff();
        // The poll stops for the wizard: show the state the switch-off left.
        m_frame.OnStatusPoll();
        if (!left.empty()) {
            refuseWithAxesOn(left, "The firmware update was not started.");
            return;
        }
        if (!session.ConnectedDrive())
            return;
    }
    if (m_frame.objectList())
        m_frame.objectList()->hide();
    m_frame.SendToViews(session::WM_VIEW_STOP, true);
    m_frame.KillTimer(IDT_STATUS_POLL);
    StopShownScope();
    RunFirmwareUpdateDialog(&m_frame, session);
    if (session.reconnectAfterUpdate()) {
        m_frame.OnConnect();
        session.setReconnectAfterUpdate(false);
        // A drive that never came back leaves the program disconnected, not open on nothing.
        if (session.handle() >= 0 && session.drives().empty())
            m_frame.OnDisconnect();
    } else if (session.handle() >= 0) {
        if (!session.drives().empty())
            m_frame.SetTimer(IDT_STATUS_POLL, kStatusPollPeriodMs);
        m_frame.SendToViews(session::WM_VIEW_REFRESH, true);
        m_frame.SendToObjectList(session::WM_VIEW_REFRESH);
        m_frame.captureCommands().UpdateScopeIntervalList();
    }
}

void DriveCommands::RefreshAfterDialog(bool refreshObjectListAlways)
{
    // A dialog whose transfers went unanswered leaves a dead link: disconnect, reload nothing.
    if (m_frame.session().linkLost())
        m_frame.OnDisconnect();
    if (m_frame.session().handle() >= 0) {
        if (!m_frame.session().drives().empty())
            m_frame.SetTimer(IDT_STATUS_POLL, kStatusPollPeriodMs);
        m_frame.SendToViews(session::WM_VIEW_REFRESH, true);
        if (!refreshObjectListAlways)
            m_frame.SendToObjectList(session::WM_VIEW_REFRESH);
    }
    if (refreshObjectListAlways)
        m_frame.SendToObjectList(session::WM_VIEW_REFRESH);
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
    m_frame.KillTimer(IDT_STATUS_POLL);
    m_frame.SendToViews(session::WM_VIEW_STOP, true);
    m_frame.SendToObjectList(session::WM_VIEW_STOP);
    StopShownScope();
    const QString directory = QDir::currentPath();
    const QString path =
        fw::prompter().GetOpenFileName(&m_frame, "Open", QString(), "Servo Project File (*.ntpf)");
    if (!path.isEmpty()) {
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
