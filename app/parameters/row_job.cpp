#include "app/parameters/row_job.h"

#include <QElapsedTimer>

namespace app::parameters {

namespace {

constexpr qint64 kSliceMs = 20;
constexpr int kNoConnection = -1;
constexpr int kTransferFailed = -5;
// A failed transfer the link-down check does not know as unanswered costs a time-out each: three
// in a row end the loop.
constexpr int kFailuresToStop = 3;
std::size_t g_rowsPerSlice = 0;

} // namespace

RowJob::RowJob(int timerId) : m_timerId(timerId) {}

RowJob::~RowJob() = default;

void RowJob::SetRowsPerSlice(std::size_t n) { g_rowsPerSlice = n; }

void RowJob::Start(std::size_t total, Step step, Finish finish, Step readBack)
{
    Stop(End::Cancelled);
    m_step = std::move(step);
    m_readBack = std::move(readBack);
    m_finish = std::move(finish);
    m_outcome = Outcome{End::Done, 0, total, 0, 0, 0};
    m_failedInRow = 0;
    m_running = true;
    if (m_progress)
        m_progress(0, steps());
    if (total == 0) {
        finishWith(End::Done);
        return;
    }
    SetTimer(m_timerId, 0);
}

std::size_t RowJob::steps() const { return m_readBack ? m_outcome.total * 2 : m_outcome.total; }

bool RowJob::Stop(End end)
{
    if (!m_running)
        return false;
    finishWith(end);
    return true;
}

int RowJob::Prompt(const std::function<int()>& ask)
{
    const bool wasRunning = m_running;
    if (wasRunning)
        KillTimer(m_timerId);
    const int answer = ask();
    if (wasRunning && m_running)
        SetTimer(m_timerId, 0);
    return answer;
}

void RowJob::OnTimer(int id)
{
    if (id != m_timerId || !m_running)
        return;
    QElapsedTimer clock;
    clock.start();
    std::size_t rows = 0;
    // A step may stop the job, which lets go of m_step: run copies.
    const Step step = m_step;
    const Step readBack = m_readBack;
    const std::size_t steps = this->steps();
    const auto linkDown = [this] { return m_linkDown && m_linkDown(); };
    while (m_running && m_outcome.ran < steps) {
        if (linkDown()) {
            finishWith(End::LinkLost);
            return;
        }
        const bool back = m_outcome.ran >= m_outcome.total;
        const int result = back ? readBack(m_outcome.ran - m_outcome.total) : step(m_outcome.ran);
        if (!m_running) // stopped from inside the step (a prompt, a stop message)
            return;
        ++m_outcome.ran;
        const bool lost = result == kNoConnection || linkDown();
        // A row is done only when its transfer was answered, read-backs apart.
        if (!lost && result != kTransferFailed && result != kRowRefused)
            ++(back ? m_outcome.readBack : m_outcome.done);
        if (!back && (result < 0 || result == kRowRefused))
            ++m_outcome.failed;
        m_failedInRow = result == kTransferFailed ? m_failedInRow + 1 : 0;
        if (m_progress)
            m_progress(m_outcome.ran, steps);
        if (lost || m_failedInRow >= kFailuresToStop) {
            finishWith(End::LinkLost);
            return;
        }
        ++rows;
        if (g_rowsPerSlice ? rows >= g_rowsPerSlice : clock.elapsed() >= kSliceMs)
            break;
    }
    if (m_running && m_outcome.ran >= steps)
        finishWith(End::Done);
}

void RowJob::finishWith(End end)
{
    KillTimer(m_timerId);
    m_running = false;
    m_outcome.end = end;
    Finish finish = std::move(m_finish);
    m_finish = nullptr;
    m_step = nullptr;
    m_readBack = nullptr;
    // A copy: the finish may start the next job, which resets the outcome.
    const Outcome outcome = m_outcome;
    if (end == End::LinkLost && m_linkLost)
        m_linkLost();
    if (finish)
        finish(outcome);
}

QString RowJobLinkLostText(const RowJob::Outcome& outcome)
{
    if (outcome.done >= outcome.total && outcome.ran > outcome.total)
        return QString("The drive does not answer: %1 of %2 rows were not read back.")
            .arg(outcome.total - outcome.readBack)
            .arg(outcome.total);
    return QString("The drive does not answer: %1 of %2 rows were not done.")
        .arg(outcome.total - outcome.done)
        .arg(outcome.total);
}

} // namespace app::parameters
