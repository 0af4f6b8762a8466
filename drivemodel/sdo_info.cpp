/*
 * Constructs object-dictionary entries and derives two things from a complete master list: the
 * access word of each entry and the lists of the groups. Group entries are copies, so
 * setAccessWords has to run before buildGroupList, or the copies keep the access word 0.
 */
#include "drivemodel/sdo_info.h"

#include <algorithm>
#include <utility>

CanOpenSdoInfo::CanOpenSdoInfo(Uint32 categoryBits, Uint8 readType, Uint8 writeType, Uint16 index,
                               Uint8 subIndex, std::string_view name, std::string unit,
                               std::string_view range, Uint32 reserved1, Uint32 reserved2)
    : m_categoryBits(categoryBits), m_readType(readType), m_writeType(writeType), m_index(index),
      m_subIndex(subIndex), m_name(name), m_unit(std::move(unit)), m_range(range),
      m_reserved1(reserved1), m_reserved2(reserved2)
{}

namespace drivemodel {

void setAccessWords(SdoInfoList& master)
{
    for (CanOpenSdoInfo& entry : master)
        entry.m_access = odtables::accessFor(entry.m_writeType);
}

void buildGroupList(unsigned groupId, const SdoInfoList& master, SdoInfoList& group)
{
    // Clearing comes first, so an id without a group list leaves the list empty; `group` must not
    // be the master list itself.
    group.clear();
    if (groupId == 0 || groupId > odtables::kGroupCount)
        return;
    const Uint32 bit = odtables::groupBit(groupId);
    // Sized once: the lists are built for every axis of every drive found.
    group.reserve(static_cast<std::size_t>(
        std::count_if(master.begin(), master.end(),
                      [bit](const CanOpenSdoInfo& e) { return (e.m_categoryBits & bit) != 0; })));
    auto copyWhere = [&](auto&& keep) {
        for (const CanOpenSdoInfo& entry : master)
            if (keep(entry.m_categoryBits))
                group.push_back(entry);
    };
    if (groupId == kGroupBackupParameter) {
        // The motor constants lead the saved-parameter set.
        copyWhere([](Uint32 bits) { return (bits & kCatBackup) && (bits & kCatMotorInfo); });
        // This pass takes exactly the saved entries that the first one left out, so none is copied
        // twice, and each pass keeps the master order.
        copyWhere([](Uint32 bits) { return (bits & kCatBackup) && !(bits & kCatMotorInfo); });
    } else {
        copyWhere([bit](Uint32 bits) { return (bits & bit) != 0; });
    }
}

} // namespace drivemodel
