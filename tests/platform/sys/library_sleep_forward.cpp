// Linked into the test programs that load the shared library: the library's sleeps go to the sleep
// hook this program sets (VirtualSleep), as the program's own sleeps do.
#include "platform/sys/clock.h"

extern "C" int trelm_sys_forward_sleep(int ms) { return trelm::sys::runSleepHook(ms) ? 1 : 0; }
