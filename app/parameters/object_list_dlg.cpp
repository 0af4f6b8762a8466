/*
 * Shows one object group of the selected drive as a table, reads its values, writes the ticked
 * rows back and copies an axis' rows to the neighbouring axis. OnSelchangeGroup fills m_entries
 * and the list in the same order, so a row number is valid in both; the row steps rely on that.
 * Reading, downloading and copying run as row jobs on m_job, where a step handles one row and a
 * finish handler reports the end. SetBusy locks the controls meanwhile, and m_writing tells EndJob
 * which kind of job it ends. An old job must be ended before m_entries, the flag or the lock
 * changes.
 */
#include "app/parameters/object_list_dlg.h"

#include "app/parameters/list_ctrl_ex.h"
#include "app/parameters/parameter_download.h"
#include "app/parameters/parameter_values.h"
#include "app/session/comm_library.h"
#include "app/session/drive_session.h"
#include "app/session/session_log.h"
#include "app/session/session_messages.h"
#include "drivemodel/device_manager.h"
#include "framework/prompter.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace app::parameters {

namespace {

// Position of "Value" in the titles given to SetColumns; reading, writing and the edit report all
// address the cell through it.
constexpr int kValueColumn = 3;
// Position in the group box at which the axis copy buttons can appear.
constexpr int kGroupBackup = 20;

// Why a read of the rows ended before its last row.
QString ReadStoppedText(std::size_t read, std::size_t total)
{
    return QString("Reading stopped: the drive does not answer; %1 of %2 rows read.")
        .arg(read)
        .arg(total);
}

} // namespace

// Name and range become strings of the record itself. The order in which OnSelchangeGroup calls
// this for the table's entries sets the row numbers.
ParameterRecord RecordFromEntry(const CanOpenSdoInfo& entry)
{
    ParameterRecord r;
    r.index = entry.m_index;
    r.subIndex = entry.m_subIndex;
    r.readType = entry.m_readType;
    r.writeType = entry.m_writeType;
    r.name = std::string(entry.m_name);
    r.unit = entry.m_unit;
    r.range = std::string(entry.m_range);
    return r;
}

// Builds the controls, and connects the group box late so that filling it starts no reading. The
// rows come later, from OnShown, a refresh message or a change of group.
CObjectListDlg::CObjectListDlg(session::DriveSession& session, QWidget* owner,
                               std::function<void()> storeParameters)
    : QDialog(owner), fw::MessageReceiver("CObjectListDlg"), m_session(session),
      m_storeParameters(std::move(storeParameters)), m_buttons(this), m_job(kRowJobTimer)
{
    setObjectName("CObjectListDlg");
    setWindowTitle("Object List");
    setModal(false);
    resize(900, 600);

    auto* top = new QHBoxLayout;
    auto* groupLabel = new QLabel("Object Group", this);
    m_group = new QComboBox(this);
    m_group->setAccessibleName("Object Group");
    groupLabel->setBuddy(m_group);
    for (const auto& g : ObjectGroupNames)
        m_group->addItem(QString::fromLatin1(g.name.data(), static_cast<qsizetype>(g.name.size())));
    // Still unconnected here, so this choice does not run OnSelchangeGroup while the list is
    // missing.
    m_group->setCurrentIndex(4);
    m_upload = m_buttons.Add(1020, "Upload", [this] { ReadValues(); });
    m_download = m_buttons.Add(1022, "Download", [this] { OnDownload(); });
    m_save = m_buttons.Add(2004, "Save", [this] { OnSaveFlash(); });
    m_axis1To2 = m_buttons.Add(1001, "Axis1->2", [this] { OnAxis1To2(); });
    m_axis2To1 = m_buttons.Add(1002, "Axis2->1", [this] { OnAxis2To1(); });
    top->addWidget(groupLabel);
    top->addWidget(m_group, 1);
    m_buttons.AddTo(*top);

    m_list = MakeDialogList(kListId, this, this, "Object List", kValueColumn,
                            [this](int column) { OnColumnClick(column); });
    m_list->SetColumns({"Index", "SubIndex", "Item", "Value", "Unit", "Range", "Access"},
                       {80, 60, 240, 110, 100, 200, 60},
                       {Qt::AlignLeft, Qt::AlignLeft, Qt::AlignLeft, Qt::AlignRight, Qt::AlignLeft,
                        Qt::AlignLeft, Qt::AlignHCenter});

    auto* bottom = new QHBoxLayout;
    m_bar = MakeSessionJobBar(m_job, m_session, this);
    bottom->addWidget(m_bar.progress, 1);
    bottom->addWidget(m_bar.stop);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_list, 1);
    layout->addLayout(bottom);

    connect(m_group, &QComboBox::currentIndexChanged, this, [this] { OnSelchangeGroup(); });
    // Both stay hidden until OnSelchangeGroup finds the copy group on a drive with two or more
    // axes.
    m_axis1To2->hide();
    m_axis2To1->hide();
    // Comes last because it touches the buttons, the list and the job bar, which must exist by
    // then.
    SetBusy(false);
}

// The job is stopped while the members its finish handlers use are still alive. The list is a
// child widget, deleted only by the base class after this body, so it is detached here and cannot
// report an edit to a half-destroyed owner.
CObjectListDlg::~CObjectListDlg()
{
    m_job.Stop(RowJob::End::Cancelled);
    m_list->DetachOwner();
}

fw::LRESULT CObjectListDlg::OnMessage(unsigned msg, fw::WPARAM wParam, fw::LPARAM lParam)
{
    switch (msg) {
    // A hidden dialog skips the refresh; OnShown loads the group again.
    case session::WM_VIEW_REFRESH:
        if (isVisible())
            OnSelchangeGroup();
        return 0;
    case session::WM_VIEW_STOP:
        // The drive objects are freed right after this message: a copy writes its closing
        // words now.
        EndJob();
        return 0;
    case WM_LIST_ITEM_EDITED: {
        const auto* edit = reinterpret_cast<const ListItemEdit*>(lParam);
        // A report for the value column ticks its row, so the next Download includes it. The text
        // is not needed here, since the list has already stored it.
        if (wParam == static_cast<fw::WPARAM>(kListId) && edit && edit->column == kValueColumn)
            m_list->SetCheck(edit->row, true);
        return 0;
    }
    default: return 0;
    }
}

void CObjectListDlg::OnShown()
{
    // With a negative handle the list keeps the rows it has.
    if (m_session.handle() >= 0)
        OnSelchangeGroup();
}

void CObjectListDlg::keyPressEvent(QKeyEvent* event)
{
    // Neither Enter nor Escape closes the dialog.
    switch (event->key()) {
    // QDialog itself would press its default button on Enter and reject the dialog on Escape, so
    // these keys must not reach the base class.
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape: event->accept(); return;
    default: QDialog::keyPressEvent(event);
    }
}

void CObjectListDlg::hideEvent(QHideEvent* event)
{
    // A minimized window gets a spontaneous hide; only the dialog closed or hidden ends the job.
    if (!event->spontaneous())
        EndJob();
    QDialog::hideEvent(event);
}

// A writing job ends as Stopped, whose handlers tell how far it got; a reading ends as Cancelled,
// which is mostly silent. The flag must still describe the running job, so callers change
// m_writing only after this call.
void CObjectListDlg::EndJob()
{
    m_job.Stop(m_writing ? RowJob::End::Stopped : RowJob::End::Cancelled);
}

// Locking the group box and the list keeps the user from swapping the rows or changing texts and
// ticks that the running steps still use.
void CObjectListDlg::SetBusy(bool busy)
{
    for (QWidget* w : std::initializer_list<QWidget*>{m_group, m_upload, m_download, m_save,
                                                      m_axis1To2, m_axis2To1, m_list})
        w->setEnabled(!busy);
    m_bar.SetBusy(busy);
}

// For boxes opened from inside a row step: the job itself runs the prompt. Finish handlers call
// the prompter directly.
int CObjectListDlg::Ask(const QString& text, const QString& caption, unsigned flags)
{
    return m_job.Prompt([&] { return fw::prompter().MessageBox(this, text, caption, flags); });
}

// The index is passed apart from the entry because a copy writes to another index than the row
// shows. Code 0 means there is no abort to log, and an empty target has no axis to name.
void CObjectListDlg::LogAbort(const session::DeviceTarget& target, const ParameterRecord& entry,
                              uint16_t index, uint32_t abortCode)
{
    if (abortCode == 0 || !target)
        return;
    session::LogObjectAbort(m_session, *target.axis, index, entry.subIndex, abortCode,
                            FromStd(entry.name));
}

void CObjectListDlg::OnSelchangeGroup()
{
    // Must precede the rebuilding of m_entries, since the steps of a running job index into it.
    EndJob();
    auto drive = m_session.SelectedDrive();
    if (!drive)
        return;
    // An empty choice gives -1: the lookup then uses group 0, while the copy group test below
    // still sees -1 and fails.
    const int group = m_group->currentIndex();
    const SdoInfoList* table = drive->GetObjectList(static_cast<unsigned>(std::max(group, 0)));
    m_entries.clear();
    if (table) {
        for (const CanOpenSdoInfo& e : *table)
            m_entries.push_back(RecordFromEntry(e));
    }
    // Only the direction leading away from the selected axis is offered: axis index 0 shows
    // Axis1->2, a higher one Axis2->1.
    const bool copyGroup = group == kGroupBackup && drive->m_axisCount >= 2;
    m_axis1To2->setVisible(copyGroup && drive->AxisIndex() == 0);
    m_axis2To1->setVisible(copyGroup && drive->AxisIndex() != 0);

    // Ended before the rows go, so the edit can still store its text in an existing cell.
    m_list->EndEdit();
    m_list->setRowCount(0);
    for (const ParameterRecord& e : m_entries) {
        // Index 0x2001 with subindex 3 shows as "0x2001" and "0x03". The value cell stays empty
        // until ReadRow fills it.
        m_list->AddRow({QString::asprintf("0x%04X", e.index),
                        QString::asprintf("0x%02X", e.subIndex), FromStd(e.name), QString(),
                        FromStd(e.unit), FromStd(e.range),
                        e.writeType == odtables::kNotWritable ? "RO" : "RW"});
    }
    ReadValues();
}

// False tells the caller to give up. A failed count ends silently, while a count of zero is told
// to the user here.
bool CObjectListDlg::CheckDrives()
{
    int n = 0;
    if (session::commLibrary().GetNumberOfAxes(m_session.handle(), &n) != 0)
        return false;
    if (n == 0) {
        fw::prompter().MessageBox(this, "The handle of CANOpen is not created.", QString(),
                                  fw::MB_OK);
        return false;
    }
    return true;
}

// Reads one row into its value cell and hands the session's result to the job. A skipped text row
// returns 0 and leaves its cell alone; a failed read shows "-". The address object is read as a
// 32-bit number, whatever its table type, and shown dotted.
int CObjectListDlg::ReadRow(const session::DeviceTarget& target, std::size_t row, bool log)
{
    const ParameterRecord& e = m_entries[row];
    const bool address = e.index == kAddressObject;
    if (!address && !odtables::dataTypeNumeric(e.readType))
        return 0; // texts are not read
    const uint8_t type = address ? uint8_t(odtables::kUint32) : e.readType;
    const session::TypedRead v =
        m_session.ReadTypedObject(static_cast<uint32_t>(target.node), e.index, e.subIndex, type);
    QString text = "-";
    if (v.read)
        text = FromStd(address ? FormatDotted(static_cast<uint32_t>(v.value))
                               : FormatValue(type, v.value));
    m_list->SetItemTextIfChanged(static_cast<int>(row), kValueColumn, text);
    // Adds 1 for an answered read and 0 otherwise; this is the count that ReadStoppedText shows.
    m_rowsRead += v.read;
    if (!v.read && log)
        LogAbort(target, e, e.index, v.abortCode);
    return v.result;
}

void CObjectListDlg::ReadValues()
{
    const session::DeviceTarget target = m_session.SelectedTarget();
    if (!target || !CheckDrives())
        return;
    // The old job must end before SetBusy(true), because its finish handler unlocks the controls,
    // and before m_writing changes, because EndJob reads it.
    m_list->EndEdit();
    EndJob();
    SetBusy(true);
    m_writing = false;
    m_rowsRead = 0;
    // The target is captured by value, so the rows keep going to the same node if the selection
    // changes meanwhile.
    m_job.Start(
        m_entries.size(), [this, target](std::size_t row) { return ReadRow(target, row, true); },
        [this](const RowJob::Outcome& o) {
            SetBusy(false);
            if (o.end == RowJob::End::LinkLost) {
                fw::prompter().MessageBox(this, ReadStoppedText(m_rowsRead, o.total), QString(),
                                          fw::MB_OK);
            } else if (o.end == RowJob::End::Cancelled && isVisible() && m_session.linkLost()) {
                // The disconnect of a link someone else found silent ends the reading: said
                // once the frame's disconnect is through, not inside it.
                QMetaObject::invokeMethod(
                    this,
                    [this, text = ReadStoppedText(m_rowsRead, o.total)] {
                        // The text was made when the job ended, as a new reading may reset
                        // m_rowsRead before this queued call runs. With the dialog as context, Qt
                        // drops the call if the dialog is deleted first.
                        fw::prompter().MessageBox(this, text, QString(), fw::MB_OK);
                    },
                    Qt::QueuedConnection);
            }
        });
}

// Sends the cell's text as a number of the row's write type. A type that is not numeric or a text
// that does not parse is refused with a box, and nothing is sent for that row.
int CObjectListDlg::DownloadRow(const session::DeviceTarget& target, std::size_t row)
{
    const ParameterRecord& e = m_entries[row];
    const QString name = FromStd(e.name);
    const bool address = e.index == kAddressObject;
    const uint8_t type = address ? uint8_t(odtables::kUint32Hex) : e.writeType;
    std::optional<int64_t> value;
    if (address || odtables::dataTypeNumeric(type))
        value = ParseForObject(e.index, type,
                               m_list->ItemText(static_cast<int>(row), kValueColumn).toStdString());
    if (!value) {
        Ask(QString("Can't set the property(%1)").arg(name), QString(), fw::MB_OK);
        return RowJob::kRowRefused;
    }
    uint32_t abort = 0;
    const int r = m_session.WriteTypedObject(static_cast<uint32_t>(target.node), e.index,
                                             e.subIndex, type, *value, &abort);
    LogAbort(target, e, e.index, abort);
    // Without a connection or an answer the job stops and says so once.
    const bool linkLost = m_session.LinkLostBy(r, abort);
    // A result of -1 or a lost link opens no box here. Other failures show the code as eight hex
    // digits, so 0x6010002 reads "0x06010002".
    if (r >= 0)
        ++m_written;
    else if (r != -1 && !linkLost)
        Ask(QString("Can't set the property(%1) [Abort Code : 0x%2]")
                .arg(name)
                .arg(abort, 8, 16, QChar('0')),
            QString(), fw::MB_OK);
    return r;
}

void CObjectListDlg::OnDownload()
{
    const session::DeviceTarget target = m_session.SelectedTarget();
    if (!target || !CheckDrives())
        return;
    // Puts a value still being typed into its cell, where DownloadRow will read it.
    m_list->EndEdit();
    // Maps steps to rows: ticks on rows 2 and 5 give two steps, step 0 for row 2 and step 1 for
    // row 5. The lambdas keep their own copies, as the job outlives this call.
    std::vector<std::size_t> ticked;
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        if (m_list->GetCheck(static_cast<int>(i)))
            ticked.push_back(i);
    }
    // The writes, then the read-back of the same rows.
    StartWriting(
        target, ticked.size(),
        [this, ticked, target](std::size_t i) { return DownloadRow(target, ticked[i]); },
        [this, count = ticked.size()](const RowJob::Outcome& o) {
            if (o.end == RowJob::End::LinkLost)
                fw::prompter().MessageBox(this, RowJobLinkLostText(o), QString(), fw::MB_OK);
            else if (o.end == RowJob::End::Stopped)
                fw::prompter().MessageBox(
                    this,
                    QString("Download stopped: %1 of %2 rows written.").arg(m_written).arg(count),
                    QString(), fw::MB_OK);
        },
        [this, ticked, target](std::size_t i) { return ReadRow(target, ticked[i], false); });
}

// Shared by download and copy. It wraps the caller's finish handler so that the controls are
// unlocked and m_writing is cleared before that handler opens a box.
void CObjectListDlg::StartWriting(const session::DeviceTarget& target, std::size_t total,
                                  RowJob::Step step, RowJob::Finish finish, RowJob::Step readBack)
{
    m_written = 0;
    EndJob();
    SetBusy(true);
    m_writing = true;
    StartWritingJob(
        m_job, m_session, target, total, std::move(step),
        [this, finish = std::move(finish)](const RowJob::Outcome& o) {
            SetBusy(false);
            m_writing = false;
            finish(o);
        },
        std::move(readBack));
}

// The storing itself is the callback given to the constructor; without one, this just ends the
// open edit.
void CObjectListDlg::OnSaveFlash()
{
    m_list->EndEdit();
    if (m_storeParameters)
        m_storeParameters();
}

// The number names the axis to write to: 2 steps forward in the device's axis list, 1 steps back.
void CObjectListDlg::OnAxis1To2() { CopyAxisParameters(2); }

void CObjectListDlg::OnAxis2To1() { CopyAxisParameters(1); }

// Copies the value shown in the list, not a fresh read from the drive, to the matching object of
// the other axis. Rows whose write type is not numeric return 0 without a write.
int CObjectListDlg::CopyRow(const session::DeviceTarget& target, const AxisCopyRow& copy)
{
    const ParameterRecord& e = m_entries[copy.row];
    if (!odtables::dataTypeNumeric(e.writeType))
        return 0;
    // Signed, since a copy can go either way: 0x3000 to 0x3100 gives 256, the reverse gives -256.
    const int offset = static_cast<int>(copy.target) - static_cast<int>(e.index);
    auto value = ParseValue(
        e.writeType, m_list->ItemText(static_cast<int>(copy.row), kValueColumn).toStdString());
    if (!value) {
        Ask(QString("Can't set the property(%1)").arg(FromStd(e.name)), QString(), fw::MB_OK);
        return RowJob::kRowRefused;
    }
    const int64_t moved =
        MoveMotionIndex(copy.generation, copy.target, e.subIndex, e.writeType, *value, offset);
    uint32_t abort = 0;
    const int r = m_session.WriteTypedObject(static_cast<uint32_t>(target.node), copy.target,
                                             e.subIndex, e.writeType, moved, &abort);
    m_session.LinkLostBy(r, abort);
    // Logged under the index written to, not the one the row shows. Unlike in DownloadRow, a
    // failed write opens no box.
    LogAbort(target, e, copy.target, abort);
    if (r >= 0)
        ++m_written;
    return r;
}

// Confirms, finds the neighbour, begins the download, then maps and sorts the rows before the job
// starts. The neighbour is checked before BeginParameterDownload, so a missing one leaves nothing
// begun.
void CObjectListDlg::CopyAxisParameters(int direction)
{
    m_list->EndEdit();
    const session::DeviceTarget device = m_session.SelectedTarget();
    if (!ConfirmParameterDownload(m_session, device, this))
        return;
    // The neighbouring axis of the same device.
    const auto selected = std::find(device.axes.begin(), device.axes.end(), device.axis);
    // With two axes and the first selected, direction 2 gives position 1; direction 1 gives -1 and
    // is turned away below, as is position 2 from the second axis.
    const std::ptrdiff_t to = (selected - device.axes.begin()) + (direction == 1 ? -1 : 1);
    if (selected == device.axes.end() || to < 0 || to >= std::ssize(device.axes))
        return;
    const auto words = BeginParameterDownload(m_session, device, this);
    if (!words)
        return;
    CDeviceManager& target = *device.axes[static_cast<std::size_t>(to)];
    // These three writes go out before the job starts, so m_written does not count them.
    target.WriteMaximumCurrent(1000, 0);
    target.WriteGearRatioMotorRevolution(1, 0);
    target.WriteGearRatioShaftRevolution(1, 0);

    // Every row of the axis goes to the same object of the target axis, ticked or not; the
    // device's own objects (the common objects 0x5000..) stay.
    const DriveGeneration generation = target.Generation();
    std::vector<AxisCopyRow> rows;
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        const ParameterRecord& e = m_entries[i];
        // An entry without a counterpart on the target axis is left out. The kept row number still
        // leads back to m_entries and the list.
        if (auto to = CopyTarget(generation, e.index, e.subIndex, target.AxisIndex()))
            rows.push_back({i, *to, generation});
    }
    std::vector<AxisCopyRow> order;
    // The positions handed in and out refer to rows, not to m_entries, hence the second lookup for
    // the subindex. An answer of 2, 0, 1 puts the third row first.
    for (std::size_t i : DownloadOrder(rows.size(), [&](std::size_t r, int kind) {
             return target.CheckObjectKind(rows[r].target, m_entries[rows[r].row].subIndex,
                                           static_cast<uint16_t>(kind));
         }))
        order.push_back(rows[i]);

    // No read-back is passed: the list shows the source axis, while the writes went to the other
    // one.
    StartWriting(
        device, order.size(),
        [this, order, device](std::size_t step) { return CopyRow(device, order[step]); },
        [this, words = *words](const RowJob::Outcome& o) {
            // Every end but a lost link gives each axis its closing word.
            const QString text =
                o.end == RowJob::End::LinkLost
                    ? DownloadEndText(o, m_written, {})
                    : DownloadEndText(o, m_written, EndParameterDownload(m_session, words));
            // The destructor ends a job this way, so the text goes to the log instead of a box, if
            // there is a log. Line breaks become spaces to keep it one entry.
            if (o.end == RowJob::End::Cancelled) {
                if (session::SessionLog* log = m_session.log())
                    log->AddMessageLine(QString(text).replace('\n', ' '));
                return;
            }
            fw::prompter().MessageBox(this, text, QString(), fw::MB_OK);
        });
}

// Whichever column is clicked, all rows get the same state, so mixed ticks are levelled first; the
// next click sets the opposite.
void CObjectListDlg::OnColumnClick(int)
{
    for (int r = 0; r < m_list->rowCount(); ++r)
        m_list->SetCheck(r, m_tickToggle);
    m_tickToggle = !m_tickToggle;
}

} // namespace app::parameters
