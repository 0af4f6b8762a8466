/*
 * Works out the numbers of a capture without touching the drive. PlanArm clamps the block count
 * first, because the poll period is computed from the clamped value. Once a capture runs, the
 * captured count decides on upload and re-arming, and SampleRecorded takes -1 as everything
 * recorded.
 */
#include "scope/core/capture_plan.h"

#include <algorithm>

namespace scope {

bool FirmwareAbove20695(float version) { return static_cast<double>(version) > 0.20695; }

ArmPlan PlanArm(const ArmInput& in)
{
    ArmPlan plan;
    plan.blocks = std::clamp(in.blocksSet, 1, kMaxBlocks);
    plan.samplePeriodMs = static_cast<double>(in.interval) * in.basePeriodMs;
    plan.intervalWrite = static_cast<uint16_t>(in.interval & 0xFFFF);
    const bool above = FirmwareAbove20695(in.firmwareVersion);
    plan.triggerMode = static_cast<uint8_t>(in.triggerMode);
    // An empty modeDisplay compares unequal to -128, so a failed read leaves the chosen mode in
    // place.
    if (in.manualTuning && in.modeDisplay == -128 && !above)
        plan.triggerMode = kTriggerManualTuning;
    plan.writeTriggerLevel = above && in.triggerValue.has_value();
    plan.triggerLevel = in.triggerValue.value_or(0);
    plan.pollPeriodMs = PollPeriodMs(plan.blocks, plan.samplePeriodMs);
    return plan;
}

double RecordDuration(int blocks, double samplePeriodMs)
{
    return static_cast<double>(CaptureSamples(blocks)) * samplePeriodMs / 1000.0;
}

int PollPeriodMs(int blocks, double samplePeriodMs)
{
    const double ms = static_cast<double>(blocks) * samplePeriodMs * kBlockSamples / 5.0;
    // The negated test also sends NaN to 200, ahead of a cast that would be undefined for it. One
    // block at 0.05 ms gives 2.5, so 2 ms.
    if (!(ms < 200.0))
        return 200;
    return std::max(1, static_cast<int>(ms));
}

bool UploadDue(int32_t capturedCount, int blocks)
{
    return static_cast<double>(capturedCount) > CaptureSamples(blocks) * 0.8;
}

bool RearmDue(bool repeat, int triggerMode, int32_t capturedCount)
{
    return repeat && triggerMode != kTriggerNewTarget && capturedCount == -1;
}

bool SampleRecorded(int32_t capturedCount, int i, int n)
{
    return capturedCount == -1 || capturedCount > i || capturedCount >= n;
}

} // namespace scope
