/*
 * Drives a grid control with synthetic mouse, keyboard and input method events, or direct calls,
 * and checks the resulting selection, focus, sizes, scroll position and notifications. Centre
 * turns a cell into a viewport point, Click and Drag send left button events there, and Selected
 * turns the selection into pairs for comparison. Mouse events go to the viewport, key and input
 * method events to the grid itself. Tests that check notifications set a RecordingOwner before the
 * input is sent, and the key tables build a fresh grid for each case so that nothing carries over.
 */
#include "tests/controls/grid_test_support.h"

#include <QInputMethodEvent>
#include <QLineEdit>
#include <QTest>

using namespace gridtest;

namespace {

// Takes the middle of the cell's rectangle, whose right and bottom edges are its last pixels. With
// unscrolled 20 pixel cells, (2, 2) spans 40 to 59 on both axes, so the point is (49, 49), well
// away from the borders that start a resize.
QPoint Centre(CGridCtrl& grid, int row, int col)
{
    CRect r;
    EXPECT_TRUE(grid.GetCellRect(row, col, &r));
    return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

// QTest takes a point of (0, 0) as no point and clicks the centre of the viewport, so callers have
// to pass some other point.
void Click(CGridCtrl& grid, QPoint p, Qt::KeyboardModifiers mods = {})
{
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, mods, p);
}

// A press, a move and a release with the left button, as a drag of a border.
void Drag(CGridCtrl& grid, QPoint from, QPoint to)
{
    // The pointer reaches the border with no button down, as with a real mouse, so the grid has
    // seen it there before the press arrives.
    QTest::mouseMove(grid.viewport(), from);
    QTest::mousePress(grid.viewport(), Qt::LeftButton, {}, from);
    QTest::mouseMove(grid.viewport(), to);
    QTest::mouseRelease(grid.viewport(), Qt::LeftButton, {}, to);
}

// Keeps the order GetSelectedCells gives, so a comparison with several cells checks their order
// too.
std::vector<std::pair<int, int>> Selected(const CGridCtrl& grid)
{
    std::vector<std::pair<int, int>> out;
    for (const CCellID& id : grid.GetSelectedCells())
        out.push_back({id.row, id.col});
    return out;
}

} // namespace

TEST(GridSelection, SelectCellsSpansTheStartAndTheCell)
{
    CGridCtrl grid(8, 6);
    grid.SetSelectionStartCell(CCellID(2, 2));
    // The corners may come in either order: from the anchor (2, 2) to (5, 1) the range covers rows
    // 2 to 5 and columns 1 to 2, which is 4 x 2 = 8 cells.
    grid.SelectCells(CCellID(5, 1));
    EXPECT_EQ(grid.GetSelectedCellRange(), CCellRange(2, 1, 5, 2));
    EXPECT_EQ(grid.GetSelectedCount(), 8);

    grid.ClearSelection();
    EXPECT_FALSE(grid.GetSelectedCellRange().IsValid());
    // With nothing selected the range has the row and column counts as its minimum and -1 as its
    // maximum, which IsValid rejects.
    EXPECT_EQ(grid.GetSelectedCellRange(), CCellRange(8, 6, -1, -1));

    // Deselecting a range leaves the rest.
    grid.SetSelectedRange(0, 0, 3, 3);
    // The last argument chooses deselecting: the block of 16 cells loses its inner 2 x 2, so 12
    // stay.
    grid.SetSelectedRange(1, 1, 2, 2, false, false);
    EXPECT_EQ(grid.GetSelectedCount(), 12);
    EXPECT_FALSE(grid.IsCellSelected(1, 1));
}

TEST(GridSelection, FocusStaysOutOfTheHeadersAndInsideTheGrid)
{
    auto grid = MakeGrid(6, 5, 1, 1, 20, 20, 200, 200);
    // SetFocusCell returns the cell that had the focus before, none at this point, and moves a
    // header cell to the nearest scrolling one, so (0, 0) becomes (1, 1).
    EXPECT_EQ(grid->SetFocusCell(0, 0), CCellID());
    EXPECT_EQ(grid->GetFocusCell(), CCellID(1, 1));
    EXPECT_TRUE(grid->GetItemState(1, 1) & GVIS_FOCUSED);
    EXPECT_EQ(grid->SetFocusCell(3, 2), CCellID(1, 1));
    EXPECT_FALSE(grid->GetItemState(1, 1) & GVIS_FOCUSED);

    // Only headers: a focus there would leave the grid, so there is none.
    CGridCtrl headers(1, 3, 1, 0);
    // The only row is a header, so moving the focus below it would need row 1, which does not
    // exist.
    headers.SetFocusCell(0, 1);
    EXPECT_FALSE(headers.GetFocusCell().IsValid());
}

TEST(GridMouse, ClicksSelectCellsColumnsAndAddBackWithCtrl)
{
    auto grid = MakeGrid(6, 5, 1, 1, 20, 20, 200, 200);
    RecordingOwner owner;
    grid->SetOwner(&owner);
    grid->SetDlgCtrlID(1708);

    Click(*grid, Centre(*grid, 2, 2));
    EXPECT_EQ(Selected(*grid), (std::vector<std::pair<int, int>>{{2, 2}}));
    EXPECT_EQ(grid->GetFocusCell(), CCellID(2, 2));
    EXPECT_EQ(owner.notes, (std::vector<Note>{
                               {GVN_SELCHANGING, 2, 2}, {GVN_SELCHANGED, 2, 2}, {NM_CLICK, 2, 2}}));
    // Runs the event loop so that a queued command is delivered before the count is read. The
    // click's three notifications go with a single command, which carries the control's id.
    QApplication::processEvents();
    EXPECT_EQ(owner.commands, 1);
    EXPECT_EQ(owner.lastCommandWParam, fw::WPARAM(1708));

    Click(*grid, Centre(*grid, 4, 3), Qt::ControlModifier);
    EXPECT_EQ(Selected(*grid), (std::vector<std::pair<int, int>>{{2, 2}, {4, 3}}));
    // Ctrl on a selected cell takes it out.
    Click(*grid, Centre(*grid, 2, 2), Qt::ControlModifier);
    EXPECT_EQ(Selected(*grid), (std::vector<std::pair<int, int>>{{4, 3}}));

    // A header-row click selects the column, whatever was selected before.
    owner.notes.clear();
    // The selection covers the scrolling rows 1 to 5, while NM_CLICK names the header cell that
    // was clicked.
    Click(*grid, Centre(*grid, 0, 3));
    EXPECT_EQ(grid->GetSelectedCellRange(), CCellRange(1, 3, 5, 3));
    EXPECT_EQ(grid->GetSelectedCount(), 5);
    EXPECT_TRUE(owner.has(NM_CLICK));
    EXPECT_EQ(owner.notes.back(), (Note{NM_CLICK, 0, 3}));

    // The motion list's header column does not select rows: the selection stays.
    grid->SetFixedColumnSelection(false);
    Click(*grid, Centre(*grid, 3, 0));
    EXPECT_EQ(grid->GetSelectedCellRange(), CCellRange(1, 3, 5, 3));
    EXPECT_FALSE(grid->GetFocusCell().IsValid());
}

// With drag and drop on, a press on a selected cell may begin a drag, so no GVN_SELCHANGING comes
// ahead of NM_CLICK, and a plain click ends with nothing selected. With it off, the notes begin
// with GVN_SELCHANGING and only (2, 2) is left of the nine cells.
TEST(GridMouse, PressOnASelectedCellWithAndWithoutDragAndDrop)
{
    for (const bool dragAndDrop : {true, false}) {
        SCOPED_TRACE(dragAndDrop ? "drag and drop on" : "drag and drop off");
        auto grid = MakeGrid(6, 5, 1, 1, 20, 20, 200, 200);
        RecordingOwner owner;
        grid->SetOwner(&owner);
        grid->SetEditable(false);
        grid->EnableDragAndDrop(dragAndDrop);
        grid->SetSelectedRange(1, 1, 3, 3);
        Click(*grid, Centre(*grid, 2, 2));
        EXPECT_EQ(owner.notes.front().code, dragAndDrop ? NM_CLICK : GVN_SELCHANGING);
        EXPECT_TRUE(owner.has(NM_CLICK));
        if (dragAndDrop) {
            EXPECT_EQ(grid->GetSelectedCount(), 0);
        } else {
            EXPECT_EQ(Selected(*grid), (std::vector<std::pair<int, int>>{{2, 2}}));
        }
        EXPECT_EQ(grid->GetFocusCell(), CCellID(2, 2));
    }
}

TEST(GridMouse, RightClicksSetTheFocusOrReportNoCell)
{
    auto grid = MakeGrid(6, 5, 1, 1, 20, 20, 200, 200);
    RecordingOwner owner;
    grid->SetOwner(&owner);
    grid->SetSelectedRange(1, 1, 2, 2);
    grid->SetFocusCell(2, 2);
    QTest::mouseClick(grid->viewport(), Qt::RightButton, {}, QPoint(190, 190));
    // The calls to SetSelectedRange and SetFocusCell above send the owner nothing, so this is the
    // only note. The cells cover 100 x 120 pixels, which is why (190, 190) reports -1 for both row
    // and column.
    EXPECT_EQ(owner.notes, (std::vector<Note>{{NM_RCLICK, -1, -1}}));
    EXPECT_EQ(grid->GetFocusCell(), CCellID(2, 2));
    EXPECT_EQ(grid->GetSelectedCount(), 4);

    // The note names the header cell, but the focus goes to the first scrolling row below it.
    QTest::mouseClick(grid->viewport(), Qt::RightButton, {}, Centre(*grid, 0, 3));
    EXPECT_EQ(grid->GetFocusCell(), CCellID(1, 3));
    EXPECT_EQ(owner.notes.back(), (Note{NM_RCLICK, 0, 3}));
}

TEST(GridMouse, HitTestsAtPixelEdgesAndZeroWidthColumns)
{
    auto grid = MakeGrid(4, 5, 1, 1, 20, 20, 200, 200);
    grid->SetColumnWidth(2, 0);
    struct Case {
        QPoint p;
        bool allowFixed;
        CCellID cell;
    };
    // A cell owns its first pixel but not the one after its last: column 1 covers x = 20 to 39.
    // Column 2 has no width, so x = 40 already belongs to column 3. The visible cells end at 80
    // both ways, and a miss on one axis gives -1 for that axis alone. With allowFixed false, a
    // point over the header column misses its column but still finds its row.
    const Case cases[] = {
        {{0, 0}, true, {0, 0}},    {{19, 19}, true, {0, 0}},   {{20, 20}, true, {1, 1}},
        {{39, 39}, true, {1, 1}},  {{40, 25}, true, {1, 3}},   {{59, 25}, true, {1, 3}},
        {{60, 25}, true, {1, 4}},  {{79, 25}, true, {1, 4}},   {{80, 25}, true, {1, -1}},
        {{25, 80}, true, {-1, 1}}, {{10, 25}, false, {1, -1}}, {{-1, 25}, true, {1, -1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(grid->GetCellFromPoint(c.p, c.allowFixed), c.cell) << c.p.x() << "," << c.p.y();

    // A cell whose left edge is one pixel inside the client's right edge is visible.
    auto wide = MakeGrid(2, 8, 0, 0, 20, 20, 101, 100);
    // Column 5 starts at x = 100, so a client 101 pixels wide shows one pixel of it and a client
    // of 100 shows none.
    EXPECT_TRUE(wide->IsCellVisible(0, 5));
    SetClientSize(*wide, 100, 100);
    EXPECT_FALSE(wide->IsCellVisible(0, 5));
    EXPECT_FALSE(wide->IsCellVisible(0, 8)); // no such column
    EXPECT_FALSE(wide->RedrawCell(0, 8));
}

// A key that has nowhere to go leaves the focus alone. Tab from (2, 4) is at the last column,
// passes row 3 with its zero height and lands on (4, 1). The visible rows take 100 of the window's
// 200 pixels, so the page keys cannot scroll and go to the last or first scrolling row, keeping
// the column.
TEST(GridKeys, KeysMoveTheFocusAndStopAtTheEdges)
{
    struct Case {
        const char* what;
        CCellID from;
        int key;
        Qt::KeyboardModifiers mods;
        CCellID to;
    };
    // 6 rows, 5 columns, one header row and column; row 3 and column 2 hidden.
    const Case cases[] = {
        {"right skips the hidden column", {1, 1}, Qt::Key_Right, {}, {1, 3}},
        {"left skips it back", {1, 3}, Qt::Key_Left, {}, {1, 1}},
        {"left stops at the headers", {1, 1}, Qt::Key_Left, {}, {1, 1}},
        {"down skips the hidden row", {2, 1}, Qt::Key_Down, {}, {4, 1}},
        {"up stops at the headers", {1, 1}, Qt::Key_Up, {}, {1, 1}},
        {"down stops at the last row", {5, 1}, Qt::Key_Down, {}, {5, 1}},
        {"tab wraps to the next row", {1, 4}, Qt::Key_Tab, {}, {2, 1}},
        {"tab wraps over the hidden row", {2, 4}, Qt::Key_Tab, {}, {4, 1}},
        {"tab stops at the last cell", {5, 4}, Qt::Key_Tab, {}, {5, 4}},
        {"shift tab wraps back", {2, 1}, Qt::Key_Backtab, Qt::ShiftModifier, {1, 4}},
        {"shift tab stops at the first cell", {1, 1}, Qt::Key_Backtab, Qt::ShiftModifier, {1, 1}},
        {"ctrl home", {4, 4}, Qt::Key_Home, Qt::ControlModifier, {1, 1}},
        {"ctrl end", {1, 1}, Qt::Key_End, Qt::ControlModifier, {5, 4}},
        {"home", {4, 4}, Qt::Key_Home, {}, {4, 1}},
        {"page down that cannot scroll goes to the last row", {1, 1}, Qt::Key_PageDown, {}, {5, 1}},
        {"page up that cannot scroll goes to the first row", {5, 3}, Qt::Key_PageUp, {}, {1, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto grid = MakeGrid(6, 5, 1, 1, 20, 20, 200, 200);
        grid->SetRowHeight(3, 0);
        grid->SetColumnWidth(2, 0);
        grid->SetEditable(false);
        grid->SetFocusCell(c.from);
        // Qt delivers Shift+Tab as Key_Backtab with the Shift modifier, so the table uses that
        // key.
        QTest::keyClick(grid.get(), Qt::Key(c.key), c.mods);
        EXPECT_EQ(grid->GetFocusCell(), c.to);
        // A key that moves the focus must also select the new cell and nothing else. When the
        // focus stays, the selection is not checked.
        if (!(c.to == c.from)) {
            EXPECT_TRUE(grid->IsCellSelected(c.to));
            EXPECT_EQ(grid->GetSelectedCount(), 1);
        }
    }
}

TEST(GridKeys, EdgeKeysSkipHiddenFirstAndLastLines)
{
    struct Case {
        const char* what;
        CCellID from;
        int key;
        Qt::KeyboardModifiers mods;
        CCellID to;
    };
    // 6 rows, 5 columns, one header row and column; the first and last scrolling row (1, 5) and
    // column (1, 4) hidden.
    const Case cases[] = {
        {"home", {3, 3}, Qt::Key_Home, {}, {3, 2}},
        {"end", {3, 2}, Qt::Key_End, {}, {3, 3}},
        {"ctrl home", {3, 3}, Qt::Key_Home, Qt::ControlModifier, {2, 2}},
        {"ctrl end", {2, 2}, Qt::Key_End, Qt::ControlModifier, {4, 3}},
        {"tab wraps to the first visible cell", {2, 3}, Qt::Key_Tab, {}, {3, 2}},
        {"shift tab wraps to the last visible cell",
         {3, 2},
         Qt::Key_Backtab,
         Qt::ShiftModifier,
         {2, 3}},
        {"tab stops at the last visible cell", {4, 3}, Qt::Key_Tab, {}, {4, 3}},
        {"left stops before the hidden first column", {2, 2}, Qt::Key_Left, {}, {2, 2}},
        {"down stops before the hidden last row", {4, 2}, Qt::Key_Down, {}, {4, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto grid = MakeGrid(6, 5, 1, 1, 20, 20, 200, 200);
        // Leaves rows 2 to 4 and columns 2 to 3 visible. Shift+Tab from (3, 2) therefore finds no
        // column to its left and goes to (2, 3), not to the hidden last column 4.
        grid->SetRowHeight(1, 0);
        grid->SetRowHeight(5, 0);
        grid->SetColumnWidth(1, 0);
        grid->SetColumnWidth(4, 0);
        grid->SetEditable(false);
        grid->SetFocusCell(c.from);
        QTest::keyClick(grid.get(), Qt::Key(c.key), c.mods);
        EXPECT_EQ(grid->GetFocusCell(), c.to);
    }
}

TEST(GridKeys, KeysScrollTheFocusIntoView)
{
    // The cells need 240 x 600 pixels in a client of 100 x 100, so the last cell starts out of
    // view.
    auto grid = MakeGrid(30, 12, 1, 1, 20, 20, 100, 100);
    RecordingOwner owner;
    grid->SetOwner(&owner);
    grid->SetFocusCell(1, 1);
    QTest::keyClick(grid.get(), Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(grid->GetFocusCell(), CCellID(29, 11));
    CRect r;
    ASSERT_TRUE(grid->GetCellRect(29, 11, &r));
    // Bottom and right are the cell's own last pixels, so being less than the viewport's size
    // means the cell is fully shown.
    EXPECT_LT(r.bottom, grid->viewport()->height());
    EXPECT_LT(r.right, grid->viewport()->width());
    // A jump over many cells still makes one pair of notes, and both name the new cell.
    EXPECT_EQ(owner.notes,
              (std::vector<Note>{{GVN_SELCHANGING, 29, 11}, {GVN_SELCHANGED, 29, 11}}));

    // Shift extends from the anchor.
    grid->SetFocusCell(1, 1);
    grid->SetSelectionStartCell(CCellID(1, 1));
    QTest::keyClick(grid.get(), Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(grid.get(), Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(grid->GetSelectedCellRange(), CCellRange(1, 1, 2, 2));
}

TEST(GridMouse, ColumnBordersResizeWithinLimits)
{
    auto grid = MakeGrid(4, 5, 1, 1, 30, 20, 200, 200);
    auto drag = [&grid](QPoint from, QPoint to) { Drag(*grid, from, to); };
    // The border between columns 1 and 2 lies at x = 60.
    drag(QPoint(59, 10), QPoint(75, 10));
    // The width is the release point minus the column's left edge: 75 - 30 = 45. The border has
    // moved to x = 75, so the next drag starts at 74.
    EXPECT_EQ(grid->GetColumnWidth(1), 45);
    drag(QPoint(74, 10), QPoint(10, 10)); // left of the column: zero width is allowed
    EXPECT_EQ(grid->GetColumnWidth(1), 0);
    grid->SetColumnWidth(1, 30);
    // With hiding off the width stops at 1 and not 0, although 10 - 30 is negative.
    grid->EnableColumnHide(false);
    drag(QPoint(59, 10), QPoint(10, 10));
    EXPECT_EQ(grid->GetColumnWidth(1), 1);
    grid->SetColumnWidth(1, 30);
    // A release at (0, 0) changes nothing (the test tools take (0, 0) for the centre).
    QTest::mouseMove(grid->viewport(), QPoint(59, 10));
    QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, QPoint(59, 10));
    grid->OnMouseMove(QPoint(0, 0), true);
    grid->OnLButtonUp(QPoint(0, 0));
    // The direct OnLButtonUp call has already ended the resize. This release lets Qt see the
    // button go up, and it must not change the width either.
    QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, QPoint(150, 150));
    EXPECT_EQ(grid->GetColumnWidth(1), 30);

    // Without column resizing a press on the border selects the column.
    grid->SetColumnResize(false);
    drag(QPoint(59, 10), QPoint(75, 10));
    EXPECT_EQ(grid->GetColumnWidth(1), 30);
    EXPECT_NE(grid->viewport()->cursor().shape(), Qt::SizeHorCursor);
    EXPECT_TRUE(grid->IsCellSelected(2, 1));
}

TEST(GridMouse, APromptDuringAPressStopsAutoScrolling)
{
    // The test fires the timer itself through FireTimer, so the scrolling does not depend on real
    // time.
    ManualTimers manual;
    auto grid = MakeGrid(30, 5, 1, 1, 20, 20, 100, 100);
    grid->activateWindow();
    QApplication::setActiveWindow(grid.get());
    RecordingOwner owner;
    grid->SetOwner(&owner);
    QWidget prompt;
    // The owner is notified while the press is still being handled, so the grid loses its
    // activation in the middle of its own mouse handling.
    owner.onNotify = [&prompt](const Note& n) {
        if (n.code == GVN_SELCHANGING) {
            prompt.show();
            prompt.activateWindow();
            QApplication::setActiveWindow(&prompt);
        }
    };
    QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, Centre(*grid, 2, 2));
    QApplication::processEvents();
    // A timer left running here would keep scrolling behind the prompt, so both the timer and the
    // mouse mode must be back at rest.
    EXPECT_FALSE(grid->IsTimerSet(IDT_GRID_AUTOSCROLL));
    EXPECT_EQ(grid->GetMouseMode(), int(MOUSE_NOTHING));

    // Without a prompt the timer runs and scrolls while the pointer is below the cells.
    owner.onNotify = nullptr;
    QApplication::setActiveWindow(grid.get());
    grid->setFocus();
    QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, Centre(*grid, 3, 2));
    EXPECT_TRUE(grid->IsTimerSet(IDT_GRID_AUTOSCROLL));
    // The client is 100 pixels high, so y = 150 is below it while the button is still down.
    QTest::mouseMove(grid->viewport(), QPoint(50, 150));
    const int before = grid->GetScrollPosition(SB_VERT);
    grid->FireTimer(IDT_GRID_AUTOSCROLL);
    grid->FireTimer(IDT_GRID_AUTOSCROLL);
    grid->FireTimer(IDT_GRID_AUTOSCROLL);
    EXPECT_GT(grid->GetScrollPosition(SB_VERT), before);
    QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, QPoint(50, 150));
    EXPECT_FALSE(grid->IsTimerSet(IDT_GRID_AUTOSCROLL));
}

TEST(GridMouse, DoubleClickOnABorderAutoSizesAndRowBordersResize)
{
    auto grid = MakeGrid(4, 5, 1, 1, 30, 20, 200, 200);
    grid->SetItemText(2, 1, QStringLiteral("a rather long text"));
    auto dc = grid->GetDC();
    // Measured with the grid's own cell and device context, so the expected width follows the font
    // in use. This is the only text in column 1, so it decides the width.
    const int needed = grid->GetCell(2, 1)->GetCellExtent(dc.get()).width();
    // The border right of column 1 lies at x = 60, in the header row.
    QTest::mouseMove(grid->viewport(), QPoint(59, 10));
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, QPoint(59, 10));
    EXPECT_EQ(grid->GetColumnWidth(1), needed);

    // A row border in the header column: row 1 ends at y = 40.
    QTest::mouseMove(grid->viewport(), QPoint(10, 39));
    QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, QPoint(10, 39));
    QTest::mouseMove(grid->viewport(), QPoint(10, 55));
    QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, QPoint(10, 55));
    EXPECT_EQ(grid->GetRowHeight(1), 35);
}

// A press just past a border, in the next line, grabs the border: the line before it resizes.
TEST(GridMouse, APressJustPastABorderResizesTheLineBeforeIt)
{
    auto grid = MakeGrid(4, 5, 1, 1, 30, 20, 200, 200);
    auto drag = [&grid](QPoint from, QPoint to) { Drag(*grid, from, to); };
    // Column 2 starts at x = 60, row 2 at y = 40.
    drag(QPoint(61, 10), QPoint(75, 10));
    EXPECT_EQ(grid->GetColumnWidth(1), 45);
    EXPECT_EQ(grid->GetColumnWidth(2), 30);
    // Rows work the same way: row 1 starts at y = 20, so its height becomes 55 - 20 = 35.
    drag(QPoint(10, 41), QPoint(10, 55));
    EXPECT_EQ(grid->GetRowHeight(1), 35);
    EXPECT_EQ(grid->GetRowHeight(2), 20);
}

TEST(GridMouse, RightClickOnAGridOfHeadersOnlySetsNoFocus)
{
    auto grid = MakeGrid(1, 4, 1, 0, 30, 20, 200, 200);
    RecordingOwner owner;
    grid->SetOwner(&owner);
    // The point lies in header cell (0, 1). No row below can take the focus, but the owner still
    // hears of the click.
    QTest::mouseClick(grid->viewport(), Qt::RightButton, {}, QPoint(45, 10));
    EXPECT_FALSE(grid->GetFocusCell().IsValid());
    EXPECT_EQ(owner.notes, (std::vector<Note>{{NM_RCLICK, 0, 1}}));
}

TEST(GridKeys, CtrlKeysSelectAllAndFitColumnsAndInputMethodTextStartsAnEdit)
{
    auto grid = MakeGrid(5, 4, 1, 1, 30, 20, 200, 200);
    RecordingOwner owner;
    grid->SetOwner(&owner);
    grid->SetFocusCell(2, 2);
    // Select all leaves the headers out, and its closing note names the focus cell (2, 2), not a
    // corner of the range.
    QTest::keyClick(grid.get(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(grid->GetSelectedCellRange(), CCellRange(1, 1, 4, 3));
    EXPECT_TRUE(owner.has(GVN_SELCHANGING));
    EXPECT_EQ(owner.notes.back(), (Note{GVN_SELCHANGED, 2, 2}));

    grid->SetItemText(3, 2, QStringLiteral("wider than thirty pixels"));
    QTest::keyClick(grid.get(), Qt::Key_Plus, Qt::ControlModifier | Qt::KeypadModifier);
    EXPECT_GT(grid->GetColumnWidth(2), 30);

    // An input method can commit text without a key press, so the event goes straight to the grid,
    // which must open an editor holding that text.
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("é"));
    QApplication::sendEvent(grid.get(), &commit);
    // The editor is a child of the viewport, found by its object name. The cast below relies on
    // that widget being a QLineEdit.
    QWidget* edit = grid->viewport()->findChild<QWidget*>(QStringLiteral("gridInPlaceEdit"));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(static_cast<QLineEdit*>(edit)->text(), QStringLiteral("é"));
}
