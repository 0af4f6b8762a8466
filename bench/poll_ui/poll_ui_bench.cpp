// The UI-thread time of one tick of the main window's 100 ms status poll with 1, 8 and 16 drive
// objects, against the simulator over the virtual channel, TCP and a pseudo-terminal. Beside each,
// in the same run, single statusword reads through the library over the same connection: the
// tick's share of the 100 ms period and its cost in single reads are printed as counters.
#include "app/frame/resource_ids.h"
#include "app/session/drive_session.h"
#include "bench/common/connected_frame.h"

using namespace app::frame;

namespace {

constexpr double kPollPeriodSeconds = 0.1;

using trelm::bench::ConnectedFrame;
using trelm::bench::Transport;

// Nodes giving the wanted number of drive objects: one single-axis drive, or four-axis drives.
std::vector<drivesim::NodeConfig> nodesFor(int objects)
{
    drivesim::NodeConfig node;
    node.productCode = objects == 1 ? 0x10000001 : 0x40000001;
    const auto count = static_cast<std::size_t>(objects == 1 ? 1 : objects / 4);
    return std::vector<drivesim::NodeConfig>(count, node);
}

void BM_PollTick(benchmark::State& state)
{
    const auto transport = static_cast<Transport>(state.range(0));
    const int objects = static_cast<int>(state.range(1));
    ConnectedFrame bench(transport, nodesFor(objects));
    if (bench.session().handle() < 0
        || static_cast<int>(bench.session().drives().size()) != objects) {
        state.SkipWithError(
            ("connect gave " + std::to_string(bench.session().drives().size()) + " drive objects")
                .c_str());
        return;
    }
    // Baseline of the same run: single statusword reads over the same connection.
    const double single = trelm::bench::singleReadSeconds(bench.session().handle());
    const double perTick = trelm::bench::secondsPerTick(
        state, [&] { return bench.frame->FireTimer(IDT_STATUS_POLL); },
        "the poll stopped (the link was lost)");
    // One tick reads the error code, every object's statusword, then the selected object's
    // statusword, temperature and voltage.
    const int transfers = objects + 4;
    state.counters["period_share"] = perTick / kPollPeriodSeconds;
    state.counters["tick_vs_singles"] = perTick / (single * transfers);
    state.counters["single_read_us"] = single * 1e6;
}

} // namespace

BENCHMARK(BM_PollTick)
    ->ArgsProduct({{trelm::bench::Vcan, trelm::bench::Tcp, trelm::bench::Pty}, {1, 8, 16}})
    ->ArgNames({"transport", "objects"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

int main(int argc, char** argv) { return trelm::bench::runUiBenchmarks(argc, argv); }
