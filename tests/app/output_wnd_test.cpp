// The log pane's Code column: wide enough for the widest code beside its icon in the default
// font, never below its 120 px, and fitted again when the font changes.
#include "app/frame/output_wnd.h"
#include "tests/framework/qt_test_env.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QHeaderView>
#include <QStyle>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

using app::frame::COutputWnd;

// The width the list's own delegate asks for the column's rows.
int neededWidth(QAbstractItemView* view) { return view->sizeHintForColumn(0); }

TEST(OutputWnd, TheCodeColumnShowsAWholeAbortCodeWithItsIcon)
{
    COutputWnd pane;
    pane.resize(900, 200);
    pane.AddAbortLine(0x06090030, "0x6065 0x00  Following Error Window) : Value range exceeded");
    ASSERT_EQ(pane.code(0), "Abort: 0x06090030");
    QTreeWidget* list = pane.list();
    const int width = list->header()->sectionSize(0);
    const QFontMetrics metrics(QApplication::font());
    const int icon = list->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, list);
    EXPECT_GE(width, 120);
    EXPECT_GE(width, metrics.horizontalAdvance("Abort: 0x06090030") + icon)
        << "default font " << QApplication::font().toString().toStdString();
    // What the list's own delegate asks for the row it shows.
    EXPECT_GE(width, neededWidth(list));
}

TEST(OutputWnd, TheCodeColumnFollowsTheFont)
{
    COutputWnd pane;
    const QFont before = QApplication::font();
    QFont large = before;
    large.setPointSizeF(before.pointSizeF() * 2);
    QApplication::setFont(large);
    pane.UpdateFonts();
    pane.AddAbortLine(0x06090030, "large");
    const int width = pane.list()->header()->sectionSize(0);
    EXPECT_GE(width, neededWidth(pane.list()));
    EXPECT_GE(width, QFontMetrics(large).horizontalAdvance("Abort: 0x06090030"));
    QApplication::setFont(before);
    pane.UpdateFonts();
    EXPECT_LT(pane.list()->header()->sectionSize(0), width);
}

} // namespace
