// Parameter files against simulated drives with their whole dictionaries, over the virtual CAN
// channel and TCP: export and re-import, a changed value compared, downloaded and read back, the
// order of the download's writes, a node that falls silent in the middle of a read, and the
// object list reading a whole dictionary and downloading an edit.
#include "app/frame/dialog_launchers.h"
#include "app/frame/resource_ids.h"
#include "app/parameters/list_ctrl_ex.h"
#include "app/parameters/object_list_dlg.h"
#include "app/frame/output_wnd.h"
#include "app/parameters/parameter_dlg.h"
#include "app/parameters/parameter_values.h"
#include "app/session/drive_session.h"
#include "framework/ribbon.h"
#include "sim/presets.h"
#include "tests/gui_e2e/frame_sim_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

using namespace app::session;
using namespace app::parameters;

namespace {

using e2e::Transport;
constexpr uint8_t kNode = 3;

class ParametersE2e : public ::testing::TestWithParam<Transport>, public e2e::FrameSim {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(makeDir("trelm-param-e2e-"));
        setServoSleep([](int) {});
        RowJob::SetRowsPerSlice(0);
        ASSERT_TRUE(openProgram(prompter));
    }
    void TearDown() override
    {
        // The library keeps a connection open until it is closed: the next test opens its own.
        close(e2e::Leave::CloseLink);
        setServoSleep(nullptr);
        RowJob::SetRowsPerSlice(0);
        EXPECT_TRUE(prompter.allAnswered());
    }

    // Starts the simulator with one drive of a preset and connects to it.
    void start(const char* presetName)
    {
        drivesim::NodeConfig node;
        node.id = kNode;
        ASSERT_TRUE(drivesim::applyDrivePreset(presetName, node));
        // A motor model: the drive refuses a download of the zero resistance of an empty one.
        node.motorData = true;
        sim.addNode(node);
        serve(GetParam(), "param0");

        ConnectionSettings s = linkSettings(GetParam(), 1, 4);
        if (GetParam() == Transport::Vcan) {
            s.channel = vcanChannel("param0");
            ASSERT_FALSE(s.channel.isEmpty());
        }
        connect(s);
        ASSERT_GE(session().handle(), 0);
        ASSERT_FALSE(session().drives().empty());
    }

    static void runJob(RowJob& job)
    {
        while (job.Running())
            job.FireTimer(job.timerId());
    }

    std::string exportFile(const std::string& name)
    {
        CParameterDlg dlg(session(), frame, kParameterExport, {});
        dlg.OnInitDialog();
        runJob(dlg.rowJob());
        const std::string path = dir + "/" + name;
        prompter.expectSaveFile(QString::fromStdString(path));
        dlg.OnSaveFile();
        return path + ".ntpf";
    }

    // Rows of an import whose file and drive values differ.
    static std::set<std::string> differing(CParameterDlg& dlg)
    {
        std::set<std::string> out;
        for (int r = 0; r < dlg.list()->rowCount(); ++r) {
            if (dlg.list()->ItemText(r, 3) != dlg.list()->ItemText(r, 4))
                out.insert(
                    (dlg.list()->ItemText(r, 0) + ":" + dlg.list()->ItemText(r, 1)).toStdString());
        }
        return out;
    }

    uint32_t readObject(uint16_t index, uint8_t sub, uint8_t type)
    {
        const TypedRead r = ReadTypedObject(session().handle(), 0, index, sub, type);
        EXPECT_TRUE(r.read) << std::hex << index;
        return static_cast<uint32_t>(r.value);
    }

    fw::ScriptedPrompter prompter{e2e::failOnUnexpected()};
};

} // namespace

TEST_P(ParametersE2e, FirstGenerationExportReimportsIdentical)
{
    start("gen1");
    const std::string path = exportFile("gen1");
    const std::string file = e2e::readFile(path);
    EXPECT_EQ(file.rfind("0X1018\t0X02\t0x00000101\tProduct Code\r\n", 0), 0u);
    prompter.expectMessage("Parameters are identical", fw::IDOK);
    CParameterDlg dlg(session(), frame, kParameterImport, QString::fromStdString(path));
    dlg.OnInitDialog();
    runJob(dlg.rowJob());
    EXPECT_GT(dlg.listedCount(), 20u);
    EXPECT_TRUE(differing(dlg).empty());
}

TEST_P(ParametersE2e, TwoAxisExportReimportsIdentical)
{
    start("gen2x2");
    const std::string path = exportFile("gen2");
    // 0x21A0:05 stands twice in the list, writable and read-only: the import takes the first
    // entry for both lines, so both are read back by value and the files compare identical.
    prompter.expectMessage("Parameters are identical", fw::IDOK);
    CParameterDlg dlg(session(), frame, kParameterImport, QString::fromStdString(path));
    dlg.OnInitDialog();
    runJob(dlg.rowJob());
    EXPECT_TRUE(differing(dlg).empty());
    int rows = 0;
    for (int r = 0; r < dlg.list()->rowCount(); ++r)
        rows += dlg.list()->ItemText(r, 0) == "0x21A0" && dlg.list()->ItemText(r, 1) == "0x05";
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(dlg.list()->rowCount(), static_cast<int>(dlg.listedCount()));
}

TEST_P(ParametersE2e, AChangedValueIsComparedDownloadedAndReadBackInPassOrder)
{
    start("gen2x2");
    const std::string path = exportFile("changed");
    std::string file = e2e::readFile(path);
    // Profile velocity of axis 1 gets a new value.
    const std::string key = "0x6081\t0x00\t";
    const std::size_t at = file.find(key);
    ASSERT_NE(at, std::string::npos);
    const std::size_t end = file.find('\t', at + key.size());
    file.replace(at + key.size(), end - at - key.size(), "123457");
    std::ofstream(path, std::ios::binary) << file;

    prompter.expectMessage("Parameters are not identical", fw::IDOK);
    CParameterDlg dlg(session(), frame, kParameterImport, QString::fromStdString(path));
    dlg.OnInitDialog();
    runJob(dlg.rowJob());
    EXPECT_TRUE(differing(dlg).count("0x6081:0x00"));

    sim.clearJournal();
    prompter.expectMessage("Do you want to download the changed parameters", fw::IDYES);
    prompter.expectMessage("Parameters are identical", fw::IDOK);
    prompter.expectMessage("Download Completed", fw::IDOK);
    dlg.OnDownloadData();
    runJob(dlg.rowJob());
    runJob(dlg.rowJob());
    EXPECT_EQ(readObject(0x6081, 0, 8), 123457u);
    EXPECT_FALSE(differing(dlg).count("0x6081:0x00"));

    // The writes in the journal: the selected axis's control word, the pass kinds 1 to 4, the
    // rest in list order, then each axis's control word with bits 0 and 1.
    std::vector<std::pair<uint16_t, uint8_t>> writes;
    std::vector<uint32_t> values;
    for (const drivesim::SdoRecord& r : sim.sdoJournal()) {
        if (r.write && r.node == kNode) {
            writes.emplace_back(r.index, r.sub);
            values.push_back(r.value);
        }
    }
    ASSERT_GT(writes.size(), 4u);
    EXPECT_EQ(writes.front(), (std::pair<uint16_t, uint8_t>{0x27FF, 0}));
    const bool tcp = GetParam() == Transport::Tcp;
    EXPECT_EQ((values.front() & 0x8000) != 0, tcp);
    const auto last = writes.size() - 1;
    EXPECT_EQ(writes[last - 1], (std::pair<uint16_t, uint8_t>{0x27FF, 0}));
    EXPECT_EQ(writes[last], (std::pair<uint16_t, uint8_t>{0x2FFF, 0}));
    EXPECT_EQ(values[last] & 3u, 3u);
    EXPECT_EQ(values[last - 1] & 3u, 3u);

    CDeviceManager& drive = *session().drives()[0];
    std::vector<std::pair<uint16_t, uint8_t>> rows;
    for (std::size_t i = 0; i < dlg.listedCount(); ++i) {
        const auto index = app::parameters::ParseHex(
            dlg.list()->ItemText(static_cast<int>(i), 0).toStdString(), 0xFFFF);
        const auto sub = app::parameters::ParseHex(
            dlg.list()->ItemText(static_cast<int>(i), 1).toStdString(), 0xFF);
        rows.emplace_back(static_cast<uint16_t>(*index), static_cast<uint8_t>(*sub));
    }
    std::vector<std::pair<uint16_t, uint8_t>> expected;
    for (std::size_t i : app::parameters::DownloadOrder(rows.size(), [&](std::size_t r, int kind) {
             return drive.CheckObjectKind(rows[r].first, rows[r].second,
                                          static_cast<uint16_t>(kind));
         })) {
        expected.push_back(rows[i]);
    }
    const std::vector<std::pair<uint16_t, uint8_t>> middle(writes.begin() + 1, writes.end() - 2);
    EXPECT_EQ(middle.size(), expected.size());
    EXPECT_TRUE(middle == expected);
}

TEST_P(ParametersE2e, ADownloadCannotBeClosedAndAQuitStillGivesEveryAxisItsClosingWord)
{
    start("gen2x2");
    const std::string path = exportFile("quit");
    prompter.expectMessage("Parameters are identical", fw::IDOK);
    auto dlg = std::make_unique<CParameterDlg>(session(), frame, kParameterImport,
                                               QString::fromStdString(path));
    dlg->OnInitDialog();
    runJob(dlg->rowJob());
    dlg->show();
    RowJob::SetRowsPerSlice(5);
    sim.clearJournal();
    prompter.expectMessage("Do you want to download the changed parameters", fw::IDYES);
    dlg->OnDownloadData();
    dlg->rowJob().FireTimer(CParameterDlg::kRowJobTimer);
    QTest::keyClick(dlg.get(), Qt::Key_Escape);
    EXPECT_FALSE(dlg->close());
    ASSERT_TRUE(dlg->rowJob().Running());
    // The closing words of the drive's axes, as the drive saw them.
    const auto closingWords = [this] {
        std::vector<std::pair<uint16_t, uint32_t>> out;
        for (const drivesim::SdoRecord& r : sim.sdoJournal())
            if (r.write && r.node == kNode && (r.index == 0x27FF || r.index == 0x2FFF)
                && (r.value & 3u) == 3u)
                out.emplace_back(r.index, r.value);
        return out;
    };
    EXPECT_TRUE(closingWords().empty());

    dlg.reset(); // the program quits with the dialog open
    const auto words = closingWords();
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(words[0].first, 0x27FF);
    EXPECT_EQ(words[1].first, 0x2FFF);
    EXPECT_EQ(readObject(0x2FFF, 0, 6) & 3u, 3u);
}

TEST_P(ParametersE2e, ANodeSilencedMidReadStopsTheJob)
{
    start("gen1");
    RowJob::SetRowsPerSlice(5);
    CParameterDlg dlg(session(), frame, kParameterExport, {});
    dlg.OnInitDialog();
    ASSERT_TRUE(dlg.rowJob().Running());
    dlg.rowJob().FireTimer(CParameterDlg::kRowJobTimer);
    sim.injectFault(kNode, drivesim::Fault::noReply());
    prompter.expectMessage("rows were not done", fw::IDOK);
    int slices = 0;
    while (dlg.rowJob().Running() && slices < 10) {
        dlg.rowJob().FireTimer(CParameterDlg::kRowJobTimer);
        ++slices;
    }
    EXPECT_FALSE(dlg.rowJob().Running());
    EXPECT_LE(slices, 2);
    sim.clearFaults();
}

TEST_P(ParametersE2e, ObjectListReadsAllObjectsAndDownloadsAnEdit)
{
    start("gen2x2");
    CObjectListDlg* dlg = frame->objectList();
    const int lines = frame->outputWnd()->lineCount();
    {
        const QSignalBlocker block(dlg->groupBox());
        dlg->groupBox()->setCurrentIndex(0);
    }
    frame->windowCommands().OnObjectDic();
    runJob(dlg->rowJob());
    CListCtrlEx* list = dlg->list();
    ASSERT_GT(list->rowCount(), 100);
    int failed = 0;
    int row6081 = -1;
    for (int r = 0; r < list->rowCount(); ++r) {
        failed += list->ItemText(r, 3) == "-";
        if (list->ItemText(r, 0) == "0x6081" && list->ItemText(r, 1) == "0x00")
            row6081 = r;
    }
    // The simulated drive serves its whole dictionary: every numeric object reads.
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(frame->outputWnd()->lineCount(), lines);
    ASSERT_GE(row6081, 0);

    // An ended edit ticks the row; the download writes it and reads it back.
    list->SetItemText(row6081, 3, "4242");
    ListItemEdit edit{row6081, 3, "4242"};
    fw::SendMessage(dlg, WM_LIST_ITEM_EDITED, CObjectListDlg::kListId,
                    reinterpret_cast<fw::LPARAM>(&edit));
    EXPECT_TRUE(list->GetCheck(row6081));
    dlg->OnDownload();
    runJob(dlg->rowJob());
    EXPECT_EQ(readObject(0x6081, 0, 8), 4242u);
    EXPECT_EQ(list->ItemText(row6081, 3), "4242");
}

// The group boxes follow the drive's generation: a product code refused once is read again as
// the export opens from the ribbon; refused twice, the boxes follow no generation (all checked
// and disabled, every row read ticked), the log names the product code, and nothing is written.
TEST_P(ParametersE2e, GroupBoxesNeverFollowAnUnreadProductCode)
{
    constexpr uint32_t kRefused = 0x06010000;
    start("gen2x2");
    for (const unsigned refusals : {1u, 2u}) {
        SCOPED_TRACE(refusals);
        const bool read = refusals == 1;
        const int lines = frame->outputWnd()->lineCount();
        sim.injectFault(kNode, 0x1018, 2, drivesim::Fault::abortReads(kRefused).limit(refusals));
        sim.clearJournal();
        prompter.expectDialog("CParameterDlg", QDialog::Rejected, [&](QDialog& d) {
            auto& dlg = static_cast<CParameterDlg&>(d);
            runJob(dlg.rowJob());
            for (std::size_t b = 0; b < kBoxCount; ++b) {
                EXPECT_TRUE(dlg.checkBox(b)->isChecked()) << b;
                EXPECT_EQ(dlg.checkBox(b)->isEnabled(), read) << b;
            }
            int ticked = 0;
            for (int r = 0; r < dlg.list()->rowCount(); ++r)
                ticked += dlg.list()->GetCheck(r);
            EXPECT_EQ(ticked, dlg.list()->rowCount());
            // The second axis's rows form a group of their own only by the drive's code.
            const int axis2 = [&] {
                for (int r = 0; r < dlg.list()->rowCount(); ++r)
                    if (dlg.list()->ItemText(r, 0) == "0x2805")
                        return r;
                return -1;
            }();
            ASSERT_GE(axis2, 0);
            if (read) {
                QTest::mouseClick(dlg.checkBox(kBox2Axis), Qt::LeftButton);
                EXPECT_FALSE(dlg.list()->GetCheck(axis2));
            }
        });
        frame->ribbon()->trigger(app::frame::ID_BTN_PARM_EXPORT);
        EXPECT_TRUE(prompter.allAnswered());
        bool named = false;
        for (int i = 0; i < frame->outputWnd()->lineCount() - lines; ++i) // newest first
            named = named || frame->outputWnd()->description(i).contains("product code");
        EXPECT_EQ(named, !read);
        for (const drivesim::SdoRecord& r : sim.sdoJournal())
            EXPECT_FALSE(r.write) << std::hex << r.index;
    }
}

// The header of an export names the drive it was read from: an identity the drive refused is
// read again at Save, and while it stays unread the file is not written.
TEST_P(ParametersE2e, AnExportRefusesToSaveAnIdentityThatWasNeverRead)
{
    constexpr uint32_t kRefused = 0x06010000;
    start("gen2x2");
    // Refused at the dialog's first read and at the one more it makes.
    sim.injectFault(kNode, 0x1018, 2, drivesim::Fault::abortReads(kRefused).limit(2));
    sim.injectFault(kNode, 0x100A, 0, drivesim::Fault::abortReads(kRefused).limit(2));
    CParameterDlg dlg(session(), frame, kParameterExport, {});
    dlg.OnInitDialog();
    runJob(dlg.rowJob());
    const std::string path = dir + "/identity";

    // Both refused again at Save: nothing is written, and the message names both.
    sim.injectFault(kNode, 0x1018, 2, drivesim::Fault::abortReads(kRefused).limit(1));
    sim.injectFault(kNode, 0x100A, 0, drivesim::Fault::abortReads(kRefused).limit(1));
    prompter.expectMessage(
        "The drive's product code and software version could not be read: the file is not saved.",
        fw::IDOK);
    QTest::mouseClick(dlg.button(5003), Qt::LeftButton);
    EXPECT_FALSE(std::filesystem::exists(path + ".ntpf"));

    // Read at the next Save: the header carries the drive's own identity.
    prompter.expectSaveFile(QString::fromStdString(path));
    QTest::mouseClick(dlg.button(5003), Qt::LeftButton);
    const std::string file = e2e::readFile(path + ".ntpf");
    char code[64];
    std::snprintf(code, sizeof code, "0X1018\t0X02\t0x%08X\t", stored(kNode, 0x1018, 2, 0));
    EXPECT_EQ(file.rfind(code, 0), 0u) << file.substr(0, 120);
    EXPECT_NE(
        file.find("0X100A\t0X00\t" + std::string(drivesim::findDrivePreset("gen2x2")->version)),
        std::string::npos);
}

// The revision in an export's header is the drive's as well: refused at the dialog's read and
// at Save, nothing is written; read at the next Save, the header carries it.
TEST_P(ParametersE2e, AnExportRefusesToSaveARevisionThatWasNeverRead)
{
    constexpr uint32_t kRefused = 0x06010000;
    start("gen2x2");
    const uint32_t revision = stored(kNode, 0x1018, 3, 0);
    ASSERT_NE(revision, 0u);
    sim.injectFault(kNode, 0x1018, 3, drivesim::Fault::abortReads(kRefused).limit(1));
    CParameterDlg dlg(session(), frame, kParameterExport, {});
    dlg.OnInitDialog();
    runJob(dlg.rowJob());
    const std::string path = dir + "/revision";

    sim.injectFault(kNode, 0x1018, 3, drivesim::Fault::abortReads(kRefused).limit(1));
    prompter.expectMessage("The drive's revision could not be read: the file is not saved.",
                           fw::IDOK);
    QTest::mouseClick(dlg.button(5003), Qt::LeftButton);
    EXPECT_TRUE(prompter.allAnswered());
    EXPECT_FALSE(std::filesystem::exists(path + ".ntpf"));

    prompter.expectSaveFile(QString::fromStdString(path));
    QTest::mouseClick(dlg.button(5003), Qt::LeftButton);
    const std::string file = e2e::readFile(path + ".ntpf");
    char line[64];
    std::snprintf(line, sizeof line, "\n0X1018\t0X03\t0x%08X\t", revision);
    EXPECT_NE(file.find(line), std::string::npos) << file.substr(0, 120);
}

INSTANTIATE_TEST_SUITE_P(Links, ParametersE2e, ::testing::Values(Transport::Vcan, Transport::Tcp),
                         [](const auto& info) {
                             return info.param == Transport::Vcan ? std::string("Vcan")
                                                                  : std::string("Tcp");
                         });
