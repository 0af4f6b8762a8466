// The motion and I/O monitor views of the program against a simulated drive in process, over the
// virtual CAN channel and TCP, with hand-driven timers and the drive model's clock moved by the
// test: a repeat that alternates until unchecked, a jog released outside its button, a halt that
// ends a continuous move, zero position on a disabled axis, input lamps, outputs and polarity.
#include "app/frame/frame_messages.h"
#include "app/session/drive_session.h"
#include "pages/drive_views.h"
#include "pages/io_monitor_dlg.h"
#include "pages/motion_dlg.h"
#include "sim/node.h"
#include "tests/gui_e2e/drive_view_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace pages;

namespace {

using e2e::Transport;

class PagesE2e : public ::testing::TestWithParam<Transport>, public e2e::DriveViewSim {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(
            openOnDrive(prompter, "trelm-pages-e2e-", 0x10000001, "0.2024", 0, GetParam()));
        ASSERT_EQ(session().drives().size(), 1u);
        motion = static_cast<CMotionDlg*>(frame->view(0));
        io = static_cast<CIOMonitorDlg*>(frame->view(2));
    }

    void TearDown() override
    {
        closeDrive();
        EXPECT_TRUE(prompter.allAnswered());
    }

    // The user picks a mode in combo 801.
    void chooseMode(int mode)
    {
        auto* combo = ctl<QComboBox>(motion, 801);
        const int index = combo->findData(mode);
        ASSERT_GE(index, 0);
        combo->setCurrentIndex(index);
        emit combo->activated(index);
    }
    void enable()
    {
        session().SetServoState(true);
        ASSERT_TRUE(motion->FireTimer(IDT_MOTION_REFRESH));
        ASSERT_EQ(motion->statusWord() & 0x6F, 0x27);
    }
    // Moves the drive's clock in steps of 10 ms, ticking the display timer every 100 ms and the
    // repeat timer every 200 ms, as they run: a display tick always comes between two repeat
    // ticks, and a repeat timer armed by a tick first ticks 200 ms later.
    void run(int ms)
    {
        for (int t = 0; t < ms; t += 10) {
            sim.advanceClock(10);
            clockMs += 10;
            if (clockMs % 100 == 0)
                motion->FireTimer(IDT_MOTION_REFRESH);
            if (clockMs % 200 == 150 && !motion->FireTimer(IDT_REPEAT_POS1))
                motion->FireTimer(IDT_REPEAT_POS2);
        }
    }
    uint32_t object(uint16_t index, uint8_t sub = 0) { return peek(kNode, index, sub); }
    int32_t velocity() { return static_cast<int32_t>(object(0x606C)); }
    std::vector<uint16_t> setPoints() const
    {
        std::vector<uint16_t> out;
        for (const auto& r : sim.controlwordJournal())
            if (r.value & 0x10)
                out.push_back(r.value);
        return out;
    }

    fw::ScriptedPrompter prompter{e2e::failOnUnexpected()};
    CMotionDlg* motion = nullptr;
    CIOMonitorDlg* io = nullptr;
    int clockMs = 0;
};

TEST_P(PagesE2e, RepeatAlternatesUntilUnchecked)
{
    ASSERT_TRUE(motion->IsTimerSet(IDT_MOTION_REFRESH));
    chooseMode(1);
    run(20);
    enable();
    ctl<QLineEdit>(motion, 806)->setText("800");
    ctl<QLineEdit>(motion, 810)->setText("0");
    ctl<QLineEdit>(motion, 807)->setText("20000");
    ctl<QCheckBox>(motion, 831)->setChecked(true);
    sim.clearJournal();
    ctl<QPushButton>(motion, 828)->click();
    std::vector<int32_t> reached;
    for (int i = 0; i < 1000 && reached.size() < 4; ++i) {
        run(10);
        const int32_t pos = static_cast<int32_t>(object(0x6064));
        if ((pos == 800 || pos == 0) && (reached.empty() || reached.back() != pos)
            && (motion->statusWord() & 0x400))
            reached.push_back(pos);
    }
    EXPECT_EQ(reached, (std::vector<int32_t>{800, 0, 800, 0}));
    ctl<QCheckBox>(motion, 831)->setChecked(false);
    const std::size_t moves = setPoints().size();
    run(1500);
    EXPECT_LE(setPoints().size(), moves + 1);
    EXPECT_FALSE(motion->IsTimerSet(IDT_REPEAT_POS1));
    EXPECT_FALSE(motion->IsTimerSet(IDT_REPEAT_POS2));
}

TEST_P(PagesE2e, AJogReleasedOutsideTheButtonStops)
{
    chooseMode(3);
    run(20);
    enable();
    ctl<QCheckBox>(motion, 832)->setChecked(true);
    ctl<QLineEdit>(motion, 807)->setText("500");
    ctl<QLineEdit>(motion, 808)->setText("0");
    ctl<QLineEdit>(motion, 809)->setText("0");
    QTest::mousePress(ctl<QPushButton>(motion, 838), Qt::LeftButton);
    run(50);
    EXPECT_NEAR(velocity(), 500, 5);
    QTest::mouseRelease(ctl<QPushButton>(motion, 838), Qt::LeftButton, {}, QPoint(-60, -60));
    EXPECT_EQ(object(0x60FF), 0u);
    run(50);
    EXPECT_EQ(velocity(), 0);
}

TEST_P(PagesE2e, AHaltEndsAContinuousMove)
{
    chooseMode(3);
    run(20);
    enable();
    ctl<QLineEdit>(motion, 807)->setText("400");
    ctl<QLineEdit>(motion, 808)->setText("0");
    ctl<QLineEdit>(motion, 809)->setText("0");
    ctl<QPushButton>(motion, 838)->click();
    run(50);
    EXPECT_NEAR(velocity(), 400, 5);
    frame->driveCommands().OnHalt();
    run(100);
    EXPECT_EQ(velocity(), 0);
    EXPECT_EQ(object(0x6040) & 0x100, 0u); // the halt bit is clear again, and the axis stays
    EXPECT_EQ(motion->statusWord() & 0x6F, 0x27);
}

TEST_P(PagesE2e, ZeroPositionOnADisabledAxis)
{
    chooseMode(1);
    run(20);
    enable();
    ctl<QLineEdit>(motion, 806)->setText("1500");
    ctl<QLineEdit>(motion, 807)->setText("50000");
    ctl<QPushButton>(motion, 828)->click();
    run(500);
    ASSERT_EQ(static_cast<int32_t>(object(0x6064)), 1500);
    session().SetServoState(false);
    motion->FireTimer(IDT_MOTION_REFRESH);
    ASSERT_EQ(motion->statusWord() & 0x6F, 0x40);
    ctl<QPushButton>(motion, 846)->setEnabled(true);
    ctl<QPushButton>(motion, 846)->click();
    EXPECT_EQ(static_cast<int32_t>(object(0x6064)), 0);
    EXPECT_EQ(object(0x6098), 37u);
    EXPECT_EQ(object(0x6060), 1u);
    motion->FireTimer(IDT_MOTION_REFRESH);
    EXPECT_EQ(ctl<QComboBox>(motion, 801)->currentData().toInt(), 1);
    EXPECT_EQ(ctl<QComboBox>(motion, 816)->placeholderText(), "Homing Method 37");
    EXPECT_EQ(ctl<QLineEdit>(motion, 802)->text(), "0");
}

TEST_P(PagesE2e, TheLampsShowTheSimulatedAxis)
{
    const auto lamp = [&](int id) { return ctl<QLabel>(motion, id)->property("image").toInt(); };
    chooseMode(1);
    run(20);
    enable();
    EXPECT_EQ(lamp(1083), 4); // servo on
    ctl<QLineEdit>(motion, 806)->setText("600");
    ctl<QLineEdit>(motion, 807)->setText("50000");
    ctl<QPushButton>(motion, 828)->click();
    run(500);
    ASSERT_EQ(static_cast<int32_t>(object(0x6064)), 600);
    EXPECT_EQ(lamp(1081), 5); // target reached
    EXPECT_EQ(lamp(1082), 0);
    ASSERT_TRUE(sim.withNode(kNode, [](drivesim::Node& n) { n.axis(0)->raiseFault(0x2310); }));
    run(200);
    EXPECT_EQ(lamp(1082), 2); // fault
    EXPECT_EQ(lamp(1083), 0); // and no longer on
}

TEST_P(PagesE2e, InputsOutputsAndPolarity)
{
    frame->SwitchView(2);
    ASSERT_TRUE(io->IsTimerSet(IDT_IO_MONITOR));
    sim.withNode(kNode, [](drivesim::Node& n) { n.axis(0)->setRawInputs(0x05); });
    io->FireTimer(IDT_IO_MONITOR);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(io->inputLamp(i)->property("image").toInt(), i == 0 || i == 2 ? 2 : 1) << i;

    io->outputBox(3)->setChecked(true);
    io->FireTimer(IDT_IO_MONITOR);
    EXPECT_EQ(object(0x60FE, 1) & 0xFF, 0x08u);

    // Input 0 active low, input 1 too: 0x60FD reads the levels inverted there.
    io->polarityCombo(0)->setCurrentIndex(1);
    io->polarityCombo(1)->setCurrentIndex(1);
    ctl<QPushButton>(io, 1050)->click();
    EXPECT_EQ(object(0x2300), 0x03u);
    io->FireTimer(IDT_IO_MONITOR);
    EXPECT_EQ(io->inputLamp(0)->property("image").toInt(), 1);
    EXPECT_EQ(io->inputLamp(1)->property("image").toInt(), 2);
    EXPECT_EQ(io->inputLamp(2)->property("image").toInt(), 2);
}

INSTANTIATE_TEST_SUITE_P(Transports, PagesE2e, ::testing::Values(Transport::Vcan, Transport::Tcp),
                         [](const auto& info) {
                             return info.param == Transport::Vcan ? "VirtualCan" : "Tcp";
                         });

} // namespace
