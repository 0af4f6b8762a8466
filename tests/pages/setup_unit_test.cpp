// The unit page: lists by motor kind, notation lists by unit, codes beyond the lists, and Apply
// with its roll-back after a failed write, a failed saving read and each rescaling outcome.
#include "drivemodel/servo_drive_v1.h"
#include "app/session/drive_session.h"
#include "pages/setup_unit_dlg.h"
#include "tests/pages/pages_fixture.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace pages;

namespace {

using namespace pagetest;

// The six unit objects fill the indexes 0x6089 to 0x608E without a gap, notation and dimension in
// turn for position, velocity and acceleration. unitWrites relies on this when it filters by the
// range kPosNot to kAccDim.
constexpr Uint16 kPosNot = 0x6089, kPosDim = 0x608A, kVelNot = 0x608B, kVelDim = 0x608C,
                 kAccNot = 0x608D, kAccDim = 0x608E, kMotorType = 0x6402;

// Holds the page under test on the fixture's host. The page is built after the base set-up and
// destroyed before the base tear-down, because it is constructed from the host and must not
// outlive it.
class UnitPageTest : public PagesTest {
public:
    void SetUp() override
    {
        PagesTest::SetUp();
        page = std::make_unique<CSetupUnitDlg>(host);
    }
    void TearDown() override
    {
        page.reset();
        PagesTest::TearDown();
    }
    // Takes the place of connect() for cases that need a first-generation drive, and seeds 4096
    // encoder increments. Tests that need another count overwrite the same three objects
    // afterwards.
    void connectFirstGeneration()
    {
        std::vector<std::unique_ptr<CDeviceManager>> drives;
        drives.push_back(
            CServoDriveV1::create(0, 0, 1, 0.1088f, 1u, 0u, drivemodel::testing::recordError));
        connectDrives(std::move(drives));
        rec.bus.setValue(0x608F, 1, 4096);
        rec.bus.setValue(0x4013, 0, 4096);
        rec.bus.setValue(0x4013, 1, 4096);
    }
    void storeUnits(Uint32 posDim, Int8 posNot, Uint32 velDim, Int8 velNot, Uint32 accDim,
                    Int8 accNot)
    {
        rec.bus.setValue(kPosDim, 0, posDim);
        rec.bus.setValue(kVelDim, 0, velDim);
        rec.bus.setValue(kAccDim, 0, accDim);
        // A notation is a signed exponent but goes on the bus as one byte: -2 is stored as 0xFE.
        // The cast keeps the negative sign from spreading into the higher bits of a wider value.
        rec.bus.setValue(kPosNot, 0, static_cast<Uint8>(posNot));
        rec.bus.setValue(kVelNot, 0, static_cast<Uint8>(velNot));
        rec.bus.setValue(kAccNot, 0, static_cast<Uint8>(accNot));
    }
    // The writes of the six unit objects, in order.
    std::vector<Write> unitWrites() const
    {
        std::vector<Write> out;
        // Apply may also write rescaled stored values such as 0x4323 or 0x6083. They lie outside
        // the range and are dropped, so the comparisons see just the unit objects in their bus
        // order.
        for (const Write& w : writes())
            if (w.index >= kPosNot && w.index <= kAccDim)
                out.push_back(w);
        return out;
    }
    // Picks a unit as the user would. The handler is called by hand after the index changes, since
    // it refills the notation list for the new unit. A text the list lacks gives index -1 and
    // leaves the combo without a choice.
    void choose(int quantity, const QString& text)
    {
        QComboBox* combo = page->unitCombo(quantity);
        combo->setCurrentIndex(combo->findText(text));
        page->OnUnitChosen(quantity);
    }
    std::unique_ptr<CSetupUnitDlg> page;
};

TEST_F(UnitPageTest, ListsFollowTheMotorKindAndTheNotationsTheUnit)
{
    connect();
    // The codes are read per quantity: position 65 is degree, velocity 164 is RPM and acceleration
    // 252 is count/sec^2. The same 164 stored as an acceleration shows as RPM/sec in the last
    // test.
    storeUnits(65, -2, 164, 0, 252, 0);
    page->Reload(SetupPage::ReloadReason::Show);
    EXPECT_EQ(page->unitCombo(0)->currentText(), "degree");
    EXPECT_EQ(page->notationCombo(0)->currentText(), "-2");
    EXPECT_EQ(page->notationCombo(0)->count(), 4);
    EXPECT_EQ(page->unitCombo(1)->currentText(), "RPM");
    EXPECT_EQ(page->unitCombo(2)->currentText(), "count/sec^2");
    EXPECT_EQ(page->displayLabel(1069)->text(), "pos-u");
    EXPECT_EQ(page->displayLabel(1614)->text(), "acc-u");

    choose(0, "count");
    EXPECT_EQ(page->notationCombo(0)->count(), 1);
    choose(0, "degree");
    // The -2 read from the drive does not come back: a newly chosen unit selects a default of its
    // own, here 0 for degree, and below -3 for meter and -6 for meter/sec.
    EXPECT_EQ(page->notationCombo(0)->currentText(), "0");

    // The unit lists depend on the motor type read during a reload, so the new type shows after
    // Refresh. With 0x800A the position list offers meter in second place.
    rec.bus.setValue(kMotorType, 0, 0x800A);
    page->Reload(SetupPage::ReloadReason::Refresh);
    EXPECT_EQ(page->unitCombo(0)->itemText(1), "meter");
    EXPECT_EQ(page->unitCombo(1)->itemText(0), "meter/sec");
    choose(0, "meter");
    EXPECT_EQ(page->notationCombo(0)->currentText(), "-3");
    EXPECT_EQ(page->notationCombo(0)->count(), 9);
    choose(1, "meter/sec");
    EXPECT_EQ(page->notationCombo(1)->currentText(), "-6");
}

TEST_F(UnitPageTest, CodesBeyondTheListsShowAsUnknownAndAreWrittenBackUnchanged)
{
    connect();
    storeUnits(99, -4, 164, -7, 252, 0);
    page->Reload(SetupPage::ReloadReason::Show);
    EXPECT_EQ(page->unitCombo(0)->currentText(), "Unknown (99)");
    EXPECT_EQ(page->notationCombo(0)->currentText(), "Unknown (-4)");
    EXPECT_EQ(page->notationCombo(1)->currentText(), "Unknown (-7)");
    clear();
    page->OnApply();
    // The dimensions go out before the notations. Unknown codes keep their raw values: 99 stays
    // 99, -4 becomes 0xFC and -7 becomes 0xF9, so an Apply without edits leaves the drive's units
    // as they were.
    EXPECT_EQ(unitWrites(), (std::vector<Write>{{kPosDim, 0, 99},
                                                {kVelDim, 0, 164},
                                                {kAccDim, 0, 252},
                                                {kPosNot, 0, 0xFC},
                                                {kVelNot, 0, 0xF9},
                                                {kAccNot, 0, 0}}));
    EXPECT_EQ(host.unitUpdates, 1);
}

TEST_F(UnitPageTest, AFailureAtAnyOfTheSixWritesRollsBackAllSix)
{
    const Uint16 order[] = {kPosDim, kVelDim, kAccDim, kPosNot, kVelNot, kAccNot};
    // These are the values the drive held before the choices, with -2 as 0xFE and -1 as 0xFF. The
    // roll-back keeps the order of Apply: dimensions first, then notations.
    const std::vector<Write> rollBack = {{kPosDim, 0, 65},   {kVelDim, 0, 164},  {kAccDim, 0, 164},
                                         {kPosNot, 0, 0xFE}, {kVelNot, 0, 0xFF}, {kAccNot, 0, 0}};
    const std::vector<Write> apply = {{kPosDim, 0, 172}, {kVelDim, 0, 252}, {kAccDim, 0, 252},
                                      {kPosNot, 0, 0},   {kVelNot, 0, 0},   {kAccNot, 0, 0}};
    for (int failing = 0; failing < 6; ++failing) {
        SCOPED_TRACE(failing);
        // A fresh bus drops the failure armed in the previous pass along with its stored values,
        // so the drive has to be connected and filled again.
        rec.bus = {};
        connect();
        storeUnits(65, -2, 164, -1, 164, 0);
        page->Reload(SetupPage::ReloadReason::Show);
        choose(0, "count");
        choose(1, "count/sec");
        choose(2, "count/sec^2");
        rec.bus.fail(AccessKind::Write, order[failing], 0, drivemodel::kResultAborted, 0x08000000);
        host.unitUpdates = 0;
        prompter.expectMessage("A unit could not be written", fw::IDOK);
        clear();
        page->OnApply();
        // The refused write is recorded too, hence the + 1. With failing = 2 the transcript holds
        // three writes of Apply, the third one refused, and then the six of the roll-back, nine in
        // all.
        std::vector<Write> expected(apply.begin(), apply.begin() + failing + 1);
        expected.insert(expected.end(), rollBack.begin(), rollBack.end());
        EXPECT_EQ(unitWrites(), expected);
        EXPECT_EQ(host.unitUpdates, 1); // the unit texts follow the units written back
    }
}

TEST_F(UnitPageTest, AFailedSavingReadWritesNothing)
{
    for (Uint16 index : {kPosNot, kAccDim}) {
        SCOPED_TRACE(index);
        rec.bus = {};
        connect();
        storeUnits(172, 0, 164, 0, 164, 0);
        page->Reload(SetupPage::ReloadReason::Show);
        // The failure is armed after the reload, so it hits the reading Apply does itself to save
        // the old units. Without those values a roll-back would be impossible, which is why no
        // write may come first.
        rec.bus.fail(AccessKind::Read, index, 0, drivemodel::kResultAborted, 0x08000000);
        prompter.expectMessage("could not be read. Nothing was written", fw::IDOK);
        clear();
        page->OnApply();
        EXPECT_TRUE(writes().empty());
    }
}

TEST_F(UnitPageTest, AFailedReadLeavesItsComboEmptyAndApplyRefuses)
{
    connect();
    storeUnits(172, 0, 164, 0, 164, 0);
    // Here the failure comes before the reload, so the page has no velocity notation at all. The
    // combo stays at index -1 instead of offering a default, and Apply names the field rather than
    // writing a value nobody read or chose.
    rec.bus.fail(AccessKind::Read, kVelNot, 0, drivemodel::kResultAborted, 0x08000000);
    page->Reload(SetupPage::ReloadReason::Show);
    EXPECT_EQ(page->notationCombo(1)->currentIndex(), -1);
    prompter.expectMessage("Velocity Notation", fw::IDOK);
    clear();
    page->OnApply();
    EXPECT_TRUE(writes().empty());
}

// Each quantity keeps its new units exactly when its values were converted, wholly or in part;
// the others get their old units back, and a failed read of a stored value restores all six.
TEST_F(UnitPageTest, EachQuantityKeepsItsNewUnitsOnlyWhenItsValuesWereConverted)
{
    struct Case {
        const char* name;
        bool firstGeneration;
        Uint32 posDim;
        Uint32 increments;
        std::vector<std::tuple<AccessKind, Uint16, Uint8>> failures;
        std::array<bool, 3> restored; // position, velocity, acceleration
        std::vector<QString> message; // the parts of the one message; none when empty
    };
    const auto read = AccessKind::Read;
    const auto write = AccessKind::Write;
    // Code 99 has no known conversion, so position alone is refused. Degree with 0 increments
    // refuses all three quantities. A failed read of 0x4323 restores all six units, while a failed
    // write of it counts as converted in part and leaves the new units in place.
    const Case cases[] = {
        {"not applicable", false, 172, 4096, {}, {}, {}},
        {"done", true, 172, 4096, {}, {}, {}},
        {"position refused",
         true,
         99,
         4096,
         {},
         {true, false, false},
         {"stored position values cannot be converted",
          "position units read before Apply were written back", "new velocity and acceleration"}},
        {"all refused",
         true,
         65,
         0,
         {},
         {true, true, true},
         {"0 encoder increments", "The units read before Apply were written back"}},
        {"read failed",
         true,
         172,
         4096,
         {{read, 0x4323, 0}},
         {true, true, true},
         {"no value was converted", "The units read before Apply were written back"}},
        {"write failed",
         true,
         172,
         4096,
         {{write, 0x4323, 0}},
         {},
         {"0x4323:0 Velocity AutoTuning Position"}},
        {"mixed",
         true,
         99,
         4096,
         {{write, 0x6083, 0}, {write, 0x60A4, 1}},
         {true, false, false},
         {"stored position values cannot be converted",
          "0x6083:0 Profile Acceleration, 0x60A4:1 Sinusoidal Profile Jerk",
          "position units read before Apply were written back"}},
    };
    // Indexed by quantity, then by part: dimension first, notation second. The position dimension
    // differs between the cases and is filled in from posDim further down.
    const std::vector<Write> saved[3] = {{{kPosDim, 0, 0}, {kPosNot, 0, 0}},
                                         {{kVelDim, 0, 252}, {kVelNot, 0, 0}},
                                         {{kAccDim, 0, 252}, {kAccNot, 0, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rec.bus = {};
        if (c.firstGeneration)
            connectFirstGeneration();
        else
            connect();
        // Overrides the 4096 that connectFirstGeneration has just stored, which the case with 0
        // increments needs.
        rec.bus.setValue(0x608F, 1, c.increments);
        rec.bus.setValue(0x4013, 0, c.increments);
        rec.bus.setValue(0x4013, 1, c.increments);
        rec.bus.setValue(0x4323, 0, 1000);
        storeUnits(c.posDim, 0, 252, 0, 252, 0);
        page->Reload(SetupPage::ReloadReason::Show);
        // The item data holds the notation as a number, so the lookup does not depend on the text.
        // Changing the notation from 0 to -1 gives Apply a real conversion to attempt.
        if (c.posDim == 65) // degree needs the increments
            page->notationCombo(0)->setCurrentIndex(page->notationCombo(0)->findData(-1));
        for (const auto& [kind, index, sub] : c.failures)
            rec.bus.fail(kind, index, sub, drivemodel::kResultAborted, 0x08000000);
        host.unitUpdates = 0;
        // A text unique to the case shows at the end that the page's label was taken from the host
        // again after Apply.
        host.units.position = QString("new-") + c.name;
        if (!c.message.empty())
            prompter.expectMessage(c.message[0], fw::IDOK);
        clear();
        QTest::mouseClick(page->control<QPushButton>(6000), Qt::LeftButton);

        // The first six writes are Apply's own and are taken as found, so the comparison checks
        // what follows them. The size check comes first because resize would pad a shorter list
        // with empty writes.
        std::vector<Write> expected = unitWrites();
        ASSERT_GE(expected.size(), 6u);
        expected.resize(6);
        // The write-back: the dimensions, then the notations, of the restored quantities.
        for (int part = 0; part < 2; ++part)
            for (int q = 0; q < 3; ++q)
                if (c.restored[static_cast<std::size_t>(q)]) {
                    // With part as the outer loop, all restored dimensions precede the notations.
                    // The mixed case adds 0x608A = 99 and 0x6089 = 0, giving eight writes; a full
                    // restore gives twelve.
                    Write w = saved[q][static_cast<std::size_t>(part)];
                    if (w.index == kPosDim)
                        w.value = c.posDim;
                    expected.push_back(w);
                }
        EXPECT_EQ(unitWrites(), expected);
        if (!c.message.empty()) {
            // The prompter was given just the first part to match, so the remaining parts are
            // looked up in the message it saw last.
            const QString text = prompter.seen().back().text;
            for (const QString& part : c.message)
                EXPECT_TRUE(text.contains(part)) << text.toStdString();
        }
        EXPECT_EQ(host.unitUpdates, 1);
        EXPECT_EQ(page->displayLabel(1069)->text(), host.units.position);
    }
}

// A unit write refused half-way: every write-back is checked, and one that fails is named.
TEST_F(UnitPageTest, AFailedWriteBackIsNamed)
{
    connectFirstGeneration();
    storeUnits(65, -2, 164, -1, 164, 0);
    page->Reload(SetupPage::ReloadReason::Show);
    choose(2, "count/sec^2");
    // The failure stays armed, so 0x608E refuses both the new value and the write-back. The drive
    // therefore still holds 164, which the page reads again and shows as RPM/sec.
    rec.bus.fail(AccessKind::Write, kAccDim, 0, drivemodel::kResultAborted, 0x08000000);
    prompter.expectMessage("Writing back the units read before Apply failed for 0x608E "
                           "Acceleration Dimension",
                           fw::IDOK);
    QTest::mouseClick(page->control<QPushButton>(6000), Qt::LeftButton);
    // The page shows the units the drive holds now.
    EXPECT_EQ(page->unitCombo(2)->currentText(), "RPM/sec");
}

} // namespace
