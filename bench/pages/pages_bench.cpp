// The UI-thread time of one tick of the motion view's display timer and of the I/O monitor's
// timer (both 100 ms), against the simulator over the virtual channel, TCP and a pseudo-terminal.
// Beside each, in the same run, single statusword reads through the library over the same
// connection: the tick's share of the 100 ms period and its cost in single reads are printed as
// counters.
#include "app/app_globals.h"
#include "app/app_ini.h"
#include "app/library_drive_bus.h"
#include "app/main_frame.h"
#include "app/norvak_app.h"
#include "drivelink/include/NvkMotionSdk.h"
#include "drivemodel/device_manager.h"
#include "framework/timer_host.h"
#include "pages/drive_views.h"
#include "pages/io_monitor_dlg.h"
#include "pages/motion_dlg.h"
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

constexpr double kTimerPeriodSeconds = 0.1;

enum Transport { Vcan = 0, Tcp = 1, Pty = 2 };
enum View { Motion = 0, IoMonitor = 2 };

class Bench {
public:
    Bench(Transport transport, View view)
    {
        char pattern[] = "/tmp/trelm-bench-pages-XXXXXX";
        if (!mkdtemp(pattern))
            throw std::runtime_error("mkdtemp failed");
        m_dir = pattern;
        setenv("TRELM_VCAN_DIR", m_dir.c_str(), 1);
        drivesim::NodeConfig config;
        config.id = 1;
        config.productCode = 0x10000001;
        config.softwareVersion = "0.2024";
        config.dictionary = drivesim::DictionaryKind::Tables;
        sim.addNode(config);
        if (transport == Vcan)
            sim.serveVcan("pages0", m_dir);
        else if (transport == Tcp)
            sim.serveTcp("127.0.0.1", 0);
        else
            sim.servePty();
        sim.start();

        ConnectionSettings s;
        s.firstNodeId = 1;
        s.lastNodeId = 1;
        if (transport == Vcan) {
            s.kind = 1;
            const int n = nvkc_GetNumberOfCanChannels(1);
            for (int i = 0; i < n; ++i) {
                char name[128];
                if (nvkc_GetCanChannelName(1, i, name) == 0
                    && std::string(name).find("pages0") != std::string::npos)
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
        FrameParts parts;
        parts.makeView = [](int index, ViewHost& host, QWidget* parent) {
            return pages::MakeDriveView(index, host, parent);
        };
        m_app = std::make_unique<CNorvakTorvaneApp>(parts);
        if (!m_app->InitInstance())
            throw std::runtime_error("the main window was not created");
        frame = m_app->mainFrame();
        frame->setConnectionSettings(s);
        g_reconnectAfterUpdate = true;
        frame->OnConnect();
        g_reconnectAfterUpdate = false;
        frame->SwitchView(view);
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
    std::unique_ptr<CAppIni> m_ini;
    std::unique_ptr<CNorvakTorvaneApp> m_app;
};

void BM_PageTick(benchmark::State& state)
{
    const auto transport = static_cast<Transport>(state.range(0));
    const auto view = static_cast<View>(state.range(1));
    Bench bench(transport, view);
    auto* host = dynamic_cast<fw::TimerHost*>(bench.frame->view(view));
    const int timer = view == Motion ? IDT_MOTION_REFRESH : IDT_IO_MONITOR;
    if (g_commHandle < 0 || g_drives.size() != 1 || !host || !host->IsTimerSet(timer)) {
        state.SkipWithError("the view did not start its timer on the connected drive");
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
    for (auto _ : state)
        host->FireTimer(timer);
    const double perTick =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - loopStart).count()
        / static_cast<double>(state.iterations() ? state.iterations() : 1);
    // Motion: mode display, statusword, position, velocity, current, following error. I/O
    // monitor: the inputs, the outputs (equal to the boxes: no write) and four analog values.
    constexpr int kTransfers = 6;
    state.counters["period_share"] = perTick / kTimerPeriodSeconds;
    state.counters["tick_vs_singles"] = perTick / (single * kTransfers);
    state.counters["single_read_us"] = single * 1e6;
}

} // namespace

BENCHMARK(BM_PageTick)
    ->ArgsProduct({{Vcan, Tcp, Pty}, {Motion, IoMonitor}})
    ->ArgNames({"transport", "view"})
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
