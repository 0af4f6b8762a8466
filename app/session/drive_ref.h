#pragma once
// A drive object as the session hands it out. The session owns its drive objects shared: one a
// handler holds stays valid after the session let it go (a disconnect, a new connection,
// another drive list), detached, so every access through it fails at once (CDeviceManager::
// Detach). A handler that may outlive a question holds one of these, never a raw pointer.
#include <memory>

class CDeviceManager;

namespace app::session {

using DriveRef = std::shared_ptr<CDeviceManager>;

} // namespace app::session
