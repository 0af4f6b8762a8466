#pragma once
// The program started and closed as a user does, on a clean settings file, with manual timers
// and a scripted prompter: for the tests of where the main window opens and what a restart keeps.
#include "app/frame/main_frame.h"
#include "app/frame/norvak_torvane_app.h"
#include "app/settings/app_ini.h"
#include "framework/prompter.h"
#include "framework/timer_host.h"
#include "tests/framework/qt_test_env.h"

#include <QFile>
#include <QSettings>

#include <gtest/gtest.h>

#include <memory>

namespace apptest {

class FrameStartFixture : public ::testing::Test {
protected:
    // A clean settings file of this name in the test's folder.
    void startClean(const QString& iniName)
    {
        fw::TimerHost::SetManualTimers(true);
        fw::setPrompter(&m_prompter);
        QSettings().clear();
        const QString ini = testenv::tempRoot() + "/" + iniName;
        QFile::remove(ini);
        m_ini = std::make_unique<app::settings::CAppIni>(ini.toLocal8Bit().constData());
        app::settings::g_appIni = m_ini.get();
    }
    void TearDown() override
    {
        m_app.reset();
        app::settings::g_appIni = nullptr;
        m_ini.reset();
        fw::setPrompter(nullptr);
        fw::TimerHost::SetManualTimers(false);
        QSettings().clear();
    }
    // The program's start: the main window made, its layout restored and shown.
    app::frame::CMainFrame* launch()
    {
        m_app = std::make_unique<app::frame::CNorvakTorvaneApp>();
        EXPECT_TRUE(m_app->InitInstance());
        return m_app->mainFrame();
    }

    fw::ScriptedPrompter m_prompter{[](const QString& m) { ADD_FAILURE() << m.toStdString(); }};
    std::unique_ptr<app::settings::CAppIni> m_ini;
    std::unique_ptr<app::frame::CNorvakTorvaneApp> m_app;
};

} // namespace apptest
