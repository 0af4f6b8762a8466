// The object list over a scripted library: reads by type, edits and ticks, refusals in the
// download, the axis copy, and the row job that a stop message or a dead link ends.
#include "app/session/session_messages.h"
#include "app/session/drive_session.h"
#include "app/parameters/list_ctrl_ex.h"
#include "app/parameters/object_list_dlg.h"
#include "app/parameters/parameter_values.h"
#include "tests/app/dialog_fixture.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <set>

using namespace app::session;
using namespace app::parameters;

using apptest::FakeObject;
using apptest::ObjectTransfer;

namespace {

// Drives the object list dialog against a scripted drive library and a fake bus, and checks what
// the cells show and what traffic went out. Tests connect first, then fill the store, then show a
// group, because a read or write job works on the rows of the shown group. The dialog's work runs
// as a row job in timer slices: runJob carries it to its end, while FireTimer runs one slice so
// that a test can interrupt it halfway. Messages are queued with expectMessage before the step
// that raises them.
class ObjectListTest : public apptest::DialogFixture {
protected:
    CObjectListDlg* dlg() const { return frame->objectList(); }
    CListCtrlEx* list() const { return dlg()->list(); }
    // Shows the dialog on a group and reads it to the end.
    void showGroup(int group)
    {
        // The combo box's signal would start a read of its own, so it is blocked and the read is
        // started once, explicitly, below.
        const QSignalBlocker block(dlg()->groupBox());
        dlg()->groupBox()->setCurrentIndex(group);
        // OnObjectDic toggles the dialog: on a visible one it would hide it and end its job. It is
        // therefore used only to show a hidden dialog, and a visible one is told of the new group
        // directly.
        if (dlg()->isVisible())
            dlg()->OnSelchangeGroup();
        else
            frame->windowCommands().OnObjectDic();
        // A failed ASSERT leaves only this helper; the calling test goes on with its next line.
        ASSERT_TRUE(dlg()->isVisible());
        runJob(dlg()->rowJob());
    }
    // A fresh two-axis drive, its backup group shown and read, both axes' control words 0.
    void showBackupGroupOfTwoAxes()
    {
        // Objects of an earlier case would otherwise keep their values, as callers run this once
        // for each case in a loop.
        lib.objects.clear();
        connect(0x20000001);
        fillStore();
        showGroup(20);
        // 0x27FF is the first axis's control word and 0x2FFF, 0x800 further, the second's.
        // Starting both at 0 means that bits found set later were set by the job under test.
        for (Uint16 word : {0x27FF, 0x2FFF})
            bus.setValue(word, 0, 0);
    }
    // Finds a row by the text of its first two columns, so 0x6081 sub 0 is looked up as "0x6081"
    // and "0x00". Returns -1 when the shown group has no such row.
    int rowOf(uint16_t index, uint8_t sub) const
    {
        const QString i = QString::asprintf("0x%04X", index);
        const QString s = QString::asprintf("0x%02X", sub);
        for (int r = 0; r < list()->rowCount(); ++r)
            if (list()->ItemText(r, 0) == i && list()->ItemText(r, 1) == s)
                return r;
        return -1;
    }
    std::vector<ObjectTransfer> writesTo(uint16_t lo, uint16_t hi) const
    {
        std::vector<ObjectTransfer> out;
        for (const ObjectTransfer& t : lib.writes())
            if (t.index >= lo && t.index <= hi)
                out.push_back(t);
        return out;
    }
};

} // namespace

TEST_F(ObjectListTest, ReadsEveryValueByItsType)
{
    connect(0x20000001);
    fillStore();
    lib.object(0, 0x5004, 1)->bits = 0x0A010203;
    // This one object refuses its read with an abort code. Its row must show "-" and the read must
    // go on to the rows after it.
    lib.object(0, 0x6081, 0)->result = -1000;
    lib.object(0, 0x6081, 0)->abortCode = 0x06010000;
    const int linesBefore = frame->outputWnd()->lineCount();
    showGroup(0);

    const SdoInfoList& table = *session().drives()[0]->GetObjectList(0);
    ASSERT_EQ(list()->rowCount(), static_cast<int>(table.size()));
    int texts = 0;
    for (int r = 0; r < list()->rowCount(); ++r) {
        const CanOpenSdoInfo& e = table[static_cast<std::size_t>(r)];
        const QString shown = list()->ItemText(r, 3);
        if (e.m_index == 0x6081) {
            EXPECT_EQ(shown, "-");
        } else if (e.m_index == 0x5004) {
            // Only sub-index 1 was given a known address above, so the other sub-indexes of 0x5004
            // are not compared.
            if (e.m_subIndex == 1) {
                // The address is packed high byte first: 0x0A010203 is 0A, 01, 02, 03 and reads
                // 10.1.2.3.
                EXPECT_EQ(shown, "10.1.2.3");
            }
        } else if (e.m_readType < 1 || e.m_readType > 9) {
            ++texts;
            EXPECT_EQ(shown, "") << std::hex << e.m_index; // texts are never read
        } else if (e.m_index != 0x1018) {
            const uint32_t bits = lib.object(0, e.m_index, e.m_subIndex)->bits;
            // The store holds raw 32-bit patterns. Types 1, 4 and 7 are sign-extended from 8, 16
            // and 32 bits, so 0xFFFF as type 4 becomes -1; the other types keep the unsigned
            // value.
            int64_t v = bits;
            if (e.m_readType == 1)
                v = static_cast<int8_t>(bits);
            else if (e.m_readType == 4)
                v = static_cast<int16_t>(bits);
            else if (e.m_readType == 7)
                v = static_cast<int32_t>(bits);
            EXPECT_EQ(shown.toStdString(), app::parameters::FormatValue(e.m_readType, v))
                << std::hex << e.m_index << ":" << int(e.m_subIndex);
        }
        EXPECT_EQ(list()->ItemText(r, 6), e.m_writeType == 0 ? "RO" : "RW");
    }
    // Without at least one text row in the group, the checks on texts would pass without having
    // tested anything.
    EXPECT_GT(texts, 0);
    // An empty cell alone does not prove that a text was left unread, so the recorded transfers
    // are matched against the table too. Transfers for objects outside this group are ignored.
    for (const ObjectTransfer& t : lib.transfers) {
        for (const CanOpenSdoInfo& e : table) {
            if (e.m_index == t.index && e.m_subIndex == t.subIndex) {
                EXPECT_TRUE(e.m_readType >= 1 && e.m_readType <= 9);
            }
        }
    }
    // One log line: the abort.
    EXPECT_EQ(frame->outputWnd()->lineCount(), linesBefore + 1);
    EXPECT_TRUE(frame->outputWnd()->description(0).contains("0x6081"));
    // With the job over, Stop is hidden again and Download, button 1022, can be used.
    EXPECT_FALSE(dlg()->stopButton()->isVisible());
    EXPECT_TRUE(dlg()->button(1022)->isEnabled());
}

TEST_F(ObjectListTest, EditsTickTheRowAndTheHeaderTogglesAll)
{
    connect(0x10000001);
    fillStore();
    showGroup(4);
    ASSERT_GT(list()->rowCount(), 2);
    // The fields are row, column and new text; column 3 holds the value. The message carries the
    // address of this local, which must stay alive until SendMessage returns.
    ListItemEdit value{1, 3, "5"};
    fw::SendMessage(dlg(), WM_LIST_ITEM_EDITED, 1019, reinterpret_cast<fw::LPARAM>(&value));
    EXPECT_TRUE(list()->GetCheck(1));
    // Column 2 is the name, and an edit there must not mark the row for download.
    ListItemEdit other{2, 2, "x"};
    fw::SendMessage(dlg(), WM_LIST_ITEM_EDITED, 1019, reinterpret_cast<fw::LPARAM>(&other));
    EXPECT_FALSE(list()->GetCheck(2));

    // Row 1 is ticked and row 2 is not, so the first header click starts from a mixed state and
    // must tick every row.
    dlg()->OnColumnClick(0);
    for (int r = 0; r < list()->rowCount(); ++r)
        EXPECT_TRUE(list()->GetCheck(r));
    // The second click unticks them all, and it does so from another column: the toggle does not
    // depend on which header was clicked.
    dlg()->OnColumnClick(3);
    for (int r = 0; r < list()->rowCount(); ++r)
        EXPECT_FALSE(list()->GetCheck(r));
}

TEST_F(ObjectListTest, DownloadWritesTickedRowsAndRefusesBadText)
{
    connect(0x20000001);
    fillStore();
    showGroup(0);
    struct Case {
        uint16_t index;
        uint8_t sub;
        const char* text;
        bool written;
        uint32_t bits;
    };
    // Rows with written set must reach the drive with exactly these bits; the others hold text
    // that does not parse or does not fit the type. 0x607A stands here twice but is one row, so
    // the text set last replaces the earlier one.
    const Case cases[] = {
        {0x6081, 0, "4294967295", true, 0xFFFFFFFF},  // uint32: exact
        {0x607A, 0, "-2147483648", true, 0x80000000}, // int32 minimum
        {0x5004, 1, "192.168.1", true, 0xC0A80100},   // dotted, zero fill
        {0x6083, 0, "-", false, 0},
        {0x6084, 0, "12ab", false, 0},
        {0x607A, 0, "2147483648", false, 0}, // one beyond the int32 range
        {0x5004, 2, "256.1.1.1", false, 0},
    };
    std::vector<std::pair<int, QString>> refused;
    for (const Case& c : cases) {
        const int row = rowOf(c.index, c.sub);
        ASSERT_GE(row, 0) << std::hex << c.index;
        list()->SetItemText(row, 3, c.text);
        list()->SetCheck(row, true);
        // 0x607A is left out because its row gets a valid text again before the download, so no
        // message is due for it.
        if (!c.written && c.index != 0x607A)
            refused.emplace_back(row, list()->ItemText(row, 2));
    }
    // Two texts for 0x607A: the valid one stands, the one beyond the range is checked above.
    list()->SetItemText(rowOf(0x607A, 0), 3, "-2147483648");
    // Takes the first read-only row that shows a value, so that its refusal comes from the access
    // right and not from an empty cell.
    const int readOnly = [&] {
        for (int r = 0; r < list()->rowCount(); ++r)
            if (list()->ItemText(r, 6) == "RO" && list()->ItemText(r, 3) != "")
                return r;
        return -1;
    }();
    ASSERT_GE(readOnly, 0);
    list()->SetCheck(readOnly, true);
    refused.emplace_back(readOnly, list()->ItemText(readOnly, 2));
    // The download goes through the rows from top to bottom, so the messages are queued by row
    // number and not in the order of the case table.
    std::sort(refused.begin(), refused.end());
    // Forgets the transfers of the first read, so that only the download's own are counted below.
    lib.transfers.clear();
    for (const auto& [row, name] : refused)
        prompter.expectMessage(QString("Can't set the property(%1)").arg(name), fw::IDOK);
    dlg()->OnDownload();
    runJob(dlg()->rowJob());

    const auto writes = lib.writes();
    // Only 0x5004 sub 1, 0x607A and 0x6081 are written. A refused row sends nothing and does not
    // stop the rows after it.
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[0].index, 0x5004); // table order
    // 192, 168 and 1 are C0, A8 and 01, and the missing fourth part becomes 00.
    EXPECT_EQ(writes[0].bits, 0xC0A80100u);
    // 4294967295 is the largest uint32; a conversion through a signed 32-bit value could not hold
    // it.
    EXPECT_EQ(lib.object(0, 0x6081, 0)->bits, 0xFFFFFFFFu);
    EXPECT_EQ(lib.object(0, 0x607A, 0)->bits, 0x80000000u);
    // Read back: the written rows show the drive's value again, the rows stay ticked.
    EXPECT_EQ(list()->ItemText(rowOf(0x5004, 1), 3), "192.168.1.0");
    EXPECT_TRUE(list()->GetCheck(rowOf(0x6081, 0)));
}

TEST_F(ObjectListTest, FailedWriteShowsTheAbortAndGoesOn)
{
    connect(0x10000001);
    fillStore();
    showGroup(0);
    // The refusal is set only after the group was read, so the row still holds a valid value and
    // it is the write that fails.
    lib.object(0, 0x6081, 0)->result = -1000;
    lib.object(0, 0x6081, 0)->abortCode = 0x06090030;
    list()->SetCheck(rowOf(0x6081, 0), true);
    list()->SetCheck(rowOf(0x6083, 0), true);
    prompter.expectMessage("Can't set the property(Profile Velocity) [Abort Code : 0x06090030]",
                           fw::IDOK);
    dlg()->OnDownload();
    runJob(dlg()->rowJob());
    // The refused write counts as a transfer as well, so two writes mean that 0x6083 was still
    // tried after the abort on 0x6081.
    EXPECT_EQ(lib.writes().size(), 2u);
    EXPECT_TRUE(frame->outputWnd()->description(0).contains("0x6081"));
}

// A write nobody answered is no refusal to show: the download ends there with one message and
// the session hears of the lost link.
TEST_F(ObjectListTest, AnUnansweredWriteEndsTheDownloadWithOneMessage)
{
    connect(0x10000001);
    fillStore();
    showGroup(0);
    list()->SetCheck(rowOf(0x6081, 0), true);
    list()->SetCheck(rowOf(0x6083, 0), true);
    // linkResult makes every transfer go unanswered, unlike the result of a single object, which
    // is the drive's own refusal. It is set after the group was read, so that the download is the
    // first to meet it.
    lib.linkResult = -5;
    lib.transfers.clear();
    // Neither ticked row was written: the read-backs are no rows of their own.
    prompter.expectMessage("The drive does not answer: 2 of 2 rows were not done.", fw::IDOK);
    QTest::mouseClick(dlg()->button(1022), Qt::LeftButton);
    runJob(dlg()->rowJob());
    // The one transfer is the first write. Neither the second row nor a read-back is tried on a
    // silent link, and the row that was tried counts as not done, hence 2 of 2.
    EXPECT_EQ(lib.transfers.size(), 1u);
    EXPECT_TRUE(session().linkLost());
}

TEST_F(ObjectListTest, SaveRunsTheFlashWriteWithItsQuestionAndResult)
{
    connect(0x10000001);
    fillStore();
    showGroup(0);
    // Answering No must end the action at once: no flash write and no result message.
    prompter.expectMessage("drive FALSH memory?", fw::IDNO);
    QTest::mouseClick(dlg()->button(2004), Qt::LeftButton);
    EXPECT_EQ(lib.saves, 0);
    prompter.expectMessage("drive FALSH memory?", fw::IDYES);
    prompter.expectMessage("Writing all parameters to FLASH is completed.", fw::IDOK);
    QTest::mouseClick(dlg()->button(2004), Qt::LeftButton);
    EXPECT_EQ(lib.saves, 1);
}

TEST_F(ObjectListTest, CopyButtonsOnlyInTheBackupGroupOfAMultiAxisDrive)
{
    connect(0x20000001);
    fillStore();
    showGroup(20);
    // isVisibleTo asks whether the button would show if the dialog did, so the answer does not
    // depend on the dialog being on screen. Button 1001 copies from the first axis, 1002 from the
    // second.
    EXPECT_TRUE(dlg()->button(1001)->isVisibleTo(dlg()));
    EXPECT_FALSE(dlg()->button(1002)->isVisibleTo(dlg()));
    ASSERT_TRUE(session().Select(1));
    // Selecting another drive object does not by itself change the list in this test; the refresh
    // message makes the dialog rebuild for it and start a new read.
    fw::SendMessage(dlg(), WM_VIEW_REFRESH);
    runJob(dlg()->rowJob());
    EXPECT_FALSE(dlg()->button(1001)->isVisibleTo(dlg()));
    EXPECT_TRUE(dlg()->button(1002)->isVisibleTo(dlg()));
    // The signal is not blocked here, so the change of group starts the read that runJob then
    // finishes.
    dlg()->groupBox()->setCurrentIndex(4);
    runJob(dlg()->rowJob());
    EXPECT_FALSE(dlg()->button(1001)->isVisibleTo(dlg()));
    EXPECT_FALSE(dlg()->button(1002)->isVisibleTo(dlg()));
}

TEST_F(ObjectListTest, AxisCopyTable)
{
    struct Case {
        const char* what;
        uint32_t code;
        int from; // selected drive object
        int direction;
        // Distance from a source object to its target on the other axis. Axes lie 0x800 apart, so
        // a copy to the axis below uses -0x800: from axis 3, 0x3710 goes to 0x2F10.
        int offset;
    };
    const Case cases[] = {
        {"two axes, 1 to 2", 0x20000001, 0, 2, 0x800},
        {"two axes, 2 to 1", 0x20000001, 1, 1, -0x800},
        {"four axes, from axis 2", 0x40000001, 1, 1, -0x800},
        {"four axes, from axis 3", 0x40000001, 2, 1, -0x800},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        lib.objects.clear();
        connect(c.code);
        ASSERT_TRUE(session().Select(c.from));
        fillStore();
        const uint16_t motionIndex = static_cast<uint16_t>(0x2710 + c.from * 0x800);
        // Next motion A of record 0 points at record 5 of the source axis.
        lib.setObject(0, motionIndex, 9, static_cast<uint32_t>(0x2715 + c.from * 0x800));
        showGroup(20);
        // The top four bits of the code give the number of axes: 0x40000001 >> 28 is 4.
        const unsigned axes = c.code >> 28;
        for (unsigned a = 0; a < axes; ++a)
            bus.setValue(static_cast<Uint16>(0x27FF + a * 0x800), 0, 0x10 * (a + 1));
        lib.transfers.clear();
        bus.clearAccesses();
        prompter.expectMessage("Do you want to download the changed parameters", fw::IDYES);
        prompter.expectMessage("Download Completed", fw::IDOK);
        if (c.direction == 1)
            dlg()->OnAxis2To1();
        else
            dlg()->OnAxis1To2();
        runJob(dlg()->rowJob());

        const auto writes = lib.writes();
        ASSERT_FALSE(writes.empty());
        // Objects 0x5000 to 0x5FFE are common to the axes and must not be copied with the offset.
        // For -0x800 no write may fall in 0x4800 to 0x57FE.
        for (const ObjectTransfer& w : writes)
            EXPECT_FALSE(w.index >= 0x5000 + c.offset && w.index <= 0x5FFE + c.offset)
                << std::hex << w.index;
        // Every writable row but the common objects reaches the target axis's object.
        std::set<std::pair<uint16_t, uint8_t>> written;
        for (const ObjectTransfer& w : writes)
            written.insert({w.index, w.subIndex});
        const auto& source =
            *session().drives()[static_cast<std::size_t>(c.from)]->GetObjectList(20);
        for (const CanOpenSdoInfo& e : source) {
            // Read-only rows cannot be written and common objects have no counterpart on the other
            // axis, so neither is expected.
            if (e.m_writeType == 0 || (e.m_index >= 0x5000 && e.m_index <= 0x5FFE))
                continue;
            EXPECT_TRUE(written.count({static_cast<uint16_t>(e.m_index + c.offset), e.m_subIndex}))
                << std::hex << e.m_index << ":" << int(e.m_subIndex);
        }
        const uint16_t targetMotion = static_cast<uint16_t>(motionIndex + c.offset);
        ASSERT_NE(lib.object(0, targetMotion, 9), nullptr);
        // From axis 2 to axis 1 the pointer 0x2F15 becomes 0x2715; from axis 1 to axis 2, 0x2715
        // becomes 0x2F15.
        EXPECT_EQ(lib.object(0, targetMotion, 9)->bits,
                  static_cast<uint32_t>(0x2715 + (c.from * 0x800) + c.offset));
        // Every axis ends with its own control word, the link bit and bits 0 and 1.
        for (unsigned a = 0; a < axes; ++a)
            EXPECT_EQ(bus.value(static_cast<Uint16>(0x27FF + a * 0x800), 0),
                      0x8003u | (0x10 * (a + 1)))
                << a;
        // Ends the session so that the next case can connect a drive with another number of axes.
        frame->OnDisconnect();
    }
}

TEST_F(ObjectListTest, AControlWordThatCannotBeReadStopsTheCopyBeforeAnyWrite)
{
    connect(0x20000001);
    fillStore();
    showGroup(20);
    // Only the second axis's word fails. The first can be read, so this shows that all words are
    // read before any of them is changed.
    bus.fail(drivemodel::testing::AccessKind::Read, 0x2FFF, 0, -5);
    lib.transfers.clear();
    bus.clearAccesses();
    prompter.expectMessage("Do you want to download the changed parameters", fw::IDYES);
    prompter.expectMessage("Can't read the Advanced Control Word", fw::IDOK);
    dlg()->OnAxis1To2();
    // There is no runJob before this: the copy gives up inside OnAxis1To2, before a row job is
    // started.
    EXPECT_FALSE(dlg()->rowJob().Running());
    EXPECT_TRUE(lib.writes().empty());
    // The control words go over the bus and not through the library, so an empty write list alone
    // would not show that they were left alone.
    for (const auto& a : bus.accesses())
        EXPECT_NE(a.kind, drivemodel::testing::AccessKind::Write);
}

TEST_F(ObjectListTest, StopMessageMidJobEndsAllTraffic)
{
    connect(0x20000001);
    fillStore();
    // One timer call now handles five rows, which leaves the job unfinished after a single
    // FireTimer.
    RowJob::SetRowsPerSlice(5);
    const QSignalBlocker block(dlg()->groupBox());
    dlg()->groupBox()->setCurrentIndex(0);
    frame->windowCommands().OnObjectDic();
    ASSERT_TRUE(dlg()->rowJob().Running());
    dlg()->rowJob().FireTimer(CObjectListDlg::kRowJobTimer);
    EXPECT_EQ(dlg()->progressLabel()->text(), QString("5 / %1").arg(list()->rowCount()));
    EXPECT_FALSE(dlg()->button(1020)->isEnabled());
    // The count at the moment of the stop; a single transfer more would mean that the job outlived
    // it.
    const std::size_t seen = lib.transfers.size();
    fw::SendMessage(dlg(), WM_VIEW_STOP);
    EXPECT_FALSE(dlg()->rowJob().Running());
    // False means that no timer was left to run, so a late tick cannot take the job up again.
    EXPECT_FALSE(dlg()->rowJob().FireTimer(CObjectListDlg::kRowJobTimer));
    EXPECT_EQ(lib.transfers.size(), seen);
    EXPECT_TRUE(dlg()->button(1020)->isEnabled());
}

TEST_F(ObjectListTest, DeadLinkStopsTheJobWithOneMessage)
{
    connect(0x20000001);
    fillStore();
    lib.linkResult = -5;
    const QSignalBlocker block(dlg()->groupBox());
    dlg()->groupBox()->setCurrentIndex(4);
    const int linesBefore = frame->outputWnd()->lineCount();
    prompter.expectMessage("Reading stopped", fw::IDOK);
    frame->windowCommands().OnObjectDic();
    runJob(dlg()->rowJob());
    // The first transfer nobody answered ends the reading and tells the session; it logs no
    // abort.
    EXPECT_EQ(lib.transfers.size(), 1u);
    EXPECT_TRUE(session().linkLost());
    EXPECT_EQ(frame->outputWnd()->lineCount(), linesBefore);
    // expectMessage is given only a part of the text, so the whole sentence with its counts is
    // compared here.
    const QString text = prompter.seen().back().text;
    EXPECT_EQ(text, QString("Reading stopped: the drive does not answer; 0 of %1 rows read.")
                        .arg(list()->rowCount()));
}

// The frame's stop for a link someone else found silent ends the reading: the list says why once
// the stop is through, not inside it; a stop of a link that answers ends it without a word.
TEST_F(ObjectListTest, AStopForASilentLinkEndsTheReadWithItsReason)
{
    connect(0x20000001);
    fillStore();
    RowJob::SetRowsPerSlice(5);
    const QSignalBlocker block(dlg()->groupBox());
    dlg()->groupBox()->setCurrentIndex(0);
    // The answering pass goes first, because LinkLost marks the session's link and nothing in this
    // loop connects again.
    for (const bool silent : {false, true}) {
        SCOPED_TRACE(silent ? "silent" : "answering");
        frame->windowCommands().OnObjectDic();
        ASSERT_TRUE(dlg()->rowJob().Running());
        dlg()->rowJob().FireTimer(CObjectListDlg::kRowJobTimer);
        if (silent)
            session().LinkLost();
        // The number of prompts before the stop; it must be unchanged right after SendMessage
        // returns, as a message box inside the stop would hold up the frame.
        const std::size_t prompts = prompter.seen().size();
        fw::SendMessage(dlg(), WM_VIEW_STOP);
        EXPECT_FALSE(dlg()->rowJob().Running());
        EXPECT_EQ(prompter.seen().size(), prompts);
        int read = 0; // of the slice's five rows, texts are not read
        for (int r = 0; r < 5; ++r)
            read += !list()->ItemText(r, 3).isEmpty() && list()->ItemText(r, 3) != "-";
        ASSERT_GT(read, 0);
        if (silent)
            prompter.expectMessage(
                QString("Reading stopped: the drive does not answer; %1 of %2 rows read.")
                    .arg(read)
                    .arg(list()->rowCount()),
                fw::IDOK);
        // Lets the postponed message run. For a link that answers, this also shows that nothing
        // was postponed.
        QApplication::processEvents();
        EXPECT_TRUE(prompter.allAnswered());
        EXPECT_EQ(prompter.seen().size(), prompts + (silent ? 1 : 0));
        frame->windowCommands().OnObjectDic(); // hides it
    }
}

TEST_F(ObjectListTest, HidingStopsTheJobAndTheStopButtonTellsWhatWasWritten)
{
    connect(0x20000001);
    fillStore();
    showGroup(4);
    RowJob::SetRowsPerSlice(2);
    for (int r = 0; r < list()->rowCount(); ++r)
        list()->SetCheck(r, true);
    // One slice of two rows is written before Stop is clicked, so the message must say 2 whatever
    // the length of the list.
    dlg()->OnDownload();
    dlg()->rowJob().FireTimer(CObjectListDlg::kRowJobTimer);
    prompter.expectMessage(
        QString("Download stopped: 2 of %1 rows written.").arg(list()->rowCount()), fw::IDOK);
    dlg()->stopButton()->click();
    EXPECT_FALSE(dlg()->rowJob().Running());

    // A second job, this time a read, to show that hiding the dialog ends it as well.
    dlg()->ReadValues();
    ASSERT_TRUE(dlg()->rowJob().Running());
    frame->windowCommands().OnObjectDic(); // hides
    EXPECT_FALSE(dlg()->rowJob().Running());
}

TEST_F(ObjectListTest, EnterAndEscapeDoNotCloseIt)
{
    connect(0x10000001);
    fillStore();
    showGroup(4);
    // By default a QDialog closes on Escape, and Enter clicks its default button, which could
    // start a download nobody asked for.
    for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
        QTest::keyClick(dlg(), key);
        EXPECT_TRUE(dlg()->isVisible()) << key;
    }
    EXPECT_TRUE(lib.writes().empty()); // Enter pressed no Download
}

TEST_F(ObjectListTest, HidingOrAStopMessageEndsADownloadOrCopyAsStopDoes)
{
    enum class Job { Download, Copy };
    struct Case {
        const char* what;
        Job job;
        bool hide; // else the frame's stop message
    };
    const Case cases[] = {
        {"copy, hidden", Job::Copy, true},
        {"copy, stop message", Job::Copy, false},
        {"download, hidden", Job::Download, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh drive for each case, as the copy before it changed the control words and the
        // target axis's objects.
        showBackupGroupOfTwoAxes();
        bus.clearAccesses();
        RowJob::SetRowsPerSlice(2);
        if (c.job == Job::Copy) {
            prompter.expectMessage("Do you want to download the changed parameters", fw::IDYES);
            QTest::mouseClick(dlg()->button(1001), Qt::LeftButton);
        } else {
            for (int r = 0; r < list()->rowCount(); ++r)
                list()->SetCheck(r, true);
            QTest::mouseClick(dlg()->button(1022), Qt::LeftButton);
        }
        ASSERT_TRUE(dlg()->rowJob().Running());
        dlg()->rowJob().FireTimer(CObjectListDlg::kRowJobTimer);
        // The total is left out because the number of rows does not matter here; the two rows of
        // the one slice do.
        prompter.expectMessage("Download stopped: 2 of ", fw::IDOK);
        if (c.hide)
            frame->windowCommands().OnObjectDic();
        else
            fw::SendMessage(dlg(), WM_VIEW_STOP);
        EXPECT_FALSE(dlg()->rowJob().Running());
        // A copy leaves every axis with its closing word.
        for (Uint16 word : {0x27FF, 0x2FFF})
            EXPECT_EQ(bus.value(word, 0).value_or(0) & 3u, c.job == Job::Copy ? 3u : 0u)
                << std::hex << word;
        // The slice size is static and outlives the job, so it is put back before the next case
        // shows its group.
        RowJob::SetRowsPerSlice(0);
        frame->OnDisconnect();
        // showGroup chooses its path by whether the dialog is visible; hidden, the next case opens
        // it through the frame's command again.
        dlg()->hide();
    }
}

// Minimizing the dialog hides it without ending it: a copy or a read goes on to its end, and so
// does one minimized before it starts.
TEST_F(ObjectListTest, AMinimizedDialogFinishesItsJob)
{
    enum class Job { Copy, Read };
    const struct {
        const char* what;
        Job job;
    } cases[] = {{"copy", Job::Copy}, {"read", Job::Read}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        showBackupGroupOfTwoAxes();
        // A read fills every value cell again.
        const int rows = list()->rowCount();
        if (c.job == Job::Read) {
            // Emptied by hand so that a cell still empty at the end reveals a row the minimized
            // read never reached.
            for (int r = 0; r < rows; ++r)
                list()->SetItemText(r, 3, QString());
        }
        RowJob::SetRowsPerSlice(2);
        if (c.job == Job::Copy) {
            prompter.expectMessage("Do you want to download the changed parameters", fw::IDYES);
            QTest::mouseClick(dlg()->button(1001), Qt::LeftButton);
        } else {
            QTest::mouseClick(dlg()->button(1020), Qt::LeftButton);
        }
        ASSERT_TRUE(dlg()->rowJob().Running());
        dlg()->rowJob().FireTimer(CObjectListDlg::kRowJobTimer);
        dlg()->setWindowState(Qt::WindowMinimized);
        // The window state change reaches the dialog as events, so they are delivered before the
        // job is checked.
        QApplication::processEvents();
        ASSERT_TRUE(dlg()->isMinimized());
        EXPECT_TRUE(dlg()->rowJob().Running());
        // Only a copy reports its end; the message is queued after minimizing, so an earlier end
        // would not find it.
        if (c.job == Job::Copy)
            prompter.expectMessage("Download Completed", fw::IDOK);
        runJob(dlg()->rowJob());
        if (c.job == Job::Copy) {
            for (Uint16 word : {0x27FF, 0x2FFF})
                EXPECT_EQ(bus.value(word, 0).value_or(0) & 3u, 3u) << std::hex << word;
        }
        int empty = 0;
        for (int r = 0; r < rows; ++r)
            empty += list()->ItemText(r, 3).isEmpty() ? 1 : 0;
        EXPECT_EQ(empty, 0);
        dlg()->setWindowState(Qt::WindowNoState);
        QApplication::processEvents();
        // Restored, the dialog is on screen again without the frame's command: minimizing did not
        // count as closing it.
        EXPECT_TRUE(dlg()->isVisible());
        RowJob::SetRowsPerSlice(0);
        frame->OnDisconnect();
        dlg()->hide();
    }
}
