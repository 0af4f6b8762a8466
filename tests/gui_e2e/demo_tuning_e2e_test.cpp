// The tuning pages against a drive as scripts/demo starts it (motor data, user units, profile
// position, a current loop with a lag): a current tuning after a slow scope capture records its
// step at the interval it sets, with the actual current rising beside the target, and a velocity
// tuning leaves gains that Apply writes back.
#include "app/session/drive_session.h"
#include "pages/drive_views.h"
#include "pages/setup_current_dlg.h"
#include "pages/setup_dlg.h"
#include "pages/setup_velocity_dlg.h"
#include "tests/gui_e2e/frame_sim_fixture.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace app::session;
using namespace app::frame;

namespace {

// Runs the current and velocity auto tunings from the setup pages against one simulated drive on a
// virtual CAN channel. SetUp configures the node before serving it, then opens the program,
// connects and keeps the setup view whose pages the tests use. Each test queues the expected
// prompt, clicks the start button and lets waitFor step the drive's clock and the page's timer
// until the page stops that timer. Outcomes are read from the drive's objects, the page's edit
// fields and the journal of SDO writes.
constexpr uint8_t kNode = 3;

class DemoTuningE2e : public ::testing::Test, public e2e::FrameSim {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(makeDir("trelm-demo-tuning-e2e-"));
        drivesim::NodeConfig node;
        node.id = kNode;
        node.productCode = 0x10000001;
        node.softwareVersion = "0.20735";
        node.dictionary = drivesim::DictionaryKind::Tables;
        node.motorData = true;
        node.userUnits = true;
        node.startMode = 1;
        // The lag separates actual from target: 1 ms after the step the actual is still under
        // half, and 30 ms, ten times the lag, is enough to settle.
        node.currentLagMs = 3;
        sim.addNode(node);
        // The last scope capture ran at one sample each 20 ms (20 kHz / 400).
        sim.withNode(kNode, [](drivesim::Node& n) { n.objects().setValue(0x51FF, 0, 400); });
        serve(e2e::Transport::Vcan, "demo0");
        sim.setManualClock(true);
        FrameParts parts;
        parts.makeView = [](int index, ViewHost& host, QWidget* parent) {
            return pages::MakeDriveView(index, host, parent);
        };
        ASSERT_TRUE(openProgram(prompter, parts));
        connect(linkSettings(e2e::Transport::Vcan, kNode, kNode));
        ASSERT_GE(session().handle(), 0);
        // The cast is unchecked, so index 1 must remain the view that MakeDriveView builds as a
        // CSetupDlg.
        setup = static_cast<pages::CSetupDlg*>(frame->view(1));
        ASSERT_NE(setup, nullptr);
    }
    void TearDown() override
    {
        // Closing comes before the check, so prompts raised while closing are counted too.
        close();
        EXPECT_TRUE(prompter.allAnswered());
    }
    // The value comes back unsigned; tests cast it to int32_t where they compare currents or
    // sample counts as signed numbers.
    uint32_t object(uint16_t index, uint8_t sub = 0) { return stored(kNode, index, sub, 0); }
    // Ticks a page's timer every 250 ms of the drive's clock until it stops.
    void waitFor(fw::TimerHost& host, int timer)
    {
        // The clock moves before the timer fires, so the page sees the drive's new state on each
        // tick. Forty ticks of 250 ms allow 10 s of drive time; a timer still set after that fails
        // the test.
        for (int tick = 0; tick < 40 && host.IsTimerSet(timer); ++tick) {
            sim.advanceClock(250);
            host.FireTimer(timer);
        }
        EXPECT_FALSE(host.IsTimerSet(timer));
    }

    fw::ScriptedPrompter prompter{e2e::failOnUnexpected()};
    pages::CSetupDlg* setup = nullptr;
};

TEST_F(DemoTuningE2e, ACurrentTuningRecordsItsStepAtItsOwnInterval)
{
    auto* page =
        dynamic_cast<pages::CSetupCurrentDlg*>(setup->page(pages::CSetupDlg::kCurrentTuning));
    ASSERT_NE(page, nullptr);
    page->LoadFromDrive();
    prompter.expectMessage("Motor is about to move", fw::IDYES);
    QTest::mouseClick(page->control<QPushButton>(1508), Qt::LeftButton);
    ASSERT_TRUE(page->IsTimerSet(pages::CSetupCurrentDlg::IDT_CURRENT_TUNING));
    // The tuning must replace the 400 left by SetUp: divisor 1 gives 20 kHz, or 0.05 ms a sample,
    // instead of 20 ms.
    ASSERT_EQ(object(0x51FF), 1u);
    sim.advanceClock(30);
    // 20 samples a millisecond: the 30 ms hold some 580 of them, not 2.
    EXPECT_GT(static_cast<int32_t>(object(0x51FE)), 500);
    const auto target = static_cast<int32_t>(object(0x2180));
    // With a target of zero the equality checks below would hold without any current flowing.
    ASSERT_GT(target, 0);
    EXPECT_EQ(static_cast<int32_t>(object(0x5204, 1)), target) << "the target's step at once";
    // Sample 20 at 0.05 ms each lies 1 ms into the record.
    EXPECT_LT(static_cast<int32_t>(object(0x5200, 20)), target / 2) << "the actual after 1 ms";
    EXPECT_EQ(static_cast<int32_t>(object(0x2181)), target) << "and settled at 30 ms";
    // Queued only now because the page reports completion during the ticks of waitFor, after the
    // first 30 ms have been examined.
    prompter.expectMessage("Current Auto Tuning Complete.", fw::IDOK);
    waitFor(*page, pages::CSetupCurrentDlg::IDT_CURRENT_TUNING);
}

TEST_F(DemoTuningE2e, AVelocityTuningLeavesGainsThatApplyWrites)
{
    auto* page =
        dynamic_cast<pages::CSetupVelocityDlg*>(setup->page(pages::CSetupDlg::kVelocityTuning));
    ASSERT_NE(page, nullptr);
    page->OnSelchangeTuningMode();
    prompter.expectMessage("Do you want to start auto tuning?", fw::IDYES);
    QTest::mouseClick(page->control<QPushButton>(1614), Qt::LeftButton);
    ASSERT_TRUE(page->IsTimerSet(pages::CSetupVelocityDlg::IDT_VELOCITY_TUNING));
    prompter.expectMessage("Velocity Auto Tuning is completed.", fw::IDOK);
    waitFor(*page, pages::CSetupVelocityDlg::IDT_VELOCITY_TUNING);
    EXPECT_EQ(object(0x2201, 1), 200u) << "P for the set's 10 Hz";
    EXPECT_EQ(object(0x2201, 2), 10u);
    const QString p = page->control<QLineEdit>(1603)->text();
    const QString i = page->control<QLineEdit>(1605)->text();
    EXPECT_FALSE(p.isEmpty() || p.toDouble() == 0) << p.toStdString();
    EXPECT_FALSE(i.isEmpty() || i.toDouble() == 0) << i.toStdString();
    // Leaves only the writes caused by Apply in the journal.
    sim.clearJournal();
    QTest::mouseClick(page->control<QPushButton>(1617), Qt::LeftButton);
    // The checks in the loop run only for a matching record, so the flag is needed to prove that
    // there was one.
    bool wroteP = false;
    for (const drivesim::SdoRecord& r : sim.sdoJournal())
        if (r.write && r.node == kNode && r.index == 0x2201 && r.sub == 1) {
            wroteP = true;
            EXPECT_EQ(r.abortCode, 0u);
            EXPECT_EQ(r.value, 200u) << "Apply writes the gain shown";
        }
    EXPECT_TRUE(wroteP);
    // The object already held 200 before Apply, so this shows only that the value was kept; the
    // journal proves the write.
    EXPECT_EQ(object(0x2201, 1), 200u);
}

} // namespace
