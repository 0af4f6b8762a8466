#pragma once
// The drive's own tunings: current (mode -20), phase (mode -19) and velocity (mode -21) auto
// tuning, started by a rising controlword bit 4 on an enabled axis. Current and phase tunings run
// for a settable time on the simulator's clock; the velocity tuning moves out to the tuning
// position and back. Each then reports done (statusword bit 10) or failed (bits 10 and 13 with an
// error code).
#include <cstdint>

namespace drivesim {

namespace mode {
constexpr int8_t PhaseTuning = -19;
constexpr int8_t CurrentTuning = -20;
constexpr int8_t VelocityTuning = -21;
} // namespace mode

// The error code of a failed tuning (0x603F).
constexpr uint16_t kTuningErrorCode = 0xFF10;

// How the node's tunings behave (node keys): their time, a forced failure, and a drive that
// refuses the tuning modes (the mode display keeps its value).
struct TuningOptions {
    uint32_t durationMs = 300;
    bool fail = false;
    bool refuseModes = false;
};

bool isTuningMode(int8_t mode);

// Current-loop gains for a bandwidth: P from the inductance, I from the resistance, both x 2 pi f.
struct CurrentGains {
    uint32_t p = 0;
    uint32_t i = 0;
};
CurrentGains currentGainsFor(uint32_t resistance, uint32_t inductance, uint32_t bandwidthHz);
// Velocity-loop gains of a parameter set for its bandwidth.
struct VelocityGains {
    uint32_t p = 0;
    uint32_t i = 0;
};
VelocityGains velocityGainsFor(uint32_t bandwidthHz);

class TuningRun {
public:
    enum class State : uint8_t { Idle, Running, Done, Failed };

    void start(int8_t mode, uint32_t durationMs, bool fail);
    void reset() { state_ = State::Idle; }
    // Ends a running tuning now (the velocity tuning ends by its moves, not by time).
    void finish(bool fail) { state_ = fail ? State::Failed : State::Done; }
    // One millisecond; true when the tuning ended in this step.
    bool step();
    State state() const { return state_; }
    int8_t mode() const { return mode_; }
    bool running() const { return state_ == State::Running; }
    bool ended() const { return state_ == State::Done || state_ == State::Failed; }
    bool failed() const { return state_ == State::Failed; }

private:
    State state_ = State::Idle;
    int8_t mode_ = 0;
    uint32_t leftMs_ = 0;
    bool fail_ = false;
};

} // namespace drivesim
