// The UI-thread time of one tick of the main window's 100 ms status poll with 1, 8 and 16 drive
// objects, against the simulator over the virtual channel, TCP and a pseudo-terminal. Beside each,
// in the same run, single statusword reads through the library over the same connection: the
// tick's share of the 100 ms period and its cost in single reads are printed as counters.
#include "app/app_globals.h"
#include "app/app_ini.h"
#include "app/library_drive_bus.h"
#include "app/main_frame.h"
#include "app/norvak_app.h"
#include "app/resource_ids.h"
#include "drivelink/include/NvkMotionSdk.h"
#include "drivemodel/device_manager.h"
#include "framework/timer_host.h"
#include "sim/simulator.h"

#include <QApplication>

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

constexpr double kPollPeriodSeconds = 0.1;

enum Transport { Vcan = 0, Tcp = 1, Pty = 2 };

// Nodes giving the wanted number of drive objects: one single-axis drive, or four-axis drives.
std::vector<uint32_t> productCodesFor(int objects)
{
    if (objects == 1)
        return {0x10000001};
    return std::vector<uint32_t>(static_cast<std::size_t>(objects / 4), 0x40000001);
}

class Bench {
public:
    Bench(Transport transport, int objects)
    {
        char pattern[] = "/tmp/trelm-bench-poll-ui-XXXXXX";
        if (!mkdtemp(pattern))
            throw std::runtime_error("mkdtemp failed");
        m_dir = pattern;
        setenv("TRELM_VCAN_DIR", m_dir.c_str(), 1);
        uint8_t id = 1;
        for (uint32_t code : productCodesFor(objects)) {
            drivesim::NodeConfig config;
            config.id = id++;
            config.productCode = code;
            sim.addNode(config);
        }
        m_lastId = id - 1;
        if (transport == Vcan)
            sim.serveVcan("pollui0", m_dir);
        else if (transport == Tcp)
            sim.serveTcp("127.0.0.1", 0);
        else
            sim.servePty();
        sim.start();

        ConnectionSettings s;
        s.firstNodeId = 1;
        s.lastNodeId = m_lastId;
        if (transport == Vcan) {
            s.kind = 1;
            const int n = nvkc_GetNumberOfCanChannels(1);
            for (int i = 0; i < n; ++i) {
                char name[128];
                if (nvkc_GetCanChannelName(1, i, name) == 0
                    && std::string(name).find("pollui0") != std::string::npos)
                    s.channel = name;
            }
        } else if (transport == Tcp) {
            s.kind = 5;
            s.ipAddress = "127.0.0.1";
            s.tcpPort = sim.tcpPort();
        } else {
            s.kind = 0;
            s.channel = QString::fromStdString(sim.ptyPath());
            s.baudrate = 115200;
        }
        m_ini = std::make_unique<CAppIni>((m_dir + "/Workspace.ini").c_str());
        g_appIni = m_ini.get();
        m_app = std::make_unique<CNorvakTorvaneApp>();
        if (!m_app->InitInstance())
            throw std::runtime_error("the main window was not created");
        frame = m_app->mainFrame();
        frame->setConnectionSettings(s);
        g_reconnectAfterUpdate = true;
        frame->OnConnect();
        g_reconnectAfterUpdate = false;
    }
    ~Bench()
    {
        m_app.reset();
        for (int h = 0; h < 32; ++h)
            nvkc_CloseComm(h);
        g_commHandle = -1;
        g_drives.clear();
        g_appIni = nullptr;
        sim.stop();
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }

    drivesim::Simulator sim;
    CMainFrame* frame = nullptr;

private:
    std::string m_dir;
    int m_lastId = 1;
    std::unique_ptr<CAppIni> m_ini;
    std::unique_ptr<CNorvakTorvaneApp> m_app;
};

void BM_PollTick(benchmark::State& state)
{
    const auto transport = static_cast<Transport>(state.range(0));
    const int objects = static_cast<int>(state.range(1));
    Bench bench(transport, objects);
    if (g_commHandle < 0 || static_cast<int>(g_drives.size()) != objects) {
        state.SkipWithError(("connect gave " + std::to_string(g_drives.size()) + " drive objects")
                                .c_str());
        return;
    }
    // Baseline of the same run: single statusword reads over the same connection.
    constexpr int kSingles = 100;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kSingles; ++i) {
        uint16_t status = 0;
        uint32_t abortCode = 0;
        nvks_ReadUint16Object(g_commHandle, 0, 0x6041, 0, &status, &abortCode, 0);
    }
    const double single =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / kSingles;

    const auto loopStart = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (!bench.frame->FireTimer(IDT_STATUS_POLL)) {
            state.SkipWithError("the poll stopped (the link was lost)");
            break;
        }
    }
    const double perTick =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - loopStart).count()
        / static_cast<double>(state.iterations() ? state.iterations() : 1);
    // One tick reads the error code, every object's statusword, then the selected object's
    // statusword, temperature and voltage.
    const int transfers = objects + 4;
    state.counters["period_share"] = perTick / kPollPeriodSeconds;
    state.counters["tick_vs_singles"] = perTick / (single * transfers);
    state.counters["single_read_us"] = single * 1e6;
}

} // namespace

BENCHMARK(BM_PollTick)
    ->ArgsProduct({{Vcan, Tcp, Pty}, {1, 8, 16}})
    ->ArgNames({"transport", "objects"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

int main(int argc, char** argv)
{
    // A window system of its own and a home folder of its own: the program's settings stay apart.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    char home[] = "/tmp/trelm-bench-home-XXXXXX";
    if (mkdtemp(home)) {
        setenv("HOME", home, 1);
        setenv("XDG_CONFIG_HOME", home, 1);
    }
    QApplication app(argc, argv);
    InitApplicationEnvironment();
    InstallLibraryDriveBus();
    fw::TimerHost::SetManualTimers(true);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
    return 0;
}
