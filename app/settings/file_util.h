#pragma once
// Small file and text helpers shared by the dialogs.
#include <cstdint>
#include <string>
#include <string_view>

namespace app::settings {

// Hexadecimal text to a number: leading blanks and "0x" are accepted, conversion stops at the
// first non-hex character, no digits give 0, values above 0xFFFFFFFF give 0xFFFFFFFF.
std::uint32_t HexToUInt(std::string_view text);

// The size of a file in bytes, or -1 when it cannot be examined.
std::int64_t GetFileLength(const std::string& path);

// Reads up to n bytes of a file into buffer; the count read, or -1 when the file cannot be opened
// or a read fails (bytes already read stay in the buffer).
int ReadFileBytes(unsigned char* buffer, int n, const std::string& path);

// One part of a path: 0 the folder, 1 the file name, 2 the extension with its dot, 3 the file name
// without extension, 4 the extension without its dot; any other part gives "". Only '/' separates
// components: "/tmp/a:b.ntpf" is the file "a:b.ntpf".
std::string GetPathPart(std::string_view path, int part);

} // namespace app::settings
