/*
 * Records six mapped objects over time into the 0x5200 sample objects, as a drive's capture
 * function does. Writing the mode object, or 0 to the count object, arms the unit. From then on
 * step(), called once per millisecond, looks for the trigger, takes samples until the buffer is
 * full and, except in mode 0, shows a count of -1 after a delay. Set-point triggers arrive between
 * steps through controlword hooks, which leave flags for the next step to consume. Settings and
 * results pass through the object store, which install() must supply before step() does anything.
 */
#include "sim/capture.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "sim/axis.h"

namespace drivesim {

namespace {
// Sources of the edge triggers 4..13 by pairs: voltage, current, velocity, position, inputs.
constexpr uint16_t kEdgeSources[5] = {0x5011, 0x2181, 0x606C, 0x6064, 0x60FD};
constexpr uint16_t kFirstGenerationVoltage = 0x6079;

int64_t signExtend(uint32_t value, unsigned bits)
{
    if (bits == 8)
        return int8_t(value);
    if (bits == 16)
        return int16_t(value);
    return int32_t(value);
}
} // namespace

// The hooks set here capture this, so the unit must stay at its address for as long as the store
// can be written. Objects the store already holds keep their type and access.
void CaptureUnit::install(ObjectStore& store, const odtables::DeviceLayout& layout,
                          const std::string& versionText, uint16_t rate)
{
    store_ = &store;
    voltageIndex_ = layout.generation == odtables::Generation::First ? kFirstGenerationVoltage
                                                                     : kEdgeSources[0];
    const bool above = double(odtables::FirmwareVersion::fromText(versionText).value) > 0.20695;
    axisBits_ = above && layout.generation == odtables::Generation::Second;
    auto ensure = [&store](uint16_t index, uint8_t sub, ValueType type,
                           Access access) -> ObjectEntry& {
        if (ObjectEntry* e = store.find(index, sub))
            return *e;
        return store.add(index, sub, type, access, 0);
    };
    ObjectEntry& rateEntry = ensure(kCaptureRateIndex, 0, ValueType::U16, Access::ReadOnly);
    rateEntry.value = rateEntry.factoryValue = rate;
    for (uint8_t ch = 1; ch <= 6; ++ch)
        ensure(kCaptureMapIndex, ch, ValueType::U32, Access::ReadWrite);
    ensure(kCaptureIntervalIndex, 0, ValueType::U16, Access::ReadWrite);
    if (layout.generation == odtables::Generation::Second && above)
        ensure(kCaptureLevelIndex, 0, ValueType::I32, Access::ReadWrite);
    // The value is stored before arm() because arm() reads the mode back from the store.
    ensure(kCaptureModeIndex, 0, ValueType::U8, Access::ReadWrite).onWrite = [this](ObjectEntry& e,
                                                                                    uint32_t& v) {
        e.value = v & e.mask();
        arm();
        return 0u;
    };
    // Whatever is written, the object ends up holding the real count; a 0 differs only in arming
    // first.
    ensure(kCaptureCountIndex, 0, ValueType::I32, Access::ReadWrite).onWrite = [this](ObjectEntry&,
                                                                                      uint32_t& v) {
        if (v == 0)
            arm();
        v = uint32_t(count_);
        return 0u;
    };
    // The set-point triggers see every rising bit 4 of a controlword, also between two model steps.
    for (unsigned a = 0; a < layout.axisCount; ++a) {
        const uint16_t at = uint16_t(0x6040 + a * kAxisStride);
        ObjectEntry* cw = store.find(at, 0);
        if (!cw)
            continue;
        // The earlier hook is chained, not replaced, and its error code ends the write before a
        // trigger is noted. The old value is read first, since the earlier hook may store the new
        // one, which would hide the rising bit.
        auto previous = cw->onWrite;
        cw->onWrite = [this, previous, a](ObjectEntry& e, uint32_t& v) -> uint32_t {
            const uint32_t before = e.value;
            if (previous)
                if (uint32_t code = previous(e, v))
                    return code;
            if ((v & 0x10) && !(before & 0x10)) {
                setPointSeen_ = true;
                const auto* display = store_->find(uint16_t(0x6061 + a * kAxisStride), 0);
                if (display && int8_t(display->value) == -128)
                    motionStartSeen_ = true;
            }
            return 0;
        };
    }
}

// Valid for modes 4 to 13 only, which both callers check: 4 and 5 give the voltage, 10 gives entry
// (10 - 4) / 2 = 3, the position, and 14 would index past the table.
uint16_t CaptureUnit::edgeSource() const
{
    return mode_ < 6 ? voltageIndex_ : kEdgeSources[(mode_ - 4) / 2];
}

int64_t CaptureUnit::source(uint16_t index) const
{
    // Voltage at 0x5011 is shared by the axes and takes no offset; position on axis 1 is read from
    // 0x6864.
    const uint16_t at =
        index >= 0x6000 || index == 0x2181 ? uint16_t(index + axis_ * kAxisStride) : index;
    const ObjectEntry* e = store_->find(at, 0);
    return e && !e->isText() ? e->numeric() : 0;
}

int32_t CaptureUnit::mappedValue(int channel) const
{
    // A mapping holds index, subindex and bit width: 0x60640020 is 0x6064, subindex 0, 32 bits. A
    // missing or text object records as 0.
    const uint32_t m = mapping_[size_t(channel)];
    const ObjectEntry* e = store_->find(uint16_t(m >> 16), uint8_t(m >> 8));
    if (!e || e->isText())
        return 0;
    const unsigned bits = m & 0xFF;
    return int32_t(signExtend(e->value, bits == 8 || bits == 16 ? bits : 32));
}

void CaptureUnit::setCount(int32_t count)
{
    count_ = count;
    // The field is set directly, past the write hook, which would call arm() again on a 0.
    if (ObjectEntry* e = store_->find(kCaptureCountIndex, 0))
        e->value = uint32_t(count);
}

void CaptureUnit::arm()
{
    const uint32_t raw = store_->value(kCaptureModeIndex, 0).value_or(0);
    // With axis bits, a mode value of 0x4A means mode 10 on axis 1. Modes 0 to 2 stay on axis 0.
    mode_ = axisBits_ ? int(raw & 0x3F) : int(raw);
    axis_ = axisBits_ && mode_ > 2 ? (raw >> 6) & 3 : 0;
    level_ = int32_t(store_->value(kCaptureLevelIndex, 0).value_or(0));
    takeMapping();
    setPointSeen_ = motionStartSeen_ = false;
    // Taking the present value as the starting point makes an edge trigger wait for a crossing
    // after arming.
    if (mode_ >= 4 && mode_ <= 13)
        lastSource_ = source(edgeSource());
    setCount(0);
    state_ = State::Armed;
    // Mode 1 needs no trigger: its first sample is the value at arming, stored by the next step.
    if (mode_ == 1) {
        state_ = State::Recording;
        triggerMs_ = double(nowMs_);
    }
}

void CaptureUnit::takeMapping()
{
    // The lower limit of 1 keeps a zero rate from dividing by zero, and a zero interval counts as
    // 1. Rate 4000 with interval 1 gives 0.25 ms, four samples per step.
    const uint32_t rate =
        std::max<uint32_t>(1, store_->value(kCaptureRateIndex, 0).value_or(kDefaultCaptureRate));
    const uint32_t interval =
        std::max<uint32_t>(1, store_->value(kCaptureIntervalIndex, 0).value_or(1));
    periodMs_ = double(interval) * 1000.0 / double(rate);
    for (uint8_t ch = 0; ch < 6; ++ch)
        mapping_[ch] = store_->value(kCaptureMapIndex, uint8_t(ch + 1)).value_or(0);
    for (int ch = 0; ch < 6; ++ch)
        previous_[size_t(ch)] = mappedValue(ch);
}

bool CaptureUnit::triggered()
{
    switch (mode_) {
    case 0: return std::exchange(setPointSeen_, false);
    case 2: return std::exchange(motionStartSeen_, false);
    // This tests a level, not an edge, so an error already present at arming triggers on the next
    // step.
    case 3: return source(0x603F) != 0;
    default: break;
    }
    if (mode_ < 4 || mode_ > 13)
        return false;
    const int64_t now = source(edgeSource());
    const int64_t before = std::exchange(lastSource_, now);
    const bool rising = (mode_ % 2) == 0;
    if (mode_ >= 12) {
        // Level serves as a bit mask for the inputs, 0 meaning all of them. The masked inputs act
        // as one signal: with mask 3, a change from 0 to 1 is a rising edge, but 1 to 3 is not.
        const uint32_t mask = level_ ? uint32_t(level_) : 0xFFFFFFFFu;
        const bool was = (uint32_t(before) & mask) != 0, is = (uint32_t(now) & mask) != 0;
        return rising ? (!was && is) : (was && !is);
    }
    return rising ? (before < level_ && now >= level_) : (before > level_ && now <= level_);
}

void CaptureUnit::record(uint64_t stepMs)
{
    std::array<double, 6> current{};
    for (int ch = 0; ch < 6; ++ch)
        current[size_t(ch)] = mappedValue(ch);
    int k = count_;
    for (; k < kCaptureSamples; ++k) {
        // Computed from the trigger time and sample number, so rounding does not build up. Samples
        // later than this step wait for a following one.
        const double t = triggerMs_ + k * periodMs_;
        if (t > double(stepMs))
            break;
        // Position of the sample within the last millisecond, for interpolating between the
        // previous and current values: a sample 0.75 ms before the step gives 0.25.
        const double f = std::clamp(t - double(stepMs - 1), 0.0, 1.0);
        for (int ch = 0; ch < 6; ++ch) {
            const auto c = size_t(ch);
            const double v = previous_[c] + (current[c] - previous_[c]) * f;
            // Each channel has four objects of 250 samples: sample 250 of channel 1 goes to
            // 0x5205, subindex 1.
            store_->setValue(uint16_t(0x5200 + ch * 4 + k / 250), uint8_t(k % 250 + 1),
                             uint32_t(int32_t(std::lround(v))));
        }
    }
    previous_ = current;
    setCount(k);
    if (k >= kCaptureSamples) {
        state_ = State::Full;
        fullAtMs_ = stepMs;
    }
}

void CaptureUnit::step()
{
    if (!store_)
        return;
    ++nowMs_;
    switch (state_) {
    case State::Armed:
        if (triggered()) {
            // A capture records what is mapped, at the interval set, when it starts; channels
            // and the interval may be set after arming (the tunings arm first).
            takeMapping();
            state_ = State::Recording;
            triggerMs_ = double(nowMs_);
            record(nowMs_);
        } else {
            for (int ch = 0; ch < 6; ++ch)
                previous_[size_t(ch)] = mappedValue(ch);
        }
        break;
    case State::Recording: record(nowMs_); break;
    case State::Full:
        // After the delay the unit rests in Rearm until a write arms it again; in mode 0 it stays
        // full.
        if (mode_ != 0 && nowMs_ - fullAtMs_ >= rearmDelayMs_) {
            setCount(-1);
            state_ = State::Rearm;
        }
        break;
    default: break;
    }
}

} // namespace drivesim
