#pragma once
// The "Velocity Tuning" page of the set-up view: the velocity controller's parameter sets, the
// velocity auto tuning (mode -21) with a six-channel capture, and the manual tuning that moves
// between two positions from motion records 30 and 31 (mode -128), with a 200 ms monitor.
#include "drivemodel/drive_value.h"
#include "pages/tuning_page.h"

#include <QString>

#include <cstdint>
#include <optional>

class CDeviceManager;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSlider;
namespace app::frame {
class ViewHost;
}

namespace pages {

// A velocity gain as shown: thousandths for a linear motor, the drive's value for a rotary one.
uint32_t ShownVelocityGain(uint32_t driveValue, bool linear);

// The gains of one velocity parameter set as read.
struct VelocityGains {
    drivemodel::DriveValue<Uint16> bandwidth;
    drivemodel::DriveValue<Uint32> p, i, alpha, positionP;
    drivemodel::DriveValue<Uint8> vff, aff;
};
// Reads bandwidth, P, I, alpha, both feed-forwards and the position P gain of a set.
VelocityGains ReadVelocityGains(CDeviceManager& drive, uint16_t set);

class CSetupVelocityDlg : public TuningPage {
    Q_OBJECT
public:
    enum : int { IDT_VELOCITY_TUNING = 1160, IDT_VELOCITY_MONITOR = 1161 };

    explicit CSetupVelocityDlg(app::frame::ViewHost& host, QWidget* parent = nullptr);
    ~CSetupVelocityDlg() override;

    // SetupPage.
    void Reload(ReloadReason reason) override;
    void StartMonitorTimer() override { StartStatusTimer(); }
    void StopTimers() override;
    void Halt() override { OnHalt(); }
    void OnShowPage(bool shown) override;
    void ShowDisconnected() override;

    void ReadTuningParameters();
    void LoadParameterSet(int set);
    void StopTuningAll();
    void StartStatusTimer();
    void KillTimers();
    void OnHalt();
    // False when an entry was refused (nothing written).
    bool OnApply();
    void OnStart();
    void OnSelchangeTuningMode();
    void OnSelchangeControlMode();
    void OnSelchangeParameterSet();
    void UpdateUnitLabels();

protected:
    void OnTimer(int id) override;

private:
    struct Rows;
    void BuildControls();
    void BuildModeRows(Rows& rows);
    void BuildMotionRows(Rows& rows);
    void BuildGainRows(Rows& rows);
    void BuildMonitorRows(Rows& rows);
    void BuildCommandRow(Rows& rows);
    void ConnectCommands();
    void ConnectSlider();

    struct VelocityEntries;
    bool apply(bool selectStartRecord);
    // Names an unselected control mode or parameter set; true when one was (nothing written).
    bool refuseUnselected();
    VelocityEntries readEntries(EntryReader& reader, IntRange gainRange) const;
    // The P and I gains to write, in the drive's scale; false when the scale is unknown.
    bool takeShownGains(CDeviceManager& drive, VelocityEntries& e, std::optional<bool> lin) const;
    void writeEntries(CDeviceManager& drive, const VelocityEntries& e, bool selectStartRecord);
    void writeProfileType(CDeviceManager& drive);
    void writeAutoTuningMotion(CDeviceManager& drive, const VelocityEntries& e);
    void writeControllerSet(CDeviceManager& drive, const VelocityEntries& e);
    void writeTuningRecords(CDeviceManager& drive, const VelocityEntries& e);
    // The halt; `leaving` (the page or the view hides) holds it on a running auto tuning.
    void halt(bool leaving);
    void WriteBandwidth();
    // Each shown empty when its read failed.
    void showGains(const drivemodel::DriveValue<Uint32>& p,
                   const drivemodel::DriveValue<Uint32>& i);
    // The gain edits of a set as read; the slider is left to the caller.
    void showSetGains(const VelocityGains& gains);
    void selectSet(bool common, const drivemodel::DriveValue<Uint8>& set);
    void resetStart();
    void completion();
    void monitor();
    // Whether the selected axis's motor is linear; empty while its motor type is unread, so
    // that the gains' scaling is unknown.
    std::optional<bool> linear() const;

    QComboBox* m_mode = nullptr;
    QComboBox* m_profile = nullptr;
    QComboBox* m_controlMode = nullptr;
    QComboBox* m_set = nullptr;
    QSlider* m_slider = nullptr;
    // The bandwidth slider's value with the axis it belongs to (for the selected set).
    BandwidthSlider* m_bandwidth = nullptr;
    QPushButton* m_start = nullptr;
    drivemodel::DriveValue<Uint16> m_motorType;
    // The P and I gains as the drive holds them and as last shown.
    drivemodel::DriveValue<Uint32> m_pGain, m_iGain;
    QString m_pShown, m_iShown;
};

} // namespace pages
