// The real library scans a TCP peer that never answers: the open takes its time per node id on a
// worker while the main window keeps painting, then the program stays usable without drives.
#include "app/session/drive_session.h"
#include "app/settings/app_ini.h"
#include "app/session/library_drive_bus.h"
#include "app/frame/main_frame.h"
#include "app/frame/norvak_torvane_app.h"
#include "app/frame/resource_ids.h"
#include "drivemodel/device_manager.h"
#include "drivemodel/drive_bus.h"
#include "framework/prompter.h"
#include "framework/ribbon.h"
#include "framework/status_bar.h"
#include "tests/framework/qt_test_env.h"
#include "tests/platform/net/loopback_peer.h"

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QProgressDialog>
#include <QSettings>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

using namespace app::settings;
using namespace app::session;
using namespace app::frame;

namespace {

// Counts the paint events of one widget.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

} // namespace

TEST(SilentScanE2e, SilentTcpPeerKeepsTheWindowPaintingWhileTheScanRuns)
{
    trelm::testing::LoopbackPeer silent; // accepts the connection, never answers
    fw::ScriptedPrompter prompter{[](const QString& m) { ADD_FAILURE() << m.toStdString(); }};
    fw::TimerHost::SetManualTimers(true);
    fw::setPrompter(&prompter);
    QSettings().clear();
    const QString iniPath = testenv::tempRoot() + "/Workspace-silent.ini";
    QFile::remove(iniPath);
    auto ini = std::make_unique<CAppIni>(iniPath.toLocal8Bit().constData());
    g_appIni = ini.get();
    auto app = std::make_unique<CNorvakTorvaneApp>();
    ASSERT_TRUE(app->InitInstance());
    CMainFrame* frame = app->mainFrame();
    DriveSession& session = frame->session();
    InstallLibraryDriveBus(session);

    PaintCounter counter;
    frame->installEventFilter(&counter);
    int ticks = 0;
    bool busyShown = false;
    QTimer painter;
    QObject::connect(&painter, &QTimer::timeout, [&] {
        ++ticks;
        frame->update();
        auto* busy = frame->findChild<QProgressDialog*>(QString(), Qt::FindDirectChildrenOnly);
        busyShown = busyShown
                    || (busy && busy->isVisible() && busy->labelText() == "Scanning node ids 1..3");
    });
    painter.start(20);

    ConnectionSettings s;
    s.kind = drivemodel::kLinkTcp;
    s.ipAddress = "127.0.0.1";
    s.tcpPort = silent.port();
    s.firstNodeId = 1;
    s.lastNodeId = 3;
    frame->setConnectionSettings(s);
    session.setReconnectAfterUpdate(true);
    frame->OnConnect();
    session.setReconnectAfterUpdate(false);
    painter.stop();

    EXPECT_TRUE(busyShown);
    EXPECT_GT(ticks, 10);         // the scan took its time, and the event loop ran through it
    EXPECT_GT(counter.paints, 5); // the window painted while it ran
    EXPECT_TRUE(session.drives().empty());
    EXPECT_FALSE(frame->IsTimerSet(IDT_STATUS_POLL));
    EXPECT_TRUE(frame->ribbon()->isEnabled());
    frame->OnDisconnect();
    EXPECT_EQ(session.handle(), -1);

    frame->removeEventFilter(&counter);
    app.reset();
    drivemodel::setDriveBus(nullptr);
    drivemodel::setAppConnectionHandleProvider({});
    g_appIni = nullptr;
    ini.reset();
    fw::setPrompter(nullptr);
    fw::TimerHost::SetManualTimers(false);
    EXPECT_TRUE(prompter.allAnswered());
}
