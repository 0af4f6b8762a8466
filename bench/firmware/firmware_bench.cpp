// The data phase of the firmware download through the download controller and a drive object,
// against the simulator over the virtual channel and TCP. Beside it, in the same run, bare
// expedited downloads to 0x1FFF:5 on the same link: vs_bare is the controller's blocks per
// second over the bare ones. The UI thread meanwhile runs a 20 ms timer fed by the worker's
// queued reports: stall_vs_idle is its longest gap between two ticks during the data phase over
// that gap with no transfer.
#include "app/firmware/firmware_download.h"
#include "app/session/comm_library.h"
#include "drivelink/include/NvkMotionSdk.h"
#include "drivemodel/drive_bus.h"
#include "drivemodel/library_bus.h"
#include "drivemodel/servo_drive_v2.h"
#include "sim/simulator.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

using namespace app::session;
using namespace app::firmware;

namespace {

enum Transport { Vcan = 0, Tcp = 1 };
constexpr uint8_t kNode = 1;

using Clock = std::chrono::steady_clock;

// The target through the drive object; the erase and start commands skip the client's long
// sleeps (only the data phase is measured) and the data phase's first and last block are told.
class TimedTarget : public FirmwareTarget {
public:
    explicit TimedTarget(FirmwareTarget& inner) : m_inner(inner) {}
    bool ReadRevision(uint32_t* v) override { return m_inner.ReadRevision(v); }
    bool WriteDownloadKey(uint32_t key) override { return m_inner.WriteDownloadKey(key); }
    bool WriteDataSize(uint32_t size) override { return m_inner.WriteDataSize(size); }
    bool WriteCommand(uint8_t command, int) override { return m_inner.WriteCommand(command, 0); }
    bool WriteData(uint32_t value, int delayMs) override
    {
        if (delayMs != 0) {
            // The last block: the phase ends before its long wait.
            last = Clock::now();
            inDataPhase = false;
        } else if (++blocks == 1) {
            first = Clock::now();
            inDataPhase = true;
        }
        return m_inner.WriteData(value, delayMs);
    }
    bool ReadStatus(uint32_t* v) override { return m_inner.ReadStatus(v); }
    int Probe() override { return m_inner.Probe(); }

    std::atomic<bool> inDataPhase{false};
    std::atomic<int> blocks{0};
    Clock::time_point first, last;

private:
    FirmwareTarget& m_inner;
};

// Runs the UI thread's event loop with a 20 ms timer until done() holds; the longest gap
// between two ticks while counting() holds.
double longestTickGap(const std::function<bool()>& done, const std::function<bool()>& counting)
{
    QEventLoop loop;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QElapsedTimer since;
    double longest = 0;
    bool started = false;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (started && counting())
            longest = std::max(longest, since.nsecsElapsed() / 1e6);
        started = true;
        since.restart();
        if (done())
            loop.quit();
    });
    tick.start(20);
    loop.exec();
    return longest;
}

class Bench {
public:
    explicit Bench(Transport transport)
    {
        char pattern[] = "/tmp/trelm-bench-firmware-XXXXXX";
        if (!mkdtemp(pattern))
            throw std::runtime_error("mkdtemp failed");
        m_dir = pattern;
        setenv("TRELM_VCAN_DIR", m_dir.c_str(), 1);
        drivesim::NodeConfig config;
        config.id = kNode;
        config.revision = 20200101;
        sim.addNode(config);
        drivesim::FirmwareOptions options;
        options.eraseMs = 0;
        options.rebootMs = 0;
        sim.setFirmwareOptions(options);
        if (transport == Vcan) {
            sim.serveVcan("fwbench0", m_dir);
            sim.start();
            std::string channel = "0";
            for (int i = 0; i < nvkc_GetNumberOfCanChannels(1); ++i) {
                char name[128];
                if (nvkc_GetCanChannelName(1, i, name) == 0
                    && std::string(name).find("fwbench0") != std::string::npos)
                    channel = name;
            }
            handle = nvkc_OpenCommCan(1, channel.c_str(), 0, 0, 0, 0, kNode, kNode);
        } else {
            sim.serveTcp("127.0.0.1", 0);
            sim.start();
            handle = nvkc_OpenCommTcpSock("127.0.0.1", sim.tcpPort(), kNode, kNode);
        }
        if (handle < 0)
            throw std::runtime_error("the link did not open");
        drivemodel::installLibraryDriveBus([this] { return handle; });
        drive = CServoDriveV2::create(handle, 0, config.productCode, 0.2071f, 1, 0, nullptr);
    }
    ~Bench()
    {
        drive.reset();
        drivemodel::setDriveBus(nullptr);
        if (handle >= 0)
            nvkc_CloseComm(handle);
        sim.stop();
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }

    // Blocks per second of bare expedited downloads to 0x1FFF:5 in an opened data phase.
    double bareBlocksPerSecond(int blocks)
    {
        uint32_t abort = 0;
        nvks_WriteUint32Object(handle, 0, 0x1FFF, 1, 0x706C656B, &abort, 0);
        nvks_WriteUint32Object(handle, 0, 0x1FFF, 4, static_cast<uint32_t>(blocks) * 4, &abort, 0);
        nvks_WriteUint8Object(handle, 0, 0x1FFF, 2, 1, &abort, 0);
        nvks_WriteUint8Object(handle, 0, 0x1FFF, 2, 2, &abort, 0);
        const auto start = Clock::now();
        for (int i = 0; i < blocks - 1; ++i)
            if (nvks_WriteUint32Object(handle, 0, 0x1FFF, 5, static_cast<uint32_t>(i), &abort, 0)
                != 0)
                throw std::runtime_error("a bare block failed");
        return (blocks - 1) / std::chrono::duration<double>(Clock::now() - start).count();
    }

    drivesim::Simulator sim;
    int handle = -1;
    std::unique_ptr<CDeviceManager> drive;

private:
    std::string m_dir;
};

void BM_FirmwareDataPhase(benchmark::State& state)
{
    const auto transport = static_cast<Transport>(state.range(0));
    std::unique_ptr<Bench> bench;
    try {
        bench = std::make_unique<Bench>(transport);
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    // Idle: the same loop for as long as a short transfer, with nothing else going on.
    const auto idleEnd = Clock::now() + std::chrono::milliseconds(1000);
    const double idleGap =
        longestTickGap([&] { return Clock::now() >= idleEnd; }, [] { return true; });
    // Long enough for the UI timer to tick many times during the data phase on either link.
    const int blocks = transport == Vcan ? 32768 : 1500;
    double bare = 0, controller = 0, stallGap = 0;
    // A first pass warms the link and the simulator up.
    bench->bareBlocksPerSecond(blocks / 4);
    for (auto _ : state) {
        bare = bench->bareBlocksPerSecond(blocks);
        DriveFirmwareTarget driveTarget(drivemodel::driveBus(), commLibrary(),
                                        {bench->handle, 0, bench->drive->m_errorCallback});
        TimedTarget target(driveTarget);
        DownloadTiming timing;
        timing.sleep = [](int) {};
        timing.waitStepMs = 0;
        // What the wizard shows: every report reaches the UI thread by a queued call.
        QLabel status;
        QProgressBar progress;
        auto sink = [&](const DownloadReport& r) {
            QMetaObject::invokeMethod(
                &status,
                [&status, &progress, r] {
                    status.setText(QString::fromStdString(r.status));
                    progress.setValue(r.position);
                },
                Qt::QueuedConnection);
        };
        std::vector<uint8_t> image(static_cast<std::size_t>(blocks) * 4);
        for (std::size_t i = 0; i < image.size(); ++i)
            image[i] = static_cast<uint8_t>(i * 13);
        FirmwareDownload download(target, image, timing, sink);
        std::atomic<bool> cancel{false};
        std::atomic<bool> finished{false};
        DownloadResult result = DownloadResult::Cancelled;
        std::thread worker([&] {
            result = download.Run(cancel);
            finished = true;
        });
        stallGap = longestTickGap([&] { return finished.load(); },
                                  [&] { return target.inDataPhase.load(); });
        worker.join();
        if (result != DownloadResult::Done) {
            state.SkipWithError(DownloadResultText(result));
            return;
        }
        controller =
            (target.blocks - 1) / std::chrono::duration<double>(target.last - target.first).count();
    }
    state.counters["blocks_per_s"] = controller;
    state.counters["bare_blocks_per_s"] = bare;
    state.counters["vs_bare"] = bare > 0 ? controller / bare : 0;
    state.counters["stall_ms"] = stallGap;
    state.counters["idle_gap_ms"] = idleGap;
    state.counters["stall_vs_idle"] = idleGap > 0 ? stallGap / idleGap : 0;
}

} // namespace

BENCHMARK(BM_FirmwareDataPhase)
    ->Arg(Vcan)
    ->Arg(Tcp)
    ->ArgNames({"transport"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
