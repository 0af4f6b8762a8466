#pragma once
// The program's connection to its drives: the library handle and link kind, the node count of
// the last scan, one drive object per axis and the selected one, the selected object table, and
// the identity of the drive a firmware update is aimed at. It lives on the user-interface thread
// and owns no widget: the frame says what to show, the session talks to the drives. Worker
// threads get a Snapshot(), never the session.
#include "app/session/comm_library.h"
#include "app/session/drive_ref.h"
#include "drivemodel/drive_types.h"
#include "drivemodel/drive_value.h"
#include "drivemodel/sdo_info.h"

#include <QString>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class CDeviceManager;

namespace app::session {

class CommLibrary;
class SessionLog;
class DriveSession;
enum class AxisScope;
struct SwitchOffResult;
SwitchOffResult SwitchOff(DriveSession& session, AxisScope scope);

// What an open needs, copied before the worker starts (it reads nothing of the session).
struct OpenRequest {
    drivemodel::LinkKind kind = drivemodel::kLinkSerial;
    std::string channel;
    int baudrate = 0;
    int bitrateIndex = 0;
    std::string ipAddress;
    int tcpPort = 0;
    int firstNodeId = 0;
    int lastNodeId = 0;
};

// Opens the connection by kind: a serial line, a CAN adapter or TCP. The library scans the node range
// inside this call, so it may take seconds; it touches no session and runs on any thread.
int OpenConnection(CommLibrary& lib, const OpenRequest& request);

// Identity of the drive a firmware update is aimed at, read when the wizard opens; a field the
// drive did not give stays unread.
struct FirmwareTargetIdentity {
    drivemodel::DriveValue<uint32_t> productCode;
    drivemodel::DriveValue<uint32_t> vendorId;
    drivemodel::DriveValue<uint32_t> revision;
    drivemodel::DriveValue<uint32_t> serialNumber;
    drivemodel::DriveValue<std::string> deviceName;
    drivemodel::DriveValue<std::string> hardwareVersion;
    drivemodel::DriveValue<std::string> softwareVersion;
};

// A scanned node whose identity could not be read (twice): it has no drive object.
struct UnknownNode {
    int node = 0;       // position in the scan list
    int id = 0;         // its node id
    std::string unread; // "product code" or "software version"
};

// Plain values of the session for a worker thread, copied on the user-interface thread.
struct SessionSnapshot {
    int handle = -1;
    drivemodel::LinkKind connectionKind = drivemodel::kLinkSerial;
    int nodeCount = 0;
    int currentNode = 0;
    int currentDrive = 0;
};

// The device and axis an operation started on, kept for its whole length (a job's rows, the
// steps around a question), so that none of its reads or writes follows a later selection: the
// device's scan position, the selected axis's drive object and the drive objects of all its axes.
struct DeviceTarget {
    int node = -1;
    DriveRef axis;
    std::vector<DriveRef> axes; // the device's axis 0 first
    explicit operator bool() const { return axis != nullptr; }
};

// What the status poll reads: the statusword of every drive in turn and then of the selected
// one, the selected drive's temperature and DC-link voltage. A value whose read failed is unread
// (it never carries another drive's value).
struct StatusReading {
    bool linkLost = false;     // a transfer failed for lack of an answer: the poll stopped there
    bool selectedRead = false; // the selected drive's values were read
    int lastResult = 0;
    drivemodel::DriveValue<uint16_t> statusWord;
    drivemodel::DriveValue<uint8_t> temperature;
    drivemodel::DriveValue<uint32_t> dcLinkVoltage; // mV
};

class DriveSession {
public:
    DriveSession();
    ~DriveSession();
    DriveSession(const DriveSession&) = delete;
    DriveSession& operator=(const DriveSession&) = delete;

    // ---- Connection ----
    // The library's connection handle; negative while no connection is open.
    int handle() const { return m_handle->load(); }
    bool connected() const { return handle() >= 0; }
    // The handle as another thread reads it (the drive objects' bus); it outlives the session.
    std::shared_ptr<const std::atomic<int>> sharedHandle() const { return m_handle; }
    // Closes the open connection, lets the drive objects go and forgets the node count and the
    // selection; true when one was open. Without one it only forgets a lost link: an offline
    // model (an imported file's) stays.
    bool Close();
    // Takes what the open returned, starting from an empty drive list: a handle reads the node
    // count, turns the drives' heartbeat off on CAN and TCP links, and builds the drive list; a
    // negative result (a failed open) is kept as the library gave it, with no drives. False when
    // the open failed or the scan found no node (the handle is then kept open). A different
    // connection the session held is closed first; so does AttachDrives.
    bool Attach(int handle, drivemodel::LinkKind kind);
    // Takes an open handle together with drive objects built elsewhere (a connection made without
    // the scan, as test fixtures make one): handle, kind, node count and drive list together, the
    // first drive object selected.
    void AttachDrives(int handle, drivemodel::LinkKind kind,
                      std::vector<std::unique_ptr<CDeviceManager>> drives);

    // ---- The drive list ----
    // Lets the drive objects go (detached) and forgets the unknown nodes, the node count and the
    // selection; the connection stays open.
    void Clear();
    // Replaces the drive list with the given objects (an offline model), selecting the first;
    // the node count becomes the devices of the new list. The old objects are let go.
    void ReplaceDrives(std::vector<std::unique_ptr<CDeviceManager>> drives);
    // Replaces the drive list with an offline model of a parameter file's product: one drive
    // object per axis of that product, built for the file's firmware version.
    void ReplaceDrivesFromFile(uint32_t productCode, float firmwareVersion);
    // Selects the drive object of that index (and its node and object table); false for an index
    // outside the list.
    bool Select(int index);
    // One drive object per axis, node by node, axis 0 first; the session owns them.
    const std::vector<DriveRef>& drives() const { return m_drives; }
    // The scanned nodes without a drive object, in scan order.
    const std::vector<UnknownNode>& unknownNodes() const { return m_unknownNodes; }
    // Index of the selected drive object and the selected device's position in the scan list.
    int currentDrive() const { return m_curDrive; }
    int currentNode() const { return m_curNode; }
    // The whole object list of the selected drive object; null without drives.
    SdoInfoList* currentObjectTable() const { return m_curObjectTable; }
    // Number of devices: the scan's after Attach, else the devices of the drive list.
    int nodeCount() const { return m_nodeCount; }
    // Kind of the open connection.
    drivemodel::LinkKind connectionKind() const { return m_connectionKind; }
    // The selected drive object, or null when there is none (no connection, or a connection
    // whose scan found no drive).
    DriveRef SelectedDrive() const;
    // The selected drive object while a connection is open and its link answers, else null.
    DriveRef ConnectedDrive() const
    {
        return connected() && !linkLost() ? SelectedDrive() : nullptr;
    }
    // The drive objects of the selected device's axes: [first, first + count) of the list;
    // empty without a selected drive object.
    std::pair<std::size_t, std::size_t> SelectedDeviceAxes() const;
    // The selected device and axis as an operation's target; empty without a selected drive.
    DeviceTarget SelectedTarget() const;
    SessionSnapshot Snapshot() const;

    // ---- Firmware update ----
    // Set by the firmware download when the drive answered after its restart: the next connect
    // reuses the settings without its dialog.
    bool reconnectAfterUpdate() const { return m_reconnectAfterUpdate; }
    void setReconnectAfterUpdate(bool reconnect) { m_reconnectAfterUpdate = reconnect; }
    // The identity of the drive a firmware update is aimed at.
    const FirmwareTargetIdentity& firmwareTarget() const { return m_firmwareTarget; }
    void setFirmwareTarget(const FirmwareTargetIdentity& identity) { m_firmwareTarget = identity; }

    // ---- Where failures and log lines go ----
    // Told of every failed transfer of the session's drive objects (the log pane); given to each
    // drive object the session builds.
    SdoErrorCallbackFn errorCallback() const { return m_errorCallback; }
    void setErrorCallback(SdoErrorCallbackFn callback) { m_errorCallback = callback; }
    // The log the windows working on the session write to (the log pane); null while the frame
    // has none.
    SessionLog* log() const { return m_log; }
    void setLog(SessionLog* log) { m_log = log; }
    // A message line about an axis ("[ Device n - Axis m ] text"), when there is a log.
    void LogAxis(const CDeviceManager& drive, const QString& text) const;
    // Told at the end of every switch-off (SwitchOff of axis_safety.h) with the selected axis's
    // statusword as read back (empty: unread, or the axis was not told), so the frame shows the
    // state at once, also while its poll is stopped around a dialog.
    using SwitchOffObserver = std::function<void(std::optional<uint16_t> selectedStatusWord)>;
    void setSwitchOffObserver(SwitchOffObserver observer)
    {
        m_switchOffObserver = std::move(observer);
    }

    // ---- A link that fell silent ----
    // Marked by the first transfer nobody answered through a drive object or the session's own
    // reads once the drive list is built, or told by a job, upload, page or poll that met one:
    // the drives stop being offered (ConnectedDrive() is null), every read of the drive objects
    // and of the session fails at once with kResultNoConnection, with no bus access and nothing
    // reported (writes, so stops, still go out), and the frame's next poll tick disconnects.
    // Cleared by Close() and Attach().
    void LinkLost();
    bool linkLost() const;
    // Notes the result of a library call made on the session's handle: a failure without an
    // abort code (nobody answered) marks the link lost. True once the link is lost.
    bool LinkLostBy(int result, uint32_t abortCode);
    // Transfers of the session's drive objects that nobody answered, in all.
    uint64_t UnansweredTransfers() const;

    // ---- Status poll ----
    // Reads every drive's statusword, then the selected drive's statusword, temperature and
    // voltage, into `reading`; the first transfer nobody answered (or a link already lost) ends
    // it with reading.linkLost.
    void PollStatus(StatusReading& reading);
    // The selected drive's error code (object 0x603F); 0 when none or unread. A read nobody
    // answered marks the link lost.
    uint16_t SelectedErrorCode();

    // ---- Servo commands (all do nothing without a connection or a selected drive) ----
    // Off: disable voltage (ServoOff of axis_safety.h), true once written; a stop, it goes out
    // also over a link the session marked lost. On: EnableAxis of axis_safety.h, only over a
    // link that answers; true only when the axis then reads operation enabled.
    bool SetServoState(bool on);
    // The same on a given drive object (an axis a running tuning remembers).
    bool SetServoState(CDeviceManager& drive, bool on);
    // The same for every axis of the selected device, in axis order. Off: disable voltage to
    // every axis, whatever its reads give. On: EnableAxis on each, an axis not enabled (in
    // fault, say) not ending the walk. The axes not enabled (1 = the device's first).
    std::vector<int> SetServoStateAllAxes(bool on);
    // Writes the fault reset command to the selected drive.
    void ResetFault();
    // Mode 1: target position, then enable operation, then a new set point (0x20 immediate,
    // 0x40 relative). Mode -8: the target position only.
    void StartMove(int mode, int target, bool immediate, bool relative);
    // Factory reset (true) or flash write (false) of the selected node; the library's result,
    // or drivemodel::kResultNoConnection without a connection whose link answers.
    int StoreParameters(bool factoryReset);

    // ---- A window's job that writes to a device ----
    // A job that writes to a device row by row between passes of the event loop (the object
    // list's download and axis copy, the parameter dialog's download) holds that device while it
    // runs, so that no other command acts on it between two rows: axis_safety.h enables none of
    // its axes, and a command that acts on the device ends the job first. `end` stops the job as
    // the user's Stop does (the job's window says so). The token goes back to ReleaseDevice when
    // the job ends.
    uint64_t HoldDeviceForJob(int node, std::function<void()> end);
    void ReleaseDevice(uint64_t token);
    // Whether a job holds the device at that scan position.
    bool DeviceHeldByJob(int node) const;
    // Ends every job that holds the device, before a command acts on it; false when none did.
    bool EndJobsOnDevice(int node);

    // ---- Reads by object index (the object list, the parameter dialog, the sampling rate) ----
    // Through the link gate, as the drive objects' reads: over a link marked lost each fails at
    // once with kResultNoConnection, and one nobody answered marks the link lost. Read::Anyway
    // sends a deliberate read over a link marked lost all the same.
    enum class Read { IfLinkAnswers, Anyway };
    // A typed read by table data type, as session::ReadTypedObject.
    TypedRead ReadTypedObject(uint32_t node, uint16_t index, uint8_t subIndex, uint8_t type);
    template <class T> int ReadObject(uint32_t node, uint16_t index, uint8_t subIndex, T* value,
                                      uint32_t* abortCode, Read read = Read::IfLinkAnswers)
    {
        return ReadObject(node, index, subIndex, valueTypeOf<T>(), value, abortCode, read);
    }
    int ReadObject(uint32_t node, uint16_t index, uint8_t subIndex, ValueType type, void* value,
                   uint32_t* abortCode, Read read = Read::IfLinkAnswers);
    // *length: the buffer's capacity on entry, the bytes stored on return.
    int ReadStringObject(uint32_t node, uint16_t index, uint8_t subIndex, char* buffer,
                         uint16_t* length, uint32_t* abortCode, Read read = Read::IfLinkAnswers);

    // ---- Writes by object index (the object list, the parameter dialog) ----
    // A typed write on a node, as session::WriteTypedObject. A write of an axis's controlword
    // made this way makes that axis's drive object forget the word it recorded.
    int WriteTypedObject(uint32_t node, uint16_t index, uint8_t subIndex, uint8_t type,
                         int64_t value, uint32_t* abortCode);

private:
    // Only the switch-off tells the observer.
    friend SwitchOffResult SwitchOff(DriveSession& session, AxisScope scope);
    void TellSwitchedOff(std::optional<uint16_t> selectedStatusWord) const
    {
        if (m_switchOffObserver)
            m_switchOffObserver(selectedStatusWord);
    }
    // Closes the connection held when it is not `handle`, clears the drive list and takes it.
    void takeHandle(int handle);
    void setHandle(int handle) { m_handle->store(handle); }
    // Builds one drive object per axis of every scanned node, node by node, and selects the
    // first drive object. A node whose product code or software version cannot be read, once
    // more after a failure, gets none and is listed in unknownNodes().
    void BuildDriveList();
    // Detaches every drive object and empties the list; a holder keeps a detached object.
    void releaseDrives();
    // Hands the link gate to every drive object of the list.
    void gateDrives();
    // Whether a read goes out (it counts for nothing and reaches no bus otherwise), and what its
    // result says of the link.
    bool mayRead(Read read) const { return read == Read::Anyway || !linkLost(); }
    int noteRead(int result, uint32_t abortCode);
    std::vector<DriveRef> m_drives;
    std::vector<UnknownNode> m_unknownNodes;
    int m_curDrive = 0;
    int m_curNode = 0;
    int m_nodeCount = 0;
    drivemodel::LinkKind m_connectionKind = drivemodel::kLinkKvaserCan;
    SdoInfoList* m_curObjectTable = nullptr;
    bool m_reconnectAfterUpdate = false;
    FirmwareTargetIdentity m_firmwareTarget;
    SdoErrorCallbackFn m_errorCallback = nullptr;
    SessionLog* m_log = nullptr;
    SwitchOffObserver m_switchOffObserver;

    std::shared_ptr<std::atomic<int>> m_handle;
    // The link's state, shared with the drive objects: it watches from the built drive list on
    // and is laid anew at a disconnect and a new connection.
    class Gate;
    std::shared_ptr<Gate> m_gate;

    struct DeviceHold {
        uint64_t token = 0;
        int node = 0;
        std::function<void()> end;
    };
    std::vector<DeviceHold> m_deviceHolds;
    uint64_t m_lastHoldToken = 0;
};

// Watches the session's drive objects from its making: a timer tick makes one and asks Lost()
// after each read, so the tick ends at its first transfer nobody answered (which tells the
// session the link is lost) instead of waiting a time-out for each of its reads.
class LinkWatch {
public:
    explicit LinkWatch(DriveSession& session)
        : m_session(session), m_start(session.UnansweredTransfers())
    {}
    // True once the link is lost, by this watch's reads or anyone's before.
    bool Lost();

private:
    DriveSession& m_session;
    uint64_t m_start;
};

// The text of a drive error code (object 0x603F).
QString DriveErrorText(uint16_t code);

// The message when a switch-off (axis_safety.h) left axes on, naming them, followed by what was
// not done.
QString AxesLeftOnText(const std::vector<int>& axes, const QString& notDone);

// The wait between the passes of the enable walk and after a switch-off; tests replace it (null
// restores the sleep).
void setServoSleep(std::function<void(int ms)> sleep);
void servoSleep(int ms);

} // namespace app::session
