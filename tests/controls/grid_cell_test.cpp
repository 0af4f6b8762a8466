/*
 * Checks how grid cells paint and measure themselves, mostly on a grid of 8 x 6 cells. The paint
 * tests set up a state, render the grid to an image and compare single pixels with system colours
 * or colours they set. The measuring tests compare extents with figures from QFontMetrics, so they
 * do not depend on one particular font. An image shows the grid as it was when taken, so a test
 * takes a new one after each change it wants to see.
 */
#include "controls/grid_cell.h"
#include "tests/controls/grid_test_support.h"

#include <QFontMetrics>
#include <QPainter>

using namespace gridtest;

namespace {

// An 8 x 6 grid with one header row and column, cells 40 x 20, all on screen.
std::unique_ptr<CGridCtrl> SmallGrid() { return MakeGrid(8, 6, 1, 1, 40, 20, 300, 200); }

CRect RectOf(CGridCtrl& grid, int row, int col)
{
    CRect r;
    EXPECT_TRUE(grid.GetCellRect(row, col, &r));
    return r;
}

// Samples four pixels in from the top left corner, inside the frame line that other tests look for
// at the corner itself.
QColor Inside(CGridCtrl& grid, const QImage& image, int row, int col)
{
    const CRect r = RectOf(grid, row, col);
    return Pixel(image, r.left + 4, r.top + 4);
}

} // namespace

TEST(GridCell, ColoursFallBackToTheDefaultCellAndOwnColoursStay)
{
    auto grid = SmallGrid();
    grid->SetItemBackColour(2, 3, MakeColorRef(255, 0, 0));
    QImage image = Snapshot(*grid);
    EXPECT_EQ(Inside(*grid, image, 2, 2), Sys(*grid, COLOR_WINDOW));
    EXPECT_EQ(Inside(*grid, image, 2, 3), QColor(255, 0, 0));
    EXPECT_EQ(Inside(*grid, image, 0, 2), Sys(*grid, COLOR_BTNFACE));

    grid->GetDefaultCell(false, false)->SetBackClr(MakeColorRef(0, 255, 0));
    image = Snapshot(*grid);
    EXPECT_EQ(Inside(*grid, image, 2, 2), QColor(0, 255, 0));
    EXPECT_EQ(Inside(*grid, image, 2, 3), QColor(255, 0, 0));
}

TEST(GridCell, FocusCellIsFramedAndFilledWhenSelected)
{
    auto grid = SmallGrid();
    grid->SetItemTextColour(3, 3, MakeColorRef(0, 0, 255));
    grid->SetFocusCell(3, 3);
    QImage image = Snapshot(*grid);
    CRect r = RectOf(*grid, 3, 3);
    EXPECT_EQ(Pixel(image, r.left, r.top), QColor(0, 0, 255)); // framed in its own text colour
    EXPECT_EQ(Pixel(image, r.left + 4, r.top + 4), Sys(*grid, COLOR_WINDOW));

    grid->SetItemState(3, 3, grid->GetItemState(3, 3) | GVIS_SELECTED);
    image = Snapshot(*grid);
    EXPECT_EQ(Pixel(image, r.left, r.top), Sys(*grid, COLOR_HIGHLIGHTTEXT));
    EXPECT_EQ(Pixel(image, r.left + 4, r.top + 4), Sys(*grid, COLOR_HIGHLIGHT));
}

TEST(GridCell, HeadersOfTheFocusRowAndColumnAreSunken)
{
    auto grid = SmallGrid();
    grid->SetFocusCell(5, 3);
    const QImage image = Snapshot(*grid);
    const QColor dark = Sys(*grid, COLOR_3DDKSHADOW);
    const QColor light = Sys(*grid, COLOR_BTNHIGHLIGHT);
    // If both edge colours were equal, the pixel comparisons below could not tell sunken from
    // raised.
    ASSERT_NE(dark, light);
    struct Case {
        int row;
        int col;
        bool sunken;
    };
    // With the focus on (5, 3), the headers at (0, 3) and (5, 0) are sunken. Their neighbours on
    // both sides and the corner must stay raised, which catches an index that is off by one.
    for (const Case& c : {Case{0, 3, true}, Case{5, 0, true}, Case{0, 2, false}, Case{0, 4, false},
                          Case{4, 0, false}, Case{6, 0, false}, Case{0, 0, false}}) {
        const CRect r = RectOf(*grid, c.row, c.col);
        EXPECT_EQ(Pixel(image, r.left, r.top), c.sunken ? dark : light) << c.row << "," << c.col;
    }
}

TEST(GridCell, LongTextEndsInAnEllipsis)
{
    auto grid = SmallGrid();
    const QString text = QStringLiteral("A text far longer than forty pixels of cell");
    grid->SetItemText(2, 2, text);
    const QImage full = Snapshot(*grid);
    CGridCellBase* cell = grid->GetCell(2, 2);
    const CRect r = RectOf(*grid, 2, 2);
    // The right edge counts as part of the cell, hence the + 1. A cell from 40 to 79 with a margin
    // of 3 gives 40 - 6 = 34 pixels of room, and the text is then cut to fit 35.
    const int room = r.right - r.left + 1 - 2 * int(cell->GetMargin());
    grid->SetItemText(
        2, 2, QFontMetrics(*cell->GetFontObject()).elidedText(text, Qt::ElideRight, room + 1));
    const QImage elided = Snapshot(*grid);
    // Without an ellipsis in the stored text the two images would match trivially.
    EXPECT_TRUE(grid->GetItemText(2, 2).contains(QChar(0x2026)));
    EXPECT_EQ(full, elided);
}

TEST(GridCell, MeasuresPlainHeaderAndWrappedCells)
{
    auto grid = SmallGrid();
    const QFont font = *grid->GetDefaultCell(false, false)->GetFontObject();
    const QFontMetrics fm(font);
    const int m = int(grid->GetDefaultCell(false, false)->GetMargin());
    EXPECT_EQ(m, fm.horizontalAdvance(' '));
    auto dc = grid->GetDC();

    grid->SetItemText(2, 2, QStringLiteral("Target"));
    EXPECT_EQ(grid->GetCell(2, 2)->GetCellExtent(dc.get()),
              QSize(fm.horizontalAdvance("Target") + 2 * m + 1, fm.height() + 2 * m + 1));
    grid->SetItemText(0, 2, QStringLiteral("Motion 1"));
    // A header is one pixel larger each way than a plain cell. For a text 36 wide and 13 high with
    // a margin of 3, a plain cell measures 43 x 20 and a header 44 x 21.
    EXPECT_EQ(grid->GetCell(0, 2)->GetCellExtent(dc.get()),
              QSize(fm.horizontalAdvance("Motion 1") + 2 * m + 2, fm.height() + 2 * m + 2));

    // Two lines, the second the longer: as wide as the second, two lines high.
    CGridCellBase* wrapped = grid->GetCell(3, 2);
    wrapped->SetFormat(DT_WORDBREAK);
    wrapped->SetText(QStringLiteral("ab\nthe longer line"));
    const QSize size = wrapped->GetCellExtent(dc.get());
    EXPECT_NEAR(size.width(), fm.horizontalAdvance("the longer line") + 2 * m + 1, 1);
    EXPECT_GE(size.height(), 2 * fm.height() + 2 * m + 1);
    EXPECT_LT(size.height(), 3 * fm.height() + 2 * m + 1);

    // A missing text measures as the default cell.
    EXPECT_EQ(wrapped->GetTextExtent(nullptr, dc.get()),
              QSize(grid->GetDefaultCell(false, false)->GetWidth(),
                    grid->GetDefaultCell(false, false)->GetHeight()));
}

TEST(GridCell, DefaultCellSizeIsTwelveCapitalsAtOneAndAHalfLines)
{
    // Find a pixel size whose text is 13 pixels high: its default cell is 19 high.
    for (int px = 8; px <= 20; ++px) {
        QFont font = QApplication::font();
        font.setPixelSize(px);
        if (QFontMetrics(font).height() != 13)
            continue;
        CGridDefaultCell def;
        LogFont lf{font, 0};
        def.SetFont(&lf);
        // One and a half times 13 is 19.5, and the fraction is dropped.
        EXPECT_EQ(def.GetHeight(), 19);
        EXPECT_EQ(def.GetWidth(), QFontMetrics(font).horizontalAdvance(" XXXXXXXXXXXX "));
        return;
    }
    GTEST_SKIP() << "no font size here is 13 pixels high";
}

TEST(GridCell, DefaultCellIsAlwaysReadOnlyAndCellsTakeItsFormat)
{
    CGridDefaultCell def;
    EXPECT_EQ(def.GetState() & GVIS_READONLY, GVIS_READONLY);
    EXPECT_EQ(def.GetFormat(),
              unsigned(DT_END_ELLIPSIS | DT_NOPREFIX | DT_SINGLELINE | DT_VCENTER));

    auto grid = SmallGrid();
    CGridCellBase* cell = grid->GetCell(2, 2);
    EXPECT_EQ(cell->GetFormat(), def.GetFormat());
    EXPECT_EQ(cell->GetTextClr(), CLR_DEFAULT);
    EXPECT_EQ(cell->GetBackClr(), CLR_DEFAULT);
    EXPECT_EQ(cell->GetDefaultCell(), grid->GetDefaultCell(false, false));
    // The first flag stands for a header row and the second for a header column, so the corner (0,
    // 0) takes the default cell with both set.
    EXPECT_EQ(grid->GetCell(0, 2)->GetDefaultCell(), grid->GetDefaultCell(true, false));
    EXPECT_EQ(grid->GetCell(2, 0)->GetDefaultCell(), grid->GetDefaultCell(false, true));
    EXPECT_EQ(grid->GetCell(0, 0)->GetDefaultCell(), grid->GetDefaultCell(true, true));
}

TEST(GridCell, TurnedFontSwapsTheMeasuredSize)
{
    auto grid = SmallGrid();
    CGridCellBase* cell = grid->GetCell(2, 2);
    cell->SetText(QStringLiteral("Turned"));
    auto dc = grid->GetDC();
    const QString text = cell->GetText();
    const QSize straight = cell->GetTextExtent(&text, dc.get());
    // The angle is in tenths of a degree, so 900 is a quarter turn. The rest of the font is the
    // cell's own, which keeps both measurements comparable.
    LogFont lf{*cell->GetFontObject(), 900};
    cell->SetFont(&lf);
    const QSize turned = cell->GetTextExtent(&text, dc.get());
    const int m = int(cell->GetMargin());
    // A text measuring 42 x 19 when straight, with a margin of 3, measures 19 x 54 when turned:
    // height and width change places and the length gains four margins.
    EXPECT_EQ(turned, QSize(straight.height(), straight.width() + 4 * m));
}

TEST(GridCell, LookChangeMovesDefaultColoursAndKeepsSetOnes)
{
    auto grid = SmallGrid();
    grid->SetItemBackColour(2, 3, MakeColorRef(255, 0, 0));
    QPalette pal = grid->palette();
    pal.setColor(QPalette::Base, QColor(10, 20, 30));
    pal.setColor(QPalette::Text, QColor(200, 100, 50));
    // setPalette delivers the change before it returns, so the default colours can be read on the
    // next line.
    grid->setPalette(pal);
    EXPECT_EQ(grid->GetDefaultCell(false, false)->GetBackClr(), MakeColorRef(10, 20, 30));
    EXPECT_EQ(grid->GetDefaultCell(false, false)->GetTextClr(), MakeColorRef(200, 100, 50));
    const QImage image = Snapshot(*grid);
    EXPECT_EQ(Inside(*grid, image, 2, 2), QColor(10, 20, 30));
    EXPECT_EQ(Inside(*grid, image, 2, 3), QColor(255, 0, 0));

    // A colour the owner gave a default cell does not follow the look.
    grid->GetDefaultCell(false, false)->SetBackClr(MakeColorRef(255, 255, 255));
    pal.setColor(QPalette::Base, QColor(1, 2, 3));
    grid->setPalette(pal);
    EXPECT_EQ(grid->GetDefaultCell(false, false)->GetBackClr(), MakeColorRef(255, 255, 255));
}
