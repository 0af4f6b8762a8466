// Controls that act on a value kept from an earlier read, against simulated drives of both
// generations (a two-axis drive, or two one-axis drives): with one of the second axis's reads
// refused as it is clicked, or a read refused at a page's first showing, a slider press, an
// output box or the motion page's commands never write or decide on a value the axis did not
// give. The simulator's journal and the simulated axis tell what reached the drive.
#include "app/frame/resource_ids.h"
#include "app/frame/tool_pane.h"
#include "framework/ribbon.h"
#include "pages/io_monitor_dlg.h"
#include "pages/motion_dlg.h"
#include "pages/setup_current_dlg.h"
#include "pages/setup_dlg.h"
#include "pages/setup_feedback_dlg.h"
#include "pages/setup_velocity_dlg.h"
#include "tests/gui_e2e/read_sweep_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <vector>

using e2e::Transport;
using e2e::sweep::DriveKind;
using e2e::sweep::Generation;
using e2e::sweep::Object;
using e2e::sweep::PressAndReleaseHandle;
using e2e::sweep::SweepRun;

namespace {

const DriveKind kDrives[] = {
    {"Gen1", Generation::First, 0x00000101, "0.1088"},
    {"Gen2", Generation::Second, 0x20000001, "0.20735"},
};

// The values a run's writes gave an object of the first (node 1) or second axis.
std::vector<uint32_t> WritesTo(const SweepRun& run, bool second, Object o)
{
    const uint8_t node = second ? run.secondNode() : 1;
    const uint16_t index = second ? run.onSecond(o.index) : o.index;
    std::vector<uint32_t> out;
    for (const e2e::sweep::Write& w : run.writes())
        if (w.node == node && w.index == index && w.sub == o.sub)
            out.push_back(w.value);
    return out;
}

class KeptValuesE2e : public ::testing::TestWithParam<DriveKind> {
protected:
    void SetUp() override { run.emplace(Transport::Vcan, GetParam()); }
    void TearDown() override { run.reset(); }

    SweepRun& r() { return *run; }
    pages::CSetupDlg& setup() { return SetupView(r()); }
    // Shows the set-up view on a page by a click on its tab.
    void showTab(int tab) { ShowSetupTab(r(), tab); }

    std::optional<SweepRun> run;
};

struct SliderPage {
    const char* name;
    int tab;
    int sliderId;
    Object gen1, gen2; // the bandwidth, axis-1 numbering
    uint32_t first, second;
    unsigned reads; // reads of the bandwidth when the axis is shown
};

const SliderPage kSliderPages[] = {
    {"Current", pages::CSetupDlg::kCurrentTuning, 1501, {0x4206, 0}, {0x21A1, 0}, 3000, 2000, 1},
    {"Velocity", pages::CSetupDlg::kVelocityTuning, 1612, {0x4300, 6}, {0x2201, 6}, 500, 100, 2},
};

// An unread bandwidth leaves the slider disabled: a press on its handle writes nothing, neither
// the first axis's value on the second axis nor, after a reconnect, the last connection's.
// Read, a press gives the axis its own value back.
TEST_P(KeptValuesE2e, BandwidthSliderWritesOnlyThisAxisValue)
{
    for (const SliderPage& p : kSliderPages) {
        SCOPED_TRACE(p.name);
        run.emplace(Transport::Vcan, GetParam());
        ASSERT_NO_FATAL_FAILURE(r().open());
        const Object bandwidth = r().firstGeneration() ? p.gen1 : p.gen2;
        ASSERT_NO_FATAL_FAILURE(r().setValues(bandwidth, p.first, p.second));
        ASSERT_NO_FATAL_FAILURE(r().connectAll());
        ASSERT_NO_FATAL_FAILURE(showTab(p.tab));
        auto* page = dynamic_cast<pages::SetupPageBase*>(setup().page(p.tab));
        ASSERT_NE(page, nullptr);
        QSlider* slider = page->control<QSlider>(p.sliderId);
        ASSERT_TRUE(slider->isEnabled());
        ASSERT_EQ(static_cast<uint32_t>(slider->value()), p.first);

        ASSERT_NO_FATAL_FAILURE(r().refuse(bandwidth, p.reads));
        ASSERT_NO_FATAL_FAILURE(r().clickSecond());
        EXPECT_FALSE(slider->isEnabled());
        r().sim.clearJournal();
        ASSERT_NO_FATAL_FAILURE(PressAndReleaseHandle(slider));
        EXPECT_TRUE(WritesTo(r(), true, bandwidth).empty());
        EXPECT_TRUE(WritesTo(r(), false, bandwidth).empty());

        // Read, the slider is the axis's own again.
        ASSERT_NO_FATAL_FAILURE(r().clickTreeItem(r().frame->toolPane()->root()->child(0)));
        ASSERT_NO_FATAL_FAILURE(r().clickSecond());
        ASSERT_TRUE(slider->isEnabled());
        EXPECT_EQ(static_cast<uint32_t>(slider->value()), p.second);
        r().sim.clearJournal();
        ASSERT_NO_FATAL_FAILURE(PressAndReleaseHandle(slider));
        EXPECT_EQ(WritesTo(r(), true, bandwidth), std::vector<uint32_t>{p.second});

        // A reconnect whose first read of the shown axis is refused.
        r().frame->OnDisconnect();
        ASSERT_NO_FATAL_FAILURE(r().setValues(bandwidth, p.first + 1, p.second));
        ASSERT_TRUE(
            r().sim.injectFault(1, bandwidth.index, bandwidth.sub,
                                drivesim::Fault::abortReads(e2e::sweep::kRefused).limit(p.reads)));
        ASSERT_NO_FATAL_FAILURE(r().connectAll());
        ASSERT_NO_FATAL_FAILURE(showTab(p.tab));
        EXPECT_FALSE(slider->isEnabled());
        r().sim.clearJournal();
        ASSERT_NO_FATAL_FAILURE(PressAndReleaseHandle(slider));
        EXPECT_TRUE(WritesTo(r(), false, bandwidth).empty());
        EXPECT_EQ(r().stored(1, bandwidth.index, bandwidth.sub, 0), p.first + 1);
        run.reset();
    }
}

// The output word unread: the boxes show unknown (partially checked, disabled), not the first
// axis's outputs, and drive nothing; the monitor's next tick reads the word and shows it.
TEST_P(KeptValuesE2e, UnreadOutputsShowUnknownAndDriveNothing)
{
    ASSERT_NO_FATAL_FAILURE(r().open());
    const bool gen1 = r().firstGeneration();
    for (uint8_t sub = 1; sub <= 4; ++sub)
        ASSERT_NO_FATAL_FAILURE(
            r().setValues({gen1 ? uint16_t{0x4802} : uint16_t{0x2302}, sub}, 0, 0));
    ASSERT_NO_FATAL_FAILURE(r().setValues({0x60FE, 1}, 0x0F, 0x00));
    ASSERT_NO_FATAL_FAILURE(r().connectAll());
    r().frame->SwitchView(2);
    auto& io = *static_cast<pages::CIOMonitorDlg*>(r().frame->view(2));
    auto tick = [&] { ASSERT_TRUE(io.FireTimer(pages::IDT_IO_MONITOR)); };
    ASSERT_NO_FATAL_FAILURE(tick());
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(io.outputBox(i)->checkState(), Qt::Checked) << i;

    ASSERT_NO_FATAL_FAILURE(r().refuse({0x60FE, 1}));
    r().sim.clearJournal();
    ASSERT_NO_FATAL_FAILURE(r().clickSecond());
    for (int i = 0; i < pages::CIOMonitorDlg::kOutputs; ++i) {
        EXPECT_EQ(io.outputBox(i)->checkState(), Qt::PartiallyChecked) << i;
        EXPECT_FALSE(io.outputBox(i)->isEnabled()) << i;
    }
    EXPECT_TRUE(WritesTo(r(), true, {0x60FE, 1}).empty());
    EXPECT_TRUE(WritesTo(r(), true, {0x60FE, 2}).empty());

    ASSERT_NO_FATAL_FAILURE(tick());
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(io.outputBox(i)->checkState(), Qt::Unchecked) << i;
        EXPECT_TRUE(io.outputBox(i)->isEnabled()) << i;
    }
    ASSERT_NO_FATAL_FAILURE(tick());
    EXPECT_TRUE(WritesTo(r(), true, {0x60FE, 1}).empty());
    EXPECT_EQ(r().stored(r().secondNode(), r().onSecond(0x60FE), 1, 0xFF), 0u);

    // The user's box, once the word was read, drives the output.
    io.outputBox(3)->setFocus();
    QTest::keyClick(io.outputBox(3), Qt::Key_Space);
    ASSERT_NO_FATAL_FAILURE(tick());
    EXPECT_EQ(r().stored(r().secondNode(), r().onSecond(0x60FE), 1, 0xFF), 0x08u);
}

// The device name refused as the connection builds the drive objects: the feature word stays
// unread, and the feedback page reads it again before it lists the dual feedback's sensor types,
// which then follow the drive's tag (not a word of 0, which offers no sensor).
TEST_P(KeptValuesE2e, FeedbackPageReadsAnUnreadFeatureWordAgain)
{
    ASSERT_NO_FATAL_FAILURE(
        r().open([](drivesim::NodeConfig& node) { node.deviceName = "SimServo_FS00A5"; }));
    // Dual feedback, whose first sensor list follows the feature word.
    const bool gen1 = r().firstGeneration();
    ASSERT_NO_FATAL_FAILURE(
        r().setValues({gen1 ? uint16_t{0x4010} : uint16_t{0x2081}, 0}, 0x8F, 0x8F));
    ASSERT_NO_FATAL_FAILURE(r().setValues({gen1 ? uint16_t{0x4008} : uint16_t{0x2090}, 0}, 0, 0));
    ASSERT_TRUE(r().sim.injectFault(1, 0x1008, 0,
                                    drivesim::Fault::abortReads(e2e::sweep::kRefused).limit(1)));
    ASSERT_NO_FATAL_FAILURE(r().connectAll());
    ASSERT_FALSE(r().session().drives()[0]->m_featureWord.has_value());
    r().sim.clearJournal();
    ASSERT_NO_FATAL_FAILURE(showTab(pages::CSetupDlg::kFeedback));
    EXPECT_EQ(r().session().drives()[0]->m_featureWord, 0xA5u);
    auto* page = dynamic_cast<pages::CSetupFeedbackDlg*>(setup().page(pages::CSetupDlg::kFeedback));
    ASSERT_NE(page, nullptr);
    QComboBox* types = page->typeCombo(0);
    for (int code : {0, 128, 131})
        EXPECT_GE(types->findData(code), 0) << code;
    for (int code : {6, 16, 130, 132}) // sin/cos, channel B, analog hall, SPI: not in the tag
        EXPECT_LT(types->findData(code), 0) << code;
}

// The motion page on the second axis, and the simulated axis it acts on.
class MotionKeptE2e : public KeptValuesE2e {
protected:
    void SetUp() override
    {
        KeptValuesE2e::SetUp();
        ASSERT_NO_FATAL_FAILURE(r().open());
        ASSERT_NO_FATAL_FAILURE(r().connectAll());
        r().frame->SwitchView(0);
        motion = static_cast<pages::CMotionDlg*>(r().frame->view(0));
        ASSERT_NO_FATAL_FAILURE(r().clickSecond());
        ASSERT_TRUE(motion->IsViewShown());
    }
    template <class T> T* ctl(int id) { return motion->control<T>(id); }
    void type(int id, const QString& text) { e2e::typeText(ctl<QLineEdit>(id), text); }
    void click(int id) { e2e::clickEnabled(ctl<QPushButton>(id)); }
    void tick() { ASSERT_TRUE(motion->FireTimer(pages::IDT_MOTION_REFRESH)); }
    // Moves the drive's clock, ticking the display every 100 ms.
    void runMs(int ms)
    {
        for (int t = 10; t <= ms; t += 10) {
            r().sim.advanceClock(10);
            if (t % 100 == 0) {
                ASSERT_NO_FATAL_FAILURE(tick());
            }
        }
    }
    // A mode chosen with the arrow keys, the axis switched on, and a display tick.
    void enableIn(int mode)
    {
        ASSERT_NO_FATAL_FAILURE(e2e::pickData(ctl<QComboBox>(801), mode));
        ASSERT_NO_FATAL_FAILURE(runMs(100));
        r().session().SetServoState(true);
        ASSERT_NO_FATAL_FAILURE(runMs(100));
        ASSERT_EQ(motion->statusWord() & 0x6F, 0x27);
    }
    uint32_t axis2(uint16_t index) { return r().peek(r().secondNode(), r().onSecond(index)); }

    pages::CMotionDlg* motion = nullptr;
};

// The repeat turns round only on a statusword the last tick read: refused during a move to a
// far first position, the kept statusword from before the move sends no second position.
TEST_P(MotionKeptE2e, RepeatNeverTurnsOnAStatuswordFromBeforeTheMove)
{
    ASSERT_NO_FATAL_FAILURE(enableIn(1));
    ASSERT_NE(motion->statusWord() & 0x400, 0) << "the axis stands at its target";
    ASSERT_NO_FATAL_FAILURE(type(806, "100000"));
    ASSERT_NO_FATAL_FAILURE(type(810, "0"));
    ASSERT_NO_FATAL_FAILURE(type(807, "1000"));
    ctl<QCheckBox>(831)->setFocus();
    QTest::keyClick(ctl<QCheckBox>(831), Qt::Key_Space);
    ASSERT_TRUE(ctl<QCheckBox>(831)->isChecked());
    r().sim.clearJournal();
    ASSERT_NO_FATAL_FAILURE(click(828));
    ASSERT_NO_FATAL_FAILURE(r().refuse({0x6041, 0}));
    r().sim.advanceClock(100);
    ASSERT_NO_FATAL_FAILURE(tick());
    motion->FireTimer(pages::IDT_REPEAT_POS1);
    auto onlyFirstPosition = [&] {
        const std::vector<uint32_t> targets = WritesTo(r(), true, {0x607A, 0});
        ASSERT_FALSE(targets.empty());
        for (uint32_t target : targets)
            EXPECT_EQ(target, 100000u);
    };
    ASSERT_NO_FATAL_FAILURE(onlyFirstPosition());
    EXPECT_EQ(axis2(0x607A), 100000u);
    // Read again, the move is seen under way and still goes on.
    ASSERT_NO_FATAL_FAILURE(runMs(100));
    motion->FireTimer(pages::IDT_REPEAT_POS1);
    ASSERT_NO_FATAL_FAILURE(onlyFirstPosition());
    EXPECT_TRUE(motion->IsTimerSet(pages::IDT_REPEAT_POS1));
}

// A torque-like mode is refused on an axis that is on now, even when the last tick's statusword
// read was refused and the kept one shows the axis off.
TEST_P(MotionKeptE2e, ModeChangeGuardDecidesOnTheStateReadNow)
{
    ASSERT_NO_FATAL_FAILURE(e2e::pickData(ctl<QComboBox>(801), 1));
    ASSERT_NO_FATAL_FAILURE(runMs(100));
    ASSERT_EQ(motion->statusWord() & 0x6F, 0x40 & 0x6F) << "switched off, as shown";
    r().session().SetServoState(true);
    ASSERT_NO_FATAL_FAILURE(r().refuse({0x6041, 0}));
    ASSERT_NO_FATAL_FAILURE(runMs(100));
    ASSERT_EQ(motion->statusWord() & 0x4F, 0x40) << "the kept statusword still shows it off";
    r().sim.clearJournal();
    r().prompter.seen.clear();
    // Down twice: profile velocity, then the current mode (the guard puts the box back).
    QComboBox* mode = ctl<QComboBox>(801);
    ASSERT_EQ(mode->findData(-12), mode->currentIndex() + 2);
    mode->setFocus();
    QTest::keyClick(mode, Qt::Key_Down);
    QTest::keyClick(mode, Qt::Key_Down);
    EXPECT_NE(mode->currentData().toInt(), -12);
    for (uint32_t mode : WritesTo(r(), true, {0x6060, 0}))
        EXPECT_EQ(static_cast<int8_t>(mode), 3) << "only profile velocity on the way";
    EXPECT_EQ(static_cast<int8_t>(axis2(0x6060)), 3);
    ASSERT_EQ(r().prompter.seen.size(), 1u);
    EXPECT_TRUE(r().prompter.seen[0].contains("Servo On state"));
}

// The ribbon's Halt stops a velocity move with a zero velocity even while the axis's mode
// display was never read: the halt pulse alone lets it run on when the halt bit clears.
TEST_P(MotionKeptE2e, HaltWritesVelocityZeroWhileTheModeIsUnread)
{
    ASSERT_NO_FATAL_FAILURE(enableIn(3));
    ASSERT_NO_FATAL_FAILURE(type(807, "2000"));
    ASSERT_NO_FATAL_FAILURE(click(838));
    ASSERT_NO_FATAL_FAILURE(runMs(1000));
    ASSERT_EQ(static_cast<int32_t>(axis2(0x606C)), 2000);

    // The axis shown again with its mode display refused from then on.
    ASSERT_NO_FATAL_FAILURE(r().clickTreeItem(r().frame->toolPane()->root()->child(0)));
    ASSERT_NO_FATAL_FAILURE(r().refuse({0x6061, 0}, 1000));
    ASSERT_NO_FATAL_FAILURE(r().clickSecond());
    ASSERT_NO_FATAL_FAILURE(runMs(100));
    ASSERT_EQ(ctl<QComboBox>(801)->currentIndex(), -1) << "the mode shows unread";
    r().sim.clearJournal();
    QToolButton* halt = r().frame->ribbon()->button(app::frame::ID_BTN_HALT);
    ASSERT_NE(halt, nullptr);
    ASSERT_TRUE(halt->isEnabled());
    QTest::mouseClick(halt, Qt::LeftButton);
    EXPECT_EQ(WritesTo(r(), true, {0x60FF, 0}), std::vector<uint32_t>{0});
    ASSERT_NO_FATAL_FAILURE(runMs(3000));
    EXPECT_EQ(static_cast<int32_t>(axis2(0x606C)), 0);
}

INSTANTIATE_TEST_SUITE_P(Drives, MotionKeptE2e, ::testing::ValuesIn(kDrives),
                         [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Drives, KeptValuesE2e, ::testing::ValuesIn(kDrives),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
