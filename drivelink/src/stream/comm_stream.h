#pragma once
// Runs a stream command on a connection's transport: refused at once on a link without a byte
// stream (CAN), and with the device lock held for the whole exchange so that its bytes never
// interleave with the frames of another thread's transfers.

#include <algorithm>

#include "drivelink/src/canopen_comm.h"
#include "drivelink/src/stream/stream_commands.h"

namespace drivelink {

class CommStreamLink : public StreamLink {
public:
    explicit CommStreamLink(CanOpenComm& comm) : m_comm(comm) {}
    int ReadRaw(uint8_t* buffer, int length, int waitMs) override
    {
        return m_comm.ReadRawWithin(buffer, length, waitMs);
    }
    int WriteRaw(const uint8_t* buffer, int length) override
    {
        return m_comm.WriteRaw(buffer, length);
    }
    void DiscardInput() override { m_comm.Flush(); }
    int ReplyTimeMs(int bytes) const override
    {
        const long long rate = m_comm.LinkBytesPerSecond() > 0 ? m_comm.LinkBytesPerSecond() : 1;
        const long long transfer = (2LL * bytes * 1000 + rate - 1) / rate;
        return static_cast<int>(
            std::min<long long>(transfer + m_comm.ReplyTimeoutMs(), 0x7FFFFFFF));
    }

private:
    CanOpenComm& m_comm;
};

// fn(StreamLink&) -> int; returns fn's result, or -1 when the command cannot run.
template <typename Fn> int RunStreamCommand(CanOpenComm* comm, Fn fn)
{
    if (!comm || comm->transportType() == TransportCan)
        return -1;
    struct Held {
        CanOpenComm& c;
        explicit Held(CanOpenComm& comm) : c(comm) { c.Lock(); }
        ~Held() { c.Unlock(); }
    } held(*comm);
    CommStreamLink link(*comm);
    const int result = fn(static_cast<StreamLink&>(link));
    // A failed exchange may leave the rest of a reply behind: the next transfer starts clean.
    if (result < 0)
        link.DiscardInput();
    return result;
}

} // namespace drivelink
