// The program's 100 ms status poll of 8 axes (two drives of four axes: statusword and error code
// of every axis, temperature and DC-link voltage of every drive) through the library's C API
// against the simulator, over the virtual channel, TCP and a pseudo-terminal. Beside each, in the
// same run, a single 16-bit read over the same connection: the poll's share of the 100 ms period
// and its cost in single reads are printed as counters.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "drivelink/include/NvkMotionSdk.h"
#include "sim/simulator.h"

namespace {

constexpr int kDrives = 2;
constexpr int kAxes = 4;
constexpr double kPollPeriodSeconds = 0.1;

enum Transport { Vcan = 0, Tcp = 1, Pty = 2 };

class PollSim {
public:
    explicit PollSim(Transport transport) : m_transport(transport)
    {
        char pattern[] = "/tmp/trelm-bench-poll-XXXXXX";
        if (!mkdtemp(pattern))
            throw std::runtime_error("mkdtemp failed");
        m_dir = pattern;
        setenv("TRELM_VCAN_DIR", m_dir.c_str(), 1);
        // Two second-generation drives of four axes each (the product code's top digit).
        for (uint8_t id : {3, 4}) {
            drivesim::NodeConfig config;
            config.id = id;
            config.productCode = 0x40000000u + id;
            sim.addNode(config);
        }
        // One endpoint per simulator: each transport is measured alone.
        if (transport == Vcan)
            sim.serveVcan("poll0", m_dir);
        else if (transport == Tcp)
            sim.serveTcp("127.0.0.1", 0);
        else
            sim.servePty();
        sim.start();
        const int n = nvkc_GetNumberOfCanChannels(1);
        for (int i = 0; i < n; ++i) {
            char name[128];
            if (nvkc_GetCanChannelName(1, i, name) == 0
                && std::string(name).find("poll0") != std::string::npos)
                m_channel = name;
        }
    }
    ~PollSim()
    {
        sim.stop();
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }

    int open()
    {
        switch (m_transport) {
        case Vcan: return nvkc_OpenCommCan(1, m_channel.c_str(), 0, 0, 0, 0, 3, 4);
        case Tcp: return nvkc_OpenCommTcpSock("127.0.0.1", sim.tcpPort(), 3, 4);
        case Pty: return nvkc_OpenCommSerial(sim.ptyPath().c_str(), 115200, 8, 0, 0, 0, 3, 4);
        }
        return -1;
    }

    drivesim::Simulator sim;

private:
    Transport m_transport;
    std::string m_dir;
    std::string m_channel;
};

// One poll; false when a read failed.
bool poll(int h)
{
    bool ok = true;
    uint32_t abortCode = 0;
    for (uint32_t drive = 0; drive < kDrives; ++drive) {
        for (uint32_t axis = 0; axis < kAxes; ++axis) {
            uint16_t status = 0, error = 0;
            ok = nvks_GetStatusWord(h, drive, axis, &status, &abortCode) == 0 && ok;
            ok = nvks_GetErrorCode(h, drive, axis, &error, &abortCode) == 0 && ok;
        }
        uint8_t temperature = 0;
        uint32_t voltage = 0;
        ok = nvks_GetTemperature(h, drive, &temperature, &abortCode) == 0 && ok;
        ok = nvks_GetDcLinkVoltage(h, drive, &voltage, &abortCode) == 0 && ok;
    }
    return ok;
}

constexpr int kTransfersPerPoll = kDrives * (kAxes * 2 + 2);

void BM_StatusPoll(benchmark::State& state)
{
    const auto transport = static_cast<Transport>(state.range(0));
    PollSim sim(transport);
    const int h = sim.open();
    if (h < 0) {
        state.SkipWithError(("open failed: " + std::to_string(h)).c_str());
        return;
    }
    // Baseline of the same run: single statusword reads over the same connection, after a few
    // reads that warm the link up.
    poll(h);
    const auto start = std::chrono::steady_clock::now();
    constexpr int kSingles = 200;
    for (int i = 0; i < kSingles; ++i) {
        uint16_t status = 0;
        uint32_t abortCode = 0;
        nvks_ReadUint16Object(h, 0, 0x6041, 0, &status, &abortCode, 0);
    }
    const double single =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / kSingles;

    const auto loopStart = std::chrono::steady_clock::now();
    int failedPolls = 0;
    for (auto _ : state) {
        if (!poll(h))
            ++failedPolls; // a reply later than the read time-out on a loaded machine
    }
    const double perPoll =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - loopStart).count()
        / static_cast<double>(state.iterations() ? state.iterations() : 1);
    nvkc_CloseComm(h);
    // Share of the 100 ms poll period one poll takes, and one poll against as many single reads.
    state.counters["period_share"] = perPoll / kPollPeriodSeconds;
    state.counters["poll_vs_singles"] = perPoll / (single * kTransfersPerPoll);
    state.counters["single_read_us"] = single * 1e6;
    state.counters["failed_polls"] = failedPolls;
}

} // namespace

BENCHMARK(BM_StatusPoll)->Arg(Vcan)->ArgName("vcan")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StatusPoll)->Arg(Tcp)->ArgName("tcp")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StatusPoll)->Arg(Pty)->ArgName("pty")->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
