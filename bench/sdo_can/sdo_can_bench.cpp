// SDO round trips over a virtual CAN channel against the simulator, measured beside the raw
// frame ping-pong over the same channel in the same run, and the time of a full node scan.

#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "bench/common/round_trips.h"
#include "sim/simulator.h"
#include "tests/e2e/can/can_link.h"

namespace {

constexpr uint8_t kNode = 5;

// The simulator with three drives (nodes 3, 5 and 100) on a virtual channel of its own, and a
// connection of the library to it.
class Bench {
public:
    Bench()
    {
        if (dir.path().empty())
            throw std::runtime_error("mkdtemp failed");
        for (uint8_t id : {3, 5, 100}) {
            drivesim::NodeConfig config;
            config.id = id;
            sim.addNode(config);
        }
        sim.serveVcan("bench0", dir.path());
        sim.start();
        std::string error;
        model = drivelink::e2e::openCanLink(drivelink::e2e::CanDevice::Kvaser, "bench0", &error);
        if (!model)
            throw std::runtime_error(error);
        comm = model->GetComm();
    }
    ~Bench()
    {
        model.reset();
        sim.stop();
    }

    // One frame out (a node-guard request) and the simulator's frame back, through the same
    // device the SDO client uses but without it.
    bool rawPingPong()
    {
        const uint32_t cob = 0x700 + kNode;
        comm->Lock();
        const uint8_t none[8] = {};
        bool ok = comm->SendFrame(cob, none, 0) == 0;
        uint32_t id = 0;
        uint8_t data[8];
        while (ok) {
            const int dlc = comm->ReceiveFrame(&id, data, 8);
            if (dlc < 0)
                ok = false;
            else if (id == cob && dlc == 1)
                break;
        }
        comm->Unlock();
        return ok;
    }

    bool sdoRoundTrip() { return trelm::bench::sdoRoundTrip(*comm, kNode); }

    drivelink::e2e::VcanDir dir; // made first, removed last
    drivesim::Simulator sim;
    std::unique_ptr<drivelink::CanOpenCia301> model;
    drivelink::CanOpenComm* comm = nullptr;
};

Bench& bench()
{
    static Bench instance;
    return instance;
}

void BM_RawFramePingPong(benchmark::State& state)
{
    trelm::bench::repeatRoundTrips(
        state, [] { return bench().rawPingPong(); }, "no reply");
}
BENCHMARK(BM_RawFramePingPong)->UseRealTime();

void BM_SdoUploadRoundTrip(benchmark::State& state)
{
    trelm::bench::repeatRoundTrips(
        state, [] { return bench().sdoRoundTrip(); }, "transfer failed");
}
BENCHMARK(BM_SdoUploadRoundTrip)->UseRealTime();

void BM_SdoToRawRatio(benchmark::State& state)
{
    Bench& b = bench();
    trelm::bench::measureSdoToRaw(
        state, [&] { return b.rawPingPong(); }, [&] { return b.sdoRoundTrip(); });
}
BENCHMARK(BM_SdoToRawRatio)->UseRealTime();

// A scan of 1..127 with three drives: the silent ids cost the device's read time-out each.
void BM_NodeScan1To127(benchmark::State& state)
{
    Bench& b = bench();
    for (auto _ : state) {
        if (b.model->ScanNodes(1, 127) != 3) {
            state.SkipWithError("scan did not find the three drives");
            break;
        }
    }
}
BENCHMARK(BM_NodeScan1To127)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
