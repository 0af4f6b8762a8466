/*
 * Works out which settings of a feedback sensor a grid shows, and how an edit of one item changes
 * them. LayoutSensorGrid builds the groups from the sensor's type, fills in defaults when the type
 * has just changed, then drops items marked absent and blanks those whose setting holds no value.
 * ApplyGridEdit takes one edited value into the same FeedbackSettings and returns the items to
 * redraw. Both rely on the known marks, looked up through SettingKey, and on serialChannel, which
 * must match the sensor's type before a serial item is looked up.
 */
#include "pages/feedback_grid.h"

#include "pages/page_support.h"

#include <algorithm>

namespace pages {

// Tells whether a type may be offered for one sensor while the other sensor has type t. Two
// digital types on the same channel exclude each other, as do two serial types on the same
// channel. A type that no rule matches restricts nothing.
bool SensorTypeAllowed(uint8_t candidate, uint8_t t)
{
    // The first rule matching the other sensor's type decides; "None" is always offered.
    if (candidate == kSensorNone)
        return true;
    if (IsChannelADigitalType(t))
        return !IsChannelADigitalType(candidate);
    if (IsChannelBDigitalType(t))
        return !IsChannelBDigitalType(candidate);
    // These types bar only their own duplicate. The test stands before the serial rules, so for
    // these types the wider channel rules are not reached.
    if (t == kSensorSinCos || t == 130 || t == 146 || t == 132 || t == 148)
        return candidate != t;
    if (IsSerialChannelAType(t))
        return !IsSerialChannelAType(candidate);
    if (IsSerialChannelBType(t))
        return !IsSerialChannelBType(candidate);
    return true;
}

// Sets the bits that give a role to sensor 0 or 1 and clears the other sensor's bits for that
// role, leaving the other roles alone. Position differs: 0x80 is set for both sensors, and 0x08
// alone tells them apart.
uint8_t ApplyRoleChoice(uint8_t c, FeedbackRole role, int index)
{
    // A choice that is neither sensor, such as -1 for no selection, leaves the byte as it was.
    if (index != 0 && index != 1)
        return c;
    switch (role) {
    case FeedbackRole::Commutation: return index == 0 ? (c | 0x03) & ~0x30 : (c | 0x30) & ~0x03;
    case FeedbackRole::Velocity: return index == 0 ? (c | 0x04) & ~0x40 : (c | 0x40) & ~0x04;
    case FeedbackRole::Position: return index == 0 ? c | 0x88 : (c | 0x80) & ~0x08;
    }
    return c;
}

// Reads back what ApplyRoleChoice wrote. For 0xCB it gives commutation 0 (0x10 clear), velocity 1
// (0x40 set) and position 0 (0x08 set). Position is tested the other way round because its 0x08
// bit stands for sensor 0.
int RoleIndex(uint8_t c, FeedbackRole role)
{
    switch (role) {
    case FeedbackRole::Commutation: return (c & 0x10) ? 1 : 0;
    case FeedbackRole::Velocity: return (c & 0x40) ? 1 : 0;
    case FeedbackRole::Position: return (c & 0x08) ? 0 : 1;
    }
    return 0;
}

// Builds the configuration byte from the three role choices. With dual feedback, 0x75 and the
// choices 0, 1, 0 it goes 0x05, 0x07, 0x43, 0xCB.
uint8_t ComposeConfiguration(bool dual, uint8_t configuration, int commutation, int velocity,
                             int position)
{
    if (!dual)
        return kSingleFeedbackConfiguration;
    // The high nibble is dropped so that old sensor 1 bits do not survive. An invalid commutation
    // or velocity choice therefore reads back as sensor 0, while position keeps the sensor that
    // bit 0x08 named.
    uint8_t c = configuration & 0x0F;
    c = ApplyRoleChoice(c, FeedbackRole::Commutation, commutation);
    c = ApplyRoleChoice(c, FeedbackRole::Velocity, velocity);
    return ApplyRoleChoice(c, FeedbackRole::Position, position);
}

// Maps an item to the key under which its setting is marked known or absent. Some settings belong
// to a sensor (index p), some exist once (index 0), and the rest belong to a serial channel (index
// c). Manufacturer and model share one key, because both come from the single encoder type code.
std::pair<uint32_t, int> SettingKey(uint32_t data, int p, uint8_t c)
{
    switch (data) {
    case kItemResolution:
    case kItemDirectionInvert:
    case kItemSinCosNumber: return {data, p};
    case kItemManufacturer:
    case kItemModel: return {kItemModel, 0};
    case kItemHallReadyTime:
    case kItemHallValidTime:
    case kItemEncoderReadyTime: return {data, 0};
    default: return {data, c};
    }
}

namespace {

using Kind = GridItemPlan::Kind;

// Whether the setting an item of sensor p shows holds a value; the sin/cos number is derived
// from the increments by the motor's kind.
bool Holds(const FeedbackSettings& s, int p, uint32_t data)
{
    // The number has no known mark of its own, so both values it is computed from must be known.
    if (data == kItemSinCosNumber)
        return s.known(kItemResolution, p) && s.known(kKeyMotorType);
    const auto [key, index] = SettingKey(data, p, s.serialChannel);
    return s.known(key, index);
}

// Tells whether the item's setting is marked absent, which removes the item altogether; a setting
// that is merely unread keeps its item with an empty value.
bool Lacks(const FeedbackSettings& s, int p, uint32_t data)
{
    return s.absent.count(SettingKey(data, p, s.serialChannel)) != 0;
}

// The hall increments of a new sensor need the motor's kind and its pole pairs or pitch.
bool MagnetKnown(const FeedbackSettings& s)
{
    return s.known(kKeyMotorType) && s.known(s.linear() ? kKeyPitch : kKeyPolePairs);
}

// Replaces the sensor's increments with those computed for a hall sensor. If the motor data is
// unread or no result comes back, the increments and their known mark stay as they were.
void TakeHallIncrements(FeedbackSettings& s, int p, HallKind kind)
{
    if (!MagnetKnown(s))
        return;
    if (const auto n = HallSensorIncrements(kind, s.linear(), s.pitch, s.polePairs)) {
        s.sensor[p].increments = *n;
        s.setKnown(kItemResolution, p);
    }
}

QString Decimal(int value) { return QString::number(value); }

// The last value is included, so Range(31) gives 32 entries, "0" to "31".
QStringList Range(int last)
{
    QStringList out;
    for (int i = 0; i <= last; ++i)
        out << Decimal(i);
    return out;
}

QString UnitText(const FeedbackSettings& s)
{
    return s.linear() ? QStringLiteral("counts/m") : QStringLiteral("counts/revolution");
}

QString SinCosName(const FeedbackSettings& s)
{
    return s.linear() ? QStringLiteral("pitch(um)/cycle") : QStringLiteral("Cycle/Revolution");
}

// Any type that is not SSI gets the SPI table, so callers check for one of the two families first.
std::span<const EncoderModel> ModelsOf(uint8_t type)
{
    return IsSsiType(type) ? SsiModels() : SpiModels();
}

// Returns a reference into the settings, so assigning to it changes the remembered model. SSI and
// SPI each remember their own.
EncoderModel& CurrentModel(FeedbackSettings& s, uint8_t type)
{
    return IsSsiType(type) ? s.ssiModel : s.spiModel;
}

// The data end bit that follows the bit counts: the last bit of both turns, within 0 to 31.
uint8_t DataEndOf(const EncoderChannelSettings& ch)
{
    // For 17 single-turn and 12 multi-turn bits this gives 28. Two zero counts would give -1 and
    // are raised to 0; 31 and 30 would give 60 and are lowered to 31.
    return static_cast<uint8_t>(std::clamp(ch.singleTurnBits + ch.multiTurnBits - 1, 0, 31));
}

// 2 to the power of single-turn bits minus the data start bit.
uint32_t TurnIncrements(const EncoderChannelSettings& ch, uint32_t current)
{
    // With 17 bits and start bit 0 this is 131072; a start bit of 2 lowers it to 32768.
    return PowerOfTwoIncrements(ch.singleTurnBits - ch.dataStartBit, current);
}

GridGroupPlan ResolutionGroup(const FeedbackSettings& s, int p)
{
    return {QStringLiteral("Resolution"),
            {{Kind::Number,
              UnitText(s),
              QVariant::fromValue(s.sensor[p].increments),
              kItemResolution,
              {}}}};
}

// Builds the manufacturer and model lists for an SSI or SPI sensor and brings the remembered model
// in line with the encoder type code. After a type change it also takes over the model's bit
// counts and increments.
GridGroupPlan ManufacturerGroup(FeedbackSettings& s, int p, uint8_t c, bool changed)
{
    const uint8_t t = s.sensor[p].type;
    const std::span<const EncoderModel> models = ModelsOf(t);
    EncoderModel& current = CurrentModel(s, t);
    // The first table row is the fallback when the code is unread or not in this family's table,
    // so the table must not be empty.
    current = models[0];
    if (s.known(kItemModel)) {
        for (const EncoderModel& m : models)
            if (m.modelCode == s.serialEncoderType) {
                current = m;
                break;
            }
    }
    // Writing the code back replaces one that the table lacks with the fallback's. When the code
    // is unread and the type has not changed, nothing is marked known and the item is blanked
    // later.
    if (changed || s.known(kItemModel)) {
        s.serialEncoderType = current.modelCode;
        s.setKnown(kItemModel);
    }
    const QString kind = IsSsiType(t) ? QStringLiteral("SSI") : QStringLiteral("SPI");
    QStringList makers, names;
    // Each maker is listed once, in table order, while the model list holds only the current
    // maker's models.
    for (const EncoderModel& m : models) {
        if (!makers.contains(m.manufacturer))
            makers << m.manufacturer;
        if (m.manufacturerCode == current.manufacturerCode)
            names << m.model;
    }
    if (changed) {
        EncoderChannelSettings& ch = s.channel[c];
        ch.singleTurnBits = static_cast<uint8_t>(current.singleTurnBits);
        ch.multiTurnBits = static_cast<uint8_t>(current.multiTurnBits);
        s.sensor[p].increments =
            PowerOfTwoIncrements(current.singleTurnBits, s.sensor[p].increments);
        s.setKnown(kItemSingleTurn, c);
        s.setKnown(kItemMultiTurn, c);
        s.setKnown(kItemResolution, p);
    }
    return {
        QStringLiteral("Manufaurer Parameter"),
        {{Kind::Text, kind + QStringLiteral(" Manufaurer"), QString(current.manufacturer),
          kItemManufacturer, makers},
         {Kind::Text, kind + QStringLiteral(" Model"), QString(current.model), kItemModel, names}}};
}

// Lays out the items of a serial encoder and, after a type change, sets the defaults of its
// channel. The steps share ch and increments by reference, so a default must be in place before
// the item that shows it is made.
void LayoutSerial(GridPlan& grid, FeedbackSettings& s, int p, bool changed, const GridContext& ctx)
{
    const uint8_t t = s.sensor[p].type;
    const uint8_t c = SerialChannelOf(t);
    // Both sensors share this field, so it is set before anything else: the known and absent
    // lookups that follow the layout find their channel through it.
    s.serialChannel = c;
    EncoderChannelSettings& ch = s.channel[c];
    uint32_t& increments = s.sensor[p].increments;
    // Without a drive there is nothing to read, so the divider gets a default that counts as
    // known; the type change below may still replace it.
    if (!ctx.connected) {
        ch.divider = 3;
        s.setKnown(kItemBitrate, c);
    }
    if (changed) {
        if (s.known(kItemSingleTurn, c)) {
            increments = PowerOfTwoIncrements(ch.singleTurnBits, increments);
            s.setKnown(kItemResolution, p);
        }
        ch.divider = IsSsiType(t) ? 19 : (t == 134 || t == 150) ? 4 : 3;
        s.setKnown(kItemBitrate, c);
    }
    const SerialBitrate& rate = BitrateForDivider(ch.divider);
    // Stores the divider of the row whose text is shown, so that the setting and the display
    // agree. An unread divider is left untouched.
    if (s.known(kItemBitrate, c))
        ch.divider = rate.divider;
    QStringList rates;
    for (const SerialBitrate& row : SerialBitrateTable())
        rates << row.text;
    GridGroupPlan params{
        QStringLiteral("Sensor Parameter"),
        {{Kind::Text, QStringLiteral("Encoder Bitrate"), QString(rate.text), kItemBitrate, rates}}};
    const bool known = ctx.connected && ctx.featureWord;
    // Bit 0x400 of the feature word selects the individual bit items; without it, SSI and SPI
    // sensors get the manufacturer group. When not connected, or with no feature word, neither
    // appears and just the bit rate and the two bit counts remain.
    const bool bitLayout = known && (*ctx.featureWord & 0x400) != 0;
    // This runs before the bit count items are made, because after a type change it overwrites
    // both counts with the model's.
    if (known && !bitLayout && (IsSsiType(t) || IsSpiType(t)))
        grid.push_back(ManufacturerGroup(s, p, c, changed));
    if (bitLayout) {
        if (changed) {
            const bool two = t == 128 || t == 144 || t == 134 || t == 150;
            const bool eight = t == 131 || t == 147 || t == 133 || t == 149;
            ch.statusBit = two ? 2 : eight ? 8 : 0;
            // The start bit is cleared before TurnIncrements, which subtracts it from the
            // single-turn bits.
            ch.dataStartBit = 0;
            s.setKnown(kItemStatusBit, c);
            s.setKnown(kItemDataStartBit, c);
            // A missing or zero count falls back to 17 bits, which makes 131072 increments.
            if (ch.singleTurnBits == 0 || !s.known(kItemSingleTurn, c)) {
                ch.singleTurnBits = 17;
                increments = TurnIncrements(ch, increments);
                s.setKnown(kItemSingleTurn, c);
                s.setKnown(kItemResolution, p);
            }
            // The end bit needs both counts. The single-turn count is known by now, so just the
            // multi-turn count is checked; if it is unread, the old end bit stays.
            if (s.known(kItemMultiTurn, c)) {
                ch.dataEndBit = DataEndOf(ch);
                s.setKnown(kItemDataEndBit, c);
            }
        }
        auto add = [&](const char* name, int value, uint32_t data, int last) {
            params.items.push_back({Kind::Text, name, Decimal(value), data, Range(last)});
        };
        add("Status Bit", ch.statusBit, kItemStatusBit, 31);
        add("Error Bit Configuration", ch.errorBitConfig, kItemErrorBitConfig, 31);
        add("Data Start Bit", ch.dataStartBit, kItemDataStartBit, 31);
        add("Data End Bit", ch.dataEndBit, kItemDataEndBit, 63);
        add("Conversion Code", ch.conversionCode, kItemConversionCode, 9);
    }
    // A count that was read as 0 is also shown as 17. An unread one is left alone, since its item
    // is blanked anyway.
    if (ch.singleTurnBits == 0 && s.known(kItemSingleTurn, c)) {
        ch.singleTurnBits = 17;
        increments = TurnIncrements(ch, increments);
    }
    params.items.push_back({Kind::Text, QStringLiteral("Single Turn"), Decimal(ch.singleTurnBits),
                            kItemSingleTurn, Range(31)});
    params.items.push_back({Kind::Text, QStringLiteral("MultiTurn"), Decimal(ch.multiTurnBits),
                            kItemMultiTurn, Range(30)});
    grid.push_back(std::move(params));
}

} // namespace

namespace {

// Builds the full plan for the sensor's type, before absent items are dropped and unread values
// blanked. It also changes the settings: defaults, known marks and serialChannel are written on
// the way.
GridPlan LayoutItems(FeedbackSettings& s, int p, bool changed, const GridContext& ctx)
{
    const uint8_t t = s.sensor[p].type;
    if (t == kSensorNone)
        return {};
    GridPlan grid;
    grid.push_back({QStringLiteral("Direction"),
                    {{Kind::Flag,
                      QStringLiteral("Direction Invert"),
                      s.sensor[p].directionInvert,
                      kItemDirectionInvert,
                      {}}}});
    uint32_t& increments = s.sensor[p].increments;
    // Only a change to type 2 or 18 recomputes the increments from the motor; a plain redraw keeps
    // the stored ones.
    if (IsChannelADigitalType(t) || IsChannelBDigitalType(t)) {
        if (changed && (t == 2 || t == 18))
            TakeHallIncrements(s, p, HallKind::Digital);
        if (IsSharedHallType(t)) {
            grid.push_back({QStringLiteral("Shared Hall Parameter"),
                            {{Kind::Number,
                              QStringLiteral("Hall Ready Time"),
                              QVariant::fromValue(uint32_t{s.hallReadyTime}),
                              kItemHallReadyTime,
                              {}},
                             {Kind::Number,
                              QStringLiteral("Hall Valid Time"),
                              QVariant::fromValue(uint32_t{s.hallValidTime}),
                              kItemHallValidTime,
                              {}},
                             {Kind::Number,
                              QStringLiteral("Encoder Ready Time"),
                              QVariant::fromValue(uint32_t{s.encoderReadyTime}),
                              kItemEncoderReadyTime,
                              {}}}});
        }
    } else if (t == kSensorSinCos) {
        const SinCos sc = SinCosFromIncrements(s.linear(), increments);
        // The increments are replaced by those that go with the number shown, so the two items
        // agree. Unread increments are not touched and do not become known.
        if (s.known(kItemResolution, p)) {
            s.sinCosNumber = sc.number;
            increments = sc.increments;
        }
        grid.push_back({QStringLiteral("SinCos Info"),
                        {{Kind::Number,
                          SinCosName(s),
                          QVariant::fromValue(static_cast<uint32_t>(sc.number)),
                          kItemSinCosNumber,
                          {}}}});
    } else if (IsSerialAbsoluteType(t)) {
        LayoutSerial(grid, s, p, changed, ctx);
    } else if (IsAnalogHallType(t)) {
        if (changed)
            TakeHallIncrements(s, p, HallKind::Analog);
    } else {
        // A type that no branch handles shows just its direction, without a resolution.
        return grid;
    }
    // This group is made last because the branches above may still change the increments it shows.
    grid.push_back(ResolutionGroup(s, p));
    return grid;
}

} // namespace

GridPlan LayoutSensorGrid(FeedbackSettings& s, int p, bool changed, const GridContext& ctx)
{
    // The layout has to run first: it sets serialChannel and the known marks that Lacks and Holds
    // consult below.
    GridPlan grid = LayoutItems(s, p, changed, ctx);
    for (GridGroupPlan& g : grid) {
        std::erase_if(g.items, [&](const GridItemPlan& item) { return Lacks(s, p, item.data); });
        for (GridItemPlan& item : g.items)
            if (!Holds(s, p, item.data))
                item.value = QVariant();
    }
    // Groups are dropped after their items, since one whose items were all absent would otherwise
    // leave a bare heading.
    std::erase_if(grid, [](const GridGroupPlan& g) { return g.items.empty(); });
    return grid;
}

namespace {

// The value an item shows for the settings; invalid when the setting holds none.
QVariant Shown(const FeedbackSettings& s, int p, uint32_t data)
{
    if (!Holds(s, p, data))
        return {};
    const EncoderChannelSettings& ch = s.channel[s.serialChannel];
    const uint8_t t = s.sensor[p].type;
    switch (data) {
    case kItemResolution: return QVariant::fromValue(s.sensor[p].increments);
    case kItemDirectionInvert: return s.sensor[p].directionInvert;
    case kItemHallReadyTime: return QVariant::fromValue(uint32_t{s.hallReadyTime});
    case kItemHallValidTime: return QVariant::fromValue(uint32_t{s.hallValidTime});
    case kItemEncoderReadyTime: return QVariant::fromValue(uint32_t{s.encoderReadyTime});
    case kItemSinCosNumber: return QVariant::fromValue(static_cast<uint32_t>(s.sinCosNumber));
    case kItemSingleTurn: return Decimal(ch.singleTurnBits);
    case kItemMultiTurn: return Decimal(ch.multiTurnBits);
    case kItemBitrate: return QString(BitrateForDivider(ch.divider).text);
    case kItemManufacturer:
        return QString(IsSsiType(t) ? s.ssiModel.manufacturer : s.spiModel.manufacturer);
    case kItemModel: return QString(IsSsiType(t) ? s.ssiModel.model : s.spiModel.model);
    case kItemStatusBit: return Decimal(ch.statusBit);
    case kItemErrorBitConfig: return Decimal(ch.errorBitConfig);
    case kItemDataStartBit: return Decimal(ch.dataStartBit);
    case kItemDataEndBit: return Decimal(ch.dataEndBit);
    case kItemConversionCode: return Decimal(ch.conversionCode);
    default: return {};
    }
}

// Answers a rejected edit by putting the stored value back into the item, or an empty value if the
// setting holds none. The settings themselves are not changed.
GridChange Refused(const FeedbackSettings& s, int p, uint32_t data)
{
    return {false, {{data, Shown(s, p, data), false, {}, {}}}};
}

// Call this after the setting is stored and marked known, because Shown returns an empty value for
// anything not known.
void Show(GridChange& change, const FeedbackSettings& s, int p, uint32_t data)
{
    change.updates.push_back({data, Shown(s, p, data), false, {}, {}});
}

// The model's bit counts and increments, shown by their items.
void TakeModel(GridChange& change, FeedbackSettings& s, int p, const EncoderModel& model)
{
    // The channel comes from serialChannel, which ApplyGridEdit sets before it calls this. The
    // model item itself is not among the updates; the manufacturer edit adds it separately.
    EncoderChannelSettings& ch = s.channel[s.serialChannel];
    s.serialEncoderType = model.modelCode;
    ch.singleTurnBits = static_cast<uint8_t>(model.singleTurnBits);
    ch.multiTurnBits = static_cast<uint8_t>(model.multiTurnBits);
    s.sensor[p].increments = PowerOfTwoIncrements(model.singleTurnBits, s.sensor[p].increments);
    for (uint32_t data : {kItemModel, kItemSingleTurn, kItemMultiTurn})
        s.setKnown(data, data == kItemModel ? 0 : s.serialChannel);
    s.setKnown(kItemResolution, p);
    Show(change, s, p, kItemSingleTurn);
    Show(change, s, p, kItemMultiTurn);
    Show(change, s, p, kItemResolution);
}

} // namespace

// Checks one edited value, stores it, marks it known and lists the other items that changed with
// it. A value that is out of range or not in its list goes through Refused before anything is
// stored for that item.
GridChange ApplyGridEdit(FeedbackSettings& s, int p, uint32_t data, const QVariant& value)
{
    const uint8_t t = s.sensor[p].type;
    // The field may still hold the other sensor's channel from its last layout, so it is worked
    // out again from this sensor's type.
    s.serialChannel = SerialChannelOf(t);
    EncoderChannelSettings& ch = s.channel[s.serialChannel];
    SensorSettings& sensor = s.sensor[p];
    GridChange change;
    // A decimal text within 0 to last, or a grid number within min to max.
    auto text = [&](int last) { return ParseInteger(value.toString(), IntRange{0, last}); };
    auto number = [&](int64_t min, int64_t max) -> std::optional<int64_t> {
        bool ok = false;
        const qulonglong n = value.toULongLong(&ok);
        // Numbers above the signed 64-bit range turn negative in the cast and fail the lower
        // bound, as every minimum used here is 0 or 1.
        if (!ok || static_cast<int64_t>(n) < min || static_cast<int64_t>(n) > max)
            return std::nullopt;
        return static_cast<int64_t>(n);
    };
    switch (data) {
    case kItemResolution: {
        // Zero is refused, and the upper limit is what the 32-bit field can hold.
        const auto n = number(1, 0xFFFFFFFFLL);
        if (!n)
            return Refused(s, p, data);
        sensor.increments = static_cast<uint32_t>(*n);
        s.setKnown(kItemResolution, p);
        return change;
    }
    case kItemDirectionInvert:
        sensor.directionInvert = value.toBool();
        // Bit 0x10 of the polarity mirrors the flag; the other polarity bits are kept.
        sensor.polarity =
            sensor.directionInvert ? (sensor.polarity | 0x10) : (sensor.polarity & ~0x10);
        s.setKnown(kItemDirectionInvert, p);
        return change;
    case kItemHallReadyTime:
    case kItemHallValidTime:
    case kItemEncoderReadyTime: {
        const auto n = number(0, 65535);
        if (!n)
            return Refused(s, p, data);
        uint16_t& target = data == kItemHallReadyTime   ? s.hallReadyTime
                           : data == kItemHallValidTime ? s.hallValidTime
                                                        : s.encoderReadyTime;
        target = static_cast<uint16_t>(*n);
        s.setKnown(data);
        return change;
    }
    case kItemSinCosNumber: {
        const auto n = number(0, 0xFFFFFFFFLL);
        // The conversion may refuse a number that passed the range check. Both items are then
        // shown again from the converted pair, not from the typed text.
        const std::optional<SinCos> sc = n ? SinCosFromNumber(s.linear(), *n) : std::nullopt;
        if (!sc)
            return Refused(s, p, data);
        s.sinCosNumber = sc->number;
        sensor.increments = sc->increments;
        s.setKnown(kItemResolution, p);
        Show(change, s, p, kItemSinCosNumber);
        Show(change, s, p, kItemResolution);
        return change;
    }
    case kItemSingleTurn:
    case kItemMultiTurn: {
        const auto n = text(data == kItemSingleTurn ? 31 : 30);
        if (!n)
            return Refused(s, p, data);
        const int c = s.serialChannel;
        // Only the single-turn count affects the increments: 20 bits make 1048576. The raw count
        // is used because the start bit is set to 0 just below.
        if (data == kItemSingleTurn) {
            ch.singleTurnBits = static_cast<uint8_t>(*n);
            sensor.increments = PowerOfTwoIncrements(ch.singleTurnBits, sensor.increments);
            s.setKnown(kItemResolution, p);
        } else {
            ch.multiTurnBits = static_cast<uint8_t>(*n);
        }
        s.setKnown(data, c);
        ch.dataStartBit = 0;
        s.setKnown(kItemDataStartBit, c);
        // The end bit follows both bit counts; with one of them unread it stays as it was.
        if (s.known(kItemSingleTurn, c) && s.known(kItemMultiTurn, c)) {
            ch.dataEndBit = DataEndOf(ch);
            s.setKnown(kItemDataEndBit, c);
        }
        Show(change, s, p, data);
        if (data == kItemSingleTurn)
            Show(change, s, p, kItemResolution);
        Show(change, s, p, kItemDataStartBit);
        Show(change, s, p, kItemDataEndBit);
        return change;
    }
    case kItemBitrate: {
        const QString rate = value.toString();
        // The text has to equal a table row exactly, as there is no rounding to the nearest rate.
        for (const SerialBitrate& row : SerialBitrateTable())
            if (rate == row.text) {
                ch.divider = row.divider;
                s.setKnown(kItemBitrate, s.serialChannel);
                return change;
            }
        return Refused(s, p, data);
    }
    case kItemManufacturer: {
        if (!IsSsiType(t) && !IsSpiType(t))
            return change;
        const QString maker = value.toString();
        std::vector<EncoderModel> ofMaker;
        for (const EncoderModel& m : ModelsOf(t))
            if (maker == m.manufacturer)
                ofMaker.push_back(m);
        // The maker is checked before the remembered model is touched, which also keeps front()
        // and back() off an empty list.
        if (ofMaker.empty())
            return Refused(s, p, data);
        GridUpdate model{kItemModel, {}, true, {}, {}};
        // For SSI the maker's first model is taken and is the only one offered; for SPI the last
        // is taken and all of them are offered.
        if (IsSsiType(t)) {
            s.ssiModel = ofMaker.front();
            model.options << s.ssiModel.model;
        } else {
            s.spiModel = ofMaker.back();
            for (const EncoderModel& m : ofMaker)
                model.options << m.model;
        }
        const EncoderModel& current = CurrentModel(s, t);
        model.value = QString(current.model);
        // The model item's update, with its new list, comes ahead of the bit counts and resolution
        // that TakeModel appends.
        change.updates.push_back(model);
        TakeModel(change, s, p, current);
        return change;
    }
    case kItemModel: {
        if (!IsSsiType(t) && !IsSpiType(t))
            return change;
        EncoderModel& current = CurrentModel(s, t);
        const QString name = value.toString();
        // The name alone is not enough: the model must also belong to the manufacturer chosen
        // before, so the remembered model has to be current.
        for (const EncoderModel& m : ModelsOf(t))
            if (name == m.model && m.manufacturerCode == current.manufacturerCode) {
                current = m;
                TakeModel(change, s, p, current);
                return change;
            }
        return Refused(s, p, data);
    }
    case kItemStatusBit:
    case kItemErrorBitConfig:
    case kItemConversionCode: {
        const auto n = text(data == kItemConversionCode ? 9 : 31);
        if (!n)
            return Refused(s, p, data);
        uint8_t& target = data == kItemStatusBit        ? ch.statusBit
                          : data == kItemErrorBitConfig ? ch.errorBitConfig
                                                        : ch.conversionCode;
        target = static_cast<uint8_t>(*n);
        s.setKnown(data, s.serialChannel);
        Show(change, s, p, data);
        return change;
    }
    case kItemDataStartBit: {
        const auto n = text(31);
        if (!n)
            return Refused(s, p, data);
        // At most two bits below the single-turn bits, never below 0.
        const int start = std::max(0, std::min(static_cast<int>(*n), ch.singleTurnBits - 2));
        // With 17 single-turn bits a typed 20 becomes 15, which leaves 2 bits and so 4 increments.
        ch.dataStartBit = static_cast<uint8_t>(start);
        s.setKnown(kItemDataStartBit, s.serialChannel);
        // The end bit may lie at most 31 above the start: with start 5, an end of 40 is pulled
        // down to 36.
        if (ch.dataEndBit - start > 31)
            ch.dataEndBit = static_cast<uint8_t>(start + 31);
        if (s.known(kItemSingleTurn, s.serialChannel)) {
            sensor.increments = TurnIncrements(ch, sensor.increments);
            s.setKnown(kItemResolution, p);
        }
        Show(change, s, p, kItemDataStartBit);
        Show(change, s, p, kItemDataEndBit);
        Show(change, s, p, kItemResolution);
        return change;
    }
    case kItemDataEndBit: {
        const auto n = text(63);
        if (!n)
            return Refused(s, p, data);
        int end = static_cast<int>(*n);
        const int start = ch.dataStartBit;
        // The limits apply in order: above the start, within both bit counts, then at most 31
        // above the start. With 25 and 20 bits and start 5, a typed 50 becomes 44 and then 36.
        if (end <= start)
            end = start + 1;
        const int last = ch.singleTurnBits + ch.multiTurnBits - 1;
        if (end > last)
            end = last;
        if (end - start > 31)
            end = start + 31;
        // With both bit counts 0 the last bit works out as -1, so the lower bound is needed before
        // the cast to an unsigned byte.
        ch.dataEndBit = static_cast<uint8_t>(std::clamp(end, 0, 63));
        s.setKnown(kItemDataEndBit, s.serialChannel);
        Show(change, s, p, kItemDataEndBit);
        return change;
    }
    // An item that is not handled here changes no value and asks for no redraw.
    default: return change;
    }
}

} // namespace pages
