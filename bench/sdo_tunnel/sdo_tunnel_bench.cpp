// SDO round trips over the tunnel transports (TCP and a pseudo-terminal) against the simulator,
// each measured beside the raw 19-byte frame ping-pong over the same link in the same run.
// The TCP transport pauses 1 ms before every frame it sends and after every frame it receives,
// so an SDO round trip over TCP costs at least 2 ms: that bounds its rate, not the link.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include "drivelink/src/tunnel/tunnel_frame.h"
#include "tests/e2e/tunnel/tunnel_link.h"

namespace {

using Clock = std::chrono::steady_clock;
using drivelink::e2e::Link;
namespace tunnel = drivelink::tunnel;
constexpr uint8_t kNode = 5;

// The simulator with one drive on the link, and a connection of the library to it.
class Bench {
public:
    explicit Bench(Link link) {
        drivesim::NodeConfig config;
        config.id = kNode;
        sim.addNode(config);
        drivelink::e2e::serveLink(sim, link);
        sim.start();
        model = drivelink::e2e::openLink(sim, link);
        if (!model)
            throw std::runtime_error("cannot open the link");
        comm = model->GetComm();
    }
    ~Bench() {
        model.reset();
        sim.stop();
    }

    // A node-guard request as 19 raw bytes out, the drive's 19-byte reply back, without the
    // transport's frame handling.
    bool rawPingPong() {
        const uint32_t cob = 0x700 + kNode;
        const tunnel::TunnelFrame request = tunnel::EncodeFrame(tunnel::kCmdFrameToDrive, cob, nullptr, 0);
        uint8_t reply[tunnel::kFrameSize];
        comm->Lock();
        bool ok = comm->WriteRaw(request.data(), tunnel::kFrameSize) == tunnel::kFrameSize;
        int have = 0;
        for (int reads = 0; ok && have < tunnel::kFrameSize && reads < 64; ++reads) {
            const int r = comm->ReadRaw(reply + have, tunnel::kFrameSize - have);
            ok = r >= 0;
            have += ok ? r : 0;
        }
        comm->Unlock();
        uint32_t id = 0;
        return ok && have == tunnel::kFrameSize &&
               tunnel::DecodeFrame(reply, tunnel::kCmdFrameFromDrive, &id, nullptr) == 1 && id == cob;
    }

    bool sdoRoundTrip() {
        uint32_t value = 0;
        uint32_t abort = 0;
        return comm->UploadU32(kNode, 0x1018, 2, &value, &abort, 0) == 0;
    }

    drivesim::Simulator sim;
    std::unique_ptr<drivelink::CanOpenCia301> model;
    drivelink::CanOpenComm* comm = nullptr;
};

Bench& bench(Link link) {
    static Bench tcp(Link::Tcp);
    static Bench pty(Link::Pty);
    return link == Link::Tcp ? tcp : pty;
}

Link linkOf(const benchmark::State& state) { return state.range(0) == 0 ? Link::Tcp : Link::Pty; }

// Repeats one kind of round trip on the link of the benchmark's argument.
void runRoundTrips(benchmark::State& state, bool (Bench::*trip)(), const char* failure) {
    Bench& b = bench(linkOf(state));
    state.SetLabel(drivelink::e2e::linkName(linkOf(state)));
    for (auto _ : state) {
        if (!(b.*trip)()) {
            state.SkipWithError(failure);
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_RawFramePingPong(benchmark::State& state) { runRoundTrips(state, &Bench::rawPingPong, "no reply"); }
BENCHMARK(BM_RawFramePingPong)->Arg(0)->Arg(1)->UseRealTime();

void BM_SdoUploadRoundTrip(benchmark::State& state) { runRoundTrips(state, &Bench::sdoRoundTrip, "transfer failed"); }
BENCHMARK(BM_SdoUploadRoundTrip)->Arg(0)->Arg(1)->UseRealTime();

// Both kinds of round trip interleaved on one link, so that the ratio compares like with like.
void BM_SdoToRawRatio(benchmark::State& state) {
    const Link link = linkOf(state);
    Bench& b = bench(link);
    Clock::duration raw{}, sdo{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const bool rawOk = b.rawPingPong();
        const auto t1 = Clock::now();
        const bool sdoOk = b.sdoRoundTrip();
        const auto t2 = Clock::now();
        if (!rawOk || !sdoOk) {
            state.SkipWithError("round trip failed");
            break;
        }
        raw += t1 - t0;
        sdo += t2 - t1;
    }
    const double rawSeconds = std::chrono::duration<double>(raw).count();
    const double sdoSeconds = std::chrono::duration<double>(sdo).count();
    const double n = static_cast<double>(state.iterations());
    if (rawSeconds > 0 && sdoSeconds > 0) {
        state.counters["raw_per_s"] = n / rawSeconds;
        state.counters["sdo_per_s"] = n / sdoSeconds;
        state.counters["sdo_to_raw"] = (n / sdoSeconds) / (n / rawSeconds);
    }
    state.SetLabel(link == Link::Tcp ? "Tcp (1 ms pauses before each frame sent and after each received bound the SDO rate)"
                                     : "Pty");
}
BENCHMARK(BM_SdoToRawRatio)->Arg(0)->Arg(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
