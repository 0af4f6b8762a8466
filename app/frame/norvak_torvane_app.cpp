#include "app/frame/norvak_torvane_app.h"

#include "app/frame/app_globals.h"
#include "app/frame/look_settings.h"
#include "framework/accessible_buttons.h"

#include <QCoreApplication>

#include <clocale>

namespace app::frame {

void InitApplicationEnvironment()
{
    // Qt sets the C library's locale from the environment; numbers stay in the "C" form.
    std::setlocale(LC_NUMERIC, "C");
    QCoreApplication::setOrganizationName(CNorvakTorvaneApp::kSettingsOrganization);
    QCoreApplication::setApplicationName(CNorvakTorvaneApp::kSettingsApplication);
    // A screen reader's toggle of a checkable button runs its command.
    fw::InstallAccessibleButtons();
}

CNorvakTorvaneApp::CNorvakTorvaneApp(FrameParts parts) : m_parts(std::move(parts)) {}

CNorvakTorvaneApp::~CNorvakTorvaneApp() = default;

bool CNorvakTorvaneApp::InitInstance()
{
    g_applicationLook = LoadApplicationLook();
    m_frame = std::make_unique<CMainFrame>(m_parts);
    if (!m_frame->OnCreate()) {
        m_frame.reset();
        return false;
    }
    m_frame->CreateViews();
    RestoreWindowLayout(*m_frame);
    m_frame->KeepWithinScreen();
    m_frame->show();
    return true;
}

int CNorvakTorvaneApp::ExitInstance(int code)
{
    m_frame.reset();
    return code;
}

} // namespace app::frame
