/*
 * Holds one connection to the drives and the drive objects built over it. Opening takes two steps:
 * OpenConnection needs no session and returns a handle, which Attach takes to count the nodes,
 * build the drive list and only then let the link gate watch. Once the gate marks the link lost,
 * reads are refused and enables stop, while servo off and writes by index still go out. The drive
 * list, the selected index, its node and its object table describe one state and are changed
 * together, with the old objects detached before they are let go. A command looks up the selected
 * drive object when it starts and holds a shared reference while it works.
 */
#include "app/session/drive_session.h"

#include "app/session/axis_safety.h"
#include "app/session/comm_library.h"
#include "app/session/session_log.h"
#include "drivemodel/cia402_words.h"
#include "drivemodel/device_manager.h"
#include "drivemodel/drive_bus.h"
#include "drivemodel/firmware_version.h"
#include "drivemodel/servo_drive_v1.h"
#include "drivemodel/servo_drive_v2.h"
#include "drivemodel/tables/od_tables.h"
#include "platform/sys/clock.h"

#include <algorithm>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>

namespace app::session {

namespace {

namespace cia402 = drivemodel::cia402;

// Both the buffer size and the most bytes kept of a version text; 16 bits wide because the library
// takes the length through a uint16_t pointer.
constexpr uint16_t kVersionCapacity = 64;

// Empty means the real sleep. It is shared by the whole program, not kept per session, and
// servoSleep looks at it on each call.
std::function<void(int)> g_servoSleep;

// Reads the software version text with a bounded buffer; empty when the read failed.
std::optional<std::string> readVersionText(int handle, uint32_t node)
{
    // The text is built from the returned length, not from a terminator, so one that fills all 64
    // bytes needs no closing zero.
    char buffer[kVersionCapacity] = {};
    uint16_t length = kVersionCapacity;
    uint32_t abort = 0;
    if (commLibrary().ReadStringObject(handle, node, 0x100A, 0, buffer, &length, &abort, 0) < 0)
        return std::nullopt;
    // Caps the copy at the buffer: a reported length of 80 would still copy 64 bytes.
    return std::string(buffer, length <= kVersionCapacity ? length : kVersionCapacity);
}

// An optional keeps a product code of 0 that was really read apart from a failed read;
// BuildDriveList lists the node as unknown only for the latter.
std::optional<uint32_t> readProductCode(int handle, uint32_t node)
{
    uint32_t code = 0;
    uint32_t abort = 0;
    if (commLibrary().Read(handle, node, 0x1018, 2, &code, &abort, 0) < 0)
        return std::nullopt;
    return code;
}

// An identity read, once more when the first attempt failed.
template <class Read> auto readTwice(Read read)
{
    // Only an empty optional triggers the second attempt; a value of 0 or an empty text counts as
    // read. The second result is returned as it is, so empty means that both attempts failed.
    auto value = read();
    return value ? value : read();
}

// Appends the drive objects of a device at a node: one for a first-generation drive, one per
// axis of a second-generation one, as its product code says.
template <class List> void appendDrives(List& drives, int handle, int node, uint32_t code,
                                        float firmware, SdoErrorCallbackFn callback)
{
    // The layout gives both the class and the number of objects: a second-generation product with
    // two axes adds two objects for the same node, with a = 0 and then 1. A first-generation
    // object is created as axis 0 of 1.
    const odtables::DeviceLayout layout = odtables::layoutForProductCode(code);
    for (unsigned a = 0; a < layout.axisCount; ++a) {
        std::unique_ptr<CDeviceManager> d;
        if (layout.generation == odtables::Generation::First)
            d = CServoDriveV1::create(handle, node, code, firmware, 1, 0, callback);
        else
            d = CServoDriveV2::create(handle, node, code, firmware, layout.axisCount, a, callback);
        // Null results are left out because Select, PollStatus and UnansweredTransfers dereference
        // the list's entries without a check.
        if (d)
            drives.push_back(std::move(d));
    }
}

// Moves sole ownership into shared references, in the same order; the list order carries meaning,
// since SelectedDeviceAxes counts back from an index to its device's first axis.
std::vector<DriveRef> shared(std::vector<std::unique_ptr<CDeviceManager>> drives)
{
    std::vector<DriveRef> out;
    out.reserve(drives.size());
    for (auto& d : drives)
        out.emplace_back(std::move(d));
    return out;
}

} // namespace

void setServoSleep(std::function<void(int)> sleep) { g_servoSleep = std::move(sleep); }

void servoSleep(int ms)
{
    if (g_servoSleep)
        g_servoSleep(ms);
    else
        trelm::sys::sleepMs(ms);
}

int OpenConnection(CommLibrary& lib, const OpenRequest& r)
{
    switch (r.kind) {
    case drivemodel::kLinkSerial:
        // The library takes the port's device path; a Windows-style "\\.\" prefix is also
        // accepted.
        return lib.OpenCommSerial(r.channel.c_str(), r.baudrate, 8, 0, 0, 0, r.firstNodeId,
                                  r.lastNodeId);
    // The CAN kinds share one call; the number of the kind tells the library which adapter is
    // meant.
    case drivemodel::kLinkKvaserCan:
    case drivemodel::kLinkPeakCan:
    case drivemodel::kLinkCan3:
    case drivemodel::kLinkCan4:
        // The chosen channel's text: its leading number selects a Kvaser-kind channel.
        return lib.OpenCommCan(static_cast<uint8_t>(drivemodel::LinkKindNumber(r.kind)),
                               r.channel.c_str(), r.bitrateIndex, 0, 0, 0, r.firstNodeId,
                               r.lastNodeId);
    case drivemodel::kLinkTcp:
        // The port is narrowed to 16 bits, so the request must hold 0 to 65535: 65537 would arrive
        // as 1.
        return lib.OpenCommTcpSock(r.ipAddress.c_str(), static_cast<uint16_t>(r.tcpPort),
                                   r.firstNodeId, r.lastNodeId);
    }
    // A kind without a case above opens nothing, and Attach takes the negative value as a failed
    // open.
    return -1;
}

// The link gate: it refuses once the link is marked lost, and from the built drive list on a
// transfer nobody answered marks it so. Drive objects hold it, and a detached one never asks.
class DriveSession::Gate final : public drivemodel::LinkGate {
public:
    bool Refuses() const override { return lost; }
    void NoteUnanswered() override
    {
        if (watching)
            lost = true;
    }
    // A disconnect or a new connection.
    void Reset() { watching = lost = false; }

    // Governs NoteUnanswered only: while it is false, an unanswered transfer reported to the gate
    // changes nothing. LinkLost sets the other flag directly, whatever this one says.
    bool watching = false;
    bool lost = false;
};

// The handle starts at -1, which connected() reads as no connection. The gate is shared because a
// detached drive object kept by a handler may still hold it after the session is gone.
DriveSession::DriveSession()
    : m_handle(std::make_shared<std::atomic<int>>(-1)), m_gate(std::make_shared<Gate>())
{}

// Detaches the drive objects for the sake of handlers that still hold one. The library connection
// is not closed here; that is Close's part.
DriveSession::~DriveSession() { releaseDrives(); }

// ---- Connection ----

bool DriveSession::Close()
{
    m_gate->Reset();
    if (handle() < 0)
        return false;
    // The library gets the handle while it is still stored. After that the shared handle reads -1
    // before the drive objects are let go.
    commLibrary().CloseComm(handle());
    setHandle(-1);
    Clear();
    return true;
}

// With handle 3 held, passing 4 or -1 closes 3 first; passing 3 again keeps it open and only
// starts the drive list and the link state anew.
void DriveSession::takeHandle(int handle)
{
    // A connection the session holds is never dropped without its close.
    if (this->handle() >= 0 && this->handle() != handle)
        commLibrary().CloseComm(this->handle());
    // The old objects are detached before the new handle is stored, so none of them can run a
    // transfer over the new connection.
    Clear();
    setHandle(handle);
    m_gate->Reset();
}

bool DriveSession::Attach(int handle, drivemodel::LinkKind kind)
{
    takeHandle(handle);
    m_connectionKind = kind;
    m_nodeCount = 0;
    if (handle < 0)
        return false;
    CommLibrary& lib = commLibrary();
    // Zero is the library's success here. Leaving at this point keeps the drive list empty and the
    // gate not watching, though the handle stays stored.
    if (lib.GetNumberOfAxes(handle, &m_nodeCount) != 0 || m_nodeCount == 0)
        return false;
    if (kind != drivemodel::kLinkSerial) {
        // Object 0x1017 is the producer heartbeat time, and 0 switches the heartbeat off. The
        // result is not looked at: a drive that refuses the write is still scanned.
        for (unsigned i = 0; i < static_cast<unsigned>(m_nodeCount); ++i) {
            uint32_t abort = 0;
            lib.Write<uint16_t>(handle, i, 0x1017, 0, 0, &abort, 0);
        }
    }
    BuildDriveList();
    // The scan's reads and their retry are behind: from here on the first transfer nobody
    // answered marks the link lost.
    m_gate->watching = true;
    return true;
}

void DriveSession::AttachDrives(int handle, drivemodel::LinkKind kind,
                                std::vector<std::unique_ptr<CDeviceManager>> drives)
{
    takeHandle(handle);
    m_connectionKind = kind;
    ReplaceDrives(std::move(drives));
    // The objects come ready built, so watching starts at once. With a negative handle it stays
    // off, as there is no link to lose.
    m_gate->watching = handle >= 0;
}

// ---- The drive list ----

void DriveSession::BuildDriveList()
{
    CommLibrary& lib = commLibrary();
    const int h = handle();
    if (lib.GetNumberOfAxes(h, &m_nodeCount) == 0 && m_nodeCount == 0)
        return;
    m_unknownNodes.clear();
    for (unsigned i = 0; i < static_cast<unsigned>(m_nodeCount); ++i) {
        const int node = static_cast<int>(i);
        // Without its product code and software version a node's generation, axes and objects
        // are unknown: it gets no drive object rather than a guessed one.
        auto unknown = [&](const char* unread) {
            // The id starts at 0 and GetId's result is not checked: the node is listed as unknown
            // even when its id cannot be read.
            int id = 0;
            uint32_t abort = 0;
            lib.GetId(h, i, &id, &abort);
            m_unknownNodes.push_back({node, id, unread});
        };
        const auto code = readTwice([&] { return readProductCode(h, i); });
        if (!code) {
            unknown("product code");
            continue;
        }
        uint32_t revision = 0;
        uint32_t abort = 0;
        lib.Read(h, i, 0x1018, 3, &revision, &abort, 0);
        const auto version = readTwice([&] { return readVersionText(h, i); });
        if (!version) {
            unknown("software version");
            continue;
        }
        // Indices in the list are not node positions: a two-axis node 0 and a one-axis node 1 fill
        // indices 0, 1 and 2. Were node 0 unknown, node 1's drive would stand at index 0.
        appendDrives(m_drives, h, node, *code, drivemodel::parseFirmwareVersion(*version),
                     m_errorCallback);
    }
    // Select sets the table again only when the list has an entry; with no drives it has to stay
    // null.
    m_curObjectTable = nullptr;
    gateDrives();
    // The first drive object may belong to a later node when the first one is unknown.
    Select(0);
}

// Has to follow each filling of the list: an object without the gate would not be refused on a
// lost link, nor could it report an unanswered transfer there.
void DriveSession::gateDrives()
{
    for (const DriveRef& d : m_drives)
        if (d)
            d->SetLinkGate(m_gate);
}

void DriveSession::releaseDrives()
{
    // Detaching comes before the clear because dropping the session's reference does not destroy
    // an object that a handler still holds.
    for (const DriveRef& d : m_drives) {
        if (d)
            d->Detach();
    }
    m_drives.clear();
}

// The handle, the link kind, the gate and the jobs' device holds are left as they are; a caller
// that changes the connection sees to those it needs.
void DriveSession::Clear()
{
    releaseDrives();
    m_unknownNodes.clear();
    m_nodeCount = 0;
    m_curDrive = 0;
    m_curNode = 0;
    m_curObjectTable = nullptr;
}

void DriveSession::ReplaceDrives(std::vector<std::unique_ptr<CDeviceManager>> drives)
{
    m_curObjectTable = nullptr;
    releaseDrives();
    m_drives = shared(std::move(drives));
    gateDrives();
    m_unknownNodes.clear();
    // One device per drive object of a first axis, as the scan counts its nodes.
    m_nodeCount = static_cast<int>(std::count_if(
        m_drives.begin(), m_drives.end(), [](const auto& d) { return d && d->AxisIndex() == 0; }));
    // Select changes nothing when the list is empty, so without these resets an empty replacement
    // would keep the old index and node.
    m_curDrive = 0;
    m_curNode = 0;
    // The selection takes the first drive object's own node and object table.
    Select(0);
}

void DriveSession::ReplaceDrivesFromFile(uint32_t productCode, float firmwareVersion)
{
    // The objects in use are let go before their replacements are built.
    m_curObjectTable = nullptr;
    releaseDrives();
    std::vector<std::unique_ptr<CDeviceManager>> drives;
    // All objects are built for node 0, so the model counts as one device: a two-axis product
    // gives axis indices 0 and 1, and ReplaceDrives counts only the first. A layout without axes
    // leaves the list empty.
    appendDrives(drives, handle(), 0, productCode, firmwareVersion, m_errorCallback);
    ReplaceDrives(std::move(drives));
}

bool DriveSession::Select(int index)
{
    // A refused index leaves the previous selection in place. On an empty list even 0 is refused,
    // which lets the builders call Select(0) without looking first.
    if (index < 0 || static_cast<std::size_t>(index) >= m_drives.size())
        return false;
    m_curDrive = index;
    m_curNode = m_drives[static_cast<std::size_t>(index)]->DriveIndex();
    m_curObjectTable = m_drives[static_cast<std::size_t>(index)]->GetObjectList(0);
    return true;
}

DriveRef DriveSession::SelectedDrive() const
{
    // The index is 0 with an empty list too, so this range check is what tells that there is no
    // drive.
    if (m_curDrive < 0 || static_cast<std::size_t>(m_curDrive) >= m_drives.size())
        return nullptr;
    return m_drives[static_cast<std::size_t>(m_curDrive)];
}

// Relies on the axes of a device standing side by side, axis 0 first. With two devices of two axes
// each and index 3 selected, the axis index is 1, so first is 3 - 1 = 2 and the result is {2, 2}.
std::pair<std::size_t, std::size_t> DriveSession::SelectedDeviceAxes() const
{
    const DriveRef drive = SelectedDrive();
    if (!drive)
        return {0, 0};
    const auto selected = static_cast<std::size_t>(m_curDrive);
    // Limits the axis index so that the unsigned subtraction below cannot wrap: index 0 selected
    // with an axis index of 1 gives first = 0.
    const std::size_t axis = drive->AxisIndex() <= selected ? drive->AxisIndex() : selected;
    const std::size_t first = selected - axis;
    std::size_t count = drive->m_axisCount;
    // A drive object can claim more axes than the list holds: first = 2 and 4 axes in a list of 5
    // are cut to 3.
    if (first + count > m_drives.size())
        count = m_drives.size() - first;
    return {first, count};
}

DeviceTarget DriveSession::SelectedTarget() const
{
    DeviceTarget target;
    target.axis = SelectedDrive();
    if (!target.axis)
        return target;
    target.node = m_curNode;
    const auto [first, count] = SelectedDeviceAxes();
    // Copies the references, not the indices, so a later selection or a new drive list does not
    // change the target; after a new list its objects are merely detached.
    target.axes.assign(m_drives.begin() + static_cast<std::ptrdiff_t>(first),
                       m_drives.begin() + static_cast<std::ptrdiff_t>(first + count));
    return target;
}

SessionSnapshot DriveSession::Snapshot() const
{
    return {handle(), m_connectionKind, m_nodeCount, m_curNode, m_curDrive};
}

// ---- A link that fell silent ----

void DriveSession::LinkLost()
{
    // Without a connection nothing is marked, so an offline model cannot end up with a lost link.
    if (connected())
        m_gate->lost = true;
}

bool DriveSession::linkLost() const { return m_gate->lost; }

// A failure that carries an abort code is an answer from the drive and leaves the link as it is.
// Unlike noteRead, this marks the link even when the gate is not watching yet.
bool DriveSession::LinkLostBy(int result, uint32_t abortCode)
{
    if (drivemodel::Unanswered(result, abortCode))
        LinkLost();
    return linkLost();
}

uint64_t DriveSession::UnansweredTransfers() const
{
    // Sums over the present list, so two totals can be compared only while that list stays the
    // same.
    uint64_t count = 0;
    for (const auto& drive : m_drives)
        count += drive->UnansweredTransfers();
    return count;
}

bool LinkWatch::Lost()
{
    // If the total was 5 when the watch was made and is 6 now, the link is marked lost. A link
    // already lost is reported without counting.
    if (!m_session.linkLost() && m_session.UnansweredTransfers() != m_start)
        m_session.LinkLost();
    return m_session.linkLost();
}

// ---- Status poll ----

void DriveSession::PollStatus(StatusReading& r)
{
    // The three values are not reset here and keep their earlier content when the poll stops
    // early, so the caller has to look at selectedRead before using them.
    r.linkLost = false;
    r.selectedRead = false;
    r.lastResult = 0;
    LinkWatch link(*this);
    for (const auto& drive : m_drives) {
        // Each check judges the read before it: with four drives and the second silent, the check
        // ahead of the third ends the poll, and two drives are not asked.
        if ((r.linkLost = link.Lost()))
            return;
        uint16_t status = 0;
        // Only the result is kept, and the next drive's overwrites it; the statusword to show is
        // read again below from the selected drive.
        r.lastResult = drive->ReadStatusWord(&status, 0);
    }
    const DriveRef drive = SelectedDrive();
    // Also catches an unanswered read of the last drive, which no check inside the loop follows.
    if ((r.linkLost = link.Lost()) || !drive)
        return;
    r.statusWord = drivemodel::ReadValue(*drive, &CDeviceManager::ReadStatusWord, 0);
    if ((r.linkLost = link.Lost()))
        return;
    r.temperature = drivemodel::ReadValue(*drive, &CDeviceManager::ReadTemperature, 0);
    if ((r.linkLost = link.Lost()))
        return;
    r.dcLinkVoltage = drivemodel::ReadValue(*drive, &CDeviceManager::ReadDcLinkVoltage, 0);
    r.linkLost = link.Lost();
    // True says that the link held through all the reads, not that each gave a value: one the
    // drive refused is unread in its own field.
    r.selectedRead = !r.linkLost;
}

uint16_t DriveSession::SelectedErrorCode()
{
    const DriveRef drive = ConnectedDrive();
    uint16_t code = 0;
    // Has to be made before the read; made after it, the start count would already include the
    // failure.
    LinkWatch link(*this);
    const bool read = drive && drive->ReadErrorCode(&code, 0);
    // Lost() stands first so that it runs even when the read failed, since that call is what marks
    // the link.
    return link.Lost() || !read ? 0 : code;
}

// ---- Servo commands ----

bool DriveSession::SetServoState(bool on)
{
    // A servo off is a stop: it goes out also over a link marked lost, an enable does not.
    const DriveRef drive = on ? ConnectedDrive() : StopTarget(*this);
    return drive && SetServoState(*drive, on);
}

bool DriveSession::SetServoState(CDeviceManager& drive, bool on)
{
    if (!connected())
        return false;
    if (on)
        return EnableAxis(*this, drive);
    // Only an enable has an outcome to report; a servo off gives true once ServoOff has returned.
    ServoOff(*this, drive);
    return true;
}

std::vector<int> DriveSession::SetServoStateAllAxes(bool on)
{
    // An empty result can mean that no axis was told, that all were enabled, or that this was a
    // servo off; the caller has to tell these apart.
    if (!(on ? ConnectedDrive() : StopTarget(*this)))
        return {};
    const auto [first, count] = SelectedDeviceAxes();
    // Holds axis numbers counted from 1, not list indices: if a device's axes stand at indices 2
    // and 3 and the second stays off, the entry is 2.
    std::vector<int> notEnabled;
    for (std::size_t i = first; i < first + count; ++i) {
        // Every axis is told, whatever its reads give; an axis that is not enabled (in fault,
        // say) does not keep the next one from its walk.
        if (!on)
            ServoOff(*this, *m_drives[i]);
        else if (!EnableAxis(*this, *m_drives[i]))
            notEnabled.push_back(static_cast<int>(m_drives[i]->AxisIndex()) + 1);
    }
    return notEnabled;
}

void DriveSession::LogAxis(const CDeviceManager& drive, const QString& text) const
{
    // Both numbers count from 0 in the drive object and from 1 in the line: indices 0 and 1 print
    // as Device 1, Axis 2. The text is appended outside the format, so a percent sign in it is
    // harmless.
    if (m_log)
        m_log->AddMessageLine(QString::asprintf("[ Device %d - Axis %u ] ", drive.DriveIndex() + 1,
                                                drive.AxisIndex() + 1)
                              + text);
}

void DriveSession::ResetFault()
{
    // Over a link marked lost nothing is sent, unlike a servo off: a fault reset is not a stop.
    if (const DriveRef drive = ConnectedDrive())
        drive->WriteControlWord(cia402::kCommandFaultReset, 0);
}

void DriveSession::StartMove(int mode, int target, bool immediate, bool relative)
{
    const DriveRef drive = ConnectedDrive();
    if (!drive)
        return;
    // The target write goes along as a function so that StartOperation can place it within its own
    // sequence; the function holds its own reference to the drive. Mode -8 ignores both flags, and
    // other modes send nothing.
    if (mode == 1) {
        StartOperation(*this, *drive, cia402::newSetPointCommand(immediate, relative),
                       [drive, target] { drive->WriteTargetPosition(target, 0); });
    } else if (mode == -8) {
        drive->WriteTargetPosition(target, 0);
    }
}

int DriveSession::StoreParameters(bool factoryReset)
{
    if (!connected() || linkLost())
        return drivemodel::kResultNoConnection;
    uint32_t abort = 0;
    // The library is addressed by the device's scan position, not by the index in the drive list.
    // The abort code is not handed on; the caller gets the result only.
    const auto node = static_cast<uint32_t>(m_curNode);
    return factoryReset ? commLibrary().LoadParameters(handle(), node, &abort)
                        : commLibrary().SaveParameters(handle(), node, &abort);
}

uint64_t DriveSession::HoldDeviceForJob(int node, std::function<void()> end)
{
    // The counter is raised before use, so the first token is 1. Several jobs may hold the same
    // node, each under its own token.
    m_deviceHolds.push_back({++m_lastHoldToken, node, std::move(end)});
    return m_lastHoldToken;
}

void DriveSession::ReleaseDevice(uint64_t token)
{
    // An unknown token erases nothing, so a job's finish can release its hold again after
    // EndJobsOnDevice has already done so.
    std::erase_if(m_deviceHolds, [token](const DeviceHold& h) { return h.token == token; });
}

bool DriveSession::DeviceHeldByJob(int node) const
{
    return std::any_of(m_deviceHolds.begin(), m_deviceHolds.end(),
                       [node](const DeviceHold& h) { return h.node == node; });
}

bool DriveSession::EndJobsOnDevice(int node)
{
    // Each end runs its job's finish, which releases the hold and may show a message, in which
    // the holds can change: each is looked up again by its token before it is ended.
    std::vector<uint64_t> tokens;
    for (const DeviceHold& h : m_deviceHolds)
        if (h.node == node)
            tokens.push_back(h.token);
    for (uint64_t token : tokens) {
        const auto h = std::find_if(m_deviceHolds.begin(), m_deviceHolds.end(),
                                    [token](const DeviceHold& d) { return d.token == token; });
        if (h == m_deviceHolds.end())
            continue;
        // Copied because ReleaseDevice erases the entry that h points to. The release comes before
        // the call so that a nested EndJobsOnDevice does not end the same job twice.
        const std::function<void()> end = h->end;
        ReleaseDevice(token);
        if (end)
            end();
    }
    // Tells whether holds were found at the start, even if one job's end released another's before
    // its turn.
    return !tokens.empty();
}

int DriveSession::noteRead(int result, uint32_t abortCode)
{
    // Goes through the gate's own note, so a failure counts only while the gate is watching. The
    // result is passed through unchanged.
    if (drivemodel::Unanswered(result, abortCode))
        m_gate->NoteUnanswered();
    return result;
}

TypedRead DriveSession::ReadTypedObject(uint32_t node, uint16_t index, uint8_t subIndex,
                                        uint8_t type)
{
    if (!mayRead(Read::IfLinkAnswers))
        return {drivemodel::kResultNoConnection, 0, 0, false};
    // The namespace is needed: the bare name would find this member function instead of the free
    // one.
    const TypedRead r = session::ReadTypedObject(handle(), node, index, subIndex, type);
    noteRead(r.result, r.abortCode);
    return r;
}

int DriveSession::ReadObject(uint32_t node, uint16_t index, uint8_t subIndex, ValueType type,
                             void* value, uint32_t* abortCode, Read read)
{
    *abortCode = 0;
    // A refused read leaves the value untouched and the abort code 0, so the caller has to go by
    // the result.
    if (!mayRead(read))
        return drivemodel::kResultNoConnection;
    return noteRead(
        commLibrary().ReadObject(handle(), node, index, subIndex, type, value, abortCode, 0),
        *abortCode);
}

int DriveSession::ReadStringObject(uint32_t node, uint16_t index, uint8_t subIndex, char* buffer,
                                   uint16_t* length, uint32_t* abortCode, Read read)
{
    *abortCode = 0;
    // The length came in as the buffer's capacity; set to 0, it keeps a caller from taking the
    // whole buffer for text.
    if (!mayRead(read)) {
        *length = 0;
        return drivemodel::kResultNoConnection;
    }
    return noteRead(commLibrary().ReadStringObject(handle(), node, index, subIndex, buffer, length,
                                                   abortCode, 0),
                    *abortCode);
}

int DriveSession::WriteTypedObject(uint32_t node, uint16_t index, uint8_t subIndex, uint8_t type,
                                   int64_t value, uint32_t* abortCode)
{
    // Whatever the outcome, the drive's controlword is no longer known to be the recorded one.
    for (const auto& drive : m_drives)
        if (static_cast<uint32_t>(drive->DriveIndex()) == node)
            drive->NoteWriteElsewhere(index, subIndex);
    // Neither asks the gate nor notes the result: the write goes out over a link marked lost too,
    // and an unanswered one marks the link only if the caller passes its result to LinkLostBy.
    return session::WriteTypedObject(handle(), node, index, subIndex, type, value, abortCode);
}

QString AxesLeftOnText(const std::vector<int>& axes, const QString& notDone)
{
    QStringList numbers;
    for (int axis : axes)
        numbers << QString::number(axis);
    // Axes 1 and 3 appear as "1, 3". Both texts are put in by one arg call, so a "%1" inside the
    // second is not taken for a placeholder.
    return QString("Servo Off could not be confirmed on axis %1: it may still hold torque, or "
                   "its state could not be read. %2")
        .arg(numbers.join(", "), notDone);
}

QString DriveErrorText(uint16_t code)
{
    struct Entry {
        uint16_t code;
        const char* text;
    };
    // The codes are matched exactly and each stands once, so the order of the rows does not
    // matter. The texts are converted as Latin-1 and have to stay within it.
    static constexpr Entry kTable[] = {
        {0x1000, "Generic Error"},
        {0x2310, "Over Current Error"},
        {0x3210, "Over Voltage Error"},
        {0x3220, "Under Voltage Error"},
        {0x4210, "Over Temperature Error"},
        {0x5210, "Current Detection Error"},
        {0x7300, "Serial Encoder Communication Error"},
        {0x7305, "Incremental Encoder Error"},
        {0x7306, "Incremental Encoder Error"},
        {0x7310, "Velocity Following Error"},
        {0x7500, " Communication Error"},
        {0x8400, "Over Speed Error"},
        {0x8611, "Following Error"},
        {0xFF01, "Hall Sensor Error"},
        {0xFF02, "Over Load Error"},
        {0xFF03, "Positive Limit Switch Error"},
        {0xFF04, "Negative Limit Switch Error"},
        {0xFF05, "STO Emergency Error"},
        {0xFF06, "STO1 Error"},
        {0xFF07, "STO2 Error"},
        {0xFF10, "Current Auto Tuning Fail"},
        {0xFF11, "Velocity Auto Tuning Fail"},
        {0xFF21, "BISS Encoder Error"},
        {0xFF22, "Tamagawa Encoder Error"},
        {0xFF23, "SSI Encoder Error"},
        {0xFF24, "Serial Encoder A Error"},
        {0xFF25, "Serial Encoder A is Disconnected"},
        {0xFF26, "Serial Encoder B Error"},
        {0xFF27, "Serial Encoder B is Disconnected"},
        {0xFFA1, "Warning: Over Temperature"},
        {0xFFA2, "Warning: Over Load"},
    };
    for (const Entry& e : kTable) {
        if (e.code == code)
            return QString::fromLatin1(e.text);
    }
    // Code 0 is not in the table and ends here too; SelectedErrorCode gives 0 for no error or an
    // unread one, so callers have to test for it first.
    return QStringLiteral("Unknown Error Code");
}

} // namespace app::session
