// Rows per second of the parameter dialog's export fill of a four-axis drive with its whole
// dictionary, the dialog offscreen, over the virtual channel and TCP. Beside it, in the same run,
// bare typed reads of the same objects through the library over the same connection: the counter
// vs_bare is the fill's rate over the bare rate (what the row job and the list cost). The two
// sides take turns, after one untimed pass of each warms the link and the simulator, and vs_bare
// is the median of the turns' ratios, so that a busy machine slows both sides alike, a stalled
// turn does not count, and the ratio repeats from run to run.
#include "app/session/comm_library.h"
#include "app/frame/dialog_launchers.h"
#include "app/parameters/list_ctrl_ex.h"
#include "app/parameters/parameter_dlg.h"
#include "app/session/drive_session.h"
#include "bench/common/connected_frame.h"
#include "bench/common/turns.h"
#include "sim/presets.h"

#include <algorithm>
#include <vector>

using namespace app::session;
using namespace app::parameters;

namespace {

using trelm::bench::ConnectedFrame;
using trelm::bench::Transport;

struct Object {
    uint16_t index;
    uint8_t subIndex;
    uint8_t type;
};

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ExportFill(benchmark::State& state)
{
    const auto preset = drivesim::findDrivePreset("gen2x4");
    drivesim::NodeConfig node;
    node.productCode = preset->productCode;
    node.softwareVersion = std::string(preset->version);
    node.dictionary = drivesim::DictionaryKind::Tables;
    ConnectedFrame bench(static_cast<Transport>(state.range(0)), {node});
    if (bench.session().handle() < 0 || bench.session().drives().size() != 4) {
        state.SkipWithError(
            ("connect gave " + std::to_string(bench.session().drives().size()) + " drive objects")
                .c_str());
        return;
    }
    std::vector<Object> objects;
    const auto [first, count] = bench.session().SelectedDeviceAxes();
    for (std::size_t i = first; i < first + count; ++i)
        for (const CanOpenSdoInfo& e : *bench.session().drives()[i]->GetParameterList())
            objects.push_back({e.m_index, e.m_subIndex, e.m_readType});

    // Baseline of the same run: the same objects read bare, by their types.
    const auto barePass = [&] {
        const auto start = std::chrono::steady_clock::now();
        for (const Object& o : objects)
            ReadTypedObject(bench.session().handle(), 0, o.index, o.subIndex, o.type);
        return secondsSince(start);
    };
    // The dialog's fill: its seconds, and the rows it listed added to `rows`.
    const auto fillPass = [&](std::size_t& rows) {
        const auto start = std::chrono::steady_clock::now();
        CParameterDlg dlg(bench.session(), bench.frame, kParameterExport, {});
        dlg.OnInitDialog();
        while (dlg.rowJob().Running())
            dlg.rowJob().FireTimer(CParameterDlg::kRowJobTimer);
        const double seconds = secondsSince(start);
        rows += static_cast<std::size_t>(dlg.list()->rowCount());
        return seconds;
    };

    std::size_t warmRows = 0;
    fillPass(warmRows);
    barePass();
    double fill = 0, bare = 0;
    std::size_t rows = 0;
    std::vector<double> ratios;
    for (auto _ : state) {
        const std::size_t before = rows;
        const auto [fillSeconds, bareSeconds] = trelm::bench::takeTurn(
            ratios.size(), [&] { return fillPass(rows); }, barePass);
        fill += fillSeconds;
        bare += bareSeconds;
        ratios.push_back(static_cast<double>(rows - before) / fillSeconds
                         / (static_cast<double>(objects.size()) / bareSeconds));
    }
    state.counters["rows_per_s"] = static_cast<double>(rows) / fill;
    state.counters["bare_rows_per_s"] =
        static_cast<double>(objects.size()) * static_cast<double>(ratios.size()) / bare;
    state.counters["vs_bare"] = trelm::bench::median(ratios);
}

} // namespace

// A turn takes about a quarter of a second on the virtual channel and ten on TCP, whose paced
// reads keep the ratio steady: each side runs for seconds on both.
BENCHMARK(BM_ExportFill)
    ->Arg(trelm::bench::Vcan)
    ->ArgNames({"transport"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(40);
BENCHMARK(BM_ExportFill)
    ->Arg(trelm::bench::Tcp)
    ->ArgNames({"transport"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

int main(int argc, char** argv) { return trelm::bench::runUiBenchmarks(argc, argv); }
