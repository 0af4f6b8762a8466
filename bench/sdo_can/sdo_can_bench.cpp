// SDO round trips over a virtual CAN channel against the simulator, measured beside the raw
// frame ping-pong over the same channel in the same run, and the time of a full node scan.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "drivelink/src/canopen_comm_can.h"
#include "drivelink/tools/vcan_link.h"
#include "sim/simulator.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint8_t kNode = 5;

// The simulator with three drives (nodes 3, 5 and 100) on a virtual channel of its own, and a
// connection of the library to it.
class Bench {
public:
    Bench()
    {
        char pattern[] = "/tmp/trelm-bench-sdo-XXXXXX";
        if (!mkdtemp(pattern))
            throw std::runtime_error("mkdtemp failed");
        m_dir = pattern;
        setenv("TRELM_VCAN_DIR", m_dir.c_str(), 1);
        for (uint8_t id : {3, 5, 100}) {
            drivesim::NodeConfig config;
            config.id = id;
            sim.addNode(config);
        }
        sim.serveVcan("bench0", m_dir);
        sim.start();
        std::string error;
        model = drivelink::tools::openVcanConnection("bench0", &error);
        if (!model)
            throw std::runtime_error(error);
        comm = model->GetComm();
    }
    ~Bench()
    {
        model.reset();
        sim.stop();
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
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

    bool sdoRoundTrip()
    {
        uint32_t value = 0;
        uint32_t abort = 0;
        return comm->UploadU32(kNode, 0x1018, 2, &value, &abort, 0) == 0;
    }

    drivesim::Simulator sim;
    std::unique_ptr<drivelink::CanOpenCia301> model;
    drivelink::CanOpenComm* comm = nullptr;

private:
    std::string m_dir;
};

Bench& bench()
{
    static Bench instance;
    return instance;
}

void BM_RawFramePingPong(benchmark::State& state)
{
    Bench& b = bench();
    for (auto _ : state) {
        if (!b.rawPingPong()) {
            state.SkipWithError("no reply");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RawFramePingPong)->UseRealTime();

void BM_SdoUploadRoundTrip(benchmark::State& state)
{
    Bench& b = bench();
    for (auto _ : state) {
        if (!b.sdoRoundTrip()) {
            state.SkipWithError("transfer failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SdoUploadRoundTrip)->UseRealTime();

// Both kinds of round trip interleaved, so that the ratio compares like with like.
void BM_SdoToRawRatio(benchmark::State& state)
{
    Bench& b = bench();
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

}  // namespace

BENCHMARK_MAIN();
