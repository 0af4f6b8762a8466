// The main frame's drive side on a scripted library and a recording drive bus: the drive list,
// the connection states, the poll, the servo functions and commands, the log, the device tree and
// the capture and unit settings.
#include "app/frame/app_globals.h"
#include "app/settings/app_ini.h"
#include "app/frame/capture_settings.h"
#include "app/session/axis_safety.h"
#include "app/session/connect_dlg.h"
#include "app/frame/frame_messages.h"
#include "app/session/session_messages.h"
#include "app/frame/dialog_launchers.h"
#include "app/parameters/parameter_dlg.h"
#include "app/frame/main_frame.h"
#include "app/frame/norvak_torvane_app.h"
#include "app/parameters/object_list_dlg.h"
#include "app/frame/output_wnd.h"
#include "app/frame/resource_ids.h"
#include "app/frame/ribbon_layout.h"
#include "app/frame/scope_link.h"
#include "app/session/axis_safety.h"
#include "app/session/drive_session.h"
#include "app/session/session_log.h"
#include "app/frame/tool_pane.h"
#include "drivemodel/device_manager.h"
#include "drivemodel/servo_drive_v1.h"
#include "drivemodel/servo_drive_v2.h"
#include "drivemodel/testing/recording_drive_bus.h"
#include "framework/caption_bar.h"
#include "framework/dock_pane.h"
#include "framework/prompter.h"
#include "framework/ribbon.h"
#include "framework/status_bar.h"
#include "tests/app/fake_comm_library.h"
#include "tests/app/ribbon_in_view.h"
#include "tests/framework/qt_test_env.h"

#include <QComboBox>
#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTreeWidget>
#include <QApplication>
#include <QCloseEvent>
#include <QProgressDialog>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <chrono>
#include <initializer_list>
#include <thread>

using namespace app::settings;
using namespace app::session;
using namespace app::parameters;
using namespace app::frame;

using apptest::FakeCommLibrary;
using apptest::FakeNode;
using apptest::ObjectTransfer;
using apptest::ScanGate;
using drivemodel::testing::AccessKind;
using drivemodel::testing::RecordingDriveBus;

namespace {

// A recording bus whose axes follow the controlwords written to them, as a drive would.
class AxisBus : public RecordingDriveBus {
public:
    // Plays the drive's side of a controlword write on top of the recording. The base class stores
    // the value and applies scripted failures; then an accepted controlword is noted and the
    // axis's statusword is set to the state that word leads to. A later statusword read therefore
    // shows the new state, which lets an enable sequence run step by step without a real drive.
    int writeObject(int h, int drive, Uint16 index, Uint8 sub, ValueType type, Uint32 value,
                    Uint32* abort, int delay) override
    {
        // The base call comes first because its result decides the rest: a refused or unanswered
        // write comes back negative, is not noted in controlwords and moves no statusword, as on a
        // drive that did not take it.
        const int r =
            RecordingDriveBus::writeObject(h, drive, index, sub, type, value, abort, delay);
        // Axes repeat their objects 0x800 apart, so masking with 0x7FF finds the controlword of
        // each: 0x6040 and 0x6840 both give 0x040. The lower bound of 0x6000 keeps out an index
        // such as 0x2040, which has the same low bits.
        if (r >= 0 && index >= 0x6000 && (index & 0x7FF) == 0x040) {
            controlwords.push_back({index, static_cast<uint16_t>(value)});
            const Uint16 statusIndex = static_cast<Uint16>(index + 1);
            // The parameter named value hides the method of the same name, hence this->. A
            // statusword that was not set counts as 0, which is not the fault state, so such an
            // axis follows its first controlword.
            const Uint32 status = this->value(statusIndex, 0).value_or(0);
            if ((status & 0x6F) == 0x08 && value != 0x80)
                return r;
            // The values are the bare command words of a CiA 402 axis: 6, 7 and 15 climb to 0x27,
            // 2 gives quick stop active and 0 switches off. A word with further bits, such as
            // 0x010F with the halt bit, matches no case and leaves the statusword alone, so a
            // halted axis stays enabled.
            switch (value) {
            case 0: setValue(statusIndex, 0, 0x40); break;
            case 6: setValue(statusIndex, 0, 0x21); break;
            case 7: setValue(statusIndex, 0, 0x23); break;
            case 15: setValue(statusIndex, 0, 0x27); break;
            case 2: setValue(statusIndex, 0, 0x07); break;
            case 0x80: setValue(statusIndex, 0, 0x40); break;
            default: break;
            }
        }
        return r;
    }
    // Accepted controlwords in write order, as pairs of object index and word. The index tells the
    // axis (0x6040 for the first, 0x6840 for the second), but the node is not kept, so two nodes'
    // axes with the same index share entries. Tests clear it before the command they look at.
    std::vector<std::pair<Uint16, uint16_t>> controlwords;
};

// Runs the real application object and main frame with each outside contact replaced:
// communication library, drive bus, prompts, settings file, servo waits and timers. These are
// installed through global hooks, so SetUp and TearDown must stay mirror images or one test's
// objects would be reachable from the next.
class DriveFrameTest : public ::testing::Test {
protected:
    // The session of the frame under test.
    DriveSession& session() const { return frame->session(); }
    // Installs the hooks before the application is created, so that whatever InitInstance touches
    // already finds the scripted library, the bus and the settings object. The old settings file
    // is removed and QSettings cleared so that nothing a previous test stored shows up here.
    void SetUp() override
    {
        // With manual timers the status poll runs when a test fires it, not when time passes.
        // Without this a poll could slip in between two steps and change the recorded accesses or
        // the log.
        fw::TimerHost::SetManualTimers(true);
        fw::setPrompter(&prompter);
        QSettings().clear();
        iniPath = testenv::tempRoot() + "/Workspace-drive.ini";
        QFile::remove(iniPath);
        ini = std::make_unique<CAppIni>(iniPath.toLocal8Bit().constData());
        g_appIni = ini.get();
        setCommLibrary(&lib);
        drivemodel::setDriveBus(&bus);
        // Waits between servo steps are collected instead of slept, which keeps the tests fast and
        // lets a test check that a refused command did not wait.
        setServoSleep([this](int ms) { sleeps.push_back(ms); });
        app = std::make_unique<CNorvakTorvaneApp>();
        // A fatal failure here makes gtest skip the test body, so the body may use frame without a
        // null check.
        ASSERT_TRUE(app->InitInstance());
        frame = app->mainFrame();
        // This hook comes last because it needs the session, which exists once the frame does. The
        // lambda loads the handle at each call, so it follows connects and disconnects instead of
        // keeping the handle of the moment it was installed.
        drivemodel::setAppConnectionHandleProvider(
            [handle = session().sharedHandle()] { return handle->load(); });
    }
    void TearDown() override
    {
        // The application goes first, while the library, the bus, the settings and the prompter
        // are still installed: closing down may still use them. Removing a hook earlier would
        // leave the frame's teardown without what it works on.
        app.reset();
        setServoSleep(nullptr);
        setFirmwareUpdateDialog({});
        setParameterDialog({});
        drivemodel::setDriveBus(nullptr);
        drivemodel::setAppConnectionHandleProvider({});
        setCommLibrary(nullptr);
        // The global pointer is cleared before the object behind it is destroyed, so it is not
        // left dangling between the two steps.
        g_appIni = nullptr;
        ini.reset();
        fw::setPrompter(nullptr);
        fw::TimerHost::SetManualTimers(false);
        // Checked after the shutdown, so a prompt that was scripted but not shown fails the test
        // even when the test body did not look.
        EXPECT_TRUE(prompter.allAnswered());
    }

    // Connects with the given settings without the dialog.
    void connect(drivemodel::LinkKind kind = drivemodel::kLinkTcp, const QString& channel = {})
    {
        // The node id range is left at the defaults of ConnectionSettings, 1 to 3, and so is the
        // baud rate; OpenPassesTheChosenChannelAndPortPath relies on both. A test that needs
        // another range builds its own settings.
        ConnectionSettings s;
        s.kind = kind;
        s.channel = channel;
        s.ipAddress = "127.0.0.1";
        s.tcpPort = 4000;
        frame->setConnectionSettings(s);
        // The flag meant for reconnecting after a firmware update makes OnConnect take the frame's
        // settings instead of opening the dialog. It is set back right after, so that a later
        // direct OnConnect in the same test asks through the dialog again.
        session().setReconnectAfterUpdate(true);
        frame->OnConnect();
        session().setReconnectAfterUpdate(false);
    }
    // Runs one status poll by firing its timer. The ASSERT ends this helper and not the calling
    // test, so after a failure here the test carries on with its next line.
    void poll() { ASSERT_TRUE(frame->FireTimer(IDT_STATUS_POLL)); }
    COutputWnd* log() const { return frame->outputWnd(); }
    // Element 0 holds the servo state and element 1 the quick stop or error mark, as
    // StatuswordsShowInPanesCaptionAndEnableButton lays out.
    QString statusText(int i) const { return frame->ribbonStatusBar()->extendedElement(i)->text(); }
    // Picks one axis out of the bus's common record and keeps the write order, so a test can
    // compare a whole command sequence, for example 6, 7, 15 on 0x6040, without the other axis's
    // words in between.
    std::vector<uint16_t> controlwordsOf(Uint16 index) const
    {
        std::vector<uint16_t> out;
        for (const auto& [i, v] : bus.controlwords)
            if (i == index)
                out.push_back(v);
        return out;
    }

    // Answers message boxes and dialogs from a list the test fills beforehand. The callback turns
    // a complaint of the prompter into a test failure, so tests that expect no question need no
    // check of their own for it.
    fw::ScriptedPrompter prompter{[](const QString& m) { ADD_FAILURE() << m.toStdString(); }};
    QString iniPath;
    std::unique_ptr<CAppIni> ini;
    FakeCommLibrary lib;
    AxisBus bus;
    // The waits the servo functions asked for, in milliseconds and in order.
    std::vector<int> sleeps;
    std::unique_ptr<CNorvakTorvaneApp> app;
    // Borrowed from app, which owns the frame; it is valid from the end of SetUp until TearDown
    // resets app.
    CMainFrame* frame = nullptr;
};

// The comparable part of a drive object: its generation (second is true for CServoDriveV2), its
// zero-based node position and its place among the node's axes. It lets a whole drive list be
// checked against a table.
struct DriveShape {
    bool second;
    int node;
    unsigned axisCount, axisIndex;
};

std::vector<DriveShape> shapes(const DriveSession& session)
{
    // The session's list holds base class pointers, so the generation is found with a
    // dynamic_cast; an object that is not a CServoDriveV2 is reported as first generation.
    std::vector<DriveShape> out;
    for (const auto& d : session.drives())
        out.push_back({dynamic_cast<CServoDriveV2*>(d.get()) != nullptr, d->DriveIndex(),
                       d->m_axisCount, d->AxisIndex()});
    return out;
}

// Needed by EXPECT_EQ, both on single shapes and through the comparison of vectors of them.
bool operator==(const DriveShape& a, const DriveShape& b)
{
    return a.second == b.second && a.node == b.node && a.axisCount == b.axisCount
           && a.axisIndex == b.axisIndex;
}

} // namespace

// The top hexadecimal digit of a product code decides the drive objects: digit 2 gives two axes, 0
// a first-generation drive with one, 4 four axes. The three nodes therefore make 2 + 1 + 4 = 7
// objects, in scan order and within a node by axis index.
TEST_F(DriveFrameTest, DriveListHasOneObjectPerAxisInNodeOrder)
{
    lib.nodes = {{0x20000001}, {0x00000001}, {0x40000001}};
    // Created before the connect so that it also catches the messages sent while the old link is
    // given up and the new list is built.
    fw::MessageSpy spy;
    connect();
    EXPECT_EQ(spy.receiversOf(WM_VIEW_STOP),
              (QStringList{"CMotionDlg", "CSetupDlg", "CIOMonitorDlg", "CMotionListDlg",
                           "CScopeDlg", "CObjectListDlg"}));
    EXPECT_EQ(spy.receiversOf(WM_VIEW_REFRESH),
              (QStringList{"CMotionDlg", "CScopeDlg", "CObjectListDlg"}));
    const std::vector<DriveShape> expected = {{true, 0, 2, 0}, {true, 0, 2, 1}, {false, 1, 1, 0},
                                              {true, 2, 4, 0}, {true, 2, 4, 1}, {true, 2, 4, 2},
                                              {true, 2, 4, 3}};
    EXPECT_EQ(shapes(session()), expected);
    EXPECT_EQ(session().nodeCount(), 3);
    // The list index starts at 0 after a connect, so the current object table must be the first
    // drive object's own and not a copy or the last one built.
    EXPECT_EQ(session().currentObjectTable(), session().drives()[0]->GetObjectList(0));
    EXPECT_TRUE(frame->IsTimerSet(IDT_STATUS_POLL));
    EXPECT_EQ(frame->TimerInterval(IDT_STATUS_POLL), 100);
    EXPECT_EQ(log()->description(0), "Device Connected");
    EXPECT_EQ(frame->ribbonStatusBar()->element(0)->text(), "Connected");
    EXPECT_EQ(frame->captionBar()->text(), "Device Connected");
}

// Walks the limits of the top digit. 0x0FFFFFFF and 0x10000000 are neighbours but belong to
// different generations; digits 1 to 3 give that many axes, while 5 and 15 fall back to a single
// second-generation axis. The low digits, as in 0x2ABCDEF0, have no influence.
TEST_F(DriveFrameTest, ProductCodeChoosesGenerationAndAxes)
{
    struct Case {
        uint32_t code;
        bool second;
        unsigned axes;
    };
    const Case cases[] = {{0x0FFFFFFF, false, 1}, {0x10000000, true, 1}, {0x2ABCDEF0, true, 2},
                          {0x30000000, true, 3},  {0x5FFFFFFF, true, 1}, {0xF0000000, true, 1}};
    for (const Case& c : cases) {
        lib.nodes = {{c.code}};
        connect();
        // The size is asserted before the loop indexes the shapes, since a shorter list would be
        // read past its end. It also shows that each connect replaces the drives of the case
        // before instead of adding to them.
        ASSERT_EQ(session().drives().size(), c.axes) << std::hex << c.code;
        for (unsigned a = 0; a < c.axes; ++a)
            EXPECT_EQ(shapes(session())[a], (DriveShape{c.second, 0, c.axes, a}))
                << std::hex << c.code;
    }
}

// A node whose product code cannot be read (twice) gets no drive object: neither the previous
// node's generation nor a first-generation guess.
TEST_F(DriveFrameTest, FailedProductCodeReadGivesTheNodeNoDriveObject)
{
    // The failing node comes after a good two-axis node and its own code would mean four axes. If
    // the read's failure were ignored, the list would hold either leftovers of the first node or
    // four further objects, and not exactly two.
    FakeNode failing{0x40000001};
    failing.productReadFails = true;
    failing.nodeId = 7;
    lib.nodes = {{0x20000001}, failing};
    connect();
    ASSERT_EQ(session().drives().size(), 2u);
    // Index 1 is the second axis of the first node, so both objects carry that node's code.
    EXPECT_EQ(session().drives()[1]->m_productCode, 0x20000001u);
    ASSERT_EQ(session().unknownNodes().size(), 1u);
    // An unknown node is kept with its zero-based position in the scan and with its node id, here
    // 1 and 7, because only the id means something to a user looking for the device.
    EXPECT_EQ(session().unknownNodes()[0].node, 1);
    EXPECT_EQ(session().unknownNodes()[0].id, 7);
    EXPECT_EQ(session().unknownNodes()[0].unread, "product code");
}

// A version text of 206 characters is offered to a reader with room for 64. The number at its
// start must still be parsed, and a text without a number must give version 0 instead of failing
// the node, so both nodes end up with a drive object.
TEST_F(DriveFrameTest, VersionTextIsReadWithABoundedBuffer)
{
    FakeNode longVersion{0x10000001};
    longVersion.version = "0.2075" + std::string(200, ' ');
    FakeNode missing{0x10000001};
    lib.nodes = {longVersion, {0x10000001, "garbage"}};
    connect();
    ASSERT_EQ(session().drives().size(), 2u);
    // The fake library records the capacity passed with each text read, so this covers each text
    // read made during the scan.
    for (uint16_t capacity : lib.stringCapacities)
        EXPECT_EQ(capacity, 64);
    EXPECT_FLOAT_EQ(session().drives()[0]->m_firmwareVersion, 0.2075f);
    EXPECT_FLOAT_EQ(session().drives()[1]->m_firmwareVersion, 0.0f);
}

// A serial link gets no heartbeat write, the CAN and TCP links one per node, listed here by node
// position. The same channel text is passed for each kind, since it has no effect on this choice.
TEST_F(DriveFrameTest, HeartbeatIsSwitchedOffOnCanAndTcpOnly)
{
    lib.nodes = {{0x10000001}, {0x10000001}, {0x10000001}};
    struct Case {
        drivemodel::LinkKind kind;
        std::vector<uint32_t> writes;
    };
    const Case cases[] = {{drivemodel::kLinkSerial, {}},
                          {drivemodel::kLinkKvaserCan, {0, 1, 2}},
                          {drivemodel::kLinkPeakCan, {0, 1, 2}},
                          {drivemodel::kLinkTcp, {0, 1, 2}}};
    for (const Case& c : cases) {
        // The record grows across connects, so it is emptied for each case; otherwise the second
        // case would also contain writes of the first.
        lib.heartbeatWrites.clear();
        connect(c.kind, "0 vcan0 (virtual)");
        EXPECT_EQ(lib.heartbeatWrites, c.writes) << drivemodel::LinkKindNumber(c.kind);
        // The first write failed; the others and the drive list still followed.
        EXPECT_EQ(session().drives().size(), 3u) << drivemodel::LinkKindNumber(c.kind);
    }
}

// Shows where each kind's setting ends up in the open call: CAN passes an adapter number, 1 for
// Kvaser and 2 for PEAK, serial the baud rate and TCP the port, all through the one field
// adapterOrBaud.
TEST_F(DriveFrameTest, OpenPassesTheChosenChannelAndPortPath)
{
    lib.nodes = {{0x10000001}};
    connect(drivemodel::kLinkKvaserCan, "1 vcan1 (virtual)");
    connect(drivemodel::kLinkPeakCan, "0 vcan0 (virtual)");
    connect(drivemodel::kLinkSerial, "/dev/pts/7");
    connect(drivemodel::kLinkTcp);
    ASSERT_EQ(lib.opens.size(), 4u);
    EXPECT_EQ(lib.opens[0].kind, "can");
    EXPECT_EQ(lib.opens[0].name, "1 vcan1 (virtual)");
    EXPECT_EQ(lib.opens[0].adapterOrBaud, 1);
    EXPECT_EQ(lib.opens[1].name, "0 vcan0 (virtual)");
    EXPECT_EQ(lib.opens[1].adapterOrBaud, 2);
    EXPECT_EQ(lib.opens[2].kind, "serial");
    EXPECT_EQ(lib.opens[2].name, "/dev/pts/7");
    // connect() sets no baud rate, so this is the default of ConnectionSettings.
    EXPECT_EQ(lib.opens[2].adapterOrBaud, 921600);
    EXPECT_EQ(lib.opens[3].kind, "tcp");
    EXPECT_EQ(lib.opens[3].name, "127.0.0.1");
    EXPECT_EQ(lib.opens[3].adapterOrBaud, 4000);
    // The node id range travels with the open because the library scans inside that call; 1 and 3
    // are the defaults again.
    EXPECT_EQ(lib.opens[3].first, 1);
    EXPECT_EQ(lib.opens[3].last, 3);
    // Every connect closed the connection before it.
    EXPECT_EQ(lib.closes.size(), 3u);
}

// Two ways to end up without drives. A failed open leaves the library's negative result as the
// handle; an empty scan gives a valid handle, since 0 counts as connected. In both the drive list
// is empty and no poll runs.
TEST_F(DriveFrameTest, FailedOpenAndEmptyScanLeaveTheProgramUsable)
{
    lib.nodes = {{0x10000001}};
    lib.openResult = -121;
    connect();
    EXPECT_EQ(session().handle(), -121);
    EXPECT_TRUE(session().drives().empty());
    EXPECT_FALSE(frame->IsTimerSet(IDT_STATUS_POLL));

    // Connected, but the scan found nothing: every drive command does nothing.
    lib.openResult = 0;
    lib.nodes.clear();
    connect();
    EXPECT_EQ(session().handle(), 0);
    EXPECT_TRUE(session().drives().empty());
    EXPECT_EQ(session().SelectedDrive(), nullptr);
    EXPECT_FALSE(frame->IsTimerSet(IDT_STATUS_POLL));
    // The record is emptied so that the check further down sees the accesses of the commands and
    // not those of the connect.
    bus.clearAccesses();
    // The trigger itself must report true, because the command exists and its handler ran; the
    // handler then has to find out by itself that there is no drive. No prompt is scripted, so a
    // question asked here would fail the test as well.
    for (int id : {ID_BTN_ENABLE, ID_BTN_HALT, ID_BTN_QUICK_STOP, ID_BTN_ERROR_RESET, ID_BTN_RESET,
                   ID_BTN_STORE_PARM, ID_BTN_FIRMWARE, ID_BTN_PARM_EXPORT})
        EXPECT_TRUE(frame->ribbon()->trigger(id)) << id;
    // The session functions behind the buttons are also called directly, as pages do, so the check
    // for a missing drive has to sit in them and not just in the ribbon handlers.
    session().SetServoStateAllAxes(true);
    session().StartMove(1, 100, false, false);
    EXPECT_FALSE(app::session::AnyAxisMayBeLive(session(), app::session::AxisScope::Device));
    EXPECT_TRUE(bus.accesses().empty());
    EXPECT_EQ(lib.saves + lib.loads, 0);

    frame->OnDisconnect();
    EXPECT_EQ(session().handle(), -1);
    EXPECT_EQ(log()->description(0), "Device disconnected");
    EXPECT_EQ(frame->captionBar()->text(), "Device Disconnected");
    EXPECT_EQ(frame->ribbonStatusBar()->element(0)->text(), "Disconnected");
}

// One single-axis and one four-axis node make five objects, and index 4 is the last of them, at
// node 1. After the reconnect the list has one entry, so a kept index 4 would point past its end;
// the selection has to go back to 0.
TEST_F(DriveFrameTest, ReconnectingWithFewerDrivesSelectsTheFirst)
{
    lib.nodes = {{0x10000001}, {0x40000001}};
    connect();
    ASSERT_TRUE(session().Select(4));
    ASSERT_EQ(session().currentNode(), 1);
    lib.nodes = {{0x10000001}};
    connect();
    EXPECT_EQ(session().currentDrive(), 0);
    EXPECT_EQ(session().currentNode(), 0);
    ASSERT_EQ(session().drives().size(), 1u);
    EXPECT_EQ(session().SelectedDrive(), session().drives()[0]);
}

namespace {

// The busy indicator of the scan, shown beside a frame that no modal window blocks.
QProgressDialog* scanIndicator(const CMainFrame& frame)
{
    // Both the widget and the window level are checked for modality: a modal window would keep a
    // close request from reaching the frame, which CloseDuringTheScanIsCarriedOutWhenItEnds
    // depends on.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(QGuiApplication::modalWindow(), nullptr);
    // Only a direct child of the frame counts, so a progress dialog owned by some page is not
    // mistaken for the scan's. A hidden indicator is reported as null, which lets the same helper
    // check that it is gone afterwards.
    auto* busy = frame.findChild<QProgressDialog*>(QString(), Qt::FindDirectChildrenOnly);
    return busy && busy->isVisible() ? busy : nullptr;
}

} // namespace

// The open scans the node range inside one library call: it runs on a worker while the window
// paints and shows what it does, and no other command runs until it returns: every part of the
// window that runs one is disabled, the status bar and the busy indicator aside.
TEST_F(DriveFrameTest, SlowScanKeepsTheWindowLiveAndTakesNoOtherCommand)
{
    lib.nodes = {{0x10000001}};
    // Holds the library's open call until release() is called, which makes a scan of any length
    // out of an instant one.
    ScanGate gate(lib);
    std::thread::id openThread;
    // Wraps the gate's own hook to note the thread the open runs on. The old hook is copied into
    // the lambda before the member is overwritten, so hold still blocks on the gate. The thread id
    // is written on the worker and looked at after OnConnect has returned.
    lib.duringOpen = [&, hold = lib.duringOpen] {
        openThread = std::this_thread::get_id();
        hold();
    };
    frame->objectList()->show();
    frame->captionBarHolder()->setEnabled(false); // stays as it was
    // The checks run from a timer of the window's event loop, after it has ticked a few times
    // while the open waits.
    int ticks = 0;
    // Set from the timer, so the test can tell that the checks ran. If the event loop did not turn
    // during the open, the checks would otherwise be skipped without notice.
    bool checked = false;
    QTimer painter;
    QObject::connect(&painter, &QTimer::timeout, [&] {
        // Acts on exactly the third tick: by then the loop has turned several times, and later
        // ticks must not repeat the checks or the release.
        if (++ticks != 3)
            return;
        QProgressDialog* busy = scanIndicator(*frame);
        EXPECT_NE(busy, nullptr); // no early return: the open must be released below
        if (busy) {
            EXPECT_EQ(busy->labelText(), "Scanning node ids 1..10");
            EXPECT_TRUE(busy->isEnabled());
        }
        EXPECT_EQ(frame->ribbonStatusBar()->element(0)->text(), "Scanning node ids 1..10");
        // A disabled ribbon refuses the trigger, so a second connect or a disconnect cannot start
        // while the library call is still under way on the worker.
        EXPECT_FALSE(frame->ribbon()->trigger(ID_CONNECT_BTN));
        EXPECT_FALSE(frame->ribbon()->trigger(ID_DISCONNECT_BTN));
        for (QWidget* part : std::initializer_list<QWidget*>{
                 frame->ribbon(), frame->toolDock(), frame->scopeDock(), frame->outputDock(),
                 frame->centralWidget(), frame->captionBarHolder(), frame->objectList()})
            EXPECT_FALSE(part->isEnabled()) << part->objectName().toStdString();
        EXPECT_TRUE(frame->ribbonStatusBar()->isEnabled());
        EXPECT_EQ(frame->contextMenuPolicy(), Qt::NoContextMenu);
        checked = true;
        // Lets the open return. OnConnect waits for it, so leaving this lambda without the release
        // would hang the test instead of failing it.
        gate.release();
    });
    painter.start(5);
    // Settings are built here instead of through connect() because the node range 1 to 10 has to
    // appear in the indicator's text.
    ConnectionSettings s;
    s.kind = drivemodel::kLinkTcp;
    s.ipAddress = "127.0.0.1";
    s.tcpPort = 4000;
    s.firstNodeId = 1;
    s.lastNodeId = 10;
    frame->setConnectionSettings(s);
    session().setReconnectAfterUpdate(true);
    frame->OnConnect();
    session().setReconnectAfterUpdate(false);

    EXPECT_TRUE(checked);
    // The open must have run on another thread than the one that paints the window.
    EXPECT_NE(openThread, std::this_thread::get_id());
    EXPECT_EQ(lib.opens.size(), 1u);
    EXPECT_EQ(session().handle(), 0);
    EXPECT_EQ(session().drives().size(), 1u);
    EXPECT_EQ(frame->ribbonStatusBar()->element(0)->text(), "Connected");
    for (QWidget* part : std::initializer_list<QWidget*>{
             frame->ribbon(), frame->toolDock(), frame->scopeDock(), frame->outputDock(),
             frame->centralWidget(), frame->objectList()})
        EXPECT_TRUE(part->isEnabled()) << part->objectName().toStdString();
    // The caption bar holder was disabled before the scan and has to remain so: the frame puts
    // back the state each part had and does not simply enable everything it had disabled.
    EXPECT_FALSE(frame->captionBarHolder()->isEnabled());
    EXPECT_EQ(frame->contextMenuPolicy(), Qt::DefaultContextMenu);
    EXPECT_EQ(scanIndicator(*frame), nullptr);
}

// The scan cannot be cancelled: its busy indicator stays through Escape and its own close. The
// frame is not blocked, so a close of the window reaches it; it is shown on the indicator and
// carried out when the scan returns.
TEST_F(DriveFrameTest, CloseDuringTheScanIsCarriedOutWhenItEnds)
{
    lib.nodes = {{0x10000001}};
    // Keeps the scan open long enough for the timer below to act as the user while it runs.
    ScanGate gate(lib);
    int ticks = 0;
    bool checked = false;
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        if (++ticks != 3)
            return;
        QProgressDialog* busy = scanIndicator(*frame);
        EXPECT_NE(busy, nullptr); // no early return: the open must be released below
        if (busy) {
            // Three ways out of the indicator are tried: its title bar button, Escape and a direct
            // close. It has to stay visible after them, because the library call goes on
            // regardless and a vanished indicator would suggest it had ended.
            EXPECT_FALSE(busy->windowFlags() & Qt::WindowCloseButtonHint);
            QTest::keyClick(busy, Qt::Key_Escape);
            EXPECT_FALSE(busy->close()) << "the indicator's own close";
            EXPECT_TRUE(busy->isVisible());
            // What the window manager's close delivers to the frame's window.
            QCloseEvent close;
            // Sent to the QWindow rather than the widget, the path a close from the window manager
            // takes. The event is left unaccepted because the close is put off, not carried out,
            // while the worker is still in the library.
            QCoreApplication::sendEvent(frame->windowHandle(), &close);
            EXPECT_FALSE(close.isAccepted());
            EXPECT_EQ(busy->labelText(), "Closing when the scan ends");
            EXPECT_EQ(frame->ribbonStatusBar()->element(0)->text(), "Closing when the scan ends");
        }
        EXPECT_TRUE(frame->isVisible());
        checked = true;
        gate.release();
    });
    user.start(5);
    // The frame really closes in this test, and as the last window it would make Qt quit the
    // application that the following tests share. The setting is put back at the end.
    QApplication::setQuitOnLastWindowClosed(false);
    frame->show();
    connect();
    // Stopped before the checks, since a further tick would run a lambda that refers to the frame
    // while it is closing.
    user.stop();
    EXPECT_TRUE(checked);
    EXPECT_EQ(lib.opens.size(), 1u);
    // The close that was put off arrives as a posted event, so it has to be delivered before the
    // window's state is checked.
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(frame->isVisible()) << "closed after the scan";
    EXPECT_EQ(lib.closes, std::vector<int>{0}) << "the new connection closed with it";
    EXPECT_TRUE(session().drives().empty());
    QApplication::setQuitOnLastWindowClosed(true);
}

// Without the reconnect flag OnConnect asks through the dialog. A rejected dialog must reach
// neither the library nor the device tree, whose root text stays empty as before a first connect.
TEST_F(DriveFrameTest, CancelledDialogLeavesNothingOpen)
{
    lib.nodes = {{0x10000001}};
    prompter.expectDialog("CConnectDlg", QDialog::Rejected);
    frame->OnConnect();
    EXPECT_TRUE(lib.opens.empty());
    EXPECT_LT(session().handle(), 0);
    EXPECT_EQ(frame->toolPane()->root()->text(0), "");
}

TEST_F(DriveFrameTest, ReconnectThatOpensNothingShowsTheLinkClosed)
{
    // The connect command closes the open link first; whatever follows, the texts say so.
    lib.nodes = {{0x10000001}};
    // A link is up first, so that there is something for the status texts to be wrong about. Two
    // endings of the next connect are then tried, a cancelled dialog and a failed open, and both
    // must show the old link as gone.
    connect();
    ASSERT_EQ(frame->ribbonStatusBar()->element(0)->text(), "Connected");
    prompter.expectDialog("CConnectDlg", QDialog::Rejected);
    frame->OnConnect();
    EXPECT_LT(session().handle(), 0);
    EXPECT_EQ(frame->ribbonStatusBar()->element(0)->text(), "Disconnected");
    EXPECT_EQ(frame->captionBar()->text(), "Device Disconnected");

    connect();
    lib.openResult = -121;
    connect();
    EXPECT_LT(session().handle(), 0);
    EXPECT_EQ(frame->ribbonStatusBar()->element(0)->text(), "Disconnected");
}

// ---- Connection dialog ----

TEST_F(DriveFrameTest, DialogChecksIdsAndPortAndStoresItsKeys)
{
    CConnectDlg dlg;
    // The members follow the order kind, channel, bit rate index, baud rate, address, port, first
    // id and last id. With TCP chosen neither rate can be edited and the address field is shown.
    dlg.m_values = {drivemodel::kLinkTcp, {}, 1, 115200, "192.168.0.7", 502, 1, 127};
    dlg.OnInitDialog();
    EXPECT_FALSE(dlg.bitrateList()->isEnabled());
    EXPECT_FALSE(dlg.baudrateList()->isEnabled());
    EXPECT_FALSE(dlg.ipAddressEdit()->isHidden());

    // One row per OK click: the three texts typed and the message expected. The limits are tested
    // from both sides, for example port 65535 accepted and 65536 refused, id 127 accepted and 128
    // refused.
    struct Case {
        const char* first;
        const char* last;
        const char* port;
        const char* message; // null: accepted
    };
    const Case cases[] = {
        {"0", "10", "502", "ID Scan Range: 1 ~ 127"},
        {"1", "128", "502", "ID Scan Range: 1 ~ 127"},
        {"1", "127", "0", "TCP/IP Port: 1 ~ 65535"},
        {"1", "127", "65536", "TCP/IP Port: 1 ~ 65535"},
        {"1", "127", "65535", nullptr},
        {"9", "3", "1", nullptr}, // a first id above the last is accepted
    };
    for (const Case& c : cases) {
        // The dialog object is reused, so the result of the previous click is taken back; an
        // Accepted left over from one case would hide a refusal in the next.
        dlg.setResult(0);
        dlg.firstIdEdit()->setText(c.first);
        dlg.lastIdEdit()->setText(c.last);
        dlg.tcpPortEdit()->setText(c.port);
        if (c.message)
            prompter.expectMessage(c.message, fw::IDOK);
        // A refused entry must not be stored, an accepted one exactly once; the difference in the
        // settings object's save counter shows both.
        const int saves = ini->saveCount();
        dlg.OnOkClicked();
        EXPECT_EQ(dlg.result() == QDialog::Accepted, c.message == nullptr) << c.first << c.last;
        EXPECT_EQ(ini->saveCount(), saves + (c.message ? 0 : 1));
    }
    // The stored values are those of the last accepted row, first id 9, last id 3 and port 1. The
    // address, bit rate and baud rate were not edited and come back as they were given.
    EXPECT_EQ(ini->deviceType, 5);
    EXPECT_EQ(ini->TcpIpAddress, "192.168.0.7");
    EXPECT_EQ(ini->TcpIpPortNum, 1);
    EXPECT_EQ(ini->idBegin, 9);
    EXPECT_EQ(ini->idEnd, 3);
    EXPECT_EQ(ini->bitrate, 1);
    EXPECT_EQ(ini->baudrate, 115200);
}

// Every control of the dialog lies inside it and shows its whole text, for each kind's controls,
// also after the kind was changed in the open dialog.
TEST_F(DriveFrameTest, DialogShowsEveryControlWholeAndInside)
{
    // A long channel name is offered on purpose, since the channel list has to be wide enough for
    // its longest entry.
    lib.canChannels = {"0 can0 (Kvaser Leaf Light v2, channel 0)", "1 vcan1 (virtual)"};
    // Looks at the dialog as it is on screen now: waits briefly for the layout, saves a picture
    // for viewing and measures the visible controls. It is called again after each change of kind,
    // because a control shown later may not have been laid out at the start.
    const auto check = [](CConnectDlg& dlg, const QString& name) {
        QTest::qWait(20);
        EXPECT_TRUE(dlg.grab().toImage().save(QDir(testenv::outputDir()).filePath(name)));
        const QRect inside = dlg.rect();
        for (QWidget* w : dlg.findChildren<QWidget*>()) {
            // Only direct children of the dialog are measured. The inner parts of a control, such
            // as a combo box's own widgets, are laid out by that control and may rightly be
            // smaller or partly covered.
            if (!w->isVisible() || w->parentWidget() != &dlg)
                continue;
            SCOPED_TRACE(QString("%1 \"%2\"")
                             .arg(w->metaObject()->className(), w->accessibleName())
                             .toStdString());
            const QRect r(w->mapTo(&dlg, QPoint(0, 0)), w->size());
            EXPECT_TRUE(inside.contains(r))
                << r.x() << "," << r.y() << " " << r.width() << "x" << r.height() << " in "
                << inside.width() << "x" << inside.height();
            // The minimum size hint is the general lower limit; the checks that follow are
            // stricter for the kinds of control where the text itself can be cut off.
            EXPECT_GE(w->width(), w->minimumSizeHint().width());
            if (auto* label = qobject_cast<QLabel*>(w)) {
                EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()));
            }
            if (auto* combo = qobject_cast<QComboBox*>(w)) {
                EXPECT_GE(combo->width(), combo->sizeHint().width());
            }
            if (auto* edit = qobject_cast<QLineEdit*>(w)) {
                // Strictly wider than the text, because a line edit needs room for its frame and
                // the cursor beside it.
                EXPECT_GT(edit->width(), edit->fontMetrics().horizontalAdvance(edit->text()));
            }
        }
        for (QAbstractButton* b : dlg.findChildren<QAbstractButton*>()) {
            if (b->isVisible()) {
                EXPECT_GE(b->width(), b->fontMetrics().horizontalAdvance(b->text()))
                    << b->text().toStdString();
            }
        }
    };
    // Each of these kinds is the starting state once, and from it the inner loop goes through the
    // whole list, so a layout that is right at opening but wrong after a switch is found.
    for (const int kind : {0, 1, 5}) {
        SCOPED_TRACE(kind);
        // The conversion returns an optional; it may be dereferenced unchecked since these numbers
        // each have a kind.
        const drivemodel::LinkKind linkKind = *drivemodel::LinkKindFromNumber(kind);
        CConnectDlg dlg(frame);
        dlg.m_values = {linkKind, {}, 0, 921600, "192.168.100.200", 65535, 1, 127};
        dlg.OnInitDialog();
        dlg.show();
        check(dlg, QString("connect_dialog_%1.png").arg(kind));
        // Through every kind with the keyboard, as a user would.
        dlg.kindList()->setFocus();
        // Home selects the first entry and Down the next one, so the count of steps equals the
        // count of entries and each is checked once. The key path also makes the box report a
        // user's choice, which a plain setCurrentIndex need not do.
        for (int i = 0; i < dlg.kindList()->count(); ++i) {
            QTest::keyClick(dlg.kindList(), i == 0 ? Qt::Key_Home : Qt::Key_Down);
            SCOPED_TRACE(dlg.kindList()->currentText().toStdString());
            check(dlg, QString("connect_dialog_%1_then_%2.png").arg(kind).arg(i));
        }
    }
}

TEST(ConnectDialog, AddressIsReadAsFourNumbers)
{
    // Each of the four parts stands alone: a part above 255, a missing one or one that is not a
    // number becomes 0, and the others are kept. Surrounding blanks are dropped, and an empty text
    // gives four zeros instead of an error.
    const std::pair<const char*, const char*> cases[] = {{"192.168.0.7", "192.168.0.7"},
                                                         {" 10.0.0.1 ", "10.0.0.1"},
                                                         {"10.1.300.4", "10.1.0.4"},
                                                         {"127.0.0", "127.0.0.0"},
                                                         {"", "0.0.0.0"},
                                                         {"a.b.c.d", "0.0.0.0"}};
    for (const auto& [text, address] : cases)
        EXPECT_EQ(NormalizeIpAddress(text), address) << text;
}

TEST_F(DriveFrameTest, DialogKindsFillTheirListsAndControls)
{
    CConnectDlg dlg;
    // The stored channel is empty, so the dialog has to choose a port itself. The bit rate is an
    // index, with 2 shown as 250K, while the baud rate is stored as the number 57600.
    dlg.m_values = {drivemodel::kLinkSerial, {}, 2, 57600, "10.0.0.1", 1, 1, 3};
    dlg.OnInitDialog();
    EXPECT_EQ(dlg.channelList()->count(), 2);
    EXPECT_EQ(dlg.channelList()->currentText(), "/dev/pts/7"); // the last port
    EXPECT_FALSE(dlg.bitrateList()->isEnabled());
    EXPECT_TRUE(dlg.baudrateList()->isEnabled());
    EXPECT_TRUE(dlg.ipAddressEdit()->isHidden());
    EXPECT_EQ(dlg.baudrateList()->currentText(), "57600 bps");
    EXPECT_EQ(dlg.bitrateList()->currentText(), "250K bps");

    // Sets the entry and then calls the change handler itself, so the step does not depend on
    // which signal of the box the handler is connected to.
    auto choose = [&](const char* text) {
        dlg.kindList()->setCurrentIndex(dlg.kindList()->findText(text));
        dlg.OnSelchangeConnectionType();
    };
    // Moving between kinds must refill the channel list and swap which rate can be edited; each
    // choice here starts from the state the previous one left.
    choose("Kvaser CAN");
    EXPECT_EQ(dlg.channelList()->currentText(), "0 vcan0 (virtual)");
    EXPECT_TRUE(dlg.bitrateList()->isEnabled());
    EXPECT_FALSE(dlg.baudrateList()->isEnabled());
    choose("Zhcxgd CAN");
    EXPECT_EQ(dlg.channelList()->count(), 2);
    EXPECT_EQ(dlg.channelList()->currentText(), "0");
    choose("TCP/IP");
    EXPECT_FALSE(dlg.ipAddressEdit()->isHidden());
    EXPECT_FALSE(dlg.bitrateList()->isEnabled());

    // The stored kind 3 is not offered: nothing is selected and OK stores -1.
    CConnectDlg kind3;
    kind3.m_values = {drivemodel::kLinkCan3, {}, 0, 921600, {}, 0, 1, 3};
    kind3.OnInitDialog();
    EXPECT_EQ(kind3.kindList()->currentIndex(), -1);
    EXPECT_EQ(kind3.channelList()->count(), 0);
    kind3.OnOkClicked();
    EXPECT_EQ(kind3.result(), QDialog::Accepted);
    EXPECT_EQ(ini->deviceType, -1);
    EXPECT_EQ(ini->portName, "");
}

TEST_F(DriveFrameTest, ConnectFillsTheDialogFromTheSettingsAndTakesItsValues)
{
    ini->deviceType = 5;
    ini->TcpIpAddress = "127.0.0.1";
    ini->TcpIpPortNum = 5555;
    ini->idBegin = 2;
    ini->idEnd = 9;
    lib.nodes = {{0x10000001}};
    // The callback works on the dialog in place of the user: it first checks what the settings
    // filled in, then changes one field and confirms. The changed id must reach the open call and
    // the settings file, the untouched ones pass through.
    prompter.expectDialog("CConnectDlg", QDialog::Accepted, [](QDialog& d) {
        auto& dlg = static_cast<CConnectDlg&>(d);
        EXPECT_EQ(dlg.tcpPortEdit()->text(), "5555");
        EXPECT_EQ(dlg.firstIdEdit()->text(), "2");
        dlg.lastIdEdit()->setText("4");
        dlg.OnOkClicked();
    });
    frame->OnConnect();
    ASSERT_EQ(lib.opens.size(), 1u);
    EXPECT_EQ(lib.opens[0].kind, "tcp");
    EXPECT_EQ(lib.opens[0].adapterOrBaud, 5555);
    EXPECT_EQ(lib.opens[0].first, 2);
    EXPECT_EQ(lib.opens[0].last, 4);
    EXPECT_EQ(session().connectionKind(), drivemodel::kLinkTcp);
    EXPECT_EQ(ini->idEnd, 4);
}

// A kind number in the settings file that the dialog does not offer (no kind has it, or the
// third CAN adapter kind) selects nothing: OK opens nothing and keeps -1.
TEST_F(DriveFrameTest, ConnectWithAKindNumberTheDialogDoesNotOfferOpensNothing)
{
    lib.nodes = {{0x10000001}};
    // Covers a number below the range, the adapter kind that is not offered, two beyond the known
    // kinds and the smallest 32-bit value, which must not overflow on its way to a list index.
    for (const char* number : {"-1", "3", "6", "255", "-2147483648"}) {
        SCOPED_TRACE(number);
        {
            // The inner block closes the file before the settings are loaded, so that the text has
            // reached the disk by then. The address and port are valid, which leaves the kind as
            // the only reason not to open anything.
            QFile file(iniPath);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(QByteArray("[Property]\ndeviceType=") + number
                       + "\nTcpIpAddress=\"127.0.0.1\"\nTcpIpPortNum=4000\n");
        }
        ini->LoadSettings();
        prompter.expectDialog("CConnectDlg", QDialog::Accepted, [](QDialog& d) {
            auto& dlg = static_cast<CConnectDlg&>(d);
            EXPECT_EQ(dlg.kindList()->currentIndex(), -1);
            EXPECT_EQ(dlg.channelList()->count(), 0);
            dlg.OnOkClicked();
        });
        // Confirmed, not cancelled: the dialog closes with OK, and still no connection may be
        // tried, since there is no kind to open with.
        frame->OnConnect();
        EXPECT_TRUE(lib.opens.empty());
        EXPECT_FALSE(session().connected());
        EXPECT_EQ(frame->toolPane()->root()->text(0), "");
        EXPECT_EQ(ini->deviceType, -1);
    }
}

// ---- Poll ----

TEST_F(DriveFrameTest, DriveErrorIsLoggedOnceAndAgainAfterResetOrClear)
{
    // The count of 2 below is the line of the connect plus one error line, although the code was
    // read by two polls. An error seen once is remembered, so a fault that stays for minutes does
    // not fill the log at each poll.
    lib.nodes = {{0x20000001}};
    connect();
    bus.setValue(0x603F, 0, 0x2310);
    poll();
    poll();
    ASSERT_EQ(log()->lineCount(), 2);
    EXPECT_EQ(log()->code(0), "Error: 0x2310");
    EXPECT_EQ(log()->description(0), "[ Device 1 - Axis 1 ] Over Current Error");
    EXPECT_EQ(frame->statusDisplay().pollState().errorCount, 1u);

    // The code going away and coming back is not logged again...
    bus.setValue(0x603F, 0, 0);
    poll();
    bus.setValue(0x603F, 0, 0x2310);
    poll();
    EXPECT_EQ(log()->lineCount(), 2);
    // ...until a fault reset or a log clear.
    frame->ribbon()->trigger(ID_BTN_ERROR_RESET);
    // The reset writes the fault reset word and also empties the log, which is what makes the next
    // poll report the same code as new.
    EXPECT_EQ(controlwordsOf(0x6040).back(), 0x80);
    EXPECT_EQ(log()->lineCount(), 0);
    poll();
    EXPECT_EQ(log()->lineCount(), 1);
    frame->ribbon()->trigger(ID_BTN_LOG_CLEAR);
    poll();
    EXPECT_EQ(log()->lineCount(), 1);

    struct Case {
        uint16_t code;
        const char* text;
    };
    // A code different from those seen is logged at once, without a reset in between. The second
    // row shows that an unlisted code still gets a line.
    const Case texts[] = {{0x7500, "[ Device 1 - Axis 1 ]  Communication Error"},
                          {0x1234, "[ Device 1 - Axis 1 ] Unknown Error Code"},
                          {0xFFA2, "[ Device 1 - Axis 1 ] Warning: Over Load"}};
    for (const Case& c : texts) {
        bus.setValue(0x603F, 0, c.code);
        poll();
        EXPECT_EQ(log()->description(0), c.text);
    }
}

// One row per statusword, each through a real poll. The state is decided on the bits of the mask
// 0x6F, so 0x00A7 counts as 0x27; bit 10 (0x0400) affects the caption alone.
TEST_F(DriveFrameTest, StatuswordsShowInPanesCaptionAndEnableButton)
{
    lib.nodes = {{0x10000001}};
    connect();
    struct Case {
        uint16_t status;
        const char* servo;
        const char* second;
        const char* caption;
        const char* button;
    };
    // An axis in quick stop (0x0007) still counts as on and its button offers Disable, because it
    // is still powered while it brakes. A fault shows as off. The target reached text takes the
    // place of the moving or off text, as 0x0427 and 0x0423 show.
    const Case cases[] = {
        {0x0027, "Servo On", " ", "Moving", "Disable"},
        {0x0007, "Servo On", "Quick STOP", "Moving", "Disable"},
        {0x0040, "Servo Off", " ", "Servo Off", "Enable"},
        {0x0427, "Servo On", " ", "Target Reached", "Disable"},
        {0x0008, "Servo Off", "Error", "Error", "Enable"},
        {0x0028, "Servo Off", "Error", "Error", "Enable"}, // a fault with the quick-stop bit set
        {0x0423, "Servo Off", " ", "Target Reached", "Enable"},
        {0x00A7, "Servo On", " ", "Moving", "Disable"}, // bits outside the mask do not count
    };
    for (const Case& c : cases) {
        bus.setValue(0x6041, 0, c.status);
        poll();
        EXPECT_EQ(statusText(0), c.servo) << std::hex << c.status;
        EXPECT_EQ(statusText(1), c.second) << std::hex << c.status;
        EXPECT_EQ(frame->captionBar()->text(), c.caption) << std::hex << c.status;
        EXPECT_EQ(frame->ribbon()->commandText(ID_BTN_ENABLE), c.button) << std::hex << c.status;
    }
    // The temperature is shown as it is read, the voltage is converted from thousandths: 48250
    // becomes 48.25V.
    bus.setValue(0x5010, 0, 41); // second generation: temperature and DC-link voltage
    bus.setValue(0x5011, 0, 48250);
    poll();
    EXPECT_EQ(frame->ribbonStatusBar()->element(1)->text(),
              QString("41") + QChar(0xBA) + "C | 48.25V");
}

// Tells the two kinds of failure apart. The result -5 means nobody answered and ends the
// connection; a refusal with an abort code comes from a drive that is still there, so the session
// goes on.
TEST_F(DriveFrameTest, FailedTransferInThePollDisconnects)
{
    lib.nodes = {{0x20000001}};
    connect();
    poll();
    // The failing object is the statusword of the second axis while the first is selected, so the
    // poll has to read more than the selected axis to notice it.
    bus.fail(AccessKind::Read, 0x6841, 0, -5);
    poll();
    EXPECT_EQ(session().handle(), -1);
    EXPECT_TRUE(session().drives().empty());
    EXPECT_FALSE(frame->IsTimerSet(IDT_STATUS_POLL));
    EXPECT_EQ(log()->description(0), "Device disconnected");
    // The tree is emptied together with the drive list; an item left behind would select a drive
    // object that no longer exists.
    EXPECT_EQ(frame->toolPane()->root()->childCount(), 0);
    EXPECT_EQ(frame->toolPane()->selectionText(), "Control Device");

    // Other failures keep the connection.
    lib.nodes = {{0x10000001}};
    connect();
    bus.fail(AccessKind::Read, 0x6041, 0, -1000, 0x06020000);
    poll();
    EXPECT_EQ(session().handle(), 0);
}

// Disconnecting, by command or by a lost link, leaves nothing of the drive's state on screen.
TEST_F(DriveFrameTest, DisconnectResetsEveryDriveStateIndicator)
{
    // Both ways of losing the drive go through the same checks, so neither can leave a stale
    // "Servo On" or temperature on screen.
    for (bool lostLink : {false, true}) {
        SCOPED_TRACE(lostLink ? "lost link" : "disconnect command");
        lib.nodes = {{0x20000001}};
        connect();
        // Puts each indicator into a state other than its idle one, and the ASSERTs confirm it;
        // otherwise the checks after the disconnect could pass without anything having been reset.
        bus.setValue(0x6041, 0, 0x27);
        bus.setValue(0x5010, 0, 35);
        bus.setValue(0x5011, 0, 48000);
        poll();
        ASSERT_EQ(statusText(0), "Servo On");
        ASSERT_EQ(frame->ribbon()->commandText(ID_BTN_ENABLE), "Disable");
        ASSERT_EQ(frame->ribbonStatusBar()->element(1)->text(),
                  QString("35") + QChar(0xBA) + "C | 48.00V");
        if (lostLink) {
            bus.fail(AccessKind::Read, 0x6841, 0, -5);
            poll();
        } else {
            frame->ribbon()->trigger(ID_DISCONNECT_BTN);
        }
        EXPECT_EQ(session().handle(), -1);
        EXPECT_EQ(statusText(0), "Servo Off");
        EXPECT_EQ(statusText(1), " ");
        EXPECT_EQ(frame->ribbon()->commandText(ID_BTN_ENABLE), "Enable");
        EXPECT_EQ(frame->ribbonStatusBar()->element(1)->text(), "");
        EXPECT_EQ(frame->ribbonStatusBar()->element(0)->text(), "Disconnected");
        EXPECT_EQ(frame->captionBar()->text(), "Device Disconnected");
        // A fresh bus drops the scripted failure and the values before the second round. The hook
        // set in SetUp stays right, because the object is assigned to and keeps its address.
        bus = AxisBus{};
    }
}

// ---- Servo functions ----

TEST_F(DriveFrameTest, EnableWalkWritesShutdownSwitchOnAndEnable)
{
    lib.nodes = {{0x10000001}};
    connect();
    // Starts from switched off (0x40). AxisBus answers each word with the next state, 6 to 0x21, 7
    // to 0x23 and 15 to 0x27, so the walk can go on; if a statusword did not follow, the sequence
    // would differ.
    bus.setValue(0x6041, 0, 0x40);
    frame->ribbon()->trigger(ID_BTN_ENABLE);
    EXPECT_EQ(controlwordsOf(0x6040), (std::vector<uint16_t>{6, 7, 15}));
    // The button's text and meaning follow the last poll, so one is needed before the same command
    // switches the axis off by writing 0.
    poll();
    EXPECT_EQ(frame->ribbon()->commandText(ID_BTN_ENABLE), "Disable");
    frame->ribbon()->trigger(ID_BTN_ENABLE);
    EXPECT_EQ(controlwordsOf(0x6040).back(), 0);

    // An axis in fault: nothing is written, no wait, and the enable says it failed.
    bus.controlwords.clear();
    sleeps.clear();
    // In the fault state the enable has to give up before its first write. An empty list of waits
    // shows that it did not sit through a time limit for a state the axis cannot reach.
    bus.setValue(0x6041, 0, 0x08);
    EXPECT_FALSE(session().SetServoState(true));
    EXPECT_TRUE(bus.controlwords.empty());
    EXPECT_TRUE(sleeps.empty());
}

// The unit's held halt, velocity zero and stop target: a halt is held with enable operation only
// on an axis read enabled now, else on the axis's own word, and nothing is held after the quick
// stop written when no word is known; a refused velocity 0 is followed by a halt pulse; a stop
// reaches the selected axis on a link marked lost, none once the connection is closed.
TEST_F(DriveFrameTest, HeldHaltVelocityZeroAndStopTargetOfTheUnit)
{
    lib.nodes = {{0x10000001}};
    connect();
    CDeviceManager& axis = *session().SelectedDrive();
    // One row per thing known about the axis. The controlword on the bus is 0x000B in each, so the
    // result tells where the held word came from: 0x010F is enable operation with the halt bit
    // 0x0100 added, 0x010B the axis's own word with it.
    struct Case {
        const char* name;
        uint16_t status;
        bool statusRefused;
        bool controlRefused;
        std::vector<uint16_t> written;
        bool held;
    };
    const Case cases[] = {
        {"operation enabled", 0x0027, false, false, {0x010F}, true},
        {"quick stop active", 0x0007, false, false, {0x010B}, true},
        {"statusword refused", 0x0027, true, false, {0x010B}, true},
        {"nothing known", 0x0027, true, true, {0x0002}, false},
    };
    for (const Case& c : cases) {
        bus.clearFailures();
        bus.setValue(0x6041, 0, c.status);
        bus.setValue(0x6040, 0, 0x000B);
        // A hold from the previous case would change how the next one is handled, so the drive
        // object's note of it is dropped along with the old failures and records.
        axis.ForgetHeldHalt();
        bus.controlwords.clear();
        if (c.statusRefused)
            bus.fail(AccessKind::Read, 0x6041, 0, -1000, 0x06010000);
        if (c.controlRefused) {
            // A write by index makes the drive object forget the word it recorded.
            uint32_t abort = 0;
            // Writing the controlword by index goes round the drive object, so its recorded word
            // is no longer known to be true and is dropped. With the read refused as well, no word
            // is left to add the halt bit to.
            session().WriteTypedObject(0, 0x6040, 0, 6, 0x000B, &abort);
            bus.controlwords.clear();
            bus.fail(AccessKind::Read, 0x6040, 0, -1000, 0x06010000);
        }
        app::session::HoldHalt(session(), axis);
        EXPECT_EQ(controlwordsOf(0x6040), c.written) << c.name;
        EXPECT_EQ(axis.HaltHeldFlag(), c.held) << c.name;
    }
    bus.clearFailures();

    bus.setValue(0x6040, 0, 0x000B);
    bus.controlwords.clear();
    // An accepted velocity 0 is enough and must not touch the controlword. When the write is
    // refused, the halt bit is set and taken back on the word read, 0x010B and then 0x000B, so the
    // axis is stopped another way.
    app::session::VelocityZero(session(), axis);
    EXPECT_EQ(bus.value(0x60FF, 0), 0u);
    EXPECT_TRUE(controlwordsOf(0x6040).empty());
    bus.fail(AccessKind::Write, 0x60FF, 0, -1000, 0x06010000);
    app::session::VelocityZero(session(), axis);
    EXPECT_EQ(controlwordsOf(0x6040), (std::vector<uint16_t>{0x010B, 0x000B}));
    bus.clearFailures();

    // ConnectedDrive() is for work that expects an answer and gives nothing on a lost link;
    // StopTarget() still gives the axis, because a stop is worth sending even if it may not
    // arrive. After Close() there is no handle to send it on.
    session().LinkLost();
    EXPECT_EQ(session().ConnectedDrive(), nullptr);
    EXPECT_EQ(app::session::StopTarget(session()).get(), &axis);
    session().Close();
    EXPECT_EQ(app::session::StopTarget(session()), nullptr);
}

// On an axis whose halt is held, every halt sets the halt bit and leaves it set (the ribbon's
// Halt with the motion page's own pulse, a page's halt pulse, velocity 0 refused), also with the
// controlword read refused; the hold stays. Once a word without the bit was read (a servo off),
// the hold is over and a halt pulses again.
TEST_F(DriveFrameTest, AHaltOnAHeldHaltLeavesTheHaltBitSet)
{
    lib.nodes = {{0x10000001}};
    connect();
    CDeviceManager& axis = *session().SelectedDrive();
    struct Case {
        const char* name;
        bool controlReadRefused;
        std::function<void()> halt;
    };
    // The same situation is met through different commands. Each would normally write a pulse, set
    // and then clear, and it is the clearing half that must not happen while a hold is on, since
    // it would let the axis move again.
    const Case cases[] = {
        {"the ribbon's Halt", false, [&] { frame->ribbon()->trigger(ID_BTN_HALT); }},
        {"the ribbon's Halt, controlword unread", true,
         [&] { frame->ribbon()->trigger(ID_BTN_HALT); }},
        {"a halt pulse", false, [&] { HaltPulse(session(), axis); }},
        {"velocity 0 refused", false,
         [&] {
             bus.fail(AccessKind::Write, 0x60FF, 0, -1000, 0x06010000);
             VelocityZero(session(), axis);
         }},
    };
    for (const Case& c : cases) {
        bus.clearFailures();
        bus.setValue(0x6041, 0, 0x0027);
        // Gives the drive object a known last word before the hold, which the case with the
        // refused controlword read has to build on: 0x000F with the halt bit makes 0x010F.
        axis.WriteControlWord(0x000F, 0);
        HoldHalt(session(), axis);
        ASSERT_TRUE(axis.HaltHeldFlag()) << c.name;
        bus.controlwords.clear();
        if (c.controlReadRefused)
            bus.fail(AccessKind::Read, 0x6040, 0, -1000, 0x06010000);
        c.halt();
        const std::vector<uint16_t> words = controlwordsOf(0x6040);
        // Checked apart from the loop, which would pass on an empty list; a halt has to write
        // something even if the bit is already set.
        EXPECT_FALSE(words.empty()) << c.name;
        for (uint16_t w : words)
            EXPECT_EQ(w, 0x010F) << c.name;
        EXPECT_TRUE(HaltHeld(axis)) << c.name;
    }
    bus.clearFailures();

    // The servo off writes 0, a word without the halt bit, and so ends the hold. The next halt is
    // an ordinary pulse on that word: 0x0100, then 0x0000.
    ServoOff(session(), axis);
    bus.controlwords.clear();
    frame->ribbon()->trigger(ID_BTN_HALT);
    const std::vector<uint16_t> words = controlwordsOf(0x6040);
    ASSERT_GE(words.size(), 2u);
    EXPECT_EQ(words[0], 0x0100);
    EXPECT_EQ(words.back(), 0x0000);
    EXPECT_FALSE(axis.HaltHeldFlag());
}

// A servo off is a stop: SetServoState and SetServoStateAllAxes write it also over a link the
// session marked lost; an enable waits for an answer and writes nothing there, whichever way it
// is asked for.
TEST_F(DriveFrameTest, OverALinkMarkedLostServoOffGoesOutAndEnableDoesNot)
{
    lib.nodes = {{0x20000001}};
    connect();
    CDeviceManager& axis = *session().SelectedDrive();
    struct Case {
        const char* name;
        std::function<void()> command;
        // The words expected on the first and second axis. An empty list means the command must
        // write nothing there, either because it is an enable or because the axis is not the
        // selected one.
        std::vector<uint16_t> axis1, axis2;
    };
    const Case cases[] = {
        {"servo off", [&] { session().SetServoState(false); }, {0}, {}},
        {"servo off of all axes", [&] { session().SetServoStateAllAxes(false); }, {0}, {0}},
        {"servo on", [&] { session().SetServoState(true); }, {}, {}},
        {"servo on of the axis", [&] { session().SetServoState(axis, true); }, {}, {}},
        {"servo on of all axes", [&] { session().SetServoStateAllAxes(true); }, {}, {}},
        {"the unit's enable", [&] { EnableAxis(session(), axis); }, {}, {}},
    };
    for (const Case& c : cases) {
        // Where a stop is expected the axis starts enabled, and elsewhere it starts switched off.
        // An enable that writes nothing is thereby held back by the lost link and not by an axis
        // that was on already.
        bus.setValue(0x6041, 0, c.axis1.empty() ? 0x40 : 0x27);
        bus.setValue(0x6841, 0, c.axis2.empty() ? 0x40 : 0x27);
        session().LinkLost();
        ASSERT_EQ(session().ConnectedDrive(), nullptr);
        bus.controlwords.clear();
        // The link is marked lost while the handle and the drive objects remain. That is what
        // allows the stop to go out although ConnectedDrive() gives nothing.
        c.command();
        EXPECT_EQ(controlwordsOf(0x6040), c.axis1) << c.name;
        EXPECT_EQ(controlwordsOf(0x6840), c.axis2) << c.name;
    }
}

// Once the drive list is built, the first transfer nobody answered marks the link lost; from then
// on no read of a drive object or of the session goes out (no bus access, no log line, no
// unanswered count), while a stop does and so does the one read a caller sends on purpose. A new
// connection lays the gate anew; the scan's own unanswered reads mark nothing.
TEST_F(DriveFrameTest, AfterTheFirstUnansweredTransferNoReadGoesOutButAStopDoes)
{
    // The second node does not give its product code, so the scan itself meets failing reads. The
    // checks after the connect show that these were taken as an unknown node and not as a lost
    // link.
    lib.nodes = {{0x20000001}, {0x20000001, "0.2071", true}};
    connect();
    ASSERT_EQ(session().unknownNodes().size(), 1u) << "the scan met no unanswered read";
    ASSERT_FALSE(session().linkLost());
    const DriveRef axis = session().SelectedDrive();
    ASSERT_TRUE(axis);
    // These objects are present in the fake library, so a read that did go out would succeed. A
    // refusal in the checks below can then come only from the session.
    lib.setObject(0, 0x2000, 0, 5);
    lib.setObject(0, 0x1018, 2, 0x20000001);
    lib.setObject(0, 0x51FA, 0, 20000);

    uint16_t word = 0;
    // Everything on the bus goes unanswered for one read, which is enough to set the mark. The
    // failures are then cleared, so what follows is not held back by the bus.
    bus.failAll(drivemodel::kResultNoAnswer);
    EXPECT_LT(axis->ReadStatusWord(&word, 0), 0);
    EXPECT_TRUE(session().linkLost()) << "the first unanswered read marks the link lost";
    bus.clearFailures();

    bus.clearAccesses();
    lib.transfers.clear();
    lib.stringCapacities.clear();
    // Values from before the blocked reads: a read that was not sent must neither add a log line
    // nor count as unanswered, or each refresh of a page would add noise after the link has gone.
    const int lines = log()->lineCount();
    const uint64_t unanswered = session().UnansweredTransfers();
    uint32_t value = 0;
    uint32_t abort = 0;
    // One entry per way of reading, through the drive object, the session and the scope's sampling
    // rate. Each returns true if the read got through, so the common check is that it gives false.
    const std::pair<const char*, std::function<bool()>> reads[] = {
        {"a typed read of a drive object", [&] { return axis->ReadStatusWord(&word, 0) >= 0; }},
        {"a text read of a drive object",
         [&] {
             std::string text;
             return axis->ReadDeviceName(&text);
         }},
        {"the session's typed read",
         [&] { return session().ReadTypedObject(0, 0x2000, 0, odtables::kUint32).read; }},
        {"the session's read",
         [&] { return session().ReadObject(0, 0x1018, 2, &value, &abort) >= 0; }},
        {"the session's text read",
         [&] {
             char text[16] = {};
             uint16_t length = sizeof text;
             return session().ReadStringObject(0, 0x100A, 0, text, &length, &abort) >= 0;
         }},
        {"the sampling rate",
         [&] {
             frame->captureCommands().UpdateScopeIntervalList();
             return !lib.transfers.empty();
         }},
    };
    for (const auto& [name, read] : reads)
        EXPECT_FALSE(read()) << name;
    EXPECT_TRUE(bus.accesses().empty());
    EXPECT_TRUE(lib.transfers.empty());
    EXPECT_TRUE(lib.stringCapacities.empty());
    EXPECT_EQ(log()->lineCount(), lines);
    EXPECT_EQ(session().UnansweredTransfers(), unanswered);

    bus.controlwords.clear();
    // The servo off reports success and its word 0 reaches the bus, although the link is still
    // marked lost.
    EXPECT_TRUE(session().SetServoState(false));
    EXPECT_EQ(controlwordsOf(0x6040), std::vector<uint16_t>{0});
    // Read::Anyway is the caller's explicit request to go past the mark; the value that comes back
    // shows the transfer really took place.
    EXPECT_GE(session().ReadObject(0, 0x1018, 2, &value, &abort, DriveSession::Read::Anyway), 0);
    EXPECT_EQ(value, 0x20000001u);

    connect();
    EXPECT_FALSE(session().linkLost());
    ASSERT_TRUE(session().SelectedDrive());
    EXPECT_GE(session().SelectedDrive()->ReadStatusWord(&word, 0), 0);
}

// The selected drive, its node and its object table change together, whichever operation
// changes the drive list or the selection.
TEST_F(DriveFrameTest, SessionOperationsKeepDriveNodeAndTableTogether)
{
    // Three drive objects: index 0 at node 0, indexes 1 and 2 at node 1. Drive index and node
    // index differ from the second node on, so mixing them up would show.
    lib.nodes = {{0x10000001}, {0x20000001}};
    connect();
    // Checks the selection as one unit: index, node, drive object and object table have to
    // describe the same axis. It is called after each operation that could change one of them
    // alone.
    auto selectionAgrees = [this](int drive, int node) {
        EXPECT_EQ(session().currentDrive(), drive);
        EXPECT_EQ(session().currentNode(), node);
        ASSERT_NE(session().SelectedDrive(), nullptr);
        EXPECT_EQ(session().SelectedDrive()->DriveIndex(), node);
        EXPECT_EQ(session().currentObjectTable(), session().SelectedDrive()->GetObjectList(0));
    };
    selectionAgrees(0, 0);
    ASSERT_TRUE(session().Select(2));
    selectionAgrees(2, 1);
    // An index below 0 or at the list's size is refused and the former selection stays whole;
    // nothing is clamped to the nearest entry.
    for (int outside : {-1, 3}) {
        EXPECT_FALSE(session().Select(outside)) << outside;
        selectionAgrees(2, 1);
    }

    session().Clear();
    EXPECT_TRUE(session().drives().empty());
    EXPECT_EQ(session().nodeCount(), 0);
    EXPECT_EQ(session().currentDrive(), 0);
    EXPECT_EQ(session().currentNode(), 0);
    EXPECT_EQ(session().SelectedDrive(), nullptr);
    EXPECT_EQ(session().currentObjectTable(), nullptr);

    // An offline model of a file's two-axis product, built like the scan's drive objects.
    session().ReplaceDrivesFromFile(0x20000001, 0.2071f);
    // Digit 2 of the product code gives two axes here as it does in a scan. The objects carry the
    // session's handle and error callback, so they can be used like scanned ones.
    ASSERT_EQ(session().drives().size(), 2u);
    EXPECT_EQ(session().nodeCount(), 1);
    for (const auto& d : session().drives()) {
        EXPECT_EQ(d->m_productCode, 0x20000001u);
        EXPECT_EQ(d->CommHandle(), session().handle());
        EXPECT_EQ(d->m_errorCallback, session().errorCallback());
    }
    selectionAgrees(0, 0);
    ASSERT_TRUE(session().Select(1));
    selectionAgrees(1, 0);
}

// The session's own operations keep handle, node count, drive list and selection together: an
// attach starts from an empty list, a close leaves no drives, a replaced list selects its first
// drive object's own node, and the commands that need a connection do nothing without one.
TEST_F(DriveFrameTest, SessionOperationsKeepHandleNodeCountAndDrivesTogether)
{
    lib.nodes = {{0x10000001}, {0x20000001}};
    // Opens through the fake library directly, without the frame, so that the handle's owner
    // changes hands step by step in this test and the calls to close can be counted.
    const int h = lib.OpenCommTcpSock("127.0.0.1", 5000, 1, 2);
    ASSERT_GE(h, 0);
    ASSERT_TRUE(session().Attach(h, drivemodel::kLinkTcp));
    // The list is rebuilt and not extended: one single-axis and one two-axis node give 3 objects
    // after two attaches, not 6.
    ASSERT_TRUE(session().Attach(h, drivemodel::kLinkTcp)); // a second attach without a clear
    EXPECT_EQ(session().drives().size(), 3u);               // one drive object per axis
    EXPECT_EQ(session().nodeCount(), 2);
    EXPECT_EQ(session().connectionKind(), drivemodel::kLinkTcp);
    EXPECT_TRUE(session().unknownNodes().empty());

    // A list whose first drive object is at node 1 selects node 1, with its object table.
    std::vector<std::unique_ptr<CDeviceManager>> drives;
    // A list made by hand whose one object is at node 1, while its index in the list is 0. The
    // current node has to come from the object itself, not from its position.
    drives.push_back(
        CServoDriveV2::create(h, 1, 0x20000001u, 0.2071f, 2u, 0u, session().errorCallback()));
    session().ReplaceDrives(std::move(drives));
    ASSERT_EQ(session().drives().size(), 1u);
    EXPECT_EQ(session().nodeCount(), 1);
    EXPECT_EQ(session().currentDrive(), 0);
    EXPECT_EQ(session().currentNode(), 1);
    EXPECT_EQ(session().currentObjectTable(), session().drives()[0]->GetObjectList(0));
    session().ReplaceDrives({});
    EXPECT_EQ(session().nodeCount(), 0);
    EXPECT_EQ(session().SelectedDrive(), nullptr);
    EXPECT_EQ(session().currentNode(), 0);
    EXPECT_EQ(session().currentObjectTable(), nullptr);

    // A close leaves neither drives nor a node count; the commands that need a connection write
    // nothing and the flash write fails without reaching the library.
    // Attaching another connection closes the one held, never the new one nor twice.
    ASSERT_TRUE(session().Attach(h, drivemodel::kLinkTcp));
    EXPECT_TRUE(lib.closes.empty());
    // The number only has to differ from h, since the session compares the handle it holds with
    // the one it is given.
    const int other = h + 1; // a connection opened elsewhere
    session().AttachDrives(other, drivemodel::kLinkTcp, {});
    EXPECT_EQ(lib.closes, std::vector<int>{h});
    EXPECT_EQ(session().nodeCount(), 0);
    // The same handle again: a close here would end the very connection being attached, so the
    // list of closes must not grow.
    session().AttachDrives(other, drivemodel::kLinkTcp, {});
    EXPECT_EQ(lib.closes, std::vector<int>{h});
    session().Attach(h, drivemodel::kLinkTcp);
    EXPECT_EQ(lib.closes, (std::vector<int>{h, other}));
    lib.closes.clear();
    // h was closed above, so it is opened again before it is attached; the library hands out the
    // same number.
    ASSERT_EQ(lib.OpenCommTcpSock("127.0.0.1", 5000, 1, 2), h);
    ASSERT_TRUE(session().Attach(h, drivemodel::kLinkTcp));
    ASSERT_TRUE(session().Close());
    EXPECT_EQ(lib.closes, std::vector<int>{h});
    EXPECT_FALSE(session().connected());
    EXPECT_TRUE(session().drives().empty());
    EXPECT_EQ(session().nodeCount(), 0);
    EXPECT_EQ(session().SelectedDrive(), nullptr);
    EXPECT_EQ(session().currentObjectTable(), nullptr);
    bus.clearAccesses();
    // After the close, a move and a store are asked for. The store reports its own result for a
    // missing connection, and the untouched bus and save counter show that neither got any
    // further.
    session().StartMove(1, 1000, true, false);
    EXPECT_EQ(session().StoreParameters(false), drivemodel::kResultNoConnection);
    EXPECT_TRUE(bus.accesses().empty());
    EXPECT_EQ(lib.saves, 0);

    // A failed open is kept as the library gave it, with no drives.
    EXPECT_FALSE(session().Attach(-3, drivemodel::kLinkSerial));
    EXPECT_EQ(session().handle(), -3);
    EXPECT_TRUE(session().drives().empty());
    EXPECT_EQ(session().nodeCount(), 0);
}

TEST_F(DriveFrameTest, AllAxesFunctionsStartAtTheDevicesFirstAxis)
{
    lib.nodes = {{0x20000001}, {0x20000001}};
    connect();
    // The second axis of the second device is selected, the case where starting from the selected
    // object instead of the device's first would leave out axis 1.
    ASSERT_TRUE(session().Select(3)); // node 1, axis 2
    ASSERT_EQ(session().currentNode(), 1);
    bus.setValue(0x6041, 0, 0x27);
    bus.setValue(0x6041 + 0x800, 0, 0x40);
    EXPECT_TRUE(app::session::AnyAxisMayBeLive(
        session(), app::session::AxisScope::Device)); // axis 1 of the selected device
    // Switched on but not enabled (0x23) does not count as live, while 0x27 does. Each axis is
    // made the live one in turn, so both are seen to be read.
    bus.setValue(0x6041, 0, 0x23);
    EXPECT_FALSE(app::session::AnyAxisMayBeLive(session(), app::session::AxisScope::Device));
    bus.setValue(0x6041 + 0x800, 0, 0x27);
    EXPECT_TRUE(app::session::AnyAxisMayBeLive(session(), app::session::AxisScope::Device));

    bus.setValue(0x6041, 0, 0x40);
    bus.setValue(0x6041 + 0x800, 0, 0x40);
    // Both axes walk from 0x40 through the full sequence, with the selected axis being the last of
    // the two.
    session().SetServoStateAllAxes(true);
    EXPECT_EQ(controlwordsOf(0x6040), (std::vector<uint16_t>{6, 7, 15}));
    EXPECT_EQ(controlwordsOf(0x6840), (std::vector<uint16_t>{6, 7, 15}));
    bus.controlwords.clear();
    bus.setValue(0x6041, 0, 0x40);
    session().SetServoStateAllAxes(false);
    // A stop writes whatever its reads give: the axis already off is told too.
    EXPECT_EQ(controlwordsOf(0x6040), (std::vector<uint16_t>{0}));
    EXPECT_EQ(controlwordsOf(0x6840), (std::vector<uint16_t>{0}));

    // An axis whose statusword could not be read may be live: it counts as enabled, whatever
    // the other axis reads.
    bus.setValue(0x6041 + 0x800, 0, 0x40);
    bus.fail(AccessKind::Read, 0x6041, 0, -1000, 0x06020000);
    EXPECT_TRUE(app::session::AnyAxisMayBeLive(session(), app::session::AxisScope::Device));
}

TEST_F(DriveFrameTest, HaltQuickStopAndMoves)
{
    lib.nodes = {{0x10000001}};
    connect();
    // The halt sets bit 8 on the word it reads, 0x000F to 0x010F, and then writes the old word
    // back. Manual tuning is switched on first so that the halt can be seen to end it.
    bus.setValue(0x6040, 0, 0x000F);
    frame->captureCommands().captureSettings().manualTuning = true;
    fw::MessageSpy spy;
    frame->ribbon()->trigger(ID_BTN_HALT);
    EXPECT_EQ(controlwordsOf(0x6040), (std::vector<uint16_t>{0x010F, 0x000F}));
    EXPECT_FALSE(frame->captureCommands().captureSettings().manualTuning);
    EXPECT_EQ(spy.receiversOf(WM_VIEW_HALT), QStringList{"CMotionDlg"});
    frame->ribbon()->trigger(ID_BTN_QUICK_STOP);
    EXPECT_EQ(controlwordsOf(0x6040).back(), 2);
    // Brings the axis back to operation enabled after the quick stop, since the moves below start
    // from that word.
    session().SelectedDrive()->WriteControlWord(0x000F, 0);
    EXPECT_EQ(controlwordsOf(0x6040).back(), 15);

    bus.controlwords.clear();
    // The move writes the target first and then two controlwords, 0x0F and 0x7F. The second adds
    // the start bits to the first; the drive needs the change from clear to set to take the new
    // target. With the last argument false, bit 0x40 is left out, giving 0x3F.
    session().StartMove(1, 1234, true, true);
    EXPECT_EQ(bus.value(0x607A, 0), 1234u);
    EXPECT_EQ(controlwordsOf(0x6040), (std::vector<uint16_t>{0x0F, 0x7F}));
    bus.controlwords.clear();
    // With the third argument false only the target is written and no controlword follows. With 3
    // as the first argument even the target stays as it was.
    session().StartMove(-8, 99, false, false);
    EXPECT_EQ(bus.value(0x607A, 0), 99u);
    EXPECT_TRUE(bus.controlwords.empty());
    session().StartMove(3, 5, false, false);
    EXPECT_EQ(bus.value(0x607A, 0), 99u);
}

// Halt with its controlword read refused sets the halt bit on the word this program last wrote to
// the axis and the drive took; with none (nothing written yet, the last write refused, or the
// object list wrote the controlword itself) it writes quick stop alone and says so: a pulse on a
// guessed word could disable a moving axis or enable a stopped one.
TEST_F(DriveFrameTest, HaltWithAFailedControlwordReadBuildsOnTheLastWordWritten)
{
    struct Case {
        const char* name;
        std::function<void(DriveSession&)> before;
        std::vector<uint16_t> written;
    };
    // Each row leaves the drive object knowing a different last word. After the move that word is
    // 0x003F, so the halt writes 0x013F and 0x003F; where the last word is in doubt, the expected
    // list is the quick stop alone.
    const Case cases[] = {
        {"nothing written", [](DriveSession&) {}, {0x0002}},
        {"enable operation written",
         [](DriveSession& s) { s.SelectedDrive()->WriteControlWord(0x000F, 0); },
         {0x010F, 0x000F}},
        {"a move written",
         [](DriveSession& s) { s.StartMove(1, 100, true, false); },
         {0x013F, 0x003F}},
        {"the last write refused",
         [this](DriveSession& s) {
             s.SelectedDrive()->WriteControlWord(0x000F, 0);
             // The fault reset's write is refused, so neither 0x000F nor 0x80 can be relied on as
             // the word the axis now holds; the recorded word is dropped instead of kept.
             bus.fail(AccessKind::Write, 0x6040, 0, -1000, 0x06010000);
             s.ResetFault();
         },
         {0x0002}},
        {"written by index",
         [](DriveSession& s) {
             s.SelectedDrive()->WriteControlWord(0x000F, 0);
             uint32_t abort = 0;
             s.WriteTypedObject(0, 0x6040, 0, 6, 0x000F, &abort);
         },
         {0x0002}},
    };
    for (const Case& c : cases) {
        lib.nodes = {{0x10000001}};
        // A new connection makes new drive objects, so no case starts with a word recorded in the
        // one before.
        connect();
        log()->ClearLines();
        bus.clearFailures();
        // The bus does hold 0x000F, but the read is refused below. A case that writes quick stop
        // alone therefore shows that the value was not obtained in some other way.
        bus.setValue(0x6040, 0, 0x000F);
        c.before(session());
        // Ends the refusal of writes set by a case, so that the halt's own words are accepted and
        // noted; only the controlword read fails from here on.
        bus.clearFailures();
        bus.controlwords.clear();
        bus.fail(AccessKind::Read, 0x6040, 0, -1000, 0x06020000);
        frame->ribbon()->trigger(ID_BTN_HALT);
        EXPECT_EQ(controlwordsOf(0x6040), c.written) << c.name;
        bool failedReadLogged = false;
        bool quickStopLogged = false;
        for (int i = 0; i < log()->lineCount(); ++i) {
            failedReadLogged = failedReadLogged || log()->description(i).contains("0x6040");
            quickStopLogged = quickStopLogged
                              || log()->description(i).startsWith(
                                  "[ Device 1 - Axis 1 ] The controlword could not be read");
        }
        EXPECT_TRUE(failedReadLogged) << c.name;
        // A single word means the quick stop was chosen, and then the log must say so; with a
        // proper pulse the extra line must be absent. The failed read itself is logged in both
        // cases.
        EXPECT_EQ(quickStopLogged, c.written.size() == 1) << c.name;
        bus.clearFailures();
        frame->OnDisconnect();
    }
}

TEST_F(DriveFrameTest, FactoryResetAndFlashWriteAskAndReport)
{
    // One row per path through the two commands. An axis at 0x27 is asked about switching off
    // first, one at 0x40 just about the action, and the outcome texts differ with the path as well
    // as with the library's result.
    struct Case {
        bool reset;
        uint16_t status;
        int answer;
        int result;
        const char* question;
        const char* outcome; // null: the library is not called
    };
    const Case cases[] = {
        {true, 0x27, fw::IDYES, 0, "Do you want to proceed with Servo off?",
         "Factory reset is completed."},
        {true, 0x27, fw::IDNO, 0, "Do you want to proceed with Servo off?", nullptr},
        {true, 0x40, fw::IDYES, 0, "Do you want to reset the all parameters?",
         "Factory Reset is completed."},
        {true, 0x40, fw::IDYES, -5, "Do you want to reset the all parameters?",
         "Can't reset all parameters."},
        {false, 0x27, fw::IDYES, 0, "Servo Off and flash writing?",
         "Writing all parameters to flash is completed."},
        {false, 0x40, fw::IDYES, 0, "drive FALSH memory?",
         "Writing all parameters to FLASH is completed."},
        {false, 0x40, fw::IDNO, 0, "drive FALSH memory?", nullptr},
        {false, 0x40, fw::IDYES, -1000, "drive FALSH memory?",
         "Can't write all parameters to FLASH."},
    };
    lib.nodes = {{0x10000001}};
    connect();
    for (const Case& c : cases) {
        bus.setValue(0x6041, 0, c.status);
        bus.controlwords.clear();
        lib.storeResult = c.result;
        // Saves and loads are counted together, because a row calls one of them at most once; a
        // refused question must leave the sum unchanged.
        const int calls = lib.saves + lib.loads;
        // The texts are fragments of the messages shown; the full text of the first one is
        // compared after the loop.
        prompter.expectMessage(c.question, c.answer);
        if (c.outcome)
            prompter.expectMessage(c.outcome, fw::IDOK);
        frame->ribbon()->trigger(c.reset ? ID_BTN_RESET : ID_BTN_STORE_PARM);
        EXPECT_EQ(lib.saves + lib.loads, calls + (c.outcome ? 1 : 0)) << c.question;
        // After a yes on an enabled axis, the servo off must be the only controlword written, so
        // the drive's memory is not written or reset with the axis under power.
        if (c.status == 0x27 && c.answer == fw::IDYES) {
            EXPECT_EQ(controlwordsOf(0x6040), (std::vector<uint16_t>{0}));
        }
        EXPECT_TRUE(prompter.allAnswered());
    }
    const auto& seen = prompter.seen();
    EXPECT_EQ(seen.front().caption, "Factory Reset");
    EXPECT_EQ(seen.front().text,
              "WARNING: Servo On state.\n\rDo you want to proceed with Servo off?");

    // Without a connection.
    frame->OnDisconnect();
    prompter.expectMessage("The handle of CANOpen is not created.", fw::IDOK);
    frame->ribbon()->trigger(ID_BTN_STORE_PARM);
}

TEST_F(DriveFrameTest, LostLinkWhileAQuestionIsOpenStopsTheCommand)
{
    lib.nodes = {{0x10000001}};
    connect();
    bus.setValue(0x6041, 0, 0x27);
    // The answer comes after the poll saw the link go.
    struct LosingPrompter : fw::ScriptedPrompter {
        using ScriptedPrompter::ScriptedPrompter;
        CMainFrame* frame = nullptr;
        AxisBus* bus = nullptr;
        // Makes the link fail and runs the poll before returning the scripted answer, as if it had
        // happened while the box was open. The poll closes the session, so the command goes on
        // with the user's yes but without a drive, and has to look again before it writes.
        int MessageBox(QWidget* p, const QString& t, const QString& c, unsigned f) override
        {
            bus->fail(AccessKind::Read, 0x6041, 0, -5);
            frame->FireTimer(IDT_STATUS_POLL);
            return ScriptedPrompter::MessageBox(p, t, c, f);
        }
    } losing([](const QString& m) { ADD_FAILURE() << m.toStdString(); });
    losing.frame = frame;
    losing.bus = &bus;
    losing.expectMessage("Servo Off and flash writing?", fw::IDYES);
    // Nothing is written, and the command says there is no connection.
    losing.expectMessage("The handle of CANOpen is not created.", fw::IDOK);
    // Replaces the fixture's prompter for this one command. It is put back before the local object
    // goes out of scope, since the shutdown in TearDown may still ask.
    fw::setPrompter(&losing);
    frame->ribbon()->trigger(ID_BTN_STORE_PARM);
    fw::setPrompter(&prompter);
    // The user agreed, yet nothing may be saved: the state checked before the question no longer
    // held after it.
    EXPECT_EQ(lib.saves, 0);
    EXPECT_EQ(session().handle(), -1);
    EXPECT_TRUE(losing.allAnswered());
}

TEST_F(DriveFrameTest, ParameterAndFirmwareCommandsStopThePollAroundTheirDialogs)
{
    lib.nodes = {{0x10000001}};
    connect();
    bool pollDuringDialog = true;
    // Takes the place of the parameter dialog and notes whether the poll timer runs while it is
    // open. The two use the same link, so the poll has to pause. An empty path goes with export, a
    // chosen file with import.
    setParameterDialog([&](QWidget*, int mode, const QString& path) {
        pollDuringDialog = frame->IsTimerSet(IDT_STATUS_POLL);
        EXPECT_EQ(mode, path.isEmpty() ? kParameterExport : kParameterImport);
        return 1;
    });
    fw::MessageSpy spy;
    frame->ribbon()->trigger(ID_BTN_PARM_EXPORT);
    EXPECT_FALSE(pollDuringDialog);
    // The poll has to come back after the dialog, or the status panes would stand still until the
    // next connect.
    EXPECT_TRUE(frame->IsTimerSet(IDT_STATUS_POLL));
    EXPECT_EQ(spy.receiversOf(WM_VIEW_STOP), (QStringList{"CMotionDlg", "CObjectListDlg"}));

    // The extension is compared with its case: the upper-case name is refused with a message and
    // no dialog opens, while the lower-case one is accepted.
    prompter.expectOpenFile("/tmp/setup.NTPF");
    prompter.expectMessage("It is Not Norvak Servo Project File", fw::IDOK);
    frame->ribbon()->trigger(ID_BTN_PARM_IMPORT);
    prompter.expectOpenFile("/tmp/setup.ntpf");
    pollDuringDialog = true;
    frame->ribbon()->trigger(ID_BTN_PARM_IMPORT);
    EXPECT_FALSE(pollDuringDialog);

    // Acts like a wizard that finished an update: it asks for a reconnect through the session's
    // flag and returns. The frame then has to connect with the settings it already has, and clear
    // the flag so that the next ordinary connect asks again.
    setFirmwareUpdateDialog([&](QWidget*) {
        pollDuringDialog = frame->IsTimerSet(IDT_STATUS_POLL);
        session().setReconnectAfterUpdate(true);
        return 1;
    });
    lib.opens.clear();
    frame->ribbon()->trigger(ID_BTN_FIRMWARE);
    EXPECT_FALSE(pollDuringDialog);
    EXPECT_EQ(lib.opens.size(), 1u); // reconnected without the dialog
    EXPECT_FALSE(session().reconnectAfterUpdate());
    EXPECT_TRUE(frame->IsTimerSet(IDT_STATUS_POLL));
}

TEST_F(DriveFrameTest, TheFirmwareWizardSeesTheServoStateTheSwitchOffLeft)
{
    lib.nodes = {{0x10000001}};
    connect();
    bus.setValue(0x6041, 0, 0x40);
    frame->ribbon()->trigger(ID_BTN_ENABLE);
    // Puts "Servo On" on the display first. Since the poll stands still while the wizard is open,
    // the switch off before it has to refresh the display itself, or the old text would stay
    // visible there.
    poll();
    ASSERT_EQ(statusText(0), "Servo On");
    QString during;
    setFirmwareUpdateDialog([&](QWidget*) {
        // Captured inside the dialog's callback, because after it returns a poll could have
        // corrected the display already.
        during = statusText(0) + " " + frame->ribbon()->commandText(ID_BTN_ENABLE);
        return 1;
    });
    prompter.expectMessage("Do you want to proceed with servo Off", fw::IDYES);
    frame->ribbon()->trigger(ID_BTN_FIRMWARE);
    EXPECT_EQ(bus.value(0x6041, 0).value_or(0) & 0x6F, 0x40u);
    EXPECT_EQ(during, "Servo Off Enable");
}

TEST_F(DriveFrameTest, ReconnectAfterAnUpdateWithoutADriveLeavesTheProgramDisconnected)
{
    // An ordinary connect that finds no nodes keeps its handle, as
    // FailedOpenAndEmptyScanLeaveTheProgramUsable shows. After an update the same result means the
    // drive did not come back, so the connection is closed again.
    lib.nodes = {{0x10000001}};
    connect();
    // The drive started its new program and never came back.
    setFirmwareUpdateDialog([&](QWidget*) {
        session().setReconnectAfterUpdate(true);
        // The wizard asks for the reconnect, but the next scan finds an empty line.
        lib.nodes.clear();
        return 1;
    });
    frame->ribbon()->trigger(ID_BTN_FIRMWARE);
    EXPECT_EQ(session().handle(), -1);
    EXPECT_TRUE(session().drives().empty());
    EXPECT_FALSE(lib.open);
    EXPECT_FALSE(frame->IsTimerSet(IDT_STATUS_POLL));
    EXPECT_EQ(log()->description(0), "Device disconnected");
    EXPECT_EQ(frame->ribbonStatusBar()->element(0)->text(), "Disconnected");
}

// ---- Log pane ----

TEST_F(DriveFrameTest, ErrorCallbackLineFormats)
{
    // The line's parts: the index is padded to four places with blanks, so 0x0100 prints as "0x
    // 100"; the reason follows only when there is an abort code; and a result of -5 gives an empty
    // text, which the callback does not log.
    struct Case {
        int result;
        uint32_t abort;
        uint16_t index;
        uint8_t sub;
        const char* name;
        const char* line; // empty: nothing logged
    };
    const Case cases[] = {
        {-1000, 0x06020000, 0x6060, 0, "Modes Of Operation",
         "Index 0x6060 SubIndex 0x00(  Modes Of Operation ) : Object does not exist in the object "
         "dictionary."},
        {-1, 0, 0x0100, 0x12, "Low", "Index 0x 100 SubIndex 0x12(  Low )"},
        {-5, 0, 0x6041, 0, "Status Word", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SdoErrorLine(c.result, c.abort, c.index, c.sub, c.name), c.line);

    log()->ClearLines();
    SdoErrorCallback(-1000, 0x06020000, 0x6060, 0, "first");
    SdoErrorCallback(-1, 0, 0x6061, 0, "second");
    SdoErrorCallback(-5, 0, 0x6062, 0, "not logged");
    SdoErrorCallback(-1000, 0x06020000, 0x6063, 0, "third");
    ASSERT_EQ(log()->lineCount(), 3);
    EXPECT_TRUE(log()->description(0).contains("third"));
    EXPECT_TRUE(log()->description(2).contains("first"));
    EXPECT_EQ(log()->code(0), "Abort: 0x06020000");
    EXPECT_EQ(log()->code(1), "Abort: 0x00000000");

    // The line names the axis the access went to.
    const auto axis = CServoDriveV2::create(0, 1, 0x20000001u, 0.2071f, 2u, 1u, nullptr);
    LogObjectAbort(session(), *axis, 0x6060, 0, 0x06020000, "Modes Of Operation");
    EXPECT_EQ(log()->description(0),
              "[ Device 2 - Axis 2 ] Index 0x6060 SubIndex 0x00( Modes Of "
              "Operation ) : Object does not exist in the object dictionary.");
}

TEST_F(DriveFrameTest, ErrorCallbackFromAWorkerReachesTheLogInOrder)
{
    log()->ClearLines();
    // Transfers may run on a worker, but the log is a widget and belongs to the window's thread.
    // The callback therefore queues the lines, and they appear once that thread handles its
    // events.
    std::thread worker([] {
        for (int i = 0; i < 50; ++i)
            SdoErrorCallback(-1, 0, static_cast<uint16_t>(0x2000 + i), 0, "worker");
    });
    worker.join();
    EXPECT_EQ(log()->lineCount(), 0); // nothing touched the list from the worker
    QCoreApplication::processEvents();
    ASSERT_EQ(log()->lineCount(), 50);
    // The last of the 50 calls used index 0x2000 + 49 = 0x2031 and must be on top, with the first
    // at the bottom; the queue keeps the order.
    EXPECT_TRUE(log()->description(0).startsWith("Index 0x2031"));
    EXPECT_TRUE(log()->description(49).startsWith("Index 0x2000"));
}

TEST_F(DriveFrameTest, LogKeepsTheNewestLinesOnly)
{
    log()->ClearLines();
    // Writes the numbers 0 to kMaxLines + 4, five more than fit. The oldest five, 0 to 4, fall
    // out, which leaves "5" as the last line.
    for (int i = 0; i < COutputWnd::kMaxLines + 5; ++i)
        log()->AddMessageLine(QString::number(i));
    EXPECT_EQ(log()->lineCount(), COutputWnd::kMaxLines);
    EXPECT_EQ(log()->description(0), QString::number(COutputWnd::kMaxLines + 4));
    EXPECT_EQ(log()->description(COutputWnd::kMaxLines - 1), "5");
    EXPECT_EQ(log()->code(0), " ");
}

// ---- Device tree ----

TEST_F(DriveFrameTest, DeviceTreeShowsDevicesAndAxesAndSelects)
{
    // The fields are product code, version text, whether the product code read fails, and node id.
    // The ids 5 and 7 differ from the positions, so the texts show that "Device 1 (ID:5)" counts
    // from the position and adds the id.
    lib.nodes = {{0x20000001, "0.2071", false, 5}, {0x10000001, "0.2071", false, 7}};
    connect(drivemodel::kLinkSerial, "/dev/pts/7");
    CToolPane* pane = frame->toolPane();
    QTreeWidgetItem* root = pane->root();
    EXPECT_EQ(root->text(0), "COM");
    ASSERT_EQ(root->childCount(), 2);
    QTreeWidgetItem* twoAxis = root->child(0);
    EXPECT_EQ(twoAxis->text(0), "Device 1 (ID:5)");
    ASSERT_EQ(twoAxis->childCount(), 2);
    EXPECT_EQ(twoAxis->child(0)->text(0), "Axis1");
    EXPECT_EQ(twoAxis->child(1)->text(0), "Axis2");
    EXPECT_EQ(root->child(1)->text(0), "Device 2 (ID:7)");

    fw::MessageSpy spy;
    // Choosing the device stands for its first axis. That one is selected already, so neither this
    // nor the click on Axis1 announces a change.
    pane->tree()->setCurrentItem(twoAxis);
    EXPECT_EQ(pane->selectionText(), "Control Device 1 (ID:5)\n - Axis1");
    pane->tree()->setCurrentItem(twoAxis->child(0));
    EXPECT_TRUE(spy.receiversOf(WM_DRIVE_SELECTED).isEmpty());
    pane->tree()->setCurrentItem(twoAxis->child(1));
    EXPECT_EQ(spy.receiversOf(WM_DRIVE_SELECTED), QStringList{"CMainFrame"});
    EXPECT_EQ(session().currentDrive(), 1);
    EXPECT_EQ(session().currentNode(), 0);
    EXPECT_EQ(pane->selectionText(), "Control Device 1 (ID:5)\n - Axis2");
    // A device with a single axis has no axis items, so its own item selects its drive object,
    // index 2, and the text has no axis line.
    pane->tree()->setCurrentItem(root->child(1));
    EXPECT_EQ(session().currentDrive(), 2);
    EXPECT_EQ(session().currentNode(), 1);
    EXPECT_EQ(pane->selectionText(), "Control Device 2 (ID:7)");
    EXPECT_EQ(session().currentObjectTable(), session().drives()[2]->GetObjectList(0));
    // The root stands for the link and not for a drive, so choosing it leaves the selection alone.
    pane->tree()->setCurrentItem(root);
    EXPECT_EQ(session().currentDrive(), 2);

    frame->OnDisconnect();
    EXPECT_EQ(pane->root()->text(0), "");
    EXPECT_EQ(pane->root()->childCount(), 0);
}

// ---- Capture, trigger and unit settings ----

TEST(CaptureSettings, IntervalListFromTheSamplingRate)
{
    // The base period is 1000 / rate in milliseconds and the factor rate / 1000 in whole numbers.
    // The entries are multiples of the base period: 1, f/4, f/2, f, 2f, 5f, 10f and 20f, so with f
    // = 8 they are 1, 2, 4, 8, 16, 40, 80 and 160.
    struct Case {
        bool read;
        uint16_t rate;
        double base;
        int factor;
        std::array<int, 8> entries;
    };
    // At 500 Hz the factor is 0 and each entry is raised to 1, as an interval of 0 would sample
    // nothing. A rate of 0 would divide by zero, so it is treated like an unread one and gives the
    // 20 kHz list.
    const Case cases[] = {
        {true, 20000, 0.05, 20, {1, 5, 10, 20, 40, 100, 200, 400}},
        {true, 8000, 0.125, 8, {1, 2, 4, 8, 16, 40, 80, 160}},
        {true, 500, 2.0, 0, {1, 1, 1, 1, 1, 1, 1, 1}},
        {true, 0, 0.05, 20, {1, 5, 10, 20, 40, 100, 200, 400}},
        {false, 8000, 0.05, 20, {1, 5, 10, 20, 40, 100, 200, 400}},
    };
    for (const Case& c : cases) {
        const IntervalList l = IntervalListFor(c.read, c.rate);
        EXPECT_DOUBLE_EQ(l.basePeriod, c.base) << c.rate;
        EXPECT_EQ(l.baseFactor, c.factor) << c.rate;
        EXPECT_EQ(l.entries, c.entries) << c.rate;
    }
}

TEST(CaptureSettings, OnlyAnAbsentRateOrNoConnectionFallsBackToTheDefaultList)
{
    struct Case {
        bool connected;
        int result;
        uint32_t abort;
        bool known;
        double base;
    };
    // The flag known separates "the drive has no such object", where the default list is right,
    // from a failed read, where the same list would be a guess. The base period is 0.05 in both,
    // so the flag is what a caller has to look at.
    const Case cases[] = {
        {true, 0, 0, true, 0.1},             // read: 10 kHz
        {false, -1, 0, true, 0.05},          // no connection
        {true, -1, 0x06020000, true, 0.05},  // the drive has no such object
        {true, -1, 0x06010000, false, 0.05}, // refused
        {true, -5, 0, false, 0.05},          // nobody answered
        {true, -1, 0x08000000, false, 0.05}, // any other refusal
    };
    for (const Case& c : cases) {
        const IntervalList l = IntervalListAfterRead(c.connected, c.result, c.abort, 10000);
        EXPECT_EQ(l.known, c.known) << c.result << " " << std::hex << c.abort;
        EXPECT_DOUBLE_EQ(l.basePeriod, c.base) << c.result << " " << std::hex << c.abort;
    }
}

TEST(CaptureSettings, UnitTextsOverDimensionAndNotation)
{
    // Texts no unit table would produce, so a field that is carried over from before can be
    // recognised.
    const UnitTexts previous{"p", "v", "a", "j"};
    struct Case {
        UnitIndexes u;
        UnitTexts texts;
    };
    // The indexes are position, velocity and acceleration unit, then their exponents. An exponent
    // with a metric prefix goes into the unit, 66 with -3 giving "mm"; one without is written out,
    // 5 giving "m*10^5". Jerk follows the acceleration's unit and exponent. An unknown
    // acceleration unit such as 200 keeps the previous two texts.
    const Case cases[] = {
        {{66, 164, 164, -3, 0, 0}, {"mm", "RPM", "RPM/s", "RPM/s^2"}},
        {{66, 166, 166, 5, -6, 3}, {"m*10^5", "um/s", "km/s^2", "km/s^3"}},
        {{65, 241, 241, 0, 0, -2}, {"deg", "deg/s", "deg/s^2*10^-2", "deg/s^3*10^-2"}},
        {{65, 241, 252, 2, 1, 4}, {"deg*10^2", "deg/s*10^1", "count/s^2*10^4", "count/s^3*10^4"}},
        {{172, 252, 166, 0, 0, -9}, {"counts", "count/s", "nm/s^2", "nm/s^3"}},
        {{172, 164, 166, -1, 2, 1}, {"cnt*10^-1", "RPM*10^2", "dam/s^2", "dam/s^3"}},
        {{0, 200, 200, 0, 0, 0}, {"counts", "RPM", "a", "j"}},
        {{66, 166, 164, 2, -9, -1}, {"hm", "nm/s", "RPM/s*10^-1", "RPM/s^2*10^-1"}},
    };
    for (const Case& c : cases) {
        const UnitTexts t = UnitTextsFor(c.u, previous);
        EXPECT_EQ(t.position, c.texts.position);
        EXPECT_EQ(t.velocity, c.texts.velocity);
        EXPECT_EQ(t.acceleration, c.texts.acceleration);
        EXPECT_EQ(t.jerk, c.texts.jerk);
    }
}

TEST_F(DriveFrameTest, TriggerListAroundTheEdgeTriggerVersion)
{
    struct Case {
        const char* version;
        int items;
        const char* value;
    };
    // The last one has the level, for the refusals below.
    const Case cases[] = {{"0.20695", 3, "0"}, {"0.1", 3, "0"}, {"0.2070", 14, "-77"}};
    for (const Case& c : cases) {
        lib.nodes = {{0x10000001, c.version}};
        // Set before the connect, because the trigger list is filled while connecting. The mode
        // shown is 2, taken from the low bits of 0x12 without the axis in the others.
        bus.setValue(0x51FD, 0, 0x12); // mode 2 with an axis in the high bits
        bus.setValue(0x51F0, 0, static_cast<Uint32>(-77));
        connect();
        QComboBox* trigger = frame->ribbon()->comboBox(ID_CMB_TRIGGER);
        EXPECT_EQ(trigger->count(), c.items) << c.version;
        EXPECT_EQ(trigger->currentIndex(), 2) << c.version;
        EXPECT_EQ(frame->ribbon()->edit(ID_EDIT_TRIGGER_DATA)->text(), c.value) << c.version;
    }
    // A mode and level the drive refused select and show nothing.
    QComboBox* trigger = frame->ribbon()->comboBox(ID_CMB_TRIGGER);
    // Both reads are refused and the list is rebuilt by hand. An empty selection and an empty
    // level are shown, so a value left from the drive before is not taken for this drive's.
    bus.fail(AccessKind::Read, 0x51FD, 0, -1000, 0x06020000);
    bus.fail(AccessKind::Read, 0x51F0, 0, -1000, 0x06020000);
    frame->captureCommands().UpdateTriggerList();
    EXPECT_EQ(trigger->currentIndex(), -1);
    EXPECT_EQ(frame->ribbon()->edit(ID_EDIT_TRIGGER_DATA)->text(), "");
    EXPECT_FALSE(frame->captureCommands().captureSettings().triggerValue.has_value());
    EXPECT_EQ(frame->captureCommands().captureSettings().triggerMode, 1); // only shown, not taken
}

TEST_F(DriveFrameTest, TheRibbonsBoxesShowEachOfTheirItemsWhole)
{
    lib.nodes = {{0x10000001, "0.2070"}}; // every trigger of the list
    lib.samplingRate = 1000;              // intervals up to 20.00000 ms
    frame->show();                        // the window is up before the drive comes
    QTest::qWait(20);
    connect();
    // The default size and the smallest allowed one, since a narrow ribbon is where the boxes
    // would be squeezed first.
    for (const QSize size : {QSize(1600, 900), frame->minimumSize()}) {
        frame->resize(size);
        QTest::qWait(20);
        for (int id : {ID_CMB_TRIGGER, ID_CMB_INTERVAL_TIME, ID_CMB_BUF_SIZE}) {
            QComboBox* combo = frame->ribbon()->comboBox(id);
            ASSERT_NE(combo, nullptr);
            // Stepping through the items would otherwise run the handlers and change the trigger,
            // interval or buffer settings during the measurement.
            const QSignalBlocker block(combo);
            for (int i = 0; i < combo->count(); ++i) {
                combo->setCurrentIndex(i);
                // The field the current item is drawn in, as the style lays the box out.
                QStyleOptionComboBox option;
                option.initFrom(combo);
                option.currentText = combo->currentText();
                // Asks the style for the text field inside the box, because the box's full width
                // also contains the arrow button and the frame; text as wide as the box would be
                // cut.
                const QRect field = combo->style()->subControlRect(
                    QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
                EXPECT_GE(field.width(), combo->fontMetrics().horizontalAdvance(combo->itemText(i)))
                    << combo->accessibleName().toStdString() << ": "
                    << combo->itemText(i).toStdString() << " at " << size.width();
            }
        }
        // Boxes widened for the drive's items still leave every panel whole at the default size.
        if (size.width() == 1600) {
            const QStringList hidden = apptest::RibbonPartsOutOfViewWhenSettled(*frame->ribbon());
            EXPECT_TRUE(hidden.isEmpty()) << hidden.join("\n").toStdString();
        }
    }
}

TEST_F(DriveFrameTest, IntervalAndBufferChoicesSetTheRecordingTime)
{
    // At 8000 Hz the base period is 0.125 ms. The fourth entry is chosen at the start, 8 base
    // periods, which is 1 ms.
    lib.nodes = {{0x10000001}};
    lib.samplingRate = 8000;
    connect();
    auto* scope = dynamic_cast<ScopeStandIn*>(frame->scopePane());
    ASSERT_NE(scope, nullptr);
    QComboBox* interval = frame->ribbon()->comboBox(ID_CMB_INTERVAL_TIME);
    ASSERT_EQ(interval->count(), 8);
    EXPECT_EQ(interval->itemText(0), "0.12500");
    EXPECT_EQ(interval->currentIndex(), 3);
    EXPECT_EQ(frame->captureCommands().captureSettings().interval, 8);
    EXPECT_DOUBLE_EQ(scope->m_basePeriod, 0.125);

    // Entry 4 is 16 base periods, 2 ms. The second buffer size is two blocks of 250 samples, so
    // the recording takes 500 x 2 ms = 1000.00 ms.
    interval->setCurrentIndex(4);
    frame->captureCommands().OnCmbIntervalTime();
    EXPECT_EQ(scope->m_intervalTime, 16);
    frame->ribbon()->comboBox(ID_CMB_BUF_SIZE)->setCurrentIndex(1);
    frame->captureCommands().OnCmbBufSize();
    EXPECT_EQ(frame->captureCommands().captureSettings().bufferBlocks, 2);
    EXPECT_EQ(frame->ribbon()->edit(ID_EDIT_RECORDING_TIME)->text(), "1000.00");
    // No capture was going on so far, so the changes must not have stopped or started one.
    EXPECT_EQ(scope->stops, 0);

    // A capture going on is restarted with the new settings.
    scope->m_uploadPaused = false;
    scope->m_repeatRead = true;
    frame->captureCommands().OnCmbBufSize();
    EXPECT_EQ(scope->stops, 1);
    EXPECT_EQ(scope->repeatedReads, 1);

    // A drive without the sampling rate object samples at 20 kHz.
    lib.samplingRate.reset();
    lib.samplingRateAbort = 0x06020000;
    frame->captureCommands().UpdateScopeIntervalList();
    // The last entry is 400 base periods of 0.05 ms. The choice has gone back to the fourth entry,
    // 20 base periods, because the list was rebuilt.
    EXPECT_EQ(interval->itemText(7), "20.00000");
    EXPECT_EQ(frame->captureCommands().captureSettings().interval, 20);

    // The number at the start of the text is taken and the rest ignored.
    frame->ribbon()->edit(ID_EDIT_TRIGGER_DATA)->setText("-12abc");
    frame->captureCommands().OnEditTriggerData();
    EXPECT_EQ(frame->captureCommands().captureSettings().triggerValue, -12);

    // A level typed beyond 32 bits is the nearest limit, never a wrapped number.
    QLineEdit* level = frame->ribbon()->edit(ID_EDIT_TRIGGER_DATA);
    for (const auto& [typed, value] :
         {std::pair{"99999999999", INT32_MAX}, std::pair{"-99999999999", INT32_MIN}}) {
        // Typed by key into the selected field and confirmed with Return, as a user would, so the
        // field's own handling of the text is part of the test.
        level->selectAll();
        QTest::keyClicks(level, typed);
        QTest::keyClick(level, Qt::Key_Return);
        EXPECT_EQ(frame->captureCommands().captureSettings().triggerValue, value) << typed;
    }
}

// A sampling rate the drive refused is no rate: no interval time shows, and a capture reads it
// once more before it starts, or does not start.
TEST_F(DriveFrameTest, AnUnreadSamplingRateShowsNoIntervalsAndIsReadAgainBeforeACapture)
{
    lib.nodes = {{0x10000001}};
    // The rate is refused with an abort that does not mean a missing object, so the 20 kHz default
    // must not be assumed.
    lib.samplingRate.reset();
    lib.samplingRateAbort = 0x06010000;
    connect();
    auto* scope = dynamic_cast<ScopeStandIn*>(frame->scopePane());
    ASSERT_NE(scope, nullptr);
    // The scope calls this function before a capture, and the frame has to have set it; it is
    // asserted because calling an empty std::function would throw.
    ASSERT_TRUE(scope->m_confirmBasePeriod);
    QComboBox* interval = frame->ribbon()->comboBox(ID_CMB_INTERVAL_TIME);
    QLineEdit* time = frame->ribbon()->edit(ID_EDIT_RECORDING_TIME);
    EXPECT_EQ(interval->count(), 0);
    EXPECT_EQ(time->text(), "");
    EXPECT_FALSE(frame->captureCommands().intervalList().known);
    // A buffer size can be chosen without a rate, and the choice is kept, but the recording time
    // stays empty: it would need an interval that is not known.
    QTest::keyClick(frame->ribbon()->comboBox(ID_CMB_BUF_SIZE), Qt::Key_Home);
    EXPECT_EQ(time->text(), "");

    prompter.expectMessage("The drive's sampling rate could not be read: no capture is started.",
                           fw::IDOK);
    // The read is tried again and refused again, so the user is told and the false keeps the
    // capture from starting with a wrong time axis.
    EXPECT_FALSE(scope->m_confirmBasePeriod());
    EXPECT_TRUE(prompter.allAnswered());

    lib.samplingRate = 8000;
    // Now the read succeeds and the function also fills the list, the base period and the
    // recording time. The buffer chosen earlier is still in force: 250 samples x 1 ms = 250.00 ms.
    EXPECT_TRUE(scope->m_confirmBasePeriod());
    EXPECT_EQ(interval->count(), 8);
    EXPECT_EQ(interval->currentText(), "1.00000");
    EXPECT_DOUBLE_EQ(scope->m_basePeriod, 0.125);
    EXPECT_EQ(frame->captureCommands().captureSettings().interval, 8);
    EXPECT_EQ(time->text(), "250.00");
}

TEST_F(DriveFrameTest, TheRecordingTimeMatchesTheIntervalShownAfterAReconnect)
{
    lib.nodes = {{0x10000001}};
    connect();
    QComboBox* interval = frame->ribbon()->comboBox(ID_CMB_INTERVAL_TIME);
    QComboBox* buffer = frame->ribbon()->comboBox(ID_CMB_BUF_SIZE);
    QLineEdit* time = frame->ribbon()->edit(ID_EDIT_RECORDING_TIME);
    // End chooses the longest interval. With the buffer of 1000 samples chosen at the start, the
    // time is 1000 x 20 ms = 20000.00 ms.
    QTest::keyClick(interval, Qt::Key_End); // 20.00000 ms
    EXPECT_EQ(time->text(), "20000.00");
    QTest::keyClick(buffer, Qt::Key_Home); // 250 samples
    EXPECT_EQ(time->text(), "5000.00");

    // The reconnect rebuilds the interval list at its fourth entry; the buffer size stays.
    lib.samplingRate = 8000;
    connect();
    // The fourth entry is now 8 x 0.125 ms = 1 ms. A recording time computed before the list was
    // rebuilt would still show 5000.00.
    EXPECT_EQ(interval->currentText(), "1.00000");
    EXPECT_EQ(buffer->currentText(), "250");
    EXPECT_EQ(time->text(), "250.00");
}

TEST_F(DriveFrameTest, ScopeMessagesAndCommandsReachTheScopePane)
{
    auto* scope = dynamic_cast<ScopeStandIn*>(frame->scopePane());
    ASSERT_NE(scope, nullptr);
    fw::SendMessage(frame, WM_SCOPE_CURRENT_TUNED);
    fw::SendMessage(frame, WM_SCOPE_VELOCITY_TUNED);
    fw::SendMessage(frame, WM_SCOPE_STOP);
    fw::SendMessage(frame, WM_SCOPE_REARM); // repeat off: nothing
    // The same message now leads to a repeated read, so it is this option, and not the message
    // alone, that starts the next capture.
    scope->m_repeatRead = true;
    fw::SendMessage(frame, WM_SCOPE_REARM);
    EXPECT_EQ(scope->currentTunings, 1);
    EXPECT_EQ(scope->velocityTunings, 1);
    EXPECT_EQ(scope->stops, 1);
    EXPECT_EQ(scope->repeatedReads, 1);
    for (int id : {ID_CHK_TRACK1, ID_CHK_TRACK2, ID_CHK_SYNC_LINE, ID_BTN_SAVE, ID_BTN_OPEN_SCOPE2,
                   ID_CAHNNEL_BTN})
        frame->ribbon()->trigger(id);
    EXPECT_TRUE(scope->m_trackLine1);
    EXPECT_TRUE(scope->m_trackLine2);
    EXPECT_TRUE(scope->m_synchronize);
    EXPECT_EQ(scope->redraws, 2);
    // The sum is enough here; EveryRibbonCommandHasItsHandlersEffect checks the three counters one
    // by one.
    EXPECT_EQ(scope->saves + scope->loads + scope->channelDialogs, 3);
}

TEST_F(DriveFrameTest, UnitTextsAreWrittenIntoTheObjectTable)
{
    lib.nodes = {{0x10000001}};
    // Set before the connect, since the unit objects are read while connecting. The exponent -3 is
    // stored as the byte 0xFD in a wider value, so it has to be taken as a signed byte to give
    // "mm".
    bus.setValue(0x608A, 0, 66);
    bus.setValue(0x6089, 0, static_cast<Uint32>(static_cast<uint8_t>(-3)));
    bus.setValue(0x608C, 0, 166);
    bus.setValue(0x608E, 0, 166);
    connect();
    EXPECT_EQ(frame->captureCommands().unitTexts().position, "mm");
    EXPECT_EQ(frame->captureCommands().unitTexts().velocity, "m/s");
    ASSERT_NE(session().currentObjectTable(), nullptr);
    // Counts the entries compared, so that a table without either object cannot let the loop pass
    // unnoticed.
    int checked = 0;
    for (const CanOpenSdoInfo& e : *session().currentObjectTable()) {
        if (e.m_index == 0x607A) {
            EXPECT_EQ(e.m_unit, "mm");
            ++checked;
        }
        if (e.m_index == 0x60FF) {
            EXPECT_EQ(e.m_unit, "m/s");
            ++checked;
        }
    }
    EXPECT_GT(checked, 0);
}

// Selecting an axis writes the unit texts into that axis's object table, not the one before.
TEST_F(DriveFrameTest, SelectingAnAxisGivesItsOwnTableItsUnitTexts)
{
    lib.nodes = {{0x20000001}};
    constexpr Uint16 kAxis2 = 0x800;
    // The two axes get different units, so a text written into the wrong table can be told from
    // the right one.
    bus.setValue(0x608A, 0, 0x42); // axis 1: millimetres
    bus.setValue(0x6089, 0, static_cast<Uint32>(static_cast<uint8_t>(-3)));
    bus.setValue(0x608A + kAxis2, 0, 0x41); // axis 2: degrees
    bus.setValue(0x6089 + kAxis2, 0, 0);
    connect();
    // Finds the target position entry of either axis by its low index bits, 0x607A or 0x687A. A
    // table without one gives "(none)", which matches none of the expected units.
    auto unitOf = [](SdoInfoList* table) {
        for (const CanOpenSdoInfo& e : *table)
            if ((e.m_index & 0x7FF) == 0x07A)
                return e.m_unit;
        return std::string("(none)");
    };
    SdoInfoList* axis1 = session().drives()[0]->GetObjectList(0);
    SdoInfoList* axis2 = session().drives()[1]->GetObjectList(0);
    EXPECT_EQ(unitOf(axis1), "mm");

    CToolPane* pane = frame->toolPane();
    // Selected through the tree, the way a user does it, so the whole path from the click to the
    // unit texts is run.
    pane->tree()->setCurrentItem(pane->root()->child(0)->child(1));
    EXPECT_EQ(session().currentObjectTable(), axis2);
    EXPECT_EQ(unitOf(axis2), "deg");
    EXPECT_EQ(unitOf(axis1), "mm");
}

// The second generation's tuning and homing objects repeat per axis like the profile objects:
// every axis's copy shows the user units, as the first axis's does.
TEST_F(DriveFrameTest, EveryAxisCopyOfAUserUnitObjectShowsTheUserUnit)
{
    lib.nodes = {{0x20000001}};
    constexpr Uint16 kAxis2 = 0x800;
    // Both axes get the same units here, so the texts kept by the frame describe either axis, and
    // the second axis's table can be compared with them directly.
    for (Uint16 axis : {Uint16{0}, kAxis2}) {
        bus.setValue(0x608A + axis, 0, 0x42); // millimetres
        bus.setValue(0x6089 + axis, 0, static_cast<Uint32>(static_cast<uint8_t>(-3)));
        bus.setValue(0x608C + axis, 0, 166);
        bus.setValue(0x608E + axis, 0, 166);
    }
    connect();
    CToolPane* pane = frame->toolPane();
    ASSERT_EQ(session().drives().size(), 2u);
    ASSERT_NE(pane->root()->child(0), nullptr);
    ASSERT_EQ(pane->root()->child(0)->childCount(), 2);
    pane->tree()->setCurrentItem(pane->root()->child(0)->child(1));
    SdoInfoList* axis2 = session().drives()[1]->GetObjectList(0);
    ASSERT_EQ(session().currentObjectTable(), axis2);

    const UnitTexts& units = frame->captureCommands().unitTexts();
    // An empty unit text would equal an empty table entry and make the comparisons below
    // meaningless.
    ASSERT_FALSE(units.position.isEmpty());
    struct Case {
        Uint16 index;
        const QString* unit;
    };
    const Case cases[] = {
        {0x2210, &units.acceleration}, {0x2211, &units.velocity}, {0x2212, &units.position},
        {0x2403, &units.position},     {0x607A, &units.position}, {0x60FF, &units.velocity},
    };
    // Looks up each object at its second-axis index, for example 0x2210 + 0x800 = 0x2A10. The end
    // is asserted against before the entry is used.
    for (const Case& c : cases) {
        const auto entry = std::find_if(axis2->begin(), axis2->end(), [&](const auto& e) {
            return e.m_index == c.index + kAxis2 && e.m_subIndex == 0;
        });
        ASSERT_NE(entry, axis2->end()) << std::hex << c.index + kAxis2;
        EXPECT_EQ(entry->m_unit, c.unit->toStdString()) << std::hex << c.index + kAxis2;
    }
}

// A typed access by data type moves the type's width and reads back its sign; a type without a
// typed access (not writable, text, no type) sends nothing and fails.
TEST_F(DriveFrameTest, TypedAccessByDataTypeHasTheWidthAndSignOfTheType)
{
    lib.nodes = {{0x20000001}};
    lib.setObject(0, 0x2000, 0, 0);
    connect();
    ASSERT_GE(session().handle(), 0);
    struct Case {
        uint8_t type;
        int64_t value;
        unsigned size;
        uint32_t bits;
    };
    // Each row gives the value written, the bytes sent and the bit pattern on the line. Values at
    // the sign limit are used: -2 as a 16-bit type travels as 0xFFFE and must come back as -2,
    // while 0x8000 in an unsigned type must not turn negative.
    const Case cases[] = {
        {odtables::kInt8, -1, 1, 0xFF},
        {odtables::kUint8, 255, 1, 0xFF},
        {odtables::kUint8Hex, 0x80, 1, 0x80},
        {odtables::kInt16, -2, 2, 0xFFFE},
        {odtables::kUint16, 0xFFFF, 2, 0xFFFF},
        {odtables::kUint16Hex, 0x8000, 2, 0x8000},
        {odtables::kInt32, INT32_MIN, 4, 0x80000000},
        {odtables::kUint32, 0xFFFFFFFF, 4, 0xFFFFFFFF},
        {odtables::kUint32Hex, 0x80000000, 4, 0x80000000},
    };
    for (const Case& c : cases) {
        lib.transfers.clear();
        // Starts at 1 so that the check for 0 shows the call wrote the abort code and did not
        // leave the variable as it was.
        uint32_t abort = 1;
        EXPECT_GE(session().WriteTypedObject(0, 0x2000, 0, c.type, c.value, &abort), 0);
        EXPECT_EQ(abort, 0u);
        const TypedRead r = ReadTypedObject(session().handle(), 0, 0x2000, 0, c.type);
        EXPECT_TRUE(r.read) << int(c.type);
        EXPECT_EQ(r.value, c.value) << int(c.type);
        // One write and one read; both must have used the type's size, as a drive may refuse an
        // access of the wrong length.
        ASSERT_EQ(lib.transfers.size(), 2u) << int(c.type);
        for (const ObjectTransfer& t : lib.transfers) {
            EXPECT_EQ(t.size, c.size) << int(c.type);
            EXPECT_EQ(t.bits, c.bits) << int(c.type);
        }
    }
    // Includes two type numbers without a typed access of their own, so the refusal has to be the
    // default and not a list of known exceptions.
    for (uint8_t type : {uint8_t(odtables::kNotWritable), uint8_t(odtables::kString), uint8_t(11),
                         uint8_t(0xFF)}) {
        lib.transfers.clear();
        uint32_t abort = 1;
        EXPECT_EQ(session().WriteTypedObject(0, 0x2000, 0, type, 5, &abort), kResultNoTypedAccess)
            << int(type);
        EXPECT_EQ(abort, 0u);
        const TypedRead r = ReadTypedObject(session().handle(), 0, 0x2000, 0, type);
        EXPECT_EQ(r.result, kResultNoTypedAccess) << int(type);
        EXPECT_FALSE(r.read) << int(type);
        EXPECT_TRUE(lib.transfers.empty()) << int(type);
    }
    // The refusals were made before anything was sent, so they must not be taken for a drive that
    // did not answer.
    EXPECT_FALSE(session().linkLost());
}

// Each ribbon command reaches the frame's own handler: triggered through the ribbon on a
// connected drive, it shows the handler's effect.
TEST_F(DriveFrameTest, EveryRibbonCommandHasItsHandlersEffect)
{
    auto* scope = dynamic_cast<ScopeStandIn*>(frame->scopePane());
    ASSERT_NE(scope, nullptr);
    int parameterDialogs = 0;
    int firmwareDialogs = 0;
    // The comma expression counts the call and then returns 0, so the frame sees a dialog that
    // ended without a result and does nothing more.
    setParameterDialog([&](QWidget*, int, const QString&) { return ++parameterDialogs, 0; });
    setFirmwareUpdateDialog([&](QWidget*) { return ++firmwareDialogs, 0; });
    fw::Ribbon* r = frame->ribbon();
    struct Case {
        int id;
        // Runs after the connect and right before the trigger: scripts the answers a command asks
        // for or sets up the state that its check compares against.
        std::function<void()> arrange;
        std::function<void()> check;
    };
    const auto none = [] {};
    int opensBefore = 0;
    bool visibleBefore = false;
    std::vector<Case> cases;
    for (int id = ID_VIEW_APPLOOK_OFF_2007_BLUE; id <= ID_VIEW_APPLOOK_WINDOWS_7; ++id)
        cases.push_back({id, none, [id] { EXPECT_EQ(g_applicationLook, id); }});
    // Adds a case for a command that shows or hides a widget. The getter is copied into the
    // lambdas because they run after this helper has returned, and it fetches the widget at that
    // time; visibleBefore is a variable of the test and may be captured by reference.
    const auto toggles = [&](int id, std::function<QWidget*()> widget) {
        cases.push_back(
            {id, [&visibleBefore, widget] { visibleBefore = widget()->isVisible(); },
             [&visibleBefore, widget] { EXPECT_NE(widget()->isVisible(), visibleBefore); }});
    };
    // Order matters in one place: the interval case expects 20 ms x 1000 samples = 20000.00 and so
    // has to come before the case that sets the smallest buffer, since the buffer size outlives
    // the reconnects between the cases.
    cases.insert(
        cases.end(),
        {
            {ID_APP_ABOUT, [&] { prompter.expectDialog("CAboutDlg", QDialog::Accepted); }, none},
            {ID_CONNECT_BTN,
             [&] {
                 opensBefore = static_cast<int>(lib.opens.size());
                 session().setReconnectAfterUpdate(true);
             },
             [&] {
                 // Compared with the count taken just before the trigger, because the loop's own
                 // connects also add to the list of opens.
                 EXPECT_EQ(lib.opens.size(), static_cast<std::size_t>(opensBefore + 1));
                 session().setReconnectAfterUpdate(false);
             }},
            {ID_DISCONNECT_BTN, none, [this] { EXPECT_EQ(session().handle(), -1); }},
            {ID_BTN_RESET,
             [&] { prompter.expectMessage("Do you want to reset the all parameters?", fw::IDNO); },
             none},
            {ID_BTN_STORE_PARM, [&] { prompter.expectMessage("drive FALSH memory?", fw::IDNO); },
             none},
            {ID_BTN_PARM_EXPORT, none, [&] { EXPECT_EQ(parameterDialogs, 1); }},
            {ID_BTN_PARM_IMPORT, [&] { prompter.expectOpenFile(""); }, none},
            {ID_BTN_ENABLE, none,
             [&] {
                 EXPECT_EQ(controlwordsOf(0x6040), (std::vector<uint16_t>{6, 7, 15}));
             }},
            {ID_BTN_HALT, [&] { bus.setValue(0x6040, 0, 0x000F); },
             [&] {
                 EXPECT_EQ(controlwordsOf(0x6040), (std::vector<uint16_t>{0x010F, 0x000F}));
             }},
            {ID_BTN_QUICK_STOP, none,
             [&] { EXPECT_EQ(controlwordsOf(0x6040), (std::vector<uint16_t>{2})); }},
            {ID_BTN_ERROR_RESET, none,
             [&] { EXPECT_EQ(controlwordsOf(0x6040), (std::vector<uint16_t>{0x80})); }},
            {ID_BTN_FIRMWARE, none, [&] { EXPECT_EQ(firmwareDialogs, 1); }},
            {ID_BTN_LOG_CLEAR, none, [&] { EXPECT_EQ(log()->lineCount(), 0); }},
            {ID_BTN_SAVE, none, [&] { EXPECT_EQ(scope->saves, 1); }},
            {ID_BTN_OPEN_SCOPE2, none, [&] { EXPECT_EQ(scope->loads, 1); }},
            {ID_CAHNNEL_BTN, none, [&] { EXPECT_EQ(scope->channelDialogs, 1); }},
            {ID_CHK_TRACK1, none, [&] { EXPECT_TRUE(scope->m_trackLine1); }},
            {ID_CHK_TRACK2, none, [&] { EXPECT_TRUE(scope->m_trackLine2); }},
            {ID_CHK_SYNC_LINE, none, [&] { EXPECT_TRUE(scope->m_synchronize); }},
            {ID_CMB_TRIGGER, [&] { r->comboBox(ID_CMB_TRIGGER)->setCurrentIndex(0); },
             [&] { EXPECT_EQ(frame->captureCommands().captureSettings().triggerMode, 0); }},
            {ID_EDIT_TRIGGER_DATA, [&] { r->edit(ID_EDIT_TRIGGER_DATA)->setText("1234"); },
             [&] { EXPECT_EQ(frame->captureCommands().captureSettings().triggerValue, 1234); }},
            {ID_CMB_INTERVAL_TIME, [&] { r->comboBox(ID_CMB_INTERVAL_TIME)->setCurrentIndex(7); },
             [&] { EXPECT_EQ(r->edit(ID_EDIT_RECORDING_TIME)->text(), "20000.00"); }},
            {ID_CMB_BUF_SIZE, [&] { r->comboBox(ID_CMB_BUF_SIZE)->setCurrentIndex(0); },
             [&] { EXPECT_EQ(frame->captureCommands().captureSettings().bufferBlocks, 1); }},
        });
    toggles(ID_BTN_OBJECT_DIC, [&] { return static_cast<QWidget*>(frame->objectList()); });
    toggles(ID_BTN_SOCPE, [&] { return static_cast<QWidget*>(frame->scopeDock()); });
    toggles(ID_BTN_CAPTION_BAR, [&] { return static_cast<QWidget*>(frame->captionBar()); });
    toggles(ID_BTN_LOG, [&] { return static_cast<QWidget*>(frame->outputDock()); });

    std::set<int> covered;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        lib.nodes = {{0x10000001}};
        // Each case starts from a fresh connection, so the disconnect case and a changed servo
        // state do not reach into the next. It also puts a line into the log, which gives the log
        // clear something to remove.
        connect();
        // Switched off and not in fault: the enable command then walks up and does not switch off,
        // and the reset and store commands ask their plain question rather than the one about a
        // servo that is on.
        bus.setValue(0x6041, 0, 0x40);
        bus.controlwords.clear();
        c.arrange();
        EXPECT_TRUE(r->trigger(c.id));
        c.check();
        EXPECT_TRUE(prompter.allAnswered());
        covered.insert(c.id);
    }
    // Every command but the recording time, which only shows a value.
    for (const RibbonCommand& c : RibbonCommands()) {
        if (c.id == ID_EDIT_RECORDING_TIME) {
            // Triggering a field that only displays must report that there is no handler.
            EXPECT_FALSE(r->trigger(c.id));
        } else {
            EXPECT_TRUE(covered.count(c.id)) << c.id << " " << c.text;
        }
    }
}

// The View Option boxes toggled as a screen reader does: each toggle switches the scope pane's
// option once, and the box shows the option the pane has.
TEST_F(DriveFrameTest, AScreenReadersToggleOfAViewOptionSwitchesItOnce)
{
    auto* scope = dynamic_cast<ScopeStandIn*>(frame->scopePane());
    ASSERT_NE(scope, nullptr);
    // Pairs each box with the member of the scope pane it stands for, so that the same steps can
    // run on the three of them.
    const std::pair<int, bool ScopeLink::*> options[] = {
        {ID_CHK_TRACK1, &ScopeLink::m_trackLine1},
        {ID_CHK_TRACK2, &ScopeLink::m_trackLine2},
        {ID_CHK_SYNC_LINE, &ScopeLink::m_synchronize}};
    for (const auto& [id, option] : options) {
        QCheckBox* box = frame->ribbon()->checkBox(id);
        ASSERT_NE(box, nullptr);
        SCOPED_TRACE(box->text().toStdString());
        // The query may return null for a widget without accessibility support, and so may the
        // action interface; both are asserted before they are used.
        QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(box);
        ASSERT_NE(reader, nullptr);
        ASSERT_NE(reader->actionInterface(), nullptr);
        const bool before = scope->*option;
        // Toggled twice, to the other state and back. If one toggle ran the handler twice, the
        // option would be back at its old value and differ from on, while the box alone might
        // still look right.
        for (bool on : {!before, before}) {
            reader->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
            EXPECT_EQ(scope->*option, on);
            EXPECT_EQ(box->isChecked(), on);
        }
    }
}
