#pragma once
// A drive bus for unit tests: records every access, answers reads from a small object store,
// and fails chosen accesses with a chosen result and abort code. Also a recorder for the drive
// objects' error callback.

#include "drivemodel/drive_bus.h"

#include <map>
#include <optional>
#include <tuple>
#include <string>
#include <utility>
#include <vector>

namespace drivemodel::testing {

enum class AccessKind { Read, Write, ReadString };

struct BusAccess {
    AccessKind kind;
    int commHandle;
    int driveIndex;
    Uint16 index;
    Uint8 subIndex;
    ValueType type; // typed accesses
    Uint32 value;   // written bits (writes)
    int delayMs;
    Uint16 capacity; // text reads
};

struct Failure {
    int result;
    Uint32 abortCode;
};

class RecordingDriveBus : public DriveBus {
public:
    int readObject(int commHandle, int driveIndex, Uint16 index, Uint8 subIndex, ValueType type,
                   void* out, Uint32* abortCode, int delayMs) override;
    int writeObject(int commHandle, int driveIndex, Uint16 index, Uint8 subIndex, ValueType type,
                    Uint32 value, Uint32* abortCode, int delayMs) override;
    int readString(int commHandle, int driveIndex, Uint16 index, Uint8 subIndex, char* buffer,
                   Uint16 capacity, Uint16* length, Uint32* abortCode, int delayMs) override;

    // Value a read of (index, subIndex) returns; writes update it. Unset objects read as 0.
    void setValue(Uint16 index, Uint8 subIndex, Uint32 bits) { m_values[{index, subIndex}] = bits; }
    std::optional<Uint32> value(Uint16 index, Uint8 subIndex) const;
    void setText(Uint16 index, Uint8 subIndex, std::string text)
    {
        m_texts[{index, subIndex}] = text;
    }

    // Every later access of (index, subIndex) of this kind fails.
    void fail(AccessKind kind, Uint16 index, Uint8 subIndex, int result, Uint32 abortCode = 0)
    {
        m_failures[{kind, index, subIndex}] = Failure{result, abortCode};
    }
    // Every later access fails.
    void failAll(int result, Uint32 abortCode = 0) { m_failAll = Failure{result, abortCode}; }
    // Every later access of one device (its drive index) fails.
    void failDrive(int driveIndex, int result, Uint32 abortCode = 0)
    {
        m_driveFailures[driveIndex] = Failure{result, abortCode};
    }
    void clearFailures()
    {
        m_failures.clear();
        m_driveFailures.clear();
        m_failAll.reset();
    }

    const std::vector<BusAccess>& accesses() const { return m_accesses; }
    void clearAccesses() { m_accesses.clear(); }

private:
    std::optional<Failure> failureFor(AccessKind kind, int driveIndex, Uint16 index,
                                      Uint8 subIndex) const;

    std::vector<BusAccess> m_accesses;
    std::map<std::pair<Uint16, Uint8>, Uint32> m_values;
    std::map<std::pair<Uint16, Uint8>, std::string> m_texts;
    std::map<std::tuple<AccessKind, Uint16, Uint8>, Failure> m_failures;
    std::map<int, Failure> m_driveFailures;
    std::optional<Failure> m_failAll;
};

struct ReportedError {
    int result;
    Uint32 abortCode;
    Uint16 index;
    Uint8 subIndex;
    std::string name;
};

// Error callback that appends to a process-wide list.
void recordError(int result, Uint32 abortCode, Uint16 index, Uint8 subIndex, std::string name);
std::vector<ReportedError>& recordedErrors();

// Installs a recording bus and a connection handle for the life of the object.
class ScopedRecordingBus {
public:
    explicit ScopedRecordingBus(int appHandle = 0);
    ~ScopedRecordingBus();
    ScopedRecordingBus(const ScopedRecordingBus&) = delete;
    ScopedRecordingBus& operator=(const ScopedRecordingBus&) = delete;

    RecordingDriveBus bus;
    int appHandle;
};

} // namespace drivemodel::testing
