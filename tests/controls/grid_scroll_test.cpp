/*
 * Checks when the scroll bars show, how far each kind of step scrolls and which cell ends up at
 * the top left. CountingGrid counts its paint passes and scroll steps before passing them on to
 * CGridCtrl, so tests can tell that something did not happen. Counting builds such a grid with 20
 * pixel cells, and Settle lets pending events run before a paint count is read or reset. The last
 * test compares the grid with a plain walk over its sizes after random changes.
 */
#include "tests/controls/grid_test_support.h"

#include <QScrollBar>
#include <QWheelEvent>

#include <random>

#include <random>

using namespace gridtest;

namespace {

// Counts paint passes and scroll steps.
class CountingGrid : public CGridCtrl {
public:
    using CGridCtrl::CGridCtrl;
    int draws = 0;
    int hScrolls = 0;
    int vScrolls = 0;
    void OnDraw(GridDC* pDC) override
    {
        ++draws;
        CGridCtrl::OnDraw(pDC);
    }
    void OnHScroll(int code, int pos = 0) override
    {
        ++hScrolls;
        CGridCtrl::OnHScroll(code, pos);
    }
    void OnVScroll(int code, int pos = 0) override
    {
        ++vScrolls;
        CGridCtrl::OnVScroll(code, pos);
    }
};

// The bars are reset last, once the cell sizes and the client size are final, because both decide
// whether a bar is needed and how far it goes.
std::unique_ptr<CountingGrid> Counting(int rows, int cols, int fixedRows, int fixedCols,
                                       int clientW, int clientH)
{
    auto grid = std::make_unique<CountingGrid>(rows, cols, fixedRows, fixedCols);
    for (int c = 0; c < cols; ++c)
        grid->SetColumnWidth(c, 20);
    for (int r = 0; r < rows; ++r)
        grid->SetRowHeight(r, 20);
    grid->show();
    SetClientSize(*grid, clientW, clientH);
    grid->ResetScrollBars();
    return grid;
}

// Several rounds, so that a repaint or layout queued while handling one event is also done before
// the caller goes on.
void Settle()
{
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
}

} // namespace

TEST(GridScroll, BarsFollowTheContentExactly)
{
    struct Case {
        const char* what;
        int rows;
        int cols;
        int extraWidth; // added to the last column
        bool h;
        bool v;
    };
    // Five lines of 20 fill the 100 pixels exactly. At 101 the horizontal bar appears and takes
    // height from the five rows, which then need the vertical bar. Three rows need only 60 pixels
    // and leave room for it.
    const Case cases[] = {
        {"exact fit", 5, 5, 0, false, false},
        {"one pixel wider: both, the first bar taking the room of the rows", 5, 5, 1, true, true},
        {"one pixel wider with room below", 3, 5, 1, true, false},
        {"one row more", 6, 4, 0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto grid = MakeGrid(c.rows, c.cols, 0, 0, 20, 20, 100, 100);
        grid->SetColumnWidth(c.cols - 1, 20 + c.extraWidth);
        // The grid's own record and the visible Qt bars must agree, so both are checked.
        EXPECT_EQ(grid->IsHScrollShown(), c.h);
        EXPECT_EQ(grid->IsVScrollShown(), c.v);
        EXPECT_EQ(grid->horizontalScrollBar()->isVisible(), c.h);
        EXPECT_EQ(grid->verticalScrollBar()->isVisible(), c.v);
    }
}

TEST(GridScroll, HeaderBandsFillingTheWindowHideBothBarsAndABarReturnsLater)
{
    auto grid = MakeGrid(20, 20, 1, 1, 20, 20, 100, 100);
    EXPECT_TRUE(grid->IsHScrollShown());
    EXPECT_TRUE(grid->IsVScrollShown());
    // The header row alone is now taller than the 100 pixel client, so no scrolling cell has room
    // and neither bar has anything to move.
    grid->SetRowHeight(0, 120);
    EXPECT_FALSE(grid->IsHScrollShown());
    EXPECT_FALSE(grid->IsVScrollShown());
    EXPECT_FALSE(grid->verticalScrollBar()->isVisible());
    // Once there is room again, the bars the content needs come back.
    grid->SetRowHeight(0, 20);
    EXPECT_TRUE(grid->IsHScrollShown());
    EXPECT_TRUE(grid->IsVScrollShown());
    EXPECT_TRUE(grid->verticalScrollBar()->isVisible());

    auto small = MakeGrid(3, 20, 1, 1, 20, 20, 100, 100);
    small->SetColumnWidth(0, 150);
    EXPECT_FALSE(small->IsHScrollShown());
    SetClientSize(*small, 400, 100); // room again: 150 + 19 x 20 still needs the bar
    EXPECT_TRUE(small->IsHScrollShown());
}

TEST(GridScroll, LastRowIsReachableAndStepsStopAtTheEnds)
{
    auto grid = Counting(21, 3, 1, 0, 100, 100);
    ASSERT_TRUE(grid->IsVScrollShown());
    ASSERT_FALSE(grid->IsHScrollShown());
    // The header stays in place, so a page is the 80 pixels below it. The 20 scrolling rows take
    // 400 pixels, which makes the furthest position 400 - 80 = 320.
    const int page = 100 - 20;
    EXPECT_EQ(grid->GetScrollMax(SB_VERT), 20 * 20 - page);

    grid->OnVScroll(SB_LINEUP); // at the first scrolling row already
    EXPECT_EQ(grid->GetScrollPosition(SB_VERT), 0);
    grid->OnVScroll(SB_LINEDOWN);
    EXPECT_EQ(grid->GetTopLeftScrollingCell().row, 2);
    grid->OnVScroll(SB_LINEUP);
    EXPECT_EQ(grid->GetScrollPosition(SB_VERT), 0);
    EXPECT_EQ(grid->GetTopLeftScrollingCell().row, 1);

    // From 290 a whole page would lead to 370, so the step has to stop at 320.
    grid->SetScrollPosition(SB_VERT, grid->GetScrollMax(SB_VERT) - 30);
    grid->OnVScroll(SB_PAGEDOWN);
    EXPECT_EQ(grid->GetScrollPosition(SB_VERT), grid->GetScrollMax(SB_VERT));
    grid->OnVScroll(SB_LINEDOWN);
    EXPECT_EQ(grid->GetScrollPosition(SB_VERT), grid->GetScrollMax(SB_VERT));
    CRect last;
    ASSERT_TRUE(grid->GetCellRect(20, 0, &last));
    EXPECT_EQ(last.bottom, 99); // the last row's last pixel is the client's last
    EXPECT_TRUE(grid->IsCellVisible(20, 0));

    // A page up from 30 would end at -50 and stops at 0.
    grid->SetScrollPosition(SB_VERT, 30);
    grid->OnVScroll(SB_PAGEUP);
    EXPECT_EQ(grid->GetScrollPosition(SB_VERT), 0);
}

TEST(GridScroll, ThumbMoveKeepingTheTopLeftCellDoesNotRepaint)
{
    auto grid = Counting(21, 3, 1, 0, 60, 100);
    // A position inside a row counts as the next one: 25 is past row 1 (0 to 20) and within row 2,
    // so row 3 comes to the top. At 35 it is still row 3 and nothing needs painting, while 45
    // brings up row 4.
    grid->OnVScroll(SB_THUMBTRACK, 25);
    EXPECT_EQ(grid->GetTopLeftScrollingCell().row, 3);
    // Painting caused by the first move has to finish before the counter is cleared, or it would
    // be counted against the second.
    Settle();
    grid->draws = 0;
    grid->OnVScroll(SB_THUMBTRACK, 35);
    Settle();
    EXPECT_EQ(grid->draws, 0);
    grid->OnVScroll(SB_THUMBTRACK, 45);
    Settle();
    EXPECT_GT(grid->draws, 0);
}

TEST(GridScroll, EnsureVisibleScrollsOnlyWhenNeededAndEndsForCellsThatNeverFit)
{
    auto grid = Counting(21, 10, 1, 1, 100, 100);
    grid->EnsureVisible(2, 2);
    EXPECT_EQ(grid->hScrolls + grid->vScrolls, 0);

    grid->EnsureVisible(20, 9);
    CRect r;
    ASSERT_TRUE(grid->GetCellRect(20, 9, &r));
    EXPECT_LT(r.right, grid->viewport()->width());
    EXPECT_LT(r.bottom, grid->viewport()->height());

    // A row taller than the window can never be fully shown: the steps stop.
    grid->SetRowHeight(20, 500);
    grid->EnsureVisible(20, 9);
    EXPECT_TRUE(grid->IsCellVisible(20, 9));
}

TEST(GridScroll, WheelNotchesAndSmallDeltasAddUp)
{
    auto grid = Counting(40, 3, 1, 0, 100, 100);
    grid->SetWheelScrollLines(3);
    // The delta goes in as the angle delta, where 120 is one notch, and the pixel delta stays
    // empty. The result tells whether the grid accepted the event.
    auto wheel = [&grid](int delta) {
        QWheelEvent event(QPointF(10, 30), grid->viewport()->mapToGlobal(QPointF(10, 30)), QPoint(),
                          QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(grid->viewport(), &event);
        return event.isAccepted();
    };
    // Three rows per notch make 40 units a row, so 60 units scroll one row and leave 20 over.
    // Eight more steps of 15 bring the total to 180, which is four whole rows, from row 1 to row
    // 5.
    EXPECT_TRUE(wheel(-60));
    EXPECT_EQ(grid->GetTopLeftScrollingCell().row, 2); // one row
    for (int i = 0; i < 8; ++i)
        wheel(-15);
    EXPECT_EQ(grid->GetTopLeftScrollingCell().row, 5); // three more
    // A full notch back moves three whole rows, whatever was left over from before.
    wheel(120);
    EXPECT_EQ(grid->GetTopLeftScrollingCell().row, 2);

    grid->SetWheelScrollLines(-1); // a page per notch
    grid->SetScrollPosition(SB_VERT, 0);
    // Half a notch does not scroll half a page. The second half completes it and moves by the 80
    // pixels below the header.
    wheel(-60);
    EXPECT_EQ(grid->GetScrollPosition(SB_VERT), 0);
    wheel(-60);
    EXPECT_EQ(grid->GetScrollPosition(SB_VERT), 80);
}

TEST(GridScroll, TopLeftCellFollowsEveryPositionAndSizeChange)
{
    auto grid = MakeGrid(300, 40, 1, 1, 20, 20, 200, 150);
    // The fixed seed repeats the same steps in every run, so a reported step number can be
    // reproduced.
    std::mt19937 rng(77);
    // Adds up sizes from the first scrolling line until they reach the position, and never goes
    // past the last line. With sizes of 20 and position 25 the sum goes 0, 20, 40, so the result
    // is two lines after the first.
    auto naive = [](const std::vector<int>& sizes, int first, int count, int pos) {
        int i = first;
        for (int edge = 0; edge < pos && i < count - 1; ++i)
            edge += sizes[std::size_t(i)];
        return i;
    };
    for (int step = 0; step < 400; ++step) {
        switch (rng() % 4) {
        case 0: grid->SetRowHeight(int(rng() % 300), int(rng() % 30)); break;
        case 1: grid->SetColumnWidth(int(rng() % 40), int(rng() % 30)); break;
        default:
            // Adding 1 makes the furthest position reachable and keeps the divisor above zero when
            // there is nothing to scroll.
            grid->OnVScroll(SB_THUMBTRACK, int(rng() % unsigned(grid->GetScrollMax(SB_VERT) + 1)));
            grid->OnHScroll(SB_THUMBTRACK, int(rng() % unsigned(grid->GetScrollMax(SB_HORZ) + 1)));
            break;
        }
        // Sizes are read back from the grid at each step, so the walk uses what the grid really
        // holds.
        std::vector<int> heights, widths;
        for (int r = 0; r < 300; ++r)
            heights.push_back(grid->GetRowHeight(r));
        for (int c = 0; c < 40; ++c)
            widths.push_back(grid->GetColumnWidth(c));
        const CCellID expected(naive(heights, 1, 300, grid->GetScrollPosition(SB_VERT)),
                               naive(widths, 1, 40, grid->GetScrollPosition(SB_HORZ)));
        ASSERT_EQ(grid->GetTopLeftScrollingCell(), expected) << "step " << step;
    }
}
