// A scripted session through the program's window against a simulated two-axis drive: connect,
// select each axis, poll ticks, servo on, halt, quick stop, error reset, a parameter export and
// disconnect. It records, step by step, the prompts asked, every SDO access the drive served and
// the frame's messages (new log pane lines, changed status texts), and compares the whole trace
// with the golden file beside this test, so a change in the order of drive accesses or in what the
// frame says shows as a line of difference.
//
// To regenerate the golden file after an intended change, run the test with
// TRELM_REGENERATE_SESSION_TRACE=1; it writes the trace over tests/gui_e2e/golden/session_trace.txt.
//
// What varies from run to run stays out of the trace: timestamps (of the journal and of files),
// heartbeat and other non-SDO frames (they come on the drive's own clock), and the folder and
// channel names of the test's temporary folder; of the exported file only its line count, as its
// values are the reads already in the trace.
// The drive model runs on a manual clock and the program's timers only fire by hand, so the number
// of polls until the drive reaches a state depends on the script alone, never on real time.
#include "app/frame/output_wnd.h"
#include "app/parameters/parameter_dlg.h"
#include "app/frame/resource_ids.h"
#include "app/session/drive_session.h"
#include "app/frame/tool_pane.h"
#include "framework/caption_bar.h"
#include "framework/ribbon.h"
#include "framework/status_bar.h"
#include "tests/framework/qt_test_env.h"
#include "tests/gui_e2e/frame_sim_fixture.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <vector>

using namespace app::session;
using namespace app::parameters;
using namespace app::frame;

#ifndef TRELM_SESSION_TRACE_GOLDEN
#error "TRELM_SESSION_TRACE_GOLDEN names the golden trace file"
#endif

namespace {

constexpr uint8_t kNode = 2;

std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

class SessionTraceE2e : public ::testing::Test, public e2e::FrameSim {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(makeDir("trelm-trace-e2e-"));
        drivesim::NodeConfig node;
        node.id = kNode;
        node.productCode = 0x20000001; // second generation, two axes
        node.deviceName = "Two-axis drive";
        node.dictionary = drivesim::DictionaryKind::Tables;
        sim.addNode(node);
        serve(e2e::Transport::Vcan, "trace0");
        // The drive moves only when the script says; the enable walk's waits advance it.
        sim.setManualClock(true);
        setServoSleep([this](int ms) { sim.advanceClock(static_cast<uint32_t>(ms)); });
        ASSERT_TRUE(openProgram(prompter));
        frame->show();
        QCoreApplication::sendPostedEvents();
        takeStatus(); // the texts of the idle window are the starting point, not a change
    }
    void TearDown() override
    {
        close(e2e::Leave::AsIs);
        setServoSleep(nullptr);
        EXPECT_TRUE(prompter.allAnswered());
    }

    // --- The script's means: the user's input on the real widgets. ---

    void click(int commandId)
    {
        frame->ribbon()->updateCommandUi();
        QToolButton* button = frame->ribbon()->button(commandId);
        ASSERT_NE(button, nullptr) << commandId;
        ASSERT_TRUE(button->isEnabled()) << button->text().toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
    }
    void selectInTree(QTreeWidgetItem* item)
    {
        clickTreeItem(item);
        ASSERT_EQ(frame->toolPane()->tree()->currentItem(), item);
    }
    void poll() { ASSERT_TRUE(frame->FireTimer(IDT_STATUS_POLL)); }
    // Polls while the drive model advances a millisecond at a time until the condition holds, at
    // most 200 polls.
    void pollUntil(const std::function<bool()>& done)
    {
        for (int i = 0; i < 200 && !done(); ++i) {
            poll();
            sim.advanceClock(1);
        }
        ASSERT_TRUE(done());
    }
    QString stateText() const { return frame->ribbonStatusBar()->extendedElement(1)->text(); }

    // --- The trace. ---

    // Ends a step: appends what happened since the last one under the step's name.
    void step(const std::string& name)
    {
        trace << "== " << name << "\n";
        const auto& seen = prompter.seen();
        for (; promptsSeen < seen.size(); ++promptsSeen)
            trace << "prompt " << promptKind(seen[promptsSeen].kind) << " "
                  << seen[promptsSeen].text.toStdString() << "\n";
        for (const auto& r : sim.sdoJournal()) {
            char line[96];
            std::snprintf(line, sizeof line, "sdo %u %s %04X:%02X %08X", r.node,
                          r.write ? "W" : "R", r.index, r.sub, r.value);
            trace << line;
            if (!r.text.empty())
                trace << " \"" << r.text << "\"";
            if (r.abortCode)
                trace << " abort " << std::hex << r.abortCode << std::dec;
            trace << "\n";
        }
        sim.clearJournal();
        // The log pane puts its newest line on top: the new lines, oldest first.
        COutputWnd* log = frame->outputWnd();
        const int added = log->lineCount() - logLines;
        for (int row = added - 1; row >= 0; --row)
            trace << "log [" << log->code(row).trimmed().toStdString() << "] "
                  << log->description(row).toStdString() << "\n";
        logLines = log->lineCount();
        trace << takeStatus();
    }
    // The status texts that changed since the last call.
    std::string takeStatus()
    {
        std::vector<std::pair<std::string, QString>> now;
        now.emplace_back("caption", frame->captionBar()->text());
        fw::RibbonStatusBar* bar = frame->ribbonStatusBar();
        for (int i = 0; i < bar->elementCount(); ++i)
            now.emplace_back("status " + std::to_string(i), bar->element(i)->text());
        for (int i = 0; i < bar->extendedElementCount(); ++i)
            now.emplace_back("status+" + std::to_string(i), bar->extendedElement(i)->text());
        now.emplace_back("enable button", frame->ribbon()->commandText(ID_BTN_ENABLE));
        std::string out;
        for (const auto& [name, text] : now) {
            if (status[name] != text)
                out += name + ": " + text.toStdString() + "\n";
            status[name] = text;
        }
        return out;
    }
    static const char* promptKind(fw::ScriptedPrompter::Kind kind)
    {
        switch (kind) {
        case fw::ScriptedPrompter::Kind::Message: return "message";
        case fw::ScriptedPrompter::Kind::OpenFile: return "open-file";
        case fw::ScriptedPrompter::Kind::SaveFile: return "save-file";
        case fw::ScriptedPrompter::Kind::Dialog: return "dialog";
        }
        return "?";
    }

    fw::ScriptedPrompter prompter{e2e::failOnUnexpected()};
    std::ostringstream trace;
    size_t promptsSeen = 0;
    int logLines = 0;
    std::map<std::string, QString> status;
};

TEST_F(SessionTraceE2e, AScriptedSessionGivesTheRecordedTrace)
{
    // Connect: the dialog opens with the workspace's link and range, the user presses OK.
    const QString channel = vcanChannel("trace0");
    ASSERT_FALSE(channel.isEmpty());
    ini->deviceType = 1;
    ini->idBegin = 1;
    ini->idEnd = 4;
    frame->setConnectionSettings(linkSettings(e2e::Transport::Vcan, 1, 4));
    ConnectionSettings s = frame->connectionSettings();
    s.channel = channel;
    frame->setConnectionSettings(s);
    prompter.expectDialog("CConnectDlg", QDialog::Accepted, [&](QDialog& d) {
        auto& dlg = static_cast<CConnectDlg&>(d);
        EXPECT_EQ(dlg.channelList()->currentText(), channel);
        auto* buttons = dlg.findChild<QDialogButtonBox*>();
        ASSERT_NE(buttons, nullptr);
        QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
    });
    click(ID_CONNECT_BTN);
    ASSERT_GE(session().handle(), 0);
    step("connect");

    QTreeWidgetItem* device = frame->toolPane()->root()->child(0);
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(device->childCount(), 2);
    for (int tick = 0; tick < 3; ++tick)
        poll();
    step("three poll ticks");

    // Each axis in turn, polled on its own. The first axis is current after the connection, so
    // the second comes first and the commands below run on it.
    for (int axis : {1, 0, 1}) {
        selectInTree(device->child(axis));
        ASSERT_EQ(session().currentDrive(), axis);
        step("select axis " + std::to_string(axis + 1));
        for (int tick = 0; tick < 2; ++tick)
            poll();
        step("two poll ticks on axis " + std::to_string(axis + 1));
    }

    // The second axis: on, halt, quick stop, off.
    click(ID_BTN_ENABLE);
    step("servo on");
    pollUntil([this] { return servoText() == "Servo On"; });
    step("poll until servo on");
    click(ID_BTN_HALT);
    step("halt");
    click(ID_BTN_QUICK_STOP);
    step("quick stop");
    pollUntil([this] { return stateText() == "Quick STOP"; });
    step("poll until quick stop");
    click(ID_BTN_ENABLE); // the button reads "Disable"
    pollUntil([this] { return servoText() == "Servo Off"; });
    step("servo off");

    // A fault the drive raises is shown, then reset.
    sim.withNode(kNode, [](drivesim::Node& n) { n.axis(1)->raiseFault(0x2310); });
    pollUntil([this] { return stateText() == "Error"; });
    step("poll until the drive's fault shows");
    click(ID_BTN_ERROR_RESET);
    step("error reset");
    pollUntil([this] { return stateText() != "Error"; });
    step("poll until the fault is gone");

    // A parameter export of the selected drive, read whole and saved.
    const QString exportPath = QString::fromStdString(dir) + "/export";
    prompter.expectDialog("CParameterDlg", QDialog::Accepted, [](QDialog& d) {
        auto& dlg = static_cast<CParameterDlg&>(d);
        RowJob& job = dlg.rowJob();
        while (job.Running())
            job.FireTimer(job.timerId());
        QPushButton* save = nullptr;
        for (QPushButton* b : dlg.findChildren<QPushButton*>())
            if (b->text() == "Save File")
                save = b;
        ASSERT_NE(save, nullptr);
        ASSERT_TRUE(save->isEnabled());
        QTest::mouseClick(save, Qt::LeftButton);
    });
    prompter.expectSaveFile(exportPath);
    click(ID_BTN_PARM_EXPORT);
    const std::string exported = e2e::readFile((exportPath + ".ntpf").toStdString());
    step("parameter export");
    trace << "export file: " << splitLines(exported).size() << " lines\n";
    poll();
    step("a poll tick after the export");

    click(ID_DISCONNECT_BTN);
    EXPECT_EQ(session().handle(), -1);
    step("disconnect");

    const std::string actual = trace.str();
    const std::string golden = TRELM_SESSION_TRACE_GOLDEN;
    if (getenv("TRELM_REGENERATE_SESSION_TRACE")) {
        std::ofstream(golden, std::ios::binary) << actual;
        GTEST_SKIP() << "wrote " << golden;
    }
    // The trace of this run, for a diff against the golden file when they differ.
    const std::string written =
        QDir(testenv::outputDir()).filePath("session_trace.txt").toStdString();
    std::ofstream(written, std::ios::binary) << actual;
    const auto want = splitLines(e2e::readFile(golden));
    const auto got = splitLines(actual);
    ASSERT_FALSE(want.empty()) << "no golden trace at " << golden;
    for (size_t i = 0; i < std::min(want.size(), got.size()); ++i)
        ASSERT_EQ(got[i], want[i])
            << "first difference at line " << i + 1 << "; this run's trace is " << written;
    EXPECT_EQ(got.size(), want.size()) << "this run's trace is " << written;
}

} // namespace
