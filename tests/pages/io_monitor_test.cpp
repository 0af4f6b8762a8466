// The I/O monitor view on one recorded axis: reload and tick transcripts around the input
// function gate, outputs that follow the boxes, and what is never written.
#include "app/frame/frame_messages.h"
#include "pages/io_monitor_dlg.h"
#include "tests/pages/pages_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace pages;

namespace {

using namespace pagetest;

// Subindexes matter in the tests: kOutputs has the pattern at 1 and the mask at 2, while the
// function and analog objects keep channel n at n + 1. Polarity, execution mask and inputs are
// single words at 0, one bit per channel.
constexpr Uint16 kPolarity = 0x2300, kExecutionMask = 0x2301, kOutputFunction = 0x2302,
                 kInputFunction = 0x2303, kAnalog = 0x2310, kInputs = 0x60FD, kOutputs = 0x60FE;

// Holds one view built on the base fixture's host. The view is made after the base set-up and
// destroyed before the base tear-down, so it does not outlive what it was built on.
class IoMonitorTest : public PagesTest {
public:
    void SetUp() override
    {
        PagesTest::SetUp();
        view = std::make_unique<CIOMonitorDlg>(host);
        view->OnInitialUpdate();
    }
    void TearDown() override
    {
        view.reset();
        PagesTest::TearDown();
    }
    // For tests content with the bus as it is. Showing the view already reads the drive, so a test
    // that presets values or failures for that first read calls connect and ShowView itself and
    // sets them in between.
    void show(const std::string& version)
    {
        connect(version);
        view->ShowView(true);
    }
    // Image 0 is unknown, 1 is off and 2 is on.
    int lampImage(int i) { return view->inputLamp(i)->property("image").toInt(); }

    std::unique_ptr<CIOMonitorDlg> view;
};

TEST_F(IoMonitorTest, FirmwareWordsAroundTheInputFunctionGate)
{
    struct Case {
        const char* version;
        uint32_t word;
        int items0; // items of input 0's function list
        int items6;
    };
    // The version times 10000 is the firmware word, and these two words lie on either side of the
    // gate. Below it an input offers at most its plain entry and one fixed function; from it on,
    // each of the two inputs checked has the full list of ten.
    const Case cases[] = {{"0.2023", 2023, 2, 1}, {"0.2024", 2024, 10, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        CDeviceManager& drive = connect(c.version);
        ASSERT_EQ(drive.m_firmwareVersionX10000, c.word);
        // Both sources are filled on both passes, mask bits 0 and 1 and function code i on input
        // i, so the boxes reveal which one the firmware word selected.
        rec.bus.setValue(kExecutionMask, 0, 0x03);
        for (int i = 0; i < 8; ++i)
            rec.bus.setValue(kInputFunction, static_cast<Uint8>(i + 1), static_cast<Uint32>(i));
        // Drops the accesses recorded so far, so that later checks see only what follows.
        clear();
        view->Reload();
        EXPECT_EQ(view->inputFunctionCombo(0)->count(), c.items0);
        EXPECT_EQ(view->inputFunctionCombo(6)->count(), c.items6);
        EXPECT_EQ(view->inputFunctionCombo(0)->itemText(0), "Input 0");
        if (c.word >= kInputFunctionFirmware) {
            EXPECT_EQ(view->inputFunctionCombo(5)->currentIndex(), 5);
            EXPECT_EQ(view->inputFunctionCombo(5)->currentText(), "Execute Motion0");
        } else {
            // Bit 1 of the mask 0x03 is set, so input 1 shows its fixed function; bit 2 is clear,
            // so input 2 stays on its first entry.
            EXPECT_EQ(view->inputFunctionCombo(1)->currentText(), "Positive Limit Switch");
            EXPECT_EQ(view->inputFunctionCombo(2)->currentIndex(), 0);
        }
        clear();
        view->OnApply();
        if (c.word >= kInputFunctionFirmware) {
            // Newer firmware gets one write per input at subindex i + 1, and the execution mask is
            // left alone.
            for (int i = 0; i < 8; ++i)
                EXPECT_EQ(writesOf(kInputFunction, static_cast<Uint8>(i + 1)),
                          std::vector<Uint32>{static_cast<Uint32>(i)});
            EXPECT_TRUE(writesOf(kExecutionMask).empty());
        } else {
            // Older firmware gets the whole mask in one write, unchanged because no box was
            // touched.
            EXPECT_EQ(writesOf(kExecutionMask), std::vector<Uint32>{0x03});
        }
    }
}

TEST_F(IoMonitorTest, ReloadShowsPolarityFunctionsOutputsLampsAndAnalogValues)
{
    connect("0.2024");
    // Bits 0 and 2 are set, which makes inputs 0 and 2 active low.
    rec.bus.setValue(kPolarity, 0, 0x05);
    rec.bus.setValue(kOutputFunction, 1, 1); // brake on output 0
    rec.bus.setValue(kOutputFunction, 3, 4);
    // 0x30 is bits 4 and 5, so boxes 4 and 5 are checked and box 3 is not.
    rec.bus.setValue(kOutputs, 1, 0x30);
    // 0x81 is bits 0 and 7, the two lamps expected to be on.
    rec.bus.setValue(kInputs, 0, 0x81);
    rec.bus.setValue(kAnalog, 2, 4095);
    // Subindex 4 is analog channel 3. Its field must stay empty, since a 0 would look like a
    // measured value.
    rec.bus.fail(AccessKind::Read, kAnalog, 4, drivemodel::kResultAborted, 0x08000000);
    view->ShowView(true);
    EXPECT_TRUE(view->IsTimerSet(IDT_IO_MONITOR));
    EXPECT_EQ(view->polarityCombo(0)->currentText(), "Active Low");
    EXPECT_EQ(view->polarityCombo(1)->currentText(), "Active High");
    EXPECT_EQ(view->polarityCombo(2)->currentText(), "Active Low");
    EXPECT_EQ(view->outputFunctionCombo(0)->currentText(), "Brake");
    // Brake is offered on output 0 but not on output 1, so a function's position can differ
    // between lists.
    EXPECT_EQ(view->outputFunctionCombo(1)->findText("Brake"), -1);
    EXPECT_EQ(view->outputFunctionCombo(2)->currentText(), "Target Reached");
    EXPECT_TRUE(view->outputBox(4)->isChecked());
    EXPECT_TRUE(view->outputBox(5)->isChecked());
    EXPECT_FALSE(view->outputBox(3)->isChecked());
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(lampImage(i), i == 0 || i == 7 ? 2 : 1) << i;
    EXPECT_EQ(view->analogEdit(1)->text(), "4095");
    EXPECT_EQ(view->analogEdit(3)->text(), "");
    // Nothing differs from the drive: nothing written.
    EXPECT_TRUE(writes().empty());
    // A failed input read shows every lamp as unknown, neither on nor off.
    rec.bus.fail(AccessKind::Read, kInputs, 0, drivemodel::kResultAborted, 0x08000000);
    view->FireTimer(IDT_IO_MONITOR);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(lampImage(i), 0) << i;
    view->ShowView(false);
    EXPECT_FALSE(view->IsTimerSet(IDT_IO_MONITOR));
}

TEST_F(IoMonitorTest, CheckingOutputThreeWritesTheMaskThenThePattern)
{
    show("0.2024");
    view->outputBox(3)->setChecked(true);
    clear();
    view->FireTimer(IDT_IO_MONITOR);
    // Output 3 is bit 3, hence 0x08, and the mask is 0xFF because all eight outputs are digital
    // here. Comparing the whole list also pins the order, mask before pattern.
    const std::vector<Write> expected = {{kOutputs, 2, 0xFF}, {kOutputs, 1, 0x08}};
    EXPECT_EQ(writes(), expected);
    clear();
    view->FireTimer(IDT_IO_MONITOR); // the drive now reports 0x08
    EXPECT_TRUE(writes().empty());
}

TEST_F(IoMonitorTest, BitsAboveTheEightOutputsAreKeptAndNeverRewritten)
{
    connect("0.2024");
    // Bit 8 has no box. It must not count as a difference, or each tick would write again.
    rec.bus.setValue(kOutputs, 1, 0x100);
    view->ShowView(true);
    view->FireTimer(IDT_IO_MONITOR);
    EXPECT_TRUE(writes().empty());
    view->outputBox(0)->setChecked(true);
    view->FireTimer(IDT_IO_MONITOR);
    // The box adds bit 0 to the word that was read: 0x100 | 0x01.
    EXPECT_EQ(writesOf(kOutputs, 1), std::vector<Uint32>{0x101});
}

TEST_F(IoMonitorTest, TheTimerDrivesNoOutputUntilAReloadHasReadThem)
{
    connect("0.2024");
    rec.bus.fail(AccessKind::Read, kOutputs, 1, drivemodel::kResultAborted, 0x08000000);
    view->ShowView(true);
    // setChecked works on a disabled box too, so this proves that the tick itself holds back the
    // write and not just the greyed box.
    view->outputBox(0)->setChecked(true);
    view->FireTimer(IDT_IO_MONITOR);
    EXPECT_TRUE(writes().empty());
    EXPECT_FALSE(view->outputBox(1)->isEnabled());
    // Hidden: the timer does nothing at all.
    view->ShowView(false);
    clear();
    // Called directly, so the check does not depend on the timer having been stopped.
    view->MonitorTick();
    EXPECT_TRUE(rec.bus.accesses().empty());
}

TEST_F(IoMonitorTest, OutputsOfTheDriveShowItsBitAndAreWrittenAsRead)
{
    connect("0.2024");
    rec.bus.setValue(kOutputFunction, 1, 1); // brake
    rec.bus.setValue(kOutputFunction, 2, 2); // servo on/off
    rec.bus.setValue(kOutputFunction, 3, 3); // error
    // 0x02 is output 1, the servo output. Its box mirrors the drive and is disabled, while output
    // 3 has no function and stays the user's.
    rec.bus.setValue(kOutputs, 1, 0x02);
    view->ShowView(true);
    EXPECT_TRUE(view->outputBox(1)->isChecked());
    EXPECT_FALSE(view->outputBox(1)->isEnabled());
    EXPECT_TRUE(view->outputBox(3)->isEnabled());
    // The drive switches the servo-on output off and raises the error output: followed, never
    // forced back.
    rec.bus.setValue(kOutputs, 1, 0x04);
    view->FireTimer(IDT_IO_MONITOR);
    EXPECT_FALSE(view->outputBox(1)->isChecked());
    EXPECT_TRUE(view->outputBox(2)->isChecked());
    EXPECT_TRUE(writes().empty());
    // A digital output beside them is written with the drive's bits kept.
    view->outputBox(3)->setChecked(true);
    view->FireTimer(IDT_IO_MONITOR);
    // 0x04 is the drive's error output and 0x08 the user's box 3. Writing 0x08 alone would try to
    // clear the error output.
    EXPECT_EQ(writesOf(kOutputs, 1), std::vector<Uint32>{0x0C});
}

TEST_F(IoMonitorTest, ApplyWritesOnlyWhatWasReadOrChosen)
{
    connect("0.2024");
    // Three reads fail in three different objects. Each disables just the boxes that depend on it,
    // and Apply must skip those, since writing their displayed values would overwrite settings
    // nobody has seen.
    rec.bus.fail(AccessKind::Read, kPolarity, 0, drivemodel::kResultAborted, 0x08000000);
    rec.bus.fail(AccessKind::Read, kInputFunction, 4, drivemodel::kResultAborted, 0x08000000);
    rec.bus.fail(AccessKind::Read, kOutputFunction, 6, drivemodel::kResultAborted, 0x08000000);
    // A code without a list entry is shown with its number and written back as it was, so Apply
    // does not turn it into another function.
    rec.bus.setValue(kInputFunction, 1, 12);  // a code the list lacks
    rec.bus.setValue(kOutputFunction, 2, 42); // likewise
    view->ShowView(true);
    EXPECT_FALSE(view->polarityCombo(0)->isEnabled());
    EXPECT_FALSE(view->inputFunctionCombo(3)->isEnabled());
    EXPECT_FALSE(view->outputFunctionCombo(5)->isEnabled());
    EXPECT_EQ(view->inputFunctionCombo(0)->currentText(), "Unknown (12)");
    EXPECT_EQ(view->outputFunctionCombo(1)->currentText(), "Unknown (42)");
    clear();
    view->control<QPushButton>(1050)->click();
    EXPECT_TRUE(writesOf(kPolarity).empty());
    EXPECT_EQ(writesOf(kInputFunction, 1), std::vector<Uint32>{12});
    EXPECT_TRUE(writesOf(kInputFunction, 4).empty());
    // Input 4 was read successfully as 0, so it is written even though nobody changed it. Only the
    // failed read of input 3 holds a write back.
    EXPECT_EQ(writesOf(kInputFunction, 5), std::vector<Uint32>{0});
    EXPECT_EQ(writesOf(kOutputFunction, 2), std::vector<Uint32>{42});
    EXPECT_TRUE(writesOf(kOutputFunction, 6).empty());
    EXPECT_EQ(writesOf(kOutputFunction, 1), std::vector<Uint32>{0});
    // The user's choices are written.
    view->inputFunctionCombo(0)->setCurrentIndex(3);
    // Index 3 still means code 3 although this list also holds the unknown entry, so that entry
    // does not shift the first ones.
    clear();
    view->OnApply();
    EXPECT_EQ(writesOf(kInputFunction, 1), std::vector<Uint32>{3});
}

// After Apply the monitor acts on the functions written, each only where its write succeeded.
TEST_F(IoMonitorTest, ApplyHandsOutputsToTheFunctionsItWrote)
{
    show("0.2024");
    // Subindex 5 is output 4, so of the two outputs changed below only output 2 gets its new
    // function.
    rec.bus.fail(AccessKind::Write, kOutputFunction, 5, drivemodel::kResultAborted, 0x08000000);
    for (int output : {2, 4}) {
        QComboBox* combo = view->outputFunctionCombo(output);
        // Looked up by function code, because positions differ between the outputs' lists.
        combo->setCurrentIndex(combo->findData(2)); // Servo On/Off
    }
    QTest::mouseClick(view->control<QPushButton>(1050), Qt::LeftButton);
    EXPECT_FALSE(view->outputBox(2)->isEnabled());
    EXPECT_TRUE(view->outputBox(4)->isEnabled());
    // The drive raises both outputs: only output 4, whose function stayed digital, is forced back
    // to its box, and the mask keeps the drive's output 2 out of the write.
    rec.bus.setValue(kOutputs, 1, 0x14);
    clear();
    view->FireTimer(IDT_IO_MONITOR);
    // The mask is 0xFF without bit 2, which is 0xFB. The pattern keeps the drive's bit 2 and
    // clears bit 4, because box 4 is unchecked: 0x14 becomes 0x04.
    EXPECT_EQ(writes(), (std::vector<Write>{{kOutputs, 2, 0xFB}, {kOutputs, 1, 0x04}}));
    EXPECT_TRUE(view->outputBox(2)->isChecked());

    // Given back to a digital output: its box is enabled again and shows the drive's bit.
    QComboBox* combo = view->outputFunctionCombo(2);
    combo->setCurrentIndex(combo->findData(0));
    QTest::mouseClick(view->control<QPushButton>(1050), Qt::LeftButton);
    EXPECT_TRUE(view->outputBox(2)->isEnabled());
    // Apply's own writes are dropped here. The next tick must add none, because box 2 took over
    // the drive's bit; a stale unchecked box would switch the output off.
    clear();
    view->FireTimer(IDT_IO_MONITOR);
    EXPECT_TRUE(writes().empty());
}

TEST_F(IoMonitorTest, AFailedExecutionMaskReadIsNeverApplied)
{
    // This firmware lies below the gate, so the input function boxes depend on the single mask
    // read that fails next. Apply must leave the mask out, yet still write the polarity that was
    // read.
    connect("0.2023");
    rec.bus.fail(AccessKind::Read, kExecutionMask, 0, drivemodel::kResultAborted, 0x08000000);
    rec.bus.setValue(kPolarity, 0, 0x80);
    view->ShowView(true);
    EXPECT_FALSE(view->inputFunctionCombo(0)->isEnabled());
    clear();
    view->OnApply();
    EXPECT_TRUE(writesOf(kExecutionMask).empty());
    EXPECT_EQ(writesOf(kPolarity), std::vector<Uint32>{0x80});
}

TEST_F(IoMonitorTest, NothingWithoutAConnectionAndEnterEscapeDoNothing)
{
    view->ShowView(true);
    EXPECT_FALSE(view->IsTimerSet(IDT_IO_MONITOR));
    // Apply and the tick are called by hand, and without a connection neither may touch the bus,
    // not even to read.
    view->OnApply();
    view->MonitorTick();
    EXPECT_TRUE(rec.bus.accesses().empty());
    // Connected from here on, as otherwise the empty write list below would prove nothing about
    // the keys.
    show("0.2024");
    clear();
    // Return in a dialog can press a default button, which could send Apply's writes from any
    // focused field, so both keys go to each child widget.
    for (QWidget* w : view->findChildren<QWidget*>()) {
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape})
            QTest::keyClick(w, key);
    }
    EXPECT_TRUE(writes().empty());
}

} // namespace
