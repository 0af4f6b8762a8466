#pragma once
// The parameter dialog: exports the selected device's parameter set to a file, or imports a file,
// compares it with the drive, downloads it and writes the drive's parameters to flash. Long loops
// over rows run as stoppable row jobs.
#include "app/parameters/dialog_controls.h"
#include "app/parameters/parameter_file.h"
#include "app/parameters/parameter_values.h"
#include "app/parameters/row_job.h"
#include "app/parameters/session_job.h"
#include "drivemodel/drive_value.h"
#include "framework/messages.h"

#include <QDialog>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app::session {
class DriveSession;
struct DeviceTarget;
} // namespace app::session
class QCheckBox;
class QLabel;
class QPushButton;

namespace app::parameters {

class CListCtrlEx;

// Parameter dialog modes.
constexpr int kParameterImport = 1;
constexpr int kParameterExport = 2;

class CParameterDlg : public QDialog, public fw::MessageReceiver {
    Q_OBJECT
public:
    static constexpr int kListId = 5001;
    static constexpr int kRowJobTimer = 5001;

    // mode: kParameterImport (path: the file) or kParameterExport.
    CParameterDlg(session::DriveSession& session, QWidget* parent, int mode, const QString& path);
    ~CParameterDlg() override;

    fw::LRESULT OnMessage(unsigned msg, fw::WPARAM wParam, fw::LPARAM lParam) override;

    // Reads the drive's identity, then fills the list from the file or the drive.
    void OnInitDialog();
    void OnImportFile();
    void OnSaveFile();
    // Reads the drive values of the listed rows and the drive's extra objects, then compares;
    // then, when given, runs after the comparison.
    void OnUploadData(std::function<void()> then = {});
    void OnDownloadData();
    void OnWriteFlash();
    void OnColumnClick(int column);
    // A group box (0 "All" .. 5 "2Axis MotionList") was clicked.
    void OnCheckBox(std::size_t box);

    // Parts, for tests.
    CListCtrlEx* list() const { return m_list; }
    QCheckBox* checkBox(std::size_t box) const { return m_boxes[box]; }
    // Buttons by control id: 5002 Import File, 5003 Save File, 5004 Upload Data,
    // 5005 Download Data, 5006 WriteFlash.
    QPushButton* button(int id) const { return m_buttons.Find(id); }
    QPushButton* stopButton() const { return m_bar.stop; }
    QLabel* progressLabel() const { return m_bar.progress; }
    RowJob& rowJob() { return m_job; }
    std::size_t listedCount() const { return m_listed.size(); }
    const ParameterHeader& header() const { return m_header; }
    const QString& path() const { return m_path; }

    void done(int result) override;

private:
    session::DriveSession& m_session;
    void SetBusy(bool busy);
    void ShowDriveInfo();
    // Reads the drive's product code, revision and software version where they are still unread
    // into the drive texts and statics; an unread one shows "-". `evenIfLost` reads over a link
    // marked lost too (Save's one deliberate try).
    void ReadDriveIdentity(bool evenIfLost = false);
    // Export: true when the header's product code, revision and software version were read,
    // reading them again first; otherwise says which could not be read.
    bool ConfirmDriveIdentity();
    void SetupList();
    void FillListFromDrive();
    bool LoadOfflineDriveModel(std::string_view bytes);
    // Reads a parameter file into the list; nothing changes when it cannot be read.
    void ImportFile(const QString& path);
    void FillListFromFile();
    // The product code the group boxes follow: the drive's as read, or while no drive is
    // connected the dialog's default; empty when the connected drive's could not be read.
    std::optional<uint32_t> GroupProductCode() const;
    void InitGroupChecks();
    void ApplyGroupFilter();
    // Whether a row may be ticked: its value was read, or fits its object.
    bool Usable(int row) const;
    // Before an export is saved: names the rows whose value was not read and asks whether to
    // save without them; true when none or confirmed.
    bool ConfirmSaveWithoutUnread();
    void CompareWithDrive();
    void ColourRows();
    // A job's row reaches the device the job started on.
    int ReadDriveValue(const session::DeviceTarget& target, int row, uint8_t type, uint16_t index,
                       uint8_t subIndex);
    int WriteRow(const session::DeviceTarget& target, int row, const ParameterRecord& record);
    // The upload from the given device (OnUploadData's from the selected one).
    void UploadFrom(const session::DeviceTarget& target, std::function<void()> then);
    // Writes a message line to the session's log.
    void Log(const QString& line);
    QString Text(int row, int column) const;

    int m_mode;
    QString m_path;
    CListCtrlEx* m_list = nullptr;
    std::array<QCheckBox*, kBoxCount> m_boxes{};
    QPushButton* m_import = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_upload = nullptr;
    QPushButton* m_download = nullptr;
    QPushButton* m_flash = nullptr;
    QPushButton* m_cancel = nullptr;
    ButtonRow m_buttons;
    SessionJobBar m_bar;
    QLabel* m_driveCode = nullptr;
    QLabel* m_driveRevision = nullptr;
    QLabel* m_driveVersion = nullptr;
    QWidget* m_fileSide = nullptr;
    QLabel* m_fileCode = nullptr;
    QLabel* m_fileRevision = nullptr;
    QLabel* m_fileVersion = nullptr;

    std::vector<ParameterRecord> m_listed; // row i is listed record i
    std::vector<ParameterRecord> m_extra;  // after the listed rows
    std::vector<bool> m_unusable;          // per row: not read, or does not fit its type
    std::string m_driveCodeText = "0x00000000";
    std::string m_driveRevisionText = "0x00000000";
    std::string m_driveVersionText = "0";
    // The drive identity as read from the connected drive; unread until read.
    drivemodel::DriveValue<uint32_t> m_driveProductCode;
    std::optional<uint32_t> m_driveRevisionValue;
    std::optional<std::string> m_driveSoftwareVersion;
    ParameterHeader m_header;
    bool m_tickToggle = true;
    std::size_t m_written = 0;
    std::size_t m_failed = 0;
    RowJob m_job;
};

} // namespace app::parameters
