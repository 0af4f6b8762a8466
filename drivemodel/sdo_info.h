#pragma once
// Object-dictionary entries of a drive, their value types, access words and groups.

#include "drivemodel/drive_types.h"
#include "drivemodel/tables/od_types.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

// Value type codes of an entry's read and write type (odtables::kNotWritable, kInt8, ...
// kString) and its access word (odtables::kAccessReadOnly, kAccessReadWrite).
using ObjectDataType = odtables::DataType;
using ObjectAccess = Uint16;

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
// Ids 1 to odtables::kGroupCount have a group list; 0 is the master list.
enum ObjectGroup : unsigned {
    kGroupAllObjects = 0,
    kGroupMotorInfo = 1,
    kGroupPositionControl = 4,
    kGroupVoltageControl = 7,
    kGroupBackupParameter = 20,
    kGroupDriveInfo = 22,
};

// Texts and bits of the groups, by group id.
inline constexpr const auto& ObjectGroupNames = odtables::kGroups;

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
    return groupId > odtables::kGroupCount ? unsigned(kGroupPositionControl) : groupId;
}

} // namespace drivemodel
