// The motor page: current conversions both ways, the torque-constant recompute, the increments
// over sensor types, motor kinds and firmware words, the Apply transcripts of the check boxes,
// the servo-on question, and entries refused before any write.
#include "pages/setup_motor_dlg.h"
#include "tests/pages/pages_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

namespace {

using namespace pagetest;
using namespace pages;

// Object indexes used by the page. Pole pairs and magnetic pitch have objects of their own, and so
// do the increments of the two sensors; the cases below tell which one a given motor, firmware and
// sensor use.
constexpr Uint16 kPolePair = 0x2000, kMagnetPitch = 0x2006, kSensor1 = 0x2090, kSensor2 = 0x2098,
                 kSensor2Inc = 0x209A, kTorqueConstant = 0x2004, kBackEmf = 0x2005,
                 kAdvanced = 0x27FF, kResistance = 0x2001, kQ = 0x2003, kD = 0x2002,
                 kMotorType = 0x6402, kRated = 0x6075, kMaxCurrent = 0x6073, kStatus = 0x6041,
                 kEncoderInc = 0x608F, kControl = 0x6040;

// Per mille refers to the rated current. 333 per mille of 3 mA is 0.999 and rounds to 1; 2 mA of 3
// is 666.7 and rounds to 667.
TEST(MotorMath, CurrentsBothWaysAndTheTorqueConstant)
{
    EXPECT_EQ(PerMilleToMilliamps(2500, 1000), 2500u);
    EXPECT_EQ(PerMilleToMilliamps(333, 3), 1u);
    EXPECT_EQ(MilliampsToPerMille(2500, 1000), std::optional<uint16_t>(2500));
    EXPECT_EQ(MilliampsToPerMille(1, 3), std::optional<uint16_t>(333));
    EXPECT_EQ(MilliampsToPerMille(2, 3), std::optional<uint16_t>(667));
    // The largest per-mille value a 16-bit object holds. One milliampere more gives no result
    // instead of wrapping to 0, and a rated current of 0 gives none either.
    EXPECT_EQ(MilliampsToPerMille(65535, 1000), std::optional<uint16_t>(65535));
    EXPECT_EQ(MilliampsToPerMille(65536, 1000), std::nullopt);
    EXPECT_EQ(MilliampsToPerMille(100, 0), std::nullopt);
    // The result is the first value times 1000000 divided by the second: 1000 * 1000000 / 2000 =
    // 500000. A zero divisor or a result beyond 32 bits yields no value.
    EXPECT_EQ(TorqueConstantFrom(1000, 2000), std::optional<uint32_t>(500000));
    EXPECT_EQ(TorqueConstantFrom(1000, 0), std::nullopt);
    EXPECT_EQ(TorqueConstantFrom(4000000000u, 1), std::nullopt);
}

// Same order as for the other pages: the page is created after the base set-up and goes before the
// base tear-down.
class MotorPageTest : public PagesTest {
public:
    void SetUp() override
    {
        PagesTest::SetUp();
        page = std::make_unique<CSetupMotorDlg>(host);
    }
    void TearDown() override
    {
        page.reset();
        PagesTest::TearDown();
    }
    // A drive with a rotary motor, 1000 mA rated, 2000 per mille, and no hall sensors.
    CDeviceManager& load(const std::string& version = "0.2071")
    {
        CDeviceManager& drive = connect(version);
        const std::pair<Uint16, Uint32> values[] = {
            {kMotorType, 10}, {kRated, 1000},     {kMaxCurrent, 2000},
            {0x6080, 3000},   {0x6076, 500},      {kTorqueConstant, 500},
            {kBackEmf, 40},   {kResistance, 700}, {kQ, 900},
            {kD, 800},        {kPolePair, 4},     {kSensor1, 127},
            {kSensor2, 127},  {kAdvanced, 0x10},  {kStatus, 0x0231}};
        for (const auto& [index, value] : values)
            rec.bus.setValue(index, 0, value);
        page->Reload(SetupPage::ReloadReason::Show);
        return drive;
    }
    // Selects by motor type code, not by position in the list, then calls the handler that adapts
    // the page to the type.
    void chooseType(int code)
    {
        page->typeCombo()->setCurrentIndex(page->typeCombo()->findData(code));
        page->OnMotorTypeChosen();
    }
    // A real click toggles the box, so it unchecks one that starts checked.
    void click(int id) { page->box(id)->click(); }
    std::unique_ptr<CSetupMotorDlg> page;
};

TEST_F(MotorPageTest, ReadShowsTheValuesAndLeavesFailedReadsEmpty)
{
    // The failure is set before load() so that it hits the first read; the other values must still
    // appear.
    rec.bus.fail(AccessKind::Read, kQ, 0, drivemodel::kResultAborted, 0x08000000);
    load();
    EXPECT_EQ(page->typeCombo()->currentText(), "Sinusoidal PM BL Motor");
    EXPECT_EQ(page->edit(1204)->text(), "1000");
    EXPECT_EQ(page->edit(1205)->text(), "2000");
    EXPECT_EQ(page->edit(1211)->text(), "500");
    EXPECT_EQ(page->edit(1212)->text(), "");
    EXPECT_EQ(page->edit(1209)->text(), "4");
    EXPECT_EQ(page->label(1201)->text(), "Pole Pair");
    EXPECT_EQ(page->label(1611)->text(), "RPM");

    // 0x800B is a linear type the list lacks: it shows as unknown and keeps its pitch editable.
    rec.bus.setValue(kMotorType, 0, 0x800B);
    rec.bus.setValue(kMagnetPitch, 0, 30000);
    page->Reload(SetupPage::ReloadReason::Refresh);
    EXPECT_EQ(page->typeCombo()->currentText(), "Unknown (32779)");
    EXPECT_EQ(page->label(1201)->text(), "Magnetic Pitch");
    EXPECT_EQ(page->edit(1209)->text(), "30000");
    EXPECT_EQ(page->label(1219)->text(), "um");
    EXPECT_EQ(page->label(1611)->text(), "mm/s");
}

TEST_F(MotorPageTest, TheTorqueConstantFollowsTheRatedValuesWhileUnchecked)
{
    load();
    page->edit(1207)->setText("1000");
    page->edit(1204)->setText("2000");
    // Unchecking computes the value at once from the edits: 1000 * 1000000 / 2000 = 500000. After
    // that each change of the rated current recomputes it, so 4000 gives 250000.
    click(1217);
    EXPECT_EQ(page->edit(1211)->text(), "500000");
    EXPECT_FALSE(page->edit(1211)->isEnabled());
    page->edit(1204)->setText("0"); // skipped, the last value stays
    EXPECT_EQ(page->edit(1211)->text(), "500000");
    page->edit(1204)->setText("4000");
    EXPECT_EQ(page->edit(1211)->text(), "250000");
    // The D-axis inductance copies the Q-axis one while its box is unchecked.
    page->edit(1212)->setText("1234");
    EXPECT_EQ(page->edit(1213)->text(), "1234");
}

TEST_F(MotorPageTest, IncrementsOverSensorTypesMotorKindsAndFirmwareWords)
{
    // Each vector lists the values written to one object during Apply; an empty one means the
    // object must not be touched.
    struct Case {
        const char* version;
        uint32_t word;
        int type;
        const char* n;
        Uint32 sensor1, sensor2;
        std::vector<Uint32> encoderInc, sensor2Inc, polePairs, magnetPitch;
    };
    const std::vector<Uint32> none;
    // Sensor type 130 gives 16384 increments per pole pair and type 2 gives 6, so 4 pole pairs
    // make 65536 or 24. Zero pole pairs count as one for the increments but are written as 0.
    // Motor types 1 and 0x800C write a pole pair of 1 twice, whatever n says.
    const Case cases[] = {
        {"0.2071", 2071, 10, "4", 130, 127, {65536}, none, {4}, none},
        {"0.2071", 2071, 10, "4", 2, 127, {24}, none, {4}, none},
        {"0.2071", 2071, 10, "0", 130, 127, {16384}, none, {0}, none},
        {"0.2071", 2071, 10, "4", 127, 127, none, none, {4}, none},
        {"0.2071", 2071, 1, "9", 130, 127, {16384}, none, {1, 1}, none},
        {"0.2071", 2071, 0x800C, "9", 2, 127, {6}, none, {1, 1}, none},
        {"0.2050", 2050, 0x800A, "30000", 130, 127, {546133}, none, none, {30000}},
        {"0.1056", 1056, 0x800A, "30", 130, 127, {546133}, none, {30}, none},
        {"0.1057", 1057, 0x800A, "30000", 130, 127, {546133}, none, none, {30000}},
        {"0.1999", 1999, 0x800A, "30000", 2, 127, {200}, none, none, {30000}},
        {"0.2000", 2000, 0x800A, "30", 2, 127, {200}, none, {30}, none},
        {"0.2016", 2016, 0x800A, "30", 2, 127, {200}, none, {30}, none},
        {"0.2017", 2017, 0x800A, "30000", 2, 127, {200}, none, none, {30000}},
        // Sensor 2's increments go to its own object, for both hall kinds.
        {"0.2071", 2071, 10, "4", 127, 130, none, {65536}, {4}, none},
        {"0.2071", 2071, 10, "4", 127, 2, none, {24}, {4}, none},
        {"0.2071", 2071, 10, "4", 130, 2, {65536}, {24}, {4}, none},
    };
    // For the linear type 0x800A the pitch sets the count per metre: 16384 * 1000000 / 30000 =
    // 546133, or 6 * 1000000 / 30000 = 200. Firmware words 1057, 1999, 2017 and 2050 take
    // micrometres in the pitch object; 1056, 2000 and 2016 take millimetres in the pole pair
    // object. A higher word is thus not always the newer layout.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.version) + " type " + std::to_string(c.type) + " n " + c.n
                     + " sensors " + std::to_string(c.sensor1) + "/" + std::to_string(c.sensor2));
        CDeviceManager& drive = load(c.version);
        // The word decides the layout, so a wrongly parsed version has to fail here and not as a
        // puzzling write.
        ASSERT_EQ(drive.m_firmwareVersionX10000, c.word);
        // Set after the page has loaded 127 for both sensors and without another Reload, so Apply
        // must read the sensor types from the drive again.
        rec.bus.setValue(kSensor1, 0, c.sensor1);
        rec.bus.setValue(kSensor2, 0, c.sensor2);
        chooseType(c.type);
        // A type whose field is disabled keeps its own value, as a user could not type there
        // either.
        if (page->edit(1209)->isEnabled())
            page->edit(1209)->setText(c.n);
        clear();
        page->OnApply();
        EXPECT_EQ(writesOf(kEncoderInc, 1), c.encoderInc);
        EXPECT_EQ(writesOf(kSensor2Inc, 1), c.sensor2Inc);
        EXPECT_EQ(writesOf(kPolePair), c.polePairs);
        EXPECT_EQ(writesOf(kMagnetPitch), c.magnetPitch);
    }
}

TEST_F(MotorPageTest, CheckBoxesDecideTheOptionalWritesAndTheModelMark)
{
    // clicks are toggles from the starting state, in which only the torque constant is written.
    // advanced is the control word expected: 0x10 with bit 2 added makes 0x14 when the model
    // counts as changed, and no write at all otherwise.
    struct Case {
        const char* name;
        std::vector<int> clicks;
        int type;
        Uint16 unreadAtApply; // an object whose read Apply is refused (0: none)
        std::vector<Uint32> advanced;
        std::vector<Write> optional; // torque constant, back-EMF, Q, D, resistance writes
    };
    // An unread drive value counts as different only if Apply is to write that value: the unread
    // back-EMF marks the model with its box checked, but not with it unchecked. With the control
    // word itself unread the mark is skipped, since there is no word to add the bit to.
    const Case cases[] = {
        {"defaults, same model", {}, 10, 0, {}, {{kTorqueConstant, 0, 500}}},
        {"torque constant unchecked: 0 differs from the drive's", {1217}, 10, 0, {0x14}, {}},
        {"another type", {}, 11, 0, {0x14}, {{kTorqueConstant, 0, 500}}},
        {"control word unread", {}, 11, kAdvanced, {}, {{kTorqueConstant, 0, 500}}},
        // A drive value that could not be read may differ from the new one.
        {"drive's torque constant unread", {1217}, 10, kTorqueConstant, {0x14}, {}},
        {"drive's type unread", {}, 10, kMotorType, {0x14}, {{kTorqueConstant, 0, 500}}},
        {"drive's back-EMF unread, written",
         {1218},
         10,
         kBackEmf,
         {0x14},
         {{kTorqueConstant, 0, 500}, {kBackEmf, 0, 40}}},
        {"drive's back-EMF unread, not written", {}, 10, kBackEmf, {}, {{kTorqueConstant, 0, 500}}},
        {"every box",
         {1218, 1214, 1215, 1216},
         10,
         0,
         {},
         {{kTorqueConstant, 0, 500},
          {kBackEmf, 0, 40},
          {kQ, 0, 900},
          {kD, 0, 800},
          {kResistance, 0, 700}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new page for each case puts the check boxes back to their starting state.
        page = std::make_unique<CSetupMotorDlg>(host);
        load();
        for (int id : c.clicks)
            click(id);
        chooseType(c.type);
        // Set after load(), so the page has its values and only the comparison read inside Apply
        // is refused.
        if (c.unreadAtApply)
            rec.bus.fail(AccessKind::Read, c.unreadAtApply, 0, drivemodel::kResultAborted,
                         0x08000000);
        clear();
        page->OnApply();
        EXPECT_EQ(writesOf(kAdvanced), c.advanced);
        std::vector<Write> optional;
        // Keeps just the writes that the boxes control, in the order Apply sent them.
        for (const Write& w : writes())
            if (w.index == kTorqueConstant || w.index == kBackEmf || w.index == kQ || w.index == kD
                || w.index == kResistance)
                optional.push_back(w);
        EXPECT_EQ(optional, c.optional);
        EXPECT_EQ(writesOf(kMaxCurrent), std::vector<Uint32>{2000});
        EXPECT_EQ(writesOf(kMotorType), std::vector<Uint32>{static_cast<Uint32>(c.type)});
        // Clears stored values, failures and the log, so that a refused read does not carry over
        // into the next case.
        rec.bus = {};
    }
    // One unit update for each of the nine cases. The counter is on host, which outlives the pages
    // made in the loop.
    EXPECT_EQ(host.unitUpdates, 9);
}

TEST_F(MotorPageTest, AnAxisThatMayBeLiveIsAskedFirstAndWrittenOnlyOnceItReadsOff)
{
    load();
    // The drive takes the switch-off during the wait after it.
    app::session::setServoSleep([this](int) { rec.bus.setValue(kStatus, 0, 0x0240); });
    // Operation enabled, and quick stop active (the axis holds).
    for (const Uint32 status : {0x0237u, 0x0217u}) {
        SCOPED_TRACE(status);
        rec.bus.setValue(kStatus, 0, status);
        // Answering No has to leave the bus without a single write, not even the switch-off.
        prompter.expectMessage("WARNING: Servo On state.", fw::IDNO);
        clear();
        page->OnApply();
        EXPECT_TRUE(writes().empty());

        prompter.expectMessage("WARNING: Servo On state.", fw::IDYES);
        page->OnApply();
        ASSERT_FALSE(writes().empty());
        EXPECT_EQ(writes().front().index, kControl); // switched off before the first parameter
        EXPECT_EQ(writesOf(kRated), std::vector<Uint32>{1000});
    }

    // An unreadable state is never taken for a disabled axis: asked, switched off, and, while
    // it cannot be read back, named and not written.
    rec.bus.fail(AccessKind::Read, kStatus, 0, drivemodel::kResultAborted, 0x08000000);
    prompter.expectMessage("WARNING: Servo On state.", fw::IDYES);
    prompter.expectMessage("Servo Off could not be confirmed on axis 1", fw::IDOK);
    clear();
    page->OnApply();
    // The switch-off is the only write: no motor parameter follows it.
    EXPECT_EQ(writes(), (std::vector<Write>{{kControl, 0, 0}}));
}

TEST_F(MotorPageTest, BadEntriesAreRefusedBeforeAnyWrite)
{
    struct Case {
        const char* version;
        int type;
        int id;
        const char* text;
        const char* field;
    };
    // 70000 mA at a rated 1000 mA is 70000 per mille, above the 65535 limit, and 256 pole pairs
    // exceed 8 bits. A rated current of 0 is refused because the per-mille conversion divides by
    // it.
    const Case cases[] = {
        {"0.2071", 10, 1204, "1e3", "Rated Current"},
        {"0.2071", 10, 1204, "0", "Rated Current"},
        {"0.2071", 10, 1205, "1,5", "Maximum Current"},
        {"0.2071", 10, 1205, "70000", "Maximum Current"},
        {"0.2071", 10, 1206, "-1", "Maximum Motor Speed"},
        {"0.2071", 10, 1209, "256", "Pole Pair"},
        {"0.2071", 10, 1211, "", "Torque Constant"},
        // 1 um of pitch gives more increments than 32 bits hold.
        {"0.2050", 0x800A, 1209, "1", "Magnetic Pitch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Reloading for each case replaces the bad text left by the one before it.
        load(c.version);
        // The pitch case needs this sensor type: 16384 * 1000000 / 1 is about 16.4 billion, above
        // the 32-bit limit of 4294967295. With no hall sensor no increments would be computed.
        rec.bus.setValue(kSensor1, 0, 130);
        chooseType(c.type);
        page->edit(c.id)->setText(c.text);
        prompter.expectMessage(c.field, fw::IDOK);
        clear();
        page->OnApply();
        EXPECT_TRUE(writes().empty());
    }
}

} // namespace
