#pragma once
// The process-wide channel and port lists and the adapter libraries' initialise and unload share
// one lock, so that lists may be built from any thread, beside opens and closes on others.

#include <mutex>

namespace drivelink {

std::mutex& DeviceListMutex();

} // namespace drivelink
