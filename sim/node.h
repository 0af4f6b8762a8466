#pragma once
// One simulated CANopen node: identity objects, the SDO server in the drive's dialect, node guard,
// heartbeat and NMT state, and the faults injected into its replies.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/fault.h"
#include "sim/frame.h"
#include "sim/object_store.h"

namespace drivesim {

constexpr uint32_t kServoDeviceType = 0x00020192;
constexpr uint32_t kSaveSignature = 0x65766173;  // "save"
constexpr uint32_t kLoadSignature = 0x64616F6C;  // "load"

struct NodeConfig {
  uint8_t id = 1;
  uint32_t deviceType = kServoDeviceType;
  uint32_t vendorId = 0x000000A5;
  uint32_t productCode = 0x10000001;
  uint32_t revision = 0x00010000;
  uint32_t serialNumber = 0;  // 0: derived from the node id
  std::string deviceName = "SimServo";
  std::string hardwareVersion = "1.00";
  std::string softwareVersion = "0.2071";
  uint16_t heartbeatMs = 0;
  bool silent = false;
};

// NMT states as the heartbeat and node-guard replies carry them.
namespace nmt_state {
constexpr uint8_t BootUp = 0x00;
constexpr uint8_t Stopped = 0x04;
constexpr uint8_t Operational = 0x05;
constexpr uint8_t PreOperational = 0x7F;
}  // namespace nmt_state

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

  SimFrame sdoReply(uint8_t cmd, uint16_t index, uint8_t sub, const uint8_t* bytes, int count) const;
  SimFrame abortFrame(uint16_t index, uint8_t sub, uint32_t code) const;
  // Sends an SDO reply through the faults that match its object.
  void emitReply(SimFrame reply, uint16_t index, uint8_t sub, uint32_t delayMs, std::vector<Outgoing>& out);
  Fault* matchFault(std::optional<uint16_t> index, uint8_t sub, bool segmentAbort);
  void consume(Fault* fault);

  void installIdentity();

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
};

}  // namespace drivesim
