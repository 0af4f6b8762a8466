#pragma once
// The drive-profile model of one axis: the state machine on controlword and statusword, the modes of
// operation (profile position, profile velocity, homing), halt and quick stop, the motion table
// (mode -128, see motion_table.h),
// and a simple inertia and friction model for position, velocity and current. It works on the
// objects of its node's store at the axis offset, so it runs on any dictionary that holds them.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>

#include "sim/motion_table.h"
#include "sim/object_store.h"
#include "sim/tuning.h"
#include "sim/units.h"

namespace drivesim {

constexpr uint16_t kAxisStride = 0x800;

namespace cw {
constexpr uint16_t NewSetPoint = 0x0010;
constexpr uint16_t Immediate = 0x0020;
constexpr uint16_t Relative = 0x0040;
constexpr uint16_t FaultReset = 0x0080;
constexpr uint16_t Halt = 0x0100;
} // namespace cw

namespace sw {
constexpr uint16_t ReadyToSwitchOn = 0x0001;
constexpr uint16_t SwitchedOn = 0x0002;
constexpr uint16_t OperationEnabled = 0x0004;
constexpr uint16_t Fault = 0x0008;
constexpr uint16_t VoltageEnabled = 0x0010;
constexpr uint16_t QuickStop = 0x0020; // set while no quick stop is active
constexpr uint16_t SwitchOnDisabled = 0x0040;
constexpr uint16_t Remote = 0x0200;
constexpr uint16_t TargetReached = 0x0400;
constexpr uint16_t SetPointAck =
    0x1000; // profile position; speed zero in velocity, attained in homing
constexpr uint16_t HomingError = 0x2000;
} // namespace sw

namespace mode {
constexpr int8_t ProfilePosition = 1;
constexpr int8_t ProfileVelocity = 3;
constexpr int8_t Homing = 6;
constexpr int8_t AnalogVelocity = -3; // profile velocity scaled by analog input 1
constexpr int8_t CurrentRegulation = -12;
} // namespace mode

enum class AxisState : uint8_t {
    SwitchOnDisabled,
    ReadyToSwitchOn,
    SwitchedOn,
    OperationEnabled,
    QuickStopActive,
    Fault,
};

// The drive-profile objects of an axis (index for axis 0, subindex, type, access, start value).
struct AxisObject {
    uint16_t index;
    uint8_t sub;
    ValueType type;
    Access access;
    uint32_t value;
};
extern const AxisObject kAxisObjects[];
extern const size_t kAxisObjectCount;
// Device-wide objects: DC-link voltage and temperature of the second generation, and of the
// first (which has its own indexes for them).
extern const AxisObject kDeviceObjects[];
extern const size_t kDeviceObjectCount;
extern const AxisObject kFirstGenerationDeviceObjects[];
extern const size_t kFirstGenerationDeviceObjectCount;

// Decides whether an object the store lacks is added (by its index for axis 0 and subindex).
using AddMissing = std::function<bool(uint16_t index, uint8_t sub)>;

// Gives the axis objects of the store their start values where they hold 0, and adds those that the
// store lacks where addMissing says so (a table dictionary keeps its own types, and leaves out what
// its firmware gates close).
void addAxisObjects(ObjectStore& store, unsigned axis, const AddMissing& addMissing);
// The same for any list of objects, at an index offset.
void seedObjects(ObjectStore& store, const AxisObject* objects, size_t count, uint16_t offset,
                 const AddMissing& addMissing);

class Axis {
public:
    // The motion table's layout is the drive generation's (the second generation's by default).
    Axis(ObjectStore& store, unsigned axis, const AddMissing& addMissing,
         const MotionTableLayout& table = kSecondGenerationMotionTable);
    Axis(const Axis&) = delete;
    Axis& operator=(const Axis&) = delete;

    unsigned number() const { return axis_; }
    AxisState state() const { return state_; }
    // Advances the motion by one millisecond.
    void step();
    // Puts the axis into the fault state with an error code (a test hook, also used by limits).
    void raiseFault(uint16_t errorCode);
    // Acts on a controlword value as if it had been written.
    void command(uint16_t controlword);
    // The command-list start: the next rising bit 4 starts table entry index (its low 8 bits), in
    // any mode, and the actual motion index shows index. An SDO write of the target motion index
    // instead names a record by its object index, started by bit 4 in mode -128 only.
    void selectMotion(uint16_t index);
    // The motion table: whether a list runs, and the object index of its running record.
    bool motionListRunning() const { return list_.running(); }
    uint16_t runningRecord() const { return runningRecord_; }
    const MotionTableLayout& motionTable() const { return table_; }
    // Digital and analog inputs of the axis. The raw input levels reach 0x60FD through the input
    // polarity (a set polarity bit inverts its input); analog values appear in the analog input
    // object (0x2310 or 0x5010, subindex channel + 1).
    void setRawInputs(uint32_t levels);
    uint32_t rawInputs() const { return rawInputs_; }
    bool setAnalogInput(unsigned channel, uint16_t value);
    // How the tuning modes behave on this axis (node keys).
    void setTuningOptions(const TuningOptions& options) { tuningOptions_ = options; }
    // The current loop's time constant in ms (0: the current follows its demand at once).
    void setCurrentLag(uint32_t ms) { currentLagMs_ = ms; }
    const TuningRun& tuning() const { return tuning_; }
    // The units the axis's objects show positions, velocities and accelerations in: counts until
    // honour says to follow the unit objects, which refreshUnits reads again. A change shows the
    // actual values in the new units; refreshUnits tells whether there was one.
    void setUnits(odtables::Generation generation, bool honour);
    bool refreshUnits();
    const UnitScales& units() const { return units_; }
    double position() const { return position_; }
    double velocity() const { return velocity_; }
    bool moving() const { return motion_ != Motion::None; }

private:
    enum class Motion : uint8_t { None, Position, Velocity, Homing, Stopping, Current };
    // Ramps of a move that a motion record started (its own parameters instead of the profile
    // objects).
    struct RecordProfile {
        double velocity = 0;
        double acceleration = 0;
        double deceleration = 0;
    };

    uint16_t at(uint16_t index) const { return uint16_t(index + axis_ * kAxisStride); }
    int64_t get(uint16_t index, uint8_t sub = 0) const;
    void put(uint16_t index, uint8_t sub, int64_t value);
    // An object of a quantity in the model's units (counts, counts/s, counts/s^2), and back.
    double getIn(UnitQuantity q, uint16_t index, uint8_t sub = 0) const;
    void putIn(UnitQuantity q, uint16_t index, double value);
    MotionRecord inModelUnits(MotionRecord record) const;
    void hook();

    void onControlword(uint16_t value);
    void onModeWritten();
    void startSetPoint(uint16_t controlword);
    void startHoming();
    void startHoming(int method, double speed, double acceleration, double offset);
    // Starts the record at an object index of this axis and shows shownIndex as the actual motion
    // index; an index outside the axis's records ends the list and starts nothing.
    bool startRecord(uint16_t objectIndex, uint16_t shownIndex);
    void endMotionList();
    void stepMotionList();
    bool recordReached() const;
    double analogVelocity() const;
    void stopMotion(double deceleration);
    void powerOff();
    void updateStatus();
    void publish();
    // 0x6063 and 0x6064 from the position and the second generation's offset.
    void publishActualPosition();
    bool enabled() const { return state_ == AxisState::OperationEnabled; }
    // The object of the first of these indexes (axis 0) that the store holds, at this axis.
    ObjectEntry* firstOf(std::initializer_list<uint16_t> indexes, uint8_t sub);
    void publishInputs();
    // Outputs whose function is "servo on" or "error" follow the axis's state.
    void publishOutputs();
    int8_t modeDisplay() const;
    // The tunings (tuning.h): start on bit 4, a step of the clock, the results written at the end.
    void startTuning();
    void endTuningUnfinished();
    // Shows a tuning's current step in the target current object of the drive's generation.
    void showTargetCurrent(double milliamps);
    void stepTuning();
    void finishTuning();
    void recomputeCurrentGains();
    // The current after one step of the current loop towards its demand.
    double followCurrent(double demand) const;
    // A velocity set's P and I gains from its bandwidth (subindex 6).
    void deriveVelocityGains(unsigned set);
    void stepVelocityTuning();
    // The index of a velocity parameter set's object (sets 0 to 3) on this drive's generation.
    ObjectEntry* velocitySet(unsigned set, uint8_t sub);
    unsigned activeVelocitySet();

    ObjectStore& store_;
    unsigned axis_;
    odtables::Generation generation_ = odtables::Generation::Second;
    bool honourUnits_ = false;
    UnitScales units_;
    AxisState state_ = AxisState::SwitchOnDisabled;
    uint16_t lastControlword_ = 0;
    MotionTableLayout table_;
    MotionSequencer list_;
    bool entryPending_ = false; // the command-list start waits for bit 4
    uint16_t pendingEntry_ = 0;
    uint16_t runningRecord_ = 0;
    std::optional<RecordProfile> recordProfile_;
    bool analogVelocity_ = false; // mode -3: the target velocity scaled by analog input 1
    double recordVelocity_ = 0;
    double targetCurrent_ = 0; // mode -12, mA

    Motion motion_ = Motion::None;
    double position_ = 0;  // actual, counts
    double velocity_ = 0;  // actual, counts/s
    double demandPos_ = 0; // profile generator output
    double demandVel_ = 0;
    double current_ = 0;   // mA
    double target_ = 0;    // position target of the running move
    double targetVel_ = 0; // velocity target of the velocity mode
    bool pendingSetPoint_ = false;
    double pendingTarget_ = 0;
    double stopDecel_ = 0;
    bool setPointAck_ = false;
    bool targetReached_ = true;
    bool homingAttained_ = false;
    bool homingError_ = false;
    int homingMs_ = 0;
    int homingMethod_ = 0;
    double homingSpeed_ = 0;
    double homingAcceleration_ = 0;
    double homingOffset_ = 0;
    // A halt in profile velocity holds the axis until the next target velocity write.
    bool velocityHeld_ = false;
    uint32_t rawInputs_ = 0;
    TuningOptions tuningOptions_;
    uint32_t currentLagMs_ = 0;
    TuningRun tuning_;
    int velocityTuningLeg_ = 0; // 0: out to the tuning position, 1: back to the start
    double velocityTuningStart_ = 0;
};

} // namespace drivesim
