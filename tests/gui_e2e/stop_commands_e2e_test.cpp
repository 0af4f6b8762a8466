// The stop commands against a simulated two-axis drive whose reads are refused: the ribbon's Halt
// on an axis moving in profile position stops it whether or not its controlword could be read, and
// the commands that switch every axis off before they store or update write nothing while an axis
// may still be on. Checked on the simulated axes and the drive's journal of controlwords.
#include "app/frame/dialog_launchers.h"
#include "app/frame/output_wnd.h"
#include "app/frame/resource_ids.h"
#include "app/parameters/parameter_dlg.h"
#include "app/parameters/row_job.h"
#include "framework/ribbon.h"
#include "pages/motion_dlg.h"
#include "tests/gui_e2e/drive_view_fixture.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

using namespace app::frame;

namespace {

constexpr uint32_t kRefused = 0x06010000;
constexpr uint16_t kAxisStride = 0x800;

class StopCommandsE2e : public e2e::DriveViewSim {
protected:
    void open(unsigned axis)
    {
        ASSERT_NO_FATAL_FAILURE(openOnDrive(prompter, "trelm-stops-e2e-", 0x20000001, "0.2071", 0));
        motion = static_cast<pages::CMotionDlg*>(frame->view(0));
        ASSERT_TRUE(motion->IsViewShown());
        if (axis > 0) {
            ASSERT_NO_FATAL_FAILURE(clickAxis(axis));
        }
    }
    void close()
    {
        setFirmwareUpdateDialog({});
        closeDrive();
        EXPECT_TRUE(prompter.allAnswered());
    }

    template <class T> T* ctl(int id) { return motion->control<T>(id); }
    void type(int id, const QString& text)
    {
        QLineEdit* edit = ctl<QLineEdit>(id);
        edit->selectAll();
        QTest::keyClicks(edit, text);
        ASSERT_EQ(edit->text(), text);
    }
    // Moves the drive's clock in steps of 10 ms, ticking the motion page every 100 ms.
    void run(int ms)
    {
        for (int t = 0; t < ms; t += 10) {
            sim.advanceClock(10);
            if ((t + 10) % 100 == 0)
                motion->FireTimer(pages::IDT_MOTION_REFRESH);
        }
    }
    // The selected axis on and moving in profile position toward a target far away, started
    // on the motion page.
    void startLongMove(unsigned axis)
    {
        e2e::pickData(ctl<QComboBox>(801), 1);
        run(100);
        ASSERT_NO_FATAL_FAILURE(enableSelected());
        type(806, "10000000");
        type(807, "20000");
        QTest::mouseClick(ctl<QPushButton>(828), Qt::LeftButton);
        run(300);
        ASSERT_TRUE(moving(axis));
    }
    bool moving(unsigned axis)
    {
        bool m = false;
        sim.withNode(kNode, [&](drivesim::Node& n) {
            m = n.axis(axis)->moving() || n.axis(axis)->velocity() != 0;
        });
        return m;
    }
    drivesim::AxisState state(unsigned axis)
    {
        drivesim::AxisState s{};
        sim.withNode(kNode, [&](drivesim::Node& n) { s = n.axis(axis)->state(); });
        return s;
    }
    int32_t position(unsigned axis)
    {
        return static_cast<int32_t>(
            peek(kNode, static_cast<uint16_t>(0x6064 + axis * kAxisStride)));
    }
    // The controlwords that reached an axis since the journal was cleared.
    std::vector<uint16_t> controlwords(unsigned axis) const
    {
        std::vector<uint16_t> out;
        for (const drivesim::ControlwordRecord& r : sim.controlwordJournal())
            if (r.node == kNode && r.axis == axis)
                out.push_back(r.value);
        return out;
    }
    void refuse(uint16_t index, unsigned axis, unsigned times)
    {
        ASSERT_TRUE(sim.injectFault(kNode, static_cast<uint16_t>(index + axis * kAxisStride), 0,
                                    drivesim::Fault::abortReads(kRefused).limit(times)));
    }
    int saves()
    {
        int n = 0;
        sim.withNode(kNode, [&](drivesim::Node& node) { n = node.saveCount(); });
        return n;
    }
    // The axis stays where it stopped while the clock runs on.
    void expectStopped(unsigned axis)
    {
        run(500);
        const int32_t stoppedAt = position(axis);
        run(500);
        EXPECT_FALSE(moving(axis));
        EXPECT_EQ(position(axis), stoppedAt);
    }

    fw::ScriptedPrompter prompter{e2e::failOnUnexpected()};
    pages::CMotionDlg* motion = nullptr;
};

// Halt on the first or the second axis with its controlword read refused once: the halt is built
// on the word this program last wrote to the axis, and the axis stops.
class HaltE2e : public StopCommandsE2e, public ::testing::TestWithParam<unsigned> {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(open(GetParam())); }
    void TearDown() override { close(); }
};

TEST_P(HaltE2e, HaltStopsAMovingAxisWhoseControlwordCannotBeRead)
{
    const unsigned axis = GetParam();
    ASSERT_NO_FATAL_FAILURE(startLongMove(axis));
    const uint16_t moveWord = session().SelectedDrive()->LastControlWord().value_or(0);
    ASSERT_EQ(moveWord & 0x11F, 0x1F) << "the move's set point, enabled, no halt";
    // The I/O monitor shown: only the ribbon's halt reaches the axis.
    frame->SwitchView(2);

    ASSERT_NO_FATAL_FAILURE(refuse(0x6040, axis, 1));
    sim.clearJournal();
    frame->ribbon()->trigger(ID_BTN_HALT);
    const std::vector<uint16_t> words = controlwords(axis);
    EXPECT_EQ(words, (std::vector<uint16_t>{static_cast<uint16_t>(moveWord | 0x100), moveWord}));
    EXPECT_TRUE(controlwords(1 - axis).empty());
    ASSERT_NO_FATAL_FAILURE(expectStopped(axis));
    EXPECT_LT(position(axis), 100000);
}

// After a reconnect the program has written nothing to the moving axis: with its controlword
// refused, the halt writes quick stop (never a guessed word), says so, and the axis stops.
TEST_P(HaltE2e, WithoutAnyKnownControlwordHaltWritesQuickStop)
{
    const unsigned axis = GetParam();
    ASSERT_NO_FATAL_FAILURE(startLongMove(axis));
    frame->OnDisconnect();
    connect(linkSettings(e2e::Transport::Vcan, kNode, kNode));
    ASSERT_GE(session().handle(), 0);
    if (axis > 0) {
        ASSERT_NO_FATAL_FAILURE(clickAxis(axis));
    }
    ASSERT_TRUE(moving(axis));
    ASSERT_FALSE(session().SelectedDrive()->LastControlWord());

    ASSERT_NO_FATAL_FAILURE(refuse(0x6040, axis, 1));
    sim.clearJournal();
    frame->ribbon()->trigger(ID_BTN_HALT);
    const std::vector<uint16_t> words = controlwords(axis);
    ASSERT_FALSE(words.empty());
    EXPECT_EQ(words[0], 0x0002);
    // The motion page's own pulse that follows builds on the word the drive now holds.
    for (std::size_t i = 1; i < words.size(); ++i)
        EXPECT_EQ(words[i] & ~0x100, 0x0002) << i;
    bool logged = false;
    for (int i = 0; i < frame->outputWnd()->lineCount(); ++i)
        logged = logged
                 || frame->outputWnd()->description(i).contains(
                     QString("Axis %1 ] The controlword could not be read").arg(axis + 1));
    EXPECT_TRUE(logged);
    ASSERT_NO_FATAL_FAILURE(expectStopped(axis));
    EXPECT_NE(state(axis), drivesim::AxisState::OperationEnabled);
}

INSTANTIATE_TEST_SUITE_P(Axes, HaltE2e, ::testing::Values(0u, 1u),
                         [](const auto& info) { return info.param == 0 ? "Axis1" : "Axis2"; });

// Axis 1 on, axis 2 on or in a state without torque, then a command that switches every axis
// off first, answered Yes: every axis is told to switch off even when its state cannot be read,
// and the command goes on only when none reads back on afterwards; otherwise it does nothing and
// names the axis. An axis that refused the switch-off but reads off holds nothing back.
struct SwitchOffCase {
    const char* name;
    unsigned statusRefusals;   // reads of axis 1's statusword refused
    bool axis2WriteRefused;    // axis 2's switch-off refused by the drive
    drivesim::AxisState axis2; // the state axis 2 starts in
    const char* leftOnAxis;    // null: the command goes on
};

using Axis2 = drivesim::AxisState;
const SwitchOffCase kSwitchOffCases[] = {
    {"Axis1StatusRefusedTwice", 2, false, Axis2::OperationEnabled, nullptr},
    {"Axis1StatusNeverRead", 3, false, Axis2::OperationEnabled, "axis 1"},
    {"Axis2SwitchOffRefused", 0, true, Axis2::OperationEnabled, "axis 2"},
    {"Axis2InFaultSwitchOffRefused", 0, true, Axis2::Fault, nullptr},
    {"Axis2SwitchedOnSwitchOffRefused", 0, true, Axis2::SwitchedOn, nullptr},
    {"Axis2ReadyToSwitchOnSwitchOffRefused", 0, true, Axis2::ReadyToSwitchOn, nullptr},
};

class SwitchOffE2e : public StopCommandsE2e, public ::testing::TestWithParam<SwitchOffCase> {
protected:
    void SetUp() override
    {
        const SwitchOffCase& c = GetParam();
        ASSERT_NO_FATAL_FAILURE(open(0));
        ASSERT_NO_FATAL_FAILURE(enableSelected());
        ASSERT_NO_FATAL_FAILURE(clickAxis(1));
        if (c.axis2 == Axis2::OperationEnabled) {
            ASSERT_NO_FATAL_FAILURE(enableSelected());
        } else {
            sim.withNode(kNode, [&](drivesim::Node& n) {
                if (c.axis2 == Axis2::Fault) {
                    n.axis(1)->raiseFault(0x2310);
                    return;
                }
                n.axis(1)->command(0x06);
                if (c.axis2 == Axis2::SwitchedOn)
                    n.axis(1)->command(0x07);
            });
        }
        ASSERT_NO_FATAL_FAILURE(clickAxis(0));
        ASSERT_EQ(state(0), drivesim::AxisState::OperationEnabled);
        ASSERT_EQ(state(1), c.axis2);
        if (c.statusRefusals > 0) {
            ASSERT_NO_FATAL_FAILURE(refuse(0x6041, 0, c.statusRefusals));
        }
        if (c.axis2WriteRefused) {
            ASSERT_TRUE(
                sim.injectFault(kNode, 0x6840, 0, drivesim::Fault::abortWrites(kRefused).limit(1)));
        }
        sim.clearJournal();
    }
    void TearDown() override { close(); }

    // Both axes were told to switch off; those that took it are off.
    void expectToldToSwitchOff()
    {
        const bool axis2Off = !GetParam().axis2WriteRefused;
        for (unsigned axis : {0u, 1u}) {
            std::vector<uint32_t> told;
            for (const drivesim::SdoRecord& r : sim.sdoJournal())
                if (r.write && r.index == 0x6040 + axis * kAxisStride)
                    told.push_back(r.value);
            EXPECT_EQ(told, std::vector<uint32_t>{0}) << "axis " << axis + 1;
            const bool tookIt = axis == 0 || axis2Off;
            EXPECT_EQ(controlwords(axis),
                      tookIt ? std::vector<uint16_t>{0} : std::vector<uint16_t>{})
                << "axis " << axis + 1;
        }
        EXPECT_EQ(state(0), drivesim::AxisState::SwitchOnDisabled);
        EXPECT_EQ(state(1), axis2Off ? drivesim::AxisState::SwitchOnDisabled : GetParam().axis2);
    }
    void expectRefusalNamingTheAxis()
    {
        prompter.expectMessage(
            QString("Servo Off could not be confirmed on %1").arg(GetParam().leftOnAxis), fw::IDOK);
    }
};

TEST_P(SwitchOffE2e, FlashWriteStoresOnlyWithEveryAxisOff)
{
    const SwitchOffCase& c = GetParam();
    const int savesBefore = saves();
    prompter.expectMessage("Do you want to proceed with Servo Off and flash writing?", fw::IDYES);
    if (c.leftOnAxis)
        expectRefusalNamingTheAxis();
    else
        prompter.expectMessage("Writing all parameters to flash is completed.", fw::IDOK);
    frame->ribbon()->trigger(ID_BTN_STORE_PARM);
    EXPECT_TRUE(prompter.allAnswered());
    expectToldToSwitchOff();
    EXPECT_EQ(saves(), savesBefore + (c.leftOnAxis ? 0 : 1));
    bool flashWritten = false;
    for (const drivesim::SdoRecord& r : sim.sdoJournal())
        flashWritten = flashWritten || (r.write && r.index == 0x1010);
    EXPECT_EQ(flashWritten, c.leftOnAxis == nullptr);
}

TEST_P(SwitchOffE2e, FirmwareUpdateStartsOnlyWithEveryAxisOff)
{
    const SwitchOffCase& c = GetParam();
    int wizards = 0;
    setFirmwareUpdateDialog([&](QWidget*) {
        ++wizards;
        return 0;
    });
    prompter.expectMessage("Do you want to proceed with servo Off", fw::IDYES);
    if (c.leftOnAxis)
        expectRefusalNamingTheAxis();
    frame->ribbon()->trigger(ID_BTN_FIRMWARE);
    EXPECT_TRUE(prompter.allAnswered());
    expectToldToSwitchOff();
    EXPECT_EQ(wizards, c.leftOnAxis ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, SwitchOffE2e, ::testing::ValuesIn(kSwitchOffCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The parameter dialog's flash write switches off the device's axes (here the selected one, found
// on) and stores only once they read back off; a refused switch-off stores nothing and names the
// axis.
class DialogFlashE2e : public StopCommandsE2e, public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(open(1));
        ASSERT_NO_FATAL_FAILURE(enableSelected());
    }
    void TearDown() override { close(); }
};

TEST_P(DialogFlashE2e, FlashWriteOfTheParameterDialogStoresOnlyWithTheAxisOff)
{
    using app::parameters::CParameterDlg;
    const bool switchOffRefused = GetParam();
    const auto runJob = [](CParameterDlg& d) {
        while (d.rowJob().Running())
            d.rowJob().FireTimer(CParameterDlg::kRowJobTimer);
    };
    // The drive's own parameters exported, then opened for import: the dialog offers its flash
    // write there.
    const QString path = QString::fromStdString(dir + "/own");
    {
        CParameterDlg exported(session(), frame, app::parameters::kParameterExport, {});
        exported.OnInitDialog();
        runJob(exported);
        prompter.expectSaveFile(path);
        exported.OnSaveFile();
    }
    prompter.expectMessage("Parameters are identical", fw::IDOK);
    CParameterDlg dlg(session(), frame, app::parameters::kParameterImport, path + ".ntpf");
    dlg.OnInitDialog();
    runJob(dlg);
    dlg.show();
    QPushButton* flash = nullptr;
    for (QPushButton* b : dlg.findChildren<QPushButton*>())
        if (b->text() == "WriteFlash")
            flash = b;
    ASSERT_NE(flash, nullptr);
    ASSERT_TRUE(flash->isEnabled() && flash->isVisible());
    if (switchOffRefused) {
        ASSERT_TRUE(
            sim.injectFault(kNode, 0x6840, 0, drivesim::Fault::abortWrites(kRefused).limit(1)));
    }
    sim.clearJournal();
    const int savesBefore = saves();
    prompter.expectMessage("Servo Off and FLASH writing?", fw::IDYES);
    prompter.expectMessage(switchOffRefused ? "Servo Off could not be confirmed on axis 2"
                                            : "Writing all parameters to FLASH is completed.",
                           fw::IDOK);
    QTest::mouseClick(flash, Qt::LeftButton);
    EXPECT_TRUE(prompter.allAnswered());
    EXPECT_EQ(saves(), savesBefore + (switchOffRefused ? 0 : 1));
    EXPECT_EQ(state(1) == drivesim::AxisState::OperationEnabled, switchOffRefused);
    dlg.hide();
}

INSTANTIATE_TEST_SUITE_P(SwitchOff, DialogFlashE2e, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Refused" : "Taken"; });

} // namespace
