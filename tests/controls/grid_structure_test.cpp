/*
 * Checks how rows, columns, headers, cell states and sizes hold together when the grid's structure
 * changes. FailingGrid makes cell creation throw after a set number of cells, to show that a
 * failed change leaves the grid as it was. ExpectSelectionMatchesBits compares the two views of
 * the selection, the state bit of each cell and the list of selected cells, and the random test
 * calls it after every step. The last two tests cover fitting sizes to the text and to the client
 * area.
 */
#include "tests/controls/grid_test_support.h"

#include <random>
#include <set>

using namespace gridtest;

namespace {

// A grid whose cell making fails once a budget of cells is spent.
class FailingGrid : public CGridCtrl {
public:
    // High enough never to run out in these tests. A test lowers it just before the call that
    // should fail and raises it again before checking the result.
    int budget = 1 << 30;
    CGridCellBase* CreateCell(int nRow, int nCol) override
    {
        // The budget is compared first and lowered afterwards, so a budget of 2 allows two cells
        // and the third call throws. It keeps falling, so later calls throw as well until it is
        // reset.
        if (budget-- <= 0)
            throw std::bad_alloc();
        return CGridCtrl::CreateCell(nRow, nCol);
    }
};

void ExpectSelectionMatchesBits(const CGridCtrl& grid)
{
    std::set<std::pair<int, int>> bits;
    for (int r = 0; r < grid.GetRowCount(); ++r) {
        for (int c = 0; c < grid.GetColumnCount(); ++c) {
            if (grid.GetItemState(r, c) & GVIS_SELECTED)
                bits.insert({r, c});
        }
    }
    std::set<std::pair<int, int>> listed;
    for (const CCellID& id : grid.GetSelectedCells())
        listed.insert({id.row, id.col});
    EXPECT_EQ(bits, listed);
    // The sets merge repeated entries, so this comparison is the one that can show a cell listed
    // twice.
    EXPECT_EQ(grid.GetSelectedCount(), int(listed.size()));
}

} // namespace

TEST(GridStructure, CountSettersKeepFixedBitsAndDropHeaderColours)
{
    CGridCtrl grid(0, 0, 0, 0);
    EXPECT_EQ(grid.GetCell(0, 0), nullptr);
    EXPECT_TRUE(grid.SetRowCount(5));
    EXPECT_TRUE(grid.SetColumnCount(4));
    EXPECT_TRUE(grid.SetRowCount(5)); // unchanged
    EXPECT_TRUE(grid.SetFixedRowCount(1));
    EXPECT_TRUE(grid.SetFixedColumnCount(1));
    // The bits follow from the position alone: the header row, the header column, or both for the
    // corner cell.
    EXPECT_EQ(grid.GetItemState(0, 2), unsigned(GVIS_FIXED | GVIS_FIXEDROW));
    EXPECT_EQ(grid.GetItemState(2, 0), unsigned(GVIS_FIXED | GVIS_FIXEDCOL));
    EXPECT_EQ(grid.GetItemState(0, 0), unsigned(GVIS_FIXED | GVIS_FIXEDROW | GVIS_FIXEDCOL));
    EXPECT_EQ(grid.GetItemState(2, 2), 0u);

    // New rows and columns get the new-cell bits.
    ASSERT_TRUE(grid.SetColumnCount(6));
    EXPECT_EQ(grid.GetItemState(0, 5), unsigned(GVIS_FIXED | GVIS_FIXEDROW));
    ASSERT_TRUE(grid.SetRowCount(7));
    EXPECT_EQ(grid.GetItemState(6, 0), unsigned(GVIS_FIXED | GVIS_FIXEDCOL));
    EXPECT_EQ(grid.GetRowHeight(6), grid.GetDefaultCell(false, false)->GetHeight());
    EXPECT_EQ(grid.GetColumnWidth(5), grid.GetDefaultCell(false, true)->GetWidth());

    // Cells that stop being headers lose their own colours; header-column cells keep theirs.
    grid.SetItemBackColour(0, 3, MakeColorRef(1, 2, 3));
    grid.SetItemBackColour(0, 0, MakeColorRef(4, 5, 6));
    grid.SetItemBackColour(2, 3, MakeColorRef(7, 8, 9));
    // Cell (0, 3) becomes a plain cell and loses its colour, while (0, 0) is still in the header
    // column and keeps both its colour and its column bits.
    ASSERT_TRUE(grid.SetFixedRowCount(0));
    EXPECT_EQ(grid.GetCell(0, 3)->GetBackClr(), CLR_DEFAULT);
    EXPECT_EQ(grid.GetItemState(0, 3), 0u);
    EXPECT_EQ(grid.GetCell(0, 0)->GetBackClr(), MakeColorRef(4, 5, 6));
    EXPECT_EQ(grid.GetItemState(0, 0), unsigned(GVIS_FIXED | GVIS_FIXEDCOL));
    // Becoming a header drops them too.
    ASSERT_TRUE(grid.SetFixedRowCount(3));
    EXPECT_EQ(grid.GetCell(2, 3)->GetBackClr(), CLR_DEFAULT);

    // Fixed counts above the counts grow them; counts below the fixed counts lower them.
    ASSERT_TRUE(grid.SetFixedColumnCount(8));
    EXPECT_EQ(grid.GetColumnCount(), 8);
    ASSERT_TRUE(grid.SetRowCount(2));
    EXPECT_EQ(grid.GetFixedRowCount(), 2);
    EXPECT_FALSE(grid.SetRowCount(-1));
    EXPECT_FALSE(grid.SetFixedColumnCount(-2));
    // Reading the size of a missing line gives -1, and a negative size or a missing line is
    // refused when setting one.
    EXPECT_EQ(grid.GetRowHeight(5), -1);
    EXPECT_EQ(grid.GetColumnWidth(-1), -1);
    EXPECT_FALSE(grid.SetColumnWidth(0, -1));
    EXPECT_FALSE(grid.SetRowHeight(9, 10));
}

TEST(GridStructure, CountSettersAndInsertRowChangeAllOrNothing)
{
    Prompts prompts;
    FailingGrid grid;
    ASSERT_TRUE(grid.SetRowCount(5));
    ASSERT_TRUE(grid.SetColumnCount(4));
    grid.SetItemText(4, 3, QStringLiteral("kept"));

    struct Case {
        const char* what;
        std::function<bool(FailingGrid&)> call;
    };
    // Each call needs more than two new cells, so it fails partway. The fixed counts of 8 and 7
    // exceed the 5 rows and 4 columns, so they would have to grow the grid too, and that growth
    // must be undone with the rest.
    const Case cases[] = {
        {"rows", [](FailingGrid& g) { return g.SetRowCount(10); }},
        {"columns", [](FailingGrid& g) { return g.SetColumnCount(9); }},
        {"fixed rows", [](FailingGrid& g) { return g.SetFixedRowCount(8); }},
        {"fixed columns", [](FailingGrid& g) { return g.SetFixedColumnCount(7); }},
        {"insert", [](FailingGrid& g) { return g.InsertRow(QStringLiteral("x"), 2) >= 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The grid reports the failure with a message, so an answer is lined up before each call.
        // The check after the loop confirms that each message was shown.
        prompts.prompter.expectMessage(QStringLiteral("Out of memory."), fw::IDOK);
        grid.budget = 2; // the first cells are made, then memory runs out
        EXPECT_FALSE(c.call(grid));
        grid.budget = 1 << 30;
        EXPECT_EQ(grid.GetRowCount(), 5);
        EXPECT_EQ(grid.GetColumnCount(), 4);
        EXPECT_EQ(grid.GetFixedRowCount(), 0);
        EXPECT_EQ(grid.GetFixedColumnCount(), 0);
        for (int r = 0; r < 5; ++r) {
            for (int c2 = 0; c2 < 4; ++c2)
                EXPECT_NE(grid.GetCell(r, c2), nullptr);
        }
        EXPECT_EQ(grid.GetItemText(4, 3), QStringLiteral("kept"));
    }
    EXPECT_TRUE(prompts.prompter.allAnswered());
}

TEST(GridStructure, InsertRowRefusesHeadersAndTheEndAndClearsSelection)
{
    CGridCtrl empty;
    // An empty grid has no column to hold the text, so the call also creates the first one.
    EXPECT_EQ(empty.InsertRow(QStringLiteral("first")), 0);
    EXPECT_EQ(empty.GetColumnCount(), 1);
    EXPECT_EQ(empty.GetItemText(0, 0), QStringLiteral("first"));

    CGridCtrl grid(4, 3, 1, 1);
    grid.SetItemText(2, 1, QStringLiteral("moves down"));
    grid.SetSelectedRange(1, 1, 3, 2);
    grid.SetFocusCell(2, 2);
    // Refused calls must leave everything alone, so the 3 x 2 selection still counts 6 cells
    // afterwards.
    EXPECT_EQ(grid.InsertRow(QStringLiteral("h"), 0), -1); // among the headers
    EXPECT_EQ(grid.InsertRow(QStringLiteral("h"), 4), -1); // at the row count
    EXPECT_EQ(grid.InsertRow(QStringLiteral("h"), -2), -1);
    EXPECT_EQ(grid.GetRowCount(), 4);
    EXPECT_EQ(grid.GetSelectedCount(), 6);

    // The text goes into column 0 and the old row 2 becomes row 3. Selection and focus are
    // dropped, not shifted with the rows.
    EXPECT_EQ(grid.InsertRow(QStringLiteral("Inserted"), 2), 2);
    EXPECT_EQ(grid.GetRowCount(), 5);
    EXPECT_EQ(grid.GetItemText(2, 0), QStringLiteral("Inserted"));
    EXPECT_EQ(grid.GetItemText(3, 1), QStringLiteral("moves down"));
    EXPECT_EQ(grid.GetItemState(2, 0), unsigned(GVIS_FIXED | GVIS_FIXEDCOL));
    EXPECT_EQ(grid.GetSelectedCount(), 0);
    EXPECT_FALSE(grid.GetFocusCell().IsValid());
    EXPECT_EQ(grid.GetRowHeight(2), grid.GetTextExtent(2, 0, QStringLiteral("Inserted")).height());

    // Without a position the row goes at the end. With no text to measure, its height comes from a
    // default cell.
    EXPECT_EQ(grid.InsertRow(QString()), 5);
    EXPECT_EQ(grid.GetRowHeight(5), grid.GetDefaultCell(true, false)->GetHeight());
}

TEST(GridStructure, SelectionListsExactlyTheSelectedCellsThroughRandomChanges)
{
    std::mt19937 rng(1408);
    CGridCtrl grid(6, 5, 1, 1);
    // Gives a number from 0 to n - 1. The lower limit of 0 keeps the range valid even when n is 0.
    auto pick = [&rng](int n) {
        return std::uniform_int_distribution<int>(0, std::max(0, n - 1))(rng);
    };
    for (int step = 0; step < 600; ++step) {
        const int rows = grid.GetRowCount();
        const int cols = grid.GetColumnCount();
        switch (pick(10)) {
        case 0:
            // Row and column run from -1 up to the count itself, so missing cells on both sides
            // are tried as well.
            grid.SetItemState(pick(rows + 2) - 1, pick(cols + 2) - 1, unsigned(pick(128)));
            break;
        case 1:
            // The corners are picked independently and may come in reverse order, and the last
            // argument selects or deselects at random.
            grid.SetSelectedRange(pick(rows), pick(cols), pick(rows), pick(cols), false, pick(2));
            break;
        case 2:
            grid.SetSelectionStartCell(CCellID(pick(rows), pick(cols)));
            grid.SelectCells(CCellID(pick(rows), pick(cols)));
            break;
        case 3: grid.SetRowCount(1 + pick(9)); break;
        case 4: grid.SetColumnCount(1 + pick(8)); break;
        case 5: grid.InsertRow(QStringLiteral("r"), pick(rows + 1) - 1); break;
        case 6: grid.SetFixedRowCount(pick(3)); break;
        case 7: grid.SetFocusCell(pick(rows + 1), pick(cols + 1)); break;
        case 8:
            grid.CopySelectionToPrevious();
            grid.SetSelectedRange(pick(rows), pick(cols), pick(rows), pick(cols), false, true);
            break;
        default: grid.SelectAllCells(); break;
        }
        ExpectSelectionMatchesBits(grid);
        // The helper's checks do not stop the test, so the loop ends at the first bad step and
        // names it instead of repeating the same failure.
        if (testing::Test::HasFailure()) {
            ADD_FAILURE() << "at step " << step;
            return;
        }
    }
}

TEST(GridStructure, StateOfAMissingCellChangesNothing)
{
    CGridCtrl grid(3, 3);
    EXPECT_FALSE(grid.SetItemState(5, 1, GVIS_SELECTED));
    EXPECT_FALSE(grid.SetItemState(70000, 1, GVIS_SELECTED));
    EXPECT_EQ(grid.GetSelectedCount(), 0);
    // Each cell is its own entry, however far apart.
    EXPECT_TRUE(grid.SetRowCount(70000));
    EXPECT_TRUE(grid.SetItemState(3, 2, GVIS_SELECTED));
    // 65539 is 65536 + 3, so rows 3 and 65539 would look the same if only 16 bits of the row were
    // kept. They must count as two entries.
    EXPECT_TRUE(grid.SetItemState(65539, 2, GVIS_SELECTED));
    EXPECT_TRUE(grid.SetItemState(3, 2, GVIS_SELECTED)); // already selected: no second entry
    EXPECT_EQ(grid.GetSelectedCount(), 2);
    EXPECT_TRUE(grid.SetItemState(3, 2, 0));
    EXPECT_EQ(grid.GetSelectedCount(), 1);
    EXPECT_TRUE(grid.IsCellSelected(65539, 2));
}

TEST(GridStructure, AutoSizeKeepsHiddenRowsAndColumnsAtZero)
{
    auto grid = MakeGrid(4, 4, 1, 1, 30, 15, 300, 200);
    grid->SetItemText(1, 1, QStringLiteral("A much longer text"));
    grid->SetItemText(2, 2, QStringLiteral("hidden column"));
    grid->SetItemText(3, 1, QStringLiteral("in a hidden row, longest of them all"));
    grid->SetColumnWidth(2, 0);
    grid->SetRowHeight(3, 0);
    grid->AutoSize();
    EXPECT_EQ(grid->GetColumnWidth(2), 0);
    EXPECT_EQ(grid->GetRowHeight(3), 0);
    auto dc = grid->GetDC();
    // The longest text of column 1 is in the hidden row 3 and must not count, so the width is that
    // of the text in row 1.
    EXPECT_EQ(grid->GetColumnWidth(1), grid->GetCell(1, 1)->GetCellExtent(dc.get()).width());
    // The header cell of the row needs one pixel more than the plain cells.
    EXPECT_EQ(grid->GetRowHeight(1), grid->GetCell(1, 0)->GetCellExtent(dc.get()).height());
    // A hidden column or row is not sized and reports false, just like a column that does not
    // exist.
    EXPECT_FALSE(grid->AutoSizeColumn(2));
    EXPECT_FALSE(grid->AutoSizeRow(3));
    EXPECT_FALSE(grid->AutoSizeColumn(9));
}

TEST(GridStructure, ExpandToFitStretchesVisibleSizesToTheClient)
{
    struct Case {
        const char* what;
        std::vector<int> widths;
        std::vector<int> expected;
    };
    // The difference is shared by the visible columns, and the odd pixel falls on the first of
    // them. From 110 to 100 each loses 3 and the first one more: 36, 32, 32. From 60 to 100 each
    // gains 13 and the first 14: 24, 33, 43. A column of zero width takes no share.
    const Case cases[] = {
        {"110 into 100", {40, 35, 35}, {36, 32, 32}},
        {"a zero-width column early", {0, 40, 35, 35}, {0, 36, 32, 32}},
        {"growing", {10, 20, 30}, {24, 33, 43}},
        {"far wider content", {2, 300, 300}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CGridCtrl grid(2, int(c.widths.size()));
        for (int i = 0; i < int(c.widths.size()); ++i)
            grid.SetColumnWidth(i, c.widths[std::size_t(i)]);
        grid.SetRowHeight(0, 30);
        grid.SetRowHeight(1, 30);
        grid.show();
        SetClientSize(grid, 100, 100);
        grid.ExpandToFit();
        std::vector<int> widths;
        for (int i = 0; i < grid.GetColumnCount(); ++i)
            widths.push_back(grid.GetColumnWidth(i));
        // An empty list marks the case where an equal share is impossible: 602 pixels into 100
        // would take far more than 2 from the first column, so only the lower limit of one pixel
        // is checked.
        if (c.expected.empty()) {
            // Content that cannot fit keeps every column at least one pixel wide.
            for (int w : widths)
                EXPECT_GE(w, 1);
            continue;
        }
        EXPECT_EQ(widths, c.expected);
        EXPECT_EQ(grid.GetRowHeight(0) + grid.GetRowHeight(1), 100);
    }
}
