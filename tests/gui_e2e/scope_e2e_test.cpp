// The scope pane in the program against a simulated drive in process: live sampling, a
// triggered capture of a profile move over the virtual CAN channel and TCP that gives the same
// records on both, saved to a scope file and loaded again, a save that keeps the capture it began
// with while others arrive, a capture whose drive falls silent, and the capture a current auto
// tuning leaves.
#include "drivelink/include/NvkMotionSdk.h"
#include "app/session/drive_session.h"
#include "chart/chart_model.h"
#include "controls/button_st.h"
#include "pages/setup_current_dlg.h"
#include "pages/drive_views.h"
#include "pages/setup_dlg.h"
#include "scope/scope_dlg.h"
#include "scope/scope_globals.h"
#include "app/frame/output_wnd.h"
#include "app/frame/resource_ids.h"
#include "framework/ribbon.h"
#include "tests/gui_e2e/frame_sim_fixture.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <sstream>
#include <thread>

using namespace app::session;
using namespace app::frame;

using namespace scope;

using namespace pages;

namespace {

using namespace std::chrono_literals;
using e2e::Transport;

// The drive of a test: the simulator's default one, one sampling at 10 kHz, or one to tune on a
// clock the test moves.
enum class Drive { Plain, TenKilohertz, Tuning };

// The program with the scope pane and the drive views, connected to one simulated drive.
class Program : public e2e::FrameSim {
public:
    // beforeConnect runs on the served simulator before the program connects.
    explicit Program(Transport transport, fw::ScriptedPrompter& prompter,
                     Drive drive = Drive::Plain,
                     const std::function<void(drivesim::Simulator&)>& beforeConnect = {})
    {
        if (!makeDir("trelm-scope-e2e-"))
            throw std::runtime_error("mkdtemp");
        if (drive == Drive::Tuning) {
            e2e::addTuningDrive(sim, 1);
        } else {
            drivesim::NodeConfig node;
            node.id = 1;
            if (drive == Drive::TenKilohertz)
                node.captureRate = 10000;
            sim.addNode(node);
        }
        serve(transport, "scope0");
        sim.setManualClock(drive == Drive::Tuning);

        FrameParts parts;
        parts.makeView = [](int index, ViewHost& host, QWidget* parent) {
            return pages::MakeDriveView(index, host, parent);
        };
        parts.makeScopePane = [](const ScopeCaptureSettings& capture, DriveSession& session,
                                 QWidget* parent) {
            return new CScopeDlg(capture, session, parent);
        };
        if (!openProgram(prompter, parts))
            throw std::runtime_error("no main window");
        if (transport == Transport::Vcan)
            commLibrary().GetNumberOfCanChannels(1);
        if (beforeConnect)
            beforeConnect(sim);
        connect(linkSettings(transport, 1, 1));
        if (session().drives().empty()) {
            const std::string found = scanFound();
            close();
            throw std::runtime_error("no drive: " + found);
        }
        pane = static_cast<CScopeDlg*>(frame->scopePane());
    }
    ~Program() { close(); }

    // Records the standard signals on channels 0..2 (position, velocity, actual current).
    void recordStandardSignals()
    {
        const auto drive = session().SelectedDrive();
        const unsigned wanted[3] = {kSignalPositionActualValue, kSignalActualVelocity,
                                    kSignalActualCurrent};
        g_scopeChannels.enabled = {0, 0, 0, 0, 0, 0, 0, 0};
        for (int ch = 0; ch < 3; ++ch) {
            uint32_t mapping = 0, position = 0;
            ASSERT_TRUE(drive->FindTraceChannel(wanted[ch], &mapping, &position));
            g_scopeChannels.enabled[std::size_t(ch)] = 1;
            g_scopeChannels.signal[std::size_t(ch)] = int32_t(position);
            g_scopeChannels.graph[std::size_t(ch)] = ch;
            g_scopeChannels.scale[std::size_t(ch)] = 9;
        }
        pane->engine().ApplyChannelConfig();
    }
    void enable(int8_t mode)
    {
        uint32_t abort = 0;
        nvks_WriteInt8Object(session().handle(), 0, 0x6060, 0, mode, &abort, 0);
        nvks_WriteUint16Object(session().handle(), 0, 0x6040, 0, 0x06, &abort, 0);
        nvks_WriteUint16Object(session().handle(), 0, 0x6040, 0, 0x0F, &abort, 0);
    }
    // Records the standard signals while the axis runs up to 20000 in velocity mode, at the given
    // profile acceleration (the drive's own when 0).
    void recordVelocityMove(uint32_t acceleration = 0)
    {
        recordStandardSignals();
        enable(3);
        uint32_t abort = 0;
        if (acceleration > 0)
            nvks_WriteUint32Object(session().handle(), 0, 0x6083, 0, acceleration, &abort, 0);
        nvks_WriteInt32Object(session().handle(), 0, 0x60FF, 0, 20000, &abort, 0);
    }
    // The velocity move recorded in captures of one block at interval 5, without a trigger (the
    // drive records at once).
    void recordVelocityMoveInOneBlock()
    {
        recordVelocityMove();
        ScopeCaptureSettings& capture = frame->captureCommands().captureSettings();
        capture.bufferBlocks = 1;
        capture.interval = 5;
        capture.triggerMode = 1;
    }
    // Channel 0 (the position), sample 100 of the first block, refused at its next read.
    void refuseSample100Once()
    {
        sim.injectFault(1, 0x5200, 101, drivesim::Fault::abortReads(0x06010000).limit(1));
    }
    // Fires the capture poll whenever it is set until done() holds.
    template <class Pred> bool pollCapturesUntil(Pred done)
    {
        return until([&] {
            if (pane->IsTimerSet(scope::IDT_SCOPE_CAPTURE_POLL))
                pane->FireTimer(scope::IDT_SCOPE_CAPTURE_POLL);
            return done();
        });
    }
    // The ribbon's Save Scope; the file's text, empty when none was written.
    std::string saveFromRibbon(const QString& file)
    {
        frame->ribbon()->updateCommandUi();
        QTest::mouseClick(frame->ribbon()->button(ID_BTN_SAVE), Qt::LeftButton);
        return QFile::exists(file) ? e2e::readFile(file.toStdString()) : std::string();
    }
    template <class Pred> bool until(Pred pred, std::chrono::milliseconds limit = 20s)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!pred()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(2ms);
        }
        return true;
    }

    CScopeDlg* pane = nullptr;
};

class ScopeProgramE2e : public testing::Test {
protected:
    void TearDown() override { EXPECT_TRUE(prompter.allAnswered()); }
    // Runs a current auto tuning from its page and checks the capture the pane shows after it.
    void showTuningCapture(Program& p);
    fw::ScriptedPrompter prompter{e2e::failOnUnexpected()};
};

TEST_F(ScopeProgramE2e, LiveSamplingShowsTheMovingAxis)
{
    Program p(Transport::Vcan, prompter);
    ASSERT_GE(p.session().handle(), 0);
    p.recordVelocityMove();
    p.pane->OnStart();
    ASSERT_TRUE(p.pane->engine().live());
    ASSERT_TRUE(p.until([&] {
        p.pane->FireTimer(scope::IDT_SCOPE_DISPLAY);
        return p.pane->engine().display().count() >= 3;
    }));
    const auto& d = p.pane->engine().display();
    EXPECT_GT(d.values(1)[d.count() - 1], 0.0); // velocity
    EXPECT_GT(d.times()[d.count() - 1], d.times()[0]);
    // The time axis runs from 0 s to 60 s; both end labels are drawn whole within the viewer.
    for (int g = 0; g < 3; ++g) {
        while (p.pane->viewer(g)->FireTimer(CChartViewer::kUpdateTimer)) {
        }
        chart::Chart* c = chart::findChart(uint32_t(p.pane->chart(g)->GetHandle()));
        const auto labels = c->axisLabels(c->xAxis);
        ASSERT_GE(labels.size(), 2u);
        EXPECT_EQ(labels.front().text, "00:00.000");
        EXPECT_EQ(labels.back().text, "01:00.000");
        for (const auto& l : labels) {
            EXPECT_GE(l.left, 0) << l.text;
            EXPECT_LE(l.left + l.width, p.pane->viewer(g)->width()) << l.text;
        }
    }
    // Hiding the dock stops sampling.
    p.frame->windowCommands().OnScope();
    EXPECT_FALSE(p.pane->engine().live());
}

// The y values at a chart's plot top and bottom, low first.
std::pair<double, double> shownYRange(XYChart& chart)
{
    PlotArea* plot = chart.getPlotArea();
    const double a = chart.getYValue(plot->getTopY(), chart.yAxis());
    const double b = chart.getYValue(plot->getBottomY(), chart.yAxis());
    return {std::min(a, b), std::max(a, b)};
}

TEST_F(ScopeProgramE2e, EveryLiveChartOfARampShowsItsNewestSample)
{
    Program p(Transport::Vcan, prompter);
    ASSERT_GE(p.session().handle(), 0);
    p.recordVelocityMove(4000); // a slow ramp: the velocity rises over the whole recording
    QTest::mouseClick(p.pane->button(2007), Qt::LeftButton);
    ASSERT_TRUE(p.pane->engine().live());
    const auto& d = p.pane->engine().display();
    int charts = 0;
    int shown = d.count();
    ASSERT_TRUE(p.until([&] {
        p.pane->FireTimer(scope::IDT_SCOPE_DISPLAY);
        if (d.count() == shown)
            return false;
        shown = d.count();
        ++charts;
        for (int g = 0; g < 3; ++g) {
            // The viewer's merged update runs, as its timer would.
            while (p.pane->viewer(g)->FireTimer(CChartViewer::kUpdateTimer)) {
            }
            const auto [low, high] = shownYRange(*p.pane->chart(g));
            const double newest = d.values(g)[d.count() - 1];
            EXPECT_GE(newest, low) << "graph " << g << " chart " << charts;
            EXPECT_LE(newest, high) << "graph " << g << " chart " << charts;
        }
        return charts >= 24;
    }));
    EXPECT_GT(d.values(1)[d.count() - 1], d.values(1)[0]); // the velocity rose
    QTest::mouseClick(p.pane->button(2006), Qt::LeftButton);
}

TEST_F(ScopeProgramE2e, ATriggeredCaptureIsTheSameOverCanAndTcpAndSurvivesAScopeFile)
{
    std::vector<scope::ScopeSampleRecord> first;
    for (Transport t : {Transport::Vcan, Transport::Tcp}) {
        SCOPED_TRACE(t == Transport::Vcan ? "vcan" : "tcp");
        Program p(t, prompter);
        ASSERT_GE(p.session().handle(), 0);
        p.recordStandardSignals();
        ScopeCaptureSettings& capture = p.frame->captureCommands().captureSettings();
        capture.bufferBlocks = 4;
        capture.interval = 5;
        capture.triggerMode = 0; // a new set-point
        p.pane->OnReadBuffer();
        ASSERT_TRUE(p.pane->IsTimerSet(scope::IDT_SCOPE_CAPTURE_POLL));
        p.enable(1);
        uint32_t abort = 0;
        ASSERT_EQ(nvks_SetProfileTargetPosition(p.session().handle(), 0, 0, 1200, 1, 0, &abort), 0);
        ASSERT_TRUE(p.until([&] {
            if (p.pane->IsTimerSet(scope::IDT_SCOPE_CAPTURE_POLL))
                p.pane->FireTimer(scope::IDT_SCOPE_CAPTURE_POLL);
            return p.pane->engine().display().count() == 1000;
        }));
        EXPECT_TRUE(p.pane->m_uploadPaused);
        const auto& d = p.pane->engine().display();
        std::vector<scope::ScopeSampleRecord> records(1000);
        for (int i = 0; i < 1000; ++i) {
            records[std::size_t(i)].time = d.times()[i];
            for (int ch = 0; ch < 3; ++ch)
                records[std::size_t(i)].values[std::size_t(ch)] = d.values(ch)[i];
        }
        if (first.empty()) {
            first = records;
        } else {
            for (int i = 0; i < 1000; ++i)
                ASSERT_EQ(records[std::size_t(i)].values, first[std::size_t(i)].values) << i;
        }

        // After the capture the crosshair follows the mouse over the plot area, drawn on the
        // chart already shown, and goes again when the mouse leaves it.
        ASSERT_TRUE(p.pane->engine().crosshair());
        const QImage plain = p.pane->viewer(0)->DisplayedImage();
        p.pane->ShowCrosshair(0, 200, 60);
        EXPECT_NE(p.pane->viewer(0)->DisplayedImage(), plain);
        p.pane->ShowCrosshair(0, 1, 1);
        EXPECT_EQ(p.pane->viewer(0)->DisplayedImage(), plain);

        const QString file = QDir(QString::fromStdString(p.dir)).filePath("move.ntsf");
        prompter.expectSaveFile(file);
        p.pane->SaveScopeFile();
        prompter.expectOpenFile(file);
        p.pane->LoadScopeFile();
        const auto& loaded = p.pane->engine().display();
        ASSERT_EQ(loaded.historyCount(), 1000);
        for (int i = 0; i < 1000; ++i)
            for (int ch = 0; ch < 3; ++ch)
                ASSERT_NEAR(loaded.historyValue(ch, i),
                            first[std::size_t(i)].values[std::size_t(ch)], 0.0005);
    }
}

// The data lines a scope file of the pane's history holds, formatted as the file always was; a
// sample the drive did not give as 0.
std::string historyLines(const scope::ScopeDisplay& d, int channels)
{
    std::string text;
    char field[64];
    for (int r = 0; r < d.historyCount(); ++r) {
        std::snprintf(field, sizeof field, "%.6f \t", d.historyTime(r));
        text += field;
        for (int ch = 0; ch < channels; ++ch) {
            const double v = d.historyValue(ch, r);
            std::snprintf(field, sizeof field, "%.3f \t", scope::IsUnreadSample(v) ? 0.0 : v);
            text += field;
        }
        text += '\n';
    }
    return text;
}

// The text of a scope file after its six header lines.
std::string dataLines(const std::string& file)
{
    std::size_t at = 0;
    for (int line = 0; line < 6 && at != std::string::npos; ++line)
        at = file.find('\n', at) + 1;
    return at == std::string::npos ? std::string() : file.substr(at);
}

bool logHas(COutputWnd& log, const QString& text)
{
    for (int row = 0; row < log.lineCount(); ++row)
        if (log.description(row) == text)
            return true;
    return false;
}

// A capture sample the drive refused is a gap, never a 0: the chart breaks its line there, the log
// names how many a channel lost, and Save asks before the file (which has no gaps) gets 0 in its
// place. A capture the drive gave whole saves as it always did, without a question.
TEST_F(ScopeProgramE2e, ARefusedCaptureSampleIsAGapNotAZero)
{
    Program p(Transport::Vcan, prompter);
    ASSERT_GE(p.session().handle(), 0);
    p.recordVelocityMoveInOneBlock();
    const auto& d = p.pane->engine().display();
    auto captureOnce = [&] {
        QTest::mouseClick(p.pane->button(2013), Qt::LeftButton);
        return p.pollCapturesUntil([&] { return p.pane->m_uploadPaused && d.count() == 250; });
    };
    auto save = [&](const QString& file) { return p.saveFromRibbon(file); };
    const QDir dir(QString::fromStdString(p.dir));

    ASSERT_TRUE(captureOnce());
    const int linesBefore = p.frame->outputWnd()->lineCount();
    prompter.expectSaveFile(dir.filePath("whole.ntsf"));
    const std::string whole = save(dir.filePath("whole.ntsf"));
    EXPECT_EQ(dataLines(whole), historyLines(d, 3));
    EXPECT_EQ(p.frame->outputWnd()->lineCount(), linesBefore);

    p.refuseSample100Once();
    ASSERT_TRUE(captureOnce());
    EXPECT_TRUE(scope::IsUnreadSample(d.values(0)[100]));
    for (int i : {99, 101})
        EXPECT_GT(d.values(0)[i], 0.0) << i;
    for (int ch : {1, 2})
        EXPECT_FALSE(scope::IsUnreadSample(d.values(ch)[100])) << ch;
    EXPECT_TRUE(logHas(*p.frame->outputWnd(), "Capture channel 1: 1 sample was not read from the "
                                              "drive and is shown as a gap"));
    // The chart has no point there: its line breaks.
    while (p.pane->viewer(0)->FireTimer(CChartViewer::kUpdateTimer)) {
    }
    DataSet* shown = p.pane->chart(0)->getLayerByZ(0)->getDataSet(0);
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(std::isnan(shown->getValue(100)));
    EXPECT_GT(shown->getValue(101), 0.0);

    const QString gapFile = dir.filePath("gap.ntsf");
    const QString question = "1 samples could not be read and are saved as 0. Save anyway?";
    prompter.expectMessage(question, fw::IDNO);
    EXPECT_EQ(save(gapFile), "");
    prompter.expectMessage(question, fw::IDYES);
    prompter.expectSaveFile(gapFile);
    const std::string gaps = save(gapFile);
    EXPECT_EQ(dataLines(gaps), historyLines(d, 3));
    EXPECT_EQ(gaps.substr(0, gaps.size() - dataLines(gaps).size()),
              whole.substr(0, whole.size() - dataLines(whole).size()));
    // Row 100: its time, then the position saved as 0.
    std::istringstream lines(dataLines(gaps));
    std::string line;
    for (int row = 0; row <= 100; ++row)
        std::getline(lines, line);
    char time[32];
    std::snprintf(time, sizeof time, "%.6f \t", d.historyTime(100));
    EXPECT_EQ(line.substr(0, line.find('\t', line.find('\t') + 1)), std::string(time) + "0.000 ")
        << line;
}

// Answers from its script; while the save dialog is open it first lets the program run (its
// timers and queued uploads), as the dialog's own event loop would.
class SavingPrompter : public fw::ScriptedPrompter {
public:
    using ScriptedPrompter::ScriptedPrompter;
    QString GetSaveFileName(QWidget* parent, const QString& title, const QString& name,
                            const QString& filter, unsigned options) override
    {
        if (whileChoosing)
            whileChoosing();
        return ScriptedPrompter::GetSaveFileName(parent, title, name, filter, options);
    }
    std::function<void()> whileChoosing;
};

// Read Buffer Repeatedly goes on uploading while Save asks and its file dialog is open: the save
// asks about, and writes, the capture shown when it began. An empty history is "Data is empty"
// though a capture came meanwhile; a capture with a refused sample is saved with its 0 after the
// question, though a whole one came; a whole one is saved whole, without a question, though one
// with a refused sample came.
TEST_F(ScopeProgramE2e, ASaveKeepsTheCaptureItBeganWith)
{
    SavingPrompter saving(e2e::failOnUnexpected());
    Program p(Transport::Vcan, saving);
    ASSERT_GE(p.session().handle(), 0);
    p.recordVelocityMoveInOneBlock();
    const auto& d = p.pane->engine().display();
    const QDir dir(QString::fromStdString(p.dir));
    // Lets the captures come until one is shown that `arrived` accepts.
    auto captureUntil = [&p](const std::function<bool()>& arrived) {
        return [&p, arrived] { ASSERT_TRUE(p.pollCapturesUntil(arrived)); };
    };
    auto gapAt100 = [&] {
        return d.historyCount() > 100 && scope::IsUnreadSample(d.historyValue(0, 100));
    };
    auto save = [&](const QString& file) { return p.saveFromRibbon(file); };

    // Nothing shown yet when Save begins; the first capture, with its refused sample, comes while
    // the file is chosen.
    QTest::mouseClick(p.pane->button(2019), Qt::LeftButton);
    p.refuseSample100Once();
    ASSERT_EQ(d.historyCount(), 0);
    saving.whileChoosing = captureUntil(gapAt100);
    saving.expectSaveFile(dir.filePath("empty.ntsf"));
    saving.expectMessage("Data is empty", fw::IDOK);
    EXPECT_EQ(save(dir.filePath("empty.ntsf")), "");
    EXPECT_TRUE(saving.allAnswered());

    // That capture is asked about and saved, though a whole one comes while the file is chosen.
    ASSERT_TRUE(gapAt100());
    const std::string withGap = historyLines(d, 3);
    saving.whileChoosing = captureUntil([&] { return d.historyCount() > 100 && !gapAt100(); });
    saving.expectMessage("1 samples could not be read and are saved as 0. Save anyway?", fw::IDYES);
    saving.expectSaveFile(dir.filePath("gap.ntsf"));
    EXPECT_EQ(dataLines(save(dir.filePath("gap.ntsf"))), withGap);
    EXPECT_TRUE(saving.allAnswered());

    // The whole capture is saved whole and unasked, though one with a refused sample comes.
    ASSERT_FALSE(gapAt100());
    const std::string whole = historyLines(d, 3);
    p.refuseSample100Once();
    saving.whileChoosing = captureUntil(gapAt100);
    saving.expectSaveFile(dir.filePath("whole.ntsf"));
    EXPECT_EQ(dataLines(save(dir.filePath("whole.ntsf"))), whole);
    EXPECT_TRUE(saving.allAnswered());
    EXPECT_NE(withGap, whole);

    saving.whileChoosing = nullptr;
    QTest::mouseClick(p.pane->button(2006), Qt::LeftButton);
}

// A sampling rate the drive refused gives no interval times and arms nothing: the Start button
// reads it once more and, refused again, says so; read, the capture runs on the drive's own base
// period. A drive without the object samples at the default rate.
TEST_F(ScopeProgramE2e, ACaptureNeverRunsOnASamplingRateTheDriveDidNotGive)
{
    struct Case {
        uint32_t abort;
        unsigned refusals;
        bool known;
        int64_t interval; // written as the first capture is armed, in base periods
    };
    const Case cases[] = {
        {0x06010000, 2, false, 10}, // refused at the connection and at the first Start
        {0x06020000, 1, true, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.abort);
        Program p(Transport::Vcan, prompter, Drive::TenKilohertz, [&](drivesim::Simulator& sim) {
            sim.injectFault(1, 0x51FA, 0, drivesim::Fault::abortReads(c.abort).limit(c.refusals));
        });
        ASSERT_GE(p.session().handle(), 0);
        QComboBox* interval = p.frame->ribbon()->comboBox(ID_CMB_INTERVAL_TIME);
        EXPECT_EQ(interval->count(), c.known ? 8 : 0);
        EXPECT_EQ(p.frame->ribbon()->edit(ID_EDIT_RECORDING_TIME)->text().isEmpty(), !c.known);
        auto armed = [&]() -> int64_t {
            for (const drivesim::SdoRecord& r : p.sim.sdoJournal())
                if (r.write && r.index == 0x51FF)
                    return r.value;
            return -1;
        };
        p.sim.clearJournal();
        if (!c.known) {
            prompter.expectMessage(
                "The drive's sampling rate could not be read: no capture is started.", fw::IDOK);
            QTest::mouseClick(p.pane->button(2013), Qt::LeftButton);
            EXPECT_TRUE(prompter.allAnswered());
            EXPECT_EQ(armed(), -1);
            EXPECT_EQ(interval->count(), 0);
        }
        // Either way the fourth entry, 1 ms: 10 samples of 0.1 ms, or 20 of the default 0.05.
        QTest::mouseClick(p.pane->button(2013), Qt::LeftButton);
        EXPECT_EQ(armed(), c.interval);
        EXPECT_EQ(interval->count(), 8);
        EXPECT_EQ(interval->currentText(), "1.00000");
        EXPECT_DOUBLE_EQ(p.pane->engine().samplePeriodMs(), 1.0);
        p.pane->OnStop();
    }
}

TEST_F(ScopeProgramE2e, ACaptureWhoseDriveFallsSilentDuringTheUploadEndsAsFailed)
{
    Program p(Transport::Vcan, prompter);
    ASSERT_GE(p.session().handle(), 0);
    p.recordStandardSignals();
    ScopeCaptureSettings& capture = p.frame->captureCommands().captureSettings();
    capture.bufferBlocks = 4;
    capture.interval = 5;
    capture.triggerMode = 1; // no trigger: the drive records at once
    p.pane->OnReadBufferRepeatedly();
    // The drive stops answering once a part of the samples is read.
    ASSERT_TRUE(p.until([&] {
        if (p.pane->IsTimerSet(scope::IDT_SCOPE_CAPTURE_POLL))
            p.pane->FireTimer(scope::IDT_SCOPE_CAPTURE_POLL);
        return p.pane->engine().uploader().progress() > 100;
    }));
    p.sim.withNode(1, [](drivesim::Node& n) { n.setSilent(true); });
    prompter.expectMessage("Capture upload failed: ", fw::IDOK);
    ASSERT_TRUE(p.until([&] { return prompter.allAnswered(); }));
    const auto& text = prompter.seen().back().text;
    EXPECT_TRUE(text.endsWith(" of 1000 records read")) << text.toStdString();
    // Nothing of it is shown, the repetition ends and no scope file comes of it.
    EXPECT_EQ(p.pane->engine().display().count(), 0);
    EXPECT_FALSE(p.pane->m_repeatRead);
    EXPECT_TRUE(p.pane->m_uploadPaused);
    EXPECT_FALSE(p.pane->IsTimerSet(scope::IDT_SCOPE_REPEAT));
    prompter.expectSaveFile(QDir(QString::fromStdString(p.dir)).filePath("failed.ntsf"));
    prompter.expectMessage("Data is empty", fw::IDOK);
    p.pane->SaveScopeFile();
    p.sim.withNode(1, [](drivesim::Node& n) { n.setSilent(false); });
}

void ScopeProgramE2e::showTuningCapture(Program& p)
{
    auto* setup = static_cast<CSetupDlg*>(p.frame->view(1));
    auto* page = dynamic_cast<pages::CSetupCurrentDlg*>(setup->page(CSetupDlg::kCurrentTuning));
    ASSERT_NE(page, nullptr);
    page->LoadFromDrive();
    ASSERT_TRUE(p.pane->isVisible());
    // The scope already showed the currents: the drive takes its channel mapping when armed, and
    // the page arms before it maps.
    const auto drive = p.session().SelectedDrive();
    const unsigned wanted[2] = {kSignalActualCurrent, kSignalTargetCurrent};
    for (std::size_t ch = 0; ch < 2; ++ch) {
        uint32_t mapping = 0, position = 0;
        ASSERT_TRUE(drive->FindTraceChannel(wanted[ch], &mapping, &position));
        g_scopeChannels.enabled[ch] = 1;
        g_scopeChannels.signal[ch] = int32_t(position);
    }
    p.pane->engine().ApplyChannelConfig();

    prompter.expectMessage("Motor is about to move", fw::IDYES);
    QTest::mouseClick(page->control<QPushButton>(1508), Qt::LeftButton);
    const int timer = pages::CSetupCurrentDlg::IDT_CURRENT_TUNING;
    ASSERT_TRUE(page->IsTimerSet(timer));
    // The drive's clock runs on while the page polls it every 250 ms.
    prompter.expectMessage("Current Auto Tuning Complete.", fw::IDOK);
    for (int tick = 0; tick < 40 && page->IsTimerSet(timer); ++tick) {
        p.sim.advanceClock(250);
        page->FireTimer(timer);
    }
    ASSERT_FALSE(page->IsTimerSet(timer));

    // The capture of two blocks reaches the pane without any further step of the drive.
    const scope::ScopeDisplay& d = p.pane->engine().display();
    ASSERT_TRUE(p.until([&] { return d.count() == 500; })) << d.count();
    EXPECT_TRUE(p.pane->m_uploadPaused);
    // The capture is shown whole, and the progress bar says so.
    EXPECT_EQ(p.pane->progressBar()->value(), p.pane->progressBar()->maximum());
    EXPECT_EQ(p.pane->engine().graphs().count, 1);
    // The identification's current step of half the rated current.
    const double* actual = d.values(0);
    EXPECT_DOUBLE_EQ(*std::max_element(actual, actual + 500), 1000.0);
    EXPECT_EQ(p.pane->engine().SeriesName(0),
              drive->m_traceChannels.at(std::size_t(g_scopeChannels.signal[0])).name);
    EXPECT_DOUBLE_EQ(d.times()[499], 499 * 0.05 / 1000);
}

// A current auto tuning started from its page while the pane shows, over the virtual CAN channel
// and TCP: after the tuning the pane shows what the drive recorded during it.
TEST_F(ScopeProgramE2e, ACurrentTuningsCaptureIsShownAfterTheTuning)
{
    for (Transport t : {Transport::Vcan, Transport::Tcp}) {
        SCOPED_TRACE(t == Transport::Vcan ? "vcan" : "tcp");
        Program p(t, prompter, Drive::Tuning);
        ASSERT_GE(p.session().handle(), 0);
        showTuningCapture(p);
    }
}

} // namespace
