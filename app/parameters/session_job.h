#pragma once
// A window's row job bound to the session, the same way for every window that runs one: its
// controls, the lost link in both directions, and the hold on the device a writing job takes.
#include "app/parameters/row_job.h"

#include <cstddef>

class QLabel;
class QPushButton;
class QWidget;

namespace app::session {
class DriveSession;
struct DeviceTarget;
} // namespace app::session

namespace app::parameters {

// A window's progress label ("Progress") and Stop button, made as its children and bound to its
// job: Stop stops the job as the user's stop, the label shows "done / total" as it runs; a job
// that ends for a lost link tells the session, and a link the session knows lost ends the job
// before its next row. Both are shown only while the window is busy.
struct SessionJobBar {
    QLabel* progress = nullptr;
    QPushButton* stop = nullptr;

    void SetBusy(bool busy) const;
};
SessionJobBar MakeSessionJobBar(RowJob& job, session::DriveSession& session, QWidget* window);

// Starts a job that writes to the target device (its steps write to that device alone, whatever
// is selected meanwhile), with an optional read-back pass over the same rows. The session holds
// that device for it while it runs (DriveSession::HoldDeviceForJob): no axis of it is enabled, and
// a command that acts on it stops the job first, as the user's stop. The hold is given back before
// finish runs.
void StartWritingJob(RowJob& job, session::DriveSession& session,
                     const session::DeviceTarget& target, std::size_t total, RowJob::Step step,
                     RowJob::Finish finish, RowJob::Step readBack = {});

} // namespace app::parameters
