/*
 * Leads the user through a firmware update in a two-page wizard: the file page loads an image and
 * compares it with the connected drive, the download page shows the progress. CUpdateDlg holds
 * both pages, the current step in m_state and the worker thread that runs the FirmwareDownload.
 * The worker touches no widget; its reports and its result come back as queued calls, and
 * OnDownloadFinished joins it before deciding whether the wizard closes. While the worker lives,
 * closing only sets the cancel flag and waits for that final call.
 */
#include "app/firmware/firmware_update_dlg.h"
#include "app/session/drive_session.h"

#include "app/session/comm_library.h"
#include "app/session/session_log.h"
#include "app/settings/file_util.h"
#include "drivemodel/device_manager.h"
#include "drivemodel/drive_bus.h"
#include "framework/prompter.h"

#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdio>

namespace app::firmware {

namespace {

constexpr const char* kPassword = "5082619";
// Values of CUpdateDlg::m_state. The file and download values also select the page in ShowPage; in
// the other two a download is under way, and OnNext and OnPrevious do nothing.
constexpr int kStateFile = 2;
constexpr int kStateDownload = 3;
constexpr int kStatePreparing = 4;
constexpr int kStateTransferring = 5;

// Copied into each download when it starts, so a change does not reach one that is already
// running. Its default has no functions, which means real sleeps and the steady clock.
DownloadTiming g_timing;

// The pattern must hold exactly one conversion for a long long. The 32 bytes have room for the
// longest such number, sign included.
QString format(const char* pattern, long long value)
{
    char text[32];
    std::snprintf(text, sizeof text, pattern, value);
    return QString::fromLatin1(text);
}

// The value is widened without its sign, so the top bit stays a plain digit: 0x1A gives
// "0x0000001a" and 0xFFFFFFFF gives "0xffffffff".
QString hex8(uint32_t value) { return format("0x%08llx", value); }

// The width of 8 counts the sign: 42 gives "00000042" and -1 gives "-0000001".
QString dec8(int64_t value) { return format("%08lld", value); }
// The drive's 32-bit numbers shown as the signed values the wizard has always shown.
QString dec8u(uint32_t value) { return dec8(static_cast<int32_t>(value)); }

// True when the image is for the drive: product id and device name equal what was read from it.
// A field the drive did not give never matches.
bool ImageNamesDrive(const FirmwareIdentity& id, const session::FirmwareTargetIdentity& drive)
{
    // The file's product id is parsed as a signed number but compared by its bits, so -1 equals
    // 0xFFFFFFFF.
    return drive.productCode.value() == static_cast<uint32_t>(id.productId)
           && drive.deviceName.value() == id.deviceName;
}

// A read-only field with its label; the label's text is its accessible name.
QLineEdit* addField(QGridLayout* grid, int row, int column, const QString& label, int id,
                    std::map<int, QLineEdit*>& fields)
{
    // Both widgets are made without a parent; the grid hands them to the widget it is laid out on,
    // which then deletes them. The map only borrows the pointer under the same number that serves
    // as the object name. A field takes two columns, so a second pair in a row starts at column 2.
    auto* l = new QLabel(label);
    auto* e = new QLineEdit;
    e->setReadOnly(true);
    e->setObjectName(QString::number(id));
    e->setAccessibleName(label);
    l->setBuddy(e);
    grid->addWidget(l, row, column);
    grid->addWidget(e, row, column + 1);
    fields[id] = e;
    return e;
}

QPushButton* button(const QString& text, int id)
{
    auto* b = new QPushButton(text);
    b->setObjectName(QString::number(id));
    b->setAccessibleName(text);
    // Qt makes push buttons in a dialog auto-default; without this, Enter could press whichever of
    // them has the focus.
    b->setAutoDefault(false);
    return b;
}

} // namespace

// A serial link shows its baud rate as it is. A CAN link looks its index up in the table, so index
// 1 gives 500000. An unknown link or an index outside 0..7 gives an empty text.
QString FirmwareLinkSpeed(std::optional<drivemodel::LinkKind> kind, int bitrateIndex, int baudrate)
{
    static constexpr int kBitRates[] = {1000000, 500000, 250000, 125000,
                                        100000,  50000,  20000,  10000};
    if (kind == drivemodel::kLinkSerial)
        return QString::number(baudrate);
    if (kind && drivemodel::IsCanLink(*kind) && bitrateIndex >= 0 && bitrateIndex < 8)
        return QString::number(kBitRates[bitrateIndex]);
    return QString();
}

void setFirmwareDownloadTiming(const DownloadTiming& timing) { g_timing = timing; }

// ---- Password ----

CPasswordDlg::CPasswordDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName("CPasswordDlg");
    setWindowTitle("Password");
    m_edit = new QLineEdit;
    m_edit->setObjectName("1028");
    m_edit->setEchoMode(QLineEdit::Password);
    m_edit->setAccessibleName("Password");
    auto* ok = new QPushButton("OK");
    auto* cancel = new QPushButton("Cancel");
    ok->setAccessibleName("OK");
    cancel->setAccessibleName("Cancel");
    // Lets Enter in the edit field confirm the dialog.
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_edit);
    layout->addLayout(buttons);
}

void CPasswordDlg::OnOK()
{
    // Taken before accept(), because the caller reads m_password once the dialog has returned.
    m_password = m_edit->text();
    accept();
}

// ---- File page ----

CUpdateFileDlg::CUpdateFileDlg(QWidget* parent) : QWidget(parent)
{
    setObjectName("CUpdateFileDlg");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Select the frimware file to download and click [Next] button to "
                                 "select the communication port."));
    auto* pathRow = new QHBoxLayout;
    auto* path = new QLineEdit;
    path->setReadOnly(true);
    path->setObjectName("4005");
    path->setAccessibleName("Firmware file");
    // Entered by hand, as this field has no label and so does not come from addField; path() finds
    // it under this number.
    m_fields[4005] = path;
    auto* browse = button("...", 4006);
    // Replaces the name that button() took from the text "...", which would tell a screen reader
    // nothing.
    browse->setAccessibleName("Choose the firmware file");
    connect(browse, &QPushButton::clicked, this, [this] { OnBrowse(); });
    pathRow->addWidget(path, 1);
    pathRow->addWidget(browse);
    layout->addLayout(pathRow);

    // Filled from the drive by ReadTargetInfo.
    auto* target = new QGroupBox("Target Device firmware info.");
    auto* tg = new QGridLayout(target);
    addField(tg, 0, 0, "Vendor ID:", 4000, m_fields);
    addField(tg, 1, 0, "Product Code:", 4001, m_fields);
    addField(tg, 2, 0, "Revision:", 4019, m_fields);
    addField(tg, 3, 0, "Serial Number:", 4020, m_fields);
    addField(tg, 0, 2, "Device Name:", 4018, m_fields);
    addField(tg, 1, 2, "Hardware Version:", 4003, m_fields);
    addField(tg, 2, 2, "Software Version:", 4004, m_fields);
    layout->addWidget(target);

    auto* file = new QGroupBox("Firmware file info.");
    auto* fg = new QGridLayout(file);
    // The labels repeat those of the drive's group, so each field here gets a name of its own to
    // keep the two groups apart for accessibility tools.
    addField(fg, 0, 0, "Vendor ID:", 4007, m_fields)->setAccessibleName("File vendor ID");
    addField(fg, 1, 0, "Product ID:", 4008, m_fields)->setAccessibleName("File product ID");
    addField(fg, 2, 0, "Revision:", 4012, m_fields)->setAccessibleName("File revision");
    addField(fg, 3, 0, "Serial Number:", 4013, m_fields)->setAccessibleName("File serial number");
    addField(fg, 0, 2, "Device Name:", 4011, m_fields)->setAccessibleName("File device name");
    addField(fg, 1, 2, "Hardware Version:", 4009, m_fields)
        ->setAccessibleName("File hardware version");
    addField(fg, 2, 2, "Software Version:", 4010, m_fields)
        ->setAccessibleName("File software version");
    layout->addWidget(file);
}

// Gives null for an unknown number. The methods of this page use the result without a test, so
// they may ask only for numbers registered in the constructor.
QLineEdit* CUpdateFileDlg::field(int id) const
{
    auto it = m_fields.find(id);
    return it == m_fields.end() ? nullptr : it->second;
}

QString CUpdateFileDlg::path() const { return field(4005)->text(); }

void CUpdateFileDlg::ClearImageFields()
{
    // Only the fields of the file's group: the chosen path and the drive's values stay on show.
    for (int id : {4007, 4008, 4009, 4010, 4011, 4012, 4013})
        field(id)->clear();
}

// The path is shown even if the load fails, and only an oversized file gets a message here. Any
// other failure shows up as empty identity fields, and OnNext then refuses to go on.
void CUpdateFileDlg::LoadFirmwareFile(const QString& path)
{
    field(4005)->setText(path);
    const auto error = m_image.Load(path.toStdString());
    if (error == FirmwareImage::LoadError::TooLarge)
        fw::prompter().MessageBox(this, "File size exceed the Flash memory size", QString(),
                                  fw::MB_OK | fw::MB_ICONERROR);
    // Covers a failed load, which leaves the image empty, as well as a file that was read but
    // carries no marker.
    if (!m_image.hasIdentity()) {
        ClearImageFields();
        return;
    }
    const FirmwareIdentity& id = m_image.identity();
    field(4011)->setText(QString::fromStdString(id.deviceName));
    field(4009)->setText(QString::fromStdString(id.hardwareVersion));
    field(4010)->setText(QString::fromStdString(id.softwareVersion));
    field(4007)->setText(dec8(id.vendorId));
    field(4008)->setText(hex8(static_cast<uint32_t>(id.productId)));
    field(4012)->setText(hex8(static_cast<uint32_t>(id.revision)));
    field(4013)->setText(dec8(id.serialNumber));
    // Draws the new values at once, before the message box below can block this call.
    repaint();
    // Serial number and revision may differ: the rest decides.
    if (ImageNamesDrive(id, m_target) && m_target.hardwareVersion.value() == id.hardwareVersion
        && m_target.softwareVersion.value() == id.softwareVersion)
        fw::prompter().MessageBox(this, "Firmware identically", QString(),
                                  fw::MB_OK | fw::MB_ICONINFORMATION);
}

void CUpdateFileDlg::OnBrowse()
{
    const QString chosen = fw::prompter().GetOpenFileName(this, "Open", "*.bin",
                                                          "Binary Files (*.bin);;All Files (*.*)");
    if (chosen.isEmpty())
        return;
    // The shortened path is relative to the current directory, so Load still opens the chosen file
    // as long as that directory does not change.
    LoadFirmwareFile(QString::fromStdString(
        RelativeImagePath(chosen.toStdString(), QDir::currentPath().toStdString())));
}

// Makes seven transfers one after the other on the user-interface thread, which is why the wizard
// puts it off until it is on screen. Without a connection or a drive the fields stay empty, and no
// image matches the drive.
void CUpdateFileDlg::ReadTargetInfo(CDeviceManager* drive, int commHandle)
{
    if (commHandle < 0 || !drive)
        return;
    using drivemodel::ReadValue;
    m_target.vendorId = ReadValue(*drive, &CDeviceManager::ReadVendorID);
    m_target.productCode = ReadValue(*drive, &CDeviceManager::ReadProductCode);
    m_target.revision = ReadValue(*drive, &CDeviceManager::ReadRevisionNumber);
    m_target.serialNumber = ReadValue(*drive, &CDeviceManager::ReadSerialNumber);
    m_target.deviceName = ReadValue(*drive, &CDeviceManager::ReadDeviceName);
    m_target.hardwareVersion = ReadValue(*drive, &CDeviceManager::ReadHardwareVersion);
    m_target.softwareVersion = ReadValue(*drive, &CDeviceManager::ReadSoftwareVersion);
    // A field the drive did not give stays empty.
    auto text = [](const drivemodel::DriveValue<std::string>& v) {
        return QString::fromStdString(v.valueOr({}));
    };
    // The caller picks the form per field: vendor and serial number as signed decimals, product
    // code and revision in hexadecimal, the same as in the file's group so that the two can be
    // compared by eye.
    auto number = [](const drivemodel::DriveValue<uint32_t>& v, QString (*form)(uint32_t)) {
        return v.isRead() ? form(*v.value()) : QString();
    };
    field(4018)->setText(text(m_target.deviceName));
    field(4003)->setText(text(m_target.hardwareVersion));
    field(4004)->setText(text(m_target.softwareVersion));
    field(4000)->setText(number(m_target.vendorId, dec8u));
    field(4001)->setText(number(m_target.productCode, hex8));
    field(4019)->setText(number(m_target.revision, hex8));
    field(4020)->setText(number(m_target.serialNumber, dec8u));
}

// ---- Download page ----

CUpdateDownloadDlg::CUpdateDownloadDlg(QWidget* parent) : QWidget(parent)
{
    setObjectName("CUpdateDownloadDlg");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Click [ERASE] and [DOWNLOAD] button to download firmware file."));
    auto* info = new QGroupBox("Download information");
    auto* ig = new QGridLayout(info);
    // The number 4005 is also used on the file page; each page has its own map, so the two fields
    // do not collide.
    addField(ig, 0, 0, "Firmware(bin) file:", 4005, m_fields);
    layout->addWidget(info);
    auto* port = new QGroupBox("Communication port settings");
    auto* pg = new QGridLayout(port);
    addField(pg, 0, 0, "Communication Port:", 4025, m_fields);
    addField(pg, 1, 0, "Communication Speed:", 4026, m_fields);
    pg->addWidget(new QLabel("bps"), 1, 2);
    addField(pg, 2, 0, "Timeout:", 1013, m_fields)->setText("5000");
    pg->addWidget(new QLabel("ms"), 2, 2);
    layout->addWidget(port);
    m_status = new QLabel;
    m_status->setObjectName("4022");
    m_status->setAccessibleName("Status");
    layout->addWidget(m_status);
    m_progress = new QProgressBar;
    m_progress->setObjectName("4023");
    m_progress->setAccessibleName("Progress");
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    layout->addWidget(m_progress);
    m_startApp = button("START App. Program", 4028);
    // Stays off until a report arrives after the start command went out. Its click is connected by
    // CUpdateDlg, which holds the running download.
    m_startApp->setEnabled(false);
    layout->addWidget(m_startApp);
}

QLineEdit* CUpdateDownloadDlg::field(int id) const
{
    auto it = m_fields.find(id);
    return it == m_fields.end() ? nullptr : it->second;
}

// Called each time the wizard enters the page, so status and bar left by an earlier visit are
// reset as well.
void CUpdateDownloadDlg::ShowDownloadInfo(const QString& path, const QString& speed)
{
    field(4026)->setText(speed);
    field(4005)->setText(QString::fromStdString(settings::GetPathPart(path.toStdString(), 1)));
    m_status->clear();
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
}

// Has to run on the user-interface thread; the worker gets here only through a queued call. The
// position already lies within the bar's range of 0 to 100.
void CUpdateDownloadDlg::ShowReport(const DownloadReport& report)
{
    m_status->setText(QString::fromStdString(report.status));
    m_progress->setValue(report.position);
}

// ---- Wizard ----

CUpdateDlg::CUpdateDlg(QWidget* parent, FirmwareUpdateContext context)
    : QDialog(parent), m_context(std::move(context))
{
    setObjectName("CUpdateDlg");
    setWindowTitle("Firmware Update");
    // The identity is read for the selected drive once the wizard is up; until then nothing of
    // another drive's stands in for it.
    m_context.session->setFirmwareTarget({});
    m_filePage = new CUpdateFileDlg;
    m_downloadPage = new CUpdateDownloadDlg;
    m_previous = button("Previous", 4031);
    m_restart = button("Restart", 1001);
    m_main = button("Start", 1);
    m_cancel = button("Cancel", 4030);
    connect(m_previous, &QPushButton::clicked, this, [this] { OnPrevious(); });
    connect(m_restart, &QPushButton::clicked, this, [this] { OnRestart(); });
    connect(m_main, &QPushButton::clicked, this, [this] { OnNext(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { OnCancelUpdate(); });
    // The button sits on the download page, but the request needs the download object that only
    // the wizard has.
    connect(m_downloadPage->startAppButton(), &QPushButton::clicked, this,
            [this] { OnStartApp(); });
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_restart);
    buttons->addStretch();
    buttons->addWidget(m_previous);
    buttons->addWidget(m_main);
    buttons->addWidget(m_cancel);
    auto* layout = new QVBoxLayout(this);
    // Both pages share the layout and ShowPage makes one of them visible at a time.
    layout->addWidget(m_filePage);
    layout->addWidget(m_downloadPage);
    layout->addLayout(buttons);
    m_state = kStateFile;
    ShowPage(kStateFile);
    // The delay lets the wizard appear before the blocking reads of ReadTargetInfo. Until they are
    // done the session holds no identity, so an image picked that early counts as not matching.
    SetTimer(IDT_READ_TARGET, 100);
}

CUpdateDlg::~CUpdateDlg()
{
    // Set before the join, which would otherwise wait for the whole download. The worker uses
    // m_download and m_target, so it must have ended before the members are destroyed; destroying
    // a joinable std::thread would also end the program.
    m_cancelFlag = true;
    JoinWorker();
}

void CUpdateDlg::OnTimer(int id)
{
    if (id != IDT_READ_TARGET)
        return;
    // Makes the repeating timer fire once. Stopped before the reads, so that a slow drive cannot
    // bring a second round.
    KillTimer(IDT_READ_TARGET);
    m_filePage->ReadTargetInfo(m_context.drive, m_context.commHandle);
    // OnNext compares the image with this copy in the session, so the page's values must be passed
    // on as soon as they are read.
    m_context.session->setFirmwareTarget(m_filePage->target());
}

// Switches widgets only and leaves m_state alone, so callers set both. Previous becomes visible on
// the file page too while a connection is open, and a caller that does not want it there hides it
// afterwards.
void CUpdateDlg::ShowPage(int n)
{
    m_previous->setVisible(n == kStateDownload || m_context.commHandle >= 0);
    m_main->setText("Start");
    m_filePage->setVisible(n == kStateFile);
    m_downloadPage->setVisible(n == kStateDownload);
}

// The same button has two uses. On the file page it checks the image and then starts at once if
// the image names this drive; otherwise it asks, wants the password and only turns to the download
// page. On that page it starts the download.
void CUpdateDlg::OnNext()
{
    if (m_state == kStateFile) {
        m_restart->hide();
        const FirmwareImage& image = m_filePage->image();
        const FirmwareIdentity& id = image.identity();
        // A product id of 0 stands for a record that is absent or has no digits, so the image
        // cannot be tied to a drive.
        if (!image.hasIdentity() || id.productId == 0) {
            fw::prompter().MessageBox(
                this, "Binary file does not exist or does not have correct informations.",
                QString(), fw::MB_OK | fw::MB_ICONERROR);
            m_restart->show();
            return;
        }
        if (!ImageNamesDrive(id, m_context.session->firmwareTarget())) {
            if (fw::prompter().MessageBox(
                    this,
                    "Binary file does not match with the current controller.\n\rDo you want to "
                    "continue?",
                    QString(), fw::MB_YESNO | fw::MB_ICONERROR)
                != fw::IDYES)
                return;
            CPasswordDlg password(this);
            if (fw::prompter().ExecDialog(password) != QDialog::Accepted)
                return;
            if (password.m_password != kPassword) {
                fw::prompter().MessageBox(this, "The password is incorrect.\n\r", QString(),
                                          fw::MB_OK | fw::MB_ICONERROR);
                return;
            }
            // After the password the page changes but nothing is sent: the user has to press Start
            // once more.
            m_state = kStateDownload;
            ShowPage(kStateDownload);
            m_downloadPage->ShowDownloadInfo(m_filePage->path(), m_context.linkSpeed);
            return;
        }
        m_state = kStateDownload;
        ShowPage(kStateDownload);
        m_downloadPage->ShowDownloadInfo(m_filePage->path(), m_context.linkSpeed);
        StartDownload();
        return;
    }
    // Reached by the second press after the password. While a download runs m_state has another
    // value, so a stray press has no effect.
    if (m_state == kStateDownload) {
        ShowPage(kStateDownload);
        StartDownload();
    }
}

void CUpdateDlg::StartDownload()
{
    // The thread stays joinable until JoinWorker, so this also blocks a second start while the
    // result of a finished run still waits in the event queue.
    if (m_worker.joinable() || m_context.commHandle < 0 || !m_context.drive)
        return;
    m_previous->hide();
    m_main->setText("OK");
    m_main->hide();
    m_main->setEnabled(false);
    m_state = kStatePreparing;
    // The worker gets the drive's handle, node and error callback, never the drive object.
    m_target = std::make_unique<DriveFirmwareTarget>(
        drivemodel::driveBus(), session::commLibrary(),
        FirmwareTargetLink{m_context.commHandle, m_context.node, m_context.drive->m_errorCallback});
    // The worker reports by queued calls; a report that arrives after the wizard is gone is
    // dropped with it.
    auto sink = [this](const DownloadReport& report) {
        // The report is captured by value because the call runs later, when the worker's own copy
        // is gone.
        QMetaObject::invokeMethod(
            this,
            [this, report] {
                // Runs on the user-interface thread. The first report after the start command
                // turns the button on, and it stays on for the restart wait.
                m_downloadPage->ShowReport(report);
                if (m_download && m_download->startCommandSent())
                    m_downloadPage->startAppButton()->setEnabled(true);
            },
            Qt::QueuedConnection);
    };
    // Holds a reference to *m_target, so the target is made first and must outlive it. The image
    // is copied, so the worker does not depend on the file page's bytes.
    m_download =
        std::make_unique<FirmwareDownload>(*m_target, m_filePage->image().bytes(), g_timing, sink);
    m_state = kStateTransferring;
    // Started last, once m_target and m_download are in place, because the thread uses them
    // without a lock. Progress is read after Run has returned and travels by value with the
    // result.
    m_worker = std::thread([this] {
        const DownloadResult result = m_download->Run(m_cancelFlag);
        const DownloadProgress progress = m_download->progress();
        QMetaObject::invokeMethod(
            this, [this, result, progress] { OnDownloadFinished(result, progress); },
            Qt::QueuedConnection);
    });
    // Cannot undo the enabling done by a report: queued calls run only after this method has
    // returned to the event loop.
    m_downloadPage->startAppButton()->setEnabled(false);
}

// Blocks until Run has ended. From the destructor that can take as long as the current transfer,
// including its delay, such as the 5000 ms of an erase. From OnDownloadFinished the wait is short,
// as the worker has queued its last call by then.
void CUpdateDlg::JoinWorker()
{
    if (m_worker.joinable())
        m_worker.join();
}

// Runs on the user-interface thread as the worker's last queued call. The session and the log are
// told before the message box opens, so that they are up to date while it waits for the user.
void CUpdateDlg::OnDownloadFinished(DownloadResult result, const DownloadProgress& progress)
{
    // Needed before the rest: it makes the target's unanswered mark readable from this thread, and
    // from here on reject() closes the wizard directly.
    JoinWorker();
    // Once the new program was started, the drive objects belong to the old one: connect anew.
    if (progress.startSent)
        m_context.session->setReconnectAfterUpdate(true);
    // A cancel closes the wizard without a message: the log keeps how far the drive got.
    if (result == DownloadResult::Cancelled)
        if (session::SessionLog* log = m_context.session->log())
            log->AddMessageLine(QString::fromStdString(DownloadCancelledText(progress)));
    // A download that ended at a transfer nobody answered leaves a dead link: the session hears
    // of it, so that nothing reloads over it afterwards. A refusal or a Cancel marks nothing, nor
    // does an erase that outlasted the wait: the drive is busy erasing, not gone.
    if (result != DownloadResult::Done && result != DownloadResult::Cancelled
        && result != DownloadResult::EraseFailed && !m_cancelFlag && m_target
        && m_target->LastTransferUnanswered())
        m_context.session->LinkLost();
    // A cancel has an empty text and so gets no box.
    const char* text = DownloadResultText(result);
    if (*text)
        fw::prompter().MessageBox(
            this, text, QString(),
            fw::MB_OK
                | (result == DownloadResult::Done ? fw::MB_ICONINFORMATION : fw::MB_ICONERROR));
    // Only these results can keep the wizard open. A failed revision read is not among them and
    // closes it, as do a success, a cancel and each failure from the data blocks on.
    const bool preparationFailed =
        result == DownloadResult::EmptyImage || result == DownloadResult::ImageTooLarge
        || result == DownloadResult::KeyFailed || result == DownloadResult::SizeFailed
        || result == DownloadResult::EraseFailed || result == DownloadResult::StartFailed;
    // A close asked for during the run wins over staying open, even if the run ended with a
    // failure of its own.
    if (preparationFailed && !m_closeRequested && !m_cancelFlag) {
        // Only Cancel remains.
        m_state = kStateDownload;
        return;
    }
    // Also carries out the close that reject() put off while the worker was running.
    m_cancelFlag = true;
    QDialog::reject();
}

// Does nothing while a download runs, because the worker's reports and result belong to the
// download page.
void CUpdateDlg::OnPrevious()
{
    if (m_state != kStateFile && m_state != kStateDownload)
        return;
    m_state = kStateFile;
    ShowPage(kStateFile);
    // Comes after ShowPage, which makes the button visible again while a connection is open.
    m_previous->hide();
    m_restart->show();
}

// Takes the same way as Escape and the window's close button, which Qt also sends through
// reject().
void CUpdateDlg::OnCancelUpdate() { reject(); }

// With a worker running the dialog stays up: the flag stops the run at its next check, and
// OnDownloadFinished then closes the wizard. Without one it closes at once.
void CUpdateDlg::reject()
{
    m_cancelFlag = true;
    if (m_worker.joinable()) {
        m_closeRequested = true;
        return;
    }
    QDialog::reject();
}

// Accepting and rejecting both end here, so m_closed is set whichever way the dialog closes.
void CUpdateDlg::done(int r)
{
    m_closed = true;
    QDialog::done(r);
}

// Goes through the drive object on this thread, unlike the download. It is refused while a worker
// exists, so that the restart command does not get between the transfers of a download.
void CUpdateDlg::OnRestart()
{
    if (m_context.commHandle >= 0 && m_context.drive && !m_worker.joinable())
        m_context.drive->WriteFirmwareCommand(static_cast<uint8_t>(FirmwareCommand::Restart), 0);
}

// Leaves only a request; the worker sends the command itself at its next wait step, so this thread
// makes no transfer and does not block.
void CUpdateDlg::OnStartApp()
{
    if (m_download && m_worker.joinable())
        m_download->RequestStart();
}

} // namespace app::firmware
