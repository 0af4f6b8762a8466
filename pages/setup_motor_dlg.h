#pragma once
// The motor page of the set-up view: motor type, currents, speed, torque, the motor constants and
// the pole pairs or magnet pitch of the selected axis. Apply also derives the encoder increments
// from the pole pairs or the pitch and the position sensor types, and marks a changed motor model
// in the advanced control word.
#include "drivemodel/drive_value.h"
#include "pages/setup_page_base.h"

#include <cstdint>
#include <optional>

class CDeviceManager;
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

class CSetupMotorDlg : public pages::SetupPageBase {
    Q_OBJECT
public:
    // The page's controls by dialog id.
    enum ControlId : int {
        kPolePairLabel = 1201,
        kApplyButton = 1202,
        kTypeCombo = 1203,
        kRatedCurrentEdit = 1204,
        kMaxCurrentEdit = 1205,
        kMaxSpeedEdit = 1206,
        kRatedTorqueEdit = 1207,
        kBackEmfEdit = 1208,
        kPolePairEdit = 1209,
        kResistanceEdit = 1210,
        kTorqueConstantEdit = 1211,
        kQInductanceEdit = 1212,
        kDInductanceEdit = 1213,
        kQInductanceBox = 1214,
        kDInductanceBox = 1215,
        kResistanceBox = 1216,
        kTorqueConstantBox = 1217,
        kBackEmfBox = 1218,
        kPitchUnit = 1219,
        kTorqueUnit = 1072,
        kBackEmfUnit = 1073,
        kTorqueConstantUnit = 1074,
        kSpeedUnit = 1611,
    };

    explicit CSetupMotorDlg(app::frame::ViewHost& host, QWidget* parent = nullptr);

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
    // What Apply writes: the entries as parsed, and what the checks derive from them.
    struct Entries {
        uint16_t type = 0;
        bool linear = false;
        bool fixed = false;       // pole pairs fixed at 1
        bool magnetPitch = false; // the pitch goes to the magnet pitch object (um)
        uint32_t rated = 0, maxMilliamps = 0, speed = 0, torque = 0;
        // Each of these only when its box is checked.
        uint32_t torqueConstant = 0, backEmf = 0, qInductance = 0, dInductance = 0;
        uint16_t resistance = 0;
        int64_t polePairOrPitch = 1;
        // Derived by the checks.
        uint16_t maxPerMille = 0;
        uint8_t polePairs = 1;
        pages::Increments sensor1, sensor2;
    };

    // Apply's steps: parse every entry, check them against the drive, make sure the servo is
    // off, write, and show what the drive holds afterwards. A refused step writes nothing.
    std::optional<Entries> parseEntries(const CDeviceManager& drive);
    bool checkEntries(CDeviceManager& drive, Entries& entries);
    bool confirmServoOff();
    void writeMotorModel(CDeviceManager& drive, const Entries& entries);
    void writeWindingAndPoles(CDeviceManager& drive, const Entries& entries);
    void showApplied(CDeviceManager& drive);

    QLineEdit* ratedCurrent() const { return edit(kRatedCurrentEdit); }
    QLineEdit* ratedTorque() const { return edit(kRatedTorqueEdit); }
    QLineEdit* torqueConstant() const { return edit(kTorqueConstantEdit); }
    QLineEdit* backEmf() const { return edit(kBackEmfEdit); }
    QLineEdit* resistance() const { return edit(kResistanceEdit); }
    QLineEdit* qInductance() const { return edit(kQInductanceEdit); }
    QLineEdit* dInductance() const { return edit(kDInductanceEdit); }
    QLineEdit* polePair() const { return edit(kPolePairEdit); }
    QLabel* polePairLabel() const { return label(kPolePairLabel); }
    QCheckBox* torqueConstantBox() const { return box(kTorqueConstantBox); }
    QCheckBox* backEmfBox() const { return box(kBackEmfBox); }
    QCheckBox* resistanceBox() const { return box(kResistanceBox); }
    QCheckBox* qInductanceBox() const { return box(kQInductanceBox); }
    QCheckBox* dInductanceBox() const { return box(kDInductanceBox); }

    void OnTorqueConstantBox();
    void OnBackEmfBox();
    void RecomputeTorqueConstant();
    void SetUnitLabels(bool linear, bool connected, uint32_t firmwareWord);
    // What the pole pair edit stands for: a fixed 1, the pole pair or the magnet pitch object.
    enum class PoleField { None, Fixed, PolePairs, MagnetPitch };
    void ShowPoleField(PoleField field);

    QComboBox* m_type = nullptr;
    // The drive's motor type, read again at every Apply.
    drivemodel::DriveValue<uint16_t> m_driveMotorType;
    // The pole pairs and magnet pitch last read, and what the pole pair edit shows.
    drivemodel::DriveValue<uint8_t> m_polePairs;
    drivemodel::DriveValue<uint32_t> m_magnetPitch;
    PoleField m_poleField = PoleField::None;
};

} // namespace pages
