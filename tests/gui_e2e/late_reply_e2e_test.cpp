// A scan reply later than the link's time-out leaves the drive out of the scan, as a loaded machine
// may do to the simulator's thread. The fixtures then fail the test cleanly before they navigate
// the device tree the scan left empty; with the tests' least reply wait the same late reply is
// still a reply and the drive is found.
#include "app/frame/tool_pane.h"
#include "tests/gui_e2e/read_sweep_fixture.h"

#include <QTreeWidget>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using e2e::Transport;

constexpr uint32_t kLateMs = 150;

// Runs the steps in order until one fails fatally, and keeps every failure they report in place
// of failing this test.
void RunSteps(const std::vector<std::function<void()>>& steps, testing::TestPartResultArray& out)
{
    testing::ScopedFakeTestPartResultReporter reporter(
        testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &out);
    for (const auto& step : steps) {
        step();
        for (int i = 0; i < out.size(); ++i)
            if (out.GetTestPartResult(i).fatally_failed())
                return;
    }
}

std::string Messages(const testing::TestPartResultArray& failures)
{
    std::string text;
    for (int i = 0; i < failures.size(); ++i)
        text += std::string("\n  ") + failures.GetTestPartResult(i).message();
    return text;
}

// A fatal failure stopped the steps, and a failure says what the scan found.
void ExpectCleanFailure(const testing::TestPartResultArray& failures, const char* says)
{
    bool fatal = false;
    for (int i = 0; i < failures.size(); ++i)
        fatal = fatal || failures.GetTestPartResult(i).fatally_failed();
    EXPECT_TRUE(fatal) << "the missed drive went unnoticed:" << Messages(failures);
    EXPECT_NE(Messages(failures).find(says), std::string::npos) << Messages(failures);
}

// The first scan read of a node answered late.
drivesim::Fault LateScanReply() { return drivesim::Fault::delay(kLateMs).limit(1); }

const e2e::sweep::DriveKind kGen1{"Gen1", e2e::sweep::Generation::First, 0x00000101, "0.1088"};
const e2e::sweep::DriveKind kGen2{"Gen2", e2e::sweep::Generation::Second, 0x20000001, "0.2071"};

struct SweepCase {
    const e2e::sweep::DriveKind* drive;
    uint8_t lateNode;
    const char* says;
};

// The sweep's run with the link's own reply time-out: the connect fails the test, and the click
// on the second axis that followed it never comes.
class LateScanSweep : public ::testing::TestWithParam<SweepCase> {};

TEST_P(LateScanSweep, TheConnectFailsCleanlyBeforeTheClick)
{
    const SweepCase c = GetParam();
    e2e::sweep::SweepRun run(Transport::Vcan, *c.drive);
    run.replyWait.reset();
    run.configureParts = [&run, c](app::frame::FrameParts&) {
        ASSERT_TRUE(run.sim.injectFault(c.lateNode, 0x1000, 0, LateScanReply()));
    };
    testing::TestPartResultArray failures;
    RunSteps({[&] { run.open(); }, [&] { run.connectAll(); }, [&] { run.clickSecond(); }},
             failures);
    ExpectCleanFailure(failures, c.says);
    EXPECT_NE(run.session().currentDrive(), 1);
}

INSTANTIATE_TEST_SUITE_P(Drives, LateScanSweep,
                         ::testing::Values(SweepCase{&kGen2, 1, "0 devices in the tree"},
                                           SweepCase{&kGen1, 2, "1 devices in the tree"},
                                           SweepCase{&kGen1, 1, "1 devices in the tree"}),
                         [](const auto& info) {
                             return std::string(info.param.drive->name) + "_Node"
                                    + std::to_string(info.param.lateNode);
                         });

class LateScanE2e : public ::testing::Test, public e2e::DriveViewSim {
protected:
    void TearDown() override { closeDrive(); }

    // Opens node 1 (two axes) with its scan reply late, and asks for its second axis.
    void openLate(testing::TestPartResultArray& failures)
    {
        configureParts = [this](app::frame::FrameParts&) {
            ASSERT_TRUE(sim.injectFault(kNode, 0x1000, 0, LateScanReply()));
        };
        RunSteps({[&] { openOnDrive(prompter, "trelm-late-", 0x20000001, "0.2071", 1); }},
                 failures);
    }

    fw::ScriptedPrompter prompter{e2e::failOnUnexpected()};
};

TEST_F(LateScanE2e, OpenOnDriveFailsCleanlyWithTheLinksOwnTimeOut)
{
    replyWait.reset();
    testing::TestPartResultArray failures;
    openLate(failures);
    ExpectCleanFailure(failures, "0 drive objects");
    EXPECT_TRUE(session().drives().empty());
}

TEST_F(LateScanE2e, AClickOnAnAxisTheScanMissedFailsCleanly)
{
    replyWait.reset();
    ASSERT_TRUE(makeDir("trelm-late-"));
    drivesim::NodeConfig node;
    node.productCode = 0x20000001;
    sim.addNode(node);
    ASSERT_NO_FATAL_FAILURE(startWithViews(prompter, Transport::Vcan, "late0"));
    ASSERT_TRUE(sim.injectFault(kNode, 0x1000, 0, LateScanReply()));
    connect(linkSettings(Transport::Vcan, kNode, kNode));
    testing::TestPartResultArray failures;
    RunSteps({[&] { clickAxis(1); }}, failures);
    ExpectCleanFailure(failures, "has no device 1 axis 2");
}

// An identity read answered late leaves the node uncontrolled: no axes to click.
TEST_F(LateScanE2e, ALateIdentityReplyFailsCleanly)
{
    replyWait.reset();
    configureParts = [this](app::frame::FrameParts&) {
        ASSERT_TRUE(sim.injectFault(kNode, 0x1018, 2, drivesim::Fault::delay(kLateMs)));
    };
    testing::TestPartResultArray failures;
    RunSteps({[&] { openOnDrive(prompter, "trelm-late-", 0x20000001, "0.2071", 1); }}, failures);
    ExpectCleanFailure(failures, "1 uncontrolled nodes");
}

// The tests' least reply wait takes the same late reply for what it is.
TEST_F(LateScanE2e, TheTestsLeastReplyWaitFindsTheDriveDespiteTheLateReply)
{
    testing::TestPartResultArray failures;
    openLate(failures);
    EXPECT_EQ(failures.size(), 0) << Messages(failures);
    EXPECT_EQ(session().currentDrive(), 1);
    EXPECT_EQ(session().drives().size(), 2u);
}

} // namespace
