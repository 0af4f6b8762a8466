// The main frame with the drive views: the views it makes, the explicit show and hide on a view
// switch, and the frame's unit texts reaching the views.
#include "app/app_ini.h"
#include "app/frame_messages.h"
#include "app/main_frame.h"
#include "app/norvak_app.h"
#include "pages/drive_views.h"
#include "pages/io_monitor_dlg.h"
#include "pages/motion_dlg.h"
#include "pages/motion_list_dlg.h"
#include "tests/framework/qt_test_env.h"
#include "tests/pages/pages_fixture.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QTabWidget>
#include <QLabel>
#include <QSettings>
#include <QTest>

namespace {

using namespace pagetest;

class FrameViewsTest : public PagesTest {
public:
    void SetUp() override
    {
        PagesTest::SetUp();
        QSettings().clear();
        iniPath = testenv::tempRoot() + "/Workspace-views.ini";
        QFile::remove(iniPath);
        ini = std::make_unique<CAppIni>(iniPath.toLocal8Bit().constData());
        g_appIni = ini.get();
        FrameParts parts;
        parts.makeView = [](int index, ViewHost& h, QWidget* parent) {
            return pages::MakeDriveView(index, h, parent);
        };
        app = std::make_unique<CNorvakTorvaneApp>(parts);
        ASSERT_TRUE(app->InitInstance());
        frame = app->mainFrame();
    }
    void TearDown() override
    {
        app.reset();
        g_appIni = nullptr;
        ini.reset();
        PagesTest::TearDown();
    }

    QString iniPath;
    std::unique_ptr<CAppIni> ini;
    std::unique_ptr<CNorvakTorvaneApp> app;
    CMainFrame* frame = nullptr;
};

TEST_F(FrameViewsTest, TheFrameMakesTheFourDriveViews)
{
    EXPECT_NE(dynamic_cast<CMotionDlg*>(frame->view(0)), nullptr);
    EXPECT_NE(dynamic_cast<CSetupDlg*>(frame->view(1)), nullptr);
    EXPECT_NE(dynamic_cast<CIOMonitorDlg*>(frame->view(2)), nullptr);
    EXPECT_NE(dynamic_cast<CMotionListDlg*>(frame->view(3)), nullptr);
    EXPECT_EQ(frame->view(3)->objectName(), "CMotionListDlg");
    EXPECT_TRUE(frame->view(0)->IsViewShown());
    for (int i = 1; i < 4; ++i)
        EXPECT_FALSE(frame->view(i)->IsViewShown());
}

TEST_F(FrameViewsTest, SwitchingViewsShowsAndHidesThemExplicitly)
{
    connect();
    auto* motion = static_cast<CMotionDlg*>(frame->view(0));
    auto* io = static_cast<CIOMonitorDlg*>(frame->view(2));
    frame->SwitchView(2);
    EXPECT_FALSE(motion->IsViewShown());
    EXPECT_TRUE(io->IsViewShown());
    EXPECT_TRUE(io->IsTimerSet(IDT_IO_MONITOR));
    frame->SwitchView(0);
    EXPECT_FALSE(io->IsTimerSet(IDT_IO_MONITOR));
    EXPECT_TRUE(motion->IsTimerSet(IDT_MOTION_REFRESH));
    // Minimising and restoring the window is no view switch: the timers go on.
    frame->show();
    frame->showMinimized();
    QCoreApplication::processEvents();
    frame->showNormal();
    QCoreApplication::processEvents();
    EXPECT_TRUE(motion->IsTimerSet(IDT_MOTION_REFRESH));
    EXPECT_TRUE(motion->IsViewShown());
}

TEST_F(FrameViewsTest, ViewsShowTheFramesUnitTexts)
{
    frame->SwitchView(2);
    frame->SwitchView(0);
    auto* motion = static_cast<CMotionDlg*>(frame->view(0));
    EXPECT_EQ(motion->control<QLabel>(1071)->text(), frame->unitTexts().position);
}

TEST_F(FrameViewsTest, EveryControlOfTheViewsHasAnAccessibleName)
{
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(frame->view(i)->objectName().toStdString());
        int controls = 0;
        for (QWidget* w : frame->view(i)->findChildren<QWidget*>()) {
            const bool control = qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w)
                                 || qobject_cast<QAbstractButton*>(w)
                                 || qobject_cast<QTabWidget*>(w)
                                 || w->objectName().startsWith("id");
            // The line edit inside an editable combo box is named by the combo box.
            if (!control || qobject_cast<QComboBox*>(w->parentWidget()))
                continue;
            ++controls;
            EXPECT_FALSE(w->accessibleName().isEmpty())
                << w->metaObject()->className() << " " << w->objectName().toStdString();
        }
        // A view that made no control would pass the loop above without a check.
        EXPECT_GE(controls, 5);
    }
}

} // namespace
