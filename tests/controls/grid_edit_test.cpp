/*
 * Checks the in-place editor and the title tip on a live grid. A key or a double click on the grid
 * opens an editor as a child of the viewport; further keys go to that editor, and ending it
 * notifies the owner, whose reply can refuse the text. An ended editor is deleted later, so tests
 * call settle() before they look for the next one, and editorShown() when they must judge sooner.
 * The last tests change rows and columns while an editor is open, also from inside the owner's
 * handler.
 */
#include "controls/in_place_edit.h"
#include "controls/title_tip.h"
#include "tests/controls/grid_test_support.h"

#include <QTest>

using namespace gridtest;

namespace {

// A grid of four columns with one header row and column, every cell named by its place.
struct EditGrid {
    std::unique_ptr<CGridCtrl> grid;
    RecordingOwner owner;
    explicit EditGrid(int rows = 5) : grid(MakeGrid(rows, 4, 1, 1, 40, 20, 160, rows * 20 + 20))
    {
        grid->SetOwner(&owner);
        for (int r = 1; r < rows; ++r) {
            for (int c = 1; c < 4; ++c)
                grid->SetItemText(r, c, QStringLiteral("old%1%2").arg(r).arg(c));
        }
        grid->activateWindow();
        // The active window is set directly because the window system may answer late or not at
        // all in a test run, and the title tip shows only while the program is active.
        QApplication::setActiveWindow(grid.get());
        grid->setFocus();
        grid->SetFocusCell(1, 1);
    }
    // Finds an ended editor too while its deletion is pending, and gives null when there is none.
    CInPlaceEdit* editor() const { return grid->viewport()->findChild<CInPlaceEdit*>(); }
    void settle() const
    {
        QApplication::processEvents();
        // processEvents can leave objects marked with deleteLater alive, so their deletion is sent
        // explicitly, here for every receiver.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

QPoint Centre(CGridCtrl& grid, int row, int col)
{
    CRect r;
    EXPECT_TRUE(grid.GetCellRect(row, col, &r));
    return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

} // namespace

TEST(GridEditor, TheFirstKeyDecidesHowTheEditorStarts)
{
    struct Case {
        const char* what;
        int key;
        const char* expected; // the editor's text
        const char* selected; // and what of it is selected
    };
    const Case cases[] = {
        {"a letter replaces the text", Qt::Key_X, "x", ""},
        {"space selects all and types nothing", Qt::Key_Space, "old11", "old11"},
        {"backspace deletes the last character", Qt::Key_Backspace, "old1", ""},
        {"enter puts the caret after the text", Qt::Key_Return, "old11", ""},
        {"F2 opens as the mouse does", Qt::Key_F2, "old11", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EditGrid g;
        QTest::keyClick(g.grid.get(), Qt::Key(c.key));
        CInPlaceEdit* edit = g.editor();
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->text(), QString::fromLatin1(c.expected));
        EXPECT_EQ(edit->selectedText(), QString::fromLatin1(c.selected));
        EXPECT_TRUE(g.owner.has(GVN_BEGINLABELEDIT));
    }
}

TEST(GridEditor, EscapeAndTheReadOnlyGridNeverOpenOrReport)
{
    EditGrid g;
    QTest::keyClick(g.grid.get(), Qt::Key_Escape);
    EXPECT_EQ(g.editor(), nullptr);

    QTest::keyClick(g.grid.get(), Qt::Key_Y);
    ASSERT_NE(g.editor(), nullptr);
    QTest::keyClick(g.editor(), Qt::Key_Z);
    // Escape drops the typed yz: the cell keeps its text and the owner hears of no end of edit.
    QTest::keyClick(g.editor(), Qt::Key_Escape);
    g.settle();
    EXPECT_EQ(g.editor(), nullptr);
    EXPECT_EQ(g.grid->GetItemText(1, 1), QStringLiteral("old11"));
    EXPECT_FALSE(g.owner.has(GVN_ENDLABELEDIT));
    EXPECT_FALSE(g.grid->GetCell(1, 1)->IsEditing());

    g.grid->SetEditable(false);
    QTest::keyClick(g.grid.get(), Qt::Key_Y);
    EXPECT_EQ(g.editor(), nullptr);
}

TEST(GridEditor, ArrowsEndATypedEditAndOpenTheNextCell)
{
    EditGrid g;
    QTest::keyClick(g.grid.get(), Qt::Key_N);
    QTest::keyClick(g.editor(), Qt::Key_E);
    QTest::keyClick(g.editor(), Qt::Key_Right);
    // Right ends this editor and opens another at once. Until the old one is deleted, editor()
    // could return it instead of the new one.
    g.settle();
    EXPECT_EQ(g.grid->GetItemText(1, 1), QStringLiteral("ne"));
    EXPECT_TRUE(g.owner.has(GVN_ENDLABELEDIT));
    EXPECT_EQ(g.grid->GetFocusCell(), CCellID(1, 2));
    CInPlaceEdit* next = g.editor();
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->Row(), 1);
    EXPECT_EQ(next->Column(), 2);
    EXPECT_EQ(next->selectedText(), QStringLiteral("old12"));

    // Tab also moves on; Enter stays.
    QTest::keyClick(next, Qt::Key_Tab);
    g.settle();
    EXPECT_EQ(g.grid->GetFocusCell(), CCellID(1, 3));
    QTest::keyClick(g.editor(), Qt::Key_Return);
    g.settle();
    EXPECT_EQ(g.grid->GetFocusCell(), CCellID(1, 3));
    EXPECT_EQ(g.editor(), nullptr);
}

TEST(GridEditor, AnEditorOpenedByTheMouseKeepsTheArrowsForTheCaret)
{
    EditGrid g;
    g.grid->SetItemText(2, 2, QStringLiteral("old22"));
    QTest::mouseClick(g.grid->viewport(), Qt::LeftButton, {}, Centre(*g.grid, 2, 2));
    QTest::mouseDClick(g.grid->viewport(), Qt::LeftButton, {}, Centre(*g.grid, 2, 2));
    CInPlaceEdit* edit = g.editor();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->Row(), 2);
    QTest::keyClick(edit, Qt::Key_Left);
    EXPECT_EQ(g.editor(), edit);
    // The caret starts after the five characters of old22 and moves to position 4, so the q below
    // lands before the last 2.
    EXPECT_EQ(edit->cursorPosition(), edit->text().size() - 1);

    // A key for a cell that is already being edited goes into its editor.
    g.grid->GetCell(2, 2)->Edit(2, 2, CRect(), QPoint(), IDC_INPLACE_EDIT, 'q');
    EXPECT_EQ(g.editor(), edit);
    EXPECT_EQ(edit->text(), QStringLiteral("old2q2"));
}

TEST(GridEditor, TheOwnerCanRefuseAnEditAndTheOldTextReturns)
{
    EditGrid g;
    g.owner.replies[GVN_ENDLABELEDIT] = -1;
    QTest::keyClick(g.grid.get(), Qt::Key_V);
    QTest::keyClick(g.editor(), Qt::Key_Return);
    g.settle();
    EXPECT_EQ(g.grid->GetItemText(1, 1), QStringLiteral("old11"));
    EXPECT_TRUE(g.owner.has(GVN_ENDLABELEDIT));

    // The assignment replaces the whole map, so the refusal at the end of an edit is gone and only
    // the opening is refused.
    g.owner.replies = {{GVN_BEGINLABELEDIT, -1}};
    QTest::keyClick(g.grid.get(), Qt::Key_V);
    EXPECT_EQ(g.editor(), nullptr);
}

TEST(GridEditor, TheEditorGrowsWithItsTextUpToTheGridsEdge)
{
    EditGrid g;
    g.grid->SetFocusCell(1, 2);
    QTest::keyClick(g.grid.get(), Qt::Key_A);
    CInPlaceEdit* edit = g.editor();
    ASSERT_NE(edit, nullptr);
    const int start = edit->width();
    QTest::keyClicks(edit, QStringLiteral("bcdefghijk"));
    EXPECT_GT(edit->width(), start);
    QTest::keyClicks(edit, QStringLiteral("lmnopqrstuvwxyz0123456789 and on and on"));
    // right() is the last pixel inside, so in a viewport 160 wide the editor stops at 159.
    EXPECT_EQ(edit->geometry().right(), g.grid->viewport()->width() - 1);
}

TEST(GridTitleTip, ShownOnlyForClippedTextWhileActiveAndClicksReachTheCell)
{
    EditGrid g;
    g.grid->SetItemText(2, 1, QStringLiteral("fits"));
    g.grid->SetItemText(3, 1, QStringLiteral("ok"));
    g.grid->SetItemText(2, 2, QStringLiteral("a text much wider than its cell"));
    CTitleTip& tip = g.grid->TitleTip();

    QTest::mouseMove(g.grid->viewport(), Centre(*g.grid, 2, 1));
    EXPECT_FALSE(tip.IsShown());
    QTest::mouseMove(g.grid->viewport(), Centre(*g.grid, 2, 2));
    ASSERT_TRUE(tip.IsShown());
    EXPECT_TRUE(tip.Text().contains(QStringLiteral("much wider")));
    // Input must pass through the tip because it lies over the cell and would otherwise take the
    // click meant for it.
    EXPECT_TRUE(tip.windowFlags() & Qt::WindowTransparentForInput);
    EXPECT_TRUE(tip.testAttribute(Qt::WA_TransparentForMouseEvents));

    // Leaving the cell hides it; a click goes to the cell beneath.
    QTest::mouseMove(g.grid->viewport(), Centre(*g.grid, 3, 1));
    EXPECT_FALSE(tip.IsShown());
    QTest::mouseMove(g.grid->viewport(), Centre(*g.grid, 2, 2));
    ASSERT_TRUE(tip.IsShown());
    QTest::mouseClick(g.grid->viewport(), Qt::LeftButton, {}, Centre(*g.grid, 2, 2));
    EXPECT_FALSE(tip.IsShown());
    EXPECT_EQ(g.grid->GetFocusCell(), CCellID(2, 2));
    EXPECT_EQ(g.owner.notes.back(), (Note{NM_CLICK, 2, 2}));

    // Not while another program is active.
    QApplication::setActiveWindow(nullptr);
    // Moving away first makes the next move a fresh entry into the clipped cell, which would show
    // the tip if the program were active.
    QTest::mouseMove(g.grid->viewport(), Centre(*g.grid, 3, 1));
    QTest::mouseMove(g.grid->viewport(), Centre(*g.grid, 2, 2));
    EXPECT_FALSE(tip.IsShown());
}

TEST(GridEditor, EveryTypedCharacterStartsTheEditWithThatCharacter)
{
    // These share their codes with the page, End, Home and arrow keys.
    for (const char ch : QByteArrayLiteral("!\"#$%&'(")) {
        // For example, % is 0x25, which is also the Windows key code of the left arrow; taken as a
        // key it would move the focus instead of typing. Looping over a byte array leaves out the
        // closing zero of the literal, which would otherwise be a further case.
        SCOPED_TRACE(std::string(1, ch));
        EditGrid g;
        QTest::keyClick(g.grid.get(), ch);
        CInPlaceEdit* edit = g.editor();
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->text(), QString(QLatin1Char(ch)));
        QTest::keyClick(edit, Qt::Key_Return);
        g.settle();
        EXPECT_EQ(g.grid->GetItemText(1, 1), QString(QLatin1Char(ch)));
    }
}

namespace {

// Eight rows, for edits while the rows and columns change.
struct TallEditGrid : EditGrid {
    TallEditGrid() : EditGrid(8) {}
    // Opens the editor on a cell with F2 and types into it.
    CInPlaceEdit* edit(int row, int col, const QString& text)
    {
        grid->SetFocusCell(row, col);
        QTest::keyClick(grid.get(), Qt::Key_F2);
        auto* editor = grid->viewport()->findChild<CInPlaceEdit*>();
        if (editor) {
            editor->selectAll();
            QTest::keyClicks(editor, text);
        }
        return editor;
    }
    // Keeps the order of arrival, so comparing the whole list also catches a notification sent
    // twice.
    std::vector<Note> endEdits() const
    {
        std::vector<Note> out;
        for (const Note& n : owner.notes) {
            if (n.code == GVN_ENDLABELEDIT)
                out.push_back(n);
        }
        return out;
    }
    bool anyCellEditing() const
    {
        // Headers are searched too, since a structure change can move an edited cell or turn it
        // into a header.
        for (int r = 0; r < grid->GetRowCount(); ++r) {
            for (int c = 0; c < grid->GetColumnCount(); ++c) {
                if (grid->IsItemEditing(r, c))
                    return true;
            }
        }
        return false;
    }
    bool editorShown() const
    {
        for (const CInPlaceEdit* e : grid->viewport()->findChildren<CInPlaceEdit*>()) {
            // Visibility counts, as an ended editor can stay a child of the viewport until
            // settle() deletes it.
            if (e->isVisible())
                return true;
        }
        return false;
    }
};

} // namespace

// The edit must end before anything moves. For the row inserted above, (3, 1) is edited, the owner
// is told of (3, 1), and only then does the text go down to (4, 1).
TEST(GridEditor, AStructureChangeFirstEndsTheOpenEditOnItsOwnCell)
{
    struct Case {
        const char* what;
        int row, col;                           // the edited cell
        std::function<void(CGridCtrl&)> change; // the structure change
        int nowRow, nowCol;                     // where the edited cell is after it, or -1
    };
    // With four rows the last is row 3, so an edited row 6 is gone. With two header rows, row 1 is
    // one of them but still holds its text.
    const Case cases[] = {
        {"a row inserted above", 3, 1, [](CGridCtrl& g) { g.InsertRow(QStringLiteral("new"), 2); },
         4, 1},
        {"rows removed under it", 6, 2, [](CGridCtrl& g) { g.SetRowCount(4); }, -1, -1},
        {"rows added", 6, 2, [](CGridCtrl& g) { g.SetRowCount(12); }, 6, 2},
        {"columns removed under it", 2, 3, [](CGridCtrl& g) { g.SetColumnCount(2); }, -1, -1},
        {"a second header row", 1, 2, [](CGridCtrl& g) { g.SetFixedRowCount(2); }, 1, 2},
        {"a second header column", 2, 1, [](CGridCtrl& g) { g.SetFixedColumnCount(2); }, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TallEditGrid g;
        ASSERT_NE(g.edit(c.row, c.col, QStringLiteral("EDITED")), nullptr);
        c.change(*g.grid);
        // The notification names the cell the editor was opened on, before anything moved.
        EXPECT_EQ(g.endEdits(), (std::vector<Note>{{GVN_ENDLABELEDIT, c.row, c.col}}));
        EXPECT_FALSE(g.editorShown());
        EXPECT_FALSE(g.anyCellEditing());
        g.settle();
        // Enter afterwards edits nothing that is gone.
        QTest::keyClick(g.grid.get(), Qt::Key_Return);
        // Enter may open an editor on the focus cell, but no second end may be reported for the
        // edit that is over.
        EXPECT_EQ(g.endEdits().size(), 1u);
        if (c.nowRow < 0)
            continue;
        EXPECT_EQ(g.grid->GetItemText(c.nowRow, c.nowCol), QStringLiteral("EDITED"));
        if (c.nowRow < g.grid->GetFixedRowCount() || c.nowCol < g.grid->GetFixedColumnCount())
            continue; // it became a header
        // The cell opens again.
        CInPlaceEdit* again = g.edit(c.nowRow, c.nowCol, QStringLiteral("AGAIN"));
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(again->Row(), c.nowRow);
        QTest::keyClick(again, Qt::Key_Return);
        g.settle();
        EXPECT_EQ(g.grid->GetItemText(c.nowRow, c.nowCol), QStringLiteral("AGAIN"));
    }

    // A call that changes nothing, or that is refused, leaves the edit open.
    {
        TallEditGrid g;
        CInPlaceEdit* open = g.edit(3, 1, QStringLiteral("EDITED"));
        g.grid->SetRowCount(8);
        g.grid->SetColumnCount(4);
        g.grid->SetFixedRowCount(1);
        g.grid->SetFixedColumnCount(1);
        // Row 0 is the header and row 8 is one past the last row, 7; both are refused with -1 and
        // must not disturb the edit. The calls above ask for the counts the grid already has.
        EXPECT_EQ(g.grid->InsertRow(QStringLiteral("header"), 0), -1);
        EXPECT_EQ(g.grid->InsertRow(QStringLiteral("end"), 8), -1);
        EXPECT_TRUE(g.editorShown());
        EXPECT_TRUE(g.endEdits().empty());
        QTest::keyClick(open, Qt::Key_Return);
        EXPECT_EQ(g.grid->GetItemText(3, 1), QStringLiteral("EDITED"));
    }

    // The row inserted above the edited one keeps the text of the row that was there.
    TallEditGrid g;
    g.edit(3, 1, QStringLiteral("EDITED"));
    // Row 2 moves to 3 and the edited row 3 to 4. Had the text been stored after the move, at the
    // old position, it would have overwritten old21.
    g.grid->InsertRow(QStringLiteral("new"), 2);
    EXPECT_EQ(g.grid->GetItemText(3, 1), QStringLiteral("old21"));
}

// The owner changes the rows while SetRowCount(10) is still ending the edit, so the outer call
// must work from the grid as the handler left it. In the first case the handler's insertion makes
// 9 rows and moves the cell to row 4, and the outer call then brings the count to 10.
TEST(GridEditor, AnOwnerMayChangeTheStructureAgainFromTheEndOfEditNotification)
{
    struct Case {
        const char* what;
        bool refuse;                              // the owner's reply refuses the text
        std::function<void(CGridCtrl&)> reaction; // the owner's, at the end-of-edit notification
        int nowRow;                               // where the edited cell (3, 1) is then, or -1
        int rows;                                 // the row count at the end
    };
    const Case cases[] = {
        {"it inserts a row above", false, [](CGridCtrl& g) { g.InsertRow(QStringLiteral("x"), 1); },
         4, 10},
        {"it removes the edited row", false, [](CGridCtrl& g) { g.SetRowCount(3); }, -1, 10},
        {"it refuses and inserts", true, [](CGridCtrl& g) { g.InsertRow(QStringLiteral("x"), 1); },
         4, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TallEditGrid g;
        if (c.refuse)
            g.owner.replies[GVN_ENDLABELEDIT] = -1;
        bool reacted = false;
        g.owner.onNotify = [&](const Note& n) {
            if (n.code == GVN_ENDLABELEDIT && !reacted) {
                // Set before the reaction, so that a notification raised during it does not start
                // another.
                reacted = true;
                c.reaction(*g.grid);
            }
        };
        ASSERT_NE(g.edit(3, 1, QStringLiteral("EDITED")), nullptr);
        g.grid->SetRowCount(10);
        EXPECT_TRUE(reacted);
        // Where the handler cuts the grid to 3 rows, the outer call still ends with 10. Row 3 then
        // exists again, but as a new row, which is why that case has a nowRow of -1.
        EXPECT_EQ(g.grid->GetRowCount(), c.rows);
        EXPECT_FALSE(g.editorShown());
        EXPECT_FALSE(g.anyCellEditing());
        g.settle();
        if (c.nowRow < 0)
            continue;
        CInPlaceEdit* again = g.edit(c.nowRow, 1, QStringLiteral("AGAIN"));
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(again->Row(), c.nowRow);
    }
}
