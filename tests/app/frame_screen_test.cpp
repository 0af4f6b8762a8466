// The main window on a screen no larger than its 1600 x 900 (TRELM_TEST_SCREEN, set for this
// program): the whole frame, decorations included, lies within the screen's available area as
// it opens and after a saved layout that lay elsewhere is restored.
#include "app/frame/main_frame.h"
#include "app/frame/norvak_torvane_app.h"
#include "app/settings/app_ini.h"
#include "framework/prompter.h"
#include "framework/status_bar.h"
#include "framework/timer_host.h"
#include "tests/framework/qt_test_env.h"

#include <QApplication>
#include <QFile>
#include <QScreen>
#include <QSettings>

#include <gtest/gtest.h>

#include <memory>

using namespace app::frame;

namespace {

class FrameScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fw::TimerHost::SetManualTimers(true);
        fw::setPrompter(&m_prompter);
        QSettings().clear();
        const QString ini = testenv::tempRoot() + "/Workspace-screen.ini";
        QFile::remove(ini);
        m_ini = std::make_unique<app::settings::CAppIni>(ini.toLocal8Bit().constData());
        app::settings::g_appIni = m_ini.get();
        // The screen this program was given: below a top panel, right of another screen.
        ASSERT_EQ(QGuiApplication::primaryScreen()->availableGeometry(), kScreen);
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
    CMainFrame* start()
    {
        m_app = std::make_unique<CNorvakTorvaneApp>();
        EXPECT_TRUE(m_app->InitInstance());
        QApplication::processEvents();
        return m_app->mainFrame();
    }
    // The whole frame and the status bar lie within the screen.
    static void expectWithinScreen(CMainFrame* frame)
    {
        ASSERT_NE(frame, nullptr);
        EXPECT_TRUE(kScreen.contains(frame->frameGeometry()))
            << frame->frameGeometry().x() << "," << frame->frameGeometry().y() << " "
            << frame->frameGeometry().width() << "x" << frame->frameGeometry().height();
        const QRect bar(frame->ribbonStatusBar()->mapToGlobal(QPoint(0, 0)),
                        frame->ribbonStatusBar()->size());
        EXPECT_TRUE(kScreen.contains(bar)) << bar.y() << "+" << bar.height();
    }

    static inline const QRect kScreen{1920, 28, 1600, 900};
    fw::ScriptedPrompter m_prompter{[](const QString& m) { ADD_FAILURE() << m.toStdString(); }};
    std::unique_ptr<app::settings::CAppIni> m_ini;
    std::unique_ptr<CNorvakTorvaneApp> m_app;
};

TEST_F(FrameScreenTest, TheWholeFrameOpensWithinTheScreen)
{
    CMainFrame* frame = start();
    ASSERT_NO_FATAL_FAILURE(expectWithinScreen(frame));
    // As large as the screen lets it be.
    EXPECT_EQ(frame->frameGeometry().size(), kScreen.size());
}

// Layouts saved on a larger screen: at its origin, far right and down, and larger than this one.
TEST_F(FrameScreenTest, ARestoredLayoutIsKeptWithinTheScreen)
{
    for (const QRect saved :
         {QRect(0, 0, 1600, 900), QRect(3000, 800, 1300, 700), QRect(1930, 40, 2400, 1350)}) {
        SCOPED_TRACE(saved.x());
        {
            // A frame placed where the saved layout had it, saved as the program does at its end.
            CMainFrame* frame = start();
            ASSERT_NE(frame, nullptr);
            frame->setMinimumSize(1, 1);
            frame->setGeometry(saved);
            m_app.reset();
        }
        CMainFrame* frame = start();
        ASSERT_NO_FATAL_FAILURE(expectWithinScreen(frame));
        m_app.reset();
    }
}

} // namespace
