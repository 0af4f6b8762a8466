// The object list's download and axis copy run in slices between passes of the event loop while
// the frame stays usable: a command of the frame never acts on the device between two of their
// rows. The flash write and the factory reset stop the job first, and the list says so; the
// ribbon's Enable enables no axis of the device until the job ends; a download the drive falls
// silent in counts the rows asked for. Driven through the real widgets with the slices and the
// timers fired by hand, checked on the drive's journal and the simulated axes.
#include "app/frame/resource_ids.h"
#include "app/parameters/list_ctrl_ex.h"
#include "app/parameters/object_list_dlg.h"
#include "app/parameters/row_job.h"
#include "framework/ribbon.h"
#include "tests/app/object_list_input.h"
#include "tests/gui_e2e/drive_view_fixture.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace app::frame;
using app::parameters::CListCtrlEx;
using app::parameters::CObjectListDlg;
using app::parameters::RowJob;
using drivesim::AxisState;

namespace {

constexpr uint32_t kSecondGeneration = 0x20000001;
constexpr uint16_t kAxisStride = 0x800;
constexpr int kGroupBackup = 20;

class ObjectListJobsE2e : public e2e::DriveViewSim, public ::testing::Test {
protected:
    void SetUp() override
    {
        configureNode = [](drivesim::NodeConfig& n) { n.motorData = true; };
        ASSERT_NO_FATAL_FAILURE(
            openOnDrive(prompter, "trelm-listjobs-e2e-", kSecondGeneration, "0.20735", 0));
        ASSERT_EQ(session().drives().size(), 2u);
    }
    void TearDown() override
    {
        closeDrive();
        RowJob::SetRowsPerSlice(0);
        EXPECT_TRUE(prompter.allAnswered());
    }

    // The object list shown from the ribbon, on a group picked with the keyboard, its rows read.
    CObjectListDlg* showList(int group)
    {
        clickRibbon(ID_BTN_OBJECT_DIC);
        CObjectListDlg* list = frame->objectList();
        EXPECT_TRUE(list && list->isVisible());
        if (!list)
            return nullptr;
        runJob(list->rowJob());
        // Each pick reads the group it passes: the box is disabled until the read ended.
        QComboBox* box = list->groupBox();
        box->setFocus();
        for (int i = 0; i < 64 && box->currentIndex() != group; ++i) {
            EXPECT_TRUE(box->isEnabled());
            QTest::keyClick(box, box->currentIndex() < group ? Qt::Key_Down : Qt::Key_Up);
            runJob(list->rowJob());
        }
        EXPECT_EQ(box->currentIndex(), group);
        return list;
    }
    static int rowOf(CListCtrlEx* list, uint16_t index) { return apptest::objectRow(list, index); }
    void typeValue(CListCtrlEx* list, int row, const QString& text)
    {
        apptest::typeObjectValue(list, row, text);
    }
    void clickRibbon(int id)
    {
        QToolButton* b = frame->ribbon()->button(id);
        ASSERT_NE(b, nullptr);
        ASSERT_TRUE(b->isVisible() && b->isEnabled()) << id;
        QTest::mouseClick(b, Qt::LeftButton);
    }
    static void runJob(RowJob& job)
    {
        while (job.Running())
            job.FireTimer(job.timerId());
    }

    // The node's writes in the journal: index and value, in order.
    std::vector<std::pair<uint16_t, uint32_t>> writes() const
    {
        std::vector<std::pair<uint16_t, uint32_t>> out;
        for (const drivesim::SdoRecord& r : sim.sdoJournal())
            if (r.write && r.node == kNode)
                out.emplace_back(r.index, r.value);
        return out;
    }
    AxisState state(unsigned axis)
    {
        AxisState s{};
        sim.withNode(kNode, [&](drivesim::Node& n) { s = n.axis(axis)->state(); });
        return s;
    }

    // Three rows edited and downloaded one step per slice (the writes, then their read-backs);
    // the drive falls silent after `answered` steps. The lost link's one message is `text`, and
    // the drive took the first `written` rows.
    void downloadUntilSilent(int answered, const char* text, std::size_t written)
    {
        const uint16_t objects[] = {0x6081, 0x6083, 0x6084};
        CObjectListDlg* list = showList(0);
        ASSERT_NE(list, nullptr);
        for (uint16_t index : objects)
            ASSERT_NO_FATAL_FAILURE(
                typeValue(list->list(), rowOf(list->list(), index), QString::number(index)));
        RowJob::SetRowsPerSlice(1);
        sim.clearJournal();
        e2e::clickEnabled(list->button(1022));
        for (int i = 0; i < answered; ++i)
            list->rowJob().FireTimer(CObjectListDlg::kRowJobTimer);
        ASSERT_TRUE(list->rowJob().Running());
        sim.withNode(kNode, [](drivesim::Node& n) { n.setSilent(true); });
        prompter.expectMessage(text, fw::IDOK);
        runJob(list->rowJob());
        EXPECT_TRUE(prompter.allAnswered());
        EXPECT_TRUE(session().linkLost());
        std::vector<std::pair<uint16_t, uint32_t>> expected;
        for (std::size_t i = 0; i < written; ++i)
            expected.emplace_back(objects[i], objects[i]);
        EXPECT_EQ(writes(), expected);
        sim.withNode(kNode, [](drivesim::Node& n) { n.setSilent(false); });
    }

    fw::ScriptedPrompter prompter{e2e::failOnUnexpected()};
};

} // namespace

// Three rows edited and downloaded one row per slice; after two rows the ribbon's Store (or
// Factory Reset) is clicked. The download is stopped first and says so; the store follows the
// rows already written and no row of the download comes after it.
TEST_F(ObjectListJobsE2e, AStoreOrFactoryResetStopsARunningDownloadFirst)
{
    struct Case {
        const char* name;
        int command;
        const char* question;
        const char* done;
        uint16_t storeObject; // 0x1010 store, 0x1011 restore defaults
    };
    const Case cases[] = {
        {"Store", ID_BTN_STORE_PARM, "write the all parameters to a drive FALSH",
         "Writing all parameters to FLASH is completed.", 0x1010},
        {"FactoryReset", ID_BTN_RESET, "reset the all parameters?", "Factory Reset is completed.",
         0x1011},
    };
    const uint16_t objects[] = {0x6081, 0x6083, 0x6084};
    CObjectListDlg* list = showList(0);
    ASSERT_NE(list, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int edited = 0;
        for (uint16_t index : objects) {
            ASSERT_NO_FATAL_FAILURE(typeValue(list->list(), rowOf(list->list(), index),
                                              QString::number(4000 + edited)));
            ++edited;
        }
        RowJob::SetRowsPerSlice(1);
        sim.clearJournal();
        e2e::clickEnabled(list->button(1022));
        list->rowJob().FireTimer(CObjectListDlg::kRowJobTimer);
        list->rowJob().FireTimer(CObjectListDlg::kRowJobTimer);
        ASSERT_TRUE(list->rowJob().Running());

        prompter.expectMessage("Download stopped: 2 of 3 rows written.", fw::IDOK);
        prompter.expectMessage(c.question, fw::IDYES);
        prompter.expectMessage(c.done, fw::IDOK);
        clickRibbon(c.command);
        EXPECT_TRUE(prompter.allAnswered());
        EXPECT_FALSE(session().DeviceHeldByJob(0));
        // The factory reset's refresh of the list reads again: run it out.
        runJob(list->rowJob());
        RowJob::SetRowsPerSlice(0);

        std::vector<uint16_t> seen;
        for (const auto& [index, value] : writes())
            seen.push_back(index);
        const std::vector<uint16_t> expected = {0x6081, 0x6083, c.storeObject};
        EXPECT_EQ(seen, expected);
    }
}

// Axis 1 on; the copy of axis 1 to 2 switches both off and runs one row per slice. The ribbon's
// Enable between its rows writes nothing and the axis stays off through the rest of the copy;
// once the copy ended, Enable works again.
TEST_F(ObjectListJobsE2e, TheRibbonsEnableWaitsForTheAxisCopy)
{
    ASSERT_NO_FATAL_FAILURE(enableSelected());
    ASSERT_EQ(state(0), AxisState::OperationEnabled);
    CObjectListDlg* list = showList(kGroupBackup);
    ASSERT_NE(list, nullptr);
    QPushButton* copy = list->button(1001);
    ASSERT_TRUE(copy->isVisible());

    RowJob::SetRowsPerSlice(1);
    sim.clearJournal();
    prompter.expectMessage("Servo Off and Downlod Parameters?", fw::IDYES);
    e2e::clickEnabled(copy);
    ASSERT_TRUE(list->rowJob().Running());
    list->rowJob().FireTimer(CObjectListDlg::kRowJobTimer);
    ASSERT_EQ(state(0), AxisState::SwitchOnDisabled);

    // The poll shows the axis off, so the ribbon offers Enable.
    ASSERT_TRUE(frame->FireTimer(IDT_STATUS_POLL));
    ASSERT_EQ(frame->ribbon()->commandText(ID_BTN_ENABLE), "Enable");
    const std::size_t before = writes().size();
    clickRibbon(ID_BTN_ENABLE);
    EXPECT_EQ(writes().size(), before) << "the Enable wrote to the device";
    ASSERT_TRUE(list->rowJob().Running());

    prompter.expectMessage("Download", fw::IDOK);
    while (list->rowJob().Running()) {
        list->rowJob().FireTimer(CObjectListDlg::kRowJobTimer);
        ASSERT_TRUE(frame->FireTimer(IDT_STATUS_POLL));
        sim.advanceClock(10);
        EXPECT_NE(state(0), AxisState::OperationEnabled);
    }
    EXPECT_TRUE(prompter.allAnswered());
    for (unsigned axis = 0; axis < 2; ++axis) {
        SCOPED_TRACE(axis);
        EXPECT_NE(state(axis), AxisState::OperationEnabled);
        for (const auto& [index, value] : writes()) {
            if (index == 0x6040 + axis * kAxisStride) {
                EXPECT_EQ(value, 0u) << "a controlword of the copy enabled the axis";
            }
        }
    }

    RowJob::SetRowsPerSlice(0);
    ASSERT_NO_FATAL_FAILURE(enableSelected());
    EXPECT_EQ(state(0), AxisState::OperationEnabled);
}

// The message of a download the drive fell silent in counts the three rows asked for, not the
// writes and read-backs together: one row was not written, or all were and two not read back.
TEST_F(ObjectListJobsE2e, ADriveSilentAtTheThirdWriteLeavesOneOfThreeRowsNotDone)
{
    downloadUntilSilent(2, "The drive does not answer: 1 of 3 rows were not done.", 2);
}

TEST_F(ObjectListJobsE2e, ADriveSilentInTheReadBackLeavesRowsNotReadBack)
{
    downloadUntilSilent(4, "The drive does not answer: 2 of 3 rows were not read back.", 3);
}
