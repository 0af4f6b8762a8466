/*
 * Builds and runs the firmware and parameter dialogs, or calls a replacement when one has been
 * set. The two replacements live in file-level function objects that the setters overwrite; an
 * empty one selects the real dialog. Without a replacement, a launcher hands its dialog to the
 * prompter and returns the prompter's result.
 */
#include "app/frame/dialog_launchers.h"

#include "app/firmware/firmware_update_dlg.h"
#include "app/frame/main_frame.h"
#include "app/parameters/parameter_dlg.h"
#include "app/session/drive_session.h"
#include "framework/prompter.h"

#include <QDialog>

namespace app::frame {

namespace {

std::function<int(QWidget*)> g_firmware;
std::function<int(QWidget*, int, const QString&)> g_parameter;

} // namespace

int RunFirmwareUpdateDialog(QWidget* parent, session::DriveSession& session)
{
    // A replacement runs before anything of the session is read, so it needs no drive.
    if (g_firmware)
        return g_firmware(parent);
    firmware::FirmwareUpdateContext context;
    context.session = &session;
    // Held here for the wizard's life, so its drive object outlives a disconnect meanwhile.
    const session::DriveRef drive = session.SelectedDrive();
    context.drive = drive.get();
    // The download worker reads plain values of the session, never the session itself.
    const session::SessionSnapshot snapshot = session.Snapshot();
    context.commHandle = snapshot.handle;
    context.node = snapshot.currentNode;
    // The cast gives null for a parent that is absent or not the main frame; the link speed then
    // keeps the context's default.
    if (auto* frame = qobject_cast<CMainFrame*>(parent)) {
        const session::ConnectionSettings& c = frame->connectionSettings();
        context.linkSpeed = firmware::FirmwareLinkSpeed(c.kind, c.bitrateIndex, c.baudrate);
    }
    firmware::CUpdateDlg dialog(parent, context);
    return fw::prompter().ExecDialog(dialog);
}

int RunParameterDialog(QWidget* parent, session::DriveSession& session, int mode,
                       const QString& path)
{
    if (g_parameter)
        return g_parameter(parent, mode, path);
    parameters::CParameterDlg dialog(session, parent, mode, path);
    dialog.OnInitDialog();
    return fw::prompter().ExecDialog(dialog);
}

void setFirmwareUpdateDialog(std::function<int(QWidget*)> run) { g_firmware = std::move(run); }

void setParameterDialog(std::function<int(QWidget*, int, const QString&)> run)
{
    g_parameter = std::move(run);
}

} // namespace app::frame
