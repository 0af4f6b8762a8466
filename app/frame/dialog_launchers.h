#pragma once
// Launchers of the dialogs that the firmware, parameter import and export commands run. Each is
// reached through one function, which a test can replace.
#include <QString>

#include <functional>

namespace app::session {
class DriveSession;
}
class QWidget;

namespace app::frame {

// Runs the firmware update dialog modally on the session's selected drive.
int RunFirmwareUpdateDialog(QWidget* parent, session::DriveSession& session);
// Runs the parameter dialog in a mode (kParameterImport or kParameterExport) on the session's
// drives; the file path only for an import.
int RunParameterDialog(QWidget* parent, session::DriveSession& session, int mode,
                       const QString& path);

// Replaces a dialog (tests); empty restores the program's own.
void setFirmwareUpdateDialog(std::function<int(QWidget*)> run);
void setParameterDialog(std::function<int(QWidget*, int, const QString&)> run);

} // namespace app::frame
