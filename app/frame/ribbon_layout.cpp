/*
 * Keeps the whole ribbon as one ordered table and builds the widget from it in a single pass.
 * RibbonCommands holds the table, and BuildRibbon walks it, opening a panel whenever the panel
 * name changes and adding one control per row. The order of the rows is therefore the order in
 * which menus, panels and controls are added.
 */
#include "app/frame/ribbon_layout.h"

#include "app/frame/resource_ids.h"
#include "framework/ribbon.h"

#include <QMenu>
#include <QString>

namespace app::frame {

QString IconPath(const char* name)
{
    // The leading ":/" makes it a Qt resource path: "connect" becomes ":/icons/connect.svg".
    return QStringLiteral(":/icons/%1.svg").arg(QLatin1String(name));
}

const std::vector<RibbonCommand>& RibbonCommands()
{
    using C = RibbonCommand;
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. In Qt menu texts "&" marks the access key; the five styles use B, l, S, A and d,
    // which must stay distinct.
    static const std::vector<RibbonCommand> commands = {
        {C::StyleMenu, nullptr, ID_VIEW_APPLOOK_OFF_2007_BLUE, "Office 2007 (&Blue Style)",
         nullptr},
        {C::StyleMenu, nullptr, ID_VIEW_APPLOOK_OFF_2007_BLACK, "Office 2007 (B&lack Style)",
         nullptr},
        {C::StyleMenu, nullptr, ID_VIEW_APPLOOK_OFF_2007_SILVER, "Office 2007 (&Silver Style)",
         nullptr},
        {C::StyleMenu, nullptr, ID_VIEW_APPLOOK_OFF_2007_AQUA, "Office 2007 (&Aqua Style)",
         nullptr},
        {C::StyleMenu, nullptr, ID_VIEW_APPLOOK_WINDOWS_7, "Win&dows 7", nullptr},
        {C::MainMenu, nullptr, ID_APP_ABOUT, "About", "about"},
        {C::Button, "Connection", ID_CONNECT_BTN, "Connect", "connect"},
        {C::Button, "Connection", ID_DISCONNECT_BTN, "Disconnect", "disconnect"},
        {C::Button, "Parameter", ID_BTN_RESET, "Restore", "restore"},
        {C::Button, "Parameter", ID_BTN_PARM_IMPORT, "Import", "import"},
        {C::Button, "Parameter", ID_BTN_PARM_EXPORT, "Export", "export"},
        {C::Button, "Parameter", ID_BTN_STORE_PARM, "Save", "save_param"},
        {C::Button, "Servo Control", ID_BTN_ENABLE, "Enable", "enable"},
        {C::Button, "Servo Control", ID_BTN_HALT, "Halt", "halt"},
        {C::Button, "Servo Control", ID_BTN_QUICK_STOP, "QuickStop", "quickstop"},
        {C::Button, "Servo Control", ID_BTN_ERROR_RESET, "ErrorReset", "error_reset"},
        {C::Button, "Frimware", ID_BTN_FIRMWARE, "Firmware", "firmware"},
        {C::Button, "View", ID_BTN_OBJECT_DIC, "Object", "object"},
        {C::Button, "View", ID_BTN_SOCPE, "Scope", "scope"},
        {C::Button, "View", ID_BTN_CAPTION_BAR, "Caption", "caption"},
        {C::Button, "View", ID_BTN_LOG, "Log", "log"},
        {C::Button, "View", ID_BTN_LOG_CLEAR, "LogClear", "log_clear"},
        {C::Button, "Scope File", ID_BTN_SAVE, "Save Scope", "save_scope"},
        {C::Button, "Scope File", ID_BTN_OPEN_SCOPE2, "Open Scope", "open_scope"},
        {C::Button, "Channel", ID_CAHNNEL_BTN, "Channel", "channel"},
        {C::ComboBox, "Trigger", ID_CMB_TRIGGER, "Trigger", ""},
        {C::Edit, "Trigger", ID_EDIT_TRIGGER_DATA, "Value", ""},
        {C::ComboBox, "Time Setting", ID_CMB_INTERVAL_TIME, "IntervalTime", "msec"},
        {C::ComboBox, "Time Setting", ID_CMB_BUF_SIZE, "Buffer Size", "count"},
        {C::Edit, "Time Setting", ID_EDIT_RECORDING_TIME, "RecordingTime", "msec"},
        {C::CheckBox, "View Option", ID_CHK_TRACK1, "TrackLine1", nullptr},
        {C::CheckBox, "View Option", ID_CHK_TRACK2, "TrackLine2", nullptr},
        {C::CheckBox, "View Option", ID_CHK_SYNC_LINE, "Synchronize", nullptr},
    };
    return commands;
}

void BuildRibbon(fw::Ribbon& ribbon)
{
    ribbon.setMainButtonIcon(IconPath("main_logo"));
    ribbon.setCategoryName("Home");
    QMenu* style = nullptr;
    fw::RibbonPanel* panel = nullptr;
    QString panelName;
    for (const RibbonCommand& c : RibbonCommands()) {
        // Only the previous row's panel is remembered, so rows of one panel must stand together: a
        // "View" row placed after "Channel" would call addPanel("View") a second time. Menu rows
        // have a null panel and leave the current one alone; every other kind needs a panel name,
        // because it is added to the panel opened here.
        if (c.panel && panelName != c.panel) {
            panelName = c.panel;
            panel = ribbon.addPanel(panelName);
        }
        switch (c.kind) {
        case RibbonCommand::StyleMenu:
            // Created by the first style row and reused by the later ones. The style rows precede
            // "About" in the table, so the submenu is added before that command.
            if (!style)
                style = ribbon.addMainSubMenu("Style");
            ribbon.addMainCommand(style, c.id, c.text, true);
            break;
        case RibbonCommand::MainMenu:
            ribbon.addMainCommand(nullptr, c.id, c.text, false, IconPath(c.extra));
            break;
        case RibbonCommand::Button: ribbon.addButton(panel, c.id, c.text, IconPath(c.extra)); break;
        case RibbonCommand::ComboBox: ribbon.addComboBox(panel, c.id, c.text, c.extra); break;
        case RibbonCommand::Edit: ribbon.addEdit(panel, c.id, c.text, c.extra); break;
        case RibbonCommand::CheckBox: ribbon.addCheckBox(panel, c.id, c.text); break;
        }
    }
}

} // namespace app::frame
