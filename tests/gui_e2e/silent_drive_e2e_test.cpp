// A drive that falls silent (the link stays open, nobody answers) behind each screen, over TCP and
// the pseudo-terminal: the screen's tick, job or scope worker meets at most one time-out at a
// time, and the next status poll says "Device disconnected" without another transfer, so nothing
// reloads over the dead link. Time-outs are counted as the SDO requests the silent node received.
// Where the drive falls silent in the middle of a job, the job takes one time-out in all and the
// session hears of the lost link within 2.5 s of the fault, by the wall clock; so does a view
// shown on a drive that fell silent before the poll noticed (its reload reads nothing more).
#include "app/frame/dialog_launchers.h"
#include "app/frame/output_wnd.h"
#include "app/frame/resource_ids.h"
#include "app/frame/tool_pane.h"
#include "app/frame/window_commands.h"
#include "app/parameters/object_list_dlg.h"
#include "app/parameters/parameter_dlg.h"
#include "app/parameters/row_job.h"
#include "app/session/drive_session.h"
#include "framework/ribbon.h"
#include "pages/io_monitor_dlg.h"
#include "pages/motion_dlg.h"
#include "pages/motion_list_dlg.h"
#include "pages/setup_current_dlg.h"
#include "pages/setup_dlg.h"
#include "pages/setup_feedback_dlg.h"
#include "pages/setup_velocity_dlg.h"
#include "controls/button_st.h"
#include "scope/scope_dlg.h"
#include "scope/scope_globals.h"
#include "tests/gui_e2e/drive_view_fixture.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QTabBar>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

using e2e::Transport;
using pages::CSetupDlg;

namespace {

enum class Screen {
    Poll,
    Motion,
    Io,
    Feedback,
    CurrentTuning,
    VelocityTuning,
    MotionListMonitor,
    MotionListUpload,
    ParameterDialog,
    ParameterJob,
    ObjectList,
    ObjectListJob,
    ObjectListPollFirst,
    ScopeLive,
    ScopeArmed,
    ScopeUpload,
    ScopeUploadDisconnect,
    // A view shown through its button on the device tree pane after the drive fell silent.
    ShowMotion,
    ShowIo,
    ShowSetup,
    ShowMotionList,
};

const char* ScreenName(Screen s)
{
    switch (s) {
    case Screen::Poll: return "Poll";
    case Screen::Motion: return "Motion";
    case Screen::Io: return "Io";
    case Screen::Feedback: return "Feedback";
    case Screen::CurrentTuning: return "CurrentTuning";
    case Screen::VelocityTuning: return "VelocityTuning";
    case Screen::MotionListMonitor: return "MotionListMonitor";
    case Screen::MotionListUpload: return "MotionListUpload";
    case Screen::ParameterDialog: return "ParameterDialog";
    case Screen::ParameterJob: return "ParameterJob";
    case Screen::ObjectList: return "ObjectList";
    case Screen::ObjectListJob: return "ObjectListJob";
    case Screen::ObjectListPollFirst: return "ObjectListPollFirst";
    case Screen::ScopeLive: return "ScopeLive";
    case Screen::ScopeArmed: return "ScopeArmed";
    case Screen::ScopeUpload: return "ScopeUpload";
    case Screen::ScopeUploadDisconnect: return "ScopeUploadDisconnect";
    case Screen::ShowMotion: return "ShowMotion";
    case Screen::ShowIo: return "ShowIo";
    case Screen::ShowSetup: return "ShowSetup";
    case Screen::ShowMotionList: return "ShowMotionList";
    }
    return "";
}

class SilentDriveE2e : public ::testing::TestWithParam<std::tuple<Screen, Transport>>,
                       public e2e::DriveViewSim {
protected:
    static bool isScope(Screen s)
    {
        return s == Screen::ScopeLive || s == Screen::ScopeArmed || s == Screen::ScopeUpload
               || s == Screen::ScopeUploadDisconnect;
    }
    // Screens whose job runs while the drive answers and meets the silence part-way.
    static bool midJob(Screen s)
    {
        return s == Screen::ParameterJob || s == Screen::ObjectListJob
               || s == Screen::ObjectListPollFirst;
    }
    // The view a Show screen brings up (the frame's view index), else none.
    static std::optional<int> shownView(Screen s)
    {
        switch (s) {
        case Screen::ShowMotion: return 0;
        case Screen::ShowSetup: return 1;
        case Screen::ShowIo: return 2;
        case Screen::ShowMotionList: return 3;
        default: return std::nullopt;
        }
    }
    void clickViewButton(int view)
    {
        QTest::mouseClick(frame->toolPane()->viewButton(view), Qt::LeftButton);
        ASSERT_EQ(frame->activeViewIndex(), view);
    }
    void SetUp() override
    {
        // Slices by time, as the program runs them; a few rows each where the drive falls silent
        // in the middle of a job, so that the job still runs then.
        app::parameters::RowJob::SetRowsPerSlice(midJob(std::get<0>(GetParam())) ? 5 : 0);
        if (isScope(std::get<0>(GetParam())))
            configureParts = [](app::frame::FrameParts& parts) {
                parts.makeScopePane = [](const app::frame::ScopeCaptureSettings& capture,
                                         app::session::DriveSession& session, QWidget* parent) {
                    return new scope::CScopeDlg(capture, session, parent);
                };
            };
        ASSERT_NO_FATAL_FAILURE(openOnDrive(prompter, "trelm-silent-e2e-", 0x20000001, "0.2071", 0,
                                            std::get<1>(GetParam())));
    }
    void TearDown() override
    {
        app::parameters::RowJob::SetRowsPerSlice(0);
        app::frame::setParameterDialog({});
        closeDrive();
        EXPECT_TRUE(prompter.allAnswered());
    }

    int requests() const { return sdoRequests(kNode); }
    // Runs one step of the screen (a tick, a click, a slice) and returns the requests it made.
    template <class Fn> int timeOutsOf(Fn step)
    {
        sim.clearJournal();
        step();
        return requests();
    }
    void showSetupTab(int tab)
    {
        frame->SwitchView(1);
        auto* setup = static_cast<CSetupDlg*>(frame->view(1));
        QTabBar* tabs = setup->tabs()->tabBar();
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(tab).center());
        ASSERT_EQ(setup->tabs()->shownPage(), tab);
    }
    template <class Page> Page* setupPage(int tab)
    {
        return dynamic_cast<Page*>(static_cast<CSetupDlg*>(frame->view(1))->page(tab));
    }
    // Shows the screen while the drive still answers; returns the host and timer of its tick.
    std::pair<fw::TimerHost*, int> show(Screen screen)
    {
        switch (screen) {
        case Screen::Poll: return {frame, app::frame::IDT_STATUS_POLL};
        case Screen::Motion:
            frame->SwitchView(0);
            return {static_cast<pages::DriveView*>(frame->view(0)), pages::IDT_MOTION_REFRESH};
        case Screen::Io:
            frame->SwitchView(2);
            return {static_cast<pages::DriveView*>(frame->view(2)), pages::IDT_IO_MONITOR};
        case Screen::Feedback:
            showSetupTab(CSetupDlg::kFeedback);
            return {setupPage<pages::CSetupFeedbackDlg>(CSetupDlg::kFeedback),
                    pages::CSetupFeedbackDlg::IDT_FEEDBACK_MONITOR};
        case Screen::CurrentTuning:
            showSetupTab(CSetupDlg::kCurrentTuning);
            return {setupPage<pages::CSetupCurrentDlg>(CSetupDlg::kCurrentTuning),
                    pages::CSetupCurrentDlg::IDT_CURRENT_MONITOR};
        case Screen::VelocityTuning:
            showSetupTab(CSetupDlg::kVelocityTuning);
            return {setupPage<pages::CSetupVelocityDlg>(CSetupDlg::kVelocityTuning),
                    pages::CSetupVelocityDlg::IDT_VELOCITY_MONITOR};
        case Screen::MotionListMonitor:
        case Screen::MotionListUpload:
            frame->SwitchView(3);
            return {static_cast<pages::DriveView*>(frame->view(3)), pages::IDT_MOTIONLIST_MONITOR};
        case Screen::ParameterDialog:
        case Screen::ParameterJob:
        case Screen::ObjectList:
        case Screen::ObjectListJob:
        case Screen::ObjectListPollFirst: return {nullptr, 0};
        case Screen::ScopeLive:
        case Screen::ScopeArmed:
        case Screen::ScopeUpload:
        case Screen::ScopeUploadDisconnect: return showScope(screen);
        case Screen::ShowMotion:
        case Screen::ShowIo:
        case Screen::ShowSetup:
        case Screen::ShowMotionList:
            // Another view is shown while the drive answers.
            clickViewButton(*shownView(screen) == 0 ? 2 : 0);
            return {nullptr, 0};
        }
        return {nullptr, 0};
    }
    scope::CScopeDlg* scopePane() const
    {
        return static_cast<scope::CScopeDlg*>(frame->scopePane());
    }
    // Records three signals of the drive's trace list on the scope's first channels.
    void recordThreeSignals()
    {
        scope::g_scopeChannels.enabled = {1, 1, 1, 0, 0, 0, 0, 0};
        scope::g_scopeChannels.signal = {0, 1, 2, 0, 0, 0, 0, 0};
        scopePane()->engine().ApplyChannelConfig();
    }
    // Runs the program's events until `done` holds, at most `limit` of real time (the scope's
    // workers run on their own threads).
    template <class Fn> bool waitFor(Fn done, std::chrono::milliseconds limit)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done() && std::chrono::steady_clock::now() < end) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return done();
    }
    // Starts the screen's scope acquisition while the drive still answers; the host and timer of
    // a tick the UI thread reads in, when it has one.
    std::pair<fw::TimerHost*, int> showScope(Screen screen)
    {
        scope::CScopeDlg* pane = scopePane();
        recordThreeSignals();
        app::frame::ScopeCaptureSettings& capture = frame->captureCommands().captureSettings();
        switch (screen) {
        case Screen::ScopeLive:
            // Live samples come in while the drive answers.
            QTest::mouseClick(pane->button(2007), Qt::LeftButton);
            EXPECT_TRUE(waitFor(
                [&] {
                    pane->FireTimer(scope::IDT_SCOPE_DISPLAY);
                    return pane->engine().display().count() >= 2;
                },
                std::chrono::seconds(5)));
            return {nullptr, 0};
        case Screen::ScopeArmed:
            // Armed for a new set-point that never comes: the pane polls the drive's count.
            capture.triggerMode = 0;
            QTest::mouseClick(pane->button(2013), Qt::LeftButton);
            return {pane, scope::IDT_SCOPE_CAPTURE_POLL};
        default:
            // The drive records at once; the upload begins with 900 of 1000 samples recorded and
            // waits for the rest.
            capture.triggerMode = 1;
            capture.bufferBlocks = 4;
            capture.interval = 20; // one sample a millisecond
            QTest::mouseClick(pane->button(2013), Qt::LeftButton);
            sim.advanceClock(900);
            pane->FireTimer(scope::IDT_SCOPE_CAPTURE_POLL);
            EXPECT_FALSE(pane->engine().uploadPaused());
            return {nullptr, 0};
        }
    }
    // Runs a row job slice by slice, each slice's time-outs into `stalls`.
    void runJob(app::parameters::RowJob& job, std::vector<int>& stalls)
    {
        for (int slice = 0; slice < 50 && job.Running(); ++slice) {
            stalls.push_back(timeOutsOf([&] { job.FireTimer(job.timerId()); }));
            noteTold();
        }
        EXPECT_FALSE(job.Running());
    }
    // Runs one slice of a job while the drive still answers, then makes the drive fall silent.
    void sliceThenFallSilent(app::parameters::RowJob& job)
    {
        ASSERT_TRUE(job.Running());
        ASSERT_GT(timeOutsOf([&] { job.FireTimer(job.timerId()); }), 0) << "the slice read nothing";
        ASSERT_TRUE(job.Running());
        fallSilent();
    }
    void fallSilent()
    {
        sim.injectFault(kNode, drivesim::Fault::noReply());
        silentAt = std::chrono::steady_clock::now();
    }
    // Notes when the session first knew the link lost (it knows until the disconnect clears it).
    void noteTold()
    {
        if (!told && (session().linkLost() || session().handle() < 0))
            told = std::chrono::steady_clock::now() - silentAt;
    }

    fw::ScriptedPrompter prompter{e2e::failOnUnexpected()};
    std::chrono::steady_clock::time_point silentAt;
    std::optional<std::chrono::steady_clock::duration> told;
};

TEST_P(SilentDriveE2e, EachStallIsOneTimeOutAndThePollDisconnectsWithoutAnother)
{
    const Screen screen = std::get<0>(GetParam());
    const auto [host, timer] = show(screen);
    if (host) { // the screen's tick reads while the drive answers
        ASSERT_GT(timeOutsOf([&] { host->FireTimer(timer); }), 0);
    }
    if (!midJob(screen) && screen != Screen::ScopeUploadDisconnect)
        fallSilent();

    // The stalls the user meets, one per tick, click or slice.
    std::vector<int> stalls;
    switch (screen) {
    case Screen::ParameterDialog:
    case Screen::ParameterJob:
        // The export's job ends at the first transfer nobody answered, with its message: the
        // identity read before it when the drive is silent from the start, else the row at which
        // it fell silent part-way. Closing the dialog reloads nothing over the dead link.
        app::frame::setParameterDialog([&](QWidget* parent, int mode, const QString& path) {
            app::parameters::CParameterDlg dlg(session(), parent, mode, path);
            if (screen == Screen::ParameterDialog) {
                stalls.push_back(timeOutsOf([&] { dlg.OnInitDialog(); }));
            } else {
                dlg.OnInitDialog();
                sliceThenFallSilent(dlg.rowJob());
            }
            prompter.expectMessage("rows were not done", fw::IDOK);
            runJob(dlg.rowJob(), stalls);
            sim.clearJournal();
            return 0;
        });
        frame->ribbon()->trigger(app::frame::ID_BTN_PARM_EXPORT);
        EXPECT_EQ(requests(), 0) << "the frame reloaded over the dead link";
        EXPECT_EQ(session().handle(), -1);
        EXPECT_EQ(frame->outputWnd()->description(0), "Device disconnected");
        break;
    case Screen::ObjectList: {
        app::parameters::CObjectListDlg* list = frame->objectList();
        stalls.push_back(timeOutsOf([&] { frame->windowCommands().OnObjectDic(); }));
        prompter.expectMessage("Reading stopped: the drive does not answer; 0 of", fw::IDOK);
        runJob(list->rowJob(), stalls);
        break;
    }
    case Screen::ObjectListJob:
    case Screen::ObjectListPollFirst: {
        // The list reads beside the status poll. When its slice meets the silence first, the
        // reading ends with its reason and tells the session, so the poll disconnects without a
        // read of its own; when the poll meets it first, the disconnect ends the reading, which
        // says why once the disconnect is through.
        app::parameters::RowJob& job = frame->objectList()->rowJob();
        frame->windowCommands().OnObjectDic();
        sliceThenFallSilent(job);
        prompter.expectMessage("Reading stopped: the drive does not answer", fw::IDOK);
        const auto stall = [&](auto step) {
            stalls.push_back(timeOutsOf(step));
            noteTold();
        };
        for (int turn = 0; turn < 5 && session().handle() >= 0; ++turn) {
            if (screen == Screen::ObjectListJob)
                stall([&] {
                    if (job.Running())
                        job.FireTimer(job.timerId());
                });
            stall([&] { frame->FireTimer(app::frame::IDT_STATUS_POLL); });
        }
        EXPECT_FALSE(job.Running());
        EXPECT_TRUE(waitFor([&] { return prompter.allAnswered(); }, std::chrono::seconds(1)));
        break;
    }
    case Screen::MotionListUpload: {
        auto* view = static_cast<pages::DriveView*>(frame->view(3));
        prompter.expectMessage("The drive stopped answering", fw::IDOK);
        stalls.push_back(timeOutsOf(
            [&] { QTest::mouseClick(view->control<QPushButton>(1703), Qt::LeftButton); }));
        // The monitor does not read again after the failure.
        stalls.push_back(timeOutsOf([&] { host->FireTimer(timer); }));
        break;
    }
    case Screen::ScopeLive:
        // The sampler's cycle ends at its time-out and it reads no more; the pane's next display
        // tick tells the session.
        stalls.push_back(timeOutsOf([&] {
            EXPECT_TRUE(waitFor([&] { return scopePane()->engine().sampler().linkFailed(); },
                                std::chrono::seconds(5)));
            scopePane()->FireTimer(scope::IDT_SCOPE_DISPLAY);
        }));
        EXPECT_TRUE(session().linkLost());
        break;
    case Screen::ScopeUpload:
        // The upload ends at its first time-out, says so, and tells the session.
        prompter.expectMessage("Capture upload failed", fw::IDOK);
        stalls.push_back(timeOutsOf([&] {
            EXPECT_TRUE(waitFor([&] { return prompter.allAnswered(); }, std::chrono::seconds(5)));
        }));
        EXPECT_TRUE(session().linkLost());
        break;
    case Screen::ScopeUploadDisconnect:
        // The poll ticks while the upload waits for an answer, meets the silence too and
        // disconnects before the upload's end reached the pane: the pane still says once that the
        // upload failed.
        prompter.expectMessage("Capture upload failed", fw::IDOK);
        sim.clearJournal();
        fallSilent();
        ASSERT_TRUE(waitFor([&] { return requests() > 0; }, std::chrono::seconds(2)))
            << "the upload sent nothing";
        stalls.push_back(timeOutsOf([&] { frame->FireTimer(app::frame::IDT_STATUS_POLL); }));
        noteTold();
        EXPECT_EQ(session().handle(), -1);
        EXPECT_TRUE(waitFor([&] { return prompter.allAnswered(); }, std::chrono::seconds(5)));
        // Nothing more comes of it.
        waitFor([] { return false; }, std::chrono::milliseconds(300));
        break;
    case Screen::ShowMotion:
    case Screen::ShowIo:
    case Screen::ShowSetup:
    case Screen::ShowMotionList: {
        // The view reloads as it is shown: it stops at its first read nobody answered.
        if (screen == Screen::ShowMotionList)
            prompter.expectMessage("The drive stopped answering", fw::IDOK);
        const auto click = std::chrono::steady_clock::now();
        stalls.push_back(timeOutsOf([&] { clickViewButton(*shownView(screen)); }));
        const auto held = std::chrono::steady_clock::now() - click;
        noteTold();
        std::printf("[ figures  ] %s: %d requests, %.1f s\n", ScreenName(screen), stalls.back(),
                    std::chrono::duration<double>(held).count());
        break;
    }
    default: stalls.push_back(timeOutsOf([&] { host->FireTimer(timer); })); break;
    }
    for (std::size_t i = 0; i < stalls.size(); ++i)
        EXPECT_LE(stalls[i], 1) << "stall " << i;
    if (shownView(screen)) {
        ASSERT_TRUE(told) << "the session never heard of the lost link";
        EXPECT_LT(*told, std::chrono::milliseconds(2500));
    }
    if (midJob(screen)) {
        int timeOuts = 0;
        for (int s : stalls)
            timeOuts += s;
        EXPECT_LE(timeOuts, 1) << "time-outs after the drive fell silent";
        ASSERT_TRUE(told) << "the session never heard of the lost link";
        EXPECT_LT(*told, std::chrono::milliseconds(2500));
    }

    // The next poll tick disconnects at once (it made the first failed read itself on Poll).
    if (session().handle() >= 0) {
        const int taken = timeOutsOf([&] { frame->FireTimer(app::frame::IDT_STATUS_POLL); });
        EXPECT_LE(taken, screen == Screen::Poll ? 1 : 0);
    }
    EXPECT_EQ(session().handle(), -1);
    EXPECT_EQ(frame->outputWnd()->description(0), "Device disconnected");
    EXPECT_FALSE(frame->IsTimerSet(app::frame::IDT_STATUS_POLL));
    sim.clearFaults();
}

// Answers the capture upload's failure message itself (it may come, once, or be dropped with the
// stopped scope) and hands every other prompt to the script.
class UploadFailureAnswerer : public fw::Prompter {
public:
    explicit UploadFailureAnswerer(fw::Prompter& script) : m_script(script) {}
    int MessageBox(QWidget* parent, const QString& text, const QString& caption,
                   unsigned flags) override
    {
        if (text.contains("Capture upload failed")) {
            ++uploadFailures;
            return fw::IDOK;
        }
        return m_script.MessageBox(parent, text, caption, flags);
    }
    QString GetOpenFileName(QWidget* parent, const QString& title, const QString& dir,
                            const QString& filter) override
    {
        return m_script.GetOpenFileName(parent, title, dir, filter);
    }
    QString GetSaveFileName(QWidget* parent, const QString& title, const QString& path,
                            const QString& filter, unsigned options) override
    {
        return m_script.GetSaveFileName(parent, title, path, filter, options);
    }
    int ExecDialog(QDialog& dialog) override { return m_script.ExecDialog(dialog); }

    int uploadFailures = 0;

private:
    fw::Prompter& m_script;
};

class SilentScopeWallTime : public SilentDriveE2e {};

// The drive falls silent while the scope's worker reads (live sampling, or the capture upload
// waiting for its last samples). The window's own read, a status poll tick made while the worker
// waits for its answer, waits at most until that one time-out ends and then fails at once; the
// disconnect is told within 2.5 s of the silence. Both by the wall clock.
TEST_P(SilentScopeWallTime, TheWindowWaitsOneTimeOutAtMostAndTellsTheDisconnectSoon)
{
    using Clock = std::chrono::steady_clock;
    using std::chrono::milliseconds;
    constexpr milliseconds kLinkTimeOut{1000}; // the tunnels' reply time-out
    UploadFailureAnswerer answerer(prompter);
    fw::setPrompter(&answerer);
    show(std::get<0>(GetParam()));

    // The journal is emptied before the drive falls silent: a request that went unanswered
    // between the two would be lost to the count, and the worker then sends no other.
    sim.clearJournal();
    const auto silent = Clock::now();
    sim.injectFault(kNode, drivesim::Fault::noReply());
    // The worker's request is out: it waits for an answer that does not come.
    ASSERT_TRUE(waitFor([&] { return requests() > 0; }, std::chrono::seconds(2)))
        << "the scope's worker made no request";
    const auto tick = Clock::now();
    frame->FireTimer(app::frame::IDT_STATUS_POLL);
    const auto stall = std::chrono::duration_cast<milliseconds>(Clock::now() - tick);
    EXPECT_LE(stall, kLinkTimeOut + milliseconds(200))
        << "the poll tick held the window " << stall.count() << " ms";

    // The program's ticks go on, each period, until the disconnect is told.
    while (session().handle() >= 0 && Clock::now() - silent < std::chrono::seconds(4)) {
        QCoreApplication::processEvents();
        if (scopePane()->IsTimerSet(scope::IDT_SCOPE_DISPLAY))
            scopePane()->FireTimer(scope::IDT_SCOPE_DISPLAY);
        if (frame->IsTimerSet(app::frame::IDT_STATUS_POLL))
            frame->FireTimer(app::frame::IDT_STATUS_POLL);
        std::this_thread::sleep_for(milliseconds(app::frame::kStatusPollPeriodMs));
    }
    const auto told = std::chrono::duration_cast<milliseconds>(Clock::now() - silent);
    EXPECT_EQ(session().handle(), -1);
    EXPECT_EQ(frame->outputWnd()->description(0), "Device disconnected");
    EXPECT_LE(told, milliseconds(2500))
        << "the disconnect was told after " << told.count() << " ms";
    EXPECT_LE(answerer.uploadFailures, 1);
    sim.clearFaults();
    fw::setPrompter(&prompter);
}

INSTANTIATE_TEST_SUITE_P(Scope, SilentScopeWallTime,
                         ::testing::Combine(::testing::Values(Screen::ScopeLive,
                                                              Screen::ScopeUpload),
                                            ::testing::Values(Transport::Tcp, Transport::Pty)),
                         [](const auto& info) {
                             return std::string(ScreenName(std::get<0>(info.param)))
                                    + (std::get<1>(info.param) == Transport::Tcp ? "Tcp" : "Pty");
                         });

INSTANTIATE_TEST_SUITE_P(
    Screens, SilentDriveE2e,
    ::testing::Combine(::testing::Values(Screen::Poll, Screen::Motion, Screen::Io, Screen::Feedback,
                                         Screen::CurrentTuning, Screen::VelocityTuning,
                                         Screen::MotionListMonitor, Screen::MotionListUpload,
                                         Screen::ParameterDialog, Screen::ParameterJob,
                                         Screen::ObjectList, Screen::ObjectListJob,
                                         Screen::ObjectListPollFirst, Screen::ScopeLive,
                                         Screen::ScopeArmed, Screen::ScopeUpload,
                                         Screen::ScopeUploadDisconnect, Screen::ShowMotion,
                                         Screen::ShowIo, Screen::ShowSetup, Screen::ShowMotionList),
                       ::testing::Values(Transport::Tcp, Transport::Pty)),
    [](const auto& info) {
        return std::string(ScreenName(std::get<0>(info.param)))
               + (std::get<1>(info.param) == Transport::Tcp ? "Tcp" : "Pty");
    });

} // namespace
