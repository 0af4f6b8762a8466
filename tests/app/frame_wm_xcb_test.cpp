// The main window under a window manager (openbox, started by the test) on a real X server of
// 1600 x 900 (run under xvfb-run with QT_QPA_PLATFORM=xcb; skipped where no X server answers): the
// window manager frames the window after it shows, and the whole frame, title bar and borders
// included, ends within the screen and stays there, at a first start and after a restart from
// the layout the user left past the screen's edges (dragged there by its title bar).
#include "tests/app/frame_start_fixture.h"

#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

using namespace app::frame;

namespace {

template <typename T> using XcbReply = std::unique_ptr<T, decltype(&std::free)>;

xcb_connection_t* xcbConnection()
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// The window that owns the selection a window manager takes (none before one runs).
xcb_window_t windowManagerOwner()
{
    xcb_connection_t* c = xcbConnection();
    const char* name = "WM_S0";
    XcbReply<xcb_intern_atom_reply_t> atom(
        xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr),
        &std::free);
    if (!atom)
        return XCB_WINDOW_NONE;
    XcbReply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr),
        &std::free);
    return owner ? owner->owner : xcb_window_t{XCB_WINDOW_NONE};
}

// What the screen shows of the window: the outermost window below the root that holds it (the
// window manager's frame, or the window itself while unframed), in root coordinates.
std::optional<QRect> shownFrame(const QWidget& window)
{
    xcb_connection_t* c = xcbConnection();
    xcb_window_t w = static_cast<xcb_window_t>(window.winId());
    for (int depth = 0; depth < 16; ++depth) {
        XcbReply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr), &std::free);
        if (!tree)
            return std::nullopt;
        if (tree->parent == tree->root) {
            XcbReply<xcb_get_geometry_reply_t> g(
                xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr), &std::free);
            if (!g)
                return std::nullopt;
            const int border = g->border_width;
            return QRect(g->x, g->y, g->width + 2 * border, g->height + 2 * border);
        }
        w = tree->parent;
    }
    return std::nullopt;
}

std::string describe(const std::optional<QRect>& r)
{
    if (!r)
        return "no frame";
    return "(" + std::to_string(r->left()) + "," + std::to_string(r->top()) + ") to ("
           + std::to_string(r->right() + 1) + "," + std::to_string(r->bottom() + 1) + ")";
}

class FrameWindowManagerTest : public apptest::FrameStartFixture {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != "xcb")
            GTEST_SKIP() << "no X server";
        ASSERT_NE(xcbConnection(), nullptr);
        ASSERT_EQ(windowManagerOwner(), xcb_window_t{XCB_WINDOW_NONE})
            << "the test's own X server runs no window manager yet";
        const QString openbox = QStandardPaths::findExecutable("openbox");
        ASSERT_FALSE(openbox.isEmpty()) << "openbox is missing (scripts/install-deps)";
        // Its home and configuration are the test's (the test environment sets them).
        m_wm.setProgram(openbox);
        m_wm.setArguments({"--sm-disable"});
        m_wm.setProcessChannelMode(QProcess::ForwardedChannels);
        m_wm.start();
        ASSERT_TRUE(m_wm.waitForStarted(5000));
        ASSERT_TRUE(QTest::qWaitFor(
            [] { return windowManagerOwner() != xcb_window_t{XCB_WINDOW_NONE}; }, 10000))
            << "openbox manages the screen";
        QTest::qWait(200); // the window manager's hints reach Qt
        ASSERT_EQ(QGuiApplication::primaryScreen()->availableGeometry(), kScreen);
        startClean("Workspace-wm.ini");
    }
    void TearDown() override
    {
        FrameStartFixture::TearDown();
        if (m_wm.state() != QProcess::NotRunning) {
            m_wm.terminate();
            if (!m_wm.waitForFinished(5000))
                m_wm.kill();
            m_wm.waitForFinished(5000);
        }
    }

    // Starts the program, waits until the window manager has framed the window, and gives the
    // program time to answer; the frame on the screen then.
    std::optional<QRect> startFramed()
    {
        CMainFrame* frame = launch();
        if (!frame)
            return std::nullopt;
        EXPECT_TRUE(QTest::qWaitForWindowExposed(frame, 10000));
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                const std::optional<QRect> shown = shownFrame(*frame);
                return shown && shown->size() != frame->size();
            },
            10000))
            << "openbox framed the window";
        // Long enough for any fit, and to see that the frame stays where the fit put it.
        (void)QTest::qWaitFor(
            [&] { return kScreen.contains(shownFrame(*frame).value_or(QRect())); }, 3000);
        QTest::qWait(500);
        return shownFrame(*frame);
    }

    // A drag with the mouse's first button, as the user moves a window by its title bar.
    static void drag(QPoint from, QPoint to)
    {
        const QString xdotool = QStandardPaths::findExecutable("xdotool");
        ASSERT_FALSE(xdotool.isEmpty()) << "xdotool is missing (scripts/install-deps)";
        const QPoint half = (from + to) / 2;
        auto n = [](int v) { return QString::number(v); };
        ASSERT_EQ(QProcess::execute(xdotool, {"mousemove", n(from.x()), n(from.y()), "mousedown",
                                              "1", "sleep", "0.2", "mousemove", n(half.x()),
                                              n(half.y()), "sleep", "0.2", "mousemove", n(to.x()),
                                              n(to.y()), "sleep", "0.2", "mouseup", "1"}),
                  0);
    }

    static inline const QRect kScreen{0, 0, 1600, 900};
    QProcess m_wm;
};

TEST_F(FrameWindowManagerTest, TheWholeFrameLiesWithinTheScreenAtAFirstStartAndAfterARestore)
{
    // A first start, with no saved layout: as large as the screen lets the whole frame be.
    const std::optional<QRect> first = startFramed();
    ASSERT_TRUE(first);
    EXPECT_TRUE(kScreen.contains(*first)) << describe(first);
    EXPECT_EQ(first->size(), kScreen.size()) << describe(first);

    // The user makes the window smaller, drags it by its title bar past the right and bottom
    // edges, and closes the program, which keeps the layout.
    CMainFrame* frame = m_app->mainFrame();
    frame->setGeometry(600, 350, 1250, 700);
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame->size() == QSize(1250, 700); }, 5000));
    QTest::qWait(200);
    const std::optional<QRect> before = shownFrame(*frame);
    ASSERT_TRUE(before);
    const QPoint title(before->center().x(), before->top() + 8);
    ASSERT_NO_FATAL_FAILURE(drag(title, title + QPoint(300, 200)));
    // The program learns where the window went.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return frame->frameGeometry().topLeft() == shownFrame(*frame)->topLeft(); }, 5000));
    ASSERT_FALSE(kScreen.contains(*shownFrame(*frame)))
        << "the user's frame reaches past the screen: " << describe(shownFrame(*frame));
    m_app.reset();

    const std::optional<QRect> second = startFramed();
    ASSERT_TRUE(second);
    EXPECT_TRUE(kScreen.contains(*second)) << describe(second);
    // Only moved: the user's size fits.
    EXPECT_EQ(m_app->mainFrame()->size(), QSize(1250, 700));
}

} // namespace
