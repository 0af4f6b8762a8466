#pragma once
// The brake page of the set-up view: the holding-brake type, polarity, delays and voltages of
// the selected axis. Which values are edited and written depends on the brake type.
#include "pages/setup_page_base.h"

class QComboBox;
class QLineEdit;

namespace pages {

class CSetupBrakeDlg : public pages::SetupPageBase {
    Q_OBJECT
public:
    enum BrakeTypeCode { kBrakeNone = 0, kBrakeDigitalOutput = 1, kBrakeVoltageControl = 2 };

    explicit CSetupBrakeDlg(app::frame::ViewHost& host, QWidget* parent = nullptr);

    void Reload(ReloadReason reason) override;
    void OnShowPage(bool shown) override;

    // Loads the brake settings from the selected drive (callers test the connection).
    void LoadFromDrive();
    void OnApply();
    // The user chose a brake type.
    void OnBrakeTypeChosen();

    QComboBox* typeCombo() const { return m_type; }
    QComboBox* polarityCombo() const { return m_polarity; }
    QLineEdit* releaseDelayEdit() const { return m_releaseDelay; }
    QLineEdit* holdingDelayEdit() const { return m_holdingDelay; }
    QLineEdit* turnOnVoltageEdit() const { return m_turnOnVoltage; }
    QLineEdit* holdVoltageEdit() const { return m_holdVoltage; }
    QLineEdit* minSpeedEdit() const { return m_minSpeed; }

private:
    // Enables the controls by the brake type; a type beyond the list leaves them as they are.
    void EnableByType(int type);

    QComboBox* m_type = nullptr;
    QComboBox* m_polarity = nullptr;
    QLineEdit* m_releaseDelay = nullptr;
    QLineEdit* m_holdingDelay = nullptr;
    QLineEdit* m_turnOnVoltage = nullptr;
    QLineEdit* m_holdVoltage = nullptr;
    QLineEdit* m_minSpeed = nullptr;
};

} // namespace pages
