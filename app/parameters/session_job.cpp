/*
 * Connects a row job to its window's controls and to the drive session. MakeSessionJobBar installs
 * the callbacks that the job calls while it runs, and StartWritingJob wraps the caller's finish so
 * that the device hold ends with the job.
 */
#include "app/parameters/session_job.h"

#include "app/parameters/list_ctrl_ex.h"
#include "app/session/drive_session.h"

#include <QLabel>
#include <QPushButton>

#include <memory>

namespace app::parameters {

// The callbacks keep references to job and session and a plain pointer to the label, so all three
// must outlive any running job.
SessionJobBar MakeSessionJobBar(RowJob& job, session::DriveSession& session, QWidget* window)
{
    SessionJobBar bar;
    bar.progress = new QLabel(window);
    bar.progress->setAccessibleName("Progress");
    bar.stop = MakePlainButton("Stop", window);
    QObject::connect(bar.stop, &QPushButton::clicked, bar.progress,
                     [&job] { job.Stop(RowJob::End::Stopped); });
    job.SetProgress([progress = bar.progress](std::size_t done, std::size_t total) {
        progress->setText(QString("%1 / %2").arg(done).arg(total));
    });
    job.SetLinkLost([&session] { session.LinkLost(); });
    job.SetLinkDown([&session] { return session.linkLost(); });
    return bar;
}

void SessionJobBar::SetBusy(bool busy) const
{
    progress->setVisible(busy);
    stop->setVisible(busy);
    stop->setEnabled(busy);
}

void StartWritingJob(RowJob& job, session::DriveSession& session,
                     const session::DeviceTarget& target, std::size_t total, RowJob::Step step,
                     RowJob::Finish finish, RowJob::Step readBack)
{
    // Taken once the job runs (an empty one has ended inside Start already).
    auto token = std::make_shared<uint64_t>(0);
    // Start only arms the timer, so no row is written before the hold below is taken. The shared
    // token lets the finish callback, built earlier, see the value stored afterwards.
    job.Start(
        total, std::move(step),
        [&session, token, finish = std::move(finish)](const RowJob::Outcome& outcome) {
            session.ReleaseDevice(*token);
            if (finish)
                finish(outcome);
        },
        std::move(readBack));
    if (job.Running())
        *token = session.HoldDeviceForJob(target.node, [&job] { job.Stop(RowJob::End::Stopped); });
}

} // namespace app::parameters
