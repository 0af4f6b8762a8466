/*
 * Wires the ribbon's window commands to handlers that act on the main frame it holds by reference.
 * AttachCommands runs once the frame has a ribbon; from then on a ribbon command calls its
 * handler, and the look entries also read g_applicationLook to show their check mark. The handlers
 * ask the frame for the object list, dock or caption bar at the moment of the click and do nothing
 * when it is null.
 */
#include "app/frame/window_commands.h"

#include "app/frame/about_dlg.h"
#include "app/frame/app_globals.h"
#include "app/frame/look_settings.h"
#include "app/frame/main_frame.h"
#include "app/frame/output_wnd.h"
#include "app/frame/resource_ids.h"
#include "app/parameters/object_list_dlg.h"
#include "framework/dock_pane.h"
#include "framework/looks.h"
#include "framework/prompter.h"
#include "framework/ribbon.h"

#include <QApplication>
#include <QToolBar>

namespace app::frame {

WindowCommands::WindowCommands(CMainFrame& frame) : m_frame(frame) {}

void WindowCommands::AttachCommands()
{
    fw::Ribbon* ribbon = m_frame.ribbon();
    // Relies on the look ids being consecutive. Each lambda captures its own copy of id, so the
    // handlers stay distinct after the loop ends.
    for (int id = ID_VIEW_APPLOOK_OFF_2007_BLUE; id <= ID_VIEW_APPLOOK_WINDOWS_7; ++id) {
        ribbon->onCommand(id, [this, id] { OnApplicationLook(id); });
        ribbon->onUpdate(id, [id](fw::CommandUi& ui) { ui.checked = g_applicationLook == id; });
    }
    ribbon->onCommand(ID_APP_ABOUT, [this] { OnAppAbout(); });
    ribbon->onCommand(ID_BTN_OBJECT_DIC, [this] { OnObjectDic(); });
    ribbon->onCommand(ID_BTN_SOCPE, [this] { OnScope(); });
    ribbon->onCommand(ID_BTN_CAPTION_BAR, [this] { OnCaptionBar(); });
    ribbon->onCommand(ID_BTN_LOG, [this] { OnLog(); });
}

void WindowCommands::OnApplicationLook(int id)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Set first, since the check marks compare against this global, not the stored setting.
    g_applicationLook = id;
    fw::ApplyLook(*qApp, id);
    if (m_frame.outputWnd())
        m_frame.outputWnd()->UpdateFonts();
    m_frame.update();
    SaveApplicationLook(id);
    QApplication::restoreOverrideCursor();
}

void WindowCommands::OnAppAbout()
{
    CAboutDlg about(&m_frame);
    fw::prompter().ExecDialog(about);
}

void WindowCommands::OnObjectDic()
{
    parameters::CObjectListDlg* list = m_frame.objectList();
    if (!list)
        return;
    list->setVisible(!list->isVisible());
    // Tested after the toggle, so OnShown runs only when the list has just appeared, not when it
    // was hidden.
    if (list->isVisible())
        list->OnShown();
}

void WindowCommands::OnScope()
{
    if (fw::DockPane* dock = m_frame.scopeDock())
        dock->togglePane(&m_frame);
}

void WindowCommands::OnCaptionBar()
{
    if (QToolBar* holder = m_frame.captionBarHolder())
        holder->setVisible(!holder->isVisible());
}

void WindowCommands::OnLog()
{
    if (fw::DockPane* dock = m_frame.outputDock())
        dock->togglePane(&m_frame);
}

} // namespace app::frame
