#pragma once
// The least time the links of this test program wait for a reply (the library's included), for
// as long as a LeastReplyWait lives. Tests that run against the simulator in process set it, so
// that a reply the loaded machine schedules late is still a reply; the program keeps its own
// time-outs, and a test of what a late reply does sets none. Link library_reply_wait.cpp.

namespace trelm::sys::testing {

class LeastReplyWait {
public:
    explicit LeastReplyWait(int ms);
    ~LeastReplyWait();
    LeastReplyWait(const LeastReplyWait&) = delete;
    LeastReplyWait& operator=(const LeastReplyWait&) = delete;

private:
    int m_before;
};

} // namespace trelm::sys::testing
