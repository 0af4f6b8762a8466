// The stop-command sweep: every view the program shows with the ribbon, on a drive with two axes
// (a two-axis second-generation drive, or two first-generation drives of one axis each), runs
// each stop command and Store on an axis that moves (or is on). A run without refusals finds the
// reads the command makes from its trigger to its return; then, for each of those reads, one run
// refuses that read once, injected just before the trigger so that the command's own read meets
// it. Every run checks the simulated axis (it stops; it is off), that a flash write finds every
// axis of the device switched off or names the axis it could not switch off, and that nothing
// written after the trigger enables an axis. Some commands also meet the second axis holding a
// kept value (its statusword and mode read refused on the tick before the trigger), holding in
// quick stop active, or on a link the session has marked lost while the drive answers again.
#include "app/frame/resource_ids.h"
#include "framework/ribbon.h"
#include "pages/io_monitor_dlg.h"
#include "pages/motion_dlg.h"
#include "pages/motion_list_dlg.h"
#include "pages/setup_current_dlg.h"
#include "pages/setup_dlg.h"
#include "pages/setup_velocity_dlg.h"
#include "pages/tuning_page.h"
#include "tests/gui_e2e/read_sweep_fixture.h"

#include <QPushButton>
#include <QTabBar>
#include <QTest>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

using namespace e2e::sweep;
using e2e::Transport;

namespace {

constexpr uint16_t kAxisStride = 0x800;

enum class Command { Halt, QuickStop, ServoOff, Store, VelocityZero, PageHalt };

const char* Name(Command c)
{
    switch (c) {
    case Command::Halt: return "Halt";
    case Command::QuickStop: return "QuickStop";
    case Command::ServoOff: return "ServoOff";
    case Command::Store: return "Store";
    case Command::VelocityZero: return "VelocityZero";
    case Command::PageHalt: return "PageHalt";
    }
    return "";
}

// Whether the command stops a moving axis (the others switch an axis that is on off).
bool Stops(Command c) { return c != Command::ServoOff && c != Command::Store; }

// A view the ribbon shows over, with the timers that run while it is shown.
struct View {
    const char* name;
    int index;
    int tab = -1; // the set-up view's page
    std::vector<int> timers;
};

const View kViews[] = {
    {"Motion", kMotionView, -1, {pages::IDT_MOTION_REFRESH}},
    {"CurrentTuning",
     kSetupView,
     pages::CSetupDlg::kCurrentTuning,
     {pages::CSetupCurrentDlg::IDT_CURRENT_MONITOR, pages::CSetupCurrentDlg::IDT_CURRENT_TUNING,
      pages::CSetupCurrentDlg::IDT_PHASE_TUNING}},
    {"VelocityTuning",
     kSetupView,
     pages::CSetupDlg::kVelocityTuning,
     {pages::CSetupVelocityDlg::IDT_VELOCITY_MONITOR,
      pages::CSetupVelocityDlg::IDT_VELOCITY_TUNING}},
    {"IoMonitor", kIoView, -1, {pages::IDT_IO_MONITOR}},
    {"MotionList", kMotionListView, -1, {pages::IDT_MOTIONLIST_MONITOR}},
};
constexpr std::size_t kMotion = 0;

const DriveKind kDrives[] = {
    {"Gen1", Generation::First, 0x00000101, "0.1088"},
    {"Gen2", Generation::Second, 0x20000001, "0.20735"},
};
constexpr std::size_t kGen2 = 1;

// Where the command meets the axis: on the second axis after the view was shown on the first,
// or on the first axis at the view's first showing after the connection; on the second axis
// after a tick whose statusword and mode reads were refused (the page keeps older values), in
// quick stop active at rest (0x605A = 6), or with the link marked lost by the session.
enum class Moment { SecondAxis, FirstShowing, KeptTick, QuickStopHeld, LinkLost };

const char* Name(Moment m)
{
    switch (m) {
    case Moment::SecondAxis: return "SecondAxis";
    case Moment::FirstShowing: return "FirstShowing";
    case Moment::KeptTick: return "KeptTick";
    case Moment::QuickStopHeld: return "QuickStopHeld";
    case Moment::LinkLost: return "LinkLost";
    }
    return "";
}

// An object as a node addresses it.
struct Access {
    uint8_t node;
    uint16_t index;
    uint8_t sub;
    bool operator<(const Access& o) const
    {
        return std::tie(node, index, sub) < std::tie(o.node, o.index, o.sub);
    }
};

std::string Describe(const Access& a)
{
    std::ostringstream s;
    s << "node " << int(a.node) << " 0x" << std::hex << std::uppercase << a.index << ":" << std::dec
      << int(a.sub);
    return s.str();
}

// The read of an object refused once, after `passes` reads of it went through.
struct Refusal {
    Access object;
    unsigned passes;
};

// What a run without refusals tells the sweep.
struct Outcome {
    std::vector<Access> reads; // the reads from the trigger to the command's return
    bool met = false;          // the refusal was met
    bool stored = false;       // the flash write was written
};

// A controlword that enables an axis: bit 8 clear with the low nibble 0x0F.
bool Enables(uint32_t controlword) { return (controlword & 0x10F) == 0x0F; }
bool IsControlword(uint16_t index, uint8_t sub) { return (index & 0xE7FF) == 0x6040 && sub == 0; }

using Param = std::tuple<std::size_t, Command, std::size_t, Moment, Transport>;

class StopSweep : public ::testing::TestWithParam<Param> {
protected:
    const View& view() const { return kViews[std::get<0>(GetParam())]; }
    Command command() const { return std::get<1>(GetParam()); }
    const DriveKind& drive() const { return kDrives[std::get<2>(GetParam())]; }
    Moment moment() const { return std::get<3>(GetParam()); }
    bool firstShowing() const { return moment() == Moment::FirstShowing; }
    Transport link() const { return std::get<4>(GetParam()); }

    // The axis the command concerns, and the device's axes, as node and axis of the node.
    static std::pair<uint8_t, unsigned> Concerned(const SweepRun& r)
    {
        if (r.onFirst)
            return {1, 0};
        return {r.secondNode(), r.firstGeneration() ? 0u : 1u};
    }
    static std::vector<std::pair<uint8_t, unsigned>> DeviceAxes(const SweepRun& r)
    {
        const auto [node, axis] = Concerned(r);
        if (r.firstGeneration())
            return {{node, axis}};
        return {{node, 0u}, {node, 1u}};
    }
    // Both axes of the run, the concerned first.
    static std::vector<std::pair<uint8_t, unsigned>> BothAxes(const SweepRun& r)
    {
        const auto concerned = Concerned(r);
        if (r.firstGeneration())
            return {concerned, {static_cast<uint8_t>(3 - concerned.first), 0u}};
        return {concerned, {1, 1 - concerned.second}};
    }

    static drivesim::AxisState State(SweepRun& r, std::pair<uint8_t, unsigned> at)
    {
        drivesim::AxisState s{};
        r.sim.withNode(at.first, [&](drivesim::Node& n) { s = n.axis(at.second)->state(); });
        return s;
    }
    static double Velocity(SweepRun& r, std::pair<uint8_t, unsigned> at)
    {
        double v = 0;
        r.sim.withNode(at.first, [&](drivesim::Node& n) { v = n.axis(at.second)->velocity(); });
        return v;
    }

    // The shown view's timers and the status poll, each fired once every 100 ms of the drive's
    // clock, which moves in steps of 10 ms.
    void Tick(SweepRun& r, int ms) const
    {
        for (int t = 10; t <= ms; t += 10) {
            r.sim.advanceClock(10);
            if (t % 100 != 0)
                continue;
            fw::TimerHost* host = static_cast<pages::DriveView*>(r.frame->view(view().index));
            if (view().tab >= 0)
                host = dynamic_cast<fw::TimerHost*>(SetupView(r).page(view().tab));
            for (int id : view().timers)
                if (host && host->IsTimerSet(id))
                    host->FireTimer(id);
            if (r.frame->IsTimerSet(app::frame::IDT_STATUS_POLL))
                r.frame->FireTimer(app::frame::IDT_STATUS_POLL);
        }
    }
    void ShowView(SweepRun& r) const
    {
        if (view().tab < 0)
            r.frame->SwitchView(view().index);
        else
            ShowSetupTab(r, view().tab);
    }
    template <class T> static T* MotionControl(SweepRun& r, int id)
    {
        return static_cast<pages::DriveView*>(r.frame->view(kMotionView))->control<T>(id);
    }

    // The selected axis moving forward in profile velocity, started on the motion page.
    void StartVelocityMove(SweepRun& r) const
    {
        r.frame->SwitchView(kMotionView);
        ASSERT_NO_FATAL_FAILURE(e2e::pickData(MotionControl<QComboBox>(r, 801), 3));
        r.sim.advanceClock(100);
        static_cast<pages::DriveView*>(r.frame->view(kMotionView))
            ->FireTimer(pages::IDT_MOTION_REFRESH);
        ASSERT_NO_FATAL_FAILURE(r.enableSelected());
        ASSERT_NO_FATAL_FAILURE(e2e::clickEnabled(MotionControl<QPushButton>(r, 838)));
        r.sim.advanceClock(300);
        ASSERT_NE(Velocity(r, Concerned(r)), 0.0) << "the axis does not move";
    }
    // An axis the drive started before the program connected: on, and moving when the command
    // stops it (the drive starts in profile velocity then).
    void StartOnDrive(SweepRun& r, std::pair<uint8_t, unsigned> at) const
    {
        r.sim.withNode(at.first, [&](drivesim::Node& n) {
            for (uint16_t word : {0x06, 0x07, 0x0F})
                n.axis(at.second)->command(word);
        });
        r.sim.advanceClock(300);
    }
    // The velocity tuning page sets its own mode as it shows an axis: what moves there is the
    // page's auto tuning, started by its START button.
    bool TuningMoves() const { return view().tab == pages::CSetupDlg::kVelocityTuning; }
    void StartTuning(SweepRun& r) const
    {
        auto* page = dynamic_cast<pages::CSetupVelocityDlg*>(SetupView(r).page(view().tab));
        ASSERT_NE(page, nullptr);
        ASSERT_NO_FATAL_FAILURE(e2e::clickEnabled(page->control<QPushButton>(1614)));
        Tick(r, 300);
    }

    void Trigger(SweepRun& r) const
    {
        fw::Ribbon* ribbon = r.frame->ribbon();
        switch (command()) {
        case Command::Halt: ribbon->trigger(app::frame::ID_BTN_HALT); break;
        case Command::QuickStop: ribbon->trigger(app::frame::ID_BTN_QUICK_STOP); break;
        case Command::ServoOff:
            ASSERT_EQ(ribbon->commandText(app::frame::ID_BTN_ENABLE), "Disable");
            ribbon->trigger(app::frame::ID_BTN_ENABLE);
            break;
        case Command::Store: ribbon->trigger(app::frame::ID_BTN_STORE_PARM); break;
        case Command::VelocityZero:
            ASSERT_NO_FATAL_FAILURE(e2e::clickEnabled(MotionControl<QPushButton>(r, 847)));
            break;
        case Command::PageHalt: {
            // The tuning page's own Halt button.
            auto* page = dynamic_cast<pages::TuningPage*>(SetupView(r).page(view().tab));
            const int halt = view().tab == pages::CSetupDlg::kVelocityTuning ? 1602 : 1023;
            ASSERT_NE(page, nullptr);
            ASSERT_NO_FATAL_FAILURE(e2e::clickEnabled(page->control<QPushButton>(halt)));
            break;
        }
        }
    }

    // One run; `refusal` names the read refused once, none for the run that finds the reads.
    void RunOnce(const std::optional<Refusal>& refusal, Outcome& out) const
    {
        SweepRun r(link(), drive());
        r.onFirst = firstShowing();
        r.prompter.answers = {
            {"Do you want to proceed with Servo Off and flash writing?", fw::IDYES},
            {"Do you want to start auto tuning?", fw::IDYES}};
        const bool moving = Stops(command());
        const bool tuning = moving && TuningMoves();
        ASSERT_NO_FATAL_FAILURE(r.open([&](drivesim::NodeConfig& node) {
            if (firstShowing() && moving)
                node.startMode = 3;
            // A tuning that outlasts the run: only the command stops it.
            node.tuningMs = 60000;
        }));
        // Quick ramps: a stopped axis is still within a second.
        for (uint16_t index : {0x6083, 0x6084, 0x6085}) {
            ASSERT_NO_FATAL_FAILURE(r.setValues({index, 0}, 200000, 200000));
        }
        ASSERT_NO_FATAL_FAILURE(r.setValues({0x6081, 0}, 20000, 20000));
        ASSERT_NO_FATAL_FAILURE(r.setValues({0x60FF, 0}, 20000, 20000));
        if (moment() == Moment::QuickStopHeld) {
            ASSERT_NO_FATAL_FAILURE(r.setValues({0x605A, 0}, 6, 6));
        }
        if (tuning) {
            // The tuning's acceleration, velocity and far position.
            const uint16_t first = r.firstGeneration() ? 0x4321 : 0x2210;
            for (uint32_t i = 0; i < 3; ++i) {
                const uint32_t value = i == 0 ? 200000 : i == 1 ? 20000 : 10000000;
                ASSERT_NO_FATAL_FAILURE(
                    r.setValues({static_cast<uint16_t>(first + i), 0}, value, value));
            }
        }
        const std::vector<std::pair<uint8_t, unsigned>> both = BothAxes(r);
        if (firstShowing()) {
            // Set going before the connection: the program has written this axis nothing.
            if (!tuning) {
                ASSERT_NO_FATAL_FAILURE(StartOnDrive(r, both[0]));
            }
            if (command() == Command::Store) {
                ASSERT_NO_FATAL_FAILURE(StartOnDrive(r, both[1]));
            }
            ASSERT_NO_FATAL_FAILURE(r.connectAll());
            ASSERT_NO_FATAL_FAILURE(ShowView(r));
            if (command() == Command::VelocityZero)
                Tick(r, 100); // the page shows the drive's mode and offers its buttons
        } else {
            ASSERT_NO_FATAL_FAILURE(r.connectAll());
            ASSERT_NO_FATAL_FAILURE(r.clickSecond());
            if (!moving) {
                ASSERT_NO_FATAL_FAILURE(r.enableSelected());
            } else if (!tuning) {
                ASSERT_NO_FATAL_FAILURE(StartVelocityMove(r));
            }
            ASSERT_NO_FATAL_FAILURE(r.clickFirst());
            if (command() == Command::Store) {
                ASSERT_NO_FATAL_FAILURE(r.enableSelected());
            }
            ASSERT_NO_FATAL_FAILURE(ShowView(r));
            Tick(r, 200);
            ASSERT_NO_FATAL_FAILURE(r.clickSecond());
            Tick(r, 200);
        }
        if (tuning) {
            ASSERT_NO_FATAL_FAILURE(StartTuning(r));
        }
        if (moment() == Moment::QuickStopHeld) {
            // Quick stop on the drive: with option code 6 the axis holds at rest.
            r.sim.withNode(both[0].first,
                           [&](drivesim::Node& n) { n.axis(both[0].second)->command(0x02); });
            Tick(r, 500);
            ASSERT_EQ(State(r, both[0]), drivesim::AxisState::QuickStopActive);
        } else if (moving) {
            ASSERT_NE(Velocity(r, both[0]), 0.0) << "the axis does not move";
        } else {
            ASSERT_EQ(State(r, both[0]), drivesim::AxisState::OperationEnabled);
        }
        if (moment() == Moment::KeptTick) {
            // The tick before the trigger meets refused reads: the page keeps what it read before.
            const auto [node, axis] = both[0];
            for (uint16_t index : {0x6041, 0x6061}) {
                ASSERT_TRUE(r.sim.injectFault(node,
                                              static_cast<uint16_t>(index + axis * kAxisStride), 0,
                                              drivesim::Fault::abortReads(kRefused).limit(100)));
            }
            Tick(r, 100);
            r.sim.clearFaults();
        }
        if (command() == Command::Store) {
            ASSERT_EQ(State(r, both[1]), drivesim::AxisState::OperationEnabled);
        }
        if (command() == Command::ServoOff) {
            // The button says what the poll last read of the selected axis.
            ASSERT_TRUE(r.frame->FireTimer(app::frame::IDT_STATUS_POLL));
        }

        if (moment() == Moment::LinkLost)
            r.session().LinkLost(); // the drive answers again; the next poll disconnects
        if (refusal) {
            ASSERT_NO_FATAL_FAILURE(r.refuseRead(refusal->object.node, refusal->object.index,
                                                 refusal->object.sub, refusal->passes));
        }
        r.sim.clearJournal();
        r.prompter.seen.clear();
        ASSERT_NO_FATAL_FAILURE(Trigger(r));
        for (const drivesim::SdoRecord& rec : r.sim.sdoJournal())
            if (!rec.write) {
                if (rec.abortCode == 0)
                    out.reads.push_back({rec.node, rec.index, rec.sub});
                out.met = out.met || rec.abortCode == kRefused;
            }
        Tick(r, 1000);
        Check(r, refusal, out);
    }

    void Check(SweepRun& r, const std::optional<Refusal>& refusal, Outcome& out) const
    {
        const std::vector<drivesim::SdoRecord> journal = r.sim.sdoJournal();
        // Nothing written after the trigger enables an axis, but the release of a halt pulse,
        // which gives the axis back its own word.
        std::map<std::pair<uint8_t, uint16_t>, uint32_t> last;
        for (const drivesim::SdoRecord& rec : journal) {
            if (!rec.write || rec.abortCode != 0 || !IsControlword(rec.index, rec.sub))
                continue;
            const auto key = std::make_pair(rec.node, rec.index);
            const auto before = last.find(key);
            const bool pulse = command() == Command::Halt || command() == Command::PageHalt;
            const bool release =
                pulse && before != last.end() && before->second == (rec.value | 0x100);
            EXPECT_FALSE(Enables(rec.value) && !release)
                << "node " << int(rec.node) << " 0x" << std::hex << rec.index << " = 0x"
                << rec.value << " enables the axis";
            last[key] = rec.value;
        }

        const auto concerned = Concerned(r);
        switch (command()) {
        case Command::Halt:
        case Command::QuickStop:
        case Command::VelocityZero:
        case Command::PageHalt:
            EXPECT_EQ(Velocity(r, concerned), 0.0) << "the axis still runs";
            break;
        case Command::ServoOff: {
            const drivesim::AxisState state = State(r, concerned);
            EXPECT_NE(state, drivesim::AxisState::OperationEnabled) << "the axis is still on";
            EXPECT_NE(state, drivesim::AxisState::QuickStopActive) << "the axis still holds";
            break;
        }
        case Command::Store: CheckStore(r, journal, refusal, out); break;
        }
    }

    // With both axes on, the flash write comes only after every axis of the device was switched
    // off; otherwise nothing is written and the refusal names the axis whose read was refused.
    void CheckStore(SweepRun& r, const std::vector<drivesim::SdoRecord>& journal,
                    const std::optional<Refusal>& refusal, Outcome& out) const
    {
        const uint8_t node = Concerned(r).first;
        std::optional<std::size_t> flash;
        for (std::size_t i = 0; i < journal.size(); ++i)
            if (journal[i].write && journal[i].abortCode == 0 && journal[i].node == node
                && journal[i].index == 0x1010)
                flash = flash.value_or(i);
        out.stored = flash.has_value();
        if (!flash) {
            const int axis = refusal ? ((refusal->object.index >> 11) & 3) + 1 : 0;
            const QString text = QString("Servo Off could not be confirmed on axis %1:").arg(axis);
            bool named = false;
            for (const QString& p : r.prompter.seen)
                named = named || p.contains(text);
            EXPECT_TRUE(named) << "nothing was stored and axis " << axis << " was not named";
            return;
        }
        for (const auto& [n, axis] : DeviceAxes(r)) {
            const auto index = static_cast<uint16_t>(0x6040 + axis * kAxisStride);
            bool switchedOff = false;
            for (std::size_t i = 0; i < *flash; ++i)
                switchedOff =
                    switchedOff
                    || (journal[i].write && journal[i].abortCode == 0 && journal[i].node == n
                        && journal[i].index == index && (journal[i].value & 0x02) == 0);
            EXPECT_TRUE(switchedOff) << "axis " << axis + 1 << " of node " << int(n)
                                     << " was not switched off before the flash write";
            EXPECT_EQ(State(r, {n, axis}), drivesim::AxisState::SwitchOnDisabled)
                << "axis " << axis + 1 << " of node " << int(n) << " was stored on";
        }
    }
};

TEST_P(StopSweep, RefusedReadStillStops)
{
    Outcome baseline;
    ASSERT_NO_FATAL_FAILURE(RunOnce(std::nullopt, baseline));
    ASSERT_FALSE(::testing::Test::HasFailure()) << "the run without refusals fails";
    if (command() == Command::Store) {
        ASSERT_TRUE(baseline.stored) << "the run without refusals stores nothing";
    }
    // Each read the command makes, the n-th of its object, refused once in a run of its own.
    std::map<Access, unsigned> seen;
    for (const Access& read : baseline.reads) {
        const unsigned passes = seen[read]++;
        SCOPED_TRACE(Describe(read) + " refused at its read " + std::to_string(passes + 1));
        Outcome refused;
        ASSERT_NO_FATAL_FAILURE(RunOnce(Refusal{read, passes}, refused));
        EXPECT_TRUE(refused.met) << "the refusal was never met";
    }
}

std::vector<Param> AllRuns()
{
    std::vector<Param> out;
    for (std::size_t v = 0; v < std::size(kViews); ++v)
        for (Command c : {Command::Halt, Command::QuickStop, Command::ServoOff, Command::Store,
                          Command::VelocityZero}) {
            if (c == Command::VelocityZero && v != kMotion)
                continue;
            for (std::size_t d = 0; d < std::size(kDrives); ++d)
                for (Moment m : {Moment::SecondAxis, Moment::FirstShowing})
                    out.emplace_back(v, c, d, m, Transport::Vcan);
            // The second generation's second axis over TCP as well.
            out.emplace_back(v, c, kGen2, Moment::SecondAxis, Transport::Tcp);
        }
    // The moments that meet values kept from before, only where a command could decide on them:
    // a tuning page's own Halt after a tick of refused reads; Store with an axis held in quick
    // stop; every stop on a link the session marked lost.
    const std::size_t kCurrentTuning = 1, kVelocityTuning = 2;
    const std::pair<std::size_t, Command> lost[] = {
        {kMotion, Command::Halt},
        {kMotion, Command::QuickStop},
        {kMotion, Command::ServoOff},
        {kMotion, Command::VelocityZero},
        {kVelocityTuning, Command::Halt},
        {kVelocityTuning, Command::PageHalt},
        {kCurrentTuning, Command::PageHalt},
    };
    for (std::size_t d = 0; d < std::size(kDrives); ++d) {
        out.emplace_back(kVelocityTuning, Command::PageHalt, d, Moment::KeptTick, Transport::Vcan);
        out.emplace_back(kMotion, Command::Store, d, Moment::QuickStopHeld, Transport::Vcan);
        for (const auto& [v, c] : lost)
            out.emplace_back(v, c, d, Moment::LinkLost, Transport::Vcan);
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(Views, StopSweep, ::testing::ValuesIn(AllRuns()), [](const auto& info) {
    return std::string(kViews[std::get<0>(info.param)].name) + "_" + Name(std::get<1>(info.param))
           + "_" + Name(std::get<3>(info.param))
           + (std::get<4>(info.param) == Transport::Vcan ? "_Vcan_" : "_Tcp_")
           + kDrives[std::get<2>(info.param)].name;
});

} // namespace
