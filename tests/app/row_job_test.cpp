// The row job: slices, the stop rules of a dead link, a stop from inside a step, a prompt with the
// timer killed, a finish that starts the next job, and the session's hold on the device a
// writing job writes to.
#include "app/parameters/row_job.h"

#include "app/parameters/session_job.h"
#include "app/session/drive_session.h"

#include "tests/framework/qt_test_env.h"

#include <gtest/gtest.h>

using namespace app::parameters;

namespace {

class RowJobTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fw::TimerHost::SetManualTimers(true);
        RowJob::SetRowsPerSlice(4);
    }
    void TearDown() override
    {
        RowJob::SetRowsPerSlice(0);
        fw::TimerHost::SetManualTimers(false);
    }
    RowJob job{7};
};

} // namespace

TEST_F(RowJobTest, DeadLinkRules)
{
    constexpr int kNever = -2;
    constexpr int kBefore = -1;
    struct Case {
        const char* what;
        std::vector<int> results;
        RowJob::End end;
        std::size_t ran;  // steps run
        std::size_t done; // rows answered
        // The row whose step loses the link (nobody answered it), or lost before the job.
        int lostAt = kNever;
    };
    const Case cases[] = {
        {"aborts go on", {-1000, -1000, -1000, -1000, 0}, RowJob::End::Done, 5, 5},
        {"no connection stops at once", {0, -1, 0, 0}, RowJob::End::LinkLost, 2, 1},
        {"three failed transfers in a row",
         {-5, -5, 0, -5, -5, -5, 0},
         RowJob::End::LinkLost,
         6,
         1},
        {"a refused row is no transfer", {-5, RowJob::kRowRefused, -5, 0}, RowJob::End::Done, 4, 1},
        {"a transfer nobody answered stops at once", {0, -5, 0, 0}, RowJob::End::LinkLost, 2, 1, 1},
        {"also on the last row", {0, 0, -5}, RowJob::End::LinkLost, 3, 2, 2},
        {"a link lost before runs no row", {0, 0}, RowJob::End::LinkLost, 0, 0, kBefore},
    };
    for (const Case& c : cases) {
        RowJob::Outcome seen;
        bool down = c.lostAt == kBefore;
        int told = 0;
        std::size_t steps = 0;
        job.SetLinkDown([&] { return down; });
        job.SetLinkLost([&] { ++told; });
        job.Start(
            c.results.size(),
            [&](std::size_t row) {
                ++steps;
                down = down || static_cast<int>(row) == c.lostAt;
                return c.results[row];
            },
            [&](const RowJob::Outcome& o) { seen = o; });
        while (job.Running())
            ASSERT_TRUE(job.FireTimer(7)) << c.what;
        EXPECT_EQ(seen.end, c.end) << c.what;
        EXPECT_EQ(seen.ran, c.ran) << c.what;
        EXPECT_EQ(seen.done, c.done) << c.what;
        EXPECT_EQ(steps, c.ran) << c.what;
        EXPECT_EQ(seen.total, c.results.size()) << c.what;
        EXPECT_EQ(told, c.end == RowJob::End::LinkLost ? 1 : 0) << c.what;
    }
}

// Three rows written, then read back: the lost link's message counts the three rows the user asked
// for, a row done only once its write was answered, and after all were written those not read back.
TEST_F(RowJobTest, TheLostLinkTextCountsTheRowsAskedFor)
{
    struct Case {
        const char* what;
        int lostAtStep; // the step (writes 0..2, read-backs 3..5) nobody answered
        bool readBack;
        const char* text;
        std::size_t steps;
    };
    const Case cases[] = {
        {"first write", 0, true, "The drive does not answer: 3 of 3 rows were not done.", 1},
        {"third write", 2, true, "The drive does not answer: 1 of 3 rows were not done.", 3},
        {"first read-back", 3, true, "The drive does not answer: 3 of 3 rows were not read back.",
         4},
        {"last read-back", 5, true, "The drive does not answer: 1 of 3 rows were not read back.",
         6},
        {"second row, no read-back", 1, false,
         "The drive does not answer: 2 of 3 rows were not done.", 2},
    };
    for (const Case& c : cases) {
        bool down = false;
        int step = 0;
        RowJob::Outcome seen;
        job.SetLinkDown([&] { return down; });
        const auto answer = [&](std::size_t) {
            down = step++ == c.lostAtStep;
            return down ? -5 : 0;
        };
        job.Start(
            3, answer, [&](const RowJob::Outcome& o) { seen = o; },
            c.readBack ? RowJob::Step(answer) : RowJob::Step());
        while (job.Running())
            ASSERT_TRUE(job.FireTimer(7)) << c.what;
        EXPECT_EQ(seen.end, RowJob::End::LinkLost) << c.what;
        EXPECT_EQ(seen.total, 3u) << c.what;
        EXPECT_EQ(step, static_cast<int>(c.steps)) << c.what;
        EXPECT_EQ(RowJobLinkLostText(seen).toStdString(), c.text) << c.what;
    }
}

TEST_F(RowJobTest, SlicesAndStops)
{
    std::vector<std::size_t> rows;
    RowJob::Outcome seen;
    job.Start(
        10,
        [&](std::size_t row) {
            rows.push_back(row);
            return 0;
        },
        [&](const RowJob::Outcome& o) { seen = o; });
    EXPECT_TRUE(rows.empty()); // nothing before the first tick
    job.FireTimer(7);
    EXPECT_EQ(rows.size(), 4u);
    EXPECT_TRUE(job.Stop(RowJob::End::Stopped));
    EXPECT_EQ(seen.end, RowJob::End::Stopped);
    EXPECT_EQ(seen.done, 4u);
    EXPECT_FALSE(job.FireTimer(7));
    EXPECT_FALSE(job.Stop());

    // A step that stops the job ends it there, and the step is not counted twice.
    rows.clear();
    job.Start(
        10,
        [&](std::size_t row) {
            rows.push_back(row);
            if (row == 1)
                job.Stop(RowJob::End::Cancelled);
            return 0;
        },
        [&](const RowJob::Outcome& o) { seen = o; });
    job.FireTimer(7);
    EXPECT_EQ(rows.size(), 2u);
    EXPECT_EQ(seen.end, RowJob::End::Cancelled);
}

TEST_F(RowJobTest, APromptKillsTheTimerAndAFinishMayStartTheNextJob)
{
    bool timerDuringPrompt = true;
    RowJob::Outcome first;
    bool second = false;
    job.Start(
        2,
        [&](std::size_t row) {
            if (row == 0)
                job.Prompt([&] {
                    timerDuringPrompt = job.IsTimerSet(7);
                    return 0;
                });
            return row == 1 ? -1000 : 0;
        },
        [&](const RowJob::Outcome& o) {
            job.Start(
                1, [](std::size_t) { return 0; }, [&](const RowJob::Outcome&) { second = true; });
            first = o; // taken after the next job started: still this job's outcome
        });
    while (job.Running())
        job.FireTimer(7);
    EXPECT_FALSE(timerDuringPrompt);
    EXPECT_EQ(first.failed, 1u);
    EXPECT_EQ(first.total, 2u);
    EXPECT_TRUE(second);

    bool empty = false;
    job.Start(
        0, [](std::size_t) { return 0; },
        [&](const RowJob::Outcome& o) { empty = o.end == RowJob::End::Done; });
    EXPECT_TRUE(empty);
    EXPECT_FALSE(job.Running());
}

// A writing job holds its device from its start until it ends, however it ends, and
// gives it back before its finish runs; a command's end of the device's jobs stops it as the
// user's stop; a job started over a running one holds only the device once.
TEST_F(RowJobTest, AWritingJobHoldsItsDeviceUntilItEnds)
{
    app::session::DriveSession session;
    app::session::DeviceTarget device;
    device.node = 0;
    const auto rows = [](std::size_t) { return 0; };
    struct Seen {
        int finishes = 0;
        RowJob::End end = RowJob::End::Done;
        bool heldAtFinish = true;
    };
    const auto start = [&](std::size_t total, Seen& seen) {
        StartWritingJob(job, session, device, total, rows, [&](const RowJob::Outcome& o) {
            ++seen.finishes;
            seen.end = o.end;
            seen.heldAtFinish = session.DeviceHeldByJob(session.currentNode());
        });
    };

    Seen done;
    start(6, done);
    EXPECT_TRUE(session.DeviceHeldByJob(0));
    EXPECT_FALSE(session.DeviceHeldByJob(1));
    job.FireTimer(7);
    EXPECT_TRUE(session.DeviceHeldByJob(0)) << "held between the slices";
    job.FireTimer(7);
    EXPECT_EQ(done.end, RowJob::End::Done);
    EXPECT_FALSE(done.heldAtFinish);
    EXPECT_FALSE(session.DeviceHeldByJob(0));

    Seen ended;
    start(6, ended);
    EXPECT_FALSE(session.EndJobsOnDevice(1));
    EXPECT_TRUE(job.Running());
    EXPECT_TRUE(session.EndJobsOnDevice(0));
    EXPECT_FALSE(job.Running());
    EXPECT_EQ(ended.end, RowJob::End::Stopped);
    EXPECT_FALSE(ended.heldAtFinish);
    EXPECT_FALSE(session.EndJobsOnDevice(0));

    Seen first;
    Seen second;
    start(6, first);
    start(6, second);
    EXPECT_EQ(first.end, RowJob::End::Cancelled);
    EXPECT_TRUE(session.DeviceHeldByJob(0));
    job.Stop(RowJob::End::Cancelled);
    EXPECT_EQ(second.finishes, 1);
    EXPECT_FALSE(session.DeviceHeldByJob(0)) << "the hold of the job started over leaked";

    Seen empty;
    start(0, empty);
    EXPECT_EQ(empty.finishes, 1);
    EXPECT_FALSE(session.DeviceHeldByJob(0));
}
