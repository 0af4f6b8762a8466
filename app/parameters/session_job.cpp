#include "app/parameters/session_job.h"

#include "app/session/drive_session.h"

#include <QLabel>
#include <QPushButton>

#include <memory>

namespace app::parameters {

void ConnectSessionJob(RowJob& job, session::DriveSession& session, QPushButton* stop,
                       QLabel* progress)
{
    QObject::connect(stop, &QPushButton::clicked, progress,
                     [&job] { job.Stop(RowJob::End::Stopped); });
    job.SetProgress([progress](std::size_t done, std::size_t total) {
        progress->setText(QString("%1 / %2").arg(done).arg(total));
    });
    job.SetLinkLost([&session] { session.LinkLost(); });
    job.SetLinkDown([&session] { return session.linkLost(); });
}

void StartWritingJob(RowJob& job, session::DriveSession& session,
                     const session::DeviceTarget& target, std::size_t total, RowJob::Step step,
                     RowJob::Finish finish, RowJob::Step readBack)
{
    // Taken once the job runs (an empty one has ended inside Start already).
    auto token = std::make_shared<uint64_t>(0);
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
