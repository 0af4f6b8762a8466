// The main window on a screen no larger than its 1600 x 900 (TRELM_TEST_SCREEN, set for this
// program): the whole frame, decorations included, lies within the screen's available area as
// it opens and after a saved layout that lay elsewhere is restored.
#include "framework/status_bar.h"
#include "tests/app/frame_start_fixture.h"

#include <QApplication>
#include <QScreen>

#include <gtest/gtest.h>

using namespace app::frame;

namespace {

class FrameScreenTest : public apptest::FrameStartFixture {
protected:
    void SetUp() override
    {
        startClean("Workspace-screen.ini");
        // The screen this program was given: below a top panel, right of another screen.
        ASSERT_EQ(QGuiApplication::primaryScreen()->availableGeometry(), kScreen);
    }
    CMainFrame* start()
    {
        CMainFrame* frame = launch();
        QApplication::processEvents();
        return frame;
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
