// The SDO client over replies of any shape: an upload writes no byte past the size asked for and
// nothing at all when it fails; a segmented upload never writes past its buffer's capacity, says
// its length only on success, and asks the right node; an abort code comes only with a failure.
#include "drivelink/src/canopen_comm.h"

#include "fuzz/fuzz_support.h"

#include <cstring>
#include <vector>

namespace {

constexpr int kNode = 5;

// A transport whose drive answers with the frames of the input: a selector byte (even: the
// node's SDO reply identifier, 1 modulo 4: its node-guard identifier, else another node's SDO
// reply identifier), a length code and eight data bytes each.
class ScriptedTransport : public drivelink::CanOpenComm {
public:
    explicit ScriptedTransport(fuzz::Input& input)
        : CanOpenComm(drivelink::TransportCan), m_input(input)
    {}

    int ReceiveFrame(uint32_t* cobId, uint8_t* data, int max) override
    {
        if (m_input.restSize() < 10)
            return -1;
        const uint8_t selector = m_input.byte();
        const int dlc = m_input.byte() % 9;
        *cobId = (selector & 1) == 0   ? drivelink::kCobSdoReply + kNode
                 : (selector & 3) == 1 ? drivelink::kCobNodeGuard + kNode
                                       : drivelink::kCobSdoReply + 1 + selector % 127;
        for (int i = 0; i < 8; ++i) {
            const uint8_t b = m_input.byte();
            if (i < max)
                data[i] = b;
        }
        return dlc;
    }
    int ReadRaw(uint8_t*, int) override { return -1; }
    int SendFrame(uint32_t cobId, const uint8_t*, int dlc) override
    {
        FUZZ_CHECK(cobId == drivelink::kCobSdoRequest + kNode
                   || cobId == drivelink::kCobNodeGuard + kNode);
        FUZZ_CHECK(dlc >= 0 && dlc <= 8);
        ++requests;
        return dlc;
    }
    int WriteRaw(const uint8_t*, int) override { return -1; }
    int Flush() override { return 0; }
    void Lock() override {}
    void Unlock() override {}

    int requests = 0;

private:
    fuzz::Input& m_input;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    fuzz::Input input(data, size);
    const uint8_t operation = input.byte();
    const uint8_t parameter = input.byte();
    ScriptedTransport comm(input);
    uint32_t abort = 0xDEADBEEF;

    switch (operation % 4) {
    case 0: { // expedited upload of 1 to 4 bytes
        const int width = 1 + parameter % 4;
        uint8_t value[8];
        std::memset(value, fuzz::kGuard, sizeof value);
        const int r = comm.SdoUpload(kNode, 0x6041, 0, value, width, &abort, 0);
        FUZZ_CHECK(r == 0 || r == -1);
        FUZZ_CHECK(fuzz::guarded(value + width, value + 8));
        if (r != 0)
            FUZZ_CHECK(fuzz::guarded(value, value + width));
        else
            FUZZ_CHECK(abort == 0);
        FUZZ_CHECK(comm.requests == 1);
        break;
    }
    case 1: { // segmented upload into a buffer of the given capacity
        const uint16_t capacity = parameter;
        std::vector<char> buffer(capacity + 16u, static_cast<char>(fuzz::kGuard));
        uint16_t length = 0xFFFF;
        const int r =
            comm.SdoUploadSegmented(kNode, 0x1008, 0, buffer.data(), capacity, &length, &abort, 0);
        const auto* bytes = reinterpret_cast<const uint8_t*>(buffer.data());
        FUZZ_CHECK(fuzz::guarded(bytes + capacity, bytes + buffer.size()));
        if (r == 1) {
            FUZZ_CHECK(length <= capacity);
            FUZZ_CHECK(fuzz::guarded(bytes + length, bytes + capacity));
            FUZZ_CHECK(abort == 0);
        } else {
            FUZZ_CHECK(r == -1);
            FUZZ_CHECK(length == 0);
            FUZZ_CHECK(fuzz::guarded(bytes, bytes + capacity));
        }
        FUZZ_CHECK(comm.requests >= 1 && comm.requests <= std::max(255, int{capacity}) + 1);
        break;
    }
    case 2: { // expedited download
        const int r = comm.DownloadU32(kNode, 0x6060, 0, 0x12345678u, &abort, 0);
        FUZZ_CHECK(r == 0 || r == -1);
        if (r == 0)
            FUZZ_CHECK(abort == 0);
        break;
    }
    default: { // node-guard probe
        uint8_t state[2] = {fuzz::kGuard, fuzz::kGuard};
        const int r = comm.GuardNode(kNode, state, 0);
        FUZZ_CHECK(r == 0 || r == -1);
        FUZZ_CHECK(state[1] == fuzz::kGuard);
        if (r != 0)
            FUZZ_CHECK(state[0] == fuzz::kGuard);
        break;
    }
    }
    return 0;
}
