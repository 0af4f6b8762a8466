#pragma once
// The log that the windows working on a session write their lines to (the log pane implements
// it), and the line of an object access that a drive refused.
#include <QString>

#include <cstdint>

class CDeviceManager;

namespace app::session {

class DriveSession;

class SessionLog {
public:
    // Insert a line of each kind as the newest.
    virtual void AddAbortLine(uint32_t abortCode, const QString& text) = 0;
    virtual void AddMessageLine(const QString& text) = 0;

protected:
    ~SessionLog() = default;
};

// Writes "[ Device n - Axis m ] Index 0x.... SubIndex 0x..( name ) : <abort text>" for the
// axis the access went to (its device and axis) to the session's log; nothing without a log.
void LogObjectAbort(const DriveSession& session, const CDeviceManager& axis, uint16_t index,
                    uint8_t subIndex, uint32_t abortCode, const QString& name);

} // namespace app::session
