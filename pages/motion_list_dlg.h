#pragma once
// The motion list view: the 16 records of the selected axis's motion table in a read-only grid,
// one record edited at a time, upload, download and start at a record, halt, the record the
// drive executes every 50 ms, and motion-list files. Fields an upload could not read stay marked
// until set; an imported list not yet written is kept until written or discarded.
#include "app/session/drive_session.h"
#include "drivemodel/drive_value.h"
#include "pages/motion_list.h"
#include "pages/page_support.h"

#include <array>
#include <cstdint>

class CGridCtrl;
class QComboBox;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;

namespace pages {

constexpr int IDT_MOTIONLIST_MONITOR = 1301;

class CMotionListDlg : public pages::DriveView {
    Q_OBJECT
public:
    // Accesses that fail in a row before an upload or a download gives up.
    static constexpr int kFailuresToStop = 3;

    CMotionListDlg(app::frame::ViewHost& host, QWidget* parent = nullptr);

    void OnInitialUpdate() override;
    fw::LRESULT OnMessage(unsigned msg, fw::WPARAM wParam, fw::LPARAM lParam) override;

    // Commands, as the controls call them.
    void OnUpload();
    void OnDownload();
    void OnStart();
    void OnHalt();
    void OnServoCheck();
    void OnExportMotionList();
    void OnImportMotionList();
    void OnSelchangeMotion();
    void OnSelchangeMotionField();
    void OnGridClick(int row, int column);
    void ShowActualMotion();

    const MotionTable& table() const { return m_table; }
    uint16_t recordBase() const { return m_recordBase; }
    int selectedMotion() const { return m_selected; }
    bool holdsUnwrittenImport() const { return m_unwrittenImport; }
    CGridCtrl* grid() const { return m_grid; }

protected:
    void OnTimer(int id) override;
    void OnShowView(bool shown) override;

private:
    // Counts failed accesses in a row; a run stops at kFailuresToStop, or at the first access
    // nobody answered (the session is told the link is lost).
    struct AccessRun {
        explicit AccessRun(app::session::DriveSession& session) : link(session) {}
        app::session::LinkWatch link;
        int failures = 0;
        bool stopped() { return failures >= kFailuresToStop || link.Lost(); }
        bool note(bool ok)
        {
            failures = ok ? 0 : failures + 1;
            return ok;
        }
    };

    // The page's controls, part by part, and what their signals run.
    void BuildControls();
    QHBoxLayout* BuildButtonRow();
    void BuildMotionFields(QGridLayout* fields);
    void BuildConditionFields(QGridLayout* fields);
    void ConnectCommands();
    // A label recorded under its id (none when the id is not above 0), a combo box, an edit.
    QLabel* AddLabel(int id, const QString& text);
    QComboBox* AddCombo(int id, const QString& name);
    QLineEdit* AddEdit(int id, const QString& name);
    void InitGrid();
    void InitComboLists();
    using UnreadFields = std::array<std::array<bool, kFieldCount>, kMotionCount>;
    // Reads the 16 records into table, marking the fields whose read failed; false when the
    // drive stopped answering before the end.
    bool ReadAllMotions(CDeviceManager& drive, MotionTable& table, UnreadFields& unread);
    // The selected axis's record base into the page and the next-motion items.
    void TakeRecordBase(CDeviceManager& drive);
    // Writes one record, leaving out the fields that were never read nor set; false when the
    // run stopped before its end.
    bool WriteMotion(CDeviceManager& drive, int motion, AccessRun& run);
    void RefreshGrid();
    void ShowSelectedMotion();
    void UpdateFieldLabels();
    void SelectModeOfMotion();
    // The shown record from the controls into row, clearing the unread mark of every field set;
    // false (both untouched) on a refused entry.
    bool ReadShownMotion(MotionRecordRow* row, std::array<bool, kFieldCount>* unread);
    void SetNextMotionData();
    // Upload, then the grid and the controls; a failed upload says so and keeps the table.
    void UploadAndShow(CDeviceManager& drive);
    // On show and refresh: an upload, except while an unwritten import is held, which stays
    // (only the record base follows the selected axis).
    void RefreshFromDrive(CDeviceManager& drive);
    // The first field of the shown record that was not read and that the user has not set since;
    // its name, or empty.
    QString FirstUnsetUnreadField() const;
    void ShowImportState();
    // The commands that need a drive are offered only while connected.
    void ShowConnected(bool connected);

    MotionTable m_table{};
    // Fields that the last upload did not read show "-".
    UnreadFields m_unread{};
    // The drive object whose upload the table holds; 0 for a fresh table or an import.
    drivemodel::DriveSerial m_tableSource = 0;
    uint16_t m_recordBase = kDefaultRecordBase;
    int m_selected = 0;
    int m_shownActual = 0;
    // An import that no download has written yet.
    bool m_unwrittenImport = false;

    CGridCtrl* m_grid = nullptr;
    QComboBox* m_motion = nullptr;
    QComboBox* m_mode = nullptr;
    QComboBox* m_homing = nullptr;
    QComboBox* m_typeA = nullptr;
    QComboBox* m_typeB = nullptr;
    QComboBox* m_nextA = nullptr;
    QComboBox* m_nextB = nullptr;
    QLineEdit* m_target = nullptr;
    std::array<QLineEdit*, 4> m_parameter{};
    QLineEdit* m_valueA = nullptr;
    QLineEdit* m_valueB = nullptr;
    QLineEdit* m_actual = nullptr;
    QLabel* m_targetLabel = nullptr;
    QLabel* m_targetUnit = nullptr;
    std::array<QLabel*, 4> m_parameterLabel{};
    std::array<QLabel*, 4> m_parameterUnit{};
    QLabel* m_unitA = nullptr;
    QLabel* m_unitB = nullptr;
    QPushButton* m_servo = nullptr;
    QLabel* m_importState = nullptr;
};

} // namespace pages
