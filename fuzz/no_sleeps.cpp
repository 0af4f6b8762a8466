// Linked into the targets of the library's transfers: their pauses (before a flush, between
// frames) pass at once, so a run spends its time on the bytes.
#include "platform/sys/clock.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    trelm::sys::setSleepHook([](int) {});
    return 0;
}
