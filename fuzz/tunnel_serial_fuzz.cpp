// The serial tunnel transport over any byte stream, in pieces of any size: a received frame writes
// no data byte past the caller's limit, reports a length code of 0 to 8, and is one the line
// really carried; a raw read never returns more than asked.
#include "drivelink/src/tunnel/canopen_comm_serial.h"
#include "drivelink/src/tunnel/tunnel_frame.h"

#include "fuzz/fuzz_support.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

// A serial device that hands out the input in pieces of at most `piece` bytes, then falls silent.
class MemorySerial : public drivelink::SerialComm {
public:
    MemorySerial(const uint8_t* data, std::size_t size, int piece)
        : SerialComm("memory", 115200, 8, 0, 0, 0), m_data(data), m_size(size), m_piece(piece)
    {}
    int Read(uint8_t* buffer, int count) override
    {
        const auto n = std::min({static_cast<std::size_t>(std::max(count, 0)), m_size - m_at,
                                 static_cast<std::size_t>(m_piece)});
        std::memcpy(buffer, m_data + m_at, n);
        m_at += n;
        return static_cast<int>(n);
    }
    int Write(const uint8_t*, int count) override { return count; }
    int Flush() override { return 0; }

private:
    const uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
    int m_piece;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    fuzz::Input input(data, size);
    const int piece = 1 + input.byte() % 32;
    const int max = input.byte() % 10;
    const std::string_view line(reinterpret_cast<const char*>(input.rest()), input.restSize());
    drivelink::CanOpenCommSerial comm(new MemorySerial(input.rest(), input.restSize(), piece));

    for (int frames = 0; frames < 64; ++frames) {
        uint32_t cobId = 0xFFFFFFFF;
        uint8_t bytes[16];
        std::memset(bytes, fuzz::kGuard, sizeof bytes);
        const int dlc = comm.ReceiveFrame(&cobId, bytes, max);
        FUZZ_CHECK(dlc >= -1 && dlc <= 8);
        FUZZ_CHECK(fuzz::guarded(bytes + std::min(std::max(dlc, 0), max), bytes + 16));
        if (dlc < 0)
            break;
        if (dlc == 0 && cobId == 0)
            continue; // nothing found within the miss limit, or a bad frame
        // The frame's length byte and identifier came from the line in one piece (the start bytes
        // may have had junk between them: the search passes over it).
        const auto frame = drivelink::tunnel::EncodeFrame(drivelink::tunnel::kCmdFrameFromDrive,
                                                          cobId, nullptr, 0);
        const std::string_view body(reinterpret_cast<const char*>(frame.data()) + 3, 5);
        FUZZ_CHECK(line.find(body) != std::string_view::npos);
    }

    uint8_t raw[24];
    std::memset(raw, fuzz::kGuard, sizeof raw);
    const int want = input.byte() % 9;
    const int got = comm.ReadRaw(raw, want);
    FUZZ_CHECK(got <= want);
    FUZZ_CHECK(fuzz::guarded(raw + want, raw + 24));
    return 0;
}
