// Rows per second of the parameter dialog's export fill of a four-axis drive with its whole
// dictionary, the dialog offscreen, over the virtual channel and TCP. Beside it, in the same run,
// bare typed reads of the same objects through the library over the same connection: the counter
// vs_bare is the fill's rate over the bare rate (what the row job and the list cost).
#include "app/session/comm_library.h"
#include "app/frame/dialog_launchers.h"
#include "app/parameters/list_ctrl_ex.h"
#include "app/parameters/parameter_dlg.h"
#include "app/session/drive_session.h"
#include "bench/common/connected_frame.h"
#include "sim/presets.h"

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
    const auto bareStart = std::chrono::steady_clock::now();
    for (const Object& o : objects)
        ReadTypedObject(bench.session().handle(), 0, o.index, o.subIndex, o.type);
    const double bareRate = static_cast<double>(objects.size()) / secondsSince(bareStart);

    double fill = 0;
    std::size_t rows = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        CParameterDlg dlg(bench.session(), bench.frame, kParameterExport, {});
        dlg.OnInitDialog();
        while (dlg.rowJob().Running())
            dlg.rowJob().FireTimer(CParameterDlg::kRowJobTimer);
        fill += secondsSince(start);
        rows += static_cast<std::size_t>(dlg.list()->rowCount());
    }
    const double fillRate = static_cast<double>(rows) / fill;
    state.counters["rows_per_s"] = fillRate;
    state.counters["bare_rows_per_s"] = bareRate;
    state.counters["vs_bare"] = fillRate / bareRate;
}

} // namespace

BENCHMARK(BM_ExportFill)
    ->Arg(trelm::bench::Vcan)
    ->Arg(trelm::bench::Tcp)
    ->ArgNames({"transport"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

int main(int argc, char** argv) { return trelm::bench::runUiBenchmarks(argc, argv); }
