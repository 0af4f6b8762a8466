/*
 * Checks how text leaves and enters the grid by clipboard and by drag and drop. Copying turns the
 * selection into plain text with tabs between fields and CR LF between rows; pasting splits text
 * back into cells from a start cell. Keys are sent to the widget as a user would press them, the
 * drop target's methods are called directly, and a drag runner stands in for the real drag loop.
 * The clipboard is shared by the whole process, so each test that reads it first puts it in a
 * known state.
 */
#include "tests/controls/grid_test_support.h"

#include <QClipboard>
#include <QMimeData>
#include <QTest>

using namespace gridtest;

namespace {

std::unique_ptr<CGridCtrl> LetterGrid()
{
    auto grid = MakeGrid(2, 3, 0, 0, 30, 20, 200, 100);
    const char* letters = "abcdef";
    // Row and column come from the index: i = 4 gives row 1, column 1, so that cell holds e.
    for (int i = 0; i < 6; ++i)
        grid->SetItemText(i / 3, i % 3, QString(QChar(letters[i])));
    grid->SetFocusCell(0, 0);
    return grid;
}

QByteArray Copied(CGridCtrl& grid)
{
    std::unique_ptr<QMimeData> data = grid.CopyTextFromGrid();
    // A null result means nothing was selected; it becomes a marker that differs from an empty
    // text.
    return data ? data->data(QStringLiteral("text/plain")) : QByteArray("<none>");
}

std::unique_ptr<QMimeData> Text(const QString& text)
{
    auto data = std::make_unique<QMimeData>();
    data->setText(text);
    return data;
}

} // namespace

TEST(GridClipboard, CopyGivesTabsAndLineEndsOfTheSelectedRange)
{
    auto grid = LetterGrid();
    EXPECT_EQ(Copied(*grid), QByteArray("<none>"));
    grid->SelectAllCells();
    EXPECT_EQ(Copied(*grid), QByteArray("a\tb\tc\r\nd\te\tf"));

    // Unselected cells inside the range give empty fields.
    grid->ClearSelection();
    grid->SetItemState(0, 0, GVIS_SELECTED);
    grid->SetItemState(1, 2, GVIS_SELECTED);
    // The range spans both selected corners, so each row has three fields: a and two empty ones,
    // then two empty ones and f.
    EXPECT_EQ(Copied(*grid), QByteArray("a\t\t\r\n\t\tf"));

    // Hidden rows give no line and hidden columns no field.
    auto tall = MakeGrid(3, 3, 0, 0, 30, 20, 200, 100);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            tall->SetItemText(r, c, QStringLiteral("%1%2").arg(r).arg(c));
    }
    tall->SetRowHeight(1, 0);
    tall->SetColumnWidth(1, 0);
    tall->SelectAllCells();
    EXPECT_EQ(Copied(*tall), QByteArray("00\t02\r\n20\t22"));
}

TEST(GridClipboard, CtrlCPutsTheTextOnTheClipboardAndNothingSelectedLeavesIt)
{
    auto grid = LetterGrid();
    QApplication::clipboard()->setText(QStringLiteral("before"));
    QTest::keyClick(grid.get(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("before"));
    grid->SetSelectedRange(0, 1, 1, 2);
    QTest::keyClick(grid.get(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("b\tc\r\ne\tf"));
    EXPECT_FALSE(QApplication::clipboard()->text().contains(QChar(0)));
}

TEST(GridClipboard, PasteSplitsAtCommasTabsAndLines)
{
    auto grid = MakeGrid(4, 4, 1, 1, 30, 20, 200, 100);
    grid->SetFocusCell(1, 1);
    QApplication::clipboard()->setText(QStringLiteral("1,2\r\n3"));
    QTest::keyClick(grid.get(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(grid->GetItemText(1, 1), QStringLiteral("1"));
    EXPECT_EQ(grid->GetItemText(1, 2), QStringLiteral("2"));
    EXPECT_EQ(grid->GetItemText(2, 1), QStringLiteral("3"));
    // The selection becomes the whole rectangle the paste spans, including (2, 2), for which the
    // second line had no field.
    EXPECT_EQ(grid->GetSelectedCellRange(), CCellRange(1, 1, 2, 2));

    // A last line end adds no empty line; fields past the last column are dropped.
    grid->SetItemText(3, 1, QStringLiteral("stays"));
    // Starting at (2, 2), x and y fill columns 2 and 3; z would need column 4, which a grid of
    // four columns lacks. The data stays owned by the test, and with the last argument false
    // nothing is left selected.
    EXPECT_TRUE(
        grid->PasteTextToGrid(CCellID(2, 2), Text(QStringLiteral("x\ty\tz\r\n")).get(), false));
    EXPECT_EQ(grid->GetItemText(2, 2), QStringLiteral("x"));
    EXPECT_EQ(grid->GetItemText(2, 3), QStringLiteral("y"));
    EXPECT_EQ(grid->GetItemText(3, 1), QStringLiteral("stays"));
    EXPECT_EQ(grid->GetSelectedCount(), 0);
}

TEST(GridClipboard, ReadOnlyCellsAndRefusalsHoldAgainstEveryKey)
{
    struct Case {
        const char* what;
        int key;
        Qt::KeyboardModifiers mods;
    };
    const Case keys[] = {
        {"Ctrl+V", Qt::Key_V, Qt::ControlModifier},
        {"Ctrl+X", Qt::Key_X, Qt::ControlModifier},
        {"Shift+Delete", Qt::Key_Delete, Qt::ShiftModifier},
        {"Delete", Qt::Key_Delete, {}},
        {"Shift+Insert", Qt::Key_Insert, Qt::ShiftModifier},
    };
    for (const Case& k : keys) {
        SCOPED_TRACE(k.what);
        // Known text on the clipboard makes a paste that slips through visible. It is set anew for
        // each key because a cut may replace it.
        QApplication::clipboard()->setText(QStringLiteral("new"));
        // A read-only grid.
        auto grid = LetterGrid();
        grid->SetEditable(false);
        grid->SelectAllCells();
        QTest::keyClick(grid.get(), Qt::Key(k.key), k.mods);
        EXPECT_EQ(Copied(*grid), QByteArray("a\tb\tc\r\nd\te\tf"));

        // An editable grid with one read-only cell and an owner that refuses another.
        auto mixed = LetterGrid();
        RecordingOwner owner;
        mixed->SetOwner(&owner);
        mixed->SetItemState(0, 2, mixed->GetItemState(0, 2) | GVIS_READONLY);
        // The reply is rewritten at each notification, so the refusal applies to (1, 1) alone.
        owner.onNotify = [&owner](const Note& n) {
            owner.replies[GVN_ENDLABELEDIT] = (n.row == 1 && n.col == 1) ? -1 : 0;
        };
        mixed->SelectAllCells();
        QTest::keyClick(mixed.get(), Qt::Key(k.key), k.mods);
        EXPECT_EQ(mixed->GetItemText(0, 2), QStringLiteral("c"));
        EXPECT_EQ(mixed->GetItemText(1, 1), QStringLiteral("e"));
        // The focus is on (0, 0), so a paste writes there, while cutting and deleting empty the
        // cell. Without this check a key that did nothing would pass too.
        EXPECT_NE(mixed->GetItemText(0, 0), QStringLiteral("a")); // the other cells did change
    }
}

QPoint Centre(CGridCtrl& grid, int row, int col)
{
    CRect r;
    EXPECT_TRUE(grid.GetCellRect(row, col, &r));
    return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

TEST(GridDragDrop, DropsWithTheMotionListsSettingsAndWithTheDefaults)
{
    // Each case gives the effect reported over an ordinary cell, whether that cell lights up, and
    // whether the drop is taken. These can differ: with the defaults a move is offered, yet the
    // drop is refused.
    struct Case {
        const char* what;
        std::function<void(CGridCtrl&)> setup;
        unsigned over;
        bool highlights;
        bool drops;
    };
    const Case cases[] = {
        {"the motion list: every drag refused at once",
         [](CGridCtrl& g) {
             g.EnableDragAndDrop(false);
             g.EnableDragRowMode(false);
             g.SetEditable(false);
         },
         DROPEFFECT_NONE, false, false},
        {"the defaults: cells highlight but the drop changes nothing", [](CGridCtrl&) {},
         DROPEFFECT_MOVE, true, false},
        {"an editable grid taking drops",
         [](CGridCtrl& g) {
             g.EnableDragRowMode(false);
             g.EnableDragAndDrop(true);
         },
         DROPEFFECT_MOVE, true, true},
    };
    const auto text = Text(QStringLiteral("dropped"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto grid = MakeGrid(4, 4, 1, 1, 30, 20, 200, 100);
        grid->SetItemText(2, 2, QStringLiteral("before"));
        c.setup(*grid);
        CGridDropTarget& target = grid->DropTarget();
        QWidget* window = grid->viewport();
        const QPoint p = Centre(*grid, 2, 2);
        target.OnDragEnter(window, text.get(), 0, p);
        EXPECT_EQ(target.OnDragOver(window, text.get(), 0, p), c.over);
        EXPECT_EQ(bool(grid->GetItemState(2, 2) & GVIS_DROPHILITED), c.highlights);
        if (c.over != DROPEFFECT_NONE) {
            EXPECT_EQ(target.OnDragOver(window, text.get(), MK_CONTROL, p),
                      unsigned(DROPEFFECT_COPY));
        }
        // Headers take no drops, and moving onto one must clear the highlight left on (2, 2).
        EXPECT_EQ(target.OnDragOver(window, text.get(), 0, Centre(*grid, 0, 2)),
                  unsigned(DROPEFFECT_NONE));
        EXPECT_FALSE(grid->GetItemState(2, 2) & GVIS_DROPHILITED);
        // Going back over the cell lights it again where the case allows, so the check after the
        // drop shows that the drop itself clears it.
        target.OnDragOver(window, text.get(), 0, p);
        EXPECT_EQ(target.OnDrop(window, text.get(), DROPEFFECT_MOVE, p), c.drops);
        EXPECT_EQ(grid->GetItemText(2, 2), QString::fromLatin1(c.drops ? "dropped" : "before"));
        EXPECT_FALSE(grid->GetItemState(2, 2) & GVIS_DROPHILITED);

        QWidget other;
        // A drag reported for a window other than the grid's viewport is refused, even at a point
        // that is a cell here.
        EXPECT_EQ(target.OnDragOver(&other, text.get(), 0, p), unsigned(DROPEFFECT_NONE));
        EXPECT_EQ(target.OnDragScroll(window, 0, p), unsigned(DROPEFFECT_MOVE));
        EXPECT_EQ(target.OnDragScroll(window, MK_CONTROL, p), unsigned(DROPEFFECT_COPY));
    }
}

TEST(GridDragDrop, DraggingTheSelectionMovesOrCopiesItsText)
{
    for (const unsigned effect : {unsigned(DROPEFFECT_MOVE), unsigned(DROPEFFECT_COPY)}) {
        SCOPED_TRACE(effect);
        auto grid = LetterGrid();
        RecordingOwner owner;
        grid->SetOwner(&owner);
        grid->EnableDragRowMode(false);
        grid->EnableDragAndDrop(true);
        QByteArray seen;
        // The runner replaces the real drag, which would wait for mouse input. It owns the data,
        // which dies with the call, so the text is copied out. Its return value tells the grid
        // which effect took place.
        grid->SetDragRunner([&](QWidget*, std::unique_ptr<QMimeData> data, unsigned allowed) {
            seen = data->data(QStringLiteral("text/plain"));
            EXPECT_EQ(allowed, unsigned(DROPEFFECT_COPY | DROPEFFECT_MOVE));
            return effect;
        });
        grid->SetSelectedRange(0, 0, 0, 1);
        // The press lands on a selected cell, so moving on drags the selection instead of starting
        // a new one.
        QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, Centre(*grid, 0, 1));
        QTest::mouseMove(grid->viewport(), Centre(*grid, 1, 1));
        QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, Centre(*grid, 1, 1));
        EXPECT_EQ(seen, QByteArray("a\tb"));
        EXPECT_TRUE(owner.has(GVN_BEGINDRAG));
        const bool moved = effect == DROPEFFECT_MOVE;
        EXPECT_EQ(grid->GetItemText(0, 0), QString::fromLatin1(moved ? "" : "a"));
        EXPECT_EQ(grid->GetItemText(0, 1), QString::fromLatin1(moved ? "" : "b"));
        // Nothing is dropped, as the runner only reports an effect: the cell under the pointer
        // keeps its text, and a move just empties the source cells.
        EXPECT_EQ(grid->GetItemText(1, 1), QStringLiteral("e"));
        EXPECT_EQ(grid->GetMouseMode(), int(MOUSE_NOTHING));
    }
}

TEST(GridClipboard, CopyAndSelectAllWorkAfterAHeaderClickLeftNoFocusCell)
{
    auto grid = MotionListGrid();
    for (int r = 1; r <= 12; ++r)
        grid->SetItemText(r, 3, QStringLiteral("m2r%1").arg(r));
    grid->setFocus();
    CRect header;
    ASSERT_TRUE(grid->GetCellRect(0, 3, &header));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                      QPoint(header.left + 5, header.top + 5));
    // The click selects rows 1 to 12 of column 3 and leaves no focus cell. ASSERT stops the test
    // if that fails, since the keys below are tried in exactly that state.
    ASSERT_FALSE(grid->GetFocusCell().IsValid());
    ASSERT_EQ(grid->GetSelectedCellRange(), CCellRange(1, 3, 12, 3));

    QString column;
    for (int r = 1; r <= 12; ++r)
        column += QStringLiteral("m2r%1").arg(r) + (r < 12 ? QStringLiteral("\r\n") : QString());
    struct Case {
        const char* what;
        Qt::Key key;
    };
    for (const Case& c : {Case{"Ctrl+C", Qt::Key_C}, Case{"Ctrl+Insert", Qt::Key_Insert}}) {
        SCOPED_TRACE(c.what);
        // Cleared so that the second key cannot pass on text left by the first.
        QApplication::clipboard()->clear();
        QTest::keyClick(grid.get(), c.key, Qt::ControlModifier);
        EXPECT_EQ(QApplication::clipboard()->text(), column);
    }

    QTest::keyClick(grid.get(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(grid->GetSelectedCellRange(), CCellRange(1, 1, 12, 16));
}
