// SDO round trips over the tunnel transports (TCP and a pseudo-terminal) against the simulator,
// each measured beside the raw 19-byte frame ping-pong over the same link in the same run.
// The TCP transport pauses 1 ms before every frame it sends and after every frame it receives,
// so an SDO round trip over TCP costs at least 2 ms: that bounds its rate, not the link.

#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>

#include "bench/common/round_trips.h"
#include "drivelink/src/tunnel/tunnel_frame.h"
#include "tests/e2e/tunnel/tunnel_link.h"

namespace {

using drivelink::e2e::Tunnel;
namespace tunnel = drivelink::tunnel;
constexpr uint8_t kNode = 5;

// The simulator with one drive on the link, and a connection of the library to it.
class Bench {
public:
    explicit Bench(Tunnel link)
    {
        drivesim::NodeConfig config;
        config.id = kNode;
        sim.addNode(config);
        drivelink::e2e::serveTunnel(sim, link);
        sim.start();
        model = drivelink::e2e::openTunnel(sim, link);
        if (!model)
            throw std::runtime_error("cannot open the link");
        comm = model->GetComm();
    }
    ~Bench()
    {
        model.reset();
        sim.stop();
    }

    // A node-guard request as 19 raw bytes out, the drive's 19-byte reply back, without the
    // transport's frame handling.
    bool rawPingPong()
    {
        const uint32_t cob = 0x700 + kNode;
        const tunnel::TunnelFrame request =
            tunnel::EncodeFrame(tunnel::kCmdFrameToDrive, cob, nullptr, 0);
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
        return ok && have == tunnel::kFrameSize
               && tunnel::DecodeFrame(reply, tunnel::kCmdFrameFromDrive, &id, nullptr) == 1
               && id == cob;
    }

    bool sdoRoundTrip() { return trelm::bench::sdoRoundTrip(*comm, kNode); }

    drivesim::Simulator sim;
    std::unique_ptr<drivelink::CanOpenCia301> model;
    drivelink::CanOpenComm* comm = nullptr;
};

Tunnel linkOf(const benchmark::State& state)
{
    return state.range(0) == 0 ? Tunnel::Tcp : Tunnel::Pty;
}

// The bench of the benchmark's argument, its name set as the label.
Bench& bench(benchmark::State& state)
{
    static Bench tcp(Tunnel::Tcp);
    static Bench pty(Tunnel::Pty);
    state.SetLabel(drivelink::e2e::tunnelName(linkOf(state)));
    return linkOf(state) == Tunnel::Tcp ? tcp : pty;
}

void BM_RawFramePingPong(benchmark::State& state)
{
    Bench& b = bench(state);
    trelm::bench::repeatRoundTrips(
        state, [&] { return b.rawPingPong(); }, "no reply");
}
BENCHMARK(BM_RawFramePingPong)->Arg(0)->Arg(1)->UseRealTime();

void BM_SdoUploadRoundTrip(benchmark::State& state)
{
    Bench& b = bench(state);
    trelm::bench::repeatRoundTrips(
        state, [&] { return b.sdoRoundTrip(); }, "transfer failed");
}
BENCHMARK(BM_SdoUploadRoundTrip)->Arg(0)->Arg(1)->UseRealTime();

void BM_SdoToRawRatio(benchmark::State& state)
{
    Bench& b = bench(state);
    trelm::bench::measureSdoToRaw(
        state, [&] { return b.rawPingPong(); }, [&] { return b.sdoRoundTrip(); });
    if (linkOf(state) == Tunnel::Tcp)
        state.SetLabel(
            "Tcp (1 ms pauses before each frame sent and after each received bound the SDO rate)");
}
BENCHMARK(BM_SdoToRawRatio)->Arg(0)->Arg(1)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
