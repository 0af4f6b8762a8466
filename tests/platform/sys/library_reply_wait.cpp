// Linked into the test programs that run the library against the simulator: the least reply wait
// that trelm::sys::replyWaitMs asks for, in this program and in the shared library.
#include "tests/platform/sys/library_reply_wait.h"

#include <atomic>

namespace {
std::atomic<int> g_leastReplyWaitMs{0};
}

extern "C" int trelm_sys_least_reply_wait_ms(void) { return g_leastReplyWaitMs.load(); }

namespace trelm::sys::testing {

LeastReplyWait::LeastReplyWait(int ms) : m_before(g_leastReplyWaitMs.exchange(ms)) {}

LeastReplyWait::~LeastReplyWait() { g_leastReplyWaitMs.store(m_before); }

} // namespace trelm::sys::testing
