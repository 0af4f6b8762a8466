// The texts of the SDO abort codes, byte for byte.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "drivelink/src/canopen_comm.h"

namespace drivelink {
namespace {

// The table pairs each abort code with the exact text expected from GetAbortCodeText, and both
// tests walk it from top to bottom. The first compares the texts code by code. The second keeps
// every returned pointer beside a copy of its text, runs further lookups, and then checks that
// neither the bytes nor the addresses have changed.
struct AbortText {
    uint32_t code;
    const char* text;
};

// Spelling and punctuation belong to the expectation, so a changed character must change here and
// in the lookup together.
const AbortText kTexts[] = {
    {0x00000000, "No SDO error."},
    {0x05030000, "Toggle bit not changed."},
    {0x05040000, "SDO timeout."},
    {0x05040001, "Command specifier unknown."},
    {0x05040002, "Invalid block size (block mode only)."},
    {0x05040003, "Invalid sequence number (block mode only)."},
    {0x05040004, "CRC error (block mode only)."},
    {0x05040005, "Out of memory."},
    {0x06010000, "Unsupported Access."},
    {0x06010001, "Write only entry."},
    {0x06010002, "Read only entry."},
    {0x06010003, "Entry can not be written because Sunindex0 is not 0."},
    {0x06010004, "The object can not be accessed via complete access."},
    {0x06020000, "Object not existing."},
    {0x06040041, "Object can not be mapped to PDO."},
    {0x06040042, "Mapped Object exceeds PDO."},
    {0x06040043, "Parameter is incompatibility."},
    {0x06040047, "Device incompatibility."},
    {0x06060000, "Hardware error."},
    {0x06070010, "Parameter length error."},
    {0x06070012, "Parameter is too long."},
    {0x06070013, "Parameter is too short."},
    {0x06090030, "Value exceeds."},
    {0x06090031, "Value is too great."},
    {0x06090032, "Value is too small."},
    {0x06090033,
     "Detected Moudle Ident List(0xF030) and Configured Module Ident list(0xF050) does not match."},
    {0x06090036, "Value is less than minimum value."},
    {0x08000000, "General error."},
    {0x08000020, "Data can not be read or write."},
    {0x08000021, "Data can not be accessed because of local control."},
    {0x08000022, "Data can be read or written in the current state."},
    {0x08000023, "Object is not in the object dictionary."},
    {0xF0000010, "Cannot use negative target command with negative limit switch on"},
    {0xF0000011, "Cannot use positieve target command with positieve limit switch on"},
    // Codes without a row of their own.
    {0x06090034, "Unknown Error."},
    {0x06090035, "Unknown Error."},
    {0x06090011, "Unknown Error."},
    {0x05040006, "Unknown Error."},
    {0xFFFFFFFF, "Unknown Error."},
    {0x00000001, "Unknown Error."},
};

TEST(AbortCodeText, EveryCodeHasItsText)
{
    for (const AbortText& row : kTexts) {
        const char* text = GetAbortCodeText(row.code);
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, row.text) << std::hex << row.code;
    }
}

TEST(AbortCodeText, TextsAreStatic)
{
    // Callers keep the text (a log line, a status text): no later lookup may reuse its storage.
    std::vector<std::pair<const char*, std::string>> kept;
    for (const AbortText& row : kTexts) {
        const char* text = GetAbortCodeText(row.code);
        // The std::string built from this pointer below would be undefined behaviour on null, so
        // the test has to stop here.
        ASSERT_NE(text, nullptr);
        // The copy freezes the bytes as they are now; the pointer alone would show later content
        // and hide a reused buffer.
        kept.emplace_back(text, text);
    }
    for (const AbortText& row : kTexts) {
        // For 0x05040005 the sum is 0x05040006, a code with the fallback text; for 0xFFFFFFFF it
        // wraps to 0, which is a row again.
        GetAbortCodeText(row.code + 1); // other codes, unknown ones among them
        GetAbortCodeText(~row.code);
    }
    for (std::size_t i = 0; i < kept.size(); ++i) {
        EXPECT_STREQ(kept[i].first, kept[i].second.c_str()) << std::hex << kTexts[i].code;
        // This asks for the same address, not just equal text. The index fits both containers
        // because kept was filled in table order.
        EXPECT_EQ(GetAbortCodeText(kTexts[i].code), kept[i].first) << std::hex << kTexts[i].code;
    }
}

} // namespace
} // namespace drivelink
