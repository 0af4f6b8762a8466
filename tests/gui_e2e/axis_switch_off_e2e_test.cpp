// The commands that need axes off before they write, against simulated drives of both
// generations: an axis that may hold torque (enabled, or held in quick stop active, or whose
// state cannot be read) is switched off and read back before anything is written; the device's
// other axes too for what acts on the device, the selected axis alone for what acts on one
// axis; no other device's axis is touched; a link the session marked lost writes nothing.
// Checked on the simulated axes and the drive's journal.
#include "app/frame/dialog_launchers.h"
#include "app/frame/resource_ids.h"
#include "app/frame/tool_pane.h"
#include "app/parameters/object_list_dlg.h"
#include "app/parameters/parameter_dlg.h"
#include "app/parameters/row_job.h"
#include "framework/ribbon.h"
#include "pages/setup_dlg.h"
#include "pages/setup_page_base.h"
#include "tests/gui_e2e/drive_view_fixture.h"

#include <QPushButton>
#include <QTabBar>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace app::frame;
using app::parameters::CObjectListDlg;
using app::parameters::CParameterDlg;
using app::parameters::RowJob;
using drivesim::AxisState;

namespace {

constexpr uint8_t kOtherNode = 2;
constexpr uint16_t kAxisStride = 0x800;
constexpr uint32_t kRefused = 0x06010000;

struct Generation {
    const char* name;
    uint32_t productCode;
    const char* version;
    unsigned axes;
};
const Generation kFirst{"FirstGeneration", 0x00000101, "0.1088", 1};
const Generation kSecond{"SecondGeneration", 0x20000001, "0.20735", 2};

enum class Command {
    Store,          // the ribbon's Store
    FactoryReset,   // the ribbon's Factory Reset
    Firmware,       // the ribbon's firmware update
    ObjectListSave, // the object list's Save
    DialogFlash,    // the parameter dialog's Write Flash
    Download,       // the parameter dialog's Download Data
    AxisCopy,       // the object list's copy onto the device's other axis
    MotorApply,     // the motor page's Apply
};

struct CommandCase {
    const char* name;
    Command command;
    bool deviceWide;           // every axis of the device concerned, else the selected one
    const char* servoOnAsked;  // a part of the servo-on question
    const char* plainAsked;    // a part of the question with no axis live; null: none
    const char* doneSaid;      // after it wrote, with the axes switched off; null: nothing
    const char* plainDoneSaid; // after it wrote without a switch-off; null: nothing
};

const CommandCase kCommands[] = {
    {"Store", Command::Store, true, "Servo Off and flash writing?",
     "write the all parameters to a drive FALSH", "Writing all parameters to flash is completed.",
     "Writing all parameters to FLASH is completed."},
    {"FactoryReset", Command::FactoryReset, true, "proceed with Servo off?",
     "reset the all parameters?", "Factory reset is completed.", "Factory Reset is completed."},
    {"Firmware", Command::Firmware, true, "proceed with servo Off", nullptr, nullptr, nullptr},
    {"ObjectListSave", Command::ObjectListSave, true, "Servo Off and flash writing?",
     "write the all parameters to a drive FALSH", "Writing all parameters to flash is completed.",
     "Writing all parameters to FLASH is completed."},
    {"DialogFlash", Command::DialogFlash, true, "Servo Off and FLASH writing?",
     "write the all parameters to a drive FALSH", "Writing all parameters to FLASH is completed.",
     "Writing all parameters to FLASH is completed."},
    {"Download", Command::Download, true, "Servo Off and Downlod Parameters?",
     "download the changed parameters", nullptr, nullptr},
    {"AxisCopy", Command::AxisCopy, true, "Servo Off and Downlod Parameters?",
     "download the changed parameters", nullptr, nullptr},
    {"MotorApply", Command::MotorApply, false, "Servo Off and Apply", nullptr, nullptr, nullptr},
};

class AxisSwitchOffE2e : public e2e::DriveViewSim, public ::testing::Test {
protected:
    // Serves node 1 of the generation (and a second one like it), connects, and selects the
    // axis of node 1.
    void open(const Generation& g, unsigned axis, bool otherDevice = false)
    {
        ASSERT_TRUE(makeDir("trelm-switchoff-e2e-"));
        for (uint8_t id = kNode; id <= (otherDevice ? kOtherNode : kNode); ++id) {
            drivesim::NodeConfig node;
            node.id = id;
            node.productCode = g.productCode;
            node.softwareVersion = g.version;
            node.dictionary = drivesim::DictionaryKind::Tables;
            node.motorData = true;
            sim.addNode(node);
        }
        ASSERT_NO_FATAL_FAILURE(startWithViews(prompter, e2e::Transport::Vcan, "drive0"));
        connect(linkSettings(e2e::Transport::Vcan, kNode, otherDevice ? kOtherNode : kNode));
        ASSERT_NO_FATAL_FAILURE(assertScanFound(otherDevice ? 2 : 1));
        if (axis > 0) {
            ASSERT_NO_FATAL_FAILURE(clickAxis(axis));
        }
        selected = axis;
        setFirmwareUpdateDialog([this](QWidget*) {
            ++wizards;
            return 0;
        });
    }
    void TearDown() override
    {
        dialog.reset();
        setFirmwareUpdateDialog({});
        closeDrive();
        RowJob::SetRowsPerSlice(0);
        EXPECT_TRUE(prompter.allAnswered());
    }

    // An axis of a device switched on through the ribbon, the selection restored after.
    void enable(int device, unsigned axis)
    {
        ASSERT_NO_FATAL_FAILURE(selectAxis(device, axis));
        ASSERT_NO_FATAL_FAILURE(enableSelected());
        ASSERT_NO_FATAL_FAILURE(selectAxis(0, selected));
    }
    void selectAxis(int device, unsigned axis)
    {
        QTreeWidgetItem* item = treeItem(device, static_cast<int>(axis));
        ASSERT_NE(item, nullptr);
        clickTreeItem(item);
    }
    // The selected axis enabled and then held in quick stop active by the ribbon's Quick Stop:
    // its quick stop option code keeps it there at rest.
    void holdInQuickStop()
    {
        sim.withNode(kNode, [this](drivesim::Node& n) {
            n.objects().setValue(static_cast<uint16_t>(0x605A + selected * kAxisStride), 0, 6);
        });
        ASSERT_NO_FATAL_FAILURE(enableSelected());
        frame->ribbon()->trigger(ID_BTN_QUICK_STOP);
        sim.advanceClock(500);
        ASSERT_TRUE(frame->FireTimer(IDT_STATUS_POLL));
        ASSERT_EQ(state(kNode, selected), AxisState::QuickStopActive);
        ASSERT_EQ(peek(kNode, static_cast<uint16_t>(0x6041 + selected * kAxisStride)) & 0x6F,
                  0x07u);
    }

    AxisState state(uint8_t node, unsigned axis)
    {
        AxisState s{};
        sim.withNode(node, [&](drivesim::Node& n) { s = n.axis(axis)->state(); });
        return s;
    }
    void refuse(uint8_t node, uint16_t index, unsigned axis, unsigned times)
    {
        ASSERT_TRUE(sim.injectFault(node, static_cast<uint16_t>(index + axis * kAxisStride), 0,
                                    drivesim::Fault::abortReads(kRefused).limit(times)));
    }
    void refuseSwitchOff(unsigned axis)
    {
        ASSERT_TRUE(sim.injectFault(kNode, static_cast<uint16_t>(0x6040 + axis * kAxisStride), 0,
                                    drivesim::Fault::abortWrites(kRefused).limit(1)));
    }

    // Whether a journal entry is a write of the command (anything on the drive but a
    // controlword); the firmware update writes through its wizard alone.
    static bool isCommandWrite(Command c, const drivesim::SdoRecord& r)
    {
        return c != Command::Firmware && r.write && r.node == kNode
               && !(r.index >= 0x6040 && (r.index - 0x6040) % kAxisStride == 0);
    }
    // Whether the command wrote (or, for the firmware update, started its wizard).
    bool wrote(Command c) const
    {
        if (c == Command::Firmware)
            return wizards > 0;
        for (const drivesim::SdoRecord& r : sim.sdoJournal())
            if (isCommandWrite(c, r))
                return true;
        return false;
    }
    // The switch-offs (controlword 0) the journal holds for an axis of a node, and whether each
    // came before the command's first write.
    std::vector<uint32_t> controlwordWrites(uint8_t node, unsigned axis) const
    {
        std::vector<uint32_t> out;
        for (const drivesim::SdoRecord& r : sim.sdoJournal())
            if (r.write && r.node == node && r.index == 0x6040 + axis * kAxisStride)
                out.push_back(r.value);
        return out;
    }
    bool switchedOffBeforeTheWrite(Command c, unsigned axis) const
    {
        for (const drivesim::SdoRecord& r : sim.sdoJournal()) {
            if (isCommandWrite(c, r))
                return false;
            if (r.write && r.node == kNode && r.index == 0x6040 + axis * kAxisStride
                && r.value == 0)
                return true;
        }
        return false;
    }

    // Readies what the command is given from: the object list shown with its rows read, the
    // parameter dialog on the drive's own parameters, the motor page shown.
    void prepare(Command c)
    {
        switch (c) {
        case Command::ObjectListSave:
        case Command::AxisCopy: {
            frame->ribbon()->trigger(ID_BTN_OBJECT_DIC);
            CObjectListDlg* list = frame->objectList();
            ASSERT_NE(list, nullptr);
            ASSERT_TRUE(list->isVisible());
            runJob(list->rowJob());
            break;
        }
        case Command::DialogFlash:
        case Command::Download: ASSERT_NO_FATAL_FAILURE(openParameterDialog()); break;
        case Command::MotorApply: ASSERT_NO_FATAL_FAILURE(showMotorPage()); break;
        default: break;
        }
    }
    // The command, through its button or the ribbon.
    void trigger(Command c)
    {
        switch (c) {
        case Command::Store: frame->ribbon()->trigger(ID_BTN_STORE_PARM); break;
        case Command::FactoryReset: frame->ribbon()->trigger(ID_BTN_RESET); break;
        case Command::Firmware: frame->ribbon()->trigger(ID_BTN_FIRMWARE); break;
        case Command::ObjectListSave: click(frame->objectList()->button(2004)); break;
        case Command::DialogFlash: click(dialog->button(5006)); break;
        case Command::Download: click(dialog->button(5005)); break;
        case Command::AxisCopy:
            // The copy's buttons are not shown: clicked as the frame would.
            frame->objectList()->button(selected == 0 ? 1001 : 1002)->click();
            break;
        case Command::MotorApply: click(motorPage()->control<QPushButton>(1202)); break;
        }
    }
    // What follows a command that wrote: a download or copy left running is ended, saying so.
    void finish(Command c)
    {
        if (c == Command::AxisCopy && frame->objectList()->rowJob().Running()) {
            prompter.expectMessage("Download", fw::IDOK);
            runJob(frame->objectList()->rowJob());
        }
        if (c == Command::Download)
            dialog.reset(); // the program quits with the download running
    }

    static void click(QPushButton* b)
    {
        ASSERT_NE(b, nullptr);
        ASSERT_TRUE(b->isEnabled());
        QTest::mouseClick(b, Qt::LeftButton);
    }
    static void runJob(RowJob& job)
    {
        while (job.Running())
            job.FireTimer(job.timerId());
    }
    // The parameter dialog opened on an export of the drive's own parameters.
    void openParameterDialog()
    {
        const QString path = QString::fromStdString(dir + "/own");
        {
            CParameterDlg exported(session(), frame, app::parameters::kParameterExport, {});
            exported.OnInitDialog();
            runJob(exported.rowJob());
            prompter.expectSaveFile(path);
            exported.OnSaveFile();
        }
        prompter.expectMessage("Parameters are identical", fw::IDOK);
        dialog = std::make_unique<CParameterDlg>(session(), frame,
                                                 app::parameters::kParameterImport, path + ".ntpf");
        dialog->OnInitDialog();
        runJob(dialog->rowJob());
        dialog->show();
    }
    pages::SetupPageBase* motorPage() const
    {
        auto* setup = static_cast<pages::CSetupDlg*>(frame->view(1));
        return dynamic_cast<pages::SetupPageBase*>(setup->page(pages::CSetupDlg::kMotor));
    }
    void showMotorPage()
    {
        frame->SwitchView(1);
        auto* setup = static_cast<pages::CSetupDlg*>(frame->view(1));
        QTabBar* tabs = setup->tabs()->tabBar();
        QTest::mouseClick(tabs, Qt::LeftButton, {},
                          tabs->tabRect(pages::CSetupDlg::kMotor).center());
        ASSERT_EQ(setup->tabs()->shownPage(), pages::CSetupDlg::kMotor);
    }

    fw::ScriptedPrompter prompter{e2e::failOnUnexpected()};
    unsigned selected = 0;
    int wizards = 0;
    std::unique_ptr<CParameterDlg> dialog;
};

// ---- An axis held in quick stop active may hold torque ----

struct HeldCase {
    const Generation* generation;
    const CommandCase* command;
    bool switchOffRefused; // the drive refuses the switch-off once
};

class QuickStopHeldE2e : public AxisSwitchOffE2e, public ::testing::WithParamInterface<HeldCase> {};

// The selected axis (the last of the device) held in quick stop active: each command asks the
// servo-on question and writes only once the axis reads off; refused, it names the axis and
// writes nothing while the axis still reads quick stop active.
TEST_P(QuickStopHeldE2e, TheCommandSwitchesTheHeldAxisOffBeforeItWrites)
{
    const HeldCase& p = GetParam();
    const CommandCase& c = *p.command;
    const unsigned axis = p.generation->axes - 1;
    ASSERT_NO_FATAL_FAILURE(open(*p.generation, axis));
    ASSERT_NO_FATAL_FAILURE(holdInQuickStop());
    ASSERT_NO_FATAL_FAILURE(prepare(c.command));
    if (p.switchOffRefused) {
        ASSERT_NO_FATAL_FAILURE(refuseSwitchOff(axis));
    }
    sim.clearJournal();
    prompter.expectMessage(c.servoOnAsked, fw::IDYES);
    if (p.switchOffRefused)
        prompter.expectMessage(QString("Servo Off could not be confirmed on axis %1").arg(axis + 1),
                               fw::IDOK);
    else if (c.doneSaid)
        prompter.expectMessage(c.doneSaid, fw::IDOK);
    ASSERT_NO_FATAL_FAILURE(trigger(c.command));
    EXPECT_TRUE(prompter.allAnswered());
    EXPECT_EQ(wrote(c.command), !p.switchOffRefused);
    if (p.switchOffRefused) {
        EXPECT_EQ(state(kNode, axis), AxisState::QuickStopActive);
    } else {
        EXPECT_TRUE(switchedOffBeforeTheWrite(c.command, axis));
        EXPECT_EQ(state(kNode, axis), AxisState::SwitchOnDisabled);
    }
    ASSERT_NO_FATAL_FAILURE(finish(c.command));
}

std::vector<HeldCase> HeldCases()
{
    std::vector<HeldCase> out;
    for (const Generation* g : {&kFirst, &kSecond})
        for (const CommandCase& c : kCommands)
            for (bool refused : {false, true})
                if (c.command != Command::AxisCopy || g->axes > 1)
                    out.push_back({g, &c, refused});
    return out;
}

INSTANTIATE_TEST_SUITE_P(Commands, QuickStopHeldE2e, ::testing::ValuesIn(HeldCases()),
                         [](const auto& info) {
                             return std::string(info.param.generation->name) + "_"
                                    + info.param.command->name
                                    + (info.param.switchOffRefused ? "_Refused" : "_Taken");
                         });

// ---- Another axis of the device on ----

// When the other axis's statusword read is refused.
enum class Refusal { None, TickBefore, AtTheCommand };

struct OtherAxisCase {
    const CommandCase* command;
    Refusal refusal;
};

class OtherAxisOnE2e : public AxisSwitchOffE2e,
                       public ::testing::WithParamInterface<OtherAxisCase> {};

// A second-generation two-axis drive beside another like it, axis 2 selected and off, axis 1
// enabled, and axis 1 of the other device enabled: a command on the device switches axis 1 off
// before it writes; one on the selected axis leaves axis 1 on; the other device is never
// touched. A refused statusword read of axis 1, on the poll's tick before or at the command,
// changes none of it.
TEST_P(OtherAxisOnE2e, OnlyTheAxesTheCommandConcernsAreSwitchedOff)
{
    const OtherAxisCase& p = GetParam();
    const CommandCase& c = *p.command;
    ASSERT_NO_FATAL_FAILURE(open(kSecond, 1, true));
    ASSERT_NO_FATAL_FAILURE(enable(1, 0));
    ASSERT_NO_FATAL_FAILURE(enable(0, 0));
    ASSERT_EQ(state(kNode, 1), AxisState::SwitchOnDisabled);
    ASSERT_NO_FATAL_FAILURE(prepare(c.command));
    if (p.refusal == Refusal::TickBefore) {
        ASSERT_NO_FATAL_FAILURE(refuse(kNode, 0x6041, 0, 1));
        sim.clearJournal();
        ASSERT_TRUE(frame->FireTimer(IDT_STATUS_POLL));
        ASSERT_TRUE(controlwordWrites(kNode, 0).empty());
    } else if (p.refusal == Refusal::AtTheCommand) {
        ASSERT_NO_FATAL_FAILURE(refuse(kNode, 0x6041, 0, 1));
    }
    sim.clearJournal();
    if (c.deviceWide) {
        prompter.expectMessage(c.servoOnAsked, fw::IDYES);
        if (c.doneSaid)
            prompter.expectMessage(c.doneSaid, fw::IDOK);
    }
    ASSERT_NO_FATAL_FAILURE(trigger(c.command));
    EXPECT_TRUE(prompter.allAnswered());
    EXPECT_TRUE(wrote(c.command));
    if (c.deviceWide) {
        EXPECT_TRUE(switchedOffBeforeTheWrite(c.command, 0));
        EXPECT_EQ(state(kNode, 0), AxisState::SwitchOnDisabled);
    } else {
        EXPECT_TRUE(controlwordWrites(kNode, 0).empty());
        EXPECT_EQ(state(kNode, 0), AxisState::OperationEnabled);
    }
    for (unsigned axis : {0u, 1u})
        EXPECT_TRUE(controlwordWrites(kOtherNode, axis).empty()) << axis;
    EXPECT_EQ(state(kOtherNode, 0), AxisState::OperationEnabled);
    ASSERT_NO_FATAL_FAILURE(finish(c.command));
}

std::vector<OtherAxisCase> OtherAxisCases()
{
    std::vector<OtherAxisCase> out;
    for (const CommandCase& c : kCommands)
        for (Refusal r : {Refusal::None, Refusal::TickBefore, Refusal::AtTheCommand})
            out.push_back({&c, r});
    return out;
}

std::string OtherAxisCaseName(const ::testing::TestParamInfo<OtherAxisCase>& info)
{
    static const char* const kRefusals[] = {"", "_RefusedTickBefore", "_RefusedAtTheCommand"};
    return std::string(info.param.command->name) + kRefusals[static_cast<int>(info.param.refusal)];
}

INSTANTIATE_TEST_SUITE_P(Commands, OtherAxisOnE2e, ::testing::ValuesIn(OtherAxisCases()),
                         OtherAxisCaseName);

// ---- Every axis off ----

class AllOffE2e : public AxisSwitchOffE2e, public ::testing::WithParamInterface<OtherAxisCase> {};

// A second-generation two-axis drive, both axes off, axis 2 selected. A statusword read of
// axis 1 refused as the command reads it leaves that axis possibly live: a command on the device
// asks the servo-on question and switches both axes off first (reading them again), one on
// axis 2 asks nothing. A read refused on the poll's tick before answers nothing: the command
// reads the axis again and asks its plain question.
TEST_P(AllOffE2e, OnlyAStateReadNowAsOffSparesTheSwitchOff)
{
    const OtherAxisCase& p = GetParam();
    const CommandCase& c = *p.command;
    ASSERT_NO_FATAL_FAILURE(open(kSecond, 1));
    ASSERT_NO_FATAL_FAILURE(prepare(c.command));
    ASSERT_EQ(state(kNode, 0), AxisState::SwitchOnDisabled);
    ASSERT_EQ(state(kNode, 1), AxisState::SwitchOnDisabled);
    ASSERT_NO_FATAL_FAILURE(refuse(kNode, 0x6041, 0, 1));
    if (p.refusal == Refusal::TickBefore) {
        ASSERT_TRUE(frame->FireTimer(IDT_STATUS_POLL));
    }
    sim.clearJournal();
    const bool switchOff = c.deviceWide && p.refusal == Refusal::AtTheCommand;
    if (switchOff) {
        prompter.expectMessage(c.servoOnAsked, fw::IDYES);
        if (c.doneSaid)
            prompter.expectMessage(c.doneSaid, fw::IDOK);
    } else {
        if (c.plainAsked)
            prompter.expectMessage(c.plainAsked, fw::IDYES);
        if (c.plainDoneSaid)
            prompter.expectMessage(c.plainDoneSaid, fw::IDOK);
    }
    ASSERT_NO_FATAL_FAILURE(trigger(c.command));
    EXPECT_TRUE(prompter.allAnswered());
    EXPECT_TRUE(wrote(c.command));
    // The switch-off reads each axis again, and one read as switch on disabled is not told.
    if (!switchOff) {
        for (unsigned axis : {0u, 1u})
            EXPECT_TRUE(controlwordWrites(kNode, axis).empty()) << axis;
    }
    ASSERT_NO_FATAL_FAILURE(finish(c.command));
}

std::vector<OtherAxisCase> AllOffCases()
{
    std::vector<OtherAxisCase> out;
    for (const CommandCase& c : kCommands)
        for (Refusal r : {Refusal::TickBefore, Refusal::AtTheCommand})
            out.push_back({&c, r});
    return out;
}

INSTANTIATE_TEST_SUITE_P(Commands, AllOffE2e, ::testing::ValuesIn(AllOffCases()),
                         OtherAxisCaseName);

// ---- What the status bar shows after a switch-off ----

struct ShownCase {
    const CommandCase* command;
    bool readBackRefused; // the drive refuses the statusword read after the switch-off
};

class SwitchOffShownE2e : public AxisSwitchOffE2e,
                          public ::testing::WithParamInterface<ShownCase> {};

// The selected axis on, the status bar saying so: the command's switch-off shows the axis off
// at once, without another poll tick (the parameter dialog's commands run with the poll stopped).
// A read-back the drive refuses shows the state as unknown, never as the word read before.
TEST_P(SwitchOffShownE2e, TheStatusBarShowsTheStateTheSwitchOffReadBack)
{
    const CommandCase& c = *GetParam().command;
    const bool refused = GetParam().readBackRefused;
    ASSERT_NO_FATAL_FAILURE(open(kSecond, 0));
    ASSERT_NO_FATAL_FAILURE(enableSelected());
    ASSERT_EQ(servoText(), "Servo On");
    ASSERT_NO_FATAL_FAILURE(prepare(c.command));
    if (refused) {
        // The switch-off's wait: the reads before it pass, the read-back is refused.
        app::session::setServoSleep([this](int ms) {
            if (ms == 200)
                sim.injectFault(kNode, 0x6041, 0, drivesim::Fault::abortReads(kRefused).limit(1));
            sim.advanceClock(static_cast<uint32_t>(ms));
        });
    }
    prompter.expectMessage(c.servoOnAsked, fw::IDYES);
    if (refused)
        prompter.expectMessage("Servo Off could not be confirmed on axis 1", fw::IDOK);
    else if (c.doneSaid)
        prompter.expectMessage(c.doneSaid, fw::IDOK);
    ASSERT_NO_FATAL_FAILURE(trigger(c.command));
    EXPECT_TRUE(prompter.allAnswered());
    EXPECT_EQ(state(kNode, 0), AxisState::SwitchOnDisabled);
    EXPECT_EQ(servoText(), refused ? "Servo Unknown" : "Servo Off");
    EXPECT_EQ(frame->ribbon()->commandText(ID_BTN_ENABLE), refused ? "Disable" : "Enable");
    if (!refused) {
        ASSERT_NO_FATAL_FAILURE(finish(c.command));
    }
}

std::vector<ShownCase> ShownCases()
{
    std::vector<ShownCase> out;
    for (const CommandCase& c : kCommands)
        for (bool refused : {false, true})
            out.push_back({&c, refused});
    return out;
}

INSTANTIATE_TEST_SUITE_P(Commands, SwitchOffShownE2e, ::testing::ValuesIn(ShownCases()),
                         [](const auto& info) {
                             return std::string(info.param.command->name)
                                    + (info.param.readBackRefused ? "_ReadBackRefused" : "");
                         });

// ---- A link the session marked lost ----

class LostLinkE2e : public AxisSwitchOffE2e, public ::testing::WithParamInterface<Command> {};

// Upload Data meets the drive silent once: the job ends and the session marks the link lost.
// The drive answers again, its axis enabled: Write Flash and Download write nothing, switch
// nothing off, and say there is no connection.
TEST_P(LostLinkE2e, AfterTheLinkWasMarkedLostNothingIsWritten)
{
    const Command command = GetParam();
    ASSERT_NO_FATAL_FAILURE(open(kSecond, 0));
    ASSERT_NO_FATAL_FAILURE(enableSelected());
    ASSERT_NO_FATAL_FAILURE(openParameterDialog());

    ASSERT_TRUE(sim.injectFault(kNode, drivesim::Fault::noReply().limit(1)));
    prompter.expectMessage("rows were not done", fw::IDOK);
    click(dialog->button(5004));
    runJob(dialog->rowJob());
    ASSERT_TRUE(session().linkLost());
    sim.clearFaults();
    ASSERT_EQ(state(kNode, 0), AxisState::OperationEnabled);

    sim.clearJournal();
    prompter.expectMessage(command == Command::DialogFlash ? "The handle of CANOpen is not created."
                                                           : "Drive Disconnected.",
                           fw::IDOK);
    ASSERT_NO_FATAL_FAILURE(trigger(command));
    EXPECT_TRUE(prompter.allAnswered());
    for (const drivesim::SdoRecord& r : sim.sdoJournal())
        EXPECT_FALSE(r.write) << std::hex << r.index;
    EXPECT_EQ(state(kNode, 0), AxisState::OperationEnabled);
}

INSTANTIATE_TEST_SUITE_P(Commands, LostLinkE2e,
                         ::testing::Values(Command::DialogFlash, Command::Download),
                         [](const auto& info) {
                             return info.param == Command::DialogFlash ? "WriteFlash" : "Download";
                         });

} // namespace
