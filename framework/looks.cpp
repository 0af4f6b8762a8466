/*
 * Turns a look id into colours and applies them to the whole application. ApplyLook sets the style
 * first, then a palette derived from it, then a style sheet for the ribbon and dock titles.
 */
#include "framework/looks.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

namespace fw {

// The ids form two runs; the gap from 211 to 214 is not a look.
bool IsLookId(int id) { return (id >= 205 && id <= 210) || (id >= 215 && id <= 219); }

LookColors LookColorsOf(int id)
{
    // The five colours follow the field order of LookColors: window, ribbon, ribbonText, panel,
    // highlight.
    switch (id) {
    case kLookWindows2000: return {"#d4d0c8", "#d4d0c8", "#000000", "#d4d0c8", "#0a246a"};
    case kLookOfficeXP: return {"#f3f2ee", "#e9e7e1", "#000000", "#f7f6f3", "#b6bdd2"};
    case kLookWindowsXP: return {"#ece9d8", "#c1d2ee", "#000000", "#f1efe2", "#316ac5"};
    case kLookOffice2003: return {"#e3effe", "#9ebef5", "#000000", "#d6e6fc", "#fbc66f"};
    case kLookVS2005: return {"#eeede5", "#e0dfe3", "#000000", "#f7f7f3", "#c1d2ee"};
    case kLookVS2008: return {"#e9ecee", "#ccd5e4", "#000000", "#f0f2f5", "#3399ff"};
    case kLookOffice2007Blue: return {"#d6e4f5", "#bfdbff", "#15428b", "#dbe8f7", "#ffd86b"};
    case kLookOffice2007Silver: return {"#e4e6ea", "#d0d4dd", "#303030", "#eceef2", "#ffd86b"};
    case kLookOffice2007Aqua: return {"#d9e6ee", "#c4dbe6", "#1e395b", "#e1edf3", "#ffd86b"};
    case kLookWindows7: return {"#f0f0f0", "#dfe9f5", "#1e395b", "#f5f8fc", "#3399ff"};
    case kLookOffice2007Black:
    // An unknown id gets the colours of kDefaultLook.
    default: return {"#d5d5d5", "#535353", "#ffffff", "#e3e3e3", "#ffd86b"};
    }
}

void ApplyLook(QApplication& app, int id)
{
    // The application takes ownership of the style; if none could be created, the current one
    // stays.
    if (QStyle* fusion = QStyleFactory::create("Fusion"))
        app.setStyle(fusion);
    const LookColors c = LookColorsOf(id);
    // Starting from the style's standard palette keeps colours of the previous look from
    // lingering.
    QPalette pal = app.style()->standardPalette();
    pal.setColor(QPalette::Window, c.window);
    pal.setColor(QPalette::Button, c.panel);
    pal.setColor(QPalette::Highlight, c.highlight);
    pal.setColor(QPalette::HighlightedText, Qt::black);
    pal.setColor(QPalette::ToolTipBase, QColor("#fff8dc"));
    pal.setColor(QPalette::ToolTipText, Qt::black);
    app.setPalette(pal);
    // Replaces the previous sheet as a whole. The # selectors match object names, so the ribbon's
    // widgets must carry exactly these; darker(120) divides the brightness by 1.2 for the border.
    app.setStyleSheet(
        QStringLiteral("#ribbon { background: %1; }"
                       "#ribbonMainButton, #ribbonCategory { color: %2; font-weight: bold; }"
                       "#ribbonStrip { background: %3; border: 1px solid %4; border-radius: 3px; }"
                       "#ribbonPanelName { color: #404040; }"
                       "QDockWidget::title { background: %1; color: %2; padding: 3px; }")
            .arg(c.ribbon.name(), c.ribbonText.name(), c.panel.name(),
                 c.ribbon.darker(120).name()));
}

} // namespace fw
