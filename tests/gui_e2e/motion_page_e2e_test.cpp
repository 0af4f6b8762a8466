// The motion view against a simulated drive in process over the virtual CAN channel, on a
// first-generation drive, a second-generation drive and axis 2 of a two-axis drive, each started
// from what the user did before: homing and zero position right after a profile move.
#include "pages/motion_dlg.h"
#include "tests/gui_e2e/drive_view_fixture.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

struct Drive {
    const char* name;
    uint32_t productCode;
    const char* version;
    unsigned axis;
};

void PrintTo(const Drive& drive, std::ostream* os) { *os << drive.name; }

const Drive kDrives[] = {
    {"gen1", 0x00000101, "0.1088", 0},
    {"gen2", 0x10000001, "0.2071", 0},
    {"gen2x2Axis2", 0x20000001, "0.2071", 1},
};

class MotionPageE2e : public ::testing::TestWithParam<Drive>, public e2e::DriveViewSim {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(openOnDrive(prompter, "trelm-motionpage-e2e-",
                                            GetParam().productCode, GetParam().version,
                                            GetParam().axis));
        motion = static_cast<CMotionDlg*>(frame->view(0));
        ASSERT_TRUE(motion->IsViewShown());
    }

    void TearDown() override
    {
        closeDrive();
        EXPECT_TRUE(prompter.allAnswered());
    }

    template <class T> T* ctl(int id) { return motion->control<T>(id); }
    // The user's choice in a combo with the arrow keys.
    void pick(int id, int data)
    {
        auto* combo = ctl<QComboBox>(id);
        const int index = combo->findData(data);
        ASSERT_GE(index, 0);
        combo->setFocus();
        while (combo->currentIndex() < index)
            QTest::keyClick(combo, Qt::Key_Down);
        while (combo->currentIndex() > index)
            QTest::keyClick(combo, Qt::Key_Up);
        ASSERT_EQ(combo->currentIndex(), index);
    }
    void type(int id, const QString& text)
    {
        QLineEdit* edit = ctl<QLineEdit>(id);
        edit->selectAll();
        QTest::keyClicks(edit, text);
        ASSERT_EQ(edit->text(), text);
    }
    void click(int id)
    {
        QPushButton* button = ctl<QPushButton>(id);
        ASSERT_TRUE(button->isEnabled()) << id;
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // Moves the drive's clock in steps of 10 ms, ticking the display every 100 ms.
    void run(int ms)
    {
        for (int t = 0; t < ms; t += 10) {
            sim.advanceClock(10);
            clockMs += 10;
            if (clockMs % 100 == 0)
                motion->FireTimer(IDT_MOTION_REFRESH);
        }
    }
    uint32_t object(uint16_t index, uint8_t sub = 0)
    {
        return peek(kNode, static_cast<uint16_t>(index + GetParam().axis * 0x800), sub);
    }
    int32_t position() { return static_cast<int32_t>(object(0x6064)); }

    // Profile position, servo on, a move to 500 that ends there.
    void moveTo500()
    {
        pick(801, 1);
        run(100);
        SetServoState(true);
        run(100);
        ASSERT_EQ(motion->statusWord() & 0x6F, 0x27);
        type(806, "500");
        type(807, "50000");
        click(828);
        run(1000);
        ASSERT_EQ(position(), 500);
        ASSERT_NE(object(0x6040) & 0x10, 0u) << "the move leaves bit 4 set";
    }

    fw::ScriptedPrompter prompter{e2e::failOnUnexpected()};
    CMotionDlg* motion = nullptr;
    int clockMs = 0;
};

TEST_P(MotionPageE2e, HomingStartsOnTheFirstClickAfterAMove)
{
    moveTo500();
    ASSERT_EQ(object(0x607C), 0u) << "home offset";
    pick(801, 6);
    run(100);
    pick(816, 35);
    ASSERT_EQ(static_cast<int8_t>(object(0x6098)), 35);
    click(845);
    run(200);
    EXPECT_EQ(position(), 0);
    EXPECT_NE(object(0x6041) & 0x1000, 0u) << "homing attained";
}

TEST_P(MotionPageE2e, ZeroPositionAfterAMove)
{
    moveTo500();
    click(846);
    run(200);
    EXPECT_EQ(position(), 0);
    EXPECT_EQ(static_cast<int8_t>(object(0x6060)), 1) << "the mode goes back";
}

INSTANTIATE_TEST_SUITE_P(Drives, MotionPageE2e, ::testing::ValuesIn(kDrives),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
