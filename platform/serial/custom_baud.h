#pragma once
// Bit rates outside the standard termios table, set and read through the kernel's
// arbitrary-rate terminal record (kept apart: its header clashes with <termios.h>).
#include <cstdint>

namespace trelm::platform {

// Sets both directions of the open terminal fd to rate bit/s; false when the driver refuses.
bool setCustomBaud(int fd, std::uint32_t rate);
// The output rate of the terminal in bit/s, or 0 when it cannot be read.
std::uint32_t readCustomBaud(int fd);

} // namespace trelm::platform
