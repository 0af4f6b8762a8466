#pragma once
// A node's object dictionary: entries by index and subindex with width, signedness, access and a
// value (number or text), plus optional hooks that compute a value on read or act on a write.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace drivesim {

enum class ValueType : uint8_t { U8, I8, U16, I16, U32, I32, Text };
enum class Access : uint8_t { ReadWrite, ReadOnly, WriteOnly };

// SDO abort codes the server uses.
namespace abort_code {
constexpr uint32_t ToggleBit = 0x05030000;
constexpr uint32_t CommandUnknown = 0x05040001;
constexpr uint32_t WriteOnly = 0x06010001;
constexpr uint32_t ReadOnly = 0x06010002;
constexpr uint32_t NoObject = 0x06020000;
constexpr uint32_t Length = 0x06070010;
constexpr uint32_t NoSubindex = 0x06090011;
constexpr uint32_t ValueRange = 0x06090030;
constexpr uint32_t DataTransfer = 0x08000020;
} // namespace abort_code

struct ObjectEntry;
// The values an object takes, as its table gives them ("a ~ b"), in the table's units.
struct ValueRange {
    int64_t low = 0;
    int64_t high = 0;
};
// Called before a read: may refresh the entry's value; returns an abort code or 0.
using ReadHook = std::function<uint32_t(ObjectEntry&)>;
// Called before a write with the value cut to width: may change what gets stored (or act instead of
// storing by setting it back to the old value); returns an abort code or 0 (nothing stored then).
using WriteHook = std::function<uint32_t(ObjectEntry&, uint32_t& value)>;

struct ObjectEntry {
    uint16_t index = 0;
    uint8_t sub = 0;
    ValueType type = ValueType::U32;
    Access access = Access::ReadWrite;
    uint32_t value = 0;        // raw bits, cut to the width
    std::string text;          // value of a text entry
    uint32_t factoryValue = 0; // restored by the load command
    std::string factoryText;
    uint32_t replyDelayMs = 0; // processing time before the server answers an access
    std::optional<ValueRange> range;
    ReadHook onRead;
    WriteHook onWrite;

    bool isText() const { return type == ValueType::Text; }
    // Width in bytes of a number entry (0 for text).
    int width() const;
    bool isSigned() const
    {
        return type == ValueType::I8 || type == ValueType::I16 || type == ValueType::I32;
    }
    uint32_t mask() const;
    // The value sign-extended when the entry is signed; the same for another raw value.
    int64_t numeric() const { return numeric(value); }
    int64_t numeric(uint32_t raw) const;
    bool readable() const { return access != Access::WriteOnly; }
    bool writable() const { return access != Access::ReadOnly; }
};

class ObjectStore {
public:
    // Adds (or replaces) a number entry; the value is cut to the width and becomes its factory value.
    ObjectEntry& add(uint16_t index, uint8_t sub, ValueType type, Access access,
                     uint32_t value = 0);
    ObjectEntry& addText(uint16_t index, uint8_t sub, Access access, std::string text);
    bool remove(uint16_t index, uint8_t sub);

    ObjectEntry* find(uint16_t index, uint8_t sub);
    const ObjectEntry* find(uint16_t index, uint8_t sub) const;
    bool hasIndex(uint16_t index) const;
    size_t size() const { return entries_.size(); }

    // Direct access without hooks, for tests and for the simulator's own models.
    std::optional<uint32_t> value(uint16_t index, uint8_t sub) const;
    std::optional<std::string> text(uint16_t index, uint8_t sub) const;
    bool setValue(uint16_t index, uint8_t sub, uint32_t value);
    bool setText(uint16_t index, uint8_t sub, std::string text);

    // Sets every writable entry back to its factory value.
    void restoreFactory();

    template <class F> void forEach(F&& f)
    {
        for (auto& [key, entry] : entries_)
            f(entry);
    }

private:
    static uint32_t key(uint16_t index, uint8_t sub) { return uint32_t(index) << 8 | sub; }
    std::map<uint32_t, ObjectEntry> entries_;
};

// Parses a type name ("u8", "i16", "u32", "text", ...); nullopt when unknown.
std::optional<ValueType> parseValueType(const std::string& name);
// Parses an access name ("rw", "ro", "wo"); nullopt when unknown.
std::optional<Access> parseAccess(const std::string& name);

} // namespace drivesim
