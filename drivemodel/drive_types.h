#pragma once
// Basic value types shared by the drive object model.

#include "drivemodel/tables/od_types.h"

#include <cstdint>
#include <optional>
#include <string>

using Int8 = std::int8_t;
using Uint8 = std::uint8_t;
using Int16 = std::int16_t;
using Uint16 = std::uint16_t;
using Int32 = std::int32_t;
using Uint32 = std::uint32_t;

// Called once for every failed drive access: library result (negative), SDO abort code (0 when
// none), object index and subindex as addressed, and the object's name (the callee owns its copy).
using SdoErrorCallbackFn = void (*)(int result, Uint32 abortCode, Uint16 index, Uint8 subIndex,
                                    std::string objectName);

// Width and signedness of a typed object access.
enum class ValueType : Uint8 { I8, U8, I16, U16, I32, U32 };

template <class T> constexpr ValueType valueTypeOf();
template <> constexpr ValueType valueTypeOf<Int8>() { return ValueType::I8; }
template <> constexpr ValueType valueTypeOf<Uint8>() { return ValueType::U8; }
template <> constexpr ValueType valueTypeOf<Int16>() { return ValueType::I16; }
template <> constexpr ValueType valueTypeOf<Uint16>() { return ValueType::U16; }
template <> constexpr ValueType valueTypeOf<Int32>() { return ValueType::I32; }
template <> constexpr ValueType valueTypeOf<Uint32>() { return ValueType::U32; }

// Calls f with a zero of the C++ type of a typed access.
template <class F> decltype(auto) withValueType(ValueType type, F&& f)
{
    switch (type) {
    case ValueType::I8: return f(Int8{});
    case ValueType::U8: return f(Uint8{});
    case ValueType::I16: return f(Int16{});
    case ValueType::U16: return f(Uint16{});
    case ValueType::I32: return f(Int32{});
    default: return f(Uint32{});
    }
}

// Number of bytes a typed access moves.
constexpr unsigned valueSize(ValueType type)
{
    switch (type) {
    case ValueType::I8:
    case ValueType::U8: return 1;
    case ValueType::I16:
    case ValueType::U16: return 2;
    default: return 4;
    }
}

// The typed access that reads and writes an object of a table data type (a hexadecimal type as its
// plain unsigned width); none for "not writable" and for text.
constexpr std::optional<ValueType> valueTypeOfDataType(Uint8 dataType)
{
    const bool isSigned = odtables::dataTypeSigned(dataType);
    switch (odtables::dataTypeSize(dataType)) {
    case 1: return isSigned ? ValueType::I8 : ValueType::U8;
    case 2: return isSigned ? ValueType::I16 : ValueType::U16;
    case 4: return isSigned ? ValueType::I32 : ValueType::U32;
    default: return std::nullopt;
    }
}

// The two drive generations.
using DriveGeneration = odtables::Generation;

// Per-axis objects of axis n lie at base + n * 0x800, wrapped to 16 bits.
constexpr Uint16 axisObjectIndex(Uint32 base, Uint32 axisIndex)
{
    return static_cast<Uint16>(base + axisIndex * 0x800u);
}

namespace drivemodel {

// The kinds of link a connection runs over, numbered as the settings file keeps them: a serial
// line, four CAN adapter kinds, TCP. A scoped enum, so no part compares a kind with a bare number;
// the numbers are read and written only through the two functions below.
enum class LinkKind : int {
    kLinkSerial = 0,
    kLinkKvaserCan = 1,
    kLinkPeakCan = 2,
    kLinkCan3 = 3,
    kLinkCan4 = 4,
    kLinkTcp = 5,
};
using enum LinkKind;

constexpr bool IsCanLink(LinkKind kind) { return kind >= kLinkKvaserCan && kind <= kLinkCan4; }

// The number a settings file keeps for the kind (also the library's adapter kind of a CAN link).
constexpr int LinkKindNumber(LinkKind kind) { return static_cast<int>(kind); }

// The kind a settings file's number names; none for a number no kind has.
constexpr std::optional<LinkKind> LinkKindFromNumber(int number)
{
    if (number < LinkKindNumber(kLinkSerial) || number > LinkKindNumber(kLinkTcp))
        return std::nullopt;
    return static_cast<LinkKind>(number);
}

} // namespace drivemodel
