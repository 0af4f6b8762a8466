/*
 * Checks the main window from its placement on the screen to its shutdown, partly on plain
 * geometry functions and partly on a whole application started in the test process. The frame
 * tests share a fixture that gives each test empty stored settings, a fresh settings file and a
 * prompter that fails the test on an unexpected message, and then starts the application on
 * demand. Some tests stop the application and start it again to see what the stored settings carry
 * over. The global settings pointer has to be set before a frame starts and must stay valid until
 * that frame is destroyed, because the frame still saves through it on the way out.
 */
#include "app/frame/about_dlg.h"
#include "app/session/drive_session.h"
#include "app/session/connect_dlg.h"
#include "app/frame/app_globals.h"
#include "app/settings/app_ini.h"
#include "app/frame/frame_geometry.h"
#include "app/frame/frame_messages.h"
#include "app/session/session_messages.h"
#include "app/frame/main_frame.h"
#include "app/frame/norvak_torvane_app.h"
#include "app/parameters/object_list_dlg.h"
#include "app/frame/output_wnd.h"
#include "app/frame/placeholder_view.h"
#include "app/frame/resource_ids.h"
#include "app/frame/ribbon_layout.h"
#include "app/frame/tool_pane.h"
#include "framework/caption_bar.h"
#include "framework/dock_pane.h"
#include "framework/form_view.h"
#include "framework/prompter.h"
#include "framework/ribbon.h"
#include "framework/status_bar.h"
#include "framework/timer_host.h"
#include "tests/app/ribbon_in_view.h"
#include "tests/framework/qt_test_env.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QStringList>
#include <QSettings>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

using namespace app::settings;
using namespace app::session;
using namespace app::frame;

// The inner rectangle starts from 1600 x 900 at 96 dots per inch and grows with the dpi. When it
// fits with its decorations, the whole frame is centred. Otherwise the frame takes the whole
// available area and the decorations are taken off the inside.
TEST(FrameGeometry, SizeAndPlaceByDotsPerInch)
{
    // The window system's decorations: a title bar of 22 dots and borders of 1.
    const QMargins titled(1, 22, 1, 1);
    struct Case {
        const char* name;
        double dpi;
        QRect available;
        QMargins frame;
        QRect rect; // the inner rectangle; with `frame` around it the whole frame
    };
    // At 144 dpi the size is 1600 x 1.5 = 2400 by 900 x 1.5 = 1350, so the left edge is (2880 -
    // 2400) / 2 = 240 and the top (1560 - 1350) / 2 = 105. With decorations the frame is 1602 x
    // 923. On 1920 x 1080 this leaves 157 spare rows, 79 of them above, and the inner top is 79 +
    // 22 = 101. Under a panel of 28 rows, 872 - 23 = 849 rows remain, starting at 28 + 22 = 50. A
    // size that would fall below 1 is held at 1.
    const Case cases[] = {
        {"centred", 96, {0, 0, 1920, 1040}, {}, {160, 70, 1600, 900}},
        {"centred at 144 dpi", 144, {0, 0, 2880, 1560}, {}, {240, 105, 2400, 1350}},
        {"a corner exactly at the edge counts as 0", 96, {0, 0, 1600, 900}, {}, {0, 0, 1600, 900}},
        {"the whole frame centred", 96, {0, 0, 1920, 1080}, titled, {160, 101, 1600, 900}},
        // No larger than the frame: the whole frame fits, smaller.
        {"a smaller screen", 96, {0, 0, 1280, 720}, {}, {0, 0, 1280, 720}},
        {"decorations on a screen of the frame's size",
         96,
         {0, 0, 1600, 900},
         titled,
         {1, 22, 1598, 877}},
        {"a top panel", 96, {0, 28, 1600, 872}, titled, {1, 50, 1598, 849}},
        {"a second screen", 96, {1920, 0, 1600, 900}, titled, {1921, 22, 1598, 877}},
        {"centred on a second screen", 96, {1920, 0, 1920, 1040}, {}, {2080, 70, 1600, 900}},
        {"just too small at 120 dpi", 120, {0, 0, 1921, 1081}, {}, {0, 0, 1921, 1081}},
        {"smaller than the decorations", 96, {0, 0, 1, 10}, titled, {1, 22, 1, 1}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FrameRect(ScreenScale(c.dpi), c.available, c.frame), c.rect) << c.name;
    // The smallest size scales in the same way: 1200 x 1.5 = 1800 and 650 x 1.5 = 975.
    EXPECT_EQ(MinTrackSize(ScreenScale(96)), QSize(1200, 650));
    EXPECT_EQ(MinTrackSize(ScreenScale(144)), QSize(1800, 975));
}

// A restored layout: a frame that lies within the area is kept; one that reaches past an edge is
// moved in, and one too large is made smaller, decorations included.
TEST(FrameGeometry, ARestoredFrameIsFittedIntoTheAvailableArea)
{
    const QMargins titled(1, 22, 1, 1);
    const QRect screen(0, 28, 1600, 872); // below a top panel
    struct Case {
        const char* name;
        QRect inner, fitted;
    };
    // The limits apply to the frame with its decorations, while the rectangles are inner ones. The
    // area ends at column 1600 and row 28 + 872 = 900, so an 800 x 600 window past both edges
    // moves to 1600 - 1 - 800 = 799 and 900 - 1 - 600 = 299. A top of 30 would put the title bar
    // at row 8, above the area, so the top becomes 28 + 22 = 50.
    const Case cases[] = {
        {"within", {100, 100, 800, 600}, {100, 100, 800, 600}},
        {"its title bar under the panel", {100, 30, 800, 600}, {100, 50, 800, 600}},
        {"past the right and bottom edges", {1200, 500, 800, 600}, {799, 299, 800, 600}},
        {"before the left edge", {-300, 200, 800, 600}, {1, 200, 800, 600}},
        {"larger than the area", {0, 0, 1600, 900}, {1, 50, 1598, 849}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FitFrameRect(c.inner, screen, titled), c.fitted) << c.name;
}

TEST(Environment, NumbersStayInTheCFormWhateverTheUserLocale)
{
    // A comma-decimal locale when the system has one; the "C" form must come back either way.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", ""}) {
        // setlocale returns null for a locale that is not installed, so the loop stops at the
        // first one that could be set. The last name, the empty string, takes the locale from the
        // user's environment.
        if (std::setlocale(LC_NUMERIC, name))
            break;
    }
    InitApplicationEnvironment();
    // A null name only asks for the current setting and changes nothing.
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    // Under a comma-decimal locale strtod would stop at the point and return 0, and the print
    // below would give "0,050". Both directions are checked because text is read as well as
    // written.
    EXPECT_DOUBLE_EQ(std::strtod("0.2071", nullptr), 0.2071);
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", 0.05);
    EXPECT_STREQ(text, "0.050");
}

namespace {

// Surrounds each test with a clean environment but does not start the application itself, so a
// test can first replace the settings file or the stored values.
class FrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fw::TimerHost::SetManualTimers(true);
        fw::setPrompter(&m_prompter);
        // The look and the window layout are kept in QSettings, so values left by an earlier test
        // would change the defaults that the tests expect.
        QSettings().clear();
        m_iniPath = testenv::tempRoot() + "/Workspace-frame.ini";
        QFile::remove(m_iniPath);
        m_ini = std::make_unique<CAppIni>(m_iniPath.toLocal8Bit().constData());
        // The global is a plain pointer and m_ini owns the object. Whoever replaces m_ini has to
        // set the global again before a frame uses it.
        g_appIni = m_ini.get();
    }
    void TearDown() override
    {
        // The application goes first: the frame's destructor saves through g_appIni, so the
        // pointer and the settings object behind it must still be there.
        m_app.reset();
        g_appIni = nullptr;
        m_ini.reset();
        fw::setPrompter(nullptr);
        fw::TimerHost::SetManualTimers(false);
    }
    // The returned frame belongs to the application object and is gone after m_app.reset(). A test
    // that restarts has to reset m_app before it calls this again, because the assignment would
    // build the new application while the old one still exists.
    CMainFrame* start()
    {
        m_app = std::make_unique<CNorvakTorvaneApp>();
        // EXPECT is used because the ASSERT macros return without a value, which does not compile
        // in a function that returns a pointer.
        EXPECT_TRUE(m_app->InitInstance());
        return m_app->mainFrame();
    }

    // The callback turns a message that no test announced into a failure carrying its text.
    fw::ScriptedPrompter m_prompter{[](const QString& m) { ADD_FAILURE() << m.toStdString(); }};
    QString m_iniPath;
    std::unique_ptr<CAppIni> m_ini;
    std::unique_ptr<CNorvakTorvaneApp> m_app;
};

// The controls under a window that a screen reader or an automation tool cannot name: buttons,
// combo boxes, edits, spin boxes, lists and trees, the status bar.
QStringList namelessControls(QWidget* window)
{
    QStringList out;
    // findChildren goes through all levels below the window but leaves out the window itself, so
    // it is put in front.
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    widgets.prepend(window);
    for (QWidget* w : widgets) {
        const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w)
                             || qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractSpinBox*>(w)
                             || qobject_cast<QAbstractItemView*>(w) || qobject_cast<QStatusBar*>(w);
        // Parts of a control are named through it: a combo box's list and edit, an item view's
        // header and corner button, Qt's own helpers ("qt_..." such as a tool bar's extension).
        QWidget* parent = w->parentWidget();
        // A combo box's list sits in a container widget inside the box, which is why the
        // grandparent is looked at too. qobject_cast accepts null, so a window without a parent
        // needs no test of its own in the first and third conditions.
        const bool part = qobject_cast<QComboBox*>(parent)
                          || (parent && qobject_cast<QComboBox*>(parent->parentWidget()))
                          || qobject_cast<QAbstractItemView*>(parent)
                          || w->objectName().startsWith("qt_");
        if (!control || part)
            continue;
        // Its own name, else a label's whose buddy it is; a button may be named by its text. (A
        // combo box's accessible "name" on Linux is its current text, so that does not count.)
        QString name = w->accessibleName();
        // Only an empty name is filled from a label, so the control's own name wins, and of
        // several labels with the same buddy the first one with a text counts.
        for (const QLabel* label : window->findChildren<QLabel*>())
            if (name.isEmpty() && label->buddy() == w)
                name = label->text();
        if (name.isEmpty() && qobject_cast<QAbstractButton*>(w))
            if (QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w))
                name = a->text(QAccessible::Name);
        // A name made of spaces counts as no name, since a screen reader would have nothing to
        // say.
        if (name.trimmed().isEmpty())
            out << QString("%1 \"%2\" (%4) in %3")
                       .arg(w->metaObject()->className(), w->objectName(),
                            w->parentWidget() ? w->parentWidget()->metaObject()->className() : "",
                            w->accessibleName());
    }
    return out;
}

} // namespace

// The helper returns one line for each control without a name, so a failure prints the class, the
// object name and the parent's class of every offender at once.
TEST_F(FrameTest, EveryControlOfTheWindowAndTheConnectionDialogHasAName)
{
    CMainFrame* f = start();
    const QStringList window = namelessControls(f);
    EXPECT_TRUE(window.isEmpty()) << window.join("\n").toStdString();
    CConnectDlg dlg(f);
    // The dialog is never run here, so its initialisation is called directly before its controls
    // are examined.
    dlg.OnInitDialog();
    const QStringList dialog = namelessControls(&dlg);
    EXPECT_TRUE(dialog.isEmpty()) << dialog.join("\n").toStdString();
    // The ribbon's boxes carry the texts of their labels.
    EXPECT_EQ(f->ribbon()->comboBox(ID_CMB_TRIGGER)->accessibleName(), "Trigger");
    EXPECT_EQ(f->ribbon()->edit(ID_EDIT_TRIGGER_DATA)->accessibleName(), "Value");
    EXPECT_EQ(f->ribbon()->comboBox(ID_CMB_INTERVAL_TIME)->accessibleName(), "IntervalTime");
    EXPECT_EQ(f->ribbon()->comboBox(ID_CMB_BUF_SIZE)->accessibleName(), "Buffer Size");
    EXPECT_EQ(f->ribbon()->edit(ID_EDIT_RECORDING_TIME)->accessibleName(), "RecordingTime");
}

TEST_F(FrameTest, StartUpBuildsEveryPartInPlace)
{
    CMainFrame* f = start();
    EXPECT_EQ(f->windowTitle(), "TRELM' Torvane - 1.0.0");
    // The sizes below are unscaled, so they hold only on a test screen of 96 dots per inch with
    // room for 1600 x 900.
    EXPECT_DOUBLE_EQ(f->screenScale(), 1.0);
    EXPECT_EQ(f->size(), QSize(1600, 900));
    EXPECT_EQ(f->minimumSize(), QSize(1200, 650));

    EXPECT_EQ(f->ribbon()->categoryName(), "Home");
    EXPECT_EQ(f->ribbon()->panelNames(),
              (QStringList{"Connection", "Parameter", "Servo Control", "Frimware", "View",
                           "Scope File", "Channel", "Trigger", "Time Setting", "View Option"}));
    auto* status = f->ribbonStatusBar();
    // The counts are asserted, not just expected, because the lines that follow index into the
    // panes.
    ASSERT_EQ(status->elementCount(), 2);
    EXPECT_EQ(status->element(0)->text(), "Disconnected");
    EXPECT_EQ(status->element(1)->text(), "");
    ASSERT_EQ(status->extendedElementCount(), 2);
    EXPECT_EQ(status->extendedElement(0)->text(), "Servo Off");
    EXPECT_EQ(status->extendedElement(1)->text(), " ");
    EXPECT_EQ(f->captionBar()->text(), "Device disconnected");
    EXPECT_TRUE(f->captionBar()->imageToolTip().contains("Important"));

    struct Pane {
        fw::DockPane* dock;
        Qt::DockWidgetArea side;
        const char* title;
    };
    const Pane panes[] = {{f->toolDock(), Qt::LeftDockWidgetArea, "ToolPane"},
                          {f->scopeDock(), Qt::RightDockWidgetArea, "Scope"},
                          {f->outputDock(), Qt::BottomDockWidgetArea, "Log Message"}};
    for (const auto& p : panes) {
        EXPECT_EQ(f->dockWidgetArea(p.dock), p.side) << p.title;
        // Each pane may dock at one side only, so the allowed areas equal the side where it
        // starts.
        EXPECT_EQ(p.dock->allowedAreas(), p.side) << p.title;
        EXPECT_EQ(p.dock->windowTitle(), p.title);
        EXPECT_TRUE(p.dock->isVisible()) << p.title;
    }
    EXPECT_TRUE(f->scopePaneCreated());
    EXPECT_EQ(g_outputWnd, f->outputWnd());
    EXPECT_FALSE(f->objectList()->isVisible());

    // Capture settings shown in the ribbon.
    QComboBox* trigger = f->ribbon()->comboBox(ID_CMB_TRIGGER);
    EXPECT_EQ(trigger->count(), 2);
    EXPECT_EQ(trigger->currentText(), "No Trigger");
    QComboBox* interval = f->ribbon()->comboBox(ID_CMB_INTERVAL_TIME);
    EXPECT_EQ(interval->itemText(0), "0.050");
    EXPECT_EQ(interval->itemText(7), "20.000");
    EXPECT_EQ(interval->currentText(), "1.000");
    EXPECT_EQ(f->ribbon()->comboBox(ID_CMB_BUF_SIZE)->currentText(), "1000");
    EXPECT_EQ(f->captureCommands().captureSettings().bufferBlocks, 4);
    EXPECT_EQ(f->captureCommands().unitTexts().jerk, "RMP/s^2");
    EXPECT_EQ(f->statusDisplay().enableButton(), f->ribbon()->button(ID_BTN_ENABLE));

    // View 0 is active and takes the main pane's id; the others are hidden.
    EXPECT_EQ(f->activeViewIndex(), 0);
    EXPECT_EQ(f->activeView(), f->view(0));
    // The id of the main pane moves with the active view. ViewSwitchShowsOneViewUnderTheMainPaneId
    // checks that it is handed over on a switch.
    EXPECT_EQ(f->view(0)->windowId(), fw::kIdFirstPane);
    for (int i = 1; i < kViewCount; ++i)
        EXPECT_FALSE(f->view(i)->isVisible()) << i;

    // The document's view stays hidden behind them; its context menu is "Edit".
    auto* doc = f->findChild<CNorvakTorvaneView*>();
    ASSERT_NE(doc, nullptr);
    EXPECT_FALSE(doc->isVisible());
    // The signal is emitted by hand in place of a right click, because the hidden view cannot
    // receive a mouse event.
    emit doc->customContextMenuRequested(QPoint(5, 5));
    EXPECT_TRUE(doc->editMenu()->isVisible());
    QStringList items;
    for (QAction* a : doc->editMenu()->actions())
        items << a->text();
    EXPECT_EQ(items, (QStringList{"Cu&t", "&Copy", "&Paste"}));
    doc->editMenu()->hide();
}

// A settings file refused at the start (here a FIFO, which would hang a plain read) is told in the
// log pane once it exists; the frame's save keeps the FIFO under another name.
TEST_F(FrameTest, RefusedSettingsFileIsToldInTheLog)
{
    // A FIFO or a renamed one left by an aborted run is removed first, as mkfifo fails when the
    // name already exists.
    const std::string fifo = (m_iniPath + ".fifo").toStdString();
    ::unlink(fifo.c_str());
    ::unlink((fifo + ".refused").c_str());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The assignment destroys the fixture's settings object, so g_appIni points to nothing valid
    // until the next line. The application must not start in between.
    m_ini = std::make_unique<CAppIni>(fifo.c_str());
    g_appIni = m_ini.get();
    CMainFrame* f = start();
    ASSERT_GE(f->outputWnd()->lineCount(), 1);
    const QString line = f->outputWnd()->description(0);
    EXPECT_TRUE(line.contains("was not read: it is not a regular file")) << line.toStdString();
    // Destroying the application makes the frame save, and this save moves the FIFO aside.
    m_app.reset();
    struct stat st {};
    // lstat reads only the directory entry's data. Opening the FIFO to look at it would block
    // until a writer came.
    ASSERT_EQ(::lstat((fifo + ".refused").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    ::unlink((fifo + ".refused").c_str());
}

// The look is held in three places that must agree: the global, the check marks of the style menu
// and the stored setting.
TEST_F(FrameTest, LookDefaultsToBlackAndFollowsTheStyleMenu)
{
    CMainFrame* f = start();
    fw::Ribbon* r = f->ribbon();
    EXPECT_EQ(g_applicationLook, 216);
    EXPECT_TRUE(r->isCommandChecked(ID_VIEW_APPLOOK_OFF_2007_BLACK));

    r->mainCommand(ID_VIEW_APPLOOK_OFF_2007_AQUA)->trigger();
    EXPECT_EQ(g_applicationLook, 218);
    // The looks are the ids 215 to 219, and exactly one is checked: after choosing 218, the other
    // four must be unchecked.
    for (int id = 215; id <= 219; ++id)
        EXPECT_EQ(r->isCommandChecked(id), id == 218) << id;
    EXPECT_EQ(QSettings().value("ApplicationLook").toInt(), 218);

    // The next start uses the stored look; a stored value that is no look gives the default.
    m_app.reset();
    EXPECT_EQ(start()->ribbon()->isCommandChecked(218), true);
    m_app.reset();
    // 300 lies outside 215 to 219, so the start falls back to 216 in place of the 218 stored
    // before.
    QSettings().setValue("ApplicationLook", 300);
    start();
    EXPECT_EQ(g_applicationLook, 216);
}

// The effect of each command's handler is checked on a connected drive (drive_frame_test).
TEST_F(FrameTest, EveryRibbonCommandHasItsTextAndAHandler)
{
    CMainFrame* f = start();
    fw::Ribbon* r = f->ribbon();
    for (const RibbonCommand& c : RibbonCommands()) {
        SCOPED_TRACE(c.id);
        ASSERT_TRUE(r->hasElement(c.id));
        if (c.kind == RibbonCommand::Button || c.kind == RibbonCommand::StyleMenu) {
            // Only buttons and the style menu are compared by text; the other kinds are checked
            // for their presence and their enabled state.
            EXPECT_EQ(r->commandText(c.id), c.text);
        }
        // The frame attached a handler (an element without one stays disabled); the recording
        // time only shows a value.
        EXPECT_EQ(r->isCommandEnabled(c.id), c.id != ID_EDIT_RECORDING_TIME);
    }
    // Every table entry was found above, so an equal count also shows that the ribbon holds no
    // command the table does not list.
    EXPECT_EQ(r->commandIds().size(), static_cast<qsizetype>(RibbonCommands().size()));
}

TEST_F(FrameTest, ComboBoxesStayEnabledAndViewCommandsShowAndHide)
{
    CMainFrame* f = start();
    fw::Ribbon* r = f->ribbon();
    r->updateCommandUi();
    for (int id : {ID_CMB_TRIGGER, ID_CMB_INTERVAL_TIME, ID_CMB_BUF_SIZE})
        EXPECT_TRUE(r->isCommandEnabled(id)) << id;

    struct Toggle {
        int id;
        // Reads the visibility from the window itself, so a command that only changed its own
        // check mark would not pass.
        std::function<bool()> shown;
    };
    const Toggle toggles[] = {
        {ID_BTN_OBJECT_DIC, [f] { return f->objectList()->isVisible(); }},
        {ID_BTN_SOCPE, [f] { return f->scopeDock()->isVisible(); }},
        {ID_BTN_CAPTION_BAR, [f] { return f->captionBarHolder()->isVisible(); }},
        {ID_BTN_LOG, [f] { return f->outputDock()->isVisible(); }},
    };
    for (const auto& t : toggles) {
        const bool before = t.shown();
        // Each command is run twice and must end where it began. This works for the object list,
        // which starts hidden, as well as for the panes that start visible.
        EXPECT_TRUE(r->trigger(t.id));
        EXPECT_EQ(t.shown(), !before) << t.id;
        EXPECT_TRUE(r->trigger(t.id));
        EXPECT_EQ(t.shown(), before) << t.id;
    }
}

// The layout is changed in four ways, the window is closed and the application destroyed, and a
// second start has to show the same layout. Both starts share the QSettings store, which only
// SetUp clears.
TEST_F(FrameTest, TheWindowLayoutIsKeptFromOneRunToTheNext)
{
    CMainFrame* f = start();
    f->ribbon()->trigger(ID_BTN_LOG);
    f->ribbon()->trigger(ID_BTN_SOCPE);
    ASSERT_FALSE(f->outputDock()->isVisible());
    ASSERT_FALSE(f->scopeDock()->isVisible());
    f->resize(1400, 800);
    f->resizeDocks({f->toolDock()}, {260}, Qt::Horizontal);
    // The dock layout settles in the event loop, so the width is read only after events have run.
    QTest::qWait(20);
    const int toolWidth = f->toolDock()->width();
    // If the resize had had no effect, the equal width after the restart would prove nothing.
    ASSERT_NE(toolWidth, 150);
    EXPECT_TRUE(f->close());
    m_app.reset();

    f = start();
    QTest::qWait(20);
    EXPECT_FALSE(f->outputDock()->isVisible());
    EXPECT_FALSE(f->scopeDock()->isVisible());
    EXPECT_TRUE(f->toolDock()->isVisible());
    EXPECT_EQ(f->size(), QSize(1400, 800));
    EXPECT_EQ(f->toolDock()->width(), toolWidth);
    // The commands show them again at their sides.
    f->ribbon()->trigger(ID_BTN_LOG);
    f->ribbon()->trigger(ID_BTN_SOCPE);
    EXPECT_TRUE(f->outputDock()->isVisible());
    EXPECT_EQ(f->dockWidgetArea(f->outputDock()), Qt::BottomDockWidgetArea);
    EXPECT_TRUE(f->scopeDock()->isVisible());
    EXPECT_EQ(f->dockWidgetArea(f->scopeDock()), Qt::RightDockWidgetArea);

    // Settings that are not a layout leave the defaults.
    m_app.reset();
    // Bytes that Qt cannot restore as a state or a geometry must leave the start as it is with
    // empty settings: both panes visible and 1600 x 900.
    QSettings().setValue("MainFrame/State", QByteArray("garbage"));
    QSettings().setValue("MainFrame/Geometry", QByteArray("garbage"));
    f = start();
    EXPECT_TRUE(f->outputDock()->isVisible());
    EXPECT_TRUE(f->scopeDock()->isVisible());
    EXPECT_EQ(f->size(), QSize(1600, 900));
}

TEST_F(FrameTest, PanesLostOffScreenComeBackDocked)
{
    CMainFrame* f = start();
    for (auto [dock, id, side] :
         {std::tuple{f->outputDock(), ID_BTN_LOG, Qt::BottomDockWidgetArea},
          std::tuple{f->scopeDock(), ID_BTN_SOCPE, Qt::RightDockWidgetArea}}) {
        // A floating pane can end up where no screen is, for example after a monitor was removed.
        // Hiding and showing it by its command must dock it again, or the user could not reach it.
        dock->setFloating(true);
        dock->move(-4000, 100);
        f->ribbon()->trigger(id); // hide
        f->ribbon()->trigger(id); // show
        EXPECT_TRUE(dock->isVisible());
        EXPECT_FALSE(dock->isFloating());
        EXPECT_EQ(f->dockWidgetArea(dock), side);
    }
}

TEST_F(FrameTest, DriveSelectionTellsTheVisibleViewsObjectListAndScopeWhileConnected)
{
    CMainFrame* f = start();
    // The spy is created after the start, so messages sent while the window was being built are
    // not in its lists.
    fw::MessageSpy spy;
    fw::SendMessage(f, WM_DRIVE_SELECTED);
    EXPECT_TRUE(spy.receiversOf(WM_VIEW_REFRESH).isEmpty()); // not connected

    // An empty list of drives is enough here: the session counts as connected and the frame passes
    // the selection on.
    f->session().AttachDrives(0, drivemodel::kLinkKvaserCan, {});
    fw::SendMessage(f, WM_DRIVE_SELECTED);
    // The order is part of the check: the active view, then the object list, then the scope. The
    // object list is told although it is hidden after the start.
    EXPECT_EQ(spy.receiversOf(WM_VIEW_REFRESH),
              (QStringList{"CMotionDlg", "CObjectListDlg", "CScopeDlg"}));

    spy.clear();
    f->SwitchView(2);
    fw::SendMessage(f, WM_DRIVE_SELECTED);
    EXPECT_EQ(spy.receiversOf(WM_VIEW_REFRESH),
              (QStringList{"CIOMonitorDlg", "CObjectListDlg", "CScopeDlg"}));

    spy.clear();
    // With false the message goes to all four views, including the hidden ones, so a stop also
    // reaches a view the user has switched away from.
    f->SendToViews(WM_VIEW_STOP, false);
    EXPECT_EQ(spy.receiversOf(WM_VIEW_STOP),
              (QStringList{"CMotionDlg", "CSetupDlg", "CIOMonitorDlg", "CMotionListDlg"}));
    f->session().Close();
}

TEST_F(FrameTest, ViewSwitchShowsOneViewUnderTheMainPaneId)
{
    CMainFrame* f = start();
    CToolPane* tool = f->toolPane();
    QTest::mouseClick(tool->viewButton(3), Qt::LeftButton);
    EXPECT_EQ(f->activeViewIndex(), 3);
    EXPECT_EQ(f->activeView(), f->view(3));
    // A set drops duplicates, so a size of kViewCount proves that no two views share an id after
    // the main pane's id has moved to view 3.
    QSet<int> ids;
    for (int i = 0; i < kViewCount; ++i) {
        EXPECT_EQ(f->view(i)->isVisible(), i == 3) << i;
        ids.insert(f->view(i)->windowId());
    }
    EXPECT_EQ(f->view(3)->windowId(), fw::kIdFirstPane);
    EXPECT_EQ(ids.size(), kViewCount);
    EXPECT_TRUE(tool->viewButton(3)->styleSheet().contains("201, 0, 0"));
    EXPECT_FALSE(tool->viewButton(0)->styleSheet().contains("201, 0, 0"));

    // The active view's button again: only the buttons are recoloured.
    QTest::mouseClick(tool->viewButton(3), Qt::LeftButton);
    EXPECT_EQ(f->activeView(), f->view(3));
    EXPECT_EQ(f->view(3)->windowId(), fw::kIdFirstPane);
}

TEST_F(FrameTest, AboutBoxShowsProductVersionAndDate)
{
    CMainFrame* f = start();
    // The answer has to be registered before the command runs, because the dialog is handled
    // inside trigger() and the checks run in this callback.
    m_prompter.expectDialog("CAboutDlg", QDialog::Accepted, [](QDialog& d) {
        auto& about = static_cast<CAboutDlg&>(d);
        EXPECT_EQ(about.windowTitle(), "About TRELM' Torvane");
        EXPECT_EQ(about.productText(), "TRELM' Torvane");
        // Only the form of the date is checked, as its value differs from one build to the next.
        EXPECT_TRUE(QRegularExpression(R"(^1\.0\.0 \(\d{4}-\d{2}-\d{2}\)$)")
                        .match(about.versionText())
                        .hasMatch())
            << about.versionText().toStdString();
    });
    f->ribbon()->trigger(ID_APP_ABOUT);
    EXPECT_TRUE(m_prompter.allAnswered());
    // A program file that does not exist has no date, so the parentheses stay empty.
    EXPECT_EQ(AboutVersionText("2.1", QFileInfo("/no/such/program")), "2.1 ()");
}

namespace {

// Replaces the deletion of the drives with a note of how many saves had happened by then, which
// puts both steps into one list of events.
class RecordingFrame : public CMainFrame {
public:
    // Not owned: the list must outlive the frame, which writes to it while closing.
    QStringList* events;
    explicit RecordingFrame(QStringList* e) : events(e) {}

protected:
    void DeleteDrives() override
    {
        *events << QStringLiteral("drives deleted after %1 save(s)").arg(g_appIni->saveCount());
    }
};

} // namespace

TEST_F(FrameTest, ShutDownOrderAndSavePoints)
{
    QStringList events;
    // Built by hand and not by start(), because the application would create a plain CMainFrame.
    // The test therefore takes the steps itself: OnCreate, then the views, then show.
    auto* f = new RecordingFrame(&events);
    ASSERT_TRUE(f->OnCreate());
    f->CreateViews();
    f->show();
    // The destroyed signals record when the panes go, relative to the deletion of the drives.
    QObject::connect(f->scopePane(), &QObject::destroyed, [&] { events << "scope pane gone"; });
    QObject::connect(f->view(0), &QObject::destroyed, [&] { events << "view 0 gone"; });
    // A timer is set at the moment of closing, so the shutdown is also gone through with the
    // status poll active.
    f->SetTimer(IDT_STATUS_POLL, 100);

    f->close();
    // The panes and views go before the drives, and the settings are saved once before the drives
    // are deleted.
    EXPECT_EQ(events,
              (QStringList{"scope pane gone", "view 0 gone", "drives deleted after 1 save(s)"}));
    EXPECT_FALSE(f->scopePaneCreated());
    EXPECT_EQ(g_outputWnd, nullptr);
    EXPECT_EQ(m_ini->saveCount(), 1);
    EXPECT_TRUE(QFile::exists(m_iniPath));

    // Closing leaves the frame object alive, which is why it can still be asked above and has to
    // be deleted here. Its destructor makes the second save.
    delete f;
    EXPECT_EQ(m_ini->saveCount(), 2);
    EXPECT_EQ(events.size(), 3); // the destructor does not delete the drives again
}

// The window laid out at 1600 x 900 and at its smallest: no ribbon text cut, each pane at its own
// side of the views, the status panes in the bar at the bottom.
TEST_F(FrameTest, RendersTheMainWindowAt1600x900)
{
    CMainFrame* f = start();
    // The smallest size comes last, so the check after the loop sees the window in that state.
    for (const QSize size : {QSize(1600, 900), f->minimumSize()}) {
        SCOPED_TRACE(size.width());
        f->resize(size);
        QTest::qWait(50);
        const QImage image = f->grab().toImage();
        const QString name = size.width() == 1600 ? "main_window.png" : "main_window_narrow.png";
        EXPECT_TRUE(image.save(QDir(testenv::outputDir()).filePath(name)));

        // Every ribbon button shows its whole text and icon, inside the ribbon's height.
        fw::Ribbon* ribbon = f->ribbon();
        // All rectangles are mapped to the frame's coordinates; otherwise positions inside
        // different parents could not be compared.
        const QRect ribbonRect(ribbon->mapTo(f, QPoint(0, 0)), ribbon->size());
        for (int id : ribbon->commandIds()) {
            // The ribbon also lists boxes and edits, for which there is no button, so null is
            // skipped like a hidden button.
            QToolButton* b = ribbon->button(id);
            if (!b || !b->isVisible())
                continue;
            SCOPED_TRACE(b->text().toStdString());
            EXPECT_GE(b->width(), b->fontMetrics().horizontalAdvance(b->text()));
            EXPECT_GE(b->height(), b->sizeHint().height());
            const QPoint top = b->mapTo(f, QPoint(0, 0));
            EXPECT_GE(top.y(), ribbonRect.top());
            // QRect::bottom() is the last row inside, while y plus height is the first row below.
            // In a ribbon of rows 0 to 99 a button may end at 100, hence the + 1.
            EXPECT_LE(top.y() + b->height(), ribbonRect.bottom() + 1);
        }
        // At the default size every panel shows whole, without scrolling the strip.
        if (size.width() == 1600) {
            // Checked at the default width only; at the smallest one the strip may have to scroll.
            const QStringList hidden = apptest::RibbonPartsOutOfViewWhenSettled(*ribbon);
            EXPECT_TRUE(hidden.isEmpty()) << hidden.join("\n").toStdString();
        }
        // The labels beside the boxes show their whole texts.
        for (QLabel* label : ribbon->findChildren<QLabel*>()) {
            if (label->isVisible() && !label->text().isEmpty()) {
                EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()))
                    << label->text().toStdString();
            }
        }

        // The panes at their sides of the views, below the ribbon and above the status bar.
        auto rectOf = [f](QWidget* w) { return QRect(w->mapTo(f, QPoint(0, 0)), w->size()); };
        const QRect views = rectOf(f->centralWidget());
        const QRect tool = rectOf(f->toolDock());
        const QRect scope = rectOf(f->scopeDock());
        const QRect output = rectOf(f->outputDock());
        const QRect status = rectOf(f->ribbonStatusBar());
        EXPECT_LE(tool.right(), views.left());
        EXPECT_GE(scope.left(), views.right());
        EXPECT_GE(output.top(), views.bottom());
        for (const QRect& r : {views, tool, scope, output}) {
            EXPECT_GE(r.top(), ribbonRect.bottom());
            EXPECT_LE(r.bottom(), status.top());
            EXPECT_FALSE(r.isEmpty());
        }
        // The last row of a window 900 high is 899, so the bar must touch the lower edge exactly.
        EXPECT_EQ(status.bottom(), f->height() - 1);
        EXPECT_EQ(status.width(), f->width());

        // The status panes: the main ones on the left, the extended ones after them, all inside
        // the bar and showing their texts.
        fw::RibbonStatusBar* bar = f->ribbonStatusBar();
        QList<QLabel*> panes;
        for (int i = 0; i < bar->elementCount(); ++i)
            panes << bar->element(i);
        for (int i = 0; i < bar->extendedElementCount(); ++i)
            panes << bar->extendedElement(i);
        // Starts at -1 so that the first pane may begin at column 0. After that each pane must
        // begin to the right of the last column of the one before, which rules out both overlap
        // and a wrong order.
        int left = -1;
        for (QLabel* pane : panes) {
            SCOPED_TRACE(pane->text().toStdString());
            EXPECT_TRUE(pane->isVisible());
            const QRect r = rectOf(pane);
            EXPECT_GT(r.left(), left);
            EXPECT_TRUE(status.contains(r));
            EXPECT_GE(pane->width(), pane->fontMetrics().horizontalAdvance(pane->text()));
            left = r.right();
        }
    }
    // The contents must not have held the window larger than the smallest size; otherwise the
    // second round would have measured a wider layout than it claims.
    EXPECT_EQ(f->size(), f->minimumSize());
}
