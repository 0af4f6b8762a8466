/*
 * Converts the values stored in a first-generation drive when its user units change. RescaleUnits
 * lets computeUnitFactors work out one factor each for position, velocity and acceleration, then
 * readParameters and readMotionTable read the affected values and collect the converted ones in a
 * plan, and the writes start when the whole plan is complete. The result kept for each quantity
 * steers the pass: takeValue skips a quantity that is no longer Done. LastRescaleReport gives
 * these results and the names of the values that could not be written. The constructor builds the
 * object lists that the common base class keeps.
 */
#include "drivemodel/servo_drive_v1.h"

#include "drivemodel/generation_profiles.h"
#include "drivemodel/unit_rescaling.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <span>
#include <utility>

using namespace drivemodel;
using units::Quantity;

namespace {

// The four compensation position methods address this object directly, with the axis offset, and
// do not go through the operation table of the generation profile.
constexpr Uint16 kCompensationIndex = 0x4621;
constexpr Uint8 kCompensationSub1 = 2;
constexpr Uint8 kCompensationSub2 = 4;
constexpr int kMotionEntries = 32;

// Limits are held in 64 bits so that signed and unsigned 32-bit values share one type without
// wrapping.
constexpr std::int64_t kInt32Min = INT32_MIN;
constexpr std::int64_t kInt32Max = INT32_MAX;
constexpr std::int64_t kUint32Max = UINT32_MAX;
constexpr std::int64_t kVelocityMax = 1000000000;
// Motion-table fields: the signed range leaves out INT32_MIN; velocities and accelerations are
// positive.
constexpr std::int64_t kMotionMin = -INT32_MAX;

using ReadFn = bool (*)(CServoDriveV1&, Uint16 entry, std::int64_t* value);
using WriteFn = bool (*)(CServoDriveV1&, Uint16 entry, std::int64_t value);

// These four adapters give the typed drive methods one signature, so that a table row can hold any
// of them as a plain function pointer. Widening keeps the number: a Uint32 of 0xFFFFFFFF becomes
// 4294967295, while an Int32 of -1 stays -1. Parameters outside the motion table ignore the entry.
template <class T, auto Read> bool readPlain(CServoDriveV1& drive, Uint16, std::int64_t* value)
{
    T raw{};
    const bool ok = (drive.*Read)(&raw, 0);
    *value = raw;
    return ok;
}
// The cast narrows to the object's type, so the upper limit of a row must fit that type; the
// Uint16 rows therefore end at UINT16_MAX.
template <class T, auto Write> bool writePlain(CServoDriveV1& drive, Uint16, std::int64_t value)
{
    return (drive.*Write)(static_cast<T>(value), 0);
}
// Same as readPlain, but the motion-table entry is passed on to the drive method.
template <class T, auto Read>
bool readEntry(CServoDriveV1& drive, Uint16 entry, std::int64_t* value)
{
    T raw{};
    const bool ok = (drive.*Read)(entry, &raw, 0);
    *value = raw;
    return ok;
}
template <class T, auto Write>
bool writeEntry(CServoDriveV1& drive, Uint16 entry, std::int64_t value)
{
    return (drive.*Write)(entry, static_cast<T>(value), 0);
}

} // namespace

// One value in user units: how to read and write it, which factor applies and the limits of the
// converted result. Access goes through the two function pointers; index and sub-index serve to
// name the value when its write fails, so they must be kept in step with the methods.
struct CServoDriveV1::ScaledValue {
    const char* name;
    Uint16 index; // axis 0; motion fields: entry 0
    Uint8 subIndex;
    ReadFn read;
    WriteFn write;
    Quantity quantity;
    std::int64_t lower;
    std::int64_t upper;
    bool offStaysOff = false; // 0xFFFFFFFF switches the supervision off and is kept
};

// A converted value waiting to be written. The pointer refers to a row of the constant tables
// below, which outlives every plan, and readParameters also uses it to recognise the row.
struct CServoDriveV1::PlannedWrite {
    const ScaledValue* value;
    Uint16 entry;
    std::int64_t converted;
};

namespace {

using SV = CServoDriveV1::ScaledValue;
using CDM = CDeviceManager;

// The pointers name methods of the base class, but calls through them still dispatch virtually and
// so reach the overrides that use this generation's address table.
#define TRELM_PLAIN(T, op) &readPlain<T, &CDM::Read##op>, &writePlain<T, &CDM::Write##op>
#define TRELM_ENTRY(T, op) &readEntry<T, &CDM::Read##op>, &writeEntry<T, &CDM::Write##op>

// The current compensation positions are written without a delay argument.
template <auto Write> bool writeNoDelay(CServoDriveV1& drive, Uint16, std::int64_t value)
{
    return (drive.*Write)(static_cast<Int32>(value));
}

// Position parameters, read and written in this order.
const std::array<SV, 9> kPositionValues = {{
    {"Velocity AutoTuning Position ", 0x4323, 0, TRELM_PLAIN(Int32, AutoTuningPosition),
     Quantity::Position, kInt32Min, kInt32Max},
    {"Current Compensation Position1", kCompensationIndex, kCompensationSub1,
     &readPlain<Int32, &CServoDriveV1::ReadCurrentCompensationPosition1>,
     &writeNoDelay<&CServoDriveV1::WriteCurrentCompensationPosition1>, Quantity::Position,
     kInt32Min, kInt32Max},
    {"Current Compensation Position2", kCompensationIndex, kCompensationSub2,
     &readPlain<Int32, &CServoDriveV1::ReadCurrentCompensationPosition2>,
     &writeNoDelay<&CServoDriveV1::WriteCurrentCompensationPosition2>, Quantity::Position,
     kInt32Min, kInt32Max},
    {"Home Complete Position ", 0x4501, 0, TRELM_PLAIN(Int32, HomeCompletePosition),
     Quantity::Position, kInt32Min, kInt32Max},
    {"Following Error Window ", 0x6065, 0, TRELM_PLAIN(Uint32, FollowingErrorWindow),
     Quantity::Position, 1, kInt32Max, true},
    {"Position Window", 0x6067, 0, TRELM_PLAIN(Uint32, PositionWindow), Quantity::Position, 1,
     kUint32Max},
    {"Home Offset", 0x607C, 0, TRELM_PLAIN(Int32, HomeOffset), Quantity::Position, kInt32Min,
     kInt32Max},
    {"Minimal Position SW Limit", 0x607D, 1, TRELM_PLAIN(Int32, MinimalPositionSWLimit),
     Quantity::Position, kInt32Min, kInt32Max},
    {"Maximal Position SW Limit", 0x607D, 2, TRELM_PLAIN(Int32, MaximalPositionSWLimit),
     Quantity::Position, kInt32Min, kInt32Max},
}};

// Velocity parameters in the order they are read.
const std::array<SV, 7> kVelocityValues = {{
    {"elocity Auto Tuning Velocity", 0x4322, 0, TRELM_PLAIN(Uint32, AutoTuningVelocity),
     Quantity::Velocity, 1, kVelocityMax},
    {"Min. Motor Speed for Brake On", 0x4610, 5, TRELM_PLAIN(Uint16, BrakeOnMinMotorSpeed),
     Quantity::Velocity, 1, UINT16_MAX},
    {"Velocity Window", 0x606D, 0, TRELM_PLAIN(Uint16, VelocityWindow), Quantity::Velocity, 1,
     UINT16_MAX},
    {"Maximal Profile Velocity", 0x607F, 0, TRELM_PLAIN(Uint32, MaximalProfileVelocity),
     Quantity::Velocity, 1, kVelocityMax},
    {"Profile Velocity", 0x6081, 0, TRELM_PLAIN(Uint32, ProfileVelocity), Quantity::Velocity, 1,
     kVelocityMax},
    {"Homing Switch Search Speed", 0x6099, 1, TRELM_PLAIN(Uint32, HomingSwitchSearchSpeed),
     Quantity::Velocity, 1, kVelocityMax},
    {"Homing Zero Search Speed", 0x6099, 2, TRELM_PLAIN(Uint32, HomingZeroSearchSpeed),
     Quantity::Velocity, 1, kVelocityMax},
}};
// The order they are written in: maximal profile velocity first.
constexpr std::array<std::size_t, 7> kVelocityWriteOrder = {3, 0, 2, 4, 1, 5, 6};

// Acceleration parameters, read and written in this order; the jerk follows the acceleration.
const std::array<SV, 8> kAccelerationValues = {{
    {"Maximal Profile Acceleration", 0x60C5, 0, TRELM_PLAIN(Uint32, MaximalProfileAcceleration),
     Quantity::Acceleration, 1, kUint32Max},
    {"Maximal Profile Deceleration", 0x60C6, 0, TRELM_PLAIN(Uint32, MaximalProfileDeceleration),
     Quantity::Acceleration, 1, kUint32Max},
    {"Velocity Auto Tuning Acceleration", 0x4321, 0, TRELM_PLAIN(Uint32, AutoTuningAcceleration),
     Quantity::Acceleration, 1, kUint32Max},
    {"Profile Acceleration", 0x6083, 0, TRELM_PLAIN(Uint32, ProfileAcceleration),
     Quantity::Acceleration, 1, kUint32Max},
    {"Profile Deceleration", 0x6084, 0, TRELM_PLAIN(Uint32, ProfileDeceleration),
     Quantity::Acceleration, 1, kUint32Max},
    {"Quick Stop Deceleration", 0x6085, 0, TRELM_PLAIN(Uint32, QuickStopDeceleration),
     Quantity::Acceleration, 1, kUint32Max},
    {"Homing Acceleration", 0x609A, 0, TRELM_PLAIN(Uint32, HomingAcceleration),
     Quantity::Acceleration, 1, kUint32Max},
    {"Sinusoidal Profile Jerk", 0x60A4, 1, TRELM_PLAIN(Uint32, SinusoidalProfileJerk),
     Quantity::Acceleration, 1, kUint32Max},
}};

// Motion-table fields by their use in an entry's mode.
constexpr Uint16 kMotionBase = 0x4710;
// All motion fields carry kMotionBase as their index, by which unwrittenName tells them from the
// ordinary parameters. One sub-index can appear in several rows, because the mode of the entry
// decides which quantity the field holds.
#define TRELM_MOTION(name, sub, op, quantity, lower)                                               \
    SV { name, kMotionBase, sub, TRELM_ENTRY(Int32, op), quantity, lower, kInt32Max }
const SV kTargetPosition =
    TRELM_MOTION("Motion Target", 2, MotionTarget, Quantity::Position, kMotionMin);
// A velocity target keeps its sign: negative targets run the other way.
const SV kTargetVelocity =
    TRELM_MOTION("Motion Target", 2, MotionTarget, Quantity::Velocity, kMotionMin);
// Parameter 1 is a velocity in modes 1 and 6 and an acceleration in mode 3, so it has two rows.
const SV kParameter1Velocity =
    TRELM_MOTION("Motion Parameter1", 3, MotionParameter1, Quantity::Velocity, 1);
const SV kParameter1Acceleration =
    TRELM_MOTION("Motion Parameter1", 3, MotionParameter1, Quantity::Acceleration, 1);
const SV kParameter2Velocity =
    TRELM_MOTION("Motion Parameter2", 4, MotionParameter2, Quantity::Velocity, 1);
const SV kParameter2Acceleration =
    TRELM_MOTION("Motion Parameter2", 4, MotionParameter2, Quantity::Acceleration, 1);
const SV kParameter3Acceleration =
    TRELM_MOTION("Motion Parameter3", 5, MotionParameter3, Quantity::Acceleration, 1);
const SV kParameter4Acceleration =
    TRELM_MOTION("Motion Parameter4", 6, MotionParameter4, Quantity::Acceleration, 1);
// In homing entries this field is a position and may be negative; in profile position entries the
// same sub-index is an acceleration of at least 1.
const SV kParameter4Position =
    TRELM_MOTION("Motion Parameter4", 6, MotionParameter4, Quantity::Position, kMotionMin);
// Converted when the entry's condition type is 3 or 4; with other types the value is left as it
// is.
const SV kConditionValueA = TRELM_MOTION("Next Motion Condition ValueA", 8,
                                         NextMotionConditionValueA, Quantity::Position, kMotionMin);
const SV kConditionValueB = TRELM_MOTION("Next Motion Condition ValueB", 11,
                                         NextMotionConditionValueB, Quantity::Position, kMotionMin);
#undef TRELM_MOTION

// The fields each mode converts, in the order they are read and written.
const std::array<const SV*, 5> kProfilePositionFields = {
    &kTargetPosition, &kParameter1Velocity, &kParameter2Acceleration, &kParameter3Acceleration,
    &kParameter4Acceleration};
const std::array<const SV*, 4> kProfileVelocityFields = {
    &kTargetVelocity, &kParameter1Acceleration, &kParameter2Acceleration, &kParameter3Acceleration};
const std::array<const SV*, 4> kHomingFields = {&kParameter1Velocity, &kParameter2Velocity,
                                                &kParameter3Acceleration, &kParameter4Position};
#undef TRELM_PLAIN
#undef TRELM_ENTRY

constexpr Int8 kModeProfilePosition = 1;
constexpr Int8 kModeProfileVelocity = 3;
constexpr Int8 kModeHoming = 6;
// Condition types "3.less than position" and "4.more than position" compare with a position.
constexpr bool positionCondition(Uint8 type) { return type == 3 || type == 4; }

} // namespace

std::unique_ptr<CServoDriveV1> CServoDriveV1::create(int commHandle, int driveIndex,
                                                     Uint32 productCode, float firmwareVersion,
                                                     Uint32 axisCount, Uint32 axisIndex,
                                                     SdoErrorCallbackFn errorCallback)
{
    return createFor<CServoDriveV1>(commHandle, driveIndex, productCode, firmwareVersion, axisCount,
                                    axisIndex, errorCallback);
}

CServoDriveV1::CServoDriveV1(int commHandle, int driveIndex, Uint32 productCode,
                             float firmwareVersion, Uint32 axisCount, Uint32 axisIndex,
                             SdoErrorCallbackFn errorCallback)
    : CServoDriveCommon(kFirstGenerationProfile, commHandle, driveIndex, productCode,
                        firmwareVersion, axisCount, axisIndex, errorCallback)
{
    // The order matters: the group lists are copied from the master list, so the tables have to be
    // read before finishObjectTable runs.
    buildMasterFromTables();
    finishObjectTable();
    finishConstruction();
}

CServoDriveV1::~CServoDriveV1() = default;

// Like its three siblings it counts a result of 0 or more from the bus access as success.
bool CServoDriveV1::ReadCurrentCompensationPosition1(Int32* value, int delayMs)
{
    return readValue(axisObjectIndex(kCompensationIndex, m_axisIndex), kCompensationSub1, value,
                     delayMs, "Current Compensation Position1")
           >= 0;
}

bool CServoDriveV1::ReadCurrentCompensationPosition2(Int32* value, int delayMs)
{
    return readValue(axisObjectIndex(kCompensationIndex, m_axisIndex), kCompensationSub2, value,
                     delayMs, "Current Compensation Position2")
           >= 0;
}

bool CServoDriveV1::WriteCurrentCompensationPosition1(Int32 value)
{
    return writeValue(axisObjectIndex(kCompensationIndex, m_axisIndex), kCompensationSub1, value, 0,
                      "Current Compensation Position1")
           >= 0;
}

bool CServoDriveV1::WriteCurrentCompensationPosition2(Int32 value)
{
    return writeValue(axisObjectIndex(kCompensationIndex, m_axisIndex), kCompensationSub2, value, 0,
                      "Current Compensation Position2")
           >= 0;
}

bool CServoDriveV1::usable(Quantity quantity) const
{
    return m_quantityResults[static_cast<std::size_t>(quantity)] == RescaleResult::Done;
}

// The first reason wins: a quantity already refused with UnitsNotRead keeps that result even if
// its dimension also turns out to be unknown.
void CServoDriveV1::refuse(Quantity quantity, RescaleResult why)
{
    auto& result = m_quantityResults[static_cast<std::size_t>(quantity)];
    if (result == RescaleResult::Done)
        result = why;
}

// Returns false when a bus read fails. A refused quantity is no failure here: its result says why,
// and the other quantities go on.
bool CServoDriveV1::computeUnitFactors()
{
    // Each pass starts afresh, so a failure of an earlier call does not block this one. The units
    // come in pairs, which is why slot / 2 gives the quantity: slots 2 and 3 both belong to
    // velocity.
    m_quantityResults.fill(RescaleResult::Done);
    // A unit whose old value was never read from the drive gives no trustworthy factor.
    for (unsigned slot = 0; slot < kUnitCount; ++slot)
        if (!m_units.oldRead[slot])
            refuse(static_cast<Quantity>(slot / 2), RescaleResult::UnitsNotRead);
    // With no usable quantity the drive is not asked for its increments at all.
    const bool anyUsable =
        usable(Quantity::Position) || usable(Quantity::Velocity) || usable(Quantity::Acceleration);

    // Encoder increments of the position sensor 2 or of the CiA 402 factor group. A failed read
    // is reported by the read itself.
    Uint8 config = 0;
    Uint32 incV = 0;
    Uint32 incP = 0;
    if (anyUsable) {
        if (!ReadPositionSensorConfig(&config, 0))
            return false;
        // The two configuration bits work in opposite senses: 0x40 set selects sensor 2 for
        // velocity, while 0x08 clear selects it for position. With 0x48 velocity uses sensor 2 and
        // position the encoder increment; with 0 it is the other way round.
        auto readIncrements = [&](bool fromSensor2, Uint32* count) {
            return fromSensor2 ? ReadPositionSensor2Increments(count, 0)
                               : ReadPositionEncoderIncrement(count, 0);
        };
        if (!readIncrements((config & 0x40) != 0, &incV)
            || !readIncrements((config & 0x08) == 0, &incP))
            return false;
    }

    // Both arrays are indexed by the numeric value of Quantity, so their order must match
    // position, velocity, acceleration.
    double* const scales[] = {&m_oldPositionScale, &m_oldVelocityScale, &m_oldAccelerationScale};
    double* const factors[] = {&m_positionFactor, &m_velocityFactor, &m_accelerationFactor};
    for (unsigned q = 0; q < 3; ++q) {
        const auto quantity = static_cast<Quantity>(q);
        if (!usable(quantity))
            continue;
        const Uint8 oldDimension = m_units.oldValue[2 * q + 1];
        const Uint8 newDimension = m_units.newValue[2 * q + 1];
        // Velocity and acceleration share the velocity count.
        const Uint32 increments = quantity == Quantity::Position ? incP : incV;
        // The old and the new dimension must both pass, since the old one gives the scale and the
        // new one the factor. A count of 0 refuses the quantity when one of these dimensions needs
        // it, and has no effect otherwise.
        for (Uint8 dimension : {oldDimension, newDimension}) {
            if (!units::knownDimension(quantity, dimension))
                refuse(quantity, RescaleResult::UnknownDimension);
            else if (units::needsIncrement(quantity, dimension) && increments == 0)
                refuse(quantity, RescaleResult::ZeroIncrement);
        }
        // The scale and factor below are dereferenced directly, which relies on known dimensions
        // and on a count other than 0 where one is needed.
        if (!usable(quantity))
            continue;
        const double scale = *units::oldScale(
            quantity, oldDimension, static_cast<Int8>(m_units.oldValue[2 * q]), incP, incV);
        // The old scale feeds into the factor, so a scale that is not finite has to be refused as
        // well as a bad factor.
        const double factor = *units::factor(
            quantity, newDimension, static_cast<Int8>(m_units.newValue[2 * q]), scale, incP, incV);
        if (!std::isfinite(scale) || !std::isfinite(factor) || !(factor > 0.0)) {
            // The members keep their former values here; that does no harm because takeValue
            // checks the quantity before it picks a factor.
            refuse(quantity, RescaleResult::BadFactor);
            continue;
        }
        *scales[q] = scale;
        *factors[q] = factor;
    }
    return true;
}

// Adds one converted value to the plan. False means a failed read and ends the whole pass, whereas
// a value skipped for its quantity returns true and adds nothing.
bool CServoDriveV1::takeValue(const ScaledValue& value, Uint16 entry,
                              std::vector<PlannedWrite>& plan)
{
    if (!usable(value.quantity))
        return true; // its quantity's unit is unusable: the value stays as it is
    std::int64_t stored = 0;
    if (!value.read(*this, entry, &stored))
        return false; // reported by the read
    const double factor = value.quantity == Quantity::Position   ? m_positionFactor
                          : value.quantity == Quantity::Velocity ? m_velocityFactor
                                                                 : m_accelerationFactor;
    // A following error window of 4294967295 is planned unchanged, as converting it would turn the
    // supervision on. The position window has no such flag, so there the same number is converted
    // like any other.
    const bool off = value.offStaysOff && stored == kUint32Max;
    plan.push_back(
        {&value, entry, off ? stored : units::convert(stored, factor, value.lower, value.upper)});
    return true;
}

// Fills the plan with positions, then velocities, then accelerations. RescaleUnits writes in plan
// order, so the order built here is the order the drive sees.
bool CServoDriveV1::readParameters(std::vector<PlannedWrite>& plan)
{
    for (const ScaledValue& value : kPositionValues)
        if (!takeValue(value, 0, plan))
            return false;
    // Velocities are collected apart because they are read in table order but written in another.
    // The write order 3, 0, 2, 4, 1, 5, 6 puts Maximal Profile Velocity first, then the
    // auto-tuning velocity and the velocity window. Rows are matched by address, and a skipped one
    // is simply not found.
    std::vector<PlannedWrite> velocities;
    for (const ScaledValue& value : kVelocityValues)
        if (!takeValue(value, 0, velocities))
            return false;
    // Written with the maximal profile velocity first.
    for (std::size_t slot : kVelocityWriteOrder)
        for (const PlannedWrite& write : velocities)
            if (write.value == &kVelocityValues[slot])
                plan.push_back(write);
    for (const ScaledValue& value : kAccelerationValues)
        if (!takeValue(value, 0, plan))
            return false;
    return true;
}

// Goes through all 32 entries and lets the mode of each decide which fields are values in user
// units. Any failed read returns false, upon which RescaleUnits drops the whole plan.
bool CServoDriveV1::readMotionTable(std::vector<PlannedWrite>& plan)
{
    for (Uint16 entry = 0; entry < kMotionEntries; ++entry) {
        Int8 mode = 0;
        if (!ReadMotionModeOfOperation(entry, &mode, 0))
            return false;
        std::span<const ScaledValue* const> fields;
        if (mode == kModeProfilePosition)
            fields = kProfilePositionFields;
        else if (mode == kModeProfileVelocity)
            fields = kProfileVelocityFields;
        else if (mode == kModeHoming)
            fields = kHomingFields;
        else
            continue; // other modes hold no values in user units
        for (const ScaledValue* field : fields)
            if (!takeValue(*field, entry, plan))
                return false;
        // Entries in profile velocity mode keep their condition values as they are. With an
        // unusable position quantity takeValue would skip both values, so the condition types need
        // not be read.
        if (mode == kModeProfileVelocity || !usable(Quantity::Position))
            continue;
        // Position conditions move their compared position along.
        Uint8 type = 0;
        if (!ReadNextMotionConditionTypeA(entry, &type, 0))
            return false;
        // The type is tested before `type` is reused for condition B. A type of 3 or 4 adds the
        // compared value to the plan; other types add nothing.
        if (positionCondition(type) && !takeValue(kConditionValueA, entry, plan))
            return false;
        if (!ReadNextMotionConditionTypeB(entry, &type, 0))
            return false;
        if (positionCondition(type) && !takeValue(kConditionValueB, entry, plan))
            return false;
    }
    return true;
}

// Builds the text for the report, such as "0x4501:0 Home Complete Position" on axis 0.
std::string CServoDriveV1::unwrittenName(const PlannedWrite& write)
{
    // Motion-table fields lie in the entry's record; the others at the axis's object.
    const Uint16 index = write.value->index == kMotionBase
                             ? GetMotionEntryIndex(write.entry)
                             : axisObjectIndex(write.value->index, m_axisIndex);
    // The longest text has 10 characters, as in 0xFFFF:255, plus the terminating zero, so it fits.
    char address[16];
    std::snprintf(address, sizeof address, "0x%04X:%u", index, unsigned(write.value->subIndex));
    std::string name = write.value->name;
    // Some table names end in a blank, which would otherwise show in the report.
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    return std::string(address) + " " + name;
}

// Describes the latest RescaleUnits call, which resets both members as it starts.
RescaleReport CServoDriveV1::LastRescaleReport() const { return {m_quantityResults, m_unwritten}; }

RescaleResult CServoDriveV1::RescaleUnits()
{
    // Everything is read and converted first, so that a failed read leaves the drive untouched.
    std::vector<PlannedWrite> plan;
    // Cleared before the first read, so that a pass that fails early does not report names from
    // the one before.
    m_unwritten.clear();
    if (!computeUnitFactors()) {
        // Without the sensor data no quantity has a reliable factor, so all of them get
        // ReadFailed, including those refused before.
        m_quantityResults.fill(RescaleResult::ReadFailed);
        return RescaleResult::ReadFailed;
    }
    const bool anyUsable =
        usable(Quantity::Position) || usable(Quantity::Velocity) || usable(Quantity::Acceleration);
    if (anyUsable && (!readParameters(plan) || !readMotionTable(plan))) {
        // Quantities refused earlier keep their more exact reason; those still Done become
        // ReadFailed because their planned values are dropped unwritten.
        for (RescaleResult& result : m_quantityResults)
            if (result == RescaleResult::Done)
                result = RescaleResult::ReadFailed;
        return RescaleResult::ReadFailed;
    }
    // A failed write is reported by the write; the pass goes on with the next value and keeps
    // what was written before.
    for (const PlannedWrite& write : plan) {
        if (write.value->write(*this, write.entry, write.converted))
            continue;
        // The plan holds values of usable quantities alone, so this never replaces a refusal. One
        // failed write marks the whole quantity, although its other values may have been written;
        // m_unwritten tells which were not.
        m_quantityResults[static_cast<std::size_t>(write.value->quantity)] =
            RescaleResult::WriteFailed;
        m_unwritten.push_back(unwrittenName(write));
    }

    // The first refused quantity tells the most; then a failed write.
    for (RescaleResult result : m_quantityResults)
        if (result != RescaleResult::Done && result != RescaleResult::WriteFailed)
            return result;
    // Reached when no quantity was refused. With velocity at WriteFailed and acceleration at
    // ZeroIncrement, for example, the loop above has already returned ZeroIncrement.
    for (RescaleResult result : m_quantityResults)
        if (result == RescaleResult::WriteFailed)
            return result;
    return RescaleResult::Done;
}
