// The one-axis decisions against simulated drives of both generations, with a read refused by the
// drive at the moment that used to decide on a kept value: Zero Position switches the axis off
// before it changes the mode, a tuning page's Halt halts the tuning it started, a tuning START
// whose enable failed writes nothing more and says which axis, and the motion page's answer to
// the ribbon's Halt writes target velocity 0 on the mode read by that halt.
#include "app/frame/resource_ids.h"
#include "framework/ribbon.h"
#include "pages/motion_dlg.h"
#include "pages/setup_current_dlg.h"
#include "pages/setup_dlg.h"
#include "pages/setup_velocity_dlg.h"
#include "tests/gui_e2e/read_sweep_fixture.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace e2e::sweep;
using e2e::Transport;

namespace {

const DriveKind kDrives[] = {
    {"Gen1", Generation::First, 0x00000101, "0.1088"},
    {"Gen2", Generation::Second, 0x20000001, "0.20735"},
};

constexpr uint8_t kNode = 1;

// A controlword that leaves the axis off or switches it off: the enable operation bits not all
// set.
bool SwitchesOff(uint32_t controlword) { return (controlword & 0x0F) != 0x0F; }

class AxisSafety : public ::testing::TestWithParam<std::size_t> {
protected:
    void SetUp() override
    {
        run.emplace(Transport::Vcan, kDrives[GetParam()]);
        run->onFirst = true;
        ASSERT_NO_FATAL_FAILURE(run->open([](drivesim::NodeConfig& node) {
            node.tuningMs = 60000; // a tuning that outlasts the test: only a halt ends it
        }));
        SweepRun& r = *run;
        for (uint16_t index : {0x6083, 0x6084, 0x6085}) {
            ASSERT_NO_FATAL_FAILURE(r.setValues({index, 0}, 200000, 200000));
        }
        ASSERT_NO_FATAL_FAILURE(r.setValues({0x6081, 0}, 20000, 20000));
        ASSERT_NO_FATAL_FAILURE(r.setValues({0x60FF, 0}, 20000, 20000));
        // The velocity tuning's acceleration, velocity and far position.
        const uint16_t first = r.firstGeneration() ? 0x4321 : 0x2210;
        for (uint32_t i = 0; i < 3; ++i) {
            const uint32_t value = i == 0 ? 200000 : i == 1 ? 20000 : 10000000;
            ASSERT_NO_FATAL_FAILURE(
                r.setValues({static_cast<uint16_t>(first + i), 0}, value, value));
        }
        ASSERT_NO_FATAL_FAILURE(r.connectAll());
        r.prompter.answers = {{"Do you want to start auto tuning?", fw::IDYES}};
    }

    SweepRun& r() { return *run; }
    drivesim::AxisState State()
    {
        drivesim::AxisState s{};
        r().sim.withNode(kNode, [&](drivesim::Node& n) { s = n.axis(0)->state(); });
        return s;
    }
    double Velocity()
    {
        double v = 0;
        r().sim.withNode(kNode, [&](drivesim::Node& n) { v = n.axis(0)->velocity(); });
        return v;
    }
    void RefuseStatus(unsigned times = 1)
    {
        ASSERT_NO_FATAL_FAILURE(r().refuse({0x6041, 0}, times));
    }
    pages::DriveView& Motion()
    {
        return *static_cast<pages::DriveView*>(r().frame->view(kMotionView));
    }
    void TickMotion(int ms = 100)
    {
        r().sim.advanceClock(static_cast<uint32_t>(ms));
        Motion().FireTimer(pages::IDT_MOTION_REFRESH);
    }
    // The motion page shown with the mode chosen and its display read.
    void ChooseMode(int mode)
    {
        r().frame->SwitchView(kMotionView);
        ASSERT_NO_FATAL_FAILURE(e2e::pickData(Motion().control<QComboBox>(801), mode));
        ASSERT_EQ(static_cast<int8_t>(r().peek(kNode, 0x6060)), mode);
        TickMotion();
    }
    // The writes the drive took since the journal was cleared, with their index.
    std::vector<drivesim::SdoRecord> Writes(uint16_t index) const
    {
        std::vector<drivesim::SdoRecord> out;
        for (const drivesim::SdoRecord& rec : run->sim.sdoJournal())
            if (rec.write && rec.abortCode == 0 && rec.index == index && rec.sub == 0)
                out.push_back(rec);
        return out;
    }
    bool Told(const QString& part) const
    {
        for (const QString& p : run->prompter.seen)
            if (p.contains(part))
                return true;
        return false;
    }
    template <class Page> Page& TuningPage(int tab)
    {
        ShowSetupTab(r(), tab);
        auto* page = dynamic_cast<Page*>(SetupView(r()).page(tab));
        EXPECT_NE(page, nullptr);
        return *page;
    }

    std::optional<SweepRun> run;
};

// Zero Position on an enabled axis in profile position whose statusword read is refused: the
// axis is switched off and read back before the mode, the homing method and the homing edge
// are written; when it cannot be read back off, nothing is written and the axis is named.
TEST_P(AxisSafety, ZeroPositionSwitchesTheAxisOffBeforeItChangesTheMode)
{
    for (unsigned refusals : {1u, 3u}) {
        SCOPED_TRACE(refusals);
        ASSERT_NO_FATAL_FAILURE(ChooseMode(1));
        if (State() != drivesim::AxisState::OperationEnabled) {
            ASSERT_NO_FATAL_FAILURE(r().enableSelected());
        }
        ASSERT_EQ(State(), drivesim::AxisState::OperationEnabled);
        r().sim.clearJournal();
        r().prompter.seen.clear();
        ASSERT_NO_FATAL_FAILURE(RefuseStatus(refusals));
        ASSERT_NO_FATAL_FAILURE(e2e::clickEnabled(Motion().control<QPushButton>(846)));
        r().sim.clearFaults();
        const std::vector<drivesim::SdoRecord> journal = r().sim.sdoJournal();
        std::optional<std::size_t> modeWrite;
        bool switchedOff = false;
        for (std::size_t i = 0; i < journal.size(); ++i) {
            const drivesim::SdoRecord& rec = journal[i];
            if (!rec.write || rec.abortCode != 0 || rec.node != kNode)
                continue;
            if (rec.index == 0x6040 && SwitchesOff(rec.value) && !modeWrite)
                switchedOff = true;
            if ((rec.index == 0x6060 || rec.index == 0x6098) && !modeWrite)
                modeWrite = i;
        }
        if (refusals == 1) {
            // Read back off after the switch-off: the homing goes on, on an axis that is off.
            ASSERT_TRUE(modeWrite.has_value()) << "nothing was zeroed";
            EXPECT_TRUE(switchedOff) << "the mode was changed on an axis still enabled";
            EXPECT_NE(State(), drivesim::AxisState::OperationEnabled);
        } else {
            EXPECT_FALSE(modeWrite.has_value()) << "the mode was written on an axis read as live";
            EXPECT_TRUE(Told("axis 1")) << "the axis was not named";
        }
    }
}

// The velocity and the current tuning page: the monitor reads the axis off, START enables it
// and starts the tuning, and Halt comes before the monitor's next tick with its statusword read
// refused. The halt is written: the velocity tuning stands, the current tuning's axis is off.
TEST_P(AxisSafety, ATuningPagesHaltHaltsTheTuningItStartedOnARefusedRead)
{
    {
        SCOPED_TRACE("velocity");
        auto& page = TuningPage<pages::CSetupVelocityDlg>(pages::CSetupDlg::kVelocityTuning);
        r().sim.advanceClock(200);
        page.FireTimer(pages::CSetupVelocityDlg::IDT_VELOCITY_MONITOR);
        ASSERT_NE(State(), drivesim::AxisState::OperationEnabled);
        ASSERT_NO_FATAL_FAILURE(e2e::clickEnabled(page.control<QPushButton>(1614)));
        ASSERT_TRUE(page.tuning().running());
        r().sim.advanceClock(150);
        ASSERT_NE(Velocity(), 0.0) << "the tuning does not move";
        ASSERT_NO_FATAL_FAILURE(RefuseStatus());
        r().sim.clearJournal();
        ASSERT_NO_FATAL_FAILURE(e2e::clickEnabled(page.control<QPushButton>(1602)));
        EXPECT_FALSE(Writes(0x6040).empty()) << "the halt wrote nothing";
        r().sim.advanceClock(1000);
        EXPECT_EQ(Velocity(), 0.0) << "the velocity tuning still runs";
        EXPECT_EQ(page.control<QPushButton>(1614)->text(), "START");
        r().sim.clearFaults();
    }
    {
        SCOPED_TRACE("current");
        // The axis switched off on the drive.
        r().sim.withNode(kNode, [](drivesim::Node& n) { n.axis(0)->command(0x00); });
        r().sim.advanceClock(100);
        auto& page = TuningPage<pages::CSetupCurrentDlg>(pages::CSetupDlg::kCurrentTuning);
        r().sim.advanceClock(200);
        page.FireTimer(pages::CSetupCurrentDlg::IDT_CURRENT_MONITOR);
        ASSERT_NE(State(), drivesim::AxisState::OperationEnabled);
        r().prompter.answers.push_back({"Motor is about to move", fw::IDYES});
        ASSERT_NO_FATAL_FAILURE(e2e::clickEnabled(page.control<QPushButton>(1510)));
        ASSERT_TRUE(page.tuning().running()) << "the phase tuning did not start";
        ASSERT_EQ(State(), drivesim::AxisState::OperationEnabled);
        r().sim.advanceClock(50);
        ASSERT_NO_FATAL_FAILURE(RefuseStatus());
        r().sim.clearJournal();
        ASSERT_NO_FATAL_FAILURE(e2e::clickEnabled(page.control<QPushButton>(1023)));
        EXPECT_FALSE(Writes(0x6040).empty()) << "the halt wrote nothing";
        r().sim.advanceClock(300);
        EXPECT_NE(State(), drivesim::AxisState::OperationEnabled) << "the axis stays on";
        r().sim.clearFaults();
    }
}

// A tuning START whose enable meets refused statusword reads: nothing more is written, the axis
// stays off, the page does not show a running tuning and the user is told which axis.
TEST_P(AxisSafety, ATuningStartWhoseEnableFailedWritesNothingMoreAndSaysSo)
{
    struct Case {
        const char* name;
        int tab;
        int button;
        const char* question;
    };
    const Case cases[] = {
        {"velocity auto", pages::CSetupDlg::kVelocityTuning, 1614, "start auto tuning?"},
        {"current auto", pages::CSetupDlg::kCurrentTuning, 1508, "Motor is about to move"},
        {"phase", pages::CSetupDlg::kCurrentTuning, 1510, "Motor is about to move"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShowSetupTab(r(), c.tab);
        auto* page = dynamic_cast<pages::TuningPage*>(SetupView(r()).page(c.tab));
        ASSERT_NE(page, nullptr);
        ASSERT_NE(State(), drivesim::AxisState::OperationEnabled);
        r().prompter.answers = {{c.question, fw::IDYES}};
        r().prompter.seen.clear();
        ASSERT_NO_FATAL_FAILURE(RefuseStatus(1000));
        r().sim.clearJournal();
        ASSERT_NO_FATAL_FAILURE(e2e::clickEnabled(page->control<QPushButton>(c.button)));
        r().sim.clearFaults();
        ASSERT_TRUE(Told(c.question)) << "the start was never asked for";
        EXPECT_TRUE(Told("Axis 1 of device 1 could not be enabled")) << "the user was not told";
        EXPECT_FALSE(page->tuning().running());
        for (const drivesim::SdoRecord& rec : Writes(0x6040))
            EXPECT_TRUE(SwitchesOff(rec.value) || !(rec.value & 0x10))
                << std::hex << "start word 0x" << rec.value << " written";
        r().sim.advanceClock(500);
        EXPECT_NE(State(), drivesim::AxisState::OperationEnabled);
        EXPECT_EQ(Velocity(), 0.0);
        if (auto* velocity = dynamic_cast<pages::CSetupVelocityDlg*>(page)) {
            EXPECT_EQ(velocity->control<QPushButton>(1614)->text(), "START");
            EXPECT_FALSE(velocity->IsTimerSet(pages::CSetupVelocityDlg::IDT_VELOCITY_TUNING));
        }
    }
}

// From profile position to profile velocity, the tick's mode read refused (the page keeps mode
// 1), a velocity move: the ribbon's Halt writes target velocity 0, decided on its own read.
TEST_P(AxisSafety, TheMotionPagesHaltWritesVelocityZeroOnTheModeItReads)
{
    ASSERT_NO_FATAL_FAILURE(ChooseMode(1));
    ASSERT_NO_FATAL_FAILURE(r().enableSelected());
    ASSERT_NO_FATAL_FAILURE(e2e::pickData(Motion().control<QComboBox>(801), 3));
    ASSERT_NO_FATAL_FAILURE(r().refuse({0x6061, 0}));
    TickMotion();
    ASSERT_NO_FATAL_FAILURE(e2e::clickEnabled(Motion().control<QPushButton>(838)));
    r().sim.advanceClock(300);
    ASSERT_NE(Velocity(), 0.0) << "the axis does not move";
    r().sim.clearJournal();
    r().frame->ribbon()->trigger(app::frame::ID_BTN_HALT);
    const std::vector<drivesim::SdoRecord> zero = Writes(0x60FF);
    ASSERT_EQ(zero.size(), 1u) << "no target velocity 0 after the halt";
    EXPECT_EQ(zero[0].value, 0u);
    r().sim.advanceClock(1000);
    EXPECT_EQ(Velocity(), 0.0);
}

INSTANTIATE_TEST_SUITE_P(Drives, AxisSafety, ::testing::Values(std::size_t{0}, std::size_t{1}),
                         [](const auto& info) { return std::string(kDrives[info.param].name); });

} // namespace
