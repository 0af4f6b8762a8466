// The TCP tunnel transport over any byte stream, in pieces of any size: drive frames, the buffer
// reply and the motion-data replies. No value array is written past its length; a refused reply
// leaves the caller's values as they were; an accepted one is checked whole.
#include "drivelink/src/tunnel/canopen_comm_tcp_sock.h"
#include "drivelink/src/tunnel/tunnel_frame.h"

#include "fuzz/fuzz_support.h"

#include <algorithm>
#include <cstring>

namespace {

using namespace drivelink::tunnel;

// A TCP device whose peer sends the input in pieces of at most `piece` bytes once the first
// request went out (what waited before it is not the reply), then closes the connection.
class MemorySocket : public drivelink::TcpIpSocketWin32Comm {
public:
    MemorySocket(const uint8_t* data, std::size_t size, int piece, bool armed)
        : TcpIpSocketWin32Comm("memory", "127.0.0.1", 1), m_data(data), m_size(size),
          m_piece(piece), m_armed(armed)
    {}
    int Send(const uint8_t*, int count) override
    {
        m_armed = true;
        return count;
    }
    int Recv(uint8_t* buffer, int count) override
    {
        if (!m_armed)
            return -1;
        const auto n = std::min({static_cast<std::size_t>(std::max(count, 0)), m_size - m_at,
                                 static_cast<std::size_t>(m_piece)});
        std::memcpy(buffer, m_data + m_at, n);
        m_at += n;
        return static_cast<int>(n);
    }
    int WaitReadable(int) override { return m_armed ? 1 : 0; }

private:
    const uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
    int m_piece;
    bool m_armed;
};

// The six value arrays of a motion reply, each with guard bytes behind its two elements.
struct GuardedMotion {
    GuardedMotion() { std::memset(this, fuzz::kGuard, sizeof *this); }
    uint16_t first16[2];
    uint8_t guard1[8];
    uint8_t values8[2];
    uint8_t guard2[8];
    uint16_t second16[2];
    uint8_t guard3[8];
    uint32_t first32[2];
    uint8_t guard4[8];
    uint32_t second32[2];
    uint8_t guard5[8];
    uint32_t third32[2];
    uint8_t guard6[8];

    bool untouched() const { return fuzz::guarded(this, this + 1); }
    bool guardsKept() const
    {
        for (const uint8_t* g : {guard1, guard2, guard3, guard4, guard5, guard6})
            if (!fuzz::guarded(g, g + 8))
                return false;
        return true;
    }
};

bool containsMessage(const uint8_t* data, std::size_t size, uint8_t command)
{
    for (std::size_t i = 0; i + kMotionMessageSize <= size; ++i) {
        MotionValues v{};
        if (ParseMotionMessage(data + i, command, v))
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    fuzz::Input input(data, size);
    const uint8_t operation = input.byte() % 4;
    const int piece = 1 + input.byte() % 64;
    const uint8_t* stream = input.rest();
    const std::size_t streamSize = input.restSize();
    // Frames and a reply read without a request arrive at once.
    const bool armed = operation == 0 || operation == 3;
    drivelink::CanOpenCommTcpSock comm(new MemorySocket(stream, streamSize, piece, armed));

    switch (operation) {
    case 0: { // drive frames
        for (int frames = 0; frames < 64; ++frames) {
            uint32_t cobId = 0xFFFFFFFF;
            uint8_t bytes[16];
            std::memset(bytes, fuzz::kGuard, sizeof bytes);
            const int dlc = comm.ReceiveFrame(&cobId, bytes, 8);
            FUZZ_CHECK(dlc >= -1 && dlc <= 8);
            FUZZ_CHECK(fuzz::guarded(bytes + std::max(dlc, 0), bytes + 16));
            if (dlc < 0)
                break;
        }
        break;
    }
    case 1: { // a buffer of 250 values
        uint32_t values[kBufferValues + 4];
        std::memset(values, fuzz::kGuard, sizeof values);
        const int r = comm.GetBufData(3, values);
        FUZZ_CHECK(r == kBufferValues || r < 0);
        FUZZ_CHECK(fuzz::guarded(values + (r == kBufferValues ? kBufferValues : 0),
                                 values + kBufferValues + 4));
        break;
    }
    case 2:   // a motion-data reply to its request
    case 3: { // a send-and-receive motion reply
        GuardedMotion m;
        const uint8_t command = operation == 2 ? kCmdMotionDataReply : kCmdSendRecvMotionReply;
        const int r = operation == 2
                          ? comm.RecvMotionData(1, m.first16, m.values8, m.second16, m.first32,
                                                m.second32, m.third32, 2)
                          : comm.SendRecvMotionDataRes(0, m.first16, m.values8, m.second16,
                                                       m.first32, m.second32, m.third32, 0);
        FUZZ_CHECK(r == 0 || r == -1);
        FUZZ_CHECK(m.guardsKept());
        if (r != 0)
            FUZZ_CHECK(m.untouched());
        else
            FUZZ_CHECK(containsMessage(stream, streamSize, command));
        break;
    }
    }
    return 0;
}
