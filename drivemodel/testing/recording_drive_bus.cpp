/*
 * Logs each drive access and then either fails it as configured or serves it from maps in memory.
 * The access methods append to m_accesses before they ask failureFor, so failed accesses are
 * recorded too, and they touch the stored objects only when no failure applies. Writes land in the
 * map that reads use; its key has no drive index, so all drives share one set of objects.
 * ScopedRecordingBus clears the process-wide error list, then installs the bus and the connection
 * handle for its lifetime.
 */
#include "drivemodel/testing/recording_drive_bus.h"

#include <algorithm>
#include <cstring>
#include <tuple>

namespace drivemodel::testing {

std::optional<Failure> RecordingDriveBus::failureFor(AccessKind kind, int driveIndex, Uint16 index,
                                                     Uint8 subIndex) const
{
    // The widest failure wins: the whole bus, then the drive, then the single object.
    if (m_failAll)
        return m_failAll;
    if (auto it = m_driveFailures.find(driveIndex); it != m_driveFailures.end())
        return it->second;
    auto it = m_failures.find({kind, index, subIndex});
    if (it == m_failures.end())
        return std::nullopt;
    return it->second;
}

// An empty result tells an object that was never set from one holding 0; readObject turns both
// into 0.
std::optional<Uint32> RecordingDriveBus::value(Uint16 index, Uint8 subIndex) const
{
    auto it = m_values.find({index, subIndex});
    if (it == m_values.end())
        return std::nullopt;
    return it->second;
}

int RecordingDriveBus::readObject(int commHandle, int driveIndex, Uint16 index, Uint8 subIndex,
                                  ValueType type, void* out, Uint32* abortCode, int delayMs)
{
    m_accesses.push_back(
        {AccessKind::Read, commHandle, driveIndex, index, subIndex, type, 0, delayMs, 0});
    if (auto failure = failureFor(AccessKind::Read, driveIndex, index, subIndex)) {
        *abortCode = failure->abortCode;
        return failure->result;
    }
    const Uint32 bits = value(index, subIndex).value_or(0);
    // The type's size must not exceed the four bytes of bits. A stored 0x12345678 read as a
    // two-byte type gives 0x5678.
    std::memcpy(out, &bits, valueSize(type)); // little-endian: the low bytes
    return 0;
}

int RecordingDriveBus::writeObject(int commHandle, int driveIndex, Uint16 index, Uint8 subIndex,
                                   ValueType type, Uint32 bits, Uint32* abortCode, int delayMs)
{
    m_accesses.push_back(
        {AccessKind::Write, commHandle, driveIndex, index, subIndex, type, bits, delayMs, 0});
    if (auto failure = failureFor(AccessKind::Write, driveIndex, index, subIndex)) {
        *abortCode = failure->abortCode;
        return failure->result;
    }
    setValue(index, subIndex, bits);
    return 0;
}

int RecordingDriveBus::readString(int commHandle, int driveIndex, Uint16 index, Uint8 subIndex,
                                  char* buffer, Uint16 capacity, Uint16* length, Uint32* abortCode,
                                  int delayMs)
{
    m_accesses.push_back({AccessKind::ReadString, commHandle, driveIndex, index, subIndex,
                          ValueType::U8, 0, delayMs, capacity});
    if (auto failure = failureFor(AccessKind::ReadString, driveIndex, index, subIndex)) {
        *abortCode = failure->abortCode;
        return failure->result;
    }
    auto it = m_texts.find({index, subIndex});
    const std::string text = it == m_texts.end() ? std::string() : it->second;
    // Longer text is cut and no terminating zero is added: "abcdef" with capacity 4 gives "abcd"
    // and length 4.
    const std::size_t count = std::min<std::size_t>(text.size(), capacity);
    std::memcpy(buffer, text.data(), count);
    *length = static_cast<Uint16>(count);
    return 0;
}

std::vector<ReportedError>& recordedErrors()
{
    static std::vector<ReportedError> errors;
    return errors;
}

void recordError(int result, Uint32 abortCode, Uint16 index, Uint8 subIndex, std::string name)
{
    recordedErrors().push_back({result, abortCode, index, subIndex, std::move(name)});
}

ScopedRecordingBus::ScopedRecordingBus(int handle) : appHandle(handle)
{
    recordedErrors().clear();
    setDriveBus(&bus);
    // The handle is read at each call, so a test may change appHandle later.
    setAppConnectionHandleProvider([this] { return appHandle; });
}

ScopedRecordingBus::~ScopedRecordingBus()
{
    // This installs null, not the previous bus, so nested scopes do not restore the outer one.
    setDriveBus(nullptr);
    setAppConnectionHandleProvider(nullptr);
}

} // namespace drivemodel::testing
