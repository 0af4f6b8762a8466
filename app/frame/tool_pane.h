#pragma once
// The device tree pane: the tree of the open connection, the selection text and the four buttons
// that switch the main window's views.
#include "drivemodel/drive_types.h"

#include <QWidget>

#include <array>
#include <functional>
#include <optional>

namespace app::session {
class DriveSession;
}
namespace fw {
class MessageReceiver;
}
class QLabel;
class QTreeWidgetItem;
class QPushButton;
class QTreeWidget;

namespace app::frame {

class CToolPane : public QWidget {
    Q_OBJECT
public:
    explicit CToolPane(session::DriveSession& session, QWidget* parent = nullptr);

    int viewIndex() const { return m_viewIndex; }
    void setViewIndex(int index) { m_viewIndex = index; }
    // The selected view's button gets a red text, the others black.
    void UpdateViewButtons();
    // Called with the view index chosen by a button.
    void setSwitchViewHandler(std::function<void(int)> handler)
    {
        m_switchView = std::move(handler);
    }
    QPushButton* viewButton(int index) const { return m_buttons[static_cast<std::size_t>(index)]; }

    // Rebuilds the tree for the connection of the kind (none: an empty root only).
    void FillDeviceTree(int handle, std::optional<drivemodel::LinkKind> kind);
    // Selects the drive object of the selected item and tells the frame when it changed.
    void OnSelchangedDeviceTree();
    // The window told of a changed drive selection.
    void setFrame(fw::MessageReceiver* frame) { m_frame = frame; }
    QTreeWidget* tree() const { return m_tree; }
    QTreeWidgetItem* root() const { return m_root; }
    QString selectionText() const;

private:
    session::DriveSession& m_session;
    void SwitchView(int index);

    QTreeWidget* m_tree;
    QTreeWidgetItem* m_root = nullptr;
    fw::MessageReceiver* m_frame = nullptr;
    QLabel* m_selection;
    std::array<QPushButton*, 4> m_buttons{}; // by view index
    int m_viewIndex = 0;
    std::function<void(int)> m_switchView;
};

} // namespace app::frame
