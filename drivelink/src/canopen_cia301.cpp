/*
 * Gives access to the objects of CANopen servo drives by drive number instead of node ID.
 * ScanNodes fills m_nodes and a drive number is a position in that table, so a scan has to come
 * before object access, and a later scan can renumber the drives. The typed reads and writes look
 * up the node, then hand the request to m_comm, which runs the SDO transfer. The fixed-object
 * getters and the save and load commands go through those typed calls.
 */
#include "drivelink/src/canopen_cia301.h"

namespace drivelink {

int CanOpenCia301::GetNodeId(int driveIndex) const
{
    // The cast folds both bounds into one test: -1 becomes the largest unsigned value and fails
    // like an index past the end.
    if (static_cast<unsigned>(driveIndex) >= m_nodes.size())
        return -1;
    return m_nodes[static_cast<size_t>(driveIndex)];
}

int CanOpenCia301::ScanNodes(int firstNode, int lastNode)
{
    // Cleared before the transport check, so without a transport the table is empty and the typed
    // calls below stop at the lookup instead of dereferencing a null m_comm.
    m_nodes.clear();
    if (!m_comm)
        return 0;
    // Compared as unsigned: a negative last node means 127, a negative first node scans nothing.
    const unsigned last = static_cast<unsigned>(lastNode) <= kMaxNodeId
                              ? static_cast<unsigned>(lastNode)
                              : kMaxNodeId;
    // A first node of 0 becomes 1: 0..3 probes nodes 1, 2 and 3, and 0..0 probes none.
    const unsigned first =
        static_cast<unsigned>(firstNode) >= 1 ? static_cast<unsigned>(firstNode) : 1;
    for (unsigned node = first; node <= last; ++node) {
        // Must start at zero: an upload can succeed after copying only one or two bytes, and the
        // comparison reads all four.
        uint32_t deviceType = 0;
        uint32_t abortCode = 0;
        if (m_comm->UploadU32(static_cast<int>(node), 0x1000, 0, &deviceType, &abortCode, 0) == 0
            && deviceType == ServoDeviceType)
            m_nodes.push_back(static_cast<int>(node));
    }
    // The link resyncs through the first drive found after one of its own commands went unanswered.
    m_comm->SetHomeNode(m_nodes.empty() ? 0 : m_nodes.front());
    return GetNodeCount();
}

int CanOpenCia301::ReadU8(int driveIndex, uint16_t index, uint8_t subIndex, uint8_t* value,
                          uint32_t* abortCode, int delayMs)
{
    const int node = nodeOf(driveIndex);
    return node < 0 ? kDriveOutOfRange
                    : m_comm->UploadU8(node, index, subIndex, value, abortCode, delayMs);
}

// A one-byte answer in a full eight-byte frame still returns 0 but writes only one byte of *value,
// so callers should preset it.
int CanOpenCia301::ReadU16(int driveIndex, uint16_t index, uint8_t subIndex, uint16_t* value,
                           uint32_t* abortCode, int delayMs)
{
    const int node = nodeOf(driveIndex);
    return node < 0 ? kDriveOutOfRange
                    : m_comm->UploadU16(node, index, subIndex, value, abortCode, delayMs);
}

// Only expedited answers succeed; a segmented one gives -1 with abort code 0 and needs ReadString.
int CanOpenCia301::ReadU32(int driveIndex, uint16_t index, uint8_t subIndex, uint32_t* value,
                           uint32_t* abortCode, int delayMs)
{
    const int node = nodeOf(driveIndex);
    return node < 0 ? kDriveOutOfRange
                    : m_comm->UploadU32(node, index, subIndex, value, abortCode, delayMs);
}

// The value is not narrowed: 0x1FF goes out as FF 01 00 00, so the caller must keep it in range.
int CanOpenCia301::WriteU8(int driveIndex, uint16_t index, uint8_t subIndex, uint32_t value,
                           uint32_t* abortCode, int delayMs)
{
    const int node = nodeOf(driveIndex);
    return node < 0 ? kDriveOutOfRange
                    : m_comm->DownloadU8(node, index, subIndex, value, abortCode, delayMs);
}

int CanOpenCia301::WriteU16(int driveIndex, uint16_t index, uint8_t subIndex, uint32_t value,
                            uint32_t* abortCode, int delayMs)
{
    const int node = nodeOf(driveIndex);
    return node < 0 ? kDriveOutOfRange
                    : m_comm->DownloadU16(node, index, subIndex, value, abortCode, delayMs);
}

int CanOpenCia301::WriteU32(int driveIndex, uint16_t index, uint8_t subIndex, uint32_t value,
                            uint32_t* abortCode, int delayMs)
{
    const int node = nodeOf(driveIndex);
    return node < 0 ? kDriveOutOfRange
                    : m_comm->DownloadU32(node, index, subIndex, value, abortCode, delayMs);
}

// The bytes arrive without a terminating NUL, so text ends at *length. The transport ignores
// delayMs here.
int CanOpenCia301::ReadString(int driveIndex, uint16_t index, uint8_t subIndex, char* buffer,
                              uint16_t capacity, uint16_t* length, uint32_t* abortCode, int delayMs)
{
    const int node = nodeOf(driveIndex);
    return node < 0 ? kDriveOutOfRange
                    : m_comm->SdoUploadSegmented(node, index, subIndex, buffer, capacity, length,
                                                 abortCode, delayMs);
}

// *state receives the raw reply byte, including node guarding's toggle bit in bit 7.
int CanOpenCia301::HeartbeatMessage(int driveIndex, int node, uint8_t* state,
                                    uint32_t* /*abortCode*/)
{
    // The probe goes to the node given, not to the drive's own node.
    return nodeOf(driveIndex) < 0 ? kDriveOutOfRange : m_comm->GuardNode(node, state, 0);
}

int CanOpenCia301::GetDeviceType(int driveIndex, uint32_t* value, uint32_t* abortCode)
{
    return ReadU32(driveIndex, 0x1000, 0, value, abortCode, 0);
}

int CanOpenCia301::GetErrorRegister(int driveIndex, uint8_t* value, uint32_t* abortCode)
{
    return ReadU8(driveIndex, 0x1001, 0, value, abortCode, 0);
}

int CanOpenCia301::GetDeviceName(int driveIndex, uint32_t* value, uint32_t* abortCode)
{
    return ReadU32(driveIndex, 0x1008, 0, value, abortCode, 0);
}

// The signature travels as 73 61 76 65; 0 means the drive confirmed the write.
int CanOpenCia301::SaveParameters(int driveIndex, uint32_t* abortCode)
{
    return WriteU32(driveIndex, 0x1010, 1, SaveSignature, abortCode, kSaveLoadWaitMs);
}

// Object 0x1011 restores the drive's defaults, not the values SaveParameters stored.
int CanOpenCia301::LoadParameters(int driveIndex, uint32_t* abortCode)
{
    return WriteU32(driveIndex, 0x1011, 1, LoadSignature, abortCode, kSaveLoadWaitMs);
}

// Subindex 0 of the identity object holds its entry count, so the IDs start at 1.
int CanOpenCia301::GetVendorId(int driveIndex, uint32_t* value, uint32_t* abortCode)
{
    return ReadU32(driveIndex, 0x1018, 1, value, abortCode, 0);
}

int CanOpenCia301::GetProductCode(int driveIndex, uint32_t* value, uint32_t* abortCode)
{
    return ReadU32(driveIndex, 0x1018, 2, value, abortCode, 0);
}

int CanOpenCia301::GetHardwareVersion(int driveIndex, uint32_t* value, uint32_t* abortCode)
{
    return ReadU32(driveIndex, 0x1009, 0, value, abortCode, 0);
}

int CanOpenCia301::GetSoftwareVersion(int driveIndex, uint32_t* value, uint32_t* abortCode)
{
    return ReadU32(driveIndex, 0x100A, 0, value, abortCode, 0);
}

} // namespace drivelink
