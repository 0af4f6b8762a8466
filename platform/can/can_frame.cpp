/*
 * Converts between raw kernel frames and the plain data frame, limiting the length before any
 * bytes are copied.
 */
#include "platform/can/can_frame.h"

#include <cstring>

namespace trelm::can {

bool decodeReceivedFrame(const can_frame& raw, CanFrame& out)
{
    if (raw.can_id & (CAN_ERR_FLAG | CAN_RTR_FLAG | CAN_EFF_FLAG))
        return false;
    out.id = raw.can_id & CAN_SFF_MASK;
    out.dlc = capDlc(raw.can_dlc);
    // Clears bytes left from an earlier frame when the new one is shorter.
    std::memset(out.data, 0, sizeof out.data);
    std::memcpy(out.data, raw.data, out.dlc);
    return true;
}

can_frame encodeDataFrame(const CanFrame& frame)
{
    can_frame raw{};
    raw.can_id = frame.id & CAN_SFF_MASK;
    raw.can_dlc = capDlc(frame.dlc);
    std::memcpy(raw.data, frame.data, raw.can_dlc);
    return raw;
}

} // namespace trelm::can
