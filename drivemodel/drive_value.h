#pragma once
// A value read from a drive object: read, not read (the transfer failed or the drive refused
// it), or absent (the generation has no such object). It remembers the drive object it came
// from by serial, so a value read from one axis or connection is never taken for another's,
// and it never turns into a plain number by itself: code must say what an unread value means.
#include "drivemodel/device_manager.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace drivemodel {

enum class ValueState : std::uint8_t { Unread, Read, Absent };

template <class T> class DriveValue {
public:
    // Unread, from no drive object.
    DriveValue() = default;

    static DriveValue Read(T value, DriveSerial from) { return {ValueState::Read, from, value}; }
    static DriveValue Unread(DriveSerial from) { return {ValueState::Unread, from, T{}}; }
    static DriveValue Absent(DriveSerial from) { return {ValueState::Absent, from, T{}}; }

    ValueState state() const { return m_state; }
    bool isRead() const { return m_state == ValueState::Read; }
    bool isAbsent() const { return m_state == ValueState::Absent; }
    DriveSerial source() const { return m_source; }
    bool belongsTo(const CDeviceManager& drive) const { return m_source == drive.Serial(); }

    // The value when it was read, whatever drive object it came from.
    std::optional<T> value() const { return isRead() ? std::optional<T>(m_value) : std::nullopt; }
    // The value when it was read from this drive object; empty for any other.
    std::optional<T> valueFor(const CDeviceManager& drive) const
    {
        return belongsTo(drive) ? value() : std::nullopt;
    }
    // The value as this drive object sees it: unread when it came from another one.
    DriveValue forDrive(const CDeviceManager& drive) const
    {
        return belongsTo(drive) ? *this : Unread(drive.Serial());
    }
    T valueOr(T fallback) const { return isRead() ? m_value : std::move(fallback); }

    // Forgets the value; the drive object it belonged to stays named.
    void forget() { *this = Unread(m_source); }
    // This value, or when its read failed, the last value read from the same drive object
    // (never another object's).
    DriveValue orLast(const DriveValue& last) const
    {
        return m_state == ValueState::Unread && last.m_source == m_source ? last : *this;
    }

    friend bool operator==(const DriveValue&, const DriveValue&) = default;

private:
    DriveValue(ValueState state, DriveSerial source, T value)
        : m_state(state), m_source(source), m_value(std::move(value))
    {}

    ValueState m_state = ValueState::Unread;
    DriveSerial m_source = 0;
    T m_value{};
};

namespace detail {
template <class T> DriveValue<T> Finish(const CDeviceManager& drive, bool ok, T value)
{
    if (ok)
        return DriveValue<T>::Read(std::move(value), drive.Serial());
    return drive.LastReadWasAbsent() ? DriveValue<T>::Absent(drive.Serial())
                                     : DriveValue<T>::Unread(drive.Serial());
}
} // namespace detail

// Reads one object through a drive object's accessor and keeps the outcome:
// ReadValue(drive, &CDeviceManager::ReadProfileVelocity, delayMs) and the accessors with an
// extra argument after the out pointer (encoder selector, parameter set, channel).
template <class T, class... P, class... A>
DriveValue<T> ReadValue(CDeviceManager& drive, bool (CDeviceManager::*read)(T*, P...), A&&... args)
{
    T value{};
    const bool ok = (drive.*read)(&value, std::forward<A>(args)...);
    return detail::Finish(drive, ok, std::move(value));
}
// The accessors that name a motion entry before the out pointer.
template <class T> DriveValue<T> ReadValue(CDeviceManager& drive,
                                           bool (CDeviceManager::*read)(Uint16, T*, int),
                                           Uint16 entry, int delayMs)
{
    T value{};
    const bool ok = (drive.*read)(entry, &value, delayMs);
    return detail::Finish(drive, ok, std::move(value));
}
// The accessors that return the library's result (negative on failure).
template <class T>
DriveValue<T> ReadValue(CDeviceManager& drive, int (CDeviceManager::*read)(T*, int), int delayMs)
{
    T value{};
    const bool ok = (drive.*read)(&value, delayMs) >= 0;
    return detail::Finish(drive, ok, std::move(value));
}

} // namespace drivemodel
