#pragma once
// The "Current Tuning" page of the set-up view: current-loop bandwidth and gains, the current
// auto tuning (mode -20), the manual square-wave current tuning from motion records 26 to 29
// (mode -128) and the phase auto tuning (mode -19), with a 200 ms monitor of the axis.
#include "drivemodel/drive_value.h"
#include "pages/tuning_page.h"

#include <QString>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <utility>

class QComboBox;
class QGridLayout;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QSlider;
namespace app::frame {
class ViewHost;
}

namespace pages {

// The manual tuning's current amplitude: percent of the rated current (mA), truncated.
int32_t CurrentAmplitudeMilliamps(uint32_t ratedCurrent, int percent);

class CSetupCurrentDlg : public TuningPage {
    Q_OBJECT
public:
    enum : int { IDT_PHASE_TUNING = 1140, IDT_CURRENT_TUNING = 1150, IDT_CURRENT_MONITOR = 1170 };

    explicit CSetupCurrentDlg(app::frame::ViewHost& host, QWidget* parent = nullptr);
    ~CSetupCurrentDlg() override;

    // SetupPage.
    void Reload(ReloadReason reason) override;
    void StartMonitorTimer() override;
    void StopTimers() override;
    void Halt() override { OnHalt(); }
    void OnShowPage(bool shown) override;
    void ShowDisconnected() override;

    void LoadFromDrive();
    void KillTuningTimers();
    void OnHalt();
    void OnApply();
    void OnCurrentTuningStart();
    void OnPhaseTuningStart();
    void OnBandwidthApply();
    void OnSelchangeTuningMode();

    uint16_t bandwidth() const { return static_cast<uint16_t>(m_bandwidth->value()); }

protected:
    void OnTimer(int id) override;

private:
    void BuildControls();
    QGroupBox* BuildTuningGroup();
    QGroupBox* BuildMotionGroup();
    QGroupBox* BuildActualGroup();
    QHBoxLayout* BuildButtonRow();
    void ConnectSliders();
    void ShowInitialValues();
    QLineEdit* AddEdit(int id, const QString& name, bool readOnly);
    QLabel* NewLabel(const QString& text);
    void AddLine(QGridLayout* grid, const QString& name, QWidget* w, QWidget* unit = nullptr);
    QWidget* Strip(std::initializer_list<QWidget*> widgets);
    std::pair<QGroupBox*, QGridLayout*> NewGroup(const QString& title);

    void showGains(CDeviceManager& drive);
    void writeBandwidth();
    void writeAmplitude();
    void updateAmplitude();
    // The rated current the amplitude is a percent of: the selected axis's while connected
    // (empty when unread), the page's 1000 mA otherwise.
    std::optional<uint32_t> ratedCurrent() const;
    void completion(int id);
    void monitor();
    // Stops a running tuning on its own axis when the page or the view goes away.
    void haltRunning();

    QSlider* m_bandwidthSlider = nullptr;
    // The bandwidth slider's value with the axis it belongs to.
    BandwidthSlider* m_bandwidth = nullptr;
    // The amplitude's percent, the page's own setting.
    QSlider* m_amplitudeSlider = nullptr;
    QComboBox* m_mode = nullptr;
    std::optional<int32_t> m_amplitude; // empty while the rated current is unread
    drivemodel::DriveValue<Uint32> m_ratedCurrent;
};

} // namespace pages
