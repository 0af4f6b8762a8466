/*
 * Reads motion table records from the object store and decides, once per millisecond, what follows
 * the running one. begin() loads a record and clears the clock and the latches; each step()
 * advances the clock, tests both conditions through fires() and turns the winning action into a
 * decision through act(). After a Next decision the caller has to call begin() with the new
 * record, since the sequencer only names it.
 */
#include "sim/motion_table.h"

namespace drivesim {

const ValueType kMotionRecordTypes[12] = {
    ValueType::I8, ValueType::I32, ValueType::I32, ValueType::I32, ValueType::I32, ValueType::I32,
    ValueType::U8, ValueType::I32, ValueType::U16, ValueType::U8,  ValueType::I32, ValueType::U16,
};

MotionRecord readMotionRecord(const ObjectStore& store, uint16_t objectIndex)
{
    const auto field = [&](uint8_t sub) -> uint32_t {
        return store.value(objectIndex, sub).value_or(0);
    };
    MotionRecord r;
    r.mode = int8_t(field(1));
    r.target = int32_t(field(2));
    for (int p = 0; p < 4; ++p)
        r.parameter[p] = int32_t(field(uint8_t(3 + p)));
    r.typeA = uint8_t(field(7));
    r.valueA = int32_t(field(8));
    r.nextA = uint16_t(field(9));
    r.typeB = uint8_t(field(10));
    r.valueB = int32_t(field(11));
    r.nextB = uint16_t(field(12));
    return r;
}

void MotionSequencer::begin(const MotionRecord& record)
{
    record_ = record;
    running_ = true;
    elapsedMs_ = 0;
    reachedAtMs_ = -1;
    firedA_ = firedB_ = false;
}

bool MotionSequencer::fires(uint8_t type, int32_t value, const MotionObservation& seen) const
{
    switch (type) {
    case next_condition::TargetReached: return seen.reached;
    case next_condition::ReachedThenWait:
        // Reached at 40 ms with a value of 100, this fires from 140 ms on, even if the axis has
        // left its target since.
        return reachedAtMs_ >= 0 && int64_t(elapsedMs_) - reachedAtMs_ >= int64_t(value);
    case next_condition::PositionBelow: return seen.position < double(value);
    case next_condition::PositionAbove: return seen.position > double(value);
    case next_condition::Duration: return int64_t(elapsedMs_) >= int64_t(value);
    case next_condition::DigitalInput:
        // The range test comes first because a shift by a negative count or by 32 and more is
        // undefined.
        return value >= 0 && value < 32 && (seen.inputs >> value & 1u) != 0;
    default: return false;
    }
}

MotionDecision MotionSequencer::act(uint16_t action)
{
    MotionDecision d;
    switch (action) {
    case next_action::End: d.kind = MotionDecision::Kind::End; break;
    case next_action::QuickStop: d.kind = MotionDecision::Kind::QuickStop; break;
    case next_action::DisableOperation: d.kind = MotionDecision::Kind::DisableOperation; break;
    case next_action::Shutdown: d.kind = MotionDecision::Kind::Shutdown; break;
    default:
        d.kind = MotionDecision::Kind::Next;
        d.next = action;
        // running_ stays true here, so the old record is stepped on until begin() replaces it or
        // end() stops it.
        return d; // the axis starts the next record, or ends the list when there is none
    }
    running_ = false;
    return d;
}

MotionDecision MotionSequencer::step(const MotionObservation& seen)
{
    if (!running_)
        return {};
    ++elapsedMs_;
    if (seen.reached && reachedAtMs_ < 0)
        reachedAtMs_ = elapsedMs_;
    const bool a = fires(record_.typeA, record_.valueA, seen);
    const bool b = fires(record_.typeB, record_.valueB, seen);
    // The latches remember a waiting condition that held once, while the acting one must hold in
    // this very millisecond. If A waits and fired at 10 ms and B holds from 30 ms, B acts at 30
    // ms.
    firedA_ = firedA_ || a;
    firedB_ = firedB_ || b;
    const bool waitA = record_.nextA == next_action::WaitOther;
    const bool waitB = record_.nextB == next_action::WaitOther;
    if (a && !waitA && (!waitB || firedB_))
        return act(record_.nextA);
    if (b && !waitB && (!waitA || firedA_))
        return act(record_.nextB);
    if (waitA && waitB && firedA_ && firedB_)
        return act(next_action::End);
    return {};
}

} // namespace drivesim
