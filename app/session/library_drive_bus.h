#pragma once
// Installs the drive objects' library-backed bus together with the program's connection handle.

// Makes drive objects created afterwards use the library, with ActiveSession().handle() as the program's
// connection handle.
void InstallLibraryDriveBus();
