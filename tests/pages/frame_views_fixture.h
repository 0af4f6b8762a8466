#pragma once
// The program's main frame with the four drive views, made as the program makes it, over a
// settings file of the test's own. The session's library is whatever the test set before.
#include "app/frame/main_frame.h"
#include "app/frame/norvak_torvane_app.h"
#include "app/settings/app_ini.h"
#include "pages/drive_views.h"
#include "scope/scope_dlg.h"
#include "tests/framework/qt_test_env.h"
#include "tests/pages/pages_fixture.h"

#include <QFile>
#include <QSettings>
#include <QString>

#include <memory>

namespace pagetest {

class FrameViewsFixture : public PagesTest {
public:
    // The views work on the frame's session.
    app::session::DriveSession& session() override { return frame->session(); }

    void startFrame(const char* iniName)
    {
        QSettings().clear();
        iniPath = testenv::tempRoot() + "/" + iniName;
        QFile::remove(iniPath);
        ini = std::make_unique<app::settings::CAppIni>(iniPath.toLocal8Bit().constData());
        app::settings::g_appIni = ini.get();
        app::frame::FrameParts parts;
        parts.makeView = [](int index, app::frame::ViewHost& h, QWidget* parent) {
            return pages::MakeDriveView(index, h, parent);
        };
        if (withScopePane)
            parts.makeScopePane = [](const app::frame::ScopeCaptureSettings& capture,
                                     app::session::DriveSession& s, QWidget* parent) {
                return new scope::CScopeDlg(capture, s, parent);
            };
        app = std::make_unique<app::frame::CNorvakTorvaneApp>(parts);
        ASSERT_TRUE(app->InitInstance());
        frame = app->mainFrame();
    }
    void stopFrame()
    {
        app.reset();
        app::settings::g_appIni = nullptr;
        ini.reset();
    }

    bool withScopePane = false; // the program's scope pane, else the placeholder
    QString iniPath;
    std::unique_ptr<app::settings::CAppIni> ini;
    std::unique_ptr<app::frame::CNorvakTorvaneApp> app;
    app::frame::CMainFrame* frame = nullptr;
};

} // namespace pagetest
