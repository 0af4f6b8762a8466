/*
 * Models one CANopen node: an object dictionary served over SDO, an NMT state with its heartbeat
 * and, for a servo device, axes stepped in milliseconds. The constructor fills the dictionary.
 * Frames enter through handleFrame, which passes them to the NMT or SDO handlers; these append
 * answers to the caller's list, mostly through emitReply, where an injected fault can alter, delay
 * or drop them. advance() moves the axes and records samples. SDO requests and advance() work on
 * the same objects_ and both start with refreshUnits, so a unit change is applied before numbers
 * are used.
 */
#include "sim/node.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "sim/units.h"

namespace drivesim {

// The first three identifiers carry the node number, the last two are broadcasts without one: for
// node 5 they are 0x085, 0x185, 0x705, 0x000 and 0x080.
std::vector<SimFrame> busNoise(uint8_t node)
{
    return {
        SimFrame::make(0x080 + node, {0x10, 0x81, 0x01, 0, 0, 0, 0, 0}),    // emergency
        SimFrame::make(0x180 + node, {0x37, 0x06, 0, 0, 0x10, 0x27, 0, 0}), // PDO
        SimFrame::make(0x700 + node, {nmt_state::PreOperational}),          // heartbeat
        SimFrame::make(0x000, {0x01, 0x00}),                                // NMT start all
        SimFrame::make(0x080, {}),                                          // SYNC
    };
}

// The position of an index in this list is also its row in history_, so sample() and history()
// rely on the same order. An object the dictionary lacks is sampled as 0.
const uint16_t kListObjects[7] = {0x6041, 0x6064, 0x606C, 0x6077, 0x603F, 0x6061, 0x2701};

Node::Node(const NodeConfig& config) : config_(config), silent_(config.silent)
{
    installIdentity();
}

// The order matters: table rows come first so that the later steps add just what is missing, the
// axes need the layout, and the ranges are fitted last, once every start value and the units are
// in place.
void Node::installDrive()
{
    auto& o = objects_;
    layout_ = driveLayout(config_.productCode);
    if (config_.dictionary == DictionaryKind::Tables) {
        installTableRows(o, layout_, config_.softwareVersion);
        applySimulatorDefaults(o, layout_);
        if (config_.motorData)
            applyMotorData(o, layout_);
    } else if (!o.find(0x6502, 0)) {
        o.add(0x6502, 0, ValueType::U32, Access::ReadOnly, 0x000000A5);
    }
    // A table dictionary gains only the standard drive-profile objects its table has no row for; what
    // a closed firmware gate hides stays absent, and manufacturer objects are the generation's own.
    const bool basic = config_.dictionary == DictionaryKind::Basic;
    const odtables::Generation generation = layout_.generation;
    const AddMissing addMissing = [basic, generation](uint16_t index, uint8_t sub) {
        return basic || (index >= 0x6000 && !tableHasRow(generation, index, sub));
    };
    const MotionTableLayout& table = generation == odtables::Generation::First
                                         ? kFirstGenerationMotionTable
                                         : kSecondGenerationMotionTable;
    for (unsigned a = 0; a < layout_.axisCount; ++a) {
        axes_.push_back(std::make_unique<Axis>(o, a, addMissing, table));
        axes_.back()->setTuningOptions(
            {config_.tuningMs, config_.tuningFails, config_.refuseTuning});
        axes_.back()->setCurrentLag(config_.currentLagMs);
        // The mode is cut to the object's width, so -3 is held as 0xFD in an 8-bit object. Setting
        // the factory value too makes a restore return to the configured mode.
        for (uint16_t index : {uint16_t(0x6060), uint16_t(0x6061)})
            if (ObjectEntry* e = o.find(uint16_t(index + a * kAxisStride), 0))
                e->value = e->factoryValue = uint32_t(config_.startMode) & e->mask();
    }
    // A basic dictionary answers the second generation's objects on any drive, as the library
    // reads them; a table dictionary has only its generation's.
    if (basic || generation == odtables::Generation::Second)
        seedObjects(o, kDeviceObjects, kDeviceObjectCount, 0, addMissing);
    if (generation == odtables::Generation::First)
        seedObjects(o, kFirstGenerationDeviceObjects, kFirstGenerationDeviceObjectCount, 0,
                    addMissing);
    // Places the dictionary already has are left alone; the rest of the capture buffer is created
    // as zeros, 250 subindexes to an index.
    for (uint16_t index = kCaptureFirstIndex; index <= kCaptureLastIndex; ++index)
        for (int sub = 1; sub <= 250; ++sub)
            if (!o.find(index, uint8_t(sub)))
                o.add(index, uint8_t(sub), ValueType::I32, Access::ReadWrite, 0);
    history_.assign(std::size(kListObjects), std::vector<uint32_t>(kCaptureElements, 0));
    capture_.install(o, layout_, config_.softwareVersion, config_.captureRate);
    if (config_.userUnits)
        applyUserUnitDefaults(o, layout_);
    for (auto& axis : axes_)
        axis->setUnits(layout_.generation, config_.userUnits);
    if (config_.checkRanges)
        fitIntoRanges(std::nullopt);
}

// Runs before each SDO request and each advance(), so a unit change made by one request is in
// force for the next. The old scales are fetched first because the axis replaces them in its own
// refreshUnits.
void Node::refreshUnits()
{
    for (auto& axis : axes_) {
        const UnitScales before = axis->units();
        if (!axis->refreshUnits())
            continue;
        const bool second = layout_.generation == odtables::Generation::Second;
        if (config_.userUnits && second)
            keepMeaning(axis->number(), before, axis->units());
        // Converted and rounded numbers may lie outside a range in the new units: the second
        // generation fits them. The first keeps its numbers for the program, which reads them
        // after the unit change and converts them; until then each takes back what it holds.
        if (config_.checkRanges && second)
            fitIntoRanges(axis->number());
        else if (config_.checkRanges)
            markKeptNumbers(axis->number());
    }
}

// Names the unit a stored number is in, or None when the object has no unit or belongs to another
// axis. For some objects this depends on the content of others, so it has to be asked anew at each
// conversion.
UnitQuantity Node::storedQuantity(const ObjectEntry& e, unsigned axis) const
{
    if (e.index == kCaptureLevelIndex) {
        // The level of an edge trigger is in the unit of the signal it watches on its axis.
        const uint32_t trigger = objects_.value(kCaptureModeIndex, 0).value_or(0);
        // Bits 6 and 7 of the trigger select the axis and the low six bits the signal: 0x4A is
        // axis 1 with mode 10, so the level is a position.
        if (((trigger >> 6) & 3) != axis)
            return UnitQuantity::None;
        const uint32_t mode = trigger & 0x3F;
        return mode == 8 || mode == 9     ? UnitQuantity::Velocity
               : mode == 10 || mode == 11 ? UnitQuantity::Position
                                          : UnitQuantity::None;
    }
    const auto [owner, base] = axisPlace(e.index);
    if (owner != axis)
        return UnitQuantity::None;
    // The second generation's table is enough here, since refreshUnits calls keepMeaning for that
    // generation alone.
    const MotionTableLayout& table = kSecondGenerationMotionTable;
    if (base >= table.firstRecord && base < table.firstRecord + table.recordCount) {
        // Within a motion record the mode and the two condition types decide the unit of the other
        // fields, so they are read from the same record.
        const auto field = [&](uint8_t sub) { return objects_.value(e.index, sub).value_or(0); };
        return motionFieldQuantity(int8_t(field(1)), e.sub, uint8_t(field(7)), uint8_t(field(10)));
    }
    return unitQuantityOf(base, e.sub);
}

// Rewrites each writable number with a unit so that it still means the same physical amount under
// the new scales. Read-only numbers are left out.
void Node::keepMeaning(unsigned axis, const UnitScales& before, const UnitScales& after)
{
    objects_.forEach([&](ObjectEntry& e) {
        if (e.isText() || !e.writable())
            return;
        const UnitQuantity q = storedQuantity(e, axis);
        if (q == UnitQuantity::None)
            return;
        const uint32_t key = uint32_t(e.index) << 8 | e.sub;
        const auto kept = kept_.find(key);
        // The unrounded amount is reused while the object still holds the number the last
        // conversion stored. If 10 becomes 3.33 and is stored as 3, switching back gives 10 again;
        // converting the 3 would give 9. A number that has changed since is converted from its own
        // value.
        const double model = kept != kept_.end() && kept->second.first == e.value
                                 ? kept->second.second
                                 : before.toModel(q, double(e.numeric()));
        e.value = convertNumber(e, after.fromModel(q, model));
        kept_[key] = {e.value, model};
    });
}

// Called without an axis at start-up, it covers the whole dictionary and the factory values too.
// Called with an axis after a unit change, it touches just that axis's numbers that have a unit
// and leaves the factory values alone.
void Node::fitIntoRanges(std::optional<unsigned> onlyAxis)
{
    // A drive holds no value it would refuse: a value outside its range becomes the nearest
    // bound, so that what is read can be written back. A drive without motor data keeps its
    // motor model empty (its tunings fail).
    objects_.forEach([this, onlyAxis](ObjectEntry& e) {
        if (!e.range || e.isText() || !e.writable() || rangeCheck(e, e.value) == 0)
            return;
        const auto [axis, base] = axisPlace(e.index);
        const UnitQuantity q = unitQuantityOf(base, e.sub);
        if (isMotorModelObject(base, e.sub)
            || (onlyAxis && (axis != *onlyAxis || q == UnitQuantity::None)))
            return;
        const UnitScales scales =
            readUnitScales(objects_, layout_.generation, axis, config_.userUnits);
        // Rounded in table units just as rangeCheck does it, so both agree on which side of a
        // bound the number lies.
        const double table = std::round(scales.toTable(q, double(e.numeric())));
        const double bound =
            table < double(e.range->low) ? double(e.range->low) : double(e.range->high);
        // The bound is in table units and is divided back into the drive's: with a factor of 10
        // and an upper bound of 5000, a value of 600 becomes 500. With a factor of 3 and a lower
        // bound of 100, 33.3 stored as 33 would give 99, so the step below makes it 34.
        e.value = convertNumber(e, bound / scales.table[size_t(q)]);
        // A bound that the number's rounding misses moves one step inwards.
        if (rangeCheck(e, e.value) != 0)
            e.value =
                convertNumber(e, double(e.numeric()) + (table < double(e.range->low) ? 1 : -1));
        // Start values are what a restore of the factory settings brings back.
        if (!onlyAxis)
            e.factoryValue = e.value;
    });
}

// Remembers which numbers fell outside their range through a unit change, so that rangeCheck
// accepts each one if it is written back unchanged. A number marked earlier passes rangeCheck and
// simply stays in the set until download() stores a different one.
void Node::markKeptNumbers(unsigned axis)
{
    objects_.forEach([this, axis](ObjectEntry& e) {
        if (!e.range || e.isText() || !e.writable())
            return;
        const auto [owner, base] = axisPlace(e.index);
        if (owner == axis && unitQuantityOf(base, e.sub) != UnitQuantity::None
            && rangeCheck(e, e.value) != 0)
            keptNumbers_.insert(uint32_t(e.index) << 8 | e.sub);
    });
}

// Within a millisecond the axes move first, so the samples and the capture see the state after the
// step. The units are refreshed once for the whole call, as nothing in the loop serves SDO
// requests.
void Node::advance(uint32_t ms)
{
    refreshUnits();
    for (uint32_t i = 0; i < ms; ++i) {
        for (auto& axis : axes_)
            axis->step();
        sample();
        capture_.step();
    }
}

void Node::armCapture(int samples)
{
    // A negative count arms nothing, and a count beyond the buffer is cut to its size. Arming
    // again starts over at the first place, even during a running capture.
    captureLeft_ = std::clamp(samples, 0, kCaptureElements);
    captureAt_ = 0;
}

void Node::sample()
{
    // Without axes there is no drive, and history_ was not filled by installDrive.
    if (axes_.empty())
        return;
    for (size_t i = 0; i < history_.size(); ++i)
        history_[i][historyAt_] = objects_.value(kListObjects[i], 0).value_or(0);
    // historyAt_ is the place written next, so once the ring is full it points at the oldest
    // sample.
    historyAt_ = (historyAt_ + 1) % kCaptureElements;
    historyCount_ = std::min<size_t>(historyCount_ + 1, kCaptureElements);
    if (captureLeft_ <= 0)
        return;
    const uint16_t sources[3] = {0x6064, 0x606C, 0x2181};
    // Each source has four indexes of 250 subindexes. Sample 260 goes to the second index of its
    // block (260 / 250 = 1), subindex 11 (260 % 250 + 1), because subindexes count from 1.
    for (int b = 0; b < 3; ++b)
        objects_.setValue(uint16_t(kCaptureFirstIndex + b * 4 + captureAt_ / 250),
                          uint8_t(captureAt_ % 250 + 1), objects_.value(sources[b], 0).value_or(0));
    ++captureAt_;
    --captureLeft_;
}

// Gives count values, oldest first; a count of zero or less gives an empty list. An index that is
// not sampled yields its present value in each place.
std::vector<uint32_t> Node::history(uint16_t index, int count) const
{
    std::vector<uint32_t> out(size_t(std::max(count, 0)), objects_.value(index, 0).value_or(0));
    const auto* it = std::find(std::begin(kListObjects), std::end(kListObjects), index);
    if (it == std::end(kListObjects) || history_.empty())
        return out;
    const auto& ring = history_[size_t(it - std::begin(kListObjects))];
    // The newest samples go to the end; older places than the history keep the present value.
    const size_t n = std::min(out.size(), historyCount_);
    // The newest sample lies just before historyAt_. Adding the ring size keeps the subtraction
    // from going below zero: with historyAt_ at 0 and k at 0 the last place is read.
    for (size_t k = 0; k < n; ++k)
        out[out.size() - 1 - k] = ring[(historyAt_ + kCaptureElements - 1 - k) % kCaptureElements];
    return out;
}

// Returns 0 for an object that is absent, a text, write-only or refused by its read hook, so a 0
// does not prove that the object exists. Nothing is recorded and no fault is applied.
uint32_t Node::peek(uint16_t index, uint8_t sub)
{
    ObjectEntry* e = objects_.find(index, sub);
    if (!e || e->isText() || !e->readable())
        return 0;
    if (e->onRead && e->onRead(*e) != 0)
        return 0;
    return e->value;
}

// Passes one access to the observer, if there is one. The entry may be null for an absent object;
// for a text entry the text reported is the one held at that moment, so a refused write shows the
// old text.
void Node::record(bool write, const ObjectEntry* e, uint16_t index, uint8_t sub, uint32_t value,
                  uint32_t code)
{
    if (!sdoObserver_)
        return;
    SdoAccess a;
    a.write = write;
    a.index = index;
    a.sub = sub;
    a.value = value;
    if (e && e->isText())
        a.text = e->text;
    a.abortCode = code;
    sdoObserver_(a);
}

void Node::installIdentity()
{
    auto& o = objects_;
    o.add(0x1000, 0, ValueType::U32, Access::ReadOnly, config_.deviceType);
    o.add(0x1001, 0, ValueType::U8, Access::ReadOnly, 0);
    o.addText(0x1008, 0, Access::ReadOnly, config_.deviceName);
    o.addText(0x1009, 0, Access::ReadOnly, config_.hardwareVersion);
    o.addText(0x100A, 0, Access::ReadOnly, config_.softwareVersion);

    o.add(0x1010, 0, ValueType::U8, Access::ReadOnly, 1);
    ObjectEntry& save =
        o.add(0x1010, 1, ValueType::U32, Access::ReadWrite, 1); // 1: saves on command
    // The handler puts the present value back into value, so the signature itself is not stored
    // and the object keeps reading 1. Saving is just counted.
    save.onWrite = [this](ObjectEntry& e, uint32_t& value) -> uint32_t {
        if (value != kSaveSignature)
            return abort_code::DataTransfer;
        ++saveCount_;
        value = e.value;
        return 0;
    };
    o.add(0x1011, 0, ValueType::U8, Access::ReadOnly, 1);
    ObjectEntry& load = o.add(0x1011, 1, ValueType::U32, Access::ReadWrite, 1);
    // As with saving, the signature is replaced by the present value before it could be stored;
    // then the factory values are restored.
    load.onWrite = [this](ObjectEntry& e, uint32_t& value) -> uint32_t {
        if (value != kLoadSignature)
            return abort_code::DataTransfer;
        ++loadCount_;
        value = e.value;
        objects_.restoreFactory();
        return 0;
    };

    ObjectEntry& hb = o.add(0x1017, 0, ValueType::U16, Access::ReadWrite, config_.heartbeatMs);
    // A restore of the factory settings thus brings the period to 0, whatever the node was
    // configured to start with.
    hb.factoryValue = 0;
    hb.onWrite = [this](ObjectEntry&, uint32_t&) -> uint32_t {
        heartbeatChanged_ = true;
        return 0;
    };
    // Raised at the start for a configured period, so that the first takeHeartbeatChanged()
    // reports it like a change made by a write.
    heartbeatChanged_ = config_.heartbeatMs != 0;

    o.add(0x1018, 0, ValueType::U8, Access::ReadOnly, 4);
    o.add(0x1018, 1, ValueType::U32, Access::ReadOnly, config_.vendorId);
    o.add(0x1018, 2, ValueType::U32, Access::ReadOnly, config_.productCode);
    o.add(0x1018, 3, ValueType::U32, Access::ReadOnly, config_.revision);
    // A serial number of 0 is taken as not configured and derived from the node number, so node 5
    // gets 0x00100005 and nodes stay distinct.
    o.add(0x1018, 4, ValueType::U32, Access::ReadOnly,
          config_.serialNumber ? config_.serialNumber : 0x00100000u + config_.id);

    // The callback queues a fault that swallows one reply for subindex 5. If it runs inside a
    // write hook, the answer to that same write is the one lost, since emitReply comes after the
    // hook.
    firmware_.install(o, [this] { addFault(kFirmwareIndex, 5, Fault::noReply().limit(1)); });
    if (config_.deviceType == kServoDeviceType)
        installDrive();
}

// The delay sits on the entries themselves, so it applies to reads and refused writes of these two
// objects as well as to accepted commands.
void Node::setSaveProcessingMs(uint32_t ms)
{
    saveProcessingMs_ = ms;
    for (uint16_t index : {uint16_t(0x1010), uint16_t(0x1011)})
        if (ObjectEntry* e = objects_.find(index, 1))
            e->replyDelayMs = ms;
}

void Node::addFault(const Fault& fault)
{
    faults_.push_back(ScopedFault{true, 0, std::nullopt, fault});
}

// A missing subindex makes the fault match the whole index. Among faults of the same scope the one
// added first is found first.
void Node::addFault(uint16_t index, std::optional<uint8_t> sub, const Fault& fault)
{
    // Object faults go first: they are more specific than the node-wide ones.
    auto firstNodeWide = std::find_if(faults_.begin(), faults_.end(),
                                      [](const ScopedFault& f) { return f.anyObject; });
    faults_.insert(firstNodeWide, ScopedFault{false, index, sub, fault});
}

uint16_t Node::heartbeatPeriodMs() const { return uint16_t(objects_.value(0x1017, 0).value_or(0)); }

// Reading and clearing in one step makes each change reported once.
bool Node::takeHeartbeatChanged() { return std::exchange(heartbeatChanged_, false); }

SimFrame Node::heartbeatFrame() const { return SimFrame::make(0x700 + id(), {nmtState_}); }

// Silent nodes ignore everything, and extended or error frames reach no handler. For node 5 the
// identifiers answered are 0x000, 0x705 and 0x605.
void Node::handleFrame(const SimFrame& in, std::vector<Outgoing>& out)
{
    if (silent_ || in.extended || in.error)
        return;
    if (in.id == 0x000) {
        handleNmt(in, out);
    } else if (in.id == 0x700u + id()) {
        // Node guard: a remote frame or an empty data frame asks for the state byte.
        if (!in.remote && in.dlc != 0)
            return;
        emitReply(SimFrame::make(0x700 + id(), {nmtState_}), 0, 0, 0, out);
    } else if (in.id == 0x600u + id() && !in.remote) {
        handleSdo(in, out);
    }
}

void Node::handleNmt(const SimFrame& in, std::vector<Outgoing>& out)
{
    // A target of 0 addresses all nodes. Remote or short frames are dropped, as they lack the
    // command or the target byte.
    if (in.remote || in.dlc < 2 || (in.data[1] != 0 && in.data[1] != id()))
        return;
    switch (in.data[0]) {
    case 0x01: nmtState_ = nmt_state::Operational; break;
    case 0x02: nmtState_ = nmt_state::Stopped; break;
    case 0x80: nmtState_ = nmt_state::PreOperational; break;
    case 0x81:
    case 0x82:
        // A reset ends a running upload and leaves the node pre-operational, while the frame sent
        // carries the boot-up state. It goes straight to the list, so reply faults do not touch
        // it.
        upload_ = UploadTransfer{};
        nmtState_ = nmt_state::PreOperational;
        out.push_back({SimFrame::make(0x700 + id(), {nmt_state::BootUp}), 0});
        break;
    default: break;
    }
}

// Builds an answer with up to four data bytes; more would run past the frame. The length is 4 plus
// the count, so a 16-bit value gives a DLC of 6, unless standard lengths are on: then it is 8,
// with zeros behind the data.
SimFrame Node::sdoReply(uint8_t cmd, uint16_t index, uint8_t sub, const uint8_t* bytes,
                        int count) const
{
    SimFrame f = SimFrame::make(0x580 + id(), {cmd, uint8_t(index), uint8_t(index >> 8), sub});
    std::copy(bytes, bytes + count, f.data.begin() + 4);
    f.dlc = standardDlc_ ? 8 : uint8_t(4 + count);
    return f;
}

SimFrame Node::abortFrame(uint16_t index, uint8_t sub, uint32_t code) const
{
    SimFrame f =
        SimFrame::make(0x580 + id(), {0x80, uint8_t(index), uint8_t(index >> 8), sub, 0, 0, 0, 0});
    putU32(&f.data[4], code);
    return f;
}

void Node::handleSdo(const SimFrame& in, std::vector<Outgoing>& out)
{
    refreshUnits();
    // An empty frame counts as command 0, which no case handles, and is answered as an unknown
    // command.
    const uint8_t cmd = in.dlc > 0 ? in.data[0] : 0;
    const uint16_t index = uint16_t(in.data[1] | in.data[2] << 8);
    const uint8_t sub = in.data[3];
    // The top three bits are the command specifier: 0x2B gives 1 (download), 0x40 gives 2 (start
    // of an upload), 0x60 and 0x70 give 3 (next segment), 0x80 gives 4 (abort).
    switch (cmd >> 5) {
    case 1: download(in, index, sub, out); return;
    case 2:
        if (in.dlc < 4)
            return emitReply(abortFrame(index, sub, abort_code::Length), index, sub, 0, out);
        uploadInitiate(index, sub, out);
        return;
    case 3: uploadSegment(cmd, out); return;
    case 4: upload_.active = false; return; // the client aborted: no answer
    default: emitReply(abortFrame(index, sub, abort_code::CommandUnknown), index, sub, 0, out);
    }
}

// Answers a read in one frame when the value fits in four bytes, otherwise opens a segmented
// upload that uploadSegment continues. Any upload still open is given up first, even if this
// request is refused.
void Node::uploadInitiate(uint16_t index, uint8_t sub, std::vector<Outgoing>& out)
{
    upload_.active = false;
    ObjectEntry* e = objects_.find(index, sub);
    if (!e) {
        uint32_t code = objects_.hasIndex(index) ? abort_code::NoSubindex : abort_code::NoObject;
        record(false, nullptr, index, sub, 0, code);
        return emitReply(abortFrame(index, sub, code), index, sub, 0, out);
    }
    if (!e->readable()) {
        record(false, e, index, sub, 0, abort_code::WriteOnly);
        return emitReply(abortFrame(index, sub, abort_code::WriteOnly), index, sub, e->replyDelayMs,
                         out);
    }
    // The hook runs before the value is used, since it may update the entry it is given; a nonzero
    // result is the abort code to send.
    if (e->onRead) {
        if (uint32_t code = e->onRead(*e)) {
            record(false, e, index, sub, 0, code);
            return emitReply(abortFrame(index, sub, code), index, sub, e->replyDelayMs, out);
        }
    }
    // A read a fault refuses is journalled as refused, not as served.
    if (const uint32_t refused = uploadReplyAbort(index, sub))
        record(false, e, index, sub, 0, refused);
    else
        record(false, e, index, sub, e->isText() ? 0 : e->value, 0);
    uint8_t bytes[4] = {};
    if (!e->isText()) {
        // Indexed by width in bytes. The low bits mark an expedited transfer with its size given,
        // and bits 2 and 3 count the unused bytes: one byte used leaves three, hence 0x4F.
        static constexpr uint8_t kCommandByWidth[5] = {0, 0x4F, 0x4B, 0, 0x43};
        const int w = e->width();
        putU32(bytes, e->value);
        return emitReply(sdoReply(kCommandByWidth[w], index, sub, bytes, w), index, sub,
                         e->replyDelayMs, out);
    }
    const std::string& text = e->text;
    // An empty text cannot go expedited to a standard client, because two bits cannot express four
    // unused bytes; it is sent as a segmented upload of size 0 instead.
    if (text.size() <= 4 && !(standardDlc_ && text.empty())) {
        // Short texts go expedited: the drive answers 0x43 with the length in the DLC, a standard
        // server indicates the size in the command byte.
        const int n = int(text.size());
        std::copy(text.begin(), text.end(), bytes);
        // A text of three characters gives 0x47 with standard lengths: one unused byte, shifted to
        // bit 2.
        const uint8_t command = standardDlc_ ? uint8_t(0x43 | (4 - n) << 2) : uint8_t(0x43);
        return emitReply(sdoReply(command, index, sub, bytes, n), index, sub, e->replyDelayMs, out);
    }
    // The state is set before emitReply, because a fault that drops or aborts this reply clears
    // the active flag again.
    upload_ = UploadTransfer{true, index, sub, text, 0, 0, 0};
    putU32(bytes, uint32_t(text.size()));
    SimFrame reply = sdoReply(0x41, index, sub, bytes, 4);
    emitReply(reply, index, sub, e->replyDelayMs, out);
}

// Sends the next piece of the open upload. The state is advanced before the reply is emitted, so a
// fault in emitReply can still end the transfer.
void Node::uploadSegment(uint8_t cmd, std::vector<Outgoing>& out)
{
    if (!upload_.active)
        return emitReply(abortFrame(0, 0, abort_code::CommandUnknown), 0, 0, 0, out);
    const uint16_t index = upload_.index;
    const uint8_t sub = upload_.sub;
    // Bit 4 has to alternate, starting at 0: 0x60, then 0x70, then 0x60. A repeated request
    // therefore ends the upload with an abort.
    const uint8_t toggle = (cmd >> 4) & 1;
    if (toggle != upload_.toggle) {
        upload_.active = false;
        return emitReply(abortFrame(index, sub, abort_code::ToggleBit), index, sub, 0, out);
    }
    // Counted before the faults are looked up, so a fault for segment 1 hits the first one.
    ++upload_.segments;
    Fault* f = matchFault(index, sub, true);
    const auto faultHere = [&](FaultKind kind) {
        return f && f->kind == kind && f->segment == upload_.segments;
    };
    if (faultHere(FaultKind::AbortMidSegment)) {
        // Copied first, because consume() may erase the fault that f points to.
        const uint32_t code = f->abortCode;
        consume(f);
        upload_.active = false;
        out.push_back({abortFrame(index, sub, code), 0});
        return;
    }
    if (faultHere(FaultKind::RepeatSegment) && upload_.offset >= 7) {
        consume(f);
        // Stepping back sends the previous seven bytes again under the new toggle bit. The first
        // segment has nothing before it, so the offset test leaves the fault unused there.
        upload_.offset -= 7; // every segment before the last carries seven bytes
    }
    const size_t remaining = upload_.data.size() - upload_.offset;
    const size_t n = std::min<size_t>(7, remaining);
    // Ten bytes go as 7 and 3, and exactly seven go as one segment that is also the last. An empty
    // text gives one last segment with no data.
    const bool last = n == remaining;
    bool padded = false;
    if (last && f && f->kind == FaultKind::PadLastSegment) {
        consume(f);
        padded = true;
    }
    SimFrame reply;
    reply.id = 0x580 + id();
    reply.dlc = 8;
    // Bits 1 to 3 count the unused bytes. Three bytes in a last segment with toggle 1 give 0x19;
    // the padding fault reports no unused bytes, giving 0x11, so the client takes the four zeros
    // as data.
    reply.data[0] = uint8_t(toggle << 4 | (padded ? 0 : 7 - n) << 1 | (last ? 1 : 0));
    std::copy_n(upload_.data.begin() + long(upload_.offset), n, reply.data.begin() + 1);
    upload_.offset += n;
    upload_.toggle ^= 1;
    if (last)
        upload_.active = false;
    emitReply(reply, index, sub, 0, out);
}

// Serves expedited writes; a segmented one is refused as an unknown command. The checks run from
// the request's form over the object's existence and access to an injected fault and then the
// value, and the first that fails decides the abort code.
void Node::download(const SimFrame& in, uint16_t index, uint8_t sub, std::vector<Outgoing>& out)
{
    upload_.active = false;
    const uint8_t cmd = in.data[0];
    const bool expedited = cmd & 0x02;
    const bool sized = cmd & 0x01;
    // Kept as sent, so that a refused write is recorded with the client's four bytes rather than
    // the value held.
    const uint32_t raw = getU32(&in.data[4]);
    ObjectEntry* e = objects_.find(index, sub);
    const auto refuse = [&](uint32_t code, uint32_t delayMs) {
        record(true, e, index, sub, raw, code);
        emitReply(abortFrame(index, sub, code), index, sub, delayMs, out);
    };
    if (!expedited)
        return refuse(abort_code::CommandUnknown, 0);
    if (in.dlc < 8)
        return refuse(abort_code::Length, 0);
    if (!e)
        return refuse(objects_.hasIndex(index) ? abort_code::NoSubindex : abort_code::NoObject, 0);
    if (!e->writable())
        return refuse(abort_code::ReadOnly, e->replyDelayMs);
    if (Fault* f = matchWriteFault(index, sub)) {
        const uint32_t faultCode = f->abortCode;
        consume(f);
        return refuse(faultCode, e->replyDelayMs);
    }
    // With a size given, bits 2 and 3 count the unused bytes: 0x2B leaves two and means 2 bytes,
    // 0x23 means 4. Without one, all four bytes count.
    const int size = sized ? 4 - ((cmd >> 2) & 3) : 4;
    uint32_t code = 0;
    if (e->isText()) {
        std::string text(reinterpret_cast<const char*>(&in.data[4]), size_t(size));
        // Without a size the text ends at the first zero byte, or takes all four bytes if there is
        // none.
        if (!sized)
            text = text.substr(0, text.find('\0'));
        e->text = text;
    } else if (sized && size != e->width()) {
        code = abort_code::Length;
    } else {
        // A download without size is cut to the object's width.
        uint32_t value = getU32(&in.data[4]) & e->mask();
        // The range is tested first, so a hook sees just values in range. It may change the value
        // through the reference, and what it leaves there is what gets stored.
        code = rangeCheck(*e, value);
        if (e->onWrite && code == 0)
            code = e->onWrite(*e, value);
        // Writing the present number again changes nothing and keeps its mark in keptNumbers_; a
        // different number drops the mark.
        if (code == 0 && e->value != (value & e->mask())) {
            e->value = value & e->mask();
            keptNumbers_.erase(uint32_t(index) << 8 | sub);
        }
    }
    if (code)
        return refuse(code, e->replyDelayMs);
    // The value is taken from the entry after storing, so an accepted save command is recorded as
    // 1 and not as its signature.
    record(true, e, index, sub, e->isText() ? 0 : e->value, 0);
    SimFrame reply =
        SimFrame::make(0x580 + id(), {0x60, uint8_t(index), uint8_t(index >> 8), sub, 0, 0, 0, 0});
    emitReply(reply, index, sub, e->replyDelayMs, out);
}

// Splits an index into its axis and the matching index of axis 0: 0x6864 gives axis 1 and 0x6064.
// An axis the drive does not have gives axis 0 with the index unchanged.
std::pair<unsigned, uint16_t> Node::axisPlace(uint16_t index) const
{
    // Axes repeat every 0x800 in the manufacturer range 0x2000-0x3FFF and the profile range
    // 0x6000-0x7FFF; everything else belongs to the device.
    const bool perAxis = (index >= 0x2000 && index < 0x4000) || (index >= 0x6000 && index < 0x8000);
    const unsigned axis = perAxis ? (index >> 11) & 3u : 0;
    if (axis >= axisCount())
        return {0, index};
    return {axis, uint16_t(index - axis * kAxisStride)};
}

// Returns 0 for an acceptable value, otherwise the abort code. Without range checking, or for an
// object without a range, everything passes.
uint32_t Node::rangeCheck(const ObjectEntry& e, uint32_t value) const
{
    if (!config_.checkRanges || !e.range)
        return 0;
    double number = double(e.numeric(value));
    // Positions, velocities and accelerations compare in the table's units, whatever the drive's.
    const auto [axis, base] = axisPlace(e.index);
    if (const UnitQuantity q = unitQuantityOf(base, e.sub); q != UnitQuantity::None)
        number = std::round(readUnitScales(objects_, layout_.generation, axis, config_.userUnits)
                                .toTable(q, number));
    const bool below = number < double(e.range->low);
    const bool above = number > double(e.range->high);
    if (!below && !above)
        return 0;
    // A number a first-generation drive kept through a unit change is taken back as it is.
    if ((value & e.mask()) == e.value && keptNumbers_.count(uint32_t(e.index) << 8 | e.sub))
        return 0;
    // A range beyond every number the object holds (a fine unit) takes the nearest one there is.
    const uint32_t nearest = convertNumber(e, below ? HUGE_VAL : -HUGE_VAL);
    // If a lower bound needs 100000 in the drive's units but the object holds at most 32767, the
    // value 32767 is accepted and smaller ones are refused.
    return (value & e.mask()) == nearest ? 0 : abort_code::ValueRange;
}

// Finds the first fault that applies, without using it up. Segment faults and reply faults are
// looked up separately, and write aborts and late stream replies have their own searches. Without
// an index, faults tied to an object do not match.
Fault* Node::matchFault(std::optional<uint16_t> index, uint8_t sub, bool segmentFault)
{
    for (ScopedFault& s : faults_) {
        const FaultKind k = s.fault.kind;
        const bool ofSegments = k == FaultKind::AbortMidSegment || k == FaultKind::RepeatSegment
                                || k == FaultKind::PadLastSegment;
        if (ofSegments != segmentFault)
            continue;
        if (s.fault.kind == FaultKind::WriteAbort || s.fault.kind == FaultKind::LateStreamReply)
            continue;
        if (!s.anyObject) {
            if (!index || s.index != *index || (s.sub && *s.sub != sub))
                continue;
        }
        return &s.fault;
    }
    return nullptr;
}

// Uses up the first matching fault and gives its delay, or 0 if there is none. It returns right
// after consume(), since the loop may not go on once an element has been erased.
uint32_t Node::takeStreamReplyDelay(std::optional<uint16_t> index, uint8_t sub)
{
    for (ScopedFault& s : faults_) {
        if (s.fault.kind != FaultKind::LateStreamReply)
            continue;
        if (!s.anyObject && (!index || s.index != *index || (s.sub && *s.sub != sub)))
            continue;
        const uint32_t delayMs = s.fault.delayMs;
        consume(&s.fault);
        return delayMs;
    }
    return 0;
}

// Foretells whether emitReply will turn the opening reply of an upload into an abort, so that the
// record agrees with what is sent. It changes nothing: the pass counter is left for emitReply to
// lower.
uint32_t Node::uploadReplyAbort(uint16_t index, uint8_t sub)
{
    const Fault* f = matchFault(index, sub, false);
    if (f && f->kind == FaultKind::ReadAbort && f->passes > 0)
        return 0;
    return f && (f->kind == FaultKind::ReadAbort || f->kind == FaultKind::Abort) ? f->abortCode : 0;
}

Fault* Node::matchWriteFault(uint16_t index, uint8_t sub)
{
    for (ScopedFault& s : faults_) {
        if (s.fault.kind != FaultKind::WriteAbort)
            continue;
        if (!s.anyObject && (s.index != index || (s.sub && *s.sub != sub)))
            continue;
        return &s.fault;
    }
    return nullptr;
}

// A count of 0 means unlimited and is left alone. A count of 2 drops to 1 and stays; a count of 1
// drops to 0 and the fault is erased, after which the caller's pointer is dead. The pointer has to
// come from faults_, as it is found by address.
void Node::consume(Fault* fault)
{
    if (fault->times == 0 || --fault->times > 0)
        return;
    faults_.erase(std::find_if(faults_.begin(), faults_.end(),
                               [fault](const ScopedFault& s) { return &s.fault == fault; }));
}

// Applies at most one fault to a reply and appends the result. A matched fault that does not suit
// this kind of reply is set aside unused, and no later one is tried in its place.
void Node::emitReply(SimFrame reply, uint16_t index, uint8_t sub, uint32_t delayMs,
                     std::vector<Outgoing>& out)
{
    const bool guard = reply.id == 0x700u + id();
    // The guard reply belongs to no object, so just the node-wide faults can match it.
    Fault* f = guard ? matchFault(std::nullopt, 0, false) : matchFault(index, sub, false);
    // Aborts and echoes belong to SDO replies; the node-guard reply passes them by.
    if (f && guard && (f->kind == FaultKind::Abort || f->kind == FaultKind::NoEcho))
        f = nullptr;
    // A read abort spoils only the reply that opens an upload (command byte 0x4n).
    if (f && f->kind == FaultKind::ReadAbort && (guard || (reply.data[0] & 0xE0) != 0x40))
        f = nullptr;
    // A read abort told to let reads through first answers this one.
    if (f && f->kind == FaultKind::ReadAbort && f->passes > 0) {
        // With two passes, two upload openings are answered normally and the third is aborted.
        --f->passes;
        f = nullptr;
    }
    if (!f) {
        out.push_back({reply, delayMs});
        return;
    }
    // A copy is needed because consume() may erase the original before the switch reads it.
    const Fault fault = *f;
    consume(f);
    switch (fault.kind) {
    case FaultKind::NoReply:
        // The client will not continue a transfer it got no answer to, so the upload is closed; a
        // later segment request is then refused. A lost guard reply leaves it open.
        if (!guard)
            upload_.active = false;
        return;
    case FaultKind::Delay: delayMs += fault.delayMs; break;
    case FaultKind::WrongDlc: reply.dlc = fault.dlc; break;
    // Just the low seven bits, the node number, are replaced: 0x585 with node 9 becomes 0x589.
    case FaultKind::OtherNode: reply.id = (reply.id & ~0x7Fu) | fault.otherNode; break;
    case FaultKind::NoEcho:
        // Segment replies carry no echo; everything else gets index and subindex that differ.
        if ((reply.data[0] & 0xE0) != 0) {
            // Inverting all bits guarantees a mismatch in each byte: 0x6040 sub 0 goes out as
            // 0x9FBF sub 0xFF.
            reply.data[1] ^= 0xFF;
            reply.data[2] ^= 0xFF;
            reply.data[3] ^= 0xFF;
        }
        break;
    case FaultKind::Abort:
    case FaultKind::ReadAbort:
        upload_.active = false;
        reply = abortFrame(index, sub, fault.abortCode);
        break;
    case FaultKind::FramesBefore:
        // The extra frames get the same delay as the reply and stand before it in the list.
        for (const SimFrame& frame : fault.frames)
            out.push_back({frame, delayMs});
        break;
    // matchFault does not return these kinds here; they are handled by the segment, write and
    // stream paths.
    case FaultKind::AbortMidSegment:
    case FaultKind::RepeatSegment:
    case FaultKind::PadLastSegment:
    case FaultKind::WriteAbort:
    case FaultKind::LateStreamReply: break;
    }
    out.push_back({reply, delayMs});
}

} // namespace drivesim
