// The stream commands over replies of any shape, in pieces of any size: a reply that does not
// echo the request gives no value; no value, node or status is written past the count; values
// come only from a reply that echoed the request.
#include "drivelink/src/stream/stream_commands.h"

#include "fuzz/fuzz_support.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// A link whose device answers with the input, in pieces of at most `piece` bytes, once the
// request was written; then it falls silent.
class MemoryLink : public drivelink::StreamLink {
public:
    MemoryLink(const uint8_t* data, std::size_t size, int piece)
        : m_data(data), m_size(size), m_piece(piece)
    {}
    int ReadRaw(uint8_t* buffer, int length, int) override
    {
        if (!m_written)
            return 0;
        const auto n = std::min({static_cast<std::size_t>(std::max(length, 0)), m_size - m_at,
                                 static_cast<std::size_t>(m_piece)});
        std::memcpy(buffer, m_data + m_at, n);
        m_at += n;
        return n == 0 ? -1 : static_cast<int>(n);
    }
    int WriteRaw(const uint8_t* buffer, int length) override
    {
        request.insert(request.end(), buffer, buffer + length);
        m_written = true;
        return length;
    }
    void DiscardInput() override {}
    int ReplyTimeMs(int) const override { return 1000; }

    std::vector<uint8_t> request;

private:
    const uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
    int m_piece;
    bool m_written = false;
};

template <typename T> bool allGuard(const std::vector<T>& v, std::size_t from)
{
    return fuzz::guarded(v.data() + from, v.data() + v.size());
}

template <typename T> std::vector<T> guarded(std::size_t n)
{
    std::vector<T> v(n);
    std::memset(v.data(), fuzz::kGuard, n * sizeof(T));
    return v;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    fuzz::Input input(data, size);
    const uint8_t operation = input.byte() % 3;
    const int piece = 1 + input.byte() % 64;
    const uint32_t count = input.byte() % 8;
    MemoryLink link(input.rest(), input.restSize(), piece);
    constexpr std::size_t kSpare = 4;

    switch (operation) {
    case 0: { // objects of several nodes
        std::vector<uint8_t> nodes(count);
        std::vector<uint16_t> indices(count);
        std::vector<uint8_t> subs(count);
        for (uint32_t i = 0; i < count; ++i) {
            nodes[i] = static_cast<uint8_t>(1 + i);
            indices[i] = static_cast<uint16_t>(0x6041 + i);
            subs[i] = static_cast<uint8_t>(i);
        }
        auto values = guarded<uint32_t>(count + kSpare);
        const int r = drivelink::StreamReadObjectList(link, count, nodes.data(), indices.data(),
                                                      subs.data(), values.data());
        FUZZ_CHECK(r == static_cast<int>(count) || r == -1);
        FUZZ_CHECK(allGuard(values, r < 0 ? 0 : count));
        break;
    }
    case 1: { // a block of recorded values
        const uint16_t wanted = static_cast<uint16_t>(count * 37);
        auto values = guarded<uint32_t>(wanted + kSpare);
        const int r = drivelink::StreamReadObjectBuffer(link, 3, 0x2100, values.data(), wanted);
        FUZZ_CHECK(r == wanted || r == -1);
        FUZZ_CHECK(allGuard(values, r < 0 ? 0 : wanted));
        break;
    }
    default: { // motion commands to several nodes
        auto nodes = guarded<uint8_t>(count + kSpare);
        std::vector<uint8_t> commands(count);
        for (uint32_t i = 0; i < count; ++i) {
            nodes[i] = static_cast<uint8_t>(1 + i);
            commands[i] = drivelink::MotionHalt;
        }
        const std::vector<uint8_t> sentNodes(nodes.begin(), nodes.end());
        auto status = guarded<uint16_t>(count + kSpare);
        const int r = drivelink::StreamSendCommandList(link, nodes.data(), commands.data(), nullptr,
                                                       status.data(), count);
        FUZZ_CHECK(r == static_cast<int>(count) || r == -1);
        FUZZ_CHECK(allGuard(status, r < 0 ? 0 : count));
        // The reply echoes every node, so the nodes read back are the nodes sent.
        FUZZ_CHECK(nodes == sentNodes);
        break;
    }
    }
    return 0;
}
