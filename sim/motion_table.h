#pragma once
// The drive's motion table: records of a mode, a target, four parameters and two next-motion
// conditions that the drive runs by itself, one after the other, once started in mode -128. This
// file holds the record layout of both generations and the sequencer that decides, millisecond by
// millisecond, what the running record's conditions ask for; the axis model moves the motor.
#include <cstdint>

#include "sim/object_store.h"

namespace drivesim {

// Where a generation keeps its motion table (indexes of axis 0; each axis at +0x800).
struct MotionTableLayout {
    uint16_t targetIndex; // target motion index: the object index of the record a start runs
    uint8_t targetSub;
    uint16_t actualIndex; // actual motion index: the running record's object index
    uint16_t firstRecord; // record 0, subindexes 1 to 12
    uint16_t recordCount;
};
constexpr MotionTableLayout kFirstGenerationMotionTable{0x4700, 2, 0x4701, 0x4710, 32};
constexpr MotionTableLayout kSecondGenerationMotionTable{0x2700, 0, 0x2701, 0x2710, 32};

// The mode of operation in which a rising controlword bit 4 starts the motion table.
constexpr int8_t kMotionTableMode = -128;

// Value types of subindexes 1 to 12 of a record.
extern const ValueType kMotionRecordTypes[12];

// One record as the drive reads it when the record starts.
struct MotionRecord {
    int8_t mode = 0; // 1 profile position, 3 profile velocity, -3 velocity from analog input 1,
                     // 6 homing, -12 current regulation; others move nothing
    int32_t target = 0;
    int32_t parameter[4] = {};
    uint8_t typeA = 0;
    int32_t valueA = 0;
    uint16_t nextA = 0;
    uint8_t typeB = 0;
    int32_t valueB = 0;
    uint16_t nextB = 0;
};

// Reads the record at an object index (axis offset included); absent subindexes read 0.
MotionRecord readMotionRecord(const ObjectStore& store, uint16_t objectIndex);

namespace next_condition {
constexpr uint8_t TargetReached = 1;
constexpr uint8_t ReachedThenWait = 2; // reached, then the value in ms
constexpr uint8_t PositionBelow = 3;
constexpr uint8_t PositionAbove = 4;
constexpr uint8_t Duration = 5;     // the value in ms since the record started
constexpr uint8_t DigitalInput = 7; // bit <value> of the digital inputs (0x60FD) set
} // namespace next_condition

namespace next_action {
constexpr uint16_t End = 0;
constexpr uint16_t QuickStop = 1;
constexpr uint16_t DisableOperation = 2;
constexpr uint16_t Shutdown = 3;
constexpr uint16_t WaitOther = 4; // this condition only enables the other one
// Above 4: the object index of the record to continue with.
} // namespace next_action

// What the sequencer sees of the axis at each millisecond.
struct MotionObservation {
    bool reached = false; // the record's motion is done: at its target, at speed, homed
    double position = 0;  // actual position, counts
    uint32_t inputs = 0;  // digital inputs as 0x60FD shows them
};

// What the axis is to do after a millisecond of the running record.
struct MotionDecision {
    enum class Kind : uint8_t { Continue, End, QuickStop, DisableOperation, Shutdown, Next };
    Kind kind = Kind::Continue;
    uint16_t next = 0; // object index of the next record (Next)
};

// Runs the conditions of one record at a time. Condition A is tested before B; a condition whose
// action is "wait for the other condition" acts on nothing itself but lets the other one act only
// once it has fired. Condition types other than those above never fire.
class MotionSequencer {
public:
    void begin(const MotionRecord& record);
    void end() { running_ = false; }
    bool running() const { return running_; }
    const MotionRecord& record() const { return record_; }
    // One millisecond of the running record; the sequencer ends itself on every outcome but Next
    // and Continue.
    MotionDecision step(const MotionObservation& seen);

private:
    bool fires(uint8_t type, int32_t value, const MotionObservation& seen) const;
    MotionDecision act(uint16_t action);

    MotionRecord record_;
    bool running_ = false;
    uint32_t elapsedMs_ = 0;
    int64_t reachedAtMs_ = -1;
    bool firedA_ = false;
    bool firedB_ = false;
};

} // namespace drivesim
