#pragma once
// The "Current Tuning" page of the set-up view: current-loop bandwidth and gains, the current
// auto tuning (mode -20), the manual square-wave current tuning from motion records 26 to 29
// (mode -128) and the phase auto tuning (mode -19), with a 200 ms monitor of the axis.
#include "pages/setup_page.h"
#include "framework/timer_host.h"

#include <QString>

#include <cstdint>
#include <map>

class CDeviceManager;
class QComboBox;
class QLineEdit;
class QSlider;
class ViewHost;

namespace pages {

// A value read from the drive as its edit shows it: empty after a failed read, so that it is
// never taken for a value and Apply refuses the empty edit.
template <class T> QString ReadText(bool ok, T value)
{
    return ok ? QString::number(value) : QString();
}

// The monitor's actual position, velocity and current of the axis, each empty when unread.
void ShowActualValues(CDeviceManager& drive, QLineEdit* position, QLineEdit* velocity,
                      QLineEdit* current);

// The manual tuning's current amplitude: percent of the rated current (mA), truncated.
int32_t CurrentAmplitudeMilliamps(uint32_t ratedCurrent, int percent);

// A tuning a page started, remembered with the axis it runs on, so that its completion, its halt
// and its stop reach that axis even after the selection moved.
struct RunningTuning {
    enum class Kind { None, CurrentAuto, CurrentManual, Phase, VelocityAuto, VelocityManual };
    Kind kind = Kind::None;
    CDeviceManager* drive = nullptr;

    bool running() const { return kind != Kind::None; }
    // The remembered drive object while it is still one of the program's drive objects.
    CDeviceManager* liveDrive() const;
};

// Maps the trace signal to buffer channel `channel` of the drive and shows it on that scope
// channel; a signal the axis's trace list lacks is skipped with a log line.
void MapTraceChannel(CDeviceManager& drive, ViewHost& host, unsigned signal, int channel);

class CSetupCurrentDlg : public SetupPage, public fw::TimerHost {
    Q_OBJECT
public:
    enum : int { IDT_PHASE_TUNING = 1140, IDT_CURRENT_TUNING = 1150, IDT_CURRENT_MONITOR = 1170 };

    explicit CSetupCurrentDlg(ViewHost& host, QWidget* parent = nullptr);
    ~CSetupCurrentDlg() override;

    // SetupPage.
    void Reload(ReloadReason reason) override;
    void StartMonitorTimer() override;
    void StopTimers() override;
    void Halt() override { OnHalt(); }
    void OnShowPage(bool shown) override;

    void LoadFromDrive();
    void KillTuningTimers();
    void OnHalt();
    void OnApply();
    void OnCurrentTuningStart();
    void OnPhaseTuningStart();
    void OnBandwidthApply();
    void OnSelchangeTuningMode();

    QWidget* control(int id) const;
    template <class T> T* control(int id) const { return qobject_cast<T*>(control(id)); }
    const RunningTuning& tuning() const { return m_tuning; }
    uint16_t bandwidth() const { return m_bandwidth; }

protected:
    void OnTimer(int id) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    template <class T> T* add(int id, T* widget, const QString& name);
    void showGains(CDeviceManager& drive);
    void writeBandwidth();
    void writeAmplitude();
    void updateAmplitude();
    void completion(int id);
    void monitor();
    // Stops a running tuning on its own axis when the page or the view goes away.
    void haltRunning();
    void message(const QString& text);

    ViewHost& m_host;
    std::map<int, QWidget*> m_controls;
    QSlider* m_bandwidthSlider = nullptr;
    QSlider* m_amplitudeSlider = nullptr;
    QComboBox* m_mode = nullptr;
    uint16_t m_bandwidth = 0;
    uint16_t m_statusWord = 0;
    int m_monitorState = 0;
    QString m_statusText;
    int32_t m_amplitude = 0;
    int m_percent = 0;
    uint32_t m_ratedCurrent = 1000;
    RunningTuning m_tuning;
    // A key, wheel or page step on a slider writes once the value has moved.
    bool m_bandwidthStep = false;
    bool m_amplitudeStep = false;
};

} // namespace pages
