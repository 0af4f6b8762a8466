/*
 * Keeps object dictionary entries in one ordered map keyed by index and subindex, and turns their
 * raw bits into sized, signed numbers. Number values are cut to the entry's width on the way in,
 * so reads return them as stored. Number and text accessors reject an entry of the other kind just
 * as they reject an absent one. Nothing here runs the hooks or checks range or access rights,
 * except that the factory restore skips read-only entries.
 */
#include "sim/object_store.h"

namespace drivesim {

int ObjectEntry::width() const
{
    switch (type) {
    case ValueType::U8:
    case ValueType::I8: return 1;
    case ValueType::U16:
    case ValueType::I16: return 2;
    case ValueType::U32:
    case ValueType::I32: return 4;
    case ValueType::Text: return 0;
    }
    return 0;
}

uint32_t ObjectEntry::mask() const
{
    switch (width()) {
    case 1: return 0xFFu;
    case 2: return 0xFFFFu;
    // Four-byte types land here, and so does text, whose width is 0.
    default: return 0xFFFFFFFFu;
    }
}

int64_t ObjectEntry::numeric(uint32_t raw) const
{
    // Bits above the width are dropped before the sign is applied: for I16, 0x1FFFE becomes 0xFFFE
    // and reads as -2, while U16 gives 65534.
    raw &= mask();
    switch (type) {
    case ValueType::I8: return int8_t(raw);
    case ValueType::I16: return int16_t(raw);
    case ValueType::I32: return int32_t(raw);
    default: return raw;
    }
}

ObjectEntry& ObjectStore::add(uint16_t index, uint8_t sub, ValueType type, Access access,
                              uint32_t value)
{
    ObjectEntry e;
    e.index = index;
    e.sub = sub;
    e.type = type;
    e.access = access;
    e.value = value & e.mask();
    e.factoryValue = e.value;
    // An existing entry is replaced whole, so its hooks, range and reply delay go too and must be
    // set again through the returned reference.
    return entries_[key(index, sub)] = std::move(e);
}

ObjectEntry& ObjectStore::addText(uint16_t index, uint8_t sub, Access access, std::string text)
{
    ObjectEntry e;
    e.index = index;
    e.sub = sub;
    e.type = ValueType::Text;
    e.access = access;
    // Copied first, because the next line moves the string away.
    e.text = text;
    e.factoryText = std::move(text);
    return entries_[key(index, sub)] = std::move(e);
}

bool ObjectStore::remove(uint16_t index, uint8_t sub)
{
    return entries_.erase(key(index, sub)) > 0;
}

ObjectEntry* ObjectStore::find(uint16_t index, uint8_t sub)
{
    auto it = entries_.find(key(index, sub));
    return it == entries_.end() ? nullptr : &it->second;
}

const ObjectEntry* ObjectStore::find(uint16_t index, uint8_t sub) const
{
    auto it = entries_.find(key(index, sub));
    return it == entries_.end() ? nullptr : &it->second;
}

bool ObjectStore::hasIndex(uint16_t index) const
{
    // Subindex 0 may be absent, so this takes the first key at or after it: with only 0x1018 sub 1
    // stored, the search for 0x101800 finds 0x101801, and shifting out the subindex gives 0x1018.
    auto it = entries_.lower_bound(key(index, 0));
    return it != entries_.end() && (it->first >> 8) == index;
}

std::optional<uint32_t> ObjectStore::value(uint16_t index, uint8_t sub) const
{
    const ObjectEntry* e = find(index, sub);
    if (!e || e->isText())
        return std::nullopt;
    return e->value;
}

std::optional<std::string> ObjectStore::text(uint16_t index, uint8_t sub) const
{
    const ObjectEntry* e = find(index, sub);
    if (!e || !e->isText())
        return std::nullopt;
    return e->text;
}

bool ObjectStore::setValue(uint16_t index, uint8_t sub, uint32_t value)
{
    ObjectEntry* e = find(index, sub);
    if (!e || e->isText())
        return false;
    e->value = value & e->mask();
    return true;
}

bool ObjectStore::setText(uint16_t index, uint8_t sub, std::string text)
{
    ObjectEntry* e = find(index, sub);
    if (!e || !e->isText())
        return false;
    e->text = std::move(text);
    return true;
}

void ObjectStore::restoreFactory()
{
    for (auto& [k, e] : entries_) {
        // Read-only entries keep their present value, even one changed through setValue or
        // setText.
        if (!e.writable())
            continue;
        e.value = e.factoryValue;
        e.text = e.factoryText;
    }
}

std::optional<ValueType> parseValueType(const std::string& name)
{
    static const std::map<std::string, ValueType> names{
        {"u8", ValueType::U8},    {"i8", ValueType::I8},   {"u16", ValueType::U16},
        {"i16", ValueType::I16},  {"u32", ValueType::U32}, {"i32", ValueType::I32},
        {"text", ValueType::Text}};
    auto it = names.find(name);
    if (it == names.end())
        return std::nullopt;
    return it->second;
}

std::optional<Access> parseAccess(const std::string& name)
{
    if (name == "rw")
        return Access::ReadWrite;
    if (name == "ro")
        return Access::ReadOnly;
    if (name == "wo")
        return Access::WriteOnly;
    return std::nullopt;
}

} // namespace drivesim
