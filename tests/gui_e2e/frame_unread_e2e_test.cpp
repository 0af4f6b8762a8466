// What the frame makes of a read the drive refused: the status bar of an axis whose statusword,
// temperature or voltage could not be read, the servo-on test of the store commands, and a scan
// whose identity reads fail. A refused read never shows another axis's or drive's value.
#include "app/firmware/firmware_update_dlg.h"
#include "app/frame/capture_commands.h"
#include "app/frame/output_wnd.h"
#include "app/frame/resource_ids.h"
#include "app/frame/tool_pane.h"
#include "framework/caption_bar.h"
#include "framework/ribbon.h"
#include "framework/status_bar.h"
#include "tests/gui_e2e/frame_sim_fixture.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

using app::frame::IDT_STATUS_POLL;

namespace {

constexpr uint32_t kRefused = 0x06010000;

class FrameUnreadE2e : public ::testing::Test, public e2e::FrameSim {
protected:
    void SetUp() override { ASSERT_TRUE(makeDir("trelm-unread-")); }
    void TearDown() override
    {
        app::session::setServoSleep(nullptr);
        close();
        EXPECT_TRUE(prompter.allAnswered());
    }

    void addNode(uint8_t id, uint32_t productCode,
                 drivesim::DictionaryKind dictionary = drivesim::DictionaryKind::Basic)
    {
        drivesim::NodeConfig node;
        node.id = id;
        node.productCode = productCode;
        node.deviceName = "NS-Sim";
        node.dictionary = dictionary;
        sim.addNode(node);
    }
    // Serves the nodes, opens the program and connects to nodes 1..last.
    void start(uint8_t last)
    {
        serve(e2e::Transport::Vcan, "unread0");
        sim.setManualClock(true);
        app::session::setServoSleep(
            [this](int ms) { sim.advanceClock(static_cast<uint32_t>(ms)); });
        ASSERT_TRUE(openProgram(prompter));
        frame->show();
        // The channel by its name: a channel list an earlier test of the program built names
        // another folder's channels.
        app::session::ConnectionSettings s = linkSettings(e2e::Transport::Vcan, 1, last);
        s.channel = vcanChannel("unread0");
        ASSERT_FALSE(s.channel.isEmpty());
        connect(s);
        // Every test serves nodes 1..last: each is in the tree, controlled or not.
        ASSERT_NO_FATAL_FAILURE(assertScanListed(last));
    }

    QTreeWidgetItem* device(int n, int axis = -1) const { return treeItem(n, axis); }

    void poll() { ASSERT_TRUE(frame->FireTimer(IDT_STATUS_POLL)); }
    bool axisEnabled(unsigned axis)
    {
        return (peek(1, static_cast<uint16_t>(0x6041 + 0x800 * axis)) & 0x6F) == 0x27;
    }
    QString temperatureText() const { return frame->ribbonStatusBar()->element(1)->text(); }
    QString enableText() const { return frame->ribbon()->commandText(app::frame::ID_BTN_ENABLE); }
    // Switches the selected axis on through the ribbon and polls until the bar shows it.
    void enableSelected()
    {
        frame->ribbon()->trigger(app::frame::ID_BTN_ENABLE);
        for (int i = 0; i < 50 && servoText() != "Servo On"; ++i) {
            poll();
            sim.advanceClock(1);
        }
        ASSERT_EQ(servoText(), "Servo On");
    }

    fw::ScriptedPrompter prompter{e2e::failOnUnexpected()};
};

// Axis 1 on, axis 2 off, axis 1's statusword refused for a whole poll: the bar says the state is
// unknown (never the other axis's "Servo Off") and offers only to switch the axis off.
TEST_F(FrameUnreadE2e, AnUnreadStatuswordShowsServoUnknownNotAnotherAxissState)
{
    addNode(1, 0x20000001);
    ASSERT_NO_FATAL_FAILURE(start(1));
    ASSERT_NO_FATAL_FAILURE(enableSelected());
    ASSERT_EQ(enableText(), "Disable");

    sim.injectFault(1, 0x6041, 0, drivesim::Fault::abortReads(kRefused).limit(2));
    poll();
    EXPECT_EQ(servoText(), "Servo Unknown");
    EXPECT_EQ(frame->captionBar()->text(), "Servo Unknown");
    EXPECT_EQ(enableText(), "Disable");
    EXPECT_TRUE(axisEnabled(0));

    // The next poll reads it again.
    poll();
    EXPECT_EQ(servoText(), "Servo On");
    EXPECT_EQ(frame->captionBar()->text(), "Moving");
}

// Temperature and voltage belong to the drive they were read from: a refused read on another
// drive shows "-", a refused read on the same drive keeps its own last value.
TEST_F(FrameUnreadE2e, TemperatureAndVoltageAreNeverTheOtherDrives)
{
    addNode(1, 0x10000001);
    addNode(2, 0x10000001);
    sim.withNode(2, [](drivesim::Node& n) {
        n.objects().setValue(0x5010, 0, 60);
        n.objects().setValue(0x5011, 0, 24000);
    });
    ASSERT_NO_FATAL_FAILURE(start(2));
    poll();
    ASSERT_EQ(temperatureText(), QString("35") + QChar(0xBA) + "C | 48.00V");

    sim.injectFault(2, 0x5010, 0, drivesim::Fault::abortReads(kRefused).limit(1));
    sim.injectFault(2, 0x5011, 0, drivesim::Fault::abortReads(kRefused).limit(1));
    clickTreeItem(device(1));
    ASSERT_EQ(session().currentDrive(), 1);
    poll();
    EXPECT_EQ(temperatureText(), QString("-") + QChar(0xBA) + "C | -V");
    poll();
    EXPECT_EQ(temperatureText(), QString("60") + QChar(0xBA) + "C | 24.00V");

    sim.injectFault(2, 0x5010, 0, drivesim::Fault::abortReads(kRefused).limit(1));
    poll();
    EXPECT_EQ(temperatureText(), QString("60") + QChar(0xBA) + "C | 24.00V");
}

// Store Param with axis 1 on and its statusword refused once: the axis may be live, so the
// servo-on question is asked (and answered No: nothing is written).
TEST_F(FrameUnreadE2e, AnAxisWhoseStatuswordIsUnreadCountsAsEnabled)
{
    addNode(1, 0x20000001);
    ASSERT_NO_FATAL_FAILURE(start(1));
    ASSERT_NO_FATAL_FAILURE(enableSelected());
    sim.clearJournal();
    sim.injectFault(1, 0x6041, 0, drivesim::Fault::abortReads(kRefused).limit(1));
    prompter.expectMessage("WARNING: Servo On state.", fw::IDNO);
    frame->ribbon()->trigger(app::frame::ID_BTN_STORE_PARM);
    EXPECT_TRUE(axisEnabled(0));
    for (const auto& access : sim.sdoJournal())
        EXPECT_FALSE(access.write) << std::hex << access.index;
}

// The scan reads each node's product code and software version: a refused read is tried once
// more; refused again, the node gets no drive object (never a guessed first-generation one), the
// log names it and the tree lists it with nothing to select.
struct ScanCase {
    uint16_t index;
    uint8_t sub;
    unsigned refusals;
    const char* unread; // empty: the second read succeeds
};

class ScanUnreadE2e : public FrameUnreadE2e, public ::testing::WithParamInterface<ScanCase> {};

TEST_P(ScanUnreadE2e, ANodeWhoseIdentityCannotBeReadGetsNoDriveObject)
{
    const ScanCase c = GetParam();
    addNode(1, 0x20000001);
    addNode(2, 0x10000001);
    sim.injectFault(1, c.index, c.sub, drivesim::Fault::abortReads(kRefused).limit(c.refusals));
    ASSERT_NO_FATAL_FAILURE(start(2));
    QTreeWidgetItem* root = frame->toolPane()->root();
    ASSERT_EQ(root->childCount(), 2);
    if (!*c.unread) {
        ASSERT_EQ(session().drives().size(), 3u);
        EXPECT_EQ(session().drives()[0]->m_axisCount, 2u);
        EXPECT_EQ(root->child(0)->text(0), "Device 1 (ID:1)");
        EXPECT_EQ(root->child(0)->childCount(), 2);
        EXPECT_TRUE(session().unknownNodes().empty());
        return;
    }
    // Node 2 alone is controlled, and selected.
    ASSERT_EQ(session().drives().size(), 1u);
    EXPECT_EQ(session().drives()[0]->DriveIndex(), 1);
    EXPECT_EQ(session().currentNode(), 1);
    EXPECT_TRUE(frame->IsTimerSet(IDT_STATUS_POLL));
    QTreeWidgetItem* unknown = root->child(0);
    EXPECT_EQ(unknown->text(0), "Device 1 (ID:1) unknown");
    EXPECT_FALSE(unknown->data(0, Qt::UserRole).isValid());
    EXPECT_FALSE(unknown->flags() & Qt::ItemIsSelectable);
    EXPECT_EQ(unknown->childCount(), 0);
    EXPECT_EQ(root->child(1)->text(0), "Device 2 (ID:2)");
    EXPECT_EQ(frame->outputWnd()->description(0),
              QString("Device 1 (ID:1): the %1 could not be read, the device is not controlled")
                  .arg(c.unread));
    // A click on it changes nothing.
    clickTreeItem(root->child(1));
    clickTreeItem(unknown);
    EXPECT_EQ(session().currentDrive(), 0);
    EXPECT_EQ(session().currentNode(), 1);
}

INSTANTIATE_TEST_SUITE_P(Identity, ScanUnreadE2e,
                         ::testing::Values(ScanCase{0x1018, 2, 1, ""}, ScanCase{0x100A, 0, 1, ""},
                                           ScanCase{0x1018, 2, 2, "product code"},
                                           ScanCase{0x100A, 0, 2, "software version"}));

// The firmware wizard compares the image with the identity it read from the selected drive: a
// product code the drive refused is not another drive's, and an image cannot match it.
TEST_F(FrameUnreadE2e, TheFirmwareWizardNeverTakesAnotherDrivesProductCode)
{
    addNode(1, 0x10000001);
    addNode(2, 0x10000005);
    ASSERT_NO_FATAL_FAILURE(start(2));
    clickTreeItem(device(1));
    ASSERT_EQ(session().currentNode(), 1);
    // An image for node 1's product, with node 2's name and versions.
    std::string bytes(100, '\x3C');
    bytes += std::string("!$MAGIC$!\0", 10);
    for (const char* r : {"NAME:NS-Sim", "PID:268435457", "SWV:0.2071", "HWV:1.00"})
        bytes += std::string(r) + '\0';
    bytes.resize(1021, '\x5A');
    const QString image = QString::fromStdString(dir + "/node1.bin");
    QFile f(image);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes.data(), static_cast<qint64>(bytes.size()));
    f.close();

    sim.injectFault(2, 0x1018, 2, drivesim::Fault::abortReads(kRefused).limit(1));
    sim.clearJournal();
    prompter.expectDialog("CUpdateDlg", QDialog::Rejected, [&](QDialog& d) {
        auto& wizard = static_cast<app::firmware::CUpdateDlg&>(d);
        wizard.FireTimer(app::firmware::IDT_READ_TARGET);
        EXPECT_EQ(wizard.filePage()->field(4001)->text(), "");
        EXPECT_EQ(wizard.filePage()->field(4018)->text(), "NS-Sim");
        // Never "Firmware identically", never a download without the question.
        prompter.expectOpenFile(image);
        wizard.filePage()->findChild<QPushButton*>("4006")->click();
        prompter.expectMessage("Binary file does not match with the current controller.", fw::IDNO);
        wizard.mainButton()->click();
        wizard.cancelButton()->click();
    });
    frame->ribbon()->trigger(app::frame::ID_BTN_FIRMWARE);
    for (const auto& access : sim.sdoJournal())
        EXPECT_FALSE(access.write) << std::hex << access.index;
}

// Both axes count in degrees; axis 2's position dimension refused when it is chosen: its unit is
// "?", never axis 1's or the default "counts", in the texts and in the object table.
TEST_F(FrameUnreadE2e, AnUnreadUnitDimensionShowsAQuestionMark)
{
    addNode(1, 0x20000001, drivesim::DictionaryKind::Tables);
    sim.withNode(1, [](drivesim::Node& n) {
        for (uint16_t axis : {0x000, 0x800}) {
            n.objects().setValue(static_cast<uint16_t>(0x608A + axis), 0, 65);
            n.objects().setValue(static_cast<uint16_t>(0x6089 + axis), 0, 0);
        }
    });
    ASSERT_NO_FATAL_FAILURE(start(1));
    auto position = [this] { return frame->captureCommands().unitTexts().position; };
    auto tableUnit = [this] {
        for (const CanOpenSdoInfo& e : *session().currentObjectTable())
            if ((e.m_index & 0xF7FF) == 0x607A)
                return QString::fromStdString(e.m_unit);
        return QString("none");
    };
    ASSERT_EQ(position(), "deg");
    ASSERT_EQ(tableUnit(), "deg");

    sim.injectFault(1, 0x688A, 0, drivesim::Fault::abortReads(kRefused).limit(1));
    clickTreeItem(device(0, 1));
    ASSERT_EQ(session().currentDrive(), 1);
    EXPECT_EQ(position(), "?");
    EXPECT_EQ(tableUnit(), "?");
    EXPECT_NE(frame->captureCommands().unitTexts().velocity, "?"); // its own reads stand

    clickTreeItem(device(0, 0));
    clickTreeItem(device(0, 1));
    EXPECT_EQ(position(), "deg");
}

// Two drives with different trigger modes and levels; the second's reads of both refused when it
// is chosen: the ribbon selects no trigger and shows no level (never the first drive's), the
// frame's own trigger mode stays, and nothing is written. Chosen again, it shows its own.
TEST_F(FrameUnreadE2e, AnUnreadTriggerModeOrLevelSelectsAndShowsNothing)
{
    addNode(1, 0x20000001);
    addNode(2, 0x20000001);
    const std::pair<uint32_t, int32_t> triggers[] = {{3, 1234}, {4, -77}};
    for (uint8_t id : {1, 2})
        sim.withNode(id, [&](drivesim::Node& n) {
            n.objects().setValue(0x51FD, 0, triggers[id - 1].first);
            n.objects().setValue(0x51F0, 0, static_cast<uint32_t>(triggers[id - 1].second));
        });
    ASSERT_NO_FATAL_FAILURE(start(2));
    QComboBox* mode = frame->ribbon()->comboBox(app::frame::ID_CMB_TRIGGER);
    QLineEdit* level = frame->ribbon()->edit(app::frame::ID_EDIT_TRIGGER_DATA);
    const app::frame::ScopeCaptureSettings& capture = frame->captureCommands().captureSettings();
    ASSERT_EQ(mode->currentIndex(), 3);
    ASSERT_EQ(level->text(), "1234");
    const int frameMode = capture.triggerMode;

    for (uint16_t index : {0x51FD, 0x51F0})
        sim.injectFault(2, index, 0, drivesim::Fault::abortReads(kRefused).limit(1));
    sim.clearJournal();
    clickTreeItem(device(1));
    ASSERT_EQ(session().currentNode(), 1);
    EXPECT_EQ(mode->currentIndex(), -1);
    EXPECT_EQ(level->text(), "");
    EXPECT_FALSE(capture.triggerValue.has_value());
    EXPECT_EQ(capture.triggerMode, frameMode);
    for (const auto& access : sim.sdoJournal())
        EXPECT_FALSE(access.write && (access.index == 0x51FD || access.index == 0x51F0))
            << std::hex << access.index;
    // A level the user types is taken; emptied again, it is unknown, not 0.
    QTest::keyClicks(level, "250");
    QTest::keyClick(level, Qt::Key_Return);
    EXPECT_EQ(capture.triggerValue, 250);
    QTest::keyClick(level, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(level, Qt::Key_Backspace);
    QTest::keyClick(level, Qt::Key_Return);
    EXPECT_FALSE(capture.triggerValue.has_value());

    clickTreeItem(device(0));
    clickTreeItem(device(1));
    EXPECT_EQ(mode->currentIndex(), 4);
    EXPECT_EQ(level->text(), "-77");
    EXPECT_EQ(capture.triggerValue, -77);
}

// With no node left the connection is open without drives: no poll, nothing to select.
TEST_F(FrameUnreadE2e, AScanWithNoReadableNodeIsConnectedWithoutDrives)
{
    addNode(1, 0x20000001);
    sim.injectFault(1, 0x1018, 2, drivesim::Fault::abortReads(kRefused).limit(2));
    ASSERT_NO_FATAL_FAILURE(start(1));
    EXPECT_TRUE(session().drives().empty());
    EXPECT_EQ(session().SelectedDrive(), nullptr);
    EXPECT_FALSE(frame->IsTimerSet(IDT_STATUS_POLL));
    QTreeWidgetItem* root = frame->toolPane()->root();
    ASSERT_EQ(root->childCount(), 1);
    EXPECT_EQ(root->child(0)->text(0), "Device 1 (ID:1) unknown");
    EXPECT_EQ(frame->outputWnd()->description(0),
              "Device 1 (ID:1): the product code could not be read, the device is not controlled");
    // Nothing is written to the drive by the commands that need one.
    sim.clearJournal();
    frame->ribbon()->trigger(app::frame::ID_BTN_ENABLE);
    frame->ribbon()->trigger(app::frame::ID_BTN_HALT);
    for (const auto& access : sim.sdoJournal())
        EXPECT_FALSE(access.write) << std::hex << access.index;
}

} // namespace
