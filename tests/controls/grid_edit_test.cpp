#include "controls/in_place_edit.h"
#include "controls/title_tip.h"
#include "tests/controls/grid_test_support.h"

#include <QTest>

using namespace gridtest;

namespace {

struct EditGrid {
    std::unique_ptr<CGridCtrl> grid = MakeGrid(5, 4, 1, 1, 40, 20, 160, 100);
    RecordingOwner owner;
    EditGrid()
    {
        grid->SetOwner(&owner);
        for (int r = 1; r < 5; ++r) {
            for (int c = 1; c < 4; ++c)
                grid->SetItemText(r, c, QStringLiteral("old%1%2").arg(r).arg(c));
        }
        grid->activateWindow();
        QApplication::setActiveWindow(grid.get());
        grid->setFocus();
        grid->SetFocusCell(1, 1);
    }
    CInPlaceEdit* editor() const { return grid->viewport()->findChild<CInPlaceEdit*>(); }
    void settle() const
    {
        QApplication::processEvents();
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
    QTest::mouseMove(g.grid->viewport(), Centre(*g.grid, 3, 1));
    QTest::mouseMove(g.grid->viewport(), Centre(*g.grid, 2, 2));
    EXPECT_FALSE(tip.IsShown());
}
