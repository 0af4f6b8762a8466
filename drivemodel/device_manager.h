#pragma once
// The abstract drive object: one per axis of every drive found. Its typed operations reach the
// objects whose indices differ between the generations; its named accessors reach the objects
// that both generations share.

#include "drivemodel/drive_operations.h"
#include "drivemodel/drive_types.h"
#include "drivemodel/feature_set.h"
#include "drivemodel/sdo_info.h"
#include "drivemodel/trace_channels.h"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

class DriveBus;

namespace drivemodel {

// Objects of the typed operations; a read and its write twin share one.
enum class DriveObject : Uint16 {
#define TRELM_OBJECT_ENUM(name, type, extra) name,
#define TRELM_OBJECT_SKIP(name, type, extra)
    TRELM_DRIVE_OPERATIONS(TRELM_OBJECT_ENUM, TRELM_OBJECT_SKIP, TRELM_OBJECT_ENUM)
#undef TRELM_OBJECT_ENUM
#undef TRELM_OBJECT_SKIP
        MotorPhase,
    Count
};
inline constexpr std::size_t kDriveObjectCount = static_cast<std::size_t>(DriveObject::Count);

// How an operation's extra argument moves its object.
enum class ExtraRule : Uint8 { NONE, ENC, ENTRY, SET, CHAN };

// Objects of the named accessors.
enum class NamedObject : Uint16 {
#define TRELM_NAMED_ENUM(name, index, sub, type, text, form) name,
    TRELM_NAMED_OBJECTS(TRELM_NAMED_ENUM)
#undef TRELM_NAMED_ENUM
        Count
};

struct NamedObjectInfo {
    Uint16 index; // axis 0
    Uint8 subIndex;
    const char* name;
};
extern const std::array<NamedObjectInfo, static_cast<std::size_t>(NamedObject::Count)>
    kNamedObjects;

// The unit objects 0x6089 to 0x608E, in the order of the bookkeeping.
enum UnitQuantity : unsigned {
    kUnitPositionNotation,
    kUnitPositionDimension,
    kUnitVelocityNotation,
    kUnitVelocityDimension,
    kUnitAccelerationNotation,
    kUnitAccelerationDimension,
    kUnitCount
};

// Old and new value of each unit object, as recorded by the unit writes. Notations are signed
// bytes stored as their bits. `oldRead` tells whether the old value of the last write was
// actually read from the drive.
struct UnitBookkeeping {
    std::array<Uint8, kUnitCount> oldValue{};
    std::array<Uint8, kUnitCount> newValue{};
    std::array<bool, kUnitCount> oldRead{};
};

// Identifies one drive object for the life of the process: a drive object made anew (after a
// reconnect, an import) never takes an older one's serial, even at the same address.
using DriveSerial = std::uint64_t;

// Capacity of the text reads' buffer.
inline constexpr Uint16 kTextReadCapacity = 64;

// Outcome of a unit rescaling. The refusals are decided before any stored value is touched and
// leave the values of their own quantity (position, velocity or acceleration) as they are.
enum class RescaleResult : Uint8 {
    Done,             // every value converted and written
    NotApplicable,    // the generation keeps no values in user units
    ReadFailed,       // a read failed: nothing was written
    WriteFailed,      // a write failed: reported by it; every other value was written
    UnitsNotRead,     // an old unit was never read from the drive
    UnknownDimension, // an old or new dimension code is not a known unit
    ZeroIncrement,    // an encoder increment count the unit needs is 0
    BadFactor,        // the conversion factor is not a finite positive number
};

// What the last rescaling did to each quantity (position, velocity, acceleration, in that order)
// and the stored values whose converted value could not be written ("0x6081:0 Profile
// Velocity"). A quantity whose result is Done or WriteFailed holds values in its new unit.
// Whether the link of a connection still answers, shared by its drive objects and kept by their
// owner. Once it refuses, the objects' reads fail at once with no bus access; each object tells
// it of every transfer nobody answered.
class LinkGate {
public:
    virtual ~LinkGate() = default;
    virtual bool Refuses() const = 0;
    virtual void NoteUnanswered() = 0;
};

struct RescaleReport {
    std::array<RescaleResult, 3> quantities{
        RescaleResult::NotApplicable, RescaleResult::NotApplicable, RescaleResult::NotApplicable};
    std::vector<std::string> unwritten;
};

} // namespace drivemodel

class CDeviceManager {
public:
    CDeviceManager();
    virtual ~CDeviceManager();
    CDeviceManager(const CDeviceManager&) = delete;
    CDeviceManager& operator=(const CDeviceManager&) = delete;

    // ---- Virtual operations, in the order of the interface ----

    // The generation whose tables this object's lists are built from.
    virtual DriveGeneration Generation() const = 0;
    virtual SdoInfoList* GetObjectList(unsigned groupId) = 0;
    virtual SdoInfoList* GetParameterList() = 0;
    virtual bool CheckObjectKind(Uint16 index, Uint8 subIndex, Uint16 kind) = 0;

#define TRELM_DECLARE_READ(name, type, extra)                                                      \
    virtual bool Read##name TRELM_READ_PARAMS_##extra(type) = 0;
#define TRELM_DECLARE_WRITE(name, type, extra)                                                     \
    virtual bool Write##name TRELM_WRITE_PARAMS_##extra(type) = 0;
    TRELM_DRIVE_OPERATIONS_1(TRELM_DECLARE_READ, TRELM_DECLARE_WRITE, TRELM_DECLARE_WRITE)

    virtual bool FindTraceChannel(unsigned signal, Uint32* mapping, Uint32* position) = 0;
    virtual bool WriteMotorPhase(const Uint8* value) = 0;

    TRELM_DRIVE_OPERATIONS_2(TRELM_DECLARE_READ, TRELM_DECLARE_WRITE, TRELM_DECLARE_WRITE)

    virtual Uint16 GetMotionEntryIndex(int entry) = 0;
    // Converts the stored parameters after a unit change; the result tells the caller what was
    // done (failed transfers are reported by the transfers themselves).
    virtual drivemodel::RescaleResult RescaleUnits() = 0;
    // The per-quantity outcome of the last RescaleUnits; a generation that keeps no values in
    // user units reports NotApplicable for all three.
    virtual drivemodel::RescaleReport LastRescaleReport() const { return {}; }

    TRELM_DRIVE_OPERATIONS_3(TRELM_DECLARE_READ, TRELM_DECLARE_WRITE, TRELM_DECLARE_WRITE)
#undef TRELM_DECLARE_READ
#undef TRELM_DECLARE_WRITE

    // ---- Named accessors ----

#define TRELM_NAMED_READ(name, type)                                                               \
    bool Read##name(type* value, int delayMs)                                                      \
    {                                                                                              \
        return readNamed(drivemodel::NamedObject::name, value, delayMs) >= 0;                      \
    }
#define TRELM_NAMED_WRITE(name, type)                                                              \
    bool Write##name(type value, int delayMs)                                                      \
    {                                                                                              \
        return writeNamed(drivemodel::NamedObject::name, value, delayMs) >= 0;                     \
    }
#define TRELM_NAMED_RW(name, type) TRELM_NAMED_READ(name, type) TRELM_NAMED_WRITE(name, type)
#define TRELM_NAMED_RO(name, type) TRELM_NAMED_READ(name, type)
#define TRELM_NAMED_WO(name, type) TRELM_NAMED_WRITE(name, type)
#define TRELM_NAMED_RO_NODELAY(name, type)                                                         \
    bool Read##name(type* value) { return readNamed(drivemodel::NamedObject::name, value, 0) >= 0; }
#define TRELM_NAMED_WO_NODELAY(name, type)                                                         \
    bool Write##name(type value)                                                                   \
    {                                                                                              \
        return writeNamed(drivemodel::NamedObject::name, value, 0) >= 0;                           \
    }
#define TRELM_NAMED_TEXT(name, type)                                                               \
    bool Read##name(std::string* text) { return readText(drivemodel::NamedObject::name, text); }
#define TRELM_NAMED_STATUS(name, type)                                                             \
    int Read##name(type* value, int delayMs)                                                       \
    {                                                                                              \
        return readNamed(drivemodel::NamedObject::name, value, delayMs);                           \
    }
#define TRELM_NAMED_CHANNEL_MAP(name, type)                                                        \
    bool Write##name(type value, Uint8 channel, int delayMs);
#define TRELM_NAMED_TRIGGER_MODE(name, type)                                                       \
    TRELM_NAMED_READ(name, type) bool Write##name(type mode, int delayMs);
#define TRELM_NAMED_UNIT(name, type)                                                               \
    TRELM_NAMED_READ(name, type)                                                                   \
    bool Write##name(type value, int delayMs)                                                      \
    {                                                                                              \
        return writeUnit(drivemodel::NamedObject::name, value, delayMs);                           \
    }
#define TRELM_NAMED_ACCESSOR(name, index, sub, type, text, form) TRELM_NAMED_##form(name, type)
    TRELM_NAMED_OBJECTS(TRELM_NAMED_ACCESSOR)
#undef TRELM_NAMED_ACCESSOR
#undef TRELM_NAMED_READ
#undef TRELM_NAMED_WRITE
#undef TRELM_NAMED_RW
#undef TRELM_NAMED_RO
#undef TRELM_NAMED_WO
#undef TRELM_NAMED_RO_NODELAY
#undef TRELM_NAMED_WO_NODELAY
#undef TRELM_NAMED_TEXT
#undef TRELM_NAMED_STATUS
#undef TRELM_NAMED_CHANNEL_MAP
#undef TRELM_NAMED_TRIGGER_MODE
#undef TRELM_NAMED_UNIT

    // This drive object's serial (never 0).
    drivemodel::DriveSerial Serial() const { return m_serial; }
    // Whether the last failed read asked for an object this generation or firmware lacks,
    // rather than one the drive did not give.
    bool LastReadWasAbsent() const { return m_lastReadAbsent; }

    // ---- Feature set ----

    // Reads the device name (when connected) and takes the feature word from its tag: 0 for a
    // name without one. A name not read leaves the word unread.
    void DetectFeatureSet();
    // Rebuilds the feedback types from the feature word; none while it is unread.
    void BuildFeedbackList();
    // While the feature word is unread, reads the device name again and rebuilds the feedback
    // types; true when the word is known.
    bool DetectFeatureSetIfUnread();

    // ---- The controlword this program last gave the axis ----

    // The last controlword written through this drive object (so this connection) that the
    // drive confirmed; none before the first, after a write of it that failed or went
    // unanswered, and after a write of it made past this object.
    std::optional<Uint16> LastControlWord() const { return m_lastControlWord; }
    // The controlword read now, else the one last written (LastControlWord); none when neither
    // is known. What a stop builds on: never a guessed word.
    std::optional<Uint16> KnownControlWord();
    // Told of a write made past this drive object (by index, on its node): a write of its
    // controlword forgets the recorded one.
    void NoteWriteElsewhere(Uint16 index, Uint8 subIndex);

    // ---- A halt the program holds on this axis ----
    // Set when a tuning's halt is held after its page went away (the controlword keeps its halt
    // bit); a new connection builds new drive objects, so it never outlives one.
    void HoldHalt() { m_haltHeld = true; }
    void ForgetHeldHalt() { m_haltHeld = false; }
    bool HaltHeldFlag() const { return m_haltHeld; }

    // ---- Let go by its owner ----
    // Once the program has let this object go (a disconnect, a new connection, another drive
    // list), a handler may still hold it: every read and write through it then fails at once
    // with kResultNoConnection, with no bus access and no error report, so it can neither reach
    // a later connection on the same handle nor a freed one. It cannot be undone.
    void Detach();
    bool Detached() const { return m_detached; }
    // The gate of the link this object's connection uses (none: every read goes out). A read
    // the gate refuses fails as a detached object's does; a transfer nobody answered tells it.
    void SetLinkGate(std::shared_ptr<drivemodel::LinkGate> gate) { m_gate = std::move(gate); }

    // Transfers of this object that nobody answered (the link timed out), in all; a refusal
    // (the drive aborted) does not count. A timer tick compares it before and after a read.
    Uint32 UnansweredTransfers() const { return m_unanswered; }

    // ---- Data read directly by the program ----

    // The connection, the drive number (position in the scan list) and the axis this object
    // reaches, set once at its making: the session's selection depends on them.
    int CommHandle() const { return m_commHandle; }
    int DriveIndex() const { return m_driveIndex; }
    Uint32 AxisIndex() const { return m_axisIndex; }

    SdoErrorCallbackFn m_errorCallback = nullptr;
    Uint32 m_productCode = 0;
    float m_firmwareVersion = 0.0f;
    Uint32 m_firmwareVersionX10000 = 0;
    Uint32 m_axisCount = 0;
    TraceChannelList m_traceChannels;
    std::string m_deviceName;
    // Empty while the device name was not read.
    std::optional<Uint32> m_featureWord;
    FeedbackTypeList m_feedbackTypes;
    drivemodel::UnitBookkeeping m_units;

protected:
    int m_commHandle = -1;
    int m_driveIndex = 0;
    Uint32 m_axisIndex = 0;

    // Marks the read under way as one of an object the drive object lacks.
    void markReadAbsent() { m_lastReadAbsent = true; }

    // Stores the construction arguments and evaluates the version gates of this class.
    void storeIdentity(int commHandle, int driveIndex, Uint32 productCode, float firmwareVersion,
                       Uint32 axisCount, Uint32 axisIndex, SdoErrorCallbackFn errorCallback);

    // One typed access: clears the abort code, calls the bus and reports a failure once.
    // Returns the library result.
    int readRaw(Uint16 index, Uint8 subIndex, ValueType type, void* out, int delayMs,
                std::string_view name);
    int writeRaw(Uint16 index, Uint8 subIndex, ValueType type, Uint32 bits, int delayMs,
                 std::string_view name);

    template <class T>
    int readValue(Uint16 index, Uint8 subIndex, T* value, int delayMs, std::string_view name)
    {
        return readRaw(index, subIndex, valueTypeOf<T>(), value, delayMs, name);
    }
    template <class T>
    int writeValue(Uint16 index, Uint8 subIndex, T value, int delayMs, std::string_view name)
    {
        const auto bits = static_cast<Uint32>(static_cast<std::make_unsigned_t<T>>(value));
        return writeRaw(index, subIndex, valueTypeOf<T>(), bits, delayMs, name);
    }

    void reportFailure(int result, Uint32 abortCode, Uint16 index, Uint8 subIndex,
                       std::string_view name) const;

private:
    // Index of a named object for this axis.
    Uint16 namedIndex(drivemodel::NamedObject object) const;

    template <class T> int readNamed(drivemodel::NamedObject object, T* value, int delayMs)
    {
        const auto& info = drivemodel::kNamedObjects[static_cast<std::size_t>(object)];
        return readValue(namedIndex(object), info.subIndex, value, delayMs, info.name);
    }
    template <class T> int writeNamed(drivemodel::NamedObject object, T value, int delayMs)
    {
        const auto& info = drivemodel::kNamedObjects[static_cast<std::size_t>(object)];
        return writeValue(namedIndex(object), info.subIndex, value, delayMs, info.name);
    }
    bool readText(drivemodel::NamedObject object, std::string* text);
    template <class T> bool writeUnit(drivemodel::NamedObject object, T value, int delayMs);

    DriveBus* m_bus;
    const drivemodel::DriveSerial m_serial;
    mutable Uint32 m_unanswered = 0;       // counted where failures are reported
    bool m_triggerModeCarriesAxis = false; // firmware above 0.20695
    bool m_lastReadAbsent = false;
    std::optional<Uint16> m_lastControlWord;
    bool m_haltHeld = false;
    bool m_detached = false;
    std::shared_ptr<drivemodel::LinkGate> m_gate;
    // Detached, or its link marked lost: a read goes nowhere.
    bool readsRefused() const { return m_detached || (m_gate && m_gate->Refuses()); }
};
