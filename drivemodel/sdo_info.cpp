#include "drivemodel/sdo_info.h"

#include <utility>

const std::array<ObjectGroupInfo, kGroupCount> ObjectGroupNames = {{
    {"All Objects", 0},
    {"Motor Info", kCatMotorInfo},
    {"Position Sensor Info", kCatPositionSensorInfo},
    {"Unit Info", kCatUnitInfo},
    {"Position Control", kCatPositionControl},
    {"Velocity Control", kCatVelocityControl},
    {"Current Control", kCatCurrentControl},
    {"Voltage Control", kCatVoltageControl},
    {"Homing Mode", kCatHomingMode},
    {"Profile Objects", kCatProfileObjects},
    {"Protection", kCatProtection},
    {"Option Code", kCatOptionCode},
    {"I/O Info", kCatIoInfo},
    {"Current Filter", kCatCurrentFilter},
    {"Velocity Filter", kCatVelocityFilter},
    {"Advanced Control", kCatAdvancedControl},
    {"CIA301", kCatCia301},
    {"CIA402 Object", kCatCia402},
    {"Manufacture Object", kCatManufacturer},
    {"Motion List", kCatMotionList},
    {"Backup parameter", kCatBackup},
    {"Config", kCatConfig},
    {"Drive Info", kCatDriveInfo},
}};

CanOpenSdoInfo::CanOpenSdoInfo(Uint32 categoryBits, Uint8 readType, Uint8 writeType, Uint16 index,
                               Uint8 subIndex, std::string_view name, std::string unit,
                               std::string_view range, Uint32 reserved1, Uint32 reserved2)
    : m_categoryBits(categoryBits), m_readType(readType), m_writeType(writeType), m_index(index),
      m_subIndex(subIndex), m_name(name), m_unit(std::move(unit)), m_range(range),
      m_reserved1(reserved1), m_reserved2(reserved2)
{
}

namespace drivemodel {

void setAccessWords(SdoInfoList& master)
{
    for (CanOpenSdoInfo& entry : master)
        entry.m_access = accessForWriteType(entry.m_writeType);
}

void buildGroupList(unsigned groupId, const SdoInfoList& master, SdoInfoList& group)
{
    group.clear();
    if (groupId == 0 || groupId >= kGroupCount)
        return;
    const Uint32 bit = ObjectGroupNames[groupId].categoryBit;
    auto copyWhere = [&](auto&& keep) {
        for (const CanOpenSdoInfo& entry : master)
            if (keep(entry.m_categoryBits))
                group.push_back(entry);
    };
    if (groupId == kGroupBackupParameter) {
        // The motor constants lead the saved-parameter set.
        copyWhere([](Uint32 bits) { return (bits & kCatBackup) && (bits & kCatMotorInfo); });
        copyWhere([](Uint32 bits) { return (bits & kCatBackup) && !(bits & kCatMotorInfo); });
    } else {
        copyWhere([bit](Uint32 bits) { return (bits & bit) != 0; });
    }
}

} // namespace drivemodel
