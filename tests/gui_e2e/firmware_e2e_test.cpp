// The firmware command against simulated drives over the virtual CAN channel and TCP: a full
// update after which the frame reconnects to the drive's new version, a TCP link the restart
// closes, a checksum the drive does not confirm, an erase that outlasts the client's wait, and a
// drive that falls silent in the data phase.
#include "app/firmware/firmware_update_dlg.h"
#include "app/session/drive_session.h"
#include "app/frame/output_wnd.h"
#include "app/frame/resource_ids.h"
#include "framework/ribbon.h"
#include "framework/status_bar.h"
#include "platform/sys/clock.h"
#include "tests/gui_e2e/frame_sim_fixture.h"

#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

using namespace app::session;
using namespace app::firmware;
using namespace app::frame;

namespace {

using e2e::Transport;

constexpr uint8_t kNodeId = 3;
constexpr const char* kDone = "OK: Firmware download and application restart completed.";

class FirmwareE2e : public ::testing::TestWithParam<Transport>, public e2e::FrameSim {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(makeDir("trelm-fw-e2e-"));
        drivesim::NodeConfig node;
        node.id = kNodeId;
        node.productCode = 0x10000001;
        node.revision = 20200101;
        node.deviceName = "NS-Sim";
        node.softwareVersion = "0.2071";
        node.dictionary = drivesim::DictionaryKind::Tables;
        sim.addNode(node);
        options.eraseMs = 50;
        options.rebootMs = 200;
        sim.setFirmwareOptions(options);
        // The library's frame pauses pass in virtual time; its longer delays (the 5 s before the
        // erase answer is read) pass in real time, at most 100 ms of each: more than the erase.
        sleeps.reset();
        trelm::sys::setSleepHook([](int ms) {
            if (ms >= 10)
                std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, 100)));
        });
        serve(GetParam(), "fw0");

        // The preparation's pauses and the restart wait's steps are shortened.
        DownloadTiming timing;
        timing.sleep = [](int ms) {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, 20)));
        };
        timing.waitStepMs = 10;
        setFirmwareDownloadTiming(timing);

        ASSERT_TRUE(openProgram(prompter));
        // Connects without the dialog, as the reconnect after an update does.
        ConnectionSettings s = linkSettings(GetParam(), 1, 4);
        if (GetParam() == Transport::Vcan)
            s.channel = vcanChannel("fw0");
        connect(s);
        ASSERT_GE(session().handle(), 0);
        ASSERT_EQ(session().drives().size(), 1u);
        EXPECT_FLOAT_EQ(session().drives()[0]->m_firmwareVersion, 0.2071f);
    }

    void TearDown() override
    {
        // The library keeps its link until it is closed; the next case opens the same channel.
        close(e2e::Leave::CloseLink);
        trelm::sys::setSleepHook(nullptr);
        setFirmwareDownloadTiming({});
        EXPECT_TRUE(prompter.allAnswered());
    }

    // An image for the simulated drive with the new software version.
    std::string writeImage()
    {
        std::string bytes(100, '\x3C');
        bytes += std::string("!$MAGIC$!\0", 10);
        for (const char* r :
             {"NAME:NS-Sim", "PID:268435457", "SWV:0.2075", "HWV:1.00", "REV:20200202", "SRN:4242"})
            bytes += std::string(r) + '\0';
        bytes.resize(1021, '\x5A');
        const std::string path = dir + "/update.bin";
        QFile f(QString::fromStdString(path));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes.data(), static_cast<qint64>(bytes.size()));
        return path;
    }

    // Runs the firmware command: the wizard reads the drive, the image is chosen, the main
    // button pressed, and the wizard runs until it closes (or only Cancel is left); `whileRunning`
    // is called at each turn of the wait. The simulator's journal is emptied as the wizard closes.
    void runUpdate(const QString& message, bool cancelAtTheEnd = false,
                   const std::function<void()>& whileRunning = {})
    {
        const QString image = QString::fromStdString(writeImage());
        prompter.expectDialog("CUpdateDlg", QDialog::Rejected, [&](QDialog& d) {
            auto& wizard = static_cast<CUpdateDlg&>(d);
            wizard.FireTimer(IDT_READ_TARGET);
            prompter.expectOpenFile(image);
            wizard.filePage()->findChild<QPushButton*>("4006")->click();
            prompter.expectMessage(message, fw::IDOK);
            wizard.mainButton()->click();
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
            while (!wizard.closed() && wizard.workerRunning()
                   && std::chrono::steady_clock::now() < deadline) {
                if (whileRunning)
                    whileRunning();
                QCoreApplication::processEvents();
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            QCoreApplication::processEvents();
            ASSERT_FALSE(wizard.workerRunning());
            lastStatus = wizard.downloadPage()->statusLine()->text();
            if (cancelAtTheEnd) {
                EXPECT_FALSE(wizard.closed());
                wizard.cancelButton()->click();
            }
            EXPECT_TRUE(wizard.closed());
            sim.clearJournal();
        });
        frame->ribbon()->trigger(ID_BTN_FIRMWARE);
    }

    std::string simText(uint16_t index)
    {
        std::string text;
        sim.withNode(kNodeId,
                     [&](drivesim::Node& n) { text = n.objects().text(index, 0).value_or(""); });
        return text;
    }

    drivesim::FirmwareOptions options;
    fw::ScriptedPrompter prompter{e2e::failOnUnexpected()};
    QString lastStatus;
};

} // namespace

TEST_P(FirmwareE2e, FullUpdateReconnectsToTheNewVersion)
{
    runUpdate(kDone);
    EXPECT_EQ(simText(0x100A), "0.2075");
    ASSERT_GE(session().handle(), 0);
    ASSERT_EQ(session().drives().size(), 1u);
    EXPECT_FLOAT_EQ(session().drives()[0]->m_firmwareVersion, 0.2075f);
    EXPECT_TRUE(frame->IsTimerSet(IDT_STATUS_POLL));
    EXPECT_FALSE(session().reconnectAfterUpdate());
    uint32_t serial = 0;
    EXPECT_TRUE(session().drives()[0]->ReadSerialNumber(&serial));
    EXPECT_EQ(serial, 4242u);
}

TEST_P(FirmwareE2e, ClosedTcpLinkAtTheRestartStillEndsReconnected)
{
    if (GetParam() != Transport::Tcp)
        GTEST_SKIP() << "only a TCP gateway goes down with its drive";
    options.closeTcpAtReboot = true;
    sim.setFirmwareOptions(options);
    // The old link never answers the probe: the wait runs out, and the reconnect opens anew.
    runUpdate("FAIL: Firmware update failed");
    ASSERT_GE(session().handle(), 0);
    ASSERT_EQ(session().drives().size(), 1u);
    EXPECT_FLOAT_EQ(session().drives()[0]->m_firmwareVersion, 0.2075f);
}

TEST_P(FirmwareE2e, WrongChecksumKeepsTheOldIdentityAndThePoll)
{
    options.wrongSum = true;
    sim.setFirmwareOptions(options);
    const int handle = session().handle();
    runUpdate("FAIL: Firmware download data check sum error");
    EXPECT_EQ(simText(0x100A), "0.2071");
    EXPECT_EQ(session().handle(), handle);
    ASSERT_EQ(session().drives().size(), 1u);
    EXPECT_FLOAT_EQ(session().drives()[0]->m_firmwareVersion, 0.2071f);
    EXPECT_TRUE(frame->IsTimerSet(IDT_STATUS_POLL));
}

TEST_P(FirmwareE2e, EraseLongerThanTheClientWaitsFails)
{
    // The library's whole wait before it reads the erase answer, against a longer erase.
    trelm::sys::setSleepHook(nullptr);
    options.eraseMs = 7000;
    sim.setFirmwareOptions(options);
    runUpdate("FAIL: Erase firmware download FLASH area failed", true);
    EXPECT_EQ(simText(0x100A), "0.2071");
    EXPECT_TRUE(frame->IsTimerSet(IDT_STATUS_POLL));
    EXPECT_EQ(session().drives().size(), 1u);
}

// The drive falls silent once the data blocks go out: the download fails at the first block nobody
// answered, the wizard tells the session, and after its message the frame disconnects without
// another request (no reload of the views or the interval list over the dead link).
TEST_P(FirmwareE2e, SilentInTheDataPhaseDisconnectsWithoutAnotherRequest)
{
    // The third block goes unanswered; the whole node is silent from the first blocks on.
    options.failBlock = 3;
    options.failBlockSilently = true;
    sim.setFirmwareOptions(options);
    bool silent = false;
    runUpdate("FAIL: Firmware download failed", false, [&] {
        if (silent)
            return;
        for (const drivesim::SdoRecord& r : sim.sdoJournal())
            if (r.write && r.node == kNodeId && r.index == 0x1FFF && r.sub == 5) {
                sim.injectFault(kNodeId, drivesim::Fault::noReply());
                silent = true;
                return;
            }
    });
    ASSERT_TRUE(silent) << "no data block went out";
    EXPECT_EQ(sdoRequests(kNodeId), 0);
    EXPECT_EQ(session().handle(), -1);
    EXPECT_EQ(frame->outputWnd()->description(0), "Device disconnected");
    EXPECT_FALSE(frame->IsTimerSet(IDT_STATUS_POLL));
    sim.clearFaults();
}

INSTANTIATE_TEST_SUITE_P(Transports, FirmwareE2e,
                         ::testing::Values(Transport::Vcan, Transport::Tcp), [](const auto& info) {
                             return info.param == Transport::Vcan ? "Vcan" : "Tcp";
                         });
