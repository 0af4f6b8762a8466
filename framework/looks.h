#pragma once
// Application looks: palettes and a style sheet on the Fusion style, chosen by command id.
#include <QColor>

class QApplication;

namespace fw {

constexpr int kLookWindows2000 = 205;
constexpr int kLookOfficeXP = 206;
constexpr int kLookWindowsXP = 207;
constexpr int kLookOffice2003 = 208;
constexpr int kLookVS2005 = 209;
constexpr int kLookVS2008 = 210;
constexpr int kLookOffice2007Blue = 215;
constexpr int kLookOffice2007Black = 216;
constexpr int kLookOffice2007Silver = 217;
constexpr int kLookOffice2007Aqua = 218;
constexpr int kLookWindows7 = 219;
constexpr int kDefaultLook = kLookOffice2007Black;

bool IsLookId(int id);

struct LookColors {
    QColor window;     // frame and dialog background
    QColor ribbon;     // ribbon background
    QColor ribbonText; // texts on the ribbon's top row
    QColor panel;      // ribbon panel background
    QColor highlight;
};
LookColors LookColorsOf(int id);

// Sets the Fusion style, the look's palette and style sheet on the application.
void ApplyLook(QApplication& app, int id);

} // namespace fw
