// How long the unit page's Apply keeps the window blocked on a first-generation drive whose whole
// motion table holds profile moves, so that the drive object converts every stored value and
// every table field: over the virtual channel, TCP and a pseudo-terminal, as a multiple of one
// statusword round trip measured over the same link in the same run.
#include "bench/common/connected_frame.h"
#include "app/session/drive_session.h"
#include "drivemodel/device_manager.h"
#include "pages/drive_views.h"
#include "pages/setup_dlg.h"
#include "pages/setup_unit_dlg.h"

#include <QComboBox>

using namespace app::frame;

using namespace pages;

namespace {

using trelm::bench::ConnectedFrame;
using trelm::bench::Transport;

constexpr Uint16 kMotionEntries = 32;
constexpr Int8 kProfilePosition = 1;

void BM_UnitApply(benchmark::State& state)
{
    const auto transport = static_cast<Transport>(state.range(0));
    drivesim::NodeConfig drive;
    drive.productCode = 0x00000101; // first generation
    drive.softwareVersion = "0.1088";
    drive.dictionary = drivesim::DictionaryKind::Tables;
    FrameParts parts;
    parts.makeView = [](int index, ViewHost& host, QWidget* parent) {
        return pages::MakeDriveView(index, host, parent);
    };
    ConnectedFrame bench(transport, {drive}, parts);
    auto* setup = dynamic_cast<CSetupDlg*>(bench.frame->view(1));
    auto* unit = setup ? dynamic_cast<CSetupUnitDlg*>(setup->page(CSetupDlg::kUnit)) : nullptr;
    if (bench.session().handle() < 0 || bench.session().drives().size() != 1 || !unit) {
        state.SkipWithError("no connected drive with a unit page");
        return;
    }
    bench.sim.withNode(1, [](drivesim::Node& n) {
        n.objects().setValue(0x608F, 1, 6000);
        n.objects().setValue(0x4013, 1, 6000);
        n.objects().setValue(0x608C, 0, 164);
        n.objects().setValue(0x608A, 0, 172);
        n.objects().setValue(0x608E, 0, 164);
    });
    CDeviceManager& axis = *bench.session().drives()[0];
    for (Uint16 entry = 0; entry < kMotionEntries; ++entry)
        axis.WriteMotionModeOfOperation(entry, kProfilePosition, 0);
    unit->Reload(SetupPage::ReloadReason::Show);
    QComboBox* velocity = unit->unitCombo(1);

    // Each Apply switches the velocity unit between RPM and count/sec.
    auto apply = [&] {
        velocity->setCurrentIndex(velocity->currentIndex() == 0 ? 2 : 0);
        unit->OnUnitChosen(1);
        unit->OnApply();
        return true;
    };
    bench.sim.clearJournal();
    apply();
    const auto transfers = static_cast<double>(bench.sim.sdoJournal().size());
    const double single = trelm::bench::singleReadSeconds(bench.session().handle());
    const double perApply = trelm::bench::secondsPerTick(state, apply, "Apply failed");
    state.counters["vs_round_trip"] = perApply / single;
    state.counters["transfers"] = transfers;
    state.counters["single_read_us"] = single * 1e6;
}

} // namespace

BENCHMARK(BM_UnitApply)
    ->Arg(trelm::bench::Vcan)
    ->Arg(trelm::bench::Tcp)
    ->Arg(trelm::bench::Pty)
    ->ArgName("transport")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

int main(int argc, char** argv) { return trelm::bench::runUiBenchmarks(argc, argv); }
