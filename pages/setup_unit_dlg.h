#pragma once
// The unit page of the set-up view: dimension and notation of position, velocity and
// acceleration. Apply writes the six unit objects and has the drive object rescale its stored
// values; the saved units go back where a unit write failed or a quantity's values were left
// unconverted, and the frame's unit texts follow the drive's units.
#include "pages/setup_page_base.h"

#include "drivemodel/drive_types.h"
#include "drivemodel/drive_value.h"

#include <QStringList>

#include <array>
#include <vector>

class QComboBox;
class QLabel;

namespace pages {

enum UnitDimensionCode {
    kDimCount = 172,
    kDimDegree = 65,
    kDimMeter = 66,
    kDimRpm = 164,
    kDimDegreePerSecond = 241,
    kDimMeterPerSecond = 166,
    kDimCountPerSecond = 252,
};

struct UnitItem {
    const char* text;
    int code;
};
enum class UnitQuantityKind { Position, Velocity, Acceleration };
// The unit list of a quantity for a rotary or a linear motor.
std::vector<UnitItem> UnitList(UnitQuantityKind quantity, bool linear);
// The notation list of a unit code, and the notation selected after it is rebuilt; a code no
// list has gives no items.
struct NotationList {
    std::vector<int> values;
    int selected = 0;
};
NotationList NotationsFor(UnitQuantityKind quantity, int unitCode);

class CSetupUnitDlg : public pages::SetupPageBase {
    Q_OBJECT
public:
    explicit CSetupUnitDlg(app::frame::ViewHost& host, QWidget* parent = nullptr);

    void Reload(ReloadReason reason) override;
    void OnShowPage(bool shown) override;

    // Reads the unit objects of the selected drive (callers test the connection).
    void ReadUnitParameters();
    void OnApply();
    // The user chose a unit: rebuilds that quantity's notation list.
    void OnUnitChosen(int quantity);
    // Copies the frame's unit texts into the display labels.
    void ShowUnitTexts();

    QComboBox* unitCombo(int quantity) const { return m_unit[static_cast<std::size_t>(quantity)]; }
    QComboBox* notationCombo(int quantity) const
    {
        return m_notation[static_cast<std::size_t>(quantity)];
    }
    QLabel* displayLabel(int id) const;

private:
    void FillUnits(bool linear);
    void RebuildNotations(int quantity);
    // Writes the saved units of the chosen quantities back, in the order of the writes; returns
    // the objects whose write failed.
    QStringList RollBack(CDeviceManager& drive, const std::array<bool, 3>& restore);
    // Reads the six unit objects into the saved values; false when any read failed.
    bool SaveUnits(CDeviceManager& drive);

    std::array<QComboBox*, 3> m_unit{};
    std::array<QComboBox*, 3> m_notation{};
    // The motor type the unit lists were built for: a linear motor has its own units.
    drivemodel::DriveValue<Uint16> m_motorType;
    // The drive's units read at the start of Apply: notation, dimension of each quantity.
    std::array<drivemodel::DriveValue<Int8>, 3> m_savedNotation{};
    std::array<drivemodel::DriveValue<Uint8>, 3> m_savedDimension{};
};

} // namespace pages
