// The parameter dialog over a scripted library: export fill and save, the overwrite question for
// the final name, a failed save, the offline model of an import, the group boxes, the download
// order with its failures and the firmware fix-up.
#include "app/frame/dialog_launchers.h"
#include "app/session/drive_session.h"
#include "app/parameters/list_ctrl_ex.h"
#include "app/parameters/parameter_dlg.h"
#include "app/frame/resource_ids.h"
#include "framework/ribbon.h"
#include "tests/app/dialog_fixture.h"
#include "tests/platform/sys/test_files.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTest>

#include <fstream>

#include <sys/stat.h>

using namespace app::session;
using namespace app::parameters;
using namespace app::frame;

using apptest::ObjectTransfer;

namespace {

// The tests drive the real parameter dialog against a fake communication library, a recording bus
// and a scripted prompter, with files in a temporary folder. A typical run connects a device,
// fills its objects, exports them, edits the saved text and opens it again as an import. The
// dialog works through a row job that these tests advance by hand, so its list, its writes and its
// messages can be checked at a known point. An expected message or file choice has to be queued
// before the call that raises it, and opening a dialog can already raise some.
class ParameterDlgTest : public apptest::DialogFixture {
protected:
    void SetUp() override
    {
        DialogFixture::SetUp();
        dir = QString::fromStdString(temp.path.string());
    }
    // Calls OnInitDialog directly instead of showing the dialog modally, then runs the row job it
    // starts, so the caller gets a filled list. Messages raised by that first pass, such as an
    // import's comparison result, must be queued beforehand. The caller owns the dialog and can
    // destroy it early, even in the middle of a later job.
    std::unique_ptr<CParameterDlg> open(int mode, const QString& path = {})
    {
        auto dlg = std::make_unique<CParameterDlg>(session(), frame, mode, path);
        dlg->OnInitDialog();
        runJob(dlg->rowJob());
        return dlg;
    }
    // Matches the shown text, so the formats must equal the list's own: index 0x2001 with sub 0 is
    // looked up as "0x2001" and "0x00", with capital hex digits. Gives -1 if no row fits, which
    // callers assert against before using the row.
    int rowOf(CParameterDlg& dlg, uint16_t index, uint8_t sub) const
    {
        for (int r = 0; r < dlg.list()->rowCount(); ++r)
            if (dlg.list()->ItemText(r, 0) == QString::asprintf("0x%04X", index)
                && dlg.list()->ItemText(r, 1) == QString::asprintf("0x%02X", sub))
                return r;
        return -1;
    }
    // Returns the saved text so that a test can alter it and import the result. The dialog adds
    // the extension when it is absent, so "set1" is read back from "set1.ntpf". No overwrite
    // question is queued here, so the name must be a new one; looping tests number their files for
    // that reason.
    std::string exportTo(const QString& path)
    {
        auto dlg = open(kParameterExport);
        prompter.expectSaveFile(path);
        dlg->OnSaveFile();
        return testfiles::readAll((path.endsWith(".ntpf") ? path : path + ".ntpf").toStdString());
    }

    // Connects a device, exports its parameters and opens the import dialog on that file.
    std::unique_ptr<CParameterDlg> importOwnExport(uint32_t code, const QString& name)
    {
        // Objects left by an earlier case may still carry refusals, so they go before the device
        // connects.
        lib.objects.clear();
        connect(code, drivemodel::kLinkKvaserCan);
        fillStore();
        exportTo(dir + "/" + name);
        // The file was just written from the same drive, so the comparison made while the dialog
        // opens finds no difference. The expectation has to stand before open(), which runs that
        // comparison.
        prompter.expectMessage("Parameters are identical", fw::IDOK);
        return open(kParameterImport, dir + "/" + name + ".ntpf");
    }
    // Connects to these nodes on CAN as the frame's connect does.
    void connectNodes(std::vector<apptest::FakeNode> nodes)
    {
        lib.nodes = std::move(nodes);
        ConnectionSettings s;
        s.kind = drivemodel::kLinkKvaserCan;
        frame->setConnectionSettings(s);
        session().setReconnectAfterUpdate(true);
        frame->OnConnect();
        session().setReconnectAfterUpdate(false);
    }
    // Writes of an axis's advanced control word that carry bits 0 and 1: its closing word.
    int closingWords(Uint16 index) const
    {
        // Both bits must be set: a written 0x0003 or 0x8003 counts, 0x0001 and 0x0002 do not.
        // Attempts are counted as the bus recorded them, so a write that the bus was told to fail
        // counts too.
        int n = 0;
        for (const auto& a : bus.accesses())
            n += a.kind == drivemodel::testing::AccessKind::Write && a.index == index
                 && (a.value & 3u) == 3u;
        return n;
    }

    testfiles::TempDir temp;
    QString dir;
};

} // namespace

TEST_F(ParameterDlgTest, ExportListsEveryAxisAndAsksBeforeLeavingOutValuesThatWereNotRead)
{
    // This product code gives two drive objects, one for each axis, and the export lists the
    // parameters of both.
    connect(0x20000001);
    fillStore();
    // One value the drive refuses (a reply nobody gave would end the export, as a lost link).
    lib.object(0, 0x6081, 0)->result = -1000;
    lib.object(0, 0x6081, 0)->abortCode = 0x06010000;
    auto dlg = open(kParameterExport);
    // The expected row count comes from the drives' own lists, so the test holds when a parameter
    // is added to them.
    const std::size_t rows = session().drives()[0]->GetParameterList()->size()
                             + session().drives()[1]->GetParameterList()->size();
    ASSERT_EQ(dlg->list()->rowCount(), static_cast<int>(rows));
    EXPECT_EQ(
        dlg->list()->ItemText(0, 0),
        QString::asprintf("0x%04X", session().drives()[0]->GetParameterList()->front().m_index));
    const int failed = rowOf(*dlg, 0x6081, 0);
    ASSERT_GE(failed, 0);
    EXPECT_EQ(dlg->list()->ItemText(failed, 3), "-");
    EXPECT_FALSE(dlg->list()->GetCheck(failed));
    // The ticks are summed as 0 or 1. All rows but the refused one must be ticked, hence the total
    // less one.
    int ticked = 0;
    for (int r = 0; r < dlg->list()->rowCount(); ++r)
        ticked += dlg->list()->GetCheck(r);
    EXPECT_EQ(ticked, static_cast<int>(rows) - 1);
    EXPECT_EQ(dlg->header().productCode, "0x20000001");
    EXPECT_EQ(dlg->header().softwareVersion, "0.2071");

    // A row the user unticked was read: only the unread one is named, before any file dialog.
    dlg->list()->SetCheck(rowOf(*dlg, 0x2001, 0), false);
    const QString question = "1 parameters could not be read from the drive and would be missing "
                             "from the file:\n0x6081:0x00 Profile Velocity\nDo you want to save "
                             "the file without them?";
    // No save path is queued with this answer: No has to end the save before a file dialog opens.
    // The question being the last thing the prompter saw confirms it.
    prompter.expectMessage(question, fw::IDNO);
    dlg->OnSaveFile();
    EXPECT_EQ(prompter.seen().back().text, question);
    EXPECT_FALSE(QFile::exists(dir + "/set1.ntpf"));

    // Saved without it, even ticked by hand.
    dlg->list()->SetCheck(failed, true);
    prompter.expectMessage(question, fw::IDYES);
    prompter.expectSaveFile(dir + "/set1");
    dlg->OnSaveFile();
    const std::string file = testfiles::readAll((dir + "/set1.ntpf").toStdString());
    // A find from the back limited to position 0 is a "starts with" test: the product code record
    // has to open the file.
    EXPECT_EQ(file.rfind("0X1018\t0X02\t0x20000001\tProduct Code\r\n", 0), 0u);
    EXPECT_EQ(file.find("0x6081\t0x00\t"), std::string::npos);
    // This row is absent because the user unticked it, and the question did not name it. The next
    // check finds 0x6083, which shows that the ticked rows were still written.
    EXPECT_EQ(file.find("0x2001\t0x00\t"), std::string::npos);
    EXPECT_NE(file.find("0x6083\t0x00\t"), std::string::npos);
    // The file dialog is told not to ask about overwriting, since it sees the name before the
    // extension is added. The parameter dialog asks for the final name itself.
    EXPECT_EQ(prompter.seen().back().flags, unsigned(fw::FD_NO_OVERWRITE_PROMPT));
}

TEST_F(ParameterDlgTest, TheSaveQuestionNamesTheFirstFiveUnreadRowsAndTheTotal)
{
    connect(0x10000001);
    fillStore();
    lib.linkResult = -5; // the link goes at the first read: no row is read
    prompter.expectMessage("rows were not done", fw::IDOK);
    auto dlg = open(kParameterExport);
    // The link works again, but the rows keep their unread state; saving judges what the list got,
    // not the present link.
    lib.linkResult = 0;
    const int rows = dlg->list()->rowCount();
    prompter.expectMessage(QString("%1 parameters could not be read").arg(rows), fw::IDNO);
    dlg->OnSaveFile();
    const QStringList lines = prompter.seen().back().text.split('\n');
    // Eight lines: the sentence with the total at 0, five rows at 1 to 5, "..." at 6 and the
    // closing question at 7.
    ASSERT_EQ(lines.size(), 8);
    EXPECT_TRUE(lines[1].startsWith(dlg->list()->ItemText(0, 0) + ":0x"));
    EXPECT_EQ(lines[6], "...");
}

TEST_F(ParameterDlgTest, OverwriteIsAskedForTheNameThatIsWritten)
{
    connect(0x10000001);
    fillStore();
    testfiles::writeAll((dir + "/set1.ntpf").toStdString(), "old");
    auto dlg = open(kParameterExport);
    // The chosen name "set1" does not exist, but "set1.ntpf" does. A check made before the
    // extension is added would find nothing to ask about and would replace the old file.
    prompter.expectSaveFile(dir + "/set1");
    prompter.expectMessage("File already exists. Do you want to overwrite?.", fw::IDNO);
    dlg->OnSaveFile();
    EXPECT_EQ(testfiles::readAll((dir + "/set1.ntpf").toStdString()), "old");

    prompter.expectSaveFile(dir + "/set1");
    prompter.expectMessage("File already exists", fw::IDYES);
    dlg->OnSaveFile();
    EXPECT_NE(testfiles::readAll((dir + "/set1.ntpf").toStdString()), "old");

    // A capitalised extension is no extension of ours.
    prompter.expectSaveFile(dir + "/set2.NTPF");
    // The extension is compared with its case, so "set2.NTPF" becomes "set2.NTPF.ntpf". That name
    // is new, so no overwrite question is queued.
    dlg->OnSaveFile();
    EXPECT_TRUE(QFile::exists(dir + "/set2.NTPF.ntpf"));
}

TEST_F(ParameterDlgTest, AFailedSaveKeepsWhatWasThere)
{
    connect(0x10000001);
    fillStore();
    // The name is taken by a folder with a file in it: the save cannot replace it.
    QDir(dir).mkpath("set1.ntpf");
    testfiles::writeAll((dir + "/set1.ntpf/keep").toStdString(), "kept");
    auto dlg = open(kParameterExport);
    prompter.expectSaveFile(dir + "/set1.ntpf");
    prompter.expectMessage("File already exists", fw::IDYES);
    prompter.expectMessage("FAIL: Parameter Save failed.", fw::IDOK);
    dlg->OnSaveFile();
    EXPECT_EQ(testfiles::readAll((dir + "/set1.ntpf/keep").toStdString()), "kept");

    // Here the parent folder does not exist. There is nothing to overwrite, so the failure message
    // comes without a question before it.
    prompter.expectSaveFile(dir + "/missing/set1.ntpf");
    prompter.expectMessage("FAIL: Parameter Save failed.", fw::IDOK);
    dlg->OnSaveFile();
}

// Save File writes as every saved file is written: a read-only file stays as it was (also for
// root) and says so, and a file kept as a link is written into its target.
TEST_F(ParameterDlgTest, SaveFileKeepsAReadOnlyFileAndALink)
{
    connect(0x10000001);
    fillStore();
    const std::string frozen = (dir + "/frozen.ntpf").toStdString();
    testfiles::writeAll(frozen, "old");
    ASSERT_EQ(::chmod(frozen.c_str(), 0444), 0);
    auto dlg = open(kParameterExport);
    prompter.expectSaveFile(dir + "/frozen.ntpf");
    prompter.expectMessage("File already exists", fw::IDYES);
    prompter.expectMessage("FAIL: Parameter Save failed.", fw::IDOK);
    QTest::mouseClick(dlg->button(5003), Qt::LeftButton);
    EXPECT_TRUE(prompter.allAnswered());
    EXPECT_EQ(testfiles::readAll(frozen), "old");
    // The mode is checked as well as the content: a save that put a new file in place of the old
    // one could lose the read-only bits even with the text unchanged.
    struct stat st {};
    ASSERT_EQ(::stat(frozen.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);

    const std::string target = (dir + "/kept.ntpf").toStdString();
    testfiles::writeAll(target, "old");
    // Replacing by name would turn the link into a plain file and leave its target old. The checks
    // below therefore look at both ends: the link is still a link and the target has new content.
    ASSERT_TRUE(QFile::link(QString::fromStdString(target), dir + "/linked.ntpf"));
    prompter.expectSaveFile(dir + "/linked.ntpf");
    prompter.expectMessage("File already exists", fw::IDYES);
    QTest::mouseClick(dlg->button(5003), Qt::LeftButton);
    EXPECT_TRUE(prompter.allAnswered());
    EXPECT_TRUE(QFileInfo(dir + "/linked.ntpf").isSymLink());
    EXPECT_NE(testfiles::readAll(target), "old");
}

TEST_F(ParameterDlgTest, OfflineImportBuildsTheModelOnlyFromAReadableFile)
{
    struct Case {
        uint32_t code;
        std::size_t drives;
    };
    // The product code in the file decides how many drive objects the offline model gets:
    // 0x20000001 gives two and 0x40000001 gives four. The same file is rewritten for each case,
    // and each import replaces the model of the one before.
    for (const Case c :
         {Case{0x00010001, 1}, Case{0x20000001, 2}, Case{0x40000001, 4}, Case{0x50000001, 1}}) {
        const QString path = dir + "/offline.ntpf";
        testfiles::writeAll(path.toStdString(),
                            QString::asprintf("0X1018\t0X02\t0x%08X\tProduct Code\r\n"
                                              "0X1018\t0X03\t0x00000001\tRevision Number\r\n"
                                              "0X100A\t0X00\t0.2071\tSoftware Version\r\n",
                                              c.code)
                                .toStdString());
        // A header without records builds the model and says it lists nothing.
        prompter.expectMessage("The file holds no parameter record.", fw::IDOK);
        prompter.expectMessage("Device is not connected", fw::IDOK);
        auto dlg = open(kParameterImport, path);
        ASSERT_EQ(session().drives().size(), c.drives) << std::hex << c.code;
        EXPECT_EQ(session().drives()[0]->m_productCode, c.code);
        EXPECT_FLOAT_EQ(session().drives()[0]->m_firmwareVersion, 0.2071f);
        EXPECT_EQ(session().currentDrive(), 0);
        EXPECT_EQ(session().currentObjectTable(), session().drives()[0]->GetObjectList(0));
    }
    // A file that names no product code leaves the drive objects in use.
    CDeviceManager* before = session().drives()[0].get();
    const QString bad = dir + "/bad.ntpf";
    testfiles::writeAll(bad.toStdString(), "garbage\r\n");
    prompter.expectMessage("FAIL: Parameter File Import Failed.", fw::IDOK);
    auto dlg = open(kParameterImport, bad);
    EXPECT_EQ(session().drives()[0].get(), before);
    prompter.expectMessage("FAIL: Parameter File Import Failed.", fw::IDOK);
    // A file that does not exist takes the same path as an unreadable one: the same message, and
    // the model stays.
    auto missing = open(kParameterImport, dir + "/none.ntpf");
    EXPECT_EQ(session().drives()[0].get(), before);
}

TEST_F(ParameterDlgTest, GroupBoxesByProductCode)
{
    struct Case {
        uint32_t code;
        bool twoAxisChecked;
        bool twoAxisEnabled;
        bool allEnabled;
    };
    // Checked and enabled are separate states. 0x20000000 has the two-axis box off and locked,
    // 0x20000001 has it on and free, and 0x30000001 has it on but locked, together with the All
    // box.
    for (const Case c : {Case{0x20000000, false, false, true}, Case{0x20000001, true, true, true},
                         Case{0x30000001, true, false, false}}) {
        lib.objects.clear();
        connect(c.code);
        fillStore();
        auto dlg = open(kParameterExport);
        EXPECT_EQ(dlg->checkBox(app::parameters::kBox2Axis)->isChecked(), c.twoAxisChecked)
            << c.code;
        EXPECT_EQ(dlg->checkBox(app::parameters::kBox2Axis)->isEnabled(), c.twoAxisEnabled)
            << c.code;
        EXPECT_EQ(dlg->checkBox(app::parameters::kBoxAll)->isEnabled(), c.allEnabled) << c.code;
        frame->OnDisconnect();
    }
}

TEST_F(ParameterDlgTest, GroupFilterAndHeaderClick)
{
    connect(0x20000001);
    fillStore();
    auto dlg = open(kParameterExport);
    // One row from the common group and one from axis 1, so that a click on a group box can be
    // seen to change its own rows and leave the others.
    const int common = rowOf(*dlg, 0x5000, 0);
    const int axis1 = rowOf(*dlg, 0x2001, 0);
    ASSERT_GE(common, 0);
    ASSERT_GE(axis1, 0);
    // The first click clears the group, and All goes with it, since it stands for all groups being
    // on. The second click completes the set again, so All comes back without being clicked.
    dlg->checkBox(app::parameters::kBoxCommon)->click();
    EXPECT_FALSE(dlg->checkBox(app::parameters::kBoxAll)->isChecked());
    EXPECT_FALSE(dlg->list()->GetCheck(common));
    EXPECT_TRUE(dlg->list()->GetCheck(axis1));
    dlg->checkBox(app::parameters::kBoxCommon)->click();
    EXPECT_TRUE(dlg->checkBox(app::parameters::kBoxAll)->isChecked());
    EXPECT_TRUE(dlg->list()->GetCheck(common));

    dlg->OnColumnClick(0); // untick: every box unchecked, the filter unticks the ranges
    EXPECT_FALSE(dlg->checkBox(app::parameters::kBoxAll)->isChecked());
    EXPECT_FALSE(dlg->list()->GetCheck(common));
    EXPECT_FALSE(dlg->list()->GetCheck(axis1));
    dlg->OnColumnClick(0);
    EXPECT_TRUE(dlg->checkBox(app::parameters::kBoxAll)->isChecked());
    EXPECT_TRUE(dlg->list()->GetCheck(axis1));
}

TEST_F(ParameterDlgTest, DownloadCountsFailedRowsAndRunsTheFixUp)
{
    struct Case {
        const char* fileVersion;
        const char* driveVersion;
        bool fixUp;
    };
    // The fix-up depends on both versions. With a 0.2040 file it runs for a 0.2045 drive but not
    // for 0.2044, which pins the drive's limit. A 0.2046 file does not get it even on a 0.2071
    // drive. "0.2" checks a version with fewer digits.
    const Case cases[] = {{"0.2", "0.2071", true},
                          {"0.2046", "0.2071", false},
                          {"0.2040", "0.2045", true},
                          {"0.2040", "0.2044", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileVersion);
        lib.objects.clear();
        connectNodes({apptest::FakeNode{0x20000001, c.driveVersion}});
        fillStore();
        const QString name = dir + "/dl" + QString::number(&c - cases);
        const std::string file = exportTo(name);
        std::string edited = file;
        // The search text includes the tabs and the start of the name, so the header's version
        // field is replaced and not an equal number elsewhere. The drive keeps its real version,
        // which gives the pair under test.
        const std::string version = "\t" + std::string(c.driveVersion) + "\tSoftware";
        edited.replace(edited.find(version), version.size(),
                       "\t" + std::string(c.fileVersion) + "\tSoftware");
        testfiles::writeAll((name + ".ntpf").toStdString(), edited);
        prompter.expectMessage("Parameters are identical", fw::IDOK);
        auto dlg = open(kParameterImport, name + ".ntpf");
        const int refused = rowOf(*dlg, 0x2002, 0);
        ASSERT_GE(refused, 0);
        // First of the two failures: "12ab" is not a number. The second is 0x2003, which the drive
        // itself refuses with an abort code. Together they make the "2 of" in the end message, and
        // the download goes on past both.
        dlg->list()->SetItemText(refused, 3, "12ab");
        lib.object(0, 0x2003, 0)->result = -1000;
        lib.object(0, 0x2003, 0)->abortCode = 0x06090030;
        // The records are emptied after the import, so what they hold below comes from the
        // download alone.
        lib.transfers.clear();
        bus.clearAccesses();
        prompter.expectMessage("Do you want to download the changed parameters", fw::IDYES);
        prompter.expectMessage("Parameters are not identical", fw::IDOK);
        prompter.expectMessage("Download not completed: 2 of ", fw::IDOK);
        dlg->OnDownloadData();
        // Two runs are needed: the first writes the rows, the second reads them back for the
        // comparison message. The end message follows that comparison, which is the order of the
        // expectations above.
        runJob(dlg->rowJob());
        runJob(dlg->rowJob());
        EXPECT_EQ(frame->outputWnd()->description(1).contains("Can't set the property"), true);
        // The mask 0x7FF drops the axis offset, so 0x2201 and 0x2A01 both give 0x201. Four indexes
        // on each of two axes make the 8 writes expected when the fix-up runs.
        int alpha = 0;
        for (const auto& a : bus.accesses())
            if (a.kind == drivemodel::testing::AccessKind::Write && a.subIndex == 3
                && (a.index & 0x7FF) >= 0x201 && (a.index & 0x7FF) <= 0x204 && a.value == 90)
                ++alpha;
        EXPECT_EQ(alpha, c.fixUp ? 8 : 0);
        // The control words: every axis's own, with bits 0 and 1, no link bit on CAN.
        EXPECT_EQ(bus.value(0x27FF, 0).value_or(0) & 0x8003u, 0x0003u);
        EXPECT_EQ(bus.value(0x2FFF, 0).value_or(0) & 0x8003u, 0x0003u);
        frame->OnDisconnect();
    }
}

TEST_F(ParameterDlgTest, ExtraDriveRowsFollowTheFileAndGoOnlyWhenTickedWithText)
{
    connect(0x10000001);
    fillStore();
    std::string file = exportTo(dir + "/extra");
    // Two writable objects leave the file: the drive has them as extra rows.
    std::vector<const CanOpenSdoInfo*> gone;
    for (const CanOpenSdoInfo& e : *session().drives()[0]->GetParameterList()) {
        if (gone.size() < 2 && e.m_writeType == 8 && e.m_index >= 0x2000)
            gone.push_back(&e);
    }
    ASSERT_EQ(gone.size(), 2u);
    for (const CanOpenSdoInfo* e : gone) {
        const std::string key =
            QString::asprintf("0x%04X\t0x%02X\t", e->m_index, e->m_subIndex).toStdString();
        const std::size_t at = file.find(key);
        ASSERT_NE(at, std::string::npos);
        // Removes the whole record with its line end: the length runs from the key up to and
        // including the next newline.
        file.erase(at, file.find('\n', at) + 1 - at);
    }
    testfiles::writeAll((dir + "/extra.ntpf").toStdString(), file);
    prompter.expectMessage("Parameters are not identical", fw::IDOK);
    auto dlg = open(kParameterImport, dir + "/extra.ntpf");
    // Rows from the file come first, so the two extra rows sit at listed and listed + 1. Column 3
    // holds the file's value and is empty for them, while column 4 shows what the drive has.
    const int listed = static_cast<int>(dlg->listedCount());
    ASSERT_EQ(dlg->list()->rowCount(), listed + 2);
    for (int r = listed; r < listed + 2; ++r) {
        EXPECT_FALSE(dlg->list()->GetCheck(r));
        EXPECT_EQ(dlg->list()->ItemText(r, 3), "");
        EXPECT_NE(dlg->list()->ItemText(r, 4), "");
        // The colour value has red in its low byte, so 0x0000FF is red text, on a white
        // background.
        EXPECT_EQ(dlg->list()->item(r, 2)->foreground().color(), ColorFromBgr(0x0000FF));
        EXPECT_EQ(dlg->list()->item(r, 2)->background().color(), ColorFromBgr(0xFFFFFF));
    }
    // A second upload rewrites the extra rows in place.
    prompter.expectMessage("Parameters are not identical", fw::IDOK);
    dlg->OnUploadData();
    runJob(dlg->rowJob());
    ASSERT_EQ(dlg->list()->rowCount(), listed + 2);

    dlg->list()->SetItemText(listed, 3, "777");
    dlg->list()->SetCheck(listed, true);
    dlg->list()->SetCheck(listed + 1, true); // ticked, but no value: not written
    lib.transfers.clear();
    prompter.expectMessage("Do you want to download the changed parameters", fw::IDYES);
    prompter.expectMessage("Parameters are not identical", fw::IDOK);
    prompter.expectMessage("Download Completed", fw::IDOK);
    dlg->OnDownloadData();
    runJob(dlg->rowJob());
    runJob(dlg->rowJob());
    const auto writes = lib.writes();
    ASSERT_FALSE(writes.empty());
    // Extra rows come after the file's rows, so the typed 777 has to be the last object written.
    EXPECT_EQ(writes.back().index, gone[0]->m_index);
    EXPECT_EQ(writes.back().bits, 777u);
    // The index is compared together with the sub-index, since other entries of the same object
    // may rightly be written.
    for (const ObjectTransfer& w : writes)
        EXPECT_FALSE(w.index == gone[1]->m_index && w.subIndex == gone[1]->m_subIndex);
}

TEST_F(ParameterDlgTest, TheDialogRunsThroughThePrompter)
{
    connect(0x10000001);
    fillStore();
    bool seen = false;
    // The handler stands in for the user while the modal dialog is open. The dialog belongs to the
    // frame's command and is checked inside the handler; the flag proves that the handler ran at
    // all.
    prompter.expectDialog("CParameterDlg", QDialog::Rejected, [&](QDialog& d) {
        auto& dlg = static_cast<CParameterDlg&>(d);
        runJob(dlg.rowJob());
        EXPECT_EQ(dlg.windowTitle(), "Export Parameter");
        EXPECT_GT(dlg.list()->rowCount(), 0);
        seen = true;
    });
    frame->driveCommands().OnParmExport();
    EXPECT_TRUE(seen);
}

TEST_F(ParameterDlgTest, EscapeClosesItAndEnterPressesNothing)
{
    connect(0x10000001);
    fillStore();
    auto dlg = open(kParameterExport);
    dlg->show();
    QTest::keyClick(dlg.get(), Qt::Key_Return); // no default button: no save dialog comes
    EXPECT_TRUE(dlg->isVisible());
    QTest::keyClick(dlg.get(), Qt::Key_Escape);
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(dlg->result(), QDialog::Rejected);
}

TEST_F(ParameterDlgTest, ADownloadCannotBeClosedAndAQuitStillWritesTheClosingWords)
{
    auto dlg = importOwnExport(0x20000001, "busy");
    dlg->show();
    // Small slices leave the job unfinished after one timer tick. That tick handles five rows,
    // which is the 5 in the log line checked at the end.
    RowJob::SetRowsPerSlice(5);
    bus.clearAccesses();
    prompter.expectMessage("Do you want to download the changed parameters", fw::IDYES);
    QTest::mouseClick(dlg->button(5005), Qt::LeftButton);
    ASSERT_TRUE(dlg->rowJob().Running());
    dlg->rowJob().FireTimer(CParameterDlg::kRowJobTimer);
    ASSERT_TRUE(dlg->rowJob().Running());
    EXPECT_TRUE(dlg->stopButton()->isVisible());

    // Cancel, Escape and the window's close leave the dialog and its job running.
    QPushButton* cancel = nullptr;
    for (QPushButton* b : dlg->findChildren<QPushButton*>())
        if (b->text() == "Cancel")
            cancel = b;
    ASSERT_NE(cancel, nullptr);
    EXPECT_FALSE(cancel->isEnabled());
    QTest::mouseClick(cancel, Qt::LeftButton);
    QTest::keyClick(dlg.get(), Qt::Key_Escape);
    // A refused close returns false. Had the dialog closed here, the later checks would no longer
    // be about a running download.
    EXPECT_FALSE(dlg->close());
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_TRUE(dlg->rowJob().Running());
    // No closing word has been written yet, so the ones counted after the dialog is destroyed come
    // from its teardown. That teardown must end the running job itself, since no timer fires any
    // more.
    EXPECT_EQ(closingWords(0x27FF) + closingWords(0x2FFF), 0);

    // The program quits with the dialog open: both axes get their closing word, the log says so.
    dlg.reset();
    EXPECT_EQ(closingWords(0x27FF), 1);
    EXPECT_EQ(closingWords(0x2FFF), 1);
    EXPECT_TRUE(frame->outputWnd()->description(0).contains("Download stopped: 5 of "))
        << frame->outputWnd()->description(0).toStdString();
}

TEST_F(ParameterDlgTest, TheEndMessageSaysWhatWasNotWritten)
{
    using Lib = apptest::FakeCommLibrary;
    using Bus = drivemodel::testing::RecordingDriveBus;
    enum class Then { RunOut, Stop, LinkLost };
    struct Case {
        const char* what;
        std::function<void(Lib&, Bus&)> fault;
        Then then;
        const char* end; // the message after the download
        int closing;     // closing words written to each axis
    };
    // These refusals sit in the library's objects, while the control words go over the bus. Rows
    // fail, yet both axes still get their closing word.
    const auto refuseRows = [](Lib& lib, Bus&) {
        // The drive refuses every write from the 0x2100 objects on.
        for (auto& [key, object] : lib.objects)
            if (std::get<1>(key) >= 0x2100) {
                object.result = -1000;
                object.abortCode = 0x08000020;
            }
    };
    // Only axis 2's word is refused, so the message has to name that axis. The expected count
    // stays 1 for it because the attempt itself is recorded.
    const auto refuseClosing = [](Lib&, Bus& bus) {
        bus.fail(drivemodel::testing::AccessKind::Write, 0x2FFF, 0, -1000, 0x08000020);
    };
    const char* closingNamed =
        "\nThe closing Advanced Control Word could not be written to axis 2: the drive was left "
        "in download state.";
    const Case cases[] = {
        {"rows refused", refuseRows, Then::RunOut, "Download not completed: ", 1},
        {"closing word refused", refuseClosing, Then::RunOut, "Download not completed.", 1},
        {"stopped, closing word refused", refuseClosing, Then::Stop, "Download stopped: 5 of ", 1},
        {"link lost", [](Lib& lib, Bus&) { lib.linkResult = -5; }, Then::LinkLost,
         "The drive was left without its closing Advanced Control Word", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto dlg = importOwnExport(0x20000001, "end" + QString::number(&c - cases));
        RowJob::SetRowsPerSlice(5);
        // The control words start from 0 in each case, so bits set by the case before cannot show
        // up in this download's writes.
        for (Uint16 word : {0x27FF, 0x2FFF})
            bus.setValue(word, 0, 0);
        bus.clearAccesses();
        prompter.expectMessage("Do you want to download the changed parameters", fw::IDYES);
        dlg->OnDownloadData();
        ASSERT_TRUE(dlg->rowJob().Running());
        // The fault comes after the start, so the download is already under way when it strikes.
        c.fault(lib, bus);
        // A stop is answered at once: the click raises the end message without a comparison, so
        // the expectation must be queued before it. The single tick before it accounts for "5 of".
        if (c.then == Then::Stop) {
            dlg->rowJob().FireTimer(CParameterDlg::kRowJobTimer);
            prompter.expectMessage(c.end, fw::IDOK);
            QTest::mouseClick(dlg->stopButton(), Qt::LeftButton);
        } else {
            // A download that runs to its end is followed by the comparison, whose result may be
            // either wording here, so the common beginning is matched. A lost link gives no
            // comparison.
            if (c.then == Then::RunOut)
                prompter.expectMessage("Parameters are ", fw::IDOK);
            prompter.expectMessage(c.end, fw::IDOK);
            runJob(dlg->rowJob());
            runJob(dlg->rowJob());
        }
        EXPECT_FALSE(dlg->rowJob().Running());
        EXPECT_EQ(closingWords(0x27FF), c.closing);
        EXPECT_EQ(closingWords(0x2FFF), c.closing);

        const QString message = prompter.seen().back().text;
        // Each lambda has a type of its own, so the type stored in the function tells whether this
        // case refuses the closing word. The message must end with the axis 2 text in those two
        // cases and must not in the others.
        EXPECT_EQ(message.endsWith(closingNamed), c.fault.target_type() == typeid(refuseClosing))
            << message.toStdString();
        // The library, the bus and the slice size outlive one pass of the loop, so each fault is
        // undone before the next case connects.
        lib.linkResult = 0;
        bus.clearFailures();
        RowJob::SetRowsPerSlice(0);
        frame->OnDisconnect();
    }
}

TEST_F(ParameterDlgTest, AFileCutInsideItsLastValueDoesNotDownloadThatValue)
{
    connect(0x10000001);
    fillStore();
    // 3000 is chosen because its cut form "30" is still a valid number: the value alone cannot
    // give the damage away, the missing rest of the line has to.
    lib.setObject(0, 0x6075, 0, 3000);
    std::string file = exportTo(dir + "/cut");
    // The last record loses its name and the end of its value: "3000" becomes "30".
    const std::size_t at = file.find("0x6075\t0x00\t3000\t");
    ASSERT_NE(at, std::string::npos);
    file.erase(at, file.find('\n', at) + 1 - at);
    file += "0x6075\t0x00\t30";
    testfiles::writeAll((dir + "/cut.ntpf").toStdString(), file);
    prompter.expectMessage("Parameters are not identical", fw::IDOK);
    auto dlg = open(kParameterImport, dir + "/cut.ntpf");
    const int row = rowOf(*dlg, 0x6075, 0);
    ASSERT_EQ(row, static_cast<int>(dlg->listedCount()) - 1);
    EXPECT_EQ(dlg->list()->ItemText(row, 3), "30");
    EXPECT_FALSE(dlg->list()->GetCheck(row));
    EXPECT_EQ(dlg->list()->item(row, 3)->foreground().color(), ColorFromBgr(0x0000FF));
    EXPECT_TRUE(dlg->list()->item(row, 3)->toolTip().contains("ends inside this value"));

    // Ticked by hand, it is still refused.
    dlg->list()->SetCheck(row, true);
    lib.transfers.clear();
    prompter.expectMessage("Do you want to download the changed parameters", fw::IDYES);
    prompter.expectMessage("Parameters are not identical", fw::IDOK);
    prompter.expectMessage("Download not completed: 1 of ", fw::IDOK);
    dlg->OnDownloadData();
    runJob(dlg->rowJob());
    runJob(dlg->rowJob());
    EXPECT_EQ(lib.object(0, 0x6075, 0)->bits, 3000u);
}

// An export whose line ends became lone CRs imports as written; a file that gives no record
// says so before the drive's values are shown, whether it holds only a header or only lines that
// name no object.
TEST_F(ParameterDlgTest, ACrOnlyFileImportsAndAFileWithoutRecordsSaysSo)
{
    connect(0x10000001);
    fillStore();
    std::string file = exportTo(dir + "/own");
    prompter.expectMessage("Parameters are identical", fw::IDOK);
    // The dialog lives just for this statement; the count of file rows is kept as the measure for
    // the converted file.
    const std::size_t records = open(kParameterImport, dir + "/own.ntpf")->listedCount();
    ASSERT_GT(records, 0u);

    // Erases the newline after each CR and keeps the CR. The search goes on from the same
    // position, where the pair no longer matches.
    for (std::size_t at = file.find("\r\n"); at != std::string::npos; at = file.find("\r\n", at))
        file.erase(at + 1, 1);
    testfiles::writeAll((dir + "/cr.ntpf").toStdString(), file);
    prompter.expectMessage("Parameters are identical", fw::IDOK);
    EXPECT_EQ(open(kParameterImport, dir + "/cr.ntpf")->listedCount(), records);

    struct Case {
        const char* what;
        std::string bytes;
        const char* message;
    };
    const Case cases[] = {
        {"header only", file.substr(0, file.find("\r0x")), "The file holds no parameter record."},
        {"no object named", "garbage\r\nmore\r\n",
         "The file holds no parameter record.\n2 lines of the file name no object and were "
         "skipped."},
        {"empty", "", "The file holds no parameter record."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testfiles::writeAll((dir + "/none.ntpf").toStdString(), c.bytes);
        prompter.expectMessage(c.message, fw::IDOK);
        // The record message comes first and the comparison second. The drive's own rows are still
        // listed, which is why the two sides are not identical although the file gave none.
        prompter.expectMessage("Parameters are not identical", fw::IDOK);
        auto dlg = open(kParameterImport, dir + "/none.ntpf");
        EXPECT_EQ(dlg->listedCount(), 0u);
        EXPECT_TRUE(prompter.allAnswered());
    }
}

TEST_F(ParameterDlgTest, AFileAbove4MBChangesNothingWhicheverWayItComesIn)
{
    const std::string header = "0X1018\t0X02\t0x20000001\tProduct Code\r\n"
                               "0X1018\t0X03\t0x00000001\tRevision Number\r\n"
                               "0X100A\t0X00\t0.2071\tSoftware Version\r\n"
                               "0x2001\t0x00\t5\t\tFirst\r\n";
    // Blank lines make the size without rows; the limit itself is still a parameter file.
    const auto fileOf = [&](const QString& name, std::size_t size) {
        std::string bytes = header;
        bytes.resize(size, '\n');
        testfiles::writeAll((dir + "/" + name).toStdString(), bytes);
        return dir + "/" + name;
    };
    // 4 * 1024 * 1024 is 4194304 bytes. A file of exactly that size is accepted and one byte more
    // is refused, which fixes which side of the limit is allowed.
    const QString limit = fileOf("limit.ntpf", 4 * 1024 * 1024);
    const QString big = fileOf("big.ntpf", 4 * 1024 * 1024 + 1);
    const char* tooLarge = "big.ntpf is larger than 4 MB: it is not a parameter file.";

    // Offline, through the dialog's Import File: the drive objects, the path and the list stay.
    prompter.expectMessage("Device is not connected", fw::IDOK);
    auto dlg = open(kParameterImport, limit);
    ASSERT_EQ(session().drives().size(), 2u);
    ASSERT_EQ(dlg->list()->rowCount(), 1);
    const CDeviceManager* before = session().drives()[0].get();
    prompter.expectOpenFile(big);
    prompter.expectMessage(tooLarge, fw::IDOK);
    // The refusal has to come before anything is replaced: the model, the remembered path and the
    // one listed row must still be those of the accepted file.
    QTest::mouseClick(dlg->button(5002), Qt::LeftButton);
    EXPECT_EQ(session().drives()[0].get(), before);
    EXPECT_EQ(dlg->path(), limit);
    EXPECT_EQ(dlg->list()->rowCount(), 1);
    dlg.reset();

    // Through the ribbon's Import: the same message, and the drive objects stay.
    prompter.expectOpenFile(big);
    prompter.expectMessage(tooLarge, fw::IDOK);
    // The ribbon opens the dialog even after the refusal, with an empty list, so it needs an
    // answer here too.
    prompter.expectDialog("CParameterDlg", QDialog::Rejected, [](QDialog& d) {
        EXPECT_EQ(static_cast<CParameterDlg&>(d).list()->rowCount(), 0);
    });
    frame->ribbon()->trigger(ID_BTN_PARM_IMPORT);
    EXPECT_EQ(session().drives()[0].get(), before);
}

TEST_F(ParameterDlgTest, AnImportOfWhatIsNotARegularFileNeverBlocks)
{
    // A pipe without a writer would block the open; a link to /dev/zero never ends.
    ASSERT_EQ(::mkfifo((dir + "/pipe.ntpf").toLocal8Bit().constData(), 0600), 0);
    ASSERT_TRUE(QFile::link("/dev/zero", dir + "/zero.ntpf"));
    for (const char* name : {"pipe.ntpf", "zero.ntpf"}) {
        SCOPED_TRACE(name);
        // Both names are refused by the kind of file they lead to, before any content is read. For
        // the link it is the target that counts, since a link to a regular file is one a user may
        // well import.
        prompter.expectOpenFile(dir + "/" + name);
        prompter.expectMessage(QString("%1 is not a regular file").arg(name), fw::IDOK);
        prompter.expectDialog("CParameterDlg", QDialog::Rejected, [](QDialog& d) {
            EXPECT_EQ(static_cast<CParameterDlg&>(d).list()->rowCount(), 0);
        });
        frame->ribbon()->trigger(ID_BTN_PARM_IMPORT);
    }
}

TEST_F(ParameterDlgTest, TheIndexColumnShowsWholeIndexesInBothModes)
{
    connect(0x20000001);
    fillStore();
    const std::string file = exportTo(dir + "/index");
    for (const int mode : {kParameterExport, kParameterImport}) {
        SCOPED_TRACE(mode);
        if (mode == kParameterImport)
            prompter.expectMessage("Parameters are identical", fw::IDOK);
        auto dlg = open(mode, dir + "/index.ntpf");
        CListCtrlEx* list = dlg->list();
        ASSERT_GT(list->rowCount(), 0);
        ASSERT_GE(rowOf(*dlg, 0x2000, 0), 0);
        // Every cell's text beside its check box (the view's own measure of its rows), and the
        // title, fit the column.
        const QAbstractItemView& view = *list;
        // Measured through the base class because the table view makes this function protected,
        // while the base class keeps it public.
        EXPECT_GE(list->columnWidth(0), view.sizeHintForColumn(0));
        EXPECT_GE(list->columnWidth(0), list->horizontalHeader()->sectionSizeHint(0));
    }
}

// The download keeps the device it was asked about: another drive selected while its question is
// open (the poll and the device tree run inside the message box) gets nothing, and the dialog
// says that nothing was written, since what it would write was decided for the first device.
TEST_F(ParameterDlgTest, ADownloadWritesNothingWhenAnotherDriveWasSelectedDuringItsQuestion)
{
    lib.objects.clear();
    connectNodes({apptest::FakeNode{0x20000001}, apptest::FakeNode{0x20000001}});
    // Two nodes of two axes each: drives 0 and 1 belong to the first device, 2 and 3 to the
    // second. Selecting 2 therefore changes the device and not just the axis.
    ASSERT_EQ(session().drives().size(), 4u);
    fillStore();
    exportTo(dir + "/first");
    prompter.expectMessage("Parameters are identical", fw::IDOK);
    auto dlg = open(kParameterImport, dir + "/first.ntpf");

    // Selects the second device's first axis when the question shows.
    struct SelectingPrompter : fw::ScriptedPrompter {
        using ScriptedPrompter::ScriptedPrompter;
        int MessageBox(QWidget* parent, const QString& text, const QString& caption,
                       unsigned flags) override
        {
            // The selection changes before the scripted Yes is returned, so the download resumes
            // with an answer that was given for the first device.
            if (text.contains("download the changed parameters"))
                select();
            return ScriptedPrompter::MessageBox(parent, text, caption, flags);
        }
        std::function<void()> select;
    } selecting{[](const QString& m) { ADD_FAILURE() << m.toStdString(); }};
    selecting.select = [this] { ASSERT_TRUE(session().Select(2)); };
    selecting.expectMessage("Do you want to download the changed parameters", fw::IDYES)
        .expectMessage("Another drive was selected while the question was open. Nothing was "
                       "written.",
                       fw::IDOK);
    fw::setPrompter(&selecting);
    lib.transfers.clear();
    bus.clearAccesses();
    dlg->OnDownloadData();
    runJob(dlg->rowJob());
    // The local prompter is destroyed at the end of this test, so the fixture's one must be back
    // in place before that.
    fw::setPrompter(&prompter);
    EXPECT_TRUE(selecting.allAnswered());
    EXPECT_EQ(session().currentNode(), 1);
    // Parameter rows travel through the library and control words over the bus, so both records
    // are searched. Reads are allowed; a write to either device would fail the test.
    for (const ObjectTransfer& t : lib.transfers)
        EXPECT_FALSE(t.write) << "node " << t.node << std::hex << " 0x" << t.index;
    for (const auto& a : bus.accesses())
        EXPECT_NE(a.kind, drivemodel::testing::AccessKind::Write)
            << "device " << a.driveIndex + 1 << std::hex << " 0x" << a.index;
    dlg.reset();
    frame->OnDisconnect();
}
