#pragma once

namespace app::session {

// Installs the drive objects' library-backed bus together with the program's connection handle.

class DriveSession;

// Makes drive objects created afterwards use the library, with the session's handle as the
// program's connection handle (read from worker threads too).
void InstallLibraryDriveBus(const DriveSession& session);

} // namespace app::session
