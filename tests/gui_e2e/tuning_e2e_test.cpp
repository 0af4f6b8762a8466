// The current tuning page of the program's set-up view against a simulated second-generation
// drive in process over the virtual CAN channel: a phase auto tuning and a current auto tuning
// run in the drive and end with their messages, the servo off and the drive's results (a first
// current tuning records the currents it maps, whatever was mapped before); a velocity
// auto tuning left by hiding its page stops the axis.
#include "app/frame/frame_messages.h"
#include "app/frame/resource_ids.h"
#include "framework/ribbon.h"
#include "app/session/drive_session.h"
#include "framework/messages.h"
#include "pages/motion_dlg.h"
#include "pages/motion_list_dlg.h"
#include "pages/setup_current_dlg.h"
#include "pages/drive_views.h"
#include "pages/setup_dlg.h"
#include "pages/setup_velocity_dlg.h"
#include "scope/scope_dlg.h"
#include "tests/gui_e2e/frame_sim_fixture.h"

#include <QAccessible>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <chrono>
#include <set>
#include <thread>

using namespace app::session;
using namespace app::frame;

using namespace pages;

namespace {

constexpr uint8_t kNode = 1;

class TuningE2e : public ::testing::Test, public e2e::FrameSim {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(makeDir("trelm-tuning-e2e-"));
        e2e::addTuningDrive(sim, kNode);
        serve(e2e::Transport::Vcan, "tune0");
        sim.setManualClock(true);

        FrameParts parts;
        parts.makeView = [](int index, ViewHost& host, QWidget* parent) {
            return pages::MakeDriveView(index, host, parent);
        };
        if (scopePane)
            parts.makeScopePane = [](const ScopeCaptureSettings& capture, DriveSession& session,
                                     QWidget* parent) {
                return new scope::CScopeDlg(capture, session, parent);
            };
        ASSERT_TRUE(openProgram(prompter, parts));
        ASSERT_EQ(commLibrary().GetNumberOfCanChannels(1), 1);
        connect(linkSettings(e2e::Transport::Vcan, kNode, kNode));
        ASSERT_NO_FATAL_FAILURE(assertScanFound(1));
        auto* setup = static_cast<CSetupDlg*>(frame->view(1));
        page = dynamic_cast<pages::CSetupCurrentDlg*>(setup->page(CSetupDlg::kCurrentTuning));
        ASSERT_NE(page, nullptr);
        page->LoadFromDrive();
    }

    void TearDown() override
    {
        close();
        EXPECT_TRUE(prompter.allAnswered());
    }

    uint32_t object(uint16_t index, uint8_t sub = 0) { return stored(kNode, index, sub, 0); }
    // Ticks a page's tuning timer every 250 ms of the drive's clock until it stops.
    void waitFor(int timer, fw::TimerHost* host = nullptr)
    {
        if (!host)
            host = page;
        for (int tick = 0; tick < 40 && host->IsTimerSet(timer); ++tick) {
            sim.advanceClock(250);
            host->FireTimer(timer);
        }
        EXPECT_FALSE(host->IsTimerSet(timer));
    }

    pages::CSetupVelocityDlg* velocityPage() const
    {
        auto* setup = static_cast<CSetupDlg*>(frame->view(1));
        return dynamic_cast<pages::CSetupVelocityDlg*>(setup->page(CSetupDlg::kVelocityTuning));
    }
    // The setup view shown on the velocity tuning page, by a click on its tab.
    void showVelocityPage()
    {
        frame->SwitchView(1);
        auto* setup = static_cast<CSetupDlg*>(frame->view(1));
        QTabBar* tabs = setup->tabs()->tabBar();
        QTest::mouseClick(tabs, Qt::LeftButton, {},
                          tabs->tabRect(CSetupDlg::kVelocityTuning).center());
        ASSERT_EQ(setup->tabs()->shownPage(), int(CSetupDlg::kVelocityTuning));
    }
    // A velocity auto tuning started by START and left for the motion page while it moves: the
    // page holds its halt, and the drive ends the tuning.
    void leaveARunningVelocityTuning()
    {
        sim.withNode(kNode, [](drivesim::Node& n) {
            n.objects().setValue(0x2212, 0, 20000);  // tuning position, far out
            n.objects().setValue(0x2211, 0, 20000);  // tuning velocity
            n.objects().setValue(0x2210, 0, 200000); // tuning acceleration
            n.objects().setValue(0x6084, 0, 100000); // halt deceleration
        });
        pages::CSetupVelocityDlg* velocity = velocityPage();
        ASSERT_NE(velocity, nullptr);
        ASSERT_NO_FATAL_FAILURE(showVelocityPage());
        prompter.expectMessage("Do you want to start auto tuning?", fw::IDYES);
        QTest::mouseClick(velocity->control<QPushButton>(1614), Qt::LeftButton);
        ASSERT_TRUE(velocity->tuning().running());
        sim.advanceClock(200);
        frame->SwitchView(0);
        sim.advanceClock(3000);
        ASSERT_TRUE(session().SelectedDrive()->HaltHeldFlag());
        ASSERT_NE(object(0x6040) & 0x0100, 0u);
    }

    fw::ScriptedPrompter prompter{e2e::failOnUnexpected()};
    pages::CSetupCurrentDlg* page = nullptr;
    // The program has the scope pane, which uploads a tuning's capture after it.
    bool scopePane = false;
};

TEST_F(TuningE2e, PhaseTuningEndsWithTheAngleOffsetAndTheServoOff)
{
    prompter.expectMessage("Motor is about to move.", fw::IDYES);
    page->OnPhaseTuningStart();
    ASSERT_TRUE(page->IsTimerSet(pages::CSetupCurrentDlg::IDT_PHASE_TUNING));
    EXPECT_EQ(object(0x6041) & 0x6F, 0x27u);
    prompter.expectMessage("Phase Auto Tuning Complete.", fw::IDOK);
    waitFor(pages::CSetupCurrentDlg::IDT_PHASE_TUNING);
    EXPECT_EQ(object(0x2101), 30u);
    EXPECT_NE(object(0x6041) & 0x6F, 0x27u);
}

TEST_F(TuningE2e, CurrentTuningEndsWithTheDerivedGains)
{
    fw::MessageSpy spy;
    prompter.expectMessage("Motor is about to move", fw::IDYES);
    page->OnCurrentTuningStart();
    ASSERT_TRUE(page->IsTimerSet(pages::CSetupCurrentDlg::IDT_CURRENT_TUNING));
    prompter.expectMessage("Current Auto Tuning Complete.", fw::IDOK);
    waitFor(pages::CSetupCurrentDlg::IDT_CURRENT_TUNING);
    EXPECT_EQ(object(0x21A0, 1), 12566u); // from the inductance at 2000 Hz
    EXPECT_NE(object(0x6041) & 0x6F, 0x27u);
    EXPECT_EQ(spy.receiversOf(WM_SCOPE_CURRENT_TUNED).size(), 1);
}

// A fresh drive with other signals on the capture channels: the first current tuning records the
// actual and the target current the page maps after arming.
TEST_F(TuningE2e, FirstCurrentTuningRecordsTheCurrents)
{
    sim.withNode(kNode, [](drivesim::Node& n) {
        n.objects().setValue(0x51FC, 1, 0x60640020); // actual position
        n.objects().setValue(0x51FC, 2, 0x60640020);
    });
    prompter.expectMessage("Motor is about to move", fw::IDYES);
    QTest::mouseClick(page->control<QPushButton>(1508), Qt::LeftButton);
    ASSERT_TRUE(page->IsTimerSet(pages::CSetupCurrentDlg::IDT_CURRENT_TUNING));
    ASSERT_EQ(object(0x51FC, 1), 0x21810020u);
    ASSERT_EQ(object(0x51FC, 2), 0x21800020u);
    sim.advanceClock(30);
    ASSERT_GT(static_cast<int32_t>(object(0x51FE)), 20);
    const auto actual = static_cast<int32_t>(object(0x2181));
    EXPECT_EQ(actual, 1000); // the identification's step of half the rated current
    EXPECT_EQ(static_cast<int32_t>(object(0x5200, 21)), actual);
    EXPECT_EQ(static_cast<int32_t>(object(0x5204, 21)), static_cast<int32_t>(object(0x2180)));
    prompter.expectMessage("Current Auto Tuning Complete.", fw::IDOK);
    waitFor(pages::CSetupCurrentDlg::IDT_CURRENT_TUNING);
}

TEST_F(TuningE2e, ManualCurrentTuningRunsTheSquareWaveUntilHalted)
{
    page->control<QComboBox>(1102)->setCurrentIndex(1);
    EXPECT_EQ(frame->captureCommands().captureSettings().triggerMode, 2);
    page->OnApply();
    // 20 % of the 2000 mA rated current on entries 26 and 28.
    EXPECT_EQ(static_cast<int32_t>(object(0x272A, 2)), 400);
    EXPECT_EQ(static_cast<int32_t>(object(0x272C, 2)), -400);
    prompter.expectMessage("Motor is about to move", fw::IDYES);
    page->OnCurrentTuningStart();
    EXPECT_TRUE(frame->captureCommands().captureSettings().manualTuning);
    std::set<uint32_t> records;
    for (int ms = 0; ms < 40; ++ms) {
        sim.advanceClock(1);
        records.insert(object(0x2701));
    }
    EXPECT_TRUE(records.count(0x272A) && records.count(0x272D)) << records.size();
    fw::MessageSpy spy;
    page->OnHalt();
    EXPECT_NE(object(0x6041) & 0x6F, 0x27u);
    EXPECT_FALSE(frame->captureCommands().captureSettings().manualTuning);
    EXPECT_EQ(spy.receiversOf(WM_SCOPE_STOP).size(), 1);
}

TEST_F(TuningE2e, VelocityTuningMovesAndShowsTheIdentifiedInertia)
{
    sim.withNode(kNode, [](drivesim::Node& n) {
        n.objects().setValue(0x2212, 0, 2000);   // tuning position
        n.objects().setValue(0x2211, 0, 20000);  // tuning velocity
        n.objects().setValue(0x2210, 0, 200000); // tuning acceleration
    });
    auto* setup = static_cast<CSetupDlg*>(frame->view(1));
    auto* velocity =
        dynamic_cast<pages::CSetupVelocityDlg*>(setup->page(CSetupDlg::kVelocityTuning));
    ASSERT_NE(velocity, nullptr);
    velocity->OnSelchangeTuningMode();
    prompter.expectMessage("Do you want to start auto tuning?", fw::IDYES);
    velocity->control<QPushButton>(1614)->click();
    ASSERT_TRUE(velocity->IsTimerSet(pages::CSetupVelocityDlg::IDT_VELOCITY_TUNING));
    prompter.expectMessage("Velocity Auto Tuning is completed.", fw::IDOK);
    waitFor(pages::CSetupVelocityDlg::IDT_VELOCITY_TUNING, velocity);
    EXPECT_EQ(object(0x2201, 7), 1200u);
    EXPECT_EQ(velocity->control<QLineEdit>(1031)->text(), "1200");
    // The velocity tuning leaves the servo on.
    EXPECT_EQ(object(0x6041) & 0x6F, 0x27u);
    EXPECT_EQ(velocity->control<QPushButton>(1614)->text(), "START");
}

TEST_F(TuningE2e, HidingTheVelocityPageDuringAnAutoTuningLeavesTheAxisStanding)
{
    auto* setup = static_cast<CSetupDlg*>(frame->view(1));
    auto* velocity =
        dynamic_cast<pages::CSetupVelocityDlg*>(setup->page(CSetupDlg::kVelocityTuning));
    ASSERT_NE(velocity, nullptr);
    QTabBar* tabs = setup->tabs()->tabBar();
    auto clickTab = [&](int tab) {
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(tab).center());
    };
    for (bool viewHide : {false, true}) {
        sim.withNode(kNode, [](drivesim::Node& n) {
            n.objects().setValue(0x2212, 0, 20000);  // tuning position, far out
            n.objects().setValue(0x2211, 0, 20000);  // tuning velocity
            n.objects().setValue(0x2210, 0, 200000); // tuning acceleration
            n.objects().setValue(0x6084, 0, 100000); // halt deceleration: 200 ms from 20000
            n.objects().setValue(0x2201, 7, 777);    // inertia of the active set 0
        });
        frame->SwitchView(1);
        clickTab(CSetupDlg::kVelocityTuning);
        ASSERT_EQ(setup->tabs()->shownPage(), int(CSetupDlg::kVelocityTuning));
        prompter.expectMessage("Do you want to start auto tuning?", fw::IDYES);
        QTest::mouseClick(velocity->control<QPushButton>(1614), Qt::LeftButton);
        ASSERT_TRUE(velocity->tuning().running());
        sim.advanceClock(200);
        const auto moving = static_cast<int32_t>(object(0x6064));
        ASSERT_GT(moving, 500) << viewHide;
        if (viewHide)
            frame->SwitchView(0);
        else
            clickTab(CSetupDlg::kMotor);
        EXPECT_FALSE(velocity->tuning().running()) << viewHide;
        sim.advanceClock(220);
        const auto stopped = static_cast<int32_t>(object(0x6064));
        sim.advanceClock(3000);
        EXPECT_EQ(static_cast<int32_t>(object(0x6064)), stopped) << viewHide;
        EXPECT_EQ(object(0x6041) & 0x0400, 0u) << viewHide;
        EXPECT_EQ(object(0x2201, 7), 777u) << viewHide;
        // The page holds the halt: the last controlword keeps its halt bit.
        const auto words = sim.controlwordJournal();
        ASSERT_FALSE(words.empty());
        EXPECT_NE(words.back().value & 0x0100, 0) << viewHide;
    }
}

// START pressed each way a user can: the mouse, the space key and a screen reader's Toggle (the
// accessibility bus's action for this checkable button) each ask, then start the auto tuning, and
// the axis moves. The Halt's release of START, the page's own change of the check, asks nothing
// and starts nothing.
TEST_F(TuningE2e, EveryWayOfPressingStartStartsTheVelocityTuning)
{
    sim.withNode(kNode, [](drivesim::Node& n) {
        n.objects().setValue(0x2212, 0, 20000);  // tuning position, far out
        n.objects().setValue(0x2211, 0, 20000);  // tuning velocity
        n.objects().setValue(0x2210, 0, 200000); // tuning acceleration
    });
    ASSERT_NO_FATAL_FAILURE(showVelocityPage());
    pages::CSetupVelocityDlg* velocity = velocityPage();
    QPushButton* start = velocity->control<QPushButton>(1614);
    QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(start);
    ASSERT_NE(reader, nullptr);
    ASSERT_NE(reader->actionInterface(), nullptr);
    const struct {
        const char* what;
        std::function<void()> press;
    } inputs[] = {
        {"mouse", [&] { QTest::mouseClick(start, Qt::LeftButton); }},
        {"space key",
         [&] {
             start->setFocus();
             QTest::keyClick(start, Qt::Key_Space);
         }},
        {"reader's toggle",
         [&] {
             ASSERT_TRUE(reader->actionInterface()->actionNames().contains(
                 QAccessibleActionInterface::toggleAction()));
             reader->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
         }},
    };
    for (const auto& input : inputs) {
        SCOPED_TRACE(input.what);
        ASSERT_FALSE(start->isChecked());
        prompter.expectMessage("Do you want to start auto tuning?", fw::IDYES);
        const auto before = static_cast<int32_t>(object(0x6064));
        input.press();
        ASSERT_TRUE(prompter.allAnswered()) << "the start asked";
        ASSERT_TRUE(velocity->tuning().running());
        EXPECT_TRUE(start->isChecked());
        EXPECT_FALSE(start->isEnabled());
        sim.advanceClock(200);
        EXPECT_EQ(object(0x6041) & 0x6F, 0x27u);
        EXPECT_NE(static_cast<int32_t>(object(0x6064)), before) << "the axis moves";

        QTest::mouseClick(velocity->control<QPushButton>(1602), Qt::LeftButton);
        EXPECT_FALSE(velocity->tuning().running());
        EXPECT_FALSE(start->isChecked());
        EXPECT_TRUE(start->isEnabled());
        EXPECT_FALSE(velocity->IsTimerSet(pages::CSetupVelocityDlg::IDT_VELOCITY_TUNING));
        sim.advanceClock(500);
    }
}

// After an auto tuning left for the motion page, the held halt keeps the axis standing while it
// stays in the tuning mode (a command says so and writes nothing); once the user chose an
// operation mode, a velocity command writes its values and releases the halt, and the axis moves.
TEST_F(TuningE2e, AHeldHaltIsNamedInTheTuningModeAndReleasedByAVelocityCommand)
{
    ASSERT_NO_FATAL_FAILURE(leaveARunningVelocityTuning());
    auto* motion = static_cast<CMotionDlg*>(frame->view(0));
    motion->FireTimer(IDT_MOTION_REFRESH);
    const auto tuningMode = static_cast<int8_t>(object(0x6061));
    ASSERT_LE(tuningMode, -19);
    ASSERT_GE(tuningMode, -22);
    QLabel* held = nullptr;
    for (QLabel* label : motion->findChildren<QLabel*>())
        if (label->text().startsWith("Halt held"))
            held = label;
    ASSERT_NE(held, nullptr);
    EXPECT_TRUE(held->isVisibleTo(motion));

    // Still in the tuning mode: the motion list's Start names the halt and writes nothing.
    auto* list = static_cast<CMotionListDlg*>(frame->view(3));
    frame->SwitchView(3);
    sim.clearJournal();
    prompter.expectMessage("halt of the velocity auto tuning", fw::IDOK);
    QTest::mouseClick(list->control<QPushButton>(1705), Qt::LeftButton);
    for (const drivesim::SdoRecord& r : sim.sdoJournal())
        EXPECT_FALSE(r.write) << std::hex << r.index;
    EXPECT_NE(object(0x6040) & 0x0100, 0u);

    // Profile Velocity chosen: Velocity Forward moves the axis.
    frame->SwitchView(0);
    auto* mode = motion->control<QComboBox>(801);
    mode->setFocus();
    QTest::keyClick(mode, Qt::Key_Down);
    while (mode->currentData().toInt() != 3 && mode->currentIndex() + 1 < mode->count())
        QTest::keyClick(mode, Qt::Key_Down);
    ASSERT_EQ(mode->currentData().toInt(), 3);
    ASSERT_EQ(static_cast<int8_t>(object(0x6060)), 3);
    sim.advanceClock(100);
    motion->FireTimer(IDT_MOTION_REFRESH);
    for (const auto& [id, text] :
         {std::pair{807, "1000"}, {808, "100000"}, {809, "100000"}, {842, "1000000"}}) {
        QLineEdit* edit = motion->control<QLineEdit>(id);
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }
    sim.clearJournal();
    QTest::mouseClick(motion->control<QPushButton>(838), Qt::LeftButton);
    std::vector<std::pair<uint16_t, uint32_t>> writes;
    for (const drivesim::SdoRecord& r : sim.sdoJournal())
        if (r.write && (r.index == 0x60FF || r.index == 0x6040))
            writes.emplace_back(r.index, r.value);
    const std::vector<std::pair<uint16_t, uint32_t>> expected = {{0x60FF, 1000}, {0x6040, 0x0F}};
    EXPECT_EQ(writes, expected);
    sim.advanceClock(500);
    EXPECT_GT(static_cast<int32_t>(object(0x606C)), 0);
    motion->FireTimer(IDT_MOTION_REFRESH);
    EXPECT_FALSE(held->isVisibleTo(motion));
}

// Every halt on an axis whose halt the velocity tuning holds sets the halt bit and leaves it set,
// so the drive cannot take the tuning up again: the ribbon's Halt over the motion page and over
// the motion list (each adds its own pulse), the motion list's Halt, the velocity page's own
// Halt and, once the user chose Profile Velocity, the motion page's velocity stop whose target
// velocity 0 the drive refuses. Each starts from what the one before left.
TEST_F(TuningE2e, EveryHaltOnAHeldHaltKeepsTheHaltBitSet)
{
    ASSERT_NO_FATAL_FAILURE(leaveARunningVelocityTuning());
    auto* motion = static_cast<CMotionDlg*>(frame->view(0));
    auto* list = static_cast<CMotionListDlg*>(frame->view(3));
    auto click = [](QPushButton* button) {
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
    };
    struct Step {
        const char* name;
        std::function<void()> halt;
    };
    const Step steps[] = {
        {"the ribbon's Halt over the motion page", [&] { frame->ribbon()->trigger(ID_BTN_HALT); }},
        {"the ribbon's Halt over the motion list",
         [&] {
             frame->SwitchView(3);
             frame->ribbon()->trigger(ID_BTN_HALT);
         }},
        {"the motion list's Halt", [&] { click(list->control<QPushButton>(1707)); }},
        {"the velocity page's Halt",
         [&] {
             ASSERT_NO_FATAL_FAILURE(showVelocityPage());
             click(velocityPage()->control<QPushButton>(1602));
         }},
        {"Profile Velocity chosen on the motion page, velocity 0 refused",
         [&] {
             frame->SwitchView(0);
             auto* mode = motion->control<QComboBox>(801);
             mode->setFocus();
             QTest::keyClick(mode, Qt::Key_Down);
             while (mode->currentData().toInt() != 3 && mode->currentIndex() + 1 < mode->count())
                 QTest::keyClick(mode, Qt::Key_Down);
             ASSERT_EQ(static_cast<int8_t>(object(0x6060)), 3);
             sim.advanceClock(100);
             motion->FireTimer(IDT_MOTION_REFRESH);
             ASSERT_TRUE(sim.injectFault(kNode, 0x60FF, 0,
                                         drivesim::Fault::abortWrites(0x06010000).limit(1)));
             sim.clearJournal();
             click(motion->control<QPushButton>(847));
             bool velocityZeroTried = false;
             for (const drivesim::SdoRecord& r : sim.sdoJournal())
                 velocityZeroTried = velocityZeroTried || (r.write && r.index == 0x60FF);
             ASSERT_TRUE(velocityZeroTried);
         }},
    };
    const auto position = static_cast<int32_t>(object(0x6064));
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        sim.clearJournal();
        step.halt();
        if (HasFatalFailure())
            return;
        const auto words = sim.controlwordJournal();
        ASSERT_FALSE(words.empty());
        for (const drivesim::ControlwordRecord& w : words)
            EXPECT_NE(w.value & 0x0100, 0) << std::hex << w.value;
        EXPECT_TRUE(session().SelectedDrive()->HaltHeldFlag());
        sim.advanceClock(500);
        EXPECT_EQ(static_cast<int32_t>(object(0x6064)), position);
    }
}

// ---- A new tuning over the capture of the one before ----

class TuningCaptureE2e : public TuningE2e {
protected:
    TuningCaptureE2e() { scopePane = true; }

    scope::CScopeDlg* pane() const { return static_cast<scope::CScopeDlg*>(frame->scopePane()); }
    // Lets the pane take what its upload posts until `done`, at most 20 s.
    template <class Pred> bool until(Pred done)
    {
        using namespace std::chrono;
        const auto end = steady_clock::now() + seconds(20);
        while (!done()) {
            if (steady_clock::now() > end)
                return false;
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(milliseconds(2));
        }
        return true;
    }
};

// A velocity auto tuning completes and the pane starts uploading its capture; START and Yes at
// once, as the upload runs: the new tuning ends that upload before it writes anything, and no
// failure is told for it. The second tuning's capture is uploaded and shown whole.
TEST_F(TuningCaptureE2e, ANewVelocityTuningDropsThePendingCaptureWithoutAFailure)
{
    sim.withNode(kNode, [](drivesim::Node& n) {
        n.objects().setValue(0x2212, 0, 2000);   // tuning position
        n.objects().setValue(0x2211, 0, 20000);  // tuning velocity
        n.objects().setValue(0x2210, 0, 200000); // tuning acceleration
    });
    ASSERT_NE(pane(), nullptr);
    ASSERT_TRUE(pane()->isVisible());
    auto* setup = static_cast<CSetupDlg*>(frame->view(1));
    auto* velocity =
        dynamic_cast<pages::CSetupVelocityDlg*>(setup->page(CSetupDlg::kVelocityTuning));
    ASSERT_NE(velocity, nullptr);
    frame->SwitchView(1);
    QTabBar* tabs = setup->tabs()->tabBar();
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(CSetupDlg::kVelocityTuning).center());
    ASSERT_EQ(setup->tabs()->shownPage(), int(CSetupDlg::kVelocityTuning));
    QPushButton* start = velocity->control<QPushButton>(1614);

    prompter.expectMessage("Do you want to start auto tuning?", fw::IDYES);
    QTest::mouseClick(start, Qt::LeftButton);
    ASSERT_TRUE(velocity->IsTimerSet(pages::CSetupVelocityDlg::IDT_VELOCITY_TUNING));
    prompter.expectMessage("Velocity Auto Tuning is completed.", fw::IDOK);
    waitFor(pages::CSetupVelocityDlg::IDT_VELOCITY_TUNING, velocity);
    ASSERT_TRUE(pane()->engine().uploading());

    prompter.expectMessage("Do you want to start auto tuning?", fw::IDYES);
    QTest::mouseClick(start, Qt::LeftButton);
    ASSERT_TRUE(velocity->IsTimerSet(pages::CSetupVelocityDlg::IDT_VELOCITY_TUNING));
    // The drive records the new tuning while the first upload would still read; whatever that
    // upload posts meanwhile reaches the pane.
    sim.advanceClock(250);
    ASSERT_TRUE(until([&] { return !pane()->engine().uploading(); }));
    prompter.expectMessage("Velocity Auto Tuning is completed.", fw::IDOK);
    waitFor(pages::CSetupVelocityDlg::IDT_VELOCITY_TUNING, velocity);
    const scope::ScopeDisplay& shown = pane()->engine().display();
    ASSERT_TRUE(until([&] { return shown.count() == 1000; })) << shown.count();
    EXPECT_FALSE(pane()->engine().uploading());
}

} // namespace
