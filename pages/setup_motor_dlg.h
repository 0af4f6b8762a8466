#pragma once
// The motor page of the set-up view: motor type, currents, speed, torque, the motor constants and
// the pole pairs or magnet pitch of the selected axis. Apply also derives the encoder increments
// from the pole pairs or the pitch and the position sensor types, and marks a changed motor model
// in the advanced control word.
#include "pages/setup_page_base.h"

#include <cstdint>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

namespace pages {

enum MotorTypeCode : uint16_t {
    kMotorBrushedDc = 1,
    kMotorSinusoidalPm = 10,
    kMotorTrapezoidalPm = 11,
    kMotorLinearBrushedDc = 0x8001,
    kMotorLinearSinusoidalPm = 0x800A,
    kMotorLinearTrapezoidalPm = 0x800B,
    kMotorLinearVoiceCoil = 0x800C,
};
inline constexpr uint16_t kLinearMotorBit = 0x8000;
inline constexpr int kSensorHall = 2;
inline constexpr int kSensorAnalogHall = 130;

// True when a linear motor's pitch goes to the magnet pitch object (in um), false when it goes
// to the pole pair object (in mm).
constexpr bool PitchToMagnetPitch(uint32_t firmwareWord)
{
    return firmwareWord >= 1057 && !(firmwareWord >= 2000 && firmwareWord <= 2016);
}
// Types whose pole pairs are fixed at 1 (and whose pitch is 0).
constexpr bool FixedPolePairType(int type)
{
    return type == kMotorBrushedDc || type == kMotorLinearBrushedDc
           || type == kMotorLinearVoiceCoil;
}

// The maximum current in mA shown for a per mille value of the rated current.
uint32_t PerMilleToMilliamps(uint16_t perMille, uint32_t ratedMilliamps);
// The per mille value of a maximum current in mA; empty when the rated current is 0 or the
// result does not fit 16 bits.
std::optional<uint16_t> MilliampsToPerMille(uint32_t milliamps, uint32_t ratedMilliamps);
// The torque constant in uNm/A from the rated torque (mNm) and current (mA); empty when the
// rated current is 0 or the result exceeds 32 bits.
std::optional<uint32_t> TorqueConstantFrom(uint32_t ratedTorque, uint32_t ratedMilliamps);

// The encoder increments for a position sensor type. No value for other sensor types; an error
// (refused) when a pitch gives a count beyond 32 bits.
struct Increments {
    bool write = false;   // the sensor type takes increments
    bool refused = false; // the count does not fit 32 bits
    uint32_t value = 0;
};
// pitchMm is used for linear motors (0: none), polePairs for rotary ones.
Increments EncoderIncrements(int sensorType, bool linear, double pitchMm, uint8_t polePairs);

} // namespace pages

class CSetupMotorDlg : public pages::SetupPageBase {
    Q_OBJECT
public:
    explicit CSetupMotorDlg(ViewHost& host, QWidget* parent = nullptr);

    void Reload(ReloadReason reason) override;
    void OnShowPage(bool shown) override;

    // Reads the motor parameters from the selected drive (callers test the connection).
    void ReadMotorParameters();
    void OnApply();
    // The user chose a motor type (also run after a read).
    void OnMotorTypeChosen();

    QComboBox* typeCombo() const { return m_type; }
    QLineEdit* edit(int id) const;
    QCheckBox* box(int id) const;
    QLabel* label(int id) const;

private:
    void OnTorqueConstantBox();
    void OnBackEmfBox();
    void RecomputeTorqueConstant();
    void SetUnitLabels(bool linear, bool connected, uint32_t firmwareWord);

    QComboBox* m_type = nullptr;
    uint16_t m_driveMotorType = 0;
};
