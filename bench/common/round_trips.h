#pragma once
// The loops the SDO benchmarks share: one kind of round trip repeated, and an SDO upload
// interleaved with the raw frame ping-pong of the same link, reported as rates and their ratio.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

#include "drivelink/src/canopen_comm.h"

namespace trelm::bench {

// One expedited upload of the product code (0x1018:2) of `node`; whether it succeeded.
inline bool sdoRoundTrip(drivelink::CanOpenComm& comm, uint8_t node)
{
    uint32_t value = 0;
    uint32_t abort = 0;
    return comm.UploadU32(node, 0x1018, 2, &value, &abort, 0) == 0;
}

// Repeats trip() while the benchmark runs; stops with `failure` at the first that fails.
template <class Trip>
void repeatRoundTrips(benchmark::State& state, Trip&& trip, const char* failure)
{
    for (auto _ : state) {
        if (!trip()) {
            state.SkipWithError(failure);
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

// Both kinds of round trip interleaved, so that the ratio compares like with like: sets the
// counters raw_per_s, sdo_per_s and sdo_to_raw.
template <class Raw, class Sdo> void measureSdoToRaw(benchmark::State& state, Raw&& raw, Sdo&& sdo)
{
    using Clock = std::chrono::steady_clock;
    Clock::duration rawTime{}, sdoTime{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const bool rawOk = raw();
        const auto t1 = Clock::now();
        const bool sdoOk = sdo();
        const auto t2 = Clock::now();
        if (!rawOk || !sdoOk) {
            state.SkipWithError("round trip failed");
            break;
        }
        rawTime += t1 - t0;
        sdoTime += t2 - t1;
    }
    const double rawSeconds = std::chrono::duration<double>(rawTime).count();
    const double sdoSeconds = std::chrono::duration<double>(sdoTime).count();
    const double n = static_cast<double>(state.iterations());
    if (rawSeconds > 0 && sdoSeconds > 0) {
        state.counters["raw_per_s"] = n / rawSeconds;
        state.counters["sdo_per_s"] = n / sdoSeconds;
        state.counters["sdo_to_raw"] = (n / sdoSeconds) / (n / rawSeconds);
    }
}

} // namespace trelm::bench
