#pragma once
// The drive's capture buffers as the scope uses them: the sampling rate (0x51FA), six channel
// mappings (0x51FC), the trigger mode with its axis bits (0x51FD), the captured-sample counter
// (0x51FE; writing it 0, or writing the mode, arms), the interval (0x51FF) and the trigger level
// (0x51F0). At the trigger the mapping and the interval in force are taken; then the mapped
// objects are sampled at rate / interval, interpolated between the model's 1 ms steps, into the
// buffer objects 0x5200 + channel x 4 + block.
#include <array>
#include <cstdint>
#include <string>

#include "drivemodel/tables/od_tables.h"
#include "sim/object_store.h"

namespace drivesim {

constexpr uint16_t kCaptureRateIndex = 0x51FA;
constexpr uint16_t kCaptureMapIndex = 0x51FC;
constexpr uint16_t kCaptureModeIndex = 0x51FD;
constexpr uint16_t kCaptureCountIndex = 0x51FE;
constexpr uint16_t kCaptureIntervalIndex = 0x51FF;
constexpr uint16_t kCaptureLevelIndex = 0x51F0;
constexpr int kCaptureSamples = 1000;
constexpr uint16_t kDefaultCaptureRate = 20000;

class CaptureUnit {
public:
    enum class State : uint8_t { Idle, Armed, Recording, Full, Rearm };

    // Adds the capture objects the store lacks (the level only for the second generation above
    // 0.20695) and hooks the writes that arm, and the controlwords the set-point triggers watch.
    void install(ObjectStore& store, const odtables::DeviceLayout& layout,
                 const std::string& versionText, uint16_t rate);
    // Advances by one model millisecond, after the axes moved.
    void step();
    // How long a full capture in a mode other than 0 waits before the counter turns to -1.
    void setRearmDelayMs(uint32_t ms) { rearmDelayMs_ = ms; }
    State state() const { return state_; }
    int32_t count() const { return count_; }

private:
    void arm();
    // Takes the channel mapping and the sampling period in force now, with the mapped objects'
    // present values.
    void takeMapping();
    bool triggered();
    void record(uint64_t stepMs);
    int32_t mappedValue(int channel) const;
    int64_t source(uint16_t index) const;
    // The object an edge trigger of the present mode (4 to 13) watches.
    uint16_t edgeSource() const;
    void setCount(int32_t count);

    ObjectStore* store_ = nullptr;
    bool axisBits_ = false; // the mode carries the trigger axis in bits 6 and 7
    uint16_t voltageIndex_ = 0x5011;
    uint32_t rearmDelayMs_ = 100;
    State state_ = State::Idle;
    uint64_t nowMs_ = 0;
    int mode_ = 0;
    unsigned axis_ = 0;
    int32_t level_ = 0;
    double periodMs_ = 1.0;
    double triggerMs_ = 0;
    uint64_t fullAtMs_ = 0;
    int32_t count_ = 0;
    int64_t lastSource_ = 0;
    bool setPointSeen_ = false;    // a controlword write raised bit 4
    bool motionStartSeen_ = false; // the same in mode -128
    std::array<uint32_t, 6> mapping_{};
    std::array<double, 6> previous_{};
};

} // namespace drivesim
