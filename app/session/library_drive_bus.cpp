#include "app/session/library_drive_bus.h"

#include "app/session/drive_session.h"
#include "drivemodel/library_bus.h"

namespace app::session {

void InstallLibraryDriveBus(const DriveSession& session)
{
    // The handle cell outlives the session, so a worker that still asks after the session has
    // gone reads the last value instead of freed memory.
    drivemodel::installLibraryDriveBus(
        [handle = session.sharedHandle()] { return handle->load(); });
}

} // namespace app::session
