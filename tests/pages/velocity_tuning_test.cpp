// The velocity tuning page against a recording drive bus: Apply's transcript, the starts and
// their questions, completion, halts, the stop of every axis, strict entries, the linear gains
// and the slider's writes.
#include "app/frame/frame_messages.h"
#include "app/session/drive_session.h"
#include "pages/setup_velocity_dlg.h"
#include "pages_fixture.h"
#include "tests/framework/slider_press.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>

using namespace app::frame;

using namespace pages;

namespace {

using namespace pagetest;
using pages::CSetupVelocityDlg;

constexpr Uint16 kStatus = 0x6041;
constexpr Uint16 kControl = 0x6040;
constexpr Uint16 kMode = 0x6060;
constexpr Uint16 kModeDisplay = 0x6061;
// The parameter sets follow one another by index: set 1 is at 0x2202 and set 2 at 0x2203. The
// tests reach them as kSet0 + 1 and kSet0 + 2, with the same subindexes.
constexpr Uint16 kSet0 = 0x2201;    // second generation, parameter set 0
// The two motion records have neighbouring indexes, and Apply links them into a loop: subindex 9
// of the first names the second, and subindex 9 of the second names the first.
constexpr Uint16 kEntry30 = 0x272E; // second generation, axis 0
constexpr Uint16 kEntry31 = 0x272F;

// Keeps the page on the fixture's host and destroys it before the base tear-down. Most tests call
// ready() first, so that their transcript starts empty.
class VelocityTuningTest : public PagesTest {
public:
    void SetUp() override
    {
        PagesTest::SetUp();
        page = std::make_unique<CSetupVelocityDlg>(host);
    }
    void TearDown() override
    {
        page.reset();
        PagesTest::TearDown();
    }
    QLineEdit* edit(int id) const { return page->control<QLineEdit>(id); }
    QPushButton* start() const { return page->control<QPushButton>(1614); }
    // Connects a drive that is operation enabled by default, with controlword 0x0F, and loads the
    // page from it. Values a test puts on the bus beforehand are thus already in the edits. The
    // transcript and the frame messages are cleared last, so that later checks see what the test
    // itself caused.
    void ready(Uint16 status = 0x0027)
    {
        connect();
        rec.bus.setValue(kStatus, 0, status);
        rec.bus.setValue(kControl, 0, 0x0F);
        page->ReadTuningParameters();
        clear();
        host.frame.messages.clear();
    }
    std::vector<Uint32> controlWords() const { return writesOf(kControl); }
    // Presses Start as a user does: the click toggles the box, then the handler runs.
    void clickStart() { start()->click(); }

    std::unique_ptr<CSetupVelocityDlg> page;
};

// Values cleared after a lost link are read again when the page or the view is next shown, and
// the tuning mode, the page's own choice, stays.
TEST_F(VelocityTuningTest, ValuesClearedWithoutALinkAreReadOnTheNextShow)
{
    for (bool viewShown : {false, true}) {
        SCOPED_TRACE(viewShown);
        rec.bus.setValue(kSet0, 1, 300);  // P
        rec.bus.setValue(0x2211, 0, 100); // auto tuning velocity
        ready();
        auto* mode = page->control<QComboBox>(1601);
        mode->setCurrentIndex(1);
        ASSERT_EQ(edit(1603)->text(), "300");
        ASSERT_EQ(edit(1609)->text(), "100");
        // Clearing empties the value edits but leaves the tuning mode at manual. The next show
        // therefore reads by the manual rules, where a zero velocity in the record falls back to
        // 0x2211 and again gives 100.
        page->ShowDisconnected();
        EXPECT_EQ(edit(1603)->text(), "");
        EXPECT_EQ(edit(1609)->text(), "");
        EXPECT_EQ(mode->currentIndex(), 1);
        if (viewShown)
            page->Reload(SetupPage::ReloadReason::Show);
        else
            page->OnShowPage(true);
        EXPECT_EQ(edit(1603)->text(), "300");
        EXPECT_EQ(edit(1609)->text(), "100");
        // Hides the page and returns to auto mode, so that the second pass starts from the same
        // state as the first.
        page->OnShowPage(false);
        mode->setCurrentIndex(0);
    }
}

TEST_F(VelocityTuningTest, ApplyWritesTheSetAndBothRecordsInOrder)
{
    rec.bus.setValue(0x2212, 0, 500);  // auto tuning position
    rec.bus.setValue(0x2211, 0, 100);  // auto tuning velocity
    rec.bus.setValue(0x2210, 0, 1000); // auto tuning acceleration
    rec.bus.setValue(0x60A4, 1, 7);    // jerk
    rec.bus.setValue(kSet0, 6, 50);    // bandwidth
    rec.bus.setValue(kSet0, 1, 300);   // P
    rec.bus.setValue(kSet0, 2, 40);    // I
    ready();
    // A second position unlike the first shows which edit feeds which record: 500 goes to 0x272E:2
    // and -500 to 0x272F:2, where it appears as the unsigned 0xFFFFFE0C.
    edit(1623)->setText("-500");
    page->OnApply();
    // Mode -21 goes out first, as the byte 0xEB. The tuning objects, the control mode and the set
    // number follow, then the gains and last the two records. The single acceleration edit fills
    // subindexes 4 and 5 of both records. Subindex 12 is written before 10, so the order is not
    // simply ascending.
    const std::vector<Write> expected = {
        {kMode, 0, static_cast<Uint8>(-21)},
        {0x2212, 0, 500},
        {0x2211, 0, 100},
        {0x2210, 0, 1000},
        {0x60A4, 1, 7},
        {0x2200, 1, 0},
        {0x2200, 2, 0},
        {kSet0, 6, 50},
        {kSet0, 1, 300},
        {kSet0, 2, 40},
        {kSet0, 3, 0},
        {kSet0, 4, 0},
        {kSet0, 5, 0},
        {0x2281, 1, 0},
        {kSet0, 7, 0},
        {kSet0, 8, 0},
        {kSet0, 9, 0},
        {0x2700, 0, kEntry30},
        {kEntry30, 1, 1},
        {kEntry30, 2, 500},
        {kEntry30, 3, 100},
        {kEntry30, 4, 1000},
        {kEntry30, 5, 1000},
        {kEntry30, 6, 7},
        {kEntry30, 7, 2},
        {kEntry30, 8, 0},
        {kEntry30, 9, kEntry31},
        {kEntry30, 12, 0},
        {kEntry30, 10, 0},
        {kEntry31, 1, 1},
        {kEntry31, 2, static_cast<Uint32>(-500)},
        {kEntry31, 3, 100},
        {kEntry31, 4, 1000},
        {kEntry31, 5, 1000},
        {kEntry31, 6, 7},
        {kEntry31, 7, 2},
        {kEntry31, 8, 0},
        {kEntry31, 9, kEntry30},
        {kEntry31, 12, 0},
        {kEntry31, 10, 0},
    };
    EXPECT_EQ(writes(), expected);
}

TEST_F(VelocityTuningTest, ProfileTypeIsWrittenOnlyWhenItDiffers)
{
    ready();
    // The type shown is still the one read from the drive, so this Apply leaves 0x6086 alone. The
    // changed choice below produces exactly one write.
    page->OnApply();
    EXPECT_TRUE(writesOf(0x6086).empty());
    page->control<QComboBox>(1021)->setCurrentIndex(1);
    clear();
    page->OnApply();
    EXPECT_EQ(writesOf(0x6086), std::vector<Uint32>{1});
}

TEST_F(VelocityTuningTest, BadEntriesAreNamedAndNothingIsWritten)
{
    struct Case {
        int id;
        const char* text;
        const char* field;
    };
    // The entries cover a value above the range, one below it, trailing text after a digit,
    // 2147483648, which is one more than a signed 32-bit number holds, and an empty edit.
    const Case cases[] = {
        {1604, "300", "Velocity Feed-Forward Gain"},
        {1606, "-1", "Acceleration Feed-Forward Gain"},
        {1603, "1x", "Velocity Control P-Gain"},
        {1608, "2147483648", "Position1"},
        {1031, "", "System Inertia"},
    };
    for (const Case& c : cases) {
        // Reading the parameters again replaces the bad text of the previous case, so one wrong
        // field is left for each pass.
        ready();
        edit(c.id)->setText(c.text);
        prompter.expectMessage(c.field, fw::IDOK);
        clickStart();
        EXPECT_TRUE(writes().empty()) << c.field;
        // The click has already checked the button when the handler runs, so a refused start must
        // uncheck it again. Otherwise the button would look as if a tuning were running.
        EXPECT_FALSE(start()->isChecked()) << c.field;
    }
}

TEST_F(VelocityTuningTest, LinearGainsGoBackAsReadUnlessChanged)
{
    rec.bus.setValue(0x6402, 0, 0x8000);
    rec.bus.setValue(kSet0, 1, 12345);
    rec.bus.setValue(kSet0, 2, 999);
    ready();
    EXPECT_EQ(edit(1603)->text(), "12");
    EXPECT_EQ(edit(1605)->text(), "0");
    page->OnApply();
    // Multiplying the shown 12 by 1000 would write 12000 and lose 345. The value as read is
    // written back as long as the edit is unchanged.
    EXPECT_EQ(writesOf(kSet0, 1), std::vector<Uint32>{12345});
    EXPECT_EQ(writesOf(kSet0, 2), std::vector<Uint32>{999});
    edit(1603)->setText("13");
    clear();
    page->OnApply();
    EXPECT_EQ(writesOf(kSet0, 1), std::vector<Uint32>{13000});
    EXPECT_EQ(writesOf(kSet0, 2), std::vector<Uint32>{999});
}

TEST_F(VelocityTuningTest, ManualModeFallsBackForZeroRecordParameters)
{
    connect();
    rec.bus.setValue(0x2211, 0, 100);
    rec.bus.setValue(0x2210, 0, 1000);
    rec.bus.setValue(0x60A4, 1, 7);
    rec.bus.setValue(kEntry30, 2, 11);
    rec.bus.setValue(kEntry31, 2, 22);
    rec.bus.setValue(kEntry30, 8, 50);
    auto* mode = page->control<QComboBox>(1601);
    mode->setCurrentIndex(1);
    // Entering manual mode writes mode -128 as the byte 0x80 and loads the edits from the two
    // records. Velocity, acceleration and jerk are still zero there, so they come from 0x2211,
    // 0x2210 and 0x60A4, while both positions and the wait time are the records' own.
    page->OnSelchangeTuningMode();
    EXPECT_EQ(writesOf(kMode), std::vector<Uint32>{static_cast<Uint8>(-128)});
    EXPECT_EQ(edit(1608)->text(), "11");
    EXPECT_EQ(edit(1623)->text(), "22");
    EXPECT_EQ(edit(1609)->text(), "100");
    EXPECT_EQ(edit(1607)->text(), "1000");
    EXPECT_EQ(edit(1620)->text(), "7");
    EXPECT_EQ(edit(1622)->text(), "50");
    EXPECT_EQ(host.capture.triggerMode, 2);
    // Once the record holds values other than zero they win over the general objects: the velocity
    // becomes 5, although 0x2211 still holds 100.
    rec.bus.setValue(kEntry30, 3, 5);
    rec.bus.setValue(kEntry30, 4, 6);
    rec.bus.setValue(kEntry30, 6, 8);
    page->OnSelchangeTuningMode();
    EXPECT_EQ(edit(1609)->text(), "5");
    EXPECT_EQ(edit(1607)->text(), "6");
    EXPECT_EQ(edit(1620)->text(), "8");
}

TEST_F(VelocityTuningTest, BothModesShowAndApplyTheSelectedSetsGains)
{
    connect();
    struct Gain {
        int id;
        Uint16 index;
        Uint8 sub;
        Uint32 set0, set2;
    };
    // Each gain has different values in set 0 and set 2, so an edit filled from the wrong set
    // shows up at once. Set 2 lies two indexes above set 0, also for the position gain: 0x2281
    // becomes 0x2283.
    const Gain gains[] = {
        {1603, kSet0, 1, 111, 777},    {1605, kSet0, 2, 20, 40}, {1126, kSet0, 3, 3, 6},
        {1604, kSet0, 4, 10, 20},      {1606, kSet0, 5, 11, 22}, {1613, kSet0, 6, 50, 90},
        {1619, 0x2281, 1, 1000, 3000},
    };
    for (const Gain& g : gains) {
        rec.bus.setValue(g.index, g.sub, g.set0);
        rec.bus.setValue(static_cast<Uint16>(g.index + 2), g.sub, g.set2);
    }
    // Separated mode is needed here. In common mode the page would force set 0 whatever set number
    // the drive holds.
    rec.bus.setValue(0x2200, 1, 1); // separated mode
    rec.bus.setValue(0x2200, 2, 2); // set 2
    rec.bus.setValue(kStatus, 0, 0x0027);
    page->ReadTuningParameters();
    auto* mode = page->control<QComboBox>(1601);
    // Down to manual, then up to auto again, as the user picks them with the keys.
    for (Qt::Key key : {Qt::Key_Down, Qt::Key_Up}) {
        QTest::keyClick(mode, key);
        const char* name = mode->currentIndex() ? "manual" : "auto";
        EXPECT_EQ(page->control<QComboBox>(1077)->currentText(), "Parameter Set 2") << name;
        for (const Gain& g : gains)
            EXPECT_EQ(edit(g.id)->text(), QString::number(g.set2)) << name << " " << g.id;
        EXPECT_EQ(page->control<QSlider>(1612)->value(), 90) << name;
        clear();
        QTest::mouseClick(page->control<QPushButton>(1617), Qt::LeftButton);
        for (const Gain& g : gains) {
            EXPECT_EQ(writesOf(static_cast<Uint16>(g.index + 2), g.sub),
                      std::vector<Uint32>{g.set2})
                << name << " " << g.id;
            // Apply must leave set 0 alone while set 2 is selected, otherwise the gains shown
            // would overwrite a set the user is not looking at.
            EXPECT_TRUE(writesOf(g.index, g.sub).empty()) << name << " " << g.id;
        }
    }
}

TEST_F(VelocityTuningTest, AFailedReadEmptiesItsEditAndApplyRefusesIt)
{
    struct Case {
        Uint16 index;
        Uint8 sub;
        int id;
        const char* field;
        bool manual;
    };
    const Case cases[] = {
        {kSet0, 1, 1603, "Velocity Control P-Gain", false},
        {kSet0, 6, 1613, "Velocity Bandwidth", false},
        {kSet0, 7, 1031, "System Inertia", false},
        {0x2281, 1, 1619, "Position Controller P-Gain", false},
        {0x6064, 0, 1623, "Position2", false},
        {0x2211, 0, 1609, "Tuning Velocity", false},
        {kEntry30, 3, 1609, "Tuning Velocity", true}, // the record's velocity
        {kEntry30, 8, 1622, "Wait Time", true},
    };
    for (const Case& c : cases) {
        ready();
        rec.bus.setValue(c.index, c.sub, 5);
        auto* mode = page->control<QComboBox>(1601);
        // The key is pressed just when the mode has to change. The last two cases are both manual,
        // and the mode chosen for the first of them carries over to the second.
        if (c.manual != (mode->currentIndex() == 1))
            QTest::keyClick(mode, c.manual ? Qt::Key_Down : Qt::Key_Up);
        // A good read first; the next reload's read of the value fails.
        page->Reload(SetupPage::ReloadReason::Refresh);
        ASSERT_EQ(edit(c.id)->text(), "5") << c.field;
        rec.bus.fail(AccessKind::Read, c.index, c.sub, drivemodel::kResultAborted, 0x08000000);
        page->Reload(SetupPage::ReloadReason::Refresh);
        // The earlier 5 must not stay in the edit as if it were current. For the record's velocity
        // a failed read is also not treated as zero, so there is no fall back to 0x2211.
        EXPECT_EQ(edit(c.id)->text(), "") << c.field;
        clear();
        prompter.expectMessage(QString(c.field) + " has no value", fw::IDOK);
        QTest::mouseClick(page->control<QPushButton>(1617), Qt::LeftButton);
        EXPECT_TRUE(writes().empty()) << c.field;
        // Failures stay armed until they are cleared, and would otherwise hit the reads of the
        // next case's ready().
        rec.bus.clearFailures();
    }
}

TEST_F(VelocityTuningTest, AnUnreadControlModeOrSetIsNotWritten)
{
    struct Case {
        Uint8 sub;
        int combo;
        const char* field;
    };
    const Case cases[] = {{1, 1102, "Velocity Control Mode"}, {2, 1077, "Parameter Set"}};
    for (const Case& c : cases) {
        ready();
        rec.bus.setValue(0x2200, 1, 1); // separated mode
        rec.bus.setValue(0x2200, 2, 2); // set 2
        rec.bus.setValue(kSet0 + 2, 1, 777);
        page->Reload(SetupPage::ReloadReason::Refresh);
        ASSERT_EQ(edit(1603)->text(), "777");
        // Without the control mode or the set number the page cannot tell which set the gains
        // belong to. Both combos show this as index -1, and Apply stops before its first write
        // instead of assuming set 0.
        rec.bus.fail(AccessKind::Read, 0x2200, c.sub, drivemodel::kResultAborted, 0x08000000);
        page->Reload(SetupPage::ReloadReason::Refresh);
        EXPECT_EQ(page->control<QComboBox>(c.combo)->currentIndex(), -1) << c.field;
        clear();
        prompter.expectMessage(QString(c.field) + " has no value", fw::IDOK);
        QTest::mouseClick(page->control<QPushButton>(1617), Qt::LeftButton);
        EXPECT_TRUE(writes().empty()) << c.field;
        rec.bus.clearFailures();
    }
}

TEST_F(VelocityTuningTest, MonitorEmptiesAValueItCouldNotRead)
{
    ready();
    page->show();
    rec.bus.setValue(0x6064, 0, 1000);
    // The bus stores unsigned words. The page has to read this one as signed, so that the edit
    // shows -50 and not a number above four billion.
    rec.bus.setValue(0x606C, 0, static_cast<Uint32>(-50));
    rec.bus.setValue(0x2181, 0, 7);
    page->StartStatusTimer();
    page->FireTimer(CSetupVelocityDlg::IDT_VELOCITY_MONITOR);
    EXPECT_EQ(edit(1624)->text(), "1000");
    EXPECT_EQ(edit(1028)->text(), "-50");
    EXPECT_EQ(edit(1029)->text(), "7");
    // Two of the four values fail in the same tick. Each is handled by itself: the position and
    // 0x2181 go empty, while the velocity and the statusword are still shown.
    rec.bus.fail(AccessKind::Read, 0x6064, 0, drivemodel::kResultAborted, 0x08000000);
    rec.bus.fail(AccessKind::Read, 0x2181, 0, drivemodel::kResultAborted, 0x08000000);
    page->FireTimer(CSetupVelocityDlg::IDT_VELOCITY_MONITOR);
    EXPECT_EQ(edit(1624)->text(), "");
    EXPECT_EQ(edit(1028)->text(), "-50");
    EXPECT_EQ(edit(1029)->text(), "");
    EXPECT_EQ(edit(1030)->text(), "0x0027");
}

TEST_F(VelocityTuningTest, CommonControlModeForcesSetZero)
{
    connect();
    rec.bus.setValue(0x2200, 1, 0);
    // The drive keeps set number 2 throughout. With control mode 0 the page shows set 0 and locks
    // the choice; with mode 1 the same stored 2 is shown and can be changed.
    rec.bus.setValue(0x2200, 2, 2);
    page->ReadTuningParameters();
    auto* set = page->control<QComboBox>(1077);
    EXPECT_EQ(set->currentIndex(), 0);
    EXPECT_FALSE(set->isEnabled());
    rec.bus.setValue(0x2200, 1, 1);
    page->ReadTuningParameters();
    EXPECT_EQ(set->currentIndex(), 2);
    EXPECT_TRUE(set->isEnabled());
}

TEST_F(VelocityTuningTest, AutoStartAsksAndCompletionNeedsBitTen)
{
    struct Case {
        const char* name;
        Uint16 status;
        const char* text; // empty: keeps waiting
    };
    // Bit 10 (0x0400) ends the tuning and bit 13 (0x2000) then decides its result. 0x2027 has bit
    // 13 alone and keeps waiting, 0x0427 is a success and 0x2427 a failure.
    const Case cases[] = {
        {"bit 13 only", 0x2027, ""},
        {"bit 10 only", 0x0427, "Velocity Auto Tuning is completed."},
        {"both", 0x2427, "Velocity Auto Tuning Fail"},
        {"neither", 0x0027, ""},
    };
    for (const Case& c : cases) {
        ready();
        // The drive has to report mode -21 back before the start goes on. The next test shows the
        // start being given up when the display reads another mode.
        rec.bus.setValue(kModeDisplay, 0, static_cast<Uint8>(-21));
        prompter.expectMessage("Do you want to start auto tuning?", fw::IDYES);
        clickStart();
        EXPECT_EQ(writesOf(0x51FF), std::vector<Uint32>{20}) << c.name;
        // The start is a rising edge on bit 4: 0x0F first makes sure the bit is low, then 0x1F
        // raises it.
        EXPECT_EQ(controlWords(), (std::vector<Uint32>{0x0F, 0x1F})) << c.name;
        // The start ended the capture still pending before it wrote.
        EXPECT_EQ(host.frame.messages, std::vector<unsigned>{WM_SCOPE_STOP}) << c.name;
        host.frame.messages.clear();
        EXPECT_TRUE(start()->isChecked());
        EXPECT_FALSE(start()->isEnabled());
        EXPECT_EQ(start()->text(), "Tuning...");
        clear();
        rec.bus.setValue(kStatus, 0, c.status);
        if (*c.text)
            prompter.expectMessage(c.text, fw::IDOK);
        page->FireTimer(CSetupVelocityDlg::IDT_VELOCITY_TUNING);
        if (*c.text) {
            EXPECT_FALSE(page->IsTimerSet(CSetupVelocityDlg::IDT_VELOCITY_TUNING));
            EXPECT_FALSE(start()->isChecked());
            EXPECT_EQ(start()->text(), "START");
            // A success writes no controlword and tells the frame that the tuning is done. A
            // failure writes controlword 0 and sends no message.
            const bool tuned = c.status == 0x0427;
            EXPECT_EQ(controlWords(), tuned ? std::vector<Uint32>{} : std::vector<Uint32>{0})
                << c.name;
            EXPECT_EQ(host.frame.messages, tuned ? std::vector<unsigned>{WM_SCOPE_VELOCITY_TUNED}
                                                 : std::vector<unsigned>{})
                << c.name;
        } else {
            EXPECT_TRUE(page->IsTimerSet(CSetupVelocityDlg::IDT_VELOCITY_TUNING)) << c.name;
            // The tuning is still waiting here, so it is halted before the next case calls ready()
            // and presses Start again.
            page->OnHalt();
        }
    }
}

TEST_F(VelocityTuningTest, NoOrARefusedModeReleasesStartAndTheNextStartSwitchesOn)
{
    ready(0x0021); // ready to switch on: the start must enable the axis
    rec.bus.setValue(kModeDisplay, 0, static_cast<Uint8>(-21));
    prompter.expectMessage("Do you want to start auto tuning?", fw::IDNO);
    clickStart();
    EXPECT_FALSE(start()->isChecked());
    EXPECT_TRUE(controlWords().empty());

    // The display reads 1 although the page asked for -21, so the drive has not taken up the mode.
    // The start is released before any controlword is written.
    rec.bus.setValue(kModeDisplay, 0, 1);
    clickStart();
    EXPECT_FALSE(start()->isChecked());
    EXPECT_TRUE(controlWords().empty());

    // Manual: no question, the servo is switched on before the motion list starts (the axis
    // reads operation enabled after the walk's first wait).
    page->control<QComboBox>(1601)->setCurrentIndex(1);
    rec.bus.setValue(kModeDisplay, 0, static_cast<Uint8>(-128));
    // Replaces the waiting between the switch-on steps. The first wait sets the status to
    // operation enabled, so the walk from 0x0021 can finish without a real drive or real time
    // passing.
    app::session::setServoSleep([this](int) { rec.bus.setValue(kStatus, 0, 0x0027); });
    clear();
    clickStart();
    const std::vector<Uint32> words = controlWords();
    // Guards the index size() - 2 below. The walk has to add at least one word before the closing
    // pair 0x0F and 0x3F.
    ASSERT_GE(words.size(), 3u);
    EXPECT_NE(words.front(), 0u);
    EXPECT_EQ(words[words.size() - 2], 0x0Fu);
    // The manual start raises bits 4 and 5 together on top of 0x0F, which gives 0x3F; the auto
    // start raises bit 4 alone and ends with 0x1F.
    EXPECT_EQ(words.back(), 0x3Fu);
    EXPECT_TRUE(host.capture.manualTuning);
    EXPECT_TRUE(start()->isChecked());
}

// The halt leaves alone only an axis read off at the halt; when that read fails the axis may be
// live, whatever the monitor read before: it is halted on its controlword, or with quick stop
// when no word is known.
TEST_F(VelocityTuningTest, HaltPulsesOnlyAnEnabledAxisAndLeavesTheServoOn)
{
    struct Case {
        const char* name;
        Uint16 status;
        bool monitored;
        bool failRead;
        bool failControlRead;
        std::vector<Uint32> written;
    };
    // The halt bit is 0x0100. It is added to the current word 0x0F and taken away again, so the
    // motion ends while the lower bits keep the servo enabled.
    const std::vector<Uint32> pulse = {0x010F, 0x0F};
    // The outcome depends on the status read at the halt. 0x0023 is switched on without operation
    // enabled, so nothing is written. When the status cannot be read the pulse is sent, and when
    // the controlword is unknown too, the quick stop word 0x0002 goes out instead.
    const Case cases[] = {
        {"operation enabled", 0x0027, false, false, false, pulse},
        {"quick stop active", 0x0007, false, false, false, pulse},
        {"switched on", 0x0023, false, false, false, {}},
        {"failed read, monitor saw nothing", 0x0023, false, true, false, pulse},
        {"failed read, monitor saw it switched on", 0x0023, true, true, false, pulse},
        {"failed read, monitor saw it enabled", 0x0027, true, true, false, pulse},
        {"nothing read, nothing written", 0x0027, false, true, true, {0x0002}},
    };
    for (const Case& c : cases) {
        ready(c.status);
        // One monitor tick gives the page an earlier status. The expected words are the same with
        // and without it, so an old reading must not decide whether the axis is halted.
        if (c.monitored) {
            page->show();
            page->StartStatusTimer();
            page->FireTimer(CSetupVelocityDlg::IDT_VELOCITY_MONITOR);
            clear();
            host.frame.messages.clear();
        }
        if (c.failRead)
            rec.bus.fail(AccessKind::Read, kStatus, 0, drivemodel::kResultAborted, 0x08000000);
        if (c.failControlRead)
            rec.bus.fail(AccessKind::Read, kControl, 0, -1000, 0x06010000);
        page->OnHalt();
        EXPECT_EQ(controlWords(), c.written) << c.name;
        // The capture is stopped in each of these cases, even where the axis gets no controlword.
        EXPECT_EQ(host.frame.messages, std::vector<unsigned>{WM_SCOPE_STOP}) << c.name;
        rec.bus.clearFailures();
    }
}

TEST_F(VelocityTuningTest, HidingThePageOrTheViewHaltsARunningTuning)
{
    for (bool pageHide : {true, false}) {
        ready();
        page->control<QComboBox>(1601)->setCurrentIndex(1);
        rec.bus.setValue(kModeDisplay, 0, static_cast<Uint8>(-128));
        clickStart();
        ASSERT_TRUE(page->tuning().running());
        clear();
        host.frame.messages.clear();
        // Hiding the page goes through OnShowPage and hiding the view through StopTimers. Both
        // must halt the axis, clear the manual capture flag and release the Start button.
        if (pageHide)
            page->OnShowPage(false);
        else
            page->StopTimers();
        EXPECT_FALSE(page->tuning().running());
        EXPECT_EQ(controlWords().size(), 2u); // the halt pulse
        EXPECT_FALSE(host.capture.manualTuning);
        EXPECT_FALSE(start()->isChecked());
        EXPECT_EQ(host.frame.messages, std::vector<unsigned>{WM_SCOPE_STOP});
        // Back to auto, so that the second pass makes the same change to manual mode as the first.
        page->control<QComboBox>(1601)->setCurrentIndex(0);
    }
}

TEST_F(VelocityTuningTest, HidingDuringAnAutoTuningHoldsTheHaltUntilTheNextStart)
{
    for (bool pageHide : {true, false}) {
        ready();
        rec.bus.setValue(kModeDisplay, 0, static_cast<Uint8>(-21));
        prompter.expectMessage("Do you want to start auto tuning?", fw::IDYES);
        clickStart();
        ASSERT_TRUE(page->tuning().running());
        clear();
        if (pageHide)
            page->OnShowPage(false);
        else
            page->StopTimers();
        // A manual tuning gets the full pulse, but here the releasing 0x0F is missing: the halt
        // bit stays set after the page is gone.
        EXPECT_EQ(controlWords(), std::vector<Uint32>{0x010F}) << pageHide;
        EXPECT_FALSE(page->IsTimerSet(CSetupVelocityDlg::IDT_VELOCITY_TUNING));
        // The next Start releases the halt before its rising set-point bit.
        rec.bus.setValue(kControl, 0, 0x010F);
        clear();
        prompter.expectMessage("Do you want to start auto tuning?", fw::IDYES);
        clickStart();
        EXPECT_EQ(controlWords(), (std::vector<Uint32>{0x0F, 0x1F})) << pageHide;
        page->OnHalt();
    }
}

TEST_F(VelocityTuningTest, StopTuningAllHaltsOnlyEnabledAxesOfEveryDrive)
{
    std::vector<std::unique_ptr<CDeviceManager>> more;
    // Adds axes 1 and 2 to the default drive. The objects of an axis lie 0x800 above those of the
    // one before, so the statuswords are at 0x6041, 0x6841 and 0x7041.
    for (Uint32 axis = 1; axis < 3; ++axis)
        more.push_back(CServoDriveV2::create(0, 0, 0x00020001u,
                                             drivemodel::parseFirmwareVersion("0.2071"), 3u, axis,
                                             drivemodel::testing::recordError));
    connect("0.2071", std::move(more));
    rec.bus.setValue(kStatus, 0, 0x0027);
    rec.bus.setValue(kStatus + 0x800, 0, 0x0021);
    rec.bus.setValue(kStatus + 0x1000, 0, 0x0007);
    rec.bus.setValue(kControl + 0x1000, 0, 0x0002);
    page->StopTuningAll();
    // The enabled axis gets enable operation with the halt bit, 0x000F + 0x0100, and no releasing
    // word after it. Axis 1 is not enabled and gets nothing.
    EXPECT_EQ(writesOf(kControl), std::vector<Uint32>{0x010F});
    EXPECT_TRUE(writesOf(kControl + 0x800).empty());
    // Enable operation would take the quick-stopped axis back to operation enabled: the halt
    // bit goes on its own quick stop word.
    EXPECT_EQ(writesOf(kControl + 0x1000), std::vector<Uint32>{0x0102});
}

TEST_F(VelocityTuningTest, SliderStepsWriteAndOnlyTheReleaseRearms)
{
    ready();
    auto* slider = page->control<QSlider>(1612);
    // A step without holding the handle is written at once. The expected value is taken from the
    // slider, so the test does not depend on the size of a page step.
    slider->triggerAction(QSlider::SliderPageStepAdd);
    EXPECT_EQ(writesOf(kSet0, 6), std::vector<Uint32>{Uint32(slider->value())});
    EXPECT_TRUE(host.frame.messages.empty());
    clear();
    slider->setSliderDown(true);
    // While the handle is held the value moves without a write, which spares the drive the
    // positions in between. The release then writes the final 300 once and rearms the capture.
    slider->setValue(300);
    EXPECT_TRUE(writesOf(kSet0, 6).empty());
    slider->setSliderDown(false); // the release
    EXPECT_EQ(writesOf(kSet0, 6), std::vector<Uint32>{300});
    EXPECT_EQ(host.frame.messages, std::vector<unsigned>{WM_SCOPE_REARM});
}

// A step writes the value it moves to into the shown set, also when an earlier release wrote
// the same value into another set; slider and edit show one value.
TEST_F(VelocityTuningTest, AStepWritesIntoTheShownSetWhatAnotherSetWasGiven)
{
    // The page is given a size and shown, so that the handle has a real place on the screen for
    // the mouse press.
    page->resize(600, 900);
    page->show();
    rec.bus.setValue(0x2200, 1, 1); // separated mode
    rec.bus.setValue(0x2200, 2, 0); // set 0
    rec.bus.setValue(kSet0, 6, 100);
    rec.bus.setValue(kSet0 + 1, 6, 90);
    ready();
    auto* slider = page->control<QSlider>(1612);
    ASSERT_TRUE(slider->isEnabled());
    ASSERT_EQ(slider->value(), 100);
    // Pressing and releasing without a move still writes 100 into set 0. The macro is needed
    // because a fatal assertion inside the helper would end just the helper and not this test.
    ASSERT_NO_FATAL_FAILURE(testenv::PressAndReleaseHandle(slider));
    EXPECT_EQ(writesOf(kSet0, 6), std::vector<Uint32>{100});

    rec.bus.setValue(0x2200, 2, 1); // set 1
    page->ReadTuningParameters();
    ASSERT_EQ(page->control<QComboBox>(1077)->currentIndex(), 1);
    EXPECT_EQ(slider->value(), 90);
    EXPECT_EQ(edit(1613)->text(), "90");
    clear();
    slider->setFocus();
    // One page step moves the slider from 90 to 100, the very value the release wrote into set 0.
    // A page that skipped a value equal to its last write would leave set 1 at 90 while showing
    // 100.
    QTest::keyClick(slider, Qt::Key_PageUp);
    EXPECT_EQ(slider->value(), 100);
    EXPECT_EQ(edit(1613)->text(), "100");
    EXPECT_EQ(writesOf(kSet0 + 1, 6), std::vector<Uint32>{100});
    EXPECT_TRUE(writesOf(kSet0, 6).empty());
}

} // namespace
