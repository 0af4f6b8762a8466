// The feedback page on one recorded second-generation axis: single and dual loads with their
// Apply transcripts, the list filter in dual mode, "Set" in 32-bit wrap, the resets, the monitor
// that leaves the edited configuration alone, and the refusals before any write.
#include "framework/property_grid.h"
#include "pages/setup_feedback_dlg.h"
#include "tests/pages/pages_fixture.h"

#include <QComboBox>
#include <QLineEdit>

using namespace pages;

namespace {

using namespace pagetest;
using pages::FeedbackRole;

// The gear object has two subindexes: 2 is shown in control 1029, which messages call "Shaft
// Revolution", and 1 in control 1028. The increments sit at subindex 1, the other objects written
// here at 0.
constexpr Uint16 kConfig = 0x2081, kType1 = 0x2090, kPolarity1 = 0x2091, kType2 = 0x2098,
                 kPolarity2 = 0x2099, kIncrements2 = 0x209A, kIncrements1 = 0x608F, kGear = 0x6091,
                 kAdvanced = 0x27FF, kOffset = 0x20A5, kActual = 0x6064, kInternal = 0x6063,
                 kEncoderType = 0x20A1;

// As with the other pages, the page is created on host after the base set-up and released before
// the base tear-down.
class FeedbackPageTest : public PagesTest {
public:
    void SetUp() override
    {
        PagesTest::SetUp();
        page = std::make_unique<CSetupFeedbackDlg>(host);
    }
    void TearDown() override
    {
        page.reset();
        PagesTest::TearDown();
    }
    // The feature word and the type list are replaced after connecting and before any Reload. With
    // the whole sensor table in the list, a type missing from a combo box was left out by the
    // page's filter and not by the device.
    CDeviceManager& connectWith(Uint32 features)
    {
        CDeviceManager& d = connect();
        d.m_featureWord = features;
        d.m_feedbackTypes.clear();
        for (const pages::SensorType& t : pages::SensorTypeTable())
            d.m_feedbackTypes.push_back({t.text, t.code});
        return d;
    }
    // The three arguments are what the cases vary; the rest is fixed so that the transcripts can
    // be compared exactly. The two sensors get different polarities and increments, and the gear
    // is 2 to 3, so swapped objects or subindexes show up.
    void store(Uint8 config, Uint8 type1, Uint8 type2)
    {
        rec.bus.setValue(kConfig, 0, config);
        rec.bus.setValue(kType1, 0, type1);
        rec.bus.setValue(kType2, 0, type2);
        rec.bus.setValue(kPolarity1, 0, 0x10);
        rec.bus.setValue(kPolarity2, 0, 0x01);
        rec.bus.setValue(kIncrements1, 1, 4000);
        rec.bus.setValue(kIncrements2, 1, 2048000);
        rec.bus.setValue(kGear, 1, 2);
        rec.bus.setValue(kGear, 2, 3);
        rec.bus.setValue(kAdvanced, 0, 0x100);
        rec.bus.setValue(kEncoderType, 0, 0);
    }
    // Drops the named objects and keeps the order of the others, so a transcript can leave out the
    // serial channel writes, whose number is then checked through the total.
    std::vector<Write> writesOutside(std::initializer_list<Uint16> skipped) const
    {
        std::vector<Write> out;
        for (const Write& w : writes())
            if (std::find(skipped.begin(), skipped.end(), w.index) == skipped.end())
                out.push_back(w);
        return out;
    }
    std::unique_ptr<CSetupFeedbackDlg> page;
};

TEST_F(FeedbackPageTest, SingleLoadAndApply)
{
    connectWith(0);
    store(0x0F, 3, 127);
    page->Reload(SetupPage::ReloadReason::Show);
    // The count is an index: 0 stands for single feedback, 1 for dual.
    EXPECT_EQ(page->feedbackCount(), 0);
    EXPECT_EQ(page->typeCombo(0)->currentText(), "Incremental Encoder & Hall Sensor A");
    EXPECT_TRUE(page->control(1303)->isHidden());
    EXPECT_TRUE(page->control(1028)->isHidden());
    EXPECT_FALSE(page->control(1033)->isHidden()); // hall pattern of a hall type
    // Polarity 0x10 was stored for feedback 1, so its bit 4 is read as the inverted direction.
    EXPECT_TRUE(page->settings().sensor[0].directionInvert);
    clear();
    page->OnApply();
    // Serial channel A writes sit between the encoder increments and the encoder type.
    EXPECT_EQ(writesOutside({0x20A2}), (std::vector<Write>{{kConfig, 0, 0x0F},
                                                           {kType1, 0, 3},
                                                           {kType2, 0, 127},
                                                           {kPolarity1, 0, 0x10},
                                                           {kIncrements1, 1, 4000},
                                                           {kEncoderType, 0, 0},
                                                           {kGear, 2, 1},
                                                           {kGear, 1, 1},
                                                           {kType2, 0, 127},
                                                           {kAdvanced, 0, 0x101}}));
    // Ten writes are listed above, so the skipped object accounts for the other eight.
    EXPECT_EQ(writes().size(), 18u);
}

TEST_F(FeedbackPageTest, DualLoadShowsRolesAndApplyWritesBothSensorsAndTheGear)
{
    // The two feature words differ only in bit 15 (0x8000), which doubles the writes to the serial
    // channel objects from 8 to 16 and changes nothing else in the transcript.
    struct Case {
        Uint32 features;
        std::size_t channelWrites;
    };
    for (const Case c : {Case{0x8400, 16}, Case{0x0400, 8}}) {
        SCOPED_TRACE(c.features);
        connectWith(c.features);
        store(0xF0, 2, 6);
        page->Reload(SetupPage::ReloadReason::Show);
        EXPECT_EQ(page->feedbackCount(), 1);
        EXPECT_FALSE(page->control(1303)->isHidden());
        // Configuration 0xF0 gives all three roles to feedback 2, which is item 1 of each role
        // list.
        for (FeedbackRole r :
             {FeedbackRole::Commutation, FeedbackRole::Velocity, FeedbackRole::Position})
            EXPECT_EQ(page->roleCombo(r)->currentIndex(), 1);
        EXPECT_EQ(page->control<QLineEdit>(1029)->text(), "3");
        EXPECT_EQ(page->control<QLineEdit>(1028)->text(), "2");
        // Feedback 1 is a channel A digital type: list 2 offers none of them.
        EXPECT_EQ(page->typeCombo(1)->findData(0), -1);
        // findData returns -1 for a code the list does not hold. Type 6 is present, so the filter
        // removed only what clashes with feedback 1.
        EXPECT_NE(page->typeCombo(1)->findData(6), -1);
        EXPECT_EQ(page->typeCombo(1)->currentText(), "Sin/Cos Encoder");
        // Derived from the increments: 2048000 / 16384 = 125 cycles.
        EXPECT_EQ(page->settings().sinCosNumber, 125);
        // Velocity back to feedback 1.
        page->roleCombo(FeedbackRole::Velocity)->setCurrentIndex(0);
        clear();
        page->OnApply();
        // Unlike single feedback, dual writes the loaded gear and also the polarity and increments
        // of sensor 2. The control word gets bits 0 and 1, so 0x100 becomes 0x103.
        EXPECT_EQ(writesOutside({0x20A2, 0x20A6}), (std::vector<Write>{{kConfig, 0, 0xB4},
                                                                       {kType1, 0, 2},
                                                                       {kType2, 0, 6},
                                                                       {kPolarity1, 0, 0x10},
                                                                       {kIncrements1, 1, 4000},
                                                                       {kEncoderType, 0, 0},
                                                                       {kGear, 2, 3},
                                                                       {kGear, 1, 2},
                                                                       {kType2, 0, 6},
                                                                       {kPolarity2, 0, 0x01},
                                                                       {kIncrements2, 1, 2048000},
                                                                       {kAdvanced, 0, 0x103}}));
        // The twelve writes listed above plus the channel writes of the case, 28 or 20 in all.
        EXPECT_EQ(writes().size(), 12 + c.channelWrites);
    }
}

TEST_F(FeedbackPageTest, ChoosingATypeInDualModeRefillsTheOtherListWithDefaults)
{
    connectWith(0);
    // The mirror of the previous load: feedback 2 has the channel A digital type here, so it is
    // list 1 that must leave that group out.
    store(0xF0, 6, 0);
    page->Reload(SetupPage::ReloadReason::Show);
    EXPECT_EQ(page->typeCombo(1)->currentText(), "Incremental Encoder A");
    EXPECT_EQ(page->typeCombo(0)->findData(2), -1); // channel A digital left out of list 1
    page->typeCombo(0)->setCurrentIndex(page->typeCombo(0)->findData(18));
    page->OnSensorTypeChosen(0);
    EXPECT_EQ(page->settings().sensor[0].type, 18);
    // The default for this type is six increments per pole pair, which replaces the 4000 that were
    // loaded.
    EXPECT_EQ(page->settings().sensor[0].increments, page->settings().polePairs * 6u);
    // List 2 is refilled without the channel B digital types; its type stays.
    EXPECT_EQ(page->typeCombo(1)->findData(16), -1);
    EXPECT_EQ(page->settings().sensor[1].type, 0);
    // The refill must also rebuild the second grid, where the loaded type still needs its
    // resolution item.
    ASSERT_NE(page->grid(1)->FindItemByData(pages::kItemResolution), nullptr);

    // Single feedback at once: configuration 0x0F and sensor 2 "None".
    page->OnFeedbackCountRadio(0);
    EXPECT_EQ(page->configuration(), 0x0F);
    EXPECT_TRUE(page->control(1303)->isHidden());
}

TEST_F(FeedbackPageTest, AGridEditGoesThroughTheHandler)
{
    CDeviceManager& d = connectWith(0);
    store(0x0F, 6, 127);
    rec.bus.setValue(0x6402, 0, 0x8000); // linear motor
    // On a linear motor the pitch follows from increments per metre: 819200000 / 16384 = 50000
    // cycles per metre, which is 1000000 / 50000 = 20 um per cycle.
    rec.bus.setValue(kIncrements1, 1, 819200000);
    (void)d;
    page->Reload(SetupPage::ReloadReason::Show);
    fw::GridProperty* number = page->grid(0)->FindItemByData(pages::kItemSinCosNumber);
    ASSERT_NE(number, nullptr);
    EXPECT_EQ(number->name(), "pitch(um)/cycle");
    EXPECT_EQ(number->number(), 20u);
    // BeginEdit provides the editor widget, so it comes before editor(); CommitEdit is what hands
    // the text to the page.
    page->grid(0)->BeginEdit(number);
    static_cast<QLineEdit*>(page->grid(0)->editor())->setText("5");
    page->grid(0)->CommitEdit();
    // The typed 5 is not kept: the handler settles on 10. At that pitch a metre has 100000 cycles,
    // and 100000 * 16384 gives the 1638400000 increments checked next in both the grid and the
    // settings.
    EXPECT_EQ(number->number(), 10u);
    EXPECT_EQ(page->grid(0)->FindItemByData(pages::kItemResolution)->number(), 1638400000u);
    EXPECT_EQ(page->settings().sensor[0].increments, 1638400000u);
}

// The offset written is actual + offset - typed, modulo 2^32. The first case gives 5000 + 200 -
// 1000 = 4200.
TEST_F(FeedbackPageTest, SetMovesTheOffsetInThirtyTwoBitWrap)
{
    struct Case {
        const char* typed;
        Uint32 actual, offset, written;
    };
    // The second case passes the signed maximum: 0x7FFFFFFF + 10 + 5 = 0x8000000E. The third goes
    // below zero, 0 - 7 = 0xFFFFFFF9, and also shows that spaces and a plus sign are accepted.
    const Case cases[] = {
        {"1000", 5000, 200, 4200},
        {"-5", 0x7FFFFFFF, 10, 0x8000000E},
        {" +7 ", 0, 0, 0xFFFFFFF9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        connectWith(0);
        rec.bus.setValue(kActual, 0, c.actual);
        rec.bus.setValue(kOffset, 0, c.offset);
        page->control<QLineEdit>(1030)->setText(c.typed);
        clear();
        page->OnSetActualPosition();
        EXPECT_EQ(writes(), (std::vector<Write>{{kOffset, 0, c.written}}));
    }
}

TEST_F(FeedbackPageTest, SetWritesNothingAfterAFailedReadOrABadEntry)
{
    connectWith(0);
    // A valid entry, so that the failed offset read is the only thing that can stop the write.
    page->control<QLineEdit>(1030)->setText("10");
    rec.bus.fail(AccessKind::Read, kOffset, 0, drivemodel::kResultAborted, 0x08000000);
    clear();
    page->OnSetActualPosition();
    EXPECT_TRUE(writes().empty());
    // 2147483648 is one past the signed 32-bit maximum. The log is not cleared inside the loop, so
    // a write by any entry would fail the later checks too.
    for (const char* bad : {"12abc", "", "2147483648", "1.5"}) {
        page->control<QLineEdit>(1030)->setText(bad);
        prompter.expectMessage("Set Actual Position", fw::IDOK);
        page->OnSetActualPosition();
        EXPECT_TRUE(writes().empty()) << bad;
    }
}

TEST_F(FeedbackPageTest, ResetMultiturnWritesTheWholeWord)
{
    connectWith(0);
    page->OnResetMultiturn(false);
    page->OnResetMultiturn(true);
    // The argument picks the value, 8 for false and 32 for true. The word is sent as that single
    // bit, not merged with what the drive holds.
    EXPECT_EQ(writes(), (std::vector<Write>{{kAdvanced, 0, 8}, {kAdvanced, 0, 32}}));
}

TEST_F(FeedbackPageTest, TheMonitorShowsPositionsAndNeverTouchesTheEditedByte)
{
    connectWith(0);
    store(0xF0, 2, 18);
    rec.bus.setValue(kActual, 0, 1234);
    // A negative position is stored as its 32-bit pattern, and the monitor has to show it as
    // signed again.
    rec.bus.setValue(kInternal, 0, static_cast<Uint32>(-55));
    rec.bus.setValue(0x2109, 0, 5);
    page->OnShowPage(true);
    ASSERT_TRUE(page->IsTimerSet(CSetupFeedbackDlg::IDT_FEEDBACK_MONITOR));
    EXPECT_EQ(page->TimerInterval(CSetupFeedbackDlg::IDT_FEEDBACK_MONITOR), 250);
    page->roleCombo(FeedbackRole::Position)->setCurrentIndex(0);
    // Moves position to feedback 1 on the page only; nothing is applied. Bit 3 is added to 0xF0
    // while bit 7 stays set, hence 0xF8.
    page->OnRoleChosen();
    const Uint8 edited = page->configuration();
    EXPECT_EQ(edited, 0xF8);
    // The drive still has position from feedback 2: internal value under feedback 1.
    page->FireTimer(CSetupFeedbackDlg::IDT_FEEDBACK_MONITOR);
    // The tick may use the drive's configuration to sort the positions but must not store it in
    // the page, or the user's unsaved choice would be lost.
    EXPECT_EQ(page->configuration(), edited);
    EXPECT_EQ(page->control<QLineEdit>(1321)->text(), "-55");
    EXPECT_EQ(page->control<QLineEdit>(1322)->text(), "1234");
    page->OnShowPage(false);
    EXPECT_FALSE(page->IsTimerSet(CSetupFeedbackDlg::IDT_FEEDBACK_MONITOR));
}

TEST_F(FeedbackPageTest, ApplyRefusesWhatWasNeitherReadNorChosen)
{
    connectWith(0);
    store(0xF0, 2, 6);
    // One failed read leaves one edit empty, and Apply names that field instead of writing a 0 the
    // drive never reported.
    rec.bus.fail(AccessKind::Read, kGear, 2, drivemodel::kResultAborted, 0x08000000);
    page->Reload(SetupPage::ReloadReason::Show);
    EXPECT_EQ(page->control<QLineEdit>(1029)->text(), "");
    prompter.expectMessage("Shaft Revolution", fw::IDOK);
    clear();
    page->OnApply();
    EXPECT_TRUE(writes().empty());

    // Zero is a valid number but not a valid revolution count, so it is refused like an empty
    // field.
    page->control<QLineEdit>(1029)->setText("0");
    prompter.expectMessage("Shaft Revolution", fw::IDOK);
    page->OnApply();
    EXPECT_TRUE(writes().empty());

    // A failed type read leaves no selection, and Apply refuses to go on without one.
    rec.bus.fail(AccessKind::Read, kType1, 0, drivemodel::kResultAborted, 0x08000000);
    page->Reload(SetupPage::ReloadReason::Show);
    EXPECT_EQ(page->typeCombo(0)->currentIndex(), -1);
    prompter.expectMessage("Feedback1", fw::IDOK);
    clear();
    page->OnApply();
    EXPECT_TRUE(writes().empty());
}

TEST_F(FeedbackPageTest, AFailedAdvancedControlWordReadSkipsItsWrite)
{
    connectWith(0);
    store(0x0F, 0, 127);
    // Apply builds the new control word from the one it read, so after a failed read there is
    // nothing to add its bits to. Only this write is left out; the configuration is still sent.
    rec.bus.fail(AccessKind::Read, kAdvanced, 0, drivemodel::kResultAborted, 0x08000000);
    page->Reload(SetupPage::ReloadReason::Show);
    clear();
    page->OnApply();
    EXPECT_TRUE(writesOf(kAdvanced).empty());
    EXPECT_EQ(writesOf(kConfig), std::vector<Uint32>{0x0F});
}

TEST_F(FeedbackPageTest, ALoadedTypeTheListLacksShowsAsUnknownAndIsWrittenBack)
{
    connectWith(0);
    store(0xF0, 2, 3); // both channel A digital: list 2 leaves 3 out
    page->Reload(SetupPage::ReloadReason::Show);
    EXPECT_EQ(page->typeCombo(1)->currentText(), "Unknown (3)");
    EXPECT_EQ(page->settings().sensor[1].type, 3);
    clear();
    page->OnApply();
    // Two entries because one Apply writes this object twice. The unknown item carries its real
    // code, so the drive keeps the type it had.
    EXPECT_EQ(writesOf(kType2), (std::vector<Uint32>{3, 3}));
}

TEST_F(FeedbackPageTest, TheMultiturnMessageOnlyInforms)
{
    connectWith(0);
    store(0x0F, 129, 127);
    rec.bus.setValue(0x20A2, 1, 20);
    rec.bus.setValue(0x20A2, 2, 16);
    page->Reload(SetupPage::ReloadReason::Show);
    ASSERT_EQ(page->settings().channel[0].singleTurnBits, 20);
    ASSERT_EQ(page->settings().channel[0].multiTurnBits, 16);
    // The drive reports 16 multiturn bits, the message speaks of 12. It asks for no decision, and
    // the type is written after it is closed.
    prompter.expectMessage("The drive uses multiturn 12 bits.", fw::IDOK);
    clear();
    page->OnApply();
    EXPECT_EQ(writesOf(kType1), std::vector<Uint32>{129});
}

} // namespace
