#pragma once
// One simulated CANopen node: identity objects, the SDO server in the drive's dialect, node guard,
// heartbeat and NMT state, and the faults injected into its replies.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "sim/axis.h"
#include "sim/capture.h"
#include "sim/dictionary.h"
#include "sim/fault.h"
#include "sim/firmware.h"
#include "sim/frame.h"
#include "sim/journal.h"
#include "sim/object_store.h"
#include "sim/units.h"

namespace drivesim {

constexpr uint32_t kServoDeviceType = 0x00020192;
constexpr uint32_t kSaveSignature = 0x65766173; // "save"
constexpr uint32_t kLoadSignature = 0x64616F6C; // "load"

struct NodeConfig {
    uint8_t id = 1;
    uint32_t deviceType = kServoDeviceType;
    uint32_t vendorId = 0x000000A5;
    uint32_t productCode = 0x10000001;
    uint32_t revision = 0x00010000;
    uint32_t serialNumber = 0; // 0: derived from the node id
    std::string deviceName = "SimServo";
    std::string hardwareVersion = "1.00";
    std::string softwareVersion = "0.2071";
    uint16_t heartbeatMs = 0;
    bool silent = false;
    // Basic: identity and drive-profile objects; Tables: the generation's whole dictionary.
    DictionaryKind dictionary = DictionaryKind::Basic;
    uint16_t captureRate = kDefaultCaptureRate; // 0x51FA, Hz
    // The tuning modes: their time in ms, a forced failure, a drive that refuses them.
    uint32_t tuningMs = 300;
    bool tuningFails = false;
    bool refuseTuning = false;
    // Motor data and a velocity tuning profile on every axis (table dictionary only).
    bool motorData = false;
    // A table dictionary refuses a write outside an object's numeric table range (abort
    // 0x06090030); false: every value of the object's width is stored.
    bool checkRanges = true;
    // Positions, velocities and accelerations in the user units that the notation and dimension
    // objects select (0x6089-0x608E, with the encoder increments); false: counts, counts/s and
    // counts/s^2 whatever those objects say. A second-generation drive keeps what its stored
    // values mean across a unit change; a first-generation drive keeps their numbers.
    bool userUnits = false;
    // The operation mode (0x6060, shown by 0x6061) that every axis starts in.
    int8_t startMode = 0;
    // Time constant of the simulated current loop in ms: the actual current follows its demand
    // with this lag (0: at once).
    uint32_t currentLagMs = 0;
};

// Capture buffers: three buffers of four objects of 250 32-bit values, from 0x5200 on.
constexpr uint16_t kCaptureFirstIndex = 0x5200;
constexpr uint16_t kCaptureLastIndex = 0x5217;
constexpr int kCaptureElements = 1000;

// NMT states as the heartbeat and node-guard replies carry them.
namespace nmt_state {
constexpr uint8_t BootUp = 0x00;
constexpr uint8_t Stopped = 0x04;
constexpr uint8_t Operational = 0x05;
constexpr uint8_t PreOperational = 0x7F;
} // namespace nmt_state

// A frame that the node sends, delayMs after the request that caused it.
struct Outgoing {
    SimFrame frame;
    uint32_t delayMs = 0;
};

class Node {
public:
    explicit Node(const NodeConfig& config);
    // The save, load and heartbeat objects act on this node: it stays where it was built.
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    uint8_t id() const { return config_.id; }
    // Whether writes outside a table range are refused (NodeConfig::checkRanges).
    void setCheckRanges(bool on) { config_.checkRanges = on; }
    const NodeConfig& config() const { return config_; }
    ObjectStore& objects() { return objects_; }
    const ObjectStore& objects() const { return objects_; }

    bool silent() const { return silent_; }
    void setSilent(bool silent) { silent_ = silent; }
    // Every reply with data length code 8, as a standard CiA 301 server sends them.
    bool standardDlc() const { return standardDlc_; }
    void setStandardDlc(bool on) { standardDlc_ = on; }
    // Time that the save and load commands take before they are confirmed.
    void setSaveProcessingMs(uint32_t ms);
    uint32_t saveProcessingMs() const { return saveProcessingMs_; }
    int saveCount() const { return saveCount_; }
    int loadCount() const { return loadCount_; }
    uint8_t nmtState() const { return nmtState_; }

    // Faults: for the whole node, or for one object (subindex nullopt: every subindex of the index).
    void addFault(const Fault& fault);
    void addFault(uint16_t index, std::optional<uint8_t> sub, const Fault& fault);
    void clearFaults() { faults_.clear(); }
    // How late a stream command that names this node, and the object when it names one, is
    // answered (a late stream reply fault, used up by it); 0 when on time.
    uint32_t takeStreamReplyDelay(std::optional<uint16_t> index, uint8_t sub);

    // Drive model: the axes the product code gives, advanced one millisecond per step.
    unsigned axisCount() const { return unsigned(axes_.size()); }
    Axis* axis(unsigned n) { return n < axes_.size() ? axes_[n].get() : nullptr; }
    odtables::DeviceLayout layout() const { return layout_; }
    void advance(uint32_t ms);
    // Records axis 0's position, velocity and current into capture buffers 0, 1 and 2 for the next
    // samples milliseconds (at most one buffer's length).
    void armCapture(int samples = kCaptureElements);
    bool capturing() const { return captureLeft_ > 0; }
    // The scope's capture buffers (0x51FA..0x51FF, 0x51F0), run by the model's steps.
    CaptureUnit& capture() { return capture_; }
    // The last count values of an object sampled each millisecond (axis-0 list objects), oldest first;
    // objects without a history, and samples older than the history, give the present value.
    std::vector<uint32_t> history(uint16_t index, int count) const;
    // The present value of a number object as a list read sees it (0 when absent).
    uint32_t peek(uint16_t index, uint8_t sub);
    // Told of every SDO access after it is served.
    void setSdoObserver(std::function<void(const SdoAccess&)> observer)
    {
        sdoObserver_ = std::move(observer);
    }

    // Firmware download on 0x1FFF: its knobs, and the restart it asks for once (the simulator
    // silences and rebuilds the node).
    void setFirmwareOptions(const FirmwareOptions& options) { firmware_.setOptions(options); }
    const FirmwareLoader& firmware() const { return firmware_; }
    std::optional<RebootRequest> takeReboot() { return firmware_.takeReboot(); }

    // Handles one frame seen on the bus; appends what the node sends in answer.
    void handleFrame(const SimFrame& in, std::vector<Outgoing>& out);

    // Heartbeat period from 0x1017 (0 = off); heartbeatChanged() tells (once) that 0x1017 was written.
    uint16_t heartbeatPeriodMs() const;
    bool takeHeartbeatChanged();
    SimFrame heartbeatFrame() const;

private:
    struct ScopedFault {
        bool anyObject = true;
        uint16_t index = 0;
        std::optional<uint8_t> sub;
        Fault fault;
    };
    struct UploadTransfer {
        bool active = false;
        uint16_t index = 0;
        uint8_t sub = 0;
        std::string data;
        size_t offset = 0;
        uint8_t toggle = 0;
        unsigned segments = 0;
    };

    void handleNmt(const SimFrame& in, std::vector<Outgoing>& out);
    void handleSdo(const SimFrame& in, std::vector<Outgoing>& out);
    void uploadInitiate(uint16_t index, uint8_t sub, std::vector<Outgoing>& out);
    void uploadSegment(uint8_t cmd, std::vector<Outgoing>& out);
    void download(const SimFrame& in, uint16_t index, uint8_t sub, std::vector<Outgoing>& out);

    SimFrame sdoReply(uint8_t cmd, uint16_t index, uint8_t sub, const uint8_t* bytes,
                      int count) const;
    SimFrame abortFrame(uint16_t index, uint8_t sub, uint32_t code) const;
    // Sends an SDO reply through the faults that match its object.
    void emitReply(SimFrame reply, uint16_t index, uint8_t sub, uint32_t delayMs,
                   std::vector<Outgoing>& out);
    Fault* matchFault(std::optional<uint16_t> index, uint8_t sub, bool segmentFault);
    // The fault that aborts downloads of this object, if any.
    Fault* matchWriteFault(uint16_t index, uint8_t sub);
    // The abort code an armed fault puts in place of the upload reply of this object, else 0.
    uint32_t uploadReplyAbort(uint16_t index, uint8_t sub);
    void consume(Fault* fault);

    void installIdentity();
    void installDrive();
    void record(bool write, const ObjectEntry* e, uint16_t index, uint8_t sub, uint32_t value,
                uint32_t code);
    // The abort code for a write of value outside the entry's table range, else 0.
    uint32_t rangeCheck(const ObjectEntry& e, uint32_t value) const;
    // Moves values that lie outside their range onto its nearest bound: every start value, or
    // an axis's positions, velocities and accelerations after its units changed.
    void fitIntoRanges(std::optional<unsigned> onlyAxis);
    // Reads every axis's units again; a second-generation drive converts its stored values and
    // fits them into their ranges, a first-generation drive keeps its numbers (markKeptNumbers).
    void refreshUnits();
    void keepMeaning(unsigned axis, const UnitScales& before, const UnitScales& after);
    // Notes the numbers of an axis that a unit change left outside their ranges: until they are
    // written, a write of the same number is taken.
    void markKeptNumbers(unsigned axis);
    // The quantity a stored entry of an axis holds in user units (motion records by their mode,
    // the trigger level by its trigger).
    UnitQuantity storedQuantity(const ObjectEntry& e, unsigned axis) const;
    // The axis an object belongs to and its index on axis 0.
    std::pair<unsigned, uint16_t> axisPlace(uint16_t index) const;
    void sample();

    NodeConfig config_;
    ObjectStore objects_;
    bool silent_ = false;
    bool standardDlc_ = false;
    uint32_t saveProcessingMs_ = 100;
    int saveCount_ = 0;
    int loadCount_ = 0;
    uint8_t nmtState_ = nmt_state::PreOperational;
    bool heartbeatChanged_ = false;
    UploadTransfer upload_;
    std::vector<ScopedFault> faults_;
    odtables::DeviceLayout layout_{odtables::Generation::Second, 1};
    std::vector<std::unique_ptr<Axis>> axes_;
    int captureLeft_ = 0;
    int captureAt_ = 0;
    std::vector<std::vector<uint32_t>> history_; // per list object, a ring of kCaptureElements
    size_t historyAt_ = 0;
    size_t historyCount_ = 0;
    std::function<void(const SdoAccess&)> sdoObserver_;
    FirmwareLoader firmware_;
    CaptureUnit capture_;
    // The exact model value behind each converted number of a second-generation drive, with the
    // number it was shown as: a later unit change starts from it, not from the rounded number.
    std::map<uint32_t, std::pair<uint32_t, double>> kept_;
    // Numbers a first-generation drive kept outside their ranges through a unit change.
    std::set<uint32_t> keptNumbers_;
};

// The objects a list read may name, whose values the node keeps a history of.
extern const uint16_t kListObjects[7];

} // namespace drivesim
