#pragma once
// The feedback page of the set-up view: one or two position sensors of the selected axis, their
// types and parameters (in property grids), the roles of each sensor, the gear between them,
// the multi-turn resets and the "Set" of the actual position. While shown it monitors the live
// positions and hall patterns every 250 ms.
#include "drivemodel/drive_value.h"
#include "framework/timer_host.h"
#include "pages/feedback_grid.h"
#include "pages/setup_page_base.h"

#include <vector>

class QComboBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
namespace fw {
class PropertyGrid;
class GridProperty;
} // namespace fw

namespace pages {

// What the feedback page last read from a drive object, each value with the object it came
// from; every load reads them all again.
struct FeedbackReads {
    template <class T> using Value = drivemodel::DriveValue<T>;
    struct Channel {
        Value<Uint8> divider, singleTurnBits, multiTurnBits, statusBit, errorBitConfig,
            dataStartBit, dataEndBit, conversionCode;
        Value<Uint32> status;
    };
    Value<Uint16> motorType;
    Value<Uint8> polePairs;
    Value<double> pitch;
    Value<Uint8> configuration;
    Value<Uint8> type[2];
    Value<Uint8> polarity[2];
    Value<Uint32> increments[2];
    Value<Uint32> shaftRevs, motorRevs;
    Value<Uint16> hallReadyTime, hallValidTime, encoderReadyTime;
    Value<Uint32> serialEncoderType;
    Channel channel[2];
};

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
    // 0 single, 1 dual; -1 while the drive's configuration is unread and no radio is chosen.
    int feedbackCount() const { return m_feedbackCount; }
    QComboBox* typeCombo(int sensor) const { return m_typeCombo[sensor]; }
    fw::PropertyGrid* grid(int sensor) const { return m_grid[sensor]; }
    QComboBox* roleCombo(pages::FeedbackRole role) const { return m_role[int(role)]; }

protected:
    void OnTimer(int id) override;

private:
    // The page's controls, group by group, and what their signals run.
    void BuildControls();
    QGroupBox* BuildConfigurationGroup();
    void BuildSensorColumns(QGridLayout* layout);
    QGroupBox* BuildRolesGroup();
    QGroupBox* BuildGearGroup();
    void BuildMonitorRows(QGridLayout* layout);
    void BuildCommandRows(QGridLayout* layout);
    void InitSensorSettings();
    void ConnectCommands();
    // A label, recorded under its id unless the id is 0.
    QLabel* AddLabel(int id, const QString& text);

    // Refills a type list by the other sensor's type. With keepUnknown (a load) a type the list
    // lacks shows as "Unknown (n)" and stays; else the first entry is taken.
    int FillSensorCombo(int sensor, bool keepUnknown = false);
    void FillSensorGrid(int sensor, bool changed);
    void ShowDualControls(bool show);
    void ShowFeedbackRoles();
    void RefreshControls();
    // Reads every object the page shows into m_read, then the settings from it.
    void ReadSettings(CDeviceManager& drive);
    void TakeReadSettings(const CDeviceManager& drive);
    // The first shown value that holds none, named, or empty.
    QString FirstEmptyField(bool dual) const;

    FeedbackReads m_read;
    pages::FeedbackSettings m_s;
    std::vector<pages::SensorType> m_types;
    std::vector<QByteArray> m_typeTexts; // owns the texts of the drive's list
    uint8_t m_configuration = pages::kSingleFeedbackConfiguration;
    // The configuration byte holds the drive's value or the user's choice.
    bool m_configurationKnown = true;
    int m_feedbackCount = 0;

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
