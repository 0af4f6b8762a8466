// The scope pane and its channel dialog under the offscreen platform, with scripted prompts.
#include "framework/prompter.h"
#include "scope/scope_channel_dlg.h"
#include "scope/scope_dlg.h"
#include "scope/scope_globals.h"
#include "tests/framework/qt_test_env.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include "controls/button_st.h"
#include <QProgressBar>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace {

using namespace scope;

class ScopePane : public testing::Test {
protected:
    void SetUp() override
    {
        fw::setPrompter(&prompter);
        fw::TimerHost::SetManualTimers(true);
        g_scopeChannels = ScopeChannelSettings{};
    }
    void TearDown() override
    {
        EXPECT_TRUE(prompter.allAnswered());
        fw::setPrompter(nullptr);
        fw::TimerHost::SetManualTimers(false);
    }
    static TraceChannelList list()
    {
        TraceChannelList l(3);
        l[0] = {32, 7, 0x6064, 0, 0, 0, "Position Actual Value", ""};
        l[1] = {32, 7, 0x606C, 0, 0, 0, "Velocity Actual Value", ""};
        l[2] = {16, 4, 0x2181, 3, 0, 0, "Current", ""};
        return l;
    }
    fw::ScriptedPrompter prompter{[](const QString& m) { ADD_FAILURE() << m.toStdString(); }};
};

TEST_F(ScopePane, ChannelDialogShowsAndStoresTheRows)
{
    ScopeChannelSettings ch;
    ch.enabled = {1, 0, 1, 0, 0, 0, 1, 1};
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
    dlg.signalCombo(1)->setCurrentIndex(2);
    dlg.enabledBox(1)->setChecked(true);
    dlg.accept();
    EXPECT_EQ(ch.graph[1], 3);
    EXPECT_EQ(ch.signal[1], 2);
    EXPECT_EQ(ch.subindex[1], 3);
    EXPECT_EQ(ch.enabled[1], 1);
    // No selection keeps the row's signal and subindex.
    EXPECT_EQ(ch.signal[2], 9);
    EXPECT_EQ(ch.subindex[2], 5);
    // Slots 6 and 7 are never changed.
    EXPECT_EQ(ch.graph[6], 5);
    EXPECT_EQ(ch.signal[7], 4);
    EXPECT_EQ(ch.enabled[7], 1);
}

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
    EXPECT_EQ(ch.color[4], 0x332211);
    prompter.expectDialog("ColorDialog", QDialog::Rejected);
    dlg.OnChooseColor(4);
    EXPECT_EQ(ch.color[4], 0x332211);
}

TEST_F(ScopePane, WithoutAConnectionCommandsArmNothing)
{
    ScopeCaptureSettings capture;
    CScopeDlg pane(capture);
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

TEST_F(ScopePane, SavingNothingSaysSoAndFilesLoadIntoTheGraphs)
{
    ScopeCaptureSettings capture;
    CScopeDlg pane(capture);
    const QString dir = QDir(testenv::tempRoot()).filePath("scope_pane");
    QDir().mkpath(dir);
    prompter.expectSaveFile(dir + "/a").expectMessage("Data is empty", fw::IDOK);
    pane.SaveScopeFile();
    EXPECT_FALSE(QFile::exists(dir + "/a.ntsf"));
    EXPECT_EQ(prompter.seen()[0].flags, unsigned(fw::FD_NO_OVERWRITE_PROMPT));

    QFile f(dir + "/old.ntsf");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("Time(sec) \tA \tB \t\n0.0 \t1 \t2 \t\n0.5 \t3 \t4 \t\n");
    f.close();
    prompter.expectOpenFile(dir + "/old.ntsf");
    pane.LoadScopeFile();
    EXPECT_TRUE(pane.engine().fileLoaded());
    EXPECT_EQ(pane.engine().display().historyCount(), 2);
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
    EXPECT_TRUE(text.contains("Time(sec) \tA  \tB  \t\n")) << text.toStdString();

    prompter.expectOpenFile(dir + "/old.NTSF")
        .expectMessage("It is Not Norvaksystems Scope File", fw::IDOK);
    pane.LoadScopeFile();
}

TEST_F(ScopePane, CursorsArePickedWithinTenPixelsAndDraggedWithinThePlot)
{
    ScopeCaptureSettings capture;
    CScopeDlg pane(capture);
    pane.m_trackLine1 = true;
    const QString file = QDir(testenv::tempRoot()).filePath("cursors.ntsf");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("Time(sec) \tA \tB \t\n0.0 \t1 \t2 \t\n0.5 \t3 \t4 \t\n1.0 \t5 \t6 \t\n");
    f.close();
    prompter.expectOpenFile(file);
    pane.LoadScopeFile();
    ASSERT_NE(pane.chart(0), nullptr);
    const std::vector<int> start = pane.cursors(0).x;
    ASSERT_EQ(start.size(), 2u);
    pane.button(2001)->click(); // scroll mode: cursors can be picked

    pane.OnMouseMoveChart(0, start[1] + 11, false);
    EXPECT_EQ(pane.mouseMode(), 1); // nothing within reach: dragging scrolls
    pane.OnMouseMoveChart(0, start[1] + 10, false);
    EXPECT_EQ(pane.mouseMode(), 0);
    pane.OnMouseMoveChart(0, 100000, true);
    const int right = pane.chart(0)->getPlotArea()->getRightX();
    EXPECT_EQ(pane.cursors(0).x[1], right);
    EXPECT_EQ(pane.cursors(0).x[0], start[0]);

    pane.OnChartDoubleClick(0);
    EXPECT_TRUE(pane.singleGraph());
    EXPECT_FALSE(pane.viewer(0)->isHidden());
    pane.OnChartDoubleClick(0);
    EXPECT_FALSE(pane.singleGraph());
}

TEST_F(ScopePane, WithTheSynchroniseSwitchAViewPortChangeMovesTheOtherGraphs)
{
    g_scopeChannels.enabled = {1, 1, 1, 1, 1, 1, 0, 0}; // on graphs 0, 0, 1, 1, 2, 2
    ScopeCaptureSettings capture;
    CScopeDlg pane(capture);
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

TEST_F(ScopePane, AnyScrollBarMovesAllGraphs)
{
    ScopeCaptureSettings capture;
    CScopeDlg pane(capture);
    for (int g = 0; g < 3; ++g) {
        pane.viewPort(g).setFullRange("x", 0, 100);
        pane.viewPort(g).setViewPortWidth(0.5);
    }
    pane.scrollBar(1)->setPageStep(268435456);
    pane.OnHScroll(1, SB_PAGERIGHT);
    for (int g = 0; g < 3; ++g)
        EXPECT_NEAR(pane.viewPort(g).getViewPortLeft(), 0.5, 1e-6) << g;
}

} // namespace
