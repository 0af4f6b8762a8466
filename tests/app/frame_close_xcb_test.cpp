// The window manager's close of the main window during the connect scan, on a real X server (run
// under xvfb-run with QT_QPA_PLATFORM=xcb; skipped where no X server answers): it reaches the
// frame, is remembered, and closes the main window (so the program) when the scan ends.
#include "app/frame/main_frame.h"
#include "app/session/drive_session.h"
#include "framework/status_bar.h"
#include "tests/app/dialog_fixture.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QTest>
#include <QTimer>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

xcb_atom_t internAtom(xcb_connection_t* connection, const char* name)
{
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// Sends the window what a window manager sends for its title bar's close button or Alt+F4.
void sendDeleteWindow(const QWidget& window)
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    ASSERT_NE(x11, nullptr);
    xcb_connection_t* connection = x11->connection();
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = static_cast<xcb_window_t>(window.winId());
    event.type = internAtom(connection, "WM_PROTOCOLS");
    event.data.data32[0] = internAtom(connection, "WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(connection, 0, event.window, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(connection);
}

class FrameCloseXcbTest : public apptest::DialogFixture {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != "xcb")
            GTEST_SKIP() << "no X server";
        DialogFixture::SetUp();
    }
};

} // namespace

TEST_F(FrameCloseXcbTest, WindowManagersCloseDuringTheScanClosesTheProgramWhenItEnds)
{
    apptest::ScanGate gate(lib);
    QApplication::setQuitOnLastWindowClosed(false);
    frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));

    // The user closes the window once the scan runs; the scan ends when the frame has taken the
    // close, or after 2 s without it.
    int ticks = 0;
    bool sent = false;
    bool taken = false;
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        ++ticks;
        if (!sent && ticks >= 3) {
            EXPECT_EQ(QGuiApplication::modalWindow(), nullptr);
            sendDeleteWindow(*frame);
            sent = true;
            return;
        }
        taken =
            taken || frame->ribbonStatusBar()->element(0)->text() == "Closing when the scan ends";
        if (taken || ticks > 400)
            gate.release();
    });
    user.start(5);
    runConnect(0x10000001);
    user.stop();

    EXPECT_TRUE(sent);
    EXPECT_TRUE(taken) << "the close reached the frame during the scan";
    EXPECT_TRUE(QTest::qWaitFor([&] { return !frame->isVisible(); }, 2000));
    EXPECT_EQ(lib.closes, std::vector<int>{0}) << "the new connection closed with it";
    EXPECT_TRUE(session().drives().empty());
    QApplication::setQuitOnLastWindowClosed(true);
}
