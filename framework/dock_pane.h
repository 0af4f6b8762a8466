#pragma once
// Dockable panes that may dock on one side of the main window only, and the re-docking of a pane
// that was left off the screen.
#include <QDockWidget>
#include <QRect>

class QMainWindow;

namespace fw {

class DockPane : public QDockWidget {
    Q_OBJECT
public:
    // A pane without gripper shows no title bar and cannot be dragged away.
    DockPane(const QString& title, int id, Qt::DockWidgetArea side, bool gripper,
             QWidget* parent = nullptr);
    int paneId() const { return m_id; }
    Qt::DockWidgetArea side() const { return m_side; }
    // Docks the pane at its side of the window and shows it.
    void dockTo(QMainWindow* frame);
    // Shows a hidden pane or hides a visible one; a pane shown again while it lies off the virtual
    // screen is docked again at its side.
    void togglePane(QMainWindow* frame);

private:
    int m_id;
    Qt::DockWidgetArea m_side;
};

// True when the top-left corner of a pane's rectangle lies outside the virtual screen.
bool IsOffScreen(const QRect& pane, const QRect& virtualScreen);

} // namespace fw
