/*
 * Fills a parameter list either from the selected drive or from a parameter file, compares file
 * values with drive values, writes ticked rows to the drive and saves them to a file. The mode
 * given at construction selects the column layout, the usable buttons and the source of the rows.
 * Row work runs as steps of one shared job, so the controls are locked while it runs and each
 * finish handler decides what happens next. Rows first hold the listed records, then the drive's
 * extra ones, and a parallel flag per row tells whether its value may be used. OnInitDialog must
 * run first to fill the identity and the list.
 */
#include "app/parameters/parameter_dlg.h"

#include "app/parameters/list_ctrl_ex.h"
#include "app/parameters/object_list_dlg.h"
#include "app/parameters/parameter_download.h"
#include "app/session/comm_library.h"
#include "app/session/drive_session.h"
#include "app/session/session_log.h"
#include "app/session/switch_off_question.h"
#include "app/settings/file_util.h"
#include "drivemodel/device_manager.h"
#include "framework/prompter.h"
#include "platform/sys/file_saver.h"
#include "platform/sys/regular_file.h"

#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStyleOptionViewItem>
#include <QVBoxLayout>

#include <set>

namespace app::parameters {

namespace {

// Column 3 holds the value in both layouts: the file's value on import, the drive's own on export.
// Column 4 is the drive value on import only; on export it is the unit.
constexpr int kFileValue = 3;
constexpr int kDriveValue = 4;
constexpr const char* kFilter = "Servo Parameter File (*.ntpf)";
// These colours are written blue, green, red from the high byte down, so 0x0000FF is pure red and
// 0xC4FFFF is full red and green with less blue. They must pass through ColorFromBgr before Qt
// uses them.
constexpr uint32_t kRed = 0x0000FF;
constexpr uint32_t kLightYellow = 0xC4FFFF;
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kBlack = 0x000000;

// The file value text of an import row, by the record's read type.
QString fileValueText(const ParameterRecord& r)
{
    // A value outside its type has no usable number, so the text found in the file is shown
    // unchanged.
    if (!r.fits)
        return FromStd(r.valueText);
    // Hexadecimal types take the same formatter as the drive column, since the two columns are
    // later compared as text.
    if (odtables::dataTypeHex(r.readType))
        return FromStd(FormatValue(r.readType, r.value));
    if (odtables::dataTypeNumeric(r.readType) && !odtables::dataTypeSigned(r.readType))
        return QString::number(r.value);
    // What remains is shown as a signed 32-bit number: a stored 0xFFFFFFFF appears as -1.
    return QString::number(static_cast<int32_t>(r.value));
}

// The width the Index column needs for any index ("0x" and four hexadecimal digits) beside its
// check box, and for its title, in the list's font and style.
int indexColumnWidth(const QTableWidget& list)
{
    // Digits may differ in width in a proportional font, so the widest of the sixteen is looked up
    // and repeated four times. If that were "D", the text measured would be "0xDDDD".
    const QFontMetrics metrics(list.font());
    QString widest = "0x";
    QChar digit('0');
    for (const QChar c : QString("0123456789ABCDEF"))
        if (metrics.horizontalAdvance(c) > metrics.horizontalAdvance(digit))
            digit = c;
    widest += QString(4, digit);
    // The style is asked for the size of a cell with a check box and this text, because the box
    // and the margins differ from one style to another and can't be added as fixed numbers.
    QStyleOptionViewItem option;
    option.initFrom(&list);
    option.font = list.font();
    option.fontMetrics = metrics;
    option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
    option.text = widest;
    option.checkState = Qt::Checked;
    option.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    const int cell =
        list.style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), &list).width();
    // The title may need more room than the widest index, so the larger of the two wins.
    return std::max(cell, list.horizontalHeader()->sectionSizeHint(0));
}

// A parameter file holds one line per object of a drive, a few thousand lines at most.
constexpr qint64 kMaxParameterFileBytes = 4 * 1024 * 1024;

// Reads a parameter file whole; a message and nothing when it cannot be opened or is larger than
// a parameter file can be (read only that far, so a huge file costs no time).
std::optional<QByteArray> readParameterFile(QWidget* parent, const QString& path)
{
    // Only a regular file is opened (a pipe would block the window), never without its bound.
    std::string bytes;
    // Each refusal gets its own message here, and the caller just sees an empty result. Missing
    // and unreadable files leave the switch and share the general failure message below it.
    switch (trelm::sys::readRegularFile(path.toStdString(), kMaxParameterFileBytes, bytes)) {
    case trelm::sys::FileRefusal::None:
        return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
    case trelm::sys::FileRefusal::TooLarge:
        fw::prompter().MessageBox(
            parent,
            QString("%1 is larger than 4 MB: it is not a parameter file. Nothing was imported.")
                .arg(QFileInfo(path).fileName()),
            QString(), fw::MB_OK);
        return std::nullopt;
    case trelm::sys::FileRefusal::NotRegular:
        fw::prompter().MessageBox(parent,
                                  QString("%1 is not a regular file (a pipe, device or folder). "
                                          "Nothing was imported.")
                                      .arg(QFileInfo(path).fileName()),
                                  QString(), fw::MB_OK);
        return std::nullopt;
    case trelm::sys::FileRefusal::Missing:
    case trelm::sys::FileRefusal::Unreadable: break;
    }
    fw::prompter().MessageBox(parent, "FAIL: Parameter File Import Failed.", QString(), fw::MB_OK);
    return std::nullopt;
}

} // namespace

// Builds the widgets and leaves the list empty: reading a drive or a file waits for OnInitDialog.
// The path is used on import only, where it names the first file to load.
CParameterDlg::CParameterDlg(session::DriveSession& session, QWidget* parent, int mode,
                             const QString& path)
    : QDialog(parent), fw::MessageReceiver("CParameterDlg"), m_session(session), m_mode(mode),
      m_path(path), m_buttons(this), m_job(kRowJobTimer)
{
    setObjectName("CParameterDlg");
    setWindowTitle("Drive Parameter Dialog");
    resize(1000, 650);

    auto* identity = new QGridLayout;
    // One side of the identity: product code, revision and software version under a title.
    const auto side = [this](const QString& title, QLabel*& code, QLabel*& revision,
                             QLabel*& version) {
        // The members are taken by reference and filled through the pointer array below, so the
        // same three rows serve the drive side and the file side. The order of the labels and of
        // the pointers has to match.
        auto* box = new QGroupBox(title, this);
        auto* grid = new QGridLayout(box);
        const char* labels[] = {"Product Code:", "Revision Number:", "S/W Version:"};
        QLabel** values[] = {&code, &revision, &version};
        for (int i = 0; i < 3; ++i) {
            auto* value = new QLabel(box);
            // The accessible name joins the title with the label minus its colon, such as "Drive
            // Product Code", so that the equal labels of the two groups can be told apart.
            value->setAccessibleName(title + " " + QString(labels[i]).chopped(1));
            *values[i] = value;
            grid->addWidget(new QLabel(labels[i], box), i, 0);
            grid->addWidget(value, i, 1);
        }
        return box;
    };
    auto* drive = side("Drive", m_driveCode, m_driveRevision, m_driveVersion);
    auto* file = side("File", m_fileCode, m_fileRevision, m_fileVersion);
    m_fileSide = file;
    identity->addWidget(drive, 0, 0);
    identity->addWidget(file, 0, 1);

    auto* boxes = new QHBoxLayout;
    const char* boxTexts[] = {"All",   "Common",           "1Axis",
                              "2Axis", "1Axis MotionList", "2Axis MotionList"};
    // The index of a box is its meaning in the filter, so the texts must stay in the order of the
    // kBox constants.
    for (std::size_t b = 0; b < kBoxCount; ++b) {
        m_boxes[b] = new QCheckBox(boxTexts[b], this);
        boxes->addWidget(m_boxes[b]);
        // Connected to clicked, which Qt emits for the user's clicks but not for setChecked. The
        // handlers can therefore set boxes from code without calling OnCheckBox again.
        connect(m_boxes[b], &QCheckBox::clicked, this, [this, b] { OnCheckBox(b); });
    }
    boxes->addStretch(1);

    m_list = MakeDialogList(kListId, this, this, "Parameter List", kFileValue,
                            [this](int column) { OnColumnClick(column); });

    auto* buttons = new QHBoxLayout;
    m_import = m_buttons.Add(5002, "Import File", [this] { OnImportFile(); });
    m_save = m_buttons.Add(5003, "Save File", [this] { OnSaveFile(); });
    m_upload = m_buttons.Add(5004, "Upload Data", [this] { OnUploadData(); });
    m_download = m_buttons.Add(5005, "Download Data", [this] { OnDownloadData(); });
    m_flash = m_buttons.Add(5006, "WriteFlash", [this] { OnWriteFlash(); });
    m_cancel = MakePlainButton("Cancel", this);
    m_bar = MakeSessionJobBar(m_job, m_session, this);
    m_buttons.AddTo(*buttons);
    buttons->addStretch(1);
    buttons->addWidget(m_bar.progress);
    buttons->addWidget(m_bar.stop);
    buttons->addWidget(m_cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(identity);
    layout->addLayout(boxes);
    layout->addWidget(m_list, 1);
    layout->addLayout(buttons);

    connect(m_cancel, &QPushButton::clicked, this, [this] { reject(); });
    // Comes last because it touches the buttons, the list and the job bar created above. The group
    // boxes have no "allowed" property yet, which reads as false, so they stay disabled until
    // InitGroupChecks runs.
    SetBusy(false);
}

CParameterDlg::~CParameterDlg()
{
    // The program quits during a job: a download still gets its closing words (its finish does
    // that for a cancelled end too) and says so in the log, as no message can come now.
    m_job.Stop(RowJob::End::Cancelled);
    // The list is a child widget and is destroyed by the base class's destructor, after the
    // members of this class are gone. Detaching it keeps it from calling back into a
    // half-destroyed dialog.
    m_list->DetachOwner();
}

// Cancel arrives here through reject, as do Escape and the window's close button, so this one
// check covers them. An open cell editor is ended before the dialog closes.
void CParameterDlg::done(int result)
{
    // Cancel, Escape and the window's close are refused while a job runs: Stop ends it.
    if (m_job.Running())
        return;
    m_list->EndEdit();
    QDialog::done(result);
}

fw::LRESULT CParameterDlg::OnMessage(unsigned, fw::WPARAM, fw::LPARAM)
{
    // An edited row keeps its tick.
    return 0;
}

// Import and export share the buttons: Save File belongs to export, the other four to import. With
// busy set, the whole list is locked too, so the cell texts a running job reads can't be edited
// under it.
void CParameterDlg::SetBusy(bool busy)
{
    const bool import = m_mode == kParameterImport;
    m_import->setEnabled(!busy && import);
    m_save->setEnabled(!busy && !import);
    m_upload->setEnabled(!busy && import);
    m_download->setEnabled(!busy && import);
    m_flash->setEnabled(!busy && import);
    m_list->setEnabled(!busy);
    for (QCheckBox* b : m_boxes)
        b->setProperty("busy", busy);
    // The "allowed" property remembers what the group filter permits. Without it, the end of a job
    // would enable boxes that don't apply to the connected drive.
    for (std::size_t b = 0; b < m_boxes.size(); ++b)
        m_boxes[b]->setEnabled(!busy && m_boxes[b]->property("allowed").toBool());
    m_cancel->setEnabled(!busy);
    m_bar.SetBusy(busy);
}

QString CParameterDlg::Text(int row, int column) const { return m_list->ItemText(row, column); }

void CParameterDlg::Log(const QString& line)
{
    if (session::SessionLog* log = m_session.log())
        log->AddMessageLine(line);
}

// The identity is read before the list is set up, because the list step copies the identity texts
// into the file header and groups the rows by the product code.
void CParameterDlg::OnInitDialog()
{
    m_listed.clear();
    ShowDriveInfo();
    SetupList();
}

void CParameterDlg::ShowDriveInfo()
{
    // Without an open connection there is nothing to read: the labels get fixed zero texts and the
    // stored identity is left as it is.
    if (m_session.handle() < 0) {
        m_driveCode->setText("0x00000000");
        m_driveRevision->setText("0x00000000");
        m_driveVersion->setText("00.0000");
        return;
    }
    // ReadDriveIdentity skips what it already has, so the three values are cleared to force a
    // fresh read. The second call below then asks again just for what is still unread.
    m_driveProductCode = {};
    m_driveRevisionValue.reset();
    m_driveSoftwareVersion.reset();
    ReadDriveIdentity();
    // The product code decides the groups the rows fall in: a refused read is tried once more.
    if (!m_driveProductCode.isRead() && m_session.ConnectedDrive())
        ReadDriveIdentity();
}

// Reads product code, revision and software version in that order, each only if it is still
// unread, which makes repeated calls cheap. A read that fails shows "-" on its label. If the
// failure means the link is lost, the remaining reads are skipped. With evenIfLost set, the reads
// are tried although the link was marked as lost before.
void CParameterDlg::ReadDriveIdentity(bool evenIfLost)
{
    const auto read = evenIfLost ? session::DriveSession::Read::Anyway
                                 : session::DriveSession::Read::IfLinkAnswers;
    const auto node = static_cast<uint32_t>(m_session.currentNode());
    uint32_t value = 0;
    uint32_t abort = 0;
    // Each read only while the link answers: a silent drive costs one time-out, not three. A
    // read that was answered goes on even after an earlier loss (Save asks again on purpose).
    if (!m_driveProductCode.isRead()) {
        // The serial of the selected drive is stored with the value, whether the read succeeds or
        // not, to tell which drive the result belongs to.
        const auto selected = m_session.SelectedDrive();
        const drivemodel::DriveSerial from = selected ? selected->Serial() : 0;
        const int r = m_session.ReadObject(node, 0x1018, 2, &value, &abort, read);
        m_driveProductCode = r >= 0 ? drivemodel::DriveValue<uint32_t>::Read(value, from)
                                    : drivemodel::DriveValue<uint32_t>::Unread(from);
        // The text changes only on success, so after a failure it may still hold an earlier value.
        // The label therefore looks at isRead and not at the text.
        if (r >= 0)
            m_driveCodeText = QString::asprintf("0x%08X", value).toStdString();
        m_driveCode->setText(m_driveProductCode.isRead() ? FromStd(m_driveCodeText) : QString("-"));
        if (r < 0 && m_session.LinkLostBy(r, abort))
            return;
    }
    if (!m_driveRevisionValue) {
        const int r = m_session.ReadObject(node, 0x1018, 3, &value, &abort, read);
        if (r >= 0) {
            m_driveRevisionValue = value;
            m_driveRevisionText = QString::asprintf("0x%08X", value).toStdString();
        }
        m_driveRevision->setText(m_driveRevisionValue ? FromStd(m_driveRevisionText)
                                                      : QString("-"));
        if (r < 0 && m_session.LinkLostBy(r, abort))
            return;
    }
    if (!m_driveSoftwareVersion) {
        char text[drivemodel::kTextReadCapacity] = {};
        // Passes the buffer's size in and receives the text's length back. The length is limited
        // to the buffer below, so a larger reported length can't read past its end.
        uint16_t length = sizeof text;
        const int r = m_session.ReadStringObject(node, 0x100A, 0, text, &length, &abort, read);
        if (r >= 0) {
            m_driveSoftwareVersion.emplace(text, std::min<std::size_t>(length, sizeof text));
            m_driveVersionText = *m_driveSoftwareVersion;
        }
        m_driveVersion->setText(m_driveSoftwareVersion ? FromStd(m_driveVersionText)
                                                       : QString("-"));
    }
}

// Returns true when saving may go on: at once outside export mode or with a complete identity,
// otherwise after another attempt at the missing parts. If something is still unread, the user is
// told which part and the save ends.
bool CParameterDlg::ConfirmDriveIdentity()
{
    if (m_mode != kParameterExport
        || (m_driveProductCode.isRead() && m_driveRevisionValue && m_driveSoftwareVersion))
        return true;
    // The header names the drive the file is for: an identity never read is read again, never
    // written as a made-up one (a product code 0 would make the file a first-generation one).
    if (m_session.handle() >= 0)
        ReadDriveIdentity(true);
    // The header got its texts when the list was filled, perhaps before the identity was complete,
    // so they are copied again after the new reads.
    m_header.productCode = m_driveCodeText;
    m_header.revision = m_driveRevisionText;
    m_header.softwareVersion = m_driveVersionText;
    QStringList unread;
    if (!m_driveProductCode.isRead())
        unread << "product code";
    if (!m_driveRevisionValue)
        unread << "revision";
    if (!m_driveSoftwareVersion)
        unread << "software version";
    if (unread.isEmpty())
        return true;
    // The last name is taken off to be joined with "and": three missing parts give "product code,
    // revision and software version", a single one stands alone.
    const QString last = unread.takeLast();
    const QString names = unread.isEmpty() ? last : unread.join(", ") + " and " + last;
    fw::prompter().MessageBox(
        this, QString("The drive's %1 could not be read: the file is not saved.").arg(names),
        "Save File", fw::MB_OK | fw::MB_ICONERROR);
    return false;
}

// Sets the columns for the mode and then loads the rows, so the columns exist before a row is
// added. Unit and range sit in columns 5 and 6 on import but in 4 and 5 on export; code that
// writes them by number must know the mode.
void CParameterDlg::SetupList()
{
    const bool import = m_mode == kParameterImport;
    setWindowTitle(import ? "Import Parameter" : "Export Parameter");
    if (import)
        m_list->SetColumns(
            {"Index", "SubIndex", "Item", "File Value", "Drive Value", "Unit", "Range"},
            {70, 60, 195, 100, 100, 150, 150},
            {Qt::AlignLeft, Qt::AlignLeft, Qt::AlignLeft, Qt::AlignRight, Qt::AlignRight,
             Qt::AlignLeft, Qt::AlignLeft});
    else
        m_list->SetColumns({"Index", "SubIndex", "Item", "Value", "Unit", "Range", "-"},
                           {70, 60, 195, 100, 150, 150, 150},
                           {Qt::AlignLeft, Qt::AlignLeft, Qt::AlignLeft, Qt::AlignRight,
                            Qt::AlignLeft, Qt::AlignLeft, Qt::AlignLeft});
    // The 70 pixels are a minimum: a larger font or a wider check box widens the column, and it is
    // never made narrower here.
    m_list->setColumnWidth(0, std::max(m_list->columnWidth(0), indexColumnWidth(*m_list)));
    m_fileSide->setVisible(import);
    SetBusy(false);
    if (import)
        ImportFile(m_path);
    else
        FillListFromDrive();
}

// One step of a read job: reads the object, puts its text into the value column of the mode and
// returns the library's result for the job to judge. An object with no numeric type costs no drive
// access; its cell is emptied and 0 is returned as for a success.
int CParameterDlg::ReadDriveValue(const session::DeviceTarget& target, int row, uint8_t type,
                                  uint16_t index, uint8_t subIndex)
{
    const int column = m_mode == kParameterImport ? kDriveValue : kFileValue;
    if (!odtables::dataTypeNumeric(type)) {
        m_list->SetItemTextIfChanged(row, column, QString());
        return 0;
    }
    const session::TypedRead v =
        m_session.ReadTypedObject(static_cast<uint32_t>(target.node), index, subIndex, type);
    const auto r = static_cast<std::size_t>(row);
    // The flags are grown when needed so that a row without one yet can still be marked below.
    if (r >= m_unusable.size())
        m_unusable.resize(r + 1, false);
    if (!v.read) {
        // A value that could not be read is never made up: the row shows "-" and is unticked.
        m_list->SetItemTextIfChanged(row, column, "-");
        m_list->SetCheck(row, false);
        m_unusable[r] = true;
        return v.result;
    }
    m_list->SetItemTextIfChanged(row, column, FromStd(FormatValue(type, v.value)));
    return v.result;
}

// The export side: builds one row per object of the device's axes, then starts a job that fills in
// the values. The ticks and the group boxes are set only when the job ends, because a failed read
// must leave its row unticked.
void CParameterDlg::FillListFromDrive()
{
    if (m_session.handle() < 0) {
        fw::prompter().MessageBox(this, "Device is not connected", QString(), fw::MB_OK);
        return;
    }
    m_fileSide->hide();
    m_list->setRowCount(0);
    m_listed.clear();
    m_unusable.clear();
    // The file header takes the identity read earlier. Parts still missing are fetched later by
    // ConfirmDriveIdentity, when the user saves.
    m_header.productCode = m_driveCodeText;
    m_header.revision = m_driveRevisionText;
    m_header.softwareVersion = m_driveVersionText;
    // The target is kept by the job, so the steps go on reading the device they started with even
    // if the selection changes meanwhile.
    const session::DeviceTarget target = m_session.SelectedTarget();
    m_header.deviceName = target ? target.axis->m_deviceName : std::string();
    // Records and rows are added together, so row i of the list is m_listed[i]. The job step
    // relies on this when it uses its step number as both.
    for (const session::DriveRef& axis : target.axes) {
        for (const CanOpenSdoInfo& e : *axis->GetParameterList()) {
            m_listed.push_back(RecordFromEntry(e));
            m_list->AddRow({QString::asprintf("0x%04X", e.m_index),
                            QString::asprintf("0x%02X", e.m_subIndex),
                            FromStd(std::string(e.m_name)), QString(), FromStd(e.m_unit),
                            FromStd(std::string(e.m_range))});
        }
    }
    m_unusable.assign(m_listed.size(), false);
    SetBusy(true);
    m_job.Start(
        m_listed.size(),
        [this, target](std::size_t row) {
            const ParameterRecord& r = m_listed[row];
            return ReadDriveValue(target, static_cast<int>(row), r.readType, r.index, r.subIndex);
        },
        [this](const RowJob::Outcome& o) {
            SetBusy(false);
            // A cancelled job means that the dialog is being destroyed, so neither rows nor
            // messages are touched.
            if (o.end == RowJob::End::Cancelled)
                return;
            // Rows the job did not reach have no value and count as unread. If 100 rows were
            // planned and the job ended after 40, rows 40 to 99 are marked.
            for (std::size_t row = o.ran; row < m_listed.size(); ++row)
                m_unusable[row] = true;
            for (int row = 0; row < m_list->rowCount(); ++row)
                m_list->SetCheck(row, Usable(row));
            // The rows have just been ticked, so the next click on a header is to untick them.
            m_tickToggle = false;
            InitGroupChecks();
            if (o.end == RowJob::End::LinkLost)
                fw::prompter().MessageBox(this, RowJobLinkLostText(o), QString(), fw::MB_OK);
        });
}

// Tells whether the value of a row may be ticked, saved or downloaded. A row beyond the end of the
// flags has no recorded failure and counts as usable.
bool CParameterDlg::Usable(int row) const
{
    const auto r = static_cast<std::size_t>(row);
    return r >= m_unusable.size() || !m_unusable[r];
}

// Sets up the drive objects from the file's header when no drive is connected, so that the file's
// records can be looked up. False means that the header was not valid, the user has been told and
// nothing was changed.
bool CParameterDlg::LoadOfflineDriveModel(std::string_view bytes)
{
    const OfflineHeader h = ReadParameterHeader(bytes);
    // The drive objects in use stay until the file has proved readable.
    if (!h.valid) {
        fw::prompter().MessageBox(this, "FAIL: Parameter File Import Failed.", QString(),
                                  fw::MB_OK);
        return false;
    }
    m_header = h.header;
    m_session.ReplaceDrivesFromFile(h.productCode, h.firmwareVersion);
    return true;
}

// The steps build on each other: read the bytes, set up offline drive objects if needed, parse the
// records against the object lists, fill the rows, set the groups and finally read the drive's
// values for comparison. Until the file is accepted, each early return leaves the previous import
// in place.
void CParameterDlg::ImportFile(const QString& path)
{
    // Nothing changes (the drive objects, the path, the list) before the file proved readable.
    const auto bytes = readParameterFile(this, path);
    if (!bytes)
        return;
    // This is a view into the bytes read above and not a copy, so it is valid only while they are
    // held in this function.
    const std::string_view text(bytes->constData(), static_cast<std::size_t>(bytes->size()));
    if (m_session.handle() < 0 && !LoadOfflineDriveModel(text))
        return;
    m_path = path;
    // Collected after the offline step, which replaces the drive objects; lists taken earlier
    // would belong to the old ones. Only the axes of the selected device are searched.
    std::vector<const SdoInfoList*> lookup;
    const auto [first, count] = m_session.SelectedDeviceAxes();
    for (std::size_t i = first; i < first + count; ++i)
        lookup.push_back(m_session.drives()[i]->GetParameterList());
    ParameterFileContents contents = ReadParameterRecords(text, lookup, m_header);
    m_header = contents.header;
    m_listed = std::move(contents.records);
    FillListFromFile();
    InitGroupChecks();
    // A file that gives no record says so, rather than leave an empty list unexplained.
    QString note;
    if (m_listed.empty())
        note = "The file holds no parameter record.";
    if (contents.skippedLines > 0)
        note += QString("%1%2 lines of the file name no object and were skipped.")
                    .arg(note.isEmpty() ? "" : "\n")
                    .arg(contents.skippedLines);
    if (!note.isEmpty())
        fw::prompter().MessageBox(this, note, QString(), fw::MB_OK);
    // Reads the drive's values beside the file's and compares them. Without a connection it ends
    // with the "Device is not connected" message, and the file's rows stay listed.
    OnUploadData();
}

// Shows the parsed records, one row each in the order of m_listed, with the drive value left
// empty. The extra rows of an earlier upload are dropped, as they were chosen against the previous
// file.
void CParameterDlg::FillListFromFile()
{
    m_fileCode->setText(FromStd(m_header.productCode));
    m_fileRevision->setText(FromStd(m_header.revision));
    m_fileVersion->setText(FromStd(m_header.softwareVersion));
    m_list->EndEdit();
    m_list->setRowCount(0);
    m_extra.clear();
    m_unusable.clear();
    for (const ParameterRecord& r : m_listed) {
        const int row = m_list->AddRow(
            {QString::asprintf("0x%04X", r.index), QString::asprintf("0x%02X", r.subIndex),
             FromStd(r.name), fileValueText(r), QString(), FromStd(r.unit), FromStd(r.range)});
        // One flag is added per row, so the flags stay in step with the rows. A value that doesn't
        // fit starts as unusable, which keeps it unticked below.
        m_unusable.push_back(!r.fits);
        if (!r.fits) {
            // Marked: this value is never downloaded.
            QTableWidgetItem* cell = m_list->item(row, kFileValue);
            cell->setForeground(ColorFromBgr(kRed));
            cell->setToolTip(r.cut ? "The file ends inside this value; it is not downloaded."
                                   : "The value does not fit the object's type; it is not "
                                     "downloaded.");
        }
    }
    for (int row = 0; row < m_list->rowCount(); ++row)
        m_list->SetCheck(row, Usable(row));
    m_tickToggle = false;
}

// Gives the product code the group filter works with. Offline it is parsed from the stored text;
// with a connection it is the value read from the drive, or nothing if that read failed. Callers
// must handle the empty case, as no generation may be assumed.
std::optional<uint32_t> CParameterDlg::GroupProductCode() const
{
    if (m_session.handle() < 0)
        return settings::HexToUInt(m_driveCodeText);
    return m_driveProductCode.value();
}

// Sets the boxes to their starting state for the drive's product code and then ticks the rows to
// match. Ticks set before are replaced.
void CParameterDlg::InitGroupChecks()
{
    FilterBoxState state;
    if (const std::optional<uint32_t> code = GroupProductCode()) {
        state = InitialFilterBoxes(*code);
    } else {
        // Rows are never grouped by a generation the drive may not be: every box stays checked
        // and disabled, and the rows are ticked by hand or all at once by the header.
        state.checked.fill(true);
        state.enabled.fill(false);
        Log("The drive's product code could not be read: the group boxes follow no drive "
            "generation.");
    }
    for (std::size_t b = 0; b < kBoxCount; ++b) {
        m_boxes[b]->setChecked(state.checked[b]);
        // Stored apart from the enabled state, because SetBusy disables the boxes during a job and
        // has to restore exactly this choice afterwards.
        m_boxes[b]->setProperty("allowed", state.enabled[b]);
        m_boxes[b]->setEnabled(state.enabled[b] && !m_job.Running());
    }
    ApplyGroupFilter();
}

// Works out the tick of each row anew from the boxes, so ticks made by hand are lost whenever a
// box is clicked. A row is ticked if its group is selected and its value is usable.
void CParameterDlg::ApplyGroupFilter()
{
    FilterBoxes checked{};
    for (std::size_t b = 0; b < kBoxCount; ++b)
        checked[b] = m_boxes[b]->isChecked();
    const std::optional<uint32_t> code = GroupProductCode();
    for (int row = 0; row < m_list->rowCount(); ++row) {
        // The index is parsed back from the cell, which works the same for file rows and for the
        // extra rows behind them. A text that is no index up to 0xFFFF leaves the row unticked.
        const auto index = ParseHex(Text(row, 0).toStdString(), 0xFFFF);
        // Without a product code no row falls in a group: "All" alone decides.
        const bool tick = index
                          && (code ? FilterTicks(static_cast<uint16_t>(*index), *code, checked)
                                   : checked[kBoxAll]);
        m_list->SetCheck(row, tick && Usable(row));
    }
}

// Keeps "All" and the five other boxes consistent, then applies the result to the rows. Clicking
// "All" copies its state to the others, unchecking one of them unchecks "All", and checking the
// last one missing checks it.
void CParameterDlg::OnCheckBox(std::size_t box)
{
    if (box == kBoxAll) {
        const bool all = m_boxes[kBoxAll]->isChecked();
        // The header click follows the "All" box: once everything is checked, the next click on a
        // header clears, and the reverse.
        m_tickToggle = !all;
        for (std::size_t b = kBoxCommon; b < kBoxCount; ++b)
            m_boxes[b]->setChecked(all);
        auto drive = m_session.SelectedDrive();
        // With no drive or a single axis, the two second-axis boxes are cleared again: "All" is
        // then checked together with three of the five others.
        if (all && (!drive || drive->m_axisCount <= 1)) {
            m_boxes[kBox2Axis]->setChecked(false);
            m_boxes[kBox2AxisMotion]->setChecked(false);
        }
    } else if (!m_boxes[box]->isChecked()) {
        m_boxes[kBoxAll]->setChecked(false);
    } else {
        bool every = true;
        for (std::size_t b = kBoxCommon; b < kBoxCount; ++b)
            every = every && m_boxes[b]->isChecked();
        if (every)
            m_boxes[kBoxAll]->setChecked(true);
    }
    ApplyGroupFilter();
}

// Acts as a click on "All" with the state taken from m_tickToggle. The rows are ticked directly
// first, but OnCheckBox runs the group filter over them afterwards and has the last word. Example:
// with the toggle true, the usable rows are ticked, "All" becomes checked and the toggle turns
// false, so the next click clears.
void CParameterDlg::OnColumnClick(int)
{
    for (int row = 0; row < m_list->rowCount(); ++row)
        m_list->SetCheck(row, m_tickToggle && Usable(row));
    m_boxes[kBoxAll]->setChecked(m_tickToggle);
    m_tickToggle = !m_tickToggle;
    OnCheckBox(kBoxAll);
}

void CParameterDlg::OnImportFile()
{
    const QString path = fw::prompter().GetOpenFileName(this, "Open", QString(), kFilter);
    if (path.isEmpty())
        return;
    // The comparison is case-sensitive and looks at the part after the last dot: "a.ntpf" is
    // accepted, "a.NTPF" and "a.txt" are not.
    if (QFileInfo(path).suffix() != "ntpf") {
        fw::prompter().MessageBox(this, "It is Not Servo Parameter File", QString(), fw::MB_OK);
        return;
    }
    ImportFile(path);
}

// Writes the ticked rows to a file. The questions about the identity and the unread values come
// before the file name, so the user doesn't choose a name for a save that can't go ahead.
void CParameterDlg::OnSaveFile()
{
    m_list->EndEdit();
    if (!ConfirmDriveIdentity() || !ConfirmSaveWithoutUnread())
        return;
    // The file dialog's own overwrite question is turned off, because the name may still change
    // when the extension is added; the question is asked below for the final name.
    QString path = fw::prompter().GetSaveFileName(this, "Save File", QString(), kFilter,
                                                  fw::FD_NO_OVERWRITE_PROMPT);
    if (path.isEmpty())
        return;
    if (QString::fromStdString(settings::GetPathPart(path.toStdString(), 4)) != "ntpf")
        path += ".ntpf";
    // Asked for the name that is written, the extension added.
    if (QFileInfo::exists(path)
        && fw::prompter().MessageBox(this, "File already exists. Do you want to overwrite?.",
                                     "Save File", fw::MB_YESNO | fw::MB_ICONQUESTION)
               != fw::IDYES)
        return;
    // The rows are taken from the cells and not from the records, so values edited in the list are
    // saved as they are shown.
    std::vector<ParameterFileRow> rows;
    for (int row = 0; row < m_list->rowCount(); ++row) {
        // A value that was not read is never saved, even when ticked by hand.
        if (!m_list->GetCheck(row) || !Usable(row))
            continue;
        // Index and subindex are parsed back within 16 and 8 bits, so the casts below lose
        // nothing. A row whose numbers can't be parsed is left out.
        const auto index = ParseHex(Text(row, 0).toStdString(), 0xFFFF);
        const auto sub = ParseHex(Text(row, 1).toStdString(), 0xFF);
        if (!index || !sub)
            continue;
        rows.push_back({static_cast<uint16_t>(*index), static_cast<uint8_t>(*sub),
                        Text(row, kFileValue).toStdString(), Text(row, 2).toStdString()});
    }
    const std::string bytes = FormatParameterFile(m_header, rows);
    // A failure keeps the old file as it was.
    const bool saved = trelm::sys::saveFile(path.toStdString(), bytes);
    if (!saved)
        fw::prompter().MessageBox(this, "FAIL: Parameter Save failed.", QString(), fw::MB_OK);
}

// Asks before a save that would lack values. True means go on, either because nothing is unread or
// because the user agreed.
bool CParameterDlg::ConfirmSaveWithoutUnread()
{
    // Counted by their read, not by their tick: a failed read unticks its row, and rows the user
    // unticked were read.
    constexpr int kNamed = 5;
    QStringList named;
    int unread = 0;
    for (int row = 0; row < m_list->rowCount(); ++row) {
        if (Usable(row))
            continue;
        // The counter goes up for each unread row, but only the first five are named. With seven
        // unread, the question says 7, lists five and ends with "...".
        if (++unread <= kNamed)
            named << QString("%1:%2 %3").arg(Text(row, 0), Text(row, 1), Text(row, 2));
    }
    if (unread == 0)
        return true;
    if (unread > kNamed)
        named << "...";
    const QString question =
        QString("%1 parameters could not be read from the drive and would be missing from the "
                "file:\n%2\nDo you want to save the file without them?")
            .arg(unread)
            .arg(named.join("\n"));
    return fw::prompter().MessageBox(this, question, "Save File",
                                     fw::MB_YESNO | fw::MB_ICONQUESTION)
           == fw::IDYES;
}

// Reads from the device selected at this moment. A download uses UploadFrom directly, so that its
// read-back stays with the device it wrote to.
void CParameterDlg::OnUploadData(std::function<void()> then)
{
    UploadFrom(m_session.SelectedTarget(), std::move(then));
}

// Shows the drive's values beside the file's, adding rows for objects the file doesn't have. The
// function in then runs when the job has ended, after the messages shown here; a cancelled job
// doesn't run it.
void CParameterDlg::UploadFrom(const session::DeviceTarget& target, std::function<void()> then)
{
    if (m_session.handle() < 0) {
        fw::prompter().MessageBox(this, "Device is not connected", QString(), fw::MB_OK);
        return;
    }
    m_list->EndEdit();
    // The drive's parameters that the file lacks, shown after the listed rows.
    m_extra.clear();
    // Index and subindex together identify an object: if the file has 0x2000:1 but not 0x2000:2,
    // only the second becomes an extra row. The set keeps the lookup fast for lists of thousands
    // of objects.
    std::set<std::pair<uint16_t, uint8_t>> listed;
    for (const ParameterRecord& r : m_listed)
        listed.insert({r.index, r.subIndex});
    for (const session::DriveRef& axis : target.axes) {
        for (const CanOpenSdoInfo& e : *axis->GetParameterList()) {
            if (!listed.count({e.m_index, e.m_subIndex}))
                m_extra.push_back(RecordFromEntry(e));
        }
    }
    const int listedRows = static_cast<int>(m_listed.size());
    // A repeated upload rewrites the extra rows in place.
    const int oldRows = m_list->rowCount();
    m_list->setRowCount(listedRows + static_cast<int>(m_extra.size()));
    for (std::size_t i = 0; i < m_extra.size(); ++i) {
        const ParameterRecord& e = m_extra[i];
        const int row = listedRows + static_cast<int>(i);
        // Only rows that are new get an empty file value and no tick. On a repeated upload, what
        // the user typed or ticked in an extra row stays.
        if (row >= oldRows) {
            m_list->SetItemText(row, kFileValue, QString());
            m_list->SetCheck(row, false);
        }
        m_list->SetItemText(row, 0, QString::asprintf("0x%04X", e.index));
        m_list->SetItemText(row, 1, QString::asprintf("0x%02X", e.subIndex));
        m_list->SetItemText(row, 2, FromStd(e.name));
        m_list->SetItemText(row, kDriveValue, QString());
        m_list->SetItemText(row, 5, FromStd(e.unit));
        m_list->SetItemText(row, 6, FromStd(e.range));
    }
    m_unusable.resize(static_cast<std::size_t>(m_list->rowCount()), false);
    // The extra rows start as usable again, since a failed read in an earlier upload says nothing
    // about this one.
    for (std::size_t row = m_listed.size(); row < m_unusable.size(); ++row)
        m_unusable[row] = false;
    for (int row = 0; row < listedRows; ++row) {
        // A failed read of an earlier upload is tried again; a value that does not fit stays out.
        m_unusable[static_cast<std::size_t>(row)] = !m_listed[static_cast<std::size_t>(row)].fits;
        m_list->SetItemText(row, 5, FromStd(m_listed[static_cast<std::size_t>(row)].unit));
        m_list->SetItemText(row, 6, FromStd(m_listed[static_cast<std::size_t>(row)].range));
    }
    const std::size_t total = m_listed.size() + m_extra.size();
    SetBusy(true);
    // The step number is also the row number: with 10 listed records, step 12 reads m_extra[2]
    // into row 12. The write type is used, where the export list reads with the read type.
    m_job.Start(
        total,
        [this, target](std::size_t step) {
            const ParameterRecord& r =
                step < m_listed.size() ? m_listed[step] : m_extra[step - m_listed.size()];
            return ReadDriveValue(target, static_cast<int>(step), r.writeType, r.index, r.subIndex);
        },
        [this, then = std::move(then)](const RowJob::Outcome& o) {
            SetBusy(false);
            if (o.end == RowJob::End::Cancelled)
                return;
            // After a lost link the rows are not recoloured and no comparison is made, as the
            // values are incomplete.
            if (o.end == RowJob::End::LinkLost) {
                fw::prompter().MessageBox(this, RowJobLinkLostText(o), QString(), fw::MB_OK);
                if (then)
                    then();
                return;
            }
            for (std::size_t row = o.ran; row < m_unusable.size(); ++row)
                m_unusable[row] = true;
            ColourRows();
            // Only a complete pass is compared. After a stop the rows not reached are marked as
            // unusable and coloured, but no verdict is given.
            if (o.end == RowJob::End::Done)
                CompareWithDrive();
            if (then)
                then();
        });
}

// Compares the texts of the two value columns, so a value written in another form counts as
// different. One object missing from the file, or one unusable row, is enough for "not identical".
void CParameterDlg::CompareWithDrive()
{
    if (m_session.handle() < 0)
        return;
    bool identical = m_extra.empty();
    for (std::size_t row = 0; identical && row < m_listed.size(); ++row) {
        const int r = static_cast<int>(row);
        identical = !m_unusable[row] && Text(r, kFileValue) == Text(r, kDriveValue);
    }
    fw::prompter().MessageBox(
        this, identical ? "Parameters are identical" : "Parameters are not identical", QString(),
        fw::MB_OK);
}

// Red text marks a difference or an unusable value. File rows with a difference also get a yellow
// background, while extra rows stay white, which sets apart what the file lacks from what it holds
// differently.
void CParameterDlg::ColourRows()
{
    const int listed = static_cast<int>(m_listed.size());
    for (int row = 0; row < m_list->rowCount(); ++row) {
        const bool differs = Text(row, kFileValue) != Text(row, kDriveValue) || !Usable(row);
        if (!differs)
            m_list->SetRowColors(row, ColorFromBgr(kBlack), ColorFromBgr(kWhite));
        else
            m_list->SetRowColors(row, ColorFromBgr(kRed),
                                 ColorFromBgr(row < listed ? kLightYellow : kWhite));
    }
}

// One step of the download: writes the row's value and returns the result for the job. Rows of a
// non-numeric type return 0 without a write and without being counted in m_written.
int CParameterDlg::WriteRow(const session::DeviceTarget& target, int row,
                            const ParameterRecord& record)
{
    if (!odtables::dataTypeNumeric(record.writeType))
        return 0;
    const QString name = Text(row, 2);
    std::optional<int64_t> value;
    // The value comes from the cell, so an edit made after the import is what gets written.
    // Whether the record fits was decided when the file was parsed and isn't changed by an edit.
    if (record.fits)
        value = ParseValue(record.writeType, Text(row, kFileValue).toStdString());
    if (!record.fits || !value) {
        Log(QString("Can't set the property(%1)").arg(name));
        // Nothing was sent to the drive for this row. The special result lets the job tell this
        // from an error of the library.
        return RowJob::kRowRefused;
    }
    uint32_t abort = 0;
    const int r = m_session.WriteTypedObject(static_cast<uint32_t>(target.node), record.index,
                                             record.subIndex, record.writeType, *value, &abort);
    m_session.LinkLostBy(r, abort);
    if (r < 0 && target)
        session::LogObjectAbort(m_session, *target.axis, record.index, record.subIndex, abort,
                                name);
    else
        ++m_written;
    return r;
}

// Writes the ticked rows to the selected device and, when that went through, reads everything
// back. The confirmation and the preparation can each end it before a row is written. What the
// preparation returns is kept for the finish handler, which needs it to close the download.
void CParameterDlg::OnDownloadData()
{
    m_list->EndEdit();
    const session::DeviceTarget target = m_session.SelectedTarget();
    if (!ConfirmParameterDownload(m_session, target, this))
        return;
    const auto words = BeginParameterDownload(m_session, target, this);
    if (!words)
        return;

    // Ticked file rows in pass order, then the ticked extra rows the user gave a value.
    CDeviceManager& drive = *target.axis;
    // The order of writing depends on the kind of each object as the drive reports it.
    // DownloadOrder works on positions in the given rows and gets the kind through the callback,
    // and the result keeps each record paired with its list row.
    const auto inPassOrder = [&drive](const std::vector<std::pair<int, ParameterRecord>>& rows) {
        std::vector<std::pair<int, ParameterRecord>> out;
        for (std::size_t i : DownloadOrder(rows.size(), [&](std::size_t r, int kind) {
                 return drive.CheckObjectKind(rows[r].second.index, rows[r].second.subIndex,
                                              static_cast<uint16_t>(kind));
             }))
            out.push_back(rows[i]);
        return out;
    };
    std::vector<std::pair<int, ParameterRecord>> fileRows, extraRows;
    for (std::size_t i = 0; i < m_listed.size(); ++i) {
        if (m_list->GetCheck(static_cast<int>(i)))
            fileRows.emplace_back(static_cast<int>(i), m_listed[i]);
    }
    for (std::size_t i = 0; i < m_extra.size(); ++i) {
        const int row = static_cast<int>(m_listed.size() + i);
        // An extra row has no value from the file, so an empty cell means that there is nothing to
        // write, even if the row is ticked.
        if (row < m_list->rowCount() && m_list->GetCheck(row) && !Text(row, kFileValue).isEmpty())
            extraRows.emplace_back(row, m_extra[i]);
    }
    // The two sets are ordered separately and then joined, so each file row is written before the
    // first extra row.
    std::vector<std::pair<int, ParameterRecord>> order = inPassOrder(fileRows);
    for (auto& r : inPassOrder(extraRows))
        order.push_back(std::move(r));

    // Reset before the job starts, because WriteRow counts up and the closing text reports the
    // number.
    m_written = 0;
    SetBusy(true);
    // The step keeps its own copy of the order, since the job goes on after this function has
    // returned. The cell texts are read at each step; they can't change meanwhile because SetBusy
    // has disabled the list.
    StartWritingJob(
        m_job, m_session, target, order.size(),
        [this, order, target](std::size_t step) {
            return WriteRow(target, order[step].first, order[step].second);
        },
        [this, words = *words](const RowJob::Outcome& o) {
            SetBusy(false);
            // With the link gone the drive can't be reached for the closing steps, so this case
            // reports what was written and leaves before them.
            if (o.end == RowJob::End::LinkLost) {
                fw::prompter().MessageBox(this, DownloadEndText(o, m_written, {}), QString(),
                                          fw::MB_OK);
                return;
            }
            if (o.end == RowJob::End::Done) {
                // Firmware fix-up: files of an older version leave the velocity alpha gains
                // unset.
                const session::DeviceTarget& device = words.target;
                // Runs after a complete download only, and before EndParameterDownload closes it.
                // It covers sets 0 to 3 on each axis of the device, not just the selected axis.
                if (NeedsAlphaGainFixUp(m_header.softwareVersion, device.axis->m_firmwareVersion)) {
                    for (const session::DriveRef& axis : device.axes)
                        for (uint16_t set = 0; set < 4; ++set)
                            axis->WriteVelocityAlphaGain(90, set, 0);
                }
            }
            // A stopped or cancelled download is closed here too, before the cases part, so that
            // what BeginParameterDownload started is brought to its end.
            const QString text =
                DownloadEndText(o, m_written, EndParameterDownload(m_session, words));
            if (o.end == RowJob::End::Cancelled) {
                // The dialog goes away with the program: the log keeps what happened.
                Log(QString(text).replace('\n', ' '));
                return;
            }
            if (o.end == RowJob::End::Stopped) {
                fw::prompter().MessageBox(this, text, QString(), fw::MB_OK);
                return;
            }
            // The read-back starts the same job again for the device just written. The result text
            // is handed over to be shown at the end, after the comparison's message, so that the
            // two don't overlap.
            UploadFrom(words.target, [this, text] {
                fw::prompter().MessageBox(this, text, QString(), fw::MB_OK);
            });
        });
}

// Stores the parameters the drive holds now; values changed in the list but not downloaded are not
// part of it. The shared question handles a drive that is still switched on and returns Stop when
// nothing may be written.
void CParameterDlg::OnWriteFlash()
{
    m_list->EndEdit();
    static constexpr session::SwitchOffQuestion kQuestion = {
        .servoOnQuestion = "WARNING: Servo On state.\n\rDo you want to proceed with Servo Off and "
                           "FLASH writing?",
        .servoOnCaption = "FLASH WRITE",
        .question = "Do you want to write the all parameters to a drive FALSH memory?",
        .questionCaption = "FLASH WRITE",
        .questionIcon = fw::MB_ICONQUESTION,
        .noConnection = session::kNoHandleText,
        .notDone = "Nothing was written to FLASH."};
    // The flash write stores every axis of the device: all of them are switched off first.
    // Without a drive reached, it says there is no connection and writes nothing.
    if (session::AskAndSwitchOff(m_session, session::AxisScope::Device, this, kQuestion)
        == session::SwitchOffAnswer::Stop)
        return;
    // The call blocks until the drive has answered, so the wait cursor shows that the program is
    // at work. It is restored before the message appears.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const int r = m_session.StoreParameters(false);
    QGuiApplication::restoreOverrideCursor();
    fw::prompter().MessageBox(this,
                              r == 0 ? "Writing all parameters to FLASH is completed."
                                     : "Can't write all parameters to FLASH.",
                              QString(), fw::MB_OK);
}

} // namespace app::parameters
