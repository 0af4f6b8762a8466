// The unit page of the program's set-up view against a simulated first-generation drive in
// process, over the virtual CAN channel and TCP: a unit change converts the stored profile
// velocity, and a unit write that the drive refuses has the six units written back.
#include "app/app_globals.h"
#include "app/app_ini.h"
#include "app/comm_library.h"
#include "app/connect_dlg.h"
#include "app/library_drive_bus.h"
#include "app/main_frame.h"
#include "app/norvak_app.h"
#include "drivemodel/device_manager.h"
#include "drivemodel/drive_bus.h"
#include "framework/prompter.h"
#include "pages/drive_views.h"
#include "pages/setup_dlg.h"
#include "pages/setup_unit_dlg.h"
#include "sim/simulator.h"
#include "tests/framework/qt_test_env.h"

#include <QComboBox>
#include <QSettings>

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>

namespace {

enum class Transport { Vcan, Tcp };
constexpr uint8_t kNode = 1;

class SetupPagesE2e : public ::testing::TestWithParam<Transport> {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/trelm-setup-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        setenv("TRELM_VCAN_DIR", dir.c_str(), 1);
        drivesim::NodeConfig node;
        node.id = kNode;
        node.productCode = 0x00000101; // first generation
        node.softwareVersion = "0.1088";
        node.dictionary = drivesim::DictionaryKind::Tables;
        sim.addNode(node);
        if (GetParam() == Transport::Vcan)
            sim.serveVcan("setup0", dir);
        else
            sim.serveTcp("127.0.0.1", 0);
        sim.start();
        sim.setManualClock(true);
        // Rotary units: count, RPM, RPM/s; 6000 increments per revolution.
        setObjects({{0x608A, 0, 172},
                    {0x608C, 0, 164},
                    {0x608E, 0, 164},
                    {0x6089, 0, 0},
                    {0x608B, 0, 0},
                    {0x608D, 0, 0},
                    {0x608F, 1, 6000},
                    {0x4010, 0, 0},
                    {0x4013, 1, 6000},
                    {0x6081, 0, 600}});

        fw::TimerHost::SetManualTimers(true);
        fw::setPrompter(&prompter);
        QSettings().clear();
        ini = std::make_unique<CAppIni>((dir + "/Workspace.ini").c_str());
        g_appIni = ini.get();
        InstallLibraryDriveBus();
        FrameParts parts;
        parts.makeView = [](int index, ViewHost& host, QWidget* parent) {
            return pages::MakeDriveView(index, host, parent);
        };
        app = std::make_unique<CNorvakTorvaneApp>(parts);
        ASSERT_TRUE(app->InitInstance());
        frame = app->mainFrame();
        ConnectionSettings s;
        s.kind = GetParam() == Transport::Vcan ? 1 : 5;
        s.channel = "0";
        s.ipAddress = "127.0.0.1";
        s.tcpPort = sim.tcpPort();
        s.firstNodeId = kNode;
        s.lastNodeId = kNode;
        frame->setConnectionSettings(s);
        if (GetParam() == Transport::Vcan) {
            ASSERT_EQ(commLibrary().GetNumberOfCanChannels(1), 1);
        }
        g_reconnectAfterUpdate = true;
        frame->OnConnect();
        g_reconnectAfterUpdate = false;
        ASSERT_GE(g_commHandle, 0);
        ASSERT_EQ(g_drives.size(), 1u);
        auto* setup = static_cast<CSetupDlg*>(frame->view(1));
        unit = dynamic_cast<CSetupUnitDlg*>(setup->page(CSetupDlg::kUnit));
        ASSERT_NE(unit, nullptr);
    }

    void TearDown() override
    {
        if (frame && g_commHandle >= 0)
            frame->OnDisconnect();
        app.reset();
        g_drives.clear();
        g_commHandle = -1;
        drivemodel::setDriveBus(nullptr);
        drivemodel::setAppConnectionHandleProvider({});
        g_appIni = nullptr;
        ini.reset();
        fw::setPrompter(nullptr);
        fw::TimerHost::SetManualTimers(false);
        sim.stop();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
        EXPECT_TRUE(prompter.allAnswered());
    }

    struct Value {
        uint16_t index;
        uint8_t sub;
        uint32_t value;
    };
    void setObjects(std::initializer_list<Value> values)
    {
        sim.withNode(kNode, [&](drivesim::Node& n) {
            for (const Value& v : values)
                ASSERT_TRUE(n.objects().setValue(v.index, v.sub, v.value)) << std::hex << v.index;
        });
    }
    uint32_t object(uint16_t index)
    {
        uint32_t value = 0;
        sim.withNode(kNode, [&](drivesim::Node& n) {
            value = n.objects().value(index, 0).value_or(0xDEADBEEF);
        });
        return value;
    }
    void choose(QComboBox* combo, const QString& text)
    {
        const int index = combo->findText(text);
        ASSERT_GE(index, 0) << text.toStdString();
        combo->setCurrentIndex(index);
        emit combo->activated(index);
    }

    std::string dir;
    drivesim::Simulator sim;
    fw::ScriptedPrompter prompter{[](const QString& what) { ADD_FAILURE() << what.toStdString(); }};
    std::unique_ptr<CAppIni> ini;
    std::unique_ptr<CNorvakTorvaneApp> app;
    CMainFrame* frame = nullptr;
    CSetupUnitDlg* unit = nullptr;
};

TEST_P(SetupPagesE2e, AUnitChangeConvertsTheStoredProfileVelocity)
{
    unit->Reload(SetupPage::ReloadReason::Show);
    ASSERT_EQ(unit->unitCombo(1)->currentText(), "RPM");
    choose(unit->unitCombo(1), "count/sec");
    unit->OnApply();
    EXPECT_EQ(object(0x608C), 252u);
    // 600 revolutions a minute of 6000 increments each are 60000 increments a second.
    EXPECT_EQ(object(0x6081), 60000u);
    EXPECT_EQ(object(0x608A), 172u);
}

TEST_P(SetupPagesE2e, AFailedUnitWriteRestoresTheSixUnits)
{
    unit->Reload(SetupPage::ReloadReason::Show);
    choose(unit->unitCombo(0), "degree");
    choose(unit->unitCombo(1), "count/sec");
    choose(unit->unitCombo(2), "count/sec^2");
    sim.injectFault(kNode, 0x608D, 0, drivesim::Fault::abortWrites(0x08000020));
    prompter.expectMessage("written back", fw::IDOK);
    unit->OnApply();
    sim.clearFaults();
    EXPECT_EQ(object(0x608A), 172u);
    EXPECT_EQ(object(0x608C), 164u);
    EXPECT_EQ(object(0x608E), 164u);
    EXPECT_EQ(object(0x6089), 0u);
    EXPECT_EQ(object(0x608B), 0u);
    EXPECT_EQ(object(0x6081), 600u); // nothing was converted
}

INSTANTIATE_TEST_SUITE_P(Links, SetupPagesE2e, ::testing::Values(Transport::Vcan, Transport::Tcp),
                         [](const auto& info) {
                             return info.param == Transport::Vcan ? "Vcan" : "Tcp";
                         });

} // namespace
