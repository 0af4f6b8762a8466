#pragma once
// One loop over the rows of a list (read, download, copy, export, compare), run in slices of about
// 20 ms of transfers from a window timer on the UI thread, so the window stays live and the user
// can stop it. No thread: each slice runs between two passes of the event loop.
#include "framework/timer_host.h"

#include <QString>

#include <cstddef>
#include <functional>

namespace app::parameters {

class RowJob : public fw::TimerHost {
public:
    // What a row step gives: the library result of its transfers (0 done, -1000 aborted by the
    // drive, -5 transfer failed, -1 no connection) or kRowRefused (nothing sent).
    static constexpr int kRowRefused = 1;
    using Step = std::function<int(std::size_t row)>;

    enum class End {
        Done,     // every row ran
        Stopped,  // the user stopped it
        LinkLost, // no connection, a transfer nobody answered, or three failed transfers in a row
        Cancelled // the window stopped it (stop message, hiding, closing): tell nobody
    };
    struct Outcome {
        End end = End::Done;
        // Rows whose transfer was answered (by a value, a write or the drive's refusal); a row
        // refused before sending, without a connection or nobody answered is not done.
        std::size_t done = 0;
        std::size_t total = 0;    // rows asked for
        std::size_t failed = 0;   // rows with a negative result or refused
        std::size_t ran = 0;      // steps run, read-backs included: where the job ended
        std::size_t readBack = 0; // rows whose read-back was answered
    };
    using Finish = std::function<void(const Outcome&)>;
    using Progress = std::function<void(std::size_t done, std::size_t total)>;

    explicit RowJob(int timerId);
    ~RowJob() override;

    // Starts a loop over total rows; a running job is cancelled first. finish runs once at the
    // end, also for an empty loop. With a readBack step, every row is read back once all rows
    // ran (progress counts both passes).
    void Start(std::size_t total, Step step, Finish finish, Step readBack = {});
    // Ends a running job with the given end (Stopped or Cancelled); false when none runs.
    bool Stop(End end = End::Cancelled);
    bool Running() const { return m_running; }
    void SetProgress(Progress progress) { m_progress = std::move(progress); }
    // Told when a job ends for a lost link, before its finish runs (the session disconnects).
    void SetLinkLost(std::function<void()> linkLost) { m_linkLost = std::move(linkLost); }
    // Asked before and after each row: true once the link is known lost (a step's transfer
    // nobody answered, or anyone's before), which ends the job there without another transfer.
    void SetLinkDown(std::function<bool()> linkDown) { m_linkDown = std::move(linkDown); }
    int timerId() const { return m_timerId; }

    // Runs a prompt with the timer killed, so no nested event loop runs a slice meanwhile.
    int Prompt(const std::function<int()>& ask);

    // Tests: at most n rows per slice (0: by time, about 20 ms).
    static void SetRowsPerSlice(std::size_t n);

protected:
    void OnTimer(int id) override;

private:
    void finishWith(End end);
    // Steps of the job: every row, and its read-back when there is one.
    std::size_t steps() const;

    int m_timerId;
    bool m_running = false;
    Step m_step;
    Step m_readBack;
    Finish m_finish;
    Progress m_progress;
    std::function<void()> m_linkLost;
    std::function<bool()> m_linkDown;
    Outcome m_outcome;
    int m_failedInRow = 0;
};

// The message after a job that lost the link: how many of the rows asked for were not done, or,
// once every row was done, not read back.
QString RowJobLinkLostText(const RowJob::Outcome& outcome);

} // namespace app::parameters
