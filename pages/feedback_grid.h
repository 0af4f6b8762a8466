#pragma once
// The feedback page's settings and the pure rules over them: the list filter of a sensor type
// list, the configuration byte of the role lists, the layout of a sensor's property grid with
// the defaults of a newly chosen type, and the effect of one edited grid item.
#include "pages/feedback_sensors.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace pages {

struct EncoderChannelSettings {
    uint8_t divider = 0;
    uint8_t singleTurnBits = 0;
    uint8_t multiTurnBits = 0;
    uint8_t statusBit = 0;
    uint8_t errorBitConfig = 0;
    uint8_t dataStartBit = 0;
    uint8_t dataEndBit = 0;
    uint8_t conversionCode = 0;
    uint32_t status = 0; // loaded and kept, never shown
};

struct SensorSettings {
    uint8_t type = 0;
    uint8_t polarity = 0; // bit 4: direction invert
    bool directionInvert = false;
    uint32_t increments = 0; // per revolution, or per metre on a linear motor
};

struct FeedbackSettings {
    uint16_t motorType = 0; // bit 15: linear motor
    uint8_t polePairs = 0;
    double pitch = 0; // pole pairs, or magnet pitch in mm
    std::array<SensorSettings, 2> sensor{};
    uint16_t hallReadyTime = 0;
    uint16_t hallValidTime = 0;
    uint16_t encoderReadyTime = 0;
    int32_t sinCosNumber = 0;
    std::array<EncoderChannelSettings, 2> channel{};
    uint32_t serialEncoderType = 0;
    EncoderModel ssiModel = SsiModels()[0];
    EncoderModel spiModel = SpiModels()[0];
    uint8_t serialChannel = 0;
    // Settings that hold no value: their read failed and neither the user nor a chosen type's
    // defaults have set them since (unknown), or the drive has no such object (absent). Keys
    // are a grid item's data number (or a key below) with the sensor or encoder channel.
    std::set<std::pair<uint32_t, int>> unknown;
    std::set<std::pair<uint32_t, int>> absent;

    bool linear() const { return (motorType & 0x8000) != 0; }
    bool known(uint32_t key, int index = 0) const
    {
        return !unknown.count({key, index}) && !absent.count({key, index});
    }
    void setKnown(uint32_t key, int index = 0) { unknown.erase({key, index}); }
};

// Grid item data numbers.
enum FeedbackItem : uint32_t {
    kItemResolution = 1,
    kItemDirectionInvert = 2,
    kItemHallReadyTime = 7,
    kItemHallValidTime = 8,
    kItemEncoderReadyTime = 9,
    kItemSinCosNumber = 10,
    kItemSingleTurn = 11,
    kItemMultiTurn = 12,
    kItemBitrate = 13,
    kItemManufacturer = 14,
    kItemModel = 15,
    kItemStatusBit = 16,
    kItemErrorBitConfig = 17,
    kItemDataStartBit = 18,
    kItemDataEndBit = 19,
    kItemConversionCode = 20,
};
// Keys of settings no grid item shows: the motor's type and magnet data, and a sensor's type.
inline constexpr uint32_t kKeyMotorType = 100;
inline constexpr uint32_t kKeyPolePairs = 101;
inline constexpr uint32_t kKeyPitch = 102;
inline constexpr uint32_t kKeySensorType = 103;
// The key of the setting a grid item of sensor p shows (serial items: of encoder channel c).
std::pair<uint32_t, int> SettingKey(uint32_t data, int sensor, uint8_t channel);

// Whether a type may stand in one sensor's list while the other sensor has otherType.
bool SensorTypeAllowed(uint8_t candidate, uint8_t otherType);

// The configuration byte with a role list's choice applied (index 0 feedback 1, 1 feedback 2;
// any other index changes nothing).
enum class FeedbackRole { Commutation, Velocity, Position };
uint8_t ApplyRoleChoice(uint8_t configuration, FeedbackRole role, int index);
// The index a role list shows for a configuration.
int RoleIndex(uint8_t configuration, FeedbackRole role);
// The configuration Apply writes: 0x0F for single feedback, else bits 0 to 3 kept and the three
// role choices applied in order.
uint8_t ComposeConfiguration(bool dual, uint8_t configuration, int commutation, int velocity,
                             int position);

// The serial encoder channel of a sensor type: 1 for the channel B serial types, else 0.
inline uint8_t SerialChannelOf(uint8_t type) { return IsSerialChannelBType(type) ? 1 : 0; }

// One sensor's grid: groups of items in the order they are shown.
struct GridItemPlan {
    enum class Kind { Number, Flag, Text };
    Kind kind = Kind::Number;
    QString name;
    QVariant value;
    uint32_t data = 0;
    QStringList options;
};
struct GridGroupPlan {
    QString name;
    std::vector<GridItemPlan> items;
};
using GridPlan = std::vector<GridGroupPlan>;

// What the grid build knows of the drive. The bit-rate divider of a serial sensor has been
// re-read into the settings by the caller while connected.
struct GridContext {
    bool connected = false;
    // Empty while the drive's feature word is unread: neither the bit layout nor the
    // manufacturer's group is offered.
    std::optional<uint16_t> featureWord;
};

// Lays out sensor p's grid; with changed (a type just chosen) the type's defaults are set into
// the settings first. Sets the serial channel for a serial sensor. An item whose setting holds
// no value has an empty (invalid) value; one the drive lacks is left out.
GridPlan LayoutSensorGrid(FeedbackSettings& s, int sensor, bool changed, const GridContext& ctx);

// An item value to show after an edit, with new options when set.
struct GridUpdate {
    uint32_t data = 0;
    QVariant value;
    bool replaceOptions = false;
    QStringList options;
    QString name; // a new name, when not empty
};
struct GridChange {
    bool accepted = true; // false: the edited item shows its previous value again (first update)
    std::vector<GridUpdate> updates;
};
// Applies an edited item of sensor p's grid to the settings. A text that is no number or lies
// outside the item's range is refused and nothing changes. Updates name items the grid may
// lack; those are skipped. The settings an edit sets hold a value from then on.
GridChange ApplyGridEdit(FeedbackSettings& s, int sensor, uint32_t data, const QVariant& value);

} // namespace pages
