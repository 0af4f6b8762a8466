#pragma once
// Object-dictionary entries of a drive, their value types, access words and groups.

#include "drivemodel/drive_types.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

// Value type codes of an entry's read and write type.
enum ObjectDataType : Uint8 {
    kTypeNotWritable = 0, // write type only
    kTypeInt8 = 1,
    kTypeUint8 = 2,
    kTypeUint8Hex = 3,
    kTypeInt16 = 4,
    kTypeUint16 = 5,
    kTypeUint16Hex = 6,
    kTypeInt32 = 7,
    kTypeUint32 = 8,
    kTypeUint32Hex = 9,
    kTypeString = 10,
};

// Access word of an entry.
enum ObjectAccess : Uint16 {
    kAccessReadOnly = 0x01,
    kAccessReadWrite = 0x11,
};

constexpr Uint16 accessForWriteType(Uint8 writeType)
{
    return writeType == kTypeNotWritable ? kAccessReadOnly : kAccessReadWrite;
}

// Category bits an entry carries, one per group list.
enum ObjectCategory : Uint32 {
    kCatMotorInfo = 0x00000001,
    kCatPositionSensorInfo = 0x00000002,
    kCatUnitInfo = 0x00000004,
    kCatVoltageControl = 0x00000008,
    kCatCurrentControl = 0x00000010,
    kCatVelocityControl = 0x00000020,
    kCatPositionControl = 0x00000040,
    kCatHomingMode = 0x00000080,
    kCatProfileObjects = 0x00000100,
    kCatProtection = 0x00000200,
    kCatOptionCode = 0x00000400,
    kCatIoInfo = 0x00000800,
    kCatCurrentFilter = 0x00001000,
    kCatVelocityFilter = 0x00002000,
    kCatAdvancedControl = 0x00008000,
    kCatCia301 = 0x01000000,
    kCatCia402 = 0x02000000,
    kCatManufacturer = 0x04000000,
    kCatMotionList = 0x10000000,
    kCatBackup = 0x20000000,
    kCatConfig = 0x40000000,
    kCatDriveInfo = 0x80000000,
};

// Group ids: the argument of GetObjectList and the position in the object list's group box.
enum ObjectGroup : unsigned {
    kGroupAllObjects = 0,
    kGroupMotorInfo = 1,
    kGroupPositionControl = 4,
    kGroupVoltageControl = 7,
    kGroupBackupParameter = 20,
    kGroupDriveInfo = 22,
    kGroupCount = 23, // ids 0 to 22
};

struct ObjectGroupInfo {
    const char* name;
    Uint32 categoryBit; // 0 for "All Objects"
};

// Texts and bits of the groups, by group id.
extern const std::array<ObjectGroupInfo, kGroupCount> ObjectGroupNames;

// One object-dictionary entry. Name and range are views into static table data; the unit text
// is owned because the program rewrites it.
class CanOpenSdoInfo {
public:
    CanOpenSdoInfo(Uint32 categoryBits, Uint8 readType, Uint8 writeType, Uint16 index,
                   Uint8 subIndex, std::string_view name, std::string unit, std::string_view range,
                   Uint32 reserved1 = 0, Uint32 reserved2 = 0);

    Uint32 m_categoryBits;
    Uint8 m_readType;
    Uint8 m_writeType;
    Uint16 m_access = 0; // set by the table builder once the master list is complete
    Uint16 m_index;
    Uint8 m_subIndex;
    std::string_view m_name;
    std::string m_unit;
    std::string_view m_range;
    Uint32 m_reserved1;
    Uint32 m_reserved2;
};

using SdoInfoList = std::vector<CanOpenSdoInfo>;

namespace drivemodel {

// Sets every entry's access word from its write type.
void setAccessWords(SdoInfoList& master);

// Fills the list of one group (1 to 22) with copies of the master entries that belong to it,
// in master order ("Backup parameter": the motor entries first).
void buildGroupList(unsigned groupId, const SdoInfoList& master, SdoInfoList& group);

// The group whose list GetObjectList returns for an id: 4 and every id above 22 give
// "Position Control".
constexpr unsigned effectiveGroupId(unsigned groupId)
{
    return groupId >= kGroupCount ? unsigned(kGroupPositionControl) : groupId;
}

} // namespace drivemodel
