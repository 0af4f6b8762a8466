#include "app/session/library_drive_bus.h"
#include "app/session/drive_session.h"

#include "app/frame/app_globals.h"
#include "drivemodel/library_bus.h"

void InstallLibraryDriveBus()
{
    // The handle as the worker threads see it; the UI thread keeps it equal to ActiveSession().handle().
    drivemodel::installLibraryDriveBus([] { return ActiveSession().handle(); });
}
