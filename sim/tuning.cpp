/*
 * Computes control-loop gains from motor data and bandwidth, and counts a timed tuning down by one
 * millisecond per step until it takes the outcome chosen at its start.
 */
#include "sim/tuning.h"

#include <cmath>

namespace drivesim {

bool isTuningMode(int8_t m)
{
    return m == mode::PhaseTuning || m == mode::CurrentTuning || m == mode::VelocityTuning;
}

CurrentGains currentGainsFor(uint32_t resistance, uint32_t inductance, uint32_t bandwidthHz)
{
    const double omega = 2.0 * 3.14159265358979 * double(bandwidthHz);
    // Resistance in mOhm and inductance in uH give gains in the drive's thousandths.
    return {uint32_t(std::lround(double(inductance) * omega / 1000.0)),
            uint32_t(std::lround(double(resistance) * omega / 1000.0))};
}

VelocityGains velocityGainsFor(uint32_t bandwidthHz)
{
    const uint64_t bw = bandwidthHz;
    // Multiplied in 64 bits so the square does not overflow before the division; 100 Hz gives 2000
    // and 1000.
    return {uint32_t(bw * 20), uint32_t(bw * bw / 10)};
}

void TuningRun::start(int8_t m, uint32_t durationMs, bool fail)
{
    state_ = State::Running;
    mode_ = m;
    leftMs_ = durationMs;
    fail_ = fail;
}

bool TuningRun::step()
{
    if (state_ != State::Running)
        return false;
    if (leftMs_ > 0)
        --leftMs_;
    // A duration of 0 ends on the first step, just as 1 does.
    if (leftMs_ > 0)
        return false;
    state_ = fail_ ? State::Failed : State::Done;
    return true;
}

} // namespace drivesim
