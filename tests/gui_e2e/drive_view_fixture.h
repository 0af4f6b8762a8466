// The program with its drive views against one simulated node: a drive of a product code and
// firmware version served on the virtual CAN channel or TCP with the drive's clock moved by the
// test, connected the way the program connects, and one of its axes selected in the device tree.
#pragma once

#include "app/frame/resource_ids.h"
#include "app/session/drive_session.h"
#include "app/frame/tool_pane.h"
#include "framework/ribbon.h"
#include "pages/drive_views.h"
#include "tests/gui_e2e/frame_sim_fixture.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>

namespace e2e {

// The user's choice in a combo box by its item data, with the arrow keys.
inline void pickData(QComboBox* combo, int data)
{
    const int index = combo->findData(data);
    ASSERT_GE(index, 0) << data;
    combo->setFocus();
    while (combo->currentIndex() < index)
        QTest::keyClick(combo, Qt::Key_Down);
    while (combo->currentIndex() > index)
        QTest::keyClick(combo, Qt::Key_Up);
    ASSERT_EQ(combo->currentIndex(), index);
}

// The user's text typed into an edit over what it held.
inline void typeText(QLineEdit* edit, const QString& text)
{
    edit->selectAll();
    QTest::keyClicks(edit, text);
    ASSERT_EQ(edit->text(), text);
}

// The user's click on a button, which must be enabled.
inline void clickEnabled(QPushButton* button)
{
    ASSERT_TRUE(button->isEnabled()) << button->objectName().toStdString();
    QTest::mouseClick(button, Qt::LeftButton);
}

class DriveViewSim : public FrameSim {
public:
    static constexpr uint8_t kNode = 1;

    // Makes the folder, serves node 1 and connects the program to it, then selects the axis.
    // Check with ASSERT_NO_FATAL_FAILURE.
    void openOnDrive(fw::ScriptedPrompter& prompter, const char* folderPrefix, uint32_t productCode,
                     const char* version, unsigned axis, Transport transport = Transport::Vcan)
    {
        ASSERT_TRUE(makeDir(folderPrefix));
        drivesim::NodeConfig node;
        node.id = kNode;
        node.productCode = productCode;
        node.softwareVersion = version;
        node.dictionary = drivesim::DictionaryKind::Tables;
        if (configureNode)
            configureNode(node);
        sim.addNode(node);
        ASSERT_NO_FATAL_FAILURE(startWithViews(prompter, transport, "drive0"));
        if (transport == Transport::Vcan) {
            ASSERT_EQ(app::session::commLibrary().GetNumberOfCanChannels(1), 1);
        }
        connect(linkSettings(transport, kNode, kNode));
        ASSERT_NO_FATAL_FAILURE(assertScanFound(1));
        if (axis > 0) {
            QTreeWidgetItem* item = treeItem(0, static_cast<int>(axis));
            ASSERT_NE(item, nullptr);
            frame->toolPane()->tree()->setCurrentItem(item);
            ASSERT_EQ(session().currentDrive(), static_cast<int>(axis));
        }
    }

    // Serves the nodes added on a channel of that name (or TCP), with the drive's clock moved by
    // the test, and opens the program with its drive views.
    void startWithViews(fw::Prompter& prompter, Transport transport, const char* channel)
    {
        serve(transport, channel);
        sim.setManualClock(true);
        app::session::setServoSleep(
            [this](int ms) { sim.advanceClock(static_cast<uint32_t>(ms)); });
        app::frame::FrameParts parts;
        parts.makeView = [](int index, app::frame::ViewHost& host, QWidget* parent) {
            return pages::MakeDriveView(index, host, parent);
        };
        if (configureParts)
            configureParts(parts);
        ASSERT_TRUE(openProgram(prompter, parts));
    }

    // A control of one of the drive views by its id.
    template <class T> static T* ctl(fw::FormView* view, int id)
    {
        return static_cast<pages::DriveView*>(view)->control<T>(id);
    }

    // The selected axis on through the ribbon, as the poll shows it.
    void enableSelected()
    {
        using namespace app::frame;
        // The button says what the poll last read of the selected axis.
        ASSERT_TRUE(frame->FireTimer(IDT_STATUS_POLL));
        ASSERT_EQ(frame->ribbon()->commandText(ID_BTN_ENABLE), "Enable");
        frame->ribbon()->trigger(ID_BTN_ENABLE);
        for (int i = 0; i < 50 && frame->ribbon()->commandText(ID_BTN_ENABLE) != "Disable"; ++i) {
            ASSERT_TRUE(frame->FireTimer(IDT_STATUS_POLL));
            sim.advanceClock(1);
        }
        ASSERT_EQ(frame->ribbon()->commandText(ID_BTN_ENABLE), "Disable");
    }

    // Changes the simulated drive's settings before openOnDrive adds it (user units, say).
    std::function<void(drivesim::NodeConfig&)> configureNode;
    // Adds to the program's parts before openOnDrive opens it (a scope pane, say).
    std::function<void(app::frame::FrameParts&)> configureParts;

    // Closes everything openOnDrive opened.
    void closeDrive()
    {
        close();
        app::session::setServoSleep(nullptr);
    }
};

} // namespace e2e
