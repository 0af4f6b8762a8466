// The unit page: lists by motor kind, notation lists by unit, codes beyond the lists, and Apply
// with its roll-back after a failed write, a failed saving read and each rescaling outcome.
#include "drivemodel/servo_drive_v1.h"
#include "pages/setup_unit_dlg.h"
#include "tests/pages/pages_fixture.h"

#include <QComboBox>
#include <QLabel>

namespace {

using namespace pagetest;

constexpr Uint16 kPosNot = 0x6089, kPosDim = 0x608A, kVelNot = 0x608B, kVelDim = 0x608C,
                 kAccNot = 0x608D, kAccDim = 0x608E, kMotorType = 0x6402;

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
    void connectFirstGeneration()
    {
        g_drives.clear();
        g_drives.push_back(
            CServoDriveV1::create(0, 0, 1, 0.1088f, 1u, 0u, drivemodel::testing::recordError));
        g_curDrive = 0;
        g_commHandle = 0;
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
        rec.bus.setValue(kPosNot, 0, static_cast<Uint8>(posNot));
        rec.bus.setValue(kVelNot, 0, static_cast<Uint8>(velNot));
        rec.bus.setValue(kAccNot, 0, static_cast<Uint8>(accNot));
    }
    // The writes of the six unit objects, in order.
    std::vector<Write> unitWrites() const
    {
        std::vector<Write> out;
        for (const Write& w : writes())
            if (w.index >= kPosNot && w.index <= kAccDim)
                out.push_back(w);
        return out;
    }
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
    EXPECT_EQ(page->notationCombo(0)->currentText(), "0");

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
    const std::vector<Write> rollBack = {{kPosDim, 0, 65},   {kVelDim, 0, 164},  {kAccDim, 0, 164},
                                         {kPosNot, 0, 0xFE}, {kVelNot, 0, 0xFF}, {kAccNot, 0, 0}};
    const std::vector<Write> apply = {{kPosDim, 0, 172}, {kVelDim, 0, 252}, {kAccDim, 0, 252},
                                      {kPosNot, 0, 0},   {kVelNot, 0, 0},   {kAccNot, 0, 0}};
    for (int failing = 0; failing < 6; ++failing) {
        SCOPED_TRACE(failing);
        rec.bus = {};
        connect();
        storeUnits(65, -2, 164, -1, 164, 0);
        page->Reload(SetupPage::ReloadReason::Show);
        choose(0, "count");
        choose(1, "count/sec");
        choose(2, "count/sec^2");
        rec.bus.fail(AccessKind::Write, order[failing], 0, -5);
        host.unitUpdates = 0;
        prompter.expectMessage("written back", fw::IDOK);
        clear();
        page->OnApply();
        std::vector<Write> expected(apply.begin(), apply.begin() + failing + 1);
        expected.insert(expected.end(), rollBack.begin(), rollBack.end());
        EXPECT_EQ(unitWrites(), expected);
        EXPECT_EQ(host.unitUpdates, 0);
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
        rec.bus.fail(AccessKind::Read, index, 0, -5);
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
    rec.bus.fail(AccessKind::Read, kVelNot, 0, -5);
    page->Reload(SetupPage::ReloadReason::Show);
    EXPECT_EQ(page->notationCombo(1)->currentIndex(), -1);
    prompter.expectMessage("Velocity Notation", fw::IDOK);
    clear();
    page->OnApply();
    EXPECT_TRUE(writes().empty());
}

TEST_F(UnitPageTest, EachRescalingOutcomeGivesItsRollBackOrWarning)
{
    enum class Expect { Success, RolledBack, Warned };
    struct Case {
        const char* name;
        bool firstGeneration;
        Uint32 posDim;
        Uint32 increments;
        std::optional<AccessKind> failParameter; // of the auto-tuning position 0x4323
        Expect expect;
    };
    const Case cases[] = {
        {"not applicable", false, 172, 4096, std::nullopt, Expect::Success},
        {"done", true, 172, 4096, std::nullopt, Expect::Success},
        {"unknown dimension", true, 99, 4096, std::nullopt, Expect::RolledBack},
        {"zero increment", true, 65, 0, std::nullopt, Expect::RolledBack},
        {"read failed", true, 172, 4096, AccessKind::Read, Expect::Warned},
        {"write failed", true, 172, 4096, AccessKind::Write, Expect::Warned},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rec.bus = {};
        if (c.firstGeneration)
            connectFirstGeneration();
        else
            connect();
        rec.bus.setValue(0x608F, 1, c.increments);
        rec.bus.setValue(0x4013, 0, c.increments);
        rec.bus.setValue(0x4013, 1, c.increments);
        rec.bus.setValue(0x4323, 0, 1000);
        storeUnits(c.posDim, 0, 252, 0, 252, 0);
        page->Reload(SetupPage::ReloadReason::Show);
        if (c.posDim == 65) // degree needs the increments
            page->notationCombo(0)->setCurrentIndex(page->notationCombo(0)->findData(-1));
        if (c.failParameter)
            rec.bus.fail(*c.failParameter, 0x4323, 0, -5);
        host.unitUpdates = 0;
        host.units.position = QString("new-") + c.name;
        if (c.expect == Expect::RolledBack)
            prompter.expectMessage("cannot be converted", fw::IDOK);
        else if (c.expect == Expect::Warned)
            prompter.expectMessage("may not have been converted", fw::IDOK);
        clear();
        page->OnApply();
        const std::vector<Write> w = unitWrites();
        if (c.expect == Expect::RolledBack) {
            ASSERT_EQ(w.size(), 12u);
            EXPECT_EQ(host.unitUpdates, 0);
        } else {
            EXPECT_EQ(w.size(), 6u);
            EXPECT_EQ(host.unitUpdates, 1);
            EXPECT_EQ(page->displayLabel(1069)->text(), host.units.position);
        }
    }
}

} // namespace
