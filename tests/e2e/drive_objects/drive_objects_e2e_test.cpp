// Drive objects of both generations over the real library against simulated drives that serve
// their generation's dictionary: construction, every named accessor and every typed operation read
// and written back without a single failed access.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "drivelink/include/NvkMotionSdk.h"
#include "drivemodel/firmware_version.h"
#include "drivemodel/generation_profiles.h"
#include "drivemodel/library_bus.h"
#include "drivemodel/servo_drive_v1.h"
#include "drivemodel/servo_drive_v2.h"
#include "drivemodel/tables/od_tables.h"
#include "sim/presets.h"
#include "sim/simulator.h"

namespace {

using drivemodel::DriveObject;
using drivemodel::ExtraRule;

// Failed accesses the drive objects reported, as one line each.
std::mutex g_failuresMutex;
// Guarded by g_failuresMutex. The callback carries no context argument, so lines from all drive
// objects land in this one list, and a test tells them apart only by draining it between steps.
std::vector<std::string> g_failures;

// Passed as the report callback to each drive object that buildDrives creates. It only stores the
// line, so a failed access shows up when a test next calls takeFailures.
void recordFailure(int result, Uint32 abortCode, Uint16 index, Uint8 subIndex, std::string name)
{
    // The line is built before the lock is taken, so the mutex is held only for the push.
    std::ostringstream line;
    // The sub-index is widened to unsigned because a Uint8 would print as a character. The base is
    // sticky on the stream, so it goes back to decimal for the signed result and to hex again for
    // the abort code. No padding is added: 0x06020000 comes out as 0x6020000.
    line << std::hex << std::uppercase << "0x" << index << ":" << unsigned(subIndex) << " \""
         << name << "\" result " << std::dec << result << " abort 0x" << std::hex << abortCode;
    std::lock_guard lock(g_failuresMutex);
    g_failures.push_back(line.str());
}

// Returns the collected lines and leaves the list empty under one lock, so no line is lost or seen
// twice. Calls that ignore the result are there to discard what earlier steps left behind.
std::vector<std::string> takeFailures()
{
    std::lock_guard lock(g_failuresMutex);
    return std::exchange(g_failures, {});
}

// An empty list gives an empty string, so comparing the result with "" both checks that nothing
// failed and prints every failed access when something did.
std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& line : lines)
        text += "  " + line + "\n";
    return text;
}

// A typed operation's read or write with its extra argument; the value travels as its bits.
using TypedRead = std::function<bool(CDeviceManager&, Uint32 extra, Uint32* bits)>;
using TypedWrite = std::function<bool(CDeviceManager&, Uint32 extra, Uint32 bits)>;

// The suffix of these macros is the extra-argument rule named in the operation list, pasted on by
// ADD_READ and ADD_WRITE. Each one puts x where that accessor expects it; the NONE forms drop it,
// which is why the lambdas mark x as maybe_unused.
#define CALL_READ_NONE(d, name, v, x) d.Read##name(&v, 0)
#define CALL_READ_ENC(d, name, v, x) d.Read##name(&v, static_cast<Uint8>(x), 0)
// The motion entry goes before the value, unlike the encoder, parameter set and channel arguments,
// which follow it.
#define CALL_READ_ENTRY(d, name, v, x) d.Read##name(static_cast<Uint16>(x), &v, 0)
#define CALL_READ_SET(d, name, v, x) d.Read##name(&v, static_cast<Uint16>(x), 0)
#define CALL_READ_CHAN(d, name, v, x) d.Read##name(&v, static_cast<Uint8>(x), 0)
#define CALL_WRITE_NONE(d, name, v, x) d.Write##name(v, 0)
#define CALL_WRITE_ENC(d, name, v, x) d.Write##name(v, static_cast<Uint8>(x), 0)
#define CALL_WRITE_ENTRY(d, name, v, x) d.Write##name(static_cast<Uint16>(x), v, 0)
#define CALL_WRITE_SET(d, name, v, x) d.Write##name(v, static_cast<Uint16>(x), 0)
#define CALL_WRITE_CHAN(d, name, v, x) d.Write##name(v, static_cast<Uint8>(x), 0)

// Either function may be empty when the list gives the object no such access, so test for it
// before calling. writeOnly permits a write that no read has supplied a value for.
struct TypedAccess {
    TypedRead read;
    TypedWrite write;
    bool writeOnly = false;
};

// Built by expanding the operation list. The read and the write of one object meet in the same map
// entry because both go through operator[] with the same key.
std::map<DriveObject, TypedAccess> typedAccesses()
{
    std::map<DriveObject, TypedAccess> all;
// The value passes through the unsigned type of its own width, so a negative one is not
// sign-extended: an Int16 of -2 travels as 0xFFFE, not 0xFFFFFFFE.
#define ADD_READ(name, type, extra)                                                                \
    all[DriveObject::name].read = [](CDeviceManager& d, [[maybe_unused]] Uint32 x, Uint32* bits) { \
        type v{};                                                                                  \
        const bool ok = CALL_READ_##extra(d, name, v, x);                                          \
        *bits = static_cast<Uint32>(static_cast<std::make_unsigned_t<type>>(v));                   \
        return ok;                                                                                 \
    };
// Narrowing to the operation's type undoes the widening of the read: 0xFFFE becomes -2 again for a
// 16-bit signed value, so the drive gets back what it sent.
#define ADD_WRITE(name, type, extra)                                                               \
    all[DriveObject::name].write = [](CDeviceManager& d, [[maybe_unused]] Uint32 x, Uint32 bits) { \
        const auto v = static_cast<type>(bits);                                                    \
        return CALL_WRITE_##extra(d, name, v, x);                                                  \
    };
#define ADD_WRITE_ONLY(name, type, extra)                                                          \
    ADD_WRITE(name, type, extra) all[DriveObject::name].writeOnly = true;
    TRELM_DRIVE_OPERATIONS(ADD_READ, ADD_WRITE, ADD_WRITE_ONLY)
#undef ADD_READ
#undef ADD_WRITE
#undef ADD_WRITE_ONLY
    all[DriveObject::MotorPhase].write = [](CDeviceManager& d, Uint32, Uint32 bits) {
        // WriteMotorPhase takes its value by address, which the ADD_WRITE form cannot express, so
        // this entry is filled in by hand. The local outlives the call it is passed to.
        const auto phase = static_cast<Uint8>(bits);
        return d.WriteMotorPhase(&phase);
    };
    all[DriveObject::MotorPhase].writeOnly = true;
    return all;
}

// The extra arguments an operation takes on a generation: both encoder selectors, the first and
// last motion entry, all parameter sets, every channel.
std::vector<Uint32> extraArguments(const drivemodel::GenerationProfile& profile, DriveObject object)
{
    // Both this table and kDriveObjectRules are indexed by the enumerator's number, so their rows
    // must stay in the order of DriveObject.
    const auto& row = profile.operations[static_cast<std::size_t>(object)];
    switch (drivemodel::kDriveObjectRules[static_cast<std::size_t>(object)]) {
    case ExtraRule::NONE: return {0};
    case ExtraRule::ENC: return {0, 1};
    // Entries count from 0, so a profile with 16 motion entries gives 0 and 15.
    case ExtraRule::ENTRY: return {0, static_cast<Uint32>(profile.motionEntryCount - 1)};
    case ExtraRule::SET: return {0, 1, 2, 3};
    // A channel count of 0 gives an empty list, and the object is then not accessed at all.
    case ExtraRule::CHAN: {
        std::vector<Uint32> channels;
        for (Uint32 c = 0; c < row.channelCount; ++c)
            channels.push_back(c);
        return channels;
    }
    }
    return {};
}

// Every named accessor: reads, and writes of the value read (write-only objects get 0).
void accessNamedObjects(CDeviceManager& d)
{
    // Receives the text reads; its content is not looked at. Results are mostly ignored in this
    // function because failed accesses reach the test through recordFailure.
    std::string text;
// The write happens only after a successful read, so a failed read never puts the zero of v into
// the drive.
#define NAMED_RW(name, type)                                                                       \
    {                                                                                              \
        type v{};                                                                                  \
        if (d.Read##name(&v, 0))                                                                   \
            d.Write##name(v, 0);                                                                   \
    }
#define NAMED_RO(name, type)                                                                       \
    {                                                                                              \
        type v{};                                                                                  \
        d.Read##name(&v, 0);                                                                       \
    }
#define NAMED_WO(name, type) d.Write##name(type{}, 0);
#define NAMED_RO_NODELAY(name, type)                                                               \
    {                                                                                              \
        type v{};                                                                                  \
        d.Read##name(&v);                                                                          \
    }
#define NAMED_WO_NODELAY(name, type) d.Write##name(type{});
#define NAMED_TEXT(name, type) d.Read##name(&text);
#define NAMED_STATUS(name, type) NAMED_RO(name, type)
#define NAMED_CHANNEL_MAP(name, type)                                                              \
    for (Uint8 channel = 0; channel < 4; ++channel)                                                \
        d.Write##name(type{}, channel, 0);
#define NAMED_TRIGGER_MODE(name, type) NAMED_RW(name, type)
#define NAMED_UNIT(name, type) NAMED_RW(name, type)
// The firmware download objects take writes only in the download's order (key, size, erase,
// start, data), which the firmware tests cover: here they are only read.
#define NAMED_ACCESS(name, index, sub, type, label, form)                                          \
    if ((index) != 0x1FFF || !std::string_view(#form).starts_with("WO")) {                         \
        NAMED_##form(name, type)                                                                   \
    }
    // The form column picks the NAMED_ macro by pasting, and its spelling is also tested as text,
    // so "WO" and "WO_NODELAY" both count as write-only. That test runs at run time: the excluded
    // writes at index 0x1FFF must still compile.
    TRELM_NAMED_OBJECTS(NAMED_ACCESS)
#undef NAMED_ACCESS
#undef NAMED_RW
#undef NAMED_RO
#undef NAMED_WO
#undef NAMED_RO_NODELAY
#undef NAMED_WO_NODELAY
#undef NAMED_TEXT
#undef NAMED_STATUS
#undef NAMED_CHANNEL_MAP
#undef NAMED_TRIGGER_MODE
#undef NAMED_UNIT
}

// Every typed operation the generation has, over its extra arguments: read, then the value written
// back; write-only operations write 0. Objects that the drive object's own list leaves out (closed
// firmware gates, analog channels the drive lacks) are skipped: there the drive rightly aborts.
// Returns how many accesses succeeded.
int accessTypedObjects(CDeviceManager& d, const drivemodel::GenerationProfile& profile)
{
    // Built once and shared by all drives and tests, which works because the lambdas capture
    // nothing and take the drive as an argument.
    static const auto accesses = typedAccesses();
    std::set<std::pair<Uint16, Uint8>> listed;
    for (const auto& info : *d.GetObjectList(0))
        listed.emplace(info.m_index, info.m_subIndex);
    int succeeded = 0;
    for (const auto& [object, access] : accesses) {
        for (const Uint32 extra : extraArguments(profile, object)) {
            // An operation is skipped only when it resolves to an address that the drive's list
            // lacks. When nothing resolves, the call is still made and counts only if it succeeds.
            const auto address =
                drivemodel::resolveOperation(profile, object, d.AxisIndex(), extra);
            if (address && !listed.count({address->index, address->subIndex}))
                continue;
            // Stays 0 for write-only operations, which makes 0 the value they write.
            Uint32 bits = 0;
            // Starts true only for write-only operations; for the others the outcome of the read
            // replaces it, so nothing is written back after a failed read.
            bool canWrite = access.writeOnly;
            if (access.read) {
                canWrite = access.read(d, extra, &bits);
                // The bool adds 0 or 1. An object with both accesses and two encoder selectors
                // thus adds up to 4.
                succeeded += canWrite;
            }
            if (canWrite && access.write)
                succeeded += access.write(d, extra, bits);
        }
    }
    return succeeded;
}

// The version text feeds both sides: the simulated node reports it, and buildDrives parses it for
// the drive objects, so the two agree on which objects exist.
struct NodeCase {
    const char* label;
    const char* preset; // the simulator's drive preset: generation and axes by product code
    const char* version;
    const char* deviceName;
};

// Lets GoogleTest print a parameter by its label instead of as raw bytes.
std::ostream& operator<<(std::ostream& out, const NodeCase& c) { return out << c.label; }

// Presets of both generations at several firmware versions, from the oldest gates to the newest.
const NodeCase kCases[] = {
    {"FirstGeneration_0_1056", "gen1", "0.1056", "SimServo"},
    {"FirstGeneration_0_1079", "gen1", "0.1079", "SimServo_FS00A5"},
    {"FirstGeneration_0_1088", "gen1", "0.1088", "SimServo"},
    {"SecondGeneration_0_2016", "gen2", "0.2016", "SimServo"},
    {"SecondGenerationTwoAxes_0_2039", "gen2x2", "0.2039", "SimServo_FS80A5"},
    {"SecondGenerationThreeAxes_0_2061", "gen2x3", "0.2061", "SimServo"},
    {"SecondGenerationFourAxes_0_207", "gen2x4", "0.207", "QR4X_D024_FS00FD"},
    {"SecondGenerationFourAxes_0_20735", "gen2x4", "0.20735", "SimServo_FS00A5"},
};

// Each test gets its own simulator, TCP connection and temporary directory. The drive bus and the
// environment variable are process-wide, so these tests cannot run side by side in one process.
class DriveObjectsAgainstSimulator : public ::testing::TestWithParam<NodeCase> {
protected:
    static constexpr int kNode = 3;

    void SetUp() override
    {
        // mkdtemp overwrites the X characters in place, so this has to be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/trelm-e2e-drive-objects-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        setenv("TRELM_VCAN_DIR", dir.c_str(), 1);
        const NodeCase& c = GetParam();
        const auto preset = drivesim::findDrivePreset(c.preset);
        ASSERT_TRUE(preset) << c.preset;
        productCode = preset->productCode;
        drivesim::NodeConfig config;
        config.id = kNode;
        config.productCode = productCode;
        config.softwareVersion = c.version;
        config.deviceName = c.deviceName;
        config.dictionary = drivesim::DictionaryKind::Tables;
        sim.addNode(config);
        sim.setManualClock(true);
        // Port 0 lets the system choose a free port; tcpPort() supplies the chosen one for the
        // open below.
        sim.serveTcp("127.0.0.1", 0);
        sim.start();
        handle = nvkc_OpenCommTcpSock("127.0.0.1", sim.tcpPort(), kNode, kNode);
        ASSERT_GE(handle, 0);
        // The lambda reads handle through this fixture, so the bus must not outlive it; TearDown
        // clears both the bus and the handle provider.
        drivemodel::installLibraryDriveBus([this] { return handle; });
        takeFailures();
    }

    void TearDown() override
    {
        // TearDown also runs after a failed assertion in SetUp, when handle may still be negative.
        // The connection is closed while the simulator is still serving it.
        if (handle >= 0)
            nvkc_CloseComm(handle);
        drivemodel::setDriveBus(nullptr);
        drivemodel::setAppConnectionHandleProvider(nullptr);
        sim.stop();
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of TearDown.
        std::filesystem::remove_all(dir, ec);
    }

    // The drive objects of the node, built as the program builds them.
    std::vector<std::unique_ptr<CDeviceManager>> buildDrives()
    {
        const NodeCase& c = GetParam();
        const auto layout = odtables::layoutForProductCode(productCode);
        const float firmware = drivemodel::parseFirmwareVersion(c.version);
        std::vector<std::unique_ptr<CDeviceManager>> drives;
        // One object per axis, all on the same connection and drive 0 and differing only in the
        // axis number, so a four-axis product gives four objects.
        for (Uint32 axis = 0; axis < layout.axisCount; ++axis) {
            if (layout.generation == odtables::Generation::First)
                drives.push_back(CServoDriveV1::create(handle, 0, productCode, firmware,
                                                       layout.axisCount, axis, &recordFailure));
            else
                drives.push_back(CServoDriveV2::create(handle, 0, productCode, firmware,
                                                       layout.axisCount, axis, &recordFailure));
        }
        return drives;
    }

    drivesim::Simulator sim;
    std::string dir;
    Uint32 productCode = 0;
    int handle = -1;
};

TEST_P(DriveObjectsAgainstSimulator, ConstructionReadsTheDeviceNameAndFeatureTag)
{
    const auto drives = buildDrives();
    // Without this an empty list would let the loop below pass with nothing checked.
    ASSERT_FALSE(drives.empty());
    EXPECT_EQ(joined(takeFailures()), "");
    for (const auto& d : drives) {
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->m_deviceName, GetParam().deviceName);
        ASSERT_NE(d->GetObjectList(0), nullptr);
        EXPECT_FALSE(d->GetObjectList(0)->empty());
    }
}

TEST_P(DriveObjectsAgainstSimulator, EveryNamedAccessorReadsAndWritesWithoutAbort)
{
    const auto drives = buildDrives();
    takeFailures();
    for (const auto& d : drives) {
        accessNamedObjects(*d);
        // Draining inside the loop ties each failure to the axis that caused it.
        EXPECT_EQ(joined(takeFailures()), "") << "axis " << d->AxisIndex();
    }
}

TEST_P(DriveObjectsAgainstSimulator, EveryTypedOperationReadsAndWritesWithoutAbort)
{
    // Write-only operations write 0, which the target motion index's range does not hold.
    sim.withNode(kNode, [](drivesim::Node& n) { n.setCheckRanges(false); });
    const auto drives = buildDrives();
    takeFailures();
    const auto generation = odtables::layoutForProductCode(productCode).generation;
    const auto& profile = drivemodel::profileFor(generation);
    for (const auto& d : drives) {
        // Guards against a hollow pass: if most operations were skipped, no failure would be
        // recorded and the check below would still succeed. Reads and writes count separately.
        EXPECT_GT(accessTypedObjects(*d, profile), 100) << "axis " << d->AxisIndex();
        EXPECT_EQ(joined(takeFailures()), "") << "axis " << d->AxisIndex();
    }
}

// The label becomes part of the test name, where GoogleTest accepts only letters, digits and
// underscores, hence 0_1056 for version 0.1056. Labels must also be unique.
INSTANTIATE_TEST_SUITE_P(Presets, DriveObjectsAgainstSimulator, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.label); });

// A device name longer than the text reads' buffer.
class DriveObjectsWithALongName : public DriveObjectsAgainstSimulator {};
// An access the drive refuses because its firmware does not have the object.
class DriveObjectsOnOldFirmware : public DriveObjectsAgainstSimulator {};

// The name has 75 characters and its tag starts after the first 68, so a cut at 68 or earlier
// removes the whole tag.
const NodeCase kLongName{
    "LongDeviceName", "gen2x2", "0.20735",
    "A device name well beyond sixty-four bytes, so the read must cut it _FS00A5"};
const NodeCase kOldFirmware{"OldFirmware", "gen2x2", "0.2016", "SimServo"};

TEST_P(DriveObjectsWithALongName, LongDeviceNameIsCutAtTheBufferWithoutAReport)
{
    const auto drives = buildDrives();
    // Cutting the text must not count as a failed access, so construction has to leave the list
    // empty.
    EXPECT_EQ(joined(takeFailures()), "");
    for (const auto& d : drives) {
        EXPECT_EQ(d->m_deviceName,
                  std::string(GetParam().deviceName).substr(0, drivemodel::kTextReadCapacity));
        EXPECT_EQ(d->m_featureWord, 0u) << "the tag lies beyond the cut";
    }
}

TEST_P(DriveObjectsOnOldFirmware,
       AnObjectTheFirmwareLacksIsReportedOnceWithItsAxisIndexAndAbortCode)
{
    const auto drives = buildDrives();
    // Fatal, because drives[1] is used below.
    ASSERT_EQ(drives.size(), 2u);
    takeFailures();
    Uint32 pitch = 0;
    EXPECT_FALSE(drives[1]->ReadMagnetPitch(&pitch, 0));
    const auto failures = takeFailures();
    ASSERT_EQ(failures.size(), 1u);
    // The second axis is read, so the line must carry that axis's own index, 0x2806. The abort
    // code is 0x06020000, object does not exist, printed without its leading zero.
    EXPECT_EQ(failures[0], "0x2806:0 \"Magnet Pitch\" result -1000 abort 0x6020000");
}

// The derived fixtures add nothing, but as suites of their own they run only the tests declared on
// them, with this one case, and not the tests of the base fixture.
INSTANTIATE_TEST_SUITE_P(Edge, DriveObjectsWithALongName, ::testing::Values(kLongName),
                         [](const auto& info) { return std::string(info.param.label); });
INSTANTIATE_TEST_SUITE_P(Edge, DriveObjectsOnOldFirmware, ::testing::Values(kOldFirmware),
                         [](const auto& info) { return std::string(info.param.label); });

} // namespace
