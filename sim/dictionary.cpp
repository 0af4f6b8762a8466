#include "sim/dictionary.h"

#include <algorithm>
#include <optional>
#include <span>

#include "platform/sys/numbers.h"

namespace drivesim {

odtables::DeviceLayout driveLayout(uint32_t productCode)
{
    return odtables::layoutForProductCode(productCode);
}

ValueType valueTypeFor(uint8_t readType)
{
    switch (readType) {
    case odtables::kInt8: return ValueType::I8;
    case odtables::kUint8:
    case odtables::kUint8Hex: return ValueType::U8;
    case odtables::kInt16: return ValueType::I16;
    case odtables::kUint16:
    case odtables::kUint16Hex: return ValueType::U16;
    case odtables::kInt32: return ValueType::I32;
    case odtables::kString: return ValueType::Text;
    default: return ValueType::U32;
    }
}

namespace {

std::string_view trimmed(std::string_view text)
{
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

struct RangeOverride {
    odtables::Generation generation;
    uint16_t index; // axis 0
    uint8_t sub;
    ValueRange range;
};

// Rows whose table range cannot be what the drive takes: a target velocity is signed and 0 stops
// the axis, a torque offset of 0 is none, and the first generation runs all 32 motion records.
constexpr RangeOverride kRangeOverrides[] = {
    {odtables::Generation::First, 0x60FF, 0, {-25000, 25000}},
    {odtables::Generation::Second, 0x60FF, 0, {-25000, 25000}},
    {odtables::Generation::First, 0x60B2, 0, {-2000, 2000}},
    {odtables::Generation::Second, 0x60B2, 0, {-2000, 2000}},
    {odtables::Generation::First, 0x4700, 2, {0x4710, 0x472F}},
};

struct Address {
    odtables::Generation generation;
    uint16_t index; // axis 0
    uint8_t sub;
};

// The motor model of a drive without motor data holds 0 ("no motor model"), which the drive
// takes back as it reads it: resistance, inductances, constants and each velocity set's inertia.
constexpr Address kMotorModelZeroAllowed[] = {
    {odtables::Generation::First, 0x4000, 0},  {odtables::Generation::First, 0x4001, 0},
    {odtables::Generation::First, 0x4002, 0},  {odtables::Generation::First, 0x4003, 0},
    {odtables::Generation::First, 0x4004, 0},  {odtables::Generation::First, 0x4300, 7},
    {odtables::Generation::First, 0x4309, 7},  {odtables::Generation::First, 0x430A, 7},
    {odtables::Generation::First, 0x430B, 7},  {odtables::Generation::Second, 0x2001, 0},
    {odtables::Generation::Second, 0x2002, 0}, {odtables::Generation::Second, 0x2003, 0},
    {odtables::Generation::Second, 0x2004, 0}, {odtables::Generation::Second, 0x2005, 0},
    {odtables::Generation::Second, 0x2201, 7}, {odtables::Generation::Second, 0x2202, 7},
    {odtables::Generation::Second, 0x2203, 7}, {odtables::Generation::Second, 0x2204, 7},
};

std::optional<ValueRange> rangeOf(const odtables::Entry& e, odtables::Generation generation,
                                  unsigned axis)
{
    const uint16_t base = uint16_t(e.index - axis * 0x800);
    for (const RangeOverride& o : kRangeOverrides)
        if (o.generation == generation && o.index == base && o.sub == e.subIndex)
            return o.range;
    std::optional<ValueRange> range = parseTableRange(e.range);
    for (const Address& a : kMotorModelZeroAllowed)
        if (range && a.generation == generation && a.index == base && a.sub == e.subIndex)
            range->low = std::min<int64_t>(range->low, 0);
    return range;
}

} // namespace

std::optional<ValueRange> parseTableRange(std::string_view text)
{
    const size_t tilde = text.find('~');
    if (tilde == std::string_view::npos)
        return std::nullopt;
    constexpr int64_t kMin = -0x80000000LL, kMax = 0xFFFFFFFFLL;
    const auto low = trelm::sys::parseSigned(trimmed(text.substr(0, tilde)), kMin, kMax);
    const auto high = trelm::sys::parseSigned(trimmed(text.substr(tilde + 1)), kMin, kMax);
    if (!low || !high || *low > *high)
        return std::nullopt;
    return ValueRange{*low, *high};
}

size_t installTableRows(ObjectStore& store, const odtables::DeviceLayout& layout,
                        const std::string& versionText)
{
    const auto version = odtables::FirmwareVersion::fromText(versionText);
    size_t added = 0;
    for (unsigned axis = 0; axis < layout.axisCount; ++axis) {
        for (const odtables::Entry& e : odtables::buildEntries(layout.generation, version, axis)) {
            if (store.find(e.index, e.subIndex))
                continue;
            const Access access =
                e.writeType == odtables::kNotWritable ? Access::ReadOnly : Access::ReadWrite;
            const ValueType type = valueTypeFor(e.readType);
            if (type == ValueType::Text)
                store.addText(e.index, e.subIndex, access, {});
            else
                store.add(e.index, e.subIndex, type, access, 0).range =
                    rangeOf(e, layout.generation, axis);
            ++added;
        }
    }
    return added;
}

namespace {

// Axis step of the first row at an address; nullopt when the generation has no such row.
std::optional<uint16_t> axisStep(odtables::Generation generation, uint16_t index, uint8_t sub)
{
    for (const odtables::Row& row : odtables::rows(generation))
        if (row.index == index && row.subIndex == sub)
            return row.axisStep;
    return std::nullopt;
}

} // namespace

bool tableHasRow(odtables::Generation generation, uint16_t index, uint8_t sub)
{
    return axisStep(generation, index, sub).has_value();
}

namespace {

struct Default {
    uint16_t index;
    uint8_t sub;
    uint32_t value;
};

// Values a freshly configured drive would hold; rows that a generation does not have are skipped.
constexpr Default kDefaults[] = {
    {0x608F, 1, 10000},                          // encoder 1 increments
    {0x608F, 2, 1},                              // per motor revolution
    {0x209A, 1, 10000},                          // encoder 2 increments (second generation)
    {0x209A, 2, 1},          {0x4013, 1, 10000}, // encoder 2 increments (first generation)
    {0x6089, 0, 0},                              // position notation index
    {0x608A, 0, 0xAC},                           // position dimension: counts
    {0x608B, 0, 0},                              // velocity notation index
    {0x608C, 0, 0xA4},                           // velocity dimension: RPM
    {0x608D, 0, 0},                              // acceleration notation index
    {0x608E, 0, 0xA4},                           // acceleration dimension: RPM/s
    {0x6075, 0, 3000},                           // motor rated current, mA
    {0x6076, 0, 1000},                           // motor rated torque, mNm
    {0x6073, 0, 2000},                           // maximum current, 0.1 % of rated
    {0x6072, 0, 2000},                           // maximum torque, 0.1 % of rated
    {0x6080, 0, 3000},                           // motor maximum speed
    {0x6502, 0, 0x000000A5}, // supported modes: profile position and velocity, homing, cyclic position
    {0x5004, 1, 0xC0A80A64}, // IP address 192.168.10.100
    {0x5004, 2, 0xFFFFFF00}, // subnet mask
    {0x5004, 3, 0xC0A80A01}, // gateway
    {0x1600, 1, 0x60400010}, // RxPDO 1: controlword
    {0x1600, 2, 0x607A0020}, //          target position
    {0x1A00, 1, 0x60410010}, // TxPDO 1: statusword
    {0x1A00, 2, 0x60640020}, //          position actual value
};

// A small servo motor; each row names the object of both generations.
constexpr Default kMotorData[] = {
    {0x2001, 0, 1200},   {0x4000, 0, 1200},   // resistance, mOhm
    {0x2002, 0, 2500},   {0x4002, 0, 2500},   // D-axis inductance, uH
    {0x2003, 0, 2500},   {0x4001, 0, 2500},   // Q-axis inductance, uH
    {0x2004, 0, 110000}, {0x4003, 0, 110000}, // torque constant, uNm/A
    {0x2005, 0, 110000}, {0x4004, 0, 110000}, // back-EMF constant, uV/(rad/s)
    {0x6075, 0, 3000},                        // rated current, mA
    {0x6402, 0, 10},                          // motor type: sinusoidal PM brushless
    {0x2201, 7, 1500},   {0x2202, 7, 1500},   {0x2203, 7, 1500}, {0x2204, 7, 1500}, // inertia
    {0x4300, 7, 1500},   {0x4309, 7, 1500},   {0x430A, 7, 1500}, {0x430B, 7, 1500}, // mg*cm^2
    {0x2210, 0, 10000},  {0x4321, 0, 10000}, // velocity tuning acceleration
    {0x2211, 0, 1000},   {0x4322, 0, 1000},  // velocity tuning velocity
    {0x2212, 0, 2000},   {0x4323, 0, 2000},  // velocity tuning position, counts
};

// A motor of 3000 RPM at most moved in whole revolutions a second, homed slowly.
constexpr Default kUserUnitDefaults[] = {
    {0x607F, 0, 3000},  {0x6081, 0, 1000},   {0x6083, 0, 10000},  {0x6084, 0, 10000},
    {0x6085, 0, 20000}, {0x60C5, 0, 100000}, {0x60C6, 0, 100000}, {0x6099, 1, 100},
    {0x6099, 2, 10},    {0x609A, 0, 10000},
};

void applyTo(ObjectStore& store, const odtables::DeviceLayout& layout,
             std::span<const Default> defaults)
{
    for (const Default& d : defaults) {
        const auto step = axisStep(layout.generation, d.index, d.sub);
        if (!step)
            continue;
        for (unsigned axis = 0; axis < layout.axisCount; ++axis) {
            uint32_t value = d.value;
            // Mapping words name the objects of their own axis.
            if ((d.index & 0xFE00) == 0x1600 || (d.index & 0xFE00) == 0x1A00)
                value += (axis * 0x800u) << 16;
            ObjectEntry* e = store.find(uint16_t(d.index + *step * axis), d.sub);
            if (!e || e->isText())
                continue;
            e->value = value & e->mask();
            e->factoryValue = e->value;
        }
    }
}

} // namespace

void applySimulatorDefaults(ObjectStore& store, const odtables::DeviceLayout& layout)
{
    applyTo(store, layout, kDefaults);
}

void applyMotorData(ObjectStore& store, const odtables::DeviceLayout& layout)
{
    applyTo(store, layout, kMotorData);
}

void applyUserUnitDefaults(ObjectStore& store, const odtables::DeviceLayout& layout)
{
    applyTo(store, layout, kUserUnitDefaults);
}

bool isMotorModelObject(uint16_t index, uint8_t sub)
{
    // The velocity tuning profile (0x2210-0x2212, 0x4321-0x4323) is no part of the motor.
    const bool profile =
        (index >= 0x2210 && index <= 0x2212) || (index >= 0x4321 && index <= 0x4323);
    return !profile
           && std::any_of(std::begin(kMotorData), std::end(kMotorData),
                          [&](const Default& d) { return d.index == index && d.sub == sub; });
}

} // namespace drivesim
