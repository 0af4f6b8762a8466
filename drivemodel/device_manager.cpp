/*
 * Carries out the object accesses of one axis: it turns a named object into the index for that
 * axis, sends the transfer over the bus and records what came of it. Numeric accessors end in
 * readRaw or writeRaw and texts in readText; a transfer that fails on the bus goes through
 * reportFailure. The recorded controlword, the unanswered count and the detached flag are shared
 * by these paths. storeIdentity has to come before any transfer, since the handle is -1 until
 * then.
 */
#include "drivemodel/device_manager.h"

#include "drivemodel/drive_bus.h"
#include "drivemodel/firmware_version.h"

#include <algorithm>
#include <atomic>

namespace drivemodel {

// Built from the same list as NamedObject, so an enumerator's value is its row here.
const std::array<NamedObjectInfo, static_cast<std::size_t>(NamedObject::Count)> kNamedObjects = {{
#define TRELM_NAMED_INFO(name, index, sub, type, text, form) {index, sub, text},
    TRELM_NAMED_OBJECTS(TRELM_NAMED_INFO)
#undef TRELM_NAMED_INFO
}};

} // namespace drivemodel

using namespace drivemodel;

namespace {
drivemodel::DriveSerial NextSerial()
{
    // Starts at 1, which keeps 0 free. Relaxed order is enough because only uniqueness matters; no
    // other data is published through the counter.
    static std::atomic<drivemodel::DriveSerial> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}
} // namespace

CDeviceManager::CDeviceManager() : m_bus(&driveBus()), m_serial(NextSerial()) {}

CDeviceManager::~CDeviceManager() = default;

void CDeviceManager::storeIdentity(int commHandle, int driveIndex, Uint32 productCode,
                                   float firmwareVersion, Uint32 axisCount, Uint32 axisIndex,
                                   SdoErrorCallbackFn errorCallback)
{
    m_errorCallback = errorCallback;
    m_firmwareVersion = firmwareVersion;
    m_commHandle = commHandle;
    m_productCode = productCode;
    m_firmwareVersionX10000 = scaleFirmwareVersion(firmwareVersion);
    m_axisCount = axisCount;
    m_driveIndex = driveIndex;
    m_axisIndex = axisIndex;
    // Evaluated once here; changing m_firmwareVersion later does not move the gate.
    m_triggerModeCarriesAxis = floatGateOpen(firmwareVersion, 0.20695);
}

void CDeviceManager::reportFailure(int result, Uint32 abortCode, Uint16 index, Uint8 subIndex,
                                   std::string_view name) const
{
    // The count and the gate are updated before the callback runs, so a handler already sees this
    // failure in UnansweredTransfers.
    if (Unanswered(result, abortCode)) {
        ++m_unanswered;
        if (m_gate)
            m_gate->NoteUnanswered();
    }
    if (m_errorCallback)
        m_errorCallback(result, abortCode, index, subIndex, std::string(name));
}

int CDeviceManager::readRaw(Uint16 index, Uint8 subIndex, ValueType type, void* out, int delayMs,
                            std::string_view name)
{
    m_lastReadAbsent = false;
    // A null target or a refused read returns here, before the bus and without a report.
    if (!out || readsRefused())
        return kResultNoConnection;
    Uint32 abortCode = 0;
    const int result = m_bus->readObject(m_commHandle, m_driveIndex, index, subIndex, type, out,
                                         &abortCode, delayMs);
    if (result < 0)
        reportFailure(result, abortCode, index, subIndex, name);
    return result;
}

int CDeviceManager::writeRaw(Uint16 index, Uint8 subIndex, ValueType type, Uint32 bits, int delayMs,
                             std::string_view name)
{
    // Only detaching stops a write: the link gate is not asked, so writes still go out while it
    // refuses reads.
    if (m_detached)
        return kResultNoConnection;
    Uint32 abortCode = 0;
    const int result = m_bus->writeObject(m_commHandle, m_driveIndex, index, subIndex, type, bits,
                                          &abortCode, delayMs);
    if (result < 0)
        reportFailure(result, abortCode, index, subIndex, name);
    // After a failed write the drive's controlword is not known to be the one recorded.
    if (index == namedIndex(NamedObject::ControlWord) && subIndex == 0) {
        if (result >= 0)
            m_lastControlWord = static_cast<Uint16>(bits);
        else
            m_lastControlWord.reset();
    }
    return result;
}

std::optional<Uint16> CDeviceManager::KnownControlWord()
{
    Uint16 read = 0;
    // The attempt goes through readRaw, so a failure on the bus is reported before the fallback.
    // After Detach both sources are gone and the result is empty.
    if (ReadControlWord(&read, 0))
        return read;
    return m_lastControlWord;
}

void CDeviceManager::Detach()
{
    m_detached = true;
    // What this connection's drive was told says nothing about any later one.
    m_lastControlWord.reset();
}

void CDeviceManager::NoteWriteElsewhere(Uint16 index, Uint8 subIndex)
{
    // The new value is not passed in, so the record can only be dropped. The index is compared for
    // this axis; a write to another axis's controlword leaves it alone.
    if (index == namedIndex(NamedObject::ControlWord) && subIndex == 0)
        m_lastControlWord.reset();
}

Uint16 CDeviceManager::namedIndex(NamedObject object) const
{
    const Uint16 base = kNamedObjects[static_cast<std::size_t>(object)].index;
    // Only objects from 0x6000 up have a copy per axis; lower ones keep the table's index on every
    // axis.
    return base >= 0x6000 ? axisObjectIndex(base, m_axisIndex) : base;
}

bool CDeviceManager::readText(NamedObject object, std::string* text)
{
    m_lastReadAbsent = false;
    // A let-go object would read the current connection's drive through the program's handle.
    if (readsRefused())
        return false;
    const auto& info = kNamedObjects[static_cast<std::size_t>(object)];
    char buffer[kTextReadCapacity] = {};
    Uint16 length = 0;
    Uint32 abortCode = 0;
    // Texts are read on the application's connection.
    int result = m_bus->readString(appConnectionHandle(), m_driveIndex, info.index, info.subIndex,
                                   buffer, kTextReadCapacity, &length, &abortCode, 0);
    // Appends, and does so before the result is checked: a caller's earlier content stays, and a
    // failed read may still add text. The length is capped, so a reported 80 copies 64 bytes.
    if (text)
        text->append(buffer, std::min<std::size_t>(length, kTextReadCapacity));
    // A transfer the drive aborted is a failure even when the library's result does not say so.
    if (result >= 0 && abortCode != 0)
        result = kResultAborted;
    if (result < 0) {
        reportFailure(result, abortCode, info.index, info.subIndex, info.name);
        return false;
    }
    return true;
}

template <class T> bool CDeviceManager::writeUnit(NamedObject object, T value, int delayMs)
{
    // Relies on the unit objects standing in a row in the named list, in UnitQuantity order; any
    // other object would index past the six slots.
    const unsigned slot =
        static_cast<unsigned>(object) - static_cast<unsigned>(NamedObject::PositionNotationIndex);
    T old{};
    // The old value must be read before the write replaces it. If that fails, oldValue keeps its
    // earlier content and oldRead marks it as not valid for this write.
    const bool oldRead = readNamed(object, &old, 0) >= 0;
    if (oldRead)
        m_units.oldValue[slot] = static_cast<Uint8>(old);
    m_units.oldRead[slot] = oldRead;
    // Recorded before the write's outcome is known. A notation of -3 is stored as 0xFD.
    m_units.newValue[slot] = static_cast<Uint8>(value);
    return writeNamed(object, value, delayMs) >= 0;
}

// Notations are signed bytes, dimensions unsigned.
template bool CDeviceManager::writeUnit<Int8>(NamedObject, Int8, int);
// The template's body is only in this file while the header's accessors call it, so each value
// type needs its instantiation here.
template bool CDeviceManager::writeUnit<Uint8>(NamedObject, Uint8, int);

bool CDeviceManager::WriteBufferDataObjectIndex(Uint32 value, Uint8 channel, int delayMs)
{
    if (channel > 5) // capture channels 1 to 6
        return false;
    const auto& info = kNamedObjects[static_cast<std::size_t>(NamedObject::BufferDataObjectIndex)];
    // Channels count from 0 and subindices from 1: channel 0 writes subindex 1, channel 5 subindex
    // 6.
    return writeValue(info.index, static_cast<Uint8>(channel + 1), value, delayMs, info.name) >= 0;
}

// Mode 3 on axis 1 becomes 0x43 and on axis 3 0xC3; modes up to 2 go out unchanged. Two bits hold
// axes 0 to 3 only.
bool CDeviceManager::WriteBufferTriggerMode(Uint8 mode, int delayMs)
{
    // Newer firmware takes the triggering axis in bits 6 and 7 of the edge modes.
    if (m_triggerModeCarriesAxis && mode > 2)
        mode = static_cast<Uint8>(mode + m_axisIndex * 0x40u);
    return writeNamed(NamedObject::BufferTriggerMode, mode, delayMs) >= 0;
}

void CDeviceManager::DetectFeatureSet()
{
    if (appConnectionHandle() < 0)
        return;
    std::string name;
    if (!ReadDeviceName(&name))
        return;
    m_deviceName = std::move(name);
    // A name without a tag gives 0, which still counts as read; the early returns above leave the
    // old name and word untouched.
    m_featureWord = featureWordFromDeviceName(m_deviceName, m_axisIndex).value_or(0);
}

void CDeviceManager::BuildFeedbackList()
{
    m_feedbackTypes = m_featureWord ? feedbackTypesFor(*m_featureWord) : FeedbackTypeList{};
}

bool CDeviceManager::DetectFeatureSetIfUnread()
{
    // Tests for presence, not for a nonzero word: a word of 0 is not read again, while a failed
    // read is retried on the next call.
    if (!m_featureWord) {
        DetectFeatureSet();
        BuildFeedbackList();
    }
    return m_featureWord.has_value();
}
