// The scope pane and its channel dialog under the offscreen platform, with scripted prompts.
#include "controls/button_st.h"
#include "framework/prompter.h"
#include "scope/scope_channel_dlg.h"
#include "app/session/drive_session.h"
#include "app/session/session_messages.h"
#include "scope/scope_dlg.h"
#include "chart/chart_api.h"
#include "chart/chart_model.h"
#include "chart/rich_text.h"
#include "scope/scope_globals.h"
#include "tests/framework/qt_test_env.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <functional>

using namespace app::session;
using namespace app::frame;

namespace {

using namespace scope;

// The fixture replaces two process-wide things, the prompter and the timer mode, and resets the
// global channel settings. With manual timers nothing fires by itself: a test has to run the
// timers it depends on, which settle() does for the viewers.
class ScopePane : public testing::Test {
protected:
    void SetUp() override
    {
        fw::setPrompter(&prompter);
        fw::TimerHost::SetManualTimers(true);
        // The settings are global, so without this reset the channels one test enables would still
        // be on in the next. Tests that need other channels set them before they construct their
        // pane.
        g_scopeChannels = ScopeChannelSettings{};
    }
    void TearDown() override
    {
        // A prompt that was scripted but did not come up fails the test here, so a message that
        // silently disappears is noticed.
        EXPECT_TRUE(prompter.allAnswered());
        // The global pointer refers to a member of this fixture and has to be cleared before that
        // member is destroyed.
        fw::setPrompter(nullptr);
        fw::TimerHost::SetManualTimers(false);
    }
    // A drive's signal list with three entries, so valid signal indexes are 0 to 2. The last entry
    // has subindex 3 while the others have 0, which lets a test see that choosing a signal brings
    // its subindex along.
    static TraceChannelList list()
    {
        TraceChannelList l(3);
        l[0] = {32, 7, 0x6064, 0, 0, 0, "Position Actual Value", ""};
        l[1] = {32, 7, 0x606C, 0, 0, 0, "Velocity Actual Value", ""};
        l[2] = {16, 4, 0x2181, 3, 0, 0, "Current", ""};
        return l;
    }
    // What the prompter reports through this callback becomes a test failure carrying the message
    // text.
    fw::ScriptedPrompter prompter{[](const QString& m) { ADD_FAILURE() << m.toStdString(); }};
};

// The rows are given values inside and outside the ranges of their combo boxes. An index without
// an entry shows as -1, no selection, and accepting the dialog has to leave such a value alone
// instead of storing the -1.
TEST_F(ScopePane, ChannelDialogShowsAndStoresTheRows)
{
    ScopeChannelSettings ch;
    ch.enabled = {1, 0, 1, 0, 0, 0, 1, 1};
    // Graph value 3 is the "None" entry; 7 in row 3 has no entry at all, so that combo box starts
    // without a selection.
    ch.graph = {3, 0, 1, 7, 2, 2, 5, 5};
    ch.signal = {2, 1, 9, 0, 0, 0, 4, 4}; // channel 2's signal is not in this drive's list
    ch.subindex = {3, 0, 5, 0, 0, 0, 4, 4};
    ch.scale = {9, 18, 0, 9, 9, 9, 4, 4};
    const TraceChannelList l = list();
    CScopeChannelDlg dlg(ch, l);
    EXPECT_EQ(dlg.graphCombo(0)->currentText(), "None");
    EXPECT_EQ(dlg.graphCombo(3)->currentIndex(), -1);
    EXPECT_EQ(dlg.scaleCombo(0)->currentText(), "x1");
    EXPECT_EQ(dlg.signalCombo(2)->currentIndex(), -1);
    EXPECT_TRUE(dlg.enabledBox(0)->isChecked());
    EXPECT_FALSE(dlg.enabledBox(1)->isChecked());

    dlg.graphCombo(1)->setCurrentIndex(3); // "None"
    // Signal 2 is "Current" with subindex 3, so accept() has to store both numbers although only
    // the signal was chosen.
    dlg.signalCombo(1)->setCurrentIndex(2);
    dlg.enabledBox(1)->setChecked(true);
    dlg.accept();
    EXPECT_EQ(ch.graph[1], 3);
    EXPECT_EQ(ch.signal[1], 2);
    EXPECT_EQ(ch.subindex[1], 3);
    EXPECT_EQ(ch.enabled[1], 1);
    // No selection keeps the row's signal and subindex.
    EXPECT_EQ(ch.signal[2], 9);
    // Row 2 started with signal 9 and subindex 5. Storing the empty selection would have turned
    // the signal into -1 and lost the drive object it stood for.
    EXPECT_EQ(ch.subindex[2], 5);
    // Slots 6 and 7 are never changed.
    EXPECT_EQ(ch.graph[6], 5);
    EXPECT_EQ(ch.signal[7], 4);
    EXPECT_EQ(ch.enabled[7], 1);
}

// There are two different cancels here. Rejecting the channel dialog does not take back a colour
// already chosen, and rejecting the colour dialog leaves the colour as it was.
TEST_F(ScopePane, ChannelDialogColourStaysWhenCancelled)
{
    ScopeChannelSettings ch;
    const TraceChannelList l = list();
    CScopeChannelDlg dlg(ch, l);
    prompter.expectDialog("ColorDialog", QDialog::Accepted, [](QDialog& d) {
        static_cast<QColorDialog&>(d).setCurrentColor(QColor(0x11, 0x22, 0x33));
    });
    dlg.OnChooseColor(4);
    dlg.reject();
    // The stored number has red in its lowest byte, as a Windows COLORREF does: red 0x11, green
    // 0x22 and blue 0x33 become 0x332211.
    EXPECT_EQ(ch.color[4], 0x332211);
    prompter.expectDialog("ColorDialog", QDialog::Rejected);
    dlg.OnChooseColor(4);
    EXPECT_EQ(ch.color[4], 0x332211);
}

// The session is never connected, so both commands have to return without a timer set or a live
// engine. No prompt is scripted either, which means that the call to open the channel dialog at
// the end must come back without showing one.
TEST_F(ScopePane, WithoutAConnectionCommandsArmNothing)
{
    ScopeCaptureSettings capture;
    DriveSession session;
    CScopeDlg pane(capture, session);
    pane.OnReadBuffer();
    pane.OnStart();
    EXPECT_FALSE(pane.IsTimerSet(IDT_SCOPE_CAPTURE_POLL));
    EXPECT_FALSE(pane.IsTimerSet(IDT_SCOPE_DISPLAY));
    EXPECT_FALSE(pane.engine().live());
    EXPECT_TRUE(pane.m_uploadPaused);
    EXPECT_EQ(pane.progressBar()->value(), 0);
    // The channel dialog needs a drive object.
    pane.OpenChannelDialog();
}

// Runs one pane through an empty save, a load, a save over the loaded file and a refused load. The
// order matters: the first save needs a pane without data, and the later one writes what the load
// brought in.
TEST_F(ScopePane, SavingNothingSaysSoAndFilesLoadIntoTheGraphs)
{
    ScopeCaptureSettings capture;
    DriveSession session;
    CScopeDlg pane(capture, session);
    const QString dir = QDir(testenv::tempRoot()).filePath("scope_pane");
    QDir().mkpath(dir);
    prompter.expectSaveFile(dir + "/a").expectMessage("Data is empty", fw::IDOK);
    pane.SaveScopeFile();
    // The path was given without an extension, so the check looks for the name with .ntsf added.
    EXPECT_FALSE(QFile::exists(dir + "/a.ntsf"));
    // The first prompt seen is the save dialog. It is opened with its own overwrite question
    // turned off because the pane asks that question itself, as the later save over old.ntsf
    // shows; otherwise the user would be asked twice.
    EXPECT_EQ(prompter.seen()[0].flags, unsigned(fw::FD_NO_OVERWRITE_PROMPT));

    QFile f(dir + "/old.ntsf");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // One heading line, then a time and two values per line, with a tab after the last column too.
    // This file has no ChannelNumber line, so the load also has to work without one.
    f.write("Time(sec) \tA \tB \t\n0.0 \t1 \t2 \t\n0.5 \t3 \t4 \t\n");
    f.close();
    prompter.expectOpenFile(dir + "/old.ntsf");
    pane.LoadScopeFile();
    EXPECT_TRUE(pane.engine().fileLoaded());
    EXPECT_EQ(pane.engine().display().historyCount(), 2);
    // Both columns belong to channels on graph 0, which leaves graph 1 with nothing to show.
    EXPECT_TRUE(pane.engine().graphs().visible[0]);
    EXPECT_FALSE(pane.engine().graphs().visible[1]);
    EXPECT_NE(pane.chart(0), nullptr);

    // Saved back: asked before overwriting, names gain a blank.
    prompter.expectSaveFile(dir + "/old.ntsf").expectMessage("File already exists", fw::IDYES);
    pane.SaveScopeFile();
    QFile back(dir + "/old.ntsf");
    ASSERT_TRUE(back.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(back.readAll());
    EXPECT_TRUE(text.startsWith("ChannelNumber\t0 \t1 \t\n")) << text.toStdString();
    // The name read from "A \t" keeps its blank, "A ", and the save puts another one before the
    // tab. A load and save therefore does not reproduce the heading byte for byte.
    EXPECT_TRUE(text.contains("Time(sec) \tA  \tB  \t\n")) << text.toStdString();

    // The extension is compared with its case: .NTSF is refused with the message for a foreign
    // file, though .ntsf was accepted.
    prompter.expectOpenFile(dir + "/old.NTSF")
        .expectMessage("It is Not Norvaksystems Scope File", fw::IDOK);
    pane.LoadScopeFile();
}

// The text ends in the middle of a number. "-9" could be the start of a longer value, so the line
// must be dropped as a whole rather than loaded with a wrong last column.
TEST_F(ScopePane, AFileCutInsideItsLastLineLoadsWithoutItAndSaysWhichLine)
{
    ScopeCaptureSettings capture;
    DriveSession session;
    CScopeDlg pane(capture, session);
    const QString file = QDir(testenv::tempRoot()).filePath("cut.ntsf");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("Time(sec) \tA \tB \t\n0.000000 \t1.000 \t2.000 \t\n0.500000 \t3.000 \t-9");
    f.close();
    prompter.expectOpenFile(file).expectMessage("inside line 3", fw::IDOK);
    pane.LoadScopeFile();
    EXPECT_TRUE(prompter.allAnswered());
    EXPECT_TRUE(pane.engine().fileLoaded());
    const ScopeDisplay& d = pane.engine().display();
    ASSERT_EQ(d.historyCount(), 1);
    // The arguments are channel, then sample: channel 1 of the remaining line is column B, 2.0.
    EXPECT_EQ(d.historyValue(1, 0), 2.0);
    QFile::remove(file);
}

// Loaded data is held in two lengths: the display window, which has a limit, and the history,
// which keeps the whole file. The axis has to be taken from the longer one.
TEST_F(ScopePane, AFileLongerThanTheWindowShowsItsWholeTimeRange)
{
    ScopeCaptureSettings capture;
    DriveSession session;
    CScopeDlg pane(capture, session);
    const QString dir = QDir(testenv::tempRoot()).filePath("scope_pane_long");
    QDir().mkpath(dir);
    QFile f(dir + "/long.ntsf");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("Time(sec) \tA \t\n");
    // Sample i is at i ms, so the last of the 1500 lines is at 1.499 s.
    for (int i = 0; i < 1500; ++i)
        f.write(QString("%1 \t%2 \t\n").arg(i * 0.001, 0, 'f', 6).arg(i).toUtf8());
    f.close();
    prompter.expectOpenFile(dir + "/long.ntsf");
    pane.LoadScopeFile();
    // The window keeps the newest 1000 lines; the time axis still runs over the whole file.
    ASSERT_EQ(pane.engine().display().count(), 1000);
    const ViewPortManager& vp = pane.viewPort(0);
    // View-port positions are fractions of the full range. The left edge has to give the file's
    // first time, 0.0, and not 0.5, where the newest 1000 lines begin.
    EXPECT_DOUBLE_EQ(vp.getValueAtViewPort("x", vp.getViewPortLeft()), 0.0);
    EXPECT_NEAR(vp.getValueAtViewPort("x", vp.getViewPortLeft() + vp.getViewPortWidth()), 1.499,
                1e-9);

    // A file far larger than any the program writes is refused before it is read; what the pane
    // shows stays.
    QFile huge(dir + "/huge.ntsf");
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    // Resizing gives the file its 65 MiB without writing data, which is enough for a check made on
    // the size.
    ASSERT_TRUE(huge.resize(65ll * 1024 * 1024));
    huge.close();
    prompter.expectOpenFile(dir + "/huge.ntsf")
        .expectMessage("The file is too large for a scope file.", fw::IDOK);
    pane.LoadScopeFile();
    EXPECT_EQ(pane.engine().display().count(), 1000);
    EXPECT_EQ(pane.engine().display().historyCount(), 1500);
    QFile::remove(dir + "/huge.ntsf");
}

// One pane goes through four failing opens in a row. As it is not reloaded in between, a case also
// fails when an earlier one has damaged the names, the channels or the data.
TEST_F(ScopePane, ACancelledOrRefusedOpenLeavesTheFileShownAsItWas)
{
    ScopeCaptureSettings capture;
    DriveSession session;
    CScopeDlg pane(capture, session);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    const QString dir = QDir(testenv::tempRoot()).filePath("scope_pane_refused");
    QDir().mkpath(dir);
    QFile f(dir + "/shown.ntsf");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("Time(sec) \tAlpha \tBeta \t\n0.0 \t1 \t2 \t\n0.5 \t3 \t4 \t\n");
    f.close();
    QFile huge(dir + "/huge.ntsf");
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    ASSERT_TRUE(huge.resize(65ll * 1024 * 1024));
    huge.close();
    prompter.expectOpenFile(dir + "/shown.ntsf");
    pane.LoadScopeFile();
    ASSERT_TRUE(pane.engine().fileLoaded());
    // A copy and not a reference, so that it still holds the old settings if a failed load changes
    // the engine's.
    const ScopeChannelSettings shown = pane.engine().channels();

    // A case scripts its prompts through a function, because they must be queued just before the
    // load that uses them. The lambdas capture the local variables by reference and run while
    // these still exist.
    struct Case {
        const char* what;
        std::function<void()> script;
    } cases[] = {
        {"cancelled", [&] { prompter.expectOpenFile(QString()); }},
        {"wrong extension",
         [&] {
             prompter.expectOpenFile(dir + "/shown.NTSF")
                 .expectMessage("It is Not Norvaksystems Scope File", fw::IDOK);
         }},
        {"too large",
         [&] {
             prompter.expectOpenFile(dir + "/huge.ntsf")
                 .expectMessage("The file is too large for a scope file.", fw::IDOK);
         }},
        {"cannot open",
         [&] {
             // This name has the right extension but the file is not created, so the load gets
             // past the name check and fails at opening.
             prompter.expectOpenFile(dir + "/missing.ntsf")
                 .expectMessage("FAIL: Scope File Open Failed.", fw::IDOK);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.script();
        pane.LoadScopeFile();
        // Checked inside the loop as well as in TearDown, so that a message that did not appear is
        // reported under the case it belongs to.
        EXPECT_TRUE(prompter.allAnswered());
        EXPECT_TRUE(pane.engine().fileLoaded());
        EXPECT_EQ(pane.engine().SeriesName(0), "Alpha ");
        EXPECT_EQ(pane.engine().SeriesName(1), "Beta ");
        EXPECT_EQ(pane.engine().channels().enabled, shown.enabled);
        EXPECT_EQ(pane.engine().channels().graph, shown.graph);
        const ScopeDisplay& d = pane.engine().display();
        ASSERT_EQ(d.historyCount(), 2);
        // Channel 1 of the second line, the last value in the file: an open that had cleared or
        // cut the data would lose it first.
        EXPECT_EQ(d.historyValue(1, 1), 4.0);

        // The next rebuild draws the file's names, and a save writes them.
        pane.resize(pane.width() + 10, pane.height());
        // Delivers the resize, which makes the pane rebuild its charts before the save is tried.
        QCoreApplication::processEvents();
        const QString saved = dir + "/saved.ntsf";
        // The file is left over from the previous case. If it were still there, the pane would ask
        // about overwriting it, and no answer is scripted for that.
        QFile::remove(saved);
        prompter.expectSaveFile(saved);
        pane.SaveScopeFile();
        QFile back(saved);
        ASSERT_TRUE(back.open(QIODevice::ReadOnly));
        EXPECT_TRUE(back.readAll().contains("Time(sec) \tAlpha  \tBeta  \t\n"));
    }
    QFile::remove(dir + "/huge.ntsf");
}

// Checks the reach from both sides of its limit: 11 px away the cursor is not picked, 10 px away
// it is.
TEST_F(ScopePane, CursorsArePickedWithinTenPixelsAndDraggedWithinThePlot)
{
    ScopeCaptureSettings capture;
    DriveSession session;
    CScopeDlg pane(capture, session);
    pane.m_trackLine1 = true;
    const QString file = QDir(testenv::tempRoot()).filePath("cursors.ntsf");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("Time(sec) \tA \tB \t\n0.0 \t1 \t2 \t\n0.5 \t3 \t4 \t\n1.0 \t5 \t6 \t\n");
    f.close();
    prompter.expectOpenFile(file);
    pane.LoadScopeFile();
    ASSERT_NE(pane.chart(0), nullptr);
    // Copied before anything moves, since the expectations below are relative to where the load
    // placed the two cursors.
    const std::vector<int> start = pane.cursors(0).x;
    ASSERT_EQ(start.size(), 2u);
    pane.button(2001)->click(); // scroll mode: cursors can be picked

    pane.OnMouseMoveChart(0, start[1] + 11, false);
    EXPECT_EQ(pane.mouseMode(), 1); // nothing within reach: dragging scrolls
    // This hover also picks the cursor that the following drag will move, so the two calls cannot
    // be swapped.
    pane.OnMouseMoveChart(0, start[1] + 10, false);
    EXPECT_EQ(pane.mouseMode(), 0);
    // The last argument marks the move as a drag. The position is far outside the chart and has to
    // end at the plot's right edge; cursor 0 was not picked and stays.
    pane.OnMouseMoveChart(0, 100000, true);
    const int right = pane.chart(0)->getPlotArea()->getRightX();
    EXPECT_EQ(pane.cursors(0).x[1], right);
    EXPECT_EQ(pane.cursors(0).x[0], start[0]);

    // A double click switches between one graph and three, so the second one has to undo the
    // first.
    pane.OnChartDoubleClick(0);
    EXPECT_TRUE(pane.singleGraph());
    EXPECT_FALSE(pane.viewer(0)->isHidden());
    pane.OnChartDoubleClick(0);
    EXPECT_FALSE(pane.singleGraph());
}

// Only viewer 0 is changed after the ranges are set. What graphs 1 and 2 show afterwards can come
// only from the synchronise switch.
TEST_F(ScopePane, WithTheSynchroniseSwitchAViewPortChangeMovesTheOtherGraphs)
{
    g_scopeChannels.enabled = {1, 1, 1, 1, 1, 1, 0, 0}; // on graphs 0, 0, 1, 1, 2, 2
    ScopeCaptureSettings capture;
    DriveSession session;
    CScopeDlg pane(capture, session);
    for (int g = 0; g < 3; ++g)
        pane.viewPort(g).setFullRange("x", 0, 100);
    pane.m_synchronize = true;
    pane.viewer(0)->setViewPortWidth(0.25);
    pane.viewer(0)->setViewPortLeft(0.5);
    pane.viewer(0)->UpdateViewPort(true, false);
    for (int g = 1; g < 3; ++g) {
        EXPECT_NEAR(pane.viewPort(g).getViewPortWidth(), 0.25, 1e-9) << g;
        EXPECT_NEAR(pane.viewPort(g).getViewPortLeft(), 0.5, 1e-9) << g;
    }
}

// Runs the viewers' merged view-port updates, as their update-interval timers would.
void settle(CScopeDlg& pane)
{
    // A viewer's timer is fired until it reports that there was nothing to run, so an update
    // requested during an update is carried out too. Tests call this before they read a view port
    // or a scroll bar, which would otherwise still show the state before the last change.
    for (int g = 0; g < 3; ++g)
        while (pane.viewer(g)->FireTimer(CChartViewer::kUpdateTimer)) {
        }
}

// Hands the pane a finished capture of `count` samples, one a millisecond, the values of sample i
// given by `values`.
bool deliverCapture(CScopeDlg& pane, int count,
                    const std::function<std::array<double, kChannels>(int)>& values)
{
    auto result = std::make_shared<CaptureResult>();
    // The generation is read at the time of the call, so a test that starts a read with
    // OnReadBuffer does that first.
    result->generation = pane.engine().generation();
    // Blocks of 250 samples, rounded up: 500 samples give 749 / 250 = 2 blocks, 501 give 3, and 0
    // give 0.
    result->blocks = (count + 249) / 250;
    result->records.resize(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        result->records[std::size_t(i)].time = i / 1000.0;
        result->records[std::size_t(i)].values = values(i);
    }
    // The engine's answer goes back to the caller, which asserts it: after a refused capture the
    // checks that follow would be looking at empty graphs.
    return pane.engine().DeliverCapture(result);
}

// Every graph over 0..100 s, showing half of it from `left`.
void zoomToHalf(CScopeDlg& pane, double left)
{
    // With a width of 0.5, `left` may run from 0, which shows 0 to 50 s, to 0.5, which shows 50 to
    // 100 s. Updates still waiting from the graph before are run before this graph's own update is
    // requested, and the last settle() runs what remains.
    for (int g = 0; g < 3; ++g) {
        pane.viewPort(g).setFullRange("x", 0, 100);
        pane.viewPort(g).setViewPortWidth(0.5);
        pane.viewPort(g).setViewPortLeft(left);
        settle(pane);
        pane.viewer(g)->UpdateViewPort(true, false);
    }
    settle(pane);
}

// Where a scroll bar's thumb is, as its style draws it.
QRect thumbRect(const QScrollBar& bar)
{
    // The option is filled by hand because QScrollBar's own initStyleOption is protected. Leaving
    // out the range, position or page step would give the rectangle of some other thumb. The
    // result is in the bar's coordinates, as the mouse events need it.
    QStyleOptionSlider option;
    option.initFrom(&bar);
    option.orientation = Qt::Horizontal;
    option.minimum = bar.minimum();
    option.maximum = bar.maximum();
    option.sliderPosition = option.sliderValue = bar.sliderPosition();
    option.pageStep = bar.pageStep();
    option.singleStep = bar.singleStep();
    return bar.style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider,
                                       &bar);
}

// The share of the track the thumb covers, as Qt sizes it.
double thumbShare(const QScrollBar& bar)
{
    // Qt takes the track to stand for the range plus one page. A page of 268435456 on a range of
    // the same size gives a share of 0.5.
    return double(bar.pageStep()) / (bar.maximum() - bar.minimum() + bar.pageStep());
}

// Checks both directions between bar and view port: a view-port change has to set the bar's range,
// page and value, and a new bar position has to move the view port.
TEST_F(ScopePane, ScrollBarThumbCoversTheViewAndSitsWhereTheViewIs)
{
    g_scopeChannels.enabled = {1, 0, 0, 0, 0, 0, 0, 0};
    ScopeCaptureSettings capture;
    DriveSession session;
    CScopeDlg pane(capture, session);
    QScrollBar* bar = pane.scrollBar(0);
    // The whole range: the thumb fills the track.
    pane.viewPort(0).setFullRange("x", 0, 100);
    pane.viewer(0)->UpdateViewPort(true, false);
    settle(pane);
    // With everything in view there is nothing to scroll, so the range is empty and the bar is
    // disabled.
    EXPECT_FALSE(bar->isEnabled());
    EXPECT_EQ(bar->maximum(), bar->minimum());

    // Half the range at the newest sample: half the track, at its right end.
    zoomToHalf(pane, 0.5);
    EXPECT_TRUE(bar->isEnabled());
    EXPECT_NEAR(thumbShare(*bar), 0.5, 1e-8);
    EXPECT_EQ(bar->value(), bar->maximum());
    zoomToHalf(pane, 0.25);
    EXPECT_EQ(bar->pageStep(), 268435456);
    // This is one unit above half the page step, 134217728. The round trip below allows for such a
    // unit of rounding.
    EXPECT_EQ(bar->value(), 134217729);

    // Position -> view-port left -> position comes back within one unit.
    for (int position : {0, 1000, 134217729, 200000000, bar->maximum()}) {
        // The positions include both ends of the range, where a rounding error could push the view
        // outside it.
        bar->setSliderPosition(position);
        settle(pane);
        EXPECT_NEAR(pane.viewPort(0).getViewPortLeft(), double(position) / kScrollMax, 1e-9);
        EXPECT_LE(std::abs(bar->value() - position), 1) << position;
    }
}

// The actions go to the bar of graph 1, which has no channel enabled, and the result is checked on
// all three graphs: whichever bar is used, the graphs scroll together.
TEST_F(ScopePane, ScrollBarActionsMoveEveryGraphTheWayTheySay)
{
    g_scopeChannels.enabled = {1, 0, 0, 0, 0, 0, 0, 0};
    ScopeCaptureSettings capture;
    DriveSession session;
    CScopeDlg pane(capture, session);
    // One line step as a fraction of the full range. 268435456 is the page step that belongs to a
    // view of half the range, which is the zoom used here.
    const double line = double(ScrollLineStep(268435456)) / kScrollMax;
    struct Case {
        QAbstractSlider::SliderAction action;
        // With half the range in view the left edge can go no further than 0.5. A page forward
        // from 0.25 would be 0.75 and stops at 0.5; a page back would be -0.25 and stops at 0.
        double left; // expected view-port left from 0.25
    } cases[] = {
        {QAbstractSlider::SliderSingleStepAdd, 0.25 + line},
        {QAbstractSlider::SliderSingleStepSub, 0.25 - line},
        {QAbstractSlider::SliderPageStepAdd, 0.5}, // stops at the right end
        {QAbstractSlider::SliderPageStepSub, 0.0},
        {QAbstractSlider::SliderToMinimum, 0.0},
        {QAbstractSlider::SliderToMaximum, 0.5},
        {QAbstractSlider::SliderMove, 0.25}, // the thumb where it is
    };
    for (const Case& c : cases) {
        // Puts the view back to 0.25, so the expected value of a case does not depend on the one
        // before.
        zoomToHalf(pane, 0.25);
        pane.scrollBar(1)->triggerAction(c.action);
        settle(pane);
        for (int g = 0; g < 3; ++g)
            EXPECT_NEAR(pane.viewPort(g).getViewPortLeft(), c.left, 1e-6)
                << "action " << c.action << " graph " << g;
    }

    // Home and End from the keyboard.
    zoomToHalf(pane, 0.25);
    QTest::keyClick(pane.scrollBar(0), Qt::Key_End);
    settle(pane);
    EXPECT_NEAR(pane.viewPort(0).getViewPortLeft(), 0.5, 1e-6);
    QTest::keyClick(pane.scrollBar(0), Qt::Key_Home);
    settle(pane);
    EXPECT_NEAR(pane.viewPort(0).getViewPortLeft(), 0.0, 1e-6);
}

// Sends real mouse and wheel events instead of actions, so the pane has to be shown: the thumb's
// place comes from the bar's laid-out size.
TEST_F(ScopePane, DraggingTheThumbAndTheWheelOverTheBarScrollALittle)
{
    g_scopeChannels.enabled = {1, 0, 0, 0, 0, 0, 0, 0};
    ScopeCaptureSettings capture;
    DriveSession session;
    CScopeDlg pane(capture, session);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    QScrollBar* bar = pane.scrollBar(0);
    ASSERT_TRUE(bar->isVisible());

    // Zoomed to the first half: drag the thumb 10 px right.
    zoomToHalf(pane, 0.0);
    const QRect thumb = thumbRect(*bar);
    // The press has to land on the thumb itself. Beside it, the click would be a page step and not
    // the start of a drag.
    ASSERT_GT(thumb.width(), 20);
    QTest::mousePress(bar, Qt::LeftButton, {}, thumb.center());
    QTest::mouseMove(bar, thumb.center() + QPoint(10, 0));
    QTest::mouseRelease(bar, Qt::LeftButton, {}, thumb.center() + QPoint(10, 0));
    settle(pane);
    const double dragged = pane.viewPort(0).getViewPortLeft();
    EXPECT_GT(dragged, 0.0);
    // A drag of 10 px on 200 px is a shift of 0.05 of the range, so the limit leaves room for
    // styles with a shorter track.
    EXPECT_LT(dragged, 0.1); // 10 px of a track some 200 px long
    for (int g = 1; g < 3; ++g)
        EXPECT_NEAR(pane.viewPort(g).getViewPortLeft(), dragged, 1e-9) << g;

    // One wheel notch up over the bar moves the view left by the wheel's lines.
    zoomToHalf(pane, 0.25);
    // An angle delta of 120 is one notch of a usual wheel, and positive means turned away from the
    // user.
    QWheelEvent wheel(QPointF(bar->rect().center()),
                      bar->mapToGlobal(QPointF(bar->rect().center())), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(bar, &wheel);
    settle(pane);
    const double lines = QApplication::wheelScrollLines();
    // The number of lines is read from the application because it is a setting of the desktop. The
    // max covers a setting so large that the view would pass the left end.
    EXPECT_NEAR(pane.viewPort(0).getViewPortLeft(),
                std::max(0.0, 0.25 - lines * bar->singleStep() / kScrollMax), 1e-6);
}

// Live samples as the sampler gives them: `count` more, one every 100 ms after the newest shown,
// taken into the display by its timer.
void addLiveSamples(CScopeDlg& pane, int count)
{
    const ScopeDisplay& d = pane.engine().display();
    // On an empty display the start is -0.1, so the first sample falls on 0. With count = 3 the
    // samples are at 0, 0.1 and 0.2 s, and a second call continues at 0.3.
    const double after = d.count() > 0 ? d.newestTime() : -0.1;
    for (int i = 1; i <= count; ++i) {
        ScopeSampleRecord r;
        r.time = after + 0.1 * i;
        r.values[0] = r.time;
        pane.engine().sampleBuffer().Push(r);
    }
    // The samples first wait in the buffer; this call stands in for the display timer, which does
    // not run by itself in these tests.
    pane.engine().UpdateDisplay();
    settle(pane);
}

// The times at the left and right edges of a graph's view.
std::pair<double, double> shownTimes(ViewPortManager& vp)
{
    return {vp.getValueAtViewPort("x", vp.getViewPortLeft()),
            vp.getValueAtViewPort("x", vp.getViewPortLeft() + vp.getViewPortWidth())};
}

// Goes through the states in order: following the newest sample, held by the mouse, let go away
// from the end, and let go at the end. New samples arrive in each of them, and only the first and
// the last may move the view along.
TEST_F(ScopePane, WhileTheThumbIsHeldNewSamplesMoveNeitherTheViewNorTheThumb)
{
    g_scopeChannels.enabled = {1, 0, 0, 0, 0, 0, 0, 0};
    ScopeCaptureSettings capture;
    DriveSession session;
    CScopeDlg pane(capture, session);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    addLiveSamples(pane, 700);
    // The user zoomed in on the newest half: the graph follows the samples.
    pane.viewPort(0).setViewPortWidth(0.5);
    pane.viewPort(0).setViewPortLeft(0.5);
    pane.viewer(0)->UpdateViewPort(true, false);
    settle(pane);
    addLiveSamples(pane, 10);
    const ScopeDisplay& d = pane.engine().display();
    // The right edge is at the newest sample although ten were added after the zoom, so the view
    // has moved with them.
    EXPECT_NEAR(shownTimes(pane.viewPort(0)).second, d.newestTime(), 1e-6);

    // Held a little left of the end, the thumb and the view stay while samples come.
    QScrollBar* bar = pane.scrollBar(0);
    QPoint at = thumbRect(*bar).center();
    QTest::mousePress(bar, Qt::LeftButton, {}, at);
    // The button stays down after this move. 20 px is enough to take the view off the newest
    // sample, which is asserted below before the checks that depend on it.
    at -= QPoint(20, 0);
    QTest::mouseMove(bar, at);
    settle(pane);
    ASSERT_TRUE(bar->isSliderDown());
    const auto held = shownTimes(pane.viewPort(0));
    const int position = bar->sliderPosition();
    // If the view still reached the newest sample, standing still and following could not be told
    // apart.
    ASSERT_LT(held.second, d.newestTime());
    // Adds 15 samples in five steps, 1.5 s in all. The full range grows with each step, so a view
    // kept as a fraction of it would drift; what has to stay is the pair of times.
    for (int tick = 0; tick < 5; ++tick) {
        addLiveSamples(pane, 3);
        EXPECT_EQ(bar->sliderPosition(), position) << tick;
        EXPECT_NEAR(shownTimes(pane.viewPort(0)).first, held.first, 1e-9) << tick;
        EXPECT_NEAR(shownTimes(pane.viewPort(0)).second, held.second, 1e-9) << tick;
    }
    // Let go: the view stays where it was left, also as samples keep coming.
    QTest::mouseRelease(bar, Qt::LeftButton, {}, at);
    settle(pane);
    addLiveSamples(pane, 3);
    // Compared with the times taken during the drag: neither the release nor the three samples
    // after it may bring back the following.
    EXPECT_NEAR(shownTimes(pane.viewPort(0)).first, held.first, 1e-9);
    EXPECT_NEAR(shownTimes(pane.viewPort(0)).second, held.second, 1e-9);

    // Dragged to the newest end and let go while samples come, the graph follows again.
    at = thumbRect(*bar).center();
    // The thumb is measured again because the bar may have been given a new range since the first
    // drag.
    QTest::mousePress(bar, Qt::LeftButton, {}, at);
    at = QPoint(bar->width() - 1, at.y());
    QTest::mouseMove(bar, at);
    addLiveSamples(pane, 3);
    QTest::mouseRelease(bar, Qt::LeftButton, {}, at);
    settle(pane);
    addLiveSamples(pane, 3);
    // The last samples came after the release, so reaching them shows that following is on again
    // and not just that the thumb was at the end.
    EXPECT_NEAR(shownTimes(pane.viewPort(0)).second, d.newestTime(), 1e-6);
}

// The y values at the plot's top and bottom edges, low first.
std::pair<double, double> shownYRange(XYChart& chart)
{
    // Pixels count downwards and values upwards, so the top edge normally holds the larger value;
    // min and max put the pair in order whichever way the axis runs.
    PlotArea* plot = chart.getPlotArea();
    const double a = chart.getYValue(plot->getTopY(), chart.yAxis());
    const double b = chart.getYValue(plot->getBottomY(), chart.yAxis());
    return {std::min(a, b), std::max(a, b)};
}

// The y range the view port shows, low first (its top is the range's high end).
std::pair<double, double> viewPortYRange(ViewPortManager& vp)
{
    // The view port's top is measured from the upper end, but the y value belongs to a fraction
    // measured from the lower end, hence 1 - top. With top 0 and height 1/3 the fractions are 1
    // and 2/3, the upper third of the range.
    const double top = vp.getViewPortTop();
    const double a = vp.getValueAtViewPort("y", 1 - top);
    const double b = vp.getValueAtViewPort("y", 1 - top - vp.getViewPortHeight());
    return {std::min(a, b), std::max(a, b)};
}

// Compares two sources of the same range: what the view port says is shown and what the chart's
// axis was really built with. A rebuild that scaled the y axis anew would change the second and
// leave the first.
TEST_F(ScopePane, AYZoomStaysOnAFollowingGraphInZoomOutMode)
{
    g_scopeChannels.enabled = {1, 0, 0, 0, 0, 0, 0, 0};
    ScopeCaptureSettings capture;
    DriveSession session;
    CScopeDlg pane(capture, session);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    uint64_t now = 1000;
    // The viewer gets a clock that moves on by 100 at each reading, so the result does not depend
    // on how fast the test runs.
    pane.viewer(0)->SetClock([&now] { return now += 100; });

    // A finished capture: the graphs follow it, in zoom-out mode.
    pane.OnReadBuffer();
    ASSERT_TRUE(deliverCapture(pane, 1000, [](int i) {
        // Only channel 0 gets a value; the rest of the array is zero. 1000 samples are about three
        // periods, so the curve reaches both 1000 and -1000.
        return std::array<double, kChannels>{1000.0 * std::sin(i / 50.0)};
    }));
    settle(pane);
    ASSERT_TRUE(pane.engine().follow());
    ASSERT_EQ(pane.mouseMode(), CChartViewer::kModeZoomOut);

    // Zoom in on the upper third of the plot with a box.
    QTest::mouseClick(pane.button(2002), Qt::LeftButton);
    ASSERT_EQ(pane.mouseMode(), CChartViewer::kModeZoomIn);
    PlotArea* plot = pane.chart(0)->getPlotArea();
    // The box begins just below the top edge and ends a third of the way down, so the zoomed
    // height has to be well under the 0.5 asserted below.
    const QPoint from(plot->getLeftX() + 20, plot->getTopY() + 5);
    const QPoint to(plot->getRightX() - 20,
                    plot->getTopY() + (plot->getBottomY() - plot->getTopY()) / 3);
    QTest::mousePress(pane.viewer(0), Qt::LeftButton, {}, from);
    QTest::mouseMove(pane.viewer(0), to);
    QTest::mouseRelease(pane.viewer(0), Qt::LeftButton, {}, to);
    settle(pane);
    ASSERT_LT(pane.viewPort(0).getViewPortHeight(), 0.5);
    const auto zoomed = viewPortYRange(pane.viewPort(0));
    EXPECT_NEAR(shownYRange(*pane.chart(0)).first, zoomed.first, 1e-3);

    // Zoom-out mode, then a rebuild: one line step of the scroll bar.
    QTest::mouseClick(pane.button(2003), Qt::LeftButton);
    ASSERT_EQ(pane.mouseMode(), CChartViewer::kModeZoomOut);
    // Kept only to compare the address, which shows that the scroll step has really built a new
    // chart. Without that, the range checks would pass on the old one.
    const XYChart* before = pane.chart(0);
    pane.scrollBar(0)->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    settle(pane);
    ASSERT_NE(pane.chart(0), before);
    const auto shown = shownYRange(*pane.chart(0));
    const auto expected = viewPortYRange(pane.viewPort(0));
    // A millionth of the visible range, so the check is equally strict whatever the zoom has left
    // of the 2000 units.
    const double tolerance = (expected.second - expected.first) * 1e-6;
    EXPECT_NEAR(shown.first, expected.first, tolerance);
    EXPECT_NEAR(shown.second, expected.second, tolerance);
}

// The plots are low, so few tick steps fit, and an axis with a single label gives the reader no
// scale. The data covers small, large and offset values to try different axis ranges.
TEST_F(ScopePane, EveryGraphOfACaptureShowsAtLeastTwoValueLabels)
{
    g_scopeChannels.enabled = {1, 1, 1, 1, 1, 1, 0, 0}; // on graphs 0, 0, 1, 1, 2, 2
    ScopeCaptureSettings capture;
    DriveSession session;
    CScopeDlg pane(capture, session);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    pane.OnReadBuffer();
    ASSERT_TRUE(deliverCapture(pane, 1000, [](int i) {
        // An actual current over a move: with the scope's margin its axis runs -342 .. 321.
        const double current = -246.5 + 472.0 * (0.5 + 0.5 * std::sin(i / 40.0));
        // Channels 4 and 5 share graph 2 with values near 1000000 and 1, so its axis has to span
        // both.
        return std::array<double, kChannels>{0.01 * i, 2.0 * i, current, current / 2, 1e6 + i, 1.0};
    }));
    for (int height : {400, 500}) {
        pane.resize(420, height); // three graphs with plots of 46 and 80 px
        QCoreApplication::processEvents();
        settle(pane);
        for (int g = 0; g < 3; ++g) {
            const chart::Chart* c = chart::findChart(uint32_t(pane.chart(g)->GetHandle()));
            ASSERT_NE(c, nullptr);
            const chart::Axis& y = c->yAxis;
            // Ticks can lie outside the visible range, where they have no label in the plot, so
            // the number of ticks alone would prove too little.
            const auto inside = std::count_if(y.ticks.begin(), y.ticks.end(),
                                              [&](double t) { return t >= y.low && t <= y.high; });
            EXPECT_GE(inside, 2) << "graph " << g << " at " << height << " px, axis " << y.low
                                 << " .. " << y.high;
        }
    }
}

// What a graph's chart shows of its axes: their ranges and labels.
struct AxesShown {
    // The comparison is exact, also for the doubles. That works because the two panes compared
    // have the same size and are expected to arrive at their axes by the same steps.
    double xLow, xHigh, yLow, yHigh;
    std::vector<std::string> xLabels, yLabels;
    bool operator==(const AxesShown&) const = default;
};

AxesShown axesOf(CScopeDlg& pane, int graph)
{
    chart::Chart* c = chart::findChart(uint32_t(pane.chart(graph)->GetHandle()));
    AxesShown a{c->xAxis.low, c->xAxis.high, c->yAxis.low, c->yAxis.high, {}, {}};
    for (const auto& l : c->axisLabels(c->xAxis))
        a.xLabels.push_back(l.text);
    for (const auto& l : c->axisLabels(c->yAxis))
        a.yLabels.push_back(l.text);
    return a;
}

// `fresh` gets no data and serves as the pattern of a new pane. After the stop, `pane` has to
// match it in ranges and labels, which would reveal a scale left over from the capture.
TEST_F(ScopePane, AFinishedCaptureShowsItsEndAndTheConnectionsEndLeavesANewPanesGraphs)
{
    g_scopeChannels.enabled = {1, 1, 1, 1, 1, 1, 0, 0}; // on graphs 0, 0, 1, 1, 2, 2
    ScopeCaptureSettings capture;
    DriveSession session;
    CScopeDlg fresh(capture, session);
    CScopeDlg pane(capture, session);
    for (CScopeDlg* p : {&fresh, &pane}) {
        // Both get the same size because the number of labels and the tick steps depend on it.
        p->resize(500, 600);
        p->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(p));
    }
    // Two blocks after four were armed, as a current tuning's capture comes.
    pane.OnReadBuffer();
    ASSERT_TRUE(deliverCapture(pane, 500, [](int i) {
        return std::array<double, kChannels>{5.0 * i, -3.0 * i, 100, 7, 1e4, -1e4};
    }));
    settle(pane);
    EXPECT_EQ(pane.progressBar()->value(), pane.progressBar()->maximum());
    // Rules out that value and maximum are equal merely because both are 0.
    EXPECT_GT(pane.progressBar()->value(), 0);
    // The time axis's first and last labels are there and whole within the viewer.
    for (int g = 0; g < 3; ++g) {
        chart::Chart* c = chart::findChart(uint32_t(pane.chart(g)->GetHandle()));
        const auto labels = c->axisLabels(c->xAxis);
        ASSERT_GE(labels.size(), 2u);
        EXPECT_EQ(labels.front().text, "00:00.000");
        // The last label has to belong to the last tick, so a label dropped at the right end is
        // noticed.
        EXPECT_EQ(labels.back().value, c->xAxis.ticks.back());
        for (const auto& l : labels) {
            EXPECT_GE(l.left, 0) << l.text;
            EXPECT_LE(l.left + l.width, pane.viewer(g)->width()) << l.text;
        }
    }

    // The frame's stop before it closes the connection: nothing of the drive stays, scales neither.
    fw::SendMessage(&pane, app::session::WM_VIEW_STOP);
    settle(pane);
    EXPECT_EQ(pane.engine().display().count(), 0);
    for (int g = 0; g < 3; ++g)
        EXPECT_EQ(axesOf(pane, g), axesOf(fresh, g)) << "graph " << g;
    // Scrolling the empty graphs keeps them so.
    pane.scrollBar(0)->triggerAction(QAbstractSlider::SliderToMaximum);
    settle(pane);
    for (int g = 0; g < 3; ++g)
        EXPECT_EQ(axesOf(pane, g), axesOf(fresh, g)) << "graph " << g;
}

// The texts on a graph's dynamic layer with the rectangles they were placed in.
std::vector<std::pair<QRect, const chart::RichText*>> placedTexts(XYChart& c)
{
    // The pointers refer to texts owned by the dynamic layer. They are good until that layer is
    // drawn again, so the caller must finish with them before another redraw.
    std::vector<std::pair<QRect, const chart::RichText*>> out;
    const chart::Chart* engine = chart::findChart(uint32_t(c.GetHandle()));
    // Without a chart or a dynamic layer the result is empty, which the test notices when it looks
    // for the difference box.
    if (!engine || !engine->dynamicLayer)
        return out;
    for (const chart::DrawOp& op : engine->dynamicLayer->ops) {
        if (op.type != chart::DrawOp::Text || !op.text)
            continue;
        const QSizeF size = op.text->size();
        // An operation stores an anchor point and an alignment; this turns them into the top left
        // corner. The rectangle is then rounded outwards to whole pixels, so it does not come out
        // smaller than the measured text.
        const QPointF at = chart::alignedOrigin(op.a, op.b, size, op.alignment);
        out.emplace_back(QRectF(at, size).toAlignedRect(), op.text.get());
    }
    return out;
}

// Where a text's glyphs fall when drawn at (0, 0) on a white image.
QRect inkOf(const chart::RichText& text)
{
    // The image is larger than the measured size so that glyphs running over it are still
    // recorded. In an image of the exact size they would be cut off, and the text would seem to
    // fit.
    const QSize size = text.size().toSize() + QSize(40, 20);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    text.draw(painter, QPointF(0, 0), 0x000000);
    painter.end();
    // Starts as a null rectangle, and uniting that with a pixel gives just the pixel. A text that
    // leaves no dark pixel returns it null.
    QRect ink;
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            if (qGray(image.pixel(x, y)) < 160)
                ink |= QRect(x, y, 1, 1);
    return ink;
}

// Compares the measured size of a text with the pixels it really covers, since a box measured too
// small would let long names run over its edge.
TEST_F(ScopePane, CursorTextsFitTheirBoxesWithTheLongestSignalNames)
{
    ScopeCaptureSettings capture;
    DriveSession session;
    CScopeDlg pane(capture, session);
    pane.m_trackLine1 = pane.m_trackLine2 = true;
    const QString file = QDir(testenv::tempRoot()).filePath("long_names.ntsf");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    QByteArray text =
        "Time(sec) \tPosition Actual Internal Value \tFollowing Error Actual Value \t\n";
    // Long numbers as well as long names: the first column goes down to -2126008764, which still
    // fits an int, and the second up to 119999994.
    for (int i = 0; i < 100; ++i)
        text += QByteArray::number(i * 0.01) + " \t" + QByteArray::number(-21474836 * i) + " \t"
                + QByteArray::number(19999999 * (i % 7)) + " \t\n";
    f.write(text);
    f.close();
    prompter.expectOpenFile(file);
    pane.LoadScopeFile();
    ASSERT_NE(pane.chart(0), nullptr);
    // The cursors are set directly, without the mouse; OnRedraw then draws their texts, which have
    // to exist before placedTexts reads them.
    pane.cursors(0).x = {150, 300};
    pane.OnRedraw();

    XYChart& c = *pane.chart(0);
    const auto texts = placedTexts(c);
    // The difference box is recognised by its first words, since the layer also holds the time and
    // value labels of both cursors.
    const auto box = std::find_if(texts.begin(), texts.end(), [](const auto& t) {
        return t.second->plainText().rfind("Time: ", 0) == 0;
    });
    ASSERT_NE(box, texts.end());
    // The difference box stands at the plot's top right, inside the chart.
    EXPECT_EQ(box->first.right() + 1, c.getPlotArea()->getRightX());
    EXPECT_EQ(box->first.top(), c.getPlotArea()->getTopY());
    EXPECT_GE(box->first.left(), 0);
    // Every text's glyphs lie inside the box it was measured for.
    for (const auto& [rect, rich] : texts) {
        // Ink is measured from (0, 0), so it is compared with a rectangle of the box's size at the
        // origin and not with the place on the chart.
        const QRect ink = inkOf(*rich);
        EXPECT_TRUE(QRect(QPoint(0, 0), rect.size()).contains(ink))
            << rich->plainText() << ": ink " << ink.width() << " of " << rect.width();
        EXPECT_GE(rect.left(), 0) << rich->plainText();
        EXPECT_LE(rect.right(), c.getWidth()) << rich->plainText();
    }
}

} // namespace
