/*
 * Builds the side pane: a device tree, a text naming the selected axis, and four buttons that
 * switch views. FillDeviceTree rebuilds the tree from the session's drives and stores each drive's
 * list index in its item's user data. OnSelchangedDeviceTree reads that index back, selects the
 * drive in the session and then notifies the frame. The buttons take a separate path through
 * SwitchView, which recolours them and calls m_switchView.
 */
#include "app/frame/tool_pane.h"
#include "app/session/drive_session.h"

#include "app/session/comm_library.h"
#include "app/frame/frame_messages.h"
#include "app/frame/ribbon_layout.h"
#include "drivemodel/device_manager.h"
#include "framework/ribbon.h"

#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace app::frame {

CToolPane::CToolPane(session::DriveSession& session, QWidget* parent)
    : QWidget(parent), m_session(session)
{
    setObjectName("CToolPane");
    // The pane keeps the width of its tree and buttons.
    setMinimumWidth(220);
    setMaximumWidth(220);
    auto* l = new QVBoxLayout(this);
    // The program's picture above the tree.
    auto* picture = new QLabel(this);
    picture->setObjectName("toolPanePicture");
    picture->setPixmap(fw::svgIcon(IconPath("main_logo"), 40).pixmap(40, 40));
    picture->setAlignment(Qt::AlignCenter);
    l->addWidget(picture);
    m_tree = new QTreeWidget(this);
    m_tree->setAccessibleName("Device Tree");
    m_tree->setHeaderHidden(true);
    m_root = new QTreeWidgetItem(QStringList{"Device "});
    m_tree->addTopLevelItem(m_root);
    connect(m_tree, &QTreeWidget::currentItemChanged, this, [this] { OnSelchangedDeviceTree(); });
    l->addWidget(m_tree, 1);
    m_selection = new QLabel("Control Device", this);
    l->addWidget(m_selection);
    // Buttons from top to bottom; each names its view index.
    struct Button {
        int index;
        const char* text;
        const char* icon;
    };
    // The order on screen differs from the view order, so each button is stored under its view
    // index; UpdateViewButtons relies on m_buttons[i] belonging to view i.
    const Button buttons[] = {{1, "Drive Setup", "view_setup"},
                              {0, "Motion", "view_motion"},
                              {2, "I/O", "view_io"},
                              {3, "Motion List", "view_motion_list"}};
    QFont font = this->font();
    font.setPointSize(10);
    for (const auto& [index, text, icon] : buttons) {
        auto* b = new QPushButton(fw::svgIcon(IconPath(icon), 24), text, this);
        b->setIconSize(QSize(24, 24));
        b->setMinimumHeight(40);
        b->setFont(font);
        // The init-capture copies the index: C++17 does not let a lambda capture a structured
        // binding by its plain name.
        connect(b, &QPushButton::clicked, this, [this, index = index] { SwitchView(index); });
        m_buttons[static_cast<std::size_t>(index)] = b;
        l->addWidget(b);
    }
    // Must follow the loop, since it uses all four button pointers.
    UpdateViewButtons();
}

void CToolPane::UpdateViewButtons()
{
    for (int i = 0; i < 4; ++i) {
        QPushButton* b = m_buttons[static_cast<std::size_t>(i)];
        b->setStyleSheet(i == m_viewIndex ? "color: rgb(201, 0, 0);" : "color: black;");
    }
}

void CToolPane::SwitchView(int index)
{
    m_viewIndex = index;
    UpdateViewButtons();
    // Without a callback set, only the button colours change.
    if (m_switchView)
        m_switchView(index);
}

QString CToolPane::selectionText() const { return m_selection->text(); }

namespace {

const char* rootText(drivemodel::LinkKind kind)
{
    switch (kind) {
    case drivemodel::kLinkSerial: return "COM";
    case drivemodel::kLinkKvaserCan: return "KVASER_CAN";
    case drivemodel::kLinkPeakCan: return "PEACK_CAN";
    case drivemodel::kLinkCan3: return "IXXAT_CAN";
    case drivemodel::kLinkCan4: return "ZHCXGD";
    case drivemodel::kLinkTcp: return "TCPIP";
    }
    return "";
}

} // namespace

// An empty kind leaves one blank root and resets the selection text. With a kind, the root is
// named after the link, and stays without children if the axis count cannot be read.
void CToolPane::FillDeviceTree(int handle, std::optional<drivemodel::LinkKind> kind)
{
    // clear() deletes the item m_root points to. Blocking the tree's signals keeps
    // OnSelchangedDeviceTree from running on that stale pointer, or on a half-built tree.
    const QSignalBlocker block(m_tree);
    m_tree->clear();
    if (!kind) {
        m_root = new QTreeWidgetItem(QStringList{QString()});
        m_tree->addTopLevelItem(m_root);
        m_selection->setText("Control Device");
        return;
    }
    m_root = new QTreeWidgetItem(QStringList{rootText(*kind)});
    m_tree->addTopLevelItem(m_root);
    int count = 0;
    if (session::commLibrary().GetNumberOfAxes(handle, &count) == 0) {
        // A node whose identity could not be read is listed in its place, with nothing to select.
        auto unknown = m_session.unknownNodes().begin();
        // The iterator is shared by all calls and only moves forward, so unknown nodes and drives
        // must both come in ascending node order. With drives at nodes 0 and 2, unknown nodes 1
        // and 3 and a count of 4, node 1 is listed before drive 2 as "Device 2", and the call
        // after the loop adds node 3 as "Device 4".
        auto listUnknownBefore = [&](int node) {
            for (; unknown != m_session.unknownNodes().end() && unknown->node < node; ++unknown) {
                auto* item = new QTreeWidgetItem(
                    m_root, QStringList{QString::asprintf("Device %d (ID:%d) unknown",
                                                          unknown->node + 1, unknown->id)});
                item->setFlags(item->flags() & ~Qt::ItemIsSelectable);
            }
        };
        QTreeWidgetItem* device = nullptr;
        for (std::size_t r = 0; r < m_session.drives().size(); ++r) {
            const CDeviceManager& drive = *m_session.drives()[r];
            const int data = static_cast<int>(r);
            // A single-axis drive or axis 0 opens a device row, and further axes hang under the
            // latest one, so axis 0 must come first in the list. A two-axis drive at list indexes
            // 0 and 1 gives a device row with index 0, then "Axis1" with 0 and "Axis2" with 1.
            if (drive.m_axisCount <= 1 || drive.AxisIndex() == 0) {
                listUnknownBefore(drive.DriveIndex());
                int id = 0;
                uint32_t abort = 0;
                session::commLibrary().GetId(handle, static_cast<uint32_t>(drive.DriveIndex()), &id,
                                             &abort);
                device = new QTreeWidgetItem(
                    m_root, QStringList{QString::asprintf("Device %d (ID:%d)",
                                                          drive.DriveIndex() + 1, id)});
                device->setData(0, Qt::UserRole, data);
            }
            if (drive.m_axisCount > 1 && device) {
                auto* axis = new QTreeWidgetItem(
                    device, QStringList{QString::asprintf("Axis%u", drive.AxisIndex() + 1)});
                axis->setData(0, Qt::UserRole, data);
            }
            if (device)
                device->setExpanded(true);
        }
        listUnknownBefore(count);
    }
    m_root->setExpanded(true);
}

void CToolPane::OnSelchangedDeviceTree()
{
    QTreeWidgetItem* s = m_tree->currentItem();
    // Unknown nodes carry no user data, so making one current leaves the selected drive as it is.
    if (!s || s == m_root || !s->data(0, Qt::UserRole).isValid())
        return;
    // Read before Select changes it, for the comparison at the end.
    const int oldDrive = m_session.currentDrive();
    // Only a device row with axes has a child; its index is that of its first axis, so the text
    // names both, as in "Control Device 1 (ID:5)" above " - Axis1".
    QTreeWidgetItem* c = s->childCount() > 0 ? s->child(0) : nullptr;
    QTreeWidgetItem* p = s->parent();
    // The drive, its node and its object table change together, before the frame hears of it,
    // so the unit texts it writes on WM_DRIVE_SELECTED land in the newly selected axis's table.
    if (!m_session.Select(s->data(0, Qt::UserRole).toInt()))
        return;
    if (c)
        m_selection->setText("Control " + s->text(0) + "\n - " + c->text(0));
    else if (p == m_root)
        m_selection->setText("Control " + s->text(0));
    else if (p)
        m_selection->setText("Control " + p->text(0) + "\n - " + s->text(0));
    // Moving between a device row and its first axis changes the text but not the drive, so the
    // frame is not told.
    if (m_session.currentDrive() != oldDrive && m_frame)
        fw::SendMessage(m_frame, WM_DRIVE_SELECTED);
}

} // namespace app::frame
