// The current and phase tuning page against a recording drive bus: the write transcripts of
// Apply and the starts, the questions, completion, halts and the stop of a running tuning when
// its page, the view or the selection goes away.
#include "app/frame/frame_messages.h"
#include "app/session/drive_session.h"
#include "app/session/session_log.h"
#include "drivemodel/servo_drive_v1.h"
#include "pages/setup_current_dlg.h"
#include "pages_fixture.h"
#include "tests/framework/slider_press.h"

#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include <algorithm>

using namespace app::frame;

using namespace pages;

namespace {

using namespace pagetest;
using pages::CSetupCurrentDlg;

constexpr Uint16 kStatus = 0x6041;
constexpr Uint16 kControl = 0x6040;
constexpr Uint16 kMode = 0x6060;
// The tests preset this object to stand for the mode the drive reports back. A start writes its
// mode to kMode and goes on only if this object then shows the same mode, so a test that expects a
// motion must preset it first.
constexpr Uint16 kModeDisplay = 0x6061;
// The square wave uses four records in a row from here, 0x272A to 0x272D, and the tests reach them
// by adding 0 to 3.
constexpr Uint16 kEntry26 = 0x272A; // second generation, axis 0

// Fixture with one page on the recording host of the base class. A test calls ready() to connect a
// drive and empty the recordings, presets object values on the bus, acts on the page and then
// compares the writes, the frame messages and the timers. Timers are fired by hand, so no test
// waits for real time.
class CurrentTuningTest : public PagesTest {
public:
    void SetUp() override
    {
        PagesTest::SetUp();
        page = std::make_unique<CSetupCurrentDlg>(host);
    }
    void TearDown() override
    {
        // The page was built on the host, so it has to go before the base fixture tears down.
        page.reset();
        PagesTest::TearDown();
    }
    QLineEdit* edit(int id) const { return page->control<QLineEdit>(id); }
    // Connects, reads the page and starts from an empty transcript.
    CDeviceManager& ready(Uint16 status = 0x0027,
                          std::vector<std::unique_ptr<CDeviceManager>> more = {})
    {
        // The order matters: the values are set on the bus after the connection and before
        // LoadFromDrive, which reads them into the page. The transcript and the frame messages are
        // emptied last, so a test sees only what it caused itself.
        CDeviceManager& d = connect("0.2071", std::move(more));
        rec.bus.setValue(kStatus, 0, status);
        // With 1000 mA one percent of amplitude is 10 mA, which is why the default of 20 percent
        // appears as 200 throughout these tests.
        rec.bus.setValue(0x6075, 0, 1000); // rated current, mA
        page->LoadFromDrive();
        clear();
        host.frame.messages.clear();
        return d;
    }
    // The controlwords in the order they were written, so a comparison also checks the sequence,
    // such as enable before start.
    std::vector<Uint32> controlWords() const { return writesOf(kControl); }

    std::unique_ptr<CSetupCurrentDlg> page;
};

TEST_F(CurrentTuningTest, AmplitudeIsAShareOfTheRatedCurrentTruncated)
{
    EXPECT_EQ(pages::CurrentAmplitudeMilliamps(1000, 20), 200);
    // 1234 * 33 / 100 is 407.22 and the fraction is dropped. In the next case the product is
    // 4000000000, above the largest signed 32-bit value of 2147483647, so the multiplication needs
    // a wider type although the result fits.
    EXPECT_EQ(pages::CurrentAmplitudeMilliamps(1234, 33), 407);
    EXPECT_EQ(pages::CurrentAmplitudeMilliamps(40000000, 100), 40000000);
    // No drive is connected here, yet 20 percent shows as 200: before a rated current is read, the
    // page calculates as if it were 1000 mA. One step to 21 percent then gives 210.
    EXPECT_EQ(edit(1031)->text(), "20");
    EXPECT_EQ(edit(1035)->text(), "200");
    // Disconnected: the displays follow the slider, nothing is written.
    page->control<QSlider>(1119)->triggerAction(QSlider::SliderSingleStepAdd);
    EXPECT_EQ(edit(1035)->text(), "210");
    EXPECT_TRUE(writes().empty());
}

TEST_F(CurrentTuningTest, TuningModeSwitchesControlsAndTheFramesTrigger)
{
    auto* mode = page->control<QComboBox>(1102);
    EXPECT_FALSE(edit(1505)->isEnabled());
    mode->setCurrentIndex(1);
    EXPECT_TRUE(edit(1505)->isEnabled());
    EXPECT_TRUE(page->control(1119)->isEnabled());
    EXPECT_EQ(host.capture.triggerMode, 2);
    // Going to 1 first makes this a real change of index, which is what QComboBox signals. Index 0
    // is automatic tuning, where the gains and the amplitude are locked; index 1 is manual tuning,
    // where they can be edited.
    mode->setCurrentIndex(0);
    EXPECT_FALSE(page->control(1119)->isEnabled());
    EXPECT_EQ(host.capture.triggerMode, 0);
    EXPECT_EQ(host.triggerItems.back(), 0);
}

TEST_F(CurrentTuningTest, ApplyWritesGainsAndTheSquareWaveRecords)
{
    ready();
    page->control<QComboBox>(1102)->setCurrentIndex(1);
    edit(1505)->setText("11");
    edit(1506)->setText("12");
    edit(1503)->setText("13");
    edit(1504)->setText("14");
    // Emptied after the mode switch and the edits, so the transcript holds the writes of OnApply
    // alone. The comparison below covers the whole transcript, so an extra write or another order
    // fails too.
    clear();
    page->OnApply();
    const Uint16 bw = page->bandwidth();
    std::vector<Write> expected = {
        {0x21A1, 0, bw}, {0x21A0, 1, 11}, {0x21A0, 2, 12}, {0x21A0, 4, 13}, {0x21A0, 5, 14}};
    // The four levels of one period: 20 percent of 1000 mA, zero, the same negated, zero. Negative
    // values travel as two's complement, so -200 is expected as 0xFFFFFF38.
    const Int32 targets[] = {200, 0, -200, 0};
    for (int k = 0; k < 4; ++k) {
        const auto e = static_cast<Uint16>(kEntry26 + k);
        expected.push_back({e, 1, static_cast<Uint8>(-12)});
        expected.push_back({e, 2, static_cast<Uint32>(targets[k])});
        expected.push_back({e, 7, 5});
        expected.push_back({e, 8, 5});
        // Subindex 9 names the record that follows. The modulo closes the ring: for k = 3 it gives
        // 0x272A again, so the wave repeats until it is halted.
        expected.push_back({e, 9, static_cast<Uint32>(kEntry26 + (k + 1) % 4)});
        expected.push_back({e, 12, 0});
    }
    // The mode and the first record to run come after all four records, so the list is complete
    // before the drive is pointed at it.
    expected.push_back({kMode, 0, static_cast<Uint8>(-128)});
    expected.push_back({0x2700, 0, kEntry26});
    EXPECT_EQ(writes(), expected);
}

TEST_F(CurrentTuningTest, BadGainIsNamedAndNothingIsWritten)
{
    struct Case {
        int id;
        const char* text;
        const char* field;
    };
    // One case for each way a text can fail: trailing letters, a negative number, 2^32, which is
    // one above the unsigned 32-bit range, and an empty edit. The other three gains hold 7, so the
    // message can only come from the field under test.
    const Case cases[] = {
        {1505, "12a", "D-axis Proportional Gain (P)"},
        {1506, "-1", "D-axis Integral gain (I)"},
        {1503, "4294967296", "Q-axis Proportional Gain (P)"},
        {1504, "", "Q-axis Integral gain (I)"},
    };
    for (const Case& c : cases) {
        ready();
        for (int id : {1505, 1506, 1503, 1504})
            edit(id)->setText("7");
        edit(c.id)->setText(c.text);
        prompter.expectMessage(c.field, fw::IDOK);
        page->OnApply();
        // This holds even when the bad gain is the last one, so all the texts must be checked
        // before the first write. Otherwise the drive would be left with half of a new set.
        EXPECT_TRUE(writes().empty()) << c.field;
    }
}

TEST_F(CurrentTuningTest, AutoStartAsksThenEnablesAndWaitsForCompletion)
{
    struct Case {
        const char* name;
        Uint16 status;
        const char* text; // empty: keeps waiting
    };
    // Bit 13 (0x2000) reports an error and bit 10 (0x0400) the end of the tuning. With both set
    // the error wins, so a tuning that ended with an error is never shown as complete.
    const Case cases[] = {
        {"bit 13 only", 0x2027, "Current Auto Tuning Fail"},
        {"bit 10 only", 0x0427, "Current Auto Tuning Complete."},
        {"both", 0x2427, "Current Auto Tuning Fail"},
        {"neither", 0x0027, ""},
    };
    for (const Case& c : cases) {
        ready();
        rec.bus.setValue(kModeDisplay, 0, static_cast<Uint8>(-20));
        prompter.expectMessage("Do you want to start auto tuning? \nMotor is about to move",
                               fw::IDYES);
        page->OnCurrentTuningStart();
        EXPECT_EQ(writesOf(kMode).front(), static_cast<Uint8>(-20)) << c.name;
        EXPECT_EQ(writesOf(0x51FD).size(), 1u);
        EXPECT_EQ(writesOf(0x51FF), std::vector<Uint32>{1});
        // 0x0F enables the drive with the start bit low, then 0x1F raises bit 4. The start is the
        // rising edge, so the two words must stay separate writes in this order.
        EXPECT_EQ(controlWords(), (std::vector<Uint32>{0x0F, 0x1F})) << c.name;
        ASSERT_TRUE(page->IsTimerSet(CSetupCurrentDlg::IDT_CURRENT_TUNING));
        // The start ended the capture still pending before it wrote.
        EXPECT_EQ(host.frame.messages, std::vector<unsigned>{WM_SCOPE_STOP}) << c.name;
        // Both recordings are emptied between the start and the timer, so the checks below see
        // only what the completion does.
        host.frame.messages.clear();
        clear();
        rec.bus.setValue(kStatus, 0, c.status);
        if (*c.text)
            prompter.expectMessage(c.text, fw::IDOK);
        page->FireTimer(CSetupCurrentDlg::IDT_CURRENT_TUNING);
        if (*c.text) {
            EXPECT_FALSE(page->IsTimerSet(CSetupCurrentDlg::IDT_CURRENT_TUNING)) << c.name;
            EXPECT_EQ(controlWords(), std::vector<Uint32>{0}) << c.name;
            // Success alone tells the frame that the current loop is tuned. A failure switches the
            // drive off in the same way but sends no message.
            const bool tuned = c.status == 0x0427;
            EXPECT_EQ(host.frame.messages, tuned ? std::vector<unsigned>{WM_SCOPE_CURRENT_TUNED}
                                                 : std::vector<unsigned>{})
                << c.name;
        } else {
            EXPECT_TRUE(page->IsTimerSet(CSetupCurrentDlg::IDT_CURRENT_TUNING));
            EXPECT_TRUE(controlWords().empty());
            // Nothing has finished this tuning, so the test ends it before the page is destroyed.
            page->OnHalt();
        }
    }
}

TEST_F(CurrentTuningTest, NoAndARefusedModeStartNothing)
{
    ready();
    rec.bus.setValue(kModeDisplay, 0, static_cast<Uint8>(-20));
    // A part of the message text is enough for the prompter; the full question is checked in
    // AutoStartAsksThenEnablesAndWaitsForCompletion.
    prompter.expectMessage("Motor is about to move", fw::IDNO);
    page->OnCurrentTuningStart();
    EXPECT_TRUE(controlWords().empty());
    EXPECT_FALSE(page->tuning().running());

    clear();
    // Both starts still write their mode, -19 for the phase and -20 for the current, but the drive
    // keeps reporting 1. The start must stop there, because a start bit in another mode would
    // begin a different motion.
    rec.bus.setValue(kModeDisplay, 0, 1); // the drive stayed in profile position
    page->OnPhaseTuningStart();
    page->OnCurrentTuningStart();
    EXPECT_EQ(writesOf(kMode),
              (std::vector<Uint32>{static_cast<Uint8>(-19), static_cast<Uint8>(-20)}));
    EXPECT_TRUE(controlWords().empty());
}

// An axis whose trace list lacks the current signals: the start says so in the session's log for
// each capture channel it leaves as it was.
TEST_F(CurrentTuningTest, ASignalMissingFromTheTraceListIsLoggedToTheSession)
{
    // Both kinds of line go into one list, so the count of two below also rules out an extra line
    // of either kind.
    struct Log : app::session::SessionLog {
        void AddAbortLine(uint32_t, const QString& text) override { lines.push_back(text); }
        void AddMessageLine(const QString& text) override { lines.push_back(text); }
        std::vector<QString> lines;
    } log;
    session().setLog(&log);
    CDeviceManager& d = ready();
    // With an empty trace list neither current signal can be found. The answer to the question is
    // No, so the lines must come from preparing the capture and not from the motion.
    d.m_traceChannels.clear();
    rec.bus.setValue(kModeDisplay, 0, static_cast<Uint8>(-20));
    prompter.expectMessage("Motor is about to move", fw::IDNO);
    QTest::mouseClick(page->control<QPushButton>(1508), Qt::LeftButton);
    // The log is a local object, so the session has to let go of it before the test returns, and
    // before an assertion below can leave early.
    session().setLog(nullptr);
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(log.lines[0], "Trace signal 1 is not in the axis's trace list; capture channel 0 is "
                            "left as it was.");
    EXPECT_TRUE(log.lines[1].startsWith("Trace signal 0 ")) << log.lines[1].toStdString();
}

TEST_F(CurrentTuningTest, ManualStartRunsTheMotionListAndHaltEndsIt)
{
    ready();
    page->control<QComboBox>(1102)->setCurrentIndex(1);
    clear();
    rec.bus.setValue(kModeDisplay, 0, static_cast<Uint8>(-128));
    prompter.expectMessage("Motor is about to move", fw::IDYES);
    page->OnCurrentTuningStart();
    // The mode and the first record are each written twice here, where OnApply alone writes them
    // once, as ApplyWritesGainsAndTheSquareWaveRecords shows.
    EXPECT_EQ(writesOf(kMode).size(), 2u);
    EXPECT_EQ(writesOf(0x2700), (std::vector<Uint32>{kEntry26, kEntry26}));
    // The motion list starts with 0x3F, which has bit 5 set on top of the 0x1F of the automatic
    // tuning. The enable word 0x0F still comes first.
    EXPECT_EQ(controlWords(), (std::vector<Uint32>{0x0F, 0x3F}));
    EXPECT_TRUE(host.capture.manualTuning);
    EXPECT_EQ(host.frame.messages, std::vector<unsigned>{WM_SCOPE_STOP});
    host.frame.messages.clear();
    clear();
    page->OnHalt();
    EXPECT_EQ(controlWords().size(), 3u); // halt pulse and servo off
    EXPECT_EQ(controlWords().back(), 0u);
    EXPECT_FALSE(host.capture.manualTuning);
    EXPECT_EQ(host.frame.messages, std::vector<unsigned>{WM_SCOPE_STOP});
}

TEST_F(CurrentTuningTest, PhaseTuningCompletesWithoutAMessageToTheFrame)
{
    ready();
    rec.bus.setValue(kModeDisplay, 0, static_cast<Uint8>(-19));
    prompter.expectMessage("Do you want to start auto tuning? \nMotor is about to move.",
                           fw::IDYES);
    page->OnPhaseTuningStart();
    ASSERT_TRUE(page->IsTimerSet(CSetupCurrentDlg::IDT_PHASE_TUNING));
    rec.bus.setValue(kStatus, 0, 0x0427);
    prompter.expectMessage("Phase Auto Tuning Complete.", fw::IDOK);
    page->FireTimer(CSetupCurrentDlg::IDT_PHASE_TUNING);
    // The messages were last emptied in ready(), so this covers the start as well as the
    // completion. Unlike the current tuning, the phase tuning neither stops a capture nor
    // announces a result.
    EXPECT_TRUE(host.frame.messages.empty());
}

TEST_F(CurrentTuningTest, HaltDecidesOnTheStatuswordReadAtTheHalt)
{
    // Only an axis read off at the halt is left alone: unread at the halt, it is halted whatever
    // the monitor read before.
    struct Case {
        const char* name;
        Uint16 status;
        bool monitored;
        bool failRead;
        size_t controlWrites;
    };
    // Bit 2 of the statusword decides: 0x0027 and 0x0007 have it set and get the two words of the
    // halt pulse plus servo off, 0x0023 does not and gets nothing. A failed read counts as
    // possibly enabled, so it also gets three writes, even where the monitor last saw 0x0023.
    const Case cases[] = {
        {"operation enabled", 0x0027, false, false, 3},
        {"quick stop active", 0x0007, false, false, 3},
        {"switched on", 0x0023, false, false, 0},
        {"failed read, monitor saw nothing, controlword off", 0x0027, false, true, 3},
        {"failed read, monitor saw it switched on", 0x0023, true, true, 3},
        {"failed read, monitor saw it enabled", 0x0027, true, true, 3},
    };
    for (const Case& c : cases) {
        CurrentTuningTest::ready(c.status);
        // One monitor tick reads the statusword while reads still succeed. The failure is set only
        // afterwards, so the page holds an older value that the halt must not rely on.
        if (c.monitored) {
            page->show();
            page->StartMonitorTimer();
            page->FireTimer(CSetupCurrentDlg::IDT_CURRENT_MONITOR);
            clear();
            host.frame.messages.clear();
        }
        if (c.failRead)
            rec.bus.fail(AccessKind::Read, kStatus, 0, drivemodel::kResultAborted, 0x08000000);
        page->OnHalt();
        EXPECT_EQ(controlWords().size(), c.controlWrites) << c.name;
        // The scope is stopped in every case, including the one that leaves the axis alone.
        EXPECT_EQ(host.frame.messages, std::vector<unsigned>{WM_SCOPE_STOP}) << c.name;
        rec.bus.clearFailures();
    }
    session().Close();
    // Emptied after Close, so that writes made while closing do not count against the halt.
    // Without a session OnHalt does nothing, not even for the frame.
    clear();
    host.frame.messages.clear();
    page->OnHalt();
    EXPECT_TRUE(writes().empty());
    EXPECT_TRUE(host.frame.messages.empty());
}

// A running tuning stops on its own axis when the page or the view goes away or the selection
// moves, so the servo does not stay on with nobody watching.
TEST_F(CurrentTuningTest, LeavingARunningTuningHaltsItOnItsAxis)
{
    enum class Leave { PageHide, ViewHide, OtherSelection };
    for (Leave leave : {Leave::PageHide, Leave::ViewHide, Leave::OtherSelection}) {
        std::vector<std::unique_ptr<CDeviceManager>> second;
        // A second axis on the same bus gives the selection somewhere to move. It is created anew
        // for each round because ready() takes ownership of it.
        second.push_back(CServoDriveV2::create(0, 1, 0x00020001u,
                                               drivemodel::parseFirmwareVersion("0.2071"), 2u, 0u,
                                               drivemodel::testing::recordError));
        ready(0x0027, std::move(second));
        rec.bus.setValue(kModeDisplay, 0, static_cast<Uint8>(-20));
        prompter.expectMessage("Motor is about to move", fw::IDYES);
        page->OnCurrentTuningStart();
        ASSERT_TRUE(page->tuning().running());
        clear();
        if (leave == Leave::PageHide)
            page->OnShowPage(false);
        else if (leave == Leave::ViewHide)
            page->StopTimers();
        else {
            // By the time the page reloads, the selected axis is already axis 1. The page must
            // therefore remember the axis it started on instead of asking for the selection when
            // it halts.
            ASSERT_TRUE(session().Select(1));
            page->Reload(SetupPage::ReloadReason::Refresh);
        }
        EXPECT_FALSE(page->tuning().running());
        EXPECT_FALSE(page->IsTimerSet(CSetupCurrentDlg::IDT_CURRENT_TUNING));
        // Halt pulse and servo off on axis 0 (no axis offset), none on axis 1.
        EXPECT_EQ(controlWords().size(), 3u);
        // Axis 1 has its objects 0x800 higher, so its controlword is 0x6840.
        EXPECT_TRUE(writesOf(kControl + 0x800).empty());
        EXPECT_EQ(host.frame.messages.back(), WM_SCOPE_STOP);
    }
}

TEST_F(CurrentTuningTest, SliderKeysAndReleaseWrite)
{
    ready();
    auto* bw = page->control<QSlider>(1501);
    bw->setFocus();
    const Uint16 before = page->bandwidth();
    bw->triggerAction(QSlider::SliderPageStepAdd);
    // A page step is 20 Hz and is written at once, as one value. The start value comes from the
    // page, so the test does not depend on what the bus returns for the bandwidth.
    EXPECT_EQ(writesOf(0x21A1), std::vector<Uint32>{Uint32(before + 20)});
    auto* amp = page->control<QSlider>(1119);
    clear();
    amp->triggerAction(QSlider::SliderSingleStepAdd);
    // Only the two peaks of the wave carry the amplitude: 21 percent of 1000 mA is 210 in the
    // first record and -210 in the third.
    EXPECT_EQ(writesOf(kEntry26, 2), std::vector<Uint32>{210});
    EXPECT_EQ(writesOf(kEntry26 + 2, 2), std::vector<Uint32>{static_cast<Uint32>(-210)});
}

// The bandwidth's slider and edit show one value, and only one read from the axis: unread, the
// edit is empty and the slider disabled, so a press writes nothing. A drag writes once, at its
// release, the value both slider and edit show; the amplitude's edits follow its slider alike.
TEST_F(CurrentTuningTest, SlidersShowOneValueAndADragWritesItAtTheRelease)
{
    // The mouse helpers press on the slider's handle, so the page needs a size and must be shown
    // for the handle to have a place.
    page->resize(900, 600);
    page->show();
    auto* bw = page->control<QSlider>(1501);
    EXPECT_FALSE(bw->isEnabled());
    EXPECT_EQ(edit(1502)->text(), "");

    // Set before ready(), so the very first read of the bandwidth fails and there is no earlier
    // value to fall back on.
    rec.bus.fail(AccessKind::Read, 0x21A1, 0, drivemodel::kResultAborted, 0x08000000);
    ready();
    EXPECT_FALSE(bw->isEnabled());
    EXPECT_EQ(edit(1502)->text(), "");
    // A fatal failure inside a helper returns only from the helper; the macro makes it end this
    // test as well.
    ASSERT_NO_FATAL_FAILURE(testenv::PressAndReleaseHandle(bw));
    EXPECT_TRUE(writesOf(0x21A1).empty());

    rec.bus.clearFailures();
    rec.bus.setValue(0x21A1, 0, 3000);
    page->LoadFromDrive();
    ASSERT_TRUE(bw->isEnabled());
    EXPECT_EQ(bw->value(), 3000);
    EXPECT_EQ(edit(1502)->text(), "3000");
    clear();
    ASSERT_NO_FATAL_FAILURE(testenv::PressAndReleaseHandle(bw));
    EXPECT_EQ(writesOf(0x21A1), std::vector<Uint32>{3000});
    clear();
    // The slider passes through many values on its way, but the transcript must hold a single
    // write, the value at the release.
    ASSERT_NO_FATAL_FAILURE(testenv::DragHandle(bw, 40));
    const auto dragged = static_cast<Uint32>(bw->value());
    EXPECT_GT(dragged, 3000u);
    EXPECT_EQ(edit(1502)->text(), QString::number(dragged));
    EXPECT_EQ(writesOf(0x21A1), std::vector<Uint32>{dragged});

    // The amplitude slider is locked in automatic tuning, so a drag would not move it without this
    // switch.
    page->control<QComboBox>(1102)->setCurrentIndex(1);
    auto* amp = page->control<QSlider>(1119);
    clear();
    ASSERT_NO_FATAL_FAILURE(testenv::DragHandle(amp, 40));
    const int percent = amp->value();
    EXPECT_GT(percent, 20);
    EXPECT_EQ(edit(1031)->text(), QString::number(percent));
    EXPECT_EQ(edit(1035)->text(), QString::number(percent * 10));
    EXPECT_EQ(writesOf(kEntry26, 2), std::vector<Uint32>{static_cast<Uint32>(percent * 10)});
}

TEST_F(CurrentTuningTest, FirstGenerationAddressesItsOwnRecords)
{
    std::vector<std::unique_ptr<CDeviceManager>> drives;
    drives.push_back(CServoDriveV1::create(0, 0, 0x00010001u,
                                           drivemodel::parseFirmwareVersion("0.1088"), 1u, 0u,
                                           drivemodel::testing::recordError));
    // ready() always builds a second generation drive, so this test connects its own and repeats
    // the steps it needs.
    connectDrives(std::move(drives));
    rec.bus.setValue(0x6075, 0, 1000);
    page->LoadFromDrive();
    page->OnApply();
    // These records lie 0x2000 higher, from 0x472A. The levels are the same, and the last record
    // links back to the first of its own range, not to 0x272A.
    EXPECT_EQ(writesOf(0x472A, 2), std::vector<Uint32>{200});
    EXPECT_EQ(writesOf(0x472C, 2), std::vector<Uint32>{static_cast<Uint32>(-200)});
    EXPECT_EQ(writesOf(0x472D, 9), std::vector<Uint32>{0x472A});
}

// The gains are unsigned 32-bit values: the top of the range shows as read and Apply writes it back
// unchanged ("-1" is refused above).
TEST_F(CurrentTuningTest, GainsAtTheTopOfTheUnsignedRangeRoundTrip)
{
    const struct {
        Uint8 sub;
        int id;
        Uint32 value;
        const char* text;
    } gains[] = {{1, 1505, 0x80000000u, "2147483648"},
                 {2, 1506, 0xFFFFFFFFu, "4294967295"},
                 {4, 1503, 0xFFFFFFFFu, "4294967295"},
                 {5, 1504, 0x80000000u, "2147483648"}};
    ready();
    for (const auto& g : gains)
        rec.bus.setValue(0x21A0, g.sub, g.value);
    // ready() has already loaded the page with the old values, so it has to read again.
    page->LoadFromDrive();
    for (const auto& g : gains)
        EXPECT_EQ(edit(g.id)->text(), g.text) << g.sub;
    page->control<QComboBox>(1102)->setCurrentIndex(1);
    clear();
    QTest::mouseClick(page->control<QPushButton>(1507), Qt::LeftButton);
    const auto written = writes();
    for (const auto& g : gains)
        EXPECT_NE(std::find(written.begin(), written.end(), Write{0x21A0, g.sub, g.value}),
                  written.end())
            << g.sub;
}

TEST_F(CurrentTuningTest, AFailedReadEmptiesItsEditAndApplyRefusesIt)
{
    struct Case {
        Uint16 index;
        Uint8 sub;
        int id;
        const char* field;
    };
    const Case cases[] = {
        {0x21A0, 1, 1505, "D-axis Proportional Gain (P)"},
        {0x21A0, 5, 1504, "Q-axis Integral gain (I)"},
        {0x21A1, 0, 1502, "Current Bandwidth (Hz)"},
    };
    for (const Case& c : cases) {
        ready();
        rec.bus.setValue(c.index, c.sub, 3000);
        // A good read comes first, so the edit holds 3000 when the next read fails. Left standing,
        // that old number would look like the axis's value and Apply would write it back.
        page->LoadFromDrive();
        ASSERT_EQ(edit(c.id)->text(), "3000") << c.field;
        rec.bus.fail(AccessKind::Read, c.index, c.sub, drivemodel::kResultAborted, 0x08000000);
        page->Reload(SetupPage::ReloadReason::Refresh);
        EXPECT_EQ(edit(c.id)->text(), "") << c.field;
        clear();
        prompter.expectMessage(QString(c.field) + " has no value", fw::IDOK);
        QTest::mouseClick(page->control<QPushButton>(1507), Qt::LeftButton);
        EXPECT_TRUE(writes().empty()) << c.field;
        rec.bus.clearFailures();
    }
    // The angle offset is only shown, never written: it empties the same way.
    rec.bus.fail(AccessKind::Read, 0x2101, 0, drivemodel::kResultAborted, 0x08000000);
    page->LoadFromDrive();
    EXPECT_EQ(edit(1028)->text(), "");
}

TEST_F(CurrentTuningTest, MonitorEmptiesAValueItCouldNotRead)
{
    ready();
    page->show();
    rec.bus.setValue(0x6064, 0, 1000);
    rec.bus.setValue(0x606C, 0, static_cast<Uint32>(-50));
    rec.bus.setValue(0x2181, 0, 7);
    page->StartMonitorTimer();
    page->FireTimer(CSetupCurrentDlg::IDT_CURRENT_MONITOR);
    EXPECT_EQ(edit(1624)->text(), "1000");
    EXPECT_EQ(edit(1034)->text(), "-50");
    EXPECT_EQ(edit(1033)->text(), "7");
    // Only the velocity fails on the second tick. Its old -50 must disappear, while the two values
    // that were read stay, so one failed read does not blank the others.
    rec.bus.fail(AccessKind::Read, 0x606C, 0, drivemodel::kResultAborted, 0x08000000);
    page->FireTimer(CSetupCurrentDlg::IDT_CURRENT_MONITOR);
    EXPECT_EQ(edit(1624)->text(), "1000");
    EXPECT_EQ(edit(1034)->text(), "");
    EXPECT_EQ(edit(1033)->text(), "7");
}

TEST_F(CurrentTuningTest, EachUnitStandsAfterItsValue)
{
    // The page already exists since SetUp, so its labels must take the units up later than at
    // construction.
    host.units.position = "deg";
    host.units.velocity = "deg/s";
    ready();
    page->resize(1200, 700);
    page->show();
    // Positions are compared below, so the layout has to place the labels now instead of at the
    // next event.
    page->layout()->activate();
    // Controls and labels may have different parents, so every rectangle is mapped into the page's
    // coordinates before the comparison.
    auto rect = [&](QWidget* w) { return QRect(w->mapTo(page.get(), QPoint(0, 0)), w->size()); };
    // The texts shown to the right of the control on its row, nearest first.
    auto textsAfter = [&](QWidget* control) {
        const QRect c = rect(control);
        std::vector<std::pair<int, QString>> found;
        for (QLabel* l : page->findChildren<QLabel*>()) {
            const QRect r = rect(l);
            // A label counts when it starts at or beyond the control's right edge and its vertical
            // centre lies within the control's height. Sorting by the left edge then puts the
            // nearest label first.
            if (l->isVisible() && r.left() >= c.right() && r.center().y() >= c.top()
                && r.center().y() <= c.bottom())
                found.emplace_back(r.left(), l->text());
        }
        std::sort(found.begin(), found.end());
        QStringList texts;
        for (const auto& f : found)
            texts << f.second;
        return texts;
    };
    const std::pair<int, const char*> units[] = {{1624, "deg"}, {1034, "deg/s"}, {1033, "mA"},
                                                 {1502, "Hz"},  {1031, "%"},     {1035, "mA"}};
    for (const auto& [id, unit] : units) {
        const QStringList after = textsAfter(page->control(id));
        // value(0) gives an empty string for an empty list, so a missing label fails the
        // comparison instead of reading out of range.
        EXPECT_EQ(after.value(0).toStdString(), unit) << id;
    }
    for (int id : {1102, 1501}) {
        const QStringList after = textsAfter(page->control(id));
        EXPECT_FALSE(after.contains("deg") || after.contains("deg/s")) << id;
    }
}

} // namespace
