// The I/O monitor view against a simulated two-axis drive in process over the virtual CAN
// channel, on each axis, from what the user did before: after Apply gives an output to the
// drive (servo on/off, brake), the monitor never forces that output again, and writes of the
// outputs that still follow their boxes leave it alone.
#include "pages/io_monitor_dlg.h"
#include "app/session/drive_session.h"
#include "tests/gui_e2e/drive_view_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

using namespace pages;

namespace {

class IoMonitorE2e : public ::testing::TestWithParam<unsigned>, public e2e::DriveViewSim {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(
            openOnDrive(prompter, "trelm-io-e2e-", 0x20000001, "0.2071", GetParam()));
        io = static_cast<CIOMonitorDlg*>(frame->view(2));
        frame->SwitchView(2);
        ASSERT_TRUE(io->IsViewShown());
    }

    void TearDown() override
    {
        closeDrive();
        EXPECT_TRUE(prompter.allAnswered());
    }

    uint16_t at(uint16_t index) const { return static_cast<uint16_t>(index + GetParam() * 0x800); }
    // The user's choice of an output's function with the arrow keys.
    void chooseFunction(int output, int function)
    {
        QComboBox* combo = io->outputFunctionCombo(output);
        const int index = combo->findData(function);
        ASSERT_GE(index, 0);
        while (combo->currentIndex() < index)
            QTest::keyClick(combo, Qt::Key_Down);
        while (combo->currentIndex() > index)
            QTest::keyClick(combo, Qt::Key_Up);
    }
    void apply() { QTest::mouseClick(io->control<QPushButton>(1050), Qt::LeftButton); }
    // The writes of 0x60FE:sub since the journal was cleared.
    std::vector<uint32_t> outputWrites(uint8_t sub) const
    {
        std::vector<uint32_t> out;
        for (const drivesim::SdoRecord& r : sim.sdoJournal())
            if (r.write && r.index == at(0x60FE) && r.sub == sub)
                out.push_back(r.value);
        return out;
    }
    uint32_t outputs() { return peek(kNode, at(0x60FE), 1); }
    void ticks(int n)
    {
        for (int i = 0; i < n; ++i) {
            sim.advanceClock(100);
            io->FireTimer(IDT_IO_MONITOR);
        }
    }

    fw::ScriptedPrompter prompter{e2e::failOnUnexpected()};
    CIOMonitorDlg* io = nullptr;
};

TEST_P(IoMonitorE2e, AnOutputGivenToTheServoStateIsNeverForcedAfterApply)
{
    ASSERT_FALSE(io->outputBox(2)->isChecked());
    chooseFunction(2, 2); // Servo On/Off
    apply();
    ASSERT_EQ(peek(kNode, at(0x2302), 3), 2u);
    EXPECT_FALSE(io->outputBox(2)->isEnabled());
    session().SetServoState(true);
    sim.clearJournal();
    ticks(5);
    EXPECT_EQ(outputs() & 0xFF, 0x04u) << "the drive's servo-on output";
    EXPECT_TRUE(outputWrites(1).empty());
    EXPECT_TRUE(outputWrites(2).empty());
    EXPECT_TRUE(io->outputBox(2)->isChecked());

    // A digital output beside it is written without touching it.
    QTest::keyClick(io->outputBox(3), Qt::Key_Space);
    ASSERT_TRUE(io->outputBox(3)->isChecked());
    ticks(1);
    for (uint32_t mask : outputWrites(2))
        EXPECT_EQ(mask & 0x04, 0u) << "mask " << mask;
    session().SetServoState(false);
    ticks(1);
    EXPECT_EQ(outputs() & 0xFF, 0x08u) << "servo off: the drive clears its output";

    // Given back to the box: enabled again, showing the drive's bit.
    chooseFunction(2, 0);
    apply();
    EXPECT_TRUE(io->outputBox(2)->isEnabled());
    sim.clearJournal();
    ticks(2);
    EXPECT_TRUE(outputWrites(1).empty());
}

TEST_P(IoMonitorE2e, ABrakeOutputFollowsTheDriveAfterApply)
{
    // The brake output is on when the page reads it, so its box is checked.
    sim.withNode(kNode, [this](drivesim::Node& n) { n.objects().setValue(at(0x60FE), 1, 0x01); });
    frame->SwitchView(0);
    frame->SwitchView(2);
    ASSERT_TRUE(io->outputBox(0)->isChecked());
    chooseFunction(0, 1); // Brake
    apply();
    ASSERT_EQ(peek(kNode, at(0x2302), 1), 1u);
    // The drive engages the brake: its output drops, and the page leaves it so.
    sim.withNode(kNode, [this](drivesim::Node& n) { n.objects().setValue(at(0x60FE), 1, 0x00); });
    sim.clearJournal();
    ticks(5);
    EXPECT_TRUE(outputWrites(1).empty());
    EXPECT_EQ(outputs() & 0xFF, 0u);
    EXPECT_FALSE(io->outputBox(0)->isChecked());
}

INSTANTIATE_TEST_SUITE_P(Axes, IoMonitorE2e, ::testing::Values(0u, 1u),
                         [](const auto& info) { return "Axis" + std::to_string(info.param + 1); });

} // namespace
