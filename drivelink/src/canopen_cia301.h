#pragma once
// The drive model's CiA 301 layer: owns the connection's transport, keeps the node table that
// the scan fills, turns drive numbers into node IDs and reads and writes objects by drive number.

#include <cstdint>
#include <memory>
#include <vector>

#include "drivelink/src/canopen_comm.h"

namespace drivelink {

class CanOpenCia301 {
public:
    // Device type (0x1000:0) a node must report to be taken into the node table.
    static constexpr uint32_t ServoDeviceType = 0x00020192;
    // "save" and "load", low byte first, for 0x1010:1 and 0x1011:1.
    static constexpr uint32_t SaveSignature = 0x65766173;
    static constexpr uint32_t LoadSignature = 0x64616F6C;
    static constexpr int kSaveLoadWaitMs = 3000;
    static constexpr int kMaxNodeId = 127;
    // Result of every operation given a drive number outside the node table: nothing was sent
    // and the abort-code variable was not touched, so it must never be read as a drive's abort.
    static constexpr int kDriveOutOfRange = -2;

    // Takes ownership of the transport.
    explicit CanOpenCia301(CanOpenComm* comm) : m_comm(comm) {}
    virtual ~CanOpenCia301() = default;
    CanOpenCia301(const CanOpenCia301&) = delete;
    CanOpenCia301& operator=(const CanOpenCia301&) = delete;

    virtual int GetDeviceType(int driveIndex, uint32_t* value, uint32_t* abortCode);
    virtual int GetErrorRegister(int driveIndex, uint8_t* value, uint32_t* abortCode);
    virtual int GetDeviceName(int driveIndex, uint32_t* value, uint32_t* abortCode);
    virtual int SaveParameters(int driveIndex, uint32_t* abortCode);
    virtual int LoadParameters(int driveIndex, uint32_t* abortCode);
    virtual int GetVendorId(int driveIndex, uint32_t* value, uint32_t* abortCode);
    virtual int GetProductCode(int driveIndex, uint32_t* value, uint32_t* abortCode);
    virtual int GetHardwareVersion(int driveIndex, uint32_t* value, uint32_t* abortCode);
    virtual int GetSoftwareVersion(int driveIndex, uint32_t* value, uint32_t* abortCode);

    // Rebuilds the node table from the nodes of firstNode..lastNode (clamped to 1..127) that
    // report the servo device type, in ascending order; returns the table's size.
    int ScanNodes(int firstNode, int lastNode);
    // The node ID of a drive number, or -1.
    int GetNodeId(int driveIndex) const;
    int GetNodeCount() const { return static_cast<int>(m_nodes.size()); }
    uint8_t GetTransportType() const { return m_comm ? m_comm->transportType() : 0; }
    // The owned transport, lent to callers that talk to it directly.
    CanOpenComm* GetComm() const { return m_comm.get(); }

    // Typed object access by drive number: the transfer's result (0 or -1), or
    // kDriveOutOfRange.
    int ReadU8(int driveIndex, uint16_t index, uint8_t subIndex, uint8_t* value,
               uint32_t* abortCode, int delayMs);
    int ReadU16(int driveIndex, uint16_t index, uint8_t subIndex, uint16_t* value,
                uint32_t* abortCode, int delayMs);
    int ReadU32(int driveIndex, uint16_t index, uint8_t subIndex, uint32_t* value,
                uint32_t* abortCode, int delayMs);
    int WriteU8(int driveIndex, uint16_t index, uint8_t subIndex, uint32_t value,
                uint32_t* abortCode, int delayMs);
    int WriteU16(int driveIndex, uint16_t index, uint8_t subIndex, uint32_t value,
                 uint32_t* abortCode, int delayMs);
    int WriteU32(int driveIndex, uint16_t index, uint8_t subIndex, uint32_t value,
                 uint32_t* abortCode, int delayMs);
    // Segmented upload (see CanOpenComm::SdoUploadSegmented): 1 complete, -1 failed, or
    // kDriveOutOfRange.
    int ReadString(int driveIndex, uint16_t index, uint8_t subIndex, char* buffer,
                   uint16_t capacity, uint16_t* length, uint32_t* abortCode, int delayMs);
    // Node-guard probe of the node ID given, once the drive number has passed its check; the
    // abort-code variable is not written.
    int HeartbeatMessage(int driveIndex, int node, uint8_t* state, uint32_t* abortCode);

protected:
    // The node ID of a drive number, or -1 when the number is outside the node table.
    int nodeOf(int driveIndex) const { return GetNodeId(driveIndex); }

    std::vector<int> m_nodes;
    std::unique_ptr<CanOpenComm> m_comm;
};

} // namespace drivelink
