/*
 * Simulates one drive axis behind an object dictionary. The constructor seeds the objects a
 * dictionary lacks, then hooks those whose writes or reads have an effect; a hook attaches only to
 * an entry that exists, so that order matters. A controlword runs the state machine and may start
 * a set-point, a homing, a motion record or a tuning, mostly by setting a motion kind and its
 * targets. step() then ramps the demand by one millisecond, lets the load follow it, works out the
 * current and moves a running list on. publish() writes the outcome back, scaled from the model's
 * counts to the dictionary's units.
 */
#include "sim/axis.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace drivesim {

namespace {
constexpr ValueType U8 = ValueType::U8, I8 = ValueType::I8, U16 = ValueType::U16,
                    I16 = ValueType::I16, U32 = ValueType::U32, I32 = ValueType::I32;
constexpr Access RW = Access::ReadWrite, RO = Access::ReadOnly;

constexpr double kDt = 0.001; // one model step, s
constexpr UnitQuantity Pos = UnitQuantity::Position, Vel = UnitQuantity::Velocity,
                       Acc = UnitQuantity::Acceleration;
// With the 1 ms step the loop closes 200 * 0.001 = 0.2 of the gap per step. A product of 2 or more
// would make the load swing without settling.
constexpr double kPositionGain = 200.0; // 1/s: how fast the load follows the demand
constexpr double kInertia = 0.002;      // mA per count/s^2
constexpr double kViscous = 0.01;       // mA per count/s
constexpr double kCoulomb = 50.0;       // mA while moving
// One step at this rate changes the speed by 1e9 counts/s, yet the value is finite and can go
// through the braking square root.
constexpr double kInstant = 1e12;       // a ramp of 0 means no ramp
constexpr int kHomingSearchMs = 300;    // length of a simulated switch search

// Zero and negative values both give the instant rate, because a ramp at rate 0 would not get
// anywhere.
double rampRate(double value) { return value > 0 ? value : kInstant; }
} // namespace

// Each row gives index, subindex, type, access and start value as for axis 0; the axis offset is
// added when seeding. Type and access count only where the dictionary has no such entry.
const AxisObject kAxisObjects[] = {
    {0x6040, 0, U16, RW, 0},       {0x6041, 0, U16, RO, 0x0250},  {0x603F, 0, U16, RO, 0},
    {0x6060, 0, I8, RW, 0},        {0x6061, 0, I8, RO, 0},        {0x2103, 0, I32, RW, 0},
    {0x2102, 0, I32, RW, 0},       {0x2107, 0, U8, RO, 1},        {0x2180, 0, I32, RW, 0},
    {0x2181, 0, I32, RO, 0},       {0x2182, 0, I32, RO, 0},       {0x2185, 0, I32, RO, 0},
    {0x2186, 0, I32, RO, 0},       {0x21A0, 1, U32, RW, 300},     {0x21A0, 2, U32, RW, 50},
    {0x21A0, 4, U32, RW, 300},     {0x21A0, 5, U32, RW, 50},      {0x6072, 0, U16, RW, 2000},
    {0x6071, 0, I16, RW, 0},       {0x6077, 0, I16, RO, 0},       {0x60B2, 0, I16, RW, 0},
    {0x6080, 0, U32, RW, 3000},    {0x607F, 0, U32, RW, 1000000}, {0x6081, 0, U32, RW, 10000},
    {0x60C5, 0, U32, RW, 1000000}, {0x6083, 0, U32, RW, 100000},  {0x60C6, 0, U32, RW, 1000000},
    {0x6084, 0, U32, RW, 100000},  {0x6085, 0, U32, RW, 200000},  {0x60A4, 1, U32, RW, 0},
    {0x6086, 0, I16, RW, 0},       {0x60FF, 0, I32, RW, 0},       {0x606B, 0, I32, RO, 0},
    {0x606C, 0, I32, RO, 0},       {0x2262, 0, I32, RO, 0},       {0x2263, 0, I32, RW, 0},
    {0x607A, 0, I32, RW, 0},       {0x6062, 0, I32, RO, 0},       {0x6064, 0, I32, RO, 0},
    {0x6063, 0, I32, RO, 0},       {0x60F4, 0, I32, RO, 0},       {0x6098, 0, I8, RW, 37},
    {0x6099, 1, U32, RW, 1000},    {0x6099, 2, U32, RW, 100},     {0x609A, 0, U32, RW, 100000},
    {0x607C, 0, I32, RW, 0},       {0x607B, 1, I32, RW, 0},       {0x607B, 2, I32, RW, 0},
    {0x607D, 1, I32, RW, 0},       {0x607D, 2, I32, RW, 0},       {0x22E1, 1, U8, RW, 0},
    {0x22E1, 2, U8, RO, 0},        {0x22E1, 3, I32, RW, 0},       {0x22E1, 4, U16, RW, 0},
    {0x22E1, 5, U32, RW, 0},       {0x2310, 1, I16, RO, 0},       {0x2310, 2, I16, RO, 0},
    {0x2310, 3, I16, RO, 0},       {0x2310, 4, I16, RO, 0},       {0x60FD, 0, U32, RO, 0},
    {0x605A, 0, I16, RW, 0},
};
const size_t kAxisObjectCount = std::size(kAxisObjects);

const AxisObject kDeviceObjects[] = {
    {0x5011, 0, U32, RO, 48000}, // DC-link voltage, mV
    {0x5010, 0, U8, RO, 35},     // temperature, degrees
};
const size_t kDeviceObjectCount = std::size(kDeviceObjects);
const AxisObject kFirstGenerationDeviceObjects[] = {
    {0x6079, 0, U32, RO, 48000}, // DC-link voltage, mV
    {0x4600, 0, U8, RO, 35},     // temperature, degrees
};
const size_t kFirstGenerationDeviceObjectCount = std::size(kFirstGenerationDeviceObjects);

// Fills a store from a table without replacing what the dictionary brings: an existing nonzero
// value stays. The store is searched with the offset applied, but addMissing gets the index
// without it, so one rule serves every axis.
void seedObjects(ObjectStore& store, const AxisObject* objects, size_t count, uint16_t offset,
                 const AddMissing& addMissing)
{
    for (size_t i = 0; i < count; ++i) {
        const AxisObject& o = objects[i];
        const uint16_t index = uint16_t(o.index + offset);
        if (ObjectEntry* e = store.find(index, o.sub)) {
            // A table dictionary keeps its own type; a start value makes a zero entry plausible.
            if (e->value == 0 && !e->isText())
                e->value = e->factoryValue = o.value & e->mask();
        } else if (addMissing(o.index, o.sub)) {
            store.add(index, o.sub, o.type, o.access, o.value);
        }
    }
}

void addAxisObjects(ObjectStore& store, unsigned axis, const AddMissing& addMissing)
{
    seedObjects(store, kAxisObjects, kAxisObjectCount, uint16_t(axis * kAxisStride), addMissing);
}

namespace {
// Every record of the motion table, for seeding a store.
std::vector<AxisObject> motionRecordObjects(const MotionTableLayout& table)
{
    std::vector<AxisObject> objects;
    // A record takes one object index and twelve subindexes. They count from 1, so the type table
    // is read at sub - 1.
    for (uint16_t r = 0; r < table.recordCount; ++r)
        for (uint8_t sub = 1; sub <= 12; ++sub)
            objects.push_back(
                {uint16_t(table.firstRecord + r), sub, kMotionRecordTypes[sub - 1], RW, 0});
    return objects;
}
} // namespace

Axis::Axis(ObjectStore& store, unsigned axis, const AddMissing& addMissing,
           const MotionTableLayout& table)
    : store_(store), axis_(axis), table_(table)
{
    addAxisObjects(store_, axis_, addMissing);
    const uint16_t offset = uint16_t(axis * kAxisStride);
    // The target index selects the record to start and the actual index shows the running one.
    // Unlike the records below, they are added only where addMissing agrees.
    const AxisObject indexes[] = {{table.targetIndex, table.targetSub, U16, RW, 0},
                                  {table.actualIndex, 0, U16, RO, 0}};
    seedObjects(store_, indexes, std::size(indexes), offset, addMissing);
    // Records 0 to 31 on every dictionary: the tuning pages run entries beyond a table's sixteen.
    const std::vector<AxisObject> records = motionRecordObjects(table_);
    seedObjects(store_, records.data(), records.size(), offset,
                [](uint16_t, uint8_t) { return true; });
    // The hooks need the entries seeded above. The first publish then fills the statusword and the
    // actual values, which step() would not do for an idle axis.
    hook();
    publish();
}

// The hooks capture this, so the axis must stay at its address for as long as the store can call
// them. A write hook runs while the entry still holds its old value.
void Axis::hook()
{
    if (ObjectEntry* e = store_.find(at(0x6040), 0))
        e->onWrite = [this](ObjectEntry&, uint32_t& value) -> uint32_t {
            // The new word is passed on because the entry does not hold it yet.
            onControlword(uint16_t(value));
            return 0;
        };
    if (ObjectEntry* e = store_.find(at(0x6060), 0))
        e->onWrite = [this](ObjectEntry& entry, uint32_t& value) -> uint32_t {
            // A drive that refuses the tuning modes keeps its mode and its display.
            if (tuningOptions_.refuseModes && isTuningMode(int8_t(value))) {
                // The incoming value is replaced by the present one, so the old mode is what gets
                // stored. onModeWritten() is skipped, and a running motion goes on.
                value = entry.value;
                return 0;
            }
            // Stored ahead of the call, since onModeWritten() reads the mode back from the store.
            entry.value = value & entry.mask();
            onModeWritten();
            return 0;
        };
    // The drive derives each velocity set's P and I gains from its bandwidth (subindex 6).
    for (unsigned set = 0; set < 4; ++set)
        if (ObjectEntry* e = velocitySet(set, 6))
            e->onWrite = [this, set](ObjectEntry& entry, uint32_t& value) -> uint32_t {
                // Stored first, because deriveVelocityGains() takes the bandwidth from the store.
                // The current bandwidth hook below does the same for its gains.
                entry.value = value & entry.mask();
                deriveVelocityGains(set);
                return 0;
            };
    // The drive derives the current gains from the current-loop bandwidth.
    if (ObjectEntry* e = firstOf({0x4206, 0x21A1}, 0))
        e->onWrite = [this](ObjectEntry& entry, uint32_t& value) -> uint32_t {
            entry.value = value & entry.mask();
            recomputeCurrentGains();
            return 0;
        };
    if (ObjectEntry* e = store_.find(at(0x60FF), 0))
        e->onWrite = [this](ObjectEntry&, uint32_t&) -> uint32_t {
            // A new target velocity releases the hold left by a halt. While the Halt bit itself is
            // set, step() still treats the axis as halted.
            velocityHeld_ = false;
            return 0;
        };
    if (ObjectEntry* e = store_.find(at(0x20A5), 0))
        e->onWrite = [this](ObjectEntry& entry, uint32_t& value) -> uint32_t {
            // publishActualPosition() reads the offset from the store. Publishing here makes a new
            // offset show at once, also on an idle axis that step() passes over.
            entry.value = value & entry.mask();
            publishActualPosition();
            return 0;
        };
    if (ObjectEntry* e = store_.find(at(0x60FD), 0))
        e->onRead = [this](ObjectEntry&) -> uint32_t {
            // Worked out at each read, so a changed polarity shows without a hook of its own.
            publishInputs();
            return 0;
        };
    // The output mask says which bits a write of the physical outputs may change; outputs that
    // the drive drives show its state when read.
    if (ObjectEntry* e = store_.find(at(0x60FE), 1)) {
        e->onRead = [this](ObjectEntry&) -> uint32_t {
            publishOutputs();
            return 0;
        };
        e->onWrite = [this](ObjectEntry& entry, uint32_t& value) -> uint32_t {
            const ObjectEntry* maskEntry = store_.find(at(0x60FE), 2);
            const uint32_t mask = maskEntry ? maskEntry->value : 0xFFFFFFFFu;
            // Bits outside the mask keep their state. With outputs 0x0C, mask 0x06 and a write of
            // 0x03, 0x08 is kept and 0x02 taken, which stores 0x0A. Without a mask entry every bit
            // may change.
            value = (entry.value & ~mask) | (value & mask);
            return 0;
        };
    }
}

// Dictionaries keep the same quantity at different indexes. The candidates are given as for axis 0
// and tried in the order listed; the result is null when none exists, so callers have to check it.
ObjectEntry* Axis::firstOf(std::initializer_list<uint16_t> indexes, uint8_t sub)
{
    for (uint16_t index : indexes)
        if (ObjectEntry* e = store_.find(at(index), sub))
            return e;
    return nullptr;
}

void Axis::setRawInputs(uint32_t levels)
{
    // Kept as they come, before polarity, so that a later polarity change applies to them without
    // setting them again.
    rawInputs_ = levels;
    publishInputs();
}

// Channels 0 to 3 are subindexes 1 to 4. Returns false for a higher channel, or when the
// dictionary has no such entry.
bool Axis::setAnalogInput(unsigned channel, uint16_t value)
{
    ObjectEntry* e = firstOf({0x2310, 0x5010}, uint8_t(channel + 1));
    if (channel > 3 || !e)
        return false;
    e->value = value & e->mask();
    return true;
}

void Axis::publishInputs()
{
    const ObjectEntry* polarity = firstOf({0x2300, 0x4800}, 0);
    // A set polarity bit inverts its input: levels 0x5 with polarity 0x1 read 0x4.
    put(0x60FD, 0, rawInputs_ ^ (polarity ? polarity->value : 0));
}

void Axis::publishOutputs()
{
    ObjectEntry* outputs = store_.find(at(0x60FE), 1);
    if (!outputs)
        return;
    uint32_t value = outputs->value;
    // Output i has its function at subindex i + 1. Function 2 is on while operation is enabled and
    // function 3 while the axis is in fault; under other functions the bit keeps what was written,
    // which is why the loop starts from the stored value.
    for (uint8_t i = 0; i < 8; ++i) {
        const ObjectEntry* function = firstOf({0x2302, 0x4802}, uint8_t(i + 1));
        if (!function)
            continue;
        bool on = false;
        if (function->value == 2)
            on = state_ == AxisState::OperationEnabled;
        else if (function->value == 3)
            on = state_ == AxisState::Fault;
        else
            continue;
        value = on ? value | (1u << i) : value & ~(1u << i);
    }
    // Assigned straight to the entry, so the mask in the write hook does not apply to outputs the
    // drive sets itself.
    outputs->value = value;
}

// Missing entries and text both read 0. Code that must tell an absent object from a zero one looks
// up the entry itself.
int64_t Axis::get(uint16_t index, uint8_t sub) const
{
    const ObjectEntry* e = store_.find(at(index), sub);
    return e && !e->isText() ? e->numeric() : 0;
}

// The index is given without the axis offset. A negative value goes in as its low 32 bits, -1 as
// 0xFFFFFFFF.
void Axis::put(uint16_t index, uint8_t sub, int64_t value)
{
    store_.setValue(at(index), sub, uint32_t(value));
}

double Axis::getIn(UnitQuantity q, uint16_t index, uint8_t sub) const
{
    return units_.toModel(q, double(get(index, sub)));
}

void Axis::putIn(UnitQuantity q, uint16_t index, double value)
{
    // Rounded after scaling, so the store gets the nearest whole unit and the model keeps its
    // fraction.
    put(index, 0, std::llround(units_.fromModel(q, value)));
}

void Axis::setUnits(odtables::Generation generation, bool honour)
{
    generation_ = generation;
    honourUnits_ = honour;
    refreshUnits();
}

// Returns whether the scales changed. The model stays in counts and does not move, but the
// published positions and velocities are then numbers in the old unit and have to be written
// again.
bool Axis::refreshUnits()
{
    const UnitScales now = readUnitScales(store_, generation_, axis_, honourUnits_);
    if (now == units_)
        return false;
    units_ = now;
    publish();
    return true;
}

// Reads the requested mode and not 0x6061, which is a copy: a mode takes effect as soon as it is
// written.
int8_t Axis::modeDisplay() const { return int8_t(get(0x6060)); }

void Axis::onModeWritten()
{
    put(0x6061, 0, modeDisplay());
    // The tuning, the velocity hold, the list and the record's ramps belong to the old mode. A
    // record profile left in place would go on replacing the profile objects in step().
    tuning_.reset();
    velocityHeld_ = false;
    endMotionList();
    recordProfile_.reset();
    // A new mode ends what the old one was doing.
    if (motion_ != Motion::None)
        stopMotion(getIn(Acc, 0x6085));
    pendingSetPoint_ = false;
}

// Takes a controlword from inside the program. It is judged against the last word like a written
// one, so repeating a word with NewSetPoint set starts nothing new.
void Axis::command(uint16_t controlword)
{
    put(0x6040, 0, controlword);
    onControlword(controlword);
}

// Settles the state first and then acts on rising bits. One word can therefore do both: 0x1F on a
// switched-on axis enables it and starts a move.
void Axis::onControlword(uint16_t value)
{
    const uint16_t previous = lastControlword_;
    // Stored before the early return for a fault. Otherwise a bit held through the fault would
    // later pass for a new edge.
    lastControlword_ = value;
    auto rising = [&](uint16_t bit) { return (value & bit) && !(previous & bit); };

    // In fault only a rising FaultReset has an effect. A bit that was already 1 when the fault
    // came must go to 0 and back to 1.
    if (state_ == AxisState::Fault) {
        if (rising(cw::FaultReset)) {
            state_ = AxisState::SwitchOnDisabled;
            put(0x603F, 0, 0);
        }
        publish();
        return;
    }

    const AxisState before = state_;
    // A word without the enable-voltage bit disables the axis whatever its other bits say, so this
    // test comes first. The masks keep the later commands apart: 0x0F under 0x87 gives 0x07, which
    // is no shutdown, and under 0x8F it gives 0x0F, which enables operation.
    if ((value & 0x02) == 0) {
        state_ = AxisState::SwitchOnDisabled; // disable voltage
    } else if ((value & 0x06) == 0x02) {      // quick stop
        // Only an enabled axis has a motion to brake; the other states drop to disabled. An axis
        // already in quick stop keeps its state, so a repeated word does not cut the braking
        // short.
        if (state_ == AxisState::OperationEnabled) {
            state_ = AxisState::QuickStopActive;
            endMotionList();
            stopMotion(getIn(Acc, 0x6085));
        } else if (state_ != AxisState::QuickStopActive) {
            state_ = AxisState::SwitchOnDisabled;
        }
    } else if ((value & 0x87) == 0x06) { // shutdown
        if (state_ != AxisState::ReadyToSwitchOn)
            state_ = AxisState::ReadyToSwitchOn;
    } else if ((value & 0x8F) == 0x07) { // switch on, or disable operation
        // A disabled axis ignores this command; it needs a shutdown word such as 0x06 first.
        if (state_ == AxisState::ReadyToSwitchOn || state_ == AxisState::OperationEnabled)
            state_ = AxisState::SwitchedOn;
    } else if ((value & 0x8F) == 0x0F) { // enable operation
        // Ready to switch on may go straight to enabled, and a quick stop may be taken back.
        if (state_ != AxisState::SwitchOnDisabled)
            state_ = AxisState::OperationEnabled;
    }

    // Quick stop active still needs current to brake, so entering it is no loss of power.
    const auto powered = [](AxisState s) {
        return s == AxisState::OperationEnabled || s == AxisState::QuickStopActive;
    };
    if (powered(before) && !powered(state_)) {
        powerOff();
    }
    if (before != AxisState::OperationEnabled && state_ == AxisState::OperationEnabled) {
        // The demand starts from where the load is. A leftover gap of 100 counts would otherwise
        // add 200 * 100 = 20000 counts/s to the load's speed in the first step.
        demandPos_ = position_;
        demandVel_ = velocity_;
        targetReached_ = true;
    }

    if (enabled()) {
        if (rising(cw::Halt)) {
            endMotionList();
            // Must come before stopMotion(), which turns Motion::Current into Stopping and so
            // hides that there is a current step to clear.
            endTuningUnfinished();
            stopMotion(getIn(Acc, 0x6084));
            // Profile velocity restarts by itself in step(). The hold keeps the axis at rest after
            // the Halt bit clears, until a target velocity or a mode is written.
            if (modeDisplay() == mode::ProfileVelocity)
                velocityHeld_ = true;
        }
        if (rising(cw::NewSetPoint)) {
            // An entry chosen with selectMotion() goes before the mode's own meaning and is used
            // once. Its low byte is the record number, so 3 starts the fourth record, while the
            // actual index shows the value as it was given.
            if (entryPending_) {
                entryPending_ = false;
                const uint16_t entry = pendingEntry_ & 0xFF;
                if (entry < table_.recordCount)
                    startRecord(uint16_t(at(table_.firstRecord) + entry), pendingEntry_);
            } else if (modeDisplay() == kMotionTableMode) {
                // The target motion index names the record by its object index, axis offset included.
                startRecord(uint16_t(get(table_.targetIndex, table_.targetSub)),
                            uint16_t(get(table_.targetIndex, table_.targetSub)));
            } else if (modeDisplay() == mode::ProfilePosition) {
                startSetPoint(value);
            } else if (modeDisplay() == mode::Homing) {
                startHoming();
            } else if (isTuningMode(modeDisplay()) && !(value & cw::Halt)) {
                startTuning();
            }
        }
    }
    // Homing on the present position needs no power stage: it runs on a disabled axis too.
    if (!enabled() && modeDisplay() == mode::Homing && rising(cw::NewSetPoint)) {
        const int method = int(int8_t(get(0x6098)));
        // The other methods have to move the axis, so without power they are ignored.
        if (method == 35 || method == 37)
            startHoming();
    }
    // Second half of the handshake: the acknowledge stays until the master takes NewSetPoint back.
    if (!(value & cw::NewSetPoint))
        setPointAck_ = false;
    publish();
}

void Axis::startSetPoint(uint16_t controlword)
{
    recordProfile_.reset();
    double target = getIn(Pos, 0x607A);
    setPointAck_ = true;
    // During a move a relative target adds to the running target, otherwise to the demand. On the
    // way to 1000, a relative 500 gives 1500 wherever the axis is at that moment.
    if (controlword & cw::Relative)
        target += (motion_ == Motion::Position ? target_ : demandPos_);
    if (motion_ == Motion::Position && !(controlword & cw::Immediate)) {
        // A set-point without "change immediately" waits for the running move to end.
        pendingSetPoint_ = true;
        // One set-point can wait; a later one takes its place. step() starts it when the running
        // move arrives.
        pendingTarget_ = target;
        return;
    }
    // With Halt set, the set-point has been acknowledged but starts no move.
    if (controlword & cw::Halt)
        return;
    target_ = target;
    motion_ = Motion::Position;
    targetReached_ = false;
}

void Axis::startHoming()
{
    startHoming(int(int8_t(get(0x6098))), getIn(Vel, 0x6099, 1), getIn(Acc, 0x609A),
                getIn(Pos, 0x607C));
}

// The values are in model units, from the homing objects or from a motion record. Methods 35 and
// 37 finish here, a number outside 1 to 37 sets the homing error and moves nothing, and the rest
// leave a timed search to step().
void Axis::startHoming(int method, double speed, double acceleration, double offset)
{
    homingAttained_ = false;
    homingError_ = false;
    homingMethod_ = method;
    homingSpeed_ = speed;
    homingAcceleration_ = acceleration;
    homingOffset_ = offset;
    targetReached_ = false;
    if (method == 37 || method == 35) {
        // The present position becomes the home position at once.
        position_ = demandPos_ = offset;
        velocity_ = demandVel_ = 0;
        homingAttained_ = true;
        targetReached_ = true;
        motion_ = Motion::None;
        return;
    }
    if (method < 1 || method > 37) {
        homingError_ = true;
        targetReached_ = true;
        return;
    }
    motion_ = Motion::Homing;
    homingMs_ = kHomingSearchMs;
}

void Axis::selectMotion(uint16_t index)
{
    put(table_.targetIndex, table_.targetSub, index);
    // Nothing moves until the next rising NewSetPoint; a second choice before that replaces the
    // first.
    entryPending_ = true;
    pendingEntry_ = index;
}

// objectIndex includes the axis offset and finds the record, while shownIndex is what the actual
// index object shows. An index outside the table or absent from the store ends the list and
// returns false, without stopping a motion under way.
bool Axis::startRecord(uint16_t objectIndex, uint16_t shownIndex)
{
    const uint16_t first = at(table_.firstRecord);
    if (objectIndex < first || objectIndex >= first + table_.recordCount
        || !store_.find(objectIndex, 1)) {
        endMotionList();
        return false;
    }
    // Converted once, before the list gets the record, so its conditions and the motions below
    // work in model units.
    const MotionRecord record = inModelUnits(readMotionRecord(store_, objectIndex));
    runningRecord_ = shownIndex;
    put(table_.actualIndex, 0, shownIndex);
    list_.begin(record);
    setPointAck_ = true;
    // Cleared for each record, so that of all records only an analog velocity one has step() read
    // the input.
    analogVelocity_ = false;
    const auto& p = record.parameter;
    switch (record.mode) {
    case mode::ProfilePosition:
        // A velocity of 0 becomes the instant value as well, which leaves the maximum velocity
        // 0x607F as the limit of the move.
        recordProfile_ = RecordProfile{rampRate(p[0]), rampRate(p[1]), rampRate(p[2])};
        target_ = record.target;
        motion_ = Motion::Position;
        targetReached_ = false;
        break;
    case mode::ProfileVelocity:
    case mode::AnalogVelocity:
        // The profile's velocity can be 0, since Motion::Velocity follows targetVel_ and takes
        // only the ramps from here.
        recordProfile_ = RecordProfile{0, rampRate(p[0]), rampRate(p[1])};
        analogVelocity_ = record.mode == mode::AnalogVelocity;
        recordVelocity_ = record.target;
        targetVel_ = analogVelocity_ ? analogVelocity() : recordVelocity_;
        motion_ = Motion::Velocity;
        targetReached_ = false;
        break;
    // The record's target holds the homing method; parameters 0, 2 and 3 give speed, acceleration
    // and offset.
    case mode::Homing: startHoming(record.target, double(p[0]), double(p[2]), double(p[3])); break;
    case mode::CurrentRegulation:
        targetCurrent_ = record.target;
        motion_ = Motion::Current;
        demandVel_ = 0;
        break;
    default: break; // a record of another mode moves nothing
    }
    return true;
}

MotionRecord Axis::inModelUnits(MotionRecord r) const
{
    // Fields whose quantity the mode gives; the sequencer compares position conditions in counts.
    const auto convert = [&](int32_t& field, uint8_t sub) {
        const UnitQuantity q = motionFieldQuantity(r.mode, sub, r.typeA, r.typeB);
        field =
            int32_t(std::clamp(std::round(units_.toModel(q, field)), -2147483648.0, 2147483647.0));
    };
    // The second argument is the field's subindex in the record, from which motionFieldQuantity()
    // gives its unit. The values are rounded and clamped as doubles, because a scale can carry
    // them past 32 bits and such a cast is undefined.
    convert(r.target, 2);
    for (uint8_t p = 0; p < 4; ++p)
        convert(r.parameter[p], uint8_t(3 + p));
    convert(r.valueA, 8);
    convert(r.valueB, 11);
    return r;
}

double Axis::analogVelocity() const
{
    const ObjectEntry* input = nullptr;
    // The same search as firstOf(), written out because this method is const.
    for (uint16_t index : {0x2310, 0x5010})
        if ((input = store_.find(at(index), 2)) != nullptr)
            break;
    const double level = input && !input->isText() ? double(input->numeric()) : 0;
    // The record's target is the speed at full input. With a target of 1000, a level of 32767
    // gives 1000 and -16384 about -500; without an input the speed is 0.
    return recordVelocity_ * level / 32767.0;
}

void Axis::endMotionList() { list_.end(); }

// Tells whether the running record has done its job, by its mode. A velocity counts within 1
// count/s, a current at once, and a failed homing counts as well, so that the list can go on.
bool Axis::recordReached() const
{
    switch (list_.record().mode) {
    case mode::ProfilePosition: return motion_ == Motion::None && velocity_ == 0;
    case mode::ProfileVelocity:
    case mode::AnalogVelocity:
        return motion_ == Motion::Velocity && std::abs(velocity_ - targetVel_) < 1;
    case mode::Homing: return motion_ != Motion::Homing && (homingAttained_ || homingError_);
    case mode::CurrentRegulation: return true;
    default: return motion_ == Motion::None && velocity_ == 0;
    }
}

void Axis::stepMotionList()
{
    if (!list_.running())
        return;
    MotionObservation seen;
    // Called after the model has moved, so the conditions see the position of this same step.
    seen.reached = recordReached();
    seen.position = position_;
    const MotionRecord& running = list_.record();
    if (running.typeA == next_condition::DigitalInput
        || running.typeB == next_condition::DigitalInput)
        publishInputs(); // the inputs through the present polarity
    seen.inputs = uint32_t(get(0x60FD));
    const MotionDecision d = list_.step(seen);
    using Kind = MotionDecision::Kind;
    const int8_t recordMode = list_.record().mode;
    switch (d.kind) {
    case Kind::Continue: break;
    // The following record is named by its full object index. startRecord() ends the list if that
    // lies outside this axis's table.
    case Kind::Next: startRecord(d.next, d.next); break;
    case Kind::End:
        // The list ends; a move to a target finishes, a velocity or a current does not go on alone.
        if (recordMode == mode::ProfileVelocity || recordMode == mode::AnalogVelocity
            || recordMode == mode::CurrentRegulation)
            stopMotion(recordProfile_ ? recordProfile_->deceleration : getIn(Acc, 0x6084));
        break;
    case Kind::QuickStop:
        // The state changes without a controlword here. step() leaves it again when the motor has
        // come to rest, depending on the quick stop option.
        state_ = AxisState::QuickStopActive;
        stopMotion(getIn(Acc, 0x6085));
        break;
    case Kind::DisableOperation:
        state_ = AxisState::SwitchedOn;
        powerOff();
        break;
    case Kind::Shutdown:
        state_ = AxisState::ReadyToSwitchOn;
        powerOff();
        break;
    }
}

void Axis::stopMotion(double deceleration)
{
    pendingSetPoint_ = false;
    // At rest there is nothing to ramp down. The motion kind is tested too, because current
    // regulation has no demand speed and still has to be ended.
    if (motion_ == Motion::None && demandVel_ == 0)
        return;
    motion_ = Motion::Stopping;
    // A deceleration of 0 stops the demand within one step.
    stopDecel_ = deceleration > 0 ? deceleration : kInstant;
}

void Axis::powerOff()
{
    // The power stage is off: the motor stops where it is, and the motion list ends.
    endMotionList();
    // Has to be looked at before motion_ is cleared below: Motion::Current is the sign that the
    // target current object shows a tuning step.
    if (tuning_.running()) {
        if (motion_ == Motion::Current)
            showTargetCurrent(0);
        tuning_.reset();
    }
    motion_ = Motion::None;
    pendingSetPoint_ = false;
    demandVel_ = velocity_ = current_ = 0;
    demandPos_ = position_;
    // publish() lets this average fade by a tenth per call, but step() no longer publishes an idle
    // axis, so a rest would stay visible.
    put(0x2182, 0, 0);
}

// Cuts the power first and publishes last, so the statusword and the error code appear together.
// The code stays until a rising FaultReset.
void Axis::raiseFault(uint16_t errorCode)
{
    state_ = AxisState::Fault;
    powerOff();
    put(0x603F, 0, errorCode);
    publish();
}

namespace {
// Moves v toward want by at most the ramp for one step.
double ramp(double v, double want, double accel, double decel)
{
    // Speeding up means a larger speed in the same direction, or leaving rest. From 100 to 300
    // takes accel; from 300 to 100, or from 100 towards -300 until zero is crossed, takes decel.
    const bool speedingUp =
        std::abs(want) > std::abs(v) && (want == 0 || v == 0 || (want > 0) == (v > 0));
    const double rate = (speedingUp ? accel : decel) * kDt;
    // Returns the wanted value itself once it is within one step, which lets callers compare with
    // 0 exactly. At 100000 counts/s^2 a step is 100, so 950 goes to 1000 at once.
    if (std::abs(want - v) <= rate)
        return want;
    return v + (want > v ? rate : -rate);
}
} // namespace

// Set 0 lies apart in one of the two layouts, since 0x4308 holds the choice of the active set. Set
// 2 is therefore at 0x430A or 0x2203, and set 0 at 0x4300 or 0x2201.
ObjectEntry* Axis::velocitySet(unsigned set, uint8_t sub)
{
    if (set == 0)
        return firstOf({0x4300, 0x2201}, sub);
    return firstOf({uint16_t(0x4308 + set), uint16_t(0x2201 + set)}, sub);
}

unsigned Axis::activeVelocitySet()
{
    const ObjectEntry* e = firstOf({0x4308, 0x2200}, 2);
    // A missing entry or a number above 3 falls back to set 0.
    return e && e->value < 4 ? unsigned(e->value) : 0;
}

void Axis::startTuning()
{
    if (modeDisplay() == mode::VelocityTuning) {
        const ObjectEntry* velocity = firstOf({0x4322, 0x2211}, 0);
        const ObjectEntry* acceleration = firstOf({0x4321, 0x2210}, 0);
        const ObjectEntry* position = firstOf({0x4323, 0x2212}, 0);
        // The duration is 0 because this tuning ends with its return move and not by time. It is
        // started before the checks, so a refusal counts as a failed run and shows in the
        // statusword.
        tuning_.start(mode::VelocityTuning, 0, false);
        if (tuningOptions_.fail || !velocity || !acceleration || !position || velocity->value == 0
            || acceleration->value == 0) {
            tuning_.finish(true);
            put(0x603F, 0, kTuningErrorCode);
            publish();
            return;
        }
        const double a = rampRate(units_.toModel(Acc, double(acceleration->value)));
        recordProfile_ = RecordProfile{units_.toModel(Vel, double(velocity->value)), a, a};
        // The first leg runs to the given position and the second back to this one;
        // stepVelocityTuning() changes over.
        velocityTuningStart_ = position_;
        velocityTuningLeg_ = 0;
        target_ = units_.toModel(Pos, double(position->numeric()));
        motion_ = Motion::Position;
        targetReached_ = false;
        publish();
        return;
    }
    const ObjectEntry* resistanceEntry = firstOf({0x4000, 0x2001}, 0);
    const uint32_t resistance = resistanceEntry ? resistanceEntry->value : 0;
    const ObjectEntry* inductance = firstOf({0x4001, 0x2003}, 0);
    // Without a resistance or an inductance the drive cannot identify its current loop.
    const bool fail =
        tuningOptions_.fail || resistance == 0 || !inductance || inductance->value == 0;
    // A run that must fail is started as well; finishTuning() sets the error code when it ends.
    tuning_.start(modeDisplay(), tuningOptions_.durationMs, fail);
    if (!fail && modeDisplay() == mode::CurrentTuning) {
        // The identification drives a current step of half the rated current for its whole time;
        // the target current object shows the step.
        const int64_t rated = get(0x6075) > 0 ? get(0x6075) : 3000;
        // With a rated current of 3000 mA, also assumed when 0x6075 is missing or 0, the step is
        // 1500 mA.
        targetCurrent_ = double(rated) / 2;
        motion_ = Motion::Current;
        showTargetCurrent(targetCurrent_);
    }
    publish();
}

void Axis::endTuningUnfinished()
{
    // The drive may not resume a halted tuning: it ends with no result, as a servo-off does.
    if (!tuning_.running())
        return;
    tuning_.reset();
    recordProfile_.reset();
    if (motion_ == Motion::Current) {
        // The current drops at once and not by a ramp. The motion kind is left for the caller's
        // stopMotion() to end.
        targetCurrent_ = current_ = 0;
        showTargetCurrent(0);
    }
}

// Rounds to whole milliamps and goes through a signed type, so a negative current keeps its two's
// complement bits within the entry's width.
void Axis::showTargetCurrent(double milliamps)
{
    if (ObjectEntry* e = firstOf({0x2180, 0x4207}, 0))
        e->value = uint32_t(int32_t(std::llround(milliamps))) & e->mask();
}

void Axis::recomputeCurrentGains()
{
    const ObjectEntry* resistance = firstOf({0x4000, 0x2001}, 0);
    const ObjectEntry* inductance = firstOf({0x4001, 0x2003}, 0);
    const ObjectEntry* bandwidth = firstOf({0x4206, 0x21A1}, 0);
    // All three inputs are needed; if one is missing the gains stay as they are.
    if (!resistance || !inductance || !bandwidth)
        return;
    const CurrentGains g = currentGainsFor(resistance->value, inductance->value, bandwidth->value);
    for (uint8_t sub : {1, 4})
        if (ObjectEntry* e = firstOf({0x4205, 0x21A0}, sub))
            e->value = g.p & e->mask();
    for (uint8_t sub : {2, 5})
        if (ObjectEntry* e = firstOf({0x4205, 0x21A0}, sub))
            e->value = g.i & e->mask();
}

void Axis::deriveVelocityGains(unsigned set)
{
    const ObjectEntry* bandwidth = velocitySet(set, 6);
    if (!bandwidth)
        return;
    const VelocityGains g = velocityGainsFor(bandwidth->value);
    if (ObjectEntry* p = velocitySet(set, 1))
        p->value = g.p & p->mask();
    if (ObjectEntry* i = velocitySet(set, 2))
        i->value = g.i & i->mask();
}

void Axis::finishTuning()
{
    if (tuning_.failed()) {
        // A failed tuning leaves the gains and the angle untouched and does not put the axis in
        // fault.
        put(0x603F, 0, kTuningErrorCode);
        return;
    }
    if (tuning_.mode() == mode::CurrentTuning) {
        recomputeCurrentGains();
    } else if (tuning_.mode() == mode::PhaseTuning) {
        // The angle offset found by the alignment: a fixed, plausible value per axis.
        if (ObjectEntry* e = firstOf({0x4101, 0x2101}, 0))
            e->value = uint32_t(30 + 10 * axis_) & e->mask();
    }
}

void Axis::stepVelocityTuning()
{
    // step() sets the motion to None when a leg has arrived; until then there is nothing to do.
    if (motion_ != Motion::None)
        return;
    if (velocityTuningLeg_ == 0) {
        velocityTuningLeg_ = 1;
        target_ = velocityTuningStart_;
        motion_ = Motion::Position;
        return;
    }
    // Back at the start: the identified inertia and frictions of the active set, and its gains
    // for its bandwidth.
    const unsigned set = activeVelocitySet();
    // Goes to subindexes 7, 8 and 9; axis 1 gets 1300, 35 and 8.
    const uint32_t identified[3] = {1200 + 100 * axis_, 35, 8};
    for (uint8_t sub = 7; sub <= 9; ++sub)
        if (ObjectEntry* e = velocitySet(set, sub))
            e->value = identified[sub - 7] & e->mask();
    deriveVelocityGains(set);
    // Without this, later moves would go on with the tuning's speed and ramps.
    recordProfile_.reset();
    tuning_.finish(false);
    publish();
}

void Axis::stepTuning()
{
    if (!tuning_.running())
        return;
    // A quick stop keeps the power and so does not pass through powerOff(); its tuning is dropped
    // here, without a result.
    if (!enabled()) {
        tuning_.reset();
        return;
    }
    if (tuning_.mode() == mode::VelocityTuning) {
        stepVelocityTuning();
        return;
    }
    if (tuning_.step()) {
        if (motion_ == Motion::Current) {
            motion_ = Motion::None;
            targetCurrent_ = current_ = 0;
            showTargetCurrent(0);
        }
        finishTuning();
        publish();
    }
}

// Advances the model by one millisecond. The tuning may set a motion, the motion shapes the
// demand, the load and current follow it, and the list and the end of a quick stop are judged on
// the outcome.
void Axis::step()
{
    stepTuning();
    // An axis without power at rest has nothing to compute.
    const bool powered =
        state_ == AxisState::OperationEnabled || state_ == AxisState::QuickStopActive;
    // The return skips publish() too, so whatever changes an idle axis, such as a controlword or
    // new units, publishes for itself.
    if (!powered && motion_ == Motion::None && velocity_ == 0 && current_ == 0)
        return;
    const bool halted = (lastControlword_ & cw::Halt) || velocityHeld_;
    // Profile velocity needs no NewSetPoint: the target is read afresh at each step. A Stopping
    // motion is left to finish first.
    if (state_ == AxisState::OperationEnabled && modeDisplay() == mode::ProfileVelocity && !halted
        && (motion_ == Motion::None || motion_ == Motion::Velocity)) {
        motion_ = Motion::Velocity;
        targetVel_ = getIn(Vel, 0x60FF);
    }
    // A maximum velocity of 0 means no limit.
    const double maxVel = get(0x607F) > 0 ? getIn(Vel, 0x607F) : kInstant;
    // The ramps of a record or of a velocity tuning replace the profile objects until a set-point,
    // a new mode or the tuning's end drops them.
    const double accel =
        recordProfile_ ? recordProfile_->acceleration : rampRate(getIn(Acc, 0x6083));
    const double decel =
        recordProfile_ ? recordProfile_->deceleration : rampRate(getIn(Acc, 0x6084));

    switch (motion_) {
    case Motion::None: break;
    case Motion::Position: {
        const double vmax = std::min<double>(recordProfile_ ? std::abs(recordProfile_->velocity)
                                                            : std::abs(getIn(Vel, 0x6081)),
                                             maxVel);
        const double distance = target_ - demandPos_;
        const double dir = distance >= 0 ? 1.0 : -1.0;
        // The highest speed from which decel can still stop within the distance, by v^2 = 2 * a *
        // d. At 100000 counts/s^2 and 500 counts it is 10000 counts/s, so a move at that speed
        // starts braking 500 counts before its target.
        const double brake = std::sqrt(2.0 * decel * std::abs(distance));
        demandVel_ = ramp(demandVel_, dir * std::min(vmax, brake), accel, decel);
        const double next = demandPos_ + demandVel_ * kDt;
        // The move has arrived when this step would cover what is left or pass the target, or when
        // the gap is mere rounding. The demand is then put exactly on the target; at 10000
        // counts/s one step is 10 counts.
        if (std::abs(distance) <= std::abs(demandVel_) * kDt
            || (distance != 0 && (target_ - next) * dir < 0) || std::abs(distance) < 1e-6) {
            demandPos_ = target_;
            demandVel_ = 0;
            motion_ = Motion::None;
            // The waiting move starts in the same step, so the statusword shows no target reached
            // between the two.
            if (pendingSetPoint_) {
                pendingSetPoint_ = false;
                target_ = pendingTarget_;
                motion_ = Motion::Position;
            }
        } else {
            demandPos_ = next;
        }
        break;
    }
    case Motion::Velocity:
        // Read at each step, so the speed follows the input while the record runs.
        if (analogVelocity_)
            targetVel_ = analogVelocity();
        demandVel_ = ramp(demandVel_, std::clamp(targetVel_, -maxVel, maxVel), accel, decel);
        demandPos_ += demandVel_ * kDt;
        break;
    case Motion::Stopping:
        demandVel_ = ramp(demandVel_, 0, stopDecel_, stopDecel_);
        demandPos_ += demandVel_ * kDt;
        if (demandVel_ == 0)
            motion_ = Motion::None;
        break;
    case Motion::Current: demandVel_ = 0; break;
    case Motion::Homing: {
        const double speed = homingSpeed_;
        const double rate = rampRate(int64_t(homingAcceleration_));
        // Odd methods search in the negative direction, even ones in the positive.
        demandVel_ = ramp(demandVel_, (homingMethod_ % 2 ? -speed : speed), rate, rate);
        demandPos_ += demandVel_ * kDt;
        // When the time is up, the place reached counts as the switch. Load and demand both take
        // the offset, so the position loop has no gap to make up.
        if (--homingMs_ <= 0) {
            position_ = demandPos_ = homingOffset_;
            velocity_ = demandVel_ = 0;
            homingAttained_ = true;
            motion_ = Motion::None;
        }
        break;
    }
    }

    if (powered && motion_ == Motion::Current) {
        // Current regulation holds the commanded current; the model's load does not move under it.
        const double limit = double(std::max<int64_t>(get(0x6075), 3000)) * 3;
        // The limit is three times the rated current, which counts as at least 3000 mA, so it is
        // 9000 mA or more.
        current_ = followCurrent(std::clamp(targetCurrent_, -limit, limit));
        velocity_ = 0;
    } else if (powered) {
        // The load follows the demand through a stiff position loop; the current pays for the
        // acceleration (inertia) and for viscous and dry friction.
        const double previous = velocity_;
        // The demand speed is fed forward, and the gain adds only what the remaining gap calls
        // for.
        velocity_ = demandVel_ + kPositionGain * (demandPos_ - position_);
        position_ += velocity_ * kDt;
        // The gap shrinks by a fifth per step and would not come to exactly zero by itself, yet
        // the tests for rest compare the velocity with 0.
        if (demandVel_ == 0 && std::abs(demandPos_ - position_) < 0.01) {
            position_ = demandPos_;
            velocity_ = 0;
        }
        const double acceleration = (velocity_ - previous) / kDt;
        const double friction = velocity_ == 0 ? 0 : (velocity_ > 0 ? kCoulomb : -kCoulomb);
        // At a steady 10000 counts/s this is 100 + 50 = 150 mA; accelerating at 100000 counts/s^2
        // adds another 200 mA.
        const double demand = kInertia * acceleration + kViscous * velocity_ + friction;
        const double limit = double(std::max<int64_t>(get(0x6075), 3000)) * 3;
        current_ = followCurrent(std::clamp(demand, -limit, limit));
    }
    stepMotionList();
    if (state_ == AxisState::QuickStopActive && motion_ == Motion::None && velocity_ == 0) {
        // The quick stop has brought the motor to rest: the drive switches off, unless its
        // quick stop option code (5 to 8) says to stay in quick stop active, holding torque.
        const auto option = int16_t(get(0x605A));
        if (option < 5 || option > 8)
            state_ = AxisState::SwitchOnDisabled;
    }
    publish();
}

double Axis::followCurrent(double demand) const
{
    // A first-order lag: each step closes the part 1 - e^(-step / time constant) of the gap.
    if (currentLagMs_ == 0)
        return demand;
    // The factor 1000 turns the step into milliseconds. With a lag of 1 ms the part is 1 - e^-1,
    // about 0.63, so a gap of 100 mA shrinks to about 37 mA. A lag of 0 has returned above, before
    // the division.
    return current_ + (demand - current_) * (1.0 - std::exp(-kDt * 1000.0 / double(currentLagMs_)));
}

void Axis::updateStatus()
{
    uint16_t word = sw::VoltageEnabled | sw::Remote;
    switch (state_) {
    case AxisState::SwitchOnDisabled: word |= sw::SwitchOnDisabled; break;
    case AxisState::ReadyToSwitchOn: word |= sw::ReadyToSwitchOn | sw::QuickStop; break;
    case AxisState::SwitchedOn: word |= sw::ReadyToSwitchOn | sw::SwitchedOn | sw::QuickStop; break;
    case AxisState::OperationEnabled:
        word |= sw::ReadyToSwitchOn | sw::SwitchedOn | sw::OperationEnabled | sw::QuickStop;
        break;
    case AxisState::QuickStopActive:
        // The QuickStop bit is left out because it reads 0 during a quick stop; that alone sets
        // this state apart from operation enabled.
        word |= sw::ReadyToSwitchOn | sw::SwitchedOn | sw::OperationEnabled;
        break;
    case AxisState::Fault: word |= sw::Fault; break;
    }
    const bool halted = lastControlword_ & cw::Halt;
    const bool still = motion_ == Motion::None && velocity_ == 0;
    switch (modeDisplay()) {
    case mode::ProfilePosition:
        if (still && (halted || std::abs(target_ - position_) < 1 || targetReached_))
            word |= sw::TargetReached;
        if (setPointAck_)
            word |= sw::SetPointAck;
        break;
    case mode::ProfileVelocity:
        if (((halted || velocityHeld_) && still)
            || (!halted && std::abs(velocity_ - targetVel_) < 1))
            word |= sw::TargetReached;
        // This bit means something else in each mode: speed zero here, set-point taken in profile
        // position, homing attained in homing, and list running in the motion table mode.
        if (std::abs(velocity_) < 1)
            word |= sw::SetPointAck;
        break;
    case mode::Homing:
        // Bits 13, 12 and 10 all clear read as a homing in progress: one not started, ended or
        // interrupted (halt, servo off) shows bit 10.
        if (motion_ != Motion::Homing)
            word |= sw::TargetReached;
        if (homingAttained_)
            word |= sw::SetPointAck;
        if (homingError_)
            word |= sw::HomingError;
        break;
    case kMotionTableMode:
        if (still && (!list_.running() || recordReached()))
            word |= sw::TargetReached;
        if (list_.running())
            word |= sw::SetPointAck;
        break;
    case mode::PhaseTuning:
    case mode::CurrentTuning:
    case mode::VelocityTuning:
        if (tuning_.ended())
            word |= sw::TargetReached;
        // The homing error bit doubles as the failure sign of a tuning, beside the bit above that
        // says it has ended.
        if (tuning_.failed())
            word |= sw::HomingError;
        break;
    default: break;
    }
    put(0x6041, 0, word);
}

// With a position of 1000 and an offset of 200, 0x6063 reads 1000 and 0x6064 shows 800 counts in
// the position unit. The subtraction is unsigned, so it wraps at the ends of the 32-bit range and
// does not overflow.
void Axis::publishActualPosition()
{
    // The second generation shows the actual position less its offset 0x20A5 (the internal
    // value stays raw); the first generation has no such object, so its offset reads 0.
    const int32_t internal = int32_t(std::llround(position_));
    put(0x6063, 0, internal);
    // The offset is in counts; the actual position in the position unit.
    putIn(Pos, 0x6064, double(int32_t(uint32_t(internal) - uint32_t(int32_t(get(0x20A5))))));
}

void Axis::publish()
{
    publishOutputs();
    // Settled before updateStatus(), which reads the flag. Stopping and homing leave it as it was
    // until the axis is at rest.
    if (motion_ == Motion::Position || motion_ == Motion::Velocity)
        targetReached_ = false;
    if (motion_ == Motion::None && velocity_ == 0)
        targetReached_ = true;
    updateStatus();
    putIn(Pos, 0x6062, demandPos_);
    publishActualPosition();
    putIn(Vel, 0x606B, demandVel_);
    putIn(Vel, 0x606C, velocity_);
    putIn(Pos, 0x60F4, demandPos_ - position_);
    if (ObjectEntry* e = firstOf({0x2181, 0x4208}, 0)) // actual current of either generation
        e->value = uint32_t(int32_t(std::llround(current_)));
    put(0x2186, 0, std::llround(current_));
    // A running average that keeps nine tenths of its old value at each call: from 0, a steady
    // 1000 mA gives 100, then 190.
    const double averaged = double(get(0x2182)) * 0.9 + current_ * 0.1;
    put(0x2182, 0, std::llround(averaged));
    const double rated = double(get(0x6075) > 0 ? get(0x6075) : 3000);
    // In thousandths of the rated current, so 1500 mA of 3000 reads 500. The fallback to 3000
    // above avoids a division by zero.
    put(0x6077, 0, std::llround(current_ * 1000.0 / rated));
    put(0x2262, 0, std::llround(current_ * 1000.0 / rated));
}

} // namespace drivesim
