#pragma once
// The feedback page of the set-up view: one or two position sensors of the selected axis, their
// types and parameters (in property grids), the roles of each sensor, the gear between them,
// the multi-turn resets and the "Set" of the actual position. While shown it monitors the live
// positions and hall patterns every 250 ms.
#include "framework/timer_host.h"
#include "pages/feedback_grid.h"
#include "pages/setup_page_base.h"

#include <vector>

class QComboBox;
class QLineEdit;
class QRadioButton;
namespace fw {
class PropertyGrid;
class GridProperty;
} // namespace fw

namespace pages {

class CSetupFeedbackDlg : public pages::SetupPageBase, public fw::TimerHost {
    Q_OBJECT
public:
    static constexpr int IDT_FEEDBACK_MONITOR = 1150;
    static constexpr int kMonitorPeriodMs = 250;

    explicit CSetupFeedbackDlg(app::frame::ViewHost& host, QWidget* parent = nullptr);
    ~CSetupFeedbackDlg() override;

    void Reload(ReloadReason reason) override;
    void StartMonitorTimer() override;
    void StopTimers() override;
    void OnShowPage(bool shown) override;
    void ShowDisconnected() override;

    void LoadFromDrive();
    void OnFeedbackCountRadio(int count);
    void OnSensorTypeChosen(int sensor);
    void OnRoleChosen();
    void OnApply();
    void OnResetMultiturn(bool channelB);
    void OnSetActualPosition();
    void HandlePropertyChange(fw::GridProperty* item, int sensor);

    const pages::FeedbackSettings& settings() const { return m_s; }
    uint8_t configuration() const { return m_configuration; }
    int feedbackCount() const { return m_feedbackCount; }
    QComboBox* typeCombo(int sensor) const { return m_typeCombo[sensor]; }
    fw::PropertyGrid* grid(int sensor) const { return m_grid[sensor]; }
    QComboBox* roleCombo(pages::FeedbackRole role) const { return m_role[int(role)]; }

protected:
    void OnTimer(int id) override;

private:
    // Refills a type list by the other sensor's type. With keepUnknown (a load) a type the list
    // lacks shows as "Unknown (n)" and stays; else the first entry is taken.
    int FillSensorCombo(int sensor, bool keepUnknown = false);
    void FillSensorGrid(int sensor, bool changed);
    void ShowDualControls(bool show);
    void ShowFeedbackRoles();
    void RefreshControls();

    pages::FeedbackSettings m_s;
    std::vector<pages::SensorType> m_types;
    std::vector<QByteArray> m_typeTexts; // owns the texts of the drive's list
    uint8_t m_configuration = pages::kSingleFeedbackConfiguration;
    uint8_t m_liveConfiguration = 0;
    int m_feedbackCount = 0;
    int32_t m_livePosition[2] = {0, 0};
    uint8_t m_hallPattern[2] = {0, 0};
    // A sensor type whose read failed: Apply refuses until one is chosen.
    bool m_typeUnknown[2] = {false, false};

    QRadioButton* m_single = nullptr;
    QRadioButton* m_dual = nullptr;
    QComboBox* m_typeCombo[2] = {nullptr, nullptr};
    fw::PropertyGrid* m_grid[2] = {nullptr, nullptr};
    QComboBox* m_role[3] = {nullptr, nullptr, nullptr};
    QLineEdit* m_motorRevs = nullptr;
    QLineEdit* m_shaftRevs = nullptr;
    QLineEdit* m_position[2] = {nullptr, nullptr};
    QLineEdit* m_hall[2] = {nullptr, nullptr};
    QLineEdit* m_setValue = nullptr;
};

} // namespace pages
