// The motion view on one recorded axis: the modes it offers, the refusal of torque-like modes
// while enabled, the write transcripts of its commands, bad entries, the repeat and every way a
// held jog ends.
#include "app/session/axis_safety.h"
#include "app/session/session_log.h"
#include "app/session/session_messages.h"
#include "pages/motion_dlg.h"
#include "pages/page_support.h"
#include "tests/pages/pages_fixture.h"

#include <QAccessible>
#include <QCheckBox>
#include <QApplication>
#include <QFocusEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace app::session;

using namespace pages;

namespace {

using namespace pagetest;

// The mode is written to 0x6060 but read back from 0x6061, and the recording bus does not copy one
// into the other. A test therefore sets kModeDisplay to make the drive report a mode and looks for
// the view's own request under kModes.
constexpr Uint16 kControl = 0x6040, kStatus = 0x6041, kModes = 0x6060, kModeDisplay = 0x6061;
constexpr Uint16 kTargetPosition = 0x607A, kProfileVelocity = 0x6081, kAcceleration = 0x6083,
                 kDeceleration = 0x6084, kJerk = 0x60A4, kTargetVelocity = 0x60FF,
                 kHomingMethod = 0x6098;

// Narrows to one byte before widening, so a negative mode carries no sign bits above bit 7: -12
// gives 0xF4, not 0xFFFFFFF4. Expected mode values need this form to match the bytes the view
// writes.
Uint32 bits8(int v) { return static_cast<Uint8>(static_cast<int8_t>(v)); }

// ---- Mode offering and refusal, without a view ----

TEST(MotionModes, OfferedByFirmwareVersion)
{
    struct Case {
        const char* version;
        bool analogTorque;   // -4
        bool analogVelocity; // -3
    };
    // The version counts as one decimal number, not part by part, and the offer of -4 is not
    // monotonic: 0.108 and 0.15 have it, 0.2 and 0.204 do not, 0.205 has it again. 0.20705 lies
    // just under 0.2071 and pins the lower bound of -3.
    const Case cases[] = {
        {"0.108", true, false},  {"0.107", false, false}, {"0.2", false, false},
        {"0.204", false, false}, {"0.205", true, false},  {"0.20705", true, false},
        {"0.2071", true, true},  {"0.15", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        const auto modes = OfferedModes(drivemodel::parseFirmwareVersion(c.version), {});
        auto has = [&](int m) {
            return std::any_of(modes.begin(), modes.end(),
                               [m](const MotionMode& x) { return x.mode == m; });
        };
        ASSERT_GE(modes.size(), 6u);
        EXPECT_EQ(modes[0].mode, 6);
        EXPECT_EQ(modes[5].mode, -10);
        EXPECT_EQ(has(-4), c.analogTorque);
        EXPECT_EQ(has(-3), c.analogVelocity);
        EXPECT_FALSE(has(-13));
    }
}

TEST(MotionModes, SensorlessBySensorSettings)
{
    struct Case {
        std::optional<uint8_t> config, s1, s2;
        bool offered;
    };
    // An unread value counts against the offer where it is needed: with configuration 0x00 a
    // second sensor type of 3 is ignored, with 0x80 that type must have been read and be 127.
    const Case cases[] = {
        {0x00, 127, 3, true},             // second sensor unused: its type does not matter
        {0x80, 127, 3, false},            // second sensor used and present
        {0x80, 127, 127, true},           // both "None"
        {0x00, 3, 127, false},            // sensor 1 present
        {std::nullopt, 127, 127, false},  // configuration unread
        {0x00, std::nullopt, 127, false}, // sensor 1 unread
        {0x80, 127, std::nullopt, false}, // sensor 2 needed and unread
    };
    for (const Case& c : cases) {
        const auto modes = OfferedModes(0.2071f, {c.config, c.s1, c.s2});
        // Version 0.2071 also offers -4 and -3, so the last entry is another mode when -13 is left
        // out. When offered, -13 must come last.
        EXPECT_EQ(modes.back().mode == -13, c.offered);
    }
}

TEST(MotionModes, RefusalTable)
{
    const int modes[] = {6, 1, 3, -12, -11, -10, -4, -3, -13};
    // A failed read (none) may be live, as an axis enabled or in quick stop.
    const std::optional<uint16_t> states[] = {0x0040, 0x0021, 0x0023, 0x0027,      0x0637,
                                              0x0007, 0x0008, 0x000F, std::nullopt};
    for (const std::optional<uint16_t>& status : states) {
        // The statusword has to be masked before it is compared: 0x0637 carries extra bits, and
        // 0x0637 & 0x006F is 0x0027, operation enabled. 0x0007 is quick stop active and 0x000F
        // fault reaction active, both still live, while a settled fault, 0x0008, is not.
        const bool on = !status || *status == 0x0027 || *status == 0x0637 || *status == 0x0007
                        || *status == 0x000F;
        for (int m : modes) {
            const bool torqueLike = m == -12 || m == -11 || m == -10 || m == -4;
            EXPECT_EQ(RefuseModeChange(status, static_cast<int8_t>(m)), on && torqueLike)
                << "status " << status.value_or(0xFFFF) << " mode " << m;
        }
    }
}

// ---- The view ----

class MotionDlgTest : public PagesTest {
public:
    void SetUp() override
    {
        PagesTest::SetUp();
        view = std::make_unique<CMotionDlg>(host);
        view->OnInitialUpdate();
    }
    void TearDown() override
    {
        view.reset();
        PagesTest::TearDown();
    }
    // Connects, sets the drive's mode and state, and shows the view (which reloads).
    void showConnected(int mode, uint16_t status, const std::string& version = "0.2071")
    {
        connect(version);
        // Showing the view reloads it from the bus, so mode and statusword must be in place first.
        // The clear drops the traffic of the reload and the tick, leaving a test with nothing but
        // the writes it causes itself.
        rec.bus.setValue(kModeDisplay, 0, bits8(mode));
        rec.bus.setValue(kStatus, 0, status);
        view->ShowView(true);
        view->DisplayTick();
        clear();
    }
    QLineEdit* edit(int id) { return view->control<QLineEdit>(id); }
    QPushButton* button(int id) { return view->control<QPushButton>(id); }
    QComboBox* combo(int id) { return view->control<QComboBox>(id); }
    // Acts as a user's choice: setCurrentIndex alone does not emit activated, so the signal is
    // emitted by hand. A missing mode makes findData return -1, and the assertion then leaves this
    // helper only, not the calling test.
    void selectMode(int mode)
    {
        QComboBox* c = combo(801);
        const int index = c->findData(mode);
        ASSERT_GE(index, 0);
        c->setCurrentIndex(index);
        emit c->activated(index);
    }

    std::unique_ptr<CMotionDlg> view;
};

TEST_F(MotionDlgTest, ReloadShowsTheDriveAndWritesNothing)
{
    connect("0.2071");
    rec.bus.setValue(kModeDisplay, 0, bits8(3));
    rec.bus.setValue(kStatus, 0, 0x0637);
    rec.bus.setValue(0x6064, 0, static_cast<Uint32>(-1234));
    rec.bus.setValue(kHomingMethod, 0, 37);
    rec.bus.fail(AccessKind::Read, 0x606C, 0, drivemodel::kResultAborted, 0x08000000);
    view->ShowView(true);
    EXPECT_TRUE(view->IsTimerSet(IDT_MOTION_REFRESH));
    EXPECT_EQ(combo(801)->currentData().toInt(), 3);
    // Right after the reload the statusword stands in decimal, 0x0637 being 1591; the first
    // display tick rewrites the same value in hex, as checked further down.
    EXPECT_EQ(edit(840)->text(), "1591");
    EXPECT_EQ(edit(802)->text(), "-1234");
    EXPECT_EQ(edit(803)->text(), "");
    EXPECT_EQ(edit(806)->text(), "1000");
    EXPECT_EQ(edit(822)->text(), "1000");
    // Method 37 is not in the list: shown as text with no item selected.
    EXPECT_EQ(combo(816)->currentIndex(), -1);
    EXPECT_EQ(combo(816)->placeholderText(), "Homing Method 37");
    EXPECT_EQ(view->control<QLabel>(1071)->text(), "pos-u");
    EXPECT_EQ(view->control<QLabel>(1621)->text(), "jerk-u");
    // Velocity group on, profile-only and homing controls off.
    EXPECT_TRUE(button(838)->isEnabled());
    EXPECT_FALSE(button(828)->isEnabled());
    EXPECT_FALSE(button(845)->isEnabled());
    view->DisplayTick();
    EXPECT_EQ(edit(840)->text(), "0x0637");
    EXPECT_EQ(view->control<QLabel>(1083)->property("image").toInt(), 4);
    EXPECT_EQ(view->control<QLabel>(1081)->property("image").toInt(), 5);
    // The display follows a mode the drive changed by itself, writing nothing.
    rec.bus.setValue(kModeDisplay, 0, bits8(99));
    view->DisplayTick();
    // Mode 99 has no item, so the selection is dropped and the velocity button goes off. Setting
    // the combo from the drive must not run the path of a user's choice, or the view would write
    // the mode back.
    EXPECT_EQ(combo(801)->currentIndex(), -1);
    EXPECT_EQ(combo(801)->currentText(), "Not Supported Mode");
    EXPECT_FALSE(button(838)->isEnabled());
    rec.bus.setValue(kModeDisplay, 0, bits8(1));
    view->DisplayTick();
    EXPECT_EQ(combo(801)->currentData().toInt(), 1);
    EXPECT_TRUE(button(828)->isEnabled());
    EXPECT_TRUE(writes().empty());
}

// A screen reader hears the unit each label shows, also after the units changed.
TEST_F(MotionDlgTest, UnitLabelsAreReadByTheUnitTheyShow)
{
    // Both interfaces are fetched once, before the units change, so the name has to be taken from
    // the label's present text and not from a copy made when the control was created.
    QAccessibleInterface* position =
        QAccessible::queryAccessibleInterface(view->control<QLabel>(1069));
    QAccessibleInterface* jerk = QAccessible::queryAccessibleInterface(view->control<QLabel>(1621));
    for (const char* unit : {"pos-u", "mm"}) {
        host.units.position = unit;
        view->ShowView(false);
        view->ShowView(true);
        EXPECT_EQ(position->text(QAccessible::Name), unit);
        EXPECT_EQ(jerk->text(QAccessible::Name), "jerk-u");
    }
}

TEST_F(MotionDlgTest, ModeChangeRefusedWhileEnabledForTorqueLikeModes)
{
    showConnected(1, 0x0007);
    prompter.expectMessage("WARNING: Servo On state. Servo Off and change the operation mode",
                           fw::IDOK);
    // 0x0007 is quick stop, which counts as enabled, so -12 is refused and the combo must fall
    // back to 1, the mode the drive still has. Mode 3 is not torque-like and is written in the
    // same state.
    selectMode(-12);
    EXPECT_TRUE(writes().empty());
    EXPECT_EQ(combo(801)->currentData().toInt(), 1);
    selectMode(3);
    EXPECT_EQ(writesOf(kModes), std::vector<Uint32>{bits8(3)});
}

TEST_F(MotionDlgTest, RelativeBackwardWritesTheDistanceThenMovesByItsNegation)
{
    showConnected(1, 0x0027);
    edit(807)->setText("500");
    edit(808)->setText("100");
    edit(809)->setText("200");
    edit(842)->setText("300");
    button(830)->click();
    // The values go out first, with the positive distance as entered, then the target is replaced
    // by -1000 for the move. Controlword 0x0F clears bit 4 so that 0x7F gives the drive a rising
    // new set-point bit; bit 5 asks for an immediate change and bit 6 makes the target relative.
    // Absolute moves end in 0x3F, without bit 6.
    const std::vector<Write> expected = {
        {kTargetPosition, 0, 1000},
        {kProfileVelocity, 0, 500},
        {kAcceleration, 0, 100},
        {kDeceleration, 0, 200},
        {kJerk, 1, 300},
        {kTargetPosition, 0, static_cast<Uint32>(-1000)},
        {kControl, 0, 0x0F},
        {kControl, 0, 0x7F},
    };
    EXPECT_EQ(writes(), expected);
}

TEST_F(MotionDlgTest, ProfileButtonsMoveOnlyInProfilePosition)
{
    struct Case {
        int button;
        Uint32 firstTarget;
        std::optional<Uint32> moveTarget;
        Uint32 control;
    };
    const Case cases[] = {
        {828, 5000, 5000, 0x3F},
        {829, static_cast<Uint32>(-7), static_cast<Uint32>(-7), 0x3F},
        {1001, 0, 0, 0x3F},
        {833, 1000, 1000, 0x7F},
    };
    showConnected(1, 0x0027);
    edit(806)->setText("5000");
    edit(810)->setText("-7");
    for (const Case& c : cases) {
        clear();
        button(c.button)->click();
        // The target appears twice because a button first writes the entered values and then the
        // target of its move. For these four buttons both are equal; for the backward relative
        // move they differ in sign.
        EXPECT_EQ(writesOf(kTargetPosition), (std::vector<Uint32>{c.firstTarget, *c.moveTarget}))
            << c.button;
        EXPECT_EQ(writesOf(kControl), (std::vector<Uint32>{0x0F, c.control}));
    }
    // In profile velocity the values are written and nothing moves.
    showConnected(3, 0x0027);
    // The handler is called directly because button 828 is disabled in this mode and would swallow
    // a click. The entry 5000 has outlived the reload and is written once, without a controlword.
    view->OnMoveButton(828);
    EXPECT_EQ(writesOf(kTargetPosition), std::vector<Uint32>{5000});
    EXPECT_TRUE(writesOf(kControl).empty());
}

TEST_F(MotionDlgTest, VelocityCommands)
{
    showConnected(3, 0x0027);
    edit(807)->setText("250");
    edit(808)->setText("10");
    edit(809)->setText("20");
    edit(842)->setText("30");
    button(838)->click();
    // The ramps precede the target velocity, since an enabled drive in this mode acts on a new
    // target as it arrives and would otherwise use the old ramps.
    const std::vector<Write> forward = {
        {kAcceleration, 0, 10}, {kDeceleration, 0, 20}, {kJerk, 1, 30}, {kTargetVelocity, 0, 250}};
    EXPECT_EQ(writes(), forward);
    clear();
    button(837)->click();
    EXPECT_EQ(writesOf(kTargetVelocity), std::vector<Uint32>{static_cast<Uint32>(-250)});
    clear();
    button(847)->click();
    EXPECT_EQ(writesOf(kTargetVelocity), std::vector<Uint32>{0});
    EXPECT_EQ(writes().size(), 4u);
    // While "Jog" is checked a click does nothing.
    view->control<QCheckBox>(832)->setChecked(true);
    clear();
    view->OnVelocityButton(838);
    EXPECT_TRUE(writes().empty());
}

TEST_F(MotionDlgTest, HomingStartWritesTheEdgeOnlyInHomingModeWithBothReads)
{
    struct Case {
        int modeDisplay;
        bool failControlRead;
        Uint16 control;
        std::vector<Uint32> edge; // controlwords written after the parameters
    };
    // Homing starts on the rise of bit 4, and the other bits of the word read are kept: 0x000F
    // gives 0x1F, then 0x0F. Without homing mode in the display object, or without a known
    // controlword to build on, the parameters are still written but the edge is left out.
    const Case cases[] = {
        {6, false, 0x000F, {0x1F, 0x0F}},
        // A profile move left bit 4 set: it is cleared first, so the drive sees it rise.
        {6, false, 0x003F, {0x2F, 0x3F, 0x2F}},
        {6, false, 0x007F, {0x6F, 0x7F, 0x6F}},
        {1, false, 0x000F, {}},
        {6, true, 0x000F, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.modeDisplay);
        view.reset();
        view = std::make_unique<CMotionDlg>(host);
        view->OnInitialUpdate();
        showConnected(6, 0x0027);
        // These are set after the view was shown in homing mode, so the start has to read both
        // objects afresh and cannot rely on what the page displays.
        rec.bus.setValue(kControl, 0, c.control);
        rec.bus.setValue(kModeDisplay, 0, bits8(c.modeDisplay));
        if (c.failControlRead)
            rec.bus.fail(AccessKind::Read, kControl, 0, drivemodel::kResultAborted, 0x08000000);
        edit(817)->setText("-5");
        edit(818)->setText("100");
        edit(819)->setText("10");
        edit(820)->setText("1000");
        edit(1028)->setText("800");
        view->OnHomingStart();
        std::vector<Write> expected = {{0x607C, 0, static_cast<Uint32>(-5)},
                                       {0x6099, 1, 100},
                                       {0x6099, 2, 10},
                                       {0x609A, 0, 1000},
                                       {0x2402, 0, 800}};
        for (Uint32 word : c.edge)
            expected.push_back({kControl, 0, word});
        EXPECT_EQ(writes(), expected);
    }
}

// Speeds, acceleration and threshold are unsigned objects: values of 2^31 and above show as
// they are and are written back unchanged; a negative entry is still refused.
TEST_F(MotionDlgTest, UnsignedHomingValuesRoundTrip)
{
    connect();
    rec.bus.setValue(0x6099, 1, 0x80000000u);
    rec.bus.setValue(0x6099, 2, 0xFFFFFFFFu);
    rec.bus.setValue(0x609A, 0, 0x80000001u);
    rec.bus.setValue(0x2402, 0, 0xFFFFFFFEu);
    // The values were put on the bus before this second connect and survive it. Read as signed,
    // 0xFFFFFFFF would show as -1, and that text would then be refused on the way back.
    showConnected(6, 0x0027);
    EXPECT_EQ(edit(818)->text(), "2147483648");
    EXPECT_EQ(edit(819)->text(), "4294967295");
    EXPECT_EQ(edit(820)->text(), "2147483649");
    EXPECT_EQ(edit(1028)->text(), "4294967294");
    QTest::mouseClick(button(839), Qt::LeftButton);
    EXPECT_EQ(writesOf(0x6099, 1), std::vector<Uint32>{0x80000000u});
    EXPECT_EQ(writesOf(0x6099, 2), std::vector<Uint32>{0xFFFFFFFFu});
    EXPECT_EQ(writesOf(0x609A), std::vector<Uint32>{0x80000001u});
    EXPECT_EQ(writesOf(0x2402), std::vector<Uint32>{0xFFFFFFFEu});

    clear();
    edit(819)->setText("-1");
    prompter.expectMessage("Speed for Zero Search", fw::IDOK);
    QTest::mouseClick(button(839), Qt::LeftButton);
    EXPECT_TRUE(writes().empty());
}

TEST_F(MotionDlgTest, ZeroPositionOnAnEnabledAxisSwitchesItOffAndRestoresTheMode)
{
    showConnected(1, 0x0027);
    rec.bus.setValue(kControl, 0, 0x000F);
    // The axis reads switch on disabled once the switch-off's wait has passed.
    app::session::setServoSleep([this](int ms) {
        sleeps.push_back(ms);
        rec.bus.setValue(kStatus, 0, 0x0040);
    });
    view->OnZeroPosition(); // mode display still reads 1: no edge
    clear();
    rec.bus.setValue(kStatus, 0, 0x0027);
    rec.bus.setValue(kModeDisplay, 0, bits8(6));
    rec.bus.setValue(kControl, 0, 0x0000);
    sleeps.clear();
    view->OnZeroPosition();
    // The axis is switched off before its mode is touched. Homing by method 37 takes the present
    // position as home without moving; bit 4 rises and falls once, from 0x00 to 0x10 and back,
    // before the mode is restored.
    const std::vector<Write> expected = {
        {kControl, 0, 0x00}, // servo off
        {kModes, 0, bits8(6)}, {kHomingMethod, 0, bits8(37)}, {kControl, 0, 0x10},
        {kControl, 0, 0x00},   {kModes, 0, bits8(1)}, // the selected item's mode
    };
    EXPECT_EQ(writes(), expected);
    EXPECT_EQ(sleeps, std::vector<int>{200});
    EXPECT_EQ(combo(816)->placeholderText(), "Homing Method 37");

    // An axis that does not read back off, or whose statusword read fails: nothing is written
    // and the axis is named.
    for (bool refused : {false, true}) {
        // This hook leaves the statusword alone, so the axis still reads enabled after the wait.
        // The page then stops after its switch-off word: neither the mode nor the homing edge may
        // follow while the axis could be live.
        app::session::setServoSleep([this](int ms) { sleeps.push_back(ms); });
        rec.bus.setValue(kStatus, 0, 0x0027);
        if (refused)
            rec.bus.fail(AccessKind::Read, kStatus, 0, -1000, 0x06010000);
        clear();
        prompter.expectMessage("axis 1", fw::IDOK);
        view->OnZeroPosition();
        EXPECT_EQ(writes(), (std::vector<Write>{{kControl, 0, 0x00}})) << refused;
        rec.bus.clearFailures();
    }
}

TEST_F(MotionDlgTest, ZeroPositionWithoutSelectionWritesBackTheModeReadBefore)
{
    showConnected(-1, 0x0040); // a mode the list lacks: no item selected
    ASSERT_EQ(combo(801)->currentIndex(), -1);
    // The display object is changed after the view was shown, so at the time of the call the bus
    // reads 6. The -1 expected at the end, 0xFF as a byte, therefore comes from the view's earlier
    // reading.
    rec.bus.setValue(kModeDisplay, 0, bits8(6));
    view->OnZeroPosition();
    EXPECT_EQ(sleeps, std::vector<int>{200}); // the switch-off's wait; the axis was off
    EXPECT_EQ(writesOf(kModes), (std::vector<Uint32>{bits8(6), bits8(-1)}));
    EXPECT_TRUE(writesOf(kControl).size() == 2u);
}

TEST_F(MotionDlgTest, ZeroPositionWithAFailedControlwordReadWritesNoEdge)
{
    showConnected(6, 0x0040);
    rec.bus.fail(AccessKind::Read, kControl, 0, drivemodel::kResultAborted, 0x08000000);
    view->OnZeroPosition();
    EXPECT_TRUE(writesOf(kControl).empty());
    EXPECT_EQ(writesOf(kModes), (std::vector<Uint32>{bits8(6), bits8(6)}));
}

TEST_F(MotionDlgTest, BadEntriesWriteNothing)
{
    struct Case {
        int edit;
        const char* text;
        int button;
        const char* field;
    };
    // Several limits are tested one step outside: 2147483648 is one above the int32 maximum,
    // 4294967296 one above uint32, and -32769 one below int16. The relative distance refuses
    // -2147483648, because its negation, needed for the backward move, has no int32 value.
    const Case cases[] = {
        {806, "12x", 828, "Absolute Position1"},
        {810, "", 829, "Absolute Position2"},
        {806, "2147483648", 828, "Absolute Position1"},
        {822, "-2147483648", 830, "RelativePosition"},
        {807, "-1", 828, "Velocity"},
        {807, "1e3", 838, "Velocity"},
        {808, "1,5", 838, "Acceleration"},
        {809, "0x10", 833, "Deceleration"},
        {842, "-3", 1001, "Jerk"},
        {813, "40000", 823, "Torque"},
        {826, "-32769", 835, "Torque"},
        {812, "abc", 821, "Current(mA) 1"},
        {827, "3000000000", 836, "Voltage(mV) 2"},
        {817, "1.5", 839, "Home Offset"},
        {818, "-5", 845, "Speed Switch Search"},
        {1028, "4294967296", 839, "Threshold"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        view.reset();
        view = std::make_unique<CMotionDlg>(host);
        view->OnInitialUpdate();
        showConnected(c.button == 838 || c.button == 847 ? 3 : 1, 0x0027);
        for (int id : {817, 818, 819, 820, 1028})
            edit(id)->setText("1");
        edit(c.edit)->setText(c.text);
        prompter.expectMessage(c.field, fw::IDOK);
        // Several of these buttons are off in the mode shown and would ignore the click, so they
        // are enabled by force; the entry check is under test, not the mode rule.
        button(c.button)->setEnabled(true);
        button(c.button)->click();
        EXPECT_TRUE(prompter.allAnswered());
        EXPECT_TRUE(writes().empty());
    }
}

// Velocity 0 is a stop: it writes the ramps that hold a value, skips the others and always
// writes the stop, asking nothing.
TEST_F(MotionDlgTest, AStopIsNeverRefused)
{
    showConnected(3, 0x0027);
    edit(808)->setText("1,5");
    edit(809)->setText("");
    edit(842)->setText("30");
    button(847)->click();
    // The unreadable 1,5 and the empty deceleration are left out, not replaced by 0. Refusing the
    // command, as a start would be refused, would leave the axis running.
    const std::vector<Write> stop = {{kJerk, 1, 30}, {kTargetVelocity, 0, 0}};
    EXPECT_EQ(writes(), stop);
}

TEST_F(MotionDlgTest, EntriesParseWithoutTheLocaleAndWithBlanks)
{
    showConnected(-10, 0x0027);
    edit(813)->setText(" -32768 ");
    button(823)->click();
    edit(826)->setText("+12");
    button(835)->click();
    // Object 0x6071 takes 16 bits, so -32768 is written as 0x8000 without sign bits above it.
    // Blanks around a number and a leading plus are accepted.
    EXPECT_EQ(writesOf(0x6071), (std::vector<Uint32>{0x8000, 12}));
}

TEST_F(MotionDlgTest, EnterAndEscapeDoNothingAnywhere)
{
    showConnected(1, 0x0027);
    for (QWidget* w : view->findChildren<QWidget*>()) {
        if (!w->isVisible() || !(qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w)))
            continue;
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape})
            QTest::keyClick(w, key);
    }
    // Typing in the closed combo searches its items, which must not count as a command. An
    // editable combo would also take Return as a new entry; the unchanged count of 8 shows that
    // nothing was added.
    QTest::keyClicks(view->control<QComboBox>(801), "Profile Velocity");
    QTest::keyClick(view->control<QComboBox>(801), Qt::Key_Return);
    EXPECT_TRUE(writes().empty());
    EXPECT_EQ(combo(801)->count(), 8);
}

TEST_F(MotionDlgTest, RepeatAlternatesOnTargetReachedUntilUnchecked)
{
    showConnected(1, 0x0027);
    edit(806)->setText("100");
    edit(810)->setText("-100");
    view->control<QCheckBox>(831)->setChecked(true);
    button(828)->click();
    EXPECT_TRUE(view->IsTimerSet(IDT_REPEAT_POS1));
    clear();
    view->FireTimer(IDT_REPEAT_POS1); // not there yet
    EXPECT_TRUE(writes().empty());
    // 0x0427 adds bit 10, target reached, to an enabled axis. The display tick runs before the
    // timer to bring the new statusword into the view.
    rec.bus.setValue(kStatus, 0, 0x0427);
    view->DisplayTick();
    clear();
    view->FireTimer(IDT_REPEAT_POS1);
    // A repeated move writes its target once, without the first write of the entered values that a
    // button makes. The two timers take turns: the move to position 2 ends the first and arms the
    // second.
    EXPECT_EQ(writesOf(kTargetPosition), std::vector<Uint32>{static_cast<Uint32>(-100)});
    EXPECT_FALSE(view->IsTimerSet(IDT_REPEAT_POS1));
    EXPECT_TRUE(view->IsTimerSet(IDT_REPEAT_POS2));
    clear();
    view->FireTimer(IDT_REPEAT_POS2);
    EXPECT_EQ(writesOf(kTargetPosition), std::vector<Uint32>{100});
    EXPECT_TRUE(view->IsTimerSet(IDT_REPEAT_POS1));
    // Unchecked: the move under way is the last.
    view->control<QCheckBox>(831)->setChecked(false);
    clear();
    view->FireTimer(IDT_REPEAT_POS1);
    EXPECT_EQ(writesOf(kTargetPosition), std::vector<Uint32>{static_cast<Uint32>(-100)});
    EXPECT_FALSE(view->IsTimerSet(IDT_REPEAT_POS1));
    EXPECT_FALSE(view->IsTimerSet(IDT_REPEAT_POS2));
}

TEST_F(MotionDlgTest, EveryEndingOfTheRepeat)
{
    const std::vector<std::pair<const char*, std::function<void(CMotionDlg&, PagesTest&)>>>
        endings = {
            {"halt", [](CMotionDlg& v, PagesTest&) { v.OnMessage(WM_VIEW_HALT, 0, 0); }},
            {"stop", [](CMotionDlg& v, PagesTest&) { v.OnMessage(WM_VIEW_STOP, 0, 0); }},
            {"refresh", [](CMotionDlg& v, PagesTest&) { v.OnMessage(WM_VIEW_REFRESH, 0, 0); }},
            {"hidden", [](CMotionDlg& v, PagesTest&) { v.ShowView(false); }},
        };
    for (const auto& [name, end] : endings) {
        SCOPED_TRACE(name);
        showConnected(1, 0x0427);
        view->control<QCheckBox>(831)->setChecked(true);
        button(829)->click();
        ASSERT_TRUE(view->IsTimerSet(IDT_REPEAT_POS2));
        end(*view, *this);
        EXPECT_FALSE(view->IsTimerSet(IDT_REPEAT_POS1));
        EXPECT_FALSE(view->IsTimerSet(IDT_REPEAT_POS2));
        // Showing again does not resume it.
        view->ShowView(true);
        EXPECT_FALSE(view->IsTimerSet(IDT_REPEAT_POS1));
        EXPECT_FALSE(view->IsTimerSet(IDT_REPEAT_POS2));
        view->ShowView(false);
    }
    // The axis leaving the enabled states ends it too.
    showConnected(1, 0x0427);
    view->control<QCheckBox>(831)->setChecked(true);
    button(828)->click();
    rec.bus.setValue(kStatus, 0, 0x0040);
    view->DisplayTick();
    EXPECT_FALSE(view->IsTimerSet(IDT_REPEAT_POS1));
}

TEST_F(MotionDlgTest, HaltInVelocityModeAlsoWritesVelocityZero)
{
    showConnected(3, 0x0027);
    rec.bus.setValue(kControl, 0, 0x000F);
    view->OnMessage(WM_VIEW_HALT, 0, 0);
    // The target velocity is set to 0 first. Clearing the halt bit, bit 8, lets the drive follow
    // its target again, so with the old velocity still in place the axis would start up at 0x000F.
    const std::vector<Write> expected = {
        {kTargetVelocity, 0, 0}, {kControl, 0, 0x010F}, {kControl, 0, 0x000F}};
    EXPECT_EQ(writes(), expected);
    showConnected(1, 0x0027);
    view->OnMessage(WM_VIEW_HALT, 0, 0);
    EXPECT_TRUE(writesOf(kTargetVelocity).empty());
}

// A halt the velocity tuning holds is released by the next velocity command only by clearing the
// halt bit of the axis's own controlword: the one read, else the one last written to it. Knowing
// neither, nothing is written (enable operation could enable an axis switched off meanwhile),
// the hold stays and the log says so.
TEST_F(MotionDlgTest, AHeldHaltIsReleasedOnlyFromTheAxissOwnControlword)
{
    struct LogLines : app::session::SessionLog {
        void AddAbortLine(uint32_t, const QString&) override {}
        void AddMessageLine(const QString& text) override { lines << text; }
        QStringList lines;
    };
    struct Case {
        const char* name;
        bool readRefused;
        bool recorded; // the hold's word was written through this drive object
        std::vector<Uint32> written;
    };
    const Case cases[] = {
        {"read", false, false, {0x000F}},
        {"read refused, word recorded", true, true, {0x000F}},
        {"read refused, nothing recorded", true, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogLines log;
        session().setLog(&log);
        showConnected(3, 0x0027);
        CDeviceManager& drive = *session().SelectedDrive();
        rec.bus.setValue(kControl, 0, 0x010F);
        // Setting the bus value does not count as a write by the drive object. This call makes it
        // remember 0x010F, from which a failed read can still yield 0x000F by clearing bit 8.
        if (c.recorded)
            drive.WriteControlWord(0x010F, 0);
        drive.HoldHalt();
        clear();
        if (c.readRefused)
            rec.bus.fail(AccessKind::Read, kControl, 0, -1000, 0x06010000);
        edit(807)->setText("300");
        QTest::mouseClick(button(838), Qt::LeftButton);
        EXPECT_EQ(writesOf(kTargetVelocity), std::vector<Uint32>{300});
        EXPECT_EQ(writesOf(kControl), c.written);
        rec.bus.clearFailures();
        const bool kept = c.written.empty();
        EXPECT_EQ(HaltHeld(drive), kept);
        EXPECT_EQ(log.lines.join('\n').contains("the halt of the velocity auto tuning stays held"),
                  kept);
        // Drops a hold that the third case leaves, and detaches the log before it goes out of
        // scope, since the session was given a pointer to it.
        drive.ForgetHeldHalt();
        session().setLog(nullptr);
    }
}

// ---- Jog: every way a held jog ends writes velocity 0 once ----

class JogTest : public MotionDlgTest {
public:
    // Presses without releasing, so the jog is running on return. The start's own writes are
    // checked and then cleared, which lets a test demand exactly one 0 afterwards.
    void startJog()
    {
        showConnected(3, 0x0027);
        view->control<QCheckBox>(832)->setChecked(true);
        edit(807)->setText("300");
        QTest::mousePress(button(838), Qt::LeftButton);
        ASSERT_TRUE(view->jogActive());
        ASSERT_EQ(writesOf(kTargetVelocity), std::vector<Uint32>{300});
        clear();
    }
};

TEST_F(JogTest, EveryRouteStopsTheJogOnce)
{
    const std::vector<std::pair<const char*, std::function<void(JogTest&)>>> routes = {
        {"release outside",
         [](JogTest& t) {
             // A button released with the pointer outside emits no click, so a stop tied to the
             // click would be missed here.
             QTest::mouseRelease(t.button(838), Qt::LeftButton, {}, QPoint(-40, -40));
         }},
        {"release on the button",
         [](JogTest& t) { QTest::mouseRelease(t.button(838), Qt::LeftButton); }},
        {"button disabled", [](JogTest& t) { t.button(838)->setEnabled(false); }},
        {"button hidden", [](JogTest& t) { t.button(838)->hide(); }},
        {"mode changes under it",
         [](JogTest& t) {
             t.rec.bus.setValue(kModeDisplay, 0, bits8(1));
             t.view->DisplayTick();
         }},
        {"focus lost",
         [](JogTest& t) {
             QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
             QCoreApplication::sendEvent(t.button(838), &out);
         }},
        {"window deactivated",
         [](JogTest& t) {
             QEvent e(QEvent::WindowDeactivate);
             QCoreApplication::sendEvent(t.view.get(), &e);
         }},
        {"activation lost inside the frame",
         [](JogTest& t) {
             QEvent e(QEvent::ActivationChange);
             QCoreApplication::sendEvent(t.view.get(), &e);
         }},
        {"page prompt",
         [](JogTest& t) {
             // The axis is enabled, so choosing -12 raises the warning. The jog has to end with
             // it, because the message takes the input and the button may not see its release.
             t.prompter.expectMessage("WARNING", fw::IDOK);
             t.view->OnModeSelected(t.combo(801)->findData(-12));
         }},
        {"page hidden", [](JogTest& t) { t.view->ShowView(false); }},
        {"stop", [](JogTest& t) { t.view->OnMessage(WM_VIEW_STOP, 0, 0); }},
        {"refresh", [](JogTest& t) { t.view->OnMessage(WM_VIEW_REFRESH, 0, 0); }},
        {"halt", [](JogTest& t) { t.view->OnMessage(WM_VIEW_HALT, 0, 0); }},
        {"window closing", [](JogTest& t) { t.view.reset(); }},
    };
    for (const auto& [name, route] : routes) {
        SCOPED_TRACE(name);
        // Each route gets a fresh view, since some leave the button hidden or disabled, and the
        // last one destroys the view, after which there is nothing left to query.
        view = std::make_unique<CMotionDlg>(host);
        view->OnInitialUpdate();
        startJog();
        route(*this);
        if (view) {
            EXPECT_FALSE(view->jogActive());
            // Later events of the same press write nothing more.
            QTest::mouseRelease(button(838), Qt::LeftButton);
            view->OnMessage(WM_VIEW_STOP, 0, 0);
        }
        EXPECT_EQ(writesOf(kTargetVelocity), std::vector<Uint32>{0});
    }
}

TEST_F(JogTest, BackwardJogUsesTheNegatedVelocity)
{
    showConnected(3, 0x0027);
    view->control<QCheckBox>(832)->setChecked(true);
    // The sign of the entry is kept in a velocity command: backward from -20 is +20. A profile
    // move, by contrast, refuses a negative velocity.
    edit(807)->setText("-20");
    QTest::mousePress(button(837), Qt::LeftButton);
    EXPECT_EQ(writesOf(kTargetVelocity), std::vector<Uint32>{20});
    QTest::mouseRelease(button(837), Qt::LeftButton);
    EXPECT_EQ(writesOf(kTargetVelocity), (std::vector<Uint32>{20, 0}));
}

TEST_F(JogTest, AFailedStopSendsTheHaltPulse)
{
    startJog();
    rec.bus.setValue(kControl, 0, 0x000F);
    rec.bus.fail(AccessKind::Write, kTargetVelocity, 0, drivemodel::kResultAborted, 0x08000000);
    QTest::mouseRelease(button(838), Qt::LeftButton, {}, QPoint(-40, -40));
    // If the 0 cannot be written, the halt bit is the remaining way to stop: 0x000F becomes 0x010F
    // and goes back. The jog counts as ended although the write failed.
    EXPECT_EQ(writesOf(kControl), (std::vector<Uint32>{0x010F, 0x000F}));
    EXPECT_FALSE(view->jogActive());
}

} // namespace
