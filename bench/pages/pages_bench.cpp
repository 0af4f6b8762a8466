// The UI-thread time of one tick of the motion view's display timer and of the I/O monitor's
// timer (both 100 ms), against the simulator over the virtual channel, TCP and a pseudo-terminal.
// Beside each, in the same run, single statusword reads through the library over the same
// connection: the tick's share of the 100 ms period and its cost in single reads are printed as
// counters.
#include "bench/common/connected_frame.h"
#include "app/session/drive_session.h"
#include "pages/drive_views.h"
#include "pages/io_monitor_dlg.h"
#include "pages/motion_dlg.h"

using namespace app::frame;

using namespace pages;

namespace {

using trelm::bench::ConnectedFrame;
using trelm::bench::Transport;

constexpr double kTimerPeriodSeconds = 0.1;

enum View { Motion = 0, IoMonitor = 2 };

void BM_PageTick(benchmark::State& state)
{
    const auto transport = static_cast<Transport>(state.range(0));
    const auto view = static_cast<View>(state.range(1));
    drivesim::NodeConfig drive;
    drive.productCode = 0x10000001;
    drive.softwareVersion = "0.2024";
    drive.dictionary = drivesim::DictionaryKind::Tables;
    FrameParts parts;
    parts.makeView = [](int index, ViewHost& host, QWidget* parent) {
        return pages::MakeDriveView(index, host, parent);
    };
    ConnectedFrame bench(transport, {drive}, parts);
    bench.frame->SwitchView(view);
    auto* host = dynamic_cast<fw::TimerHost*>(bench.frame->view(view));
    const int timer = view == Motion ? IDT_MOTION_REFRESH : IDT_IO_MONITOR;
    if (bench.session().handle() < 0 || bench.session().drives().size() != 1 || !host
        || !host->IsTimerSet(timer)) {
        state.SkipWithError("the view did not start its timer on the connected drive");
        return;
    }
    const double single = trelm::bench::singleReadSeconds(bench.session().handle());
    const double perTick = trelm::bench::secondsPerTick(
        state, [&] { return host->FireTimer(timer); }, "the view's timer stopped");
    // Motion: mode display, statusword, position, velocity, current, following error. I/O
    // monitor: the inputs, the outputs (equal to the boxes: no write) and four analog values.
    constexpr int kTransfers = 6;
    state.counters["period_share"] = perTick / kTimerPeriodSeconds;
    state.counters["tick_vs_singles"] = perTick / (single * kTransfers);
    state.counters["single_read_us"] = single * 1e6;
}

} // namespace

BENCHMARK(BM_PageTick)
    ->ArgsProduct({{trelm::bench::Vcan, trelm::bench::Tcp, trelm::bench::Pty}, {Motion, IoMonitor}})
    ->ArgNames({"transport", "view"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

int main(int argc, char** argv) { return trelm::bench::runUiBenchmarks(argc, argv); }
