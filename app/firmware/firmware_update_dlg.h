#pragma once
// The firmware update wizard: a file page that shows the chosen image's identity beside the
// drive's, a download page with status line and progress bar, and a password prompt for an image
// that does not match the drive. The download runs on one worker thread that the wizard starts
// and joins before it closes.
#include "app/firmware/firmware_download.h"
#include "app/firmware/firmware_image.h"
#include "app/session/drive_session.h"
#include "framework/timer_host.h"

#include <QDialog>
#include <QString>
#include <QWidget>

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <thread>

class CDeviceManager;
namespace app::session {
class DriveSession;
} // namespace app::session
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace app::firmware {

// Timer of the wizard that reads the drive's identity once, shortly after it opened.
inline constexpr int IDT_READ_TARGET = 1000;

// What the wizard works on, taken from the frame when it opens.
struct FirmwareUpdateContext {
    session::DriveSession* session = nullptr; // where the drive's identity is kept for the download
    CDeviceManager* drive = nullptr;          // the selected drive object
    int commHandle = -1;
    int node = 0;      // its position in the connection's scan list
    QString linkSpeed; // baud rate or CAN bit rate; empty over TCP
};

// The link speed the download page shows for connection settings (kind, CAN bit-rate index,
// baud rate): empty for TCP and without a kind.
QString FirmwareLinkSpeed(std::optional<drivemodel::LinkKind> kind, int bitrateIndex, int baudrate);

// Timing of the download worker (tests shorten the waits); empty members keep the defaults.
void setFirmwareDownloadTiming(const DownloadTiming& timing);

class CPasswordDlg : public QDialog {
    Q_OBJECT
public:
    explicit CPasswordDlg(QWidget* parent = nullptr);
    void OnOK();
    QLineEdit* passwordEdit() const { return m_edit; }
    QString m_password;

private:
    QLineEdit* m_edit;
};

class CUpdateFileDlg : public QWidget {
    Q_OBJECT
public:
    explicit CUpdateFileDlg(QWidget* parent = nullptr);

    // Shows the path, reads the image once and shows its identity; reports an image too large
    // and one that equals the drive.
    void LoadFirmwareFile(const QString& path);
    void OnBrowse();
    // Reads the drive's identity and shows it; a field the drive did not give stays unread.
    void ReadTargetInfo(CDeviceManager* drive, int commHandle);
    // The drive's identity as last read; unread until then.
    const session::FirmwareTargetIdentity& target() const { return m_target; }

    const FirmwareImage& image() const { return m_image; }
    QString path() const;
    QLineEdit* field(int id) const;

private:
    void ClearImageFields();

    session::FirmwareTargetIdentity m_target;
    FirmwareImage m_image;
    std::map<int, QLineEdit*> m_fields;
};

class CUpdateDownloadDlg : public QWidget {
    Q_OBJECT
public:
    explicit CUpdateDownloadDlg(QWidget* parent = nullptr);
    void ShowDownloadInfo(const QString& path, const QString& speed);
    void ShowReport(const DownloadReport& report);
    QLineEdit* field(int id) const;
    QLabel* statusLine() const { return m_status; }
    QProgressBar* progressBar() const { return m_progress; }
    QPushButton* startAppButton() const { return m_startApp; }

private:
    std::map<int, QLineEdit*> m_fields;
    QLabel* m_status;
    QProgressBar* m_progress;
    QPushButton* m_startApp;
};

class CUpdateDlg : public QDialog, public fw::TimerHost {
    Q_OBJECT
public:
    CUpdateDlg(QWidget* parent, FirmwareUpdateContext context);
    ~CUpdateDlg() override;

    void ShowPage(int n);
    void OnNext();
    void OnPrevious();
    void OnCancelUpdate();
    void OnRestart();
    void OnStartApp();
    // Escape and the close box: the worker is asked to stop; the wizard closes once it ended.
    void reject() override;
    void done(int r) override;

    int state() const { return m_state; }
    bool workerRunning() const { return m_worker.joinable(); }
    bool closed() const { return m_closed; }
    CUpdateFileDlg* filePage() const { return m_filePage; }
    CUpdateDownloadDlg* downloadPage() const { return m_downloadPage; }
    QPushButton* mainButton() const { return m_main; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* previousButton() const { return m_previous; }
    QPushButton* restartButton() const { return m_restart; }

protected:
    void OnTimer(int id) override;

private:
    void StartDownload();
    void OnDownloadFinished(DownloadResult result, const DownloadProgress& progress);
    void JoinWorker();

    FirmwareUpdateContext m_context;
    int m_state = 2;
    CUpdateFileDlg* m_filePage;
    CUpdateDownloadDlg* m_downloadPage;
    QPushButton* m_main;
    QPushButton* m_cancel;
    QPushButton* m_previous;
    QPushButton* m_restart;
    std::atomic<bool> m_cancelFlag{false};
    std::unique_ptr<FirmwareTarget> m_target;
    std::unique_ptr<FirmwareDownload> m_download;
    std::thread m_worker;
    bool m_closeRequested = false;
    bool m_closed = false;
};

} // namespace app::firmware
