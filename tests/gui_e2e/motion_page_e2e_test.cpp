// The motion view against a simulated drive in process over the virtual CAN channel, on a
// first-generation drive, a second-generation drive and axis 2 of a two-axis drive, each started
// from what the user did before: homing and zero position right after a profile move; and the
// motion and I/O views after the link to a first-generation drive is lost, on each link.
#include "app/frame/resource_ids.h"
#include "app/session/drive_session.h"
#include "framework/status_bar.h"
#include "pages/io_monitor_dlg.h"
#include "pages/motion_dlg.h"
#include "pages/motion_list_dlg.h"
#include "pages/setup_dlg.h"
#include "pages/setup_page_base.h"
#include "pages/setup_unit_dlg.h"
#include "tests/gui_e2e/drive_view_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace app::frame;

using namespace pages;

namespace {

// Works the program's views with keys, clicks and hand-fired timers, then checks both what the
// widgets show and what the simulated drive holds or was sent. MotionPageInput carries the input
// helpers, the clock count and the axis offset for the profile move, unit and two-axis tests;
// LostLinkE2e stands beside it on the same base. A test moves the drive's clock and fires the
// page's timer itself, so a wait and a tick come before a check of a displayed value. The object
// helpers follow the member axis, which has to match the axis selected in the frame.
struct Drive {
    const char* name;
    uint32_t productCode;
    const char* version;
    unsigned axis;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter. Without it a
// failing case would be listed as the raw bytes of the struct, pointers included.
void PrintTo(const Drive& drive, std::ostream* os) { *os << drive.name; }

// The names become part of the test names, so they have to be unique and hold only letters, digits
// or underscores. The axis counts from 0, so the last row selects the second axis.
const Drive kDrives[] = {
    {"gen1", 0x00000101, "0.1088", 0},
    {"gen2", 0x10000001, "0.2071", 0},
    {"gen2x2Axis2", 0x20000001, "0.2071", 1},
};

// The user's input on the motion page of the selected axis, and the simulated axis it acts on.
class MotionPageInput : public e2e::DriveViewSim {
protected:
    template <class T> T* ctl(int id) { return motion->control<T>(id); }
    // The user's choice in a combo with the arrow keys.
    void pick(int id, int data) { e2e::pickData(ctl<QComboBox>(id), data); }
    void type(int id, const QString& text) { e2e::typeText(ctl<QLineEdit>(id), text); }
    void click(int id) { e2e::clickEnabled(ctl<QPushButton>(id)); }
    // Moves the drive's clock in steps of 10 ms, ticking the display every 100 ms.
    void run(int ms)
    {
        // A tick comes when the running total reaches a multiple of 100, not once per call:
        // run(100) from 0 ticks once, at its end, after the drive has moved on, and run(1000)
        // ticks ten times. A time that is no multiple of 10 is rounded up, so run(15) moves the
        // clock by 20 ms.
        for (int t = 0; t < ms; t += 10) {
            sim.advanceClock(10);
            clockMs += 10;
            if (clockMs % 100 == 0)
                motion->FireTimer(IDT_MOTION_REFRESH);
        }
    }
    // The second axis has its objects 0x800 above the first: with axis at 1, 0x6064 becomes
    // 0x6864. Callers pass the first axis's index and let this add the offset; an index that
    // already has it would be shifted twice.
    uint16_t at(uint16_t index) const { return static_cast<uint16_t>(index + axis * 0x800); }
    uint32_t object(uint16_t index, uint8_t sub = 0) { return peek(kNode, at(index), sub); }
    // The drive's value arrives as unsigned 32 bits; the cast gives back the sign, so 0xFFFFFFFF
    // reads as -1.
    int32_t position() { return static_cast<int32_t>(object(0x6064)); }
    // The values the drive was given for objects of the selected axis since the journal was
    // cleared.
    std::vector<uint32_t> writesOf(uint16_t index, uint8_t sub = 0) const
    {
        // Keeps the journal's order and repeats, so a comparison with a whole vector also proves
        // how often the object was written. An empty result means no write since the last
        // clearJournal, which is why tests clear it just before the action they check.
        std::vector<uint32_t> out;
        for (const drivesim::SdoRecord& r : sim.sdoJournal())
            if (r.write && r.index == at(index) && r.sub == sub)
                out.push_back(r.value);
        return out;
    }

    // Messages have to be announced with expectMessage before the click that raises them; one that
    // nobody announced fails the test.
    fw::ScriptedPrompter prompter{e2e::failOnUnexpected()};
    // Borrowed from the frame, null until SetUp has opened the drive; tests don't delete it.
    CMotionDlg* motion = nullptr;
    // Not tied to the frame's selection: a test that clicks the other axis sets this too, or at()
    // would go on addressing the first axis and its checks would look at the wrong objects.
    unsigned axis = 0;
    // Counts only the time that run() has moved. Calls straight to sim.advanceClock leave it
    // alone, so they don't shift the phase of the display ticks.
    int clockMs = 0;
};

class MotionPageE2e : public ::testing::TestWithParam<Drive>, public MotionPageInput {
protected:
    void SetUp() override
    {
        axis = GetParam().axis;
        // A fatal failure inside openOnDrive returns only from that function. The macro ends SetUp
        // as well, before the frame is used below.
        ASSERT_NO_FATAL_FAILURE(openOnDrive(prompter, "trelm-motionpage-e2e-",
                                            GetParam().productCode, GetParam().version, axis));
        motion = static_cast<CMotionDlg*>(frame->view(0));
        ASSERT_TRUE(motion->IsViewShown());
    }

    void TearDown() override
    {
        closeDrive();
        // Checked after closing, so an announced message that never appeared fails the test too,
        // not just a surplus one.
        EXPECT_TRUE(prompter.allAnswered());
    }

    // Profile position, servo on, a move to 500 that ends there.
    void moveTo500()
    {
        pick(801, 1);
        run(100);
        session().SetServoState(true);
        run(100);
        // Operation enabled in the CiA 402 status word. The mask 0x6F leaves out bit 4 (voltage
        // enabled) and the bits above 6: 0x0637 & 0x6F is 0x27, so target reached and the like
        // don't disturb the check.
        ASSERT_EQ(motion->statusWord() & 0x6F, 0x27);
        type(806, "500");
        type(807, "50000");
        click(828);
        run(1000);
        ASSERT_EQ(position(), 500);
        // This is the state the callers need. Bit 4 of the control word starts a profile move and
        // also a homing run, and it acts on its rising edge; while it is still set from the move,
        // a following start has to lower it first.
        ASSERT_NE(object(0x6040) & 0x10, 0u) << "the move leaves bit 4 set";
    }
};

// One click has to be enough although the move left the start bit high. If the page only set the
// bit again, the drive would see no edge and the position would stay at 500.
TEST_P(MotionPageE2e, HomingStartsOnTheFirstClickAfterAMove)
{
    moveTo500();
    // Homing makes the reached place equal to the home offset, so the 0 expected at the end holds
    // only with an offset of 0.
    ASSERT_EQ(object(0x607C), 0u) << "home offset";
    pick(801, 6);
    run(100);
    // Method 35 takes the present position as home, so the motor needn't turn: the position goes
    // from 500 to 0 in place.
    pick(816, 35);
    ASSERT_EQ(static_cast<int8_t>(object(0x6098)), 35);
    click(845);
    run(200);
    // Position and bit 12 are checked together, since a position of 0 alone would not show that
    // the drive itself reports the homing as done.
    EXPECT_EQ(position(), 0);
    EXPECT_NE(object(0x6041) & 0x1000, 0u) << "homing attained";
}

// Starts in mode 1 from moveTo500 and expects mode 1 again afterwards, so a mode borrowed for the
// zeroing must not remain on the drive.
TEST_P(MotionPageE2e, ZeroPositionAfterAMove)
{
    moveTo500();
    click(846);
    run(200);
    EXPECT_EQ(position(), 0);
    EXPECT_EQ(static_cast<int8_t>(object(0x6060)), 1) << "the mode goes back";
}

// A two-axis drive with other profile values on each axis, shown on axis 1 first; the reads of
// axis 2 that a test refuses fail once.
class MotionPageAxesE2e : public ::testing::TestWithParam<e2e::Transport>, public MotionPageInput {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(
            openOnDrive(prompter, "trelm-motionaxes-e2e-", 0x20000001, "0.2071", 0, GetParam()));
        motion = static_cast<CMotionDlg*>(frame->view(0));
        sim.withNode(kNode, [](drivesim::Node& n) {
            // Rows are axes, columns the objects 0x6081, 0x6083, 0x6084 and 0x60A4:1. No value
            // occurs in both rows, so a number left over from the first axis can be told from one
            // read on the second: 100000 against 1000 for 0x6083.
            const uint32_t values[2][4] = {{5000, 100000, 90000, 7000}, {100, 1000, 900, 70}};
            for (uint16_t a = 0; a < 2; ++a) {
                const auto base = static_cast<uint16_t>(a * 0x800);
                n.objects().setValue(base + 0x6081, 0, values[a][0]);
                n.objects().setValue(base + 0x6083, 0, values[a][1]);
                n.objects().setValue(base + 0x6084, 0, values[a][2]);
                n.objects().setValue(base + 0x60A4, 1, values[a][3]);
            }
        });
        // The values were put into the drive after the page had opened, behind its back. Leaving
        // the view and coming back makes it read them; the 100000 checked below shows that it did.
        frame->SwitchView(1);
        frame->SwitchView(0);
        ASSERT_TRUE(motion->IsViewShown());
        ASSERT_EQ(ctl<QLineEdit>(808)->text(), "100000");
    }
    void TearDown() override
    {
        closeDrive();
        EXPECT_TRUE(prompter.allAnswered());
    }
    // Refuses the next read of each object of axis 2.
    void refuseOnAxis2(std::initializer_list<std::pair<uint16_t, uint8_t>> objects)
    {
        // Adds the offset itself, whatever the member axis says, so callers name the first axis's
        // indexes. It has to run before clickAxis(1), whose reads use up the single refusal; later
        // reads are answered again, which lets the tests check the drive's stored values.
        for (const auto& [index, sub] : objects)
            ASSERT_TRUE(sim.injectFault(kNode, static_cast<uint16_t>(index + 0x800), sub,
                                        drivesim::Fault::abortReads(0x06010000).limit(1)));
    }
};

// With the second axis's values unread, the page must neither show nor send what it read for the
// first. A leak would put 5000, 100000 or 90000 where the drive holds 100, 1000 and 900.
TEST_P(MotionPageAxesE2e, AMoveOnAxis2NeverWritesAxis1sRamps)
{
    ASSERT_NO_FATAL_FAILURE(refuseOnAxis2({{0x6081, 0}, {0x6083, 0}, {0x6084, 0}}));
    ASSERT_NO_FATAL_FAILURE(clickAxis(1));
    axis = 1;
    for (int id : {807, 808, 809})
        EXPECT_TRUE(ctl<QLineEdit>(id)->text().isEmpty()) << id;
    // The one value not refused: it proves that the page did read the second axis and that the
    // empty fields aren't just a page that never loaded.
    EXPECT_EQ(ctl<QLineEdit>(842)->text(), "70");
    pick(801, 1);
    run(100);
    sim.clearJournal();
    prompter.expectMessage("Velocity has no value", fw::IDOK);
    click(828);
    // Velocity and jog refuse the same way, naming the first value that is missing.
    pick(801, 3);
    run(100);
    // Fills the velocity so that the check gets past it; acceleration is then the first empty
    // value, and the message has to name that one.
    type(807, "500");
    prompter.expectMessage("Acceleration has no value", fw::IDOK);
    click(838);
    // The journal was not cleared between the two clicks, so this covers both refused starts. The
    // targets 0x607A and 0x60FF are in the list because a refusal must come before the first
    // write, not halfway through.
    for (uint16_t index : {0x607A, 0x6081, 0x6083, 0x6084, 0x60FF})
        EXPECT_TRUE(writesOf(index).empty()) << std::hex << index;
    EXPECT_EQ(object(0x6081), 100u);
    EXPECT_EQ(object(0x6083), 1000u);
    EXPECT_EQ(object(0x6084), 900u);
}

// A stop must not depend on values the page failed to read: where a start is refused for a missing
// ramp, zero velocity still goes out and the drive slows down by the ramps it holds.
TEST_P(MotionPageAxesE2e, VelocityZeroStopsAxis2WithItsRampsUnread)
{
    // Axis 2 turns at 2000 in profile velocity, started outside the page.
    CDeviceManager& axis2 = *session().drives()[1];
    axis2.WriteModesOfOperation(3, 0);
    // Shutdown, switch on and enable operation, one CiA 402 transition each, with 10 ms for the
    // drive to take each step. The order matters, as 0x0F alone isn't the documented way up from
    // switch on disabled.
    for (uint16_t word : {0x06, 0x07, 0x0F}) {
        axis2.WriteControlWord(word, 0);
        sim.advanceClock(10);
    }
    axis2.WriteTargetVelocity(2000, 0);
    sim.advanceClock(3000);
    // The full index 0x606C + 0x800 is written out because axis is still 0 here.
    ASSERT_EQ(static_cast<int32_t>(peek(kNode, 0x686C)), 2000);

    ASSERT_NO_FATAL_FAILURE(refuseOnAxis2({{0x6083, 0}, {0x6084, 0}, {0x60A4, 1}}));
    ASSERT_NO_FATAL_FAILURE(clickAxis(1));
    axis = 1;
    run(100);
    for (int id : {808, 809, 842})
        EXPECT_TRUE(ctl<QLineEdit>(id)->text().isEmpty()) << id;
    // Drops the start-up writes, among them the target velocity of 2000, so that the page's own
    // write is the only one left to compare.
    sim.clearJournal();
    click(847);
    // Exactly one write, of 0. A second write or a value taken from the other axis would make the
    // vectors differ.
    EXPECT_EQ(writesOf(0x60FF), std::vector<uint32_t>{0});
    for (uint16_t index : {0x6083, 0x6084})
        EXPECT_TRUE(writesOf(index).empty()) << std::hex << index;
    EXPECT_TRUE(writesOf(0x60A4, 1).empty());
    run(3000);
    EXPECT_EQ(static_cast<int32_t>(object(0x606C)), 0);
}

// An unread choice has to appear as no choice. Had the boxes kept 1 and 17 from the first axis,
// the user would take them for the second axis's settings, which are 0 and 20.
TEST_P(MotionPageAxesE2e, ProfileTypeAndHomingMethodOfAxis2ShowNothingWhenUnread)
{
    sim.withNode(kNode, [](drivesim::Node& n) {
        n.objects().setValue(0x6086, 0, 1);
        n.objects().setValue(0x6098, 0, 17);
        n.objects().setValue(0x6886, 0, 0);
        n.objects().setValue(0x6898, 0, 20);
    });
    frame->SwitchView(1);
    frame->SwitchView(0);
    ASSERT_EQ(ctl<QComboBox>(841)->currentData().toInt(), 1);
    ASSERT_EQ(ctl<QComboBox>(816)->currentData().toInt(), 17);
    ASSERT_NO_FATAL_FAILURE(refuseOnAxis2({{0x6086, 0}, {0x6098, 0}}));
    // Cleared before the switch, because changing a combo in code could itself lead to a write;
    // the empty journal checks below would catch one.
    sim.clearJournal();
    ASSERT_NO_FATAL_FAILURE(clickAxis(1));
    for (int id : {841, 816}) {
        EXPECT_EQ(ctl<QComboBox>(id)->currentIndex(), -1) << id;
        EXPECT_TRUE(ctl<QComboBox>(id)->currentText().isEmpty()) << id;
    }
    // Set before writesOf, which would otherwise look for 0x6086 and 0x6098 instead of 0x6886 and
    // 0x6898 and pass without testing anything.
    axis = 1;
    EXPECT_TRUE(writesOf(0x6086).empty());
    EXPECT_TRUE(writesOf(0x6098).empty());
}

// The drive starts in mode 0, which the list lacks: the box names it in its own text.
TEST_P(MotionPageAxesE2e, AModeTheListLacksIsNamedInTheBoxsOwnText)
{
    auto* mode = ctl<QComboBox>(801);
    ASSERT_EQ(static_cast<int8_t>(peek(kNode, 0x6061)), 0);
    EXPECT_TRUE(mode->isEnabled());
    EXPECT_EQ(mode->currentIndex(), -1);
    // A QComboBox has a line edit only while it is editable, otherwise lineEdit() is null, so
    // these checks also rely on the box staying editable.
    EXPECT_EQ(mode->lineEdit()->text(), "Not Supported Mode");
    EXPECT_TRUE(mode->lineEdit()->placeholderText().isEmpty());
    // A mode read on a tick after a supported one names it again.
    pick(801, 1);
    run(100);
    ASSERT_EQ(mode->currentData().toInt(), 1);
    CDeviceManager& axis1 = *session().drives()[0];
    // Changes the mode past the page, so only the display tick in run(100) can bring the box up to
    // date.
    axis1.WriteModesOfOperation(0, 0);
    run(100);
    EXPECT_EQ(mode->lineEdit()->text(), "Not Supported Mode");
}

INSTANTIATE_TEST_SUITE_P(Links, MotionPageAxesE2e,
                         ::testing::Values(e2e::Transport::Vcan, e2e::Transport::Tcp),
                         [](const auto& info) {
                             // Whatever isn't Vcan is called Tcp here, so a further link added to
                             // the values needs a name of its own: GoogleTest wants test names
                             // unique.
                             return std::string(info.param == e2e::Transport::Vcan ? "Vcan"
                                                                                   : "Tcp");
                         });

// A drive that shows its values in the user's units: degrees with notation -3 chosen on the unit
// page, then a move to 90000 on the motion page turns the simulated motor a quarter turn (2500 of
// its 10000 increments) and the page shows 90000 deg*10^-3.
class UnitChangeE2e : public MotionPageE2e {
protected:
    void SetUp() override
    {
        // Has to be set before the base SetUp, which adds the node and opens the drive on it.
        configureNode = [](drivesim::NodeConfig& node) { node.userUnits = true; };
        MotionPageE2e::SetUp();
    }
    void choose(QComboBox* combo, const QString& text)
    {
        const int index = combo->findText(text);
        ASSERT_GE(index, 0) << text.toStdString();
        combo->setFocus();
        // Home gives a known start whatever was selected; index steps down then reach the item,
        // three for index 3. The final check on the text catches a list in which a key press
        // skipped an entry.
        QTest::keyClick(combo, Qt::Key_Home);
        for (int i = 0; i < index; ++i)
            QTest::keyClick(combo, Qt::Key_Down);
        ASSERT_EQ(combo->currentText(), text);
    }
};

// The chain is 90000 * 10^-3 = 90 degrees, 90 / 360 of a turn, times 10000 increments = 2500.
// Checking the motor and the display separately shows that the scaling is applied once, not left
// out or done twice.
TEST_P(UnitChangeE2e, AMoveToNinetyDegreesTurnsAQuarterTurn)
{
    auto* setup = static_cast<CSetupDlg*>(frame->view(1));
    auto* unit = dynamic_cast<CSetupUnitDlg*>(setup->page(CSetupDlg::kUnit));
    ASSERT_NE(unit, nullptr);
    frame->SwitchView(1);
    QTabBar* tabs = setup->tabs()->tabBar();
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(CSetupDlg::kUnit).center());
    ASSERT_EQ(setup->tabs()->shownPage(), int(CSetupDlg::kUnit));
    ASSERT_EQ(unit->unitCombo(0)->currentText(), "count");
    choose(unit->unitCombo(0), "degree");
    choose(unit->notationCombo(0), "-3");
    QTest::mouseClick(unit->control<QPushButton>(6000), Qt::LeftButton);
    // Confirms that the choice arrived in the drive, as dimension and notation index, before a
    // move relies on it; the notation is a signed byte, hence the cast.
    ASSERT_EQ(object(0x608A), 0x41u);
    ASSERT_EQ(static_cast<int8_t>(object(0x6089)), -3);

    frame->SwitchView(0);
    ASSERT_TRUE(motion->IsViewShown());
    pick(801, 1);
    run(100);
    session().SetServoState(true);
    run(100);
    ASSERT_EQ(motion->statusWord() & 0x6F, 0x27);
    type(806, "90000");
    click(828);
    run(2000);
    double counts = 0;
    // Taken from the simulated motor in increments, while position() below reads the drive's
    // object, which is in user units.
    sim.withNode(kNode, [&](drivesim::Node& n) { counts = n.axis(GetParam().axis)->position(); });
    EXPECT_NEAR(counts, 2500.0, 0.5) << "a quarter of 10000 increments";
    EXPECT_EQ(position(), 90000);
    EXPECT_EQ(ctl<QLineEdit>(802)->text(), "90000");
    EXPECT_EQ(ctl<QLabel>(1069)->text(), "deg*10^-3");
}

INSTANTIATE_TEST_SUITE_P(Drives, UnitChangeE2e, ::testing::ValuesIn(kDrives),
                         [](const auto& info) { return std::string(info.param.name); });

// A first-generation drive whose link goes away after a move: the frame disconnects, and the
// pages leave nothing of the drive on screen and offer no command, on every link alike.
class LostLinkE2e : public ::testing::TestWithParam<e2e::Transport>, public e2e::DriveViewSim {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(
            openOnDrive(prompter, "trelm-lostlink-e2e-", 0x00000101, "0.1088", 0, GetParam()));
        motion = static_cast<CMotionDlg*>(frame->view(0));
    }
    void TearDown() override
    {
        closeDrive();
        EXPECT_TRUE(prompter.allAnswered());
    }
    void loseTheLink()
    {
        // The simulator stops answering first; the frame learns of it only through its status
        // poll, fired by hand. The two checks after it make sure the disconnect is complete before
        // a test looks at the pages, and callers wrap this so that a failure here stops them.
        sim.stop();
        ASSERT_TRUE(frame->FireTimer(IDT_STATUS_POLL));
        ASSERT_EQ(session().handle(), -1);
        ASSERT_EQ(frame->ribbonStatusBar()->element(0)->text(), "Disconnected");
    }

    fw::ScriptedPrompter prompter{e2e::failOnUnexpected()};
    CMotionDlg* motion = nullptr;
};

TEST_P(LostLinkE2e, TheMotionPageShowsNothingOfTheDriveAndOffersNoMove)
{
    auto* mode = ctl<QComboBox>(motion, 801);
    mode->setCurrentIndex(mode->findData(1));
    // setCurrentIndex doesn't emit activated, which Qt keeps for a choice by the user, so the test
    // emits it to have the page act on the new mode.
    emit mode->activated(mode->currentIndex());
    session().SetServoState(true);
    ctl<QLineEdit>(motion, 806)->setText("1000");
    ctl<QLineEdit>(motion, 807)->setText("50000");
    QTest::mouseClick(ctl<QPushButton>(motion, 828), Qt::LeftButton);
    for (int ms = 0; ms < 1000; ms += 100) {
        sim.advanceClock(100);
        motion->FireTimer(IDT_MOTION_REFRESH);
    }
    // Makes sure there is something to clear; empty fields after the loss would prove nothing if
    // they had been empty before.
    ASSERT_EQ(ctl<QLineEdit>(motion, 802)->text(), "1000");
    ASSERT_FALSE(ctl<QLineEdit>(motion, 840)->text().isEmpty());

    ASSERT_NO_FATAL_FAILURE(loseTheLink());
    for (int id : {840, 802, 803, 804, 805})
        EXPECT_TRUE(ctl<QLineEdit>(motion, id)->text().isEmpty()) << id;
    for (int id : {828, 829, 830, 833, 1001, 846, 837, 838, 845})
        EXPECT_FALSE(ctl<QWidget>(motion, id)->isEnabled()) << id;
    EXPECT_FALSE(mode->isEnabled());
    EXPECT_FALSE(motion->IsTimerSet(IDT_MOTION_REFRESH));
}

TEST_P(LostLinkE2e, TheIoPageShowsNothingOfTheDrive)
{
    auto* io = static_cast<CIOMonitorDlg*>(frame->view(2));
    frame->SwitchView(2);
    sim.withNode(kNode, [](drivesim::Node& n) {
        n.axis(0)->setRawInputs(0x01);
        n.axis(0)->setAnalogInput(0, 1234);
    });
    io->FireTimer(IDT_IO_MONITOR);
    // Image 2 stands for the set input here and 1 is what the lamp must fall back to, so a lit
    // lamp can't outlive the link.
    ASSERT_EQ(io->inputLamp(0)->property("image").toInt(), 2);
    ASSERT_EQ(io->analogEdit(0)->text(), "1234");
    ASSERT_TRUE(io->outputBox(0)->isEnabled());

    ASSERT_NO_FATAL_FAILURE(loseTheLink());
    EXPECT_EQ(io->inputLamp(0)->property("image").toInt(), 1);
    EXPECT_TRUE(io->analogEdit(0)->text().isEmpty());
    EXPECT_FALSE(io->outputBox(0)->isEnabled());
    EXPECT_FALSE(io->outputFunctionCombo(0)->isEnabled());
    EXPECT_FALSE(io->IsTimerSet(IDT_IO_MONITOR));
}

TEST_P(LostLinkE2e, TheMotionListOffersNoDriveCommand)
{
    auto* list = static_cast<CMotionListDlg*>(frame->view(3));
    frame->SwitchView(3);
    ASSERT_TRUE(list->IsTimerSet(IDT_MOTIONLIST_MONITOR));
    ASSERT_NO_FATAL_FAILURE(loseTheLink());
    for (int id : {1703, 1702, 1705, 1707, 1706})
        EXPECT_FALSE(list->control(id)->isEnabled()) << id;
    EXPECT_FALSE(list->IsTimerSet(IDT_MOTIONLIST_MONITOR));
}

TEST_P(LostLinkE2e, TheSetupPagesShowNothingOfTheDriveAndOfferNoApply)
{
    auto* setup = static_cast<CSetupDlg*>(frame->view(1));
    frame->SwitchView(1);
    // Each page with its Apply, a control that shows a value read from the drive, and the
    // page's own settings, which stay.
    const struct {
        int tab, apply, shown;
        std::vector<int> kept;
    } kPages[] = {{CSetupDlg::kMotor, 1202, 1204, {}},
                  {CSetupDlg::kFeedback, 1305, 1028, {1030}},
                  {CSetupDlg::kUnit, 6000, 1021, {}},
                  {CSetupDlg::kBrake, 1405, 1401, {}},
                  {CSetupDlg::kCurrentTuning, 1507, 1505, {1102, 1031, 1035}},
                  {CSetupDlg::kVelocityTuning, 1617, 1603, {1601}}};
    // Anything that isn't a combo is taken for a line edit without a check, so the shown column
    // may name only these two kinds of control.
    auto shows = [](QWidget* w) {
        if (auto* combo = qobject_cast<QComboBox*>(w))
            return combo->currentIndex() >= 0;
        return !static_cast<QLineEdit*>(w)->text().isEmpty();
    };
    auto page = [&](int tab) { return dynamic_cast<pages::SetupPageBase*>(setup->page(tab)); };
    QTabBar* bar = setup->tabs()->tabBar();
    // Opens each tab while the link is up and requires a value and an enabled Apply, so that the
    // checks after the loss see a real change on pages that were in use.
    for (const auto& p : kPages) {
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(p.tab).center());
        ASSERT_EQ(setup->tabs()->shownPage(), p.tab);
        ASSERT_TRUE(shows(page(p.tab)->control(p.shown))) << p.tab;
        ASSERT_TRUE(page(p.tab)->control(p.apply)->isEnabled()) << p.tab;
    }

    ASSERT_NO_FATAL_FAILURE(loseTheLink());
    for (const auto& p : kPages) {
        SCOPED_TRACE(p.tab);
        EXPECT_FALSE(page(p.tab)->control(p.apply)->isEnabled());
        auto kept = [&](QWidget* w) {
            return std::any_of(p.kept.begin(), p.kept.end(),
                               [&](int id) { return page(p.tab)->control(id) == w; });
        };
        // Goes through all line edits of the page, nested ones too, not just those in the table.
        // The comparison works both ways: a kept setting has to retain its value, and any other
        // edit has to be empty, so a new field that holds its own setting needs its id in kept.
        for (auto* edit : page(p.tab)->findChildren<QLineEdit*>())
            EXPECT_EQ(shows(edit), kept(edit)) << edit->accessibleName().toStdString();
        for (auto* combo : page(p.tab)->findChildren<QComboBox*>())
            EXPECT_EQ(shows(combo), kept(combo)) << combo->accessibleName().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Links, LostLinkE2e,
                         ::testing::Values(e2e::Transport::Vcan, e2e::Transport::Tcp,
                                           e2e::Transport::Pty),
                         [](const auto& info) {
                             // The default names Pty, so another link added to the values needs a
                             // case of its own to keep the test names distinct.
                             switch (info.param) {
                             case e2e::Transport::Vcan: return std::string("Vcan");
                             case e2e::Transport::Tcp: return std::string("Tcp");
                             default: return std::string("Pty");
                             }
                         });

// Covers only the tests written for MotionPageE2e itself. UnitChangeE2e derives from it but is a
// suite of its own, with its own instantiation over the same drives.
INSTANTIATE_TEST_SUITE_P(Drives, MotionPageE2e, ::testing::ValuesIn(kDrives),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
