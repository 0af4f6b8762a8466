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

// The user's input on the I/O page of the selected axis and the writes of that axis's outputs.
class IoPageInput : public e2e::DriveViewSim {
protected:
    uint16_t at(uint16_t index) const { return static_cast<uint16_t>(index + axis * 0x800); }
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

    // The program on a two-axis drive with the I/O page shown on an axis.
    void openIo(unsigned shownAxis, e2e::Transport transport)
    {
        axis = shownAxis;
        ASSERT_NO_FATAL_FAILURE(
            openOnDrive(prompter, "trelm-io-e2e-", 0x20000001, "0.2071", axis, transport));
        io = static_cast<CIOMonitorDlg*>(frame->view(2));
        frame->SwitchView(2);
        ASSERT_TRUE(io->IsViewShown());
    }
    void closeIo()
    {
        closeDrive();
        EXPECT_TRUE(prompter.allAnswered());
    }

    fw::ScriptedPrompter prompter{e2e::failOnUnexpected()};
    CIOMonitorDlg* io = nullptr;
    unsigned axis = 0;
};

class IoMonitorE2e : public ::testing::TestWithParam<unsigned>, public IoPageInput {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(openIo(GetParam(), e2e::Transport::Vcan)); }
    void TearDown() override { closeIo(); }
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

// Axis 2's output 0 is its brake, but the page could not read that function when the user
// changed to axis 2 after axis 1 was shown: the output is shown, never forced, and left out of
// the mask of the writes for the outputs beside it.
class IoMonitorAxesE2e : public ::testing::TestWithParam<e2e::Transport>, public IoPageInput {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(openIo(0, GetParam())); }
    void TearDown() override { closeIo(); }
};

TEST_P(IoMonitorAxesE2e, AnOutputOfUnreadFunctionIsShownAndNeverForced)
{
    ASSERT_EQ(io->outputFunctionCombo(0)->currentData().toInt(), 0);
    sim.withNode(kNode, [](drivesim::Node& n) {
        n.objects().setValue(0x2B02, 1, 1);    // axis 2's output 0 is its brake
        n.objects().setValue(0x68FE, 1, 0x01); // released
    });
    ASSERT_TRUE(
        sim.injectFault(kNode, 0x2B02, 1, drivesim::Fault::abortReads(0x06010000).limit(1)));
    ASSERT_NO_FATAL_FAILURE(clickAxis(1));
    axis = 1;
    QComboBox* function = io->outputFunctionCombo(0);
    EXPECT_EQ(function->currentIndex(), -1);
    EXPECT_FALSE(function->isEnabled());
    EXPECT_TRUE(io->outputBox(0)->isChecked());
    EXPECT_FALSE(io->outputBox(0)->isEnabled());

    // The drive engages its brake; the page follows and writes nothing.
    sim.withNode(kNode, [](drivesim::Node& n) { n.objects().setValue(0x68FE, 1, 0x00); });
    sim.clearJournal();
    ticks(3);
    EXPECT_TRUE(outputWrites(1).empty());
    EXPECT_TRUE(outputWrites(2).empty());
    EXPECT_FALSE(io->outputBox(0)->isChecked());
    EXPECT_EQ(outputs(), 0u);

    // A digital output beside it is driven without touching it.
    QTest::keyClick(io->outputBox(3), Qt::Key_Space);
    ticks(1);
    EXPECT_EQ(outputWrites(2), std::vector<uint32_t>{0xFE});
    EXPECT_EQ(outputs() & 0xFF, 0x08u);
    // Apply leaves the function alone.
    sim.clearJournal();
    apply();
    for (const drivesim::SdoRecord& r : sim.sdoJournal())
        EXPECT_FALSE(r.write && r.index == 0x2B02 && r.sub == 1);
    EXPECT_EQ(peek(kNode, 0x2B02, 1), 1u);
}

INSTANTIATE_TEST_SUITE_P(Links, IoMonitorAxesE2e,
                         ::testing::Values(e2e::Transport::Vcan, e2e::Transport::Tcp),
                         [](const auto& info) {
                             return std::string(info.param == e2e::Transport::Vcan ? "Vcan"
                                                                                   : "Tcp");
                         });

INSTANTIATE_TEST_SUITE_P(Axes, IoMonitorE2e, ::testing::Values(0u, 1u),
                         [](const auto& info) { return "Axis" + std::to_string(info.param + 1); });

} // namespace
