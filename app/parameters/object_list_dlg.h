#pragma once
// The object list: the selected axis's object dictionary one group at a time, every value read
// from the drive, edited in place, the ticked rows downloaded, the parameters written to flash and,
// on a multi-axis drive, copied to the neighbouring axis. Created hidden with the main window and
// kept until the program ends.
#include "app/parameters/dialog_controls.h"
#include "app/parameters/parameter_file.h"
#include "app/parameters/row_job.h"
#include "app/parameters/session_job.h"
#include "drivemodel/drive_types.h"
#include "framework/messages.h"

#include <QDialog>

#include <functional>
#include <vector>

namespace app::session {
class DriveSession;
struct DeviceTarget;
} // namespace app::session
class QComboBox;
class QLabel;
class QPushButton;

namespace app::parameters {

class CListCtrlEx;

class CObjectListDlg : public QDialog, public fw::MessageReceiver {
    Q_OBJECT
public:
    static constexpr int kListId = 1019;
    static constexpr int kRowJobTimer = 1019;

    // storeParameters runs the program's flash write command for "Save" (its questions and its
    // result message).
    CObjectListDlg(session::DriveSession& session, QWidget* owner,
                   std::function<void()> storeParameters);
    ~CObjectListDlg() override;

    fw::LRESULT OnMessage(unsigned msg, fw::WPARAM wParam, fw::LPARAM lParam) override;

    // The frame's Object command showed the dialog: read the selected group while connected.
    void OnShown();
    // Rebuilds the rows of the selected group and reads their values.
    void OnSelchangeGroup();
    // Reads every row's value ("Upload").
    void ReadValues();
    // Writes the ticked rows, then reads them back ("Download").
    void OnDownload();
    // Writes all parameters of the device to flash ("Save").
    void OnSaveFlash();
    void OnAxis1To2();
    void OnAxis2To1();
    // A click on a column header ticks or unticks every row.
    void OnColumnClick(int column);

    // Parts, for the frame and for tests.
    CListCtrlEx* list() const { return m_list; }
    QComboBox* groupBox() const { return m_group; }
    // Buttons by control id: 1020 Upload, 1022 Download, 2004 Save, 1001 and 1002 the copies.
    QPushButton* button(int id) const { return m_buttons.Find(id); }
    QPushButton* stopButton() const { return m_bar.stop; }
    QLabel* progressLabel() const { return m_bar.progress; }
    RowJob& rowJob() { return m_job; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    session::DriveSession& m_session;
    std::function<void()> m_storeParameters;
    void SetBusy(bool busy);
    // Ends a running job for the window (hidden, stop message, group change): a download or a
    // copy ends as Stop does, a read quietly unless the session lost the link (it says why).
    void EndJob();
    // Checks the connection as reading and downloading do; false ends them.
    bool CheckDrives();
    // The row steps reach the device their job started on, never the selection of the moment.
    // Reads one row's value into the value column; the library result.
    int ReadRow(const session::DeviceTarget& target, std::size_t row, bool log);
    int DownloadRow(const session::DeviceTarget& target, std::size_t row);
    // One row of the axis copy: the object it goes to on the target axis.
    struct AxisCopyRow {
        std::size_t row;
        uint16_t target;
        DriveGeneration generation;
    };
    int CopyRow(const session::DeviceTarget& target, const AxisCopyRow& copy);
    // Starts a job that writes to the target device (the download or the copy): the window is
    // busy and counts the rows written until it ends, then finish runs.
    void StartWriting(const session::DeviceTarget& target, std::size_t total, RowJob::Step step,
                      RowJob::Finish finish, RowJob::Step readBack = {});
    void CopyAxisParameters(int direction);
    int Ask(const QString& text, const QString& caption, unsigned flags);
    void LogAbort(const session::DeviceTarget& target, const ParameterRecord& entry, uint16_t index,
                  uint32_t abortCode);

    CListCtrlEx* m_list = nullptr;
    QComboBox* m_group = nullptr;
    QPushButton* m_upload = nullptr;
    QPushButton* m_download = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_axis1To2 = nullptr;
    QPushButton* m_axis2To1 = nullptr;
    ButtonRow m_buttons;
    SessionJobBar m_bar;
    // Copies of the shown group's entries: row i is entry i.
    std::vector<ParameterRecord> m_entries;
    bool m_tickToggle = true;
    std::size_t m_written = 0;
    std::size_t m_rowsRead = 0; // rows whose value the running read got
    bool m_writing = false;     // the running job writes to the drive
    RowJob m_job;
};

// The copy of a drive object's entry that the dialogs keep for a row.
ParameterRecord RecordFromEntry(const CanOpenSdoInfo& entry);

} // namespace app::parameters
