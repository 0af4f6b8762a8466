// The motion list view of the program against a simulated drive in process over the virtual CAN
// channel, with hand-driven timers and the drive's clock moved by the test: a three-record list
// imported, written whole, started at motion 0 and followed record by record, then halted; on a
// first-generation drive, a second-generation drive and axis 1 of a two-axis drive.
#include "pages/motion_list.h"
#include "app/frame/output_wnd.h"
#include "app/frame/resource_ids.h"
#include "app/session/drive_session.h"
#include "controls/grid_ctrl.h"
#include "framework/ribbon.h"
#include "pages/motion_list_dlg.h"
#include "tests/gui_e2e/drive_view_fixture.h"

#include <QAccessible>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

using namespace pages;

namespace {

struct Drive {
    const char* name;
    uint32_t productCode;
    const char* version;
    unsigned axis;
    uint16_t targetIndex; // of axis 0
    uint8_t targetSub;
};

const Drive kDrives[] = {
    {"gen1", 0x00000101, "0.1088", 0, 0x4700, 2},
    {"gen2", 0x10000001, "0.20735", 0, 0x2700, 0},
    {"gen2x2Axis1", 0x20000001, "0.20735", 1, 0x2700, 0},
};

class MotionListE2e : public ::testing::TestWithParam<Drive>, public e2e::DriveViewSim {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(openOnDrive(prompter, "trelm-motionlist-e2e-",
                                            GetParam().productCode, GetParam().version,
                                            GetParam().axis));
        page = static_cast<CMotionListDlg*>(frame->view(3));
        frame->SwitchView(3);
        ASSERT_TRUE(page->IsViewShown());
    }

    void TearDown() override
    {
        closeDrive();
        EXPECT_TRUE(prompter.allAnswered());
    }

    uint16_t offset() const { return static_cast<uint16_t>(GetParam().axis * 0x800); }
    bool listRunning()
    {
        bool running = false;
        sim.withNode(kNode, [&](drivesim::Node& n) {
            running = n.axis(GetParam().axis)->motionListRunning();
        });
        return running;
    }
    int32_t velocity() { return static_cast<int32_t>(peek(kNode, uint16_t(0x606C + offset()))); }
    // Imports a table from a motion-list file and writes all of it to the drive, as the user does.
    void importAndWrite(const pages::MotionTable& t, const std::string& name)
    {
        const QString file = QString::fromStdString(dir + "/" + name);
        {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(QByteArray::fromStdString(pages::WriteMotionList(t)));
        }
        prompter.expectOpenFile(file).expectMessage("\t", fw::IDOK);
        page->OnImportMotionList();
        prompter.expectMessage("Write all 16 motions", fw::IDYES);
        page->OnDownload();
        EXPECT_EQ(page->table(), t) << "read back from the drive";
    }

    fw::ScriptedPrompter prompter{e2e::failOnUnexpected()};
    CMotionListDlg* page = nullptr;
};

TEST_P(MotionListE2e, AnImportedListRunsRecordByRecordUntilHalted)
{
    const uint16_t base = page->recordBase();
    ASSERT_EQ(base, session().SelectedDrive()->GetMotionEntryIndex(0));
    // 0: to 1000, then 1 once there; 1: velocity 2000 for 100 ms, then 2; 2: velocity 1500
    // until halted. Next motions are the records' object indexes, as files hold them.
    pages::MotionTable t{};
    t[0] = {{0, 1, 1000, 20000, 400000, 400000, 0, 1, 0, base + 1, 0, 0, 0}};
    t[1] = {{0, 3, 2000, 100000, 100000, 0, 0, 5, 100, base + 2, 0, 0, 0}};
    t[2] = {{0, 3, 1500, 100000, 100000, 0, 0, 0, 0, 0, 0, 0, 0}};
    ASSERT_NO_FATAL_FAILURE(importAndWrite(t, "three.mlf"));

    page->control<QPushButton>(1706)->click();
    ASSERT_TRUE(page->FireTimer(IDT_MOTIONLIST_MONITOR));
    auto* actual = page->control<QLineEdit>(1028);
    EXPECT_EQ(actual->text(), QStringLiteral("Motion %1").arg(-int(base))) << "nothing has run yet";

    sim.clearJournal();
    page->OnGridClick(0, 1);
    page->OnStart();
    std::vector<std::tuple<uint16_t, uint8_t, uint32_t>> written;
    for (const drivesim::SdoRecord& r : sim.sdoJournal()) {
        if (r.write && r.node == kNode)
            written.emplace_back(r.index, r.sub, r.value);
    }
    const uint16_t o = offset();
    const std::vector<std::tuple<uint16_t, uint8_t, uint32_t>> expected = {
        {uint16_t(GetParam().targetIndex + o), GetParam().targetSub, base},
        {uint16_t(0x6060 + o), 0, 0x80},
        {uint16_t(0x6040 + o), 0, 0x0F},
        {uint16_t(0x6040 + o), 0, 0x3F}};
    EXPECT_EQ(written, expected);

    QStringList shown;
    for (int ms = 0; ms < 3000 && shown.size() < 3; ms += 10) {
        sim.advanceClock(10);
        ASSERT_TRUE(page->FireTimer(IDT_MOTIONLIST_MONITOR));
        if (shown.isEmpty() || shown.back() != actual->text())
            shown << actual->text();
    }
    EXPECT_EQ(shown, (QStringList{"Motion 0", "Motion 1", "Motion 2"}));
    sim.advanceClock(200);
    EXPECT_TRUE(listRunning());
    EXPECT_GT(velocity(), 1000);

    page->OnHalt();
    EXPECT_FALSE(listRunning());
    EXPECT_FALSE(page->IsTimerSet(IDT_MOTIONLIST_MONITOR));
    sim.advanceClock(500);
    EXPECT_EQ(velocity(), 0);
}

// Servo On and Halt worked as a screen reader does, by their Toggle action (the accessibility
// bus's action for these checkable buttons): Servo On enables the axis, Halt stops the list the
// user started, and Servo On again switches the axis off.
TEST_P(MotionListE2e, AReadersToggleOfServoOnAndHaltWorksOnTheAxis)
{
    // One record: velocity 1500 until halted.
    pages::MotionTable t{};
    t[0] = {{0, 3, 1500, 100000, 100000, 0, 0, 0, 0, 0, 0, 0, 0}};
    ASSERT_NO_FATAL_FAILURE(importAndWrite(t, "one.mlf"));

    const unsigned axis = GetParam().axis;
    auto axisState = [&] {
        drivesim::AxisState state{};
        sim.withNode(kNode, [&](drivesim::Node& n) { state = n.axis(axis)->state(); });
        return state;
    };
    auto toggle = [](QPushButton* button) {
        ASSERT_NE(button, nullptr);
        QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(button);
        ASSERT_NE(reader, nullptr);
        ASSERT_NE(reader->actionInterface(), nullptr);
        ASSERT_TRUE(reader->actionInterface()->actionNames().contains(
            QAccessibleActionInterface::toggleAction()));
        reader->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    };
    QPushButton* servo = page->control<QPushButton>(1706);
    ASSERT_NE(axisState(), drivesim::AxisState::OperationEnabled);
    ASSERT_NO_FATAL_FAILURE(toggle(servo));
    EXPECT_TRUE(servo->isChecked());
    EXPECT_EQ(axisState(), drivesim::AxisState::OperationEnabled);

    page->OnGridClick(0, 1);
    QTest::mouseClick(page->control<QPushButton>(1705), Qt::LeftButton);
    sim.advanceClock(200);
    ASSERT_TRUE(listRunning());
    EXPECT_GT(velocity(), 1000);
    ASSERT_NO_FATAL_FAILURE(toggle(page->control<QPushButton>(1707)));
    EXPECT_FALSE(listRunning());
    EXPECT_FALSE(page->IsTimerSet(IDT_MOTIONLIST_MONITOR));
    sim.advanceClock(500);
    EXPECT_EQ(velocity(), 0);

    ASSERT_NO_FATAL_FAILURE(toggle(servo));
    EXPECT_FALSE(servo->isChecked());
    EXPECT_NE(axisState(), drivesim::AxisState::OperationEnabled);
}

// Servo On on an axis in fault: the enable does not take, the button goes back and the log says
// so, as for the ribbon's Enable; the axis stays in fault. After the ribbon's Error Reset, Servo
// On enables it and stays checked.
TEST_P(MotionListE2e, ServoOnShowsOnlyAnEnableThatTook)
{
    const unsigned axis = GetParam().axis;
    QPushButton* servo = page->control<QPushButton>(1706);
    ASSERT_NE(servo, nullptr);
    ASSERT_FALSE(servo->isChecked());
    sim.withNode(kNode, [axis](drivesim::Node& n) { n.axis(axis)->raiseFault(0x2310); });
    frame->outputWnd()->ClearLines();
    sim.clearJournal();
    QTest::mouseClick(servo, Qt::LeftButton);
    EXPECT_FALSE(servo->isChecked());
    QStringList lines;
    for (int i = 0; i < frame->outputWnd()->lineCount(); ++i)
        lines << frame->outputWnd()->description(i);
    EXPECT_TRUE(lines.contains(QString("[ Device 1 - Axis %1 ] The axis did not reach operation "
                                       "enabled.")
                                   .arg(axis + 1)))
        << lines.join('\n').toStdString();
    for (const drivesim::ControlwordRecord& r : sim.controlwordJournal())
        ADD_FAILURE() << "controlword " << std::hex << r.value;
    drivesim::AxisState state{};
    sim.withNode(kNode, [&](drivesim::Node& n) { state = n.axis(axis)->state(); });
    EXPECT_EQ(state, drivesim::AxisState::Fault);

    frame->ribbon()->trigger(app::frame::ID_BTN_ERROR_RESET);
    QTest::mouseClick(servo, Qt::LeftButton);
    EXPECT_TRUE(servo->isChecked());
    sim.withNode(kNode, [&](drivesim::Node& n) { state = n.axis(axis)->state(); });
    EXPECT_EQ(state, drivesim::AxisState::OperationEnabled);
}

// The drive refuses one field's read and answers the rest: that field stays unread until the
// user sets it, and what Download then writes is what the drive stores.
TEST_P(MotionListE2e, AFieldTheDriveRefusesIsWrittenOnlyOnceSet)
{
    const uint16_t record = session().SelectedDrive()->GetMotionEntryIndex(2);
    sim.withNode(kNode, [&](drivesim::Node& n) {
        n.objects().setValue(record, 1, 1);
        n.objects().setValue(record, 2, 1000);
        n.objects().setValue(record, 3, 3000);
    });
    sim.injectFault(kNode, record, 2, drivesim::Fault::abort(0x06020000).limit(1));
    QTest::mouseClick(page->control<QPushButton>(1703), Qt::LeftButton);
    EXPECT_EQ(page->grid()->GetItemText(2, 3), "-");
    EXPECT_EQ(page->grid()->GetItemText(3, 3), "3000");
    page->OnGridClick(0, 3);
    auto* target = page->control<QLineEdit>(1709);
    EXPECT_EQ(target->text(), "-");
    prompter.expectMessage("Motion 2 Target was not read", fw::IDOK);
    QTest::mouseClick(page->control<QPushButton>(1702), Qt::LeftButton);
    EXPECT_EQ(peek(kNode, record, 2), 1000u);
    target->selectAll();
    QTest::keyClicks(target, "1500");
    QTest::mouseClick(page->control<QPushButton>(1702), Qt::LeftButton);
    EXPECT_EQ(peek(kNode, record, 2), 1500u);
    EXPECT_EQ(peek(kNode, record, 3), 3000u);
    EXPECT_EQ(page->grid()->GetItemText(2, 3), "1500") << "read back";
}

// A two-axis drive with a record on each axis, the list shown on axis 1 first; the reads a test
// refuses fail once.
class MotionListAxesE2e : public ::testing::TestWithParam<e2e::Transport>,
                          public e2e::DriveViewSim {
protected:
    static constexpr uint16_t kAxis1Record = 0x2710, kAxis2Record = 0x2F10;

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(openOnDrive(prompter, "trelm-motionlistaxes-e2e-", 0x20000001,
                                            "0.20735", 0, GetParam()));
        page = static_cast<CMotionListDlg*>(frame->view(3));
        sim.withNode(kNode, [](drivesim::Node& n) {
            // Axis 1: profile position to 1000; axis 2: profile velocity 500, parameter 4 set.
            n.objects().setValue(kAxis1Record, 1, 1);
            n.objects().setValue(kAxis1Record, 2, 1000);
            n.objects().setValue(kAxis1Record, 3, 20000);
            n.objects().setValue(kAxis2Record, 1, 3);
            n.objects().setValue(kAxis2Record, 2, 500);
            n.objects().setValue(kAxis2Record, 6, 500);
        });
    }
    void TearDown() override
    {
        closeDrive();
        EXPECT_TRUE(prompter.allAnswered());
    }
    void refuse(uint16_t index, std::initializer_list<uint8_t> subs)
    {
        for (uint8_t sub : subs)
            ASSERT_TRUE(sim.injectFault(kNode, index, sub,
                                        drivesim::Fault::abortReads(0x06010000).limit(1)));
    }
    void click(int id) { QTest::mouseClick(page->control<QPushButton>(id), Qt::LeftButton); }
    // The writes of a record's subindexes since the journal was cleared.
    std::vector<std::pair<uint8_t, uint32_t>> recordWrites(uint16_t index) const
    {
        std::vector<std::pair<uint8_t, uint32_t>> out;
        for (const drivesim::SdoRecord& r : sim.sdoJournal())
            if (r.write && r.index == index)
                out.emplace_back(r.sub, r.value);
        return out;
    }
    // Download and Export refuse the unread records, writing nothing to the drive or a file.
    void expectDownloadAndExportRefused(uint16_t record)
    {
        for (int k = 1; k <= 12; ++k)
            EXPECT_EQ(page->grid()->GetItemText(k, 1), "-") << k;
        sim.clearJournal();
        prompter.expectMessage("Motion 0 Mode was not read", fw::IDOK);
        click(1702);
        EXPECT_TRUE(recordWrites(record).empty());
        prompter.expectMessage("was not read from the drive", fw::IDOK);
        click(1701);
    }

    fw::ScriptedPrompter prompter{e2e::failOnUnexpected()};
    CMotionListDlg* page = nullptr;
};

TEST_P(MotionListAxesE2e, Axis2sRecordsAreUnreadAfterAxis1sWereShown)
{
    frame->SwitchView(3);
    ASSERT_EQ(page->grid()->GetItemText(1, 1), "PPM");
    ASSERT_EQ(page->grid()->GetItemText(2, 1), "1000");
    ASSERT_NO_FATAL_FAILURE(refuse(kAxis2Record, {1, 2, 3}));
    prompter.expectMessage("could not be read", fw::IDOK);
    ASSERT_NO_FATAL_FAILURE(clickAxis(1));
    ASSERT_EQ(page->recordBase(), kAxis2Record);
    expectDownloadAndExportRefused(kAxis2Record);
    EXPECT_EQ(peek(kNode, kAxis2Record, 1), 3u);
    EXPECT_EQ(peek(kNode, kAxis2Record, 2), 500u);
}

TEST_P(MotionListAxesE2e, AFirstUploadThatFailsLeavesTheTableUnread)
{
    ASSERT_NO_FATAL_FAILURE(refuse(kAxis1Record, {1, 2, 3}));
    prompter.expectMessage("could not be read", fw::IDOK);
    frame->SwitchView(3);
    ASSERT_TRUE(page->IsViewShown());
    expectDownloadAndExportRefused(kAxis1Record);
    EXPECT_EQ(peek(kNode, kAxis1Record, 1), 1u);
}

TEST_P(MotionListAxesE2e, AnUnusedParameterThatWasNotReadIsNotWritten)
{
    frame->SwitchView(3);
    ASSERT_NO_FATAL_FAILURE(refuse(kAxis2Record, {6}));
    ASSERT_NO_FATAL_FAILURE(clickAxis(1));
    ASSERT_EQ(page->grid()->GetItemText(1, 1), "PVM");
    ASSERT_EQ(page->grid()->GetItemText(6, 1), "-");
    auto* parameter4 = page->control<QLineEdit>(1715);
    EXPECT_FALSE(parameter4->isEnabled());
    EXPECT_EQ(parameter4->text(), "-");
    sim.clearJournal();
    click(1702);
    const auto written = recordWrites(kAxis2Record);
    EXPECT_EQ(written.size(), 11u);
    for (const auto& [sub, value] : written)
        EXPECT_NE(sub, 6) << value;
    EXPECT_EQ(peek(kNode, kAxis2Record, 6), 500u);
    EXPECT_EQ(page->grid()->GetItemText(6, 1), "500") << "read back";
}

INSTANTIATE_TEST_SUITE_P(Links, MotionListAxesE2e,
                         ::testing::Values(e2e::Transport::Vcan, e2e::Transport::Tcp),
                         [](const auto& info) {
                             return std::string(info.param == e2e::Transport::Vcan ? "Vcan"
                                                                                   : "Tcp");
                         });

INSTANTIATE_TEST_SUITE_P(Drives, MotionListE2e, ::testing::ValuesIn(kDrives),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
