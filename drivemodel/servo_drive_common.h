#pragma once
// The behaviour both drive generations share: typed operations driven by a per-generation
// address table, the object lists with their groups, the download kinds, the signal lookup.

#include "drivemodel/device_manager.h"

#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace drivemodel {

enum OperationFlags : Uint8 {
    kOpProvided = 0x01,        // the generation has the object
    kOpNoAxisOffset = 0x02,    // device-wide object
    kOpZeroWhenMissing = 0x04, // a read the generation lacks still clears its value
};

// Where a typed operation's object lies on a generation (axis 0).
struct OperationAddress {
    Uint16 base = 0;
    // ENC rows: the base of encoder selector 1. SET rows: sets 1 to 3 lie at altBase + set
    // (set 0 at base).
    Uint16 altBase = 0;
    Uint8 subIndex = 0;
    Uint8 flags = 0;
    Uint8 channelCount = 6; // CHAN rows: channels 0 to channelCount - 1
    const char* readName = nullptr;
    const char* writeName = nullptr; // null: the read's name
};

struct GenerationProfile {
    DriveGeneration generation = DriveGeneration::First;
    std::array<OperationAddress, kDriveObjectCount> operations{};
    Uint16 motionEntryBase = 0;  // object of motion-table entry 0, axis 0
    Uint16 motionEntryCount = 0; // entries 0 to motionEntryCount - 1
};

// Extra-argument rule of each typed object.
extern const std::array<ExtraRule, kDriveObjectCount> kDriveObjectRules;

// An object as a typed operation addresses it.
struct ResolvedAddress {
    Uint16 index;
    Uint8 subIndex;
};

// Whether a device with `axisCount` axes has the axis `axisIndex`; drive objects are built only
// for axes that exist.
constexpr bool axisExists(Uint32 axisCount, Uint32 axisIndex) { return axisIndex < axisCount; }

// The object an operation addresses for an axis and extra argument; empty when the generation
// lacks it or the argument lies outside its range (no bus access then).
std::optional<ResolvedAddress> resolveOperation(const GenerationProfile& profile,
                                                DriveObject object, Uint32 axisIndex,
                                                Uint32 extraArgument);

} // namespace drivemodel

class CServoDriveCommon : public CDeviceManager {
public:
    ~CServoDriveCommon() override;

    DriveGeneration Generation() const override { return m_profile.generation; }
    SdoInfoList* GetObjectList(unsigned groupId) override;
    SdoInfoList* GetParameterList() override;
    bool CheckObjectKind(Uint16 index, Uint8 subIndex, Uint16 kind) override;

#define TRELM_OVERRIDE_READ(name, type, extra)                                                     \
    bool Read##name TRELM_READ_PARAMS_##extra(type) override                                       \
    {                                                                                              \
        return readOperation(drivemodel::DriveObject::name, TRELM_EXTRA_ARG_##extra, value,        \
                             delayMs);                                                             \
    }
#define TRELM_OVERRIDE_WRITE(name, type, extra)                                                    \
    bool Write##name TRELM_WRITE_PARAMS_##extra(type) override                                     \
    {                                                                                              \
        return writeOperation(drivemodel::DriveObject::name, TRELM_EXTRA_ARG_##extra, value,       \
                              delayMs);                                                            \
    }
    TRELM_DRIVE_OPERATIONS(TRELM_OVERRIDE_READ, TRELM_OVERRIDE_WRITE, TRELM_OVERRIDE_WRITE)
#undef TRELM_OVERRIDE_READ
#undef TRELM_OVERRIDE_WRITE

    bool FindTraceChannel(unsigned signal, Uint32* mapping, Uint32* position) override;
    bool WriteMotorPhase(const Uint8* value) override;
    Uint16 GetMotionEntryIndex(int entry) override;

    // Rebuilds this axis's 22 group lists from its master list.
    void BuildGroupLists();

    // Per axis of the device; only this object's axis is filled.
    std::vector<SdoInfoList> m_masterList;
    std::array<std::vector<SdoInfoList>, odtables::kGroupCount> m_groupLists; // ids 1 to 22

protected:
    // Stores the arguments and sizes the lists; the generation's constructor then builds the
    // object table and calls finishObjectTable() and finishConstruction().
    CServoDriveCommon(const drivemodel::GenerationProfile& profile, int commHandle, int driveIndex,
                      Uint32 productCode, float firmwareVersion, Uint32 axisCount, Uint32 axisIndex,
                      SdoErrorCallbackFn errorCallback);

    // Builds a drive object of the derived class for an axis the device has; null otherwise.
    template <class Drive>
    static std::unique_ptr<Drive> createFor(int commHandle, int driveIndex, Uint32 productCode,
                                            float firmwareVersion, Uint32 axisCount,
                                            Uint32 axisIndex, SdoErrorCallbackFn errorCallback)
    {
        if (!drivemodel::axisExists(axisCount, axisIndex))
            return nullptr;
        return std::unique_ptr<Drive>(new Drive(commHandle, driveIndex, productCode,
                                                firmwareVersion, axisCount, axisIndex,
                                                errorCallback));
    }

    // This axis's master list, for the table builder.
    SdoInfoList& masterListOfAxis() { return m_masterList[m_axisIndex]; }
    // Fills this axis's master list from the generation's table rows whose firmware gate is
    // open; a list that already holds entries stays as it is.
    void buildMasterFromTables();
    // Sets the access words of the master list and builds the group lists.
    void finishObjectTable();
    // Builds the signal list, detects the feature set and builds the feedback list.
    void finishConstruction();

    template <class T>
    bool readOperation(drivemodel::DriveObject object, Uint32 extra, T* value, int delayMs)
    {
        const auto address = drivemodel::resolveOperation(m_profile, object, m_axisIndex, extra);
        const auto& row = m_profile.operations[static_cast<std::size_t>(object)];
        if (!address) {
            if ((row.flags & drivemodel::kOpZeroWhenMissing) && value)
                *value = 0;
            markReadAbsent();
            return false;
        }
        return readValue(address->index, address->subIndex, value, delayMs, nameOf(row, false))
               >= 0;
    }
    template <class T>
    bool writeOperation(drivemodel::DriveObject object, Uint32 extra, T value, int delayMs)
    {
        const auto address = drivemodel::resolveOperation(m_profile, object, m_axisIndex, extra);
        if (!address)
            return false;
        const auto& row = m_profile.operations[static_cast<std::size_t>(object)];
        return writeValue(address->index, address->subIndex, value, delayMs, nameOf(row, true))
               >= 0;
    }

private:
    static const char* nameOf(const drivemodel::OperationAddress& row, bool write)
    {
        const char* name = write && row.writeName ? row.writeName : row.readName;
        return name ? name : "";
    }

    const drivemodel::GenerationProfile& m_profile;
};
