#pragma once
// The "Velocity Tuning" page of the set-up view: the velocity controller's parameter sets, the
// velocity auto tuning (mode -21) with a six-channel capture, and the manual tuning that moves
// between two positions from motion records 30 and 31 (mode -128), with a 200 ms monitor.
#include "framework/timer_host.h"
#include "pages/current_tuning_page.h"
#include "pages/setup_page.h"

#include <QString>

#include <cstdint>
#include <map>

class CDeviceManager;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSlider;
class ViewHost;

namespace pages {

// A velocity gain as shown: thousandths for a linear motor, the drive's value for a rotary one.
uint32_t ShownVelocityGain(uint32_t driveValue, bool linear);

// The gains of one velocity parameter set, each with whether its read succeeded.
struct VelocityGains {
    uint16_t bandwidth = 0;
    uint32_t p = 0, i = 0, alpha = 0, positionP = 0;
    uint8_t vff = 0, aff = 0;
    bool bandwidthOk = false, pOk = false, iOk = false, alphaOk = false, vffOk = false,
         affOk = false, positionPOk = false;
};
// Reads bandwidth, P, I, alpha, both feed-forwards and the position P gain of a set.
VelocityGains ReadVelocityGains(CDeviceManager& drive, uint16_t set);

class CSetupVelocityDlg : public SetupPage, public fw::TimerHost {
    Q_OBJECT
public:
    enum : int { IDT_VELOCITY_TUNING = 1160, IDT_VELOCITY_MONITOR = 1161 };

    explicit CSetupVelocityDlg(ViewHost& host, QWidget* parent = nullptr);
    ~CSetupVelocityDlg() override;

    // SetupPage.
    void Reload(ReloadReason reason) override;
    void StartMonitorTimer() override { StartStatusTimer(); }
    void StopTimers() override;
    void Halt() override { OnHalt(); }
    void OnShowPage(bool shown) override;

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

    QWidget* control(int id) const;
    template <class T> T* control(int id) const { return qobject_cast<T*>(control(id)); }
    const RunningTuning& tuning() const { return m_tuning; }

protected:
    void OnTimer(int id) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    template <class T> T* add(int id, T* widget, const QString& name);
    bool apply(bool selectStartRecord);
    // The halt; `leaving` (the page or the view hides) holds it on a running auto tuning.
    void halt(bool leaving);
    void WriteBandwidth();
    void setSlider(uint16_t bandwidth);
    // Each shown empty when its read failed.
    void showGains(uint32_t p, bool pOk, uint32_t i, bool iOk);
    void showBandwidth(uint16_t bandwidth, bool ok);
    // The gain edits of a set as read; the slider is left to the caller.
    void showSetGains(const VelocityGains& gains);
    void selectSet(bool common, bool setOk, uint8_t set);
    void resetStart();
    void completion();
    void monitor();
    void message(const QString& text);
    void setText(int id, const QString& text);
    bool linear() const { return (m_motorType & 0x8000) != 0; }

    ViewHost& m_host;
    std::map<int, QWidget*> m_controls;
    QComboBox* m_mode = nullptr;
    QComboBox* m_profile = nullptr;
    QComboBox* m_controlMode = nullptr;
    QComboBox* m_set = nullptr;
    QSlider* m_slider = nullptr;
    QPushButton* m_start = nullptr;
    uint16_t m_motorType = 0;
    uint16_t m_bandwidth = 0;
    uint16_t m_lastWritten = 0;
    // The P and I gains as the drive holds them and as last shown.
    uint32_t m_pGain = 0, m_iGain = 0;
    QString m_pShown, m_iShown;
    uint16_t m_tuningStatus = 0;
    int m_monitorState = 0;
    QString m_statusText;
    RunningTuning m_tuning;
    bool m_sliderStep = false;
};

} // namespace pages
