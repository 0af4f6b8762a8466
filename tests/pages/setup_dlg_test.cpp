// The set-up view and its tab control over six stand-in pages: which page each message and each
// show reaches, by the selected tab and the connection.
#include "app/session/session_messages.h"
#include "pages/setup_dlg.h"
#include "tests/pages/pages_fixture.h"

#include <QTest>

using namespace app::session;
using namespace app::frame;

using namespace pages;

namespace {

using namespace pagetest;

// Snapshot of one page's counters. A counter that a test leaves at its zero default states that
// the call must not happen. Some tests fill it by position, so the order of the fields matters:
// the sixth is shows, the seventh hides.
struct Calls {
    int refreshReloads = 0, showReloads = 0, monitorStarts = 0, timerStops = 0, halts = 0,
        shows = 0, hides = 0, disconnects = 0;
    bool operator==(const Calls&) const = default;
};

// GoogleTest prints values through this operator, so a failed comparison names each counter
// instead of dumping bytes.
std::ostream& operator<<(std::ostream& os, const Calls& c)
{
    return os << "{refresh " << c.refreshReloads << ", show " << c.showReloads << ", monitor "
              << c.monitorStarts << ", stops " << c.timerStops << ", halts " << c.halts
              << ", shows " << c.shows << ", hides " << c.hides << ", disconnects " << c.disconnects
              << "}";
}

class SetupDlgTest : public PagesTest {
public:
    void SetUp() override
    {
        PagesTest::SetUp();
        view = std::make_unique<CSetupDlg>(host);
        view->OnInitialUpdate();
    }
    void TearDown() override
    {
        view.reset();
        PagesTest::TearDown();
    }
    // The cast is unchecked. It holds for this view because no maker supplies pages of another
    // type.
    SetupPageStandIn& page(int tab) { return *static_cast<SetupPageStandIn*>(view->page(tab)); }
    Calls calls(int tab)
    {
        const SetupPageStandIn& p = page(tab);
        return {p.refreshReloads, p.showReloads, p.monitorStarts, p.timerStops,
                p.halts,          p.shows,       p.hides,         p.disconnects};
    }
    // Building the view already counts one show on the first page, and each tab switch counts
    // more, so tests reset before the step they measure.
    void resetCalls()
    {
        for (int t = 0; t < CSetupDlg::kTabCount; ++t) {
            SetupPageStandIn& p = page(t);
            p.refreshReloads = p.showReloads = p.monitorStarts = p.timerStops = p.halts = 0;
            p.shows = p.hides = p.disconnects = 0;
        }
    }

    std::unique_ptr<CSetupDlg> view;
};

TEST_F(SetupDlgTest, BuildsSixTabsAndShowsTheMotorPage)
{
    const char* titles[] = {"Motor", "Feedback",       "Unit",
                            "Brake", "Current Tuning", "Velocity Tuning"};
    ASSERT_EQ(view->tabs()->count(), 6);
    for (int t = 0; t < 6; ++t)
        EXPECT_EQ(view->tabs()->tabText(t), titles[t]);
    EXPECT_EQ(view->tabs()->shownPage(), 0);
    // The single 1 is the show. Without a connection the first page is neither reloaded nor
    // monitored when the view is built.
    EXPECT_EQ(calls(0), (Calls{0, 0, 0, 0, 0, 1, 0}));
    for (int t = 1; t < 6; ++t)
        EXPECT_EQ(calls(t), Calls{});
}

// Runs 2 connection states by 6 tabs by 5 messages, 60 combinations, and checks all six pages in
// each.
TEST_F(SetupDlgTest, MessagesReachTheSelectedPage)
{
    enum Msg { Refresh, Stop, Halt, Shown, Hidden };
    // The unconnected pass has to come first, because connect() is not undone before the test
    // ends.
    for (bool connected : {false, true}) {
        if (connected)
            connect();
        for (int tab = 0; tab < CSetupDlg::kTabCount; ++tab) {
            for (Msg msg : {Refresh, Stop, Halt, Shown, Hidden}) {
                SCOPED_TRACE(testing::Message()
                             << "connected " << connected << " tab " << tab << " message " << msg);
                // Selecting comes before the reset, since the switch itself adds a show and a hide
                // that do not belong to the message.
                view->tabs()->SetCurSel(tab);
                resetCalls();
                switch (msg) {
                case Refresh: view->OnMessage(WM_VIEW_REFRESH, 0, 0); break;
                case Stop: view->OnMessage(WM_VIEW_STOP, 0, 0); break;
                case Halt: view->OnMessage(WM_VIEW_HALT, 0, 0); break;
                case Shown: view->ShowView(true); break;
                case Hidden: view->ShowView(false); break;
                }
                for (int t = 0; t < CSetupDlg::kTabCount; ++t) {
                    Calls expected;
                    const bool selected = t == tab;
                    if (msg == Refresh && selected && connected)
                        expected.refreshReloads = expected.monitorStarts = 1;
                    if (msg == Shown && selected && connected)
                        expected.showReloads = expected.monitorStarts = 1;
                    // Stopping goes to all pages, selected or not and connected or not, while
                    // starting a monitor is left to the selected page.
                    if (msg == Stop || msg == Hidden)
                        expected.timerStops = 1;
                    // Without a connection every page stops and shows nothing of a drive.
                    if ((msg == Refresh || msg == Shown) && !connected)
                        expected.timerStops = expected.disconnects = 1;
                    // Enabling follows the connection on a refresh or a show; for the other
                    // messages it is not checked here.
                    if (msg == Refresh || msg == Shown) {
                        EXPECT_EQ(page(t).isEnabled(), connected) << "page " << t;
                    }
                    // A halt reaches the selected page even without a connection.
                    if (msg == Halt && selected)
                        expected.halts = 1;
                    EXPECT_EQ(calls(t), expected) << "page " << t;
                }
            }
        }
    }
}

TEST_F(SetupDlgTest, ATabSwitchHidesAndShowsPagesOnce)
{
    resetCalls();
    view->tabs()->setCurrentIndex(4); // as the user's click does
    EXPECT_EQ(calls(0), (Calls{0, 0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(calls(4), (Calls{0, 0, 0, 0, 0, 1, 0}));
    // Selecting the tab that is already shown must not count a second show.
    view->tabs()->SetCurSel(4);
    EXPECT_EQ(calls(4), (Calls{0, 0, 0, 0, 0, 1, 0}));
    // Showing and hiding the whole view tells the pages nothing of it.
    view->ShowView(true);
    view->ShowView(false);
    EXPECT_EQ(calls(4).shows, 1);
    EXPECT_EQ(calls(4).hides, 0);
}

TEST_F(SetupDlgTest, SetCurSelClamps)
{
    // With six tabs 17 ends at 5 and -3 at 0. The tab index and the shown page are both checked,
    // because a clamp on one alone would leave them apart.
    view->tabs()->SetCurSel(17);
    EXPECT_EQ(view->tabs()->currentIndex(), 5);
    EXPECT_EQ(view->tabs()->shownPage(), 5);
    view->tabs()->SetCurSel(-3);
    EXPECT_EQ(view->tabs()->currentIndex(), 0);
    EXPECT_EQ(view->tabs()->shownPage(), 0);
}

TEST_F(SetupDlgTest, PagesComeFromTheMakerAndStandInsFillTheRest)
{
    std::vector<int> made;
    CSetupDlg custom(host, nullptr, [&](int tab, ViewHost&, QWidget* parent) -> SetupPage* {
        made.push_back(tab);
        return tab == 2 ? new SetupPageStandIn("custom unit", parent) : nullptr;
    });
    custom.OnInitialUpdate();
    EXPECT_EQ(made, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    // The accessible name is the tab's title, not the "custom unit" given to the constructor.
    EXPECT_EQ(custom.page(2)->accessibleName(), "Unit");
    EXPECT_EQ(custom.tabs()->count(), 6);
}

TEST_F(SetupDlgTest, EnterAndEscapeDoNothing)
{
    view->ShowView(true);
    // Qt passes a key that a widget ignores on to its parent, so keys sent to the page also test
    // what lies above it.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape})
        QTest::keyClick(view->page(0), key);
    EXPECT_TRUE(view->IsViewShown());
    EXPECT_TRUE(view->isVisible());
}

} // namespace
