#pragma once
// Runs a stream command on a connection's transport: refused at once on a link without a byte
// stream (CAN), and otherwise as a transfer of the link's own node (CanOpenComm::RunTransfer):
// the device lock held for the whole exchange, so that its bytes never interleave with the frames
// of another thread's transfers, and a command left unanswered counted, so that the next request
// is preceded by the resync that passes over its late reply.

#include <algorithm>

#include "drivelink/src/canopen_comm.h"
#include "drivelink/src/stream/stream_commands.h"

namespace drivelink {

class CommStreamLink : public StreamLink {
public:
    CommStreamLink(CanOpenComm& comm, CanOpenComm::TransferScope& transfer)
        : m_comm(comm), m_transfer(transfer)
    {}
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
    void NoteUnanswered() override { m_transfer.Unanswered(); }

private:
    CanOpenComm& m_comm;
    CanOpenComm::TransferScope& m_transfer;
};

// fn(StreamLink&) -> int; returns fn's result, or -1 when the command cannot run.
template <typename Fn> int RunStreamCommand(CanOpenComm* comm, Fn fn)
{
    if (!comm || comm->transportType() == TransportCan)
        return -1;
    return comm->RunTransfer(comm->HomeNode(), [&](CanOpenComm::TransferScope& transfer) {
        CommStreamLink link(*comm, transfer);
        const int result = fn(static_cast<StreamLink&>(link));
        // A failed exchange may leave the rest of a reply behind: the next transfer starts clean.
        if (result < 0)
            link.DiscardInput();
        return result;
    });
}

} // namespace drivelink
