// The program connects to simulated drives over a virtual CAN channel, TCP and a pseudo-terminal,
// fills the device tree, polls, switches an axis on and off, halts and quick-stops it, resets an
// injected fault, and disconnects when the simulator goes away.
#include "app/settings/app_ini.h"
#include "app/session/connect_dlg.h"
#include "app/session/library_drive_bus.h"
#include "app/frame/main_frame.h"
#include "app/frame/norvak_torvane_app.h"
#include "app/frame/output_wnd.h"
#include "app/frame/resource_ids.h"
#include "app/session/drive_session.h"
#include "app/frame/tool_pane.h"
#include "drivemodel/device_manager.h"
#include "drivemodel/drive_bus.h"
#include "framework/caption_bar.h"
#include "framework/prompter.h"
#include "framework/ribbon.h"
#include "framework/status_bar.h"
#include "sim/simulator.h"
#include "tests/framework/qt_test_env.h"
#include "tests/platform/sys/library_reply_wait.h"
#include "tests/platform/sys/virtual_sleep.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QTreeWidget>

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <memory>

using namespace app::settings;
using namespace app::session;
using namespace app::frame;

namespace {

// Runs the whole program beside simulated drives in one process and checks what a user would see
// after each step. The chosen transport decides which endpoint the simulator serves in SetUp and
// which entries connectThroughTheDialog picks. The tests fire the status poll and advance the
// drive model's clock by hand, so a command's effect is awaited by alternating the two in
// pollUntil. Results are read from both sides: the window's texts and session on one, the
// simulator's controlword journal and save count on the other. A test has to connect before it
// polls or triggers a command.
enum class Transport { Vcan, Tcp, Pty };

// gtest builds a new fixture object for each test and parameter, so each run gets its own
// simulator, directory and program. What is process-wide (environment, hooks, g_appIni) outlives
// the object and has to be undone in TearDown.
class ConnectionE2e : public ::testing::TestWithParam<Transport> {
protected:
    void SetUp() override
    {
        // mkdtemp writes the generated name over the X characters, so this must be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/trelm-gui-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        setenv("TRELM_VCAN_DIR", dir.c_str(), 1);
        // Ids 2 and 5 must stay inside the range 1 to 6 that the dialog scans, and
        // controlwordsOfAxis is tied to id 2.
        drivesim::NodeConfig twoAxis;
        twoAxis.id = 2;
        twoAxis.productCode = 0x20000001;
        twoAxis.deviceName = "Two-axis drive";
        sim.addNode(twoAxis);
        drivesim::NodeConfig oneAxis;
        oneAxis.id = 5;
        oneAxis.productCode = 0x10000001;
        oneAxis.deviceName = "One-axis drive";
        sim.addNode(oneAxis);
        switch (GetParam()) {
        case Transport::Vcan: sim.serveVcan("gui0", dir); break;
        // Port 0 lets the system choose a free port; connectThroughTheDialog asks the simulator
        // for the real one.
        case Transport::Tcp: sim.serveTcp("127.0.0.1", 0); break;
        case Transport::Pty: sim.servePty(); break;
        }
        sim.start();
        // The drive model moves only when the test says, so no state passes between two polls
        // unseen; the enable walk's waits advance it.
        sim.setManualClock(true);
        setServoSleep([this](int ms) { sim.advanceClock(static_cast<uint32_t>(ms)); });
        // The pseudo-terminal's path is known only at run time, so it is read from the simulator
        // and passed on through the environment before the dialog lists its ports.
        if (GetParam() == Transport::Pty)
            setenv("TRELM_EXTRA_SERIAL_PORTS", sim.ptyPath().c_str(), 1);

        // With manual timers the status poll runs only when poll() fires it. This is set before
        // the application exists, so no timer of its start-up runs by the real clock.
        fw::TimerHost::SetManualTimers(true);
        fw::setPrompter(&prompter);
        // Values stored by an earlier run would otherwise carry over into this one.
        QSettings().clear();
        iniPath = QString::fromStdString(dir) + "/Workspace.ini";
        ini = std::make_unique<CAppIni>(iniPath.toLocal8Bit().constData());
        // The global only borrows the object; ini keeps ownership.
        g_appIni = ini.get();
        app = std::make_unique<CNorvakTorvaneApp>();
        ASSERT_TRUE(app->InitInstance());
        frame = app->mainFrame();
        // Has to follow the frame assignment, because session() reaches the session through frame.
        InstallLibraryDriveBus(session());
    }

    void TearDown() override
    {
        // The program goes first, while the simulator, ini object and prompter it refers to still
        // exist. frame must not be used after this line.
        app.reset();
        // The hook captured this fixture, so it must not outlive it.
        setServoSleep(nullptr);
        drivemodel::setDriveBus(nullptr);
        drivemodel::setAppConnectionHandleProvider({});
        // Cleared before ini is destroyed, so the global never points at a freed object.
        g_appIni = nullptr;
        ini.reset();
        fw::setPrompter(nullptr);
        fw::TimerHost::SetManualTimers(false);
        // The first test has already stopped the simulator itself, so stop() has to accept a
        // second call.
        sim.stop();
        unsetenv("TRELM_EXTRA_SERIAL_PORTS");
        std::error_code ec;
        // The error_code overload reports a failed removal in ec instead of throwing; ec is
        // ignored, so a leftover directory does not fail the test.
        std::filesystem::remove_all(dir, ec);
        EXPECT_TRUE(prompter.allAnswered());
    }

    // Runs the connect command, answering the dialog as a user would for the transport.
    void connectThroughTheDialog()
    {
        const Transport transport = GetParam();
        const uint16_t port = sim.tcpPort();
        // The script is queued before OnConnect because the dialog is answered while that call
        // runs. A failed ASSERT inside the lambda leaves only the lambda, so OnOkClicked is
        // skipped and the caller's check of the handle stops the test.
        prompter.expectDialog("CConnectDlg", QDialog::Accepted, [transport, port](QDialog& d) {
            auto& dlg = static_cast<CConnectDlg&>(d);
            const char* kind = transport == Transport::Vcan  ? "Kvaser CAN"
                               : transport == Transport::Tcp ? "TCP/IP"
                                                             : "COM";
            dlg.kindList()->setCurrentIndex(dlg.kindList()->findText(kind));
            // The change handler is called directly, and before the channel and baud rate lists
            // are used, since their entries go with the selected kind.
            dlg.OnSelchangeConnectionType();
            if (transport == Transport::Vcan) {
                // The entry may hold more than the channel's name, hence the match on a part of
                // it. findText gives -1 when nothing matches.
                const int i = dlg.channelList()->findText("gui0", Qt::MatchContains);
                ASSERT_GE(i, 0);
                dlg.channelList()->setCurrentIndex(i);
            }
            if (transport == Transport::Pty) {
                ASSERT_GT(dlg.channelList()->count(), 0);
                dlg.baudrateList()->setCurrentIndex(dlg.baudrateList()->findText("115200 bps"));
            }
            dlg.ipAddressEdit()->setText("127.0.0.1");
            dlg.tcpPortEdit()->setText(QString::number(port));
            dlg.firstIdEdit()->setText("1");
            dlg.lastIdEdit()->setText("6");
            dlg.OnOkClicked();
        });
        frame->OnConnect();
    }

    void poll() { ASSERT_TRUE(frame->FireTimer(IDT_STATUS_POLL)); }
    // Polls while the drive model advances a millisecond at a time until the texts show what is
    // expected, at most 200 polls.
    void pollUntil(const std::function<bool()>& shown)
    {
        // The poll comes before the clock step, so a text that is already right costs no drive
        // time. The loop itself adds at most 200 ms and reports nothing when it runs out, which is
        // why callers check the same text again afterwards.
        for (int i = 0; i < 200; ++i) {
            poll();
            if (shown())
                return;
            sim.advanceClock(1);
        }
    }
    QString servoText() const { return frame->ribbonStatusBar()->extendedElement(0)->text(); }
    QString secondText() const { return frame->ribbonStatusBar()->extendedElement(1)->text(); }
    // Gives the values in journal order for node 2 alone. The axis counts from 0, so 1 is the one
    // the tree calls "Axis2".
    std::vector<uint16_t> controlwordsOfAxis(unsigned axis) const
    {
        std::vector<uint16_t> out;
        for (const auto& r : sim.controlwordJournal())
            if (r.node == 2 && r.axis == axis)
                out.push_back(r.value);
        return out;
    }

    // As in the other fixtures: a reply the loaded machine schedules late is still a reply.
    trelm::sys::testing::LeastReplyWait replyWait{1000};
    drivesim::Simulator sim;
    std::string dir;
    // A prompt that no test has announced becomes a test failure carrying the prompt's text.
    fw::ScriptedPrompter prompter{[](const QString& m) { ADD_FAILURE() << m.toStdString(); }};
    QString iniPath;
    std::unique_ptr<CAppIni> ini;
    std::unique_ptr<CNorvakTorvaneApp> app;
    // Borrowed from app; valid from SetUp until app.reset().
    CMainFrame* frame = nullptr;
    DriveSession& session() const { return frame->session(); }
};

} // namespace

TEST_P(ConnectionE2e, ConnectsPollsCommandsAndDisconnectsWhenTheDrivesGo)
{
    connectThroughTheDialog();
    ASSERT_GE(session().handle(), 0);
    // Drives are counted by axis, not by node: two from node 2 and one from node 5 make 3.
    ASSERT_EQ(session().drives().size(), 3u);
    EXPECT_EQ(frame->captionBar()->text(), "Device Connected");
    EXPECT_EQ(frame->outputWnd()->description(0), "Device Connected");

    // Device tree: the two-axis drive with its axes, then the one-axis drive.
    CToolPane* pane = frame->toolPane();
    QTreeWidgetItem* root = pane->root();
    ASSERT_EQ(root->childCount(), 2);
    // The device number is the position in the tree, while the bus id stands in brackets: node 2
    // is Device 1 and node 5 is Device 2.
    EXPECT_EQ(root->child(0)->text(0), "Device 1 (ID:2)");
    ASSERT_EQ(root->child(0)->childCount(), 2);
    EXPECT_EQ(root->child(0)->child(1)->text(0), "Axis2");
    EXPECT_EQ(root->child(1)->text(0), "Device 2 (ID:5)");

    poll();
    EXPECT_EQ(servoText(), "Servo Off");
    EXPECT_EQ(frame->ribbon()->commandText(ID_BTN_ENABLE), "Enable");
    // A picture of the connected window for a person to look at.
    const QString name = QString("connected_%1.png")
                             .arg(GetParam() == Transport::Vcan  ? "vcan"
                                  : GetParam() == Transport::Tcp ? "tcp"
                                                                 : "pty");
    // Delivers the events still queued for the widgets, so the grabbed picture is up to date.
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(frame->grab().toImage().save(QDir(testenv::outputDir()).filePath(name)));

    // Axis 2 of the first drive: on, halt, quick stop, off.
    pane->tree()->setCurrentItem(root->child(0)->child(1));
    // The second axis of the first device has index 1 in the session's flat list. The commands
    // below act on this selection.
    ASSERT_EQ(session().currentDrive(), 1);
    sim.clearJournal();
    frame->ribbon()->trigger(ID_BTN_ENABLE);
    pollUntil([this] { return servoText() == "Servo On"; });
    EXPECT_EQ(servoText(), "Servo On");
    EXPECT_EQ(frame->ribbon()->commandText(ID_BTN_ENABLE), "Disable");
    const auto enable = controlwordsOfAxis(1);
    // The CiA 402 walk: shutdown (6), switch on (7), enable operation (15). Comparing the whole
    // list also rules out repeated or extra words.
    EXPECT_EQ(enable, (std::vector<uint16_t>{6, 7, 15}));
    EXPECT_TRUE(controlwordsOfAxis(0).empty());

    sim.clearJournal();
    frame->ribbon()->trigger(ID_BTN_HALT);
    const auto halt = controlwordsOfAxis(1);
    // Halt is a pulse of bit 8: a word such as 0x10F passes the first check and 0x00F the second.
    // The size is asserted first because both entries are indexed.
    ASSERT_EQ(halt.size(), 2u);
    EXPECT_EQ(halt[0] & 0x100, 0x100);
    EXPECT_EQ(halt[1] & 0x100, 0);

    frame->ribbon()->trigger(ID_BTN_QUICK_STOP);
    pollUntil([this] { return secondText() == "Quick STOP"; });

    EXPECT_EQ(secondText(), "Quick STOP");
    frame->ribbon()->trigger(ID_BTN_ENABLE); // the text reads "Disable": switch off
    pollUntil([this] { return servoText() == "Servo Off"; });
    EXPECT_EQ(servoText(), "Servo Off");
    EXPECT_EQ(frame->ribbon()->commandText(ID_BTN_ENABLE), "Enable");

    // A fault injected in the simulator is logged, shown, and reset.
    sim.withNode(2, [](drivesim::Node& node) { node.axis(1)->raiseFault(0x2310); });
    pollUntil([this] { return secondText() == "Error"; });
    EXPECT_EQ(secondText(), "Error");
    EXPECT_EQ(frame->captionBar()->text(), "Error");
    // Row 0 is the newest entry; it held "Device Connected" before the fault.
    EXPECT_EQ(frame->outputWnd()->code(0), "Error: 0x2310");
    EXPECT_EQ(frame->outputWnd()->description(0), "[ Device 1 - Axis 2 ] Over Current Error");
    frame->ribbon()->trigger(ID_BTN_ERROR_RESET);
    pollUntil([this] { return secondText() != "Error"; });
    EXPECT_NE(secondText(), "Error");
    EXPECT_EQ(servoText(), "Servo Off");

    // The drives go away: the next poll disconnects.
    sim.stop();
    poll();
    EXPECT_EQ(session().handle(), -1);
    EXPECT_TRUE(session().drives().empty());
    // Disconnecting also stops the poll timer.
    EXPECT_FALSE(frame->IsTimerSet(IDT_STATUS_POLL));
    EXPECT_EQ(frame->outputWnd()->description(0), "Device disconnected");
    EXPECT_EQ(pane->root()->childCount(), 0);
    EXPECT_EQ(frame->ribbonStatusBar()->element(0)->text(), "Disconnected");
}

// The flash write runs the library's wait for the drive's flash through this program's sleep hook:
// the drive saves once and the wait passes in virtual time.
TEST_P(ConnectionE2e, AFlashWriteSavesOnTheDriveWhileTheLibrarysFlashWaitRunsInVirtualTime)
{
    trelm::sys::testing::VirtualSleep sleeps;
    connectThroughTheDialog();
    ASSERT_GE(session().handle(), 0);
    ASSERT_EQ(session().drives().size(), 3u) << "the flash write goes to the first drive found";
    poll();
    ASSERT_EQ(servoText(), "Servo Off");
    // The count is copied out inside withNode's callback, so the node is not used outside it.
    const auto saves = [this] {
        int n = 0;
        sim.withNode(2, [&](drivesim::Node& node) { n = node.saveCount(); });
        return n;
    };
    const int savesBefore = saves();
    const int64_t sleptBefore = sleeps.elapsedMs();
    // Both answers are queued up front because the question and the completion message appear
    // within the one trigger call.
    prompter.expectMessage("drive FALSH memory?", fw::IDYES);
    prompter.expectMessage("Writing all parameters to FLASH is completed.", fw::IDOK);
    frame->ribbon()->trigger(ID_BTN_STORE_PARM);
    EXPECT_TRUE(prompter.allAnswered());
    EXPECT_EQ(saves(), savesBefore + 1);
    // elapsedMs is a running total, so only the difference counts: 40 before the write requires at
    // least 3040 after it.
    EXPECT_GE(sleeps.elapsedMs() - sleptBefore, 3000);
}

// The two tests run once per transport, six runs in all. gtest needs the generated names to be
// unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Transports, ConnectionE2e,
                         ::testing::Values(Transport::Vcan, Transport::Tcp, Transport::Pty),
                         [](const auto& info) {
                             switch (info.param) {
                             case Transport::Vcan: return "VirtualCan";
                             case Transport::Tcp: return "Tcp";
                             default: return "PseudoTerminal";
                             }
                         });
