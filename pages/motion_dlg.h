#pragma once
// The motion view: chooses the axis's mode of operation, runs profile moves, jogs, sets current,
// torque and voltage targets, homes and zeroes the axis, and shows its actual data every 100 ms.
#include "drivemodel/drive_value.h"
#include "pages/page_support.h"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QGridLayout;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;

namespace pages {

// Window timers of the view.
constexpr int IDT_MOTION_REFRESH = 1200;
constexpr int IDT_REPEAT_POS1 = 1201;
constexpr int IDT_REPEAT_POS2 = 1202;

// A CiA 402 mode of operation the view offers, with its text.
struct MotionMode {
    const char* text;
    int8_t mode;
};

// The modes a drive is offered, in list order: by its firmware version and, for the
// sensorless mode, its sensor settings (configuration, sensor 1 and sensor 2 types; sensor
// reads that failed are passed as nullopt).
struct ModeSensorSettings {
    std::optional<uint8_t> config;
    std::optional<uint8_t> sensor1Type;
    std::optional<uint8_t> sensor2Type;
};
std::vector<MotionMode> OfferedModes(float firmwareVersion, const ModeSensorSettings& sensors);

// True when a mode change to this mode must be refused on a statusword read now (none: the read
// failed): the mode is one of current, voltage, torque and analog torque, and the axis may be
// live by the one rule of app/session/axis_safety.h.
bool RefuseModeChange(std::optional<uint16_t> statusWordReadNow, int8_t mode);

class CMotionDlg : public pages::DriveView {
    Q_OBJECT
public:
    CMotionDlg(app::frame::ViewHost& host, QWidget* parent = nullptr);
    ~CMotionDlg() override;

    void OnInitialUpdate() override;
    fw::LRESULT OnMessage(unsigned msg, fw::WPARAM wParam, fw::LPARAM lParam) override;

    // Commands, as the controls call them.
    void OnModeSelected(int index);
    void OnProfileTypeSelected(int index);
    void OnHomingMethodSelected(int index);
    void OnMoveButton(int id);
    void OnVelocityButton(int id);
    void OnTargetButton(int id);
    void OnHomingParameterSet();
    void OnHomingStart();
    void OnZeroPosition();
    void OnRepeatTimer(int id);
    // Jog: a press on an arrow button while "Jog" is checked, and the end of that jog.
    void StartJog(int id);
    void EndJog();
    bool jogActive() const { return m_jogButton != 0; }

    // Reload from the drive and one display tick.
    void Reload();
    void DisplayTick();
    // The last mode display and statusword read (0 when unread), for tests.
    int8_t modeDisplay() const { return m_modeDisplay.valueOr(0); }
    uint16_t statusWord() const { return m_statusWord.valueOr(0); }

protected:
    void OnTimer(int id) override;
    void OnShowView(bool shown) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The page's controls, one builder per group.
    void BuildControls();
    QHBoxLayout* BuildModeRow();
    QGroupBox* BuildActualGroup();
    QGroupBox* BuildTargetGroup();
    QGroupBox* BuildMotionGroup();
    QGroupBox* BuildHomingGroup();
    void ConnectCommands();
    QLineEdit* AddEdit(int id, const QString& name);
    QPushButton* AddButton(int id, const QString& text, const QString& name);
    QPushButton* AddIconButton(int id, pages::Image image, const QString& name);
    QLabel* AddUnit(int id, const QString& text);
    // A row of a label, an edit named after the label (or `field`) and a unit label.
    struct ValueRow {
        int id;
        const char* label;
        int unitId; // 0: a unit that never changes
        const char* unit;
        const char* field = nullptr;
    };
    void AddValueRows(QGridLayout* grid, QGroupBox* group, int firstRow,
                      std::initializer_list<ValueRow> rows);
    void FillModeCombo(const std::vector<MotionMode>& modes);
    void EnableGroupsOf(std::optional<int> mode);
    void EnableGroupsOfSelection();
    // Selects the mode's item; "Not Supported Mode" for a mode the list lacks, nothing when
    // the mode display was not read.
    void ShowModeDisplay(const drivemodel::DriveValue<int8_t>& mode);
    void ShowHomingMethod(const drivemodel::DriveValue<int8_t>& method);
    void RefreshUnitLabels();
    void StopRepeat();
    // Without a connection: nothing of the last drive stays shown and no command is offered.
    void ShowDisconnected();
    // The statusword and the actual values of one read; the statusword is also kept. The reads
    // end at the first one nobody answered (linkLost).
    struct ActualValues {
        drivemodel::DriveValue<uint16_t> status;
        drivemodel::DriveValue<int32_t> position, velocity, current, error;
        bool linkLost = false;
    };
    ActualValues ReadActualValues(CDeviceManager& drive);
    void ShowActualValues(const ActualValues& values, bool hexStatus);
    void UpdateStatusIcons();
    // The mode of the selected item of combo 801, if any.
    std::optional<int> SelectedMode() const;
    // Writes acceleration, deceleration and jerk; false (nothing written) on a bad entry.
    bool ReadRamps(pages::EntryReader& in, int64_t* acc, int64_t* dec, int64_t* jerk);
    // Reads the velocity (when asked) and the ramps, keeps them and writes the ramps; false
    // (nothing written) on a bad entry.
    bool WriteVelocityRamps(CDeviceManager& drive, int64_t* velocity);
    // Writes the ramps whose entries hold a value and skips the others: a stop is never refused.
    void WriteStopRamps(CDeviceManager& drive);
    bool WriteHomingParameters();
    // The rising edge of the homing start bit, only when the mode display reads 6 and the
    // controlword read succeeded.
    void HomingStartEdge(CDeviceManager& drive);
    void MoveTo(int32_t target, bool relative, int32_t startTarget);

    QComboBox* m_mode = nullptr;
    QComboBox* m_profileType = nullptr;
    QComboBox* m_homingMethod = nullptr;
    QCheckBox* m_repeat = nullptr;
    QCheckBox* m_jog = nullptr;
    QLabel* m_statusIcons[3] = {}; // 1083 state, 1081 target reached, 1082 fault and warning
    // Shown while the velocity auto tuning's halt holds the axis.
    QLabel* m_haltHeld = nullptr;

    // Page state: what the selected axis gave.
    drivemodel::DriveValue<uint16_t> m_statusWord;
    // The statusword as the last display tick read it: unread when that read failed.
    drivemodel::DriveValue<uint16_t> m_tickStatusWord;
    drivemodel::DriveValue<int8_t> m_modeDisplay;
    drivemodel::DriveValue<int8_t> m_previousModeDisplay;
    drivemodel::DriveValue<uint16_t> m_previousStatusWord;
    int32_t m_position1 = 1000;
    int32_t m_position2 = 0;
    int32_t m_relativeDistance = 1000;
    int32_t m_jogVelocity = 0;
    // The profile values as the selected axis gave them or the user entered them for it.
    drivemodel::DriveValue<uint32_t> m_profileVelocity;
    drivemodel::DriveValue<uint32_t> m_acceleration;
    drivemodel::DriveValue<uint32_t> m_deceleration;
    drivemodel::DriveValue<uint32_t> m_jerk;
    int32_t m_current[2] = {100, 0};
    int16_t m_torque[2] = {100, 0};
    int32_t m_voltage[2] = {100, 0};
    // The arrow button whose press started the running jog; 0 when none runs.
    int m_jogButton = 0;
};

} // namespace pages
