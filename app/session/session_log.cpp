/*
 * Builds the log line for a refused object access from the axis, the object address and the
 * library's abort text, and hands it with the code to the session's log.
 */
#include "app/session/session_log.h"

#include "app/session/comm_library.h"
#include "app/session/drive_session.h"
#include "drivemodel/device_manager.h"

namespace app::session {

void LogObjectAbort(const DriveSession& session, const CDeviceManager& axis, uint16_t index,
                    uint8_t subIndex, uint32_t abortCode, const QString& name)
{
    if (!session.log())
        return;
    // Adding 1 shows index 0 as 1. The name is appended outside the format, so a percent sign in
    // it stays literal.
    const QString line =
        QString::asprintf("[ Device %d - Axis %u ] Index 0x%4X SubIndex 0x%02X( ",
                          axis.DriveIndex() + 1, axis.AxisIndex() + 1, index, subIndex)
        + name + " ) : " + QString::fromUtf8(commLibrary().GetAbortCodeMessage(abortCode));
    session.log()->AddAbortLine(abortCode, line);
}

} // namespace app::session
