// A demo drive (user units and motor data, as scripts/demo starts it) whose units were changed
// takes back every row of its own parameter export: export, import and download of the whole
// file complete without a refused row, on both generations and for rotary and linear units.
#include "app/parameters/parameter_dlg.h"
#include "app/session/drive_session.h"
#include "sim/presets.h"
#include "tests/gui_e2e/frame_sim_fixture.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace app::session;
using namespace app::parameters;

namespace {

constexpr uint8_t kNode = 2;
// Codes for the position unit, stored in 0x608A; the codes below go to both 0x608C and 0x608E.
constexpr uint8_t kDegree = 0x41, kMetre = 0x42, kCount = 0xAC;
constexpr uint8_t kRpm = 0xA4, kMetrePerSecond = 0xA6, kCountPerSecond = 0xFC;

// One drive preset with the units its axes show. A notation is a signed power of ten applied to
// its unit, so metre with -3 means millimetres.
struct UnitCase {
    const char* preset;
    uint8_t position;
    int8_t positionNotation;
    uint8_t velocity; // for the acceleration too
    int8_t velocityNotation;
};

class UnitDownloadE2e : public ::testing::TestWithParam<UnitCase>, public e2e::FrameSim {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(makeDir("trelm-unit-download-e2e-"));
        // Waits return at once during the test; TearDown passes nullptr to undo this, after the
        // link is closed.
        setServoSleep([](int) {});
        RowJob::SetRowsPerSlice(0);
        const UnitCase& c = GetParam();
        drivesim::NodeConfig node;
        node.id = kNode;
        ASSERT_TRUE(drivesim::applyDrivePreset(c.preset, node));
        // Set after the preset is applied, so the preset cannot overwrite them.
        node.motorData = true;
        node.userUnits = true;
        sim.addNode(node);
        // The units every axis shows, as the unit page writes them.
        sim.withNode(kNode, [&c](drivesim::Node& n) {
            for (unsigned axis = 0; axis < n.axisCount(); ++axis) {
                // The objects of successive axes lie 0x800 apart: 0x608A of axis 0 is 0x688A on
                // axis 1.
                const auto at = [axis](int index) { return uint16_t(index + axis * 0x800); };
                n.objects().setValue(at(0x608A), 0, c.position);
                // The cast keeps the notation to one byte, -3 becoming 0xFD, instead of a
                // sign-extended wider value.
                n.objects().setValue(at(0x6089), 0, uint8_t(c.positionNotation));
                // 0 reaches the velocity pair 0x608C and 0x608B, 2 the acceleration pair 0x608E
                // and 0x608D.
                for (int q : {0, 2}) {
                    n.objects().setValue(at(0x608C + q), 0, c.velocity);
                    n.objects().setValue(at(0x608B + q), 0, uint8_t(c.velocityNotation));
                }
            }
        });
        serve(e2e::Transport::Vcan, "units0");
        ASSERT_TRUE(openProgram(prompter));
        ConnectionSettings s = linkSettings(e2e::Transport::Vcan, kNode, kNode);
        // Has to name the same channel as the serve call above.
        s.channel = vcanChannel("units0");
        ASSERT_FALSE(s.channel.isEmpty());
        connect(s);
        ASSERT_GE(session().handle(), 0);
        ASSERT_FALSE(session().drives().empty());
    }
    void TearDown() override
    {
        close(e2e::Leave::CloseLink);
        setServoSleep(nullptr);
        EXPECT_TRUE(prompter.allAnswered());
    }
    // Fires the job's timer by hand until the job ends, without an event loop; a job that isn't
    // running returns at once.
    static void runJob(RowJob& job)
    {
        while (job.Running())
            job.FireTimer(job.timerId());
    }

    fw::ScriptedPrompter prompter{e2e::failOnUnexpected()};
};

TEST_P(UnitDownloadE2e, ItsOwnExportDownloadsWithoutARefusedRow)
{
    CParameterDlg out(session(), frame, kParameterExport, {});
    out.OnInitDialog();
    runJob(out.rowJob());
    // Given without an extension; the import below opens the same path with .ntpf added.
    const std::string path = dir + "/drive";
    prompter.expectSaveFile(QString::fromStdString(path));
    out.OnSaveFile();

    // Queued before the dialog opens, since an unexpected prompt fails the test.
    prompter.expectMessage("Parameters are identical", fw::IDOK);
    CParameterDlg in(session(), frame, kParameterImport, QString::fromStdString(path + ".ntpf"));
    in.OnInitDialog();
    runJob(in.rowJob());
    // Without this, an import that listed nothing would pass with no row refused.
    ASSERT_GT(in.listedCount(), 100u);

    // Drops the transfers of connecting, export and import, so only the download's writes are
    // judged.
    sim.clearJournal();
    prompter.expectMessage("Do you want to download the changed parameters", fw::IDYES);
    prompter.expectMessage("Parameters are identical", fw::IDOK);
    prompter.expectMessage("Download Completed", fw::IDOK);
    in.OnDownloadData();
    runJob(in.rowJob());
    // Runs a follow-up job if the first one started it, and does nothing otherwise.
    runJob(in.rowJob());
    // Gathers each refused row as hex index and subindex, such as 608a:0, so a failure names them
    // all.
    std::ostringstream refused;
    for (const drivesim::SdoRecord& r : sim.sdoJournal())
        if (r.write && r.node == kNode && r.abortCode != 0)
            refused << std::hex << r.index << ":" << int(r.sub) << " ";
    EXPECT_EQ(refused.str(), "");
}

INSTANTIATE_TEST_SUITE_P(Units, UnitDownloadE2e,
                         ::testing::Values(UnitCase{"gen2x2", kDegree, 0, kRpm, 0},
                                           UnitCase{"gen2", kMetre, -3, kMetrePerSecond, -6},
                                           UnitCase{"gen1", kCount, 0, kCountPerSecond, 0},
                                           UnitCase{"gen1", kMetre, -6, kMetrePerSecond, -4}),
                         [](const auto& info) {
                             // The index keeps names unique where a preset repeats: gen1_2 and
                             // gen1_3.
                             return std::string(info.param.preset) + "_"
                                    + std::to_string(info.index);
                         });

} // namespace
