#pragma once
// What the UI benchmarks share: the program's main window connected to simulated drives in
// process over the virtual channel, TCP or a pseudo-terminal, the single-read baseline of the
// same connection, and a main that runs the benchmarks under an offscreen window system.
#include "app/session/drive_session.h"
#include "app/settings/app_ini.h"
#include "app/session/library_drive_bus.h"
#include "app/frame/main_frame.h"
#include "app/frame/norvak_torvane_app.h"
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
#include <vector>

namespace trelm::bench {

enum Transport { Vcan = 0, Tcp = 1, Pty = 2 };

class ConnectedFrame {
public:
    // The session of the frame under test.
    app::session::DriveSession& session() const { return frame->session(); }
    // Serves the nodes (ids 1, 2, ...) on the transport and connects the main window to them.
    ConnectedFrame(Transport transport, std::vector<drivesim::NodeConfig> nodes,
                   app::frame::FrameParts parts = {})
    {
        char pattern[] = "/tmp/trelm-bench-frame-XXXXXX";
        if (!mkdtemp(pattern))
            throw std::runtime_error("mkdtemp failed");
        m_dir = pattern;
        setenv("TRELM_VCAN_DIR", m_dir.c_str(), 1);
        uint8_t id = 1;
        for (drivesim::NodeConfig& config : nodes) {
            config.id = id++;
            sim.addNode(config);
        }
        if (transport == Vcan)
            sim.serveVcan("bench0", m_dir);
        else if (transport == Tcp)
            sim.serveTcp("127.0.0.1", 0);
        else
            sim.servePty();
        sim.start();

        app::session::ConnectionSettings s;
        s.firstNodeId = 1;
        s.lastNodeId = id - 1;
        if (transport == Vcan) {
            s.kind = drivemodel::kLinkKvaserCan;
            const int n = nvkc_GetNumberOfCanChannels(1);
            for (int i = 0; i < n; ++i) {
                char name[128];
                if (nvkc_GetCanChannelName(1, i, name) == 0
                    && std::string(name).find("bench0") != std::string::npos)
                    s.channel = name;
            }
        } else if (transport == Tcp) {
            s.kind = drivemodel::kLinkTcp;
            s.ipAddress = "127.0.0.1";
            s.tcpPort = sim.tcpPort();
        } else {
            s.kind = drivemodel::kLinkSerial;
            s.channel = QString::fromStdString(sim.ptyPath());
            s.baudrate = 115200;
        }
        m_ini = std::make_unique<app::settings::CAppIni>((m_dir + "/Workspace.ini").c_str());
        app::settings::g_appIni = m_ini.get();
        m_app = std::make_unique<app::frame::CNorvakTorvaneApp>(std::move(parts));
        if (!m_app->InitInstance())
            throw std::runtime_error("the main window was not created");
        frame = m_app->mainFrame();
        app::session::InstallLibraryDriveBus(session());
        frame->setConnectionSettings(s);
        session().setReconnectAfterUpdate(true);
        frame->OnConnect();
        session().setReconnectAfterUpdate(false);
    }
    ~ConnectedFrame()
    {
        m_app.reset();
        for (int h = 0; h < 32; ++h)
            nvkc_CloseComm(h);
        app::settings::g_appIni = nullptr;
        sim.stop();
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
    ConnectedFrame(const ConnectedFrame&) = delete;
    ConnectedFrame& operator=(const ConnectedFrame&) = delete;

    drivesim::Simulator sim;
    app::frame::CMainFrame* frame = nullptr;

private:
    std::string m_dir;
    std::unique_ptr<app::settings::CAppIni> m_ini;
    std::unique_ptr<app::frame::CNorvakTorvaneApp> m_app;
};

// Seconds of one statusword read of the first drive through the library on the connection handle,
// averaged over count reads: the baseline measured in the same run.
inline double singleReadSeconds(int handle, int count = 100)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) {
        uint16_t status = 0;
        uint32_t abortCode = 0;
        nvks_ReadUint16Object(handle, 0, 0x6041, 0, &status, &abortCode, 0);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / count;
}

// Seconds per call of tick() while the benchmark runs; stops with `failure` when tick() fails.
template <class Tick>
double secondsPerTick(benchmark::State& state, Tick&& tick, const char* failure)
{
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (!tick()) {
            state.SkipWithError(failure);
            break;
        }
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()
           / static_cast<double>(state.iterations() ? state.iterations() : 1);
}

// Runs the registered benchmarks with a window system and a home folder of their own, so the
// program's settings stay apart, and hand-driven window timers.
inline int runUiBenchmarks(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    char home[] = "/tmp/trelm-bench-home-XXXXXX";
    if (mkdtemp(home)) {
        setenv("HOME", home, 1);
        setenv("XDG_CONFIG_HOME", home, 1);
    }
    QApplication app(argc, argv);
    app::frame::InitApplicationEnvironment();
    fw::TimerHost::SetManualTimers(true);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
    return 0;
}

} // namespace trelm::bench
