#pragma once
// The arithmetic of a capture in the drive's buffers: what arming writes, the sample period, the
// poll period, when to upload and when to re-arm.
#include <cstdint>
#include <optional>

namespace scope {

constexpr int kBlockSamples = 250;
constexpr int kMaxBlocks = 4;

// Capture objects of the drive.
constexpr uint16_t kObjTriggerLevel = 0x51F0;
constexpr uint16_t kObjChannelMap = 0x51FC;
constexpr uint16_t kObjTriggerMode = 0x51FD;
constexpr uint16_t kObjCapturedCount = 0x51FE;
constexpr uint16_t kObjSampleInterval = 0x51FF;
constexpr uint16_t kObjFirstBuffer = 0x5200;

// Trigger modes by their place in the trigger list.
constexpr int kTriggerNewTarget = 0;
constexpr int kTriggerNone = 1;
constexpr int kTriggerManualTuning = 2;

// Firmware with the trigger level and the edge triggers: the single-precision version number,
// compared as a double, strictly above 0.20695.
bool FirmwareAbove20695(float version);

struct ArmInput {
    int blocksSet = 4;
    uint32_t interval = 20; // base periods
    int triggerMode = 0;
    // The level to write; none when the drive's could not be read and the user entered none.
    std::optional<int32_t> triggerValue = 0;
    bool manualTuning = false;
    double basePeriodMs = 0.05;
    std::optional<int8_t> modeDisplay; // 0x6061 as read (none when the read failed)
    float firmwareVersion = 0.0f;
};

struct ArmPlan {
    uint16_t intervalWrite = 0;     // 0x51FF
    bool writeTriggerLevel = false; // the firmware has it and the level is known
    int32_t triggerLevel = 0;       // 0x51F0
    uint8_t triggerMode = 0;        // 0x51FD
    int blocks = 4;                 // blocks in use (1..4)
    double samplePeriodMs = 1.0;
    int pollPeriodMs = 200;
};

ArmPlan PlanArm(const ArmInput& in);

// Samples of a capture of that many blocks.
inline int CaptureSamples(int blocks) { return blocks * kBlockSamples; }
// The time a capture spans, in seconds.
double RecordDuration(int blocks, double samplePeriodMs);
// How often the captured count is polled: a fifth of the capture, at least 1 ms, at most 200 ms.
int PollPeriodMs(int blocks, double samplePeriodMs);
// The upload starts once the count passes 80 % of the capture.
bool UploadDue(int32_t capturedCount, int blocks);
// A repeated capture with a trigger is re-armed when the drive reports -1.
bool RearmDue(bool repeat, int triggerMode, int32_t capturedCount);
// True when the drive has recorded sample index i (0-based) of a capture of n samples.
bool SampleRecorded(int32_t capturedCount, int i, int n);

} // namespace scope
