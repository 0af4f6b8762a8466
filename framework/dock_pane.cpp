/*
 * Implements a dock widget bound to one side of the main window, which togglePane brings back when
 * it reappears off the screen.
 */
#include "framework/dock_pane.h"

#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>

namespace fw {

DockPane::DockPane(const QString& title, int id, Qt::DockWidgetArea side, bool gripper,
                   QWidget* parent)
    : QDockWidget(title, parent), m_id(id), m_side(side)
{
    // QMainWindow saves and restores dock positions by object name, so a changed title loses the
    // saved place.
    setObjectName(title);
    setAllowedAreas(side);
    if (!gripper) {
        // An empty widget replaces the standard title bar.
        setTitleBarWidget(new QWidget(this));
        setFeatures(QDockWidget::NoDockWidgetFeatures);
    } else {
        setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable
                    | QDockWidget::DockWidgetFloatable);
    }
}

void DockPane::dockTo(QMainWindow* frame)
{
    setFloating(false);
    frame->addDockWidget(m_side, this);
    show();
}

void DockPane::togglePane(QMainWindow* frame)
{
    if (isVisible()) {
        hide();
        return;
    }
    show();
    raise();
    QRect virtualScreen;
    if (QScreen* s = QGuiApplication::primaryScreen())
        virtualScreen = s->virtualGeometry();
    // A docked pane's own position is relative to its parent, hence the mapping to global
    // coordinates.
    const QRect onScreen =
        isFloating() ? frameGeometry() : QRect(mapToGlobal(QPoint(0, 0)), size());
    if (!virtualScreen.isNull() && IsOffScreen(onScreen, virtualScreen))
        dockTo(frame);
}

bool IsOffScreen(const QRect& pane, const QRect& virtualScreen)
{
    // QRect's right() is left + width - 1: on a screen 1920 wide from 0, 1919 is inside and 1920
    // outside.
    return pane.left() < virtualScreen.left() || pane.left() > virtualScreen.right()
           || pane.top() < virtualScreen.top() || pane.top() > virtualScreen.bottom();
}

} // namespace fw
