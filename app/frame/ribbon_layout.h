#pragma once
// The ribbon of the main window: its commands, panels, texts and icons.
#include <QString>

#include <vector>

namespace fw {
class Ribbon;
}

namespace app::frame {

struct RibbonCommand {
    enum Kind { Button, ComboBox, Edit, CheckBox, MainMenu, StyleMenu };
    Kind kind;
    const char* panel; // null for the main button's menu
    int id;
    const char* text;  // button text, or the label of a combo box or edit
    const char* extra; // the icon of a button, or the unit of a combo box or edit
};

// Every command of the ribbon, the main button's first, then the "Home" panels in order.
const std::vector<RibbonCommand>& RibbonCommands();

// Fills an empty ribbon with the main button, its Style menu and the "Home" category.
void BuildRibbon(fw::Ribbon& ribbon);

// Resource path of an icon by its base name.
QString IconPath(const char* name);

} // namespace app::frame
