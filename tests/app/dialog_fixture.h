#pragma once
// The program on a scripted library and a recording drive bus, for the tests of the object list
// and the parameter dialog: connect a device of a product code, fill the library's object store
// from the drive objects' lists, run row jobs to their end.
#include "app/settings/app_ini.h"
#include "app/session/connect_dlg.h"
#include "app/frame/main_frame.h"
#include "app/frame/norvak_torvane_app.h"
#include "app/frame/output_wnd.h"
#include "app/parameters/row_job.h"
#include "app/session/drive_session.h"
#include "drivemodel/device_manager.h"
#include "drivemodel/testing/recording_drive_bus.h"
#include "framework/prompter.h"
#include "tests/app/fake_comm_library.h"
#include "tests/framework/qt_test_env.h"

#include <QFile>
#include <QSettings>

#include <gtest/gtest.h>

#include <memory>

namespace apptest {

class DialogFixture : public ::testing::Test {
protected:
    // The session of the frame under test.
    app::session::DriveSession& session() const { return frame->session(); }
    void SetUp() override
    {
        fw::TimerHost::SetManualTimers(true);
        fw::setPrompter(&prompter);
        QSettings().clear();
        iniPath = testenv::tempRoot() + "/Workspace-dialogs.ini";
        QFile::remove(iniPath);
        ini = std::make_unique<app::settings::CAppIni>(iniPath.toLocal8Bit().constData());
        app::settings::g_appIni = ini.get();
        app::session::setCommLibrary(&lib);
        drivemodel::setDriveBus(&bus);
        app::session::setServoSleep([](int) {});
        app::parameters::RowJob::SetRowsPerSlice(0);
        app = std::make_unique<app::frame::CNorvakTorvaneApp>();
        ASSERT_TRUE(app->InitInstance());
        frame = app->mainFrame();
        drivemodel::setAppConnectionHandleProvider(
            [handle = session().sharedHandle()] { return handle->load(); });
    }
    void TearDown() override
    {
        app.reset();
        app::parameters::RowJob::SetRowsPerSlice(0);
        app::session::setServoSleep(nullptr);
        drivemodel::setDriveBus(nullptr);
        drivemodel::setAppConnectionHandleProvider({});
        app::session::setCommLibrary(nullptr);
        app::settings::g_appIni = nullptr;
        ini.reset();
        fw::setPrompter(nullptr);
        fw::TimerHost::SetManualTimers(false);
        EXPECT_TRUE(prompter.allAnswered());
    }

    // Connects one device of a product code over TCP or CAN.
    void connect(uint32_t productCode, drivemodel::LinkKind kind = drivemodel::kLinkTcp)
    {
        runConnect(productCode, kind);
        ASSERT_FALSE(session().drives().empty());
    }
    // The frame's connect command with one device of a product code, without the dialog.
    void runConnect(uint32_t productCode, drivemodel::LinkKind kind = drivemodel::kLinkTcp)
    {
        lib.nodes = {FakeNode{productCode}};
        app::session::ConnectionSettings s;
        s.kind = kind;
        s.ipAddress = "127.0.0.1";
        s.tcpPort = 4000;
        frame->setConnectionSettings(s);
        session().setReconnectAfterUpdate(true);
        frame->OnConnect();
        session().setReconnectAfterUpdate(false);
    }

    // Puts every entry of every axis's object list into the store, each with a value that fits
    // its read type and differs from object to object; the identity stays the node's.
    void fillStore()
    {
        for (const auto& d : session().drives()) {
            for (const CanOpenSdoInfo& e : *d->GetObjectList(0)) {
                if (e.m_index != 0x1018)
                    lib.setObject(0, e.m_index, e.m_subIndex, sampleValue(e));
            }
        }
    }
    static uint32_t sampleValue(const CanOpenSdoInfo& e)
    {
        const uint32_t seed = (e.m_index * 7u + e.m_subIndex) & 0x7F;
        switch (e.m_readType) {
        case 1: return static_cast<uint32_t>(-static_cast<int32_t>(seed)) & 0xFF;
        case 4: return static_cast<uint32_t>(-static_cast<int32_t>(seed * 3)) & 0xFFFF;
        case 7: return static_cast<uint32_t>(-static_cast<int32_t>(seed * 100000));
        default: return seed + 1;
        }
    }

    // Fires a job's timer until it ends; the number of slices.
    static int runJob(app::parameters::RowJob& job, int limit = 100000)
    {
        int slices = 0;
        while (job.Running() && slices < limit) {
            job.FireTimer(job.timerId());
            ++slices;
        }
        return slices;
    }

    fw::ScriptedPrompter prompter{[](const QString& m) { ADD_FAILURE() << m.toStdString(); }};
    QString iniPath;
    std::unique_ptr<app::settings::CAppIni> ini;
    FakeCommLibrary lib;
    drivemodel::testing::RecordingDriveBus bus;
    std::unique_ptr<app::frame::CNorvakTorvaneApp> app;
    app::frame::CMainFrame* frame = nullptr;
};

} // namespace apptest
