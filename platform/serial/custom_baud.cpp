/*
 * Patches only the speed fields of the kernel's current terminal record, so framing set earlier
 * survives.
 */
#include "platform/serial/custom_baud.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace trelm::platform {

bool setCustomBaud(int fd, std::uint32_t rate)
{
    struct termios2 tio {};
    if (::ioctl(fd, TCGETS2, &tio) != 0)
        return false;
    // BOTHER makes the kernel take the numeric speeds; the shift by IBSHIFT repeats it for input.
    tio.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    tio.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    tio.c_ispeed = rate;
    tio.c_ospeed = rate;
    return ::ioctl(fd, TCSETS2, &tio) == 0;
}

std::uint32_t readCustomBaud(int fd)
{
    struct termios2 tio {};
    if (::ioctl(fd, TCGETS2, &tio) != 0)
        return 0;
    return tio.c_ospeed;
}

} // namespace trelm::platform
