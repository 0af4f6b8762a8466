/*
 * Computes capture interval lists, trigger texts and axis unit texts as plain functions of their
 * arguments, with no drive access and no state kept between calls. The result of a sampling rate
 * read goes through IntervalListAfterRead into IntervalListFor, which does the arithmetic.
 * Dimension and notation indexes become texts in UnitTextsFor, and AssignUnits writes such texts
 * into an object table by looking up the quantity of each object.
 */
#include "app/frame/capture_settings.h"

#include "drivemodel/tables/od_tables.h"

#include <algorithm>

namespace app::frame {

IntervalList IntervalListFor(bool rateRead, uint16_t rateHz)
{
    IntervalList list;
    // A rate of 0 takes the default branch as well, which keeps the division below from dividing
    // by zero.
    if (rateRead && rateHz != 0) {
        // 16000 Hz gives a base period of 0.0625 ms and a factor of 16, so the entries become 1,
        // 4, 8, 16, 32, 80, 160 and 320 base periods, the last being 20 ms.
        list.basePeriod = (1.0 / rateHz) * 1000.0;
        list.baseFactor = rateHz / 1000;
    } else {
        list.basePeriod = 0.05;
        list.baseFactor = 20;
    }
    const int f = list.baseFactor;
    // Integer division can round the small fractions down to 0: a factor of 2 gives 1, 0, 1, 2, 4,
    // 10, 20, 40, and the loop raises the 0 to 1. Entries may therefore repeat.
    list.entries = {1, f / 4, f / 2, f, 2 * f, 5 * f, 10 * f, 20 * f};
    for (int& e : list.entries)
        e = std::max(e, 1);
    return list;
}

IntervalList IntervalListAfterRead(bool connected, int result, uint32_t abortCode, uint16_t rateHz)
{
    constexpr uint32_t kObjectAbsent = 0x06020000;
    const bool read = result >= 0;
    IntervalList list = IntervalListFor(read, rateHz);
    // A drive that answers that it has no such object has settled the matter, so the default list
    // counts as known; another failure while connected says nothing about the real rate.
    list.known = read || !connected || abortCode == kObjectAbsent;
    return list;
}

bool HasEdgeTriggers(float firmwareVersion)
{
    // The limit lies halfway between 0.2069 and 0.207, far enough from both that float rounding
    // cannot tip the comparison.
    return static_cast<double>(firmwareVersion) > 0.20695;
}

QStringList TriggerTexts(float firmwareVersion)
{
    // These three come first on either firmware, so positions 0 to 2 keep their meaning when the
    // list grows to 14 entries.
    QStringList texts{"New Target", "No Trigger", "Manual Tuning"};
    if (HasEdgeTriggers(firmwareVersion))
        texts << "Error"
              << "Voltage Rising Edge"
              << "Voltage Falling Edge"
              << "Current Rising Edge"
              << "Current Falling Edge "
              << "Velocity Rising Edge"
              << "Velocity Falling Edge"
              << "Position Rising Edge"
              << "Position Falling Edge"
              << "DI Rising Edge"
              << "DI Falling Edge";
    return texts;
}

namespace {

// The metric prefix of a notation index; false when it has none.
bool metricPrefix(int n, QString* prefix)
{
    switch (n) {
    case 0: *prefix = ""; return true;
    case -9: *prefix = "n"; return true;
    case -6: *prefix = "u"; return true;
    case -3: *prefix = "m"; return true;
    case -2: *prefix = "c"; return true;
    case 1: *prefix = "da"; return true;
    case 2: *prefix = "h"; return true;
    case 3: *prefix = "k"; return true;
    default: return false;
    }
}

QString scaled(const QString& unit, int n)
{
    return n == 0 ? unit : unit + QString::asprintf("*10^%d", n);
}

// "m" + suffix with a metric prefix, or the power form for other notations.
QString metric(const QString& suffix, int n)
{
    QString prefix;
    // A notation of -3 with the suffix "/s" gives "mm/s"; -4 has no prefix here and gives
    // "m/s*10^-4".
    if (metricPrefix(n, &prefix))
        return prefix + "m" + suffix;
    return "m" + suffix + QString::asprintf("*10^%d", n);
}

} // namespace

UnitTexts UnitTextsFor(const UnitIndexes& u, const UnitTexts& previous)
{
    // The previous texts can survive only for acceleration and jerk, since position and velocity
    // are assigned on every path below.
    UnitTexts t = previous;
    const QString unread = "?";
    if (!u.positionDimension || !u.positionNotation) {
        t.position = unread;
    } else {
        const int pn = *u.positionNotation;
        switch (*u.positionDimension) {
        case 65: t.position = scaled("deg", pn); break;
        case 66: t.position = metric("", pn); break;
        case 172: t.position = pn == 0 ? QString("counts") : scaled("cnt", pn); break;
        default: t.position = "counts"; break;
        }
    }
    if (!u.velocityDimension || !u.velocityNotation) {
        t.velocity = unread;
    } else {
        const int vn = *u.velocityNotation;
        switch (*u.velocityDimension) {
        case 166: t.velocity = metric("/s", vn); break;
        case 241: t.velocity = scaled("deg/s", vn); break;
        case 252: t.velocity = scaled("count/s", vn); break;
        case 164: t.velocity = scaled("RPM", vn); break;
        default: t.velocity = "RPM"; break;
        }
    }
    if (!u.accelerationDimension || !u.accelerationNotation) {
        t.acceleration = unread;
        // Jerk has no indexes of its own: it follows those of acceleration, so both become "?"
        // together.
        t.jerk = unread;
        return t;
    }
    const int an = *u.accelerationNotation;
    switch (*u.accelerationDimension) {
    case 164:
        t.acceleration = scaled("RPM/s", an);
        t.jerk = scaled("RPM/s^2", an);
        break;
    case 166:
        t.acceleration = metric("/s^2", an);
        t.jerk = metric("/s^3", an);
        break;
    case 241:
        t.acceleration = scaled("deg/s^2", an);
        t.jerk = scaled("deg/s^3", an);
        break;
    case 252:
        t.acceleration = scaled("count/s^2", an);
        t.jerk = scaled("count/s^3", an);
        break;
    default: break;
    }
    return t;
}

namespace {

enum class Unit { None, Position, Velocity, Acceleration, Jerk };

// Objects listed without a sub-index test match whatever the sub-index is; the others carry a unit
// only in the tested sub-entries, so 0x607D has one at 1 and 2 but not at 0.
Unit unitOf(uint16_t index, uint8_t sub)
{
    switch (index) {
    case 0x2212:
    case 0x2403:
    case 0x6062:
    case 0x6064:
    case 0x6065:
    case 0x6067:
    case 0x607A:
    case 0x607C:
    case 0x60F4: return Unit::Position;
    case 0x4621: return sub == 2 || sub == 4 ? Unit::Position : Unit::None;
    case 0x607D: return sub == 1 || sub == 2 ? Unit::Position : Unit::None;
    case 0x2211:
    case 0x606B:
    case 0x606C:
    case 0x606D:
    case 0x607F:
    case 0x6081:
    case 0x60FF: return Unit::Velocity;
    case 0x6099: return sub == 1 || sub == 2 ? Unit::Velocity : Unit::None;
    case 0x2210:
    case 0x6083:
    case 0x6084:
    case 0x6085:
    case 0x609A:
    case 0x60C5:
    case 0x60C6: return Unit::Acceleration;
    case 0x60A4: return sub == 1 ? Unit::Jerk : Unit::None;
    default: return Unit::None;
    }
}

} // namespace

void AssignUnits(SdoInfoList& table, DriveGeneration generation, const UnitTexts& units)
{
    for (CanOpenSdoInfo& entry : table) {
        // The units are kept for the first axis's objects; another axis's copy takes the same.
        const auto object =
            odtables::objectOnFirstAxis(generation, entry.m_index, entry.m_subIndex);
        if (!object)
            continue;
        const QString* text = nullptr;
        switch (unitOf(object->firstAxisIndex, entry.m_subIndex)) {
        case Unit::Position: text = &units.position; break;
        case Unit::Velocity: text = &units.velocity; break;
        case Unit::Acceleration: text = &units.acceleration; break;
        case Unit::Jerk: text = &units.jerk; break;
        case Unit::None: break;
        }
        // Entries without a unit here keep the text they already had.
        if (text)
            entry.m_unit = text->toStdString();
    }
}

} // namespace app::frame
