// The scope's costs against what they must fit in:
// - Rebuild: the three graphs rebuilt and rendered after a view-port change, 6 x 1000 samples, in a
//   docked and a large pane; share_of_interval is the time over the 20 ms display interval.
// - CursorDrag: the cursors redrawn on the charts shown; share_of_mouse is the time over the 10 ms
//   spacing of mouse moves.
// - Upload: a capture of 4 blocks x 6 channels uploaded by the upload worker from the simulator
//   over the virtual channel, TCP and a pseudo-terminal; vs_bare is its time over the same reads
//   (or block fetches) made bare through the library in the same run, the two taking turns after
//   an untimed one: the median of the turns' ratios (total_vs_bare: of the summed times).
// - UploadSeveralDrives: captures (20, about a session's worth) of the drive a TCP link reaches
//   with two more drives on the link, planned as the program plans them (the first finds that
//   drive); vs_one_drive is their time over that of the same captures with the drive alone, at
//   most 1.2. The finding costs a block and up to nine SDO reads once per connection, each SDO
//   read paced to about 2.5 ms on TCP, so over few bare captures it weighs more: check_ms shows
//   it, later_vs_one_drive the captures after the first.
// - FileRead: the peak heap of reading a scope file of 1,000,000 lines over that of a file of
//   20,000 lines (the history), both read in the same run; peak_vs_history at most 1.2, since the
//   reader keeps only the history and the newest display window whatever the file's length.
#include "bench/common/turns.h"
#include "drivelink/include/NvkMotionSdk.h"
#include "scope/core/scope_file.h"
#include "scope/core/scope_engine.h"
#include "scope/core/workers.h"
#include "app/session/drive_session.h"
#include "scope/scope_dlg.h"
#include "scope/scope_globals.h"
#include "sim/simulator.h"

#include <QApplication>
#include <QScrollBar>

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <new>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace app::session;
using namespace app::frame;

using namespace scope;

// Heap bytes in use and their peak, counted by the program's own allocation functions.
namespace heap {
std::atomic<std::size_t> inUse{0};
std::atomic<std::size_t> peak{0};

void* take(void* p)
{
    if (!p)
        throw std::bad_alloc();
    const std::size_t now = inUse += malloc_usable_size(p);
    std::size_t seen = peak.load();
    while (now > seen && !peak.compare_exchange_weak(seen, now)) {
    }
    return p;
}
void give(void* p)
{
    if (!p)
        return;
    inUse -= malloc_usable_size(p);
    free(p);
}
void* aligned(std::size_t n, std::align_val_t a)
{
    const auto align = static_cast<std::size_t>(a);
    return take(aligned_alloc(align, (n + align - 1) / align * align));
}
} // namespace heap

void* operator new(std::size_t n) { return heap::take(malloc(n ? n : 1)); }
void* operator new[](std::size_t n) { return heap::take(malloc(n ? n : 1)); }
void* operator new(std::size_t n, std::align_val_t a) { return heap::aligned(n, a); }
void* operator new[](std::size_t n, std::align_val_t a) { return heap::aligned(n, a); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept
{
    try {
        return heap::take(malloc(n ? n : 1));
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { heap::give(p); }
void operator delete[](void* p) noexcept { heap::give(p); }
void operator delete(void* p, std::size_t) noexcept { heap::give(p); }
void operator delete[](void* p, std::size_t) noexcept { heap::give(p); }
void operator delete(void* p, std::align_val_t) noexcept { heap::give(p); }
void operator delete[](void* p, std::align_val_t) noexcept { heap::give(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { heap::give(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { heap::give(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { heap::give(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { heap::give(p); }

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// A pane showing a finished capture of six channels on three graphs.
// A session with no connection: the pane only charts what the bench gives it.
DriveSession& idleSession()
{
    static DriveSession session;
    return session;
}

std::unique_ptr<CScopeDlg> paneWithCapture(int width, int height)
{
    g_scopeChannels = scope::ScopeChannelSettings{};
    g_scopeChannels.enabled = {1, 1, 1, 1, 1, 1, 0, 0};
    static ScopeCaptureSettings capture;
    auto pane = std::make_unique<CScopeDlg>(capture, idleSession());
    pane->resize(width, height);
    // Every view-port change is rebuilt at once (no merging of close updates).
    for (int g = 0; g < 3; ++g)
        pane->viewer(g)->SetUpdateInterval(0);
    pane->engine().setGraphs(scope::VisibleGraphs(g_scopeChannels));
    auto result = std::make_shared<scope::CaptureResult>();
    result->generation = pane->engine().generation();
    result->blocks = 4;
    result->samplePeriodMs = 1.0;
    result->records.resize(1000);
    for (int i = 0; i < 1000; ++i) {
        result->records[i].time = i / 1000.0;
        for (int ch = 0; ch < 6; ++ch)
            result->records[i].values[ch] = 1000.0 * std::sin(i / 50.0 + ch) * (ch + 1);
    }
    pane->engine().DeliverCapture(result);
    for (int g = 0; g < 3; ++g) {
        pane->viewPort(g).setViewPortWidth(0.5);
        pane->viewer(g)->UpdateViewPort(true, false); // the scroll bars follow
    }
    return pane;
}

void Rebuild(benchmark::State& state)
{
    auto pane = paneWithCapture(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    bool right = true;
    double total = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        pane->OnHScroll(0, right ? scope::SB_PAGERIGHT : scope::SB_PAGELEFT);
        total += seconds(Clock::now() - t0);
        right = !right;
    }
    state.counters["share_of_interval"] = total / static_cast<double>(state.iterations()) / 0.020;
}

void CursorDrag(benchmark::State& state)
{
    auto pane = paneWithCapture(420, 600);
    pane->m_trackLine1 = pane->m_trackLine2 = true;
    double total = 0;
    int x = 0;
    for (auto _ : state) {
        for (int g = 0; g < 3; ++g)
            if (!pane->cursors(g).x.empty())
                pane->cursors(g).x[0] = 110 + (x % 200);
        ++x;
        const auto t0 = Clock::now();
        pane->OnRedraw();
        total += seconds(Clock::now() - t0);
    }
    state.counters["share_of_mouse"] = total / static_cast<double>(state.iterations()) / 0.010;
}

struct LibraryAccess : scope::ScopeDriveAccess {
    int ReadSDO(int h, int d, uint16_t i, uint8_t s, void* v, int n, uint32_t* a) override
    {
        return nvks_ReadSDO(h, uint32_t(d), i, s, v, n, a, 0);
    }
    int ReadInt32Object(int h, int d, uint16_t i, uint8_t s, int32_t* v, uint32_t* a) override
    {
        return nvks_ReadInt32Object(h, uint32_t(d), i, s, v, a, 0);
    }
    int WriteInt32Object(int h, int d, uint16_t i, uint8_t s, int32_t v, uint32_t* a) override
    {
        return nvks_WriteInt32Object(h, uint32_t(d), i, s, v, a, 0);
    }
    int GetBufData(int h, int d, uint8_t b, int32_t* v, uint32_t* a) override
    {
        return nvks_GetBufData(h, d, b, reinterpret_cast<uint32_t*>(v), a);
    }
};

enum Link { Vcan = 0, Tcp = 1, Pty = 2 };

class SimLink {
public:
    // nodes: drives at nodes 1 .. nodes; node 1 records the capture.
    explicit SimLink(Link link, int nodes = 1) : m_link(link)
    {
        char pattern[] = "/tmp/trelm-bench-scope-XXXXXX";
        if (!mkdtemp(pattern))
            throw std::runtime_error("mkdtemp failed");
        m_dir = pattern;
        setenv("TRELM_VCAN_DIR", m_dir.c_str(), 1);
        for (int id = 1; id <= nodes; ++id) {
            drivesim::NodeConfig config;
            config.id = uint8_t(id);
            sim.addNode(config);
        }
        if (link == Vcan) {
            sim.serveVcan("scopebench0", m_dir);
            sim.start();
            std::string channel = "0";
            for (int i = 0; i < nvkc_GetNumberOfCanChannels(1); ++i) {
                char name[128];
                if (nvkc_GetCanChannelName(1, i, name) == 0
                    && std::string(name).find("scopebench0") != std::string::npos)
                    channel = name;
            }
            handle = nvkc_OpenCommCan(1, channel.c_str(), 0, 0, 0, 0, 1, 1);
        } else if (link == Tcp) {
            sim.serveTcp("127.0.0.1", 0);
            sim.start();
            handle = nvkc_OpenCommTcpSock("127.0.0.1", sim.tcpPort(), 1, nodes);
        } else {
            sim.servePty();
            sim.start();
            const std::string port = "\\\\.\\" + sim.ptyPath();
            handle = nvkc_OpenCommSerial(port.c_str(), 115200, 8, 0, 0, 0, 1, 1);
        }
        if (handle < 0)
            throw std::runtime_error("the link did not open");
        nvkc_GetNumberOfAxes(handle, &drives);
        // As the program does on a connect: no heartbeats on the link.
        for (int d = 0; d < drives && link != Pty; ++d) {
            uint32_t heartbeatAbort = 0;
            nvks_WriteUint16Object(handle, uint32_t(d), 0x1017, 0, 0, &heartbeatAbort, 0);
        }
        // A full capture of six channels, recorded at once: the position, and the statusword on
        // channel 0 so that the recording drive's buffers differ from idle ones.
        uint32_t abort = 0;
        nvks_WriteUint32Object(handle, 0, 0x51FC, 1, 0x60410010, &abort, 0);
        for (uint8_t ch = 2; ch <= 6; ++ch)
            nvks_WriteUint32Object(handle, 0, 0x51FC, ch, 0x60640020, &abort, 0);
        nvks_WriteUint16Object(handle, 0, 0x51FF, 0, 1, &abort, 0);
        nvks_WriteUint8Object(handle, 0, 0x51FD, 0, 1, &abort, 0);
        int32_t count = 0;
        const auto end = Clock::now() + 5s;
        while (count < 1000 && Clock::now() < end) {
            std::this_thread::sleep_for(10ms);
            nvks_ReadInt32Object(handle, 0, 0x51FE, 0, &count, &abort, 0);
        }
    }
    ~SimLink()
    {
        if (handle >= 0)
            nvkc_CloseComm(handle);
        sim.stop();
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
    bool blocks() const { return m_link == Tcp; }

    drivesim::Simulator sim;
    int handle = -1;
    int drives = 0;

private:
    Link m_link;
    std::string m_dir;
};

void Upload(benchmark::State& state)
{
    SimLink link(static_cast<Link>(state.range(0)));
    LibraryAccess access;
    std::mutex m;
    std::condition_variable cv;
    int delivered = 0;
    scope::ScopeUploader uploader(access, scope::realClock(),
                                  [&](std::shared_ptr<scope::CaptureResult>) {
                                      std::lock_guard lock(m);
                                      ++delivered;
                                      cv.notify_all();
                                  });
    uint64_t generation = 0;
    const auto uploadPass = [&] {
        scope::CaptureJob job;
        job.generation = ++generation;
        job.handle = link.handle;
        job.blockFetch = link.blocks();
        job.blocks = 4;
        job.enabled = {true, true, true, true, true, true};
        int before = 0;
        {
            std::lock_guard lock(m);
            before = delivered;
        }
        const auto t0 = Clock::now();
        uploader.Begin(job);
        std::unique_lock lock(m);
        cv.wait_for(lock, 120s, [&] { return delivered > before; });
        return seconds(Clock::now() - t0);
    };
    // The same transfers bare: the count, then every sample (or block) of six channels.
    const auto barePass = [&] {
        const auto t0 = Clock::now();
        uint32_t abort = 0;
        int32_t value = 0;
        nvks_ReadInt32Object(link.handle, 0, 0x51FE, 0, &value, &abort, 0);
        if (link.blocks()) {
            uint32_t block[250];
            for (uint32_t b = 0; b < 4; ++b)
                for (uint32_t ch = 0; ch < 6; ++ch)
                    nvks_GetBufData(link.handle, 0, b + ch * 4, block, &abort);
        } else {
            for (int b = 0; b < 4; ++b)
                for (int k = 0; k < 250; ++k)
                    for (int ch = 0; ch < 6; ++ch)
                        nvks_ReadInt32Object(link.handle, 0, uint16_t(0x5200 + ch * 4 + b),
                                             uint8_t(k + 1), &value, &abort, 0);
        }
        return seconds(Clock::now() - t0);
    };
    // One untimed turn warms the link, the simulator and the uploader's thread.
    uploadPass();
    barePass();
    double upload = 0, bare = 0;
    std::vector<double> ratios;
    for (auto _ : state) {
        const auto [u, b] = trelm::bench::takeTurn(ratios.size(), uploadPass, barePass);
        upload += u;
        bare += b;
        ratios.push_back(u / b);
    }
    state.counters["vs_bare"] = trelm::bench::median(ratios);
    state.counters["total_vs_bare"] = upload / bare;
}

struct PlannedTimes {
    double first = 0; // seconds of the first capture, which finds the answering drive
    double later = 0; // seconds of the captures after it
};

// The times of `uploads` captures of drive 0 uploaded as the program plans them on the link,
// which learns the drive the block fetch reaches at the first.
PlannedTimes plannedUploads(SimLink& link, int uploads)
{
    LibraryAccess access;
    std::mutex m;
    std::condition_variable cv;
    std::shared_ptr<scope::CaptureResult> last;
    scope::ScopeUploader uploader(access, scope::realClock(),
                                  [&](std::shared_ptr<scope::CaptureResult> r) {
                                      std::lock_guard lock(m);
                                      last = std::move(r);
                                      cv.notify_all();
                                  });
    scope::AnsweringDrive answering;
    PlannedTimes times;
    for (int u = 0; u < uploads; ++u) {
        scope::CaptureJob job;
        job.generation = uint64_t(u + 1);
        job.handle = link.handle;
        job.driveCount = link.drives;
        job.blocks = 4;
        job.enabled = {true, true, true, true, true, true};
        answering.Plan(job, scope::kLinkTcp);
        const auto t0 = Clock::now();
        uploader.Begin(job);
        std::unique_lock lock(m);
        cv.wait_for(lock, 120s, [&] { return last && last->generation == job.generation; });
        (u == 0 ? times.first : times.later) += seconds(Clock::now() - t0);
        answering.Learn(*last, link.handle);
    }
    return times;
}

// UploadSeveralDrives: the captures of the drive a TCP link reaches with two more drives on the
// link, against one drive alone, the finding of that drive at the first capture included;
// vs_one_drive at most 1.2 over a session's worth of captures.
void UploadSeveralDrives(benchmark::State& state)
{
    const int kUploads = int(state.range(0));
    SimLink one(Tcp, 1);
    SimLink three(Tcp, 3);
    PlannedTimes alone, shared;
    for (auto _ : state) {
        const PlannedTimes a = plannedUploads(one, kUploads);
        const PlannedTimes s = plannedUploads(three, kUploads);
        alone.first += a.first;
        alone.later += a.later;
        shared.first += s.first;
        shared.later += s.later;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["vs_one_drive"] = (shared.first + shared.later) / (alone.first + alone.later);
    state.counters["later_vs_one_drive"] = kUploads > 1 ? shared.later / alone.later : 0.0;
    state.counters["check_ms"] = (shared.first - alone.first) / n * 1000.0;
}

// A scope file of three channels with lines every millisecond.
void writeScopeFile(const std::string& path, int lines)
{
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f)
        throw std::runtime_error("cannot write " + path);
    std::fputs("Time(sec) \tPosition \tVelocity \tCurrent \t\n", f);
    for (int i = 0; i < lines; ++i)
        std::fprintf(f, "%.6f \t%.3f \t%.3f \t%.3f \t\n", i * 0.001, i * 0.5,
                     1000.0 * std::sin(i / 50.0), -250.0 + i % 500);
    std::fclose(f);
}

// The heap's peak above what was in use before, while a file is read.
double readPeak(const std::string& path)
{
    scope::ScopeFileContent content;
    std::string error;
    const std::size_t before = heap::inUse.load();
    heap::peak = before;
    if (!scope::ReadScopeFile(path, scope::ScopeChannelSettings{}, content, error))
        throw std::runtime_error(error);
    return static_cast<double>(heap::peak.load() - before);
}

void FileRead(benchmark::State& state)
{
    char pattern[] = "/tmp/trelm-bench-scope-file-XXXXXX";
    if (!mkdtemp(pattern))
        throw std::runtime_error("mkdtemp failed");
    const std::string dir = pattern;
    writeScopeFile(dir + "/history.ntsf", 20000);
    writeScopeFile(dir + "/long.ntsf", 1000000);
    double history = 0, longFile = 0;
    for (auto _ : state) {
        history = readPeak(dir + "/history.ntsf");
        longFile = readPeak(dir + "/long.ntsf");
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    state.counters["peak_vs_history"] = longFile / history;
    state.counters["peak_mb"] = longFile / 1e6;
}

} // namespace

BENCHMARK(FileRead)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(Rebuild)
    ->Args({420, 600})
    ->Args({1600, 1000})
    ->ArgNames({"w", "h"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(CursorDrag)->Unit(benchmark::kMillisecond);
// A turn on TCP takes about 10 ms, two orders below the others: it takes many more turns.
BENCHMARK(Upload)->Arg(Vcan)->Arg(Pty)->ArgName("link")->Iterations(5)->Unit(
    benchmark::kMillisecond);
BENCHMARK(Upload)->Arg(Tcp)->ArgName("link")->Iterations(201)->Unit(benchmark::kMillisecond);
BENCHMARK(UploadSeveralDrives)
    ->Arg(20)
    ->ArgName("captures")
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
