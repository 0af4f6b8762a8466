/*
 * Tests the parts around the main view: dock panes, status and caption bars, and colour looks. The
 * off-screen rule is tried first on plain rectangles, then through a real pane that is hidden and
 * shown again. The widgets and qApp need a QApplication that exists before the tests run.
 */
#include "framework/caption_bar.h"
#include "framework/dock_pane.h"
#include "framework/looks.h"
#include "framework/status_bar.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QStyle>

#include <gtest/gtest.h>

TEST(DockPane, OffScreenTestOfThePaneCorner)
{
    const QRect screen(0, 0, 1920, 1080);
    struct Case {
        QRect pane;
        bool off;
    };
    // Only the top-left corner counts, and the right and bottom edges are exclusive: on a width of
    // 1920, x = 1919 is on the screen and x = 1920 is off.
    const Case cases[] = {
        {{10, 10, 200, 200}, false},     {{-1, 10, 200, 200}, true}, {{1920, 10, 200, 200}, true},
        {{1919, 1079, 200, 200}, false}, {{10, -5, 200, 200}, true}, {{10, 1080, 200, 200}, true},
        {{-150, 10, 200, 200}, true}, // mostly on screen, but the corner is not
    };
    for (const auto& c : cases)
        EXPECT_EQ(fw::IsOffScreen(c.pane, screen), c.off) << c.pane.x() << "," << c.pane.y();
}

TEST(DockPane, DocksOnlyAtItsSideAndComesBackWhenShownOffScreen)
{
    QMainWindow frame;
    frame.resize(800, 600);
    auto* pane = new fw::DockPane("Log Message", 149, Qt::BottomDockWidgetArea, true, &frame);
    pane->setWidget(new QLabel("log"));
    pane->dockTo(&frame);
    frame.show();
    EXPECT_EQ(pane->allowedAreas(), Qt::BottomDockWidgetArea);
    EXPECT_EQ(frame.dockWidgetArea(pane), Qt::BottomDockWidgetArea);

    pane->setFloating(true);
    // The pane must float before this move, since the main window's layout decides where a docked
    // pane lies.
    pane->move(-5000, -5000);
    pane->togglePane(&frame); // hide
    EXPECT_FALSE(pane->isVisible());
    pane->togglePane(&frame); // show: off the screen, so docked again
    EXPECT_TRUE(pane->isVisible());
    EXPECT_FALSE(pane->isFloating());
    EXPECT_EQ(frame.dockWidgetArea(pane), Qt::BottomDockWidgetArea);
}

TEST(DockPane, WithoutGripperThePaneCannotBeMoved)
{
    // The last argument, false, takes away every dock feature, yet the allowed side stays set.
    fw::DockPane pane("ToolPane", 317, Qt::LeftDockWidgetArea, false);
    EXPECT_EQ(pane.features(), QDockWidget::NoDockWidgetFeatures);
    EXPECT_EQ(pane.allowedAreas(), Qt::LeftDockWidgetArea);
}

TEST(Bars, StatusPanesByPositionAndCaptionTexts)
{
    fw::RibbonStatusBar bar;
    bar.addElement(120, "Disconnected");
    bar.addSeparator();
    bar.addElement(120, "");
    bar.addExtendedElement(121, "Servo Off");
    // Neither the separator nor the extended element counts, so index 1 is the element after the
    // separator and index 2 is past the end, which gives null.
    ASSERT_EQ(bar.elementCount(), 2);
    EXPECT_EQ(bar.element(0)->text(), "Disconnected");
    EXPECT_EQ(bar.element(1)->property("paneId").toInt(), 120);
    EXPECT_EQ(bar.extendedElement(0)->text(), "Servo Off");
    EXPECT_EQ(bar.element(2), nullptr);

    fw::CaptionBar caption;
    caption.setText("Device disconnected");
    caption.setImageToolTip("Important", "a < b");
    EXPECT_EQ(caption.text(), "Device disconnected");
    // The text is escaped because Qt may show a tooltip as rich text, where a bare "<" could start
    // a tag.
    EXPECT_TRUE(caption.imageToolTip().contains("a &lt; b"));
}

TEST(Looks, IdsAndPalettes)
{
    // The range covers both groups of looks, 205 to 210 and 215 to 219, with the gap between them
    // and the ids just outside.
    for (int id = 200; id <= 225; ++id)
        EXPECT_EQ(fw::IsLookId(id), (id >= 205 && id <= 210) || (id >= 215 && id <= 219)) << id;
    auto& app = *qApp;
    fw::ApplyLook(app, 216);
    const QColor black = app.palette().color(QPalette::Window);
    fw::ApplyLook(app, 215);
    EXPECT_NE(app.palette().color(QPalette::Window), black);
    EXPECT_EQ(app.palette().color(QPalette::Window), fw::LookColorsOf(215).window);
}
