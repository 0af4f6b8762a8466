#include "drivelink/src/dev_bus.h"

namespace drivelink {

int DevBus::SetTimeouts(int writeTimeoutMs, int readTimeoutMs)
{
    m_writeTimeoutMs = writeTimeoutMs;
    m_readTimeoutMs = readTimeoutMs;
    return 0;
}

} // namespace drivelink
