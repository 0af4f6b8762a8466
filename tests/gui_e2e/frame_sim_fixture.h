// The program's main frame and an in-process simulated drive for the end-to-end GUI tests: a
// folder of its own for the virtual CAN channel and the workspace, manual timers, a scripted
// prompter, the connection the way the program makes it, and the teardown of all of it.
#pragma once

#include "app/session/drive_session.h"
#include "app/settings/app_ini.h"
#include "app/session/comm_library.h"
#include "app/session/connect_dlg.h"
#include "app/session/library_drive_bus.h"
#include "app/frame/main_frame.h"
#include "app/frame/norvak_torvane_app.h"
#include "app/frame/tool_pane.h"
#include "drivemodel/device_manager.h"
#include "drivemodel/drive_bus.h"
#include "framework/prompter.h"
#include "framework/status_bar.h"
#include "sim/simulator.h"
#include "tests/framework/qt_test_env.h"
#include "tests/platform/sys/library_reply_wait.h"
#include "tests/platform/sys/virtual_sleep.h"

#include <QLabel>
#include <QSettings>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

namespace e2e {

enum class Transport { Vcan, Tcp, Pty };

// How the teardown leaves the drive before the program goes.
enum class Leave {
    Disconnect, // through the frame, as the user does
    CloseLink,  // only the library's connection, which otherwise stays open
    AsIs,       // the test has left it as it should be
};

class FrameSim {
public:
    // The session of the frame under test.
    app::session::DriveSession& session() const { return frame->session(); }
    // The status bar's servo state, as the poll or a switch-off last showed it.
    QString servoText() const { return frame->ribbonStatusBar()->extendedElement(0)->text(); }

    // Clicks an item of the device tree as the user does: the tree opened and the item scrolled
    // into view first.
    void clickTreeItem(QTreeWidgetItem* item)
    {
        ASSERT_NE(item, nullptr);
        QTreeWidget* tree = frame->toolPane()->tree();
        tree->expandAll();
        tree->scrollToItem(item);
        const QRect r = tree->visualItemRect(item);
        ASSERT_FALSE(r.isEmpty());
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, r.center());
    }
    // The device tree's item of a device, or of an axis of it; a test failure that says what the
    // scan found, and nullptr, when the tree lacks it.
    QTreeWidgetItem* treeItem(int device, int axis = -1) const
    {
        QTreeWidgetItem* root = frame->toolPane()->root();
        QTreeWidgetItem* item = device < root->childCount() ? root->child(device) : nullptr;
        if (item && axis >= 0)
            item = axis < item->childCount() ? item->child(axis) : nullptr;
        if (!item)
            ADD_FAILURE() << "The device tree has no device " << device + 1
                          << (axis >= 0 ? " axis " + std::to_string(axis + 1) : std::string())
                          << ": " << scanFound();
        return item;
    }
    // Selects an axis of the first device by a click on its item in the device tree.
    void clickAxis(unsigned axis)
    {
        QTreeWidgetItem* item = treeItem(0, static_cast<int>(axis));
        ASSERT_NE(item, nullptr);
        clickTreeItem(item);
        ASSERT_EQ(session().currentDrive(), static_cast<int>(axis));
    }
    // What the last scan found, for a failure's message.
    std::string scanFound() const
    {
        std::ostringstream s;
        s << "the connection " << (session().handle() >= 0 ? "is open" : "did not open") << ", "
          << session().drives().size() << " drive objects, " << session().unknownNodes().size()
          << " uncontrolled nodes, " << frame->toolPane()->root()->childCount()
          << " devices in the tree";
        return s.str();
    }
    // Fails the test, before it navigates, unless the connection is open and the device tree
    // lists this many devices: every node answered the scan. A reply later than the link's
    // time-out leaves a node out.
    void assertScanListed(int devices) const
    {
        ASSERT_GE(session().handle(), 0) << scanFound();
        ASSERT_EQ(frame->toolPane()->root()->childCount(), devices) << scanFound();
    }
    // As assertScanListed, and every device has its drive objects: no identity read failed.
    void assertScanFound(int devices) const
    {
        ASSERT_NO_FATAL_FAILURE(assertScanListed(devices));
        ASSERT_TRUE(session().unknownNodes().empty()) << scanFound();
        ASSERT_FALSE(session().drives().empty()) << scanFound();
    }
    // A fresh folder /tmp/<prefix>XXXXXX, where the virtual CAN channels of this test live.
    bool makeDir(const char* prefix)
    {
        std::string pattern = std::string("/tmp/") + prefix + "XXXXXX";
        if (!mkdtemp(pattern.data()))
            return false;
        dir = pattern;
        setenv("TRELM_VCAN_DIR", dir.c_str(), 1);
        return true;
    }

    // Serves the simulator's nodes on a virtual CAN channel in the folder, on a free TCP port or
    // on a pseudo-terminal.
    void serve(Transport transport, const char* channel)
    {
        if (transport == Transport::Vcan)
            sim.serveVcan(channel, dir);
        else if (transport == Transport::Tcp)
            sim.serveTcp("127.0.0.1", 0);
        else
            sim.servePty();
        sim.start();
    }

    // The program with hand-driven timers, the prompter, a clean workspace in the folder and the
    // library's drive bus; false when it has no main window.
    bool openProgram(fw::Prompter& prompter, app::frame::FrameParts parts = {})
    {
        fw::TimerHost::SetManualTimers(true);
        fw::setPrompter(&prompter);
        QSettings().clear();
        ini = std::make_unique<app::settings::CAppIni>((dir + "/Workspace.ini").c_str());
        app::settings::g_appIni = ini.get();
        app = std::make_unique<app::frame::CNorvakTorvaneApp>(parts);
        if (!app->InitInstance())
            return false;
        frame = app->mainFrame();
        app::session::InstallLibraryDriveBus(session());
        return true;
    }

    // Settings for the first channel of the folder, the simulator's TCP port or its
    // pseudo-terminal, nodes first..last.
    app::session::ConnectionSettings linkSettings(Transport transport, uint8_t first,
                                                  uint8_t last) const
    {
        app::session::ConnectionSettings s;
        s.kind = transport == Transport::Vcan  ? drivemodel::kLinkKvaserCan
                 : transport == Transport::Tcp ? drivemodel::kLinkTcp
                                               : drivemodel::kLinkSerial;
        s.channel = transport == Transport::Pty ? QString::fromStdString(sim.ptyPath()) : "0";
        s.ipAddress = "127.0.0.1";
        s.tcpPort = sim.tcpPort();
        s.firstNodeId = first;
        s.lastNodeId = last;
        return s;
    }

    // The name of the virtual CAN channel whose name holds `part`, or empty.
    static QString vcanChannel(const char* part)
    {
        char name[128] = {};
        for (int i = 0; i < app::session::commLibrary().GetNumberOfCanChannels(1); ++i)
            if (app::session::commLibrary().GetCanChannelName(1, i, name) == 0
                && std::string(name).find(part) != std::string::npos)
                return name;
        return {};
    }

    // Connects without the dialog, as the reconnect after an update does.
    void connect(const app::session::ConnectionSettings& s)
    {
        frame->setConnectionSettings(s);
        session().setReconnectAfterUpdate(true);
        frame->OnConnect();
        session().setReconnectAfterUpdate(false);
    }

    // Closes the program, resets the globals it set, stops the simulator and removes the folder.
    void close(Leave leave = Leave::Disconnect)
    {
        if (leave == Leave::Disconnect && frame && session().handle() >= 0)
            frame->OnDisconnect();
        if (leave == Leave::CloseLink && session().handle() >= 0)
            app::session::commLibrary().CloseComm(session().handle());
        app.reset();
        frame = nullptr;
        drivemodel::setDriveBus(nullptr);
        drivemodel::setAppConnectionHandleProvider({});
        app::settings::g_appIni = nullptr;
        ini.reset();
        fw::setPrompter(nullptr);
        fw::TimerHost::SetManualTimers(false);
        sim.stop();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    // SDO requests the node received since the journal was cleared: once the node is silent,
    // each is one time-out taken.
    int sdoRequests(uint8_t node) const
    {
        int n = 0;
        for (const drivesim::JournalEntry& e : sim.journal())
            n += e.direction == drivesim::Direction::Received && e.tunnelCommand == 0
                 && e.frame.id == 0x600u + node;
        return n;
    }

    // A node's object as the drive model holds it.
    uint32_t peek(uint8_t node, uint16_t index, uint8_t sub = 0)
    {
        uint32_t value = 0;
        sim.withNode(node, [&](drivesim::Node& n) { value = n.peek(index, sub); });
        return value;
    }
    // A node's object from its dictionary, or `missing` when it has none.
    uint32_t stored(uint8_t node, uint16_t index, uint8_t sub, uint32_t missing)
    {
        uint32_t value = 0;
        sim.withNode(node, [&](drivesim::Node& n) {
            value = n.objects().value(index, sub).value_or(missing);
        });
        return value;
    }

    // The library's pauses (frame pauses, the flash wait) and the program's servo waits run in
    // virtual time; waits on the link and deadlines stay real. A test whose simulated drive needs
    // those pauses in real time (a flash erase) resets it.
    std::optional<trelm::sys::testing::VirtualSleep> sleeps{std::in_place};
    // The links wait at least this long for a reply, so that the machine's load never turns the
    // simulator's answer into a silent drive. A test of what a late reply does resets it.
    static constexpr int kLeastReplyWaitMs = 1000;
    std::optional<trelm::sys::testing::LeastReplyWait> replyWait{std::in_place, kLeastReplyWaitMs};
    drivesim::Simulator sim;
    std::string dir;
    std::unique_ptr<app::settings::CAppIni> ini;
    std::unique_ptr<app::frame::CNorvakTorvaneApp> app;
    app::frame::CMainFrame* frame = nullptr;
};

// A second-generation drive with the tables' dictionary and the motor data (resistance,
// inductance, rated current, current bandwidth) its tunings need; tunings take 400 ms.
inline void addTuningDrive(drivesim::Simulator& sim, uint8_t id)
{
    drivesim::NodeConfig node;
    node.id = id;
    node.productCode = 0x20000001;
    node.dictionary = drivesim::DictionaryKind::Tables;
    node.tuningMs = 400;
    sim.addNode(node);
    sim.withNode(id, [](drivesim::Node& n) {
        n.objects().setValue(0x2001, 0, 500);  // resistance
        n.objects().setValue(0x2003, 0, 1000); // inductance
        n.objects().setValue(0x6075, 0, 2000); // rated current
        n.objects().setValue(0x21A1, 0, 2000); // current bandwidth, Hz
    });
}

// A file's whole contents, empty when it cannot be read.
inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A prompter that fails the test on any question it was not told to expect.
inline fw::ScriptedPrompter::FailureHandler failOnUnexpected()
{
    return [](const QString& m) { ADD_FAILURE() << m.toStdString(); };
}

} // namespace e2e
