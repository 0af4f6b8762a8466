#include "app/settings/app_ini.h"
#include "app/session/library_drive_bus.h"
#include "app/frame/norvak_torvane_app.h"
#include "pages/drive_views.h"
#include "scope/scope_dlg.h"

#include <QApplication>

using namespace app::settings;
using namespace app::session;
using namespace app::frame;

int main(int argc, char* argv[])
{
    // The settings file is read before the application object exists and saved again at exit,
    // after the main window has gone.
    CAppIni settings;
    g_appIni = &settings;

    QApplication qapp(argc, argv);
    InitApplicationEnvironment();

    FrameParts parts;
    parts.makeView = [](int index, ViewHost& host, QWidget* parent) {
        return pages::MakeDriveView(index, host, parent);
    };
    parts.makeScopePane = [](const ScopeCaptureSettings& capture, DriveSession& session,
                             QWidget* parent) {
        return new scope::CScopeDlg(capture, session, parent);
    };
    CNorvakTorvaneApp app(parts);
    if (!app.InitInstance())
        return 1;
    // Drive objects are made on connect, after the frame and its session exist.
    InstallLibraryDriveBus(app.mainFrame()->session());
    const int code = app.ExitInstance(qapp.exec());
    return code;
}
