// The scope pane in the program against a simulated drive in process: live sampling, and a
// triggered capture of a profile move over the virtual CAN channel and TCP that gives the same
// records on both, saved to a scope file and loaded again.
#include "drivelink/include/NvkMotionSdk.h"
#include "scope/scope_dlg.h"
#include "scope/scope_globals.h"
#include "tests/gui_e2e/frame_sim_fixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPixmap>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;
using e2e::Transport;

// The program with the scope pane, connected to one simulated drive.
class Program : public e2e::FrameSim {
public:
    explicit Program(Transport transport, fw::ScriptedPrompter& prompter)
    {
        if (!makeDir("trelm-scope-e2e-"))
            throw std::runtime_error("mkdtemp");
        drivesim::NodeConfig node;
        node.id = 1;
        sim.addNode(node);
        serve(transport, "scope0");

        FrameParts parts;
        parts.makeScopePane = [](const ScopeCaptureSettings& capture, QWidget* parent) {
            return new CScopeDlg(capture, parent);
        };
        if (!openProgram(prompter, parts))
            throw std::runtime_error("no main window");
        if (transport == Transport::Vcan)
            commLibrary().GetNumberOfCanChannels(1);
        connect(linkSettings(transport, 1, 1));
        pane = static_cast<CScopeDlg*>(frame->scopePane());
    }
    ~Program() { close(); }

    // Records the standard signals on channels 0..2 (position, velocity, actual current).
    void recordStandardSignals()
    {
        CDeviceManager* drive = SelectedDrive();
        const unsigned wanted[3] = {kSignalPositionActualValue, kSignalActualVelocity,
                                    kSignalActualCurrent};
        g_scopeChannels.enabled = {0, 0, 0, 0, 0, 0, 0, 0};
        for (int ch = 0; ch < 3; ++ch) {
            uint32_t mapping = 0, position = 0;
            ASSERT_TRUE(drive->FindTraceChannel(wanted[ch], &mapping, &position));
            g_scopeChannels.enabled[std::size_t(ch)] = 1;
            g_scopeChannels.signal[std::size_t(ch)] = int32_t(position);
            g_scopeChannels.graph[std::size_t(ch)] = ch;
            g_scopeChannels.scale[std::size_t(ch)] = 9;
        }
        pane->engine().ApplyChannelConfig();
    }
    void enable(int8_t mode)
    {
        uint32_t abort = 0;
        nvks_WriteInt8Object(g_commHandle, 0, 0x6060, 0, mode, &abort, 0);
        nvks_WriteUint16Object(g_commHandle, 0, 0x6040, 0, 0x06, &abort, 0);
        nvks_WriteUint16Object(g_commHandle, 0, 0x6040, 0, 0x0F, &abort, 0);
    }
    template <class Pred> bool until(Pred pred, std::chrono::milliseconds limit = 20s)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!pred()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(2ms);
        }
        return true;
    }

    CScopeDlg* pane = nullptr;
};

class ScopeProgramE2e : public testing::Test {
protected:
    void TearDown() override { EXPECT_TRUE(prompter.allAnswered()); }
    fw::ScriptedPrompter prompter{e2e::failOnUnexpected()};
};

TEST_F(ScopeProgramE2e, LiveSamplingShowsTheMovingAxis)
{
    Program p(Transport::Vcan, prompter);
    ASSERT_GE(g_commHandle, 0);
    p.recordStandardSignals();
    p.enable(3);
    uint32_t abort = 0;
    nvks_WriteInt32Object(g_commHandle, 0, 0x60FF, 0, 20000, &abort, 0);
    p.pane->OnStart();
    ASSERT_TRUE(p.pane->engine().live());
    ASSERT_TRUE(p.until([&] {
        p.pane->FireTimer(scope::IDT_SCOPE_DISPLAY);
        return p.pane->engine().display().count() >= 3;
    }));
    const auto& d = p.pane->engine().display();
    EXPECT_GT(d.values(1)[d.count() - 1], 0.0); // velocity
    EXPECT_GT(d.times()[d.count() - 1], d.times()[0]);
    // Hiding the dock stops sampling.
    p.frame->OnScope();
    EXPECT_FALSE(p.pane->engine().live());
}

TEST_F(ScopeProgramE2e, ATriggeredCaptureIsTheSameOverCanAndTcpAndSurvivesAScopeFile)
{
    std::vector<scope::ScopeSampleRecord> first;
    for (Transport t : {Transport::Vcan, Transport::Tcp}) {
        SCOPED_TRACE(t == Transport::Vcan ? "vcan" : "tcp");
        Program p(t, prompter);
        ASSERT_GE(g_commHandle, 0);
        p.recordStandardSignals();
        ScopeCaptureSettings& capture = p.frame->captureSettings();
        capture.bufferBlocks = 4;
        capture.interval = 5;
        capture.triggerMode = 0; // a new set-point
        p.pane->OnReadBuffer();
        ASSERT_TRUE(p.pane->IsTimerSet(scope::IDT_SCOPE_CAPTURE_POLL));
        p.enable(1);
        uint32_t abort = 0;
        ASSERT_EQ(nvks_SetProfileTargetPosition(g_commHandle, 0, 0, 1200, 1, 0, &abort), 0);
        ASSERT_TRUE(p.until([&] {
            if (p.pane->IsTimerSet(scope::IDT_SCOPE_CAPTURE_POLL))
                p.pane->FireTimer(scope::IDT_SCOPE_CAPTURE_POLL);
            return p.pane->engine().display().count() == 1000;
        }));
        EXPECT_TRUE(p.pane->m_uploadPaused);
        const auto& d = p.pane->engine().display();
        std::vector<scope::ScopeSampleRecord> records(1000);
        for (int i = 0; i < 1000; ++i) {
            records[std::size_t(i)].time = d.times()[i];
            for (int ch = 0; ch < 3; ++ch)
                records[std::size_t(i)].values[std::size_t(ch)] = d.values(ch)[i];
        }
        if (first.empty()) {
            first = records;
        } else {
            for (int i = 0; i < 1000; ++i)
                ASSERT_EQ(records[std::size_t(i)].values, first[std::size_t(i)].values) << i;
        }

        // After the capture the crosshair follows the mouse over the plot area, drawn on the
        // chart already shown, and goes again when the mouse leaves it.
        ASSERT_TRUE(p.pane->engine().crosshair());
        const QImage plain = p.pane->viewer(0)->DisplayedImage();
        p.pane->ShowCrosshair(0, 200, 60);
        EXPECT_NE(p.pane->viewer(0)->DisplayedImage(), plain);
        p.pane->ShowCrosshair(0, 1, 1);
        EXPECT_EQ(p.pane->viewer(0)->DisplayedImage(), plain);

        const QString file = QDir(QString::fromStdString(p.dir)).filePath("move.ntsf");
        prompter.expectSaveFile(file);
        p.pane->SaveScopeFile();
        prompter.expectOpenFile(file);
        p.pane->LoadScopeFile();
        const auto& loaded = p.pane->engine().display();
        ASSERT_EQ(loaded.historyCount(), 1000);
        for (int i = 0; i < 1000; ++i)
            for (int ch = 0; ch < 3; ++ch)
                ASSERT_NEAR(loaded.historyValue(ch, i),
                            first[std::size_t(i)].values[std::size_t(ch)], 0.0005);
    }
}

} // namespace
