/*
 * Turns typed drive operations into object addresses and keeps the object lists of one drive axis.
 * The read and write templates of the class call resolveOperation, which combines the generation's
 * address row with the object's extra-argument rule. A generation's constructor calls
 * buildMasterFromTables, then finishObjectTable, then finishConstruction, since the group lists
 * are copied from the master list. The lists are then handed out by GetObjectList as pointers into
 * this object.
 */
#include "drivemodel/servo_drive_common.h"

#include "drivemodel/object_kind.h"
#include "drivemodel/tables/od_tables.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <string>

namespace drivemodel {

// Indexed by DriveObject, so the order of the elements must follow that enumeration. The second
// macro argument, which the class header uses for writes, expands to nothing here and adds no
// element.
const std::array<ExtraRule, kDriveObjectCount> kDriveObjectRules = {
#define TRELM_RULE(name, type, extra) ExtraRule::extra,
#define TRELM_RULE_SKIP(name, type, extra)
    TRELM_DRIVE_OPERATIONS(TRELM_RULE, TRELM_RULE_SKIP, TRELM_RULE)
#undef TRELM_RULE
#undef TRELM_RULE_SKIP
        ExtraRule::NONE, // MotorPhase
};

std::optional<ResolvedAddress> resolveOperation(const GenerationProfile& profile,
                                                DriveObject object, Uint32 axisIndex,
                                                Uint32 extraArgument)
{
    const auto slot = static_cast<std::size_t>(object);
    if (slot >= kDriveObjectCount)
        return std::nullopt;
    const OperationAddress& row = profile.operations[slot];
    if (!(row.flags & kOpProvided))
        return std::nullopt;
    Uint32 index = row.base;
    Uint32 subIndex = row.subIndex;
    switch (kDriveObjectRules[slot]) {
    case ExtraRule::NONE: break;
    case ExtraRule::ENC:
        if (extraArgument > 1)
            return std::nullopt;
        // Selector 0 takes the base and selector 1 the alternative base, which need not be
        // neighbours.
        index = extraArgument == 0 ? row.base : row.altBase;
        break;
    case ExtraRule::ENTRY:
        if (extraArgument >= profile.motionEntryCount)
            return std::nullopt;
        index = row.base + extraArgument;
        break;
    case ExtraRule::SET:
        if (extraArgument > 3)
            return std::nullopt;
        // Set 0 stands apart: set 1 lies at altBase + 1 and set 3 at altBase + 3, so altBase
        // itself is not addressed by this rule.
        index = extraArgument == 0 ? row.base : row.altBase + extraArgument;
        break;
    case ExtraRule::CHAN:
        if (extraArgument >= row.channelCount)
            return std::nullopt;
        // Channels count from 0 and sub-indexes from 1: channel 5 becomes sub-index 6. The row's
        // own sub-index is not used under this rule.
        subIndex = extraArgument + 1;
        break;
    }
    // The extra argument is applied to the axis 0 index first; the axis offset comes last and is
    // left out for device-wide objects.
    const Uint16 addressed = (row.flags & kOpNoAxisOffset) ? static_cast<Uint16>(index)
                                                           : axisObjectIndex(index, axisIndex);
    return ResolvedAddress{addressed, static_cast<Uint8>(subIndex)};
}

namespace {

// Entries keep their range as a view; computed range texts (download key, motion index range)
// are kept here once for the life of the program.
std::string_view keptText(const std::string& text)
{
    // A set never moves its elements, so a returned view stays valid while later texts are
    // inserted; equal texts share one element. The lock covers drive objects that are built on
    // several threads.
    static std::mutex mutex;
    static std::set<std::string, std::less<>> texts;
    const std::lock_guard lock(mutex);
    return *texts.insert(text).first;
}

} // namespace

} // namespace drivemodel

using namespace drivemodel;

CServoDriveCommon::CServoDriveCommon(const GenerationProfile& profile, int commHandle,
                                     int driveIndex, Uint32 productCode, float firmwareVersion,
                                     Uint32 axisCount, Uint32 axisIndex,
                                     SdoErrorCallbackFn errorCallback)
    : m_profile(profile)
{
    storeIdentity(commHandle, driveIndex, productCode, firmwareVersion, axisCount, axisIndex,
                  errorCallback);
    // One element per axis; an axis index beyond the count still gets its own element.
    const std::size_t elements = std::max<std::size_t>(axisCount, std::size_t(axisIndex) + 1);
    // With 2 axes and axis index 0 this gives 2 elements; with 1 axis and axis index 3 it gives 4,
    // so m_axisIndex is a valid position in each list.
    m_masterList.resize(elements);
    for (auto& group : m_groupLists)
        group.resize(elements);
}

CServoDriveCommon::~CServoDriveCommon() = default;

SdoInfoList* CServoDriveCommon::GetObjectList(unsigned groupId)
{
    const unsigned id = effectiveGroupId(groupId);
    if (id == kGroupAllObjects)
        return &m_masterList[m_axisIndex];
    // Group ids start at 1 and the array at 0. effectiveGroupId has already brought the id down to
    // 22 or less. BuildGroupLists refills the same list, so references to its entries do not
    // outlive a rebuild.
    return &m_groupLists[id - 1][m_axisIndex];
}

SdoInfoList* CServoDriveCommon::GetParameterList() { return GetObjectList(kGroupBackupParameter); }

bool CServoDriveCommon::CheckObjectKind(Uint16 index, Uint8 subIndex, Uint16 kind)
{
    return checkObjectKind(m_profile.generation, m_axisCount, index, subIndex, kind);
}

void CServoDriveCommon::BuildGroupLists()
{
    for (unsigned id = 1; id <= odtables::kGroupCount; ++id)
        buildGroupList(id, m_masterList[m_axisIndex], m_groupLists[id - 1][m_axisIndex]);
}

void CServoDriveCommon::buildMasterFromTables()
{
    SdoInfoList& master = masterListOfAxis();
    if (!master.empty())
        return;
    const auto version = odtables::FirmwareVersion::fromFloat(m_firmwareVersion);
    std::vector<odtables::Entry> entries =
        odtables::buildEntries(m_profile.generation, version, m_axisIndex);
    master.reserve(entries.size());
    // The entries follow the rows whose gate is open, in order: names and literal ranges stay
    // views into the rows.
    auto entry = entries.begin();
    // Rows and entries advance in step: a row with a closed gate has no entry, so it must be
    // skipped without moving the iterator, or later names would be paired with the wrong entries.
    for (const odtables::Row& row : odtables::rows(m_profile.generation)) {
        if (!odtables::gateOpen(row.gate, version))
            continue;
        // A computed range belongs to the local entry vector, which ends with this function, so
        // its view must come from keptText instead.
        const std::string_view range =
            row.rangeRule == odtables::TextRule::Literal ? row.range : keptText(entry->range);
        master.emplace_back(entry->categoryBits, entry->readType, entry->writeType, entry->index,
                            entry->subIndex, row.name, std::move(entry->unit), range);
        ++entry;
    }
}

void CServoDriveCommon::finishObjectTable()
{
    // The access words go first because the group lists copy whole entries.
    setAccessWords(m_masterList[m_axisIndex]);
    BuildGroupLists();
}

void CServoDriveCommon::finishConstruction()
{
    // Fills the list that FindTraceChannel searches later.
    appendTraceChannels(m_profile.generation, m_axisIndex, m_firmwareVersion, m_traceChannels);
    DetectFeatureSet();
    BuildFeedbackList();
}

bool CServoDriveCommon::FindTraceChannel(unsigned signal, Uint32* mapping, Uint32* position)
{
    return findTraceChannel(m_profile.generation, m_axisIndex, m_traceChannels, signal, mapping,
                            position);
}

bool CServoDriveCommon::WriteMotorPhase(const Uint8* value)
{
    if (!value)
        return false;
    // Sent without a delay and through the operation table, so a generation without this object
    // returns false with no write.
    return writeOperation(DriveObject::MotorPhase, 0, *value, 0);
}

Uint16 CServoDriveCommon::GetMotionEntryIndex(int entry)
{
    // The entry is added after the axis offset; it is expected to lie between 0 and
    // motionEntryCount - 1.
    return static_cast<Uint16>(axisObjectIndex(m_profile.motionEntryBase, m_axisIndex)
                               + static_cast<Uint32>(entry));
}
