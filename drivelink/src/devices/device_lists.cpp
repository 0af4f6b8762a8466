#include "drivelink/src/devices/device_lists.h"

namespace drivelink {

std::mutex& DeviceListMutex()
{
    // Never destroyed: connections still open at exit are closed after static destructors ran.
    static std::mutex& mutex = *new std::mutex;
    return mutex;
}

} // namespace drivelink
