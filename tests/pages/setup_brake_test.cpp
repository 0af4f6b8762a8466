// The brake page on one recorded second-generation axis: loads by type, the writes of each type,
// the polarity that "Voltage Control" forces, codes beyond the lists, failed reads and bad entries.
#include "pages/setup_brake_dlg.h"
#include "tests/pages/pages_fixture.h"

#include <QComboBox>
#include <QLineEdit>

using namespace pages;

namespace {

using namespace pagetest;

// Index of the one object that holds the whole brake set-up. Subindex 1 is the type, 2 the
// polarity, 3 and 4 the release and holding delays, 5 the minimum speed, 6 and 7 the turn-on and
// hold voltages.
constexpr Uint16 kBrake = 0x2320;

// The page is constructed on host, so it is made after the base SetUp and destroyed before the
// base TearDown.
class BrakePageTest : public PagesTest {
public:
    void SetUp() override
    {
        PagesTest::SetUp();
        page = std::make_unique<CSetupBrakeDlg>(host);
    }
    void TearDown() override
    {
        page.reset();
        PagesTest::TearDown();
    }
    // Fills subindexes 1 to 7 in order. The five values after type and polarity differ from each
    // other, so a control bound to the wrong subindex shows a wrong number.
    void store(Uint32 type, Uint32 polarity = 1)
    {
        const Uint32 values[] = {type, polarity, 150, 250, 40, 24, 12};
        for (Uint8 sub = 1; sub <= 7; ++sub)
            rec.bus.setValue(kBrake, sub, values[sub - 1]);
    }
    std::unique_ptr<CSetupBrakeDlg> page;
};

TEST_F(BrakePageTest, VoltageControlLoadsEveryValueAndEnablesDelaysAndVoltages)
{
    connect();
    store(2, 0);
    page->Reload(SetupPage::ReloadReason::Show);
    EXPECT_EQ(page->typeCombo()->currentText(), "Voltage Control");
    EXPECT_EQ(page->polarityCombo()->currentText(), "None Inverting");
    EXPECT_EQ(page->releaseDelayEdit()->text(), "150");
    EXPECT_EQ(page->holdingDelayEdit()->text(), "250");
    EXPECT_EQ(page->minSpeedEdit()->text(), "40");
    EXPECT_EQ(page->turnOnVoltageEdit()->text(), "24");
    EXPECT_EQ(page->holdVoltageEdit()->text(), "12");
    // Loading and enabling are separate: polarity and minimum speed show what the drive holds, yet
    // cannot be edited for this type.
    EXPECT_FALSE(page->polarityCombo()->isEnabled());
    EXPECT_FALSE(page->minSpeedEdit()->isEnabled());
    for (QLineEdit* e : {page->releaseDelayEdit(), page->holdingDelayEdit(),
                         page->turnOnVoltageEdit(), page->holdVoltageEdit()})
        EXPECT_TRUE(e->isEnabled());
}

TEST_F(BrakePageTest, ApplyWritesTheValuesOfEachType)
{
    // The expected writes are an exact, ordered transcript. Subindex 5, the minimum speed, appears
    // in none of them, and type 0 writes nothing but itself.
    struct Case {
        int typeIndex;
        std::vector<Write> writes;
    };
    const Case cases[] = {
        {0, {{kBrake, 1, 0}}},
        {1, {{kBrake, 1, 1}, {kBrake, 2, 1}, {kBrake, 3, 150}, {kBrake, 4, 250}}},
        // "Voltage Control" sets the polarity to "None Inverting" and writes it.
        {2,
         {{kBrake, 1, 2},
          {kBrake, 2, 0},
          {kBrake, 3, 150},
          {kBrake, 4, 250},
          {kBrake, 6, 24},
          {kBrake, 7, 12}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typeIndex);
        connect();
        // Each case starts from type 1 with polarity 1, so the polarity 0 expected for type 2 can
        // only come from choosing the type, not from the load.
        store(1, 1);
        page->Reload(SetupPage::ReloadReason::Show);
        page->typeCombo()->setCurrentIndex(c.typeIndex);
        page->OnBrakeTypeChosen();
        // Emptied just before Apply, so that writes() holds what Apply itself sent.
        clear();
        page->OnApply();
        EXPECT_EQ(writes(), c.writes);
    }
}

TEST_F(BrakePageTest, ATypeBeyondTheListShowsAsUnknownAndIsWrittenBackAlone)
{
    connect();
    store(1, 1);
    page->Reload(SetupPage::ReloadReason::Show);
    // Makes sure the edit is enabled before the unknown type arrives; otherwise the later check
    // for unchanged enabling would prove nothing.
    ASSERT_TRUE(page->releaseDelayEdit()->isEnabled());
    // The list knows codes 0 to 2, so 3 is the first one beyond it.
    store(3, 1);
    page->Reload(SetupPage::ReloadReason::Refresh);
    EXPECT_EQ(page->typeCombo()->currentText(), "Unknown (3)");
    EXPECT_TRUE(page->releaseDelayEdit()->isEnabled()); // the enabling stays as it was
    clear();
    page->OnApply();
    // Delays and polarity stay unwritten although the delay edit is still enabled: Apply goes by
    // the type, not by the state of the controls.
    EXPECT_EQ(writes(), (std::vector<Write>{{kBrake, 1, 3}}));
    // A later known type removes the unknown item.
    store(0);
    page->Reload(SetupPage::ReloadReason::Refresh);
    EXPECT_EQ(page->typeCombo()->count(), 3);
}

TEST_F(BrakePageTest, AFailedReadLeavesItsControlEmptyAndApplyRefuses)
{
    connect();
    store(1, 1);
    // Only the read of subindex 3 fails. The empty edit is what later makes Apply refuse, so a
    // value that was never read cannot be written as 0.
    rec.bus.fail(AccessKind::Read, kBrake, 3, drivemodel::kResultAborted, 0x08000000);
    page->Reload(SetupPage::ReloadReason::Show);
    EXPECT_EQ(page->releaseDelayEdit()->text(), "");
    prompter.expectMessage("Brake Release Delay Time", fw::IDOK);
    clear();
    page->OnApply();
    EXPECT_TRUE(writes().empty());

    rec.bus.fail(AccessKind::Read, kBrake, 1, drivemodel::kResultAborted, 0x08000000);
    page->Reload(SetupPage::ReloadReason::Show);
    // Index -1 is Qt's "no selection", which Apply must not take for a type code.
    EXPECT_EQ(page->typeCombo()->currentIndex(), -1);
    prompter.expectMessage("Brake Type", fw::IDOK);
    clear();
    page->OnApply();
    EXPECT_TRUE(writes().empty());
}

TEST_F(BrakePageTest, BadEntriesAreRefusedBeforeAnyWrite)
{
    struct Case {
        QLineEdit* (CSetupBrakeDlg::*edit)() const;
        const char* text;
        const char* field;
    };
    // 65536 and 256 are one past what 16 and 8 bits hold. "1,5" and "12abc" begin with valid
    // digits, so they pass only if the whole text has to be a number.
    const Case cases[] = {
        {&CSetupBrakeDlg::releaseDelayEdit, "65536", "Brake Release Delay Time"},
        {&CSetupBrakeDlg::holdingDelayEdit, "-1", "Brake Holding Delay Time"},
        {&CSetupBrakeDlg::turnOnVoltageEdit, "256", "Turn On Voltage"},
        {&CSetupBrakeDlg::holdVoltageEdit, "1,5", "Hold On Voltage"},
        {&CSetupBrakeDlg::holdVoltageEdit, "12abc", "Hold On Voltage"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        connect();
        // Type 2 is the one that writes both delays and both voltages, so every field edited here
        // matters to Apply.
        store(2, 0);
        page->Reload(SetupPage::ReloadReason::Show);
        (page.get()->*c.edit)()->setText(c.text);
        prompter.expectMessage(c.field, fw::IDOK);
        clear();
        page->OnApply();
        EXPECT_TRUE(writes().empty());
    }
}

TEST_F(BrakePageTest, WithoutAConnectionNothingIsReadOrWritten)
{
    page->OnShowPage(true);
    page->OnApply();
    EXPECT_TRUE(rec.bus.accesses().empty());
    // These are the page's own starting values; with no access on the bus they cannot come from a
    // drive.
    EXPECT_EQ(page->turnOnVoltageEdit()->text(), "12");
    EXPECT_EQ(page->polarityCombo()->currentText(), "Inverting");
}

} // namespace
