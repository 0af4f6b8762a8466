#pragma once
// The I/O monitor view: the axis's eight digital inputs as lamps, its eight digital outputs
// driven from check boxes, its four analog inputs, and the polarity and function of each input
// and the function of each output.
#include "drivemodel/drive_value.h"
#include "pages/page_support.h"

#include <array>
#include <cstdint>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

namespace pages {

constexpr int IDT_IO_MONITOR = 1600;

// Firmware words from which each input has its own function code.
constexpr uint32_t kInputFunctionFirmware = 2024;

class CIOMonitorDlg : public pages::DriveView {
    Q_OBJECT
public:
    static constexpr int kInputs = 8;
    static constexpr int kOutputs = 8;
    static constexpr int kAnalogInputs = 4;
    static constexpr int kOutputDigital = 0; // output function "Digital Output"

    CIOMonitorDlg(app::frame::ViewHost& host, QWidget* parent = nullptr);

    void OnInitialUpdate() override;
    fw::LRESULT OnMessage(unsigned msg, fw::WPARAM wParam, fw::LPARAM lParam) override;

    void Reload();
    void MonitorTick();
    void OnApply();

    QComboBox* polarityCombo(int i) const { return m_polarity[static_cast<std::size_t>(i)]; }
    QComboBox* inputFunctionCombo(int i) const
    {
        return m_inputFunction[static_cast<std::size_t>(i)];
    }
    QLabel* inputLamp(int i) const { return m_lamps[static_cast<std::size_t>(i)]; }
    QCheckBox* outputBox(int i) const { return m_outputs[static_cast<std::size_t>(i)]; }
    QComboBox* outputFunctionCombo(int i) const
    {
        return m_outputFunction[static_cast<std::size_t>(i)];
    }
    QLineEdit* analogEdit(int c) const { return m_analog[static_cast<std::size_t>(c)]; }

protected:
    void OnTimer(int id) override;
    void OnShowView(bool shown) override;

private:
    void BuildControls();
    void FillInputFunctions(uint32_t firmwareWord);
    void ReloadOutputs(CDeviceManager& drive);
    // Reads the outputs word and shows it in the boxes.
    void ReadOutputs(CDeviceManager& drive);
    // The boxes show the outputs word as read; unread, each is unknown (partially checked and
    // disabled).
    void ShowOutputBoxes(const CDeviceManager* drive);
    void ShowInputs(bool forced);
    void DriveOutputs();
    void ShowAnalog();
    // Without a connection: lamps off, no values, nothing to apply or drive.
    void ShowDisconnected();
    // Whether output i follows its check box (else it shows and keeps the drive's bit): only a
    // digital output whose function was read from this drive object or applied to it.
    bool OutputFollowsBox(const CDeviceManager& drive, int i) const;

    std::array<QComboBox*, kInputs> m_polarity{};
    std::array<QComboBox*, kInputs> m_inputFunction{};
    std::array<QLabel*, kInputs> m_lamps{};
    std::array<QCheckBox*, kOutputs> m_outputs{};
    std::array<QComboBox*, kOutputs> m_outputFunction{};
    std::array<QLineEdit*, kAnalogInputs> m_analog{};
    // The outputs the boxes show, as the last reload read them.
    drivemodel::DriveValue<uint32_t> m_physicalOutputs;
    // Output functions as read by the last reload or written by Apply.
    std::array<drivemodel::DriveValue<uint8_t>, kOutputs> m_outputFunctions{};
    // What the last digital input read gave: the lamps are redrawn only when it changes (or when
    // forced).
    drivemodel::DriveValue<uint32_t> m_lastInput;
};

} // namespace pages
